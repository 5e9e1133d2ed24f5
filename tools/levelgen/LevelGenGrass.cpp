// The grass.dat writer (see LevelGenGrass.h for the layout).
#include "tools/levelgen/LevelGenGrass.h"

#include <bit>
#include <filesystem>
#include <fstream>

namespace kyv::levelgen {

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void PutF32(std::vector<uint8_t>& out, float v) {
    PutU32(out, std::bit_cast<uint32_t>(v));
}

// A name field: its size word, the characters and the terminator.
void PutName(std::vector<uint8_t>& out, const std::string& name) {
    // The size counts the terminator, so an empty name is written as size 1 and a single zero
    // byte.
    PutU32(out, uint32_t(name.size() + 1));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

// Lets both passes over the runs treat a missing area or kind as empty, so the nested vectors may
// be shorter than areas x kindCount. The pointer refers into desc and lasts only as long as it
// does.
const std::vector<GrassInstanceDesc>* Run(const GrassFileDesc& desc, size_t area, uint32_t kind) {
    if (area >= desc.runs.size() || kind >= desc.runs[area].size()) return nullptr;
    return &desc.runs[area][kind];
}

} // namespace

std::vector<uint8_t> EncodeGrassFile(const GrassFileDesc& desc) {
    std::vector<uint8_t> out;
    PutU32(out, kGrassFileSignature);
    PutName(out, desc.descriptionPath);
    PutU32(out, uint32_t(desc.areas.size()));
    for (const GrassAreaDesc& area : desc.areas) {
        PutName(out, area.colormap);
        for (float v : area.centre) PutF32(out, v);
        for (float v : area.halfExtent) PutF32(out, v);
        PutF32(out, area.angle);
    }
    // The row count of the table is the area count again. It is written even for a file without
    // instances, because the placed flag comes after it.
    PutU32(out, uint32_t(desc.areas.size()));
    PutU32(out, desc.kindCount);
    PutU32(out, desc.placed ? 1u : 0u);
    if (!desc.placed) return out;
    // The whole count table precedes the first instance. An instance carries no area or kind, so
    // the second pass must use this same order: with 2 areas and 3 kinds, area 1, kind 2 is entry
    // 5 and its run is the last.
    for (size_t a = 0; a < desc.areas.size(); ++a)
        for (uint32_t k = 0; k < desc.kindCount; ++k) {
            const std::vector<GrassInstanceDesc>* run = Run(desc, a, k);
            PutU32(out, run != nullptr ? uint32_t(run->size()) : 0u);
        }
    for (size_t a = 0; a < desc.areas.size(); ++a)
        for (uint32_t k = 0; k < desc.kindCount; ++k) {
            const std::vector<GrassInstanceDesc>* run = Run(desc, a, k);
            if (run == nullptr) continue;
            for (const GrassInstanceDesc& g : *run)
                for (float v : {g.x, g.y, g.z, g.size, g.angle, g.windIndex, g.tint, g.reserved}) PutF32(out, v);
        }
    return out;
}

bool WriteGrassFile(const GrassFileDesc& desc, const std::string& path) {
    const std::filesystem::path file(path);
    std::error_code error;
    // The error code keeps this call from throwing; a folder that could not be made shows up when
    // the open below fails.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
    const std::vector<uint8_t> image = EncodeGrassFile(desc);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    // Closed before the answer: a short file's bytes reach the disk only here.
    out.close();
    return !out.fail();
}

} // namespace kyv::levelgen
