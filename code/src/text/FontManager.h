#pragma once
// The font manager: owns every glyph atlas (FontInternal), every script-visible
// font object (Font, addressed by an integer handle) and every font pattern
// (a named font role resolved per code page and screen size). It loads the
// pattern file and the *.fnt font files, hands out handles for a description
// or a pattern, lays text out into its own 128 x 30 buffer and draws it.
//
// Handles: an int, -1 = no font. A new Font's handle is the number of fonts
// before it; the font list only grows, so a handle stays valid until the
// manager goes. Unknown handles give -1, null, 0 or a zero rect and log
// nothing.
//
// Rectangles are (x, y, width, height) in the 1024 x 768 virtual screen unless
// UseScreenPixels is on. Spacings are percents (char, word, line); -666 takes
// the font's default (from its pattern, else 0).
//
// There is one manager (GetFontManager); the shell creates it after the locale
// chose a language and calls Init with fnt_patternsFile and fnt_fontsPath.
// Main thread only. Kernel event 121 is sent to every module before atlases
// are deleted on a language change and before a font folder is loaded, so the
// render worker stops using their textures first.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/FixedString.h"
#include "core/Kernel.h"
#include "text/FontDesc.h"
#include "text/TextDraw.h"
#include "text/TextLayout.h"

namespace kyv {

class Lexan;
class Font;
class FontInternal;
class TextFileWriter;
namespace rend {
struct Texture;
}

// The pattern file Init reads (fnt_patternsFile, saved).
extern Cvar g_fntPatternsFile;
// The folder of *.fnt files Init reads (fnt_fontsPath, saved).
extern Cvar g_fntFontsPath;

class FontManager : public kyvUnk, public KernelModule {
    KYV_DECLARE_CLASS(FontManager)

public:
    // Engine events the manager listens to (subscribed in Init).
    static constexpr int32_t kEventDeviceLost = 102;
    static constexpr int32_t kEventDeviceReset = 103;
    static constexpr int32_t kEventLanguageChanged = 50049;
    // Sent to every module before atlases go or a font folder loads.
    static constexpr int32_t kEventWaitForTasks = 121;
    // Heights within this distance name the same atlas.
    static constexpr float kHeightTolerance = 0.001f;
    // Face and pattern names longer than this are refused.
    static constexpr uint32_t kMaxNameLength = 35;

    using Name = FixedString<kMaxNameLength>;

    // A named font role: per group of code pages a description, the heights
    // per screen size and default spacings. Owned by the manager's list;
    // nothing changes it after loading.
    class FontPattern {
    public:
        struct Resolution {
            float width = 0.0f;
            float height = 0.0f;
            float fontHeight = 0.0f;
        };
        struct Entry {
            std::vector<int32_t> codePages; // in file order
            bool anyCodePage = false;       // -1 was listed
            FontDesc desc;                  // codePage -1 = the current code page
            float height1024 = 0.0f;        // height at 1024 x 768; never 0 once loaded
            std::vector<Resolution> resolutions;
            int32_t charSpacing = 0;
            int32_t wordSpacing = 0;
            int32_t lineSpacing = 0;
        };

        FontPattern() = default;
        virtual ~FontPattern() = default;

        // Copies the names into out (replacing its content).
        virtual void GetNames(std::vector<Name>& out) const;
        // The fontHeight listed for exactly width x height, for codePage (-1 =
        // current). False without a message when the size is not listed; false
        // with an ERROR when no entry serves the code page.
        virtual bool FindPredefinedFontHeightForResolution(float width, float height, float& outHeight,
                                                           int32_t codePage) const;
        // The entry's description, or the empty description when no entry serves codePage.
        virtual void GetFontDesc(FontDesc& out, int32_t codePage) const;
        // The entry's default spacings in percent; 0 when no entry serves codePage.
        virtual int32_t GetDefaultCharSpacing(int32_t codePage) const;
        virtual int32_t GetDefaultWordSpacing(int32_t codePage) const;
        virtual int32_t GetDefaultLineSpacing(int32_t codePage) const;

