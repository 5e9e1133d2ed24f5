#pragma once
// Navigation mesh file writer: lays out navmesh.nmb images (little-endian)
// from a description, or from a short text. The kyvnavgen program, the
// navigation tests and the fuzz seeds use it; the overrides make the broken
// files those need. Pure functions; any thread.
//
// Text description, one item a line ('#' starts a comment, words are
// separated by blanks; whole numbers take a 0x prefix):
//   tag TEXT                  the tag's bytes (one word, at most 16; the rest
//                             zero), "VORLAX_NAV_MESH" by default
//   version N | hash N        the version (6) and scene hash (0) words
//   cellsize F                the cell size (8)
//   node CX CZ SX SZ HEIGHT   a node: first cell, size in cells, plane height;
//                             optional words after it:
//     normal NX NZ            the stored normal components (-32767..32767)
//     links FIRST COUNT       the link range; without it the range is the
//                             run of links whose `from` is this node, from
//                             the first such link
//     flags F                 the flag byte
//   link FROM TO SX SY SZ EX EY EZ    a link with its edge's two ends
// Overrides, for damaged files:
//   nodecount N | linkcount N     the count word written instead (signed)
//   extra N                       N more zero bytes at the end
//   cut N                         the image's last N bytes left off
// The parser refuses unknown words, bad numbers and missing values.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyv::navgen {

struct NodeDesc {
    float height = 0.0f;
    uint16_t cellX = 0;
    uint16_t cellZ = 0;
    int16_t normalX = 0;
    int16_t normalZ = 0;
    std::optional<int32_t> firstLink; // default: the first link from this node
    std::optional<uint8_t> linkCount; // default: the run of links from this node
    uint8_t flags = 0;
    uint8_t sizeX = 1;
    uint8_t sizeZ = 1;
};

struct LinkDesc {
    int32_t from = 0;
    int32_t to = 0;
    float start[3] = {0, 0, 0};
    float end[3] = {0, 0, 0};
};

struct NavMeshDesc {
    std::string tag = "VORLAX_NAV_MESH"; // its first 16 bytes, zero-padded
    uint32_t version = 6;
    uint32_t hash = 0;
    float cellSize = 8.0f;
    std::vector<NodeDesc> nodes;
    std::vector<LinkDesc> links;
    std::optional<int32_t> nodeCount; // written instead of the node count
    std::optional<int32_t> linkCount; // written instead of the link count
    uint32_t extra = 0;               // zero bytes appended
    uint32_t cut = 0;                 // bytes left off the end
};

// The .nmb image.
std::vector<uint8_t> EncodeNavMesh(const NavMeshDesc& mesh);
// Parses the text description; false with a message naming the line.
bool ParseDescription(const std::string& text, NavMeshDesc* out, std::string* error);

} // namespace kyv::navgen
