// The entity library's triggers and filters: the class installation, the
// filters' answers, the filtered triggers, the reverb volumes against the
// listener, the damage trigger's timing and saved list, the clip types and
// the teleport point. Touches are delivered as the contact pairs deliver
// them (BaseEntity::TouchBegan / TouchEnded), without a physics world.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <vector>

#include "EntityLibraryTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "entities/BaseClip.h"
#include "entities/EntityFilters.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/PointTeleport.h"
#include "entities/TriggerEntities.h"
#include "entities/TriggerHurt.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptServer.h"
#include "sound/SoundSystem.h"
#include "sound/SoundTestSupport.h"
#include "support/LogCapture.h"
#include "tests/world/StandInOnFootPlayer.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::game {
namespace {

using ai::EntityId;

// Tests spawn by the name on the left, and the class string on the right decides what type is
// built. A type argument passed to Spawn has to agree with the row it names, because nothing
// checks the cast.
constexpr const char* kDefs = "Def = {"
                              " marker = { class = 'BaseEntity' },"
                              " location = { class = 'Location' },"
                              " trigger_base = { class = 'TriggerBase' },"
                              " trigger_remove = { class = 'TriggerRemove' },"
                              " trigger_hurt = { class = 'TriggerHurt' },"
                              " clip = { class = 'BaseClip' },"
                              " teleport = { class = 'PointTeleport' },"
                              " filter_class = { class = 'FilterClass' },"
                              " filter_name = { class = 'FilterName' },"
                              " filter_player = { class = 'FilterPlayer' },"
                              " filter_vehicle = { class = 'FilterPlayerVehicle' },"
                              "}";

// The game's classes with the library's installed, the definitions above
// and the container global.
class LibraryWorld {
public:
    // A failed ASSERT inside StartEntityLibraryWorld returns from that helper alone, so the fatal
    // flag is tested here before going on. The reverb list is static and outlives a test, so it is
    // emptied before a first volume can join.
    void SetUp() {
        test::StartEntityLibraryWorld(kDefs, m_defs);
        if (::testing::Test::HasFatalFailure()) return;
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        ReverbVolumeList::Clear();
    }
    // The order matters. The reverb list is emptied while its entities still exist, and the
    // entities go before the definitions they were spawned from. The game timer is shared by the
    // whole process, so a frame time set by one test would otherwise leak into the next.
    void TearDown() {
        ReverbVolumeList::Clear();
        ai::DestroyEntityContainer();
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetGameTimer().SetDelta(0.0f);
    }

    // The parameters run definition first, then name, the reverse of SpawnEntityByDefName. A
    // failed spawn is reported but still returns null, so a test that must not go on needs its own
    // ASSERT.
    template <class T = BaseEntity> T* Spawn(const char* def, const char* name) {
        BaseEntity* entity = m_container->SpawnEntityByDefName(name, def);
        EXPECT_NE(entity, nullptr) << def;
        return static_cast<T*>(entity);
    }
    // A damageable marker with plenty of health.
    BaseEntity* Victim(const char* name) {
        // The hits in these tests take 5 points, so 1000 leaves room for many of them without a
        // victim dying and changing the outcome. The flag is added to the ones already set, and
        // the cast is needed because the OR yields an int.
        BaseEntity* victim = Spawn("marker", name);
        victim->m_flags = uint8_t(victim->m_flags | ai::kEntityDamageable);
        victim->m_health = victim->m_maxHealth = 1000.0f;
        return victim;
    }
    // Delivers the event with a null activator and an empty value. The answer says whether the
    // entity accepted the event, not whether the event had any effect.
    static bool Input(BaseEntity* entity, const char* name) {
        return entity->AcceptEvent(name, nullptr, nullptr, ai::Variant());
    }

    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
};

class EntityLibraryTest : public ::testing::Test, protected LibraryWorld {
protected:
    // The closed cvar registration and the log dispatcher outlast a single test, so they are set
    // up only if an earlier test has not done it. The capture starts before the world does, so
    // messages from the start are caught too.
    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        LibraryWorld::SetUp();
    }
    void TearDown() override {
        test::ClearStandInOnFootPlayer();
        LibraryWorld::TearDown();
        GetScriptServer().Shutdown();
        m_log.reset();
    }
    std::unique_ptr<test::LogCapture> m_log;
};

