#pragma once
// The event a creature currently reacts to (a noise or another perceivable
// event): who caused it, where, how far it carries and until when. Each
// creature embeds one, starting empty, and saves it unchanged with its state
// as a 40-byte record:
//   0 sourceId i32, 4 secondId i32, 8 radius f32, 12 category i32,
//   16 kind i32, 20 expiry f32, 24 position 3 x f32, 36 next i32.
// Restore takes each field only while the image holds its bytes: a missing
// kind reads as 0, any other missing field keeps its value.
#include <cstdint>

#include "core/Math.h"

namespace kyv {
class BinaryBuffer;
} // namespace kyv

namespace kyv::ai {

class BaseEntity;

struct AiStimulus {
    static constexpr uint32_t kRecordSize = 40;

    int32_t sourceId = -1; // the entity that caused the event, -1 none
    int32_t secondId = -1; // always -1
    float radius = 0.0f;   // how far it can be perceived
    int32_t category = 0;  // sense mask: 1, 2 or 4
    int32_t kind = 0;      // kinds 3 and 6 follow their source
    float expiry = 0.0f;   // game time at which it ends
    Vec3 position;         // where it happened
    int32_t next = -1;     // list link, -1 at the end

    // Kinds 3 and 6: the source's current position while its id resolves;
    // otherwise position.
    Vec3 GetPosition() const;
    bool Save(BinaryBuffer& image) const;
    // False when the image ran short (what was there is taken).
    bool Restore(BinaryBuffer& image);
};

// The level's timed stimuli in 32 slots, linked into one list from Head()
// through each record's next (newest first). A slot whose expiry is past the
// game time is free; the list drops such slots whenever a stimulus is
// recorded, and walkers skip them before that. A stimulus with a source
// reuses the slot of the same source and kind, keeping its place in the
// list. Emptied when a level is cleared; never saved (entries live seconds).
class AiStimuli {
public:
    static constexpr int32_t kSlots = 32;

    // Records the stimulus, ending at now + duration. False (nothing
    // recorded) when every slot is in use.
    static bool Add(const BaseEntity* source, const Vec3& position, float radius, int32_t category,
                    float duration, int32_t kind, float now);
    // The slot in use of (sourceId, kind) when sourceId is not -1, else a
    // free slot; -1 when every slot is in use. Nothing is changed.
    static int32_t FindOrAllocate(int32_t sourceId, int32_t kind, float now);
    // The stimulus in use of that source and kind; null when none.
    static const AiStimulus* FindForSource(int32_t sourceId, int32_t kind, float now);
    static void Clear();
    // The stimuli still in use at now.
    static int32_t CountActive(float now);
    // The first slot of the list, -1 when it is empty; the next one is
    // Get(slot).next. Slots may have expired since they were linked: test
    // IsActive while walking.
    static int32_t Head();
    static bool IsActive(const AiStimulus& stimulus, float now) { return stimulus.expiry > now; }
    // Slot 0..31 (no check beyond an assert).
    static const AiStimulus& Get(int32_t slot);
};

} // namespace kyv::ai
