#pragma once
// Lobbies of the local online stand-in (see OnlineService.h). They live in
// this process only: a game finds the lobbies it (or a test) made itself.
//
// A lobby has an owner, a member limit, its members, string data under keys,
// a game server id (0: none), a joinable flag and a type: a private lobby is
// only entered by invitation and never listed. A member entering or leaving
// posts the client callback kCallbackLobbyChatUpdate (a LobbyChatUpdate
// record, OnlineNetworking.h) for the next RunCallbacks. A list request
// picks the public joinable lobbies whose data match every equality filter (the value read as
// a whole decimal integer; a missing or non-numeric value never matches), in
// creation order, at most the request's count; like the service it stands in
// for it answers later: at the next RunFrame, through the list handler.
//
// Limits: kMaxLobbies lobbies, kMaxLobbyMembers members each, kMaxLobbyData
// keys each, keys up to kMaxLobbyKey and values up to kMaxLobbyValue bytes;
// whatever is over is refused. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace kyv::online {

inline constexpr uint32_t kMaxLobbies = 256;
inline constexpr uint32_t kMaxLobbyMembers = 250;
inline constexpr uint32_t kMaxLobbyData = 64;
inline constexpr uint32_t kMaxLobbyKey = 255;
inline constexpr uint32_t kMaxLobbyValue = 8192;
inline constexpr uint32_t kMaxLobbyFilters = 16;
// The count of a request that sets none.
inline constexpr uint32_t kDefaultLobbyListCount = 50;

// A list request's answer: the request's handle and the lobbies found.
using LobbyListHandler = void (*)(uint64_t request, const std::vector<uint64_t>& lobbies, void* context);

enum class LobbyType : uint8_t { Private = 0, Public = 2 };

class OnlineLobbies {
public:
    // A new joinable lobby owned (and joined) by the user; 0 for no owner, a
    // limit of 0 or above kMaxLobbyMembers, or when kMaxLobbies exist.
    uint64_t CreateLobby(uint64_t ownerId, uint32_t memberLimit, LobbyType type = LobbyType::Public);
    // Removes the lobby with its members; false when there is none.
    bool RemoveLobby(uint64_t lobby);
    bool IsValid(uint64_t lobby) const;
    // Adds the user as a member; true when already one; false for an unknown
    // or full lobby, one that is not joinable, or user 0.
    bool JoinLobby(uint64_t lobby, uint64_t userId);
    // Removes the member; the owner leaving hands the lobby to the next
    // member, the last one leaving removes it.
    void LeaveLobby(uint64_t lobby, uint64_t userId);

    // 0 for an unknown lobby.
    uint64_t GetOwner(uint64_t lobby) const;
    uint32_t GetMemberLimit(uint64_t lobby) const;
    uint32_t GetMemberCount(uint64_t lobby) const;
    bool IsMember(uint64_t lobby, uint64_t userId) const;
    // False for an unknown lobby, an empty or long key, a long value or a
    // new key past kMaxLobbyData.
    bool SetData(uint64_t lobby, const char* key, const char* value);
    // The value; "" when missing or for an unknown lobby.
    const char* GetData(uint64_t lobby, const char* key) const;
    bool SetGameServer(uint64_t lobby, uint64_t serverId);
    uint64_t GetGameServer(uint64_t lobby) const;
    bool SetJoinable(uint64_t lobby, bool joinable);
    bool IsJoinable(uint64_t lobby) const;

    // Filters and count for the next request (past kMaxLobbyFilters a
    // filter is dropped; a count of 0 stays at the default).
    void AddNumericalFilter(const char* key, int32_t value);
    void AddResultCountFilter(uint32_t count);
    // Sends the request with the filters given since the last one; the
    // handle it answers with (never 0).
    uint64_t RequestLobbyList();
    // The handler answers of later frames go to; null drops them.
    void SetListHandler(LobbyListHandler handler, void* context);
    // Answers the requests sent before this call.
    void RunFrame();
    // Whether requests wait for RunFrame.
    bool HasPendingRequests() const { return !m_pending.empty(); }

    // Removes every lobby, filter and waiting request (tests, shutdown).
    void Clear();

private:
    struct Lobby {
        uint64_t m_id = 0;
        uint64_t m_owner = 0;
        uint32_t m_memberLimit = 0;
        bool m_joinable = true;
        LobbyType m_type = LobbyType::Public;
        uint64_t m_gameServer = 0;
        std::vector<uint64_t> m_members;
        std::vector<std::pair<std::string, std::string>> m_data;
    };
    struct Filter {
        std::string m_key;
        int32_t m_value = 0;
    };
    struct Request {
        uint64_t m_handle = 0;
        std::vector<Filter> m_filters;
        uint32_t m_count = kDefaultLobbyListCount;
    };

    Lobby* Find(uint64_t lobby);
    const Lobby* Find(uint64_t lobby) const;
    static bool Matches(const Lobby& lobby, const Request& request);

    std::vector<Lobby> m_lobbies; // creation order
    Request m_next;
    std::vector<Request> m_pending;
    uint64_t m_nextLobbyId = 0x0186000000000001ull;
    uint64_t m_nextRequest = 1;
    LobbyListHandler m_handler = nullptr;
    void* m_handlerContext = nullptr;
};

// A lobby value read as a whole decimal int32 (the filters' reading); false
// for null, empty, out-of-range or any other text.
bool ParseLobbyNumber(const char* text, int32_t& out);
// The value as ParseLobbyNumber reads it; 0 when it is no such number.
int32_t LobbyNumberOr0(const char* text);

// The program's lobbies.
OnlineLobbies& GetOnlineLobbies();

} // namespace kyv::online
