// Players over the network: the server's and the client's handling of the
// game messages, over a link that records what would go out. A server game
// logic and a client game logic take turns as the current one, so what one
// side sends is read by the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AnimatedTestModels.h"
#include "EntityTestSupport.h"
#include "core/Kernel.h"
#include "net/BitStream.h"
#include "net/NetGame.h"
#include "net/NetScriptValues.h"
#include "net/NetworkSystem.h"
#include "script/ScriptServer.h"
#include "vehicles/DriveCarRig.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/player/GameNetHooks.h"
#include "world/player/NetPlayers.h"
#include "world/player/PlayerUserInfo.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {
namespace {

using Lines = std::vector<std::string>;

// A vehicle that wears the fixture's model (no model files).
class NetTruck : public Vehicle {
    KYV_DECLARE_CLASS(NetTruck)
public:
    // Runs after the base constructor, so the entity ends up with this class's info and not that
    // of Vehicle.
    NetTruck() { SetClass(&s_classInfo); }
    void Spawn(const ScriptDict& defTable) override {
        // The model goes on before the base spawn, so that it already finds the wheels' skeleton
        // there. With no model set the truck is spawned as any vehicle would be.
        if (s_model != nullptr) SetRenderModel(s_model);
        Vehicle::Spawn(defTable);
    }
    // Points into the running fixture, which sets it in SetUp and clears it in TearDown, as the
    // model is gone when the fixture is.
    static inline RenderModel* s_model = nullptr;
};
KYV_IMPLEMENT_CLASS(NetTruck, kyv::ai::Vehicle, kyv::kNoScriptExports)

// Notes each network event as "<subtype>:<bits>:<first byte>".
class EventEntity : public BaseEntity {
    KYV_DECLARE_CLASS(EventEntity)
public:
    EventEntity() { SetClass(&s_classInfo); }
    void OnNetEvent(int32_t type, kyvNet::BitStream& stream) override {
        uint8_t first = 0;
        // Counted before the read below, so the note gives the full length of the payload. At most
        // eight bits go into first, which keeps its 0 for an empty event.
        const int32_t bits = stream.GetBitsLeft();
        stream.ReadBits(&first, std::min(bits, 8));
        m_events.push_back(std::to_string(type) + ":" + std::to_string(bits) + ":" + std::to_string(first));
    }
    std::vector<std::string> m_events;
};
KYV_IMPLEMENT_CLASS(EventEntity, kyv::ai::BaseEntity, kyv::kNoScriptExports)

constexpr char kScripts[] = R"(
sys = sys or {}
function sys.mergeTable(target, source)
  for k, v in pairs(source) do target[k] = v end
  return target
end
function sys.new(t)
  local copy = {}
  for k, v in pairs(t) do copy[k] = v end
  return copy
end
UI = { chats = {} }
function UI.OnChat(name, text) UI.chats[#UI.chats + 1] = name .. ':' .. text end
Def = {
  Vehicle_TEST1 = { class = 'NetTruck', crush_effect = 'fx' },
  truck_b = { class = 'NetTruck', crush_effect = 'fx' },
  not_a_vehicle = { class = 'BaseEntity' },
  event_entity = { class = 'EventEntity' },
}
)";

// One message handed to the link.
struct Sent {
    std::string what; // "client <slot>", "all but <slot>", "server"
    uint8_t channel = 0;
    std::vector<uint8_t> bytes;
    // The exact length in bits. bytes is longer than that, so its size does not tell where the
    // message ends.
    int32_t bits = 0;
};

class RecordingLink final : public NetPlayersLink {
public:
    // The role is a plain switch, which lets one link serve as the server's and then as the
    // client's in the same test.
    bool IsServer() const override { return m_server; }
    bool IsClient() const override { return m_client; }
    bool SendToClient(int32_t slot, const kyvNet::BitStream& messages, uint8_t channel) override {
        Note("client " + std::to_string(slot), messages, channel);
        return true;
    }
    // except is only noted. A value of 8 lies past the client slots 0 to 7, so "all but 8" means
    // that nobody is left out.
    void Broadcast(int32_t except, const kyvNet::BitStream& messages, uint8_t channel) override {
        Note("all but " + std::to_string(except), messages, channel);
    }
    bool SendToServer(const kyvNet::BitStream& message, uint8_t channel, bool) override {
        Note("server", message, channel);
        return true;
    }
    // Only noted: no leave follows by itself, so a test sees the state between the request and the
    // actual departure.
    void DisconnectSlot(int32_t slot, uint32_t reason) override {
        m_disconnects.push_back(std::to_string(slot) + " reason " + std::to_string(reason));
    }

