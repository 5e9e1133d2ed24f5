// Character bodies over a flat static ground (top at y = 0): steps and
// walls, sliding, falling and standing, a moving platform, other bodies met
// on the way, the sweep's choice of bodies, refused input and the thread
// rule; then walkers on the demo level's terrain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "PhysicsTestSupport.h"
#include "VehicleTestSupport.h"
#include "physics/PhysicsCharacter.h"
#include "physics/PhysicsGroups.h"
#include "support/LogCapture.h"
#include "tools/levelgen/LevelGenLandscape.h"

namespace kyv {
namespace {

using test::LogCapture;

// Together with the skin this keeps the capsule's axis 0.55 from a wall: a face at x = 2 stops it
// at 1.45.
constexpr float kCharRadius = 0.4f;
constexpr float kCharSkin = 0.15f;
// Stops are backed off a little more than the skin; positions within this
// of the ideal pass.
constexpr float kCharTolerance = 0.02f;

// The step height of 0.35 lies between the 0.3 kerb and the 0.5 wall of the step test, and the
// height of 1.8 is well above the two radii (0.8) a capsule needs. Changing either shifts the
// numbers the tests expect.
CharacterShape HumanShape() {
    CharacterShape shape;
    shape.radius = kCharRadius;
    shape.height = 1.8f;
    shape.stepHeight = 0.35f;
    shape.skinWidth = kCharSkin;
    return shape;
}

// Looks at the first count entries only, because the arrays in a move result are filled just that
// far; a count of 0 gives false.
bool Lists(PhysicsObject* const* list, int32_t count, const PhysicsObject* object) {
    for (int32_t i = 0; i < count; ++i)
        if (list[i] == object) return true;
    return false;
}

bool HasContactWith(const CharacterMoveResult& result, const PhysicsObject* object) {
    for (int32_t i = 0; i < result.contactCount; ++i)
        if (result.contacts[i].other == object) return true;
    return false;
}

// Moves a character frame by frame as a walking character's step does:
// the walk, the vertical speed of gravity (growing in the air, stopped on
// the ground) and, while standing, a pull down that keeps it on slopes.
struct Walker {
    static constexpr float kDt = 1.0f / 30.0f;
    static constexpr float kGravity = -9.8f;

    // The first frame from rest moves down by 9.8 / 30 * 0.5 / 30, about 0.0054, and leaves a
    // speed of about -0.327. The result of the previous frame decides whether the pull down is
    // added, so one Walker must be kept for a whole walk.
    void Frame(const Vec3& walk) {
        const float speed = verticalSpeed;
        verticalSpeed = speed + kGravity * kDt;
        // Uses the mean of the speeds at the start and end of the frame, which is exact for
        // constant acceleration.
        Vec3 step{walk.x, (speed + kGravity * kDt * 0.5f) * kDt, walk.z};
        // Still the last frame's result, as Move has not run yet. A walk of 0.05 adds 1.5 * 0.05 +
        // 0.01 = 0.085 downwards, enough to follow ground that falls up to one and a half times as
        // fast as the character walks.
        if (result.standing) step.y -= 1.5f * Vec3{walk.x, 0, walk.z}.Length() + 0.01f;
        character->Move(step, result);
        // Now the result of this frame: landing drops the speed gathered, or it would go on
        // growing while the character stands.
        if (result.standing) verticalSpeed = 0.0f;
    }

    // Not owned: the fixture's slots or the test itself destroy the character.
    PhysicsCharacter* character = nullptr;
    float verticalSpeed = 0.0f;
    CharacterMoveResult result;
};

// Adds a ground box and up to four tracked characters to the base world. The characters are
// destroyed before the base fixture takes its world down.
class PhysicsCharacterTest : public test::PhysicsWorldFixture {
protected:
    void SetUp() override {
        PhysicsWorldFixture::SetUp();
        // Centre at -1 with a half height of 1 puts the top at y = 0, the level the expected feet
        // heights start from; the mass of 0 makes it static.
        m_ground = AddBox(Vec3{0, -1, 0}, Vec3{50, 1, 50}, 0.0f);
        ASSERT_NE(m_ground, nullptr);
    }
    void TearDown() override {
        for (PhysicsCharacter*& character : m_characters) {
            PhysicsCharacter::Destroy(character);
            character = nullptr;
        }
        PhysicsWorldFixture::TearDown();
    }

    // The character goes into the first empty slot, so TearDown can destroy it even when an ASSERT
    // ends the test early. With all four slots taken it would be returned but not tracked, so
    // tests that loop over cases empty the slots after each.
    PhysicsCharacter* MakeCharacter(const Vec3& feet, void* owner = nullptr) {
        PhysicsCharacter* character = PhysicsCharacter::Create(HumanShape(), feet, owner);
        for (PhysicsCharacter*& slot : m_characters) {
            if (!slot) {
                slot = character;
                break;
            }
        }
        return character;
    }

    // A static box in a group of its own choosing.
    static PhysicsObject* AddStaticBox(const Vec3& centre, const Vec3& halfExtents,
                                       uint32_t group = kPhysicsGroupStatic) {
        PhysicsObject* box = AddBox(centre, halfExtents, 0.0f);
        // The group is set after creation, so the box first exists in the one AddBox gives it.
        if (box) box->SetCollisionGroup(group);
        return box;
    }

