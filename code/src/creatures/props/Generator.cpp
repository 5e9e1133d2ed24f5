// Generator: the class record, the data description (four inputs, two
// outputs, four states), construction, spawn with the work effect, load,
// use, removal, death, the view test, the hum and the states.
#include "creatures/props/Generator.h"

#include "core/Log.h"
#include "core/Timer.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"

// Runs a switchable machine as a four-state thread that follows one flag, m_active. Inputs, a use
// and the map attribute only write that flag, and the states compare it with what they are doing
// and move on, so a switch shows its effect at a later thread update. Spawn and Load put the
// thread straight into the active or inactive state. The way up and the way down each pass through
// a transition state that drives glow and hum from the animation's cycle. Death is read from the
// entity flags by the same states, which then lead to the inactive state and hold there.
#define GENERATOR_LOG_ERROR(...) ::kyv::LogPrint("Pelnor/Generator", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

// Activities the generator plays.
constexpr int32_t kGeneratorActNone = 0;
constexpr int32_t kGeneratorActIdle = 1;
constexpr int32_t kGeneratorActOpen = 7;
constexpr int32_t kGeneratorActClose = 8;

// The views in which a drawn scene item counts as seen: every view but the
// shadow and reflection passes.
constexpr uint32_t kGeneratorSeenViewMask = 0x1F7FFFFu;

using GeneratorDesc = DataDescFor<Generator>;
// Only m_active and m_usable are both saved and settable by map key; the last-seen time, the
// effect id and the thread are saved only. The State rows tie the ids passed to GotoState to the
// methods that run them, so a new state needs its row here.
constexpr DataDescEntry kGeneratorEntries[] = {
    GeneratorDesc::Field(&Generator::m_active, "m_active", kDescSaved | kDescKeyed, "active"),
    GeneratorDesc::Field(&Generator::m_usable, "m_usable", kDescSaved | kDescKeyed, "usable"),
    GeneratorDesc::Field(&Generator::m_lastTimeInPVS, "m_lastTimeInPVS", kDescSaved),
    GeneratorDesc::Field(&Generator::m_workEffect, "m_workEffect", kDescSaved),
    GeneratorDesc::Custom<&Generator::m_stateThread>("m_stateThread", kDescSaved, &g_stateThreadSerializer),
    GeneratorDesc::Input<&Generator::ActionActivate>("ActionActivate", "Activate"),
    GeneratorDesc::Input<&Generator::ActionDeactivate>("ActionDeactivate", "Deactivate"),
    GeneratorDesc::Input<&Generator::ActionSetUsable>("ActionSetUsable", "SetUsable"),
    GeneratorDesc::Input<&Generator::ActionSetUnusable>("ActionSetUnusable", "SetUnusable"),
    GeneratorDesc::Output(&Generator::m_activateEvent, "m_activateEvent", "OnActivate"),
    GeneratorDesc::Output(&Generator::m_deactivateEvent, "m_deactivateEvent", "OnDeactivate"),
    GeneratorDesc::State<&Generator::StateActivate>("StateActivate", "STATE_ACTIVATE", kStateActivate),
    GeneratorDesc::State<&Generator::StateWork>("StateWork", "STATE_ACTIVE", kStateActive),
    GeneratorDesc::State<&Generator::StateDeactivate>("StateDeactivate", "STATE_DEACTIVATE",
                                                      kStateDeactivate),
    GeneratorDesc::State<&Generator::StateInactive>("StateInactive", "STATE_INACTIVE", kStateInactive),
};
// constinit forces the header to be built at compile time, so it is ready before any dynamic
// initialisation that may ask for it. The parent pointer adds the animated entity's own
// description to this one.
constinit const DataDescHeader kGeneratorDataDesc =
    MakeDataDesc(kGeneratorEntries, "Generator", &g_animatedEntityDataDesc);

kyvUnk* CreateGenerator() {
    return new Generator();
}

float GeneratorNow() {
    return GetGameTimer().GetGameTime();
}

// The activity is current and its sequence has not reached its end.

} // namespace

