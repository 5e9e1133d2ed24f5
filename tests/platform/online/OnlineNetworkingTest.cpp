// The stand-in's ids, callbacks and call results, peer-to-peer packets
// between the user's and the game server's endpoints, and the game server's
// log-on.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/online/OnlineNetworking.h"
#include "platform/online/OnlineService.h"

namespace kyv::online {
namespace {

// The base id has account 0, which the validity rules refuse for an individual. Adding 1000 only
// fills the account field, so this is a valid individual id with account 1000.
constexpr uint64_t kNetUser = kLocalIdBase + 1000;
constexpr uint16_t kGamePort = 27015;

// One delivery, kept by value so that a test can look at it after the pump has returned.
struct Heard {
    int32_t callback = 0;
    std::vector<uint8_t> data;
    std::string tag;
};

// A handler's context: what it heard, under its tag.
struct Listener {
    // Not owned. It points at the fixture's m_heard, so several listeners write to one log and
    // their relative order can be checked.
    std::vector<Heard>* log = nullptr;
    std::string tag;
};

// The payload is copied into the log, so no entry depends on how long the caller's buffer lives. A
// callback posted with null data and size 0 gives an empty range and so an empty vector.
void Note(int32_t callback, const void* data, uint32_t size, void* context) {
    auto* listener = static_cast<Listener*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    listener->log->push_back(Heard{callback, std::vector<uint8_t>(bytes, bytes + size), listener->tag});
}

// Rebuilds the request from the logged bytes with memcpy, as a byte vector holds no
// P2PSessionRequest object to point at. A payload of the wrong size gives 0, which is no valid id,
// so a comparison with a real id then fails.
uint64_t RequestedId(const Heard& heard) {
    P2PSessionRequest request;
    if (heard.data.size() != sizeof request) return 0;
    std::memcpy(&request, heard.data.data(), sizeof request);
    return request.remoteId;
}

class OnlineNetworkingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The networking functions work on state shared by the whole process, so each test starts
        // by clearing what an earlier one may have left.
        ResetOnlineNetworking();
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kyv_onlinenet_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        // The user's endpoint exists only while somebody is signed in, so this has to succeed
        // before a test asks for GetUserNetworking.
        ASSERT_TRUE(GetOnlineService().StartupAs((m_root / "Online").c_str(), "racer", kNetUser));
    }
    void TearDown() override {
        // This runs while m_heard and m_listeners are still alive. Registered handlers hold raw
        // pointers into both, so the reset must not be left until after the fixture is destroyed.
        ResetOnlineNetworking();
        GetOnlineService().Shutdown();
        std::filesystem::remove_all(m_root);
    }

    // A running, logged-on game server whose log-on has been delivered.
    uint64_t StartServer() {
        EXPECT_TRUE(GameServerInit(0, kGamePort, kGamePort + 1, "1.0"));
        GameServerLogOn();
        // The log-on completes only in this pump. The pump also uses up the connected callback, so
        // listeners that a test adds after StartServer do not find it in their log.
        RunGameServerCallbacks();
        EXPECT_TRUE(GameServerIsLoggedOn());
        return GameServerId();
    }

    // Registers Note with a Listener of its own as the context and returns the handle that
    // UnregisterCallback takes. The tag is what later tells apart handlers that share a callback
    // number.
    uint32_t Listen(int32_t callback, bool gameServer, const char* tag) {
        m_listeners.push_back(std::make_unique<Listener>(Listener{&m_heard, tag}));
        return RegisterCallback(callback, gameServer, &Note, m_listeners.back().get());
    }

    std::filesystem::path m_root;
    std::vector<Heard> m_heard;
    // Held through unique_ptr because the registration keeps the Listener's address. Growing the
    // vector moves the pointers but leaves the listeners where they are.
    std::vector<std::unique_ptr<Listener>> m_listeners;
};

// ---- ids -------------------------------------------------------------------------------------------

