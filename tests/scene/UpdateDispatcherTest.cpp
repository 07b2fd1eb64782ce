#include "AllocationCounter.h"
#include "TestSupport.h"

#include "scene/UpdateDispatcher.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vell;

namespace {

// A registered callback that writes its name into the fixture's call log, then runs its action.
struct Probe {
    std::string name;
    std::string* calls;
    std::function<void(const TickEvent&)> action;
    TickEntry* entry = nullptr;
    TickEvent last{};
};

void probeCallback(void* user, const TickEvent* event) {
    auto* probe = static_cast<Probe*>(user);
    *probe->calls += probe->name;
    probe->last = *event;
    if (probe->action) probe->action(*event);
}

class UpdateDispatcherTest : public ::testing::Test {
protected:
    ~UpdateDispatcherTest() override { UpdateDispatcher::destroy(dispatcher_); }

    Probe& add(int32_t priority, uint32_t kind, const std::string& name,
               std::function<void(const TickEvent&)> action = nullptr) {
        Probe& probe = probes_.emplace_back(Probe{name, &calls_, std::move(action)});
        probe.entry = dispatcher_->add(priority, kind, &probe, &probeCallback);
        return probe;
    }
    // The names called by one dispatch of a kind.
    std::string run(uint32_t kind) {
        calls_.clear();
        switch (kind) {
            case TickPreTick: dispatcher_->dispatchPreTick(16); break;
            case TickFixedTick: dispatcher_->dispatchFixedTick(16); break;
            case TickPostTick: dispatcher_->dispatchPostTick(16); break;
            default: dispatcher_->dispatchPreRender(0.5f); break;
        }
        return calls_;
    }

    UpdateDispatcher* dispatcher_ = UpdateDispatcher::create();
    std::deque<Probe> probes_;
    std::string calls_;
};

const uint32_t kKinds[] = {TickPreTick, TickFixedTick, TickPostTick, TickPreRender};

}  // namespace

TEST_F(UpdateDispatcherTest, LowerPrioritiesRunFirstAndKindsStayApart) {
    // Names are "<kind letter><priority rank>" so each kind's expected order reads off the name.
    const struct {
        int32_t priority;
        const char* suffix;
    } registrations[] = {{0, "3"}, {-8, "1"}, {8, "5"}, {-3, "2"}, {0, "4"}};
    const char kindLetter[] = {'p', 'f', 'o', 'r'};
    for (const auto& r : registrations)
        for (int k = 0; k < 4; ++k) add(r.priority, kKinds[k], std::string(1, kindLetter[k]) + r.suffix);

    for (int k = 0; k < 4; ++k) {
        const char c = kindLetter[k];
        const std::string expected = std::string() + c + "1" + c + "2" + c + "3" + c + "4" + c + "5";
        EXPECT_EQ(run(kKinds[k]), expected) << "kind " << kKinds[k];
    }
}

TEST_F(UpdateDispatcherTest, EventsCarryTheirTimes) {
    Probe& pre = add(0, TickPreTick, "");
    Probe& fixed = add(0, TickFixedTick, "");
    Probe& post = add(0, TickPostTick, "");
    Probe& render = add(0, TickPreRender, "");
    dispatcher_->dispatchPreTick(200);
    dispatcher_->dispatchFixedTick(16);
    dispatcher_->dispatchPostTick(33);
    dispatcher_->dispatchPreRender(0.25f);

    const struct {
        const Probe& probe;
        uint32_t kind, milliseconds;
        float seconds, alpha;
    } expected[] = {{pre, 1, 200, 0.2f, 0}, {fixed, 2, 16, 0.016f, 0}, {post, 4, 33, 0.033f, 0}, {render, 8, 0, 0, 0.25f}};
    for (const auto& e : expected) {
        EXPECT_EQ(e.probe.last.kind, e.kind);
        EXPECT_EQ(e.probe.last.milliseconds, e.milliseconds) << e.kind;
        EXPECT_FLOAT_EQ(e.probe.last.seconds, e.seconds) << e.kind;
        EXPECT_FLOAT_EQ(e.probe.last.alpha, e.alpha) << e.kind;
    }
}

