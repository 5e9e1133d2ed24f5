// The breakable prop: its spawn keys, material-scaled damage, burning down,
// breaking on hard hits and vehicle contact, the break (OnBreak, sound,
// effect, explosion, break activity), its debris and dropped item with the
// random draws the formulas take, the inputs and script method, precaching,
// the break a vehicle schedules through the game world hooks, the save image
// and a hard landing in a real physics world.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "AnimatedTestModels.h"
#include "EntityTestSupport.h"
#include "core/BinaryBuffer.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "render/Sequence.h"
#include "script/ScriptServer.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/BreakableEntity.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/GameClasses.h"
#include "world/entity/GameEntityServices.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/ObstacleList.h"
#include "world/entity/Variant.h"
#include "world/game/GameWorldHooks.h"

namespace kyv::ai::entitytest {
namespace {

// Writes "ping <activator>" to the journal for every Ping it gets.
class BreakWatcher : public BaseEntity {
    KYV_DECLARE_CLASS(BreakWatcher)
public:
    BreakWatcher() { SetClass(&s_classInfo); }
    const DataDescHeader* GetDataDesc() const override;
    // A break with no attacker behind it arrives here with a null activator and is written as
    // "ping null", which the tests expect for plain Break calls.
    void ActionPing(InputData& data) {
        Journal().push_back(std::string("ping ") +
                            (data.activator != nullptr ? data.activator->GetName() : "null"));
    }
};

// SetUp registers this record, which is what lets the 'watcher' definition name the class.
KYV_IMPLEMENT_CLASS(BreakWatcher, kyv::ai::BaseEntity, kyv::kNoScriptExports)

using BreakWatcherDesc = DataDescFor<BreakWatcher>;
// The input name "Ping" has to match the Action attribute in the text that WatchBreaks loads, or
// the fired action would find no handler and the journal would stay empty.
constexpr DataDescEntry kBreakWatcherEntries[] = {
    BreakWatcherDesc::Input<&BreakWatcher::ActionPing>("ActionPing", "Ping"),
};
constexpr DataDescHeader kBreakWatcherDesc =
    MakeDataDesc(kBreakWatcherEntries, "BreakWatcher", &g_baseEntityDataDesc);
const DataDescHeader* BreakWatcher::GetDataDesc() const {
    return &kBreakWatcherDesc;
}

// An item class of the item kind (its record's base is the game's ItemBase).
kyvUnk* CreateTestItem();
// The base is left null here because ItemBase can only be looked up once the game classes are
// registered. SetUp fills in m_base and registers the record after that, so the item kind is in
// place before a definition uses it.
ClassInfo g_testItemClass = {"BreakTestItem",
                             uint32_t(sizeof(BaseEntity)),
                             &CreateTestItem,
                             &kyvUnk::Destroy,
                             nullptr,
                             -1,
                             -1,
                             -1,
                             kNoScriptExports,
                             0,
                             0};
// The object is a plain BaseEntity whose class record is replaced after construction. Only the
// record makes it an item, so a check of the class chain sees ItemBase while no item code runs.
// The function is declared ahead of the record because each needs the address of the other.
kyvUnk* CreateTestItem() {
    BaseEntity* item = new BaseEntity();
    if (item != nullptr) item->SetClass(&g_testItemClass);
    return item;
}

// What the breakables ask of the entity library, as text.
class RecordingEntityServices : public GameEntityServices {
public:
    // The position is cut to a whole x, so a test can place the breakable at x = 7 and compare
    // with the plain text "at 7".
    void PlayBreakSound(const char* cue, const Vec3& position) override {
        m_calls.push_back("sound " + std::string(cue) + " at " + std::to_string(int(position.x)));
    }
    // The inflictor's name goes into the text, which is why the test that reads it names its
    // breakable. The null result means no explosion entity came of the request, and the break has
    // to carry on without one.
    BaseEntity* SpawnExplosion(const char* defName, const Vec3& position, BaseEntity* inflictor) override {
        m_calls.push_back("explosion " + std::string(defName) + " at " + std::to_string(int(position.x)) +
                          " by " + inflictor->GetName());
        return nullptr;
    }
    // With m_removeItems set the item is removed inside the callback, while the break that dropped
    // it is still running. That lets a test check that the break copes with an item that is gone
    // when the call returns.
    void OnItemDropped(BaseEntity* item) override {
        m_calls.push_back("item " + std::string(item->GetDefName()));
        if (m_removeItems) item->Remove();
    }
    void PrecacheItemDef(const char* defName) override {
        m_calls.push_back("precache " + std::string(defName));
    }

