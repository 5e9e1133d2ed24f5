// Bonuses: who may take a pickup, hiding and respawn, expiry with an attached
// effect, the falling bonus's parachute and speed cap, its blinking flare
// entity (bound, blinking, removed, saved), minimap answers, refused
// definitions and the network records and events.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/BinaryBuffer.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "physics/PhysicsWorld.h"
#include "rules/Bonus.h"
#include "rules/CheckPoint.h"
#include "tests/world/AnimatedTestModels.h"
#include "tests/world/vehicles/DrivingTestSupport.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/Flare.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/game/PlayerSlots.h"

namespace kyv::ai {
namespace {

using Bytes = std::vector<uint8_t>;

// The tests spawn these entries by name, and their expected numbers follow from the values here:
// respawn_rate 2 is four updates of half a second, expire_time 10 is twenty, and max_fall_speed 36
// km/h is 10 m/s. 1e999 is beyond the range of a double, so pickup_bad_rate tries an infinite
// rate, not just a large one.
constexpr char kBonusTestDefs[] = R"(
Def = {
  drive_truck = { class = 'Vehicle', boost_accumulate = 20, boost_empty = 15 },
  pickup = { class = 'Bonus', trigger_size = 3, respawn_rate = 2, bonus_type = 'nitro' },
  pickup_anyone = { class = 'Bonus', player_only = false },
  pickup_once = { class = 'Bonus', respawn_rate = 0 },
  pickup_timed = { class = 'Bonus', respawn_rate = 0, expire_time = 10, attach_effect = 'fx/shield' },
  pickup_bad_radius = { class = 'Bonus', trigger_size = -1 },
  pickup_bad_rate = { class = 'Bonus', respawn_rate = 1e999 },
  chute = { class = 'AnimatedEntity' },
  EffectEntity = { class = 'EffectEntity' },
  not_a_chute = { class = 'BaseEntity' },
  crate_drop = {
    class = 'PhysBonus', max_fall_speed = 36, parachute_def = 'chute', minimap_color = '255 0 0',
    gps_name = 'Gold', physics = { solid_type = 2, dbg_wakeup = true },
  },
  crate_plain = { class = 'PhysBonus', parachute_def = 'not_a_chute', minimap_color = '1 2' },
  crate_bad_speed = { class = 'PhysBonus', max_fall_speed = -5 },
  crate_flare = { class = 'Flare', base_color = '255 220 120', texture = 'fx/crate_flare' },
  lit_drop = {
    class = 'PhysBonus', parachute_def = 'chute', flare_def = 'crate_flare', flare_bone = 'Flare_01',
    flare_blink_time = 0.5,
  },
  lit_drop_root = { class = 'PhysBonus', parachute_def = 'chute', flare_def = 'crate_flare' },
  lit_drop_lost_bone = { class = 'PhysBonus', parachute_def = 'chute', flare_def = 'crate_flare', flare_bone = 'Lid' },
  lit_drop_wrong = { class = 'PhysBonus', parachute_def = 'chute', flare_def = 'not_a_chute' },
}
)";

// Rules whose verdict on a pickup the test chooses. Counting the questions as well as answering
// them lets a test tell a bonus that turned a vehicle away itself (count stays 0) from one that
// the rules refused (count is 1).
class BonusToggleRules : public RulesStatus {
public:
    int32_t GetStatusWord() const override { return 1; }
    bool OnTouchBonus(BaseEntity* vehicle, BaseEntity* bonus) override {
        (void)vehicle, (void)bonus;
        ++m_asked;
        return m_answer;
    }
    // The verdict stays as set until a test writes it again, so loops over cases assign it before
    // each touch.
    bool m_answer = true;
    int32_t m_asked = 0;
};

// Keeps the minimap marker events in the order they arrive. It receives what SetUp subscribes its
// slot to, the show and hide events, so a test can compare the whole list or just its last entry.
class BonusMarkerLog : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        // The parameters are widened to 64 bits so that they compare directly with IdOf and with
        // plain literals. The expectations read param1 as the bonus's entity id and param2 as 2
        // for a shown marker and 0 for a hidden one.
        m_events.push_back({event.id, int64_t(event.param1), int64_t(event.param2)});
        return true;
    }
    struct Event {
        int32_t id;
        int64_t entity, kind;
        // Member-wise equality is what lets the tests hand a whole vector of events, or a single
        // one, to EXPECT_EQ.
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> m_events;
};

