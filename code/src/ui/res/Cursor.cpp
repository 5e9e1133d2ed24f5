// Cursors (see Cursor.h).
#include "ui/res/Cursor.h"

#include <cmath>
#include <cstdio>

#include "core/Lexan.h"
#include "script/ScriptCall.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"

namespace kyv {

namespace {

// A size or spot value: floats as written, integers as unsigned numbers,
// anything else 0. The token is consumed either way.
float ReadCursorNumber(Lexan& lexan) {
    LexanToken token;
    if (!lexan.ReadToken(token) || !token.IsNumber()) return 0.0f;
    return token.GetFloat();
}

Cursor* CursorSelf(IScriptMethodCall& call) {
    // Argument 0 is the script object itself. The methods below test the result for null and then
    // push a neutral value or do nothing.
    return static_cast<Cursor*>(call.GetObject(0, Cursor::s_classInfo));
}

int CursorGetName(IScriptMethodCall& call) {
    Cursor* self = CursorSelf(call);
    call.PushString(self ? self->GetName() : nullptr);
    return 1;
}

int CursorGetTexture(IScriptMethodCall& call) {
    Cursor* self = CursorSelf(call);
    call.PushInt(self ? self->GetCurrentTexture() : kUiNoResource);
    return 1;
}

int CursorGetTextureForFrame(IScriptMethodCall& call) {
    Cursor* self = CursorSelf(call);
    // Argument 1 is the zero-based frame; one outside the list gives -1.
    call.PushInt(self ? self->GetTextureForFrame(call.GetInt(1)) : kUiNoResource);
    return 1;
}

// The getter is a template argument, so each instance is a plain function whose address fits the
// export table.
template <float (Cursor::*Get)() const> int CursorGetFloat(IScriptMethodCall& call) {
    Cursor* self = CursorSelf(call);
    call.PushFloat(self ? (self->*Get)() : 0.0f);
    return 1;
}

int CursorGetNumFrames(IScriptMethodCall& call) {
    Cursor* self = CursorSelf(call);
    call.PushInt(self ? self->GetNumFrames() : 0);
    return 1;
}

int CursorUpdate(IScriptMethodCall& call) {
    if (Cursor* self = CursorSelf(call)) self->Update(call.GetFloat(1));
    return 0;
}

int CursorGetCurFrame(IScriptMethodCall& call) {
    Cursor* self = CursorSelf(call);
    call.PushInt(self ? self->GetCurFrame() : 0);
    return 1;
}

int CursorSetCurFrame(IScriptMethodCall& call) {
    if (Cursor* self = CursorSelf(call)) self->SetCurFrame(call.GetInt(1));
    return 0;
}

const ScriptExportEntry s_cursorExports[] = {
    {"GetName", &CursorGetName},
    {"GetTexture", &CursorGetTexture},
    {"GetTextureForFrame", &CursorGetTextureForFrame},
    {"GetWidth", &CursorGetFloat<&Cursor::GetWidth>},
    {"GetHeight", &CursorGetFloat<&Cursor::GetHeight>},
    {"GetSpotPointX", &CursorGetFloat<&Cursor::GetSpotX>},
    {"GetSpotPointY", &CursorGetFloat<&Cursor::GetSpotY>},
    {"GetFps", &CursorGetFloat<&Cursor::GetFps>},
    {"GetNumFrames", &CursorGetNumFrames},
    {"Update", &CursorUpdate},
    {"GetCurFrame", &CursorGetCurFrame},
    {"SetCurFrame", &CursorSetCurFrame},
    {nullptr, nullptr},
};

} // namespace

KYV_IMPLEMENT_CLASS(Cursor, kyvUnk, s_cursorExports)

UiResourceManager* Cursor::Resources() const {
    // A manager given at construction goes first. Otherwise the UI manager is asked anew on each
    // call, and the result is null while there is none.
    if (m_resources) return m_resources;
    const UiManager* ui = UiManager::Get();
    return ui ? ui->GetResources() : nullptr;
}

bool Cursor::Load(Lexan& lexan) {
    TextureName textureName;
    int32_t frameCount = 1;
    LexanToken key;
    LexanToken value;
    // A token that is no known key is skipped alone, so a value after it is read as the next key.
    while (lexan.ReadToken(key)) {
        if (key.Equals("name")) {
            // A key without a value ends the reading, but what was read before it is still checked
            // and used below.
            if (!lexan.ReadToken(value)) break;
            m_name.Assign(value.m_begin, value.m_end);
        } else if (key.Equals("texture")) {
            if (!lexan.ReadToken(value)) break;
            textureName.Assign(value.m_begin, value.m_end);
        } else if (key.Equals("size")) {
            m_width = ReadCursorNumber(lexan);
            m_height = ReadCursorNumber(lexan);
        } else if (key.Equals("spot")) {
            m_spotX = ReadCursorNumber(lexan);
            m_spotY = ReadCursorNumber(lexan);
        } else if (key.Equals("numFrames")) {
            if (!lexan.ReadToken(value)) break;
            frameCount = value.GetInt();
        } else if (key.Equals("fps")) {
            if (!lexan.ReadToken(value)) break;
            m_fps = value.GetFloat();
        }
    }
    // Tested before the old frames are released, so a refused block leaves the frame list as it
    // was, though name, size, spot and speed may already have changed. A count of zero or less
    // passes and means a single texture.
    if (m_name.IsEmpty() || textureName.IsEmpty() || frameCount > kMaxFrames) return false;

    ReleaseFrames();
    m_curFrame = 0.0f;
    UiResourceManager* resources = Resources();
    auto lookUp = [resources](const char* name) {
        return resources ? resources->GetResourceHandleByName(int32_t(kUiResTexture), name, true) : kUiNoResource;
    };
    if (frameCount < 2) {
        m_frames.push_back(lookUp(textureName.c_str()));
    } else {
        // Frame names fit: 56 characters, an underscore and at most 10 digits.
        char name[72];
        m_frames.reserve(size_t(frameCount));
        for (int32_t i = 1; i <= frameCount; ++i) {
            // Two digits are a minimum, not a limit: "arrow" with 120 frames gives arrow_01 up to
            // arrow_99, then arrow_100 to arrow_120.
            std::snprintf(name, sizeof name, "%s_%02d", textureName.c_str(), int(i));
            // A missing texture still takes its place in the list, so the later frames keep their
            // index and the animation its length.
            m_frames.push_back(lookUp(name));
        }
    }
    return true;
}

void Cursor::ReleaseFrames() {
    // With no frames the manager is not looked up at all, so the destructor of an empty cursor
    // does not touch the UI manager.
    UiResourceManager* resources = m_frames.empty() ? nullptr : Resources();
    if (resources) {
        for (int32_t handle : m_frames) resources->ReleaseResourceHandle(handle);
    }
    m_frames.clear();
}

void Cursor::Update(float dt) {
    if (m_frames.empty()) return;
    const float count = float(m_frames.size());
    // The position keeps its fraction, so steps shorter than a frame add up; GetCurFrame cuts it
    // to a whole index.
    const float t = m_curFrame + m_fps * dt;
    // Takes off whole rounds. With 4 frames, 10 fps and dt 0.1, position 3.5 becomes 4.5 and wraps
    // to 0.5. At -10 fps, 0.5 becomes -0.5, and the next line lifts it to 3.5.
    float wrapped = t - count * std::trunc(t / count);
    // A backward step wraps to the end; a non-finite one restarts: the
    // frame always stays inside the list.
    if (wrapped < 0.0f) wrapped += count;
    // The upper test matters after the lift as well: a tiny negative value plus the count can
    // round to the count itself, which is one past the last frame.
    m_curFrame = std::isfinite(wrapped) && wrapped >= 0.0f && wrapped < count ? wrapped : 0.0f;
}

} // namespace kyv
