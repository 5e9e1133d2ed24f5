// The on-foot player's aim trace and ranged fire over a small player model
// (a chain of bones with the fire joint) and static boxes in front of the
// camera: where the aim ray starts, what is under the crosshair and whether
// it is an ally creature, a weapon blocked by a wall, the shot interval of
// the def, automatic and single hand shots paid with weapon energy, the
// bolt's direction from the fire joint, and the trigger released when the
// range attack is interrupted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "PlayerTestModel.h"
#include "core/FileServer.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "creatures/weapons/Shield.h"
#include "creatures/weapons/WeaponBase.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsTraces.h"
#include "render/Camera.h"
#include "render/ModelManager.h"
#include "support/TempDataFolder.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/ai/AIManager.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/DataDesc.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThreadBase.h"

namespace kyv::game {
namespace {

// A player whose states wait forever, so that the state a test starts
// keeps running.
class PlayerFireTestStates : public PlayerCharacter {
public:
    // The defs name this class by the string given here, and RegisterTestClasses registers it with
    // PlayerCharacter as its parent. The constructor below sets the same info on the instance, so
    // Spawn and Cast agree about the type.
    static inline ClassInfo s_info = test::MakeTestClassInfo<PlayerFireTestStates>("PlayerFireTestStates");
    PlayerFireTestStates() { SetClass(&s_info); }
    const ai::DataDescHeader* GetDataDesc() const override;
    // Asks to wait every time it runs, so a state bound to it never finishes by itself. A change
    // of the running state must then come from the test or from the interrupt under test.
    int32_t StateWait(int32_t& stage) {
        stage = 1;
        return kStateResultWait;
    }
};

using PlayerFireTestDesc = ai::DataDescFor<PlayerFireTestStates>;
// Three state ids share the one waiting handler. The range attack and the casted away state are
// the two ends of the interrupt test, and idle gives the player a state to rest in.
constexpr ai::DataDescEntry kPlayerFireTestStateEntries[] = {
    PlayerFireTestDesc::State<&PlayerFireTestStates::StateWait>("StateIdle", "STATE_IDLE", kStateIdle),
    PlayerFireTestDesc::State<&PlayerFireTestStates::StateWait>("StateFire", "STATE_RANGE_ATTACK",
                                                                kStateRangeAttack),
    PlayerFireTestDesc::State<&PlayerFireTestStates::StateWait>("StateCastedAway", "STATE_CASTED_AWAY",
                                                                kStateCastedAway),
};
// Chains to the base character's description, so what that one describes stays reachable from the
// test class next to the three states above.
constexpr ai::DataDescHeader kPlayerFireTestStatesDesc =
    ai::MakeDataDesc(kPlayerFireTestStateEntries, "PlayerFireTestStates", &g_baseCharacterDataDesc);
// Virtual override through which the entity's code reaches the table above; without it the test
// class would answer with the description it inherits and the waiting states would not be used.
const ai::DataDescHeader* PlayerFireTestStates::GetDataDesc() const {
    return &kPlayerFireTestStatesDesc;
}

// The fire_rate values are shots a minute: 600 gives 60 / 600 = 0.1 s between shots. The hands
// defs turn the ranged weapon off so that shots leave the fire joint as bolts. The bolt's damage
// of 10 is the base that the damage scale of the bolt test multiplies.
constexpr const char* kPlayerFireDefs =
    "Def = {"
    " player = { class = 'PlayerCharacter', model = 'models/test/player', health = 100 },"
    " hands = { class = 'PlayerCharacter', model = 'models/test/player', health = 100,"
    "   use_ranged_weapon = false, fire_rate = 600 },"
    " hands_fast = { class = 'PlayerCharacter', model = 'models/test/player', use_ranged_weapon = false,"
    "   fire_rate = 1200 },"
    " hands_slow = { class = 'PlayerCharacter', model = 'models/test/player', use_ranged_weapon = false,"
    "   fire_rate = 3 },"
    " hands_zero = { class = 'PlayerCharacter', model = 'models/test/player', use_ranged_weapon = false,"
    "   fire_rate = 0 },"
    " stated = { class = 'PlayerFireTestStates', model = 'models/test/player', health = 100 },"
    " PlayerShield = { class = 'Shield', no_dynamic_light = true },"
    " rifle = { class = 'WeaponAKM', model = 'models/test/rifle', clip_size = 30, default_ammo = 30,"
    "   bind_bone = 'LP_left' },"
    " creature = { class = 'BaseMonster' },"
    " marker = { class = 'BaseEntity' },"
    " DisrupterProjectile = { class = 'DisrupterProjectile', speed = 50, damage = 10 },"
    "}";

// Each bone is the child of the one before it, so Fire_01 has index 3 and the valid indices are 0
// to 3. LP_left is the bone the rifle's def binds to, and Fire_01 is the one the player looks up
// as its fire joint.
constexpr const char* kPlayerFireBones[] = {"root", "LP_right", "LP_left", "Fire_01"};

// The camera behind the player at head height, looking along -z.
const Vec3 kPlayerFireEye{0.0f, 1.5f, 3.0f};
// With the eye above this gives a level ray along -z at x 0 and y 1.5. For a player at the origin
// the aim ray then starts at (0, 1.5, 0), so the z of a hit is minus its distance ahead of the
// player.
const Vec3 kPlayerFireLook{0.0f, 1.5f, -10.0f};

// Puts a camera, model files on disk and the managers for models and AI around the creature world.
// The tests call the player's aim and fire methods directly, with the clock held still, so the
// numbers of a frame depend on nothing else.
class PlayerFireTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kPlayerFireDefs; }
    // The defs name the test class, so it has to be known before a test spawns the "stated"
    // player. The parent is given by name and must match the class the C++ type derives from.
    void RegisterTestClasses() override {
        test::RegisterTestClass(PlayerFireTestStates::s_info, "PlayerCharacter");
    }

