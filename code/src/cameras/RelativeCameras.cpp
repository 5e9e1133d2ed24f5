// The relative cameras' table and its file.
#include "cameras/RelativeCameras.h"

#include <cmath>
#include <cstdio>

#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/Xml.h"

namespace kyv {

namespace {

// The first child element of that name, in any case.
pugi::xml_node FirstChildNamed(const pugi::xml_node& parent, const char* name) {
    // Text and comment nodes between the elements are passed over, as only element nodes are
    // compared.
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && StrIEqual(child.name(), name)) return child;
    return {};
}

pugi::xml_node NextSiblingNamed(const pugi::xml_node& node, const char* name) {
    for (pugi::xml_node next = node.next_sibling(); next; next = next.next_sibling())
        if (next.type() == pugi::node_element && StrIEqual(next.name(), name)) return next;
    return {};
}

// The attribute's text, null when the element has none of that name.
const char* AttributeNamed(const pugi::xml_node& node, const char* name) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (StrIEqual(a.name(), name)) return a.value();
    return nullptr;
}

// Keeps infinities and not-a-number, which sscanf can read from text, out of the camera offsets.
float FiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

} // namespace

// Reading stops at the first component that is no number: "1 2" gives (1, 2, 0) and "1 x 3" gives
// (1, 0, 0). Null text gives zero, so a missing attribute is no error.
Vec3 ReadRelativeOffset(const char* text) {
    // Zero first: sscanf writes only the components it reads.
    float v[3] = {0.0f, 0.0f, 0.0f};
    if (text != nullptr) std::sscanf(text, "%f %f %f", &v[0], &v[1], &v[2]);
    return {FiniteOrZero(v[0]), FiniteOrZero(v[1]), FiniteOrZero(v[2])};
}

// The part both loads share once a document is parsed; it adds to the table and leaves clearing to
// them.
class RelativeCameraContainer::Reader {
public:
    static bool Read(RelativeCameraContainer& table, xml::Document& document, const char* fileName) {
        const pugi::xml_node root = FirstChildNamed(document.Root(), "RelativeCameras");
        // Only a missing root fails the load; a root without any Camera element gives an empty
        // table and succeeds.
        if (!root) {
            KYV_LOG_ERROR("RelativeCameraContainer::Load: no RelativeCameras element in '%s'", fileName);
            return false;
        }
        for (pugi::xml_node camera = FirstChildNamed(root, "Camera"); camera;
             camera = NextSiblingNamed(camera, "Camera")) {
            const char* name = AttributeNamed(camera, "Name");
            RelativeCameraEntry entry;
            entry.dist = ReadRelativeOffset(AttributeNamed(camera, "Dist"));
            entry.focus = ReadRelativeOffset(AttributeNamed(camera, "Focus"));
            // A camera without a name is stored under the empty one, so a second nameless camera
            // counts as a duplicate.
            auto [slot, added] = table.m_entries.try_emplace(name != nullptr ? name : "", entry);
            if (!added) {
                KYV_LOG_ERROR("Duplicated camera entry in %s", fileName);
                // The later entry wins; try_emplace has left the earlier one in place, so it is
                // overwritten here.
                slot->second = entry;
            }
        }
        return true;
    }
};

bool RelativeCameraContainer::Load(const char* fileName) {
    // Cleared before anything can fail, so a failed load does not leave the previous file's
    // cameras in use.
    Clear();
    // No file name is a valid request for an empty table.
    if (fileName == nullptr) return true;
    xml::Document document;
    if (!document.Load(fileName)) {
        KYV_LOG_ERROR("RelativeCameraContainer::Load: cannot load '%s'", fileName);
        return false;
    }
    return Reader::Read(*this, document, fileName);
}

bool RelativeCameraContainer::LoadFromMemory(const void* data, size_t size, const char* name) {
    Clear();
    // The name serves the log messages only, so null is acceptable here, unlike null data.
    if (name == nullptr) name = "";
    xml::Document document;
    if (data == nullptr || !document.LoadFromMemory(data, size)) {
        KYV_LOG_ERROR("RelativeCameraContainer::Load: cannot load '%s'", name);
        return false;
    }
    return Reader::Read(*this, document, name);
}

const RelativeCameraEntry* RelativeCameraContainer::Get(const char* name) const {
    if (name == nullptr) return nullptr;
    const auto found = m_entries.find(name);
    // Points into the table itself, so it must not be kept across a load, which clears the entries
    // first.
    return found != m_entries.end() ? &found->second : nullptr;
}

} // namespace kyv
