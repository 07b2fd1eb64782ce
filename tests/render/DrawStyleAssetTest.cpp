/*
 * Checks that draw-style files become assets with ordered vertex and fragment part names, and that
 * unfit files give null and the expected errors. The fixture creates a core context, registers an
 * asset service on it, loads the service's config and then registers the creators; its tests ask
 * that service for styles by name and release what they get. Expected results come from
 * hand-written tables and, in one test, from running jq over the same files. A separate test feeds
 * text to a style directly, with no service involved.
 */
#include "TestSupport.h"

#include "assets/Collective.h"
#include "assets/formats/AssetCreators.h"
#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "render/DrawStyleAsset.h"
#include "render/DrawStyleAssetCreator.h"
#include "gpu/RendererShader.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vell {
namespace {

using Names = std::vector<std::string>;

// The styles in tests/fixtures/render/drawstyles, loaded through the asset service with the
// engine's creators, the draw styles' in their slot.
class DrawStyleAssetTest : public ::testing::Test {
protected:
    DrawStyleAssetTest() : documentsEnv_("VELL_DOCUMENTS_DIR", documents_.path()) {
        context_ = CoreContext::create(CoreContextDesc{}, 0);
        context_->environment()->setBasePath(FilePath(test::fixturePath("render/drawstyles")));
        collective_ = std::make_unique<Collective>(context_);
        // The context gets a raw pointer while collective_ keeps ownership, so the service has to
        // be removed from the context before the object is freed.
        context_->addService(hashName("Collective"), collective_.get());
        collective_->loadAssetsConfig({}, FilePath("files-config.json"));
        OuterAssetCreators outer;
        outer.drawStyles = &DrawStyleAssetCreator::registerAssetCreator;
        registerAssetCreators(context_, outer);
    }
    ~DrawStyleAssetTest() override {
        // Undoes the constructor in reverse: the raw pointer leaves the context first, then the
        // service goes, and last the context it was built with.
        context_->removeService(hashName("Collective"));
        collective_.reset();
        CoreContext::destroy(context_);
    }

    // The style with one reference, or null.
    DrawStyleAsset* get(const char* name) {
        // The cast is unchecked and relies on the type hash "DrawStyle" yielding DrawStyleAsset
        // objects. A non-null result must be given back with release().
        return static_cast<DrawStyleAsset*>(collective_->getAsset(hashName("DrawStyle"), HashId(name)));
    }

    // Copies the names into strings, so lists compare by content and don't depend on the asset
    // staying alive.
    static Names vertexNames(const DrawStyleAsset& style) {
        Names names;
        for (uint32_t i = 0; i < style.vertexPartCount(); ++i) names.emplace_back(style.vertexPart(i).text);
        return names;
    }
    static Names fragmentNames(const DrawStyleAsset& style) {
        Names names;
        for (uint32_t i = 0; i < style.fragmentPartCount(); ++i) names.emplace_back(style.fragmentPart(i).text);
        return names;
    }

