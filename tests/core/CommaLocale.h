#pragma once
// Switches the process's number formatting to a locale whose decimal separator is a comma, for
// tests that show number texts do not depend on it. The locale is compiled with localedef into a
// temporary folder; available() is false when that is not possible.

#include "TestSupport.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vell::test {

class CommaLocale {
public:
    CommaLocale() {
        const std::string command = "localedef -i de_DE -f UTF-8 " + dir_.file("de_DE.UTF-8") + " >/dev/null 2>&1";
        // localedef warns with status 1 and still writes the locale.
        const int status = std::system(command.c_str());
        if (status == -1 || WEXITSTATUS(status) > 1) return;
        setenv("LOCPATH", dir_.path().c_str(), 1);
        available_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
    }
    bool available() const {
        char text[16];
        std::snprintf(text, sizeof(text), "%.1f", 0.5);
        return available_ && std::string(text) == "0,5";
    }

private:
    TempDir dir_;
    bool available_ = false;
};

}  // namespace vell::test
