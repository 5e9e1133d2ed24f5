// Edit boxes: properties and style text, caret moves with Shift and Ctrl,
// the editing keys and their events, the text limit (also above the longest
// text and for over-long pastes), the clipboard, mouse selection and focus,
// the horizontal scroll, and the script methods. Characters measure 10
// units; the box is 200 x 30 with a text area inset by 10 / 5 on each side
// (x 10 .. 190: 18 characters fit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestSupport.h"
#include "WndTestSupport.h"
#include "core/ImpulseSystem.h"
#include "ui/draw/TextLayer.h"
#include "ui/draw/WndLayer.h"
#include "ui/widgets/EditWnd.h"

namespace kyv::editwnd_test {

constexpr uint32_t kAuto = EditWnd::kStyleAutoScroll;
constexpr uint32_t kSelectOnFocus = EditWnd::kStyleSelectOnFocus;
// These are the positions at which NewEdit pushes the layers into list 0, so a change in the order
// there needs the same change here.
constexpr int32_t kSelLayer = 0;
constexpr int32_t kTextLayer = 1;
constexpr int32_t kCaretLayer = 2;

// A key press with the modifiers held meanwhile.
struct Key {
    // A key code, not a character: a letter goes in as its upper-case code, so Plain('X') types x
    // and Shift('Q') types Q.
    int32_t key;
    bool shift = false;
    bool ctrl = false;
};
constexpr Key Plain(int32_t key) {
    return Key{key, false, false};
}
constexpr Key Shift(int32_t key) {
    return Key{key, true, false};
}
constexpr Key Ctrl(int32_t key) {
    return Key{key, false, true};
}

class EditWndTest : public test::WndFixture {
protected:
    // The fixture comes first because the manager and the scripts belong to it. The fixed-width
    // fonts are in place before a test makes its box, so the layout is measured with 10 units per
    // character from the start.
    void SetUp() override {
        WndFixture::SetUp();
        ASSERT_TRUE(ImpulseSystem::Init());
        m_oldFonts = GetFontManager();
        SetFontManager(&m_fonts);
        m_listener = NewWnd("l", "L");
        // The handlers append to one string, so a single comparison checks which events came, how
        // often and in what order. Two edits with reason 0, for example, read "change0;change0;".
        Run("L.log = '' "
            "function L:F_OnEventEditChange(s, r) self.log = self.log .. 'change' .. r .. ';' end "
            "function L:F_OnEventEditInvalidInput(s, c) self.log = self.log .. 'invalid' .. c .. ';' end "
            "function L:F_OnEventEditTextLimit(s) self.log = self.log .. 'limit;' end");
        // The subscription holds for the whole test, so the change event of a text set as
        // preparation is logged as well; the tests drop it with TakeEvents before the step they
        // check.
        for (int32_t id : {kUiEvEditChange, kUiEvEditInvalidInput, kUiEvEditTextLimit})
            ASSERT_TRUE(Manager().SubscribeUiObjOnEvent(m_listener->GetHandle(), id));
    }
    // Undoes SetUp in reverse. The old font manager has to be back before the fixture object goes,
    // because m_fonts is a member and the global pointer would otherwise outlive it.
    void TearDown() override {
        SetFontManager(m_oldFonts);
        ImpulseSystem::Shutdown();
        WndFixture::TearDown();
    }

