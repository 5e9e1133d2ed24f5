// The UI manager's cursors: the default and the current cursor, the device
// cursor and the cursor the UI draws itself (see UiManager.h).
#include <algorithm>
#include <cmath>

#include "platform/gfx/GfxDevice.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/draw/UiDrawer.h"
#include "ui/res/Cursor.h"
#include "ui/res/UiResourceKinds.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

namespace {

// The device texture of a texture resource's handle, or null.
gfx::Texture* DeviceTexture(int32_t handle) {
    // Each step of the chain may be null, which ends in a null result.
    const UiResourceTexture* resource = UiDrawer::FindTexture(handle);
    const rend::Texture* texture = resource ? resource->GetTexture() : nullptr;
    gfx::BaseTexture* base = texture && texture->map ? texture->map->texture : nullptr;
    // The type is checked before the cast, because the base pointer may refer to another kind of
    // device texture.
    return base && base->GetType() == gfx::ResourceType::Texture ? static_cast<gfx::Texture*>(base) : nullptr;
}

// A hot-spot coordinate as the device takes it: whole pixels, never below 0.
uint32_t HotSpotPixel(float value) {
    // 12.7 gives 12 and -3 gives 0. The cap at 65535 keeps the conversion to an integer in range,
    // and NaN fails the comparison and gives 0.
    return value > 0.0f ? uint32_t(std::min(value, 65535.0f)) : 0u;
}

void ShowDeviceCursor(bool show) {
    if (gfx::Device* device = rend::Globals().device) device->ShowCursor(show);
}

} // namespace

// Checks the resource's kind before casting, so a stale handle or one of another kind gives null.
// UpdateCursor relies on this to test whether a handle is usable.
Cursor* UiManager::FindCursor(int32_t handle) const {
    if (handle == kUiNoResource || !m_resources) return nullptr;
    const IUiResource* resource = m_resources->GetResource(handle);
    if (!resource || uint32_t(resource->GetResourceType()) != kUiResCursor) return nullptr;
    const UiResourceCursor* cursor = KyvCast<UiResourceCursor>(resource);
    return cursor ? cursor->GetCursor() : nullptr;
}

void UiManager::SetDefaultCursor(const char* name) {
    if (!m_resources) return;
    // The manager holds one reference on its default cursor: the old one is given back here and
    // the lookup below takes the new one.
    m_resources->ReleaseResourceHandle(m_defaultCursor);
    m_defaultCursor = m_resources->GetResourceHandleByName(int32_t(kUiResCursor), name, true);
}

const char* UiManager::GetDefaultCursorName() const {
    const Cursor* cursor = FindCursor(m_defaultCursor);
    return cursor ? cursor->GetName() : "";
}

const char* UiManager::GetCurrentCursorName() const {
    const Cursor* cursor = FindCursor(m_currentCursor);
    return cursor ? cursor->GetName() : "";
}

// Chooses the cursor afresh on each call: first that of the window under the mouse, if it enables
// cursors and its handle is a real cursor, then the default, else none. With cursors disabled,
// none is chosen.
void UiManager::UpdateCursor(float dt) {
    if (!m_resources) return;
    m_resources->ReleaseResourceHandle(m_currentCursor);
    m_currentCursor = kUiNoResource;
    if (m_cursorEnabled) {
        const Wnd* target = GetWnd(GetMouseTarget());
        if (target && target->IsCursorEnabled() && FindCursor(target->GetCursorHandle()))
            m_currentCursor = target->GetCursorHandle();
        else if (FindCursor(m_defaultCursor))
            m_currentCursor = m_defaultCursor;
        // This reference is given back at the start of the next call.
        m_resources->ReferenceResourceHandle(m_currentCursor);
    }

    Cursor* cursor = FindCursor(m_currentCursor);
    // The software cursor animates as the device one does.
    if (cursor) cursor->Update(dt);
    if (!m_dxCursorEnabled) {
        // The UI draws the cursor: the device's would show beside it.
        ShowDeviceCursor(false);
        // Forgetting the device's cursor makes the comparison at the end fail once the device
        // cursor is in use again, so its image is set anew.
        m_deviceCursor = kUiNoResource;
        return;
    }
    ShowDeviceCursor(cursor != nullptr);
    if (!cursor) {
        m_deviceCursor = kUiNoResource;
        return;
    }
    // The image is set only when the cursor or its frame changed. The Update above may have moved
    // the frame on, which is how an animated cursor reaches the device.
    if (m_deviceCursor != m_currentCursor || m_deviceCursorFrame != cursor->GetCurFrame())
        SetDeviceCursorImage();
}

void UiManager::SetDeviceCursorImage() {
    const Cursor* cursor = FindCursor(m_currentCursor);
    if (!cursor) return;
    // Recorded before the texture is looked up, so a frame without one is not tried again on each
    // update.
    m_deviceCursor = m_currentCursor;
    m_deviceCursorFrame = cursor->GetCurFrame();
    // A frame without a texture keeps the image the device has.
    if (gfx::Texture* texture = DeviceTexture(cursor->GetCurrentTexture()))
        rend::SetCursorTexture(texture, HotSpotPixel(cursor->GetSpotX()), HotSpotPixel(cursor->GetSpotY()));
}

void UiManager::DrawCursor() {
    if (m_dxCursorEnabled || !m_drawer) return;
    const Cursor* cursor = FindCursor(m_currentCursor);
    if (!cursor) return;
    // Places the hot spot under the mouse: with the mouse at (100, 50) and the spot at (4, 2), the
    // left top corner is (96, 48).
    const UiRect rect{m_mouseX - cursor->GetSpotX(), m_mouseY - cursor->GetSpotY(), cursor->GetWidth(),
                      cursor->GetHeight()};
    // Draws the whole texture, from (0, 0) to (1, 1), in opaque white.
    m_drawer->DrawQuad(UiRect{0.0f, 0.0f, 1024.0f, 768.0f}, cursor->GetCurrentTexture(), 0xFFFFFFFFu, 0.0f,
                       0.0f, 1.0f, 1.0f, rect);
}

void UiManager::MoveDeviceCursor() {
    if (!m_dxCursorEnabled) return;
    const Cursor* cursor = FindCursor(m_currentCursor);
    if (!cursor) return;
    gfx::Texture* texture = DeviceTexture(cursor->GetCurrentTexture());
    // The position is set only for textures that the renderer says need placing.
    if (!texture || !rend::CursorNeedsPlacing(texture)) return;
    // Clamped to the 1024 x 768 area DrawCursor also uses, then cut to whole pixels: 1030.5 gives
    // 1024 and 300.9 gives 300.
    rend::SetCursorPosition(int32_t(std::clamp(m_mouseX, 0.0f, 1024.0f)),
                            int32_t(std::clamp(m_mouseY, 0.0f, 768.0f)));
}

} // namespace kyv