class BonusTest : public drivetest::DrivingTruckFixture {
protected:
    // The base fixture comes first because the steps after it use what it holds, such as the
    // definitions. The Bonus classes are installed before any test spawns a definition that names
    // them, and the module must have its slot before that slot can be subscribed.
    void SetUp() override {
        DrivingTruckFixture::SetUp();
        ASSERT_TRUE(InstallBonusClasses());
        LoadDefs(kBonusTestDefs);
        InstallRulesStatus(&m_rules);
        m_logic = std::make_unique<GameLogic>();
        SetGameLogic(m_logic.get());
        m_markerSlot = GetKernel()->AddModule(&m_markers);
        ASSERT_GE(m_markerSlot, 0);
        GetKernel()->Subscribe(m_markerSlot, kEventShowMinimapMarker);
        GetKernel()->Subscribe(m_markerSlot, kEventHideMinimapMarker);
        // Half a second per update is the unit the tests count in: a delay of 2 s ends on the
        // fourth Update call and one of 10 s on the twentieth. Changing it breaks those counts.
        GetGameTimer().SetDelta(0.5f);
    }
    // The kernel was given a pointer to m_markers, a member of this fixture, so the module is
    // taken out before the fixture can go. The game logic stays installed through the base
    // tear-down, and the global pointer is cleared before the object it names is destroyed.
    void TearDown() override {
        GetKernel()->RemoveModule(m_markerSlot);
        InstallRulesStatus(nullptr);
        DrivingTruckFixture::TearDown();
        SetGameLogic(nullptr);
        m_logic.reset();
    }

    // Spawns in two steps, as the container does not run the definition itself: SpawnEntity makes
    // the entity, then Spawn reads the definition's table. Cast gives null for an entity of
    // another class. Any null is recorded as a test failure and returned, so callers still check
    // it before use. The container keeps ownership of the entity.
    template <class T>
    T* SpawnFromDef(const char* defName, const Vec3& at = Vec3{0, 1, 0}, RenderModel* model = nullptr) {
        const EntityDef* def = m_defs->Find(defName);
        EXPECT_NE(def, nullptr);
        if (def == nullptr) return nullptr;
        T* entity = T::Cast(m_container->GetEntity(m_container->SpawnEntity(defName, def, defName, kNoEntity, false)));
        EXPECT_NE(entity, nullptr);
        if (entity == nullptr) return nullptr;
        // Model and position are set before Spawn because spawning already depends on them: a
        // PhysBonus creates its flare there and binds it to a bone looked up in the model, at a
        // place relative to the bonus.
        if (model != nullptr) entity->SetRenderModel(model);
        entity->SetTransform(Matrix4::FromTranslation(at));
        entity->Spawn(def->m_table);
        return entity;
    }

    // The truck in player slot `slot`; the local player's when local.
    Vehicle* TruckInSlot(int32_t slot, bool local, float x) {
        Vehicle* truck = MakeTruck(test::CarStart(x, 0.7f, 30.0f));
        if (truck == nullptr) return nullptr;
        // The slot refers to the truck by entity id, and this link is what makes the truck a
        // player's vehicle. The tests later read the same slot number back as the taker of a
        // falling bonus.
        m_logic->GetPlayers().GetSlot(slot).m_entity = truck->m_id;
        if (local) m_logic->SetLocalSlot(slot);
        return truck;
    }

    // Runs the given write against a delta writer without a baseline and returns the bytes of the
    // delta stream. Taking the write as a function lets a test send an entity's real record or put
    // together a damaged one field by field.
    static Bytes NetRecordOf(const std::function<void(kyvNet::BitStreamDelta&)>& write) {
        kyvNet::BitStream full;
        kyvNet::BitStream delta;
        kyvNet::BitStreamDelta writer(nullptr, &full, &delta, nullptr);
        write(writer);
        // The length is in bits and is rounded up to whole bytes, so a record of 9 bits takes (9 +
        // 7) / 8 = 2 bytes and its last bit is not lost.
        Bytes bytes(size_t(delta.GetLength() + 7) / 8);
        delta.CopyOut(bytes.data());
        return bytes;
    }
    // The counterpart of NetRecordOf: the bytes go in as the received stream, the writer's last
    // argument, and the delta output is null instead. The entity's own ReadNetState then decides
    // whether the record is accepted.
    static void ReadNetRecord(BaseEntity& entity, const Bytes& bytes) {
        kyvNet::BitStream received(bytes.data(), uint32_t(bytes.size()));
        kyvNet::BitStream full;
        kyvNet::BitStreamDelta reader(nullptr, &full, nullptr, &received);
        entity.ReadNetState(reader);
    }

    // Gives the id the same width as the entity field of a logged event, so the two can be
    // compared without a cast in each test.
    int64_t IdOf(const BaseEntity& e) const { return int64_t(intptr_t(e.m_id.value)); }

