// The shader parameter table, its name lookup and the binding word.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render/ShaderParams.h"

namespace kyv::rend {
namespace {

TEST(ShaderParamsTest, NamesAreFoundByExactLengthAndCase) {
    struct Case {
        const char* text;
        size_t length; // 0: the whole text
        uint32_t id;
    };
    const Case cases[] = {
        {"ViewMatrixInv", 0, PARAM_ViewMatrixInv},
        {"BackBufferSampler", 0, PARAM_BackBufferSampler},
        {"UserParam5_Float4", 0, PARAM_UserParam0_Float4 + 5},
        {"UserParam3_Float", 0, PARAM_UserParam0_Float + 3},
        {"UserSampler2", 0, PARAM_UserSampler2},
        {"LightDirXYZ", 8, PARAM_LightDir}, // a name inside a longer text
        {"LightDir", 5, PARAM_UNDEF},       // a prefix is no name
        {"LightDirection", 0, PARAM_UNDEF},
        {"lightdir", 0, PARAM_UNDEF},
        {"UNDEF_PARAM", 0, PARAM_UNDEF},    // 52 has a name but is never found
        {"", 0, PARAM_UNDEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // With 0 in the table the length comes from strlen, so the empty text is looked up with
        // length 0 as well. "LightDirXYZ" with length 8 has to match on "LightDir" alone, so the
        // lookup can't wait for a terminator at the end of the name.
        const size_t length = c.length ? c.length : std::strlen(c.text);
        EXPECT_EQ(FindParamId(c.text, length), c.id);
    }
    // A null text gives the undefined id whether the length is left out or given as 4, so the
    // pointer has to be checked before a character is read.
    EXPECT_EQ(FindParamId(nullptr), uint32_t(PARAM_UNDEF));
    EXPECT_EQ(FindParamId(nullptr, 4), uint32_t(PARAM_UNDEF));
}

TEST(ShaderParamsTest, EveryNamedIdFindsItselfAndOnlyTheFirst18AreGlobal) {
    for (uint32_t id = 0; id < kNamedParamCount; ++id) {
        const ParamInfo& info = GetParamInfo(id);
        SCOPED_TRACE(info.name);
        EXPECT_EQ(FindParamId(info.name), id);
        EXPECT_EQ(info.global, id < kGlobalParamCount);
        EXPECT_EQ(IsGlobalParam(id), id < kGlobalParamCount);
    }
    EXPECT_STREQ(GetParamInfo(PARAM_UNDEF).name, "UNDEF_PARAM");
    // An id far outside the table is answered with the undefined entry instead of a read past the
    // end.
    EXPECT_STREQ(GetParamInfo(1000).name, "UNDEF_PARAM");
    EXPECT_EQ(GetParamInfo(PARAM_ProjLightsSamplers).type, uint32_t(PARAM_SamplerArray));
    EXPECT_EQ(GetParamInfo(PARAM_Transparency).type, uint32_t(PARAM_Float));
}

TEST(ShaderParamsTest, BindingWordFieldsHoldTheirFullRanges) {
    struct Case {
        uint32_t ps, psCount, vs, vsCount;
    };
    // Pixel registers are tried up to 254, and kNoRegister must come back as itself in either
    // stage. Vertex register 300 needs nine bits: a field of eight would return 300 - 256 = 44 or
    // spill into its neighbour.
    const Case cases[] = {
        {0, 0, 0, 0}, {254, 127, 254, 255}, {kNoRegister, 4, 0, 4}, {5, 2, kNoRegister, 2}, {12, 1, 300, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ps << " " << c.psCount << " " << c.vs << " " << c.vsCount);
        uint32_t word = MakeBinding(c.ps, c.psCount, c.vs, c.vsCount);
        EXPECT_EQ(BindingPsRegister(word), c.ps);
        EXPECT_EQ(BindingPsCount(word), c.psCount);
        EXPECT_EQ(BindingVsRegister(word), c.vs);
        EXPECT_EQ(BindingVsCount(word), c.vsCount);
        // Replacing one stage leaves the other as it was.
        word = WithPsRegister(word, 7, 3);
        EXPECT_EQ(BindingPsRegister(word), 7u);
        EXPECT_EQ(BindingPsCount(word), 3u);
        EXPECT_EQ(BindingVsRegister(word), c.vs);
        EXPECT_EQ(BindingVsCount(word), c.vsCount);
        // This starts from the word already changed above, so both replacements must hold at once:
        // pixel register 7 has to outlive the vertex change to 9.
        word = WithVsRegister(word, 9, 6);
        EXPECT_EQ(BindingVsRegister(word), 9u);
        EXPECT_EQ(BindingVsCount(word), 6u);
        EXPECT_EQ(BindingPsRegister(word), 7u);
    }
    EXPECT_EQ(BindingPsRegister(kUnboundBinding), kNoRegister);
    EXPECT_EQ(BindingVsRegister(kUnboundBinding), kNoRegister);
}

} // namespace
} // namespace kyv::rend