    // Layers: selection 0 (texture), text 1, caret 2 (2 wide); loaded and
    // laid out, then given the text (reason 1, events dropped).
    EditWnd* NewEdit(uint32_t style, const std::string& text = "") {
        // An ASSERT cannot be used in a function that returns a value, so a failed step is
        // recorded with EXPECT and answered with null. The tests therefore check the result with
        // ASSERT_NE before they use it.
        auto* edit = KyvCast<EditWnd>(Manager().GetWnd(Manager().CreateUiObj("EditWnd", kUiNoHandle, true)));
        EXPECT_NE(edit, nullptr);
        if (!edit) return nullptr;
        edit->SetName("edit");
        // Gives the box the script name E, through which ScriptMethodsEditAndSelect reaches it as
        // E.w.
        BindTable(edit, "E");
        edit->SetRect(UiRect{0, 0, 200, 30});
        for (int32_t type : {WndLayer::kTypeTexture, WndLayer::kTypeText, WndLayer::kTypeTexture}) {
            WndLayer* layer = edit->CreateLayer(type);
            EXPECT_NE(layer, nullptr);
            if (!layer) return nullptr;
            layer->SetRect(UiRect{0, 0, type == WndLayer::kTypeText ? 0.0f : 2.0f, 10});
            edit->GetLayerList(0)->push_back(layer);
        }
        // The arguments go text, selection, caret, which is not the order of the layers in the
        // list.
        edit->SetLayerIndices(kTextLayer, kSelLayer, kCaretLayer);
        // Left, top, right, bottom: the 200 x 30 box keeps a text area from x 10 to 190 and from y
        // 5 to 25.
        edit->SetTextLayerEdges(10, 5, 10, 5);
        edit->SetEditStyle(style);
        // Comes after the layers, their indices, the edges and the style, so the box finds them
        // set when it finishes loading; the text follows once that is done.
        edit->PostLoad();
        if (!text.empty()) {
            EXPECT_TRUE(edit->SetEditText(text.c_str(), 1));
        }
        TakeEvents();
        return edit;
    }
    // The key handler gets no modifiers as arguments, so they are set in the impulse system before
    // the call. They are released afterwards, or the next press would still see Shift or Ctrl
    // held.
    void Press(EditWnd* edit, const Key& key, bool* answer = nullptr) {
        ImpulseSystem::Get()->SetKeyState(KEY_SHIFT, key.shift);
        ImpulseSystem::Get()->SetKeyState(KEY_CTRL, key.ctrl);
        // The key goes straight to the box and not through the manager, so a test can type without
        // giving the box the focus or putting it on screen.
        const bool handled = edit->OnKeyboardKeyDown(key.key, 0);
        if (answer) *answer = handled;
        ImpulseSystem::Get()->SetKeyState(KEY_SHIFT, false);
        ImpulseSystem::Get()->SetKeyState(KEY_CTRL, false);
    }
    void Press(EditWnd* edit, const std::vector<Key>& keys) {
        for (const Key& key : keys) Press(edit, key);
    }
    // Types lower-case letters, digits and blanks.
    void Type(EditWnd* edit, const std::string& text) {
        // A lower-case letter becomes its key code, 'c' giving 'C', and is typed without Shift, so
        // it arrives in lower case again. Digits and blanks are their own codes. An upper-case
        // letter passed here would be typed in lower case.
        for (char c : text) Press(edit, Plain(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
    // The events delivered by the next frame, in order.
    std::string TakeEvents() {
        // Two rounds, so that an event queued during the first update is still dispatched and
        // logged by the second.
        for (int i = 0; i < 2; ++i) {
            Manager().DispatchQueuedEvents();
            Manager().UpdateInternal(0.0f, 0.0f);
        }
        // Reading also empties the log, so each call returns what came since the one before. A
        // call whose result is ignored serves to discard the events of the preparation.
        const std::string log = Eval("L.log");
        Run("L.log = ''");
        return log;
    }
    // The end is exclusive: "2..5" means the characters 2, 3 and 4. Without a selection both ends
    // are -1 and the text is "-1..-1".
    std::string Selection(const EditWnd* edit) {
        return std::to_string(edit->GetSelStart()) + ".." + std::to_string(edit->GetSelEnd());
    }

    test::FixedWidthFonts m_fonts;
    FontManager* m_oldFonts = nullptr;
    // Constructed anew with the fixture of each test and empty at first, so no test can paste what
    // another one copied. Its destructor takes it away from the edit boxes again.
    test::MemoryClipboard m_clipboard;
    Wnd* m_listener = nullptr;
};

TEST_F(EditWndTest, PropertiesReadBackScaledAndStyleNamesInTableOrder) {
    EditWnd* edit = NewEdit(kAuto);
    ASSERT_NE(edit, nullptr);
    struct StyleCase {
        bool asText;
        const char* text;
        int32_t bits;
        const char* names;
    };
    // Each set replaces the whole style. The second row leaves ES_SELECT_ON_FOCUS and drops the
    // unknown word; the third then reads back empty, because names are matched with their case and
    // the old bit does not survive.
    const StyleCase styles[] = {
        {true, "ES_SELECT_ON_FOCUS ES_AUTOSCROLL", 0, "ES_AUTOSCROLL ES_SELECT_ON_FOCUS"},
        {true, "ES_SELECT_ON_FOCUS\tbogus", 0, "ES_SELECT_ON_FOCUS"},
        {true, "es_autoscroll", 0, ""},
        {false, nullptr, 1, "ES_AUTOSCROLL"},
        {false, nullptr, 0, ""},
    };
    for (const StyleCase& c : styles) {
        SCOPED_TRACE(c.names);
        UiValue value;
        if (c.asText)
            value.SetString(c.text);
        else
            value.SetInt(c.bits);
        ASSERT_TRUE(edit->SetProperty(EditWnd::kPropEditStyle, value, 1024, 768));
        UiValue out;
        ASSERT_TRUE(edit->GetProperty(EditWnd::kPropEditStyle, out));
        EXPECT_STREQ(out.ToString(), c.names);
    }

    // A new box scrolls by 10, though the reported default is 0.
    UiValue out;
    ASSERT_TRUE(edit->GetProperty(EditWnd::kPropAutoScrollSize, out));
    EXPECT_FLOAT_EQ(out.ToFloat(), 10.0f);
    ASSERT_TRUE(edit->GetDefaultProperty(EditWnd::kPropAutoScrollSize, out));
    EXPECT_FLOAT_EQ(out.ToFloat(), 0.0f);

    // Sizes of a 512 x 384 description double.
    UiValue edges;
    // 1024 / 512 and 768 / 384 are both 2, so 1, 2, 3, 4 read back as 2, 4, 6, 8. As the two
    // factors are equal, this does not tell which of them an edge uses.
    edges.SetQuat(1, 2, 3, 4);
    ASSERT_TRUE(edit->SetProperty(EditWnd::kPropTextLayerEdges, edges, 512, 384));
    ASSERT_TRUE(edit->GetProperty(EditWnd::kPropTextLayerEdges, out));
    const Quat q = out.ToVector4();
    EXPECT_EQ(std::vector<float>({q.x, q.y, q.z, q.w}), std::vector<float>({2, 4, 6, 8}));
    UiValue size;
    size.SetFloat(3.0f);
    ASSERT_TRUE(edit->SetProperty(EditWnd::kPropCursorSpaceTextTop, size, 512, 384));
    ASSERT_TRUE(edit->GetProperty(EditWnd::kPropCursorSpaceTextTop, out));
    EXPECT_FLOAT_EQ(out.ToFloat(), 6.0f);

    UiValue colour;
    colour.SetString("ff00ff00");
    ASSERT_TRUE(edit->SetProperty(EditWnd::kPropSelTextColor, colour, 1024, 768));
    ASSERT_TRUE(edit->GetProperty(EditWnd::kPropSelTextColor, out));
    // The value has its top bit set and is negative as a signed 32-bit integer, so it is cast to
    // unsigned before the comparison.
    EXPECT_EQ(uint32_t(out.ToInt()), 0xff00ff00u);

    // The box's own properties come first; the window's follow.
    std::vector<int32_t> ids;
    edit->GetPropertyIds(ids);
    // The box's own properties take the places 0 to 12. More than 13 ids means that some of the
    // window's follow, and it makes the access to ids[12] below valid.
    ASSERT_GT(ids.size(), 13u);
    EXPECT_EQ(ids[0], EditWnd::kPropTextLayer);
    EXPECT_EQ(ids[12], EditWnd::kPropSelSpaceTextBottom);
    EXPECT_EQ(edit->GetPropertyIdByName("forbiddenChars"), EditWnd::kPropForbiddenChars);
    EXPECT_EQ(edit->GetPropertyIdByName("rect"), Wnd::kPropRect);
}

TEST_F(EditWndTest, ShiftAndCtrlMovesPlaceTheCaretAndTheSelection) {
    constexpr int32_t L = EditWnd::kKeyLeft;
    constexpr int32_t R = EditWnd::kKeyRight;
    struct Case {
        const char* text;
        int32_t caret;
        std::vector<Key> keys;
        int32_t caretAfter;
        const char* selection;
    };
    // A word move to the right stops behind the first blank, at 4 even with three blanks, while
    // one to the left stops at the start of the word, at 6. In the row with swapped ends, two
    // Shift moves from 1 select 1..3; the word move then takes the end at 3 to 0, across the fixed
    // 1, which leaves 0..1.
    const Case cases[] = {
        {"abc def", 7, {Ctrl(L)}, 4, "-1..-1"},
        {"abc def", 0, {Ctrl(R)}, 4, "-1..-1"},
        {"abc   def", 0, {Ctrl(R)}, 4, "-1..-1"},
        {"abc   def", 9, {Ctrl(L)}, 6, "-1..-1"},
        {"abcdef", 0, {Shift(R), Shift(R), Shift(R)}, 3, "0..3"},
        {"abcdef", 0, {Shift(R), Shift(R), Shift(R), Shift(L)}, 2, "0..2"},
        // The moving end is the one the caret stood at; the ends may swap.
        {"abcdef", 1, {Shift(R), Shift(R), Key{L, true, true}}, 0, "0..1"},
        {"abcdef", 4, {Shift(EditWnd::kKeyHome)}, 0, "0..4"},
        {"abcdef", 2, {Shift(EditWnd::kKeyEnd)}, 6, "2..6"},
        // Plain moves go from the caret and drop the selection.
        {"abcdef", 0, {Shift(R), Shift(R), Shift(R), Plain(L)}, 2, "-1..-1"},
        {"abcdef", 4, {Plain(R), Plain(R), Plain(R)}, 6, "-1..-1"},
        {"abcdef", 1, {Plain(L), Plain(L)}, 0, "-1..-1"},
        // A selection that shrinks to nothing goes.
        {"abcdef", 2, {Shift(R), Shift(L)}, 2, "-1..-1"},
    };
    EditWnd* edit = NewEdit(kAuto);
    ASSERT_NE(edit, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.caret));
        // One box serves all rows. The text is set before the caret is moved, because setting it
        // puts the caret at the end; the selection left by the previous row must be gone before
        // the keys are pressed.
        ASSERT_TRUE(edit->SetEditText(c.text, 1));
        edit->MoveCaret(c.caret, false);
        Press(edit, c.keys);
        EXPECT_EQ(edit->GetCaretPos(), c.caretAfter);
        EXPECT_EQ(Selection(edit), c.selection);
        // Moving and selecting must leave the text as it was.
        EXPECT_EQ(edit->GetEditText(), std::string(c.text));
    }
}

TEST_F(EditWndTest, EditingKeysChangeTheTextAndSendTheirEvents) {
    struct Case {
        const char* text;
        int32_t caret;
        int32_t selStart, selEnd; // -1: none
        const char* forbidden;
        Key key;
        bool answer;
        const char* textAfter;
        int32_t caretAfter;
        const char* events;
    };
    // Backspace at the start and Delete at the end change nothing and send nothing, yet count as
    // handled. A selection takes precedence over the word that Ctrl would remove: with 1..4
    // selected and the caret at 0, Ctrl and Delete leave "aef" with the caret at 1. Typing x over
    // 0..2 of "abc" first leaves "c", then "xc", hence two events.
    const Case cases[] = {
        {"abc", 0, -1, -1, "", Plain(EditWnd::kKeyBackspace), true, "abc", 0, ""},
        {"abc", 3, -1, -1, "", Plain(EditWnd::kKeyDelete), true, "abc", 3, ""},
        {"abc", 0, -1, -1, "", Ctrl(EditWnd::kKeyBackspace), true, "abc", 0, ""},
        // At the end the caret follows the removed character only once.
        {"abc", 3, -1, -1, "", Plain(EditWnd::kKeyBackspace), true, "ab", 2, "change0;"},
        {"abc", 1, -1, -1, "", Plain(EditWnd::kKeyDelete), true, "ac", 1, "change0;"},
        {"abc def", 7, -1, -1, "", Ctrl(EditWnd::kKeyBackspace), true, "abc ", 4, "change0;"},
        {"abc def", 0, -1, -1, "", Ctrl(EditWnd::kKeyDelete), true, "def", 0, "change0;"},
        {"abcdef", 4, 1, 4, "", Plain(EditWnd::kKeyBackspace), true, "aef", 1, "change0;"},
        {"abcdef", 0, 1, 4, "", Ctrl(EditWnd::kKeyDelete), true, "aef", 1, "change0;"},
        // Ctrl is looked at for the editing keys only.
        {"abc", 1, -1, -1, "", Ctrl('A'), true, "aabc", 2, "change0;"},
        // Typing over a selection removes, then inserts.
        {"abc", 0, 0, 2, "", Plain('X'), true, "xc", 1, "change0;change0;"},
        {"abc", 1, -1, -1, "xq", Plain('X'), true, "abc", 1, "invalidx;"},
        {"abc", 1, -1, -1, "", Shift('Q'), true, "aQbc", 2, "change0;"},
        {"abc", 1, -1, -1, "", Plain(38), false, "abc", 1, ""},
        {"abc", 1, -1, -1, "", Plain(EditWnd::kKeyInsert), true, "abc", 1, ""},
    };
    EditWnd* edit = NewEdit(kAuto);
    ASSERT_NE(edit, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " key " + std::to_string(c.key.key));
        ASSERT_TRUE(edit->SetEditText(c.text, 1));
        edit->MoveCaret(c.caret, false);
        // Comes after MoveCaret, since a move without selecting drops the selection.
        edit->SetSelection(c.selStart, c.selEnd);
        edit->SetForbiddenChars(c.forbidden);
        // Discards the change event of the SetEditText above, so the log holds what the key alone
        // causes.
        TakeEvents();
        // Starts as the opposite of the expected answer, so the check fails if Press does not fill
        // it in.
        bool answer = !c.answer;
        Press(edit, c.key, &answer);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(edit->GetEditText(), std::string(c.textAfter));
        EXPECT_EQ(edit->GetCaretPos(), c.caretAfter);
        EXPECT_FALSE(edit->HasSelection());
        EXPECT_EQ(TakeEvents(), c.events);
    }
}

TEST_F(EditWndTest, TheLimitRefusesUserEditsAndNoTextPassesTheLongest) {
    const std::string longText(3000, 'q');
    EditWnd* edit = NewEdit(kAuto, "abcde");
    ASSERT_NE(edit, nullptr);

    // The box's own limit holds for typing, not for another reason.
    edit->SetTextLimit(5);
    // The box already holds five characters, so the sixth is refused: one limit event and no
    // change event.
    Type(edit, "f");
    EXPECT_EQ(edit->GetEditText(), std::string("abcde"));
    EXPECT_EQ(TakeEvents(), "limit;");
    EXPECT_TRUE(edit->SetEditText("0123456789", 1));
    EXPECT_EQ(edit->GetCaretPos(), 10);
    EXPECT_EQ(TakeEvents(), "change1;");
    // Over the limit, even a deletion of the user's waits until the text fits.
    Press(edit, Plain(EditWnd::kKeyBackspace));
    // The length after the edit is what counts. Removing one of ten characters would leave nine,
    // still over the limit of 5, so the deletion is refused.
    EXPECT_EQ(edit->GetTextLength(), 10);
    EXPECT_EQ(TakeEvents(), "limit;");

    // A limit above the longest text is the longest text.
    edit->SetTextLimit(5000);
    // With reason 0 a text that is too long is refused as a whole and not cut, so the old text
    // stays.
    EXPECT_FALSE(edit->SetEditText(longText.c_str(), 0));
    EXPECT_EQ(TakeEvents(), "limit;");
    // Leaves room for exactly one more character. The text and the "a" send a change event each,
    // and the "b" is refused with a limit event.
    EXPECT_TRUE(edit->SetEditText(std::string(1023, 'q').c_str(), 0));
    Type(edit, "ab");
    EXPECT_EQ(edit->GetTextLength(), EditWnd::kMaxTextLength);
    EXPECT_EQ(TakeEvents(), "change0;change0;limit;");
    // Another reason is cut to the longest text.
    EXPECT_TRUE(edit->SetEditText(longText.c_str(), 1));
    EXPECT_EQ(edit->GetEditText(), longText.substr(0, EditWnd::kMaxTextLength));
    EXPECT_EQ(edit->GetCaretPos(), EditWnd::kMaxTextLength);
    EXPECT_EQ(TakeEvents(), "change1;");
    // Typing over a selection: the removal stands, the refused insertion is
    // reported after it.
    edit->SetTextLimit(3);
    ASSERT_TRUE(edit->SetEditText("abcd", 1));
    // The removal of "a" leaves "bcd", which just fits the limit of 3, so it stands although the
    // text was over the limit before. Inserting x would make four characters again and is refused;
    // y finds no selection any more and is refused too.
    edit->SetSelection(0, 1);
    TakeEvents();
    Type(edit, "xy");
    EXPECT_EQ(edit->GetEditText(), std::string("bcd"));
    EXPECT_FALSE(edit->HasSelection());
    EXPECT_EQ(TakeEvents(), "change0;limit;limit;");
}

TEST_F(EditWndTest, WithoutAutoScrollOnlyWhatFitsTheTextAreaCanBeTyped) {
    EditWnd* edit = NewEdit(kSelectOnFocus);
    ASSERT_NE(edit, nullptr);
    // The area is 180 units wide, which is 18 characters of 10 units. The last two letters are
    // refused one by one, each with its own limit event.
    Type(edit, "abcdefghijklmnopqrst"); // 20: 18 fit
    EXPECT_EQ(edit->GetEditText(), std::string("abcdefghijklmnopqr"));
    EXPECT_EQ(edit->GetCaretPos(), 18);
    std::string events = TakeEvents();
    // "limit;limit;" is 12 characters long, so this looks at the end of the log and leaves out the
    // change events of the letters that fit.
    EXPECT_EQ(events.substr(events.size() - 12), "limit;limit;");
    // A text stored past the area keeps the caret and the selection inside.
    ASSERT_TRUE(edit->SetEditText("abcdefghijklmnopqrstuvwxyz", 1));
    // The text has 26 characters, but the caret stops at 18, the last position inside the area.
    EXPECT_EQ(edit->GetCaretPos(), 18);
    // An end of -1 stands for the end of the text, here cut to 18. The range 20..25 below lies
    // wholly beyond that, so nothing of it remains selected.
    edit->SetSelection(2, -1);
    EXPECT_EQ(Selection(edit), "2..18");
    edit->SetSelection(20, 25);
    EXPECT_FALSE(edit->HasSelection());
}

TEST_F(EditWndTest, PasteReadsTheClipboardWithinItsBuffer) {
    // A clipboard without text and one that holds an empty text reach the box differently: the
    // read fails for the first and succeeds with an empty string for the second. Both make Paste
    // answer false.
    enum class Board { None, Text };
    struct Case {
        const char* name;
        Board board;
        std::string clip;
        int32_t reason;
        int32_t selStart, selEnd;
        bool answer;
        std::string textAfter;
        int32_t caretAfter;
        const char* events;
    };
    const std::string q3000(3000, 'q');
    // In the last row the longest text of 1024 characters less the two already there leaves room
    // for 1022. They go in behind "a", so the caret ends at 1 + 1022 = 1023 with "b" still after
    // it.
    const Case cases[] = {
        {"no text", Board::None, "", 0, -1, -1, false, "ab", 1, ""},
        {"empty", Board::Text, "", 0, -1, -1, false, "ab", 1, ""},
        {"short", Board::Text, "xyz", 0, -1, -1, true, "axyzb", 4, "change0;"},
        {"over a selection", Board::Text, "xyz", 0, 0, 1, true, "xyzb", 3, "change0;change0;"},
        // 3000 characters come as the buffer's 2047, too long for the user.
        {"long, reason 0", Board::Text, q3000, 0, -1, -1, false, "ab", 1, "limit;"},
        // Another reason inserts what fits; the text after the caret stays.
        {"long, reason 1", Board::Text, q3000, 1, -1, -1, true, "a" + std::string(1022, 'q') + "b", 1023,
         "change1;"},
    };
    EditWnd* edit = NewEdit(kAuto);
    ASSERT_NE(edit, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(edit->SetEditText("ab", 1));
        // Between the two characters, so the rows show that a paste goes in at the caret and keeps
        // the text on both sides.
        edit->MoveCaret(1, false);
        edit->SetSelection(c.selStart, c.selEnd);
        TakeEvents();
        if (c.board == Board::None)
            m_clipboard.Drop();
        else
            m_clipboard.Put(c.clip);
        EXPECT_EQ(edit->Paste(c.reason), c.answer);
        EXPECT_EQ(edit->GetEditText(), c.textAfter);
        EXPECT_EQ(edit->GetCaretPos(), c.caretAfter);
        EXPECT_EQ(TakeEvents(), c.events);
    }
}

TEST_F(EditWndTest, CopyCutAndTheirKeysGoThroughTheClipboard) {
    EditWnd* edit = NewEdit(kAuto, "hello world");
    ASSERT_NE(edit, nullptr);
    // A known text on the clipboard shows that copying without a selection, by method or by key,
    // leaves the clipboard alone.
    m_clipboard.Put("before");
    edit->MoveCaret(0, false);
    edit->Copy(); // nothing selected
    Press(edit, Ctrl(EditWnd::kKeyC));
    EXPECT_EQ(m_clipboard.Text(), "before");

    edit->SetSelection(2, 5);
    Press(edit, Ctrl(EditWnd::kKeyC));
    EXPECT_EQ(m_clipboard.Text(), "llo");
    // Emptied, so that the next check proves that Ctrl and Insert write the text again and do not
    // just find it from the copy before.
    m_clipboard.Put("");
    Press(edit, Ctrl(EditWnd::kKeyInsert));
    EXPECT_EQ(m_clipboard.Text(), "llo");
    EXPECT_EQ(edit->GetEditText(), std::string("hello world"));
    EXPECT_EQ(TakeEvents(), "");

    // Cuts the selection 2..5 made above, which the two copies have left in place. The removal
    // sends a single change event.
    Press(edit, Ctrl(EditWnd::kKeyX));
    EXPECT_EQ(edit->GetEditText(), std::string("he world"));
    EXPECT_FALSE(edit->HasSelection());
    EXPECT_EQ(TakeEvents(), "change0;");

    // The end of "he world". Two pastes of "llo", one by each key, take the caret from 8 to 14.
    edit->MoveCaret(8, false);
    Press(edit, Ctrl(EditWnd::kKeyV));
    Press(edit, Shift(EditWnd::kKeyInsert));
    EXPECT_EQ(edit->GetEditText(), std::string("he worldllollo"));
    EXPECT_EQ(edit->GetCaretPos(), 14);
}

TEST_F(EditWndTest, MouseSelectsByDragAndWordsByDoubleClick) {
    EditWnd* edit = NewEdit(kAuto, "abc def");
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(Root()->AddChild(edit, true, true)); // the capture needs it on screen
    // Character i covers x 10 + 10i .. 20 + 10i.
    struct Case {
        float x;
        const char* selection;
        int32_t caret;
    };
    // The selection runs from where a word move to the left would end to where one to the right
    // would, both starting from the clicked position. From 4 these are 0 and 7, from 5 they are 4
    // and 7, from 1 they are 0 and 4. The caret goes to the end.
    const Case cases[] = {
        {52.0f, "0..7", 7}, // left half of the second word's first letter: position 4
        {57.0f, "4..7", 7}, // its right half: position 5
        {22.0f, "0..4", 4}, // inside the first word: with the blank after it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        edit->MoveCaret(0, false);
        edit->OnMouseLButtonDblClick(c.x, 10.0f, edit->GetHandle());
        EXPECT_EQ(Selection(edit), c.selection);
        EXPECT_EQ(edit->GetCaretPos(), c.caret);
    }

    // x 22 is 1.2 characters into the text and rounds to position 1, which becomes the fixed end
    // of the drag. The press answers false even though it starts the selection and takes the mouse
    // capture.
    EXPECT_FALSE(edit->OnMouseLButtonDown(22.0f, 10.0f, edit->GetHandle()));
    EXPECT_EQ(edit->GetCaretPos(), 1);
    EXPECT_TRUE(edit->IsMouseSelecting());
    EXPECT_EQ(Manager().GetMouseCapture(), edit->GetHandle());
    edit->OnMouseMove(52.0f, 10.0f, 0.0f, 0.0f, edit->GetHandle());
    EXPECT_EQ(Selection(edit), "1..4");
    // Far beyond the box the moving end stays at the end of the text, 7. The capture is what keeps
    // such moves coming to the box in real use.
    edit->OnMouseMove(500.0f, 10.0f, 0.0f, 0.0f, edit->GetHandle());
    EXPECT_EQ(Selection(edit), "1..7");
    edit->OnMouseLButtonUp(500.0f, 10.0f, edit->GetHandle());
    EXPECT_FALSE(edit->IsMouseSelecting());
    EXPECT_EQ(Manager().GetMouseCapture(), kUiNoHandle);
    // After the release a move no longer selects: x 22 would otherwise bring the moving end back
    // to 1.
    edit->OnMouseMove(22.0f, 10.0f, 0.0f, 0.0f, edit->GetHandle());
    EXPECT_EQ(Selection(edit), "1..7");
}

TEST_F(EditWndTest, FocusSelectsTheTextShowsTheCaretAndThePressGivingItKeepsBoth) {
    EditWnd* edit = NewEdit(kAuto | kSelectOnFocus, "abc def");
    ASSERT_NE(edit, nullptr);
    // With this style a left press gives the box the keyboard focus, which the first press below
    // relies on.
    edit->SetStyle(Wnd::kStyleFocusOnLButton);
    ASSERT_TRUE(Root()->AddChild(edit, true, true));
    EXPECT_FALSE(edit->IsLayerVisible(kCaretLayer, 0)); // on screen without the focus

    // On its own this press would put the caret at position 1 and start a drag. Because it brings
    // the focus, the selection of the whole text and the caret at 7 stay, and no drag begins.
    edit->OnMouseLButtonDown(22.0f, 10.0f, edit->GetHandle());
    EXPECT_EQ(Manager().GetKeyboardFocus(), edit->GetHandle());
    EXPECT_EQ(Selection(edit), "0..7");
    EXPECT_EQ(edit->GetCaretPos(), 7);
    EXPECT_FALSE(edit->IsMouseSelecting());
    EXPECT_TRUE(edit->IsLayerVisible(kCaretLayer, 0));
    EXPECT_TRUE(edit->IsLayerVisible(kSelLayer, 0));
    edit->OnMouseLButtonUp(22.0f, 10.0f, edit->GetHandle());

    // The box has the focus now, so the same press acts as an ordinary click: the caret goes to 1
    // and the selection is dropped together with its layer.
    edit->OnMouseLButtonDown(22.0f, 10.0f, edit->GetHandle());
    EXPECT_EQ(edit->GetCaretPos(), 1);
    EXPECT_FALSE(edit->HasSelection());
    EXPECT_FALSE(edit->IsLayerVisible(kSelLayer, 0));
    edit->OnMouseLButtonUp(22.0f, 10.0f, edit->GetHandle());

    // Selecting by method does not move the caret. It is still at 1 after the loss of focus below,
    // which drops the selection and hides the caret layer.
    edit->SetSelection(0, 3);
    ASSERT_TRUE(Manager().SetKeyboardFocus(kUiNoHandle)); // back to the root
    EXPECT_FALSE(edit->HasSelection());
    EXPECT_FALSE(edit->IsLayerVisible(kCaretLayer, 0));
    EXPECT_EQ(edit->GetCaretPos(), 1);
}

TEST_F(EditWndTest, LayoutAndAutoScrollKeepTheCaretInTheTextArea) {
    // 30 characters are 300 units wide, more than the 180 of the area, so the text has to scroll.
    EditWnd* edit = NewEdit(kAuto, std::string(30, 'a'));
    ASSERT_NE(edit, nullptr);
    // Literal text; the caret and selection reach the measured letter height.
    EXPECT_NE(edit->GetTextFormatFlags(kTextLayer, 0) & TextLayer::kTfIgnoreFormatSymbols, 0u);
    const UiRect area = edit->GetTextArea();
    EXPECT_EQ(std::vector<float>({area.left, area.top, area.width, area.height}),
              std::vector<float>({10, 5, 180, 20}));
    // The area's top of 5 plus the 2 units at which the test fonts place the letters; the height
    // of 14 is theirs as well, not the 10 given to the layer in NewEdit.
    EXPECT_FLOAT_EQ(edit->GetLayerRect(kCaretLayer, 0).top, 7.0f);
    EXPECT_FLOAT_EQ(edit->GetLayerRect(kCaretLayer, 0).height, 14.0f);

    struct Step {
        Key key;
        float textX;  // the text layer's left
        float caretX; // the caret layer's left
    };
    // End moves the text left from 10 to 10 - 120 = -110, which puts the caret at 310 - 120 = 190,
    // the right edge. The caret layer stands half a unit left of its position in both rows: 189.5
    // for 190 and 9.5 for 10.
    const Step steps[] = {
        // End: caret x 310 is 120 past the area, nothing of the text beyond.
        {Plain(EditWnd::kKeyEnd), -110.0f, 189.5f},
        // Home: back to the start.
        {Plain(EditWnd::kKeyHome), 10.0f, 9.5f},
    };
    edit->MoveCaret(0, false);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key.key);
        Press(edit, s.key);
        EXPECT_FLOAT_EQ(edit->GetLayerRect(kTextLayer, 0).left, s.textX);
        EXPECT_FLOAT_EQ(edit->GetLayerRect(kCaretLayer, 0).left, s.caretX);
    }
    // Reaching the right edge shows autoScrollSize more of the text.
    edit->MoveCaret(17, false);
    // Position 17 is at x 180, still inside the area, so nothing scrolls. The next move reaches
    // 190, the right edge, and shifts the text by the scroll size of 10, from 10 to 0.
    EXPECT_FLOAT_EQ(edit->GetLayerRect(kTextLayer, 0).left, 10.0f);
    Press(edit, Plain(EditWnd::kKeyRight));
    EXPECT_FLOAT_EQ(edit->GetLayerRect(kTextLayer, 0).left, 0.0f);

    // The selection layer spans the selected characters.
    edit->SetSelection(20, 22);
    // The text now starts at 0, so character 20 is at 200 and two characters are 20 wide. This
    // lies beyond the area's right edge at 190: selecting does not scroll, and the layer's
    // rectangle itself is not cut.
    EXPECT_FLOAT_EQ(edit->GetLayerRect(kSelLayer, 0).left, 200.0f);
    EXPECT_FLOAT_EQ(edit->GetLayerRect(kSelLayer, 0).width, 20.0f);
}

