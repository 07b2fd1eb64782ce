#pragma once
// Entity trees in JSON: an "entity" element holds "id", then either "template" with its "attrs"
// specialisations, or "tags", "component" elements and child "entity" elements. Keys repeat and
// are read in file order. The reader builds new, unconstructed entities; the writer appends the
// element of an entity and its subtree. Reports go to the module "entity_io".

#include <cstdint>
#include <string>

namespace vell {

class CoreContext;
class DataTree;
class Entity;
class NamePath;
struct DataNode;
struct HashId;
struct SceneServices;

// Reads one entity element and its subtree. The caller receives one reference to the root, which
// belongs to no world and is not constructed; null when the element could not be read. source
// (the template's file; may be null) prefixes every report. Entries of the wrong kind (a component
// written as an array, an id that is a number) are reported and not read, unknown entries and
// property names reported and ignored, each naming the entity's path from the root and, for a
// property, the component; with the services' readerReports each such report is made once. An
// exception raised while a component reads its properties releases what was built and passes on.
Entity* importEntityTree(const SceneServices& services, DataTree& tree, DataNode* element, const char* source);

// Appends the "entity" element of the entity and its subtree under parent. A templated entity is
// written as its template's name, the tags it has beyond the template's and the "attrs" that
// differ from the template.
void exportEntityTree(const SceneServices& services, const Entity* entity, DataTree& tree, DataNode* parent);

// Appends under element the "attrs" of instance that differ from prototype, for the instance
// entity at path (relative to the instance's root) and its children taken side by side.
void exportTemplateDifferences(const Entity* prototype, const Entity* instance, DataTree& tree, DataNode* element,
                               const NamePath& path);

// Writes the entity's tree as the file of the "Template" asset of that key (".json", at the
// first user location of the type). False when nothing was written.
bool exportEntityTreeToAsset(const SceneServices& services, const Entity* entity, const HashId& key);

// Where an entity of a world was read from, for reports about it: the file of the template that
// made its nearest templated ancestor (or itself), empty when there is none, and the entity's path
// from that ancestor, or from the world's root. It gets the template from the asset service, which
// reads it again when nothing holds it any more: for reports, not for every frame.
struct EntitySource {
    std::string file;
    std::string path;
};
EntitySource findEntitySource(const SceneServices& services, const Entity* entity);

// The key under which templates are found by name: the first 47 characters and their hash.
HashId templateKey(const char* name);
uint32_t templateTypeId();

// Marks a template as being read on this thread while it lives. A template that instantiates
// itself, directly or through its children, is refused by the reader instead of being read again
// without end; so is nesting deeper than kMaxTemplateNesting.
class TemplateImportScope {
public:
    explicit TemplateImportScope(uint32_t templateId);
    ~TemplateImportScope();
    TemplateImportScope(const TemplateImportScope&) = delete;
    TemplateImportScope& operator=(const TemplateImportScope&) = delete;

    // Whether the template is being read on this thread.
    static bool isActive(uint32_t templateId);
    static uint32_t depth();
};

}  // namespace vell
