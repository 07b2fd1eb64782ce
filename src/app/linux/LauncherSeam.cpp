/*
 * Decides which launcher choices the game starts with and converts them to the type the shell
 * uses. They come from the first-run defaults, from the zeroed set when the record skips the
 * launcher, or from the player through the launcher window. Starting by either of the last two
 * ways also writes multisampling back into the record, which is how an anti-aliasing pick takes
 * effect there; quitting or failing leaves the record alone.
 */
#include "app/linux/LauncherSeam.h"

#include "app/linux/DunmarkLinuxAppData.h"
#include "app/linux/LauncherWindow.h"
#include "core/Log.h"

namespace vell {

namespace {

// Watching is kept outside the record, so it comes as its own argument and is off for callers that
// leave it out.
DunmarkLauncherChoices toShellChoices(const LauncherConfigData& config, bool watchGameFiles = false) {
    DunmarkLauncherChoices choices;
    choices.postProcessing = config.postProcessingSelectionIndex_;
    choices.textureQuality = config.textureQualitySelectionIndex_;
    choices.antialiasing = config.antialiasingSelectionIndex_;
    choices.startInFullScreen = config.startInFullScreen_;
    choices.disableVerticalSync = config.disableVerticalSync_;
    choices.disableRetina = config.disableRetina_;
    choices.watchGameFiles = watchGameFiles;
    return choices;
}

LauncherSetup setupFor(const DunmarkLinuxAppData& record, const char* resourcesPath) {
    LauncherSetup setup;
    setup.title = record.title;
    setup.webSiteTitle = record.webSiteMenuTitle;
    setup.webSiteUrl = record.webSiteURL;
    // X11 windows have one pixel per point before the game's window exists to say otherwise.
    setup.pixelDensity = 1.0f;
    setup.multisampling = record.multisampling;
    setup.samples = record.samples;
    // A null path becomes an empty one, as a std::string cannot be assigned from null.
    setup.resourcesPath = resourcesPath != nullptr ? resourcesPath : "";
    return setup;
}

LauncherSeamResult apply(DunmarkLinuxAppData& record, LauncherSeamOutcome outcome, const LauncherChoices& choices) {
    record.multisampling = choices.multisampling;
    record.samples = choices.samples;
    return LauncherSeamResult{outcome, toShellChoices(choices.config, choices.watchGameFiles)};
}

}  // namespace

DunmarkLauncherChoices firstRunLauncherChoices() {
    return toShellChoices(LauncherConfigData());
}

LauncherSeamResult chooseLauncherChoices(DunmarkLinuxAppData& record, SystemDefaultDB* settings,
                                         const char* resourcesPath, bool headless) {
    if (headless) return LauncherSeamResult{LauncherSeamOutcome::StartGame, firstRunLauncherChoices()};
    const LauncherSetup setup = setupFor(record, resourcesPath);
    // Tested before the store, so skipping the launcher works with no settings store. The skipped
    // choices carry the record's own multisampling, and apply() writes the same values back.
    if (record.startWithoutLauncher) {
        return apply(record, LauncherSeamOutcome::StartGame, skippedLauncherChoices(setup));
    }
    if (settings == nullptr) {
        log("Launcher", LogError, "No settings store for the launcher's choices");
        return LauncherSeamResult{LauncherSeamOutcome::Failed, firstRunLauncherChoices()};
    }
    const LauncherResult result = runLauncher(*settings, setup);
    switch (result.outcome) {
    case LauncherOutcome::StartGame:
        return apply(record, LauncherSeamOutcome::StartGame, result.choices);
    case LauncherOutcome::Quit:
        // The player's choices are already saved by now; what is returned here leaves watching
        // off.
        return LauncherSeamResult{LauncherSeamOutcome::Quit, toShellChoices(result.choices.config)};
    case LauncherOutcome::Failed:
        break;
    }
    return LauncherSeamResult{LauncherSeamOutcome::Failed, toShellChoices(result.choices.config)};
}

}  // namespace vell