TEST(OnlineIds, ValidityFollowsTheTypeUniverseInstanceAndAccountRules) {
    // The rows sit on both sides of each limit: instance 2 passes and 3 fails for an individual,
    // types 1 and 10 pass while 0 and 11 fail, and universes 1 and 5 pass while 0 and 6 fail. The
    // IPv4 value fits in the low 32 bits, so its universe, type and instance all read as 0.
    const struct {
        const char* what;
        uint64_t id;
        bool valid;
    } cases[] = {
        {"the local user", kLocalIdBase + 1000, true},
        {"root's id (uid 0)", LocalUserId(0), true},
        {"individual, instance 0", MakeOnlineId(1, kAccountTypeIndividual, 0, 5), true},
        {"individual, instance 2", MakeOnlineId(1, kAccountTypeIndividual, 2, 5), true},
        {"individual, instance 3", MakeOnlineId(1, kAccountTypeIndividual, 3, 5), false},
        {"individual, account 0", MakeOnlineId(1, kAccountTypeIndividual, 1, 0), false},
        {"clan, instance 0", MakeOnlineId(1, kAccountTypeClan, 0, 5), true},
        {"clan, instance 1", MakeOnlineId(1, kAccountTypeClan, 1, 5), false},
        {"clan, account 0", MakeOnlineId(1, kAccountTypeClan, 0, 0), false},
        {"anonymous game server, account 1", MakeOnlineId(1, kAccountTypeAnonGameServer, 0, 1), true},
        {"game server, account 0", MakeOnlineId(1, kAccountTypeGameServer, 0, 0), true},
        {"type 10", MakeOnlineId(5, 10, 0, 1), true},
        {"type 0", MakeOnlineId(1, 0, 0, 1), false},
        {"type 11", MakeOnlineId(1, 11, 0, 1), false},
        {"universe 0", MakeOnlineId(0, kAccountTypeIndividual, 1, 1), false},
        {"universe 6", MakeOnlineId(6, kAccountTypeIndividual, 1, 1), false},
        {"an IPv4 address's worth (127.0.0.1)", 0x7F000001, false},
        {"zero", 0, false},
    };
    for (const auto& c : cases) {
        // Adds the row's description to a failure message, which would otherwise show only two
        // booleans.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsValidOnlineId(c.id), c.valid);
    }
}

