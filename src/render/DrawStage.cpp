#include "render/DrawStage.h"

#include "render/Viewport.h"
#include "gpu/Renderer.h"
#include "gpu/RendererShader.h"

#include <algorithm>
#include <cstring>

namespace vell {

namespace {

// Below this many entries an insertion sort beats the radix passes.
constexpr size_t kInsertionSortLimit = 48;

}  // namespace

bool DrawStage::keepsLastView(const Viewport& view, uint64_t changes) const {
    if (!remembered_ || changes != lastChanges_ ||
        std::memcmp(lastView_, view.view.m, 16 * sizeof(float)) != 0 ||
        std::memcmp(lastView_ + 16, view.projection.m, 16 * sizeof(float)) != 0)
        return false;
    const Entry* list = this->list();
    const Keyed* keyed = keyed_.data();
    for (size_t i = 0; i < count_; ++i) {
        const RenderableObject& o = *objectAt(list, i);
        const Keyed& k = keyed[i];
        if (o.sortKey != k.sortKey || o.depthOrder != k.depthOrder || o.instanceKey != k.instanceKey) return false;
    }
    return true;
}

void DrawStage::remember(const Viewport& view, uint64_t changes) {
    remembered_ = !ownVisibility_;
    if (!remembered_) return;
    lastChanges_ = changes;
    std::memcpy(lastView_, view.view.m, 16 * sizeof(float));
    std::memcpy(lastView_ + 16, view.projection.m, 16 * sizeof(float));
    if (keyed_.size() < count_) keyed_.resize(count_);
    const Entry* list = this->list();
    for (size_t i = 0; i < count_; ++i) {
        const RenderableObject& o = *objectAt(list, i);
        keyed_[i] = {o.instanceKey, o.sortKey, o.depthOrder};
    }
}

void DrawStage::begin(const Viewport& view) {
    ++list_;
    remembered_ = false;
    ownVisibility_ = false;
    count_ = 0;
    sorted_ = false;
    inOrder_ = true;
    lastRank_ = 0;
    lastKey_ = 0;
    const Matrix44& v = view.view;
    depthRow_[0] = v.m[2];
    depthRow_[1] = v.m[6];
    depthRow_[2] = v.m[10];
    depthRow_[3] = v.m[14];
}

void DrawStage::grow() {
    entries_.resize(std::max<size_t>(64, 2 * entries_.size()));
    objects_.resize(entries_.size());
}

void DrawStage::order() {
    if (inOrder_) return;
    const size_t n = count_;
    if (previousCount_ == n && ordered_.size() == n &&
        std::memcmp(previous_.data(), entries_.data(), n * sizeof(Entry)) == 0 &&
        std::memcmp(previousObjects_.data(), objects_.data(), n * sizeof(RenderableObject*)) == 0) {
        sorted_ = true;
        return;
    }
    sortEntries();
    // This view's entries and objects, as added, are what the next view compares with. The
    // entries go over by a swap, the other list grown now to this one's size so that views alike
    // allocate nothing; the objects by a copy, as the order names them by their place in objects_.
    previous_.swap(entries_);
    previousObjects_.assign(objects_.begin(), objects_.begin() + ptrdiff_t(n));
    previousCount_ = n;
    if (entries_.size() < previous_.size()) entries_.resize(previous_.size());
    if (objects_.size() < entries_.size()) objects_.resize(entries_.size());
    sorted_ = true;
}

// By rank, then key; stable. Small lists by insertion; longer ones by a radix sort over the
// bytes of key and rank that differ somewhere in the list, lowest first: at most twelve passes
// over the list, however many sort keys it has. The entries stay as added.
void DrawStage::sortEntries() {
    const size_t n = count_;
    const Entry* entries = entries_.data();
    if (n <= kInsertionSortLimit) {
        ordered_.assign(entries_.begin(), entries_.begin() + ptrdiff_t(n));
        for (size_t e = 1; e < n; ++e) {
            const Entry moving = ordered_[e];
            size_t at = e;
            for (; at > 0; --at) {
                const Entry& before = ordered_[at - 1];
                if (before.rank < moving.rank || (before.rank == moving.rank && before.key <= moving.key)) break;
                ordered_[at] = before;
            }
            ordered_[at] = moving;
        }
        return;
    }
    uint64_t differ = 0;      // the key bits that differ somewhere in the list
    uint32_t rankDiffer = 0;  // the same of the ranks
    for (size_t e = 0; e < n; ++e) {
        differ |= entries[e].key ^ entries[0].key;
        rankDiffer |= entries[e].rank ^ entries[0].rank;
    }
    ordered_.resize(n);
    scratch_.resize(n);
    // A byte the same in every entry orders nothing: the passes go over the others, the key's
    // lowest first, the rank's last. Shifts 0-56 are the key's, 64-88 the rank's.
    uint32_t shifts[12];
    uint32_t byteCount = 0;
    for (uint32_t d = 0; d < 8; ++d)
        if (((differ >> (8 * d)) & 0xFF) != 0) shifts[byteCount++] = 8 * d;
    const uint32_t keyBytes = byteCount;
    for (uint32_t d = 0; d < 4; ++d)
        if (((rankDiffer >> (8 * d)) & 0xFF) != 0) shifts[byteCount++] = 64 + 8 * d;
    uint32_t counts[12][256];
    for (uint32_t b = 0; b < byteCount; ++b) std::fill(counts[b], counts[b] + 256, 0u);
    for (size_t e = 0; e < n; ++e) {
        const uint64_t key = entries[e].key;
        const uint32_t rank = entries[e].rank;
        for (uint32_t b = 0; b < keyBytes; ++b) ++counts[b][(key >> shifts[b]) & 0xFF];
        for (uint32_t b = keyBytes; b < byteCount; ++b) ++counts[b][(rank >> (shifts[b] - 64)) & 0xFF];
    }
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
        if (b < keyBytes) {
            const uint32_t shift = shifts[b];
            for (size_t e = 0; e < n; ++e) to[count[(from[e].key >> shift) & 0xFF]++] = from[e];
        } else {
            const uint32_t shift = shifts[b] - 64;
            for (size_t e = 0; e < n; ++e) to[count[(from[e].rank >> shift) & 0xFF]++] = from[e];
        }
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
    RendererShader* bound = objectAt(list, 0)->shader;
    int32_t boundSortKey = objectAt(list, 0)->sortKey;
    uintptr_t boundMaterial = 0;
    if (bound != nullptr) bound->bind();
    uint32_t draws = 0;
    size_t runs = 0;
    for (size_t i = 0; i < n;) {
        RenderableObject* object = objectAt(list, i);
        RendererShader* shader = object->shader;
        if (shader != bound || object->sortKey != boundSortKey) [[unlikely]] {
            if (bound != nullptr) renderer.clearCurrentProgram();
            bound = shader;
            boundSortKey = object->sortKey;
            boundMaterial = 0;
            if (shader != nullptr) shader->bind();
        }
        const uintptr_t materialKey = object->materialKey;
        if (materialKey != boundMaterial && shader != nullptr && materialKey != 0 && object->bindMaterialFn != nullptr)
            [[unlikely]] {
            object->bindMaterialFn(object);
            boundMaterial = materialKey;
        }
        if (object->drawInstancesFn != nullptr && object->instanceKey != nullptr) {
            i = drawInstances(list, i, runs++, draws);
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

size_t DrawStage::drawInstances(const Entry* list, size_t i, size_t run, uint32_t& draws) {
    const RenderableObject* first = objectAt(list, i);
    size_t end = i + 1;
    for (; end < count_; ++end) {
        const RenderableObject* next = objectAt(list, end);
        if (next->instanceKey != first->instanceKey || next->drawInstancesFn != first->drawInstancesFn ||
            next->shader != first->shader || next->materialKey != first->materialKey ||
            next->sortKey != first->sortKey || next->depthOrder != first->depthOrder)
            break;
    }
    const size_t count = end - i;
    if (span_.size() < count) span_.resize(std::max(count, 2 * span_.size()));
    for (size_t k = 0; k < count; ++k) span_[k] = objectAt(list, i + k);
    if (run >= runs_.size()) {
        runs_.resize(std::max<size_t>(run + 1, 2 * runs_.size()));
        runLists_.resize(runs_.size(), 0);
    }
    InstanceRun& kept = runs_[run];
    kept.kept = runLists_[run] == list_;
    runLists_[run] = list_;
    draws += first->drawInstancesFn(span_.data(), uint32_t(count), kept);
    return end;
}

}  // namespace vell
