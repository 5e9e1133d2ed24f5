#pragma once
// The checkpoints through which the rules count a racer's progress:
//
// - CheckPoint: an invisible box trigger (a Touchable) with a minimap marker
//   state.
// - CheckpointGate: a visible gate model with a trigger box of its own, up
//   to eight signal lights (bones "Light_01".."Light_08" of its model, the
//   flares described by the definition its "signal_def" names) whose colour
//   is kept per player slot, a minimap marker state per player slot, and an
//   optional effect child.
//
// Both report every vehicle that enters or leaves them: their output
// (OnEnter / OnLeave, the checkpoint the caller and the vehicle the
// activator) fires first, then the current rules hear of it
// (OnEnterCheckPoint / OnLeaveCheckPoint). Any other toucher is ignored. The
// rules decide what a checkpoint means; a gate only shows what the rules (on
// a server) or the network state (on a client) tell it.
//
// Minimap markers: state 0 none, 1 shown, 2 always visible. Leaving 0 sends
// the kernel event 50029 {entity id, marker kind}, returning to 0 sends
// 50030 {entity id, 0}; kind 4 for a CheckPoint, 5 for a gate.
//
// Player slots are 0..15; the per-player calls refuse any other index.
// Colours are 0xAARRGGBB. Main thread only.
#include <cstdint>

#include "core/Cvar.h"
#include "world/entity/ActionList.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/FlareInstance.h"
#include "world/entity/MinimapEvents.h"
#include "world/entity/Touchable.h"

namespace kyv {
class PhysicsObject;
} // namespace kyv

namespace kyv::ai {

// The gate colours ("r g b a"), read each time a colour is assigned.
extern Cvar g_clGateGreenColor;  // "cl_gateGreenColor": the player's next checkpoint
extern Cvar g_clGateRedColor;    // "cl_gateRedColor": any other checkpoint
extern Cvar g_clGateYellowColor; // "cl_gateYellowColor": the checkpoint after the next
extern Cvar g_clGateOffColor;    // "cl_gateOffColor": a gate switched off

inline constexpr int32_t kCheckpointPlayerCount = 16;
inline constexpr int32_t kGateMaxLights = 8;
inline constexpr uint8_t kMarkerNone = 0;
inline constexpr uint8_t kMarkerShown = 1;
inline constexpr uint8_t kMarkerAlwaysVisible = 2;
inline constexpr int32_t kMarkerKindCheckPoint = 4;
inline constexpr int32_t kMarkerKindGate = 5;

// The player slot whose view v (0 or 1) shows: slot 1 for view 1 in split
// screen; else the preferred local slot while it races, else the local slot
// (0 when there is none or no game logic).
int32_t GetViewPlayerSlot(int32_t view);

class CheckPoint : public Touchable {
public:
    CheckPoint();
    ~CheckPoint() override;

    // The game class table's record of this class.
    static ClassInfo& ClassRecord();
    static CheckPoint* Cast(kyvUnk* object);

    const DataDescHeader* GetDataDesc() const override;
    // The textured box, then the trigger's own debug box.
    void DrawDebug() override;
    uint32_t GetMinimapColor(int32_t view) const override;
    bool IsAlwaysVisibleOnMinimap(int32_t view) const override;
    void StartTouch(BaseEntity* other) override;
    void EndTouch(BaseEntity* other) override;
    // The base's pose, the box size, the marker state. A record whose box
    // size is not finite or negative, or that failed to read, leaves box
    // and marker unchanged.
    void WriteNetState(kyvNet::BitStreamDelta& stream) override;
    void ReadNetState(kyvNet::BitStreamDelta& stream) override;

    // Stores the state; sends 50029 {id, 4} when it leaves 0 and 50030
    // {id, 0} when it returns to 0.
    void SetMarkerState(uint8_t state);
    uint8_t GetMarkerState() const { return m_markerState; }

    ActionList m_enterEvent;
    ActionList m_leaveEvent;
    uint8_t m_markerState = kMarkerNone;
};

class CheckpointGate : public BaseEntity {
public:
    struct Light {
        int32_t bone = -1;
        FlareInstance flares[2]; // view 0, view 1
    };

    CheckpointGate();
    ~CheckpointGate() override;

    static ClassInfo& ClassRecord();
    static CheckpointGate* Cast(kyvUnk* object);

