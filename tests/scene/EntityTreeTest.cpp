/*
 * Checks how entity trees are read from JSON, written back, saved as templates and released, and
 * how the tag table hands out ids. Documents go through importText, whose result the test owns and
 * gives back with release(); exportText turns a tree into text again. Mistakes in a document are
 * either reported in the log while reading goes on, and gathered by a LogCapture made before the
 * import, or fatal. Counts of free entities and template references, taken before and after, show
 * that nothing stays held.
 */
#include "WorldTestSupport.h"

#include "core/DataStream.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/ReportOnce.h"
#include "core/math/Vector3.h"
#include "render/SimpleRenderManager.h"
#include "scene/EntityUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vell {
namespace {

class EntityTreeTest : public test::EngineFixture {
protected:
    EntityTreeTest() {
        // A template must be in place before a document that names it is read: without it the
        // entity is not made.
        for (const char* name : {"crate", "cart", "fresh", "loop", "ping", "pong"}) installTemplate(name);
    }

    // Reads in binary mode, so line ends arrive as stored. A file that cannot be opened gives an
    // empty string and no error of its own.
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Steps down from parent by names joined with '/', so "load/lid" is the lid below load. The
    // cast is needed because resolveEntityPath is given a non-const entity; the tests only read
    // through the result.
    Entity* child(const Entity* parent, const char* path) {
        NamePath p;
        p.parse(path);
        return resolveEntityPath(const_cast<Entity*>(parent), p);
    }
    // getTags fills ids and returns how many it wrote. Order and repeats are kept, so comparing
    // the list checks content, count and order at once.
    std::vector<std::string> tagNames(const Entity* e) {
        uint8_t ids[kMaxEntityTags];
        std::vector<std::string> names;
        for (uint32_t i = 0, n = e->getTags(ids); i < n; ++i) names.push_back(tags.getTagName(ids[i]));
        return names;
    }
    std::vector<std::string> childNames(const Entity* e) {
        std::vector<std::string> names;
        for (const Entity& c : e->getChildren()) names.push_back(c.getName());
        return names;
    }

