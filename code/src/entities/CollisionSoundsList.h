#pragma once
// The frame's collision sound requests: contacts ask for their materials'
// collision cues while the frame's entities update and collide, and the game
// logic plays the requests once a frame. A request for a cue already listed
// merges into it, so a pile of boxes landing at once plays each cue once.
//
// Limits: at most 64 requests a frame (a 65th cue is dropped until the next
// Update); cue names of at most 63 characters.
//
// Main thread only. A plain global list, not an entity.
#include <cstdint>

#include "core/FixedString.h"
#include "core/Math.h"

namespace kyv::game {

class CollisionSoundsList {
public:
    static constexpr uint32_t kMaxRequests = 64;
    static constexpr uint32_t kMaxCueNameLength = 63;

    struct Request {
        FixedString<kMaxCueNameLength> cue;
        Vec3 point;
        float volume = 0.0f; // 0 .. 1
        int32_t priority = 0; // higher is more important
    };

    // Plays one request; the default plays the cue through the sound
    // system (positioned, at the point), nothing without a sound system.
    using PlayFn = void (*)(const char* cue, const Vec3& point, float volume);

    // Requests the cue at the point. The volume is clamped to 0 .. 1 (not a
    // number: 0). A cue already listed takes the new point when the new
    // volume is louder than its own, the new priority, and the sum of both
    // volumes capped at 1. Dropped: a null or empty name, a name longer than
    // 63 characters (ERROR), a new cue while 64 are listed.
    static void PlaySound(const char* cue, const Vec3& point, float volume, int32_t priority);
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