    // Calls are kept in the order they came, so comparing the whole vector checks the sequence as
    // well as the content.
    std::vector<std::string> m_calls;
    bool m_removeItems = false;
};

// Most damage definitions set drop_chance to 0 so that no drop gets in the way. 'loose' sets
// hard_impulse_off and break_on_vehicle_contact to the opposite of what it must end up with,
// because vehicle_breakable has to win over both. 'drop_mixed' has outer blanks and a tab between
// its names to exercise the splitting of the list, and 'self_named' points at itself twice to
// exercise the guard against endless precaching.
constexpr char kBreakableDefs[] = R"(
Def = {
  EffectEntity = { class = 'EffectEntity' },
  marker = { class = 'BaseEntity' },
  watcher = { class = 'BreakWatcher' },
  loot = { class = 'BaseEntity' },
  kit = { class = 'BreakTestItem' },
  crate = { class = 'BreakableEntity', health = 100, damageable = true, drop_chance = 0 },
  keyed = { class = 'BreakableEntity', burn_level = 0.3, burn_rate = 4, block_los = false,
            hard_impulse_off = false, break_on_vehicle_contact = false, idle_activity = 'IDLE',
            break_activity = 'OPEN', trafficator = true },
  loose = { class = 'BreakableEntity', vehicle_breakable = true, hard_impulse_off = false,
            break_on_vehicle_contact = true, block_los = true },
  unknown = { class = 'BreakableEntity', idle_activity = 'NO_SUCH_ACTIVITY',
              break_activity = 'NO_SUCH_ACTIVITY' },
  hard = { class = 'BreakableEntity', hard_impulse_off = false, trafficator = true, drop_chance = 0 },
  novehicle = { class = 'BreakableEntity', break_on_vehicle_contact = false },
  burner = { class = 'BreakableEntity', health = 100, damageable = true, burn_level = 0.3,
             burn_rate_self = 10, drop_chance = 0 },
  smoking = { class = 'BreakableEntity', health = 100, damageable = true, burn_level = 0.5,
              burn_effect = 'fire', drop_chance = 0 },
  swinging = { class = 'BreakableEntity', health = 100, damageable = true, break_activity = 'OPEN' },
  loud = { class = 'BreakableEntity', break_sound = 'crash', explosion = 'boom', drop_chance = 0 },
  drop_sure = { class = 'BreakableEntity', drop_chance = 1, drop_item = 'loot' },
  drop_half = { class = 'BreakableEntity', drop_chance = 0.5, drop_item = 'loot' },
  drop_over = { class = 'BreakableEntity', drop_chance = 1.5, drop_item = 'loot' },
  drop_never = { class = 'BreakableEntity', drop_chance = 0, drop_item = 'loot' },
  drop_under = { class = 'BreakableEntity', drop_chance = -0.5, drop_item = 'loot' },
  drop_blank = { class = 'BreakableEntity', drop_chance = 1, drop_item = '  ' },
  drop_none = { class = 'BreakableEntity', drop_chance = 1 },
  drop_mixed = { class = 'BreakableEntity', drop_chance = 1, drop_item = ' loot	nothing_here ' },
  drop_kit = { class = 'BreakableEntity', drop_chance = 1, drop_item = 'kit' },
  self_named = { class = 'BreakableEntity', broken_def = 'self_named', drop_item = 'loot kit',
                 broken_defs = { { def = 'self_named' }, { def = 'missing_piece' }, { pos = Vec3(1, 0, 0) } } },
}
)";

// Every test gets a new entity container with the definitions of LuaDefs loaded, the recording
// services installed and game time at zero. Tests spawn with Make, break or damage the result,
// call Deliver to let queued actions run, and then read the journal, the log or m_services.
class BreakableEntityTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(RegisterGameClasses());
        ASSERT_TRUE(ClassInfo::Register(BreakWatcher::s_classInfo));
        // RegisterGameClasses has to come first, since it provides the ItemBase record looked up
        // here, and the base has to be set before the test item's own record is registered.
        g_testItemClass.m_base = FindGameClass("ItemBase");
        ASSERT_TRUE(ClassInfo::Register(g_testItemClass));
        ASSERT_TRUE(ActionEvent::InitQueue());
        // Installed before anything is spawned, because spawning a breakable with a drop_item
        // already asks the services to precache it.
        SetGameEntityServices(&m_services);
        GetGameTimer().SetGameTime(0.0f);
        LoadDefs(LuaDefs());
    }
    void TearDown() override {
        // The entities go first, while the action queue, the services and the global lists they
        // may use are still there. Some tests have already destroyed the container themselves, so
        // this call may find nothing left to do.
        DestroyEntityContainer();
        ActionEvent::DestroyQueue();
        SetGameEntityServices(nullptr);
        // These lists are global and outlive the container, so entries left by one test would be
        // counted by the next.
        AutoFadeRemoveList::Clear();
        TrafficatorsList::Clear();
        ContainerFixture::TearDown();
        // Every breakable went with the container, back into the pool, and
        // the container gave the pool's pages back.
        EXPECT_EQ(BreakableEntity::GetPoolLiveCount(), 0u);
        EXPECT_EQ(BreakableEntity::GetPoolPageCount(), 0u);
        // Game time and the random seed are shared by the whole process. Both are put back so that
        // a test's result does not depend on which tests ran before it.
        GetGameTimer().SetGameTime(0.0f);
        SRand(1);
    }
    // Virtual so that a derived fixture can supply other definitions. SetUp runs after
    // construction is complete, so its call reaches the override.
    virtual const char* LuaDefs() const { return kBreakableDefs; }

    // An unknown definition is reported as a test failure with its name and yields null. The name
    // argument is needed only where a test later reads it, as in the journal or the recorded
    // explosion.
    BreakableEntity* Make(const char* def, const char* name = nullptr) {
        const EntityDef* found = m_defs->Find(def);
        EXPECT_NE(found, nullptr) << def;
        if (found == nullptr) return nullptr;
        return KyvCast<BreakableEntity>(Spawn(*found, name));
    }
    // Living entities of the definition.
    std::vector<BaseEntity*> Living(const char* def) const {
        // Removed entities stay in the container until its deletions are flushed, so they have to
        // be filtered out here. The definition name is checked for null before a std::string is
        // built from it, because a string made from a null pointer is undefined behaviour.
        std::vector<BaseEntity*> out;
        const EntityList& all = m_container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) {
            BaseEntity* entity = all.GetAt(i);
            if (!entity->IsRemoved() && entity->GetDefName() != nullptr &&
                std::string(entity->GetDefName()) == def)
                out.push_back(entity);
        }
        return out;
    }
    // OnBreak pings the watcher, every time.
    void WatchBreaks(BreakableEntity& breakable) {
        // One watcher serves all breakables of a test, so it is spawned only when the container
        // has none by that name. The pings of several breakables therefore land in one journal, in
        // the order they are delivered.
        if (m_container->FindEntityByName("watcher") == nullptr) Spawn(*m_defs->Find("watcher"), "watcher");
        // The action is loaded as saved properties rather than set in code, so the breakable's
        // m_breakEvent is filled the way a level would fill it.
        const std::string text = "<Entity><ActionList Name=\"m_breakEvent\">"
                                 "<FireAction Target=\"watcher\" Action=\"Ping\" TimesToFire=\"-1\"/>"
                                 "</ActionList></Entity>";
        xml::Document document;
        ASSERT_TRUE(document.LoadFromMemory(text.data(), text.size()));
        ASSERT_TRUE(breakable.LoadProperties(xml::Node(document.Root().first_child())));
    }
    // Fired actions wait in the queue, so a test has to call this after a break and before it
    // reads the journal. No time needs to pass for an action without a delay.
    static void Deliver() { ActionEvent::ProcessQueue(0.0f); }
    // Tests that break many times in one container call this between rounds, so that entities
    // already removed are really deleted instead of piling up.
    void Flush() {
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    }
    // Builds a record with self on side 0. The first index of vectors is the side, and the two
    // vectors of side 0 differ by speedChange along y, so the size of the change in velocity is
    // speedChange whichever is subtracted from the other. A caller that wants self on side 1 has
    // to swap the entities and the vectors together.
    static ContactRecord CollisionWith(BaseEntity* self, BaseEntity* other, float speedChange) {
        ContactRecord record;
        record.a = self;
        record.b = other;
        record.vectors[0][0] = Vec3{0, -speedChange, 0};
        record.vectors[0][1] = Vec3{};
        return record;
    }

    RecordingEntityServices m_services;
};

// --- Spawning --------------------------------------------------------------------------

