// The character base: spawning keys, the movement step over the capsule body
// (gravity and its clamp, a kerb, a wall, a platform, pushes, touches),
// turning, sight, hit boxes and their damage scale, death and the saved
// record.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "creatures/creatures/BaseCharacter.h"
#include "physics/PhysicsCharacter.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/ai/NavHulls.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {
namespace {

constexpr float kWalkDt = 0.05f;
constexpr float kWalkRadians = 0.017453292f;

// A character of the human hull that notes its deaths, touches and pushes.
class CharTestWalker : public BaseCharacter {
public:
    static ClassInfo s_info;
    CharTestWalker() {
        SetClass(&s_info);
        m_hullType = 0;
    }
    void Killed(const ai::DamageInfo& damage) override {
        ++m_kills;
        m_lastDamage = damage;
        BaseCharacter::Killed(damage);
    }
    void OnTouchEntity(ai::BaseEntity* entity) override { m_touched.push_back(entity->GetName()); }
    void OnPushEntity(ai::BaseEntity* entity, const Vec3& displacement) override {
        (void)displacement;
        m_pushedEntities.push_back(entity->GetName());
    }
    void OnPushedBy(BaseCharacter* character) override { m_pushedBy.push_back(character->GetName()); }

    int32_t m_kills = 0;
    ai::DamageInfo m_lastDamage;
    std::vector<std::string> m_touched, m_pushedEntities, m_pushedBy;
};

ClassInfo CharTestWalker::s_info = test::MakeTestClassInfo<CharTestWalker>("CharTestWalker");

// The "Elevator" row's stand-in until the elevator has code: an animated
// entity the tests give a body.
class CharTestLift : public ai::AnimatedEntity {
public:
    CharTestLift() { SetClass(ai::FindGameClass("Elevator")); }
};

kyvUnk* CreateCharTestLift() {
    return new CharTestLift();
}

constexpr const char* kCharacterDefs =
    "Def = {"
    " character = { class = 'BaseCharacter' },"
    " walker = { class = 'CharTestWalker', hitbox_damage_scale = { head = 2.5 } },"
    " watcher = { class = 'CharTestWalker', view_segment = 120, eye_offset = 1.25, relationship_group = 3,"
    "             eye_bone = 'none' },"
    " lift = { class = 'Elevator' },"
    " prop = { class = 'BaseEntity' },"
    " crate = { class = 'BaseEntity', physics = { solid_type = 2, mass = 2 } },"
    "}";

class BaseCharacterTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kCharacterDefs; }
    void RegisterTestClasses() override {
        // Once per process, and only while the elevator has no code.
        ClassInfo* lift = ai::FindGameClass("Elevator");
        ASSERT_NE(lift, nullptr);
        if (lift->m_create == nullptr) {
            ASSERT_TRUE(ai::InstallGameClass("Elevator", sizeof(CharTestLift), &CreateCharTestLift, nullptr,
                                             nullptr));
        }
        test::RegisterTestClass(CharTestWalker::s_info, "BaseCharacter");
    }
    void SetUp() override {
        test::CreatureWorldTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
    }

    CharTestWalker* Walker(const char* name, const Vec3& position, const char* def = "walker") {
        auto* walker = Spawn<CharTestWalker>(def, name);
        if (walker == nullptr) return nullptr;
        walker->SetPos(position);
        m_log->Clear(); // the physics materials' script is not in these tests' data
        return walker;
    }
    // Walks at a velocity for a number of frames of kWalkDt.
    static void Walk(BaseCharacter& character, const Vec3& velocity, int32_t frames, float dt = kWalkDt) {
        for (int32_t i = 0; i < frames; ++i) character.MoveStep(velocity * dt, dt);
    }
    // A dynamic box entity of the given definition, centred at position.
    ai::BaseEntity* Box(const char* def, const char* name, const Vec3& position, const Vec3& half,
                        float mass) {
        ai::BaseEntity* entity = Spawn(def, name);
        if (entity == nullptr) return nullptr;
        entity->SetPos(position);
        PhysicsMassParams params;
        params.m_mass = mass;
        PhysicsObject* body = PhysicsWorld::CreateDynamicBox(
            Matrix4::Identity(), Matrix4::FromTranslation(position), half, kPhysicsGroupDefault, params);
        EXPECT_NE(body, nullptr);
        if (body == nullptr) return entity;
        body->m_owner = entity;
        entity->m_physicsObject = body;
        return entity;
    }
    // The rig (root, body, arm, hand, head at 2 up) with hit boxes on the
    // head and the body, and one on a bone the skeleton does not have.
    void MakeHitBoxRig() {
        ASSERT_TRUE(m_rig.SetSkeleton(ai::animtest::RigSkeleton()));
        RenderModel& model = m_rig.Model();
        const auto box = [](int32_t bone, const char* name, Vec3 origin, Vec3 extents) {
            ModelHitBox hit;
            hit.bone = bone;
            hit.boneName = name;
            hit.origin[0] = origin.x, hit.origin[1] = origin.y, hit.origin[2] = origin.z;
            hit.extents[0] = extents.x, hit.extents[1] = extents.y, hit.extents[2] = extents.z;
            return hit;
        };
        model.hitBoxes[0] = box(4, "head", Vec3{0.0f, 0.1f, 0.0f}, Vec3{0.2f, 0.25f, 0.2f});
        model.hitBoxes[1] = box(1, "body", Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.3f, 0.5f, 0.2f});
        model.hitBoxes[2] = box(99, "tail", Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.1f, 0.1f, 0.1f});
        model.hitBoxCount = 3;
    }
    CharTestWalker* RiggedWalker(const char* name, const Vec3& position) {
        CharTestWalker* walker = Walker(name, position);
        if (walker == nullptr) return nullptr;
        walker->SetRenderModel(&m_rig.Model());
        walker->CreateHitBoxes(nullptr);
        walker->SetPos(position);
        return walker;
    }

    ai::animtest::TestAnimatedModel m_rig{"walker_rig"};
};

