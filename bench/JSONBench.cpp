// The data tree against raw cJSON on a 1 MB entity-tree-like document: reading (against
// cJSON_ParseWithLength), writing formatted (against cJSON_Print), and lookups by name among
// 1000 sibling elements (against cJSON_GetObjectItemCaseSensitive).
//
// Both sides of the write pair print the same document, held for the whole run, into a new
// buffer each time (the data tree empties its stream first), and start from the same heap: see
// settleHeap.

#include "core/DataStream.h"
#include "core/DataTree.h"

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <sys/resource.h>

namespace {

// Nested entities with repeated "entity" and "component" keys, vectors as strings, numbers,
// masks and arrays: what scenes and templates hold.
void appendEntity(std::string& text, int& counter, int depth) {
    const int id = counter++;
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer),
                  "{\"name\": \"entity-%d\", \"layer-mask\": \"b1010000000000000000000000000001\", "
                  "\"visible\": true, \"component\": {\"type\": \"spatial\", \"position\": \"%d.5,%d.25,-%d\", "
                  "\"rotation\": \"0,0,0.707107,0.707107\", \"scale\": %d.125, \"mass\": %g}, "
                  "\"component\": {\"type\": \"mesh\", \"mesh\": \"meshes/rock-%d.ctm\", \"material\": \"rock\", "
                  "\"lod\": [0, 10, 25.5, 100], \"cast-shadows\": false, \"tint\": null}",
                  id, id, id * 3, id % 17, id % 5, id * 0.001, id % 40);
    text += buffer;
    if (depth < 3) {
        for (int i = 0; i < 4; ++i) {
            text += ", \"entity\": ";
            appendEntity(text, counter, depth + 1);
        }
    }
    text += "}";
}

const std::string& entityDocument() {
    static const std::string text = [] {
        std::string t = "{\"scene\": \"level-1\", \"version\": 3";
        int counter = 0;
        while (t.size() < (1u << 20)) {
            t += ", \"entity\": ";
            appendEntity(t, counter, 0);
        }
        return t + "}";
    }();
    return text;
}

