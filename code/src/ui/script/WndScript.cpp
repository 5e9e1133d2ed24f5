// The window's methods for scripts (see WndScript.h): life cycle, loading
// and prototypes, drawing, geometry, the tree and its notifications, style
// and appearance; and the export table. Layers are in WndScriptLayers.cpp,
// everything else in WndScriptState.cpp.
#include "ui/script/WndScript.h"

#include "ui/script/WndScriptMethods.h"

namespace kyv {
namespace wndscript {

// --- Life cycle, loading and prototypes ------------------------------------------------------------

int Init(IScriptMethodCall& call) {
    // The pattern of this group: SelfOf gives the window of argument 0 or null, and the int
    // returned is the number of results pushed. Without a window nothing is pushed and 0 goes
    // back, so every new return must stay in step with the pushes before it.
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushBool(self->Init());
    return 1;
}

// Methods without a result return 0 whether or not there was a window, so a script cannot tell the
// two cases apart from the return.
int Shutdown(IScriptMethodCall& call) {
    if (Wnd* self = SelfOf(call)) self->Shutdown();
    return 0;
}

int RegisterProperties(IScriptMethodCall& call) {
    if (Wnd* self = SelfOf(call)) self->RegisterProperties();
    return 0;
}

int SubscribeOnEvents(IScriptMethodCall& call) {
    if (Wnd* self = SelfOf(call)) self->SubscribeOnEvents();
    return 0;
}

int UnsubscribeFromEvents(IScriptMethodCall& call) {
    if (Wnd* self = SelfOf(call)) self->UnsubscribeFromEvents();
    return 0;
}

int PostLoad(IScriptMethodCall& call) {
    if (Wnd* self = SelfOf(call)) self->PostLoad();
    return 0;
}

// The prototype is read before the window check, because every listed argument is read even when
// there is no window to use it. A null prototype is not filtered here; it goes on to
// Wnd::InitFromPrototype, whose answer is pushed.
int InitFromPrototype(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* prototype = WndArg(call, 1);
    if (!self) return 0;
    call.PushBool(self->InitFromPrototype(prototype));
    return 1;
}

int OnResetDevice(IScriptMethodCall& call) {
    if (Wnd* self = SelfOf(call)) self->OnResetDevice();
    return 0;
}

int IsPrototype(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushBool(self->IsPrototype());
    return 1;
}

// One result is pushed whatever pointer the window answers, so the count stays 1 even when that
// pointer is null. Only a missing window gives no result at all.
int GetPrototypeWnd(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushObject(self->GetPrototypeWnd());
    return 1;
}

int GetPrototypeName(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushString(self->GetPrototypeName());
    return 1;
}

int IsKindOfPrototype(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const char* name = call.GetString(1);
    if (!self) return 0;
    call.PushBool(self->IsKindOfPrototype(name));
    return 1;
}

int GetScriptTableName(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushString(self->GetScriptTableName());
    return 1;
}

// The name is read first and handed over unchanged; the window's operation decides what a
// particular name means, and no success value reaches the script.
int SetScriptTable(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const char* name = call.GetString(1);
    if (self) self->SetScriptTable(name);
    return 0;
}

int CanUnlinkNow(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushBool(self->CanUnlinkNow());
    return 1;
}

int IsInDelayedUnlinkState(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushBool(self->IsInDelayedUnlinkState());
    return 1;
}

int ValidateMainEffectPos(IScriptMethodCall& call) {
    if (Wnd* self = SelfOf(call)) self->ValidateMainEffectPos();
    return 0;
}

// --- Drawing ---------------------------------------------------------------------------------------

int Draw(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    // Both rectangles arrive as Quats, one argument each. Braced initialisation evaluates from
    // left to right, so argument 1 is read before argument 2, and both are read even when there is
    // no window to draw.
    const WndDrawContext context{RectArg(call, 1), RectArg(call, 2)};
    if (self) self->Draw(context);
    return 0;
}

int DrawLayers(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const WndDrawContext context{RectArg(call, 1), RectArg(call, 2)};
    // The two rectangles take up arguments 1 and 2, so the layer range starts at 3. The range is a
    // first index and a count, not a first and last index, and is passed on without clamping.
    const int32_t first = call.GetInt(3);
    const int32_t count = call.GetInt(4);
    if (self) self->DrawLayers(first, count, context);
    return 0;
}

int DrawLayer(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    float v[8];
    // This method takes its two rectangles as eight loose floats instead of two Quats: 1 + i runs
    // over arguments 1 to 8, which pushes the layer index out to argument 9.
    for (int32_t i = 0; i < 8; ++i) v[i] = call.GetFloat(1 + i);
    const int32_t layer = call.GetInt(9);
    // Each group of four is left, top, width, height. Arguments 5 to 8 of 10, 20, 100, 50 become
    // v[4] to v[7], so the second rectangle starts at (10, 20) and is 100 wide and 50 high.
    const WndDrawContext context{UiRect{v[0], v[1], v[2], v[3]}, UiRect{v[4], v[5], v[6], v[7]}};
    if (self) self->DrawLayerByIndex(layer, context);
    return 0;
}

int DrawChildren(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const WndDrawContext context{RectArg(call, 1), RectArg(call, 2)};
    if (self) self->DrawChildren(context);
    return 0;
}

// --- Geometry --------------------------------------------------------------------------------------

int GetRectQuat(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    PushRect(call, self->GetRect());
    return 1;
}

// This getter and the three after it each take one field of the rectangle that GetRect answers,
// the same one SetRectMember starts from, so a single-value read and a single-value write refer to
// the same coordinates.
int GetLeft(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushFloat(self->GetRect().left);
    return 1;
}

int GetTop(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushFloat(self->GetRect().top);
    return 1;
}

int GetWidth(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushFloat(self->GetRect().width);
    return 1;
}

int GetHeight(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushFloat(self->GetRect().height);
    return 1;
}

// One value of the rectangle replaced; the whole rectangle goes to SetRect.
static int SetRectMember(IScriptMethodCall& call, float UiRect::*member) {
    Wnd* self = SelfOf(call);
    const float value = call.GetFloat(1);
    if (!self) return 0;
    // This is a copy, so the window sees no half-made change. With a rectangle of (10, 20, 100,
    // 50), SetWidth(80) changes only the copy and then passes (10, 20, 80, 50) on.
    UiRect rect = self->GetRect();
    rect.*member = value;
    // All rectangle setters of this section end in Wnd::SetRect, so whatever that operation does
    // on a change happens for a single value as well.
    self->SetRect(rect);
    return 0;
}

// The pointer to member selects which field SetRectMember replaces; the three wrappers below
// differ from this one in nothing else.
int SetLeft(IScriptMethodCall& call) {
    return SetRectMember(call, &UiRect::left);
}

int SetTop(IScriptMethodCall& call) {
    return SetRectMember(call, &UiRect::top);
}

int SetWidth(IScriptMethodCall& call) {
    return SetRectMember(call, &UiRect::width);
}

int SetHeight(IScriptMethodCall& call) {
    return SetRectMember(call, &UiRect::height);
}

int SetRect(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    // The four values are read into locals one by one, which fixes the reading order and makes
    // sure all are read before the window check.
    const float left = call.GetFloat(1);
    const float top = call.GetFloat(2);
    const float width = call.GetFloat(3);
    const float height = call.GetFloat(4);
    if (self) self->SetRect(UiRect{left, top, width, height});
    return 0;
}

int SetRectQuat(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const UiRect rect = RectArg(call, 1);
    if (self) self->SetRect(rect);
    return 0;
}

// A rectangle argument converted by one of the window's conversions.
static int ConvertRect(IScriptMethodCall& call, UiRect (Wnd::*convert)(const UiRect&) const) {
    Wnd* self = SelfOf(call);
    const UiRect rect = RectArg(call, 1);
    if (!self) return 0;
    // The member pointer is applied to the window of argument 0, so the same rectangle can give
    // different results for different windows. The result goes back as one Quat, hence a count of
    // 1.
    PushRect(call, (self->*convert)(rect));
    return 1;
}

// Counterpart of ConvertRect for a single coordinate. It accepts const members of Wnd that take
// and return one float, which is the shape of the X and Y conversions, so a new conversion of that
// shape needs just a one-line wrapper.
static int ConvertValue(IScriptMethodCall& call, float (Wnd::*convert)(float) const) {
    Wnd* self = SelfOf(call);
    const float value = call.GetFloat(1);
    if (!self) return 0;
    call.PushFloat((self->*convert)(value));
    return 1;
}

int ToScreen(IScriptMethodCall& call) {
    return ConvertRect(call, &Wnd::ToScreen);
}

int XToScreen(IScriptMethodCall& call) {
    return ConvertValue(call, &Wnd::XToScreen);
}

int YToScreen(IScriptMethodCall& call) {
    return ConvertValue(call, &Wnd::YToScreen);
}

int ToWindow(IScriptMethodCall& call) {
    return ConvertRect(call, &Wnd::ToWindow);
}

int XToWindow(IScriptMethodCall& call) {
    return ConvertValue(call, &Wnd::XToWindow);
}

int YToWindow(IScriptMethodCall& call) {
    return ConvertValue(call, &Wnd::YToWindow);
}

int ToParent(IScriptMethodCall& call) {
    return ConvertRect(call, &Wnd::ToParent);
}

int XToParent(IScriptMethodCall& call) {
    return ConvertValue(call, &Wnd::XToParent);
}

int YToParent(IScriptMethodCall& call) {
    return ConvertValue(call, &Wnd::YToParent);
}

int IsPtInBounds(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const float x = call.GetFloat(1);
    const float y = call.GetFloat(2);
    if (!self) return 0;
    // The qualified name states that the free function in kyv is meant, since the enclosing method
    // has the same name. It takes the window by reference, so the null check above has to come
    // first.
    call.PushBool(kyv::IsPtInBounds(*self, Vec2(x, y)));
    return 1;
}

// Passes the two numbers to the window's notification and nothing more: this wrapper does not call
// SetRect, so it is no substitute for the geometry setters.
int OnScreenPosChanged(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const float x = call.GetFloat(1);
    const float y = call.GetFloat(2);
    if (self) self->OnScreenPosChanged(x, y);
    return 0;
}

int OnSizeChanged(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const float width = call.GetFloat(1);
    const float height = call.GetFloat(2);
    if (self) self->OnSizeChanged(width, height);
    return 0;
}

// --- Hierarchy -------------------------------------------------------------------------------------

int AddChild(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* child = WndArg(call, 1);
    const bool force = call.GetBool(2);
    const bool append = call.GetBool(3);
    if (!self) return 0;
    // A null child is passed on, unlike in the notifications about children further down, which
    // test for it. The script gets the window's own answer, so a refused child shows up as false.
    call.PushBool(self->AddChild(child, force, append));
    return 1;
}

int RemoveChild(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* child = WndArg(call, 1);
    const bool force = call.GetBool(2);
    if (!self) return 0;
    call.PushBool(self->RemoveChild(child, force));
    return 1;
}

// The flag is argument 1 here, since no child is named, whereas in RemoveChild it follows the
// child as argument 2.
int RemoveAllChildren(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const bool release = call.GetBool(1);
    if (self) self->RemoveAllChildren(release);
    return 0;
}

int UnlinkFromParent(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const bool force = call.GetBool(1);
    if (!self) return 0;
    // The removal is carried out by the parent, so it takes the same route as a script calling
    // RemoveChild on that parent. A window without a parent is left alone. The answer of
    // RemoveChild is dropped, so a script that needs to know whether the window was removed has to
    // ask with GetParent afterwards.
    if (Wnd* parent = self->GetParent()) parent->RemoveChild(self, force);
    return 0;
}

// Shared body of the five tree getters. The member pointer belongs to UiHierarchyNode and is
// applied through the window. At the end of a chain the getter's null is still pushed as the one
// result, so a loop over siblings gets a value on each step.
static int PushRelative(IScriptMethodCall& call, Wnd* (UiHierarchyNode::*get)() const) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushObject((self->*get)());
    return 1;
}

int GetParent(IScriptMethodCall& call) {
    return PushRelative(call, &UiHierarchyNode::GetParent);
}

int GetFirstChild(IScriptMethodCall& call) {
    return PushRelative(call, &UiHierarchyNode::GetFirstChild);
}

int GetLastChild(IScriptMethodCall& call) {
    return PushRelative(call, &UiHierarchyNode::GetLastChild);
}

int GetNextSibling(IScriptMethodCall& call) {
    return PushRelative(call, &UiHierarchyNode::GetNextSibling);
}

int GetPrevSibling(IScriptMethodCall& call) {
    return PushRelative(call, &UiHierarchyNode::GetPrevSibling);
}

// The window asked about is argument 1 and the possible parent is argument 0. IsChildOf below
// takes them the other way round in meaning only if Wnd does so; both wrappers simply pass
// argument 1 to the window of argument 0.
int IsDirectChild(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* window = WndArg(call, 1);
    if (!self) return 0;
    call.PushBool(self->IsDirectChild(window));
    return 1;
}

int IsChildOf(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* window = WndArg(call, 1);
    if (!self) return 0;
    call.PushBool(self->IsChildOf(window));
    return 1;
}

int MoveChildToFirstPosition(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* child = WndArg(call, 1);
    if (!self) return 0;
    call.PushBool(self->MoveChildToFirstPosition(child));
    return 1;
}

int MoveChildToLastPosition(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* child = WndArg(call, 1);
    if (!self) return 0;
    call.PushBool(self->MoveChildToLastPosition(child));
    return 1;
}

// Two windows besides the one of argument 0: argument 1 is the child and argument 2 the other
// window, in the order Wnd expects. Neither is tested for null here.
int MoveChildBefore(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* child = WndArg(call, 1);
    Wnd* other = WndArg(call, 2);
    if (!self) return 0;
    call.PushBool(self->MoveChildBefore(child, other));
    return 1;
}

int MoveChildAfter(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* child = WndArg(call, 1);
    Wnd* other = WndArg(call, 2);
    if (!self) return 0;
    call.PushBool(self->MoveChildAfter(child, other));
    return 1;
}

int GetChildByName(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const char* name = call.GetString(1);
    if (!self) return 0;
    call.PushObject(self->GetChildByName(name));
    return 1;
}

int GetChildByUiHandle(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t handle = call.GetInt(1);
    if (!self) return 0;
    call.PushObject(self->GetChildByUiHandle(handle));
    return 1;
}

// The notifications about a child need one: for nil they refuse (false) or
// do nothing.
int OnBeforeAddChild(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* child = WndArg(call, 1);
    const bool force = call.GetBool(2);
    if (!self) return 0;
    // The && keeps a null child from reaching the notification but still yields false, so the
    // script gets a result. Without a window, by contrast, nothing is pushed.
    call.PushBool(child && self->OnBeforeAddChild(child, force));
    return 1;
}

int OnAfterAddChild(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* child = WndArg(call, 1);
    // Both pointers are needed: the notification is called on one and receives the other.
    if (self && child) self->OnAfterAddChild(child);
    return 0;
}

int OnBeforeRemoveChild(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* child = WndArg(call, 1);
    const bool force = call.GetBool(2);
    if (!self) return 0;
    call.PushBool(child && self->OnBeforeRemoveChild(child, force));
    return 1;
}

int OnAfterRemoveChild(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* child = WndArg(call, 1);
    if (self && child) self->OnAfterRemoveChild(child);
    return 0;
}

// Unlike the notifications about a child, this one passes a null parent on and leaves the answer
// to the window; OnAfterRemoveFromParent does the same.
int OnBeforeAddToParent(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* parent = WndArg(call, 1);
    const bool force = call.GetBool(2);
    if (!self) return 0;
    call.PushBool(self->OnBeforeAddToParent(parent, force));
    return 1;
}

int OnAfterAddToParent(IScriptMethodCall& call) {
    if (Wnd* self = SelfOf(call)) self->OnAfterAddToParent();
    return 0;
}

int OnBeforeRemoveFromParent(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const bool force = call.GetBool(1);
    if (!self) return 0;
    call.PushBool(self->OnBeforeRemoveFromParent(force));
    return 1;
}

int OnAfterRemoveFromParent(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* parent = WndArg(call, 1);
    if (self) self->OnAfterRemoveFromParent(parent);
    return 0;
}

int OnBeforeShowOnScreen(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const bool force = call.GetBool(1);
    if (!self) return 0;
    call.PushBool(self->OnBeforeShowOnScreen(force));
    return 1;
}

int OnAfterShowOnScreen(IScriptMethodCall& call) {
    if (Wnd* self = SelfOf(call)) self->OnAfterShowOnScreen();
    return 0;
}

int OnBeforeHideFromScreen(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const bool force = call.GetBool(1);
    if (!self) return 0;
    call.PushBool(self->OnBeforeHideFromScreen(force));
    return 1;
}

int OnAfterHideFromScreen(IScriptMethodCall& call) {
    if (Wnd* self = SelfOf(call)) self->OnAfterHideFromScreen();
    return 0;
}

int IsOnScreen(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushBool(self->IsOnScreen());
    return 1;
}

// --- Style and appearance --------------------------------------------------------------------------

int SetStyle(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    // Scripts pass the style as a signed int, and the cast keeps its 32 bits: -1 becomes
    // 0xFFFFFFFF, every bit set.
    const uint32_t style = uint32_t(call.GetInt(1));
    if (self) self->SetStyle(style);
    return 0;
}

int GetStyle(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    // The reverse of the cast in SetStyle. A style with the top bit set reaches the script as a
    // negative number, and handing that number back to SetStyle restores the same bits.
    call.PushInt(int32_t(self->GetStyle()));
    return 1;
}

int AddStyle(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const uint32_t bits = uint32_t(call.GetInt(1));
    // Bits already set stay set: style 0x5 with bits 0x2 gives 0x7. SetStyle is called even when
    // the value does not change.
    if (self) self->SetStyle(self->GetStyle() | bits);
    return 0;
}

int RemoveStyle(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const uint32_t bits = uint32_t(call.GetInt(1));
    // Inverting the argument clears just the named bits: style 0x7 with bits 0x2 gives 0x5. Bits
    // that were not set make no difference.
    if (self) self->SetStyle(self->GetStyle() & ~bits);
    return 0;
}

int HasStyle(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const uint32_t bits = uint32_t(call.GetInt(1));
    if (!self) return 0;
    // One common bit is enough: style 0x4 with bits 0x6 answers true, although 0x2 is missing.
    // Bits of 0 always answer false.
    call.PushBool((self->GetStyle() & bits) != 0);
    return 1;
}

int GetAppearance(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushInt(self->GetAppearance());
    return 1;
}

// Only stores the index: no redraw request, no appearance update.
int SetAppearance(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t appearance = call.GetInt(1);
    // An unchanged index does not reach the setter.
    if (self && appearance != self->GetAppearance()) self->SetAppearance(appearance);
    return 0;
}

int GetNumAppearances(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushInt(self->GetNumAppearances());
    return 1;
}

// SetAppearance does not call this, so a script that wants the update after changing the index has
// to call it itself.
int UpdateAppearance(IScriptMethodCall& call) {
    if (Wnd* self = SelfOf(call)) self->UpdateAppearance();
    return 0;
}

} // namespace wndscript

// Builds the script name and the function reference from the same token, so the two cannot drift
// apart. A listed name without a function in wndscript does not build.
#define KYV_WND_SCRIPT_ENTRY(name) {#name, &wndscript::name},
// Expanded from the list KYV_WND_SCRIPT_METHODS, so the order of the table is the order of that
// list. Each entry brings its own comma, which is why the end marker follows the macro directly.
// The null name is what tells a reader where the table stops.
const ScriptExportEntry kWndScriptExports[] = {
    KYV_WND_SCRIPT_METHODS(KYV_WND_SCRIPT_ENTRY){nullptr, nullptr},
};
#undef KYV_WND_SCRIPT_ENTRY

} // namespace kyv
