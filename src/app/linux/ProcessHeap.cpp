#include "app/linux/ProcessHeap.h"

#include <malloc.h>

namespace vell {

bool settleProcessHeap() {
    // Setting any of these also stops the library from moving the map threshold by itself, so all
    // three are set.
    bool ok = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapMapThreshold)) == 1;
    ok = mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapTrimThreshold)) == 1 && ok;
    ok = mallopt(M_TOP_PAD, static_cast<int>(kHeapTopPad)) == 1 && ok;
    return ok;
}

}  // namespace vell
