// The font asset and text data components in a world over a real asset service and the core
// task manager's worker: which text is laid out, when layouts start and finish, and the
// failures of missing components and assets.

#include "TestSupport.h"
#include "WaitFor.h"

#include "assets/Collective.h"
#include "assets/formats/AssetCreators.h"
#include "assets/formats/FontFaceAsset.h"
#include "components/FontAssetComponent.h"
#include "components/TextDataComponent.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "core/TaskManager.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/VellContext.h"
#include "scene/UpdateDispatcher.h"
#include "scene/World.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vell {
namespace {

// Stands in for the drawable the text data component looks for.
class TestRenderable : public Component {
public:
    using Component::Component;
    static uint32_t typeId() { return hashName("renderable"); }
    static Component* create(Entity* e, uint32_t id, const char* name) { return new TestRenderable(e, id, name); }
    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "renderable"; }
    int32_t getRegistrationGroup() const override { return RegistrationDataUser; }
    void onRegister() override { setRegistered(); }
    void onUnregister() override { unregisterTicks(); }
};

class TextDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        core = CoreContext::create(CoreContextDesc{}, CoreContextWithTaskManager);
        core->environment()->setBasePath(FilePath(game.path()));
        engine = VellContext::create(core);
        engine->setPlatform(PlatformSetup{});
        writeFile("files-config.json", R"({"types": [
            {"id": "FontFace", "paths": [{"path": "fonts", "extensions": [".ttf"], "type": "binary", "flags": ["source"]}]},
            {"id": "Text", "paths": [{"path": "text", "extensions": [".json"], "type": "text", "flags": ["source"]}]}]})");
        engine->getCollective()->loadAssetsConfig({}, FilePath("files-config.json"));
        registerAssetCreators(core);
        std::filesystem::create_directories(game.file("fonts"));
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", game.file("fonts/sans.ttf"));
        writeFile("fonts/broken.ttf", "no glyphs in here");
        writeFile("text/menu.json", R"({"texts": {
            "entry": {"id": "score", "text": "Score %s of %s%"},
            "entry": {"id": "four", "text": "%s%s%s%s"},
            "entry": {"id": "greeting", "text": "Hello %s!"}}})");
        ComponentManager& types = *engine->getComponentManager();
        FontAssetComponent::registerType(types);
        TextDataComponent::registerType(types);
        types.beginType("RenderableComponent", int32_t(TestRenderable::typeId()), 0);
        types.setFactory(&TestRenderable::create);
        types.endType(int32_t(TestRenderable::typeId()));
        world = World::create();
        WorldSetup setup;
        setup.services = engine->getSceneServices();
        ASSERT_TRUE(world->init(setup));
    }
    void TearDown() override {
        if (world != nullptr) World::free(world);
        // Cancelled layouts deliver before the asset service goes.
        core->coreTaskManager()->stop();
        VellContext::destroy(engine);
        CoreContext::destroy(core);
    }

    void writeFile(const std::string& relative, const std::string& content) {
        std::filesystem::path path = std::filesystem::path(game.path()) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    // An entity with the components named, attached to the world; its text data is returned.
    TextDataComponent* textEntity(const char* font = "sans", bool withRenderable = true, const char* table = nullptr) {
        Entity* e = engine->getEntityContext()->createEntity("label");
        if (font != nullptr) {
            Component* f = add(e, FontAssetComponent::typeId());
            f->getMutableProperties().mutableValue(FontAssetComponent::AssetProperty).hashId() = HashId(font);
        }
        auto* text = static_cast<TextDataComponent*>(add(e, TextDataComponent::typeId()));
        if (table != nullptr)
            text->getMutableProperties().mutableValue(TextDataComponent::AssetProperty).hashId() = HashId(table);
        if (withRenderable) add(e, TestRenderable::typeId());
        e->attachTo(world->getRootEntity());
        return text;
    }
    Component* add(Entity* e, uint32_t type) {
        Component* c = engine->getComponentManager()->createComponent(e, type, nullptr);
        EXPECT_NE(nullptr, c);
        e->addComponent(c);
        return c;
    }
    // Constructs the entity and waits for its assets to arrive.
    void construct(TextDataComponent* text) {
        Entity* e = text->getEntity();
        ASSERT_TRUE(e->construct());
        ASSERT_TRUE(test::pollUntil([&] { return e->isReady(); }, [&] { engine->update(); }))
            << "the entity's data never arrived";
    }
    // Sets a text property and tells the component, as a script or the tree importer does.
    void setString(TextDataComponent* text, uint8_t index, const std::string& value) {
        text->getMutableProperties().mutableValue(index).string() = value;
        text->getMutableProperties().notifyChanged(&index, 1);
    }
    void setEntry(TextDataComponent* text, const char* id) {
        uint8_t index = TextDataComponent::AssetEntryIdProperty;
        text->getMutableProperties().mutableValue(index).hashId() = HashId(id);
        text->getMutableProperties().notifyChanged(&index, 1);
    }
    // A frame: the preTick starts a layout when one is due.
    void tick() { ASSERT_TRUE(world->tick(16)); }
    // Lets the worker run every submitted layout to its end and delivers the completions.
    void finishLayouts() {
        core->coreTaskManager()->stop();
        core->coreTaskManager()->start();
    }
    // A frame and the layout it started, finished.
    void layOut() {
        tick();
        finishLayouts();
    }

    // What the layout of this text looks like with the component's face and default settings.
    void expectImageOf(TextDataComponent* text, const std::u32string& expected) {
        ASSERT_TRUE(text->hasTextBitmap());
        auto* font = static_cast<FontAssetComponent*>(
            text->getEntity()->getComponentInheritedFrom(FontAssetComponent::typeId()));
        auto job = std::make_unique<TextLayoutJob>();
        job->fontFace = font->getFontFace();
        job->length = uint32_t(expected.size());
        std::copy(expected.begin(), expected.end(), job->text);
        layoutTextJob(*job);
        const Bitmap& image = text->getTextBitmap();
        EXPECT_EQ(text->getTextMetrics().width, job->metrics.width);
        ASSERT_EQ(image.width(), job->resultImage.width());
        ASSERT_EQ(image.height(), job->resultImage.height());
        EXPECT_TRUE(std::equal(image.pixels(), image.pixelsEnd(), job->resultImage.pixels()))
            << "the image is not that of " << std::string(expected.begin(), expected.end());
    }

    test::TempDir game;
    CoreContext* core = nullptr;
    VellContext* engine = nullptr;
    World* world = nullptr;
};

