// The box trigger base: its keys, inputs, body and debug box.
#include "world/entity/Touchable.h"

#include <cfloat>
#include <cstdio>

#include "core/StringUtils.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "render/DebugDraw.h"
#include "script/ScriptCall.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/Variant.h"

namespace kyv::ai {

Cvar g_aiTriggerDebugTexSize("ai_triggerDebugTexSize", "1.0",
                             "Texture repeats per unit length of the triggers' debug boxes", CVAR_SAVED, -FLT_MAX,
                             FLT_MAX);
Cvar g_aiTriggerDebugTexTransp("ai_triggerDebugTexTransp", "0.15", "Opacity (0..1) of the triggers' debug boxes",
                               CVAR_SAVED, -FLT_MAX, FLT_MAX);

namespace {

// The body: a box of the bounds (solid kind 2), static and a trigger.
constexpr int32_t kSolidBox = 2;

constexpr uint32_t kDebugColourOff = 0xFF777777u;
constexpr uint32_t kDebugColourEmpty = 0xFFFFFFFFu;
constexpr uint32_t kDebugColourTouched = 0xFF00FF00u;

using TouchableDesc = DataDescFor<Touchable>;
// m_active is saved but has no key, so a scene chooses the start state through "start_disabled"
// and InitPhysics turns that into m_active.
constexpr DataDescEntry kTouchableEntries[] = {
    TouchableDesc::Field(&Touchable::m_startDisabled, "m_startDisabled", kDescKeyed, "start_disabled"),
    TouchableDesc::Field(&Touchable::m_active, "m_active", kDescSaved),
    TouchableDesc::Field(&Touchable::m_size, "m_size", kDescKeyed, "box_dimensions"),
    TouchableDesc::Input<&Touchable::ActionActivateTrigger>("ActionActivateTrigger", "ActivateTrigger"),
    TouchableDesc::Input<&Touchable::ActionDeactivateTrigger>("ActionDeactivateTrigger", "DeactivateTrigger"),
    TouchableDesc::Input<&Touchable::ActionToggleTrigger>("ActionToggleTrigger", "ToggleTrigger"),
};
// Argument 0 is the object the method was called on. The result can be null, so the three callers
// below test it before use.
Touchable* TouchableSelf(IScriptMethodCall& call) {
    return static_cast<Touchable*>(call.GetObject(0, Touchable::s_classInfo));
}

int TouchableMethodActivate(IScriptMethodCall& call) {
    if (Touchable* self = TouchableSelf(call)) self->Activate();
    return 0;
}

int TouchableMethodDeactivate(IScriptMethodCall& call) {
    if (Touchable* self = TouchableSelf(call)) self->Deactivate();
    return 0;
}

// The result counts the values pushed: 1 after PushBool, 0 without an object, when the script gets
// no value rather than false.
int TouchableMethodIsActive(IScriptMethodCall& call) {
    Touchable* self = TouchableSelf(call);
    if (self == nullptr) return 0;
    call.PushBool(self->IsActive());
    return 1;
}

// The table is handed on without a count, so the null pair has to stay last.
const ScriptExportEntry kTouchableExports[] = {
    {"Activate", &TouchableMethodActivate},
    {"Deactivate", &TouchableMethodDeactivate},
    {"IsActive", &TouchableMethodIsActive},
    {nullptr, nullptr},
};
} // namespace

constinit const DataDescHeader g_touchableDataDesc =
    MakeDataDesc(kTouchableEntries, "Touchable", &g_baseEntityDataDesc);

KYV_IMPLEMENT_CLASS(Touchable, kyv::ai::BaseEntity, kTouchableExports)

Touchable::Touchable() {
    SetClass(&s_classInfo);
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible) & ~kEntityUpdating);
    JoinUpdatingList(false);
    // m_size already holds the default here; the call is for the local bounds, which become -5 to
    // 5 on each axis.
    SetBoxSize(m_size);
}

const DataDescHeader* Touchable::GetDataDesc() const { return &g_touchableDataDesc; }

// The test comes before both writes, so a refused size leaves m_size and the bounds agreeing with
// each other. A size of 4 2 6 gives bounds from (-2, -1, -3) to (2, 1, 3).
bool Touchable::SetBoxSize(const Vec3& size) {
    if (!IsFinite(size)) return false;
    m_size = size;
    SetLocalBounds(size * -0.5f, size * 0.5f);
    return true;
}

bool Touchable::SetProperty(const char* key, const char* text) {
    if (key != nullptr && StrCmp(key, "box_dimensions") == 0) {
        // Parsed into a local, because sscanf stores the numbers it has read before it fails: "4
        // 2" fills x and y, answers 2 and must not touch m_size.
        Vec3 size;
        if (text == nullptr || std::sscanf(text, "%f %f %f", &size.x, &size.y, &size.z) != 3) return false;
        return SetBoxSize(size);
    }
    return BaseEntity::SetProperty(key, text);
}

bool Touchable::GetProperty(const char* key, Variant& out) {
    if (key != nullptr && StrCmp(key, "box_dimensions") == 0) {
        out.SetVec3(m_size);
        return true;
    }
    return BaseEntity::GetProperty(key, out);
}

bool Touchable::PostLoad() {
    // A scene key that is no number leaves the default box.
    if (!SetBoxSize(m_size)) SetBoxSize(Vec3{kDefaultBoxSize, kDefaultBoxSize, kDefaultBoxSize});
    return BaseEntity::PostLoad();
}

bool Touchable::InitPhysics() {
    // Kind and flags have to be set before the base's call, which makes the body from them.
    m_physicsKind = kSolidBox;
    m_physicsFlags = kDefPhysicsStatic | kEntityTrigger;
    if (!BaseEntity::InitPhysics()) return false;
    if (m_physicsObject != nullptr) m_physicsObject->SetCollisionGroup(kPhysicsGroupVolume);
    // The start state comes last, once there is a body to switch. Both calls are virtual, so a
    // derived class's override runs during InitPhysics too.
    if (m_startDisabled)
        Deactivate();
    else
        Activate();
    return true;
}

void Touchable::Activate() {
    m_active = true;
    if (m_physicsObject == nullptr) return;
    m_physicsObject->EnableCollision(true);
    // A dynamic body pairs again only once awake (a static one ignores it).
    m_physicsObject->Activate();
}

// The touch list is not emptied here. Its entries go when the contact pairs end, so m_touching can
// stay set for a while after m_active is false.
void Touchable::Deactivate() {
    m_active = false;
    if (m_physicsObject != nullptr) m_physicsObject->EnableCollision(false);
}

void Touchable::DrawDebug() {
    uint32_t colour = kDebugColourOff;
    // m_active is tested first, so a trigger just switched off shows grey even while its touch
    // list still has entries.
    if (m_active) colour = m_touching != nullptr ? kDebugColourTouched : kDebugColourEmpty;
    const BoundingBox box{m_size * -0.5f, m_size * 0.5f};
    rend::DebugDrawBox(box, GetWorldTransform(), colour);
}

void Touchable::ActionActivateTrigger(InputData& data) {
    (void)data;
    Activate();
}

void Touchable::ActionDeactivateTrigger(InputData& data) {
    (void)data;
    Deactivate();
}

// Decides by m_active, not by the body's state, so toggling also works on a trigger without a
// body.
void Touchable::ActionToggleTrigger(InputData& data) {
    (void)data;
    if (m_active)
        Deactivate();
    else
        Activate();
}

} // namespace kyv::ai
