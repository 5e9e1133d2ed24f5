// Player slots: setting, clearing and resetting slots, the counts, the local
// player queries, the view updates and the split-screen pad assignment.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/BinaryBuffer.h"
#include "world/game/PlayerSlots.h"

namespace kyv::ai::entitytest {
namespace {

// Services whose answers the test sets and whose calls it records, as
// "<call> <argument>".
class RecordingSlotServices : public PlayerSlotsServices {
public:
    // The queries answer straight from public members, so a test changes the world by assigning a
    // field between two calls. They record nothing, which keeps m_calls down to the actions the
    // slots take.
    bool IsNetworkClient() override { return m_client; }
    bool IsHostOpen() override { return m_hostOpen; }
    int32_t GetHostState() override { return m_hostState; }
    bool IsConnectionInUse(int32_t slot) override { return m_connected.count(slot) != 0; }
    int32_t GetControlPrediction() override { return m_prediction; }
    bool HasRules() override { return m_rules; }
    void OnAddRacer(int32_t slot) override { m_calls.push_back("add " + std::to_string(slot)); }
    void OnRemoveRacer(int32_t slot) override { m_calls.push_back("remove " + std::to_string(slot)); }
    int32_t GetPrimaryPad() override { return m_primaryPad; }
    int32_t GetSecondaryPad() override { return m_secondaryPad; }
    // Writes the field that GetSecondaryPad returns, so a pad the slots pick is seen by their next
    // query as well as by the test, which compares it afterwards.
    void SetSecondaryPad(int32_t pad) override {
        m_secondaryPad = pad;
        m_calls.push_back("second " + std::to_string(pad));
    }
    bool IsPadConnected(int32_t pad) override { return m_pads.count(pad) != 0; }
    void ReadGamepad(PlayerControl& record) override { m_calls.push_back("read " + std::to_string(record.m_pad)); }
    // The verb tells which path ran: "apply" when the slots act as the server, "predict" when a
    // client moves its own vehicle ahead. The number is the entity id held in the record, not the
    // slot index.
    void ApplyToVehicle(PlayerControl& record, bool server) override {
        m_calls.push_back(std::string(server ? "apply " : "predict ") + std::to_string(record.m_vehicle.value));
    }
    // Uses the vehicle without a null check, so the slots have to resolve an id to a live entity
    // before they switch control on or off.
    void SetPlayerControl(BaseEntity* vehicle, bool on) override {
        m_calls.push_back(std::string(on ? "drive " : "release ") + vehicle->GetName());
    }

    // The defaults describe a plain local game: no client, no open host and no rules. With m_rules
    // false, setting or clearing a slot leaves m_calls empty, which the exact comparisons in the
    // view test depend on.
    bool m_client = false, m_hostOpen = false, m_rules = false;
    int32_t m_hostState = 0, m_prediction = 2;
    std::set<int32_t> m_connected;
    int32_t m_primaryPad = 0, m_secondaryPad = -1;
    std::set<int32_t> m_pads;
    // Kept in call order. Most tests compare the whole vector, so a call too many or two calls
    // swapped fails as surely as a missing one.
    std::vector<std::string> m_calls;
};

// Joins the slots to an entity container from the base fixture and to the recording services. The
// slots get a pointer to m_services, which is declared before m_slots and so outlives it when the
// members are destroyed.
class PlayerSlotsTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        m_slots.SetServices(&m_services);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the slots let go of the recorder before the base takes the
        // container apart.
        m_slots.SetServices(nullptr);
        ContainerFixture::TearDown();
    }
    // A racing slot driving a new entity of the given name.
    BaseEntity* Racer(int32_t slot, const char* name) {
        // SetPlayerSlot leaves the slot's entity at kNoEntity, so the id has to be stored after
        // it, once the vehicle exists. If the spawn fails, the slot stays set without a vehicle
        // and the caller gets null to assert on.
        m_slots.SetPlayerSlot(slot, name, false);
        BaseEntity* vehicle = Spawn(*m_vehicleDef, name);
        if (vehicle) m_slots.GetSlot(slot).m_entity = vehicle->m_id;
        return vehicle;
    }

