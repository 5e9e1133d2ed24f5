// The base entity's script methods. Scripts call them on any entity, and on
// every derived class through the registry's base chain; argument 0 is the
// entity itself.
//
// Every method reads all its arguments before it acts: a getter's script
// error (a wrong type, a missing vector) leaves the frame by longjmp, so a
// method that failed to read changes nothing, and no object with a
// destructor is alive across a getter. A method answers how many results it
// pushed; one called with nil as the entity does nothing and pushes nothing.
//
// Positions, rotations, directions, velocities and health that are not
// finite are refused with an ERROR line and change nothing: they would reach
// the scene's boxes and the physics world, which cannot recover from them.
#include <cmath>
#include <cstdint>

#include "core/ClassInfo.h"
#include "core/Log.h"
#include "core/Math.h"
#include "script/ScriptCall.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/BaseEntityInternal.h"

namespace kyv::ai {

namespace {

BaseEntity* EntitySelf(IScriptMethodCall& call) {
    return static_cast<BaseEntity*>(call.GetObject(0, BaseEntity::s_classInfo));
}

BaseEntity* EntityArgument(IScriptMethodCall& call, int32_t i) {
    return static_cast<BaseEntity*>(call.GetObject(i, BaseEntity::s_classInfo));
}

Vec3 EntityVec3Argument(IScriptMethodCall& call, int32_t i) {
    const float* v = call.GetVec3(i);
    return Vec3{v[0], v[1], v[2]};
}

Quat EntityQuatArgument(IScriptMethodCall& call, int32_t i) {
    const float* q = call.GetQuat(i);
    return Quat{q[0], q[1], q[2], q[3]};
}

// False, with the method's ERROR line, when a value is not finite.
bool EntityAcceptsFinite(bool finite, const char* method, const BaseEntity& self) {
    if (finite) return true;
    KYV_LOG_ERROR("BaseEntity::%s: refused a value that is not finite (%s)", method,
                  EntityDescription(&self));
    return false;
}

int EntityMethodGetPos(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    if (self == nullptr) return 0;
    call.PushVec3(self->GetWorldPosition());
    return 1;
}

int EntityMethodGetCenterPos(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    if (self == nullptr) return 0;
    call.PushVec3(self->GetCenterPos());
    return 1;
}

int EntityMethodGetRot(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    if (self == nullptr) return 0;
    call.PushQuat(self->GetWorldRotation());
    return 1;
}

int EntityMethodSetPos(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    const Vec3 position = EntityVec3Argument(call, 1);
    if (self == nullptr || !EntityAcceptsFinite(IsFinite(position), "SetPos", *self)) return 0;
    self->SetPos(position);
    return 0;
}

int EntityMethodSetRot(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    const Quat rotation = EntityQuatArgument(call, 1);
    if (self == nullptr || !EntityAcceptsFinite(IsFinite(rotation), "SetRot", *self)) return 0;
    self->SetRot(rotation);
    return 0;
}

// Teleport(position, rotation)
int EntityMethodTeleport(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    const Vec3 position = EntityVec3Argument(call, 1);
    const Quat rotation = EntityQuatArgument(call, 2);
    const bool finite = IsFinite(position) && IsFinite(rotation);
    if (self == nullptr || !EntityAcceptsFinite(finite, "Teleport", *self)) return 0;
    self->SetPosRot(rotation, position);
    return 0;
}

int EntityMethodGetDir(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    if (self == nullptr) return 0;
    call.PushVec3(self->GetDir());
    return 1;
}

// SetPosDir(position, direction)
int EntityMethodSetPosDir(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    const Vec3 position = EntityVec3Argument(call, 1);
    const Vec3 direction = EntityVec3Argument(call, 2);
    const bool finite = IsFinite(position) && IsFinite(direction);
    if (self == nullptr || !EntityAcceptsFinite(finite, "SetPosDir", *self)) return 0;
    self->SetPosDir(direction, position);
    return 0;
}

int EntityMethodGetId(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    if (self == nullptr) return 0;
    call.PushInt(self->m_id.value);
    return 1;
}

int EntityMethodGetName(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    if (self == nullptr) return 0;
    call.PushString(self->GetName());
    return 1;
}

int EntityMethodRemove(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    if (self != nullptr) self->Remove();
    return 0;
}

// False outside 0..31, with the setter's own ERROR line.
int EntityMethodSetRelationshipGroup(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    const int32_t group = call.GetInt(1);
    if (self == nullptr) return 0;
    call.PushBool(self->SetRelationshipGroup(group));
    return 1;
}

int EntityMethodGetRelationshipGroup(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    if (self == nullptr) return 0;
    call.PushInt(self->m_relationshipGroup);
    return 1;
}

int EntityMethodGetHealth(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    if (self == nullptr) return 0;
    call.PushFloat(self->m_health);
    return 1;
}

int EntityMethodGetMaxHealth(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    if (self == nullptr) return 0;
    call.PushFloat(self->m_maxHealth);
    return 1;
}

// A value above the maximum raises the maximum; a lower one leaves it. An
// infinite health is a script's way to make an entity last; no number at all
// would make every later damage comparison false.
int EntityMethodSetHealth(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    const float health = call.GetFloat(1);
    if (self == nullptr || !EntityAcceptsFinite(!std::isnan(health), "SetHealth", *self)) return 0;
    if (health > self->m_maxHealth) self->m_maxHealth = health;
    self->m_health = health;
    return 0;
}

int EntityMethodGetLinearVelocity(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    if (self == nullptr) return 0;
    call.PushVec3(self->GetLinearVelocity());
    return 1;
}

// The entity's body and every child's.
int EntityMethodSetLinearVelocity(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    const Vec3 velocity = EntityVec3Argument(call, 1);
    if (self == nullptr || !EntityAcceptsFinite(IsFinite(velocity), "SetLinearVelocity", *self)) return 0;
    self->SetLinearVelocity(velocity);
    return 0;
}

// Only with a model; a skin the model lacks is refused by the model.
int EntityMethodSetSkin(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    const int32_t skin = call.GetInt(1);
    if (self == nullptr) return 0;
    self->SetSkinIndex(skin);
    return 0;
}

// The named skin's index; no model or an unknown name is -1, which scripts
// receive as the unsigned 4294967295.
int EntityMethodGetSkin(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    const char* name = call.GetString(1);
    if (self == nullptr) return 0;
    call.PushUInt(uint32_t(self->FindSkin(name)));
    return 1;
}

int EntityMethodCreatePhysics(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    if (self == nullptr) return 0;
    call.PushBool(self->InitPhysics());
    return 1;
}

// Nil without a definition (a null text is pushed as nil).
int EntityMethodGetDefName(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    if (self == nullptr) return 0;
    call.PushString(self->GetDefName());
    return 1;
}

int EntityMethodAddChild(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    BaseEntity* child = EntityArgument(call, 1);
    if (self == nullptr) return 0;
    self->AddChild(child);
    return 0;
}

// AttachToBone(child, boneName): an empty name binds to the root bone.
int EntityMethodAttachToBone(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    BaseEntity* child = EntityArgument(call, 1);
    const char* boneName = call.GetString(2);
    if (self == nullptr) return 0;
    BaseEntity::BindChildToBoneName(boneName, child, self);
    return 0;
}

int EntityMethodRemoveChild(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    BaseEntity* child = EntityArgument(call, 1);
    if (self == nullptr) return 0;
    self->RemoveChild(child);
    return 0;
}

int EntityMethodIsHidden(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    if (self == nullptr) return 0;
    call.PushBool((self->m_flags & kEntityHidden) != 0);
    return 1;
}

// The entity and its children.
int EntityMethodSetHidden(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    const bool hidden = call.GetBool(1);
    if (self != nullptr) self->SetHidden(hidden);
    return 0;
}

int EntityMethodSetShadowCaster(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    const bool on = call.GetBool(1);
    if (self != nullptr) self->SetShadowCaster(on);
    return 0;
}

int EntityMethodAlwaysVisible(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    const bool on = call.GetBool(1);
    if (self != nullptr) self->SetAlwaysVisible(on);
    return 0;
}

int EntityMethodGetDeadStatus(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    if (self == nullptr) return 0;
    call.PushBool((self->m_flags & kEntityDead) != 0);
    return 1;
}

int EntityMethodGetUseableType(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    if (self == nullptr) return 0;
    call.PushInt(self->GetUseableType());
    return 1;
}

// The colour's bits as a signed number: opaque black arrives as -16777216.
int EntityMethodGetMinimapColor(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    const int32_t player = call.GetInt(1);
    if (self == nullptr) return 0;
    call.PushInt(int32_t(self->GetMinimapColor(player)));
    return 1;
}

int EntityMethodIsAlwaysVisibleOnMinimap(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    const int32_t player = call.GetInt(1);
    if (self == nullptr) return 0;
    call.PushBool(self->IsAlwaysVisibleOnMinimap(player));
    return 1;
}

int EntityMethodGetMinimapPriority(IScriptMethodCall& call) {
    BaseEntity* self = EntitySelf(call);
    const int32_t player = call.GetInt(1);
    if (self == nullptr) return 0;
    call.PushInt(self->GetMinimapPriority(player));
    return 1;
}

} // namespace

const ScriptExportEntry kBaseEntityExports[] = {
    {"GetPos", &EntityMethodGetPos},
    {"GetCenterPos", &EntityMethodGetCenterPos},
    {"GetRot", &EntityMethodGetRot},
    {"SetPos", &EntityMethodSetPos},
    {"SetRot", &EntityMethodSetRot},
    {"Teleport", &EntityMethodTeleport},
    {"GetDir", &EntityMethodGetDir},
    {"SetPosDir", &EntityMethodSetPosDir},
    {"GetId", &EntityMethodGetId},
    {"GetName", &EntityMethodGetName},
    {"Remove", &EntityMethodRemove},
    {"SetRelationshipGroup", &EntityMethodSetRelationshipGroup},
    {"GetRelationshipGroup", &EntityMethodGetRelationshipGroup},
    {"GetHealth", &EntityMethodGetHealth},
    {"GetMaxHealth", &EntityMethodGetMaxHealth},
    {"SetHealth", &EntityMethodSetHealth},
    {"GetLinearVelocity", &EntityMethodGetLinearVelocity},
    {"SetLinearVelocity", &EntityMethodSetLinearVelocity},
    {"SetSkin", &EntityMethodSetSkin},
    {"GetSkin", &EntityMethodGetSkin},
    {"CreatePhysics", &EntityMethodCreatePhysics},
    {"GetDefName", &EntityMethodGetDefName},
    {"AddChild", &EntityMethodAddChild},
    {"AttachToBone", &EntityMethodAttachToBone},
    {"RemoveChild", &EntityMethodRemoveChild},
    {"IsHidden", &EntityMethodIsHidden},
    {"SetHidden", &EntityMethodSetHidden},
    {"SetShadowCaster", &EntityMethodSetShadowCaster},
    {"AlwaysVisible", &EntityMethodAlwaysVisible},
    {"GetDeadStatus", &EntityMethodGetDeadStatus},
    {"GetUseableType", &EntityMethodGetUseableType},
    {"GetMinimapColor", &EntityMethodGetMinimapColor},
    {"IsAlwaysVisibleOnMinimap", &EntityMethodIsAlwaysVisibleOnMinimap},
    {"GetMinimapPriority", &EntityMethodGetMinimapPriority},
    {nullptr, nullptr},
};

} // namespace kyv::ai
