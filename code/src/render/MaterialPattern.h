#pragma once
// Material patterns: the parsed .mmp files of the materials folder. A pattern
// says which shader parameters its materials have and where each lives
// (pattern, material or instance), which vertex format it expects, and its
// techniques: one drawing pass each, with its render pass, vertex and pixel
// shader and their defines, up to 16 render states, and a condition on an
// instance's pins word that decides when the technique is used.
//
// Limits: 23 parameter descriptions, 16 vertex conditions, 16 defines per
// shader, 640 bytes of define text per technique, 31-character shader names,
// 65,535 techniques; past them the file is refused with a Lexan error. At
// most 5 techniques are selected for one pins word (a sixth is dropped; one
// ERROR line per pattern).
//
// Patterns are made and reloaded on the main thread; technique selection and
// validation also run on the render task.
#include <atomic>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "render/MaterialParams.h"

namespace kyv {
class Lexan;
}

namespace kyv::rend {

struct Material;
struct ShaderRecord;
struct MaterialPattern;

constexpr uint32_t kMaxParamDescriptions = 23;
constexpr uint32_t kMaxVertexConditions = 16;
constexpr uint32_t kMaxShaderDefines = 16;
constexpr uint32_t kDefineTextSize = 640;
constexpr uint32_t kMaxShaderNameLength = 31;
constexpr uint32_t kMaxSelectedTechniques = 5;
// Techniques of one pattern: their indices are 16-bit.
constexpr uint32_t kMaxPatternTechniques = 65535;
constexpr uint32_t kRenderPassCount = 13;
constexpr uint32_t kDefaultRenderPass = 5; // opacity
constexpr uint8_t kNoSlot = 255;

// The pass keywords, by pass index (0..12).
const char* RenderPassName(uint32_t pass);
// The pass of a keyword; -1 when none.
int32_t FindRenderPass(const char* name);

struct ShaderDefine {
    std::string name;
    std::string value; // the number's text, or "1"
};

struct Technique {
    MaterialPattern* pattern = nullptr;
    std::string pixelShaderName;
    ShaderRecord* pixelShader = nullptr;
    std::vector<ShaderDefine> pixelDefines;
    std::string vertexShaderName;
    ShaderRecord* vertexShader = nullptr;
    std::vector<ShaderDefine> vertexDefines;
    uint32_t defineBytes = 0; // define text used, as the 640-byte limit counts it
    RenderStatePair states[16];
    uint32_t stateMask = 0;
    uint32_t bindings[kMaxParamDescriptions] = {};
    uint16_t bindingCount = 0;
    uint32_t globalsRead = 0; // a bit per global parameter id its shaders read (set with the bindings)
    std::atomic<bool> valid{false}; // published once the shaders and bindings are set
    uint32_t renderPass = kDefaultRenderPass;
    uint16_t pixelShaderSortId = 0;
    uint16_t techniqueIdCopy = 0;
    uint32_t techniqueId = 0;

    // Empty technique with the next technique id and pass 5.
    static void Init(Technique* technique);
    // Shader records and constant binding (ShaderRecord.cpp).
    static bool BindShaders(Technique* technique);
    static bool BindConstants(Technique* technique);
};

struct PinCondition {
    uint32_t value = 0;
    uint32_t mask = 0;
};

struct VertexCondition {
    uint32_t value = 0;
    uint32_t mask = 0;
    uint32_t format = 0;
};

struct MaterialPattern {
    std::vector<MaterialParam*> descriptions; // owned
    std::vector<uint8_t> materialSlots;        // description index per material slot
    std::vector<uint8_t> instanceSlots;        // description index per instance slot
    uint8_t descriptionCount = 0;
    uint8_t materialSlotCount = 0;
    uint8_t instanceSlotCount = 0;
    std::vector<Technique*> techniques; // owned, file order
    std::vector<PinCondition> conditions;
    uint16_t techniqueCount = 0;
    uint8_t maxInstances = 0;
    std::vector<Material*> materials;
    uint8_t paramMap[kNamedParamCount][3]; // description, material slot, instance slot; 255 none
    uint32_t vertexConditionCount = 0;
    VertexCondition vertexConditions[kMaxVertexConditions];
    uint32_t vertexFormat = 1;
    std::string name;
    std::atomic<bool> selectionOverflowLogged{false}; // the dropped-technique ERROR is logged once