    // The fixture scene's shape, checked on the tree read from the file and on the one read back.
    void expectScene(const Entity* root) {
        // A caller that makes the tree by another route must give the root this name, as the
        // template test does with instantiate("scene-root").
        EXPECT_STREQ("scene-root", root->getName());
        EXPECT_EQ((std::vector<std::string>{"level", "lit"}), tagNames(root));
        // ASSERT_EQ ends this function but not the test that called it.
        ASSERT_EQ(4u, root->getComponentCount());
        EXPECT_EQ(5.0f, weight(root, "left"));
        EXPECT_EQ(6.0f, weight(root, "right"));
        // The id used for the look-up and the class are two things: the component found under
        // "script" has the class Door.
        const Component* door = root->getComponentById(hashName("script"));
        ASSERT_NE(nullptr, door);
        EXPECT_EQ(hashName("Door"), door->getClassId());
        EXPECT_EQ(7.0f, door->getProperties().value(0).floatValue);
        EXPECT_EQ((std::vector<std::string>{"cart1", "box", "plain"}), childNames(root));

        const Entity* cart = child(root, "cart1");
        EXPECT_STREQ("cart", cart->getTemplateName());
        EXPECT_EQ((std::vector<std::string>{"rolling"}), tagNames(cart));
        EXPECT_EQ(8.0f, weight(cart));
        EXPECT_EQ(4.0f, weight(child(cart, "load")));
        EXPECT_EQ(9.0f, weight(child(cart, "load/lid")));
        const Component* lid = child(cart, "load/lid")->getComponentById(hashName("probe"));
        EXPECT_EQ(hashName("scene-root"), lid->getProperties().value(2).hashId().hash);
        EXPECT_EQ((std::vector<std::string>{"pickup", "wooden"}), tagNames(child(cart, "load")));
        EXPECT_EQ(1.0f, weight(child(cart, "wheel")));

        const Entity* box = child(root, "box");
        // box is written back with its id and template only, so the weight 2, the lid's 0.5 and
        // the position are crate's own values.
        EXPECT_EQ(2.0f, weight(box));
        EXPECT_EQ(0.5f, weight(child(box, "lid")));
        EXPECT_EQ((Vector3{1, 2, 3}), box->getSpatial()->getLocalPosition());

        const Entity* inner = child(root, "plain/inner");
        const PropertyContainer& properties = inner->getComponentById(hashName("probe"))->getProperties();
        EXPECT_EQ((Vector3{1, 0, 0}), properties.value(1).vector3);
        EXPECT_EQ(42u, properties.value(2).hashId().hash);
        EXPECT_EQ((std::vector<std::string>{"quiet"}), tagNames(child(root, "plain")));
    }
};

// Both trees must pass expectScene, and writing the second must give the same text as the first,
// so a value lost or moved in one round shows up in the next.
TEST_F(EntityTreeTest, TheFixtureSceneLoadsTicksExportsAndReadsBackTheSameTree) {
    World* world = World::create();
    WorldSetup setup;
    setup.services = &services;
    setup.renderManagers = &createRenderManager;
    ASSERT_TRUE(world->init(setup));

    // Made after the world is set up, so messages from init do not count and the size of 0 below
    // speaks for the reading alone.
    test::LogCapture capture;
    Entity* scene = importText(readFile(test::fixturePath("world/scene.json")), "scene");
    ASSERT_NE(nullptr, scene);
    EXPECT_EQ(0u, capture.size());
    expectScene(scene);

    scene->attachTo(world->getRootEntity());
    ASSERT_TRUE(scene->construct());
    EXPECT_TRUE(world->tick(100));
    EXPECT_TRUE(world->areAllEntitiesLoaded());

    // Taken after construct and tick, so a checked value that running the world had changed would
    // show up in expectScene(again).
    const std::string written = exportText(scene);
    Entity* again = importText(written, "again");
    ASSERT_NE(nullptr, again);
    expectScene(again);
    EXPECT_EQ(written, exportText(again));
    // A class other than the type is written; an instance keeps only what differs.
    EXPECT_NE(std::string::npos, written.find(R"({"type":"script","class":"Door","weight":7})")) << written;
    EXPECT_NE(std::string::npos, written.find(R"({"id":"box","template":"crate"})")) << written;

    again->release();
    scene->release();
    world->shutdown();
    World::free(world);
}

// A problem in the root's id or template leaves nothing to return, so importText gives null. One
// further down costs only the child, component or tag it concerns.
TEST_F(EntityTreeTest, ReadingProblemsAreReportedAndReadingGoesOn) {
    struct Case {
        const char* json;
        const char* message;
        bool made;
    };
    // A repeated component or entity key in one JSON object is a separate element, read in order.
    // An id of 48 characters and a component name of 32 are already too long. The prefix "test: "
    // is the document name used when importText is called without one.
    const Case cases[] = {
        {R"({"entity": {"component": {"type": "probe"}}})", "test: Id attribute missing", false},
        {R"({"entity": {"id": "e", "template": "nothing"}})",
         "test: entity 'e', property 'template': could not load Template 'nothing': no file templates/nothing.json: "
         "the entity is not made",
         false},
        {R"({"entity": {"id": "e", "component": {"type": "nope", "name": "x"}, "component": {"type": "probe"}}})",
         "test: entity 'e': there is no component type 'nope': component 'x' is not made", true},
        {R"({"entity": {"id": "e", "entity": {"id": "a"}, "entity": {"tags": "x"}, "entity": {"id": "b"}}})",
         "test: Id attribute missing", true},
        {R"({"entity": {"id": "e", "entity": {"id": "c", "template": "gone"}, "entity": {"id": "b"}}})",
         "test: entity 'e/c', property 'template': could not load Template 'gone': no file templates/gone.json: the "
         "entity is not made",
         true},
        // Names longer than their records are refused instead of ending the process.
        {R"({"entity": {"id": "a-name-of-exactly-forty-eight-characters-is-long"}})",
         "test: Id too long: a-name-of-exactly-forty-eight-characters-is-long", false},
        {R"({"entity": {"id": "e", "component": {"type": "probe", "name": "thirty-two-characters-are-a-lot!"}}})",
         "test: Component name too long: 'thirty-two-characters-are-a-lot!'; Entity 'e'", true},
        {R"({"entity": {"id": "e", "tags": "ok;twenty-eight-characters-too-many"}})",
         "test: Tag name too long: twenty-eight-characters-too-many", true},
    };
    // Compared again after the last document, so entities begun for documents that gave null must
    // have been returned as well.
    const uint32_t freeBefore = entities->getFreeCount();
    for (const Case& c : cases) {
        test::LogCapture capture;
        Entity* e = importText(c.json);
        EXPECT_TRUE(capture.contains("entity_io", c.message)) << c.message;
        // With the check above, this means that the expected message is the only one.
        EXPECT_EQ(1u, capture.size()) << c.json;
        EXPECT_EQ(c.made, e != nullptr) << c.json;
        if (e != nullptr) e->release();
    }
    EXPECT_EQ(freeBefore, entities->getFreeCount());

    // The failed child leaves its siblings, in order.
    Entity* e = importText(cases[3].json);
    // cases[3] is the fourth row: children a, one without an id, and b. A row put in above it
    // would change the document read here.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), childNames(e));
    e->release();
}

// Each mistake names the file and the entity's path from the file's root, and for a value the
// component and the property; read again with the services' ReportOnce, it is not said again.
TEST_F(EntityTreeTest, MistakesNameTheirFileEntityComponentAndPropertyOnce) {
    struct Case {
        const char* json;
        const char* module;
        int level;
        const char* message;  // after "templates/t.json: "
    };
    // Unknown properties and entries, a second child with the same id and attrs for a component
    // the entity lacks are warnings; values or elements of the wrong kind and an unlisted class
    // are errors. Spellings such as wieght and compnent are the input under test, so correcting
    // them would remove the mistake. The root must still be made in each row.
    const Case cases[] = {
        {R"({"entity": {"id": "e", "entity": {"id": "c", "component": {"type": "probe", "weight": "heavy"}}}})",
         "PropertyContainer", LogError,
         "entity 'e/c', component 'probe', property 'weight': \"heavy\" is not a valid float value"},
        {R"({"entity": {"id": "e", "component": {"type": "probe", "name": "p", "wieght": 2}}})", "PropertyContainer",
         LogWarning, "entity 'e', component 'probe': unknown property 'wieght' ignored"},
        {R"({"entity": {"id": "e", "component": {"type": "script", "class": "Door", "weight": [1]}}})",
         "PropertyContainer", LogError, "entity 'e', component 'Door', property 'weight': an array is not a valid "
                                        "float value"},
        {R"({"entity": {"id": "e", "template": "crate", "attrs": {"entity": "lid", "component": "probe",
            "weight": true}}})",
         "PropertyContainer", LogError,
         "entity 'e/lid', attrs of component 'probe', property 'weight': true is not a valid float value"},
        {R"({"entity": {"id": "e", "component": [{"type": "probe"}]}})", "entity_io", LogError,
         "entity 'e': 'component' is an array, not an object: ignored"},
        {R"({"entity": {"id": "e", "entity": "c"}})", "entity_io", LogError,
         "entity 'e': 'entity' is a text, not an object: ignored"},
        {R"({"entity": {"id": "e", "tags": ["a"]}})", "entity_io", LogError,
         "entity 'e': 'tags' is an array, not a text: ignored"},
        {R"({"entity": {"id": "e", "compnent": {"type": "probe"}, "color": 1}})", "entity_io", LogWarning,
         "entity 'e': unknown entry 'compnent' ignored"},
        {R"({"entity": {"id": "e", "component": {"type": 5}, "component": {"type": "probe"}}})", "entity_io",
         LogError, "entity 'e': a component whose 'type' is a number, not a text, is ignored"},
        {R"({"entity": {"id": "e", "entity": {"id": 5}}})", "entity_io", LogError,
         "entity 'e/(no id)': 'id' is a number, not a text: ignored"},
        {R"({"entity": {"id": "e", "template": "crate", "attrs": {"component": ["probe"]}}})", "entity_io", LogError,
         "entity 'e': an attrs element whose 'component' is an array, not a text, is ignored"},
        {R"({"entity": {"id": "e", "component": {"type": "probe", "offset": "1,x"}}})", "PropertyContainer", LogError,
         "entity 'e', component 'probe', property 'offset': \"1,x\" is not a valid vec3 value"},
        {R"({"entity": {"id": "e", "component": {"type": "script", "class": "Window"}}})", "entity_io", LogError,
         "entity 'e': the script class 'Window' is not listed in scripts.json as a class: component 'script' is "
         "not made"},
        {R"({"entity": {"id": "e", "entity": {"id": "c"}, "entity": {"id": "d"}, "entity": {"id": "c"}}})",
         "entity_io", LogWarning, "entity 'e': a second child has the id 'c'"},
        {R"({"entity": {"id": "e", "template": "crate", "attrs": {"entity": "lid", "component": "prob",
            "weight": 9}}})",
         "entity_io", LogWarning,
         "entity 'e/lid': an attrs element names the component 'prob', which the entity does not have: ignored"},
    };
    // One ReportOnce serves the whole table and both readings. A row therefore has to expect a
    // message that no earlier row has caused, or its first reading would not find it.
    ReportOnce once;
    services.readerReports = &once;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        for (int reading = 0; reading < 2; ++reading) {
            test::LogCapture capture;
            Entity* e = importText(c.json, "templates/t.json");
            ASSERT_NE(nullptr, e);
            e->release();
            const std::string message = std::string("templates/t.json: ") + c.message;
            bool found = false;
            for (const test::LogRecord& record : capture.records()) {
                // Only messages that place a mistake at an entity are judged. In the second
                // reading any of them fails the test; in the first, others beside the expected one
                // are let through.
                if (record.message.find("entity '") == std::string::npos) continue;  // not a place report
                EXPECT_EQ(reading, 0) << record.message;
                if (record.module == c.module && record.level == c.level && record.message == message) found = true;
            }
            EXPECT_EQ(found, reading == 0) << message;
        }
    }
    // once is local to this test while services belongs to the fixture, so the pointer is cleared
    // before once goes out of scope.
    services.readerReports = nullptr;
}

