#pragma once
// Switches the process's number formatting to a locale whose decimal separator is a comma, for
// tests that show number texts do not depend on it. The locale defines numbers only and is compiled
// with localedef into a temporary folder; available() is false when that is not possible.

#include "TestSupport.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vell::test {

class CommaLocale {
public:
    CommaLocale() {
        std::ofstream(dir_.file("comma.src")) << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                                                  "grouping 3;3\nEND LC_NUMERIC\n";
        // The other categories are missing on purpose: localedef warns with status 1 and still
        // writes the locale.
        const std::string command =
            "localedef -c -i " + dir_.file("comma.src") + " " + dir_.file("xx_XX") + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        if (status == -1 || WEXITSTATUS(status) > 1) return;
        setenv("LOCPATH", dir_.path().c_str(), 1);
        available_ = std::setlocale(LC_NUMERIC, "xx_XX") != nullptr;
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
