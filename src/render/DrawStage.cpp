#include "render/DrawStage.h"

#include "render/Viewport.h"
#include "gpu/Renderer.h"
#include "gpu/RendererShader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vell {

namespace {

// Below this many entries an insertion sort beats the radix passes.
constexpr size_t kInsertionSortLimit = 48;

}  // namespace

void DrawStage::begin(const Viewport& view) {
    count_ = 0;
    sorted_ = false;
    inOrder_ = true;
    lastSortKey_ = std::numeric_limits<int32_t>::min();
    lastKey_ = 0;
    const Matrix44& v = view.view;
    depthRow_[0] = v.m[2];
    depthRow_[1] = v.m[6];
    depthRow_[2] = v.m[10];
    depthRow_[3] = v.m[14];
}

void DrawStage::grow() { entries_.resize(std::max<size_t>(64, 2 * entries_.size())); }

void DrawStage::order() {
    if (inOrder_) return;
    const size_t n = count_;
    if (previous_.size() == n && ordered_.size() == n &&
        std::memcmp(previous_.data(), entries_.data(), n * sizeof(Entry)) == 0) {
        sorted_ = true;
        return;
    }
    sortEntries();
    previous_.assign(entries_.begin(), entries_.begin() + ptrdiff_t(n));
    sorted_ = true;
}

// By sort key, then key; stable: a radix sort over the key's bytes that differ somewhere in the
// list, then, with more than one sort key, a counting pass by the sort key's rank.
void DrawStage::sortEntries() {
    const size_t n = count_;
    ordered_.assign(entries_.begin(), entries_.begin() + ptrdiff_t(n));
    sortKeys_.clear();
    for (const Entry& entry : ordered_) {
        const int32_t sortKey = entry.object->sortKey;
        if (std::find(sortKeys_.begin(), sortKeys_.end(), sortKey) == sortKeys_.end()) sortKeys_.push_back(sortKey);
    }
    std::sort(sortKeys_.begin(), sortKeys_.end());
    const size_t passes = sortKeys_.size();
    auto rankOf = [&](const Entry& entry) {
        return size_t(std::lower_bound(sortKeys_.begin(), sortKeys_.end(), entry.object->sortKey) - sortKeys_.begin());
    };
    if (n <= kInsertionSortLimit) {
        for (size_t e = 1; e < n; ++e) {
            const Entry moving = ordered_[e];
            const int32_t sortKey = moving.object->sortKey;
            size_t at = e;
            for (; at > 0; --at) {
                const Entry& before = ordered_[at - 1];
                const int32_t beforeKey = before.object->sortKey;
                if (beforeKey < sortKey || (beforeKey == sortKey && before.key <= moving.key)) break;
                ordered_[at] = before;
            }
            ordered_[at] = moving;
        }
        return;
    }
    scratch_.resize(n);
    uint32_t counts[8][256] = {};
    for (const Entry& entry : ordered_)
        for (uint32_t d = 0; d < 8; ++d) ++counts[d][(entry.key >> (8 * d)) & 0xFF];
    Entry* from = ordered_.data();
    Entry* to = scratch_.data();
    for (uint32_t d = 0; d < 8; ++d) {
        uint32_t* count = counts[d];
        // A byte the same in every key orders nothing.
        if (count[(from[0].key >> (8 * d)) & 0xFF] == n) continue;
        uint32_t at = 0;
        for (uint32_t b = 0; b < 256; ++b) {
            const uint32_t c = count[b];
            count[b] = at;
            at += c;
        }
        for (size_t e = 0; e < n; ++e) to[count[(from[e].key >> (8 * d)) & 0xFF]++] = from[e];
        std::swap(from, to);
    }
    if (passes > 1) {
        std::vector<size_t>& starts = passStarts_;
        starts.assign(passes + 1, 0);
        for (size_t e = 0; e < n; ++e) ++starts[rankOf(from[e]) + 1];
        for (size_t p = 1; p <= passes; ++p) starts[p] += starts[p - 1];
        for (size_t e = 0; e < n; ++e) to[starts[rankOf(from[e])]++] = from[e];
        std::swap(from, to);
    }
    if (from != ordered_.data()) ordered_.swap(scratch_);
}

void DrawStage::draw(Renderer& renderer) {
    counts_ = DrawCounts{};
    const size_t n = count_;
    if (n == 0) return;
    renderer.forgetDeviceState();
    const Entry* list = this->list();
    // A sort key's first object binds again what it uses.
    RendererShader* bound = list[0].object->shader;
    int32_t boundSortKey = list[0].object->sortKey;
    uint32_t boundMaterial = 0;
    if (bound != nullptr) bound->bind();
    uint32_t draws = 0;
    for (size_t i = 0; i < n;) {
        RenderableObject* object = list[i].object;
        RendererShader* shader = object->shader;
        if (shader != bound || object->sortKey != boundSortKey) [[unlikely]] {
            if (bound != nullptr) renderer.clearCurrentProgram();
            bound = shader;
            boundSortKey = object->sortKey;
            boundMaterial = 0;
            if (shader != nullptr) shader->bind();
        }
        const uint32_t materialKey = object->materialKey;
        if (materialKey != boundMaterial && shader != nullptr && materialKey != 0 && object->bindMaterialFn != nullptr)
            [[unlikely]] {
            object->bindMaterialFn(object);
            boundMaterial = materialKey;
        }
        if (object->drawInstancesFn != nullptr && object->instanceKey != nullptr) {
            i = drawInstances(list, i, draws);
            continue;
        }
        if (object->drawFn != nullptr) {
            object->drawFn(object);
            ++draws;
        }
        ++i;
    }
    if (bound != nullptr) renderer.clearCurrentProgram();
    counts_ = {draws, uint32_t(n)};
}

size_t DrawStage::drawInstances(const Entry* list, size_t i, uint32_t& draws) {
    const RenderableObject* first = list[i].object;
    size_t end = i + 1;
    for (; end < count_; ++end) {
        const RenderableObject* next = list[end].object;
        if (next->instanceKey != first->instanceKey || next->drawInstancesFn != first->drawInstancesFn ||
            next->shader != first->shader || next->materialKey != first->materialKey ||
            next->sortKey != first->sortKey || next->depthOrder != first->depthOrder)
            break;
    }
    const size_t count = end - i;
    if (span_.size() < count) span_.resize(std::max(count, 2 * span_.size()));
    for (size_t k = 0; k < count; ++k) span_[k] = list[i + k].object;
    draws += first->drawInstancesFn(span_.data(), uint32_t(count));
    return end;
}

}  // namespace vell
