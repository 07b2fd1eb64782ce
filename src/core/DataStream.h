#pragma once
// Byte streams: every file the engine reads arrives as a DataStream, and writers build their
// output in a MutableDataStream. Multi-byte values inside are in the machine's byte order.

#include <cstdint>
#include <memory>

namespace vell {

// A read-only block of bytes in memory.
class DataStream {
public:
    // A cursor over a stream: the stream and a byte position.
    template <class S>
    class IteratorBase {
    public:
        IteratorBase(S* stream, uint32_t position) : stream_(stream), position_(position) {}
        S* stream() const { return stream_; }
        uint32_t position() const { return position_; }
        void setPosition(uint32_t position) { position_ = position; }

    protected:
        S* stream_;
        uint32_t position_;
    };

    // Copies bytes out of a stream from its position on; never reads past the end.
    class ReadingIterator : public IteratorBase<const DataStream> {
    public:
        using IteratorBase::IteratorBase;
        uint32_t remaining() const;
        bool atEnd() const { return remaining() == 0; }
        // Copies up to length bytes and advances by the number copied, which it returns.
        uint32_t read(void* out, uint32_t length);
    };

    DataStream() = default;
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;
    virtual ~DataStream() = default;

    ReadingIterator begin() const { return ReadingIterator(this, 0); }
    ReadingIterator end() const { return ReadingIterator(this, size()); }
    // The first byte; may be null when the stream is empty.
    virtual const uint8_t* data() const = 0;
    const uint8_t* dataEnd() const { return data() + size(); }
    virtual uint32_t size() const = 0;
};

// A view of bytes owned by someone else.
class StaticDataStream : public DataStream {
public:
    StaticDataStream(const void* data, uint32_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    const uint8_t* data() const override { return data_; }
    uint32_t size() const override { return size_; }

private:
    const uint8_t* data_;
    uint32_t size_;
};

// A growable buffer that owns its bytes. Capacities are multiples of kStreamGrowthStep, always
// strictly above the size asked for; writes that outgrow the buffer at least double it.
class MutableDataStream : public DataStream {
public:
    static constexpr uint32_t kStreamGrowthStep = 4096;

    // The writers' cursor: each write lands at the position, which then advances.
    class WritingIterator : public IteratorBase<MutableDataStream> {
    public:
        // At position 0.
        explicit WritingIterator(MutableDataStream* stream) : IteratorBase(stream, 0) {}
        // At position 0, or at the stream's end when atEnd is set.
        WritingIterator(MutableDataStream* stream, bool atEnd) : IteratorBase(stream, atEnd ? stream->size() : 0) {}
        void write(const void* bytes, uint32_t length);
        void writeByte(uint8_t byte) { write(&byte, 1); }
        // The text without its NUL.
        void writeText(const char* text);
    };

    MutableDataStream() = default;
    // Takes over the bytes of a buffer of length bytes: size and capacity are both length.
    MutableDataStream(std::unique_ptr<uint8_t[]> buffer, uint32_t length);
    // A copy of the text with a NUL kept after its last byte (not counted in the size).
    explicit MutableDataStream(const char* text);
    MutableDataStream(MutableDataStream&& other) noexcept;
    MutableDataStream& operator=(MutableDataStream&& other) noexcept;
    ~MutableDataStream() override;

    const uint8_t* data() const override { return begin_; }
    uint32_t size() const override { return static_cast<uint32_t>(end_ - begin_); }
    uint8_t* mutableData() { return begin_; }
    uint32_t capacity() const { return static_cast<uint32_t>(capacityEnd_ - begin_); }

    // Reallocates to the multiple of kStreamGrowthStep at or below n + kStreamGrowthStep and
    // keeps the bytes in use. Always reallocates.
    void reserve(uint32_t n);
    void grow(uint32_t n) { reserve(capacity() + n); }
    // Copies length bytes to offset, growing as needed; bytes skipped over stay uninitialised.
    void write(uint32_t offset, const void* bytes, uint32_t length);
    // Makes the byte at index the last one, growing as needed.
    void extendTo(uint32_t index);
    // Sets the size without growing; n must not exceed the capacity.
    void setSize(uint32_t n);
    // Replaces the contents with a copy of another stream's bytes.
    void assign(const DataStream& source);
    // As assign, then appends a NUL (counted in the size) and returns its position.
    uint32_t assignText(const DataStream& source);
    // Frees the buffer and leaves the stream empty.
    void release();

private:
    // Grows to hold size bytes: to twice the capacity, or to size when that is more.
    void growFor(uint64_t size);
    // A buffer from malloc; throws std::bad_alloc when memory runs out.
    static uint8_t* allocate(uint32_t n);

    uint8_t* begin_ = nullptr;
    uint8_t* end_ = nullptr;
    uint8_t* capacityEnd_ = nullptr;
};

// The value with its four bytes in reverse order.
constexpr uint32_t swapBytes32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

}  // namespace vell
