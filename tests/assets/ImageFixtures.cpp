/*
 * Runs a Python generator script when its fixtures are first asked for and keeps the result in the
 * temporary directory, in a folder named after a hash of the script's text. Each folder function
 * holds its path for the rest of the process. The manifest in the image folder is parsed into
 * records, filtered by format.
 */
#include "ImageFixtures.h"

#include "core/Hash.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vell::test {

namespace {

const std::string kScripts = VELL_SOURCE_DIR "/tests/fixtures/";

std::string makeFixtures(const std::string& script) {
    std::string generator = kScripts + script;
    std::vector<uint8_t> text = readBytes(generator);
    // Editing the script changes the hash and so the folder name, which forces a new set:
    // make_image_fixtures.py gives "vell-make_image_fixtures-" and the hash in decimal.
    uint32_t version = hashMurmur2(text.data(), uint32_t(text.size()));
    auto tmp = std::filesystem::temp_directory_path();
    std::string stem = "vell-" + script.substr(0, script.rfind('.')) + "-";
    std::string final = (tmp / (stem + std::to_string(version))).string();
    if (std::filesystem::exists(final + "/manifest.txt")) return final;

    // Made in a private folder and renamed, so that concurrent test processes never see half a set.
    std::string work = (tmp / (stem + "work-" + std::to_string(getpid()))).string();
    // Clears what an earlier process with the same id may have left behind.
    std::filesystem::remove_all(work);
    if (!runCommand("/usr/bin/python3 " + generator + " " + work + " >/dev/null 2>&1"))
        throw std::runtime_error("the fixture generator " + script + " failed");
    std::error_code ec;
    std::filesystem::rename(work, final, ec);
    // A rename fails when another process has already put its set there, since a folder with files
    // in it is not replaced; this copy is then dropped.
    if (ec) std::filesystem::remove_all(work);
    return final;
}

}  // namespace

const std::string& imageFixtureDir() {
    static const std::string dir = makeFixtures("make_image_fixtures.py");
    return dir;
}

const std::string& textureFixtureDir() {
    static const std::string dir = makeFixtures("make_texture_fixtures.py");
    return dir;
}

std::vector<ImageFixture> imageFixtures(const std::string& format) {
    std::ifstream manifest(imageFixtureDir() + "/manifest.txt");
    std::vector<ImageFixture> fixtures;
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream in(line);
        ImageFixture f;
        int isSigned = 0;
        std::string expect;
        in >> f.name >> f.format >> f.width >> f.height >> f.channels >> f.bits >> isSigned >> expect;
        f.isSigned = isSigned != 0;
        f.readable = expect == "ok";
        if (f.format == format) fixtures.push_back(f);
    }
    return fixtures;
}

uint32_t fixtureValue(uint32_t x, uint32_t y, uint32_t c, uint32_t bits) {
    uint32_t mult = bits <= 8 ? 1 : 13;
    // With x 10, y 2, c 1 the sum is 616: 8 bits give 616 % 256 = 104, 12 bits give 616 * 13 %
    // 4096 = 3912. The shift needs bits below 32.
    return (x * 37 + y * 91 + c * 53 + 11) * mult % (1u << bits);
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool runCommand(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

}  // namespace vell::test