    BonusToggleRules m_rules;
    BonusMarkerLog m_markers;
    int32_t m_markerSlot = -1;
    std::unique_ptr<GameLogic> m_logic;
};

TEST_F(BonusTest, OnlyTheLocalPlayerTakesAPlayerOnlyBonusAndTheRulesHaveTheLastWord) {
    Vehicle* player = TruckInSlot(0, true, 0.0f);
    Vehicle* bot = TruckInSlot(1, false, 10.0f);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(bot, nullptr);
    // The asked column tells the two refusals apart. A bot at a player-only pickup is turned away
    // before the rules hear of it (0 questions), while the player refused by the rules costs one
    // question and still leaves the bonus active.
    const struct {
        const char* def;
        bool byPlayer;
        bool rulesAgree;
        bool taken;
        int32_t asked;
    } cases[] = {
        {"pickup", true, true, true, 1},         {"pickup", false, true, false, 0},
        {"pickup_anyone", false, true, true, 1}, {"pickup", true, false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.def) + (c.byPlayer ? " player" : " bot") + (c.rulesAgree ? "" : " refused"));
        auto* bonus = SpawnFromDef<Bonus>(c.def);
        ASSERT_NE(bonus, nullptr);
        m_rules.m_answer = c.rulesAgree;
        // The counter runs on across touches, so it is cleared for each case. Otherwise the second
        // case would start from the first one's question.
        m_rules.m_asked = 0;
        Vehicle* toucher = c.byPlayer ? player : bot;
        bonus->StartTouch(toucher);
        EXPECT_EQ(m_rules.m_asked, c.asked);
        EXPECT_EQ(bonus->IsActive(), !c.taken);
        EXPECT_EQ((bonus->m_flags & kEntityHidden) != 0, c.taken);
        // The toucher is remembered once the rules have been asked, whatever they answer. In the
        // last case the bonus is not taken and yet names the player, while in the second, with no
        // question, it must not name the bot.
        EXPECT_EQ(bonus->m_lastToucher == toucher->m_id, c.asked > 0);
        // Anything but a vehicle is never asked about.
        bonus->StartTouch(nullptr);
        EXPECT_EQ(m_rules.m_asked, c.asked);
    }
    // The type comes from bonus_type in the definition; one without that key answers "unknown" and
    // not null, so callers can compare the text directly.
    EXPECT_STREQ(SpawnFromDef<Bonus>("pickup")->GetBonusType(), "nitro");
    EXPECT_STREQ(SpawnFromDef<Bonus>("pickup_anyone")->GetBonusType(), "unknown");
}

TEST_F(BonusTest, ATakenBonusReturnsAfterItsRespawnRateAndOneWithRateZeroStaysHidden) {
    Vehicle* player = TruckInSlot(0, true, 0.0f);
    ASSERT_NE(player, nullptr);
    auto* returning = SpawnFromDef<Bonus>("pickup");
    auto* once = SpawnFromDef<Bonus>("pickup_once");
    ASSERT_NE(returning, nullptr);
    ASSERT_NE(once, nullptr);
    EXPECT_FALSE(returning->IsUpdating());
    ASSERT_TRUE(returning->InitPhysics());
    ASSERT_NE(returning->GetTriggerBody(), nullptr);
    // The exact list compared below must hold nothing but the two takes, so whatever the set-up
    // above has logged is dropped.
    m_markers.m_events.clear();

    once->StartTouch(player);
    EXPECT_FALSE(once->IsActive());
    EXPECT_FALSE(once->IsUpdating()); // nothing to count down
    returning->StartTouch(player);
    EXPECT_TRUE(returning->IsUpdating());
    const std::vector<BonusMarkerLog::Event> taken = {{kEventHideMinimapMarker, IdOf(*once), 0},
                                                 {kEventHideMinimapMarker, IdOf(*returning), 0}};
    // Comparing the whole list checks the order too: one hide event for each bonus, in the order
    // they were touched.
    EXPECT_EQ(m_markers.m_events, taken);
    // Taken again while hidden: nothing.
    returning->StartTouch(player);
    EXPECT_EQ(m_markers.m_events.size(), 2u);

    returning->Update(); // 0.5 s of 2
    returning->Update();
    returning->Update();
    EXPECT_FALSE(returning->IsActive());
    // The fourth update brings the time to 4 x 0.5 = 2 s, the respawn rate. The bonus becomes
    // active and visible, stops updating and announces its marker again; after the third, at 1.5
    // s, it was still hidden.
    returning->Update();
    EXPECT_TRUE(returning->IsActive());
    EXPECT_EQ(returning->m_flags & kEntityHidden, 0);
    EXPECT_FALSE(returning->IsUpdating());
    EXPECT_EQ(m_markers.m_events.back(), (BonusMarkerLog::Event{kEventShowMinimapMarker, IdOf(*returning), 2}));
    EXPECT_FALSE(once->IsActive());
}

