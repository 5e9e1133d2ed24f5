// The texture, frame, cursor, object and effect resources: their payloads,
// class records and script methods (see UiResourceKinds.h).
#include "ui/res/UiResourceKinds.h"

#include "render/Texture.h"
#include "script/ScriptCall.h"
#include "ui/UiManager.h"
#include "ui/anim/SpriteAnim.h"
#include "ui/draw/WndFrame.h"
#include "ui/res/Cursor.h"

namespace kyv {

// --- Payloads ----------------------------------------------------------------------------------

void UiResourceTexture::Unload() {
    if (m_texture) rend::ReleaseTexture(m_texture);
    // Cleared so that a second Unload, or the next SetTexture, does not release the same reference
    // twice.
    m_texture = nullptr;
}

void UiResourceTexture::SetTexture(rend::Texture* texture) {
    // The payload holds exactly one reference to its texture, so setting the same one again must
    // not add another.
    if (texture == m_texture) return;
    // The payload takes its own reference and the caller keeps the one it had. It is taken before
    // the old texture is let go.
    if (texture) texture->refs.fetch_add(1, std::memory_order_acq_rel);
    Unload();
    m_texture = texture;
}

void UiResourceWndFrame::Unload() {
    // The member is emptied before the frame is destroyed, so code reached from its destructor
    // finds no half-dead frame here.
    WndFrame* frame = m_frame;
    m_frame = nullptr;
    kyvUnk::Destroy(frame);
}

void UiResourceWndFrame::SetFrame(WndFrame* frame) {
    // The payload takes the frame over without counting references, so the caller must not destroy
    // it afterwards. Without this test, setting the same frame again would destroy it and then
    // store the dead pointer.
    if (frame == m_frame) return;
    Unload();
    m_frame = frame;
}

void UiResourceCursor::Unload() {
    // Detached first, as with the frame, so that nothing can reach the cursor through the payload
    // while it is destroyed.
    Cursor* cursor = m_cursor;
    m_cursor = nullptr;
    kyvUnk::Destroy(cursor);
}

void UiResourceCursor::SetCursor(Cursor* cursor) {
    // Ownership passes to the payload here too, and the same cursor must not be unloaded and then
    // stored again.
    if (cursor == m_cursor) return;
    Unload();
    m_cursor = cursor;
}

void UiResourceObj::Unload() {
    // The object is known only by its handle, and removing it is left to the UI manager. Without a
    // manager the handle is just forgotten.
    const int32_t handle = m_handle;
    m_handle = kUiNoHandle;
    if (handle == kUiNoHandle) return;
    if (UiManager* ui = UiManager::Get()) ui->RemoveUiObj(handle);
}

void UiResourceEffect::Unload() {
    SpriteAnimData* data = m_data;
    m_data = nullptr;
    if (!data) return;
    // The data gives up what it holds before its memory goes. The plain delete means that SetData
    // must be given an object made with new.
    data->Release();
    delete data;
}

void UiResourceEffect::SetData(SpriteAnimData* data) {
    // Guards the owned pointer: unloading it and then keeping it would leave a deleted object in
    // m_data.
    if (data == m_data) return;
    Unload();
    m_data = data;
}

// --- Script methods ----------------------------------------------------------------------------

namespace {

template <class T> T* KindSelf(IScriptMethodCall& call) {
    // Argument 0 is the script object, asked for as class T; callers test for null and then push a
    // default.
    return static_cast<T*>(call.GetObject(0, T::s_classInfo));
}

// The coordinate is chosen by a pointer to member at compile time, so one body serves all four
// corner values.
template <float UiResourceTexture::*Member> int TextureGetCoord(IScriptMethodCall& call) {
    const UiResourceTexture* self = KindSelf<UiResourceTexture>(call);
    call.PushFloat(self ? self->*Member : 0.0f);
    return 1;
}

int TextureIsHorizontalWrap(IScriptMethodCall& call) {
    const UiResourceTexture* self = KindSelf<UiResourceTexture>(call);
    const rend::Texture* texture = self ? self->GetTexture() : nullptr;
    // Without a texture the answer is false, the same as for a texture that does not wrap.
    call.PushBool(texture && texture->AddressU() == rend::TADDR_Wrap);
    return 1;
}

int TextureIsVerticalWrap(IScriptMethodCall& call) {
    const UiResourceTexture* self = KindSelf<UiResourceTexture>(call);
    const rend::Texture* texture = self ? self->GetTexture() : nullptr;
    call.PushBool(texture && texture->AddressV() == rend::TADDR_Wrap);
    return 1;
}

template <bool Width> int TextureGetSize(IScriptMethodCall& call) {
    const UiResourceTexture* self = KindSelf<UiResourceTexture>(call);
    uint32_t width = 0, height = 0;
    // Both sizes start at zero, so a resource without a texture reports 0 for either.
    if (self && self->GetTexture()) rend::Texture::GetSize(self->GetTexture(), &width, &height);
    // The size goes to script as a float, though it is a whole number.
    call.PushFloat(float(Width ? width : height));
    return 1;
}

int TextureGetTextureFile(IScriptMethodCall& call) {
    const UiResourceTexture* self = KindSelf<UiResourceTexture>(call);
    const rend::Texture* texture = self ? self->GetTexture() : nullptr;
    // Script gets an empty string, not null, when the texture or its map is absent.
    call.PushString(texture && texture->map ? texture->map->name.c_str() : "");
    return 1;
}

int WndFrameResourceGetWndFrame(IScriptMethodCall& call) {
    const UiResourceWndFrame* self = KindSelf<UiResourceWndFrame>(call);
    // The payload goes on owning the frame, so the object script receives lives only until the
    // payload unloads or gets another frame.
    call.PushObject(self ? self->GetFrame() : nullptr);
    return 1;
}

int CursorResourceGetCursor(IScriptMethodCall& call) {
    const UiResourceCursor* self = KindSelf<UiResourceCursor>(call);
    // Ownership stays with the payload, as for the frame.
    call.PushObject(self ? self->GetCursor() : nullptr);
    return 1;
}

int ObjResourceGetObjHandle(IScriptMethodCall& call) {
    const UiResourceObj* self = KindSelf<UiResourceObj>(call);
    call.PushInt(self ? self->GetObjHandle() : kUiNoHandle);
    return 1;
}

// Width and height are two instances of one template, told apart by its flag. The null pair closes
// the list.
const ScriptExportEntry s_textureResourceExports[] = {
    {"GetU0", &TextureGetCoord<&UiResourceTexture::m_u0>},
    {"GetV0", &TextureGetCoord<&UiResourceTexture::m_v0>},
    {"GetU1", &TextureGetCoord<&UiResourceTexture::m_u1>},
    {"GetV1", &TextureGetCoord<&UiResourceTexture::m_v1>},
    {"IsHorizontalWrap", &TextureIsHorizontalWrap},
    {"IsVerticalWrap", &TextureIsVerticalWrap},
    {"GetTextureWidth", &TextureGetSize<true>},
    {"GetTextureHeight", &TextureGetSize<false>},
    {"GetTextureFile", &TextureGetTextureFile},
    {nullptr, nullptr},
};
const ScriptExportEntry s_wndFrameResourceExports[] = {{"GetWndFrame", &WndFrameResourceGetWndFrame}, {nullptr, nullptr}};
const ScriptExportEntry s_cursorResourceExports[] = {{"GetCursor", &CursorResourceGetCursor}, {nullptr, nullptr}};
const ScriptExportEntry s_objResourceExports[] = {{"GetObjHandle", &ObjResourceGetObjHandle}, {nullptr, nullptr}};

} // namespace

// Ties each payload class to its base class and its script table; the effect resource has no
// script methods of its own.
KYV_IMPLEMENT_CLASS(UiResourceTexture, IUiResource, s_textureResourceExports)
KYV_IMPLEMENT_CLASS(UiResourceWndFrame, IUiResource, s_wndFrameResourceExports)
KYV_IMPLEMENT_CLASS(UiResourceCursor, IUiResource, s_cursorResourceExports)
KYV_IMPLEMENT_CLASS(UiResourceObj, IUiResource, s_objResourceExports)
KYV_IMPLEMENT_CLASS(UiResourceEffect, IUiResource, kNoScriptExports)

} // namespace kyv
