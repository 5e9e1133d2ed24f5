// StringList: item styles, measuring and drawing, background textures,
// properties and script methods (see StringList.h).
#include "ui/widgets/StringList.h"

#include "script/ScriptCall.h"
#include "text/Font.h"
#include "text/FontManager.h"
#include "text/TextLayout.h"
#include "ui/UiEvents.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/draw/UiDrawer.h"
#include "ui/draw/WndLayer.h"

namespace kyv {

namespace stringlist {
namespace {

// The font's own spacings.
constexpr int32_t kOwnSpacing = -666;
// Without extent along both axes (as the list base tests it).
bool IsEmpty(const UiRect& rect) {
    // Both differences must be zero, so a rectangle of width 0 and height 20 still counts as
    // having extent.
    return (rect.left + rect.width) - rect.left == 0.0f && rect.top - (rect.top + rect.height) == 0.0f;
}

// The script's drawing of an item (F_DrawItem).
constexpr int32_t kCbDrawItem = 49;
// The width a horizontal item's text is measured in.
constexpr float kMeasureWidth = 1024.0f;

// Null while there is no UiManager; the helpers below test for that and then do nothing or answer
// kUiNoResource.
UiResourceManager* Resources() {
    UiManager* manager = UiManager::Get();
    return manager ? manager->GetResources() : nullptr;
}

// Without a resource manager the answer is kUiNoResource, which Reference and Release pass over,
// so the result can be stored in a style unchecked.
int32_t TextureHandle(const char* name) {
    UiResourceManager* resources = Resources();
    return resources ? resources->GetResourceHandleByName(int32_t(kUiResTexture), name, false)
                     : kUiNoResource;
}

// A reference more for a stored handle; -1 stays -1.
void Reference(int32_t handle) {
    if (UiResourceManager* resources = Resources(); resources && handle != kUiNoResource)
        resources->ReferenceResourceHandle(handle);
}

// Drops a stored handle's reference (the resource keeps its last one).
void Release(int32_t handle) {
    if (UiResourceManager* resources = Resources(); resources && handle != kUiNoResource)
        resources->ReleaseResourceHandle(handle);
}

// --- Script methods ----------------------------------------------------------------------------

StringList* Self(IScriptMethodCall& call) {
    // Argument 0 is the list itself and the script's own arguments start at 1. Each method tests
    // the result for null before using it.
    return static_cast<StringList*>(call.GetObject(0, StringList::s_classInfo));
}

// Appends by inserting at the current item count. The script gets the result of InsertItemText, or
// -1 without a list.
int AddItem(IScriptMethodCall& call) {
    StringList* self = Self(call);
    const char* text = call.GetString(1);
    call.PushInt(self ? self->InsertItemText(text, self->GetNumItems()) : -1);
    return 1;
}

int InsertItem(IScriptMethodCall& call) {
    StringList* self = Self(call);
    const char* text = call.GetString(1);
    const int32_t index = call.GetInt(2);
    call.PushInt(self ? self->InsertItemText(text, index) : -1);
    return 1;
}

int SetItem(IScriptMethodCall& call) {
    StringList* self = Self(call);
    const int32_t index = call.GetInt(1);
    const char* text = call.GetString(2);
    if (self) self->SetItemText(index, text);
    return 0;
}

// The returned number is the count of values pushed: a bad index pushes nothing and returns 0, so
// the script gets no string rather than an empty one.
int GetItemString(IScriptMethodCall& call) {
    StringList* self = Self(call);
    const int32_t index = call.GetInt(1);
    const char* text = self ? self->GetItemText(index) : nullptr;
    if (!text) return 0;
    call.PushString(text);
    return 1;
}

// The quaternion is only a carrier for four floats: left, top, width and height, in that order.
int GetClientRectQuat(IScriptMethodCall& call) {
    StringList* self = Self(call);
    const UiRect rect = self ? self->GetClientRect() : UiRect{};
    call.PushQuat(Quat{rect.left, rect.top, rect.width, rect.height});
    return 1;
}

// The style setters take the value first and the state second, while SetItem takes the index
// before the text.
int SetItemsFont(IScriptMethodCall& call) {
    StringList* self = Self(call);
    const int32_t font = call.GetInt(1);
    const int32_t state = call.GetInt(2);
    if (self) self->SetItemsFontForState(font, state);
    return 0;
}

// The style getters read one state at a time. A state for which GetItemStyle has no style answers
// -1, as does a missing list.
int GetItemsFont(IScriptMethodCall& call) {
    StringList* self = Self(call);
    const StringListItemStyle* style = self ? self->GetItemStyle(call.GetInt(1)) : nullptr;
    call.PushInt(style ? style->font.fontHandle : -1);
    return 1;
}

int SetItemsTextFormatFlags(IScriptMethodCall& call) {
    StringList* self = Self(call);
    const int32_t flags = call.GetInt(1);
    const int32_t state = call.GetInt(2);
    if (self) self->SetItemsTextFormatFlags(uint32_t(flags), state);
    return 0;
}

int GetItemsTextFormatFlags(IScriptMethodCall& call) {
    StringList* self = Self(call);
    const StringListItemStyle* style = self ? self->GetItemStyle(call.GetInt(1)) : nullptr;
    call.PushInt(style ? int32_t(style->textFormatFlags) : 0);
    return 1;
}

// Colours cross the script boundary as signed integers with the same 32 bits: 0xFF000000 is read
// back by GetItemsTextColor as -16777216.
int SetItemsTextColor(IScriptMethodCall& call) {
    StringList* self = Self(call);
    const int32_t color = call.GetInt(1);
    const int32_t state = call.GetInt(2);
    if (self) self->SetItemsTextColor(uint32_t(color), state);
    return 0;
}

int GetItemsTextColor(IScriptMethodCall& call) {
    StringList* self = Self(call);
    const StringListItemStyle* style = self ? self->GetItemStyle(call.GetInt(1)) : nullptr;
    call.PushInt(style ? int32_t(style->textColor) : -1);
    return 1;
}

int SetItemsBgColor(IScriptMethodCall& call) {
    StringList* self = Self(call);
    const int32_t color = call.GetInt(1);
    const int32_t state = call.GetInt(2);
    if (self) self->SetItemsBgColor(uint32_t(color), state);
    return 0;
}

int GetItemsBgColor(IScriptMethodCall& call) {
    StringList* self = Self(call);
    const StringListItemStyle* style = self ? self->GetItemStyle(call.GetInt(1)) : nullptr;
    call.PushInt(style ? int32_t(style->bgColor) : -1);
    return 1;
}

int SetItemsBgTexture(IScriptMethodCall& call) {
    StringList* self = Self(call);
    const char* name = call.GetString(1);
    const int32_t state = call.GetInt(2);
    if (self) self->SetItemsBgTextureForState(name, state);
    return 0;
}

// Gives the stored name, not the handle, so it answers the same while the textures are released
// for a reload.
int GetItemsBgTextureName(IScriptMethodCall& call) {
    StringList* self = Self(call);
    const StringListItemStyle* style = self ? self->GetItemStyle(call.GetInt(1)) : nullptr;
    if (!style) return 0;
    call.PushString(style->bgTextureName.c_str());
    return 1;
}

int FindItemId(IScriptMethodCall& call) {
    StringList* self = Self(call);
    const char* text = call.GetString(1);
    call.PushInt(self && text ? self->FindItemId(text) : -1);
    return 1;
}

// Reads arguments 1 to 9 into values[0] to values[8]; their order is that of kIds in
// StringList::SetSpacing.
int SetSpacing(IScriptMethodCall& call) {
    StringList* self = Self(call);
    float values[9];
    for (int32_t i = 0; i < 9; ++i) values[i] = call.GetFloat(i + 1);
    if (self) self->SetSpacing(values);
    return 0;
}

} // namespace

// The names are what scripts call, so renaming one breaks them. The pair of nulls ends the table
// and has to stay last.
const ScriptExportEntry kExports[] = {
    {"AddItem", &AddItem},
    {"InsertItem", &InsertItem},
    {"SetItem", &SetItem},
    {"GetItemString", &GetItemString},
    KYV_LIST_WND_SCRIPT_METHODS(StringList),
    {"GetClientRectQuat", &GetClientRectQuat},
    {"SetItemsFont", &SetItemsFont},
    {"GetItemsFont", &GetItemsFont},
    {"SetItemsTextFormatFlags", &SetItemsTextFormatFlags},
    {"GetItemsTextFormatFlags", &GetItemsTextFormatFlags},
    {"SetItemsTextColor", &SetItemsTextColor},
    {"GetItemsTextColor", &GetItemsTextColor},
    {"SetItemsBgColor", &SetItemsBgColor},
    {"GetItemsBgColor", &GetItemsBgColor},
    {"SetItemsBgTexture", &SetItemsBgTexture},
    {"GetItemsBgTextureName", &GetItemsBgTextureName},
    {"FindItemId", &FindItemId},
    {"SetSpacing", &SetSpacing},
    {nullptr, nullptr},
};

} // namespace stringlist

KYV_IMPLEMENT_CLASS(StringList, Wnd, stringlist::kExports)

UiPropertyTable StringList::s_stringListProperties;

StringList::StringList() {
    SetClass(&s_classInfo);
}

// Each style owns one reference to its background texture and gives it back here. Setting the
// handle to -1 keeps a later release from giving the same reference back twice.
StringList::~StringList() {
    ReleaseListParts();
    for (StringListItemStyle& style : m_itemStyles) {
        stringlist::Release(style.bgTexture);
        style.bgTexture = -1;
    }
}

const ClassInfo* StringList::GetClassInfo() const {
    return &s_classInfo;
}

bool StringList::HasSavedProperties() const {
    return s_stringListProperties.HasSaved() || ListWnd::HasSavedProperties();
}

// --- Items -------------------------------------------------------------------------------------

int32_t StringList::InsertItemText(const char* text, int32_t index) {
    // Null is refused before the assignment, since a string cannot be assigned from a null
    // pointer. The new item carries only its text, and the index goes on to InsertItem as given.
    if (!text) return -1;
    ListItem item;
    item.text = text;
    return InsertItem(item, index);
}

// Hands SetItem a fresh item holding nothing but the text. A null text leaves the list as it was,
// and the index is not checked here.
void StringList::SetItemText(int32_t index, const char* text) {
    if (!text) return;
    ListItem item;
    item.text = text;
    SetItem(index, item);
}

// The pointer leads into the item's own string, so it must not be kept across a change of the
// items. An index outside the list gives null.
const char* StringList::GetItemText(int32_t index) const {
    return index >= 0 && index < GetNumItems() ? m_items[size_t(index)].text.c_str() : nullptr;
}

// Compares whole strings, case included, from the front, so the first of several equal items wins:
// in "a", "b", "b" a search for "b" gives 1. The result is an index, which shifts when items are
// inserted before it.
int32_t StringList::FindItemId(const char* text) const {
    if (!text) return -1;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].text == text) return int32_t(i);
    return -1;
}

