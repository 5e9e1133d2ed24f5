// The font manager: handles, atlases, the lifecycle, the language change and
// the text operations over the manager's own layout buffer. The file level
// (LoadFonts, LoadFontsFromFile, SaveFonts) is in FontFiles.cpp, the patterns
// in FontPattern.cpp and the script class in FontManagerScript.cpp.
#include "text/FontManager.h"

#include <cmath>
#include <cstring>

#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "text/Font.h"
#include "text/FontInternal.h"
#include "text/Locale.h"
#include "render/RenderDevice.h"

namespace kyv {

// Text requests go through two stages here: a description or pattern plus a height is resolved to
// an atlas, found in m_atlases or built, and then to a Font, whose index in m_fonts is the handle
// callers keep. Drawing, measuring and query calls turn the handle back into its atlas and lay the
// text out again, mostly into the shared m_textRenderer, so a result there lasts until the next
// such call. Init must come before use, and it starts by undoing any previous state. A device
// reset or a language change swaps the atlases behind the fonts while the handles stay as they
// were.
Cvar g_fntPatternsFile(CVAR_STRING, "fnt_patternsFile", "Fonts/FontPatterns.ptr", "", CVAR_SAVED);
Cvar g_fntFontsPath(CVAR_STRING, "fnt_fontsPath", "Fonts", "", CVAR_SAVED);

namespace {

// A plain pointer without ownership: SetFontManager neither deletes the previous manager nor takes
// charge of the new one, and the destructor clears it if it still points to the dying object.
FontManager* g_fontManager = nullptr;

// Init registers under this name and Shutdown looks the entry up by it, so both must use the same
// constant.
constexpr const char* kRegistryName = "FontManager";

// Read from the cvar on each call, so a later height calculation follows a changed resolution
// without any cached value to refresh.
float ScreenWidth() {
    return float(rend::g_cvarWidth.GetInt());
}

float ScreenHeight() {
    return float(rend::g_cvarHeight.GetInt());
}

// A height for the current screen width; WINDOWS faces take whole points
// (add 0.5, truncate).
float ScaleHeight(float height, int32_t creationType) {
    // For example, at a screen width of 1280 and taking kTextVirtualWidth as 1024, height 10
    // becomes 12.5. A HOMEMADE face keeps 12.5, while a WINDOWS face gets trunc(13.0) = 13.
    float scaled = height * ScreenWidth() / kTextVirtualWidth;
    // Truncated as a cast would, without a cast's overflow for huge heights.
    if (creationType == FontDesc::kCreationWindows) scaled = std::trunc(scaled + 0.5f);
    return scaled;
}

// Null is refused as well, so callers may use the pointer as a string after this check. A name of
// exactly kMaxNameLength characters still fits.
bool NameFits(const char* name) {
    return name && std::strlen(name) <= FontManager::kMaxNameLength;
}

} // namespace

FontManager* GetFontManager() {
    return g_fontManager;
}

void SetFontManager(FontManager* manager) {
    g_fontManager = manager;
}

FontManager::FontManager() {
    SetClass(&s_classInfo);
}

FontManager::~FontManager() {
    Shutdown();
    // Another manager may have been installed since, and its pointer must survive the destruction
    // of this one.
    if (g_fontManager == this) g_fontManager = nullptr;
}

// Runs from the destructor and at the start of Init, so it must cope with a manager that is empty
// or already shut down: each list ends empty and the module index ends at -1.
void FontManager::Shutdown() {
    // Fonts go before atlases because each font holds a raw pointer to its atlas.
    while (!m_fonts.empty()) {
        kyvUnk::Destroy(m_fonts.back());
        m_fonts.pop_back();
    }
    // Taken from the back, so a scaled copy made by FindOrCreateAtlas, which is appended after the
    // source it was made from, is destroyed before that source.
    while (!m_atlases.empty()) {
        kyvUnk::Destroy(m_atlases.back());
        m_atlases.pop_back();
    }
    for (FontPattern* pattern : m_patterns) delete pattern;
    m_patterns.clear();
    m_patternsByName.clear();
    m_drawState.Release();
    NamedObjectEntry* entry = NamedObjectRegistry::Find(kRegistryName);
    // The entry is erased only when it refers to this object; a different manager registered under
    // the same name keeps its entry.
    if (entry && entry->m_object == this) NamedObjectRegistry::Erase(entry);
    // A negative index means that no module was added. Resetting it to -1 keeps a second Shutdown
    // from removing a module index that is no longer ours.
    if (m_moduleIndex >= 0) {
        if (Kernel* kernel = GetKernel()) kernel->RemoveModule(m_moduleIndex);
        m_moduleIndex = -1;
    }
}

// Returns true only when both the patterns and the fonts loaded. After false the manager stays
// registered and keeps whatever was loaded, so the result reports incomplete data and does not
// mean that Init was rolled back.
bool FontManager::Init(const char* patternsFile, const char* fontsFolder) {
    Shutdown();
    NamedObjectRegistry::Register(kRegistryName, this);
    if (Kernel* kernel = GetKernel()) {
        const int32_t index = kernel->AddModule(this);
        // Without a kernel, or when AddModule gives a negative index, there are no subscriptions
        // and m_moduleIndex stays negative, which tells Shutdown that there is nothing to remove.
        if (index >= 0) {
            m_moduleIndex = index;
            kernel->Subscribe(index, kEventDeviceLost);
            kernel->Subscribe(index, kEventDeviceReset);
            kernel->Subscribe(index, kEventLanguageChanged);
        }
    }
    // Patterns first: fonts obtained by pattern later need them; the draw
    // state last, it only needs the renderer.
    const bool patternsLoaded = LoadFontPatterns(patternsFile);
    // Both results are stored before they are tested, so the fonts are loaded even when the
    // pattern file failed.
    const bool fontsLoaded = LoadFonts(fontsFolder, false);
    m_drawState.Setup(); // logs its own failure; text then draws nothing
    if (patternsLoaded && fontsLoaded) return true;
    KYV_LOG_ERROR("FontManager: was inited with errors");
    return false;
}

// The result tells whether the event was one of the three ids that Init subscribes to; other ids
// are left alone and give false.
bool FontManager::HandleEvent(const KernelEvent& event) {
    switch (event.id) {
    case kEventDeviceLost:
        OnRenderDeviceLost();
        return true;
    case kEventDeviceReset:
        OnRenderDeviceReset();
        return true;
    case kEventLanguageChanged:
        OnLanguageChanged();
        return true;
    default:
        return false;
    }
}

void FontManager::OnRenderDeviceLost() {
    // The atlases keep their textures over a device reset: nothing to drop.
}

void FontManager::OnRenderDeviceReset() {
    // The virtual metrics depend on r_width and r_height, so the existing atlases are updated
    // first. ValidateFonts then repeats the scaled requests at the new width and may bind fonts to
    // other atlases or build new ones. Passing true leaves the code pages in the fonts'
    // descriptions alone, since only the resolution changed.
    for (FontInternal* atlas : m_atlases) atlas->UpdateVirtualMetrics();
    ValidateFonts(true);
    m_drawState.UpdateProjection();
}

// Replaces the atlases of the old code page and keeps the Font objects, so handles held by callers
// stay valid. The order matters: take the old atlases off the list, wait for running tasks, clear
// the fonts' pointers, destroy, reload the folders, and bind the fonts again.
void FontManager::OnLanguageChanged() {
    const int32_t codePage = KyvLocale::GetCodePage();
    std::vector<FontInternal*> kept;
    std::vector<FontInternal*> dropped;
    for (FontInternal* atlas : m_atlases) {
        const FontDesc& desc = atlas->GetDesc();
        // When the locale goes from code page 1251 to 1252, a system atlas of 1251 is kept, an
        // ordinary one of 1251 is dropped, and one already made for 1252 is kept.
        if (desc.isSystem || desc.codePage == codePage) {
            kept.push_back(atlas);
        } else {
            dropped.push_back(atlas);
        }
    }
    // The list is reduced before anything is destroyed, so a search of m_atlases cannot return an
    // atlas that is about to go.
    m_atlases.swap(kept);
    // The render worker may still draw the last frame with these pages.
    if (Kernel* kernel = GetKernel())
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kEventWaitForTasks, 0, 0});
    for (FontInternal* atlas : dropped) {
        // No font keeps a pointer to a deleted atlas, even until it is re-bound.
        for (Font* font : m_fonts) {
            if (font->m_atlas == atlas) font->m_atlas = nullptr;
        }
        kyvUnk::Destroy(atlas);
    }
    // The loop walks a copy, so it stays valid even if loading a folder changes m_fontPaths.
    const std::vector<std::string> folders = m_fontPaths;
    for (const std::string& folder : folders) LoadFonts(folder.c_str(), false);
    // Passing false moves the fonts that are not system fonts to the new code page before their
    // atlases are looked up.
    ValidateFonts(false);
}

