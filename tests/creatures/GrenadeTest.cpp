// The grenades over a small model with a box collision model: the fuse, the
// thrower's grace period in the contact sweep, a sleeping grenade, the
// danger signal, the ping's intervals, blows that set a hand grenade off or
// not, the rolling grenade's blast filter, its lamp and its restore, the
// throw refused without a collision model and the rolled grenade armed by
// its throw.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "TestOnFootPlayer.h"
#include "core/FileServer.h"
#include "core/Timer.h"
#include "creatures/creatures/MoveProbe.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/weapons/Grenade.h"
#include "entities/PhysExplosion.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsShared.h"
#include "render/CollisionModelService.h"
#include "render/ModelManager.h"
#include "scene/Scene.h"
#include "support/TempDataFolder.h"
#include "tools/mdpgen/MdpGen.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/ai/AIManager.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EffectEntity.h"

namespace kyv::game {
namespace {

// A creature with nothing of its own beyond BaseMonster. The tests need it because the rolling
// grenade's blast tells creatures from other entities, and the constructor sets the class by which
// the entity is recognised.
class GrenadeTestMonster : public BaseMonster {
public:
    static ClassInfo s_info;
    GrenadeTestMonster() { SetClass(&s_info); }
};
ClassInfo GrenadeTestMonster::s_info = test::MakeTestClassInfo<GrenadeTestMonster>("GrenadeTestMonster");

// 'boom' skips the occlusion check and the shake, so the blast tests depend on distance and on the
// grenade's filter. 'silent' has no explosion, so its fuse ends without a blast, and the 'bare'
// definitions use the model without a collision model. The countdowns of 1 and 2 s can be counted
// down exactly in frames of 0.25 s.
constexpr const char* kGrenadeDefs =
    "Def = {"
    " EffectEntity = { class = 'EffectEntity' },"
    " boom = { class = 'PhysExplosion', blast_radius = 10, apply_shake = false, no_occlusion_check = true },"
    " hand = { class = 'HandGrenade', model = 'models/test/grenade', countdown = 1.0, explosion = 'boom' },"
    " silent = { class = 'HandGrenade', model = 'models/test/grenade', countdown = 2.0 },"
    " flashing = { class = 'HandGrenade', model = 'models/test/grenade', ping_effect = 'grenade_ping' },"
    " rolling = { class = 'RollingGrenade', model = 'models/test/grenade', countdown = 1.0, explosion = "
    "'boom' },"
    " bare_hand = { class = 'HandGrenade', model = 'models/test/bare' },"
    " bare_rolling = { class = 'RollingGrenade', model = 'models/test/bare' },"
    " holder = { class = 'BaseEntity' },"
    " creature = { class = 'GrenadeTestMonster' },"
    " crate = { class = 'BreakableEntity', drop_chance = 0 },"
    "}";

// Builds a world with two tiny models, a thrower and helpers for grenades, hit boxes and victims.
// The tests drive the clock by hand through Frame and update one entity at a time, so they decide
// exactly how much fuse each update burns. Bodies made by the helpers belong to the fixture, which
// deletes them in TearDown.
class GrenadeTest : public test::CreatureWorldTest {
protected:
    // Serves both as the half size of the model's bounds and as the sweep radius expected after a
    // throw.
    static constexpr float kHalfSize = 0.1f;

    const char* DefsScript() const override { return kGrenadeDefs; }
    // The 'creature' definition names this class, so it has to be known before anything is spawned
    // from it.
    void RegisterTestClasses() override {
        test::RegisterTestClass(GrenadeTestMonster::s_info, "BaseMonster");
    }

