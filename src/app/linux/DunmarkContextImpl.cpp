/*
 * Passes the game's requests on to the shell by writing them into the record given at
 * construction, and answers the game's questions from that same record. configure copies the
 * start-up settings and may open the joysticks, which are held here and not in the record;
 * joystick queries go to them once they exist. The record is only pointed to, so it must outlive
 * this object.
 */
#include "app/linux/DunmarkContextImpl.h"

#include "app/DunmarkRecords.h"
#include "app/linux/DunmarkLinuxAppData.h"
#include "app/linux/Joysticks.h"
#include "app/linux/SDLJoystickSource.h"
#include "core/CString.h"
#include "scene/JoystickState.h"

namespace vell {

DunmarkContextImpl::DunmarkContextImpl(DunmarkLinuxAppData* record) : record_(record) {}

DunmarkContextImpl::~DunmarkContextImpl() {
    // The slots were built with a reference to the source, so they are released while it still
    // exists.
    joysticks_.reset();
    joystickSource_.reset();
}

void DunmarkContextImpl::configure(const DunmarkAppConfig& config) {
    // The null test makes a later configure skip the enumeration; passing joystickEnabled as false
    // afterwards closes nothing.
    if (config.joystickEnabled && joysticks_ == nullptr) {
        joystickSource_ = std::make_unique<SDLJoystickSource>();
        joysticks_ = std::make_unique<Joysticks>(*joystickSource_);
        joysticks_->init();
    }
    record_->startWithoutLauncher = config.startWithoutLauncher;
    record_->multisampling = config.multisampling;
    record_->swapInterval = config.swapInterval;
    if (config.title != nullptr) copyBounded(record_->title, config.title, kShellTextSize);
    // The address goes with the menu title: a title without an address empties the old one, and no
    // title leaves both texts untouched.
    if (config.webSiteMenuTitle != nullptr) {
        copyBounded(record_->webSiteMenuTitle, config.webSiteMenuTitle, kShellTextSize);
        copyBounded(record_->webSiteURL, config.webSiteURL != nullptr ? config.webSiteURL : "", kShellTextSize);
    }
    record_->minimumWidth = config.minimumWidth;
    record_->minimumHeight = config.minimumHeight;
    if (config.cursorImageName != nullptr) {
        copyBounded(record_->cursorImageName, config.cursorImageName, kShellTextSize);
        record_->cursorHotSpotX = config.cursorHotSpotX;
        record_->cursorHotSpotY = config.cursorHotSpotY;
    }
}

void DunmarkContextImpl::setTouchEmulation(bool enabled) { record_->touchEmulation = enabled; }
void DunmarkContextImpl::setKeyboardListener(DunmarkKeyboardInterface* listener) { record_->keyboardListener = listener; }
void DunmarkContextImpl::setMouseListener(DunmarkMouseInterface* listener) { record_->mouseListener = listener; }
void DunmarkContextImpl::setTouchListener(DunmarkTouchInterface* listener) { record_->touchListener = listener; }

void DunmarkContextImpl::getJoystickState(uint32_t index, JoystickState* state) {
    if (joysticks_ != nullptr) {
        joysticks_->getState(index, *state);
        return;
    }
    // Nothing else in the state is written, so the caller has to go by the flag and the counts.
    state->connected = false;
    state->buttonCount = 0;
    state->axisCount = 0;
}

const DunmarkDeviceInfo* DunmarkContextImpl::getDeviceInfo() { return &record_->deviceInfo; }
const DunmarkLauncherChoices* DunmarkContextImpl::getLauncherConfig() { return record_->launcherChoices; }
void DunmarkContextImpl::setDisplayCode(int32_t code) { record_->deviceInfo.displayCode = code; }
uint64_t DunmarkContextImpl::getElapsedMs() { return record_->elapsedMs; }

}  // namespace vell
