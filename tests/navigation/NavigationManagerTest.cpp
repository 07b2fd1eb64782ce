#include "NavSceneSupport.h"

#include "navigation/PathRequest.h"

#include <gtest/gtest.h>

namespace vell::test {
namespace {

std::vector<int>& served() {
    static std::vector<int> list;
    return list;
}

// A request with a number the callback records (the request is the record's first member).
struct NumberedRequest {
    PathRequest request;
    int number;
};

void recordServed(PathRequest& request) {
    served().push_back(reinterpret_cast<NumberedRequest*>(&request)->number);
}

TEST(NavigationManagerTest, RequestsServedByPriorityOnePerUpdate) {
    ManagerHolder nav;
    auto grid = flatGrid(4);
    NavTile* t = nav->createTile(grid.get(), 0, ~0u, Vector3{}, 0.0f);
    served().clear();
    NumberedRequest requests[5];
    const uint32_t priorities[5] = {10, 5, 10, 5, 1};
    for (int k = 0; k < 5; ++k) {
        requests[k].number = k;
        requests[k].request.start = {t, 0, 0};
        requests[k].request.goal = {t, 3, 3};
        requests[k].request.priority = priorities[k];
        requests[k].request.callback = &recordServed;
        nav->queueRequest(&requests[k].request);
        EXPECT_EQ(PathRequestQueued, requests[k].request.state);
    }
    // The last one, cancelled while queued, is never searched nor called back.
    nav->cancelRequest(&requests[4].request);
    EXPECT_EQ(PathRequestIdle, requests[4].request.state);
    for (int frame = 0; frame < 6; ++frame) {
        nav->update();
        nav->deliverResults();
    }
    EXPECT_EQ((std::vector<int>{1, 3, 0, 2}), served());
    EXPECT_EQ(PathRequestFull, requests[0].request.state);
    EXPECT_EQ(7u, requests[0].request.pathLength);
    EXPECT_EQ(0u, requests[4].request.pathLength);
    nav->removeTile(t);
}

void ignoreGrid(void*, const NavGrid*) {}

// Beyond 256 keys or 1024 waiters a request is refused and reported; the rest stay as they were.
TEST(NavigationManagerTest, SlotAndWaiterCapacities) {
    LogCapture logs;
    ManagerHolder nav;
    int users[kMaxNavMeshWaiters + 1];
    for (int32_t key = 0; key < static_cast<int32_t>(kMaxNavMeshSlots); ++key)
        ASSERT_TRUE(nav->requestNavMesh(key, nullptr, &users[0], &ignoreGrid));
    EXPECT_FALSE(nav->requestNavMesh(1000, nullptr, &users[0], &ignoreGrid));
    EXPECT_EQ(kMaxNavMeshSlots, nav->slotCount());
    for (uint32_t w = 1; w < kMaxNavMeshWaiters; ++w) ASSERT_TRUE(nav->requestNavMesh(3, nullptr, &users[w], &ignoreGrid));
    EXPECT_FALSE(nav->requestNavMesh(3, nullptr, &users[kMaxNavMeshWaiters], &ignoreGrid));
    EXPECT_EQ(2u, logs.size());
}

class NavigationManagerTaskTest : public NavSceneFixture {};

void countGrid(void* user, const NavGrid* grid) {
    if (grid != nullptr && grid->cellCount() == 16) ++*static_cast<int*>(user);
}

// With 40 slots waiting and none in flight one update starts 40 tasks; with 32 or more in flight
// the next starts none. Every slot then gets its grid.
TEST_F(NavigationManagerTaskTest, TaskStartsAreCappedOncePerUpdate) {
    Asset* mesh = getAssetOfType(core, hashName("Mesh"), HashId("flat4-raw"));
    ASSERT_NE(mesh, nullptr);
    int grids = 0;
    for (int32_t key = 1; key <= 40; ++key) ASSERT_TRUE(manager->requestNavMesh(key, mesh, &grids, &countGrid));
    EXPECT_EQ(40u, manager->slotsWithoutGrid());
    manager->update();
    EXPECT_EQ(40u, manager->tasksInFlight());
    ASSERT_TRUE(manager->requestNavMesh(41, mesh, &grids, &countGrid));
    manager->update();
    EXPECT_EQ(40u, manager->tasksInFlight());
    ASSERT_TRUE(pollUntil([&] { return grids == 41; }, [&] { frame(); })) << grids;
    EXPECT_EQ(0u, manager->tasksInFlight());
    EXPECT_EQ(0u, manager->slotsWithoutGrid());
    // A key whose grid exists answers at once.
    ASSERT_TRUE(manager->requestNavMesh(7, mesh, &grids, &countGrid));
    EXPECT_EQ(42, grids);
    mesh->release();
}

// A mesh over 256 cells gets an empty grid and an error, so that loading ends.
TEST_F(NavigationManagerTaskTest, OversizedMeshGetsAnEmptyGrid) {
    addScene(R"({"entity": {"id": "field", "entity": )" + tileEntity("big", "0,0,0", "big20") + "}}");
    waitForMeshes();
    EXPECT_FALSE(isNavMeshLoading());
    bool reported = false;
    for (const LogRecord& r : logs.records())
        reported = reported || (r.module == "NavigationManager" && r.message.find("big20") != std::string::npos);
    EXPECT_TRUE(reported);
    EXPECT_EQ(nullptr, manager->findCellAt({1.5f, 1.5f, 0.0f}).tile);
}

}  // namespace
}  // namespace vell::test
