// The UI's global script natives, called from Lua: their registration by
// the manager, the window rectangles, effects and pools, text masks, key
// queries and wide strings, the argument convention, and that only objects
// the natives made are destroyed by them.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "EffectTestSupport.h"
#include "UiTestSupport.h"
#include "WndTestSupport.h"
#include "core/ImpulseManager.h"
#include "core/ImpulseSystem.h"
#include "script/ScriptDict.h"
#include "support/LogCapture.h"
#include "text/FontManager.h"
#include "text/TextLayout.h"
#include "text/WStr.h"
#include "ui/UiResourceManager.h"
#include "ui/draw/VertexStream.h"
#include "ui/fx/Effect.h"
#include "ui/fx/EffectsPool.h"
#include "ui/wnd/Wnd.h"

namespace kyv::test {
namespace {

// `call` is Lua source, an expression when run through Eval and a statement when run through
// ErrorOf. `expected` is compared with the whole resulting string, so error texts must match to
// the letter.
struct Case {
    std::string call;
    std::string expected;
};

// Records the masks the natives hand the font manager.
class MaskFonts final : public FontManager {
public:
    void SetMaskTexture(rend::Texture* texture, const TextRect& rect) override { Record({texture}, {rect}); }
    void SetMaskTextures2(rend::Texture* t0, rend::Texture* t1, const TextRect& r0,
                          const TextRect& r1) override {
        Record({t0, t1}, {r0, r1});
    }
    void SetMaskTextures3(rend::Texture* t0, rend::Texture* t1, rend::Texture* t2, const TextRect& r0,
                          const TextRect& r1, const TextRect& r2) override {
        Record({t0, t1, t2}, {r0, r1, r2});
    }
    void ClearMaskTextures() override { m_log += "clear;"; }

    std::string m_log;

private:
    // Each call becomes one entry ended by ";", with one " tex" or " none" and a rectangle per
    // texture. A null texture with the rectangle 1, 2, 3, 4 is written as "mask none(1,2,3,4);".
    // Coordinates are cut to int, so a test should pass whole numbers. Both vectors must have the
    // same length, because `rects` is indexed by the position in `textures`.
    void Record(const std::vector<rend::Texture*>& textures, const std::vector<TextRect>& rects) {
        m_log += "mask";
        for (size_t i = 0; i < textures.size(); ++i) {
            m_log += textures[i] ? " tex" : " none";
            const TextRect& r = rects[i];
            m_log += "(" + std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + "," +
                     std::to_string(int(r.width)) + "," + std::to_string(int(r.height)) + ")";
        }
        m_log += ";";
    }
};

// One animation and one object, no sprites: an EFFECT resource without
// texture references.
uigen::SanimFile PlainEffect() {
    uigen::SanimFile file;
    file.baseWidth = 1024;
    file.baseHeight = 768;
    file.anims = {{"loop", "looped", 1.0f}};
    uigen::SanimObject panel;
    panel.name = "panel";
    panel.w = 10;
    panel.h = 10;
    file.objects = {panel};
    return file;
}

// Runs the natives through real Lua code. Values come back as strings through Eval, errors through
// ErrorOf, and Global and SetGlobal carry objects between C++ and the script's globals.
class UiNativesTest : public WndFixture {
protected:
    void SetUp() override {
        WndFixture::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // tested here before Root() is used.
        if (HasFatalFailure()) return;
        ASSERT_NE(Root(), nullptr);
        // The class info is static and can outlive a single test, so it is registered only when it
        // is not registered yet.
        if (!WStr::s_classInfo.IsRegistered()) {
            ASSERT_TRUE(ClassInfo::Register(WStr::s_classInfo));
        }
        // Make and many of the Lua snippets below rely on this global.
        Run("ui = SystemGetGlobalObject('UiManager')");
        // Join turns all results of a native into one comparable string. select('#', ...) also
        // counts nil results, the inner parentheses cut select to a single value, and tostring
        // lets table.concat accept nil and booleans. Four results 10, 20, 30, 40 give
        // "10,20,30,40".
        Run("function Join(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, "
            "...))) end "
            "return table.concat(t, ',') end");
    }
    void TearDown() override {
        ShutdownWStr();
        WndFixture::TearDown();
    }

