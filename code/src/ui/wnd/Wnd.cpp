// Wnd: interfaces, properties, style and appearances, geometry, user
// values, cursor, tooltip, sounds, UI events and the lifecycle (see Wnd.h).
// The tree and the screen presence are in WndTree.cpp.
#include "ui/wnd/Wnd.h"

#include <cmath>
#include <cstdarg>

#include "core/StringUtils.h"
#include "script/ScriptDict.h"
#include "script/ScriptTypes.h"
#include "ui/UiEvents.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/UiScriptCallbacks.h"
#include "ui/UiSound.h"
#include "ui/script/WndScript.h"
#include "ui/wnd/Animation.h"
#include "ui/draw/TextLayer.h"
#include "ui/draw/WndLayer.h"

namespace kyv {

namespace {

// Children of windows are owned by the object table: they go back to it.
void ReleaseWndToTable(Wnd* child) {
    UiManager* manager = UiManager::Get();
    // The child is given back by its handle and not deleted here, because the table owns the
    // object.
    if (child && manager) manager->RemoveUiObj(child->GetHandle());
}

UiResourceManager* WndResources() {
    UiManager* manager = UiManager::Get();
    return manager ? manager->GetResources() : nullptr;
}

// The resource kinds layers hold (texture, mask and frame layers).
constexpr uint32_t kLayerResourceTypes = kUiResTexture | kUiResFrame | kUiResDynTexture;

void ReleaseWndResource(int32_t& handle) {
    // The handle is passed by reference and reset even without a resource manager, so a second
    // call for the same field does nothing. Shutdown and the setters rely on that.
    if (handle != kUiNoResource)
        if (UiResourceManager* resources = WndResources()) resources->ReleaseResourceHandle(handle);
    handle = kUiNoResource;
}

// Indexed by appearance id, so the order must match the kAppearance constants.
const char* const kAppearanceNames[] = {"WA_NORMAL", "WA_FOCUSED", "WA_GRAYED"};

} // namespace

// Wnd's script methods are in ui/script/WndScript*.cpp.
KYV_IMPLEMENT_CLASS(Wnd, UiObj, kWndScriptExports)

UiPropertyTable Wnd::s_properties;

// --- UiPropertyTable ---------------------------------------------------------------------------

void UiPropertyTable::Add(int32_t id, const char* name, int32_t flags) {
    // The capacity grows 1, 2, 4, 8 and so on. Growing moves the entries, so pointers from
    // FindById and FindByName hold just until the next Add; filling the table once at registration
    // keeps them usable.
    if (m_entries.size() == m_entries.capacity())
        m_entries.reserve(m_entries.empty() ? 1 : m_entries.size() * 2);
    m_entries.push_back(UiPropertyDesc{id, name, flags});
    // Bit 2 of the flags marks a saved property. The answer is remembered here, so HasSaved needs
    // no search.
    if (flags & 2) m_hasSaved = true;
}

const UiPropertyDesc* UiPropertyTable::FindById(int32_t id) const {
    for (const UiPropertyDesc& entry : m_entries)
        if (entry.id == id) return &entry;
    return nullptr;
}

const UiPropertyDesc* UiPropertyTable::FindByName(const char* name, bool exact) const {
    if (!name) return nullptr;
    // The exact search respects case, the other ignores it; both compare whole names, and the
    // first entry that matches wins.
    for (const UiPropertyDesc& entry : m_entries)
        if (exact ? StrCmp(entry.name, name) == 0 : StrICmp(entry.name, name) == 0) return &entry;
    return nullptr;
}

// --- Construction and interfaces ---------------------------------------------------------------

Wnd::Wnd() {
    SetClass(&s_classInfo);
    // This makes ReleaseChild hand a child window back to the object table.
    m_releaseChild = &ReleaseWndToTable;
}

Wnd::~Wnd() {
    // The destructor repeats much of Shutdown for a window that was never shut down. After a
    // Shutdown the lists are already empty, so nothing is deleted twice.
    m_tooltipText.clear();
    m_scriptTable.Release();
    m_userValues.clear();
    for (Animation* animation : m_animations) delete animation;
    m_animations.clear();
    for (UiSound* sound : m_sounds) delete sound;
    m_sounds.clear();
    m_playingIds.clear();
    DeleteAllLayers();
    // As a plain tree node: no notifications of this window run any more.
    if (m_parent) static_cast<UiHierarchyNode*>(m_parent)->UiHierarchyNode::RemoveChild(this, true);
    m_locked = false;
    // The first child is taken again and again until none is left, which stays correct while the
    // list changes. Each child must be unlinked before its release, so that it no longer points to
    // this half-destroyed parent.
    while (Wnd* child = m_firstChild) {
        UnlinkChild(child);
        // Without ownership the children are just unlinked and live on.
        if (m_ownsChildren) ReleaseChild(child);
    }
}

UiObjInterface* Wnd::GetInterface(UiInterfaceId id) {
    // Each cast picks the base whose UiObjInterface part is answered. A caller must cast the
    // result back to that same interface, since the bases can lie at different addresses. Any
    // gives the hierarchy node.
    switch (id) {
    case UiInterfaceId::Any:
    case UiInterfaceId::HierarchyNode:
        return static_cast<UiHierarchyNode*>(this);
    case UiInterfaceId::ScreenItem:
        return static_cast<IUiScreenItem*>(this);
    case UiInterfaceId::Properties:
        return static_cast<IUiProperties*>(this);
    case UiInterfaceId::EventSubscriber:
        return static_cast<IUiEventSubscriber*>(this);
    case UiInterfaceId::Loadable:
        return static_cast<IUiLoadable*>(this);
    case UiInterfaceId::UserData:
        return static_cast<IUiUserData*>(this);
    default:
        return nullptr;
    }
}

const ClassInfo* Wnd::GetClassInfo() const {
    return &s_classInfo;
}

bool Wnd::CallScript(int32_t callbackIndex, bool* result, ...) {
    // The return value tells whether a script callback ran, not what it answered. Callers use
    // false as the sign to run the C++ default instead.
    if (!m_scriptTable.IsValid()) return false;
    const UiCallbackInfo* info = FindUiCallback(callbackIndex);
    if (!info) return false;
    UiValue answer;
    // Starts as false, so a callback that sets no answer reads as false.
    answer.SetBool(0);
    va_list args;
    // Variable arguments carry no types: they must match what the callback's description expects,
    // and a float arrives as a double.
    va_start(args, result);
    const bool called = CallScriptCallbackV(m_scriptTable, info, result ? &answer : nullptr, args);
    va_end(args);
    // *result is written only when the callback ran, so a caller must give it a start value or
    // look at the return value first.
    if (called && result) *result = answer.ToBool();
    return called;
}

// --- Lifecycle ---------------------------------------------------------------------------------

bool Wnd::Init() {
    RegisterProperties();
    // A script callback replaces the default subscription. A script that has one must itself
    // subscribe to the reload events if the window is to follow them.
    if (!CallScript(kWndCbSubscribeOnEvents, nullptr)) SubscribeOnEvents();
    return true;
}

void Wnd::Shutdown() {
    // The children go first, while this window is still linked to its parent; then the window
    // leaves the tree, and its events, animations, layers and resources follow.
    RemoveAllChildren(true);
    if (m_parent) m_parent->RemoveChild(this, true);
    // As in Init, a script callback takes the place of the default, so it then has to end the
    // subscriptions itself.
    if (!CallScript(kWndCbUnsubscribeFromEvents, nullptr)) UnsubscribeFromEvents();
    m_delayedUnlink = false;
    // Animations are stopped before they are deleted.
    StopAllAnimations();
    DeleteAllAnimations();
    DeleteAllLayers();
    ReleaseWndResource(m_cursor);
    ReleaseWndResource(m_tooltipHandle);
    StopAllSounds();
    for (UiSound* sound : m_sounds) delete sound;
    // Emptied after the deletion because the destructor goes through the same list again.
    m_sounds.clear();
    // The window's table leaves its parent table.
    if (!m_scriptTableName.IsEmpty()) {
        FixedString<1023> path;
        FixedString<1023> key;
        // The table's name is split into the path of its parent table and its own key there:
        // "Menu.Main.Ok" gives "Menu.Main" and "Ok", and the entry "Ok" is set to nil. With an
        // empty path or key nothing is changed.
        SplitPathAtLastDot(m_scriptTableName.c_str(), path, key);
        ScriptDict parent;
        if (!path.IsEmpty() && !key.IsEmpty() && GetScriptTableByPath(path.c_str(), parent))
            parent.SetNil(key.c_str());
    }
}

Wnd* Wnd::SetName(const char* name) {
    // Names are unique among siblings. If the name is taken, its holder is answered and nothing
    // changes; null means the name was set. The holder can be this very window when it already has
    // the name.
    if (m_parent)
        if (Wnd* holder = m_parent->GetChildByName(name)) return holder;
    UiObj::SetName(name);
    return nullptr;
}

// --- Properties --------------------------------------------------------------------------------

void Wnd::RegisterProperties() {
    // The table is static and serves all windows, so just the first registration fills it.
    if (s_properties.IsFilled()) return;
    s_properties.Add(kPropName, "name", 1);
    s_properties.Add(kPropRect, "rect", 1);
    s_properties.Add(kPropStyle, "style", 1);
    s_properties.Add(kPropCursor, "cursor", 1);
    s_properties.Add(kPropCursorEnabled, "cursorEnabled", 1);
    s_properties.Add(kPropActivationOrder, "activationOrder", 1);
    s_properties.Add(kPropDefaultChild, "defaultChild", 1);
    s_properties.Add(kPropOnShowAnimation, "onShowAnimation", 1);
    s_properties.Add(kPropOnHideAnimation, "onHideAnimation", 1);
    s_properties.Add(kPropTooltip, "tooltip", 1);
    s_properties.Add(kPropIsPrototype, "isPrototype", 1);
    s_properties.SetFilled();
}

bool Wnd::HasSavedProperties() const {
    return s_properties.HasSaved();
}

bool Wnd::GetProperty(int32_t id, UiValue& out) const {
    // An id that is not registered answers false, so values can be read only after
    // RegisterProperties has run once.
    if (!s_properties.FindById(id)) return false;
    switch (id) {
    case kPropName:
        out.SetString(GetName());
        return true;
    case kPropRect:
        out.SetBounds(m_rect.left, m_rect.top, m_rect.width, m_rect.height);
        return true;
    case kPropStyle:
        out.SetInt(int32_t(m_style));
        return true;
    case kPropCursor:
        out.SetString(m_cursorName.c_str());
        return true;
    case kPropCursorEnabled:
        out.SetBool(m_cursorEnabled);
        return true;
    case kPropActivationOrder:
        out.SetInt(m_activationOrder);
        return true;
    case kPropDefaultChild:
        out.SetString(m_defaultChild.c_str());
        return true;
    case kPropOnShowAnimation:
        out.SetString(m_defaultAnimations[kShowAnimation].c_str());
        return true;
    case kPropOnHideAnimation:
        out.SetString(m_defaultAnimations[kHideAnimation].c_str());
        return true;
    case kPropTooltip:
        // The type of the value tells the two kinds of tooltip apart: an integer is a string
        // resource handle, a string is the text itself. A handle takes precedence over a text.
        if (m_tooltipHandle != kUiNoResource)
            out.SetInt(m_tooltipHandle);
        else
            out.SetString(m_tooltipText.c_str());
        return true;
    case kPropIsPrototype:
        out.SetBool(m_isPrototype);
        return true;
    default:
        return false;
    }
}

bool Wnd::GetDefaultProperty(int32_t id, UiValue& out) const {
    // The same ids as in GetProperty have a default here; a new property needs a case in both.
    if (!s_properties.FindById(id)) return false;
    switch (id) {
    case kPropRect:
        out.SetBounds(0.0f, 0.0f, 0.0f, 0.0f);
        return true;
    case kPropStyle:
        out.SetInt(0);
        return true;
    case kPropCursorEnabled:
        out.SetBool(1);
        return true;
    case kPropActivationOrder:
        out.SetInt(-1);
        return true;
    case kPropIsPrototype:
        out.SetBool(0);
        return true;
    case kPropName:
    case kPropCursor:
    case kPropDefaultChild:
    case kPropOnShowAnimation:
    case kPropOnHideAnimation:
    case kPropTooltip:
        out.SetString("");
        return true;
    default:
        return false;
    }
}

bool Wnd::SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) {
    // Unlike the getters, this does not ask the table, so it also works before registration.
    switch (id) {
    case kPropName: {
        const Name wanted(value.ToString());
        SetName(wanted.c_str());
        // Success is judged by the name the window has now, not by SetName's answer: giving a
        // window its own name again makes SetName answer the window itself, though the wish is
        // met. The comparison uses the copy, which has the same capacity limit as the name.
        return StrEqual(GetName(), wanted.c_str());
    }
    case kPropRect: {
        // The negated comparisons refuse NaN as well as zero and negative sizes, which could not
        // serve as a scale.
        if (!(refWidth > 0.0f) || !(refHeight > 0.0f)) return false;
        // The four components stand for left, top, width and height, the order in which
        // GetProperty writes them.
        const Quat bounds = value.ToVector4();
        SetRect(RectToVirtualScreen(refWidth, refHeight, UiRect{bounds.x, bounds.y, bounds.z, bounds.w}));
        return true;
    }
    case kPropStyle:
        // Goes through SetStyle, not straight to m_style, because the focus and the layer lists
        // depend on the style.
        SetStyle(uint32_t(value.ToInt()));
        return true;
    case kPropCursor: {
        const Name name(value.ToString());
        SetCursor(name.c_str());
        return true;
    }
    case kPropCursorEnabled:
        m_cursorEnabled = value.ToBool();
        return true;
    case kPropActivationOrder:
        m_activationOrder = value.ToInt();
        return true;
    case kPropIsPrototype:
        m_isPrototype = value.ToBool();
        return true;
    case kPropDefaultChild: {
        const Name name(value.ToString());
        SetDefaultActivatableChild(name.c_str());
        return true;
    }
    case kPropOnShowAnimation:
        m_defaultAnimations[kShowAnimation] = value.ToString();
        return true;
    case kPropOnHideAnimation:
        m_defaultAnimations[kHideAnimation] = value.ToString();
        return true;
    case kPropTooltip: {
        // A null string is read as empty, and the copy stays valid while the old tooltip is
        // released.
        const std::string text = value.ToString() ? value.ToString() : "";
        // "^name" names a STRING resource; anything else is the text itself.
        const int32_t handle =
            text.size() >= 2 && text[0] == '^' ? StringHandleFromText(text.c_str()) : kUiNoResource;
        // A lone "^" is too short to be a reference, and a name that gives no handle is not
        // dropped: in both cases the whole text, "^" included, becomes the tooltip.
        if (handle != kUiNoResource)
            SetTooltipTextHandle(handle);
        else
            SetTooltipText(text.c_str());
        return true;
    }
    default:
        return false;
    }
}