// Two components of one type on an entity are two places: each is named by its name, or by its
// number among those of its type, and each mistake once.
TEST_F(EntityTreeTest, EachOfTwoComponentsOfOneTypeIsNamedAtItsOwnPlace) {
    struct Case {
        const char* json;
        std::vector<std::string> messages;  // after "templates/t.json: entity 'e', "
    };
    // Numbers count components of the same type, named or not, and skip other types: in probe,
    // spatial, probe the last is number 2, not 3. A name equal to the type counts as no name, so
    // the third probe of the second case is number 3. A Door and a plain script share a type but
    // are already told apart by the class shown, so neither gets a number or a name.
    const Case cases[] = {
        {R"({"entity": {"id": "e", "component": {"type": "probe", "weight": "heavy"}, "component": {"type": "spatial"},
            "component": {"type": "probe", "weight": "heavy", "wieght": 1}}})",
         {"component 'probe' number 1, property 'weight': \"heavy\" is not a valid float value",
          "component 'probe' number 2, property 'weight': \"heavy\" is not a valid float value",
          "component 'probe' number 2: unknown property 'wieght' ignored"}},
        {R"({"entity": {"id": "e", "component": {"type": "probe", "name": "left", "weight": "heavy"},
            "component": {"type": "probe", "weight": "heavy"}, "component": {"type": "probe", "name": "probe",
            "offset": "1"}}})",
         {"component 'probe' named 'left', property 'weight': \"heavy\" is not a valid float value",
          "component 'probe' number 2, property 'weight': \"heavy\" is not a valid float value",
          "component 'probe' number 3, property 'offset': \"1\" is not a valid vec3 value"}},
        {R"({"entity": {"id": "e", "component": {"type": "script", "class": "Door", "weight": "heavy"},
            "component": {"type": "script", "name": "other", "weight": "heavy"}}})",
         {"component 'Door', property 'weight': \"heavy\" is not a valid float value",
          "component 'script', property 'weight': \"heavy\" is not a valid float value"}},
        // A name two of them share is a mistake of its own, and each is named by its number among
        // those of that name too; a component of another type may bear it.
        {R"({"entity": {"id": "e", "component": {"type": "spatial", "name": "left"},
            "component": {"type": "probe", "name": "left", "weight": "heavy"},
            "component": {"type": "probe", "weight": "heavy"}, "component": {"type": "probe", "name": "left",
            "weight": "heavy"}}})",
         {"2 components of type 'probe' are named 'left': a look-up by that name finds the first of them only",
          "component 'probe' named 'left' number 1, property 'weight': \"heavy\" is not a valid float value",
          "component 'probe' number 2, property 'weight': \"heavy\" is not a valid float value",
          "component 'probe' named 'left' number 2, property 'weight': \"heavy\" is not a valid float value"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Fresh for each case, because cases share messages: the one for probe number 2 with the
        // weight "heavy" is expected in three of them, and a shared ReportOnce would hold it back.
        ReportOnce once;
        services.readerReports = &once;
        for (int reading = 0; reading < 2; ++reading) {
            test::LogCapture capture;
            Entity* e = importText(c.json, "templates/t.json");
            ASSERT_NE(nullptr, e);
            e->release();
            // The full list is compared in order, so an extra message fails too, unlike in the
            // test above.
            std::vector<std::string> said;
            for (const test::LogRecord& record : capture.records()) said.push_back(record.message);
            std::vector<std::string> expected;
            // For the second reading expected stays empty. In the first, a message starting with
            // "component" follows the entity after a comma, others after a colon: "2 components of
            // type" starts with 2, so it becomes "entity 'e': 2 components of type".
            if (reading == 0)
                for (const std::string& message : c.messages)
                    expected.push_back("templates/t.json: entity 'e'" +
                                       std::string(message.rfind("component", 0) == 0 ? ", " : ": ") + message);
            EXPECT_EQ(expected, said);
        }
        services.readerReports = nullptr;
    }
}

