#pragma once
// StringList: the list whose items are texts (factory name "StringList").
// Items, selection, hover, activation, scrolling and input are ListWnd's;
// the string list measures and draws its items itself through the font
// manager, inside two of its own layers: the layer at itemsLayer is drawn
// as the item texts and the layer at selectionLayer as the backgrounds of
// the hovered and the selected item. With both at -1 no item is drawn.
//
// Each item state (normal, selected, hovered, selected and hovered) has its
// own style: font, text format flags, text colour, background colour and
// background texture. PostLoad gives all four the font, format flags and
// colour of the items layer. Background textures hold one reference per
// style; they are dropped before a texture reload and taken again by name
// after it.
//
// Main thread only.
#include "core/FixedString.h"
#include "ui/UiHelpers.h"
#include "ui/widgets/ListWnd.h"
#include <cstdint>

namespace kyv {

// The drawing style of one item state.
struct StringListItemStyle {
    UiFontDesc font{-1, {}, true, -1.0f};
    uint32_t textFormatFlags = 0xA1;
    uint32_t textColor = 0xFFFFFFFF;
    uint32_t bgColor = 0xFFFFFFFF;
    FixedString<59> bgTextureName;
    int32_t bgTexture = -1;
};

class StringList : public ListWnd {
    KYV_DECLARE_CLASS(StringList)
public:
    enum ItemState : int32_t {
        kItemStateNormal = 0,
        kItemStateSelected = 1,
        kItemStateOverroled = 2,
        kItemStateSelectedOverroled = 3,
        // Style setters only: all four states.
        kItemStateAll = 4,
    };
    static constexpr int32_t kNumItemStates = 4;

    enum PropertyId : int32_t {
        kPropItemsLayer = 57,
        kPropSelectionLayer = 58,
    };

    StringList();
    ~StringList() override;

    const ClassInfo* GetClassInfo() const override;
    bool HasSavedProperties() const override;
    bool InitFromPrototype(Wnd* prototype) override;
    // The items layer and the selection layer are the list's; every other
    // layer is drawn as usual.
    void DrawLayer(const WndDrawContext& context, WndLayer* layer, int32_t index) override;
    bool PostLoad() override;
    void OnUiEvent(const UiEvent& event) override;

    // The symbol height of the state's font (vertical), or the width of the
    // text in it (horizontal); 0 without a font.
    float MeasureItem(int32_t index) override;
    // The text in the state's font, colour and format flags, clipped to the
    // visible part.
    void DrawItemRects(int32_t index, const UiRect& itemRect, const UiRect& visible) override;
    // As ListWnd's (F_DrawItem or DrawItemRects for each item inside the
    // clipped client area, in index order), with the scroll position and the
    // list's place on screen taken once per draw. While the items' starts and
    // ends both grow with the index (as they do unless extents or spacing are
    // negative), only the items from the first one reaching the clip to the
    // last one starting inside it are looked at.
    void DrawItems(const UiRect& client, const UiRect& clipped) override;
    // ListWnd's, then the order of the items is checked again when drawn.
    void UpdateItemPositions(int32_t first) override;

    void RegisterProperties() override;
    bool GetProperty(int32_t id, UiValue& out) const override;
    bool GetDefaultProperty(int32_t id, UiValue& out) const override;
    bool SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) override;
    void GetPropertyIds(std::vector<int32_t>& out) const override;
    void GetPropertyNames(std::vector<std::string>& out) const override;
    const UiPropertyDesc* FindPropertyByName(const char* name, bool exact) const override;
    const UiPropertyDesc* FindPropertyById(int32_t id) const override;

    // -1 for a null text.
    int32_t InsertItemText(const char* text, int32_t index);
    // Nothing for a null text.
    void SetItemText(int32_t index, const char* text);
    // The item's own text, or null for an index out of range.
    const char* GetItemText(int32_t index) const;
    // The lowest index whose text equals the text exactly; -1 when none.
    int32_t FindItemId(const char* text) const;
    // The client margins, the scroll bar's margins and the gap between the
    // client area and the bar, as given (values[0] to [8]: client left, top,
    // right, bottom, scroll left, top, right, bottom, gap), then RecalcLayot.
    void SetSpacing(const float values[9]);

    // 0 to 3 from the selected and the hovered item; 0 out of range.
    int32_t GetItemState(int32_t index) const;
    // Null for a state outside 0 to 3.
    const StringListItemStyle* GetItemStyle(int32_t state) const;

    // The setters act on one state (0 to 3), all four (4), or nothing.
    void SetItemsFontForState(int32_t fontHandle, int32_t state);
    void SetItemsTextFormatFlags(uint32_t flags, int32_t state);
    void SetItemsTextColor(uint32_t color, int32_t state);
    void SetItemsBgColor(uint32_t color, int32_t state);
    // The TEXTURE resource of that name (-1 when there is none); the name is
    // kept either way, so a later reload can find it.
    void SetItemsBgTextureForState(const char* name, int32_t state);

    int32_t GetItemsLayer() const { return m_itemsLayer; }
    int32_t GetSelectionLayer() const { return m_selectionLayer; }
    void SetItemsLayer(int32_t index) { m_itemsLayer = index; }
    void SetSelectionLayer(int32_t index) { m_selectionLayer = index; }

    // Backgrounds of the hovered, then the selected item (one background of
    // state 3 when they are the same item). clipped: the client rectangle on
    // screen cut by the clip rectangle.
    virtual void DrawSelection(const UiRect& clipped);
    virtual void DrawItemBackground(const UiRect& clipped, int32_t index, int32_t state);

    // Before and after a reload of textures.
    void ReleaseBgTextures();
    void ReacquireBgTextures();

private:
    // The states a setter acts on: [first, last); empty above 4.
    static bool StateRange(int32_t state, int32_t& first, int32_t& last);
    void SetBgTexture(StringListItemStyle& style, int32_t handle);

    // Whether every item starts and ends no earlier than the one before it,
    // checked once after the positions changed.
    bool ItemsInOrder();

    static UiPropertyTable s_stringListProperties;

    StringListItemStyle m_itemStyles[kNumItemStates];
    int32_t m_itemsLayer = -1;
    int32_t m_selectionLayer = -1;
    bool m_orderKnown = false;
    bool m_inOrder = false;
    int32_t m_orderCount = -1; // the number of items when the order was checked
};

} // namespace kyv