void BM_ReadRawCJSON(benchmark::State& state) {
    const std::string& text = entityDocument();
    for (auto _ : state) {
        cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
        benchmark::DoNotOptimize(root);
        cJSON_Delete(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRawCJSON)->Unit(benchmark::kMillisecond);

void BM_ReadJSONDataTree(benchmark::State& state) {
    const std::string& text = entityDocument();
    vell::StaticDataStream stream(text.data(), static_cast<uint32_t>(text.size()));
    for (auto _ : state) {
        std::unique_ptr<vell::DataTree> tree(vell::DataTree::createFromFile(stream, "level-1.json"));
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadJSONDataTree)->Unit(benchmark::kMillisecond);

// glibc takes a block above its mmap threshold from fresh pages, which fault on first touch, and
// raises the threshold to the largest such block freed; so whether a printer's growing output
// buffer faults on every page or reuses the heap's pages depends on what ran before, and a pair
// run in different states differs several times over. Each side of the pair settles the heap the
// same way first: a block larger than both sides' buffers is touched and freed (later buffers of
// that size stay in the heap), then both printers run twice.
void settleHeap(const cJSON* root, vell::DataTree& tree) {
    const size_t size = 8 * entityDocument().size();
    void* block = std::malloc(size);
    std::memset(block, 1, size);
    benchmark::DoNotOptimize(block);
    std::free(block);
    for (int i = 0; i < 2; ++i) {
        cJSON_free(cJSON_Print(root));
        vell::MutableDataStream out;
        tree.write(out, vell::DataTreeFormatted);
    }
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Page faults per iteration: 0 when the heap held the output buffers' pages.
void reportFaults(benchmark::State& state, long before) {
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(minorFaults() - before), benchmark::Counter::kAvgIterations);
}

// Both documents of the write pair, read once for the whole run. With trees read anew for every
// repetition, the first repetitions printed up to six times slower than the later ones (the data
// tree more so than cJSON), so the pair's ratio depended on the repetition.
struct WritePair {
    WritePair()
        : root(cJSON_ParseWithLength(entityDocument().data(), entityDocument().size())),
          tree(vell::DataTree::createFromText(entityDocument().data(), static_cast<uint32_t>(entityDocument().size()),
                                              "level-1.json")) {}
    ~WritePair() { cJSON_Delete(root); }
    WritePair(const WritePair&) = delete;
    WritePair& operator=(const WritePair&) = delete;

    cJSON* root;
    std::unique_ptr<vell::DataTree> tree;
};

WritePair& settledWritePair() {
    static WritePair pair;
    settleHeap(pair.root, *pair.tree);
    return pair;
}

void BM_WriteRawCJSONPrint(benchmark::State& state) {
    WritePair& pair = settledWritePair();
    size_t printed = 0;
    const long faults = minorFaults();
    for (auto _ : state) {
        char* text = cJSON_Print(pair.root);
        benchmark::DoNotOptimize(text);
        printed = std::strlen(text);
        cJSON_free(text);
    }
    reportFaults(state, faults);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * printed));
}
BENCHMARK(BM_WriteRawCJSONPrint)->Unit(benchmark::kMillisecond);

// The time of one formatted write over one cJSON_Print, each the best of alternating rounds so
// that a busy machine disturbs both alike.
double writeRatio(WritePair& pair) {
    using Clock = std::chrono::steady_clock;
    double raw = 1e9;
    double ours = 1e9;
    vell::MutableDataStream out;
    for (int round = 0; round < 8; ++round) {
        auto start = Clock::now();
        char* text = cJSON_Print(pair.root);
        benchmark::DoNotOptimize(text);
        cJSON_free(text);
        raw = std::min(raw, std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        pair.tree->write(out, vell::DataTreeFormatted);
        benchmark::DoNotOptimize(out.data());
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return ours / raw;
}

// The counter "vs_raw" is writeRatio, measured in the same run.
void BM_WriteJSONDataTreeFormatted(benchmark::State& state) {
    WritePair& pair = settledWritePair();
    vell::MutableDataStream out;
    const long faults = minorFaults();
    for (auto _ : state) {
        pair.tree->write(out, vell::DataTreeFormatted);
        benchmark::DoNotOptimize(out.data());
    }
    reportFaults(state, faults);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
    state.counters["vs_raw"] = writeRatio(pair);
}
BENCHMARK(BM_WriteJSONDataTreeFormatted)->Unit(benchmark::kMillisecond);

// 1000 sibling elements; each iteration looks up the first, the middle and the last by name.
std::string siblingsDocument() {
    std::string text = "{";
    for (int i = 0; i < 1000; ++i) {
        if (i > 0) text += ",";
        text += "\"child-" + std::to_string(i) + "\": {\"id\": " + std::to_string(i) + "}";
    }
    return text + "}";
}

const char* const kLookups[] = {"child-0", "child-500", "child-999"};

void BM_LookupAmong1000RawCJSON(benchmark::State& state) {
    const std::string text = siblingsDocument();
    cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
    for (auto _ : state)
        for (const char* name : kLookups) benchmark::DoNotOptimize(cJSON_GetObjectItemCaseSensitive(root, name));
    cJSON_Delete(root);
}
BENCHMARK(BM_LookupAmong1000RawCJSON);

void BM_LookupAmong1000JSONDataTree(benchmark::State& state) {
    const std::string text = siblingsDocument();
    std::unique_ptr<vell::DataTree> tree(
        vell::DataTree::createFromText(text.data(), static_cast<uint32_t>(text.size()), "siblings.json"));
    vell::DataNode* root = tree->root();
    for (auto _ : state)
        for (const char* name : kLookups) benchmark::DoNotOptimize(tree->findObject(root, name));
}
BENCHMARK(BM_LookupAmong1000JSONDataTree);

}  // namespace
