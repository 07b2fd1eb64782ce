// Main of every test program: the fatal path throws instead of aborting, so tests of broken
// invariants stay in-process and fast.

#include "TestSupport.h"

#include "core/Log.h"

namespace {

[[noreturn]] void throwFatal(const char* module, const char* message) {
    throw vell::test::FatalError(module, message);
}

}  // namespace

int main(int argc, char** argv) {
    vell::setFatalHandler(&throwFatal);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
