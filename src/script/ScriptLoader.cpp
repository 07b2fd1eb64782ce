#include "script/ScriptLoader.h"

#include "core/CoreContext.h"
#include "core/DataTree.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/FileStream.h"
#include "core/Hash.h"
#include "core/Log.h"
#include "scene/ComponentManager.h"
#include "scene/ScriptContext.h"
#include "scene/SceneLimits.h"
#include "scene/ScriptMetaRegistry.h"
#include "script/LuaScriptContext.h"
#include "script/ScriptMetaReader.h"

#include <cstring>
#include <memory>
#include <string>

namespace vell {

namespace {

const char* const kModule = "script_utils";

// folder/<id><extension> against the resources folder; the empty path when the id could leave
// the folder or the path would be too long.
FilePath scriptFilePath(const Environment& environment, const char* folder, const char* id, const char* extension) {
    FilePath path(folder);
    if (!path.append(id) || !path.appendText(extension)) return FilePath();
    return environment.resolveConfiguredPath(path);
}

// True when a registered type derives from typeId; removing typeId would leave it pointing at a
// freed record.
bool hasDerivedTypes(const ComponentManager& components, uint32_t typeId) {
    const ComponentTypeInfo* types[kMaxComponentTypes];
    uint32_t count = components.getTypes(types, kMaxComponentTypes);
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t a = 0; a < types[i]->ancestorCount; ++a) {
            if (static_cast<uint32_t>(types[i]->ancestors[a]->typeId) == typeId) return true;
        }
    }
    return false;
}

// Registers the component type of a class script; false when it fails.
bool registerClassScript(const Environment& environment, ComponentManager* components, ScriptMetaRegistry* meta,
                         const char* metaFolder, const char* id, const char* baseClass) {
    uint32_t typeId = hashName(id);
    if (components->hasType(typeId)) {
        if (hasDerivedTypes(*components, typeId)) {
            log(kModule, LogError, "Script class %s is the base of another component type; it is not registered again.",
                id);
            return false;
        }
        components->removeComponent(typeId);
    }
    uint32_t baseTypeId = hashName(baseClass);
    if (!components->hasType(baseTypeId)) return false;
    // The base is the script type or a script class registered before this one.
    const uint32_t scriptTypeId = hashName("script");
    const ComponentTypeInfo* baseType = components->getType(baseTypeId);
    bool scriptBase = baseTypeId == scriptTypeId;
    for (uint32_t a = 0; a < baseType->ancestorCount && !scriptBase; ++a)
        scriptBase = static_cast<uint32_t>(baseType->ancestors[a]->typeId) == scriptTypeId;
    if (!scriptBase) {
        log(kModule, LogError, "Script class %s: base class %s is no script class", id, baseClass);
        return false;
    }
    if (!components->beginType(id, static_cast<int32_t>(typeId), static_cast<int32_t>(baseTypeId))) {
        components->endType(static_cast<int32_t>(typeId));
        return false;
    }
    FilePath metaPath = scriptFilePath(environment, metaFolder, id, ".lua.json");
    std::unique_ptr<FileStream> metaFile = metaPath.isEmpty() ? nullptr : environment.openFile(metaPath);
    if (metaFile != nullptr) {
        ScriptEventList events;
        const ComponentTypeInfo* base = components->getType(baseTypeId);
        uint32_t inherited = base->inheritedPropertyCount + base->ownDefinitions.count();
        // Reports name the file as it is in the game's folder.
        const std::string metaName = std::string(metaFolder) + "/" + id + ".lua.json";
        if (!readScriptMeta(*metaFile, metaName.c_str(), *components->getCurrentTypeProperties(), inherited,
                            events)) {
            log(kModule, LogError, "Parse error in script meta-file %s.", metaName.c_str());
            components->endType(static_cast<int32_t>(typeId));
            return false;
        }
        events.file = metaName;
        meta->addEvents(typeId, events);
    }
    components->endType(static_cast<int32_t>(typeId));
    return true;
}

// Calls a global function with no results, after pushing the elapsed time when there is one.
// missingWord goes before the function name in the report of a missing function.
bool callGlobalFunction(LuaScriptContext* scripts, const char* caller, const char* missingWord, const char* function,
                        const double* elapsed) {
    if (!scripts->beginGlobalCall(function)) fatal(kModule, "%s: failed to call %s%s", caller, missingWord, function);
    if (elapsed != nullptr) scripts->pushDouble(*elapsed);
    if (!scripts->callGlobal(0)) fatal(kModule, "%s: error while calling %s", caller, function);
    scripts->endGlobalCall();
    return true;
}

}  // namespace