int32_t Wnd::GetPropertyIdByName(const char* name) const {
    // The lookup is virtual, so names of derived classes are found here without an override; the
    // same goes for the name and the flags by id below.
    const UiPropertyDesc* desc = FindPropertyByName(name, true);
    return desc ? desc->id : -1;
}

const char* Wnd::GetPropertyName(int32_t id) const {
    const UiPropertyDesc* desc = FindPropertyById(id);
    return desc ? desc->name : nullptr;
}

int32_t Wnd::GetPropertyFlags(int32_t id) const {
    const UiPropertyDesc* desc = FindPropertyById(id);
    return desc ? desc->flags : 0;
}

void Wnd::GetPropertyIds(std::vector<int32_t>& out) const {
    // Appends without clearing, because derived classes put their own ids into the same list
    // before calling this.
    for (const UiPropertyDesc& entry : s_properties.GetEntries()) out.push_back(entry.id);
}

void Wnd::GetPropertyNames(std::vector<std::string>& out) const {
    for (const UiPropertyDesc& entry : s_properties.GetEntries()) out.emplace_back(entry.name);
}

const UiPropertyDesc* Wnd::FindPropertyByName(const char* name, bool exact) const {
    return s_properties.FindByName(name, exact);
}

const UiPropertyDesc* Wnd::FindPropertyById(int32_t id) const {
    return s_properties.FindById(id);
}

