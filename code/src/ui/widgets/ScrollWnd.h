#pragma once
// ScrollWnd: the scroll bar (factory name "ScrollWnd"). It keeps a float
// position within [min, max] and lays out five child parts found by name
// after loading: "btnPrev", "btnNext" (step buttons), "pagePrev",
// "pageNext" (page areas) and "thumb". Pressing a button moves the position
// by the step, a page area by the page, and dragging the thumb maps the
// pointer onto the range. Every change of the position sends UI event 22
// (vertical) or 21 (horizontal) at once to the parent: value 1 the reason,
// value 2 (new, old).
//
// The bar runs along one axis: its length is the height of a vertical bar
// and the width of a horizontal one, and so are the extents of its parts.
// barInset is the distance from each end of the bar to the thumb's track
// (edge gap + previous button + button gap); RecalcLayout computes it.
// Stored style words carry exactly one orientation bit (vertical wins, and
// none means vertical).
//
// A range of (almost) no width, or a track with no room beside the thumb,
// leaves the thumb at the start of its track, and a drag then keeps the
// position at the minimum: the position is always a number in the range.
//
// Main thread only.
#include <cstdint>

#include "ui/wnd/Wnd.h"

namespace kyv {

// The UI events of scroll bars and sliders.
constexpr int32_t kUiEvHScrollChange = 21;
constexpr int32_t kUiEvVScrollChange = 22;
constexpr int32_t kUiEvSliderChange = 28;

class ScrollWnd : public Wnd {
    KYV_DECLARE_CLASS(ScrollWnd)
public:
    static constexpr uint32_t kStyleVertical = 0x1;
    static constexpr uint32_t kStyleHorizontal = 0x2;
    static constexpr uint32_t kStyleThumbResizable = 0x4;
    static constexpr uint32_t kStyleDisablePrev = 0x8;
    static constexpr uint32_t kStyleDisableNext = 0x10;
    static constexpr uint32_t kStyleStepwiseThumb = 0x20;

    // Reasons of a position change.
    static constexpr int32_t kReasonHPrevBtn = 0;
    static constexpr int32_t kReasonHNextBtn = 1;
    static constexpr int32_t kReasonVPrevBtn = 2;
    static constexpr int32_t kReasonVNextBtn = 3;
    static constexpr int32_t kReasonHPrevPage = 4;
    static constexpr int32_t kReasonHNextPage = 5;
    static constexpr int32_t kReasonVPrevPage = 6;
    static constexpr int32_t kReasonVNextPage = 7;
    static constexpr int32_t kReasonThumb = 8;
    static constexpr int32_t kReasonSliderKey = 10;
    static constexpr int32_t kReasonOther = -1;

    // enabledParts bits.
    static constexpr uint32_t kPartPrev = 0x1;
    static constexpr uint32_t kPartNext = 0x2;

    enum PropertyId : int32_t {
        kPropRange = 33,
        kPropPos = 34,
        kPropStep = 35,
        kPropPage = 36,
        kPropScrollStyle = 37,
        kPropFixedThumbSize = 38,
        kPropMinThumbSize = 39,
        kPropSpaceBtnBar = 40,
        kPropSpaceEdgeBtn = 41,
    };

    ScrollWnd();
    ~ScrollWnd() override;

    // One orientation bit: vertical when 0x1 is set or 0x2 is not.
    static uint32_t NormalizeStyle(uint32_t style);

    const ClassInfo* GetClassInfo() const override;
    void Shutdown() override;
    bool HasSavedProperties() const override;
    bool InitFromPrototype(Wnd* prototype) override;
    // Every mouse handler answers false.
    bool OnMouseLButtonDown(float x, float y, int32_t flags) override;
    bool OnMouseLButtonUp(float x, float y, int32_t flags) override;
    bool OnMouseMove(float x, float y, float dx, float dy, int32_t flags) override;
    void SetRect(const UiRect& rect) override;
    void OnAfterHideFromScreen() override;
    bool PostLoad() override;

