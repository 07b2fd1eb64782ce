#pragma once
// The node a GPU resource embeds to queue its GL work on the renderer. The renderer's lists are
// stacks linked through `next`: the newest node runs first.

namespace vell {

struct PendingUpload {
    void* user = nullptr;               // the resource
    void (*run)(void* user) = nullptr;  // its GL work, run on the frame thread
    PendingUpload* next = nullptr;
};

}  // namespace vell