        // Reads one pattern block from after its "{" up to its "}" (or the end
        // of the source). False (with an ERROR, the rest of the block skipped)
        // for a pattern without names, a name over 35 characters, an invalid
        // description or an entry without a 1024 x 768 height.
        bool LoadFromFile(Lexan& lexan);

        // The first entry listing codePage (-1 = current), else the first
        // entry with anyCodePage, else null.
        const Entry* FindEntry(int32_t codePage) const;

        const std::vector<Name>& GetNameList() const { return m_names; }
        const std::vector<Entry>& GetEntries() const { return m_entries; }
        // The first name, or "" for a pattern without names.
        const char* GetFirstName() const;

    private:
        bool ReadNames(Lexan& lexan, int32_t keyLine);
        bool ReadEntry(Lexan& lexan);

        std::vector<Name> m_names;
        std::vector<Entry> m_entries;
    };

    FontManager();
    // The shutdown steps, then frees everything it owns.
    ~FontManager() override;

    // KernelModule: 102 -> OnRenderDeviceLost, 103 -> OnRenderDeviceReset,
    // 50049 -> the language change; other ids are ignored.
    bool HandleEvent(const KernelEvent& event) override;

    // --- Drawing and laying out (the manager's own buffer unless told) ---

    // Draws a buffer laid out earlier by LayoutText with the font's atlas.
    // The handle, or -1 for an unknown handle or a null buffer.
    virtual int32_t DrawLayout(const char* text, int32_t handle, const TextLayoutBuffer* buffer);
    // Lays the text out and draws it; the handle, or -1 (nothing drawn).
    virtual int32_t DrawTextInRect(const char* text, int32_t handle, const TextRect& rect, uint32_t colour,
                                   int32_t flags, const TextRect* clipRect, int32_t charSpacing,
                                   int32_t wordSpacing, int32_t lineSpacing);
    // The bounding box of a laid-out buffer.
    virtual void GetLayoutBounds(TextRect& out, const TextLayoutBuffer& buffer);
    // Lays out with colour 0xFFFFFFFF and writes the bounding box to out; -1
    // for an unknown handle (out untouched), else the handle.
    virtual int32_t MeasureTextInRect(TextRect& out, const char* text, int32_t handle, const TextRect& rect,
                                      int32_t flags, const TextRect* clipRect, int32_t charSpacing,
                                      int32_t wordSpacing, int32_t lineSpacing);
    // Lays the text out into the caller's buffer (a 2 x 1 buffer is created
    // first when the pointer is null). An unknown handle clears an existing
    // buffer and gives -1.
    virtual int32_t LayoutText(TextLayoutBuffer*& buffer, const char* text, int32_t handle,
                               const TextRect& rect, uint32_t colour, int32_t flags, const TextRect* clipRect,
                               int32_t charSpacing, int32_t wordSpacing, int32_t lineSpacing);

    // --- Handles ---

    // The handle of the pattern's font for the current code page; height < 0
    // = the pattern's own height; scaled = for the current r_width. -1 when
    // the pattern or its entry is missing or no atlas can be had.
    virtual int32_t ObtainFontHandleForPattern(const char* patternName, float height, bool scaled);
    // The handle for (desc, height, scaled); -1 when no atlas can be had.
    virtual int32_t ObtainFontHandle(const FontDesc& desc, float height, bool scaled);
    // The font's description, or the empty description for an unknown handle.
    virtual void GetFontDesc(FontDesc& out, int32_t handle) const;
    // The atlas's virtual height; 0 for an unknown handle or a font without atlas.
    virtual float GetFontSymbolHeight(int32_t handle) const;
    // The atlas's average width in virtual units (/ r_width x 1024); 0 likewise.
    virtual float GetFontSymbolAverageWidth(int32_t handle) const;

    // --- Lifecycle ---