Vec3 HitBoxCentre(const BaseCharacter& character, int32_t index) {
    Matrix4 placement;
    character.GetHitBox(index).body->GetRealTransform(placement);
    return placement.GetTranslation();
}

void ExpectNearVec(const Vec3& actual, const Vec3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// --- Spawning ----------------------------------------------------------------------------

TEST_F(BaseCharacterTest, SpawnReadsTheEyeTheViewSegmentAndTheGroup) {
    CharTestWalker* plain = Walker("plain", Vec3{});
    CharTestWalker* watcher = Walker("watcher", Vec3{}, "watcher");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(watcher, nullptr);
    // Defaults: the eye at the hull's height, a half-space view, no group.
    EXPECT_FLOAT_EQ(plain->m_eyeOffset, ai::Hull_GetHeight(0));
    EXPECT_NEAR(plain->m_halfAngleCos, 0.0f, 1e-6f);
    EXPECT_EQ(plain->m_relationshipGroup, 0);
    EXPECT_EQ(plain->m_eyeBone, -1);
    // The body's base keeps the skin gap: the model stands that much lower.
    ExpectNearVec(plain->m_compensationalTranslationDown, Vec3{0.0f, -0.15f, 0.0f}, 1e-6f);
    EXPECT_NE(plain->GetCharacterBody(), nullptr);
    // "view_segment" 120 gives a half-angle cosine of 0.5; a bone name
    // without a model gives no eye bone.
    EXPECT_NEAR(watcher->m_halfAngleCos, 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(watcher->m_eyeOffset, 1.25f);
    EXPECT_EQ(watcher->m_relationshipGroup, 3);
    EXPECT_EQ(watcher->m_eyeBone, -1);
    // A character without a hull has no body.
    BaseCharacter* bare = BaseCharacter::Cast(Spawn("character", "bare"));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->m_hullType, BaseCharacter::kNoHull);
    EXPECT_EQ(bare->GetCharacterBody(), nullptr);
}

TEST_F(BaseCharacterTest, PlacingTheCharacterMovesItsBodyAndItsCentreIsHalfTheHullUp) {
    CharTestWalker* walker = Walker("walker", Vec3{3.0f, 1.0f, 2.0f});
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(walker->GetCharacterBody(), nullptr);
    ExpectNearVec(walker->GetCharacterBody()->GetFeetPosition(), Vec3{3.0f, 1.15f, 2.0f}, 1e-5f);
    ExpectNearVec(walker->GetCenter(), Vec3{3.0f, 1.0f + 0.5f * ai::Hull_GetHeight(0), 2.0f}, 1e-5f);
}

// --- The movement step ------------------------------------------------------------------

TEST_F(BaseCharacterTest, VerticalSpeedIsClampedAndGravityCanBeTurnedOff) {
    struct Case {
        const char* what;
        bool gravity;
        float speed;       // the stored vertical speed before the step
        float storedAfter; // ... after it
        float drop;        // how far the step moves the character down
    };
    const float g = PhysicsWorld::m_gravity.y;
    const Case cases[] = {
        // A stored value past the clamp falls at 100 m/s, and the stored
        // value stays within the clamp after the frame's gravity.
        {"past the clamp", true, -150.0f, -100.0f, (100.0f - g * kWalkDt * 0.5f) * kWalkDt},
        {"at the clamp", true, -100.0f, -100.0f, (100.0f - g * kWalkDt * 0.5f) * kWalkDt},
        {"free fall", true, -10.0f, -10.0f + g * kWalkDt, (10.0f - g * kWalkDt * 0.5f) * kWalkDt},
        // Without gravity the speed stays and the step has no gravity term.
        {"gravity off", false, -3.0f, -3.0f, 3.0f * kWalkDt},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CharTestWalker* walker =
            Walker(("faller" + std::to_string(index++)).c_str(), Vec3{0.0f, 50.0f, 0.0f});
        ASSERT_NE(walker, nullptr);
        walker->m_gravityEnabled = c.gravity;
        walker->m_verticalSpeed = c.speed;
        walker->MoveStep(Vec3{}, kWalkDt);
        EXPECT_NEAR(walker->m_verticalSpeed, c.storedAfter, 1e-4f);
        EXPECT_NEAR(walker->GetWorldPosition().y, 50.0f - c.drop, 1e-3f);
        walker->SetPos(Vec3{50.0f, 0.0f, 50.0f}); // out of the next case's way
    }
}

TEST_F(BaseCharacterTest, ALongFallNeverPassesTheClampAndEndsStandingOnTheGround) {
    CharTestWalker* walker = Walker("faller", Vec3{0.0f, 90.0f, 0.0f});
    ASSERT_NE(walker, nullptr);
    float fastest = 0.0f;
    for (int32_t i = 0; i < 400 && walker->GetWorldPosition().y > 0.01f; ++i) {
        walker->MoveStep(Vec3{}, kWalkDt);
        fastest = std::min(fastest, walker->m_verticalSpeed);
        ASSERT_GE(walker->m_verticalSpeed, -BaseCharacter::kMaxVerticalSpeed);
    }
    EXPECT_LT(fastest, -30.0f);
    walker->MoveStep(Vec3{}, kWalkDt);
    EXPECT_NEAR(walker->GetWorldPosition().y, 0.0f, 0.05f);
    EXPECT_TRUE(walker->m_standingOnCollision);
    EXPECT_GT(walker->m_verticalSpeed, -1.0f) << "landing ends the fall";
}

TEST_F(BaseCharacterTest, AWalkingCharacterClimbsAKerbAndSlidesAlongAWall) {
    // A 0.3 kerb from x = 1 on; a wall across -z beyond z = -1.
    ASSERT_NE(test::AddStaticBox(Vec3{1.0f, 0.0f, 4.0f}, Vec3{6.0f, 0.3f, 8.0f}), nullptr);
    ASSERT_NE(test::AddStaticBox(Vec3{-10.0f, 0.0f, -3.0f}, Vec3{10.0f, 3.0f, -1.0f}), nullptr);
    CharTestWalker* kerb = Walker("kerb", Vec3{0.0f, 0.0f, 6.0f});
    CharTestWalker* wall = Walker("wall", Vec3{0.0f, 0.0f, 0.0f});
    ASSERT_NE(kerb, nullptr);
    ASSERT_NE(wall, nullptr);
    Walk(*kerb, Vec3{1.5f, 0.0f, 0.0f}, 40);
    EXPECT_GT(kerb->GetWorldPosition().x, 2.5f);
    EXPECT_NEAR(kerb->GetWorldPosition().y, 0.3f, 0.05f);
    EXPECT_TRUE(kerb->m_standingOnCollision);
    // Diagonally into the wall: the along-wall part is kept, the body stays
    // its radius and skin off the wall.
    Walk(*wall, Vec3{1.0f, 0.0f, -1.0f}, 60);
    const Vec3 slid = wall->GetWorldPosition();
    EXPECT_GT(slid.x, 2.5f);
    EXPECT_GE(slid.z, -1.0f + ai::kNavHulls[0].radius);
    EXPECT_LT(slid.z, -1.0f + ai::kNavHulls[0].radius + 0.3f);
    EXPECT_NEAR(slid.y, 0.0f, 0.05f);
    EXPECT_TRUE(wall->m_touched.empty()) << "the wall and the ground are the static world: no entity";
}

TEST_F(BaseCharacterTest, StandingOnAnElevatorSetsItAndItsVelocityIsTakenOver) {
    ai::BaseEntity* lift = Box("lift", "lift", Vec3{0.0f, 0.25f, 0.0f}, Vec3{1.5f, 0.25f, 1.5f}, 500.0f);
    ai::BaseEntity* crate = Box("prop", "slab", Vec3{10.0f, 0.25f, 0.0f}, Vec3{1.5f, 0.25f, 1.5f}, 500.0f);
    ASSERT_NE(lift, nullptr);
    ASSERT_NE(crate, nullptr);
    ASSERT_TRUE(ai::IsKindOfGameClass(lift, "Elevator"));
    CharTestWalker* rider = Walker("rider", Vec3{0.0f, 0.55f, 0.0f});
    ASSERT_NE(rider, nullptr);
    lift->m_physicsObject->SetLinearVelocity(Vec3{1.0f, 0.0f, 0.0f});
    // The platform moves the rider: the caller adds its velocity to the walk.
    for (int32_t i = 0; i < 10; ++i) {
        rider->UpdatePlatformVelocity();
        rider->MoveStep(rider->m_elevMemory * kWalkDt, kWalkDt);
        Matrix4 placement = Matrix4::FromTranslation(Vec3{0.05f * float(i + 1), 0.25f, 0.0f});
        lift->m_physicsObject->Teleport(placement);
        lift->m_physicsObject->SetLinearVelocity(Vec3{1.0f, 0.0f, 0.0f});
    }
    EXPECT_EQ(rider->m_elevator, lift->m_id);
    rider->UpdatePlatformVelocity();
    ExpectNearVec(rider->m_elevMemory, Vec3{1.0f, 0.0f, 0.0f}, 1e-5f);
    EXPECT_GT(rider->GetWorldPosition().x, 0.3f);
    // Something else underfoot is no elevator, and the memory is cleared.
    rider->SetPos(Vec3{10.0f, 0.55f, 0.0f});
    rider->MoveStep(Vec3{}, kWalkDt);
    EXPECT_TRUE(rider->m_standingOnCollision);
    EXPECT_TRUE(rider->m_elevator.IsNone());
    rider->UpdatePlatformVelocity();
    ExpectNearVec(rider->m_elevMemory, Vec3{}, 0.0f);
}

// Characters standing still on static ground rest (their bodies skip the
// sweeps), and each step still leaves what a swept step leaves: the place,
// standing, no fall speed, the ground and an elevator it stands on. Every
// eighth frame a body removed far off makes the sweeps run for comparison.
TEST_F(BaseCharacterTest, StandingStillRestsAndGivesWhatTheSweptStepGives) {
    ai::BaseEntity* lift = Spawn("lift", "lift");
    ASSERT_NE(lift, nullptr);
    PhysicsObject* liftBody = test::AddStaticBox(Vec3{8.5f, 0.0f, -1.5f}, Vec3{11.5f, 1.0f, 1.5f});
    ASSERT_NE(liftBody, nullptr);
    liftBody->m_owner = lift;
    CharTestWalker* ground = Walker("on_ground", Vec3{0.0f, 0.0f, 5.0f});
    CharTestWalker* rider = Walker("on_lift", Vec3{10.0f, 1.0f, 0.0f});
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(rider, nullptr);
    for (CharTestWalker* walker : {ground, rider}) {
        SCOPED_TRACE(walker->GetName());
        Walk(*walker, Vec3{}, 20);
        ASSERT_TRUE(walker->m_standingOnCollision);
        const Vec3 place = walker->GetWorldPosition();
        const PhysicsObject* under = walker->GetLastMove().ground;
        const ai::EntityId elevator = walker->m_elevator;
        EXPECT_EQ(elevator, walker == rider ? lift->m_id : ai::EntityId());
        int32_t rests = 0;
        for (int32_t frame = 0; frame < 40; ++frame) {
            SCOPED_TRACE(frame);
            if (frame % 8 == 0)
                PhysicsWorld::DeleteObject(
                    test::AddStaticBox(Vec3{-40.0f, 0.0f, 40.0f}, Vec3{-39.0f, 1.0f, 41.0f}));
            walker->MoveStep(Vec3{}, kWalkDt);
            rests += walker->GetCharacterBody()->LastMoveRested() ? 1 : 0;
            const Vec3 now = walker->GetWorldPosition();
            EXPECT_TRUE(now.x == place.x && now.y == place.y && now.z == place.z);
            EXPECT_TRUE(walker->m_standingOnCollision);
            EXPECT_EQ(walker->m_verticalSpeed, 0.0f);
            EXPECT_EQ(walker->GetLastMove().ground, under);
            EXPECT_EQ(walker->m_elevator, elevator);
        }
        EXPECT_EQ(rests, 35);
    }
    PhysicsWorld::FreeDeletedObjects();
}

TEST_F(BaseCharacterTest, PushesUseTheDefinitionsMassAndNeedAFrameTime) {
    struct Case {
        const char* what;
        float dt;
        bool pushed;
    };
    const Case cases[] = {
        {"a frame", kWalkDt, true},
        {"no frame time", 0.0f, false},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float z = 10.0f * float(index);
        const std::string name = "crate" + std::to_string(index++);
        ai::BaseEntity* crate = Box("prop", name.c_str(), Vec3{1.0f, 0.31f, z}, Vec3{0.3f, 0.3f, 0.3f}, 2.0f);
        CharTestWalker* pusher = Walker(("pusher" + name).c_str(), Vec3{0.0f, 0.0f, z});
        ASSERT_NE(crate, nullptr);
        ASSERT_NE(pusher, nullptr);
        // Straight into the crate's side: the step reaches it.
        pusher->MoveStep(Vec3{0.5f, 0.0f, 0.0f}, c.dt);
        const Vec3 velocity = crate->m_physicsObject->GetLinearVelocity();
        EXPECT_TRUE(std::isfinite(velocity.x) && std::isfinite(velocity.y) && std::isfinite(velocity.z));
        if (c.pushed) {
            // A wall-like face: horizontal, along the step, from 80 kg.
            EXPECT_GT(velocity.x, 1.0f);
            EXPECT_LT(velocity.x, 1000.0f);
            EXPECT_NEAR(velocity.y, 0.0f, 1e-3f);
        } else {
            ExpectNearVec(velocity, Vec3{}, 0.0f);
        }
        EXPECT_EQ(pusher->m_touched, std::vector<std::string>{name}) << "each entity once";
    }
}

TEST_F(BaseCharacterTest, ACharacterWalkingIntoAnotherPushesItAndItIsToldBy) {
    CharTestWalker* pusher = Walker("pusher", Vec3{0.0f, 0.0f, 0.0f});
    CharTestWalker* pushed = Walker("pushed", Vec3{1.0f, 0.0f, 0.0f});
    ASSERT_NE(pusher, nullptr);
    ASSERT_NE(pushed, nullptr);
    pusher->MoveStep(Vec3{0.5f, 0.0f, 0.0f}, kWalkDt);
    EXPECT_EQ(pusher->m_pushedEntities, std::vector<std::string>{"pushed"});
    EXPECT_EQ(pushed->m_pushedBy, std::vector<std::string>{"pusher"});
    EXPECT_LT(pusher->GetWorldPosition().x, 0.3f) << "the other capsule stops the step";
    // With its collision off the other is passed through and not met.
    pushed->SetCollisionEnabled(false);
    EXPECT_FALSE(pushed->IsCollisionEnabled());
    pusher->m_pushedEntities.clear();
    pusher->MoveStep(Vec3{2.0f, 0.0f, 0.0f}, kWalkDt);
    EXPECT_TRUE(pusher->m_pushedEntities.empty());
    EXPECT_GT(pusher->GetWorldPosition().x, 1.5f);
    // A character with collision off does not move at all.
    const Vec3 before = pushed->GetWorldPosition();
    pushed->MoveStep(Vec3{0.0f, 0.0f, 1.0f}, kWalkDt);
    ExpectNearVec(pushed->GetWorldPosition(), before, 0.0f);
}

// --- Turning and sight -----------------------------------------------------------------

TEST_F(BaseCharacterTest, YawsAreDegreesFromMinusZTowardsPlusXWrappedOnce) {
    struct Case {
        Vec3 dir;
        float yaw;
    };
    const Case yaws[] = {
        {Vec3{0, 0, -1}, 0.0f},  {Vec3{1, 0, 0}, 90.0f},  {Vec3{-1, 0, 0}, -90.0f},
        {Vec3{0, 0, 1}, 180.0f}, {Vec3{1, 5, -1}, 45.0f},
    };
    for (const Case& c : yaws) EXPECT_NEAR(BaseCharacter::YawOf(c.dir), c.yaw, 1e-4f);
    const float wraps[][2] = {
        {190.0f, -170.0f}, {-190.0f, 170.0f}, {180.0f, 180.0f}, {-45.0f, -45.0f}, {600.0f, 240.0f}};
    for (const auto& w : wraps) EXPECT_FLOAT_EQ(BaseCharacter::WrapYaw(w[0]), w[1]) << w[0];
}

TEST_F(BaseCharacterTest, TurningHelpersTurnAboutTheVerticalAxisAndKeepThePosition) {
    CharTestWalker* walker = Walker("turner", Vec3{2.0f, 0.0f, 3.0f});
    ASSERT_NE(walker, nullptr);
    const Vec3 east{1.0f, 0.0f, 0.0f};
    const auto yaw = [&] { return BaseCharacter::YawOf(walker->GetDir()); };
    struct Case {
        const char* what;
        float startYaw;
        int32_t helper; // 0 face, 1 turn in a time, 2 turn at a rate
        float argument;
        float yawAfter;
    };
    // dt 0.05: half a second to turn takes a tenth of the turn; 90 degrees
    // a second turns 4.5 degrees; a turn time below dt turns all the way.
    const Case cases[] = {
        {"face", 0.0f, 0, 0.0f, 90.0f},
        {"in a time", 0.0f, 1, 0.5f, 9.0f},
        {"in less than a frame", 0.0f, 1, 0.01f, 90.0f},
        {"at a rate", 0.0f, 2, 90.0f, 4.5f},
        {"at a rate, the short way round", 170.0f, 2, 90.0f, 165.5f},
        {"at a rate beyond the turn", 80.0f, 2, 1000.0f, 90.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        walker->FaceDirection(
            Vec3{std::sin(c.startYaw * kWalkRadians), 0.0f, -std::cos(c.startYaw * kWalkRadians)});
        EXPECT_NEAR(yaw(), c.startYaw, 1e-3f);
        if (c.helper == 0) walker->FaceDirection(east);
        if (c.helper == 1) walker->TurnToDirection(east, c.argument);
        if (c.helper == 2) walker->TurnTowardsAtRate(east, c.argument);
        EXPECT_NEAR(yaw(), c.yawAfter, 1e-3f);
        EXPECT_NEAR(walker->GetWorldTransform().GetRow(1).y, 1.0f, 1e-5f) << "upright";
        ExpectNearVec(walker->GetWorldPosition(), Vec3{2.0f, 0.0f, 3.0f}, 1e-5f);
    }
    // Facing -z from (2, 0, 3): a point to the east is 90 degrees to the
    // right, so the heading is 90 degrees short of it.
    walker->FaceDirection(Vec3{0.0f, 0.0f, -1.0f});
    EXPECT_NEAR(walker->ComputeTurn(east), 90.0f, 1e-3f);
    EXPECT_NEAR(walker->GetHeadingError(Vec3{5.0f, 0.0f, 3.0f}), -90.0f, 1e-3f);
    EXPECT_NEAR(walker->GetHeadingError(Vec3{2.0f, 0.0f, 0.0f}), 0.0f, 1e-3f);
}

TEST_F(BaseCharacterTest, TheViewConeAndTheEye) {
    CharTestWalker* watcher = Walker("watcher", Vec3{10.0f, 0.0f, 5.0f}, "watcher");
    ASSERT_NE(watcher, nullptr);
    watcher->FaceDirection(Vec3{0.0f, 0.0f, -1.0f});
    // 120 degrees: 60 to either side.
    struct Case {
        float degrees;
        bool seen;
    };
    const Case cases[] = {{0.0f, true},   {50.0f, true},   {-55.0f, true},
                          {65.0f, false}, {120.0f, false}, {180.0f, false}};
    for (const Case& c : cases) {
        const Vec3 target =
            Vec3{10.0f, 0.0f, 5.0f} +
            Vec3{std::sin(c.degrees * kWalkRadians), 0.0f, -std::cos(c.degrees * kWalkRadians)} * 4.0f;
        EXPECT_EQ(watcher->IsInViewCone(target), c.seen) << c.degrees;
    }
    // Without an eye bone: the point raised by the eye offset.
    ExpectNearVec(watcher->GetEyePosition(Vec3{1.0f, 2.0f, 3.0f}), Vec3{1.0f, 3.25f, 3.0f}, 1e-6f);
    // With one: the point plus the bone's offset from the character (the
    // head bone stands 2 up), wherever the character is.
    MakeHitBoxRig();
    ASSERT_FALSE(HasFatalFailure());
    watcher->SetRenderModel(&m_rig.Model());
    watcher->SetPos(Vec3{10.0f, 0.0f, 5.0f});
    watcher->m_eyeBone = watcher->FindBone("head");
    ASSERT_GE(watcher->m_eyeBone, 0);
    ExpectNearVec(watcher->GetEyePosition(Vec3{1.0f, 2.0f, 3.0f}), Vec3{1.0f, 4.0f, 3.0f}, 1e-5f);
    ExpectNearVec(watcher->GetEyePosition(watcher->GetWorldPosition()), Vec3{10.0f, 2.0f, 5.0f}, 1e-5f);
}

// --- Hit boxes ----------------------------------------------------------------------------

TEST_F(BaseCharacterTest, HitBoxesFollowTheirBonesAndSwitchGroups) {
    MakeHitBoxRig();
    ASSERT_FALSE(HasFatalFailure());
    CharTestWalker* walker = RiggedWalker("rigged", Vec3{5.0f, 0.0f, -2.0f});
    ASSERT_NE(walker, nullptr);
    // The box on a bone the skeleton lacks is left out.
    ASSERT_EQ(walker->GetHitBoxCount(), 2);
    EXPECT_EQ(walker->GetHitBox(0).modelHitBox, 0);
    EXPECT_EQ(walker->GetHitBox(1).modelHitBox, 1);
    EXPECT_FLOAT_EQ(walker->GetHitBox(0).damageScale, 2.5f);
    EXPECT_FLOAT_EQ(walker->GetHitBox(1).damageScale, 1.0f);
    ExpectNearVec(HitBoxCentre(*walker, 0), Vec3{5.0f, 2.1f, -2.0f}, 1e-4f);
    ExpectNearVec(HitBoxCentre(*walker, 1), Vec3{5.0f, 1.0f, -2.0f}, 1e-4f);
    EXPECT_EQ(walker->GetHitBox(0).body->m_owner, static_cast<ai::BaseEntity*>(walker));
    EXPECT_EQ(walker->GetHitBox(0).body->GetCollisionGroup(), kPhysicsGroupShield);
    // Walking carries them along.
    walker->MoveStep(Vec3{1.0f, 0.0f, 0.0f}, kWalkDt);
    ExpectNearVec(HitBoxCentre(*walker, 0), walker->GetWorldPosition() + Vec3{0.0f, 2.1f, 0.0f}, 1e-4f);
    walker->EnableHitBoxes(false);
    EXPECT_EQ(walker->GetHitBox(0).body->GetCollisionGroup(), kPhysicsGroupNoCollision);
    EXPECT_EQ(walker->GetHitBox(1).body->m_collisionMask,
              PhysicsWorld::m_groupMasks[kPhysicsGroupNoCollision]);
    walker->EnableHitBoxes(true);
    EXPECT_EQ(walker->GetHitBox(1).body->GetCollisionGroup(), kPhysicsGroupShield);
    walker->DestroyHitBoxes();
    EXPECT_EQ(walker->GetHitBoxCount(), 0);
}

TEST_F(BaseCharacterTest, DamageIsScaledByTheHitBoxItNames) {
    MakeHitBoxRig();
    ASSERT_FALSE(HasFatalFailure());
    CharTestWalker* walker = RiggedWalker("target", Vec3{0.0f, 0.0f, 0.0f});
    CharTestWalker* other = RiggedWalker("other", Vec3{4.0f, 0.0f, 0.0f});
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(walker->GetHitBoxCount(), 2);
    struct Case {
        const char* what;
        const PhysicsObject* body;
        uint32_t type;
        float amount;
    };
    const Case cases[] = {
        {"the head", walker->GetHitBox(0).body, ai::kDmgBullet, 25.0f},
        {"the body", walker->GetHitBox(1).body, ai::kDmgBullet, 10.0f},
        {"the head, ignoring scales", walker->GetHitBox(0).body, ai::kDmgBullet | ai::kDmgIgnoreDamageScale,
         10.0f},
        {"another character's head", other->GetHitBox(0).body, ai::kDmgBullet, 10.0f},
        {"the character's own capsule", walker->GetCharacterBody()->GetObject(), ai::kDmgBullet, 10.0f},
        {"no body", nullptr, ai::kDmgBullet, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ai::DamageInfo damage;
        damage.Init(nullptr, nullptr, 10.0f, c.type);
        BaseCharacter::SetDamageHitBody(damage, c.body);
        walker->ApplyHitBoxDamageScale(damage);
        EXPECT_FLOAT_EQ(damage.m_amount, c.amount);
    }
    // The debug switch names the box and its scale.
    Cvar* debug = FindCvar("ai_debugHitBoxes");
    ASSERT_NE(debug, nullptr);
    debug->SetInt(1);
    m_log->Clear();
    ai::DamageInfo damage;
    damage.Init(nullptr, nullptr, 10.0f, ai::kDmgBullet);
    BaseCharacter::SetDamageHitBody(damage, walker->GetHitBox(0).body);
    walker->ApplyHitBoxDamageScale(damage);
    debug->SetInt(0);
    EXPECT_EQ(m_log->Texts(LOG_CONSOLE), std::vector<std::string>{"HitBox: head, Damage scale: 2.500"});
}

// --- Death ---------------------------------------------------------------------------------

TEST_F(BaseCharacterTest, DieAndKillKillOnlyALiveCharacter) {
    CharTestWalker* walker = Walker("doomed", Vec3{});
    CharTestWalker* other = Walker("other", Vec3{5.0f, 0.0f, 0.0f});
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(walker->AcceptEvent("Die", nullptr, nullptr, ai::Variant()));
    EXPECT_EQ(walker->m_kills, 1);
    EXPECT_NE(walker->m_flags & ai::kEntityDead, 0);
    EXPECT_FLOAT_EQ(walker->m_lastDamage.m_amount, 100.0f);
    EXPECT_EQ(walker->m_lastDamage.m_type, ai::kDmgGeneric);
    EXPECT_EQ(walker->m_lastDamage.m_attacker, nullptr);
    walker->AcceptEvent("Die", nullptr, nullptr, ai::Variant());
    walker->Kill();
    EXPECT_EQ(walker->m_kills, 1) << "a dead character is not killed again";
    other->Kill();
    EXPECT_EQ(other->m_kills, 1);
    EXPECT_FLOAT_EQ(other->m_lastDamage.m_amount, 0.0f);
    EXPECT_EQ(other->m_lastDamage.m_type, 0u);
}

// --- The saved record -------------------------------------------------------------------

TEST_F(BaseCharacterTest, TheRecordComesBackWholeAndAShortImageNeverReadsPastItsEnd) {
    CharTestWalker* source = Walker("source", Vec3{1.0f, 0.0f, 1.0f});
    ASSERT_NE(source, nullptr);
    source->m_eyeOffset = 1.1f;
    source->m_halfAngleCos = 0.25f;
    source->m_verticalSpeed = -12.0f;
    source->m_gravityEnabled = false;
    source->m_clipMask = 7;
    source->m_elevMemory = Vec3{1.0f, 2.0f, 3.0f};
    source->m_elevator = source->m_id;
    BinaryBuffer image;
    ASSERT_TRUE(source->SaveState(image));

    CharTestWalker* copy = Walker("copy", Vec3{});
    ASSERT_NE(copy, nullptr);
    image.Rewind();
    ASSERT_TRUE(copy->RestoreState(image));
    EXPECT_FLOAT_EQ(copy->m_eyeOffset, 1.1f);
    EXPECT_FLOAT_EQ(copy->m_halfAngleCos, 0.25f);
    EXPECT_FLOAT_EQ(copy->m_verticalSpeed, -12.0f);
    EXPECT_FALSE(copy->m_gravityEnabled);
    EXPECT_EQ(copy->m_clipMask, 7);
    EXPECT_EQ(copy->m_elevMemory, (Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(copy->m_elevator, source->m_id);

    // Every shorter image: false, and each member either restored or left
    // as the fresh character had it.
    const CharTestWalker fresh;
    for (uint32_t length = 0; length < image.GetSize(); length += 7) {
        SCOPED_TRACE(length);
        BinaryBuffer shortImage;
        ASSERT_TRUE(shortImage.Write(image.GetData(), length));
        CharTestWalker* target = Walker(("short" + std::to_string(length)).c_str(), Vec3{});
        ASSERT_NE(target, nullptr);
        EXPECT_FALSE(target->RestoreState(shortImage));
        EXPECT_LE(shortImage.GetReadPos(), length);
        EXPECT_TRUE(target->m_verticalSpeed == -12.0f || target->m_verticalSpeed == fresh.m_verticalSpeed);
        EXPECT_TRUE(target->m_elevMemory == source->m_elevMemory ||
                    target->m_elevMemory == fresh.m_elevMemory);
        EXPECT_TRUE(target->m_clipMask == 7 || target->m_clipMask == fresh.m_clipMask);
        target->Remove();
    }
}

TEST_F(BaseCharacterTest, ThePhysicsStateIsOneByteAndMakesTheBodyAgain) {
    CharTestWalker* walker = Walker("walker", Vec3{2.0f, 0.0f, 2.0f});
    ASSERT_NE(walker, nullptr);
    BinaryBuffer image;
    ASSERT_TRUE(walker->SavePhysicsState(image));
    ASSERT_EQ(image.GetSize(), 1u);
    EXPECT_EQ(image.GetData()[0], 1);
    walker->ReleasePhysics();
    EXPECT_EQ(walker->GetCharacterBody(), nullptr);
    image.Rewind();
    ASSERT_TRUE(walker->RestorePhysicsState(image));
    ASSERT_NE(walker->GetCharacterBody(), nullptr);
    ExpectNearVec(walker->GetCharacterBody()->GetFeetPosition(), Vec3{2.0f, 0.15f, 2.0f}, 1e-5f);
    BinaryBuffer empty;
    EXPECT_FALSE(walker->RestorePhysicsState(empty));
}

TEST_F(BaseCharacterTest, ACharacterASavedGameBringsBackStandsWithItsBodyWhereItWas) {
    CharTestWalker* source = Walker("saved", Vec3{4.0f, 0.0f, -3.0f});
    ASSERT_NE(source, nullptr);
    source->MoveStep(Vec3{0.5f, 0.0f, 0.0f}, kWalkDt);
    BinaryBuffer image;
    ASSERT_TRUE(source->SaveState(image));
    const Vec3 where = source->GetWorldPosition();
    // As a load makes it: not spawned, then its state.
    auto* loaded =
        static_cast<CharTestWalker*>(m_container->SpawnEntityForLoad("walker", "loaded", ai::EntityId()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetCharacterBody(), nullptr);
    image.Rewind();
    ASSERT_TRUE(loaded->RestoreState(image));
    ASSERT_NE(loaded->GetCharacterBody(), nullptr);
    ExpectNearVec(loaded->GetWorldPosition(), where, 1e-5f);
    ExpectNearVec(loaded->GetCharacterBody()->GetFeetPosition(), where + Vec3{0.0f, 0.15f, 0.0f}, 1e-5f);
    // It walks on from there on the ground.
    source->SetPos(Vec3{40.0f, 0.0f, 40.0f});
    loaded->MoveStep(Vec3{0.5f, 0.0f, 0.0f}, kWalkDt);
    EXPECT_TRUE(loaded->m_standingOnCollision);
    EXPECT_NEAR(loaded->GetWorldPosition().x, where.x + 0.5f, 0.05f);
    EXPECT_NEAR(loaded->GetWorldPosition().y, 0.0f, 0.05f);
}

} // namespace
} // namespace kyv::game
