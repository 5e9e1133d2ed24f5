#pragma once
// ButtonWnd: the push button of the script-described UI (factory name
// "ButtonWnd").
//
// A button adds a mouse state (0 normal, 1 over, 2 pressed) that picks one
// of seven appearances, three sounds of its own sound list played on hover,
// unhover and press (only while it is on screen), and a button style whose
// bits let Enter, the space bar or a pad's OK key press it like the mouse.
// It sends no event and makes no click: clicks reach the window's script
// through the input dispatch. Every input handler answers false, so the
// input goes on to the parents.
//
// Appearance changes put the script first: a window whose table defines
// F_UpdateAppearance chooses its appearance itself.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/wnd/Wnd.h"

namespace kyv {

class ButtonWnd : public Wnd {
    KYV_DECLARE_CLASS(ButtonWnd)
public:
    // Mouse states.
    static constexpr int32_t kMouseNormal = 0;
    static constexpr int32_t kMouseOver = 1;
    static constexpr int32_t kMousePressed = 2;

    // Button style bits.
    static constexpr uint32_t kEnterAsClick = 0x1;
    static constexpr uint32_t kSpaceAsClick = 0x2;
    static constexpr uint32_t kJoyOkAsClick = 0x4;

    // Appearances (with style 0x2000; without it there is only 0).
    enum Appearance : int32_t {
        kNormal = 0,
        kNormalFocused = 1,
        kOverroled = 2,
        kOverroledFocused = 3,
        kPressed = 4,
        kPressedFocused = 5,
        kGrayed = 6,
        kNumButtonAppearances = 7,
    };

    // Sound kinds of GetSoundName and SetSoundName.
    static constexpr int32_t kClickSound = 0;
    static constexpr int32_t kSelectSound = 1;
    static constexpr int32_t kUnselectSound = 2;

    enum PropertyId : int32_t {
        kPropClickSound = 26,
        kPropSelectSound = 27,
        kPropUnselectSound = 28,
        kPropBtnStyle = 29,
    };

    // The keys that press a button: Enter, space, and the pad OK keys
    // ("xinput_a", "cell_cross", "joy1").
    static constexpr int32_t kKeyEnter = 13;
    static constexpr int32_t kKeySpace = 32;
    static bool IsJoyOkKey(int32_t key) { return key == 295 || key == 243 || key == 276; }

    ButtonWnd();
    ~ButtonWnd() override;

    const ClassInfo* GetClassInfo() const override;
    bool HasSavedProperties() const override;
    // Bit 0x2 (transparent to the pointer search) resets the mouse state.
    void SetStyle(uint32_t style) override;
    // 7 with style 0x2000, else 1.
    int32_t GetNumAppearances() const override;
    void UpdateAppearance() override;
    // Null for an unknown id.
    const char* GetAppearanceName(int32_t id) const override;
    // Exact, case-sensitive; 7 for an unknown name.
    int32_t GetAppearanceIdByName(const char* name) const override;
    int32_t GetFallbackAppearance(int32_t appearance) const override;

    bool OnKeyboardKeyDown(int32_t key, int32_t flags) override;
    bool OnKeyboardKeyUp(int32_t key, int32_t flags) override;
    bool OnMouseLButtonDown(float x, float y, int32_t flags) override;
    bool OnMouseLButtonUp(float x, float y, int32_t flags) override;
    bool OnJoystickKeyDown(int32_t key, int32_t a, int32_t b) override;
    bool OnJoystickKeyUp(int32_t key, int32_t a, int32_t b) override;
    void OnObtainKeyboardFocus() override;
    bool OnMouseIn(float x, float y, int32_t flags) override;
    bool OnMouseOut(int32_t flags) override;
    // "" for an unknown kind.
    const char* GetSoundName(int32_t kind) const override;
    // Null counts as ""; names are cut at 59 characters; unknown kinds are
    // ignored.
    void SetSoundName(int32_t kind, const char* name) override;

    void OnAfterShowOnScreen() override;

    // Properties: this class's table first, then Wnd's.
    void RegisterProperties() override;
    bool GetProperty(int32_t id, UiValue& out) const override;
    bool GetDefaultProperty(int32_t id, UiValue& out) const override;
    bool SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) override;
    void GetPropertyIds(std::vector<int32_t>& out) const override;
    void GetPropertyNames(std::vector<std::string>& out) const override;
    const UiPropertyDesc* FindPropertyByName(const char* name, bool exact) const override;
    const UiPropertyDesc* FindPropertyById(int32_t id) const override;

    int32_t GetMouseState() const { return m_mouseState; }
    uint32_t GetBtnStyle() const { return m_btnStyle; }
    // Replaces the style bits (the appearance is not updated).
    void SetBtnStyle(uint32_t style) { m_btnStyle = style; }

    // A style word's names and their bits.
    struct StyleName {
        uint32_t bit;
        const char* name;
    };
    // The bits of the names in a text split at blanks, tabs, line feeds and
    // carriage returns; words that are no name add nothing.
    static uint32_t ParseStyleText(const char* text, const StyleName* names, size_t count);
    // The names of the set bits in table order, one blank between.
    static std::string StyleText(uint32_t bits, const StyleName* names, size_t count);

protected:
    // The appearance update with the script first.
    void RefreshAppearance() { ScriptUpdateAppearance(this); }
    // Plays the window's own sound of that name while the window is on
    // screen; nothing for an empty or unknown name.
    void PlayWndSound(const char* name);
    // mouseState 2, appearance, click sound.
    void Press();
    // After a key release: over or normal by where the pointer is.
    void ReleaseByPointer();
    // 0 + focused, 2 + focused or 4 + focused by the mouse state; the
    // grayed appearance with style 0x8; 0 without style 0x2000.
    int32_t ButtonAppearance() const;

private:
    static UiPropertyTable s_buttonProperties;

    int32_t m_mouseState = kMouseNormal;
    Name m_clickSound;
    Name m_selectSound;
    Name m_unselectSound;
    uint32_t m_btnStyle = 0;
};

} // namespace kyv
