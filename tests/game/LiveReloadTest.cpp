// Editing a running game: a small game (the crate yard, played from its source folder as
// `glimmerfen --watch` plays it) stepped frame by frame as a headless run steps it, its folder
// watched, and its files saved between frames the ways editors save them. Each save is applied at
// the start of the next frame; the test waits for the engine's own "Reloaded" (or "was not
// reloaded") line, never for a time.

#include "AppTestSupport.h"
#include "DemoTestSupport.h"
#include "GLTestContext.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "app/LiveReload.h"
#include "app/VellPlayer.h"
#include "app/VellPlayerImpl.h"
#include "app/linux/GameWatch.h"
#include "assets/AssetKey.h"
#include "assets/Collective.h"
#include "assets/formats/Bitmap.h"
#include "assets/formats/PNGLoader.h"
#include "assets/formats/TextureAsset.h"
#include "components/TextDataComponent.h"
#include "core/Hash.h"
#include "core/Log.h"
#include "gpu/RendererTexture.h"
#include "scene/Entity.h"
#include "scene/EntityTree.h"
#include "scene/EntityUtils.h"
#include "scene/VellContext.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

// Every line the engine logs while a test runs, passed on to the sink that was there.
struct LogLines {
    static void sink(const char* module, int32_t level, const char* message) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            lines.push_back(std::string(module) + ": " + message);
        }
        if (previous != nullptr) previous(module, level, message);
    }
    static size_t count(const std::string& text) {
        std::lock_guard<std::mutex> hold(mutex);
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    static inline std::mutex mutex;
    static inline std::vector<std::string> lines;
    static inline LogSink previous = nullptr;
};

enum class Save { InPlace, TemporaryAndRename, DeleteAndCreate };

const char* const kProbeV1 = R"(local Probe = Component.inheritFrom("ScriptComponent")
function Probe:init()
    self.count = 0
end
function Probe:preTick(seconds)
    self.count = self.count + 1
    ProbeSeen = "v1 " .. self.count
    if SpawnCrate ~= nil then
        local crate = self:getEntity():getParent():createChildEntity("crate", SpawnCrate)
        if crate ~= nil then crate:construct() end
        SpawnCrate = nil
    end
end
)";

std::string probeVersion(const std::string& version) {
    return R"(local Probe = Component.inheritFrom("ScriptComponent")
function Probe:init()
    self.count = 0
end
function Probe:preTick(seconds)
    self.count = self.count + 1
    ProbeSeen = ")" + version + R"( " .. self.count
end
function Probe:onReload()
    ProbeReloads = (ProbeReloads or 0) + 1
end
)";
}

const char* const kLabels = R"({"texts": {"entry": {"id": "greeting", "text": "Hi"}}})";

// The swatch: a square of the interface at the screen's bottom left, drawing the texture "probe"
// through the draw style "probe", whose fragment part tints it.
const char* const kSwatchVertex = R"(attribute vec2 aV;
attribute vec2 aUV0;
uniform vec3 u_matrix2D[2];
uniform vec2 u_uvOffset;
uniform vec2 u_uvScale;
varying vec2 vUV;
void main(void) {
    vec2 p = vec2(dot(u_matrix2D[0], vec3(aV, 1.0)), dot(u_matrix2D[1], vec3(aV, 1.0)));
    vUV = aUV0 * u_uvScale + u_uvOffset;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The tint part: the texture times the colour "r, g, b"; the colour is on line 5.
std::string tintShader(const std::string& rgb) {
    return "// The swatch's texture, tinted.\n"
           "uniform sampler2D tA;\n"
           "varying vec2 vUV;\n"
           "void main(void) {\n"
           "    gl_FragColor = texture2D(tA, vUV) * vec4(" + rgb + ", 1.0);\n"
           "}\n";
}

const char* const kSwatchStyle = R"({"draw-style": {"vertex-shader": "Swatch", "fragment-shader": "SwatchTint"}})";

// A PNG of one colour made by ImageMagick; its bytes.
std::string pngOf(const std::string& folder, const std::string& colour) {
    const std::string file = folder + "/made-" + colour.substr(1) + ".png";
    const ProcessResult made = runProcess({"convert", "-size", "8x8", "xc:" + colour, "PNG24:" + file});
    EXPECT_EQ(made.status, 0) << made.output;
    return readAll(file);
}

// The pixel the swatch covers, of the picture in the bound frame buffer.
std::vector<int> swatchPixel() {
    const RGBAImage image = readPixels(12, 12, 1, 1);
    const uint8_t* p = image.at(0, 0);
    return {p[0], p[1], p[2]};
}

// Every file under the folder with its content (the player's documents and settings).
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().string()] = readAll(entry.path().string());
    return files;
}

