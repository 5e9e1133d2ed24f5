#pragma once
// ProgressBarWnd: shows a value within a range as the length of one layer,
// the bar layer (factory name "ProgressBarWnd"). The bar fills the window's
// inner rectangle (the window less four edge insets) from one side in one
// of four directions, continuously or in whole steps, and its texture is
// stretched over the bar, clamped (the bar uncovers more of it) or repeated
// once per step. No input, no events.
//
// Stored style words keep exactly one direction (the first set of 0x1, 0x2,
// 0x4, 0x8 wins; none means left to right) and one texture mode (stretch
// wins over clamp, clamp over repeat; none means stretch).
//
// Main thread only.
#include <cstdint>

#include "ui/wnd/Wnd.h"

namespace kyv {

class ProgressBarWnd : public Wnd {
    KYV_DECLARE_CLASS(ProgressBarWnd)
public:
    static constexpr uint32_t kStyleLeftToRight = 0x1;
    static constexpr uint32_t kStyleRightToLeft = 0x2;
    static constexpr uint32_t kStyleTopToBottom = 0x4;
    static constexpr uint32_t kStyleBottomToTop = 0x8;
    static constexpr uint32_t kStyleTextureClamp = 0x10;
    static constexpr uint32_t kStyleTextureRepeat = 0x20;
    static constexpr uint32_t kStyleTextureStretch = 0x40;
    static constexpr uint32_t kDefaultStyle = kStyleLeftToRight | kStyleTextureStretch;

    enum PropertyId : int32_t {
        kPropPbStyle = 89,
        kPropBarLayer = 90,
        kPropRange = 91,
        kPropPos = 92,
        kPropNumSteps = 93,
        kPropBarEdges = 94,
    };

    ProgressBarWnd();
    ~ProgressBarWnd() override;

    // One direction and one texture mode; other bits kept.
    static uint32_t NormalizeStyle(uint32_t style);

    const ClassInfo* GetClassInfo() const override;
    bool HasSavedProperties() const override;
    void SetRect(const UiRect& rect) override;
    bool PostLoad() override;

    void RegisterProperties() override;
    bool GetProperty(int32_t id, UiValue& out) const override;
    bool GetDefaultProperty(int32_t id, UiValue& out) const override;
    bool SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) override;
    void GetPropertyIds(std::vector<int32_t>& out) const override;
    void GetPropertyNames(std::vector<std::string>& out) const override;
    const UiPropertyDesc* FindPropertyByName(const char* name, bool exact) const override;
    const UiPropertyDesc* FindPropertyById(int32_t id) const override;

    // Each setter lays the bar out again.
    // min = the smaller of a and b, max = b; the position is clamped.
    void SetRange(float a, float b);
    void SetMin(float x);
    // The minimum follows down when it lay above x.
    void SetMax(float x);
    void SetPos(float x);
    // Below 2 means continuous (-1).
    void SetNumSteps(int32_t steps);
    void SetProgressBarStyle(uint32_t style);
    void SetBarLayer(int32_t layer);
    // Left, top, right, bottom insets (virtual-screen units).
    void SetBarEdges(const Quat& edges);

    float GetMin() const { return m_minValue; }
    float GetMax() const { return m_maxValue; }
    float GetPos() const { return m_pos; }
    int32_t GetNumSteps() const { return m_numSteps; }
    uint32_t GetProgressBarStyle() const { return m_pbStyle; }
    int32_t GetBarLayer() const { return m_barLayer; }
    Quat GetBarEdges() const { return m_barEdges; }

    // Places the bar layer and sets its texture coordinates; nothing
    // without a bar layer.
    virtual void RecalcLayot();

private:
    float Clamp(float x) const;

    static UiPropertyTable s_pbProperties;

    float m_minValue = 0.0f;
    float m_maxValue = 0.0f;
    float m_pos = 0.0f;
    int32_t m_numSteps = -1;
    int32_t m_barLayer = -1;
    Quat m_barEdges{0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t m_pbStyle = kDefaultStyle;
};

} // namespace kyv