TEST_F(BreakableEntityTest, SpawnReadsTheKeysAndAVehicleBreakableDefinitionOverridesTheHitKeys) {
    struct Case {
        const char* def;
        float burnLevel, burnRate, burnRateSelf;
        bool blocksSight, hardImpulseOff, vehicleContact;
        int32_t idle, broken;
        bool updating;
        int32_t trafficators;
    };
    // Looked up by name because the index depends on the activity table.
    const int32_t open = LookupActivity("OPEN");
    // 'crate' shows the defaults: a burn rate of 3, sight blocked, hard impulses off and vehicle
    // contact on. 'keyed' gives only burn_rate = 4, yet burnRateSelf is 4 too, so a missing
    // burn_rate_self follows burn_rate. 'keyed' is also the only one that updates, because its
    // idle activity has to be animated. 'loose' ends with hard impulses off and vehicle contact
    // off, although its keys ask for the reverse.
    const Case cases[] = {
        {"crate", 0.0f, 3.0f, 3.0f, true, true, true, 0, 0, false, 0},
        {"keyed", 0.3f, 4.0f, 4.0f, false, false, false, kActivityIdle, open, true, 1},
        {"loose", 0.0f, 3.0f, 3.0f, true, true, false, 0, 0, false, 0},
        // A name the activity table lacks is none, not the table's "none" index.
        {"unknown", 0.0f, 3.0f, 3.0f, true, true, true, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        // Each case counts only its own sign, so those added by earlier cases are cleared first.
        TrafficatorsList::Clear();
        BreakableEntity* entity = Make(c.def);
        ASSERT_NE(entity, nullptr);
        EXPECT_FLOAT_EQ(entity->m_burnLevel, c.burnLevel);
        EXPECT_FLOAT_EQ(entity->m_burnRate, c.burnRate);
        EXPECT_FLOAT_EQ(entity->m_burnRateSelf, c.burnRateSelf);
        EXPECT_EQ((entity->m_flags2 & kEntityBlocksSight) != 0, c.blocksSight);
        EXPECT_EQ(entity->m_disableHardImpulse, c.hardImpulseOff);
        EXPECT_EQ(entity->m_breakOnVehicleContact, c.vehicleContact);
        EXPECT_EQ(entity->m_idleActivity, c.idle);
        EXPECT_EQ(entity->m_breakActivity, c.broken);
        EXPECT_EQ(entity->IsUpdating(), c.updating);
        // IsUpdating alone could disagree with the container. The index the entity stores has to
        // lead back to it in the updating list exactly when it says it updates.
        EXPECT_EQ(m_container->GetUpdatingEntities().Get(EntityId(entity->m_updatingIndex)) == entity,
                  c.updating);
        EXPECT_EQ(TrafficatorsList::GetCount(), c.trafficators);
    }
    // Leaving the level takes a sign off the trafficator list.
    BaseEntity* sign = Living("keyed").front();
    sign->Remove();
    EXPECT_EQ(TrafficatorsList::GetCount(), 0);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

// --- Damage and burning ---------------------------------------------------------------

TEST_F(BreakableEntityTest, ABurnLevelOfAThirdStartsTheFireAtThirtyAndItBurnsTheBreakableDown) {
    BaseEntity* attacker = Spawn(*m_defs->Find("marker"), "attacker");
    struct Case {
        float firstHit;
        bool burning; // after the hit
        bool broken;
    };
    // The level is a share of full health: 0.3 x 100 = 30. Health of exactly 30 already starts the
    // fire, while 31 does not. A killing blow breaks the burner at once and leaves m_burning
    // false.
    const Case cases[] = {
        {69.0f, false, false}, // 31 left
        {70.0f, true, false},  // 30 left
        {99.0f, true, false},  // 1 left
        {100.0f, false, true}, // killed at once: nothing to burn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstHit);
        BreakableEntity* burner = Make("burner");
        DamageInfo hit;
        // These burners have no physics body, so no material scales the bullet damage and each hit
        // takes exactly the amount given.
        hit.Init(attacker, attacker, c.firstHit, kDmgBullet);
        burner->TakeDamage(hit);
        EXPECT_EQ(burner->m_burning, c.burning);
        EXPECT_EQ(burner->IsRemoved(), c.broken);
        EXPECT_EQ(burner->m_lastDamageSource, attacker->m_id);
        // A survivor may be on fire. Removing it keeps it from burning on in the frames run below.
        if (!burner->IsRemoved()) burner->Remove();
    }

    // Left at 30, it loses 10 x 0.5 every half second of game time until
    // it breaks, the fire's damage credited to the one who lit it.
    BreakableEntity* burner = Make("burner", "burner");
    WatchBreaks(*burner);
    DamageInfo hit;
    hit.Init(attacker, attacker, 70.0f, kDmgBullet);
    // The clock is set before the hit because lighting the fire schedules the first loss from the
    // current game time: 10 + 0.5 = 10.5.
    GetGameTimer().SetGameTime(10.0f);
    burner->TakeDamage(hit);
    ASSERT_TRUE(burner->m_burning);
    EXPECT_TRUE(burner->IsUpdating());
    EXPECT_FLOAT_EQ(burner->m_nextBurnDamageTime, 10.5f);
    std::vector<float> healths{burner->m_health};
    std::vector<float> times{10.0f};
    float brokenAt = -1.0f;
    // Thirty health at 5 a tick takes six ticks: 25 at 10.5, 20 at 11, 15 at 11.5, 10 at 12, 5 at
    // 12.5, and the break at about 13. Sixty frames of 0.1 s reach 16, so the loop ends early
    // unless the fire fails to burn it down.
    for (int32_t frame = 1; frame <= 60 && brokenAt < 0.0f; ++frame) {
        const float now = 10.0f + 0.1f * float(frame);
        GetGameTimer().SetGameTime(now);
        NextFrame(0.1f);
        // The removal is checked first so that the tick that breaks it sets brokenAt and does not
        // add a last health value to the list.
        if (burner->IsRemoved())
            brokenAt = now;
        else if (burner->m_health != healths.back()) {
            healths.push_back(burner->m_health);
            times.push_back(now);
        }
    }
    // Exact comparison works here because 30 and the steps of 5 are whole numbers that a float
    // holds without rounding.
    EXPECT_EQ(healths, (std::vector<float>{30, 25, 20, 15, 10, 5}));
    // Starts at 2 because times[0] is the moment of the hit, and the wait up to the first tick was
    // already checked through m_nextBurnDamageTime. A tick is noticed only at a frame, so an
    // interval can be off by one frame of 0.1 s, and 0.11 leaves a little for rounding.
    for (size_t i = 2; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 0.5f, 0.11f) << i;
    EXPECT_NEAR(brokenAt - times.back(), 0.5f, 0.11f);
    Deliver();
    EXPECT_EQ(Journal(), (std::vector<std::string>{"ping attacker"}));
}

// The fire's effect is the breakable's child, made by it at run time (a
// written scene leaves it out); lighting it again changes nothing.
TEST_F(BreakableEntityTest, TheBurnEffectIsAChildCreatedAtRunTime) {
    BreakableEntity* smoking = Make("smoking", "smoking");
    DamageInfo hit;
    // A hit of 60 leaves 40 of 100, below the 0.5 level of 50, so the fire starts. It has neither
    // inflictor nor attacker, and lighting must work without them.
    hit.Init(nullptr, nullptr, 60.0f, kDmgClub);
    smoking->TakeDamage(hit);
    ASSERT_TRUE(smoking->m_burning);
    BaseEntity* effect = EntityId::Get(smoking->m_burnEffect);
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(KyvCast<EffectEntity>(effect), nullptr);
    EXPECT_EQ(effect->GetParent(), smoking);
    EXPECT_NE(effect->m_flags & kEntityRuntime, 0);
    // A second start must not make a second effect, so the stored id has to lead to the same
    // entity as before.
    smoking->StartBurning();
    EXPECT_EQ(EntityId::Get(smoking->m_burnEffect), effect);
    // Breaking it takes the fire with it.
    smoking->Break();
    EXPECT_TRUE(effect->IsRemoved());
}

// Two hits from different attackers show that the last one counts: 10 leaves the crate standing
// with 90, then 500 breaks it. The kept amount is the full 500 of the blow, not the 90 that was
// left to take.
TEST_F(BreakableEntityTest, TheBlowThatBreaksItIsKeptAndItsAttackerActivatesOnBreak) {
    BaseEntity* first = Spawn(*m_defs->Find("marker"), "first");
    BaseEntity* second = Spawn(*m_defs->Find("marker"), "second");
    BreakableEntity* crate = Make("crate");
    WatchBreaks(*crate);
    DamageInfo hit;
    hit.InitWithDir(Vec3{0, 0, 1}, Vec3{}, 10.0f, first, first, kDmgClub);
    crate->TakeDamage(hit);
    EXPECT_FALSE(crate->IsRemoved());
    hit.InitWithDir(Vec3{1, 0, 0}, Vec3{}, 500.0f, second, second, kDmgClub);
    crate->TakeDamage(hit);
    EXPECT_TRUE(crate->IsRemoved());
    EXPECT_EQ(crate->m_damageDir, (Vec3{1, 0, 0}));
    EXPECT_FLOAT_EQ(crate->m_damageDone, 500.0f);
    // Breaking clears the damageable flag even though the crate is also removed, so further hits
    // have nothing to act on.
    EXPECT_EQ(crate->m_flags & kEntityDamageable, 0);
    Deliver();
    EXPECT_EQ(Journal(), (std::vector<std::string>{"ping second"}));

    // Its own hits and hits while it takes no damage name nobody.
    BreakableEntity* other = Make("crate");
    // The breakable itself is the first argument, which makes this its own hit although another
    // entity is given as the second.
    hit.Init(other, second, 1.0f, kDmgClub);
    other->TakeDamage(hit);
    EXPECT_TRUE(other->m_lastDamageSource.IsNone());
    InputData data;
    other->ActionDisableDamage(data);
    hit.Init(first, first, 500.0f, kDmgClub);
    other->TakeDamage(hit);
    EXPECT_TRUE(other->m_lastDamageSource.IsNone());
    // Health is still full after both hits, so neither its own hit of 1 nor the 500 dealt while
    // damage was disabled took anything.
    EXPECT_FLOAT_EQ(other->m_health, 100.0f);
    other->ActionEnableDamage(data);
    // The same hit of 500 that was ignored a moment ago now breaks it, so only the input made the
    // difference.
    other->TakeDamage(hit);
    EXPECT_TRUE(other->IsRemoved());
    EXPECT_EQ(other->m_lastDamageSource, first->m_id);
    // Once removed it takes nothing.
    hit.Init(second, second, 1.0f, kDmgClub);
    other->TakeDamage(hit);
    EXPECT_EQ(other->m_lastDamageSource, first->m_id);
}

// --- Collisions --------------------------------------------------------------------------

TEST_F(BreakableEntityTest, HardHitsBreakOnlyWithHardImpulsesOnAndVehiclesBreakUnlessTheDefinitionSaysNo) {
    BaseEntity* rock = Spawn(*m_defs->Find("marker"), "rock");
    BaseEntity* car = Spawn(*m_defs->Find("marker"), "car");
    ClassInfo* vehicle = FindGameClass("Vehicle");
    ASSERT_NE(vehicle, nullptr);
    // The car is a plain marker given the Vehicle record. The vehicle check goes by the class
    // record, so no real vehicle has to be built.
    car->SetClass(vehicle);
    struct Case {
        const char* def;
        bool byVehicle;
        float change;
        bool broken;
        int32_t trafficators; // after the hit (hard and keyed are signs)
    };
    // The limit is a velocity change of 11.1, so 11.2 breaks 'hard' and 11.0 does not. A fifth of
    // the limit is 2.22: a change of 11.0 knocks the sign off the trafficator list without
    // breaking it, while 2.0 leaves it listed. A vehicle needs no speed at all, as its cases with
    // 0.0 show. Once broken, a sign is off the list because it was removed.
    const Case cases[] = {
        {"crate", false, 50.0f, false, 0}, // hard_impulse_off by default
        {"crate", true, 0.0f, true, 0},
        {"hard", false, 11.2f, true, 0},
        {"hard", false, 11.0f, false, 0}, // a fifth of 11.1 takes it off the list
        {"hard", false, 2.0f, false, 1},
        {"hard", true, 0.0f, true, 0},
        {"novehicle", true, 50.0f, false, 0},
        {"loose", true, 50.0f, false, 0}, // vehicle_breakable: the contact filter's business
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.def) + (c.byVehicle ? " by a vehicle " : " ") + std::to_string(c.change));
        TrafficatorsList::Clear();
        BreakableEntity* breakable = Make(c.def);
        BaseEntity* other = c.byVehicle ? car : rock;
        // The breakable on either side of the record.
        const bool onB = breakable->m_id.value > other->m_id.value;
        ContactRecord record = CollisionWith(breakable, other, c.change);
        if (onB) {
            // The entities and their velocities have to move together. Swapping only one pair
            // would credit the other entity with the velocity change.
            std::swap(record.a, record.b);
            std::swap(record.vectors[0], record.vectors[1]);
        }
        // The second argument tells the breakable which side of the record is its own.
        breakable->OnCollision(record, onB ? 1 : 0);
        EXPECT_EQ(breakable->IsRemoved(), c.broken);
        EXPECT_EQ(TrafficatorsList::GetCount(), c.trafficators);
        if (!breakable->IsRemoved()) breakable->Remove();
    }
    // The object is still a plain BaseEntity, so its own record is put back before the container
    // deletes it.
    car->SetClass(&BaseEntity::s_classInfo);
}

