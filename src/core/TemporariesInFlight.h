#pragma once
// The temporary files that atomic writes are filling, and the lock files held, in a fixed table
// that the ending of the process walks, from a signal handler too: it removes them, so that a
// write cut short leaves the file it was to replace whole and nothing beside it.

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
    // the name in the table from before the file is made. Once the process is ending it makes no
    // file: -1 with EINTR.
    int create(std::string& name, int flags);
    // The same for a file of a fixed name, made only where no file has it (O_CREAT | O_EXCL, a link
    // in its place refused): a lock file, removed by the ending while it is held. -1 with errno
    // set (EEXIST: the name is taken).
    int createExclusive(const std::string& name, int flags, unsigned mode);
    // The same by a link from a file already made and filled (link(2): never over a name that is
    // taken), so that the file has its whole content from the moment it has the name. 0, else -1
    // with errno set (EEXIST: the name is taken). An EEXIST where the name is the file's own (a
    // network file system's answer to a link it made, sent again) is the link made.
    int linkExclusive(const std::string& from, const std::string& name);
    // Takes the name out of the table before the file is removed, so that the ending cannot remove
    // a file another process has made under the same name since.
    void release();

private:
    int slot_ = -1;
};

// The one ending path: every way the process ends (the end of the game, the fatal path, a second
// stop signal) calls it just before. From then on no write makes a temporary file, and the
// temporaries of the writes under way are removed, once a creation under way on another thread
// has made its file. Async-signal-safe.
void beginProcessEnd();

// A stop asked for (the first stop signal): from then on no write waits for a lock another process
// holds (FolderLock gives it up as busy), and an end that waits for the writes under way stops
// waiting once it comes during that wait, keeping what is not written. Async-signal-safe.
void stopWaiting();
// Whether stopWaiting has been called. Any thread.
bool isStopWaiting();

// Where the steps of a creation and of the ending meet: a test makes them cross there. Null (the
// default) does nothing; the hook runs on the thread of the step, inside the ending too.
enum class TemporaryStep {
    Filling,             // an entry taken, its name not yet complete
    Creating,            // the name complete, the file about to be made
    WaitingForCreation,  // the ending waits for another thread's file (called on each look)
};
using TemporaryStepHook = void (*)(TemporaryStep step);
void setTemporaryStepHook(TemporaryStepHook hook);

}  // namespace vell
