// The shader parameter table and its name lookup.
#include "render/ShaderParams.h"

#include <cstring>

namespace kyv::rend {

namespace {

// Maps parameter ids to a name, a global flag and a value type, and finds an id from its name. The
// row number is the id, so rows must stay in ParamId order, with the 18 globals first to agree
// with IsGlobalParam. A row left out would still compile but shift the later ids and leave a null
// name at the end. Both lookups fall back to PARAM_UNDEF, whose row is the last.
constexpr ParamInfo kParamTable[kParamIdCount] = {
    {"ViewMatrixInv", true, PARAM_Float4Array},
    {"ViewProjMatrix", true, PARAM_Float4Array},
    {"ViewerPos", true, PARAM_Float4},
    {"GlobalTime", true, PARAM_Float4},
    {"ScreenSize", true, PARAM_Float4},
    {"FogTerm", true, PARAM_Float4},
    {"FogColor", true, PARAM_Float4},
    {"LightDir", true, PARAM_Float4},
    {"SpecularColor", true, PARAM_Float4},
    {"ProjectionData", true, PARAM_Float4},
    {"FalloffDist", true, PARAM_Float4},
    {"WrapOffset", true, PARAM_Float4Array},
    {"ShadowMatrix", true, PARAM_Float4Array},
    {"ShadowProps", true, PARAM_Float4},
    {"DepthSampler", true, PARAM_Sampler},
    {"ShadowMapSampler", true, PARAM_Sampler},
    {"ShadowMapSampler2", true, PARAM_Sampler},
    {"BackBufferSampler", true, PARAM_Sampler},
    {"InstanceData", false, PARAM_Float4Array},
    {"BonesTransform", false, PARAM_Float4Array},
    {"WorldPosition", false, PARAM_Float4},
    {"LightsPos", false, PARAM_Float4Array},
    {"LightsColors", false, PARAM_Float4Array},
    {"LightsSize", false, PARAM_Float4Array},
    {"SpecPower", false, PARAM_Float4},
    {"ParallaxScaleBias", false, PARAM_Float4},
    {"ProjLights", false, PARAM_Float4Array},
    {"ProjColors", false, PARAM_Float4Array},
    {"IrradianceCoefs", false, PARAM_Float4Array},
    {"Transparency", false, PARAM_Float},
    {"UserParam0_Float4", false, PARAM_Float4},
    {"UserParam1_Float4", false, PARAM_Float4},
    {"UserParam2_Float4", false, PARAM_Float4},
    {"UserParam3_Float4", false, PARAM_Float4},
    {"UserParam4_Float4", false, PARAM_Float4},
    {"UserParam5_Float4", false, PARAM_Float4},
    {"UserParam0_Float", false, PARAM_Float},
    {"UserParam1_Float", false, PARAM_Float},
    {"UserParam2_Float", false, PARAM_Float},
    {"UserParam3_Float", false, PARAM_Float},
    {"DiffuseSampler", false, PARAM_Sampler},
    {"Diffuse2Sampler", false, PARAM_Sampler},
    {"DetailSampler", false, PARAM_Sampler},
    {"Detail2Sampler", false, PARAM_Sampler},
    {"NormalSampler", false, PARAM_Sampler},
    {"EnvSampler", false, PARAM_Sampler},
    {"AmbOcclSampler", false, PARAM_Sampler},
    {"LightmapSampler", false, PARAM_Sampler},
    {"ColormapSampler", false, PARAM_Sampler},
    {"ProjLightsSamplers", false, PARAM_SamplerArray},
    {"UserSampler1", false, PARAM_Sampler},
    {"UserSampler2", false, PARAM_Sampler},
    {"UNDEF_PARAM", false, PARAM_Float},
};

} // namespace

// The reference is to static data and stays valid for the whole run.
const ParamInfo& GetParamInfo(uint32_t id) {
    return kParamTable[id < kParamIdCount ? id : PARAM_UNDEF];
}

// Compares lengths before bytes, so text may be a slice of a larger buffer without a terminator,
// and a prefix does not match: 16 characters of "ShadowMapSampler2" find ShadowMapSampler, id 15,
// while all 17 find id 16. The scan stops before the UNDEF_PARAM row, and an unknown name gives
// the same id as that row.
uint32_t FindParamId(const char* text, size_t length) {
    if (!text) return PARAM_UNDEF;
    for (uint32_t id = 0; id < kNamedParamCount; ++id) {
        const char* name = kParamTable[id].name;
        if (std::strlen(name) == length && std::memcmp(name, text, length) == 0) return id;
    }
    return PARAM_UNDEF;
}

// The null test has to come first because strlen needs a real, terminated string.
uint32_t FindParamId(const char* name) {
    if (!name) return PARAM_UNDEF;
    return FindParamId(name, std::strlen(name));
}

} // namespace kyv::rend
