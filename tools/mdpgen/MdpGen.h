#pragma once
// Collision model writer: lays out collision images (version 10) and the
// .mdp chunk files that carry them (one chunk of kind 9) from a model
// description, given as records or as a short text. Mesh blocks carry an
// empty tree part (the loader builds the tree). Shared by the kyvmdpgen
// program, the physics tests and the fuzz seeds.
//
// Text description, one item a line ('#' starts a comment):
//   body NAME [pos X Y Z] [rot R0 .. R8]
//   sphere R | box HX HY HZ | capsule R H | wheel R | none
//   hull X Y Z X Y Z ...               (points, three numbers each)
//   mesh [indices16] [vertices3]       (then the lines below)
//   vertex X Y Z
//   triangle A B C
//   joint NAME
// Shape lines (the first word) may end with "material NAME", "pos X Y Z"
// and "rot R0 .. R8"; a shape belongs to the last body. Rotations are rows.
//
// Limits: the writer lays out whatever it is given (tests use it to make
// bad images too); the text parser refuses unknown words, bad numbers and
// shapes before a body. Pure functions; any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace kyv::mdpgen {

inline constexpr uint32_t kCollisionChunkKind = 9;
inline constexpr uint32_t kCollisionVersion = 10;
inline constexpr uint32_t kHeaderSize = 24;
inline constexpr uint32_t kBodySize = 68;
inline constexpr uint32_t kShapeSize = 76;
inline constexpr uint32_t kJointSize = 136;
inline constexpr uint32_t kHullHeadSize = 80;
inline constexpr uint32_t kMeshHeadSize = 240;

struct ShapeDesc {
    int32_t kind = 0; // 1 sphere, 2 box, 3 capsule, 4 wheel, 5 hull, 6 mesh
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float position[3] = {0, 0, 0};
    std::string label;
    std::string material = "Default";
    float params[3] = {0, 0, 0};
    std::vector<float> points;     // hull: x, y, z each
    std::vector<float> vertices;   // mesh: x, y, z each
    std::vector<uint32_t> indices; // mesh: three per triangle
    bool indices16 = false;        // mesh indices stored as u16
    bool vertices3 = false;        // mesh vertices stored as 3 floats
    bool emptyBlock = false;       // hull or mesh written with block size 0
};

struct BodyDesc {
    std::string name;
    std::string second;
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float position[3] = {0, 0, 0};
    std::vector<ShapeDesc> shapes;
};

struct ModelDesc {
    std::vector<BodyDesc> bodies;
    std::vector<std::string> joints; // joint names (the other bytes zero)
};

// Where the parts of an image lie (bytes from its start; blocks from the
// data area), for tests that damage one field.
struct ImageLayout {
    uint32_t shapesAt = 0;
    uint32_t jointsAt = 0;
    uint32_t stringsAt = 0;
    uint32_t dataAt = 0;
    std::vector<uint32_t> blockAt; // per shape in file order; 0 without a block
};

// The collision image (the chunk's data).
std::vector<uint8_t> EncodeCollisionImage(const ModelDesc& model, ImageLayout* layout = nullptr);
// A whole .mdp file: a chunk file with the image as its one kind-9 chunk.
// Empty when the chunk file cannot be laid out.
std::vector<uint8_t> EncodeMdpFile(const ModelDesc& model);

// Parses the text description. False with "line N: reason" in error.
bool ParseDescription(const std::string& text, ModelDesc* model, std::string* error);

// Little-endian overwrite of four bytes; nothing past the end.
void PatchU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

} // namespace kyv::mdpgen
