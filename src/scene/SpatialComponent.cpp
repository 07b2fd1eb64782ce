/*
 * Keeps an entity's position, rotation and scale as properties and derives matrices from them on
 * two separate paths. Setters end in write(), which records the previous values, marks the cached
 * matrices stale and tells descendants and listeners; the getters rebuild what is stale on demand,
 * pulling from the parent spatial. The render path blends previous and current values into
 * renderAffine_ and queues the render listeners. It reads the parent's render matrix as it stands,
 * so a parent has to be updated before its children. Motion records come from one process-wide
 * pool behind a lock.
 */
#include "scene/SpatialComponent.h"

#include "core/HashId.h"
#include "core/Log.h"
#include "core/math/Rotation.h"
#include "core/math/Transform.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityWorld.h"
#include "scene/RenderCallbackQueue.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vell {

namespace {

const NamedId& spatialId() {
    static const NamedId id("spatial");
    return id;
}

// Properties of the spatial's own level carry this flag.
constexpr int32_t kSpatialPropertyFlags = 4;
constexpr uint32_t kAllStale = SpatialComponent::WorldMatrixStale | SpatialComponent::LocalMatrixStale |
                               SpatialComponent::WorldValuesStale;

// Position, rotation and scale of an affine matrix: the scale is the lengths of the first three
// columns, the rotation those columns over their lengths.
void decomposeMatrix44(const Matrix44& m, Vector3& position, Matrix33& rotation, Vector3& scale) {
    // A column (0, 2, 0) gives scale 2 and rotation column (0, 1, 0). Lengths are not negative, so
    // a mirrored axis comes out with a positive scale and the mirroring stays in the rotation
    // columns.
    for (int c = 0; c < 3; ++c) {
        Vector3 column{m.m[4 * c], m.m[4 * c + 1], m.m[4 * c + 2]};
        float l = length(column);
        scale[c] = l;
        rotation.setColumn(c, column / l);
    }
    position = m.translation();
}

// The rotation relative to a parent, given the inverse of the parent's world matrix. The parent's
// scale is taken out of the product before it becomes a quaternion: left in, it would turn the
// result away from the rotation asked for and off unit length.
Quaternion rotationInParentSpace(const Matrix44& inverseParent, const Quaternion& rotation) {
    Matrix33 m = matrix33FromMatrix44(inverseParent) * quaternionToMatrix33(rotation);
    // Under a parent scaled by 2 the product's columns have length 0.5; normalising them leaves
    // only directions.
    for (int c = 0; c < 3; ++c) m.setColumn(c, normalise(m.column(c)));
    Quaternion q = quaternionFromMatrix33(m);
    // A parent scaled differently per axis can leave the unit columns not quite perpendicular, and
    // the quaternion made from them off unit length, so it is normalised as well.
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}

bool isFinite(const Quaternion& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// The pool of motion records: free records and blocks each begin with the address of the next.
// Blocks are never given back; spatials may live on any thread, so the pool has a lock.
constexpr uint32_t kMotionBlockRecords = 64;
// Guards the free list, its count and the block list. growMotions() does not take it and expects
// the caller to hold it.
std::mutex gMotionLock;
void* gFreeMotions = nullptr;
uint32_t gFreeMotionCount = 0;
void* gMotionBlocks = nullptr;

// The link occupies the first bytes of the record itself, so a record's contents are lost once it
// is on the free list.
void* nextOf(void* record) { return *static_cast<void**>(record); }
void setNext(void* record, void* next) { *static_cast<void**>(record) = next; }

}  // namespace

// The entity points to its spatial from construction on, not from registration, so children can
// already find it through parentSpatial().
SpatialComponent::SpatialComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {
    entity->setSpatial(this);
}

SpatialComponent::~SpatialComponent() {
    Entity* entity = getEntity();
    // A spatial constructed later for the same entity may have taken the place; its pointer must
    // survive this destructor.
    if (entity->getSpatial() == this) entity->setSpatial(nullptr);
    if (motion_ != nullptr) giveMotion(motion_);
}

void SpatialComponent::growMotions() {
    // Records are laid out back to back after the block's leading pointer, so these two conditions
    // keep each record, and the link written into it, aligned.
    static_assert(sizeof(Motion) % alignof(void*) == 0 && alignof(Motion) <= alignof(void*));
    auto* block = static_cast<unsigned char*>(::operator new(sizeof(void*) + kMotionBlockRecords * sizeof(Motion)));
    setNext(block, gMotionBlocks);
    gMotionBlocks = block;
    for (uint32_t i = 0; i < kMotionBlockRecords; ++i) {
        void* record = block + sizeof(void*) + i * sizeof(Motion);
        setNext(record, gFreeMotions);
        gFreeMotions = record;
    }
    gFreeMotionCount += kMotionBlockRecords;
}

// Run at each registration: with 63 records free it adds a block and leaves 127, with 64 it does
// nothing. A first move later then seldom has to allocate.
void SpatialComponent::stockMotions() {
    std::lock_guard<std::mutex> lock(gMotionLock);
    if (gFreeMotionCount < kMotionBlockRecords) growMotions();
}

SpatialComponent::Motion* SpatialComponent::takeMotion() const {
    void* record;
    {
        // The lock covers only the list. Once unlinked, the record belongs to this caller alone
        // and can be filled without it.
        std::lock_guard<std::mutex> lock(gMotionLock);
        if (gFreeMotions == nullptr) growMotions();
        record = gFreeMotions;
        gFreeMotions = nextOf(record);
        --gFreeMotionCount;
    }
    Motion* motion = new (record) Motion;
    // All three parts start at their current values, so a part that is not written afterwards
    // compares equal and is not blended.
    motion->previousPosition = getLocalPosition();
    motion->previousRotation = getLocalRotation();
    motion->previousScale = getLocalScale();
    return motion;
}

void SpatialComponent::giveMotion(Motion* motion) {
    // The link is written over the record without a destructor call, so Motion must not need one.
    static_assert(std::is_trivially_destructible_v<Motion>);
    std::lock_guard<std::mutex> lock(gMotionLock);
    setNext(motion, gFreeMotions);
    gFreeMotions = motion;
    ++gFreeMotionCount;
}

uint32_t SpatialComponent::typeId() { return spatialId().id; }

void SpatialComponent::registerType(ComponentManager& manager) {
    manager.beginType("SpatialComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&SpatialComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // The defaults together form the identity transformation, so a spatial with nothing set sits
    // exactly where its parent is.
    properties->addVector3("position", Vector3{0.0f, 0.0f, 0.0f}, kSpatialPropertyFlags);
    properties->addQuaternion("rotation", kQuaternionIdentity, kSpatialPropertyFlags);
    properties->addVector3("scale", Vector3{1.0f, 1.0f, 1.0f}, kSpatialPropertyFlags);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* SpatialComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new SpatialComponent(entity, instanceId, instanceName);
}

void SpatialComponent::onRegister() {
    setRegistered();
    stockMotions();
    // Writes made before registration may have left older previous values in the record. Levelling
    // them with the current ones keeps the first frame from blending in from a place never shown.
    if (motion_ != nullptr) {
        motion_->previousPosition = getLocalPosition();
        motion_->previousRotation = getLocalRotation();
        motion_->previousScale = getLocalScale();
    }
    // Matrices cached before registration are dropped, as the properties or the parent may have
    // changed since they were made.
    stale_ = kAllStale | 1;
    getEntity()->requestSnap();
}

const Vector3& SpatialComponent::getLocalPosition() const { return getProperties().value(PositionProperty).vector3; }
const Quaternion& SpatialComponent::getLocalRotation() const {
    return getProperties().value(RotationProperty).quaternion;
}
const Vector3& SpatialComponent::getLocalScale() const { return getProperties().value(ScaleProperty).vector3; }

// Looks one level up only. A parent entity without a spatial cuts the chain: the child then counts
// as a root, and transformations further up do not reach it.
SpatialComponent* SpatialComponent::parentSpatial() const {
    const Entity* parent = getEntityConst()->getParent();
    return parent != nullptr ? parent->getSpatial() : nullptr;
}

// The one place where the local values are written. Only the parts in which are read; setters pass
// empty values for the others. Moving x from 2 to 5 with a set keeps 2 as the previous value, so
// alpha 0.5 renders 3.5; a reset makes both 5, and 5 is rendered at once.
void SpatialComponent::write(uint32_t which, const Vector3& position, const Quaternion& rotation,
                             const Vector3& scale, bool reset) {
    PropertyContainer& properties = getMutableProperties();
    // A reset before registration has nothing to blend and needs no record. A registered spatial
    // gets one even for a reset, because the record also holds the basis that lets
    // updateRenderTransformation() keep its 3 × 3.
    if (motion_ == nullptr && (!reset || isRegistered())) motion_ = takeMotion();
    Motion* motion = motion_;
    uint8_t indices[3];
    uint32_t count = 0;
    if ((which & WritePosition) != 0) {
        Vector3& current = properties.mutableValue(PositionProperty).vector3;
        // current refers to the stored property, so the old value has to be saved before the
        // assignment below.
        if (motion != nullptr) motion->previousPosition = reset ? position : current;
        current = position;
        indices[count++] = PositionProperty;
    }
    if ((which & WriteRotation) != 0) {
        Quaternion& current = properties.mutableValue(RotationProperty).quaternion;
        if (motion != nullptr) motion->previousRotation = reset ? rotation : current;
        current = rotation;
        indices[count++] = RotationProperty;
    }
    if ((which & WriteScale) != 0) {
        Vector3& current = properties.mutableValue(ScaleProperty).vector3;
        if (motion != nullptr) motion->previousScale = reset ? scale : current;
        current = scale;
        indices[count++] = ScaleProperty;
    }
    // Sent once, after all written parts are stored, so no property listener sees a half-written
    // transformation.
    properties.notifyChanged(indices, count);
    if (reset)
        getEntity()->requestSnap();
    else
        getEntity()->enableInterpolation();
    // Marked before propagating: a transform listener that calls a getter must get matrices built
    // from the new values.
    stale_ |= kAllStale;
    propagateTransformChange();
}

void SpatialComponent::setLocalPosition(const Vector3& p) { write(WritePosition, p, {}, {}, false); }
void SpatialComponent::resetLocalPosition(const Vector3& p) { write(WritePosition, p, {}, {}, true); }
void SpatialComponent::setLocalRotation(const Quaternion& r) { write(WriteRotation, {}, r, {}, false); }
void SpatialComponent::resetLocalRotation(const Quaternion& r) { write(WriteRotation, {}, r, {}, true); }
void SpatialComponent::setLocalScale(const Vector3& s) { write(WriteScale, {}, {}, s, false); }
void SpatialComponent::resetLocalScale(const Vector3& s) { write(WriteScale, {}, {}, s, true); }

void SpatialComponent::setLocalTransformation(const Vector3& p, const Quaternion& r) {
    write(WritePosition | WriteRotation, p, r, {}, false);
}
void SpatialComponent::resetLocalTransformation(const Vector3& p, const Quaternion& r) {
    write(WritePosition | WriteRotation, p, r, {}, true);
}
void SpatialComponent::setLocalPositionRotationScale(const Vector3& p, const Quaternion& r, const Vector3& s) {
    write(WritePosition | WriteRotation | WriteScale, p, r, s, false);
}
void SpatialComponent::resetLocalPositionRotationScale(const Vector3& p, const Quaternion& r, const Vector3& s) {
    write(WritePosition | WriteRotation | WriteScale, p, r, s, true);
}

// Position, rotation and scale cannot express shear, so a sheared matrix is not reproduced by
// getLocalMatrix() afterwards.
void SpatialComponent::writeMatrix(const Matrix44& matrix, bool reset) {
    Vector3 position, scale;
    Matrix33 rotation;
    decomposeMatrix44(matrix, position, rotation, scale);
    write(WritePosition | WriteRotation | WriteScale, position, quaternionFromMatrix33(rotation), scale, reset);
}

void SpatialComponent::setLocalMatrix(const Matrix44& matrix) { writeMatrix(matrix, false); }
void SpatialComponent::resetLocalMatrix(const Matrix44& matrix) { writeMatrix(matrix, true); }

// Made at first use, so a spatial with no cached matrices, no transform listeners and at most one
// render listener carries only the null pointer.
SpatialComponent::Extras& SpatialComponent::extras() const {
    if (extras_ == nullptr) extras_.reset(new Extras());
    return *extras_;
}

// Held apart from the other extras, so adding a listener does not also allocate the cached
// matrices and world values.
SpatialComponent::Derived& SpatialComponent::derived() const {
    Extras& more = extras();
    if (more.derived == nullptr) more.derived = std::make_unique<Derived>();
    return *more.derived;
}

// The reference points into the cache: its contents are replaced by the first call after a write,
// so copy the matrix to keep an old one.
const Matrix44& SpatialComponent::getLocalMatrix() const {
    Derived& kept = derived();
    if ((stale_ & LocalMatrixStale) != 0) {
        kept.localMatrix = transformMatrixFromTRS(getLocalPosition(), getLocalRotation(), getLocalScale());
        stale_ &= ~LocalMatrixStale;
    }
    return kept.localMatrix;
}

// Recurses upwards until it meets a spatial whose world matrix is still current, filling the
// caches on the way, so this const call writes to ancestors too. With the parent at x 10 and scale
// 2, a child at local x 3 gets world x 10 + 2 * 3 = 16.
const Matrix44& SpatialComponent::getWorldMatrix() const {
    Derived& kept = derived();
    if ((stale_ & WorldMatrixStale) != 0) {
        const Matrix44& local = getLocalMatrix();
        if (const SpatialComponent* parent = parentSpatial())
            kept.worldMatrix = parent->getWorldMatrix() * local;
        else
            kept.worldMatrix = local;
        stale_ &= ~WorldMatrixStale;
    }
    return kept.worldMatrix;
}

// Gives the same product as getWorldMatrix() but allocates nothing and leaves caches and stale
// bits untouched, here and in the ancestors. Whatever is already current is used; the rest is
// computed again at each call.
Matrix44 SpatialComponent::makeWorldMatrix() const {
    const Derived* kept = extras_ != nullptr ? extras_->derived.get() : nullptr;
    if (kept != nullptr && (stale_ & WorldMatrixStale) == 0) return kept->worldMatrix;
    const Matrix44 local = kept != nullptr && (stale_ & LocalMatrixStale) == 0
                               ? kept->localMatrix
                               : transformMatrixFromTRS(getLocalPosition(), getLocalRotation(), getLocalScale());
    if (const SpatialComponent* parent = parentSpatial()) return parent->makeWorldMatrix() * local;
    return local;
}

void SpatialComponent::updateWorldValues() const {
    if ((stale_ & WorldValuesStale) == 0) return;
    Derived& kept = derived();
    Matrix33 rotation;
    // The world values are read back from the matrix, not combined from the parents' parts, so
    // they agree with what getWorldMatrix() returns.
    decomposeMatrix44(getWorldMatrix(), kept.worldPosition, rotation, kept.worldScale);
    kept.worldRotation = quaternionFromMatrix33(rotation);
    // An axis scaled to zero has no direction, and dividing its column by its length gives NaNs. A
    // rotation spoiled that way is replaced by the identity, while position and scale are kept.
    if (!isFinite(kept.worldRotation)) kept.worldRotation = kQuaternionIdentity;
    stale_ &= ~WorldValuesStale;
}

const Vector3& SpatialComponent::getWorldPosition() const {
    updateWorldValues();
    // extras_ is used without a check here and in the next two getters: the stale bit is cleared
    // only after derived() has made the caches.
    return extras_->derived->worldPosition;
}

const Quaternion& SpatialComponent::getWorldRotation() const {
    updateWorldValues();
    return extras_->derived->worldRotation;
}

const Vector3& SpatialComponent::getWorldScale() const {
    updateWorldValues();
    return extras_->derived->worldScale;
}

// Converts the requested parts into the parent's space and hands them to write(), so previous
// values, notifications and propagation work as for a local write. Without a parent spatial, world
// and local values are the same.
void SpatialComponent::writeWorld(uint32_t which, const Vector3& position, const Quaternion& rotation,
                                  const Vector3& scale, bool reset) {
    Vector3 localPosition = position;
    Quaternion localRotation = rotation;
    Vector3 localScale = scale;
    if (const SpatialComponent* parent = parentSpatial()) {
        if ((which & (WritePosition | WriteRotation)) != 0) {
            // The inverse is worked out only when position or rotation needs it. For a parent at x
            // 10 with scale 2, world x 16 becomes local x (16 - 10) / 2 = 3.
            Matrix44 inverse = inverseMatrix44(parent->getWorldMatrix());
            if ((which & WritePosition) != 0) localPosition = transformPoint(inverse, position);
            if ((which & WriteRotation) != 0) localRotation = rotationInParentSpace(inverse, rotation);
        }
        if ((which & WriteScale) != 0) {
            const Vector3& parentScale = parent->getWorldScale();
            // World scale 6 under a parent of scale 2 becomes local scale 3, axis by axis.
            localScale = Vector3{scale.x / parentScale.x, scale.y / parentScale.y, scale.z / parentScale.z};
        }
    }
    write(which, localPosition, localRotation, localScale, reset);
}

void SpatialComponent::setWorldPosition(const Vector3& p) { writeWorld(WritePosition, p, {}, {}, false); }
void SpatialComponent::resetWorldPosition(const Vector3& p) { writeWorld(WritePosition, p, {}, {}, true); }
void SpatialComponent::setWorldRotation(const Quaternion& r) { writeWorld(WriteRotation, {}, r, {}, false); }
void SpatialComponent::resetWorldRotation(const Quaternion& r) { writeWorld(WriteRotation, {}, r, {}, true); }
void SpatialComponent::setWorldScale(const Vector3& s) { writeWorld(WriteScale, {}, {}, s, false); }
void SpatialComponent::resetWorldScale(const Vector3& s) { writeWorld(WriteScale, {}, {}, s, true); }

void SpatialComponent::setWorldPositionRotation(const Vector3& p, const Quaternion& r) {
    writeWorld(WritePosition | WriteRotation, p, r, {}, false);
}
void SpatialComponent::resetWorldPositionRotation(const Vector3& p, const Quaternion& r) {
    writeWorld(WritePosition | WriteRotation, p, r, {}, true);
}
void SpatialComponent::setWorldPositionRotationScale(const Vector3& p, const Quaternion& r, const Vector3& s) {
    writeWorld(WritePosition | WriteRotation | WriteScale, p, r, s, false);
}
void SpatialComponent::resetWorldPositionRotationScale(const Vector3& p, const Quaternion& r, const Vector3& s) {
    writeWorld(WritePosition | WriteRotation | WriteScale, p, r, s, true);
}

// The matrix is taken as a world-space one: the inverse of the parent's world matrix brings it
// into local space before it is split into its parts.
void SpatialComponent::setTransformationFromBone(const Matrix44& matrix) {
    const SpatialComponent* parent = parentSpatial();
    writeMatrix(parent != nullptr ? inverseMatrix44(parent->getWorldMatrix()) * matrix : matrix, false);
}

void SpatialComponent::resetTransformationFromBone(const Matrix44& matrix) {
    const SpatialComponent* parent = parentSpatial();
    writeMatrix(parent != nullptr ? inverseMatrix44(parent->getWorldMatrix()) * matrix : matrix, true);
}

// Unlike write(), this leaves the properties, the motion record and the interpolation state alone;
// only the cached matrices are dropped and the listeners told.
void SpatialComponent::invalidate() {
    stale_ |= kAllStale;
    propagateTransformChange();
}

void SpatialComponent::propagateTransformChange() {
    for (Entity& child : getEntity()->getChildren()) {
        SpatialComponent* spatial = child.getSpatial();
        if (spatial == nullptr) continue;
        // A child's local matrix depends on its own properties alone and stays current. The walk
        // does not stop at a child that is already stale, because listeners below it still have to
        // be called. Descendants' listeners run before this spatial's own.
        spatial->stale_ |= WorldMatrixStale | WorldValuesStale;
        spatial->propagateTransformChange();
    }
    // By index: a listener may remove itself or add another while it is called. One that removed
    // itself has the last listener moved into its place, which is called next.
    if (extras_ == nullptr || extras_->transform.empty()) return;
    const ListenerList<kMaxTransformListeners>& listeners = extras_->transform;
    for (uint32_t i = 0; i < listeners.size();) {
        // Copied, because the callback may remove itself and so overwrite the slot.
        const Listener listener = listeners[i];
        listener.callback(listener.user);
        // Moves on only if the slot still holds the listener just called. With A, B, C and A
        // removing itself, the slots become C, B: i stays 0, C is called, then B.
        if (i < listeners.size() && listeners[i].user == listener.user && listeners[i].callback == listener.callback)
            ++i;
    }
}

namespace {

// Laid out like renderAffine_: three basis columns of x, y, z, then the translation.
constexpr float kIdentityAffine[12] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};

}  // namespace

// Asked by each child that moves; found out once for all of them.
bool SpatialComponent::isRenderIdentity() const {
    // A negative value means not known yet. The comparison is by bits, so a matrix holding a -0
    // counts as no identity; that only sends its children through the full product.
    if (renderIdentity_ < 0)
        renderIdentity_ = std::memcmp(renderAffine_, kIdentityAffine, sizeof(renderAffine_)) == 0 ? 1 : 0;
    return renderIdentity_ != 0;
}

namespace {

// a · b for affine a and b (last rows 0, 0, 0, 1), a as a render matrix is kept (its columns' x, y
// and z) and the product into out the same way: the terms of the last rows are left out, which
// changes no bit of the product but a zero's sign.
void affineProduct(const float* a, const Matrix44& b, float* out) {
    // out must not be the same array as a, since a is still read after the first column has been
    // written.
    for (int c = 0; c < 3; ++c) {
        const float b0 = b.m[4 * c], b1 = b.m[4 * c + 1], b2 = b.m[4 * c + 2];
        for (int i = 0; i < 3; ++i) out[3 * c + i] = a[i] * b0 + a[3 + i] * b1 + a[6 + i] * b2;
    }
    const float b0 = b.m[12], b1 = b.m[13], b2 = b.m[14];
    // Only b's translation column ends in a 1, so only here is a's own translation added.
    for (int i = 0; i < 3; ++i) out[9 + i] = a[i] * b0 + a[3 + i] * b1 + a[6 + i] * b2 + a[9 + i];
}

// a == b part by part (0 equals -0, a NaN equals nothing), in one comparison where SSE has it.
bool equalParts(const Quaternion& a, const Quaternion& b) {
#if defined(__SSE__)
    // Each equal lane sets one bit, so 0xF means all four match. The load takes x, y, z and w as
    // four floats in a row.
    return _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(&a.x), _mm_loadu_ps(&b.x))) == 0xF;
#else
    return a == b;
#endif
}

