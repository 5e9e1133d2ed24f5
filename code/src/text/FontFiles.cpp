// The file level of *.fnt font files: loading every font file of a folder,
// reading one file block by block, and saving fonts back. What follows the
// description and the height inside a Font block is FontInternal's.
//
//     Font
//     {
//         FontDesc { fontName "..." codePage 1251 ... }
//         fontHeightInPonts 8.0000
//         ... (read by FontInternal::LoadFromFile)
//     }
#include <cstring>
#include <string>
#include <vector>

#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "text/Font.h"
#include "text/FontInternal.h"
#include "text/FontManager.h"
#include "text/Locale.h"

namespace kyv {

bool FontManager::LoadFontsFromFile(const char* path, bool loadAll) {
    if (!path || !path[0]) return true;
    Lexan lexan;
    if (!lexan.LoadFile(path)) {
        KYV_LOG_ERROR("FontManager::LoadFontsFromFile(): Cannot parse file '%s'", path);
        return false;
    }
    const int32_t codePage = KyvLocale::GetCodePage();
    bool loaded = true;
    LexanToken token;
    while (lexan.ReadToken(token)) {
        if (!token.Equals("Font")) continue;
        if (!lexan.ReadToken(token) || !token.IsChar('{')) {
            KYV_LOG_ERROR("FontManager::LoadFontsFromFile(): invalid font format in file '%s'", path);
            return false;
        }
        FontDesc desc;
        if (!desc.Read(lexan, true)) {
            KYV_LOG_ERROR("FontManager::LoadFontsFromFile(): cannot load font desc from file '%s'", path);
            return false;
        }
        // Hieroglyphic fonts are never loaded from font files.
        if (desc.isHieroglyphic) {
            SkipFontBlock(lexan);
            continue;
        }
        if (!loadAll && !desc.isSystem && desc.codePage != codePage) {
            SkipFontBlock(lexan);
            continue;
        }
        if (!lexan.ReadToken(token) || !token.Equals("fontHeightInPonts")) {
            KYV_LOG_ERROR("FontManager::LoadFontsFromFile(): invalid font format in file '%s', font '%s %d'",
                          path, desc.fontName.c_str(), desc.codePage);
            return false;
        }
        float height = 0.0f; // a missing number leaves 0, which no atlas accepts
        lexan.ReadFloat(height);
        // Past 6144 points a glyph row is taller than the largest page a font
        // makes (8192 pixels at 96 dpi); such a block is not read.
        constexpr float kMaxHeightInPoints = 6144.0f;
        if (height > kMaxHeightInPoints || height != height) {
            KYV_LOG_WARNING(
                "FontManager::LoadFontsFromFile(): '%s' font '%s %d' fontHeightInPonts %g is out of range "
                "0..%g; the font is not loaded",
                path, desc.fontName.c_str(), desc.codePage, double(height), double(kMaxHeightInPoints));
            SkipFontBlock(lexan);
            loaded = false;
            continue;
        }
        // The first file that defines a font wins.
        if (FindAtlas(desc, height, true)) {
            SkipFontBlock(lexan);
            continue;
        }
        FontInternal* atlas = new FontInternal();
        if (!atlas) {
            SkipFontBlock(lexan);
            loaded = false;
            continue;
        }
        if (!atlas->LoadFromFile(lexan, path, desc, height)) {
            kyvUnk::Destroy(atlas);
            loaded = false;
            continue;
        }
        bool listed = false;
        for (const FontInternal* existing : m_atlases) listed = listed || existing == atlas;
        if (listed) {
            kyvUnk::Destroy(atlas);
            loaded = false;
            continue;
        }
        m_atlases.push_back(atlas);
    }
    // A text the tokenizer gave up on (it logged why) did not load whole.
    if (lexan.GetErrorCount() > 0) loaded = false;
    if (!loaded)
        KYV_LOG_ERROR("FontManager::LoadFontsFromFile(): Errors while loading fonts from fil '%s'", path);
    return loaded;
}

bool FontManager::LoadFonts(const char* folder, bool loadAll) {
    if (!folder || !folder[0]) return true;
    // The folder, normalised, then "*.fnt" after exactly one separator. A
    // folder refused here is not remembered for the language changes.
    static constexpr const char kWildcard[] = "*.fnt";
    if (std::strlen(folder) + sizeof(kWildcard) > PathString::kCapacity) {
        KYV_LOG_ERROR("FontManager::LoadFonts(): folder path too long (%.64s...)", folder);
        return false;
    }
    bool known = false;
    for (const std::string& path : m_fontPaths) known = known || path == folder;
    if (!known) m_fontPaths.emplace_back(folder);
    PathString pattern(folder);
    NormalizeDotDot(pattern);
    // Folding "a\..\b" leaves "\b"; index names never start with a separator.
    uint32_t skip = 0;
    while (skip < pattern.Length() && pattern[skip] == '\\') ++skip;
    pattern.EraseFrom(0, skip);
    pattern.AppendPath(kWildcard);

    FileServer* files = GetFileServer();
    if (!files) return true;
    // Copied first: loading a file may run searches of its own.
    std::vector<std::string> names;
    for (const char* name = files->FindFirst(pattern.c_str()); name; name = files->FindNext()) {
        names.emplace_back(name);
    }
    if (names.empty()) return true;

    // The render worker may still draw with textures a reload replaces.
    if (Kernel* kernel = GetKernel())
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kEventWaitForTasks, 0, 0});
    bool loaded = true;
    for (const std::string& name : names) {
        if (!LoadFontsFromFile(name.c_str(), loadAll)) loaded = false;
    }
    if (!loaded) KYV_LOG_ERROR("FontManager::LoadFonts(): fonts from path '%s' loaded with errors", folder);
    return loaded;
}

bool FontManager::SaveFonts(const std::vector<int32_t>& handles, const char* path) {
    if (handles.empty()) return false;
    if (!path || !path[0]) {
        KYV_LOG_ERROR("FontManager::SaveFonts: fail to save - empty file name");
        return false;
    }
    FileServer* files = GetFileServer();
    TextFileWriter writer;
    if (files) writer = files->Open(path, STREAM_WRITE);
    if (!writer.IsOpen()) {
        KYV_LOG_ERROR("FontManager::SaveFonts: cannot open file \"%s\"", path);
        return false;
    }
    // Every write reaches the file at once, so a full disk fails the save.
    writer.SetWriteThrough(true);
    const PathString folder = PathString(path).GetParentPath();
    bool saved = true;
    for (int32_t handle : handles) {
        const Font* font = GetFontByHandle(handle);
        if (!font || !font->m_atlas) {
            KYV_LOG_ERROR("FontManager::SaveFonts: font with id %d not found", handle);
            saved = false;
            continue;
        }
        if (!font->m_atlas->Save(writer, folder.c_str())) saved = false;
    }
    if (!saved) KYV_LOG_ERROR("FontManager: fonts were saved to with errors");
    writer.Close();
    return saved;
}

} // namespace kyv
