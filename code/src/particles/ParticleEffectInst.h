#pragma once
// A running copy of an effect description: one system instance per system,
// the transform, the clock within the effect's cycle, the playing flags, the
// view distance and the lighting. Owners (entities, vehicles, weapons) embed
// one and drive it; the particle storage runs one-shot effects on records of
// its own pool. Needs the particle storage (ParticlesStorage::Get) for its
// records and blocks. Main thread only.
//
// Save format (little-endian): u8 has effect (0: nothing follows); u32 name
// length and the name; u32 system count and each system instance; f32 time;
// u8 active, autoRelease, visibleOnly; f32 rateScale, viewDistanceSq; the
// transform's four rows, three floats each.

#include "core/Math.h"
#include "render/SceneServices.h"

#include <cstdint>

namespace kyv {

class BinaryBuffer;
class ParticleEffect;
class ParticleSystemInst;

class ParticleEffectInst {
public:
    static constexpr uint32_t kMaxSystems = 20;
    static constexpr uint32_t kNameCapacity = 64;
    static constexpr uint32_t kDefaultTint = 0x7F7F7F7Fu;

    ParticleEffectInst() = default;
    ~ParticleEffectInst() { Release(); }
    ParticleEffectInst(const ParticleEffectInst&) = delete;
    ParticleEffectInst& operator=(const ParticleEffectInst&) = delete;

    // Releases what the instance held, then starts it on effect: time 0,
    // active, rate scale 1, the view distance squared, the scene item (whose
    // light list becomes the instance's), the transform, ambient 0.5 and the
    // default tint, one system instance per system. A null effect leaves
    // the instance empty.
    void Init(const ParticleEffect* effect, uint16_t sceneItem, const Matrix4& transform, float viewDistance);
    // Gives back every system instance (particles, trails, orientations);
    // the record itself stays. The scene item is the owner's. Owners release
    // their instances before ParticlesStorage::Shutdown; an instance released
    // after it only forgets its systems (their memory went with the storage).
    void Release();

    // The per-frame step: visibility and distance rules, the clock, then
    // every system. Nothing while g_drawEffects is 0.
    void Update(float dt, const Vec3& ownerVelocity);
    // Draws every system with the instance's light block, when the scene
    // item was seen this frame and g_drawEffects is not 0.
    void Draw();

    // The owner moved: particles follow by their systems' movement types.
    void SetTransform(const Matrix4& transform);
    // The owner jumped: every particle moves with it.
    void Teleport(const Matrix4& transform);
    // Every particle and trail dropped; inactive, time 0, emission stopped
    // with the bursts re-armed.
    void Clear();

    // Owner actions.
    void Start(bool autoRelease);   // active, every system emitting
    void Restart(bool autoRelease); // active, time 0, every system reset
    void Pause();                   // inactive, emission paused, time kept
    void Stop();                    // inactive, time 0, emission stopped

    uint32_t GetParticleCount() const;
    // The union of the systems' boxes; the empty box (min above max)
    // without systems.
    BoundingBox ComputeBounds() const;

    void Save(BinaryBuffer& buffer) const;
    // Restores a saved instance (the effect by name; the default effect when
    // the name is no longer known, with an ERROR). False, with one ERROR and
    // the instance left empty, for a name over 63 characters, more systems
    // than the effect has (at most 20), or a damaged system record.
    bool Load(BinaryBuffer& buffer);

    const ParticleEffect* GetEffect() const { return m_effect; }
    uint32_t GetSystemCount() const { return m_systemCount; }
    ParticleSystemInst* GetSystem(uint32_t i) const { return i < m_systemCount ? m_systems[i] : nullptr; }
    float GetTime() const { return m_time; }
    // The effect's place in its cycle in 1/65536, as the last Update gave it.
    uint16_t GetEffectTime() const { return m_effectTime; }
    bool IsActive() const { return m_active != 0; }
    bool GetAutoRelease() const { return m_autoRelease != 0; }
    void SetAutoRelease(bool on) { m_autoRelease = on ? 1 : 0; }
    bool GetVisibleOnly() const { return m_visibleOnly != 0; }
    void SetVisibleOnly(bool on) { m_visibleOnly = on ? 1 : 0; }
    float GetRateScale() const { return m_rateScale; }
    void SetRateScale(float scale) { m_rateScale = scale; }
    float GetViewDistanceSq() const { return m_viewDistanceSq; }
    // The squared distance from the nearest view beyond which Update stops
    // the effect (Init sets it from the view distance it is given).
    void SetViewDistanceSq(float distanceSq) { m_viewDistanceSq = distanceSq; }
    uint16_t GetSceneItem() const { return m_sceneItem; }
    // Points the scene item's light list at the instance's (Init does it).
    void AttachSceneItem(uint16_t sceneItem);
    const Matrix4& GetTransform() const { return m_transform; }
    uint32_t GetTint() const { return m_tint; }
    void SetTint(uint32_t argb) { m_tint = argb; }
    const Vec3& GetAmbient() const { return m_ambient; }
    const LightList& GetLights() const { return m_lights; }
    // The light block the last Draw filled (1 + 2 x lights rows), or null.
    const float* GetLastLightBlock() const { return m_lastLightBlock; }
    // Fills a light block of 1 + 2 x lights rows (lights the light list's
    // count, at most 6) from the tint, ambient and light list.
    void FillLightBlock(float* rows, uint32_t& lightCount) const;

private:
    void StopPlaying();
    void DetachSceneItem();

    const ParticleEffect* m_effect = nullptr;
    uint32_t m_systemCount = 0;
    ParticleSystemInst* m_systems[kMaxSystems] = {};
    float m_time = 0.0f;
    uint8_t m_active = 0;
    uint8_t m_autoRelease = 0;
    uint8_t m_visibleOnly = 0;
    uint16_t m_effectTime = 0;
    float m_rateScale = 1.0f;
    float m_viewDistanceSq = 0.0f;
    uint16_t m_sceneItem = 0;
    Matrix4 m_transform;
    Vec3 m_ambient{0.5f, 0.5f, 0.5f};
    uint32_t m_tint = kDefaultTint;
    LightList m_lights;
    const float* m_lastLightBlock = nullptr;
};

} // namespace kyv