// Returns the first match in list order, with the height compared within kHeightTolerance rather
// than exactly. A strict search passes over scaled copies, for callers that need an atlas with
// glyphs of its own.
FontInternal* FontManager::FindAtlas(const FontDesc& desc, float height, bool strict) const {
    for (FontInternal* atlas : m_atlases) {
        if (atlas->GetDesc() != desc) continue;
        if (std::fabs(atlas->GetHeight() - height) > kHeightTolerance) continue;
        if (strict && atlas->IsSecondary()) continue;
        return atlas;
    }
    return nullptr;
}

// Picks the atlas to scale from. One at or above the wanted height beats any below it, so glyphs
// are shrunk rather than enlarged where possible; on the same side the smaller distance wins. With
// heights 8, 12 and 20 listed, a request for 10 moves from 8 to 12 and stays there, as 20 is
// further away. A request for 24 finds nothing above and ends at 20. Scaled copies are never used
// as sources.
FontInternal* FontManager::FindNearestSource(const FontDesc& desc, float height) const {
    FontInternal* best = nullptr;
    for (FontInternal* atlas : m_atlases) {
        if (atlas->IsSecondary() || atlas->GetDesc() != desc) continue;
        if (!best) {
            best = atlas;
            continue;
        }
        const bool above = atlas->GetHeight() >= height;
        const bool bestAbove = best->GetHeight() >= height;
        // The two lie on different sides of the wanted height, so distance does not count: the
        // candidate wins if it is the one above and is passed over if it is below.
        if (above != bestAbove) {
            if (above) best = atlas;
            continue;
        }
        if (std::fabs(atlas->GetHeight() - height) < std::fabs(best->GetHeight() - height)) best = atlas;
    }
    return best;
}

