#pragma once
// The "profiler" component: an on-screen graph of up to 8 values over the last ten seconds. Each
// channel is sampled once a frame through a callback and drawn as a coloured line over a
// half-transparent black panel in the lower-left part of the viewport (layer 1), through its own
// render object with the engine's debug 2-D program. Channels and sampling are driven by native
// code only; start-up does not register the type.
//
// All storage is allocated once with the component; sampling and drawing allocate nothing.
// Frame thread only, the callbacks included.

#include "components/DrawLimits.h"
#include "scene/Component.h"

#include <cstdint>

namespace vell {

class ComponentManager;
struct RenderableFunctions;

using ProfilerSampleCallback = float (*)(void* userData);

struct ProfilerSample {
    int64_t time = 0;  // the profiler's elapsed milliseconds when taken
    float value = 0.0f;
};

struct ProfilerChannel {
    char name[kProfilerNameSize] = {};
    float fullScale = 1.0f;  // the value drawn at the top of the panel
    void* userData = nullptr;
    ProfilerSampleCallback callback = nullptr;
    uint32_t readIndex = 0;   // the oldest sample kept
    uint32_t writeIndex = 0;  // the slot of the next sample; equal to readIndex: empty
    ProfilerSample samples[kProfilerSampleCount] = {};
};

enum ProfilerMode : uint32_t {
    ProfilerStopped = 0,
    ProfilerSampling = 1,
    ProfilerFrozen = 2,  // time runs, no new samples
};

struct ProfilerState {
    uint32_t mode = ProfilerStopped;
    ProfilerChannel channels[kProfilerChannelCount];
    uint32_t channelCount = 0;
    uint32_t layerMask = 2;  // layer 1
    RenderableObject* renderObject = nullptr;
    uint64_t elapsed = 0;  // milliseconds accumulated while sampling or frozen
    float points[kProfilerPointCount * 2] = {};
    uint32_t pointCount = 0;
};

class ProfilerComponent : public Component {
public:
    ProfilerComponent(Entity* entity, uint32_t id, const char* name);
    ~ProfilerComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "profiler"; }
    const char* getClassName() const override { return "ProfilerComponent"; }
    int32_t getRegistrationGroup() const override { return RegistrationDataUser; }
    // Puts the panel on its layer and starts the per-frame sample step (idle while stopped).
    void onRegister() override;
    // Stops, leaves the layer and returns the render object.
    void onUnregister() override;

    // Adds a channel with its name (cut at 31 characters), callback and full scale. A ninth channel
    // is refused (false, reported); a full scale of 0 or not finite is taken as 1.
    bool addChannel(const char* name, void* userData, ProfilerSampleCallback callback, float fullScale);
    void clearChannels();
    // Sampling from a new time base.
    void start();
    // Time, sampling and trimming halt; the graph stays as it is.
    void stop();
    // Time runs without new samples, so the graph empties within the window.
    void freeze();
    // Sampling again; time continues.
    void resume();

    // One frame of t milliseconds: time, trimming and (when sampling) one sample a channel.
    void sample(uint32_t milliseconds);
    // Builds channel i's polyline into the state's points (in clip space); the point count.
    uint32_t buildPoints(uint32_t channel);
    const ProfilerState& getState() const { return *state_; }

private:
    static void onPostTick(void* component, const TickEvent* event);
    // What every record of the kind is drawn with.
    static const RenderableFunctions kDrawFunctions;
    static void draw(RenderableObject* object);
    void drawPanel();

    ProfilerState* state_;  // owned
};

}  // namespace vell
