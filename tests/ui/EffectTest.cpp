// Effects and effect pools: playback over a small sprite animation, the
// links to windows and layers, the quads the sprites write, the pools'
// order and their borrowed entries, and the script classes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EffectTestSupport.h"
#include "WndTestSupport.h"
#include "text/ScreenQuadBatch.h"
#include "tools/uigen/UiGen.h"
#include "ui/UiResourceManager.h"
#include "ui/anim/SpriteAnim.h"
#include "ui/draw/WndLayer.h"
#include "ui/fx/Effect.h"
#include "ui/fx/EffectsPool.h"
#include "ui/res/UiResourceKinds.h"

namespace kyv::test {
namespace {

// Animations "loop" (looped, 1 s) and "once" (2 s); object "panel" (shown
// in "once", moved by it from (100, 50) to (300, 250)) and "badge" (shown
// in "loop"); sprite "glow", a 2 x 2 grid 64 x 32 in size, red to blue in
// "loop", and sprite "dot", a single vertex.
uigen::SanimFile FxFile() {
    uigen::SanimFile file;
    file.baseWidth = 1024;
    file.baseHeight = 768;
    file.anims = {{"loop", "looped", 1.0f}, {"once", "once", 2.0f}};
    uigen::SanimObject panel;
    panel.name = "panel";
    panel.x = 100;
    panel.y = 50;
    panel.w = 200;
    panel.h = 80;
    panel.opacity = 128;
    panel.effect = "sparkle";
    panel.tracks = {{"once", "obj_pos", {2}, {100, 50, 300, 250}, {}, {}, {}}};
    panel.visibleOn = {"once"};
    uigen::SanimObject badge;
    badge.name = "badge";
    badge.x = 10;
    badge.y = 20;
    badge.w = 30;
    badge.h = 40;
    badge.visibleOn = {"loop"};
    file.objects = {panel, badge};
    uigen::SanimSprite glow;
    glow.name = "glow";
    glow.rows = 2;
    glow.cols = 2;
    glow.texture = "tex_a";
    glow.grid = {{0, 0, 0, 0}, {64, 0, 1, 0}, {0, 32, 0, 1}, {64, 32, 1, 1}};
    glow.tracks = {{"loop", "sp_col", {2}, {}, {}, RedThenBlue(), {}}};
    glow.visibleOn = {"loop", "once"};
    uigen::SanimSprite dot;
    dot.name = "dot";
    dot.texture = "tex_a";
    dot.grid = {{5, 5, 0, 0}};
    dot.visibleOn = {"loop"};
    file.sprites = {glow, dot};
    return file;
}

class EffectTest : public WndFixture {
protected:
    void SetUp() override {
        WndFixture::SetUp();
        if (HasFatalFailure()) return;
        m_texture = AddTexture("tex_a");
        m_fx = AddEffectResource("fx", FxFile());
    }
    void TearDown() override {
        for (Effect* effect : m_effects) delete effect;
        m_effects.clear();
        // The sprite data gives its texture references back while the
        // manager is there.
        for (int32_t handle : m_effectResources)
            if (IUiResource* resource = Resources().GetResource(handle)) resource->Unload();
        WndFixture::TearDown();
    }

    UiResourceManager& Resources() { return *Manager().GetResources(); }

    int32_t AddTexture(const char* name, float u0 = 0.0f, float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f) {
        auto* texture = new UiResourceTexture();
        texture->SetName(name);
        texture->SetResourceType(int32_t(kUiResTexture));
        texture->m_u0 = u0;
        texture->m_v0 = v0;
        texture->m_u1 = u1;
        texture->m_v1 = v1;
        int32_t handle = kUiNoResource;
        EXPECT_TRUE(Resources().RegisterResource(texture, -1, &handle));
        return handle;
    }
    int32_t AddEffectResource(const char* name, const uigen::SanimFile& file) {
        const int32_t handle = test::AddEffectResource(Resources(), name, file);
        m_effectResources.push_back(handle);
        return handle;
    }
    // A new effect of the named resource, deleted at the end of the test.
    Effect* NewEffect(const char* name = "fx", int32_t owner = 0) {
        const int32_t handle = Resources().GetResourceHandleByName(int32_t(kUiResEffect), name, true);
        Effect* effect = CreateEffect(handle, owner);
        m_effects.push_back(effect);
        return effect;
    }
    // Hands an object to scripts as the field `w` of the global table `name`.
    void Expose(const char* name, kyvUnk* object) {
        ScriptServer& server = GetScriptServer();
        ScriptDict dict(server.GetState());
        server.GetGlobals().SetTable(name, dict);
        dict.SetWindowObject(object);
    }
    int32_t RefCount(int32_t handle) {
        IUiResource* resource = Resources().GetResource(handle);
        return resource ? resource->GetRefCount() : -1;
    }

