#pragma once
// Lightning: a weather hazard that strikes now and then at a random tag point
// whose name begins with its prefix (or at itself), with a particle effect and
// a sound, and strikes vehicles that come within its reach: it dents them,
// paralyses them, damages their parts and shows the local player a screen
// effect. The server (or a game without network) decides the strikes; a
// server sends each one to the clients as an entity notification, and a
// client only plays what the server's connection brought it. Keeps two
// timers (next vehicle check, next strike) and no per-vehicle state.
// Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "world/entity/BaseEntity.h"

namespace kyv::ai {
class Vehicle;
}

namespace kyv::game {

using ai::BaseEntity;

class Lightning : public BaseEntity {
public:
    // Notification subtypes: a strike at a point (the point as a compressed
    // vector), a strike on a vehicle (its network id, 32 bits).
    static constexpr uint8_t kNotifyPoint = 0;
    static constexpr uint8_t kNotifyVehicle = 1;
    // Seconds between vehicle checks while none is in reach.
    static constexpr float kCheckInterval = 0.3f;
    // Effect size parameter of a strike.
    static constexpr float kEffectSize = 600.0f;

    static ClassInfo& ClassRecord();
    static Lightning* Cast(kyvUnk* object);
    // Updating (unless the game runs unfiltered) with no collision attribute.
    Lightning();
    const ai::DataDescHeader* GetDataDesc() const override;
    // The base's, then the definition's timings, radii, warp force, damage
    // and paralysis; the first strike falls timeout_min..timeout_max from now.
    void Spawn(const ScriptDict& defTable) override;
    // The vehicle check, then the timed strike; nothing on a network client.
    void Update() override;
    // A prefix no tag point's name begins with is logged and cleared; the
    // auto-shock radius is clamped to 1..100.
    bool PostLoad() override;
    // A sphere of the auto-shock radius above the lightning.
    void DrawDebug() override;
    // The position, delta coded; a read moves the lightning there (a failed
    // or non-finite record changes nothing).
    void WriteNetState(kyvNet::BitStreamDelta& stream) override;
    void ReadNetState(kyvNet::BitStreamDelta& stream) override;
    // A strike the server sent. Acts only on a network client; a payload
    // shorter than its subtype needs is refused whole, an unknown subtype or
    // a vehicle id that names no vehicle does nothing.
    void OnNetEvent(int32_t type, kyvNet::BitStream& stream) override;

    // The effect and sound at the point; a server also tells the clients.
    // Virtual so that a probe can see where strikes fall.
    virtual void ShockAtPoint(const Vec3& point);
    // A strike at the vehicle's centre, then the dent, the paralysis (a
    // longer one is kept), the parts' damage (none without shock_damage),
    // the local player's screen effect and the vehicle's sound; a server
    // also tells the clients.
    void ShockVehicle(ai::Vehicle& vehicle);
    // The vehicle check over the owners of the bodies a query found, in
    // their order: each vehicle postpones the next check by
    // auto_shock_timeout; the first that the probability picks is struck.
    void CheckVehicles(BaseEntity* const* owners, uint32_t count);

    FixedString<59> m_tagPrefix;
    float m_autoShockRadius = 0.0f;

    // Definition values (constructor defaults until Spawn).
    float m_timeoutMin = 5.0f, m_timeoutMax = 10.0f;
    float m_shockRadius = 10.0f;
    float m_warpForce = 1.0f;
    float m_shockDamage = 0.0f;
    bool m_hasShockDamage = false; // a definition without shock_damage damages nothing
    float m_paralyzeTime = 5.0f;
    float m_autoShockTimeout = 5.0f;
    float m_autoShockProb = 0.5f;

    float m_nextStrike = 0.0f;
    float m_nextCheck = 0.0f;

private:
    // Game time + uniform(timeout_min, timeout_max).
    float NextStrikeTime() const;
    bool IsNetworkClient() const;
    bool IsNetworkServer() const;
};

bool InstallLightningClass();

} // namespace kyv::game
