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
    size_t i = 0;
    for (const Keyed& run : keyed_) {
        for (; i < run.end; ++i) {
            const RenderableObject& o = objectAt(list, i);
            if (o.sortKey != sortKeyOf(list[i].rank) || o.depthOrder != run.depthOrder ||
                o.instanceKey != run.instanceKey)
                return false;
        }
    }
    return true;
}

void DrawStage::remember(const Viewport& view, uint64_t changes) {
    remembered_ = !ownVisibility_;
    if (!remembered_) return;
    lastChanges_ = changes;
    std::memcpy(lastView_, view.view.m, 16 * sizeof(float));
    std::memcpy(lastView_ + 16, view.projection.m, 16 * sizeof(float));
    keyed_.clear();
    const Entry* list = this->list();
    for (size_t i = 0; i < count_; ++i) {
        const RenderableObject& o = objectAt(list, i);
        if (keyed_.empty() || keyed_.back().instanceKey != o.instanceKey || keyed_.back().depthOrder != o.depthOrder)
            keyed_.push_back({o.instanceKey, 0, o.depthOrder});
        keyed_.back().end = uint32_t(i + 1);
    }
}

void DrawStage::begin(const Viewport& view, size_t bound) {
    ++list_;
    bound_ = bound;
    remembered_ = false;
    ownVisibility_ = false;
    count_ = 0;
    sorted_ = false;
    placed_ = true;
    inOrder_ = true;
    lastRank_ = 0;
    lastKey_ = 0;
    const Matrix44& v = view.view;
    depthRow_[0] = v.m[2];
    depthRow_[1] = v.m[6];
    depthRow_[2] = v.m[10];
    depthRow_[3] = v.m[14];
}

// Twice the room a list had, but none past the bound unless n is past it too.
size_t DrawStage::roomFor(size_t n, size_t had) const {
    size_t room = std::max<size_t>(64, 2 * had);
    if (bound_ >= n) room = std::min(room, bound_);
    return std::max(room, n);
}

// reserve takes exactly the room asked for.
void DrawStage::grow() {
    const size_t room = roomFor(count_ + 1, entries_.size());
    entries_.reserve(room);
    entries_.resize(room);
    objects_.reserve(room);
    objects_.resize(room);
}

template <typename T>
void DrawStage::fit(std::vector<T>& list, size_t n) const {
    if (n > list.capacity()) list.reserve(roomFor(n, list.capacity()));
    list.resize(n);
}

// Whether each of this view's entries is the one of the last sorted view at its place: the
// places ordered_ names are every place of a list as long.
bool DrawStage::sameAsOrdered() const {
    const size_t n = count_;
    if (ordered_.size() != n) return false;
    const Entry* entries = entries_.data();
    for (const Entry& o : ordered_) {
        const Entry& e = entries[o.index];
        if (e.key != o.key || e.rank != o.rank) return false;
    }
    return true;
}

void DrawStage::order() {
    if (inOrder_) return;
    if (!sameAsOrdered()) sortEntries();
    sorted_ = true;
    placed_ = false;
}

// Puts each object at its place in ordered_. The entries as added are not needed once ordered:
// their keys carry the objects over.
void DrawStage::placeObjects() {
    placed_ = true;
    const size_t n = ordered_.size();
    const Entry* ordered = ordered_.data();
    Entry* carry = entries_.data();
    RenderableObject** objects = objects_.data();
    for (size_t i = 0; i < n; ++i) carry[i].key = reinterpret_cast<uintptr_t>(objects[ordered[i].index]);
    for (size_t i = 0; i < n; ++i) objects[i] = reinterpret_cast<RenderableObject*>(carry[i].key);
}

namespace {

// Turns counts into the places where each value's entries start.
void countsToPlaces(uint32_t* count, size_t size) {
    uint32_t at = 0;
    for (size_t v = 0; v < size; ++v) {
        const uint32_t c = count[v];
        count[v] = at;
        at += c;
    }
}

}  // namespace

// Sorts count entries from first by key, stably, in place (spare: room for as many): by
// insertion when short, else by a radix pass for each byte of the key that differs somewhere in
// the range, lowest first.
void DrawStage::sortByKey(Entry* first, size_t count, Entry* spare) {
    if (count <= kInsertionSortLimit) {
        for (size_t e = 1; e < count; ++e) {
            const Entry moving = first[e];
            size_t at = e;
            for (; at > 0 && first[at - 1].key > moving.key; --at) first[at] = first[at - 1];
            first[at] = moving;
        }
        return;
    }
    uint64_t differ = 0;
    for (size_t e = 0; e < count; ++e) differ |= first[e].key ^ first[0].key;
    uint32_t shifts[8];
    uint32_t passes = 0;
    for (uint32_t d = 0; d < 8; ++d)
        if (((differ >> (8 * d)) & 0xFF) != 0) shifts[passes++] = 8 * d;
    uint32_t counts[8][256];
    for (uint32_t p = 0; p < passes; ++p) std::fill(counts[p], counts[p] + 256, 0u);
    for (size_t e = 0; e < count; ++e)
        for (uint32_t p = 0; p < passes; ++p) ++counts[p][(first[e].key >> shifts[p]) & 0xFF];
    Entry* from = first;
    Entry* to = spare;
    for (uint32_t p = 0; p < passes; ++p) {
        uint32_t* place = counts[p];
        countsToPlaces(place, 256);
        const uint32_t shift = shifts[p];
        for (size_t e = 0; e < count; ++e) to[place[(from[e].key >> shift) & 0xFF]++] = from[e];
        std::swap(from, to);
    }
    if (from != first) std::copy(from, from + count, first);
}