    // The order matters: the files are written and indexed first, then the collision hooks, the
    // model manager and the AI manager are set up, and the world starts last, since spawning a
    // grenade loads its model. The thrower stands apart from the places where most grenades fly.
    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_grenades"));
        // Two one-bone models 0.2 units a side; only the grenade has a
        // collision model.
        for (const char* name : {"grenade", "bare"}) {
            modeltool::ModelFileDesc model;
            model.header.slotCount = 0;
            for (int axis = 0; axis < 3; ++axis) {
                model.header.boundsMin[axis] = -kHalfSize;
                model.header.boundsMax[axis] = kHalfSize;
            }
            model.skeleton = modeltool::MakeChainSkeleton(1, 0.1f);
            model.skeleton.bones[0].name = "root";
            m_data.Put(std::string("models/test/") + name + ".mdl", modeltool::WriteModel(model));
            m_data.Put(std::string("models/test/") + name + ".mdf", "materials\n{\n}\n");
        }
        mdpgen::ModelDesc body;
        std::string error;
        ASSERT_TRUE(mdpgen::ParseDescription("body root\nbox 0.1 0.1 0.1\n", &body, &error)) << error;
        // Written for 'grenade' alone. 'bare' has a mesh and materials but no .mdp, which is what
        // makes its throw fail.
        m_data.Put("models/test/grenade.mdp", mdpgen::EncodeMdpFile(body));
        ASSERT_TRUE(m_data.Index());
        // Static because the address is handed over and must stay valid after SetUp has returned.
        static const CollisionModelHooks hooks{&LoadCollisionModelImage, &ReleaseCollisionModelImage};
        SetCollisionModelHooks(&hooks);
        ASSERT_NE(ModelManager::Create(), nullptr);
        ASSERT_NE(ai::AIManager::Create(), nullptr);
        test::CreatureWorldTest::SetUp();
        if (HasFatalFailure()) return;
        GetGameTimer().SetGameTime(10.0f);
        // The stimuli are shared by the whole program, so they are cleared here and again in
        // TearDown to keep one test's danger signals out of the next.
        ai::AiStimuli::Clear();
        m_thrower = Spawn("holder", "thrower");
        ASSERT_NE(m_thrower, nullptr);
        m_thrower->SetPos(Vec3{0.0f, 1.0f, 0.0f});
        // Whatever the set-up logged is dropped, so the tests can count errors from zero.
        m_log->Clear();
    }
    // Undoes SetUp roughly backwards. It runs even when SetUp stopped at a failed ASSERT, which is
    // why the model manager is checked for null. The helpers' bodies go before the world, and the
    // collision hooks are taken away after the models that used them.
    void TearDown() override {
        test::SetTestOnFootPlayer(nullptr, nullptr);
        for (PhysicsObject* body : m_bodies) PhysicsWorld::DeleteObject(body);
        ai::AiStimuli::Clear();
        test::CreatureWorldTest::TearDown();
        ai::AIManager::Destroy();
        PhysicsWorld::FreeDeletedObjects();
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        SetCollisionModelHooks(nullptr);
        // The timer outlives the test, so the last frame's length is reset.
        GetGameTimer().SetDelta(0.0f);
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // A grenade of the def at the position, not thrown yet.
    template <class T> T* Grenade(const char* def, const Vec3& position) {
        // The cast gives null when the definition's class is not a T, and the EXPECT below then
        // names the definition. A unique name is generated because many tests spawn the same
        // definition several times.
        T* grenade = T::Cast(Spawn(def, m_container->GenerateUniqueName(def)));
        EXPECT_NE(grenade, nullptr) << def;
        if (grenade != nullptr) grenade->SetPos(position);
        return grenade;
    }
    // A kinematic box of the characters' hit boxes (group 7) owned by the
    // entity, centred at the position.
    PhysicsObject* HitBox(ai::BaseEntity* owner, const Vec3& centre) {
        // The sizes are half extents: the box reaches 0.3 units from its centre along z, which
        // gives the contact point that the sweep test expects.
        PhysicsObject* body =
            PhysicsShared_CreateBox(nullptr, nullptr, Vec3{0.3f, 0.9f, 0.3f},
                                    Matrix4::FromTranslation(centre), false, kPhysicsGroupShield);
        EXPECT_NE(body, nullptr);
        if (body == nullptr) return nullptr;
        // Kinematic, so the box stays where it was put, whatever touches it.
        body->SetKinematic(true);
        // The owner is what the sweep compares with the thrower; the entity itself may stand
        // somewhere else.
        body->m_owner = owner;
        m_bodies.push_back(body);
        return body;
    }
    // A damageable entity of the def with 1000 health and a free dynamic
    // sphere at the position.
    ai::BaseEntity* Victim(const char* def, const Vec3& position) {
        ai::BaseEntity* victim = Spawn(def, m_container->GenerateUniqueName(def));
        if (victim == nullptr) return nullptr;
        victim->SetPos(position);
        // The flags fit in a byte, and the or yields an int, hence the cast back.
        victim->m_flags = uint8_t(victim->m_flags | ai::kEntityDamageable);
        // A large reserve: the tests ask whether a blast took any health, and the victim should be
        // able to lose some without dying of it.
        victim->m_health = victim->m_maxHealth = 1000.0f;
        // A free dynamic sphere, so that a push shows as velocity on the body even where the
        // health stays untouched.
        PhysicsObject* body =
            PhysicsShared_CreateSphere(nullptr, nullptr, 0.5f, Matrix4::FromTranslation(position), false, 0);
        EXPECT_NE(body, nullptr);
        if (body != nullptr) {
            body->m_owner = victim;
            m_bodies.push_back(body);
        }
        // Kept beside m_bodies so that the last entry belongs to the latest victim. Spheres of
        // earlier victims remain in the world until TearDown.
        m_victimBodies.push_back(body);
        return victim;
    }
    // One frame of the game clock, then the entity's update.
    static void Frame(ai::BaseEntity& entity, float seconds) {
        // The clock moves before the update, so the entity sees the new time and the delta that
        // led to it. The physics world is not stepped here: tests move a grenade with SetPos, and
        // its velocity serves to work out the sweep.
        GameTimer& timer = GetGameTimer();
        timer.SetGameTime(timer.GetGameTime() + seconds);
        timer.SetDelta(seconds);
        timer.IncrementFrameCounter();
        entity.Update();
    }
    // The live blasts, newest last.
    std::vector<PhysExplosion*> Blasts() const {
        // Removed blasts are skipped because an entity can still be in the container's list after
        // Remove. Tests compare the count from before an explosion with the one after it.
        std::vector<PhysExplosion*> blasts;
        const ai::EntityList& all = m_container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i)
            if (PhysExplosion* blast = PhysExplosion::Cast(all.GetAt(i));
                blast != nullptr && !blast->IsRemoved())
                blasts.push_back(blast);
        return blasts;
    }
    static const SceneLight* LampOf(const RollingGrenade& grenade) {
        // Checked first, because this value stands for no lamp and must not be used to look up a
        // light. The slot's m_inUse is checked afterwards, as a slot can be free again.
        if (grenade.m_lightHandle == ai::kNoLightHandle) return nullptr;
        const SceneLight& light = GetScene().GetLight(grenade.m_lightHandle);
        return light.m_inUse ? &light : nullptr;
    }