// --- Breaking -----------------------------------------------------------------------------

TEST_F(BreakableEntityTest, BreakingTwiceFiresOnceWhenRemovedAndEachTimeWithABreakActivity) {
    // Without a break activity the first Break removes the crate, and the second finds it removed
    // and does nothing, hence a single ping. The activator is null because nobody attacked it.
    BreakableEntity* crate = Make("crate");
    WatchBreaks(*crate);
    crate->Break();
    crate->Break();
    Deliver();
    EXPECT_TRUE(crate->IsRemoved());
    EXPECT_EQ(Journal(), (std::vector<std::string>{"ping null"}));

    Journal().clear();
    // With a break activity the breakable stays in the level, so each call to Break fires OnBreak
    // again and the journal gets two pings. No model is set here, which shows that staying does
    // not depend on a sequence being found.
    BreakableEntity* door = Make("swinging");
    WatchBreaks(*door);
    // Checked beforehand so that the update seen after the break is known to have been started by
    // the break.
    ASSERT_FALSE(door->IsUpdating());
    door->Break();
    door->Break();
    Deliver();
    EXPECT_FALSE(door->IsRemoved());
    EXPECT_EQ(door->m_flags & kEntityDamageable, 0);
    EXPECT_TRUE(door->IsUpdating());
    EXPECT_TRUE(door->GetThink() == static_cast<BaseEntity::ThinkFn>(&AnimatedEntity::UpdateAnimation));
    EXPECT_EQ(Journal(), (std::vector<std::string>{"ping null", "ping null"}));
    // It took no more damage after the first break.
    DamageInfo hit;
    hit.Init(nullptr, nullptr, 500.0f, kDmgClub);
    door->TakeDamage(hit);
    // The first break cleared the damageable flag, so a hit worth five times its health changes
    // nothing.
    EXPECT_FLOAT_EQ(door->m_health, 100.0f);
}

