// The character controller on a real Bullet world: falling, landing, sliding, ledges, jumps, moving
// platforms, triggers it walks through and sets off, its contact lines and the ghost pairs of
// several characters. It writes nothing on standard output (captured around file descriptor 1).

#include "PhysicsTestSupport.h"

#include "physics/bullet/BulletCharacterController.h"
#include "physics/bullet/BulletCharacterControllerComponent.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace vell::test {
namespace {

// Everything written to file descriptor 1 while it lives.
class StdoutCapture {
public:
    StdoutCapture() {
        std::fflush(stdout);
        std::snprintf(path_, sizeof(path_), "/tmp/vell-stdout-XXXXXX");
        file_ = mkstemp(path_);
        saved_ = dup(1);
        dup2(file_, 1);
    }
    ~StdoutCapture() { take(); }
    // Restores the descriptor (once) and gives what was written.
    std::string take() {
        if (saved_ >= 0) {
            std::fflush(stdout);
            dup2(saved_, 1);
            close(saved_);
            saved_ = -1;
            close(file_);
            text_ = readAll(path_);
            unlink(path_);
        }
        return text_;
    }

private:
    char path_[64];
    int file_ = -1;
    int saved_ = -1;
    std::string text_;
};

constexpr float kDt = 0.016f;
constexpr float kG = 9.81f;

class CharacterTest : public PhysicsFixture {
protected:
    CharacterTest() { BulletCharacterControllerComponent::registerType(*components); }

