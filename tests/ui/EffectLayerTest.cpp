// Effect layers making their effects when the owning window finishes
// loading: the EFFECT resources named by the description, the links to
// windows and their layers, the default animations, and the elements that
// fail while the others stay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EffectTestSupport.h"
#include "WndTestSupport.h"
#include "tools/uigen/UiGen.h"
#include "ui/draw/WndLayer.h"
#include "ui/fx/Effect.h"
#include "ui/fx/EffectsPool.h"

namespace kyv::test::effectlayer_test {

// Animation "glow" (looped, 1 s); objects "panel" and "badge".
uigen::SanimFile ObjectsFile() {
    uigen::SanimFile file;
    file.baseWidth = 1024;
    file.baseHeight = 768;
    file.anims = {{"glow", "looped", 1.0f}};
    uigen::SanimObject panel;
    panel.name = "panel";
    panel.x = 10;
    panel.y = 20;
    panel.w = 30;
    panel.h = 40;
    uigen::SanimObject badge = panel;
    badge.name = "badge";
    file.objects = {panel, badge};
    return file;
}

// A good element: panel linked to the owning window, badge to layer 1 of
// the window of the script table Other and to the owning window's layer
// named by Layers.second; "glow" started.
constexpr const char* kGood = "{ defName = 'fx', defaultAnimation = 'glow', links = {"
                              "  { objName = 'panel', animParams = 31 },"
                              "  { objName = 'badge', wnd = 'Other', layer = 1, animParams = 2 },"
                              "  { objName = 'badge', layer = 'Layers.second', animParams = 8 } } }";

class EffectLayerTest : public WndFixture {
protected:
    void SetUp() override {
        WndFixture::SetUp();
        if (HasFatalFailure()) return;
        m_fx = AddEffectResource(*Manager().GetResources(), "fx", ObjectsFile());
        Wnd* root = Root();
        m_owner = NewWnd("w", "Owner");
        m_other = NewWnd("o", "Other");
        ASSERT_TRUE(root && m_owner && m_other);
        for (Wnd* window : {m_owner, m_other}) {
            ASSERT_TRUE(root->AddChild(window, true, true));
            for (int i = 0; i < 2; ++i) window->GetLayerList(0)->push_back(new WndLayer());
        }
        Run("Layers = { second = 1, name = 'x' }");
    }
    void TearDown() override {
        delete m_layer;
        m_layer = nullptr;
        if (UiManager::Get())
            if (IUiResource* resource = Manager().GetResources()->GetResource(m_fx)) resource->Unload();
        WndFixture::TearDown();
    }

    // An effect layer of the owning window loaded with these effects; the
    // answer of its post-load step.
    bool MakeEffects(const std::string& effects) {
        delete m_layer;
        m_layer = new EffectLayer();
        m_layer->SetOwnerHandle(m_owner->GetHandle());
        Run("t = { layerType = 64, effects = " + effects + " }");
        ScriptDict desc;
        EXPECT_TRUE(GetScriptServer().GetGlobals().GetTable("t", desc));
        EXPECT_TRUE(m_layer->Load(desc, false));
        return m_layer->PostLoad();
    }
    EffectsPool& Pool() { return *m_layer->GetEffectsPool(); }

    // The good element's links and animation on the effect.
    void ExpectGood(const Effect* effect) {
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetOwner(), m_owner->GetHandle());
        EXPECT_TRUE(effect->IsPlaying());
        EXPECT_STREQ(effect->GetCurAnimationName(), "glow");
        const EffectObject* panel = effect->GetObject(0);
        ASSERT_EQ(panel->m_wndLinks.size(), 1u);
        EXPECT_EQ(panel->m_wndLinks[0].wnd, m_owner->GetHandle());
        EXPECT_EQ(panel->m_wndLinks[0].flags, 31u);
        EXPECT_TRUE(panel->m_layerLinks.empty());
        const EffectObject* badge = effect->GetObject(1);
        EXPECT_TRUE(badge->m_wndLinks.empty());
        ASSERT_EQ(badge->m_layerLinks.size(), 2u);
        EXPECT_EQ(badge->m_layerLinks[0].wnd, m_other->GetHandle());
        EXPECT_EQ(badge->m_layerLinks[0].layer, 1);
        EXPECT_EQ(badge->m_layerLinks[0].flags, 2u);
        EXPECT_EQ(badge->m_layerLinks[1].wnd, m_owner->GetHandle());
        EXPECT_EQ(badge->m_layerLinks[1].layer, 1);
        EXPECT_EQ(badge->m_layerLinks[1].flags, 8u);
    }

