/*
 * Runs one playing copy of an effect: Init or Load takes system instances from the particle
 * storage, Update advances the clock and steps them, Draw hands them to their visualizers and
 * trails, and Release gives them back. The clock m_time is turned into a 16-bit place in the cycle
 * that the systems share. In Update, m_active gates only the clock and the distance rule, so
 * systems still held are stepped after a stop too. The scene item points at the m_lights inside
 * this object, so Release has to detach it before the instance goes.
 */
#include "particles/ParticleEffectInst.h"

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "particles/ParticleEffect.h"
#include "particles/ParticleSystem.h"
#include "particles/ParticleSystemInst.h"
#include "particles/ParticleTrails.h"
#include "particles/ParticleVisualizer.h"
#include "particles/ParticlesStorage.h"
#include "render/RenderTargets.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace kyv {

namespace {

// The view bits that count for an effect: every view set's wrap copies but
// bit 19, none of the cube-map faces.
constexpr uint32_t kEffectViewBits = 0x01F7FFFFu;

// Update leaves the distance of these items at 0, so a view distance limit of 0 or more does not
// stop their effects.
bool IsFixedItem(uint16_t item) {
    return item >= 1 && item <= 3;
}

} // namespace

// The number is kept even when no item gets the list, because the visibility tests and Draw look
// the item up by it. Items below kFirstLiveItem are left without the pointer, and Release skips
// them by the same bound.
void ParticleEffectInst::AttachSceneItem(uint16_t sceneItem) {
    m_sceneItem = sceneItem;
    if (SceneItem* item = GetScene().GetItem(sceneItem); item != nullptr && sceneItem >= kFirstLiveItem)
        item->m_lightList = &m_lights;
}

void ParticleEffectInst::DetachSceneItem() {
    // The item may outlive the instance; it must not keep a list that goes.
    SceneItem* item = GetScene().GetItem(m_sceneItem);
    // Another list may have been attached to the item since; only a pointer to this instance's own
    // list is cleared. m_sceneItem keeps its value, which lets Load attach the same item again.
    if (item != nullptr && item->m_lightList == &m_lights) item->m_lightList = nullptr;
}

// m_visibleOnly and m_lights are not reset here, so what they held before carries over to the new
// effect.
void ParticleEffectInst::Init(const ParticleEffect* effect, uint16_t sceneItem, const Matrix4& transform,
                              float viewDistance) {
    // Has to come first: it needs the old m_systemCount to give the systems back and the old
    // m_sceneItem to detach the light list.
    Release();
    m_effect = effect;
    m_time = 0.0f;
    m_effectTime = 0;
    m_active = 1;
    m_autoRelease = 0;
    m_rateScale = 1.0f;
    // Kept squared so that Update can compare it without a root: a view distance of 50 is stored
    // as 2500.
    m_viewDistanceSq = viewDistance * viewDistance;
    m_transform = transform;
    m_ambient = Vec3{0.5f, 0.5f, 0.5f};
    m_tint = kDefaultTint;
    AttachSceneItem(sceneItem);
    ParticlesStorage* storage = ParticlesStorage::Get();
    if (effect == nullptr || storage == nullptr) return;
    const uint32_t count = std::min(effect->GetSystemCount(), kMaxSystems);
    for (uint32_t i = 0; i < count; ++i) {
        ParticleSystemInst* inst = storage->AllocSystemInst();
        // When the storage has no record left, the effect plays with the systems it got so far.
        // Stopping rather than skipping keeps m_systems[i] on the effect's system i, which the
        // saved records rely on.
        if (inst == nullptr) break;
        inst->Init(*effect->GetSystem(i), storage->GetPool(), storage->GetTrailRecords());
        m_systems[m_systemCount++] = inst;
    }
}