ClassInfo& Generator::ClassRecord() {
    // Looked up once and kept by the static reference. The result is dereferenced without a test,
    // so the class table must hold the "Generator" row before the first call, which includes the
    // first construction.
    static ClassInfo& record = *FindGameClass("Generator");
    return record;
}

Generator* Generator::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Generator*>(object) : nullptr;
}

Generator::Generator() {
    // Runs after the base constructors, so the record set here is the one that stays on a finished
    // generator.
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityUsable);
    m_stateThread.SetOwner(this);
}

const DataDescHeader* Generator::GetDataDesc() const {
    return &kGeneratorDataDesc;
}

// Builds the work effect first and starts the state thread last, so that the first run of the
// active state already finds the effect through m_workEffect.
void Generator::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
    m_stateThread.SetOwner(this);
    const char* effectName = defTable.IsValid() ? defTable.GetStringDef("work_effect", nullptr) : nullptr;
    if (effectName != nullptr && effectName[0] != '\0') {
        if (EffectEntity* effect = EffectEntity::Create()) {
            // Made again with every spawn: not written to the level's scene file.
            effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
            // The id is kept instead of a pointer: GetWorkEffect looks it up at each use and gives
            // null once it names no effect entity, which is why the callers test the result.
            m_workEffect = effect->m_id;
            effect->SetEffect(effectName);
            // Made stopped; the active state's first stage is what starts it.
            effect->Stop();
            // Bone 0 is the root and serves three cases: no effect_joint key, no skeleton, and a
            // joint name that FindBone answers with a negative index.
            int32_t bone = 0;
            const char* joint = defTable.GetStringDef("effect_joint", nullptr);
            if (joint != nullptr && m_skeletonModel != nullptr) {
                bone = FindBone(joint);
                if (bone < 0) {
                    const char* defName = GetDefName();
                    GENERATOR_LOG_ERROR("'%s': joint '%s' not found! effect will be in center!",
                                        defName != nullptr ? defName : "", joint);
                    bone = 0;
                }
            }
            BindChildToBone(bone, effect, this);
        }
    }
    // A generator made by a script (no map attributes) runs its states too;
    // a level's load starts them over from its attributes.
    m_stateThread.Clear();
    m_stateThread.GotoState(m_active ? kStateActive : kStateInactive, 0.0f);
}

void Generator::Update() {
    // The animation steps before the thread, so the cycle that the transition states read for glow
    // and hum is the one of this update.
    UpdateAnimationIfVisible();
    m_stateThread.Update();
}

void Generator::Remove() {
    BaseEntity::Remove();
    // Once the entity counts as removed, SetHumVolume takes its stopping branch, so a later call
    // from a state cannot start the hum again.
    if (m_soundEmitter != nullptr) m_soundEmitter->Stop(kHumSoundKey);
}

bool Generator::Load(const xml::Node& node) {
    if (!BaseEntity::Load(node)) return false;
    // The attributes just read may differ from what Spawn saw, so the thread is restarted from
    // m_active. Going directly to the active state skips StateActivate, and with it the OnActivate
    // output.
    m_stateThread.Clear();
    m_stateThread.GotoState(m_active ? kStateActive : kStateInactive, 0.0f);
    SetUsableFlag(m_usable);
    return true;
}

bool Generator::Use(BaseEntity* activator, BaseEntity* caller, int32_t value) {
    (void)activator, (void)caller, (void)value;
    // Only the wish changes here. A use during OPEN is acted on after the opening has ended, when
    // the active state tests m_active; two uses within that time cancel out.
    m_active = !m_active;
    return false;
}

int32_t Generator::GetUseableType() const {
    return m_active ? kUseableOn : kUseableOff;
}

void Generator::Killed(const DamageInfo& damage) {
    BaseEntity::Killed(damage);
    // Clears the entity flag but leaves m_usable and m_active alone; the IsDead tests in
    // RestUsableFlag and the states keep the generator off from then on.
    SetUsableFlag(false);
    SpawnEffectFromDef("death_effect", GetWorldTransform(), kDeathEffectScale);
    PlaySoundFromDef("death_sound", kDeathSoundKey, SOUND_CUE_3D, 1.0f);
}