TEST(OnlineIds, TheFieldsSitInTheirBitsAndReadBack) {
    EXPECT_EQ(MakeOnlineId(kUniversePublic, kAccountTypeIndividual, 1, 0), kLocalIdBase);
    // From the top: universe 0x05 in 8 bits, type 0xA in 4, instance 0xFFFFF in 20 and account
    // 0xFFFFFFFF in 32. Filling the two low fields with ones would expose a getter that shifts or
    // masks by the wrong amount.
    const uint64_t id = MakeOnlineId(5, 10, 0xFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(id, 0x05AFFFFFFFFFFFFFull);
    EXPECT_EQ(OnlineIdUniverse(id), 5u);
    EXPECT_EQ(OnlineIdAccountType(id), 10u);
    EXPECT_EQ(OnlineIdInstance(id), 0xFFFFFu);
    EXPECT_EQ(OnlineIdAccount(id), 0xFFFFFFFFu);
    // A field too wide for its bits does not spill into the next one.
    EXPECT_EQ(MakeOnlineId(1, 0x11, 0x100001, 7), MakeOnlineId(1, 1, 1, 7));
}

// ---- callbacks -------------------------------------------------------------------------------------

TEST_F(OnlineNetworkingTest, CallbacksRunOnlyInTheirSidesPumpInTheOrderPosted) {
    // Number 500 is registered on both sides, so the number alone cannot decide who hears a post.
    // The gameServer flag has to match as well.
    Listen(500, false, "client");
    Listen(500, true, "server");
    Listen(501, false, "client");
    const uint8_t first = 1, second = 2;
    PostCallback(500, false, &first, 1);
    PostCallback(501, false, nullptr, 0);
    PostCallback(500, false, &second, 1);
    PostCallback(500, true, &second, 1);
    // Posting only queues. A handler called straight from PostCallback would already have written
    // to the log.
    EXPECT_TRUE(m_heard.empty());

    // The server's pump goes first although its callback was posted last, which shows that it
    // neither waits for the client's three nor delivers them.
    RunGameServerCallbacks();
    ASSERT_EQ(m_heard.size(), 1u);
    EXPECT_EQ(m_heard[0].tag, "server");
    EXPECT_EQ(m_heard[0].data, std::vector<uint8_t>{2});

    m_heard.clear();
    RunCallbacks();
    ASSERT_EQ(m_heard.size(), 3u);
    // The order is that of the posts, 500, 501, 500, and not grouped by number. The payloads 1 and
    // 2 tell the two 500s apart.
    EXPECT_EQ(m_heard[0].callback, 500);
    EXPECT_EQ(m_heard[0].data, std::vector<uint8_t>{1});
    EXPECT_EQ(m_heard[1].callback, 501);
    EXPECT_TRUE(m_heard[1].data.empty());
    EXPECT_EQ(m_heard[2].data, std::vector<uint8_t>{2});
    for (const Heard& heard : m_heard) EXPECT_EQ(heard.tag, "client");

    m_heard.clear();
    RunCallbacks(); // delivered once
    RunGameServerCallbacks();
    EXPECT_TRUE(m_heard.empty());
}

// Handlers of one number are called in the order they were registered, and taking out the middle
// one keeps the order of the rest.
TEST_F(OnlineNetworkingTest, EveryHandlerOfTheNumberHearsItAndAnUnregisteredOneDoesNot) {
    Listen(600, false, "a");
    const uint32_t b = Listen(600, false, "b");
    Listen(600, false, "c");
    // Zero is kept for a refused registration, as the null handler at the end of this test gets,
    // so a real handle has to differ from it.
    EXPECT_NE(b, 0u);
    PostCallback(600, false, nullptr, 0);
    RunCallbacks();
    ASSERT_EQ(m_heard.size(), 3u);

    m_heard.clear();
    UnregisterCallback(b);
    PostCallback(600, false, nullptr, 0);
    RunCallbacks();
    ASSERT_EQ(m_heard.size(), 2u);
    EXPECT_EQ(m_heard[0].tag, "a");
    EXPECT_EQ(m_heard[1].tag, "c");
    EXPECT_EQ(RegisterCallback(600, false, nullptr, nullptr), 0u);
}

// The context of PostAgain. It lives on the test's stack, and its count shows how often the
// handler ran.
struct Reposter {
    int calls = 0;
    uint32_t unregister = 0; // a handle to drop from inside the handler
};

// Posts its own number again before it drops the handle, so a handler that unregisters itself
// still leaves one callback queued behind it.
void PostAgain(int32_t callback, const void*, uint32_t, void* context) {
    auto* reposter = static_cast<Reposter*>(context);
    ++reposter->calls;
    PostCallback(callback, false, nullptr, 0);
    if (reposter->unregister != 0) UnregisterCallback(reposter->unregister);
}

// The first pump delivers the original post and leaves the repost queued, and the second delivers
// that one. If a pump also took what its handlers post, this handler would keep it running without
// end.
TEST_F(OnlineNetworkingTest, ACallbackPostedDuringAPumpWaitsForTheNextOne) {
    Reposter reposter;
    RegisterCallback(700, false, &PostAgain, &reposter);
    PostCallback(700, false, nullptr, 0);
    RunCallbacks();
    EXPECT_EQ(reposter.calls, 1);
    RunCallbacks();
    EXPECT_EQ(reposter.calls, 2);
}

TEST_F(OnlineNetworkingTest, AHandlerMayUnregisterItselfOrALaterHandler) {
    Reposter self;
    // The address is registered before the handle is stored, which works because PostAgain reads
    // the handle only once a pump calls it.
    self.unregister = RegisterCallback(710, false, &PostAgain, &self);
    Reposter first;
    RegisterCallback(711, false, &PostAgain, &first);
    // Registered after `first` on the same number, so its turn comes later in the same delivery.
    // By then `first` has already removed it.
    first.unregister = Listen(711, false, "later");
    PostCallback(710, false, nullptr, 0);
    PostCallback(711, false, nullptr, 0);
    RunCallbacks();
    EXPECT_EQ(self.calls, 1);
    EXPECT_EQ(first.calls, 1);
    // The removal counts at once, even for a callback whose delivery has begun. A pump that walked
    // a fixed list of handlers would still have called this one.
    EXPECT_TRUE(m_heard.empty());
    RunCallbacks(); // the reposted 710 finds nobody
    // Only `self` is checked again. `first` is still registered for 711, which it also reposted,
    // so its own count may go on rising.
    EXPECT_EQ(self.calls, 1);
}

// Three parallel lists: entry i of each belongs to the same delivery, so NoteResult has to append
// to all of them every time.
struct Results {
    std::vector<uint64_t> calls;
    std::vector<bool> failed;
    std::vector<std::vector<uint8_t>> data;
};

void NoteResult(uint64_t call, bool failed, const void* data, uint32_t size, void* context) {
    auto* results = static_cast<Results*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    results->calls.push_back(call);
    results->failed.push_back(failed);
    results->data.emplace_back(bytes, bytes + size);
}

TEST_F(OnlineNetworkingTest, ACallResultReachesItsHandlerOnceAtTheNextClientPump) {
    Results results;
    const uint64_t call = NewCallHandle();
    const uint64_t other = NewCallHandle();
    // Zero is not a usable handle, as the refused registration at the end of the test shows, and
    // two calls must not share one or their results would mix.
    EXPECT_NE(call, 0u);
    EXPECT_NE(call, other);
    ASSERT_TRUE(RegisterCallResult(call, &NoteResult, &results));
    const uint32_t value = 0xABCD;
    // The failure flag and the payload are independent: a failed result still brings its four
    // bytes to the handler.
    PostCallResult(call, true, &value, sizeof value);
    PostCallResult(other, false, nullptr, 0); // no handler: dropped
    // Call results belong to the client's pump, so the server's pump leaves this one queued.
    RunGameServerCallbacks();
    EXPECT_TRUE(results.calls.empty());

    RunCallbacks();
    ASSERT_EQ(results.calls.size(), 1u);
    EXPECT_EQ(results.calls[0], call);
    EXPECT_TRUE(results.failed[0]);
    EXPECT_EQ(results.data[0].size(), sizeof value);

    // The registration went with the delivery.
    PostCallResult(call, false, nullptr, 0);
    // The handle is spent after one delivery. The second result finds no handler, and the count
    // stays at 1.
    RunCallbacks();
    EXPECT_EQ(results.calls.size(), 1u);

    // A handler registered after the drop hears nothing of the old result.
    ASSERT_TRUE(RegisterCallResult(other, &NoteResult, &results));
    RunCallbacks();
    EXPECT_EQ(results.calls.size(), 1u);

    // Taking the handler away before the result is posted has the same effect as never having
    // registered it.
    UnregisterCallResult(other);
    PostCallResult(other, false, nullptr, 0);
    RunCallbacks();
    EXPECT_EQ(results.calls.size(), 1u);
    EXPECT_FALSE(RegisterCallResult(0, &NoteResult, &results));
}

// ---- peer-to-peer ----------------------------------------------------------------------------------

TEST_F(OnlineNetworkingTest, TheServerHearsTheUsersRequestAcceptsAndReadsThePacket) {
    const uint64_t server = StartServer();
    ASSERT_TRUE(IsValidOnlineId(server));
    // Both sides listen for the request, so one that went to the sender's side by mistake would
    // show up in the log under the wrong tag.
    Listen(kCallbackP2PSessionRequest, true, "server");
    Listen(kCallbackP2PSessionRequest, false, "client");
    OnlineNetworking* user = GetUserNetworking();
    OnlineNetworking* host = GetGameServerNetworking();
    ASSERT_NE(user, nullptr);
    ASSERT_NE(host, nullptr);

    // Both packets go out before the server has accepted, so they must be held in order while
    // raising only one request between them.
    ASSERT_TRUE(user->SendP2PPacket(server, "hello", 5, P2PSendType::Unreliable, 0));
    ASSERT_TRUE(user->SendP2PPacket(server, "again", 5, P2PSendType::Unreliable, 0));
    uint32_t size = 0;
    EXPECT_FALSE(host->IsP2PPacketAvailable(&size, 0)); // held until accepted
    P2PSessionState state;
    // An unanswered session already has a state: it counts as connecting, but not yet as active.
    ASSERT_TRUE(host->GetP2PSessionState(kNetUser, &state));
    EXPECT_FALSE(state.connectionActive);
    EXPECT_TRUE(state.connecting);

    RunCallbacks();
    EXPECT_TRUE(m_heard.empty());
    RunGameServerCallbacks();
    ASSERT_EQ(m_heard.size(), 1u); // once, for both packets
    EXPECT_EQ(m_heard[0].tag, "server");
    EXPECT_EQ(RequestedId(m_heard[0]), kNetUser);

    // Accepting releases what was held, and the user does not have to send again. The size
    // reported next is that of the oldest waiting packet, the 5 bytes of "hello".
    ASSERT_TRUE(host->AcceptP2PSessionWithUser(kNetUser));
    ASSERT_TRUE(host->IsP2PPacketAvailable(&size, 0));
    EXPECT_EQ(size, 5u);
    // Availability is judged per channel, and both packets were sent on channel 0.
    EXPECT_FALSE(host->IsP2PPacketAvailable(&size, 1));
    char text[16] = {};
    uint64_t from = 0;
    ASSERT_TRUE(host->ReadP2PPacket(text, sizeof text, &size, &from, 0));
    EXPECT_EQ(std::string(text, size), "hello");
    EXPECT_EQ(from, kNetUser);
    ASSERT_TRUE(host->ReadP2PPacket(text, sizeof text, &size, &from, 0));
    EXPECT_EQ(std::string(text, size), "again");
    EXPECT_FALSE(host->ReadP2PPacket(text, sizeof text, &size, &from, 0));

    // The user sent first: the server's reply is readable at once.
    ASSERT_TRUE(host->SendP2PPacket(kNetUser, "welcome", 7, P2PSendType::Reliable, 2));
    ASSERT_TRUE(user->ReadP2PPacket(text, sizeof text, &size, &from, 2));
    EXPECT_EQ(std::string(text, size), "welcome");
    EXPECT_EQ(from, server);
    RunCallbacks();
    EXPECT_EQ(m_heard.size(), 1u); // no request on the user's side

    ASSERT_TRUE(user->GetP2PSessionState(server, &state));
    EXPECT_TRUE(state.connectionActive);
    EXPECT_EQ(state.remoteIp, 0x7F000001u);
    EXPECT_EQ(state.remotePort, kGamePort);
    ASSERT_TRUE(host->GetP2PSessionState(kNetUser, &state));
    EXPECT_TRUE(state.connectionActive);
    EXPECT_EQ(state.remotePort, 0);
    EXPECT_FALSE(host->GetP2PSessionState(kNetUser + 1, &state));
}

TEST_F(OnlineNetworkingTest, ChannelsKeepTheirOwnQueuesInOrder) {
    const uint64_t server = StartServer();
    OnlineNetworking* user = GetUserNetworking();
    OnlineNetworking* host = GetGameServerNetworking();
    // The server's own send opens its side towards the user, so the packets sent to it below can
    // be read without an accept. The user accepts in turn to complete the session.
    ASSERT_TRUE(host->SendP2PPacket(kNetUser, "x", 1, P2PSendType::Unreliable, 0)); // opens the server's side
    ASSERT_TRUE(user->AcceptP2PSessionWithUser(server));
    const struct {
        int32_t channel;
        const char* text;
    } sent[] = {{1, "a"}, {2, "b"}, {1, "c"}, {0, "d"}};
    for (const auto& packet : sent)
        ASSERT_TRUE(user->SendP2PPacket(server, packet.text, 1, P2PSendType::Unreliable, packet.channel));
    // The reads go through the channels in another order than the sends did. Channel 1 must still
    // give "a" before "c", and "d", though sent last, is the first on channel 0.
    const struct {
        int32_t channel;
        const char* expected;
    } reads[] = {{1, "a"}, {1, "c"}, {0, "d"}, {2, "b"}};
    for (const auto& read : reads) {
        SCOPED_TRACE(read.expected);
        char byte = 0;
        uint32_t size = 0;
        // A one-byte buffer fits the packet exactly, and a caller that does not need the sender
        // may pass null for it.
        ASSERT_TRUE(host->ReadP2PPacket(&byte, 1, &size, nullptr, read.channel));
        EXPECT_EQ(std::string(1, byte), read.expected);
    }
}

TEST_F(OnlineNetworkingTest, EmptyOversizedAndUnaddressedPacketsAreRefused) {
    const uint64_t server = StartServer();
    OnlineNetworking* user = GetUserNetworking();
    // The "one too many" row claims a byte beyond the end of this vector, so the send has to check
    // the size before it touches the data.
    const std::vector<uint8_t> largest(kMaxP2PPacket, 7);
    const struct {
        const char* what;
        uint64_t remote;
        const void* data;
        uint32_t size;
        // What the send returns, which is not the same as delivery: the last two rows are accepted
        // although nobody receives them.
        bool accepted;
    } cases[] = {
        {"empty", server, largest.data(), 0, false},
        {"no data", server, nullptr, 4, false},
        {"one too many", server, largest.data(), kMaxP2PPacket + 1, false},
        {"id 0", 0, largest.data(), 4, false},
        {"the largest", server, largest.data(), kMaxP2PPacket, true},
        {"nobody here: accepted and dropped", MakeOnlineId(1, 1, 1, 77), largest.data(), 4, true},
        {"the user's own id: dropped", kNetUser, largest.data(), 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(user->SendP2PPacket(c.remote, c.data, c.size, P2PSendType::Unreliable, 0), c.accepted);
    }
    // Of the seven sends only "the largest" reaches the server, so after the accept the waiting
    // packet must have exactly the maximum size.
    ASSERT_TRUE(GetGameServerNetworking()->AcceptP2PSessionWithUser(kNetUser));
    uint32_t size = 0;
    ASSERT_TRUE(GetGameServerNetworking()->IsP2PPacketAvailable(&size, 0));
    EXPECT_EQ(size, kMaxP2PPacket);
    // The packet the user addressed to itself must not come back to its own endpoint.
    EXPECT_FALSE(user->IsP2PPacketAvailable(&size, 0));
    // Sends to nobody leave no session behind.
    P2PSessionState state;
    EXPECT_FALSE(user->GetP2PSessionState(MakeOnlineId(1, 1, 1, 77), &state));
}

TEST_F(OnlineNetworkingTest, ATooSmallBufferLeavesThePacketWaiting) {
    const uint64_t server = StartServer();
    OnlineNetworking* user = GetUserNetworking();
    OnlineNetworking* host = GetGameServerNetworking();
    // The user sends first so that the server's packet is readable at once. A failed read below
    // can then only be due to the buffer's size.
    ASSERT_TRUE(user->SendP2PPacket(server, "x", 1, P2PSendType::Unreliable, 0));
    ASSERT_TRUE(host->SendP2PPacket(kNetUser, "123456", 6, P2PSendType::Unreliable, 0));

    char buffer[8];
    // The '#' fill and the 99s are marker values. If they survive the failed read, it wrote
    // neither data, size nor sender.
    std::memset(buffer, '#', sizeof buffer);
    uint32_t size = 99;
    uint64_t from = 99;
    EXPECT_FALSE(user->ReadP2PPacket(buffer, 5, &size, &from, 0));
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(size, 99u);
    EXPECT_EQ(from, 99u);
    // Six bytes are just enough for "123456". The byte after them stays '#', so the read adds no
    // terminator.
    ASSERT_TRUE(user->ReadP2PPacket(buffer, 6, &size, &from, 0));
    EXPECT_EQ(std::string(buffer, 6), "123456");
    EXPECT_EQ(buffer[6], '#');
}

TEST_F(OnlineNetworkingTest, AServerThatSpeaksFirstWaitsForTheUsersAccept) {
    const uint64_t server = StartServer();
    Listen(kCallbackP2PSessionRequest, false, "client");
    OnlineNetworking* user = GetUserNetworking();
    OnlineNetworking* host = GetGameServerNetworking();
    ASSERT_TRUE(host->SendP2PPacket(kNetUser, "one", 3, P2PSendType::Unreliable, 0));
    // The request is meant for the user's side, so the server's pump must not deliver it.
    RunGameServerCallbacks();
    EXPECT_TRUE(m_heard.empty());
    RunCallbacks();
    ASSERT_EQ(m_heard.size(), 1u);
    EXPECT_EQ(RequestedId(m_heard[0]), server);
    // The packet is held back until the accept. The size pointer may be null when only the yes or
    // no matters.
    EXPECT_FALSE(user->IsP2PPacketAvailable(nullptr, 0));

    // Closing drops the held packet; the next one asks again.
    ASSERT_TRUE(user->CloseP2PSessionWithUser(server));
    // The first close removed the session, so there is nothing left to close a second time or to
    // accept.
    EXPECT_FALSE(user->CloseP2PSessionWithUser(server));
    EXPECT_FALSE(user->AcceptP2PSessionWithUser(server));
    ASSERT_TRUE(host->SendP2PPacket(kNetUser, "two", 3, P2PSendType::Unreliable, 0));
    RunCallbacks();
    // The log was not cleared, so 2 means one request from before the close and one new request
    // after it.
    EXPECT_EQ(m_heard.size(), 2u);
    ASSERT_TRUE(user->AcceptP2PSessionWithUser(server));
    char text[4];
    uint32_t size = 0;
    ASSERT_TRUE(user->ReadP2PPacket(text, sizeof text, &size, nullptr, 0));
    EXPECT_EQ(std::string(text, size), "two");
    // Only "two" was waiting. Had the close kept "one", it would have been read first and
    // something would still be left here.
    EXPECT_FALSE(user->IsP2PPacketAvailable(nullptr, 0));
}

TEST_F(OnlineNetworkingTest, AnEndpointThatNobodyReadsStopsTakingPacketsAtItsBound) {
    const uint64_t server = StartServer();
    OnlineNetworking* user = GetUserNetworking();
    // Nothing has been accepted yet, so held packets count towards the bound too. Each carries its
    // own index, which later shows which one was read.
    for (uint32_t i = 0; i < kMaxEndpointPackets; ++i)
        ASSERT_TRUE(user->SendP2PPacket(server, &i, sizeof i, P2PSendType::Unreliable, 0)) << i;
    uint32_t extra = 0;
    EXPECT_FALSE(user->SendP2PPacket(server, &extra, sizeof extra, P2PSendType::Unreliable, 0));

    // Reading one makes room for one.
    OnlineNetworking* host = GetGameServerNetworking();
    ASSERT_TRUE(host->AcceptP2PSessionWithUser(kNetUser));
    uint32_t first = 99;
    ASSERT_TRUE(host->ReadP2PPacket(&first, sizeof first, nullptr, nullptr, 0));
    // Index 0 comes out first, so the refused packet did not push out the oldest one.
    EXPECT_EQ(first, 0u);
    EXPECT_TRUE(user->SendP2PPacket(server, &extra, sizeof extra, P2PSendType::Unreliable, 0));
    // One read freed exactly one place, and the send just before this took it.
    EXPECT_FALSE(user->SendP2PPacket(server, &extra, sizeof extra, P2PSendType::Unreliable, 0));
}

TEST_F(OnlineNetworkingTest, TheByteBoundHoldsForLargePackets) {
    const uint64_t server = StartServer();
    OnlineNetworking* user = GetUserNetworking();
    const std::vector<uint8_t> large(kMaxP2PPacket, 1);
    // Integer division rounds down to the number of whole packets that fit, so one more of the
    // same size goes past kMaxEndpointBytes.
    const uint32_t fitting = kMaxEndpointBytes / kMaxP2PPacket;
    for (uint32_t i = 0; i < fitting; ++i)
        ASSERT_TRUE(user->SendP2PPacket(server, large.data(), kMaxP2PPacket, P2PSendType::Unreliable, 0))
            << i;
    EXPECT_FALSE(user->SendP2PPacket(server, large.data(), kMaxP2PPacket, P2PSendType::Unreliable, 0));
    // Closing the session frees what was held for it.
    ASSERT_TRUE(GetGameServerNetworking()->CloseP2PSessionWithUser(kNetUser));
    EXPECT_TRUE(user->SendP2PPacket(server, large.data(), kMaxP2PPacket, P2PSendType::Unreliable, 0));
}

TEST_F(OnlineNetworkingTest, TheUsersEndpointExistsOnlyWithASignedInUser) {
    const uint64_t server = StartServer();
    OnlineNetworking* user = GetUserNetworking();
    ASSERT_NE(user, nullptr);
    // Sending opens the user's side, so the server's "y" is readable before the sign-out. The
    // refusals below then come from the missing user and not from a packet still waiting for an
    // accept.
    ASSERT_TRUE(user->SendP2PPacket(server, "x", 1, P2PSendType::Unreliable, 0));
    ASSERT_TRUE(GetGameServerNetworking()->SendP2PPacket(kNetUser, "y", 1, P2PSendType::Unreliable, 0));

    GetOnlineService().Shutdown();
    EXPECT_EQ(GetUserNetworking(), nullptr);
    // The pointer was fetched before the shutdown and is used on purpose: calls through it have to
    // be refused while nobody is signed in.
    EXPECT_FALSE(user->SendP2PPacket(server, "x", 1, P2PSendType::Unreliable, 0));
    EXPECT_FALSE(user->IsP2PPacketAvailable(nullptr, 0));

    // Another user starts with nothing of the first one's.
    ASSERT_TRUE(GetOnlineService().StartupAs((m_root / "Online").c_str(), "other", kNetUser + 1));
    ASSERT_NE(GetUserNetworking(), nullptr);
    EXPECT_FALSE(GetUserNetworking()->IsP2PPacketAvailable(nullptr, 0));
    P2PSessionState state;
    EXPECT_FALSE(GetUserNetworking()->GetP2PSessionState(server, &state));
}

// ---- game server -----------------------------------------------------------------------------------

TEST_F(OnlineNetworkingTest, StartingTheGameServerNeedsBothPortsAndOneRunningAtATime) {
    EXPECT_EQ(GetGameServerNetworking(), nullptr);
    // Either port being 0 stops the start and leaves nothing running, so the valid start below is
    // not taken for a second one.
    EXPECT_FALSE(GameServerInit(0, 0, 27016, "1.0"));
    EXPECT_FALSE(GameServerInit(0, 27015, 0, "1.0"));
    EXPECT_FALSE(GameServerIsRunning());
    // The version text may be null. The ports are what decide.
    EXPECT_TRUE(GameServerInit(0, 27015, 27016, nullptr));
    EXPECT_TRUE(GameServerIsRunning());
    EXPECT_NE(GetGameServerNetworking(), nullptr);
    EXPECT_FALSE(GameServerInit(0, 27015, 27016, "1.0"));
}

TEST_F(OnlineNetworkingTest, LogOnIsHeardAtTheNextGameServerPumpAndNotBefore) {
    Listen(kCallbackServersConnected, true, "server");
    Listen(kCallbackServersConnected, false, "client");
    Listen(kCallbackServersDisconnected, true, "server");
    GameServerLogOn(); // not running: nothing
    ASSERT_TRUE(GameServerInit(0, kGamePort, kGamePort + 1, "1.0"));
    // A log-on asked for before the start is not remembered: starting and pumping give neither an
    // id nor a callback.
    RunGameServerCallbacks();
    EXPECT_EQ(GameServerId(), 0u);
    // Before its log-on the server cannot send: it has no id to send from.
    EXPECT_FALSE(GetGameServerNetworking()->SendP2PPacket(kNetUser, "x", 1, P2PSendType::Unreliable, 0));

    GameServerLogOn();
    // The id is there as soon as the log-on is requested, but the server counts as logged on only
    // after its own pump has delivered the callback.
    const uint64_t id = GameServerId();
    EXPECT_TRUE(IsValidOnlineId(id));
    EXPECT_EQ(OnlineIdAccountType(id), kAccountTypeAnonGameServer);
    EXPECT_FALSE(GameServerIsLoggedOn());
    RunCallbacks();
    EXPECT_TRUE(m_heard.empty());
    EXPECT_FALSE(GameServerIsLoggedOn());
    RunGameServerCallbacks();
    ASSERT_EQ(m_heard.size(), 1u);
    EXPECT_EQ(m_heard[0].callback, kCallbackServersConnected);
    EXPECT_EQ(m_heard[0].tag, "server");
    EXPECT_TRUE(GameServerIsLoggedOn());

    GameServerLogOff();
    // Logging off takes the id away at once, while the disconnected callback waits for the next
    // pump.
    EXPECT_EQ(GameServerId(), 0u);
    RunGameServerCallbacks();
    ASSERT_EQ(m_heard.size(), 2u);
    EXPECT_EQ(m_heard[1].callback, kCallbackServersDisconnected);
    EXPECT_FALSE(GameServerIsLoggedOn());

    GameServerLogOn();
    EXPECT_NE(GameServerId(), 0u);
    // A second log-on gives a new id, so an id kept from the first one no longer names this
    // server.
    EXPECT_NE(GameServerId(), id);
}

TEST_F(OnlineNetworkingTest, ARefusedLogOnIsHeardAsAFailureAndGivesNoId) {
    Listen(kCallbackServersConnected, true, "connected");
    Listen(kCallbackServerConnectFailure, true, "refused");
    ASSERT_TRUE(GameServerInit(0, kGamePort, kGamePort + 1, "1.0"));
    // The switch has to be set before the log-on. The refusal then arrives through the pump like a
    // success would, with no id in between.
    SetGameServerLogOnRefused(true);
    GameServerLogOn();
    EXPECT_EQ(GameServerId(), 0u);
    RunGameServerCallbacks();
    ASSERT_EQ(m_heard.size(), 1u);
    EXPECT_EQ(m_heard[0].tag, "refused");
    EXPECT_FALSE(GameServerIsLoggedOn());
    // The switch goes with a reset; then the log-on succeeds.
    ResetOnlineNetworking();
    // A second start is refused while a server runs, so this one succeeding shows that the reset
    // also stopped the first server.
    ASSERT_TRUE(GameServerInit(0, kGamePort, kGamePort + 1, "1.0"));
    GameServerLogOn();
    RunGameServerCallbacks();
    EXPECT_TRUE(GameServerIsLoggedOn());
}

TEST_F(OnlineNetworkingTest, ShutdownDropsTheServersPacketsAndQueuedCallbacks) {
    Listen(kCallbackServersConnected, true, "server");
    Listen(kCallbackP2PSessionRequest, true, "server");
    ASSERT_TRUE(GameServerInit(0, kGamePort, kGamePort + 1, "1.0"));
    // No pump follows, so the connected callback is still queued, along with the session request
    // that the user's packet raises, when the shutdown comes.
    GameServerLogOn();
    const uint64_t server = GameServerId();
    OnlineNetworking* user = GetUserNetworking();
    ASSERT_TRUE(user->SendP2PPacket(server, "lost", 4, P2PSendType::Unreliable, 0));

    GameServerShutdown();
    EXPECT_FALSE(GameServerIsRunning());
    EXPECT_FALSE(GameServerIsLoggedOn());
    EXPECT_EQ(GameServerId(), 0u);
    EXPECT_EQ(GetGameServerNetworking(), nullptr);
    RunGameServerCallbacks();
    EXPECT_TRUE(m_heard.empty());
    // The old id reaches nobody now.
    EXPECT_TRUE(user->SendP2PPacket(server, "void", 4, P2PSendType::Unreliable, 0));

    ASSERT_TRUE(GameServerInit(0, kGamePort, kGamePort + 1, "1.0"));
    EXPECT_FALSE(GetGameServerNetworking()->IsP2PPacketAvailable(nullptr, 0));
    P2PSessionState state;
    // The new server inherits neither the packet nor the session that the user opened with the old
    // one.
    EXPECT_FALSE(GetGameServerNetworking()->GetP2PSessionState(kNetUser, &state));
}

} // namespace
} // namespace kyv::online
