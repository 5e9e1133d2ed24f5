#pragma once
// The personal energy shield a holder carries as a child entity (the
// on-foot player while blocking, the Gunner creatures). While active it is
// a visible, solid, glowing body in front of the holder: melee, bullet and
// plasma damage that reaches the holder is scaled down, melee attackers get
// part of their blow back, and bullets that strike it are fired back after
// their travel time. Its strength comes in levels, each with its own model.
// Main thread only.
//
// Definition keys: damage_scale, return_damage_scale and return_melee_scale
// (a number for every level, or a list by level), model and model1..model5
// (the model of each level), shot_dispertion (degrees, 0..45) and
// no_dynamic_light. The cvar cl_shieldLightColor colours the light.
#include <cstdint>

#include "core/Math.h"
#include "creatures/weapons/BulletFiring.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/LightHandle.h"

namespace kyv {
class Cvar;
}

namespace kyv::game {

class Shield : public ai::BaseEntity {
public:
    static constexpr int32_t kMaxPendingReturns = 8;
    static constexpr int32_t kMaxLevel = 5;
    // A returned bullet waits its travel time at no more than this speed.
    static constexpr float kMaxReturnTravelSpeed = 400.0f;
    // The shortest range a returned bullet flies.
    static constexpr float kMinReturnRange = 15.0f;
    // The appearance level of a fully shown shield, and how fast it moves.
    static constexpr float kFullAppearance = 2.0f;
    static constexpr float kAppearanceRate = 4.0f;
    // The model controller that carries the appearance, the one that carries
    // the random phase, and the pin that is 1 while the shield is fully off.
    static constexpr uint32_t kAppearanceController = 0;
    static constexpr uint32_t kPhaseController = 1;
    static constexpr uint32_t kOffPin = 14;
    // One pending return in the save image: five floats and a position.
    static constexpr uint32_t kPendingReturnSaveSize = 32;

    // A bullet that struck the shield, waiting to be fired back.
    struct PendingReturn {
        float damage = 0.0f;
        float speed = 0.0f;
        float mass = 0.0f;
        float fireTime = 0.0f; // game time
        float range = 0.0f;
        Vec3 position;         // where it struck: origin of the returned shot
    };

    static ClassInfo& ClassRecord();
    static Shield* Cast(kyvUnk* object);
    // cl_shieldLightColor: the light's colour (ARGB), never saved.
    static Cvar& LightColorCvar();

    Shield();
    // Gives the light back when the shield still holds one.
    ~Shield() override;

    // --- Virtual operations, in their order --------------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // The base's spawn, the levels (0, 0) and shot_dispertion.
    void Spawn(const ScriptDict& defTable) override;
    // Loads the models of levels 1 to 5.
    void Precache() override;
    // The think, the due returns, the appearance and the light.
    void Update() override;
    // Removes the light, then the base's removal.
    void Remove() override;
    // The base's state, then the pending returns: their count (int32) and
    // each record's damage, speed, mass, fire time and range (floats) and
    // position.
    bool SaveState(BinaryBuffer& image) override;
    // The base's state and the pending returns; a new random phase for the
    // model, and a shield active at full appearance gets its controller and
    // light back. A count outside 0..8, or records the image does not hold
    // whole, refuse the block: false, and the shield is left disabled.
    bool RestoreState(BinaryBuffer& image) override;
    // Without a holder (the parent) nothing. Inactive: the holder takes the
    // damage unchanged. Active: only sword, club, bullet, plasma and
    // explosive bullet damage passes; a melee attacker takes
    // m_returnMeleeDamageScale of its blow back, and the holder takes the
    // damage scaled by m_damageScale (0 when that is 0 or less).
    void TakeDamage(const ai::DamageInfo& damage) override;
    // Nothing while inactive (true). Active: the body the definition asks
    // for, moving with the holder (kinematic), in the shields' collision
    // group.
    bool InitPhysics() override;

    // --- Other operations ---------------------------------------------------------
    // The scales of the levels (the damage scale by levelB, the return
    // scales by levelA) and the model of levelA; levels are held in 0..5.
    // A level without its model key logs "%s: not seted '%s'" and keeps the
    // model it has.
    void ApplyLevels(int32_t levelA, int32_t levelB);
    // Up: shown, solid, updating, its light on.
    void Activate();
    // Off: no collision, the pending returns dropped; it fades out and then
    // hides itself in Update.
    void Deactivate();
    // Off at once: no collision, hidden, appearance 0, off the updating list,
    // the pending returns dropped and the light removed.
    void Disable();

    // A bullet of FireBullet struck the shield `distance` from the shooter:
    // queues its return (ignored when the shield is dead or 8 are pending).
    // It fires after distance / min(speed, 400) seconds; a speed that is not
    // above 0 counts as 400.
    void OnBulletHit(const Vec3& position, float distance, float damage, float speed, float mass, float range);
    // The direction a returned shot from `position` leaves in, dispersed:
    // towards the aiming point, or along the shield's -X axis when the
    // aiming point is zero.
    Vec3 GetReturnDirection(const Vec3& position);

    bool IsActive() const { return m_active; }
    int32_t GetLevel() const { return m_level; }
    int32_t GetPendingCount() const { return m_pendingCount; }
    // Record i of 0..GetPendingCount() - 1.
    const PendingReturn& GetPendingReturn(int32_t i) const { return m_pending[i]; }
    uint8_t GetLightSlot() const { return m_lightSlot; }

    // --- The data description's members, in its order (all saved) ------------------
    bool m_active = false;
    Vec3 m_aimingPoint;                                   // zero: along the shield's -X axis
    float m_damageScale = 0.3f;                           // share of the damage the holder takes
    float m_shotDispersion = 2.0f * (kPi / 180.0f);       // radians
    float m_returnDamageScale = 0.5f;                     // share of a bullet fired back
    float m_returnMeleeDamageScale = 0.0f;                // share of a blow returned (0.5 after the def)
    float m_renderValue = 0.0f;                           // appearance 0..2

private:
    // The definition says the shield has no light.
    bool HasNoLight() const;
    // Adds the light when the shield may have one and has none yet.
    void SwitchLightOn();
    void RemoveLight();
    // Moves the light with the shield, or removes it once faded out.
    void UpdateLight();
    void FireDueReturns();
    void UpdateAppearance();

    PendingReturn m_pending[kMaxPendingReturns];
    int32_t m_pendingCount = 0;
    ImpactHistory m_impactHistory;
    int32_t m_level = 0;
    uint8_t m_lightSlot = ai::kNoLightHandle;
};

// Fills the class table's Shield row; false when it could not.
bool InstallShieldClass();

} // namespace kyv::game
