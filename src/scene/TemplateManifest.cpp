/*
 * Keeps a fixed pool of name and guid entries and moves them between memory and a JSON file.
 * Entries leave a stack of free pointers through add, which links them at the head of a singly
 * linked list; load feeds add, while the lookups and save walk that list from the head. Nothing
 * puts an entry back on the stack, so pointers and references to entries hold until destroy.
 * Choosing a guid and storing it are separate steps: generateGuid only proposes a number, and add
 * records it.
 */
#include "scene/TemplateManifest.h"

#include "core/AllocatorCallbacks.h"
#include "core/CString.h"
#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/FileStream.h"
#include "core/Hash.h"
#include "core/JSONDataTree.h"
#include "core/Log.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace vell {

namespace {

const char* const kModule = "template_manifest";
// Returned by reference from findByGuid, so it must outlive every call; callers recognise it with
// isValidEntry rather than by a null.
const TemplateManifestEntry kNoEntry;

}  // namespace

TemplateManifest* TemplateManifest::create(CoreContext* core) {
    void* record = allocateFrom(*core->smallAllocator(), sizeof(TemplateManifest));
    void* block = allocateFrom(*core->largeAllocator(), sizeof(Pool));
    if (record == nullptr || block == nullptr) fatal(kModule, "Couldn't allocate the template manifest");
    auto* manifest = new (record) TemplateManifest();
    manifest->core_ = core;
    manifest->pool_ = new (block) Pool();
    // The free stack hands out the entries in address order.
    for (uint32_t i = 0; i < kManifestCapacity; ++i)
        manifest->pool_->free[i] = &manifest->pool_->entries[kManifestCapacity - 1 - i];
    // The stack is full and its top is free[kManifestCapacity - 1], which points at entries[0], so
    // the first add takes that one.
    manifest->freeCount_ = kManifestCapacity;
    return manifest;
}

void TemplateManifest::destroy(TemplateManifest* manifest) {
    if (manifest == nullptr) return;
    // Read before anything is torn down, because the record that holds core_ is itself freed last,
    // through the same context.
    CoreContext* core = manifest->core_;
    manifest->pool_->~Pool();
    core->largeAllocator()->free(core->largeAllocator()->user, manifest->pool_, sizeof(Pool));
    manifest->~TemplateManifest();
    core->smallAllocator()->free(core->smallAllocator()->user, manifest, sizeof(TemplateManifest));
}

// Does not look for duplicates: a second entry with the same id or guid goes in front of the older
// one and hides it from getGuid and findByGuid.
TemplateManifestEntry* TemplateManifest::add(const HashId& id, uint32_t guid) {
    if (freeCount_ == 0) {
        log(kModule, LogError, "Couldn't allocate template entry; pool empty");
        return nullptr;
    }
    // freeCount_ is one past the top of the stack, so it is lowered before it is used as an index.
    TemplateManifestEntry* entry = pool_->free[--freeCount_];
    entry->id = id;
    entry->guid = guid;
    entry->next = head_;
    head_ = entry;
    return entry;
}

bool TemplateManifest::hasGuid(uint32_t guid) const {
    for (const TemplateManifestEntry* e = head_; e != nullptr; e = e->next)
        if (e->guid == guid) return true;
    return false;
}

// Works from the text of the name, not from its stored hash. Nothing is reserved: until the result
// is passed to add, a second call with the same name gives the same number.
uint32_t TemplateManifest::generateGuid(const HashId& name) const {
    const uint32_t a = hashName(name.text);
    if (!hasGuid(a)) return a;
    const uint32_t b = hashNameFNV(name.text);
    // When both hashes agree, b is already known to be taken, so the first test spares a walk of
    // the list.
    if (b != a && !hasGuid(b)) return b;
    log(kModule, LogError, "Couldn't generate unique id for %s", name.text);
    return 0;
}

const TemplateManifestEntry& TemplateManifest::findByGuid(uint32_t guid) const {
    for (const TemplateManifestEntry* e = head_; e != nullptr; e = e->next)
        if (e->guid == guid) return *e;
    return kNoEntry;
}