    void RegisterProperties() override;
    bool GetProperty(int32_t id, UiValue& out) const override;
    bool GetDefaultProperty(int32_t id, UiValue& out) const override;
    bool SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) override;
    void GetPropertyIds(std::vector<int32_t>& out) const override;
    void GetPropertyNames(std::vector<std::string>& out) const override;
    const UiPropertyDesc* FindPropertyByName(const char* name, bool exact) const override;
    const UiPropertyDesc* FindPropertyById(int32_t id) const override;

    // min = the smaller of a and b, max = b; the position is clamped again.
    void SetRange(float a, float b);
    // Moves to x clamped into the range; nothing when that is within 0.001
    // of the position. True when x lay within the range.
    bool SetPos(float x, int32_t reason);
    // The change notice (see the header comment); a bar without a parent
    // sends nothing.
    virtual void SendScrollEvent(int32_t reason, float oldPos, float newPos);

    void SetPageSize(float size);
    void SetStepSize(float size) { m_stepSize = size; }
    // Normalised, stored, then the thumb size and the parts' enabling follow.
    void SetScrollStyle(uint32_t style);

    // Places the buttons at the ends and computes barInset (needs all four
    // button and page parts as children).
    void RecalcLayout();
    void RecalcThumbSize();
    void UpdateEnabledParts();
    // The thumb's length fits beside the buttons, the range has width and a
    // side is enabled.
    bool CanScroll() const;

    float GetMin() const { return m_minValue; }
    float GetMax() const { return m_maxValue; }
    float GetPos() const { return m_pos; }
    float GetPageSize() const { return m_pageSize; }
    float GetStepSize() const { return m_stepSize; }
    uint32_t GetScrollStyle() const { return m_scrollStyle; }
    bool IsVertical() const { return (m_scrollStyle & kStyleVertical) != 0; }
    int32_t GetPrevBtnHandle() const { return m_prevBtn; }
    int32_t GetNextBtnHandle() const { return m_nextBtn; }
    int32_t GetPrevPageHandle() const { return m_prevPage; }
    int32_t GetNextPageHandle() const { return m_nextPage; }
    int32_t GetThumbHandle() const { return m_thumb; }
    float GetBarInset() const { return m_barInset; }
    bool IsDragging() const { return m_dragging; }
    uint32_t GetEnabledParts() const { return m_enabledParts; }
    // Stored as given (virtual-screen units), then RecalcLayout.
    void SetFixedThumbSize(float size);
    void SetMinThumbSize(float size);
    void SetSpaceBtnBar(float size);
    void SetSpaceEdgeBtn(float size);

protected:
    // The bar's length along its axis, and the track beside the buttons.
    float Length() const { return IsVertical() ? m_rect.height : m_rect.width; }
    float Track() const;
    // The live window of a part handle, or null; attached: also a child.
    Wnd* PartWnd(int32_t handle) const;
    Wnd* AttachedThumb() const;
    // The direct child of this bar that holds the window of a handle (the
    // window itself when it is one), or -1.
    int32_t PartHit(int32_t handle) const;
    void PlaceThumb();
    void LayoutPages();
    void ShowThumb(bool show);
    // Ends a drag and gives the capture back when the thumb holds it.
    void StopDrag();

private:
    static UiPropertyTable s_scrollProperties;

    float m_minValue = 0.0f;
    float m_maxValue = 0.0f;
    float m_pos = 0.0f;
    float m_pageSize = 1.0f;
    float m_stepSize = 1.0f;
    uint32_t m_scrollStyle = kStyleVertical;
    int32_t m_prevBtn = kUiNoHandle;
    int32_t m_nextBtn = kUiNoHandle;
    int32_t m_prevPage = kUiNoHandle;
    int32_t m_nextPage = kUiNoHandle;
    int32_t m_thumb = kUiNoHandle;
    float m_fixedThumbSize = 0.0f;
    float m_minThumbSize = 0.0f;
    float m_barInset = 0.0f;
    bool m_dragging = false;
    float m_dragOffset = 0.0f;
    uint32_t m_enabledParts = kPartPrev | kPartNext;
    float m_spaceBtnBar = 0.0f;
    float m_spaceEdgeBtn = 0.0f;
};

} // namespace kyv
