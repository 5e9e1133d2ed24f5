// The camera entity: its record, data description, keys and script methods.
#include "cameras/CameraEntity.h"

#include <cmath>

#include "core/StringUtils.h"
#include "script/ScriptCall.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"

namespace kyv {

namespace {

// Gives level designers' camera markers their life cycle and their two outside interfaces, text
// keys and script. InstallCameraEntityClass fills the class record, whose create function then
// makes the entities; the constructor ties each one back to that same record, which Cast later
// tests against. Script methods reach the entity through CameraSelf and work on m_fov in radians,
// while SetProperty and GetProperty convert the same field from and to degrees.
constexpr float kRadiansPerDegree = 3.14159265f / 180.0f;

using CameraDesc = ai::DataDescFor<CameraEntity>;
constexpr int32_t kKeyed = ai::kDescSaved | ai::kDescKeyed;

constexpr ai::DataDescEntry kCameraEntityEntries[] = {
    CameraDesc::Field(&CameraEntity::m_dof, "m_dof", kKeyed, "dof"),
    CameraDesc::Field(&CameraEntity::m_dofFarPlane, "m_dofFarPlane", kKeyed, "dofFarPlane"),
    CameraDesc::Field(&CameraEntity::m_dofNearPlane, "m_dofNearPlane", kKeyed, "dofNearPlane"),
    CameraDesc::Field(&CameraEntity::m_dofFocusPlane, "m_dofFocusPlane", kKeyed, "dofFocusPlane"),
    CameraDesc::Field(&CameraEntity::m_dofMaxBlur, "m_dofMaxBlur", kKeyed, "dofMaxBlur"),
    CameraDesc::Field(&CameraEntity::m_fov, "m_fov", kKeyed, "fov"),
    CameraDesc::Field(&CameraEntity::m_aimObjName, "m_aimObjName", kKeyed, "aimObj"),
};

constinit const ai::DataDescHeader kCameraEntityDataDesc =
    ai::MakeDataDesc(kCameraEntityEntries, "CameraEntity", &ai::g_baseEntityDataDesc);

// Script methods. Each reads all its arguments before it acts: a getter's
// script error leaves the frame by longjmp.
CameraEntity* CameraSelf(IScriptMethodCall& call) {
    // Argument 0 is the object the method was called on; the script's own arguments start at 1.
    // The result may be null, so each method tests it before use.
    return CameraEntity::Cast(call.GetObject(0, CameraEntity::ClassRecord()));
}

int CameraMethodGetFov(IScriptMethodCall& call) {
    CameraEntity* self = CameraSelf(call);
    // A value is pushed even without an entity, because the return value promises the script one
    // result.
    call.PushFloat(self != nullptr ? self->m_fov : 0.0f);
    return 1;
}

int CameraMethodGetAimObjectName(IScriptMethodCall& call) {
    CameraEntity* self = CameraSelf(call);
    call.PushString(self != nullptr ? self->m_aimObjName.c_str() : "");
    return 1;
}

int CameraMethodSetFov(IScriptMethodCall& call) {
    CameraEntity* self = CameraSelf(call);
    const float fov = call.GetFloat(1);
    // Stored as radians without conversion: a script wanting 90 degrees passes about 1.5708.
    if (self != nullptr) self->m_fov = fov;
    return 0;
}

int CameraMethodSetAimObjectName(IScriptMethodCall& call) {
    CameraEntity* self = CameraSelf(call);
    // Nil (or false) reads as false: the empty name, where the string
    // getter would raise an error.
    const char* name = call.GetBool(1) ? call.GetString(1) : "";
    if (self != nullptr) self->SetAimObjectName(name);
    return 0;
}

// The table carries no count: the null pair ends it, so new methods go above that row.
const ScriptExportEntry kCameraEntityExports[] = {
    {"GetFov", &CameraMethodGetFov},
    {"GetAimObjectName", &CameraMethodGetAimObjectName},
    {"SetFov", &CameraMethodSetFov},
    {"SetAimObjectName", &CameraMethodSetAimObjectName},
    {nullptr, nullptr},
};

kyvUnk* CreateCameraEntity() { return new CameraEntity(); }

} // namespace

ClassInfo& CameraEntity::ClassRecord() {
    // The table names the class, so the record always exists.
    static ClassInfo& record = *ai::FindGameClass("CameraEntity");
    return record;
}

CameraEntity* CameraEntity::Cast(kyvUnk* object) {
    // static_cast checks nothing at run time, so the class test has to come first.
    return IsKindOf(object, ClassRecord()) ? static_cast<CameraEntity*>(object) : nullptr;
}

CameraEntity::CameraEntity() {
    SetClass(&ClassRecord());
    m_flags |= ai::kEntityNoDrawing;
    // The new bits are set before the mask clears the updating bit; the cast narrows the int that
    // the operators yield. Leaving the updating list next keeps list and flag in agreement.
    m_flags2 = uint8_t((m_flags2 | ai::kEntityAlwaysVisible | ai::kEntityPoseOnly) & ~ai::kEntityUpdating);
    JoinUpdatingList(false);
}

const ai::DataDescHeader* CameraEntity::GetDataDesc() const { return &kCameraEntityDataDesc; }

bool CameraEntity::SetProperty(const char* key, const char* text) {
    if (key != nullptr && StrCmp(key, "fov") == 0) {
        const float degrees = StrToFloat(text != nullptr ? text : "");
        // A field of view that is no number would leave every projection
        // made from it without one.
        if (!std::isfinite(degrees)) return false;
        // "90" becomes 90 x pi / 180, about 1.5708. A refused text has returned before this, so
        // the old value stands.
        m_fov = degrees * kRadiansPerDegree;
        return true;
    }
    return BaseEntity::SetProperty(key, text);
}

bool CameraEntity::GetProperty(const char* key, ai::Variant& out) {
    if (key != nullptr && StrCmp(key, "fov") == 0) {
        // The default of 0.7853982 radians reads back as 45.
        out.SetFloat(m_fov * kDegreesPerRadian);
        return true;
    }
    return BaseEntity::GetProperty(key, out);
}

bool InstallCameraEntityClass() {
    ClassInfo* record = ai::FindGameClass("CameraEntity");
    if (record == nullptr) return false;
    // Size and create function must describe the same class, so change them together.
    record->m_size = uint32_t(sizeof(CameraEntity));
    record->m_create = &CreateCameraEntity;
    record->m_exports = kCameraEntityExports;
    return true;
}

} // namespace kyv
