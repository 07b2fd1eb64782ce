/*
 * Binds three script classes to native ones: a manager that loads, deletes and lists save
 * containers, the container with its document of slots, attributes and arrays, and a file manager
 * for the documents folder. Each script object is a userdata over a heap record, which its
 * finaliser detaches from requests in flight and then frees. Requests do not block: a bound
 * function marks the record pending, a completion later writes the outcome there, and the script
 * polls it. Document nodes reach scripts as bare pointers and are looked up again when they come
 * back. A container can also be read from or written to a file handle's stream, without a request.
 */
#include "script/bindings/ContainerApi.h"

#include "core/Container.h"
#include "core/ContainerManager.h"
#include "core/ContainerRequest.h"
#include "core/DataStream.h"
#include "core/DataTree.h"
#include "core/Exception.h"
#include "core/FileManager.h"
#include "core/FilePath.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/ReportOnce.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"
#include "scene/SceneServices.h"
#include "scene/ScriptComponent.h"
#include "scene/VellContext.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"
#include "script/bindings/ScriptLineReport.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vell {

namespace {

const char* const kModule = "ScriptContainer";
// These names tie a userdata to its record type: each is used when the object is pushed, when it
// is read back and when its class is registered. The casts after a read are right only while the
// name and the record type are paired the same way in all three places.
const char* const kManagerClass = "ContainerManager";
const char* const kContainerClass = "Container";
const char* const kFileManagerClass = "FileManager";
// The script record's status once its finaliser has run.
constexpr int32_t kStatusFinalised = 5;

// raiseError on this context does not return: several functions below end in it with no return
// value, and code after a check relies on the check having held. Whatever must be given back has
// to be given back before the call.
LuaScriptContext& context() { return *LuaScriptContext::instance(); }

// A container request's status lands in the script record that started it. Records are touched
// only on the frame thread: by bound functions and by these completions, which the manager
// delivers when the engine polls it.
struct ScriptContainerManager {
    // Starts idle, so the queries for done, failed and not found all answer false until a first
    // request ends.
    int32_t status = ContainerStatusIdle;
    ContainerManager* manager = nullptr;
    ContainerRequest* request = nullptr;  // one of the manager's records, null when none was free
    ScriptInstance* instance = nullptr;
};

struct ScriptContainer {
    // Doubles as the lock on the document: while it is pending, the document functions refuse the
    // script, and the completion that writes the outcome here opens the document again.
    int32_t status = ContainerStatusIdle;
    // Null for containers made by the constructor or read from a file handle. The request is null
    // then as well, and the finaliser relies on that pairing: it reaches through the manager only
    // when there is a request.
    ContainerManager* manager = nullptr;
    ContainerRequest* request = nullptr;  // made by "get"; carries the name it was loaded under
    Container* container = nullptr;       // one reference held
    ScriptInstance* instance = nullptr;
};

// The user pointer is the script record itself, handed over when the request was set up. It must
// still be alive here, which is why the finaliser detaches the request before it deletes the
// record.
void completeManagerRequest(void* user, ContainerRequest* request, uint32_t) {
    static_cast<ScriptContainerManager*>(user)->status = request->getStatus();
}

// The same for a container's own request, which serves its load and later its saves. This write is
// also what ends the pending state that keeps scripts away from the document.
void completeContainerRequest(void* user, ContainerRequest* request, uint32_t) {
    static_cast<ScriptContainer*>(user)->status = request->getStatus();
}

// Whether a request may start on the record; a missing record fails the request at once.
bool readyForRequest(int32_t& status, ContainerRequest* request) {
    // Only a pending request blocks the next one. After done, failed or not found the same request
    // record is set up again and reused.
    if (status == ContainerStatusPending)
        context().raiseError("Cannot make container request, previous request is still pending.");
    // Running out of request records is not a script error: the script sees an ordinary failed
    // request through its status query, and the caller skips the submit because of the false
    // result.
    if (request == nullptr) {
        log(kModule, LogError, "No container request record: the request fails");
        status = ContainerStatusFailed;
        return false;
    }
    return true;
}

// The status is written after submit returns. That does not overwrite an outcome, because
// completions are delivered later, when the engine polls the manager. A refused submit gets no
// pending state, so a polling script is not left waiting.
void submit(int32_t& status, ContainerManager* manager, ContainerRequest* request) {
    status = manager->submit(request) ? ContainerStatusPending : ContainerStatusFailed;
}

// --- Node references ---

int depthBelow(DataTree& tree, DataNode* parent, int parentDepth, DataNode* node);

// Items sit one level below their array. With an array attribute of the root at level 1, its items
// are at level 2 and an attribute of such an item is at level 3.
int depthInArray(DataTree& tree, DataNode* array, int arrayDepth, DataNode* node) {
    const uint32_t size = tree.arraySize(array);
    for (uint32_t i = 0; i < size; ++i) {
        DataNode* item = tree.arrayItem(array, i);
        // The comparison may come before the null test because the node looked for is not null:
        // nodeArgument has already returned for a null reference.
        if (item == node) return arrayDepth + 1;
        if (item == nullptr) continue;
        // Zero or more means found, so the search stops at the first hit; -1 lets it go on to the
        // next item.
        if (int depth = depthBelow(tree, item, arrayDepth + 1, node); depth >= 0) return depth;
    }
    return -1;
}

// The level of node when it is parent's descendant, else -1: the references are compared, never read.
int depthBelow(DataTree& tree, DataNode* parent, int parentDepth, DataNode* node) {
    // Goes depth first through the child objects, then through the attributes. A child of the root
    // is found as 0 + 1 = level 1, a child of that child as level 2.
    for (DataNode* child = tree.firstObject(parent); child != nullptr; child = tree.nextObject(child)) {
        if (child == node) return parentDepth + 1;
        if (int depth = depthBelow(tree, child, parentDepth + 1, node); depth >= 0) return depth;
    }
    for (DataNode* attribute = tree.firstAttribute(parent); attribute != nullptr;
         attribute = tree.nextAttribute(attribute)) {
        if (attribute == node) return parentDepth + 1;
        // Arrays hang on attributes, so nodes inside them are reached only from here. Without this
        // step each reference to an array item would be refused as foreign.
        if (tree.isConvertible(attribute, DataKindArray)) {
            if (int depth = depthInArray(tree, attribute, parentDepth + 1, node); depth >= 0) return depth;
        }
    }
    return -1;
}

// The node reference at index: null, or a node of the container's current document; depth, when
// given, receives its level there (the document's root is level 0).
DataNode* nodeArgument(ScriptContainer& record, int index, int* depth = nullptr) {
    // The reference is an address kept by the script, perhaps from before a load or a removal. It
    // is accepted only if a walk through the current document meets that address, so the cost of
    // each call grows with the size of the document.
    LuaScriptContext& c = context();
    auto* node = static_cast<DataNode*>(c.getLightUserdata(index));
    // Null passes through, and depth is left as the caller set it. Callers have to expect a null
    // node.
    if (node == nullptr) return nullptr;
    DataTree* tree = record.container->document();
    if (tree != nullptr) {
        // The root is tested apart because depthBelow looks only at descendants. With no document
        // at all, a reference other than null falls through to the error.
        const int level = node == tree->root() ? 0 : depthBelow(*tree, tree->root(), 0, node);
        if (depth != nullptr) *depth = level;
        if (level >= 0) return node;
    }
    c.raiseError("Node reference as arg %d is not part of this container", index);
}

// The node reference at index, under which a node is about to be made: a save holds no node deeper
// than its reader takes back, so a script that would nest deeper gets an error here.
DataNode* parentArgument(ScriptContainer& record, int index) {
    int depth = 0;
    DataNode* parent = nodeArgument(record, index, &depth);
    // A parent one level above the limit may still get a child, which then lies exactly at the
    // limit; a parent at the limit may not. A null parent leaves depth at 0 and passes.
    if (parent != nullptr && depth >= kMaxContainerNodeDepth)
        context().raiseError("Container nodes nest at most %d levels deep", kMaxContainerNodeDepth);
    return parent;
}

// --- ContainerManager ---

ScriptContainerManager* managerSelf(lua_State* state, int expected) {
    // Argument 1 is the script object, so the expected count is one more than the number of values
    // the script function takes. getFileName, with one index, asks for 2.
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<ScriptContainerManager*>(c.getUserdataObject(1, kManagerClass));
}

// The class still needs a constructor entry for its registration; this one turns every direct
// construction into an error, since a manager record needs the engine's ContainerManager, which
// getContainerManager looks up.
int refuseConstruction(lua_State*) {
    context().raiseError("ContainerManager instances come from ScriptComponent.getContainerManager");
}

int finaliseManager(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext& c = context();
    // A finaliser may be called on an object that has already been finalised; the record is gone
    // by then, so the whole body is skipped.
    if (!LuaScriptContext::isFinalised(state)) {
        ScriptInstance* instance = c.getInstance(1, kManagerClass);
        auto* record = static_cast<ScriptContainerManager*>(instance->nativeObject);
        record->status = kStatusFinalised;
        // A delete or folder creation in flight still runs, anything else is cancelled; no
        // completion reaches the record.
        if (record->request != nullptr) record->manager->detachRequest(record->request);
        c.releaseInstance(1, instance);
        delete record;
    }
    return c.endCall();
}

// Makes the record with its container and pushes the userdata, which becomes the result of the
// running script call. Callers therefore push nothing more and just end the call. A null manager
// gives a container that cannot be saved through a request.
ScriptContainer* newContainer(LuaScriptContext& c, ContainerManager* manager) {
    auto* record = new ScriptContainer();
    record->manager = manager;
    record->container = Container::create();
    record->container->setFlags(ContainerReadWrite);
    record->instance = c.pushNewUserdata(kContainerClass, record);
    // Without a userdata no finaliser will ever run for this record, so the container reference
    // and the record are given up here. The caller gets null and ends the call without a result.
    if (record->instance == nullptr) {
        record->container->release();
        delete record;
        return nullptr;
    }
    return record;
}

// Returns the container object at once, while its load is still to come. The request belongs to
// the new container and not to the manager object, so several loads can be under way and none of
// them disturbs the manager's own delete, listing or folder request.
int get(lua_State* state) {
    ScriptContainerManager* self = managerSelf(state, 2);
    LuaScriptContext& c = context();
    const char* name = c.getString(2);
    ScriptContainer* record = newContainer(c, self->manager);
    if (record == nullptr) return c.endCall();
    record->request = self->manager->allocateRequest();
    // The script still receives a container object, already failed, so its usual polling finds the
    // failure. With no request record, that container can later not be saved either.
    if (record->request == nullptr) {
        log(kModule, LogError, "No container request record for \"%s\": the load fails", name);
        record->status = ContainerStatusFailed;
        return c.endCall();
    }
    record->request->setLoad(record->container, name, record, completeContainerRequest);
    submit(record->status, self->manager, record->request);
    return c.endCall();
}

// Delete, listing and folder creation share the single request record and status of this manager
// object. Starting one while another is pending raises an error, and the status queries tell of
// the latest one only.
int deleteContainer(lua_State* state) {
    ScriptContainerManager* self = managerSelf(state, 2);
    const char* name = context().getString(2);
    if (readyForRequest(self->status, self->request)) {
        self->request->setDelete(name, self, completeManagerRequest);
        submit(self->status, self->manager, self->request);
    }
    return context().endCall();
}

// The names stay in the request record after completion, and getNumFiles and getFileName read them
// from there. Starting another request on the same manager object hides them while it is pending.
int getFileListing(lua_State* state) {
    ScriptContainerManager* self = managerSelf(state, 2);
    const char* folder = context().getString(2);
    if (readyForRequest(self->status, self->request)) {
        self->request->setListing(folder, self, completeManagerRequest);
        submit(self->status, self->manager, self->request);
    }
    return context().endCall();
}

int createDirectory(lua_State* state) {
    ScriptContainerManager* self = managerSelf(state, 2);
    const char* folder = context().getString(2);
    if (readyForRequest(self->status, self->request)) {
        // The folder name is turned into a FilePath only after readyForRequest has agreed, so a
        // call that cannot start does not get as far as the conversion.
        self->request->setCreateDirectory(FilePath::fromOutside(folder, "The save folder"), self,
                                          completeManagerRequest);
        submit(self->status, self->manager, self->request);
    }
    return context().endCall();
}

// All three queries compare against one status, so at most one of them is true. While a request is
// pending all of them are false, and that is how a script tells waiting from an outcome.
int managerStatusIs(lua_State* state, int32_t status) {
    context().pushBool(managerSelf(state, 1)->status == status);
    return context().endCall();
}

int isRequestComplete(lua_State* state) { return managerStatusIs(state, ContainerStatusDone); }
int hasRequestFailed(lua_State* state) { return managerStatusIs(state, ContainerStatusFailed); }
int managerNotFound(lua_State* state) { return managerStatusIs(state, ContainerStatusNotFound); }

// The listing of the last finished request; empty while a request is pending or none listed.
uint32_t listingCount(const ScriptContainerManager& self) {
    // While a request is pending the record may be changing, so its file count is not read. This
    // also covers a manager object that got no request record.
    if (self.request == nullptr || self.status == ContainerStatusPending) return 0;
    return self.request->getFileCount();
}

int getNumFiles(lua_State* state) {
    ScriptContainerManager* self = managerSelf(state, 1);
    context().pushUInt(listingCount(*self));
    return context().endCall();
}

int getFileName(lua_State* state) {
    ScriptContainerManager* self = managerSelf(state, 2);
    LuaScriptContext& c = context();
    const uint32_t index = c.getUInt(2);
    const uint32_t count = listingCount(*self);
    // Indices start at 0: with 3 files, 0 to 2 are valid and 3 raises. With a count of 0 each
    // index raises, and that keeps the line below from reaching through a null request.
    if (index >= count) c.raiseError("File index %u out of range (%u files)", index, count);
    c.pushString(self->request->getFileName(index));
    return c.endCall();
}

// --- Container ---

ScriptContainer* containerRecord(lua_State* state, int expected) {
    // Does not look at the status, because the status queries have to work while a request is
    // pending and the save functions make their own check in readyForRequest. Functions that touch
    // the document go through documentSelf instead.
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<ScriptContainer*>(c.getUserdataObject(1, kContainerClass));
}

// The document functions: refused while a request may still change the document on the
// manager's thread.
ScriptContainer* documentSelf(lua_State* state, int expected) {
    ScriptContainer* self = containerRecord(state, expected);
    if (self->status == ContainerStatusPending)
        context().raiseError("Container request is still pending: its document cannot be used yet.");
    return self;
}

// Makes an empty container with neither manager nor request. Its document can be filled and then
// written with FileManager.saveContainer, while save and saveAs raise an error on it.
int newContainerInstance(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext& c = context();
    newContainer(c, nullptr);
    return c.endCall();
}

int finaliseContainer(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext& c = context();
    // As for the manager object, a second run finds nothing left to free. The request is detached
    // before the delete, because it still holds the record's address as its user pointer.
    if (!LuaScriptContext::isFinalised(state)) {
        ScriptInstance* instance = c.getInstance(1, kContainerClass);
        auto* record = static_cast<ScriptContainer*>(instance->nativeObject);
        record->status = kStatusFinalised;
        record->container->release();
        // A save in flight still runs (the manager holds the container); a load is cancelled.
        if (record->request != nullptr) record->manager->detachRequest(record->request);
        c.releaseInstance(1, instance);
        delete record;
    }
    return c.endCall();
}

// A container made without a request starts idle, so a script should not wait for one of these
// queries to turn true on it.
int containerStatusIs(lua_State* state, int32_t status) {
    context().pushBool(containerRecord(state, 1)->status == status);
    return context().endCall();
}

int isCompleted(lua_State* state) { return containerStatusIs(state, ContainerStatusDone); }
int hasFailed(lua_State* state) { return containerStatusIs(state, ContainerStatusFailed); }
int containerNotFound(lua_State* state) { return containerStatusIs(state, ContainerStatusNotFound); }

// A container made by the constructor or by FileManager.getContainer has no request record.
void checkSavable(const ScriptContainer& self) {
    // A container from get also ends up here when no request record was free at the time of its
    // load.
    if (self.request == nullptr)
        context().raiseError("Container has no request record: only containers from ContainerManager.get can be saved");
}

// Reuses the request that loaded the container. A load that ended as failed or not found does not
// stand in the way, so a container for a name with no save yet can be filled and saved under that
// name.
void saveUnder(ScriptContainer& self, const char* name) {
    if (!readyForRequest(self.status, self.request)) return;
    self.request->setSave(self.container, name, &self, completeContainerRequest);
    submit(self.status, self.manager, self.request);
}

// Saves under the name the container was loaded under (or last saved as).
int save(lua_State* state) {
    ScriptContainer* self = containerRecord(state, 1);
    checkSavable(*self);
    // The name is copied because it comes from the same request that setSave is about to set up
    // anew; a pointer into the request could change while setSave is still reading it.
    const std::string name = self->request->getPath().c_str();
    saveUnder(*self, name.c_str());
    return context().endCall();
}

int saveAs(lua_State* state) {
    ScriptContainer* self = containerRecord(state, 2);
    const char* name = context().getString(2);
    checkSavable(*self);
    saveUnder(*self, name);
    return context().endCall();
}

// Hands out the bare address without taking any reference. It holds only as long as the node stays
// in the document, and nodeArgument checks this when the script passes it back.
void pushNode(DataNode* node) { context().pushLightUserdata(node); }

int getRootSlot(lua_State* state) {
    pushNode(documentSelf(state, 1)->container->getRootSlot());
    return context().endCall();
}

int getSlot(lua_State* state) {
    ScriptContainer* self = documentSelf(state, 2);
    pushNode(self->container->getSlot(context().getString(2)));
    return context().endCall();
}

// Takes the parent through parentArgument because the call may add a slot one level further down;
// functions that only read or remove use nodeArgument, without the depth limit.
int getChildSlot(lua_State* state) {
    ScriptContainer* self = documentSelf(state, 3);
    DataNode* slot = parentArgument(*self, 2);
    pushNode(self->container->getChildSlot(slot, context().getString(3)));
    return context().endCall();
}

// Scripts may go on holding references into the removed part. Such an address is no longer met by
// the walk in nodeArgument, so its next use ends in an error instead of a read through it.
int removeSlot(lua_State* state) {
    ScriptContainer* self = documentSelf(state, 3);
    DataNode* slot = nodeArgument(*self, 2);
    self->container->removeSlot(slot, context().getString(3));
    return context().endCall();
}

// The type names by meaning, as the data tree numbers its kinds.
struct AttributeType {
    const char* name;
    int32_t kind;
};
// Looked up by name, so the order does not matter. Kinds must not be negative, since isTypeOf uses
// -1 to mark a name that is not in the table.
const AttributeType kAttributeTypes[] = {
    {"string", DataKindString}, {"bool", DataKindBool},     {"int", DataKindInt},     {"uint32", DataKindUInt32},
    {"uint64", DataKindUInt64}, {"float", DataKindFloat},   {"vec2", DataKindVec2},   {"vec3", DataKindVec3},
    {"vec4", DataKindVec4},     {"quat", DataKindQuat},     {"null", DataKindNull},   {"array", DataKindArray},
};

int isTypeOf(lua_State* state) {
    ScriptContainer* self = documentSelf(state, 4);
    LuaScriptContext& c = context();
    DataNode* slot = nodeArgument(*self, 2);
    const char* name = c.getString(3);
    const char* typeName = c.getString(4);
    int32_t kind = -1;
    for (const AttributeType& type : kAttributeTypes)
        if (std::strcmp(type.name, typeName) == 0) kind = type.kind;
    // An unknown type name is an error in the script and is raised, so that it is not mistaken for
    // an attribute of another type, which just gives false.
    if (kind < 0) c.raiseError("Invalid attr type: %s", typeName);
    c.pushBool(self->container->isTypeOf(self->container->findAttribute(slot, name), kind));
    return c.endCall();
}

// The attribute for a getter: null when absent, and then the default (argument 4) is returned.
DataNode* getterAttribute(ScriptContainer*& self) {
    LuaScriptContext& c = context();
    self = static_cast<ScriptContainer*>(c.getUserdataObject(1, kContainerClass));
    // The object is read directly here and not through documentSelf, so the pending check has to
    // be made again before the document is searched.
    if (self->status == ContainerStatusPending)
        c.raiseError("Container request is still pending: its document cannot be used yet.");
    DataNode* slot = nodeArgument(*self, 2);
    return self->container->findAttribute(slot, c.getString(3));
}

// Pushes the default argument unchanged.
int pushDefault(lua_State* state) {
    // The value goes through the plain Lua stack call, which the context does not see; countResult
    // tells it that there is one more result for endCall to report. The default keeps its own
    // type, so getInt with a nil default returns nil when the attribute is absent.
    lua_pushvalue(state, 4);
    context().countResult();
    return context().endCall();
}

// The typed getters share one pattern: find the attribute, fall back to argument 4 only when it is
// absent, else let the container convert it. An attribute of another type does not bring in the
// default; what comes back is then the container's conversion.
int getInt(lua_State* state) {
    ScriptContainer* self = nullptr;
    DataNode* attribute = getterAttribute(self);
    if (attribute == nullptr) return pushDefault(state);
    context().pushInt(self->container->getInt(attribute));
    return context().endCall();
}

int getBool(lua_State* state) {
    ScriptContainer* self = nullptr;
    DataNode* attribute = getterAttribute(self);
    if (attribute == nullptr) return pushDefault(state);
    context().pushBool(self->container->getBool(attribute));
    return context().endCall();
}

int getString(lua_State* state) {
    ScriptContainer* self = nullptr;
    DataNode* attribute = getterAttribute(self);
    if (attribute == nullptr) return pushDefault(state);
    context().pushString(self->container->getString(attribute));
    return context().endCall();
}

int getNumber(lua_State* state) {
    ScriptContainer* self = nullptr;
    DataNode* attribute = getterAttribute(self);
    if (attribute == nullptr) return pushDefault(state);
    context().pushDouble(self->container->getNumber(attribute));
    return context().endCall();
}

int getVec2(lua_State* state) {
    ScriptContainer* self = nullptr;
    DataNode* attribute = getterAttribute(self);
    if (attribute == nullptr) return pushDefault(state);
    context().pushVec2(self->container->getVec2(attribute));
    return context().endCall();
}

int getVec3(lua_State* state) {
    ScriptContainer* self = nullptr;
    DataNode* attribute = getterAttribute(self);
    if (attribute == nullptr) return pushDefault(state);
    context().pushVec3(self->container->getVec3(attribute));
    return context().endCall();
}

int getVec4(lua_State* state) {
    ScriptContainer* self = nullptr;
    DataNode* attribute = getterAttribute(self);
    if (attribute == nullptr) return pushDefault(state);
    context().pushVec4(self->container->getVec4(attribute));
    return context().endCall();
}

// The slot and name of a setter; the value is argument 4.
DataNode* setterSlot(lua_State* state, ScriptContainer*& self, const char*& name) {
    // The count of 4 is the object, the slot, the name and the value. The value is left to the
    // caller, since each setter reads it as its own type.
    self = documentSelf(state, 4);
    DataNode* slot = nodeArgument(*self, 2);
    name = context().getString(3);
    return slot;
}

// With a null slot the setters store nothing and raise no error for it. The value is still read
// first, so the arguments are gone through in the same way with or without a slot.
int setInt(lua_State* state) {
    ScriptContainer* self = nullptr;
    const char* name = nullptr;
    DataNode* slot = setterSlot(state, self, name);
    const int32_t value = context().getInt(4);
    if (slot != nullptr) self->container->setInt(slot, name, value);
    return context().endCall();
}

int setBool(lua_State* state) {
    ScriptContainer* self = nullptr;
    const char* name = nullptr;
    DataNode* slot = setterSlot(state, self, name);
    const bool value = context().getBool(4);
    if (slot != nullptr) self->container->setBool(slot, name, value);
    return context().endCall();
}

int setString(lua_State* state) {
    ScriptContainer* self = nullptr;
    const char* name = nullptr;
    DataNode* slot = setterSlot(state, self, name);
    const char* value = context().getString(4);
    if (slot != nullptr) self->container->setString(slot, name, value);
    return context().endCall();
}

// A save holds finite numbers only: JSON has no NaN or infinity, and a vector's text no place for
// them. Such a value is refused rather than written as something that reads back otherwise.
void refuseUnsaveable(const char* setter, const char* name, const double* values, uint32_t count) {
    // Stops at the first component that is not finite: for (1, inf, NaN) the error names inf.
    for (uint32_t i = 0; i < count; ++i) {
        if (std::isfinite(values[i])) continue;
        // NaN has to be tested first: it compares false with 0, so the sign test alone would call
        // it -inf.
        const char* what = std::isnan(values[i]) ? "NaN" : values[i] > 0 ? "inf" : "-inf";
        context().raiseError("%s: \"%s\" would hold %s, which a save cannot hold (only finite numbers)", setter,
                             name, what);
    }
}

int setNumber(lua_State* state) {
    ScriptContainer* self = nullptr;
    const char* name = nullptr;
    DataNode* slot = setterSlot(state, self, name);
    // luaL_checknumber raises on a value that is not a number. Both this and the finite check come
    // before the slot test, so a bad value is an error even when the slot is null.
    const double value = luaL_checknumber(state, 4);
    refuseUnsaveable("setNumber", name, &value, 1);
    if (slot != nullptr) self->container->setNumber(slot, name, value);
    return context().endCall();
}

int setVec2(lua_State* state) {
    ScriptContainer* self = nullptr;
    const char* name = nullptr;
    DataNode* slot = setterSlot(state, self, name);
    const Vector2 value = context().getVec2(4);
    // The components are laid out as doubles so that one check serves plain numbers and vectors
    // alike. It runs before anything is stored, so a refused vector leaves the attribute as it
    // was.
    const double components[] = {value.x, value.y};
    refuseUnsaveable("setVec2", name, components, 2);
    if (slot != nullptr) self->container->setVec2(slot, name, value);
    return context().endCall();
}

int setVec3(lua_State* state) {
    ScriptContainer* self = nullptr;
    const char* name = nullptr;
    DataNode* slot = setterSlot(state, self, name);
    const Vector3 value = context().getVec3(4);
    const double components[] = {value.x, value.y, value.z};
    refuseUnsaveable("setVec3", name, components, 3);
    if (slot != nullptr) self->container->setVec3(slot, name, value);
    return context().endCall();
}

int setVec4(lua_State* state) {
    ScriptContainer* self = nullptr;
    const char* name = nullptr;
    DataNode* slot = setterSlot(state, self, name);
    const Vector4 value = context().getVec4(4);
    const double components[] = {value.x, value.y, value.z, value.w};
    refuseUnsaveable("setVec4", name, components, 4);
    if (slot != nullptr) self->container->setVec4(slot, name, value);
    return context().endCall();
}

// An array is itself a level of the document, so making one falls under the depth limit in the
// same way as making a slot.
int createArray(lua_State* state) {
    ScriptContainer* self = documentSelf(state, 3);
    DataNode* slot = parentArgument(*self, 2);
    pushNode(self->container->createArray(slot, context().getString(3)));
    return context().endCall();
}

int removeArray(lua_State* state) {
    ScriptContainer* self = documentSelf(state, 3);
    DataNode* slot = nodeArgument(*self, 2);
    self->container->removeArray(slot, context().getString(3));
    return context().endCall();
}

int getArray(lua_State* state) {
    ScriptContainer* self = documentSelf(state, 3);
    DataNode* slot = nodeArgument(*self, 2);
    pushNode(self->container->getArray(slot, context().getString(3)));
    return context().endCall();
}

int getArraySize(lua_State* state) {
    ScriptContainer* self = documentSelf(state, 2);
    context().pushUInt(self->container->getArraySize(nodeArgument(*self, 2)));
    return context().endCall();
}

// An index below the array's size.
uint32_t arrayIndex(ScriptContainer& self, DataNode* array) {
    LuaScriptContext& c = context();
    // Takes the index from argument 3, so it serves only functions whose arguments are object,
    // array, index. Indices start at 0, unlike Lua's own tables: an array of 3 takes 0 to 2, and
    // an empty array takes none.
    const uint32_t index = c.getUInt(3);
    const uint32_t size = self.container->getArraySize(array);
    if (index >= size) c.raiseError("Array index %u out of range (%u items)", index, size);
    return index;
}

int getArrayItem(lua_State* state) {
    ScriptContainer* self = documentSelf(state, 3);
    DataNode* array = nodeArgument(*self, 2);
    pushNode(self->container->getArrayItem(array, arrayIndex(*self, array)));
    return context().endCall();
}

// The new item is a node that can hold slots and attributes of its own, hence the depth check on
// its array. The script gets a reference to it for filling it in.
int addArrayItem(lua_State* state) {
    ScriptContainer* self = documentSelf(state, 2);
    pushNode(self->container->addArrayItem(parentArgument(*self, 2)));
    return context().endCall();
}

// Strings and integers are added as plain values: no node reference is returned, and the array's
// depth is not checked as it is for addArrayItem.
int addArrayString(lua_State* state) {
    ScriptContainer* self = documentSelf(state, 3);
    DataNode* array = nodeArgument(*self, 2);
    self->container->addArrayString(array, context().getString(3));
    return context().endCall();
}

int addArrayInt(lua_State* state) {
    ScriptContainer* self = documentSelf(state, 3);
    DataNode* array = nodeArgument(*self, 2);
    self->container->addArrayInt(array, context().getInt(3));
    return context().endCall();
}

int getArrayString(lua_State* state) {
    ScriptContainer* self = documentSelf(state, 3);
    DataNode* array = nodeArgument(*self, 2);
    const char* text = self->container->getArrayString(array, arrayIndex(*self, array));
    // An item that is not a string reads as the empty text.
    context().pushString(text != nullptr ? text : "");
    return context().endCall();
}

int getArrayInt(lua_State* state) {
    ScriptContainer* self = documentSelf(state, 3);
    DataNode* array = nodeArgument(*self, 2);
    context().pushInt(self->container->getArrayInt(array, arrayIndex(*self, array)));
    return context().endCall();
}

// --- FileManager ---

struct ScriptFileManager {
    // Names from the last listing request. They stay readable through later writes and opens, and
    // the next requestListing clears them.
    std::vector<std::string> listing;
    // The handle of the latest create, open or listing. It is kept after the request completes,
    // because its stream is what getContainer and saveContainer work on.
    uint32_t handle = kInvalidFileHandle;
    uint32_t status = FileStatusNone;
    // Tells hold whether a replaced handle can go back at once or has to wait in retired, and
    // keeps heldStream from handing out a stream that a request may still be using.
    bool pending = false;
    FileManager* manager = nullptr;
    // Replaced handles whose request is still in flight: each is released at its completion.
    std::vector<uint32_t> retired;
    ScriptInstance* instance = nullptr;
    ReportOnce* reports = nullptr;  // the world's: a script line's mistake is named once
};

// Whether the completion is of a replaced handle, which is released now.
bool releaseRetired(ScriptFileManager& self, FileManager* manager, uint32_t handle) {
    for (size_t i = 0; i < self.retired.size(); ++i) {
        if (self.retired[i] != handle) continue;
        // The last entry fills the gap, which is enough because the order of retired handles has
        // no meaning. The loop returns right after, so the moved entry needs no second look.
        self.retired[i] = self.retired.back();
        self.retired.pop_back();
        manager->releaseHandle(handle);
        return true;
    }
    return false;
}

void fileDone(FileManager* manager, uint32_t handle, uint32_t status, void* user) {
    auto* self = static_cast<ScriptFileManager*>(user);
    // A completion for a replaced handle must not touch pending or status, which by now tell of
    // the request that took its place.
    if (releaseRetired(*self, manager, handle)) return;
    self->pending = false;
    self->status = status;
}

void listingDone(FileManager* manager, uint32_t handle, uint32_t status, const FileListing& listing, void* user) {
    auto* self = static_cast<ScriptFileManager*>(user);
    if (releaseRetired(*self, manager, handle)) return;
    self->pending = false;
    self->status = status;
    // The names are copied into strings owned by the record, so the script can ask for them long
    // after this callback. They are appended, which is right because requestListing has emptied
    // the list beforehand.
    for (uint32_t i = 0; i < listing.count; ++i) self->listing.emplace_back(listing.names[i]);
}

// Makes handle the held one. The one it replaces goes back to the manager now when it has no
// request in flight, else once that request completes.
void hold(ScriptFileManager& self, uint32_t handle) {
    if (self.handle != kInvalidFileHandle) {
        // Decided by the pending flag as it stands for the old handle, so callers have to run hold
        // before they set the flag for the new request.
        if (self.pending)
            self.retired.push_back(self.handle);
        else
            self.manager->releaseHandle(self.handle);
    }
    self.handle = handle;
}

ScriptFileManager* fileSelf(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<ScriptFileManager*>(c.getUserdataObject(1, kFileManagerClass));
}

int newFileManager(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 2);
    LuaScriptContext& c = context();
    auto* world = static_cast<World*>(c.getObject(2, "World"));
    VellContext* engine = world->getContext();
    FileManager* manager = engine != nullptr ? engine->getFileManager() : nullptr;
    // Raised before the record is made, so there is nothing to free. A world without a context
    // ends here as well.
    if (manager == nullptr) c.raiseError("FileManager not initialized");
    auto* record = new ScriptFileManager();
    record->manager = manager;
    const SceneServices* services = world->getServices();
    record->reports = services != nullptr ? services->readerReports : nullptr;
    record->instance = c.pushNewUserdata(kFileManagerClass, record);
    if (record->instance == nullptr) delete record;
    return c.endCall();
}