TEST_F(EditWndTest, ScriptMethodsEditAndSelect) {
    EditWnd* edit = NewEdit(kAuto, "abcdefg");
    ASSERT_NE(edit, nullptr);
    struct Case {
        const char* call;
        const char* result;
    };
    // The rows run in order on one box and build on each other. ReplaceSel replaces the 2..7
    // selected by the row before it, and the limit of 4 makes reason 0 refuse the five digits that
    // reason 1 then stores. HasEditStyle(3) is true with just bit 2 set, so one matching bit is
    // enough.
    const Case cases[] = {
        {"E.w:SetSel(5, 2); return E.w:GetSelStart() .. '..' .. E.w:GetSelEnd()", "2..5"},
        {"E.w:SetSel(3, 3); return E.w:GetSelStart()", "-1"},
        // A start before the text is its start: no selection reaches outside.
        {"E.w:SetSel(-5, 3); return E.w:GetSelStart() .. '..' .. E.w:GetSelEnd()", "0..3"},
        {"E.w:SetSel(-5, 0); return E.w:GetSelStart()", "-1"},
        {"E.w:SetSel(2, -1); return E.w:GetSelEnd()", "7"},
        {"return E.w:ReplaceSel('X', 0) and E.w:GetEditText()", "abX"},
        {"E.w:SetTextLimit(-5); return E.w:GetTextLimit()", "-1"},
        {"E.w:SetTextLimit(4); return E.w:GetTextLimit()", "4"},
        {"return tostring(E.w:SetEditText('12345', 0))", "false"},
        {"return E.w:SetEditText(12345, 1) and E.w:GetEditText()", "12345"},
        {"return tostring((pcall(E.w.SetEditText, E.w, {}, 0)))", "false"},
        {"E.w:SetForbiddenChars('.,'); return E.w:GetForbiddenChars()", ".,"},
        {"E.w:RemoveEditStyle(1); return tostring(E.w:HasEditStyle(3)) .. E.w:GetEditStyle()", "false0"},
        {"E.w:AddEditStyle(2); return tostring(E.w:HasEditStyle(3))", "true"},
        {"return E.w:GetEditTextLayerIdx()", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The row's statements are wrapped in a function that is called at once, because Eval
        // takes an expression. The results are compared as text, which is why the rows pass
        // booleans through tostring.
        EXPECT_EQ(Eval("(function() " + std::string(c.call) + " end)()"), c.result);
    }
}

} // namespace kyv::editwnd_test
