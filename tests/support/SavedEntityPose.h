#pragma once
// An entity's pose as an entity file written by testMapSave keeps it: the
// position and the rotation quaternion (x y z w) of the named entity, for
// the end-to-end runs that compare two saves.
#include <cstdio>
#include <string>

#include <pugixml.hpp>

namespace kyv::test {

struct SavedEntityPose {
    float pos[3] = {};
    float rot[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// False when the file, the entity or a readable Pos is missing; a missing
// Rot is the identity.
inline bool ReadSavedEntityPose(const std::string& path, const char* name, SavedEntityPose& out) {
    pugi::xml_document saved;
    if (!saved.load_file(path.c_str())) return false;
    const pugi::xml_node entity =
        saved.child("Scene").child("EntityContainer").find_child_by_attribute("Entity", "Name", name);
    if (!entity) return false;
    if (std::sscanf(entity.attribute("Pos").value(), "%f %f %f", &out.pos[0], &out.pos[1], &out.pos[2]) != 3)
        return false;
    const pugi::xml_attribute rot = entity.attribute("Rot");
    return !rot ||
           std::sscanf(rot.value(), "%f %f %f %f", &out.rot[0], &out.rot[1], &out.rot[2], &out.rot[3]) == 4;
}

} // namespace kyv::test