    // A static box the character's sweeps see (its mask shares bit 0 with the character's group).
    BulletCollisionComponent* ground(const char* name, const Vector3& position, const Vector3& halfExtents,
                                     bool seen = true) {
        Entity* e = entity(name, position);
        BulletCollisionComponent* c = collision(e);
        setVector(c, CollisionComponent::SizeProperty, halfExtents);
        if (seen) setFilter(c, CollisionComponent::FilterMaskProperty, {"b1"});
        return c;
    }
    BulletCharacterControllerComponent* character(const char* name, const Vector3& position, float radius = 0.5f) {
        Entity* e = entity(name, position);
        auto* c = add<BulletCharacterControllerComponent>(e, CharacterControllerComponent::typeId());
        setFloat(c, CharacterControllerComponent::RadiusProperty, radius);
        return c;
    }
    // Steps until the character stands (at most 400 steps).
    void land(BulletCharacterControllerComponent* c) {
        for (int i = 0; i < 400 && !c->getController()->isOnGround(); ++i) step();
        ASSERT_TRUE(c->getController()->isOnGround());
    }
};

TEST_F(CharacterTest, FallsAsTheStepFormulaGivesThenStopsOnGround) {
    ground("floor", Vector3{}, Vector3{50.0f, 50.0f, 1.0f});
    BulletCharacterControllerComponent* c = character("hero", Vector3{0.0f, 0.0f, 5.0f});
    ASSERT_TRUE(root->construct());
    ASSERT_NE(c->getController(), nullptr);
    for (int n = 1; n <= 20; ++n) {
        step();
        const float expected = 5.0f - kG * kDt * kDt * static_cast<float>(n * (n + 1)) / 2.0f;
        EXPECT_NEAR(c->getPosition().z, expected, 1e-4f) << "step " << n;
        EXPECT_NEAR(c->getController()->getVelocity().z, -kG * kDt * static_cast<float>(n), 1e-4f);
    }
    land(c);
    EXPECT_NEAR(c->getPosition().z, 1.5f, 0.01f);
    EXPECT_EQ(c->getController()->getVelocity().z, 0.0f);
    for (int i = 0; i < 30; ++i) step();
    EXPECT_NEAR(c->getPosition().z, 1.5f, 0.01f);
    EXPECT_TRUE(c->getController()->isOnGround());
    // The entity is never written.
    EXPECT_EQ(c->getEntity()->getSpatial()->getLocalPosition().z, 5.0f);
}

TEST_F(CharacterTest, GroundWithMaskZeroIsNotSeen) {
    ground("floor", Vector3{}, Vector3{50.0f, 50.0f, 1.0f}, false);
    BulletCharacterControllerComponent* c = character("hero", Vector3{0.0f, 0.0f, 3.0f});
    ASSERT_TRUE(root->construct());
    for (int i = 0; i < 100; ++i) step();
    EXPECT_LT(c->getPosition().z, 0.0f);
}

TEST_F(CharacterTest, ASixtyDegreeWallMakesItSlide) {
    BulletCollisionComponent* slope = ground("slope", Vector3{}, Vector3{5.0f, 5.0f, 0.5f});
    const float angle = 60.0f * 3.1415927f / 180.0f;
    slope->getEntity()->getSpatial()->resetLocalRotation(Quaternion{0.0f, std::sin(angle / 2), 0.0f, std::cos(angle / 2)});
    BulletCharacterControllerComponent* c = character("hero", Vector3{0.0f, 0.0f, 3.0f});
    StdoutCapture out;
    ASSERT_TRUE(root->construct());
    for (int i = 0; i < 90; ++i) step();
    EXPECT_EQ(out.take(), "");
    EXPECT_FALSE(c->getController()->isOnGround());
    // The top face faces +x: sliding down runs along +x.
    EXPECT_GT(c->getPosition().x, 0.3f);
}

TEST_F(CharacterTest, WalkingOffALedgeFallsFromTheNextStep) {
    ground("floor", Vector3{}, Vector3{5.0f, 5.0f, 1.0f});
    BulletCharacterControllerComponent* c = character("hero", Vector3{4.0f, 0.0f, 1.6f});
    ASSERT_TRUE(root->construct());
    land(c);
    // Fast enough to pass the edge's rounded corner in one step: a slower walk slides off the
    // corner as off a wall, since the probe still touches it.
    c->setWalkDirection(Vector3{40.0f, 0.0f, 0.0f});
    StdoutCapture out;
    bool fell = false;
    for (int i = 0; i < 200 && !fell; ++i) {
        step();
        // The step whose ground probe finds nothing leaves the ground with no speed yet.
        if (c->getController()->isOnGround()) continue;
        fell = true;
        EXPECT_EQ(c->getController()->getVelocity().z, 0.0f);
        step();
        EXPECT_NEAR(c->getController()->getVelocity().z, -kG * kDt, 1e-5f);
    }
    EXPECT_TRUE(fell);
    EXPECT_GT(c->getPosition().x, 5.0f);
    EXPECT_EQ(out.take(), "");
}

TEST_F(CharacterTest, JumpsOnlyFromTheGroundAtTheCurrentJumpForce) {
    ground("floor", Vector3{}, Vector3{50.0f, 50.0f, 1.0f});
    BulletCharacterControllerComponent* c = character("hero", Vector3{0.0f, 0.0f, 3.0f});
    ASSERT_TRUE(root->construct());
    c->jump();
    EXPECT_LT(c->getController()->getVelocity().z, 0.1f);  // airborne: nothing
    land(c);
    c->jump();
    EXPECT_EQ(c->getController()->getVelocity().z, 5.0f);
    EXPECT_FALSE(c->getController()->isOnGround());
    step();
    c->jump();
    EXPECT_NEAR(c->getController()->getVelocity().z, 5.0f - kG * kDt, 1e-5f);

    setFloat(c, CharacterControllerComponent::JumpForceProperty, 7.0f);
    const uint8_t index = CharacterControllerComponent::JumpForceProperty;
    c->getMutableProperties().notifyChanged(&index, 1);
    land(c);
    c->jump();
    EXPECT_EQ(c->getController()->getVelocity().z, 7.0f);
}

TEST_F(CharacterTest, DisplacementsOfAThousandthOrLessDoNotMoveIt) {
    ground("floor", Vector3{}, Vector3{50.0f, 50.0f, 1.0f});
    BulletCharacterControllerComponent* c = character("hero", Vector3{0.0f, 0.0f, 1.6f});
    ASSERT_TRUE(root->construct());
    land(c);
    const float x = c->getPosition().x;
    c->setWalkDirection(Vector3{0.06f, 0.0f, 0.0f});  // 0.00096 a step
    for (int i = 0; i < 20; ++i) step();
    EXPECT_EQ(c->getPosition().x, x);
    c->setWalkDirection(Vector3{0.07f, 0.0f, 0.0f});  // 0.00112 a step
    for (int i = 0; i < 20; ++i) step();
    EXPECT_NEAR(c->getPosition().x, x + 20 * 0.07f * kDt, 1e-4f);
}

// The sphere has no step-up: walking into an edge it slides up over the rounding until the contact
// is within 45 degrees below its centre. A sphere of radius 0.5 walking 2 units a second climbs
// edges of 0.1 and 0.2 (a stair of the benchmark's flight), not one of 0.4.
TEST_F(CharacterTest, WalkingClimbsLowEdgesOverItsRoundingOnly) {
    struct Case {
        float rise;
        bool climbs;
    };
    const Case cases[] = {{0.1f, true}, {0.2f, true}, {0.4f, false}};
    ground("floor", Vector3{}, Vector3{50.0f, 50.0f, 1.0f});
    std::vector<BulletCharacterControllerComponent*> heroes;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // One lane per case, the edge's face at x = 2.
        const float y = 10.0f * static_cast<float>(i);
        ground(("edge" + std::to_string(i)).c_str(), Vector3{7.0f, y, 1.0f + cases[i].rise / 2},
               Vector3{5.0f, 2.0f, cases[i].rise / 2});
        heroes.push_back(character(("hero" + std::to_string(i)).c_str(), Vector3{0.0f, y, 1.6f}));
    }
    StdoutCapture out;
    ASSERT_TRUE(root->construct());
    for (BulletCharacterControllerComponent* h : heroes) {
        land(h);
        h->setWalkDirection(Vector3{2.0f, 0.0f, 0.0f});
    }
    for (int i = 0; i < 150; ++i) step();
    EXPECT_EQ(out.take(), "");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].rise);
        const Vector3 at = heroes[i]->getPosition();
        EXPECT_NEAR(at.y, 10.0f * static_cast<float>(i), 1e-4f);
        if (cases[i].climbs) {
            EXPECT_GT(at.x, 3.0f);
            EXPECT_NEAR(at.z, 1.5f + cases[i].rise, 0.01f);
            EXPECT_TRUE(heroes[i]->getController()->isOnGround());
        } else {
            // Held at the edge, its centre short of the face.
            EXPECT_LT(at.x, 2.0f);
            EXPECT_GT(at.x, 1.4f);
            EXPECT_LT(at.z, 1.5f + cases[i].rise);
        }
    }
}

