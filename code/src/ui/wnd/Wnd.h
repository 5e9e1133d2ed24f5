#pragma once
// Wnd: the base window class of the script-described user interface.
//
// A window is a rectangle relative to its parent (virtual-screen units of
// the 1024 by 768 screen), a style word, up to fourteen appearance lists of
// owned layers, a tree of child windows, named properties, typed user
// values, named animations and sounds, an optional cursor and tooltip text,
// and a script table. Widgets derive from it and override its virtual
// operations.
//
// Script first: an overridable operation that has a callback record (see
// UiScriptCallbacks.h) first looks its F_ function up in the window's
// script table; when the table has it, the function runs instead of the
// built-in body (a boolean operation then answers the script's boolean,
// false for none).
//
// Screen presence: a window is on screen while it or one of its ancestors
// is the root window (handle 0). Linking a subtree under an on-screen
// window runs the show chain over it (top-down), unlinking runs the hide
// chain; both may be vetoed by the windows or their scripts. A window whose
// removal is refused without force stays linked in delayed removal while
// its hide animations play, and leaves when they end.
//
// Children are linked into the tree but owned by the UI object table; a
// window releases the children still linked when it is shut down.
//
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "core/FixedString.h"
#include "core/Math.h"
#include "script/ScriptDict.h"
#include "ui/UiHelpers.h"
#include "ui/UiObj.h"
#include "ui/UiValue.h"

namespace kyv {

class Wnd;
class WndLayer;
class TextLayer;
class Animation;
class UiSound;
class EffectsPool;
class PacketDrawing;
class VertexStream;
struct UiEvent;
struct UiCallbackInfo;

// Callback indices of the window operations that put the script first
// (UiScriptCallbacks.cpp registers their records).
enum WndCallbackIndex : int32_t {
    kWndCbInit = 0,
    kWndCbShutdown = 1,
    kWndCbDrawLayer = 2,
    kWndCbOnBeforeAddChild = 31,
    kWndCbOnAfterAddChild = 32,
    kWndCbOnBeforeRemoveChild = 33,
    kWndCbOnAfterRemoveChild = 34,
    kWndCbOnBeforeShowOnScreen = 35,
    kWndCbOnAfterShowOnScreen = 36,
    kWndCbOnBeforeHideFromScreen = 37,
    kWndCbOnAfterHideFromScreen = 38,
    kWndCbSubscribeOnEvents = 39,
    kWndCbUnsubscribeFromEvents = 40,
    kWndCbPostLoad = 41,
    kWndCbOnResetDevice = 43,
    kWndCbOnBeforeAddToParent = 44,
    kWndCbOnAfterAddToParent = 45,
    kWndCbOnBeforeRemoveFromParent = 46,
    kWndCbOnAfterRemoveFromParent = 47,
    kWndCbUpdateAppearance = 53,
    kWndCbCanUnlinkNow = 54,
    kWndCbOnScreenPosChanged = 55,
    kWndCbOnSizeChanged = 56,
    kWndCbDraw = 57,
};

// The UI event an animation sends when it stops (value 1: its id).
constexpr int32_t kWndEvAnimationStop = 17;

// What a window's drawing receives: its rectangle on the screen and the
// clip rectangle (screen space).
struct WndDrawContext {
    UiRect rect;
    UiRect clip;
};

// A property of a window class: its id (unique across all classes), its
// name (the description key) and its flags (1 loadable, 2 saved).
struct UiPropertyDesc {
    int32_t id = -1;
    const char* name = nullptr;
    int32_t flags = 0;
};

// One window class's properties, filled once by the class's first
// RegisterProperties.
class UiPropertyTable {
public:
    void Add(int32_t id, const char* name, int32_t flags);
    bool IsFilled() const { return m_filled; }
    void SetFilled() { m_filled = true; }
    // Set when a property with flags 2 was added.
    bool HasSaved() const { return m_hasSaved; }
    const UiPropertyDesc* FindById(int32_t id) const;
    // exact: byte-wise equal; else equal ignoring the case of A to Z.
    const UiPropertyDesc* FindByName(const char* name, bool exact) const;
    const std::vector<UiPropertyDesc>& GetEntries() const { return m_entries; }

private:
    std::vector<UiPropertyDesc> m_entries;
    bool m_filled = false;
    bool m_hasSaved = false;
};

// Interface 0: the tree node. It keeps the links; its own bodies link and
// unlink without notifications and answer every notification with consent.
// Wnd overrides the changes and the notifications.
class UiHierarchyNode : public UiObjInterface {
public:
    static constexpr UiInterfaceId kInterfaceId = UiInterfaceId::HierarchyNode;
    // Releases a child the node no longer keeps (windows: through the UI
    // manager's RemoveUiObj of its handle).
    using ReleaseCallback = void (*)(Wnd* child);

    ~UiHierarchyNode() override = default;

