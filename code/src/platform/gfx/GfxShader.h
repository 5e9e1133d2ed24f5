#pragma once
// The byte image of a shader as the shader cache keeps it: GLSL source plus a
// small table of the constants the source reads, so the renderer can bind its
// parameters by register without parsing the source.
//
// Layout (little-endian): "KYVS", u32 version (1), u32 stage (0 vertex,
// 1 pixel), u32 constant count, u32 source size, then per constant
// {u8 name length, name bytes, u8 register set, u16 register index,
// u16 register count}, then the source bytes (no terminator).
//
// The source is the body of a GLSL 3.30 core shader without the #version
// line. The layer puts declarations before it:
//   both stages: uniform vec4 kyv_vc[256] / kyv_pc[224] (float registers),
//                uniform ivec4 kyv_vi[16] / kyv_pi[16] (integer registers),
//                uniform bool kyv_vb[16] / kyv_pb[16] (boolean registers);
//   vertex:  inputs kyv_inPosition, kyv_inBlendWeight, kyv_inBlendIndices,
//            kyv_inNormal, kyv_inColor1, kyv_inTangent, kyv_inBinormal,
//            kyv_inColor0, kyv_inTexCoord0..7 (vec4 each); the position
//            output kyv_outPosition in left-handed clip space (depth 0..1);
//   pixel:   outputs kyv_Color0..3; samplers are declared by the source as
//            kyv_s0..kyv_s15 (vertex stage: kyv_vs0..kyv_vs3) of any type.
// Matrices are rows of float registers: a row vector times a matrix.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kyv::gfx {

enum class ShaderStage : uint32_t { Vertex = 0, Pixel = 1 };

enum class RegisterSet : uint8_t { Bool = 0, Int4 = 1, Float4 = 2, Sampler = 3 };

struct ShaderConstant {
    std::string name;
    RegisterSet set = RegisterSet::Float4;
    uint16_t registerIndex = 0;
    uint16_t registerCount = 1;
};

struct ShaderCode {
    ShaderStage stage = ShaderStage::Vertex;
    std::vector<ShaderConstant> constants;
    std::string source;
};

constexpr uint32_t kShaderCodeVersion = 1;

// Builds the byte image of a shader.
std::vector<uint8_t> EncodeShaderCode(const ShaderCode& code);
// Reads a byte image; false for anything that is not a complete, consistent
// image (bad magic or version, counts beyond the data, a register set out of
// range, an empty name).
bool DecodeShaderCode(const void* data, size_t size, ShaderCode* out);

} // namespace kyv::gfx
