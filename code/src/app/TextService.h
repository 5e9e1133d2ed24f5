#pragma once
// What the game application asks of fonts and text: the locale, the font
// manager, the screen quad batch and the debug text. The game's
// implementation is GameText.h's; the overlay, slideshow and command tests
// record the debug text through fakes of their own. Main thread only.
#include <cstdint>

namespace kyv {

class TextService {
public:
    virtual ~TextService() = default;

    // KyvLocale::LoadScripts, KyvLocale::GetSystemLanguageName ("" for none)
    // and KyvLocale::SetLanguage.
    virtual void LoadLocaleScripts() = 0;
    virtual const char* GetSystemLanguageName() const = 0;
    virtual bool SetLanguage(const char* name) = 0;
    // The current language's name and code page (KyvLocale::GetLanguage and
    // GetCodePage): "" and 0 without a locale.
    virtual const char* GetLanguage() const = 0;
    virtual int32_t GetCodePage() const = 0;
    // Registers the font classes and the TrueType faces of fonts\ttf, creates
    // the font manager and runs its Init with fnt_patternsFile and
    // fnt_fontsPath; false only when there is no font manager (an Init that
    // reported errors logs them and keeps what loaded). DestroyFonts deletes
    // the manager and forgets the faces.
    virtual bool CreateFonts() = 0;
    virtual void DestroyFonts() = 0;
    // ScreenQuadBatch_Create and DebugText_Init (false when either fails) /
    // DebugText_Shutdown and ScreenQuadBatch_Release.
    virtual bool CreateDebugText() = 0;
    virtual void DestroyDebugText() = 0;
    // The debug font's character cell in pixels (DebugText_SetFont); 0 x 0
    // while no debug font exists.
    virtual void GetDebugCellSize(int& width, int& height) const = 0;
    // A run of debug text: BeginDebugText opens it (blend mode 2 pushed),
    // DrawDebugText queues a text (DebugText_Print in the given ARGB colour,
    // colour codes apply), FlushDebugText records the queued quads and closes
    // the run (DebugText_Flush pops the blend mode). Callers pair each Begin
    // with one Flush; without debug text none of them records anything, so
    // the pair stays balanced either way.
    virtual void BeginDebugText() = 0;
    virtual void DrawDebugText(float x, float y, uint32_t colour, const char* text) = 0;
    virtual void FlushDebugText() = 0;
    // ScreenQuadBatch_Upload: hands the quads written this frame to the GPU;
    // once per recorded frame, after every writer and before the command
    // buffers swap. Nothing happens without a batch.
    virtual void UploadScreenQuads() = 0;
};

} // namespace kyv
