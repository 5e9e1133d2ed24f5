// The flag of the flag modes: its trigger, the take, carrying, blinking, the
// wind pose and sound, the minimap marker and its network state.
#include "rules/GameFlag.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/ModelManager.h"
#include "rules/CheckPoint.h"
#include "rules/CheckpointInternal.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/game/PlayerSlots.h"

namespace kyv::ai {

namespace {

// Opaque white whatever the byte order, as all four bytes are 0xFF.
constexpr uint32_t kFlagMinimapColor = 0xFFFFFFFFu;
constexpr int32_t kFlagMinimapPriority = 3;
constexpr int32_t kFlagPlayerSlots = 16;
// Default box corners relative to the flag: 2 m wide, 2 m deep and 3 m high with its bottom at the
// flag's origin, so CreateTrigger derives the centre (0, 1.5, 0) and the half size (1, 1.5, 1).
constexpr Vec3 kFlagTriggerMin{-1.0f, 0.0f, -1.0f};
constexpr Vec3 kFlagTriggerMax{1.0f, 3.0f, 1.0f};
// Squared speeds (m/s) of 60 and 30 km/h.
constexpr float kFlagFastSpeedSquared = 277.778f;
constexpr float kFlagMediumSpeedSquared = 69.4445f;
constexpr int32_t kFlagActivityFast = 10;
constexpr int32_t kFlagActivityMedium = 9;
// The wind sound starts at 30 km/h and is full at about 60 km/h.
constexpr float kFlagSoundSpeed = 8.33333f;
constexpr float kFlagSoundGain = 0.12f;
// The still wind's strength in the apparent wind.
constexpr float kFlagWindStrength = 5.0f;

kyvUnk* CreateGameFlag() {
    return new GameFlag();
}

// A heading of (x, z) in degrees, 0 along -Z.
float FlagHeading(float x, float z) {
    // Negating z puts zero along -Z and lets the angle grow toward +X: (0, -1) gives 0, (1, 0)
    // gives 90 and (0, 1) gives 180 degrees.
    return std::atan2(x, -z) * kFlagDegreesPerRadian;
}

// The definition's onboard model when it is one of its own (set and not the
// model); null otherwise.
const char* FlagOnboardModelName(const ScriptDict& defTable) {
    const char* onboard = defTable.GetStringDef("onboard_model", "");
    const char* model = defTable.GetStringDef("model", "");
    // The comparison is case-sensitive, so names differing only in case count as two models. A
    // null model name cannot match and leaves the onboard model in use.
    if (onboard == nullptr || onboard[0] == '\0' || (model != nullptr && std::strcmp(onboard, model) == 0))
        return nullptr;
    return onboard;
}

} // namespace

void ApplyWindPose(AnimatedEntity& entity, float angle) {
    // The frame's advance sets the wind pose from the still wind alone; the
    // pose is sampled again at the same moment with the apparent wind.
    entity.UpdateAnimation();
    entity.SetPoseParameter(kPoseWindYaw, angle);
    entity.ApplyCurrentPose();
}

ClassInfo& GameFlag::ClassRecord() {
    // The lookup runs once, at the first call, and is dereferenced at once, so the record has to
    // be registered before the first GameFlag is built or cast.
    static ClassInfo& record = *FindGameClass("GameFlag");
    return record;
}

GameFlag* GameFlag::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<GameFlag*>(object) : nullptr;
}

GameFlag::GameFlag() {
    SetClass(&ClassRecord());
    SetUpdating(true);
}

GameFlag::~GameFlag() = default;

void GameFlag::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
    m_gpsName = defTable.GetStringDef("gps_name", "");
    SetActivity(kActivityIdle, true, true, false);

    const GameLogic* logic = GetGameLogic();
    // Each early return from here on leaves m_onboardModel unset, and Update then treats the flag
    // itself as the visual even while it is carried.
    if (logic != nullptr && logic->IsUnfiltered()) return;
    const char* onboard = FlagOnboardModelName(defTable);
    if (onboard == nullptr) return;
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return;
    BaseEntity* spawned = container->SpawnEntityByDefName("", "AnimatedEntity");
    auto* child = spawned != nullptr && IsKindOf(spawned, AnimatedEntity::s_classInfo)
                      ? static_cast<AnimatedEntity*>(spawned)
                      : nullptr;
    if (child == nullptr) {
        // An entity of another class cannot serve as the model, so it is removed again instead of
        // being left in the level.
        if (spawned != nullptr) spawned->Remove();
        return;
    }
    child->SetModel(onboard);
    child->SetSkin(GetSkinName());
    // The flag's Update animates this child through ApplyWindPose, so it needs no updates of its
    // own. It starts hidden and is shown once the flag has a parent.
    child->SetUpdating(false);
    child->SetHiddenFlag(true);
    child->SetActivity(kActivityIdle, true, true, false);
    AddChild(child);
    m_onboardModel = child->m_id;
}