bool callInit(LuaScriptContext* scripts) {
    callGlobalFunction(scripts, "callInit", "func ", "main_init", nullptr);
    scripts->recycleVectors();
    return true;
}

bool callTick(LuaScriptContext* scripts, double elapsed) {
    return callGlobalFunction(scripts, "callTick", "", "main_tick", &elapsed);
}

bool callRender(LuaScriptContext* scripts) {
    return callGlobalFunction(scripts, "callRender", "", "main_render", nullptr);
}

bool loadScripts(CoreContext* core, LuaScriptContext* scripts, ComponentManager* components,
                 ScriptMetaRegistry* meta, const char* chunkFolder, const char* metaFolder, const char* includeFile,
                 const char* sourceFolder) {
    meta->clear();
    const Environment& environment = *core->environment();
    FilePath includePath = environment.resolveConfiguredPath(FilePath(includeFile));
    std::unique_ptr<FileStream> file = includePath.isEmpty() ? nullptr : environment.openFile(includePath);
    if (file == nullptr) {
        log(kModule, LogError, "File not found: %s.", includePath.isEmpty() ? includeFile : includePath.c_str());
        return false;
    }
    std::unique_ptr<DataTree> tree(DataTree::createFromFile(*file, includePath.c_str()));
    file.reset();
    if (tree == nullptr) return false;
    DataNode* includes = tree->findObject(tree->root(), "includes");
    if (includes == nullptr) {
        log(kModule, LogError, "%s has no \"includes\" object.", includeFile);
        return false;
    }
    for (DataNode* include = tree->findObject(includes, "include"); include != nullptr;
         include = tree->nextObjectNamed(include, "include")) {
        DataNode* idNode = tree->findAttribute(include, "id");
        if (idNode == nullptr || !tree->isConvertible(idNode, DataKindString)) {
            log(kModule, LogError, "%s: an \"include\" has no \"id\".", includeFile);
            return false;
        }
        const char* id = tree->getString(idNode);
        bool isClass = true;
        DataNode* isClassNode = tree->findAttribute(include, "is-class");
        if (isClassNode != nullptr && tree->isConvertible(isClassNode, DataKindBool)) tree->getBool(isClassNode, isClass);
        const char* baseClass = "script";
        DataNode* baseNode = tree->findAttribute(include, "base-class");
        if (isClass && baseNode != nullptr && tree->isConvertible(baseNode, DataKindString)) {
            baseClass = tree->getString(baseNode);
        }

        // The component's twin would be made with the engine's class and read as one of its
        // objects; registering its type would remove the engine's type of that name. A class
        // script's own type is registered again when its scripts load again.
        const LuaScriptContext::EngineName engineName =
            isClass ? scripts->findEngineName(id, components) : LuaScriptContext::EngineName::None;
        if (engineName != LuaScriptContext::EngineName::None) {
            log(kModule, LogError, "%s: the script id %s is the name of an engine %s", includeFile, id,
                engineName == LuaScriptContext::EngineName::Class ? "class" : "component type");
            return false;
        }

        // The path as the game's data names it, relative to its folder.
        std::string file = std::string(chunkFolder) + "/" + id + ".lb";
        bool loaded = false;
        bool reportedByLua = false;
        FilePath chunkPath = scriptFilePath(environment, chunkFolder, id, ".lb");
        if (sourceFolder != nullptr) {
            FilePath sourcePath = scriptFilePath(environment, sourceFolder, id, ".lua");
            if (!sourcePath.isEmpty() && environment.fileExists(sourcePath)) {
                chunkPath = sourcePath;
                file = std::string(sourceFolder) + "/" + id + ".lua";
            }
        }
        // A source chunk is named by its file in Lua's reports, which then need no other.
        const std::string chunkName = "@" + file;
        std::unique_ptr<FileStream> chunk = chunkPath.isEmpty() ? nullptr : environment.openFile(chunkPath);
        if (chunk != nullptr &&
            (!isClass || registerClassScript(environment, components, meta, metaFolder, id, baseClass))) {
            reportedByLua = true;
            loaded = isClass ? scripts->defineScriptClass(*chunk, id, chunkName.c_str())
                             : scripts->runChunk(*chunk, chunkName.c_str());
        }
        chunk.reset();
        if (!loaded) {
            const bool missing = chunkPath.isEmpty() || !environment.fileExists(chunkPath);
            // The build compiles each scripts/<id>.lua into the chunk folder.
            if (missing)
                log(kModule, LogError, "%s lists the script %s, but there is no %s (compiled from scripts/%s.lua)",
                    includeFile, id, file.c_str(), id);
            else if (!reportedByLua)
                log(kModule, LogError, "Failed to load script: %s (%s)", id, file.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace vell