TEST_F(BonusTest, ExpireTimeAttachesTheEffectToTheTakerForThatLong) {
    Vehicle* player = TruckInSlot(0, true, 0.0f);
    ASSERT_NE(player, nullptr);
    auto* bonus = SpawnFromDef<Bonus>("pickup_timed");
    ASSERT_NE(bonus, nullptr);
    bonus->StartTouch(player);
    ASSERT_EQ(player->m_bonusEffectCount, 1);
    EXPECT_EQ(player->m_bonusEffects[0].seconds, 10.0f);
    EXPECT_TRUE(bonus->IsUpdating());
    // Nineteen updates make 9.5 s of the 10, so the bonus still counts. The twentieth ends the
    // effect time, and as the respawn rate is 0 no second countdown follows: the bonus stops
    // updating but stays taken.
    for (int32_t i = 0; i < 19; ++i) bonus->Update();
    EXPECT_TRUE(bonus->IsUpdating());
    bonus->Update();
    EXPECT_FALSE(bonus->IsUpdating());
    EXPECT_FALSE(bonus->IsActive()); // respawn rate 0
}

TEST_F(BonusTest, DefinitionsWithNumbersThatAreNoneOrNegativeAreRefused) {
    for (const char* def : {"pickup_bad_radius", "pickup_bad_rate", "crate_bad_speed"}) {
        SCOPED_TRACE(def);
        m_markers.m_events.clear();
        m_log->Clear();
        const EntityDef* entry = m_defs->Find(def);
        // The cases mix Bonus and PhysBonus, so the entity is handled through the base class.
        // SpawnEntity still succeeds for a bad definition; the refusal comes from Spawn, which
        // reads the numbers.
        BaseEntity* entity =
            m_container->GetEntity(m_container->SpawnEntity(def, entry, def, kNoEntity, false));
        ASSERT_NE(entity, nullptr);
        entity->Spawn(entry->m_table);
        // A refused entity is marked as removed while its object still exists, which is why it can
        // be asked here. No marker may have been sent for it, or the minimap would show a bonus
        // nobody can take.
        EXPECT_TRUE(entity->IsRemoved());
        EXPECT_TRUE(m_log->Contains(LOG_ERROR, std::string("Can't spawn bonus from def '") + def + "'"));
        EXPECT_TRUE(m_markers.m_events.empty());
    }
}

TEST_F(BonusTest, TheParachuteCapsTheFallUntilItIsDroppedNearTheGround) {
    // The ground at height 0 that the bonus falls towards. At 200 the parachute is kept and at 15
    // it is dropped, so the limit lies between these two and the test does not fix it more
    // closely.
    ASSERT_NE(PhysicsWorld::CreateStaticPlane(1.0f, 0.0f), nullptr);
    auto* bonus = SpawnFromDef<PhysBonus>("crate_drop", Vec3{0, 200, 0});
    ASSERT_NE(bonus, nullptr);
    ASSERT_TRUE(bonus->InitPhysics());
    EXPECT_TRUE(bonus->IsFalling());
    EXPECT_TRUE(bonus->IsUpdating());
    EXPECT_NEAR(bonus->m_maxFallSpeed, 10.0f, 1e-4f); // 36 km/h
    EXPECT_STREQ(bonus->GetName(), "Gold");

    const struct {
        // With the cap at 10 m/s, a fall at -30 becomes -10, a fall at -4 is slow enough to stay,
        // and a rise at 5 is left alone because the cap applies downwards. The sideways speed of 1
        // must come through unchanged in each case.
        float y, speed, expected;
    } falling[] = {{200, -30, -10}, {200, -4, -4}, {200, 5, 5}};
    for (const auto& c : falling) {
        SCOPED_TRACE(c.speed);
        bonus->SetPos(Vec3{0, c.y, 0});
        bonus->SetLinearVelocity(Vec3{1, c.speed, 0});
        bonus->Update();
        EXPECT_NEAR(bonus->GetLinearVelocity().y, c.expected, 1e-3f);
        EXPECT_NEAR(bonus->GetLinearVelocity().x, 1.0f, 1e-3f);
        EXPECT_TRUE(bonus->IsFalling());
    }
    // The id is read before the drop so the parachute can be looked up afterwards through the
    // entity table. It must still exist and have no parent: it is let go, not deleted with the
    // fall.
    const EntityId parachute = bonus->m_parachute;
    bonus->SetPos(Vec3{0, 15, 0});
    bonus->Update();
    EXPECT_FALSE(bonus->IsFalling());
    EXPECT_FALSE(bonus->IsUpdating());
    ASSERT_NE(EntityId::Get(parachute), nullptr);
    EXPECT_EQ(EntityId::Get(parachute)->GetParent(), nullptr);
    // Same speed as the first falling case, but the parachute is gone, so the update must not
    // reduce it to -10 again.
    bonus->SetLinearVelocity(Vec3{0, -30, 0});
    bonus->Update();
    EXPECT_NEAR(bonus->GetLinearVelocity().y, -30.0f, 1e-3f);
}