// May be called repeatedly: the count drops to 0, so a second call finds no system to free. While
// the storage exists m_effect stays set, and callers that want an empty instance clear it
// themselves.
void ParticleEffectInst::Release() {
    ParticlesStorage* storage = ParticlesStorage::Get();
    for (uint32_t i = 0; i < m_systemCount; ++i) {
        // Without the storage the records, blocks and trail records went
        // with its pools: there is nothing left to give back.
        if (storage != nullptr) {
            // The instance gives back what it holds before its own record returns to the storage.
            m_systems[i]->Release();
            storage->FreeSystemInst(m_systems[i]);
        }
        m_systems[i] = nullptr;
    }
    m_systemCount = 0;
    // Without the storage the description is gone too.
    if (storage == nullptr) {
        m_effect = nullptr;
        m_active = 0;
    }
    if (m_sceneItem >= kFirstLiveItem) DetachSceneItem();
}

// Ends emission and rewinds the clock without a Reset of the systems. m_autoRelease is left as it
// was.
void ParticleEffectInst::StopPlaying() {
    m_active = 0;
    m_time = 0.0f;
    for (uint32_t i = 0; i < m_systemCount; ++i) m_systems[i]->StopEmission();
}

void ParticleEffectInst::Update(float dt, const Vec3& ownerVelocity) {
    if (g_cvarDrawEffects.GetInt() == 0 || m_effect == nullptr) return;
    Scene& scene = GetScene();
    bool viewBound = false;
    // Looped and visible-only effects freeze while unseen: the return comes before the clock and
    // the systems, so they go on from the same point when seen again. Other effects run on unseen
    // and are subject to the distance rule instead.
    if (m_effect->IsLooped() || m_visibleOnly) {
        if (!scene.IsItemVisible(m_sceneItem, kEffectViewBits)) return;
        viewBound = true;
    }
    const Vec3 position = m_transform.GetTranslation();
    float d2 = 0.0f;
    if (!IsFixedItem(m_sceneItem)) {
        d2 = FLT_MAX;
        const uint32_t views = rend::g_cvarSplitScreenMode.GetInt() != 0 ? 2u : 1u;
        // The nearest view decides. With a limit of 2500 (50 squared) and eyes 60 and 40 away, the
        // smaller of 3600 and 1600 is kept and the effect plays on.
        for (uint32_t v = 0; v < views; ++v) {
            const Vec3 eye = scene.WrapNear(GetViewSetCamera(v), position);
            d2 = std::min(d2, (eye - position).LengthSquared());
        }
    }
    if (!viewBound && m_active && d2 > m_viewDistanceSq) StopPlaying();

    if (m_active) m_time += dt;
    const float cycle = m_effect->GetCycleTime();
    // Whole cycles are taken off at once, since one long step can span several: time 5.5 in a
    // cycle of 2 loses trunc(2.75) = 2 cycles and becomes 1.5.
    if (m_time >= cycle) {
        // A cycle of 0 or less (or not finite) has no place to wrap to.
        if (cycle > 0.0f && std::isfinite(cycle) && std::isfinite(m_time))
            m_time -= std::trunc(m_time / cycle) * cycle;
        else
            m_time = 0.0f;
        // A one-shot effect ends at its first full cycle; StopPlaying sets the time to 0, so the
        // remainder from the wrap is dropped.
        if (!m_effect->IsLooped()) StopPlaying();
    }
    float fraction = cycle > 0.0f ? m_time / cycle : 0.0f;
    // The negated test also turns a NaN into 0. The upper cap keeps the product below 65536, whose
    // low 16 bits would be 0 and read as the cycle's start: 0.999999 gives 65535, while 1.5 of 2
    // gives 49152.
    fraction = !(fraction > 0.0f) ? 0.0f : std::min(fraction, 0.999999f);
    m_effectTime = TruncLow16(double(fraction) * 65536.0);
    const float frameScale = FrameScale(dt);
    for (uint32_t i = 0; i < m_systemCount; ++i)
        m_systems[i]->Update(dt, m_effectTime, frameScale, m_transform, ownerVelocity, m_effect->GetName(),
                             m_rateScale);
}