// A flight of ten 0.2 stairs, 1 deep, is walked to the top.
TEST_F(CharacterTest, WalksUpAFlightOfLowStairs) {
    ground("floor", Vector3{}, Vector3{50.0f, 50.0f, 1.0f});
    for (int i = 0; i < 10; ++i) {
        const float top = 0.2f * static_cast<float>(i + 1);
        ground(("stair" + std::to_string(i)).c_str(), Vector3{3.0f + static_cast<float>(i), 0.0f, 1.0f + top / 2},
               Vector3{0.5f, 3.0f, top / 2});
    }
    BulletCharacterControllerComponent* c = character("hero", Vector3{0.0f, 0.0f, 1.6f});
    StdoutCapture out;
    ASSERT_TRUE(root->construct());
    land(c);
    c->setWalkDirection(Vector3{2.0f, 0.0f, 0.0f});
    // The top stair's face is at x = 11.5; stop once past it.
    for (int i = 0; i < 1000 && c->getPosition().x < 12.0f; ++i) step();
    EXPECT_EQ(out.take(), "");
    EXPECT_GE(c->getPosition().x, 12.0f);
    EXPECT_NEAR(c->getPosition().z, 3.5f, 0.01f);
}

// A doorway 1 m deep across the character's way: a trigger (a component observed) that stops
// nothing is walked through and told of the character's entity, entering, staying and leaving; one
// that stops things stops it and is told it is touched; a plain sensor its mask meets stops it as a
// wall and tells nothing; a trigger whose group and mask miss the character's bit 0 and every bit
// of its mask is neither met nor told.
TEST_F(CharacterTest, ItWalksThroughTriggersThatStopNothingAndSetsThemOff) {
    struct Case {
        const char* what;
        std::initializer_list<const char*> group, mask;
        bool response;
        bool observed;
        bool passes;
        bool told;
    };
    const Case cases[] = {
        {"group and mask bit 0", {"b1"}, {"b1"}, false, true, true, true},
        {"default group and mask", {}, {}, false, true, true, true},
        {"a group of another bit", {"b01"}, {}, false, true, true, true},
        {"stopping", {"b1"}, {"b1"}, true, true, false, true},
        {"no trigger", {"b1"}, {"b1"}, false, false, false, false},
        {"group 0", {"unnamed"}, {}, false, true, true, false},
    };
    ground("floor", Vector3{}, Vector3{50.0f, 50.0f, 1.0f});
    std::vector<BulletCharacterControllerComponent*> heroes;
    std::vector<BulletCollisionComponent*> doors;
    std::vector<RecordingObserver> observers(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const float y = 10.0f * static_cast<float>(i);
        Entity* e = entity(("door" + std::to_string(i)).c_str(), Vector3{3.0f, y, 2.0f});
        BulletCollisionComponent* door = collision(e);
        setVector(door, CollisionComponent::SizeProperty, Vector3{0.5f, 2.0f, 1.0f});
        setFilter(door, CollisionComponent::FilterGroupProperty, cases[i].group);
        setFilter(door, CollisionComponent::FilterMaskProperty, cases[i].mask);
        setBool(door, CollisionComponent::CollisionResponseProperty, cases[i].response);
        doors.push_back(door);
        heroes.push_back(character(("hero" + std::to_string(i)).c_str(), Vector3{0.0f, y, 1.6f}));
    }
    StdoutCapture out;
    ASSERT_TRUE(root->construct());
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].observed) doors[i]->addObserver(&observers[i]);
        land(heroes[i]);
        heroes[i]->setWalkDirection(Vector3{2.0f, 0.0f, 0.0f});
    }
    for (int i = 0; i < 300; ++i) step();
    EXPECT_EQ(out.take(), "");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string door = "door" + std::to_string(i), hero = "hero" + std::to_string(i);
        EXPECT_EQ(heroes[i]->getPosition().x > 5.0f, cases[i].passes) << heroes[i]->getPosition().x;
        const std::vector<std::string> events = observers[i].pairEvents();
        if (!cases[i].told) {
            EXPECT_TRUE(observers[i].events.empty());
            continue;
        }
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front(), "enter " + door + " " + hero);
        for (size_t k = 1; k + 1 < events.size(); ++k) EXPECT_EQ(events[k], "collision " + door + " " + hero);
        EXPECT_EQ(events.back(), (cases[i].passes ? "leave " : "collision ") + door + " " + hero);
        EXPECT_GT(observers[i].events.size(), events.size());  // contacts as well
        // Walking 2 m a second through 2 m (the door and the sphere) and the 5 cm a touch reaches
        // on either side: about 66 steps of 16 ms.
        if (cases[i].passes) {
            EXPECT_NEAR(static_cast<float>(events.size()), 2.1f / (2.0f * kDt), 2.0f);
        }
    }
}