    bool m_server = true;
    bool m_client = false;
    std::vector<Sent> m_sent;
    Lines m_disconnects;

private:
    void Note(std::string what, const kyvNet::BitStream& stream, uint8_t channel) {
        Sent sent{std::move(what), channel, {}, stream.GetLength()};
        // Rounded up to whole bytes, with one to spare: 17 bits need 3 bytes and get 4. The bits
        // are copied because the stream is the sender's and is only lent for the call.
        sent.bytes.resize(size_t((stream.GetLength() + 7) / 8) + 1);
        stream.CopyOut(sent.bytes.data());
        m_sent.push_back(std::move(sent));
    }
};

// Rules whose answers the test sets.
class FakeRules final : public RulesStatus {
public:
    int32_t GetStatusWord() const override { return 1; }
    bool IsLobby() const override { return m_lobby; }
    bool HasRaceStarted() const override { return m_started; }
    // The place is the same for each player and always found. Its x of 4 is what tells a vehicle
    // put there from one left at the origin.
    bool FindPlayerStartPlace(Matrix4& out) const override {
        out = Matrix4();
        out.SetTranslation(Vec3{4.0f, 1.0f, -2.0f});
        return true;
    }
    bool m_lobby = false;
    bool m_started = false;
};

// Notes the players' engine events as "<id> <param1> <param2>".
class EventNotes final : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        m_events.push_back(std::to_string(event.id) + " " + std::to_string(event.param1) + " " +
                           std::to_string(event.param2));
        return true;
    }
    Lines m_events;
};

// Only these ids are subscribed to, so tests can compare the whole list of notes without other
// kernel events getting into it.
constexpr int32_t kEventIds[] = {kEventClientJoined, kEventClientDisconnected, kEventPlayerLeftReason,
                                 kEventPlayerReady,  kEventPlayerAdded,        kEventPlayerLeft,
                                 kLocalUserInfoChangedEvent};

