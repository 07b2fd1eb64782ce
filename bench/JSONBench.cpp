// The data tree against raw cJSON on a 1 MB entity-tree-like document: reading (against
// cJSON_ParseWithLength), writing formatted (against cJSON_Print), and lookups by name among
// 1000 sibling elements (against cJSON_GetObjectItemCaseSensitive).
//
// Both sides of the write pair print into a new buffer each time (the data tree empties its
// stream first) and start from the same heap: see settleHeap.

#include "core/DataStream.h"
#include "core/DataTree.h"

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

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

void BM_ReadDataTree(benchmark::State& state) {
    const std::string& text = entityDocument();
    vell::StaticDataStream stream(text.data(), static_cast<uint32_t>(text.size()));
    for (auto _ : state) {
        std::unique_ptr<vell::DataTree> tree(vell::DataTree::createFromFile(stream, "level-1.json"));
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadDataTree)->Unit(benchmark::kMillisecond);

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

struct WritePair {
    WritePair()
        : root(cJSON_ParseWithLength(entityDocument().data(), entityDocument().size())),
          tree(vell::DataTree::createFromText(entityDocument().data(), static_cast<uint32_t>(entityDocument().size()),
                                              "level-1.json")) {
        settleHeap(root, *tree);
    }
    ~WritePair() { cJSON_Delete(root); }

    cJSON* root;
    std::unique_ptr<vell::DataTree> tree;
};

void BM_WriteRawCJSONPrint(benchmark::State& state) {
    WritePair pair;
    size_t printed = 0;
    for (auto _ : state) {
        char* text = cJSON_Print(pair.root);
        benchmark::DoNotOptimize(text);
        printed = std::strlen(text);
        cJSON_free(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * printed));
}
BENCHMARK(BM_WriteRawCJSONPrint)->Unit(benchmark::kMillisecond);

void BM_WriteDataTreeFormatted(benchmark::State& state) {
    WritePair pair;
    vell::MutableDataStream out;
    for (auto _ : state) {
        pair.tree->write(out, vell::DataTreeFormatted);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteDataTreeFormatted)->Unit(benchmark::kMillisecond);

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

void BM_LookupAmong1000DataTree(benchmark::State& state) {
    const std::string text = siblingsDocument();
    std::unique_ptr<vell::DataTree> tree(
        vell::DataTree::createFromText(text.data(), static_cast<uint32_t>(text.size()), "siblings.json"));
    vell::DataNode* root = tree->root();
    for (auto _ : state)
        for (const char* name : kLookups) benchmark::DoNotOptimize(tree->findObject(root, name));
}
BENCHMARK(BM_LookupAmong1000DataTree);

}  // namespace