// A trigger going away while touched is told nothing more, and the character that touched it
// none of its leave; a character going away leaves without a word as well.
TEST_F(CharacterTest, TriggersAndCharactersGoingAwayAreNotToldOfEachOther) {
    ground("floor", Vector3{}, Vector3{50.0f, 50.0f, 1.0f});
    RecordingObserver observer;
    Entity* doorEntity = entity("door", Vector3{0.0f, 0.0f, 2.0f});
    BulletCollisionComponent* door = collision(doorEntity);
    BulletCharacterControllerComponent* c = character("hero", Vector3{0.0f, 0.0f, 1.6f});
    ASSERT_TRUE(root->construct());
    door->addObserver(&observer);
    step();
    EXPECT_EQ(observer.pairEvents(), std::vector<std::string>{"enter door hero"});
    EXPECT_EQ(c->getController()->getTouchedTriggers().size(), 1u);
    doorEntity->deconstruct();
    EXPECT_TRUE(c->getController()->getTouchedTriggers().empty());
    step();
    ASSERT_TRUE(doorEntity->construct());
    door->addObserver(&observer);
    step();
    c->getEntity()->deconstruct();
    step();
    EXPECT_EQ(observer.pairEvents(), (std::vector<std::string>{"enter door hero", "enter door hero"}));
}

