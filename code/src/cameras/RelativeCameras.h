#pragma once
// The named table of camera offsets relative to an entity, read from
// "cameras/relative_cams.xml": each entry places an eye (Dist) and a
// look-at point (Focus) relative to a reference point of an entity, turned
// with the entity. Offsets point from the camera towards the entity: a point
// at offset v from P on an entity of world rotation R is P - v R.
//
// The file:
//
//     <RelativeCameras>
//       <Camera Name="fps9" Dist="0 -0.4 0.3" Focus="0 0 -10"/>
//       ...
//     </RelativeCameras>
//
// Element and attribute names match in any case; entries are read in file
// order. Dist and Focus are "%f %f %f": a missing attribute, a component the
// text does not give and a component that is not a finite number are 0. A
// missing Name is the empty name. A name given twice logs "Duplicated camera
// entry in %s" and the later entry replaces the earlier.
//
// Names compare byte for byte. Main thread only.
#include <map>
#include <string>

#include "core/Math.h"

namespace kyv {

struct RelativeCameraEntry {
    Vec3 dist{0.0f, 0.0f, 0.0f};  // eye offset
    Vec3 focus{0.0f, 0.0f, 0.0f}; // look-at offset
};

class RelativeCameraContainer {
public:
    static constexpr const char* kDefaultFile = "cameras/relative_cams.xml";

    // Empties the table, then reads the file. A null name stops after the
    // emptying (true). False, the table left empty, when the document cannot
    // be loaded or its root is not RelativeCameras (each with an ERROR line).
    bool Load(const char* fileName);
    // The same from text in memory; name is the file name the messages give.
    bool LoadFromMemory(const void* data, size_t size, const char* name);
    void Clear() { m_entries.clear(); }
    // The entry of that name, or null. The pointer stays valid until the
    // next Load or Clear.
    const RelativeCameraEntry* Get(const char* name) const;
    size_t GetCount() const { return m_entries.size(); }

private:
    class Reader;

    std::map<std::string, RelativeCameraEntry> m_entries;
};

// Reads "%f %f %f" from text into out; components the text does not give,
// and components that are not finite, are 0. A null text gives (0, 0, 0).
Vec3 ReadRelativeOffset(const char* text);

} // namespace kyv
