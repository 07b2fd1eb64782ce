#pragma once
// The launcher's model and actions: the choices read from and written to the settings store, the
// items and selections of its pop-ups, and what its buttons do. It knows no window system, so the
// window (LauncherWindow) only draws it and forwards the player's picks.

#include "app/linux/LauncherConfigData.h"
#include "app/linux/LauncherLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vell {

class SystemDefaultDB;

// What the shell tells the launcher.
struct LauncherSetup {
    // The game's title; the window is "<title> Launcher".
    std::string title = "VellPlayer";
    // The web-site button's text and the address it opens.
    std::string webSiteTitle;
    std::string webSiteUrl;
    // The display's pixels per point: the Retina choice is offered only at exactly 2.0.
    float pixelDensity = 1.0f;
    // Multisampling as the game configured it; an anti-aliasing choice replaces it.
    bool multisampling = false;
    int32_t samples = 2;
    // The folder holding "SplashImage.png".
    std::string resourcesPath;
};

// What the game starts with: the launcher's record and the multisampling it implies.
struct LauncherChoices {
    LauncherConfigData config;
    bool multisampling = false;
    int32_t samples = 2;
    // Watch the game's files (as glimmerfen --watch does); kept beside the record, under
    // kWatchSettingsKey, so that the record stays the 16 bytes older runs stored and read.
    bool watchGameFiles = false;
};

// The first-run choices without reading or writing the settings store (headless runs).
LauncherChoices firstRunChoices(const LauncherSetup& setup);
// The choices when the game starts without showing the launcher: every field zero (windowed, no
// post-processing, high-quality textures, no anti-aliasing, vertical sync and Retina on) and
// multisampling as configured; the settings store is not read.
LauncherChoices skippedLauncherChoices(const LauncherSetup& setup);

class LauncherController {
public:
    // The settings key of the stored record.
    static constexpr const char* kSettingsKey = "LauncherConfig";
    // The settings key of the watching choice: one byte, non-zero to watch.
    static constexpr const char* kWatchSettingsKey = "LauncherWatchGameFiles";
    // Largest sample count offered: higher anti-aliasing indices mean no multisampling.
    static constexpr int32_t kMaxOfferedSamples = 8;

    // Starts with the first-run choices; the store must outlive the controller.
    LauncherController(SystemDefaultDB& settings, const LauncherSetup& setup);

    // Reads "LauncherConfig" (first-run choices when it holds fewer than 16 bytes) and applies
    // its anti-aliasing choice; reads the watching choice (off when none is stored).
    void loadLauncherConfig();
    // The largest sample count the display's renderer supports; 0 when it has none.
    void refreshAntialiasingConfigs(int32_t maxSamples);
    // Anti-aliasing index 1, 2 or 3 turns multisampling on with 2, 4 or 8 samples; any other
    // index turns it off, leaving the sample count.
    void refreshAntialiasingSelection();

    // The pop-ups' actions, each given the picked item's index.
    void postProcessingSelectionChanged(uint32_t index);
    void textureQualitySelectionChanged(uint32_t index);
    void antialiasingSelectionChanged(uint32_t index);
    void verticalSyncSelectionChanged(uint32_t index);
    void retinaSelectionChanged(uint32_t index);
    void displaySelectionChanged(uint32_t index);
    void watchingSelectionChanged(uint32_t index);

    // The pop-up's items, in order.
    std::vector<std::string> items(LauncherPopUp popUp) const;
    // Index of the pop-up's selected item.
    uint32_t selection(LauncherPopUp popUp) const;
    // The text the pop-up shows for its selection.
    std::string selectionText(LauncherPopUp popUp) const;
    // False for the Retina pop-up unless the pixel density is exactly 2.0.
    bool isEnabled(LauncherPopUp popUp) const;
    // Runs the pop-up's action.
    void select(LauncherPopUp popUp, uint32_t index);

    // Writes the 16 bytes under "LauncherConfig" and the watching choice. False (reported by the
    // store) when the settings file could not be written.
    bool saveLauncherConfig();
    // "Save & Exit": saves; the caller then ends the application.
    void exitWithoutStartingGame();
    // "Start game": saves and gives the choices the game starts with.
    LauncherChoices startGame();
    // Opens the game's web site.
    void openWebsite() const;

    // "<title> Launcher".
    std::string windowTitle() const;
    const LauncherSetup& setup() const { return setup_; }
    const LauncherConfigData& config() const { return launcherConfig_; }
    LauncherChoices choices() const {
        return LauncherChoices{launcherConfig_, multisampling_, samples_, watchGameFiles_};
    }

private:
    SystemDefaultDB& settings_;
    LauncherSetup setup_;
    LauncherConfigData launcherConfig_;
    // Multisampling and sample count as the choices leave them.
    bool multisampling_;
    int32_t samples_;
    int32_t fsaaMaxSamples_ = 0;
    bool watchGameFiles_ = false;
};

}  // namespace vell
