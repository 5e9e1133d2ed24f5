#pragma once
// The list of actions an entity output fires: what a level designer attached
// to the output in the level's Scene.xml. Firing the output queues one action
// event per action (ActionEvent.h); an action whose times to fire run out
// leaves the list. The records come from a pool of 64 KB pages shared by
// every list; the list owns its records and gives them back when cleared or
// destroyed. Main thread only.
#include <cstdint>
#include <string>

#include "core/FixedString.h"

namespace kyv {
class BinaryBuffer;
namespace xml {
class Node;
} // namespace xml
} // namespace kyv

namespace kyv::ai {

class BaseEntity;
class Variant;

// One action of an output.
struct FireAction {
    static constexpr int32_t kUnlimited = -1;

    FireAction* next = nullptr;
    FixedString<59> targetName; // an entity name, or "!activator", "!caller", "!player"
    FixedString<59> actionName; // the target's input
    std::string params;         // empty: the caller's parameters are passed on
    float delay = 0.0f;         // seconds of game time between firing and delivery
    int32_t timesToFire = 1;    // -1: unlimited
};

class ActionList {
public:
    ActionList() = default;
    // Gives the records back to the pool.
    ~ActionList() { Clear(); }
    // A list owns its records: one list, one owner.
    ActionList(const ActionList&) = delete;
    ActionList& operator=(const ActionList&) = delete;

    bool IsEmpty() const { return m_head == nullptr; }
    int32_t GetCount() const { return m_count; }
    // The first action (the one that fires first); null when empty.
    const FireAction* GetFirst() const { return m_head; }

    // Writes the actions into the output's "ActionList" element: "Num" when
    // more than one, then one "FireAction" child per action from the front.
    // False when an attribute or child cannot be written.
    bool Save(xml::Node& node) const;
    // Reads the "FireAction" children in document order, each put at the
    // front (the list ends up in the reverse of the file's order). A child
    // without a non-empty "Target" or "Action" stops the reading with an
    // ERROR and false; the actions read before it stay.
    bool Load(const xml::Node& node);
    // The save image: the int32 count, then per action from the front the
    // target, action and parameter texts, the float delay and the int32
    // times to fire.
    bool SaveState(BinaryBuffer& image) const;
    // Reads what SaveState wrote, each action put at the front. False, with
    // the list unchanged, when the image ends inside it or holds a negative
    // count or text length; names past 59 characters are cut.
    bool RestoreState(BinaryBuffer& image);
    // Drops the actions whose target name is exactly name (case counts);
    // null drops every action.
    void RemoveByTarget(const char* name);
    // Gives every action back; the list is empty afterwards.
    void Clear();
    // Queues one event per action (see ActionEvent::Queue) with the given
    // parameters for actions without their own; actions whose times to fire
    // run out leave the list.
    void Fire(const Variant& params, BaseEntity* activator, BaseEntity* caller);

    // Records handed out by the action pool and not yet returned, and the
    // release of its pages when none are (the game logic's shutdown).
    static uint32_t GetLiveActionCount();
    static void ReleasePool();

private:
    // Puts a record at the front.
    void PushFront(FireAction* action);

    FireAction* m_head = nullptr;
    int32_t m_count = 0;
};

} // namespace kyv::ai