// --- Style and appearances ---------------------------------------------------------------------

void Wnd::SetStyle(uint32_t style) {
    // The old style is kept to tell below whether the three-appearance bit has just been turned
    // on.
    const uint32_t old = m_style;
    m_style = style;
    // A window that may no longer be activated must not keep the keyboard focus. m_style already
    // has the new bits when the focus is moved on.
    if ((style & kStyleNotActivatable) && GetHandle() != kUiNoHandle) {
        UiManager* manager = UiManager::Get();
        if (manager && manager->GetKeyboardFocus() == GetHandle()) FocusSelfOrAncestor();
    }
    // Lists are added when the bit goes from off to on. Turning it off deletes none: the layers of
    // the other appearances stay, while GetNumAppearances falls to 1.
    if ((style & kStyleThreeAppearances) && !(old & kStyleThreeAppearances))
        SetNumLayerLists(GetNumAppearances());
    ScriptUpdateAppearance(this);
}

int32_t Wnd::GetNumAppearances() const {
    return (m_style & kStyleThreeAppearances) ? 3 : 1;
}

void Wnd::UpdateAppearance() {
    // Without the style there is one appearance, so neither the grayed bit nor the focus has a
    // say.
    if (!(m_style & kStyleThreeAppearances)) {
        m_appearance = kAppearanceNormal;
        return;
    }
    UiManager* manager = UiManager::Get();
    // Grayed wins over focused: a grayed window that still has the keyboard focus shows as grayed.
    if (m_style & kStyleGrayed)
        m_appearance = kAppearanceGrayed;
    else if (manager && GetHandle() != kUiNoHandle && manager->GetKeyboardFocus() == GetHandle())
        m_appearance = kAppearanceFocused;
    else
        m_appearance = kAppearanceNormal;
}

