#pragma once
// Where the shell gets the launcher's choices before the game starts.

#include "app/DunmarkRecords.h"

namespace vell {

struct DunmarkLinuxAppData;

// The launcher's first-run choices: bloom, high-quality textures, no anti-aliasing, full screen,
// vertical sync on, Retina off. Never read from or saved to the settings.
DunmarkLauncherChoices firstRunLauncherChoices();

// The choices the game starts with. Headless runs take the first-run choices; windowed runs
// take them too until the launcher window decides them.
DunmarkLauncherChoices chooseLauncherChoices(DunmarkLinuxAppData& record, bool headless);

}  // namespace vell
