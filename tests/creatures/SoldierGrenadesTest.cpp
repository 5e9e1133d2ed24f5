// The soldier's grenades in the zombie tests' world (the walker, flat ground
// at 0, static boxes as walls and ceilings): which enemies are grenade
// targets, the squad mate near the target, the straight throw and the lob
// checked by flying the velocity they give, the lob's refusals, the toss
// path's debug lines, and the release from the hand bone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ZombieTestWorld.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "creatures/classes/Soldier.h"
#include "creatures/monsters/Squad.h"
#include "creatures/weapons/Grenade.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"

namespace kyv::game {
namespace {

// The entries differ only where the tests need a distinction. 'soldier' names a bone the walker
// has and a grenade with countdown 5, while 'soldier_default_keys' leaves both keys out, so the
// class defaults pick bone and def. The countdowns 5 and 3 tell the tests which grenade def was
// spawned, so keep them different. 'crate' is spawnable but not a grenade, and 'bare_grenade' is a
// grenade without a model.
constexpr const char* kSoldierGrenadesDefs =
    "Def = {"
    " EffectEntity = { class = 'EffectEntity' },"
    " soldier = { class = 'Soldier', model = 'models/demo/walker', health = 100, damageable = true,"
    "   ranged_weapon = '', grenade_bone = 'Rwrist', grenade_def = 'grenade' },"
    " soldier_default_keys = { class = 'Soldier', model = 'models/demo/walker', health = 100,"
    "   ranged_weapon = '' },"
    " soldier_crate = { class = 'Soldier', model = 'models/demo/walker', health = 100, ranged_weapon = '',"
    "   grenade_bone = 'Rwrist', grenade_def = 'crate' },"
    " grenade = { class = 'HandGrenade', model = 'models/test/chunk', countdown = 5 },"
    " HandGrenade = { class = 'HandGrenade', model = 'models/test/chunk', countdown = 3 },"
    " soldier_bare = { class = 'Soldier', model = 'models/demo/walker', health = 100, ranged_weapon = '',"
    "   grenade_bone = 'Rwrist', grenade_def = 'bare_grenade' },"
    " bare_grenade = { class = 'HandGrenade' },"
    " crate = { class = 'BaseEntity' },"
    " target = { class = 'BaseEntity' },"
    " squad = { class = 'Squad' },"
    "}";

// A positive magnitude; the downward sign is applied in Fly. It has to equal the gravity the
// soldier's toss code reckons with, or every predicted landing point misses its target.
constexpr float kSoldierGrenadesGravity = 9.8f;

// Gives each test one soldier and one enemy. A test sets the soldier's public fields, calls one
// stage of the throw (check, toss velocity, path trace or release) and reads the result from
// m_vecTossVelocity, m_grenadeCheckTimer or the spawned entities. Those fields carry over between
// the cases of a loop, so the cases reset whatever they depend on.
class SoldierGrenadesTest : public test::ZombieWorldTest {
protected:
    const char* DefsScript() const override { return kSoldierGrenadesDefs; }

    void SetUp() override {
        test::ZombieWorldTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so without this return the
        // spawns below would run on a half-built world.
        if (HasFatalFailure()) return;
        // Routes debug drawing into the static list that Lines() reads. That list outlives a
        // single test, hence the Clear that follows.
        SetGameDebugShapes(&GameDebugShapesStatic());
        GameDebugShapesStatic().Clear();
        m_soldier = SpawnSoldier("soldier", kSoldierAt);
        ASSERT_NE(m_soldier, nullptr);
        m_enemy = Spawn("target", "enemy");
        ASSERT_NE(m_enemy, nullptr);
        // Spawning may log, so the log is emptied last and holds only what the test itself causes.
        m_log->Clear();
    }
    void TearDown() override {
        // The cvar and the debug shape sink are global. Left set, they would let the next test
        // throw without grenades or draw lines it does not expect.
        NpcDebugGrenadeCvar().SetInt(0);
        GameDebugShapesStatic().Clear();
        SetGameDebugShapes(nullptr);
        test::ZombieWorldTest::TearDown();
    }

