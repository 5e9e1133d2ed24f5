#pragma once
// The pickups of the game modes:
//
// - Bonus: a pickup placed in the level with a trigger sphere. A vehicle
//   driving through it takes it when the current rules agree
//   (RulesStatus::OnTouchBonus); it then hides and returns after its respawn
//   rate (0: never). What a bonus gives is the rules' business.
// - PhysBonus: a bonus dropped by the rules that falls under a parachute
//   (which caps its fall speed) with a blinking Flare entity bound to it and
//   a marker on the ground below; a vehicle takes it by colliding with it,
//   and it is removed.
//
// Both show a minimap marker of kind 2 (50029 {id, 2}) while they can be
// taken and hide it (50030 {id, 0}) when taken or removed. Definitions whose
// radius, respawn rate or fall speed is not a number or negative are refused
// at spawn ("Can't spawn bonus from def '%s'") and the entity is removed.
// Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "world/entity/BaseEntity.h"

namespace kyv {
class PhysicsObject;
} // namespace kyv

namespace kyv::ai {

class Flare;

inline constexpr int32_t kMarkerKindBonus = 2;
// The network event of a PhysBonus taken on the server; its payload is the
// taker's player slot as a signed byte (-1: the taker has no slot).
inline constexpr int32_t kBonusNetEventTaken = 1;

class Bonus : public BaseEntity {
public:
    static constexpr float kDefaultTriggerSize = 5.0f;
    static constexpr float kDefaultRespawnRate = 15.0f;
    // A countdown at or below this has run out.
    static constexpr float kCountdownEpsilon = 1e-6f;

    Bonus();
    ~Bonus() override;

    static ClassInfo& ClassRecord();
    static Bonus* Cast(kyvUnk* object);

    const DataDescHeader* GetDataDesc() const override;
    void Spawn(const ScriptDict& defTable) override;
    // The definition, its parachute definition and its flare definition's
    // texture.
    void Precache() override;
    // The expire and respawn countdowns; leaves the updating list when both
    // have run out.
    void Update() override;
    // A static trigger sphere of the trigger size (collision group 3). False
    // without it ("%s: Failed to initialize physics for entity def '%s'").
    bool InitPhysics() override;
    void ReleasePhysics() override;
    void StartTouch(BaseEntity* other) override;
    // The base's state, active, both countdowns and the last taker's player
    // slot (-1 none). A record that failed to read, holds a countdown that is
    // no number or negative, or a taker outside the sixteen slots is dropped
    // whole.
    void WriteNetState(kyvNet::BitStreamDelta& stream) override;
    void ReadNetState(kyvNet::BitStreamDelta& stream) override;

    // The current rules' answer (true without rules).
    virtual bool CanBeTaken(BaseEntity* vehicle);
    // The expire countdown ran out; nothing here.
    virtual void OnExpire() {}

    // The definition's "bonus_type", "unknown" without one.
    const char* GetBonusType() const;
    bool IsActive() const { return m_active != 0; }
    PhysicsObject* GetTriggerBody() const { return m_triggerBody; }

    float m_triggerSize = kDefaultTriggerSize;
    float m_respawnCountdown = 0.0f;
    float m_respawnRate = kDefaultRespawnRate;
    float m_expireCountdown = 0.0f;
    uint8_t m_active = 1;
    uint8_t m_playerOnly = 1;
    EntityId m_workEffect;
    EntityId m_lastToucher;
    PhysicsObject* m_triggerBody = nullptr;

private:
    void Take(BaseEntity* vehicle);
    void Return();
    void SetActiveState(bool active);
};

class PhysBonus : public BaseEntity {
public:
    // km/h to m/s.
    static constexpr float kKmhToMs = 0.2777778f;
    static constexpr float kDefaultMaxFallSpeed = 7.0f;
    static constexpr uint32_t kDefaultMinimapColor = 0xFF00FF00u;
    static constexpr float kDefaultParachuteOffHeight = 20.0f;
    static constexpr float kDefaultLandMarkerTime = 1.0f;
    static constexpr float kDefaultFlareBlinkTime = 1.0f;

    PhysBonus();
    ~PhysBonus() override;

    static ClassInfo& ClassRecord();
    static PhysBonus* Cast(kyvUnk* object);

    // Saved: the parachute and flare ids, the blink time and the next blink.
    const DataDescHeader* GetDataDesc() const override;
    void Spawn(const ScriptDict& defTable) override;
    void Precache() override;
    // The GPS name, "Bonus" when empty.
    const char* GetName() const override;
    // The fall speed cap and parachute drop, the land marker, the flare's
    // blinking.
    void Update() override;
    // Hides the marker and lets the land effect finish and remove itself;
    // the parachute and flare, its children, are removed with it.
    void Remove() override;
    // The base's state with the saved members; a blink time that is no
    // number or negative is the default again, a next blink that is no
    // number is 0.
    bool RestoreState(BinaryBuffer& image) override;
    // The ground decal under the land marker, then the model.
    void UpdateModelIfVisible() override;
    uint32_t GetMinimapColor(int32_t view) const override;
    bool IsAlwaysVisibleOnMinimap(int32_t view) const override;
    int32_t GetMinimapPriority(int32_t view) const override;
    void OnCollision(const ContactRecord& record, int32_t side) override;
    // The base's state, the maximum fall speed, the land marker time and
    // whether the parachute is on. A record that failed to read or holds a
    // speed or time that is no number or negative is dropped whole.
    void WriteNetState(kyvNet::BitStreamDelta& stream) override;
    void ReadNetState(kyvNet::BitStreamDelta& stream) override;
    // kBonusNetEventTaken: the pickup's sound and effect; a payload that
    // fails to read or names a taker outside the sixteen slots is refused.
    void OnNetEvent(int32_t type, kyvNet::BitStream& stream) override;

    // True while the parachute is alive.
    bool IsFalling() const;
    // Spawns the definition's parachute when none is alive.
    void AttachParachute();
    // Unbinds the parachute, lets it fade out and forgets it; removes the
    // flare and forgets it.
    void DropParachute();
    // The flare entity bound to the bonus (its instances' enabled flags
    // blink); null when there is none, it is gone or no longer the bonus's
    // child.
    Flare* GetFlare() const;
    // The player slot of the vehicle that took it last (-1 none).
    int32_t GetLastTakerSlot() const { return m_lastTakerSlot; }

    float m_maxFallSpeed = kDefaultMaxFallSpeed;
    uint32_t m_minimapColor = kDefaultMinimapColor;
    EntityId m_parachute;
    EntityId m_flare;
    EntityId m_landEffect;
    float m_landMarkerTime = kDefaultLandMarkerTime;
    float m_parachuteOffHeight = kDefaultParachuteOffHeight;
    FixedString<59> m_gpsName;
    float m_nextFlareBlink = 0.0f;
    float m_flareBlinkTime = kDefaultFlareBlinkTime;
    int32_t m_lastTakerSlot = -1;
    bool m_markerShown = false;

private:
    void SpawnFlare(const ScriptDict& defTable);
    // The entity of the id when it is alive, a kind of T and bound to the
    // bonus; null otherwise.
    template <class T>
    T* BoundPart(EntityId id) const;
    void PlayPickupEffects();
    void MoveLandMarker(float dt);
};

// Gives the game's "Bonus" and "PhysBonus" records their create functions,
// sizes and script methods. False when the game has no such records.
bool InstallBonusClasses();

} // namespace kyv::ai
