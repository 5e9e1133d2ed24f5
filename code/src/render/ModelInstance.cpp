/*
 * Holds the render state of one placed instance of a shared model: material instances, bone rows,
 * pins, controllers, lights and a painted vertex channel. Most setters just record a value and
 * mark it changed; Draw turns the marks into parameter bindings and technique choices. It starts
 * with the skin, because a new skin brings fresh material instances that need their bindings
 * again. Many parameters point straight at rows owned here, so a changed row needs no new binding,
 * but freeing such a buffer means dropping the material instances too. DrawToCubeFaces reuses the
 * instances an earlier Draw prepared.
 */
#include "render/ModelInstance.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "render/CommandStream.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"
#include "render/RenderQueue.h"

namespace kyv {

using rend::MaterialInstance;
using rend::MaterialParam;
using rend::Vector4;

namespace {

// Pins of the cube-face submissions: Cubepass and NotDraw.
constexpr uint32_t kCubeFacePins = 0x80000100u;
// The Transparent pin's bit, forced on past the fade start.
constexpr uint32_t kTransparentBit = 1u << 6;
constexpr float kQueueDistance = 1000000.0f;
// The formats of a painted mesh's copy: the mesh's own first stream, its
// second stream (3 floats and 4 shorts per vertex) and the channel.
constexpr uint32_t kChannelSourceFormat = 30;
constexpr uint32_t kChannelFormat = 28;
// Bytes per vertex in the channel. The buffer sizes, clears and copies further down write the same
// 4 as a literal, so they have to change together with this.
constexpr uint32_t kChannelStride = 4;

// The kernel frame (passes of the main loop) that the per-frame overrides
// belong to. Not the renderer's frame number: that one advances on the render
// task, which may still draw the previous frame while this one is updated.
int32_t CurrentFrame() {
    return static_cast<int32_t>(GetFrameCounter());
}

// Points the instance slot of a global parameter at rows the model instance
// owns; nothing when the pattern has no such perInstance parameter.
void BindRows(MaterialInstance* mi, uint32_t paramId, const Vector4* rows, uint32_t registerCount) {
    if (!mi)
        return;
    if (MaterialParam* slot = MaterialInstance::FindParam(paramId, mi))
        MaterialParam::SetExternalRows(slot, rows, registerCount);
}

// Sets the Morph pin of a material instance and selects its techniques again
// when that changed them.
void SetMorphPin(MaterialInstance* mi) {
    // The early return also saves a technique selection when the pin is already 1.
    if (!mi || rend::GetPinBits(mi->pins, rend::PIN_Morph) == 1)
        return;
    rend::SetPinBits(1, rend::PIN_Morph, mi->pins);
    if (mi->pattern)
        mi->techniqueCount = uint8_t(rend::MaterialPattern::SelectTechniques(mi->pattern, mi->pins, mi->techniques));
}

// Splits a packed colour into red, green, blue, alpha order and scales all four, alpha included.
// For example 0xFF804020 with scale 2 gives about 1.004, 0.502, 0.251 and 2.0, so results can
// exceed 1.
void UnpackColor(uint32_t argb, float scale, float* out) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f * scale;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f * scale;
    out[2] = float(argb & 0xFF) / 255.0f * scale;
    out[3] = float((argb >> 24) & 0xFF) / 255.0f * scale;
}

} // namespace

// Overwrites the pointers without freeing anything, so it suits only a new instance or one whose
// data was just freed, as at the end of Release.
void ModelInstance::Init() {
    m_model = nullptr;
    m_materialInstances = nullptr;
    m_materialInstanceCount = 0;
    m_bones = nullptr;
    m_boneCount = 0;
    m_position = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
    // Equal indices tell Draw that no skin is waiting, so ApplySkin does not run until a skin is
    // selected.
    m_appliedSkin = -1;
    m_selectedSkin = -1;
    m_lightsBlock = nullptr;
    m_lightCount = 0;
    m_lightsChanged = 0;
    std::memset(m_lightIndices, 0, sizeof(m_lightIndices));
    for (Vector4& v : m_irradiance)
        v = Vector4{};
    // At game time 0 the first BlendIrradiance already computes a factor of 100 * kIrradianceRate;
    // above 1 it copies the target instead of blending up from zero.
    m_irradianceTime = -100.0f;
    m_pins = m_pinMask = m_appliedPinMask = 0;
    m_projPins = m_projPinMask = 0;
    m_projFrame = -1;
    m_projLights = ProjectedLights{};
    // w holds the opacity that was set and x the copy Draw makes of it; y and z are the distance
    // fade terms that SubmitMeshes computes.
    m_fade = Vector4{1.0f, 0.0f, 0.0f, 1.0f};
    for (Vector4& v : m_appliedControllers)
        v = Vector4{};
    for (uint32_t i = 0; i < kControllerCount; ++i) {
        m_controllers[i] = 0.0f;
        m_controllerSet[i] = 0;
    }
    m_controllersChanged = 0;
    m_pinsChanged = 0;
    m_effectFlags = m_effectChangedMask = 0;
    m_effectsChanged = 0;
    m_fading = 0;
    m_glowValue = m_highlightValue = 0.0f;
    m_damageValue = 0.0f;
    m_overrides = nullptr;
    m_overrideCount = m_overrideCapacity = m_overridesApplied = 0;
    m_channelEnabled = 0;
    m_channelResetRequested = 0;
    m_channel = nullptr;
    m_meshGeometries = nullptr;
    m_meshGeometryCount = 0;
}

uint32_t ModelInstance::MeshCount() const {
    return m_model ? m_model->meshCount : 0;
}