    // Runs the shutdown steps, registers "FontManager", joins the kernel,
    // loads the patterns and the fonts folder and sets up the draw state.
    // False (with "FontManager: was inited with errors") when the patterns or
    // the folder reported an error; what loaded stays usable.
    virtual bool Init(const char* patternsFile, const char* fontsFolder);
    // Nothing changes (an empty per-atlas pass).
    virtual void OnRenderDeviceLost();
    // Every atlas recomputes its virtual metrics, fonts are re-bound keeping
    // their code pages, and the draw projection is recomputed.
    virtual void OnRenderDeviceReset();

    // --- Lists ---

    // Null when the handle is outside 0 .. count - 1.
    virtual Font* GetFontByHandle(int32_t handle) const;
    virtual void GetFonts(std::vector<Font*>& out) const;
    virtual void GetFontAtlases(std::vector<FontInternal*>& out) const;
    virtual void GetFontPatterns(std::vector<FontPattern*>& out) const;

    // Builds a primary atlas from the TrueType face (homemade allowed; the
    // three ints are texture width, texture height and padding) unless one
    // equal to (desc, height) exists, then gives ObtainFontHandle(desc,
    // height, false); -1 when the atlas cannot be built.
    virtual int32_t CreateFontFromTtf(const FontDesc& desc, float height, int32_t textureWidth,
                                      int32_t textureHeight, int32_t padding);
    // Creates a buffer of the smallest class holding lines x runs unless the
    // pointer is already set; returns the pointer's buffer.
    virtual TextLayoutBuffer* CreateTextLayoutBuffer(TextLayoutBuffer*& buffer, int32_t lines,
                                                     int32_t runsPerLine);

    // --- Files ---

    // Writes the fonts' blocks to path and their pages beside it. False for
    // an empty list (nothing written), an empty path, a file that cannot be
    // opened, or an unknown handle or failed block (each logged).
    virtual bool SaveFonts(const std::vector<int32_t>& handles, const char* path);
    // Loads every *.fnt of folder (remembered for language changes); true
    // for an empty folder or one without font files.
    virtual bool LoadFonts(const char* folder, bool loadAll);
    // Loads the Font blocks of one file; true for an empty path. Blocks of
    // other code pages are skipped unless loadAll or the font isSystem.
    virtual bool LoadFontsFromFile(const char* path, bool loadAll);
    // Loads every FontPattern block of the file; true for an empty path.
    virtual bool LoadFontPatterns(const char* path);

    // --- Draw state ---

    virtual void SetBlendMode(int32_t mode);
    virtual void UseScreenPixels();
    virtual void UseVirtualScreen();

    // --- Queries: lay out into the manager's buffer with colour 0, then read.
    // An unknown handle gives 0 lines, a zero rect or -1. ---

    virtual int32_t CountTextLines(const char* text, int32_t handle, const TextRect& rect, int32_t flags,
                                   const TextRect* clipRect, int32_t charSpacing, int32_t wordSpacing,
                                   int32_t lineSpacing);
    virtual void GetStringRect(TextRect& out, const char* text, int32_t lineIndex, int32_t handle,
                               const TextRect& rect, int32_t flags, const TextRect* clipRect,
                               int32_t charSpacing, int32_t wordSpacing, int32_t lineSpacing);
    virtual void GetSubstringRect(TextRect& out, const char* text, int32_t firstChar, int32_t lastChar,
                                  int32_t handle, const TextRect& rect, int32_t flags,
                                  const TextRect* clipRect, int32_t charSpacing, int32_t wordSpacing,
                                  int32_t lineSpacing);
    virtual int32_t GetStringIdForChar(const char* text, int32_t charIndex, int32_t handle,
                                       const TextRect& rect, int32_t flags, const TextRect* clipRect,
                                       int32_t charSpacing, int32_t wordSpacing, int32_t lineSpacing);
    virtual int32_t GetFirstCharIdForString(const char* text, int32_t lineIndex, int32_t handle,
                                            const TextRect& rect, int32_t flags, const TextRect* clipRect,
                                            int32_t charSpacing, int32_t wordSpacing, int32_t lineSpacing);
    virtual int32_t GetLastCharIdForString(const char* text, int32_t lineIndex, int32_t handle,
                                           const TextRect& rect, int32_t flags, const TextRect* clipRect,
                                           int32_t charSpacing, int32_t wordSpacing, int32_t lineSpacing);
    virtual int32_t GetFirstVisibleCharIdForString(const char* text, int32_t lineIndex, int32_t handle,
                                                   const TextRect& rect, int32_t flags,
                                                   const TextRect* clipRect, int32_t charSpacing,
                                                   int32_t wordSpacing, int32_t lineSpacing);
    virtual int32_t GetLastVisibleCharIdForString(const char* text, int32_t lineIndex, int32_t handle,
                                                  const TextRect& rect, int32_t flags,
                                                  const TextRect* clipRect, int32_t charSpacing,
                                                  int32_t wordSpacing, int32_t lineSpacing);

