// The checkpoint gate: its lights, colours, markers, trigger box and network
// state.
#include <cmath>
#include <cstdio>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "net/BitStreamDelta.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "rules/CheckPoint.h"
#include "rules/CheckpointInternal.h"
#include "scene/Scene.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/game/GameLogic.h"

namespace kyv::ai {

// Keeps a colour and a marker state per player slot and shows those of the slots whose views are
// on screen. The setters and ReadNetState fill the per-slot arrays; Update carries them over to
// the view colours, the flares and the one shown marker, whose changes become kernel events.
// GetViewPlayerSlot links slots to views throughout. InitPhysics builds the trigger body from the
// box that Spawn or RestoreState reads, so the box has to be there first. When a net record moves
// the gate, the trigger body is placed anew from the same box.
Cvar g_clGateGreenColor(CVAR_COLOR, "cl_gateGreenColor", "100 250 10 255");
Cvar g_clGateRedColor(CVAR_COLOR, "cl_gateRedColor", "250 0 5 255");
Cvar g_clGateYellowColor(CVAR_COLOR, "cl_gateYellowColor", "250 160 10 255");
Cvar g_clGateOffColor(CVAR_COLOR, "cl_gateOffColor", "255 255 255 128");

namespace {

// Opaque green as 0xAARRGGBB. It is not the default of g_clGateGreenColor, whose red and blue are
// not zero.
constexpr uint32_t kInitialGateColor = 0xFF00FF00u;
// The model's box shrunk about the gate's origin: the default trigger box.
constexpr float kDefaultTriggerScale = 0.8f;
// A received position nearer than this on every axis leaves the gate where
// it is (a static gate must not jitter with the packing's rounding).
constexpr float kNetMoveThreshold = 0.1f;
// Any view bit: the gate's item was drawn in this frame.
constexpr uint32_t kAnyView = 0xFFFFFFFFu;
constexpr float kRadiansPerDegree = 3.14159265f / 180.0f;

// The cvar is read at each call, so a changed setting affects the next assignment but not colours
// already stored in a gate.
uint32_t ColorOf(const Cvar& cvar) { return uint32_t(cvar.GetInt()); }

bool IsPlayer(int32_t player) { return player >= 0 && player < kCheckpointPlayerCount; }

bool IsSplitScreen() {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->IsSplitScreen();
}

using GateDesc = DataDescFor<CheckpointGate>;
constexpr DataDescEntry kGateEntries[] = {
    GateDesc::Output(&CheckpointGate::m_enterEvent, "m_enterEvent", "OnEnter"),
    GateDesc::Output(&CheckpointGate::m_leaveEvent, "m_leaveEvent", "OnLeave"),
};
constinit const DataDescHeader kGateDataDesc = MakeDataDesc(kGateEntries, "CheckpointGate", &g_baseEntityDataDesc);

// Script methods: no arguments, no results.
int GateMethodSetGreenColor(IScriptMethodCall& call) {
    // Cast gives null for an object that is no gate; the call then does nothing and still returns
    // 0 results.
    if (CheckpointGate* self = CheckpointGate::Cast(call.GetObject(0, CheckpointGate::ClassRecord())))
        self->SetColorForAll(ColorOf(g_clGateGreenColor));
    return 0;
}

int GateMethodSetRedColor(IScriptMethodCall& call) {
    if (CheckpointGate* self = CheckpointGate::Cast(call.GetObject(0, CheckpointGate::ClassRecord())))
        self->SetAllRed();
    return 0;
}

// The class record keeps a pointer to this table, so it needs static lifetime. The null pair marks
// its end.
const ScriptExportEntry kGateExports[] = {
    {"SetGreenColor", &GateMethodSetGreenColor},
    {"SetRedColor", &GateMethodSetRedColor},
    {nullptr, nullptr},
};

kyvUnk* CreateCheckpointGate() { return new CheckpointGate(); }

} // namespace

void InstallCheckpointGateRecord(ClassInfo& record) {
    // Done in this file because the create function and the export table are local to it.
    record.m_size = uint32_t(sizeof(CheckpointGate));
    record.m_create = &CreateCheckpointGate;
    record.m_exports = kGateExports;
}

bool ReadCheckpointGateBox(BaseEntity& gate, Vec3& min, Vec3& max) {
    const CheckpointGate* self = CheckpointGate::Cast(&gate);
    if (self == nullptr) return false;
    // The corners are in the gate's own frame, not the world's; the caller has to apply the gate's
    // transform. On false, min and max are left untouched.
    min = self->GetTriggerMin();
    max = self->GetTriggerMax();
    return true;
}

ClassInfo& CheckpointGate::ClassRecord() {
    // The table names the class, so the record always exists.
    static ClassInfo& record = *FindGameClass("CheckpointGate");
    return record;
}

CheckpointGate* CheckpointGate::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<CheckpointGate*>(object) : nullptr;
}