const char* Wnd::GetAppearanceName(int32_t id) const {
    return id >= 0 && id < 3 ? kAppearanceNames[id] : nullptr;
}

int32_t Wnd::GetAppearanceIdByName(const char* name) const {
    for (int32_t id = 0; id < 3; ++id)
        if (name && StrCmp(kAppearanceNames[id], name) == 0) return id;
    // An unknown or null name gives 3, one past the last id, and not -1. GetAppearanceName answers
    // null for it.
    return 3;
}

int32_t Wnd::GetFallbackAppearance(int32_t appearance) const {
    // Both special appearances fall back to the normal one, and that ends the chain with -1:
    // grayed, normal, -1.
    return appearance == kAppearanceFocused || appearance == kAppearanceGrayed ? kAppearanceNormal : -1;
}

bool Wnd::SetAppearance(int32_t appearance) {
    // Without the three-appearance style 0 is the only value accepted. The choice lasts until the
    // next UpdateAppearance works it out anew.
    if (appearance < 0 || appearance >= GetNumAppearances()) return false;
    m_appearance = appearance;
    return true;
}

int32_t Wnd::GetNumLayers() const {
    // The normal appearance sets the layer count. The other lists may be shorter, so an index
    // below this count need not exist in them.
    return int32_t(m_layers[0].size());
}

std::vector<WndLayer*>* Wnd::GetLayerList(int32_t appearance) {
    return appearance >= 0 && appearance < m_numLayerLists ? &m_layers[appearance] : nullptr;
}

const std::vector<WndLayer*>* Wnd::GetLayerList(int32_t appearance) const {
    return appearance >= 0 && appearance < m_numLayerLists ? &m_layers[appearance] : nullptr;
}

void Wnd::SetNumLayerLists(int32_t count) {
    // The count is forced into 1 to kMaxAppearances, so the normal list stays in use. Lists that
    // drop out lose their layers, which the window owns; raising the count just opens lists that
    // are already there.
    count = count < 1 ? 1 : (count > kMaxAppearances ? kMaxAppearances : count);
    for (int32_t i = count; i < m_numLayerLists; ++i) {
        for (WndLayer* layer : m_layers[i]) delete layer;
        m_layers[i].clear();
    }
    m_numLayerLists = count;
}

WndLayer* Wnd::GetLayer(int32_t index, int32_t appearance) const {
    const std::vector<WndLayer*>* list = GetLayerList(appearance);
    // Null stands for an unused appearance, an index past that list and an empty slot within it
    // alike, so callers must test the result even for a valid index.
    return list && index >= 0 && index < int32_t(list->size()) ? (*list)[size_t(index)] : nullptr;
}

void Wnd::DeleteAllLayers() {
    // Goes through all lists, also those beyond m_numLayerLists. Clearing each one makes a second
    // call harmless, as when the destructor follows Shutdown.
    for (std::vector<WndLayer*>& list : m_layers) {
        for (WndLayer* layer : list) delete layer;
        list.clear();
    }
}

// Drawing is in WndDraw.cpp, the layer setters in WndLayers.cpp, the text
// operations at the end of this file.

bool Wnd::OnReservedInput1(int32_t, int32_t) {
    return false;
}
bool Wnd::OnReservedInput2(int32_t, int32_t) {
    return false;
}
const char* Wnd::GetSoundName(int32_t) const {
    return "";
}
void Wnd::SetSoundName(int32_t, const char*) {}

// --- Geometry ----------------------------------------------------------------------------------

void Wnd::SetRect(const UiRect& rect) {
    const UiRect old = m_rect;
    // Differences up to 0.001 do not count as a new size: going from 100 to 100.0005 is stored but
    // runs no callback.
    const bool sizeChanged =
        std::fabs(rect.width - old.width) > 0.001f || std::fabs(rect.height - old.height) > 0.001f;
    // The new rectangle is in place before the callbacks run; they get the old size as arguments
    // and read the new one from the window.
    m_rect = rect;
    if (IsOnScreen()) CheckScreenPos();
    // A script callback for the size change replaces OnSizeChanged, and with it the resizing of
    // the layers. The sizes are passed as doubles because they travel as variable arguments.
    if (sizeChanged && !CallScript(kWndCbOnSizeChanged, nullptr, double(old.width), double(old.height)))
        OnSizeChanged(old.width, old.height);
}