// Gives every handle back, cancelling their reads, while their writes run on: no completion
// reaches the freed record.
int finaliseFileManager(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext& c = context();
    if (!LuaScriptContext::isFinalised(state)) {
        ScriptInstance* instance = c.getInstance(1, kFileManagerClass);
        auto* record = static_cast<ScriptFileManager*>(instance->nativeObject);
        // The held handle and the retired ones all carry this record as their user pointer, so
        // each has to be detached before the delete; a late completion would otherwise write into
        // freed memory.
        if (record->handle != kInvalidFileHandle) record->manager->detachHandle(record->handle);
        for (uint32_t handle : record->retired) record->manager->detachHandle(handle);
        c.releaseInstance(1, instance);
        delete record;
    }
    return c.endCall();
}

int create(lua_State* state) {
    ScriptFileManager* self = fileSelf(state, 1);
    hold(*self, self->manager->createHandle());
    return context().endCall();
}

int isRequestPending(lua_State* state) {
    context().pushBool(fileSelf(state, 1)->pending);
    return context().endCall();
}

// Unlike a container's status, this one has no pending value and keeps the previous outcome while
// a new request runs. A script has to see isRequestPending turn false before the answer tells of
// its latest request.
int fileStatusIs(lua_State* state, uint32_t status) {
    context().pushBool(fileSelf(state, 1)->status == status);
    return context().endCall();
}

