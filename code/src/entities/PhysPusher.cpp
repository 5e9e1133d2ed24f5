// PhysPusher: its targets and the push of each mode.
#include "entities/PhysPusher.h"

#include "core/Log.h"
#include "physics/PhysicsObject.h"
#include "render/DebugDraw.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {

using namespace ai;

namespace {

// Turns one trigger into a push on up to four bodies. Trigger hands the target names that are not
// empty to Push in order; Push resolves the name, wakes the target's first body, applies the
// linear push of the chosen mode and then sets the spin. A target that fails is logged and the
// next one is still tried. The direction is read from the pusher's transform at each push, so
// turning the entity turns the push.
constexpr float kPusherMarkerRadius = 0.3f;
// The top byte is the opacity: 0x99 is 153, and 153 / 255 = 0.6.
constexpr uint32_t kPusherMarkerColour = 0x9900FF00u; // green, opacity 0.6
constexpr uint32_t kPusherSegmentColour = 0xFFFFFFFFu;

// These numbers are the values of the level key "mode", read into a plain int32_t, so renumbering
// them would change existing levels.
enum PusherMode : int32_t { kPushForce = 0, kPushImpulse = 1, kPushVelocity = 2 };

using PhysPusherDesc = DataDescFor<PhysPusher>;
constexpr DataDescEntry kPhysPusherEntries[] = {
    PhysPusherDesc::Field(&PhysPusher::m_impactMode, "m_impactMode", kDescKeyed, "mode"),
    PhysPusherDesc::Field(&PhysPusher::m_target1, "m_target1", kDescKeyed, "target1"),
    PhysPusherDesc::Field(&PhysPusher::m_target2, "m_target2", kDescKeyed, "target2"),
    PhysPusherDesc::Field(&PhysPusher::m_target3, "m_target3", kDescKeyed, "target3"),
    PhysPusherDesc::Field(&PhysPusher::m_target4, "m_target4", kDescKeyed, "target4"),
    PhysPusherDesc::Field(&PhysPusher::m_value, "m_value", kDescKeyed, "value"),
    PhysPusherDesc::Field(&PhysPusher::m_atPos, "m_atPos", kDescKeyed, "at_pos"),
    PhysPusherDesc::Input<&PhysPusher::ActionTrigger>("ActionTrigger", "Trigger"),
};
constinit const DataDescHeader kPhysPusherDataDesc =
    MakeDataDesc(kPhysPusherEntries, "PhysPusher", &g_baseEntityDataDesc);

kyvUnk* CreatePhysPusher() { return new PhysPusher(); }

} // namespace

ClassInfo& PhysPusher::ClassRecord() {
    static ClassInfo& record = *FindGameClass("PhysPusher");
    return record;
}

PhysPusher::PhysPusher() {
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible) & ~kEntityUpdating);
    JoinUpdatingList(false);
}

const DataDescHeader* PhysPusher::GetDataDesc() const { return &kPhysPusherDataDesc; }

void PhysPusher::Trigger(BaseEntity* activator, BaseEntity* caller) {
    for (const FixedString<59>* target : {&m_target1, &m_target2, &m_target3, &m_target4})
        if (!target->IsEmpty()) Push(target->c_str(), activator, caller);
}

void PhysPusher::Push(const char* name, BaseEntity* activator, BaseEntity* caller) {
    const Matrix4& world = GetWorldTransform();
    const Vec3 direction = world.GetRow(2);
    BaseEntity* target = ActionEvent::FindTarget(name, activator, caller);
    if (target == nullptr) {
        KYV_LOG_ERROR("Could not find target '%s' for PhysPusher '%s'", name, GetName());
        return;
    }
    PhysicsObject* body = nullptr;
    // Room for one body only, so an entity with several is pushed through the first it reports.
    if (target->GetPhysicsObjects(&body, 1) < 1 || body == nullptr) {
        KYV_LOG_ERROR("Target '%s' for PhysPusher '%s' has no physics", name, GetName());
        return;
    }
    // A body at rest sleeps: a velocity or spin set on it would do nothing.
    body->Activate();
    // A value of 10 along (0, 0, 1) gives (0, 0, 10). A negative value pushes backwards, while the
    // spin keeps its sense because it uses the direction alone.
    const Vec3 push = direction * m_value;
    switch (m_impactMode) {
    case kPushForce:
    case kPushImpulse: {
        const ForceMode mode = m_impactMode == kPushForce ? ForceMode::Force : ForceMode::Impulse;
        if (m_atPos)
            body->AddForceAtPos(push, world.GetTranslation(), mode);
        else
            body->AddForce(push, mode);
        break;
    }
    case kPushVelocity:
        // Sets the velocity instead of adding to it, so repeated triggers do not build up speed;
        // m_atPos plays no part here.
        body->SetLinearVelocity(push);
        break;
    default: // no linear push
        break;
    }
    // Outside the switch on purpose of the rule that a target spins in any mode, even one the
    // switch does not know.
    body->SetAngularVelocity(direction * kSpinRate);
}

void PhysPusher::ActionTrigger(InputData& data) { Trigger(data.activator, data.caller); }

void PhysPusher::DrawDebug() {
    const Matrix4& world = GetWorldTransform();
    const Vec3 position = world.GetTranslation();
    rend::DebugDrawSphere(position, kPusherMarkerRadius, kPusherMarkerColour);
    // Shows the direction only; m_value does not change its length.
    rend::DebugDrawLine(position, position + world.GetRow(2), kPusherSegmentColour);
}

bool InstallPhysPusherClass() {
    return InstallGameClass("PhysPusher", sizeof(PhysPusher), &CreatePhysPusher, nullptr, nullptr);
}

} // namespace kyv::game