    test::TempDataFolder m_data;
    ai::BaseEntity* m_thrower = nullptr;
    std::vector<PhysicsObject*> m_bodies;
    std::vector<PhysicsObject*> m_victimBodies;
};

// --- Fuse, sweep, danger ------------------------------------------------------------------

TEST_F(GrenadeTest, TheFuseMustFallBelowZeroAndAZeroFrameCountsNothing) {
    // Updates are counted from 1. The fuse has to be below zero, not at it: 1.0 s less four frames
    // of 0.25 s is exactly 0 and the grenade lives, and the fifth frame takes it to -0.25.
    struct Case {
        const char* name;
        float countdown;
        float frame;
        int32_t explodingUpdate;
    };
    const Case cases[] = {
        {"1.0 s at 0.25 s frames: the fifth, not the fourth", 1.0f, 0.25f, 5},
        {"0.75 s at 0.25 s frames", 0.75f, 0.25f, 4},
        {"1.0 s at 0.5 s frames", 1.0f, 0.5f, 3},
        {"a fuse below zero goes at once", -1.0f, 0.25f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandGrenade* grenade = Grenade<HandGrenade>("hand", Vec3{0.0f, 5.0f, 20.0f});
        ASSERT_NE(grenade, nullptr);
        // Thrown without speed, so the sweep has no way to go and the fuse alone can end the
        // grenade.
        grenade->Throw(Vec3{}, m_thrower);
        // Set after the throw, because Throw starts the fuse from the definition's countdown and
        // would overwrite the value.
        grenade->m_detonateCountdown = c.countdown;
        // A frame of no time changes nothing.
        Frame(*grenade, 0.0f);
        // Holds for the case of -1.0 too: a fuse already below zero does not go off in a frame of
        // no time. Exact comparison is right here, since nothing may be subtracted.
        EXPECT_EQ(grenade->m_detonateCountdown, c.countdown);
        const size_t before = Blasts().size();
        for (int32_t update = 1; update < c.explodingUpdate; ++update) {
            Frame(*grenade, c.frame);
            ASSERT_FALSE(grenade->IsRemoved()) << "update " << update;
        }
        Frame(*grenade, c.frame);
        EXPECT_TRUE(grenade->IsRemoved());
        const std::vector<PhysExplosion*> blasts = Blasts();
        ASSERT_EQ(blasts.size(), before + 1);
        // Armed, crediting the thrower.
        EXPECT_EQ(blasts.back()->m_activator, m_thrower->m_id);
        EXPECT_TRUE(blasts.back()->IsUpdating());
        blasts.back()->Remove();
    }
}

// The sweep passes through bodies owned by the thrower until m_skipOwnerCountdown has run out, so
// a grenade cannot go off on the one who has just let it go. The frames of 0.08 s put the second
// update at 0.16 s and the third at 0.24 s, on either side of the end.
TEST_F(GrenadeTest, TheThrowerPassesThroughForTheGracePeriodAndIsHitAfterIt) {
    struct Case {
        const char* name;
        bool thrower;          // the hit box is the thrower's
        int32_t hittingUpdate; // at 0.08 s frames
    };
    const Case cases[] = {
        {"the thrower: passed at 0.08 and 0.16 s, hit at 0.24 s", true, 3},
        {"anyone else: hit at once", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ai::BaseEntity* target =
            c.thrower ? m_thrower : Spawn("holder", m_container->GenerateUniqueName("other"));
        ASSERT_NE(target, nullptr);
        // Flying straight at the hit box a unit ahead; 1.6 units a frame.
        const Vec3 start{10.0f, 1.0f, 0.0f};
        // The box is one unit ahead. At 20 units a second a frame of 0.08 s sweeps 1.6 units, so
        // each update reaches it and just the grace period decides whether it counts.
        PhysicsObject* box = HitBox(target, start + Vec3{0.0f, 0.0f, -1.0f});
        ASSERT_NE(box, nullptr);
        HandGrenade* grenade = Grenade<HandGrenade>("hand", start);
        ASSERT_NE(grenade, nullptr);
        grenade->Throw(Vec3{0.0f, 0.0f, -20.0f}, m_thrower);
        EXPECT_FLOAT_EQ(grenade->m_skipOwnerCountdown, BaseGrenade::kOwnerGraceSeconds);
        const size_t before = Blasts().size();
        for (int32_t update = 1; update < c.hittingUpdate; ++update) {
            Frame(*grenade, 0.08f);
            ASSERT_FALSE(grenade->IsRemoved()) << "update " << update;
        }
        Frame(*grenade, 0.08f);
        EXPECT_TRUE(grenade->IsRemoved());
        const std::vector<PhysExplosion*> blasts = Blasts();
        ASSERT_EQ(blasts.size(), before + 1);
        // At the contact, on the near face of the box.
        const Vec3 at = blasts.back()->GetWorldPosition();
        // The centre is at z = -1 and the box is 0.3 deep on this side, so the near face is at
        // -0.7. A blast at the grenade's own place would be at 0.
        EXPECT_NEAR(at.z, -0.7f, 0.05f);
        blasts.back()->Remove();
        PhysicsWorld::DeleteObject(box);
        // The box has just been deleted, so it must leave the list, or TearDown would delete it
        // again. It is the last entry because nothing else was added in this case.
        m_bodies.pop_back();
    }
}

// The same box and throw as in the sweep test, with somebody else's body ahead. Awake, the grenade
// would sweep 5 units in the first frame of 0.25 s and go off at once.
TEST_F(GrenadeTest, ASleepingGrenadeSweepsNothingAndGoesOffByItsFuse) {
    ai::BaseEntity* other = Spawn("holder", "other");
    ASSERT_NE(other, nullptr);
    const Vec3 start{-10.0f, 1.0f, 0.0f};
    ASSERT_NE(HitBox(other, start + Vec3{0.0f, 0.0f, -1.0f}), nullptr);
    HandGrenade* grenade = Grenade<HandGrenade>("hand", start);
    ASSERT_NE(grenade, nullptr);
    grenade->Throw(Vec3{0.0f, 0.0f, -20.0f}, m_thrower);
    ASSERT_NE(grenade->m_physicsObject, nullptr);
    // The body keeps its place a unit from the box; being asleep is what switches the sweep off.
    grenade->m_physicsObject->PutToSleep();
    ASSERT_TRUE(grenade->m_physicsObject->IsSleeping());
    for (int32_t update = 1; update <= 4; ++update) {
        Frame(*grenade, 0.25f);
        ASSERT_FALSE(grenade->IsRemoved()) << "update " << update;
    }
    EXPECT_TRUE(Blasts().empty());
    Frame(*grenade, 0.25f);
    EXPECT_TRUE(grenade->IsRemoved());
    ASSERT_EQ(Blasts().size(), 1u);
    // The blast is at the grenade's own z of 0, not at the box's face at -0.7, so it was the fuse
    // and not a contact.
    EXPECT_NEAR(Blasts().back()->GetWorldPosition().z, 0.0f, 1e-4f);
}

// The signal begins with the first update after the grace period, so the thrower's own
// surroundings are not alarmed at the moment of the throw. 'silent' has a fuse of 2 s, so the four
// frames here do not end it.
TEST_F(GrenadeTest, AFlyingGrenadeWarnsCreaturesAheadOfItOnceTheGracePeriodIsOver) {
    HandGrenade* grenade = Grenade<HandGrenade>("silent", Vec3{0.0f, 5.0f, 30.0f});
    ASSERT_NE(grenade, nullptr);
    grenade->Throw(Vec3{6.0f, 0.0f, 8.0f}, m_thrower);
    // Two frames make 0.2 s, still within the grace period; the third, at 0.3 s, is past it.
    Frame(*grenade, 0.1f);
    Frame(*grenade, 0.1f);
    const float now = GetGameTimer().GetGameTime();
    EXPECT_EQ(ai::AiStimuli::FindForSource(grenade->m_id.value, 7, now), nullptr)
        << "still in the grace period";
    Frame(*grenade, 0.1f);
    const ai::AiStimulus* danger =
        ai::AiStimuli::FindForSource(grenade->m_id.value, 7, GetGameTimer().GetGameTime());
    ASSERT_NE(danger, nullptr);
    EXPECT_EQ(danger->category, 4);
    EXPECT_FLOAT_EQ(danger->radius, 4.0f);
    // The signal lives 0.3 s, three of these frames, so it is renewed well before it runs out and
    // fades soon after the grenade has gone.
    EXPECT_NEAR(danger->expiry, GetGameTimer().GetGameTime() + 0.3f, 1e-4f);
    // Speed 10 held to 2, half of it ahead: 0.6 along x and 0.8 along z.
    const Vec3 position = grenade->GetWorldPosition();
    EXPECT_NEAR(danger->position.x, position.x + 0.6f, 1e-4f);
    EXPECT_NEAR(danger->position.z, position.z + 0.8f, 1e-4f);
    // One stimulus a grenade, refreshed every frame.
    Frame(*grenade, 0.1f);
    // The repeated signal must replace the earlier one by its source; otherwise there would be two
    // by now.
    EXPECT_EQ(ai::AiStimuli::CountActive(GetGameTimer().GetGameTime()), 1);
}

// --- Throw ------------------------------------------------------------------------------------

TEST_F(GrenadeTest, AThrowMakesASpinningBodyThatCharactersPushThroughAndTakesTheThrowersSide) {
    struct Case {
        const char* def;
        bool playerThrows;
        int32_t throwerGroup;
        int32_t grenadeGroup;
    };
    // A creature's grenade takes the group of its thrower, here 5 or 3. Thrown by the player it
    // gets group 0, even though the thrower's own group is 5 in that case.
    const Case cases[] = {
        {"hand", false, 5, 5},
        {"hand", true, 5, 0},
        {"rolling", false, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.def) + (c.playerThrows ? " by the player" : " by a creature"));
        // The player is whichever entity is registered here, so the same thrower can play both
        // parts.
        test::SetTestOnFootPlayer(c.playerThrows ? m_thrower : nullptr, nullptr);
        m_thrower->m_relationshipGroup = c.throwerGroup;
        BaseGrenade* grenade = Grenade<BaseGrenade>(c.def, Vec3{0.0f, 3.0f, 40.0f});
        ASSERT_NE(grenade, nullptr);
        grenade->Throw(Vec3{0.0f, 0.0f, 10.0f}, m_thrower);
        PhysicsObject* body = grenade->m_physicsObject;
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->m_owner, static_cast<void*>(grenade));
        EXPECT_FALSE(body->IsStaticOrKinematic());
        EXPECT_NEAR(body->GetMass(), 7.0f, 1e-4f);
        EXPECT_NEAR(body->GetLinearVelocity().z, 10.0f, 1e-4f);
        // The spin differs from throw to throw, so the test checks its range: each component lies
        // between 0 and one full turn a second, 6.2832 being twice pi rounded up.
        const Vec3 spin = body->GetAngularVelocity();
        for (float component : {spin.x, spin.y, spin.z}) {
            EXPECT_GE(component, 0.0f);
            EXPECT_LE(component, 6.2832f);
        }
        PushableFilter filter;
        filter.Init(0.0f); // a mover that pushes nothing it could weigh
        // With nothing allowed by weight, a body of mass 7 would be refused, so the grenade must
        // be let through for being a grenade.
        EXPECT_TRUE(filter.CanPush(grenade));
        EXPECT_TRUE(grenade->IsUpdating());
        EXPECT_FLOAT_EQ(grenade->m_detonateCountdown, 1.0f);
        // The radius comes from the bounds of the model, 0.1 each way, and not from the
        // definition.
        EXPECT_FLOAT_EQ(grenade->m_sweepRadius, kHalfSize);
        EXPECT_EQ(grenade->m_owner, m_thrower->m_id);
        EXPECT_EQ(grenade->m_relationshipGroup, c.grenadeGroup);
        grenade->Remove();
    }
}

// Throw gives up before it changes anything: no body, no fuse and no owner. The grenade stays as
// it was, and one error names both the entity and its definition.
TEST_F(GrenadeTest, WithoutACollisionModelNoGrenadeIsThrown) {
    for (const char* def : {"bare_hand", "bare_rolling"}) {
        SCOPED_TRACE(def);
        // Cleared before the spawn, so the single error counted below also shows that spawning the
        // model without a collision model reports nothing.
        m_log->Clear();
        BaseGrenade* grenade = Grenade<BaseGrenade>(def, Vec3{0.0f, 3.0f, 0.0f});
        ASSERT_NE(grenade, nullptr);
        grenade->Throw(Vec3{0.0f, 0.0f, 10.0f}, m_thrower);
        EXPECT_EQ(grenade->m_physicsObject, nullptr);
        EXPECT_EQ(grenade->m_detonateCountdown, 0.0f);
        EXPECT_EQ(grenade->m_owner, ai::kNoEntity);
        const std::string line =
            std::string(grenade->GetName()) + ": No collision model for grenade def '" + def + "'";
        const std::vector<std::string> errors = m_log->Texts(LOG_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], line);
        // No fuse runs: it stays where its holder left it.
        for (int32_t update = 0; update < 8; ++update) Frame(*grenade, 0.25f);
        EXPECT_FALSE(grenade->IsRemoved());
        grenade->Remove();
    }
}