void Wnd::OnSizeChanged(float oldWidth, float oldHeight) {
    ResizeLayers(m_rect.width, m_rect.height, oldWidth, oldHeight);
}

void Wnd::SetLeft(float value) {
    // This and the next three setters change one value in a copy and go through the virtual
    // SetRect, so derived layouts and the size callback run as for a full rectangle.
    UiRect rect = m_rect;
    rect.left = value;
    SetRect(rect);
}

void Wnd::SetTop(float value) {
    UiRect rect = m_rect;
    rect.top = value;
    SetRect(rect);
}

void Wnd::SetWidth(float value) {
    UiRect rect = m_rect;
    rect.width = value;
    SetRect(rect);
}

void Wnd::SetHeight(float value) {
    UiRect rect = m_rect;
    rect.height = value;
    SetRect(rect);
}

const UiPlacedItem* Wnd::GetPlacedParent() const {
    return m_parent;
}

Vec2 Wnd::GetAbsolutePos() const {
    return PlacedScreenOrigin(*this);
}

UiRect Wnd::ToScreen(const UiRect& rect) const {
    return RectToScreen(*this, rect);
}

UiRect Wnd::ToWindow(const UiRect& rect) const {
    // Both corners are moved and the size is taken from their distance. With the window at 100, 50
    // on the screen, a rectangle at 130, 60 of 40 by 20 becomes 30, 10 of the same size.
    const Vec2 origin = GetAbsolutePos();
    const float left = rect.left - origin.x;
    const float top = rect.top - origin.y;
    const float right = rect.left + rect.width - origin.x;
    const float bottom = rect.top + rect.height - origin.y;
    return UiRect{left, top, right - left, bottom - top};
}

UiRect Wnd::ToParent(const UiRect& rect) const {
    // The way goes from the window to the screen and from there to the parent: x 5 in a window at
    // 130 whose parent is at 100 gives 35. Without a parent the result is in screen coordinates.
    const Vec2 origin = GetAbsolutePos();
    const Vec2 parent = m_parent ? m_parent->GetAbsolutePos() : Vec2{0.0f, 0.0f};
    const float left = rect.left + origin.x - parent.x;
    const float top = rect.top + origin.y - parent.y;
    const float right = rect.left + rect.width + origin.x - parent.x;
    const float bottom = rect.top + rect.height + origin.y - parent.y;
    return UiRect{left, top, right - left, bottom - top};
}

float Wnd::XToScreen(float x) const {
    return x + GetAbsolutePos().x;
}
float Wnd::YToScreen(float y) const {
    return y + GetAbsolutePos().y;
}
float Wnd::XToWindow(float x) const {
    return x - GetAbsolutePos().x;
}
float Wnd::YToWindow(float y) const {
    return y - GetAbsolutePos().y;
}
float Wnd::XToParent(float x) const {
    // The single-coordinate form of ToParent, with the same rule for a window without a parent.
    return x + GetAbsolutePos().x - (m_parent ? m_parent->GetAbsolutePos().x : 0.0f);
}
float Wnd::YToParent(float y) const {
    return y + GetAbsolutePos().y - (m_parent ? m_parent->GetAbsolutePos().y : 0.0f);
}

bool Wnd::IsOnScreen() const {
    // The search starts at the window itself, so the root counts as on screen. Being linked below
    // the root is all that is asked; no visibility bit is looked at.
    for (const Wnd* at = this; at; at = at->m_parent)
        if (at->GetHandle() == kUiRootHandle) return true;
    return false;
}

// --- User values -------------------------------------------------------------------------------

namespace {

template <class Values> auto* WndUserSlot(Values& values, int32_t index) {
    // The shared range check of the user values: a bad index gives null, the setters then do
    // nothing and the getters answer their zero value. As a template it serves both const and
    // changeable lists.
    return index >= 0 && index < int32_t(values.size()) ? &values[size_t(index)] : nullptr;
}

} // namespace

void Wnd::SetNumUserData(int32_t count) {
    // The list can only grow. A smaller count changes nothing, and a count above kMaxUserValues is
    // ignored as a whole, not cut to the limit.
    if (count > int32_t(m_userValues.size()) && count <= kMaxUserValues) m_userValues.resize(size_t(count));
}

const UiValue* Wnd::GetUserValue(int32_t index) const {
    const UserValue* slot = WndUserSlot(m_userValues, index);
    // Points into the list, so it must not be kept across a SetNumUserData, which can move the
    // values.
    return slot ? &slot->value : nullptr;
}

void Wnd::SetI(int32_t index, int32_t value) {
    if (UserValue* slot = WndUserSlot(m_userValues, index)) slot->value.SetInt(value);
}
void Wnd::SetU(int32_t index, uint32_t value) {
    if (UserValue* slot = WndUserSlot(m_userValues, index)) slot->value.SetUInt(value);
}
void Wnd::SetF(int32_t index, float value) {
    if (UserValue* slot = WndUserSlot(m_userValues, index)) slot->value.SetFloat(value);
}
void Wnd::SetB(int32_t index, bool value) {
    if (UserValue* slot = WndUserSlot(m_userValues, index)) slot->value.SetBool(value);
}
void Wnd::SetS(int32_t index, const char* value) {
    if (UserValue* slot = WndUserSlot(m_userValues, index)) slot->value.SetString(value);
}
void Wnd::SetO(int32_t index, kyvUnk* value) {
    if (UserValue* slot = WndUserSlot(m_userValues, index)) slot->value.SetObj(value);
}
void Wnd::SetV(int32_t index, const Vec3& value) {
    if (UserValue* slot = WndUserSlot(m_userValues, index)) slot->value.SetVector3(value.x, value.y, value.z);
}
void Wnd::SetQ(int32_t index, const Quat& value) {
    if (UserValue* slot = WndUserSlot(m_userValues, index))
        slot->value.SetQuat(value.x, value.y, value.z, value.w);
}

