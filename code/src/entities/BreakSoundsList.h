#pragma once
// The frame's break sound requests: breakables ask for their break sounds
// while the frame's entities update, and the game logic plays the requests
// once a frame through the sound system's cues (positioned, at full volume).
// A break far from every listener is not heard and not listed.
//
// Limits: at most 16 requests a frame (a 17th is dropped until the next
// Update); none farther than 50 units from the nearest listener; cue names of
// at most 63 characters.
//
// Main thread only. A plain global list, not an entity.
#include <cstdint>

#include "core/FixedString.h"
#include "core/Math.h"

namespace kyv::game {

class BreakSoundsList {
public:
    static constexpr uint32_t kMaxRequests = 16;
    static constexpr uint32_t kMaxCueNameLength = 63;
    static constexpr float kMaxDistance = 50.0f;

    struct Request {
        FixedString<kMaxCueNameLength> cue;
        Vec3 position;
    };

    // Plays one request; the default plays the cue through the sound system
    // (positioned, volume 1), nothing without a sound system.
    using PlayFn = void (*)(const char* cue, const Vec3& position);

    // Requests the cue at the position. Dropped: a null or empty name, a name
    // longer than 63 characters (ERROR), a request farther than 50 units from
    // the nearest listener of the sound system (without a sound system no
    // listener is measured), any request while 16 are listed.
    static void PlaySound(const char* cue, const Vec3& position);
    // Plays every request listed, once each, in the order they came, and
    // empties the list (requests made while it plays wait for the next
    // Update).
    static void Update();
    // Drops every request (a level is cleared).
    static void Clear();

    static uint32_t GetCount();
    // Request index (0 .. GetCount() - 1; null past the end).
    static const Request* GetRequest(uint32_t index);

    // Replaces how a request is played (tests); null restores the sound
    // system.
    static void SetPlayFunction(PlayFn play);
};

} // namespace kyv::game
