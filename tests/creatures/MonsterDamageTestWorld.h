#pragma once
// The world of the creature damage and corpse tests: the zombie tests' world
// (the walker, a gib chunk, flat ground, an AI manager) with creature
// definitions, a walker that also has a cast-away sequence, a raised floor
// that keeps the decals placed on it, and test creatures that can gib,
// leave a ragdoll corpse and be finished. Main thread only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZombieTestWorld.h"
#include "core/FileServer.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterCvars.h"
#include "world/entity/Decal.h"
#include "world/entity/StateNames.h"

namespace kyv::test {

// A creature whose death may gib; it keeps the record CanGib saw.
class MonsterTestGibber : public game::BaseMonster {
public:
    static inline ClassInfo s_info = MakeTestClassInfo<MonsterTestGibber>("MonsterTestGibber");
    MonsterTestGibber() { SetClass(&s_info); }
    bool CanGib(const ai::DamageInfo& damage, int32_t flag) const override {
        m_canGibType = damage.m_type;
        (void)flag;
        return true;
    }
    void OnPain() override { ++m_pains; }
    mutable uint32_t m_canGibType = 0;
    int32_t m_pains = 0;
};

// A creature that leaves a ragdoll corpse in STATE_DISSOLVE (as the classes
// with a lying corpse do), or, with m_keepState, leaves its thread alone.
class MonsterTestCorpse : public game::BaseMonster {
public:
    static inline ClassInfo s_info = MakeTestClassInfo<MonsterTestCorpse>("MonsterTestCorpse");
    MonsterTestCorpse() { SetClass(&s_info); }
    bool HasRagdoll() const override { return true; }
    void Die(const ai::DamageInfo& damage) override {
        (void)damage;
        if (!m_keepState) m_stateThread.ResetToState(kStateDissolve, 0.0f);
    }
    bool m_keepState = false;
};

// A creature with a fatality activity of its own.
class MonsterTestFinisher : public game::BaseMonster {
public:
    static inline ClassInfo s_info = MakeTestClassInfo<MonsterTestFinisher>("MonsterTestFinisher");
    MonsterTestFinisher() { SetClass(&s_info); }
    int32_t HasFatality() const override { return m_fatality; }
    int32_t m_fatality = 184;
};

// A creature with a death animation (the walker's DEATH1).
class MonsterTestDying : public game::BaseMonster {
public:
    static inline ClassInfo s_info = MakeTestClassInfo<MonsterTestDying>("MonsterTestDying");
    MonsterTestDying() { SetClass(&s_info); }
    int32_t GetDeathActivity(const ai::DamageInfo& damage) const override {
        (void)damage;
        return 178;
    }
};

// A level body that keeps the decals it is asked to place.
class MonsterTestDecals : public ai::BaseEntity {
public:
    void AddDecal(ai::Decal* decal, const Vec3& position, const Vec3& normal, const Vec3& tangent, float size,
                  int32_t bone) override {
        (void)position, (void)normal, (void)tangent, (void)bone;
        names.push_back(decal->GetName());
        sizes.push_back(size);
    }
    std::vector<std::string> names;
    std::vector<float> sizes;
};

inline constexpr const char* kMonsterDamageDefs =
    "Def = {"
    " simple_gib = { class = 'SimpleGib' },"
    " EffectEntity = { class = 'EffectEntity' },"
    " Explosions_IsolateFromSwarm = { class = 'PhysExplosion', damage_intensity = 0 },"
    " monster = { class = 'BaseMonster', model = 'models/demo/walker', health = 100, damageable = true, damageable = true,"
    "   gibs = { { model = 'models/test/chunk', joint = 'Head' } },"
    "   blood_splat = { { decal = 'blood_a', size = 2 } } },"
    " caster = { class = 'BaseMonster', model = 'models/demo/castwalker', health = 100, damageable = true },"
    " gibber = { class = 'MonsterTestGibber', model = 'models/demo/walker', health = 100, damageable = true, damageable = true,"
    "   time_between_pain = 2, gibs = { { model = 'models/test/chunk', joint = 'Head' } },"
    "   blood_splat = { { decal = 'blood_a' } } },"
    " corpse = { class = 'MonsterTestCorpse', model = 'models/demo/walker', health = 100, damageable = true, dissolve_time = 2,"
    "   blood_splat = { { decal = 'blood_a' } } },"
    " finisher = { class = 'MonsterTestFinisher', model = 'models/demo/walker', health = 100, damageable = true, damageable = true,"
    "   corpse_genes = 3, fatality_disp = Vec3(0.5, 0, -2) },"
    " dying = { class = 'MonsterTestDying', model = 'models/demo/walker', health = 100, damageable = true },"
    " prop = { class = 'BaseEntity' },"
    " squad = { class = 'Squad' },"
    "}";

class MonsterDamageWorldTest : public ZombieWorldTest {
protected:
    // The raised floor that takes the decals: its top at this height over
    // x 20..30.
    static constexpr float kDecalFloorTop = 0.5f;