uint32_t TemplateManifest::getGuid(const HashId& id) const {
    // Only the hashes are compared, so the texts play no part in a match.
    for (const TemplateManifestEntry* e = head_; e != nullptr; e = e->next)
        if (e->id.hash == id.hash) return e->guid;
    return 0;
}

void TemplateManifest::load(const Environment& environment, const FilePath& path) {
    std::unique_ptr<FileStream> stream = environment.openFile(environment.resolvePath(path));
    if (stream == nullptr) {
        log(kModule, LogError, "File not found: %s", path.c_str());
        return;
    }
    std::unique_ptr<JSONDataTree> tree(JSONDataTree::createNamed(*stream, path.c_str()));
    // A file that could not be parsed and one without the object both end as null here and share
    // the message below.
    DataNode* templates = tree != nullptr ? tree->findObject(tree->root(), "templates") : nullptr;
    if (templates == nullptr) {
        log(kModule, LogError, "Invalid file; templates-tag missing");
        return;
    }
    // The file lists its entries most recent first, as save writes them: they are added from the
    // last one read, so that the list keeps the file's order and a saved manifest loads back
    // unchanged. When the pool cannot take them all, the entries read first are kept.
    std::vector<TemplateManifestEntry> read;
    // The entries are repeated "template" keys of one object, not an array, hence the search by
    // name from one node to the next.
    for (DataNode* node = tree->findObject(templates, "template"); node != nullptr;
         node = tree->nextObjectNamed(node, "template")) {
        DataNode* id = tree->findAttribute(node, "id");
        DataNode* guid = tree->findAttribute(node, "guid");
        // Both attributes are checked before the entry is skipped, so an entry lacking both
        // reports both.
        if (id == nullptr) log(kModule, LogError, "'id' attribute missing");
        if (guid == nullptr) log(kModule, LogError, "'guid' attribute missing");
        if (id == nullptr || guid == nullptr) continue;
        if (!tree->isConvertible(id, DataKindString)) {
            log(kModule, LogError, "'id' attribute is not a string");
            continue;
        }
        // Numbers and decimal strings read as a guid; anything else would be fatal in the reader.
        if (!tree->isConvertible(guid, DataKindUInt32) && !tree->isConvertible(guid, DataKindString)) {
            log(kModule, LogError, "'guid' attribute is not a number");
            continue;
        }
        TemplateManifestEntry entry;
        entry.id = HashId(tree->getString(id));
        tree->getUInt32(guid, entry.guid);
        read.push_back(entry);
    }
    // One report for each entry that does not fit: with 2 free and 5 read, i runs over 2, 3 and 4.
    for (size_t i = freeCount_; i < read.size(); ++i) log(kModule, LogError, "Couldn't allocate template entry; pool empty");
    if (read.size() > freeCount_) read.resize(freeCount_);
    // A file listing A, B, C is added as C, B, A, which leaves A at the head, in front of whatever
    // the list held before. After the cut above, no add here can find the pool empty.
    for (auto entry = read.rbegin(); entry != read.rend(); ++entry) add(entry->id, entry->guid);
}

bool TemplateManifest::save(const Environment& environment, const FilePath& path) const {
    std::unique_ptr<JSONDataTree> tree(JSONDataTree::create());
    DataNode* templates = tree->addObject(tree->root(), "templates");
    for (const TemplateManifestEntry* e = head_; e != nullptr; e = e->next) {
        DataNode* node = tree->addObject(templates, "template");
        // An entry made from a "#" number has no name: its number is written so that it reads back.
        char number[16];
        const char* id = e->id.text;
        if (isEmptyString(id)) {
            // The longest result, "#4294967295", takes 12 bytes with its terminator and fits the
            // buffer.
            std::snprintf(number, sizeof(number), "#%u", e->id.hash);
            id = number;
        }
        tree->setString(node, "id", id);
        tree->setUInt32(node, "guid", e->guid);
    }
    // The whole document is built in memory and handed over in one call, whose result is the
    // result of save.
    MutableDataStream stream;
    tree->write(stream, DataTreeFormatted);
    return environment.writeFile(environment.resolvePath(path), stream);
}

}  // namespace vell