// Entities of the definition that are not removed.
int32_t LiveEntitiesOf(const EntityContainer& container, const char* defName) {
    int32_t live = 0;
    const EntityList& all = container.GetAllEntities();
    for (int32_t i = 0; i < all.GetCount(); ++i) {
        const BaseEntity* entity = all.GetAt(i);
        const char* name = entity->GetDefName();
        // A removed entity can remain in the list until its deletion is flushed, so the list's
        // length alone would count too many. The name is tested for null before a std::string is
        // made from it, which null would not allow.
        if (!entity->IsRemoved() && name != nullptr && std::string(name) == defName) ++live;
    }
    return live;
}

TEST_F(BonusTest, AFlareDefinitionGivesTheFallingBonusAFlareChildAtItsBone) {
    // A crate whose lid flare sits 2 units above its origin.
    animtest::TestAnimatedModel crate{"models/test/bonus_crate"};
    // The second number of each bone is its parent's index. Positions are relative to the model,
    // not the parent: Flare_01 at 2 under a hinge at 1 gives a flare 2 units above the bonus,
    // where added offsets would give 3.
    modeltool::ModelSkeletonDesc skeleton;
    skeleton.bones = {animtest::TestBone("root", -1, 0, 0, 0), animtest::TestBone("Lid_Hinge", 0, 0, 1, 0),
                      animtest::TestBone("Flare_01", 1, 0, 2, 0)};
    ASSERT_TRUE(crate.SetSkeleton(skeleton));
    const struct {
        const char* def;
        bool flare;
        int32_t bone;
        float height; // above the bonus
    } cases[] = {
        {"lit_drop", true, 2, 2.0f},
        {"lit_drop_root", true, 0, 0.0f},
        {"lit_drop_lost_bone", true, 0, 0.0f}, // a bone the model lacks
        {"lit_drop_wrong", false, -1, 0.0f},   // the flare is of another class
        {"crate_drop", false, -1, 0.0f},       // no flare_def
    };
    // A missing flare_bone and a name the model lacks both fall back to bone 0, at the bonus's
    // origin. A flare_def of the wrong class costs the bonus its flare but not its fall.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        auto* bonus = SpawnFromDef<PhysBonus>(c.def, Vec3{5, 100, 0}, &crate.Model());
        ASSERT_NE(bonus, nullptr);
        // The bonus goes on whatever became of its flare.
        EXPECT_FALSE(bonus->IsRemoved());
        EXPECT_TRUE(bonus->IsFalling());
        Flare* flare = bonus->GetFlare();
        EXPECT_EQ(flare != nullptr, c.flare);
        if (flare == nullptr) continue;
        EXPECT_EQ(flare->GetParent(), bonus);
        EXPECT_EQ(flare->m_parentBone, c.bone);
        const Vec3 at = flare->GetWorldPosition();
        EXPECT_NEAR(at.x, 5.0f, 1e-4f);
        EXPECT_NEAR(at.y, 100.0f + c.height, 1e-4f);
        // The base_color '255 220 120' in hexadecimal is FF DC 78, with a full alpha of FF in
        // front.
        EXPECT_EQ(flare->GetInstance(1).m_color, 0xFFFFDC78u);
    }
    // The wrong-class entity made for lit_drop_wrong has to be removed again and not left in the
    // world. The three flares counted next belong to the three lit bonuses, which the loop leaves
    // alive.
    EXPECT_EQ(LiveEntitiesOf(*m_container, "not_a_chute"), 0);
    EXPECT_EQ(LiveEntitiesOf(*m_container, "crate_flare"), 3);
}

