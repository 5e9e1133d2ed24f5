#pragma once
// EditWnd: the single-line text entry field (factory name "EditWnd").
//
// The edited text is the text of one of the window's text layers
// (textLayer, appearance 0); a selection layer is drawn behind the selected
// characters and a caret layer at the insertion point. Text is single-byte;
// positions count bytes. The box adds a caret, a selection, a text limit,
// forbidden characters, an optional horizontal scroll of the text layer
// inside the text area (ES_AUTOSCROLL), clipboard copy, cut and paste, and
// three UI events (29 change, 30 refused character, 31 limit reached; to
// every subscriber, next frame).
//
// Limits: every edit computes the new length first. An edit with reason 0
// may not leave more than textLimit characters (1024 for -1, and never more
// than 1024), nor without ES_AUTOSCROLL more than fit in the text area; it
// is refused with event 31. An edit with another reason skips that check
// but is cut to 1024 characters: no longer text is ever built or stored.
//
// The clipboard goes through a replaceable pair of functions (the system
// clipboard by default), so headless runs can supply their own.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/wnd/Wnd.h"

namespace kyv {

class TextLayer;

// The UI events of edit boxes.
constexpr int32_t kUiEvEditChange = 29;
constexpr int32_t kUiEvEditInvalidInput = 30;
constexpr int32_t kUiEvEditTextLimit = 31;

class EditWnd : public Wnd {
    KYV_DECLARE_CLASS(EditWnd)
public:
    static constexpr uint32_t kStyleAutoScroll = 0x1;
    static constexpr uint32_t kStyleSelectOnFocus = 0x2;
    // The longest text an edit builds or stores.
    static constexpr int32_t kMaxTextLength = 1024;
    // The paste buffer, terminator included.
    static constexpr size_t kPasteBufferSize = 2048;

    // Key codes the box handles itself.
    static constexpr int32_t kKeyBackspace = 8;
    static constexpr int32_t kKeyEnd = 35;
    static constexpr int32_t kKeyHome = 36;
    static constexpr int32_t kKeyLeft = 37;
    static constexpr int32_t kKeyRight = 39;
    static constexpr int32_t kKeyInsert = 45;
    static constexpr int32_t kKeyDelete = 46;
    static constexpr int32_t kKeyC = 67;
    static constexpr int32_t kKeyV = 86;
    static constexpr int32_t kKeyX = 88;

    enum PropertyId : int32_t {
        kPropTextLayer = 63,
        kPropSelectionLayer = 64,
        kPropCursorLayer = 65,
        kPropSelTextColor = 66,
        kPropAutoScrollSize = 67,
        kPropEditStyle = 68,
        kPropTextLimit = 69,
        kPropForbiddenChars = 70,
        kPropTextLayerEdges = 71,
        kPropCursorSpaceTextTop = 72,
        kPropCursorSpaceTextBottom = 73,
        kPropSelSpaceTextTop = 74,
        kPropSelSpaceTextBottom = 75,
    };

    // The clipboard the box copies to and pastes from. get copies the text
    // into buffer (cut to size - 1, terminated) and answers false when there
    // is none; set answers false when the text could not be put there.
    struct Clipboard {
        bool (*get)(char* buffer, size_t size) = nullptr;
        bool (*set)(const char* text) = nullptr;
    };
    // Replaces the clipboard of every edit box; null gives the system's back.
    static void SetClipboard(const Clipboard* clipboard);

    EditWnd();
    ~EditWnd() override;

    // Bits of the names in a text split at blanks, tabs and line ends
    // (unknown words add nothing), and the names of set bits in the order
    // ES_AUTOSCROLL, ES_SELECT_ON_FOCUS, one blank between.
    static uint32_t EditStyleFromNames(const char* text);
    static std::string EditStyleToNames(uint32_t style);

    // ---- Wnd overrides -----------------------------------------------------
    const ClassInfo* GetClassInfo() const override;
    bool HasSavedProperties() const override;
    // Keyboard editing; true for the editing keys whatever was done, else
    // whether a character was handled.
    bool OnKeyboardKeyDown(int32_t key, int32_t flags) override;
    // The mouse handlers answer false (the input goes on bubbling).
    bool OnMouseLButtonDown(float x, float y, int32_t flags) override;
    bool OnMouseLButtonUp(float x, float y, int32_t flags) override;
    bool OnMouseLButtonDblClick(float x, float y, int32_t flags) override;
    bool OnMouseMove(float x, float y, float dx, float dy, int32_t flags) override;
    void OnObtainKeyboardFocus() override;
    void OnLostKeyboardFocus() override;
    // The text and selection layers are clipped to the text area.
    void DrawLayer(const WndDrawContext& context, WndLayer* layer, int32_t index) override;
    void OnAfterShowOnScreen() override;
    void OnAfterHideFromScreen() override;
    // Wnd's, then the text layer shows format symbols literally, then the
    // layout.
    bool PostLoad() override;

    void RegisterProperties() override;
    bool GetProperty(int32_t id, UiValue& out) const override;
    bool GetDefaultProperty(int32_t id, UiValue& out) const override;
    bool SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) override;
    void GetPropertyIds(std::vector<int32_t>& out) const override;
    void GetPropertyNames(std::vector<std::string>& out) const override;
    const UiPropertyDesc* FindPropertyByName(const char* name, bool exact) const override;
    const UiPropertyDesc* FindPropertyById(int32_t id) const override;

    // The layout: text layer width, text area, caret and selection heights
    // and places. Runs after loading and on the script's request only.
    virtual void RecalcLayot();