    // A soldier of the def floating 0.5 over the ground (nothing updates it,
    // so it stays there) facing -z, loaded as a level places it.
    Soldier* SpawnSoldier(const char* def, const Vec3& at) {
        auto* soldier =
            Soldier::Cast(m_container->SpawnEntityByDefName(m_container->GenerateUniqueName("soldier"), def));
        // EXPECT and a null return instead of ASSERT, because gtest's ASSERT macros work only in
        // functions returning void. Callers have to check the result themselves.
        EXPECT_NE(soldier, nullptr) << def;
        if (soldier == nullptr) return nullptr;
        soldier->SetPos(at);
        soldier->FaceDirection(Vec3{0.0f, 0.0f, -1.0f});
        soldier->PostLoad();
        return soldier;
    }
    // The enemy, last known at the point.
    void SetEnemyAt(const Vec3& lastKnown) {
        // Moves the entity and the soldier's remembered point together, so the two agree unless a
        // test changes one afterwards. The check timer is left alone: a second check within the
        // same second needs it reset by the caller.
        m_enemy->SetPos(lastKnown);
        m_soldier->m_enemy = m_enemy->m_id;
        m_soldier->m_enemyLastKnownPos = lastKnown;
    }
    // Where a grenade launched from origin at velocity is after time.
    static Vec3 Fly(const Vec3& origin, const Vec3& velocity, float time) {
        // Plain ballistics without drag. Launched at 9.8 upward, a grenade is 9.8 - 4.9 = 4.9
        // higher after one second.
        return origin + velocity * time + Vec3{0.0f, -0.5f * kSoldierGrenadesGravity * time * time, 0.0f};
    }
    // The height the velocity carries a grenade to above its start.
    static float Rise(const Vec3& velocity) {
        // From v² = 2gh: 9.8 upward gives 96.04 / 19.6 = 4.9. The square drops the sign, so the
        // result means something only for a launch that goes up.
        return velocity.y * velocity.y / (2.0f * kSoldierGrenadesGravity);
    }
    // The time at which a lob from origin at velocity comes down to height y.
    static float LandingTime(const Vec3& origin, const Vec3& velocity, float y) {
        const float g = kSoldierGrenadesGravity;
        // Solves the height equation for time and takes the larger root, the one on the way down;
        // the smaller root would be the passage on the way up. With 9.8 upward and y level with
        // the origin, the result is (9.8 + 9.8) / 9.8 = 2 s. A y above the peak makes disc
        // negative and the result NaN.
        const float disc = velocity.y * velocity.y + 2.0f * g * (origin.y - y);
        return (velocity.y + std::sqrt(disc)) / g;
    }
    static void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance) {
        EXPECT_NEAR(actual.x, expected.x, tolerance);
        EXPECT_NEAR(actual.y, expected.y, tolerance);
        EXPECT_NEAR(actual.z, expected.z, tolerance);
    }
    // The live entities of a game class.
    std::vector<ai::BaseEntity*> LiveOf(const char* className) const {
        std::vector<ai::BaseEntity*> found;
        const ai::EntityList& all = m_container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) {
            ai::BaseEntity* entity = all.GetDenseEntities()[i];
            // Entities already marked as removed can still be in the list, so they are skipped.
            // That lets a test see a removal at once, without waiting for the world to clean up.
            if (entity != nullptr && !entity->IsRemoved() && ai::IsKindOfGameClass(entity, className))
                found.push_back(entity);
        }
        return found;
    }
    // Keeps the order of the shape list, which the path test matches index by index with the order
    // of the traces. The entries belong to the static list, so fetch them again after a Clear.
    std::vector<const DebugShapeEntry*> Lines() const {
        std::vector<const DebugShapeEntry*> lines;
        const GameDebugShapes& shapes = GameDebugShapesStatic();
        for (uint32_t i = 0; i < shapes.GetCount(); ++i) lines.push_back(shapes.GetEntry(i));
        return lines;
    }
    static float Now() { return GetGameTimer().GetGameTime(); }