int32_t Wnd::GetI(int32_t index) const {
    const UiValue* value = GetUserValue(index);
    return value ? value->ToInt() : 0;
}
uint32_t Wnd::GetU(int32_t index) const {
    const UiValue* value = GetUserValue(index);
    // Read as a signed number and converted, so a value of -1 comes out as 4294967295.
    return value ? uint32_t(value->ToInt()) : 0u;
}
float Wnd::GetF(int32_t index) const {
    const UiValue* value = GetUserValue(index);
    return value ? value->ToFloat() : 0.0f;
}
bool Wnd::GetB(int32_t index) const {
    const UiValue* value = GetUserValue(index);
    return value && value->ToBool();
}
const char* Wnd::GetS(int32_t index) const {
    const UiValue* value = GetUserValue(index);
    // Null, not an empty text, marks an index without a value.
    return value ? value->ToString() : nullptr;
}
kyvUnk* Wnd::GetO(int32_t index) const {
    const UiValue* value = GetUserValue(index);
    return value ? value->ToObj() : nullptr;
}
Vec3 Wnd::GetV(int32_t index) const {
    const UiValue* value = GetUserValue(index);
    return value ? value->ToVector3() : Vec3{0.0f, 0.0f, 0.0f};
}
Quat Wnd::GetQ(int32_t index) const {
    const UiValue* value = GetUserValue(index);
    return value ? value->ToVector4() : Quat{0.0f, 0.0f, 0.0f, 0.0f};
}

void Wnd::SetUserDataSaveType(int32_t index, int32_t type) {
    if (UserValue* slot = WndUserSlot(m_userValues, index)) slot->saveType = type;
}

int32_t Wnd::GetUserDataSaveType(int32_t index) const {
    const UserValue* slot = WndUserSlot(m_userValues, index);
    return slot ? slot->saveType : 0;
}

// --- Cursor, tooltip, navigation ---------------------------------------------------------------

void Wnd::SetCursor(const char* name) {
    // The name may be our own: copy it before anything changes.
    const Name wanted(name);
    ReleaseWndResource(m_cursor);
    // An empty name just leaves the window without a cursor of its own.
    if (!wanted.IsEmpty())
        if (UiResourceManager* resources = WndResources())
            m_cursor = resources->GetResourceHandleByName(int32_t(kUiResCursor), wanted.c_str(), true);
    // The name is kept even if no handle was found, because it is what the cursor is fetched by
    // again after a resource reload.
    m_cursorName = wanted;
}

void Wnd::SetTooltipText(const char* text) {
    // The handle has to go, since GetProperty would otherwise go on reporting it in place of the
    // new text.
    ReleaseWndResource(m_tooltipHandle);
    m_tooltipText = text ? text : "";
}

void Wnd::SetTooltipTextHandle(int32_t handle) {
    ReleaseWndResource(m_tooltipHandle);
    // A text set earlier is left in m_tooltipText; GetProperty passes over it while there is a
    // handle.
    m_tooltipHandle = handle;
    if (handle != kUiNoResource)
        if (UiResourceManager* resources = WndResources())
            if (resources->IsResourceHandleValid(handle)) resources->ReferenceResourceHandle(handle);
}

// --- Sounds ------------------------------------------------------------------------------------

UiSound* Wnd::AddSound(const char* name) {
    if (StrIsEmpty(name)) return nullptr;
    // Names are unique within a window, so adding one twice gives the sound already there. The
    // window owns it; callers must not delete it.
    if (UiSound* existing = GetSound(name)) return existing;
    UiSound* sound = new UiSound();
    if (!sound) return nullptr;
    // The name is set before the sound joins the list, because GetSound finds it by that name.
    sound->SetSound(name);
    m_sounds.push_back(sound);
    return sound;
}

UiSound* Wnd::GetSound(const char* name) const {
    if (StrIsEmpty(name)) return nullptr;
    for (UiSound* sound : m_sounds)
        if (StrCmp(sound->GetSoundName(), name) == 0) return sound;
    return nullptr;
}

void Wnd::RemoveSound(const char* name) {
    if (StrIsEmpty(name)) return;
    for (size_t i = 0; i < m_sounds.size(); ++i) {
        if (StrCmp(m_sounds[i]->GetSoundName(), name) != 0) continue;
        delete m_sounds[i];
        // The last sound fills the gap, which saves moving the rest but changes their order. For
        // the last sound itself this is a plain removal.
        m_sounds[i] = m_sounds.back();
        m_sounds.pop_back();
        return;
    }
}

void Wnd::StopAllSounds() {
    for (UiSound* sound : m_sounds)
        if (sound->IsPlaying()) sound->Stop();
}

void Wnd::AdoptSound(UiSound* sound) {
    if (!sound) return;
    // Takes ownership of the sound. One already in the list is left alone, since replacing it by
    // itself would delete it while still in use; another one of the same name is deleted and its
    // place taken.
    for (UiSound*& held : m_sounds) {
        if (held == sound) return;
        if (StrCmp(held->GetSoundName(), sound->GetSoundName()) == 0) {
            delete held;
            held = sound;
            return;
        }
    }
    m_sounds.push_back(sound);
}

// --- UI events ---------------------------------------------------------------------------------

void Wnd::SubscribeOnEvents() {
    UiManager* manager = UiManager::Get();
    // Subscriptions go by handle, so a window without one cannot have any.
    if (!manager || GetHandle() == kUiNoHandle) return;
    manager->SubscribeUiObjOnEvent(GetHandle(), kUiEvBeforeReloadResource);
    manager->SubscribeUiObjOnEvent(GetHandle(), kUiEvAfterReloadResource);
}

