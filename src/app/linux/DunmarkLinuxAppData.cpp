/*
 * Holds the one record shared by the shell and the game, and passes the shell's events on to the
 * application and its listeners. The order is create(), startUp(), startGame(), then update() for
 * each frame, endGame() and destroy(). The start, end and rendering setup calls check for a
 * missing record or application and do nothing; update(), the input calls and the state change do
 * not check, so they need a record, and the first and last an application too.
 */
#include "app/linux/DunmarkLinuxAppData.h"

#include "app/DunmarkApplication.h"
#include "app/DunmarkKeyboardInterface.h"
#include "app/DunmarkMouseInterface.h"
#include "app/DunmarkTouchInterface.h"
#include "app/linux/DunmarkContextImpl.h"
#include "core/CString.h"
#include "core/Log.h"
#include "core/Platform.h"

#include <cstring>
#include <exception>

namespace vell {

namespace {

DunmarkLinuxAppData* gInstance = nullptr;

}  // namespace

DunmarkLinuxAppData* DunmarkLinuxAppData::create() {
    destroy();
    gInstance = new DunmarkLinuxAppData();
    return gInstance;
}

// The application goes first, while the record and the context it was built on still exist. Its
// pointer is cleared before the context is deleted, so that code reached from there finds no
// application instead of a dead one. gInstance is cleared last, which keeps instance() usable
// during both deletions.
void DunmarkLinuxAppData::destroy() {
    if (gInstance == nullptr) return;
    delete gInstance->application;
    gInstance->application = nullptr;
    delete gInstance->context;
    delete gInstance;
    gInstance = nullptr;
}

DunmarkLinuxAppData* DunmarkLinuxAppData::instance() { return gInstance; }

std::string DunmarkLinuxAppData::resourcesPathFor(const char* dataPath) {
    const size_t length = dataPath != nullptr ? std::strlen(dataPath) : 0;
    // The limit is checked before the slash is added, so a result can be one character longer than
    // kMaxResourcesPathLength.
    if (length == 0 || length > kMaxResourcesPathLength) return std::string();
    std::string path(dataPath);
    if (path.back() != '/') path += '/';
    return path;
}

// The machine type, the context and a default title are in place before make runs, because the
// application's construction can already use them and may replace the title. Until make returns,
// record->application is null.
void DunmarkLinuxAppData::startUp(DunmarkLinuxAppData* record, const char* dataPath, ApplicationMaker make) {
    record->deviceInfo.machineType = getMachineType();
    const std::string resources = resourcesPathFor(dataPath);
    record->context = new DunmarkContextImpl(record);
    copyBounded(record->title, "VellPlayer", kShellTextSize);
    record->application = make(record, resources.c_str());
}

void DunmarkLinuxAppData::startGame() {
    if (gInstance == nullptr || gInstance->application == nullptr) return;
    // Set before the start, so it means that a start was tried, not that it succeeded; startFailed
    // tells the rest.
    gInstance->gameStarted = true;
    try {
        gInstance->application->start();
    } catch (const FatalUnwind&) {
        throw;
    } catch (const std::exception& error) {
        log("dunmark", LogError, "The game failed to start: %s", error.what());
        gInstance->startFailed = true;
    } catch (...) {
        log("dunmark", LogError, "The game failed to start");
        gInstance->startFailed = true;
    }
}

void DunmarkLinuxAppData::endGame() {
    if (gInstance == nullptr || gInstance->application == nullptr || !gInstance->gameStarted ||
        gInstance->startFailed || gInstance->gameEnded)
        return;
    // Set before the application is told, so that a second call made from within its handler
    // returns at once.
    gInstance->gameEnded = true;
    applicationStateChanged(0);
}

void DunmarkLinuxAppData::setupRendering() {
    if (gInstance != nullptr && gInstance->application != nullptr) gInstance->application->setupRendering();
}

void DunmarkLinuxAppData::update(uint64_t milliseconds) {
    // The time is added before the tick, so the application sees a total that includes the current
    // step: steps of 16 and 17 ms show 16, then 33.
    gInstance->elapsedMs += milliseconds;
    // Overwritten by each tick, so it must be read after every update.
    gInstance->quitRequested = !gInstance->application->tick(milliseconds);
}

void DunmarkLinuxAppData::setDisplaySize(uint32_t pixelWidth, uint32_t pixelHeight) {
    gInstance->deviceInfo.pixelWidth = pixelWidth;
    gInstance->deviceInfo.pixelHeight = pixelHeight;
}

// Input without a registered listener is dropped, here and in the calls below. The record does not
// own its listeners: destroy() leaves them alone.
void DunmarkLinuxAppData::keyDown(uint32_t key) {
    if (gInstance->keyboardListener != nullptr) gInstance->keyboardListener->onKeyDown(key);
}

void DunmarkLinuxAppData::keyUp(uint32_t key) {
    if (gInstance->keyboardListener != nullptr) gInstance->keyboardListener->onKeyUp(key);
}

void DunmarkLinuxAppData::mouseMoved(const float* position) {
    if (gInstance->mouseListener != nullptr) gInstance->mouseListener->onMouseMoved(position);
}

void DunmarkLinuxAppData::mouseWheel(const float* delta) {
    if (gInstance->mouseListener != nullptr) gInstance->mouseListener->onMouseWheel(delta);
}

// The listener gets the address of the caller's event, not of a copy; the same holds for the other
// touch calls.
void DunmarkLinuxAppData::touchBegan(const DunmarkTouchEvent& touch) {
    if (gInstance->touchListener != nullptr) gInstance->touchListener->onTouchBegan(&touch);
}

void DunmarkLinuxAppData::touchMoved(const DunmarkTouchEvent& touch) {
    if (gInstance->touchListener != nullptr) gInstance->touchListener->onTouchMoved(&touch);
}

void DunmarkLinuxAppData::touchEnded(const DunmarkTouchEvent& touch) {
    if (gInstance->touchListener != nullptr) gInstance->touchListener->onTouchEnded(&touch);
}

void DunmarkLinuxAppData::touchCancelled(const DunmarkTouchEvent& touch) {
    if (gInstance->touchListener != nullptr) gInstance->touchListener->onTouchCancelled(&touch);
}

// paused changes before the application hears of it, so its handler sees the new value. States
// other than 0 and 1 leave paused as it is but are still passed on.
void DunmarkLinuxAppData::applicationStateChanged(int32_t state) {
    if (state == 1) gInstance->paused = false;
    if (state == 0) gInstance->paused = true;
    gInstance->application->onApplicationStateChange(state);
}

}  // namespace vell
