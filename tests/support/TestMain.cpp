// Main of every test program: the fatal path throws instead of aborting, so tests of broken
// invariants stay in-process and fast, and the documents and settings folders point into a
// temporary folder, so no test touches the user's own.

#include "TestSupport.h"

#include "core/Log.h"

#include <cstdlib>

namespace {

[[noreturn]] void throwFatal(const char* module, const char* message) {
    throw vell::test::FatalError(module, message);
}

}  // namespace

int main(int argc, char** argv) {
    vell::setFatalHandler(&throwFatal);
    vell::test::TempDir home;
    setenv("VELL_DOCUMENTS_DIR", home.file("documents").c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
    setenv("XDG_DATA_HOME", home.file("data").c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