// Whether a 3 × 3 made from value would be the one made from basis: the same bits make the same
// 3 × 3, and values that compare equal (0 and -0) are taken for the same. The bits are compared
// first, which is cheaper and settles the common case.
template <typename T>
bool sameBasisPart(const T& value, const T& basis) {
    // Equal bits also match a NaN with itself, which == would never do.
    return std::memcmp(&value, &basis, sizeof(T)) == 0 || value == basis;
}

}  // namespace

// Render matrices are affine: made from position, rotation and scale, or products of such. The
// normal matrix is the upper 3 × 3 of the render matrix, as the product of the parent's and the
// local one's would be; under an identity parent (a scene's root, most often) the local matrix
// is the render matrix, and an entity that only moves keeps its 3 × 3: the translation is all
// that changes, bit for bit as a full rebuild would give it.
inline void SpatialComponent::updateRenderTransformation(const Vector3& position, const Quaternion& rotation,
                                                         const Vector3& scale, RenderCallbackQueue* queue) {
    const SpatialComponent* parent = parentSpatial();
    const bool underIdentity = parent == nullptr || parent->isRenderIdentity();
    // basisKnown is set only by a rebuild under an identity, so the 3 × 3 in place is then exactly
    // the one of basisRotation and basisScale. Once the parent is no identity, the rebuild clears
    // it.
    if (underIdentity && motion_ != nullptr && motion_->basisKnown && sameBasisPart(rotation, motion_->basisRotation) &&
        sameBasisPart(scale, motion_->basisScale)) {
        renderAffine_[9] = position.x;
        renderAffine_[10] = position.y;
        renderAffine_[11] = position.z;
    } else {
        rebuildRenderMatrix(position, rotation, scale, underIdentity ? nullptr : parent);
    }
    // Forgets the answer kept for the old matrix; the next child that asks compares again.
    renderIdentity_ = -1;
    // The list has no gaps, so an empty first entry means there are no listeners at all.
    if (firstRender_.callback == nullptr) return;
    // Without a queue from the caller, the callbacks go to the world's own.
    if (queue == nullptr) {
        queueRenderListeners();
        return;
    }
    queue->push(firstRender_.user, firstRender_.callback);
    if (extras_ == nullptr || extras_->moreRender == nullptr) return;
    for (uint32_t i = 1, count = getRenderListenerCount(); i < count; ++i)
        queue->push(renderListener(i).user, renderListener(i).callback);
}

