#pragma once
// An agent's path request: what it asks the navigation manager for, and the cells the search
// wrote back. Owned by its agent; the manager's queue and finished list hold pointers only.

#include "navigation/NavTile.h"
#include "navigation/NavigationLimits.h"

#include <cstdint>

namespace vell {

class NavigationComponent;

enum PathRequestState : int32_t {
    PathRequestQueued = 0,
    PathRequestFull = 1,     // the goal was reached
    PathRequestPartial = 2,  // ends at the searched cell nearest the goal
    PathRequestIdle = 3,     // new, or cancelled while queued
};

struct PathRequest;
using PathRequestCallback = void (*)(PathRequest& request);

struct PathRequest {
    NavCellRef path[kMaxPathLength];  // start first
    uint32_t pathLength = 0;
    NavCellRef start;
    NavCellRef goal;
    bool isBlocked = false;    // copied from the agent; not read by the search
    bool isBlocker = false;    // copied from the agent; not read by the search
    bool passBlocked = false;  // links ignore the tiles' side flags
    float targetDistance = 0.0f;
    NavigationComponent* owner = nullptr;
    uint32_t nodeLimit = 64;
    uint32_t nodesCreated = 0;  // the start not counted
    uint32_t priority = 10;     // smaller first
    int32_t state = PathRequestIdle;
    PathRequestCallback callback = nullptr;
    uint32_t filterGroup = 1;
    uint32_t filterMask = 1;
};

}  // namespace vell
