// The developer input commands in the real program, headless: in_mouse and
// in_key go through the kernel to the UI once it wants the input, and reach
// the root window's script functions by bubbling.
#include <gtest/gtest.h>

#include <string>

#include "support/GameRun.h"

namespace kyv {
namespace {

class UiInputRun : public test::GameRun {
protected:
    UiInputRun() { m_startScreen = true; }
};

TEST_F(UiInputRun, DeveloperInputReachesTheUiThroughTheKernel) {
    // The UI asks for the input and shows a window, which gives the root
    // the keyboard focus; the root window writes what reaches it.
    const char* script =
        "scriptRun 'function UI:NeedInput() return true end "
        "local ui = SystemGetGlobalObject([[UiManager]]) ui:ShowWindow(ui:CreateUiObj([[Wnd]], true, -1)) "
        "function UI.Root:F_OnMouseMove(x, y, dx, dy, t) ScriptPrint([[UI move ]] .. math.floor(x) .. [[ ]] "
        ".. "
        "math.floor(y)) end "
        "function UI.Root:F_OnKeyboardKeyDown(k, t) ScriptPrint([[UI key down ]] .. k) end "
        "function UI.Root:F_OnKeyboardKeyUp(k, t) ScriptPrint([[UI key up ]] .. k) end'";
    ASSERT_EQ(Run({"-logFull", "-skiplogos", "-concmd",
                   std::string("wait 30; ") + script +
                       "; wait 4; in_mouse 700 20; wait 4; in_key f5; wait 6; "
                       "con_dump con.txt; quit"}),
              0)
        << Stderr();
    const std::string console = test::ReadFile(m_userFolder + "/con.txt");
    EXPECT_NE(console.find("UI move 700 20"), std::string::npos) << console;
    const size_t down = console.find("UI key down 116");
    const size_t up = console.find("UI key up 116");
    ASSERT_NE(down, std::string::npos) << console;
    ASSERT_NE(up, std::string::npos) << console;
    EXPECT_LT(down, up);
    EXPECT_EQ(GameLog().find("Script error"), std::string::npos) << GameLog();
}

} // namespace
} // namespace kyv
