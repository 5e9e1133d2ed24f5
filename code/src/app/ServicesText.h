#pragma once
// What the application shell asks of fonts and text (the locale, the font
// manager, the screen quad batch and the debug text) and of the console.
// These classes answer as the failure path does: the locale scripts do not
// run, no language can be set, no font manager or console exists, and the
// console is never open. The real text service is GameText.h's (where the
// render system is built); the real console service is GameConsole.h's, in
// every build. Main thread only.
#include <cstdint>

namespace kyv {

class TextService {
public:
    virtual ~TextService() = default;
    virtual bool IsBuilt() const { return false; }

    // KyvLocale::LoadScripts, KyvLocale::GetSystemLanguageName ("" for none)
    // and KyvLocale::SetLanguage.
    virtual void LoadLocaleScripts() {}
    virtual const char* GetSystemLanguageName() const { return ""; }
    virtual bool SetLanguage(const char* name) {
        (void)name;
        return false;
    }
    // The current language's name and code page (KyvLocale::GetLanguage and
    // GetCodePage): "" and 0 without a locale.
    virtual const char* GetLanguage() const { return ""; }
    virtual int32_t GetCodePage() const { return 0; }
    // Registers the font classes and the TrueType faces of fonts\ttf, creates
    // the font manager and runs its Init with fnt_patternsFile and
    // fnt_fontsPath; false only when there is no font manager (an Init that
    // reported errors logs them and keeps what loaded). DestroyFonts deletes
    // the manager and forgets the faces.
    virtual bool CreateFonts() { return false; }
    virtual void DestroyFonts() {}
    // ScreenQuadBatch_Create and DebugText_Init (false when either fails) /
    // DebugText_Shutdown and ScreenQuadBatch_Release.
    virtual bool CreateDebugText() { return false; }
    virtual void DestroyDebugText() {}
    // The debug font's character cell in pixels (DebugText_SetFont); 0 x 0
    // while no debug font exists.
    virtual void GetDebugCellSize(int& width, int& height) const {
        width = 0;
        height = 0;
    }
    // A run of debug text: BeginDebugText opens it (blend mode 2 pushed),
    // DrawDebugText queues a text (DebugText_Print in the given ARGB colour,
    // colour codes apply), FlushDebugText records the queued quads and closes
    // the run (DebugText_Flush pops the blend mode). Callers pair each Begin
    // with one Flush; without debug text none of them records anything, so
    // the pair stays balanced either way.
    virtual void BeginDebugText() {}
    virtual void DrawDebugText(float x, float y, uint32_t colour, const char* text) {
        (void)x;
        (void)y;
        (void)colour;
        (void)text;
    }
    virtual void FlushDebugText() {}
    // ScreenQuadBatch_Upload: hands the quads written this frame to the GPU;
    // once per recorded frame, after every writer and before the command
    // buffers swap. Nothing happens without a batch.
    virtual void UploadScreenQuads() {}
};

class ConsoleService {
public:
    virtual ~ConsoleService() = default;
    virtual bool IsBuilt() const { return false; }

    // Console::Create, its resources for the screen size, closed. False when
    // no console could be made.
    virtual bool Create(int width, int height) {
        (void)width;
        (void)height;
        return false;
    }
    virtual void Destroy() {}
    virtual bool Exists() const { return false; }
    virtual bool IsOpen() const { return false; }
    // Opens or closes the console (not when it is disabled).
    virtual void Toggle() {}
    // Without "-dev" the console cannot be opened.
    virtual void SetEnabled(bool enabled) { (void)enabled; }
    // Hands a key or mouse event to the console (focus lost 6, key down 105,
    // wheel 110; the others are ignored).
    virtual void HandleEvent(int id, long long p1, long long p2) {
        (void)id;
        (void)p1;
        (void)p2;
    }
    // Opens or closes the console (Console::SetOpen; not when disabled).
    virtual void SetOpen(bool open) { (void)open; }
    // The console follows a new screen size (Console::Resize).
    virtual void Resize(int width, int height) {
        (void)width;
        (void)height;
    }
    // Records the console's drawing into the frame (Console::Draw).
    virtual void Draw() {}
};

} // namespace kyv
