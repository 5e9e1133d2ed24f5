// Artifact: the trigger sphere, the pickup, the respawn wait and the
// announcement of a working artifact.
#include "entities/Artifact.h"

#include <cmath>

#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsOverlap.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/RulesStatus.h"

namespace kyv::game {

using namespace ai;

namespace {

// The physics description of the trigger: a sphere, static and a trigger.
constexpr int32_t kArtifactSolidSphere = 3;
constexpr uint32_t kArtifactPhysicsFlags = kDefPhysicsStatic | kEntityTrigger;

using ArtifactDesc = DataDescFor<Artifact>;
// The two keyed rows take their values from level attributes; the other two have no key and are
// only saved. m_announced and m_workEffect are not listed, because Announce and Spawn set them up
// again.
constexpr DataDescEntry kArtifactEntries[] = {
    ArtifactDesc::Field(&Artifact::m_active, "m_active", kDescKeyed, "start_active"),
    ArtifactDesc::Field(&Artifact::m_fullRespawnTime, "m_fullRespawnTime", kDescKeyed, "respawn_time"),
    ArtifactDesc::Field(&Artifact::m_waitingRespawn, "m_waitingRespawn", kDescSaved),
    ArtifactDesc::Field(&Artifact::m_respawnAt, "m_respawnAt", kDescSaved),
};
constinit const DataDescHeader kArtifactDataDesc =
    MakeDataDesc(kArtifactEntries, "Artifact", &g_animatedEntityDataDesc);

Artifact* ArtifactOf(IScriptMethodCall& call) {
    return Artifact::Cast(call.GetObject(0, Artifact::ClassRecord()));
}

// One string is pushed in either case, "unknown" when the object is not an artifact, so the
// returned count of 1 holds.
int ArtifactMethodGetBonusType(IScriptMethodCall& call) {
    const Artifact* self = ArtifactOf(call);
    call.PushString(self != nullptr ? self->GetBonusType() : "unknown");
    return 1;
}

// Nothing is pushed, hence the 0. A call on an object that is not an artifact changes nothing.
int ArtifactMethodSetActive(IScriptMethodCall& call) {
    if (Artifact* self = ArtifactOf(call)) self->SetActive(call.GetBool(1));
    return 0;
}

int ArtifactMethodIsWorking(IScriptMethodCall& call) {
    const Artifact* self = ArtifactOf(call);
    call.PushBool(self != nullptr && self->IsWorking());
    return 1;
}

const ScriptExportEntry kArtifactExports[] = {
    {"GetBonusType", &ArtifactMethodGetBonusType},
    {"SetActive", &ArtifactMethodSetActive},
    {"IsWorking", &ArtifactMethodIsWorking},
    {nullptr, nullptr},
};

kyvUnk* CreateArtifact() {
    return new Artifact();
}

// A size the physics and the zombies can use: finite and above 0.
float PositiveOr(float value, float fallback) {
    // The comparison alone would turn away NaN but let infinity through, hence the isfinite test.
    // So 0, -3, NaN and infinity give the fallback, and 0.5 stays.
    return std::isfinite(value) && value > 0.0f ? value : fallback;
}

// The working list: ids of the announced artifacts.
EntityId g_workingArtifacts[Artifact::kMaxWorkingListed];
int32_t g_workingArtifactCount = 0;

// Adding an id twice has no effect, and neither does removing one that is not listed. Removal
// shifts the later ids down to keep the order: from {A, B, C}, taking out A copies B to slot 0 and
// C to slot 1 and leaves a count of 2.
void ListWorkingArtifact(EntityId id, bool on) {
    for (int32_t i = 0; i < g_workingArtifactCount; ++i) {
        if (g_workingArtifacts[i] != id) continue;
        if (on) return;
        for (int32_t j = i + 1; j < g_workingArtifactCount; ++j) g_workingArtifacts[j - 1] = g_workingArtifacts[j];
        --g_workingArtifactCount;
        return;
    }
    if (on && g_workingArtifactCount < Artifact::kMaxWorkingListed) g_workingArtifacts[g_workingArtifactCount++] = id;
}

} // namespace

ClassInfo& Artifact::ClassRecord() {
    // Looked up once, at the first call, and dereferenced without a test, so InstallArtifactClass
    // must have run before any artifact is constructed or cast.
    static ClassInfo& record = *FindGameClass("Artifact");
    return record;
}

Artifact* Artifact::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Artifact*>(object) : nullptr;
}

