#pragma once
// Image files made by real tools for the reader tests, generated once per version of the
// generator script and shared by every test process.

#include <cstdint>
#include <string>
#include <vector>

namespace vell::test {

// One generated file, as listed in the generator's manifest.
struct ImageFixture {
    std::string name;
    std::string format;  // "png", "jp2" or "tga"
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    uint32_t bits = 0;
    bool isSigned = false;
    bool readable = false;  // false: the engine must refuse it
};

// The folder holding the generated files (made on first use).
const std::string& imageFixtureDir();
// The texture fixtures (bitmaps and PVR containers); its manifest lists the PVR files' layouts.
const std::string& textureFixtureDir();
std::vector<ImageFixture> imageFixtures(const std::string& format);
// The sample the generator put at column x, row y (0 at the top), channel c.
uint32_t fixtureValue(uint32_t x, uint32_t y, uint32_t c, uint32_t bits);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Runs a shell command; true when it exits with 0.
bool runCommand(const std::string& command);

}  // namespace vell::test