TEST_F(EntityLibraryTest, InstallFillsOnlyRowsWithoutTheirOwnRecord) {
    struct Case {
        const char* name;
        bool installed;
    };
    const Case cases[] = {
        {"Location", true},
        {"NoSuchClass", false},
        {"Touchable", false}, // the world's own record
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "null");
        m_log->Clear();
        // The size and the three nulls are the same for each row, so the name alone decides the
        // outcome. A refusal must log exactly one error, and an accepted row none.
        EXPECT_EQ(ai::InstallGameClass(c.name, sizeof(Location), nullptr, nullptr, nullptr), c.installed);
        EXPECT_EQ(m_log->Count(LOG_ERROR), c.installed ? 0 : 1);
    }
    // The loop has just installed Location with null for its last three arguments. Installing the
    // library again must succeed on top of that and leave Location able to spawn, which the loop
    // below checks.
    ASSERT_TRUE(InstallEntityLibraryClasses());
    // Every installed class spawns as itself, after registration too.
    for (const char* def : {"location", "trigger_remove", "trigger_hurt", "clip", "teleport", "filter_class",
                            "filter_name", "filter_player", "filter_vehicle"}) {
        SCOPED_TRACE(def);
        BaseEntity* entity = Spawn(def, def);
        ASSERT_NE(entity, nullptr);
        // Comparing with the class held by the definition catches an entity that was built as some
        // base type, which a null check would let through.
        EXPECT_EQ(entity->GetClass(), m_defs.Find(def)->m_class);
    }
}

TEST_F(EntityLibraryTest, FilterNameRule) {
    struct Case {
        const char* filter;
        const char* name;
        bool passes;
    };
    // Matching stops at the first star and ignores what follows it: 'Ene*my' accepts 'Enexyz'
    // because only 'Ene' is compared. Without a star the whole name must be equal, so 'Enemy'
    // refuses both 'Enemy2' and 'Enem'. Case counts, and an empty filter accepts everything.
    const Case cases[] = {
        {"Enemy*", "Enemy", true},  {"Enemy*", "Enemy2", true},   {"Enemy*", "EnemyBoss", true},
        {"Ene*my", "Enexyz", true}, {"Enemy", "Enemy", true},     {"Enemy", "Enemy2", false},
        {"Enemy", "Enem", false},   {"Gate*", "Gate_12", true},   {"Gate*", "gate_12", false},
        {"", "anything", true},     {"*", "", true},              {"Gate*", "Gat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " / " + c.name);
        EXPECT_EQ(NameMatchesFilter(c.filter, c.name), c.passes);
    }
    auto* filter = Spawn<FilterName>("filter_name", "f");
    EXPECT_TRUE(filter->PassesFilter(nullptr)); // empty name: everything
    filter->m_entityName = "Gate*";
    // With a name set there has to be an entity to compare, so null now fails, although it passed
    // while the name was empty.
    EXPECT_FALSE(filter->PassesFilter(nullptr));
}

TEST_F(EntityLibraryTest, FilterClassExactAndKindOf) {
    auto* trigger = Spawn("trigger_base", "tb");
    auto* location = Spawn("location", "loc");
    auto* hurt = Spawn("trigger_hurt", "hurt");
    auto* marker = Spawn("marker", "m");
    struct Case {
        const char* className;
        int32_t exact;
        BaseEntity* entity;
        bool passes;
    };
    // With exact 0 an entity passes if its class is the named one or derives from it, so the
    // location and the hurt trigger both count as TriggerBase. With exact 1 the classes must be
    // identical, which is why the same location then fails.
    const Case cases[] = {
        {"TriggerBase", 0, trigger, true}, {"TriggerBase", 0, location, true}, {"TriggerBase", 0, hurt, true},
        {"TriggerBase", 0, marker, false}, {"TriggerBase", 1, trigger, true},  {"TriggerBase", 1, location, false},
        {"Vehicle", 0, marker, false},     {"BaseEntity", 0, hurt, true},       {"BaseEntity", 1, hurt, false},
    };
    auto* filter = Spawn<FilterClass>("filter_class", "fc");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " exact " + std::to_string(c.exact) + " " + c.entity->GetName());
        ASSERT_TRUE(filter->SetProperty("filter_class", c.className));
        filter->m_testExact = c.exact;
        EXPECT_EQ(filter->PassesFilter(c.entity), c.passes);
    }
    // An unknown name is refused and keeps the class; at load it is logged
    // once and everything passes.
    const ClassInfo* before = filter->m_class;
    // The last row of the table left BaseEntity as the filter's class, and the refused name must
    // not disturb it.
    EXPECT_FALSE(filter->SetProperty("filter_class", "Nonsense"));
    EXPECT_EQ(filter->m_class, before);
    auto* bad = Spawn<FilterClass>("filter_class", "bad");
    // Writing the field directly goes around the check in SetProperty, as a name read from level
    // data would, and leaves it to PostLoad to resolve the name.
    bad->m_className = "Nonsense";
    m_log->Clear();
    EXPECT_FALSE(bad->PostLoad());
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Bad class name 'Nonsense' for filter 'bad'"));
    EXPECT_TRUE(bad->PassesFilter(marker));
    EXPECT_TRUE(bad->PassesFilter(hurt));
}