// By rank, then key; stable; the entries stay as added. Small lists by insertion. Longer ones
// whose ranks span no more values than the list has entries (a few sort keys, or a sort key each)
// go to their places by rank in one counting pass, and then each run of one rank is sorted by
// key. Others are sorted by key, then by a radix pass for each byte of the rank's distance from
// the lowest that differs. So however many sort keys a list has, it takes at most twelve passes.
// The entries as added are not needed once sorted: they are the sort's spare room.
void DrawStage::sortEntries() {
    const size_t n = count_;
    Entry* entries = entries_.data();
    fit(ordered_, n);
    if (n <= kInsertionSortLimit) {
        std::copy(entries, entries + n, ordered_.begin());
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
    uint32_t lowest = entries[0].rank, highest = entries[0].rank;
    for (size_t e = 1; e < n; ++e) {
        lowest = std::min(lowest, entries[e].rank);
        highest = std::max(highest, entries[e].rank);
    }
    const uint32_t span = highest - lowest;  // the ranks lie in [lowest, lowest + span]
    Entry* ordered = ordered_.data();
    if (span < n) {
        rankCounts_.assign(size_t(span) + 1, 0u);
        uint32_t* place = rankCounts_.data();
        for (size_t e = 0; e < n; ++e) ++place[entries[e].rank - lowest];
        uint32_t at = 0, longest = 0;
        for (size_t r = 0; r <= span; ++r) {
            const uint32_t c = place[r];
            place[r] = at;
            at += c;
            longest = std::max(longest, c);
        }
        for (size_t e = 0; e < n; ++e) ordered[place[entries[e].rank - lowest]++] = entries[e];
        if (longest < 2) return;
        // Each rank's run now ends where the next begins.
        size_t begin = 0;
        for (size_t r = 0; r <= span; ++r) {
            const size_t end = place[r];
            if (end - begin > 1) sortByKey(ordered + begin, end - begin, entries);
            begin = end;
        }
        return;
    }
    // The passes by rank go back and forth between the two lists: the sort by key takes place in
    // the one that makes the last pass end in ordered_.
    uint32_t rankPasses = 0;
    for (uint32_t shift = 0; shift < 32 && (span >> shift) != 0; shift += 8) ++rankPasses;
    Entry* from = ordered;
    Entry* to = entries;
    if (rankPasses % 2 == 0)
        std::copy(entries, entries + n, ordered);
    else
        std::swap(from, to);
    sortByKey(from, n, to);
    for (uint32_t shift = 0; shift < 32 && (span >> shift) != 0; shift += 8) {
        uint32_t place[256] = {};
        for (size_t e = 0; e < n; ++e) ++place[((from[e].rank - lowest) >> shift) & 0xFF];
        countsToPlaces(place, 256);
        for (size_t e = 0; e < n; ++e) to[place[((from[e].rank - lowest) >> shift) & 0xFF]++] = from[e];
        std::swap(from, to);
    }
}

void DrawStage::draw(Renderer& renderer) {
    counts_ = DrawCounts{};
    const size_t n = count_;
    if (n == 0) return;
    renderer.forgetDeviceState();
    if (!placed_) placeObjects();
    RenderableObject* const* objects = objects_.data();
    // A sort key's first object binds again what it uses.
    RendererShader* bound = objects[0]->shader;
    int32_t boundSortKey = objects[0]->sortKey;
    uintptr_t boundMaterial = 0;
    if (bound != nullptr) bound->bind();
    uint32_t draws = 0;
    size_t runs = 0;
    for (size_t i = 0; i < n;) {
        RenderableObject* object = objects[i];
        RendererShader* shader = object->shader;
        if (shader != bound || object->sortKey != boundSortKey) [[unlikely]] {
            if (bound != nullptr) renderer.clearCurrentProgram();
            bound = shader;
            boundSortKey = object->sortKey;
            boundMaterial = 0;
            if (shader != nullptr) shader->bind();
        }
        const RenderableFunctions& functions = *object->functions;
        const uintptr_t materialKey = object->materialKey;
        if (materialKey != boundMaterial && shader != nullptr && materialKey != 0 &&
            functions.bindMaterialFn != nullptr) [[unlikely]] {
            functions.bindMaterialFn(object);
            boundMaterial = materialKey;
        }
        if (functions.drawInstancesFn != nullptr && object->instanceKey != nullptr) {
            i = drawInstances(i, runs++, draws);
            continue;
        }
        if (functions.drawFn != nullptr) {
            functions.drawFn(object);
            ++draws;
        }
        ++i;
    }
    if (bound != nullptr) renderer.clearCurrentProgram();
    counts_ = {draws, uint32_t(n)};
}

size_t DrawStage::drawInstances(size_t i, size_t run, uint32_t& draws) {
    RenderableObject* const* objects = objects_.data();
    const RenderableObject* first = objects[i];
    size_t end = i + 1;
    for (; end < count_; ++end) {
        const RenderableObject* next = objects[end];
        if (next->instanceKey != first->instanceKey || next->functions != first->functions ||
            next->shader != first->shader || next->materialKey != first->materialKey ||
            next->sortKey != first->sortKey || next->depthOrder != first->depthOrder)
            break;
    }
    const size_t count = end - i;
    if (run >= runs_.size()) {
        runs_.resize(std::max<size_t>(run + 1, 2 * runs_.size()));
        runLists_.resize(runs_.size(), 0);
    }
    InstanceRun& kept = runs_[run];
    kept.kept = runLists_[run] == list_;
    runLists_[run] = list_;
    draws += first->functions->drawInstancesFn(objects + i, uint32_t(count), kept);
    return end;
}

}  // namespace vell
