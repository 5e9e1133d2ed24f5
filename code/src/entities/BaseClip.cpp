// BaseClip: clip types, the body, the obstacle box and the inputs.
#include "entities/BaseClip.h"

#include <cstdlib>

#include "core/Log.h"
#include "core/StringUtils.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "render/DebugDraw.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/ObstacleList.h"
#include "world/entity/Touchable.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr int32_t kSolidBox = 2;
constexpr uint32_t kDebugColourOn = 0xFFFFFFFFu;
constexpr uint32_t kDebugColourOff = 0xFF777777u;

struct ClipTypeRow {
    uint32_t group;
    uint32_t toolTexture; // slot of kToolTextureNames
};
// By clip type 0..6.
constexpr ClipTypeRow kClipTypes[] = {
    {10, 3}, {11, 4}, {kPhysicsGroupStatic, 2}, {9, 6}, {8, 7}, {kPhysicsGroupVehicleClip, 7},
    {kPhysicsGroupWater, 11},
};
// Follows the table, so seven rows give the valid types 0 to 6. The constants below are row
// indexes and must move with the rows.
constexpr int32_t kClipTypeCount = int32_t(sizeof(kClipTypes) / sizeof(kClipTypes[0]));
constexpr int32_t kClipNavigation = 1;
constexpr int32_t kClipSolid = 2;
constexpr int32_t kClipWater = 6;

// Types -1 and 9 both read row 2, the static group. m_clipType itself keeps the odd number, so
// comparisons with kClipSolid elsewhere do not match it.
const ClipTypeRow& ClipRow(int32_t clipType) {
    return kClipTypes[clipType >= 0 && clipType < kClipTypeCount ? clipType : kClipSolid];
}

using BaseClipDesc = DataDescFor<BaseClip>;
// m_group is left out because it derives from m_clipType; whatever changes the type must compute
// the group again, as SetProperty and RestoreState do.
constexpr DataDescEntry kBaseClipEntries[] = {
    BaseClipDesc::Field(&BaseClip::m_size, "m_size", kDescKeyed, "box_size"),
    BaseClipDesc::Field(&BaseClip::m_clipType, "m_clipType", kDescKeyed, "clip_type"),
    BaseClipDesc::Field(&BaseClip::m_matName, "m_matName", kDescKeyed, "mat_name"),
    BaseClipDesc::Input<&BaseClip::ActionEnableClip>("ActionEnableClip", "EnableClip"),
    BaseClipDesc::Input<&BaseClip::ActionDisableClip>("ActionDisableClip", "DisableClip"),
};
constinit const DataDescHeader kBaseClipDataDesc =
    MakeDataDesc(kBaseClipEntries, "BaseClip", &g_baseEntityDataDesc);

kyvUnk* CreateBaseClip() { return new BaseClip(); }

} // namespace

uint32_t ClipTypeGroup(int32_t clipType) { return ClipRow(clipType).group; }
uint32_t ClipTypeToolTexture(int32_t clipType) { return ClipRow(clipType).toolTexture; }

ClassInfo& BaseClip::ClassRecord() {
    // Dereferenced without a test, so InstallBaseClipClass must come before the first clip is
    // constructed.
    static ClassInfo& record = *FindGameClass("BaseClip");
    return record;
}

BaseClip* BaseClip::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<BaseClip*>(object) : nullptr;
}

BaseClip::BaseClip() {
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    // One assignment sets the visible bit and clears the updating bit; the next line takes the
    // clip off the updating list to match.
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible) & ~kEntityUpdating);
    JoinUpdatingList(false);
    m_physicsFlags = kDefPhysicsStatic;
    m_physicsKind = kSolidBox;
    UpdateBounds();
}

const DataDescHeader* BaseClip::GetDataDesc() const { return &kBaseClipDataDesc; }

// Halves the edge lengths around the origin: a size of (4, 2, 6) gives corners (-2, -1, -3) and
// (2, 1, 3).
void BaseClip::UpdateBounds() {
    // A size that is no number keeps the bounds it had.
    if (IsFinite(m_size)) SetLocalBounds(m_size * -0.5f, m_size * 0.5f);
}