TEST_F(BonusTest, TheFlareBlinksEveryBlinkTimeAndGoesWithTheParachuteOrTheBonus) {
    auto* bonus = SpawnFromDef<PhysBonus>("lit_drop", Vec3{0, 200, 0});
    ASSERT_NE(bonus, nullptr);
    Flare* flare = bonus->GetFlare();
    ASSERT_NE(flare, nullptr);
    // Game time, then both instances' enabled flag after the update.
    const struct {
        // The first update switches the flare off and sets the next change to 100.5, and the exact
        // time counts as reached. The jump from 101 to 104 changes the flag once: making up the
        // six changes due from 101.5 to 104.0 would leave it off, but on is expected. The next
        // change is then counted from 104, at 104.5.
        float time;
        bool enabled;
    } frames[] = {{100.0f, false}, {100.25f, false}, {100.49f, false}, {100.5f, true}, {100.9f, true},
                  {101.0f, false}, {104.0f, true},   {104.1f, true}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.time);
        GetGameTimer().SetGameTime(f.time);
        bonus->Update();
        EXPECT_EQ(flare->GetInstance(0).m_enabled, f.enabled);
        EXPECT_EQ(flare->GetInstance(1).m_enabled, f.enabled);
    }
    EXPECT_FLOAT_EQ(bonus->m_nextFlareBlink, 104.5f);

    // After the drop GetFlare answers null, so the flare can be checked only through an id taken
    // beforehand. Unlike the parachute, which is released, the flare is removed.
    const EntityId flareId = flare->m_id;
    bonus->DropParachute();
    EXPECT_TRUE(EntityId::Get(flareId)->IsRemoved());
    EXPECT_EQ(bonus->GetFlare(), nullptr);
    EXPECT_FALSE(bonus->IsRemoved());

    // Removed while falling, the bonus takes its flare with it.
    auto* taken = SpawnFromDef<PhysBonus>("lit_drop", Vec3{0, 200, 0});
    ASSERT_NE(taken, nullptr);
    ASSERT_NE(taken->GetFlare(), nullptr);
    const EntityId takenFlare = taken->GetFlare()->m_id;
    taken->Remove();
    EXPECT_TRUE(EntityId::Get(takenFlare)->IsRemoved());
}

TEST_F(BonusTest, ARestoredFallingBonusKeepsItsParachuteAndFlare) {
    GetGameTimer().SetGameTime(100.0f);
    auto* bonus = SpawnFromDef<PhysBonus>("lit_drop_root", Vec3{0, 200, 0});
    ASSERT_NE(bonus, nullptr);
    // The definition has no flare_blink_time, so the member is set by hand. The blink times
    // expected below, 100.5 and 101, rest on this half second.
    bonus->m_flareBlinkTime = 0.5f;
    bonus->Update(); // blinks off, the next blink at 100.5
    ASSERT_NE(bonus->GetFlare(), nullptr);
    struct Saved {
        EntityId id;
        std::string def;
    };
    // Parent first, then its children. The three states lie one after another in a single image
    // without a search by id, so the same list drives both the writing and the reading, and its
    // order must not differ between them.
    const std::vector<Saved> saved = {{bonus->m_id, "lit_drop_root"},
                                      {bonus->m_parachute, "chute"},
                                      {bonus->m_flare, "crate_flare"}};
    BinaryBuffer image;
    for (const Saved& entry : saved) ASSERT_TRUE(EntityId::Get(entry.id)->SaveState(image));

    // As a load does: the entities made again under their ids, not spawned,
    // their states read back in order, then the children bound again.
    bonus->Remove();
    // Remove only marks the entities; they have to be gone before new ones can be made under the
    // same ids. The loop below checks this for each id, which also shows that the parachute and
    // the flare went with the bonus.
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    for (const Saved& entry : saved) {
        SCOPED_TRACE(entry.def);
        ASSERT_EQ(EntityId::Get(entry.id), nullptr);
        ASSERT_NE(m_container->SpawnEntityForLoad(entry.def.c_str(), entry.def.c_str(), entry.id), nullptr);
    }
    image.Rewind();
    for (const Saved& entry : saved) ASSERT_TRUE(EntityId::Get(entry.id)->RestoreState(image));
    // A separate pass after all states are read, so that the parent a child looks for is there and
    // restored before the child is bound to it.
    for (const Saved& entry : saved) EntityId::Get(entry.id)->RestoreParentBinding();

    auto* restored = PhysBonus::Cast(EntityId::Get(saved[0].id));
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->IsFalling());
    Flare* flare = restored->GetFlare();
    ASSERT_NE(flare, nullptr);
    EXPECT_EQ(flare->m_id, saved[2].id);
    // The flare was off when saved and must come back off. The saved time of 100.5 then makes the
    // next update switch it on, and half a second more gives 101.
    EXPECT_FALSE(flare->GetInstance(0).m_enabled);
    GetGameTimer().SetGameTime(100.5f);
    restored->Update();
    EXPECT_TRUE(flare->GetInstance(0).m_enabled);
    EXPECT_FLOAT_EQ(restored->m_nextFlareBlink, 101.0f);
    restored->DropParachute();
    EXPECT_TRUE(flare->IsRemoved());
}

