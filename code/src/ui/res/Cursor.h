#pragma once
// A mouse pointer read from a CURSOR resource file: a name, one or more
// frame textures (TEXTURE resources looked up by name, each holding a
// reference), a size and hot spot in virtual-screen pixels and an animation
// speed. The UI manager advances the current frame with Update and shows the
// current frame's texture. Main thread only.
#include <cstdint>
#include <vector>

#include "core/ClassInfo.h"
#include "core/FixedString.h"

namespace kyv {

class Lexan;
class UiResourceManager;

class Cursor : public kyvUnk {
    KYV_DECLARE_CLASS(Cursor)
public:
    using Name = FixedString<59>;
    using TextureName = FixedString<56>;
    // A cursor block asking for more frames is refused.
    static constexpr int32_t kMaxFrames = 999;

    // Frame textures are looked up in resources; null means the UI manager's.
    explicit Cursor(UiResourceManager* resources = nullptr) : m_resources(resources) { SetClass(&s_classInfo); }
    ~Cursor() override { ReleaseFrames(); }

    // Reads the keys of a cursor block's section (the tokenizer stands
    // inside it; the section ends at the end of its text): "name", "texture",
    // "size" x y, "spot" x y, "numFrames", "fps"; other tokens are skipped.
    // False for an empty name or texture name or more than kMaxFrames
    // frames; otherwise the frames are
    // looked up again (one texture named as "texture" for fewer than two
    // frames, else "<texture>_01" .. "<texture>_NN"; -1 for a missing one).
    bool Load(Lexan& lexan);
    // Drops the frames' references and empties the list.
    void ReleaseFrames();
    // Moves the current frame on by fps x dt, wrapped into the frame count.
    void Update(float dt);
    // The current frame's texture handle, or -1 without frames.
    int32_t GetCurrentTexture() const { return GetTextureForFrame(GetCurFrame()); }
    // -1 for an index outside the frames.
    int32_t GetTextureForFrame(int32_t frame) const {
        return frame >= 0 && size_t(frame) < m_frames.size() ? m_frames[size_t(frame)] : -1;
    }
    int32_t GetCurFrame() const { return int32_t(m_curFrame); }
    // Nothing unless 0 <= frame < the frame count.
    void SetCurFrame(int32_t frame) {
        if (frame >= 0 && size_t(frame) < m_frames.size()) m_curFrame = float(frame);
    }

    const char* GetName() const { return m_name.c_str(); }
    int32_t GetNumFrames() const { return int32_t(m_frames.size()); }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    float GetSpotX() const { return m_spotX; }
    float GetSpotY() const { return m_spotY; }
    float GetFps() const { return m_fps; }
    void SetCurFrameValue(float frame) { m_curFrame = frame; }
    float GetCurFrameValue() const { return m_curFrame; }

private:
    UiResourceManager* Resources() const;

    Name m_name;
    std::vector<int32_t> m_frames; // TEXTURE handles, -1 for a missing one
    float m_width = 0.0f;
    float m_height = 0.0f;
    float m_spotX = 0.0f;
    float m_spotY = 0.0f;
    float m_fps = 0.0f;
    float m_curFrame = 0.0f;
    UiResourceManager* m_resources = nullptr;
};

} // namespace kyv