    virtual bool AddChild(Wnd* child, bool force, bool append);
    virtual bool RemoveChild(Wnd* child, bool force);
    virtual void RemoveAllChildren(bool release);
    virtual Wnd* GetParent() const { return m_parent; }
    virtual Wnd* GetFirstChild() const { return m_firstChild; }
    virtual Wnd* GetLastChild() const { return m_lastChild; }
    virtual Wnd* GetNextSibling() const { return m_nextSibling; }
    virtual Wnd* GetPrevSibling() const { return m_prevSibling; }
    virtual bool IsDirectChild(const Wnd* window) const;
    // The window is this node's parent, grandparent or a further ancestor.
    virtual bool IsChildOf(const Wnd* window) const;
    // False while locked, for a window that is not a direct child, or (two
    // windows) for the same window twice; true without change when the
    // child already stands there.
    virtual bool MoveChildToFirstPosition(Wnd* child);
    virtual bool MoveChildToLastPosition(Wnd* child);
    virtual bool MoveChildBefore(Wnd* child, Wnd* other);
    virtual bool MoveChildAfter(Wnd* child, Wnd* other);
    virtual bool OnBeforeAddChild(Wnd* child, bool force);
    virtual void OnAfterAddChild(Wnd* child);
    virtual bool OnBeforeRemoveChild(Wnd* child, bool force);
    virtual void OnAfterRemoveChild(Wnd* child);
    virtual bool OnBeforeAddToParent(Wnd* parent, bool force);
    virtual void OnAfterAddToParent();
    virtual bool OnBeforeRemoveFromParent(bool force);
    virtual void OnAfterRemoveFromParent(Wnd* parent);

    bool IsLocked() const { return m_locked; }
    bool OwnsChildren() const { return m_ownsChildren; }
    void SetOwnsChildren(bool owns) { m_ownsChildren = owns; }
    void SetReleaseCallback(ReleaseCallback callback) { m_releaseChild = callback; }

protected:
    // The window this node is (a node is always a window's base).
    Wnd* SelfWnd();
    const Wnd* SelfWnd() const;
    // Plain link changes: no vetoes, no notifications.
    void LinkChild(Wnd* child, bool append) { LinkChildBefore(child, append ? nullptr : m_firstChild); }
    // Links an unlinked child before `next` (a direct child), or last for null.
    void LinkChildBefore(Wnd* child, Wnd* next);
    void UnlinkChild(Wnd* child);
    // Releases a child through the callback, or deletes it without one.
    void ReleaseChild(Wnd* child);

    bool m_locked = false; // all children are being removed: none can be added
    Wnd* m_parent = nullptr;
    Wnd* m_firstChild = nullptr;
    Wnd* m_lastChild = nullptr;
    Wnd* m_nextSibling = nullptr;
    Wnd* m_prevSibling = nullptr;
    bool m_ownsChildren = true;
    ReleaseCallback m_releaseChild = nullptr;
};

// Interface 1: what the screen sees of a window.
class IUiScreenItem : public UiObjInterface {
public:
    static constexpr UiInterfaceId kInterfaceId = UiInterfaceId::ScreenItem;
    virtual void Draw(const WndDrawContext& context) = 0;
    virtual UiRect GetRect() const = 0;
    virtual void SetRect(const UiRect& rect) = 0;
    virtual bool IsOnScreen() const = 0;
    virtual bool OnBeforeShowOnScreen(bool force) = 0;
    virtual void OnAfterShowOnScreen() = 0;
    virtual bool OnBeforeHideFromScreen(bool force) = 0;
    virtual void OnAfterHideFromScreen() = 0;
    virtual void OnResetDevice() = 0;
};

// Interface 3: named properties, set from descriptions and scripts.
class IUiProperties : public UiObjInterface {
public:
    static constexpr UiInterfaceId kInterfaceId = UiInterfaceId::Properties;
    virtual void RegisterProperties() = 0;
    virtual bool GetProperty(int32_t id, UiValue& out) const = 0;
    virtual bool GetDefaultProperty(int32_t id, UiValue& out) const = 0;
    // refWidth x refHeight: the reference screen the value's lengths are in.
    virtual bool SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) = 0;
    virtual int32_t GetPropertyIdByName(const char* name) const = 0;
    virtual const char* GetPropertyName(int32_t id) const = 0;
    virtual int32_t GetPropertyFlags(int32_t id) const = 0;
    virtual void GetPropertyIds(std::vector<int32_t>& out) const = 0;
    virtual void GetPropertyNames(std::vector<std::string>& out) const = 0;
    virtual const UiPropertyDesc* FindPropertyByName(const char* name, bool exact) const = 0;
    virtual const UiPropertyDesc* FindPropertyById(int32_t id) const = 0;
};