    // Half a unit up, which puts the feet level with the aim point half a unit over an enemy
    // standing on the ground.
    static constexpr Vec3 kSoldierAt{0.0f, 0.5f, 0.0f};
    Soldier* m_soldier = nullptr;
    ai::BaseEntity* m_enemy = nullptr;
};

// --- The grenade check ------------------------------------------------------------------------

TEST_F(SoldierGrenadesTest, TargetsLieThreeToTwentyFiveUnitsFromTheSoldier) {
    // The enemy stands on the ground; its raised point is level with the
    // soldier's feet, so the distance is the horizontal one.
    struct Case {
        float distance;
        bool target;
    };
    // Both limits count as inside: exactly 3.0 and exactly 25.0 are targets, and a tenth beyond
    // either is not.
    for (const Case& c : {Case{2.9f, false}, Case{3.0f, true}, Case{25.0f, true}, Case{25.1f, false}}) {
        SCOPED_TRACE(c.distance);
        // The previous case left the timer a second ahead, which alone would refuse this check.
        // The velocity is zeroed as well, so a non-zero value afterwards can only come from this
        // call.
        m_soldier->m_grenadeCheckTimer = 0.0f;
        m_soldier->m_vecTossVelocity = Vec3{};
        SetEnemyAt(Vec3{0.0f, 0.0f, -c.distance});
        EXPECT_EQ(m_soldier->CanThrowGrenade(false), c.target);
        // Every answer waits a second before the next check.
        EXPECT_FLOAT_EQ(m_soldier->m_grenadeCheckTimer, Now() + 1.0f);
        EXPECT_EQ(m_soldier->m_vecTossVelocity.LengthSquared() > 0.0f, c.target);
    }
}

// The two positions lie on opposite sides of the 25 unit limit, so the answer shows which one was
// used: false as argument takes the last known position, true takes the memory's.
TEST_F(SoldierGrenadesTest, TheRememberedPositionIsTheLastSightingInTheMemory) {
    SetEnemyAt(Vec3{0.0f, 0.0f, -40.0f});
    m_soldier->m_entityMemory.Update(Vec3{0.0f, 0.0f, -10.0f}, m_enemy, true, false);
    EXPECT_FALSE(m_soldier->CanThrowGrenade(false)) << "the last known position is 40 away";
    m_soldier->m_grenadeCheckTimer = 0.0f;
    EXPECT_TRUE(m_soldier->CanThrowGrenade(true));
    // The grenade is aimed half a unit over the place the enemy was seen.
    const Vec3 origin = m_soldier->GetTossOrigin();
    const Vec3 velocity = m_soldier->m_vecTossVelocity;
    const Vec3 target{0.0f, 0.5f, -10.0f};
    // The hand is at (0.26, 1.4, 0), so the distance is about 10.04 and the flight lasts 0.84 s.
    // Gravity pulls the grenade down some 3.4 in that time; it arrives only because the velocity's
    // vertical part makes up for this.
    ExpectNear(Fly(origin, velocity, (target - origin).Length() / 12.0f), target, 1e-3f);
}