void StringList::SetSpacing(const float values[9]) {
    // Through the properties with the virtual screen as the reference: the
    // values are stored unconverted.
    static constexpr int32_t kIds[9] = {kPropClientLeft,   kPropClientTop,    kPropClientRight,
                                        kPropClientBottom, kPropScrollLeft,   kPropScrollTop,
                                        kPropScrollRight,  kPropScrollBottom, kPropSpaceBwClientAndScroll};
    UiValue value;
    for (int32_t i = 0; i < 9; ++i) {
        value.SetFloat(values[i]);
        ListWnd::SetProperty(kIds[i], value, kUiScreenWidth, kUiScreenHeight);
    }
    // The layout is computed after the loop, when all nine values are in place.
    RecalcLayot();
}

// --- Styles ------------------------------------------------------------------------------------

int32_t StringList::GetItemState(int32_t index) const {
    // This test must come before the comparisons: -1 also stands for no selected or hovered item,
    // so an index of -1 would otherwise match and count as selected. The result is always one of
    // the four item states, which lets MeasureItem and DrawItemRects index m_itemStyles with it
    // directly.
    if (index < 0 || index >= GetNumItems()) return kItemStateNormal;
    const bool selected = index == GetSelectedItem();
    const bool hovered = index == GetOverroledItem();
    if (selected) return hovered ? kItemStateSelectedOverroled : kItemStateSelected;
    return hovered ? kItemStateOverroled : kItemStateNormal;
}

