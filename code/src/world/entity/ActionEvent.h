#pragma once
// Action events: firing an entity output queues one event per action of its
// list in one global queue of at most 128 pending events, in arrival order.
// The game logic processes the queue first in every frame; a due event is
// delivered to its target's input through AcceptEvent. The queue's nodes are
// one fixed block of 128; the event records come from a pool of 64 KB pages.
// The ids in an event keep no entity alive: one removed meanwhile does not
// resolve at delivery. Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "world/entity/EntityId.h"
#include "world/entity/Variant.h"

namespace kyv {
class BinaryBuffer;
}

namespace kyv::ai {

class BaseEntity;

struct ActionEvent {
    static constexpr int32_t kMaxQueued = 128;
    // A delivery loop of undelayed actions that feed each other would never
    // let a frame end: past this many deliveries in one frame, due events
    // wait for the next frame (one ERROR until the queue is cleared).
    static constexpr int32_t kMaxDeliveriesPerFrame = 8 * kMaxQueued;
    // An event is due once its delay left falls below this.
    static constexpr float kDueBelow = 0.00001f;

    EntityId sender;    // the entity whose output fired (the caller)
    EntityId activator; // the entity that caused the firing
    EntityId target;    // the resolved target, none when the name resolved to nothing
    FixedString<59> targetName;
    FixedString<59> actionName;
    float delay = 0.0f; // seconds left
    Variant params;     // VALUE_NONE in a fresh record

    // Empties the record for a new use: target and action names empty,
    // parameters of no kind. The ids and the delay are the caller's to set.
    void Reset();

    // Makes the queue ready (the game logic's construction; a queue is also
    // made on first use). ClearQueue drops every pending event (level
    // unload); DestroyQueue does too and frees the pools' pages unless a
    // record is still held (the game logic's shutdown).
    static bool InitQueue();
    static void ClearQueue();
    static void DestroyQueue();
    // The entity a target name stands for, or null: a plain name is looked
    // up in the entity container; "!activator" and "!caller" (any case) are
    // the given entities; "!player" is none; any other name beginning with
    // "!" is none with "Bad target name '%s' while firing event" (ERROR).
    static BaseEntity* FindTarget(const char* name, BaseEntity* activator, BaseEntity* caller);
    // Takes over a record from AllocEvent: appended at the tail, or, when
    // 128 are pending, freed with "Error: ActionEvent queue is full! Event
    // ignored : <description>" (ERROR). True when queued; null is refused.
    static bool Queue(ActionEvent* event);
    // Counts every delay down by dt and delivers the due events in queue
    // order; events that a delivery queues are reached in the same walk, so
    // a chain of undelayed actions ends within the frame. A delivery that
    // clears the queue ends the walk; a call from inside a delivery does
    // nothing.
    static void ProcessQueue(float dt);
    // Delivers now (the console and the cinematics use it directly): the
    // target's AcceptEvent with the activator and sender (null where they no
    // longer resolve); nothing without a target. With ai_debugActionEvents
    // set, a red line from the target to the sender for 0.2 s.
    static void Dispatch(const ActionEvent& event);
    // "sender '%s', activator '%s', target '%s:%s(%s)'", at most 187
    // characters.
    static FixedString<187> Describe(const ActionEvent& event);
    static int32_t GetQueuedCount();
    // The queue in the save image: the int32 count, then per event from the
    // head the three ids, the target and action names, the delay left, the
    // parameters' kind and, unless it is VALUE_NONE, their text (whole, with
    // every float at full precision).
    static bool SaveQueue(BinaryBuffer& image);
    // Appends the saved events at the tail. Events beyond the queue's free
    // nodes are read and skipped with one ERROR. False, with the queue and
    // the read position unchanged, when the image ends inside the queue or
    // holds a negative count or length or an unknown kind.
    static bool RestoreQueue(BinaryBuffer& image);
    // Records from the event pool (null when it cannot grow).
    static ActionEvent* AllocEvent();
    static void FreeEvent(ActionEvent* event);
    // Event records handed out and not yet returned.
    static uint32_t GetLiveEventCount();
};

} // namespace kyv::ai