// --- Ping -------------------------------------------------------------------------------------

TEST_F(GrenadeTest, APingComesFasterOverTheFuseAndWaitsLongestInItsLastTenth) {
    // 'silent' has a fuse of 2 s, so a tenth of it is 0.2 s, and no explosion that would add a
    // blast at the end.
    HandGrenade* grenade = Grenade<HandGrenade>("silent", Vec3{0.0f, 5.0f, -30.0f});
    ASSERT_NE(grenade, nullptr);
    grenade->Throw(Vec3{}, m_thrower);
    EXPECT_EQ(grenade->m_maxTime, 2.0f);
    EXPECT_EQ(grenade->m_currentTime, 2.0f);
    // Frames of 1/1024 s keep the fuse exact. Each ping waits the interval
    // of the tenth of the fuse in which it falls due: 0.35 s (index 0)
    // never comes before the second tenth's 0.30 s; from 1.8 s the 0.70 s
    // of the last tenth outlasts the fuse.
    const double expected[] = {0.30, 0.58, 0.80, 1.00, 1.17, 1.30, 1.41, 1.52, 1.62, 1.72};
    constexpr float kStep = 1.0f / 1024.0f;
    std::vector<double> pings;
    double elapsed = 0.0;
    float last = grenade->m_currentTime;
    // The limit of 3 s ends the loop if the fuse should fail to run out, so the test fails instead
    // of hanging.
    while (!grenade->IsRemoved() && elapsed < 3.0) {
        Frame(*grenade, kStep);
        elapsed += kStep;
        // m_currentTime changes when a ping comes, so a changed value marks one. The update that
        // removes the grenade is left out, since it ends the fuse and is not a ping.
        if (!grenade->IsRemoved() && grenade->m_currentTime != last) {
            pings.push_back(elapsed);
            last = grenade->m_currentTime;
        }
    }
    EXPECT_TRUE(grenade->IsRemoved());
    // After 2048 steps the fuse is exactly 0 and the grenade still lives; the next step takes it
    // below. Hence the margin of two steps.
    EXPECT_NEAR(elapsed, 2.0, 2.0 * kStep);
    ASSERT_EQ(pings.size(), std::size(expected));
    for (size_t i = 0; i < pings.size(); ++i) {
        SCOPED_TRACE(i);
        // A ping can come up to one step, about 0.001 s, after it is due, and the next interval
        // starts from there. Over ten pings this adds up to about 0.01 s, which the margin covers.
        EXPECT_NEAR(pings[i], expected[i], 0.012);
    }
    // No explosion def: the grenade went without a blast.
    EXPECT_TRUE(Blasts().empty());
}