TEST_F(TextDataTest, EntriesTakeTheUserTextsInTheirPlaces) {
    struct Case {
        const char* entry;
        std::vector<std::string> userTexts;
        std::u32string expected;
    };
    const Case cases[] = {
        {"score", {"3", "10"}, U"Score 3 of 10%"},                 // a final "%" stays
        {"four", {"a", "b", "c"}, U"abc%s"},                       // a fourth place stays as written
        {"greeting", {"Zo\xc3\xab"}, U"Hello Zo\u00eb!"},          // user texts are UTF-8
        {"greeting", {"\xff"}, U"Hello \uFFFD!"},
        // User texts keep their markup: a size past every bound still finishes, clamped.
        {"greeting", {"((s9999999999999999))x"}, U"Hello ((s9999999999999999))x!"},
        {"missing", {}, U"fallback"},                              // an unknown entry uses "text"
    };
    TextDataComponent* text = textEntity("sans", true, "menu");
    setString(text, TextDataComponent::TextProperty, "fallback");
    construct(text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        for (size_t i = 0; i < c.userTexts.size(); ++i)
            setString(text, uint8_t(TextDataComponent::UserText0Property + i), c.userTexts[i]);
        setEntry(text, c.entry);
        layOut();
        EXPECT_TRUE(text->isTextReady());
        expectImageOf(text, c.expected);
    }
}

// A script that sets "asset" (a language switched in play) has the label show the new table's
// entry; until it arrives the "text" property shows.
TEST_F(TextDataTest, ANewTableNameShowsThatTablesEntry) {
    writeFile("text/de.json", R"({"texts": {"entry": {"id": "greeting", "text": "Hallo %s!"}}})");
    TextDataComponent* text = textEntity("sans", true, "de");
    setString(text, TextDataComponent::UserText0Property, "Ada");
    setEntry(text, "greeting");
    construct(text);
    layOut();
    expectImageOf(text, U"Hallo Ada!");
    for (const char* table : {"menu", "de", "menu"}) {
        SCOPED_TRACE(table);
        uint8_t index = TextDataComponent::AssetProperty;
        text->getMutableProperties().mutableValue(index).hashId() = HashId(table);
        text->getMutableProperties().notifyChanged(&index, 1);
        EXPECT_FALSE(text->isTextReady());
        ASSERT_TRUE(test::pollUntil([&] { return text->getState()->textAsset != nullptr; }, [&] { engine->update(); }));
        layOut();
        EXPECT_TRUE(text->isTextReady());
        expectImageOf(text, std::string(table) == "de" ? U"Hallo Ada!" : U"Hello Ada!");
    }
}