TEST_F(UpdateDispatcherTest, PreTickAdditionsDuringPreTickWaitForTheNextFrame) {
    add(-8, TickPreTick, "A", [this](const TickEvent&) {
        if (probes_.size() == 1) {
            add(8, TickPreTick, "x");   // a level the walk has not reached yet
            add(-8, TickPreTick, "y");  // the level being walked
        }
    });
    EXPECT_EQ(run(TickPreTick), "A");
    EXPECT_EQ(run(TickPreTick), "Ayx");
}

TEST_F(UpdateDispatcherTest, OtherKindsCallAdditionsTheWalkHasNotPassed) {
    for (uint32_t kind : {TickFixedTick, TickPostTick, TickPreRender}) {
        probes_.clear();
        UpdateDispatcher::destroy(dispatcher_);
        dispatcher_ = UpdateDispatcher::create();
        add(-8, kind, "A", [this, kind](const TickEvent&) {
            if (probes_.size() == 1) {
                add(8, kind, "x");
                add(-8, kind, "y");
            }
        });
        EXPECT_EQ(run(kind), "Ayx") << kind;
    }
}

TEST_F(UpdateDispatcherTest, RemovalsDuringAWalk) {
    // B removes itself: the walk still reaches C, and the next walk calls A and C only.
    Probe& a = add(0, TickFixedTick, "A");
    Probe* b = nullptr;
    b = &add(0, TickFixedTick, "B", [&](const TickEvent&) { dispatcher_->remove(b->entry); });
    Probe& c = add(0, TickFixedTick, "C");
    EXPECT_EQ(run(TickFixedTick), "ABC");
    EXPECT_EQ(run(TickFixedTick), "AC");

    // An entry removed by an earlier callback of the same walk is not called.
    a.action = [&](const TickEvent&) { dispatcher_->remove(c.entry); };
    add(4, TickFixedTick, "D");
    EXPECT_EQ(run(TickFixedTick), "AD");
    EXPECT_EQ(run(TickFixedTick), "AD");
}

TEST_F(UpdateDispatcherTest, SuspendPauseAndSkipPreRenderAreIndependent) {
    Probe& fixed = add(0, TickFixedTick, "f");
    Probe& render = add(0, TickPreRender, "r");
    using Operation = void (*)(UpdateDispatcher*, TickEntry*);
    const struct {
        Operation set, clear;
    } flags[] = {{[](UpdateDispatcher* d, TickEntry* e) { d->suspendEntry(e); },
                  [](UpdateDispatcher* d, TickEntry* e) { d->resumeEntry(e); }},
                 {[](UpdateDispatcher* d, TickEntry* e) { d->pauseEntry(e); },
                  [](UpdateDispatcher* d, TickEntry* e) { d->unpauseEntry(e); }}};
    for (const auto& first : flags)
        for (const auto& second : flags) {
            if (&first == &second) continue;
            first.set(dispatcher_, fixed.entry);
            second.set(dispatcher_, fixed.entry);
            first.clear(dispatcher_, fixed.entry);
            EXPECT_EQ(run(TickFixedTick), "");  // the other flag is still in force
            second.clear(dispatcher_, fixed.entry);
            EXPECT_EQ(run(TickFixedTick), "f");
        }

    dispatcher_->disablePreRender(render.entry);
    dispatcher_->disablePreRender(fixed.entry);
    EXPECT_EQ(run(TickPreRender), "");
    EXPECT_EQ(run(TickFixedTick), "f");  // only preRender looks at the flag
    dispatcher_->enablePreRender(render.entry);
    EXPECT_EQ(run(TickPreRender), "r");
}

