// Feeds arbitrary bytes to the reader of the achievement file "gc-data" as the document of a save
// a player may have edited: every record it hands out has an id of at most 31 characters once
// kept, the reader never reaches a fatal path, and the container's flags come back as they were.

#include "app/AchievementStoreImpl.h"
#include "core/CString.h"
#include "core/Container.h"
#include "core/DataStream.h"
#include "scene/AchievementStore.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace vell;

namespace {

struct Records {
    AchievementRecord list[kAchievementRecordCount];
    uint32_t count = 0;
};

bool add(void* user, const char* id, bool completed) {
    auto* records = static_cast<Records*>(user);
    if (id == nullptr) std::abort();
    if (records->count == kAchievementRecordCount) return false;
    AchievementRecord& record = records->list[records->count++];
    copyBounded(record.id, id, sizeof(record.id));
    if (std::strlen(record.id) >= sizeof(record.id)) std::abort();
    record.completed = completed;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Container* container = Container::create();
    StaticDataStream stream(data, static_cast<uint32_t>(size));
    if (container->load(stream)) {
        container->setFlags(ContainerReadWrite);
        Records records;
        AchievementStoreImpl::readAchievementFile(*container, &records, add);
        if (container->getFlags() != ContainerReadWrite) std::abort();
    }
    container->release();
    return 0;
}
