#pragma once
// PhantomEntity: an animated model meant for a user-interface object's view
// rather than the world. When drawn it hands its linked entity's rotation to
// the model's three controllers.
//
// HudPortrait: the phantom face in the HUD that reacts to the race. The HUD
// script raises pending reactions with AddReaction (flags below); each
// frame, once the face is idle or its reaction has ended, the first pending
// reaction whose probability passes plays, and every pending reaction but
// the turns is dropped. Paired reactions play their spoken variant ("_SOUND")
// with the cvar cl_headSpeechProbability. The face also tilts (AimPitch)
// with its smoothed deceleration. A sound frame command plays at most once
// every 5 s; an info_text frame command calls UI.ShowInfoTextById.
// Main thread only.
#include <cstdint>

#include "world/entity/AnimatedEntity.h"
#include "world/entity/EntityId.h"

namespace kyv {
class Cvar;
}

namespace kyv::game {

class PhantomEntity : public ai::AnimatedEntity {
public:
    static ClassInfo& ClassRecord();
    static PhantomEntity* Cast(kyvUnk* object);

    PhantomEntity();

    // The animated entity's spawn (wrap_world_transform), then uiObjectIdx.
    void Spawn(const ScriptDict& defTable) override;
    // The linked entity's world rotation (x, y, z of its quaternion) into
    // controllers 0, 1 and 2, then the model drawn.
    void UpdateModelIfVisible() override;

    ai::EntityId m_linked;
    int32_t m_uiObjectIdx = 0;
};

class HudPortrait : public PhantomEntity {
public:
    enum Reaction : uint32_t {
        kTurnLeft = 0x2,
        kTurnRight = 0x4,
        kCrash = 0x10,
        kEvil = 0x20,
        kPeace = 0x40,
        kDamageTaken = 0x80,
        kCritTaken = 0x100,
        kCritDone = 0x200,
        kKillEnemy = 0x400,
        kKillHuman = 0x800,
        kKillTraffic = 0x1000,
        kBonus = 0x2000,
    };
    // Dropped after every enabled frame; the turns stay until the script
    // takes them back.
    static constexpr uint32_t kDroppedEachFrame = 0x3FF0;
    static constexpr float kSoundInterval = 5.0f;
    static constexpr float kSpeedFloor = 5.555556f;
    static constexpr int32_t kPoseAimPitch = 5;

    enum Probability : int32_t {
        kProbDamageTaken,
        kProbCritTaken,
        kProbCritDone,
        kProbKillEnemy,
        kProbKillHuman,
        kProbKillTraffic,
        kProbBonus,
        kProbabilityCount
    };

    static ClassInfo& ClassRecord();
    static HudPortrait* Cast(kyvUnk* object);

    HudPortrait();

    // The phantom's spawn, then the seven *_probability keys: above 1 reads
    // 1, below 0 reads 0, a value that is not a number reads 0, a missing
    // key keeps the default.
    void Spawn(const ScriptDict& defTable) override;
    void Update() override;
    // Sounds at most every 5 s of game time; info_text to the UI script;
    // the rest as any animated entity.
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;

    void AddReaction(uint32_t flags) { m_pending |= flags; }
    uint32_t GetPending() const { return m_pending; }
    float GetProbability(int32_t which) const { return m_probabilities[which]; }
    float GetSmoothedDeceleration() const { return m_smoothedDecel; }
    float GetLastSoundTime() const { return m_lastSoundTime; }

    bool m_enabled = true;

private:
    // The first pending reaction that passes starts; IDLE when none does
    // and the current activity has finished.
    void ChooseReaction();
    bool Passes(int32_t which) const;
    void StartPair(int32_t spoken, int32_t plain);
    void TrackDeceleration(float dt);

    uint32_t m_pending = 0;
    float m_probabilities[kProbabilityCount] = {0.2f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f};
    float m_previousSpeed = 0.0f;
    float m_smoothedDecel = 0.0f;
    float m_lastSoundTime = -kSoundInterval;
};

// The chance a paired reaction is spoken (0..1, saved).
extern Cvar g_headSpeechProbability;

bool InstallPortraitClasses();

} // namespace kyv::game
