// The game's text service over the engine's text subsystem (GameText.h).
#include "app/GameText.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/ClassInfo.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "text/DebugText.h"
#include "text/Font.h"
#include "text/FontInternal.h"
#include "text/FontManager.h"
#include "text/Locale.h"
#include "text/ScreenQuadBatch.h"
#include "text/WStr.h"
#include "platform/glyphs/Glyphs.h"
#include "render/CommandStream.h"
#include "render/RenderDevice.h"

namespace kyv {

namespace {

// The blend mode of a debug text run (DebugText_Flush pops it).
constexpr int32_t kDebugTextBlendMode = 2;

// Textures and geometries are made and freed on the main thread outside the
// frame: at start-up and at shutdown, when no render task runs. The main
// thread takes the device for them (the render task may have held it last).
void TakeDevice() {
    rend::BindDeviceToCurrentThread();
}

// The glyph layer's messages join the engine's log.
void LogGlyphMessage(int level, const char* text) {
    if (!text) return;
    if (level >= 2)
        KYV_LOG_ERROR("%s", text);
    else if (level == 1)
        KYV_LOG_WARNING("%s", text);
    else
        KYV_LOG_INFO("%s", text);
}

class GameTextService final : public TextService {
public:
    void LoadLocaleScripts() override { KyvLocale::LoadScripts(); }
    const char* GetSystemLanguageName() const override { return KyvLocale::GetSystemLanguageName(); }
    bool SetLanguage(const char* name) override { return KyvLocale::SetLanguage(name); }
    const char* GetLanguage() const override { return KyvLocale::GetLanguage(); }
    int32_t GetCodePage() const override { return KyvLocale::GetCodePage(); }

    // The classes before the manager (it is one of them); the faces before
    // Init, which builds the patterns' atlases from them on demand. A second
    // call keeps the manager there is.
    bool CreateFonts() override {
        if (GetFontManager()) return true;
        if (!RegisterTextClasses()) return false;
        const int32_t faces = RegisterTrueTypeFaces(kTrueTypeFacePattern);
        KYV_LOG_INFO("Fonts: %d TrueType faces registered from %s", faces, kTrueTypeFacePattern);
        TakeDevice();
        FontManager* manager = new FontManager();
        if (!manager) {
            KYV_LOG_ERROR("Fonts: no memory for the font manager");
            return false;
        }
        SetFontManager(manager);
        // "FontManager: was inited with errors" is the manager's own line;
        // what loaded stays usable, so the manager stays and counts as made.
        manager->Init(g_fntPatternsFile.GetString(), g_fntFontsPath.GetString());
        return true;
    }

    // An atlas keeps only its page textures, none of the layer's fonts: the
    // faces go after the manager.
    void DestroyFonts() override {
        if (FontManager* manager = GetFontManager()) {
            TakeDevice();
            SetFontManager(nullptr);
            delete manager;
        }
        ShutdownWStr();
        glyphs::UnregisterAllFaces();
        glyphs::SetGlyphLogHandler(nullptr);
    }

    // The batch before the debug text, which writes into it.
    bool CreateDebugText() override {
        if (m_debugText) return true;
        TakeDevice();
        if (!ScreenQuadBatch_Create()) return false;
        m_debugText = DebugText_Init();
        return m_debugText;
    }

    void DestroyDebugText() override {
        TakeDevice();
        DebugText_Shutdown();
        ScreenQuadBatch_Release();
        m_debugText = false;
    }

    // Rounded up, so that callers laying out columns by whole cells never
    // let the (fractional) pen run into the next column.
    void GetDebugCellSize(int& width, int& height) const override {
        width = 0;
        height = 0;
        if (!m_debugText || DebugText_GetFont() < 0) return;
        width = int(std::ceil(DebugText_GetCellWidth()));
        height = int(std::ceil(DebugText_GetCellHeight()));
    }

    void BeginDebugText() override {
        if (m_debugText) rend::PushBlendMode(kDebugTextBlendMode);
    }

    void DrawDebugText(float x, float y, uint32_t colour, const char* text) override {
        if (!m_debugText || !text) return;
        DebugText_CurrentColour = colour;
        DebugText_Print(text, x, y);
    }

    void FlushDebugText() override {
        if (m_debugText) DebugText_Flush();
    }

    void UploadScreenQuads() override { ScreenQuadBatch_Upload(); }

private:
    bool m_debugText = false; // between CreateDebugText and DestroyDebugText
};

GameTextService g_gameText;

bool RegisterOnce(ClassInfo& info) {
    return info.IsRegistered() || ClassInfo::Register(info);
}

} // namespace

TextService& GetGameTextService() {
    return g_gameText;
}

bool RegisterTextClasses() {
    return RegisterOnce(FontManager::s_classInfo) && RegisterOnce(FontInternal::s_classInfo) &&
           RegisterOnce(Font::s_classInfo) && RegisterOnce(WStr::s_classInfo);
}

int32_t RegisterTrueTypeFaces(const char* pattern) {
    // From here on the layer's messages join the log (DestroyFonts takes the
    // handler away again).
    glyphs::SetGlyphLogHandler(LogGlyphMessage);
    FileServer* server = GetFileServer();
    if (!server || !pattern) return 0;
    // The names first: reading files must not run inside the listing.
    std::vector<std::string> names;
    for (const char* name = server->FindFirst(pattern); name; name = server->FindNext())
        names.emplace_back(name);
    int32_t registered = 0;
    for (const std::string& name : names) {
        void* data = nullptr;
        uint32_t size = 0;
        if (!server->LoadFile(name.c_str(), &data, &size, nullptr)) {
            KYV_LOG_ERROR("Fonts: cannot read the face file %s", name.c_str());
            continue;
        }
        // The layer copies the bytes; a file it refuses gets its one ERROR,
        // naming the file, from the layer.
        if (glyphs::RegisterFaceMemory(data, size, name.c_str())) ++registered;
        ReadBuffers::Free(data);
    }
    return registered;
}

} // namespace kyv
