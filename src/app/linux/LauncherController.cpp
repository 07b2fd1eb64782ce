/*
 * Holds the launcher's choices as a record plus a multisampling pair derived from it, and
 * translates between them and the pop-up lists. A pick enters through select(), goes to that
 * pop-up's action and changes the state in memory; the settings store sees it at the next save.
 * The item order in items(), the index tests in the actions and the values from selection()
 * describe the same lists, so a change to one needs the others changed too. Loading has to come
 * before a save, or the first-run choices replace the stored ones.
 */
#include "app/linux/LauncherController.h"

#include "core/Platform.h"
#include "core/SystemDefaultDB.h"

#include <cstdio>

namespace vell {

namespace {

// Applies an anti-aliasing index to the multisampling settings.
void applyAntialiasing(uint32_t index, bool& multisampling, int32_t& samples) {
    // The index is the power of two: 1 << 3 is 8 samples. Switching off leaves samples as it was,
    // so the caller's configured count survives.
    if (index >= 1 && index <= 3) {
        multisampling = true;
        samples = 1 << index;
    } else {
        multisampling = false;
    }
}

// Expects an index from 0 to 3, since a large one would overflow the shift. The record's limit on
// loading and the end of the list in items() keep it there.
std::string antialiasingText(uint32_t index) {
    if (index == 0) return "No anti-aliasing";
    char text[32];
    std::snprintf(text, sizeof(text), "%dx anti-aliasing", 1 << index);
    return text;
}

}  // namespace

LauncherChoices firstRunChoices(const LauncherSetup& setup) {
    LauncherChoices choices{LauncherConfigData(), setup.multisampling, setup.samples};
    // The default index is 0, so this turns multisampling off even when the setup has it on: a
    // setup of on with 4 samples comes out as off with 4.
    applyAntialiasing(choices.config.antialiasingSelectionIndex_, choices.multisampling, choices.samples);
    return choices;
}

LauncherChoices skippedLauncherChoices(const LauncherSetup& setup) {
    // The member initialisers are the first-run choices (bloom, full screen, Retina off), not
    // zeros, so each of these fields has to be cleared by hand. The anti-aliasing index is not
    // applied, which is why the setup's multisampling passes through unchanged.
    LauncherConfigData zero;
    zero.postProcessingSelectionIndex_ = 0;
    zero.textureQualitySelectionIndex_ = 0;
    zero.antialiasingSelectionIndex_ = 0;
    zero.startInFullScreen_ = false;
    zero.disableVerticalSync_ = false;
    zero.disableRetina_ = false;
    return LauncherChoices{zero, setup.multisampling, setup.samples};
}

// The multisampling pair starts from the setup, not from the record's index; loadLauncherConfig()
// brings the two into line.
LauncherController::LauncherController(SystemDefaultDB& settings, const LauncherSetup& setup)
    : settings_(settings), setup_(setup), multisampling_(setup.multisampling), samples_(setup.samples) {}

void LauncherController::loadLauncherConfig() {
    uint8_t bytes[LauncherConfigData::kSize] = {};
    uint32_t count = settings_.read(kSettingsKey, bytes, LauncherConfigData::kSize);
    launcherConfig_ = LauncherConfigData::fromBytes(bytes, count);
    // Must follow the assignment above, since it works from the new record. A stored index 2 gives
    // multisampling on with 4 samples; a stored 0 switches off what the setup had on.
    refreshAntialiasingSelection();
    uint8_t watch = 0;
    // Any result other than one byte read counts as not watching, so a missing value also resets
    // an earlier choice.
    watchGameFiles_ = settings_.read(kWatchSettingsKey, &watch, 1) == 1 && watch != 0;
}

// Limits what items() offers and leaves the current selection alone, even when it asks for more
// samples than this maximum. With 0 the list holds just "No anti-aliasing".
void LauncherController::refreshAntialiasingConfigs(int32_t maxSamples) {
    fsaaMaxSamples_ = maxSamples > 0 ? maxSamples : 0;
}

void LauncherController::refreshAntialiasingSelection() {
    applyAntialiasing(launcherConfig_.antialiasingSelectionIndex_, multisampling_, samples_);
}

void LauncherController::postProcessingSelectionChanged(uint32_t index) {
    launcherConfig_.postProcessingSelectionIndex_ = index;
}

void LauncherController::textureQualitySelectionChanged(uint32_t index) {
    launcherConfig_.textureQualitySelectionIndex_ = index;
}

void LauncherController::antialiasingSelectionChanged(uint32_t index) {
    launcherConfig_.antialiasingSelectionIndex_ = index;
    // Keeps the derived pair in step with the index; choices() hands out both.
    refreshAntialiasingSelection();
}

void LauncherController::verticalSyncSelectionChanged(uint32_t index) {
    // Item 1 is the one that disables, matching the order in items(); the Retina action below
    // works the same way.
    launcherConfig_.disableVerticalSync_ = index == 1;
}

void LauncherController::retinaSelectionChanged(uint32_t index) {
    launcherConfig_.disableRetina_ = index == 1;
}

void LauncherController::displaySelectionChanged(uint32_t index) {
    // Item 0 is "Windowed", so a later item means full screen.
    launcherConfig_.startInFullScreen_ = index > 0;
}

void LauncherController::watchingSelectionChanged(uint32_t index) {
    watchGameFiles_ = index == 1;
}

std::vector<std::string> LauncherController::items(LauncherPopUp popUp) const {
    switch (popUp) {
    case LauncherPopUp::Display:
        return {"Windowed", "Full Screen"};
    case LauncherPopUp::Retina:
        return {"Enable Retina", "Disable Retina"};
    case LauncherPopUp::Antialiasing: {
        // Counts past 8 would be offered without an index that turns them on, so the list
        // stops there.
        std::vector<std::string> list{antialiasingText(0)};
        // Doubles n while index counts up, so that 1 << index equals n. A maximum of 4 adds 2x and
        // 4x and stops at 8, giving three items; a maximum of 6 gives the same three.
        for (int32_t n = 2, index = 1; n <= fsaaMaxSamples_ && n <= kMaxOfferedSamples; n *= 2, ++index)
            list.push_back(antialiasingText(uint32_t(index)));
        return list;
    }
    case LauncherPopUp::VerticalSync:
        return {"Vertical sync enabled", "Vertical sync disabled"};
    case LauncherPopUp::TextureQuality:
        return {"High quality textures", "Low quality textures"};
    case LauncherPopUp::PostProcessing:
        return {"No post-processing", "Bloom enabled"};
    case LauncherPopUp::Watching:
        return {"Files not watched", "Watch files for edits"};
    }
    // Reached for a value outside the enumeration, which then has an empty list.
    return {};
}

// The reverse of select(): turns the stored state back into the index whose action would produce
// it.
uint32_t LauncherController::selection(LauncherPopUp popUp) const {
    switch (popUp) {
    case LauncherPopUp::Display:
        return launcherConfig_.startInFullScreen_ ? 1 : 0;
    case LauncherPopUp::Retina:
        return launcherConfig_.disableRetina_ ? 1 : 0;
    case LauncherPopUp::Antialiasing:
        return launcherConfig_.antialiasingSelectionIndex_;
    case LauncherPopUp::VerticalSync:
        return launcherConfig_.disableVerticalSync_ ? 1 : 0;
    case LauncherPopUp::TextureQuality:
        return launcherConfig_.textureQualitySelectionIndex_;
    case LauncherPopUp::PostProcessing:
        return launcherConfig_.postProcessingSelectionIndex_;
    case LauncherPopUp::Watching:
        return watchGameFiles_ ? 1 : 0;
    }
    return 0;
}

std::string LauncherController::selectionText(LauncherPopUp popUp) const {
    uint32_t index = selection(popUp);
    // A stored anti-aliasing choice this display does not list still shows what it is.
    if (popUp == LauncherPopUp::Antialiasing) return antialiasingText(index);
    std::vector<std::string> list = items(popUp);
    // An index past the end gives an empty text instead of reading outside the list.
    return index < list.size() ? list[index] : std::string();
}

bool LauncherController::isEnabled(LauncherPopUp popUp) const {
    return popUp != LauncherPopUp::Retina || setup_.pixelDensity == 2.0f;
}

void LauncherController::select(LauncherPopUp popUp, uint32_t index) {
    switch (popUp) {
    case LauncherPopUp::Display:
        displaySelectionChanged(index);
        break;
    case LauncherPopUp::Retina:
        retinaSelectionChanged(index);
        break;
    case LauncherPopUp::Antialiasing:
        antialiasingSelectionChanged(index);
        break;
    case LauncherPopUp::VerticalSync:
        verticalSyncSelectionChanged(index);
        break;
    case LauncherPopUp::TextureQuality:
        textureQualitySelectionChanged(index);
        break;
    case LauncherPopUp::PostProcessing:
        postProcessingSelectionChanged(index);
        break;
    case LauncherPopUp::Watching:
        watchingSelectionChanged(index);
        break;
    }
}

bool LauncherController::saveLauncherConfig() {
    uint8_t bytes[LauncherConfigData::kSize];
    launcherConfig_.toBytes(bytes);
    const uint8_t watch = watchGameFiles_ ? 1 : 0;
    // Written first and its result kept, so that && cannot skip either write: a failure of one
    // still leaves the other attempted, and the result is true when both succeed.
    const bool watchWritten = settings_.write(kWatchSettingsKey, &watch, 1);
    return settings_.write(kSettingsKey, bytes, LauncherConfigData::kSize) && watchWritten;
}

void LauncherController::exitWithoutStartingGame() {
    saveLauncherConfig();
}

LauncherChoices LauncherController::startGame() {
    // The result of the save is not used: the game starts with the choices in memory even when
    // they could not be stored.
    saveLauncherConfig();
    return choices();
}

void LauncherController::openWebsite() const {
    openURL(setup_.webSiteUrl.c_str());
}

std::string LauncherController::windowTitle() const {
    return setup_.title + " Launcher";
}

}  // namespace vell