    // Lets a character settle on what is under it.
    static void Settle(PhysicsCharacter* character) {
        // The result is dropped because only the new position matters. The character must start
        // within 0.5 of its support: feet at 0.2 over the floor come to rest at the skin width,
        // 0.15.
        CharacterMoveResult result;
        character->Move(Vec3{0, -0.5f, 0}, result);
    }

    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
    PhysicsObject* m_ground = nullptr;
    // Null marks a free slot.
    PhysicsCharacter* m_characters[4] = {};
};

TEST_F(PhysicsCharacterTest, CreateMakesAKinematicCapsuleInTheCharacterGroup) {
    // Only the address matters, to see that the owner pointer reaches the object.
    int owner = 0;
    PhysicsCharacter* character = MakeCharacter(Vec3{1, 2, 3}, &owner);
    ASSERT_NE(character, nullptr);
    PhysicsObject* object = character->GetObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_owner, &owner);
    EXPECT_EQ(object->GetCollisionGroup(), kPhysicsGroupCharacter);
    EXPECT_TRUE(object->IsKinematic());
    EXPECT_TRUE(character->IsCollisionEnabled());
    const Vec3 feet = character->GetFeetPosition();
    EXPECT_NEAR(feet.x, 1.0f, 1e-5f);
    EXPECT_NEAR(feet.y, 2.0f, 1e-5f);
    EXPECT_NEAR(feet.z, 3.0f, 1e-5f);
    // The body in the broadphase spans feet to top.
    BoundingBox box;
    object->GetWorldAabb(box);
    // The feet are at 2 and the top at 2 + 1.8 = 3.8; the tolerance of 0.1 leaves room for margins
    // in the broadphase box.
    EXPECT_NEAR(box.min.y, 2.0f, 0.1f);
    EXPECT_NEAR(box.max.y, 3.8f, 0.1f);
}

TEST_F(PhysicsCharacterTest, CreateRefusesBadShapesAndAMissingWorld) {
    struct Case {
        const char* name;
        // In the order in which CharacterShape is initialised below. The height of 0.7 is refused
        // because two radii of 0.4 already take 0.8.
        float radius, height, step, skin;
        bool nanFeet;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"zero radius", 0.0f, 1.8f, 0.35f, 0.15f, false},
        {"height below two radii", 0.4f, 0.7f, 0.35f, 0.15f, false},
        {"negative step", 0.4f, 1.8f, -0.1f, 0.15f, false},
        {"negative skin", 0.4f, 1.8f, 0.35f, -0.1f, false},
        {"NaN radius", nan, 1.8f, 0.35f, 0.15f, false},
        {"NaN feet", 0.4f, 1.8f, 0.35f, 0.15f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log keeps growing over the cases, so each one is measured from its own start and
        // must add exactly one error.
        const int before = m_log.Count(LOG_ERROR);
        const CharacterShape shape{c.radius, c.height, c.step, c.skin};
        const Vec3 feet = c.nanFeet ? Vec3{nan, 0, 0} : Vec3{0, 1, 0};
        EXPECT_EQ(PhysicsCharacter::Create(shape, feet, nullptr), nullptr);
        EXPECT_EQ(m_log.Count(LOG_ERROR), before + 1);
    }
    // Takes the world away with the shape and feet valid, so the missing world is the only reason
    // left to refuse.
    PhysicsWorld::Reset();
    EXPECT_EQ(PhysicsCharacter::Create(HumanShape(), Vec3{0, 1, 0}, nullptr), nullptr);
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "PhysicsCharacter: no physics world; no character body made"));
}

