#pragma once
// The temporary files that atomic writes are filling, in a fixed table that a signal handler ending
// the process can walk: it removes them, so that a write cut short leaves the file it was to
// replace whole and nothing beside it.

#include <string>

namespace vell {

class TemporaryInFlight {
public:
    TemporaryInFlight() = default;
    // Takes the name out of the table: the temporary has been renamed or removed by then.
    ~TemporaryInFlight();
    TemporaryInFlight(const TemporaryInFlight&) = delete;
    TemporaryInFlight& operator=(const TemporaryInFlight&) = delete;

    // mkostemp over the name (a template ending in "XXXXXX", given the file's name on success),
    // the name in the table from before the file is made. Once removeTemporariesInFlight has run
    // it makes no file: -1 with EINTR.
    int create(std::string& name, int flags);

private:
    int slot_ = -1;
};

// Removes every temporary file in the table, first waiting out a creation under way on another
// thread. Async-signal-safe; for a handler that then ends the process.
void removeTemporariesInFlight();

}  // namespace vell
