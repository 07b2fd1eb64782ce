/*
 * Checks a manifest that pairs template ids with numeric guids: how guids are chosen, how full the
 * table may get, and what survives a save and a load. Every test starts with an empty manifest
 * made from its own core, plus an environment rooted in a temporary folder. Tests that load build
 * a further manifest from the same core and destroy it themselves, so what they read there can
 * only have come from the file.
 */
#include "TestSupport.h"

#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "scene/TemplateManifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vell {
namespace {

class TemplateManifestTest : public ::testing::Test {
protected:
    TemplateManifestTest() : environment(FilePath(folder.path().c_str())) {
        // The constructor argument and the base path name the same folder, so a file saved under a
        // relative name is found again by load and by folder.file().
        environment.setBasePath(FilePath(folder.path().c_str()));
        core = CoreContext::create(CoreContextDesc{}, 0);
        manifest = TemplateManifest::create(core);
    }
    ~TemplateManifestTest() override {
        // The manifest was created from the core, so it goes first.
        TemplateManifest::destroy(manifest);
        CoreContext::destroy(core);
    }
    // The temporary stream closes at the end of the statement, so the file is complete when write
    // returns.
    void write(const char* name, const std::string& text) { std::ofstream(folder.file(name)) << text; }

    // Must stay declared before environment, whose initializer reads folder.path().
    test::TempDir folder;
    Environment environment;
    CoreContext* core = nullptr;
    TemplateManifest* manifest = nullptr;
};

TEST_F(TemplateManifestTest, GuidsPreferTheNameHashThenItsFNVHash) {
    const HashId door("door");
    EXPECT_EQ(hashName("door"), manifest->generateGuid(door));
    manifest->add(door, hashName("door"));
    EXPECT_EQ(hashNameFNV("door"), manifest->generateGuid(door));
    // With both hashes of "door" in use there is no candidate left, and generateGuid answers 0 and
    // logs.
    manifest->add(HashId("other"), hashNameFNV("door"));
    test::LogCapture capture;
    EXPECT_EQ(0u, manifest->generateGuid(door));
    EXPECT_TRUE(capture.contains("template_manifest", "Couldn't generate unique id for door"));

    EXPECT_EQ(hashName("door"), manifest->getGuid(door));
    EXPECT_STREQ("other", manifest->findByGuid(hashNameFNV("door")).id.text);
    // findByGuid returns a reference even for an unknown guid, so isValidEntry has to tell a hit
    // from a miss.
    EXPECT_FALSE(TemplateManifest::isValidEntry(manifest->findByGuid(12345)));
    EXPECT_EQ(0u, manifest->getGuid(HashId("absent")));
}

TEST_F(TemplateManifestTest, ThePoolHoldsAThousandAndTwentyFourEntries) {
    // Guids start at 1 because getGuid answers 0 for an absent id.
    for (uint32_t i = 0; i < kManifestCapacity; ++i)
        ASSERT_NE(nullptr, manifest->add(HashId(("t" + std::to_string(i)).c_str()), i + 1));
    test::LogCapture capture;
    EXPECT_EQ(nullptr, manifest->add(HashId("late"), 5000));
    EXPECT_TRUE(capture.contains("template_manifest", "Couldn't allocate template entry; pool empty"));
    EXPECT_EQ(kManifestCapacity, manifest->getCount());
    EXPECT_EQ(0u, manifest->getGuid(HashId("late")));
}

TEST_F(TemplateManifestTest, SavedEntriesLoadBackIncludingNumberIds) {
    manifest->add(HashId("crate"), 7);
    // 4000000000 is above 2147483647, so a guid squeezed through a signed 32-bit integer would not
    // survive.
    manifest->add(HashId("#42"), 4000000000u);
    ASSERT_TRUE(manifest->save(environment, FilePath("manifest.json")));

    TemplateManifest* loaded = TemplateManifest::create(core);
    loaded->load(environment, FilePath("manifest.json"));
    EXPECT_EQ(2u, loaded->getCount());
    EXPECT_EQ(7u, loaded->getGuid(HashId("crate")));
    const TemplateManifestEntry& numbered = loaded->findByGuid(4000000000u);
    // The id "#42" comes back as the bare hash 42 without text.
    EXPECT_EQ(42u, numbered.id.hash);
    EXPECT_STREQ("", numbered.id.text);
    TemplateManifest::destroy(loaded);
}

// Entries sharing a guid are found most recent first; a save and a load keep that order, and so
// the file: saving what was loaded writes the same file.
TEST_F(TemplateManifestTest, ASavedManifestLoadsBackInTheSameOrder) {
    manifest->add(HashId("crate"), 7);
    manifest->add(HashId("barrel"), 8);
    manifest->add(HashId("cart"), 7);
    ASSERT_STREQ("cart", manifest->findByGuid(7).id.text);
    ASSERT_TRUE(manifest->save(environment, FilePath("once.json")));

    TemplateManifest* loaded = TemplateManifest::create(core);
    loaded->load(environment, FilePath("once.json"));
    EXPECT_STREQ("cart", loaded->findByGuid(7).id.text);
    ASSERT_TRUE(loaded->save(environment, FilePath("twice.json")));
    auto text = [&](const char* name) {
        std::ifstream in(folder.file(name));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(text("once.json"), text("twice.json"));
    TemplateManifest::destroy(loaded);
}

TEST_F(TemplateManifestTest, LoadingReportsWhatItSkips) {
    write("no-templates.json", R"({"other": {}})");
    // The repeated "template" key makes order matter. The third entry lacks both attributes and
    // yields two messages, an object as id counts as missing, and only "c" with guid 9 is kept.
    write("partial.json", R"({"templates": {"template": {"id": "a"}, "template": {"guid": 3},
        "template": {}, "template": {"id": "b", "guid": true}, "template": {"id": 5, "guid": 2},
        "template": {"id": {"x": 1}, "guid": 4}, "template": {"id": "c", "guid": 9}}})");
    struct Case {
        const char* file;
        std::vector<std::string> messages;
        uint32_t count;
    };
    const Case cases[] = {
        {"missing.json", {"File not found: missing.json"}, 0},
        {"no-templates.json", {"Invalid file; templates-tag missing"}, 0},
        {"partial.json",
         {"'guid' attribute missing", "'id' attribute missing", "'id' attribute missing", "'guid' attribute missing",
          "'guid' attribute is not a number", "'id' attribute is not a string", "'id' attribute missing"},
         1},
    };
    for (const Case& c : cases) {
        TemplateManifest* m = TemplateManifest::create(core);
        test::LogCapture capture;
        m->load(environment, FilePath(c.file));
        std::vector<std::string> messages;
        // Other modules may log during a load, so only the manifest's own records are compared.
        for (const test::LogRecord& r : capture.records())
            if (r.module == "template_manifest") messages.push_back(r.message);
        EXPECT_EQ(c.messages, messages) << c.file;
        EXPECT_EQ(c.count, m->getCount()) << c.file;
        TemplateManifest::destroy(m);
    }
}

}  // namespace
}  // namespace vell
