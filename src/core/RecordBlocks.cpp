#include "core/RecordBlocks.h"

#include "core/Mutex.h"

#include <cstdint>
#include <new>

namespace vell {

namespace {

constexpr size_t kRecordStep = 8;
constexpr size_t kSizeClasses = kMaxBlockRecordBytes / kRecordStep;
// A block holds this many bytes of records, or 16 records of the largest sizes.
constexpr size_t kBlockBytes = 16 * 1024;

struct SizeClass {
    Mutex mutex;
    void* free = nullptr;  // a free record's first word links to the next free one
};

// Made once and never destroyed: objects destroyed at exit still free their records into it.
SizeClass* sizeClasses() {
    static SizeClass* const made = new SizeClass[kSizeClasses];
    return made;
}

size_t classOf(size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kRecordStep; }

}  // namespace

void* takeBlockRecord(size_t bytes) {
    if (!kBlockRecordsKept || bytes > kMaxBlockRecordBytes) return ::operator new(bytes);
    const size_t index = classOf(bytes);
    const size_t size = (index + 1) * kRecordStep;
    SizeClass& sizes = sizeClasses()[index];
    MutexLock hold(sizes.mutex);
    if (sizes.free == nullptr) {
        const size_t count = kBlockBytes / size < 16 ? 16 : kBlockBytes / size;
        auto* block = static_cast<uint8_t*>(::operator new(size * count));
        for (size_t i = count; i-- > 0;) {
            void* record = block + i * size;
            *static_cast<void**>(record) = sizes.free;
            sizes.free = record;
        }
    }
    void* record = sizes.free;
    sizes.free = *static_cast<void**>(record);
    return record;
}

void freeBlockRecord(void* record, size_t bytes) {
    if (record == nullptr) return;
    if (!kBlockRecordsKept || bytes > kMaxBlockRecordBytes) {
        ::operator delete(record);
        return;
    }
    const size_t index = classOf(bytes);
    SizeClass& sizes = sizeClasses()[index];
    MutexLock hold(sizes.mutex);
    *static_cast<void**>(record) = sizes.free;
    sizes.free = record;
}

}  // namespace vell
