#pragma once
// Attribute access shared by the world's scene XML writers and readers (the
// entities' attributes, the level commands' saves). Plain text in and out;
// the float reader is here, the other numeric and yes/no readers live with
// their users (GetXmlAttributeUInt in EntityContainer.h, XmlGetBoolAttribute
// in DataDesc.h). Main thread only.
#include "core/Xml.h"

namespace kyv::ai {

// Sets the attribute's value, appending the attribute when the node lacks
// it. False (node unchanged) for the empty node, a null name, or when the
// library cannot allocate; a null text is written as "".
bool SetXmlAttribute(xml::Node& node, const char* name, const char* text);

// The attribute's value ("" when it has none); null when the node has no
// such attribute (or is the empty node, or the name is null).
const char* GetXmlAttribute(const xml::Node& node, const char* name);

// The attribute's value read with StrToFloat (an empty value, or one that
// does not start with a number, reads as 0). Names compare case-sensitively
// and the first attribute of the name counts. False, out untouched, for the
// empty node, a null name or a node without the attribute.
bool XmlGetFloatAttribute(const xml::Node& node, const char* name, float& out);

} // namespace kyv::ai