// parent is null for an identity parent too, not just for a missing one; the local matrix is then
// stored without a product.
void SpatialComponent::rebuildRenderMatrix(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                                           const SpatialComponent* parent) {
    const Matrix44 local = transformMatrixFromTRS(position, rotation, scale);
    if (parent == nullptr)
        setRenderMatrix(local);
    else
        affineProduct(parent->renderAffine_, local, renderAffine_);
    // Without a motion record there is nowhere to remember the basis, so each update rebuilds the
    // matrix.
    if (motion_ == nullptr) return;
    // Under any other parent the 3 × 3 also contains the parent's rotation and scale, and this
    // spatial's values alone could not tell whether it is still right.
    motion_->basisKnown = parent == nullptr;
    motion_->basisRotation = rotation;
    motion_->basisScale = scale;
}

Matrix33 SpatialComponent::getRenderNormalMatrix() const {
    return matrix33FromMatrix44(getRenderMatrix());
}

Matrix44 SpatialComponent::getRenderMatrix() const {
    Matrix44 matrix;
    // Widens columns of three to columns of four: the translation in renderAffine_[9] to [11]
    // lands in m[12] to m[14].
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) matrix.m[4 * c + r] = renderAffine_[3 * c + r];
    matrix.m[15] = 1.0f;
    return matrix;
}