    int32_t m_fx = kUiNoResource;
    Wnd* m_owner = nullptr;
    Wnd* m_other = nullptr;
    EffectLayer* m_layer = nullptr;
};

TEST_F(EffectLayerTest, EffectsAreMadeWithTheirLinksAndDefaultAnimationsOnce) {
    ASSERT_TRUE(MakeEffects(std::string("{ ") + kGood + ", { defName = 'fx' } }"));
    ASSERT_EQ(Pool().GetNumEffects(), 2);
    ExpectGood(Pool().GetEffect(0));
    EXPECT_FALSE(Pool().GetEffect(1)->IsPlaying());
    // The layer link took the object's rectangle (window space).
    const UiRect& linked = m_other->GetLayer(1, 0)->GetRect();
    EXPECT_FLOAT_EQ(linked.left, 10.0f - m_other->GetAbsolutePos().x);
    EXPECT_FLOAT_EQ(linked.top, 20.0f - m_other->GetAbsolutePos().y);

    // A second run starts from an empty pool.
    ASSERT_TRUE(m_layer->PostLoad());
    EXPECT_EQ(Pool().GetNumEffects(), 2);
}

TEST_F(EffectLayerTest, AFailingElementAnswersFalseAndWhatSucceededStays) {
    const struct {
        const char* element;
        int32_t effects; // made in all, the good one last
    } cases[] = {
        {"{ links = { { objName = 'panel', animParams = 1 } } }", 1}, // no defName
        {"{ defName = 'nothing' }", 1},
        {"5", 1},
        {"{ defName = 'fx', links = { { objName = 'nope', animParams = 1 } } }", 2},
        {"{ defName = 'fx', links = { { objName = 'panel' } } }", 2},
        {"{ defName = 'fx', links = { { animParams = 1 } } }", 2},
        {"{ defName = 'fx', links = { { objName = 'panel', wnd = 'No.such.table', animParams = 1 } } }", 2},
        {"{ defName = 'fx', links = { { objName = 'panel', wnd = 'Layers', animParams = 1 } } }", 2},
        {"{ defName = 'fx', links = { { objName = 'panel', layer = 'Layers.missing', animParams = 1 } } }", 2},
        {"{ defName = 'fx', links = { { objName = 'panel', layer = 'Layers.name', animParams = 1 } } }", 2},
        {"{ defName = 'fx', links = { { objName = 'panel', layer = 'second', animParams = 1 } } }", 2},
        {"{ defName = 'fx', links = { { objName = 'panel', layer = -1, animParams = 1 } } }", 2},
        {"{ defName = 'fx', links = { { objName = 'panel', layer = 5, animParams = 1 } } }", 2},
        {"{ defName = 'fx', defaultAnimation = 'none' }", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        EXPECT_FALSE(MakeEffects(std::string("{ ") + c.element + ", " + kGood + " }"));
        ASSERT_EQ(Pool().GetNumEffects(), c.effects);
        ExpectGood(Pool().GetEffect(c.effects - 1));
        if (c.effects == 2) {
            const Effect* failed = Pool().GetEffect(0);
            EXPECT_TRUE(failed->GetObject(0)->m_wndLinks.empty());
            EXPECT_TRUE(failed->GetObject(0)->m_layerLinks.empty());
            EXPECT_FALSE(failed->IsPlaying());
        }
    }
}

} // namespace kyv::test::effectlayer_test