TEST_F(EntityLibraryTest, FilterKindOfVehicleAndPlayerFilters) {
    // A vehicle object is enough for the class and control tests.
    auto vehicle = std::make_unique<ai::Vehicle>();
    auto* filter = Spawn<FilterClass>("filter_class", "fc");
    ASSERT_TRUE(filter->SetProperty("filter_class", "Wheeled"));
    EXPECT_TRUE(filter->PassesFilter(vehicle.get()));
    // Vehicle derives from Wheeled, so the kind-of test above passes and the exact one must fail.
    // Naming Vehicle itself then passes with the exact test still on.
    filter->m_testExact = 1;
    EXPECT_FALSE(filter->PassesFilter(vehicle.get()));
    ASSERT_TRUE(filter->SetProperty("filter_class", "Vehicle"));
    EXPECT_TRUE(filter->PassesFilter(vehicle.get()));

    auto* playerVehicle = Spawn<FilterPlayerVehicle>("filter_vehicle", "fv");
    auto* player = Spawn<FilterPlayer>("filter_player", "fp");
    BaseEntity* marker = Spawn("marker", "m");
    EXPECT_FALSE(playerVehicle->PassesFilter(vehicle.get())); // computer-driven
    EXPECT_FALSE(playerVehicle->PassesFilter(marker));
    EXPECT_FALSE(playerVehicle->PassesFilter(nullptr));
    // No on-foot player exists: nothing passes, so negated everything does.
    EXPECT_FALSE(player->PassesFilter(marker));
    player->m_negate = true;
    // FilterAccepts is asked instead of PassesFilter because the answer has to include m_negate.
    EXPECT_TRUE(FilterAccepts(*player, marker));
}