TEST_F(BonusTest, SavedFlareMembersThatCannotBeUsedAreMended) {
    auto* bonus = SpawnFromDef<PhysBonus>("lit_drop_root", Vec3{0, 200, 0});
    auto* stranger = SpawnFromDef<Flare>("crate_flare");
    ASSERT_NE(bonus, nullptr);
    ASSERT_NE(stranger, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        // The last two columns are the values after a save and a restore. A blink time that is not
        // a number or is negative becomes the default, an infinite next blink becomes 0, and in
        // each case the member beside it keeps its usable value.
        float blinkTime, nextBlink, restoredBlinkTime, restoredNextBlink;
    } cases[] = {
        {"usable", 0.25f, 7.0f, 0.25f, 7.0f},
        {"blink time nan", nan, 7.0f, PhysBonus::kDefaultFlareBlinkTime, 7.0f},
        {"blink time negative", -1.0f, 7.0f, PhysBonus::kDefaultFlareBlinkTime, 7.0f},
        {"next blink infinite", 0.25f, std::numeric_limits<float>::infinity(), 0.25f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bonus->m_flareBlinkTime = c.blinkTime;
        bonus->m_nextFlareBlink = c.nextBlink;
        BinaryBuffer image;
        ASSERT_TRUE(bonus->SaveState(image));
        image.Rewind();
        ASSERT_TRUE(bonus->RestoreState(image));
        EXPECT_EQ(bonus->m_flareBlinkTime, c.restoredBlinkTime);
        EXPECT_EQ(bonus->m_nextFlareBlink, c.restoredNextBlink);
    }
    // An id naming a flare that is not the bonus's child is no flare of its:
    // dropping the parachute leaves that entity alone.
    bonus->m_flare = stranger->m_id;
    EXPECT_EQ(bonus->GetFlare(), nullptr);
    bonus->DropParachute();
    EXPECT_FALSE(stranger->IsRemoved());
}

TEST_F(BonusTest, MinimapAnswersAndColoursOfFallingBonuses) {
    auto* red = SpawnFromDef<PhysBonus>("crate_drop");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->GetMinimapColor(0), 0xFFFF0000u);
    EXPECT_TRUE(red->IsAlwaysVisibleOnMinimap(1));
    EXPECT_EQ(red->GetMinimapPriority(0), 2);
    EXPECT_EQ(m_markers.m_events.back(), (BonusMarkerLog::Event{kEventShowMinimapMarker, IdOf(*red), 2}));

    m_log->Clear();
    auto* plain = SpawnFromDef<PhysBonus>("crate_plain");
    ASSERT_NE(plain, nullptr);
    // '1 2' has two of the three numbers a colour needs, so the default is used and an error is
    // logged. The bonus itself is kept, unlike one with a bad fall speed.
    EXPECT_EQ(plain->GetMinimapColor(0), PhysBonus::kDefaultMinimapColor);
    EXPECT_TRUE(m_log->Contains(LOG_ERROR, "'crate_plain': Can't read color"));
    EXPECT_FALSE(plain->IsFalling()); // its parachute is of the wrong class
    EXPECT_STREQ(plain->GetName(), "Bonus");

    plain->Remove();
    EXPECT_EQ(m_markers.m_events.back(), (BonusMarkerLog::Event{kEventHideMinimapMarker, IdOf(*plain), 0}));
}

TEST_F(BonusTest, AVehicleCollidingWithAFallingBonusTakesItWhenTheRulesAgree) {
    Vehicle* truck = TruckInSlot(2, false, 0.0f);
    ASSERT_NE(truck, nullptr);
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree);
        // A new bonus for each round, since the one taken is removed. The refusal runs first, and
        // there the slot of the last taker must still be -1.
        auto* bonus = SpawnFromDef<PhysBonus>("crate_plain");
        ASSERT_NE(bonus, nullptr);
        m_rules.m_answer = agree;
        ContactRecord contact;
        contact.state = kCollisionBegin;
        contact.a = truck;
        contact.b = bonus;
        // A contact with anything but a vehicle is no pickup.
        ContactRecord other = contact;
        other.a = SpawnFromDef<Bonus>("pickup");
        bonus->OnCollision(other, 1);
        EXPECT_FALSE(bonus->IsRemoved());
        bonus->OnCollision(contact, 1);
        EXPECT_EQ(bonus->IsRemoved(), agree);
        EXPECT_EQ(bonus->GetLastTakerSlot(), agree ? 2 : -1);
        if (agree) {
            EXPECT_EQ(m_markers.m_events.back(), (BonusMarkerLog::Event{kEventHideMinimapMarker, IdOf(*bonus), 0}));
        }
    }
}

