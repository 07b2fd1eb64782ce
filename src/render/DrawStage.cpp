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
    if (previousCount_ == n && ordered_.size() == n &&
        std::memcmp(previous_.data(), entries_.data(), n * sizeof(Entry)) == 0) {
        sorted_ = true;
        return;
    }
    sortEntries();
    // This view's entries, as added, are what the next view compares with; it fills the other
    // list, grown now to this one's size so that views alike allocate nothing.
    previous_.swap(entries_);
    previousCount_ = n;
    if (entries_.size() < previous_.size()) entries_.resize(previous_.size());
    sorted_ = true;
}

// By sort key, then key; stable: a radix sort over the key's bytes that differ somewhere in the
// list, then, with more than one sort key, a counting pass by the sort key's rank. The entries
// stay as added.
void DrawStage::sortEntries() {
    const size_t n = count_;
    const Entry* entries = entries_.data();
    sortKeys_.clear();
    uint64_t differ = 0;  // the key bits that differ somewhere in the list
    for (size_t e = 0; e < n; ++e) {
        const int32_t sortKey = entries[e].object->sortKey;
        if (std::find(sortKeys_.begin(), sortKeys_.end(), sortKey) == sortKeys_.end()) sortKeys_.push_back(sortKey);
        differ |= entries[e].key ^ entries[0].key;
    }
    std::sort(sortKeys_.begin(), sortKeys_.end());
    const size_t passes = sortKeys_.size();
    auto rankOf = [&](const Entry& entry) {
        return size_t(std::lower_bound(sortKeys_.begin(), sortKeys_.end(), entry.object->sortKey) - sortKeys_.begin());
    };
    if (n <= kInsertionSortLimit) {
        ordered_.assign(entries_.begin(), entries_.begin() + ptrdiff_t(n));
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
    ordered_.resize(n);
    scratch_.resize(n);
    // A byte the same in every key orders nothing: the passes go over the others, lowest first.
    uint32_t shifts[8];
    uint32_t byteCount = 0;
    for (uint32_t d = 0; d < 8; ++d)
        if (((differ >> (8 * d)) & 0xFF) != 0) shifts[byteCount++] = 8 * d;
    uint32_t counts[8][256];
    for (uint32_t b = 0; b < byteCount; ++b) std::fill(counts[b], counts[b] + 256, 0u);
    for (size_t e = 0; e < n; ++e)
        for (uint32_t b = 0; b < byteCount; ++b) ++counts[b][(entries[e].key >> shifts[b]) & 0xFF];
    // The first pass reads the entries, the others go back and forth between the two lists.
    const Entry* from = entries;
    auto other = [&](const Entry* list) { return list == scratch_.data() ? ordered_.data() : scratch_.data(); };
    for (uint32_t b = 0; b < byteCount; ++b) {
        uint32_t* count = counts[b];
        uint32_t at = 0;
        for (uint32_t v = 0; v < 256; ++v) {
            const uint32_t c = count[v];
            count[v] = at;
            at += c;
        }
        Entry* to = other(from);
        const uint32_t shift = shifts[b];
        for (size_t e = 0; e < n; ++e) to[count[(from[e].key >> shift) & 0xFF]++] = from[e];
        from = to;
    }
    if (passes > 1) {
        std::vector<size_t>& starts = passStarts_;
        starts.assign(passes + 1, 0);
        for (size_t e = 0; e < n; ++e) ++starts[rankOf(from[e]) + 1];
        for (size_t p = 1; p <= passes; ++p) starts[p] += starts[p - 1];
        Entry* to = other(from);
        for (size_t e = 0; e < n; ++e) to[starts[rankOf(from[e])]++] = from[e];
        from = to;
    }
    if (from == entries)
        std::copy(entries, entries + n, ordered_.data());
    else if (from != ordered_.data())
        ordered_.swap(scratch_);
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
