/*
 * Keeps an action list whose count only becomes 0 here, so its saved state is a single int32.
 */
#include "world/ActionList.h"

#include "core/BinaryBuffer.h"
#include "world/BaseEntity.h"

namespace kyv::ai {

bool ActionList::Save(xml::Node& node) const {
    (void)node;
    return true;
}

bool ActionList::Load(const xml::Node& node) {
    (void)node;
    return true;
}

bool ActionList::SaveState(BinaryBuffer& image) const { return image.WriteValue(m_count); }

bool ActionList::RestoreState(BinaryBuffer& image) {
    // Remembered before the read moves the position, so that a count other than 0 can be handed
    // back unread.
    const uint32_t start = image.GetReadPos();
    int32_t count = 0;
    if (!image.ReadValue(count)) return false;
    if (count != 0) {
        image.SetReadPos(start);
        return false;
    }
    m_count = 0;
    return true;
}

void ActionList::RemoveByTarget(const char* name) { (void)name; }

void ActionList::Clear() { m_count = 0; }

void BaseEntity::FireOutput(ActionList& output, BaseEntity* activator) { (void)output, (void)activator; }

} // namespace kyv::ai
