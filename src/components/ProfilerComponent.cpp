/*
 * Samples numbers through callbacks once a frame and draws each series as a line over a panel. The
 * post tick calls sample(), which advances the clock, trims old entries from every channel's ring
 * and stores new ones; the render object calls draw(), which has buildPoints() turn one ring at a
 * time into clip-space points. Both sides meet only in state_, where the mode decides how much of
 * sample() runs. Registration must come before anything is shown, since it creates the render
 * object and the tick.
 */
#include "components/ProfilerComponent.h"

#include "core/CString.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/math/Matrix33.h"
#include "core/math/Vector4.h"
#include "assets/formats/MeshData.h"
#include "render/RenderUtils.h"
#include "render/RenderableObject.h"
#include "gpu/Renderer.h"
#include "scene/ComponentManager.h"
#include "scene/LayerSystem.h"
#include "scene/VellContext.h"

#include <cmath>

namespace vell {

namespace {

const char* const kModule = "ProfilerComponent";
const NamedId kProfilerType("profiler");

// Channel colours by channel number modulo 8.
const Vector4 kChannelColours[kProfilerChannelCount] = {
    {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f},
    {0.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}, {0.5f, 1.0f, 0.0f, 1.0f},
};

// The panel: the unit square (-1, -1) to (1, 1) scaled by 0.4 and moved by (-0.5, -0.5).
constexpr Matrix33 kPanelTransform{{0.4f, 0.0f, 0.0f, 0.0f, 0.4f, 0.0f, -0.5f, -0.5f, 1.0f}};

// Steps round the ring: after the last slot comes slot 0.
uint32_t nextSlot(uint32_t index) { return (index + 1) % kProfilerSampleCount; }

}  // namespace

const RenderableFunctions ProfilerComponent::kDrawFunctions{&ProfilerComponent::draw};

ProfilerComponent::ProfilerComponent(Entity* entity, uint32_t id, const char* name)
    : Component(entity, id, name), state_(new ProfilerState()) {}

ProfilerComponent::~ProfilerComponent() { delete state_; }

uint32_t ProfilerComponent::typeId() { return kProfilerType; }

void ProfilerComponent::registerType(ComponentManager& manager) {
    manager.beginType("ProfilerComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&ProfilerComponent::create);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* ProfilerComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new ProfilerComponent(entity, instanceId, instanceName);
}

void ProfilerComponent::onRegister() {
    setRegistered();
    VellContext* engine = getContext();
    RenderableObject* object = allocateRenderableObject();
    // Without a render object the tick is still registered, so sampling works and only the panel
    // is absent.
    if (object != nullptr) {
        object->sortKey = 0;
        object->shader = engine != nullptr ? engine->debug2DProgram() : nullptr;
        object->visibilityMode = VisibilityAlways;
        // draw() is static and finds its way back to the component through this pointer.
        object->owner = this;
        object->materialKey = 0;
        object->functions = &kDrawFunctions;
        state_->renderObject = object;
    }
    registerTicks(8, TickPostTick, &ProfilerComponent::onPostTick);
    if (LayerSystem* layers = getLayerSystem(); layers != nullptr && object != nullptr)
        addRenderableToLayers(*layers, static_cast<int32_t>(state_->layerMask), object);
}

void ProfilerComponent::onUnregister() {
    state_->mode = ProfilerStopped;
    if (state_->renderObject != nullptr) {
        // The object leaves its layers before it is freed, or they would keep a pointer to a freed
        // record. The mask has to be the one used when it was added.
        if (LayerSystem* layers = getLayerSystem(); layers != nullptr)
            removeRenderableFromLayers(*layers, static_cast<int32_t>(state_->layerMask), state_->renderObject);
        freeRenderableObject(state_->renderObject);
        state_->renderObject = nullptr;
    }
    unregisterTicks();
}

bool ProfilerComponent::addChannel(const char* name, void* userData, ProfilerSampleCallback callback,
                                   float fullScale) {
    if (state_->channelCount == kProfilerChannelCount) {
        log(kModule, LogWarning, "Entity '%s': no room for channel '%s' (%u channels)", getEntityName(),
            name != nullptr ? name : "", kProfilerChannelCount);
        return false;
    }
    ProfilerChannel& channel = state_->channels[state_->channelCount];
    // A slot used before clearChannels() still holds its old samples and indices; the reset gives
    // the new channel an empty ring.
    channel = ProfilerChannel{};
    copyBounded(channel.name, name != nullptr ? name : "", kProfilerNameSize);
    // Values are divided by the full scale: one that divides by nothing sensible is taken as 1.
    channel.fullScale = std::isfinite(fullScale) && fullScale != 0.0f ? fullScale : 1.0f;
    channel.userData = userData;
    channel.callback = callback;
    ++state_->channelCount;
    return true;
}

// Only the count drops; the old contents stay in place, unread, until addChannel() overwrites
// them.
void ProfilerComponent::clearChannels() { state_->channelCount = 0; }

void ProfilerComponent::start() {
    state_->mode = ProfilerSampling;
    state_->elapsed = 0;
}

void ProfilerComponent::stop() { state_->mode = ProfilerStopped; }

void ProfilerComponent::freeze() { state_->mode = ProfilerFrozen; }

void ProfilerComponent::resume() { state_->mode = ProfilerSampling; }

void ProfilerComponent::onPostTick(void* component, const TickEvent* event) {
    static_cast<ProfilerComponent*>(component)->sample(event->milliseconds);
}

void ProfilerComponent::sample(uint32_t milliseconds) {
    ProfilerState& state = *state_;
    // While stopped even the clock stands still, so resume() continues without a gap in the graph.
    if (state.mode == ProfilerStopped) return;
    state.elapsed += milliseconds;
    // Signed on purpose: until a full window has passed the limit is negative, and no sample
    // counts as older.
    const int64_t oldest = static_cast<int64_t>(state.elapsed) - kProfilerWindowMilliseconds;
    // Trimming comes before the mode check below so that a frozen graph keeps losing old samples.
    // The inner loop ends when the next slot is writeIndex, so a channel with samples keeps at
    // least its newest.
    for (uint32_t i = 0; i < state.channelCount; ++i) {
        ProfilerChannel& channel = state.channels[i];
        // One sample older than the window stays, so the line reaches the panel's left edge.
        while (nextSlot(channel.readIndex) != channel.writeIndex &&
               channel.samples[nextSlot(channel.readIndex)].time < oldest)
            channel.readIndex = nextSlot(channel.readIndex);
    }
    if (state.mode != ProfilerSampling) return;
    for (uint32_t i = 0; i < state.channelCount; ++i) {
        ProfilerChannel& channel = state.channels[i];
        // A channel without a callback records 0 and so draws a line along the panel's bottom.
        const float value = channel.callback != nullptr ? channel.callback(channel.userData) : 0.0f;
        channel.samples[channel.writeIndex] = ProfilerSample{static_cast<int64_t>(state.elapsed), value};
        channel.writeIndex = nextSlot(channel.writeIndex);
    }
}

// Every call overwrites the one shared point buffer, so a channel's points must be drawn before
// the next channel's are built. An index past the channels leaves the buffer empty.
uint32_t ProfilerComponent::buildPoints(uint32_t index) {
    ProfilerState& state = *state_;
    state.pointCount = 0;
    if (index >= state.channelCount) return 0;
    const ProfilerChannel& channel = state.channels[index];
    const double elapsed = static_cast<double>(state.elapsed);
    // Runs from the oldest sample to the newest, so if the buffer fills up it is the newest ones
    // that are left out.
    for (uint32_t i = channel.readIndex; i != channel.writeIndex && state.pointCount < kProfilerPointCount;
         i = nextSlot(i)) {
        const ProfilerSample& sample = channel.samples[i];
        // The age is formed in double: milliseconds counts beyond float's exact range.
        const auto age = static_cast<float>((static_cast<double>(sample.time) - elapsed) /
                                            static_cast<double>(kProfilerWindowMilliseconds) +
                                            1.0);
        float* point = &state.points[2 * state.pointCount];
        // Maps onto the panel, which spans -0.9 to -0.1 on both axes. A sample taken now has age 1
        // and lands at -0.1; one half a window old has 0.5 and lands at -0.5.
        point[0] = age * 0.8f - 0.9f;
        // Half the full scale gives 0.5 * 0.8 - 0.9 = -0.5, the panel's middle. Nothing is
        // clamped: twice the full scale lands at 0.7, above the panel.
        point[1] = sample.value / channel.fullScale * 0.8f - 0.9f;
        ++state.pointCount;
    }
    return state.pointCount;
}

void ProfilerComponent::draw(RenderableObject* object) { static_cast<ProfilerComponent*>(object->owner)->drawPanel(); }

void ProfilerComponent::drawPanel() {
    Renderer* renderer = getRenderer();
    if (renderer == nullptr || renderer->currentProgram() == nullptr) return;
    setMatrix2D(*renderer, kPanelTransform);
    // Blending is needed for the half-transparent background alone; the channel colours all have
    // alpha 1.
    renderer->enableState(RenderStateBlend);
    renderer->setColor(Vector4{0.0f, 0.0f, 0.0f, 0.5f});
    drawFullScreenQuad(*renderer);
    renderer->disableState(RenderStateBlend);
    // The points are already in clip space, so the panel's transform must be gone before the lines
    // are drawn.
    resetMatrix2D(*renderer);
    for (uint32_t i = 0; i < state_->channelCount; ++i) {
        if (buildPoints(i) == 0) continue;
        renderer->setColor(kChannelColours[i % kProfilerChannelCount]);
        renderer->drawArrays2D(DRAW_MODE_LINE_STRIP, state_->points, static_cast<int32_t>(state_->pointCount));
    }
    renderer->disableState(RenderStateScissorTest);
}

}  // namespace vell
