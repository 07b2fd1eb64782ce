/*
 * Wraps a data tree as a document of named slots, kept by a reference count. Callers get a node
 * from getSlot or getRootSlot, find an attribute or array under it, and hand that pointer back to
 * the typed getters. Those go through readChecked, which tests the value's kind before the tree
 * reads it. Nodes belong to the current document, so a successful load or a destroy leaves earlier
 * pointers unusable. Once the document is gone, calls answer null, defaults or nothing.
 */
#include "core/Container.h"

#include "core/DataStream.h"
#include "core/DataTree.h"
#include "core/Exception.h"
#include "core/JSONText.h"
#include "core/Log.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

namespace vell {

// The root is level 0, so a node at level 999 sits inside 1000 levels of nesting, which is the
// most the JSON reader takes.
static_assert(kMaxContainerNodeDepth == kMaxJSONDepth - 1, "a save holds no node its reader refuses");

namespace {

constexpr const char* kModule = "Container";

}  // namespace

// document_ is declared before root_ in the class and is therefore initialised first; root_ is
// read from it, so the two members must keep that order.
Container::Container() : document_(DataTree::create()), root_(document_->root()) {}

// Defined here because the header only forward-declares DataTree, and unique_ptr needs the
// complete type to delete it.
Container::~Container() = default;

Container* Container::create() {
    return new Container();
}

void Container::release() {
    // The destructor is private, so owners end a container through here; after giving up its
    // reference a caller must not touch the object again.
    if (--refCount_ == 0) delete this;
}

void Container::destroy() {
    // The root node lives in the tree, so both go together. The flags and the reference count
    // stay, and a later load can fill the container again.
    root_ = nullptr;
    document_.reset();
}

bool Container::load(const DataStream& stream) {
    std::unique_ptr<DataTree> loaded(DataTree::createFromStream(stream));
    if (loaded == nullptr) return false;
    // The new root is looked up while loaded still owns the tree; after the move below, loaded is
    // null. The nodes themselves don't move, so both pointers stay good.
    DataNode* top = loaded->root();
    DataNode* wrapped = loaded->findObject(top, "container");
    // This frees the previous tree. Until the next line root_ still points into it, so nothing may
    // use root_ in between.
    document_ = std::move(loaded);
    root_ = wrapped != nullptr ? wrapped : top;
    return true;
}

void Container::write(MutableDataStream& out, bool formatted) const {
    if (document_ == nullptr) {
        // Emptied so that text from an earlier use can't pass for this container's; the manager's
        // printContainer takes size 0 as nothing to save.
        out.release();
        return;
    }
    // Prints from the document's top and not from root_, so a "container" wrapper is written too
    // and the next load finds it again.
    document_->write(out, formatted ? DataTreeFormatted : DataTreeCompact);
}

DataNode* Container::getSlot(const char* name) {
    return getChildSlot(root_, name);
}

DataNode* Container::getChildSlot(DataNode* node, const char* name) {
    if (node == nullptr || document_ == nullptr) return nullptr;
    DataNode* slot = document_->findObject(node, name);
    // Only the writable bit counts: ContainerReadWrite (3) & 2 is 2 and creates the slot, while
    // ContainerReadOnly (1) & 2 is 0 and a missing slot stays null.
    if (slot == nullptr && (flags_ & ContainerWritable) != 0) slot = document_->addObject(node, name);
    return slot;
}

DataNode* Container::nextSlot(DataNode* node) {
    if (node == nullptr || document_ == nullptr) return nullptr;
    return document_->nextObject(node);
}

void Container::removeSlot(DataNode* node, const char* name) {
    if (node == nullptr || document_ == nullptr || (flags_ & ContainerWritable) == 0) return;
    document_->removeObject(node, name);
}

DataNode* Container::findAttribute(DataNode* node, const char* name) {
    if (node == nullptr || document_ == nullptr) return nullptr;
    return document_->findAttribute(node, name);
}

bool Container::isTypeOf(DataNode* attribute, int32_t kind) const {
    return attribute != nullptr && document_ != nullptr && document_->isConvertible(attribute, kind);
}

namespace {

// Reads a value of one kind after checking it, so that edited save data never reaches the data
// tree's fatal path; a value that turns out unreadable after all gives the default too.
template <typename T, typename Read>
T readChecked(DataTree* document, DataNode* attribute, int32_t kind, const char* kindName, T fallback, Read read) {
    // A missing attribute is normal and gives the default silently; only a value of the wrong kind
    // is logged.
    if (attribute == nullptr || document == nullptr) return fallback;
    if (!document->isConvertible(attribute, kind)) {
        const char* name = document->attributeName(attribute);
        log(kModule, LogWarning, "Attribute %s is not a %s", name != nullptr ? name : "", kindName);
        return fallback;
    }
    // Passing the kind check doesn't guarantee the read, so an Exception thrown by the tree also
    // ends in the default.
    try {
        return read();
    } catch (const Exception&) {
        return fallback;
    }
}

}  // namespace

bool Container::getBool(DataNode* attribute) const {
    return readChecked(document_.get(), attribute, DataKindBool, "bool", false, [&] {
        bool value = false;
        document_->getBool(attribute, value);
        return value;
    });
}

const char* Container::getString(DataNode* attribute) const {
    // The default is an empty literal, so a missing attribute gives text that can be used
    // directly, whereas getArrayString gives null.
    return readChecked(document_.get(), attribute, DataKindString, "string", "",
                       [&] { return document_->getString(attribute); });
}

int32_t Container::getInt(DataNode* attribute) const {
    return readChecked(document_.get(), attribute, DataKindInt, "number", 0, [&] {
        int32_t value = 0;
        document_->getInt(attribute, value);
        return value;
    });
}

double Container::getNumber(DataNode* attribute) const {
    // Checked as a float kind but read with getDouble, so the value isn't narrowed to single
    // precision.
    return readChecked(document_.get(), attribute, DataKindFloat, "number", 0.0, [&] {
        double value = 0.0;
        document_->getDouble(attribute, value);
        return value;
    });
}

Vector2 Container::getVec2(DataNode* attribute) const {
    return readChecked(document_.get(), attribute, DataKindVec2, "vector", Vector2{}, [&] {
        Vector2 value{};
        document_->getVec2(attribute, value);
        return value;
    });
}

Vector3 Container::getVec3(DataNode* attribute) const {
    return readChecked(document_.get(), attribute, DataKindVec3, "vector", Vector3{}, [&] {
        Vector3 value{};
        document_->getVec3(attribute, value);
        return value;
    });
}

Vector4 Container::getVec4(DataNode* attribute) const {
    return readChecked(document_.get(), attribute, DataKindVec4, "vector", Vector4{}, [&] {
        Vector4 value{};
        document_->getVec4(attribute, value);
        return value;
    });
}

void Container::setBool(DataNode* node, const char* name, bool value) {
    if (node == nullptr || document_ == nullptr) return;
    // The old member goes first because it may be of another kind; the other setters do the same.
    // An attribute pointer found before the call no longer stands for the stored value and must be
    // looked up again.
    document_->removeAttribute(node, name);
    document_->setBool(node, name, value);
}

void Container::setString(DataNode* node, const char* name, const char* value) {
    if (node == nullptr || document_ == nullptr) return;
    document_->removeAttribute(node, name);
    document_->setString(node, name, value != nullptr ? value : "");
}

void Container::setInt(DataNode* node, const char* name, int32_t value) {
    if (node == nullptr || document_ == nullptr) return;
    document_->removeAttribute(node, name);
    document_->setInt(node, name, value);
}

void Container::setNumber(DataNode* node, const char* name, double value) {
    if (node == nullptr || document_ == nullptr) return;
    document_->removeAttribute(node, name);
    document_->setDouble(node, name, value);
}

void Container::setVec2(DataNode* node, const char* name, const Vector2& value) {
    if (node == nullptr || document_ == nullptr) return;
    document_->removeAttribute(node, name);
    document_->setVec2(node, name, value);
}

void Container::setVec3(DataNode* node, const char* name, const Vector3& value) {
    if (node == nullptr || document_ == nullptr) return;
    document_->removeAttribute(node, name);
    document_->setVec3(node, name, value);
}

void Container::setVec4(DataNode* node, const char* name, const Vector4& value) {
    if (node == nullptr || document_ == nullptr) return;
    document_->removeAttribute(node, name);
    document_->setVec4(node, name, value);
}

DataNode* Container::createArray(DataNode* node, const char* name) {
    if (node == nullptr || document_ == nullptr) return nullptr;
    // Unlike getChildSlot, this neither looks for an existing array of that name nor tests the
    // writable flag; getArray finds one that is already there.
    return document_->addArray(node, name);
}

DataNode* Container::getArray(DataNode* node, const char* name) {
    if (node == nullptr || document_ == nullptr) return nullptr;
    return document_->findArray(node, name);
}

void Container::removeArray(DataNode* node, const char* name) {
    if (node == nullptr || document_ == nullptr) return;
    document_->removeArray(node, name);
}

bool Container::isArray(DataNode* node) const {
    // Also covers a destroyed document, which is why the array methods below use document_ without
    // a test of their own.
    return node != nullptr && document_ != nullptr && document_->isConvertible(node, DataKindArray);
}

bool Container::isElement(DataNode* node) const {
    // An element is the one kind of member that reads as no value at all.
    if (node == nullptr || document_ == nullptr) return false;
    // The first kind that fits rules the node out, so an element has to fail all five checks.
    for (int32_t kind : {DataKindString, DataKindBool, DataKindInt, DataKindNull, DataKindArray})
        if (document_->isConvertible(node, kind)) return false;
    return true;
}

uint32_t Container::getArraySize(DataNode* array) const {
    return isArray(array) ? document_->arraySize(array) : 0;
}

DataNode* Container::addArrayItem(DataNode* array) {
    return isArray(array) ? document_->appendObject(array) : nullptr;
}

DataNode* Container::getArrayItem(DataNode* array, uint32_t index) const {
    if (!isArray(array)) return nullptr;
    DataNode* item = document_->arrayItem(array, index);
    // For an array holding an object and then the number 5, index 0 gives the object, index 1
    // gives null because 5 reads as an int, and index 2 gives null because isElement refuses a
    // null item.
    return isElement(item) ? item : nullptr;
}

void Container::addArrayString(DataNode* array, const char* text) {
    // Null text is still appended, as "", so later items keep the index the caller expects.
    if (isArray(array)) document_->appendString(array, text != nullptr ? text : "");
}

const char* Container::getArrayString(DataNode* array, uint32_t index) const {
    return isArray(array) ? document_->arrayString(array, index) : nullptr;
}

void Container::addArrayInt(DataNode* array, int32_t value) {
    if (isArray(array)) document_->appendInt(array, value);
}

int32_t Container::getArrayInt(DataNode* array, uint32_t index) const {
    // A stored 0 looks the same as a missing item, so callers that must tell them apart compare
    // the index with getArraySize first.
    return isArray(array) ? document_->arrayInt(array, index) : 0;
}

}  // namespace vell