// The crate yard's source folder with a probe of this test's: a class on an entity of the yard,
// whose count its ticks raise, and the yard's message showing an entry of a text table.
void writeGame(const std::string& folder) {
    fs::copy(VELL_SOURCE_DIR "/examples/crate-yard", folder, fs::copy_options::recursive);
    auto file = [&](const std::string& name) { return folder + "/" + name; };
    writeAll(file("scripts/Probe.lua"), kProbeV1);
    std::string scripts = readAll(file("scripts.json"));
    scripts.insert(scripts.find("\"include\""), "\"include\": {\"id\": \"Probe\"},\n");
    writeAll(file("scripts.json"), scripts);
    std::string start = readAll(file("templates/start.json"));
    const size_t root = start.find("\"entity\"");
    start.insert(start.find("\"entity\"", root + 1),
                 R"("entity": {"id": "probe", "component": {"type": "script", "class": "Probe"}},)" "\n"
                 R"("entity": {"id": "swatch", "component": {"type": "spatial"},)"
                 R"( "component": {"type": "material", "draw-style": "swatch", "texture-set": "swatch",)"
                 R"( "depth-test": false},)"
                 R"( "component": {"type": "image", "layers": "interface", "anchor": "-1,-1",)"
                 R"( "image-pixel-size": "40,40", "override-position": true, "position": "-1,-1"}},)" "\n");
    writeAll(file("GLShaders/Swatch.vert"), kSwatchVertex);
    writeAll(file("GLShaders/SwatchTint.frag"), tintShader("1.0, 1.0, 1.0"));
    writeAll(file("draw-styles/swatch.json"), kSwatchStyle);
    fs::create_directories(file("images"));
    fs::create_directories(file("textures"));
    fs::create_directories(file("texture-sets"));
    writeAll(file("images/swatch.png"), pngOf(folder, "#ffffff"));
    writeAll(file("textures/swatch.json"), R"({"texture": {"filtering": "nearest"}})");
    writeAll(file("texture-sets/swatch.json"),
             R"({"texture-set": {"texture": {"channel": "albedo", "asset": "swatch"}}})");
    fs::remove(file("made-ffffff.png"));
    const std::string message = R"("text": "Space saves the yard")";
    start.replace(start.find(message), message.size(), R"("asset": "labels", "asset-entry-id": "greeting")");
    writeAll(file("templates/start.json"), start);
    fs::create_directories(file("texts"));
    writeAll(file("texts/labels.json"), kLabels);
    std::string files = readAll(file("files-config.json"));
    files.insert(files.find("{", files.find("[")),
                 R"({"id": "Text", "paths": [{"path": "texts", "extensions": [".json"], "type": "text",)"
                 R"( "flags": ["source"]}]}, )");
    writeAll(file("files-config.json"), files);
}

class LiveReloadTest : public ::testing::Test {
protected:
    LiveReloadTest()
        : documents_("VELL_DOCUMENTS_DIR", home_.file("documents")), config_("XDG_CONFIG_HOME", home_.file("config")),
          soundDrivers_("ALSOFT_DRIVERS", "null") {
        useGLTestContext();
        shell.info.pixelWidth = 320;
        shell.info.pixelHeight = 240;
    }

    // What a test changes in the game's folder before the game starts.
    virtual void beforeStart() {}

    void SetUp() override {
        writeGame(game_.path());
        beforeStart();
        LogLines::previous = logSink();
        setLogSink(&LogLines::sink);
        setScriptSourcesFirst(true);
        player.reset(VellPlayer::create(&shell, (game_.path() + "/").c_str()));
        ASSERT_NE(player, nullptr);
        player->start();
        player->setupRendering();
        ASSERT_FALSE(player->impl()->hasFatalError());
        watch = GameWatch::create(game_.path(), *player->impl());
        ASSERT_NE(watch, nullptr);
        ASSERT_NO_FATAL_FAILURE(frames(3));
    }

    void TearDown() override {
        watch.reset();
        player.reset();
        setScriptSourcesFirst(false);
        setLogSink(LogLines::previous);
        std::lock_guard<std::mutex> hold(LogLines::mutex);
        LogLines::lines.clear();
    }

    void write(const std::string& name, const std::string& text) {
        fs::create_directories(fs::path(game_.file(name)).parent_path());
        writeAll(game_.file(name), text);
    }

    void save(const std::string& name, const std::string& text, Save how) {
        switch (how) {
        case Save::InPlace:
            writeAll(game_.file(name), text);
            break;
        case Save::TemporaryAndRename:
            writeAll(game_.file(name + ".swp"), text);
            fs::rename(game_.file(name + ".swp"), game_.file(name));
            break;
        case Save::DeleteAndCreate:
            fs::remove(game_.file(name));
            writeAll(game_.file(name), text);
            break;
        }
    }

    // One headless frame: the background work ordered before it, then the saved files, then the engine.
    void frame() {
        player->startBackgroundWork();
        ASSERT_TRUE(waitUntil([&] { return player->isBackgroundIdle(); })) << "background work never finished";
        watch->applyChanges();
        ASSERT_TRUE(player->tick(16));
        ASSERT_FALSE(player->impl()->hasFatalError());
    }
    void frames(uint32_t count) {
        for (uint32_t i = 0; i < count && !HasFatalFailure(); ++i) frame();
    }
    // Frames until the engine has logged the line count times.
    void framesUntil(const std::string& line, size_t count) {
        ASSERT_TRUE(pollUntil([&] { return LogLines::count(line) >= count; }, [&] { frame(); }))
            << "never logged: " << line;
    }

    std::string global(const char* name) {
        lua_State* state = LuaScriptContext::instance()->getState();
        lua_getglobal(state, name);
        const char* text = lua_tostring(state, -1);
        std::string value = text != nullptr ? text : "";
        lua_pop(state, 1);
        return value;
    }
    // The count in "<version> <count>".
    static int countOf(const std::string& seen) { return std::stoi(seen.substr(seen.find(' ') + 1)); }

    Entity* sceneEntity(const char* id) {
        Entity* scene = player->impl()->world()->getRootEntity()->getChildByIndex(0);
        return scene != nullptr ? scene->getChildById(hashName(id)) : nullptr;
    }
    int32_t labelWidth() {
        Component* component = sceneEntity("message")->getComponentByType(TextDataComponent::typeId());
        auto* label = static_cast<TextDataComponent*>(component);
        return label->getTextMetrics().width;
    }
    // The number of components of a crate the probe's script spawns from its template in the next
    // frame.
    uint32_t crateComponents() {
        const std::string id = "crate-made-" + std::to_string(++spawned_);
        lua_State* state = LuaScriptContext::instance()->getState();
        lua_pushstring(state, id.c_str());
        lua_setglobal(state, "SpawnCrate");
        frame();
        Entity* crate = sceneEntity(id.c_str());
        return crate != nullptr ? crate->getComponentCount() : 0;
    }