TEST_F(GrenadeTest, AHandGrenadeCarriesItsPingFlashAsAChildThatGoesWithIt) {
    struct Case {
        const char* def;
        bool flash;
    };
    for (const Case c : {Case{"flashing", true}, Case{"silent", false}}) {
        SCOPED_TRACE(c.def);
        m_log->Clear();
        HandGrenade* grenade = Grenade<HandGrenade>(c.def, Vec3{-5.0f, 2.0f, 5.0f});
        ASSERT_NE(grenade, nullptr);
        // The grenade keeps the id of its flash, not a pointer. Without a ping_effect the id leads
        // to no entity.
        ai::BaseEntity* flash = ai::EntityId::Get(grenade->m_pingEffect);
        if (!c.flash) {
            // No key, no flash, and nothing reported.
            EXPECT_EQ(flash, nullptr);
            EXPECT_TRUE(m_log->Texts(LOG_ERROR).empty());
            grenade->Remove();
            continue;
        }
        ASSERT_NE(flash, nullptr);
        EXPECT_NE(KyvCast<ai::EffectEntity>(flash), nullptr);
        EXPECT_EQ(flash->GetParent(), grenade);
        // The flash is marked as made during play, not placed by a level.
        EXPECT_NE(flash->m_flags & ai::kEntityRuntime, 0);
        // The test's particle storage holds no effect of that name.
        const std::vector<std::string> errors = m_log->Texts(LOG_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "Effect 'grenade_ping' unavailable");
        // Moves the grenade from z = 5 to 8 without an update; the child has to follow through its
        // parent alone.
        grenade->SetPos(Vec3{-5.0f, 2.0f, 8.0f});
        EXPECT_NEAR(flash->GetWorldPosition().z, 8.0f, 1e-4f);
        grenade->Remove();
        EXPECT_TRUE(flash->IsRemoved());
    }
}

