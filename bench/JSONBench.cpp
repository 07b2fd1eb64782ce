// The data tree against raw cJSON on a 1 MB entity-tree-like document: reading (against
// cJSON_ParseWithLength), writing formatted (against cJSON_Print), and lookups by name among
// 1000 sibling elements (against cJSON_GetObjectItemCaseSensitive).

#include "core/DataStream.h"
#include "core/DataTree.h"

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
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

void BM_WriteRawCJSONPrint(benchmark::State& state) {
    const std::string& text = entityDocument();
    cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
    for (auto _ : state) {
        char* printed = cJSON_Print(root);
        benchmark::DoNotOptimize(printed);
        cJSON_free(printed);
    }
    cJSON_Delete(root);
}
BENCHMARK(BM_WriteRawCJSONPrint)->Unit(benchmark::kMillisecond);

void BM_WriteDataTreeFormatted(benchmark::State& state) {
    const std::string& text = entityDocument();
    std::unique_ptr<vell::DataTree> tree(
        vell::DataTree::createFromText(text.data(), static_cast<uint32_t>(text.size()), "level-1.json"));
    vell::MutableDataStream out;
    for (auto _ : state) {
        tree->write(out, vell::DataTreeFormatted);
        benchmark::DoNotOptimize(out.data());
    }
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