    // Must stay declared before documentsEnv_, whose initializer reads its path. Both are ready
    // before the constructor body creates the context.
    test::TempDir documents_;
    test::ScopedEnv documentsEnv_;
    CoreContext* context_ = nullptr;
    std::unique_ptr<Collective> collective_;
};

TEST_F(DrawStyleAssetTest, LoadsThePartListsInOrder) {
    struct Case {
        const char* style;
        Names vertex;
        Names fragment;
    };
    // The last row's name is 26 capitals plus 21 small letters, 47 characters, the longest
    // accepted. "long-name" in the next test covers the refused side.
    const Case cases[] = {
        {"lit", {"Textured"}, {"Albedo", "Shadow"}},
        {"separators", {"Textured"}, {"Albedo", "Shadow"}},  // leading, doubled and trailing ";"
        {"one-three", {"Everything"}, {"Albedo", "Reflection", "Shadow"}},  // the first "draw-style"
        {"four-parts", {"A", "B", "C", "D"}, {"Albedo"}},
        {"longest-name", {"Textured"}, {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstu"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // Starts before the load, so a message from any module while loading fails the size check
        // below.
        test::LogCapture capture;
        DrawStyleAsset* style = get(c.style);
        ASSERT_NE(nullptr, style);
        EXPECT_EQ(0u, capture.size());
        EXPECT_EQ(hashName("DrawStyle"), style->assetType());
        EXPECT_EQ(hashName("DrawStyle"), style->formatType());
        // Ids are signed: a hash with its top bit set comes back as a negative number, hence the
        // cast.
        EXPECT_EQ(static_cast<int32_t>(hashName(c.style)), style->getId());
        EXPECT_EQ(c.vertex, vertexNames(*style));
        EXPECT_EQ(c.fragment, fragmentNames(*style));
        for (uint32_t i = 0; i < style->fragmentPartCount(); ++i)
            EXPECT_EQ(hashName(style->fragmentPart(i).text), style->fragmentPart(i).hash);

        ShaderProgramDesc desc;
        // Fills the last slot beforehand to show that getShaderDesc clears what it doesn't use.
        // "lit" has one vertex part, so slot 3 must end up null; for "four-parts" it must hold "D"
        // instead.
        desc.vertexParts[3] = "stale";
        style->getShaderDesc(desc);
        ASSERT_EQ(c.vertex.size(), desc.vertexPartCount);
        ASSERT_EQ(c.fragment.size(), desc.fragmentPartCount);
        for (uint32_t i = 0; i < kMaxShaderParts; ++i) {
            if (i < desc.vertexPartCount) {
                // Comparing two char pointers compares addresses, not text, so a copied name would
                // fail here. The description is therefore usable only while the style is held.
                EXPECT_EQ(style->vertexPart(i).text, desc.vertexParts[i]);  // points into the asset
            } else {
                EXPECT_EQ(nullptr, desc.vertexParts[i]);
            }
            if (i < desc.fragmentPartCount) {
                EXPECT_EQ(style->fragmentPart(i).text, desc.fragmentParts[i]);
            } else {
                EXPECT_EQ(nullptr, desc.fragmentParts[i]);
            }
        }
        // Comes after the last use of desc, whose pointers lead into this style.
        style->release();
    }
}

TEST_F(DrawStyleAssetTest, RefusedStylesLogWhyAndYieldNoAsset) {
    struct Case {
        const char* style;
        Names messages;
    };
    // The messages must match in full and in order. "no-shaders" expects two, so a missing vertex
    // list must not stop the fragment check. An empty list means that DrawStyleAsset itself logs
    // nothing, whatever other modules report.
    const Case cases[] = {
        {"fragment-only", {"fragment-only: No vertex shader attribute defined"}},
        {"no-shaders",
         {"no-shaders: No vertex shader attribute defined", "no-shaders: No fragment shader attribute defined"}},
        {"not-a-style", {"not-a-style: Not a draw-style tree"}},
        // A value that is not a string is no attribute of the style.
        {"number-value", {"number-value: No vertex shader attribute defined"}},
        {"five-parts", {"five-parts: More than 4 fragment shader parts"}},
        {"long-name", {"long-name: A fragment shader part name is longer than 47 characters"}},
        {"broken", {}},
        {"absent", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        test::LogCapture capture;
        EXPECT_EQ(nullptr, get(c.style));
        Names messages;
        for (const test::LogRecord& record : capture.records())
            if (record.module == "DrawStyleAsset") {
                EXPECT_EQ(LogError, record.level);
                messages.push_back(record.message);
            }
        EXPECT_EQ(c.messages, messages);
    }
}

// A style read straight from a stream, outside any asset service, names itself in its errors.
TEST(DrawStyleAssetStreamTest, AStyleOutsideTheAssetServiceNamesItselfInItsErrors) {
    // Three ways to fail: no text at all, an object cut short, and well-formed JSON whose style
    // has no attributes.
    for (const char* text : {"", "{", R"({"draw-style": {}})"}) {
        SCOPED_TRACE(text);
        test::LogCapture capture;
        DrawStyleAsset style(nullptr, HashId("loose"));
        StaticDataStream stream(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
        EXPECT_FALSE(style.loadFromStream(stream));
        bool named = false;
        // Looks through the records of all modules, since it matters only that some message
        // carries the name.
        for (const test::LogRecord& record : capture.records())
            named = named || record.message.find("loose") != std::string::npos;
        EXPECT_TRUE(named);
    }
}

// Every style fixture read by jq (tests/fixtures/render/drawstyles/parts.jq) as well: a file jq
// reads with at most 4 parts a list and names of at most 47 characters loads with exactly jq's
// parts; any other file loads nothing.
TEST_F(DrawStyleAssetTest, LoadsWhatJqReadsAndNothingElse) {
    const std::string dir = test::fixturePath("render/drawstyles");
    size_t loaded = 0, refused = 0;
    // The file name without its extension doubles as the style name passed to get().
    for (const auto& file : std::filesystem::directory_iterator(dir + "/styles")) {
        const std::string name = file.path().stem().string();
        SCOPED_TRACE(name);
        // The quotes keep paths with spaces whole in the shell. jq's own complaints are dropped
        // because some fixtures are malformed on purpose.
        const std::string command = "jq -r -n --stream -f '" + dir + "/parts.jq' '" + file.path().string() + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(nullptr, pipe);
        std::string out;
        char chunk[256];
        // Reads until the pipe is drained, before pclose waits for the command. The chunk has no
        // terminator, so exactly n bytes are appended.
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
        const int status = pclose(pipe);
        ASSERT_NE(-1, status);
        ASSERT_TRUE(WIFEXITED(status)) << command;
        // The shell exits with 127 when it can't find a command. Unchecked, a missing jq would
        // look like a file that jq refuses.
        ASSERT_NE(127, WEXITSTATUS(status)) << "jq is not installed";

        // jq's parts of each list; "loads" while every list is there and within the limits.
        Names lists[2];
        bool loads = WEXITSTATUS(status) == 0 && out != "none\n";
        std::istringstream lines(out);
        // The first line is the vertex list, the second the fragment list. A name followed by
        // tab-separated "Albedo" and "Shadow" gives {"Albedo", "Shadow"}.
        for (Names& list : lists) {
            std::string line, field;
            if (!std::getline(lines, line)) break;
            std::istringstream fields(line);
            std::getline(fields, field, '\t');  // the attribute's name
            while (std::getline(fields, field, '\t')) list.push_back(field);
            if (list == Names{"absent"} || list.size() > kMaxShaderParts) loads = false;
            // The extra 1 is the terminator: 47 characters need 48 bytes and fit, 48 need 49 and
            // don't.
            for (const std::string& part : list)
                if (part.size() + 1 > sizeof(HashId::text)) loads = false;
        }

        test::LogCapture capture;
        DrawStyleAsset* style = get(name.c_str());
        EXPECT_EQ(loads, style != nullptr) << "jq read:\n" << out;
        if (style == nullptr) {
            ++refused;
            continue;
        }
        ++loaded;
        EXPECT_EQ(lists[0], vertexNames(*style));
        EXPECT_EQ(lists[1], fragmentNames(*style));
        style->release();
    }
    // Both counters must move, or an empty directory or a one-sided set of fixtures would pass
    // without testing anything.
    EXPECT_GT(loaded, 0u);
    EXPECT_GT(refused, 0u);
}

// The asset service's config names "DrawStyle": without the creator in its slot nothing loads it.
TEST_F(DrawStyleAssetTest, OnlyTheRegisteredCreatorMakesStyles) {
    // The fixture has already registered the draw-style creator, so the service is replaced by a
    // fresh one. It is removed first because the assignment below destroys the old object.
    context_->removeService(hashName("Collective"));
    collective_ = std::make_unique<Collective>(context_);
    context_->addService(hashName("Collective"), collective_.get());
    collective_->loadAssetsConfig({}, FilePath("files-config.json"));
    registerAssetCreators(context_);
    // "lit" loads in the first test, so null here comes from the creator left out above.
    EXPECT_EQ(nullptr, get("lit"));
}

}  // namespace
}  // namespace vell