// rows must have room for (1 + 2 x count) x 4 floats, with count limited exactly as here; three
// lights take 7 rows, or 28 floats. Draw sizes its block by the same expression, so the two limits
// must change together.
void ParticleEffectInst::FillLightBlock(float* rows, uint32_t& lightCount) const {
    const uint32_t count = std::min<uint32_t>({m_lights.count, LightList::kMaxLights, ParticleVisualizer::kMaxLights});
    std::memset(rows, 0, (1 + 2 * count) * 4 * sizeof(float));
    // Row 0: tint times ambient, each acting around 0.5 grey (about 0.498 for a
    // neutral instance), which the shaders double back; alpha the tint's.
    const float tintR = float((m_tint >> 16) & 0xFFu) / 255.0f;
    const float tintG = float((m_tint >> 8) & 0xFFu) / 255.0f;
    const float tintB = float(m_tint & 0xFFu) / 255.0f;
    // The doubling makes an ambient of 0.5 leave the tint unchanged; with the default tint byte
    // 0x7F, an ambient of 1 gives about 0.996.
    rows[0] = tintR * m_ambient.x * 2.0f;
    rows[1] = tintG * m_ambient.y * 2.0f;
    rows[2] = tintB * m_ambient.z * 2.0f;
    rows[3] = float(m_tint >> 24) / 255.0f;
    // Two rows a light: (position, 1 / (far - near)) and
    // (colour x intensity, -near / (far - near)); the shaders fade it out
    // from near to far.
    const Scene& scene = GetScene();
    for (uint32_t i = 0; i < count; ++i) {
        const LightDesc& light = scene.GetLight(m_lights.slots[i]).m_desc;
        float* place = rows + (1 + 2 * i) * 4;
        float* colour = place + 4;
        const float span = light.m_radius - light.m_falloffStart;
        // A light without a fall-off span ends sharply at its radius.
        const float inverse = span > 1e-6f ? 1.0f / span : 1e6f;
        place[0] = light.m_position.x;
        place[1] = light.m_position.y;
        place[2] = light.m_position.z;
        place[3] = inverse;
        colour[0] = float((light.m_color >> 16) & 0xFFu) / 255.0f * light.m_intensity;
        colour[1] = float((light.m_color >> 8) & 0xFFu) / 255.0f * light.m_intensity;
        colour[2] = float(light.m_color & 0xFFu) / 255.0f * light.m_intensity;
        colour[3] = -light.m_falloffStart * inverse;
    }
    lightCount = count;
}

// m_active is not asked here, so a stopped or paused effect still draws its systems while its item
// is visible.
void ParticleEffectInst::Draw() {
    if (g_cvarDrawEffects.GetInt() == 0 || m_effect == nullptr) return;
    Scene& scene = GetScene();
    if (!scene.IsItemVisible(m_sceneItem, kEffectViewBits)) return;
    ParticlesStorage* storage = ParticlesStorage::Get();
    if (storage == nullptr) return;
    const SceneItem* item = scene.GetItem(m_sceneItem);
    const uint32_t viewMask = item != nullptr ? item->m_viewMask : 0u;
    // The light block: the ambient row and two rows a light, in frame memory
    // that lives until the frame has been drawn (the draws read it in place).
    const uint32_t lights = std::min<uint32_t>({m_lights.count, LightList::kMaxLights, ParticleVisualizer::kMaxLights});
    float* rows = static_cast<float*>(scene.AllocFrameMemory((1 + 2 * lights) * 4 * sizeof(float)));
    uint32_t lightCount = 0;
    // Without frame memory the systems are still drawn, with a null block and a light count of 0.
    if (rows != nullptr) FillLightBlock(rows, lightCount);
    // Points into frame memory, so it must not be read once that frame has been drawn.
    m_lastLightBlock = rows;
    const Vec3 position = m_transform.GetTranslation();
    ParticleRenderShared& shared = storage->GetRenderShared();
    for (uint32_t i = 0; i < m_systemCount; ++i) {
        ParticleSystemInst& inst = *m_systems[i];
        const ParticleSystem* system = inst.GetSystem();
        if (system == nullptr) continue;
        // A system may have a visualizer, trails, both or neither; each one present draws from the
        // same particles and the same light block.
        if (system->m_visualizer != nullptr) {
            const Quat* orientations = inst.GetOrientations();
            system->m_visualizer->Draw(inst.GetParticles(), viewMask, rows, lightCount, position, &m_transform,
                                       orientations,
                                       orientations != nullptr ? ParticleSystemInst::kOrientationCapacity : 0u,
                                       shared);
        }
        if (system->m_trails != nullptr)
            system->m_trails->Draw(inst.GetParticles(), viewMask, reinterpret_cast<const rend::Vector4*>(rows),
                                   lightCount, position, shared);
    }
}