// Interface 5: loading from a description table.
class IUiLoadable : public UiObjInterface {
public:
    static constexpr UiInterfaceId kInterfaceId = UiInterfaceId::Loadable;
    virtual bool LoadFromDef(const ScriptDict& table, const char* name, int32_t ignored) = 0;
    virtual bool PostLoad() = 0;
};

// The suffix of the description variants for a display of width x height
// ("3x4", "4x5", "9x16", "10x16", or "" for any other ratio).
const char* AspectSuffixForWindows(float width, float height);
// The name joined with the effect suffix of the reference screen nearest to
// the display's ratio ("name_16x9").
FixedString<123> AspectSuffixForEffects(const char* name);

class Wnd : public UiObj,
            public UiHierarchyNode,
            public IUiScreenItem,
            public IUiProperties,
            public IUiEventSubscriber,
            public IUiLoadable,
            public IUiUserData,
            public UiPlacedItem {
    KYV_DECLARE_CLASS(Wnd)
public:
    using Name = FixedString<59>;
    using TableName = FixedString<123>;

    static constexpr int32_t kMaxAppearances = 14;
    // The most user values a window keeps: scripts ask for a handful, and a
    // count from a faulty script must not exhaust the memory.
    static constexpr int32_t kMaxUserValues = 4096;
    // Built-in appearances.
    static constexpr int32_t kAppearanceNormal = 0;
    static constexpr int32_t kAppearanceFocused = 1;
    static constexpr int32_t kAppearanceGrayed = 2;

    // Style bits.
    static constexpr uint32_t kStyleNoOwnLayers = 0x1;
    static constexpr uint32_t kStyleMouseTransparent = 0x2;
    static constexpr uint32_t kStyleNotActivatable = 0x4;
    static constexpr uint32_t kStyleGrayed = 0x8;
    static constexpr uint32_t kStyleNewFrame = 0x10;
    static constexpr uint32_t kStylePassFocus = 0x20;
    static constexpr uint32_t kStyleFocusOnLButton = 0x40;
    static constexpr uint32_t kStyleFocusOnRButton = 0x80;
    static constexpr uint32_t kStyleFocusOnMButton = 0x100;
    static constexpr uint32_t kStyleNewFrameWhileAnimating = 0x200;
    static constexpr uint32_t kStyleNavigateHorz = 0x400;
    static constexpr uint32_t kStyleNavigateVert = 0x800;
    static constexpr uint32_t kStyleNavigateWrap = 0x1000;
    static constexpr uint32_t kStyleThreeAppearances = 0x2000;

    // Property ids of Wnd (derived classes use 12 and up).
    enum PropertyId : int32_t {
        kPropName = 0,
        kPropRect = 1,
        kPropStyle = 3,
        kPropCursor = 4,
        kPropCursorEnabled = 5,
        kPropActivationOrder = 6,
        kPropDefaultChild = 7,
        kPropOnShowAnimation = 8,
        kPropOnHideAnimation = 9,
        kPropTooltip = 10,
        kPropIsPrototype = 11,
    };

    // Default animation indices.
    static constexpr int32_t kHideAnimation = 0;
    static constexpr int32_t kShowAnimation = 1;

    Wnd();
    ~Wnd() override;

    // The interface of an id (-1 and 0 the tree node), null for any other.
    UiObjInterface* GetInterface(UiInterfaceId id) override;

    // ---- Main table --------------------------------------------------------
    const ClassInfo* GetClassInfo() const override;
    // A sibling of that name (possibly this window) is answered and nothing
    // changes; otherwise the name is replaced and null answered.
    Wnd* SetName(const char* name) override;
    bool Init() override;
    void Shutdown() override;
    virtual bool HasSavedProperties() const;
    virtual bool InitFromPrototype(Wnd* prototype);
    virtual void SetStyle(uint32_t style);
    virtual int32_t GetNumAppearances() const;
    virtual void UpdateAppearance();
    virtual const char* GetAppearanceName(int32_t id) const;
    virtual int32_t GetAppearanceIdByName(const char* name) const;
    virtual int32_t GetNumLayers() const;
    // Layer setters: value, layer index, appearance.
    virtual bool SetColor(uint32_t color, int32_t layer, int32_t appearance);
    virtual bool SetLayerRect(const UiRect& rect, int32_t layer, int32_t appearance);
    virtual bool SetLayerVisible(bool visible, int32_t layer, int32_t appearance);
    virtual bool SetFrame(const char* name, int32_t layer, int32_t appearance);
    virtual bool SetTexture(const char* name, int32_t layer, int32_t appearance);
    virtual bool SetTextureHandle(int32_t handle, int32_t layer, int32_t appearance);
    virtual bool SetTextureU0(float value, int32_t layer, int32_t appearance);
    virtual bool SetTextureV0(float value, int32_t layer, int32_t appearance);
    virtual bool SetTextureU1(float value, int32_t layer, int32_t appearance);
    virtual bool SetTextureV1(float value, int32_t layer, int32_t appearance);
    virtual bool SetTextureCoordinates(float u0, float v0, float u1, float v1, int32_t layer,
                                       int32_t appearance);
    virtual bool SetDefaultTextureCoordinates(int32_t layer, int32_t appearance);
    virtual bool SetMaskRect(const UiRect& rect, int32_t layer, int32_t appearance);
    virtual bool SetMaskTexture(const char* name, int32_t layer, int32_t appearance);
    virtual bool SetMaskTextureHandle(int32_t handle, int32_t layer, int32_t appearance);
    // SetTextHandle works on appearance 0 only, as DoSetText.
    virtual bool SetTextHandle(int32_t handle, int32_t layer, int32_t appearance);
    virtual bool SetFont(int32_t fontHandle, int32_t layer, int32_t appearance);
    virtual bool SetTextFormatFlags(uint32_t flags, int32_t layer, int32_t appearance);
    virtual bool SetTextCharSpacing(float value, int32_t layer, int32_t appearance);
    virtual bool SetTextWordSpacing(float value, int32_t layer, int32_t appearance);
    virtual bool SetTextLineSpacing(float value, int32_t layer, int32_t appearance);
    virtual bool SetBlendMode(int32_t mode, int32_t layer, int32_t appearance);
    // Layer getters (WndLayerGetters.cpp): layer index (-1: the first of the
    // getter's kind), appearance. The appearance's own layer, else with three
    // appearances the one borrowed along the fallback chain, else the default
    // (-1 colour, zero rectangles, invisible, blend 2, handles -1, null names,
    // coordinates 0, flags 0, spacings -666).
    uint32_t GetColor(int32_t layer, int32_t appearance) const;
    UiRect GetLayerRect(int32_t layer, int32_t appearance) const;
    bool IsLayerVisible(int32_t layer, int32_t appearance) const;
    int32_t GetBlendMode(int32_t layer, int32_t appearance) const;
    UiRect GetMaskRect(int32_t layer, int32_t appearance) const;
    int32_t GetFrame(int32_t layer, int32_t appearance) const;
    const char* GetFrameName(int32_t layer, int32_t appearance) const;
    int32_t GetTexture(int32_t layer, int32_t appearance) const;
    const char* GetTextureName(int32_t layer, int32_t appearance) const;
    int32_t GetMaskTexture(int32_t layer, int32_t appearance) const;
    const char* GetMaskTextureName(int32_t layer, int32_t appearance) const;
    float GetTextureU0(int32_t layer, int32_t appearance) const;
    float GetTextureV0(int32_t layer, int32_t appearance) const;
    float GetTextureU1(int32_t layer, int32_t appearance) const;
    float GetTextureV1(int32_t layer, int32_t appearance) const;
    int32_t GetFont(int32_t layer, int32_t appearance) const;
    uint32_t GetTextFormatFlags(int32_t layer, int32_t appearance) const;
    int32_t GetTextCharSpacing(int32_t layer, int32_t appearance) const;
    int32_t GetTextWordSpacing(int32_t layer, int32_t appearance) const;
    int32_t GetTextLineSpacing(int32_t layer, int32_t appearance) const;
    // The effect layer's pool at an index of appearance 0 (no fallback), or
    // null.
    EffectsPool* GetEffectsPool(int32_t layer) const;
    // The stream of a vertex-stream layer / the drawing of a packet layer
    // (read through the fallback), or null.
    VertexStream* GetVertexStream(int32_t layer, int32_t appearance) const;
    PacketDrawing* GetPacketDrawing(int32_t layer, int32_t appearance) const;
    // One member of the layer rectangle (read through the fallback) replaced
    // and written back with SetLayerRect.
    bool SetLayerLeft(int32_t layer, float value, int32_t appearance);
    bool SetLayerTop(int32_t layer, float value, int32_t appearance);
    bool SetLayerWidth(int32_t layer, float value, int32_t appearance);
    bool SetLayerHeight(int32_t layer, float value, int32_t appearance);
    // Input handlers: true when the input was consumed.
    virtual bool OnReservedInput1(int32_t a, int32_t b);
    virtual bool OnReservedInput2(int32_t a, int32_t b);
    virtual bool OnKeyboardKeyDown(int32_t key, int32_t flags);
    virtual bool OnKeyboardKeyUp(int32_t key, int32_t flags);
    virtual bool OnMouseLButtonDown(float x, float y, int32_t flags);
    virtual bool OnMouseLButtonUp(float x, float y, int32_t flags);
    virtual bool OnMouseRButtonDown(float x, float y, int32_t flags);
    virtual bool OnMouseRButtonUp(float x, float y, int32_t flags);
    virtual bool OnMouseMButtonDown(float x, float y, int32_t flags);
    virtual bool OnMouseMButtonUp(float x, float y, int32_t flags);
    virtual bool OnMouseLButtonClick(float x, float y, int32_t flags);
    virtual bool OnMouseRButtonClick(float x, float y, int32_t flags);
    virtual bool OnMouseMButtonClick(float x, float y, int32_t flags);
    virtual bool OnMouseLButtonDblClick(float x, float y, int32_t flags);
    virtual bool OnMouseRButtonDblClick(float x, float y, int32_t flags);
    virtual bool OnMouseMButtonDblClick(float x, float y, int32_t flags);
    virtual bool OnMouseMove(float x, float y, float dx, float dy, int32_t flags);
    virtual bool OnMouseWheel(int32_t delta, float x, float y, int32_t flags);
    virtual bool OnJoystickKeyDown(int32_t key, int32_t a, int32_t b);
    virtual bool OnJoystickKeyDown_1(int32_t key, int32_t a, int32_t b);
    virtual bool OnJoystickKeyUp(int32_t key, int32_t a, int32_t b);
    virtual bool OnJoystickKeyUp_1(int32_t key, int32_t a, int32_t b);
    virtual bool OnJoystickMove(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                                float y3, int32_t a, int32_t b, int32_t c);
    virtual bool OnJoystickMove_1(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                                  float y3, int32_t a, int32_t b, int32_t c);
    virtual void OnObtainKeyboardFocus();
    virtual void OnLostKeyboardFocus();
    virtual void OnCaptureMouse();
    virtual void OnReleaseMouseCapture();
    virtual bool OnMouseIn(float x, float y, int32_t flags);
    virtual bool OnMouseOut(int32_t flags);
    virtual void SetU(int32_t index, uint32_t value);
    virtual uint32_t GetU(int32_t index) const;
    virtual const char* GetSoundName(int32_t kind) const;
    virtual void SetSoundName(int32_t kind, const char* name);
    // The text operations work on appearance 0's text layer at the index
    // (-1: the first text layer) and answer false when there is none there;
    // the text layers of the other appearances there lay out again. The
    // appearance argument is not used.
    virtual bool DoSetText(const char* text, int32_t layer, int32_t appearance);
    virtual bool SetText(const char* text, int32_t layer, int32_t appearance);
    // The appearance whose layers stand in for a missing one, -1 none.
    virtual int32_t GetFallbackAppearance(int32_t appearance) const;
    virtual void DrawLayer(const WndDrawContext& context, WndLayer* layer, int32_t index);

    // ---- Overridable operations outside the main table ---------------------
    virtual bool CanUnlinkNow();
    virtual void OnScreenPosChanged(float oldX, float oldY);
    virtual void OnSizeChanged(float oldWidth, float oldHeight);

    // ---- UiHierarchyNode ---------------------------------------------------
    bool AddChild(Wnd* child, bool force, bool append) override;
    bool RemoveChild(Wnd* child, bool force) override;
    void RemoveAllChildren(bool release) override;
    bool OnBeforeAddChild(Wnd* child, bool force) override;
    void OnAfterAddChild(Wnd* child) override;
    bool OnBeforeRemoveChild(Wnd* child, bool force) override;
    void OnAfterRemoveChild(Wnd* child) override;
    bool OnBeforeAddToParent(Wnd* parent, bool force) override;
    void OnAfterAddToParent() override;
    bool OnBeforeRemoveFromParent(bool force) override;
    void OnAfterRemoveFromParent(Wnd* parent) override;
    // The first direct child in child order of exactly that name (null
    // matches the empty name), or null.
    Wnd* GetChildByName(const char* name) const;
    // The window of a live handle whose parent is this window, or null.
    Wnd* GetChildByUiHandle(int32_t handle) const;

    // ---- IUiScreenItem -----------------------------------------------------
    void Draw(const WndDrawContext& context) override;
    UiRect GetRect() const override { return m_rect; }
    void SetRect(const UiRect& rect) override;
    bool IsOnScreen() const override;
    bool OnBeforeShowOnScreen(bool force) override;
    void OnAfterShowOnScreen() override;
    bool OnBeforeHideFromScreen(bool force) override;
    void OnAfterHideFromScreen() override;
    void OnResetDevice() override;

    // ---- Geometry ----------------------------------------------------------
    void SetLeft(float value);
    void SetTop(float value);
    void SetWidth(float value);
    void SetHeight(float value);
    // The window's top-left corner on the virtual screen.
    Vec2 GetAbsolutePos() const;
    UiRect ToScreen(const UiRect& rect) const;
    UiRect ToWindow(const UiRect& rect) const;
    UiRect ToParent(const UiRect& rect) const;
    float XToScreen(float x) const;
    float YToScreen(float y) const;
    float XToWindow(float x) const;
    float YToWindow(float y) const;
    float XToParent(float x) const;
    float YToParent(float y) const;
    // UiPlacedItem.
    Vec2 GetPlacedPos() const override { return {m_rect.left, m_rect.top}; }
    Vec2 GetPlacedSize() const override { return {m_rect.width, m_rect.height}; }
    const UiPlacedItem* GetPlacedParent() const override;
    // The cached absolute position (as last checked).
    Vec2 GetCachedScreenPos() const { return {m_screenX, m_screenY}; }
    bool IsDeviceResetPending() const { return m_deviceResetPending; }

    // ---- IUiProperties -----------------------------------------------------
    void RegisterProperties() override;
    bool GetProperty(int32_t id, UiValue& out) const override;
    bool GetDefaultProperty(int32_t id, UiValue& out) const override;
    bool SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) override;
    int32_t GetPropertyIdByName(const char* name) const override;
    const char* GetPropertyName(int32_t id) const override;
    int32_t GetPropertyFlags(int32_t id) const override;
    void GetPropertyIds(std::vector<int32_t>& out) const override;
    void GetPropertyNames(std::vector<std::string>& out) const override;
    const UiPropertyDesc* FindPropertyByName(const char* name, bool exact) const override;
    const UiPropertyDesc* FindPropertyById(int32_t id) const override;

    // ---- IUiEventSubscriber ------------------------------------------------
    // Events 10 and 11 (before and after a resource reload).
    void SubscribeOnEvents() override;
    void UnsubscribeFromEvents() override;
    void OnUiEvent(const UiEvent& event) override;
    // OnUiEvent's answer: true when the event was handled.
    bool HandleUiEvent(const UiEvent& event);

    // ---- IUiLoadable (WndLoad.cpp) -----------------------------------------
    bool LoadFromDef(const ScriptDict& table, const char* name, int32_t ignored) override;
    bool PostLoad() override;

    // ---- IUiUserData -------------------------------------------------------
    ScriptDict* GetScriptTable() override { return &m_scriptTable; }
    void SetI(int32_t index, int32_t value) override;
    void SetF(int32_t index, float value) override;
    void SetB(int32_t index, bool value) override;
    void SetS(int32_t index, const char* value) override;
    void SetO(int32_t index, kyvUnk* value) override;
    void SetV(int32_t index, const Vec3& value) override;
    void SetQ(int32_t index, const Quat& value) override;
    int32_t GetI(int32_t index) const override;
    float GetF(int32_t index) const override;
    bool GetB(int32_t index) const override;
    const char* GetS(int32_t index) const override;
    kyvUnk* GetO(int32_t index) const override;
    Vec3 GetV(int32_t index) const override;
    Quat GetQ(int32_t index) const override;
    // Grows the values to count; a smaller count, or one above
    // kMaxUserValues, changes nothing.
    void SetNumUserData(int32_t count) override;
    int32_t GetNumUserData() const override { return int32_t(m_userValues.size()); }
    void SetUserDataSaveType(int32_t index, int32_t type) override;
    int32_t GetUserDataSaveType(int32_t index) const override;
    // The value at an index, or null.
    const UiValue* GetUserValue(int32_t index) const;

    // ---- Style and appearance ----------------------------------------------
    uint32_t GetStyle() const { return m_style; }
    int32_t GetAppearance() const { return m_appearance; }
    // Refuses an index not below GetNumAppearances.
    bool SetAppearance(int32_t appearance);
    // The layer list of an appearance, null outside the lists.
    std::vector<WndLayer*>* GetLayerList(int32_t appearance);
    const std::vector<WndLayer*>* GetLayerList(int32_t appearance) const;
    int32_t GetNumLayerLists() const { return m_numLayerLists; }
    // Sizes the appearance lists to count (at most 14; new lists empty).
    void SetNumLayerLists(int32_t count);
    // The layer at an index of an appearance's own list, or null.
    WndLayer* GetLayer(int32_t index, int32_t appearance) const;
    // The appearance's own layer at an index resolved with the type mask
    // (see ResolveLayerIndex) when it matches the mask; null otherwise (no
    // fallback).
    WndLayer* GetLayer(int32_t index, int32_t appearance, int32_t mask) const;
    // Deletes every layer of every appearance.
    void DeleteAllLayers();
    // The shown text and the text handle of appearance 0's text layer at an
    // index (-1: the first text layer): null and -1 when there is none.
    const char* GetText(int32_t layer) const;
    int32_t GetTextHandle(int32_t layer) const;
    // ---- Drawing (WndDraw.cpp) ---------------------------------------------
    // Layers first to first + count - 1 of the current appearance (own, else
    // borrowed along the fallback chain); invisible and missing ones are
    // skipped, owner-drawn ones go to the script's F_DrawLayer.
    void DrawLayers(int32_t first, int32_t count, const WndDrawContext& context);
    // The children in child order, each clipped to the context's clip; a
    // child whose script has F_Draw is drawn by it alone.
    void DrawChildren(const WndDrawContext& context);
    // One layer of the current appearance, when the index is a layer's and
    // the layer is visible (owner drawing not consulted).
    void DrawLayerByIndex(int32_t index, const WndDrawContext& context);
    int32_t GetFirstOverlayLayer() const { return m_firstOverlayLayer; }
    void SetFirstOverlayLayer(int32_t index) { m_firstOverlayLayer = index; }
    // A new blank layer of a type number owned by this window (CreateWndLayer),
    // or null.
    WndLayer* CreateLayer(int32_t type);
    // The index a layer operation works on: -1 stands for the first index
    // whose appearance-0 layer matches the type mask (-1 any type, else the
    // layer's type must share a bit with it); any other index must be below
    // GetNumLayers. -1 when none.
    int32_t ResolveLayerIndex(int32_t index, int32_t mask) const;
    // With three appearances: the first layer at the index along the
    // appearance's fallback chain, when it matches the mask; null otherwise
    // (and always without three appearances).
    WndLayer* FindLayerForAppearance(int32_t appearance, int32_t index, int32_t mask) const;
    // Every layer of every appearance re-applies its resize rule.
    void ResizeLayers(float newWidth, float newHeight, float oldWidth, float oldHeight);
    // The effect layers' post-load step (last index first); false when one
    // answered false.
    bool PostLoadEffectLayers();
    // Visible, updatable effect layers of appearance 0 advance their pools.
    void UpdateEffectLayers(float frameTime);
    // The effects of appearance 0's main effect layers take the window's
    // left and top as their position.
    void ValidateMainEffectPos();

    // ---- Cursor, tooltip, navigation ---------------------------------------
    void SetCursor(const char* name);
    const char* GetCursorName() const { return m_cursorName.c_str(); }
    int32_t GetCursorHandle() const { return m_cursor; }
    void EnableCursor(bool enabled) { m_cursorEnabled = enabled; }
    bool IsCursorEnabled() const { return m_cursorEnabled; }
    void SetTooltipText(const char* text);
    void SetTooltipTextHandle(int32_t handle);
    int32_t GetTooltipTextHandle() const { return m_tooltipHandle; }
    const char* GetTooltipText() const { return m_tooltipText.c_str(); }
    int32_t GetActivationOrder() const { return m_activationOrder; }
    void SetActivationOrder(int32_t order) { m_activationOrder = order; }

    // ---- Focus and navigation (WndInput.cpp) -------------------------------
    // The keyboard focus is the UI manager's; these choose where it goes.
    // Activatable: style without 0x4, or with 0x20 and a first activatable
    // child (such a window stands for that child).
    bool IsActivatable() const;
    // The direct child holding the focus, or whose direct child holds it.
    Wnd* GetActiveChild() const;
    // The direct child named by the default-child name when it is
    // activatable; null otherwise (an unknown name is ignored).
    Wnd* GetDefaultActivatableChild() const;
    const char* GetDefaultActivatableChildName() const { return m_defaultChild.c_str(); }
    // Stores the name (null as ""); when it changed to a non-empty name
    // while this window holds the focus with style 0x20, that child takes it.
    void SetDefaultActivatableChild(const char* name);
    // The default child; else the last activatable child of order 0; else
    // the last activatable child of order 0 or more. Children of order -1
    // are never chosen here.
    Wnd* GetFirstActivatableChild() const;
    // The next child by activation order from current (which must have an
    // order of 0 or more); children sharing current's order come first.
    // With wrap the far end is answered when nothing lies that way.
    Wnd* GetNextActivatableChildEx(const Wnd* current, bool forward, bool wrap) const;
    // A replacement for current (a direct child): the next child by order,
    // else by child order, else the previous by order, else by child order.
    Wnd* GetNextActivatableChild(const Wnd* current) const;
    // The next activatable sibling of current (a direct child) in child
    // order, continuing from the other end with wrap; null when the walk
    // comes back to current.
    Wnd* WalkActivatableSiblings(const Wnd* current, bool forward, bool wrap) const;
    // Moves the focus among the children for a navigation key of this
    // window's style. False for any other key, and when no child was
    // active and none can take the focus; true otherwise, also when the
    // focus could not move.
    bool MoveFocusByKey(int32_t key);
    // The focus goes to this window or its nearest activatable ancestor;
    // nothing when none is activatable.
    void FocusSelfOrAncestor();

    // ---- Sounds ------------------------------------------------------------
    // The sound of that name, made and appended when there is none; null for
    // a null or empty name.
    UiSound* AddSound(const char* name);
    UiSound* GetSound(const char* name) const;
    // Deletes the sound; the last sound takes its place.
    void RemoveSound(const char* name);
    void StopAllSounds();
    // Takes ownership: replaces the sound of the same name or is appended.
    void AdoptSound(UiSound* sound);
    const std::vector<UiSound*>& GetSounds() const { return m_sounds; }

    // ---- Animations --------------------------------------------------------
    // Takes ownership: replaces the animation of the same name (the old one
    // deleted) or is inserted in name order; ids follow the indices; the
    // window subscribes to event 17 (animation stop).
    void AddAnimation(Animation* animation);
    // Deletes every animation and forgets the playing ones.
    void DeleteAllAnimations();
    int32_t GetNumAnimations() const { return int32_t(m_animations.size()); }
    Animation* GetAnimationByName(const char* name) const;
    Animation* GetAnimationById(int32_t id) const;
    void StartAnimation(const char* name, float startFraction);
    // Starts one of the window's animations at a fraction of its length.
    void StartAnimationAt(Animation* animation, float fraction);
    void StopAnimation(Animation* animation);
    void StopAllAnimations();
    void UpdateAnimations(float t1, float t2);
    bool IsPlayingAnimation() const;
    int32_t GetNumPlayingAnimations() const { return int32_t(m_playingIds.size()); }
    Animation* GetPlayingAnimation(int32_t i) const;
    void SetDefaultAnimation(const char* name, int32_t index);
    const char* GetDefaultAnimationName(int32_t index) const;
    bool IsInDelayedUnlinkState() const { return m_delayedUnlink; }
    bool IsPlayingHidingAnimation() const { return m_hidingAnimation != -1; }

    // ---- Descriptions (WndLoad.cpp) ----------------------------------------
    // Binds the window to the table of a dotted name.
    void SetScriptTable(const char* dottedName);
    const char* GetScriptTableName() const { return m_scriptTableName.c_str(); }
    const char* GetPrototypeName() const { return m_prototypeName.c_str(); }
    void SetPrototypeName(const char* name) { m_prototypeName = name; }
    Wnd* GetPrototypeWnd() const;
    bool IsKindOfPrototype(const char* name) const;
    bool IsPrototype() const { return m_isPrototype; }
    // Gives a window made in code a description table under its name in UI.
    static void CreateWndScriptTable(Wnd* window, const char* name, const char* prototypeName);