bool ModelInstance::HasGeometryCopy(uint32_t mesh) const {
    return mesh < m_meshGeometryCount && m_meshGeometries[mesh] != nullptr;
}

// Prefers the instance's painted copy and falls back to the model's shared geometry. The result is
// null when the mesh index is out of range or there is no model.
rend::Geometry* ModelInstance::GetMeshGeometry(uint32_t mesh) const {
    if (mesh < m_meshGeometryCount && m_meshGeometries[mesh])
        return m_meshGeometries[mesh];
    if (m_model && m_model->geometries && mesh < m_model->meshCount)
        return m_model->geometries[mesh];
    return nullptr;
}

// Frees what was sized for the current model: the paint channel, the geometry copies and the bone
// rows. It must run before m_model changes, and material instances bound to m_bones must be
// released as well.
void ModelInstance::ReleaseModelData() {
    if (m_channel) {
        delete[] m_channel->current;
        delete[] m_channel->previous;
        delete m_channel;
        m_channel = nullptr;
    }
    // The copies borrow the model's streams: they go while the model is
    // still held.
    for (uint32_t i = 0; i < m_meshGeometryCount; ++i)
        if (HasGeometryCopy(i))
            m_meshGeometries[i]->Release();
    delete[] m_meshGeometries;
    m_meshGeometries = nullptr;
    m_meshGeometryCount = 0;
    delete[] m_bones;
    m_bones = nullptr;
    m_boneCount = 0;
}

// Swaps the model and drops whatever was built from the old one. Pins, controllers, lights and
// overrides stay, and are bound again once a skin is applied. The caller must select a skin after
// this, since without one there are no material instances to draw.
void ModelInstance::SetModel(RenderModel* model) {
    ReleaseModelData();
    // The material instances read the bone buffer just freed and belong to
    // the old model's skin: they go too, and the next selected skin applies
    // whatever its index.
    ReleaseMaterialInstances();
    ReturnLightsBlock();
    m_appliedSkin = -1;
    m_lightsChanged = 1;
    // The new model is counted before the old one is let go, so setting the same model again never
    // takes its count down to 0 in between.
    if (model)
        ++model->refs;
    if (m_model)
        --m_model->refs;
    m_model = model;
    m_selectedSkin = -1;
    m_channelEnabled = 0;
    if (!model)
        return;
    m_boneCount = model->skeleton.BoneCount();
    // Three rows per bone, zeroed; they hold zeros until a Draw with bone transforms fills them.
    if (m_boneCount > 0)
        m_bones = new Vector4[size_t(m_boneCount) * 3]();
    if (model->meshCount > 0 && model->geometries) {
        // No copies yet: every mesh draws the model's geometry.
        m_meshGeometryCount = model->meshCount;
        m_meshGeometries = new rend::Geometry*[m_meshGeometryCount]();
        // One mesh with a second stream is enough to enable painting. CreateChannelCopies later
        // decides mesh by mesh which ones really get a copy.
        for (uint32_t i = 0; i < m_meshGeometryCount; ++i)
            if (model->geometries[i] && model->geometries[i]->StreamCount() >= 2)
                m_channelEnabled = 1;
    }
}

// Gives back the reference ApplySkin took on each instance. Entries can be null for meshes that
// had no usable material.
void ModelInstance::ReleaseMaterialInstances() {
    for (uint32_t i = 0; i < m_materialInstanceCount; ++i)
        if (m_materialInstances[i])
            rend::ReleaseInstance(m_materialInstances[i]);
    delete[] m_materialInstances;
    m_materialInstances = nullptr;
    m_materialInstanceCount = 0;
}

void ModelInstance::ReturnLightsBlock() {
    ReturnLightBlock(m_lightsBlock);
    m_lightsBlock = nullptr;
}

// Frees what the instance owns and gives up its model reference. Override values are not freed,
// only the array that points to them.
void ModelInstance::Release() {
    ReleaseModelData();
    ReturnLightsBlock();
    ReleaseMaterialInstances();
    delete[] m_overrides;
    if (m_model)
        --m_model->refs;
    // Clears the pointers just freed, so that the object can take a new model.
    Init();
}

// Records the value and claims the pin in m_pinMask. The material instances change only when
// ApplyPins runs in the next Draw.
void ModelInstance::SetPin(uint32_t pin, uint32_t value) {
    rend::SetPinField(m_pinMask, value, m_pins, pin);
    m_pinsChanged = 1;
}

void ModelInstance::SetOpacity(float value) {
    const float old = m_fade.w;
    if (value < 1.0f && old >= 1.0f) {
        rend::SetPinField(m_pinMask, 1, m_pins, rend::PIN_Transparent);
        m_pinsChanged = 1;
    } else if (value >= 1.0f && old < 1.0f) {
        rend::SetPinField(m_pinMask, 0, m_pins, rend::PIN_Transparent);
        m_pinsChanged = 1;
    }
    m_fade.w = value;
}

// Only the first value of a controller asks for a binding. After that the parameter already points
// at its register, and Draw copies the current value there each time.
void ModelInstance::SetControllerValue(uint32_t index, float value) {
    if (index >= kControllerCount) {
        KYV_LOG_ERROR("ModelInstance: controller %u refused (0 to %u)", index, kControllerCount - 1);
        return;
    }
    m_controllers[index] = value;
    if (!m_controllerSet[index]) {
        m_controllerSet[index] = 1;
        m_controllersChanged = 1;
    }
}

