/*
 * Keeps the actions of an entity output in a singly linked list and turns a firing into queued
 * events. Load fills the list from XML and RestoreState from a save image; both take records from
 * one shared pool and insert them through PushFront. Fire copies each action into an ActionEvent
 * and hands it to the queue, so no target is called from here. A record returns to the pool when
 * its action runs out of firings or is removed, and the pool's pages are released only once no
 * record is held.
 */
#include "world/entity/ActionList.h"

#include <new>
#include <utility>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/Xml.h"
#include "render/ModelManager.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/ActionInternal.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/Variant.h"
#include "world/entity/XmlAttributes.h"

namespace kyv::ai {

namespace {

constexpr uint32_t kActionPageSize = 0x10000;

RecordPool& ActionPool() {
    static RecordPool pool(uint32_t(sizeof(FireAction)), kActionPageSize);
    return pool;
}

// A fresh record (null when the pool cannot grow).
FireAction* AllocAction() {
    void* storage = ActionPool().Alloc();
    // The pool returns raw storage, so the constructor must run here to set the defaults and build
    // the params string.
    return storage != nullptr ? new (storage) FireAction : nullptr;
}

// Null is accepted because RestoreState passes on a failed AllocAction. The destructor is called
// by hand to release the params string before the storage goes back.
void FreeAction(FireAction* action) {
    if (action == nullptr) return;
    action->~FireAction();
    ActionPool().Free(action);
}

void FreeActionChain(FireAction* first) {
    while (first != nullptr) FreeAction(std::exchange(first, first->next));
}

// "TimesToFire": an unsigned number in any base ("0x" hexadecimal, a leading
// 0 octal), negated after a leading minus sign (so "-1" is unlimited). A
// text without digits or out of the 32-bit range leaves out as it was.
void ReadTimesToFire(const char* text, int32_t& out) {
    if (text == nullptr) return;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    const bool negative = *p == '-';
    uint32_t value = 0;
    if (!XmlUIntFromText(negative ? p + 1 : p, value)) return;
    // Negating as unsigned avoids signed overflow: "-1" parses as 1, 0 - 1 wraps to 0xFFFFFFFF,
    // and the cast gives -1, which is kUnlimited.
    out = int32_t(negative ? 0u - value : value);
}

} // namespace

void ActionList::PushFront(FireAction* action) {
    action->next = m_head;
    m_head = action;
    ++m_count;
}

// Values equal to FireAction's defaults are left out, since Load keeps the default for an absent
// attribute. Writing goes from the front and Load pushes to the front, so a list A, B comes back
// as B, A.
bool ActionList::Save(xml::Node& node) const {
    if (node.IsEmpty()) return false;
    bool written = true;
    if (m_count > 1) written = SetXmlAttribute(node, "Num", FormatTemp("%d", m_count));
    for (const FireAction* action = m_head; action != nullptr; action = action->next) {
        xml::Node child = xml::Node::AppendChild(node, "FireAction");
        if (child.IsEmpty()) return false;
        written = SetXmlAttribute(child, "Target", action->targetName.c_str()) && written;
        written = SetXmlAttribute(child, "Action", action->actionName.c_str()) && written;
        if (!action->params.empty())
            written = SetXmlAttribute(child, "Params", action->params.c_str()) && written;
        if (action->delay != 0.0f)
            written = SetXmlAttribute(child, "Delay", FormatTemp("%.5f", double(action->delay))) && written;
        if (action->timesToFire != 1)
            written = SetXmlAttribute(child, "TimesToFire", FormatTemp("%d", action->timesToFire)) && written;
    }
    return written;
}

// The count comes from the children found; "Num" is not consulted. Both names are checked before a
// record is taken, so those early returns have nothing to free.
bool ActionList::Load(const xml::Node& node) {
    for (pugi::xml_node child = node.child("FireAction"); child; child = child.next_sibling("FireAction")) {
        const xml::Node element(child);
        const char* target = GetXmlAttribute(element, "Target");
        if (StrIsEmpty(target)) {
            ACTION_LOG_ERROR("Empty 'Target' attribute for action");
            return false;
        }
        const char* actionName = GetXmlAttribute(element, "Action");
        if (StrIsEmpty(actionName)) {
            ACTION_LOG_ERROR("Empty 'Action' attribute for action");
            return false;
        }
        FireAction* action = AllocAction();
        if (action == nullptr) {
            ACTION_LOG_ERROR("ActionList::Load: no memory for action '%s' of target '%s'", actionName,
                             target);
            return false;
        }
        action->targetName = target;
        action->actionName = actionName;
        if (const char* params = GetXmlAttribute(element, "Params")) action->params = params;
        if (const char* delay = GetXmlAttribute(element, "Delay")) action->delay = StrToFloat(delay);
        ReadTimesToFire(GetXmlAttribute(element, "TimesToFire"), action->timesToFire);
        PushFront(action);
    }
    return true;
}

bool ActionList::SaveState(BinaryBuffer& image) const {
    bool written = image.WriteValue(m_count);
    for (const FireAction* action = m_head; action != nullptr; action = action->next) {
        written = image.WriteString(action->targetName.c_str()) &&
                  image.WriteString(action->actionName.c_str()) && image.WriteStdString(action->params) &&
                  image.WriteValue(action->delay) && image.WriteValue(action->timesToFire) && written;
    }
    return written;
}

// Actions already in the list stay, behind the restored ones; a caller that wants only the saved
// ones must clear the list first.
bool ActionList::RestoreState(BinaryBuffer& image) {
    const uint32_t start = image.GetReadPos();
    int32_t count = 0;
    if (!image.ReadValue(count) || count < 0) {
        image.SetReadPos(start);
        return false;
    }
    // Read whole before the list changes: a damaged image leaves it as it was.
    FireAction* read = nullptr; // in reverse of the image's order
    for (int32_t i = 0; i < count; ++i) {
        FireAction* action = AllocAction();
        if (action == nullptr || !ReadSavedName(image, action->targetName) ||
            !ReadSavedName(image, action->actionName) ||
            !image.ReadString(action->params) || !image.ReadValue(action->delay) ||
            !image.ReadValue(action->timesToFire)) {
            FreeAction(action);
            FreeActionChain(read);
            image.SetReadPos(start);
            return false;
        }
        action->next = read;
        read = action;
    }
    // Each action goes to the front in the image's order, as Load puts them.
    FireAction* reversed = nullptr;
    // For an image holding A, B, C, read is C, B, A and this loop turns it into A, B, C. Pushing
    // those to the front in turn leaves C, B, A ahead of the older actions.
    while (read != nullptr) {
        FireAction* action = std::exchange(read, read->next);
        action->next = reversed;
        reversed = action;
    }
    while (reversed != nullptr) PushFront(std::exchange(reversed, reversed->next));
    return true;
}

void ActionList::RemoveByTarget(const char* name) {
    // link addresses the pointer that leads to the current action, either m_head or a next field,
    // so removing the first action needs no special case. After a removal link stays put, as it
    // already leads to the following action.
    FireAction** link = &m_head;
    while (FireAction* action = *link) {
        if (name == nullptr || StrCmp(action->targetName.c_str(), name) == 0) {
            *link = action->next;
            FreeAction(action);
            --m_count;
        } else {
            link = &action->next;
        }
    }
}

void ActionList::Clear() {
    FreeActionChain(m_head);
    m_head = nullptr;
    m_count = 0;
}

// Times to fire count down even when no event could be allocated or the queue was full.
void ActionList::Fire(const Variant& params, BaseEntity* activator, BaseEntity* caller) {
    if (m_head == nullptr) return;
    const EntityId activatorId = activator != nullptr ? activator->m_id : kNoEntity;
    const EntityId callerId = caller != nullptr ? caller->m_id : kNoEntity;
    FireAction** link = &m_head;
    while (FireAction* action = *link) {
        if (ActionEvent* event = ActionEvent::AllocEvent()) {
            event->sender = callerId;
            event->activator = activatorId;
            // The name is resolved at firing, so a delayed event keeps the entity found now. A
            // name that finds nothing still queues an event, without a target.
            BaseEntity* target = ActionEvent::FindTarget(action->targetName.c_str(), activator, caller);
            event->target = target != nullptr ? target->m_id : kNoEntity;
            event->targetName = action->targetName;
            event->actionName = action->actionName;
            event->delay = action->delay;
            if (!action->params.empty())
                event->params.SetString(action->params.c_str());
            else
                Variant::Copy(event->params, params);
            // The record belongs to the queue from here on, even when it is refused for lack of
            // room, so the result needs no handling.
            ActionEvent::Queue(event);
        } else {
            ACTION_LOG_ERROR("ActionList::Fire: no memory for the event of action '%s' of target '%s'",
                             action->actionName.c_str(), action->targetName.c_str());
        }
        // A stored 0 goes to -1 here and the action stays for good. The count
        // wraps past the int range (a file may hold any number).
        if (action->timesToFire != FireAction::kUnlimited &&
            (action->timesToFire = int32_t(uint32_t(action->timesToFire) - 1u)) == 0) {
            *link = action->next;
            // Reached when the count drops from 1 to 0: an action stored with 2 survives its first
            // firing and leaves on the second.
            FreeAction(action);
            --m_count;
        } else {
            link = &action->next;
        }
    }
}

uint32_t ActionList::GetLiveActionCount() {
    return ActionPool().LiveCount();
}

void ActionList::ReleasePool() {
    // Records still held by a list keep their pages: freeing them would leave
    // the list pointing into freed memory.
    if (ActionPool().LiveCount() == 0) ActionPool().FreeAll();
}

// The default Variant holds no value, so only actions with parameters of their own pass any on.
void BaseEntity::FireOutput(ActionList& output, BaseEntity* activator, BaseEntity* caller) {
    output.Fire(Variant(), activator, caller);
}

} // namespace kyv::ai
