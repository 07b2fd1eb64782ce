#pragma once
// A table of template names and stable 32-bit numbers (guids), kept in its own JSON file:
// {"templates": {"template": {"id": name, "guid": number}, ...}}. Entries are only ever added, at
// most kManifestCapacity of them; the most recent comes first. The engine context destroys the
// manifest when it has one.

#include "core/HashId.h"
#include "scene/SceneLimits.h"

#include <cstdint>

namespace vell {

class CoreContext;
class Environment;
class FilePath;

struct TemplateManifestEntry {
    HashId id;               // hash 0: the empty entry, which stands for none
    uint32_t guid = 0;
    TemplateManifestEntry* next = nullptr;
};

class TemplateManifest {
public:
    // The record from the core context's small-block allocator, the pool of entries from its
    // large-block one.
    static TemplateManifest* create(CoreContext* core);
    static void destroy(TemplateManifest* manifest);

    // Adds the entries of a manifest file (relative paths resolve against the base folder) on top
    // of the list, keeping the file's order (most recent first, as save writes them); problems are
    // reported and skip what they concern.
    void load(const Environment& environment, const FilePath& path);
    // Writes every entry, most recent first, replacing the file.
    bool save(const Environment& environment, const FilePath& path) const;

    // The new entry, or null (reported) when the pool is full.
    TemplateManifestEntry* add(const HashId& id, uint32_t guid);
    // hashName of the name, else its FNV-1 hash, whichever no entry uses yet; 0 (reported) when
    // both are taken.
    uint32_t generateGuid(const HashId& name) const;
    // The first entry in list order with that guid, else the empty entry.
    const TemplateManifestEntry& findByGuid(uint32_t guid) const;
    // The guid of the first entry with that id hash, else 0.
    uint32_t getGuid(const HashId& id) const;
    static bool isValidEntry(const TemplateManifestEntry& entry) { return entry.id.hash != 0; }
    uint32_t getCount() const { return kManifestCapacity - freeCount_; }

    TemplateManifest(const TemplateManifest&) = delete;
    TemplateManifest& operator=(const TemplateManifest&) = delete;

private:
    struct Pool {
        TemplateManifestEntry entries[kManifestCapacity];
        TemplateManifestEntry* free[kManifestCapacity];
    };

    TemplateManifest() = default;
    ~TemplateManifest() = default;
    bool hasGuid(uint32_t guid) const;

    CoreContext* core_ = nullptr;
    Pool* pool_ = nullptr;
    uint32_t freeCount_ = 0;
    TemplateManifestEntry* head_ = nullptr;
};

}  // namespace vell