// An atlas already listed is not added again, because Shutdown destroys every entry and a
// duplicate would be destroyed twice.
void FontManager::AddAtlas(FontInternal* atlas) {
    for (FontInternal* listed : m_atlases) {
        if (listed == atlas) return;
    }
    m_atlases.push_back(atlas);
}

// An existing atlas, scaled copy or not, is preferred to a new one. Otherwise a WINDOWS face is
// rendered through CreateFromTtf and a HOMEMADE face becomes a scaled copy of a listed atlas. A
// failure is not remembered, so the next identical request tries again.
FontInternal* FontManager::FindOrCreateAtlas(const FontDesc& desc, float height) {
    if (FontInternal* found = FindAtlas(desc, height, false)) return found;
    // Other creation types can be found in the list but not made on demand.
    if (desc.creationType != FontDesc::kCreationWindows && desc.creationType != FontDesc::kCreationHomemade) {
        return nullptr;
    }
    FontInternal* source = nullptr;
    if (desc.creationType == FontDesc::kCreationHomemade) {
        // A HOMEMADE face needs an atlas of the same description to scale from; without one the
        // request fails instead of falling back to TrueType.
        source = FindNearestSource(desc, height);
        if (!source) return nullptr;
    }
    FontInternal* atlas = new FontInternal();
    if (!atlas) return nullptr;
    // On this path the page size is left to the atlas (-1, -1) and glyphs get no padding.
    // CreateFontFromTtf is the way to choose these values.
    const bool built = source ? atlas->CreateSecondary(desc, source, height)
                              : atlas->CreateFromTtf(desc, height, false, -1, -1, 0);
    // The atlas is not listed yet, so it has to be destroyed here; nothing else holds it.
    if (!built) {
        kyvUnk::Destroy(atlas);
        return nullptr;
    }
    AddAtlas(atlas);
    return atlas;
}

// Scaling is applied only to this local height. The callers keep the height as requested in the
// Font, so that ValidateFonts can scale it afresh for another resolution.
FontInternal* FontManager::ObtainAtlas(const FontDesc& desc, float height, bool scaled) {
    if (scaled) height = ScaleHeight(height, desc.creationType);
    return FindOrCreateAtlas(desc, height);
}

// Null when the pattern or its entry is missing or no atlas can be had. A negative height asks for
// the pattern's own height; zero or more replaces it.
FontInternal* FontManager::ObtainAtlasForPattern(const char* patternName, float height, bool scaled,
                                                 const FontPattern** patternOut) {
    if (patternOut) *patternOut = nullptr;
    const FontPattern* pattern = FindPattern(patternName);
    if (!pattern) return nullptr;
    const FontPattern::Entry* entry = pattern->FindEntry(-1);
    if (!entry) return nullptr;
    FontDesc desc = entry->desc;
    // A code page of -1 in the entry means the locale's current one. It is resolved at each call
    // on a local copy, so the pattern itself stays independent of the language.
    if (desc.codePage == -1) desc.codePage = KyvLocale::GetCodePage();
    float finalHeight = height;
    if (height < 0.0f) {
        finalHeight = entry->height1024;
        if (scaled) {
            float listed = 0.0f;
            // A height listed for this exact request of width and height is taken as it is,
            // without ScaleHeight and its rounding to whole points; only when there is none is
            // height1024 scaled.
            if (pattern->FindPredefinedFontHeightForResolution(ScreenWidth(), ScreenHeight(), listed, -1)) {
                finalHeight = listed;
            } else {
                finalHeight = ScaleHeight(entry->height1024, desc.creationType);
            }
        }
    } else if (scaled) {
        finalHeight = ScaleHeight(height, desc.creationType);
    }
    // Set before the atlas is obtained, so it can be non-null although the function returns null.
    // Callers test the atlas first.
    if (patternOut) *patternOut = pattern;
    return FindOrCreateAtlas(desc, finalHeight);
}

