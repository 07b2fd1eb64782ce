// The glimmerfen program.

#include "app/linux/Glimmerfen.h"

int main(int argc, char** argv) {
    return vell::runGlimmerfen(argc, argv);
}
