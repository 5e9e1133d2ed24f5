#pragma once
// Game materials: how a kind of surface behaves and sounds in the game. One
// Lua data file, GameData/materials/main.lua, defines the global table
// `Materials`, one entry per material keyed by its name. The manager reads
// it into a table sorted by name (byte order, case-sensitive); definitions,
// collision models, vehicle settings and gibs name their material, and the
// contact, hit, skid and damage code asks the material for its keys.
//
// Lifetime: Load at game start and on a game data reload (materials without
// physics); InitAll once a level's physics world exists (each material gets
// its physics material from its `phys` table); ReleaseTables at level
// cleanup; Clear at game teardown. Callers hold material pointers only while
// the table is loaded.
//
// Limits: at most kMaxMaterials materials, because a landscape surface keeps
// its material's index in one byte. Names of at most 59 characters (longer
// ones are cut). The physics layer's pool holds 63 materials besides
// "Default": materials past it stay findable without a physics material.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "core/FixedString.h"
#include "core/Math.h"
#include "script/ScriptDict.h"

namespace kyv {

struct PhysicsMaterial;
class PhysicsObject;

namespace ai {
class BaseEntity;
class GameMaterialManager;
}

// Damage kind flags of DamageInfo::m_type that the damage scales answer for.
inline constexpr uint32_t kDamageSword = 0x2;
inline constexpr uint32_t kDamageBullet = 0x4;
inline constexpr uint32_t kDamageClub = 0x8;
inline constexpr uint32_t kDamageExplosion = 0x10;
inline constexpr uint32_t kDamageHeat = 0x40;
inline constexpr uint32_t kDamagePlasma = 0x80;
inline constexpr uint32_t kDamagePhysics = 0x100;
inline constexpr uint32_t kDamageExplosiveBullet = 0x400;

// Parts of an impact effect that GameMaterial::PlayEffect plays.
inline constexpr uint32_t kEffectParticles = 0x01;
inline constexpr uint32_t kEffectSound = 0x02;
inline constexpr uint32_t kEffectDecal = 0x04;
inline constexpr uint32_t kEffectAll = 0x07;

// The footstep keys of one surface kind; null when the material lacks them.
// The texts belong to the material's table.
struct GameMaterialFootstep {
    const char* m_sound = nullptr;
    const char* m_effect = nullptr;
};

// One material. The physics layer declares this class as kyv::GameMaterial
// (its body parameters, trace and sweep results carry it).
class GameMaterial {
public:
    static constexpr uint32_t kNameChars = 59;
    static constexpr uint32_t kSoundChars = 32;
    // The packed effects colour of a material without `effects_color`.
    static constexpr uint32_t kDefaultEffectsColor = 0x7F7F7F7Fu;
    // What the vehicle hit effect reads when `vehicle_hit` names none.
    static constexpr const char* kNoVehicleHitEffect = "vehicle_hit effect not defined!";
    static constexpr const char* kDefaultSkidmark = "skidmark_default";

    // Stores the name (cut at 59 characters) and the table, and reads
    // `wheels_effect`, `suspension_oscillation`, `effects_color`,
    // `wheel_diving` and `friction`. No physics material yet.
    GameMaterial(const char* name, const ScriptDict& table);
    // Gives the physics material back to the physics layer's pool while the
    // pool still holds it for this material.
    ~GameMaterial();
    GameMaterial(const GameMaterial&) = delete;
    GameMaterial& operator=(const GameMaterial&) = delete;

    // Creates the physics material from the `phys` table under the
    // material's name, after giving back one made for an earlier world.
    // False with "Could not find physics material description ('phys'
    // field) for material '%s'" without `phys`, or when the physics layer
    // refuses (its own ERROR); the material then has no physics material.
    bool Init();
    // Reads `skidding_sound`, `vehicle_hit`'s `particle_effect`,
    // `tire_sound` and `scratch_sound`, once; later calls return.
    void LoadVehicleSounds();