    TempDir home_;
    ScopedEnv documents_;
    ScopedEnv config_;
    ScopedEnv soundDrivers_;
    TempDir game_;
    FakeShell shell;
    std::unique_ptr<VellPlayer> player;
    std::unique_ptr<GameWatch> watch;
    int spawned_ = 0;
};

TEST_F(LiveReloadTest, AScriptsNewMethodsRunOnTheLiveInstanceWhichKeepsItsFields) {
    const std::string before = global("ProbeSeen");
    ASSERT_EQ(before.rfind("v1 ", 0), 0u) << before;
    save("scripts/Probe.lua", probeVersion("v2"), Save::InPlace);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded scripts/Probe.lua", 1));
    // The frame that applied the save ran the new method, on the count the old one left.
    const std::string after = global("ProbeSeen");
    ASSERT_EQ(after.rfind("v2 ", 0), 0u) << after;
    EXPECT_EQ(countOf(after), countOf(before) + 1);
    EXPECT_EQ(global("ProbeReloads"), "1") << "onReload runs once on each instance";
}

TEST_F(LiveReloadTest, EachWayOfSavingAScriptIsOneReload) {
    const Save ways[] = {Save::InPlace, Save::TemporaryAndRename, Save::DeleteAndCreate};
    int version = 2;
    for (Save how : ways) {
        SCOPED_TRACE(version);
        const std::string name = "v" + std::to_string(version);
        save("scripts/Probe.lua", probeVersion(name), how);
        ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded scripts/Probe.lua", static_cast<size_t>(version - 1)));
        ASSERT_NO_FATAL_FAILURE(frames(2));
        EXPECT_EQ(LogLines::count("Reloaded scripts/Probe.lua"), static_cast<size_t>(version - 1));
        EXPECT_EQ(global("ProbeSeen").rfind(name + " ", 0), 0u) << global("ProbeSeen");
        EXPECT_EQ(global("ProbeReloads"), std::to_string(version - 1));
        ++version;
    }
    EXPECT_EQ(LogLines::count("was not reloaded"), 0u);
}

TEST_F(LiveReloadTest, ABrokenScriptIsNamedWithItsLineAndTheOldVersionPlaysOnUntilItIsMended) {
    struct Broken {
        const char* name;
        std::string source;
        const char* place;  // file and line in the report
    };
    const Broken cases[] = {
        {"syntax error", probeVersion("v2") + "function Probe:broken(\n", "scripts/Probe.lua:13:"},
        {"error while it runs", "local x = nil\nx.field = 1\n", "scripts/Probe.lua:2:"},
    };
    size_t failures = 0;
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = countOf(global("ProbeSeen"));
        save("scripts/Probe.lua", c.source, Save::TemporaryAndRename);
        ASSERT_NO_FATAL_FAILURE(framesUntil("scripts/Probe.lua was not reloaded", ++failures));
        EXPECT_EQ(LogLines::count(c.place), 1u) << "named once with its file and line";
        ASSERT_NO_FATAL_FAILURE(frames(1));
        const std::string seen = global("ProbeSeen");
        EXPECT_EQ(seen.rfind("v1 ", 0), 0u) << "the last good version plays on: " << seen;
        EXPECT_GT(countOf(seen), before);
    }
    save("scripts/Probe.lua", probeVersion("v3"), Save::InPlace);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded scripts/Probe.lua", 1));
    EXPECT_EQ(global("ProbeSeen").rfind("v3 ", 0), 0u) << global("ProbeSeen");
}

TEST_F(LiveReloadTest, AScriptsNextSpawnTakesTheSavedTemplateAndABrokenOneKeepsTheLast) {
    ASSERT_EQ(crateComponents(), 5u);
    const std::string crate = readAll(game_.file("templates/crate.json"));
    // Without its physics the crate has four components.
    const std::string light = R"({"entity": {"id": "crate",
        "component": {"type": "spatial", "position": "0,0,3"},
        "component": {"type": "material", "draw-style": "lit", "color": "0.8,0.55,0.3,1"},
        "component": {"type": "mesh-asset", "asset": "box"},
        "component": {"type": "static-mesh", "layers": "world", "dynamic-lighting": true}}})";
    save("templates/crate.json", light, Save::DeleteAndCreate);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded templates/crate.json", 1));
    EXPECT_EQ(crateComponents(), 4u);

    save("templates/crate.json", "{\n\t\"entity\": {\n\t\t\"id\": \"crate\",\n", Save::InPlace);
    ASSERT_NO_FATAL_FAILURE(framesUntil("templates/crate.json was not reloaded", 1));
    EXPECT_EQ(LogLines::count("JSON parse error in templates/crate.json at line "), 1u);
    EXPECT_EQ(crateComponents(), 4u);

    save("templates/crate.json", crate, Save::TemporaryAndRename);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded templates/crate.json", 2));
    EXPECT_EQ(crateComponents(), 5u);
}

TEST_F(LiveReloadTest, ALabelShowingATextTableLaysOutAgain) {
    ASSERT_NO_FATAL_FAILURE(frames(2));
    const int32_t shortWidth = labelWidth();
    ASSERT_GT(shortWidth, 0);
    save("texts/labels.json", R"({"texts": {"entry": {"id": "greeting", "text": "Hello from a saved table"}}})",
         Save::InPlace);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded texts/labels.json", 1));
    EXPECT_GT(labelWidth(), shortWidth);
    const int32_t longWidth = labelWidth();

    save("texts/labels.json", R"({"texts": {"entry": )", Save::InPlace);
    ASSERT_NO_FATAL_FAILURE(framesUntil("texts/labels.json was not reloaded", 1));
    EXPECT_EQ(LogLines::count("JSON parse error in texts/labels.json at line 1,"), 1u);
    ASSERT_NO_FATAL_FAILURE(frames(1));
    EXPECT_EQ(labelWidth(), longWidth);

    save("texts/labels.json", kLabels, Save::DeleteAndCreate);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded texts/labels.json", 2));
    EXPECT_EQ(labelWidth(), shortWidth);
}