// Keeps the pointer, not the rows behind it, so the caller's values must stay alive while the
// override is in use. Adding the same parameter twice makes two entries, and the later one is
// bound last.
void ModelInstance::AddMaterialOverride(uint32_t paramId, const Vector4* value, uint32_t registerCount) {
    if (m_overrideCount >= kMaxOverrides) {
        KYV_LOG_ERROR("ModelInstance: material override %u of parameter %u refused (at most %u)",
                      uint32_t(m_overrideCount) + 1, paramId, kMaxOverrides);
        return;
    }
    // Grows by two entries at a time, 0 to 2 to 4, and never past kMaxOverrides, so the write
    // below has room.
    if (m_overrideCount == m_overrideCapacity) {
        const uint32_t capacity = std::min<uint32_t>(uint32_t(m_overrideCapacity) + 2, kMaxOverrides);
        Override* grown = new Override[capacity];
        for (uint32_t i = 0; i < m_overrideCount; ++i)
            grown[i] = m_overrides[i];
        delete[] m_overrides;
        m_overrides = grown;
        m_overrideCapacity = uint8_t(capacity);
    }
    m_overrides[m_overrideCount++] = Override{paramId, value, registerCount};
}

// Replaces the whole light list. Extra lights are cut off at kMaxLights, a null list means no
// lights, and unused index slots are set to 0.
void ModelInstance::SetLights(uint32_t count, const uint8_t* indices) {
    if (count > kMaxLights)
        count = kMaxLights;
    if (!indices)
        count = 0;
    m_lightCount = uint8_t(count);
    for (uint32_t i = 0; i < kMaxLights; ++i)
        m_lightIndices[i] = i < count ? indices[i] : 0;
    m_lightsChanged = 1;
}

// Appends without looking for duplicates and returns false when the list is full.
bool ModelInstance::AddLight(uint8_t index) {
    if (m_lightCount >= kMaxLights)
        return false;
    m_lightIndices[m_lightCount++] = index;
    m_lightsChanged = 1;
    return true;
}

// Sets a pin for the current frame only. The first call in a new frame drops the pins and
// projected lights of the earlier one; later calls in that frame add to each other. Draw clears
// them once the frame has passed.
void ModelInstance::SetFramePin(uint32_t pin, uint32_t value) {
    const int32_t frame = CurrentFrame();
    if (m_projFrame != frame) {
        m_projPins = 0;
        m_projPinMask = 0;
        m_projLights = ProjectedLights{};
        m_projFrame = frame;
    }
    rend::SetPinField(m_projPinMask, value, m_projPins, pin);
    m_pinsChanged = 1;
}

// Binds the projected lights at once instead of waiting for Draw, and remembers them so that
// ApplySkin can bind them to new material instances in the same frame.
void ModelInstance::SetProjectedLights(const ProjectedLights& lights) {
    // Overrides of an earlier frame (another pin) do not carry over.
    if (m_projFrame != CurrentFrame()) {
        m_projPins = 0;
        m_projPinMask = 0;
    }
    m_projFrame = CurrentFrame();
    m_projLights = lights;
    // The count is clamped before it is used as a pin value and as a row count. Each light takes
    // four matrix rows and one colour row, so 2 lights bind 8 and 2 registers.
    const uint32_t count = std::min(lights.count, kMaxProjectedLights);
    m_projLights.count = count;
    rend::SetPinField(m_projPinMask, count, m_projPins, rend::PIN_ProjLights);
    m_pinsChanged = 1;
    for (uint32_t i = 0; i < m_materialInstanceCount; ++i) {
        MaterialInstance* mi = m_materialInstances[i];
        if (!mi)
            continue;
        BindRows(mi, rend::PARAM_ProjLights, lights.lights, 4 * count);
        BindRows(mi, rend::PARAM_ProjColors, lights.colors, count);
        if (MaterialParam* slot = MaterialInstance::FindParam(rend::PARAM_ProjLightsSamplers, mi))
            if (slot->type == rend::PARAM_SamplerArray)
                MaterialParam::SetTextures(slot, lights.samplers, lights.samplers ? count : 0);
    }
}

// Moves the irradiance towards the target by elapsed game time times kIrradianceRate. With a
// factor of 0.25 a value of 2 and a target of 6 give 3. Factors above 1 copy the target, so a long
// pause cannot overshoot; a factor of 0 copies as well.
void ModelInstance::BlendIrradiance(const float* target) {
    if (!target)
        return;
    const float now = GetGameTimer().GetGameTime();
    const float f = (now - m_irradianceTime) * kIrradianceRate;
    float* values = &m_irradiance[0].x;
    // A clock that went back copies as well: a negative factor would push the
    // values away from the target.
    if (f > 1.0f || f <= 0.0f) {
        for (uint32_t i = 0; i < kIrradianceRegisters * 4; ++i)
            values[i] = target[i];
    } else {
        for (uint32_t i = 0; i < kIrradianceRegisters * 4; ++i)
            values[i] += (target[i] - values[i]) * f;
    }
    m_irradianceTime = now;
}

// Only queues the point; the next Draw paints it, once the bone rows are current. The channel is
// created by the first point, so instances that are never painted carry none.
void ModelInstance::AddDeformation(const Vec3& position, float radius, float intensity, int32_t bone,
                                   uint32_t channelByte) {
    if (!m_channelEnabled)
        return;
    if (!m_channel)
        m_channel = new VertexChannel;
    // Points beyond the limit are dropped without a message until a Draw empties the queue.
    if (m_channel->pendingCount >= kMaxPaintPoints)
        return;
    PaintPoint& p = m_channel->points[m_channel->pendingCount++];
    p.position = position;
    p.radius = radius;
    p.intensity = intensity;
    p.bone = bone;
    // Masked to one of the four bytes each vertex has in the channel; a value of 5 becomes 1.
    p.channelByte = channelByte & 3;
}

