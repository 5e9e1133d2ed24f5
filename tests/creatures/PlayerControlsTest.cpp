// The on-foot controls: the pl_* commands act in control mode 16 only and
// let go in every mode, the keys bound in mode 16 reach the player and are
// let go when the mode changes, the use action by the target's kind, the
// camera direction handed to the player, the pad; and the use search (its
// reach, its cone, the nearest direction, one event per change, its pace,
// the highlight and when it finds nothing).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/ImpulseManager.h"
#include "core/ImpulseSystem.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/player/PlayerControls.h"
#include "creatures/props/Items.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/entity/StateNames.h"

namespace kyv::game {
namespace {

constexpr float kCtlDt = 0.05f;
constexpr float kCtlRadians = 3.14159265f / 180.0f;

// A usable entity of a chosen use kind that notes how it is used and
// answers as told.
class CtlUsable : public ai::BaseEntity {
public:
    static ClassInfo s_info;
    CtlUsable() {
        SetClass(&s_info);
        m_flags |= ai::kEntityUsable;
    }
    bool Use(ai::BaseEntity* activator, ai::BaseEntity* caller, int32_t value) override {
        m_uses.push_back({activator, caller, value});
        return m_answer;
    }
    int32_t GetUseableType() const override { return m_type; }
    struct Call {
        ai::BaseEntity* activator;
        ai::BaseEntity* caller;
        int32_t value;
    };
    std::vector<Call> m_uses;
    int32_t m_type = 0;
    bool m_answer = true;
};
ClassInfo CtlUsable::s_info = test::MakeTestClassInfo<CtlUsable>("CtlUsable");

// An item that notes the highlight levels it is given.
class CtlItem : public ItemBase {
public:
    static ClassInfo s_info;
    CtlItem() { SetClass(&s_info); }
    bool InitPhysics() override { return true; }
    void SetUseHighlight(int32_t level) override { m_levels.push_back(level); }
    std::vector<int32_t> m_levels;
};
ClassInfo CtlItem::s_info = test::MakeTestClassInfo<CtlItem>("CtlItem");

constexpr const char* kCtlDefs = "Def = {"
                                 " player = { class = 'PlayerCharacter' },"
                                 " usable = { class = 'CtlUsable' },"
                                 " item = { class = 'CtlItem' },"
                                 "}";

// Runs console text through the program's command buffer (";" splits it).
bool CtlRun(const char* text) {
    CommandBuffer& buffer = GetCommandBuffer();
    if (!buffer.Append(text) || !buffer.Append("\n")) return false;
    buffer.Execute();
    return true;
}

// Keeps the use-target events it hears.
class CtlUseEvents : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        m_heard.push_back({int32_t(event.param1), int32_t(event.param2)});
        return true;
    }
    std::vector<std::vector<int32_t>> m_heard;
};

class PlayerControlsTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kCtlDefs; }
    void RegisterTestClasses() override {
        test::RegisterTestClass(CtlUsable::s_info, "BaseEntity");
        if (HasFatalFailure()) return;
        test::RegisterTestClass(CtlItem::s_info, "ItemBase");
    }
    void SetUp() override {
        test::CreatureWorldTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
        ASSERT_TRUE(ai::animtest::MakeStrider(m_rig));
        ASSERT_TRUE(ImpulseSystem::Init());
        m_bindings = ImpulseManager::Get();
        ASSERT_NE(m_bindings, nullptr);
        m_bindings->SetControlModeValue(kPlayerControlMode);
        RegisterPlayerControlCommands();
        GetCommandBuffer().Clear();
        GetBindingCommandBuffer().Clear();
        m_player = Spawn<PlayerCharacter>("player", "player");
        ASSERT_NE(m_player, nullptr);
        m_player->SetRenderModel(&m_rig.Model());
        m_player->m_stateThread.Clear();
        GetGameTimer().SetDelta(kCtlDt);
    }
    void TearDown() override {
        ImpulseSystem::Shutdown();
        ImpulseManager::Destroy();
        GetCommandBuffer().Clear();
        GetBindingCommandBuffer().Clear();
        if (Kernel* kernel = GetKernel()) kernel->Dispatch();
        test::CreatureWorldTest::TearDown();
    }

    // The player's chest, where the use search looks from.
    Vec3 Chest() const {
        return m_player->GetWorldPosition() + Vec3(0.0f, PlayerCharacter::kUseChestHeight, 0.0f);
    }
    // The point at that distance from the chest, the angle to the right of
    // the view (straight ahead along -z).
    Vec3 FromChest(float distance, float degreesRight) const {
        const float a = degreesRight * kCtlRadians;
        return Chest() + Vec3(std::sin(a), 0.0f, -std::cos(a)) * distance;
    }
    // An entity of the def centred at the point, with a small static body
    // of its own that the search's overlap meets.
    template <class T> T* Place(const char* def, const Vec3& at) {
        T* entity = Spawn<T>(def, def);
        if (entity == nullptr) return nullptr;
        entity->SetPos(at);
        Matrix4 placement = Matrix4::Identity();
        placement.SetTranslation(at);
        PhysicsObject* body =
            PhysicsWorld::CreateStaticBox(nullptr, Vec3(0.1f, 0.1f, 0.1f), placement, kPhysicsGroupDefault);
        EXPECT_NE(body, nullptr);
        if (body != nullptr) body->m_owner = entity;
        return entity;
    }
    // Use-search frames of kCtlDt of the player's time.
    void Search(int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) {
            GetGameTimer().SetDelta(kCtlDt);
            m_player->UpdateUseTarget();
        }
    }
    // Clears what the commands set.
    void ResetRequests() {
        m_player->m_moveInput.Clear();
        m_player->m_wantJump = false;
        m_player->m_wantFire = false;
        m_player->m_wantAim = false;
        m_player->m_wantBlocking = false;
        // The block needs the shield allowed and energy to raise it.
        m_player->m_alowedAbilities |= 1 << kAbilityShield;
        m_player->energizer = true;
        m_player->m_energy = 100.0f;
        m_player->m_wantThrowGrenade = false;
        m_player->m_rollGrenade = false;
        m_player->m_weaponLowerTimer = 0.0f;
        m_player->m_meleeMode = true;
        m_player->m_grenadeCount = 0;
    }

    ai::animtest::TestAnimatedModel m_rig{"player_controls"};
    ImpulseManager* m_bindings = nullptr;
    PlayerCharacter* m_player = nullptr;
};

TEST_F(PlayerControlsTest, TheCommandsSetTheRequestsInControlMode16Only) {
    struct Case {
        const char* commands;
        std::function<void(PlayerCharacter&)> setUp;
        std::function<bool(const PlayerCharacter&)> done;
    };
    const float lowerTime = CvarFloatOr("game_timeToLowerWeapon", 0.0f);
    const Case cases[] = {
        {"+pl_forward", nullptr,
         [](const PlayerCharacter& p) { return p.m_moveInput.GetDirectionCode() == 1; }},
        {"+pl_back", nullptr,
         [](const PlayerCharacter& p) {
             return p.m_moveInput.GetDirectionCode() == 2 && p.m_moveInput.GetDirectionAngle() == -180.0f;
         }},
        // The sides by the run's blend: -90 runs left, 90 right.
        {"+pl_left", nullptr,
         [](const PlayerCharacter& p) {
             return p.m_moveInput.GetDirectionCode() == 3 && p.m_moveInput.GetDirectionAngle() == -90.0f;
         }},
        {"+pl_right", nullptr,
         [](const PlayerCharacter& p) {
             return p.m_moveInput.GetDirectionCode() == 4 && p.m_moveInput.GetDirectionAngle() == 90.0f;
         }},
        {"+pl_forward; +pl_right", nullptr,
         [](const PlayerCharacter& p) { return p.m_moveInput.GetDirectionAngle() == 45.0f; }},
        // The last pressed of an axis wins; letting it go gives the first back.
        {"+pl_forward; +pl_back", nullptr,
         [](const PlayerCharacter& p) { return p.m_moveInput.IsBackward(); }},
        {"+pl_left; +pl_right; -pl_right", nullptr,
         [](const PlayerCharacter& p) { return p.m_moveInput.GetDirectionCode() == 3; }},
        {"+pl_jump", nullptr, [](const PlayerCharacter& p) { return p.m_wantJump; }},
        {"+pl_fire", [](PlayerCharacter& p) { p.m_meleeMode = false; },
         [](const PlayerCharacter& p) { return p.m_wantFire; }},
        {"+pl_aim", nullptr,
         [lowerTime](const PlayerCharacter& p) { return p.m_wantAim && p.m_weaponLowerTimer == lowerTime; }},
        {"+pl_block", nullptr, [](const PlayerCharacter& p) { return p.m_wantBlocking; }},
        {"pl_grenade", [](PlayerCharacter& p) { p.m_grenadeCount = 2; },
         [](const PlayerCharacter& p) { return p.m_wantThrowGrenade && !p.m_rollGrenade; }},
        {"pl_rollGrenade", nullptr,
         [](const PlayerCharacter& p) { return p.m_wantThrowGrenade && p.m_rollGrenade; }},
    };
    ASSERT_NE(lowerTime, 0.0f);
    for (const uint32_t mode : {kPlayerControlMode, 1u, 64u}) {
        m_bindings->SetControlModeValue(mode);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.commands) + " in mode " + std::to_string(mode));
            ResetRequests();
            if (c.setUp) c.setUp(*m_player);
            CtlRun(c.commands);
            EXPECT_EQ(c.done(*m_player), mode == kPlayerControlMode);
        }
    }
    // Without grenades nothing is thrown.
    m_bindings->SetControlModeValue(kPlayerControlMode);
    ResetRequests();
    CtlRun("pl_grenade");
    EXPECT_FALSE(m_player->m_wantThrowGrenade);
    // A dead player takes no request.
    m_player->m_flags |= ai::kEntityDead;
    CtlRun("+pl_forward; +pl_jump");
    EXPECT_FALSE(m_player->m_moveInput.HasInput());
    EXPECT_FALSE(m_player->m_wantJump);
    m_player->m_flags &= uint8_t(~ai::kEntityDead);
}