// The systems get both the new and the old transform, so m_transform may only be overwritten after
// the loop. The ambient is sampled here and in Teleport, not per frame; until the first move the
// 0.5 from Init stands.
void ParticleEffectInst::SetTransform(const Matrix4& transform) {
    for (uint32_t i = 0; i < m_systemCount; ++i) m_systems[i]->SetTransform(transform, m_transform, false);
    m_transform = transform;
    m_ambient = GetScene().GetAmbientAt(transform.GetTranslation());
}

// Differs from SetTransform only in the last argument, which tells the systems that this is a
// jump.
void ParticleEffectInst::Teleport(const Matrix4& transform) {
    for (uint32_t i = 0; i < m_systemCount; ++i) m_systems[i]->SetTransform(transform, m_transform, true);
    m_transform = transform;
    m_ambient = GetScene().GetAmbientAt(transform.GetTranslation());
}

void ParticleEffectInst::Clear() {
    m_active = 1;
    m_autoRelease = 0;
    m_time = 0.0f;
    for (uint32_t i = 0; i < m_systemCount; ++i) m_systems[i]->Reset();
    // Has to follow the resets: it takes back the active flag set above and stops emission on the
    // systems just reset.
    StopPlaying();
}

// The time is not touched, so an effect paused at 1.5 of a 2 second cycle goes on at 1.5, while
// one that was stopped begins at 0.
void ParticleEffectInst::Start(bool autoRelease) {
    m_active = 1;
    m_autoRelease = autoRelease ? 1 : 0;
    for (uint32_t i = 0; i < m_systemCount; ++i) m_systems[i]->StartEmission();
}

void ParticleEffectInst::Restart(bool autoRelease) {
    m_active = 1;
    m_autoRelease = autoRelease ? 1 : 0;
    m_time = 0.0f;
    for (uint32_t i = 0; i < m_systemCount; ++i) m_systems[i]->Reset();
}

// Unlike StopPlaying this keeps m_time. Update still steps the systems, with the effect time
// standing still.
void ParticleEffectInst::Pause() {
    m_active = 0;
    for (uint32_t i = 0; i < m_systemCount; ++i) m_systems[i]->PauseEmission();
}

void ParticleEffectInst::Stop() {
    StopPlaying();
}

uint32_t ParticleEffectInst::GetParticleCount() const {
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_systemCount; ++i) count += m_systems[i]->GetParticleCount();
    return count;
}

