// Whole glimmerfen runs without a display: the headless picture of the start screen, "Continue"
// shown for a save, the keys and clicks that leave the start screen, scripted input and its trace,
// and the command line's refusals.

#include "TestSupport.h"

#include "app/linux/Glimmerfen.h"
#include "core/Hash.h"
#include "core/ImageFiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace vell::test {
namespace {

class GlimmerfenRunTest : public ::testing::Test {
protected:
    // Runs the program with the arguments, without a display; its exit status, or -1 when it
    // did not exit normally. Its standard error goes to output. Sound plays through OpenAL Soft's
    // null output unless other drivers are named.
    int run(const std::string& arguments, const std::string& soundDrivers = "null",
            const std::string& resources = VELL_GAME_DIR) {
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY LIBGL_ALWAYS_SOFTWARE=1 LP_NATIVE_VECTOR_WIDTH=128 "
                                    "LP_NUM_THREADS=2 ALSOFT_DRIVERS=" + soundDrivers + " VELL_DOCUMENTS_DIR=" + home.path() +
                                    " XDG_CONFIG_HOME=" + home.path() + " " VELL_GLIMMERFEN " --resources " + resources +
                                    " " + arguments + " > " + home.file("stderr.txt") + " 2>&1";
        const int status = std::system(command.c_str());
        output = readAll(home.file("stderr.txt"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Fills game with a copy of the game whose "yard" is one entity with a script of the class,
    // given as source.
    static void copyGameWithYard(const TempDir& game, const std::string& className, const std::string& source) {
        std::filesystem::copy(VELL_GAME_DIR, game.path(), std::filesystem::copy_options::recursive);
        writeAll(game.file("LuaBin/" + className + ".lb"), source);
        std::string scripts = readAll(game.file("scripts.json"));
        scripts.insert(scripts.find("\"include\""), "\"include\": {\"id\": \"" + className + "\"},\n");
        writeAll(game.file("scripts.json"), scripts);
        writeAll(game.file("templates/yard.json"), R"({"entity": {"id": "yard", "component": {"type": "script", "class": ")" +
                                                       className + R"("}}})");
    }

    TempDir home;
    TempDir out;
    std::string output;
};

// A place of the picture (from its top left) and the colour expected there.
struct Spot {
    const char* what;
    uint32_t x, y;
    int r, g, b;
};