// A table withdrawn by a new empty name before it arrived still lets the entity become ready.
TEST_F(TextDataTest, ATableNameEmptiedBeforeItsTableArrivesLeavesTheLabelReady) {
    TextDataComponent* text = textEntity("sans", true, "menu");
    setString(text, TextDataComponent::TextProperty, "plain");
    ASSERT_TRUE(text->getEntity()->construct());
    ASSERT_EQ(text->getState()->textAsset, nullptr);
    uint8_t index = TextDataComponent::AssetProperty;
    text->getMutableProperties().mutableValue(index).hashId() = HashId();
    text->getMutableProperties().notifyChanged(&index, 1);
    ASSERT_TRUE(test::pollUntil([&] { return text->getEntity()->isReady(); }, [&] { engine->update(); }));
    layOut();
    expectImageOf(text, U"plain");
}

// An entry the table lacks, and a table whose entries are not where the reader looks, are each
// named once, however often the label is laid out.
TEST_F(TextDataTest, AMissingEntryAndEntriesUnderAnotherKeyAreNamedOnce) {
    writeFile("text/strings.json", R"({"strings": {"entry": {"id": "greeting", "text": "Hi"}}})");
    writeFile("text/items.json", R"({"texts": {"item": {"id": "greeting", "text": "Hi"}}})");
    struct Case {
        const char* table;
        const char* entry;
        const char* said;
    };
    const Case cases[] = {
        {"menu", "farewell", "the text table text/menu.json has no entry \"farewell\": the \"text\" property is shown instead"},
        {"strings", "greeting",
         "The text table text/strings.json holds no \"texts\" object, so the table has no entries (a table is "
         "{\"texts\": {\"entry\": {\"id\": ..., \"text\": ...}, ...}}); its \"strings\" is not read"},
        {"items", "greeting", "The text table text/items.json has \"item\" in \"texts\", which is not read: entries are named \"entry\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        test::LogCapture capture;
        TextDataComponent* text = textEntity("sans", true, c.table);
        setEntry(text, c.entry);
        construct(text);
        for (const char* user : {"a", "b", "c"}) {
            setString(text, TextDataComponent::UserText0Property, user);
            layOut();
        }
        const auto said = [&] {
            size_t count = 0;
            for (const test::LogRecord& record : capture.records())
                count += record.message.find(c.said) != std::string::npos ? 1 : 0;
            return count;
        };
        EXPECT_EQ(said(), 1u);
        // A second label over the same table: the table's mistakes were its file's, already named.
        TextDataComponent* again = textEntity("sans", true, c.table);
        setEntry(again, "greeting");
        construct(again);
        layOut();
        EXPECT_EQ(said(), 1u);
        text->getEntity()->detach();
        again->getEntity()->detach();
    }
}

TEST_F(TextDataTest, TheTextPropertyIsUtf8) {
    TextDataComponent* text = textEntity();
    setString(text, TextDataComponent::TextProperty, "K\xc3\xa4se \xe2\x82\xac");
    construct(text);
    EXPECT_FALSE(text->isTextReady());
    EXPECT_EQ(text->getLayoutScale(), 1.0f);  // before the first layout
    layOut();
    EXPECT_TRUE(text->isTextReady());
    expectImageOf(text, U"K\u00e4se \u20ac");
    EXPECT_EQ(text->getLayoutScale(), 1.0f);
    // The material takes the image; the metrics stay.
    text->releaseTextBitmap();
    EXPECT_FALSE(text->hasTextBitmap());
    EXPECT_GT(text->getTextMetrics().width, 0);
}

// A text set before the frame's post-tick is drawn in that frame: the layout the pre-tick started
// is finished there, and one a change made stale since is dropped for the new text's.
TEST_F(TextDataTest, AChangeDuringALayoutIsLaidOutInTheSameFrame) {
    TextDataComponent* text = textEntity();
    setString(text, TextDataComponent::TextProperty, "old");
    construct(text);
    tick();
    EXPECT_TRUE(text->isTextReady());
    expectImageOf(text, U"old");
    EXPECT_EQ(text->getState()->pendingLayout, nullptr);

    // A fixed step changes the text while the layout the pre-tick started for "older" runs.
    setString(text, TextDataComponent::TextProperty, "older");
    struct Step {
        TextDataComponent* text;
        bool sawLayout = false;
    } step{text};
    TickEntry* entry = world->getUpdateDispatcher()->add(0, TickFixedTick, &step, [](void* user, const TickEvent*) {
        auto& s = *static_cast<Step*>(user);
        if (s.sawLayout) return;
        s.sawLayout = s.text->getState()->pendingLayout != nullptr;
        uint8_t index = TextDataComponent::TextProperty;
        s.text->getMutableProperties().mutableValue(index).string() = "new";
        s.text->getMutableProperties().notifyChanged(&index, 1);
    });
    ASSERT_TRUE(world->tick(50));  // at least one fixed step
    world->getUpdateDispatcher()->remove(entry);
    EXPECT_TRUE(step.sawLayout) << "the pre-tick started a layout that runs beside the steps";
    EXPECT_TRUE(text->isTextReady());
    expectImageOf(text, U"new");
}

TEST_F(TextDataTest, ColourAloneLaysNothingOut) {
    TextDataComponent* text = textEntity();
    setString(text, TextDataComponent::TextProperty, "same");
    construct(text);
    layOut();
    text->releaseTextBitmap();
    uint8_t index = TextDataComponent::TextColorProperty;
    text->getMutableProperties().mutableValue(index).vector4 = Vector4{1, 0, 0, 1};
    text->getMutableProperties().notifyChanged(&index, 1);
    tick();
    EXPECT_EQ(text->getState()->pendingLayout, nullptr);
    EXPECT_TRUE(text->isTextReady());
    EXPECT_FALSE(text->hasTextBitmap());
}

TEST_F(TextDataTest, SetTextPtrReplacesThePropertyText) {
    TextDataComponent* text = textEntity();
    setString(text, TextDataComponent::TextProperty, "property");
    const std::u32string direct = U"direct \u20ac";
    text->setTextPtr(reinterpret_cast<const uint32_t*>(direct.c_str()));  // not registered: nothing
    EXPECT_FALSE(text->isTextReady());
    construct(text);
    text->setTextPtr(reinterpret_cast<const uint32_t*>(direct.c_str()));
    layOut();
    expectImageOf(text, direct);

    text->setTextPtr(nullptr);  // changes nothing
    EXPECT_TRUE(text->isTextReady());
    EXPECT_FALSE(text->getState()->dirty);

    const uint32_t empty[] = {0};
    text->setTextPtr(empty);
    EXPECT_FALSE(text->isTextReady());
    layOut();
    expectImageOf(text, U"property");

    // A text longer than the layout keeps is cut, with a warning.
    std::u32string longText;
    while (longText.size() < 3000) longText += U"word ";
    test::LogCapture capture;
    text->setTextPtr(reinterpret_cast<const uint32_t*>(longText.c_str()));
    EXPECT_EQ(text->getState()->directLength, kMaxLayoutCodePoints);
    EXPECT_TRUE(capture.contains("TextDataComponent",
                                 "Text set on 'label' is longer than 2047 characters; the rest is dropped"));
    uint8_t index = TextDataComponent::TextMaxWidthProperty;
    text->getMutableProperties().mutableValue(index).uintValue = 300;
    layOut();
    EXPECT_TRUE(text->isTextReady());
}

TEST_F(TextDataTest, TheLayoutFollowsThePixelDensity) {
    engine->setScreenMetrics(Vector2{320, 240}, 1, 2.0f, 0.0f);
    TextDataComponent* text = textEntity();
    setString(text, TextDataComponent::TextProperty, "dense");
    construct(text);
    layOut();
    EXPECT_FLOAT_EQ(text->getState()->layoutDensity, 144.0f);
    EXPECT_FLOAT_EQ(text->getLayoutScale(), 1.0f);
    engine->setScreenMetrics(Vector2{320, 240}, 1, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(text->getLayoutScale(), 0.5f);
}

// A label whose picture is more than a screen shows is laid out at a lower resolution, drawn at its
// size all the same, and named once for the label however often it is laid out again.
TEST_F(TextDataTest, APictureLargerThanAScreenIsNamedOnceForTheLabel) {
    engine->setScreenMetrics(Vector2{320, 240}, 1, 3.0f, 0.0f);
    test::LogCapture capture;
    TextDataComponent* text = textEntity();
    std::string lines;
    for (int line = 0; line < 18; ++line) lines += std::string(line == 0 ? "" : "\n") + std::string(20, 'W');
    setString(text, TextDataComponent::TextProperty, lines);
    PropertyContainer& properties = text->getMutableProperties();
    properties.mutableValue(TextDataComponent::FontHeightProperty).floatValue = 128.0f;
    properties.mutableValue(TextDataComponent::TextMaxWidthProperty).uintValue = 2634;
    construct(text);
    layOut();
    ASSERT_TRUE(text->isTextReady());
    const float density = text->getState()->layoutDensity;
    EXPECT_LT(density, 216.0f);
    EXPECT_FLOAT_EQ(text->getLayoutScale(), 216.0f / density);
    const TextMetrics& metrics = text->getTextMetrics();
    EXPECT_LE(uint64_t(metrics.width) * uint64_t(metrics.height), kMaxTextPicturePixels);
    EXPECT_GT(uint64_t(metrics.width) * uint64_t(metrics.height), kMaxTextPicturePixels * 9 / 10);
    // Again with another text as large.
    setString(text, TextDataComponent::TextProperty, lines + "W");
    layOut();
    std::vector<std::string> named;
    for (const test::LogRecord& record : capture.records())
        if (record.message.find("entity 'label', component 'text-data': its picture of ") != std::string::npos)
            named.push_back(record.message);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_NE(named[0].find(" pixels): it is laid out at "), std::string::npos) << named[0];
    EXPECT_NE(named[0].find(" dots per inch instead of 216, at its size on screen"), std::string::npos) << named[0];
}

TEST_F(TextDataTest, MissingComponentsAndAssetsAreReported) {
    test::LogCapture capture;
    // No font component: reported, never laid out, and the entity deconstructs cleanly.
    TextDataComponent* fontless = textEntity(nullptr);
    EXPECT_FALSE(fontless->getEntity()->construct());  // the error fails the construction
    layOut();
    EXPECT_FALSE(fontless->isTextReady());
    EXPECT_TRUE(fontless->hasError());
    const std::string message =
        "Entity: 'label' Component: 'TextDataComponent': Component type 'font-asset' requested for entity 'label'";
    EXPECT_TRUE(capture.contains("Component", message));
    fontless->getEntity()->detach();

    // No renderable either way.
    TextDataComponent* undrawn = textEntity("sans", false);
    EXPECT_FALSE(undrawn->getEntity()->construct());
    layOut();
    EXPECT_FALSE(undrawn->isTextReady());
    undrawn->getEntity()->detach();

    // A font component without an asset never announces, so its entity never completes.
    TextDataComponent* unnamed = textEntity("");
    EXPECT_FALSE(unnamed->getEntity()->construct());
    EXPECT_TRUE(capture.contains("Component",
                                 "Entity: 'label' Component: 'FontAssetComponent': Requires a valid font-face asset id"));
    EXPECT_FALSE(unnamed->getEntity()->isReady());
    unnamed->getEntity()->detach();

    // A face that does not load stops the game.
    TextDataComponent* broken = textEntity("broken");
    EXPECT_TRUE(broken->getEntity()->construct());
    ASSERT_TRUE(test::pollUntil([&] { return broken->getEntity()->isReady(); }, [&] { engine->update(); }));
    EXPECT_TRUE(capture.contains("FontAssetComponent", "Failed to load font asset for label."));
    EXPECT_TRUE(engine->hasFatalError());
    engine->clearFatalError();
    layOut();
    EXPECT_FALSE(broken->isTextReady());
}

TEST_F(TextDataTest, DeconstructionCancelsWhatIsUnderway) {
    // A text table still loading and a font face still on its way.
    TextDataComponent* loading = textEntity("sans", true, "menu");
    ASSERT_TRUE(loading->getEntity()->construct());
    loading->getEntity()->detach();
    // A layout submitted and not yet delivered: the fixed step lets the label go while it runs.
    TextDataComponent* running = textEntity();
    setString(running, TextDataComponent::TextProperty, "running");
    construct(running);
    struct Step {
        TextDataComponent* text;
        bool detached = false;
    } step{running};
    TickEntry* entry = world->getUpdateDispatcher()->add(0, TickFixedTick, &step, [](void* user, const TickEvent*) {
        auto& s = *static_cast<Step*>(user);
        if (s.detached) return;
        ASSERT_NE(s.text->getState()->pendingLayout, nullptr);
        s.text->getEntity()->detach();
        s.detached = true;
    });
    ASSERT_TRUE(world->tick(50));  // at least one fixed step
    world->getUpdateDispatcher()->remove(entry);
    EXPECT_TRUE(step.detached);
    finishLayouts();
    // A component that never registered.
    TextDataComponent* never = textEntity();
    never->onUnregister();
    EXPECT_EQ(never->getState(), nullptr);
    for (int i = 0; i < 3; ++i) engine->update();
}

}  // namespace
}  // namespace vell