// --- Damage -------------------------------------------------------------------------------------

TEST_F(GrenadeTest, ABlowThatCastsAwayLeavesAHandGrenadeAloneWhileOtherDamageHurtsOrSetsItOff) {
    // healthLeft is checked just for the cases that do not explode.
    struct Case {
        const char* name;
        uint32_t type;
        float amount;
        float healthLeft;
        bool explodes;
    };
    // A blow is ignored when it is marked to cast away and comes from a sword or a club. The
    // club's 50 would kill a grenade of 10 health, yet all 10 remain. A bullet with the same mark
    // takes its 5, and so does a sword without it.
    const Case cases[] = {
        {"sword casting away", ai::kDmgSword | ai::kDmgCastTargetAway, 5.0f, 10.0f, false},
        {"club casting away", ai::kDmgClub | ai::kDmgCastTargetAway, 50.0f, 10.0f, false},
        {"a plain sword blow", ai::kDmgSword, 5.0f, 5.0f, false},
        {"a bullet marked to cast away", ai::kDmgBullet | ai::kDmgCastTargetAway, 5.0f, 5.0f, false},
        {"a killing sword blow", ai::kDmgSword, 50.0f, 0.0f, true},
    };
    ai::BaseEntity* attacker = Spawn("holder", "attacker");
    ASSERT_NE(attacker, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandGrenade* grenade = Grenade<HandGrenade>("hand", Vec3{5.0f, 1.0f, 5.0f});
        ASSERT_NE(grenade, nullptr);
        // The definition does not make the grenade damageable, so the flag and the health are set
        // by hand.
        grenade->m_flags = uint8_t(grenade->m_flags | ai::kEntityDamageable);
        grenade->m_health = grenade->m_maxHealth = 10.0f;
        const size_t before = Blasts().size();
        ai::DamageInfo blow;
        blow.InitWithDir(Vec3{1.0f, 0.0f, 0.0f}, grenade->GetWorldPosition(), c.amount, attacker, attacker,
                         c.type);
        // The grenade was never thrown and has no running fuse, so an explosion here can come from
        // the blow alone.
        grenade->TakeDamage(blow);
        EXPECT_EQ(grenade->IsRemoved(), c.explodes);
        if (c.explodes) {
            EXPECT_NE(grenade->m_flags & ai::kEntityDead, 0);
            EXPECT_EQ(Blasts().size(), before + 1);
        } else {
            EXPECT_FLOAT_EQ(grenade->m_health, c.healthLeft);
            EXPECT_EQ(Blasts().size(), before);
            grenade->Remove();
        }
    }
}

