// The on-foot player's melee swings and its preview source, over a small
// player model (a vertical chain of bones with the sword's and the rifle's
// bind bones, a hand and a knee above a foot), a blade model for the sword
// and the rifle, creatures that are thrown back by a kick and plain props:
// the sword's 3 ms steps, a blow's ribbon and query, the kick's damage type
// in and out of rage mode, the kick timeout, the low kick's box along the
// limb, frames without time, and what the menus' player preview copies.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "PlayerTestModel.h"
#include "core/Cvar.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/SlashTail.h"
#include "creatures/weapons/WeaponBase.h"
#include "entities/HudPreview.h"
#include "physics/PhysicsObject.h"
#include "render/ModelManager.h"
#include "render/Sequence.h"
#include "support/TempDataFolder.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/StateNames.h"

namespace kyv::game {
namespace {

constexpr const char* kPlayerMeleeDefs =
    "Def = {"
    " StaticEntity = { class = 'BaseEntity' },"
    " player = { class = 'PlayerCharacter', model = 'models/test/player', health = 100,"
    "   melee_weapon_lp = 'LP_right', rage_damage_scale = 4, melee = {"
    "   { joint = 'hand_l', damage = 5, tail_offset = Vec3(0, 0, -0.7) },"
    "   { joint = 'foot_r', damage = 8, kick = true } } },"
    " sword = { class = 'MeleeWeaponBase', model = 'models/test/blade' },"
    " rifle = { class = 'WeaponAKM', model = 'models/test/blade', clip_size = 30, bind_bone = 'LP_left' },"
    " creature = { class = 'PlayerMeleeTestCreature', health = 100, damageable = true },"
    " prop = { class = 'BaseEntity', health = 100, damageable = true },"
    " player_preview = { class = 'PlayerInHud' },"
    "}";

// The player's bones, a vertical chain: the foot's parent is the knee.
constexpr const char* kPlayerMeleeBones[] = {"root", "LP_right", "LP_left", "hand_l", "knee_r", "foot_r"};

// A creature that a kick throws back (whatever its model) and that keeps
// the last hit it took.
class PlayerMeleeTestCreature : public BaseMonster {
public:
    static inline ClassInfo s_info =
        test::MakeTestClassInfo<PlayerMeleeTestCreature>("PlayerMeleeTestCreature");
    PlayerMeleeTestCreature() { SetClass(&s_info); }
    bool OnSpecialDamage(const ai::DamageInfo& damage) override {
        m_type = damage.m_type;
        m_amount = damage.m_amount;
        ++m_hits;
        return false;
    }
    void OnCastAway(const ai::DamageInfo& damage) override {
        (void)damage;
        ChangeState(kStateCastedAway, true);
    }
    uint32_t m_type = 0;
    float m_amount = 0.0f;
    int32_t m_hits = 0;
};

class PlayerMeleeTest : public test::CreatureWorldTest {
protected:
    static constexpr float kFrame = 0.05f;
    // How far the player moves between a kick's two frames.
    static constexpr float kKickMove = 0.1f;

