#pragma once
// What the application shell asks of fonts and text (the locale, the font
// manager, the screen quad batch and the debug text) and of the console.
// Until they are built: the locale scripts do not run, no language can be
// set, no font manager or console exists, and the console is never open.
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
    // Registers the font classes, CreateFontManager and the font patterns of
    // fnt_patternsFile; false when there is no font manager.
    virtual bool CreateFonts() { return false; }
    virtual void DestroyFonts() {}
    // ScreenQuadBatch_Create and DebugText_Init / DebugText_Shutdown and
    // ScreenQuadBatch_Release.
    virtual bool CreateDebugText() { return false; }
    virtual void DestroyDebugText() {}
    // The debug font's character cell in pixels (DebugText_SetFont); 0 x 0
    // while no debug font exists.
    virtual void GetDebugCellSize(int& width, int& height) const {
        width = 0;
        height = 0;
    }
    // DebugText_Printf in the given ARGB colour, and the flush of the queued
    // debug text; nothing is drawn without debug text.
    virtual void DrawDebugText(float x, float y, uint32_t colour, const char* text) {
        (void)x;
        (void)y;
        (void)colour;
        (void)text;
    }
    virtual void FlushDebugText() {}
};

class ConsoleService {
public:
    virtual ~ConsoleService() = default;
    virtual bool IsBuilt() const { return false; }

    // Console::Create, its resources for the screen size, closed.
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
    // Hands a key or mouse event to the open console.
    virtual void HandleEvent(int id, long long p1, long long p2) {
        (void)id;
        (void)p1;
        (void)p2;
    }
};

} // namespace kyv