// A component without a type, an attrs element without a component and an attrs path that leads
// nowhere end the whole reading. No tree comes back for the test to release, so the reader itself
// has to give back what it had made.
TEST_F(EntityTreeTest, BrokenElementsAreFatalAndReleaseWhatWasBuilt) {
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {R"({"entity": {"id": "e", "entity": {"id": "c", "component": {"weight": 2}}}})",
         "test: Component is missing type attribute; Entity 'c'"},
        // A name of its own and no type: its name is not compared with a type it lacks.
        {R"({"entity": {"id": "e", "entity": {"id": "c", "component": {"name": "t1", "weight": 2},
            "component": {"type": "probe", "class": "probe      "}}}})",
         "test: Component is missing type attribute; Entity 'c'"},
        {R"({"entity": {"id": "e", "template": "crate", "attrs": {"entity": "nowhere", "component": "probe"}}})",
         "test: Invalid entity path: nowhere"},
        {R"({"entity": {"id": "e", "template": "crate", "attrs": {"weight": 3}}})",
         "test: Component id missing from template specialization."},
    };
    // getTemplate hands out a reference that the test gives back at its end. Held throughout, it
    // keeps crate's count readable; the two documents that instantiate crate must return their own
    // references, or the final count is too high.
    TemplateAsset* crate = getTemplate("crate");
    const int32_t heldBefore = crate->referenceCount();
    const uint32_t freeBefore = entities->getFreeCount();
    for (const Case& c : cases) EXPECT_FATAL(importText(c.json), c.message);
    EXPECT_EQ(freeBefore, entities->getFreeCount());
    EXPECT_EQ(heldBefore, crate->referenceCount());
    crate->release();
}