const StringListItemStyle* StringList::GetItemStyle(int32_t state) const {
    // The unsigned cast checks both ends at once: -1 becomes 4294967295 and fails the comparison
    // just as a state that is too large does.
    return uint32_t(state) < uint32_t(kNumItemStates) ? &m_itemStyles[state] : nullptr;
}

// Turns a state into the half-open range [first, last) of styles a setter writes: state 1 gives 1
// and 2, kItemStateAll gives 0 and kNumItemStates. On false the outputs are untouched and the
// setters return without a change.
bool StringList::StateRange(int32_t state, int32_t& first, int32_t& last) {
    if (uint32_t(state) > uint32_t(kItemStateAll)) return false;
    first = state == kItemStateAll ? 0 : state;
    last = state == kItemStateAll ? kNumItemStates : state + 1;
    return true;
}

// Builds one font description and copies it to each state in the range. The handle is stored even
// when no font is found for it; the height is then 0.
void StringList::SetItemsFontForState(int32_t fontHandle, int32_t state) {
    int32_t first = 0;
    int32_t last = 0;
    if (!StateRange(state, first, last)) return;
    UiFontDesc font;
    font.fontHandle = fontHandle;
    font.scaledForResolution = false;
    const FontManager* fonts = GetFontManager();
    const Font* object = fonts ? fonts->GetFontByHandle(fontHandle) : nullptr;
    font.height = object ? object->m_requestedHeight : 0.0f;
    for (int32_t i = first; i < last; ++i) m_itemStyles[i].font = font;
}