// A font is shared only when atlas, pattern name, requested height and scaling flag all agree.
// With kTextVirtualWidth taken as 1024, a HOMEMADE request for 10 scaled and one for 12.5 unscaled
// use the same atlas at width 1280 but get different handles, because they part at the next
// resolution change.
int32_t FontManager::FindOrCreateFont(FontInternal* atlas, const char* patternName, float height, bool scaled,
                                      const FontPattern* pattern) {
    const Name name(patternName ? patternName : "");
    for (Font* font : m_fonts) {
        if (font->m_atlas == atlas && font->m_patternName == name && font->m_requestedHeight == height &&
            (font->m_scaledForResolution != 0) == scaled) {
            return font->m_handle;
        }
    }
    Font* font = new Font();
    if (!font) return -1;
    // The handle is the position in m_fonts, which GetFontByHandle relies on. Fonts may therefore
    // only be appended; removing or reordering single entries would make handles held by callers
    // point to other fonts.
    font->m_handle = int32_t(m_fonts.size());
    font->m_atlas = atlas;
    font->m_desc = atlas->GetDesc();
    font->m_patternName = name;
    font->m_requestedHeight = height;
    font->m_scaledForResolution = scaled ? 1 : 0;
    // LayOut uses these values when a caller passes kTextSpacingFontDefault. Without a pattern the
    // font keeps the defaults it was constructed with.
    if (pattern) {
        font->m_defaultCharSpacing = pattern->GetDefaultCharSpacing(-1);
        font->m_defaultWordSpacing = pattern->GetDefaultWordSpacing(-1);
        font->m_defaultLineSpacing = pattern->GetDefaultLineSpacing(-1);
    }
    m_fonts.push_back(font);
    return font->m_handle;
}

int32_t FontManager::ObtainFontHandle(const FontDesc& desc, float height, bool scaled) {
    // A NaN height would match every atlas and never an existing font.
    if (!std::isfinite(height)) return -1;
    FontInternal* atlas = ObtainAtlas(desc, height, scaled);
    if (!atlas) return -1;
    return FindOrCreateFont(atlas, "", height, scaled, nullptr);
}

int32_t FontManager::ObtainFontHandleForPattern(const char* patternName, float height, bool scaled) {
    if (!NameFits(patternName) || !std::isfinite(height)) return -1;
    const FontPattern* pattern = nullptr;
    // The pattern comes back as well, since a newly created font copies its default spacings from
    // it.
    FontInternal* atlas = ObtainAtlasForPattern(patternName, height, scaled, &pattern);
    if (!atlas) return -1;
    return FindOrCreateFont(atlas, patternName, height, scaled, pattern);
}

// Style, creation type and code page are passed on unchecked; an invalid description fails later,
// when no atlas can be found or built for it, and gives -1.
int32_t FontManager::ObtainFontHandleByFontDesc(const char* fontName, int32_t style, int32_t creationType,
                                                bool isMonospaced, int32_t codePage, bool isHieroglyphic,
                                                bool isSystem, float height, bool scaled) {
    if (!NameFits(fontName)) return -1; // a longer face name is refused, not cut
    FontDesc desc;
    desc.fontName = fontName;
    desc.style = style;
    desc.creationType = creationType;
    desc.isMonospaced = isMonospaced;
    desc.codePage = codePage;
    desc.isHieroglyphic = isHieroglyphic;
    desc.isSystem = isSystem;
    return ObtainFontHandle(desc, height, scaled);
}

int32_t FontManager::ObtainFontHandleByPatternName(const char* patternName, float height, bool scaled) {
    return ObtainFontHandleForPattern(patternName, height, scaled);
}

// Page size and padding take effect only when an atlas is built. If one that is not a scaled copy
// is already listed with this description and height, within the tolerance, it is kept as it is
// and the three arguments are ignored.
int32_t FontManager::CreateFontFromTtf(const FontDesc& desc, float height, int32_t textureWidth,
                                       int32_t textureHeight, int32_t padding) {
    if (!std::isfinite(height)) return -1;
    if (!FindAtlas(desc, height, true)) {
        FontInternal* atlas = new FontInternal();
        if (!atlas) return -1;
        // Unlike the on-demand path, this call allows HOMEMADE descriptions (the true argument),
        // so it can render the first atlas from which scaled copies are later made.
        if (!atlas->CreateFromTtf(desc, height, true, textureWidth, textureHeight, padding)) {
            kyvUnk::Destroy(atlas);
            return -1;
        }
        AddAtlas(atlas);
    }
    // Unscaled, because the atlas was looked up or built at exactly this height.
    return ObtainFontHandle(desc, height, false);
}

