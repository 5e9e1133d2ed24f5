#pragma once
// MsgBoxWnd: the message box of the UI. A caption, a message and a row of
// one to three buttons copied from prototype windows, laid out around the
// measured texts and centred on the 1024 by 768 virtual screen. Choosing a
// button ends the box: it posts kernel event 116 (result, box handle), which
// the UI manager turns into UI event 16 (MsgBoxRet), and removes itself.
//
// Box style: bits 0x1, 0x2, 0x4 choose the button set (OK; Yes, No; Yes,
// No, Cancel), bits 0x8, 0x10, 0x20 the default button (first, second,
// third of the set). Results are button indices: 0 OK, 1 Yes, 2 No,
// 3 Cancel; Escape and the pad back keys give 0, 2 or 3 by the set.
//
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/wnd/Wnd.h"

namespace kyv {

class TextLayer;

class MsgBoxWnd : public Wnd {
    KYV_DECLARE_CLASS(MsgBoxWnd)
public:
    enum PropertyId : int32_t {
        kPropMinRect = 12,
        kPropMaxRect = 13,
        kPropMbStyle = 14,
        kPropCaptionLayerIdx = 15,
        kPropMsgLayerIdx = 16,
        kPropBgLayerIdx = 17,
        kPropEdges = 18,
        kPropSpaceBwCaptionAndMsg = 19,
        kPropSpaceBwMsgAndBtns = 20,
        kPropSpaceBwBtns = 21,
        kPropOkBtnPrototype = 22,
        kPropYesBtnPrototype = 23,
        kPropNoBtnPrototype = 24,
        kPropCancelBtnPrototype = 25,
    };

    // Buttons (and results), in layout order.
    enum Button : int32_t { kBtnOk = 0, kBtnYes = 1, kBtnNo = 2, kBtnCancel = 3, kNumButtons = 4 };

    static constexpr uint32_t kStyleOk = 0x1;
    static constexpr uint32_t kStyleYesNo = 0x2;
    static constexpr uint32_t kStyleYesNoCancel = 0x4;
    static constexpr uint32_t kStyleDefaultFirst = 0x8;
    static constexpr uint32_t kStyleDefaultSecond = 0x10;
    static constexpr uint32_t kStyleDefaultThird = 0x20;

    // The kernel event a closing box posts (param1 result, param2 handle).
    static constexpr int32_t kEvMsgBoxClosed = 116;
    // The script callback of the layout (F_RecalcLayot).
    static constexpr int32_t kCbRecalcLayot = 42;

    // Of the set bits the first of 0x1, 0x2, 0x4 stays (none: 0x1), likewise
    // the first of 0x8, 0x10, 0x20 (none: 0x8); other bits are kept.
    static uint32_t NormalizeStyle(uint32_t style);

    MsgBoxWnd();
    ~MsgBoxWnd() override;

    // ---- Main table --------------------------------------------------------
    const ClassInfo* GetClassInfo() const override;
    bool HasSavedProperties() const override;
    // False for a missing prototype or one of an unrelated class, or when
    // Wnd's copy fails. A prototype that is exactly a MsgBoxWnd must leave
    // text layers of appearance 0 at the caption and message indices and a
    // layer of appearance 0 at the background index.
    bool InitFromPrototype(Wnd* prototype) override;
    // Focus navigation first (true when the focus moved); then Enter or
    // space on a button closes with its index, Escape with the cancel
    // result. `target` is the window the key arrived at.
    bool OnKeyboardKeyDown(int32_t key, int32_t target) override;
    // A press on a button closes with its index (true).
    bool OnMouseLButtonDown(float x, float y, int32_t target) override;
    // Pad OK keys (243, 276, 295) on a button close with its index; pad
    // back keys (244, 277, 297, 298) with the cancel result.
    bool OnJoystickKeyDown(int32_t key, int32_t target, int32_t deviceKind) override;
    // The built-in layout (whatever the script defines).
    virtual void RecalcLayot();
    // Creates the buttons of the style's set and removes the others.
    virtual void CreateButtons();

    // ---- IUiScreenItem -----------------------------------------------------
    // Wnd's, then the layout again (script first) while on screen.
    void OnResetDevice() override;

    // ---- IUiProperties -----------------------------------------------------
    void RegisterProperties() override;
    bool GetProperty(int32_t id, UiValue& out) const override;
    bool GetDefaultProperty(int32_t id, UiValue& out) const override;
    bool SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) override;
    void GetPropertyIds(std::vector<int32_t>& out) const override;
    void GetPropertyNames(std::vector<std::string>& out) const override;
    const UiPropertyDesc* FindPropertyByName(const char* name, bool exact) const override;
    const UiPropertyDesc* FindPropertyById(int32_t id) const override;

    // ---- The box -----------------------------------------------------------
    // Sets the caption and message texts (appearance 0), the style (after
    // NormalizeStyle), makes the buttons, then lays out: the script's
    // F_RecalcLayot when it has one, else RecalcLayot.
    void Setup(const char* caption, const char* message, uint32_t style);
    // Posts kernel event 116 (result, handle) and removes the box. When the
    // kernel queue is full the result goes out as UI event 16 through the
    // UI manager instead (queued for this frame), so it is never lost.
    void Close(int32_t result);
    // The result of Escape and the pad back keys for the current set.
    int32_t GetCancelResult() const;
    // The index of the button with that window handle, or -1.
    int32_t FindButton(int32_t handle) const;

    uint32_t GetMsgBoxStyle() const { return m_mbStyle; }
    // The style rule, then stored (no buttons made, no layout).
    void SetMsgBoxStyle(uint32_t style) { m_mbStyle = NormalizeStyle(style); }
    int32_t GetButtonHandle(int32_t button) const;
    int32_t GetCaptionLayerIdx() const { return m_captionLayerIdx; }
    int32_t GetMsgLayerIdx() const { return m_msgLayerIdx; }
    int32_t GetBgLayerIdx() const { return m_bgLayerIdx; }
    const char* GetButtonPrototypeName(int32_t button) const;

private:
    // The window of a button handle while it is live, else null.
    Wnd* GetButtonWnd(int32_t button) const;
    void CreateButton(int32_t button);
    void RemoveButton(int32_t button);
    // The layout, script first.
    void RecalcLayotScriptFirst();
    // The text layer of the current appearance at an index: its own, else
    // a copy of the one its fallback chain finds (kept as its own); null
    // when there is none.
    TextLayer* TakeTextLayerForLayout(int32_t index);
    // Measures the layer's text (appearance 0) in a width x height reference
    // rectangle; the layer takes the measured rectangle. Zero without a
    // layer, a font manager or a known font.
    Vec2 MeasureText(int32_t index, float width, float height);

    static UiPropertyTable s_msgBoxProperties;

    UiRect m_minRect;
    UiRect m_maxRect;
    uint32_t m_mbStyle = 0;
    int32_t m_captionLayerIdx = -2;
    int32_t m_msgLayerIdx = -2;
    int32_t m_bgLayerIdx = -2;
    float m_edges[4] = {}; // left, top, right, bottom
    float m_spaceBwCaptionAndMsg = 0.0f;
    float m_spaceBwMsgAndBtns = 0.0f;
    float m_spaceBwBtns = 0.0f;
    Name m_buttonPrototypes[kNumButtons];
    int32_t m_buttons[kNumButtons] = {kUiNoHandle, kUiNoHandle, kUiNoHandle, kUiNoHandle};
};

} // namespace kyv