    virtual void SetMaskTexture(rend::Texture* texture, const TextRect& rect);
    virtual void SetMaskTextures2(rend::Texture* texture0, rend::Texture* texture1, const TextRect& rect0,
                                  const TextRect& rect1);
    virtual void SetMaskTextures3(rend::Texture* texture0, rend::Texture* texture1, rend::Texture* texture2,
                                  const TextRect& rect0, const TextRect& rect1, const TextRect& rect2);
    virtual void ClearMaskTextures();
    virtual void SetPixelAlign(bool alignX, bool alignY);

    // --- Four-float forms (script natives): rects are x, y, width, height,
    // rebuilt as (x + width) - x in single precision. The clip rect is always
    // applied: pass the layout rect (or the screen) to clip nothing. ---

    virtual int32_t DrawText(const char* text, int32_t handle, float x, float y, float width, float height,
                             uint32_t colour, int32_t flags, float clipX, float clipY, float clipWidth,
                             float clipHeight, int32_t charSpacing, int32_t wordSpacing, int32_t lineSpacing);
    // out is the zero rect for an unknown handle.
    virtual void MeasureText(TextRect& out, const char* text, int32_t handle, float x, float y, float width,
                             float height, int32_t flags, float clipX, float clipY, float clipWidth,
                             float clipHeight, int32_t charSpacing, int32_t wordSpacing, int32_t lineSpacing);
    virtual int32_t GetStringsNumber(const char* text, int32_t handle, float x, float y, float width,
                                     float height, int32_t flags, float clipX, float clipY, float clipWidth,
                                     float clipHeight, int32_t charSpacing, int32_t wordSpacing,
                                     int32_t lineSpacing);
    // Builds a description from the seven values and gives ObtainFontHandle.
    virtual int32_t ObtainFontHandleByFontDesc(const char* fontName, int32_t style, int32_t creationType,
                                               bool isMonospaced, int32_t codePage, bool isHieroglyphic,
                                               bool isSystem, float height, bool scaled);
    virtual int32_t ObtainFontHandleByPatternName(const char* patternName, float height, bool scaled);

    // Re-binds every Font to an atlas (fonts not isSystem take the current
    // code page unless keepCodePages); a font that finds none logs
    // "FontManager::ValidateFonts(): cannot find font '%s %d" and takes the
    // fallback atlas.
    void ValidateFonts(bool keepCodePages);

    // The first atlas equal to desc with a height within 0.001 (a primary one
    // when strict); null when none.
    FontInternal* FindAtlas(const FontDesc& desc, float height, bool strict) const;

    // Adds a loaded pattern: false (nothing changed) when it is already
    // listed or one of its names is taken.
    bool AddPattern(FontPattern* pattern);
    // The pattern known under name, or null.
    FontPattern* FindPattern(const char* name) const;

    // Every folder ever given to LoadFonts, in first-use order.
    const std::vector<std::string>& GetFontPaths() const { return m_fontPaths; }
    // The kernel module slot, -1 when not registered.
    int32_t GetModuleIndex() const { return m_moduleIndex; }
    TextLayoutBuffer& GetTextRenderer() { return m_textRenderer; }
    TextDrawState& GetDrawState() { return m_drawState; }
    uint32_t GetFontCount() const { return uint32_t(m_fonts.size()); }
    uint32_t GetAtlasCount() const { return uint32_t(m_atlases.size()); }