TEST_F(LiveReloadTest, ALabelsFontIsReadAgainAndABrokenOneKeepsTheLast) {
    const std::string fonts = "/usr/share/fonts/truetype/dejavu/";
    const std::string sans = readAll(fonts + "DejaVuSans.ttf");
    const std::string mono = readAll(fonts + "DejaVuSansMono.ttf");
    ASSERT_NO_FATAL_FAILURE(frames(2));
    const std::map<std::string, std::string> kept = snapshot(home_.path());
    const int32_t sansWidth = labelWidth();
    ASSERT_GT(sansWidth, 0);
    // "Hi" is wider in the monospaced face.
    save("fonts/DejaVuSans.ttf", mono, Save::InPlace);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded fonts/DejaVuSans.ttf", 1));
    const int32_t monoWidth = labelWidth();
    EXPECT_GT(monoWidth, sansWidth) << "the frame that took the file laid the label out with it";

    struct Broken {
        const char* name;
        std::string bytes;
    };
    const Broken cases[] = {{"truncated", sans.substr(0, sans.size() / 2)}, {"not a font", kLabels}};
    size_t failures = 0;
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        save("fonts/DejaVuSans.ttf", c.bytes, Save::TemporaryAndRename);
        ASSERT_NO_FATAL_FAILURE(framesUntil("fonts/DejaVuSans.ttf was not reloaded", ++failures));
        EXPECT_EQ(LogLines::count("fonts/DejaVuSans.ttf: "), failures) << "named once, with its file";
        ASSERT_NO_FATAL_FAILURE(frames(2));
        EXPECT_EQ(labelWidth(), monoWidth) << "the last good face lays out on";
    }

    save("fonts/DejaVuSans.ttf", sans, Save::DeleteAndCreate);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded fonts/DejaVuSans.ttf", 2));
    EXPECT_EQ(labelWidth(), sansWidth);
    EXPECT_EQ(LogLines::count("was not reloaded"), 2u);
    EXPECT_EQ(snapshot(home_.path()), kept) << "a reload wrote the player's documents or settings";
}

TEST_F(LiveReloadTest, AShadersNewColourDrawsInTheNextFrameAndABrokenOneKeepsTheLast) {
    using Colour = std::vector<int>;
    ASSERT_NO_FATAL_FAILURE(frames(1));
    ASSERT_EQ(swatchPixel(), (Colour{255, 255, 255}));
    save("GLShaders/SwatchTint.frag", tintShader("0.0, 0.0, 1.0"), Save::InPlace);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded GLShaders/SwatchTint.frag", 1));
    EXPECT_EQ(swatchPixel(), (Colour{0, 0, 255})) << "the frame that took the file drew with it";

    // The colour's line without its last bracket: named with the file and its line, once.
    std::string broken = tintShader("1.0, 0.0, 0.0");
    broken.erase(broken.find(", 1.0);") + 5, 1);
    save("GLShaders/SwatchTint.frag", broken, Save::TemporaryAndRename);
    ASSERT_NO_FATAL_FAILURE(framesUntil("GLShaders/SwatchTint.frag was not reloaded", 1));
    EXPECT_EQ(LogLines::count("GLShaders/SwatchTint.frag:5("), 1u);
    EXPECT_EQ(LogLines::count("keeps its last good program"), 1u);
    ASSERT_NO_FATAL_FAILURE(frames(2));
    EXPECT_EQ(swatchPixel(), (Colour{0, 0, 255})) << "the last good program draws on";

    save("GLShaders/SwatchTint.frag", tintShader("1.0, 0.0, 0.0"), Save::DeleteAndCreate);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded GLShaders/SwatchTint.frag", 2));
    EXPECT_EQ(swatchPixel(), (Colour{255, 0, 0}));

    // The draw style names another fragment part: the program is built from it.
    write("GLShaders/SwatchGreen.frag", "void main(void) {\n    gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);\n}\n");
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded GLShaders/SwatchGreen.frag", 1));
    EXPECT_EQ(swatchPixel(), (Colour{255, 0, 0})) << "a part no style names changes nothing";
    save("draw-styles/swatch.json", R"({"draw-style": {"vertex-shader": "Swatch", "fragment-shader": "SwatchGreen"}})",
         Save::InPlace);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded draw-styles/swatch.json", 1));
    EXPECT_EQ(swatchPixel(), (Colour{0, 255, 0}));
    EXPECT_EQ(LogLines::count("was not reloaded"), 1u);
}

// The swatch's tint part has a mistake on its colour's line when the game starts: the swatch's
// material is made without a program, and nothing of the swatch is drawn until a save mends it.
class LiveReloadBrokenAtStartTest : public LiveReloadTest {
protected:
    void beforeStart() override {
        std::string broken = tintShader("1.0, 1.0, 1.0");
        broken.erase(broken.find(", 1.0);") + 5, 1);
        write("GLShaders/SwatchTint.frag", broken);
    }
    // Nothing is drawn at the swatch's place but what lies behind it, which is no tinted white.
    void expectUndrawn() {
        ASSERT_NO_FATAL_FAILURE(frames(1));
        const std::vector<int> behind = swatchPixel();
        for (const std::vector<int>& swatch : {std::vector<int>{0, 0, 255}, std::vector<int>{0, 255, 0}})
            EXPECT_NE(behind, swatch) << "the swatch drew without its program";
    }
};