    UiResourceManager& Resources() { return *Manager().GetResources(); }
    // A window with a Lua global of its name.
    Wnd* Make(const char* name) {
        // The name is also pasted into Lua source as a variable, so it has to be a valid Lua
        // identifier. When no window is made, no global is set and null is returned, which callers
        // assert on.
        Wnd* window = NewWnd(name);
        if (window)
            Run(std::string(name) + " = ui:GetUiObjByHandle(" + std::to_string(window->GetHandle()) + ")");
        return window;
    }
    // The error text of the statement, or "ok".
    std::string ErrorOf(const std::string& statement) {
        // The statement becomes the body of a function, so several statements may stand in one
        // string and their return values are dropped. pcall turns a raised error into `e`. A
        // statement that does not compile is not caught this way, since the whole chunk is
        // compiled before pcall runs.
        Run("local ok, e = pcall(function() " + statement + " end) R = ok and 'ok' or e");
        return Eval("R");
    }
    // The lookup's own answer is ignored. `object` starts as null, so null is the sign that the
    // global gives no object, which is how the tests see that something was destroyed.
    kyvUnk* Global(const char* name) {
        kyvUnk* object = nullptr;
        GetScriptServer().GetGlobals().GetObject(name, object);
        return object;
    }
    // lua_setglobal pops the value that PushObject put on the stack, which leaves the stack as it
    // was.
    void SetGlobal(const char* name, kyvUnk* object) {
        lua_State* L = GetScriptServer().GetState();
        ScriptServer::PushObject(L, object);
        lua_setglobal(L, name);
    }
    // A handle that resolves to nothing gives -1, so a missing resource cannot be mistaken for one
    // with a count of 0.
    int32_t RefCount(int32_t handle) {
        IUiResource* resource = Resources().GetResource(handle);
        return resource ? resource->GetRefCount() : -1;
    }
    void Check(const Case* cases, size_t count) {
        // EXPECT lets the remaining cases run after a mismatch, and the call is printed because
        // the line number is the same for every case.
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(Eval(cases[i].call), cases[i].expected) << cases[i].call;
    }
};

TEST_F(UiNativesTest, TheManagerRegistersTheNativesInTheirOrder) {
    const char* const names[] = {"UI_Wnd_GetRect",
                                 "UI_Wnd_GetLayerRect",
                                 "UI_Wnd_GetMaskRect",
                                 "UI_Wnd_ToScreen",
                                 "UI_Wnd_ToWindow",
                                 "UI_Wnd_ToParent",
                                 "UI_VertexStream_GetPos",
                                 "UI_VertexStream_GetQuadRect",
                                 "UI_SpawnEffect",
                                 "UI_DestroyEffect",
                                 "UI_CreateUiEffectsPool",
                                 "UI_DestroyUiEffectsPool",
                                 "Font_BeginMask",
                                 "Font_BeginMask2",
                                 "Font_BeginMask3",
                                 "Font_EndMask",
                                 "Input_IsKeyPressed",
                                 "Input_KeyToString",
                                 "CreateWStr",
                                 "DestroyWStr",
                                 "IsUnicode"};
    const ScriptServer& server = GetScriptServer();
    uint32_t first = 0;
    // Other natives may be registered before these, so the block is found by its first name. The
    // count is tested first to keep GetNative within range.
    while (first < server.GetNativeCount() && std::string(server.GetNative(first)->m_name) != names[0])
        ++first;
    // The index sums below all start from `first`, so the test stops if the block was not found.
    ASSERT_LT(first, server.GetNativeCount());
    for (size_t i = 0; i < std::size(names); ++i) {
        // The natives must stand next to each other in exactly this order. UI_SpawnEffect, for
        // instance, is names[8] and so must be found at first + 8.
        const ScriptNative* native = server.GetNative(first + uint32_t(i));
        ASSERT_NE(native, nullptr);
        EXPECT_STREQ(native->m_name, names[i]);
        // Being in the server's list is not enough: the name must also be a callable global in
        // Lua.
        EXPECT_EQ(Eval(std::string("type(") + names[i] + ")"), "function") << names[i];
    }
    EXPECT_STREQ(server.GetNative(first + 1)->m_prototype,
                 "float, float, float, float UI_Wnd_GetLayerRect( Wnd* w, int layer, int appearance )");
    EXPECT_STREQ(server.GetNative(first)->m_description,
                 "Returns window rectangle as four numbers: x0, y0, width and height");
    // Index 20 is IsUnicode, the last of the block. A native without a description carries an
    // empty string here, not null.
    EXPECT_STREQ(server.GetNative(first + 20)->m_description, "");
}

TEST_F(UiNativesTest, WindowRectanglesAndConversionsComeAsFourNumbers) {
    Wnd* parent = Make("p");
    Wnd* window = Make("w");
    ASSERT_TRUE(parent && window);
    parent->SetRect(UiRect{100, 50, 300, 200});
    window->SetRect(UiRect{10, 20, 30, 40});
    // The conversions depend on this parent chain. The window lies at 10, 20 inside a parent at
    // 100, 50, so its own 0, 0 is 110, 70 on the screen and 10, 20 in the parent.
    ASSERT_TRUE(Root()->AddChild(parent, false, true));
    ASSERT_TRUE(parent->AddChild(window, false, true));
    // Two layers with different rectangles, and a mask rectangle on the second only, make it
    // visible which layer a query picked.
    Run("UI.w = { def = { layers = { { layerType = 1, rectAbs = Quat(1, 2, 3, 4) },"
        " { layerType = 2, rectAbs = Quat(0, 0, 9, 9), maskRectAbs = Quat(5, 6, 7, 8) } } } }");
    ScriptDict table;
    ASSERT_TRUE(GetScriptTableByPath("UI.w", table));
    // The definition has no rectangle for the window itself, and the 10, 20, 30, 40 set above is
    // still what UI_Wnd_GetRect reads afterwards.
    ASSERT_TRUE(window->LoadFromDef(table, "UI.w", 0));
    // Layer indices count from 0, so 1 reads the second layer's 0, 0, 9, 9. With -1 the layer
    // query answers with the first layer, and the mask query with the second, the one that has a
    // mask. Index 7 is past the end, and `p` was given no definition, so both read zeros. Surplus
    // arguments are ignored.
    const Case cases[] = {
        {"Join(UI_Wnd_GetRect(w))", "10,20,30,40"},
        {"Join(UI_Wnd_ToScreen(w, Quat(0, 0, 5, 5)))", "110,70,5,5"},
        {"Join(UI_Wnd_ToWindow(w, Quat(110, 70, 5, 5)))", "0,0,5,5"},
        {"Join(UI_Wnd_ToParent(w, Quat(0, 0, 5, 5)))", "10,20,5,5"},
        {"Join(UI_Wnd_GetLayerRect(w, -1, 0))", "1,2,3,4"},
        {"Join(UI_Wnd_GetLayerRect(w, 1, 0))", "0,0,9,9"},
        {"Join(UI_Wnd_GetLayerRect(w, 7, 0))", "0,0,0,0"},
        {"Join(UI_Wnd_GetMaskRect(w, -1, 0))", "5,6,7,8"},
        {"Join(UI_Wnd_GetMaskRect(p, -1, 0))", "0,0,0,0"},
        {"Join(UI_Wnd_GetRect(w, 'extra'))", "10,20,30,40"},
    };
    Check(cases, std::size(cases));
}

TEST_F(UiNativesTest, VertexStreamPositionsAndQuadsReadZerosOutsideTheStream) {
    Run("drawer = SystemGetGlobalObject('UiDrawer') vs = drawer:CreateVertexStream()");
    VertexStream* stream = KyvCast<VertexStream>(Global("vs"));
    ASSERT_NE(stream, nullptr);
    // The quad fills vertices 0 to 3 from a position and a size. Vertex 0 is the corner 10, 20 and
    // vertex 2 the opposite one, 10 + 30 = 40 and 20 + 40 = 60.
    stream->PushQuad(UiRect{10, 20, 30, 40}, 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f);
    // This single vertex gets index 4. It can be read as a position, yet does not complete a
    // second quad.
    stream->PushVertex(5, 6, 0xFFFFFFFFu, 0.0f, 0.0f);
    const Case cases[] = {
        {"Join(UI_VertexStream_GetPos(vs, 0))", "10,20,0"},
        {"Join(UI_VertexStream_GetPos(vs, 2))", "40,60,0"},
        {"Join(UI_VertexStream_GetPos(vs, 4))", "5,6,0"},
        {"Join(UI_VertexStream_GetPos(vs, 5))", "0,0,0"},
        {"Join(UI_VertexStream_GetPos(vs, -1))", "0,0,0"},
        {"Join(UI_VertexStream_GetQuadRect(vs, 0))", "10,20,30,40"},
        // Quad 1 would need vertices 4..7: only 4 is there.
        {"Join(UI_VertexStream_GetQuadRect(vs, 1))", "0,0,0,0"},
        {"Join(UI_VertexStream_GetQuadRect(vs, -1))", "0,0,0,0"},
    };
    Check(cases, std::size(cases));
    // The number of arguments is checked first, then their types, then the class of the object.
    // Argument numbers in the messages count from 0, so #1 is the second argument.
    const Case errors[] = {
        {"UI_VertexStream_GetPos(vs)", "Not enough arguments: 2 expected, but got just 1"},
        {"UI_VertexStream_GetQuadRect(vs, 'a')", "Bad #1 argument type: float expected"},
        {"UI_VertexStream_GetQuadRect(drawer, 0)", "UI_VertexStream_GetQuadRect()[ERROR]: Invalid type of "
                                                   "object: 'UiDrawer' ('VertexStream' or kind of "
                                                   "'VertexStream' expected)"},
    };
    for (const Case& c : errors) EXPECT_EQ(ErrorOf(c.call), c.expected) << c.call;
    // The stream came from the drawer and goes back to it. `stream` must not be used after this.
    Run("drawer:ReleaseVertexStream(vs)");
}

TEST_F(UiNativesTest, ArgumentsAreCountedThenCheckedInOrder) {
    ASSERT_NE(Make("w"), nullptr);
    Wnd* gone = Make("gone");
    ASSERT_NE(gone, nullptr);
    // Release only marks the object as dead and Purge removes it. The Lua global `gone` stays
    // behind and refers to an object that no longer exists.
    Manager().GetObjTable()->Release(gone);
    Manager().GetObjTable()->Purge();
    // A short call is refused for its count before any type is looked at. No "fx" effect is added
    // in this test, so the errors of UI_SpawnEffect show that types are checked ahead of the
    // resource lookup. UI_DestroyEffect accepts any object and does nothing to one that is not an
    // effect, while a string is refused. Arguments beyond the needed ones do no harm.
    const Case cases[] = {
        {"UI_Wnd_GetRect()", "Not enough arguments: 1 expected, but got just 0"},
        {"UI_Wnd_GetRect(5)", "Bad #0 argument type: object expected"},
        {"UI_Wnd_GetLayerRect(w, 'a', 0)", "Bad #1 argument type: float expected"},
        {"UI_Wnd_GetMaskRect(w, 0)", "Not enough arguments: 3 expected, but got just 2"},
        {"UI_Wnd_ToScreen(w, 5)", "Bad #1 argument type: Quat expected"},
        {"UI_Wnd_ToWindow(ui, Quat(0, 0, 1, 1))",
         "UI_Wnd_ToWindow()[ERROR]: Invalid type of object: 'UiManager' ('Wnd' or kind of 'Wnd' expected)"},
        {"UI_Wnd_GetMaskRect(ui, 0, 0)", "UI_Wnd_GetMaskRect()[ERROR]: Invalid type of object: 'UiManager' "
                                         "('Wnd' or kind of 'Wnd' expected)"},
        // A destroyed object reads as nil.
        {"UI_Wnd_ToParent(gone, Quat(0, 0, 1, 1))", "Bad #0 argument type: object expected"},
        {"UI_SpawnEffect('fx')", "Not enough arguments: 2 expected, but got just 1"},
        {"UI_SpawnEffect(1, 0)", "Bad #0 argument type: string expected"},
        {"UI_SpawnEffect('fx', 0, Quat(0, 0, 0, 0))", "Bad #2 argument type: Vec3 expected"},
        {"UI_DestroyEffect()", "Not enough arguments: 1 expected, but got just 0"},
        {"UI_DestroyEffect('fx')", "Bad #0 argument type: object expected"},
        {"UI_DestroyEffect(ui)", "ok"},
        {"UI_CreateUiEffectsPool('x')", "Bad #0 argument type: float expected"},
        {"UI_DestroyUiEffectsPool(1)", "Bad #0 argument type: object expected"},
        {"Font_BeginMask(1)", "Not enough arguments: 2 expected, but got just 1"},
        {"Font_BeginMask2(1, 2, Quat(0, 0, 1, 1), 5)", "Bad #3 argument type: Quat expected"},
        {"Font_BeginMask3(1, 2, 3, Quat(0, 0, 1, 1), Quat(0, 0, 1, 1))",
         "Not enough arguments: 6 expected, but got just 5"},
        {"Font_EndMask(1, 2)", "ok"},
        {"Input_IsKeyPressed('a')", "Bad #0 argument type: float expected"},
        {"Input_KeyToString()", "Not enough arguments: 1 expected, but got just 0"},
        {"CreateWStr(5)", "Bad #0 argument type: object expected"},
        {"DestroyWStr()", "Not enough arguments: 1 expected, but got just 0"},
        {"IsUnicode(1)", "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.expected) << c.call;
}

TEST_F(UiNativesTest, SpawnedEffectsHoldTheirResourceUntilDestroyed) {
    const int32_t fx = AddEffectResource(Resources(), "fx", PlainEffect());
    // The count before any spawn is the baseline, so the test does not depend on how many
    // references the resource starts with.
    const int32_t base = RefCount(fx);
    // An unknown effect name returns no value at all, not a nil: select('#', ...) would count a
    // nil as 1.
    EXPECT_EQ(Eval("select('#', UI_SpawnEffect('none', 0))"), "0");

    Run("e = UI_SpawnEffect('fx', 42, Vec3(7, 8, 9))");
    const Effect* effect = KyvCast<Effect>(Global("e"));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetOwner(), 42);
    EXPECT_EQ(effect->GetPos().x, 7.0f);
    EXPECT_EQ(effect->GetPos().y, 8.0f);
    EXPECT_EQ(RefCount(fx), base + 1);
    // An explicit nil as the position is treated like a missing one, and the second effect takes a
    // reference of its own.
    Run("plain = UI_SpawnEffect('fx', 1, nil)");
    EXPECT_EQ(RefCount(fx), base + 2);

    // A wrong position is found before anything is made.
    EXPECT_EQ(ErrorOf("UI_SpawnEffect('fx', 0, 5)"), "Bad #2 argument type: Vec3 expected");
    EXPECT_EQ(RefCount(fx), base + 2);

    Run("UI_DestroyEffect(e) UI_DestroyEffect(plain)");
    EXPECT_EQ(RefCount(fx), base);
    // The Lua variable was never cleared by the script, yet it no longer gives an object, so a
    // second destroy fails as a type error and does not touch freed memory.
    EXPECT_EQ(Global("e"), nullptr);
    EXPECT_EQ(ErrorOf("UI_DestroyEffect(e)"), "Bad #0 argument type: object expected");
}

TEST_F(UiNativesTest, OnlyPoolsAndWideStringsTheNativesMadeAreDestroyed) {
    // Made with new and owned by the test, so the natives must refuse it although its class is
    // right.
    EffectsPool* foreignPool = new EffectsPool();
    // This string also has the right class, but it comes from WStr itself and not from CreateWStr.
    WStr* shared = WStr::GetSubstrResult();
    ASSERT_NE(shared, nullptr);
    SetGlobal("foreignPool", foreignPool);
    SetGlobal("shared", shared);
    Run("pool = UI_CreateUiEffectsPool() reserved = UI_CreateUiEffectsPool(8) text = CreateWStr()");
    EXPECT_NE(KyvCast<EffectsPool>(Global("pool")), nullptr);
    EXPECT_NE(KyvCast<EffectsPool>(Global("reserved")), nullptr);

    // The order of the rows matters: each object is destroyed once with "ok" and then tried again.
    // A foreign object and one of the wrong class get the same message, naming the expected class.
    // A destroyed one reads as nil and gets "object expected" instead.
    const Case cases[] = {
        {"UI_DestroyUiEffectsPool(foreignPool)", "Bad #0 argument type: EffectsPool expected"},
        {"UI_DestroyUiEffectsPool(text)", "Bad #0 argument type: EffectsPool expected"},
        {"UI_DestroyUiEffectsPool(ui)", "Bad #0 argument type: EffectsPool expected"},
        {"DestroyWStr(shared)", "Bad #0 argument type: WStr expected"},
        {"DestroyWStr(pool)", "Bad #0 argument type: WStr expected"},
        {"UI_DestroyUiEffectsPool(pool)", "ok"},
        {"UI_DestroyUiEffectsPool(pool)", "Bad #0 argument type: object expected"},
        {"DestroyWStr(text)", "ok"},
        {"DestroyWStr(text)", "Bad #0 argument type: object expected"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.expected) << c.call;
    // The refused objects live on.
    EXPECT_EQ(Global("foreignPool"), foreignPool);
    // Comparing with the original pointers shows that the refused objects are still the ones
    // behind their globals.
    EXPECT_EQ(Global("shared"), shared);
    EXPECT_EQ(Global("pool"), nullptr);
    // Deleted only after the checks above, which still read it through its global.
    delete foreignPool;
    // `reserved` is left to the manager's shutdown.
}

TEST_F(UiNativesTest, WideStringsStartEmptyOrCopyAndUnicodeIsOff) {
    // A nil argument counts as none. The copy case fills the source before it is passed on, so a
    // result of "abc" shows that the text was taken over.
    const Case cases[] = {
        {"CreateWStr():IsEmpty()", "true"},
        {"CreateWStr(nil):IsEmpty()", "true"},
        {"(function() local s = CreateWStr() s:FromMultiByte('abc') return CreateWStr(s):ToMultiByte() "
         "end)()",
         "abc"},
        {"IsUnicode()", "false"},
    };
    Check(cases, std::size(cases));

    // Another object is logged, and the new string stays empty.
    LogCapture log(LOG_ERROR);
    // `ui` is an object and so passes the argument check that stops CreateWStr(5). Its class is
    // looked at later, and a mismatch there is logged instead of raised.
    EXPECT_EQ(Eval("CreateWStr(ui):IsEmpty()"), "true");
    const std::vector<std::string> lines = log.Lines();
    // Exactly one line is expected, and the assert keeps lines[0] below from reading an empty
    // vector.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("CreateWStr(): invalid object type; 'WStr' expected"), std::string::npos)
        << lines[0];
}

TEST_F(UiNativesTest, KeyQueriesTakeOnlyKeyCodes) {
    ASSERT_TRUE(ImpulseSystem::Init());
    const uint32_t escape = KeyNameToCode("esc");
    ASSERT_LT(escape, uint32_t(KEY_COUNT));
    // The name is used to build a std::string in the cases, which must not be given a null
    // pointer.
    ASSERT_NE(KeyCodeToName(escape), nullptr);
    // The state is set directly, so the test needs no real key press.
    ImpulseSystem::Get()->SetKeyState(escape, true);
    const std::string code = std::to_string(escape);
    // Only the pressed key answers true, and its neighbour stays false. Codes outside the range
    // are not errors: they read as not pressed and have an empty name. 349 still yields a string,
    // 350 an empty one. -4294967296 is -2^32, which does not fit into 32 bits, and it must read as
    // false as well.
    const Case cases[] = {
        {"Input_IsKeyPressed(" + code + ")", "true"},
        {"Input_IsKeyPressed(" + std::to_string(escape + 1) + ")", "false"},
        {"Input_IsKeyPressed(350)", "false"},
        {"Input_IsKeyPressed(-1)", "false"},
        {"Input_IsKeyPressed(-4294967296)", "false"},
        {"Input_KeyToString(" + code + ")", KeyCodeToName(escape)},
        {"Input_KeyToString(350)", ""},
        {"Input_KeyToString(-1)", ""},
        {"type(Input_KeyToString(349))", "string"},
    };
    Check(cases, std::size(cases));
    ImpulseSystem::Get()->ReleaseAllKeys();
    ImpulseSystem::Shutdown();
    // After the shutdown the same query is asked again and must answer false instead of failing,
    // even for the key that was pressed before.
    EXPECT_EQ(Eval("Input_IsKeyPressed(" + code + ")"), "false");
}

TEST_F(UiNativesTest, TextMasksReachTheFontManager) {
    MaskFonts fonts;
    SetFontManager(&fonts);
    // No handle here names a texture: the font manager gets none.
    Run("Font_BeginMask(-1, Quat(1, 2, 3, 4))"
        " Font_BeginMask2(5, 6, Quat(1, 1, 1, 1), Quat(2, 2, 2, 2))"
        " Font_BeginMask3(1, 2, 3, Quat(1, 1, 1, 1), Quat(2, 2, 2, 2), Quat(3, 3, 3, 3))"
        " Font_EndMask()");
    // `fonts` is a local object, so the global pointer has to be cleared before the test ends or
    // it would dangle.
    SetFontManager(nullptr);
    // The single string checks the order of the calls, the number of masks in each, and that every
    // rectangle stays with its own texture.
    EXPECT_EQ(fonts.m_log, "mask none(1,2,3,4);mask none(1,1,1,1) none(2,2,2,2);"
                           "mask none(1,1,1,1) none(2,2,2,2) none(3,3,3,3);clear;");
    // Without a font manager they do nothing.
    EXPECT_EQ(ErrorOf("Font_BeginMask(-1, Quat(1, 2, 3, 4)) Font_EndMask()"), "ok");
}

TEST_F(UiNativesTest, TheManagerDestroysWhatScriptsLeft) {
    AddEffectResource(Resources(), "fx", PlainEffect());
    Run("e = UI_SpawnEffect('fx', 0) pool = UI_CreateUiEffectsPool() text = CreateWStr()");
    const Effect* effect = KyvCast<Effect>(Global("e"));
    ASSERT_NE(effect, nullptr);
    // The pointer may not be used once the manager has shut down, so the serial is saved to ask
    // for the effect afterwards.
    const uint64_t serial = effect->GetSerial();
    // Shut down in the middle of the test, because the script server is still needed below to look
    // up the globals.
    Manager().Shutdown();
    EXPECT_EQ(Effect::FindLive(serial), nullptr);
    EXPECT_EQ(Global("pool"), nullptr);
    EXPECT_EQ(Global("text"), nullptr);
}

} // namespace
} // namespace kyv::test