void StringList::SetItemsTextFormatFlags(uint32_t flags, int32_t state) {
    int32_t first = 0;
    int32_t last = 0;
    if (!StateRange(state, first, last)) return;
    for (int32_t i = first; i < last; ++i) m_itemStyles[i].textFormatFlags = flags;
}

void StringList::SetItemsTextColor(uint32_t color, int32_t state) {
    int32_t first = 0;
    int32_t last = 0;
    if (!StateRange(state, first, last)) return;
    for (int32_t i = first; i < last; ++i) m_itemStyles[i].textColor = color;
}

void StringList::SetItemsBgColor(uint32_t color, int32_t state) {
    int32_t first = 0;
    int32_t last = 0;
    if (!StateRange(state, first, last)) return;
    for (int32_t i = first; i < last; ++i) m_itemStyles[i].bgColor = color;
}

// Every new handle for a style should go through here, because the style owns a reference to what
// it stores.
void StringList::SetBgTexture(StringListItemStyle& style, int32_t handle) {
    // The new reference first: the handle may be the one being replaced.
    stringlist::Reference(handle);
    // When old and new handle are the same, the count goes up by one and down by one and ends
    // where it began.
    stringlist::Release(style.bgTexture);
    style.bgTexture = handle;
}

// The name is looked up once, but SetBgTexture takes a reference for each state written. The name
// is stored even when the look-up finds nothing, so ReacquireBgTextures can try it again later; a
// null name is stored as an empty one.
void StringList::SetItemsBgTextureForState(const char* name, int32_t state) {
    int32_t first = 0;
    int32_t last = 0;
    if (!StateRange(state, first, last)) return;
    // Each stored handle holds one reference of its own; the look-up takes
    // none. A longer name is cut to the field's capacity.
    const int32_t handle = stringlist::TextureHandle(name);
    for (int32_t i = first; i < last; ++i) {
        SetBgTexture(m_itemStyles[i], handle);
        m_itemStyles[i].bgTextureName = name ? name : "";
    }
}

// Only the handles go; bgTextureName stays, since ReacquireBgTextures finds the textures again by
// it. The -1 also makes the release inside the next SetBgTexture do nothing.
void StringList::ReleaseBgTextures() {
    for (StringListItemStyle& style : m_itemStyles) {
        stringlist::Release(style.bgTexture);
        style.bgTexture = -1;
    }
}

