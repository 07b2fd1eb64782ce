#pragma once
// A short name held by many objects at once (the instance names of components, the template names
// of entities): equal names share one counted copy, made by the first holder and freed with the
// last, so a thousand boxes of one template keep their names once. Any thread; each hold and
// release takes the table's lock.

#include <cstdint>

namespace vell {

class SharedName {
public:
    // The empty name, which holds nothing.
    SharedName() = default;
    explicit SharedName(const char* text);
    ~SharedName() { release(); }
    SharedName(const SharedName& other);
    SharedName& operator=(const SharedName& other);
    SharedName(SharedName&& other) noexcept : entry_(other.entry_) { other.entry_ = nullptr; }
    SharedName& operator=(SharedName&& other) noexcept;

    // The text; "" for the empty name. Valid while this holder keeps it.
    const char* c_str() const;
    bool empty() const { return entry_ == nullptr; }

    // Distinct names held now, for tests.
    static uint32_t heldCount();

    // The counted copy of one name.
    struct Entry;

private:
    void release();

    Entry* entry_ = nullptr;
};

}  // namespace vell