Artifact::Artifact() {
    SetClass(&ClassRecord());
    SetUpdating(true);
}

Artifact::~Artifact() {
    // Works on the list directly instead of through Announce, so destruction sends no kernel
    // event. After Remove the id has already left and this finds nothing.
    ListWorkingArtifact(m_id, false);
}

int32_t Artifact::GetWorkingCount() {
    return g_workingArtifactCount;
}

Artifact* Artifact::GetWorking(int32_t index) {
    if (index < 0 || index >= g_workingArtifactCount) return nullptr;
    // An index holds only until the list next changes, since a removal moves later entries down.
    // Callers must test for null even below the count, because the stored id is resolved anew
    // here.
    return Cast(EntityId::Get(g_workingArtifacts[index]));
}

const DataDescHeader* Artifact::GetDataDesc() const {
    return &kArtifactDataDesc;
}

const char* Artifact::GetBonusType() const {
    const char* type = m_def != nullptr ? m_def->GetText("bonus_type") : nullptr;
    return type != nullptr ? type : "unknown";
}

void Artifact::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
    // InitPhysics builds the sphere with this radius and WakeUp searches with it, so it has to be
    // final before the body is made.
    m_triggerSize = PositiveOr(defTable.GetFloatDef("trigger_size", kDefaultTriggerSize), kDefaultTriggerSize);
    m_zombieCallRadius =
        PositiveOr(defTable.GetFloatDef("zombie_call_radius", kDefaultZombieCallRadius), kDefaultZombieCallRadius);
    const char* effectName = defTable.GetStringDef("work_effect", nullptr);
    if (effectName != nullptr && effectName[0] != '\0') {
        if (EffectEntity* effect = EffectEntity::Create()) {
            // The artifact makes its effect again when the level loads: the
            // scene file does not keep it.
            effect->SetEffect(effectName);
            effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
            AddChild(effect);
            // Kept as an id, not a pointer: GoDormant and WakeUp resolve it each time and skip the
            // effect when it does not resolve to one.
            m_workEffect = effect->m_id;
        }
    }
    if (GetModel() != nullptr) SetActivity(kActivityIdle, true, true, true);
}

bool Artifact::InitPhysics() {
    // Drops an earlier body first, so a repeated call does not leave a second sphere behind.
    ReleasePhysics();
    m_physicsKind = kArtifactSolidSphere;
    m_physicsFlags = kArtifactPhysicsFlags;
    PhysicsObject* body =
        PhysicsWorld::CreateStaticSphere(nullptr, m_triggerSize, GetWorldPosition(), kPhysicsGroupVolume);
    if (body == nullptr) {
        const char* defName = GetDefName();
        KYV_LOG_ERROR("%s: Failed to initialize physics for entity def '%s'", GetName(),
                      defName != nullptr ? defName : "");
        return false;
    }
    body->MakeTrigger();
    m_physicsObject = body;
    body->m_owner = this;
    // Comes after m_physicsObject is stored, because SetActive switches collision through that
    // pointer. An artifact still waiting for its respawn therefore starts with its trigger off.
    SetActive(m_active);
    return true;
}

// Activating during a respawn wait leaves the artifact dormant but updating, so that Update can
// end the wait. Deactivating keeps m_waitingRespawn and m_respawnAt; if that time has passed when
// it is activated again, the next Update wakes it.
void Artifact::SetActive(bool active) {
    m_active = active;
    if (IsWorking())
        WakeUp();
    else
        GoDormant();
    SetUpdating(m_active);
}

