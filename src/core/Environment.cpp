/*
 * Resolves file names against two root folders and does whole-file reads and atomic writes, with
 * an optional checksum at the end of the file. Callers first turn a name into a full path;
 * resolvePath and documentFilePath answer a refusal with an empty path, which the write, delete
 * and existence calls turn into false. Both write calls make the document folder on the way when
 * the target lies below it. openVerifiedFile checks what writeVerifiedFile appends, so the two
 * must agree on the hash, the byte order and the place of the checksum.
 */
#include "core/Environment.h"

#include "core/DataStream.h"
#include "core/FileStream.h"
#include "core/Hash.h"
#include "core/Log.h"
#include "core/Platform.h"

#include <cstring>

namespace vell {

namespace {

constexpr const char* kModule = "Environment";

// True when path equals folder or lies below it.
bool isInside(const FilePath& path, const FilePath& folder) {
    // An empty folder would be a prefix of every path, and the index n - 1 below would fall before
    // its text.
    if (folder.isEmpty() || !path.startsWith(folder)) return false;
    // A common prefix is not enough, it must end at a component border. For the folder
    // "/data/game" n is 10: "/data/game/a" has '/' at index 10 and is inside, "/data/gamesave" has
    // 's' there and is not.
    uint32_t n = folder.length();
    return path.length() == n || folder.c_str()[n - 1] == '/' || path.c_str()[n] == '/';
}

// The first byte is the highest: 12 34 56 78 (hex) reads as 0x12345678. The casts come before the
// shifts so that a high top byte is not shifted into the sign of an int.
uint32_t readChecksum(const uint8_t* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

}  // namespace

Environment::Environment() : documentPath_(getGameDocumentFolder()) {}

Environment::Environment(const FilePath& documentPath) : documentPath_(documentPath) {}

bool Environment::makeDocumentFolder() const {
    if (documentPath_.isEmpty() || documentPath_.isTooLong()) return false;
    if (isDirectory(documentPath_.c_str())) return true;
    createDirectories(documentPath_.c_str());
    // The folder itself is looked at again instead of a result of the creation, so one that
    // appeared in the meantime counts as success.
    if (isDirectory(documentPath_.c_str())) return true;
    if (reported_.first(ReportPlace("makeDocumentFolder").file(documentPath_.c_str())))
        log(kModule, LogError, "Document path not found and couldn't be created! (%s)", documentPath_.c_str());
    return false;
}

void Environment::prepareFolderFor(const FilePath& path) const {
    // The folder's own path is not a file in it, hence the longer length. The result is dropped
    // because the write that follows decides the outcome.
    if (isInside(path, documentPath_) && path.length() > documentPath_.length()) (void)makeDocumentFolder();
}

bool Environment::hasDocumentFolder() const {
    return isDirectory(documentPath_.c_str());
}

FilePath Environment::resolvePath(const FilePath& path) const {
    // isInside compares text only: with the base "/game", "/game/../other" passes it. The part
    // check below catches the "..", and it starts after the leading slash, which would make any
    // absolute path fail.
    if (!path.isAbsolute()) return FilePath::join(basePath_, path.c_str());
    // An absolute name is taken only where the engine's own folders are, and only when it
    // cannot climb out of them again.
    if ((isInside(path, basePath_) || isInside(path, documentPath_)) &&
        !FilePath::isUnsafeRelativePart(path.c_str() + 1))
        return path;
    log(kModule, LogError, "Path outside the game's folders: %s", path.c_str());
    return FilePath();
}

FilePath Environment::resolveConfiguredPath(const FilePath& path) const {
    if (basePath_.isTooLong()) return basePath_;
    // From here on the base is not empty, which the index length() - 1 below relies on.
    if (path.isEmpty() || path.isAbsolute() || basePath_.isEmpty()) return path;
    // Plain appending keeps ".." components: "/game" and "../shared" give "/game/../shared".
    FilePath joined = basePath_;
    // A part that does not fit leaves the path too long.
    if (joined.c_str()[joined.length() - 1] != '/' && !joined.appendText("/")) return joined;
    (void)joined.appendText(path.c_str());
    return joined;
}

FilePath Environment::documentFilePath(const FilePath& relative) const {
    // Temporaries of writes under way and lock files are the engine's: the start's sweep removes
    // those left behind, so no game file may take their form.
    if (isEngineFileName(relative.c_str())) {
        if (reported_.first(ReportPlace("documentFilePath").file(relative.c_str())))
            log(kModule, LogError, "The file name \"%s\" is refused: names holding \"%s\" are kept for the engine's own files "
                "(writes under way and locks), which a start may remove", relative.c_str(), kTemporaryMark);
        return FilePath();
    }
    FilePath path = FilePath::join(documentPath_, relative);
    // A folder or a name too long by itself was named where it was formed.
    if (path.isTooLong() && !documentPath_.isTooLong() && !relative.isTooLong())
        log(kModule, LogError, "%.80s%s in the documents folder %s is longer than %u characters: it is not used",
            relative.c_str(), relative.length() > 80 ? "..." : "", documentPath_.c_str(), FilePath::kMaxLength);
    return path;
}

uint32_t Environment::readFileInto(const FilePath& path, FileReadBuffer& buffer) const {
    // bytesRead is set on each call, so a failed read does not leave the count of an earlier one.
    buffer.bytesRead = readFileToBuffer(path.c_str(), buffer.buffer, buffer.capacity);
    return buffer.bytesRead;
}

std::unique_ptr<FileStream> Environment::openFile(const FilePath& path) const {
    std::unique_ptr<FileData> data = readFileData(path.c_str());
    if (data == nullptr) return nullptr;
    return std::make_unique<FileStream>(std::move(data));
}

VerifiedReadStatus Environment::openVerifiedFile(const FilePath& path, std::unique_ptr<FileStream>& stream,
                                                 int* systemError) const {
    // Cleared first, so that no failure leaves the caller with the file of an earlier call.
    stream.reset();
    FileReadResult read;
    std::unique_ptr<FileData> data = readFileData(path.c_str(), &read);
    // Written before the switch, so it is set for every status.
    if (systemError != nullptr) *systemError = read.systemError;
    switch (read.status) {
    case FileReadOk: break;
    case FileReadMissing: return VerifiedReadMissing;
    case FileReadUnusable: return VerifiedReadUnreadable;
    case FileReadFailed: return VerifiedReadFailed;
    }
    stream = std::make_unique<FileStream>(std::move(data));
    uint32_t size = stream->size();
    // The size test must come first: for a file of 3 bytes, size - kChecksumSize would wrap to
    // 4294967295. In a file of 10 bytes the first 6 are hashed and bytes 6 to 9 hold the checksum.
    if (size < kChecksumSize ||
        readChecksum(stream->data() + size - kChecksumSize) != hashMurmur2(stream->data(), size - kChecksumSize)) {
        log(kModule, LogWarning, "Checksum mismatch in %s", path.c_str());
        stream->setCorrupt(true);
        stream.reset();
        return VerifiedReadCorrupt;
    }
    return VerifiedReadOk;
}

bool Environment::writeFile(const FilePath& path, const DataStream& stream) const {
    if (path.isEmpty()) return false;
    prepareFolderFor(path);
    return writeFileAtomically(stream.data(), stream.size(), path.c_str());
}

bool Environment::writeVerifiedFile(const FilePath& path, const DataStream& stream, ReplaceCheck* check,
                                    bool flush) const {
    if (path.isEmpty()) return false;
    prepareFolderFor(path);
    uint32_t n = stream.size();
    uint32_t checksum = hashMurmur2(stream.data(), n);
    // Content and checksum are joined in memory so that a single atomic write replaces both
    // together. 100 bytes of content make a file of 104, the checksum at offset 100.
    MutableDataStream file;
    file.reserve(n + kChecksumSize);
    file.write(0, stream.data(), n);
    const uint8_t tail[kChecksumSize] = {static_cast<uint8_t>(checksum >> 24), static_cast<uint8_t>(checksum >> 16),
                                         static_cast<uint8_t>(checksum >> 8), static_cast<uint8_t>(checksum)};
    file.write(n, tail, kChecksumSize);
    return writeFileAtomically(file.data(), file.size(), path.c_str(), check, flush);
}

bool Environment::fileExists(const FilePath& path) const {
    return !path.isEmpty() && pathExists(path.c_str());
}

bool Environment::deleteFile(const FilePath& path) const {
    if (path.isEmpty()) return false;
    return removeFile(path.c_str());
}

}  // namespace vell
