// Lobbies of the local online stand-in (see OnlineLobbies.h).
#include "platform/online/OnlineLobbies.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/online/OnlineNetworking.h"

namespace kyv::online {

// Leaves out untouched on failure. strtol skips leading blanks and takes a sign, so " 7" and "+7"
// both read as 7, while "7 " and "7x" are refused for what follows the digits.
bool ParseLobbyNumber(const char* text, int32_t& out) {
    if (text == nullptr || text[0] == '\0') return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Where long has 64 bits, a value beyond int32_t sets no errno and is caught by the range
    // test; where it has 32 bits, errno catches it.
    if (errno != 0 || end == text || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
    out = int32_t(value);
    return true;
}

// A result of 0 can mean the number 0 or unusable text; use ParseLobbyNumber where the two must be
// told apart.
int32_t LobbyNumberOr0(const char* text) {
    int32_t value = 0;
    return ParseLobbyNumber(text, value) ? value : 0;
}

// The pointer leads into m_lobbies, so do not hold it across CreateLobby, RemoveLobby or Clear.
OnlineLobbies::Lobby* OnlineLobbies::Find(uint64_t lobby) {
    for (Lobby& entry : m_lobbies)
        if (entry.m_id == lobby) return &entry;
    return nullptr;
}

const OnlineLobbies::Lobby* OnlineLobbies::Find(uint64_t lobby) const {
    for (const Lobby& entry : m_lobbies)
        if (entry.m_id == lobby) return &entry;
    return nullptr;
}

namespace {

void PostMemberChange(uint64_t lobby, uint64_t userId, uint32_t change) {
    LobbyChatUpdate update;
    update.lobby = lobby;
    update.userChanged = userId;
    update.change = change;
    PostCallback(kCallbackLobbyChatUpdate, false, &update, sizeof update);
}

} // namespace

uint64_t OnlineLobbies::CreateLobby(uint64_t ownerId, uint32_t memberLimit, LobbyType type) {
    // 0 is the failure answer here, and the getters give it for an unknown lobby as well.
    if (ownerId == 0 || memberLimit == 0 || memberLimit > kMaxLobbyMembers || m_lobbies.size() >= kMaxLobbies)
        return 0;
    Lobby lobby;
    lobby.m_id = m_nextLobbyId++;
    lobby.m_owner = ownerId;
    lobby.m_memberLimit = memberLimit;
    lobby.m_type = type;
    // The owner takes up one of the places, so a lobby with a limit of 1 is full from the start.
    // No member change is posted for the owner.
    lobby.m_members.push_back(ownerId);
    m_lobbies.push_back(std::move(lobby));
    // The local lobby has been moved from, so the number is read from the stored one.
    return m_lobbies.back().m_id;
}

// Posts no member change for those still inside; only JoinLobby and LeaveLobby do.
bool OnlineLobbies::RemoveLobby(uint64_t lobby) {
    const auto found = std::find_if(m_lobbies.begin(), m_lobbies.end(),
                                    [lobby](const Lobby& entry) { return entry.m_id == lobby; });
    if (found == m_lobbies.end()) return false;
    m_lobbies.erase(found);
    return true;
}

bool OnlineLobbies::IsValid(uint64_t lobby) const {
    return Find(lobby) != nullptr;
}

bool OnlineLobbies::JoinLobby(uint64_t lobby, uint64_t userId) {
    Lobby* entry = Find(lobby);
    if (entry == nullptr || userId == 0) return false;
    // Tested before the joinable flag and the limit, so a present member gets true even from a
    // closed or full lobby, and no second entry is posted.
    if (std::find(entry->m_members.begin(), entry->m_members.end(), userId) != entry->m_members.end())
        return true;
    if (!entry->m_joinable || entry->m_members.size() >= entry->m_memberLimit) return false;
    entry->m_members.push_back(userId);
    PostMemberChange(lobby, userId, kLobbyMemberEntered);
    return true;
}

void OnlineLobbies::LeaveLobby(uint64_t lobby, uint64_t userId) {
    Lobby* entry = Find(lobby);
    if (entry == nullptr) return;
    const auto member = std::find(entry->m_members.begin(), entry->m_members.end(), userId);
    if (member == entry->m_members.end()) return;
    entry->m_members.erase(member);
    PostMemberChange(lobby, userId, kLobbyMemberLeft);
    if (entry->m_members.empty()) {
        // entry is no longer valid after this call, and with no members left there is no front()
        // to become owner, so the return has to follow.
        RemoveLobby(lobby);
        return;
    }
    // Members stand in order of joining, so the longest-standing one takes over: if owner 7 leaves
    // 7, 8, 9, the new owner is 8.
    if (entry->m_owner == userId) entry->m_owner = entry->m_members.front();
}

bool OnlineLobbies::IsMember(uint64_t lobby, uint64_t userId) const {
    const Lobby* entry = Find(lobby);
    return entry != nullptr && userId != 0 &&
           std::find(entry->m_members.begin(), entry->m_members.end(), userId) != entry->m_members.end();
}

uint64_t OnlineLobbies::GetOwner(uint64_t lobby) const {
    const Lobby* entry = Find(lobby);
    return entry != nullptr ? entry->m_owner : 0;
}

uint32_t OnlineLobbies::GetMemberLimit(uint64_t lobby) const {
    const Lobby* entry = Find(lobby);
    return entry != nullptr ? entry->m_memberLimit : 0;
}

uint32_t OnlineLobbies::GetMemberCount(uint64_t lobby) const {
    const Lobby* entry = Find(lobby);
    return entry != nullptr ? uint32_t(entry->m_members.size()) : 0;
}

bool OnlineLobbies::SetData(uint64_t lobby, const char* key, const char* value) {
    Lobby* entry = Find(lobby);
    if (entry == nullptr || key == nullptr || value == nullptr) return false;
    const size_t keyLength = std::strlen(key);
    if (keyLength == 0 || keyLength > kMaxLobbyKey || std::strlen(value) > kMaxLobbyValue) return false;
    // An existing key is overwritten before the count is tested, so a lobby with its data full can
    // still change its values.
    for (auto& pair : entry->m_data)
        if (pair.first == key) {
            pair.second = value;
            return true;
        }
    if (entry->m_data.size() >= kMaxLobbyData) return false;
    entry->m_data.emplace_back(key, value);
    return true;
}

// The text belongs to the lobby: copy it if it must outlive a later SetData or the lobby's
// removal. A missing key and an empty value read alike.
const char* OnlineLobbies::GetData(uint64_t lobby, const char* key) const {
    const Lobby* entry = Find(lobby);
    if (entry == nullptr || key == nullptr) return "";
    for (const auto& pair : entry->m_data)
        if (pair.first == key) return pair.second.c_str();
    return "";
}

bool OnlineLobbies::SetGameServer(uint64_t lobby, uint64_t serverId) {
    Lobby* entry = Find(lobby);
    if (entry == nullptr) return false;
    entry->m_gameServer = serverId;
    return true;
}

uint64_t OnlineLobbies::GetGameServer(uint64_t lobby) const {
    const Lobby* entry = Find(lobby);
    return entry != nullptr ? entry->m_gameServer : 0;
}

// Affects later joins and searches; present members stay.
bool OnlineLobbies::SetJoinable(uint64_t lobby, bool joinable) {
    Lobby* entry = Find(lobby);
    if (entry == nullptr) return false;
    entry->m_joinable = joinable;
    return true;
}

bool OnlineLobbies::IsJoinable(uint64_t lobby) const {
    const Lobby* entry = Find(lobby);
    return entry != nullptr && entry->m_joinable;
}

void OnlineLobbies::AddNumericalFilter(const char* key, int32_t value) {
    // A filter past the limit is dropped silently, which makes the search wider than asked.
    if (key == nullptr || key[0] == '\0' || m_next.m_filters.size() >= kMaxLobbyFilters) return;
    // Filters gather in m_next until RequestLobbyList sends them, and a lobby must pass them all.
    m_next.m_filters.push_back(Filter{key, value});
}

void OnlineLobbies::AddResultCountFilter(uint32_t count) {
    // 0 leaves the earlier limit in place; otherwise the last call before the request counts.
    if (count != 0) m_next.m_count = count;
}

uint64_t OnlineLobbies::RequestLobbyList() {
    Request request = std::move(m_next);
    // A moved-from request may keep its old result count, so a fresh one is assigned to stop it
    // carrying over to the next search.
    m_next = Request();
    request.m_handle = m_nextRequest++;
    // Skips 0 when the counter wraps round.
    if (m_nextRequest == 0) m_nextRequest = 1;
    m_pending.push_back(std::move(request));
    return m_pending.back().m_handle;
}

void OnlineLobbies::SetListHandler(LobbyListHandler handler, void* context) {
    // Pending requests are not tied to a handler: the one set when RunFrame runs gets the answers.
    m_handler = handler;
    m_handlerContext = context;
}

bool OnlineLobbies::Matches(const Lobby& lobby, const Request& request) {
    if (!lobby.m_joinable || lobby.m_type != LobbyType::Public) return false;
    for (const Filter& filter : request.m_filters) {
        const auto pair = std::find_if(lobby.m_data.begin(), lobby.m_data.end(),
                                       [&filter](const auto& data) { return data.first == filter.m_key; });
        int32_t value = 0;
        // The value is compared as a number, so "07" passes a filter for 7; a lobby without the
        // key, or with text that is no number, fails.
        if (pair == lobby.m_data.end() || !ParseLobbyNumber(pair->second.c_str(), value) ||
            value != filter.m_value)
            return false;
    }
    return true;
}

void OnlineLobbies::RunFrame() {
    // Requests sent by a handler during this call wait for the next frame.
    std::vector<Request> answering;
    // Swapping also keeps the loop valid, since a handler that calls RequestLobbyList adds to
    // m_pending and not to the list being walked.
    answering.swap(m_pending);
    for (const Request& request : answering) {
        std::vector<uint64_t> found;
        for (const Lobby& lobby : m_lobbies) {
            // Lobbies are taken in the order they were created, so a limit of 2 gives the two
            // oldest matches.
            if (found.size() >= request.m_count) break;
            if (Matches(lobby, request)) found.push_back(lobby.m_id);
        }
        // A search without matches is still answered, with an empty list. If no handler is set,
        // the request is used up unanswered.
        if (m_handler != nullptr) m_handler(request.m_handle, found, m_handlerContext);
    }
}

// The counters go on from where they were, so earlier lobby numbers and request handles are not
// handed out again straight away. The handler stays set, and no member changes are posted.
void OnlineLobbies::Clear() {
    m_lobbies.clear();
    m_next = Request();
    m_pending.clear();
}

OnlineLobbies& GetOnlineLobbies() {
    static OnlineLobbies lobbies;
    return lobbies;
}

} // namespace kyv::online
