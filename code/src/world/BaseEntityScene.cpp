// Placeholder bodies; the scene attribute and save-state code replaces them.
#include "world/BaseEntity.h"

#include "core/BinaryBuffer.h"
#include "core/Xml.h"
#include "world/EntityDefs.h"

namespace kyv::ai {

bool BaseEntity::Save(xml::Node& node) {
    // Tested before any attribute is added, so an empty node is left as it was.
    if (node.IsEmpty()) return false;
    node.append_attribute("Name").set_value(m_name.c_str());
    // An entity without a definition still gets the attribute, with a marker text that a reader
    // must not take for a definition's name.
    node.append_attribute("Def").set_value(m_def != nullptr ? m_def->GetName() : "***No EntityDef***");
    // The result is that of SaveProperties, so on false the node may already hold Name and Def.
    return SaveProperties(node);
}

bool BaseEntity::Load(const xml::Node& node) { return LoadProperties(node); }

bool BaseEntity::PostLoad() { return true; }

bool BaseEntity::SaveState(BinaryBuffer& image) {
    (void)image;
    return true;
}

bool BaseEntity::RestoreState(BinaryBuffer& image) {
    (void)image;
    return true;
}

} // namespace kyv::ai