void ModelInstance::BindToAll(uint32_t paramId, const Vector4* rows, uint32_t registerCount) {
    for (uint32_t i = 0; i < m_materialInstanceCount; ++i)
        BindRows(m_materialInstances[i], paramId, rows, registerCount);
}

// Builds one material instance per mesh for the selected skin and binds it to this instance's
// rows. It then marks lights, pins, controllers and overrides as not applied, which relies on the
// rest of Draw running afterwards.
void ModelInstance::ApplySkin() {
    // Stored before the index is checked, so a refused skin is logged once and not on every draw.
    m_appliedSkin = m_selectedSkin;
    // Taken before anything below changes m_projFrame or m_projLights, because it decides whether
    // this frame's projected lights are bound again.
    const bool projectedThisFrame = m_projFrame == CurrentFrame() && m_projPinMask != 0;
    const ProjectedLights remembered = m_projLights;

    ReleaseMaterialInstances();
    const uint32_t meshCount = MeshCount();
    rend::Material** row = nullptr;
    if (m_model && m_appliedSkin >= 0) {
        if (uint32_t(m_appliedSkin) >= m_model->skinCount) {
            KYV_LOG_ERROR("ModelInstance: skin %d of '%s' refused (%u skins)", m_appliedSkin, m_model->name.c_str(),
                          uint32_t(m_model->skinCount));
        } else {
            // A skin selected before its materials were read loads now.
            if (!m_model->skins[m_appliedSkin].materials)
                m_model->LoadSkin(m_appliedSkin);
            row = m_model->skins[m_appliedSkin].materials;
        }
    }
    // The array has an entry for each mesh even when the skin was refused. Such entries stay null,
    // and the loops over the instances skip them.
    if (meshCount > 0) {
        m_materialInstances = new MaterialInstance*[meshCount]();
        m_materialInstanceCount = uint16_t(meshCount);
    }
    for (uint32_t i = 0; i < meshCount && row; ++i) {
        const ModelMesh& mesh = m_model->meshes[i];
        // A mesh whose slot is out of range or has no material gets no instance and so is not
        // drawn.
        if (mesh.materialSlot >= m_model->materialSlotCount || !row[mesh.materialSlot])
            continue;
        MaterialInstance* mi = rend::CreateMaterialInstance(row[mesh.materialSlot]);
        if (!mi)
            continue;
        rend::AddRefInstance(mi);
        m_materialInstances[i] = mi;
        // A negative firstBone gives the mesh the whole skeleton; otherwise its range is clipped
        // to the bones that exist. With 40 bones, firstBone 30 and boneCount 20, first is 30 and
        // count 10, so the binding starts at row 90 and covers 30 registers.
        uint32_t first = 0;
        uint32_t count = m_boneCount;
        if (mesh.firstBone >= 0) {
            first = std::min<uint32_t>(uint32_t(mesh.firstBone), m_boneCount);
            count = std::min<uint32_t>(mesh.boneCount, m_boneCount - first);
        }
        BindRows(mi, rend::PARAM_BonesTransform, m_bones ? m_bones + size_t(first) * 3 : nullptr, count * 3);
        BindRows(mi, rend::PARAM_WorldPosition, &m_position, 1);
        BindRows(mi, rend::PARAM_Transparency, &m_fade, 1);
        BindRows(mi, rend::PARAM_IrradianceCoefs, m_irradiance, kIrradianceRegisters);
    }

    // The new instances are not bound to the light block yet. Returning it and marking the lights
    // makes this same Draw take a block, bind it and fill it.
    ReturnLightsBlock();
    m_lightsChanged = 1;
    m_pinsChanged = 1;
    m_controllersChanged = 1;
    // Starting again at 0 makes ApplyOverrides bind the full list to the new instances, not just
    // later additions.
    m_overridesApplied = 0;

    if (projectedThisFrame) {
        SetProjectedLights(remembered);
    } else {
        // Only lights handed in this frame are restored later.
        m_projLights = ProjectedLights{};
        const int32_t frame = CurrentFrame();
        if (m_projFrame < frame) {
            m_projPins = 0;
            m_projPinMask = 0;
        }
        rend::SetPinField(m_projPinMask, 0, m_projPins, rend::PIN_ProjLights);
        m_projFrame = frame;
    }

    // Geometry copies outlive a skin change, but the Morph pin sits on the material instances, so
    // the new ones need it again.
    if (m_channel)
        for (uint32_t i = 0; i < m_materialInstanceCount; ++i)
            if (HasGeometryCopy(i))
                SetMorphPin(m_materialInstances[i]);
}

// Writes three rows per bone, each with the translation in w, relative to the given position. With
// an identity inverseBind, a transform translated to x = 105 and a position of x = 100, the first
// row becomes 1, 0, 0, 5. The world position reaches the material through its own parameter.
void ModelInstance::BuildBoneMatrices(const ModelBone* bones, const Matrix4* transforms, uint32_t boneCount,
                                      const Vec3& position, Vector4* out) {
    const float pos[3] = {position.x, position.y, position.z};
    for (uint32_t b = 0; b < boneCount; ++b) {
        const float* a = bones[b].inverseBind; // row-major 4 x 4
        const float(*t)[4] = transforms[b].m;
        float* o = &out[size_t(b) * 3].x;
        // Row r of the result is column r of inverseBind x transform.
        for (uint32_t r = 0; r < 3; ++r) {
            const float t0 = t[0][r], t1 = t[1][r], t2 = t[2][r], t3 = t[3][r];
            o[r * 4 + 0] = a[0] * t0 + a[1] * t1 + a[2] * t2 + a[3] * t3;
            o[r * 4 + 1] = a[4] * t0 + a[5] * t1 + a[6] * t2 + a[7] * t3;
            o[r * 4 + 2] = a[8] * t0 + a[9] * t1 + a[10] * t2 + a[11] * t3;
            o[r * 4 + 3] = a[12] * t0 + a[13] * t1 + a[14] * t2 + a[15] * t3 - pos[r];
        }
    }
}

