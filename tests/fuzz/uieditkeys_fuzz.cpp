// Fuzz target: key presses, typed characters, clipboard contents and edit
// calls into one edit box (10-unit characters, a 200 x 30 box with a text
// area of 18 characters, a clipboard in memory). Each line of the input is
// one step:
//
//   k <key> [s][c]         a key press, Shift and/or Ctrl held
//   t <text>               each character typed through its key code
//   set <reason> <text>    SetEditText          long <n> <reason>   SetEditText of n characters
//   ins <pos> <reason> <text>                   del <pos> <count> <reason>
//   clip <text> | clip-    the clipboard's text / no text
//   clip* <n>              the clipboard holds n characters
//   paste|cut|clear <reason>, copy, move <pos> <extend>, sel <a> <b>
//   limit <n>, style <bits>, forbid <chars>, width <w> (then the layout)
//   down|drag|dbl <x>, up, focus, blur
//
// Checks after every step: no text longer than the longest edit text, the
// caret within the text, and a selection either none or
// 0 <= start < end <= the text's length.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "../ui/EditTestSupport.h"
#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "core/ImpulseSystem.h"
#include "core/Kernel.h"
#include "script/ScriptServer.h"
#include "ui/UiManager.h"
#include "ui/draw/WndLayer.h"
#include "ui/widgets/EditWnd.h"

namespace fuzz_uieditkeys {

using namespace kyv;

constexpr size_t kMaxSteps = 512;
constexpr long kMaxGenerated = 5000;

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Prepare() {
    fuzz::PrepareUi("UI = { NUM_OBJ_IDS = 2, NUM_EVENTS = 64 }");
    if (!GetKernel()) CreateKernel();
    // Shift and Ctrl are read from the input system.
    Check(ImpulseSystem::Init());
    return true;
}

EditWnd* MakeEdit(UiManager& ui) {
    auto* edit = KyvCast<EditWnd>(ui.GetWnd(ui.CreateUiObj("EditWnd", kUiNoHandle, true)));
    Check(edit != nullptr);
    edit->SetRect(UiRect{0, 0, 200, 30});
    edit->SetStyle(Wnd::kStyleFocusOnLButton);
    for (int32_t type : {WndLayer::kTypeTexture, WndLayer::kTypeText, WndLayer::kTypeTexture}) {
        WndLayer* layer = edit->CreateLayer(type);
        Check(layer != nullptr);
        layer->SetRect(UiRect{0, 0, 2, 10});
        edit->GetLayerList(0)->push_back(layer);
    }
    edit->SetLayerIndices(1, 0, 2);
    edit->SetTextLayerEdges(10, 5, 10, 5);
    edit->PostLoad();
    Check(ui.GetRootWnd()->AddChild(edit, true, true));
    return edit;
}

void Press(EditWnd* edit, int32_t key, bool shift, bool ctrl) {
    ImpulseSystem* input = ImpulseSystem::Get();
    input->SetKeyState(KEY_SHIFT, shift);
    input->SetKeyState(KEY_CTRL, ctrl);
    edit->OnKeyboardKeyDown(key, 0);
    input->ReleaseAllKeys();
}

// The rest of the line after n words and their blanks.
std::string Rest(const std::string& line, int words) {
    size_t at = 0;
    for (int i = 0; i < words && at != std::string::npos; ++i) {
        at = line.find(' ', at);
        if (at != std::string::npos) ++at;
    }
    return at == std::string::npos || at > line.size() ? std::string() : line.substr(at);
}

long Number(std::istringstream& in) {
    long value = 0;
    in >> value;
    return value;
}

void Step(EditWnd* edit, test::MemoryClipboard& clipboard, const std::string& line) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "k") {
        const long key = Number(in);
        std::string mods;
        in >> mods;
        Press(edit, int32_t(key), mods.find('s') != std::string::npos, mods.find('c') != std::string::npos);
    } else if (op == "t") {
        for (char c : Rest(line, 1))
            Press(edit, c >= 'a' && c <= 'z' ? c - 'a' + 'A' : uint8_t(c), false, false);
    } else if (op == "set") {
        const long reason = Number(in);
        edit->SetEditText(Rest(line, 2).c_str(), int32_t(reason));
    } else if (op == "long") {
        const long n = std::clamp(Number(in), 0L, kMaxGenerated);
        const long reason = Number(in);
        edit->SetEditText(std::string(size_t(n), 'z').c_str(), int32_t(reason));
    } else if (op == "ins") {
        const long pos = Number(in);
        const long reason = Number(in);
        edit->InsertText(int32_t(pos), Rest(line, 3).c_str(), int32_t(reason));
    } else if (op == "del") {
        const long pos = Number(in);
        const long count = Number(in);
        const long reason = Number(in);
        edit->DeleteText(int32_t(pos), int32_t(count), int32_t(reason));
    } else if (op == "clip") {
        clipboard.Put(Rest(line, 1));
    } else if (op == "clip-") {
        clipboard.Drop();
    } else if (op == "clip*") {
        clipboard.Put(std::string(size_t(std::clamp(Number(in), 0L, kMaxGenerated)), 'c'));
    } else if (op == "paste") {
        edit->Paste(int32_t(Number(in)));
    } else if (op == "cut") {
        edit->Cut(int32_t(Number(in)));
    } else if (op == "clear") {
        edit->Clear(int32_t(Number(in)));
    } else if (op == "copy") {
        edit->Copy();
    } else if (op == "move") {
        const long pos = Number(in);
        const long extend = Number(in);
        edit->MoveCaret(int32_t(pos), extend != 0);
    } else if (op == "sel") {
        const long a = Number(in);
        const long b = Number(in);
        edit->SetSelection(int32_t(a), int32_t(b));
    } else if (op == "limit") {
        edit->SetTextLimit(int32_t(Number(in)));
    } else if (op == "style") {
        edit->SetEditStyle(uint32_t(Number(in)));
    } else if (op == "forbid") {
        edit->SetForbiddenChars(Rest(line, 1).c_str());
    } else if (op == "width") {
        UiRect rect = edit->GetRect();
        rect.width = float(std::clamp(Number(in), -100L, 2000L));
        edit->SetRect(rect);
        edit->RecalcLayot();
    } else if (op == "down") {
        edit->OnMouseLButtonDown(float(Number(in)), 10.0f, edit->GetHandle());
    } else if (op == "drag") {
        edit->OnMouseMove(float(Number(in)), 10.0f, 0.0f, 0.0f, edit->GetHandle());
    } else if (op == "dbl") {
        edit->OnMouseLButtonDblClick(float(Number(in)), 10.0f, edit->GetHandle());
    } else if (op == "up") {
        edit->OnMouseLButtonUp(0.0f, 10.0f, edit->GetHandle());
    } else if (op == "focus") {
        UiManager::Get()->SetKeyboardFocus(edit->GetHandle());
    } else if (op == "blur") {
        UiManager::Get()->SetKeyboardFocus(kUiNoHandle);
    }
}

