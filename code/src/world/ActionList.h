#pragma once
// The list of actions an entity output fires: what a level designer attached
// to the output in the level's Scene.xml. The actions themselves and their
// firing come with the action events; until then every list is empty, and
// the operations below are the ones the data description's walk calls on an
// output member (scene XML, save image, clearing by target). Main thread only.
#include <cstdint>

namespace kyv {
class BinaryBuffer;
namespace xml {
class Node;
} // namespace xml
} // namespace kyv

namespace kyv::ai {

class ActionList {
public:
    bool IsEmpty() const { return m_count == 0; }
    int32_t GetCount() const { return m_count; }

    // Writes the actions into the output's "ActionList" element; an empty
    // list writes nothing. True.
    bool Save(xml::Node& node) const;
    // Reads the "FireAction" children of an "ActionList" element; none are
    // kept yet. True.
    bool Load(const xml::Node& node);
    // The save image: the int32 count, then the actions (none yet).
    bool SaveState(BinaryBuffer& image) const;
    // Reads the int32 count. False, with the read position where it was, when
    // the count is not all there or is not 0 (actions this build cannot read).
    bool RestoreState(BinaryBuffer& image);
    // Drops the actions aimed at the named target (all of them for null).
    void RemoveByTarget(const char* name);
    // Gives every action back; the list is empty afterwards.
    void Clear();

private:
    int32_t m_count = 0;
};

} // namespace kyv::ai
