#pragma once
// Action events: firing an entity output queues one event per action of its
// list in one global queue (at most 128 pending). The game logic processes
// the queue first in every frame; a due event is delivered to its target's
// input through AcceptEvent. Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "world/EntityId.h"
#include "world/Variant.h"

namespace kyv {
class BinaryBuffer;
}

namespace kyv::ai {

class BaseEntity;

struct ActionEvent {
    static constexpr int32_t kMaxQueued = 128;

    EntityId sender;    // the entity whose output fired (the caller)
    EntityId activator; // the entity that caused the firing
    EntityId target;    // the resolved target, none when the name resolved to nothing
    FixedString<59> targetName;
    FixedString<59> actionName;
    float delay = 0.0f; // seconds left
    Variant params;     // VALUE_NONE in a fresh record

    // Creates the queue (the game logic's construction), drops every pending
    // event, frees the queue and the record pools.
    static bool InitQueue();
    static void ClearQueue();
    static void DestroyQueue();
    // The entity a target name stands for (null for none).
    static BaseEntity* FindTarget(const char* name, BaseEntity* activator, BaseEntity* caller);
    // Takes over a record from AllocEvent: queued at the tail, or refused
    // (ERROR) and freed when 128 are pending. True when queued.
    static bool Queue(ActionEvent* event);
    // Counts the delays down by dt and delivers the due events in queue order.
    static void ProcessQueue(float dt);
    // Delivers now (the console and the cinematics use it directly).
    static void Dispatch(const ActionEvent& event);
    // "sender ..., activator ..., target ...", at most 187 characters.
    static FixedString<187> Describe(const ActionEvent& event);
    static int32_t GetQueuedCount();
    // The queue in the save image; restoring appends to the queue.
    static bool SaveQueue(BinaryBuffer& image);
    static bool RestoreQueue(BinaryBuffer& image);
    // Records from the event pool (null when it cannot grow).
    static ActionEvent* AllocEvent();
    static void FreeEvent(ActionEvent* event);
};

} // namespace kyv::ai