    // The order matters: the models are written before the folder is indexed, and the file index
    // and both managers exist before the base class builds the world in which entities load their
    // models.
    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_player_fire"));
        std::filesystem::create_directories(m_data.Data() + "/models/test");
        WriteModel("player", kPlayerFireBones, 4);
        const char* rifleBones[] = {"root", "barrel"};
        WriteModel("rifle", rifleBones, 2);
        ASSERT_TRUE(m_data.Index());
        ASSERT_NE(ModelManager::Create(), nullptr);
        ASSERT_NE(ai::AIManager::Create(), nullptr);
        CreatureWorldTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure has
        // to be asked for here before more is built on the world.
        if (HasFatalFailure()) return;
        GetGameTimer().SetGameTime(10.0f);
        // The frame step of 0.1 s enters the expected numbers of the firing tests: a refill rate
        // of 50 a second adds 5 a frame, and the lowering timer drops by 0.1.
        GetGameTimer().SetDelta(0.1f);
        ai::AiStimuli::Clear();
        LookFrom(kPlayerFireEye, kPlayerFireLook);
    }
    // Google Test runs this even when SetUp stopped at a failed ASSERT, which is why the model
    // manager is checked for null below. The steps go roughly backwards through SetUp: the world
    // goes before the managers its entities use.
    void TearDown() override {
        // The current camera is a global pointer to a member of this fixture, so it must be
        // dropped before the fixture is destroyed.
        SetCurrentCamera(nullptr);
        ai::AiStimuli::Clear();
        GetGameTimer().SetDelta(0.0f);
        CreatureWorldTest::TearDown();
        ai::AIManager::Destroy();
        // Deleting a physics object and freeing it are separate steps. This comes after the
        // world's teardown so that bodies deleted there are freed too and do not reach the next
        // test.
        PhysicsWorld::FreeDeletedObjects();
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        // The file server lets go of the folder before the folder is removed from disk.
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // The array arrives as a plain pointer, so the count must match its length: 4 for the player's
    // bones and 2 for the rifle's.
    void WriteModel(const char* name, const char* const* bones, size_t count) {
        test::WriteChainModel(m_data.Data(), name, bones, count);
    }

    // A player of the def at the origin facing -z.
    template <class T = PlayerCharacter> T* NewPlayer(const char* def = "player") {
        // A unique name lets one test spawn several players of the same def. The result is null
        // when the spawn fails or gives another type, so callers assert on it before use.
        T* player = Spawn<T>(def, m_container->GenerateUniqueName(def));
        if (player != nullptr) player->SetPos(Vec3{});
        return player;
    }
    // The rifle in the player's hand, in ranged mode.
    WeaponBase* HoldRifle(PlayerCharacter& player) {
        // The checks here are EXPECT because an ASSERT needs a function that returns void. A
        // failed spawn therefore comes back as null and the caller has to stop. Putting the rifle
        // in the hand is expected to leave melee mode as well.
        auto* rifle = WeaponBase::Cast(Spawn("rifle", m_container->GenerateUniqueName("rifle")));
        EXPECT_NE(rifle, nullptr);
        if (rifle != nullptr) player.SetRangedWeapon(rifle);
        EXPECT_FALSE(player.m_meleeMode);
        return rifle;
    }
    // The global camera pointer refers to m_camera itself, so a later call moves the camera that
    // is already current. The aim reads it at the next UpdateAiming or GetCameraRayStart.
    void LookFrom(const Vec3& eye, const Vec3& target) {
        m_camera.m_position = eye;
        m_camera.m_target = target;
        SetCurrentCamera(&m_camera);
    }
    // A box of level geometry between the corners; the owner and its flags
    // are the test's.
    static PhysicsObject* Box(const Vec3& min, const Vec3& max, ai::BaseEntity* owner = nullptr,
                              uint32_t ownerFlags = 0) {
        // The owner and its flags are written straight into the body, since they decide what the
        // aim makes of a hit. Without an owner the body acts as plain level geometry.
        PhysicsObject* body = test::AddStaticBox(min, max);
        EXPECT_NE(body, nullptr);
        if (body != nullptr) {
            body->m_owner = owner;
            body->m_ownerFlags = ownerFlags;
        }
        return body;
    }
    // Live bolts in the container.
    std::vector<DisrupterProjectile*> Bolts() const {
        // Walks the whole container on each call, so the result is a snapshot. A bolt that was
        // removed may still be listed, and it is skipped so that a test can call Remove and count
        // again at once.
        std::vector<DisrupterProjectile*> bolts;
        const ai::EntityList& all = m_container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) {
            DisrupterProjectile* bolt = DisrupterProjectile::Cast(all.GetAt(i));
            if (bolt != nullptr && !bolt->IsRemoved()) bolts.push_back(bolt);
        }
        return bolts;
    }
    // Compares each axis by itself. The default of 1e-4 suits points near the origin; the test
    // with a point 1000 away passes 1e-2, since neighbouring floats there are already about 6e-5
    // apart.
    static void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f) {
        EXPECT_NEAR(actual.x, expected.x, tolerance);
        EXPECT_NEAR(actual.y, expected.y, tolerance);
        EXPECT_NEAR(actual.z, expected.z, tolerance);
    }

    test::TempDataFolder m_data;
    Camera m_camera;
};