TEST_F(EntityLibraryTest, FilterPlayerPassesOnlyTheLivingOnFootPlayer) {
    auto* filter = Spawn<FilterPlayer>("filter_player", "fp");
    BaseEntity* player = Spawn("marker", "player");
    BaseEntity* other = Spawn("marker", "other");
    struct Case {
        const char* name;
        BaseEntity* installed; // the on-foot player, or none
        bool dead;
        BaseEntity* tested;
        bool passes;
    };
    const Case cases[] = {
        {"the living player", player, false, player, true},
        {"another entity", player, false, other, false},
        {"no entity", player, false, nullptr, false},
        {"the player after death", player, true, player, false},
        {"no player installed", nullptr, false, player, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SetStandInOnFootPlayer(c.installed);
        // The flag is set or cleared for each row, so the dead player of the fourth row is alive
        // again in the fifth. There the refusal can come only from no player being installed.
        player->m_flags =
            uint8_t(c.dead ? player->m_flags | ai::kEntityDead : player->m_flags & ~ai::kEntityDead);
        filter->m_negate = false;
        EXPECT_EQ(FilterAccepts(*filter, c.tested), c.passes);
        // The second pass shows that negation turns every answer round, including the one for a
        // null entity.
        filter->m_negate = true;
        EXPECT_EQ(FilterAccepts(*filter, c.tested), !c.passes);
    }
}

TEST_F(EntityLibraryTest, TriggerFilterKeyAndNegate) {
    auto* trigger = Spawn<TriggerBase>("trigger_base", "tb");
    auto* filter = Spawn<FilterName>("filter_name", "only_gates");
    filter->m_entityName = "Gate*";
    BaseEntity* gate = Spawn("marker", "Gate_1");
    BaseEntity* other = Spawn("marker", "Rock");
    struct Case {
        const char* text;
        bool accepted;
        const char* filterName; // afterwards
    };
    // The rows build on each other: the two refusals leave the name empty, the third sets it, the
    // fourth clears it, and the last sets it again for the checks after the loop.
    const Case cases[] = {
        {"ONLY_GATES", false, ""}, // names are exact
        {"Rock", false, ""},       // not a filter
        {"only_gates", true, "only_gates"},
        {"", true, ""},
        {"only_gates", true, "only_gates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The key is written in capitals here and in small letters in other tests, and both work.
        // Property keys ignore case, while the filter names given as values do not.
        EXPECT_EQ(trigger->SetProperty("FILTER", c.text), c.accepted);
        EXPECT_STREQ(trigger->m_filterName.c_str(), c.filterName);
    }
    EXPECT_TRUE(trigger->PassesFilter(gate));
    EXPECT_FALSE(trigger->PassesFilter(other));
    // The trigger refers to the filter entity itself, so a change made to the filter shows in the
    // trigger's next answer without setting the property again.
    filter->m_negate = true;
    EXPECT_FALSE(trigger->PassesFilter(gate));
    EXPECT_TRUE(trigger->PassesFilter(other));
    // A stale filter lets everything pass.
    filter->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    // The negated filter refused the gate just before it was removed. The gate passing now shows
    // that the removed filter is no longer consulted, and neither is its negation.
    EXPECT_TRUE(trigger->PassesFilter(gate));
    EXPECT_TRUE(trigger->PassesFilter(other));

    // A filter name that names no filter is logged at load and dropped.
    auto* location = Spawn<Location>("location", "hall");
    // SetProperty would refuse this name, since Rock is a marker. Writing the field directly lets
    // the bad name reach PostLoad, which has to deal with it.
    location->m_filterName = "Rock";
    m_log->Clear();
    location->PostLoad();
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Bad filter name 'Rock' for location 'hall'"));
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Empty both OnEnter and OnLeave actions for Location 'hall'"));
    EXPECT_TRUE(location->PassesFilter(other));
}

TEST_F(EntityLibraryTest, LocationFiresEnterAndLeaveForWhatTheFilterAccepts) {
    // The touches below fire actions through this queue, so it must exist before the first touch.
    // It is destroyed again at the end of the test.
    ASSERT_TRUE(ai::ActionEvent::InitQueue());
    // OnEnter sends the activator to one teleport point, OnLeave to another.
    auto* gate = Spawn<Location>("location", "gate");
    pugi::xml_document keys;
    ASSERT_TRUE(keys.load_string("<Entity>"
                                 "<ActionList Name='m_enterEvent'>"
                                 "<FireAction Target='in' Action='Teleport' TimesToFire='-1'/></ActionList>"
                                 "<ActionList Name='m_leaveEvent'>"
                                 "<FireAction Target='out' Action='Teleport' TimesToFire='-1'/></ActionList>"
                                 "</Entity>"));
    ASSERT_TRUE(gate->LoadProperties(xml::Node(keys.first_child())));
    auto* in = Spawn<PointTeleport>("teleport", "in");
    auto* out = Spawn<PointTeleport>("teleport", "out");
    // With this target a teleport point moves whichever entity set off the action, so the truck's
    // position afterwards tells which action list fired and for whom.
    in->m_target = out->m_target = "!activator";
    in->SetPos(Vec3{10, 0, 0});
    out->SetPos(Vec3{-10, 0, 0});
    auto* filter = Spawn<FilterName>("filter_name", "trucks");
    filter->m_entityName = "truck*";
    ASSERT_TRUE(gate->SetProperty("filter", "trucks"));
    BaseEntity* truck = Spawn("marker", "truck_1");
    BaseEntity* rock = Spawn("marker", "rock");
    struct Case {
        const char* step;
        BaseEntity* other;
        bool enter; // else leave
        Vec3 truckAt, rockAt;
    };
    const Case cases[] = {
        {"truck enters", truck, true, {10, 0, 0}, {0, 0, 0}},
        {"rock enters", rock, true, {0, 0, 0}, {0, 0, 0}},
        {"truck leaves", truck, false, {-10, 0, 0}, {0, 0, 0}},
        {"rock leaves", rock, false, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // Both markers go back to the origin before each step, so a position shows the effect of
        // that step alone: x 10 means the enter list fired, x -10 the leave list, and 0 neither.
        truck->SetPos(Vec3{0, 0, 0});
        rock->SetPos(Vec3{0, 0, 0});
        if (c.enter) {
            BaseEntity::TouchBegan(gate, c.other);
        } else {
            BaseEntity::TouchEnded(gate, c.other);
        }
        // A touch only queues its actions. They run here, so reading the positions any earlier
        // would find the truck still at the origin.
        ai::ActionEvent::ProcessQueue(0.0f);
        EXPECT_EQ(truck->GetWorldPosition(), c.truckAt);
        EXPECT_EQ(rock->GetWorldPosition(), c.rockAt);
    }
    ai::ActionEvent::DestroyQueue();
}

TEST_F(EntityLibraryTest, TriggerRemoveRemovesWhatTheFilterAccepts) {
    auto* remover = Spawn<TriggerRemove>("trigger_remove", "remover");
    auto* filter = Spawn<FilterName>("filter_name", "crates");
    filter->m_entityName = "Crate*";
    std::vector<BaseEntity*> inside = {Spawn("marker", "Crate1"), Spawn("marker", "Crate2"),
                                       Spawn("marker", "Barrel")};
    EXPECT_TRUE(Input(remover, "RemovEntities")); // empty: nothing happens
    for (BaseEntity* e : inside) BaseEntity::TouchBegan(remover, e);
    // The touches came before the filter was set, yet the filter still decides who goes. It is
    // applied when the input arrives, not when an entity enters.
    ASSERT_TRUE(remover->SetProperty("filter", "crates"));
    EXPECT_TRUE(Input(remover, "RemovEntities"));
    EXPECT_TRUE(inside[0]->IsRemoved());
    EXPECT_TRUE(inside[1]->IsRemoved());
    EXPECT_FALSE(inside[2]->IsRemoved());
    // The barrel was passed over the first time but stayed on the list of touching entities, so
    // clearing the filter lets the next input remove it without a new touch.
    ASSERT_TRUE(remover->SetProperty("filter", ""));
    EXPECT_TRUE(Input(remover, "RemovEntities"));
    EXPECT_TRUE(inside[2]->IsRemoved());
}

// Over a sound system on a loopback device, its reverb fade off.
class ReverbVolumeTest : public test::SoundTest, protected LibraryWorld {
protected:
    void SetUp() override {
        test::SoundTest::SetUp();
        // LevelAt runs a single update and compares with exactly 0 or 1, so the level has to reach
        // its target at once.
        SetCvar("s_dbgReverbFadeTime", "0");
        m_sound = &Start();
        ASSERT_TRUE(m_started);
        LibraryWorld::SetUp();
    }
    void TearDown() override {
        LibraryWorld::TearDown();
        test::SoundTest::TearDown();
    }
    // PostLoad comes last because it must find the reverb flag, the position and the box already
    // in place. These volumes have no actions, so it also logs an error for each, and a test that
    // counts errors must clear the log first.
    Location* Volume(const char* name, const Vec3& position, const Vec3& size) {
        auto* location = Spawn<Location>("location", name);
        location->m_reverbVolume = true;
        location->SetPos(position);
        EXPECT_TRUE(location->SetBoxSize(size));
        location->PostLoad();
        return location;
    }
    // The third argument is the listener's position. Update compares it with the listed volumes
    // and hands the result to the sound system, so the three calls must stay in this order.
    float LevelAt(const Vec3& listener) {
        m_sound->SetListener(Vec3{0, 0, -1}, Vec3{0, 1, 0}, listener, Vec3{});
        ReverbVolumeList::Update();
        return m_sound->GetReverbLevel();
    }
    SoundSystem* m_sound = nullptr;
};

TEST_F(ReverbVolumeTest, ListenerInsideTheBoxFacesIncluded) {
    Volume("hall", Vec3{10, 0, 0}, Vec3{4, 2, 6});
    Volume("overlap", Vec3{11, 0, 0}, Vec3{4, 2, 6});
    struct Case {
        const char* name;
        Vec3 listener;
        float level;
    };
    // The size is the full extent, so hall reaches from 8 to 12 in x, -1 to 1 in y and -3 to 3 in
    // z, faces included. The overlapping box reaches from 9 to 13 in x, so 12.5 lies in it alone.
    // A point inside both still gives 1, not 2.
    const Case cases[] = {
        {"centre", {10, 0, 0}, 1.0f},     {"on the +x face", {12, 0, 0}, 1.0f},
        {"on a corner", {8, 1, -3}, 1.0f}, {"just outside", {8, 1.01f, 0}, 0.0f},
        {"far", {100, 0, 0}, 0.0f},        {"only in the overlap", {12.5f, 0, 0}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LevelAt(c.listener), c.level);
    }
}

TEST_F(ReverbVolumeTest, ARestoredVolumeJoinsTheListOnce) {
    Location* hall = Volume("hall", Vec3{10, 0, 0}, Vec3{4, 2, 6});
    BinaryBuffer image;
    ASSERT_TRUE(hall->SaveState(image));
    // A restore into the listed volume keeps one entry; one into a fresh
    // Location (a loaded save's, never loaded from the level) adds it.
    ASSERT_TRUE(hall->RestoreState(image));
    EXPECT_EQ(ReverbVolumeList::GetCount(), 1);
    auto* restored = Spawn<Location>("location", "hall_again");
    // The first restore has read the image to its end, so the read position goes back to the start
    // for the second one.
    image.SetReadPos(0);
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_EQ(ReverbVolumeList::GetCount(), 2);
    // Setting up hall logged an error about its missing actions. Clearing the log makes the zero
    // below speak for the removal alone, which must find the restored volume in the list.
    m_log->Clear();
    restored->Remove();
    EXPECT_EQ(ReverbVolumeList::GetCount(), 1);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

TEST_F(ReverbVolumeTest, SixtyFifthVolumeIgnoredAndRemovedVolumesLeave) {
    std::vector<Location*> volumes;
    // The boxes are 2 wide and stand 10 apart, so no two overlap and a listener at x = 10 * i can
    // be inside volume i alone. The last one accepted, v63, is therefore at 630 and the refused
    // v64 at 640.
    for (int i = 0; i < 65; ++i)
        volumes.push_back(Volume(("v" + std::to_string(i)).c_str(), Vec3{float(i) * 10.0f, 0, 0}, Vec3{2, 2, 2}));
    EXPECT_EQ(ReverbVolumeList::GetCount(), 64);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "ReverbVolumeList::RegisterVolume: too many volumes (max 64), ignoring volume 'v64'"));
    EXPECT_EQ(LevelAt(Vec3{630, 0, 0}), 1.0f);
    EXPECT_EQ(LevelAt(Vec3{640, 0, 0}), 0.0f); // the ignored one
    volumes[63]->Remove();
    EXPECT_EQ(ReverbVolumeList::GetCount(), 63);
    EXPECT_EQ(LevelAt(Vec3{630, 0, 0}), 0.0f);
    m_log->Clear();
    ReverbVolumeList::UnregisterVolume(*volumes[64]);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "ReverbVolumeList::UnregisterVolume: could not find volume 'v64'"));
    // A level cleared without removing its entities leaves no id behind for
    // the next level's entities to answer to.
    ai::DestroyEntityContainer();
    // The pointer would dangle once the container is gone. TearDown calls DestroyEntityContainer
    // once more, so that call has to accept that there is no container left.
    m_container = nullptr;
    EXPECT_EQ(ReverbVolumeList::GetCount(), 0);
}

