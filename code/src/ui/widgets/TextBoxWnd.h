#pragma once
// TextBoxWnd: a text of any length in a fixed window, scrolled vertically
// (factory name "TextBoxWnd"). The shown text is that of one of the box's
// text layers, which the box places inside its client rectangle (the window
// less four insets, and less the scroll bar and a gap when the bar is laid
// out) and moves up and down as the bar moves. The bar is a ScrollWnd child
// named "scroll": the one the description made, else one made once from the
// PROTOTYPE named by "scrollPrototype" and kept under scrollHandle.
//
// Every layout (SetRect, SetScrollText, RecalcLayot, a change of the hide
// style bit) measures the text at the client width, sets the bar's range to
// what does not fit, its page to the client height and its step to one
// symbol height of the text's font, and keeps the position clamped into
// the range. With TBS_HIDE_SCROLLBAR_WHEN_NO_SCROLL the bar leaves the
// children while the text fits without it, and the client rectangle then
// reaches to clientRight; without it the bar stays a child (range 0 while
// the text fits). No bar to be had then leaves a client rectangle of zero.
//
// Only the wheel and the bar move the text; the box sends no events of its
// own. The text layer is clipped to the client rectangle when drawn.
//
// Main thread only.
#include <cstdint>
#include <string>

#include "core/FixedString.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

class ScrollWnd;

class TextBoxWnd : public Wnd {
    KYV_DECLARE_CLASS(TextBoxWnd)
public:
    static constexpr uint32_t kStyleHideScrollBarWhenNoScroll = 0x1;

    enum PropertyId : int32_t {
        kPropTextBoxStyle = 76,
        kPropTextLayer = 77,
        kPropClientLeft = 78,
        kPropClientTop = 79,
        kPropClientRight = 80,
        kPropClientBottom = 81,
        kPropSpaceBwClientAndScroll = 82,
        kPropScrollTop = 83,
        kPropScrollRight = 84,
        kPropScrollBottom = 85,
        kPropScrollPrototype = 86,
        kPropScrollStep = 87,
        kPropScrollWheelStep = 88,
    };

    TextBoxWnd();
    ~TextBoxWnd() override;

    // The bits of the style names in a text (blank, tab, LF, CR separated,
    // exact names) and back.
    static uint32_t TextBoxStyleFromNames(const char* text);
    static std::string TextBoxStyleToNames(uint32_t style);

    const ClassInfo* GetClassInfo() const override;
    void Shutdown() override;
    bool HasSavedProperties() const override;
    // A positive delta scrolls toward the start; answers false (the wheel
    // goes on bubbling).
    bool OnMouseWheel(int32_t delta, float x, float y, int32_t flags) override;
    void DrawLayer(const WndDrawContext& context, WndLayer* layer, int32_t index) override;
    void SetRect(const UiRect& rect) override;
    bool PostLoad() override;
    // Events 10 and 11 (Wnd's) and 22 (the bar moved).
    void SubscribeOnEvents() override;
    void OnUiEvent(const UiEvent& event) override;

    void RegisterProperties() override;
    bool GetProperty(int32_t id, UiValue& out) const override;
    bool GetDefaultProperty(int32_t id, UiValue& out) const override;
    bool SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) override;
    void GetPropertyIds(std::vector<int32_t>& out) const override;
    void GetPropertyNames(std::vector<std::string>& out) const override;
    const UiPropertyDesc* FindPropertyByName(const char* name, bool exact) const override;
    const UiPropertyDesc* FindPropertyById(int32_t id) const override;

    // The client rectangle of the last layout (zero before the first).
    virtual UiRect GetClientRect() const { return m_clientRect; }
    virtual void RecalcLayot();

    // Lays out again when the hide bit changed.
    void SetTextBoxStyle(uint32_t style);
    uint32_t GetTextBoxStyle() const { return m_textBoxStyle; }
    int32_t GetTextLayer() const { return m_textLayer; }
    int32_t GetScrollHandle() const { return m_scrollHandle; }
    // The text layer's text, "" without one.
    const char* GetScrollText() const;
    // Sets the text layer's text and lays out; nothing without a text layer.
    void SetScrollText(const char* text);
    // The bar child's position, 0 without a bar child.
    float GetScrollPos() const;
    float GetScrollStep() const { return m_scrollStep; }
    // Also the bar child's step (until the next layout that needs the bar).
    void SetScrollStep(float step);
    float GetScrollWheelStep() const { return m_scrollWheelStep; }
    void SetScrollWheelStep(float step) { m_scrollWheelStep = step; }
    const char* GetScrollPrototype() const { return m_scrollPrototype.c_str(); }

    // The bar under scrollHandle, or one made once from the prototype (not
    // yet a child); null when none can be had.
    ScrollWnd* GetOrCreateScrollBar();

private:
    bool HasTextLayer() const { return m_textLayer >= 0 && m_textLayer < GetNumLayers(); }
    // The live ScrollWnd under scrollHandle, and that bar when it is a
    // direct child.
    ScrollWnd* Bar() const;
    ScrollWnd* BarChild() const;
    UiRect ComputeClientRect(bool withBar);
    float MeasureTextHeight(const UiRect& rect) const;
    // Sets the bar's range; true when the bar is laid out.
    bool UpdateScrollRange(float tallWith, float tallWithout);
    ScrollWnd* AttachScrollBar();
    void DetachScrollBar();
    void PlaceScrollBar();
    void UpdateScrollPage();
    void LayoutTextLayer(float textHeight);
    void OnScrollChanged();
    void RemoveScrollBar();
    float FontSymbolHeight() const;

    static UiPropertyTable s_textBoxProperties;

    int32_t m_textLayer = -1;
    int32_t m_scrollHandle = -1;
    uint32_t m_textBoxStyle = 0;
    float m_clientLeft = 0.0f;
    float m_clientTop = 0.0f;
    float m_clientRight = 0.0f;
    float m_clientBottom = 0.0f;
    float m_spaceBwClientAndScroll = 0.0f;
    float m_scrollTop = 0.0f;
    float m_scrollRight = 0.0f;
    float m_scrollBottom = 0.0f;
    FixedString<59> m_scrollPrototype;
    float m_scrollStep = 0.0f;
    float m_scrollWheelStep = 0.0f;
    UiRect m_clientRect{0.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace kyv
