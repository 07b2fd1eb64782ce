/*
 * Builds an xdotool command line, runs it through runProcess and turns the outcome into window ids
 * or an error text. A run that ends in BadWindow is repeated, up to kWindowSearchAttempts runs in
 * all; that and other failures return with error set and no ids. Exit status 1 with no output
 * counts as an empty result, which is an error only when the caller waits for a visible window.
 */
#include "WindowSearch.h"

#include "TestSupport.h"
#include "WaitFor.h"

#include <sstream>

namespace vell::test {

FoundWindows findWindows(const std::string& display, const std::string& namePattern, WindowWait wait) {
    std::vector<std::string> command;
    if (!display.empty()) command = {"env", "DISPLAY=" + display};
    // timeout ends a --sync search that no window satisfies; its nonzero status then lands in the
    // failure branch below.
    const std::vector<std::string> search = {"timeout", std::to_string(kWaitLimit.count()), "xdotool", "search"};
    command.insert(command.end(), search.begin(), search.end());
    if (wait == WindowWait::UntilVisible) {
        command.emplace_back("--sync");
        command.emplace_back("--onlyvisible");
    }
    command.emplace_back("--name");
    command.push_back(namePattern);

    FoundWindows found;
    ProcessResult result;
    auto lostAWindow = [&] { return result.status != 0 && result.output.find("BadWindow") != std::string::npos; };
    for (int attempt = 0; attempt < kWindowSearchAttempts; ++attempt) {
        result = runProcess(command);
        if (!lostAWindow()) break;
    }
    if (lostAWindow()) {
        found.error = "xdotool lost a window midway in each of " + std::to_string(kWindowSearchAttempts) +
                      " searches for '" + namePattern + "'; the last said: " + result.output;
        return found;
    }
    // Without a match xdotool exits with 1 and says nothing.
    if (result.status != 0 && !(result.status == 1 && result.output.empty())) {
        found.error = "xdotool's search for '" + namePattern + "' failed (status " + std::to_string(result.status) +
                      "): " + result.output;
        return found;
    }
    std::istringstream lines(result.output);
    // The output mixes standard output and standard error, so words that are not all digits are
    // passed over as messages.
    for (std::string id; lines >> id;)
        if (id.find_first_not_of("0123456789") == std::string::npos) found.ids.push_back(id);
    if (wait == WindowWait::UntilVisible && found.ids.empty())
        found.error = "no window named '" + namePattern + "' showed: " + result.output;
    return found;
}

}  // namespace vell::test
