#pragma once
// TooltipWnd: the window that shows a tool tip (factory name "TooltipWnd").
// The UI manager's tool-tip timing enters one under the reserved handle 1
// and hands it the hovered window's text and the pointer position; the tip
// puts the text into its text layer, sizes itself to the measured text
// between its minimum and maximum size and stands below the pointer (by the
// current cursor's height), kept inside the 1024 by 768 virtual screen.
// No input, no script methods of its own, no events.
//
// Main thread only.
#include <cstdint>

#include "ui/wnd/Wnd.h"

namespace kyv {

class TooltipWnd : public Wnd {
    KYV_DECLARE_CLASS(TooltipWnd)
public:
    enum PropertyId : int32_t {
        kPropTextLayer = 95,
        kPropTextEdges = 96,
        kPropMinSize = 97,
        kPropMaxSize = 98,
    };

    TooltipWnd();
    ~TooltipWnd() override;

    const ClassInfo* GetClassInfo() const override;
    bool HasSavedProperties() const override;

    void RegisterProperties() override;
    bool GetProperty(int32_t id, UiValue& out) const override;
    bool GetDefaultProperty(int32_t id, UiValue& out) const override;
    bool SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) override;
    void GetPropertyIds(std::vector<int32_t>& out) const override;
    void GetPropertyNames(std::vector<std::string>& out) const override;
    const UiPropertyDesc* FindPropertyByName(const char* name, bool exact) const override;
    const UiPropertyDesc* FindPropertyById(int32_t id) const override;

    // Takes the text, sizes and places the window for a pointer at point
    // (virtual screen). Nothing without a text layer.
    void SetupForText(const char* text, const Vec2& point);

    int32_t GetTextLayer() const { return m_textLayer; }
    // Left, top, right, bottom.
    Quat GetTextEdges() const { return m_textEdges; }
    Vec2 GetMinSize() const { return m_minSize; }
    Vec2 GetMaxSize() const { return m_maxSize; }

private:
    static UiPropertyTable s_tipProperties;

    int32_t m_textLayer = -1;
    Quat m_textEdges{0.0f, 0.0f, 0.0f, 0.0f};
    Vec2 m_minSize{0.0f, 0.0f};
    Vec2 m_maxSize{0.0f, 0.0f};
};

} // namespace kyv