class NetPlayersTest : public entitytest::ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(RegisterGameClasses());
        // Class registration outlasts a single test, so it is done only if an earlier test in the
        // process has not done it already.
        if (!NetTruck::s_classInfo.IsRegistered()) {
            ASSERT_TRUE(ClassInfo::Register(NetTruck::s_classInfo));
        }
        if (!EventEntity::s_classInfo.IsRegistered()) {
            ASSERT_TRUE(ClassInfo::Register(EventEntity::s_classInfo));
        }
        LoadDefs(kScripts);
        ASSERT_TRUE(m_model.SetSkeleton(vehtest::CarWheelSkeleton()));
        m_model.SetSkins({"sand", "green"});
        // Has to be in place before the first truck is spawned, as NetTruck takes its model from
        // here.
        NetTruck::s_model = &m_model.Model();
        // The kernel is made once and left for the tests that follow; TearDown removes just this
        // fixture's module from it.
        if (GetKernel() == nullptr) CreateKernel();
        m_eventSlot = GetKernel()->AddModule(&m_events);
        for (int32_t id : kEventIds) GetKernel()->Subscribe(m_eventSlot, id);
        // The client starts without a place of its own. Tests that need one set it.
        m_client.SetLocalSlot(-1);
        SetNetPlayersLink(&m_link);
        UseServer();
        // Drops what the setup logged, so tests can compare the complete list of lines with what
        // they expect.
        m_log->Clear();
    }
    void TearDown() override {
        // The kernel holds a pointer to m_events, a member of this fixture, so the module leaves
        // before the fixture does.
        GetKernel()->RemoveModule(m_eventSlot);
        SetNetPlayersLink(nullptr);
        InstallRulesStatus(nullptr);
        // The user-info tables belong to the script state. They are let go here, because both
        // logics are members and would otherwise still hold them after the base teardown.
        for (GameLogic* logic : {&m_server, &m_client})
            for (int32_t i = 0; i < PlayerSlots::kSlotCount; ++i) logic->GetPlayers().GetSlot(i).m_userInfo.Release();
        DestroyEntityContainer();
        SetGameLogic(nullptr);
        NetTruck::s_model = nullptr;
        ContainerFixture::TearDown();
    }

    // The current logic and the role of the link change together. With only one of them switched,
    // a handler would act for one side on the other side's slots. Tests begin as the server and
    // return to it after a delivery.
    void UseServer() {
        SetGameLogic(&m_server);
        m_link.m_server = true;
        m_link.m_client = false;
    }
    void UseClient() {
        SetGameLogic(&m_client);
        m_link.m_server = false;
        m_link.m_client = true;
    }
    PlayerSlot& ServerSlot(int32_t i) { return m_server.GetPlayers().GetSlot(i); }
    PlayerSlot& ClientSlot(int32_t i) { return m_client.GetPlayers().GetSlot(i); }
    // Fills the slot directly: no vehicle is made, no message is sent and no event is raised, so a
    // test's lists hold only what it causes itself.
    void Seat(GameLogic& logic, int32_t slot, const char* name, int32_t kind) {
        PlayerSlot& player = logic.GetPlayers().GetSlot(slot);
        player.m_name = name;
        player.m_kind = kind;
    }
    // The recorded message i read by the client.
    void DeliverToClient(size_t i) {
        ASSERT_LT(i, m_link.m_sent.size());
        const Sent& sent = m_link.m_sent[i];
        // Handed over in whole bytes, as a network delivers them, so up to seven padding bits
        // follow the message and the reader has to cope with them.
        kyvNet::BitStream in(sent.bytes.data(), uint32_t((sent.bits + 7) / 8));
        UseClient();
        CL_ReceiveGameMessages(in);
        UseServer();
    }
    // The ids and slots of the MP_ADD_PLAYERs in recorded message i.
    std::vector<int32_t> AddedSlots(size_t i) {
        // Walks the fields in wire order: id, slot, name, colour, a flag, status, user-info table,
        // net id. It stops at the first entry it cannot read, which shows as a missing slot in the
        // caller's comparison.
        std::vector<int32_t> slots;
        const Sent& sent = m_link.m_sent.at(i);
        kyvNet::BitStream in(sent.bytes.data(), uint32_t((sent.bits + 7) / 8));
        // Fewer than eight bits cannot hold another id, so they are the padding of the last byte.
        while (in.GetBitsLeft() >= 8) {
            uint8_t id = 0, slot = 0, status = 0;
            uint32_t color = 0, netId = 0;
            char name[kNetNameBytes] = {};
            ScriptDict table;
            if (!in.ReadU8Checked(id) || id != kGameMsgAddPlayer || !in.ReadU8Checked(slot) ||
                !in.ReadString(name, kNetNameBytes) || !in.ReadU32Checked(color))
                break;
            in.ReadBool();
            // 0xFFFFFFFF stands for no vehicle. With any other id more fields follow, which this
            // reader does not know, so going on would misread them as the next entry.
            if (!in.ReadU8Checked(status) || !kyvNet::ReadScriptTable(in, table) || !in.ReadU32Checked(netId) ||
                netId != 0xFFFFFFFFu)
                break; // the cases here carry no vehicle
            slots.push_back(slot);
        }
        return slots;
    }
    Lines Logged(uint32_t level) const { return m_log->Texts(level); }
    // tostring of a script expression.
    std::string Eval(const char* expression) {
        ScriptServer& scripts = GetScriptServer();
        // The value passes through a global, since running a string returns only success or
        // failure. A script that fails gives "error", a missing result "nil", so either shows up
        // in a comparison as text.
        const std::string text = std::string("evalResult = tostring(") + expression + ")";
        if (!scripts.ExecuteString(text.c_str(), "eval")) return "error";
        const char* out = nullptr;
        return scripts.GetGlobals().GetString("evalResult", out) && out != nullptr ? out : "nil";
    }

    // Both logics live in one process and share the entity container and the script state; what
    // sets the sides apart is their slots. An entity spawned by a test is therefore seen by both.
    GameLogic m_server;
    GameLogic m_client;
    RecordingLink m_link;
    FakeRules m_rules;
    EventNotes m_events;
    int32_t m_eventSlot = -1;
    animtest::TestAnimatedModel m_model{"models/test/net_truck"};
};

// The slot field is what the sender claims to be. Callers can set it to differ from the slot the
// message comes in on. The stream is returned so that messages can be chained.
kyvNet::BitStream& Chat(kyvNet::BitStream& out, int32_t slot, const char* text) {
    out.WriteU8(kGameMsgChat);
    out.WriteU8(uint8_t(slot));
    out.WriteString(text, kChatBytes);
    return out;
}

kyvNet::BitStream& Ready(kyvNet::BitStream& out, int32_t slot, bool ready) {
    out.WriteU8(kGameMsgReady);
    out.WriteU8(uint8_t(slot));
    out.WriteBool(ready);
    return out;
}