    // Plays the impact effect named `effect` (a sub-table of the material):
    // parts kEffectParticles, kEffectSound, kEffectDecal. Without the
    // sub-table: "Material 'Materials.%s' has no effect '%s'" and nothing
    // plays. Particles of an effect marked `violence` stay off while
    // lowViolence is set. With a bone other than -1 and `bindEffect`, the
    // particles are bound to that bone of the entity through the installed
    // GameMaterialServices (a one-shot effect when it makes none).
    void PlayEffect(const Vec3& position, const Vec3& normal, const char* effect, ai::BaseEntity* entity,
                    int32_t bone, uint32_t parts) const;
    // Asks the entity to place the effect's `decal` (a text, or one entry of
    // a list picked at random) at the position, sized `decal_size` times
    // 0.75..1. Nothing without an entity, a decal name or an effect table
    // (the last with PlayEffect's ERROR).
    void SpawnDecal(const char* effect, const Vec3& position, const Vec3& normal, ai::BaseEntity* entity,
                    int32_t bone) const;
    // `collision_sound` (priority 0) and `vehicle_collision_sound` through
    // the installed GameMaterialServices; nothing when the key is missing.
    void PlayCollisionSound(const Vec3& point, float volume) const;
    void PlayVehicleCollisionSound(const Vec3& point, float volume, int32_t priority) const;

    // The scale of the first damage kind of flags that has a key (explosion,
    // sword, club, bullet or explosive bullet, plasma, heat, physics, in this
    // order); 1 when that key is missing, no kind matches or there is no
    // table.
    float GetDamageScale(uint32_t flags) const;
    // `skidmark` and `blood_skidmark`, "skidmark_default" when missing.
    const char* GetSkidmark() const;
    const char* GetBloodSkidmark() const;
    // "footstep_snd_<kind>" and "footstep_fx_<kind>"; the kind "<none>" for
    // null or empty.
    GameMaterialFootstep GetFootstep(const char* kind) const;

    const char* GetName() const { return m_name.c_str(); }
    const ScriptDict& GetTable() const { return m_table; }
    const ScriptDict& GetWheelEffects() const { return m_wheelEffects; }
    // The effect a fast wheel throws: the second `wheels_effect` entry
    // ("" when there is none).
    const char* GetWheelRollingEffect() const { return m_wheelRollingEffect.c_str(); }
    PhysicsMaterial* GetPhysicsMaterial() const { return m_physicsMaterial; }
    int32_t GetIndex() const { return m_index; }
    // The vehicle keys (read by LoadVehicleSounds).
    const char* GetVehicleHitEffect() const { return m_vehicleHitEffect.c_str(); }
    const char* GetSkiddingSound() const { return m_skiddingSound.c_str(); }
    const char* GetTireSound() const { return m_tireSound.c_str(); }
    const char* GetScratchSound() const { return m_scratchSound.c_str(); }
    bool HasVehicleKeys() const { return m_vehicleKeysRead; }
    // The wheel keys.
    uint32_t GetEffectsColor() const { return m_effectsColor; }
    bool HasSuspensionOscillation() const { return m_suspensionOscillation; }
    float GetWheelDiving() const { return m_wheelDiving; }
    float GetFriction() const { return m_friction; }
    // The dirt keys: `dust_color` and `muddy_color` (three numbers 0..255,
    // kept as channels 0..1; a missing one counts as 0, one outside the byte
    // range is clamped, one not finite reads 0) and `drench`.
    bool HasDustColor() const { return m_hasDustColor; }
    const Vec3& GetDustColor() const { return m_dustColor; }
    bool HasMuddyColor() const { return m_hasMuddyColor; }
    const Vec3& GetMuddyColor() const { return m_muddyColor; }
    bool IsDrench() const { return m_drench; }

private:
    friend class ai::GameMaterialManager;

    // The effect sub-table, or false with the missing-effect ERROR.
    bool GetEffectTable(const char* effect, ScriptDict& out) const;
    // Gives the physics material back when the pool still holds it for us.
    void ReleasePhysicsMaterial();

