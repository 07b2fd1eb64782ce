/*
 * Connects the platform shell to the engine: the shell's input callbacks record events under one
 * mutex, and the per-frame call hands them to the engine before it runs the frame. Creation
 * finishes the engine's start-up before it registers the listeners, so no event arrives while
 * impl_ is still unset. Screen metrics are taken again from the shell on each tick, so a resized
 * window takes effect in the next frame. The implementation object is owned here and deleted with
 * the player.
 */
#include "app/VellPlayer.h"

#include "app/DunmarkContext.h"
#include "app/VellPlayerImpl.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "scene/InputManager.h"
#include "scene/JoystickState.h"
#include "scene/KeyCodes.h"
#include "scene/VellContext.h"

#include <memory>

namespace vell {

namespace {

// Copies joystick n of the shell into the input manager's record.
void refreshJoystick(void* user, uint32_t index, JoystickState* state) {
    // user must be the DunmarkContext that start() registers with this callback; the cast has no
    // other check.
    static_cast<DunmarkContext*>(user)->getJoystickState(index, state);
}

}  // namespace

VellPlayer::VellPlayer(DunmarkContext* context) : context_(context), inputMutex_(MutexNormal) {
    appConfig_.startWithoutLauncher = false;
    appConfig_.multisampling = false;
    appConfig_.swapInterval = 1;
    // The title, the web texts and joystickEnabled are only defaults: startUp replaces them from
    // the game's configuration.
    appConfig_.title = "Glimmerfen";
    appConfig_.webSiteMenuTitle = "Glimmerfen on the web";
    appConfig_.webSiteURL = "https://glimmerfen.example/";
    appConfig_.minimumWidth = 860;
    appConfig_.minimumHeight = 640;
    appConfig_.cursorImageName = "Cursor";
    appConfig_.cursorHotSpotX = 11;
    appConfig_.cursorHotSpotY = 10;
    appConfig_.joystickEnabled = false;
}

VellPlayer* VellPlayer::create(DunmarkContext* context, const char* resourcesPath, bool devConfig) {
    // Held until the start-up is through, so that a fatal path that unwinds leaves nothing behind.
    std::unique_ptr<VellPlayer> player(new VellPlayer(context));
    // Stored before startUp runs, so that an unwinding start-up is taken down by the player's
    // destructor.
    player->impl_ = new VellPlayerImpl(context);
    player->impl_->startUp(resourcesPath, devConfig, player->appConfig_);
    // Comes after startUp, which fills in appConfig_. Its texts then point into strings held by
    // impl_.
    context->configure(player->appConfig_);
    context->setTouchListener(player.get());
    context->setMouseListener(player.get());
    context->setKeyboardListener(player.get());
    return player.release();
}

VellPlayer::~VellPlayer() {
    delete impl_;
}

void VellPlayer::start() {
    // The joystick record is refreshed through the shell, with the shell's context as user data.
    if (impl_->engineContext() != nullptr) impl_->engineContext()->getInput()->setJoystickCallback(context_, &refreshJoystick);
    // After a failed start-up no scene is loaded; the first frame ends the game instead.
    if (!impl_->hasFatalError()) impl_->loadScene();
}

void VellPlayer::setupRendering() {
    impl_->setupRendering();
}

bool VellPlayer::tick(uint64_t milliseconds) {
    VellContext* engine = impl_->engineContext();
    context_->setTouchEmulation(engine->isTouchEmulationEnabled());
    const DunmarkDeviceInfo* info = context_->getDeviceInfo();
    {
        // The lock covers the delivery alone, so the event thread can go on queuing while the
        // frame runs; what it adds then waits for the next tick.
        MutexLock lock(inputMutex_);
        impl_->deliverInput();
    }
    const float density = info->pixelDensity;
    // The pixels per inch follow the density from a base of 72: a density of 2 gives 144.
    impl_->updateScreenMetrics(info->pixelWidth, info->pixelHeight, 1, density, 72.0f * density);
    return impl_->frame(milliseconds);
}

void VellPlayer::onApplicationStateChange(int32_t state) {
    // State 0 is entering the background and 1 is coming back; other values are ignored.
    if (state == 0) impl_->engineContext()->notifyEnterBackground();
    if (state == 1) impl_->engineContext()->notifyEnterForeground();
}

void VellPlayer::queueTouch(uint32_t kind, const DunmarkTouchEvent* touch) {
    MutexLock lock(inputMutex_);
    // Normalised on arrival, with the screen size of that moment; id and time pass through
    // unchanged.
    const Vector2 position = VellPlayerImpl::normalise(touch->x, touch->y, *context_->getDeviceInfo());
    impl_->queueTouch(kind, DunmarkTouchEvent{touch->id, touch->time, position.x, position.y});
}

void VellPlayer::onTouchBegan(const DunmarkTouchEvent* touch) { queueTouch(TouchBegan, touch); }
void VellPlayer::onTouchMoved(const DunmarkTouchEvent* touch) { queueTouch(TouchMoved, touch); }
void VellPlayer::onTouchEnded(const DunmarkTouchEvent* touch) { queueTouch(TouchEnded, touch); }
void VellPlayer::onTouchCancelled(const DunmarkTouchEvent* touch) { queueTouch(TouchCancelled, touch); }

void VellPlayer::onMouseMoved(const float* position) {
    MutexLock lock(inputMutex_);
    impl_->setMousePosition(VellPlayerImpl::normalise(position[0], position[1], *context_->getDeviceInfo()));
}

void VellPlayer::onMouseWheel(const float* delta) {
    MutexLock lock(inputMutex_);
    impl_->addWheelDelta(Vector3{delta[0], delta[1], delta[2]});
}

void VellPlayer::onKeyDown(uint32_t key) {
    if (key >= kKeyNone) return;
    MutexLock lock(inputMutex_);
    // The second argument is the up flag: 0 for a press, 1 for a release.
    impl_->queueKey(key, 0);
}

void VellPlayer::onKeyUp(uint32_t key) {
    if (key >= kKeyNone) return;
    MutexLock lock(inputMutex_);
    impl_->queueKey(key, 1);
}

void VellPlayer::setInputTrace(const InputTraceSink& sink) {
    MutexLock lock(inputMutex_);
    impl_->setInputTrace(sink);
}

bool VellPlayer::isBackgroundIdle() const {
    return impl_->isBackgroundIdle();
}

bool VellPlayer::areWritesIdle() const {
    return impl_->areWritesIdle();
}

void VellPlayer::startBackgroundWork() {
    impl_->startBackgroundWork();
}

void VellPlayer::setLockstep(bool lockstep) {
    impl_->setLockstep(lockstep);
}

}  // namespace vell
