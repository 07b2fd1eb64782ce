#pragma once
// The reference-counted base of every piece of game data that comes from a file. An asset is
// made by a creator inside the asset storage, which keeps one reference to it for as long as it
// is live or cached; every user holds one more.

#include "core/HashId.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vell {

class AssetStorage;
class Collective;
class CoreContext;
class Environment;
class FilePath;
class FileStream;

// How an asset file is read: the config words "text" and "binary".
enum AssetFileKind : int32_t {
    AssetFileText = 0,
    AssetFileBinary = 1,
};

// What a file location is for (bits): the config words "source", "userdest" and "tooldest".
enum AssetFileFlags : uint32_t {
    AssetFileSource = 1,
    AssetFileUserDest = 2,
    AssetFileToolDest = 4,
};

class Asset {
public:
    // Count 0; the storage gives the first reference. The key is stored as the service compares it.
    Asset(Collective* collective, const HashId& key);
    virtual ~Asset();
    Asset(const Asset&) = delete;
    Asset& operator=(const Asset&) = delete;

    // The hashName of the asset's type ("Bitmap", "Mesh", ...).
    virtual uint32_t assetType() const = 0;
    // The hashName of the concrete format ("PNGBitmap", ...), or the type's id for a type with one format.
    virtual uint32_t formatType() const = 0;
    // Reads the asset's data; true when the asset is usable. May throw.
    virtual bool load() = 0;

    void retain() { count_.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; any thread, never waits. The fall from 2 to 1 leaves only the storage's
    // reference, which makes the asset cached; the fall from 1 to 0 destroys it.
    void release();
    int32_t referenceCount() const { return count_.load(std::memory_order_acquire); }

    const HashId& key() const { return key_; }
    // Sets the used flag: a user took the asset for its data. Nothing reads it yet.
    void markUsed() { used_.store(true, std::memory_order_relaxed); }
    bool isUsed() const { return used_.load(std::memory_order_relaxed); }
    const char* name() const { return key_.text; }
    Collective* collective() const { return collective_; }
    CoreContext* context() const;
    Environment* environment() const;

    // The asset's existing source file of that kind (extension null: any), as configured: a
    // relative path stays relative to the base folder. False, with an empty path, when none exists.
    bool findFilePath(int32_t kind, const char* extension, FilePath& out) const;
    // The source file of that kind as configured ("templates/start.json"), the name reports give
    // it; the asset's name when it has none.
    std::string sourceFile(int32_t kind) const;
    // Where the source file of that kind is looked for, as configured, whether it exists or not
    // ("texture-sets/crate.json"; several joined by " or "); empty when nowhere.
    std::string expectedSourceFiles(int32_t kind) const;
    // The whole source file, or null when there is none or it cannot be read.
    std::unique_ptr<FileStream> openStream(int32_t kind, const char* extension) const;

protected:
    // For a load that found its file but could not read it: notes why for the storage, which
    // reports the failure once, naming the file. Returns false, for `return failLoad(...)`.
    bool failLoad(const std::string& why) const;
    // For a load whose reader already reported the failure with its file and place (a JSON parse
    // error): the storage reports nothing more. Returns false.
    bool failLoadReported() const;

private:
    friend class AssetStorage;

    std::atomic<int32_t> count_{0};
    std::atomic<bool> used_{false};
    Collective* collective_;
    HashId key_;
    // Set by the storage when it takes the asset in: where a release hands it back, and its type.
    AssetStorage* storage_ = nullptr;
    uint32_t storedType_ = 0;
};

// Why the load running on this thread failed, as noted by failLoad ("" when nothing was noted);
// the storage empties it before each creation.
std::string& assetLoadFailure();
// The note of failLoadReported.
extern const char kLoadFailureReported[];

// The asset itself when its type is assetType; null stays null. Any other type is fatal.
Asset* assetCast(Asset* asset, uint32_t assetType);

}  // namespace vell
