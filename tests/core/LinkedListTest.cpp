/*
 * Checks a doubly linked list whose prev and next pointers live in the elements, so the tests own
 * the items and the list only joins them. Two sentinels bound the list: forward walks run from
 * first() to end(), backward ones from last() to headSentinel(). Removing an element must reset
 * its pointers to null, and it can then join another list.
 */
#include "TestSupport.h"

#include "core/LinkedList.h"

#include <string>

using namespace vell;

namespace {

struct Item : LinkedListElement {
    explicit Item(char n) : name(n) {}
    char name;
};

std::string forward(const LinkedList<Item>& list) {
    std::string s;
    for (LinkedListElement* e = list.first(); e != list.end(); e = LinkedListBase::next(e))
        s += static_cast<Item*>(e)->name;
    return s;
}

std::string backward(const LinkedList<Item>& list) {
    std::string s;
    for (LinkedListElement* e = list.last(); e != list.headSentinel(); e = LinkedListBase::prev(e))
        s += static_cast<Item*>(e)->name;
    return s;
}

bool unlinked(const Item& item) { return item.prev == nullptr && item.next == nullptr; }

}  // namespace

TEST(LinkedList, NewListIsEmpty) {
    LinkedList<Item> list;
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.first(), list.end());
    EXPECT_EQ(list.last(), list.headSentinel());
    // On an empty list front() and back() give null, whereas first() and last() give a sentinel,
    // which isn't an Item and must not be cast to one.
    EXPECT_EQ(list.front(), nullptr);
    EXPECT_EQ(list.back(), nullptr);
    EXPECT_EQ(list.headSentinel()->prev, nullptr);
    EXPECT_EQ(list.end()->next, nullptr);
}

TEST(LinkedList, InsertionsKeepOrderBothWays) {
    Item a('a'), b('b'), c('c'), d('d'), e('e');
    LinkedList<Item> list;
    list.pushFront(&a);
    list.pushBack(&b);
    EXPECT_EQ(forward(list), "ab");
    list.insertAfter(&c, &a);       // a c b
    list.insertBefore(&d, &a);      // d a c b
    list.insertBetween(&e, &c, &b); // d a c e b
    EXPECT_EQ(forward(list), "daceb");
    EXPECT_EQ(backward(list), "becad");
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(list.back(), &b);
    // At either end nextOf() and prevOf() give null, not the sentinel.
    EXPECT_EQ(list.nextOf(&b), nullptr);
    EXPECT_EQ(list.prevOf(&d), nullptr);
    EXPECT_EQ(list.nextOf(&a), &c);
}

TEST(LinkedList, UnlinkingReturnsTheRightNeighbour) {
    Item a('a'), b('b'), c('c');
    LinkedList<Item> list;
    list.pushFront(&a);
    list.pushBack(&b);
    EXPECT_EQ(list.erase(&a), &b);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(unlinked(a));

    list.pushBack(&c);
    // The list is b, c here, so stepping back from b gives the head sentinel while c stays linked.
    EXPECT_EQ(list.eraseBackward(&b), list.headSentinel());
    EXPECT_EQ(list.remove(&c), &c);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.first(), list.end());
    EXPECT_TRUE(unlinked(b) && unlinked(c));
}

TEST(LinkedList, EraseWhileIteratingInBothDirections) {
    Item items[] = {Item('a'), Item('b'), Item('c'), Item('d'), Item('e')};
    LinkedList<Item> list;
    for (Item& item : items) list.pushBack(&item);

    // The step must come from erase(), because the erased element's own next is null afterwards.
    // Erasing b and e covers an inner element and the last one.
    for (LinkedListElement* e = list.first(); e != list.end();)
        e = static_cast<Item*>(e)->name == 'b' || static_cast<Item*>(e)->name == 'e' ? list.erase(e) : e->next;
    EXPECT_EQ(forward(list), "acd");

    for (LinkedListElement* e = list.last(); e != list.headSentinel();)
        e = static_cast<Item*>(e)->name != 'c' ? list.eraseBackward(e) : e->prev;
    EXPECT_EQ(forward(list), "c");
    EXPECT_EQ(list.size(), 1u);
}

TEST(LinkedList, ClearAndDestroyUnlinkEveryElement) {
    Item a('a'), b('b'), c('c');
    LinkedList<Item> other;
    {
        LinkedList<Item> list;
        list.pushBack(&a);
        list.pushBack(&b);
        list.clear();
        EXPECT_TRUE(list.isEmpty());
        EXPECT_TRUE(unlinked(a) && unlinked(b));
        // The cleared elements join another list while the first one still exists and goes on to
        // take c.
        other.pushBack(&a);
        other.pushBack(&b);
        list.pushBack(&c);
    }
    EXPECT_TRUE(unlinked(c));  // the list's destructor let it go
    EXPECT_EQ(forward(other), "ab");
}

TEST(LinkedList, RangeForVisitsElementsAsTheirClass) {
    Item a('a'), b('b'), c('c');
    LinkedList<Item> list;
    // Pushing c, b, a to the front in turn leaves them in the order a, b, c.
    for (Item* item : {&c, &b, &a}) list.pushFront(item);
    std::string seen;
    for (Item& item : list) seen += item.name;
    EXPECT_EQ(seen, "abc");
}
