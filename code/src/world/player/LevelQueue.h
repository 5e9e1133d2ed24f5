#pragma once
// The level queue: levels with their gameplay types, played one after the
// other by a gameplay test run (test_gameplays); the gameplay types and their
// names; the cvar that names the next level's gameplay. Only what the level
// commands need until the gameplay rules exist. Main thread only.
#include <cstdint>
#include <vector>

#include "core/Cvar.h"
#include "core/FixedString.h"

namespace kyv::ai {

// "sv_gameMode": the gameplay type (0 none, 1 to 15) of the next level.
extern Cvar g_svGameMode;

constexpr int32_t kGameplayTypeCount = 15;

// The name of a gameplay type 1 to 15; "" for any other value.
const char* GetGameplayTypeName(int32_t type);
// The type 1 to 15 whose name equals name exactly (case counts); 0 when none
// does (null included).
int32_t FindGameplayTypeByName(const char* name);

// Whether text may be written into command text as one word of a command:
// it holds no ';', no quote and no control character, so it can neither end
// its command nor start another, and no '#' or "//", which would cut the
// command short. A null text counts as the empty one.
bool IsPlainCommandWord(const char* text);

struct LevelQueueEntry {
    PathString m_level; // a level path as FindLevelMap gives it
    int32_t m_mode = 0; // gameplay type
};

// A ring buffer of entries that grows as it fills: to 2 entries at the first
// push, then to four times its capacity whenever a push fills it, keeping
// the order of the entries across the wrap.
class LevelQueue {
public:
    void Push(const LevelQueueEntry& entry);
    // Copies the oldest entry into out and drops it; false (out unchanged)
    // when the queue is empty.
    bool Pop(LevelQueueEntry& out);
    // Empties the queue; the storage stays.
    void Clear() { m_head = m_tail = 0; }
    bool IsEmpty() const { return m_head == m_tail; }
    uint32_t GetCount() const;
    uint32_t GetCapacity() const { return uint32_t(m_entries.size()); }

private:
    void Grow(uint32_t capacity);

    std::vector<LevelQueueEntry> m_entries;
    uint32_t m_head = 0; // next entry to play
    uint32_t m_tail = 0; // next free slot
};

// The program's queue.
LevelQueue& GetLevelQueue();
void LevelQueue_Push(const char* level, int32_t mode);
bool LevelQueue_Pop(LevelQueueEntry& out);
// Empties the queue and ends the test run.
void LevelQueue_Clear();
// Plays the oldest entry: the test run goes on, sv_gameMode takes the
// entry's type and "map <level>" goes in front of what the command buffer
// still holds (it runs at the next command pass, ahead of waiting commands). An empty
// queue ends the test run and loads nothing. An entry whose level is no plain
// command word is dropped with an ERROR and nothing is loaded.
void LevelQueue_PlayNext();
// True from the moment an entry is played until the queue is found empty.
bool LevelQueue_IsTestRun();

} // namespace kyv::ai
