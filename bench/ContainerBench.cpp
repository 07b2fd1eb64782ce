// Saving a 100 KB container against raw cJSON and system calls doing the same work in the same
// run: print the same document formatted, write it to a temporary file, flush it, rename it over
// the save and flush the folder, so that a finished save survives a power cut. Also the file step
// alone (checksum and atomic write of the printed document, as the worker does it) against the
// same write, flush, rename and folder flush of the same bytes.

#include "SaveBenchShell.h"

#include "core/Container.h"
#include "core/ContainerManager.h"
#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/Hash.h"
#include "core/Environment.h"
#include "core/math/Vector3.h"

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vell;

constexpr uint32_t kTargetBytes = 100 * 1024;

// A folder of its own, removed at exit.
const char* benchFolder() {
    static BenchFolder folder("/tmp/vell-container-bench-XXXXXX");
    return folder.path();
}

// A save of many slots, each with a few typed values, printed to about 100 KB.
Container* makeSave() {
    Container* c = Container::create();
    MutableDataStream printed;
    for (int i = 0;; ++i) {
        DataNode* slot = c->getSlot(("slot" + std::to_string(i)).c_str());
        c->setInt(slot, "level", i);
        c->setString(slot, "name", "a player's name of some length to make the save realistic");
        c->setVec3(slot, "position", Vector3{i * 0.5f, -1.25f, 3.0f});
        c->setBool(slot, "visited", (i & 1) != 0);
        if (i % 64 == 0) {
            c->write(printed, true);
            if (printed.size() >= kTargetBytes) return c;
        }
    }
}

void BM_ContainerSave(benchmark::State& state) {
    SaveServices services(benchFolder());
    ContainerManager* manager = services.manager;
    Container* save = makeSave();
    MutableDataStream printed;
    save->write(printed, true);
    for (auto _ : state) {
        ContainerRequest* request = manager->allocateRequest();
        request->setSave(save, "bench-save", nullptr, nullptr);
        manager->submit(request);
        // Polled like a frame loop that has nothing else to do, leaving the processor to the worker.
        while (request->getStatus() == ContainerStatusPending) {
            manager->update();
            std::this_thread::yield();
        }
        if (request->getStatus() != ContainerStatusDone) state.SkipWithError("save failed");
        manager->releaseRequest(request);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * printed.size());
    save->release();
}
BENCHMARK(BM_ContainerSave)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The container file's bytes: the printed document and its checksum, most significant byte first.
std::vector<uint8_t> containerFileBytes(MutableDataStream& printed) {
    Container* save = makeSave();
    save->write(printed, true);
    save->release();
    std::vector<uint8_t> bytes(printed.data(), printed.data() + printed.size());
    uint32_t checksum = hashMurmur2(printed.data(), printed.size());
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(checksum >> shift));
    return bytes;
}

void BM_ContainerSaveFileStep(benchmark::State& state) {
    MutableDataStream printed;
    const std::vector<uint8_t> bytes = containerFileBytes(printed);
    Environment environment{FilePath(benchFolder())};
    const FilePath path = environment.documentFilePath("file-step.json");
    for (auto _ : state)
        if (!environment.writeVerifiedFile(path, printed)) state.SkipWithError("write failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_ContainerSaveFileStep)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ContainerSaveFileStepRawBaseline(benchmark::State& state) {
    MutableDataStream printed;
    const std::vector<uint8_t> bytes = containerFileBytes(printed);
    const std::string path = std::string(benchFolder()) + "/raw-file-step.json";
    for (auto _ : state)
        if (!rawAtomicWrite(reinterpret_cast<const char*>(bytes.data()), bytes.size(), path, benchFolder()))
            state.SkipWithError("raw write failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_ContainerSaveFileStepRawBaseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole save with cJSON: the same document as a cJSON tree, printed formatted each time.
void BM_ContainerSaveCJSONBaseline(benchmark::State& state) {
    MutableDataStream printed;
    Container* save = makeSave();
    save->write(printed, true);
    save->release();
    cJSON* document = cJSON_ParseWithLength(reinterpret_cast<const char*>(printed.data()), printed.size());
    if (document == nullptr) std::abort();
    const std::string path = std::string(benchFolder()) + "/cjson-save.json";
    size_t size = 0;
    for (auto _ : state) {
        char* text = cJSON_Print(document);
        size = std::strlen(text);
        if (!rawAtomicWrite(text, size, path, benchFolder())) state.SkipWithError("raw write failed");
        cJSON_free(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    cJSON_Delete(document);
}
BENCHMARK(BM_ContainerSaveCJSONBaseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