// The last row is dropped, so the matrix has to be affine.
void SpatialComponent::setRenderMatrix(const Matrix44& matrix) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) renderAffine_[3 * c + r] = matrix.m[4 * c + r];
}

void SpatialComponent::queueRenderListeners() {
    EntityWorld* world = getWorld();
    // A spatial outside a world has no queue to put its callbacks in; its matrix is updated all
    // the same.
    if (world == nullptr) return;
    for (uint32_t i = 0, count = getRenderListenerCount(); i < count; ++i)
        world->queueRenderCallback(renderListener(i).user, renderListener(i).callback);
}

// Takes the current values without blending, whatever previous values the motion record holds.
void SpatialComponent::resetRenderTransformation(RenderCallbackQueue* queue) {
    updateRenderTransformation(getLocalPosition(), getLocalRotation(), getLocalScale(), queue);
}

// A part that did not change over the step keeps its exact value, as a snap would give it; the
// others are blended (the rotation normalised). Most entities only move: their rotation and scale
// are passed on as they are.
void SpatialComponent::interpolateRenderTransformation(float alpha, RenderCallbackQueue* queue) {
    const Vector3& position = getLocalPosition();
    const Quaternion& rotation = getLocalRotation();
    const Vector3& scale = getLocalScale();
    // No record means no previous values to blend from, so the current ones are used.
    if (motion_ == nullptr) {
        updateRenderTransformation(position, rotation, scale, queue);
        return;
    }
    const Motion& motion = *motion_;
    // From 2 to 5 at alpha 0.25 this gives 2 * 0.75 + 5 * 0.25 = 2.75. An unchanged position skips
    // the sum, which could round to a slightly different value.
    const Vector3 blended = motion.previousPosition == position
                                ? position
                                : motion.previousPosition * (1.0f - alpha) + position * alpha;
    // Passing rotation and scale on unblended also lets the basis comparison succeed, so only the
    // translation has to be written.
    if (equalParts(motion.previousRotation, rotation) && motion.previousScale == scale)
        updateRenderTransformation(blended, rotation, scale, queue);
    else
        interpolateTurning(blended, alpha, queue);
}

