#pragma once
// SimpleDoor: an animated door of a level. Its model's OPEN and CLOSE
// animations move the leaf, its state thread runs the opening and the
// closing, and four outputs tell the level when a move starts and ends:
// OnStartOpening, OnFullyOpen (the open animation's frame command "open"),
// OnStartClosing and OnFullyClose. Levels drive it with the inputs "Open",
// "Close" and "Toggle" or the script methods Open and Close; "Open" during
// a closing and "Close" during an opening reverse the move at once.
//
// A door is off the updating list. While it moves it is on the moving-door
// list (EntityIdList, 64 ids), whose entities the container updates once a
// frame; it leaves the list once it has no activity left. A door that finds
// the list full (its ERROR line) keeps moving by joining the updating list
// instead, and leaves that when its move is over. A door removed while
// listed is skipped and dropped by the list's own update.
//
// Definition keys: wrap_world_transform (the animated entity's), dps (read,
// saved and drawn; the door deals no damage). The model's first hit box
// gives the sweep box drawn in the debug view. Map attribute: startOpened
// (the door starts open, showing its open pose at once and firing
// nothing). The door has no physics body.
//
// The prop state pattern the animated props share: stage 0 of a state
// starts a model activity (not looped) and fires the output that announces
// the move, then continues at stage 1 with the next update; stage 1 waits
// while that activity plays and completes the move once the entity has no
// activity (or another one) or the sequence has finished.
//
// Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/ActionList.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

class SimpleDoor : public ai::AnimatedEntity {
public:
    // m_state values.
    enum : int32_t {
        kDoorOpening = 0,
        kDoorOpen = 1,
        kDoorClosing = 2,
        kDoorClosed = 3,
    };
    static constexpr int32_t kActivityOpen = 7;
    static constexpr int32_t kActivityClose = 8;
    // The frame command ("open") that fires OnFullyOpen.
    static constexpr int32_t kFrameFullyOpen = 36;
    static constexpr uint32_t kSweepBoxColour = 0xFF00FF00u;
    static constexpr uint32_t kBoundsColour = 0xFF00FFFFu;
    static constexpr float kBoundsDrawScale = 1.5f;

    static ClassInfo& ClassRecord();
    static SimpleDoor* Cast(kyvUnk* object);

    SimpleDoor();
    ~SimpleDoor() override;

    // --- Virtual operations, in their order ------------------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // The animated entity's keys; the thread cleared and closed; dps; the
    // sweep box from the model's first hit box (defaults without one); off
    // the updating list.
    void Spawn(const ScriptDict& defTable) override;
    // The open pose shown at once when asked, the state thread, the
    // animation (UpdateAnimationIfVisible), then off the moving-door list
    // (and the updating list) once no activity is left.
    void Update() override;
    // Replaces the base's: startOpened makes the door open (m_state 1,
    // STATE_OPEN, the open pose at the next update) and lists it.
    bool PostLoad() override;
    // The animated entity's state; an m_state outside 0..3 becomes closed
    // and a control point outside the skeleton none (-1), the answer then
    // false.
    bool RestoreState(BinaryBuffer& image) override;
    // The base's view, the sweep box at the control point (green) and the
    // local bounds scaled by 1.5 (cyan).
    void DrawDebug() override;
    // No body: false.
    bool InitPhysics() override;
    // Keeps the mask; with more than one bone the local bounds become the
    // box around the bones' hit boxes, each under its bone's transform
    // relative to the door.
    void OnBonesMovedPhysics(const ai::BoneBits& bones) override;
    // Frame command 36 fires OnFullyOpen; the others go to the base.
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;

    // --- Inputs and the script methods --------------------------------------------------
    void ActionToggle(ai::InputData& data);
    void ActionOpen(ai::InputData& data);
    void ActionClose(ai::InputData& data);
    // Closing or closed: the opening starts.
    void Open();
    // Opening or open: the closing starts.
    void Close();

    // --- States --------------------------------------------------------------------
    int32_t StateOpening(int32_t& stage);
    int32_t StateOpen(int32_t& stage);
    int32_t StateClosing(int32_t& stage);
    int32_t StateClosed(int32_t& stage);

    // The control point when it names a bone of the door, else -1.
    int32_t CheckedControlPoint() const;

    // --- The data description's members -------------------------------------------------
    Vec3 m_sweepBoxOrigin;                    // saved
    Vec3 m_sweepBoxHalfExt{0.5f, 0.5f, 0.5f}; // saved
    int32_t m_controlPoint = 0;               // saved
    float m_dps = 0.0f;                       // saved
    int32_t m_state = kDoorClosed;            // saved
    ai::EntityStateThread m_stateThread;      // saved
    bool m_startOpened = false;               // saved, keyed (startOpened)
    bool m_playOpen = false;                  // saved
    ai::ActionList m_startOpening;            // output OnStartOpening
    ai::ActionList m_fullyOpen;               // output OnFullyOpen
    ai::ActionList m_startClosing;            // output OnStartClosing
    ai::ActionList m_fullyClosed;             // output OnFullyClose

    // The bones of the last physics notification.
    ai::BoneBits m_movedBones = {};

private:
    // Clears the thread, queues the state and lists the door.
    void StartMove(int32_t stateId);
    // Onto the moving-door list, or, when it is full, onto the updating
    // list.
    void JoinMovingDoors();
};

// Fills the class table's "SimpleDoor" row; false when it could not.
bool InstallSimpleDoorClass();

} // namespace kyv::game