// --- The def and the aim ray -------------------------------------------------------------

TEST_F(PlayerFireTest, TheDefsFireRateGivesTheShotIntervalWithinItsBounds) {
    struct Case {
        const char* def;
        float interval;
    };
    // 1200 a minute would be 0.05 s and 3 would be 20 s: both are held; 0
    // leaves the class's interval.
    const Case cases[] = {{"hands_fast", 0.1f}, {"hands_slow", 10.0f}, {"hands_zero", 0.5f}, {"hands", 0.1f}};
    // The interval comes from the def, so each case spawns a player of its own. "hands" gives 60 /
    // 600 = 0.1 s, which is also the lower bound that "hands_fast" is held to.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        PlayerCharacter* player = NewPlayer(c.def);
        ASSERT_NE(player, nullptr);
        EXPECT_FLOAT_EQ(player->m_timeBetweenShots, c.interval);
        EXPECT_EQ(player->m_fireJoint, player->FindBone("Fire_01"));
        // The equality above would also hold if both lookups failed in the same way; this shows
        // that the bone was really found.
        EXPECT_GE(player->m_fireJoint, 0);
    }
}

// The start is the eye plus the view direction times the player's distance along it, held to 0 or
// more. Off the ray: the eye (0, 1, 0) looks along +x and the player is at x 3, so the start is
// (3, 1, 0). Behind the camera: (8 - 3) * -1 = -5 is held to 0, which leaves the eye. Equal eye
// and target give no direction, and the eye is returned as well.
TEST_F(PlayerFireTest, TheAimRayStartsAtThePlayerProjectedOntoTheCameraRay) {
    struct Case {
        const char* what;
        Vec3 eye, target, player, start;
    };
    const Case cases[] = {
        {"player in front", {0, 1.5f, 3}, {0, 1.5f, -10}, {0, 0, 0}, {0, 1.5f, 0}},
        {"player off the ray", {0, 1, 0}, {10, 1, 0}, {3, 0, 2}, {3, 1, 0}},
        {"player behind the camera", {0, 1.5f, 3}, {0, 1.5f, -10}, {0, 0, 8}, {0, 1.5f, 3}},
        {"camera without a direction", {1, 2, 3}, {1, 2, 3}, {0, 0, 0}, {1, 2, 3}},
    };
    PlayerCharacter* player = NewPlayer();
    ASSERT_NE(player, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LookFrom(c.eye, c.target);
        player->SetPos(c.player);
        ExpectNear(player->GetCameraRayStart(), c.start);
    }
}