int hasSucceeded(lua_State* state) { return fileStatusIs(state, FileStatusSucceeded); }
int fileHasFailed(lua_State* state) { return fileStatusIs(state, FileStatusFailed); }
int fileNotFound(lua_State* state) { return fileStatusIs(state, FileStatusNotFound); }

// A request that could not start fails at once, without a completion; named at the calling line.
void failedToStart(lua_State* state, ScriptFileManager& self, const char* function, const char* what,
                   const char* path) {
    reportAtScriptLine(state, self.reports, kModule, LogError, function, nullptr,
                       "FileManager %s of \"%s\" could not start", what, path);
    // No completion will come for this request, so the fields are settled here; a script waiting
    // on isRequestPending would otherwise wait without end.
    self.pending = false;
    self.status = FileStatusFailed;
}

// Whether the path can name a game's file in the documents folder, by the rules the manager joins
// it with; else the calling line is named and the request fails at once.
bool inDocuments(lua_State* state, ScriptFileManager& self, const char* function, const char* path) {
    // The path is joined to a throwaway FilePath just to learn whether the rules accept it. The
    // inner block ends the quiet scope before the reports below, which it would otherwise silence
    // too.
    bool joins = false;
    {
        // The rule's own report names no place: the one below does.
        QuietErrorScope quiet;
        FilePath probe;
        joins = probe.append(path);
    }
    if (joins && !isEngineFileName(path)) return true;
    // A path that fails to join gets this message even if its name also holds the reserved mark,
    // so the script's author is told of the path itself first.
    if (!joins)
        reportAtScriptLine(state, self.reports, kModule, LogError, function, nullptr,
                           "\"%s\" names nothing in the documents folder (it is absolute, holds \"..\" or \"//\", or "
                           "is too long): the request fails",
                           path);
    else
        reportAtScriptLine(state, self.reports, kModule, LogError, function, nullptr,
                           "the file name \"%s\" is refused: names holding \"%s\" are kept for the engine's own files "
                           "(writes under way and locks), which a start may remove: the request fails",
                           path, kTemporaryMark);
    self.pending = false;
    self.status = FileStatusFailed;
    return false;
}