// Repeats each font's original request and stores the atlas it gives now, leaving the Font object
// and its handle in place. Atlases that no font uses any more stay in the list.
void FontManager::ValidateFonts(bool keepCodePages) {
    const int32_t codePage = KyvLocale::GetCodePage();
    for (Font* font : m_fonts) {
        // This affects fonts requested by description. A font with a pattern name takes its code
        // page from the pattern entry, or from the locale when the entry has -1.
        if (!keepCodePages && !font->m_desc.isSystem) font->m_desc.codePage = codePage;
        const bool scaled = font->m_scaledForResolution != 0;
        FontInternal* atlas = font->m_patternName.IsEmpty()
                                  ? ObtainAtlas(font->m_desc, font->m_requestedHeight, scaled)
                                  : ObtainAtlasForPattern(font->m_patternName.c_str(),
                                                          font->m_requestedHeight, scaled, nullptr);
        if (!atlas) {
            KYV_LOG_ERROR("FontManager::ValidateFonts(): cannot find font '%s %d",
                          font->m_desc.fontName.c_str(), font->m_desc.codePage);
            // Substitutes are tried in order: the first atlas in the locale's code page, the first
            // system atlas, then the first atlas of all. The pointer ends up null only when the
            // list is empty, and drawing with that font then returns -1.
            for (FontInternal* candidate : m_atlases) {
                if (candidate->GetDesc().codePage == codePage) {
                    atlas = candidate;
                    break;
                }
            }
            for (size_t i = 0; !atlas && i < m_atlases.size(); ++i) {
                if (m_atlases[i]->GetDesc().isSystem) atlas = m_atlases[i];
            }
            if (!atlas && !m_atlases.empty()) atlas = m_atlases.front();
        }
        font->m_atlas = atlas;
        // The font takes the description of the atlas it really got, a substitute included, so
        // GetFontDesc matches what is drawn.
        if (atlas) font->m_desc = atlas->GetDesc();
    }
}

Font* FontManager::GetFontByHandle(int32_t handle) const {
    if (handle < 0 || size_t(handle) >= m_fonts.size()) return nullptr;
    return m_fonts[size_t(handle)];
}

Font* FontManager::FindFont(int32_t handle) const {
    return GetFontByHandle(handle);
}

// Null covers both an unknown handle and a font left without an atlas, so callers need a single
// test.
FontInternal* FontManager::AtlasOf(int32_t handle) const {
    const Font* font = GetFontByHandle(handle);
    return font ? font->m_atlas : nullptr;
}

// The list is copied but the objects are not: they still belong to the manager. Pointers from this
// and the next two getters end with Shutdown, and atlas pointers may end earlier, at a language
// change.
void FontManager::GetFonts(std::vector<Font*>& out) const {
    out = m_fonts;
}

void FontManager::GetFontAtlases(std::vector<FontInternal*>& out) const {
    out = m_atlases;
}

void FontManager::GetFontPatterns(std::vector<FontPattern*>& out) const {
    out = m_patterns;
}

void FontManager::GetFontDesc(FontDesc& out, int32_t handle) const {
    const Font* font = GetFontByHandle(handle);
    if (font) {
        out = font->m_desc;
    } else {
        out.Clear();
    }
}

float FontManager::GetFontSymbolHeight(int32_t handle) const {
    const FontInternal* atlas = AtlasOf(handle);
    return atlas ? atlas->GetVirtualHeight() : 0.0f;
}

float FontManager::GetFontSymbolAverageWidth(int32_t handle) const {
    const FontInternal* atlas = AtlasOf(handle);
    if (!atlas) return 0.0f;
    // Converts pixels to virtual units with the current width: an average of 12 pixels at width
    // 1280 gives 9.6, taking kTextVirtualWidth as 1024. The symbol height needs no such step, as
    // the atlas stores it in virtual form.
    return atlas->GetAverageWidth() / ScreenWidth() * kTextVirtualWidth;
}

TextLayoutBuffer* FontManager::CreateTextLayoutBuffer(TextLayoutBuffer*& buffer, int32_t lines,
                                                      int32_t runsPerLine) {
    // The qualifier is needed: the member hides the free function of the same name, and an
    // unqualified call would call this method again without end.
    kyv::CreateTextLayoutBuffer(buffer, lines, runsPerLine);
    return buffer;
}

// ---------------------------------------------------------------------------
// Layout, drawing and queries

FontInternal* FontManager::LayOut(TextLayoutBuffer& buffer, const char* text, int32_t handle,
                                  const TextRect& rect, uint32_t colour, int32_t flags,
                                  const TextRect* clipRect, int32_t charSpacing, int32_t wordSpacing,
                                  int32_t lineSpacing) {
    // All layouts in this class pass through here. Null means that the handle has no usable atlas;
    // the buffer is then untouched and still holds the previous text, so callers must not read it.
    const Font* font = FindFont(handle);
    if (!font || !font->m_atlas) return nullptr;
    // Each spacing is replaced on its own, so a caller may set one and leave the others to the
    // font. This has to happen before ConvertSpacings, which would otherwise convert the marker
    // value as if it were a spacing.
    if (charSpacing == kTextSpacingFontDefault) charSpacing = font->m_defaultCharSpacing;
    if (wordSpacing == kTextSpacingFontDefault) wordSpacing = font->m_defaultWordSpacing;
    if (lineSpacing == kTextSpacingFontDefault) lineSpacing = font->m_defaultLineSpacing;
    float charUnits = 0.0f;
    float wordUnits = 0.0f;
    float lineUnits = 0.0f;
    ConvertSpacings(font->m_atlas, charSpacing, wordSpacing, lineSpacing, charUnits, wordUnits, lineUnits);
    kyv::LayoutText(buffer, text, font->m_atlas, rect, clipRect, colour, flags, charUnits, wordUnits,
                    lineUnits);
    return font->m_atlas;
}