// --- What is under the crosshair ------------------------------------------------------------

TEST_F(PlayerFireTest, TheAimTakesTheEntityUnderTheCrosshairAndTellsAnAllyCreature) {
    PlayerCharacter* player = NewPlayer();
    ASSERT_NE(player, nullptr);
    WeaponBase* rifle = HoldRifle(*player);
    ASSERT_NE(rifle, nullptr);
    // UpdateAiming hands the aim point on to the held weapon and to the shield, so both must exist
    // before the cases compare their points with the player's.
    Shield* shield = player->GetShield();
    ASSERT_NE(shield, nullptr);
    ai::BaseEntity* creature = Spawn("creature", "creature");
    ai::BaseEntity* marker = Spawn("marker", "marker");
    ASSERT_NE(creature, nullptr);
    ASSERT_NE(marker, nullptr);
    // A target 5 ahead of the player, in the middle of the view.
    PhysicsObject* target = Box(Vec3{-1, 0, -6}, Vec3{1, 3, -5});
    ASSERT_NE(target, nullptr);

    // One box stands for each kind of target: a case changes its owner, the owner's flags, the
    // owner's group and the dead bit. The geometry stays, so the aim point is the same in every
    // row and only the verdict about the owner differs.
    struct Case {
        const char* what;
        ai::BaseEntity* owner;
        uint32_t ownerFlags;
        int32_t group; // the owner's relationship group (the player's is 0)
        bool dead;
        bool aimed; // the owner becomes the aiming entity
        bool friendly;
    };
    // To be friendly the owner has to be a creature, alive and of the player's group; each of the
    // first four rows after the first drops one of these. The last two rows have no aiming entity
    // at all, and so no friend either.
    const Case cases[] = {
        {"an allied creature", creature, 0, 0, false, true, true},
        {"an allied entity that is no creature", marker, 0, 0, false, true, false},
        {"a creature of another group", creature, 0, 5, false, true, false},
        {"a dead allied creature", creature, 0, 0, true, true, false},
        {"a creature's body marked as level geometry", creature, 0x4, 0, false, false, false},
        {"a body without an owner", nullptr, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target->m_owner = c.owner;
        target->m_ownerFlags = c.ownerFlags;
        if (c.owner != nullptr) {
            // The creature is shared between rows, so its group is set each time. Without this the
            // dead creature would keep group 5 from the row before and be unfriendly for the wrong
            // reason.
            ASSERT_TRUE(c.owner->SetRelationshipGroup(c.group));
            // Changes the dead bit alone and keeps the other flags. The bit operations promote to
            // int, hence the cast back to the 8-bit field.
            c.owner->m_flags =
                uint8_t(c.dead ? c.owner->m_flags | ai::kEntityDead : c.owner->m_flags & ~ai::kEntityDead);
        }
        // Starts from the opposite of the expected value, so a call that leaves the flag untouched
        // fails the case.
        player->m_aimingToFriendly = !c.friendly;
        player->UpdateAiming();
        // An entity id of -1 means that nothing is aimed at. The point below is expected on the
        // box's near face at z -5 even then, because a hit without a usable owner still gives a
        // place to shoot at.
        EXPECT_EQ(player->m_aimingEntity.value, c.aimed ? c.owner->m_id.value : -1);
        EXPECT_EQ(player->m_aimingToFriendly, c.friendly);
        ExpectNear(player->m_aimingPoint, Vec3{0, 1.5f, -5});
        ExpectNear(rifle->m_npcAimingPoint, player->m_aimingPoint);
        ExpectNear(shield->m_aimingPoint, player->m_aimingPoint);
    }
    creature->m_flags = uint8_t(creature->m_flags & ~ai::kEntityDead);

    // Nothing in the line: the point 1000 ahead of the ray's start.
    target->m_owner = nullptr;
    // The deletion is only complete after FreeDeletedObjects; the box must be gone from the world
    // before the next trace, or the ray would end at z -5 again.
    PhysicsWorld::DeleteObject(target);
    PhysicsWorld::FreeDeletedObjects();
    player->m_aimingToFriendly = true;
    player->UpdateAiming();
    EXPECT_EQ(player->m_aimingEntity.value, -1);
    EXPECT_FALSE(player->m_aimingToFriendly);
    ExpectNear(player->m_aimingPoint, Vec3{0, 1.5f, -1000}, 1e-2f);
    ExpectNear(rifle->m_npcAimingPoint, player->m_aimingPoint, 1e-2f);

    // A camera out of the world aims nothing: the last aim stays.
    const float nan = std::nanf("");
    // One NaN coordinate is enough to make the view ray unusable. The point (1, 2, 3) set next
    // lies nowhere near the ray, so finding it unchanged shows that the call wrote no new aim.
    LookFrom(Vec3{nan, 1.5f, 3.0f}, kPlayerFireLook);
    player->m_aimingPoint = Vec3{1, 2, 3};
    player->UpdateAiming();
    ExpectNear(player->m_aimingPoint, Vec3{1, 2, 3});
}

TEST_F(PlayerFireTest, AWeaponRightAgainstAWallIsBlocked) {
    // The trace count is part of the contract: the view ray always costs one, and a rifle whose
    // aim point is not already within reach costs a second one from the weapon to that point.
    struct Case {
        const char* what;
        bool rifle;
        float wallDistance;
        bool obstacle; // a box across the line from the weapon, off the view ray
        bool ownBody;  // a body of the player's own just before the weapon (a hit box)
        bool blocked;
        uint32_t traces;
    };
    // With the rifle at (-0.1, 1.4, 0) a wall at 0.5 puts the aim point about 0.52 away, which
    // blocks at once; a wall at 5 needs the second trace. Hands at (-0.3, 1.3, 0) are about 0.62
    // from the near wall, and they never make the second trace here, so a box in front of them
    // goes unnoticed.
    const Case cases[] = {
        // The aim point is within reach of the weapon: no second trace.
        {"rifle 0.5 from a wall", true, 0.5f, false, false, true, 1},
        {"rifle 5 from a wall", true, 5.0f, false, false, false, 2},
        {"rifle with something before its muzzle", true, 5.0f, true, false, true, 2},
        {"rifle behind the player's own body", true, 5.0f, false, true, false, 2},
        {"hands 0.5 from a wall", false, 0.5f, false, false, true, 1},
        {"hands 5 from a wall", false, 5.0f, false, false, false, 1},
        {"hands with something before them", false, 5.0f, true, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerCharacter* player = NewPlayer(c.rifle ? "player" : "hands");
        ASSERT_NE(player, nullptr);
        if (c.rifle) {
            ASSERT_NE(HoldRifle(*player), nullptr);
        }
        std::vector<PhysicsObject*> bodies;
        // The wall is 1 thick with its near face exactly at the case's distance, and it is wide
        // enough for both the view ray and the line from the weapon.
        bodies.push_back(Box(Vec3{-5, 0, -c.wallDistance - 1}, Vec3{5, 3, -c.wallDistance}));
        // The weapon is held at (-0.1, 1.4, 0) with the rifle beside a sword,
        // at (-0.3, 1.3, 0) with the hands; the view ray runs at x 0, y 1.5.
        if (c.obstacle) bodies.push_back(Box(Vec3{-0.2f, 1.3f, -1.2f}, Vec3{-0.05f, 1.45f, -0.8f}));
        // This box lies across the view ray as well as the weapon's line. If the player's own
        // bodies counted, the aim point would be 0.4 ahead and the rifle would be blocked after
        // one trace; the expected two traces show that both skip it.
        if (c.ownBody) bodies.push_back(Box(Vec3{-0.4f, 1.1f, -0.6f}, Vec3{0.4f, 1.7f, -0.4f}, player));
        player->m_weaponBlockedByWall = !c.blocked;
        // The statistics keep counting across cases, so the case is judged by the difference over
        // one call.
        const uint32_t before = GetTraceStats().m_traceLine;
        player->UpdateAiming();
        EXPECT_EQ(player->m_weaponBlockedByWall, c.blocked);
        EXPECT_EQ(GetTraceStats().m_traceLine - before, c.traces);
        // The bodies go before the player, because one of them may hold the player as its owner.
        // Freeing them also keeps the walls of this case out of the next one's traces.
        for (PhysicsObject* body : bodies) PhysicsWorld::DeleteObject(body);
        PhysicsWorld::FreeDeletedObjects();
        player->Remove();
    }
}

// --- Firing -------------------------------------------------------------------------------------

TEST_F(PlayerFireTest, AutomaticHandShotsArePaidWithWeaponEnergyThatRefillsWhenShort) {
    PlayerCharacter* player = NewPlayer("hands");
    ASSERT_NE(player, nullptr);
    // The frame table below rests on this interval, so the test stops here if the def gives
    // another one.
    ASSERT_FLOAT_EQ(player->m_timeBetweenShots, 0.1f);
    player->m_weaponMaxEnergy = 100.0f;
    player->m_weaponEnergyRegenerateRate = 50.0f; // 5 a frame of 0.1 s
    player->m_fireAutoEnergy = 20.0f;
    player->m_isFiring = true;

    // Each frame: the energy after it and whether a bolt left. The shot
    // starts the interval again: the frame after it neither fires nor
    // refills.
    struct Frame {
        float energy;
        bool shot;
    };
    // The shot costs 20. From 10 the first two frames refill to 15 and 20 without firing, as the
    // energy was short when each began. The third finds 20, pays it and fires; the fourth is
    // inside the new interval; the fifth refills to 5.
    player->m_weaponEnergy = 10.0f;
    player->m_timeFromLastShot = 0.15f;
    const Frame frames[] = {{15.0f, false}, {20.0f, false}, {0.0f, true}, {0.0f, false}, {5.0f, false}};
    // Bolts are not removed between frames, so the count is cumulative and is carried on through
    // the later parts of this test.
    size_t bolts = 0;
    for (size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(i);
        // Set back to 0 before each call, so a positive value afterwards must come from that very
        // frame, also from those that could not fire.
        player->m_weaponLowerTimer = 0.0f;
        player->UpdateRangedFire();
        EXPECT_FLOAT_EQ(player->m_weaponEnergy, frames[i].energy);
        if (frames[i].shot) ++bolts;
        EXPECT_EQ(Bolts().size(), bolts);
        // Firing keeps the weapon raised.
        EXPECT_GT(player->m_weaponLowerTimer, 0.0f);
    }

    // Under energizer every interval fires and nothing is spent.
    player->energizer = true;
    // With no energy at all, a bolt can only come from the energizer. The 0.05 s since the last
    // shot is short of the interval by itself, so the shot also shows that the frame's 0.1 s is
    // added before the interval is checked.
    player->m_weaponEnergy = 0.0f;
    player->m_timeFromLastShot = 0.05f;
    player->UpdateRangedFire();
    EXPECT_FLOAT_EQ(player->m_weaponEnergy, 0.0f);
    EXPECT_EQ(Bolts().size(), bolts + 1);

    // Released: the energy refills up to the capacity, the lowering timer runs.
    player->energizer = false;
    player->m_isFiring = false;
    // A frame's refill would give 98 + 5 = 103, which is held to the capacity of 100. The 0.5 s
    // since the last shot is past the interval, so the missing bolt is due to the released trigger
    // and not to waiting.
    player->m_weaponEnergy = 98.0f;
    player->m_weaponLowerTimer = 1.0f;
    player->m_timeFromLastShot = 0.5f;
    player->UpdateRangedFire();
    EXPECT_FLOAT_EQ(player->m_weaponEnergy, 100.0f);
    EXPECT_FLOAT_EQ(player->m_weaponLowerTimer, 0.9f);
    EXPECT_EQ(Bolts().size(), bolts + 1);

    // A paused frame changes nothing.
    GetGameTimer().SetDelta(0.0f);
    // The trigger is held and 50 covers a shot's 20, so it is the zero frame time that keeps the
    // energy and the shot timer as they are.
    player->m_isFiring = true;
    player->m_weaponEnergy = 50.0f;
    const float sinceShot = player->m_timeFromLastShot;
    player->UpdateRangedFire();
    EXPECT_FLOAT_EQ(player->m_weaponEnergy, 50.0f);
    EXPECT_FLOAT_EQ(player->m_timeFromLastShot, sinceShot);
}

TEST_F(PlayerFireTest, ASingleShotIsPaidOrRefused) {
    struct Case {
        const char* what;
        bool energizer;
        float energy;
        float energyAfter;
        bool shot;
    };
    // A single shot costs 80: 100 - 80 = 20 is left, while 79 is one short, so nothing is taken
    // and no bolt leaves. The energizer row fires from 0 and stays at 0.
    const Case cases[] = {
        {"enough energy", false, 100.0f, 20.0f, true},
        {"too little energy", false, 79.0f, 79.0f, false},
        {"energizer", true, 0.0f, 0.0f, true},
    };
    PlayerCharacter* player = NewPlayer("hands");
    ASSERT_NE(player, nullptr);
    player->m_fireOnceEnergy = 80.0f;
    size_t bolts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->energizer = c.energizer;
        player->m_weaponEnergy = c.energy;
        // A value well away from 0, because the timer is expected to restart in every row, the
        // refused shot included. The weapon is raised in every row too.
        player->m_timeFromLastShot = 3.0f;
        player->m_weaponLowerTimer = 0.0f;
        player->FireOnce();
        EXPECT_FLOAT_EQ(player->m_weaponEnergy, c.energyAfter);
        EXPECT_FLOAT_EQ(player->m_timeFromLastShot, 0.0f);
        EXPECT_GT(player->m_weaponLowerTimer, 0.0f);
        if (c.shot) ++bolts;
        EXPECT_EQ(Bolts().size(), bolts);
    }

    // With a rifle in hand the single shot pulls its trigger.
    PlayerCharacter* rifleman = NewPlayer();
    ASSERT_NE(rifleman, nullptr);
    WeaponBase* rifle = HoldRifle(*rifleman);
    ASSERT_NE(rifle, nullptr);
    // No energy is needed on this path: the rifle's trigger is set even at 0, and the bolt count
    // stays at what the hand shots left.
    rifleman->m_weaponEnergy = 0.0f;
    rifleman->FireOnce();
    EXPECT_TRUE(rifle->m_fire);
    EXPECT_EQ(Bolts().size(), bolts);
}

TEST_F(PlayerFireTest, TheBoltLeavesTheFireJointTowardsTheAimPointButNeverBackwards) {
    PlayerCharacter* player = NewPlayer("hands");
    ASSERT_NE(player, nullptr);
    ASSERT_GE(player->m_fireJoint, 0);
    // A group other than the default 0, so that finding 3 on the bolt proves it was taken from the
    // player.
    ASSERT_TRUE(player->SetRelationshipGroup(3));
    player->m_rangeDamageScale = 2.0f;
    // Without spread the direction can be compared exactly. The damage scale of 2 set above turns
    // the def's 10 into the 20 expected on the bolt.
    player->m_shotDispersion = 0.0f;
    const Matrix4 joint = player->GetBoneWorldTransform(player->m_fireJoint);
    // The joint shoots along the negative third row of its world matrix. The bolt starts 0.2
    // behind the joint on that axis, so the start and not the joint itself is the origin of every
    // aim offset below.
    const Vec3 axis = (-joint.GetRow(2)).GetNormalized();
    const Vec3 start = joint.GetTranslation() - axis * 0.2f;

    struct Case {
        const char* what;
        Vec3 aim;
        Vec3 direction;
    };
    // A unit vector at right angles to the axis, for offsets that do not change how far ahead the
    // aim point is. It needs an axis that is not vertical, since the cross product would be zero
    // then.
    const Vec3 side = Cross(axis, Vec3{0, 1, 0}).GetNormalized();
    // 4 ahead and 3 aside is an offset of length 5, so the direction is 0.8 of the axis and 0.6 of
    // the side. An aim point 5 behind, or one on the start with no direction to it, falls back to
    // the axis.
    const Case cases[] = {
        {"ahead and aside", start + axis * 4.0f + side * 3.0f, (axis * 4.0f + side * 3.0f).GetNormalized()},
        {"behind the joint", start - axis * 5.0f + side * 1.0f, axis},
        {"on the start itself", start, axis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier bolts and the noise they made are cleared, so the single bolt and the stimulus
        // found below belong to this case's shot.
        for (DisrupterProjectile* bolt : Bolts()) bolt->Remove();
        ai::AiStimuli::Clear();
        player->m_aimingPoint = c.aim;
        // Calls the shot itself, past the interval and energy checks of UpdateRangedFire and
        // FireOnce; the aim point is set by hand because no UpdateAiming runs here.
        player->FireHandShot(false);
        const std::vector<DisrupterProjectile*> bolts = Bolts();
        ASSERT_EQ(bolts.size(), 1u);
        DisrupterProjectile* bolt = bolts[0];
        ExpectNear(bolt->GetWorldPosition(), start);
        ExpectNear(bolt->GetDir(), c.direction);
        EXPECT_EQ(bolt->GetOwner(), player);
        EXPECT_EQ(bolt->m_relationshipGroup, 3);
        EXPECT_TRUE(bolt->m_lanchedByPlayer);
        EXPECT_FLOAT_EQ(bolt->m_damageVal, 20.0f);
        // Creatures hear it like a firearm's shot.
        const ai::AiStimulus* heard =
            ai::AiStimuli::FindForSource(player->m_id.value, 2, GetGameTimer().GetGameTime());
        ASSERT_NE(heard, nullptr);
        EXPECT_EQ(heard->category, 1);
        EXPECT_FLOAT_EQ(heard->radius, 20.0f);
        ExpectNear(heard->position, start);
    }

    // Without the fire joint, or with one outside the skeleton, nothing
    // leaves.
    for (DisrupterProjectile* bolt : Bolts()) bolt->Remove();
    // -1 stands for no joint, and 99 lies past the four bones of the model. Both must be turned
    // away before the index is used to read a bone's transform.
    for (int32_t joint : {-1, 99}) {
        SCOPED_TRACE(joint);
        player->m_fireJoint = joint;
        player->FireHandShot(true);
        EXPECT_TRUE(Bolts().empty());
    }
}

TEST_F(PlayerFireTest, InterruptingTheRangeAttackReleasesTheTrigger) {
    auto* player = NewPlayer<PlayerFireTestStates>("stated");
    ASSERT_NE(player, nullptr);
    WeaponBase* rifle = HoldRifle(*player);
    ASSERT_NE(rifle, nullptr);
    // Both sides of the trigger are on before the interrupt: the rifle's own fire flag here and
    // the player's firing flag next. The test expects both to be off afterwards.
    ASSERT_TRUE(rifle->SetFire(true));
    player->m_isFiring = true;
    // The thread is emptied first so that the range attack is the running entry; the ASSERT below
    // makes sure of it, or the interrupt would be tested from another state.
    player->m_stateThread.Clear();
    player->m_stateThread.GotoState(kStateRangeAttack, 0.0f);
    ASSERT_EQ(test::ReadRunningEntry(player->m_stateThread).id, kStateRangeAttack);

    // The return value says that the interrupt was accepted. The requested state is then the
    // running one, and it stays so because its handler waits forever.
    EXPECT_TRUE(player->OnStateInterrupt(kStateCastedAway));
    EXPECT_FALSE(player->m_isFiring);
    EXPECT_FALSE(rifle->m_fire);
    EXPECT_EQ(test::ReadRunningEntry(player->m_stateThread).id, kStateCastedAway);
}

} // namespace
} // namespace kyv::game
