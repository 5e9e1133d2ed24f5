#pragma once
// Shared constants of the UI: object handles, UI resource types and their
// handles, the interface ids of UI objects and the event delivery modes.
#include <cstdint>

namespace kyv {

// UI object handles: slot + generation * 1024. -1 is no object (as an event
// target: every subscriber); -2 is the UI manager itself as an event sender
// or receiver. The root window and the tool-tip window live under fixed
// reserved handles.
constexpr int32_t kUiNoHandle = -1;
constexpr int32_t kUiManagerHandle = -2;
constexpr int32_t kUiRootHandle = 0;
constexpr int32_t kUiTooltipHandle = 1;
constexpr int32_t kUiObjSlotCount = 1024;
constexpr int32_t kUiObjSlotMask = 0x3ff;
constexpr int32_t kUiObjGenerationShift = 10;

// UI resource types: one bit each; the type index is the bit number. The
// names resource lists use are the words of UiResourceManager::TypeFromName.
constexpr uint32_t kUiResString = 0x1;
constexpr uint32_t kUiResTexture = 0x2;
constexpr uint32_t kUiResFrame = 0x4;
constexpr uint32_t kUiResObj = 0x8;
constexpr uint32_t kUiResCursor = 0x10;
constexpr uint32_t kUiResScript = 0x20;
constexpr uint32_t kUiResPrototype = 0x40;
constexpr uint32_t kUiResColor = 0x80;
constexpr uint32_t kUiResSound = 0x100;
constexpr uint32_t kUiResDynTexture = 0x200;
constexpr uint32_t kUiResEffect = 0x400;
constexpr int32_t kUiResTypeCount = 11;

// UI resource handles: type index << 24 | generation << 16 | slot; -1 none.
constexpr int32_t kUiNoResource = -1;
inline int32_t UiResourceSlot(int32_t handle) { return handle & 0xffff; }
inline int32_t UiResourceGeneration(int32_t handle) { return (handle >> 16) & 0xff; }
inline int32_t UiResourceTypeIndex(int32_t handle) { return handle >> 24; }
inline int32_t MakeUiResourceHandle(int32_t typeIndex, int32_t generation, int32_t slot) {
    return int32_t((uint32_t(typeIndex) << 24) | (uint32_t(generation & 0xff) << 16) | uint32_t(slot & 0xffff));
}

// Interface ids answered by UiObj::GetInterface.
enum class UiInterfaceId : int32_t {
    Any = -1,
    HierarchyNode = 0,
    ScreenItem = 1,
    Properties = 3,
    EventSubscriber = 4,
    Loadable = 5,
    UserData = 6,
};

// How a UI event travels: later in this frame, next frame, or at once. Any
// other value means next frame.
constexpr int32_t kUiDeliverThisFrame = 0;
constexpr int32_t kUiDeliverNextFrame = 1;
constexpr int32_t kUiDeliverImmediate = 2;

// The virtual screen every UI geometry is given in.
constexpr float kUiScreenWidth = 1024.0f;
constexpr float kUiScreenHeight = 768.0f;

} // namespace kyv