class PlatformTest : public CharacterTest {
protected:
    // A body gliding along +x at 1 unit a second, not falling, not turning.
    BulletPhysicsComponent* platform() {
        Entity* e = entity("platform", Vector3{0.0f, 0.0f, 1.0f});
        BulletPhysicsComponent* p = body(e);
        setVector(p, CollisionComponent::SizeProperty, Vector3{3.0f, 3.0f, 0.25f});
        setBool(p, CollisionComponent::IsMovingProperty, true);
        setFloat(p, PhysicsComponent::MassProperty, 10.0f);
        setBool(p, PhysicsComponent::DisableDeactivationProperty, true);
        setFloat(p, PhysicsComponent::LinearDampingProperty, 0.0f);
        setVector(p, PhysicsComponent::LinearFactorProperty, Vector3{1.0f, 1.0f, 0.0f});
        setVector(p, PhysicsComponent::AngularFactorProperty, Vector3{});
        setFilter(p, CollisionComponent::FilterMaskProperty, {"b1"});
        return p;
    }
};

TEST_F(PlatformTest, AMovingPlatformCarriesItByItsPointVelocity) {
    BulletPhysicsComponent* p = platform();
    BulletCharacterControllerComponent* c = character("hero", Vector3{0.0f, 0.0f, 2.0f});
    StdoutCapture out;
    ASSERT_TRUE(root->construct());
    p->setLinearVelocity(Vector3{1.0f, 0.0f, 0.0f});
    for (int i = 0; i < 30; ++i) step();
    const float startCharacter = c->getPosition().x;
    const float startPlatform = p->getCenterOfMassPosition().x;
    for (int i = 0; i < 60; ++i) step();
    const float platformMoved = p->getCenterOfMassPosition().x - startPlatform;
    EXPECT_NEAR(platformMoved, 60 * kDt, 0.02f);
    EXPECT_NEAR(c->getPosition().x - startCharacter, platformMoved, 0.1f);
    // The contact it rides on moves at the platform's velocity.
    const std::vector<BulletCharacterController::ContactLine>& lines = c->getController()->getContactLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NEAR(lines[0].velocity.x, 1.0f, 1e-3f);
    EXPECT_NEAR(lines[0].velocity.y, 0.0f, 1e-3f);
    EXPECT_EQ(out.take(), "");
}

// Without debug drawing only the last step's lines are kept; drawing shows them and empties them.
TEST_F(PlatformTest, ContactLinesKeepOneStepAndDebugDrawEmptiesThem) {
    BulletPhysicsComponent* p = platform();
    BulletCharacterControllerComponent* c = character("hero", Vector3{0.0f, 0.0f, 1.8f});
    StdoutCapture out;
    ASSERT_TRUE(root->construct());
    p->setLinearVelocity(Vector3{1.0f, 0.0f, 0.0f});
    size_t most = 0;
    for (int i = 0; i < 1000; ++i) {
        step();
        most = std::max(most, c->getController()->getContactLines().size());
    }
    EXPECT_EQ(out.take(), "");
    EXPECT_GT(most, 0u);
    EXPECT_LE(most, 4u);
    EXPECT_LE(c->getController()->getContactLines().capacity(), 16u);

    struct Drawer : btIDebugDraw {
        void drawLine(const btVector3&, const btVector3&, const btVector3& colour) override {
            lines += colour.y() == 1.0f ? 1 : 0;
        }
        void drawSphere(const btVector3& at, btScalar radius, const btVector3& colour) override {
            spheres += 1;
            EXPECT_FLOAT_EQ(radius, 0.5f);
            EXPECT_FLOAT_EQ(colour.z(), 1.0f);
            centre = at;
        }
        void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
        void reportErrorWarning(const char*) override {}
        void draw3dText(const btVector3&, const char*) override {}
        void setDebugMode(int) override {}
        int getDebugMode() const override { return 0; }
        int lines = 0;
        int spheres = 0;
        btVector3 centre;
    } drawer;
    const size_t kept = c->getController()->getContactLines().size();
    ASSERT_GT(kept, 0u);
    c->getController()->debugDraw(&drawer);
    EXPECT_EQ(drawer.spheres, 1);
    EXPECT_EQ(static_cast<size_t>(drawer.lines), kept);
    EXPECT_FLOAT_EQ(drawer.centre.x(), c->getPosition().x);
    EXPECT_TRUE(c->getController()->getContactLines().empty());
}