int write(lua_State* state) {
    ScriptFileManager* self = fileSelf(state, 2);
    const char* path = context().getString(2);
    if (self->handle == kInvalidFileHandle) {
        reportAtScriptLine(state, self->reports, kModule, LogError, "write", nullptr,
                           "the FileManager has no file to write: create (or open) makes one");
        return context().endCall();
    }
    if (!inDocuments(state, *self, "write", path)) return context().endCall();
    // A handle with a request in flight is refused by the manager (reported); that request goes on.
    if (self->manager->write(self->handle, path, fileDone, self))
        self->pending = true;
    else if (!self->pending)
        failedToStart(state, *self, "write", "write", path);
    return context().endCall();
}

int open(lua_State* state) {
    ScriptFileManager* self = fileSelf(state, 2);
    const char* path = context().getString(2);
    if (!inDocuments(state, *self, "open", path)) return context().endCall();
    const uint32_t handle = self->manager->open(path, fileDone, self);
    // Has to come before pending is changed. Suppose an idle handle A is held and open returns B:
    // hold releases A at once. Were pending already true, A would go to retired and wait for a
    // completion that does not come. If open failed, the invalid handle still replaces the old
    // one, so a write afterwards needs a new create or open.
    hold(*self, handle);
    self->pending = handle != kInvalidFileHandle;
    if (handle == kInvalidFileHandle) failedToStart(state, *self, "open", "open", path);
    return context().endCall();
}