// Both obstacles are met in short steps and in one long move, as the outcome must not depend on
// the length of a move.
TEST_F(PhysicsCharacterTest, StepsWithinTheStepHeightAreClimbedAndHigherOnesBlock) {
    struct Case {
        const char* name;
        float height;  // of the obstacle whose face is at x = 2
        float perMove; // x per move
        bool climbed;
    };
    const Case cases[] = {
        {"0.3 kerb, walking", 0.3f, 0.05f, true},
        {"0.3 kerb, one long move", 0.3f, 3.0f, true},
        {"0.5 wall, walking", 0.5f, 0.05f, false},
        {"0.5 wall, one long move", 0.5f, 3.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Centring the box at half its height puts its bottom on the ground and its top at
        // c.height; it reaches from x = 2 to x = 10.
        PhysicsObject* obstacle = AddStaticBox(Vec3{6, c.height * 0.5f, 0}, Vec3{4, c.height * 0.5f, 5});
        ASSERT_NE(obstacle, nullptr);
        PhysicsCharacter* character = MakeCharacter(Vec3{0, 0.2f, 0});
        ASSERT_NE(character, nullptr);
        Settle(character);

        CharacterMoveResult result;
        bool metObstacle = false;
        float travelled = 0.0f;
        // Sixty additions of 0.05 may end slightly below 3, and the margin of 1e-4 prevents a
        // sixty-first move. The long move goes round once.
        while (travelled < 3.0f - 1e-4f) {
            // The small downward part keeps the character in contact with the ground, so that the
            // last move can report it as standing.
            character->Move(Vec3{c.perMove, -0.02f, 0}, result);
            travelled += c.perMove;
            // Gathered over all the moves, since a result describes one move only.
            metObstacle = metObstacle || Lists(result.touches, result.touchCount, obstacle);
        }
        const Vec3 feet = character->GetFeetPosition();
        EXPECT_TRUE(metObstacle);
        EXPECT_TRUE(result.standing);
        if (c.climbed) {
            // On top, the capsule's axis past the edge; rising over the edge
            // costs a walker part of its way.
            EXPECT_GT(feet.x, 2.3f);
            EXPECT_LT(feet.x, 3.0f + kCharTolerance);
            // For the 0.3 kerb the feet end at 0.3 + 0.15 = 0.45, a skin width above the top.
            EXPECT_NEAR(feet.y, c.height + kCharSkin, kCharTolerance);
            EXPECT_EQ(result.ground, obstacle);
        } else {
            // The axis stops at 2 - 0.4 - 0.15 = 1.45, for the short steps and the long move
            // alike.
            EXPECT_NEAR(feet.x, 2.0f - kCharRadius - kCharSkin, kCharTolerance);
            EXPECT_NEAR(feet.y, kCharSkin, kCharTolerance);
            EXPECT_EQ(result.ground, m_ground);
        }
        PhysicsCharacter::Destroy(character);
        // The one character of this test sits in slot 0; emptying it keeps TearDown from
        // destroying it a second time.
        m_characters[0] = nullptr;
        PhysicsWorld::DeleteObject(obstacle);
        PhysicsWorld::FreeDeletedObjects();
    }
}

TEST_F(PhysicsCharacterTest, WalkingDiagonallyIntoAWallSlidesAlongIt) {
    PhysicsObject* wall = AddStaticBox(Vec3{3, 1.5f, 0}, Vec3{1, 1.5f, 20});
    PhysicsCharacter* character = MakeCharacter(Vec3{0, 0.2f, 0});
    ASSERT_NE(character, nullptr);
    Settle(character);
    // Read after settling, so the height check at the end compares two resting heights.
    const Vec3 start = character->GetFeetPosition();

    CharacterMoveResult result;
    character->Move(Vec3{3, 0, 3}, result);
    const Vec3 feet = character->GetFeetPosition();
    // The part along the wall is kept, the part into it gone, the skin kept.
    EXPECT_NEAR(feet.z, start.z + 3.0f, kCharTolerance);
    // The wall's face is at x = 3 - 1 = 2; what is left between it and the capsule's side must be
    // the skin.
    EXPECT_NEAR(2.0f - (feet.x + kCharRadius), kCharSkin, kCharTolerance);
    EXPECT_NEAR(feet.y, start.y, kCharTolerance);
    ASSERT_TRUE(HasContactWith(result, wall));
    // The ground may be among the contacts as well, so the loop picks out the wall's.
    for (int32_t i = 0; i < result.contactCount; ++i) {
        const CharacterContact& contact = result.contacts[i];
        if (contact.other != wall) continue;
        EXPECT_NEAR(contact.normal.x, -1.0f, 1e-3f);
        EXPECT_NEAR(contact.normal.y, 0.0f, 1e-3f);
        // The wall's face, relative to the feet where the move ended.
        EXPECT_NEAR(contact.point.x + feet.x, 2.0f, kCharTolerance);
    }
    EXPECT_TRUE(Lists(result.touches, result.touchCount, wall));
    // Touching a static wall is not pushing it: pushes are kept for other characters, as a later
    // test shows.
    EXPECT_EQ(result.pushCount, 0);
}

TEST_F(PhysicsCharacterTest, FallingStopsOnTheGroundAndStandsOnIt) {
    PhysicsCharacter* character = MakeCharacter(Vec3{0, 3, 0});
    ASSERT_NE(character, nullptr);

    CharacterMoveResult result;
    // From 3 to 2.5 the feet stay far above the ground, so the whole move is carried out and no
    // contact is reported.
    character->Move(Vec3{0, -0.5f, 0}, result);
    EXPECT_FALSE(result.standing); // still in the air
    EXPECT_EQ(result.ground, nullptr);
    EXPECT_EQ(result.contactCount, 0);
    EXPECT_NEAR(character->GetFeetPosition().y, 2.5f, 1e-4f);

    // Long enough to pass right through the ground if the move were not swept.
    character->Move(Vec3{0, -10, 0}, result);
    const Vec3 feet = character->GetFeetPosition();
    EXPECT_NEAR(feet.y, kCharSkin, kCharTolerance);
    EXPECT_TRUE(result.standing);
    EXPECT_EQ(result.ground, m_ground);
    EXPECT_NEAR(result.groundNormalUp, 1.0f, 1e-3f);
    EXPECT_NEAR(result.groundPoint.y, 0.0f, kCharTolerance);
    ASSERT_EQ(result.contactCount, 1);
    EXPECT_EQ(result.contacts[0].other, m_ground);
    // Contact points are relative to the feet, so ground at 0 under feet at 0.15 reads -0.15.
    // groundPoint above is in world coordinates and reads 0.
    EXPECT_NEAR(result.contacts[0].point.y, -feet.y, kCharTolerance);
    EXPECT_EQ(result.touchCount, 1);
    EXPECT_EQ(result.touches[0], m_ground);

    // Standing still keeps it there.
    character->Move(Vec3{0, -0.01f, 0}, result);
    // Compared with the previous height and not the ideal one, so even a slow creep within the
    // usual tolerance would show.
    EXPECT_NEAR(character->GetFeetPosition().y, feet.y, 1e-3f);
    EXPECT_TRUE(result.standing);
}

TEST_F(PhysicsCharacterTest, RampsAreWalkedAndHeldOnSteepSlopesAreNot) {
    enum class Action { WalkUp, StandOn, DropOnto };
    struct Case {
        const char* name;
        float degrees; // the slope rises along +x from the origin
        Action action;
    };
    const Case cases[] = {
        {"30 degree ramp, walked up", 30.0f, Action::WalkUp},
        {"30 degree ramp, stood on", 30.0f, Action::StandOn},
        {"60 degree slope, walked into", 60.0f, Action::WalkUp},
        {"60 degree slope, dropped onto", 60.0f, Action::DropOnto},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ramp's rise per unit of x is the tangent: about 0.577 at 30 degrees and 1.732 at 60.
        const float angle = c.degrees * kPi / 180.0f;
        const float rise = std::tan(angle);
        const Vec3 along{std::cos(angle), std::sin(angle), 0};
        const Vec3 up{-std::sin(angle), std::cos(angle), 0};
        Matrix4 placement = Matrix4::FromAxes(along, up, Vec3{0, 0, 1});
        // Moves the centre half the box's length up the slope and half its thickness below the
        // surface, so the lower edge of the top face passes through the origin.
        placement.SetTranslation(along * 5.0f - up * 0.5f); // the top face starts at the origin
        PhysicsObject* slope = PhysicsWorld::CreateStaticBox(nullptr, Vec3{5, 0.5f, 5}, placement, 1);
        ASSERT_NE(slope, nullptr);
        // A walker starts on the flat ground before the slope, the others start over the slope
        // itself.
        const float startX = c.action == Action::WalkUp ? -1.5f : 1.0f;
        // Half a unit above the surface at the start: on the 30 degree ramp at x = 1 that is 0.577
        // + 0.5. The max keeps the height at 0 before the slope begins.
        PhysicsCharacter* character = MakeCharacter(Vec3{startX, rise * std::max(startX, 0.0f) + 0.5f, 0});
        ASSERT_NE(character, nullptr);
        Walker walker;
        walker.character = character;
        const Vec3 walk = c.action == Action::WalkUp ? Vec3{0.05f, 0, 0} : Vec3{};
        // Two seconds: a walk of at most 3 units, from -1.5 to 1.5, or time enough to slide off
        // the steep slope.
        for (int frame = 0; frame < 60; ++frame) walker.Frame(walk);

        const Vec3 feet = character->GetFeetPosition();
        // A sphere resting on a plane of this slope: its lowest point is
        // R (1 / cos - 1) above the plane under its axis.
        const float restOnSlope = (kCharRadius + kCharSkin) * (1.0f / std::cos(angle) - 1.0f) + kCharSkin;
        // Only tells the table's 30 and 60 degree rows apart; it is not the character's slope
        // limit.
        if (c.degrees < 45.0f) {
            EXPECT_TRUE(walker.result.standing);
            EXPECT_EQ(walker.result.ground, slope);
            // Subtracts the ramp's height under the axis. At 30 degrees the rest height is 0.55 *
            // (1.1547 - 1) + 0.15, about 0.235, more than the bare skin because the round bottom
            // touches the ramp uphill of the axis.
            EXPECT_NEAR(feet.y - rise * feet.x, restOnSlope, 0.03f);
            if (c.action == Action::WalkUp)
                EXPECT_GT(feet.x, 1.0f); // well up the ramp
            else
                EXPECT_NEAR(feet.x, startX, 0.01f); // no creeping down it
        } else {
            // Never up the slope: stopped at its foot, or slid down to it.
            EXPECT_LT(feet.y, kCharSkin + 0.05f);
            EXPECT_LT(feet.x, 0.0f);
            EXPECT_EQ(walker.result.ground, m_ground);
        }
        for (PhysicsCharacter*& slot : m_characters) {
            PhysicsCharacter::Destroy(slot);
            slot = nullptr;
        }
        PhysicsWorld::DeleteObject(slope);
        PhysicsWorld::FreeDeletedObjects();
    }
}

TEST_F(PhysicsCharacterTest, AMovingKinematicPlatformIsTheGround) {
    // Given a mass first and then made kinematic; its top is at 2 + 0.25 = 2.25, so the character
    // settles at about 2.4.
    PhysicsObject* platform = AddBox(Vec3{0, 2, 0}, Vec3{3, 0.25f, 3}, 1.0f);
    ASSERT_NE(platform, nullptr);
    platform->SetKinematic(true);
    PhysicsCharacter* character = MakeCharacter(Vec3{0, 2.5f, 0});
    ASSERT_NE(character, nullptr);
    Settle(character);

    Vec3 place{0, 2, 0};
    const Vec3 perStep{0.03f, 0.01f, 0.0f};
    for (int step = 0; step < 20; ++step) {
        SCOPED_TRACE(step);
        // The character rides along first, as the game's entities move before the physics step.
        CharacterMoveResult result;
        // The -0.01 cancels the platform's rise, so the move asked for is level. The height at the
        // end is therefore checked with the wider tolerance of 0.05.
        character->Move(perStep + Vec3{0, -0.01f, 0}, result);
        EXPECT_TRUE(result.standing);
        EXPECT_EQ(result.ground, platform);
        place += perStep;
        // Sets the target for the step that follows; the check on the real transform after the
        // loop shows that the body arrived there.
        platform->MoveKinematic(Matrix4::FromTranslation(place));
        PhysicsWorld::Step(PhysicsWorld::kSubStep);
    }
    Matrix4 transform;
    platform->GetRealTransform(transform);
    EXPECT_NEAR(transform.GetTranslation().x, place.x, 1e-4f);
    const Vec3 feet = character->GetFeetPosition();
    EXPECT_NEAR(feet.x, place.x, kCharTolerance);
    // After 20 steps the platform is at (0.6, 2.2), which puts the feet near 2.2 + 0.25 + 0.15 =
    // 2.6.
    EXPECT_NEAR(feet.y, place.y + 0.25f + kCharSkin, 0.05f);
}

TEST_F(PhysicsCharacterTest, BodiesMetAreTouchedAndCharactersPushed) {
    enum class Kind { Character, CharacterOff, DynamicBox };
    struct Case {
        const char* name;
        Kind kind;
        bool blocks;
    };
    const Case cases[] = {
        {"another character", Kind::Character, true},
        {"a character with collision off", Kind::CharacterOff, false},
        {"a dynamic box", Kind::DynamicBox, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsCharacter* other = nullptr;
        PhysicsObject* met = nullptr;
        if (c.kind == Kind::DynamicBox) {
            met = AddBox(Vec3{2, 0.5f, 0}, Vec3{0.5f, 0.5f, 0.5f}, 10.0f);
        } else {
            // Placed at the skin height, where a settled character rests, so it needs no move of
            // its own.
            other = MakeCharacter(Vec3{2, kCharSkin, 0});
            ASSERT_NE(other, nullptr);
            if (c.kind == Kind::CharacterOff) other->EnableCollision(false);
            met = other->GetObject();
        }
        ASSERT_NE(met, nullptr);
        PhysicsCharacter* character = MakeCharacter(Vec3{-1, 0.2f, 0});
        ASSERT_NE(character, nullptr);
        Settle(character);

        CharacterMoveResult result;
        // The path from -1 to 4 runs straight through the body at x = 2. When nothing blocks, the
        // character must arrive at exactly -1 + 5 = 4.
        character->Move(Vec3{5, 0, 0}, result);
        const float x = character->GetFeetPosition().x;
        EXPECT_EQ(HasContactWith(result, met), c.blocks);
        EXPECT_EQ(Lists(result.touches, result.touchCount, met), c.blocks);
        // The dynamic box blocks and is touched, yet it is not listed as pushed; only a colliding
        // character is.
        EXPECT_EQ(Lists(result.pushes, result.pushCount, met), c.blocks && c.kind == Kind::Character);
        if (c.blocks)
            EXPECT_LT(x, 1.5f);
        else
            EXPECT_NEAR(x, 4.0f, 1e-3f);

        for (PhysicsCharacter*& slot : m_characters) {
            PhysicsCharacter::Destroy(slot);
            slot = nullptr;
        }
        // Only the box is deleted by hand: in the other cases the body belongs to the character
        // destroyed above.
        if (!other) PhysicsWorld::DeleteObject(met);
        PhysicsWorld::FreeDeletedObjects();
    }
}

// A character standing still repeats its last move without sweeping only
// while nothing its sweeps could meet has changed; any change runs them.
TEST_F(PhysicsCharacterTest, ARestingCharacterSkipsItsSweepsOnlyWhileNothingChanged) {
    // Each value is a single change made between settling and one more frame, and that frame shows
    // whether the sweeps ran.
    enum class Change {
        None,
        Walk,
        KinematicGround,
        GroundRemoved,
        Teleported,
        BoxDropped,
        WallBeside,
        Removal
    };
    struct Case {
        const char* name;
        Change change;
        bool rests;
    };
    const Case cases[] = {
        {"nothing", Change::None, true},
        {"a step that moves", Change::Walk, false},
        {"a kinematic ground", Change::KinematicGround, false},
        {"its static ground removed", Change::GroundRemoved, false},
        {"the body teleported", Change::Teleported, false},
        {"a dynamic box on its head", Change::BoxDropped, false},
        {"a static wall beside it", Change::WallBeside, false},
        {"a body removed elsewhere", Change::Removal, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Its own ground: a static block standing on the fixture's floor.
        PhysicsObject* ground =
            AddBox(Vec3{0, 1, 0}, Vec3{2, 1, 2}, c.change == Change::KinematicGround ? 1.0f : 0.0f);
        ASSERT_NE(ground, nullptr);
        if (c.change == Change::KinematicGround) ground->SetKinematic(true);
        // Made before the character settles, so that in the removal case the removal is the only
        // change.
        PhysicsObject* far = AddBox(Vec3{30, 1, 30}, Vec3{0.5f, 0.5f, 0.5f}, 0.0f);
        Walker walker;
        walker.character = MakeCharacter(Vec3{0, 2.3f, 0});
        ASSERT_NE(walker.character, nullptr);
        bool rested = false;
        // The feet drop from 2.3 to about 2.15 on the block's top at 2. Thirty frames leave time
        // to settle and then to rest at least once, except on a kinematic ground, where no frame
        // may rest.
        for (int frame = 0; frame < 30; ++frame) {
            walker.Frame(Vec3{});
            rested = rested || walker.character->LastMoveRested();
        }
        EXPECT_EQ(rested, c.change != Change::KinematicGround);
        EXPECT_TRUE(walker.result.standing);
        EXPECT_EQ(walker.result.ground, ground);
        const Vec3 feet = walker.character->GetFeetPosition();

        PhysicsObject* added = nullptr;
        Vec3 walk{};
        switch (c.change) {
        case Change::Walk:
            walk = Vec3{0.05f, 0, 0};
            break;
        case Change::GroundRemoved:
            PhysicsWorld::DeleteObject(ground);
            break;
        case Change::Teleported:
            // Still above the same block, so the character goes on standing and the changed
            // position alone must cause the sweeps.
            walker.character->SetFeetPosition(feet + Vec3{0.25f, 0, 0});
            break;
        case Change::BoxDropped:
            // The box's underside is 2.2 - 0.3 = 1.9 above the feet, just 0.1 clear of the
            // character's top at 1.8.
            added = AddBox(feet + Vec3{0, 2.2f, 0}, Vec3{0.3f, 0.3f, 0.3f}, 5.0f);
            break;
        case Change::WallBeside:
            // The near face is 0.8 - 0.2 = 0.6 from the axis, outside the 0.55 of radius and skin.
            // The wall does not touch the character, but its arrival must still end the rest.
            added = AddBox(feet + Vec3{0.8f, 1, 0}, Vec3{0.2f, 1, 1}, 0.0f);
            break;
        case Change::Removal:
            // Nowhere near the character: any removal must count, not just that of a body it
            // touches.
            PhysicsWorld::DeleteObject(far);
            far = nullptr;
            break;
        default:
            break;
        }
        // A single frame, because a later one might rest again and hide that the change was
        // noticed.
        walker.Frame(walk);
        EXPECT_EQ(walker.character->LastMoveRested(), c.rests);
        if (c.change == Change::GroundRemoved) {
            // Nothing under it now: it falls onto the floor below.
            EXPECT_FALSE(walker.result.standing);
            // Two seconds for the fall of 2 units from the removed block to the fixture's floor.
            for (int frame = 0; frame < 60; ++frame) walker.Frame(Vec3{});
            EXPECT_NEAR(walker.character->GetFeetPosition().y, kCharSkin, kCharTolerance);
            EXPECT_EQ(walker.result.ground, m_ground);
        } else {
            EXPECT_TRUE(walker.result.standing);
        }

        for (PhysicsCharacter*& slot : m_characters) {
            PhysicsCharacter::Destroy(slot);
            slot = nullptr;
        }
        // The ground removed by its own case must not be deleted twice.
        if (c.change != Change::GroundRemoved) PhysicsWorld::DeleteObject(ground);
        if (far) PhysicsWorld::DeleteObject(far);
        if (added) PhysicsWorld::DeleteObject(added);
        PhysicsWorld::FreeDeletedObjects();
    }
}

// Over many frames, the moves that rest give exactly what the sweeps give:
// every tenth frame a body removed far off makes the sweeps run again.
TEST_F(PhysicsCharacterTest, RestingMovesEqualTheSweptMoves) {
    Walker walker;
    walker.character = MakeCharacter(Vec3{3, 0.3f, -2});
    ASSERT_NE(walker.character, nullptr);
    for (int frame = 0; frame < 30; ++frame) walker.Frame(Vec3{});
    const Vec3 feet = walker.character->GetFeetPosition();
    // A copy, since walker.result is written again by every frame.
    const CharacterMoveResult settled = walker.result;
    ASSERT_TRUE(settled.standing);
    int rests = 0, sweeps = 0;
    for (int frame = 0; frame < 200; ++frame) {
        SCOPED_TRACE(frame);
        // True on frames 0, 10 and so on up to 190, twenty in all. The box is added and deleted
        // before the frame runs, so exactly that frame has to sweep and the nine after it rest.
        if (frame % 10 == 0)
            PhysicsWorld::DeleteObject(AddBox(Vec3{-30, 1, 30}, Vec3{0.5f, 0.5f, 0.5f}, 0.0f));
        walker.Frame(Vec3{});
        (walker.character->LastMoveRested() ? rests : sweeps) += 1;
        const Vec3 now = walker.character->GetFeetPosition();
        // Compared exactly, without a tolerance: a difference in the last bit between resting and
        // sweeping would let a standing character drift.
        EXPECT_TRUE(now.x == feet.x && now.y == feet.y && now.z == feet.z);
        const CharacterMoveResult& r = walker.result;
        EXPECT_TRUE(r.standing);
        EXPECT_EQ(r.ground, settled.ground);
        EXPECT_EQ(r.groundNormalUp, settled.groundNormalUp);
        EXPECT_TRUE(r.groundPoint.x == settled.groundPoint.x && r.groundPoint.y == settled.groundPoint.y &&
                    r.groundPoint.z == settled.groundPoint.z);
        ASSERT_EQ(r.contactCount, settled.contactCount);
        for (int32_t i = 0; i < r.contactCount; ++i) {
            EXPECT_EQ(r.contacts[i].other, settled.contacts[i].other);
            EXPECT_TRUE(r.contacts[i].point.y == settled.contacts[i].point.y);
        }
        EXPECT_EQ(r.touchCount, settled.touchCount);
        EXPECT_EQ(r.pushCount, 0);
    }
    // Twenty frames with a removal and 180 without; other counts would mean that a rest was missed
    // or a change overlooked.
    EXPECT_EQ(sweeps, 20);
    EXPECT_EQ(rests, 180);
    PhysicsWorld::FreeDeletedObjects();
}

TEST_F(PhysicsCharacterTest, SweepsMeetOnlyWhatACharacterCollidesWith) {
    struct Case {
        const char* name;
        uint32_t group;
        uint32_t flag; // a PHYSOBJ_ switch made through the object's API
        bool met;
    };
    const Case cases[] = {
        {"level geometry", kPhysicsGroupStatic, 0, true},
        {"second static group", kPhysicsGroupStatic2, 0, true},
        {"a prop", kPhysicsGroupDefault, 0, true},
        {"the no-collision group", kPhysicsGroupNoCollision, 0, false},
        {"a vehicle", kPhysicsGroupVehicle, 0, false},
        {"debris", kPhysicsGroupDebris, 0, false},
        {"a trigger", kPhysicsGroupDefault, PHYSOBJ_TRIGGER, false},
        {"switched off", kPhysicsGroupDefault, PHYSOBJ_NO_COLLISION, false},
    };
    // One character serves all the rows, as SweepCapsule takes its own start and does not move the
    // body.
    PhysicsCharacter* character = MakeCharacter(Vec3{0, 0.5f, 0});
    ASSERT_NE(character, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsObject* box = AddStaticBox(Vec3{3, 1, 0}, Vec3{0.5f, 1, 2}, c.group);
        ASSERT_NE(box, nullptr);
        // These two rows share the group of the prop that is met, so the switch alone must make
        // the sweep pass.
        if (c.flag == PHYSOBJ_TRIGGER) box->MakeTrigger();
        if (c.flag == PHYSOBJ_NO_COLLISION) box->EnableCollision(false);

        CharacterContact hit;
        // Starts at 0 so that the 1 expected after a miss must have been written by the sweep.
        float fraction = 0.0f;
        const bool found = character->SweepCapsule(Vec3{0, 0.5f, 0}, Vec3{5, 0, 0}, hit, fraction);
        EXPECT_EQ(found, c.met);
        if (c.met) {
            EXPECT_EQ(hit.other, box);
            // The grown capsule touches the face at x = 2.5 when the axis is skin + radius short of it.
            EXPECT_NEAR(fraction * 5.0f, 2.5f - kCharRadius - kCharSkin, kCharTolerance);
            EXPECT_NEAR(hit.normal.x, -1.0f, 1e-3f);
        } else {
            EXPECT_EQ(fraction, 1.0f);
        }
        PhysicsWorld::DeleteObject(box);
        PhysicsWorld::FreeDeletedObjects();
    }
    // Its own body is never met, wherever the sweep starts.
    CharacterContact hit;
    float fraction = 0.0f;
    // Runs from x = -1 to x = 1, right through the character's body at x = 0, after the last box
    // has been deleted.
    EXPECT_FALSE(character->SweepCapsule(Vec3{-1, 0.5f, 0}, Vec3{2, 0, 0}, hit, fraction));
}

TEST_F(PhysicsCharacterTest, NonFiniteInputMovesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Vec3 value;
    };
    const Case cases[] = {{"NaN", Vec3{nan, 0, 0}}, {"INF", Vec3{0, -inf, 0}}};
    PhysicsCharacter* character = MakeCharacter(Vec3{0, 1, 0});
    ASSERT_NE(character, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CharacterMoveResult result;
        // Stale values put in on purpose: a refused move must still clear the result, or a caller
        // would act on contacts from an earlier frame.
        result.contactCount = 3;
        result.standing = true;
        // Counted before and after because both rows log the same text.
        const int before = m_log.Count(LOG_ERROR, "kyv::PhysicsCharacter::Move: NaN or INF!");
        character->Move(c.value, result);
        EXPECT_EQ(m_log.Count(LOG_ERROR, "kyv::PhysicsCharacter::Move: NaN or INF!"), before + 1);
        EXPECT_EQ(result.contactCount, 0);
        EXPECT_FALSE(result.standing);

        character->SetFeetPosition(c.value);
        EXPECT_TRUE(m_log.Has(LOG_ERROR, "kyv::PhysicsCharacter::SetFeetPosition: NaN or INF!"));
        const Vec3 feet = character->GetFeetPosition();
        // Compared exactly: refused input must leave the position untouched.
        EXPECT_EQ(feet.x, 0.0f);
        EXPECT_EQ(feet.y, 1.0f);
        EXPECT_EQ(feet.z, 0.0f);
    }
}

TEST_F(PhysicsCharacterTest, ChangesAreSkippedWhileAStepRunsOnAnotherThread) {
    PhysicsCharacter* character = MakeCharacter(Vec3{0, 1, 0});
    ASSERT_NE(character, nullptr);
    {
        // Keeps a step open on another thread until Join. The calls up to there must neither wait
        // for the step nor change the character.
        test::ParkedStep step(PhysicsWorld::kSubStep);
        CharacterMoveResult result;
        character->Move(Vec3{1, 0, 0}, result);
        character->SetFeetPosition(Vec3{5, 5, 5});
        character->EnableCollision(false);
        EXPECT_EQ(PhysicsCharacter::Create(HumanShape(), Vec3{0, 1, 0}, nullptr), nullptr);
        EXPECT_EQ(character->GetFeetPosition().y, 1.0f); // where it was put, without reading the stepped body
        // The step has to end before the body is read again from this thread.
        step.Join();
    }
    // Checked after the step has ended, which also shows that the skipped calls were dropped and
    // not saved for later.
    const Vec3 feet = character->GetFeetPosition();
    EXPECT_EQ(feet.x, 0.0f);
    EXPECT_EQ(feet.y, 1.0f);
    EXPECT_TRUE(character->IsCollisionEnabled());
    EXPECT_EQ(character->GetObject()->GetCollisionGroup(), kPhysicsGroupCharacter);

    // Outside the step the same calls take effect.
    character->EnableCollision(false);
    EXPECT_FALSE(character->IsCollisionEnabled());
    // Turning collision off moves the body into the no-collision group, which is why sweeps pass
    // it.
    EXPECT_EQ(character->GetObject()->GetCollisionGroup(), kPhysicsGroupNoCollision);
    character->SetFeetPosition(Vec3{5, 5, 5});
    EXPECT_EQ(character->GetFeetPosition().x, 5.0f);
}

// The demo level's landscape as the game lays it out: sixteen terrain
// sectors in a level box of 256 units a side.
class PhysicsCharacterTerrainTest : public test::PhysicsWorldFixture {
protected:
    // Also the offset that turns a world coordinate into one counted from the level's edge.
    static constexpr float kHalfLevel = 128.0f;

    void SetUp() override {
        PhysicsWorldFixture::SetUp();
        // The base fixture has already made a world, which has to go before one of the level's
        // size is created.
        PhysicsWorld::Reset();
        ASSERT_TRUE(PhysicsWorld::CreateWorld(Vec3{-kHalfLevel, -20.0f, -kHalfLevel},
                                              Vec3{kHalfLevel, 40.0f, kHalfLevel}, 0.0f));
        // All bits set lets every group meet every other, so no mask keeps the walkers off the
        // terrain.
        for (uint32_t& mask : PhysicsWorld::m_groupMasks) mask = 0xFFFFFFFFu;
        const levelgen::LandscapeDesc land = levelgen::MakeDemoLandscape();
        // One more sample than cells in a row; it is the stride used to index the heights.
        const uint32_t verts = land.cellsX + 1;
        ASSERT_TRUE(m_terrain.Build(4, land.cellSize, 20.0f, [&](float x, float z) {
            // World -128 is column 0 and each cell adds one. Rounding to the nearest matters,
            // because a quotient just under a whole number would otherwise pick the sample before
            // it.
            const auto column = uint32_t(std::lround((x + kHalfLevel) / land.cellSize));
            const auto row = uint32_t(std::lround((z + kHalfLevel) / land.cellSize));
            return land.heights[size_t(row) * verts + column];
        }));
    }
    void TearDown() override {
        // The sectors go first, while the world they are in still exists.
        m_terrain.Delete();
        PhysicsWorldFixture::TearDown();
    }

    test::TerrainSectors m_terrain;
};

TEST_F(PhysicsCharacterTerrainTest, WalkersFollowTheGroundAndStandOnIt) {
    // From the bots' route near (-20, -62), 15 units each way at 1.5 units
    // a second, under gravity as a walking character's step adds it: the
    // vertical speed grows while in the air and stops on the ground, which
    // also pulls a walker down its slopes.
    const Vec3 headings[] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0.6f, 0, 0.8f}};
    for (const Vec3& heading : headings) {
        SCOPED_TRACE(testing::Message() << "heading " << heading.x << ", " << heading.z);
        const float x = -20.0f, z = -62.0f;
        // Not tracked by this fixture, so each pass destroys its own character. It starts half a
        // unit above the ground and has to land first.
        PhysicsCharacter* character = PhysicsCharacter::Create(
            HumanShape(), Vec3{x, levelgen::DemoLandscapeHeight(x, z) + 0.5f, z}, nullptr);
        ASSERT_NE(character, nullptr);
        Walker walker;
        walker.character = character;
        int standingFrames = 0;
        float lowest = 1e9f, highest = -1e9f;
        const int frames = 300;
        for (int frame = 0; frame < frames; ++frame) {
            // 1.5 / 30 = 0.05 units a frame, so 300 frames cover 15 units in ten seconds. The
            // headings have length 1, the diagonal (0.6, 0.8) included, so each walk is equally
            // long.
            walker.Frame(heading * (1.5f * Walker::kDt));
            if (walker.result.standing) {
                ++standingFrames;
                EXPECT_NE(walker.result.ground, nullptr);
            }
            const Vec3 feet = character->GetFeetPosition();
            // Measured against the height function under the feet at that moment, not against the
            // sampled terrain.
            const float above = feet.y - levelgen::DemoLandscapeHeight(feet.x, feet.z);
            lowest = std::min(lowest, above);
            // Half a unit of free fall takes about 0.32 s, or ten frames, so from frame 15 the
            // landing is over.
            if (frame >= 15) highest = std::max(highest, above); // dropped from half a unit up first
        }
        const Vec3 end = character->GetFeetPosition();
        // Never into the ground, never far above it.
        EXPECT_GT(lowest, 0.0f);
        EXPECT_LT(highest, 0.3f);
        // At least 271 of the 300 frames; the remainder covers the first drop and short hops over
        // uneven ground.
        EXPECT_GT(standingFrames, frames * 9 / 10);
        // The whole way along its heading.
        EXPECT_GT(Dot(end - Vec3{x, end.y, z}, heading), 14.0f);
        PhysicsCharacter::Destroy(character);
        PhysicsWorld::FreeDeletedObjects();
    }
}

} // namespace
} // namespace kyv