// Rewrites the whole block from the current scene lights. Draw calls it only when the light list
// is marked changed, not on every frame.
void ModelInstance::FillLightsBlock() {
    InstanceLightBlock* block = m_lightsBlock;
    if (!block)
        return;
    // Cleared first, so slots without a light read as zero and not as the previous fill.
    std::memset(block->positions, 0, sizeof(block->positions));
    std::memset(block->sizes, 0, sizeof(block->sizes));
    std::memset(block->colors, 0, sizeof(block->colors));
    // Size terms: light 0 in components 0 and 3 of the first register, light
    // 1 in 1 and 2 of it, light 2 in 1 and 2 of the second, light 3 in 0
    // and 3 of the second.
    static constexpr uint32_t kSizeRegister[kMaxLights] = {0, 0, 1, 1};
    static constexpr uint32_t kSizeT[kMaxLights] = {0, 1, 1, 0};
    static constexpr uint32_t kSizeS[kMaxLights] = {3, 2, 2, 3};
    for (uint32_t i = 0; i < m_lightCount && i < kMaxLights; ++i) {
        const SceneLight* slot = GetSceneLight(m_lightIndices[i]);
        // A light that is gone leaves zeros in its slot; the others keep their positions, and the
        // light count is not reduced.
        if (!slot)
            continue;
        const LightDesc& light = slot->m_desc;
        block->positions[i][0] = light.m_position.x;
        block->positions[i][1] = light.m_position.y;
        block->positions[i][2] = light.m_position.z;
        block->positions[i][3] = light.m_radius * light.m_radius;
        // With these terms distance * t + s is 0 at the falloff start and 1 at the radius. Radius
        // 10 and start 6 give t = 0.25 and s = -1.5, so 6 yields 0 and 10 yields 1. Equal radius
        // and start would divide by zero, so both terms become 0.
        const float span = light.m_radius - light.m_falloffStart;
        const float t = span != 0.0f ? 1.0f / span : 0.0f;
        const float s = -t * light.m_falloffStart;
        block->sizes[kSizeRegister[i]][kSizeT[i]] = t;
        block->sizes[kSizeRegister[i]][kSizeS[i]] = s;
        UnpackColor(light.m_color, light.m_intensity, block->colors[i]);
        // The second colours follow the first ones, which is why Draw binds eight colour registers
        // for four lights.
        UnpackColor(light.m_color2, light.m_intensity, block->colors[kMaxLights + i]);
    }
}

bool ModelInstance::WantsFading() const {
    // Frame pins win over the instance's own pins wherever their mask claims them, the same rule
    // ApplyPins uses.
    const uint32_t pins = (m_projPins & m_projPinMask) | (m_pins & ~m_projPinMask);
    const bool mode = (m_effectFlags & kEffectFadeModes) != 0 || rend::GetPinBits(pins, rend::PIN_User2) != 0;
    // "Above 0" rather than "not at or below 0": a NaN value draws whole.
    return mode && m_controllerSet[kFadeController] && m_controllers[kFadeController] > 0.0f;
}

// Merges the frame's and the instance's pins into each material instance. The mask of the previous
// call is included, so a pin that is no longer claimed falls back to its value in m_pins instead
// of keeping the old one.
void ModelInstance::ApplyPins() {
    // User2 is always the instance's: 1 picks the fading techniques, 0 the
    // plain ones, whatever the game put into the pin.
    const uint32_t m = m_projPinMask | m_pinMask | m_appliedPinMask | rend::PinFieldMask(rend::PIN_User2);
    uint32_t wanted = (m_projPins & m_projPinMask) | (m_pins & ~m_projPinMask);
    rend::SetPinBits(m_fading, rend::PIN_User2, wanted);
    for (uint32_t i = 0; i < m_materialInstanceCount; ++i) {
        MaterialInstance* mi = m_materialInstances[i];
        if (!mi)
            continue;
        // Bits outside m keep the material's value. With pins 1010, m 0110 and wanted 0100 in
        // binary, the result is 1100.
        const uint32_t pins = (mi->pins & ~m) | (wanted & m);
        // Selecting techniques is needed only when a bit really changed.
        if (pins == mi->pins)
            continue;
        mi->pins = pins;
        if (mi->pattern)
            mi->techniqueCount = uint8_t(rend::MaterialPattern::SelectTechniques(mi->pattern, pins, mi->techniques));
    }
    m_appliedPinMask = m_projPinMask | m_pinMask;
    m_pinsChanged = 0;
}

// Controller c belongs to the parameter id PARAM_UserParam0_Float + c, so those ids must stay
// consecutive. Controllers that were never set are not bound and leave the material's own
// parameter alone, as do parameters of the table type.
void ModelInstance::ApplyControllers() {
    for (uint32_t c = 0; c < kControllerCount; ++c) {
        if (!m_controllerSet[c])
            continue;
        for (uint32_t i = 0; i < m_materialInstanceCount; ++i) {
            MaterialInstance* mi = m_materialInstances[i];
            if (!mi)
                continue;
            MaterialParam* slot = MaterialInstance::FindParam(rend::PARAM_UserParam0_Float + c, mi);
            if (slot && slot->type != rend::PARAM_Table)
                MaterialParam::SetExternalRows(slot, &m_appliedControllers[c], 1);
        }
    }
    m_controllersChanged = 0;
}

