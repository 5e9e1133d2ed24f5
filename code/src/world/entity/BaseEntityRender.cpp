// What makes an entity visible and audible: its model instance and skin, the
// scene item the scene draws it through, the hidden, always-visible and
// shadow switches, its opacity and view distance, the sound emitter it plays
// cues on, the one-shot effects its definition names, and its debug drawing.
#include <cstring>
#include <new>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "particles/ParticlesStorage.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsObject.h"
#include "render/DebugDraw.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"
#include "scene/Scene.h"
#include "sound/SoundSystem.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"

namespace kyv::ai {

Cvar g_aiMaxViewDist("ai_maxViewDist", "400.0", "View distance of entities without one of their own",
                     CVAR_SAVED, 0.0f, 3.4028235e38f);
Cvar g_aiDrawDebugScale("ai_drawDebugScale", "0.0", "Above 0: bone axes of this size and the bone links",
                        CVAR_NOSAVE, 0.0f, 3.4028235e38f);
Cvar g_aiDrawDebugJointsName("ai_drawDebugJointsName", "0", "Bone numbers and names near the camera",
                             CVAR_NOSAVE);
Cvar g_aiDrawDebugMass("ai_drawDebugMass", "0", "Mass of each physics body", CVAR_NOSAVE);
Cvar g_aiDrawClientCorrection("ai_drawClientCorrection", "0", "Boxes of a pending network correction",
                              CVAR_NOSAVE, 0, 1);

namespace {

// Model instances come from 64 KB pages: entities get theirs while they
// spawn, which must not call the heap per object.
constexpr uint32_t kModelInstancePageSize = 0x10000;

RecordPool& ModelInstancePool() {
    static RecordPool pool(uint32_t(sizeof(ModelInstance)), kModelInstancePageSize);
    return pool;
}

// The view bits an entity's model is submitted for, as the particle effects
// count them: every view set's wrap copies but bit 19, none of the cube-map
// faces.
constexpr uint32_t kDrawViewMask = 0x01F7FFFFu;

// The handles below this one are the scene's shared items (1 to 3 always
// visible, 4 hidden): they carry nobody's model and are never released.
constexpr uint16_t kFirstOwnItem = uint16_t(kFirstLiveItem);

// A hierarchy holds at most as many entities as a list: a deeper walk can
// only be a cycle in damaged links.
constexpr int32_t kMaxDepth = EntityList::kCapacity;

constexpr uint32_t kBoneLinkColour = 0xFFFFFF00u;
constexpr uint32_t kBoneNameColour = 0xFFFFFFFFu;
constexpr uint32_t kMassColour = 0xFFFFFFFFu;
constexpr uint32_t kBoundsColour = 0xFFFF00FFu;
constexpr uint32_t kCorrectionFromColour = 0xFF0000FFu;
constexpr uint32_t kCorrectionToColour = 0xFF00FF00u;
constexpr float kBoneNameDistanceSq = 10.0f * 10.0f;
constexpr int32_t kMaxDebugBodies = 32;

// The scene's item record of an entity's own item, null for none or a shared
// one.
SceneItem* OwnItem(uint16_t handle) {
    return handle >= kFirstOwnItem ? GetScene().GetItem(handle) : nullptr;
}

// Calls fn on every child of entity, each child's subtree after it.
template <class Fn> void ForEachDescendant(BaseEntity* entity, Fn&& fn, int32_t depth = 0) {
    if (depth >= kMaxDepth) return;
    BaseEntity* child = entity->GetFirstChild();
    for (int32_t walked = 0; child != nullptr && walked < kMaxDepth; ++walked) {
        fn(child);
        ForEachDescendant(child, fn, depth + 1);
        child = child->GetNextSibling();
    }
}

// Gives an instance back to the pool (nothing for null).
void FreeModelInstance(ModelInstance*& instance) {
    if (instance == nullptr) return;
    instance->Release();
    instance->~ModelInstance();
    ModelInstancePool().Free(instance);
    instance = nullptr;
}

// The definition's text under key, null when missing or empty.
const char* DefText(const EntityDef* def, const char* key) { return def != nullptr ? def->GetText(key) : nullptr; }

} // namespace

// --- Model and skins -----------------------------------------------------------

bool BaseEntity::SetModel(const char* name) {
    ModelManager* models = ModelManager::Instance();
    RenderModel* model = models != nullptr && name != nullptr ? models->Get(name) : nullptr;
    if (model == nullptr) return false;
    SetRenderModel(model);
    return true;
}

void BaseEntity::SetRenderModel(RenderModel* model) {
    if (model != nullptr) {
        if (m_modelInstance != nullptr) {
            // The render task may still read the instance: it is stopped at
            // once before the instance changes under it.
            KYV_LOG_FATAL("Try to change render model 'on-fly' for entity '%s'", GetName());
            if (Kernel* kernel = GetKernel())
                kernel->Send(Kernel::kAllSubscribers, KernelEvent{rend::kEventRenderSync, 0, 0});
        } else {
            void* storage = ModelInstancePool().Alloc();
            if (storage == nullptr) {
                KYV_LOG_ERROR("BaseEntity::SetRenderModel: no memory for the model instance of %s",
                              EntityDescription(this));
                return;
            }
            m_modelInstance = new (storage) ModelInstance;
        }
        m_modelInstance->SetModel(model);
        m_localBoundsMin = Vec3{model->bounds[0], model->bounds[1], model->bounds[2]};
        m_localBoundsMax = Vec3{model->bounds[3], model->bounds[4], model->bounds[5]};
        SetupBones(model);
    } else {
        FreeModelInstance(m_modelInstance);
        SetupBones(nullptr);
    }
    if (SceneItem* item = OwnItem(m_sceneItem)) item->m_litObject = m_modelInstance;
    UpdateSceneBounds();
}

RenderModel* BaseEntity::GetModel() const {
    return m_modelInstance != nullptr ? m_modelInstance->GetModel() : nullptr;
}

int32_t BaseEntity::FindBone(const char* name) const {
    const RenderModel* model = GetModel();
    return model != nullptr && name != nullptr ? ModelSkeleton::FindBone(*model, name) : -1;
}

int32_t BaseEntity::FindSkin(const char* name) const {
    const RenderModel* model = GetModel();
    return model != nullptr && name != nullptr ? model->FindSkin(name) : -1;
}

void BaseEntity::SetSkinIndex(int32_t skin) {
    RenderModel* model = GetModel();
    if (model == nullptr) return;
    // A skin the model does not have is refused with the model's own line;
    // the instance keeps the skin it had.
    const int32_t loaded = model->LoadSkin(skin);
    if (loaded >= 0) m_modelInstance->SelectSkin(loaded);
}

void BaseEntity::SetSkin(const char* name) {
    const int32_t skin = FindSkin(name);
    if (skin >= 0) {
        SetSkinIndex(skin);
        return;
    }
    if (const RenderModel* model = GetModel())
        KYV_LOG_ERROR("Invalid skin %s for render model %s!", name != nullptr ? name : "(null)",
                      model->name.c_str());
}

void BaseEntity::SetSkinRecursive(int32_t skin) {
    SetSkinIndex(skin);
    ForEachDescendant(this, [skin](BaseEntity* child) { child->SetSkinIndex(skin); });
}

const char* BaseEntity::GetSkinName() const {
    const RenderModel* model = GetModel();
    if (model == nullptr || model->skins == nullptr) return nullptr;
    const int32_t skin = m_modelInstance->GetSelectedSkin();
    return skin >= 0 && skin < int32_t(model->skinCount) ? model->skins[skin].name.c_str() : nullptr;
}

void BaseEntity::ChooseSpawnSkin() {
    if ((m_flags2 & kEntityKeepsSkin) != 0 || m_modelInstance == nullptr || m_def == nullptr) return;
    const RenderModel* model = GetModel();
    if (model == nullptr) return;
    if (m_def->m_randomSkin) {
        // A model always has one skin at least; one without any keeps none.
        if (model->skinCount > 0) SetSkinIndex(Rand() % int32_t(model->skinCount));
    } else if (!m_def->m_skin.IsEmpty()) {
        SetSkin(m_def->m_skin.c_str());
    } else {
        SetSkinIndex(0);
    }
}

// --- Visibility ----------------------------------------------------------------

void BaseEntity::SetHiddenFlag(bool hidden) {
    const uint8_t flags = uint8_t(hidden ? (m_flags | kEntityHidden) : (m_flags & ~kEntityHidden));
    if (flags == m_flags) return;
    m_flags = flags;
    UpdateRenderObject();
}

void BaseEntity::SetHidden(bool hidden) {
    SetHiddenFlag(hidden);
    ForEachDescendant(this, [hidden](BaseEntity* child) { child->SetHiddenFlag(hidden); });
}

void BaseEntity::SetAlwaysVisible(bool on) {
    const uint8_t flags =
        uint8_t(on ? (m_flags2 | kEntityAlwaysVisible) : (m_flags2 & ~kEntityAlwaysVisible));
    if (flags == m_flags2) return;
    m_flags2 = flags;
    UpdateRenderObject();
}

void BaseEntity::SetShadowCaster(bool on) {
    auto set = [on](BaseEntity* entity) {
        entity->m_flags2 = uint8_t(on ? (entity->m_flags2 | kEntityShadowCaster)
                                      : (entity->m_flags2 & ~kEntityShadowCaster));
        if (SceneItem* item = OwnItem(entity->m_sceneItem)) item->m_castsShadow = on ? 1 : 0;
    };
    set(this);
    ForEachDescendant(this, set);
}

void BaseEntity::SetAlpha(float value) {
    // An entity without a model stops the walk: its children keep theirs.
    if (m_modelInstance == nullptr) return;
    m_modelInstance->SetOpacity(value);
    BaseEntity* child = GetFirstChild();
    for (int32_t walked = 0; child != nullptr && walked < kMaxDepth; ++walked) {
        child->SetAlpha(value);
        child = child->GetNextSibling();
    }
}

void BaseEntity::SetMaxViewDist(float distance) {
    m_maxViewDist = distance;
    if (SceneItem* item = OwnItem(m_sceneItem)) {
        const float effective = GetEffectiveViewDist();
        item->m_maxViewDistSq = effective * effective;
    }
}

float BaseEntity::GetEffectiveViewDist() const {
    return m_maxViewDist > 0.0f ? m_maxViewDist : g_aiMaxViewDist.GetFloat();
}

void BaseEntity::UpdateRenderObject() {
    Scene& scene = GetScene();
    scene.ReleaseItem(m_sceneItem);
    m_sceneItem = ITEM_NONE;
    // Before the scene has started its reserved items do not exist: a new
    // item would take one of their handles.
    const SceneItem* reserved = scene.GetItem(ITEM_HIDDEN);
    if (reserved == nullptr) return;

    const bool alwaysVisible = (m_flags2 & kEntityAlwaysVisible) != 0;
    const bool hidden = (m_flags & kEntityHidden) != 0;
    m_sceneItem = scene.CreateItem(alwaysVisible ? m_alwaysVisibleKind : 0, hidden ? 1 : 0);
    if (alwaysVisible || hidden) return;

    SceneItem* item = OwnItem(m_sceneItem);
    if (item == nullptr) return;
    item->m_litObject = m_modelInstance;
    item->m_ownerEntity = m_id.value;
    item->m_castsShadow = (m_flags2 & kEntityShadowCaster) != 0 ? 1 : 0;
    const float distance = GetEffectiveViewDist();
    item->m_maxViewDistSq = distance * distance;
    UpdateSceneBounds();
}

bool BaseEntity::IsVisible(uint32_t viewMask) const {
    if (IsRemoved() || m_sceneItem == ITEM_NONE) return false;
    return GetScene().IsItemVisible(m_sceneItem, viewMask);
}

void BaseEntity::UpdateModelIfVisible() {
    if (m_modelInstance == nullptr || IsRemoved() || m_sceneItem == ITEM_NONE) return;
    const Scene& scene = GetScene();
    if (!scene.IsItemVisible(m_sceneItem, kDrawViewMask)) return;
    // The instance reads one matrix per bone of its skeleton.
    if (m_modelInstance->GetBoneCount() > uint32_t(m_boneCount)) return;
    FlushBoneTransforms();
    const SceneItemView view = scene.GetItemView(m_sceneItem);
    m_modelInstance->Draw(m_boneWorld, &view, false);
}

void BaseEntity::UpdateSceneBounds() {
    if (m_sceneItem < kFirstOwnItem) return;
    const BoundingBox box =
        TransformBoxBounds(GetWorldTransform(), BoundingBox{m_localBoundsMin, m_localBoundsMax});
    GetScene().SetItemBounds(box, m_sceneItem, (box.min + box.max) * 0.5f);
}

void BaseEntity::ReleaseRenderResources() {
    SetupBones(nullptr);
    GetScene().ReleaseItem(m_sceneItem);
    m_sceneItem = ITEM_NONE;
    FreeModelInstance(m_modelInstance);
    if (m_soundEmitter != nullptr) {
        // The emitter forgets its cues when released: they must not play on
        // for an entity that is gone. Without a sound system the emitter
        // went with it.
        if (SoundSystem* sound = SoundSystem::Get()) {
            m_soundEmitter->StopAll();
            sound->ReleaseEmitter(m_soundEmitter);
        }
        m_soundEmitter = nullptr;
    }
}

// --- Sounds and effects named by the definition -----------------------------------

void BaseEntity::PlaySoundFromDef(const char* key, int32_t cueKey, uint32_t flags, float volume) {
    if (const char* cue = DefText(m_def, key)) PlaySound(cueKey, cue, flags, volume);
}

void BaseEntity::PlaySound(int32_t cueKey, const char* cueName, uint32_t flags, float volume) {
    if (m_soundEmitter == nullptr) {
        SoundSystem* sound = SoundSystem::Get();
        if (sound == nullptr) return;
        m_soundEmitter = sound->CreateEmitter();
    }
    m_soundEmitter->SetPosition(GetWorldPosition());
    m_soundEmitter->Play(cueKey, cueName, flags, volume);
}

bool BaseEntity::IsSoundPlaying(int32_t cueKey) const {
    return m_soundEmitter != nullptr && m_soundEmitter->IsPlaying(cueKey);
}

void BaseEntity::SetSoundVariable(int32_t cueKey, float value) {
    if (m_soundEmitter != nullptr) m_soundEmitter->SetVolume(cueKey, value);
}

void BaseEntity::UpdateSoundPosition() {
    if (m_soundEmitter != nullptr) m_soundEmitter->SetPosition(GetScene().WrapPosition(GetWorldPosition()));
}

void BaseEntity::SpawnEffectFromDef(const char* key, const Matrix4& transform, float scale) {
    const char* effect = DefText(m_def, key);
    ParticlesStorage* storage = ParticlesStorage::Get();
    if (effect != nullptr && storage != nullptr) storage->SpawnEffect(transform, effect, scale);
}

void BaseEntity::SpawnEffectFromDefAtPos(const Vec3& position, const char* key) {
    SpawnEffectFromDef(key, Matrix4::FromTranslation(position), 100.0f);
}

// --- Debug drawing -----------------------------------------------------------------

void BaseEntity::DrawDebug() {
    if ((m_flags & kEntityHidden) != 0) return;
    const RenderModel* model = GetModel();
    const float scale = g_aiDrawDebugScale.GetFloat();
    if (model != nullptr && scale > 0.0f) {
        FlushBoneTransforms();
        const Scene& scene = GetScene();
        const Camera* camera = scene.GetViewCamera(0);
        const bool names = g_aiDrawDebugJointsName.GetInt() != 0 && camera != nullptr;
        const uint32_t named = model->skeleton.BoneCount();
        for (int32_t bone = 0; bone < m_boneCount; ++bone) {
            const Matrix4& world = m_boneWorld[bone];
            Matrix4 axes = world;
            for (int row = 0; row < 3; ++row) axes.SetRow(row, world.GetRow(row) * scale);
            rend::DebugDrawAxes(axes);
            const int32_t parent = GetBoneParent(bone);
            if (parent >= 0 && parent < m_boneCount)
                rend::DebugDrawLine(world.GetTranslation(), m_boneWorld[parent].GetTranslation(),
                                    kBoneLinkColour);
            if (!names || uint32_t(bone) >= named) continue;
            const Vec3 at = world.GetTranslation();
            const Vec3 eye = camera->m_position;
            if ((scene.WrapNear(at, eye) - eye).LengthSquared() < kBoneNameDistanceSq)
                DrawWorldText(at, kBoneNameColour, 0.0f, "%d:%s", bone,
                              model->skeleton.Bone(uint32_t(bone)).name);
        }
    }
    if (g_aiDrawClientCorrection.GetInt() != 0) DrawNetCorrectionBoxes(*this);
    if (g_aiDrawDebugMass.GetInt() != 0) {
        PhysicsObject* bodies[kMaxDebugBodies] = {};
        const int32_t count = GetPhysicsObjects(bodies, kMaxDebugBodies);
        for (int32_t i = 0; i < count && i < kMaxDebugBodies; ++i) {
            if (bodies[i] == nullptr) continue;
            Matrix4 transform;
            bodies[i]->GetRealTransform(transform);
            DrawWorldText(transform.GetTranslation(), kMassColour, 0.0f, "%.3f",
                          double(bodies[i]->GetMass()));
        }
    }
    rend::DebugDrawBox(BoundingBox{m_localBoundsMin, m_localBoundsMax}, GetWorldTransform(), kBoundsColour);
}

// --- The model-instance pool -----------------------------------------------------------

void BaseEntity::ReserveModelInstancePool() {
    ModelInstancePool().Reserve();
}

void BaseEntity::ReleaseModelInstancePool() {
    if (ModelInstancePool().LiveCount() == 0) ModelInstancePool().FreeAll();
}

uint32_t BaseEntity::GetLiveModelInstanceCount() {
    return ModelInstancePool().LiveCount();
}

// --- Pending network corrections --------------------------------------------------------

void DrawNetCorrectionBoxes(const BaseEntity& entity) {
    const PhysicsObject* body = entity.m_physicsObject;
    const NetCorrection& correction = entity.GetNetCorrection();
    if (body == nullptr || !(correction.timeLeft > 0.0f)) return;
    // The body's box where it is and where the pending correction takes it
    // (the shape sits on the body's local frame).
    Matrix4 current, frame;
    body->GetRealTransform(current);
    body->GetLocalFrame(frame);
    BoundingBox box;
    body->GetLocalAabb(box);
    Matrix4 corrected = Quat::Multiply(Quat::FromMatrix(current), correction.rotation).ToMatrix();
    corrected.SetTranslation(current.GetTranslation() + correction.position);
    rend::DebugDrawBox(box, frame * current, kCorrectionFromColour);
    rend::DebugDrawBox(box, frame * corrected, kCorrectionToColour);
}

void DrawClientCorrections() {
    if (g_aiDrawClientCorrection.GetInt() == 0) return;
    const EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return;
    const EntityList& list = container->GetNetworkEntities();
    const int32_t count = list.GetCount();
    for (int32_t i = 0; i < count && i < EntityList::kCapacity; ++i)
        if (const BaseEntity* entity = list.GetAt(i); entity != nullptr && !entity->IsRemoved())
            DrawNetCorrectionBoxes(*entity);
}

} // namespace kyv::ai
