// Fuzz target: description tables of the scroll, list and combo box
// classes. The bytes choose a class, the keys of its description and their
// values (numbers, layer indices, prototype names, rectangles and style
// texts made of known and unknown style words), whether a list gets a
// "scroll" child, and then a run of calls on the window made from them:
// items added, inserted, replaced and removed, selection, scrolling, keys,
// wheel and mouse, opening and closing, resizing. Last the window is
// removed and purged. Nothing is drawn.
//
// Input layout (bytes; missing bytes read as 0):
//   class, flags (bit 0: a "scroll" child), key count, then per key a key
//   byte and its value bytes, then one byte per call and its argument bytes.
//
// Checks: the root window stays the live window of handle 0, and a removed
// window's handle no longer resolves once purged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "script/ScriptServer.h"
#include "ui/UiManager.h"
#include "ui/wnd/Wnd.h"

namespace fuzz_uiwidgetdesc {

using namespace kyv;

constexpr size_t kMaxCalls = 96;

constexpr const char* kBaseScript = "UI = { NUM_OBJ_IDS = 2, NUM_EVENTS = 64 }\n";

const char* const kClasses[] = {"StringList", "ComboBoxWnd", "ScrollWnd", "SliderWnd", "WndList"};

enum class Kind { Number, Layer, Words, Name, Rect };
struct Key {
    const char* name;
    Kind kind;
};
const Key kKeys[] = {
    {"listStyle", Kind::Words},
    {"spaceBwItems", Kind::Number},
    {"scrollStep", Kind::Number},
    {"scrollWheelStep", Kind::Number},
    {"clientLeft", Kind::Number},
    {"clientTop", Kind::Number},
    {"clientRight", Kind::Number},
    {"clientBottom", Kind::Number},
    {"spaceBwClientAndScroll", Kind::Number},
    {"scrollLeft", Kind::Number},
    {"scrollTop", Kind::Number},
    {"scrollRight", Kind::Number},
    {"scrollBottom", Kind::Number},
    {"scrollPrototype", Kind::Name},
    {"itemsLayer", Kind::Layer},
    {"selectionLayer", Kind::Layer},
    {"minListHeight", Kind::Number},
    {"maxListHeight", Kind::Number},
    {"spaceBwListAndBottom", Kind::Number},
    {"spaceBwDemoAndBottom", Kind::Number},
    {"scrollStyle", Kind::Words},
    {"range", Kind::Rect},
    {"pos", Kind::Number},
    {"step", Kind::Number},
    {"page", Kind::Number},
    {"fixedThumbSize", Kind::Number},
    {"minThumbSize", Kind::Number},
    {"style", Kind::Layer},
    {"rectAbs", Kind::Rect},
};

const char* const kWords[] = {
    "LS_VERTICAL",
    "LS_HORIZONTAL",
    "LS_HIDE_SCROLLBARS_WHEN_NO_SCROLL",
    "LS_CHANGE_SELECTION_BY_WHEEL",
    "LS_SORTED",
    "LS_DELETE_ITEMS_ON_REMOVING",
    "LS_SELECT_BY_MOUSE_MOVE",
    "LS_ACTIVATE_ITEM_BY_SINGLE_CLICK",
    "SWS_VERTICAL",
    "SWS_HORIZONTAL",
    "SWS_THUMB_RESIZABLE",
    "SWS_STEPWISE_THUMB_MOVEMENT",
    "ls_vertical",
    "",
};

const char* const kTexts[] = {"", "a", "Alpha", "Alpha", "a much longer item text than the others", "\t"};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int32_t Small() { return int32_t(int8_t(Byte())); }
    bool Done() const { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Prepare() {
    fuzz::PrepareUi(kBaseScript);
    return true;
}

std::string Number(Reader& in) {
    return std::to_string(in.Small() * 4);
}

std::string Value(Reader& in, Kind kind) {
    switch (kind) {
    case Kind::Number:
        return Number(in);
    case Kind::Layer:
        return std::to_string(in.Small() % 6);
    case Kind::Name: {
        const uint8_t pick = in.Byte() % 3;
        return pick == 0 ? "''" : pick == 1 ? "'nothing'" : "'" + std::string(90, 'p') + "'";
    }
    case Kind::Rect: {
        std::string text = "Quat(";
        for (int i = 0; i < 4; ++i) text += Number(in) + (i < 3 ? ", " : ")");
        return text;
    }
    case Kind::Words: {
        const int words = in.Byte() % 5;
        std::string text = "'";
        for (int i = 0; i < words; ++i) {
            if (i) text += (in.Byte() & 1) ? " " : "\t";
            text += kWords[in.Byte() % (sizeof(kWords) / sizeof(kWords[0]))];
        }
        return text + "'";
    }
    }
    return "0";
}

// A child description "UI.F_<name>".
std::string Child(const char* name, const char* className, const char* props, const char* layers = "") {
    return std::string("UI.F_") + name + " = { def = { className = '" + className + "', props = { name = '" +
           name + "', " + props + " }, layers = { " + layers + " } } }\n";
}

// The description of the window: the class, its keys, two layers (a text
// layer and a texture layer) and, per class, its parts.
std::string Describe(Reader& in, std::string& className) {
    className = kClasses[in.Byte() % (sizeof(kClasses) / sizeof(kClasses[0]))];
    const uint8_t flags = in.Byte();
    std::string text;
    std::string children;
    std::string props = "rectAbs = Quat(100, 100, 200, 150), ";
    const int keys = in.Byte() % 16;
    for (int i = 0; i < keys; ++i) {
        const Key& key = kKeys[in.Byte() % (sizeof(kKeys) / sizeof(kKeys[0]))];
        props += std::string(key.name) + " = " + Value(in, key.kind) + ", ";
    }
    if (className == "ComboBoxWnd") {
        text += Child("demo", "Wnd", "rectAbs = Quat(0, 0, 200, 24)", "{ layerType = 8, text = 'Alpha' }");
        text += Child("dropBtn", "CheckButtonWnd", "rectAbs = Quat(176, 0, 24, 24)");
        text += Child("list", "StringList",
                      "rectAbs = Quat(0, 24, 200, 60), itemsLayer = 0, selectionLayer = 1, spaceBwItems = 2",
                      "{ layerType = 8 }, { layerType = 1 }");
        children = "'UI.F_demo', 'UI.F_dropBtn', 'UI.F_list'";
    } else if ((flags & 1) && className != "ScrollWnd" && className != "SliderWnd") {
        text += Child("scroll", "ScrollWnd", "rectAbs = Quat(180, 0, 20, 150), range = Quat(0, 100, 0, 0)");
        children = "'UI.F_scroll'";
    }
    text += "UI.F = { def = { className = '" + className + "', props = { " + props +
            "}, layers = { { layerType = 8 }, { layerType = 1 } }, children = { " + children + " } } }\n";
    return text;
}

// One call on the window "w" (and its parts), as a script makes it; errors
// are answers.
std::string Call(Reader& in) {
    const uint8_t op = in.Byte();
    const std::string a = std::to_string(in.Small());
    const std::string b = std::to_string(in.Small());
    const std::string text =
        std::string("'") + kTexts[in.Byte() % (sizeof(kTexts) / sizeof(kTexts[0]))] + "'";
    switch (op % 16) {
    case 0:
        return "w:AddItem(" + text + ")";
    case 1:
        return "w:InsertItem(" + text + ", " + a + ")";
    case 2:
        return "w:SetItem(" + a + ", " + text + ")";
    case 3:
        return "w:RemoveItem(" + a + ")";
    case 4:
        return "w:RemoveAllItems()";
    case 5:
        return "w:SelectItem(" + a + ", " + b + ")";
    case 6:
        return "w:ActivateItem(" + a + ", " + b + ")";
    case 7:
        return "w:SetTopItem(" + a + ")";
    case 8:
        return "w:SetListStyle(" + a + ")";
    case 9:
        return "w:Open()";
    case 10:
        return "w:Close()";
    case 11:
        return "w:SetSpacing(" + a + ", " + b + ", " + a + ", " + b + ", 0, 0, 0, 0, " + b + ")";
    case 12:
        return "w:SetPos(" + a + ")";
    case 13:
        return "w:RecalcLayot()";
    case 14:
        return "w:SetRect(Quat(" + a + ", " + b + ", " + b + ", " + a + "))";
    default:
        return "w:FindItemId(" + text + ")";
    }
}

// Input the window gets as the dispatch would hand it.
void Input(Wnd& window, Reader& in) {
    const uint8_t op = in.Byte();
    const float x = float(in.Small() * 2);
    const float y = float(in.Small() * 2);
    switch (op % 5) {
    case 0:
        window.OnKeyboardKeyDown(13 + int32_t(op) % 28, 0);
        break;
    case 1:
        window.OnMouseWheel(in.Small() % 4, x, y, 0);
        break;
    case 2:
        window.OnMouseMove(x, y, 0.0f, 0.0f, 0);
        break;
    case 3:
        window.OnMouseLButtonDown(x, y, window.GetHandle());
        break;
    default:
        window.OnMouseLButtonUp(x, y, window.GetHandle());
        break;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    Reader in(data, size);

    fuzz::StartBudgetedScripts(fuzz::kScriptIntervals, fuzz::kScriptMemory);
    UiManager::CreateUiManager();
    UiManager* ui = UiManager::Get();
    Check(ui != nullptr && ui->GetRootWnd() != nullptr);
    ScriptServer& scripts = GetScriptServer();

    std::string className;
    const std::string description = Describe(in, className);
    if (scripts.ExecuteString(description.c_str(), "desc")) {
        fuzz::Reached();
        const int32_t handle = ui->CreateUiObjFromDef("UI.F");
        if (Wnd* window = ui->GetWnd(handle)) {
            window->PostLoad();
            ui->GetRootWnd()->AddChild(window, true, true);
            scripts.ExecuteString("w = UI.F.w", "bind");
            for (size_t calls = 0; !in.Done() && calls < kMaxCalls; ++calls) {
                if (in.Byte() & 1) {
                    Input(*window, in);
                } else {
                    const std::string call = "pcall(function() " + Call(in) + " end)";
                    scripts.ExecuteString(call.c_str(), "call");
                }
                ui->DispatchQueuedEvents();
            }
            ui->RemoveUiObj(handle);
            ui->Purge();
            Check(ui->GetWnd(handle) == nullptr);
        }
    }
    Wnd* root = ui->GetRootWnd();
    Check(root != nullptr && root->GetHandle() == kUiRootHandle);

    UiManager::DestroyUiManager();
    scripts.Shutdown();
    return 0;
}

} // namespace fuzz_uiwidgetdesc