TEST_F(UpdateDispatcherTest, StopInsideAFixedTickSilencesTheRest) {
    add(-8, TickFixedTick, "a");
    bool stopped = false;
    add(-2, TickFixedTick, "S", [&](const TickEvent&) {
        if (!stopped) dispatcher_->stop();
        stopped = true;
    });
    add(-2, TickFixedTick, "b");
    add(5, TickFixedTick, "c");
    for (uint32_t kind : kKinds) add(0, kind, "z");

    EXPECT_EQ(run(TickFixedTick), "aS");
    EXPECT_FALSE(dispatcher_->isRunning());
    for (uint32_t kind : kKinds) EXPECT_EQ(run(kind), "") << kind;
    dispatcher_->resume();
    EXPECT_EQ(run(TickFixedTick), "aSbzc");
}

TEST_F(UpdateDispatcherTest, ACallbackMayDestroyTheDispatcher) {
    // The world owning the dispatcher goes away during its own tick.
    add(-1, TickFixedTick, "a");
    UpdateDispatcher* dispatcher = dispatcher_;
    add(0, TickFixedTick, "D", [&](const TickEvent&) {
        UpdateDispatcher::destroy(dispatcher_);
        dispatcher_ = nullptr;
        dispatcher->resume();  // still in its walk: must not bring the walk back
    });
    add(0, TickFixedTick, "b");
    add(3, TickFixedTick, "c");
    dispatcher->dispatchFixedTick(16);  // must neither call b or c nor touch freed memory
    EXPECT_EQ(calls_, "aD");
}

TEST_F(UpdateDispatcherTest, DestroyDuringANestedDispatchWaitsForTheOutermost) {
    add(0, TickPreTick, "p", [this](const TickEvent&) { dispatcher_->dispatchFixedTick(16); });
    add(0, TickFixedTick, "D", [this](const TickEvent&) {
        UpdateDispatcher::destroy(dispatcher_);
        dispatcher_ = nullptr;
    });
    add(1, TickPreTick, "q");
    UpdateDispatcher* dispatcher = dispatcher_;
    dispatcher->dispatchPreTick(16);
    EXPECT_EQ(calls_, "pD");
}

TEST_F(UpdateDispatcherTest, ADispatchOfTheKindInProgressDoesNothing) {
    int depth = 0;
    add(0, TickFixedTick, "a", [&](const TickEvent&) {
        if (++depth == 1) {
            dispatcher_->dispatchFixedTick(16);  // would walk and compact the list being walked
            dispatcher_->dispatchPostTick(16);   // another kind runs
        }
    });
    add(0, TickFixedTick, "b");
    add(0, TickPostTick, "p");
    EXPECT_EQ(run(TickFixedTick), "apb");
}

TEST_F(UpdateDispatcherTest, PurgeFromInsideAWalkLeavesTheWalkedListAlone) {
    // The purge must not hand the block being walked back to the pool, where the postTick entry
    // added right after would take it over and be called by this fixedTick walk.
    Probe* a = nullptr;
    a = &add(0, TickFixedTick, "a", [&](const TickEvent&) {
        dispatcher_->remove(a->entry);
        dispatcher_->purgeRemoved();
        add(0, TickPostTick, "p");
    });
    EXPECT_EQ(run(TickFixedTick), "a");
    EXPECT_EQ(run(TickFixedTick), "");
    EXPECT_EQ(run(TickPostTick), "p");
}

TEST_F(UpdateDispatcherTest, AThrowingCallbackEndsTheDispatchCleanly) {
    add(0, TickPreTick, "t", [this](const TickEvent&) {
        if (probes_.size() == 1) {
            add(0, TickPreTick, "n");
            throw std::runtime_error("script error");
        }
    });
    EXPECT_THROW(dispatcher_->dispatchPreTick(16), std::runtime_error);
    EXPECT_EQ(run(TickPreTick), "t");   // the dispatching flag was cleared
    EXPECT_EQ(run(TickPreTick), "tn");  // the side list was merged by the dispatch after it
}

