// The sun-shadow variants of the shadow-receiving patterns: with
// g_drawShadows 0 the landscape, zone and decal techniques draw with pixel
// shaders that do not read the shadow map at all, and with shadows on with the
// ones that do; the change of the cvar alone switches them (it reloads the
// patterns, whose SUN_SHADOWS define follows it).
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MaterialTestSupport.h"
#include "SceneGlSupport.h"
#include "core/Cvar.h"
#include "render/MaterialManager.h"
#include "render/MaterialPattern.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

class SunShadowVariantGlTest : public SceneGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenSceneFolder({"landscape.mmp", "zone.mmp", "decals.mmp", "misc/rect2d.mmp"});
        BuildSceneFolder();
    }

    void SetUp() override {
        OpenSceneDevice("sun shadow variants", 16);
        if (IsSkipped() || HasFatalFailure()) return;
        m_shadows = FindCvar("g_drawShadows");
        ASSERT_NE(m_shadows, nullptr);
        m_saved = m_shadows->GetString();
    }

    void TearDown() override {
        if (m_shadows) m_shadows->SetFromString(m_saved.c_str());
        CloseSceneDevice();
    }

    Cvar* m_shadows = nullptr;
    std::string m_saved;
};

TEST_F(SunShadowVariantGlTest, ReceivingTechniquesTakeTheShaderWithoutTheLookupWhileShadowsAreOff) {
    if (IsSkipped() || HasFatalFailure()) return;
    rend::MaterialManager* manager = rend::GetMaterialManager();
    ASSERT_NE(manager, nullptr);
    struct Case {
        const char* drawShadows;
        bool lookup;
    };
    // Off, on in either map format, and off again: the switch goes both ways.
    const Case cases[] = {{"0", false}, {"1", true}, {"2", true}, {"0", false}};
    // The pixel shader each receiving technique draws with, per case.
    std::vector<std::vector<const rend::ShaderRecord*>> drawn;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("g_drawShadows ") + c.drawShadows);
        ASSERT_TRUE(m_shadows->SetFromString(c.drawShadows));
        manager->Update(); // the frame step that applies the reload request
        std::vector<const rend::ShaderRecord*>& records = drawn.emplace_back();
        for (const char* name : {"landscape", "zone", "decals"}) {
            SCOPED_TRACE(name);
            rend::MaterialPattern* pattern = manager->FindPattern(name);
            ASSERT_NE(pattern, nullptr);
            ASSERT_EQ(pattern->name, name);
            uint32_t receivers = 0;
            for (uint32_t t = 0; t < pattern->techniques.size(); ++t) {
                const rend::Technique* technique = pattern->techniques[t];
                bool receives = false;
                for (const rend::ShaderDefine& define : technique->pixelDefines)
                    if (define.name == "SUN_SHADOWS") {
                        receives = true;
                        EXPECT_EQ(define.value, c.lookup ? "1" : "0") << "technique " << t;
                    }
                if (!receives) continue;
                ++receivers;
                // Bound from the cache the tool built, both variants in it:
                // a missing key would fall back to the default shader.
                ASSERT_TRUE(rend::MaterialPattern::ValidateTechnique(pattern, t)) << "technique " << t;
                ASSERT_NE(technique->pixelShader, nullptr);
                EXPECT_NE(technique->pixelShader, manager->DefaultPixelShader()) << "technique " << t;
                records.push_back(technique->pixelShader);
            }
            EXPECT_GT(receivers, 0u);
        }
    }
    // Off and on draw with other shaders; both map formats and both times off
    // with the same ones.
    ASSERT_EQ(drawn.size(), 4u);
    ASSERT_EQ(drawn[0].size(), drawn[1].size());
    for (size_t i = 0; i < drawn[0].size(); ++i) {
        EXPECT_NE(drawn[0][i], drawn[1][i]) << "receiver " << i;
        EXPECT_NE(drawn[0][i]->SortId(), drawn[1][i]->SortId()) << "receiver " << i;
    }
    EXPECT_EQ(drawn[1], drawn[2]);
    EXPECT_EQ(drawn[0], drawn[3]);
}

} // namespace
} // namespace kyv::test

#endif