    const char* DefsScript() const override { return kPlayerMeleeDefs; }
    void RegisterTestClasses() override {
        test::RegisterTestClass(PlayerMeleeTestCreature::s_info, "BaseMonster");
    }

    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_player_melee"));
        std::filesystem::create_directories(m_data.Data() + "/models/test");
        WriteModel("player", kPlayerMeleeBones, 6);
        const char* bladeBones[] = {"root", "tip"};
        WriteModel("blade", bladeBones, 2);
        ASSERT_TRUE(m_data.Index());
        ASSERT_NE(ModelManager::Create(), nullptr);
        CreatureWorldTest::SetUp();
        if (HasFatalFailure()) return;
        GetGameTimer().SetGameTime(10.0f);
        GetGameTimer().SetDelta(kFrame);
        m_player = Spawn<PlayerCharacter>("player", "Player");
        ASSERT_NE(m_player, nullptr);
        ASSERT_EQ(PlayerCharacter::Cast(m_player), m_player);
        ASSERT_GE(m_player->m_meleeSlots[0].joint, 0);
        ASSERT_TRUE(m_player->m_meleeSlots[1].kick);
    }
    void TearDown() override {
        KickTimeoutCvar().SetFloat(1.5f);
        GetGameTimer().SetDelta(0.0f);
        CreatureWorldTest::TearDown();
        PhysicsWorld::FreeDeletedObjects();
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    static Cvar& KickTimeoutCvar() {
        Cvar* cvar = FindCvar("game_kickTimeout");
        EXPECT_NE(cvar, nullptr);
        return *cvar;
    }

    void WriteModel(const char* name, const char* const* bones, size_t count) {
        test::WriteChainModel(m_data.Data(), name, bones, count);
    }

    MeleeWeaponBase* GiveSword() {
        auto* sword = MeleeWeaponBase::Cast(Spawn("sword", m_container->GenerateUniqueName("sword")));
        EXPECT_NE(sword, nullptr);
        if (sword != nullptr) m_player->SetMeleeWeapon(sword);
        return sword;
    }

    Vec3 FootAt() {
        return m_player->GetBoneWorldTransform(m_player->m_meleeSlots[1].joint).GetTranslation();
    }

    // An entity of the def with a dynamic box body (half size 0.1, no
    // gravity) where the kick's box arrives after the player's move.
    template <class T = ai::BaseEntity> T* AddKickTarget(const char* def) {
        auto* entity = Spawn<T>(def, m_container->GenerateUniqueName(def));
        if (entity == nullptr) return nullptr;
        const Vec3 at = FootAt() + Vec3{kKickMove + 0.15f, 0.0f, 0.0f};
        entity->SetPos(at);
        EXPECT_EQ(entity->m_physicsObject, nullptr);
        PhysicsMassParams params;
        params.m_mass = 10.0f;
        PhysicsObject* body = PhysicsWorld::CreateDynamicBox(
            Matrix4::Identity(), Matrix4::FromTranslation(at), Vec3{0.1f, 0.1f, 0.1f}, 0, params);
        EXPECT_NE(body, nullptr);
        if (body != nullptr) {
            body->m_owner = entity;
            entity->m_physicsObject = body;
        }
        return entity;
    }

    // A kick: its start mark taken in one frame, then the player moved
    // along x and one more frame; the targets are moved along with the
    // next kick's box.
    void Kick() {
        m_player->m_meleeSlots[1].needToStart = true;
        m_player->UpdateMelee();
        m_player->SetPos(m_player->GetWorldPosition() + Vec3{kKickMove, 0.0f, 0.0f});
        m_player->UpdateMelee();
    }

    test::TempDataFolder m_data;
    PlayerCharacter* m_player = nullptr;
};

// --- The sword ---------------------------------------------------------------------------

TEST_F(PlayerMeleeTest, TheSwordFollowsTheSpanTheAnimationPassedInThreeMillisecondSteps) {
    // The swing advances by three steps' time on every third step counted
    // down to 0 (its life falls by that); the ribbon's last sample is taken
    // at now plus the stop offset.
    struct Case {
        const char* name;
        bool start;
        float startExceed;
        float restTime;
        bool stop;
        float stopExceed;
        float lifeAfter;
        float lastSampleAge;
    };
    const Case cases[] = {
        // 4 steps of 2.5 ms: the swing advances on k = 3 and k = 0.
        {"a 10 ms frame", false, 0.0f, 1.0f, false, 0.0f, 1.0f - 2 * 0.0075f, 0.0f},
        // The sequence ends 4 ms on: 2 steps of 2 ms, one advance on k = 0.
        {"the sequence's end bounds the span", false, 0.0f, 0.004f, false, 0.0f, 1.0f - 0.006f, 0.0f},
        // Started this frame: the span is what passed since the command.
        {"a start takes the exceed time", true, 0.01f, 1.0f, false, 0.0f, 1.0f - 2 * 0.0075f, 0.0f},
        // Stopped 4 ms ago: 6 ms in 2 steps ending 4 ms back, then stopped.
        {"a stop ends the span early", false, 0.0f, 1.0f, true, 0.004f, 0.0f, 0.004f},
    };
    MeleeWeaponBase* sword = GiveSword();
    ASSERT_NE(sword, nullptr);
    const float now = GetGameTimer().GetGameTime();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A frame of 10 ms, or of 50 ms for the start (the exceed time
        // counts, not the frame).
        GetGameTimer().SetDelta(c.start ? kFrame : 0.01f);
        if (!c.start) sword->StartSwing(Matrix4::Identity());
        m_player->m_meleeNeedToStart = c.start;
        m_player->m_meleeStartExceedTime = c.startExceed;
        m_player->m_meleeAnimRestTime = c.restTime;
        m_player->m_meleeNeedToStop = c.stop;
        m_player->m_meleeStopExceedTime = c.stopExceed;
        m_player->UpdateMelee();
        EXPECT_NEAR(sword->GetQuery().GetLife(), c.lifeAfter, 1e-5f);
        const SlashTail& tail = sword->GetTail();
        EXPECT_NEAR(tail.GetSampleTime(tail.GetNewestIndex()), now - c.lastSampleAge, 1e-5f);
        EXPECT_EQ(tail.IsActive(), !c.stop);
        EXPECT_FALSE(m_player->m_meleeNeedToStart);
        EXPECT_FALSE(m_player->m_meleeNeedToStop);
        // No sequence: nothing is left of it for the next frame.
        EXPECT_EQ(m_player->m_meleeAnimRestTime, 0.0f);
        sword->StopSwing();
    }
}

TEST_F(PlayerMeleeTest, AFrameWithoutTimeChangesNothing) {
    MeleeWeaponBase* sword = GiveSword();
    ASSERT_NE(sword, nullptr);
    for (float dt : {0.0f, std::numeric_limits<float>::quiet_NaN(), -0.01f}) {
        SCOPED_TRACE(dt);
        GetGameTimer().SetDelta(dt);
        sword->StartSwing(Matrix4::Identity());
        m_player->m_meleeNeedToStart = true;
        m_player->m_meleeAnimRestTime = 1.0f;
        m_player->m_kickTimeout = 0.5f;
        m_player->m_meleeSlots[0].needToStart = true;
        m_player->UpdateMelee();
        EXPECT_FLOAT_EQ(sword->GetQuery().GetLife(), 1.0f);
        EXPECT_TRUE(m_player->m_meleeNeedToStart);
        EXPECT_FLOAT_EQ(m_player->m_meleeAnimRestTime, 1.0f);
        EXPECT_FLOAT_EQ(m_player->m_kickTimeout, 0.5f);
        EXPECT_TRUE(m_player->m_meleeSlots[0].needToStart);
        EXPECT_FALSE(m_player->m_meleeSlots[0].tail->IsActive());
    }
}

// --- Body blows ----------------------------------------------------------------------------

TEST_F(PlayerMeleeTest, ABlowStartsItsRibbonAndFollowsItsJointUntilItStops) {
    PlayerMeleeSlot& blow = m_player->m_meleeSlots[0];
    const Vec3 hand = m_player->GetBoneWorldTransform(blow.joint).GetTranslation();
    const float now = GetGameTimer().GetGameTime();
    blow.needToStart = true;
    blow.startExceedTime = 0.01f;
    m_player->UpdateMelee();
    EXPECT_FALSE(blow.needToStart);
    // 10 ms since the command: 4 steps, the query advanced twice by 7.5 ms.
    EXPECT_NEAR(blow.query.GetLife(), 1.0f - 2 * 0.0075f, 1e-5f);
    ASSERT_TRUE(blow.tail->IsActive());
    EXPECT_FLOAT_EQ(blow.tail->GetEndTime(), now + 1.0f);
    // The ribbon runs from the joint to the tail offset the joint carries.
    const int32_t newest = blow.tail->GetNewestIndex();
    EXPECT_NEAR((blow.tail->GetNearPoint(newest) - hand).Length(), 0.0f, 1e-5f);
    EXPECT_NEAR((blow.tail->GetFarPoint(newest) - (hand + Vec3{0.0f, 0.0f, -0.7f})).Length(), 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(blow.tail->GetSampleTime(newest), now);

    blow.needToStop = true;
    m_player->UpdateMelee();
    EXPECT_FALSE(blow.needToStop);
    EXPECT_FLOAT_EQ(blow.query.GetLife(), 0.0f);
    EXPECT_FALSE(blow.tail->IsActive());
}

// --- Kicks ---------------------------------------------------------------------------------

TEST_F(PlayerMeleeTest, AKicksDamageTypeAndScaleFollowRageMode) {
    struct Case {
        const char* name;
        bool rage;
        float gibProbability;
        float slowMotion; // m_slomoDeadlyStrikeTimeout
        uint32_t type;
        float amount;
    };
    constexpr uint32_t kKick = ai::kDmgClub | ai::kDmgCastTargetAway;
    const Case cases[] = {
        {"no rage", false, 2.0f, -1.0f, kKick, 8.0f},
        {"rage, no gib", true, 0.0f, -1.0f, ai::kDmgIgnoreDamageScale | kKick, 32.0f},
        {"rage, gib", true, 2.0f, -1.0f, ai::kDmgIgnoreDamageScale | ai::kDmgAlwaysGib | kKick, 32.0f},
        {"rage in a rage kill's slow motion", true, 2.0f, 1.0f, ai::kDmgIgnoreDamageScale | kKick, 32.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* creature = AddKickTarget<PlayerMeleeTestCreature>("creature");
        ASSERT_NE(creature, nullptr);
        m_player->rageMode = c.rage;
        m_player->m_rageGibProbability = c.gibProbability;
        m_player->m_slomoDeadlyStrikeTimeout = c.slowMotion;
        m_player->m_kickTimeout = 0.0f;
        Kick();
        ASSERT_EQ(creature->m_hits, 1);
        EXPECT_EQ(creature->m_type, c.type);
        EXPECT_FLOAT_EQ(creature->m_amount, c.amount);
        creature->Remove();
    }
}

TEST_F(PlayerMeleeTest, OnlyACreatureThrownBackStartsTheKickTimeoutAndNotAgainWhileItRuns) {
    KickTimeoutCvar().SetFloat(2.5f);
    // A prop that is hit is thrown nowhere: the timeout stays run out.
    ai::BaseEntity* prop = AddKickTarget("prop");
    ASSERT_NE(prop, nullptr);
    Kick();
    EXPECT_FLOAT_EQ(prop->m_health, 92.0f);
    EXPECT_FLOAT_EQ(m_player->m_kickTimeout, -2 * kFrame);
    prop->Remove();

    auto* first = AddKickTarget<PlayerMeleeTestCreature>("creature");
    ASSERT_NE(first, nullptr);
    Kick();
    ASSERT_EQ(first->m_hits, 1);
    EXPECT_NE(first->m_type & ai::kDmgCastTargetAway, 0u);
    EXPECT_EQ(first->GetRunningStateId(), kStateCastedAway);
    EXPECT_FLOAT_EQ(m_player->m_kickTimeout, 2.5f);
    first->Remove();

    // While it runs a kick hits but throws nobody, and it only runs down.
    auto* second = AddKickTarget<PlayerMeleeTestCreature>("creature");
    ASSERT_NE(second, nullptr);
    Kick();
    ASSERT_EQ(second->m_hits, 1);
    EXPECT_EQ(second->m_type, ai::kDmgClub);
    EXPECT_NE(second->GetRunningStateId(), kStateCastedAway);
    EXPECT_FLOAT_EQ(m_player->m_kickTimeout, 2.5f - 2 * kFrame);
}

TEST_F(PlayerMeleeTest, ALowKickLaysTheBoxAlongTheLimb) {
    struct Case {
        const char* activity; // null: no activity
        bool mayCarrySword;
        bool alongLimb;
    };
    const Case cases[] = {
        {"ATTACK_LOW_KICK", true, true},
        {"ATTACK_LOW_KICK_AG", true, true},
        {"ATTACK_LOW_KICK", false, false},
        {nullptr, true, false},
    };
    PlayerMeleeSlot& kick = m_player->m_meleeSlots[1];
    const int32_t knee = m_player->FindBone("knee_r");
    ASSERT_EQ(m_player->GetBoneParent(kick.joint), knee);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.activity != nullptr ? c.activity : "none") +
                     (c.mayCarrySword ? "" : ", no sword"));
        m_player->m_currentActivity = c.activity != nullptr ? LookupActivity(c.activity) : 0;
        m_player->m_useMeleeWeapon = c.mayCarrySword;
        kick.query.SetFlags(uint8_t(kick.query.GetFlags() | 0x01));
        Kick();
        // The query stands where the kick's box was last tested.
        const Matrix4& frame = kick.query.GetPrevTransform();
        const Vec3 foot = FootAt();
        EXPECT_NEAR((frame.GetTranslation() - foot).Length(), 0.0f, 1e-5f);
        const Vec3 limb = (m_player->GetBoneWorldTransform(knee).GetTranslation() - foot).GetNormalized();
        const Vec3 expectedY = c.alongLimb ? limb : m_player->GetBoneWorldTransform(kick.joint).GetRow(1);
        EXPECT_NEAR((frame.GetRow(1) - expectedY).Length(), 0.0f, 1e-4f);
        if (c.alongLimb) {
            // -Z as near the player's facing as the limb allows.
            EXPECT_GT(Dot(frame.GetRow(2) * -1.0f, m_player->GetDir()), 0.99f);
        }
        // Flag 0x01: cleared during a low kick, else set only from 0.2 of
        // the cycle on (the player has no sequence: cycle 0).
        EXPECT_EQ(kick.query.GetFlags() & 0x01, 0);
        kick.query.Stop();
    }
}

// --- The menus' player preview ---------------------------------------------------------------

TEST_F(PlayerMeleeTest, ThePlayerIsThePreviewsSourceWhileItExists) {
    HudPlayerSource* source = GetHudPlayerSource();
    ASSERT_EQ(source, static_cast<HudPlayerSource*>(m_player));
    EXPECT_TRUE(source->IsAlive());
    EXPECT_EQ(source->GetRenderModel(), m_player->GetModel());
    ASSERT_NE(source->GetRenderModel(), nullptr);
    HudPlayerSource::Weapon weapon;
    EXPECT_FALSE(source->GetWeapon(weapon));

    MeleeWeaponBase* sword = GiveSword();
    ASSERT_NE(sword, nullptr);
    auto* rifle = WeaponBase::Cast(Spawn("rifle", "rifle"));
    ASSERT_NE(rifle, nullptr);
    m_player->SetRangedWeapon(rifle);
    struct Case {
        int32_t index; // SelectWeapon
        int32_t mode;
        ai::BaseEntity* weapon;
        const char* bone;
        int32_t hold;
    };
    const Case cases[] = {
        {0, 0, sword, "LP_right", ai::kActivityIdle},
        {1, 1, rifle, "LP_left", rifle->TranslateActivity(ai::kActivityIdle, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ASSERT_TRUE(m_player->SelectWeapon(c.index, false));
        EXPECT_EQ(source->GetWeaponMode(), c.mode);
        ASSERT_TRUE(source->GetWeapon(weapon));
        EXPECT_EQ(weapon.model, c.weapon->GetModel());
        EXPECT_EQ(weapon.bone, m_player->FindBone(c.bone));
        EXPECT_EQ(weapon.holdActivity, c.hold);
    }

    // The preview copies the player, with the held rifle on its bone.
    m_log->Clear();
    auto* preview = PlayerInHud::Cast(Spawn("player_preview", "preview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "PlayerInHud"), 0);
    EXPECT_EQ(preview->GetModel(), m_player->GetModel());
    ai::BaseEntity* copy = ai::EntityId::Get(preview->GetWeaponCopy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetModel(), rifle->GetModel());
    EXPECT_EQ(copy->m_parentBone, m_player->FindBone("LP_left"));
    preview->Remove();

    // A dead player is not alive; a player that is gone is no source.
    m_player->m_flags = uint8_t(m_player->m_flags | ai::kEntityDead);
    EXPECT_FALSE(source->IsAlive());
    m_player->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(GetHudPlayerSource(), nullptr);
}

} // namespace
} // namespace kyv::game
