// The yard's line at the bottom of the screen shows the controls for its first seconds of game
// time and then goes: read from the notice's text and drawable while the real game steps the yard.

#include "DemoPlayerFixture.h"

#include "components/RenderableComponent.h"
#include "components/TextDataComponent.h"
#include "core/Hash.h"
#include "scene/Entity.h"
#include "scene/World.h"

#include <gtest/gtest.h>

#include <string>

namespace vell::test {
namespace {

constexpr uint32_t kFrameMs = 16;  // DemoPlayerFixture::frame
constexpr uint32_t framesFor(uint32_t ms) { return ms / kFrameMs; }
// The yard's loads settle within these; the hint is shown for six seconds.
constexpr uint32_t kSettleFrames = 30;
constexpr uint32_t kStillShownMs = 5000;
constexpr uint32_t kGoneMs = 7000;

class DemoControlsHintTest : public DemoPlayerFixture {
protected:
    Entity* notice() {
        Entity* scene = world().getRootEntity()->getChildByIndex(0);
        Entity* hud = scene == nullptr ? nullptr : scene->getChildById(hashName("hud"));
        return hud == nullptr ? nullptr : hud->getChildById(hashName("notice"));
    }
    const RenderableComponent* drawable() {
        return static_cast<const RenderableComponent*>(
            notice()->getComponentInheritedFrom(RenderableComponent::typeId()));
    }
    std::string text() {
        const auto* data =
            static_cast<const TextDataComponent*>(notice()->getComponentByType(TextDataComponent::typeId()));
        return data->getProperties().value(TextDataComponent::TextProperty).string();
    }
};

TEST_F(DemoControlsHintTest, TheYardShowsTheControlsForItsFirstSecondsOnly) {
    ASSERT_NO_FATAL_FAILURE(enterYard(kSettleFrames));
    ASSERT_NE(notice(), nullptr) << "the yard has no hud/notice";
    ASSERT_NE(drawable(), nullptr);
    for (const char* control : {"Walk", "Jump", "Zoom", "Esc"})
        EXPECT_NE(text().find(control), std::string::npos) << control << " missing from \"" << text() << "\"";
    EXPECT_TRUE(drawable()->isVisible());
    EXPECT_TRUE(drawable()->isOnLayers()) << "the hint is not drawn";

    ASSERT_NO_FATAL_FAILURE(frames(framesFor(kStillShownMs) - kSettleFrames));
    EXPECT_TRUE(drawable()->isOnLayers()) << "the hint went before its time";

    ASSERT_NO_FATAL_FAILURE(frames(framesFor(kGoneMs - kStillShownMs)));
    EXPECT_FALSE(drawable()->isVisible()) << "the hint never goes";
    EXPECT_FALSE(drawable()->isOnLayers());
}

}  // namespace
}  // namespace vell::test
