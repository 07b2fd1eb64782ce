#pragma once
// The "spatial" component: an entity's position, rotation and scale relative to its parent entity,
// the local and world matrices derived from them on demand, and a render transform blended
// between the previous and current values once per displayed frame.
//
// Every writer comes as a set operation, which keeps the current value as the previous one so the
// render transform blends between them, and a reset operation, which writes both and snaps the
// render transform on the next frame.

#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "scene/Component.h"
#include "scene/SceneLimits.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vell {

class ComponentManager;
class RenderCallbackQueue;

using SpatialListener = void (*)(void* user);

class SpatialComponent : public Component {
public:
    enum PropertyIndex : uint8_t { PositionProperty = 0, RotationProperty = 1, ScaleProperty = 2 };

    SpatialComponent(Entity* entity, uint32_t id, const char* name);
    ~SpatialComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "spatial"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    // Takes the loaded values as the previous ones and asks for a snap.
    void onRegister() override;
    void onUnregister() override { unregisterTicks(); }
    const char* getClassName() const override { return "SpatialComponent"; }

    // Local values: the properties.
    const Vector3& getLocalPosition() const;
    const Quaternion& getLocalRotation() const;
    const Vector3& getLocalScale() const;
    void setLocalPosition(const Vector3& position);
    void resetLocalPosition(const Vector3& position);
    void setLocalRotation(const Quaternion& rotation);
    void resetLocalRotation(const Quaternion& rotation);
    void setLocalScale(const Vector3& scale);
    void resetLocalScale(const Vector3& scale);
    void setLocalTransformation(const Vector3& position, const Quaternion& rotation);
    void resetLocalTransformation(const Vector3& position, const Quaternion& rotation);
    void setLocalPositionRotationScale(const Vector3& position, const Quaternion& rotation, const Vector3& scale);
    void resetLocalPositionRotationScale(const Vector3& position, const Quaternion& rotation, const Vector3& scale);
    // Splits the matrix into position, rotation and scale.
    void setLocalMatrix(const Matrix44& matrix);
    void resetLocalMatrix(const Matrix44& matrix);
    // Rebuilt first when stale.
    const Matrix44& getLocalMatrix() const;

    // World values, rebuilt first when stale. Setters convert into the parent's space; without a
    // parent spatial the world value is the local one.
    const Matrix44& getWorldMatrix() const;
    // The same matrix made afresh and kept nowhere (a kept one is read when fresh): for a single
    // read that should not give the spatial the record of its derived values.
    Matrix44 makeWorldMatrix() const;
    const Vector3& getWorldPosition() const;
    const Quaternion& getWorldRotation() const;
    const Vector3& getWorldScale() const;
    void setWorldPosition(const Vector3& position);
    void resetWorldPosition(const Vector3& position);
    void setWorldRotation(const Quaternion& rotation);
    void resetWorldRotation(const Quaternion& rotation);
    void setWorldScale(const Vector3& scale);
    void resetWorldScale(const Vector3& scale);
    void setWorldPositionRotation(const Vector3& position, const Quaternion& rotation);
    void resetWorldPositionRotation(const Vector3& position, const Quaternion& rotation);
    void setWorldPositionRotationScale(const Vector3& position, const Quaternion& rotation, const Vector3& scale);
    void resetWorldPositionRotationScale(const Vector3& position, const Quaternion& rotation, const Vector3& scale);
    // A world-space matrix (a bone's), brought into the parent's space.
    void setTransformationFromBone(const Matrix44& matrix);
    void resetTransformationFromBone(const Matrix44& matrix);

    // Render state; the getters trigger no update.
    Matrix44 getRenderMatrix() const;
    // The rotation and scale part of the render matrix (no inverse transpose), made on each call.
    Matrix33 getRenderNormalMatrix() const;
    // The render matrix's translation.
    Vector3 getRenderPosition() const { return {renderAffine_[9], renderAffine_[10], renderAffine_[11]}; }
    // The render matrix's first three rows, as an instanced draw takes them: what getRenderMatrix
    // gives, without making the whole matrix.
    void putRenderRows(float* rows) const {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) rows[4 * r + c] = renderAffine_[3 * c + r];
    }
    // From the current values, without blending.
    void resetRenderTransformation() { resetRenderTransformation(nullptr); }
    // From the previous and current values blended by alpha.
    void interpolateRenderTransformation(float alpha) { interpolateRenderTransformation(alpha, nullptr); }
    // The same two, queueing the render listeners' calls to queue (null: to the world).
    void resetRenderTransformation(RenderCallbackQueue* queue);
    void interpolateRenderTransformation(float alpha, RenderCallbackQueue* queue);

    // Called, after those of the spatial descendants, when the transform changes. Fatal past
    // kMaxTransformListeners.
    void addTransformListener(void* user, SpatialListener callback);
    // Removes the first entry of user, moving the last entry into its place.
    void removeTransformListener(void* user);
    // Queued to the world each time the render transform is rebuilt. Fatal past kMaxRenderListeners.
    void addRenderListener(void* user, SpatialListener callback);
    void removeRenderListener(void* user);
    uint32_t getTransformListenerCount() const;
    uint32_t getRenderListenerCount() const;

    bool checkPositionUpdated() const { return true; }
    bool checkRotationUpdated() const { return true; }
    bool checkScaleUpdated() const { return true; }
    // Marks everything derived stale and propagates, without telling the properties' listeners.
    void invalidate();
    // Appends the entity's spatial, then those of its ancestors, up to an entity without a spatial
    // or without a parent.
    static void collectSpatialChain(const Entity* entity, std::vector<SpatialComponent*>& list);

    enum StaleBits : uint32_t { WorldMatrixStale = 2, LocalMatrixStale = 4, WorldValuesStale = 8 };
    uint32_t getStaleFlags() const { return stale_; }