bool BaseClip::SetProperty(const char* key, const char* text) {
    if (key != nullptr && StrCmp(key, "clip_type") == 0) {
        // strtol stops at the first character that is no digit, so "4x" gives 4 and "abc" gives 0.
        m_clipType = text != nullptr ? int32_t(std::strtol(text, nullptr, 10)) : 0;
        m_group = ClipTypeGroup(m_clipType);
        // Before a body exists only the type and group are stored, and InitPhysics applies them
        // later. A built body is made anew so that both its group and its material follow the
        // type.
        if (m_physicsObject != nullptr) {
            ReleasePhysics();
            InitPhysics();
        }
        return true;
    }
    const bool result = BaseEntity::SetProperty(key, text);
    // Runs after the base has stored the value, and for every other key, as any of them may have
    // been the size.
    UpdateBounds();
    return result;
}

bool BaseClip::InitPhysics() {
    m_physicsFlags = kDefPhysicsStatic;
    m_physicsKind = kSolidBox;
    // Flags, kind and bounds are set before the base call because the body is built from them.
    UpdateBounds();
    if (!BaseEntity::InitPhysics()) return false;
    m_group = ClipTypeGroup(m_clipType);
    // The base can succeed without leaving a body, hence the null tests here and at the material.
    if (m_physicsObject != nullptr) m_physicsObject->SetCollisionGroup(m_group);
    // Water wins over a mat_name set in the level; "Default" serves only when the name is empty.
    const char* material = m_clipType == kClipWater ? "Water" : !m_matName.IsEmpty() ? m_matName.c_str() : "Default";
    const GameMaterialManager* materials = GetGameMaterialManager();
    const GameMaterial* found = materials != nullptr ? materials->Find(material) : nullptr;
    if (found == nullptr) {
        KYV_LOG_ERROR("Could not find game material '%s' for BaseClip '%s", material, GetName());
        return false;
    }
    if (m_physicsObject != nullptr && found->GetPhysicsMaterial() != nullptr)
        m_physicsObject->SetMaterial(found->GetPhysicsMaterial());
    return true;
}

bool BaseClip::PostLoad() {
    m_group = ClipTypeGroup(m_clipType);
    if (m_clipType == kClipNavigation) {
        UpdateBounds();
        AddObstacleShape(m_localBoundsMin, m_localBoundsMax, kObstacleHard | kObstacleVsPursuer);
    }
    // Only a mask with all 32 bits set counts as every gameplay, so 0xFFFFFFFE logs the message.
    // Loading goes on either way.
    if ((m_clipType == kClipNavigation || m_clipType == kClipSolid) && m_gameplaysMask != 0xFFFFFFFFu)
        KYV_LOG_ERROR("%s must be used in all gameplays, because it used for navmesh generation)", GetName());
    return BaseEntity::PostLoad();
}

bool BaseClip::RestoreState(BinaryBuffer& image) {
    const bool result = BaseEntity::RestoreState(image);
    // The type may have just changed with the restored state, so the group is computed after the
    // base call, even when that call failed.
    m_group = ClipTypeGroup(m_clipType);
    return result;
}

void BaseClip::DrawDebug() {
    rend::Texture* texture = nullptr;
    if (const GameDebugShapes* shapes = GetGameDebugShapes())
        texture = shapes->GetToolTexture(ClipTypeToolTexture(m_clipType));
    const BoundingBox box{m_size * -0.5f, m_size * 0.5f};
    rend::DebugDrawTexturedBox(box, GetWorldTransform(), texture, g_aiTriggerDebugTexSize.GetFloat(),
                               g_aiTriggerDebugTexTransp.GetFloat());
    // White while a body exists and its simulation is enabled, grey otherwise, including before
    // the body is built.
    const bool on = m_physicsObject != nullptr && m_physicsObject->IsSimulationEnabled();
    rend::DebugDrawBox(box, GetWorldTransform(), on ? kDebugColourOn : kDebugColourOff);
}

// Without a body the switch does nothing and is not remembered. The group is set again after each
// switch, so the body stays in its clip type's group.
void BaseClip::SwitchClip(bool on) {
    if (m_physicsObject == nullptr) return;
    m_physicsObject->EnableCollision(on);
    m_physicsObject->SetCollisionGroup(m_group);
}

void BaseClip::ActionEnableClip(InputData& data) {
    (void)data;
    SwitchClip(true);
}

void BaseClip::ActionDisableClip(InputData& data) {
    (void)data;
    SwitchClip(false);
}

bool InstallBaseClipClass() {
    return InstallGameClass("BaseClip", sizeof(BaseClip), &CreateBaseClip, nullptr, nullptr);
}

} // namespace kyv::game
