/*
 * Small helpers over entities that the reader, the writer and other scene code share: asset lookup
 * by type, name paths, free child names, adding components, and tags by name. Path and child
 * lookups compare name hashes, not text. Ordinary misses come back as null or false, while running
 * out of names or asking for a missing spatial is fatal.
 */
#include "scene/EntityUtils.h"

#include "assets/Asset.h"
#include "assets/Collective.h"
#include "core/CString.h"
#include "core/CoreContext.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/NamePath.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "scene/Component.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityTagTable.h"
#include "scene/SpatialComponent.h"

#include <cstdio>

namespace vell {

namespace {

const NamedId kCollectiveService("Collective");
constexpr uint32_t kUniqueNameTries = 65536;

// One body serves const and mutable entities. An absolute path starts at the topmost ancestor,
// whose own name is not part of the path; a relative one first climbs its parent steps. A path
// with no steps and no names gives the start itself.
template <class E>
E* resolvePath(E* start, const NamePath& path) {
    if (start == nullptr) return nullptr;
    E* entity = start;
    if (path.isAbsolute()) {
        if (start->getWorld() == nullptr) return nullptr;
        while (entity->getParent() != nullptr) entity = entity->getParent();
    } else {
        for (int32_t i = 0; i < path.parentSteps(); ++i) {
            entity = entity->getParent();
            if (entity == nullptr) return nullptr;
        }
    }
    for (uint32_t i = 0; i < path.size() && entity != nullptr; ++i)
        entity = entity->getChildById(path.component(i).hash);
    return entity;
}

}  // namespace

// The caller must release the asset it gets. Without the collective service the result is null and
// failure stays as it was.
Asset* getAssetOfType(CoreContext* core, uint32_t assetType, const HashId& key, std::string* failure) {
    auto* collective = static_cast<Collective*>(core->findService(kCollectiveService));
    if (collective == nullptr) return nullptr;
    return assetCast(collective->getAsset(assetType, key, failure), assetType);
}

Entity* resolveEntityPath(Entity* start, const NamePath& path) { return resolvePath(start, path); }

const Entity* resolveEntityPathConst(const Entity* start, const NamePath& path) { return resolvePath(start, path); }

void makeEntityPath(const Entity* entity, NamePath& out) {
    const Entity* chain[kMaxNamePathNames];
    uint32_t count = 0;
    // Names are gathered from the entity upwards and appended in reverse, so c, b, a becomes a, b,
    // c. The entity with id 0 is left out, as resolvePath begins there.
    for (const Entity* e = entity; e != nullptr && e->getId() != 0 && count < kMaxNamePathNames; e = e->getParent())
        chain[count++] = e;
    out = NamePath();
    out.setRoot();
    while (count > 0) out.append(chain[--count]->getName());
}

// With "Box" and "Box2" taken and start 2, the buffer gets "Box3" and 3 is returned; when "Box" is
// free it is used bare and start comes back unchanged.
uint32_t makeUniqueChildName(const Entity* parent, const char* base, uint32_t start, char* buffer, uint32_t size) {
    if (parent->getChildById(hashName(base)) == nullptr) {
        copyBounded(buffer, base, size);
        return start;
    }
    for (uint32_t i = 0; i < kUniqueNameTries; ++i) {
        std::snprintf(buffer, size, "%s%u", base, start + i);
        if (parent->getChildById(hashName(buffer)) == nullptr) return start + i;
    }
    fatal("entity_utils", "makeUniqueChildName: No free name for '%s'", base);
}

Component* addComponentOfType(EntityContext& entities, Entity* entity, uint32_t typeId, const char* name) {
    Component* component = entities.getComponentManager()->createComponent(entity, typeId, name);
    if (component == nullptr) return nullptr;
    if (!entity->addComponent(component)) {
        // The entity refused the component, so it is still owned here.
        delete component;
        return nullptr;
    }
    return component;
}

Component* addSpatialComponent(EntityContext& entities, Entity* entity) {
    return addComponentOfType(entities, entity, SpatialComponent::typeId(), nullptr);
}

Component* addSpatialComponentAt(EntityContext& entities, Entity* entity, const Vector3& position,
                                 const Quaternion& rotation, const Vector3& scale) {
    auto* spatial = static_cast<SpatialComponent*>(addSpatialComponent(entities, entity));
    if (spatial == nullptr) return nullptr;
    spatial->setLocalPosition(position);
    spatial->setLocalRotation(rotation);
    spatial->setLocalScale(scale);
    return spatial;
}

Vector3 getEntityWorldPosition(const Entity* entity) {
    const SpatialComponent* spatial = entity->getSpatial();
    if (spatial == nullptr)
        fatal("entity_utils", "getEntityWorldPosition: Entity '%s' has no spatial", entity->getName());
    return spatial->getWorldPosition();
}

bool hasComponentOfType(const Entity* entity, uint32_t typeId) { return entity->getComponentByType(typeId) != nullptr; }

// A new name is added to the table, and one too long for it is fatal, so importEntity checks
// lengths first.
void addTagByName(EntityTagTable& tags, Entity* entity, const char* name) { entity->addTag(tags.getTagId(name)); }

// Looks the name up without adding it; a name the table lacks is on no entity.
bool hasTagByName(const EntityTagTable& tags, const Entity* entity, const char* name) {
    const uint8_t tag = tags.findTagId(name);
    return tag != kNoTag && entity->hasTag(tag);
}

}  // namespace vell
