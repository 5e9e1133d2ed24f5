// The level queue of gameplay test runs, and the gameplay type names.
#include "world/player/LevelQueue.h"

#include <cassert>

#include "core/CommandBuffer.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "world/player/ServerSettingHooks.h"

namespace kyv::ai {

Cvar g_svGameMode("sv_gameMode", "0", "The gameplay type of the next level (0 none, 1 to 15)", CVAR_NETSYNC, 0,
                  kGameplayTypeCount, OnServerLevelSettingChanged);

namespace {

constexpr const char* kGameplayTypeNames[kGameplayTypeCount] = {
    "Offroad_Race", "Reversi",   "Destruction_Zone", "Ravock",        "Pathfinder",
    "Gate_Hunt",    "Mark_Gate", "Jamboree",         "Capture_Flag",  "Return_Flag",
    "Chase_Flag",   "Greed",     "Time_Attack",      "Knockout_Race", "Mission_Script",
};

LevelQueue g_levelQueue;
bool g_levelTestRun = false;

} // namespace

const char* GetGameplayTypeName(int32_t type) {
    if (type < 1 || type > kGameplayTypeCount) return "";
    return kGameplayTypeNames[type - 1];
}

int32_t FindGameplayTypeByName(const char* name) {
    if (name == nullptr) return 0;
    for (int32_t type = 1; type <= kGameplayTypeCount; ++type)
        if (StrCmp(name, kGameplayTypeNames[type - 1]) == 0) return type;
    return 0;
}

bool IsPlainCommandWord(const char* text) {
    if (text == nullptr) return true;
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == ';' || c == '"' || c == '\'' || c == '#' || c < 0x20 || c == 0x7F) return false;
        if (c == '/' && p[1] == '/') return false;
    }
    return true;
}

// ---- The ring buffer ------------------------------------------------------------------

void LevelQueue::Push(const LevelQueueEntry& entry) {
    if (m_entries.empty()) Grow(2);
    m_entries[m_tail] = entry;
    const uint32_t capacity = GetCapacity();
    if ((m_tail + 1) % capacity == m_head) {
        // Full: the slot after the new entry is the oldest one.
        Grow(capacity * 4);
        ++m_tail;
    } else {
        m_tail = (m_tail + 1) % capacity;
    }
}

bool LevelQueue::Pop(LevelQueueEntry& out) {
    if (IsEmpty()) return false;
    out = m_entries[m_head];
    m_head = (m_head + 1) % GetCapacity();
    return true;
}

uint32_t LevelQueue::GetCount() const {
    if (m_entries.empty()) return 0;
    return (m_tail + GetCapacity() - m_head) % GetCapacity();
}

void LevelQueue::Grow(uint32_t capacity) {
    const uint32_t old = GetCapacity();
    if (capacity <= old) return;
    m_entries.resize(capacity);
    // A filled part that wraps round the end keeps its order: the entries
    // from the head to the old end move to the new end.
    if (m_tail < m_head) {
        const uint32_t moved = old - m_head;
        for (uint32_t i = moved; i-- > 0;) m_entries[capacity - moved + i] = m_entries[m_head + i];
        m_head = capacity - moved;
    }
    assert(m_tail < m_head || m_head == 0);
}

// ---- The program's queue --------------------------------------------------------------

LevelQueue& GetLevelQueue() {
    return g_levelQueue;
}

void LevelQueue_Push(const char* level, int32_t mode) {
    LevelQueueEntry entry;
    entry.m_level = level;
    entry.m_mode = mode;
    g_levelQueue.Push(entry);
}

bool LevelQueue_Pop(LevelQueueEntry& out) {
    return g_levelQueue.Pop(out);
}

void LevelQueue_Clear() {
    g_levelQueue.Clear();
    g_levelTestRun = false;
}

void LevelQueue_PlayNext() {
    LevelQueueEntry entry;
    if (!g_levelQueue.Pop(entry)) {
        g_levelTestRun = false;
        return;
    }
    g_levelTestRun = true;
    g_svGameMode.SetInt(entry.m_mode);
    if (!IsPlainCommandWord(entry.m_level.c_str())) {
        KYV_LOG_ERROR("LevelQueue: the level name of an entry refused: it holds ';', a quote, a control "
                      "character or a comment mark");
        return;
    }
    FixedString<PathString::kCapacity + 8> command("map ");
    command.Append(entry.m_level.c_str());
    // Ahead of what the buffer still holds: a script that waits before it
    // quits must not hold the next level back until after its quit.
    GetActiveCommandBuffer().Prepend(command.c_str());
}

bool LevelQueue_IsTestRun() {
    return g_levelTestRun;
}

} // namespace kyv::ai