// Binds only what was added since the last call: with three applied and a fourth added, just index
// 3. ApplySkin sets the start back to 0.
void ModelInstance::ApplyOverrides() {
    for (uint32_t o = m_overridesApplied; o < m_overrideCount; ++o)
        BindToAll(m_overrides[o].paramId, m_overrides[o].value, m_overrides[o].registerCount);
    m_overridesApplied = m_overrideCount;
}

// Brings the material instances up to date, then draws at once or submits to the queue. With
// immediate false and no item it still updates the state but submits nothing.
void ModelInstance::Draw(const Matrix4* boneTransforms, const SceneItemView* item, bool immediate) {
    if (!m_model)
        return;
    // Has to come first: it creates the instances the steps below bind to, and sets the change
    // marks they check.
    if (m_selectedSkin != m_appliedSkin)
        ApplySkin();

    if (m_boneCount > 0 && boneTransforms) {
        // The first bone's translation is the instance's position. Without transforms the position
        // and rows of the previous draw stay in use.
        const Vec3 t = boneTransforms[0].GetTranslation();
        m_position = Vector4{t.x, t.y, t.z, 1.0f};
        BuildBoneMatrices(m_model->skeleton.Bones(), boneTransforms, m_boneCount, t, m_bones);
    }

    if (m_lightsChanged) {
        // A block is held only while there are lights, and an existing one is reused when the list
        // changes.
        if (m_lightCount > 0 && !m_lightsBlock)
            m_lightsBlock = TakeLightBlock();
        const uint32_t lit = m_lightsBlock ? m_lightCount : 0;
        if (m_lightsBlock) {
            if (lit > 0) {
                BindToAll(rend::PARAM_LightsColors, reinterpret_cast<const Vector4*>(m_lightsBlock->colors), 8);
                BindToAll(rend::PARAM_LightsPos, reinterpret_cast<const Vector4*>(m_lightsBlock->positions), 4);
                BindToAll(rend::PARAM_LightsSize, reinterpret_cast<const Vector4*>(m_lightsBlock->sizes), 2);
                FillLightsBlock();
            } else {
                ReturnLightsBlock();
            }
        }
        // Without a block (no scene yet) the instance draws unlit.
        rend::SetPinField(m_pinMask, lit, m_pins, rend::PIN_Light);
        m_pinsChanged = 1;
        m_lightsChanged = 0;
    }

    // Frame pins from an earlier frame end here. The pins are marked changed so that ApplyPins
    // takes them off the material instances too.
    if (m_projFrame < CurrentFrame() && (m_projPins | m_projPinMask) != 0) {
        m_projPins = 0;
        m_projPinMask = 0;
        m_projLights = ProjectedLights{};
        m_pinsChanged = 1;
    }
    // The fade bits' changes are taken here; the fade value moves without
    // marking anything, so whether the instance fades is looked at on
    // every draw.
    m_effectChangedMask &= ~kEffectFadeModes;
    const uint8_t fading = WantsFading() ? 1 : 0;
    if (fading != m_fading) {
        m_fading = fading;
        m_pinsChanged = 1;
    }
    // Runs after the light, frame and fade checks, since each of them can change a pin.
    if (m_pinsChanged)
        ApplyPins();

    // The opacity was stored in w by SetOpacity or Load, neither of which touches x.
    m_fade.x = m_fade.w;

    if (m_controllersChanged)
        ApplyControllers();
    // The bound registers read the applied values: later changes of a set
    // controller reach the shaders without binding again.
    for (uint32_t c = 0; c < kControllerCount; ++c)
        m_appliedControllers[c].x = m_controllers[c];
    if (m_overridesApplied < m_overrideCount)
        ApplyOverrides();

    if (m_channel) {
        // Painting needs this draw's m_position and bone rows, so it follows the matrix update.
        if (m_channel->pendingCount > 0)
            ApplyDeformation();
        // Without buffers the request stays pending. As the reset comes after painting, it also
        // wipes points painted in this same draw.
        if (m_channelResetRequested && m_channel->current) {
            std::memset(m_channel->current, 0, size_t(m_channel->vertexCount) * 4);
            std::memset(m_channel->previous, 0, size_t(m_channel->vertexCount) * 4);
            UploadChannel();
            m_channelResetRequested = 0;
        }
    }

    // This path draws every mesh that has an instance, with no detail levels, wrap copies or
    // distance fade.
    if (immediate) {
        for (uint32_t i = 0; i < m_materialInstanceCount; ++i)
            if (m_materialInstances[i])
                rend::DrawGeometry(GetMeshGeometry(i), m_materialInstances[i], 0, 0);
        return;
    }
    if (item)
        SubmitMeshes(*item);
}

