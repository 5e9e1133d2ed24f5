#pragma once
// The shader tool: turns the GLSL shader library of a data folder into the
// shader cache that the material manager loads at start-up (there is no
// shader compiler at run time). kyvshaders runs it on the laid-out data; the
// render tests run it on their fixture folders.
//
// What it does, in order:
//  1. reads the register table of shaders\global.fx (its global parameter
//     section, with the renderer's own reader);
//  2. lists every shader key the patterns name: each materials\*.mmp is read
//     with the engine's pattern parser (after the .mmt value tables), and
//     each technique gives the key of its vertex and of its pixel shader
//     (defines sorted by name; a key past 255 characters is refused); the
//     patterns are read once per setting of the cvars they read through
//     "$name" (g_drawShadows off and on: the game reloads its patterns when
//     it changes); the keys "default_v" and "default" of shaders\default.fx
//     join them;
//  3. translates each key's source into a shader image (GfxShader.h: GLSL
//     plus the table of constants it reads), placing its parameters on
//     registers;
//  4. checks that every technique's shaders read only parameters its pattern
//     describes (or globals), then compiles every image and links every
//     technique's pair on a GL device (offscreen when there is no display),
//     failing with the GLSL log;
//  5. writes shaders_cache/shaders.sc7 (identical images share one entry;
//     each name's hash is that of its source file) and
//     shaders_cache/cacheMap.dat, whose first token names the cache file.
// Every failure names the key or file it concerns; nothing is written then.
//
// Shader sources, in the shaders folder:
//  - <name>.fx holds both stages. Lines before the first stage marker are
//    common to both; a line "//@vertex" starts the vertex body, "//@pixel"
//    the pixel body. <name>.vs and <name>.ps hold one stage each, whole
//    (used when there is no <name>.fx).
//  - Bodies are GLSL as GfxShader.h defines them (inputs kyv_in*, output
//    kyv_outPosition, colours kyv_Color0..3), without #version. Before the
//    text the tool puts "#define KYV_VERTEX 1" or "#define KYV_PIXEL 1", one
//    "#define NAME VALUE" per define of the key, and the declarations of the
//    parameters; "#line" keeps GLSL messages on the file's own line numbers.
//  - Parameters are declared by their shader parameter names, one per line:
//        param float4 UserParam0_Float4;     a vec4
//        param float Transparency;           a float (x of its register)
//        param bool Name; / param int Name;  boolean / integer registers
//        param float4x4 ViewProjMatrix;      N = 1..4 rows: a matrix M with
//                                            M * v = v (a vecN taken as a row
//                                            vector) times the N rows, and
//                                            p * M = the vecN of dot(p, row)
//        param float4 LightsPos[8];          an array: LightsPos(i)
//        param float4x3 BonesTransform[32];  an array of matrices: BonesTransform(i)
//        param sampler2D DiffuseSampler;     also samplerCube, sampler3D
//        param sampler2D ProjLightsSamplers[3];
//                                            a sampler array: N consecutive
//                                            sampler registers, one uniform
//                                            each; element k reads
//                                            ProjLightsSamplers(k) with k a
//                                            literal number (GLSL 3.30 indexes
//                                            samplers by constants only: the
//                                            macro pastes k onto
//                                            ProjLightsSamplers_k). Only
//                                            parameters the table types as
//                                            sampler arrays, always sized; a
//                                            plain sampler takes no size.
//    A declaration line is taken out of the GLSL (an empty line stays) and
//    applies whatever #if surrounds it. Declarations in the common part
//    apply to both stages. Each declaration is one constant of the image's
//    table, named by the parameter.
//
// Register placement, per stage:
//  - a global parameter (ViewProjMatrix, FogColor, DepthSampler ...) sits on
//    the register global.fx gives that stage; a stage for which global.fx
//    says 1024 cannot declare it, nor may a declaration span more registers
//    than global.fx gives;
//  - other parameters take the lowest free registers of their kind (float4,
//    bool, int, sampler) that no global parameter of global.fx and no other
//    declaration of the shader uses. Samplers are pixel-stage only (0..15);
//    global samplers sit on high registers so that 0..3 stay for materials.
//  - float4 registers 0..254 in the vertex stage (255 means "none" in a
//    binding word) and 0..223 in the pixel stage, bool and int registers
//    0..15; at most 38 declarations per shader. A sampler array's elements
//    sit on consecutive registers (its constant: the first, and the count).
//
// Main thread only. Reads through the program's file server (which must
// index the data folder) and logs through the program's log.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/GfxShader.h"
#include "render/MaterialPattern.h"
#include "render/ShaderParams.h"