// Reached when rotation or scale changed. Each is tested again, since the other may be unchanged
// and must then keep its exact value.
[[gnu::noinline]] void SpatialComponent::interpolateTurning(const Vector3& position, float alpha,
                                                            RenderCallbackQueue* queue) {
    const Quaternion& rotation = getLocalRotation();
    const Vector3& scale = getLocalScale();
    const Motion& motion = *motion_;
    updateRenderTransformation(
        position,
        equalParts(motion.previousRotation, rotation) ? rotation
                                                      : quaternionNlerp(motion.previousRotation, rotation, alpha),
        motion.previousScale == scale ? scale : motion.previousScale * (1.0f - alpha) + scale * alpha, queue);
}

// No count is stored: entries are counted up to the first null callback. This holds only while
// entries have a callback and the list has no gaps, which add() and remove() keep up.
template <uint32_t kCapacity>
uint32_t SpatialComponent::ListenerList<kCapacity>::size() const {
    if (empty()) return 0;
    uint32_t count = 1;
    while (more_ && count < kCapacity && more_[count - 1].callback != nullptr) ++count;
    return count;
}

template <uint32_t kCapacity>
void SpatialComponent::ListenerList<kCapacity>::add(const Listener& listener, const char* what) {
    const uint32_t count = size();
    if (count == kCapacity) fatal("SpatialComponent", "Too many %s listeners", what);
    // The array for the second and later listeners comes with the second one and stays after
    // removals, hence the check for an existing one. Its entries start out empty, which marks the
    // end for size().
    if (count == 1 && !more_) more_ = std::make_unique<Listener[]>(kCapacity - 1);
    at(count) = listener;
}

