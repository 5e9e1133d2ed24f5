#pragma once
// The frame's break sound requests: breakables ask for their break sounds
// while the frame's entities update, and the game logic plays the 4 nearest
// once a frame through the sound system (positioned, at full volume). A
// break far from every listener is not heard and not listed.
//
// Limits: at most 16 requests a frame (a 17th is dropped until the next
// Update); none farther than 50 units from the nearer listener.
//
// Main thread only. A plain global list, not an entity.
#include <cstdint>

#include "core/Math.h"
#include "sound/SoundSystem.h"

namespace kyv::game {

class BreakSoundsList {
public:
    static constexpr uint32_t kMaxRequests = 16;
    static constexpr uint32_t kMaxPlayed = 4;
    static constexpr float kMaxDistance = 50.0f;

    struct Request {
        CueId cue = kNoCueId;
        Vec3 position;
    };

    // Plays one request; the default is the sound system's PlayCueById
    // (flags 3, volume 1, at the position). Answers the cue's handle (-1:
    // none).
    using PlayFn = CueHandle (*)(CueId cue, const Vec3& position);

    // Requests the cue at the position. Dropped, in this order: a null or
    // empty name, s_soundEnable 0 or no available sound system, 16 requests
    // listed, a cue no bank has ("BreakSoundsList::PlaySound: could not find
    // sound '%s'", ERROR), a position farther than 50 units from the nearer
    // listener (or not a number).
    static void PlaySound(const char* cue, const Vec3& position);
    // Plays the 4 nearest requests (equal distances: the earlier request
    // first), skipping one whose cue is that of the request just before it
    // in that order, and empties the list. A cue that does not start is
    // logged ("Failed to play break sound", ERROR). Requests made while it
    // plays wait for the next Update.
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