TEST_F(SoldierGrenadesTest, TheCheckIsRefusedWithoutGrenadesBeforeItsTimeAndWithoutAnEnemy) {
    struct Case {
        const char* name;
        int32_t grenades;
        int32_t debug;
        float timerAhead;
        bool enemy;
        bool answer;
    };
    // The first row passes, and the refused rows each change one condition of it. The debug row
    // shows that the cvar stands in for a missing grenade. The timer rows lie 0.1 s to either side
    // of the current game time.
    const Case cases[] = {
        {"armed", 1, 0, -0.1f, true, true},
        {"no grenade left", 0, 0, -0.1f, true, false},
        {"no grenade left under npc_dbgGrenade", 0, 1, -0.1f, true, true},
        {"the timer runs", 1, 0, 0.1f, true, false},
        {"no enemy", 1, 0, -0.1f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NpcDebugGrenadeCvar().SetInt(c.debug);
        m_soldier->m_numGrenades = c.grenades;
        m_soldier->m_grenadeCheckTimer = Now() + c.timerAhead;
        SetEnemyAt(Vec3{0.0f, 0.0f, -10.0f});
        // Has to follow SetEnemyAt, which stores the enemy's id again.
        if (!c.enemy) m_soldier->m_enemy = ai::kNoEntity;
        EXPECT_EQ(m_soldier->CanThrowGrenade(false), c.answer);
    }
}

TEST_F(SoldierGrenadesTest, ASquadMateWithinFiveOfTheTargetStopsTheThrowForASecond) {
    auto* squad = Squad::Cast(Spawn("squad", "squad"));
    ASSERT_NE(squad, nullptr);
    Squad::AddMember(m_soldier, squad);
    // The mate stands 4.9 or 5.1 beside the target in the ground plane, a
    // unit higher (the height does not count).
    struct Case {
        float offset;
        bool answer;
    };
    // The height is chosen so that it would change the answer. The mate is 1.0 over the raised
    // target, so with height counted the first case would measure sqrt(4.9² + 1²) = 5.001, just
    // outside the limit, and the throw would be allowed.
    for (const Case& c : {Case{4.9f, false}, Case{5.1f, true}}) {
        SCOPED_TRACE(c.offset);
        Soldier* mate = SpawnSoldier("soldier", Vec3{c.offset, 1.5f, -12.0f});
        ASSERT_NE(mate, nullptr);
        Squad::AddMember(mate, squad);
        m_soldier->m_grenadeCheckTimer = 0.0f;
        SetEnemyAt(Vec3{0.0f, 0.0f, -12.0f});
        EXPECT_EQ(m_soldier->CanThrowGrenade(false), c.answer);
        EXPECT_FLOAT_EQ(m_soldier->m_grenadeCheckTimer, Now() + 1.0f);
        // The mate leaves both the squad and the world. Otherwise the one at 4.9 would still stop
        // the throw in the 5.1 case.
        Squad::RemoveMember(squad, mate, false);
        mate->Remove();
    }
}

// --- Throw and lob ------------------------------------------------------------------------------

TEST_F(SoldierGrenadesTest, TheTossOriginIsTheHandBoneElseTheEye) {
    // The walker's right wrist is 0.26 to the side and 0.9 up.
    ExpectNear(m_soldier->GetTossOrigin(), kSoldierAt + Vec3{0.26f, 0.9f, 0.0f}, 1e-4f);
    Soldier* plain = SpawnSoldier("soldier_default_keys", Vec3{5.0f, 0.5f, 0.0f});
    ASSERT_NE(plain, nullptr);
    // Guards the premise: FindBone answers below zero for an unknown bone. If the walker ever
    // gained this joint, the toss would start there and the eye comparison would mean nothing.
    ASSERT_LT(plain->FindBone("r_hand_low_joint"), 0);
    ExpectNear(plain->GetTossOrigin(), plain->GetEyePoint(), 1e-6f);
}

TEST_F(SoldierGrenadesTest, ATargetInClearViewGetsTheStraightThrowAtTwelveUnitsASecond) {
    const Vec3 origin = m_soldier->GetTossOrigin();
    const Vec3 target{0.0f, 0.5f, -12.0f};
    // A lob would fit as well.
    ASSERT_TRUE(m_soldier->ComputeTossVelocity(origin, target));
    // Copied because CheckToss writes its own result into the same field.
    const Vec3 lob = m_soldier->m_vecTossVelocity;
    ASSERT_TRUE(m_soldier->CanSeePoint(target));

    ASSERT_TRUE(m_soldier->CheckToss(target));
    const Vec3 velocity = m_soldier->m_vecTossVelocity;
    // It reaches the target after the straight distance at 12 units a second.
    const float flight = (target - origin).Length() / 12.0f;
    ExpectNear(Fly(origin, velocity, flight), target, 1e-3f);
    // Tells the two kinds of throw apart, since both end on the target. Here the straight throw
    // leaves with about 4.0 upward and the lob with about 8.3.
    EXPECT_GT((velocity - lob).Length(), 1.0f);
}

TEST_F(SoldierGrenadesTest, TheLobPeaksFourOverTheMidpointOrThreeTenthsUnderACeiling) {
    const Vec3 origin = m_soldier->GetTossOrigin();
    const Vec3 target = origin + Vec3{0.0f, -0.9f, -10.0f};
    const Vec3 middle = (origin + target) * 0.5f;
    struct Case {
        const char* name;
        float ceiling; // over the midpoint; 0: none
        float apex;    // over the midpoint
    };
    for (const Case& c : {Case{"open sky", 0.0f, 4.0f}, Case{"a ceiling 2 over the midpoint", 2.0f, 1.7f}}) {
        SCOPED_TRACE(c.name);
        PhysicsObject* ceiling = nullptr;
        if (c.ceiling > 0.0f)
            ceiling = test::AddStaticBox(middle + Vec3{-2.0f, c.ceiling, -2.0f},
                                         middle + Vec3{2.0f, c.ceiling + 1.0f, 2.0f});
        ASSERT_TRUE(m_soldier->ComputeTossVelocity(origin, target));
        const Vec3 velocity = m_soldier->m_vecTossVelocity;
        EXPECT_NEAR(origin.y + Rise(velocity), middle.y + c.apex, 1e-3f);
        // And it comes down on the target.
        ExpectNear(Fly(origin, velocity, LandingTime(origin, velocity, target.y)), target, 1e-3f);
        if (ceiling != nullptr) PhysicsWorld::DeleteObject(ceiling);
    }
}

TEST_F(SoldierGrenadesTest, ALobIsRefusedTooHighTooLowTooShortOrBlocked) {
    const Vec3 origin = m_soldier->GetTossOrigin();
    struct Case {
        const char* name;
        Vec3 target;           // from the hand
        float ceiling;         // over the midpoint; 0: none
        Vec3 wallMin, wallMax; // from the hand; an empty box: none
        bool answer;
    };
    // Worked from the hand: a target at 7.9 has its midpoint at 3.95 and the apex at 7.95, just
    // enough, while 8.5 gives 4.25 + 4 = 8.25, too low. The low ceiling case has its midpoint at
    // -1, so the apex is -1 + 0.5 - 0.3 = -0.8. The 0.81 ceiling gives a rise of 0.81 - 0.3 - 0.45
    // = 0.06, which takes sqrt(0.12 / 9.8) = 0.11 s.
    const Case cases[] = {
        // In open sky the apex lies 4 over the midpoint: a target more than
        // 8 over the hand is over it.
        {"a target 7.9 over the hand", {0.0f, 7.9f, -10.0f}, 0.0f, {}, {}, true},
        {"a target 8.5 over the hand", {0.0f, 8.5f, -10.0f}, 0.0f, {}, {}, false},
        // The apex would lie under the hand.
        {"a ceiling lower than the hand", {0.0f, -2.0f, -10.0f}, 0.5f, {}, {}, false},
        // 0.04 of rise takes 0.09 s.
        {"a rise shorter than 0.1 s", {0.0f, -0.9f, -10.0f}, 0.79f, {}, {}, false},
        {"a rise of 0.11 s", {0.0f, -0.9f, -10.0f}, 0.81f, {}, {}, true},
        {"a wall on the way up",
         {0.0f, -0.9f, -10.0f},
         0.0f,
         {-2.0f, 0.0f, -2.1f},
         {2.0f, 6.0f, -1.9f},
         false},
        {"a wall on the way down",
         {0.0f, -0.9f, -10.0f},
         0.0f,
         {-2.0f, -1.5f, -8.1f},
         {2.0f, 6.0f, -7.9f},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 target = origin + c.target;
        const Vec3 middle = (origin + target) * 0.5f;
        std::vector<PhysicsObject*> boxes;
        if (c.ceiling > 0.0f)
            boxes.push_back(test::AddStaticBox(middle + Vec3{-1.0f, c.ceiling, -1.0f},
                                               middle + Vec3{1.0f, c.ceiling + 1.0f, 1.0f}));
        // A default wall has equal corners, so the comparison skips it and no box of zero size is
        // created.
        if (c.wallMax.y > c.wallMin.y)
            boxes.push_back(test::AddStaticBox(origin + c.wallMin, origin + c.wallMax));
        // Cleared so that the check below proves a refusal leaves no velocity behind, rather than
        // reading the previous case's.
        m_soldier->m_vecTossVelocity = Vec3{};
        EXPECT_EQ(m_soldier->ComputeTossVelocity(origin, target), c.answer);
        EXPECT_EQ(m_soldier->m_vecTossVelocity.LengthSquared() > 0.0f, c.answer);
        for (PhysicsObject* box : boxes) PhysicsWorld::DeleteObject(box);
    }
}

TEST_F(SoldierGrenadesTest, AHiddenTargetIsLobbedOverTheWallWhenTheHandHasHeadroom) {
    const Vec3 origin = m_soldier->GetTossOrigin();
    const Vec3 eye = m_soldier->GetEyePoint();
    const Vec3 target{origin.x, 0.5f, -10.0f};
    // A wall at z -6.5 a little over the line from the eye to the target.
    const float sight = eye.y + (target.y - eye.y) * 0.65f;
    test::AddStaticBox(Vec3{-3.0f, 0.0f, -6.6f}, Vec3{3.0f, sight + 0.3f, -6.4f});
    ASSERT_FALSE(m_soldier->CanSeePoint(target));

    ASSERT_TRUE(m_soldier->CheckToss(target));
    const Vec3 velocity = m_soldier->m_vecTossVelocity;
    EXPECT_NEAR(origin.y + Rise(velocity), (origin.y + target.y) * 0.5f + 4.0f, 1e-3f);
    ExpectNear(Fly(origin, velocity, LandingTime(origin, velocity, target.y)), target, 1e-3f);

    // A ledge just over the hand leaves no room to lob.
    test::AddStaticBox(origin + Vec3{-0.1f, 0.5f, -0.1f}, origin + Vec3{0.1f, 0.7f, 0.1f});
    m_soldier->m_grenadeCheckTimer = 0.0f;
    // The ledge reaches only 0.1 forward, while the lob is already about 0.35 ahead of the hand
    // when it has risen 0.5. The refusal thus comes from the lack of room straight over the hand,
    // not from an obstacle on the path.
    EXPECT_FALSE(m_soldier->CheckToss(target));
    // The field still held the successful lob from above, so a refused toss actively clears it. A
    // stale velocity can't be thrown later.
    EXPECT_EQ(m_soldier->m_vecTossVelocity, Vec3{});
    EXPECT_FLOAT_EQ(m_soldier->m_grenadeCheckTimer, Now() + 1.0f);
}

TEST_F(SoldierGrenadesTest, UnderTheDebugCvarEveryTracedSegmentIsDrawnForFiveSeconds) {
    const Vec3 origin{0.0f, 1.5f, 0.0f};
    const Vec3 apex{0.0f, 5.0f, -5.0f};
    const Vec3 target{0.0f, 0.5f, -10.0f};
    constexpr uint32_t kClear = 0xFF00FF00u;
    constexpr uint32_t kBlocked = 0xFF00AA00u;
    struct Case {
        const char* name;
        float wallZ; // 0: none
        bool clear;
        std::vector<uint32_t> colours;
    };
    // The path is traced as two straight segments, hand to apex and apex to target, with the apex
    // at z -5. A wall at z -2.5 cuts the first and one at z -7.5 the second; at 8 high, both stand
    // above the apex at 5. Each traced segment adds one line, so the number of colours is also the
    // number of traces.
    const Case cases[] = {
        {"a clear path", 0.0f, true, {kClear, kClear}},
        {"blocked on the way up: the second segment is not traced", -2.5f, false, {kBlocked}},
        {"blocked on the way down", -7.5f, false, {kClear, kBlocked}},
    };
    NpcDebugGrenadeCvar().SetInt(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameDebugShapesStatic().Clear();
        PhysicsObject* wall = c.wallZ < 0.0f ? test::AddStaticBox(Vec3{-2.0f, 0.0f, c.wallZ - 0.1f},
                                                                  Vec3{2.0f, 8.0f, c.wallZ + 0.1f})
                                             : nullptr;
        // Mind the argument order: the apex comes first, before origin and target. All three are
        // Vec3, so swapping them compiles without complaint.
        EXPECT_EQ(m_soldier->IsTossPathClear(apex, origin, target), c.clear);
        const std::vector<const DebugShapeEntry*> lines = Lines();
        // An ASSERT because the loop indexes both lists together and lines[0] is read after it.
        ASSERT_EQ(lines.size(), c.colours.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i]->m_kind, uint32_t(kDebugShapeLine));
            EXPECT_EQ(lines[i]->m_colour, c.colours[i]);
            EXPECT_FLOAT_EQ(lines[i]->m_duration, 5.0f);
        }
        ExpectNear(lines[0]->m_p0, origin, 1e-6f);
        ExpectNear(lines[0]->m_p1, apex, 1e-6f);
        if (wall != nullptr) PhysicsWorld::DeleteObject(wall);
    }
    // Without the cvar nothing is drawn.
    NpcDebugGrenadeCvar().SetInt(0);
    GameDebugShapesStatic().Clear();
    EXPECT_TRUE(m_soldier->IsTossPathClear(apex, origin, target));
    EXPECT_EQ(GameDebugShapesStatic().GetCount(), 0u);
}