int requestListing(lua_State* state) {
    ScriptFileManager* self = fileSelf(state, 2);
    const char* path = context().getString(2);
    // Cleared before the path is checked, so that a refused or failed request leaves an empty
    // listing and not the names of an earlier folder.
    self->listing.clear();
    if (!inDocuments(state, *self, "requestListing", path)) return context().endCall();
    const uint32_t handle = self->manager->requestListing(path, listingDone, self);
    hold(*self, handle);
    self->pending = handle != kInvalidFileHandle;
    if (handle == kInvalidFileHandle) failedToStart(state, *self, "requestListing", "listing", path);
    return context().endCall();
}

int getListing(lua_State* state) {
    ScriptFileManager* self = fileSelf(state, 1);
    lua_createtable(state, static_cast<int>(self->listing.size()), 0);
    for (size_t i = 0; i < self->listing.size(); ++i) {
        lua_pushstring(state, self->listing[i].c_str());
        // Lua lists start at 1, so listing[0] goes to index 1. The table lies at -2 because the
        // string has just been pushed on top of it; lua_rawseti pops the string again.
        lua_rawseti(state, -2, static_cast<int>(i + 1));
    }
    context().countResult();
    return context().endCall();
}

int getHandle(lua_State* state) {
    ScriptFileManager* self = fileSelf(state, 1);
    // Returns the handle as two results, the low 16 bits first and then the high 16. A handle of
    // 0x00030007 gives 7 and 3.
    context().pushUInt(self->handle & 0xffffu);
    context().pushUInt(self->handle >> 16);
    return context().endCall();
}

