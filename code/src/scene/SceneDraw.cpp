// Zone geometry drawing: the submission of the leaves the visibility pass
// marked, the light block a leaf's materials read, and the projector sets
// handed to leaves.
//
// A leaf's pins override (m_drawValue / m_drawMask) is rebuilt in every
// frame in which the leaf is drawn or lit by projectors: a stamp other than
// the current visibility frame (m_drawFrame) clears it first. Bit 0x40 marks
// a leaf reaching beyond the view's falloff start, bits 29-30 its projector
// count. A light block stays with its leaf while the leaf has lights; the
// render task reads it through the instances' parameter slots, so it only
// changes while the next frame is recorded.
//
// A landscape sector may be named by several leaves: the first of them seen
// in a view bit submits it for that bit, once per Scene::Render, with its
// own projector count (Scene::SetSectorProjectors) in place of the leaf's,
// and with the nearest and farthest distances of its box (in that wrap
// copy) from the view's camera, which decide how far its layers reach.
//
// Main thread only, while a frame is recorded.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Cvar.h"
#include "scene/DecalsSystem.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/RenderModel.h"
#include "render/RenderQueue.h"
#include "render/ShaderParams.h"

namespace kyv {

using rend::MaterialInstance;
using rend::MaterialParam;
using rend::Vector4;

namespace {

constexpr uint32_t kFalloffBit = 0x40u;
constexpr uint32_t kProjectorShift = 29;
constexpr uint32_t kProjectorBits = 0x60000000u;
constexpr uint32_t kMaxLeafProjectors = 3;
// Cube-face submissions: the Cubepass and NotDraw pins, in value and mask.
constexpr uint32_t kCubeFacePins = 0x80000100u;
constexpr float kLeafDistance = 2250000.0f;
constexpr float kCubeFaceDistance = 1000000.0f;
constexpr uint32_t kViewBitsPerSet = 6;
constexpr float kDirectionEpsilon = 1.1920929e-7f;
// What g_falloffStartDist reads as while the render device has not
// registered it.
constexpr float kDefaultFalloffStart = 0.8f;
// Light block vectors (InstanceLightBlock: positions 0-3, sizes 4-5,
// colours 6-13).
constexpr uint32_t kPositionVectors = 4;
constexpr uint32_t kSizeVectors = 2;
constexpr uint32_t kColorVectors = 8;
// The shortest fading span of a light (world units).
constexpr float kMinFadeSpan = 1e-4f;

// The render device's g_falloffStartDist (the scene only reads it).
float FalloffStart() {
    static Cvar* s_cvar = nullptr;
    if (!s_cvar) s_cvar = FindCvar("g_falloffStartDist");
    return s_cvar ? s_cvar->GetFloat() : kDefaultFalloffStart;
}

// The zone model's geometry of a material slot; null when the model has
// none for it.
rend::Geometry* ZoneGeometry(const SceneNode& leaf, uint32_t slot) {
    const RenderModel* model = leaf.m_zone ? leaf.m_zone->m_model : nullptr;
    if (!model || !model->geometries || slot >= model->meshCount) return nullptr;
    return model->geometries[slot];
}

const LandscapeSector* LeafSector(const SceneNode& leaf) {
    return static_cast<const LandscapeSector*>(leaf.m_sector);
}

// The corner of box farthest along d in x and z (nearest with far false), at
// the box's middle height.
Vec3 DepthCorner(const BoundingBox& box, const Vec3& d, bool far) {
    const bool maxX = (d.x >= 0.0f) == far;
    const bool maxZ = (d.z >= 0.0f) == far;
    return Vec3{maxX ? box.max.x : box.min.x, (box.min.y + box.max.y) * 0.5f, maxZ ? box.max.z : box.min.z};
}

// The nearest and farthest distances of box from eye.
void BoxDistances(const BoundingBox& box, const Vec3& eye, float& nearest, float& farthest) {
    const Vec3 inside{std::clamp(eye.x, box.min.x, box.max.x), std::clamp(eye.y, box.min.y, box.max.y),
                      std::clamp(eye.z, box.min.z, box.max.z)};
    const Vec3 corner{eye.x - box.min.x > box.max.x - eye.x ? box.min.x : box.max.x,
                      eye.y - box.min.y > box.max.y - eye.y ? box.min.y : box.max.y,
                      eye.z - box.min.z > box.max.z - eye.z ? box.min.z : box.max.z};
    const Vec3 toInside = inside - eye, toCorner = corner - eye;
    nearest = std::sqrt(Dot(toInside, toInside));
    farthest = std::sqrt(Dot(toCorner, toCorner));
}

// The leaf's own material references (the sector's instances follow them
// in m_materials and are drawn by the landscape).
uint32_t OwnReferenceCount(const SceneNode& leaf) {
    if (!leaf.m_materials || !leaf.m_materialIndices) return 0;
    return leaf.m_materialRefCount < leaf.m_materialCount ? leaf.m_materialRefCount : leaf.m_materialCount;
}

// True the first time in this visibility frame and Render pass that the
// sector is asked for view bit `bit` (a leaf's view-mask layout); marks it.
bool TakeSectorView(const LandscapeSector& sector, const Scene& scene, uint32_t bit) {
    LandscapeSector::SceneMarks& marks = sector.m_sceneMarks;
    if (marks.m_drawFrame != scene.GetVisibilityFrame() || marks.m_drawPass != scene.m_drawPass) {
        marks.m_drawFrame = scene.GetVisibilityFrame();
        marks.m_drawPass = scene.m_drawPass;
        marks.m_drawnViews = 0;
    }
    if ((marks.m_drawnViews & bit) != 0) return false;
    marks.m_drawnViews |= bit;
    return true;
}

// The leaf's pins override with the sector's projector count of this frame
// in place of the leaf's (none: the instances' own pins decide, as for a
// leaf no projector lit).
void SectorPins(const SceneNode& leaf, const LandscapeSector& sector, uint32_t frame, uint32_t& value,
                uint32_t& mask) {
    value = leaf.m_drawValue & ~kProjectorBits;
    mask = leaf.m_drawMask & ~kProjectorBits;
    const LandscapeSector::SceneMarks& marks = sector.m_sceneMarks;
    if (marks.m_projectorFrame != frame) return;
    value |= marks.m_projectorCount << kProjectorShift;
    mask |= kProjectorBits;
}

void SubmitReferences(const SceneNode& leaf, const uint32_t& pinMask, const uint32_t& pinValue,
                      float distance, uint32_t viewSet, uint32_t wrapCopy) {
    const uint32_t count = OwnReferenceCount(leaf);
    for (uint32_t i = 0; i < count; ++i)
        rend::SubmitObject(pinMask, ZoneGeometry(leaf, leaf.m_materialIndices[i]), leaf.m_materials[i], 0, 0,
                           distance, pinValue, 0, viewSet, wrapCopy);
}

// Points an instance slot at rows the leaf owns; nothing when the pattern
// has no such per-instance parameter.
void BindRows(MaterialInstance* instance, uint32_t paramId, const Vector4* rows, uint32_t rowCount) {
    if (MaterialParam* slot = MaterialInstance::FindParam(paramId, instance))
        MaterialParam::SetExternalRows(slot, rows, rowCount);
}

void ClearParam(MaterialInstance* instance, uint32_t paramId) {
    MaterialParam::Clear(MaterialInstance::FindParam(paramId, instance));
}

// Points an instance's projector parameters at the first count projectors
// of the set; nothing for an instance whose pattern has none.
void BindProjectorSet(MaterialInstance* instance, const ProjectorSet& set, uint32_t count) {
    if (!instance || !MaterialInstance::FindParam(rend::PARAM_ProjLights, instance)) return;
    BindRows(instance, rend::PARAM_ProjLights, reinterpret_cast<const Vector4*>(set.m_matrices),
             set.m_matrices ? 4 * count : 0);
    BindRows(instance, rend::PARAM_ProjColors, reinterpret_cast<const Vector4*>(set.m_colors),
             set.m_colors ? count : 0);
    // SetTextures empties the slot itself, after it has taken its
    // references on the new textures (one of them may be an old one).
    MaterialParam* samplers = MaterialInstance::FindParam(rend::PARAM_ProjLightsSamplers, instance);
    if (samplers && samplers->type == rend::PARAM_SamplerArray)
        MaterialParam::SetTextures(samplers, set.m_textures, set.m_textures ? count : 0);
}

void UnpackColor(uint32_t argb, float intensity, float* out) {
    out[0] = float((argb >> 16) & 0xFFu) * intensity / 255.0f;
    out[1] = float((argb >> 8) & 0xFFu) * intensity / 255.0f;
    out[2] = float(argb & 0xFFu) * intensity / 255.0f;
    out[3] = float((argb >> 24) & 0xFFu) * intensity / 255.0f;
}

// Writes the light count into an instance's pins; a changed word makes the
// instance choose its techniques again.
void SetLightCount(MaterialInstance* instance, uint32_t count) {
    uint32_t pins = instance->pins;
    rend::SetPinBits(count, rend::PIN_Light, pins);
    if (pins == instance->pins) return;
    instance->pins = pins;
    instance->generation = 0xFF;
}

void DrawLeaf(SceneNode& leaf, Scene& scene) {
    if (leaf.m_lights.dirty) leaf.UpdateLightBlock();
    const uint32_t frame = scene.GetVisibilityFrame();
    if (leaf.m_drawFrame != frame) {
        leaf.m_drawValue = 0;
        leaf.m_drawMask = 0;
    }
    Landscape* landscape = scene.m_landscape;
    const LandscapeSector* sector = landscape ? LeafSector(leaf) : nullptr;
    const float falloff = FalloffStart();

    uint32_t viewSets = rend::ViewSetsInUse();
    if (viewSets > kSceneViewSets) viewSets = kSceneViewSets;
    uint32_t nearMask = 0;
    for (uint32_t b = 0; b < kViewBitsPerSet * viewSets; ++b) {
        if ((leaf.m_viewMask & (1u << b)) == 0) continue;
        const uint32_t v = b / kViewBitsPerSet;
        const uint32_t c = b % kViewBitsPerSet;
        const Camera* camera = scene.GetViewCamera(v);
        if (!camera) continue;
        const Vec3 d = scene.GetViewDirection(v);
        const float eyeDepth = Dot(d, camera->m_position);
        const float* entry = scene.m_viewData.wrapOffsets[v][c];
        const Vec3 offset{entry[0], entry[1], entry[2]};

        const float farDepth = Dot(d, DepthCorner(leaf.m_drawBox, d, true) + offset) - eyeDepth;
        if (farDepth > camera->m_farPlane * falloff) {
            leaf.m_drawValue |= kFalloffBit;
        } else {
            leaf.m_drawValue &= ~kFalloffBit;
            nearMask |= 1u << b;
        }
        leaf.m_drawMask |= kFalloffBit;

        SubmitReferences(leaf, leaf.m_drawMask, leaf.m_drawValue, kLeafDistance, v, c);
        if (sector && TakeSectorView(*sector, scene, 1u << b)) {
            const float nearDepth = Dot(d, DepthCorner(leaf.m_drawBox, d, false) + offset) - eyeDepth;
            uint32_t value = 0, mask = 0;
            SectorPins(leaf, *sector, frame, value, mask);
            // The layers fade with the distance from the eye.
            float nearest = 0.0f, farthest = 0.0f;
            BoxDistances(BoundingBox{sector->m_bounds.min + offset, sector->m_bounds.max + offset},
                         camera->m_position, nearest, farthest);
            landscape->RenderSector(*sector, nearDepth, value, mask, v, c, nearest, farthest);
        }
    }

    // The leaf's decals are drawn this decal frame in the views where the
    // leaf lies within the falloff start (DecalsSystem::Render follows).
    if (leaf.m_decalOwner >= 0 && nearMask != 0)
        if (DecalsSystem* decals = GetDecalsSystem()) decals->MarkOwnerDrawn(leaf.m_decalOwner, nearMask);

    const uint32_t cubeBits = leaf.m_viewMask >> kCubeFaceBit;
    if (cubeBits == 0) return;
    for (uint32_t f = 0; f < rend::kCubeFaceCount; ++f) {
        if ((cubeBits & (1u << f)) == 0) continue;
        rend::SetCurrentSubPass(f);
        SubmitReferences(leaf, kCubeFacePins, kCubeFacePins, kCubeFaceDistance, 0, 0);
        if (sector && TakeSectorView(*sector, scene, 1u << (kCubeFaceBit + f)))
            landscape->RenderSector(*sector, kCubeFaceDistance, kCubeFacePins, kCubeFacePins, 0, 0);
    }
    rend::SetCurrentSubPass(0);
}

} // namespace

void SceneNode::Draw() {
    Scene& scene = GetScene();
    if (m_viewFrame != scene.GetVisibilityFrame()) return;
    if (!IsLeaf()) {
        // The zone load bounds the tree's depth, so the recursion is bounded.
        for (uint32_t c = 0; c < m_childCount && c < 4; ++c)
            if (m_children[c]) m_children[c]->Draw();
        return;
    }
    DrawLeaf(*this, scene);
}

void SceneNode::UpdateLightBlock() {
    const uint32_t count = m_lights.count < LightList::kMaxLights ? m_lights.count : LightList::kMaxLights;
    MaterialInstance** const instances = m_materials;
    const uint32_t instanceCount = instances ? m_materialCount : 0;

    if (count > 0 && !m_lightBlock) m_lightBlock = TakeLightBlock();
    if (count == 0 && m_lightBlock) {
        // The slots stop pointing at a record another object may take next.
        for (uint32_t i = 0; i < instanceCount; ++i) {
            if (!instances[i] || !MaterialInstance::FindParam(rend::PARAM_LightsPos, instances[i])) continue;
            ClearParam(instances[i], rend::PARAM_LightsPos);
            ClearParam(instances[i], rend::PARAM_LightsColors);
            ClearParam(instances[i], rend::PARAM_LightsSize);
        }
        ReturnLightBlock(m_lightBlock);
        m_lightBlock = nullptr;
    }

    InstanceLightBlock* const block = m_lightBlock;
    // Without a block (no scene pool) the leaf draws unlit.
    const uint32_t lit = block ? count : 0;
    if (block) {
        // Bound on every rebuild, not only when the block is taken: the
        // landscape hands a leaf new sector instances after a surface reload.
        for (uint32_t i = 0; i < instanceCount; ++i) {
            MaterialInstance* instance = instances[i];
            if (!instance || !MaterialInstance::FindParam(rend::PARAM_LightsPos, instance)) continue;
            BindRows(instance, rend::PARAM_LightsPos, reinterpret_cast<const Vector4*>(block->positions),
                     kPositionVectors);
            BindRows(instance, rend::PARAM_LightsColors, reinterpret_cast<const Vector4*>(block->colors),
                     kColorVectors);
            BindRows(instance, rend::PARAM_LightsSize, reinterpret_cast<const Vector4*>(block->sizes),
                     kSizeVectors);
        }
        // Size terms: k and -s*k of light 0 in components 0 and 3 of the
        // first size vector, light 1 in 1 and 2 of it, light 2 in 1 and 2 of
        // the second, light 3 in 0 and 3 of the second. The second colours
        // follow the n first colours.
        static constexpr uint32_t kSizeVector[LightList::kMaxLights] = {0, 0, 1, 1};
        static constexpr uint32_t kSizeK[LightList::kMaxLights] = {0, 1, 1, 0};
        static constexpr uint32_t kSizeS[LightList::kMaxLights] = {3, 2, 2, 3};
        const Scene& scene = GetScene();
        for (uint32_t j = 0; j < lit; ++j) {
            const LightDesc& light = scene.GetLight(m_lights.slots[j]).m_desc;
            float* position = block->positions[j];
            position[0] = light.m_position.x;
            position[1] = light.m_position.y;
            position[2] = light.m_position.z;
            position[3] = 0.0f;
            // A light that ends where it starts to fade (or before) gets the
            // shortest fading span: it still ends at its radius, and no
            // factor in the shader constants is infinite.
            const float start = std::min(light.m_falloffStart, light.m_radius);
            const float k = 1.0f / std::max(light.m_radius - start, kMinFadeSpan);
            block->sizes[kSizeVector[j]][kSizeK[j]] = k;
            block->sizes[kSizeVector[j]][kSizeS[j]] = -start * k;
            UnpackColor(light.m_color, light.m_intensity, block->colors[j]);
            UnpackColor(light.m_color2, light.m_intensity, block->colors[lit + j]);
        }
    }

    for (uint32_t i = 0; i < instanceCount; ++i)
        if (instances[i]) SetLightCount(instances[i], lit);
    m_lights.dirty = 0;
}

void SceneNode::SetProjectors(const ProjectorSet& set, uint32_t key) {
    const uint32_t frame = GetScene().GetVisibilityFrame();
    if (m_drawFrame != frame) {
        m_drawValue = 0;
        m_drawMask = 0;
    }
    // The pins hold at most 3; the parameters get as many as the pins say.
    const uint32_t count = set.m_count < kMaxLeafProjectors ? set.m_count : kMaxLeafProjectors;
    m_drawValue = (m_drawValue & ~kProjectorBits) | (count << kProjectorShift);
    m_drawMask |= kProjectorBits;
    m_drawFrame = frame;

    // The sector's instances, shared with the other leaves naming it, get
    // the set of all of them (Scene::SetSectorProjectors).
    const uint32_t own = OwnReferenceCount(*this);
    for (uint32_t i = 0; i < own; ++i) BindProjectorSet(m_materials[i], set, count);

    // The leaf's decals take the same projectors (copied: the set's arrays
    // live for this frame only).
    if (m_decalOwner >= 0)
        if (DecalsSystem* decals = GetDecalsSystem()) decals->SetOwnerProjectors(m_decalOwner, set, key);
}

void Scene::SetSectorProjectors(const LandscapeSector& sector, const ProjectorSet& set) const {
    const uint32_t count = set.m_count < kMaxLeafProjectors ? set.m_count : kMaxLeafProjectors;
    LandscapeSector::SceneMarks& marks = sector.m_sceneMarks;
    marks.m_projectorFrame = GetVisibilityFrame();
    marks.m_projectorCount = count;
    BindProjectorSet(sector.m_baseInstance, set, count);
    const uint32_t layers =
        sector.m_layerCount < kLandscapeMaxLayers ? sector.m_layerCount : kLandscapeMaxLayers;
    for (uint32_t i = 0; i < layers; ++i) BindProjectorSet(sector.m_layerInstances[i], set, count);
}

Vec3 Scene::GetViewDirection(uint32_t viewSet) const {
    if (viewSet >= kSceneViewSets) return Vec3{};
    const Camera* camera = m_viewCameras[viewSet];
    if (!camera) return Vec3{};
    const Vec3 d = camera->m_target - camera->m_position;
    return d * (1.0f / std::sqrt(Dot(d, d) + kDirectionEpsilon));
}

} // namespace kyv