bool Generator::InitPhysics() {
    // A prop the level moves: kinematic, never static nor dynamic.
    m_physicsFlags = (m_physicsFlags & ~kDefPhysicsStatic) | kDefPhysicsKinematic;
    return AnimatedEntity::InitPhysics();
}

// --- View, hum, effect --------------------------------------------------------------------

bool Generator::IsInView() {
    // The distance test comes first, so a generator close to the camera counts as seen even when
    // its scene item was not drawn, for instance behind the viewer.
    if (GetScene().IsWithinViewDistance(GetWorldPosition(), kViewRange)) return true;
    // IsVisible answers false for a removed entity.
    return IsVisible(kGeneratorSeenViewMask);
}

void Generator::SetHumVolume(float volume) {
    SoundSystem* sound = SoundSystem::Get();
    if (!IsRemoved() && volume > 0.0f && sound != nullptr &&
        sound->GetListenerDistanceSq(GetWorldPosition()) < kHumRangeSq) {
        // A hum already playing only gets its new volume; starting it again on each update would
        // restart the sound.
        if (IsSoundPlaying(kHumSoundKey))
            SetSoundVariable(kHumSoundKey, volume);
        else
            PlaySoundFromDef("work_sound", kHumSoundKey, SOUND_CUE_PANNED, volume);
        return;
    }
    if (m_soundEmitter != nullptr) m_soundEmitter->Stop(kHumSoundKey);
}

EffectEntity* Generator::GetWorkEffect() const {
    return KyvCast<EffectEntity>(EntityId::Get(m_workEffect));
}

void Generator::SetGlow(float value) {
    if (m_modelInstance != nullptr) m_modelInstance->SetControllerValue(kGlowController, value);
}

void Generator::SetOffPin(uint32_t value) {
    if (m_modelInstance != nullptr) m_modelInstance->SetPin(rend::PIN_User3, value);
}

void Generator::SetUsableFlag(bool on) {
    m_flags = uint8_t(on ? m_flags | kEntityUsable : m_flags & ~kEntityUsable);
}

void Generator::RestUsableFlag() {
    // The entity flag is the present state and m_usable the lasting wish. The transitions clear
    // only the flag, so the wish survives them and is put back here on reaching a resting state.
    SetUsableFlag(m_usable && !IsDead());
}

// --- Inputs --------------------------------------------------------------------------------

void Generator::ActionActivate(InputData& data) {
    (void)data;
    m_active = true;
}

void Generator::ActionDeactivate(InputData& data) {
    (void)data;
    m_active = false;
}

void Generator::ActionSetUsable(InputData& data) {
    (void)data;
    SetUsableFlag(true);
    // Kept besides the flag because m_usable is what gets saved and what RestUsableFlag reads at
    // the next resting state.
    m_usable = true;
}

void Generator::ActionSetUnusable(InputData& data) {
    (void)data;
    SetUsableFlag(false);
    m_usable = false;
}

// --- States --------------------------------------------------------------------------------

int32_t Generator::StateActivate(int32_t& stage) {
    // Stage 0 does the one-time entry work, the default stage waits for OPEN to end. Neither looks
    // at m_active, so an opening once begun runs to its end.
    switch (stage) {
    case 0:
        SetActivity(kGeneratorActOpen, false, true, false);
        SetUsableFlag(false);
        FireOutput(m_activateEvent, this, this);
        SetOffPin(0);
        return StateContinueAt(1);
    default:
        if (IsActivityPlaying(kGeneratorActOpen)) {
            const float cycle = GetCycle();
            // Glow and hum share the cycle: at 0.25 the glow is 0.5 and the volume 0.25, at 1 they
            // meet the 2.0 and 1.0 that the active state sets.
            SetGlow(kFullGlow * cycle);
            SetHumVolume(cycle);
            return kStateResultWait;
        }
        m_stateThread.Clear();
        return m_stateThread.GotoState(kStateActive, 0.0f);
    }
}

