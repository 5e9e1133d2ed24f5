// Vegetation: the scale, the trunk capsule, the hard plant's obstacle and
// the bend under a vehicle.
#include "entities/Vegetation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Log.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "render/DebugDraw.h"
#include "render/ModelInstance.h"
#include "render/RenderModel.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr float kDegreesPerRadian = 57.29578f;
// The obstacle box reaches this many trunk radii each side of the trunk.
constexpr float kObstacleRadii = 2.0f;
// Any wrap copy of any view set, or a cube-map face: seen this frame.
constexpr uint32_t kAnyViewMask = 0xFFFFFFFFu;
// The views the model is drawn for (the entities' own drawing mask).
constexpr uint32_t kDrawViewMask = 0x01F7FFFFu;
// The size of the matrix array in UpdateModelIfVisible; a scaled model with more bones is not
// drawn.
constexpr int32_t kMaxDrawnBones = 256;

using VegetationDesc = DataDescFor<Vegetation>;
// The trunk sizes and the flags are not saved here: Spawn reads them from the definition.
constexpr DataDescEntry kVegetationEntries[] = {
    VegetationDesc::Field(&Vegetation::m_scale, "m_scale", kDescKeyed, "scale"),
    VegetationDesc::Field(&Vegetation::m_bent, "m_bent", kDescSaved),
    VegetationDesc::Field(&Vegetation::m_bendAngle, "m_bendAngle", kDescSaved),
};
constinit const DataDescHeader kVegetationDataDesc =
    MakeDataDesc(kVegetationEntries, "Vegetation", &g_animatedEntityDataDesc);

kyvUnk* CreateVegetation() {
    return new Vegetation();
}

// Zero, negative, infinite and not-a-number values all give the fallback.
float PositiveOr(float value, float fallback) {
    return std::isfinite(value) && value > 0.0f ? value : fallback;
}

bool HasText(const ScriptDict& table, const char* key) {
    const char* text = table.GetStringDef(key, nullptr);
    return text != nullptr && text[0] != '\0';
}

// Folds degrees into -180 .. 180.
float FoldDegrees(float angle) {
    // One turn is enough, because the caller passes the difference of two angles within -180 to
    // 180: 170 - (-150) = 320 folds to -40.
    if (angle > 180.0f) angle -= 360.0f;
    if (angle < -180.0f) angle += 360.0f;
    return angle;
}

} // namespace

ClassInfo& Vegetation::ClassRecord() {
    static ClassInfo& record = *FindGameClass("Vegetation");
    return record;
}

Vegetation* Vegetation::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Vegetation*>(object) : nullptr;
}

Vegetation::Vegetation() {
    SetClass(&ClassRecord());
    SetUpdating(false);
}

const DataDescHeader* Vegetation::GetDataDesc() const {
    return &kVegetationDataDesc;
}

// The hard_physic key and the model are looked at before "flexible", because they decide its
// default; a definition that sets "flexible" overrides both. The conflicts reported at the end
// change no flag, and InitPhysics then lets the trigger flags win.
void Vegetation::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
    m_trunkRadius = PositiveOr(defTable.GetFloatDef("trunk_radius", 1.0f), 1.0f);
    m_trunkLength = PositiveOr(defTable.GetFloatDef("trunk_len", 1.0f), 1.0f);
    m_hardPhysics = defTable.GetBoolDef("hard_physic", false);
    const RenderModel* model = GetModel();
    const bool canBend = model != nullptr && model->FindSequenceByActivity(kActivityBend) != nullptr;
    m_flexible = defTable.GetBoolDef("flexible", !m_hardPhysics && canBend);
    m_attachEffect = HasText(defTable, "vehicle_attach_effect");
    m_driveThroughSound = HasText(defTable, "drive_through_sound");
    if (!m_hardPhysics) return;
    const char* defName = GetDefName();
    if (defName == nullptr) defName = "";
    if (m_flexible)
        KYV_LOG_ERROR("'%s' Vegetation can not have both flags 'flexible' and 'hard_physic' at the same time",
                      defName);
    if (m_attachEffect)
        KYV_LOG_ERROR(
            "'%s' Vegetation can not have both flags 'vehicle_attach_effect' and 'hard_physic' at the same time",
            defName);
    if (m_driveThroughSound)
        KYV_LOG_ERROR(
            "'%s' Vegetation can not have both flags 'drive_through_sound' and 'hard_physic' at the same time",
            defName);
}

