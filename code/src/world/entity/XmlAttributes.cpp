// Attribute access for the world's scene XML.
#include "world/entity/XmlAttributes.h"

#include "core/StringUtils.h"

namespace kyv::ai {

// Writes and reads single attributes through pugixml; the float reader goes through
// GetXmlAttribute, so both readers treat an empty node, null name or missing attribute alike.
bool SetXmlAttribute(xml::Node& node, const char* name, const char* text) {
    if (node.empty() || name == nullptr) return false;
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) attribute = node.append_attribute(name);
    return attribute && attribute.set_value(text != nullptr ? text : "");
}

const char* GetXmlAttribute(const xml::Node& node, const char* name) {
    if (node.empty() || name == nullptr) return nullptr;
    const pugi::xml_attribute attribute = node.attribute(name);
    // The text belongs to the XML document, so the pointer lasts only until the attribute is
    // changed or removed.
    return attribute ? attribute.value() : nullptr;
}

bool XmlGetFloatAttribute(const xml::Node& node, const char* name, float& out) {
    const char* text = GetXmlAttribute(node, name);
    if (text == nullptr) return false;
    out = StrToFloat(text);
    return true;
}

} // namespace kyv::ai
