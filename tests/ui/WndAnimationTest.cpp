// Window animations: what each key type writes, interpolation, loops and
// zero lengths, game time, key reading and its faults, ranged keys, the
// conversion of seconds, the stop events, the script class and prototype
// copies. Windows are made by the factory and loaded from the test's own
// description table "T".
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "WndTestSupport.h"
#include "script/ScriptCall.h"
#include "ui/UiHelpers.h"
#include "ui/draw/WndLayer.h"

namespace kyv::test::wndanim {

// RemoveWnd(handle): the object goes at once (its window shuts down and
// deletes its animations), as a script closing a dialog does.
int32_t NativeRemoveWnd(ScriptCall* call) {
    // Hooks call this while the animation's Update is still running, so that Update must not touch
    // the animation once the hook has returned.
    UiManager::Get()->RemoveUiObj(call->GetInt(0));
    return 0;
}

// Build turns an animation table written as text into a loaded window. The tests then start an
// animation, step it with Update and look at the result, either on the window and its layers or in
// Lua globals such as `log` that the hooks write and Eval reads back.
class WndAnimationTest : public WndFixture {
protected:
    // A window loaded from T = { def = {}, animations = <animations> }, with
    // `layers` texture layers in appearance 0 (rect 0,0,50,50, colour
    // 0xFF123456). Load's answer goes to *loaded when given.
    Wnd* Build(const std::string& animations, int layers = 1, bool* loaded = nullptr) {
        // T is replaced on each call, so anything a test adds to the table has to be added after
        // Build.
        Run("T = { def = {}, animations = " + animations + " }");
        Wnd* window = NewWnd("w");
        if (!window) return nullptr;
        window->SetRect(UiRect{0, 0, 100, 100});
        for (int i = 0; i < layers; ++i) {
            WndLayer* layer = window->CreateLayer(WndLayer::kTypeTexture);
            layer->SetRect(UiRect{0, 0, 50, 50});
            // All four bytes differ, so a write to the wrong channel shows.
            layer->SetColor(0xFF123456u);
            // The layers are in place before the load, and `layer = 0` in a track's paramInfo
            // means the first of them.
            window->GetLayerList(0)->push_back(layer);
        }
        ScriptDict table;
        EXPECT_TRUE(GetScriptTableByPath("T", table));
        const bool ok = window->LoadFromDef(table, "T", 0);
        // Without `loaded` a false answer fails the test. Tests with faulty descriptions pass it
        // and check the answer themselves.
        if (loaded)
            *loaded = ok;
        else
            EXPECT_TRUE(ok);
        return window;
    }
    static WndLayer* Layer(Wnd* window) { return window->GetLayer(0, 0); }
    // std::stod throws when the text is no number, so a global that was never set fails the test
    // instead of reading as 0.
    double Number(const std::string& expression) { return std::stod(Eval(expression)); }
};

TEST_F(WndAnimationTest, EachKeyTypeWritesItsTargetAtTheMidpoint) {
    using Read = std::function<double(Wnd*)>;
    const auto texture = [](Wnd* w) { return KyvCast<TextureLayer>(Layer(w)); };
    // Each value is read halfway, so the number keys give the mean: 10 and 30 give 20. Alpha 0 to
    // 254 gives 127, which is 0x7F over the untouched 123456. For the colour, 255 / 2 = 127.5 is
    // cut to 0x7F in the two channels that change.
    const struct Case {
        int type;
        const char* from;
        const char* to;
        Read read;
        double expected;
    } cases[] = {
        {0, "10", "30", [](Wnd* w) { return w->GetRect().left; }, 20},
        {1, "10", "30", [](Wnd* w) { return w->GetRect().top; }, 20},
        {2, "100", "200", [](Wnd* w) { return w->GetRect().width; }, 150},
        {3, "100", "200", [](Wnd* w) { return w->GetRect().height; }, 150},
        {4, "0", "40", [](Wnd* w) { return Layer(w)->GetRect().left; }, 20},
        {5, "0", "40", [](Wnd* w) { return Layer(w)->GetRect().top; }, 20},
        {6, "50", "10", [](Wnd* w) { return Layer(w)->GetRect().width; }, 30},
        {7, "50", "10", [](Wnd* w) { return Layer(w)->GetRect().height; }, 30},
        // Alpha replaces the top byte only.
        {8, "0", "254", [](Wnd* w) { return double(Layer(w)->GetColor()); }, double(0x7F123456u)},
        // Per channel, from number keys (alpha 255 needs all 32 bits).
        {9, "0", "0xFF0000FF", [](Wnd* w) { return double(Layer(w)->GetColor()); }, double(0x7F00007Fu)},
        {10, "0", "1", [=](Wnd* w) { return texture(w)->GetU0(); }, 0.5},
        {11, "0", "1", [=](Wnd* w) { return texture(w)->GetV0(); }, 0.5},
        {12, "1", "0", [=](Wnd* w) { return texture(w)->GetU1(); }, 0.5},
        {13, "1", "0", [=](Wnd* w) { return texture(w)->GetV1(); }, 0.5},
        // Only the setter writes; it gets the value and the track's id.
        {14, "2", "4", [this](Wnd*) { return Number("written"); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Reset for each case, so a setter that does not run cannot pass on an earlier value.
        Run("written = -1");
        // The Lua `and ... or nil` yields a setter for type 14 only. For the other types setVal is
        // nil, which leaves the field out, and the built-in target is what gets written.
        Wnd* window = Build(std::string("{ a = { length = 2, keys = { { time = 0, v = ") + c.from +
                            " }, { time = 1, v = " + c.to + " } }, paramInfo = { v = { type = " +
                            std::to_string(c.type) + ", layer = 0, setVal = (" + std::to_string(c.type) +
                            " == 14) and function(d, w, a, value, id) written = value end or nil } } } }");
        ASSERT_NE(window, nullptr);
        Animation* animation = window->GetAnimationByName("a");
        ASSERT_NE(animation, nullptr);
        window->StartAnimationAt(animation, 0.0f);
        // One second of a length of 2 is the fraction 0.5. Key times are such fractions, not
        // seconds.
        animation->Update(1.0f);
        EXPECT_TRUE(animation->IsPlaying());
        EXPECT_NEAR(c.read(window), c.expected, 1e-3);
    }
}

// A type-14 track whose setter logs each write; `steps` are update steps
// after a start at 0, the animation 1 second long.
TEST_F(WndAnimationTest, InterpolationModesAndWhenTheyWrite) {
    // Starting already writes once, so most logs begin with the value at 0. In the step case
    // playback reaches 0.1, 0.2, 0.6 and 0.7, and only 0.6 enters a new key. Dividing by the gap
    // of 0.0005 would give 60 at 0.0003, but the earlier 0 is written. With a key at 2 in play the
    // value at 0.5 would be 2.5, not 0.
    const struct Case {
        const char* name;
        int interpolation;
        const char* keys;
        std::vector<float> steps;
        const char* writes;
    } cases[] = {
        {"linear writes every update",
         0,
         "{ time = 0, x = 0 }, { time = 1, x = 10 }",
         {0.25f, 0.25f},
         "0 2.5 5"},
        {"step writes on a new key only",
         2,
         "{ time = 0, x = 1 }, { time = 0.5, x = 2 }, { time = 1, x = 3 }",
         {0.1f, 0.1f, 0.4f, 0.1f},
         "1 2"},
        {"keys closer than 0.001 give the earlier value",
         0,
         "{ time = 0, x = 0 }, { time = 0.0005, x = 100 }, { time = 1, x = 100 }",
         {0.0003f},
         "0 0"},
        {"keys out of order are sorted by the start",
         0,
         "{ time = 1, x = 10 }, { time = 0, x = 0 }",
         {0.5f},
         "0 5"},
        {"keys above 1 never play", 0, "{ time = 0, x = 0 }, { time = 2, x = 10 }", {0.5f}, "0 0"},
        {"before the first key nothing is written",
         0,
         "{ time = 0.5, x = 0 }, { time = 1, x = 10 }",
         {0.25f},
         ""},
        {"the last key holds once playback passes it",
         0,
         "{ time = 0, x = 0 }, { time = 0.5, x = 10 }",
         {0.75f},
         "0 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run("log = ''");
        // No type is given, so the track falls back to the script-only type and setVal is its only
        // output.
        Wnd* window =
            Build(std::string("{ a = { length = 1, keys = { ") + c.keys +
                  " }, paramInfo = { x = { interpolation = " + std::to_string(c.interpolation) +
                  ", setVal = function(d, w, a, v) log = (log == '' and '' or log .. ' ') .. v end } } } }");
        ASSERT_NE(window, nullptr);
        Animation* animation = window->GetAnimationByName("a");
        window->StartAnimationAt(animation, 0.0f);
        for (const float step : c.steps) animation->Update(step);
        // The whole log is compared, so a missing, extra or misplaced write fails as well as a
        // wrong value.
        EXPECT_EQ(Eval("log"), c.writes);
    }
}

TEST_F(WndAnimationTest, ColourInterpolationWorksPerChannelAndTruncates) {
    Wnd* window = Build("{ a = { length = 1, keys = { { time = 0, c = 0 }, { time = 1, c = 0xFF0000FF } },"
                        " paramInfo = { c = { type = 9, layer = 0 } } } }");
    Animation* animation = window->GetAnimationByName("a");
    window->StartAnimationAt(animation, 0.0f);
    const UiValue mid = animation->InterpolateParam(0, 0, 1, 0.5f);
    EXPECT_EQ(mid.GetKind(), UiValueKind::UInt);
    // Halving the number as a whole would give 0x7F80007F, with half of the top byte's lowest bit
    // spilling into the next channel. Working per channel keeps the zero channels at 0.
    EXPECT_EQ(uint32_t(mid.ToInt()), 0x7F00007Fu);
    // A plain number key stays a FLOAT.
    EXPECT_EQ(animation->InterpolateParam(0, 0, 0, 0.0f).GetKind(), UiValueKind::Float);
}

// Actions log "a", onStop logs "S". Length 1 unless 0.
TEST_F(WndAnimationTest, LoopsZeroLengthsAndActions) {
    // The steps add up in seconds. 0.8 + 0.3 wraps to 0.1, short of the action at 0.9, and a
    // further 0.85 reaches 0.95 and fires it. A step of 2.75 lands on 0.75 and fires the action at
    // 0.5 once, not once for each cycle skipped. With length 0 and looping, the start and two
    // updates give three actions.
    const struct Case {
        const char* name;
        bool loop;
        float length;
        float actionTime;
        std::vector<float> steps;
        const char* log;
        bool playing;
    } cases[] = {
        {"once: the action fires, then it stops at the end", false, 1, 0.5f, {0.4f, 0.4f, 0.4f}, "aS", false},
        {"a wrap resets the action cursor before firing", true, 1, 0.9f, {0.8f, 0.3f}, "", true},
        {"the next cycle fires it again", true, 1, 0.9f, {0.8f, 0.3f, 0.85f}, "a", true},
        {"a long step wraps to its fraction", true, 1, 0.5f, {2.75f}, "a", true},
        {"length 0 once: fires and stops within Start", false, 0, 0.0f, {}, "aS", false},
        {"length 0 looping: fires at 0 on every update", true, 0, 0.0f, {0.1f, 0.1f}, "aaa", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run("log = ''");
        char description[512];
        // The text has to fit the 512 bytes: snprintf would cut a longer one, and the broken table
        // would not load.
        std::snprintf(description, sizeof description,
                      "{ a = { length = %g, loop = %s, onStop = function() log = log .. 'S' end,"
                      " keys = { { time = %g, action = function() log = log .. 'a' end } } } }",
                      double(c.length), c.loop ? "true" : "false", double(c.actionTime));
        Wnd* window = Build(description);
        Animation* animation = window->GetAnimationByName("a");
        window->StartAnimationAt(animation, 0.0f);
        for (const float step : c.steps) animation->Update(step);
        EXPECT_EQ(Eval("log"), c.log);
        EXPECT_EQ(animation->IsPlaying(), c.playing);
        // The window keeps its own record of what is playing, which has to agree with the
        // animation, also when the stop happens inside the start.
        EXPECT_EQ(window->IsPlayingAnimation(), c.playing);
    }
}

TEST_F(WndAnimationTest, TheNewFrameEventAdvancesByRealOrGameTime) {
    const struct {
        bool gameTime;
        float expected;
    } cases[] = {{false, 0.25f}, {true, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gameTime);
        // A length of 10 keeps both steps well inside the animation, so neither wrapping nor
        // stopping affects the time.
        Wnd* window = Build(std::string("{ a = { length = 10, gameTimeRelated = ") +
                            (c.gameTime ? "true" : "false") + " } }");
        Animation* animation = window->GetAnimationByName("a");
        EXPECT_EQ(animation->IsGameTimeRelated(), c.gameTime);
        window->StartAnimationAt(animation, 0.0f);
        UiEvent frame;
        frame.id = kUiEvNewFrame;
        // value1 carries the real time step and value2 the game time step. They differ here so
        // that the time reached tells which one was used.
        frame.value1.SetFloat(0.25f);
        frame.value2.SetFloat(0.5f);
        window->OnUiEvent(frame);
        EXPECT_FLOAT_EQ(animation->GetTime(), c.expected);
    }
}

TEST_F(WndAnimationTest, SecondsBecomeFractionsOnlyForALengthAboveZero) {
    const struct {
        float length;
        float expected;
    } cases[] = {{0.0f, 0.0f}, {4.0f, 0.5f}, {-1.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // A key at 2 seconds becomes 2 / 4 = 0.5 for length 4. For lengths of 0 and -1 there is no
        // division and the fraction stays 0.
        Wnd* window = Build("{ a = { length = " + std::to_string(c.length) +
                            ", keys = { { timeSec = 2, action = function() end } } } }");
        Animation* animation = window->GetAnimationByName("a");
        ASSERT_EQ(animation->GetActions().Size(), 1);
        EXPECT_EQ(animation->GetActions()[0].time, c.expected);
        // Given a length later, the seconds convert.
        animation->SetLength(8.0f);
        // 2 / 8 = 0.25 in every case, including those that could not convert before: the key keeps
        // its seconds beside the fraction.
        EXPECT_EQ(animation->GetActions()[0].time, 0.25f);
    }
}

TEST_F(WndAnimationTest, LengthAndTimeFunctionsRunAtEachStart) {
    Run("calls = 0");
    // The length and the first key's time are functions, so their values are not known when the
    // description is loaded.
    Wnd* window = Build("{ a = { length = function() calls = calls + 1; return 4 end, keys = {"
                        " { timeSec = function(d, w, a, id) return 1 end, x = 0 }, { timeSec = 4, x = 8 } },"
                        " paramInfo = { x = { setVal = function(d, w, a, v) last = v end } } } }");
    Animation* animation = window->GetAnimationByName("a");
    EXPECT_EQ(animation->GetLength(), 0.0f) << "0 until the length function first runs";
    // The start position is a fraction, so 0.5 means 2 of the 4 seconds. The length function has
    // to run before the key times are converted: 1 / 4 = 0.25 and 4 / 4 = 1.
    window->StartAnimationAt(animation, 0.5f);
    EXPECT_EQ(Eval("calls"), "1");
    EXPECT_EQ(animation->GetLength(), 4.0f);
    EXPECT_FLOAT_EQ(animation->GetParam(0)->keys[0].time, 0.25f);
    // At 2 s of 4, between the keys at 1 s and 4 s.
    EXPECT_NEAR(Number("last"), 8.0 / 3.0, 1e-4);
    // With a length function a set length converts nothing.
    animation->Stop();
    animation->SetLength(8.0f);
    // Converting again with the set length would have given 4 / 8 = 0.5.
    EXPECT_FLOAT_EQ(animation->GetParam(0)->keys[1].time, 1.0f);
}

TEST_F(WndAnimationTest, DynamicInitDefersTheConversionToItsEnd) {
    Wnd* window = Build("{ a = { length = 2, keys = { { timeSec = 1, action = function() end } } } }");
    Animation* animation = window->GetAnimationByName("a");
    EXPECT_FLOAT_EQ(animation->GetActions()[0].time, 0.5f);
    // Until the matching EndDynamicInit a new length leaves the key times alone, so they are stale
    // in between: the action still stands at 1 / 2 and becomes 1 / 4 only at the end.
    animation->BeginDynamicInit();
    animation->SetLength(4.0f);
    EXPECT_FLOAT_EQ(animation->GetActions()[0].time, 0.5f);
    animation->EndDynamicInit();
    EXPECT_FLOAT_EQ(animation->GetActions()[0].time, 0.25f);
}

TEST_F(WndAnimationTest, FaultyKeysAreDroppedAndTheRestPlays) {
    bool loaded = true;
    // In order, the keys are a number, a table without a time, one with both kinds of time, one
    // whose action is no function, and one with a name that is no string. `y` appears in paramInfo
    // without any key and so makes no track.
    Wnd* window =
        Build("{ a = { length = 1, keys = { 5, { x = 1 }, { time = 0.5, timeSec = 0, x = 2 },"
              " { time = 1, x = 3, action = 7 }, { time = 1, [true] = 1 } },"
              " paramInfo = { x = { setVal = function(d, w, a, v) last = v end }, y = {} } },"
              " b = { length = 1, keys = { { time = 0, y = 1 } }, paramInfo = { y = { layer = 0 } } },"
              " c = 4 }",
              1, &loaded);
    // The faults are reported through the load's answer, while everything usable is still loaded.
    EXPECT_FALSE(loaded);
    ASSERT_EQ(window->GetNumAnimations(), 2) << "both tables load, the number is skipped";
    Animation* animation = window->GetAnimationByName("a");
    ASSERT_EQ(animation->GetNumParams(), 1);
    const AnimationParam* x = animation->GetParam(0);
    ASSERT_EQ(x->keys.Size(), 2) << "the key without a time is dropped; the bad action keeps its key";
    EXPECT_EQ(x->keys[0].time, 0.0f) << "timeSec wins over time";
    EXPECT_EQ(animation->GetActions().Size(), 0);
    window->StartAnimationAt(animation, 0.0f);
    animation->Update(0.5f);
    // Halfway from 2 at time 0 to 3 at time 1. Had `time` won over `timeSec`, the first key would
    // stand at 0.5 and the value would be 2.
    EXPECT_EQ(Eval("last"), "2.5");
    // A type-14 track without a setter plays but writes nothing.
    EXPECT_EQ(window->GetAnimationByName("b")->GetParam(0)->type, int32_t(AnimParamType::ScriptOnly));
    EXPECT_EQ(window->GetAnimationById(0), animation) << "sorted by name, id = index";
    // Lua gives no order for the names in a table, so ids are stable only because the names are
    // sorted: `a` is 0 and `b` is 1.
    EXPECT_EQ(window->GetAnimationById(1)->GetId(), 1);
}

TEST_F(WndAnimationTest, RangedKeysMakeOneTrackPerIdShiftedByTheOffset) {
    Wnd* window = Build("{ a = { length = 2, extra = { { timeSec = 1, x = 5 }, { time = 0.25, x = 6 } },"
                        " paramInfo = { x = { type = 0 } } } }");
    Animation* animation = window->GetAnimationByName("a");
    // The keys stand under `extra` and not `keys`, so loading made no track from them and the
    // three come from this call. The ids 0 to 2 include both ends.
    animation->AddKeys("extra", 0.5f, 0, 2);
    ASSERT_EQ(animation->GetNumParams(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const AnimationParam* p = animation->GetParam(i);
        EXPECT_STREQ(p->name.c_str(), ("x_" + std::to_string(i)).c_str());
        EXPECT_EQ(p->id, i);
        EXPECT_EQ(p->type, 0) << "looked up in paramInfo under x";
        ASSERT_EQ(p->keys.Size(), 2);
        EXPECT_FLOAT_EQ(p->keys[0].timeSec, 1.5f);
        // The offset is in seconds: (1 + 0.5) / 2 = 0.75. A key given as a fraction is shifted by
        // the offset's own fraction, 0.25 + 0.5 / 2 = 0.5.
        EXPECT_FLOAT_EQ(p->keys[0].time, 0.75f);
        EXPECT_FLOAT_EQ(p->keys[1].time, 0.5f);
    }
    animation->DeactivateKeys(1, 1);
    EXPECT_FALSE(animation->GetParam(1)->enabled);
    // With true as the last argument the tracks outside the range are switched off, which is why
    // track 0 is disabled below although no call named it.
    animation->ActivateKeys(1, 1, true);
    EXPECT_TRUE(animation->GetParam(1)->enabled);
    EXPECT_FALSE(animation->GetParam(0)->enabled);
    // The latest key time in seconds, here 1.5.
    EXPECT_FLOAT_EQ(animation->GetLengthToFit(), 1.5f);
    // Removing ids 0 and 1 moves the last track down to index 0, while its name still carries id
    // 2. After this an index is no longer an id.
    animation->ClearKeysById(0, 1);
    ASSERT_EQ(animation->GetNumParams(), 1);
    EXPECT_STREQ(animation->GetParam(0)->name.c_str(), "x_2");
}

TEST_F(WndAnimationTest, StoppingTellsTheOwnerAndItsScript) {
    Wnd* window = Build("{ a = { length = 1 }, b = { length = 1 } }");
    // Added after Build, since Build replaces T. The handler is found even though the window was
    // already loaded.
    Run("function T:F_OnEventAnimationStop(sender, id) stopped = (stopped or '') .. id end");
    Animation* b = window->GetAnimationByName("b");
    window->StartAnimationAt(b, 0.0f);
    ASSERT_EQ(window->GetNumPlayingAnimations(), 1);
    b->Stop();
    EXPECT_EQ(Eval("stopped"), "1");
    EXPECT_FALSE(window->IsPlayingAnimation()) << "the owner marked the id stopped";
    // A second event would append to `stopped` and make it "11".
    b->Stop();
    EXPECT_EQ(Eval("stopped"), "1") << "a stopped animation sends nothing";
}

TEST_F(WndAnimationTest, ScriptsDriveTheAnimationThroughItsMethods) {
    // The hook gets the animation's description, the window's script table and the animation
    // object. It keeps the last as `anim` for the calls below, and w == T shows that the window's
    // table is the one it was loaded from.
    Wnd* window =
        Build("{ fade = { length = 2, loop = true, keys = { { time = 0, x = 1 }, { time = 1, x = 2 } },"
              " paramInfo = { x = { setVal = function() end } },"
              " onStart = function(d, w, a) anim = a; started = d.length .. ':' .. a:GetName() .. ':' .."
              " a:GetId() .. ':' .. tostring(a:IsLooped()) .. ':' .. tostring(w == T) end } }");
    Animation* animation = window->GetAnimationByName("fade");
    window->StartAnimationAt(animation, 0.0f);
    EXPECT_EQ(Eval("started"), "2:fade:0:true:true");
    EXPECT_EQ(Eval("anim:IsPlaying()"), "true");
    Run("anim:Update(0.5)");
    EXPECT_FLOAT_EQ(animation->GetTime(), 0.5f);
    // The length to fit is 0 because both keys give fractions, and only keys with seconds count
    // towards it.
    EXPECT_EQ(Eval("anim:GetLength() .. ':' .. anim:GetLengthToFit()"), "2:0");
    // Enable stops a playing animation whatever the value.
    Run("anim:Enable(true)");
    EXPECT_FALSE(animation->IsPlaying());
    EXPECT_FALSE(window->IsPlayingAnimation());
    Run("anim:Enable(false)");
    // Enable(false) also clears the enabled flag, here on an animation that is already stopped.
    EXPECT_FALSE(animation->IsEnabled());
    Run("anim:ClearKeys()");
    EXPECT_EQ(animation->GetNumParams(), 0);
}

TEST_F(WndAnimationTest, HooksThatStopTheAnimationEndTheStepThere) {
    Run("log = ''");
    Wnd* window =
        Build("{ a = { length = 1, keys = { { time = 0, x = 1, action = function() log = log .. 'a' end },"
              " { time = 0.5, action = function(d, w, a) a:Stop() end },"
              " { time = 0.55, action = function() log = log .. 'b' end } },"
              " paramInfo = { x = { setVal = function() log = log .. 'x' end } },"
              " onUpdate = function() log = log .. 'u' end, onStop = function() log = log .. 'S' end } }");
    Animation* animation = window->GetAnimationByName("a");
    window->StartAnimationAt(animation, 0.0f);
    // This is the order within a step: actions first, then the tracks, then the update hook.
    EXPECT_EQ(Eval("log"), "axu");
    // The step to 0.6 passes the actions at 0.5 and 0.55. The first one stops the animation, and
    // onStop runs inside that call, so "S" comes before "b".
    animation->Update(0.6f);
    EXPECT_FALSE(animation->IsPlaying());
    EXPECT_FALSE(window->IsPlayingAnimation());
    // The actions passed still fire; no track is written and no update hook runs.
    EXPECT_EQ(Eval("log"), "axuSb");
}

TEST_F(WndAnimationTest, AHookThatEndsTheOwnerEndsThePlayback) {
    ASSERT_TRUE(GetScriptServer().RegisterFunction("RemoveWnd", "", "", &NativeRemoveWnd));
    const struct {
        const char* name;
        const char* hooks;
        float step;
        const char* log;
    } cases[] = {
        {"an action",
         "keys = { { time = 0.5, action = function() RemoveWnd(handle) end },"
         " { time = 0.6, action = function() log = log .. 'b' end } }",
         0.7f, "S"},
        {"a value setter",
         "keys = { { time = 0, x = 1 }, { time = 1, x = 2 } }, paramInfo = { x = {"
         " setVal = function() RemoveWnd(handle) end } }",
         0.5f, "S"},
        {"the update hook", "onUpdate = function() RemoveWnd(handle) end", 0.5f, "S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting already runs value setters and the update hook, and those call
        // RemoveWnd(handle). With -1 they hit no window, so the removal waits for the Update
        // below, once the real handle is set.
        Run("log = ''; handle = -1");
        Wnd* window = Build(std::string("{ a = { length = 1, onStop = function() log = log .. 'S' end, ") +
                            c.hooks + " } }");
        Animation* animation = window->GetAnimationByName("a");
        window->StartAnimationAt(animation, 0.0f);
        Run("handle = " + std::to_string(window->GetHandle()));
        // `animation` dangles after this call, so only the window and the log are looked at from
        // here on.
        animation->Update(c.step);
        // The animation went with its window (the sanitizer watches the rest).
        EXPECT_EQ(window->GetNumAnimations(), 0);
        // onStop runs as the window goes. Unlike after a plain Stop, the later action at 0.6 must
        // not fire, because there is no animation left to run it.
        EXPECT_EQ(Eval("log"), c.log);
        Manager().Purge();
    }
}

TEST_F(WndAnimationTest, APrototypesAnimationsAreCopiedAtTheSameIndices) {
    // A one-level copy is enough here: nested tables, such as the one holding the animations, are
    // shared between both sides and not cloned.
    Run("function UI:DeepInherit(to, from) for k, v in pairs(from) do to[k] = v end end");
    Wnd* prototype = Build("{ slide = { length = 1, keys = { { time = 0, x = 0 }, { time = 1, x = 100 } },"
                           " paramInfo = { x = { type = 0 } } }, fade = { length = 3 } }");
    // The default is held by name, and the copy must answer the same name for its own animation.
    prototype->SetDefaultAnimation("slide", Wnd::kShowAnimation);
    Wnd* copy = NewWnd("copy", "C");
    ASSERT_TRUE(copy->InitFromPrototype(prototype));
    ASSERT_EQ(copy->GetNumAnimations(), 2);
    // Ids follow the sorted names, so `fade` is 0 and `slide` is 1 in both windows, and an id
    // taken from the prototype also fits the copy.
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(copy->GetAnimationById(i)->GetName(), prototype->GetAnimationById(i)->GetName());
        EXPECT_EQ(copy->GetAnimationById(i)->GetId(), i);
        EXPECT_TRUE(copy->GetAnimationById(i)->IsInitialised());
    }
    EXPECT_STREQ(copy->GetDefaultAnimationName(Wnd::kShowAnimation), "slide");
    Animation* slide = copy->GetAnimationByName("slide");
    copy->StartAnimationAt(slide, 0.0f);
    slide->Update(0.5f);
    // Half of a one second run from 0 to 100.
    EXPECT_FLOAT_EQ(copy->GetRect().left, 50.0f);
    EXPECT_FLOAT_EQ(prototype->GetRect().left, 0.0f) << "the copy writes its own window";
    EXPECT_EQ(Eval("type(C.animations.fade)"), "table");
}

} // namespace kyv::test::wndanim