template <uint32_t kCapacity>
void SpatialComponent::ListenerList<kCapacity>::remove(void* user) {
    const uint32_t count = size();
    for (uint32_t i = 0; i < count; ++i) {
        if (at(i).user == user) {
            // The last entry fills the gap, so the order of listeners is not kept. If the entry
            // found is the last, it is copied onto itself and then cleared. Only the first entry
            // of the user goes; an unknown user changes nothing.
            at(i) = at(count - 1);
            at(count - 1) = {};
            return;
        }
    }
}

void SpatialComponent::addTransformListener(void* user, SpatialListener callback) {
    extras().transform.add({user, callback}, "transform");
}
void SpatialComponent::removeTransformListener(void* user) {
    if (extras_ != nullptr) extras_->transform.remove(user);
}
// Works like ListenerList, but the first listener sits in the component itself, so a single one
// needs no extras.
void SpatialComponent::addRenderListener(void* user, SpatialListener callback) {
    const uint32_t count = getRenderListenerCount();
    if (count == kMaxRenderListeners) fatal("SpatialComponent", "Too many render listeners");
    if (count == 0) {
        firstRender_ = {user, callback};
        return;
    }
    Extras& more = extras();
    if (more.moreRender == nullptr) more.moreRender = std::make_unique<Listener[]>(kMaxRenderListeners - 1);
    // The first listener is not in the array: with two present, the third goes to index 1.
    more.moreRender[count - 1] = {user, callback};
}
void SpatialComponent::removeRenderListener(void* user) {
    const uint32_t count = getRenderListenerCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (renderListener(i).user != user) continue;
        Listener& found = i == 0 ? firstRender_ : extras_->moreRender[i - 1];
        // Index 0 is firstRender_ and index i is moreRender[i - 1]. Removing the first of three
        // moves moreRender[1] into firstRender_ and clears that slot, leaving no gap. With a count
        // above 1 the array is known to exist.
        Listener& last = count == 1 ? firstRender_ : extras_->moreRender[count - 2];
        found = last;
        last = {};
        return;
    }
}
uint32_t SpatialComponent::getTransformListenerCount() const {
    return extras_ != nullptr ? extras_->transform.size() : 0;
}
uint32_t SpatialComponent::getRenderListenerCount() const {
    if (firstRender_.callback == nullptr) return 0;
    const Listener* more = extras_ != nullptr ? extras_->moreRender.get() : nullptr;
    uint32_t count = 1;
    while (more != nullptr && count < kMaxRenderListeners && more[count - 1].callback != nullptr) ++count;
    return count;
}

// Appends the entity's spatial first and its ancestors after it, without clearing the list; read
// backwards it gives parents before children. It stops at the first entity without a spatial,
// where parentSpatial() ends the chain too.
void SpatialComponent::collectSpatialChain(const Entity* entity, std::vector<SpatialComponent*>& list) {
    while (entity != nullptr) {
        SpatialComponent* spatial = entity->getSpatial();
        if (spatial == nullptr) return;
        list.push_back(spatial);
        entity = entity->getParent();
    }
}

}  // namespace vell