    // ---- Editing (reason 0: the user's own edit, under the limit) ----------
    // The whole text; on success the caret goes to its end.
    bool SetEditText(const char* text, int32_t reason);
    // Replaces the selection, or inserts at the caret. A refused insertion
    // still removes the selection.
    bool ReplaceSel(const char* text, int32_t reason);
    // Deletes the selected characters; nothing without a selection.
    void Clear(int32_t reason);
    void Copy();
    void Cut(int32_t reason);
    // False (nothing changes) when the clipboard has no text.
    bool Paste(int32_t reason);
    void MoveCaret(int32_t pos, bool extend);
    void SetSelection(int32_t start, int32_t end);
    // Nothing for a position outside the text; a count past the end (or
    // negative) removes the rest.
    void DeleteText(int32_t pos, int32_t count, int32_t reason);
    // False for a position outside 0 .. length.
    bool InsertText(int32_t pos, const char* text, int32_t reason);
    // The one place the text changes; see the header comment for the limit.
    // fullLength is the length the caller asked for (text holds at most
    // kMaxTextLength of it).
    bool ApplyText(const char* text, size_t fullLength, int32_t reason, bool replaceAll);

    // ---- Queries -----------------------------------------------------------
    // The text layer's text ("" without one).
    const char* GetEditText() const;
    int32_t GetTextLength() const;
    int32_t GetCaretPos() const { return m_caretPos; }
    int32_t GetSelStart() const { return m_selStart; }
    int32_t GetSelEnd() const { return m_selEnd; }
    bool HasSelection() const { return m_selStart != -1; }
    int32_t GetTextLimit() const { return m_textLimit; }
    // Stores 0 or more, or exactly -1; other values are ignored.
    void SetTextLimit(int32_t limit);
    uint32_t GetEditStyle() const { return m_editStyle; }
    void SetEditStyle(uint32_t style) { m_editStyle = style; }
    const std::string& GetForbiddenChars() const { return m_forbiddenChars; }
    void SetForbiddenChars(const char* chars) { m_forbiddenChars = chars ? chars : ""; }
    int32_t GetTextLayerIndex() const { return m_textLayer; }
    int32_t GetSelectionLayerIndex() const { return m_selectionLayer; }
    int32_t GetCursorLayerIndex() const { return m_cursorLayer; }
    void SetLayerIndices(int32_t text, int32_t selection, int32_t cursor);
    UiRect GetTextArea() const { return m_textArea; }
    void SetTextLayerEdges(float left, float top, float right, float bottom);
    void SetAutoScrollSize(float size) { m_autoScrollSize = size; }
    bool IsMouseSelecting() const { return m_mouseSelecting; }

    // The selection a (start, end) request stands for: {-1, -1} for none.
    void NormalizeSelection(int32_t& start, int32_t& end) const;
    // Word starts; only the blank separates words.
    int32_t PrevWordStart(int32_t pos) const;
    int32_t NextWordStart(int32_t pos) const;
    // The caret's x before character pos (window units).
    float GetCaretX(int32_t pos) const;
    // The caret position nearest to x (ties to the left); nothing beyond the
    // bounds' right edge is reachable.
    int32_t GetCharIndexAtX(float x, const char* text) const;
    // The text length with ES_AUTOSCROLL, else the characters that fit.
    int32_t GetMaxCaretPos() const;

private:
    static UiPropertyTable s_editProperties;

    TextLayer* EditTextLayer() const;
    // The text layer's text (empty without one).
    std::string_view CurrentText() const;
    // The laid-out box of the first length characters of text.
    UiRect Measure(const char* text, size_t length, const UiRect& reference, int32_t charSpacing,
                   int32_t wordSpacing, int32_t lineSpacing) const;
    bool TypeChar(int32_t key);
    void OnTextChanged(int32_t reason, bool silent);
    void OnCaretMoved();
    void SetCaret(int32_t pos);
    void StoreSelection(int32_t start, int32_t end);
    void UpdateCaretLayer();
    void UpdateSelectionLayer();
    void AutoScroll();
    void FitTextLayerWidth();
    void UpdateTextArea();
    void UpdateLayerHeight(int32_t layer, float spaceTop, float spaceBottom, int32_t lineSpacing);
    void MarkTextLayerLiteral();
    void RestartCaretBlink();
    void StopCaretBlink();
    void SendEvent(int32_t id, const UiValue& value1) const;
    void EndMouseSelecting();

    int32_t m_caretPos = 0;
    int32_t m_selStart = -1;
    int32_t m_selEnd = -1;
    int32_t m_textLimit = -1;
    uint32_t m_editStyle = kStyleAutoScroll | kStyleSelectOnFocus;
    bool m_mouseSelecting = false;
    UiRect m_textArea{};
    int32_t m_textLayer = -1;
    int32_t m_selectionLayer = -1;
    int32_t m_cursorLayer = -1;
    uint32_t m_selTextColor = 0xFFFFFFFFu;
    float m_autoScrollSize = 10.0f;
    float m_edgeLeft = 0.0f;
    float m_edgeTop = 0.0f;
    float m_edgeRight = 0.0f;
    float m_edgeBottom = 0.0f;
    float m_cursorSpaceTextTop = 0.0f;
    float m_cursorSpaceTextBottom = 0.0f;
    float m_selSpaceTextTop = 0.0f;
    float m_selSpaceTextBottom = 0.0f;
    std::string m_forbiddenChars;
    // Scratch for measuring a part of the text (kept to spare allocations).
    mutable std::string m_measureScratch;
};

} // namespace kyv