TEST_F(BonusTest, NetworkRecordsRoundTripAndBadOnesAreDropped) {
    Vehicle* player = TruckInSlot(3, true, 0.0f);
    ASSERT_NE(player, nullptr);
    auto* sent = SpawnFromDef<Bonus>("pickup");
    auto* received = SpawnFromDef<Bonus>("pickup");
    ASSERT_NE(sent, nullptr);
    ASSERT_NE(received, nullptr);
    sent->StartTouch(player);
    // One update moves the countdown off its starting value, so an equal countdown in the receiver
    // shows that the running value was sent and not one taken from the definition.
    sent->Update();
    ReadNetRecord(*received, NetRecordOf([&](kyvNet::BitStreamDelta& s) { sent->WriteNetState(s); }));
    EXPECT_FALSE(received->IsActive());
    EXPECT_TRUE((received->m_flags & kEntityHidden) != 0);
    EXPECT_EQ(received->m_respawnCountdown, sent->m_respawnCountdown);
    EXPECT_EQ(received->m_lastToucher, player->m_id);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        // Each row spoils one field. A taker byte of 16 is refused, and 0xFE is -2 when read as
        // signed. A record with any such field is dropped whole, so the receiver stays inactive
        // with the countdown it had.
        float respawn, expire;
        uint8_t taker;
    } bad[] = {{"respawn nan", nan, 0, 0}, {"expire negative", 1, -1, 0}, {"taker 16", 1, 1, 16},
               {"taker -2", 1, 1, 0xFE}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        const Bytes record = NetRecordOf([&](kyvNet::BitStreamDelta& s) {
            // The record is built by hand in the order the bonus reads it: the base state, a byte,
            // the two times and the taker. If WriteNetState gains or moves a field, this has to
            // follow, or the cases will fail for another reason than the one they name.
            sent->BaseEntity::WriteNetState(s);
            s.WriteU8(1);
            s.WriteF32(c.respawn);
            s.WriteF32(c.expire);
            s.WriteU8(c.taker);
        });
        ReadNetRecord(*received, record);
        EXPECT_FALSE(received->IsActive());
        EXPECT_EQ(received->m_respawnCountdown, sent->m_respawnCountdown);
        // A record cut short is dropped too.
        ReadNetRecord(*received, Bytes(record.begin(), record.end() - 2));
        EXPECT_FALSE(received->IsActive());
    }

    auto* drop = SpawnFromDef<PhysBonus>("crate_drop", Vec3{0, 200, 0});
    auto* copy = SpawnFromDef<PhysBonus>("crate_drop", Vec3{0, 200, 0});
    ASSERT_NE(drop, nullptr);
    ASSERT_NE(copy, nullptr);
    // The definition gives 10 m/s, so 3 in the copy can only have come over the network.
    drop->m_maxFallSpeed = 3.0f;
    drop->DropParachute();
    ReadNetRecord(*copy, NetRecordOf([&](kyvNet::BitStreamDelta& s) { drop->WriteNetState(s); }));
    EXPECT_EQ(copy->m_maxFallSpeed, 3.0f);
    EXPECT_FALSE(copy->IsFalling());
    // The values after the speed are ordinary, so the speed alone causes the refusal. The copy
    // keeps the 3 it accepted before.
    for (const float speed : {nan, -1.0f, std::numeric_limits<float>::infinity()}) {
        ReadNetRecord(*copy, NetRecordOf([&](kyvNet::BitStreamDelta& s) {
            drop->BaseEntity::WriteNetState(s);
            s.WriteF32(speed);
            s.WriteF32(0.5f);
            s.WriteBool(false);
        }));
        EXPECT_EQ(copy->m_maxFallSpeed, 3.0f);
    }

    // The pickup event names the taker's slot; others are refused.
    const struct {
        // An empty payload has no slot to read, and 16, 0x80 and 0xFF are no player slots; 5 is
        // taken as it is. The slot is set back to -1 before each event so that an accepted 5
        // cannot hide a later refusal.
        Bytes payload;
        int32_t slot;
    } events[] = {{{}, -1}, {{16}, -1}, {{0x80}, -1}, {{5}, 5}, {{0xFF}, -1}};
    for (const auto& e : events) {
        copy->m_lastTakerSlot = -1;
        kyvNet::BitStream payload(e.payload.data(), uint32_t(e.payload.size()));
        copy->OnNetEvent(kBonusNetEventTaken, payload);
        EXPECT_EQ(copy->GetLastTakerSlot(), e.slot);
    }
}

} // namespace
} // namespace kyv::ai
