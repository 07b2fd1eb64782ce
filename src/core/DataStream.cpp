/*
 * Implements the reading and writing cursors and the growable buffer behind MutableDataStream. The
 * buffer is three pointers: begin_, end_ after the bytes in use, and capacityEnd_ after the
 * allocation. Writes go through growFor to reserve, which may move the buffer, so the cursors keep
 * a byte position instead of an address, and pointers taken from data() do not outlive growth.
 */
#include "core/DataStream.h"

#include "core/Log.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vell {

namespace {

// The largest size a stream can be asked for: its capacity must still fit in 32 bits.
constexpr uint64_t kMaxStreamSize = 0xFFFFFFFFull - MutableDataStream::kStreamGrowthStep;

// Takes 64 bits so that a sum is checked before it is narrowed.
uint32_t checkedSize(uint64_t n) {
    if (n > kMaxStreamSize) fatal("DataStream", "Stream size %llu exceeds the limit", static_cast<unsigned long long>(n));
    return static_cast<uint32_t>(n);
}

}  // namespace

// The minus one makes reserve land on exactly twice a capacity that is a multiple of 4096: from
// 4096, 8191 + 4096 rounds down to 8192, where 8192 would give 12288.
void MutableDataStream::growFor(uint64_t size) {
    // Doubling keeps writers that append a little at a time linear; reserve itself stays exact.
    uint64_t doubled = capacity() != 0 ? 2ull * capacity() - 1 : 0;
    if (doubled > kMaxStreamSize) doubled = kMaxStreamSize;
    reserve(checkedSize(size > doubled ? size : doubled));
}

uint32_t DataStream::ReadingIterator::remaining() const {
    uint32_t size = stream_->size();
    // setPosition accepts any value, so a position past the end must give 0 here; the bare
    // subtraction would wrap to a huge count.
    return position_ < size ? size - position_ : 0;
}

uint32_t DataStream::ReadingIterator::read(void* out, uint32_t length) {
    uint32_t n = remaining() < length ? remaining() : length;
    if (n != 0) std::memcpy(out, stream_->data() + position_, n);
    position_ += n;
    return n;
}

void MutableDataStream::WritingIterator::write(const void* bytes, uint32_t length) {
    stream_->write(position_, bytes, length);
    position_ += length;
}

void MutableDataStream::WritingIterator::writeText(const char* text) {
    write(text, static_cast<uint32_t>(std::strlen(text)));
}

MutableDataStream::MutableDataStream(std::unique_ptr<uint8_t[]> buffer, uint32_t length) {
    // The stream's buffers come from malloc, so that growing can reallocate in place.
    begin_ = allocate(length);
    if (length != 0) std::memcpy(begin_, buffer.get(), length);
    // No spare room is left, so the first byte appended reallocates.
    end_ = capacityEnd_ = begin_ + length;
}

MutableDataStream::MutableDataStream(const char* text) {
    uint32_t length = checkedSize(std::strlen(text));
    reserve(length + 1);
    // The NUL lies just past end_, so the next write at the end overwrites it.
    std::memcpy(begin_, text, length + 1);
    end_ = begin_ + length;
}

MutableDataStream::MutableDataStream(MutableDataStream&& other) noexcept
    : begin_(other.begin_), end_(other.end_), capacityEnd_(other.capacityEnd_) {
    other.begin_ = other.end_ = other.capacityEnd_ = nullptr;
}

MutableDataStream& MutableDataStream::operator=(MutableDataStream&& other) noexcept {
    // Without this test a self-move would free the buffer it is about to take.
    if (this != &other) {
        release();
        begin_ = other.begin_;
        end_ = other.end_;
        capacityEnd_ = other.capacityEnd_;
        other.begin_ = other.end_ = other.capacityEnd_ = nullptr;
    }
    return *this;
}

MutableDataStream::~MutableDataStream() {
    std::free(begin_);
}

uint8_t* MutableDataStream::allocate(uint32_t n) {
    // malloc(0) may return null, which would pass for running out of memory.
    void* buffer = std::malloc(n != 0 ? n : 1);
    if (buffer == nullptr) throw std::bad_alloc();
    return static_cast<uint8_t*>(buffer);
}

void MutableDataStream::reserve(uint32_t n) {
    // Adding a step and rounding down gives a capacity strictly above n: 100 gives 4096, and 4096
    // gives 8192.
    uint32_t capacity = checkedSize(static_cast<uint64_t>(n) + kStreamGrowthStep) & ~(kStreamGrowthStep - 1);
    // A small n can shrink the buffer, and the size is then cut to fit.
    uint32_t kept = size() < capacity ? size() : capacity;
    uint8_t* buffer = nullptr;
    if (begin_ == nullptr) {
        buffer = allocate(capacity);
    } else {
        // In place when the heap allows, and large buffers move without copying their pages.
        buffer = static_cast<uint8_t*>(std::realloc(begin_, capacity));
        // A failed realloc leaves the old block alive and the members still point to it, so the
        // stream is unchanged when this throws.
        if (buffer == nullptr) throw std::bad_alloc();
    }
    begin_ = buffer;
    end_ = buffer + kept;
    capacityEnd_ = buffer + capacity;
}

// The bytes must not lie in this stream's own buffer, since growing may move it.
void MutableDataStream::write(uint32_t offset, const void* bytes, uint32_t length) {
    // Compared in 64 bits: an offset past the capacity must grow the buffer, not wrap around.
    uint64_t last = static_cast<uint64_t>(offset) + length;
    if (begin_ == nullptr || last > capacity()) growFor(last);
    if (length != 0) std::memcpy(begin_ + offset, bytes, length);
    // The end only moves forward: with 10 bytes in use, 4 bytes at offset 2 keep the size at 10,
    // and at offset 8 make it 12.
    if (begin_ + last > end_) end_ = begin_ + last;
}

void MutableDataStream::extendTo(uint32_t index) {
    uint64_t size = static_cast<uint64_t>(index) + 1;
    if (begin_ == nullptr || size > capacity()) growFor(size);
    // Unlike write, this also shortens: index 9 leaves 10 bytes, whatever the size was.
    end_ = begin_ + size;
}

void MutableDataStream::setSize(uint32_t n) {
    if (n > capacity()) fatal("DataStream", "setSize %u beyond capacity %u", n, capacity());
    end_ = begin_ + n;
}

void MutableDataStream::assign(const DataStream& source) {
    if (&source == this) return;
    uint32_t n = source.size();
    if (capacity() < n) {
        // Releasing first spares reserve from copying bytes about to be replaced. It also means
        // source must not be a view of this stream's buffer.
        release();
        reserve(n);
    }
    if (n != 0) std::memcpy(begin_, source.data(), n);
    end_ = begin_ + n;
}

uint32_t MutableDataStream::assignText(const DataStream& source) {
    assign(source);
    // Reached when the bytes fill the buffer exactly, or when nothing is allocated because the
    // source was empty.
    if (end_ == capacityEnd_) grow(1);
    uint32_t position = size();
    *end_++ = 0;
    return position;
}

void MutableDataStream::release() {
    std::free(begin_);
    begin_ = end_ = capacityEnd_ = nullptr;
}

}  // namespace vell