void StringList::ReacquireBgTextures() {
    // A handle still held (no release came first) gives its reference back.
    for (StringListItemStyle& style : m_itemStyles)
        SetBgTexture(style, stringlist::TextureHandle(style.bgTextureName.c_str()));
}

// --- Measuring and drawing ---------------------------------------------------------------------

float StringList::MeasureItem(int32_t index) {
    // The extent of an item along the list's axis, in the font of its present state, so a selected
    // item may measure differently from a normal one. A bad index, a style without a font or a
    // missing font manager gives 0.
    if (index < 0 || index >= GetNumItems()) return 0.0f;
    const StringListItemStyle& style = m_itemStyles[GetItemState(index)];
    if (style.font.fontHandle == -1) return 0.0f;
    FontManager* fonts = GetFontManager();
    if (!fonts) return 0.0f;
    // In a vertical list the text itself is not looked at: items whose styles share a font get the
    // same height, however long their text is.
    if (IsVertical()) return fonts->GetFontSymbolHeight(style.font.fontHandle);
    const float height = GetClientRect().height;
    TextRect measured;
    fonts->MeasureText(measured, m_items[size_t(index)].text.c_str(), style.font.fontHandle, 0.0f, 0.0f,
                       stringlist::kMeasureWidth, height, int32_t(style.textFormatFlags), 0.0f, 0.0f,
                       stringlist::kMeasureWidth, height, stringlist::kOwnSpacing, stringlist::kOwnSpacing,
                       stringlist::kOwnSpacing);
    // Only the width counts for a horizontal list; the height was merely the room given to the
    // measurement.
    return measured.width;
}

// Both rectangles are in screen coordinates. The text is laid out in the whole item and clipped to
// the visible part, so a half-scrolled item keeps its text in place instead of fitting it into
// what is left.
void StringList::DrawItemRects(int32_t index, const UiRect& itemRect, const UiRect& visible) {
    if (index < 0 || index >= GetNumItems()) return;
    FontManager* fonts = GetFontManager();
    if (!fonts) return;
    const StringListItemStyle& style = m_itemStyles[GetItemState(index)];
    fonts->DrawText(m_items[size_t(index)].text.c_str(), style.font.fontHandle, itemRect.left, itemRect.top,
                    itemRect.width, itemRect.height, style.textColor, int32_t(style.textFormatFlags),
                    visible.left, visible.top, visible.width, visible.height, stringlist::kOwnSpacing,
                    stringlist::kOwnSpacing, stringlist::kOwnSpacing);
}

// New offsets may break the order that ItemsInOrder remembered, so the next draw has to check it
// again. Code that changes an offset or extent by another way must clear the flag too.
void StringList::UpdateItemPositions(int32_t first) {
    ListWnd::UpdateItemPositions(first);
    m_orderKnown = false;
}

// The answer is kept until UpdateItemPositions clears it or the item count differs, so an
// unchanged list is not walked on each draw. A list of none or one item is in order.
bool StringList::ItemsInOrder() {
    if (m_orderKnown && m_orderCount == GetNumItems()) return m_inOrder;
    m_inOrder = true;
    for (size_t i = 1; i < m_items.size() && m_inOrder; ++i) {
        const ListItem& before = m_items[i - 1];
        const ListItem& item = m_items[i];
        // Starts and ends must both never decrease: the binary search in DrawItems relies on the
        // ends, its early stop on the starts. An item from 0 to 50 followed by one from 20 to 30
        // has rising starts but falling ends, so it is not in order.
        m_inOrder =
            item.offset >= before.offset && item.offset + item.extent >= before.offset + before.extent;
    }
    m_orderKnown = true;
    m_orderCount = GetNumItems();
    return m_inOrder;
}