CheckpointGate::CheckpointGate() {
    SetClass(&ClassRecord());
    // Neither colour array has an initialiser in the class, so both must be filled before Update
    // first compares them.
    for (uint32_t& color : m_viewColors) color = kInitialGateColor;
    for (uint32_t& color : m_playerColors) color = kInitialGateColor;
    // Every frame: the view colours and the shown marker follow the players'.
    m_flags2 = uint8_t(m_flags2 | kEntityUpdating);
}

CheckpointGate::~CheckpointGate() {
    m_enterEvent.Clear();
    m_leaveEvent.Clear();
    // Goes over all eight lights rather than m_lightCount, so flares set up by an earlier, longer
    // BuildLights are released too.
    for (Light& light : m_lights)
        for (FlareInstance& flare : light.flares) flare.Release();
    // The trigger's owner must not outlive the gate.
    DeleteTriggerBody(m_triggerBody);
}

const DataDescHeader* CheckpointGate::GetDataDesc() const { return &kGateDataDesc; }

void CheckpointGate::ReadTriggerBox(const ScriptDict& defTable) {
    // Scaling is about the origin, not the box's centre: bounds of -5..5 on an axis become -4..4,
    // but 0..10 becomes 0..8.
    Vec3 a = m_localBoundsMin * kDefaultTriggerScale;
    Vec3 b = m_localBoundsMax * kDefaultTriggerScale;
    Vec3 key;
    // Each key replaces its own corner; a missing key or one that is not finite keeps the default
    // for that corner alone.
    if (defTable.GetVec3("trigger_box_min", key) && IsFinite(key)) a = key;
    if (defTable.GetVec3("trigger_box_max", key) && IsFinite(key)) b = key;
    // Either corner order in the definition gives the same box.
    m_triggerMin = Vec3{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
    // With min <= max on each axis the half extents in InitPhysics cannot turn negative. Corners 3
    // and -2 on x give -2..3.
    m_triggerMax = Vec3{std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}

bool CheckpointGate::RestoreState(BinaryBuffer& image) {
    if (!BaseEntity::RestoreState(image)) return false;
    // A restored gate is not spawned from its definition: its trigger box
    // comes from there again, before the load makes its trigger.
    if (m_def != nullptr) ReadTriggerBox(m_def->m_table);
    return true;
}

void CheckpointGate::Spawn(const ScriptDict& defTable) {
    // The base goes first: the default box needs the model's bounds and the lights need its bones.
    BaseEntity::Spawn(defTable);
    ReadTriggerBox(defTable);

    const GameLogic* logic = GetGameLogic();
    // The box is already read at this point, so a gate in an unfiltered level has its trigger box
    // but neither lights nor effect.
    if (logic != nullptr && logic->IsUnfiltered()) return;
    BuildLights(defTable);
    SpawnEffect(defTable);
}

void CheckpointGate::BuildLights(const ScriptDict& defTable) {
    // Cleared before the early returns, so a definition without a usable signal leaves the gate
    // with no lights.
    m_lightCount = 0;
    const char* signalName = nullptr;
    if (!defTable.GetString("signal_def", signalName) || signalName == nullptr || signalName[0] == '\0') return;
    const EntityDefs* defs = GetEntityDefs();
    const EntityDef* signal = defs != nullptr ? defs->Find(signalName) : nullptr;
    if (signal == nullptr) return;
    const ScriptDict& table = signal->m_table;
    const float baseSize = table.GetFloatDef("base_size", 1.0f);
    const float sizeWarp = table.GetFloatDef("size_warp", 0.2f);
    const float occlusionSize = table.GetFloatDef("occl_size", 0.3f);
    // The definition gives degrees and the flare keeps the cosine: the default 80 becomes about
    // 0.17.
    const float visibilityCos = std::cos(table.GetFloatDef("vis_angle", 80.0f) * kRadiansPerDegree);
    const char* texture = table.GetStringDef("texture", "");
    const uint32_t green = ColorOf(g_clGateGreenColor);

    // Consecutive light bones from "Light_01": the first missing one ends them.
    for (int32_t i = 0; i < kGateMaxLights; ++i) {
        char boneName[16];
        // Bone names count from 1 while the array counts from 0, so m_lights[0] belongs to
        // "Light_01".
        std::snprintf(boneName, sizeof(boneName), "Light_%02d", int(i + 1));
        const int32_t bone = FindBone(boneName);
        if (bone < 0) break;
        Light& light = m_lights[i];
        light.bone = bone;
        // Each light has one flare per view, equal but for the view number, so that the two views
        // can differ in colour and fade.
        for (int32_t view = 0; view < 2; ++view) {
            FlareInstance& flare = light.flares[view];
            flare.m_baseSize = baseSize;
            flare.m_sizeWarp = sizeWarp;
            flare.m_occlusionSize = occlusionSize;
            flare.m_color = green;
            flare.m_visibilityCos = visibilityCos;
            flare.SetTexture(texture);
            flare.m_viewSet = uint8_t(view);
        }
        // Raised once the light is complete. A model with "Light_01" to "Light_03" and "Light_05"
        // ends up with 3.
        m_lightCount = i + 1;
    }
}

void CheckpointGate::SpawnEffect(const ScriptDict& defTable) {
    const char* effectName = nullptr;
    if (!defTable.GetString("effect", effectName) || effectName == nullptr || effectName[0] == '\0') return;
    // The name read above only tells whether an effect is wanted; the spawn call takes the key
    // "effect", not the name.
    EffectEntity* effect = SpawnEffectEntityFromDef("effect", false);
    if (effect == nullptr) return;
    // The id is kept instead of a pointer, so Update can look the effect up each frame and cope
    // with one that is gone.
    m_effect = effect->m_id;
    AddChild(effect);
}

void CheckpointGate::Update() {
    const bool split = IsSplitScreen();
    const int32_t player0 = GetViewPlayerSlot(0);
    // The comparison avoids rewriting the flares every frame. It also catches a change of the
    // view's slot, not just a new colour in the same slot.
    if (m_playerColors[player0] != m_viewColors[0]) SetViewColor(0, m_playerColors[player0]);
    // In split screen view 1 is slot 1, the same rule as in GetViewPlayerSlot.
    if (split && m_playerColors[1] != m_viewColors[1]) SetViewColor(1, m_playerColors[1]);

    // Two views share one marker on the kernel's side, so the higher state wins: 0 for the first
    // player and 2 for slot 1 show as 2.
    uint8_t shown = m_playerMarkerStates[player0];
    if (split && m_playerMarkerStates[1] > shown) shown = m_playerMarkerStates[1];
    if (shown != m_shownMarkerState) {
        // The event needs the old state, so the member is overwritten after the call.
        SendMarkerChange(*this, m_shownMarkerState, shown, kMarkerKindGate);
        m_shownMarkerState = shown;
    }

    const int32_t views = split ? 2 : 1;
    for (int32_t i = 0; i < m_lightCount; ++i)
        for (int32_t view = 0; view < views; ++view) m_lights[i].flares[view].UpdateFade();

    // Colours, marker and fades above are kept up for a gate out of sight too; only the effect's
    // start waits until the gate is drawn.
    if (IsRemoved() || !IsVisible(kAnyView)) return;
    auto* effect = KyvCast<EffectEntity>(EntityId::Get(m_effect));
    // IsPlayed is asked first because this runs each frame and would otherwise start the effect
    // again and again.
    if (effect != nullptr && !effect->IsPlayed()) effect->Start(false);
}

void CheckpointGate::UpdateModelIfVisible() {
    BaseEntity::UpdateModelIfVisible();
    if (IsRemoved() || !IsVisible(kAnyView)) return;
    const bool second = CvarIntOr("r_splitScreenMode", 0) != 0;
    for (int32_t i = 0; i < m_lightCount; ++i) {
        Light& light = m_lights[i];
        // A model changed since the spawn may have fewer bones.
        if (light.bone < 0 || light.bone >= m_boneCount) continue;
        // The matrix is fetched each time, so the flares follow the bone's present place.
        const Matrix4& world = GetBoneWorldTransform(light.bone);
        light.flares[0].Draw(world, m_sceneItem);
        if (second) light.flares[1].Draw(world, m_sceneItem);
    }
}

void CheckpointGate::DrawDebug() {
    DrawTriggerDebugBox(m_triggerMin, m_triggerMax, GetWorldTransform());
    BaseEntity::DrawDebug();
}

uint32_t CheckpointGate::GetMinimapColor(int32_t view) const {
    // Any view other than 1 is treated as view 0, which keeps the index within the two view
    // colours.
    const int32_t v = view == 1 ? 1 : 0;
    const uint32_t color = m_viewColors[v];
    // Without a marker the alpha byte is dropped and the rest kept: 0xFF00FF00 becomes 0x0000FF00.
    return m_playerMarkerStates[GetViewPlayerSlot(v)] == kMarkerNone ? (color & 0x00FFFFFFu) : color;
}

bool CheckpointGate::IsAlwaysVisibleOnMinimap(int32_t view) const {
    return m_playerMarkerStates[GetViewPlayerSlot(view == 1 ? 1 : 0)] == kMarkerAlwaysVisible;
}

int32_t CheckpointGate::GetMinimapPriority(int32_t view) const {
    // This colour has no alpha when the player has no marker, so it no longer equals a cvar colour
    // whose alpha is not zero, and the priority falls to 0. A gate coloured before a cvar was
    // changed also stops matching.
    const uint32_t color = GetMinimapColor(view);
    if (color == ColorOf(g_clGateGreenColor)) return 2;
    if (color == ColorOf(g_clGateYellowColor)) return 1;
    return 0;
}

Matrix4 CheckpointGate::TriggerTransform(const Matrix4& gateWorld) const {
    // The box's centre is a point of the gate's own frame: it turns with the
    // gate, so an off-centre box stays where the definition put it.
    Matrix4 transform = gateWorld;
    // Corners (0, 0, 0) and (4, 2, 2) give the centre (2, 1, 1), which the gate's matrix carries
    // into the world. Rotation stays the gate's own.
    transform.SetTranslation(gateWorld.TransformPoint((m_triggerMin + m_triggerMax) * 0.5f));
    return transform;
}

bool CheckpointGate::InitPhysics() {
    // When the base fails, an existing trigger is left as it was.
    if (!BaseEntity::InitPhysics()) return false;
    // A second set-up must not leave the first trigger in the world.
    DeleteTriggerBody(m_triggerBody);
    const Vec3 half = (m_triggerMax - m_triggerMin) * 0.5f;
    PhysicsObject* body =
        PhysicsWorld::CreateStaticBox(nullptr, half, TriggerTransform(GetWorldTransform()), kPhysicsGroupVolume);
    // The old trigger is already gone here, so a failure leaves m_triggerBody null while the
    // base's body stays.
    if (body == nullptr) {
        KYV_LOG_ERROR("Can't create CheckPointGate trigger physics");
        return false;
    }
    // The owner link ties the body to this gate; DeleteTriggerBody cuts it again before the body
    // goes.
    body->m_owner = this;
    body->MakeTrigger();
    m_triggerBody = body;
    return true;
}

bool CheckpointGate::SavePhysicsState(BinaryBuffer& image) {
    // One byte stands for both bodies, so a gate whose model has no body still records 1 for its
    // trigger.
    return image.WriteByte(m_physicsObject != nullptr || m_triggerBody != nullptr ? 1 : 0);
}

void CheckpointGate::ReleasePhysics() {
    // This leaves the pointer null, so a second release or the destructor afterwards finds nothing
    // to delete.
    DeleteTriggerBody(m_triggerBody);
    // The touches the trigger made end here too, with or without a body.
    BaseEntity::ReleasePhysics();
}

void CheckpointGate::StartTouch(BaseEntity* other) { ReportCheckpointTouch(*this, other, m_enterEvent, true); }

void CheckpointGate::EndTouch(BaseEntity* other) { ReportCheckpointTouch(*this, other, m_leaveEvent, false); }

void CheckpointGate::SetColorForAll(uint32_t color) {
    for (uint32_t& c : m_playerColors) c = color;
    // Both views are set here as well, so the flares change at once and not at the next Update.
    SetViewColor(0, color);
    SetViewColor(1, color);
}

void CheckpointGate::SetAllRed() { SetColorForAll(ColorOf(g_clGateRedColor)); }

bool CheckpointGate::SetPlayerColor(uint32_t color, int32_t player) {
    if (!IsPlayer(player)) return false;
    m_playerColors[player] = color;
    // Outside split screen both views give the same slot, and view 0 takes the colour. A slot that
    // no view shows just stores it; Update brings it out when view 0 moves to that slot.
    if (player == GetViewPlayerSlot(0))
        SetViewColor(0, color);
    else if (player == GetViewPlayerSlot(1))
        SetViewColor(1, color);
    return true;
}

bool CheckpointGate::SetPlayerGreen(int32_t player) { return SetPlayerColor(ColorOf(g_clGateGreenColor), player); }

bool CheckpointGate::SetPlayerYellow(int32_t player) {
    return SetPlayerColor(ColorOf(g_clGateYellowColor), player);
}

bool CheckpointGate::SetPlayerRed(int32_t player) { return SetPlayerColor(ColorOf(g_clGateRedColor), player); }

bool CheckpointGate::SetViewColor(int32_t view, uint32_t color) {
    if (view != 0 && view != 1) return false;
    m_viewColors[view] = color;
    // Lights beyond m_lightCount get the colour too, which has no visible effect since they are
    // not drawn.
    for (Light& light : m_lights) light.flares[view].m_color = color;
    return true;
}

uint32_t CheckpointGate::GetPlayerColor(int32_t player) const {
    // 0 is also a colour that can be stored, so it does not prove that the slot was refused.
    return IsPlayer(player) ? m_playerColors[player] : 0u;
}

uint32_t CheckpointGate::GetViewColor(int32_t view) const {
    return view == 0 || view == 1 ? m_viewColors[view] : 0u;
}

void CheckpointGate::SetMarkerStateForAll(uint8_t state) {
    // No event goes out from here. Update compares against the shown state, so going from 0 to 1
    // and back between two Updates sends nothing.
    for (uint8_t& s : m_playerMarkerStates) s = state;
}

bool CheckpointGate::SetPlayerMarkerState(int32_t player, uint8_t state) {
    if (!IsPlayer(player)) return false;
    m_playerMarkerStates[player] = state;
    return true;
}

uint8_t CheckpointGate::GetPlayerMarkerState(int32_t player) const {
    return IsPlayer(player) ? m_playerMarkerStates[player] : kMarkerNone;
}

void CheckpointGate::WriteNetState(kyvNet::BitStreamDelta& stream) {
    // ReadNetState must read in the same order and widths. The player colours are sent and not the
    // view colours, because which slot a view shows is worked out on each machine.
    stream.WriteCompressedVec3(GetWorldPosition());
    stream.WriteCompressedQuat(GetWorldRotation());
    for (const uint32_t color : m_playerColors) stream.WriteU32(color);
    for (const uint8_t state : m_playerMarkerStates) stream.WriteU8(state);
}

void CheckpointGate::ReadNetState(kyvNet::BitStreamDelta& stream) {
    // The record is read whole before any of it is applied.
    const Vec3 position = stream.ReadCompressedVec3();
    Quat rotation = stream.ReadCompressedQuat();
    uint32_t colors[kCheckpointPlayerCount];
    uint8_t states[kCheckpointPlayerCount];
    for (uint32_t& color : colors) color = stream.ReadU32();
    for (uint8_t& state : states) state = stream.ReadU8();
    // One test after the last read covers the whole record; a bad one changes neither pose,
    // colours nor markers.
    if (stream.IsFailed() || !IsFinite(position) || !IsFinite(rotation)) return;

    const Vec3 current = GetWorldPosition();
    const Vec3 delta = GetScene().WrapDelta(position, current);
    // One axis is enough: an offset of (0.2, 0, 0) moves the gate, (0.09, 0.09, 0.09) does not.
    // The test looks at position alone, so the received rotation is applied only together with a
    // move.
    if (std::fabs(delta.x) >= kNetMoveThreshold || std::fabs(delta.y) >= kNetMoveThreshold ||
        std::fabs(delta.z) >= kNetMoveThreshold) {
        // Packing can cost the quaternion its unit length, and the matrix should hold a pure
        // rotation.
        rotation.Normalize();
        Matrix4 transform = rotation.ToMatrix();
        transform.SetTranslation(position);
        // With a body, the body is moved first and the entity follows through OnPhysicsMoved;
        // without one the entity is set directly.
        if (PhysicsObject* body = m_physicsObject) {
            body->SetRealTransform(transform);
            OnPhysicsMoved(body);
        } else {
            SetTransform(transform);
        }
        // The trigger is a separate static body that does not follow the gate by itself. It is
        // placed from the new transform, box offset included.
        if (m_triggerBody != nullptr) m_triggerBody->SetRealTransform(TriggerTransform(transform));
    }
    // Colours and markers are taken even when the gate stayed where it was.
    for (int32_t i = 0; i < kCheckpointPlayerCount; ++i) {
        m_playerColors[i] = colors[i];
        m_playerMarkerStates[i] = states[i];
    }
    // View 0 changes at once; view 1 follows in Update while the screen is split, and so does the
    // shown marker for either view.
    SetViewColor(0, m_playerColors[GetViewPlayerSlot(0)]);
}

} // namespace kyv::ai