void GameFlag::Precache() {
    AnimatedEntity::Precache();
    if (m_def == nullptr) return;
    // Spawn uses the same helper, so both agree on when a definition has an onboard model of its
    // own.
    const char* onboard = FlagOnboardModelName(m_def->m_table);
    ModelManager* models = ModelManager::Instance();
    if (onboard == nullptr || models == nullptr) return;
    models->Exists(onboard);
    models->LoadSkinByName(onboard, nullptr);
}

const char* GameFlag::GetName() const {
    return m_gpsName.IsEmpty() ? "Flag" : m_gpsName.c_str();
}

bool GameFlag::PostLoad() {
    const bool loaded = AnimatedEntity::PostLoad();
    // Spawn copied the skin name held at that time; copying it again after the base has loaded
    // keeps both models alike.
    if (BaseEntity* onboard = EntityId::Get(m_onboardModel)) onboard->SetSkin(GetSkinName());
    return loaded;
}

// During the first second the alpha climbs unevenly from 0 at x = 0 to 0.4 at x = 1. After that c
// stays 1 and the formula becomes 0.7 + 0.3 * cos(pi * x * x), swinging between 0.4 and 1. Because
// the phase grows with x squared, the blinking quickens the longer it runs.
float GameFlag::BlinkAlpha(float x) {
    const float c = std::clamp(x, 0.0f, 1.0f);
    return 0.3f * std::sin(kPi * c * x * x + kPi * c - kHalfPi) + 0.3f + 0.4f * c;
}

// The apparent wind is the still wind minus the flag's own velocity, and the result is its
// reversed heading relative to forward. With windYaw 0, velocity (5, 0, 0) and forward along +X,
// the wind is (-5, -5); reversed, it heads 135 degrees, less 90 for forward, which gives 45.
float GameFlag::WindPoseAngle(const Vec3& velocity, const Vec3& forward, float windYaw) {
    const float yaw = windYaw * kFlagRadiansPerDegree;
    float x = kFlagWindStrength * std::sin(yaw) - velocity.x;
    float z = kFlagWindStrength * -std::cos(yaw) - velocity.z;
    // The small term keeps the divisions below defined when the flag moves exactly with the wind
    // and both components are zero.
    const float length = std::sqrt(x * x + z * z + 1.1920929e-7f);
    x /= length;
    z /= length;
    return WrapAngle180(FlagHeading(-x, -z) - FlagHeading(forward.x, forward.z));
}

int32_t GameFlag::WindActivity(float speedSquared) {
    if (speedSquared > kFlagFastSpeedSquared) return kFlagActivityFast;
    if (speedSquared > kFlagMediumSpeedSquared) return kFlagActivityMedium;
    return kActivityIdle;
}

// Linear between the two speeds: 12.5 m/s gives (12.5 - 8.33333) * 0.12, about 0.5. The clamp
// makes the volume exactly 0 at or below the starting speed, which Update relies on to stop the
// sound.
float GameFlag::WindVolume(float speed) {
    return std::clamp((speed - kFlagSoundSpeed) * kFlagSoundGain, 0.0f, 1.0f);
}