void StringList::DrawItems(const UiRect&, const UiRect& clipped) {
    // Item rectangles as GetItemRect gives them, without its per-item look-up
    // of the scroll bar.
    const UiRect area = GetClientRect();
    // Scroll position, client area and origin are read once for the whole walk, so a script
    // callback that scrolls or moves the list does not shift the items still to be drawn in this
    // pass.
    const float scroll = GetScrollPos();
    const Vec2 origin = GetAbsolutePos();
    const bool vertical = IsVertical();
    const float clipStart = vertical ? clipped.top : clipped.left;
    const float clipEnd = vertical ? clipped.top + clipped.height : clipped.left + clipped.width;
    auto rectOf = [&](const ListItem& item) {
        // The rectangle is relative to the list; the origin is added later. With a client top of
        // 4, an offset of 40 and a scroll position of 30 the item's top is 14, and an origin at y
        // 100 puts it at 114 on the screen.
        UiRect rect = vertical ? UiRect{area.left, item.offset + area.top - scroll, area.width, item.extent}
                               : UiRect{item.offset + area.left - scroll, area.top, item.extent, area.height};
        return rect;
    };
    // Adds the origin first and the extent second, the same order as the walk below, so that both
    // round alike and agree on which items end before the clip.
    auto screenEnd = [&](const ListItem& item) {
        const UiRect rect = rectOf(item);
        return vertical ? (rect.top + origin.y) + rect.height : (rect.left + origin.x) + rect.width;
    };
    // In order, the items ending before the clip come first: they are passed
    // over by a binary search, and the walk ends at the first item starting
    // after the clip.
    const bool inOrder = ItemsInOrder();
    int32_t index = 0;
    if (inOrder) {
        int32_t high = GetNumItems();
        // Finds the first item that does not end before the clip. With ends at 20, 40, 60, 80 and
        // 100 and a clip start of 50, mid 2 (60) lowers high to 2, mid 0 + 1 = 1 (40) raises index
        // to 2, and the walk starts at item 2. If all items end before the clip, index reaches the
        // count and nothing is drawn.
        while (index < high) {
            const int32_t mid = index + (high - index) / 2;
            if (clipStart > screenEnd(m_items[size_t(mid)]))
                index = mid + 1;
            else
                high = mid;
        }
    }
    // A script's F_DrawItem may change the items: the count is read anew,
    // and the walk ends early only while the order checked stays known.
    for (; index < GetNumItems(); ++index) {
        UiRect rect = rectOf(m_items[size_t(index)]);
        if (stringlist::IsEmpty(rect)) continue;
        rect.left += origin.x;
        rect.top += origin.y;
        // Items wholly before or after the clip along the axis (the test
        // IntersectRect makes) are passed over without it.
        const float start = vertical ? rect.top : rect.left;
        const float length = vertical ? rect.height : rect.width;
        if (start > clipEnd) {
            // UpdateItemPositions clears m_orderKnown, so once a callback has moved the items this
            // falls back to looking at each remaining one.
            if (inOrder && m_orderKnown) break;
            continue;
        }
        // An item that ends exactly at the clip start is not passed over here, which matches the
        // comparison in the binary search.
        if (clipStart > start + length) continue;
        const UiRect part = IntersectRect(rect, clipped);
        if (stringlist::IsEmpty(part)) continue;
        // The script gets the index, the whole item rectangle and then its visible part, all in
        // screen coordinates. A true answer means the item is done; otherwise its text is drawn
        // here.
        if (!CallScript(stringlist::kCbDrawItem, nullptr, index, double(rect.left), double(rect.top),
                        double(rect.width), double(rect.height), double(part.left), double(part.top),
                        double(part.width), double(part.height)))
            DrawItemRects(index, rect, part);
    }
}

// Takes over just the items layer and the selection layer; any other goes to Wnd. If both
// properties name the same layer, the items are drawn and the selection is not, because the items
// layer is tested first.
void StringList::DrawLayer(const WndDrawContext& context, WndLayer* layer, int32_t index) {
    if (index != m_itemsLayer && index != m_selectionLayer) {
        Wnd::DrawLayer(context, layer, index);
        return;
    }
    const UiRect client = RectToScreen(*this, GetClientRect());
    const UiRect clipped = IntersectRect(client, context.clip);
    // A list wholly outside the clip stops here, before the drawer is interrupted and before any
    // script callback runs.
    if (clipped.width <= 0.0f || clipped.height <= 0.0f) return;
    if (index == m_itemsLayer) {
        UiDrawer* drawer = UiDrawer::Get();
        // The items are drawn by the font manager or a script, outside the drawer's own run, so
        // that run is ended first.
        if (drawer) drawer->EndUiDrawing();
        DrawItems(client, clipped);
        // The run is resumed for the layers that follow, unless something during DrawItems, such
        // as a script callback, has already begun one.
        if (drawer && !drawer->IsDrawing()) drawer->BeginUiDrawing();
        return;
    }
    DrawSelection(clipped);
}

