#include "core/ReportOnce.h"

namespace vell {

bool ReportOnce::first(const std::string& text) {
    MutexLock hold(mutex_);
    return made_.insert(text).second;
}

}  // namespace vell