// The held handle's stream; null without a handle or while its request is in flight.
DataStream* heldStream(ScriptFileManager& self) {
    if (self.handle == kInvalidFileHandle || self.pending) return nullptr;
    // The stream belongs to the manager and is only borrowed. Both callers hand it back with
    // releaseHandleStream once their reading or writing is over.
    return self.manager->getHandleStream(self.handle);
}

// Reads the held file, as a rule after open has completed, into a new container that has no
// request of its own. Without a usable handle the script still gets a container, but an empty one.
int getContainer(lua_State* state) {
    ScriptFileManager* self = fileSelf(state, 1);
    LuaScriptContext& c = context();
    DataStream* stream = heldStream(*self);
    ScriptContainer* record = newContainer(c, nullptr);
    if (stream == nullptr || record == nullptr) return c.endCall();
    bool thrown = false;
    // An empty stream is not handed to the loader: the container stays empty and idle and does not
    // count as failed. Only a load that returns false sets the failed status.
    if (stream->size() != 0) {
        try {
            if (!record->container->load(*stream)) record->status = ContainerStatusFailed;
        } catch (const Exception&) {
            // Only noted here and raised further down, since raiseError does not return and the
            // stream has to go back to the manager first. The container already pushed is left to
            // its finaliser.
            thrown = true;
        }
    }
    self->manager->releaseHandleStream(self->handle);
    if (thrown) c.raiseError("Exception while reading container.");
    return c.endCall();
}

