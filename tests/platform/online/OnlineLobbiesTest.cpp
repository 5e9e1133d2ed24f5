// The stand-in's lobbies: list requests answered at the next frame with the
// joinable lobbies that match every equality filter, in creation order, cut
// to the count; lobby values read as numbers; members, owners and the limits
// on lobbies, filters and data; private lobbies never listed; the member
// notices of entering and leaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/online/OnlineLobbies.h"
#include "platform/online/OnlineNetworking.h"

namespace kyv::online {
namespace {

// Small offsets from kLocalIdBase; NoteChange below subtracts the base again, so the host shows as
// 1 and the guest as 2.
constexpr uint64_t kHost = kLocalIdBase + 1;
constexpr uint64_t kGuest = kLocalIdBase + 2;

// One answered list request. It holds its own copy of the ids, so tests can look at them after the
// handler has returned.
struct Answer {
    uint64_t request = 0;
    std::vector<uint64_t> lobbies;
};

void NoteAnswer(uint64_t request, const std::vector<uint64_t>& lobbies, void* context) {
    static_cast<std::vector<Answer>*>(context)->push_back(Answer{request, lobbies});
}

// Collects the answers to list requests in m_answers. The handler gets the vector's address as its
// context, so tests clear that vector between requests rather than replace it.
class Lobbies : public ::testing::Test {
protected:
    void SetUp() override { m_lobbies.SetListHandler(&NoteAnswer, &m_answers); }

    // Makes a lobby owned by kHost with room for 8. Joinable is set last, after the data, and the
    // order of calls to Make is the order the lists must keep.
    uint64_t Make(std::initializer_list<std::pair<const char*, const char*>> data, bool joinable = true) {
        const uint64_t lobby = m_lobbies.CreateLobby(kHost, 8);
        for (const auto& [key, value] : data) EXPECT_TRUE(m_lobbies.SetData(lobby, key, value)) << key;
        m_lobbies.SetJoinable(lobby, joinable);
        return lobby;
    }

    OnlineLobbies m_lobbies;
    std::vector<Answer> m_answers;
};

TEST_F(Lobbies, ListsMatchEveryEqualityFilterInCreationOrderUpToTheCount) {
    const uint64_t a = Make({{"gameType", "0"}, {"gameMode", "3"}});
    const uint64_t b = Make({{"gameType", "1"}, {"gameMode", "3"}});
    const uint64_t c = Make({{"gameType", "0"}, {"gameMode", "3x"}}); // no number
    const uint64_t d = Make({{"gameType", "0"}});                     // no mode
    // Has the same data as a, so only its joinable flag keeps it out of the results.
    const uint64_t e = Make({{"gameType", "0"}, {"gameMode", "3"}}, false);
    const uint64_t f = Make({{"gameType", "0"}, {"gameMode", "-2"}});
    (void)e;
    const struct {
        const char* what;
        std::vector<std::pair<const char*, int32_t>> filters;
        uint32_t count; // 0: none given
        std::vector<uint64_t> expected;
    } cases[] = {
        {"no filter", {}, 0, {a, b, c, d, f}},
        {"unranked", {{"gameType", 0}}, 0, {a, c, d, f}},
        {"unranked mode 3", {{"gameType", 0}, {"gameMode", 3}}, 0, {a}},
        {"negative value", {{"gameMode", -2}}, 0, {f}},
        {"count 2", {{"gameType", 0}}, 2, {a, c}},
        {"unknown key", {{"bots", 0}}, 0, {}},
    };
    // Filters collect until RequestLobbyList, which uses them up. If they carried over, the
    // "negative value" case would still ask for gameMode 3 and find nothing instead of f.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        m_answers.clear();
        for (const auto& [key, value] : test.filters) m_lobbies.AddNumericalFilter(key, value);
        m_lobbies.AddResultCountFilter(test.count);
        const uint64_t request = m_lobbies.RequestLobbyList();
        EXPECT_NE(request, 0u);
        EXPECT_TRUE(m_answers.empty()); // not before the next frame
        m_lobbies.RunFrame();
        ASSERT_EQ(m_answers.size(), 1u);
        EXPECT_EQ(m_answers[0].request, request);
        // A lobby lacking the key, or holding text that is no number, fails the filter even when
        // it asks for 0: "bots" equal to 0 matches none, and c with "3x" doesn't match 3.
        EXPECT_EQ(m_answers[0].lobbies, test.expected);
    }
    // Past kMaxLobbyFilters a filter is dropped: a 17th that no lobby
    // matches changes nothing.
    m_answers.clear();
    // Fills every filter slot with the same condition, which selects a, c, d and f however often
    // it is repeated.
    for (uint32_t i = 0; i < kMaxLobbyFilters; ++i) m_lobbies.AddNumericalFilter("gameType", 0);
    // If this filter were kept, the list would be empty, since no lobby has "bots".
    m_lobbies.AddNumericalFilter("bots", 0);
    m_lobbies.RequestLobbyList();
    m_lobbies.RunFrame();
    ASSERT_EQ(m_answers.size(), 1u);
    EXPECT_EQ(m_answers[0].lobbies, (std::vector<uint64_t>{a, c, d, f}));
}

TEST(LobbyNumbers, OnlyAWholeDecimalInt32IsANumber) {
    const struct {
        const char* text;
        bool number;
        int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"-2", true, -2},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
        {"3x", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {nullptr, false, 0},
    };
    // The two readers differ in how they report bad text: ParseLobbyNumber returns false, while
    // LobbyNumberOr0 gives 0. The failing rows therefore hold 0 as their value, which only the
    // second reader is checked against.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        int32_t value = 7;
        EXPECT_EQ(ParseLobbyNumber(c.text, value), c.number);
        if (c.number) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(LobbyNumberOr0(c.text), c.value);
    }
}