TEST_F(PlayerControlsTest, ReleasesActInEveryMode) {
    ResetRequests();
    CtlRun("+pl_forward; +pl_left; +pl_aim");
    ASSERT_TRUE(m_player->m_moveInput.HasInput());
    ASSERT_TRUE(m_player->m_wantAim);
    // Raising the block ends the aim; the aim is held again after it.
    CtlRun("+pl_block; +pl_aim");
    ASSERT_TRUE(m_player->m_wantBlocking);
    m_bindings->SetControlModeValue(1);
    CtlRun("-pl_forward; -pl_left; -pl_aim; -pl_block");
    EXPECT_FALSE(m_player->m_moveInput.HasInput());
    EXPECT_FALSE(m_player->m_wantAim);
    EXPECT_FALSE(m_player->m_wantBlocking);
}

TEST_F(PlayerControlsTest, KeysBoundInMode16ReachThePlayerAndLetGoWhenTheModeChanges) {
    ImpulseSystem* keys = ImpulseSystem::Get();
    ASSERT_NE(keys, nullptr);
    ASSERT_TRUE(CtlRun("bind w +pl_forward 16"));
    ASSERT_TRUE(CtlRun("bind mouse2 +pl_aim 16"));
    auto runBindings = [] { GetBindingCommandBuffer().Execute(); };

    // Outside mode 16 the keys run nothing.
    m_bindings->SetControlModeValue(1);
    keys->SetKeyState(KEY_MOUSE1 + 1, true);
    keys->SetKeyState('W', true);
    runBindings();
    EXPECT_FALSE(m_player->m_moveInput.HasInput());
    EXPECT_FALSE(m_player->m_wantAim);
    keys->SetKeyState(KEY_MOUSE1 + 1, false);
    keys->SetKeyState('W', false);
    runBindings();

    // In it they press and release their controls.
    m_bindings->SetControlModeValue(kPlayerControlMode);
    keys->SetKeyState('W', true);
    keys->SetKeyState(KEY_MOUSE1 + 1, true);
    runBindings();
    EXPECT_EQ(m_player->m_moveInput.GetDirectionCode(), 1);
    EXPECT_TRUE(m_player->m_wantAim);
    // A control the console pressed is held too.
    CtlRun("+pl_right");
    ASSERT_EQ(m_player->m_moveInput.GetDirectionCode(), 5); // forward and the right side

    // Leaving the mode, as the application does it: the held keys' bindings
    // send their releases, and every control the player holds lets go.
    m_bindings->ReleaseModeKeys(kPlayerControlMode, 1);
    m_bindings->SetControlModeValue(1);
    ReleasePlayerControls();
    runBindings();
    EXPECT_FALSE(m_player->m_moveInput.HasInput());
    EXPECT_FALSE(m_player->m_wantAim);
    // The keys still held do nothing outside the mode.
    keys->SetKeyState('W', false);
    keys->SetKeyState('W', true);
    runBindings();
    EXPECT_FALSE(m_player->m_moveInput.HasInput());
}