    const char* DefsScript() const override { return kMonsterDamageDefs; }
    void RegisterTestClasses() override {
        RegisterTestClass(MonsterTestGibber::s_info, "BaseMonster");
        RegisterTestClass(MonsterTestCorpse::s_info, "BaseMonster");
        RegisterTestClass(MonsterTestFinisher::s_info, "BaseMonster");
        RegisterTestClass(MonsterTestDying::s_info, "BaseMonster");
    }
    void SetUp() override {
        ZombieWorldTest::SetUp();
        if (HasFatalFailure()) return;
        // The walker again, with the stun played as its cast-away sequence.
        WriteText("models/demo/castwalker.model",
                  modeltool::WalkerModelText("walker") + "anim casted walker_stun CASTED_AWAY_FRONT\n");
        ASSERT_TRUE(GetFileServer()->Rescan());
        PhysicsObject* floor = AddStaticBox(Vec3{20.0f, -1.0f, -5.0f}, Vec3{30.0f, kDecalFloorTop, 5.0f});
        ASSERT_NE(floor, nullptr);
        floor->m_owner = &m_decals;
        ResetCvars();
    }
    void TearDown() override {
        ResetCvars();
        ZombieWorldTest::TearDown();
    }
    static void ResetCvars() {
        g_lowViolence.SetInt(0);
        game::DbgAlwaysGibCvar().SetInt(0);
        game::DbgAlwaysFatalityCvar().SetInt(0);
        game::NpcThinkCvar().SetInt(1);
        ai::GetAIManager()->m_forcedDissolving = false;
    }

    // A creature of the definition at the point, facing -z.
    template <class T = game::BaseMonster> T* Monster(const char* def, const Vec3& at = Vec3{}) {
        auto* creature =
            static_cast<T*>(m_container->SpawnEntityByDefName(m_container->GenerateUniqueName(def), def));
        EXPECT_NE(creature, nullptr) << def;
        if (creature == nullptr) return nullptr;
        creature->SetPos(at);
        creature->FaceDirection(Vec3{0.0f, 0.0f, -1.0f});
        m_log->Clear();
        return creature;
    }
    // One update of the creature alone, the clock advanced by a frame (the
    // container's deletions are not flushed: the pointer stays valid).
    static void Step(game::BaseMonster& creature, int32_t frames = 1) {
        for (int32_t i = 0; i < frames; ++i) {
            GameTimer& timer = GetGameTimer();
            timer.SetGameTime(timer.GetGameTime() + kFrame);
            if (!creature.IsRemoved()) creature.Update();
        }
    }
    static ai::DamageInfo Hit(uint32_t type, float amount, const Vec3& direction = Vec3{0.0f, 0.0f, -1.0f},
                              const Vec3& position = Vec3{25.0f, 1.5f, 0.0f}) {
        ai::DamageInfo damage;
        damage.InitWithDir(direction, position, amount, nullptr, nullptr, type);
        return damage;
    }
    static float Now() { return GetGameTimer().GetGameTime(); }
    static void SetNow(float time) { GetGameTimer().SetGameTime(time); }

    MonsterTestDecals m_decals;
};

} // namespace kyv::test