void Vegetation::ApplyScale(float value) {
    // Has to come before the clamp, which would let a not-a-number value through. Infinity needs
    // no such care: it clamps to 128.
    if (std::isnan(value)) value = m_scale;
    m_scale = std::clamp(value, kMinScale, kMaxScale);
    const RenderModel* model = GetModel();
    // Without a model the scale is still stored, and only the bounds are left alone.
    if (m_modelInstance == nullptr || model == nullptr) return;
    // Starts from the model's own bounds, not the current ones, so applying a scale repeatedly
    // does not compound it.
    m_localBoundsMin = Vec3{model->bounds[0], model->bounds[1], model->bounds[2]} * m_scale;
    m_localBoundsMax = Vec3{model->bounds[3], model->bounds[4], model->bounds[5]} * m_scale;
    UpdateSceneBounds();
}

bool Vegetation::RestorePropertiesState(BinaryBuffer& image) {
    const bool whole = AnimatedEntity::RestorePropertiesState(image);
    // ApplyScale falls back on m_scale for a not-a-number value, which is no help when m_scale
    // itself is the bad one, so it is mended first. This runs even when the base's restore reports
    // failure.
    if (std::isnan(m_scale)) m_scale = 1.0f;
    ApplyScale(m_scale);
    if (!std::isfinite(m_bendAngle)) m_bendAngle = 0.0f;
    return whole;
}

bool Vegetation::PostLoad() {
    // Comes before the obstacle box, which is built from the clamped scale.
    ApplyScale(m_scale);
    // A second post-load (a saved game) keeps the box of the first.
    if (m_hardPhysics && m_obstacle == nullptr) {
        // With trunk_radius 0.5, trunk_len 3 and scale 2, r is 0.5 * 2 * 2 = 2 and l is 6: a box
        // from -2 to 2 on X and Z and from 0 to 6 on Y.
        const float r = m_trunkRadius * m_scale * kObstacleRadii;
        const float l = m_trunkLength * m_scale;
        AddObstacleShape(Vec3{-r, 0.0f, -r}, Vec3{r, l, r}, 0);
    }
    return AnimatedEntity::PostLoad();
}

// The base's may write the raw number straight into m_scale. The old scale is put back before
// ApplyScale so that a not-a-number text falls back on a good value. The capsule and the obstacle
// box are not rebuilt here; they use the scale of the moment they are made.
bool Vegetation::SetProperty(const char* key, const char* text) {
    const float previous = m_scale;
    const bool result = BaseEntity::SetProperty(key, text);
    if (key != nullptr && std::strcmp(key, "scale") == 0) {
        const float value = m_scale;
        m_scale = previous;
        ApplyScale(value);
    }
    return result;
}

bool Vegetation::InitPhysics() {
    // Any earlier body goes first, so calling this again replaces the capsule, and a plant that
    // needs none ends up without one.
    ReleasePhysics();
    const bool trigger = m_flexible || m_attachEffect || m_driveThroughSound;
    if (!trigger && !m_hardPhysics) return true;
    if (IsRemoved()) return false;
    const float radius = m_trunkRadius * m_scale;
    const float height = m_trunkLength * m_scale;
    const Matrix4 transform =
        Matrix4::FromTranslation(Vec3{0.0f, height * 0.5f, 0.0f}) * GetWorldTransform();
    const PhysicsBodyParams* params = m_def != nullptr ? &m_def->m_bodyParams : nullptr;
    PhysicsObject* body = PhysicsShared_CreateCapsule(params, kPhysicsGroupDefault, radius, height, transform);
    if (body == nullptr) {
        const char* defName = GetDefName();
        KYV_LOG_ERROR("%s: Failed to initialize physics for entity def '%s'", GetName(),
                      defName != nullptr ? defName : "");
        return false;
    }
    if (trigger) body->MakeTrigger();
    m_physicsObject = body;
    body->m_owner = this;
    return true;
}