void GameFlag::Update() {
    // The flag itself or, while carried, its onboard model.
    BaseEntity* visual = this;
    // Spawn stores this id only after checking the class, which is what the static cast rests on.
    // The id is resolved anew each frame, so a child that no longer resolves is skipped.
    if (auto* onboard = static_cast<AnimatedEntity*>(EntityId::Get(m_onboardModel))) {
        const bool carried = GetParent() != nullptr;
        onboard->SetHiddenFlag(!carried);
        SetHiddenFlag(carried);
        if (carried) visual = onboard;
    }

    const float step = GetGameTimer().GetDelta();
    // The time is lowered before the alpha is chosen, so the frame in which a blink runs out
    // already shows full alpha.
    if (m_blinkTimeLeft > 0.0f) m_blinkTimeLeft -= step;
    m_alpha = m_blinkTimeLeft > 0.0f ? BlinkAlpha(GetGameTimer().GetGameTime() - m_blinkStartTime) : 1.0f;
    SetAlpha(m_alpha);

    const Vec3 velocity = GetLinearVelocity();
    // While the visual is removed or not visible, m_windAngle and m_windActivity keep their last
    // values; the alpha and the sound are still updated.
    if (!visual->IsRemoved() && visual->IsVisible(~0u)) {
        auto* animated = static_cast<AnimatedEntity*>(visual);
        m_windAngle = WindPoseAngle(velocity, GetDir(), CvarFloatOr("mp_poseWindYaw", 0.0f));
        m_windActivity = WindActivity(Dot(velocity, velocity));
        animated->EnsureActivity(m_windActivity, true, false);
        ApplyWindPose(*animated, m_windAngle);
    }

    m_windVolume = WindVolume(velocity.Length());
    if (m_windVolume > 0.0f) {
        if (!IsSoundPlaying(kFlagSoundKey))
            PlaySoundFromDef("work_sound", kFlagSoundKey, 0, m_windVolume);
        else
            m_soundEmitter->SetVolume(kFlagSoundKey, m_windVolume);
    } else if (m_soundEmitter != nullptr) {
        m_soundEmitter->Stop(kFlagSoundKey);
    }
    UpdateSoundPosition();

    // A vehicle waiting inside the trigger takes the flag once the rules let
    // it.
    if (m_physicsObject != nullptr) ReplayTouches();
}

uint32_t GameFlag::GetMinimapColor(int32_t view) const {
    return (void)view, kFlagMinimapColor;
}

bool GameFlag::IsAlwaysVisibleOnMinimap(int32_t view) const {
    (void)view;
    return m_markerState == kMarkerAlwaysVisible;
}

int32_t GameFlag::GetMinimapPriority(int32_t view) const {
    return (void)view, kFlagMinimapPriority;
}

bool GameFlag::InitPhysics() {
    return true;
}