// Every ghost's own pairs are exactly the world's pairs that involve it, whatever the order in
// which characters come and go while bodies pass through them.
TEST_F(CharacterTest, GhostPairsStayCurrentAsCharactersComeAndGo) {
    std::vector<BulletPhysicsComponent*> balls;
    for (int i = 0; i < 6; ++i) {
        Entity* e = entity(("ball" + std::to_string(i)).c_str(), Vector3{static_cast<float>(i % 3) * 2.0f, 0.0f, 4.0f + i});
        BulletPhysicsComponent* b = body(e);
        setBool(b, CollisionComponent::IsMovingProperty, true);
        setShape(b, "sphere");
        setVector(b, CollisionComponent::SizeProperty, Vector3{0.5f, 0.5f, 0.5f});
        setFilter(b, CollisionComponent::FilterMaskProperty, {"b1"});
        balls.push_back(b);
    }
    std::vector<BulletCharacterControllerComponent*> heroes;
    for (int i = 0; i < 4; ++i)
        heroes.push_back(character(("hero" + std::to_string(i)).c_str(), Vector3{static_cast<float>(i % 3) * 2.0f, 0.0f, 0.0f}, 1.0f));
    ASSERT_TRUE(root->construct());
    for (BulletCharacterControllerComponent* h : heroes) h->getController()->setGravity(Vector3{});

    auto check = [&](int stepIndex) {
        btOverlappingPairCache* worldPairs = physics->getDynamicsWorld().getPairCache();
        for (BulletCharacterControllerComponent* h : heroes) {
            if (h->getController() == nullptr) continue;
            btPairCachingGhostObject* ghost = h->getController()->getGhostObject();
            btBroadphaseProxy* proxy = ghost->getBroadphaseHandle();
            int inWorld = 0;
            btBroadphasePairArray& all = worldPairs->getOverlappingPairArray();
            for (int i = 0; i < all.size(); ++i) {
                if (all[i].m_pProxy0 != proxy && all[i].m_pProxy1 != proxy) continue;
                ++inWorld;
                EXPECT_NE(ghost->getOverlappingPairCache()->findPair(all[i].m_pProxy0, all[i].m_pProxy1), nullptr)
                    << "step " << stepIndex;
            }
            EXPECT_EQ(ghost->getOverlappingPairCache()->getNumOverlappingPairs(), inWorld) << "step " << stepIndex;
        }
    };
    StdoutCapture out;
    int total = 0;
    for (int i = 0; i < 60; ++i, ++total) {
        step();
        check(total);
    }
    heroes[1]->getEntity()->deconstruct();
    heroes[0]->getEntity()->deconstruct();
    for (int i = 0; i < 30; ++i, ++total) {
        step();
        check(total);
    }
    ASSERT_TRUE(heroes[0]->getEntity()->construct());
    heroes[3]->getEntity()->deconstruct();
    ASSERT_TRUE(heroes[1]->getEntity()->construct());
    for (BulletCharacterControllerComponent* h : heroes)
        if (h->getController() != nullptr) h->getController()->setGravity(Vector3{});
    for (int i = 0; i < 60; ++i, ++total) {
        step();
        check(total);
    }
    out.take();
}

TEST_F(CharacterTest, WithoutAPhysicsWorldItHasNoController) {
    world.physics = nullptr;
    BulletCharacterControllerComponent* c = character("hero", Vector3{1.0f, 2.0f, 3.0f});
    LogCapture logs;
    (void)root->construct();
    EXPECT_EQ(c->getController(), nullptr);
    EXPECT_TRUE(c->hasError());
    c->setWalkDirection(Vector3{1.0f, 0.0f, 0.0f});
    c->jump();
    EXPECT_EQ(c->getPosition().z, 0.0f);
    world.physics = physics.get();
}

}  // namespace
}  // namespace vell::test