class Picture {
public:
    explicit Picture(const std::string& file) { loaded_ = loadImageFile(file.c_str(), pixels_, width_, height_); }
    bool loaded() const { return loaded_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // Whether the pixel is within tolerance of the spot's colour in each channel, and opaque.
    ::testing::AssertionResult shows(const Spot& spot, int tolerance = 6) const {
        const uint8_t* p = &pixels_[(size_t(spot.y) * width_ + spot.x) * 4];
        if (std::abs(p[0] - spot.r) <= tolerance && std::abs(p[1] - spot.g) <= tolerance &&
            std::abs(p[2] - spot.b) <= tolerance && p[3] == 255)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << spot.what << " at " << spot.x << "," << spot.y << ": " << int(p[0])
                                             << "," << int(p[1]) << "," << int(p[2]) << "," << int(p[3]) << " instead of "
                                             << spot.r << "," << spot.g << "," << spot.b;
    }

private:
    std::unique_ptr<uint8_t[]> pixels_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    bool loaded_ = false;
};

// The start screen after 60 frames of 16 ms: the evening sky with its clouds, the title in gold,
// the prompt (at the dim end of its pulse) and the fen's water below the horizon. Without a save
// no "Continue" shows: the water lies where it would be. The points lie inside flat patches of
// the picture, so the tolerance only absorbs rounding. (The prompt's pulse is at its brightest
// near frame 60.)
const Spot kStartScreen[] = {
    {"sky overhead", 430, 8, 59, 59, 93},
    {"title's gold (its l)", 285, 125, 255, 214, 107},
    {"prompt (its P)", 266, 532, 255, 255, 255},
    {"water below the horizon", 100, 600, 13, 28, 33},
    {"water where Continue would be", 364, 579, 13, 28, 33},
};
// "Continue" over the water (its C), shown when the save exists.
const Spot kContinue = {"Continue", 364, 579, 168, 255, 184};

// A save as the game writes one: the data, then its checksum (hashMurmur2, most significant
// byte first).
void writeSave(const std::string& path, const std::string& data) {
    const uint32_t sum = hashMurmur2(data.data(), static_cast<uint32_t>(data.size()));
    std::string bytes = data;
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((sum >> shift) & 0xFF);
    writeAll(path, bytes);
}

TEST_F(GlimmerfenRunTest, AHeadlessRunDrawsTheStartScreenTheSameEveryTime) {
    const std::string first = out.file("first.png");
    const std::string second = out.file("second.png");
    ASSERT_EQ(run("--headless --frames 60 --screenshot " + first), 0) << output;
    // The scene's assets, ordered before the first frame, never stall a frame's wait.
    EXPECT_EQ(output.find("Background work did not finish"), std::string::npos) << output;
    EXPECT_EQ(output.find("rror"), std::string::npos) << output;
    ASSERT_EQ(run("--headless --frames 60 --screenshot " + second), 0) << output;
    const Picture picture(first);
    ASSERT_TRUE(picture.loaded());
    EXPECT_EQ(picture.width(), 860u);
    EXPECT_EQ(picture.height(), 640u);
    for (const Spot& spot : kStartScreen) EXPECT_TRUE(picture.shows(spot));
    EXPECT_EQ(readAll(first), readAll(second));
    // Every frame is 16 ms unless the command line says otherwise.
    ASSERT_EQ(run("--headless --frames 60 --frame-ms 16 --screenshot " + second), 0) << output;
    EXPECT_EQ(readAll(first), readAll(second));

    ASSERT_EQ(run("--headless --frames 2 --size 320x200 --screenshot " + first), 0) << output;
    const Picture small(first);
    ASSERT_TRUE(small.loaded());
    EXPECT_EQ(small.width(), 320u);
    EXPECT_EQ(small.height(), 200u);
    EXPECT_TRUE(small.shows({"sky of the small picture", 160, 3, 59, 59, 93}, 12));
}

TEST_F(GlimmerfenRunTest, ContinueShowsOnlyWhenTheSaveVerifies) {
    struct Case {
        const char* what;
        bool save;
        bool intact;
        bool shown;
    };
    const Case cases[] = {
        {"no save", false, false, false},
        {"a save", true, true, true},
        {"a save whose checksum fails", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(home.file("demo-save.json"));
        if (c.save) writeSave(home.file("demo-save.json"), R"({"score": 3, "runs": 1})");
        if (c.save && !c.intact) writeAll(home.file("demo-save.json"), readAll(home.file("demo-save.json")) + "x");
        const std::string shot = out.file("continue.png");
        ASSERT_EQ(run("--headless --frames 60 --screenshot " + shot), 0) << output;
        const Picture picture(shot);
        ASSERT_TRUE(picture.loaded());
        EXPECT_EQ(picture.shows(kContinue), c.shown);
        EXPECT_EQ(picture.shows(kStartScreen[4]), !c.shown);
        EXPECT_TRUE(picture.shows(kStartScreen[1]));
    }
}

// Whether the picture still shows the start screen's title (the prompt's brightness pulses).
bool showsTitle(const Picture& picture) { return picture.shows(kStartScreen[1]); }

TEST_F(GlimmerfenRunTest, SpaceAClickOrWithASaveCLeaveTheStartScreen) {
    // A yard that reports what the start screen chose.
    TempDir game;
    copyGameWithYard(game, "Probe",
                     "local Probe = Component.inheritFrom('ScriptComponent')\n"
                     "function Probe:init() util.error('probe', 'continueRun ' .. tostring(Demo.continueRun)) end\n");
    struct Case {
        const char* what;
        const char* input;
        bool save;
        const char* chosen;  // what the yard reports; null when the start screen stays
        const char* traced;
    };
    const Case cases[] = {
        {"space", "2 keydown Space\n3 keyup Space\n", false, "continueRun false", "3 key space up\n"},
        {"a click", "2 mousedown left 100 500\n2 mouseup left 100 500\n", false, "continueRun false",
         "2 key mouseleft up\n"},
        {"space with a save", "2 keydown Space\n2 keyup Space\n", true, "continueRun false", "2 key space up\n"},
        {"a click beside Continue", "2 mousedown left 600 587\n2 mouseup left 600 587\n", true, "continueRun false",
         "2 key mouseleft up\n"},
        {"a click on Continue", "2 mousedown left 430 587\n2 mouseup left 430 587\n", true, "continueRun true",
         "2 key mouseleft up\n"},
        {"C with a save", "2 keydown C\n2 keyup C\n", true, "continueRun true", "2 key c up\n"},
        {"C without a save", "2 keydown C\n2 keyup C\n", false, nullptr, "2 key c up\n"},
        {"another key", "2 keydown Return\n2 keyup Return\n", false, nullptr, "2 key enter up\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(home.file("demo-save.json"));
        if (c.save) writeSave(home.file("demo-save.json"), R"({"score": 3, "runs": 1})");
        const std::string input = out.file("input.txt");
        writeAll(input, c.input);
        const std::string trace = out.file("trace.txt");
        const std::string shot = out.file("shot.png");
        ASSERT_EQ(run("--headless --frames 30 --screenshot " + shot + " --input " + input + " --trace-input " + trace,
                      "null", game.path()),
                  0)
            << output;
        EXPECT_NE(readAll(trace).find(c.traced), std::string::npos) << readAll(trace);
        if (c.chosen != nullptr)
            EXPECT_NE(output.find(std::string("[probe] ") + c.chosen), std::string::npos) << output;
        else
            EXPECT_EQ(output.find("[probe]"), std::string::npos) << output;
        const Picture picture(shot);
        ASSERT_TRUE(picture.loaded());
        EXPECT_EQ(showsTitle(picture), c.chosen == nullptr);
    }
}

TEST_F(GlimmerfenRunTest, DemoSwitchToGoesFromTheStartScreenToTheYardAndBack) {
    // A yard of our own that makes its viewport, as every scene does, and after ten steps goes
    // back through Demo.switchTo, named by its root entity.
    TempDir game;
    copyGameWithYard(game, "BackToStart",
                     "local BackToStart = Component.inheritFrom('ScriptComponent')\n"
                     "function BackToStart:init() self:getWorld():createViewport(Demo.VIEWPORT) end\n"
                     "function BackToStart:tick(seconds)\n"
                     "    self.steps = (self.steps or 0) + 1\n"
                     "    if self.steps == 10 then Demo.switchTo(self:getEntity(), 'start') end\n"
                     "end\n");
    const std::string input = out.file("input.txt");
    writeAll(input, "2 keydown Space\n2 keyup Space\n");
    const std::string command = "env -u DISPLAY LIBGL_ALWAYS_SOFTWARE=1 LP_NATIVE_VECTOR_WIDTH=128 LP_NUM_THREADS=2 "
                                "ALSOFT_DRIVERS=null VELL_DOCUMENTS_DIR=" + home.path() + " XDG_CONFIG_HOME=" +
                                home.path() + " " VELL_GLIMMERFEN " --resources " + game.path() + " --input " + input;
    for (const int frames : {8, 40}) {
        SCOPED_TRACE(frames);
        const std::string shot = out.file("shot.png");
        const int status = std::system((command + " --headless --frames " + std::to_string(frames) + " --screenshot " +
                                        shot + " > " + home.file("stderr.txt") + " 2>&1")
                                           .c_str());
        output = readAll(home.file("stderr.txt"));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        EXPECT_EQ(output.find("rror"), std::string::npos) << output;
        const Picture picture(shot);
        ASSERT_TRUE(picture.loaded());
        // In the yard (of nothing) at frame 8, back on the start screen at frame 40.
        EXPECT_EQ(picture.shows(kStartScreen[1]), frames == 40);
        EXPECT_EQ(picture.shows(kStartScreen[0]), frames == 40);
        EXPECT_EQ(picture.shows(kStartScreen[3]), frames == 40);
    }
}

// The largest magnitude of the 16-bit samples of a WAV file (any channel), or -1 when the file is
// not such a WAV.
int wavPeak(const std::string& bytes) {
    auto u32 = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
                                       uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24; };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return -1;
    int bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const size_t size = std::min<size_t>(u32(at + 4), bytes.size() - at - 8);
        if (id == "fmt " && size >= 16) bits = uint8_t(bytes[at + 8 + 14]) | uint8_t(bytes[at + 8 + 15]) << 8;
        if (id == "data") {
            if (bits != 16) return -1;
            int peak = 0;
            for (size_t i = at + 8; i + 1 < at + 8 + size; i += 2)
                peak = std::max(peak, std::abs(int(int16_t(uint16_t(uint8_t(bytes[i])) | uint16_t(uint8_t(bytes[i + 1])) << 8))));
            return peak;
        }
        at += 8 + size + (size & 1);
    }
    return -1;
}

TEST_F(GlimmerfenRunTest, TheStartScreenPlaysItsMusic) {
    // OpenAL Soft's "wave" output writes what the game plays, as 16-bit mono, into a file.
    const std::string wav = out.file("out.wav");
    const std::string config = out.file("alsoft.conf");
    writeAll(config, "[general]\nsample-type = int16\nchannels = mono\n[wave]\nfile = " + wav + "\n");
    TempDir silentGame;
    std::filesystem::copy(VELL_GAME_DIR, silentGame.path(), std::filesystem::copy_options::recursive);
    std::filesystem::remove(silentGame.file("Music/start-theme.m4a"));
    struct Case {
        const char* what;
        std::string game;
        bool heard;
    };
    const Case cases[] = {
        {"the theme", VELL_GAME_DIR, true},
        {"without its file", silentGame.path(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(wav);
        const std::string command = "env -u DISPLAY LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2 ALSOFT_DRIVERS=wave "
                                    "ALSOFT_CONF=" + config + " VELL_DOCUMENTS_DIR=" + home.path() +
                                    " XDG_CONFIG_HOME=" + home.path() + " " VELL_GLIMMERFEN " --resources " + c.game +
                                    " --headless --frames 120 --screenshot " + out.file("shot.png") + " > " +
                                    home.file("stderr.txt") + " 2>&1";
        const int status = std::system(command.c_str());
        output = readAll(home.file("stderr.txt"));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        const int peak = wavPeak(readAll(wav));
        ASSERT_GE(peak, 0) << "no 16-bit WAV written";
        // The tune peaks near a quarter of full scale; mixing alone leaves at most rounding.
        if (c.heard) {
            EXPECT_GT(peak, 3000);
            EXPECT_EQ(output.find("rror"), std::string::npos) << output;
        } else {
            EXPECT_LT(peak, 8);
        }
    }
}

TEST_F(GlimmerfenRunTest, WithoutASoundDeviceTheGameRunsSilent) {
    // No driver of that name: the device does not open.
    ASSERT_EQ(run("--headless --frames 3 --screenshot " + out.file("shot.png"), "no-such-driver"), 0) << output;
    EXPECT_NE(output.find("No sound device: the game runs silent"), std::string::npos) << output;
    EXPECT_EQ(output.find("Unable to create source"), std::string::npos) << output;  // the silence said once
    ASSERT_EQ(run("--headless --frames 3 --screenshot " + out.file("shot.png")), 0) << output;
    EXPECT_EQ(output.find("No sound device"), std::string::npos) << output;
}

TEST_F(GlimmerfenRunTest, ScriptedInputReachesTheInputManagerAsTraced) {
    const std::string input = out.file("input.txt");
    writeAll(input,
             "0 keydown A\n0 keyup A\n"
             "1 keydown 1\n1 keydown Left Shift\n2 keyup 1\n2 keyup Left Shift\n"
             "3 mousedown left 430 320\n3 mouseup left 430 320\n"
             "4 keydown Left Alt\n4 mousedown left 100 100\n5 mousemove 120 100\n6 mouseup left 120 100\n"
             "6 keyup Left Alt\n7 wheel 0 3\n");
    const std::string trace = out.file("trace.txt");
    ASSERT_EQ(run("--headless --frames 9 --frame-ms 16 --screenshot " + out.file("shot.png") + " --input " + input +
                  " --trace-input " + trace),
              0)
        << output;
    // Clicks move no pointer: only motion reports the mouse position.
    EXPECT_EQ(readAll(trace),
              "0 key a down\n"
              "0 key a up\n"
              "1 key 1 down\n"
              "1 key lshift down\n"
              "2 key 1 up\n"
              "2 key lshift up\n"
              "3 touch began 0 0.000 0.000\n"
              "3 touch ended 0 0.000 0.000\n"
              "3 key mouseleft down\n"
              "3 key mouseleft up\n"
              "4 touch began 0 -0.767 0.688\n"
              "4 touch began 1 0.767 -0.688\n"
              "4 key lalt down\n"
              "4 key mouseleft down\n"
              "5 touch moved 0 -0.721 0.688\n"
              "5 touch moved 1 0.721 -0.688\n"
              "5 mouse -0.721 0.688\n"
              "6 touch ended 0 -0.721 0.688\n"
              "6 touch ended 1 0.721 -0.688\n"
              "6 key mouseleft up\n"
              "6 key lalt up\n"
              "7 wheel 0.000 3.000 0.000\n");
}

TEST_F(GlimmerfenRunTest, BadCommandLinesAndInputFilesFailTheRun) {
    const std::string input = out.file("input.txt");
    writeAll(input, "0 keydown A\n0 keydown A\n0 fly away\n");
    EXPECT_NE(run("--headless --frames 1 --screenshot " + out.file("x.png") + " --input " + input), 0);
    EXPECT_NE(output.find("input.txt:3: unknown event"), std::string::npos) << output;
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"--headless --screenshot x.png", "--headless needs --frames N and --screenshot FILE.png"},
        {"--headless --frames 0 --screenshot x.png", "--frames needs a number of frames above 0"},
        {"--headless --frames 1 --screenshot x.png --size 0x10", "--size needs WIDTHxHEIGHT in pixels"},
        {"--frames 3", "--size, --frames and --screenshot belong to --headless runs"},
        {"--fly", "unknown option --fly"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), 2) << c.arguments;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
}

TEST_F(GlimmerfenRunTest, AGameWithoutItsStartSceneEndsAtTheFirstFrame) {
    TempDir game;
    std::filesystem::copy(VELL_GAME_DIR, game.path(), std::filesystem::copy_options::recursive);
    std::filesystem::remove(game.file("templates/start.json"));
    const std::string command = std::string("env -u DISPLAY LIBGL_ALWAYS_SOFTWARE=1 VELL_DOCUMENTS_DIR=") + home.path() +
                                " XDG_CONFIG_HOME=" + home.path() + " " VELL_GLIMMERFEN " --resources " + game.path() +
                                " --headless --frames 3 --screenshot " + out.file("x.png") + " > " +
                                home.file("stderr.txt") + " 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(readAll(home.file("stderr.txt")).find("loadScene: Couldn't load template"), std::string::npos);
}

}  // namespace
}  // namespace vell::test