TEST_F(LiveReloadBrokenAtStartTest, AStyleBrokenAtItsFirstUseDrawsOnceItsShaderIsMended) {
    using Colour = std::vector<int>;
    EXPECT_EQ(LogLines::count("GLShaders/SwatchTint.frag:5("), 1u) << "named at the start";
    ASSERT_NO_FATAL_FAILURE(expectUndrawn());
    // Broken on another line: named with it, once, and still nothing is drawn.
    save("GLShaders/SwatchTint.frag", "uniform sampler2D tA;\nvoid main(void) {\n    gl_FragColor = 1.0\n}\n",
         Save::TemporaryAndRename);
    ASSERT_NO_FATAL_FAILURE(framesUntil("GLShaders/SwatchTint.frag was not reloaded", 1));
    EXPECT_EQ(LogLines::count("GLShaders/SwatchTint.frag:4("), 1u);
    ASSERT_NO_FATAL_FAILURE(expectUndrawn());

    save("GLShaders/SwatchTint.frag", tintShader("0.0, 0.0, 1.0"), Save::InPlace);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded GLShaders/SwatchTint.frag", 1));
    EXPECT_EQ(swatchPixel(), (Colour{0, 0, 255})) << "the frame that took the file drew the swatch";
    // From now on the program is rebuilt in place like any other.
    save("GLShaders/SwatchTint.frag", tintShader("1.0, 0.0, 0.0"), Save::DeleteAndCreate);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded GLShaders/SwatchTint.frag", 2));
    EXPECT_EQ(swatchPixel(), (Colour{255, 0, 0}));
    EXPECT_EQ(LogLines::count("was not reloaded"), 1u);
}

TEST_F(LiveReloadBrokenAtStartTest, AStyleBrokenAtItsFirstUseDrawsOnceItNamesAGoodPart) {
    using Colour = std::vector<int>;
    ASSERT_NO_FATAL_FAILURE(expectUndrawn());
    write("GLShaders/SwatchGreen.frag", "void main(void) {\n    gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);\n}\n");
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded GLShaders/SwatchGreen.frag", 1));
    ASSERT_NO_FATAL_FAILURE(expectUndrawn());
    save("draw-styles/swatch.json", R"({"draw-style": {"vertex-shader": "Swatch", "fragment-shader": "SwatchGreen"}})",
         Save::TemporaryAndRename);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded draw-styles/swatch.json", 1));
    EXPECT_EQ(swatchPixel(), (Colour{0, 255, 0}));
    EXPECT_EQ(LogLines::count("was not reloaded"), 0u);
    EXPECT_EQ(LogLines::count("GLShaders/SwatchTint.frag:5("), 1u) << "the broken part was not named again";
}

// The swatch's draw style is cut short when the game starts: it does not load, and the swatch's
// material waits without it.
class LiveReloadStyleBrokenAtStartTest : public LiveReloadTest {
protected:
    void beforeStart() override { write("draw-styles/swatch.json", R"({"draw-style": {"vertex-shader": "Swatch",)"); }
};

TEST_F(LiveReloadStyleBrokenAtStartTest, AStyleThatDidNotLoadAtItsFirstUseDrawsOnceItIsMended) {
    using Colour = std::vector<int>;
    const Colour white{255, 255, 255};
    ASSERT_NO_FATAL_FAILURE(frames(1));
    EXPECT_EQ(LogLines::count("JSON parse error in draw-styles/swatch.json"), 1u) << "named at the start";
    EXPECT_NE(swatchPixel(), white);
    save("draw-styles/swatch.json", R"({"draw-style": {"vertex-shader": "Swatch"})", Save::InPlace);
    ASSERT_NO_FATAL_FAILURE(framesUntil("draw-styles/swatch.json was not reloaded", 1));
    ASSERT_NO_FATAL_FAILURE(frames(2));
    EXPECT_NE(swatchPixel(), white);

    save("draw-styles/swatch.json", kSwatchStyle, Save::TemporaryAndRename);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded draw-styles/swatch.json", 1));
    // The style arrives as any asset does, through the loads of the frames after.
    EXPECT_TRUE(pollUntil([&] { return swatchPixel() == white; }, [&] { frame(); })) << "the swatch is never drawn";
    EXPECT_EQ(LogLines::count("was not reloaded"), 1u);
}

TEST_F(LiveReloadTest, ATexturesImageIsFilledAgainInPlaceAndAHalfWrittenOneKeepsTheLast) {
    using Colour = std::vector<int>;
    ASSERT_NO_FATAL_FAILURE(frames(1));
    ASSERT_EQ(swatchPixel(), (Colour{255, 255, 255}));
    auto rendererTexture = [&](const char* key) -> RendererTexture* {
        Asset* asset = getAssetOfType(player->impl()->coreContext(), hashName("Texture"), makeAssetKey(key));
        if (asset == nullptr) return nullptr;
        RendererTexture* texture = static_cast<TextureAsset*>(asset)->rendererTexture();
        asset->release();
        return texture;
    };
    RendererTexture* const texture = rendererTexture("swatch");
    ASSERT_NE(texture, nullptr);

    save("images/swatch.png", pngOf(home_.path(), "#ff0000"), Save::TemporaryAndRename);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded images/swatch.png", 1));
    EXPECT_EQ(swatchPixel(), (Colour{255, 0, 0}));
    EXPECT_EQ(rendererTexture("swatch"), texture) << "the same texture object, which every material keeps";

    // An editor's save cut half-way: the texture keeps its last good image.
    const std::string blue = pngOf(home_.path(), "#0000ff");
    save("images/swatch.png", blue.substr(0, blue.size() / 2), Save::InPlace);
    ASSERT_NO_FATAL_FAILURE(framesUntil("images/swatch.png was not reloaded", 1));
    EXPECT_EQ(LogLines::count("images/swatch.png: "), 1u) << "named once, with its file";
    ASSERT_NO_FATAL_FAILURE(frames(2));
    EXPECT_EQ(swatchPixel(), (Colour{255, 0, 0}));

    save("images/swatch.png", blue, Save::DeleteAndCreate);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded images/swatch.png", 2));
    EXPECT_EQ(swatchPixel(), (Colour{0, 0, 255}));
    EXPECT_EQ(rendererTexture("swatch"), texture);

    // The texture set names another texture: the material binds it.
    write("images/swatch-green.png", pngOf(home_.path(), "#00ff00"));
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded images/swatch-green.png", 1));
    save("texture-sets/swatch.json", R"({"texture-set": {"texture": {"channel": "albedo", "asset": "swatch-green"}}})",
         Save::InPlace);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded texture-sets/swatch.json", 1));
    EXPECT_EQ(swatchPixel(), (Colour{0, 255, 0}));
    EXPECT_EQ(LogLines::count("was not reloaded"), 1u);
}

