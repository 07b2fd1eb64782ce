// Saving 256 achievement records: the store's save of "gc-data" and its backup "gc-data-bk" (each
// a container document built from the records, printed, checksummed and written atomically by the
// container manager's worker, polled like a frame loop) against raw cJSON building, printing and
// writing the same two documents with the same atomic write (temporary file, flush, rename,
// folder flush), in the same run. Both time only the save (manual timing): the store is made, its
// loads delivered and its records reported outside it, and both remove the previous iteration's
// files outside it, so each writes into a folder without them.

#include "SaveBenchShell.h"

#include "app/AchievementStoreImpl.h"
#include "app/AppLimits.h"
#include "app/GameCenterState.h"
#include "core/ContainerManager.h"
#include "core/CoreContext.h"

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace vell;

// A folder of its own, removed at exit.
const char* benchFolder() {
    static BenchFolder folder("/tmp/vell-achievement-bench-XXXXXX");
    return folder.path();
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
    SaveServices services(benchFolder());
    ContainerManager* manager = services.manager;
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
}
BENCHMARK(BM_AchievementSave)->Unit(benchmark::kMicrosecond)->UseManualTime();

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
            if (!rawAtomicWrite(text, std::strlen(text), path, benchFolder())) state.SkipWithError("raw write failed");
            cJSON_free(text);
            cJSON_Delete(document);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_AchievementSaveCJSONBaseline)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
