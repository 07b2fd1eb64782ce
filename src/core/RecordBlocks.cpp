#include "core/RecordBlocks.h"

#include "core/Mutex.h"

#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VELL_POISON_RECORDS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELL_POISON_RECORDS 1
#endif
#endif
#ifdef VELL_POISON_RECORDS
#include <sanitizer/asan_interface.h>
#define VELL_POISON(record, bytes) ASAN_POISON_MEMORY_REGION(record, bytes)
#define VELL_UNPOISON(record, bytes) ASAN_UNPOISON_MEMORY_REGION(record, bytes)
#else
#define VELL_POISON(record, bytes) ((void)(record), (void)(bytes))
#define VELL_UNPOISON(record, bytes) ((void)(record), (void)(bytes))
#endif

namespace vell {

namespace {

constexpr size_t kRecordStep = 16;
constexpr size_t kSizeClasses = kMaxBlockRecordBytes / kRecordStep;
// A block holds this many bytes of records, or 16 records of the largest sizes.
constexpr size_t kBlockBytes = 16 * 1024;

struct SizeClass {
    Mutex mutex;
    // A free record's first word links to the next free one. Under the address sanitizer a free
    // record is poisoned, so a component used after its deletion is reported.
    void* free = nullptr;
    // The newest block; a block's first word links to the one made before it. The chain keeps
    // the blocks in reach of the leak checker, which does not follow links through poisoned
    // records.
    void* blocks = nullptr;
};

// Made once and never destroyed: objects destroyed at exit still free their records into it.
SizeClass* sizeClasses() {
    static SizeClass* const made = new SizeClass[kSizeClasses];
    return made;
}

size_t classOf(size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kRecordStep; }

}  // namespace

void* takeBlockRecord(size_t bytes) {
    if (bytes > kMaxBlockRecordBytes) return ::operator new(bytes);
    const size_t index = classOf(bytes);
    const size_t size = (index + 1) * kRecordStep;
    SizeClass& sizes = sizeClasses()[index];
    MutexLock hold(sizes.mutex);
    if (sizes.free == nullptr) {
        const size_t count = kBlockBytes / size < 16 ? 16 : kBlockBytes / size;
        auto* block = static_cast<uint8_t*>(::operator new(kRecordStep + size * count));
        *reinterpret_cast<void**>(block) = sizes.blocks;
        sizes.blocks = block;
        for (size_t i = count; i-- > 0;) {
            void* record = block + kRecordStep + i * size;
            *static_cast<void**>(record) = sizes.free;
            VELL_POISON(record, size);
            sizes.free = record;
        }
    }
    void* record = sizes.free;
    VELL_UNPOISON(record, size);
    sizes.free = *static_cast<void**>(record);
    return record;
}

void freeBlockRecord(void* record, size_t bytes) {
    if (record == nullptr) return;
    if (bytes > kMaxBlockRecordBytes) {
        ::operator delete(record);
        return;
    }
    const size_t index = classOf(bytes);
    SizeClass& sizes = sizeClasses()[index];
    MutexLock hold(sizes.mutex);
    *static_cast<void**>(record) = sizes.free;
    VELL_POISON(record, (index + 1) * kRecordStep);
    sizes.free = record;
}

}  // namespace vell
