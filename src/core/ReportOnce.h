#pragma once
// Remembers the places reports were made at, so that a mistake met again (a template read anew
// for each instance, a script line run every frame) is reported the first time only. A report's
// key is its place, never its message: a line that sends a new name every frame is one place.
//
// The places remembered are bounded (kReportOncePlaceCapacity). Once full, each new place is still
// reported and remembered, and the oldest place is forgotten: a first report is never kept quiet,
// and a place met again only after that many newer ones is said again. Places are kept as 64-bit
// hashes of their fields. Any thread.

#include "core/Mutex.h"

#include <cstdint>
#include <memory>

namespace vell {

// Where a report is made, built from the fields it names, in any order of calls:
//     ReportPlace("sendEvent").scriptLine("scripts/Door.lua:12")
//     ReportPlace("PropertyContainer").file(f).entity(e).component(c).property(p)
// Two places with the same reporter and the same fields are one place.
class ReportPlace {
public:
    // The reporter: the module or the call whose report this is, so that two kinds of report at
    // one place stay two.
    explicit ReportPlace(const char* reporter);

    ReportPlace& scriptLine(const char* where);  // a script's position, "scripts/Door.lua:12"
    ReportPlace& file(const char* path);         // a file of the game: template, font, meta file
    ReportPlace& entity(const char* path);       // an entity's path in its file, or its name
    ReportPlace& component(const char* type);
    // Which of an entity's components of one type the place is: its name, or its number among
    // them from 1. Null and 0 say nothing, for a component that is the only one of its type.
    ReportPlace& componentName(const char* name);
    ReportPlace& componentNumber(uint32_t number);
    ReportPlace& property(const char* name);
    // A named part of the place the report is about: a key of an element, a component's name, an
    // item of a list, a character. Each call adds one.
    ReportPlace& item(const char* name);

    uint64_t key() const { return key_; }

private:
    ReportPlace& mix(char field, const char* text);

    uint64_t key_;
};

class ReportOnce {
public:
    ReportOnce();
    ~ReportOnce();
    ReportOnce(const ReportOnce&) = delete;
    ReportOnce& operator=(const ReportOnce&) = delete;

    // True the first time a report is made at this place (and again once the place was forgotten).
    bool first(const ReportPlace& place);
    // Whether a report was made at this place and is still remembered; remembers nothing.
    bool has(const ReportPlace& place);
    // The places remembered now, at most kReportOncePlaceCapacity.
    uint32_t size();

private:
    uint32_t find(uint64_t key) const;
    void forget(uint64_t key);

    Mutex mutex_;
    std::unique_ptr<uint64_t[]> table_;  // open addressing, linear probing; 0 is an empty slot
    std::unique_ptr<uint64_t[]> order_;  // the remembered keys, oldest at next_ once full
    uint32_t count_ = 0;
    uint32_t next_ = 0;
};

}  // namespace vell