// Lays the text out in the shared buffer and then asks one question about it. The colour is 0
// because nothing is drawn from this layout. The result is -1 when the handle has no atlas.
int32_t FontManager::QueryLayout(int32_t (*query)(const TextLayoutBuffer&, int32_t), int32_t index,
                                 const char* text, int32_t handle, const TextRect& rect, int32_t flags,
                                 const TextRect* clipRect, int32_t charSpacing, int32_t wordSpacing,
                                 int32_t lineSpacing) {
    if (!LayOut(m_textRenderer, text, handle, rect, 0, flags, clipRect, charSpacing, wordSpacing,
                lineSpacing)) {
        return -1;
    }
    return query(m_textRenderer, index);
}

// Draws a layout made earlier, without computing it again. The buffer must come from the same text
// and font: both are handed to Draw anew, and no check here compares them with the buffer.
int32_t FontManager::DrawLayout(const char* text, int32_t handle, const TextLayoutBuffer* buffer) {
    const FontInternal* atlas = AtlasOf(handle);
    if (!atlas || !buffer) return -1;
    m_drawState.Draw(*buffer, text, atlas);
    return handle;
}

int32_t FontManager::DrawTextInRect(const char* text, int32_t handle, const TextRect& rect, uint32_t colour,
                                    int32_t flags, const TextRect* clipRect, int32_t charSpacing,
                                    int32_t wordSpacing, int32_t lineSpacing) {
    const FontInternal* atlas = LayOut(m_textRenderer, text, handle, rect, colour, flags, clipRect,
                                       charSpacing, wordSpacing, lineSpacing);
    if (!atlas) return -1;
    m_drawState.Draw(m_textRenderer, text, atlas);
    return handle;
}

void FontManager::GetLayoutBounds(TextRect& out, const TextLayoutBuffer& buffer) {
    out = kyv::GetLayoutBounds(buffer);
}

// On failure out keeps its old value and only the -1 tells the caller, which is why MeasureText,
// having no return value, clears out beforehand.
int32_t FontManager::MeasureTextInRect(TextRect& out, const char* text, int32_t handle, const TextRect& rect,
                                       int32_t flags, const TextRect* clipRect, int32_t charSpacing,
                                       int32_t wordSpacing, int32_t lineSpacing) {
    if (!LayOut(m_textRenderer, text, handle, rect, 0xFFFFFFFFu, flags, clipRect, charSpacing, wordSpacing,
                lineSpacing)) {
        return -1;
    }
    out = kyv::GetLayoutBounds(m_textRenderer);
    return handle;
}

int32_t FontManager::LayoutText(TextLayoutBuffer*& buffer, const char* text, int32_t handle,
                                const TextRect& rect, uint32_t colour, int32_t flags,
                                const TextRect* clipRect, int32_t charSpacing, int32_t wordSpacing,
                                int32_t lineSpacing) {
    // A null buffer is created with room for 2 lines of 1 run and stays with the caller through
    // the reference, even when the layout then fails. An existing buffer is reused.
    if (!buffer) CreateTextLayoutBuffer(buffer, 2, 1);
    if (!buffer) return -1;
    if (!LayOut(*buffer, text, handle, rect, colour, flags, clipRect, charSpacing, wordSpacing,
                lineSpacing)) {
        // LayOut leaves the buffer alone when it fails, so the lines of an earlier success are
        // removed here; otherwise a later DrawLayout would show the old layout.
        buffer->lineCount = 0;
        buffer->rect = TextRect{};
        buffer->charSpacing = 0.0f;
        return -1;
    }
    return handle;
}

int32_t FontManager::CountTextLines(const char* text, int32_t handle, const TextRect& rect, int32_t flags,
                                    const TextRect* clipRect, int32_t charSpacing, int32_t wordSpacing,
                                    int32_t lineSpacing) {
    if (!LayOut(m_textRenderer, text, handle, rect, 0, flags, clipRect, charSpacing, wordSpacing,
                lineSpacing)) {
        // Zero rather than the -1 of the other queries, so the result can be used directly as a
        // loop limit.
        return 0;
    }
    return m_textRenderer.lineCount;
}

void FontManager::GetStringRect(TextRect& out, const char* text, int32_t lineIndex, int32_t handle,
                                const TextRect& rect, int32_t flags, const TextRect* clipRect,
                                int32_t charSpacing, int32_t wordSpacing, int32_t lineSpacing) {
    // Cleared before the layout reads its input, so a failure gives an empty rectangle. For the
    // same reason out must not be the same object as rect or the one clipRect points to.
    out = TextRect{};
    if (!LayOut(m_textRenderer, text, handle, rect, 0, flags, clipRect, charSpacing, wordSpacing,
                lineSpacing)) {
        return;
    }
    out = kyv::GetStringRect(m_textRenderer, lineIndex);
}