void Wnd::UnsubscribeFromEvents() {
    UiManager* manager = UiManager::Get();
    if (manager && GetHandle() != kUiNoHandle) manager->UnsubscribeUiObjFromAllEvents(GetHandle());
}

void Wnd::OnUiEvent(const UiEvent& event) {
    HandleUiEvent(event);
}

bool Wnd::HandleUiEvent(const UiEvent& event) {
    // The answer tells whether the event id is one handled here.
    switch (event.id) {
    case kUiEvNewFrame:
        // Animations get both values of the event, effect layers just the first.
        UpdateAnimations(event.value1.ToFloat(), event.value2.ToFloat());
        UpdateEffectLayers(event.value1.ToFloat());
        return true;
    case kUiEvBeforeReloadResource:
        // The first value is a set of resource kinds about to be reloaded. The cursor's handle is
        // given up but its name stays, so the matching event afterwards can fetch it again.
        if (uint32_t(event.value1.ToInt()) & kUiResCursor) ReleaseWndResource(m_cursor);
        if (uint32_t(event.value1.ToInt()) & kLayerResourceTypes) ReleaseLayerResources();
        return true;
    case kUiEvAfterReloadResource: {
        const uint32_t types = uint32_t(event.value1.ToInt());
        if (types & kLayerResourceTypes) RestoreLayerResources();
        // The normal list is enough here, because the texts and their string handles live in its
        // layers; the other appearances hold just the look.
        if (types & kUiResString)
            for (WndLayer* layer : m_layers[0])
                if (layer && layer->GetLayerType() == WndLayer::kTypeText) layer->RestoreResources();
        if (types & kUiResCursor) {
            // Copied because SetCursor rewrites the member the name comes from.
            const Name name = m_cursorName;
            SetCursor(name.c_str());
        }
        if (types & kUiResScript) {
            // The copy keeps the name intact while SetScriptTable works on the window.
            const TableName name = m_scriptTableName;
            SetScriptTable(name.c_str());
        }
        return true;
    }
    case kWndEvAnimationStop: {
        const int32_t id = event.value1.ToInt();
        // Stopped animations are marked with -1 and not erased, so the other entries keep their
        // places.
        for (int32_t& playing : m_playingIds)
            if (playing == id) playing = -1;
        // -1 stands for no animation. Without the first test, an event carrying -1 could pass for
        // the end of a hiding animation that does not exist.
        if (id != -1 && id == m_hidingAnimation) OnHidingAnimationEnded();
        return true;
    }
    default:
        return false;
    }
}

// ---- Text layers ------------------------------------------------------------
// A text layer's content (text and text handle) lives in appearance 0; the
// text layers of the other appearances at the same index give only the look
// (font, flags, spacings, colour, rectangle).

namespace {

TextLayer* AsTextLayer(WndLayer* layer) {
    // Empty slots and layers of other types both give null, so the cast is reached only for a true
    // text layer.
    return layer && layer->GetLayerType() == WndLayer::kTypeText ? static_cast<TextLayer*>(layer) : nullptr;
}

// A layer index as the text operations take it: -1 is the first index whose
// appearance-0 layer is a text layer; any other index must lie below the
// layer count. -1 when it does not resolve.
int32_t ResolveTextLayerIndex(const Wnd& window, int32_t index) {
    const std::vector<WndLayer*>* normal = window.GetLayerList(Wnd::kAppearanceNormal);
    // For a picture, a text and another text layer, -1 gives 1, 0 gives 0, and 3 or -2 give -1. An
    // explicit index is not checked for its type, so callers pass the layer through AsTextLayer.
    if (index != -1) return index >= 0 && index < window.GetNumLayers() ? index : -1;
    for (size_t i = 0; normal && i < normal->size(); ++i)
        if (AsTextLayer((*normal)[i])) return int32_t(i);
    return -1;
}

// The text layer an appearance borrows at a resolved index: along the
// fallback chain, the first appearance with a layer there answers it when it
// is a text layer. None without the three-appearance style.
TextLayer* FindBorrowedTextLayer(const Wnd& window, int32_t appearance, int32_t index) {
    if (!(window.GetStyle() & Wnd::kStyleThreeAppearances)) return nullptr;
    // A chain longer than the lists can only loop.
    for (int32_t step = 0; appearance != -1 && step <= Wnd::kMaxAppearances; ++step) {
        // The first layer found decides: a layer of another type ends the search with null, and
        // the chain is not followed past it.
        if (WndLayer* layer = window.GetLayer(index, appearance)) return AsTextLayer(layer);
        // An empty slot passes the question on, for example from grayed to normal; after normal
        // the chain ends with -1.
        appearance = window.GetFallbackAppearance(appearance);
    }
    return nullptr;
}

// The layer setter of the text look values: the appearance's own text layer
// takes the value; an appearance borrowing a text layer that does not have
// the value yet gets a blank text layer of its own with just that value.
template <class HasValue, class Apply>
bool SetTextLayerValue(Wnd& window, int32_t index, int32_t appearance, HasValue hasValue, Apply apply) {
    index = ResolveTextLayerIndex(window, index);
    if (index == -1) return false;
    // The range is that of the current style. With one appearance the focused and grayed lists are
    // not written, even if layers from an earlier style are still in them.
    if (appearance >= 0 && appearance < window.GetNumAppearances())
        if (TextLayer* own = AsTextLayer(window.GetLayer(index, appearance))) {
            apply(*own);
            return true;
        }
    const TextLayer* borrowed = FindBorrowedTextLayer(window, appearance, index);
    // False also means that there was nothing to do. If a grayed appearance borrows a layer with
    // font 7, setting font 7 answers false and makes no layer, while font 9 gives it a layer of
    // its own.
    if (!borrowed || hasValue(*borrowed)) return false;
    std::vector<WndLayer*>* list = window.GetLayerList(appearance);
    // The slot must be empty, because storing the new layer there would lose the pointer to the
    // old one.
    if (!list || window.GetLayer(index, appearance)) return false;
    // The list is filled up with empty slots so that the index exists: with 4 layers, an empty
    // list and index 2, the new layer comes to stand between empty slots 0, 1 and 3.
    if (list->size() < size_t(window.GetNumLayers())) list->resize(size_t(window.GetNumLayers()), nullptr);
    TextLayer* layer = static_cast<TextLayer*>(CreateTextLayer());
    if (!layer) return false;
    // The layer learns its window's handle before it joins the list; from then on the window owns
    // and deletes it.
    layer->SetOwnerHandle(window.GetHandle());
    (*list)[size_t(index)] = layer;
    apply(*layer);
    return true;
}

} // namespace