// --- The release ------------------------------------------------------------------------------

TEST_F(SoldierGrenadesTest, TheGrenadeLeavesTheHandBoneWithTheTossVelocity) {
    m_soldier->m_numGrenades = 2;
    // Set by hand, without a check before it: the release uses whatever velocity the field holds
    // and does not compute one.
    m_soldier->m_vecTossVelocity = Vec3{1.0f, 5.0f, -3.0f};
    m_soldier->ThrowGrenade();

    const std::vector<ai::BaseEntity*> grenades = LiveOf("HandGrenade");
    ASSERT_EQ(grenades.size(), 1u);
    auto* grenade = HandGrenade::Cast(grenades[0]);
    ASSERT_NE(grenade, nullptr);
    const Matrix4& hand = m_soldier->GetBoneWorldTransform(m_soldier->FindBone("Rwrist"));
    ExpectNear(grenade->GetWorldPosition(), hand.GetTranslation(), 1e-4f);
    // Compares an axis of the rotation, so the grenade has to take over the hand's orientation as
    // well as its place.
    ExpectNear(grenade->GetWorldTransform().GetRow(2), hand.GetRow(2), 1e-4f);
    ASSERT_NE(grenade->m_physicsObject, nullptr);
    ExpectNear(grenade->m_physicsObject->GetLinearVelocity(), Vec3{1.0f, 5.0f, -3.0f}, 1e-4f);
    EXPECT_EQ(grenade->m_owner, m_soldier->m_id);
    EXPECT_FLOAT_EQ(grenade->m_detonateCountdown, 5.0f);
    EXPECT_EQ(m_soldier->m_numGrenades, 1);
    // A throw holds back the next check for five seconds, against one second after a mere check.
    EXPECT_FLOAT_EQ(m_soldier->m_grenadeCheckTimer, Now() + 5.0f);
}

