#pragma once
// Small operations on entities that the entity-tree reader, the world, components and scripts
// share: paths, unique child names, components by type, tags by name and typed asset lookups.

#include <cstdint>
#include <string>

namespace vell {

class Asset;
class Component;
class CoreContext;
class Entity;
class EntityContext;
class EntityTagTable;
class NamePath;
struct HashId;
struct Quaternion;
struct Vector3;

// The asset from the core context's asset service, retained for the caller; null when it cannot
// be had. An asset of another type is fatal. With failure given, a key that names no file is
// written there for the caller to report with its own place (Collective::getAsset).
Asset* getAssetOfType(CoreContext* core, uint32_t assetType, const HashId& key, std::string* failure = nullptr);

// The entity the path leads to from start: an absolute path starts at the root of start's world
// (null outside a world), a relative one climbs its parent steps first. Each name goes to the
// first child of that id. Null when a step is missing.
Entity* resolveEntityPath(Entity* start, const NamePath& path);
const Entity* resolveEntityPathConst(const Entity* start, const NamePath& path);
// The absolute path of the entity: the names from below the world's root down to it.
void makeEntityPath(const Entity* entity, NamePath& out);

// A child name not yet used under the parent: base itself when free, else base followed by the
// first free number from start on ("crate", "crate0", "crate1"). Returns the number used (start
// for the base itself). More than 65536 numbers taken is fatal.
uint32_t makeUniqueChildName(const Entity* parent, const char* base, uint32_t start, char* buffer, uint32_t size);

// A new component of the type added to the entity; null when it could not be made or the entity
// has no room for it.
Component* addComponentOfType(EntityContext& entities, Entity* entity, uint32_t typeId, const char* name);
Component* addSpatialComponent(EntityContext& entities, Entity* entity);
Component* addSpatialComponentAt(EntityContext& entities, Entity* entity, const Vector3& position,
                                 const Quaternion& rotation, const Vector3& scale);
// The world position of the entity's spatial component; fatal without one.
Vector3 getEntityWorldPosition(const Entity* entity);
bool hasComponentOfType(const Entity* entity, uint32_t typeId);

// Tags by name through the engine's tag table; addTagByName adds the name to the table when new.
void addTagByName(EntityTagTable& tags, Entity* entity, const char* name);
bool hasTagByName(const EntityTagTable& tags, const Entity* entity, const char* name);

}  // namespace vell
