#pragma once
// Remembers the reports already made, so that a problem met again (a template read anew for
// each instance, a scene entered twice) is reported the first time only. Any thread.

#include "core/Mutex.h"

#include <string>
#include <unordered_set>

namespace vell {

class ReportOnce {
public:
    // True the first time this text is given.
    bool first(const std::string& text);

private:
    Mutex mutex_;
    std::unordered_set<std::string> made_;
};

}  // namespace vell