// --- TriggerHurt ----------------------------------------------------------------------------

class TriggerHurtTest : public EntityLibraryTest {
protected:
    void SetUp() override {
        EntityLibraryTest::SetUp();
        m_hurt = Spawn<TriggerHurt>("trigger_hurt", "hurt");
        ASSERT_NE(m_hurt, nullptr);
        m_hurt->m_active = true;
        GetGameTimer().SetDelta(kFrame);
    }
    // Runs the updates of the given number of frames; answers the frames at
    // which the victim lost health, and the amounts.
    std::vector<std::pair<int, float>> Run(BaseEntity* victim, int frames) {
        std::vector<std::pair<int, float>> hits;
        for (int f = 0; f < frames; ++f) {
            const float before = victim->m_health;
            if (m_hurt->IsUpdating()) m_hurt->Update();
            if (victim->m_health != before) hits.emplace_back(f, before - victim->m_health);
        }
        return hits;
    }
    // An eighth of a second is exact in binary, so four frames add up to precisely 0.5 and a hit
    // cannot slip by a frame through rounding.
    static constexpr float kFrame = 0.125f;
    TriggerHurt* m_hurt = nullptr;
};

TEST_F(TriggerHurtTest, HitsEveryHalfSecondFromTheFirstUpdate) {
    BaseEntity* victim = Victim("victim");
    m_hurt->m_minDamage = 1000.0f; // no effect on the damage
    BaseEntity::TouchBegan(m_hurt, victim);
    EXPECT_TRUE(m_hurt->IsUpdating());
    using Hits = std::vector<std::pair<int, float>>;
    // 2 s at 8 frames a second: hits of 5 at 0, 0.5, 1.0 and 1.5 s.
    EXPECT_EQ(Run(victim, 16), (Hits{{0, 5.0f}, {4, 5.0f}, {8, 5.0f}, {12, 5.0f}}));
    BaseEntity::TouchEnded(m_hurt, victim);
    EXPECT_EQ(m_hurt->GetDamageCount(), 0);
    // The entry is already gone after the leaving touch, so these frames must do no damage.
    // Whether the trigger still updates is checked only after them.
    EXPECT_EQ(Run(victim, 2), Hits{});
    EXPECT_FALSE(m_hurt->IsUpdating());
}