// A value that does not parse is its property's error: the rest of the tree is made as written.
TEST_F(EntityTreeTest, AMalformedPropertyKeepsTheTreeAndItsOtherValues) {
    TemplateAsset* crate = getTemplate("crate");
    const int32_t heldBefore = crate->referenceCount();
    const uint32_t freeBefore = entities->getFreeCount();
    // In both documents the bad offset comes before the weight of 3, so the weight check shows
    // that reading went on after the error. The first sets it in a component of its own, the
    // second through attrs on a template's lid.
    const char* documents[] = {
        R"({"entity": {"id": "e", "entity": {"id": "ok", "component": {"type": "probe"}},
            "entity": {"id": "bad", "component": {"type": "probe", "offset": "1,x", "weight": 3}}}})",
        R"({"entity": {"id": "e", "template": "crate", "attrs": {"entity": "lid", "component": "probe",
            "offset": "oops", "weight": 3}}})",
    };
    // Runs in step with documents: entry i names the child whose weight document i sets. The loop
    // bound of 2 has to follow both.
    const char* const changed[] = {"bad", "lid"};
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(documents[i]);
        test::LogCapture capture;
        Entity* e = importText(documents[i]);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(1u, capture.size());
        EXPECT_EQ(3.0f, weight(child(e, changed[i])));
        e->release();
        EXPECT_EQ(freeBefore, entities->getFreeCount());
        EXPECT_EQ(heldBefore, crate->referenceCount());
    }
    crate->release();
}

