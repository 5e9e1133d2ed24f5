// PointTeleport: its target, the move and the debug marker.
#include "entities/PointTeleport.h"

#include "render/DebugDraw.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {

using namespace ai;

namespace {

// Places another entity at this one's position and facing when the Teleport input fires. The input
// reaches ActionTeleport through the descriptor table, which hands the activator and caller on to
// Teleport, where m_target is resolved afresh on each call. Nothing runs per frame, so the
// constructor keeps the entity off the updating list.
constexpr float kMarkerRadius = 0.3f;
constexpr uint32_t kMarkerColour = 0x9900FF00u; // green, opacity 0.6
constexpr uint32_t kSegmentColour = 0xFFFFFFFFu;

using PointTeleportDesc = DataDescFor<PointTeleport>;
constexpr DataDescEntry kPointTeleportEntries[] = {
    PointTeleportDesc::Field(&PointTeleport::m_target, "m_target", kDescKeyed, "target"),
    PointTeleportDesc::Input<&PointTeleport::ActionTeleport>("ActionTeleport", "Teleport"),
};
constinit const DataDescHeader kPointTeleportDataDesc =
    MakeDataDesc(kPointTeleportEntries, "PointTeleport", &g_baseEntityDataDesc);

kyvUnk* CreatePointTeleport() { return new PointTeleport(); }

} // namespace

ClassInfo& PointTeleport::ClassRecord() {
    // The record is looked up once and its result dereferenced at once, so the name has to be
    // registered before the first object is constructed.
    static ClassInfo& record = *FindGameClass("PointTeleport");
    return record;
}

PointTeleport::PointTeleport() {
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible) & ~kEntityUpdating);
    JoinUpdatingList(false);
}

const DataDescHeader* PointTeleport::GetDataDesc() const { return &kPointTeleportDataDesc; }

void PointTeleport::Teleport(BaseEntity* activator, BaseEntity* caller) {
    BaseEntity* target = ActionEvent::FindTarget(m_target.c_str(), activator, caller);
    if (target == nullptr) return;
    // Only the forward direction goes into the new matrix, so the target does not take over this
    // entity's roll or scale. The target's former orientation is replaced, not combined.
    Matrix4 placed = Matrix4::FromDirection(GetDir());
    placed.SetTranslation(GetWorldTransform().GetTranslation());
    target->SetTransform(placed);
}

void PointTeleport::ActionTeleport(InputData& data) { Teleport(data.activator, data.caller); }

void PointTeleport::DrawDebug() {
    const Vec3 position = GetWorldTransform().GetTranslation();
    rend::DebugDrawSphere(position, kMarkerRadius, kMarkerColour);
    // GetDir is added unscaled, so the segment shows the facing a teleported target will get.
    rend::DebugDrawLine(position, position + GetDir(), kSegmentColour);
}

bool InstallPointTeleportClass() {
    return InstallGameClass("PointTeleport", sizeof(PointTeleport), &CreatePointTeleport, nullptr, nullptr);
}

} // namespace kyv::game