TEST_F(TriggerHurtTest, WhoIsListedAndWhenTheyAreHit) {
    struct Case {
        const char* name;
        bool damageable;
        bool active;
        bool leavesAtOnce;
        float healthLost; // after entering (and leaving) and two updates
    };
    const Case cases[] = {
        {"enter and leave before an update: hit once on leaving", true, true, true, 5.0f},
        {"standing in: hit on the first update", true, true, false, 5.0f},
        {"not damageable", false, true, false, 0.0f},
        {"switched off", true, false, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseEntity* victim = Victim(c.name);
        if (!c.damageable) victim->m_flags = uint8_t(victim->m_flags & ~ai::kEntityDamageable);
        m_hurt->m_active = c.active;
        BaseEntity::TouchBegan(m_hurt, victim);
        if (c.leavesAtOnce) BaseEntity::TouchEnded(m_hurt, victim);
        // Two frames cover far less than the half second between hits, so a victim standing inside
        // loses 5 and not 10. The one that left at once has already had its hit and must not get
        // another here.
        Run(victim, 2);
        EXPECT_EQ(1000.0f - victim->m_health, c.healthLost);
        // The trigger is shared by the rows, so its list must be empty before the next one. For
        // the victim that left at once this is a second leave, which must do nothing.
        BaseEntity::TouchEnded(m_hurt, victim);
        EXPECT_EQ(m_hurt->GetDamageCount(), 0);
    }
}

TEST_F(TriggerHurtTest, OnHurtPlayerFiresForTheOnFootPlayerOnly) {
    // OnHurtPlayer sends its activator to a teleport point: a victim that
    // moves was the activator of a fired output.
    ASSERT_TRUE(ai::ActionEvent::InitQueue());
    pugi::xml_document keys;
    ASSERT_TRUE(keys.load_string("<Entity><ActionList Name='m_hurtPlayerEvent'>"
                                 "<FireAction Target='away' Action='Teleport' TimesToFire='-1'/>"
                                 "</ActionList></Entity>"));
    ASSERT_TRUE(m_hurt->LoadProperties(xml::Node(keys.first_child())));
    auto* away = Spawn<PointTeleport>("teleport", "away");
    away->m_target = "!activator";
    away->SetPos(Vec3{10, 0, 0});
    BaseEntity* player = Victim("player");
    BaseEntity* other = Victim("other");
    struct Case {
        const char* name;
        BaseEntity* installed; // the on-foot player, or none
        bool dead;
        BaseEntity* victim;
        bool fired;
    };
    // The output needs the victim to be the installed on-foot player; being dead does not hold it
    // back. The last row therefore expects the teleport although the player has the dead flag.
    const Case cases[] = {
        {"the player", player, false, player, true},
        {"another victim beside the player", player, false, other, false},
        {"no player installed", nullptr, false, player, false},
        {"the player already dead", player, true, player, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SetStandInOnFootPlayer(c.installed);
        player->m_flags =
            uint8_t(c.dead ? player->m_flags | ai::kEntityDead : player->m_flags & ~ai::kEntityDead);
        c.victim->SetPos(Vec3{0, 0, 0});
        const float before = c.victim->m_health;
        BaseEntity::TouchBegan(m_hurt, c.victim);
        // The first update after entering already hits, so one frame is enough to set off the
        // output.
        Run(c.victim, 1);
        BaseEntity::TouchEnded(m_hurt, c.victim);
        ai::ActionEvent::ProcessQueue(0.0f);
        EXPECT_EQ(c.victim->GetWorldPosition(), c.fired ? Vec3(10, 0, 0) : Vec3(0, 0, 0));
        // The loss of health is checked for living victims only. For the dead player the row asks
        // just whether the output fired.
        if (!c.dead) {
            EXPECT_GT(before - c.victim->m_health, 0.0f);
        }
    }
    ai::ActionEvent::DestroyQueue();
}

TEST_F(TriggerHurtTest, DeactivationStopsTheDamageAndTheSixtyFifthIsDropped) {
    std::vector<BaseEntity*> victims;
    for (int i = 0; i < 65; ++i) victims.push_back(Victim(("v" + std::to_string(i)).c_str()));
    for (BaseEntity* v : victims) m_hurt->StartTouch(v);
    EXPECT_EQ(m_hurt->GetDamageCount(), 64);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "TriggerHurt::AddToDamageList: Too many entities in TriggerHurt 'hurt'"));
    // The input alone must empty the list and end the updates, since no frame is run between it
    // and the checks.
    EXPECT_TRUE(Input(m_hurt, "DeactivateTrigger"));
    EXPECT_EQ(m_hurt->GetDamageCount(), 0);
    EXPECT_FALSE(m_hurt->IsUpdating());
}

