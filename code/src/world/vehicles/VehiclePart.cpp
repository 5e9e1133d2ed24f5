// Vehicle parts, the cabin and the part helpers.
#include "world/vehicles/VehiclePart.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/Timer.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/Sequence.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

KYV_IMPLEMENT_CLASS(VehiclePart, AnimatedEntity, kyv::kNoScriptExports)
KYV_IMPLEMENT_CLASS(Cabin, AnimatedEntity, kyv::kNoScriptExports)

namespace {

// What the parts' and the cabin's drawing checks ask of the scene (every
// view set but the shadow and reflection passes).
constexpr uint32_t kPartDrawViewMask = 0x01F7FFFFu;
// Parts further than this from every view hold their pose.
constexpr float kPartAnimationDistance = 40.0f;
// The model's material parameters the part's three vectors feed.
constexpr uint32_t kPartMaterialParamFirst = 33;
// The cabin's pose parameters and its blend speeds (per second).
constexpr int32_t kCabinPoseWheel = 4;
constexpr int32_t kCabinPoseBlend = 10;
constexpr int32_t kCabinPosePulse = 11;
constexpr float kCabinBlendIn = 7.0f;
constexpr float kCabinBlendOut = 1.0f;
// The frame command by which a cabin animation switches the headlights.
constexpr int32_t kFrameToggleHeadlight = 39;

rend::Vector4 ToRegister(const Vec3& v) { return rend::Vector4{v.x, v.y, v.z, 0.0f}; }

void SetModelController(BaseEntity* entity, uint32_t index, bool on) {
    if (entity == nullptr || entity->m_modelInstance == nullptr) return;
    // The instance marks itself changed the first time a value is set.
    entity->m_modelInstance->SetControllerValue(index, on ? 1.0f : 0.0f);
}

// Spawns from the definition and keeps the entity only when it is a T.
template <class T> T* SpawnKindOf(const char* defName) {
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr || defName == nullptr) return nullptr;
    BaseEntity* entity = container->SpawnEntityByDefName(nullptr, defName);
    if (entity == nullptr) return nullptr;
    if (T* kind = KyvCast<T>(entity)) return kind;
    entity->Remove();
    return nullptr;
}

} // namespace

// --- VehiclePart -----------------------------------------------------------------------------------

VehiclePart::VehiclePart() {
    SetClass(&s_classInfo);
    m_flags2 = uint8_t(m_flags2 | kEntityKeepsSkin);
    for (int32_t i = 0; i < 3; ++i) m_materialRegisters[i] = ToRegister(m_materialParams[i]);
}

void VehiclePart::Spawn(const ScriptDict& defTable) {
    // The base spawn leaves m_flags alone: a part its vehicle equipped stays
    // marked as made at run time, so the level's scene file never holds it.
    AnimatedEntity::Spawn(defTable);
    const bool table = defTable.IsValid();
    m_hitRadius = table ? defTable.GetFloatDef("hit_radius", 0.8f) : 0.8f;

    m_hitBoxMin = m_localBoundsMin;
    m_hitBoxMax = m_localBoundsMax;
    Vec3 boxMin, boxMax, scale;
    if (table && defTable.GetVec3("hit_box_min", boxMin) && defTable.GetVec3("hit_box_max", boxMax)) {
        m_hitBoxMin = boxMin;
        m_hitBoxMax = boxMax;
    } else if (table && defTable.GetVec3("hit_box_scale", scale)) {
        m_hitBoxMin = Vec3{m_hitBoxMin.x * scale.x, m_hitBoxMin.y * scale.y, m_hitBoxMin.z * scale.z};
        m_hitBoxMax = Vec3{m_hitBoxMax.x * scale.x, m_hitBoxMax.y * scale.y, m_hitBoxMax.z * scale.z};
    } else {
        const float factor = table ? defTable.GetFloatDef("hit_box_scale", 1.2f) : 1.2f;
        m_hitBoxMin = m_hitBoxMin * factor;
        m_hitBoxMax = m_hitBoxMax * factor;
    }

    if (m_modelInstance != nullptr) {
        // The instance reads the registers at every draw: they live in the
        // part, as long as the instance does.
        for (uint32_t i = 0; i < 3; ++i)
            m_modelInstance->AddMaterialOverride(kPartMaterialParamFirst + i, &m_materialRegisters[i]);
    }
}