    const DataDescHeader* GetDataDesc() const override;
    // The base's spawn, the trigger box, then (unless the level loads
    // unfiltered) the lights and the effect child.
    void Spawn(const ScriptDict& defTable) override;
    // View colours, the shown marker, the flares' fade, the effect's start.
    void Update() override;
    // The model, then the lights' flares.
    void UpdateModelIfVisible() override;
    void DrawDebug() override;
    // View colour v; its alpha cleared while the view's player has no marker.
    uint32_t GetMinimapColor(int32_t view) const override;
    bool IsAlwaysVisibleOnMinimap(int32_t view) const override;
    // 2 when the minimap colour is the current green, 1 yellow, else 0.
    int32_t GetMinimapPriority(int32_t view) const override;
    // The base's body, then the trigger box (static, collision group 3).
    // False without the base's body or the trigger ("Can't create
    // CheckPointGate trigger physics").
    bool InitPhysics() override;
    // The saved body byte counts the trigger: a gate restored from a save
    // gets its trigger back with the bodies of the other restored entities.
    bool SavePhysicsState(BinaryBuffer& image) override;
    // The base's state, then the trigger box from the definition (a restored
    // entity is not spawned from it).
    bool RestoreState(BinaryBuffer& image) override;
    // The trigger first, then the base's body and touches.
    void ReleasePhysics() override;
    void StartTouch(BaseEntity* other) override;
    void EndTouch(BaseEntity* other) override;
    // Pose, 16 player colours, 16 marker states. A record that failed to
    // read or holds a position that is not finite is dropped whole; a
    // position within 0.1 of the gate's on every axis leaves the pose.
    void WriteNetState(kyvNet::BitStreamDelta& stream) override;
    void ReadNetState(kyvNet::BitStreamDelta& stream) override;

    // Colours. Player slots outside 0..15 are refused (false, nothing
    // changed).
    void SetColorForAll(uint32_t color);
    void SetAllRed();
    bool SetPlayerColor(uint32_t color, int32_t player);
    bool SetPlayerGreen(int32_t player);
    bool SetPlayerYellow(int32_t player);
    bool SetPlayerRed(int32_t player);
    // View 0 or 1 (others refused): the view colour and that view's flares.
    bool SetViewColor(int32_t view, uint32_t color);
    uint32_t GetPlayerColor(int32_t player) const;
    uint32_t GetViewColor(int32_t view) const;

    // Marker states per player slot; the shown marker follows at the next
    // Update.
    void SetMarkerStateForAll(uint8_t state);
    bool SetPlayerMarkerState(int32_t player, uint8_t state);
    uint8_t GetPlayerMarkerState(int32_t player) const;

    // The trigger box in the gate's frame (min <= max on every axis).
    const Vec3& GetTriggerMin() const { return m_triggerMin; }
    const Vec3& GetTriggerMax() const { return m_triggerMax; }
    int32_t GetLightCount() const { return m_lightCount; }
    const Light& GetLight(int32_t index) const { return m_lights[index < 0 ? 0 : index % kGateMaxLights]; }
    PhysicsObject* GetTriggerBody() const { return m_triggerBody; }
    uint8_t GetShownMarkerState() const { return m_shownMarkerState; }

    int32_t m_lightCount = 0;
    Light m_lights[kGateMaxLights];
    uint32_t m_viewColors[2];
    uint32_t m_playerColors[kCheckpointPlayerCount];
    uint8_t m_playerMarkerStates[kCheckpointPlayerCount] = {};
    uint8_t m_shownMarkerState = kMarkerNone;
    ActionList m_enterEvent;
    ActionList m_leaveEvent;
    EntityId m_effect;
    Vec3 m_triggerMin;
    Vec3 m_triggerMax;
    PhysicsObject* m_triggerBody = nullptr;

private:
    // The trigger box from the definition's trigger_box_min and _max (any
    // corner order), else the model's bounds scaled.
    void ReadTriggerBox(const ScriptDict& defTable);
    void BuildLights(const ScriptDict& defTable);
    void SpawnEffect(const ScriptDict& defTable);
    // The gate's world matrix moved to the trigger box's centre, taken in the
    // gate's own frame.
    Matrix4 TriggerTransform(const Matrix4& gateWorld) const;
};

// Gives the game's "CheckPoint" and "CheckpointGate" records their create
// functions, sizes and script methods, and installs the gate box reader of
// the computer drivers. Calling again does no harm. False when the game has
// no such class records.
bool InstallCheckpointClasses();

} // namespace kyv::ai