TEST_F(BreakableEntityTest, ABreakActivityPlaysTheModelsSequenceToItsEndAndTheBreakableStays) {
    // The rig is a local and is gone before TearDown runs. That is why the test destroys the
    // container itself at its end, while the door's model still exists.
    animtest::TestAnimatedModel rig("models/test/breakrig");
    ASSERT_TRUE(animtest::MakeRig(rig));
    BreakableEntity* door = Make("swinging");
    door->SetRenderModel(&rig.Model());
    door->Break();
    EXPECT_EQ(door->m_currentActivity, LookupActivity("OPEN"));
    ASSERT_NE(door->GetCurrentSequence(), nullptr);
    EXPECT_STREQ(door->GetCurrentSequence()->name.c_str(), "open");
    EXPECT_FALSE(door->IsActivityFinished());
    // Its think is now the animation: the 0.4 s sequence plays out.
    int frames = 0;
    // At 0.05 s a frame the 0.4 s sequence needs 8 frames. The check below allows 9, one more for
    // rounding, and the bound of 40 only keeps the loop from running on if the sequence never
    // finishes.
    for (; frames < 40 && !door->IsActivityFinished(); ++frames) {
        GetGameTimer().SetDelta(0.05f);
        NextFrame(0.05f);
    }
    EXPECT_TRUE(door->IsActivityFinished());
    EXPECT_LE(frames, 9);
    EXPECT_FALSE(door->IsRemoved());
    // The model goes before the entity that uses it.
    DestroyEntityContainer();
    // The timer is global, so the frame delta set in the loop is put back for the next test.
    GetGameTimer().SetDelta(0.0f);
}