bool GameFlag::CreateTrigger() {
    Vec3 a = kFlagTriggerMin;
    Vec3 b = kFlagTriggerMax;
    if (m_def != nullptr) {
        Vec3 key;
        // Each corner is read on its own: a missing or non-finite key keeps the default for that
        // corner only.
        if (m_def->m_table.GetVec3("trigger_box_min", key) && IsFinite(key)) a = key;
        if (m_def->m_table.GetVec3("trigger_box_max", key) && IsFinite(key)) b = key;
    }
    // Either corner order gives the same box.
    const Vec3 min{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
    const Vec3 max{std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
    // A trigger made again replaces the one before.
    BaseEntity::ReleasePhysics();
    // A static body stays where it is made: the rules make the trigger again
    // wherever they place the flag.
    Matrix4 world = GetWorldTransform();
    // Only the translation changes, so the box keeps the flag's rotation while the offset to its
    // centre is added unrotated.
    world.SetTranslation(world.GetTranslation() + (min + max) * 0.5f);
    PhysicsObject* body =
        PhysicsWorld::CreateStaticBox(nullptr, (max - min) * 0.5f, world, kPhysicsGroupVolume);
    // The previous trigger is already released here, so a failure leaves the flag without one
    // until the next successful call.
    if (body == nullptr) {
        KYV_LOG_ERROR("Can't create GameFlag trigger physics");
        return false;
    }
    body->m_owner = this;
    body->MakeTrigger();
    m_physicsObject = body;
    return true;
}

void GameFlag::StartTouch(BaseEntity* other) {
    if (other == nullptr || !IsKindOfGameClass(other, "Vehicle")) return;
    RulesStatus* rules = GetRulesStatus();
    // A refusal returns before the release, so the trigger stays and Update can replay the touch.
    // Without rules, the touch of any vehicle is enough.
    if (rules != nullptr && !rules->OnTouchBonus(other, this)) return;
    ReleasePhysics();
}

void GameFlag::Blink(float seconds) {
    // A time that is no number would leave the flag blinking for ever (or
    // never compare again).
    if (!std::isfinite(seconds)) return;
    // Keeping the start of a running blink avoids a jump in BlinkAlpha, while the new time
    // replaces the old one, even a longer one. Blink(5) followed a second later by Blink(2) ends
    // three seconds after the first call. Zero or a negative time ends the blink.
    if (m_blinkTimeLeft <= 0.0f) m_blinkStartTime = GetGameTimer().GetGameTime();
    m_blinkTimeLeft = seconds;
    const GameLogic* logic = GetGameLogic();
    // Only a server sends the event, and only for a flag with a network id. A client that gets
    // here through OnNetEvent therefore does not send it on.
    if (logic != nullptr && logic->IsServer() && m_netId != -1) {
        kyvNet::BitStream payload;
        payload.WriteF32(seconds);
        SendNetEvent(0, &payload);
    }
}

void GameFlag::OnNetEvent(int32_t type, kyvNet::BitStream& stream) {
    (void)type;
    float seconds = 0.0f;
    // A short payload is dropped here; a value that is not finite is refused inside Blink.
    if (!stream.ReadF32Checked(seconds)) return;
    Blink(seconds);
}

void GameFlag::SetMarkerState(uint8_t state) {
    // The old state is kept because SendMarkerChange takes both the state left and the state
    // entered.
    const uint8_t previous = m_markerState;
    m_markerState = state;
    SendMarkerChange(*this, previous, state, kMarkerKindFlag);
}

// ReadNetState reads these fields in the same order and widths, so the two must be changed
// together.
void GameFlag::WriteNetState(kyvNet::BitStreamDelta& stream) {
    stream.WriteCompressedVec3(GetWorldPosition());
    stream.WriteCompressedQuat(GetWorldRotation());
    const BaseEntity* carrier = GetParent();
    // A carrier whose own network id is -1 converts to the same 0xFFFFFFFF and is read as no
    // carrier.
    stream.WriteU32(carrier != nullptr ? uint32_t(carrier->m_netId) : 0xFFFFFFFFu);
    stream.WriteU8(m_markerState);
}

void GameFlag::ReadNetState(kyvNet::BitStreamDelta& stream) {
    // All fields are read before any test, and nothing is applied until every test has passed, so
    // a refused record leaves marker, parent and pose as they were.
    const Vec3 position = stream.ReadCompressedVec3();
    Quat rotation = stream.ReadCompressedQuat();
    const uint32_t carrierNetId = stream.ReadU32();
    const uint8_t marker = stream.ReadU8();
    if (stream.IsFailed() || !IsFinite(position) || !IsFinite(rotation)) return;

    // Only the vehicle of a player slot carries a flag; any other id here is
    // damage or a state from before the carrier was known.
    BaseEntity* carrier = nullptr;
    if (carrierNetId != 0xFFFFFFFFu) {
        const EntityContainer* container = GetEntityContainer();
        // Ids above 0x7FFFFFFF would turn negative in the cast below.
        if (container == nullptr || carrierNetId > 0x7FFFFFFFu) return;
        carrier = container->GetEntityByNetId(EntityId(int32_t(carrierNetId)));
        if (carrier == nullptr || carrier == this) return;
        const GameLogic* logic = GetGameLogic();
        // Without game logic the slot is -1, so a record that names a carrier is refused.
        const int32_t slot = logic != nullptr ? logic->GetPlayers().FindSlotByEntity(carrier->m_id) : -1;
        if (slot < 0 || slot >= kFlagPlayerSlots) return;
    }

    SetMarkerState(marker);
    BaseEntity* parent = GetParent();
    // An unchanged carrier is left bound. Otherwise the old parent lets go first, so the flag
    // never hangs on two.
    if (carrier != parent) {
        if (parent != nullptr) parent->RemoveChild(this);
        if (carrier != nullptr) BindChildToBoneName(kFlagBoneName, this, carrier);
    }
    // The parent is asked for again because the lines above may have changed it. The received pose
    // is used only for a free flag; a bound one follows its carrier.
    if (GetParent() == nullptr) {
        rotation.Normalize();
        SetPosRot(rotation, position);
    }
}

// --- Installation ----------------------------------------------------------------

void InstallGameFlagRecord(ClassInfo& record) {
    // Size and create function must describe the same class, so both are set together here.
    record.m_size = uint32_t(sizeof(GameFlag));
    record.m_create = &CreateGameFlag;
}

} // namespace kyv::ai