// The effect and the sound come with each vehicle touch that gets this far, while the bend happens
// once, guarded by m_bent. An unseen touch returns before m_bent is set, so a later, visible one
// can still bend the plant.
void Vegetation::StartTouch(BaseEntity* other) {
    if (other == nullptr || IsRemoved() || !IsKindOfGameClass(other, "Vehicle")) return;
    if (!IsVisible(kAnyViewMask)) return;
    if (m_attachEffect) {
        if (EffectEntity* effect = SpawnEffectEntityFromDef("vehicle_attach_effect", true)) other->AddChild(effect);
    }
    if (m_driveThroughSound) PlaySoundFromDef("drive_through_sound", kDriveThroughSoundKey, SOUND_CUE_3D, 1.0f);
    if (!m_flexible || m_bent) return;
    const Vec3 centre = GetCenter();
    // Brings the vehicle's centre to the wrap copy near the plant, so that the difference below is
    // the short way and not one across the world.
    const Vec3 from = GetScene().WrapNear(other->GetCenter(), centre);
    const Vec3 towards = centre - from;
    const Vec3 forward = GetDir();
    // Angles are 0 along -Z and 90 along +X. A vehicle on the -X side gives towards = +X and a
    // bearing of 90; with the plant facing -Z the bend angle is 90 - 0 = 90.
    const float bearing = std::atan2(towards.x, -towards.z) * kDegreesPerRadian;
    const float facing = std::atan2(forward.x, -forward.z) * kDegreesPerRadian;
    m_bendAngle = FoldDegrees(bearing - facing);
    SetActivity(kActivityBend, false, true, true);
    // Without this Update would not run and the bend would not play, since a plant is otherwise
    // off the updating list.
    SetUpdating(true);
    m_bent = true;
}

void Vegetation::Update() {
    UpdateAnimation();
    // m_bent stays set, so the finished plant does not bend again.
    if (IsActivityFinished()) SetUpdating(false);
}

void Vegetation::DrawDebugShape(bool show, int32_t flag, float value, uint8_t alpha) {
    (void)value, (void)alpha;
    // A plant with only an attach effect or a sound has a capsule too, but it is not drawn.
    if (!m_hardPhysics && !m_flexible) return;
    if (!show && flag == 0) return;
    const float height = m_trunkLength * m_scale;
    // The same placement as in InitPhysics; the two have to change together for the drawing to
    // match the body.
    const Matrix4 transform =
        Matrix4::FromTranslation(Vec3{0.0f, height * 0.5f, 0.0f}) * GetWorldTransform();
    rend::DebugDrawCylinder(m_trunkRadius * m_scale, height, transform, m_hardPhysics ? kHardColour : kFlexibleColour);
}

void Vegetation::UpdateModelIfVisible() {
    // Exactly 1 needs no scaled matrices, so the base's drawing serves.
    if (m_scale == 1.0f) {
        AnimatedEntity::UpdateModelIfVisible();
        return;
    }
    if (m_modelInstance == nullptr || IsRemoved() || m_sceneItem == ITEM_NONE) return;
    const Scene& scene = GetScene();
    if (!scene.IsItemVisible(m_sceneItem, kDrawViewMask)) return;
    const int32_t bones = int32_t(m_modelInstance->GetBoneCount());
    // The loop below reads m_boneWorld and writes the fixed array, so the model's bone count must
    // fit both.
    if (bones > m_boneCount || bones > kMaxDrawnBones) return;
    // Has to run before m_boneWorld is read, so that pending bone changes are in it.
    FlushBoneTransforms();
    // Each bone scaled about the plant's origin in its local space: the
    // bone's transform back into the plant's frame, scaled, then placed.
    static Matrix4 scaled[kMaxDrawnBones];
    const Matrix4& world = GetWorldTransform();
    Matrix4 scale = Matrix4::Identity();
    scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = m_scale;
    // InverseRigid holds only for a transform of rotation and translation, so the scale must stay
    // out of the world transform. With scale 2 and the plant at x = 10, unrotated, a bone at x =
    // 11 goes to 1, then 2, then 12.
    const Matrix4 toScaled = world.InverseRigid() * scale * world;
    // A model that reports no bones still gets one matrix to be drawn with.
    for (int32_t bone = 0; bone < std::max(bones, 1); ++bone) scaled[bone] = m_boneWorld[bone] * toScaled;
    const SceneItemView view = scene.GetItemView(m_sceneItem);
    m_modelInstance->Draw(scaled, &view, false);
}

bool InstallVegetationClass() {
    // The name has to match the one ClassRecord looks up.
    return InstallGameClass("Vegetation", sizeof(Vegetation), &CreateVegetation, nullptr, nullptr);
}

} // namespace kyv::game
