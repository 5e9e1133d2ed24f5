#pragma once
// The frame's collision sound requests: contacts ask for their materials'
// collision cues while the frame's entities update and collide, and the game
// logic plays the most important of them once a frame. Only cues some game
// material names are heard (registered by Init when the materials are
// loaded); a request for a cue already listed merges into it, so a pile of
// boxes landing at once plays each cue once.
//
// Per frame: at most 64 requests, none farther than 30 units from the nearer
// listener; Update plays the 4 best (higher priority first, then the nearer,
// then the earlier request).
//
// Main thread only. A plain global list, not an entity.
#include <cstdint>

#include "core/Math.h"
#include "sound/SoundSystem.h"

namespace kyv::ai {
class GameMaterialManager;
}

namespace kyv::game {

class CollisionSoundsList {
public:
    static constexpr uint32_t kMaxRequests = 64;
    static constexpr uint32_t kMaxPlayed = 4;
    static constexpr float kMaxDistance = 30.0f;

    struct Request {
        CueId cue = kNoCueId; // a registered cue
        Vec3 point;
        float volume = 0.0f;  // 0 .. 1
        int32_t priority = 0; // higher is more important
    };

    // Plays one request; the default is the sound system's PlayCueById
    // (flags 3, at the point). Answers the cue's handle (-1: none).
    using PlayFn = CueHandle (*)(CueId cue, const Vec3& point, float volume);

    // Registers the collision cues of the game manager's materials (nothing
    // without a manager); see Init(materials).
    static void Init();
    // For every material in order: `collision_sound`, then
    // `vehicle_collision_sound`, each found among the sound banks and
    // registered once. A missing cue is logged ("Material collision sound
    // '%s' not found!", "Material vehicle collision sound '%s' not found!",
    // ERROR) and ends that material: a missing `collision_sound` leaves its
    // `vehicle_collision_sound` unread. Registered cues are kept for the
    // program's life. Without an available sound system nothing is
    // registered or logged: no cue can be found.
    static void Init(const ai::GameMaterialManager& materials);
    static bool IsRegistered(CueId cue);
    static uint32_t GetRegisteredCount();
    // Forgets the registered cues (tests; the sound banks they index went).
    static void ClearRegisteredCues();

    // Requests the cue at the point. Dropped, in this order: a null or empty
    // name, no available sound system, a point farther than 30 units from
    // the nearer listener (or not a number), a cue no bank has ("Collision
    // SoundsList::PlaySound: could not find sound '%s'", ERROR), a cue no
    // material registered (silently). The volume is clamped to 0 .. 1 (not a
    // number: 0). A listed cue takes the new point when the new volume is
    // louder than its own, the new priority, and the sum of both volumes
    // capped at 1. A full list finds its weakest, farthest request (one pass
    // in order: a request at most as important and at least as far as the
    // one chosen so far is chosen): a more important new request replaces
    // it, a less important one is dropped, an equal one replaces it only when
    // strictly nearer to the first listener.
    static void PlaySound(const char* cue, const Vec3& point, float volume, int32_t priority);
    // Plays the 4 best requests and empties the list (requests made while it
    // plays wait for the next Update).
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
