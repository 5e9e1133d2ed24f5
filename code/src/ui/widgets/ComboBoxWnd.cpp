// ComboBoxWnd: open state, layout, activation, events, properties and
// script methods (see ComboBoxWnd.h).
#include "ui/widgets/ComboBoxWnd.h"

#include <cmath>

#include "script/ScriptCall.h"
#include "ui/UiEvents.h"
#include "ui/UiManager.h"
#include "ui/draw/TextLayer.h"
#include "ui/widgets/CheckButtonWnd.h"
#include "ui/widgets/StringList.h"

namespace kyv {

namespace comboboxwnd {
namespace {

// --- Script methods ----------------------------------------------------------------------------

ComboBoxWnd* Self(IScriptMethodCall& call) {
    // Can be null, so the methods below test it before use; argument 0 is the object, the rest
    // count from 1.
    return static_cast<ComboBoxWnd*>(call.GetObject(0, ComboBoxWnd::s_classInfo));
}

// Null both when there is no combo box and when the box has no list, so callers need a single test
// for the two cases.
StringList* ListOf(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    return self ? self->GetList() : nullptr;
}

int AddItem(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    const char* text = call.GetString(1);
    StringList* list = self ? self->GetList() : nullptr;
    // Inserting at the present item count appends. The -1 stands for a missing box or list as well
    // as for a refused insert.
    const int32_t index = list ? list->InsertItemText(text, list->GetNumItems()) : -1;
    // An index other than -1 proves that the list, and with it self, was there, so self needs no
    // further test. A new item changes the summed item size, from which the list's height is
    // worked out.
    if (index != -1) self->RecalcLayot();
    call.PushInt(index);
    return 1;
}

int InsertItem(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    const char* text = call.GetString(1);
    const int32_t at = call.GetInt(2);
    StringList* list = self ? self->GetList() : nullptr;
    // The position goes to the list as given; this method does no range check of its own. The
    // returned index, not the requested one, goes back to the script.
    const int32_t index = list ? list->InsertItemText(text, at) : -1;
    if (index != -1) self->RecalcLayot();
    call.PushInt(index);
    return 1;
}

int SetItem(IScriptMethodCall& call) {
    StringList* list = ListOf(call);
    const int32_t index = call.GetInt(1);
    const char* text = call.GetString(2);
    if (list) list->SetItemText(index, text);
    return 0;
}

int GetItem(IScriptMethodCall& call) {
    StringList* list = ListOf(call);
    const int32_t index = call.GetInt(1);
    // Without a list the script gets no value at all, whereas an item without text gives "". The
    // two cases can be told apart.
    if (!list) return 0;
    const char* text = list->GetItemText(index);
    call.PushString(text ? text : "");
    return 1;
}

int RemoveItem(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    const int32_t index = call.GetInt(1);
    StringList* list = self ? self->GetList() : nullptr;
    if (!list) return 0;
    list->RemoveItem(index);
    // Runs whether or not the index named an item; RecalcLayot leaves the rectangle alone when the
    // height comes out the same.
    self->RecalcLayot();
    return 0;
}

int RemoveAllItems(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    StringList* list = self ? self->GetList() : nullptr;
    if (!list) return 0;
    list->RemoveAllItems();
    self->RecalcLayot();
    return 0;
}

int ResetContent(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    if (!self) return 0;
    // The demo text is cleared even when there is no list, so the box does not go on showing an
    // item that is gone.
    self->SetDemoText("");
    if (StringList* list = self->GetList()) {
        list->RemoveAllItems();
        self->RecalcLayot();
    }
    return 0;
}

int GetNumItems(IScriptMethodCall& call) {
    StringList* list = ListOf(call);
    call.PushInt(list ? list->GetNumItems() : 0);
    return 1;
}

int GetItemData(IScriptMethodCall& call) {
    StringList* list = ListOf(call);
    const int32_t index = call.GetInt(1);
    // The 0 for a missing list looks the same as stored data of 0.
    call.PushInt(list ? list->GetItemData(index) : 0);
    return 1;
}

int SetItemData(IScriptMethodCall& call) {
    StringList* list = ListOf(call);
    const int32_t index = call.GetInt(1);
    const int32_t data = call.GetInt(2);
    if (list) list->SetItemData(index, data);
    return 0;
}

int GetSelectedItem(IScriptMethodCall& call) {
    StringList* list = ListOf(call);
    call.PushInt(list ? list->GetSelectedItem() : -1);
    return 1;
}

int SelectItem(IScriptMethodCall& call) {
    StringList* list = ListOf(call);
    const int32_t index = call.GetInt(1);
    const int32_t reason = call.GetInt(2);
    // Changes the list's selection only. The demo text, the open state and the activation event
    // belong to ActivateItem.
    if (list) list->SelectItem(index, reason);
    return 0;
}

int ActivateItem(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    const int32_t index = call.GetInt(1);
    const int32_t reason = call.GetInt(2);
    // Does what an activation in the list does: select, copy the text to the demo window, close
    // and send the event.
    if (self) self->ActivateItem(index, reason);
    return 0;
}

int IsItemVisible(IScriptMethodCall& call) {
    StringList* list = ListOf(call);
    const int32_t index = call.GetInt(1);
    call.PushBool(list && list->IsItemVisible(index));
    return 1;
}

int GetTopItem(IScriptMethodCall& call) {
    StringList* list = ListOf(call);
    call.PushInt(list ? list->GetTopItem() : -1);
    return 1;
}

int SetTopItem(IScriptMethodCall& call) {
    StringList* list = ListOf(call);
    const int32_t index = call.GetInt(1);
    // An index outside 0 to count - 1 is ignored, so an empty list accepts none.
    if (list && index >= 0 && index < list->GetNumItems()) list->EnsureItemVisible(index, false);
    return 0;
}

int SetDemoText(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    const char* text = call.GetString(1);
    if (self) self->SetDemoText(text);
    return 0;
}

int GetDemoText(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    const char* text = self ? self->GetDemoText() : nullptr;
    // A null text means there is no demo text layer, and then the script gets no value; an empty
    // text is still pushed.
    if (!text) return 0;
    call.PushString(text);
    return 1;
}

int Open(IScriptMethodCall& call) {
    if (ComboBoxWnd* self = Self(call)) self->Open();
    return 0;
}

int Close(IScriptMethodCall& call) {
    if (ComboBoxWnd* self = Self(call)) self->Close();
    return 0;
}

int IsOpen(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    call.PushBool(self && self->IsOpen());
    return 1;
}

int SetMinListHeight(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    const float value = call.GetFloat(1);
    // Taken as it is, in screen units, unlike the "minListHeight" property, which is scaled from a
    // reference height.
    if (self) self->SetMinListHeight(value);
    return 0;
}

int SetMaxListHeight(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    const float value = call.GetFloat(1);
    if (self) self->SetMaxListHeight(value);
    return 0;
}

int GetMinListHeight(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    call.PushFloat(self ? self->GetMinListHeight() : 0.0f);
    return 1;
}

int GetMaxListHeight(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    call.PushFloat(self ? self->GetMaxListHeight() : 0.0f);
    return 1;
}

int RecalcLayot(IScriptMethodCall& call) {
    if (ComboBoxWnd* self = Self(call)) self->RecalcLayot();
    return 0;
}

int GetListHandle(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    // Handles are given out as stored, so a script gets kUiNoHandle for a missing box or a part
    // that was not found.
    call.PushInt(self ? self->GetListHandle() : kUiNoHandle);
    return 1;
}

int GetDemoHandle(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    call.PushInt(self ? self->GetDemoHandle() : kUiNoHandle);
    return 1;
}

int GetDropButtonHandle(IScriptMethodCall& call) {
    ComboBoxWnd* self = Self(call);
    call.PushInt(self ? self->GetDropButtonHandle() : kUiNoHandle);
    return 1;
}

} // namespace

// Script names and their functions; the entry of null pointers ends the table and must stay last.
const ScriptExportEntry kExports[] = {
    {"AddItem", &AddItem},
    {"InsertItem", &InsertItem},
    {"SetItem", &SetItem},
    {"GetItem", &GetItem},
    {"RemoveItem", &RemoveItem},
    {"RemoveAllItems", &RemoveAllItems},
    {"ResetContent", &ResetContent},
    {"GetNumItems", &GetNumItems},
    {"GetItemData", &GetItemData},
    {"SetItemData", &SetItemData},
    {"GetSelectedItem", &GetSelectedItem},
    {"SelectItem", &SelectItem},
    {"ActivateItem", &ActivateItem},
    {"IsItemVisible", &IsItemVisible},
    {"GetTopItem", &GetTopItem},
    {"SetTopItem", &SetTopItem},
    {"SetDemoText", &SetDemoText},
    {"GetDemoText", &GetDemoText},
    {"Open", &Open},
    {"Close", &Close},
    {"IsOpen", &IsOpen},
    {"SetMinListHeight", &SetMinListHeight},
    {"SetMaxListHeight", &SetMaxListHeight},
    {"GetMinListHeight", &GetMinListHeight},
    {"GetMaxListHeight", &GetMaxListHeight},
    {"RecalcLayot", &RecalcLayot},
    {"GetListHandle", &GetListHandle},
    {"GetDemoHandle", &GetDemoHandle},
    {"GetDropButtonHandle", &GetDropButtonHandle},
    {nullptr, nullptr},
};

// Combo events are delivered in the next frame, while the check button's own event still arrives
// in the current one. Without a manager the event is dropped.
void SendEvent(int32_t id, int32_t sender, const UiValue& value1, const UiValue& value2) {
    if (UiManager* manager = UiManager::Get())
        manager->SendUiEvent(id, sender, kUiNoHandle, kUiDeliverNextFrame, value1, value2);
}

} // namespace comboboxwnd

KYV_IMPLEMENT_CLASS(ComboBoxWnd, Wnd, comboboxwnd::kExports)

UiPropertyTable ComboBoxWnd::s_comboProperties;

ComboBoxWnd::ComboBoxWnd() {
    SetClass(&s_classInfo);
}

ComboBoxWnd::~ComboBoxWnd() {
    // Repeats the release for a box destroyed without Shutdown. After Shutdown it does nothing,
    // because the list handle is already cleared.
    ReleaseParts();
}

const ClassInfo* ComboBoxWnd::GetClassInfo() const {
    return &s_classInfo;
}

bool ComboBoxWnd::HasSavedProperties() const {
    return s_comboProperties.HasSaved() || Wnd::HasSavedProperties();
}

void ComboBoxWnd::Shutdown() {
    Wnd::Shutdown();
    ReleaseParts();
}

void ComboBoxWnd::ReleaseParts() {
    // The handles are cleared before the list is removed, so code that runs during the removal
    // finds no parts, and a second call returns at once.
    const int32_t list = m_listHandle;
    m_listHandle = m_demoHandle = m_dropBtnHandle = kUiNoHandle;
    if (list == kUiNoHandle) return;
    // The list is removed explicitly because a closed box does not have it as a child, so it would
    // not go with the children. The demo window and the drop button are only forgotten here.
    if (UiManager* manager = UiManager::Get()) manager->RemoveUiObj(list);
}

// --- Parts -------------------------------------------------------------------------------------

StringList* ComboBoxWnd::GetList() const {
    // Parts are kept as handles and looked up at each use, so callers must expect null: no
    // manager, no handle set, or an object that is not a StringList.
    UiManager* manager = UiManager::Get();
    return manager && m_listHandle != kUiNoHandle
               ? KyvCast<StringList>(manager->GetUiObjByHandle(m_listHandle))
               : nullptr;
}

Wnd* ComboBoxWnd::GetDemo() const {
    UiManager* manager = UiManager::Get();
    return manager && m_demoHandle != kUiNoHandle ? manager->GetWnd(m_demoHandle) : nullptr;
}

CheckButtonWnd* ComboBoxWnd::GetDropButton() const {
    UiManager* manager = UiManager::Get();
    return manager && m_dropBtnHandle != kUiNoHandle
               ? KyvCast<CheckButtonWnd>(manager->GetUiObjByHandle(m_dropBtnHandle))
               : nullptr;
}

TextLayer* ComboBoxWnd::GetDemoTextLayer() const {
    Wnd* demo = GetDemo();
    // Searches only the layers of the demo window's current appearance and takes the first text
    // layer. Reading and writing the demo text both go through here, so they work on the same
    // layer as long as the appearance stays the same.
    const std::vector<WndLayer*>* layers = demo ? demo->GetLayerList(demo->GetAppearance()) : nullptr;
    if (!layers) return nullptr;
    for (WndLayer* layer : *layers)
        if (TextLayer* text = KyvCast<TextLayer>(layer)) return text;
    return nullptr;
}

void ComboBoxWnd::SetDemoText(const char* text) {
    if (TextLayer* layer = GetDemoTextLayer()) layer->SetText(text ? text : "");
}

const char* ComboBoxWnd::GetDemoText() const {
    const TextLayer* layer = GetDemoTextLayer();
    // Null means there is no text layer, which differs from an empty text; callers that need a
    // string must replace it.
    return layer ? layer->GetText() : nullptr;
}

void ComboBoxWnd::SetMinListHeight(float value) {
    m_minListHeight = value;
    // Applies the new limit at once; while the box is open, its own height follows.
    RecalcLayot();
}

void ComboBoxWnd::SetMaxListHeight(float value) {
    m_maxListHeight = value;
    RecalcLayot();
}

// --- Open state and layout ---------------------------------------------------------------------

void ComboBoxWnd::SetOpen(bool open, bool updateDropButton, bool force) {
    // Force is for PostLoad: the loaded state already equals m_isOpen, but the parts do not yet
    // match it.
    if (m_isOpen == open && !force) return;
    StringList* list = GetList();
    // Without a list the box cannot change state: m_isOpen stays as it was and no event is sent.
    if (!list) return;
    if (open) {
        // The list is a child only while the box is open. The parent test keeps a forced call from
        // adding a list that is already in place.
        if (list->GetParent() != this) AddChild(list, false, true);
    } else if (list->GetParent() == this) {
        // Only detaches the list. Its handle stays valid, so GetList still finds it and items can
        // be changed while the box is closed.
        RemoveChild(list, false);
    }
    // Must follow the change of parent, since RecalcHeight tells open from closed by the list's
    // parent and not by m_isOpen, which is still the old value here.
    RecalcHeight();
    // False when the drop button itself caused the change. When true, SetCheck may send a check
    // event back to this box; by the time it arrives m_isOpen has the new value, so the first test
    // of this method ends the round.
    if (updateDropButton)
        if (CheckButtonWnd* button = GetDropButton()) button->SetCheck(open, CheckButtonWnd::kReasonOther);
    // Runs on opening and on closing alike, so the list's selection follows the demo text after
    // either.
    SyncListToDemo();
    m_isOpen = open;
    UiValue value1;
    value1.SetBool(open);
    comboboxwnd::SendEvent(kUiEvComboOpen, GetHandle(), value1, UiValue());
}

void ComboBoxWnd::RecalcHeight() {
    // Works on a copy of the whole rectangle, so that position and width stay as they are and only
    // the height changes.
    UiRect rect = m_rect;
    const StringList* list = GetList();
    const Wnd* demo = GetDemo();
    if (list && list->GetParent() == this) {
        const UiRect listRect = list->GetRect();
        // The box ends below the list: a list at top 30 with height 120 and a space of 4 makes the
        // box 154 high. The demo window's size does not count while the list is attached.
        rect.height = listRect.top + listRect.height + m_spaceBwListAndBottom;
    } else if (demo && demo->GetParent() == this) {
        const UiRect demoRect = demo->GetRect();
        // Closed, the demo window decides in the same way, with its own space below. With neither
        // part attached the height is 0.
        rect.height = demoRect.top + demoRect.height + m_spaceBwDemoAndBottom;
    } else {
        rect.height = 0.0f;
    }
    SetRect(rect);
}

void ComboBoxWnd::RecalcLayot() {
    StringList* list = GetList();
    if (!list) return;
    UiValue top;
    UiValue bottom;
    // The list's top and bottom client offsets are read through its properties and added to the
    // items, so the limits apply to the whole list window and not just to its rows.
    list->GetProperty(ListWnd::kPropClientTop, top);
    list->GetProperty(ListWnd::kPropClientBottom, bottom);
    float height = top.ToFloat() + bottom.ToFloat() + list->GetItemsSummarySize();
    // With offsets of 3 and 3 and items summing to 100, the height is 106; a maximum of 80 cuts it
    // to 80, while limits of 120 and 200 raise it to 120. The maximum is tested first, so it wins
    // where the two limits contradict each other.
    if (height > m_maxListHeight)
        height = m_maxListHeight;
    else if (height < m_minListHeight)
        height = m_minListHeight;
    UiRect rect = list->GetRect();
    // The tolerance absorbs rounding differences, so an unchanged height does not set the
    // rectangle again. The box's height is then not recalculated either, which is why PostLoad and
    // InitFromPrototype call RecalcHeight themselves.
    if (std::fabs(height - rect.height) <= 0.001f) return;
    rect.height = height;
    list->SetRect(rect);
    // While the box is closed, the list's size has no part in the box's height.
    if (list->GetParent() == this) RecalcHeight();
}

void ComboBoxWnd::SyncListToDemo() {
    StringList* list = GetList();
    const char* text = GetDemoText();
    if (!list || !GetDemo()) return;
    // The demo text is the source and the list follows: the item is looked up by its text, and a
    // missing text counts as "".
    const int32_t found = list->FindItemId(text ? text : "");
    list->SelectItem(found, CheckButtonWnd::kReasonOther);
    // With no matching item, -1 has been passed on as the selection and the list is scrolled to
    // its first item. An empty list has nothing to scroll to.
    if (found == -1) {
        if (list->GetNumItems() > 0) list->EnsureItemVisible(0, false);
    } else {
        list->EnsureItemVisible(found, false);
    }
}

void ComboBoxWnd::ActivateItem(int32_t item, int32_t reason) {
    StringList* list = GetList();
    // A missing list does not stop the activation: the demo text becomes empty, the box is told to
    // close and the event is still sent.
    if (list) list->SelectItem(item, reason);
    const char* text = list ? list->GetItemText(item) : nullptr;
    // Must come before the box closes: SetOpen ends by selecting the item that matches the demo
    // text, and with the old text in place it would select the previous item again.
    SetDemoText(item == -1 || !text ? "" : text);
    Close();
    UiValue value1;
    UiValue value2;
    // Reason first, item second, the same order in which OnUiEvent reads the list's own activation
    // event.
    value1.SetInt(reason);
    value2.SetInt(item);
    comboboxwnd::SendEvent(kUiEvComboItemActivated, GetHandle(), value1, value2);
}

// --- Input, screen and events ------------------------------------------------------------------

bool ComboBoxWnd::OnMouseLButtonDown(float, float, int32_t flags) {
    if (m_style & kStyleFocusOnLButton) FocusSelfOrAncestor();
    const CheckButtonWnd* button = GetDropButton();
    // The flags argument is compared as a window handle: only a press on the demo window counts.
    // The test against kUiNoHandle keeps an unset demo handle from matching an unset argument.
    if (flags != kUiNoHandle && flags == m_demoHandle && button &&
        (button->GetCheckStyle() & CheckButtonWnd::kCheckOnMouseDown))
        SetOpen(!m_isOpen, true, false);
    return false;
}

bool ComboBoxWnd::OnMouseLButtonUp(float, float, int32_t flags) {
    const CheckButtonWnd* button = GetDropButton();
    // The exact opposite of the press rule, so one click on the demo window toggles the box once,
    // on the press or on the release as the drop button's check style says. Without a drop button
    // neither handler toggles.
    if (flags != kUiNoHandle && flags == m_demoHandle && button &&
        !(button->GetCheckStyle() & CheckButtonWnd::kCheckOnMouseDown))
        SetOpen(!m_isOpen, true, false);
    return false;
}

void ComboBoxWnd::OnAfterHideFromScreen() {
    Wnd::OnAfterHideFromScreen();
    // A box that leaves the screen does not come back open.
    Close();
}

void ComboBoxWnd::SubscribeOnEvents() {
    Wnd::SubscribeOnEvents();
    UiManager* manager = UiManager::Get();
    // Subscriptions are made by handle, so a box that has none cannot subscribe.
    if (!manager || GetHandle() == kUiNoHandle) return;
    // The subscription covers the event id and not a sender, so events of other check buttons and
    // lists can arrive too; OnUiEvent picks out those of its own parts.
    manager->SubscribeUiObjOnEvent(GetHandle(), kUiEvBtnCheck);
    manager->SubscribeUiObjOnEvent(GetHandle(), kUiEvListItemActivated);
}

void ComboBoxWnd::OnUiEvent(const UiEvent& event) {
    Wnd::OnUiEvent(event);
    // Parts that were not found have the handle kUiNoHandle, so without this test an event without
    // a sender would match them.
    if (event.sender == kUiNoHandle) return;
    // The button already shows its new state, so SetOpen is told not to set it again. Value 2 is
    // the checked flag, and checked means open.
    if (event.id == kUiEvBtnCheck && event.sender == m_dropBtnHandle)
        SetOpen(event.value2.ToBool(), false, false);
    else if (event.id == kUiEvListItemActivated && event.sender == m_listHandle)
        ActivateItem(event.value2.ToInt(), event.value1.ToInt());
}

// --- Loading -----------------------------------------------------------------------------------

bool ComboBoxWnd::PostLoad() {
    const bool loaded = Wnd::PostLoad();
    // A list handle that is already set, for instance by InitFromPrototype, is kept; only
    // otherwise is the child named "list" taken.
    if (m_listHandle == kUiNoHandle)
        if (StringList* list = KyvCast<StringList>(GetChildByName("list"))) m_listHandle = list->GetHandle();
    Wnd* demo = GetChildByName("demo");
    // A missing demo window or drop button is no loading error: the result is still that of
    // Wnd::PostLoad, but the opening and layout steps below are skipped.
    if (!demo) return loaded;
    m_demoHandle = demo->GetHandle();
    CheckButtonWnd* button = KyvCast<CheckButtonWnd>(GetChildByName("dropBtn"));
    if (!button) return loaded;
    m_dropBtnHandle = button->GetHandle();
    // Forced, because m_isOpen does not change: it brings the list's parent and the button's check
    // into line with the state. For a closed box this takes the loaded list out of the children.
    SetOpen(m_isOpen, true, true);
    RecalcLayot();
    // Needed in addition, since RecalcLayot leaves the box's height alone when the list is
    // detached or already has the right height.
    RecalcHeight();
    return loaded;
}

bool ComboBoxWnd::InitFromPrototype(Wnd* prototype) {
    if (!prototype) return false;
    const ClassInfo* theirs = prototype->GetClass();
    // The prototype may be of this class, a class derived from it or one of its bases; unrelated
    // classes are refused before anything is copied.
    const bool related =
        theirs && (ClassInfo::IsKindOf(*theirs, s_classInfo) || ClassInfo::IsKindOf(s_classInfo, *theirs));
    if (!related) return false;
    if (!Wnd::InitFromPrototype(prototype)) return false;
    // A closed box's list is not among the prototype's children: it is
    // copied here.
    const ComboBoxWnd* box = theirs == &s_classInfo ? static_cast<ComboBoxWnd*>(prototype) : nullptr;
    StringList* theirList = box ? box->GetList() : nullptr;
    UiManager* manager = UiManager::Get();
    // A box that already has a list keeps it; only a missing one is made from the prototype's.
    if (theirList && m_listHandle == kUiNoHandle && manager) {
        // Created by the class name of the prototype's list, so a list of a class derived from
        // StringList is copied as that class.
        const int32_t made = manager->CreateUiObj(theirList->GetClassInfo()->m_name, kUiNoHandle, true);
        StringList* list = KyvCast<StringList>(manager->GetUiObjByHandle(made));
        if (!list || !list->InitFromPrototype(theirList)) {
            // The half-made list is removed here because m_listHandle is not set yet, so
            // ReleaseParts would not find it.
            if (made != kUiNoHandle) manager->RemoveUiObj(made);
            return false;
        }
        // The name by which PostLoad looks for the list among the children.
        list->SetName("list");
        // From here on ReleaseParts takes care of removing the list.
        m_listHandle = made;
    }
    RecalcLayot();
    RecalcHeight();
    return true;
}

// --- Properties --------------------------------------------------------------------------------

void ComboBoxWnd::RegisterProperties() {
    Wnd::RegisterProperties();
    // The table is static and shared by all combo boxes, so its entries are added once, however
    // many boxes register.
    if (s_comboProperties.IsFilled()) return;
    s_comboProperties.Add(kPropMinListHeight, "minListHeight", 1);
    s_comboProperties.Add(kPropMaxListHeight, "maxListHeight", 1);
    s_comboProperties.Add(kPropSpaceBwListAndBottom, "spaceBwListAndBottom", 1);
    s_comboProperties.Add(kPropSpaceBwDemoAndBottom, "spaceBwDemoAndBottom", 1);
    s_comboProperties.SetFilled();
}

bool ComboBoxWnd::GetProperty(int32_t id, UiValue& out) const {
    // Ids outside the own table go to Wnd. Values come back in screen units, as stored; writing
    // one back unchanged therefore needs a reference height equal to kUiScreenHeight.
    if (!s_comboProperties.FindById(id)) return Wnd::GetProperty(id, out);
    switch (id) {
    case kPropMinListHeight:
        out.SetFloat(m_minListHeight);
        break;
    case kPropMaxListHeight:
        out.SetFloat(m_maxListHeight);
        break;
    case kPropSpaceBwListAndBottom:
        out.SetFloat(m_spaceBwListAndBottom);
        break;
    // Only the four registered ids get this far, so what remains is the space below the demo
    // window.
    default:
        out.SetFloat(m_spaceBwDemoAndBottom);
        break;
    }
    return true;
}

bool ComboBoxWnd::GetDefaultProperty(int32_t id, UiValue& out) const {
    if (!s_comboProperties.FindById(id)) return Wnd::GetDefaultProperty(id, out);
    // All four own properties are heights with the same default, so no id needs telling apart.
    out.SetFloat(0.0f);
    return true;
}

bool ComboBoxWnd::SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) {
    if (!s_comboProperties.FindById(id)) return Wnd::SetProperty(id, value, refWidth, refHeight);
    // Heights from the reference screen; a value without one cannot be read.
    if (!(refHeight > 0.0f)) return false;
    // Scales by the ratio of the screens: 50 on a reference 600 high becomes 50 x kUiScreenHeight
    // / 600. The division is defined because refHeight is above 0 here; the negated comparison
    // before it also turns away a NaN.
    const float height = value.ToFloat() * kUiScreenHeight / refHeight;
    // Only stores the value. The layout is not recalculated for each property; PostLoad does it
    // once for all of them.
    switch (id) {
    case kPropMinListHeight:
        m_minListHeight = height;
        break;
    case kPropMaxListHeight:
        m_maxListHeight = height;
        break;
    case kPropSpaceBwListAndBottom:
        m_spaceBwListAndBottom = height;
        break;
    default:
        m_spaceBwDemoAndBottom = height;
        break;
    }
    return true;
}

void ComboBoxWnd::GetPropertyIds(std::vector<int32_t>& out) const {
    // Appends to what the caller already has, own entries first and then those of Wnd;
    // GetPropertyNames keeps the same order.
    for (const UiPropertyDesc& entry : s_comboProperties.GetEntries()) out.push_back(entry.id);
    Wnd::GetPropertyIds(out);
}

void ComboBoxWnd::GetPropertyNames(std::vector<std::string>& out) const {
    for (const UiPropertyDesc& entry : s_comboProperties.GetEntries()) out.emplace_back(entry.name);
    Wnd::GetPropertyNames(out);
}

const UiPropertyDesc* ComboBoxWnd::FindPropertyByName(const char* name, bool exact) const {
    // The own table is asked first, so its entry wins over one that Wnd would find for the same
    // name.
    if (const UiPropertyDesc* own = s_comboProperties.FindByName(name, exact)) return own;
    return Wnd::FindPropertyByName(name, exact);
}

const UiPropertyDesc* ComboBoxWnd::FindPropertyById(int32_t id) const {
    if (const UiPropertyDesc* own = s_comboProperties.FindById(id)) return own;
    return Wnd::FindPropertyById(id);
}

} // namespace kyv
