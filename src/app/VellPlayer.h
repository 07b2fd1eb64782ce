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
    // True when no background work that can finish without a frame is running (the headless run
    // waits on it): requests that only the next frame's update starts or delivers do not count.
    bool isBackgroundIdle() const;
    // Sets the asset loader going on the orders queued so far, which it otherwise leaves for the
    // next frame's update: a caller waiting for isBackgroundIdle calls it first.
    void startBackgroundWork();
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
