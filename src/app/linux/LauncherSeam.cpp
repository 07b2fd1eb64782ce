#include "app/linux/LauncherSeam.h"

namespace vell {

DunmarkLauncherChoices firstRunLauncherChoices() {
    DunmarkLauncherChoices choices;
    choices.postProcessing = 1;
    choices.textureQuality = 0;
    choices.antialiasing = 0;
    choices.startInFullScreen = true;
    choices.disableVerticalSync = false;
    choices.disableRetina = true;
    return choices;
}

DunmarkLauncherChoices chooseLauncherChoices(DunmarkLinuxAppData&, bool) {
    return firstRunLauncherChoices();
}

}  // namespace vell