void FontManager::GetSubstringRect(TextRect& out, const char* text, int32_t firstChar, int32_t lastChar,
                                   int32_t handle, const TextRect& rect, int32_t flags,
                                   const TextRect* clipRect, int32_t charSpacing, int32_t wordSpacing,
                                   int32_t lineSpacing) {
    out = TextRect{};
    const FontInternal* atlas =
        LayOut(m_textRenderer, text, handle, rect, 0, flags, clipRect, charSpacing, wordSpacing, lineSpacing);
    if (!atlas) return;
    // The text and atlas are passed besides the buffer, and they must be the ones just laid out,
    // hence the atlas returned by LayOut is used and not looked up again.
    out = kyv::GetSubstringRect(m_textRenderer, text, atlas, firstChar, lastChar);
}

int32_t FontManager::GetStringIdForChar(const char* text, int32_t charIndex, int32_t handle,
                                        const TextRect& rect, int32_t flags, const TextRect* clipRect,
                                        int32_t charSpacing, int32_t wordSpacing, int32_t lineSpacing) {
    // This and the four methods below differ only in the free function given to QueryLayout. The
    // kyv:: qualifier selects that function instead of the member with the same name.
    return QueryLayout(&kyv::GetStringIdForChar, charIndex, text, handle, rect, flags, clipRect, charSpacing,
                       wordSpacing, lineSpacing);
}

int32_t FontManager::GetFirstCharIdForString(const char* text, int32_t lineIndex, int32_t handle,
                                             const TextRect& rect, int32_t flags, const TextRect* clipRect,
                                             int32_t charSpacing, int32_t wordSpacing, int32_t lineSpacing) {
    return QueryLayout(&kyv::GetFirstCharIdForString, lineIndex, text, handle, rect, flags, clipRect,
                       charSpacing, wordSpacing, lineSpacing);
}

int32_t FontManager::GetLastCharIdForString(const char* text, int32_t lineIndex, int32_t handle,
                                            const TextRect& rect, int32_t flags, const TextRect* clipRect,
                                            int32_t charSpacing, int32_t wordSpacing, int32_t lineSpacing) {
    return QueryLayout(&kyv::GetLastCharIdForString, lineIndex, text, handle, rect, flags, clipRect,
                       charSpacing, wordSpacing, lineSpacing);
}

int32_t FontManager::GetFirstVisibleCharIdForString(const char* text, int32_t lineIndex, int32_t handle,
                                                    const TextRect& rect, int32_t flags,
                                                    const TextRect* clipRect, int32_t charSpacing,
                                                    int32_t wordSpacing, int32_t lineSpacing) {
    return QueryLayout(&kyv::GetFirstVisibleCharIdForString, lineIndex, text, handle, rect, flags, clipRect,
                       charSpacing, wordSpacing, lineSpacing);
}

int32_t FontManager::GetLastVisibleCharIdForString(const char* text, int32_t lineIndex, int32_t handle,
                                                   const TextRect& rect, int32_t flags,
                                                   const TextRect* clipRect, int32_t charSpacing,
                                                   int32_t wordSpacing, int32_t lineSpacing) {
    return QueryLayout(&kyv::GetLastVisibleCharIdForString, lineIndex, text, handle, rect, flags, clipRect,
                       charSpacing, wordSpacing, lineSpacing);
}

// ---------------------------------------------------------------------------
// Four-float forms

int32_t FontManager::DrawText(const char* text, int32_t handle, float x, float y, float width, float height,
                              uint32_t colour, int32_t flags, float clipX, float clipY, float clipWidth,
                              float clipHeight, int32_t charSpacing, int32_t wordSpacing,
                              int32_t lineSpacing) {
    const TextRect rect = MakeTextRect(x, y, width, height);
    // The four-float forms always pass a clip rectangle, so they have no way to ask for a layout
    // with a null clipRect; callers that want that use the TextRect forms.
    const TextRect clip = MakeTextRect(clipX, clipY, clipWidth, clipHeight);
    return DrawTextInRect(text, handle, rect, colour, flags, &clip, charSpacing, wordSpacing, lineSpacing);
}

void FontManager::MeasureText(TextRect& out, const char* text, int32_t handle, float x, float y, float width,
                              float height, int32_t flags, float clipX, float clipY, float clipWidth,
                              float clipHeight, int32_t charSpacing, int32_t wordSpacing,
                              int32_t lineSpacing) {
    // The result of MeasureTextInRect is ignored below, so an unusable handle shows up as this
    // empty rectangle.
    out = TextRect{};
    const TextRect rect = MakeTextRect(x, y, width, height);
    const TextRect clip = MakeTextRect(clipX, clipY, clipWidth, clipHeight);
    MeasureTextInRect(out, text, handle, rect, flags, &clip, charSpacing, wordSpacing, lineSpacing);
}