TEST_F(NetPlayersTest, AChatFromSlotTwoGoesToEveryClientButSlotTwoAndIsShownOnTheServer) {
    Seat(m_server, 2, "two", kSlotRacing);
    kyvNet::BitStream in;
    Chat(in, 2, "hi there");
    // The claimed slot and the connection's slot agree here, which the server requires before it
    // relays anything.
    SV_ReceiveGameMessages(in, 2);
    ASSERT_EQ(m_link.m_sent.size(), 1u);
    EXPECT_EQ(m_link.m_sent[0].what, "all but 2");
    EXPECT_EQ(m_link.m_sent[0].channel, 0);
    EXPECT_EQ(Logged(LOG_INFO), Lines{"chat message from 'two': hi there"});
    // The line also has to reach the script's chat handler, as on the server nobody sends it back.
    EXPECT_EQ(Eval("UI.chats[1]"), "two:hi there");

    // A client shows the relayed line under the sender's name.
    Seat(m_client, 2, "two", kSlotRacing);
    m_log->Clear();
    // The message names only the slot, so the client takes the name from its own table; this is
    // why slot 2 was seated there as well.
    DeliverToClient(0);
    EXPECT_EQ(Logged(LOG_INFO), Lines{"chat message from 'two': hi there"});
}

// The server answers for a client from its connection's slot only.
TEST_F(NetPlayersTest, ASlotFieldNamingAnotherPlayerIsIgnored) {
    Seat(m_server, 2, "two", kSlotRacing);
    Seat(m_server, 3, "three", kSlotRacing);
    // The writers are lambdas without captures, so they convert to plain function pointers. Each
    // names slot 3 while the message arrives on the connection of slot 2.
    const struct {
        const char* name;
        void (*write)(kyvNet::BitStream&);
    } cases[] = {
        {"chat", [](kyvNet::BitStream& out) { Chat(out, 3, "as three"); }},
        {"ready", [](kyvNet::BitStream& out) { Ready(out, 3, true); }},
        {"user info",
         [](kyvNet::BitStream& out) {
             out.WriteU8(kGameMsgUserInfo);
             out.WriteU8(3);
             out.WriteU8(0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kyvNet::BitStream in;
        c.write(in);
        // Nothing may follow from such a message: no relay, no changed flag, no event, no log
        // line. As no pass leaves a trace, the checks need no clearing between the rows.
        SV_ReceiveGameMessages(in, 2);
        EXPECT_TRUE(m_link.m_sent.empty());
        EXPECT_FALSE(ServerSlot(3).m_ready);
        EXPECT_TRUE(m_events.m_events.empty());
        EXPECT_TRUE(Logged(LOG_INFO).empty());
    }
}

TEST_F(NetPlayersTest, AJoinerBeforeTheStartRacesAndALateJoinerWatchesWithoutAVehicle) {
    InstallRulesStatus(&m_rules);
    const struct {
        bool started;
        int32_t kind;
        bool vehicle;
    } cases[] = {{false, kSlotRacing, true}, {true, kSlotNoVehicle, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.started);
        // The answer is read when the player gets ready, so it must be set before the call below.
        m_rules.m_started = c.started;
        m_link.m_sent.clear();
        m_events.m_events.clear();
        // Even with an empty user-info table the racer gets a vehicle, of the test definition,
        // named after the player and put at the start place of the rules. A player who comes after
        // the start gets the slot alone.
        SV_OnReady("joiner", 1, ScriptDict());
        EXPECT_EQ(ServerSlot(1).m_kind, c.kind);
        BaseEntity* vehicle = m_container->GetEntity(ServerSlot(1).m_entity);
        EXPECT_EQ(vehicle != nullptr, c.vehicle);
        if (vehicle != nullptr) {
            EXPECT_STREQ(vehicle->GetName(), "joiner");
            EXPECT_STREQ(vehicle->GetDefName(), "Vehicle_TEST1");
            EXPECT_FLOAT_EQ(vehicle->GetWorldPosition().x, 4.0f);
        }
        ASSERT_EQ(m_link.m_sent.size(), 1u);
        EXPECT_EQ(m_link.m_sent[0].what, "all but 0");
        EXPECT_EQ(m_link.m_sent[0].channel, 1);
        EXPECT_EQ(m_events.m_events, Lines{"50035 1 0"});
        // The racer's message has a vehicle in it, which AddedSlots does not read, so this row
        // ends here. The slot is cleared first, so that the next joiner finds it free.
        if (!c.started) {
            m_server.GetPlayers().ClearPlayerSlot(1);
            continue;
        }
        // The late joiner's message carries no vehicle (-1).
        EXPECT_EQ(AddedSlots(0), std::vector<int32_t>{1});
    }
}

// The rules' ready check waits while a remote racer's load state is 1 or
// less: it passes once the client's player record came after its load, and
// waits again while the client loads the next level.
TEST_F(NetPlayersTest, AClientsLoadStateFollowsItsJoinItsLoadsAndItsRecord) {
    InstallRulesStatus(&m_rules);
    // One slot goes through the steps in turn, so each row relies on the one before. A second load
    // has to take the slot back from in game to loading, and only a new record lets it in again.
    const struct {
        const char* step;
        int32_t kind;
        int32_t loadState;
    } steps[] = {
        {"joined", kSlotConnected, kSlotLoadNone}, {"loading", kSlotLoading, kSlotLoadLoading},
        {"record", kSlotRacing, kSlotLoadInGame},  {"next level", kSlotLoading, kSlotLoadLoading},
        {"record", kSlotRacing, kSlotLoadInGame},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        // Held as a string so that the comparisons below look at the text and not at the addresses
        // of the literals.
        const std::string name = step.step;
        if (name == "joined") SV_OnClientJoined(1);
        if (name == "loading" || name == "next level") SV_OnClientLoading(1);
        if (name == "record") SV_OnReady("joiner", 1, ScriptDict());
        EXPECT_EQ(ServerSlot(1).m_kind, step.kind);
        EXPECT_EQ(ServerSlot(1).m_loadState, step.loadState);
    }
}

TEST_F(NetPlayersTest, ANewClientHearsOfEveryBusySlotThenOfItself) {
    // Seated in the order 0, 9, 3 while the message must list 0, 3, 9: the slots are gone through
    // by index. None has a vehicle, so AddedSlots can read the entries.
    m_server.SetLocalSlot(0);
    Seat(m_server, 0, "host", kSlotNoVehicle);
    Seat(m_server, 9, "bot", kSlotNoVehicle);
    Seat(m_server, 3, "other", kSlotNoVehicle);
    // Never started. The hook needs a system to be called with, while what it sends goes to the
    // recording link.
    kyvNet::NetworkSystem net;
    kyvNet::BitStream record;
    kyvNet::WriteScriptTable(record, ScriptDict(GetScriptServer().GetState()));
    GetGameNetHooks().OnClientReady(net, 2, "newbie", record);
    // The list of the others goes to the newcomer alone, without an entry for itself. Then the
    // newcomer is announced to the clients, itself included, which is how it learns of its own
    // slot.
    ASSERT_EQ(m_link.m_sent.size(), 2u);
    EXPECT_EQ(m_link.m_sent[0].what, "client 2");
    EXPECT_EQ(AddedSlots(0), (std::vector<int32_t>{0, 3, 9}));
    EXPECT_EQ(m_link.m_sent[1].what, "all but 0");
    EXPECT_EQ(AddedSlots(1), std::vector<int32_t>{2});

    // The client fills its slots from them.
    m_client.SetLocalSlot(2);
    // Delivered in the order they were sent, so the client knows the others before it reads of
    // itself.
    DeliverToClient(0);
    DeliverToClient(1);
    EXPECT_STREQ(ClientSlot(9).m_name.c_str(), "bot");
    EXPECT_STREQ(ClientSlot(3).m_name.c_str(), "other");
    EXPECT_STREQ(ClientSlot(2).m_name.c_str(), "newbie");
    EXPECT_EQ(ClientSlot(2).m_kind, kSlotNoVehicle);
}

TEST_F(NetPlayersTest, AnAddedPlayerWhoseVehicleIdIsTakenSpawnsNothing) {
    BaseEntity* taken = m_container->SpawnEntityByDefName("taken2", "truck_b");
    ASSERT_NE(taken, nullptr);
    // Gives the entity the net id that the message below claims for the new player's vehicle.
    m_container->SetNetId(taken, EntityId(40));
    kyvNet::BitStream in;
    // The message is written by hand in wire order, because it needs a vehicle id that is already
    // in use. After that id come the vehicle's fields, so the reader has the complete entry before
    // it.
    in.WriteU8(kGameMsgAddPlayer);
    in.WriteU8(4);
    in.WriteString("four", kNetNameBytes);
    in.WriteU32(0xFF00FF00u);
    in.WriteBool(false);
    in.WriteU8(uint8_t(kSlotRacing));
    in.WriteU8(0); // an empty user-info table
    in.WriteU32(taken->m_netId);
    in.WriteString("Vehicle_TEST1");
    in.WriteString("");
    for (int i = 0; i < 3; ++i) in.WriteU8(5);
    in.WriteTransform(Matrix4());
    kyvNet::BitStream copy(in.GetData(), uint32_t((in.GetLength() + 7) / 8));
    UseClient();
    CL_ReceiveGameMessages(copy);
    EXPECT_EQ(Logged(LOG_FATAL), Lines{"MP_ADD_PLAYER: entity with specified NetId already exists (taken2)"});
    // The refusal covers the vehicle alone: the slot has no entity, yet the name is filled in. The
    // entity that had the id first is left as it was.
    EXPECT_TRUE(ClientSlot(4).m_entity.IsNone());
    EXPECT_STREQ(ClientSlot(4).m_name.c_str(), "four");
}

TEST_F(NetPlayersTest, TwoGameMessagesInOneMessageAreBothHandledAndPaddingIgnored) {
    Seat(m_client, 1, "one", kSlotRacing);
    kyvNet::BitStream out;
    Ready(out, 1, true);
    Chat(out, 1, "both");
    // The ready message takes 17 bits and the chat whole bytes, so the total is one bit over a
    // byte and seven zeros fill it up. The chat therefore starts off a byte boundary, and its
    // reader must not align first.
    for (int i = 0; i < 7; ++i) out.WriteZeroBit();
    ASSERT_EQ(out.GetLength() % 8, 0);
    kyvNet::BitStream in(out.GetData(), uint32_t(out.GetLength() / 8));
    UseClient();
    CL_ReceiveGameMessages(in);
    EXPECT_TRUE(ClientSlot(1).m_ready);
    EXPECT_EQ(m_events.m_events, Lines{"50012 1 1"});
    EXPECT_EQ(Logged(LOG_INFO), Lines{"chat message from 'one': both"});
    // Leftover bits below the size of an id have to end the loop quietly, without being taken for
    // an unknown message.
    EXPECT_TRUE(Logged(LOG_ERROR).empty());
}

// The server's entity events reach the entity on a client with their own
// bits only; an event for an entity the client lacks is logged.
TEST_F(NetPlayersTest, EntityEventsGoOutWhileTheSenderIsInstalledAndReachTheirEntity) {
    // Nine bits, so that the payload does not end on a byte. It shows whether the receiver gets
    // the exact length or one rounded up.
    kyvNet::BitStream payload;
    payload.WriteU8(0xA5);
    payload.WriteBool(true);
    // With no sender installed the call reports failure and nothing reaches the link, which is why
    // only two messages are counted below.
    EXPECT_FALSE(kyvNet::SV_SendEntitySyncNotification(7, 3, &payload));
    SV_InstallEntitySyncSender(true);
    EXPECT_TRUE(kyvNet::SV_SendEntitySyncNotification(7, 3, &payload));
    EXPECT_TRUE(kyvNet::SV_SendEntitySyncNotification(8, 4, &payload));
    SV_InstallEntitySyncSender(false);
    ASSERT_EQ(m_link.m_sent.size(), 2u);
    EXPECT_EQ(m_link.m_sent[0].what, "all but 8");
    EXPECT_EQ(m_link.m_sent[0].channel, 1);

    auto* entity = KyvCast<EventEntity>(m_container->SpawnEntityByDefName("listener", "event_entity"));
    ASSERT_NE(entity, nullptr);
    m_container->SetNetId(entity, EntityId(7));
    Seat(m_client, 1, "one", kSlotRacing);
    // The event for the missing entity 8 comes first. It must be logged and dropped without
    // spoiling the delivery of the next one.
    DeliverToClient(1);
    DeliverToClient(0);
    // Type 3, nine bits, and 0xA5 as 165. Had the padding of the message been passed on, the count
    // would be higher than nine.
    EXPECT_EQ(entity->m_events, Lines{"3:9:165"});
    EXPECT_EQ(Logged(LOG_FATAL),
              Lines{"Client: recive Entity sync notification for entity with netId 8, but entity not exis"});
}

TEST_F(NetPlayersTest, KickingAPlayerDisconnectsItAndKickingABotTellsTheClientsAtOnce) {
    Seat(m_server, 3, "three", kSlotRacing);
    Seat(m_server, 10, "bot", kSlotRacing);
    // A player with a connection is only asked to be cut off. The slot stays taken until the leave
    // that follows the disconnect, which this link does not produce.
    SV_KickPlayer(3);
    EXPECT_EQ(m_link.m_disconnects, Lines{"3 reason 6"});
    EXPECT_EQ(ServerSlot(3).m_kind, kSlotRacing); // the leave follows the disconnect
    // Slot 10 lies past the client slots and has no connection to close, so no later leave could
    // empty it. The slot is cleared in the call itself and the clients are told straight away.
    SV_KickPlayer(10);
    EXPECT_EQ(ServerSlot(10).m_kind, kSlotEmpty);
    ASSERT_EQ(m_link.m_sent.size(), 1u);
    EXPECT_EQ(m_link.m_sent[0].what, "all but 8");
    EXPECT_EQ(m_link.m_sent[0].channel, 1);
    // The id and the slot are whole bytes at the start of the message, so they can be read from
    // the recorded bytes directly.
    EXPECT_EQ(m_link.m_sent[0].bytes[0], kGameMsgPlayerLeft);
    EXPECT_EQ(m_link.m_sent[0].bytes[1], 10);
    // An empty slot is not kicked.
    SV_KickPlayer(5);
    EXPECT_EQ(m_link.m_disconnects.size(), 1u);
}

TEST_F(NetPlayersTest, ResettingTheReadyFlagsClearsSlotsOneToSevenAndKeepsSlotZero) {
    for (int32_t slot = 0; slot < 8; ++slot) {
        Seat(m_server, slot, "p", kSlotRacing);
        ServerSlot(slot).m_ready = true;
    }
    SV_ResetPlayersReady();
    EXPECT_TRUE(ServerSlot(0).m_ready);
    for (int32_t slot = 1; slot < 8; ++slot) EXPECT_FALSE(ServerSlot(slot).m_ready) << slot;
    // One message and one event for each of slots 1 to 7. Slot 0 keeps its flag, so neither is
    // made for it.
    EXPECT_EQ(m_link.m_sent.size(), 7u);
    EXPECT_EQ(m_events.m_events.size(), 7u);
}

TEST_F(NetPlayersTest, SlotIndicesFromTheWireAreCheckedOnBothSides) {
    Seat(m_server, 0, "host", kSlotRacing);
    // In the first row the sender and the field agree on 8, so only a range check can refuse it.
    // Slot 8 does exist among the sixteen but takes no ready flag from the wire; 16 is the first
    // index past the end.
    const struct {
        const char* name;
        bool server;
        int32_t slot;        // the sender's slot (server) or unused
        uint8_t fieldSlot;   // the slot the message names
        bool ready;          // a ready message (else MP_ADD_PLAYER)
    } cases[] = {
        {"server, sender slot 8", true, 8, 8, true},
        {"server, sender slot -1", true, -1, 0, true},
        {"client, ready of slot 8", false, 0, 8, true},
        {"client, added slot 16", false, 0, 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kyvNet::BitStream out;
        if (c.ready) {
            Ready(out, c.fieldSlot, true);
        } else {
            // A complete entry without a vehicle, so the slot number is the only reason to turn it
            // down.
            out.WriteU8(kGameMsgAddPlayer);
            out.WriteU8(c.fieldSlot);
            out.WriteString("x", kNetNameBytes);
            out.WriteU32(0);
            out.WriteBool(true);
            out.WriteU8(4);
            out.WriteU8(0);
            out.WriteU32(0xFFFFFFFFu);
        }
        kyvNet::BitStream in(out.GetData(), uint32_t((out.GetLength() + 7) / 8));
        if (c.server) {
            SV_ReceiveGameMessages(in, c.slot);
        } else {
            UseClient();
            CL_ReceiveGameMessages(in);
            UseServer();
        }
        EXPECT_TRUE(m_link.m_sent.empty());
        EXPECT_TRUE(m_events.m_events.empty());
        // Looks at every slot, as a bad index that was wrapped or clamped would land in one that
        // the message did not name.
        for (int32_t slot = 0; slot < PlayerSlots::kSlotCount; ++slot) {
            EXPECT_FALSE(ClientSlot(slot).m_ready);
            EXPECT_STRNE(ClientSlot(slot).m_name.c_str(), "x");
        }
    }
}

TEST_F(NetPlayersTest, UserInfoGradesAreClampedAndANonVehicleDefinitionBecomesTheTestVehicle) {
    ScriptDict table(GetScriptServer().GetState());
    // One grade above the range, one below and one inside it: 9 becomes 5, -2 becomes 0 and 3
    // stays. The definition named next does exist, but its class is not a vehicle, so a check for
    // existence alone would let it pass.
    table.SetInt("body_grade", 9);
    table.SetInt("engine_grade", -2);
    table.SetInt("chassis_grade", 3);
    table.SetString("vehicle_def", "not_a_vehicle");
    MendUserInfo(table);
    int32_t grades[3] = {};
    table.GetInt("body_grade", grades[0]);
    table.GetInt("engine_grade", grades[1]);
    table.GetInt("chassis_grade", grades[2]);
    EXPECT_EQ(grades[0], 5);
    EXPECT_EQ(grades[1], 0);
    EXPECT_EQ(grades[2], 3);
    const char* def = nullptr;
    ASSERT_TRUE(table.GetString("vehicle_def", def));
    EXPECT_STREQ(def, "Vehicle_TEST1");

    // A vehicle stays.
    table.SetString("vehicle_def", "truck_b");
    // The table has been mended before, and a second pass must leave good values alone.
    MendUserInfo(table);
    ASSERT_TRUE(table.GetString("vehicle_def", def));
    EXPECT_STREQ(def, "truck_b");

    // The server places a racer in the mended table's vehicle.
    InstallRulesStatus(&m_rules);
    table.SetString("vehicle_def", "not_a_vehicle");
    // The table goes in unmended, which shows that the server does the mending on this path and
    // does not leave it to the caller.
    SV_OnReady("racer", 1, table);
    BaseEntity* vehicle = m_container->GetEntity(ServerSlot(1).m_entity);
    ASSERT_NE(vehicle, nullptr);
    EXPECT_STREQ(vehicle->GetDefName(), "Vehicle_TEST1");
}

TEST_F(NetPlayersTest, ChatTextLosesControlCharactersAndColourCodes) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain text", "plain text"},
        {"^1red^7 white", "red white"},
        {"bell\a tab\t line\nend", "bell tab lineend"},
        {"^ alone and ^x", "^ alone and ^x"},
        {"trailing ^", "trailing ^"},
        {"\x1b[31mescape", "[31mescape"},
    };
    // A caret goes together with the digit after it; before another character or at the end it
    // stays. Control characters are dropped with no space in their place, so "line\nend" becomes
    // "lineend". Of an escape sequence only the escape byte goes, and the printable rest remains
    // as text.
    for (const auto& c : cases) EXPECT_EQ(SanitiseChatText(c.in), c.out) << c.in;
}

TEST_F(NetPlayersTest, AClientIsTakenWhileFewerThanEightOfTheSixteenSlotsAreBusy) {
    InstallRulesStatus(&m_rules);
    // Bots count as much as players.
    for (int32_t slot = 0; slot < 7; ++slot) Seat(m_server, slot * 2, "p", kSlotRacing);
    EXPECT_TRUE(CanAcceptClient());
    Seat(m_server, 15, "bot", kSlotRacing);
    EXPECT_FALSE(CanAcceptClient());
}

TEST_F(NetPlayersTest, TheLocalReadyFlagGoesToTheServerOrIsAppliedThere) {
    m_server.SetLocalSlot(0);
    Seat(m_server, 0, "host", kSlotRacing);
    // On the server there is nobody to ask: the flag is set at once and told to the clients, with
    // none left out.
    MpSetLocalPlayerReady(true);
    EXPECT_TRUE(ServerSlot(0).m_ready);
    ASSERT_EQ(m_link.m_sent.size(), 1u);
    EXPECT_EQ(m_link.m_sent[0].what, "all but 8");

    // Empties the record so that index 0 below is the client's message and not the server's
    // broadcast.
    m_link.m_sent.clear();
    m_client.SetLocalSlot(1);
    Seat(m_client, 1, "me", kSlotRacing);
    UseClient();
    MpSetLocalPlayerReady(true);
    // The client sets its own flag without waiting for the server to answer.
    EXPECT_TRUE(ClientSlot(1).m_ready);
    ASSERT_EQ(m_link.m_sent.size(), 1u);
    EXPECT_EQ(m_link.m_sent[0].what, "server");
    // The server reads it as slot 1's.
    const Sent sent = m_link.m_sent[0];
    UseServer();
    Seat(m_server, 1, "me", kSlotRacing);
    kyvNet::BitStream in(sent.bytes.data(), uint32_t((sent.bits + 7) / 8));
    // The sender's slot has to match the one in the message. The client wrote its local slot, 1,
    // so the message passes that check.
    SV_ReceiveGameMessages(in, 1);
    EXPECT_TRUE(ServerSlot(1).m_ready);
}

} // namespace
} // namespace kyv::ai
