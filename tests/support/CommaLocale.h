#pragma once
// Sets the process locale, every category, to de_DE.UTF-8 while it lives, as a library that calls
// setlocale(LC_ALL, "") does for a German player: numbers then print and read with a decimal comma.
// Tests show with it that the engine's number texts do not depend on the process locale. A system
// without the locale installed has it compiled from its locale sources into a temporary folder;
// available() is false when neither works, and a test asserts it so that the gap is never silent.

#include "TestSupport.h"

#include <sys/wait.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vell::test {

class CommaLocale {
public:
    CommaLocale() {
        if (std::setlocale(LC_ALL, kName) != nullptr) return;
        const std::string command = "localedef -i de_DE -f UTF-8 " + dir_.file(kName) + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return;
        setenv("LOCPATH", dir_.path().c_str(), 1);
        std::setlocale(LC_ALL, kName);
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // True while the process prints numbers with a decimal comma.
    static bool available() {
        char text[16];
        std::snprintf(text, sizeof(text), "%.1f", 0.5);
        return std::string(text) == "0,5";
    }
    static constexpr const char* kMissing =
        "no de_DE.UTF-8 locale could be set or made: tools/install-deps.sh installs it";

private:
    static constexpr const char* kName = "de_DE.UTF-8";
    TempDir dir_;
};

}  // namespace vell::test