void StringList::DrawSelection(const UiRect& clipped) {
    const int32_t hovered = GetOverroledItem();
    const int32_t selected = GetSelectedItem();
    // Has to come before the comparison below: with neither item present both are -1, and they
    // would pass as one item that is hovered and selected.
    if (hovered == -1 && selected == -1) return;
    // One item in both roles gets a single background in the combined state: hovered 3 and
    // selected 3 draw one quad, hovered 2 and selected 5 draw two, each in its own state.
    if (hovered == selected) {
        DrawItemBackground(clipped, hovered, kItemStateSelectedOverroled);
        return;
    }
    if (hovered != -1) DrawItemBackground(clipped, hovered, kItemStateOverroled);
    if (selected != -1) DrawItemBackground(clipped, selected, kItemStateSelected);
}

// The state comes from DrawSelection rather than GetItemState, so it is checked before it indexes
// the styles.
void StringList::DrawItemBackground(const UiRect& clipped, int32_t index, int32_t state) {
    if (uint32_t(state) >= uint32_t(kNumItemStates)) return;
    const UiRect item = RectToScreen(*this, GetItemRect(index));
    const UiRect visible = IntersectRect(item, clipped);
    // Stricter than the test in DrawItems: no extent along one axis is enough to draw nothing.
    if (visible.width <= 0.0f || visible.height <= 0.0f) return;
    const StringListItemStyle& style = m_itemStyles[state];
    // The quad covers only the visible part; the whole item rectangle goes along as the last
    // argument, beside the texture range of 0 to 1.
    if (UiDrawer* drawer = UiDrawer::Get())
        drawer->DrawQuad(visible, style.bgTexture, style.bgColor, 0.0f, 0.0f, 1.0f, 1.0f, item);
}

// --- Loading and events ------------------------------------------------------------------------

bool StringList::PostLoad() {
    const bool loaded = ListWnd::PostLoad();
    const FontManager* fonts = GetFontManager();
    const float symbol =
        fonts ? fonts->GetFontSymbolHeight(m_itemStyles[kItemStateNormal].font.fontHandle) : 0.0f;
    const float step = symbol + GetSpaceBwItems();
    // SetScrollStep also gives the step to a shown bar.
    if (GetScrollStep() == 0.0f) SetScrollStep(step);
    if (GetScrollWheelStep() == 0.0f) SetScrollWheelStep(step);
    // With an items layer, that layer's normal appearance overwrites font, format flags and text
    // colour in all states. Background colours and textures are left alone, and states that should
    // look different have to be set after loading.
    if (m_itemsLayer != -1) {
        SetItemsFontForState(GetFont(m_itemsLayer, kAppearanceNormal), kItemStateAll);
        SetItemsTextFormatFlags(GetTextFormatFlags(m_itemsLayer, kAppearanceNormal), kItemStateAll);
        SetItemsTextColor(GetColor(m_itemsLayer, kAppearanceNormal), kItemStateAll);
    }
    return loaded;
}

bool StringList::InitFromPrototype(Wnd* prototype) {
    if (!prototype) return false;
    const ClassInfo* theirs = prototype->GetClass();
    if (!theirs || !ClassInfo::IsKindOf(s_classInfo, *theirs)) return false;
    if (!Wnd::InitFromPrototype(prototype)) return false;
    UpdateScrollBar(true);
    const StringList* other = KyvCast<StringList>(prototype);
    // A prototype that passed the class test but is not a StringList has no styles or items to
    // give; what Wnd copied is then the whole result.
    if (!other) return true;
    for (int32_t i = 0; i < kNumItemStates; ++i) {
        const StringListItemStyle& from = other->m_itemStyles[i];
        StringListItemStyle& to = m_itemStyles[i];
        to.font = from.font;
        to.textFormatFlags = from.textFormatFlags;
        to.textColor = from.textColor;
        to.bgColor = from.bgColor;
        to.bgTextureName = from.bgTextureName;
        // The copy takes a reference of its own. Assigning the handle directly would leave two
        // lists releasing one reference in their destructors.
        SetBgTexture(to, from.bgTexture);
    }
    bool added = true;
    // Only the texts are copied, appended behind items already present. An item that fails does
    // not stop the others, but makes the result false.
    for (const ListItem& item : other->m_items)
        if (InsertItemText(item.text.c_str(), GetNumItems()) == -1) added = false;
    return added;
}