    int32_t m_texture = kUiNoResource;
    int32_t m_fx = kUiNoResource;
    std::vector<int32_t> m_effectResources;
    std::vector<Effect*> m_effects;
};

void ExpectRect(const UiRect& rect, float left, float top, float width, float height) {
    EXPECT_NEAR(rect.left, left, 1e-3f);
    EXPECT_NEAR(rect.top, top, 1e-3f);
    EXPECT_NEAR(rect.width, width, 1e-3f);
    EXPECT_NEAR(rect.height, height, 1e-3f);
}

TEST_F(EffectTest, ConstructionCopiesTheDataAndHoldsItsReferences) {
    const int32_t fxRefs = RefCount(m_fx);
    const int32_t texRefs = RefCount(m_texture);
    {
        Effect* effect = NewEffect("fx", 42);
        EXPECT_EQ(RefCount(m_fx), fxRefs + 1);
        EXPECT_EQ(RefCount(m_texture), texRefs + 2); // one per sprite
        EXPECT_EQ(effect->GetOwner(), 42);
        EXPECT_STREQ(effect->GetResourceName(), "fx");
        EXPECT_STREQ(effect->GetFileName(), "ui/effects/fx.sanim");
        EXPECT_EQ(effect->GetNumObjects(), 2);
        EXPECT_EQ(effect->GetNumSprites(), 2);
        EXPECT_FALSE(effect->IsPlaying());
        EXPECT_FALSE(effect->IsPaused());
        EXPECT_EQ(effect->GetCurAnimationId(), -1);
        EXPECT_EQ(effect->GetColor(), 0xFFFFFFFFu);
        const EffectObject* panel = effect->GetObject(0);
        ASSERT_NE(panel, nullptr);
        EXPECT_FLOAT_EQ(panel->m_x, 100.0f);
        EXPECT_EQ(panel->m_opacity, 128);
        EXPECT_EQ(effect->GetObject(2), nullptr);
        EXPECT_EQ(effect->GetSprite(-1), nullptr);
    }
    delete m_effects.back();
    m_effects.pop_back();
    EXPECT_EQ(RefCount(m_fx), fxRefs);
    EXPECT_EQ(RefCount(m_texture), texRefs);

    // A handle that is no live EFFECT gives an empty effect.
    Effect* empty = NewEffect("nothing");
    EXPECT_EQ(empty->GetNumObjects(), 0);
    EXPECT_FALSE(empty->StartAnimation("loop", 1.0f));
    ExpectRect(empty->CalcApproximateRect(), 0, 0, 0, 0);
}

// Positions after starting (optionally set to a time) and the steps.
TEST_F(EffectTest, PlaybackFollowsSpeedModeAndEnd) {
    struct Case {
        const char* anim;
        float speed;
        float setTime; // < 0: not set
        std::vector<float> steps;
        float position;
        bool playing;
        bool paused;
    };
    const Case cases[] = {
        {"loop", 1.0f, 0.95f, {0.1f}, 0.05f, true, false},
        {"loop", 2.0f, -1.0f, {0.3f}, 0.6f, true, false},
        {"loop", -1.0f, -1.0f, {0.25f}, 0.75f, true, false},
        {"once", -1.0f, -1.0f, {}, Effect::kMaxPosition, true, false},
        {"once", -1.0f, -1.0f, {1.0f}, 0.5f, true, false},
        {"once", -1.0f, -1.0f, {1.0f, 5.0f}, 0.0f, false, false},
        {"once", 1.0f, -1.0f, {3.0f}, Effect::kMaxPosition, false, true},
        {"once", 1.0f, 2.5f, {}, Effect::kMaxPosition, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.anim) + " speed " + std::to_string(c.speed));
        Effect* effect = NewEffect();
        ASSERT_TRUE(effect->StartAnimation(c.anim, c.speed));
        if (c.setTime >= 0.0f) effect->SetAnimationTime(c.setTime);
        for (float dt : c.steps) effect->Update(dt);
        EXPECT_NEAR(effect->GetAnimationTime(), c.position, 1e-4f);
        EXPECT_EQ(effect->IsPlaying(), c.playing);
        EXPECT_EQ(effect->IsPaused(), c.paused);
    }
}

TEST_F(EffectTest, TracksMoveObjectsAndColourSprites) {
    Effect* effect = NewEffect();
    ASSERT_TRUE(effect->StartAnimation("once", 1.0f));
    effect->Update(1.0f); // half way
    EXPECT_NEAR(effect->GetObject(0)->m_x, 200.0f, 1e-3f);
    EXPECT_NEAR(effect->GetObject(0)->m_y, 150.0f, 1e-3f);
    EXPECT_TRUE(effect->GetObject(0)->m_visible);
    EXPECT_FALSE(effect->GetObject(1)->m_visible);
    EXPECT_TRUE(effect->GetSprite(0)->visible);
    EXPECT_FALSE(effect->GetSprite(1)->visible);

    // "loop" resets the objects and shows what its masks show; its colour
    // track runs from red to blue.
    ASSERT_TRUE(effect->StartAnimation("loop", 1.0f));
    EXPECT_FLOAT_EQ(effect->GetObject(0)->m_x, 100.0f);
    EXPECT_FALSE(effect->GetObject(0)->m_visible);
    EXPECT_TRUE(effect->GetObject(1)->m_visible);
    EXPECT_TRUE(effect->GetSprite(1)->visible);
    EXPECT_EQ(effect->GetVertices()[0].colour, kTrackRed);
    effect->SetAnimationTime(0.5f);
    EXPECT_EQ(effect->GetVertices()[0].colour, kTrackRed); // nothing evaluated until the next update
    effect->Stop();
    effect->ResumeAnimation();
    effect->Update(0.0f);
    for (int i = 0; i < 4; ++i) {
        const uint32_t colour = effect->GetVertices()[i].colour;
        EXPECT_NEAR(double((colour >> 16) & 0xFFu), 127.5, 1.0);
        EXPECT_NEAR(double(colour & 0xFFu), 127.5, 1.0);
    }

    // Restarting keeps the animation and goes back to its start.
    effect->RestartAnimation();
    EXPECT_TRUE(effect->IsPlaying());
    EXPECT_EQ(effect->GetAnimationTime(), 0.0f);
    EXPECT_EQ(effect->GetVertices()[0].colour, kTrackRed);

    // An unknown name stops the playing effect; the position stays.
    effect->Update(0.5f);
    EXPECT_FALSE(effect->StartAnimation("Loop", 1.0f));
    EXPECT_FALSE(effect->IsPlaying());
    EXPECT_TRUE(effect->IsPaused());
    EXPECT_NEAR(effect->GetAnimationTime(), 0.5f, 1e-5f);
}

TEST_F(EffectTest, BoundingRectCoversObjectsAndVerticesAroundThePosition) {
    Effect* effect = NewEffect();
    // Objects (100, 50)-(300, 130) and (10, 20)-(40, 60); vertices within
    // (0, 0)-(64, 32) and (5, 5); the position itself.
    ExpectRect(effect->CalcApproximateRect(), 0, 0, 300, 130);
    effect->SetPos(Vec2{-50, 10});
    ExpectRect(effect->CalcApproximateRect(), -50, 10, 300, 130);
    effect->SetScale(Vec2{2, 2}); // not applied
    ExpectRect(effect->CalcApproximateRect(), -50, 10, 300, 130);
}

// Links copy the object's state at once as the flags select, follow its
// changes, and skip windows that are gone.
TEST_F(EffectTest, WindowLinksCopyVisibilityPositionAndSize) {
    Wnd* root = Root();
    Wnd* parent = NewWnd("parent");
    Wnd* child = NewWnd("child");
    ASSERT_TRUE(root && parent && child);
    ASSERT_TRUE(root->AddChild(parent, true, true));
    ASSERT_TRUE(parent->AddChild(child, true, true));
    parent->SetRect(UiRect{30, 40, 500, 400});
    child->SetRect(UiRect{1, 2, 3, 4});

    Effect* effect = NewEffect();
    effect->SetPos(Vec2{10, 10});
    struct Case {
        uint32_t flags;
        UiRect rect;
        bool hidden;
    };
    // panel: (100, 50) 200 x 80, visible by default; the screen point
    // (110, 60) in the parent's coordinates is (80, 20).
    const Case cases[] = {
        {kEffectChangePosition, {80, 20, 3, 4}, false},
        {kEffectChangeSize, {1, 2, 200, 80}, false},
        {kEffectChangeVisibility | kEffectChangePosition | kEffectChangeSize, {80, 20, 200, 80}, false},
        {kEffectChangeOpacity | kEffectChangeColour, {1, 2, 3, 4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        child->SetRect(UiRect{1, 2, 3, 4});
        child->SetStyle(child->GetStyle() | Wnd::kStyleNoOwnLayers);
        ASSERT_TRUE(effect->LinkWnd(child->GetHandle(), "panel", c.flags));
        const UiRect rect = child->GetRect();
        ExpectRect(rect, c.rect.left, c.rect.top, c.rect.width, c.rect.height);
        const bool hidden = (child->GetStyle() & Wnd::kStyleNoOwnLayers) != 0;
        EXPECT_EQ(hidden, !(c.flags & kEffectChangeVisibility));
        effect->UnlinkWnd(child->GetHandle(), "panel");
    }

    // Refused links.
    EXPECT_FALSE(effect->LinkWnd(kUiNoHandle, "panel", 2));
    EXPECT_FALSE(effect->LinkWnd(child->GetHandle(), "", 2));
    EXPECT_FALSE(effect->LinkWnd(child->GetHandle(), "Panel", 2));

    // Followed: playback moves the window, "loop" hides it; SetScale (2, 2)
    // moves and resizes it about the effect position.
    ASSERT_TRUE(effect->LinkWnd(child->GetHandle(), "panel", kEffectChangeAll));
    ASSERT_TRUE(effect->StartAnimation("once", 1.0f));
    effect->Update(1.0f);
    ExpectRect(child->GetRect(), 210 - 30, 160 - 40, 200, 80);
    effect->SetScale(Vec2{2, 2});
    ExpectRect(child->GetRect(), 10 + 400 - 30, 10 + 300 - 40, 400, 160);
    effect->SetScale(Vec2{1, 1});
    ASSERT_TRUE(effect->StartAnimation("loop", 1.0f));
    EXPECT_NE(child->GetStyle() & Wnd::kStyleNoOwnLayers, 0u);
    // A second link to the same window replaces the flags.
    ASSERT_TRUE(effect->LinkWnd(child->GetHandle(), "panel", kEffectChangeSize));
    EXPECT_EQ(effect->GetObject(0)->m_wndLinks.size(), 1u);
    effect->SetObjPos(0, Vec2{0, 0});
    ExpectRect(child->GetRect(), 110 - 30, 60 - 40, 200, 80);

    // Broken: the window is removed; the link stays and is skipped.
    const int32_t handle = child->GetHandle();
    ASSERT_TRUE(effect->LinkWnd(handle, "panel", kEffectChangeAll));
    ASSERT_TRUE(parent->RemoveChild(child, true));
    Manager().RemoveUiObj(handle);
    Manager().Purge();
    ASSERT_EQ(Manager().GetWnd(handle), nullptr);
    effect->SetPos(Vec2{5, 5});
    effect->StartAnimation("once", 1.0f);
    effect->Update(0.5f);
    EXPECT_EQ(effect->GetObject(0)->m_wndLinks.size(), 1u);
    effect->UnlinkWnd(handle, "");
    EXPECT_TRUE(effect->GetObject(0)->m_wndLinks.empty());
}

// Layer links write the layer of appearance 0: visibility, the position
// relative to the window's own corner, the size and the colour's alpha.
TEST_F(EffectTest, LayerLinksWriteTheWindowsLayer) {
    Wnd* root = Root();
    Wnd* window = NewWnd("w");
    ASSERT_TRUE(root && window && root->AddChild(window, true, true));
    window->SetRect(UiRect{40, 30, 300, 200});
    auto* layer = new WndLayer();
    window->GetLayerList(0)->push_back(layer);
    layer->SetRect(UiRect{1, 2, 3, 4});
    layer->SetColor(0x11223344u);
    const int32_t handle = window->GetHandle();

    Effect* effect = NewEffect();
    effect->SetPos(Vec2{10, 10});
    effect->SetAlpha(0x80);
    struct Refused {
        int32_t wnd;
        int32_t layer;
        const char* object;
    };
    const Refused refused[] = {{kUiNoHandle, 0, "panel"}, {handle, -1, "panel"},
                               {handle, 0, ""},           {handle, 0, "nope"},
                               {handle, 1, "panel"},      {root->GetHandle(), 0, "panel"}};
    for (const Refused& r : refused)
        EXPECT_FALSE(effect->LinkLayer(r.wnd, r.layer, r.object, kEffectChangeAll))
            << r.wnd << " " << r.layer;

    // panel: (100, 50) 200 x 80, opacity 128: screen point (110, 60) is
    // (70, 30) in the window; alpha 128 x 128 / 255 = 64.
    ASSERT_TRUE(effect->LinkLayer(handle, 0, "panel", kEffectChangeAll));
    ExpectRect(layer->GetRect(), 70, 30, 200, 80);
    EXPECT_EQ(layer->GetColor(), 0x40223344u);
    EXPECT_TRUE(layer->IsVisible());
    ASSERT_TRUE(effect->StartAnimation("loop", 1.0f)); // hides panel
    EXPECT_FALSE(layer->IsVisible());
    effect->SetScale(Vec2{2, 2});
    ExpectRect(layer->GetRect(), 10 + 200 - 40, 10 + 100 - 30, 400, 160);
    effect->SetAlpha(0xFF);
    EXPECT_EQ(layer->GetColor(), 0x80223344u);

    // Unlinked: nothing more reaches the layer.
    effect->UnlinkLayer(handle, 0, "panel");
    EXPECT_TRUE(effect->GetObject(0)->m_layerLinks.empty());
    effect->SetPos(Vec2{0, 0});
    ExpectRect(layer->GetRect(), 170, 80, 400, 160);
}

TEST_F(EffectTest, SmallObjectMovesAreNotPassedOn) {
    Wnd* root = Root();
    Wnd* window = NewWnd("w");
    ASSERT_TRUE(root && window && root->AddChild(window, true, true));
    Effect* effect = NewEffect();
    ASSERT_TRUE(effect->LinkWnd(window->GetHandle(), "badge", kEffectChangePosition | kEffectChangeSize));
    ExpectRect(window->GetRect(), 10, 20, 30, 40);
    effect->SetObjPos(1, Vec2{10.02f, 20.02f}); // squared distance 0.0008
    effect->SetObjSize(1, Vec2{30.02f, 40.0f});
    EXPECT_FLOAT_EQ(effect->GetObject(1)->m_x, 10.0f);
    EXPECT_FLOAT_EQ(effect->GetObject(1)->m_w, 30.0f);
    effect->SetObjPos(1, Vec2{10.05f, 20.0f});
    EXPECT_NEAR(window->GetRect().left, 10.05f, 1e-4f);
}

// Changes passed to an effect layer reach the other effects of its pool; a
// loop of links back to the effect passing the change on ends there.
TEST_F(EffectTest, EffectLayerLinksMoveThePoolsEffectsWithoutLoopingBack) {
    Wnd* root = Root();
    Wnd* window = NewWnd("w");
    ASSERT_TRUE(root && window && root->AddChild(window, true, true));
    auto* layer = new EffectLayer();
    window->GetLayerList(0)->push_back(layer);
    EffectsPool* pool = layer->GetEffectsPool();
    ASSERT_NE(pool, nullptr);
    Effect* first = pool->AddEffect("fx", 0);
    Effect* second = pool->AddEffect("fx", 0);
    ASSERT_TRUE(first && second);
    const int32_t handle = window->GetHandle();

    // Both effects follow "panel" of either: each change comes back to the
    // pool that holds its sender.
    ASSERT_TRUE(first->LinkLayer(handle, 0, "panel", kEffectChangePosition | kEffectChangeOpacity));
    ASSERT_TRUE(second->LinkLayer(handle, 0, "panel", kEffectChangePosition));
    first->SetPos(Vec2{10, 10});
    EXPECT_FLOAT_EQ(first->GetPos().x, 10.0f);
    EXPECT_FLOAT_EQ(second->GetPos().x, 110.0f); // first's panel at (100, 50)
    EXPECT_FLOAT_EQ(second->GetPos().y, 60.0f);
    first->SetAlpha(0x80);
    EXPECT_EQ(first->GetAlpha(), 0x80u);
    EXPECT_EQ(second->GetAlpha(), 64u); // 128 x opacity 128 / 255
}

// A window whose rectangle setter runs a step of the test's once, as a
// script's size handler would.
class HookWnd : public Wnd {
public:
    void SetRect(const UiRect& rect) override {
        Wnd::SetRect(rect);
        if (!m_hook) return;
        std::function<void()> hook = std::move(m_hook);
        m_hook = nullptr;
        hook();
    }
    std::function<void()> m_hook;
};

// An effect, or its pool, destroyed by what a link sets off is not touched
// again.
TEST_F(EffectTest, AnEffectDestroyedByItsOwnLinkStopsThere) {
    auto* window = new HookWnd();
    ASSERT_NE(Manager().GetObjTable()->AllocSlot(window), kUiNoHandle);
    window->Init();
    const int32_t handle = window->GetHandle();

    enum class Trigger { kScale, kPoolUpdate };
    const struct {
        Trigger trigger;
        bool deletePool;
    } cases[] = {{Trigger::kScale, false},
                 {Trigger::kScale, true},
                 {Trigger::kPoolUpdate, false},
                 {Trigger::kPoolUpdate, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.trigger) * 2 + int(c.deletePool));
        auto* pool = new EffectsPool();
        Effect* effect = pool->AddEffect("fx", 0);
        Effect* other = pool->AddEffect("fx", 0);
        ASSERT_TRUE(effect && other);
        const uint64_t serial = effect->GetSerial();
        ASSERT_TRUE(effect->LinkWnd(handle, "panel", kEffectChangeAll));
        ASSERT_TRUE(effect->LinkWnd(handle, "badge", kEffectChangeAll));
        ASSERT_TRUE(effect->StartAnimation("once", 1.0f));
        ASSERT_TRUE(other->StartAnimation("once", 1.0f));
        bool poolGone = false;
        window->m_hook = [&] {
            if (c.deletePool) {
                delete pool;
                poolGone = true;
            } else {
                pool->RemoveEffect(effect);
            }
        };
        if (c.trigger == Trigger::kScale)
            effect->SetScale(Vec2{2, 2});
        else
            pool->Update(0.5f);
        EXPECT_EQ(Effect::FindLive(serial), nullptr);
        if (!poolGone) {
            EXPECT_EQ(pool->GetNumEffects(), 1);
            pool->Update(0.1f);
            delete pool;
        }
    }
}

// Quads land in a small area whose room the test sets.
struct QuadArea {
    std::vector<ScreenVertex> vertices;
    size_t room = 0; // quads
    size_t used = 0;
};
QuadArea s_area;
ScreenVertex* AllocTestQuad() {
    if (s_area.used >= s_area.room) return nullptr;
    return &s_area.vertices[4 * s_area.used++];
}
void ResetArea(size_t room) {
    s_area.vertices.assign(4 * room, ScreenVertex{});
    s_area.room = room;
    s_area.used = 0;
}

// "row" 1 x 3, "col" 3 x 1 and "grid" 3 x 3 (four cells), each 10 units a
// step.
uigen::SanimFile GridsFile() {
    uigen::SanimFile file;
    file.baseWidth = 1024;
    file.baseHeight = 768;
    file.anims = {{"idle", "once", 1.0f}};
    const std::pair<int32_t, int32_t> shapes[] = {{1, 3}, {3, 1}, {3, 3}};
    const char* names[] = {"row", "col", "grid"};
    for (size_t i = 0; i < 3; ++i) {
        uigen::SanimSprite sprite;
        sprite.name = names[i];
        sprite.rows = shapes[i].first;
        sprite.cols = shapes[i].second;
        sprite.texture = "tex_a";
        for (int32_t r = 0; r < sprite.rows; ++r)
            for (int32_t c = 0; c < sprite.cols; ++c)
                sprite.grid.push_back({float(10 * c), float(10 * r), 0.5f * float(c), 0.5f * float(r)});
        file.sprites.push_back(sprite);
    }
    return file;
}

TEST_F(EffectTest, SpritesWriteOneQuadPerGridCell) {
    Effect* effect = NewEffect();
    ASSERT_TRUE(effect->StartAnimation("loop", 1.0f)); // vertices red
    effect->SetPos(Vec2{100, 200});
    effect->SetScale(Vec2{2, 2});
    effect->SetColor(0x00808080u);
    effect->SetAlpha(0x80);

    // The 2 x 2 grid of "glow": corners (r, c), (r, c + 1), (r + 1, c + 1),
    // (r + 1, c), scaled about the position; coordinates mapped into the
    // region (0.25, 0.5)-(0.75, 1); colours multiplied channel by channel.
    ResetArea(4);
    ASSERT_EQ(effect->GetSprite(0)->WriteQuads(*effect, 0.25f, 0.5f, 0.75f, 1.0f, &AllocTestQuad), 1u);
    const float xs[4] = {100, 228, 228, 100};
    const float ys[4] = {200, 200, 264, 264};
    const uint16_t us[4] = {512, 1536, 1536, 512};
    const uint16_t vs[4] = {1024, 1024, 2048, 2048};
    for (int k = 0; k < 4; ++k) {
        const ScreenVertex& vertex = s_area.vertices[size_t(k)];
        EXPECT_FLOAT_EQ(vertex.x, xs[k]) << k;
        EXPECT_FLOAT_EQ(vertex.y, ys[k]) << k;
        EXPECT_EQ(vertex.u, us[k]) << k;
        EXPECT_EQ(vertex.v, vs[k]) << k;
        EXPECT_EQ(vertex.colour, 0x80800000u) << k;
    }

    // A single vertex, a single row or a single column draws nothing; a
    // grid past the room keeps the quads that fit.
    ResetArea(4);
    EXPECT_EQ(effect->GetSprite(1)->WriteQuads(*effect, 0, 0, 1, 1, &AllocTestQuad), 0u);
    AddEffectResource("grids", GridsFile());
    Effect* grids = NewEffect("grids");
    struct Case {
        const char* sprite;
        size_t room;
        uint32_t quads;
    };
    const Case cases[] = {{"row", 4, 0}, {"col", 4, 0}, {"grid", 4, 4}, {"grid", 3, 3}, {"grid", 0, 0}};
    for (const Case& c : cases) {
        ResetArea(c.room);
        const EffectSprite* sprite = grids->GetSprite(grids->GetSpriteIdByName(c.sprite));
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->WriteQuads(*grids, 0, 0, 1, 1, &AllocTestQuad), c.quads)
            << c.sprite << " " << c.room;
    }
    // The last cell of the full grid: (10, 10)-(20, 20), coordinates 0.5..1.
    ResetArea(4);
    grids->GetSprite(2)->WriteQuads(*grids, 0, 0, 1, 1, &AllocTestQuad);
    EXPECT_FLOAT_EQ(s_area.vertices[12].x, 10.0f);
    EXPECT_FLOAT_EQ(s_area.vertices[14].y, 20.0f);
    EXPECT_EQ(s_area.vertices[14].u, 2048);
    EXPECT_EQ(s_area.vertices[12].v, 1024);
}

// A borrowed effect destroyed elsewhere is skipped by the pool and dropped
// on its next update; owned effects go with the pool.
TEST_F(EffectTest, PoolsOwnTheirEffectsAndSkipDestroyedBorrowedOnes) {
    const int32_t fxRefs = RefCount(m_fx);
    auto* pool = new EffectsPool();
    Effect* owned = pool->AddEffect("fx", 3);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(RefCount(m_fx), fxRefs + 1);
    EXPECT_EQ(pool->AddEffect("unknown", 3), nullptr);
    EXPECT_EQ(pool->PushEffect(nullptr), -1);

    auto* borrowed = new Effect(Resources().GetResourceHandleByName(int32_t(kUiResEffect), "fx", true), 4);
    EXPECT_EQ(pool->PushEffect(borrowed), 1);
    EXPECT_EQ(pool->PushEffect(borrowed), 1); // already there
    EXPECT_EQ(pool->PushEffect(owned), 0);
    EXPECT_EQ(pool->GetEffectByName("fx"), owned);
    EXPECT_EQ(pool->GetEffectByName("FX"), nullptr);
    ASSERT_TRUE(borrowed->StartAnimation("loop", 1.0f));
    delete borrowed; // destroyed elsewhere

    EXPECT_EQ(pool->GetEffect(1), nullptr);
    EXPECT_FALSE(pool->HasEffect(borrowed));
    pool->StopAnimation();
    pool->Render();
    pool->Update(0.1f);
    EXPECT_EQ(pool->GetNumEffects(), 1);
    EXPECT_EQ(pool->GetEffect(0), owned);

    // Removing a borrowed entry leaves the effect alive.
    auto* kept = new Effect(Resources().GetResourceHandleByName(int32_t(kUiResEffect), "fx", true), 5);
    m_effects.push_back(kept);
    pool->PushEffect(kept);
    pool->RemoveEffect(kept);
    EXPECT_EQ(Effect::FindLive(kept->GetSerial()), kept);
    const uint64_t ownedSerial = owned->GetSerial();
    pool->PushEffect(kept);
    delete pool;
    EXPECT_EQ(Effect::FindLive(ownedSerial), nullptr);
    EXPECT_EQ(Effect::FindLive(kept->GetSerial()), kept);
    EXPECT_EQ(RefCount(m_fx), fxRefs + 1); // kept's
}

TEST_F(EffectTest, PoolEntriesCanBeSwappedRemovedAndPopped) {
    EffectsPool pool;
    Effect* a = pool.AddEffect("fx", 0);
    Effect* b = pool.AddEffect("fx", 1);
    Effect* c = pool.AddEffect("fx", 2);
    pool.SwapEffects(0, 2);
    pool.SwapEffects(0, 3); // invalid: nothing
    EXPECT_EQ(pool.GetEffectId(c), 0);
    EXPECT_EQ(pool.GetEffectId(a), 2);
    pool.RemoveEffectById(7);
    pool.RemoveEffectById(1);
    EXPECT_FALSE(pool.HasEffect(b));
    pool.PopEffect();
    EXPECT_EQ(pool.GetNumEffects(), 1);
    EXPECT_EQ(pool.GetEffect(0), c);
    pool.Clear();
    EXPECT_EQ(pool.GetNumEffects(), 0);
    pool.PopEffect();
}

// The script classes over a pool handed to the script.
TEST_F(EffectTest, ScriptMethodsDriveEffectsAndPools) {
    EffectsPool pool;
    Expose("P", &pool);
    Run("e = P.w:AddEffect('fx', 9)");
    struct Case {
        std::string expression;
        const char* expected;
    };
    const Case cases[] = {
        {"e:GetName() .. ' ' .. e:GetFileName() .. ' ' .. e:GetOwner()", "fx ui/effects/fx.sanim 9"},
        {"P.w:AddEffect('none', 1)", "nil"},
        {"P.w:GetNumEffects()", "1"},
        {"P.w:GetEffectById(0) == e", "true"},
        {"P.w:GetEffectById(5)", "nil"},
        {"P.w:GetEffectByName('fx') == e", "true"},
        {"P.w:GetEffectId(e)", "0"},
        {"P.w:PushEffect(e)", "0"},
        {"P.w:HasEffect(e)", "true"},
        {"e:IsAnimationPaused()", "false"},
        {"e:GetNumAnimations() .. e:GetAnimationName(0) .. e:GetAnimationName(1) .. e:GetAnimationName(9) .. "
         "'|'",
         "2looponce|"},
        {"e:HasAnimation('once') and not e:HasAnimation('ONCE')", "true"},
        {"e:GetAnimationLength('once') .. ' ' .. e:GetAnimationLength('x')", "2 0"},
        {"e:GetCurAnimation()", ""},
        {"e:StartAnimationSpeed('once', 2)", "true"},
        {"e:GetCurAnimation()", "once"},
        {"(function() e:Update(0.25) return e:GetAnimationTime() end)()", "0.25"},
        {"(function() e:StopAnimation() return e:IsAnimationPaused() end)()", "true"},
        {"e:GetCurAnimation()", ""},
        {"(function() e:ResumeAnimation() return e:IsAnimationPlaying() end)()", "true"},
        {"(function() e:SetAnimationSpeed(4) e:Update(0.25) return e:GetAnimationTime() end)()", "0.75"},
        {"(function() e:SetAnimationTime(7) return e:GetAnimationTime() < 1 end)()", "true"},
        {"(function() e:RestartAnimation() return e:GetAnimationTime() end)()", "0"},
        {"e:StartAnimation('nope')", "false"},
        {"e:IsAnimationPlaying()", "false"},
        {"e:GetNumObjects() .. e:GetObjIdByName('badge') .. e:GetObjIdByName('x') .. "
         "tostring(e:HasObject('panel'))",
         "21-1true"},
        {"e:GetObjNameById(1) .. e:GetObjNameById(2) .. '|'", "badge|"},
        {"e:GetObjPos('panel').x .. ',' .. e:GetObjSizeById(1).y .. ',' .. e:GetObjPos('x').x", "100,40,0"},
        {"(function() e:SetObjPos('badge', Vec2(7, 8)) return e:GetObjPosById(1).y end)()", "8"},
        {"(function() e:SetObjSizeById(0, Vec2(9, 10)) return e:GetObjSize('panel').x end)()", "9"},
        {"e:GetObjAlpha('panel') .. ' ' .. e:GetObjAlphaById(1) .. ' ' .. e:GetObjAlpha('x')", "128 255 0"},
        {"e:GetObjRelatedEffectName('panel') .. e:GetObjRelatedEffectNameById(1) .. '|'", "sparkle|"},
        {"e:GetSpriteTexture('glow') == " + std::to_string(m_texture) + " and e:GetSpriteTexture('x')", "-1"},
        {"(function() e:SetPos(Vec2(3, 4)) e:SetScale(Vec2(2, 5)) local p, s = e:GetPos(), e:GetScale()"
         " return p.x .. p.y .. s.x .. s.y end)()",
         "3425"},
        {"(function() e:SetColor(0x123456) e:SetAlpha(0x80) return e:GetAlpha() .. ' ' .. e:GetColor() "
         "end)()",
         "128 2148676694"},
        {"(function() local r = e:CalcApproximateRect() return r.x .. ',' .. r.y .. ',' .. r.z .. ',' .. r.w "
         "end)()",
         "3,4,109,60"}, // panel resized to 9 x 10, badge moved to (7, 8)
        {"(function() P.w:StopAnimation() e:Render() P.w:Render() P.w:Update(0.1) P.w:Reserve(4)"
         " P.w:SwapEffects(0, 0) return P.w:GetNumEffects() end)()",
         "1"},
        {"(function() P.w:RemoveEffect(e) return P.w:GetNumEffects() end)()", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;

    // Texture swaps move the references.
    const int32_t other = AddTexture("tex_b");
    Run("f = P.w:AddEffect('fx', 1)");
    const int32_t before = RefCount(m_texture);
    Run("f:SetSpriteTexture('glow', " + std::to_string(other) + ")");
    EXPECT_EQ(RefCount(m_texture), before - 1);
    EXPECT_EQ(RefCount(other), 2);
    EXPECT_EQ(Eval("f:GetSpriteTexture('glow')"), std::to_string(other));
    Run("P.w:PopEffect()");
    EXPECT_EQ(RefCount(other), 1);
}

} // namespace
} // namespace kyv::test
