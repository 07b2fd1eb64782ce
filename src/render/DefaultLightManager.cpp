/*
 * Keeps point lights per layer, ranks them by their influence on a queried box, and reduces each
 * layer's ranking to one light uniform. collectLights and resolveLights both rebuild the rankings
 * through buildLists; resolveLights then also writes the uniforms, blending where several lights
 * count. The point queries and list getters read whatever ranking the last such call left, so they
 * give nothing before one, or after a point light is added or removed. Those changes also raise a
 * version number, which renderVersion raises further when a light's own state differs.
 */
#include "render/DefaultLightManager.h"

#include "core/Log.h"
#include "core/math/BoundingBox.h"
#include "render/LightObject.h"
#include "render/LightOcclusionResolver.h"
#include "gpu/RendererShader.h"

#include <algorithm>
#include <functional>

namespace vell {

namespace {

const char* const kModule = "LightManager";

// A light this near the box centre has no direction to add; below this the summed direction
// counts as cancelled out.
constexpr float kBlendEpsilon = 1e-6f;

// The first element of the address-ordered set not below light.
template <typename T, typename Key>
typename std::vector<T>::iterator findOrdered(std::vector<T>& set, LightObject* light, Key key) {
    // std::less gives a total order even for pointers to unrelated objects, which a bare < does
    // not promise.
    return std::lower_bound(set.begin(), set.end(), light,
                            [&](const T& a, LightObject* b) { return std::less<LightObject*>()(key(a), b); });
}

// Returns false when the light is not in the set, so callers can leave their lists and version
// alone.
template <typename T, typename Key>
bool eraseOrdered(std::vector<T>& set, LightObject* light, Key key) {
    auto at = findOrdered(set, light, key);
    if (at == set.end() || key(*at) != light) return false;
    set.erase(at);
    return true;
}

}  // namespace

DefaultLightManager::DefaultLightManager() = default;

// The sets hold plain pointers and delete no light. A light must be removed before it dies, since
// queries and renderVersion call into every point light still held.
DefaultLightManager::~DefaultLightManager() = default;

DefaultLightManager::Layer* DefaultLightManager::findLayer(int32_t layer, const char* operation, bool report) {
    if (layer >= 0 && layer < static_cast<int32_t>(kLightLayerCount)) return &layers_[layer];
    if (report) log(kModule, LogError, "%s: light layer %d refused; the layers are 0 and 1", operation, layer);
    return nullptr;
}

const DefaultLightManager::Layer* DefaultLightManager::findLayer(int32_t layer) const {
    if (layer >= 0 && layer < static_cast<int32_t>(kLightLayerCount)) return &layers_[layer];
    return nullptr;
}

// A ranking stores indices into the light set, and an insert or erase shifts those, so an old
// ranking could name the wrong light or run past the end.
void DefaultLightManager::forgetLists() {
    for (Layer& layer : layers_) layer.listSize = 0;
}

void DefaultLightManager::addLight(int32_t layerIndex, LightObject* light) {
    Layer* layer = findLayer(layerIndex, "addLight", true);
    if (layer == nullptr || light == nullptr) return;
    auto at = findOrdered(layer->lights, light, [](const Entry& e) { return e.light; });
    // A light already in the layer is left as it is, without a new version or a lost ranking.
    if (at != layer->lights.end() && at->light == light) return;
    layer->lights.insert(at, Entry{light, 0.0f});
    // Room for every light to rank at once, so buildLists can write by index without growing the
    // vector.
    layer->list.resize(layer->lights.size());
    forgetLists();
    ++version_;
    // One state slot for each point light across both layers. The array only grows; after a
    // removal the spare slots at the end go unread.
    size_t lights = 0;
    for (const Layer& each : layers_) lights += each.lights.size();
    if (states_.size() < lights) states_.resize(lights);
}

void DefaultLightManager::removeLight(int32_t layerIndex, LightObject* light) {
    Layer* layer = findLayer(layerIndex, "removeLight", false);
    if (layer == nullptr) return;
    if (!eraseOrdered(layer->lights, light, [](const Entry& e) { return e.light; })) return;
    forgetLists();
    ++version_;
}

// Directional lights take no part in the rankings or the version, so neither is touched here.
void DefaultLightManager::addDirectionalLight(int32_t layerIndex, LightObject* light) {
    Layer* layer = findLayer(layerIndex, "addDirectionalLight", true);
    if (layer == nullptr || light == nullptr) return;
    auto at = findOrdered(layer->directional, light, [](LightObject* l) { return l; });
    if (at != layer->directional.end() && *at == light) return;
    layer->directional.insert(at, light);
}

void DefaultLightManager::removeDirectionalLight(int32_t layerIndex, LightObject* light) {
    Layer* layer = findLayer(layerIndex, "removeDirectionalLight", false);
    if (layer == nullptr) return;
    eraseOrdered(layer->directional, light, [](LightObject* l) { return l; });
}

// Render picks which influence the lights are asked for: getRenderInfluence for resolveLights,
// getInfluence for collectLights. Both fill the same lists, so the later call replaces the earlier
// one's ranking.
template <bool Render>
void DefaultLightManager::buildLists(const BoundingBox& box, const Vector3& position) {
    for (Layer& layer : layers_) {
        uint32_t size = 0;
        const auto count = static_cast<uint32_t>(layer.lights.size());
        for (uint32_t i = 0; i < count; ++i) {
            Entry& entry = layer.lights[i];
            const float w = Render ? entry.light->getRenderInfluence(box, position)
                                   : entry.light->getInfluence(box, position);
            entry.influence = w;
            // Zero, negative and NaN influences all fail this test. Keeping NaN out also keeps the
            // sort's ordering valid.
            if (w > 0.0f) layer.list[size++] = Ranked{w, i};
        }
        // Strongest first; equal influences keep the set's order.
        std::sort(layer.list.begin(), layer.list.begin() + size, [](const Ranked& a, const Ranked& b) {
            return a.influence > b.influence || (a.influence == b.influence && a.index < b.index);
        });
        layer.listSize = size;
    }
}

void DefaultLightManager::collectLights(const BoundingBox& box, const Vector3& position) {
    buildLists<false>(box, position);
}

void DefaultLightManager::resolveLights(const BoundingBox& box, const Vector3& position, MaterialUniforms& out) {
    buildLists<true>(box, position);
    OmniLightUniform* entries[kLightLayerCount] = {&out.light0, &out.light1};
    for (uint32_t i = 0; i < kLightLayerCount; ++i) {
        const Layer& layer = layers_[i];
        OmniLightUniform& entry = *entries[i];
        if (layer.listSize == 0) {
            // Only the flag is cleared; the other fields keep what the caller had in them.
            entry.present = false;
            continue;
        }
        entry.present = true;
        // A lone light keeps its exact position and radius, with no rounding from the weighted
        // mean.
        if (layer.listSize == 1) {
            layer.lights[layer.list[0].index].light->fillUniform(entry);
            entry.colour *= multiplier_;
        } else {
            blend(layer, box, entry);
        }
    }
}

bool DefaultLightManager::hasLights() const {
    for (const Layer& layer : layers_)
        if (!layer.lights.empty()) return true;
    return false;
}

// The slots are matched by position, layer 0 first. After an add or remove the later lights meet a
// neighbour's old state, which may raise the version more than once but cannot hide a change.
uint64_t DefaultLightManager::renderVersion() {
    bool known = true;
    size_t k = 0;
    for (const Layer& layer : layers_)
        for (const Entry& entry : layer.lights) {
            LightRenderState state;
            // The call stands before && so that every light is asked and its slot updated, even
            // after one has reported an unknown state.
            known = entry.light->getRenderState(state) && known;
            if (!(state == states_[k])) {
                states_[k] = state;
                ++version_;
            }
            ++k;
        }
    // The count starts at 1, so 0 stands apart as "cannot tell" while any light's state is
    // unknown.
    return known ? version_ : 0;
}

// Needs a non-empty ranking. Influences 4 and 1 give weights 1 and 0.25, so radii 10 and 20 blend
// to (10 + 5) / 1.25 = 12.
void DefaultLightManager::blend(const Layer& layer, const BoundingBox& box, OmniLightUniform& out) const {
    // The weights are taken relative to the strongest, so that the sums stay finite for any
    // finite influences; the result is the same weighted mean.
    const float strongest = layer.list[0].influence;
    const Vector3& centre = box.centre;
    float weightSum = 0.0f;
    float rangeSum = 0.0f;
    float distanceSum = 0.0f;
    Vector3 colourSum;
    Vector3 directionSum;
    Vector3 positionSum;
    for (uint32_t k = 0; k < layer.listSize; ++k) {
        const Ranked& ranked = layer.list[k];
        OmniLightUniform p;
        layer.lights[ranked.index].light->fillUniform(p);
        const float w = ranked.influence / strongest;
        const Vector3 d = p.position - centre;
        const float l = length(d);
        weightSum += w;
        colourSum += p.colour * w;
        rangeSum += p.radius * w;
        distanceSum += l * w;
        positionSum += p.position * w;
        if (l >= kBlendEpsilon) directionSum += d * (w / l);
    }
    // The strongest light has weight 1, so the sum is at least 1 and the division is sound.
    const float inverse = 1.0f / weightSum;
    out.colour = colourSum * (inverse * multiplier_);
    out.radius = rangeSum * inverse;
    const float s = length(directionSum);
    if (s < kBlendEpsilon)
        out.position = positionSum * inverse;
    else
        out.position = centre + directionSum * (distanceSum * inverse / s);
}

// Sums the lights ranked for the last box, not all lights near the point, and leaves the intensity
// multiplier out.
Vector3 DefaultLightManager::getLayerLightAt(int32_t layerIndex, const Vector3& point, const Vector3& normal) const {
    Vector3 sum;
    const Layer* layer = findLayer(layerIndex);
    if (layer == nullptr) return sum;
    for (uint32_t k = 0; k < layer->listSize; ++k) {
        const LightObject* light = layer->lights[layer->list[k].index].light;
        if (resolver_ == nullptr) {
            sum += light->getContribution(point, normal);
            continue;
        }
        const float occlusion = light->getOcclusion(point, normal, *resolver_);
        // Occlusion is the share of light blocked: 0.25 keeps three quarters of the contribution,
        // and 1 or more skips the light.
        if (occlusion < 1.0f) sum += light->getContribution(point, normal) * (1.0f - occlusion);
    }
    return sum;
}

Vector3 DefaultLightManager::getLightAt(const Vector3& point, const Vector3& normal) const {
    return getLayerLightAt(0, point, normal) + getLayerLightAt(1, point, normal);
}

uint32_t DefaultLightManager::getLightCount(int32_t layer) const {
    const Layer* l = findLayer(layer);
    return l != nullptr ? static_cast<uint32_t>(l->lights.size()) : 0;
}

uint32_t DefaultLightManager::getDirectionalLightCount(int32_t layer) const {
    const Layer* l = findLayer(layer);
    return l != nullptr ? static_cast<uint32_t>(l->directional.size()) : 0;
}

uint32_t DefaultLightManager::getListSize(int32_t layer) const {
    const Layer* l = findLayer(layer);
    return l != nullptr ? l->listSize : 0;
}

LightObject* DefaultLightManager::getListLight(int32_t layer, uint32_t index) const {
    const Layer* l = findLayer(layer);
    if (l == nullptr || index >= l->listSize) return nullptr;
    // The rank, 0 being the strongest, leads to a set index and that to the light.
    return l->lights[l->list[index].index].light;
}

float DefaultLightManager::getListInfluence(int32_t layer, uint32_t index) const {
    const Layer* l = findLayer(layer);
    if (l == nullptr || index >= l->listSize) return 0.0f;
    return l->list[index].influence;
}

}  // namespace vell
