// The effect entity: its pool, its effect instance driven from the entity's
// update, moves, drawing, scene file and save image, and the base entity's
// effect entities named by a definition.
#include "world/entity/EffectEntity.h"

#include <cstring>
#include <new>

#include "core/BinaryBuffer.h"
#include "core/FixedString.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "particles/ParticleEffect.h"
#include "particles/ParticlesStorage.h"
#include "render/DebugDraw.h"
#include "render/ModelManager.h"
#include "scene/Scene.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/Variant.h"
#include "world/entity/XmlAttributes.h"

namespace kyv::ai {

namespace {

// Effect entities come and go with explosions, breakage and frame commands:
// they take their memory from pages of their own, not from the heap per
// object. The pages stay until the program ends.
RecordPool& EffectPool() {
    static RecordPool pool(uint32_t(sizeof(EffectEntity)), EffectEntity::kPoolPageSize);
    return pool;
}

void DestroyPooledEffect(kyvUnk* object) {
    if (object == nullptr) return;
    object->~kyvUnk();
    EffectPool().Free(object);
}

// The unknown-name line carries the particle storage's source, as the
// storage's own lookups do.
#define EFFECT_LOG_ERROR(...) ::kyv::LogPrint("ParticlesStorage", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

EffectEntity* EffectOf(IScriptMethodCall& call) {
    return static_cast<EffectEntity*>(call.GetObject(0, EffectEntity::s_classInfo));
}

int MethodEffectIsPlayed(IScriptMethodCall& call) {
    const EffectEntity* self = EffectOf(call);
    call.PushBool(self != nullptr && self->IsPlayed());
    return 1;
}

// Start(removeAfterPlay) and Restart(removeAfterPlay).
int MethodEffectStart(IScriptMethodCall& call) {
    if (EffectEntity* self = EffectOf(call)) self->Start(call.GetBool(1));
    return 0;
}

int MethodEffectRestart(IScriptMethodCall& call) {
    if (EffectEntity* self = EffectOf(call)) self->Restart(call.GetBool(1));
    return 0;
}

int MethodEffectStop(IScriptMethodCall& call) {
    if (EffectEntity* self = EffectOf(call)) self->Stop();
    return 0;
}

int MethodEffectSetEffect(IScriptMethodCall& call) {
    if (EffectEntity* self = EffectOf(call)) self->SetEffect(call.GetString(1));
    return 0;
}

int MethodEffectSetRate(IScriptMethodCall& call) {
    if (EffectEntity* self = EffectOf(call)) self->SetRate(call.GetFloat(1));
    return 0;
}

const ScriptExportEntry kEffectEntityExports[] = {
    {"IsPlayed", &MethodEffectIsPlayed},
    {"Start", &MethodEffectStart},
    {"Restart", &MethodEffectRestart},
    {"Stop", &MethodEffectStop},
    {"SetEffect", &MethodEffectSetEffect},
    {"SetRate", &MethodEffectSetRate},
    {nullptr, nullptr},
};

using EffectDesc = DataDescFor<EffectEntity>;

constexpr DataDescEntry kEffectEntityEntries[] = {
    EffectDesc::Field(&EffectEntity::m_startupPlay, "m_startupPlay", kDescSaved | kDescKeyed, "isPlayed"),
    EffectDesc::Field(&EffectEntity::m_hasLocalTransform, "m_hasLocalTransform", kDescSaved),
    EffectDesc::Field(&EffectEntity::m_effectSet, "m_effectSet", kDescSaved),
    EffectDesc::Input<&EffectEntity::ActionStart>("ActionStart", "Start"),
    EffectDesc::Input<&EffectEntity::ActionStartKillAfterPlay>("ActionStartKillAfterPlay",
                                                               "StartKillAfterPlay"),
    EffectDesc::Input<&EffectEntity::ActionStop>("ActionStop", "Stop"),
    EffectDesc::Input<&EffectEntity::ActionStopImmediately>("ActionStopImmediately", "StopImmediately"),
    EffectDesc::Input<&EffectEntity::ActionPause>("ActionPause", "Pause"),
    EffectDesc::Input<&EffectEntity::ActionToggle>("ActionToggle", "Toggle"),
};

constinit const DataDescHeader kEffectEntityDataDesc =
    MakeDataDesc(kEffectEntityEntries, "EffectEntity", &g_baseEntityDataDesc);

// The definition's effect name, null when it names none.
const char* DefEffectName(const EntityDef* def) { return def != nullptr ? def->GetText("effect") : nullptr; }

} // namespace

// The pool's records sit on 16-byte boundaries.
static_assert(alignof(EffectEntity) <= 16, "an effect entity needs a stricter alignment than its pool gives");

// The record by hand: objects are made in and given back to the pool.
kyvUnk* EffectEntity::CreateInstance() {
    void* block = EffectPool().Alloc();
    return block != nullptr ? new (block) EffectEntity() : nullptr;
}

ClassInfo EffectEntity::s_classInfo = {"EffectEntity",
                                       uint32_t(sizeof(EffectEntity)),
                                       &EffectEntity::CreateInstance,
                                       &DestroyPooledEffect,
                                       &BaseEntity::s_classInfo,
                                       -1,
                                       -1,
                                       -1,
                                       kEffectEntityExports,
                                       0,
                                       0};

uint32_t EffectEntity::GetPoolLiveCount() {
    return EffectPool().LiveCount();
}
uint32_t EffectEntity::GetPoolPageCount() {
    return EffectPool().BlockCount();
}

EffectEntity::EffectEntity() {
    SetClass(&s_classInfo);
    m_flags |= kEntityNoDrawing;
    m_flags2 = uint8_t((m_flags2 | kEntityPoseOnly) & ~kEntityUpdating);
    JoinUpdatingList(false);
}

EffectEntity::~EffectEntity() {
    m_effect.Release();
}

const DataDescHeader* EffectEntity::GetDataDesc() const {
    return &kEffectEntityDataDesc;
}

EffectEntity* EffectEntity::Create() {
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return nullptr;
    BaseEntity* entity = container->SpawnEntityByDefName(nullptr, "EffectEntity");
    EffectEntity* effect = KyvCast<EffectEntity>(entity);
    if (effect == nullptr && entity != nullptr) entity->Remove();
    return effect;
}

// --- The effect ------------------------------------------------------------------

bool EffectEntity::PlaysEffect(const char* name) const {
    const ParticleEffect* effect = m_effect.GetEffect();
    if (effect == nullptr || name == nullptr) return false;
    PathString path(name);
    path.NormalizePath();
    return std::strcmp(effect->GetName(), path.c_str()) == 0;
}

bool EffectEntity::SetEffect(const char* name) {
    ParticlesStorage* storage = ParticlesStorage::Get();
    const ParticleEffect* effect = storage != nullptr ? storage->FindEffect(name) : nullptr;
    const bool found = effect != nullptr;
    if (!found) {
        EFFECT_LOG_ERROR("Effect '%s' unavailable", name != nullptr ? name : "");
        effect = storage != nullptr ? storage->GetDefaultEffect() : nullptr;
    }
    CreateEffectInstance(effect);
    return found;
}

void EffectEntity::CreateEffectInstance(const ParticleEffect* effect) {
    m_effect.Init(effect, m_sceneItem, GetEffectTransform(), kCullShare * GetEffectiveViewDist());
    SetUpdating(true);
    if (effect != nullptr) SetLocalBounds(effect->GetBounds().min, effect->GetBounds().max);
    UpdateEffectSceneBounds();
    m_flags = uint8_t(m_flags & ~kEntityNoDrawing);
    m_effectSet = true;
}

Matrix4 EffectEntity::GetEffectTransform() {
    const Matrix4& world = GetWorldTransform();
    return m_hasLocalTransform ? m_localTransform * world : world;
}

void EffectEntity::UpdateEffectSceneBounds() {
    if (!m_hasLocalTransform) {
        UpdateSceneBounds();
        return;
    }
    const BoundingBox box =
        TransformBoxBounds(GetEffectTransform(), BoundingBox{m_localBoundsMin, m_localBoundsMax});
    GetScene().SetItemBounds(box, m_sceneItem, (box.min + box.max) * 0.5f);
}

// --- Playing ---------------------------------------------------------------------

void EffectEntity::Start(bool removeAfterPlay) {
    m_effect.Start(removeAfterPlay);
    SetUpdating(true);
}

void EffectEntity::Restart(bool removeAfterPlay) {
    m_effect.Restart(removeAfterPlay);
    SetUpdating(true);
}

void EffectEntity::Stop() {
    m_effect.Stop();
}

void EffectEntity::Pause() {
    m_effect.Pause();
}

void EffectEntity::StopImmediately() {
    // Clearing forgets the removal after play; an entity asked to go once
    // its effect is over still goes.
    const bool removeAfterPlay = m_effect.GetAutoRelease();
    m_effect.Clear();
    m_effect.SetAutoRelease(removeAfterPlay);
}

void EffectEntity::SetKillAfterPlay() {
    m_effect.SetAutoRelease(true);
    SetUpdating(true);
}

void EffectEntity::SetLocalPosition(const Vec3& position) {
    m_hasLocalTransform = true;
    m_localTransform.SetTranslation(position);
}

void EffectEntity::SetRate(float rate) {
    m_effect.SetRateScale(rate >= 0.0f ? rate : 0.0f);
}

void EffectEntity::Update() {
    const bool alive =
        m_effect.GetEffect() != nullptr && (m_effect.IsActive() || m_effect.GetParticleCount() > 0);
    if (!alive) {
        if (m_effect.GetAutoRelease())
            Remove();
        else
            SetUpdating(false);
        return;
    }
    m_effect.Update(GetGameTimer().GetDelta(), m_velocity);
    m_velocity = Vec3{};
}

// --- Inputs ------------------------------------------------------------------------

void EffectEntity::ActionStart(InputData& data) {
    (void)data;
    Start(false);
}

void EffectEntity::ActionStartKillAfterPlay(InputData& data) {
    (void)data;
    Start(true);
}

void EffectEntity::ActionStop(InputData& data) {
    (void)data;
    Stop();
}

void EffectEntity::ActionStopImmediately(InputData& data) {
    (void)data;
    StopImmediately();
}

void EffectEntity::ActionPause(InputData& data) {
    (void)data;
    Pause();
}

void EffectEntity::ActionToggle(InputData& data) {
    (void)data;
    if (IsPlayed())
        Stop();
    else
        Start(false);
}

// --- Spawning, properties --------------------------------------------------------

void EffectEntity::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    if (!defTable.IsValid()) return;
    const char* name = nullptr;
    if (defTable.GetString("effect", name) && !StrIsEmpty(name)) {
        // The text belongs to the definition's table: a copy of our own
        // stays valid whatever making the instance does.
        const PathString effectName(name);
        SetEffect(effectName.c_str());
    }
    bool isStatic = false;
    if (defTable.GetBool("static_behavior", isStatic)) SetStaticBehavior(isStatic);
}

