/*
 * Serves a file's bytes from the FileData it owns; without one, the stream is empty with null
 * data.
 */
#include "core/FileStream.h"

#include "core/Platform.h"

namespace vell {

FileStream::FileStream(std::unique_ptr<FileData> fileData) : fileData_(std::move(fileData)) {}

// Defined here because unique_ptr needs the complete FileData to delete it.
FileStream::~FileStream() = default;

const uint8_t* FileStream::data() const {
    return fileData_ != nullptr ? fileData_->bytes() : nullptr;
}

uint32_t FileStream::size() const {
    return fileData_ != nullptr ? fileData_->size() : 0;
}

}  // namespace vell
