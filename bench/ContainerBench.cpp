// Saving a 100 KB container against the raw baseline in the same run: write, fsync and rename of
// the same bytes with plain system calls. Measured twice: the file step alone (checksum and atomic
// write of the printed document, as the worker does it) and the whole save through the container
// manager (printing, the file step, delivery on the polling thread). The platform's atomic write
// also syncs the folder after the rename, so that a finished save survives a power cut; the second
// baseline does the same, for a like-for-like ratio.

#include "core/Container.h"
#include "core/ContainerManager.h"
#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/Hash.h"
#include "core/Environment.h"
#include "core/math/Vector3.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace vell;

constexpr uint32_t kTargetBytes = 100 * 1024;

// A folder of its own under the system's temporary folder, removed at exit.
char gFolder[64] = "/tmp/vell-container-bench-XXXXXX";

const char* benchFolder() {
    static const bool made = [] {
        if (mkdtemp(gFolder) == nullptr) std::abort();
        std::atexit([] { std::system((std::string("rm -rf '") + gFolder + "'").c_str()); });
        return true;
    }();
    (void)made;
    return gFolder;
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
    setenv("VELL_DOCUMENTS_DIR", benchFolder(), 1);
    CoreContext* core = CoreContext::create(CoreContextDesc{}, 0);
    unsetenv("VELL_DOCUMENTS_DIR");
    ContainerManager* manager = ContainerManager::create(core);
    Container* save = makeSave();
    MutableDataStream printed;
    save->write(printed, true);
    for (auto _ : state) {
        ContainerRequest* request = manager->allocateRequest();
        request->setSave(save, "bench-save", nullptr, nullptr);
        manager->submit(request);
        while (request->getStatus() == ContainerStatusPending) manager->update();
        if (request->getStatus() != ContainerStatusDone) state.SkipWithError("save failed");
        manager->releaseRequest(request);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * printed.size());
    save->release();
    ContainerManager::destroy(manager);
    CoreContext::destroy(core);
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

void rawSave(benchmark::State& state, bool syncFolder) {
    MutableDataStream printed;
    const std::vector<uint8_t> bytes = containerFileBytes(printed);
    const std::string path = std::string(benchFolder()) + "/raw-save.json";
    const std::string temporary = path + ".tmp";
    for (auto _ : state) {
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                  ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) state.SkipWithError("raw write failed");
        if (syncFolder) {
            int folder = ::open(benchFolder(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::fsync(folder);
            ::close(folder);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}

void BM_ContainerSaveRawBaseline(benchmark::State& state) {
    rawSave(state, false);
}
BENCHMARK(BM_ContainerSaveRawBaseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ContainerSaveRawFolderSyncBaseline(benchmark::State& state) {
    rawSave(state, true);
}
BENCHMARK(BM_ContainerSaveRawFolderSyncBaseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
