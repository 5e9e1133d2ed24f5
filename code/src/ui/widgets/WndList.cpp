// WndList: the box, the item windows, the prototype copy, properties and
// script methods of the window list (see WndList.h).
#include "ui/widgets/WndList.h"

#include "core/StringUtils.h"
#include "script/ScriptCall.h"
#include "ui/UiEvents.h"
#include "ui/UiManager.h"
#include "ui/widgets/ScrollWnd.h"

namespace kyv {

namespace wndlist {
namespace {

WndList* Self(IScriptMethodCall& call) {
    // The result can be null, and each binding below tests it before use.
    return static_cast<WndList*>(call.GetObject(0, WndList::s_classInfo));
}

int AddItem(IScriptMethodCall& call) {
    WndList* self = Self(call);
    const int32_t handle = call.GetInt(1);
    // A script gets -1 both when the object is missing and when the list refuses the window.
    call.PushInt(self ? self->AddWnd(handle) : -1);
    return 1;
}

int InsertItem(IScriptMethodCall& call) {
    WndList* self = Self(call);
    const int32_t handle = call.GetInt(1);
    const int32_t index = call.GetInt(2);
    call.PushInt(self ? self->InsertWnd(handle, index) : -1);
    return 1;
}

int SetItem(IScriptMethodCall& call) {
    WndList* self = Self(call);
    const int32_t index = call.GetInt(1);
    // A fresh record with just the handle set: it replaces the item's record as a whole, so
    // nothing of the old one is carried over.
    ListItem item;
    item.handle = call.GetInt(2);
    if (self) self->SetItem(index, item);
    return 0;
}

int GetItem(IScriptMethodCall& call) {
    WndList* self = Self(call);
    const int32_t index = call.GetInt(1);
    call.PushInt(self ? self->GetItem(index) : kUiNoHandle);
    return 1;
}

int GetItemWnd(IScriptMethodCall& call) {
    WndList* self = Self(call);
    const int32_t index = call.GetInt(1);
    call.PushObject(self ? self->GetItemWnd(index) : nullptr);
    return 1;
}

int GetItemPrototypeName(IScriptMethodCall& call) {
    WndList* self = Self(call);
    call.PushString(self ? self->GetItemPrototypeName() : "");
    return 1;
}

} // namespace

// The table ends with a pair of nulls, which must stay last; new methods go above it.
const ScriptExportEntry kExports[] = {
    {"AddItem", &AddItem},
    {"InsertItem", &InsertItem},
    {"SetItem", &SetItem},
    {"GetItem", &GetItem},
    {"GetItemWnd", &GetItemWnd},
    KYV_LIST_WND_SCRIPT_METHODS(WndList),
    {"GetItemPrototypeName", &GetItemPrototypeName},
    {nullptr, nullptr},
};

} // namespace wndlist

KYV_IMPLEMENT_CLASS(WndList, Wnd, wndlist::kExports)

UiPropertyTable WndList::s_wndListProperties;

WndList::WndList() {
    SetClass(&s_classInfo);
}

WndList::~WndList() {
    // While this class's DeleteItem still answers.
    ReleaseListParts();
}

const ClassInfo* WndList::GetClassInfo() const {
    return &s_classInfo;
}

bool WndList::HasSavedProperties() const {
    return s_wndListProperties.HasSaved() || ListWnd::HasSavedProperties();
}

// --- Box and item windows ----------------------------------------------------------------------

Wnd* WndList::GetBox() const {
    // The box is kept by handle and looked up each time, so a box removed from the UI reads as
    // null and not as a dangling pointer. One moved under another parent counts as no box either.
    UiManager* ui = UiManager::Get();
    Wnd* box = ui && m_boxHandle != kUiNoHandle ? ui->GetWnd(m_boxHandle) : nullptr;
    return box && box->GetParent() == this ? box : nullptr;
}

void WndList::GetOrCreateBox() {
    // A child already named "box", from the description or from a prototype copy, is taken over,
    // so calling this again makes no second box.
    if (const Wnd* found = GetChildByName("box")) {
        m_boxHandle = found->GetHandle();
        return;
    }
    UiManager* ui = UiManager::Get();
    if (!ui) return;
    const int32_t made = ui->CreateUiObj("Wnd", kUiNoHandle, true);
    Wnd* box = ui->GetWnd(made);
    if (!box) {
        // A handle without a window behind it is of no use here; the object is given back so that
        // it does not stay in the table.
        if (made != kUiNoHandle) ui->RemoveUiObj(made);
        return;
    }
    m_boxHandle = made;
    box->SetName("box");
    AddChild(box, false, true);
    // The parent is checked to learn whether AddChild took the box. A later UpdateScrollBar keeps
    // its size in step with the client rectangle.
    if (box->GetParent() == this) box->SetRect(GetClientRect());
}

Wnd* WndList::GetItemWnd(int32_t index) const {
    UiManager* ui = UiManager::Get();
    // GetItem answers kUiNoHandle for an index out of range. An item can also outlive its window,
    // so callers must expect null for a valid index.
    const int32_t handle = GetItem(index);
    return ui && handle != kUiNoHandle ? ui->GetWnd(handle) : nullptr;
}

int32_t WndList::GetItem(int32_t index) const {
    const ListItem* item = GetItemRecord(index);
    return item ? item->handle : kUiNoHandle;
}

int32_t WndList::InsertWnd(int32_t handle, int32_t index) {
    ListItem item;
    item.handle = handle;
    return InsertItem(item, index);
}

int32_t WndList::InsertItem(const ListItem& item, int32_t index) {
    // The box is not made here: PostLoad or InitFromPrototype must have run before, or the
    // insertion is refused with -1.
    Wnd* box = GetBox();
    UiManager* ui = UiManager::Get();
    Wnd* window = ui && item.handle != kUiNoHandle ? ui->GetWnd(item.handle) : nullptr;
    // A list never holds itself or its box among its items.
    if (!box || !window || window == this || window == box) return -1;
    // The base takes the record first. If it refuses, the window has not been touched and keeps
    // its old parent.
    const int32_t at = ListWnd::InsertItem(item, index);
    if (at == -1) return -1;
    // Scripts run by the insertion may have removed the box.
    if ((box = GetBox()) != nullptr) box->AddChild(window, false, true);
    // The index is answered even if the box has gone in the meantime; the record is then in the
    // list while the window keeps its former parent.
    return at;
}

float WndList::MeasureItem(int32_t index) {
    const Wnd* window = GetItemWnd(index);
    // An item whose window is gone measures 0 along the list's axis.
    if (!window) return 0.0f;
    return IsVertical() ? window->GetRect().height : window->GetRect().width;
}

void WndList::DeleteItem(int32_t index) {
    // The handle is looked up before removal because the window may already have been removed
    // elsewhere. The item record itself is not changed here.
    const int32_t handle = GetItem(index);
    UiManager* ui = UiManager::Get();
    if (ui && handle != kUiNoHandle && ui->GetWnd(handle)) ui->RemoveUiObj(handle);
}

void WndList::UpdateScrollBar(bool force) {
    // The base goes first, so the box takes the client rectangle that holds after the bar was
    // updated.
    ListWnd::UpdateScrollBar(force);
    if (Wnd* box = GetBox()) box->SetRect(GetClientRect());
}

void WndList::UpdateItemPositions(int32_t first) {
    // The base brings the offsets in m_items up to date; the windows are placed from them
    // afterwards, so the order matters.
    ListWnd::UpdateItemPositions(first);
    LayoutItemWindows();
}

void WndList::LayoutItemWindows() {
    // Positions are relative to the box. An item at offset 120 stands at 70 with a scroll position
    // of 50, and at -30, partly or wholly before the box's start, with 150.
    const float scroll = GetScrollPos();
    for (int32_t index = 0; index < GetNumItems(); ++index) {
        Wnd* window = GetItemWnd(index);
        // A dead window is skipped, while the items after it keep their own offsets.
        if (!window) continue;
        UiRect rect = window->GetRect();
        (IsVertical() ? rect.top : rect.left) = m_items[size_t(index)].offset - scroll;
        // The size is passed on unchanged, so Wnd::SetRect sees a pure move and runs no size
        // callback for it.
        window->SetRect(rect);
    }
}

void WndList::DrawItems(const UiRect& client, const UiRect& clipped) {
    (void)client;
    (void)clipped;
}

bool WndList::PostLoad() {
    const bool ok = ListWnd::PostLoad();
    // Runs after the base's loading so that a box from the description is found before a new one
    // would be made. The result stays the base's, whether or not a box could be had.
    GetOrCreateBox();
    return ok;
}

void WndList::OnUiEvent(const UiEvent& event) {
    ListWnd::OnUiEvent(event);
    // A scroll change leaves the offsets as they are, so placing the windows again is enough. The
    // test is on the event id alone, not on which bar sent it; a repeated layout gives the same
    // positions.
    if (event.id == kUiEvVScrollChange || event.id == kUiEvHScrollChange) LayoutItemWindows();
}

bool WndList::InitFromPrototype(Wnd* prototype) {
    if (!prototype) return false;
    // This window's class must be the prototype's or derived from it. A prototype of a base class
    // therefore passes, which is why the cast to WndList below may give null.
    const ClassInfo* theirs = prototype->GetClass();
    if (!theirs || !ClassInfo::IsKindOf(*GetClassInfo(), *theirs)) return false;
    if (!Wnd::InitFromPrototype(prototype)) return false;
    // The bar is updated before the box is looked for, so that a box made by the next line starts
    // with the current client rectangle.
    UpdateScrollBar(true);
    GetOrCreateBox();
    const WndList* source = KyvCast<WndList>(prototype);
    // A prototype that is no WndList has no items to take over, so the plain copy is already
    // complete.
    if (!source) return true;
    UiManager* ui = UiManager::Get();
    bool ok = true;
    for (int32_t index = 0; index < source->GetNumItems(); ++index) {
        const Wnd* original = source->GetItemWnd(index);
        if (!original) {
            // One missing item makes the result false but does not end the loop; the remaining
            // items are still taken.
            ok = false;
            continue;
        }
        // The source's items hold the handles of the prototype's own windows, so the copies are
        // found by name, first among the list's direct children, then in the box.
        Wnd* copy = GetChildByName(original->GetName());
        if (copy) {
            // A direct child is taken out of the list first; AddWnd then puts it under the box.
            RemoveChild(copy, true);
        } else if (const Wnd* box = GetBox()) {
            copy = box->GetChildByName(original->GetName());
        }
        if (!copy) {
            ok = false;
            continue;
        }
        if (AddWnd(copy->GetHandle()) == -1) {
            ok = false;
            // A copy the list refused may have no parent by now, so it is removed from the UI and
            // not left behind.
            if (ui) ui->RemoveUiObj(copy->GetHandle());
        }
    }
    return ok;
}

// --- Properties --------------------------------------------------------------------------------

void WndList::RegisterProperties() {
    ListWnd::RegisterProperties();
    if (s_wndListProperties.IsFilled()) return;
    s_wndListProperties.Add(kPropItemPrototype, "itemPrototype", 1);
    s_wndListProperties.SetFilled();
}

bool WndList::GetProperty(int32_t id, UiValue& out) const {
    // The table has a single entry, so an id found there needs no further choice.
    if (!s_wndListProperties.FindById(id)) return ListWnd::GetProperty(id, out);
    out.SetString(m_itemPrototype.c_str());
    return true;
}

bool WndList::GetDefaultProperty(int32_t id, UiValue& out) const {
    if (!s_wndListProperties.FindById(id)) return ListWnd::GetDefaultProperty(id, out);
    out.SetString("");
    return true;
}

bool WndList::SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) {
    if (!s_wndListProperties.FindById(id)) return ListWnd::SetProperty(id, value, refWidth, refHeight);
    // Cut to the field's capacity.
    const char* text = value.ToString();
    m_itemPrototype = text ? text : "";
    return true;
}

void WndList::GetPropertyIds(std::vector<int32_t>& out) const {
    // This class's ids come before the base's, and the lookups by name and id below search in the
    // same order.
    for (const UiPropertyDesc& entry : s_wndListProperties.GetEntries()) out.push_back(entry.id);
    ListWnd::GetPropertyIds(out);
}

void WndList::GetPropertyNames(std::vector<std::string>& out) const {
    for (const UiPropertyDesc& entry : s_wndListProperties.GetEntries()) out.emplace_back(entry.name);
    ListWnd::GetPropertyNames(out);
}

const UiPropertyDesc* WndList::FindPropertyByName(const char* name, bool exact) const {
    if (const UiPropertyDesc* desc = s_wndListProperties.FindByName(name, exact)) return desc;
    return ListWnd::FindPropertyByName(name, exact);
}

const UiPropertyDesc* WndList::FindPropertyById(int32_t id) const {
    if (const UiPropertyDesc* desc = s_wndListProperties.FindById(id)) return desc;
    return ListWnd::FindPropertyById(id);
}

} // namespace kyv
