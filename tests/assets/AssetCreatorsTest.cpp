// The engine's asset creators: their registration order, the types they are dropped for, and
// what create gives for loaded, refused and unreadable files.

#include "AssetTestSupport.h"
#include "ImageFixtures.h"

#include "assets/AssetStorage.h"
#include "assets/AssetTypeData.h"
#include "assets/formats/AssetCreators.h"
#include "core/Exception.h"

#include <filesystem>
#include <typeindex>

namespace vell::test {

namespace {

// One folder for each type the creators serve (extensions: a JSON array).
std::string typeEntry(const char* id, const char* folder, const char* extensions, const char* kind) {
    // The extensions are pasted in unquoted because they already are a JSON array, while the other
    // arguments get their quotes here. For "Text" the result is {"id": "Text", "paths": [{"path":
    // "text", "extensions": [".json"], "type": "text", "flags": ["source"]}]}.
    return std::string(R"({"id": ")") + id + R"(", "paths": [{"path": ")" + folder + R"(", "extensions": )" +
           extensions + R"(, "type": ")" + kind + R"(", "flags": ["source"]}]})";
}

std::string everyTypeConfig() {
    return R"({"types": [)" + typeEntry("Bitmap", "bitmaps", R"([".png", ".tga"])", "binary") + ", " +
           typeEntry("FontFace", "fonts", R"([".ttf"])", "binary") + ", " +
           typeEntry("Mesh", "meshes", R"([".ctm"])", "binary") + ", " +
           typeEntry("Template", "templates", R"([".json"])", "text") + ", " +
           typeEntry("Text", "text", R"([".json"])", "text") + ", " +
           typeEntry("Texture", "textures", R"([".pvr"])", "binary") + ", " +
           typeEntry("DrawStyle", "styles", R"([".json"])", "text") + ", " +
           typeEntry("TextureSet", "sets", R"([".json"])", "text") + ", " +
           typeEntry("PRSAnimation", "animations", R"([".json"])", "text") + ", " +
           typeEntry("Audio", "sounds", R"([".wav", ".ogg"])", "binary") + "]}";
}

// The same ten ids as in everyTypeConfig. creatorCount walks this list, so creators of a type left
// out here would go uncounted.
const char* const kTypeNames[] = {"Bitmap", "FontFace", "Mesh", "Template", "Text", "Texture",
                                  "DrawStyle", "TextureSet", "PRSAnimation", "Audio"};

class AssetCreators : public AssetServiceTest {
protected:
    // Gives the concrete classes of a type's creators in the order the storage keeps them. The
    // type data is used without asking hasAssetType, so the loaded config must list the type.
    std::vector<std::type_index> creatorsOf(const char* type) const {
        std::vector<std::type_index> kinds;
        for (const auto& creator : collective->storage()->typeData(hashName(type))->creators())
            kinds.emplace_back(typeid(*creator));
        return kinds;
    }
    // Static, and finds the service through the context, because the hooks that call it are plain
    // functions without a fixture object. Types the config lacks are skipped before their type
    // data is touched.
    static size_t creatorCount(CoreContext* context) {
        auto* collective = static_cast<Collective*>(context->findService(hashName("Collective")));
        size_t count = 0;
        for (const char* type : kTypeNames) {
            if (collective->hasAssetType(hashName(type)))
                count += collective->storage()->typeData(hashName(type))->creators().size();
        }
        return count;
    }

    // What the registration hooks of the outer subsystems saw: their name and how many creators
    // were registered before them.
    static std::vector<std::string>& hookCalls() {
        // Lives as long as the process, not the test, so a test that reads it has to clear it
        // first.
        static std::vector<std::string> calls;
        return calls;
    }
    // The name is a template argument so that each hook is a separate plain function that still
    // knows which one it is.
    template <const char* Name>
    static void recordHook(CoreContext* context) {
        // The count is taken during the call, which fixes the hook's place among the engine's own
        // registrations. Nothing is registered here, so the hooks do not shift each other's
        // numbers.
        hookCalls().push_back(std::string(Name) + " after " + std::to_string(creatorCount(context)));
    }
    static void registerAudio(CoreContext* context) {
        registerAssetCreator(context, std::make_shared<TestCreator>("Audio"));
    }
};

// Named arrays, since a string literal cannot be a template argument of pointer type.
constexpr char kTemplates[] = "templates";
constexpr char kDrawStyles[] = "drawStyles";
constexpr char kPRSAnimations[] = "prsAnimations";
constexpr char kWAV[] = "wavAudio";
constexpr char kOGG[] = "oggAudio";

TEST_F(AssetCreators, RegistersTheFamilyInTheEnginesOrder) {
    // The types must be defined before registration, as creators for undefined types are dropped.
    loadConfig(everyTypeConfig());
    hookCalls().clear();
    OuterAssetCreators outer;
    outer.templates = recordHook<kTemplates>;
    outer.drawStyles = recordHook<kDrawStyles>;
    outer.prsAnimations = recordHook<kPRSAnimations>;
    outer.wavAudio = recordHook<kWAV>;
    outer.oggAudio = recordHook<kOGG>;
    registerAssetCreators(context, outer);

    // Four engine creators come before the templates hook, three more before drawStyles and one
    // more before prsAnimations. The audio hooks follow with nothing in between, and the ninth
    // creator is registered after the last hook.
    EXPECT_EQ(hookCalls(), (std::vector<std::string>{"templates after 4", "drawStyles after 7",
                                                     "prsAnimations after 8", "wavAudio after 8",
                                                     "oggAudio after 8"}));
    // Three for Bitmap, two for Texture and one each for FontFace, Mesh, Text and TextureSet. The
    // types left to the hooks have none, because recordHook adds none.
    EXPECT_EQ(creatorCount(context), 9u);
    using T = std::type_index;
    // Order matters within a type: the storage asks the next creator when an earlier one fails to
    // give an asset.
    EXPECT_EQ(creatorsOf("Bitmap"), (std::vector<T>{typeid(PNGBitmapAssetCreator), typeid(JP2BitmapAssetCreator),
                                                    typeid(TGABitmapAssetCreator)}));
    EXPECT_EQ(creatorsOf("Texture"),
              (std::vector<T>{typeid(PVRTextureAssetCreator), typeid(BitmapTextureAssetCreator)}));
    EXPECT_EQ(creatorsOf("FontFace"), std::vector<T>{typeid(FreetypeFontFaceAssetCreator)});
    EXPECT_EQ(creatorsOf("Mesh"), std::vector<T>{typeid(CTMMeshAssetCreator)});
    EXPECT_EQ(creatorsOf("Text"), std::vector<T>{typeid(TextAssetCreator)});
    EXPECT_EQ(creatorsOf("TextureSet"), std::vector<T>{typeid(TextureSetAssetCreator)});
}

TEST_F(AssetCreators, TypesTheConfigLacksGetNoCreatorsAndNoReport) {
    struct Case {
        std::string types;  // the config's type entries
        size_t creators;    // registered in all
    };
    const Case cases[] = {
        {"", 0},
        {typeEntry("Text", "text", R"([".json"])", "text"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.types);
        // gtest has already run SetUp once and runs TearDown after the body, so tearing down first
        // keeps the calls paired. Each case then starts without the types and creators of the one
        // before.
        TearDown();
        AssetServiceTest::SetUp();
        loadConfig(R"({"types": [)" + c.types + "]}");
        OuterAssetCreators outer;
        // Both audio hooks do try to register a creator, though neither config lists "Audio".
        // Calling registerCreator on the collective for such a type is fatal; registerAssetCreator
        // has to drop it without a log line.
        outer.wavAudio = registerAudio;
        outer.oggAudio = registerAudio;
        // Started after loadConfig, so that the count covers registration alone.
        LogCapture capture;
        registerAssetCreators(context, outer);
        EXPECT_EQ(capture.size(), 0u);
        EXPECT_FALSE(collective->hasAssetType(hashName("Audio")));
        EXPECT_EQ(creatorCount(context), c.creators);
    }
}

TEST_F(AssetCreators, RegistrationWithoutAnAssetServiceIsFatal) {
    context->removeService(hashName("Collective"));
    EXPECT_FATAL(registerAssetCreators(context), "No asset service to register asset creators with");
    // The fixture still owns the collective; this puts the context back as it was before TearDown
    // runs.
    context->addService(hashName("Collective"), collective.get());
}

// Calls create directly on the creators, without registering them. Through getAsset a load
// exception would not show, since the storage moves on to the next creator.
TEST_F(AssetCreators, CreateGivesLoadedAssetsNullForRefusalsAndPassesLoadErrorsOn) {
    loadConfig(everyTypeConfig());
    // copy_file does not make missing folders, so they are created first.
    std::filesystem::create_directories(game.file("bitmaps"));
    std::filesystem::copy_file(imageFixtureDir() + "/pil_rgb_5x4.png", game.file("bitmaps/stone.png"));
    std::filesystem::copy_file(imageFixtureDir() + "/pil_rgb_top_6x2.tga", game.file("bitmaps/rock.tga"));
    // Just the eight-byte PNG signature with no chunks after it: the file is found and looks like
    // a PNG, but loading it must throw rather than give null.
    writeGameFile("bitmaps/cut.png", "\x89PNG\r\n\x1a\n");
    std::filesystem::create_directories(game.file("text"));
    std::filesystem::copy_file(fixturePath("text/texts.json"), game.file("text/menu.json"));

    struct Case {
        std::shared_ptr<AssetCreator> creator;
        const char* key;
        const char* format;  // of the asset made; null: no asset
        bool throws;
    };
    // A creator that finds no file of its own kind under the key gives null, even when another
    // kind is there: "rock" exists as a TGA and "stone" as a PNG. Null therefore means "not mine",
    // and an exception means "mine but unreadable".
    const Case cases[] = {
        {std::make_shared<PNGBitmapAssetCreator>(), "stone", "PNGBitmap", false},
        {std::make_shared<PNGBitmapAssetCreator>(), "rock", nullptr, false},  // only a TGA file
        {std::make_shared<JP2BitmapAssetCreator>(), "stone", nullptr, false},
        {std::make_shared<TGABitmapAssetCreator>(), "rock", "TGABitmap", false},
        {std::make_shared<PNGBitmapAssetCreator>(), "cut", nullptr, true},
        {std::make_shared<CTMMeshAssetCreator>(), "missing", nullptr, false},
        {std::make_shared<TextAssetCreator>(), "menu", "Text", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(typeid(*c.creator).name()) + " " + c.key);
        if (c.throws) {
            EXPECT_THROW(c.creator->create(collective.get(), HashId(c.key)), Exception);
            continue;
        }
        Asset* asset = c.creator->create(collective.get(), HashId(c.key));
        if (c.format == nullptr) {
            EXPECT_EQ(asset, nullptr);
            continue;
        }
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->formatType(), hashName(c.format));
        EXPECT_EQ(asset->assetType(), c.creator->assetType());
        // Nobody holds the asset yet; references are added once the storage takes it, and getAsset
        // returns a newly loaded one with a count of 2. With no reference to release, the test
        // deletes it directly.
        EXPECT_EQ(asset->referenceCount(), 0);
        delete asset;
    }
}

}  // namespace

}  // namespace vell::test
