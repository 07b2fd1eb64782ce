#pragma once
// The base folder (the game's resources, from which all content is read), the document folder
// (where save data is written) and the engine's whole-file operations, verified files included.
//
// Names that come from data or scripts are checked before they are joined to a folder: a name
// that could reach outside it (absolute, a ".." component, "//") is refused with a report.
// Folders that the game's own configuration names (the assets config, the engine configuration
// file) are trusted as written, development folders outside the game's included.
// The file operations themselves take full paths as they are.

#include "core/FilePath.h"
#include "core/ReportOnce.h"

#include <cstdint>
#include <memory>

namespace vell {

class DataStream;
class FileStream;
struct ReplaceCheck;

// Result of Environment::openVerifiedFile.
enum VerifiedReadStatus : int32_t {
    VerifiedReadOk = 0,
    VerifiedReadCorrupt = 1,     // checksum mismatch, or too short to hold one
    VerifiedReadUnreadable = 2,  // not a regular file, or not permitted to be read
    VerifiedReadMissing = 3,     // no file of that name
    VerifiedReadFailed = 4,      // any other failure to read it (out of descriptors or memory, I/O): it may read later
};

// A caller's buffer for Environment::readFileInto.
struct FileReadBuffer {
    void* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t bytesRead = 0;
};

class Environment {
public:
    // Bytes of the checksum at the end of a verified file (hashMurmur2, most significant first).
    static constexpr uint32_t kChecksumSize = 4;

    // Document folder from the platform (getGameDocumentFolder); base folder empty.
    Environment();
    // The given document folder; base folder empty. Either way a missing document folder is made
    // (with its parents) only when a file is first written into it, so a run that saves nothing
    // leaves no folder behind.
    explicit Environment(const FilePath& documentPath);
    static Environment* create() { return new Environment(); }
    static void destroy(Environment* environment) { delete environment; }

    void setBasePath(const FilePath& path) { basePath_ = path; }
    const FilePath& basePath() const { return basePath_; }
    void setDocumentPath(const FilePath& path) { documentPath_ = path; }
    const FilePath& documentPath() const { return documentPath_; }
    // Whether the document folder is there (it is made by the first write into it).
    bool hasDocumentFolder() const;
    // Makes the document folder when it is missing; false, reported once, when it cannot be made.
    bool makeDocumentFolder() const;

    // A relative name joined to the base folder; an absolute one unchanged when it lies inside
    // the base or document folder. Anything else is refused: the empty path, reported.
    FilePath resolvePath(const FilePath& path) const;
    // A path the game's own configuration names, or one built from such a folder and a checked
    // name: an absolute one unchanged wherever it lies, a relative one joined to the base folder
    // (".." components included). Never for names from scene files, scripts or saves.
    FilePath resolveConfiguredPath(const FilePath& path) const;
    // The document folder joined with a relative name; the empty path (reported) when the name
    // is absolute, could leave the folder or holds the mark of the engine's own files
    // (kTemporaryMark: named once per name), a too-long path when the name or the folder is too
    // long (reported when the folder alone fits).
    FilePath documentFilePath(const FilePath& relative) const;

    // Reads the whole file into the record's buffer when it fits; the bytes read, else 0.
    uint32_t readFileInto(const FilePath& path, FileReadBuffer& buffer) const;
    // The whole file, or null when it cannot be read.
    std::unique_ptr<FileStream> openFile(const FilePath& path) const;
    // The status and, when verified, the whole file (its checksum included in the size). A failed
    // read gives the system's error number (errno) in systemError when that is given.
    VerifiedReadStatus openVerifiedFile(const FilePath& path, std::unique_ptr<FileStream>& stream,
                                        int* systemError = nullptr) const;
    // Replace the file as a whole (atomically); false, reported, when the write failed. A file of
    // the document folder makes the folder first.
    bool writeFile(const FilePath& path, const DataStream& stream) const;
    // The same with the checksum appended. A check replaces the file only while it is the version
    // read (writeFileAtomically); without flush it does not wait for the disk.
    bool writeVerifiedFile(const FilePath& path, const DataStream& stream, ReplaceCheck* check = nullptr,
                           bool flush = true) const;
    bool fileExists(const FilePath& path) const;
    // Removes the file; false, reported, when it could not be removed.
    bool deleteFile(const FilePath& path) const;

private:
    // Makes the document folder when the path lies in it.
    void prepareFolderFor(const FilePath& path) const;

    FilePath basePath_;
    FilePath documentPath_;
    mutable ReportOnce reported_;  // the names refused as the engine's own, each said once
};

}  // namespace vell