bool EffectEntity::SetProperty(const char* key, const char* text) {
    if (StrCmp(key, "effect") == 0 && !StrIsEmpty(text)) {
        SetEffect(text);
        return true;
    }
    if (StrCmp(key, "isPlayed") == 0) {
        const bool play = StrIsTrue(text);
        if (play)
            Start(false);
        else
            Stop();
        m_startupPlay = play;
        return true;
    }
    return BaseEntity::SetProperty(key, text);
}

bool EffectEntity::GetProperty(const char* key, Variant& out) {
    if (StrCmp(key, "effect") == 0) {
        const ParticleEffect* effect = m_effect.GetEffect();
        out.SetString(effect != nullptr ? effect->GetName() : "");
        return true;
    }
    return BaseEntity::GetProperty(key, out);
}

// --- Moves -------------------------------------------------------------------------

void EffectEntity::SetTransform(const Matrix4& matrix) {
    BaseEntity::SetTransform(matrix);
    UpdateEffectSceneBounds();
    m_effect.Teleport(GetEffectTransform());
}

void EffectEntity::SetKinematicTransform(const Matrix4& matrix) {
    const Vec3 before = GetWorldTransform().GetTranslation();
    BaseEntity::SetKinematicTransform(matrix);
    UpdateEffectSceneBounds();
    const Matrix4 transform = GetEffectTransform();
    const Vec3 after = GetWorldTransform().GetTranslation();

    // Across the wrap the old place is taken at its copy beside the new one:
    // the particles jump with it, and the move is the short way round.
    Vec3 shift;
    Vec3 shiftedBefore = before;
    if (GetScene().WrapOffset(before, after, shift) &&
        (shift.x != 0.0f || shift.y != 0.0f || shift.z != 0.0f)) {
        Matrix4 jumped = m_effect.GetTransform();
        jumped.SetTranslation(jumped.GetTranslation() + shift);
        m_effect.Teleport(jumped);
        shiftedBefore = before + shift;
    }
    const float dt = GetGameTimer().GetDelta();
    m_velocity = after - shiftedBefore;
    if (dt > 0.0f) m_velocity = m_velocity * (1.0f / dt);
    m_effect.SetTransform(transform);
}