int32_t FontManager::GetStringsNumber(const char* text, int32_t handle, float x, float y, float width,
                                      float height, int32_t flags, float clipX, float clipY, float clipWidth,
                                      float clipHeight, int32_t charSpacing, int32_t wordSpacing,
                                      int32_t lineSpacing) {
    const TextRect rect = MakeTextRect(x, y, width, height);
    const TextRect clip = MakeTextRect(clipX, clipY, clipWidth, clipHeight);
    return CountTextLines(text, handle, rect, flags, &clip, charSpacing, wordSpacing, lineSpacing);
}

void FontManager::GetStringRect4(TextRect& out, const char* text, int32_t lineIndex, int32_t handle, float x,
                                 float y, float width, float height, int32_t flags, float clipX, float clipY,
                                 float clipWidth, float clipHeight, int32_t charSpacing, int32_t wordSpacing,
                                 int32_t lineSpacing) {
    const TextRect rect = MakeTextRect(x, y, width, height);
    const TextRect clip = MakeTextRect(clipX, clipY, clipWidth, clipHeight);
    // GetStringRect clears out itself before the layout, so no clearing is needed here; rect and
    // clip are locals and cannot be the same object as out.
    GetStringRect(out, text, lineIndex, handle, rect, flags, &clip, charSpacing, wordSpacing, lineSpacing);
}

void FontManager::GetSubstringRect4(TextRect& out, const char* text, int32_t firstChar, int32_t lastChar,
                                    int32_t handle, float x, float y, float width, float height,
                                    int32_t flags, float clipX, float clipY, float clipWidth,
                                    float clipHeight, int32_t charSpacing, int32_t wordSpacing,
                                    int32_t lineSpacing) {
    const TextRect rect = MakeTextRect(x, y, width, height);
    const TextRect clip = MakeTextRect(clipX, clipY, clipWidth, clipHeight);
    GetSubstringRect(out, text, firstChar, lastChar, handle, rect, flags, &clip, charSpacing, wordSpacing,
                     lineSpacing);
}

// One entry point for the five index queries. index is a character index when which is 0 and a
// line index for 1 to 4. An unknown selector gives -1, the same value as a handle without an
// atlas.
int32_t FontManager::GetCharOrLineId4(int32_t which, const char* text, int32_t index, int32_t handle, float x,
                                      float y, float width, float height, int32_t flags, float clipX,
                                      float clipY, float clipWidth, float clipHeight, int32_t charSpacing,
                                      int32_t wordSpacing, int32_t lineSpacing) {
    const TextRect rect = MakeTextRect(x, y, width, height);
    const TextRect clip = MakeTextRect(clipX, clipY, clipWidth, clipHeight);
    switch (which) {
    case 0:
        return GetStringIdForChar(text, index, handle, rect, flags, &clip, charSpacing, wordSpacing,
                                  lineSpacing);
    case 1:
        return GetFirstCharIdForString(text, index, handle, rect, flags, &clip, charSpacing, wordSpacing,
                                       lineSpacing);
    case 2:
        return GetLastCharIdForString(text, index, handle, rect, flags, &clip, charSpacing, wordSpacing,
                                      lineSpacing);
    case 3:
        return GetFirstVisibleCharIdForString(text, index, handle, rect, flags, &clip, charSpacing,
                                              wordSpacing, lineSpacing);
    case 4:
        return GetLastVisibleCharIdForString(text, index, handle, rect, flags, &clip, charSpacing,
                                             wordSpacing, lineSpacing);
    default:
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Draw state

void FontManager::SetBlendMode(int32_t mode) {
    // There is a single m_drawState for the whole manager, so what is set through this and the
    // following methods is not tied to a font or handle.
    m_drawState.SetBlendMode(mode);
}

void FontManager::UseScreenPixels() {
    m_drawState.UseScreenPixels();
}

void FontManager::UseVirtualScreen() {
    m_drawState.UseVirtualScreen();
}

void FontManager::SetMaskTexture(rend::Texture* texture, const TextRect& rect) {
    m_drawState.SetMaskTexture(texture, rect);
}

void FontManager::SetMaskTextures2(rend::Texture* texture0, rend::Texture* texture1, const TextRect& rect0,
                                   const TextRect& rect1) {
    // The order changes here: this method takes the textures first and then the rectangles, while
    // the draw state wants each texture followed by its own rectangle. SetMaskTextures3 reorders
    // its arguments in the same way.
    m_drawState.SetMaskTextures2(texture0, rect0, texture1, rect1);
}

void FontManager::SetMaskTextures3(rend::Texture* texture0, rend::Texture* texture1, rend::Texture* texture2,
                                   const TextRect& rect0, const TextRect& rect1, const TextRect& rect2) {
    m_drawState.SetMaskTextures3(texture0, rect0, texture1, rect1, texture2, rect2);
}

void FontManager::ClearMaskTextures() {
    m_drawState.ClearMaskTextures();
}

void FontManager::SetPixelAlign(bool alignX, bool alignY) {
    m_drawState.SetPixelAlign(alignX, alignY);
}

} // namespace kyv