TEST_F(BreakableEntityTest, TheBreakAsksForItsSoundAndExplosionAtItsPlace) {
    BreakableEntity* loud = Make("loud", "loud");
    loud->SetPos(Vec3{7, 0, 0});
    loud->Break();
    EXPECT_EQ(m_services.m_calls,
              (std::vector<std::string>{"sound crash at 7", "explosion boom at 7 by loud"}));
    // The default services play and spawn nothing.
    SetGameEntityServices(nullptr);
    Make("loud")->Break();
    EXPECT_EQ(m_services.m_calls.size(), 2u);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

// The chance of a drop and its message, over many seeds of the one random
// generator (spread out: the generator's first draws after small seeds
// that lie close together are close together too).
TEST_F(BreakableEntityTest, TheDropChanceDecidesOverManySeedsAndOutOfRangeValuesAreLoggedAndUsed) {
    struct Case {
        const char* def;
        int32_t minDrops, maxDrops; // of kSeeds
        const char* error;          // logged at every break; null: none
    };
    constexpr int32_t kSeeds = 200;
    // A chance of one half over 200 seeds gives 100 drops on average with a standard deviation of
    // about 7, so 70 to 130 leaves more than four deviations on each side. The out-of-range values
    // are not clamped away silently: 1.5 logs an error and drops every time, -0.5 logs an error
    // and never drops. A drop_item that is blank or absent drops nothing even at a chance of 1,
    // and is no error.
    const Case cases[] = {
        {"drop_sure", kSeeds, kSeeds, nullptr},
        {"drop_half", 70, 130, nullptr},
        {"drop_over", kSeeds, kSeeds, "Bad 'drop_chance' value (1.5) for breakable EntityDef 'drop_over'"},
        {"drop_never", 0, 0, nullptr},
        {"drop_under", 0, 0, "Bad 'drop_chance' value (-0.5) for breakable EntityDef 'drop_under'"},
        {"drop_blank", 0, 0, nullptr},
        {"drop_none", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        // Errors are counted per definition, so those of the previous case have to go first.
        m_log->Clear();
        int32_t drops = 0;
        for (int32_t seed = 1; seed <= kSeeds; ++seed) {
            // The product wraps at 32 bits, which is well defined for unsigned numbers. The factor
            // is odd, so different seeds stay different after the wrap. Seeding comes before the
            // spawn so that draws taken there repeat as well.
            SRand(uint32_t(seed) * 0x9E3779B9u);
            BreakableEntity* crate = Make(c.def);
            crate->SetPos(Vec3{10, 0, 0});
            crate->Break();
            for (BaseEntity* item : Living("loot")) {
                ++drops;
                // Created by the break, in the middle half of the box.
                EXPECT_NE(item->m_flags & kEntityRuntime, 0);
                // A dropped item is meant to stay useful, so unlike forced debris it does not
                // carry the dead flag.
                EXPECT_EQ(item->m_flags & kEntityDead, 0);
                const Vec3 at = item->GetWorldPosition();
                // With the crate at x = 10, the middle half runs from 9.5 to 10.5 on x and from
                // -0.5 to 0.5 on the other two axes.
                EXPECT_TRUE(at.x >= 9.5f && at.x <= 10.5f && std::fabs(at.y) <= 0.5f &&
                            std::fabs(at.z) <= 0.5f);
                // Removed at once so that Living finds only the next seed's drop and nothing is
                // counted twice.
                item->Remove();
            }
            Flush();
        }
        EXPECT_GE(drops, c.minDrops);
        EXPECT_LE(drops, c.maxDrops);
        // The bad value is reported at every break and not just once per definition, so 200 breaks
        // give 200 errors.
        EXPECT_EQ(m_log->Count(LOG_ERROR), c.error != nullptr ? kSeeds : 0);
        if (c.error != nullptr) {
            EXPECT_EQ(m_log->Count(LOG_ERROR, c.error), kSeeds);
        }
    }

    // One name of two spawns; the other cannot, and says so.
    m_log->Clear();
    int32_t drops = 0;
    for (int32_t seed = 1; seed <= kSeeds; ++seed) {
        SRand(uint32_t(seed) * 0x9E3779B9u);
        Make("drop_mixed")->Break();
        for (BaseEntity* item : Living("loot")) {
            ++drops;
            item->Remove();
        }
        Flush();
    }
    // Two names with even odds give about 100 drops in 200 breaks, so a floor of 60 is far below
    // what chance would produce.
    EXPECT_GT(drops, 60);
    // Each break picks exactly one name. It either yields a loot or logs this failure, so the two
    // counts add up to kSeeds. The count of all errors below then shows that nothing else was
    // logged.
    EXPECT_EQ(m_log->Count(LOG_ERROR, "BreakableEntity::DropItems: failed to drop item 'nothing_here'"),
              kSeeds - drops);
    EXPECT_EQ(m_log->Count(LOG_ERROR), kSeeds - drops);
}

TEST_F(BreakableEntityTest, AnItemOfTheItemKindIsHandedToTheServicesAndMayRemoveItself) {
    for (bool removes : {false, true}) {
        SCOPED_TRACE(removes);
        // The second round has the services remove the item during the hand-over. The call must
        // still be recorded once, and no living kit may be left behind.
        m_services.m_removeItems = removes;
        BreakableEntity* crate = Make("drop_kit");
        crate->SetPos(Vec3{10, 0, 0});
        m_services.m_calls.clear(); // the spawn precached the item
        crate->Break();
        EXPECT_EQ(m_services.m_calls, (std::vector<std::string>{"item kit"}));
        const std::vector<BaseEntity*> kits = Living("kit");
        ASSERT_EQ(kits.size(), removes ? 0u : 1u);
        if (!removes) {
            EXPECT_GT(kits[0]->GetWorldPosition().x, 9.0f); // placed in the box
            kits[0]->Remove();
        }
    }
}

// --- Inputs, script method, save image ---------------------------------------------------

TEST_F(BreakableEntityTest, TheBreakInputBreaksAlongTheForwardAxisAndTheScriptMethodBreaksToo) {
    BreakableEntity* crate = Make("crate");
    // A quarter turn makes the forward axis differ from the unrotated one, so a break that ignored
    // the rotation would be noticed.
    crate->SetRot(Quat::FromMatrix(Matrix4::RotationY(kHalfPi)));
    // Read before the event, because the input is expected to store this direction as m_damageDir.
    const Vec3 forward = crate->GetDir();
    ASSERT_TRUE(crate->AcceptEvent("Break", nullptr, nullptr, Variant()));
    EXPECT_TRUE(crate->IsRemoved());
    EXPECT_EQ(crate->m_damageDir, forward);

    BreakableEntity* scripted = Make("crate");
    lua_State* state = GetScriptServer().GetState();
    ScriptServer::PushObject(state, scripted);
    // Takes the pushed object off the Lua stack and makes it the global that the script line uses.
    lua_setglobal(state, "crate");
    ASSERT_TRUE(GetScriptServer().ExecuteString("crate:Break()", "break"))
        << GetScriptServer().GetLastMessage();
    EXPECT_TRUE(scripted->IsRemoved());
}

TEST_F(BreakableEntityTest, TheSavedMembersComeBackFromTheSaveImage) {
    // The image comes from a 'burner' and is restored into a 'crate', and the members are set to
    // values that differ from what the definitions give. A member left out of the image would
    // therefore keep the crate's own value and fail its check.
    BreakableEntity* crate = Make("burner");
    BaseEntity* source = Spawn(*m_defs->Find("marker"), "source");
    crate->m_damageDir = Vec3{1, 2, 3};
    crate->m_damageDone = 4.5f;
    crate->m_burnLevel = 0.25f;
    crate->m_burnRate = 6.0f;
    crate->m_burnRateSelf = 7.0f;
    // An id is saved as a bare value, so it does not have to name a living entity to come back
    // unchanged.
    crate->m_burnEffect = EntityId(77);
    crate->m_nextBurnDamageTime = 12.5f;
    crate->m_burning = true;
    crate->m_lastDamageSource = source->m_id;
    crate->m_disableHardImpulse = false;
    crate->m_hardDeltaVelocity = 20.0f;
    crate->m_idleActivity = 1;
    crate->m_breakActivity = 7;
    BinaryBuffer image;
    ASSERT_TRUE(crate->SavePropertiesState(image));
    BreakableEntity* copy = Make("crate");
    ASSERT_TRUE(copy->RestorePropertiesState(image));
    // An empty remainder shows that the restore read exactly as much as the save wrote. A member
    // missing on one side would leave bytes over or run short.
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_EQ(copy->m_damageDir, (Vec3{1, 2, 3}));
    EXPECT_FLOAT_EQ(copy->m_damageDone, 4.5f);
    EXPECT_FLOAT_EQ(copy->m_burnLevel, 0.25f);
    EXPECT_FLOAT_EQ(copy->m_burnRate, 6.0f);
    EXPECT_FLOAT_EQ(copy->m_burnRateSelf, 7.0f);
    EXPECT_EQ(copy->m_burnEffect, EntityId(77));
    EXPECT_FLOAT_EQ(copy->m_nextBurnDamageTime, 12.5f);
    EXPECT_TRUE(copy->m_burning);
    EXPECT_EQ(copy->m_lastDamageSource, source->m_id);
    EXPECT_FALSE(copy->m_disableHardImpulse);
    EXPECT_FLOAT_EQ(copy->m_hardDeltaVelocity, 20.0f);
    EXPECT_EQ(copy->m_idleActivity, 1);
    EXPECT_EQ(copy->m_breakActivity, 7);
    // The burn think is found by its name.
    EXPECT_TRUE(FindThinkByName(*copy, "BurnThink") ==
                static_cast<BaseEntity::ThinkFn>(&BreakableEntity::BurnThink));

    // The animation think has no name in the image: an idle animation gets
    // it back after a whole-entity restore, a breakable without one does not.
    const auto animate = static_cast<BaseEntity::ThinkFn>(&AnimatedEntity::UpdateAnimation);
    BreakableEntity* idler = Make("keyed");
    ASSERT_TRUE(idler->GetThink() == animate);
    BinaryBuffer whole;
    ASSERT_TRUE(idler->SaveState(whole));
    BreakableEntity* restored = Make("keyed");
    // The new 'keyed' already animates from its spawn. Its think is cleared so that finding it
    // again afterwards proves that RestoreState put it back.
    restored->SetThink(nullptr);
    ASSERT_TRUE(restored->RestoreState(whole));
    EXPECT_TRUE(restored->GetThink() == animate);
    EXPECT_TRUE(restored->IsUpdating());
    BinaryBuffer plain;
    ASSERT_TRUE(Make("crate")->SaveState(plain));
    BreakableEntity* still = Make("crate");
    ASSERT_TRUE(still->RestoreState(plain));
    EXPECT_TRUE(still->GetThink() == nullptr);
}

// --- Precaching --------------------------------------------------------------------------

TEST_F(BreakableEntityTest, PrecachingFollowsThePiecesOnceAndNamesWhatIsMissing) {
    // An unknown definition at the top makes the call fail, whereas a missing piece further down
    // only logs an error.
    EXPECT_FALSE(PrecacheBreakableDef("no_such_def"));
    EXPECT_TRUE(m_log->Contains("PrecacheBreakableDef: Failed to find EntityDef 'no_such_def'"));
    m_log->Clear();
    m_services.m_calls.clear();
    // It names itself as a piece and as its broken definition.
    EXPECT_TRUE(PrecacheBreakableDef("self_named"));
    EXPECT_EQ(m_log->Count(LOG_ERROR), 1);
    EXPECT_TRUE(m_log->Contains("PrecacheBreakableDef: Failed to find EntityDef 'missing_piece'"));
    EXPECT_EQ(m_services.m_calls, (std::vector<std::string>{"precache loot", "precache kit"}));
}

// --- The break a vehicle schedules ------------------------------------------------------

TEST_F(BreakableEntityTest, AScheduledBreakWaitsForTheStepToEndAndHappensAtTheNextUpdate) {
    InstallGameWorldHooks();
    PhysicsGameWorld* world = GetPhysicsGameWorld();
    ASSERT_NE(world, nullptr);
    // The vehicle values are written into the definition, since GetBreakableValues is expected to
    // report what the breakable's definition holds.
    EntityDef* def = m_defs->Find("loose");
    def->m_vehicleDurability = 3;
    def->m_vehicleBreakSpeed = 40.0f;
    def->m_bodyParams.m_mass = 55.0f;
    BreakableEntity* loose = Make("loose");
    PhysicsBreakableValues values;
    ASSERT_TRUE(world->GetBreakableValues(loose, values));
    EXPECT_FLOAT_EQ(values.m_mass, 55.0f);
    EXPECT_EQ(values.m_vehicleDurability, 3);
    EXPECT_FLOAT_EQ(values.m_vehicleBreakSpeed, 40.0f);
    // A plain entity is no breakable, so the query has to refuse it instead of filling in values.
    BaseEntity bare;
    EXPECT_FALSE(world->GetBreakableValues(&bare, values));

    BreakableEntity* gone = Make("loose");
    // Despite its name, the call leads to a break: after the dispatch the think is Break and the
    // next update runs it. It is made twice for the same entity to show that a duplicate does no
    // harm, and once for one that is removed before the dispatch.
    world->StartBurnThink(loose);
    world->StartBurnThink(loose);
    world->StartBurnThink(gone);
    // Noted during the step, nothing changes yet.
    EXPECT_FALSE(loose->IsUpdating());
    gone->Remove();
    // Stands for the end of the physics step. Only now are the noted entities given their think
    // and set updating, and the one removed in between is passed over.
    world->DispatchContactEvents();
    EXPECT_TRUE(loose->IsUpdating());
    EXPECT_TRUE(loose->GetThink() == static_cast<BaseEntity::ThinkFn>(&BreakableEntity::Break));
    EXPECT_FALSE(gone->IsUpdating());
    NextFrame(0.1f);
    EXPECT_TRUE(loose->IsRemoved());

    // A level cleared between the step and its dispatch forgets what was
    // noted: the ids may name entities of the next level.
    BreakableEntity* next = Make("loose");
    world->StartBurnThink(next);
    // Drops the pending notes without carrying them out, so the dispatch that follows finds
    // nothing to do for 'next'.
    ClearScheduledBreaks();
    world->DispatchContactEvents();
    EXPECT_FALSE(next->IsUpdating());
    // This fixture does not install the hooks, so the test that did has to take them down itself.
    RemoveGameWorldHooks();
}

// --- With bodies in a physics world --------------------------------------------------------

constexpr char kPhysicsBreakableDefs[] = R"(
Def = {
  ground = { class = 'BaseEntity', physics = { solid_type = 2, static = true } },
  piece = { class = 'BaseEntity', physics = { solid_type = 2, dbg_wakeup = true } },
  lid = { class = 'BaseEntity', physics = { solid_type = 2, dbg_wakeup = true } },
  box = { class = 'BreakableEntity', health = 100, damageable = true, drop_chance = 0,
          physics = { solid_type = 2, dbg_wakeup = true } },
  hard_box = { class = 'BreakableEntity', hard_impulse_off = false, drop_chance = 0,
               physics = { solid_type = 2, dbg_wakeup = true } },
  shatter = { class = 'BreakableEntity', drop_chance = 0, physics = { solid_type = 2 },
    broken_defs = {
      { def = 'piece', pos = Vec3(1, 0, 0), force_debris = true },
      { def = 'piece', pos = Vec3(0, 1, 0), rot = Quat(0, 0.7071068, 0, 0.7071068), force_debris = true,
        force_collision = true },
      { def = 'lid', pos = Vec3(0, 0, 1) },
      { def = 'no_such_piece' },
      { pos = Vec3(2, 0, 0) },
    } },
}
)";

// Adds a running physics world and the game world hooks to the base fixture, with definitions that
// have bodies. Entities need InitPhysics before they take part, and RunFrames moves everything
// forward.
class BreakableBodyTest : public BreakableEntityTest {
protected:
    void SetUp() override {
        BreakableEntityTest::SetUp();
        ASSERT_TRUE(StartTestPhysicsWorld(200.0f));
        InstallGameWorldHooks();
    }
    // The container goes first, then the hooks, then the base fixture's own cleanup, and the world
    // last. The base destroys the container again, which by then has nothing left in it.
    void TearDown() override {
        // The entities give their bodies back before the world goes.
        DestroyEntityContainer();
        RemoveGameWorldHooks();
        BreakableEntityTest::TearDown();
        StopTestPhysicsWorld();
    }
    const char* LuaDefs() const override { return kPhysicsBreakableDefs; }

    // Steps the world frame by frame, hands the moves and contacts to the
    // entities and runs their update, as the game does once a frame.
    void RunFrames(int32_t frames, float delta) {
        // The order matters: the step moves the bodies, the sync passes the new places and
        // contacts on, and only then do the entities update. A break caused by a contact is
        // therefore seen within the same frame.
        for (int32_t i = 0; i < frames; ++i) {
            PhysicsWorld::Step(delta);
            PhysicsShared_SyncEntities();
            NextFrame(delta);
        }
    }
};

TEST_F(BreakableBodyTest, PiecesTakeTheBreakablesFrameAndDebrisFadesOutOfTheLevel) {
    // Spin and fade delay are drawn at random, so the limits are checked for several seeds and not
    // for one lucky draw.
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        SRand(seed);
        AutoFadeRemoveList::Clear();
        BreakableEntity* shatter = Make("shatter");
        // Turned a quarter about Y at (10, 5, 0): local x runs along world -z.
        shatter->SetPosRot(Quat::FromMatrix(Matrix4::RotationY(kHalfPi)), Vec3{10, 5, 0});
        ASSERT_TRUE(shatter->InitPhysics());
        // Taken before the break, since the pieces are placed relative to where the breakable
        // stood at that moment.
        const Matrix4 world = shatter->GetWorldTransform();
        m_log->Clear();
        shatter->Break();
        EXPECT_TRUE(shatter->IsRemoved());
        // The piece that does not exist is passed over without a word.
        EXPECT_EQ(m_log->Count(LOG_ERROR), 0) << testing::PrintToString(m_log->Lines());

        const std::vector<BaseEntity*> pieces = Living("piece");
        const std::vector<BaseEntity*> lids = Living("lid");
        ASSERT_EQ(pieces.size(), 2u);
        ASSERT_EQ(lids.size(), 1u);
        // Pieces are found in the order of the entries in broken_defs, so index 0 is the plain
        // debris, 1 the rotated piece with force_collision, and 2 the lid.
        const BaseEntity* expected[3] = {pieces[0], pieces[1], lids[0]};
        const Vec3 offsets[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        // force_debris alone moves a piece to the debris group. With force_collision as well it
        // stays in the default group, yet it still counts as debris for the dead flag and the fade
        // list below.
        const uint32_t groups[3] = {kPhysicsGroupDebris, kPhysicsGroupDefault, kPhysicsGroupDefault};
        for (int i = 0; i < 3; ++i) {
            BaseEntity* piece = const_cast<BaseEntity*>(expected[i]);
            SCOPED_TRACE(i);
            const Vec3 at = piece->GetWorldPosition();
            // For the first entry, local (1, 0, 0) turns into a step of -1 along z, so the piece
            // belongs at (10, 5, -1).
            const Vec3 want = world.TransformPoint(offsets[i]);
            EXPECT_NEAR((at - want).Length(), 0.0f, 1e-4f);
            EXPECT_NE(piece->m_flags & kEntityRuntime, 0);
            EXPECT_EQ((piece->m_flags & kEntityDead) != 0, i < 2);
            ASSERT_NE(piece->m_physicsObject, nullptr);
            EXPECT_EQ(piece->m_physicsObject->GetCollisionGroup(), groups[i]);
            // Thrown out at 2 units a second (the breakable stood still),
            // spinning about one axis at up to a quarter turn a second.
            EXPECT_NEAR(piece->m_physicsObject->GetLinearVelocity().Length(), 2.0f, 1e-3f);
            const Vec3 spin = piece->m_physicsObject->GetAngularVelocity();
            // Counts the axes with any spin. The sum may be 0 as well as 1, because the draw can
            // leave a piece without spin.
            const int spinning = int(spin.x != 0.0f) + int(spin.y != 0.0f) + int(spin.z != 0.0f);
            EXPECT_LE(spinning, 1);
            EXPECT_LE(spin.Length(), kHalfPi + 1e-4f);
        }
        // The rotated piece turned with its entry.
        const Matrix4 turned = Matrix4::RotationY(kHalfPi) * world;
        // Row 0 is the piece's x axis. The quarter turn of its entry and the quarter turn of the
        // breakable add up to a half turn about Y, so the axis points along world -x.
        EXPECT_NEAR((pieces[1]->GetWorldTransform().GetRow(0) - turned.GetRow(0)).Length(), 0.0f, 1e-4f);

        // Debris waits 3 to 7 seconds out of sight and never fades; the lid stays.
        ASSERT_EQ(AutoFadeRemoveList::GetCount(), 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            const AutoFadeRemoveList::Entry* entry = AutoFadeRemoveList::GetEntry(i);
            EXPECT_EQ(entry->entity, pieces[i]->m_id);
            EXPECT_GE(entry->delay, 3.0f);
            EXPECT_LE(entry->delay, 7.0f);
            EXPECT_LT(entry->fadeTime, 0.0f);
        }

        // A written scene holds the level's entities only, without a word
        // about the unnamed pieces (the breakable itself is deleted first:
        // the container writes removed entities until they are gone).
        Flush();
        xml::Document saved;
        xml::Node node =
            xml::Node::AppendChild(xml::Node::AppendChild(saved.Root(), "Scene"), "EntityContainer");
        ASSERT_TRUE(m_container->SaveScene(node));
        // All three pieces are still alive at this point, so an empty result shows that the
        // runtime flag kept them out and not that they were gone.
        EXPECT_EQ(std::distance(node.children("Entity").begin(), node.children("Entity").end()), 0);
        EXPECT_EQ(m_log->Count(LOG_ERROR), 0) << testing::PrintToString(m_log->Lines());
        // Cleared away so that the next seed finds only its own two pieces and one lid.
        for (BaseEntity* piece : pieces) piece->Remove();
        lids[0]->Remove();
        Flush();
    }
}

TEST_F(BreakableBodyTest, DamageIsScaledByTheGameMaterialOfTheBody) {
    ScriptServer& scripts = GetScriptServer();
    ASSERT_TRUE(
        scripts.ExecuteString("wood = { dmg_bullet = 0.5, dmg_heat = 2, phys = { friction = 0.5 } }"));
    ScriptDict table;
    ASSERT_TRUE(scripts.GetGlobals().GetTable("wood", table));
    auto wood = std::make_unique<GameMaterial>("wood", table);
    ASSERT_TRUE(wood->Init());
    // The definition holds a plain pointer while the unique_ptr keeps ownership. The material
    // therefore has to outlive every body made from this definition.
    m_defs->Find("box")->m_bodyParams.m_material = wood.get();
    struct Case {
        uint32_t type;
        float health;
    };
    // Each hit is 10. Bullets are halved by dmg_bullet and take 5, leaving 95. Heat is doubled and
    // takes 20, leaving 80. The table has no factor for generic damage, so the full 10 is taken
    // and 90 remains.
    const Case cases[] = {{kDmgBullet, 95.0f}, {kDmgHeat, 80.0f}, {kDmgGeneric, 90.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        BreakableEntity* box = Make("box");
        ASSERT_TRUE(box->InitPhysics());
        DamageInfo hit;
        hit.Init(nullptr, nullptr, 10.0f, c.type);
        box->TakeDamage(hit);
        EXPECT_FLOAT_EQ(box->m_health, c.health);
        box->Remove();
    }
    // Without a body nothing scales it.
    BreakableEntity* bare = Make("box");
    DamageInfo hit;
    hit.Init(nullptr, nullptr, 10.0f, kDmgBullet);
    bare->TakeDamage(hit);
    EXPECT_FLOAT_EQ(bare->m_health, 90.0f);
    // The boxes and their bodies have to be gone before the material is freed at the end of the
    // test, and the definition's pointer is cleared so that it does not outlast the material.
    DestroyEntityContainer();
    PhysicsWorld::FreeDeletedObjects();
    m_defs->Find("box")->m_bodyParams.m_material = nullptr;
}

TEST_F(BreakableBodyTest, HidingTakesTheBodyOutOfCollisionsAndShowingBringsItBack) {
    BreakableEntity* box = Make("box");
    ASSERT_TRUE(box->InitPhysics());
    ASSERT_TRUE(box->AcceptEvent("HideBreakable", nullptr, nullptr, Variant()));
    EXPECT_NE(box->m_flags & kEntityHidden, 0);
    // The body is still there while hidden and is only marked as not colliding, so showing the box
    // needs to clear a flag and not build a new body.
    EXPECT_NE(box->m_physicsObject->m_flags & PHYSOBJ_NO_COLLISION, 0u);
    ASSERT_TRUE(box->AcceptEvent("ShowBreakable", nullptr, nullptr, Variant()));
    EXPECT_EQ(box->m_flags & kEntityHidden, 0);
    EXPECT_EQ(box->m_physicsObject->m_flags & PHYSOBJ_NO_COLLISION, 0u);
}

// A twelve-unit fall onto the ground changes the velocity by more than
// 11.1 units a second: with hard impulses on the landing breaks it.
TEST_F(BreakableBodyTest, AHardLandingBreaksOnlyABreakableThatTakesHardImpulses) {
    BaseEntity* ground = Spawn(*m_defs->Find("ground"), "ground");
    // The ground's top is at y = 0.5. The bounds are set before InitPhysics, here and for the
    // boxes, so that they are in place when the body is made.
    ground->SetLocalBounds(Vec3{-20, -0.5f, -20}, Vec3{20, 0.5f, 20});
    ASSERT_TRUE(ground->InitPhysics());
    BreakableEntity* soft = Make("box", "soft");
    BreakableEntity* hard = Make("hard_box", "hard");
    // The boxes fall ten units apart and are one unit wide, so they cannot touch each other and
    // only the landing counts.
    soft->SetPos(Vec3{-5, 12.5f, 0});
    hard->SetPos(Vec3{5, 12.5f, 0});
    for (BreakableEntity* box : {soft, hard}) {
        box->SetLocalBounds(Vec3{-0.5f, -0.5f, -0.5f}, Vec3{0.5f, 0.5f, 0.5f});
        ASSERT_TRUE(box->InitPhysics());
        box->m_physicsObject->Activate();
    }
    // Five seconds of game time, enough for the fall and for the surviving box to come to rest.
    RunFrames(150, 1.0f / 30.0f);
    EXPECT_FALSE(soft->IsRemoved());
    // The ground's top at 0.5 plus half the box's height of 1 puts its centre at 1.0.
    EXPECT_NEAR(soft->GetWorldPosition().y, 1.0f, 0.1f); // resting on the ground's top at 0.5
    EXPECT_TRUE(hard->IsRemoved());
}

} // namespace
} // namespace kyv::ai::entitytest
