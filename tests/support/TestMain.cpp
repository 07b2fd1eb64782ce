// Main of every test program: the fatal path throws instead of aborting, so tests of broken
// invariants stay in-process and fast, and the process's own folder (ProcessHome.h) stands in for
// the temporary, home, documents and settings folders, so no test touches the user's own.

#include "ProcessHome.h"
#include "TestSupport.h"

#include "core/Log.h"

namespace {

[[noreturn]] void throwFatal(const char* module, const char* message) {
    throw vell::test::FatalError(module, message);
}

}  // namespace

int main(int argc, char** argv) {
    vell::setFatalHandler(&throwFatal);
    vell::test::processHome();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
