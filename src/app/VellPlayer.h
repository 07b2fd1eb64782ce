#pragma once
// The game application: the one object through which the platform shell runs the engine. The
// shell creates it with its context and the resources folder, starts it when the player leaves
// the launcher, sets up rendering once a GL context is current, feeds it input through the
// listener interfaces (queued under the input mutex) and calls tick once per displayed frame.

#include "app/DunmarkApplication.h"
#include "app/DunmarkKeyboardInterface.h"
#include "app/DunmarkMouseInterface.h"
#include "app/DunmarkRecords.h"
#include "app/DunmarkTouchInterface.h"
#include "core/Mutex.h"

#include <cstdint>

namespace vell {

class DunmarkContext;
class VellPlayerImpl;
struct InputTraceSink;

class VellPlayer : public DunmarkApplication,
                   public DunmarkTouchInterface,
                   public DunmarkMouseInterface,
                   public DunmarkKeyboardInterface {
public:
    // Builds the engine, configures the shell and registers the listeners. The caller owns the
    // result. Configuration errors end the process; script and scene failures end it at the
    // first frame. devConfig: the engine configuration file may move the content root.
    static VellPlayer* create(DunmarkContext* context, const char* resourcesPath, bool devConfig = false);
    ~VellPlayer() override;
    VellPlayer(const VellPlayer&) = delete;
    VellPlayer& operator=(const VellPlayer&) = delete;

    // DunmarkApplication
    void start() override;
    void setupRendering() override;
    bool tick(uint64_t milliseconds) override;
    void onApplicationStateChange(int32_t state) override;

    // Listeners (the shell's event thread): each queues under the input mutex.
    void onTouchBegan(const DunmarkTouchEvent* touch) override;
    void onTouchMoved(const DunmarkTouchEvent* touch) override;
    void onTouchEnded(const DunmarkTouchEvent* touch) override;
    void onTouchCancelled(const DunmarkTouchEvent* touch) override;
    void onMouseMoved(const float* position) override;
    void onMouseWheel(const float* delta) override;
    void onKeyDown(uint32_t key) override;
    void onKeyUp(uint32_t key) override;

    // Reports every event the next ticks hand to the input manager.
    void setInputTrace(const InputTraceSink& sink);
    // True when the asset loader and the core task manager have nothing queued and nothing
    // running, and the file and container managers run no read started before the last update:
    // what they finished waits for the next frame's update.
    bool isBackgroundIdle() const;
    // True when the file and container managers run no request at all started before the last
    // update, writes and saves included: a loop that must see a save end on a frame set by the
    // game's own steps waits for it too.
    bool areWritesIdle() const;
    // Sets the asset loader and the core task manager going on everything queued so far, which
    // they would otherwise take up at the next frame's update (in lockstep, never): a caller
    // waiting for isBackgroundIdle calls it first.
    void startBackgroundWork();
    // Lockstep: the core task manager's worker starts only at startBackgroundWork, never in the
    // middle of a frame. A loop that calls it and waits for isBackgroundIdle before each frame has
    // every load and rasterised nav mesh ordered before that point delivered in that frame (and
    // every write and save too, when it waits for areWritesIdle as well).
    void setLockstep(bool lockstep);
    VellPlayerImpl* impl() const { return impl_; }
    const DunmarkAppConfig& appConfig() const { return appConfig_; }

private:
    explicit VellPlayer(DunmarkContext* context);
    void queueTouch(uint32_t kind, const DunmarkTouchEvent* touch);

    DunmarkContext* context_;
    VellPlayerImpl* impl_ = nullptr;
    Mutex inputMutex_;
    DunmarkAppConfig appConfig_;
};

}  // namespace vell
