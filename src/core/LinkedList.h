#pragma once
// Intrusive doubly linked lists: the links live in the element, so linking and unlinking never
// allocate and an element leaves its list in constant time given only its address.

#include <cstdint>

namespace vell {

// Base of every element that can sit in a `LinkedListBase`. Both links are null while the
// element is in no list. Destroying an element does not unlink it: the owner unlinks first.
class LinkedListElement {
public:
    LinkedListElement() = default;
    virtual ~LinkedListElement() = default;
    LinkedListElement(const LinkedListElement&) = delete;
    LinkedListElement& operator=(const LinkedListElement&) = delete;

    LinkedListElement* prev = nullptr;
    LinkedListElement* next = nullptr;

    bool isLinked() const { return prev != nullptr; }
};

// The list: head and tail sentinels around the elements, and their count. Positions handed to
// the operations are elements of this list or its sentinels; membership is not checked.
class LinkedListBase {
public:
    LinkedListBase() {
        head_.next = &tail_;
        tail_.prev = &head_;
    }
    // Unlinks every element; the elements themselves stay alive.
    virtual ~LinkedListBase() { clear(); }
    LinkedListBase(const LinkedListBase&) = delete;
    LinkedListBase& operator=(const LinkedListBase&) = delete;

    // Unlinks every element from first to last, leaving their links null.
    void clear();

    bool isEmpty() const { return count_ == 0; }
    uint32_t size() const { return count_; }

    void pushFront(LinkedListElement* element) { insertBetween(element, &head_, head_.next); }
    void pushBack(LinkedListElement* element) { insertBetween(element, tail_.prev, &tail_); }
    // Links the element between two adjacent positions (previous->next == following).
    void insertBetween(LinkedListElement* element, LinkedListElement* previous, LinkedListElement* following) {
        element->prev = previous;
        previous->next = element;
        element->next = following;
        following->prev = element;
        ++count_;
    }
    void insertAfter(LinkedListElement* element, LinkedListElement* position) {
        insertBetween(element, position, position->next);
    }
    void insertBefore(LinkedListElement* element, LinkedListElement* position) {
        insertBetween(element, position->prev, position);
    }

    // The first element, or `end` when the list is empty.
    LinkedListElement* first() const { return head_.next; }
    // The last element, or `headSentinel` when the list is empty.
    LinkedListElement* last() const { return tail_.prev; }
    // The end of forward iteration.
    LinkedListElement* end() const { return const_cast<LinkedListElement*>(&tail_); }
    // The end of backward iteration.
    LinkedListElement* headSentinel() const { return const_cast<LinkedListElement*>(&head_); }
    static LinkedListElement* next(const LinkedListElement* element) { return element->next; }
    static LinkedListElement* prev(const LinkedListElement* element) { return element->prev; }

    // Unlinks the element and returns it.
    LinkedListElement* remove(LinkedListElement* element) {
        element->prev->next = element->next;
        element->next->prev = element->prev;
        element->prev = nullptr;
        element->next = nullptr;
        --count_;
        return element;
    }
    // Unlinks the element and returns the one that followed it (for removal while iterating forward).
    LinkedListElement* erase(LinkedListElement* element) {
        LinkedListElement* following = element->next;
        remove(element);
        return following;
    }
    // Unlinks the element and returns the one that preceded it (for removal while iterating backward).
    LinkedListElement* eraseBackward(LinkedListElement* element) {
        LinkedListElement* previous = element->prev;
        remove(element);
        return previous;
    }

    bool isSentinel(const LinkedListElement* element) const { return element == &head_ || element == &tail_; }

private:
    LinkedListElement head_;
    LinkedListElement tail_;
    uint32_t count_ = 0;
};

// The typed face of the list for elements of class T (derived from `LinkedListElement`). The
// positional operations of the base stay available; the typed ones below never hand out a
// sentinel as a T.
template <class T>
class LinkedList : public LinkedListBase {
public:
    // The element as a T, or null for a sentinel.
    T* get(LinkedListElement* element) const { return isSentinel(element) ? nullptr : static_cast<T*>(element); }
    T* front() const { return get(first()); }
    T* back() const { return get(last()); }
    // The neighbour of an element, or null at either end.
    T* nextOf(const T* element) const { return get(element->next); }
    T* prevOf(const T* element) const { return get(element->prev); }

    // Forward iteration for range-for; the element being visited must not be unlinked.
    class Iterator {
    public:
        explicit Iterator(LinkedListElement* element) : element_(element) {}
        T& operator*() const { return *static_cast<T*>(element_); }
        T* operator->() const { return static_cast<T*>(element_); }
        Iterator& operator++() {
            element_ = element_->next;
            return *this;
        }
        bool operator==(const LinkedListElement* end) const { return element_ == end; }

    private:
        LinkedListElement* element_;
    };
    Iterator begin() const { return Iterator(first()); }
    using LinkedListBase::end;
};

}  // namespace vell