namespace kyv::gfx {
class Device;
}

namespace kyv::shadertool {

constexpr const char* kShadersFolder = "shaders\\";
constexpr const char* kMaterialsFolder = "materials\\";
constexpr const char* kCacheFolder = "shaders_cache";
// The cache's data name as cacheMap.dat gives it: forward slashes read the
// same whether or not the reader resolves backslash escapes.
constexpr const char* kCacheDataName = "shaders_cache/shaders.sc7";
constexpr const char* kCacheMapName = "shaders_cache/cacheMap.dat";
// The text of cacheMap.dat naming a cache: its data name quoted, one line
// (the game takes only a data name there).
std::string CacheMapText(const char* cacheDataName);

constexpr uint32_t kVertexFloatRegisters = 255; // 255 means "unused" in a binding word
constexpr uint32_t kPixelFloatRegisters = 224;
constexpr uint32_t kFlagRegisters = 16; // bool and int registers per stage
constexpr uint32_t kPixelSamplers = 16;

// The registers global.fx gives the global parameters: one binding word per
// global id (kUnboundBinding for ids it does not declare).
struct GlobalRegisters {
    uint32_t bindings[rend::kGlobalParamCount];
    GlobalRegisters();
};

// Reads the global parameter section of a global.fx text. False (error set)
// when the section markers are missing or the reader logged an error.
bool ReadGlobalRegisters(const std::string& globalFx, GlobalRegisters* out, std::string* error);

// One stage of a source file translated for one key. False (error set, with
// the file's line) for a missing stage body, a malformed or unknown
// parameter, a placement that does not fit.
bool TranslateStage(const std::string& sourceText, bool bothStages, gfx::ShaderStage stage,
                    const std::vector<rend::ShaderDefine>& defines, const GlobalRegisters& globals,
                    gfx::ShaderCode* out, std::string* error);

// A shader the cache must hold.
struct ShaderRequest {
    std::string name;                        // as the pattern gives it
    std::vector<rend::ShaderDefine> defines; // sorted by name
    bool vertex = false;
    std::string key; // rend::ShaderKey of the above
};

// The keys to build and the pairs to link. Keys are unique; pairs name keys
// by index, each with where it comes from ("pattern 'x' technique 2").
struct KeyList {
    std::vector<ShaderRequest> shaders;
    struct Pair {
        uint32_t vertex = 0, pixel = 0;
        std::string origin;
        // The parameter ids the pattern describes; the shaders may read no
        // other non-global parameter. Not checked for the default material.
        std::vector<uint32_t> described;
        bool checkDescribed = false;
    };
    std::vector<Pair> pairs;
};

// Lists the keys of every materials\*.mmp of the file server and of the
// default shaders. False (error set) for a pattern that does not load, that
// the parser refuses or logs an error about, or a technique without a vertex
// or pixel shader name.
bool ListShaderKeys(KeyList* out, std::string* error);

struct BuildOptions {
    // The data folder on disk: the outputs go to its shaders_cache folder and
    // are entered into the file server's index.
    std::string dataFolder;
    // Compile and link on a GL device. Without, the images are only
    // translated (their GLSL is not checked).
    bool linkCheck = true;
    // The device to check with; null makes a GL device of its own for the run
    // (before any other GL device of the process: it becomes current).
    gfx::Device* device = nullptr;
};

struct BuildReport {
    std::string error;       // the failure, naming its key or file
    uint32_t keyCount = 0;   // names in the cache
    uint32_t entryCount = 0; // distinct images
    uint32_t sourceHash = 0;
    uint32_t globalHash = 0;
};

// The whole run. False with report->error set on the first failure.
bool BuildShaderCache(const BuildOptions& options, BuildReport* report);

} // namespace kyv::shadertool