// (A new width or style is laid out, not clamped: caret and selection may
// pass GetMaxCaretPos until the next edit, never the text.)
void CheckInvariants(const EditWnd* edit) {
    const int32_t length = edit->GetTextLength();
    Check(length <= EditWnd::kMaxTextLength);
    Check(edit->GetCaretPos() >= 0 && edit->GetCaretPos() <= length);
    const int32_t start = edit->GetSelStart();
    const int32_t end = edit->GetSelEnd();
    Check((start == -1 && end == -1) || (start >= 0 && start < end && end <= length));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    const std::string input(reinterpret_cast<const char*>(data), size);

    fuzz::StartBudgetedScripts(fuzz::kScriptIntervals, fuzz::kScriptMemory);
    UiManager::CreateUiManager();
    UiManager* ui = UiManager::Get();
    Check(ui != nullptr && ui->GetRootWnd() != nullptr);
    test::FixedWidthFonts fonts;
    FontManager* oldFonts = GetFontManager();
    SetFontManager(&fonts);
    {
        test::MemoryClipboard clipboard;
        EditWnd* edit = MakeEdit(*ui);
        fuzz::Reached();
        size_t at = 0;
        for (size_t steps = 0; at < input.size() && steps < kMaxSteps; ++steps) {
            size_t end = input.find('\n', at);
            if (end == std::string::npos) end = input.size();
            Step(edit, clipboard, input.substr(at, end - at));
            CheckInvariants(edit);
            // The frame delivers the events the step sent.
            ui->DispatchQueuedEvents();
            ui->UpdateInternal(0.0f, 0.0f);
            at = end + 1;
        }
    }
    UiManager::DestroyUiManager();
    SetFontManager(oldFonts);
    GetScriptServer().Shutdown();
    return 0;
}

} // namespace fuzz_uieditkeys
