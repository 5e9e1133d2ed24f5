// Script callbacks and UI states (see UiScriptCallbacks.h).
#include "ui/UiScriptCallbacks.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "core/StringUtils.h"
#include "script/ScriptDict.h"
#include "ui/UiManager.h"

namespace kyv {

namespace {

// Turns the UI's overridable operations into script calls and keeps the states the base script
// declares. Callback records sit in registration order in one vector, with a second vector of
// positions sorted by index for binary search; bulk registration puts that sort off until the end.
// A caller gets a record by index, then passes it with a script table and variable arguments to
// the call code, which reads those arguments as the record's kinds dictate. A false answer means
// no script function was called, so the caller can run its built-in body. The states are read from
// a script table and sorted by id for the same kind of search.
constexpr int32_t I = kUiArgInt;
constexpr int32_t F = kUiArgFloat;
constexpr int32_t S = kUiArgString;
constexpr int32_t B = kUiArgBool;
constexpr int32_t T = kUiArgTable;

// One row of the table below. The args lists initialise members of a static array directly, so
// their backing arrays live as long as the table; Register copies the kinds into the record
// anyway.
struct BuiltIn {
    int32_t index;
    const char* name;
    // A 0 here equals kUiArgNone, an operation without a result.
    int32_t result;
    std::initializer_list<int32_t> args;
};

// The overridable operations of UI objects, in registration order: 0 to 58,
// then the event callbacks 65 to 71, 76 to 91 and 72 to 75.
const BuiltIn kBuiltIns[] = {
    {0, "F_Init", B, {}},
    {1, "F_Shutdown", 0, {}},
    {2, "F_DrawLayer", 0, {F, F, F, F, F, F, F, F, I}},
    {3, "F_OnKeyboardKeyDown", B, {I, I}},
    {4, "F_OnKeyboardKeyUp", B, {I, I}},
    {5, "F_OnMouseLButtonDown", B, {F, F, I}},
    {6, "F_OnMouseLButtonUp", B, {F, F, I}},
    {7, "F_OnMouseMButtonDown", B, {F, F, I}},
    {8, "F_OnMouseMButtonUp", B, {F, F, I}},
    {9, "F_OnMouseRButtonDown", B, {F, F, I}},
    {10, "F_OnMouseRButtonUp", B, {F, F, I}},
    {11, "F_OnMouseLButtonClick", B, {F, F, I}},
    {12, "F_OnMouseMButtonClick", B, {F, F, I}},
    {13, "F_OnMouseRButtonClick", B, {F, F, I}},
    {14, "F_OnMouseLButtonDblClick", B, {F, F, I}},
    {15, "F_OnMouseMButtonDblClick", B, {F, F, I}},
    {16, "F_OnMouseRButtonDblClick", B, {F, F, I}},
    {17, "F_OnMouseMove", B, {F, F, F, F, I}},
    {18, "F_OnMouseWheel", B, {I, F, F, I}},
    {19, "F_OnJoystickKeyDown", B, {I, I, I}},
    {20, "F_OnJoystickKeyDown_1", B, {I, I, I}},
    {21, "F_OnJoystickKeyUp", B, {I, I, I}},
    {22, "F_OnJoystickKeyUp_1", B, {I, I, I}},
    {23, "F_OnJoystickMove", B, {F, F, F, F, F, F, F, F, I, I, I}},
    {24, "F_OnJoystickMove_1", B, {F, F, F, F, F, F, F, F, I, I, I}},
    {25, "F_OnObtainKeyboardFocus", 0, {}},
    {26, "F_OnLostKeyboardFocus", 0, {}},
    {27, "F_OnCaptureMouse", 0, {}},
    {28, "F_OnReleaseMouseCapture", 0, {}},
    {29, "F_OnMouseIn", B, {F, F, I}},
    {30, "F_OnMouseOut", B, {I}},
    {31, "F_OnBeforeAddChild", B, {T, B}},
    {32, "F_OnAfterAddChild", B, {T}},
    {33, "F_OnBeforeRemoveChild", B, {T, B}},
    {34, "F_OnAfterRemoveChild", B, {T}},
    {35, "F_OnBeforeShowOnScreen", B, {B}},
    {36, "F_OnAfterShowOnScreen", 0, {}},
    {37, "F_OnBeforeHideFromScreen", B, {B}},
    {38, "F_OnAfterHideFromScreen", 0, {}},
    {39, "F_SubscribeOnEvents", 0, {}},
    {40, "F_UnsubscribeFromEvents", 0, {}},
    {41, "F_PostLoad", 0, {}},
    {42, "F_RecalcLayot", 0, {}},
    {43, "F_OnResetDevice", 0, {}},
    {44, "F_OnBeforeAddToParent", B, {T, B}},
    {45, "F_OnAfterAddToParent", 0, {}},
    {46, "F_OnBeforeRemoveFromParent", B, {B}},
    {47, "F_OnAfterRemoveFromParent", 0, {T}},
    {48, "F_MeasureItem", F, {I}},
    {49, "F_DrawItem", 0, {I, F, F, F, F, F, F, F, F}},
    {50, "F_DeleteItem", 0, {I}},
    {51, "F_OnChangeSelectedItem", 0, {I, I, I}},
    {52, "F_OnChangeOverroledItem", 0, {I, I, I}},
    {53, "F_UpdateAppearance", 0, {}},
    {54, "F_CanUnlinkNow", 0, {}},
    {55, "F_OnScreenPosChanged", 0, {F, F}},
    {56, "F_OnSizeChanged", 0, {F, F}},
    {57, "F_Draw", 0, {F, F, F, F, F, F, F, F}},
    {58, "F_OnCheckStateChanged", 0, {I}},
    {65, "F_OnNewFrame", 0, {I, F, F}},
    {66, "F_OnEventWndShown", 0, {I, I}},
    {67, "F_OnEventWndHided", 0, {I, I}},
    {68, "F_OnEventSaveUiState", 0, {I}},
    {69, "F_OnEventRestoreUiState", 0, {I}},
    {70, "F_OnEventBeforeReloadResource", 0, {I, I}},
    {71, "F_OnEventAfterReloadResource", 0, {I, I}},
    {76, "F_OnEventMsgBoxRet", 0, {I, I, I}},
    {77, "F_OnEventAnimationStop", 0, {I, I}},
    {78, "F_OnEventAfterAnimationStop", 0, {I, I}},
    {79, "F_OnEventBtnCheck", 0, {I, I, B}},
    {80, "F_OnEventBtnRadioCheck", 0, {I, I, I, I, I}},
    {81, "F_OnEventHScrollChange", 0, {I, I, F, F}},
    {82, "F_OnEventVScrollChange", 0, {I, I, F, F}},
    {83, "F_OnEventListItemOverroled", 0, {I, I, I, I}},
    {84, "F_OnEventListItemSelected", 0, {I, I, I, I}},
    {85, "F_OnEventListItemActivated", 0, {I, I, I}},
    {86, "F_OnEventComboOpen", 0, {I, B}},
    {87, "F_OnEventComboItemActivated", 0, {I, I, I}},
    {88, "F_OnEventSliderChange", 0, {I, I, F, F}},
    {89, "F_OnEventEditChange", 0, {I, I}},
    {90, "F_OnEventEditInvalidInput", 0, {I, S}},
    {91, "F_OnEventEditTextLimit", 0, {I}},
    {72, "F_OnEventKbKeyDown", 0, {I, I}},
    {73, "F_OnEventKbKeyUp", 0, {I, I}},
    {74, "F_OnEventJoyKeyDown", 0, {I, I}},
    {75, "F_OnEventJoyKeyUp", 0, {I, I}},
};

} // namespace

// --- UiCallbackRegistry ---------------------------------------------------------

void UiCallbackRegistry::Clear() {
    m_infos.clear();
    m_sorted.clear();
    m_bulk = false;
}

// Clear must come before BeginBulk because it also ends bulk mode; the other way round, each
// Register call would sort again. The table's 86 records fit the reserved room, so the vectors do
// not reallocate while it is read.
void UiCallbackRegistry::RegisterBuiltIns() {
    Clear();
    m_infos.reserve(103);
    m_sorted.reserve(103);
    BeginBulk();
    for (const BuiltIn& entry : kBuiltIns) Register(entry.index, entry.name, entry.result, entry.args);
    // The table ends with 72 to 75 after 91, so Find's binary search depends on this sort.
    EndBulk();
}

// Appending may reallocate m_infos, so a pointer Find returned earlier must not be kept across a
// registration. Duplicate indices are not checked here; RegisterForEvent does that for its own
// records.
void UiCallbackRegistry::Register(int32_t index, const char* name, int32_t resultKind,
                                  std::initializer_list<int32_t> argKinds) {
    UiCallbackInfo info;
    info.index = index;
    info.name = name;
    info.argKinds.assign(argKinds.begin(), argKinds.end());
    info.resultKind = resultKind;
    m_infos.push_back(std::move(info));
    m_sorted.push_back(int32_t(m_infos.size() - 1));
    if (!m_bulk) Sort();
}

void UiCallbackRegistry::EndBulk() {
    m_bulk = false;
    Sort();
}

// Moves positions, not records. The stable sort keeps records of equal index in registration
// order, so the binary search finds the first registered, as the linear search in bulk mode does.
void UiCallbackRegistry::Sort() {
    std::stable_sort(m_sorted.begin(), m_sorted.end(),
                     [this](int32_t a, int32_t b) { return m_infos[size_t(a)].index < m_infos[size_t(b)].index; });
}

const UiCallbackInfo* UiCallbackRegistry::Find(int32_t index) const {
    if (m_bulk) {
        // Unsorted while registering in bulk.
        for (const UiCallbackInfo& info : m_infos)
            if (info.index == index) return &info;
        return nullptr;
    }
    const auto found = std::lower_bound(m_sorted.begin(), m_sorted.end(), index,
                                        [this](int32_t position, int32_t wanted) {
                                            return m_infos[size_t(position)].index < wanted;
                                        });
    // lower_bound gives the first index not below the wanted one, which may be a different one:
    // with the built-ins alone, 60 lands on 65 and the answer is null.
    if (found == m_sorted.end() || m_infos[size_t(*found)].index != index) return nullptr;
    return &m_infos[size_t(*found)];
}

// Event 5 maps to index 65, which the built-ins hold, so it is refused; event 32 maps to 92, which
// is free after them, and is accepted if numEvents is above 32.
bool UiCallbackRegistry::RegisterForEvent(int32_t eventId, const char* name, int32_t numEvents) {
    if (eventId < 0 || eventId >= numEvents || StrIsEmpty(name)) return false;
    if (Find(kUiCallbackEventBase + eventId)) return false;
    Register(kUiCallbackEventBase + eventId, name, kUiArgNone,
             {kUiArgObject, kUiArgInt, kUiArgInt, kUiArgInt, kUiArgFloat, kUiArgFloat});
    return true;
}

// --- CallScriptCallback ---------------------------------------------------------------

bool CallScriptCallback(ScriptDict& table, const UiCallbackInfo* info, UiValue* result, ...) {
    va_list args;
    va_start(args, result);
    const bool called = CallScriptCallbackV(table, info, result, args);
    va_end(args);
    return called;
}

// The early false answers come before any argument is read. Once pushing starts, the caller's
// arguments must match info->argKinds in number, order and promoted type, because va_arg cannot
// check them: F_OnMouseWheel, for one, takes an int, two doubles and an int. Afterwards args is
// used up, and va_end stays with the function that started it.
bool CallScriptCallbackV(ScriptDict& table, const UiCallbackInfo* info, UiValue* result, va_list args) {
    if (!info || !table.IsValid()) return false;
    if (table.GetValueType(info->name.c_str()) != ScriptValueType::Function) return false;
    // A handle of its own: the object's table may already have a call open
    // further up (a callback that reaches the same object again).
    ScriptDict call(table);
    if (!call.BeginMethodCall(info->name.c_str())) return false;
    for (const int32_t kind : info->argKinds) {
        switch (kind) {
        case kUiArgInt: call.PushArgInt(va_arg(args, int32_t)); break;
        case kUiArgFloat: call.PushArgFloat(float(va_arg(args, double))); break;
        case kUiArgString: call.PushArgString(va_arg(args, const char*)); break;
        case kUiArgBool: call.PushArgBool(va_arg(args, int) != 0); break;
        case kUiArgTable: {
            const ScriptDict* value = va_arg(args, const ScriptDict*);
            // A null table still pushes an empty ScriptDict, so the arguments after it keep their
            // places.
            call.PushArgTable(value ? *value : ScriptDict());
            break;
        }
        case kUiArgObject: call.PushArgObject(va_arg(args, kyvUnk*)); break;
        case kUiArgVec3: {
            Vec3 value;
            // Separate statements fix the reading order; as arguments of one call, the three
            // va_arg reads could run in any order and swap the components.
            value.x = float(va_arg(args, double));
            value.y = float(va_arg(args, double));
            value.z = float(va_arg(args, double));
            call.PushArgVec3(value);
            break;
        }
        case kUiArgQuat: {
            Quat value;
            value.x = float(va_arg(args, double));
            value.y = float(va_arg(args, double));
            value.z = float(va_arg(args, double));
            value.w = float(va_arg(args, double));
            call.PushArgQuat(value);
            break;
        }
        default: break; // functions and Vec2 take and push nothing
        }
    }
    // The kind result holds on entry decides how the script's answer is read, so the caller sets
    // it beforehand; info->resultKind is not consulted here.
    if (result) result->FromScriptResult(call, result->GetKind());
    else call.EndCall();
    return true;
}

// A null answer can go straight into CallScriptCallback, which then returns false.
const UiCallbackInfo* FindUiCallback(int32_t index) {
    UiManager* manager = UiManager::Get();
    return manager ? manager->GetScriptCallbackInfo(index) : nullptr;
}

// --- UiStates ---------------------------------------------------------------------------

bool UiStates::Read(const ScriptDict& uiTable) {
    m_states.clear();
    ScriptDict states;
    if (!uiTable.GetTable("states", states)) return true;
    ScriptDictIterator walk(states);
    if (walk.Begin()) {
        do {
            const char* name = nullptr;
            float id = 0.0f;
            // An id of 3.0 is kept and 2.5 is skipped. The continue jumps to the loop condition,
            // so walk.Next() still runs and a skipped pair cannot stall the walk.
            if (!walk.GetKeyString(name) || walk.GetValueType() != ScriptValueType::Number ||
                !walk.GetValueFloat(id) || std::floor(id) != id)
                continue;
            State state;
            state.id = int32_t(id);
            state.name = name;
            m_states.push_back(std::move(state));
        } while (walk.Next());
        walk.End();
    }
    // Find needs this order. States sharing an id stay in walk order, and Find returns the first
    // of them.
    std::stable_sort(m_states.begin(), m_states.end(),
                     [](const State& a, const State& b) { return a.id < b.id; });
    return true;
}

// The pointer is into m_states and goes stale at the next Read or Clear. Callers may change the
// state's value but not its id, which would break the sort order. With ids 1, 4 and 7, a search
// for 5 stops at 7 and returns null.
UiStates::State* UiStates::Find(int32_t id) {
    const auto found = std::lower_bound(m_states.begin(), m_states.end(), id,
                                        [](const State& state, int32_t wanted) { return state.id < wanted; });
    return found != m_states.end() && found->id == id ? &*found : nullptr;
}

} // namespace kyv