// ThrowGrenade does not test the count itself; that is the job of CanThrowGrenade. A caller that
// skips the check still gets a grenade, and the count goes from 0 to -1.
TEST_F(SoldierGrenadesTest, TheCountFallsOnlyWithoutTheDebugCvarAndMayGoBelowZero) {
    struct Case {
        const char* name;
        int32_t debug;
        int32_t before;
        int32_t after;
    };
    const Case cases[] = {
        {"npc_dbgGrenade 1 with num_grenades 0", 1, 0, 0},
        {"a forced throw without grenades", 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NpcDebugGrenadeCvar().SetInt(c.debug);
        m_soldier->m_numGrenades = c.before;
        m_soldier->m_vecTossVelocity = Vec3{0.0f, 4.0f, -6.0f};
        // The first case's grenade is still alive in the second, so the count is compared with its
        // value just before the throw instead of with 1.
        const size_t before = LiveOf("HandGrenade").size();
        m_soldier->ThrowGrenade();
        EXPECT_EQ(LiveOf("HandGrenade").size(), before + 1) << "a grenade flies";
        EXPECT_EQ(m_soldier->m_numGrenades, c.after);
    }
}

TEST_F(SoldierGrenadesTest, NothingIsLeftOfAThrowThatFindsNoGrenadeButTheThrowIsSpent) {
    struct Case {
        const char* def;
        int32_t errors;
    };
    // A crate is no grenade; a grenade without a model has no body to fly
    // with (the grenade logs it).
    for (const Case& c : {Case{"soldier_crate", 0}, Case{"soldier_bare", 1}}) {
        SCOPED_TRACE(c.def);
        Soldier* soldier = SpawnSoldier(c.def, Vec3{3.0f, 0.5f, 0.0f});
        ASSERT_NE(soldier, nullptr);
        // Counted after the soldier has spawned, so that only what the throw leaves behind could
        // change it. The log is cleared at the same point, to keep messages from spawning out of
        // the error count.
        const size_t entities = LiveOf("BaseEntity").size();
        m_log->Clear();
        soldier->m_numGrenades = 1;
        soldier->ThrowGrenade();
        EXPECT_EQ(LiveOf("BaseEntity").size(), entities) << "removed at once";
        EXPECT_EQ(m_log->Count(LOG_ERROR), c.errors);
        // A failed spawn costs as much as a successful throw: the grenade is gone and the five
        // second wait runs. A soldier with a bad def therefore doesn't retry at once.
        EXPECT_EQ(soldier->m_numGrenades, 0);
        EXPECT_FLOAT_EQ(soldier->m_grenadeCheckTimer, Now() + 5.0f);
    }
}

// Covers both fallbacks in one throw: the missing bone moves the start to the eye, and the missing
// def key leads to the def called 'HandGrenade', recognised by its countdown of 3. The fixture's
// own soldier throws nothing here, so exactly one grenade is expected.
TEST_F(SoldierGrenadesTest, WithTheDefaultKeysAHandGrenadeLeavesFromTheEye) {
    // The walker has no "r_hand_low_joint".
    Soldier* soldier = SpawnSoldier("soldier_default_keys", Vec3{3.0f, 0.5f, 0.0f});
    ASSERT_NE(soldier, nullptr);
    soldier->m_vecTossVelocity = Vec3{0.0f, 4.0f, -6.0f};
    soldier->ThrowGrenade();
    const std::vector<ai::BaseEntity*> grenades = LiveOf("HandGrenade");
    ASSERT_EQ(grenades.size(), 1u);
    auto* grenade = HandGrenade::Cast(grenades[0]);
    ASSERT_NE(grenade, nullptr);
    EXPECT_FLOAT_EQ(grenade->m_detonateCountdown, 3.0f) << "the def named HandGrenade";
    ExpectNear(grenade->GetWorldPosition(), soldier->GetEyePoint(), 1e-4f);
    ASSERT_NE(grenade->m_physicsObject, nullptr);
    ExpectNear(grenade->m_physicsObject->GetLinearVelocity(), Vec3{0.0f, 4.0f, -6.0f}, 1e-4f);
}

} // namespace
} // namespace kyv::game
