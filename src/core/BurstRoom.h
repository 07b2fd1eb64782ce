#pragma once
// Whether a list kept for reuse should give back the room a burst grew it to: a world's lists keep
// their room so that a steady frame allocates nothing, but a scene's first frames touch every
// object it loads once, and that room would stay for the life of the scene. The first time two
// runs in a row used under an eighth of a room larger than the list was first given, the room goes
// back; once only, so that a game whose bursts come back keeps their room and does not allocate
// for each.

#include <cstddef>
#include <cstdint>

namespace vell {

class BurstRoom {
public:
    // After a run that used used of capacity, in a list first given kept: true when the list
    // gives its room back now.
    bool giveBack(size_t used, size_t capacity, size_t kept) {
        if (gaveBack_ || capacity <= kept || used >= capacity / 8) {
            quietRuns_ = 0;
            return false;
        }
        if (++quietRuns_ < 2) return false;
        gaveBack_ = true;
        return true;
    }

private:
    uint32_t quietRuns_ = 0;
    bool gaveBack_ = false;
};

}  // namespace vell
