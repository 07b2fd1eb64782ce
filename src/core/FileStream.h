#pragma once
// A stream holding a whole file, made by the Environment.

#include "core/DataStream.h"

#include <memory>

namespace vell {

class FileData;

class FileStream : public DataStream {
public:
    explicit FileStream(std::unique_ptr<FileData> fileData);
    ~FileStream() override;

    const uint8_t* data() const override;
    uint32_t size() const override;
    // Set by the verified read before it discards a stream whose checksum does not match.
    bool isCorrupt() const { return corrupt_; }
    void setCorrupt(bool corrupt) { corrupt_ = corrupt; }

private:
    std::unique_ptr<FileData> fileData_;
    bool corrupt_ = false;
};

}  // namespace vell
