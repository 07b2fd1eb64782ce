#pragma once
// Where the shell gets the launcher's choices before the game starts.

#include "app/DunmarkRecords.h"

namespace vell {

struct DunmarkLinuxAppData;
class SystemDefaultDB;

// The launcher's first-run choices: bloom, high-quality textures, no anti-aliasing, full screen,
// vertical sync on, Retina off. Never read from or saved to the settings.
DunmarkLauncherChoices firstRunLauncherChoices();

// How the choosing ended.
enum class LauncherSeamOutcome {
    // Start the game with the choices.
    StartGame,
    // The player left the launcher ("Save & Exit" or closing it): end without a game window.
    Quit,
    // The launcher window could not be opened or no settings store exists: end with a failure.
    Failed,
};

struct LauncherSeamResult {
    LauncherSeamOutcome outcome = LauncherSeamOutcome::Failed;
    DunmarkLauncherChoices choices;
};

// The choices the game starts with, called after the game's start-up (which names it and
// configures its multisampling). Headless runs take the first-run choices and leave the record
// alone. Windowed runs show the launcher over the player's settings store unless the record says
// to start without it, and set the record's multisampling and sample count from the choices.
LauncherSeamResult chooseLauncherChoices(DunmarkLinuxAppData& record, SystemDefaultDB* settings,
                                         const char* resourcesPath, bool headless);

}  // namespace vell