int32_t Generator::StateWork(int32_t& stage) {
    // Stage 0 enters or wakes, 1 works, 2 falls asleep, 3 sleeps. Waking goes through stage 0
    // again, which restores animation, effect and glow without firing OnActivate a second time.
    switch (stage) {
    case 0:
        SetActivity(kGeneratorActIdle, true, true, false);
        RestUsableFlag();
        m_lastTimeInPVS = GeneratorNow();
        if (EffectEntity* effect = GetWorkEffect()) effect->Start(false);
        SetGlow(kFullGlow);
        SetOffPin(0);
        SetHumVolume(1.0f);
        return StateContinueAt(1);
    case 1:
        // Tested before the view, here and in the sleeping stage, so a switch-off or death is
        // followed whether or not anyone sees the generator.
        if (!m_active || IsDead()) return m_stateThread.ResetToState(kStateDeactivate, 0.0f);
        if (IsInView()) {
            m_lastTimeInPVS = GeneratorNow();
            SetHumVolume(1.0f);
            return kStateResultWait;
        }
        // Strictly greater: last seen at 12.0, it still works at 15.0 and falls asleep on the
        // first update after that.
        if (GeneratorNow() - m_lastTimeInPVS > kSleepDelay) return StateContinueAt(2);
        SetHumVolume(1.0f);
        return kStateResultWait;
    case 2:
        // Asleep: the animation stands still and the effect holds.
        SetActivity(kGeneratorActNone, false, true, false);
        if (EffectEntity* effect = GetWorkEffect()) effect->Pause();
        // The hum is refreshed even while asleep because it depends on the listener's distance,
        // not on the view; each call starts or stops it as the listener crosses the range.
        SetHumVolume(1.0f);
        return StateContinueAt(3);
    default:
        if (!m_active || IsDead()) return m_stateThread.ResetToState(kStateDeactivate, 0.0f);
        if (IsInView()) return StateContinueAt(0);
        SetHumVolume(1.0f);
        return kStateResultWait;
    }
}

int32_t Generator::StateDeactivate(int32_t& stage) {
    switch (stage) {
    case 0:
        SetActivity(kGeneratorActClose, false, true, false);
        FireOutput(m_deactivateEvent, this, this);
        SetUsableFlag(false);
        if (EffectEntity* effect = GetWorkEffect()) effect->Stop();
        return StateContinueAt(1);
    default:
        if (IsActivityPlaying(kGeneratorActClose)) {
            const float cycle = GetCycle();
            // The opening run backwards: at cycle 0.25 the glow is 1.5 and the volume 0.75. The
            // test on IsActivityPlaying ends the fade, and StateInactive then sets both to exactly
            // 0.
            SetGlow(kFullGlow - kFullGlow * cycle);
            SetHumVolume(1.0f - cycle);
            return kStateResultWait;
        }
        m_stateThread.Clear();
        return m_stateThread.GotoState(kStateInactive, 0.0f);
    }
}

int32_t Generator::StateInactive(int32_t& stage) {
    switch (stage) {
    case 0:
        // The closed pose at once: CLOSE at its last position, already over
        // (the next animation step lets it go and the bones keep the pose).
        SetActivity(kGeneratorActClose, false, true, false);
        if (m_sequence != nullptr) {
            // Dropping the blend keeps the previous sequence from mixing into the closed pose.
            // Both times get the same value, so no stretch of the sequence lies between them.
            m_blendSequence = nullptr;
            m_blendFactor = 0.0f;
            m_localTime = m_prevLocalTime = kLastCyclePosition;
            m_lastFrame = true;
            ApplyCurrentPose();
        }
        SetOffPin(1);
        SetGlow(0.0f);
        RestUsableFlag();
        SetHumVolume(0.0f);
        return StateContinueAt(1);
    default:
        // A dead generator never passes this test, even with m_active still true, which makes this
        // state final after death.
        if (m_active && !IsDead()) {
            m_stateThread.Clear();
            return m_stateThread.GotoState(kStateActivate, 0.0f);
        }
        return kStateResultWait;
    }
}

bool InstallGeneratorClass() {
    return InstallGameClass("Generator", sizeof(Generator), &CreateGenerator, nullptr, nullptr);
}

} // namespace kyv::game
