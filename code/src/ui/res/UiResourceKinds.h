#pragma once
// The UI resource kinds beyond strings and colours: textures (also the
// dynamic textures the UI renders into), window frames, cursors, window
// objects (OBJ and PROTOTYPE) and sprite-animation effects. Each holds one
// payload, frees it on Unload and is read from its own file kind by the
// resource manager's readers (UiResourceReaders.cpp). Main thread only.
#include <cstdint>

#include "ui/UiResource.h"

namespace kyv {

namespace rend {
struct Texture;
}

class WndFrame;
class Cursor;
struct SpriteAnimData;

// TEXTURE and DYN_TEXTURE: a counted render texture and the region of it the
// resource covers, as fractions (0, 0, 1, 1 = the whole texture).
class UiResourceTexture : public IUiResource {
    KYV_DECLARE_CLASS(UiResourceTexture)
public:
    UiResourceTexture() { SetClass(&s_classInfo); }
    ~UiResourceTexture() override { UiResourceTexture::Unload(); }

    // Drops the texture reference.
    void Unload() override;
    rend::Texture* GetTexture() const { return m_texture; }
    // Takes the texture (a reference is taken when it differs from the held
    // one, whose reference goes).
    void SetTexture(rend::Texture* texture);

    float m_u0 = 0.0f;
    float m_v0 = 0.0f;
    float m_u1 = 1.0f;
    float m_v1 = 1.0f;

private:
    rend::Texture* m_texture = nullptr;
};

// FRAME: an owned window frame.
class UiResourceWndFrame : public IUiResource {
    KYV_DECLARE_CLASS(UiResourceWndFrame)
public:
    UiResourceWndFrame() { SetClass(&s_classInfo); }
    ~UiResourceWndFrame() override { UiResourceWndFrame::Unload(); }

    // Deletes the frame.
    void Unload() override;
    WndFrame* GetFrame() const { return m_frame; }
    // Takes ownership; a different held frame is deleted.
    void SetFrame(WndFrame* frame);

private:
    WndFrame* m_frame = nullptr;
};

// CURSOR: an owned cursor.
class UiResourceCursor : public IUiResource {
    KYV_DECLARE_CLASS(UiResourceCursor)
public:
    UiResourceCursor() { SetClass(&s_classInfo); }
    ~UiResourceCursor() override { UiResourceCursor::Unload(); }

    void Unload() override;
    Cursor* GetCursor() const { return m_cursor; }
    void SetCursor(Cursor* cursor);

private:
    Cursor* m_cursor = nullptr;
};

// OBJ and PROTOTYPE: the handle of a UI object (a window tree) built from a
// window description; Unload removes the object through the UI manager.
class UiResourceObj : public IUiResource {
    KYV_DECLARE_CLASS(UiResourceObj)
public:
    UiResourceObj() { SetClass(&s_classInfo); }
    ~UiResourceObj() override { UiResourceObj::Unload(); }

    void Unload() override;
    int32_t GetObjHandle() const { return m_handle; }
    void SetObjHandle(int32_t handle) { m_handle = handle; }

private:
    int32_t m_handle = -1;
};

// EFFECT: an owned sprite animation, played by effects.
class UiResourceEffect : public IUiResource {
    KYV_DECLARE_CLASS(UiResourceEffect)
public:
    UiResourceEffect() { SetClass(&s_classInfo); }
    ~UiResourceEffect() override { UiResourceEffect::Unload(); }

    // Releases and frees the data.
    void Unload() override;
    SpriteAnimData* GetData() const { return m_data; }
    // Takes ownership; a different held data is released and freed.
    void SetData(SpriteAnimData* data);

private:
    SpriteAnimData* m_data = nullptr;
};

} // namespace kyv