// An instance takes its components and children from its template. Component and entity entries
// beside "template" are dropped without a message: the single record is about the attrs element.
TEST_F(EntityTreeTest, InstancesIgnoreOwnElementsAndMissingComponents) {
    test::LogCapture capture;
    Entity* e = importText(R"({"entity": {"id": "e", "template": "crate",
        "component": {"type": "spatial"}, "entity": {"id": "extra"},
        "attrs": {"component": "missing", "weight": 9},
        "attrs": {"entity": "lid", "component": "probe", "weight": 3}}})");
    ASSERT_NE(nullptr, e);
    ASSERT_EQ(1u, capture.size());
    EXPECT_TRUE(capture.contains("entity_io", "test: entity 'e': an attrs element names the component 'missing', "
                                              "which the entity does not have: ignored"));
    // An added spatial would make three components here, and extra would be a second child. The
    // weight of e stays at crate's 2, since the 9 was meant for a component that e lacks.
    EXPECT_EQ(2u, e->getComponentCount());
    EXPECT_EQ((std::vector<std::string>{"lid"}), childNames(e));
    EXPECT_EQ(2.0f, weight(e));
    EXPECT_EQ(3.0f, weight(child(e, "lid")));
    // Only what differs from crate is written: the lid's weight of 3, but not the 2 of e itself.
    EXPECT_EQ(R"({"entity":{"id":"e","template":"crate","attrs":{"entity":"lid","component":"probe","weight":3}}})",
              exportText(e));
    e->release();
}