BoundingBox ParticleEffectInst::ComputeBounds() const {
    // The inverted start box makes the first union take over that system's box unchanged, and a
    // system that returns such a box adds nothing.
    BoundingBox box{Vec3{FLT_MAX, FLT_MAX, FLT_MAX}, Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    for (uint32_t i = 0; i < m_systemCount; ++i) {
        const BoundingBox b = m_systems[i]->ComputeBounds();
        box.min = Vec3{std::min(box.min.x, b.min.x), std::min(box.min.y, b.min.y), std::min(box.min.z, b.min.z)};
        box.max = Vec3{std::max(box.max.x, b.max.x), std::max(box.max.y, b.max.y), std::max(box.max.z, b.max.z)};
    }
    return box;
}

// The order and widths must match Load field by field. Scene item, tint, ambient and lights are
// not written; the 16-bit effect time is not either, as Update derives it from m_time.
void ParticleEffectInst::Save(BinaryBuffer& buffer) const {
    if (m_effect == nullptr) {
        buffer.WriteByte(0);
        return;
    }
    buffer.WriteByte(1);
    buffer.WriteString(m_effect->GetName());
    buffer.WriteValue(m_systemCount);
    for (uint32_t i = 0; i < m_systemCount; ++i) m_systems[i]->Save(buffer);
    buffer.WriteValue(m_time);
    buffer.WriteByte(m_active);
    buffer.WriteByte(m_autoRelease);
    buffer.WriteByte(m_visibleOnly);
    buffer.WriteValue(m_rateScale);
    buffer.WriteValue(m_viewDistanceSq);
    buffer.WriteMatrix43(m_transform);
}

// With a leading 0, or no byte at all, the call succeeds and the instance keeps what it held.
// After a false return the buffer stays where the reading broke off, so the data behind it cannot
// be read as the next record.
bool ParticleEffectInst::Load(BinaryBuffer& buffer) {
    uint8_t hasEffect = 0;
    if (!buffer.ReadByte(hasEffect) || hasEffect == 0) return true;
    ParticlesStorage* storage = ParticlesStorage::Get();
    Release();
    AttachSceneItem(m_sceneItem); // an owner's item keeps the instance's light list
    m_effect = nullptr;
    m_active = 0;
    uint32_t length = 0;
    // The length is checked before any character is read: at most 63 fit, which leaves the last
    // byte of the zero-filled array as the terminator.
    if (!buffer.ReadValue(length) || length >= kNameCapacity || length > buffer.GetRemaining()) {
        KYV_LOG_ERROR("Particles: saved effect name of %u characters refused (at most %u, %u bytes left)", length,
                      kNameCapacity - 1, buffer.GetRemaining());
        return false;
    }
    char name[kNameCapacity] = {};
    buffer.Read(name, length);
    const ParticleEffect* effect = storage != nullptr ? storage->FindEffect(name) : nullptr;
    if (effect == nullptr) {
        KYV_LOG_ERROR("Effect '%s' unavailable", name);
        effect = storage != nullptr ? storage->GetDefaultEffect() : nullptr;
    }
    uint32_t count = 0;
    // The limit is that of the effect actually found, so a saved count above the default effect's
    // is refused when that one stands in. Without an effect it is 0 and only a count of 0 passes,
    // which keeps the loop below from using a null effect or storage.
    const uint32_t most = effect != nullptr ? std::min(effect->GetSystemCount(), kMaxSystems) : 0u;
    if (!buffer.ReadValue(count) || count > most) {
        KYV_LOG_ERROR("Particles: saved effect '%s' with %u systems refused (the effect has %u)", name, count, most);
        return false;
    }
    m_effect = effect;
    for (uint32_t i = 0; i < count; ++i) {
        ParticleSystemInst* inst = storage->AllocSystemInst();
        if (inst == nullptr) {
            Release();
            // Release leaves m_effect set while the storage exists, so it is cleared here to leave
            // the instance empty.
            m_effect = nullptr;
            return false;
        }
        inst->Init(*effect->GetSystem(i), storage->GetPool(), storage->GetTrailRecords());
        // Counted before its record is read, so that a failing Load has this system given back by
        // Release along with the earlier ones.
        m_systems[m_systemCount++] = inst;
        if (!inst->Load(buffer)) {
            Release();
            m_effect = nullptr;
            return false;
        }
    }
    // The tail fields, each only while the buffer holds it whole: the first
    // one missing ends the read, so no later field is read from its bytes.
    const bool tail = buffer.ReadValue(m_time) && buffer.ReadByte(m_active) && buffer.ReadByte(m_autoRelease) &&
                      buffer.ReadByte(m_visibleOnly) && buffer.ReadValue(m_rateScale) &&
                      buffer.ReadValue(m_viewDistanceSq);
    // A NaN would survive every added dt and never compare as past the cycle, so the clock would
    // not recover by itself.
    if (!std::isfinite(m_time)) m_time = 0.0f;
    // A field that is not whole means the buffer ends inside it: its bytes
    // are used up, so no reader after this one takes them for its own.
    if (!tail) buffer.SetReadPos(buffer.GetReadPos() + buffer.GetRemaining());
    // The transform is read only behind a complete tail; if the data ends right after the tail,
    // the present transform stays.
    if (tail && buffer.GetRemaining() > 0) {
        // Rows not in the buffer stay as they were; the fourth column too.
        Matrix4 read = m_transform;
        buffer.ReadMatrix43(read);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) m_transform.m[r][c] = read.m[r][c];
    }
    return true;
}

} // namespace kyv
