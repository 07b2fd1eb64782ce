#include "scene/EntityTree.h"

#include "assets/Asset.h"
#include "assets/AssetFiles.h"
#include "core/CString.h"
#include "core/DataStream.h"
#include "core/DataTree.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "core/JSONDataTree.h"
#include "core/Log.h"
#include "core/NamePath.h"
#include "core/TextForms.h"
#include "core/properties/PropertyImportPlace.h"
#include "scene/Component.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityTagTable.h"
#include "scene/EntityUtils.h"
#include "scene/SceneLimits.h"
#include "scene/SceneServices.h"
#include "scene/TemplateAsset.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace vell {

namespace {

const char* const kModule = "entity_io";

// The templates being read on this thread, outermost first.
thread_local uint32_t tActiveTemplates[kMaxTemplateNesting];
thread_local uint32_t tActiveCount = 0;

// Reports with the source name in front when there is one; format has no "%s: " of its own.
void report(const char* source, const char* format, const char* a = "", const char* b = "", const char* c = "") {
    char message[512];
    std::snprintf(message, sizeof(message), format, a, b, c);
    if (source != nullptr)
        log(kModule, LogError, "%s: %s", source, message);
    else
        log(kModule, LogError, "%s", message);
}

[[noreturn]] void reportFatal(const char* source, const char* format, const char* a = "", const char* b = "") {
    char message[512];
    std::snprintf(message, sizeof(message), format, a, b);
    if (source != nullptr) fatal(kModule, "%s: %s", source, message);
    fatal(kModule, "%s", message);
}

// Holds one reference and gives it up on every way out, unless released to the caller.
template <class T>
class Held {
public:
    explicit Held(T* object) : object_(object) {}
    ~Held() {
        if (object_ != nullptr) object_->release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* get() const { return object_; }
    T* take() {
        T* object = object_;
        object_ = nullptr;
        return object;
    }

private:
    T* object_;
};

const char* stringAttribute(DataTree& tree, DataNode* element, const char* name) {
    DataNode* node = tree.findAttribute(element, name);
    return node != nullptr && tree.isConvertible(node, DataKindString) ? tree.getString(node) : nullptr;
}

// The keys a component element and an "attrs" element hold beside property values.
const char* const kComponentKeys[] = {"type", "name", "class", nullptr};
const char* const kAttrsKeys[] = {"entity", "component", nullptr};

bool isOneOf(const char* key, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (equalNames(key, name)) return true;
    return false;
}

// Where an entity's reports point: the file and the entity's path from the file's root entity.
PropertyImportPlace entityPlace(const SceneServices& services, const char* source, const std::string& path) {
    PropertyImportPlace place;
    place.file = source;
    place.entity = path.c_str();
    place.once = services.readerReports;
    return place;
}

// Reports the entries of an entity element that are of the wrong kind, and so are not read, and
// the entries no entity has.
void checkEntries(DataTree& tree, DataNode* element, const PropertyImportPlace& place) {
    for (DataNode* node = tree.firstAttribute(element); node != nullptr; node = tree.nextAttribute(node)) {
        const char* key = tree.attributeName(node);
        if (isOneOf(key, {"component", "entity", "attrs"}))
            reportAtPlace(place.about(key), nullptr, kModule, LogError, "'%s' is %s, not an object: ignored", key,
                          describeKind(tree, node));
        else if (!isOneOf(key, {"id", "template", "tags"}))
            reportAtPlace(place.about(key), nullptr, kModule, LogWarning, "unknown entry '%s' ignored", key);
        else if (!tree.isConvertible(node, DataKindString))
            reportAtPlace(place.about(key), nullptr, kModule, LogError, "'%s' is %s, not a text: ignored", key,
                          describeKind(tree, node));
    }
    for (DataNode* node = tree.firstObject(element); node != nullptr; node = tree.nextObject(node)) {
        const char* key = tree.objectName(node);
        if (isOneOf(key, {"id", "template", "tags"}))
            reportAtPlace(place.about(key), nullptr, kModule, LogError, "'%s' is an object, not a text: ignored", key);
        else if (!isOneOf(key, {"component", "entity", "attrs"}))
            reportAtPlace(place.about(key), nullptr, kModule, LogWarning, "unknown entry '%s' ignored", key);
    }
}

// A key of the element that is there but not a text; reported, and the element is not read.
bool notText(DataTree& tree, DataNode* element, const char* key, const PropertyImportPlace& place,
             const char* what) {
    DataNode* node = tree.findAttribute(element, key);
    if (node == nullptr || tree.isConvertible(node, DataKindString)) return false;
    const std::string item = std::string(what) + " " + key;
    reportAtPlace(place.about(item.c_str()), nullptr, kModule, LogError, "%s whose '%s' is %s, not a text, is ignored",
                  what, key, describeKind(tree, node));
    return true;
}

// The type a component element makes: its "class" when it names one, else its "type"; null when
// neither is a text.
const char* componentTypeText(DataTree& tree, DataNode* node) {
    const char* className = stringAttribute(tree, node, "class");
    return className != nullptr ? className : stringAttribute(tree, node, "type");
}

// The name a component element gives its component, or null when it gives none but its type.
const char* ownName(DataTree& tree, DataNode* node) {
    const char* name = stringAttribute(tree, node, "name");
    const char* type = stringAttribute(tree, node, "type");
    return name != nullptr && (type == nullptr || !equalNames(name, type)) ? name : nullptr;
}

// Tells the place which of the entity element's components of its type the one of node is, when
// there are more of that type: by its name when it has one other than its type, else by its number
// among them in the file; by its name and its number among those of that name when others of its
// type share the name.
void placeAmongItsType(DataTree& tree, DataNode* element, DataNode* node, PropertyImportPlace& place) {
    const char* typeText = componentTypeText(tree, node);
    if (typeText == nullptr) return;
    const char* name = ownName(tree, node);
    uint32_t count = 0;
    uint32_t number = 0;
    uint32_t named = 0;
    uint32_t numberNamed = 0;
    for (DataNode* other = tree.findObject(element, "component"); other != nullptr;
         other = tree.nextObjectNamed(other, "component")) {
        const char* otherType = componentTypeText(tree, other);
        if (otherType == nullptr || !equalNames(otherType, typeText)) continue;
        ++count;
        if (other == node) number = count;
        const char* otherName = ownName(tree, other);
        if (name == nullptr || otherName == nullptr || !equalNames(otherName, name)) continue;
        ++named;
        if (other == node) numberNamed = named;
    }
    if (count < 2) return;
    place.componentName = name;
    if (name == nullptr)
        place.componentNumber = number;
    else if (named > 1)
        place.componentNumber = numberNamed;
}

// Names once, at the entity, each name of its own that two component elements of one type give
// their components: what looks a component of that type up by its name (an attrs element, a
// script's findComponent) finds the first of them only.
void reportRepeatedNames(DataTree& tree, DataNode* element, const PropertyImportPlace& place) {
    for (DataNode* node = tree.findObject(element, "component"); node != nullptr;
         node = tree.nextObjectNamed(node, "component")) {
        const char* name = ownName(tree, node);
        const char* typeText = componentTypeText(tree, node);
        if (name == nullptr || typeText == nullptr) continue;
        uint32_t sharing = 0;
        bool namedBefore = false;
        for (DataNode* other = tree.findObject(element, "component"); other != nullptr;
             other = tree.nextObjectNamed(other, "component")) {
            const char* otherType = componentTypeText(tree, other);
            const char* otherName = ownName(tree, other);
            if (otherType == nullptr || otherName == nullptr || !equalNames(otherType, typeText) ||
                !equalNames(otherName, name))
                continue;
            if (other == node) {
                ++sharing;
                if (namedBefore) break;
                continue;
            }
            if (sharing == 0) namedBefore = true;
            ++sharing;
        }
        // Said at the first element that gives the name.
        if (namedBefore || sharing < 2) continue;
        reportAtPlace(place.about((std::string("name ") + typeText + " " + name).c_str()), nullptr, kModule, LogError,
                      "%u components of type '%s' are named '%s': a look-up by that name finds the first of them only",
                      sharing, typeText, name);
    }
}

// Notes on the component which of its properties the attrs element wrote, and how far above the
// target entity the instance is, so that reports about those values name the instance's file.
void noteAttrsValues(DataTree& tree, DataNode* attrs, const Entity* instance, const Entity* target,
                     Component& component) {
    uint32_t depth = 0;
    for (const Entity* e = target; e != instance; e = e->getParent()) {
        if (e == nullptr || depth == Component::kNotFromAttrs - 1) return;  // a path that left the instance
        ++depth;
    }
    const PropertyContainer& properties = component.getProperties();
    for (DataNode* node = tree.firstAttribute(attrs); node != nullptr; node = tree.nextAttribute(node)) {
        if (isOneOf(tree.attributeName(node), {"entity", "component"})) continue;
        const uint32_t index = properties.findIndex(hashName(tree.attributeName(node)));
        if (index != properties.count()) component.setAttrsDepth(index, static_cast<uint8_t>(depth));
    }
}

Entity* importEntity(const SceneServices& services, DataTree& tree, DataNode* element, const char* source,
                     const std::string& parentPath);

Entity* importInstance(const SceneServices& services, DataTree& tree, DataNode* element, const char* source,
                       const char* id, const char* templateName, const std::string& path) {
    const HashId key = templateKey(templateName);
    // Each refusal is told at the entity that names the template.
    const PropertyImportPlace place = entityPlace(services, source, path);
    if (TemplateImportScope::isActive(key.hash)) {
        reportAtPlace(place, "template", kModule, LogError,
                      "the template '%s' instantiates itself: the entity is not made", templateName);
        return nullptr;
    }
    if (TemplateImportScope::depth() == kMaxTemplateNesting) {
        reportAtPlace(place, "template", kModule, LogError,
                      "the template '%s' is nested more than %u deep: the entity is not made", templateName,
                      kMaxTemplateNesting);
        return nullptr;
    }
    std::string failure;
    Held<Asset> asset(getAssetOfType(services.core, templateTypeId(), key, &failure));
    if (asset.get() == nullptr) {
        // A template whose file does not read has said why already.
        if (!failure.empty())
            reportAtPlace(place, "template", kModule, LogError, "could not load %s: the entity is not made",
                          failure.c_str());
        return nullptr;
    }
    Held<Entity> instance(static_cast<TemplateAsset*>(asset.get())->instantiate(id));
    if (instance.get() == nullptr) return nullptr;

    const PropertyImportPlace instancePlace = entityPlace(services, source, path);
    for (DataNode* attrs = tree.findObject(element, "attrs"); attrs != nullptr;
         attrs = tree.nextObjectNamed(attrs, "attrs")) {
        if (notText(tree, attrs, "entity", instancePlace, "an attrs element") ||
            notText(tree, attrs, "component", instancePlace, "an attrs element"))
            continue;
        Entity* target = instance.get();
        std::string targetPath = path;
        if (const char* pathText = stringAttribute(tree, attrs, "entity")) {
            NamePath namePath;
            namePath.parse(pathText);
            target = resolveEntityPath(instance.get(), namePath);
            if (target == nullptr) reportFatal(source, "Invalid entity path: %s", pathText);
            targetPath += std::string("/") + pathText;
        }
        const char* componentName = stringAttribute(tree, attrs, "component");
        if (componentName == nullptr) reportFatal(source, "Component id missing from template specialization.");
        PropertyImportPlace place = entityPlace(services, source, targetPath);
        Component* component = target->getComponentById(hashName(componentName));
        if (component == nullptr) {
            reportAtPlace(place.about(componentName), nullptr, kModule, LogWarning,
                          "an attrs element names the component '%s', which the entity does not have: ignored",
                          componentName);
            continue;
        }
        place.component = componentName;
        place.attrs = true;
        place.readerKeys = kAttrsKeys;
        component->importComponentTree(tree, attrs, &place);
        noteAttrsValues(tree, attrs, instance.get(), target, *component);
    }
    return instance.take();
}

Entity* importPlain(const SceneServices& services, DataTree& tree, DataNode* element, const char* source,
                    const char* id, const std::string& path) {
    Held<Entity> entity(services.entities->createEntity(id));
    entity.get()->retain();

    const PropertyImportPlace entityAt = entityPlace(services, source, path);
    reportRepeatedNames(tree, element, entityAt);
    for (DataNode* node = tree.findObject(element, "component"); node != nullptr;
         node = tree.nextObjectNamed(node, "component")) {
        if (notText(tree, node, "type", entityAt, "a component") ||
            notText(tree, node, "name", entityAt, "a component") ||
            notText(tree, node, "class", entityAt, "a component"))
            continue;
        const char* type = stringAttribute(tree, node, "type");
        if (type == nullptr) reportFatal(source, "Component is missing type attribute; Entity '%s'", id);
        const char* name = stringAttribute(tree, node, "name");
        const char* className = stringAttribute(tree, node, "class");
        if (name == nullptr) name = type;
        const char* typeText = className != nullptr ? className : type;
        if (stringLength(name) >= kComponentNameSize) {
            report(source, "Component name too long: '%s'; Entity '%s'", name, id);
            continue;
        }
        if (services.entities->getComponentManager()->getType(hashName(typeText)) == nullptr) {
            // Script classes are registered from scripts.json; every other type by the engine.
            if (className != nullptr)
                reportAtPlace(entityAt.about(name), nullptr, kModule, LogError,
                              "the script class '%s' is not listed in scripts.json as a class: component '%s' is "
                              "not made",
                              className, name);
            else
                reportAtPlace(entityAt.about(name), nullptr, kModule, LogError,
                              "there is no component type '%s': component '%s' is not made", type, name);
            continue;
        }
        Component* component = addComponentOfType(*services.entities, entity.get(), hashName(typeText), name);
        if (component == nullptr) {
            report(source, "Failed to create component '%s' of type %s, into entity '%s'", name, typeText, id);
            continue;
        }
        PropertyImportPlace place = entityAt;
        place.component = typeText;
        placeAmongItsType(tree, element, node, place);
        place.readerKeys = kComponentKeys;
        component->importComponentTree(tree, node, &place);
    }

    // The children's ids so far, looked up in constant time: a scene may hold a hundred thousand.
    std::unordered_set<uint32_t> childIds;
    for (DataNode* node = tree.findObject(element, "entity"); node != nullptr;
         node = tree.nextObjectNamed(node, "entity")) {
        // A child that is not made has said why.
        Entity* child = importEntity(services, tree, node, source, path);
        if (child == nullptr) continue;
        // Paths name the first of them; the others are made but out of a path's reach.
        if (!childIds.insert(child->getId()).second)
            reportAtPlace(entityAt.about(child->getName()), nullptr, kModule, LogWarning, "a second child has the id '%s'",
                          child->getName());
        child->attachTo(entity.get());
        child->release();
    }
    return entity.take();
}

Entity* importEntity(const SceneServices& services, DataTree& tree, DataNode* element, const char* source,
                     const std::string& parentPath) {
    const char* id = stringAttribute(tree, element, "id");
    const std::string name = id != nullptr ? id : "(no id)";
    const std::string path = parentPath.empty() ? name : parentPath + "/" + name;
    checkEntries(tree, element, entityPlace(services, source, path));
    if (id == nullptr) {
        report(source, "Id attribute missing");
        return nullptr;
    }
    // Names that do not fit their records are refused here: past this point they are fatal.
    if (stringLength(id) >= kEntityNameSize) {
        report(source, "Id too long: %s", id);
        return nullptr;
    }
    const char* templateName = stringAttribute(tree, element, "template");
    Held<Entity> entity(templateName != nullptr
                            ? importInstance(services, tree, element, source, id, templateName, path)
                            : importPlain(services, tree, element, source, id, path));
    if (entity.get() == nullptr) return nullptr;

    if (const char* tags = stringAttribute(tree, element, "tags")) {
        std::vector<std::string> names;
        parseStringList(tags, names);
        for (const std::string& name : names) {
            if (name.empty()) continue;  // a piece of blanks only
            if (name.size() >= kTagNameSize) {
                report(source, "Tag name too long: %s", name.c_str());
                continue;
            }
            addTagByName(*services.tags, entity.get(), name.c_str());
        }
    }
    return entity.take();
}

// Writes "tags" with the entity's tags that the prototype (may be null) lacks, when there are any.
void writeTags(const SceneServices& services, const Entity* entity, const Entity* prototype, DataTree& tree,
               DataNode* element) {
    uint8_t tags[kMaxEntityTags];
    const uint32_t tagCount = entity->getTags(tags);
    std::string joined;
    for (uint32_t i = 0; i < tagCount; ++i) {
        if (prototype != nullptr && prototype->hasTag(tags[i])) continue;
        if (!joined.empty()) joined += ';';
        joined += services.tags->getTagName(tags[i]);
    }
    if (!joined.empty()) tree.setString(element, "tags", joined.c_str());
}

}  // namespace

uint32_t templateTypeId() {
    static const NamedId id("Template");
    return id;
}

EntitySource findEntitySource(const SceneServices& services, const Entity* entity) {
    std::string below;  // the path under the templated ancestor
    const Entity* e = entity;
    for (; e != nullptr && e->getId() != 0 && !e->hasTemplate(); e = e->getParent())
        below = below.empty() ? std::string(e->getName()) : e->getName() + ("/" + below);
    EntitySource source;
    if (e == nullptr || e->getId() == 0) {
        source.path = below;
        return source;
    }
    // An instance is named by its placement; the file knows its root by the prototype's id.
    const char* rootName = e->getName();
    Held<Asset> asset(services.core != nullptr
                          ? getAssetOfType(services.core, templateTypeId(), templateKey(e->getTemplateName()))
                          : nullptr);
    if (asset.get() != nullptr) {
        source.file = asset.get()->sourceFile(AssetFileText);
        const Entity* prototype = static_cast<TemplateAsset*>(asset.get())->getPrototype();
        if (prototype != nullptr) rootName = prototype->getName();
    }
    source.path = below.empty() ? std::string(rootName) : rootName + ("/" + below);
    return source;
}

HashId templateKey(const char* name) {
    HashId key;
    copyBounded(key.text, name, sizeof(key.text));
    key.hash = hashName(key.text);
    return key;
}

TemplateImportScope::TemplateImportScope(uint32_t templateId) {
    if (tActiveCount < kMaxTemplateNesting) tActiveTemplates[tActiveCount] = templateId;
    ++tActiveCount;
}

TemplateImportScope::~TemplateImportScope() { --tActiveCount; }

bool TemplateImportScope::isActive(uint32_t templateId) {
    for (uint32_t i = 0; i < tActiveCount && i < kMaxTemplateNesting; ++i)
        if (tActiveTemplates[i] == templateId) return true;
    return false;
}

uint32_t TemplateImportScope::depth() {
    return tActiveCount < kMaxTemplateNesting ? tActiveCount : kMaxTemplateNesting;
}

Entity* importEntityTree(const SceneServices& services, DataTree& tree, DataNode* element, const char* source) {
    return importEntity(services, tree, element, source, std::string());
}

void exportEntityTree(const SceneServices& services, const Entity* entity, DataTree& tree, DataNode* parent) {
    DataNode* element = tree.addObject(parent, "entity");
    tree.setString(element, "id", entity->getName());

    if (entity->hasTemplate()) {
        tree.setString(element, "template", entity->getTemplateName());
        Held<Asset> asset(getAssetOfType(services.core, templateTypeId(), templateKey(entity->getTemplateName())));
        if (asset.get() == nullptr) {
            log(kModule, LogError, "exportEntityTree: Template asset not found: %s", entity->getTemplateName());
            return;
        }
        const Entity* prototype = static_cast<TemplateAsset*>(asset.get())->getPrototype();
        // Tags given to the instance are read on top of the template's: write the ones it added.
        writeTags(services, entity, prototype, tree, element);
        if (prototype != nullptr) exportTemplateDifferences(prototype, entity, tree, element, NamePath());
        return;
    }

    writeTags(services, entity, nullptr, tree, element);

    for (uint32_t i = 0; i < entity->getComponentCount(); ++i) {
        const Component* component = entity->getComponents()[i];
        DataNode* node = tree.addObject(element, "component");
        tree.setString(node, "type", component->getTypeName());
        if (component->getId() != component->getTypeId()) tree.setString(node, "name", component->getName());
        // A component created as another registered class (a script class) is read back as that
        // class only when the file names it.
        if (component->getClassId() != component->getTypeId()) tree.setString(node, "class", component->getClassName());
        component->exportComponentTree(tree, node);
    }
    for (const Entity& child : entity->getChildren()) exportEntityTree(services, &child, tree, element);
}

void exportTemplateDifferences(const Entity* prototype, const Entity* instance, DataTree& tree, DataNode* element,
                               const NamePath& path) {
    for (uint32_t i = 0; i < prototype->getComponentCount(); ++i) {
        const Component* original = prototype->getComponents()[i];
        const Component* component = instance->getComponentById(original->getId());
        if (component == nullptr || component->equals(original)) continue;
        DataNode* attrs = tree.addObject(element, "attrs");
        if (!path.isSelf()) {
            char text[kEntityNameSize * kMaxNamePathNames];
            path.toString(text, sizeof(text));
            tree.setString(attrs, "entity", text);
        }
        tree.setString(attrs, "component", component->getName());
        component->exportComponentTreeDiff(tree, attrs, original);
    }
    // Children are paired in order; the walk ends with the shorter list.
    const Entity* instanceChild = instance->getChildren().front();
    const Entity* prototypeChild = prototype->getChildren().front();
    while (instanceChild != nullptr && prototypeChild != nullptr) {
        NamePath childPath = path;
        childPath.append(instanceChild->getName());
        exportTemplateDifferences(prototypeChild, instanceChild, tree, element, childPath);
        instanceChild = instance->getChildren().nextOf(instanceChild);
        prototypeChild = prototype->getChildren().nextOf(prototypeChild);
    }
}

bool exportEntityTreeToAsset(const SceneServices& services, const Entity* entity, const HashId& key) {
    std::unique_ptr<JSONDataTree> tree(JSONDataTree::create());
    exportEntityTree(services, entity, *tree, tree->root());
    MutableDataStream stream;
    tree->write(stream, DataTreeFormatted);
    return writeAssetFile(services.core, templateTypeId(), key, stream, AssetFileText, AssetFileUserDest, ".json");
}

}  // namespace vell
