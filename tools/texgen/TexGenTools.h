#pragma once
// The tool textures that kyvtexgen writes as textures/misc/<name>.tga: the
// debug views draw invisible gameplay volumes (clip boxes, triggers,
// checkpoints, force fields, water) with them. Each is a small texture of
// one flat, half-transparent colour, distinct per kind. Names are the data
// names (lower case) in the game's slot order. Header-only, so the tests
// lay out the same files.
#include <cstdint>
#include <vector>

namespace kyv::texgen {

struct ToolTexture {
    const char* name; // below textures/misc/, without extension
    uint32_t colour;  // A8R8G8B8
};

constexpr uint32_t kToolTextureEdge = 16;

constexpr ToolTexture kToolTextures[] = {
    {"toolstrigger", 0x80E08020u},     {"toolstriggerhurt", 0x80E02020u}, {"toolsclip", 0x80A020A0u},
    {"toolsplayerclip", 0x80C060C0u},  {"toolsnpcclip", 0x8060A0C0u},     {"toolsclipallbutlos", 0x80806080u},
    {"toolsphysicsclip", 0x8040C0A0u}, {"toolvehicleclip", 0x80C0C040u},  {"toolscheckpoint", 0x8020C020u},
    {"toolsforcefield", 0x802060E0u},  {"toolsobstacle", 0x80808080u},    {"toolswater", 0x802080C0u},
};

// The texture's A8R8G8B8 pixels, rows top first.
inline std::vector<uint32_t> ToolTexturePixels(const ToolTexture& t) {
    return std::vector<uint32_t>(size_t(kToolTextureEdge) * kToolTextureEdge, t.colour);
}

} // namespace kyv::texgen