TEST_F(LiveReloadTest, ATickMethodGainedInAnEditIsCalledOnTheLiveInstanceAndOneLostIsNot) {
    // A postTick gained: called from the next frame on, on the count the instance kept.
    save("scripts/Probe.lua", std::string(kProbeV1) + "function Probe:postTick(seconds)\n    ProbePost = self.count\nend\n",
         Save::InPlace);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded scripts/Probe.lua", 1));
    const int count = countOf(global("ProbeSeen"));
    EXPECT_EQ(global("ProbePost"), std::to_string(count));
    // The preTick lost: the count stops where it was.
    save("scripts/Probe.lua", R"(local Probe = Component.inheritFrom("ScriptComponent")
function Probe:postTick(seconds)
    ProbePost = "still " .. self.count
end
)", Save::InPlace);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded scripts/Probe.lua", 2));
    ASSERT_NO_FATAL_FAILURE(frames(2));
    const int stopped = countOf(global("ProbeSeen"));
    EXPECT_EQ(global("ProbePost"), "still " + std::to_string(stopped));
    ASSERT_NO_FATAL_FAILURE(frames(2));
    EXPECT_EQ(countOf(global("ProbeSeen")), stopped);
}

TEST_F(LiveReloadTest, TheSceneRestartsFromItsFileOnTheKeyOrAScriptsCall) {
    ASSERT_GE(countOf(global("ProbeSeen")), 3);
    const std::map<std::string, std::string> kept = snapshot(home_.path());
    const std::string yard = readAll(game_.file("templates/start.json"));
    std::string moved = yard;
    moved.replace(moved.find(R"("id": "probe")"), 13, R"("id": "probe-moved")");
    save("templates/start.json", moved, Save::InPlace);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Reloaded templates/start.json", 1));
    EXPECT_NE(sceneEntity("probe"), nullptr) << "a template's change alone remakes nothing";

    // The key, as the player's shell hands it on.
    watch->requestSceneRestart();
    ASSERT_NO_FATAL_FAILURE(framesUntil("Restarted the scene", 1));
    EXPECT_EQ(sceneEntity("probe"), nullptr);
    ASSERT_NE(sceneEntity("probe-moved"), nullptr);
    EXPECT_EQ(global("ProbeSeen"), "v1 1") << "the scene's objects are new";
    ASSERT_NO_FATAL_FAILURE(frames(2));
    EXPECT_EQ(global("ProbeSeen"), "v1 3");

    // A script's call: the new version restarts the scene once it is taken.
    save("scripts/Probe.lua", probeVersion("v2") + "function Probe:onReload() Editing.restartScene() end\n",
         Save::InPlace);
    ASSERT_NO_FATAL_FAILURE(framesUntil("Restarted the scene", 2));
    EXPECT_EQ(global("ProbeSeen"), "v2 1");
    EXPECT_EQ(LogLines::count("viewport 0 is made already"), 0u);
    EXPECT_EQ(snapshot(home_.path()), kept) << "a reload or restart wrote the player's documents or settings";
}