// Writes the document into the held handle's stream, not to disk: the script calls create, then
// saveContainer, then write with a path. Since only the document is used, containers from any of
// the three sources are accepted, including those that save refuses.
int saveContainer(lua_State* state) {
    ScriptFileManager* self = fileSelf(state, 2);
    LuaScriptContext& c = context();
    auto* record = static_cast<ScriptContainer*>(c.getUserdataObject(2, kContainerClass));
    if (record->status == ContainerStatusPending)
        c.raiseError("Container request is still pending: its document cannot be used yet.");
    DataStream* stream = heldStream(*self);
    if (stream == nullptr) c.raiseError("FileManager has no handle to write into (create one, or wait for its request)");
    // Not every handle's stream can be written to, and the cast finds that out. The stream goes
    // back to the manager in both cases, and only then is the error raised, because nothing after
    // the raise would run.
    auto* out = dynamic_cast<MutableDataStream*>(stream);
    if (out != nullptr) record->container->write(*out, true);
    self->manager->releaseHandleStream(self->handle);
    if (out == nullptr) c.raiseError("FileManager handle cannot be written");
    return c.endCall();
}

}  // namespace

// Each call makes a new manager object with a request record of its own, so two of them can have
// requests pending at the same time. The object keeps that record until its finaliser runs, so
// scripts do well to ask once and keep the result.
int getContainerManager(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext& c = context();
    auto* component = static_cast<ScriptComponent*>(c.getObject(1, "ScriptComponent"));
    VellContext* engine = component->getContext();
    ContainerManager* manager = engine != nullptr ? engine->getContainerManager() : nullptr;
    if (manager == nullptr) c.raiseError("ContainerManager not initialized");
    auto* record = new ScriptContainerManager();
    record->manager = manager;
    // Without a free record the instance lives on; its requests fail.
    record->request = manager->allocateRequest();
    record->instance = c.pushNewUserdata(kManagerClass, record);
    if (record->instance == nullptr) {
        // No finaliser will run without an instance, so the request record is returned here or the
        // manager would be one short from then on. Nothing has been submitted on it yet, so a
        // plain release is enough and no detach is needed.
        if (record->request != nullptr) manager->releaseRequest(record->request);
        delete record;
    }
    return c.endCall();
}