TEST_F(UpdateDispatcherTest, RemovedEntriesAndEmptiedBlocksReturnToTheirPools) {
    // Fill a level past its first chunk and the first blocks, remove everything, purge; the same
    // number fits again without the pools growing. A purge that kept entries or blocks would
    // allocate here.
    constexpr uint32_t kCount = 4096;
    TickEntry* entries[kCount];  // no containers: they would allocate
    for (int round = 0; round < 3; ++round) {
        probes_.clear();
        const uint64_t before = test::allocationCount();
        for (TickEntry*& entry : entries)
            entry = dispatcher_->add(0, round == 1 ? TickPostTick : TickFixedTick, nullptr, &probeCallback);
        if (round > 0) {
            EXPECT_EQ(test::allocationCount() - before, 0u) << "round " << round;
        }
        for (TickEntry* e : entries) dispatcher_->remove(e);
        if (round == 2)
            EXPECT_EQ(run(TickFixedTick), "");  // the walk takes them out
        else
            dispatcher_->purgeRemoved();
    }
}

// Many more callbacks than the first chunks and blocks hold, on one level and in one list, are
// all called, each once, and entries keep their addresses while the pools grow.
TEST_F(UpdateDispatcherTest, ThePoolsGrowForManyCallbacks) {
    constexpr uint32_t kCount = 40000;
    std::vector<uint32_t> calls(kCount, 0);
    std::vector<TickEntry*> entries;
    auto count = [](void* user, const TickEvent*) { ++*static_cast<uint32_t*>(user); };
    for (uint32_t i = 0; i < kCount; ++i) entries.push_back(dispatcher_->add(0, TickFixedTick, &calls[i], count));
    for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(&calls[i], entries[i]->userData);
    dispatcher_->dispatchFixedTick(16);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), 1u), static_cast<long>(kCount));
    // Half leave; the rest are still called once each.
    for (uint32_t i = 0; i < kCount; i += 2) dispatcher_->remove(entries[i]);
    dispatcher_->dispatchFixedTick(16);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), 2u), static_cast<long>(kCount / 2));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), 1u), static_cast<long>(kCount / 2));
}

TEST_F(UpdateDispatcherTest, BadRegistrationsFailCleanly) {
    EXPECT_FATAL(dispatcher_->add(0, 3, nullptr, &probeCallback), "Invalid tick kind: 3");
    EXPECT_FATAL(dispatcher_->add(0, 0, nullptr, &probeCallback), "Invalid tick kind: 0");
    {
        test::LogCapture capture;
        for (int32_t priority : {-9, 9, 1000}) EXPECT_EQ(dispatcher_->add(priority, TickPreTick, nullptr, &probeCallback), nullptr);
        EXPECT_TRUE(capture.contains("UpdateDispatcher", "Tick priority out of range: -9"));
        EXPECT_TRUE(capture.contains("UpdateDispatcher", "Tick priority out of range: 1000"));
    }
    dispatcher_->remove(nullptr);
    dispatcher_->suspendEntry(nullptr);
}

TEST_F(UpdateDispatcherTest, NothingAllocatesAfterCreation) {
    int called = 0;
    auto count = [](void* user, const TickEvent*) { ++*static_cast<int*>(user); };
    {
        const uint64_t start = test::allocationCount();
        std::string counted(100, 'x');
        ASSERT_GT(test::allocationCount(), start) << "the counting operator new is not in this program";
    }
    const uint64_t before = test::allocationCount();

    TickEntry* entries[600];  // no containers here: they would allocate
    for (int i = 0; i < 600; ++i) entries[i] = dispatcher_->add(i % 9 - 4, kKinds[i % 4], &called, count);
    for (int frame = 0; frame < 10; ++frame) {
        dispatcher_->dispatchPreTick(16);
        dispatcher_->dispatchFixedTick(16);
        dispatcher_->dispatchFixedTick(16);
        dispatcher_->dispatchPostTick(16);
        dispatcher_->dispatchPreRender(0.5f);
        dispatcher_->remove(entries[frame * 7]);
        dispatcher_->suspendEntry(entries[frame * 7 + 1]);
        entries[frame * 7] = dispatcher_->add(0, TickFixedTick, &called, count);
        if (frame == 5) dispatcher_->purgeRemoved();
    }
    const uint64_t after = test::allocationCount();
    EXPECT_EQ(after - before, 0u);
    EXPECT_GT(called, 5000);
}