    // Four-float forms of the rect queries, used by the script natives.
    void GetStringRect4(TextRect& out, const char* text, int32_t lineIndex, int32_t handle, float x, float y,
                        float width, float height, int32_t flags, float clipX, float clipY, float clipWidth,
                        float clipHeight, int32_t charSpacing, int32_t wordSpacing, int32_t lineSpacing);
    void GetSubstringRect4(TextRect& out, const char* text, int32_t firstChar, int32_t lastChar,
                           int32_t handle, float x, float y, float width, float height, int32_t flags,
                           float clipX, float clipY, float clipWidth, float clipHeight, int32_t charSpacing,
                           int32_t wordSpacing, int32_t lineSpacing);
    // which: 0 GetStringIdForChar (index = char), 1 GetFirstCharIdForString,
    // 2 GetLastCharIdForString, 3 GetFirstVisibleCharIdForString,
    // 4 GetLastVisibleCharIdForString (index = line).
    int32_t GetCharOrLineId4(int32_t which, const char* text, int32_t index, int32_t handle, float x, float y,
                             float width, float height, int32_t flags, float clipX, float clipY,
                             float clipWidth, float clipHeight, int32_t charSpacing, int32_t wordSpacing,
                             int32_t lineSpacing);

private:
    // The shutdown steps (destructor and the start of Init).
    void Shutdown();
    void OnLanguageChanged();
    // The atlas for (desc, height) after scaling: found, or created.
    FontInternal* ObtainAtlas(const FontDesc& desc, float height, bool scaled);
    // The atlas for an already final height: found (not strict) or created.
    FontInternal* FindOrCreateAtlas(const FontDesc& desc, float height);
    // The atlas a pattern font binds to (steps 1 to 4 of the pattern lookup).
    FontInternal* ObtainAtlasForPattern(const char* patternName, float height, bool scaled,
                                        const FontPattern** patternOut);
    FontInternal* FindNearestSource(const FontDesc& desc, float height) const;
    int32_t FindOrCreateFont(FontInternal* atlas, const char* patternName, float height, bool scaled,
                             const FontPattern* pattern);
    void AddAtlas(FontInternal* atlas);
    // The font and its atlas for a handle; null when either is missing.
    Font* FindFont(int32_t handle) const;
    FontInternal* AtlasOf(int32_t handle) const;
    // Lays text out into buffer with the font's atlas and converted spacings;
    // null (nothing laid out) for an unknown handle.
    FontInternal* LayOut(TextLayoutBuffer& buffer, const char* text, int32_t handle, const TextRect& rect,
                         uint32_t colour, int32_t flags, const TextRect* clipRect, int32_t charSpacing,
                         int32_t wordSpacing, int32_t lineSpacing);
    // Lays text out into the manager's buffer with colour 0 and answers
    // query(buffer, index); -1 when LayOut gives no atlas.
    int32_t QueryLayout(int32_t (*query)(const TextLayoutBuffer&, int32_t), int32_t index, const char* text,
                        int32_t handle, const TextRect& rect, int32_t flags, const TextRect* clipRect,
                        int32_t charSpacing, int32_t wordSpacing, int32_t lineSpacing);

    std::vector<FontInternal*> m_atlases;
    std::vector<Font*> m_fonts;
    std::vector<FontPattern*> m_patterns;
    std::map<Name, FontPattern*> m_patternsByName;
    ManagerTextLayoutBuffer m_textRenderer;
    TextDrawState m_drawState;
    int32_t m_moduleIndex = -1;
    std::vector<std::string> m_fontPaths;
};

// The program's one manager; null before the shell creates it and after it
// is deleted.
FontManager* GetFontManager();
void SetFontManager(FontManager* manager);

} // namespace kyv