// The lines a child process writes to a pipe, read as they come.
class PipeLines {
public:
    PipeLines() {
        if (pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
    }
    ~PipeLines() {
        closeWriteEnd();
        if (ends_[0] >= 0) close(ends_[0]);
    }
    int writeEnd() const { return ends_[1]; }
    // The parent's copy of the write end goes once the child has its own, so the end of the child
    // is the end of the pipe.
    void closeWriteEnd() {
        if (ends_[1] >= 0) close(ends_[1]);
        ends_[1] = -1;
    }
    // Reads until text has come count times in all (true), or the pipe ends or the tests' wait
    // limit passes (false).
    bool waitFor(const std::string& text, size_t count = 1) {
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        while (occurrences(text) < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{ends_[0], POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t length = read(ends_[0], buffer, sizeof(buffer));
            if (length <= 0) return occurrences(text) >= count;
            text_.append(buffer, static_cast<size_t>(length));
        }
        return true;
    }
    // Everything until the child's end.
    const std::string& readToEnd() {
        waitFor("\x01never written\x01");
        return text_;
    }
    size_t occurrences(const std::string& text) const {
        size_t count = 0;
        for (size_t at = text_.find(text); at != std::string::npos; at = text_.find(text, at + text.size())) ++count;
        return count;
    }
    const std::string& text() const { return text_; }

private:
    int ends_[2] = {-1, -1};
    std::string text_;
};

// A script printing what it does each frame: the count its object keeps, after its version.
std::string printingProbe(const std::string& version) {
    return R"(local Probe = Component.inheritFrom("ScriptComponent")
function Probe:init()
    self.count = 0
end
function Probe:preTick(seconds)
    self.count = self.count + 1
    print(")" + version + R"( " .. self.count)
end
)";
}

TEST(GlimmerfenWatchTest, AHeadlessRunTakesEachSaveBetweenItsFramesAndKeepsTheLastGoodScript) {
    TempDir home;
    TempDir game;
    writeGame(game.path());
    writeAll(game.file("scripts/Probe.lua"), printingProbe("v1"));
    PipeLines lines;
    ASSERT_GE(lines.writeEnd(), 0);
    // Standard output (the script's prints) and error (the engine's lines) into the pipe.
    const std::vector<std::string> command = {
        "sh", "-c", "exec \"$0\" \"$@\" 2>&1", VELL_GLIMMERFEN, "--headless", "--watch", "--frames", "1000000",
        "--screenshot", home.file("shot.png"), "--resources", game.path()};
    const std::vector<std::string> settings = {
        "LIBGL_ALWAYS_SOFTWARE=1", "LP_NATIVE_VECTOR_WIDTH=128", "LP_NUM_THREADS=2", "ALSOFT_DRIVERS=null",
        "VELL_DOCUMENTS_DIR=" + home.file("documents"), "XDG_CONFIG_HOME=" + home.file("config")};
    const int child = startProcess(command, settings, {"DISPLAY", "WAYLAND_DISPLAY"}, "", lines.writeEnd());
    ASSERT_GT(child, 0);
    lines.closeWriteEnd();
    // The run's output is read to its end before the wait: a full pipe would hold the run's last writes.
    auto finish = [&] {
        kill(child, SIGTERM);
        lines.readToEnd();
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    EXPECT_TRUE(lines.waitFor("Watching ")) << lines.text();
    // Saved before the first frame, in place; broken; mended by a temporary renamed over it; then
    // deleted and made again.
    writeAll(game.file("scripts/Probe.lua"), printingProbe("v2"));
    EXPECT_TRUE(lines.waitFor("Reloaded scripts/Probe.lua", 1)) << lines.text();
    writeAll(game.file("scripts/Probe.lua"), printingProbe("v3") + "end\n");
    EXPECT_TRUE(lines.waitFor("scripts/Probe.lua was not reloaded", 1)) << lines.text();
    EXPECT_EQ(lines.occurrences("scripts/Probe.lua:9: '<eof>' expected near 'end'"), 1u) << lines.text();
    writeAll(game.file("scripts/.Probe.lua.new"), printingProbe("v4"));
    fs::rename(game.file("scripts/.Probe.lua.new"), game.file("scripts/Probe.lua"));
    EXPECT_TRUE(lines.waitFor("Reloaded scripts/Probe.lua", 2)) << lines.text();
    fs::remove(game.file("scripts/Probe.lua"));
    writeAll(game.file("scripts/Probe.lua"), printingProbe("v5"));
    EXPECT_TRUE(lines.waitFor("Reloaded scripts/Probe.lua", 3)) << lines.text();

    EXPECT_EQ(finish(), 0);
    const std::string& output = lines.text();
    EXPECT_EQ(lines.occurrences("Reloaded scripts/Probe.lua"), 3u) << output;
    EXPECT_EQ(lines.occurrences("was not reloaded"), 1u) << output;
    EXPECT_EQ(lines.occurrences("v3 "), 0u) << "a broken version ran";
    // Each version took over on the count the one before it left.
    std::istringstream printed(output);
    std::string line;
    std::string lastVersion;
    int lastCount = 0;
    std::vector<std::string> versions;
    while (std::getline(printed, line)) {
        std::istringstream parts(line);
        std::string version;
        int count = 0;
        if (!(parts >> version >> count) || version.size() != 2 || version[0] != 'v') continue;
        if (version != lastVersion) versions.push_back(version);
        if (!lastVersion.empty()) {
            EXPECT_EQ(count, lastCount + 1) << line;
        }
        lastVersion = version;
        lastCount = count;
    }
    // The first save comes before the first frame unless the run is quicker than this test: then v2
    // began on the count init set, else on the count v1 left.
    if (!versions.empty() && versions.front() == "v1")
        versions.erase(versions.begin());
    else
        EXPECT_NE(output.find("v2 1\n"), std::string::npos) << output;
    EXPECT_EQ(versions, (std::vector<std::string>{"v2", "v4", "v5"}));
}

// The swatch's shader and texture and the labels' font saved between a headless run's frames, each
// the three ways editors save and each broken once: every save is taken once, each mistake is named
// once with its file (and line), and the picture the run ends with shows the last good version of
// the shader and the texture.
TEST(GlimmerfenWatchTest, AHeadlessRunTakesSavedShadersTexturesAndFontsAndKeepsTheLastGoodOfABrokenOne) {
    TempDir home;
    TempDir game;
    writeGame(game.path());
    writeAll(game.file("scripts/Probe.lua"), printingProbe("v1"));
    PipeLines lines;
    ASSERT_GE(lines.writeEnd(), 0);
    const std::string shot = home.file("shot.png");
    const std::vector<std::string> command = {
        "sh", "-c", "exec \"$0\" \"$@\" 2>&1", VELL_GLIMMERFEN, "--headless", "--watch", "--frames", "1000000",
        "--size", "160x120", "--screenshot", shot, "--resources", game.path()};
    const std::vector<std::string> settings = {
        "LIBGL_ALWAYS_SOFTWARE=1", "LP_NATIVE_VECTOR_WIDTH=128", "LP_NUM_THREADS=2", "ALSOFT_DRIVERS=null",
        "VELL_DOCUMENTS_DIR=" + home.file("documents"), "XDG_CONFIG_HOME=" + home.file("config")};
    const int child = startProcess(command, settings, {"DISPLAY", "WAYLAND_DISPLAY"}, "", lines.writeEnd());
    ASSERT_GT(child, 0);
    lines.closeWriteEnd();
    auto finish = [&] {
        kill(child, SIGTERM);
        lines.readToEnd();
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    auto inPlace = [&](const std::string& name, const std::string& bytes) { writeAll(game.file(name), bytes); };
    auto renamed = [&](const std::string& name, const std::string& bytes) {
        const fs::path file = game.file(name);
        const fs::path temporary = file.parent_path() / ("." + file.filename().string() + ".new");
        writeAll(temporary.string(), bytes);
        fs::rename(temporary, file);
    };
    auto remade = [&](const std::string& name, const std::string& bytes) {
        fs::remove(game.file(name));
        writeAll(game.file(name), bytes);
    };
    std::string broken = tintShader("0.0, 1.0, 0.0");
    broken.erase(broken.find(", 1.0);") + 5, 1);
    const std::string blue = pngOf(home.path(), "#0000ff");
    const std::string sans = readAll("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

    // Each frame waits for the loads ordered before it: by the probe's third tick the swatch is drawn.
    EXPECT_TRUE(lines.waitFor("v1 3\n")) << lines.text();
    inPlace("GLShaders/SwatchTint.frag", tintShader("0.0, 0.0, 1.0"));
    EXPECT_TRUE(lines.waitFor("Reloaded GLShaders/SwatchTint.frag", 1)) << lines.text();
    renamed("GLShaders/SwatchTint.frag", broken);
    EXPECT_TRUE(lines.waitFor("GLShaders/SwatchTint.frag was not reloaded", 1)) << lines.text();
    remade("GLShaders/SwatchTint.frag", tintShader("1.0, 0.0, 1.0"));
    EXPECT_TRUE(lines.waitFor("Reloaded GLShaders/SwatchTint.frag", 2)) << lines.text();
    renamed("images/swatch.png", pngOf(home.path(), "#00ffff"));
    EXPECT_TRUE(lines.waitFor("Reloaded images/swatch.png", 1)) << lines.text();
    inPlace("images/swatch.png", blue.substr(0, blue.size() / 2));
    EXPECT_TRUE(lines.waitFor("images/swatch.png was not reloaded", 1)) << lines.text();
    remade("images/swatch.png", pngOf(home.path(), "#ffff00"));
    EXPECT_TRUE(lines.waitFor("Reloaded images/swatch.png", 2)) << lines.text();
    renamed("fonts/DejaVuSans.ttf", readAll("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    EXPECT_TRUE(lines.waitFor("Reloaded fonts/DejaVuSans.ttf", 1)) << lines.text();
    inPlace("fonts/DejaVuSans.ttf", sans.substr(0, sans.size() / 2));
    EXPECT_TRUE(lines.waitFor("fonts/DejaVuSans.ttf was not reloaded", 1)) << lines.text();
    remade("fonts/DejaVuSans.ttf", sans);
    EXPECT_TRUE(lines.waitFor("Reloaded fonts/DejaVuSans.ttf", 2)) << lines.text();

    EXPECT_EQ(finish(), 0) << lines.text();
    const std::string& output = lines.text();
    EXPECT_EQ(lines.occurrences("Reloaded GLShaders/SwatchTint.frag"), 2u) << output;
    EXPECT_EQ(lines.occurrences("Reloaded images/swatch.png"), 2u) << output;
    EXPECT_EQ(lines.occurrences("Reloaded fonts/DejaVuSans.ttf"), 2u) << output;
    EXPECT_EQ(lines.occurrences("was not reloaded"), 3u) << output;
    EXPECT_EQ(lines.occurrences("GLShaders/SwatchTint.frag:5("), 1u) << output;
    EXPECT_EQ(lines.occurrences("images/swatch.png: "), 1u) << output;
    EXPECT_EQ(lines.occurrences("fonts/DejaVuSans.ttf: "), 1u) << output;
    EXPECT_EQ(lines.occurrences(".new"), 0u) << "an editor's temporary is no file of the game's: " << output;
    // The mended tint (magenta) over the mended image (yellow): red. A tint not taken would leave
    // yellow, an image not taken magenta.
    const std::string picture = readAll(shot);
    Bitmap bitmap;
    ASSERT_NO_THROW(readPNG(reinterpret_cast<const uint8_t*>(picture.data()), picture.size(), bitmap));
    ASSERT_GE(bitmap.width(), 160u);
    const uint32_t bytes = bytesPerPixel(bitmap.format());
    ASSERT_GE(bytes, 3u);
    const uint8_t* pixel = bitmap.pixels() + (12 * bitmap.width() + 12) * bytes;
    EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{255, 0, 0}));
}

TEST(GlimmerfenWatchTest, CtrlRRestartsTheSceneOfAWatchedRunOnly) {
    DemoHome home;
    TempDir game;
    writeGame(game.path());
    writeAll(home.file("keys.input"), "5 keydown Left Ctrl\n5 keydown R\n6 keyup R\n6 keyup Left Ctrl\n");
    const std::string arguments =
        "--headless --frames 12 --input " + home.file("keys.input") + " --screenshot " + home.file("shot.png");
    const GlimmerfenRun watched = home.run("--watch " + arguments, game.path());
    EXPECT_EQ(watched.status, 0) << watched.log;
    EXPECT_EQ(occurrences(watched.log, "Restarted the scene"), 1u) << watched.log;
    // Without --watch the scripts come from LuaBin (source loads there like bytecode).
    fs::create_directories(game.file("LuaBin"));
    for (const auto& entry : fs::directory_iterator(game.file("scripts")))
        fs::copy_file(entry.path(), game.file("LuaBin/" + entry.path().stem().string() + ".lb"));
    const GlimmerfenRun unwatched = home.run(arguments, game.path());
    EXPECT_EQ(unwatched.status, 0) << unwatched.log;
    EXPECT_EQ(occurrences(unwatched.log, "Restarted the scene"), 0u) << unwatched.log;
    EXPECT_EQ(occurrences(unwatched.log, "Watching"), 0u) << unwatched.log;
}

}  // namespace
}  // namespace vell::test