// --- Drawing -----------------------------------------------------------------------

void EffectEntity::UpdateModelIfVisible() {
    if ((m_flags & (kEntityHidden | kEntityRemoved)) == 0) m_effect.Draw();
}

void EffectEntity::DrawDebug() {
    const Matrix4 transform = GetEffectTransform();
    rend::DebugDrawBox(BoundingBox{Vec3{-1.0f, -1.0f, -1.0f}, Vec3{1.0f, 1.0f, 1.0f}}, transform,
                       kDebugColour);
    rend::DebugDrawAxes(transform);
}

void EffectEntity::UpdateRenderObject() {
    BaseEntity::UpdateRenderObject();
    m_effect.AttachSceneItem(m_sceneItem);
    // The base gives the new item the entity's own box.
    if (m_hasLocalTransform) UpdateEffectSceneBounds();
}

// --- Scene file and save image -------------------------------------------------------

bool EffectEntity::Save(xml::Node& node) {
    if (!BaseEntity::Save(node)) return false;
    const ParticleEffect* effect = m_effect.GetEffect();
    if (effect == nullptr) return true;
    // What spawning from the definition gives again (the default effect
    // standing in for a name not loaded) is not written. A definition
    // without an effect gives none: the entity's own is written, or an
    // effect placed in the level would be lost on the next load.
    const ParticleEffect* fromDef = nullptr;
    if (const char* defName = DefEffectName(m_def)) {
        ParticlesStorage* storage = ParticlesStorage::Get();
        fromDef = storage != nullptr ? storage->FindEffect(defName) : nullptr;
        if (fromDef == nullptr && storage != nullptr) fromDef = storage->GetDefaultEffect();
    }
    if (fromDef == effect) return true;
    return SetXmlAttribute(node, "Effect", effect->GetName());
}

