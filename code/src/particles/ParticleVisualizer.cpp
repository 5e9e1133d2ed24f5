// The visualizer base: creation by kind name, the block reader, the material
// instances and the submission of one batch.
#include "particles/ParticleVisualizer.h"

#include <cstring>
#include <string>

#include "core/Lexan.h"
#include "core/Log.h"
#include "particles/ReadValues.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/MaterialPattern.h"
#include "render/RenderQueue.h"
#include "render/SceneServices.h"
#include "scene/Scene.h"

namespace kyv {

namespace {

// The ambient row alone, which the shader doubles to full light and full
// alpha: what an instance reads before a draw hands it the owner's lights,
// and what a draw without lights uses.
const rend::Vector4 kNeutralLights[1] = {{0.5f, 0.5f, 0.5f, 1.0f}};

// Ties a visualizer word of the effect text to the kind that Create makes for it.
struct KindName {
    const char* name;
    ParticleVisKind kind;
};
// Create searches this table in order and compares whole names. A kind added here without a case
// of its own in Create becomes a ParticleVisSprites, which draws only the kinds its own switch
// lists.
constexpr KindName kKindNames[] = {
    {"sprites", ParticleVisKind::Sprites},
    {"sprites_sizable", ParticleVisKind::SpritesSizable},
    {"sprites_rotation", ParticleVisKind::SpritesRotation},
    {"sprites_rotation_sizable", ParticleVisKind::SpritesRotationSizable},
    {"anim_sprites", ParticleVisKind::AnimSprites},
    {"anim_sprites_sizable", ParticleVisKind::AnimSpritesSizable},
    {"anim_sprites_rotation", ParticleVisKind::AnimSpritesRotation},
    {"anim_sprites_rotation_sizable", ParticleVisKind::AnimSpritesRotationSizable},
    {"sprites_vel_rotated", ParticleVisKind::SpritesVelRotated},
    {"anim_sprites_vel_rotated", ParticleVisKind::AnimSpritesVelRotated},
    {"streaks", ParticleVisKind::Streaks},
    {"models", ParticleVisKind::Models},
};

} // namespace

// Reads a name that the tokenizer may have split, such as a path, by joining tokens that touch in
// the source text. A quoted string is complete as it is. False only when there is no value token
// to start with.
bool ParticleVisualizer::ReadJoinedName(Lexan& lexan, std::string& out) {
    LexanToken token;
    if (!ReadValueToken(lexan, token)) return false;
    out.assign(token.m_begin, token.Length());
    if (token.IsString()) return true;
    const char* end = token.m_end;
    LexanToken next;
    // A gap, a quoted string or a brace ends the name: in "a/b {" the brace stands apart, in
    // "a/b{" it is refused by its character. The size is tested before appending, so the last
    // piece may take the name past 256.
    while (lexan.PeekToken(next) && next.m_begin == end && !next.IsString() && !next.IsChar('{') &&
           !next.IsChar('}') && out.size() < 256) {
        // A token is consumed only once it is known to belong to the name, so the one that ends it
        // is still there for the caller.
        lexan.SkipToken();
        out.append(next.m_begin, next.Length());
        end = next.m_end;
    }
    return true;
}

// The caller owns the returned object; an unknown or null kind is logged and gives null. moveType
// matters to models alone: with full inherit they follow the owner's rotation, otherwise they keep
// the orientation of their emission.
ParticleVisualizer* ParticleVisualizer::Create(const char* kind, uint32_t moveType) {
    for (const KindName& entry : kKindNames) {
        if (kind == nullptr || std::strcmp(kind, entry.name) != 0) continue;
        switch (entry.kind) {
        case ParticleVisKind::Streaks:
            return new ParticleVisStreaks();
        case ParticleVisKind::Models:
            return new ParticleVisModels(moveType != kMoveFullInherit);
        default:
            return new ParticleVisSprites(entry.kind);
        }
    }
    KYV_LOG_ERROR("Unsupported particle system visualizer '%s'", kind != nullptr ? kind : "");
    return nullptr;
}

ParticleVisualizer::~ParticleVisualizer() {
    ReleaseInstances();
    ReleaseMaterial();
}

// The slots point at parameters found in the instances, so they are cleared along with them.
// m_batchesUsed goes back to 0 because it is an index into the same array.
void ParticleVisualizer::ReleaseInstances() {
    for (uint32_t i = 0; i < m_instanceCount; ++i) {
        rend::ReleaseInstance(m_instances[i]);
        m_instances[i] = nullptr;
        m_slots[i] = {};
    }
    m_instanceCount = 0;
    m_batchesUsed = 0;
}

void ParticleVisualizer::ReleaseMaterial() {
    rend::Material* material = m_material;
    m_material = nullptr;
    // fetch_sub returns the count before the subtraction, so taking 1 off gives what is left: a
    // count of 1 leaves 0 and the material is destroyed.
    if (material != nullptr && material->refs.fetch_sub(1) - 1 <= 0) {
        rend::Material::Destroy(material);
        delete material;
    }
}

// The base knows no keys beyond the material that ReadBlock handles itself; derived kinds override
// this for theirs.
bool ParticleVisualizer::ReadKey(const LexanToken&, Lexan&) {
    return false;
}

// Reads the braces of a visualizer: material is handled here, any other word goes to the kind's
// ReadKey, and the first failure ends the read. After success there is a material and its type pin
// is set.
bool ParticleVisualizer::ReadBlock(Lexan& lexan) {
    if (!ExpectOpeningBrace(lexan)) return false;
    LexanToken token;
    // The end of the text closes the block just as a closing brace does.
    while (lexan.ReadToken(token) && !token.IsChar('}')) {
        if (token.Equals("material")) {
            std::string name;
            if (!ReadJoinedName(lexan, name)) {
                lexan.Error("Particles: material pattern name expected");
                return false;
            }
            rend::MaterialManager* manager = rend::GetMaterialManager();
            rend::MaterialPattern* pattern =
                manager != nullptr ? manager->FindPattern(name.c_str()) : nullptr;
            rend::Material* material =
                pattern != nullptr ? rend::MaterialPattern::CreateMaterial(pattern) : nullptr;
            // One test for three failures, since a missing manager or pattern also leaves material
            // null. Returning before the releases below keeps a material read earlier in place.
            if (material == nullptr) {
                KYV_LOG_ERROR("Particles: no material of pattern '%s' (%s)", name.c_str(),
                              lexan.GetSourceName());
                return false;
            }
            // Instances made over the material read before go with it.
            ReleaseInstances();
            ReleaseMaterial();
            // This is the reference that ReleaseMaterial gives back.
            material->refs.fetch_add(1);
            m_material = material;
            LexanToken next;
            // The parameter block is optional. Peeking leaves the brace unread, for ReadParams or
            // for the loop. If the parameters fail, m_material is already set and the destructor
            // releases it.
            if (lexan.PeekToken(next) && next.IsChar('{') && !rend::Material::ReadParams(m_material, lexan))
                return false;
            continue;
        }
        if (!ReadKey(token, lexan)) {
            // The token points into the source text with a length, hence the precision in the
            // format.
            KYV_LOG_ERROR("Unknown/bad token or material parameter '%.*s'", int(token.Length()),
                          token.m_begin);
            return false;
        }
    }
    if (m_material == nullptr) {
        KYV_LOG_ERROR("Particles: visualizer block without a material in '%s' cannot draw",
                      lexan.GetSourceName());
        return false;
    }
    // Done after the loop, so that the pin lands on the last material the block named, and before
    // the first instance is made from it.
    SetTypePin();
    EnsureInstances(1);
    return true;
}

// The enumerator's number itself goes into the material's pins, so renumbering ParticleVisKind
// changes what materials are asked for.
void ParticleVisualizer::SetTypePin() {
    if (m_material != nullptr) rend::SetPinBits(uint32_t(m_kind), rend::PIN_Type, m_material->pins);
}

// Grows the list to count and never shrinks it; instances already made are kept for later frames.
// It may stop short, so callers must look at m_instanceCount afterwards.
void ParticleVisualizer::EnsureInstances(uint32_t count) {
    if (count > kMaxInstances) count = kMaxInstances;
    while (m_instanceCount < count && m_material != nullptr) {
        rend::MaterialInstance* instance = rend::CreateMaterialInstance(m_material);
        if (instance == nullptr) return;
        // Balanced by the ReleaseInstance call in ReleaseInstances.
        rend::AddRefInstance(instance);
        BatchSlots& slots = m_slots[m_instanceCount];
        // The parameters are looked up once per instance, so that SubmitBatch need not search for
        // them with every batch.
        slots.data = rend::MaterialInstance::FindParam(rend::PARAM_InstanceData, instance);
        slots.lights = rend::MaterialInstance::FindParam(rend::PARAM_LightsColors, instance);
        slots.frameWidth = rend::MaterialInstance::FindParam(rend::PARAM_UserParam0_Float, instance);
        rend::MaterialParam::SetExternalRows(slots.lights, kNeutralLights, 1);
        // Counted last, when its slots are filled in, so an instance below m_instanceCount is
        // complete.
        m_instances[m_instanceCount++] = instance;
    }
}

// Binds one packed block and the lights to the next unused instance and queues it for each visible
// view. m_batchesUsed must be below m_instanceCount, which DrawBatches sees to.
void ParticleVisualizer::SubmitBatch(const float* block, uint32_t count, const BatchTarget& target) {
    rend::MaterialInstance* instance = m_instances[m_batchesUsed];
    const BatchSlots& slots = m_slots[m_batchesUsed];
    rend::MaterialParam::SetExternalRows(slots.data, reinterpret_cast<const rend::Vector4*>(block),
                                         count * target.valuesPerParticle);
    // The caller's block holds the ambient row and two rows for each of its
    // lights, no more: the slot reads those, and the Light pin keeps the
    // shader to them.
    const uint32_t lights = target.lightBlock != nullptr ? target.lightCount : 0;
    const uint32_t light = lights < kMaxLights ? lights : kMaxLights;
    const rend::Vector4* rows =
        target.lightBlock != nullptr ? reinterpret_cast<const rend::Vector4*>(target.lightBlock) : kNeutralLights;
    // Three lights give 1 + 2 * 3 = 7 rows; without a light block, light is 0 and the single
    // neutral row is bound.
    rend::MaterialParam::SetExternalRows(slots.lights, rows, 1 + 2 * light); // empties the slot first
    if (m_frameWidth != 0.0f && slots.frameWidth != nullptr) rend::MaterialParam::SetFloat(m_frameWidth, slots.frameWidth);
    // The pin is written only when the count differs from the instance's last use, so an unchanged
    // count does not force a new selection.
    if (rend::GetPinBits(instance->pins, rend::PIN_Light) != light) {
        rend::SetPinBits(light, rend::PIN_Light, instance->pins);
        instance->generation = 255; // select the techniques again for the new count
    }

    const uint32_t indexCount = count * target.indicesPerParticle;
    const uint32_t viewSets = rend::ViewSetsInUse() < kSceneViewSets ? rend::ViewSetsInUse() : kSceneViewSets;
    const Scene& scene = GetScene();
    for (uint32_t t = 0; t < viewSets; ++t) {
        const Vec3 camera = GetViewSetCamera(t);
        for (uint32_t i = 0; i < kSceneWrapCopies; ++i) {
            // Each view set owns kSceneWrapCopies bits in a row: with six copies, set 1 and copy 2
            // test bit 8.
            if ((target.visibilityMask & (1u << (t * kSceneWrapCopies + i))) == 0) continue;
            const float* offset = scene.m_viewData.wrapOffsets[t][i];
            // The offset moves the centre, not the camera: this is the vector from the shifted
            // copy to the eye.
            const Vec3 d{camera.x - target.centre.x - offset[0], camera.y - target.centre.y - offset[1],
                         camera.z - target.centre.z - offset[2]};
            // Left squared, which orders objects the same way without a root. All batches of one
            // draw share the centre and so get equal distances for a given view and copy.
            const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
            const uint32_t noPins = 0;
            rend::SubmitObject(noPins, target.geometry, instance, 0, indexCount, distance, noPins, 0, t, i);
        }
    }
    // Moves on once per batch, not per view, since all views draw the same instance. It also moves
    // on when no visibility bit was set.
    ++m_batchesUsed;
}

} // namespace kyv
