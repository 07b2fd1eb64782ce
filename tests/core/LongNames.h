#pragma once
// Names of files below real folders of 200-character names in a documents folder, for the tests of
// names too long for a path: each with the report that must name its refusal.

#include "core/FilePath.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vell::test {

struct LongName {
    std::string name;
    std::string module;
    std::string message;
};

class LongNames {
public:
    // Makes the folders below documents; what names a name too long by itself ("The save name").
    LongNames(const std::string& documents, const std::string& what)
        : folders_(std::string(200, 'a') + "/" + std::string(200, 'b') + "/"),
          room_(FilePath::kMaxLength - documents.size() - 1 - folders_.size()) {
        std::filesystem::create_directories(documents + "/" + folders_);
        tooLong_ = {
            {folders_ + std::string(150, 'c'), "FilePath",
             what + " '" + folders_.substr(0, 80) +
                 "...' is longer than 507 characters: nothing is read or written there"},
            {fitting(room_ + 1), "Environment",
             folders_.substr(0, 80) + "... in the documents folder " + documents +
                 " is longer than 507 characters: it is not used"},
        };
    }
    // A name too long by itself, and one that fits alone but not in the documents folder.
    const std::vector<LongName>& tooLong() const { return tooLong_; }
    // A name in the folders with a file name of length characters; the room left for one makes
    // the path exactly as long as a path may be.
    std::string fitting(size_t length) const { return folders_ + std::string(length, 'c'); }
    size_t room() const { return room_; }

private:
    std::string folders_;
    size_t room_;
    std::vector<LongName> tooLong_;
};

}  // namespace vell::test
