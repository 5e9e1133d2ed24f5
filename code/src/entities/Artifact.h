#pragma once
// Artifact: a bonus pickup for vehicles. An animated model with a working
// effect (a child effect entity) and a looping work sound, and a static
// trigger sphere of trigger_size. A vehicle that touches a working artifact
// takes it when the current gameplay rules allow (RulesStatus::OnTouchBonus):
// the touch sound and effect play, and the artifact goes dormant (hidden,
// trigger off) until respawn_time seconds of game time have passed, or for
// good with respawn_time 0 (until SetActive(true)).
//
// While it works the artifact is announced to the kernel's modules (event
// 50029 {id, 3}); going dormant or being removed withdraws it (50030 {id, 0}),
// each once per change. Zombies read IsWorking and m_zombieCallRadius.
//
// Keys start_active and respawn_time come from the level; the definition
// gives wrap_world_transform, trigger_size, zombie_call_radius, work_effect,
// work_sound, touch_sound, touch_effect and bonus_type. Main thread only.
#include <cstdint>

#include "world/entity/AnimatedEntity.h"
#include "world/entity/EntityId.h"
#include "world/entity/MinimapEvents.h"

namespace kyv::game {

class Artifact : public ai::AnimatedEntity {
public:
    static constexpr float kDefaultTriggerSize = 5.0f;
    static constexpr float kDefaultZombieCallRadius = 50.0f;
    // Sound keys of the entity's emitter.
    static constexpr int32_t kWorkSoundKey = 6;
    static constexpr int32_t kTouchSoundKey = 7;
    // The kernel events of an announced entity and the value it is
    // announced with.
    static constexpr int32_t kEventAnnounce = ai::kEventShowMinimapMarker;
    static constexpr int32_t kEventWithdraw = ai::kEventHideMinimapMarker;
    static constexpr intptr_t kAnnounceKind = 3;

    static ClassInfo& ClassRecord();
    static Artifact* Cast(kyvUnk* object);

    // At most this many working artifacts are listed for the zombies.
    static constexpr int32_t kMaxWorkingListed = 32;

    // Joins the updating list.
    Artifact();
    // Leaves the working list.
    ~Artifact() override;

    const ai::DataDescHeader* GetDataDesc() const override;
    // The animated entity's spawn, the definition's numbers (a trigger size
    // or call radius that is not a positive number keeps its default), the
    // working effect as an unsaved child, activity 1 looped when there is a
    // model.
    void Spawn(const ScriptDict& defTable) override;
    // Only while m_active: the respawn wait, the animation, the work sound.
    void Update() override;
    // Stops the work sound; withdraws the announcement.
    void Remove() override;
    // A static trigger sphere of the trigger size in the volume group, then
    // SetActive(m_active). False ("%s: Failed to initialize physics for
    // entity def '%s'", ERROR) when the sphere cannot be made.
    bool InitPhysics() override;
    // A working artifact is taken by a vehicle the rules let take it.
    void StartTouch(BaseEntity* other) override;

    // m_active becomes the value; awake when that leaves it working, else
    // dormant; updating exactly while m_active.
    void SetActive(bool active);
    bool IsWorking() const { return m_active && !m_waitingRespawn; }
    // The definition's bonus_type; "unknown" without one.
    const char* GetBonusType() const;
    bool IsAnnounced() const { return m_announced; }
    // The announced (working) artifacts, in the order they started working,
    // so that the zombies find them without walking every entity; entries
    // past kMaxWorkingListed are left out. GetWorking answers null past the
    // count.
    static int32_t GetWorkingCount();
    static Artifact* GetWorking(int32_t index);
    bool IsWaitingRespawn() const { return m_waitingRespawn; }
    float GetRespawnTimePoint() const { return m_respawnAt; }
    ai::EntityId GetWorkEffect() const { return m_workEffect; }

    // --- Keyed members (scene attributes; saved) --------------------------------
    bool m_active = true;
    float m_fullRespawnTime = 0.0f;

    // --- From the definition ------------------------------------------------------
    float m_triggerSize = kDefaultTriggerSize;
    float m_zombieCallRadius = kDefaultZombieCallRadius;

    // --- Saved state -----------------------------------------------------------------
    // Saved so that a game saved while the artifact waits comes back waiting.
    bool m_waitingRespawn = false;
    float m_respawnAt = 0.0f; // game time

private:
    // Hidden with its children, trigger off, effect dropped, withdrawn, work
    // sound stopped.
    void GoDormant();
    // Shown, effect restarted, trigger on, announced, and the dynamic bodies
    // already inside the sphere woken so that they touch it.
    void WakeUp();
    void Announce(bool on);

    ai::EntityId m_workEffect;
    bool m_announced = false;
};

bool InstallArtifactClass();

} // namespace kyv::game