// --- Rolling grenade ------------------------------------------------------------------------

TEST_F(GrenadeTest, TheRollingBlastHurtsOnlyLivingCreaturesAndPushesEverything) {
    // 'hurt' is whether health is lost; the push is expected in every case. The filter of the
    // rolling grenade spares the player, the dead and things that are no creatures, but it
    // concerns damage alone.
    struct Case {
        const char* def;
        const char* victim;
        bool dead;
        bool player;
        bool hurt;
    };
    const Case cases[] = {
        {"rolling", "creature", false, false, true},
        {"rolling", "creature", true, false, false},
        {"rolling", "holder", false, true, false},
        {"rolling", "crate", false, false, false},
        // The hand grenade's blast leaves nobody out.
        {"hand", "holder", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.def) + " against " + c.victim + (c.dead ? " (dead)" : "") +
                     (c.player ? " (the player)" : ""));
        // Three units from the blast along x, well within the radius of 10.
        ai::BaseEntity* victim = Victim(c.victim, Vec3{3.0f, 1.0f, 50.0f});
        ASSERT_NE(victim, nullptr);
        // Just the flag is set and the 1000 health stays, so damage to a dead creature would still
        // show.
        if (c.dead) victim->m_flags = uint8_t(victim->m_flags | ai::kEntityDead);
        test::SetTestOnFootPlayer(c.player ? victim : nullptr, nullptr);
        BaseGrenade* grenade = Grenade<BaseGrenade>(c.def, Vec3{0.0f, 1.0f, 50.0f});
        ASSERT_NE(grenade, nullptr);
        PhysExplosion* blast = grenade->Explode(Vec3{0.0f, 1.0f, 50.0f});
        ASSERT_NE(blast, nullptr);
        // Explode makes the blast; its first update deals the damage and the push. It is called by
        // hand, as nothing else updates entities here.
        blast->Update();
        EXPECT_EQ(victim->m_health < 1000.0f, c.hurt);
        // The victim is on the positive x side of the blast, so a push away from it gives a
        // positive x velocity.
        EXPECT_GT(m_victimBodies.back()->GetLinearVelocity().x, 0.0f) << "pushed";
        grenade->Remove();
        victim->Remove();
        test::SetTestOnFootPlayer(nullptr, nullptr);
    }
}

// A rolling grenade has no lamp until it is thrown. From then on the lamp follows it with a
// changing brightness, and its light slot is given back when the grenade goes.
TEST_F(GrenadeTest, ARolledGrenadeIsArmedByItsThrowAndItsLampFlickersUntilTheBlast) {
    RollingGrenade* grenade = Grenade<RollingGrenade>("rolling", Vec3{-20.0f, 0.5f, -20.0f});
    ASSERT_NE(grenade, nullptr);
    EXPECT_EQ(LampOf(*grenade), nullptr);
    grenade->Throw(Vec3{10.0f, 0.0f, 0.0f}, m_thrower);
    ASSERT_NE(grenade->m_physicsObject, nullptr);
    EXPECT_NEAR(grenade->m_physicsObject->GetLinearVelocity().x, 10.0f, 1e-4f);
    EXPECT_TRUE(grenade->IsUpdating());
    EXPECT_FLOAT_EQ(grenade->m_detonateCountdown, 1.0f);
    const SceneLight* lamp = LampOf(*grenade);
    ASSERT_NE(lamp, nullptr);
    EXPECT_FLOAT_EQ(lamp->m_desc.m_falloffStart, 0.7f);
    EXPECT_FLOAT_EQ(lamp->m_desc.m_radius, 2.5f);
    // Alpha stands in the top byte, followed by red, green and blue: 255, 140, 231 and 255 are FF,
    // 8C, E7 and FF.
    EXPECT_EQ(lamp->m_desc.m_color, 0xFF8CE7FFu); // "140 231 255 255"
    EXPECT_EQ(lamp->m_desc.m_color2, 0xFF8CE7FFu);
    EXPECT_FLOAT_EQ(lamp->m_desc.m_intensity, 0.5f);
    // Kept because the grenade forgets its handle on removal, and the test still wants to see that
    // the slot itself was freed.
    const uint8_t slot = grenade->m_lightHandle;
    for (int32_t update = 1; update <= 4; ++update) {
        // One unit further each time, so a lamp left at the place of the throw would be noticed in
        // the first update.
        grenade->SetPos(Vec3{-20.0f + float(update), 0.5f, -20.0f});
        Frame(*grenade, 0.25f);
        ASSERT_FALSE(grenade->IsRemoved());
        lamp = LampOf(*grenade);
        ASSERT_NE(lamp, nullptr);
        EXPECT_NEAR(lamp->m_desc.m_position.x, -20.0f + float(update), 1e-4f);
        // The flicker picks a new brightness as it goes, so the test can check just its limits.
        EXPECT_GE(lamp->m_desc.m_intensity, 0.4f);
        EXPECT_LE(lamp->m_desc.m_intensity, 1.0f);
    }
    // Four frames brought the fuse of 1 s to exactly 0, and this fifth one takes it below.
    Frame(*grenade, 0.25f);
    EXPECT_TRUE(grenade->IsRemoved());
    EXPECT_EQ(grenade->m_lightHandle, ai::kNoLightHandle);
    EXPECT_FALSE(GetScene().GetLight(slot).m_inUse);
    EXPECT_EQ(Blasts().size(), 1u);
}

