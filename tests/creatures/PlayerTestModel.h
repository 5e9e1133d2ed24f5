#pragma once
// The bones-only models of the player tests: a chain skeleton with the given
// bone names, 0.2 apart, in a unit box, written to models/test/<name> of a
// test data folder with an empty material file.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"

namespace kyv::test {

inline void WriteChainModel(const std::string& dataFolder, const char* name, const char* const* bones,
                            size_t count) {
    modeltool::ModelFileDesc model;
    model.header.slotCount = 0;
    for (int32_t axis = 0; axis < 3; ++axis) {
        model.header.boundsMin[axis] = -0.5f;
        model.header.boundsMax[axis] = 0.5f;
    }
    model.skeleton = modeltool::MakeChainSkeleton(count, 0.2f);
    for (size_t i = 0; i < count; ++i) model.skeleton.bones[i].name = bones[i];
    const std::string base = dataFolder + "/models/test/" + name;
    const std::vector<uint8_t> bytes = modeltool::WriteModel(model);
    std::ofstream(base + ".mdl", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(base + ".mdf") << "materials\n{\n}\n";
}

} // namespace kyv::test