TEST_F(TriggerHurtTest, RestoreKeepsSixtyFourAndNeverReadsPastTheImage) {
    BinaryBuffer empty;
    // With nothing listed, the saved list is just its 4-byte count. Whatever comes before it is
    // copied unchanged into the images below, so they differ in the list alone.
    ASSERT_TRUE(m_hurt->SaveState(empty));
    // The list is the image's tail: a 32-bit count, then the entries.
    const uint32_t prefix = empty.GetSize() - 4;
    struct Case {
        const char* name;
        uint32_t count;
        uint32_t entriesWritten;
        bool restored;
        int32_t kept;
    };
    // An entry takes 8 bytes. For seventy, 64 are kept and the other 6, 48 bytes, must still be
    // read past. A count of 2 with one entry claims 16 bytes where 8 remain, so the restore fails.
    // The huge count would be -1 as a signed number and must fail as well.
    const Case cases[] = {
        {"none", 0, 0, true, 0},
        {"three", 3, 3, true, 3},
        {"seventy: the rest skipped", 70, 70, true, 64},
        {"count past the bytes", 2, 1, false, 0},
        {"huge count", 0xFFFFFFFFu, 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryBuffer image;
        ASSERT_TRUE(image.Write(empty.GetData(), prefix));
        ASSERT_TRUE(image.WriteValue(c.count));
        for (uint32_t i = 0; i < c.entriesWritten; ++i) {
            // The id equals the entry's index, which lets the check below recognise which entries
            // were kept.
            ASSERT_TRUE(image.WriteValue(int32_t(i)));
            ASSERT_TRUE(image.WriteValue(float(i) * 0.1f));
        }
        image.Rewind();
        EXPECT_EQ(m_hurt->RestoreState(image), c.restored);
        // A failed restore makes no promise here about the list it leaves, so the remaining checks
        // are skipped.
        if (!c.restored) continue;
        // Nothing may be left unread, even where entries were dropped, or whatever is read next
        // from the same buffer would start in the middle of the list.
        EXPECT_EQ(image.GetRemaining(), 0u);
        ASSERT_EQ(m_hurt->GetDamageCount(), c.kept);
        EXPECT_EQ(m_hurt->IsUpdating(), c.kept > 0);
        if (c.kept > 0) {
            // Entries are kept from the front and in order: of seventy, the last one kept is at
            // index 63 and has id 63.
            EXPECT_EQ(m_hurt->GetDamageEntry(c.kept - 1).id.value, c.kept - 1);
        }
        // What was kept saves again to the same list.
        BinaryBuffer again;
        ASSERT_TRUE(m_hurt->SaveState(again));
        EXPECT_EQ(again.GetSize(), prefix + 4 + uint32_t(c.kept) * 8);
    }
}

// --- BaseClip, PointTeleport ----------------------------------------------------------------------

TEST_F(EntityLibraryTest, ClipTypesChooseGroupAndTexture) {
    struct Case {
        int32_t type;
        uint32_t group;
        uint32_t texture;
    };
    // Types outside 0 to 6 fall back to group 1 and texture 2, the same pair as type 2. The rows
    // for 7 and -1 check both ends of the range.
    const Case cases[] = {{0, 10, 3}, {1, 11, 4}, {2, 1, 2},  {3, 9, 6},  {4, 8, 7},
                          {5, 18, 7}, {6, 21, 11}, {7, 1, 2}, {-1, 1, 2}};
    auto* clip = Spawn<BaseClip>("clip", "clip");
    // In the table below 18 belongs to type 5 alone, so this is the group of a clip whose type has
    // not been set yet.
    EXPECT_EQ(clip->GetGroup(), 18u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(ClipTypeGroup(c.type), c.group);
        EXPECT_EQ(ClipTypeToolTexture(c.type), c.texture);
        EXPECT_TRUE(clip->SetProperty("clip_type", std::to_string(c.type).c_str()));
        // The number is stored as given, even 7 and -1. The fallback happens when the group or
        // texture is looked up, not when the property is set.
        EXPECT_EQ(clip->m_clipType, c.type);
        EXPECT_EQ(clip->GetGroup(), c.group);
    }
    // The loop ended with type -1, so the 0 comes from this call: a null text is accepted and read
    // as zero.
    EXPECT_TRUE(clip->SetProperty("clip_type", nullptr));
    EXPECT_EQ(clip->m_clipType, 0);
    // The navigation kinds must be in every game mode.
    clip->m_clipType = 1;
    clip->m_gameplaysMask = 1;
    m_log->Clear();
    clip->PostLoad();
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "clip must be used in all gameplays, because it used for navmesh generation)"));
}