// The lamp and the body are not in the record as such; the restore lights a new lamp at the saved
// position, and InitPhysics makes the body anew.
TEST_F(GrenadeTest, ARollingGrenadeSavedInFlightComesBackLitAtItsPlaceWithItsBody) {
    RollingGrenade* grenade = Grenade<RollingGrenade>("rolling", Vec3{15.0f, 0.5f, 15.0f});
    ASSERT_NE(grenade, nullptr);
    grenade->Throw(Vec3{0.0f, 0.0f, 4.0f}, m_thrower);
    grenade->SetPos(Vec3{15.0f, 0.5f, 17.0f});
    // Burns 0.25 s, so the record holds 0.75 s, a value that a freshly thrown grenade would not
    // have.
    Frame(*grenade, 0.25f);
    BinaryBuffer image;
    ASSERT_TRUE(grenade->SaveState(image));
    // The original goes with its lamp, as a load clears the level first.
    grenade->Remove();
    // With the old lamp gone, a lamp found on the copy below must be its own.
    ASSERT_EQ(grenade->m_lightHandle, ai::kNoLightHandle);

    // Made at the origin and not thrown, so its place, fuse, owner and lamp can come from the
    // record alone.
    RollingGrenade* copy = Grenade<RollingGrenade>("rolling", Vec3{});
    ASSERT_NE(copy, nullptr);
    image.Rewind();
    ASSERT_TRUE(copy->RestoreState(image));
    // The restore must use up exactly what the save wrote, or whatever follows in a saved game
    // would be read from the wrong place.
    EXPECT_EQ(image.GetRemaining(), 0u);
    const SceneLight* lamp = LampOf(*copy);
    ASSERT_NE(lamp, nullptr);
    EXPECT_NEAR(lamp->m_desc.m_position.z, 17.0f, 1e-4f);
    EXPECT_FLOAT_EQ(lamp->m_desc.m_radius, 2.5f);
    EXPECT_FLOAT_EQ(copy->m_detonateCountdown, 0.75f);
    EXPECT_EQ(copy->m_owner, m_thrower->m_id);
    // The load gives an entity saved with a body its body: the thrown one,
    // so the fuse runs on.
    ASSERT_TRUE(copy->m_savedWithBody);
    // The mass of 7 is the one a throw gives, so InitPhysics has made the body of a thrown grenade
    // and not a resting one.
    ASSERT_TRUE(copy->InitPhysics());
    ASSERT_NE(copy->m_physicsObject, nullptr);
    EXPECT_NEAR(copy->m_physicsObject->GetMass(), 7.0f, 1e-4f);
    // Three frames take the remaining 0.75 s to exactly 0, and the fourth sets the grenade off.
    for (int32_t update = 1; update <= 3; ++update) Frame(*copy, 0.25f);
    Frame(*copy, 0.25f);
    EXPECT_TRUE(copy->IsRemoved());
    EXPECT_EQ(LampOf(*copy), nullptr);
}

TEST_F(GrenadeTest, ARollingGrenadesPhysicsRecordIsTwoBytesAndACutOneIsRefused) {
    RollingGrenade* grenade = Grenade<RollingGrenade>("rolling", Vec3{});
    ASSERT_NE(grenade, nullptr);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool read;
        bool withBody;
    };
    // The first byte says whether there was a body. The second is 0 in both good records, but it
    // has to be there: a single byte is refused even though the answer was already in it.
    const Case cases[] = {
        {"no body", {0, 0}, true, false},
        {"a body", {1, 0}, true, true},
        {"one byte", {1}, false, false},
        {"nothing", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same grenade serves all cases, so the result of the one before is wiped first.
        grenade->m_savedWithBody = false;
        BinaryBuffer image;
        // The data pointer of an empty vector may be null, so nothing is written for that case and
        // the buffer simply stays empty.
        if (!c.bytes.empty()) {
            ASSERT_TRUE(image.Write(c.bytes.data(), uint32_t(c.bytes.size())));
        }
        image.Rewind();
        EXPECT_EQ(grenade->RestorePhysicsState(image), c.read);
        if (c.read) {
            EXPECT_EQ(grenade->m_savedWithBody, c.withBody);
        }
    }
    BinaryBuffer written;
    ASSERT_TRUE(grenade->SavePhysicsState(written));
    // The grenade was not thrown and has no body, yet the record still takes its full two bytes,
    // as the reader expects.
    EXPECT_EQ(written.GetSize(), 2u);
}

} // namespace
} // namespace kyv::game