// Submits the meshes of one detail level for each visible pair of view set and wrap copy, and sets
// the distance fade terms for them.
void ModelInstance::SubmitMeshes(const SceneItemView& item) {
    const float d = item.drawDistanceSq;
    const float f = kFadeStart * d;
    // A zero draw distance gives no fade range.
    if (d - f > 0.0f) {
        // The two terms form a line over squared distance, 1 where the fade starts and 0 at the
        // draw distance. With f = 75 and d = 100, y is -0.04 and z is 4, so 75 gives 1 and 100
        // gives 0.
        m_fade.y = -1.0f / (d - f);
        m_fade.z = f / (d - f) + 1.0f;
    } else {
        m_fade.y = m_fade.z = 0.0f;
    }
    const uint32_t meshCount = m_materialInstanceCount;
    const uint32_t viewSets = std::min(rend::ViewSetsInUse(), kSceneViewSets);
    const Vec3 position{m_position.x, m_position.y, m_position.z};
    for (uint32_t v = 0; v < viewSets; ++v) {
        const Vec3 camera = GetViewSetCamera(v);
        for (uint32_t c = 0; c < kSceneWrapCopies; ++c) {
            // One bit per pair, view set first: if there were 4 wrap copies, set 1 and copy 2
            // would be bit 6.
            if (!(item.visibility & (1u << (v * kSceneWrapCopies + c))))
                continue;
            // Measured to the shifted copy, so each copy gets its own detail level and fade. The
            // length stays squared, like drawDistanceSq, and lodDistances are compared with it as
            // they are.
            const Vec3 delta = camera - position - GetWrapCopyOffset(c);
            const float l = delta.x * delta.x + delta.y * delta.y + delta.z * delta.z;
            const uint32_t pinMask = l > f ? kTransparentBit : 0;
            const uint32_t pinValues = pinMask;
            // Boundary 0 is the mesh count, boundaries 1 to 4 come from the
            // model; level i spans boundary(i + 1) to boundary(i) - 1 and the
            // finest level meshes 0 to boundary(4) - 1.
            auto boundary = [&](uint32_t k) -> uint32_t {
                const uint32_t b = k == 0 ? meshCount : m_model->lodBoundaries[k - 1];
                // Clamped, so a boundary from the model cannot index past the material instances.
                return std::min(b, meshCount);
            };
            // Starts with the finest level as the default, used when the instance is nearer than
            // every distance below.
            uint32_t first = 0;
            uint32_t end = boundary(kModelLodLevels);
            bool found = false;
            // The first distance exceeded wins, so the coarsest level is tested first. With 10
            // meshes and boundaries 7, 5, 3 and 1, level 0 draws meshes 7 to 9 and level 1 draws 5
            // and 6.
            for (uint32_t i = 0; i < kModelLodLevels && !found; ++i) {
                if (l > m_model->lodDistances[i]) {
                    first = boundary(i + 1);
                    end = boundary(i);
                    found = true;
                }
            }
            // Nearer than every distance with no finest level of its own (a
            // boundary of 0 marks a level the model does not have): the
            // finest level it has.
            for (uint32_t i = kModelLodLevels; !found && first >= end && i-- > 0;) {
                // With 10 meshes and boundaries 6, 3, 0 and 0, the default range is empty and so
                // is level 3. Level 2 then gives meshes 0 to 2, which ends the search.
                first = boundary(i + 1);
                end = boundary(i);
            }
            for (uint32_t m = first; m < end; ++m) {
                if (!m_materialInstances[m])
                    continue;
                rend::SubmitObject(pinMask, GetMeshGeometry(m), m_materialInstances[m], 0, 0, kQueueDistance,
                                   pinValues, 0, v, c);
            }
        }
    }
}

// Each set bit of faces picks one cube face, so 100001 in binary submits faces 0 and 5. It neither
// applies a skin nor updates bones, and it submits all meshes without choosing a detail level.
void ModelInstance::DrawToCubeFaces(uint32_t faces) {
    for (uint32_t face = 0; face < 6; ++face) {
        if ((faces & (1u << face)) == 0) continue;
        // The sub-pass is set before the face's submissions and put back to 0 at the end, so that
        // later submissions do not inherit a face.
        rend::SetCurrentSubPass(face);
        for (uint32_t i = 0; i < m_materialInstanceCount; ++i)
            if (m_materialInstances[i])
                rend::SubmitObject(kCubeFacePins, GetMeshGeometry(i), m_materialInstances[i], 0, 0, 0.0f,
                                   kCubeFacePins, 0, 0, 0);
    }
    rend::SetCurrentSubPass(0);
}

// Allocates the channel and the geometry copies the first time something is painted; once current
// exists it returns at once.
void ModelInstance::CreateChannelCopies() {
    if (!m_channel || m_channel->current || !m_model || !m_model->geometries)
        return;
    // Summed in 64 bits so that large vertex counts cannot wrap around and slip under the limit.
    uint64_t total = 0;
    for (uint32_t i = 0; i < m_model->meshCount; ++i)
        if (rend::Geometry* g = m_model->geometries[i])
            total += g->VertexCount();
    if (total > 0xFFFFFFu) {
        KYV_LOG_ERROR("ModelInstance: vertex channel of %llu vertices for '%s' refused",
                      static_cast<unsigned long long>(total), m_model->name.c_str());
        // Stops AddDeformation from queueing more points, so the refusal is not repeated for each
        // new one.
        m_channelEnabled = 0;
        return;
    }
    m_channel->vertexCount = uint32_t(total);
    m_channel->current = new uint8_t[size_t(total) * 4 + 4]();
    m_channel->previous = new uint8_t[size_t(total) * 4 + 4]();
    // Each mesh with a second stream draws through a copy of its geometry
    // that adds the mesh's slice of the channel as a third stream.
    for (uint32_t i = 0; i < m_meshGeometryCount && i < m_model->meshCount; ++i) {
        rend::Geometry* g = m_model->geometries[i];
        if (!g || g->StreamCount() < 2)
            continue;
        const ModelMesh& mesh = m_model->meshes[i];
        // The mesh's slice must lie inside the channel, because UploadChannel reads it without
        // clipping. In a channel of 1000 vertices, a mesh of 200 starting at 900 would end at 1100
        // and is left out.
        if (g->StreamFormat(1) != kChannelSourceFormat ||
            uint64_t(mesh.firstVertex) + g->VertexCount() > m_channel->vertexCount) {
            KYV_LOG_WARNING("ModelInstance: mesh %u of '%s' (second stream of format %u, channel slice "
                            "from %u) is not painted",
                            i, m_model->name.c_str(), g->StreamFormat(1), mesh.firstVertex);
            continue;
        }
        const uint32_t codes[rend::kMaxVertexStreams] = {g->StreamFormat(0), kChannelSourceFormat,
                                                         kChannelFormat, 0, 0};
        rend::Geometry* copy = rend::CreateGeometryOver(*g, rend::PackVertexFormat(codes), 2);
        if (!copy)
            continue; // logged; the mesh keeps the model's geometry
        // This reference is the one ReleaseModelData gives back.
        copy->AddRef();
        m_meshGeometries[i] = copy;
        if (i < m_materialInstanceCount)
            SetMorphPin(m_materialInstances[i]);
    }
    UploadChannel();
}