protected:
    // Runs the F_ function of a callback index when the script table has it:
    // true when it ran. With a result the function's boolean lands there
    // (false for none).
    bool CallScript(int32_t callbackIndex, bool* result, ...);
    // The script-first forms of the operations the tree and show chains call
    // on other windows.
    static bool ScriptOnBeforeShowOnScreen(Wnd* window, bool force);
    static void ScriptOnAfterShowOnScreen(Wnd* window);
    static bool ScriptOnBeforeHideFromScreen(Wnd* window, bool force);
    static void ScriptOnAfterHideFromScreen(Wnd* window);
    static void ScriptOnScreenPosChanged(Wnd* window, float oldX, float oldY);
    static void ScriptUpdateAppearance(Wnd* window);
    void CheckScreenPos();
    void TryCompleteDelayedUnlink();
    void CancelDelayedUnlink();
    void OnHidingAnimationEnded();
    void SendShownHidden(int32_t eventId);
    // Appearance 0's text layer at an index (-1: the first text layer), or null.
    TextLayer* GetContentTextLayer(int32_t layer) const;
    // The text layers at a resolved index of the appearances but 0 lay out again.
    void MarkOtherTextLayoutsDirty(int32_t index);
    // Around a reload of textures or frames: the layers drop their resource
    // references and take them again by name (text layers excepted: they
    // follow the string reloads).
    void ReleaseLayerResources();
    void RestoreLayerResources();

    static UiPropertyTable s_properties;

    UiRect m_rect;
    uint32_t m_style = 0;
    int32_t m_numLayerLists = 1;
    std::vector<WndLayer*> m_layers[kMaxAppearances];
    int32_t m_cursor = -1;
    Name m_cursorName;
    bool m_cursorEnabled = true;
    struct UserValue {
        UiValue value;
        int32_t saveType = 0;
    };
    std::vector<UserValue> m_userValues;
    Name m_prototypeName;
    bool m_deviceResetPending = true;
    int32_t m_appearance = 0;
    int32_t m_activationOrder = -1;
    Name m_defaultChild;
    std::vector<Animation*> m_animations; // sorted by name; id = index
    std::vector<int32_t> m_playingIds;    // stopped entries -1 until compacted
    bool m_delayedUnlink = false;
    Name m_defaultAnimations[2]; // kHideAnimation, kShowAnimation
    int32_t m_hidingAnimation = -1;
    int32_t m_tooltipHandle = -1;
    int32_t m_firstOverlayLayer = -1;
    bool m_isPrototype = false;
    std::vector<UiSound*> m_sounds;
    ScriptDict m_scriptTable;
    TableName m_scriptTableName;
    float m_screenX = 0.0f;
    float m_screenY = 0.0f;
    std::string m_tooltipText;
    bool m_updatingAnimations = false;
};

} // namespace kyv
