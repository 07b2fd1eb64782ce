/*
 * Empties an intrusive list in one forward walk, saving each successor before nulling links, then
 * rejoins the sentinels.
 */
#include "core/LinkedList.h"

namespace vell {

void LinkedListBase::clear() {
    LinkedListElement* element = head_.next;
    while (element != &tail_) {
        LinkedListElement* following = element->next;
        element->prev = nullptr;
        element->next = nullptr;
        element = following;
    }
    head_.next = &tail_;
    tail_.prev = &head_;
    count_ = 0;
}

}  // namespace vell