    // One definition serves every vehicle in these tests, since they use no more of an entity than
    // its id, its name and its removal.
    std::unique_ptr<EntityDef> m_vehicleDef = MakeDef("vehicle", JournalEntity::s_classInfo);
    RecordingSlotServices m_services;
    PlayerSlots m_slots;
};

TEST_F(PlayerSlotsTest, SettingASlotSetsKindNumberBotAndTellsTheRules) {
    // The rules must be on here: the loop reads m_calls.back(), which is undefined on an empty
    // vector.
    m_services.m_rules = true;
    struct Case {
        int32_t slot;
        bool noVehicle;
        int32_t kind, number;
        bool bot;
    };
    // In order on one set of slots: a participant without a vehicle is not
    // counted, so neither its own number nor the next racer's counts it.
    const Case cases[] = {
        {0, false, kSlotRacing, 1, false},
        {1, true, kSlotNoVehicle, 1, false},
        {8, false, kSlotRacing, 2, true},
        {15, true, kSlotNoVehicle, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        // Old values are planted first, so the false and the 0 checked below prove that setting a
        // slot resets them and not merely that they started that way.
        m_slots.GetSlot(c.slot).m_ready = true;
        m_slots.GetSlot(c.slot).m_handicap = 3.0f;
        ASSERT_TRUE(m_slots.SetPlayerSlot(c.slot, "racer", c.noVehicle));
        const PlayerSlot& slot = m_slots.GetSlot(c.slot);
        EXPECT_EQ(slot.m_kind, c.kind);
        EXPECT_EQ(slot.m_number, c.number);
        EXPECT_EQ(slot.m_bot, c.bot);
        EXPECT_FALSE(slot.m_ready);
        EXPECT_EQ(slot.m_handicap, 0.0f);
        EXPECT_EQ(slot.m_entity, kNoEntity);
        // The rules hear of each participant, including those without a vehicle, although such a
        // slot does not raise the racer count.
        EXPECT_EQ(m_services.m_calls.back(), "add " + std::to_string(c.slot));
    }
    // The two counts come to 2 by different slots. Slots 0 and 8 are racing, which makes two
    // active players; slots 0 and 1 are not bots, which makes two players, even though slot 1 has
    // no vehicle.
    EXPECT_EQ(m_slots.CountActivePlayers(), 2);
    // Bots are not players.
    EXPECT_EQ(m_slots.CountPlayers(), 2);

    // Slots run from 0 to 15, so 16 and -1 are the nearest indices outside. The list is emptied
    // first so that the final check sees nothing but what the refused calls might have recorded.
    m_services.m_calls.clear();
    EXPECT_FALSE(m_slots.SetPlayerSlot(16, "x", false));
    EXPECT_FALSE(m_slots.SetPlayerSlot(-1, "x", false));
    EXPECT_TRUE(m_services.m_calls.empty());

    // Forty characters go in and the first 32 stay; a longer name is cut, not refused.
    m_slots.SetPlayerSlot(2, "a_name_of_forty_characters_0123456789abc", false);
    EXPECT_STREQ(m_slots.GetSlot(2).m_name.c_str(), "a_name_of_forty_characters_01234");
}

TEST_F(PlayerSlotsTest, ClearingASlotRemovesItsVehicleAndTellsTheRulesOnlyOffAClient) {
    struct Case {
        bool rules, client;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {false, false, {}},
        {true, false, {"remove 3"}},
        {true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rules " << c.rules << " client " << c.client);
        // The slot is filled with the rules off, and the case's answers are set afterwards, so
        // that the clear alone runs under them. Without the m_calls.clear() below, a call made
        // while filling would count against the case.
        m_services.m_rules = false;
        BaseEntity* vehicle = Racer(3, "car");
        ASSERT_NE(vehicle, nullptr);
        m_slots.GetSlot(3).m_color = 0xFF00FF00u;
        m_services.m_rules = c.rules;
        m_services.m_client = c.client;
        m_services.m_calls.clear();
        ASSERT_TRUE(m_slots.ClearPlayerSlot(3));
        const PlayerSlot& slot = m_slots.GetSlot(3);
        // The pointer can still be read because removal marks the entity, and the container
        // deletes it in a later flush.
        EXPECT_TRUE(vehicle->IsRemoved());
        EXPECT_EQ(slot.m_kind, kSlotEmpty);
        EXPECT_EQ(slot.m_entity, kNoEntity);
        EXPECT_STREQ(slot.m_name.c_str(), "");
        EXPECT_EQ(slot.m_color, kSlotUnsetColor);
        EXPECT_EQ(m_services.m_calls, c.calls);
    }
    EXPECT_FALSE(m_slots.ClearPlayerSlot(16));
}

// A slot comes out connected when the reset is not forced, the host is open and not in state 1,
// the connection is in use and the slot is no bot. In the "live host" case slot 1 meets all of
// this, slot 2 fails on the connection and slot 9 on being a bot. The other three cases each
// change one host condition or the force flag.
TEST_F(PlayerSlotsTest, ResetKeepsConnectedClientsOnlyWithoutForceOnALiveHost) {
    struct Case {
        const char* what;
        bool force, hostOpen;
        int32_t hostState;
        int32_t kinds[3]; // slots 1 (connected, racing), 2 (not connected, racing), 9 (bot, connected)
    };
    const Case cases[] = {
        {"forced", true, true, 3, {kSlotEmpty, kSlotEmpty, kSlotEmpty}},
        {"live host", false, true, 3, {kSlotConnected, kSlotEmpty, kSlotEmpty}},
        {"host state 1", false, true, 1, {kSlotEmpty, kSlotEmpty, kSlotEmpty}},
        {"host closed", false, false, 3, {kSlotEmpty, kSlotEmpty, kSlotEmpty}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled again for each case, because the reset before it left the three slots empty or
        // merely connected.
        for (int32_t slot : {1, 2, 9}) {
            m_slots.SetPlayerSlot(slot, "p", false);
            m_slots.GetSlot(slot).m_entity = EntityId(slot);
            m_slots.GetSlot(slot).m_ready = true;
            m_slots.GetSlot(slot).m_color = 0xFFFFFFFFu;
        }
        m_services.m_hostOpen = c.hostOpen;
        m_services.m_hostState = c.hostState;
        m_services.m_connected = {1, 9};
        m_slots.ResetPlayerSlots(c.force);
        // Walks the kinds column in step with the slot list 1, 2, 9. The increment sits inside
        // EXPECT_EQ, which evaluates its arguments once.
        int32_t i = 0;
        for (int32_t index : {1, 2, 9}) {
            SCOPED_TRACE(index);
            const PlayerSlot& slot = m_slots.GetSlot(index);
            EXPECT_EQ(slot.m_kind, c.kinds[i++]);
            EXPECT_EQ(slot.m_entity, kNoEntity);
            EXPECT_EQ(slot.m_number, 0);
            EXPECT_FALSE(slot.m_ready);
            EXPECT_FALSE(slot.m_bot);
            EXPECT_EQ(slot.m_color, kSlotUnsetColor);
            // A reset leaves the name in place, unlike ClearPlayerSlot, which empties it.
            EXPECT_STREQ(slot.m_name.c_str(), "p");
        }
    }
    // An empty slot stays empty even when its connection record is in use.
    m_services.m_connected = {5};
    m_slots.ResetPlayerSlots(false);
    EXPECT_EQ(m_slots.GetSlot(5).m_kind, kSlotEmpty);
}

TEST_F(PlayerSlotsTest, LocalPlayerQueriesFollowTheLocalSlotSplitScreenAndPreferredSlot) {
    BaseEntity* car0 = Racer(0, "car0");
    BaseEntity* car1 = Racer(1, "car1");
    BaseEntity* car2 = Racer(2, "car2");
    ASSERT_TRUE(car0 && car1 && car2);
    m_slots.GetSlot(1).m_kind = kSlotNoVehicle; // slot 1 not racing, still holding car1

    // In split screen slots 0 and 1 both count as local. The other-player query takes no split
    // flag and compares with the local slot alone, so car1 with local slot 0 in split screen is
    // local and other at once. With local slot -1 a vehicle is nobody's own, so car0 is other.
    struct LocalCase {
        const BaseEntity* entity;
        int32_t localSlot;
        bool split, local, other;
    };
    const LocalCase locals[] = {
        {car0, 0, false, true, false},   {car1, 0, false, false, true}, {car2, 2, false, true, false},
        {car0, -1, false, false, true},  {car1, 0, true, true, true},  {car2, 0, true, false, true},
        {nullptr, 3, false, false, false}, // slot 3 has no vehicle: null is not its entity
    };
    for (const LocalCase& c : locals) {
        SCOPED_TRACE(testing::Message() << (c.entity ? c.entity->GetName() : "null") << " local " << c.localSlot
                                        << " split " << c.split);
        EXPECT_EQ(m_slots.IsLocalPlayerEntity(c.entity, c.localSlot, c.split), c.local);
        EXPECT_EQ(m_slots.IsOtherPlayerEntity(c.entity, c.localSlot), c.other);
    }

    // The entity is chosen in a fixed order: slot 1 for view 1 in split screen, then the preferred
    // slot if it is in range and racing, then the local slot, and slot 0 when there is no local
    // slot. The first row has a racing preferred slot 0 and still gives car1, so split screen
    // comes first.
    struct ViewCase {
        int32_t view, localSlot, preferred;
        bool split;
        const BaseEntity* expected;
    };
    const ViewCase views[] = {
        {1, 0, 0, true, car1},   // slot 1 in split screen, racing or not
        {1, 2, 0, false, car0},  // view 1 outside split screen: the preferred slot, racing
        {0, 2, 1, false, car2},  // preferred slot 1 is not racing: the local slot
        {0, -1, 1, false, car0}, // no local slot: slot 0
        {0, 0, 2, false, car2},  // preferred slot racing wins over the local slot
        {0, 0, 20, false, car0}, // a preferred slot out of range is passed over
    };
    for (const ViewCase& c : views) {
        SCOPED_TRACE(testing::Message() << "view " << c.view << " local " << c.localSlot << " preferred "
                                        << c.preferred);
        m_slots.SetPreferredLocalSlot(c.preferred);
        EXPECT_EQ(m_slots.GetLocalPlayerEntity(c.view, c.localSlot, c.split), c.expected);
    }

    EXPECT_EQ(m_slots.GetDefaultPlayerEntity(2), car2);
    EXPECT_EQ(m_slots.GetDefaultPlayerEntity(-1), nullptr);
    // Nothing clears slot 2 through PlayerSlots here. Once the deletion is flushed the query must
    // answer null and not a pointer to the deleted vehicle.
    car2->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(m_slots.GetDefaultPlayerEntity(2), nullptr);
}

TEST_F(PlayerSlotsTest, PlayerViewsBindEachLiveVehicleToItsRecordOnceAndApplyIt) {
    BaseEntity* car0 = Racer(0, "car0");
    BaseEntity* car2 = Racer(2, "car2");
    ASSERT_TRUE(car0 && car2);
    m_slots.SetPlayerSlot(1, "walker", true); // no entity: its record is left alone

    // The records start without a vehicle, so the first update finds a difference in slots 0 and
    // 2. It binds and applies each vehicle before it goes on to the next slot.
    m_slots.UpdatePlayerViews(0);
    const std::string id0 = std::to_string(car0->m_id.value), id2 = std::to_string(car2->m_id.value);
    EXPECT_EQ(m_services.m_calls,
              (std::vector<std::string>{"drive car0", "apply " + id0, "drive car2", "apply " + id2}));
    EXPECT_EQ(m_slots.GetControl(1).m_vehicle, kNoEntity);

    // The next frame only applies; a new vehicle releases the old one first.
    m_services.m_calls.clear();
    BaseEntity* spare = Spawn(*m_vehicleDef, "spare");
    // Changes just the id in the slot, while the control record still holds car2. That mismatch
    // brings the release and the new binding; car0 matches its record and is applied without
    // another "drive".
    m_slots.GetSlot(2).m_entity = spare->m_id;
    m_slots.UpdatePlayerViews(0);
    const std::string spareId = std::to_string(spare->m_id.value);
    EXPECT_EQ(m_services.m_calls, (std::vector<std::string>{"apply " + id0, "release car2", "drive spare",
                                                            "apply " + spareId}));

    // A client applies only its own vehicle, and only with prediction on.
    struct ClientCase {
        int32_t prediction, localSlot;
        std::vector<std::string> calls;
    };
    const ClientCase clients[] = {
        {2, 2, {"predict " + spareId}},
        {0, 2, {}},
        {2, -1, {}},
        {1, 1, {}}, // the local slot has no vehicle
    };
    // The spare was bound while the slots ran as the server, so a client's update of slot 2
    // records one "predict" and no "drive".
    m_services.m_client = true;
    for (const ClientCase& c : clients) {
        SCOPED_TRACE(testing::Message() << "prediction " << c.prediction << " local " << c.localSlot);
        m_services.m_calls.clear();
        m_services.m_prediction = c.prediction;
        m_slots.UpdatePlayerViews(c.localSlot);
        EXPECT_EQ(m_services.m_calls, c.calls);
    }
}

TEST_F(PlayerSlotsTest, LocalViewsReadThePadsOfTheLocalRecords) {
    // Each record gets a pad number of its own, so the recorded call tells which record was read:
    // "read 13" can come from record 3 alone. Split screen reads records 0 and 1 whatever the
    // local slot is, here 3, but reads nothing when there is no local slot.
    for (int32_t i = 0; i < PlayerSlots::kControlCount; ++i) m_slots.GetControl(i).m_pad = 10 + i;
    struct Case {
        int32_t localSlot;
        bool split;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, false, {"read 10"}}, {3, false, {"read 13"}}, {3, true, {"read 10", "read 11"}},
        {-1, false, {}},         {-1, true, {}},          {9, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "local " << c.localSlot << " split " << c.split);
        m_services.m_calls.clear();
        m_slots.UpdateLocalViews(c.localSlot, c.split);
        EXPECT_EQ(m_services.m_calls, c.calls);
    }
}

TEST_F(PlayerSlotsTest, SplitScreenNeedsALocalGameAndEnoughPadsForTheMode) {
    // Modes 0 and 1 need one pad and mode 2 needs two. A network game rules split screen out even
    // with four pads, and pads alone do not start it without a request.
    struct Case {
        bool requested, network;
        int32_t pads, mode;
        bool split;
    };
    const Case cases[] = {
        {true, false, 1, 0, true},  {true, false, 0, 0, false}, {true, false, 1, 1, true},
        {true, false, 1, 2, false}, {true, false, 2, 2, true},  {true, true, 4, 0, false},
        {false, false, 4, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "requested " << c.requested << " network " << c.network << " pads "
                                        << c.pads << " mode " << c.mode);
        EXPECT_EQ(PlayerSlots::DecideSplitScreen(c.requested, c.network, c.pads, c.mode), c.split);
    }
}

TEST_F(PlayerSlotsTest, SplitScreenAssignsPadsAndModesPerControllerModeAndPadCount) {
    // Mode 0 gives the primary pad to record 1 and leaves record 0 on digital input; mode 1 is the
    // reverse. In mode 2 record 0 keeps the primary pad and record 1 takes the lowest connected
    // pad other than it: {1, 2, 3} gives 2 and {0, 1, 3} gives 0. A second pad already set wins
    // over that search, and with a pad count of 1 there is no search although pad 0 is connected.
    struct Case {
        const char* what;
        bool split;
        int32_t mode, padCount, secondBefore;
        std::set<int32_t> connected;
        int32_t pad0, mode0, pad1, mode1, secondAfter;
    };
    // The primary pad is 1 throughout.
    const Case cases[] = {
        {"single view", false, 0, 1, -1, {1}, 1, kControlDigitalAndPad, 0, kControlDigitalAndPad, -1},
        {"mode 0", true, 0, 1, -1, {1}, kNoPad, kControlDigital, 1, kControlPadOnly, -1},
        {"mode 1", true, 1, 1, -1, {1}, 1, kControlPadOnly, kNoPad, kControlDigital, -1},
        {"mode 2 picks pad 2", true, 2, 2, -1, {1, 2, 3}, 1, kControlDigitalAndPad, 2, kControlPadOnly, 2},
        {"mode 2 picks pad 0", true, 2, 3, -1, {0, 1, 3}, 1, kControlDigitalAndPad, 0, kControlPadOnly, 0},
        {"mode 2 keeps a set pad", true, 2, 2, 3, {0, 1, 3}, 1, kControlDigitalAndPad, 3, kControlPadOnly, 3},
        {"mode 2 one pad", true, 2, 1, -1, {0, 1}, 1, kControlDigitalAndPad, kNoPad, kControlPadOnly, -1},
        {"mode 2 none answers", true, 2, 2, -1, {1}, 1, kControlDigitalAndPad, kNoPad, kControlPadOnly, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_services.m_primaryPad = 1;
        // Set anew for each case, because a mode 2 search stores the pad it found through
        // SetSecondaryPad and the next case would otherwise start from it.
        m_services.m_secondaryPad = c.secondBefore;
        m_services.m_pads = c.connected;
        m_slots.AssignSplitScreenInput(c.split, c.mode, c.padCount);
        EXPECT_EQ(m_slots.GetControl(0).m_pad, c.pad0);
        EXPECT_EQ(m_slots.GetControl(0).m_controlMode, c.mode0);
        EXPECT_EQ(m_slots.GetControl(1).m_pad, c.pad1);
        EXPECT_EQ(m_slots.GetControl(1).m_controlMode, c.mode1);
        EXPECT_EQ(m_services.m_secondaryPad, c.secondAfter);
    }
}

TEST_F(PlayerSlotsTest, ARecordWhosePadChangesIsClearedAndOneKeepingItsPadIsNot) {
    m_services.m_primaryPad = 1;
    // Single view gives record 0 the primary pad, 1, and record 1 pad 0. The next assignment is
    // measured against these.
    m_slots.AssignSplitScreenInput(false, 0, 1);
    for (int32_t i : {0, 1}) {
        PlayerControl& record = m_slots.GetControl(i);
        record.m_buttons = 0x1234;
        record.m_digital = 0x05;
        record.m_vehicle = EntityId(7);
    }
    // Record 0 keeps pad 1 (mode 1 split), record 1 moves from pad 0 to none.
    m_slots.AssignSplitScreenInput(true, 1, 1);
    EXPECT_EQ(m_slots.GetControl(0).m_buttons, 0x1234);
    EXPECT_EQ(m_slots.GetControl(0).m_vehicle, EntityId(7));
    // A button held at the moment of the change would otherwise stay pressed, since the old pad is
    // no longer read to release it. The vehicle goes too, so the record is bound afresh by a later
    // view update.
    EXPECT_EQ(m_slots.GetControl(1).m_buttons, 0);
    EXPECT_EQ(m_slots.GetControl(1).m_digital, 0);
    EXPECT_EQ(m_slots.GetControl(1).m_vehicle, kNoEntity);
    EXPECT_EQ(m_slots.GetControl(1).m_pad, kNoPad);
}

// The slots' race records go into a save and come back into reset slots
// without a call to the rules; a record that cannot be, or an image cut
// anywhere, changes no slot.
TEST_F(PlayerSlotsTest, SavedSlotsComeBackWholeOrNotAtAll) {
    BaseEntity* bot = Racer(12, "bot twelve");
    Racer(0, "me");
    m_slots.GetSlot(12).m_place = 1;
    m_slots.GetSlot(12).m_score = 40.0f;
    m_slots.GetSlot(12).m_scoreTime = 12.5f;
    m_slots.GetSlot(12).m_color = 0xFF102030u;
    m_slots.GetSlot(0).m_place = 2;
    BinaryBuffer image;
    ASSERT_TRUE(m_slots.SaveState(image));
    // A copy of the image as saved, so each damaged case below starts from whole bytes and edits
    // its own.
    const std::vector<uint8_t> saved(image.GetData(), image.GetData() + image.GetSize());

    m_slots.ResetPlayerSlots(true);
    m_services.m_calls.clear();
    image.Rewind();
    ASSERT_TRUE(m_slots.RestoreState(image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_TRUE(m_services.m_calls.empty()) << testing::PrintToString(m_services.m_calls);
    const PlayerSlot& slot = m_slots.GetSlot(12);
    EXPECT_EQ(slot.m_kind, kSlotRacing);
    EXPECT_STREQ(slot.m_name.c_str(), "bot twelve");
    EXPECT_TRUE(slot.m_bot);
    EXPECT_EQ(slot.m_place, 1);
    EXPECT_EQ(slot.m_score, 40.0f);
    EXPECT_EQ(slot.m_scoreTime, 12.5f);
    EXPECT_EQ(slot.m_color, 0xFF102030u);
    // The reset set this id to kNoEntity, so it can only have come from the image.
    EXPECT_EQ(slot.m_entity, bot->m_id);
    EXPECT_EQ(m_slots.GetSlot(0).m_place, 2);
    EXPECT_EQ(m_slots.CountActivePlayers(), 2);

    // Slot 0's record comes first: kind, name ("me"), ready, number, place,
    // score at 4 + 6 + 1 + 4 + 4.
    const auto put = [](std::vector<uint8_t>& b, size_t at, const void* v) {
        std::memcpy(b.data() + at, v, 4);
    };
    // Place lies at 15, after 4 bytes of kind, 4 + 2 of name, 1 of ready and 4 of number; score
    // follows at 19. These offsets hold as long as slot 0's name has two letters. Place 17 is more
    // than the 16 slots, and NaN is tried because its comparisons are false, so a check for "too
    // small or too large" would let it pass.
    const int32_t kind5 = 5, place17 = 17, longName = 32;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
    } cases[] = {
        {"kind 5", [&](auto& b) { put(b, 0, &kind5); }},
        {"place 17", [&](auto& b) { put(b, 15, &place17); }},
        {"score no number", [&](auto& b) { put(b, 19, &nan); }},
        {"name of 32 characters", [&](auto& b) { put(b, 4, &longName); }},
        {"cut in the last record", [](auto& b) { b.resize(b.size() - 1); }},
        {"cut in the first", [](auto& b) { b.resize(9); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = saved;
        c.edit(bytes);
        m_slots.ResetPlayerSlots(true);
        BinaryBuffer cut;
        cut.Write(bytes.data(), uint32_t(bytes.size()));
        EXPECT_FALSE(m_slots.RestoreState(cut));
        // With one byte missing at the end, the records before the last can still be read, slot
        // 0's among them. Zero active players shows that nothing is stored until the whole image
        // has been read and checked.
        EXPECT_EQ(m_slots.CountActivePlayers(), 0);
        EXPECT_EQ(m_slots.GetSlot(12).m_place, 0);
    }
}

} // namespace
} // namespace kyv::ai::entitytest