TEST_F(EntityLibraryTest, SettingTheClipTypeRebuildsTheBody) {
    // The other clip tests need no physics world, so it is started just for this one. The helper's
    // ASSERT returns only from the helper, hence the check that follows.
    test::StartEntityLibraryPhysics();
    if (::testing::Test::HasFatalFailure()) return;
    auto* clip = Spawn<BaseClip>("clip", "wall");
    ASSERT_TRUE(clip->SetProperty("box_size", "2 4 8"));
    // Without game materials the body stays, without its material.
    clip->InitPhysics();
    ASSERT_NE(clip->m_physicsObject, nullptr);
    EXPECT_EQ(clip->m_physicsObject->GetCollisionGroup(), 18u);
    m_log->Clear();
    // InitPhysics is not called again after this, so the move from group 18 to 21 can only come
    // from the property rebuilding the body. The missing material is logged during that rebuild,
    // since the log was cleared just before.
    EXPECT_TRUE(clip->SetProperty("clip_type", "6"));
    ASSERT_NE(clip->m_physicsObject, nullptr);
    EXPECT_EQ(clip->m_physicsObject->GetCollisionGroup(), 21u);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Could not find game material 'Water' for BaseClip 'wall"));
    // The box size is the full extent, so 2 4 8 gives an upper corner of 1 2 4. The rebuild must
    // not lose it.
    EXPECT_EQ(clip->m_localBoundsMax, (Vec3{1, 2, 4}));
    // The clip itself lives until TearDown, which comes after the physics world has shut down. Its
    // body is therefore released here, and the bodies waiting for deletion are freed while the
    // world still exists.
    clip->ReleasePhysics();
    PhysicsWorld::FreeDeletedObjects();
    PhysicsWorld::Reset();
    PhysicsWorld::Shutdown();
}

TEST_F(EntityLibraryTest, TeleportMovesItsTargetOntoItself) {
    auto* teleport = Spawn<PointTeleport>("teleport", "tp");
    // The direction comes first and the position second. Swapping them would compile, as both are
    // vectors.
    teleport->SetPosDir(Vec3{1, 0, 0}, Vec3{30, 1.5f, 0});
    BaseEntity* truck = Spawn("marker", "truck");
    BaseEntity* rock = Spawn("marker", "rock");
    struct Case {
        const char* target;
        BaseEntity* activator;
        BaseEntity* moved; // null: nothing moves
    };
    const Case cases[] = {
        {"!activator", truck, truck},
        {"rock", truck, rock},
        {"nobody", truck, nullptr},
        {"!activator", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        truck->SetPos(Vec3{0, 0, 0});
        rock->SetPos(Vec3{0, 0, 0});
        teleport->m_target = c.target;
        // The event counts as accepted even when no target is found, so the answer is true in the
        // last two rows as well, where nothing moves.
        EXPECT_TRUE(teleport->AcceptEvent("Teleport", c.activator, nullptr, ai::Variant()));
        // Both markers are checked in each row, so moving the wrong one, such as the activator
        // when the target is named, is caught too.
        for (BaseEntity* e : {truck, rock}) {
            const Vec3 expected = e == c.moved ? Vec3{30, 1.5f, 0} : Vec3{0, 0, 0};
            EXPECT_EQ(e->GetWorldPosition(), expected) << e->GetName();
        }
        if (c.moved != nullptr) {
            // The target takes over the teleport's direction as well as its position. The
            // comparison allows a small rounding error, unlike the exact one for the position.
            const Vec3 dir = c.moved->GetDir();
            EXPECT_NEAR(dir.x, 1.0f, 1e-5f);
        }
    }
}

} // namespace
} // namespace kyv::game
