/*
 * Checks that EncodeShaderCode and DecodeShaderCode are inverses for a stage, a constant list and
 * source text, and that the decoder refuses an image with a cut end or one bad header or record
 * byte.
 */
#include "platform/gfx/GfxShader.h"

#include <gtest/gtest.h>

using namespace kyv::gfx;

TEST(ShaderCode, RoundTripsConstantsAndSource) {
    ShaderCode code;
    code.stage = ShaderStage::Pixel;
    // The second record begins after the first one's variable-length name, so the checks on index
    // 1 below also show that the decoder steps over a name correctly.
    code.constants = {{"DiffuseSampler", RegisterSet::Sampler, 0, 1}, {"ViewProjMatrix", RegisterSet::Float4, 4, 4}};
    code.source = "void main() { kyv_Color0 = vec4(1.0); }";
    std::vector<uint8_t> bytes = EncodeShaderCode(code);
    ShaderCode back;
    ASSERT_TRUE(DecodeShaderCode(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.stage, ShaderStage::Pixel);
    ASSERT_EQ(back.constants.size(), 2u);
    EXPECT_EQ(back.constants[1].name, "ViewProjMatrix");
    EXPECT_EQ(back.constants[1].set, RegisterSet::Float4);
    EXPECT_EQ(back.constants[1].registerIndex, 4);
    EXPECT_EQ(back.constants[1].registerCount, 4);
    EXPECT_EQ(back.source, code.source);
}

TEST(ShaderCode, RejectsDamagedImages) {
    ShaderCode code;
    // The one-letter name fixes the offsets in the case table: the record begins at byte 20 and
    // its register set lies at byte 22. A longer name would move the latter.
    code.constants = {{"A", RegisterSet::Float4, 0, 1}};
    code.source = "x";
    const std::vector<uint8_t> good = EncodeShaderCode(code);
    ShaderCode out;
    // Every truncation fails.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(DecodeShaderCode(good.data(), n, &out)) << n;
    struct Case { size_t offset; uint8_t value; const char* what; };
    const Case cases[] = {
        {0, 'X', "magic"}, {4, 2, "version"}, {8, 7, "stage"}, {12, 0xFF, "constant count"},
        {16, 0xFF, "source size"}, {20, 0, "empty name"}, {22, 9, "register set"},
    };
    for (const Case& c : cases) {
        // A fresh copy per row limits the damage to a single byte.
        std::vector<uint8_t> bad = good;
        bad[c.offset] = c.value;
        EXPECT_FALSE(DecodeShaderCode(bad.data(), bad.size(), &out)) << c.what;
    }
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_TRUE(DecodeShaderCode(good.data(), good.size(), &out));
    EXPECT_FALSE(DecodeShaderCode(longer.data(), longer.size() - 2, &out));
}
