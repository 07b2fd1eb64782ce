#pragma once
// A folder of the process's own that stands in for every place a run would otherwise write outside
// its test's folders: the temporary folder, the home folder, the XDG folders, the documents folder,
// Mesa's shader cache. The test, benchmark and fuzz programs make it before their first test; the
// processes they start inherit it, so a child that ends without its clean-up (a death test, a
// killed game) leaves its files inside, and the folder goes, with them, when this process exits.

#include <string>

namespace vell::test {

// Made on the first call, with the environment pointed into it, and removed at exit.
const std::string& processHome();

}  // namespace vell::test