TEST_F(EntityTreeTest, AnInstanceWhoseTemplateIsGoneKeepsItsName) {
    Entity* e = importText(R"({"entity": {"id": "e", "template": "crate", "tags": "extra"}})");
    ASSERT_NE(nullptr, e);
    // Both steps are needed: the file could supply the template again, and so could the asset
    // already loaded. The entity made from it lives on.
    std::filesystem::remove(std::filesystem::path(game.path()) / "templates" / "crate.json");
    collective->releaseAsset(templateTypeId(), templateKey("crate"));
    test::LogCapture capture;
    // The result holds the id and the template's name only; the tag from the document is not in
    // it.
    EXPECT_EQ(R"({"entity":{"id":"e","template":"crate"}})", exportText(e));
    EXPECT_TRUE(capture.contains("entity_io", "exportEntityTree: Template asset not found: crate"));
    e->release();
}

TEST_F(EntityTreeTest, UnnamedComponentsOfOneTypeShareTheTypeId) {
    Entity* e = importText(R"({"entity": {"id": "e", "component": {"type": "probe", "weight": 2},
        "component": {"type": "probe", "weight": 3}}})");
    ASSERT_EQ(2u, e->getComponentCount());
    for (uint32_t i = 0; i < 2; ++i) {
        // Without a name, a component takes its type as its name and the hash of that as its id.
        // The two are then told apart by their order alone, which the export keeps without writing
        // a name.
        EXPECT_EQ(hashName("probe"), e->getComponents()[i]->getId());
        EXPECT_STREQ("probe", e->getComponents()[i]->getName());
    }
    EXPECT_EQ(R"({"entity":{"id":"e","component":{"type":"probe","weight":2},)"
              R"("component":{"type":"probe","weight":3}}})",
              exportText(e));
    e->release();
}

TEST_F(EntityTreeTest, TagsByNameUseTheEngineTable) {
    // Semicolons separate tags, spaces around a name are cut, empty pieces are skipped and repeats
    // are kept, so this text gives a, b, a.
    Entity* e = importText(R"({"entity": {"id": "e", "tags": " a ;; b; ;a "}})");
    EXPECT_EQ((std::vector<std::string>{"a", "b", "a"}), tagNames(e));
    EXPECT_TRUE(hasTagByName(tags, e, "b"));
    // Looking up a name does not enter it in the table: after both questions about "never-added"
    // the count below is still 3, for a, b and c.
    EXPECT_FALSE(hasTagByName(tags, e, "never-added"));
    EXPECT_EQ(kNoTag, tags.findTagId("never-added"));
    addTagByName(tags, e, "c");
    EXPECT_TRUE(hasTagByName(tags, e, "c"));
    EXPECT_EQ(3u, tags.getCount());
    e->release();
}

TEST_F(EntityTreeTest, TheTagTableHoldsSixtyFourNames) {
    // A table of its own, so ids start at 0 and follow the order of first use: t0 gets 0 and t63
    // gets 63.
    EntityTagTable table;
    for (uint32_t i = 0; i < kMaxTagNames; ++i) EXPECT_EQ(i, table.getTagId(("t" + std::to_string(i)).c_str()));
    // With the table full, a known name still gets its old id and takes no new slot; a new name is
    // fatal.
    EXPECT_EQ(3u, table.getTagId("t3"));
    EXPECT_STREQ("t63", table.getTagName(63));
    EXPECT_FATAL(table.getTagId("one-too-many"), "Out of entity tags");
}

TEST_F(EntityTreeTest, ATreeWrittenAsATemplateReadsBackAsOne) {
    Entity* e = importText(readFile(test::fixturePath("world/scene.json")));
    ASSERT_TRUE(exportEntityTreeToAsset(services, e, templateKey("saved")));
    // Reads back what the export stored under the key "saved", so the tree passes through the
    // template assets and not through exportText. This reference, the copy and e are each released
    // below.
    TemplateAsset* saved = getTemplate("saved");
    ASSERT_NE(nullptr, saved);
    Entity* copy = saved->instantiate("scene-root");
    expectScene(copy);
    copy->release();
    saved->release();
    e->release();
}

}  // namespace
}  // namespace vell