bool EffectEntity::Load(const xml::Node& node) {
    if (!BaseEntity::Load(node)) return false;
    const char* name = node.attribute("Effect").as_string("");
    if (!StrIsEmpty(name)) SetEffect(name);
    // The definition's effect was made at spawn, before the file's view
    // distance was read.
    const float cull = kCullShare * GetEffectiveViewDist();
    m_effect.SetViewDistanceSq(cull * cull);
    m_effect.SetVisibleOnly(true);
    if (!m_startupPlay) {
        // Waiting for a start: not playing, so that a toggle starts it.
        m_effect.Stop();
        SetUpdating(false);
    }
    return true;
}

bool EffectEntity::SaveState(BinaryBuffer& image) {
    if (!BaseEntity::SaveState(image)) return false;
    m_effect.Save(image);
    if (!image.WriteByte(m_hasLocalTransform ? 1 : 0)) return false;
    return !m_hasLocalTransform || image.WriteMatrix43(m_localTransform);
}

bool EffectEntity::RestoreState(BinaryBuffer& image) {
    if (!BaseEntity::RestoreState(image)) return false;
    const bool loaded = m_effect.Load(image);
    // Whatever was read plays on the entity's own item.
    m_effect.AttachSceneItem(m_sceneItem);
    if (!loaded) return false;
    uint8_t hasLocal = 0;
    if (!image.ReadByte(hasLocal)) return false;
    if (hasLocal != 0) {
        // Only a whole matrix replaces the local transform.
        if (image.GetRemaining() < BinaryBuffer::kMatrix43Size) return false;
        image.ReadMatrix43(m_localTransform);
    }
    m_hasLocalTransform = hasLocal != 0;
    UpdateEffectSceneBounds();
    return true;
}

// --- The base entity's effect entities ---------------------------------------------

EffectEntity* BaseEntity::SpawnEffectEntityFromDef(const char* key, bool removeWhenDone) {
    const char* text = m_def != nullptr ? m_def->GetText(key) : nullptr;
    if (text == nullptr) return nullptr;
    const PathString name(text); // the definition's text, kept while the entity spawns
    EffectEntity* effect = EffectEntity::Create();
    if (effect == nullptr) return nullptr;
    effect->SetEffect(name.c_str());
    effect->Start(removeWhenDone);
    return effect;
}

} // namespace kyv::ai
