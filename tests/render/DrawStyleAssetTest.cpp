#include "TestSupport.h"

#include "assets/Collective.h"
#include "assets/formats/AssetCreators.h"
#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "render/DrawStyleAsset.h"
#include "render/DrawStyleAssetCreator.h"
#include "render/device/RendererShader.h"

#include <gtest/gtest.h>

#include <memory>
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
        context_->addService(hashName("Collective"), collective_.get());
        collective_->loadAssetsConfig({}, FilePath("files-config.json"));
        OuterAssetCreators outer;
        outer.drawStyles = &DrawStyleAssetCreator::registerAssetCreator;
        registerAssetCreators(context_, outer);
    }
    ~DrawStyleAssetTest() override {
        context_->removeService(hashName("Collective"));
        collective_.reset();
        CoreContext::destroy(context_);
    }

    // The style with one reference, or null.
    DrawStyleAsset* get(const char* name) {
        return static_cast<DrawStyleAsset*>(collective_->getAsset(hashName("DrawStyle"), HashId(name)));
    }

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
    const Case cases[] = {
        {"lit", {"Textured"}, {"Albedo", "Shadow"}},
        {"separators", {"Textured"}, {"Albedo", "Shadow"}},  // leading, doubled and trailing ";"
        {"one-three", {"Everything"}, {"Albedo", "Reflection", "Shadow"}},  // the first "draw-style"
        {"four-parts", {"A", "B", "C", "D"}, {"Albedo"}},
        {"longest-name", {"Textured"}, {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstu"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        test::LogCapture capture;
        DrawStyleAsset* style = get(c.style);
        ASSERT_NE(nullptr, style);
        EXPECT_EQ(0u, capture.size());
        EXPECT_EQ(hashName("DrawStyle"), style->assetType());
        EXPECT_EQ(hashName("DrawStyle"), style->formatType());
        EXPECT_EQ(static_cast<int32_t>(hashName(c.style)), style->getId());
        EXPECT_EQ(c.vertex, vertexNames(*style));
        EXPECT_EQ(c.fragment, fragmentNames(*style));
        for (uint32_t i = 0; i < style->fragmentPartCount(); ++i)
            EXPECT_EQ(hashName(style->fragmentPart(i).text), style->fragmentPart(i).hash);

        ShaderProgramDesc desc;
        desc.vertexParts[3] = "stale";
        style->getShaderDesc(desc);
        ASSERT_EQ(c.vertex.size(), desc.vertexPartCount);
        ASSERT_EQ(c.fragment.size(), desc.fragmentPartCount);
        for (uint32_t i = 0; i < kMaxShaderParts; ++i) {
            if (i < desc.vertexPartCount) {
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
        style->release();
    }
}

TEST_F(DrawStyleAssetTest, RefusedStylesLogWhyAndYieldNoAsset) {
    struct Case {
        const char* style;
        Names messages;
    };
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

// The asset service's config names "DrawStyle": without the creator in its slot nothing loads it.
TEST_F(DrawStyleAssetTest, OnlyTheRegisteredCreatorMakesStyles) {
    context_->removeService(hashName("Collective"));
    collective_ = std::make_unique<Collective>(context_);
    context_->addService(hashName("Collective"), collective_.get());
    collective_->loadAssetsConfig({}, FilePath("files-config.json"));
    registerAssetCreators(context_);
    EXPECT_EQ(nullptr, get("lit"));
}

}  // namespace
}  // namespace vell