    ScriptDict m_table;
    ScriptDict m_wheelEffects;
    PathString m_wheelRollingEffect;
    FixedString<kNameChars> m_name;
    PhysicsMaterial* m_physicsMaterial = nullptr;
    PathString m_vehicleHitEffect{kNoVehicleHitEffect};
    bool m_vehicleKeysRead = false;
    int32_t m_index = -1;
    FixedString<kSoundChars> m_skiddingSound;
    FixedString<kSoundChars> m_tireSound;
    FixedString<kSoundChars> m_scratchSound;
    uint32_t m_effectsColor = kDefaultEffectsColor;
    bool m_suspensionOscillation = true;
    float m_wheelDiving = 0.0f;
    float m_friction = 1.0f;
    bool m_hasDustColor = false;
    Vec3 m_dustColor;
    bool m_hasMuddyColor = false;
    Vec3 m_muddyColor;
    bool m_drench = false;
};

// What the materials ask of the game entity library, which sits above this
// layer. Every default answers "none": no collision sound is played, no bound
// effect is made.
class GameMaterialServices {
public:
    virtual ~GameMaterialServices() = default;
    // The collision sound requests of the frame (at most a few are played).
    virtual void PlayCollisionSound(const char* sound, const Vec3& point, float volume, int32_t priority) {
        (void)sound, (void)point, (void)volume, (void)priority;
    }
    // Plays the frame's requests (the game logic's update, once a frame) and
    // drops the pending ones (level cleanup).
    virtual void UpdateCollisionSounds() {}
    virtual void ClearCollisionSounds() {}
    // An effect entity that plays the effect once at the world frame, bound
    // to the bone of the entity. False when none was made.
    virtual bool SpawnBoundEffect(const char* effect, const Matrix4& frame, ai::BaseEntity* entity, int32_t bone) {
        (void)effect, (void)frame, (void)entity, (void)bone;
        return false;
    }
};

// The installed services, or the defaults (never null). Not owned.
void SetGameMaterialServices(GameMaterialServices* services);
GameMaterialServices& GetGameMaterialServices();

// The game material that owns a body's physics material; null without a
// body or material, or when the material's record is free again (a free
// record's owner field links the pool's free list).
const GameMaterial* GetBodyGameMaterial(const PhysicsObject* body);
// The level landscape's game material under a point (wrapped into the
// level first); null without a landscape or a material manager.
const GameMaterial* GetLandscapeGameMaterialAt(const Vec3& point);

namespace ai {

class GameMaterialManager {
public:
    // Landscape surfaces store a material's index in one byte.
    static constexpr uint32_t kMaxMaterials = 255;
    static constexpr const char* kScriptPath = "GameData/materials/main.lua";

    GameMaterialManager() = default;
    ~GameMaterialManager() { Clear(); }
    GameMaterialManager(const GameMaterialManager&) = delete;
    GameMaterialManager& operator=(const GameMaterialManager&) = delete;

    // Drops the materials held, runs the data file and reads `Materials`:
    // every entry whose key is a text or a number and whose value is a table
    // becomes a material (other entries are passed over silently), then the
    // table is sorted and numbered and every material reads its vehicle
    // keys. False with "Failed loading game materials: %s" when the script
    // fails, "Game materials: could not find global script table
    // 'Materials'" without the table. Past kMaxMaterials, the materials
    // sorting after the first 255 names are refused with one ERROR; the
    // load still answers true.
    bool Load();
    // Init of every material in table order; a failure logs "Failed to
    // initialize game material '%s', skipping it" and leaves that material
    // without a physics material.
    void InitAll();
    // Deletes every material and releases the `Materials` table.
    void ReleaseTables();
    // ReleaseTables and frees the table's storage.
    void Clear();

    // The material of exactly that name; null when none (and for null).
    GameMaterial* Find(const char* name) const;
    // Its position in the table, GetCount() when none.
    uint32_t FindEntry(const char* name) const;
    PhysicsMaterial* GetPhysicsMaterial(const char* name) const;
    // The material named exactly "Default"; null when none.
    GameMaterial* GetDefault() const;
    int32_t GetDefaultIndex() const { return m_defaultIndex; }

    uint32_t GetCount() const { return uint32_t(m_materials.size()); }
    GameMaterial* GetAt(uint32_t index) const { return index < m_materials.size() ? m_materials[index] : nullptr; }

private:
    ScriptDict m_table;
    std::vector<GameMaterial*> m_materials; // sorted by name
    int32_t m_defaultIndex = -1;
};

// The game's one manager, made and destroyed by the game logic. Create
// answers the existing one when there is one; Destroy clears and deletes it.
// Get is null before Create and after Destroy.
GameMaterialManager* CreateGameMaterialManager();
void DestroyGameMaterialManager();
GameMaterialManager* GetGameMaterialManager();

// The loading screen's progress step, called with 2 after each entry of
// `Materials`; null: none.
void SetGameMaterialsLoadingHook(void (*hook)(int32_t code));

// The text at the 0-based index of a script list (key index + 1), or the
// fallback when the handle is empty or the entry is no text.
const char* GetScriptStringAtOr(const ScriptDict& list, int32_t index, const char* fallback);

} // namespace ai
} // namespace kyv