void VehiclePart::Update() {
    if (!IsRemoved() && IsVisible(kPartDrawViewMask)) {
        const Scene& scene = GetScene();
        if (scene.IsWithinViewDistance(scene.WrapPosition(GetWorldPosition()), kPartAnimationDistance))
            UpdateAnimation();
    }
    // A mounted part has no body: it moves as its vehicle's body does at
    // the part's centre (the damage and the debris velocity use it).
    BaseEntity* parent = GetParent();
    if (parent != nullptr && parent->m_physicsObject != nullptr)
        m_velocity = parent->m_physicsObject->GetVelocityAtPoint(GetCenterPos());
}

bool VehiclePart::InitPhysics() {
    return true;
}

PhysicsObject* VehiclePart::DetachAsDebris(const Vec3& linearVelocity, const Vec3& angularVelocity) {
    m_physicsFlags = 0;
    BaseEntity::InitPhysics();
    PhysicsObject* body = m_physicsObject;
    if (body == nullptr) return nullptr;

    const GameLogic* logic = GetGameLogic();
    const bool multiplayer = logic != nullptr && logic->IsMultiplayer();
    bool debris = false;
    bool debrisKey = false;
    if (m_def != nullptr && m_def->m_table.IsValid()) debrisKey = m_def->m_table.GetBool("debris", debris);
    const Vec3 size = m_localBoundsMax - m_localBoundsMin;
    const bool small = size.x < 1.0f && size.y < 1.0f && size.z < 1.0f;
    // Small pieces and every piece of a network game stop blocking the
    // vehicles: they would only get in the way.
    if (multiplayer || (debrisKey ? debris : small)) body->SetCollisionGroup(kPhysicsGroupParts);

    body->SetLinearVelocity(linearVelocity + m_velocity);
    body->SetAngularVelocity(angularVelocity);
    // A torn-off part passes through the kinematic bodies (its flag goes
    // with the body's re-insertion into the world).
    body->DisableCollisionWithKinematic();
    return body;
}

void VehiclePart::SetMaterialParams(const Vec3& a, const Vec3& b, const Vec3& c) {
    m_materialParams[0] = a;
    m_materialParams[1] = b;
    m_materialParams[2] = c;
    for (int32_t i = 0; i < 3; ++i) m_materialRegisters[i] = ToRegister(m_materialParams[i]);
}

// --- Cabin ---------------------------------------------------------------------------------------------

Cabin::Cabin() {
    SetClass(&s_classInfo);
    m_flags2 = uint8_t(m_flags2 | kEntityPoseOnly);
}

void Cabin::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
    m_flags = uint8_t(m_flags | kEntityRuntime);
}