TextLayer* Wnd::GetContentTextLayer(int32_t layer) const {
    const int32_t index = ResolveTextLayerIndex(*this, layer);
    // Whatever appearance is shown, the content comes from the normal one. An index that holds a
    // layer of another type gives null.
    return index == -1 ? nullptr : AsTextLayer(GetLayer(index, kAppearanceNormal));
}

void Wnd::MarkOtherTextLayoutsDirty(int32_t index) {
    // Starts at 1 because the content layer has taken the new text itself. The others lay out the
    // same text with their own look, and would go on using a stale layout if they were not told.
    for (int32_t appearance = 1; appearance < m_numLayerLists; ++appearance)
        if (TextLayer* layer = AsTextLayer(GetLayer(index, appearance))) layer->MarkLayoutDirty();
}

const char* Wnd::GetText(int32_t layer) const {
    const TextLayer* text = GetContentTextLayer(layer);
    // Null means that there is no text layer, which a caller can tell from an empty text.
    return text ? text->GetText() : nullptr;
}

int32_t Wnd::GetTextHandle(int32_t layer) const {
    const TextLayer* text = GetContentTextLayer(layer);
    return text ? text->GetTextHandle() : -1;
}

bool Wnd::DoSetText(const char* text, int32_t layer, int32_t) {
    TextLayer* target = GetContentTextLayer(layer);
    // The appearance argument has no name because it has no effect: the text is shared by all
    // appearances.
    if (!target) return false;
    target->SetText(text);
    // The index is resolved again, since the caller may have passed -1, which the other lists
    // could not be searched with.
    MarkOtherTextLayoutsDirty(ResolveTextLayerIndex(*this, layer));
    return true;
}

bool Wnd::SetText(const char* text, int32_t layer, int32_t appearance) {
    return DoSetText(text, layer, appearance);
}

bool Wnd::SetTextHandle(int32_t handle, int32_t layer, int32_t) {
    TextLayer* target = GetContentTextLayer(layer);
    // As with DoSetText, the appearance is ignored and the change goes to the shared content
    // layer.
    if (!target) return false;
    target->SetTextHandle(handle);
    MarkOtherTextLayoutsDirty(ResolveTextLayerIndex(*this, layer));
    return true;
}

bool Wnd::SetFont(int32_t fontHandle, int32_t layer, int32_t appearance) {
    // The first function tells whether a borrowed layer already has the font, the second sets it.
    // SetTextLayerValue uses the first just when the appearance has no text layer of its own.
    return SetTextLayerValue(
        *this, layer, appearance, [&](const TextLayer& l) { return l.GetFontHandle() == fontHandle; },
        [&](TextLayer& l) { l.SetFont(fontHandle); });
}

bool Wnd::SetTextFormatFlags(uint32_t flags, int32_t layer, int32_t appearance) {
    return SetTextLayerValue(
        *this, layer, appearance, [&](const TextLayer& l) { return l.GetFormatFlags() == flags; },
        [&](TextLayer& l) { l.SetFormatFlags(flags); });
}

bool Wnd::SetTextCharSpacing(float value, int32_t layer, int32_t appearance) {
    // Layers keep whole numbers, so the value is cut before it is compared: 2.9 becomes 2, and an
    // appearance borrowing a layer with spacing 2 then gets no layer of its own.
    const int32_t spacing = ScriptNumberToIntTrunc(value);
    return SetTextLayerValue(
        *this, layer, appearance, [&](const TextLayer& l) { return l.GetCharSpacing() == spacing; },
        [&](TextLayer& l) { l.SetCharSpacing(spacing); });
}

bool Wnd::SetTextWordSpacing(float value, int32_t layer, int32_t appearance) {
    // Cut first for the same reason as the character spacing, so that the comparison and the
    // stored value agree.
    const int32_t spacing = ScriptNumberToIntTrunc(value);
    return SetTextLayerValue(
        *this, layer, appearance, [&](const TextLayer& l) { return l.GetWordSpacing() == spacing; },
        [&](TextLayer& l) { l.SetWordSpacing(spacing); });
}

bool Wnd::SetTextLineSpacing(float value, int32_t layer, int32_t appearance) {
    const int32_t spacing = ScriptNumberToIntTrunc(value);
    // False covers a bad index, no text layer to start from and a borrowed layer that already has
    // this spacing, so it must not be read as an error as such.
    return SetTextLayerValue(
        *this, layer, appearance, [&](const TextLayer& l) { return l.GetLineSpacing() == spacing; },
        [&](TextLayer& l) { l.SetLineSpacing(spacing); });
}

} // namespace kyv