    MaterialPattern();
    ~MaterialPattern();
    MaterialPattern(const MaterialPattern&) = delete;
    MaterialPattern& operator=(const MaterialPattern&) = delete;

    // Reads a whole .mmp text. False (the caller destroys the pattern) after
    // a Lexan error that fails the file: a second "params", a statement of a
    // section outside one, a missing "{", a failing condition, description
    // or render state, a text ending inside a technique, or a limit passed.
    // After "Unknown vertex type", "Unknown render pass", "Undeclared
    // identifier" and "Too many param descriptions" reading stops and the
    // pattern keeps what was read (true).
    static bool Parse(const char* name, MaterialPattern* pattern, Lexan& lexan);
    // Reads the file again into the pattern: the k-th technique block into
    // the k-th technique, descriptions and vertex formats kept. False (the
    // pattern as far as it was read) when the "params" count differs (ERROR
    // line) or a technique fails.
    static bool Reload(Lexan& lexan, MaterialPattern* pattern);
    // One "technique" block after the keyword: name, "{", statements, "}".
    // value and mask start as 0 and the Invisible bit.
    static bool ParseTechnique(MaterialPattern* pattern, Lexan& lexan, Technique* technique, uint32_t& value,
                               uint32_t& mask);
    static void BuildSlotMaps(MaterialPattern* pattern);
    // Binds the technique's shaders and constants on first use and keys the
    // pattern's materials for it; false when a shader fell back or a
    // constant stayed unbound (the technique is still drawn), or no such index.
    static bool ValidateTechnique(MaterialPattern* pattern, uint32_t index);
    // Every technique; an ERROR line for each that fails.
    static bool ValidateAll(MaterialPattern* pattern);
    // Frees descriptions and techniques; warns when materials remain, which
    // are detached (their pattern null) but not freed.
    static void Destroy(MaterialPattern* pattern);
    // Writes the indices of the techniques whose condition the pins meet
    // (validating each on first use) to out, which holds
    // kMaxSelectedTechniques; returns their count. A further match is dropped
    // (one ERROR line per pattern).
    static uint32_t SelectTechniques(MaterialPattern* pattern, uint32_t pins, uint16_t* out);
    // A new material (reference count 0) at the end of the pattern's list.
    static Material* CreateMaterial(MaterialPattern* pattern);

    // The description, material and instance slot of a parameter id (255 none).
    uint8_t DescriptionOf(uint32_t id) const { return id < kNamedParamCount ? paramMap[id][0] : kNoSlot; }
    uint8_t MaterialSlotOf(uint32_t id) const { return id < kNamedParamCount ? paramMap[id][1] : kNoSlot; }
    uint8_t InstanceSlotOf(uint32_t id) const { return id < kNamedParamCount ? paramMap[id][2] : kNoSlot; }
    // The vertex format for pins: the first vertex condition met, else the default.
    uint32_t VertexFormatFor(uint32_t pins) const;
};

// Conditions: "{ pin [n] ... }" or pins up to the end of the line (or a
// "}" on it). A pin without number means 1. False after the Lexan error
// "Unknown pin or CVar name '%s'" or a text ending inside the braces.
bool ParseConditions(Lexan& lexan, uint32_t& value, uint32_t& mask);

// The lock (recursive) of technique validation, which may run on the render
// task: changes to a pattern's material list and to the manager's pattern map
// and sort ids take it too.
std::recursive_mutex& MaterialLock();

// The technique-id counter (below 65,536): when full the material manager
// renumbers every sort id first (RecalcSortKeys).
uint32_t NextTechniqueId();
void ResetTechniqueIdCounter(uint32_t next);

} // namespace kyv::rend