void StringList::OnUiEvent(const UiEvent& event) {
    ListWnd::OnUiEvent(event);
    // The first value is read as a set of resource type bits, so a reload that covers textures
    // among other types counts too. Handles are dropped before the reload and looked up by name
    // after it, since they may differ by then.
    const bool textures = (uint32_t(event.value1.ToInt()) & kUiResTexture) != 0;
    if (event.id == kUiEvBeforeReloadResource && textures)
        ReleaseBgTextures();
    else if (event.id == kUiEvAfterReloadResource && textures)
        ReacquireBgTextures();
}

// --- Properties --------------------------------------------------------------------------------

void StringList::RegisterProperties() {
    ListWnd::RegisterProperties();
    // The table is static and shared by all string lists, so only the first call fills it; a
    // second filling would list each property twice.
    if (s_stringListProperties.IsFilled()) return;
    s_stringListProperties.Add(kPropItemsLayer, "itemsLayer", 1);
    s_stringListProperties.Add(kPropSelectionLayer, "selectionLayer", 1);
    s_stringListProperties.SetFilled();
}

bool StringList::GetProperty(int32_t id, UiValue& out) const {
    // The table holds two ids, so any id found that is not kPropItemsLayer is the selection layer.
    // A third property needs its own case here, in GetDefaultProperty and in SetProperty.
    if (!s_stringListProperties.FindById(id)) return ListWnd::GetProperty(id, out);
    out.SetInt(id == kPropItemsLayer ? m_itemsLayer : m_selectionLayer);
    return true;
}

bool StringList::GetDefaultProperty(int32_t id, UiValue& out) const {
    if (!s_stringListProperties.FindById(id)) return ListWnd::GetDefaultProperty(id, out);
    // -1 stands for no layer, the value PostLoad tests before it reads the layer's appearance.
    out.SetInt(-1);
    return true;
}

// Layer numbers are not lengths, so the reference size plays no part for them; it is only passed
// on to ListWnd. The number is stored without a check against the layers that exist.
bool StringList::SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) {
    if (!s_stringListProperties.FindById(id)) return ListWnd::SetProperty(id, value, refWidth, refHeight);
    (id == kPropItemsLayer ? m_itemsLayer : m_selectionLayer) = value.ToInt();
    return true;
}

// Own entries come before those of ListWnd, here and in GetPropertyNames; keep the two in the same
// order.
void StringList::GetPropertyIds(std::vector<int32_t>& out) const {
    for (const UiPropertyDesc& entry : s_stringListProperties.GetEntries()) out.push_back(entry.id);
    ListWnd::GetPropertyIds(out);
}

void StringList::GetPropertyNames(std::vector<std::string>& out) const {
    for (const UiPropertyDesc& entry : s_stringListProperties.GetEntries()) out.emplace_back(entry.name);
    ListWnd::GetPropertyNames(out);
}

// Own properties are searched first, so with exact false a loose match among them wins over any
// match in ListWnd.
const UiPropertyDesc* StringList::FindPropertyByName(const char* name, bool exact) const {
    if (const UiPropertyDesc* own = s_stringListProperties.FindByName(name, exact)) return own;
    return ListWnd::FindPropertyByName(name, exact);
}

const UiPropertyDesc* StringList::FindPropertyById(int32_t id) const {
    if (const UiPropertyDesc* own = s_stringListProperties.FindById(id)) return own;
    return ListWnd::FindPropertyById(id);
}

} // namespace kyv