void Artifact::Announce(bool on) {
    // Lets GoDormant and WakeUp run repeatedly without sending a second event. The flag and the
    // list change before the kernel test, so both stay correct when there is no kernel.
    if (m_announced == on) return;
    m_announced = on;
    ListWorkingArtifact(m_id, on);
    Kernel* kernel = GetKernel();
    if (kernel == nullptr) return;
    if (on)
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kEventAnnounce, intptr_t(m_id.value), kAnnounceKind});
    else
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kEventWithdraw, intptr_t(m_id.value), 0});
}

// Changes only what is seen, heard and touched. The caller sets m_active or m_waitingRespawn,
// which decide whether IsWorking answers true.
void Artifact::GoDormant() {
    SetHidden(true);
    // Its particles go: a returning artifact starts its effect afresh.
    if (auto* effect = KyvCast<EffectEntity>(EntityId::Get(m_workEffect))) effect->Restart(false);
    if (m_physicsObject != nullptr) m_physicsObject->EnableCollision(false);
    Announce(false);
    if (m_soundEmitter != nullptr) m_soundEmitter->Stop(kWorkSoundKey);
}

void Artifact::WakeUp() {
    SetHidden(false);
    if (auto* effect = KyvCast<EffectEntity>(EntityId::Get(m_workEffect))) effect->Restart(false);
    if (m_physicsObject != nullptr) m_physicsObject->EnableCollision(true);
    Announce(true);
    // A vehicle already standing inside pairs with the sphere again only once
    // its body is awake.
    OverlapResultList found;
    // Runs after collision is switched on, so the woken bodies meet an enabled trigger.
    PhysicsShared_OverlapSphereDynamic(found, GetWorldPosition(), m_triggerSize);
    for (uint32_t i = 0; i < found.m_count; ++i) {
        if (PhysicsObject* body = found.m_objects[i]) body->Activate();
    }
}

void Artifact::StartTouch(BaseEntity* other) {
    if (!IsWorking() || IsRemoved() || other == nullptr || !IsKindOfGameClass(other, "Vehicle")) return;
    RulesStatus* rules = GetRulesStatus();
    // Asked last, so the rules hear only of a vehicle at a working artifact. A refusal leaves the
    // artifact as it was; without rules any vehicle takes it.
    if (rules != nullptr && !rules->OnTouchBonus(other, this)) return;
    PlaySoundFromDef("touch_sound", kTouchSoundKey, SOUND_CUE_3D, 1.0f);
    SpawnEffectFromDefAtPos(GetWorldPosition(), "touch_effect");
    if (m_fullRespawnTime > 0.0f) {
        m_waitingRespawn = true;
        // With a respawn time of 10, a touch at game time 100 stores 110, and the first Update at
        // 110 or later wakes the artifact. Updating stays on, since Update is what ends the wait.
        m_respawnAt = GetGameTimer().GetGameTime() + m_fullRespawnTime;
        GoDormant();
        return;
    }
    // No respawn time: this ends in the same state as SetActive(false), with no wait pending, so
    // SetActive(true) wakes it at once.
    m_active = false;
    GoDormant();
    SetUpdating(false);
}

void Artifact::Update() {
    if (!m_active) return;
    if (m_waitingRespawn) {
        if (GetGameTimer().GetGameTime() < m_respawnAt) return;
        m_waitingRespawn = false;
        WakeUp();
    }
    UpdateAnimationIfVisible();
    // Tested on each update, which restarts the sound when it has ended and also after a wake,
    // since GoDormant stopped it. A dormant artifact returns above and stays silent.
    if (!IsSoundPlaying(kWorkSoundKey)) PlaySoundFromDef("work_sound", kWorkSoundKey, SOUND_CUE_3D, 1.0f);
    UpdateSoundPosition();
}

// Leaves m_active alone, so IsWorking can still answer true afterwards; StartTouch tests IsRemoved
// for that reason.
void Artifact::Remove() {
    AnimatedEntity::Remove();
    if (m_soundEmitter != nullptr) m_soundEmitter->Stop(kWorkSoundKey);
    // The modules listing it must not keep an entity that is gone.
    Announce(false);
}

bool InstallArtifactClass() {
    return InstallGameClass("Artifact", sizeof(Artifact), &CreateArtifact, nullptr, kArtifactExports);
}

} // namespace kyv::game