TEST_F(Lobbies, ARequestSentWhileAnsweringWaitsForTheNextFrame) {
    Make({{"gameType", "0"}});
    struct Context {
        OnlineLobbies* lobbies;
        int answers = 0;
    } context{&m_lobbies};
    // Replaces the handler from SetUp. The lambda captures nothing so that it can be passed as a
    // plain function, and reaches its state through the context pointer.
    m_lobbies.SetListHandler(
        [](uint64_t, const std::vector<uint64_t>&, void* raw) {
            auto* self = static_cast<Context*>(raw);
            // Only the first answer sends another request; without the count there would be a new
            // one pending after each frame.
            if (self->answers++ == 0) self->lobbies->RequestLobbyList();
        },
        &context);
    m_lobbies.RequestLobbyList();
    m_lobbies.RunFrame();
    // Still 1: RunFrame must not answer a request added while it is handing out answers, or a
    // handler that always asks again would never let the frame end.
    EXPECT_EQ(context.answers, 1);
    EXPECT_TRUE(m_lobbies.HasPendingRequests());
    m_lobbies.RunFrame();
    EXPECT_EQ(context.answers, 2);
    EXPECT_FALSE(m_lobbies.HasPendingRequests());
}

TEST_F(Lobbies, MembersStayWithinTheLimitAndTheLastToLeaveRemovesTheLobby) {
    // An id of 0 means that no lobby was made: here for a missing owner, a limit of zero and a
    // limit above the maximum.
    EXPECT_EQ(m_lobbies.CreateLobby(0, 4), 0u);
    EXPECT_EQ(m_lobbies.CreateLobby(kHost, 0), 0u);
    EXPECT_EQ(m_lobbies.CreateLobby(kHost, kMaxLobbyMembers + 1), 0u);
    const uint64_t lobby = m_lobbies.CreateLobby(kHost, 2);
    ASSERT_NE(lobby, 0u);
    // The creator counts as a member, so a limit of 2 leaves room for one guest.
    EXPECT_EQ(m_lobbies.GetMemberCount(lobby), 1u);
    EXPECT_TRUE(m_lobbies.JoinLobby(lobby, kGuest));
    EXPECT_TRUE(m_lobbies.JoinLobby(lobby, kGuest));      // already in
    EXPECT_FALSE(m_lobbies.JoinLobby(lobby, kGuest + 1)); // full
    EXPECT_EQ(m_lobbies.GetMemberCount(lobby), 2u);

    m_lobbies.LeaveLobby(lobby, kHost);
    // When the owner leaves, the lobby lives on and the remaining member becomes its owner.
    EXPECT_EQ(m_lobbies.GetOwner(lobby), kGuest);
    m_lobbies.SetJoinable(lobby, false);
    // One of the two places is free again, so it is the joinable flag that refuses this, not the
    // limit.
    EXPECT_FALSE(m_lobbies.JoinLobby(lobby, kHost));
    m_lobbies.LeaveLobby(lobby, kGuest);
    EXPECT_FALSE(m_lobbies.IsValid(lobby));
    // A removed lobby's id can still be asked about: the limit reads as 0 and data as an empty
    // string, not null.
    EXPECT_EQ(m_lobbies.GetMemberLimit(lobby), 0u);
    EXPECT_STREQ(m_lobbies.GetData(lobby, "name"), "");

    // At most kMaxLobbies lobbies; removing one makes room.
    std::vector<uint64_t> made;
    // The lobby above is gone by now, so the full number of lobbies fits; one left over would make
    // the last of these fail with 0.
    for (uint32_t i = 0; i < kMaxLobbies; ++i) made.push_back(m_lobbies.CreateLobby(kHost, 2));
    EXPECT_EQ(std::count(made.begin(), made.end(), 0u), 0);
    EXPECT_EQ(m_lobbies.CreateLobby(kHost, 2), 0u);
    EXPECT_TRUE(m_lobbies.RemoveLobby(made[5]));
    EXPECT_NE(m_lobbies.CreateLobby(kHost, 2), 0u);
}