private:
    struct Listener {
        void* user;
        SpatialListener callback;
    };
    // Up to kCapacity listeners of one kind. Most spatials have none or one of each kind, so the
    // first is kept inline and the others in a block made when a second is added. The entries in
    // use come first: the first without a callback ends them.
    template <uint32_t kCapacity>
    class ListenerList {
    public:
        bool empty() const { return first_.callback == nullptr; }
        uint32_t size() const;
        const Listener& operator[](uint32_t i) const { return i == 0 ? first_ : more_[i - 1]; }
        // Appends the listener; fatal when the list is full.
        void add(const Listener& listener, const char* what);
        // Removes the first entry of user, moving the last entry into its place.
        void remove(void* user);

    private:
        Listener& at(uint32_t i) { return i == 0 ? first_ : more_[i - 1]; }

        Listener first_ = {};
        std::unique_ptr<Listener[]> more_;
    };
    enum ValueBits : uint32_t { WritePosition = 1, WriteRotation = 2, WriteScale = 4 };

    SpatialComponent* parentSpatial() const;
    void write(uint32_t which, const Vector3& position, const Quaternion& rotation, const Vector3& scale, bool reset);
    void writeMatrix(const Matrix44& matrix, bool reset);
    void writeWorld(uint32_t which, const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                    bool reset);
    void propagateTransformChange();
    // The render transform from local position, rotation and scale under the parent's render matrix.
    void updateRenderTransformation(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                                    RenderCallbackQueue* queue);
    // The whole render matrix and its 3 × 3, under parent's render matrix (null: under the identity).
    void rebuildRenderMatrix(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                             const SpatialComponent* parent);
    // Queues the render listeners' calls to the world.
    void queueRenderListeners();
    // The interpolation's rest for a spatial whose rotation or scale changed over the step.
    void interpolateTurning(const Vector3& position, float alpha, RenderCallbackQueue* queue);
    void updateWorldValues() const;

    // The first render listener: a drawn spatial has one, the others live in the extras.
    Listener firstRender_ = {};
    // What only a spatial that is written keeps. Taken by the first set, or by the first reset once
    // registered (a reset before leaves nothing to blend), and kept: a spatial without one has its
    // previous values equal to the current ones and builds its render matrix whole. A static
    // entity, placed by its loaded values, never has one. The records come from a pool shared by
    // all spatials and kept for the process, which registration keeps stocked: an entity that starts
    // to move in a frame allocates nothing.
    struct Motion {
        // The values of the step before, blended with the current ones for the render transform.
        Vector3 previousPosition;
        Quaternion previousRotation;
        Vector3 previousScale{1.0f, 1.0f, 1.0f};
        // Whether the upper 3 × 3 of the render matrix was made from basisRotation and basisScale
        // alone (under an identity parent): then a move that keeps both changes only the translation.
        bool basisKnown = false;
        Quaternion basisRotation;
        Vector3 basisScale;
    };
    // A record from the pool whose previous values are the current ones.
    Motion* takeMotion() const;
    static void giveMotion(Motion* motion);
    // Makes a block of records when fewer than a block's are free.
    static void stockMotions();
    // Adds a block of records to the pool; the pool's lock is held.
    static void growMotions();
    Motion* motion_ = nullptr;
    // The local and world values derived from the properties, kept until stale. Made by the first
    // read: a spatial that is only drawn never asks for them.
    struct Derived {
        Matrix44 localMatrix = kMatrix44Identity;
        Matrix44 worldMatrix = kMatrix44Identity;
        Vector3 worldPosition;
        Quaternion worldRotation;
        Vector3 worldScale{1.0f, 1.0f, 1.0f};
    };
    Derived& derived() const;
    // What few spatials have, made by the first of them a spatial needs: a spatial that is only
    // placed and drawn has none.
    struct Extras {
        static void* operator new(size_t bytes) { return takeBlockRecord(bytes); }
        static void operator delete(void* record, size_t bytes) { freeBlockRecord(record, bytes); }
        // The render listeners after the first (kMaxRenderListeners - 1), made by the second.
        std::unique_ptr<Listener[]> moreRender;
        ListenerList<kMaxTransformListeners> transform;
        std::unique_ptr<Derived> derived;
    };
    Extras& extras() const;
    // The render listeners in use, the first one first; the first without a callback ends them.
    const Listener& renderListener(uint32_t i) const { return i == 0 ? firstRender_ : extras_->moreRender[i - 1]; }
    mutable std::unique_ptr<Extras> extras_;
    // The render matrix without its last row, always (0, 0, 0, 1): its columns' x, y and z, the
    // translation last.
    float renderAffine_[12] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    void setRenderMatrix(const Matrix44& matrix);
    mutable uint32_t stale_ = WorldMatrixStale | LocalMatrixStale | WorldValuesStale | 1;
    // Whether the render matrix is the identity: -1 until a child asks, after each change.
    mutable int8_t renderIdentity_ = -1;
    bool isRenderIdentity() const;
};

}  // namespace vell
