// Saving 256 achievement records: the store's save of "gc-data" and its backup "gc-data-bk" (each
// a container document built from the records, printed, checksummed and written atomically by the
// container manager's worker, polled like a frame loop) against raw cJSON building, printing and
// writing the same two documents with the same atomic write (temporary file, flush, rename,
// folder flush), in the same run. Both time only the save (manual timing): the store is made, its
// loads delivered and its records reported outside it, and both remove the previous iteration's
// files outside it, so each writes into a folder without them.

#include "app/AchievementStoreImpl.h"
#include "app/AppLimits.h"
#include "app/GameCenterState.h"
#include "core/ContainerManager.h"
#include "core/CoreContext.h"

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace vell;

// A folder of its own under the system's temporary folder, removed at exit.
char gFolder[64] = "/tmp/vell-achievement-bench-XXXXXX";

const char* benchFolder() {
    static const bool made = [] {
        if (mkdtemp(gFolder) == nullptr) std::abort();
        std::atexit([] { std::filesystem::remove_all(gFolder); });
        return true;
    }();
    (void)made;
    return gFolder;
}

// The identifiers of the records, "achievement-000" to "achievement-255".
const char* achievementId(uint32_t index) {
    static char ids[kAchievementRecordCount][32];
    if (ids[index][0] == '\0') std::snprintf(ids[index], sizeof(ids[index]), "achievement-%03u", index);
    return ids[index];
}

// Removes the save files between iterations, so each store starts without records.
void removeSaves() {
    for (const auto& entry : std::filesystem::directory_iterator(benchFolder()))
        std::filesystem::remove_all(entry.path());
}

void BM_AchievementSave(benchmark::State& state) {
    setenv("VELL_DOCUMENTS_DIR", benchFolder(), 1);
    CoreContext* core = CoreContext::create(CoreContextDesc{}, 0);
    unsetenv("VELL_DOCUMENTS_DIR");
    ContainerManager* manager = ContainerManager::create(core);
    // The manager's start-up work (the search for unfinished saves' files) ends before the timing.
    manager->stop();
    manager->start();
    NullGameCenterBackend backend;
    GameCenterState service(backend);
    for (auto _ : state) {
        removeSaves();
        auto* store = new AchievementStoreImpl(*manager, service);
        // The loads of "gc-data" and then of the backup find nothing.
        do {
            manager->update();
            store->update();
        } while (store->pendingRequestCount() > 0);
        for (uint32_t i = 0; i < kAchievementRecordCount; ++i) store->reportAchievement(achievementId(i));
        if (store->recordCount() != kAchievementRecordCount) state.SkipWithError("records refused");

        const auto start = std::chrono::steady_clock::now();
        store->update();
        while (store->pendingRequestCount() > 0) {
            manager->update();
            std::this_thread::yield();
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

        if (store->isDirty() || !std::filesystem::exists(std::string(benchFolder()) + "/gc-data-bk.json") ||
            !std::filesystem::exists(std::string(benchFolder()) + "/gc-data.json"))
            state.SkipWithError("the save did not finish");
        store->update();
        delete store;
    }
    ContainerManager::destroy(manager);
    CoreContext::destroy(core);
}
BENCHMARK(BM_AchievementSave)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Writes the bytes to a temporary file beside path, flushes it, renames it over path and flushes
// the folder; false on failure.
bool rawAtomicWrite(const char* bytes, size_t size, const std::string& path) {
    const std::string temporary = path + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::write(fd, bytes, size) == static_cast<ssize_t>(size) && ::fsync(fd) == 0;
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) return false;
    int folder = ::open(benchFolder(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = folder >= 0 && ::fsync(folder) == 0;
    if (folder >= 0) ::close(folder);
    return ok;
}

// The same two documents built, printed formatted and written with cJSON and system calls.
void BM_AchievementSaveCJSONBaseline(benchmark::State& state) {
    const std::string paths[] = {std::string(benchFolder()) + "/raw-gc-data.json",
                                 std::string(benchFolder()) + "/raw-gc-data-bk.json"};
    for (uint32_t i = 0; i < kAchievementRecordCount; ++i) achievementId(i);
    for (auto _ : state) {
        // As for the store: the files of the previous iteration go outside the timing.
        removeSaves();
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& path : paths) {
            cJSON* document = cJSON_CreateObject();
            cJSON* achievements = cJSON_AddObjectToObject(document, "achievements");
            for (uint32_t i = 0; i < kAchievementRecordCount; ++i) {
                cJSON* record = cJSON_CreateObject();
                cJSON_AddStringToObject(record, "id", achievementId(i));
                cJSON_AddBoolToObject(record, "completed", true);
                cJSON_AddItemToObject(achievements, "achievement", record);
            }
            char* text = cJSON_Print(document);
            if (!rawAtomicWrite(text, std::strlen(text), path)) state.SkipWithError("raw write failed");
            cJSON_free(text);
            cJSON_Delete(document);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_AchievementSaveCJSONBaseline)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