TEST_F(Lobbies, DataKeysAndValuesHaveLimits) {
    const uint64_t lobby = m_lobbies.CreateLobby(kHost, 4);
    const std::string longKey(kMaxLobbyKey + 1, 'k');
    const std::string longValue(kMaxLobbyValue + 1, 'v');
    EXPECT_FALSE(m_lobbies.SetData(lobby, "", "x"));
    EXPECT_FALSE(m_lobbies.SetData(lobby, longKey.c_str(), "x"));
    EXPECT_FALSE(m_lobbies.SetData(lobby, "name", longValue.c_str()));
    // Only one lobby exists in this test, so the next id belongs to none.
    EXPECT_FALSE(m_lobbies.SetData(lobby + 1, "name", "x"));
    // All kMaxLobbyData keys fit, which also shows that the refused calls above used up no entry.
    for (uint32_t i = 0; i < kMaxLobbyData; ++i)
        EXPECT_TRUE(m_lobbies.SetData(lobby, ("k" + std::to_string(i)).c_str(), "1"));
    EXPECT_FALSE(m_lobbies.SetData(lobby, "one_more", "1"));
    EXPECT_TRUE(m_lobbies.SetData(lobby, "k0", "replaced")); // an old key may change
    EXPECT_STREQ(m_lobbies.GetData(lobby, "k0"), "replaced");
}

} // namespace
} // namespace kyv::online

namespace kyv::online {
namespace {

TEST_F(Lobbies, APrivateLobbyIsJoinedButNeverListed) {
    const uint64_t open = m_lobbies.CreateLobby(kHost, 4);
    const uint64_t invited = m_lobbies.CreateLobby(kHost, 4, LobbyType::Private);
    ASSERT_NE(invited, 0u);
    m_lobbies.RequestLobbyList();
    m_lobbies.RunFrame();
    ASSERT_EQ(m_answers.size(), 1u);
    // Both lobbies are new and joinable by default, so the type alone keeps the private one out.
    // Joining it by its id still works.
    EXPECT_EQ(m_answers[0].lobbies, std::vector<uint64_t>{open});
    EXPECT_TRUE(m_lobbies.JoinLobby(invited, kGuest));
    EXPECT_TRUE(m_lobbies.IsMember(invited, kGuest));
    EXPECT_FALSE(m_lobbies.IsMember(open, kGuest));
}

// Member notices as "user change", with the user as an offset from kLocalIdBase. Global, so a test
// has to clear it before use.
std::vector<std::string> g_changes;
void NoteChange(int32_t, const void* data, uint32_t size, void*) {
    LobbyChatUpdate update;
    ASSERT_EQ(size, sizeof update);
    // The notice arrives as untyped bytes, so it is copied into a real struct once the size is
    // known to match. A failed size check above returns before the copy.
    std::memcpy(&update, data, sizeof update);
    g_changes.push_back(std::to_string(update.userChanged - kLocalIdBase) + " " + std::to_string(update.change));
}

TEST_F(Lobbies, MembersEnteringAndLeavingAreHeardAtTheNextClientPump) {
    // Callbacks are registered outside the fixture, so networking is reset before and after the
    // test to keep them from mixing with other tests.
    ResetOnlineNetworking();
    g_changes.clear();
    RegisterCallback(kCallbackLobbyChatUpdate, false, &NoteChange, nullptr);
    const uint64_t lobby = m_lobbies.CreateLobby(kHost, 2);
    EXPECT_TRUE(m_lobbies.JoinLobby(lobby, kGuest));
    EXPECT_TRUE(m_lobbies.JoinLobby(lobby, kGuest));          // already a member: no notice
    EXPECT_FALSE(m_lobbies.JoinLobby(lobby, kLocalIdBase + 3)); // full
    m_lobbies.LeaveLobby(lobby, kLocalIdBase + 3);             // not a member
    m_lobbies.LeaveLobby(lobby, kHost);
    // The notices are queued by JoinLobby and LeaveLobby and handed over by RunCallbacks, not from
    // inside those calls.
    EXPECT_TRUE(g_changes.empty());
    RunCallbacks();
    const std::string entered = std::to_string(kLobbyMemberEntered);
    const std::string left = std::to_string(kLobbyMemberLeft);
    // Two notices in the order things happened: guest 2 entered, host 1 left. Creating the lobby
    // gives none for the host, nor do the repeated join, the refused join or the leave by a
    // non-member.
    EXPECT_EQ(g_changes, (std::vector<std::string>{"2 " + entered, "1 " + left}));
    ResetOnlineNetworking();
}

} // namespace
} // namespace kyv::online