TEST_F(PlayerControlsTest, TheUseActionFollowsTheTargetsKind) {
    struct Case {
        const char* what;
        int32_t type;
        bool answer;
        std::function<void(PlayerCharacter&)> setUp;
        bool acted;
        std::function<bool(const PlayerCharacter&, const CtlUsable&)> done;
    };
    const Case cases[] = {
        {"a firearm is picked up", 1, true, nullptr, true,
         [](const PlayerCharacter& p, const CtlUsable& t) {
             return p.m_isPickingUpRanged && p.m_newRangedWeapon == &t && t.m_uses.empty();
         }},
        {"a melee weapon is picked up", 2, true, nullptr, true,
         [](const PlayerCharacter& p, const CtlUsable& t) {
             return p.m_isPickingUpMelee && p.m_newMeleeWeapon == &t && t.m_uses.empty();
         }},
        {"a corpse without the harvest allowed", 3, true, nullptr, false,
         [](const PlayerCharacter& p, const CtlUsable&) { return !p.m_wantHarvest; }},
        {"something harvestable that is no corpse nor cocoon", 3, true,
         [](PlayerCharacter& p) { p.m_alowedAbilities = 1 << kAbilityHarvest; }, false,
         [](const PlayerCharacter& p, const CtlUsable&) { return !p.m_wantHarvest; }},
        {"a lever is used and stays in use", 0, true, nullptr, true,
         [](const PlayerCharacter& p, const CtlUsable& t) {
             return p.m_using && p.m_usingEntity == t.m_id && t.m_uses.size() == 1 &&
                    t.m_uses[0].activator == &p && t.m_uses[0].caller == &p && t.m_uses[0].value == 0;
         }},
        {"a lever that refuses", 0, false, nullptr, false,
         [](const PlayerCharacter& p, const CtlUsable& t) { return !p.m_using && t.m_uses.size() == 1; }},
        {"not while harvesting", 0, true, [](PlayerCharacter& p) { p.m_isHarvesting = true; }, false,
         [](const PlayerCharacter& p, const CtlUsable& t) { return !p.m_using && t.m_uses.empty(); }},
        {"not in a fatality", 1, true, [](PlayerCharacter& p) { p.m_fatalityMode = true; }, false,
         [](const PlayerCharacter& p, const CtlUsable&) { return !p.m_isPickingUpRanged; }},
        {"not dead", 0, true, [](PlayerCharacter& p) { p.m_flags |= ai::kEntityDead; }, false,
         [](const PlayerCharacter& p, const CtlUsable& t) { return !p.m_using && t.m_uses.empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* target = Place<CtlUsable>("usable", FromChest(1.0f, 0.0f));
        ASSERT_NE(target, nullptr);
        target->m_type = c.type;
        target->m_answer = c.answer;
        PlayerCharacter& p = *m_player;
        p.m_wouldBeUsedEntity = target->m_id;
        if (c.setUp) c.setUp(p);
        EXPECT_EQ(UsePlayerTarget(p), c.acted);
        EXPECT_TRUE(c.done(p, *target));
        // Back to a player that can use things.
        p.m_flags &= uint8_t(~ai::kEntityDead);
        p.m_isHarvesting = p.m_fatalityMode = p.m_using = p.m_wantHarvest = false;
        p.m_isPickingUpRanged = p.m_isPickingUpMelee = false;
        p.m_newRangedWeapon = p.m_newMeleeWeapon = nullptr;
        p.m_usingEntity = ai::EntityId();
        p.m_alowedAbilities = 0;
        target->m_flags &= uint8_t(~ai::kEntityUsable);
    }
    // No target: nothing.
    m_player->m_wouldBeUsedEntity = ai::EntityId();
    EXPECT_FALSE(UsePlayerTarget(*m_player));
}

TEST_F(PlayerControlsTest, TheSearchTakesTheUsableEntityNearestTheViewWithinReachAndCone) {
    struct Case {
        const char* what;
        std::vector<Vec3> places; // the first usable entity is #0
        int32_t expected;         // index into places, -1 none
    };
    const Case cases[] = {
        {"ahead within reach", {FromChest(1.9f, 0.0f)}, 0},
        {"ahead past the reach", {FromChest(2.1f, 0.0f)}, -1},
        {"44 degrees off", {FromChest(1.5f, 44.0f)}, 0},
        {"46 degrees off", {FromChest(1.5f, 46.0f)}, -1},
        {"44 degrees off to the left", {FromChest(1.5f, -44.0f)}, 0},
        {"behind", {FromChest(1.0f, 180.0f)}, -1},
        {"the nearer direction wins over the nearer place",
         {FromChest(0.8f, 30.0f), FromChest(1.8f, 10.0f)},
         1},
        {"below the chest past the cone", {Chest() + Vec3(0.0f, -1.2f, -1.0f)}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CtlUsable*> placed;
        for (const Vec3& at : c.places) placed.push_back(Place<CtlUsable>("usable", at));
        m_player->m_cameraDir = Vec3(0.0f, 0.0f, -1.0f);
        const ai::EntityId found = m_player->FindUseTarget();
        EXPECT_EQ(found, c.expected >= 0 ? placed[size_t(c.expected)]->m_id : ai::EntityId());
        for (CtlUsable* entity : placed) entity->m_flags &= uint8_t(~ai::kEntityUsable);
    }
    // Looking down at it finds the one below the chest; without the usable
    // flag nothing is found.
    auto* below = Place<CtlUsable>("usable", Chest() + Vec3(0.0f, -1.2f, -1.0f));
    ASSERT_NE(below, nullptr);
    m_player->m_cameraDir = Vec3(0.0f, -1.2f, -1.0f);
    EXPECT_EQ(m_player->FindUseTarget(), below->m_id);
    below->m_flags &= uint8_t(~ai::kEntityUsable);
    EXPECT_EQ(m_player->FindUseTarget(), ai::EntityId());
}

TEST_F(PlayerControlsTest, AChangeOfTargetIsPostedOnceAndMovesTheHighlight) {
    if (GetKernel() == nullptr) CreateKernel();
    Kernel* kernel = GetKernel();
    ASSERT_NE(kernel, nullptr);
    kernel->Dispatch();
    CtlUseEvents events;
    const int32_t slot = kernel->AddModule(&events);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(kernel->Subscribe(slot, kEventPlayerUseTarget));

    auto* item = Place<CtlItem>("item", FromChest(1.0f, 0.0f));
    ASSERT_NE(item, nullptr);
    m_player->m_cameraDir = Vec3(0.0f, 0.0f, -1.0f);
    Search(1);
    EXPECT_EQ(m_player->m_wouldBeUsedEntity, item->m_id);
    // The same target on later searches posts nothing more.
    Search(6);
    // Gone from the view: the next search takes it back.
    m_player->m_cameraDir = Vec3(0.0f, 0.0f, 1.0f);
    Search(2);
    EXPECT_TRUE(m_player->m_wouldBeUsedEntity.IsNone());
    Search(4);
    kernel->Dispatch();
    kernel->RemoveModule(slot);
    EXPECT_EQ(events.m_heard, (std::vector<std::vector<int32_t>>{{item->m_id.value, 0}, {-1, 0}}));
    EXPECT_EQ(item->m_levels, (std::vector<int32_t>{1, 0}));
}

TEST_F(PlayerControlsTest, TheSearchRunsEveryTenthOfASecondOfThePlayersTime) {
    auto* usable = Place<CtlUsable>("usable", FromChest(1.0f, 0.0f));
    ASSERT_NE(usable, nullptr);
    usable->m_flags &= uint8_t(~ai::kEntityUsable);
    m_player->m_cameraDir = Vec3(0.0f, 0.0f, -1.0f);
    Search(1); // searched: nothing
    usable->m_flags |= ai::kEntityUsable;
    Search(1); // 0.05 s later: not searched yet
    EXPECT_TRUE(m_player->m_wouldBeUsedEntity.IsNone());
    Search(1); // 0.1 s after the last search
    EXPECT_EQ(m_player->m_wouldBeUsedEntity, usable->m_id);
}

TEST_F(PlayerControlsTest, NothingIsTargetedWhileThePlayerCannotUseAnything) {
    struct Case {
        const char* what;
        std::function<void(PlayerCharacter&, bool)> set;
    };
    const Case cases[] = {
        {"rage mode", [](PlayerCharacter& p, bool on) { p.rageMode = on; }},
        {"a fatality", [](PlayerCharacter& p, bool on) { p.m_fatalityMode = on; }},
        {"a harvest", [](PlayerCharacter& p, bool on) { p.m_isHarvesting = on; }},
        {"in the air", [](PlayerCharacter& p, bool on) { p.m_jumpStage = on ? 2 : 0; }},
        {"thrown", [](PlayerCharacter& p, bool on) { p.m_isCastedAway = on; }},
        {"dead",
         [](PlayerCharacter& p, bool on) {
             if (on)
                 p.m_flags |= ai::kEntityDead;
             else
                 p.m_flags &= uint8_t(~ai::kEntityDead);
         }},
    };
    auto* usable = Place<CtlUsable>("usable", FromChest(1.0f, 0.0f));
    ASSERT_NE(usable, nullptr);
    m_player->m_cameraDir = Vec3(0.0f, 0.0f, -1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Search(2);
        ASSERT_EQ(m_player->m_wouldBeUsedEntity, usable->m_id);
        // At once, not at the next search.
        c.set(*m_player, true);
        Search(1);
        EXPECT_TRUE(m_player->m_wouldBeUsedEntity.IsNone());
        c.set(*m_player, false);
    }
}

TEST_F(PlayerControlsTest, ThePlayerLooksAlongTheViewAndFacesItWhileMoving) {
    GetGameTimer().SetDelta(kCtlDt);
    m_player->FaceDirection(Vec3(0.0f, 0.0f, -1.0f));
    m_player->m_cameraDir = Vec3(0.0f, 0.0f, -1.0f);
    // Standing: the view 60 degrees to the right (within the start angle),
    // a little down.
    const float a = 60.0f * kCtlRadians;
    UpdatePlayerControls(Vec3(2.0f * std::sin(a), -0.2f, -2.0f * std::cos(a)));
    const Vec3 dir = m_player->m_cameraDir;
    EXPECT_NEAR(dir.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(m_player->m_cameraDeltaYaw, 60.0f, 1e-3f);
    EXPECT_NEAR(m_player->m_desiredAimYaw, 60.0f, 1e-3f);
    EXPECT_EQ(m_player->m_rotDir, 0);
    EXPECT_NEAR(m_player->GetForward().z, -1.0f, 1e-4f); // the body stays
    // Moving: the body turns to the view's horizontal direction at once.
    m_player->m_moveInput.SetControl(kPlayerControlForward, true);
    UpdatePlayerControls(Vec3(0.0f, -0.5f, 1.0f));
    EXPECT_NEAR(m_player->GetForward().z, 1.0f, 1e-4f);
    EXPECT_NEAR(m_player->m_cameraDeltaYaw, 120.0f, 1e-3f);
    EXPECT_NEAR(m_player->m_desiredAimYaw, 0.0f, 1e-3f);
    // A view without a direction, or not a number, changes nothing.
    const Vec3 kept = m_player->m_cameraDir;
    UpdatePlayerControls(Vec3(0.0f, 0.0f, 0.0f));
    UpdatePlayerControls(Vec3(std::nanf(""), 0.0f, 1.0f));
    EXPECT_TRUE(m_player->m_cameraDir == kept);
}

TEST_F(PlayerControlsTest, StandingTheBodyTurnsOnTheSpotPastTheStartAngleUntilTheStopAngle) {
    struct Case {
        float viewDegrees; // right of the body's facing (-z)
        int32_t rotDir;    // after the first frame
    };
    const Case cases[] = {{60.0f, 0}, {-69.0f, 0}, {80.0f, 2}, {-80.0f, 1}, {170.0f, 2}};
    GetGameTimer().SetDelta(kCtlDt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewDegrees);
        m_player->m_rotDir = 0;
        m_player->FaceDirection(Vec3(0.0f, 0.0f, -1.0f));
        const float a = c.viewDegrees * kCtlRadians;
        const Vec3 view(std::sin(a), 0.0f, -std::cos(a));
        UpdatePlayerControls(view);
        EXPECT_EQ(m_player->m_rotDir, c.rotDir);
        if (c.rotDir == 0) {
            EXPECT_NEAR(m_player->m_desiredAimYaw, c.viewDegrees, 1e-3f);
            continue;
        }
        // 180 degrees a second: 9 a frame, towards the view.
        EXPECT_NEAR(std::fabs(m_player->m_desiredAimYaw), std::fabs(c.viewDegrees) - 9.0f, 1e-2f);
        int32_t frames = 1;
        while (m_player->m_rotDir != 0 && frames < 40) {
            UpdatePlayerControls(view);
            ++frames;
        }
        EXPECT_EQ(m_player->m_rotDir, 0);
        EXPECT_LE(std::fabs(m_player->m_desiredAimYaw), m_player->m_stopRotationAngle);
        EXPECT_GT(std::fabs(m_player->m_desiredAimYaw) + 9.0f, m_player->m_stopRotationAngle);
    }
    // In the air nothing turns on the spot.
    m_player->FaceDirection(Vec3(0.0f, 0.0f, -1.0f));
    m_player->m_jumpStage = 2;
    UpdatePlayerControls(Vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_player->m_rotDir, 0);
    EXPECT_NEAR(m_player->GetForward().z, -1.0f, 1e-4f);
    m_player->m_jumpStage = 0;
}

TEST_F(PlayerControlsTest, ThePadsLeftStickMovesItsTriggersFireAndAimItsRightStickTurns) {
    PlayerPadState last;
    PlayerPadState pad;
    float yaw = 0.0f;
    float pitch = 0.0f;
    m_player->m_meleeMode = false;
    // Up and to the left past the dead zone, both triggers pressed, the right
    // stick fully right.
    pad.leftY = 20000;
    pad.leftX = -20000;
    pad.leftTrigger = 200;
    pad.rightTrigger = 200;
    pad.rightX = 32767;
    ApplyPlayerPad(pad, last, 0.5f, yaw, pitch);
    EXPECT_EQ(m_player->m_moveInput.GetDirectionCode(), 6);
    EXPECT_TRUE(m_player->m_wantAim);
    EXPECT_TRUE(m_player->m_wantFire);
    EXPECT_NEAR(yaw, 1.25f, 1e-4f); // 2.5 radians a second for half a second
    EXPECT_EQ(pitch, 0.0f);
    // Within the dead zone, nothing is held; a key held meanwhile stays.
    CtlRun("+pl_back");
    pad = PlayerPadState();
    pad.leftY = 5000;
    pad.rightY = -5000;
    ApplyPlayerPad(pad, last, 0.5f, yaw, pitch);
    EXPECT_EQ(m_player->m_moveInput.GetDirectionCode(), 2);
    EXPECT_FALSE(m_player->m_wantAim);
    EXPECT_FALSE(m_player->m_wantFire);
    EXPECT_EQ(yaw, 0.0f);
    EXPECT_EQ(pitch, 0.0f);
}

} // namespace
} // namespace kyv::game

namespace kyv::game {
namespace {

TEST_F(PlayerControlsTest, HoldingForwardRunsThePlayerAlongTheViewAsTheViewTurns) {
    // The strider's RUN carries its root along one axis of the body; the run
    // follows the view only when the body turns to it.
    auto frames = [this](const Vec3& view, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + kCtlDt);
            GetGameTimer().SetDelta(kCtlDt);
            UpdatePlayerControls(view);
            m_player->Update();
        }
    };
    m_player->m_stateThread.ResetToState(kStateIdle, 0.0f);
    frames(Vec3(0.0f, 0.0f, -1.0f), 2);
    ASSERT_TRUE(CtlRun("+pl_forward"));
    struct Leg {
        Vec3 view;
        bool alongX; // the run's line
    };
    for (const Leg& leg : {Leg{Vec3(1.0f, -0.3f, 0.0f), true}, Leg{Vec3(0.0f, 0.2f, 1.0f), false}}) {
        SCOPED_TRACE(leg.alongX ? "view along x" : "view along z");
        frames(leg.view, 2); // the run starts, the body turns
        const Vec3 start = m_player->GetWorldPosition();
        frames(leg.view, 10);
        const Vec3 moved = m_player->GetWorldPosition() - start;
        EXPECT_EQ(m_player->m_stateThread.GetRunningStateId(), kStateMove);
        EXPECT_GT(std::fabs(leg.alongX ? moved.x : moved.z), 0.5f);
        EXPECT_LT(std::fabs(leg.alongX ? moved.z : moved.x), 0.05f);
    }
    // Let go, the player stops.
    ASSERT_TRUE(CtlRun("-pl_forward"));
    frames(Vec3(0.0f, 0.0f, 1.0f), 6);
    const Vec3 stopped = m_player->GetWorldPosition();
    frames(Vec3(0.0f, 0.0f, 1.0f), 6);
    EXPECT_NE(m_player->m_stateThread.GetRunningStateId(), kStateMove);
    EXPECT_LT((m_player->GetWorldPosition() - stopped).Length(), 0.05f);
}

} // namespace
} // namespace kyv::game