void Cabin::Update() {
    if (!IsTransitionPlaying()) {
        if ((m_requests & kCabinHandbrake) != 0) {
            if (m_currentActivity == kActivityHandbrake)
                EnsureActivity(kActivityHandbrake, true, true);
            else
                SetActivity(kActivityHandbrake, true, true, true);
        } else {
            struct Request {
                int32_t bit, activity;
                bool looped;
            };
            static constexpr Request kRequests[] = {
                {kCabinHorn, kActivityHorn, true},
                {kCabinHeadlight, kActivityHeadlight, false},
                {kCabinTaunt, kActivityTaunt, false},
                {kCabinPain, kActivityPain, false},
            };
            const Request* found = nullptr;
            for (const Request& request : kRequests) {
                if ((m_requests & request.bit) != 0) {
                    found = &request;
                    break;
                }
            }
            if (found != nullptr) {
                EnsureActivity(found->activity, found->looped, true);
            } else if (m_currentActivity != kActivityTaunt && m_currentActivity != kActivityPain &&
                       m_currentActivity != kActivityHeadlight) {
                // The one-shot animations play to their end first.
                EnsureActivity(kActivityIdle, true, true);
            }
        }
    }
    m_requests &= ~(kCabinHeadlight | kCabinPain | kCabinTaunt);

    const float step = GetGameTimer().GetDelta();
    const bool holding = (m_requests & kCabinHeld) != 0 && !IsTransitionPlaying();
    m_blend = std::clamp(m_blend + (holding ? kCabinBlendIn : -kCabinBlendOut) * step, 0.0f, 1.0f);
    SetPoseParameter(kCabinPoseBlend, m_blend);
    m_pulse = std::clamp(m_pulse - step, 0.0f, 1.0f);
    SetPoseParameter(kCabinPosePulse, m_pulse);
    SetPoseParameter(kCabinPoseWheel, m_wheelAngle * (180.0f / kPi));

    // The cabin is seen only from inside: it animates whether the scene
    // drew it or not.
    m_moveVector = Vec3{};
    m_poseRotation = Quat::Identity();
    UpdateAnimation();
    UpdateSoundPosition();
}

void Cabin::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    AnimatedEntity::HandleFrameCommand(command, seconds);
    if (command.command != kFrameToggleHeadlight) return;
    if (auto* vehicle = KyvCast<Vehicle>(GetParent())) vehicle->m_headlight = !vehicle->m_headlight;
}

// --- Helpers --------------------------------------------------------------------------------------------

void SetModelController0(BaseEntity* entity, bool on) {
    SetModelController(entity, 0, on);
}

void SetModelController1(BaseEntity* entity, bool on) {
    SetModelController(entity, 1, on);
}

void PrecacheVehiclePartDef(const char* defName, const char* skinName) {
    const EntityDefs* defs = GetEntityDefs();
    const uint32_t entry = defs != nullptr && defName != nullptr ? defs->FindEntry(defName) : 0;
    if (defs == nullptr || defName == nullptr || entry >= defs->GetCount()) {
        KYV_LOG_ERROR("PrecacheVehiclePartDef: Failed to find EntityDef '%s'", defName != nullptr ? defName : "");
        return;
    }
    const EntityDef* def = defs->GetAt(entry);
    ModelManager* models = ModelManager::Instance();
    if (models == nullptr || def == nullptr || def->m_model.IsEmpty()) return;
    models->Exists(def->m_model.c_str());
    // No skin named: every skin of the model (null).
    const bool allSkins = skinName == nullptr || skinName[0] == '\0';
    models->LoadSkinByName(def->m_model.c_str(), allSkins ? nullptr : skinName);
}

void PrecacheVehiclePartDefs(const ScriptDict& list) {
    if (!list.IsValid()) return;
    constexpr int32_t kVehiclePartSlots = 26;
    for (int32_t i = 0; i < kVehiclePartSlots; ++i) {
        const char* name = nullptr;
        // A part list names no skin: every skin of each part's model.
        if (list.GetStringAt(i, name) && name && name[0] != '\0') PrecacheVehiclePartDef(name, "");
    }
}

Cabin* SpawnCabinEntity(const char* defName) {
    return SpawnKindOf<Cabin>(defName);
}

VehiclePart* SpawnVehiclePartEntity(const char* defName) {
    return SpawnKindOf<VehiclePart>(defName);
}

BaseEntity* SpawnStaticEntity() {
    return SpawnKindOf<BaseEntity>("StaticEntity");
}

Vec3 ContactPointAverage(const ContactPoint* contacts, int32_t count) {
    if (contacts == nullptr || count <= 0) return Vec3{};
    Vec3 weighted, plain;
    float total = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        weighted = weighted + contacts[i].position * contacts[i].impulse;
        plain = plain + contacts[i].position;
        total += contacts[i].impulse;
    }
    if (total == 0.0f) return plain * (1.0f / float(count));
    return weighted * (1.0f / total);
}

} // namespace kyv::ai