// Sends each painted mesh its own slice of the channel. If a lock fails, that mesh keeps its
// earlier contents until the next upload.
void ModelInstance::UploadChannel() {
    if (!m_channel || !m_channel->current)
        return;
    for (uint32_t i = 0; i < m_meshGeometryCount; ++i) {
        if (!HasGeometryCopy(i))
            continue;
        rend::Geometry* copy = m_meshGeometries[i];
        const uint32_t count = copy->VertexCount();
        const uint32_t first = m_model->meshes[i].firstVertex;
        assert(uint64_t(first) + count <= m_channel->vertexCount); // checked when the copy was made
        rend::GeometryWriter* writer =
            copy->Lock(int32_t(count), 0, copy->StreamOfPart(2), 0, kChannelFormat);
        if (!writer)
            continue; // logged by the lock
        // The slice starts at firstVertex times the stride: a mesh whose first vertex is 100 reads
        // from byte 400.
        writer->WriteVertices(m_channel->current + size_t(first) * kChannelStride, count);
        copy->Unlock();
    }
}

// Paints the queued points one after another into the CPU buffers and uploads once at the end,
// however many points there were.
void ModelInstance::ApplyDeformation() {
    if (!m_channel)
        return;
    CreateChannelCopies();
    // No buffers means the channel was refused. Emptying the queue keeps Draw from trying again
    // each time.
    if (!m_channel->current) {
        m_channel->pendingCount = 0;
        return;
    }
    const VertexPainter painter = GetVertexPainter();
    for (uint32_t p = 0; p < m_channel->pendingCount; ++p) {
        const PaintPoint& point = m_channel->points[p];
        // Made relative to the instance, because the bone rows have m_position subtracted as well.
        Vec3 local{point.position.x - m_position.x, point.position.y - m_position.y,
                   point.position.z - m_position.z};
        if (point.bone >= 0 && uint32_t(point.bone) < m_boneCount) {
            const Vector4* rows = m_bones + size_t(point.bone) * 3;
            const Vec3 d{local.x - rows[0].w, local.y - rows[1].w, local.z - rows[2].w};
            local = Vec3{rows[0].x * d.x + rows[0].y * d.y + rows[0].z * d.z,
                         rows[1].x * d.x + rows[1].y * d.y + rows[1].z * d.z,
                         rows[2].x * d.x + rows[2].y * d.y + rows[2].z * d.z};
        }
        // Without a painter the points are still used up, and the channel keeps its contents.
        if (!painter)
            continue;
        for (uint32_t part = 0; part < m_model->geomPartCount; ++part)
            painter(&m_model->geomParts[part], local, point.radius, point.intensity, point.channelByte,
                    m_channel->current, m_channel->previous, m_channel->vertexCount);
        // The painter reads the previous state: the next point of this draw
        // must add to this one's paint, not replace it.
        std::memcpy(m_channel->previous, m_channel->current, size_t(m_channel->vertexCount) * 4);
    }
    std::memcpy(m_channel->previous, m_channel->current, size_t(m_channel->vertexCount) * 4);
    m_channel->pendingCount = 0;
    UploadChannel();
}

// Writes raw fields without a header, so the order and sizes must match Load. The skin, lights,
// overrides and painted channel are not saved.
void ModelInstance::Save(BinaryBuffer& buffer) const {
    buffer.WriteValue(m_pins);
    buffer.WriteValue(m_pinMask);
    buffer.WriteValue(m_fade.w);
    buffer.Write(m_controllers, sizeof(m_controllers));
    buffer.Write(m_controllerSet, sizeof(m_controllerSet));
}

// Restores what Save wrote. Fields the buffer does not reach keep their current values: 12 bytes
// restore the pins, the mask and the opacity but no controller.
void ModelInstance::Load(BinaryBuffer& reader) {
    // Fields in save order; reading stops at the first one the reader no
    // longer holds.
    bool more = true;
    auto read = [&](void* field, uint32_t size) {
        // Once one read fails, more stays false and the later calls do nothing, so a short buffer
        // cannot shift data into the wrong field.
        more = more && reader.GetRemaining() >= size && reader.Read(field, size);
    };
    read(&m_pins, 4);
    read(&m_pinMask, 4);
    // Set directly, not through SetOpacity, because the matching Transparent pin comes back with
    // the saved pins.
    read(&m_fade.w, 4);
    for (uint32_t i = 0; i < kControllerCount; ++i)
        read(&m_controllers[i], 4);
    for (uint32_t i = 0; i < kControllerCount; ++i)
        read(&m_controllerSet[i], 1);
    if (m_model && m_selectedSkin >= 0 && uint32_t(m_selectedSkin) < m_model->skinCount)
        m_model->LoadSkin(m_selectedSkin);
    // Nothing is applied here; the marks make the next Draw apply the restored pins and bind the
    // restored controllers.
    m_pinsChanged = 1;
    m_controllersChanged = 1;
}

} // namespace kyv