void registerContainerApi(LuaScriptContext& context) {
    // The quoted names are what scripts call and may differ from the C++ ones: deleteContainer is
    // "delete", a reserved word in C++, and both classes offer "notFound" through functions of
    // their own. The null pair marks the end of the table and has to stay last.
    static const ScriptFunctionEntry managers[] = {
        {"get", get},
        {"delete", deleteContainer},
        {"isRequestComplete", isRequestComplete},
        {"hasRequestFailed", hasRequestFailed},
        {"notFound", managerNotFound},
        {"getFileListing", getFileListing},
        {"getFileName", getFileName},
        {"getNumFiles", getNumFiles},
        {"createDirectory", createDirectory},
        {nullptr, nullptr},
    };
    context.registerConstructibleClass(kManagerClass, refuseConstruction, finaliseManager, managers);
    static const ScriptFunctionEntry containers[] = {
        {"isCompleted", isCompleted},
        {"hasFailed", hasFailed},
        {"notFound", containerNotFound},
        {"save", save},
        {"saveAs", saveAs},
        {"getRootSlot", getRootSlot},
        {"getSlot", getSlot},
        {"getChildSlot", getChildSlot},
        {"removeSlot", removeSlot},
        {"isTypeOf", isTypeOf},
        {"getInt", getInt},
        {"getBool", getBool},
        {"getString", getString},
        {"getNumber", getNumber},
        {"getVec2", getVec2},
        {"getVec3", getVec3},
        {"getVec4", getVec4},
        {"setInt", setInt},
        {"setBool", setBool},
        {"setString", setString},
        {"setNumber", setNumber},
        {"setVec2", setVec2},
        {"setVec3", setVec3},
        {"setVec4", setVec4},
        {"createArray", createArray},
        {"removeArray", removeArray},
        {"getArray", getArray},
        {"getArraySize", getArraySize},
        {"getArrayItem", getArrayItem},
        {"addArrayItem", addArrayItem},
        {"addArrayString", addArrayString},
        {"addArrayInt", addArrayInt},
        {"getArrayString", getArrayString},
        {"getArrayInt", getArrayInt},
        {nullptr, nullptr},
    };
    // The finaliser has to be the one written for this class's record type, since it casts the
    // native object without a further check of its own.
    context.registerConstructibleClass(kContainerClass, newContainerInstance, finaliseContainer, containers);
}

void registerFileManagerApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry functions[] = {
        {"create", create},
        {"isRequestPending", isRequestPending},
        {"hasSucceeded", hasSucceeded},
        {"hasFailed", fileHasFailed},
        {"notFound", fileNotFound},
        {"write", write},
        {"open", open},
        {"requestListing", requestListing},
        {"getListing", getListing},
        {"getHandle", getHandle},
        {"getContainer", getContainer},
        {"saveContainer", saveContainer},
        {nullptr, nullptr},
    };
    // Scripts construct this class themselves, passing the World as argument 2, in contrast to
    // ContainerManager, whose registered constructor raises an error.
    context.registerConstructibleClass(kFileManagerClass, newFileManager, finaliseFileManager, functions);
}

}  // namespace vell
