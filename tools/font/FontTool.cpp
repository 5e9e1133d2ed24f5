// The font tool's work (FontTool.h).
#include "tools/font/FontTool.h"

#include <vector>

#include "core/ClassInfo.h"
#include "text/DebugText.h"
#include "text/Font.h"
#include "text/FontInternal.h"
#include "text/FontManager.h"
#include "platform/glyphs/Glyphs.h"

namespace kyv::fonttool {

namespace {

// The result is false in every case, so a caller can record the message and return or assign the
// failure in one expression. A null report just loses the message.
bool Fail(DebugFontReport* report, std::string error) {
    if (report) report->error = std::move(error);
    return false;
}

// An already registered class counts as success, which lets the build run more than once in a
// process.
bool RegisterOnce(ClassInfo& info) {
    return info.IsRegistered() || ClassInfo::Register(info);
}

} // namespace

bool BuildDebugFontFile(const char* faceFile, const char* outputPath, DebugFontReport* report) {
    if (report) *report = DebugFontReport{};
    if (!faceFile || !faceFile[0]) return Fail(report, "no face file given");
    if (!outputPath || !outputPath[0]) return Fail(report, "no output path given");
    if (!RegisterOnce(FontManager::s_classInfo) || !RegisterOnce(FontInternal::s_classInfo) ||
        !RegisterOnce(Font::s_classInfo))
        return Fail(report, "the font classes cannot be registered");
    // The debug font's face name is not among the registered families: the
    // glyph layer then takes the first fixed-pitch face, this one.
    if (!glyphs::RegisterFaceFile(faceFile))
        return Fail(report, std::string("cannot read the face ") + faceFile);

    // With the face registered, failures no longer return early; they clear ok, so control still
    // reaches the unregistering at the end.
    bool ok = true;
    FontManager* manager = new FontManager();
    if (!manager) {
        ok = Fail(report, "no memory for the font manager");
    } else {
        const FontDesc desc = DebugText_FontDesc();
        std::vector<int32_t> handles;
        for (const float height : kDebugFontFileHeights) {
            const int32_t handle = manager->CreateFontFromTtf(desc, height, -1, -1, 0);
            if (handle < 0) {
                ok =
                    Fail(report, "cannot build the debug font at " + std::to_string(int(height)) + " points");
                break;
            }
            handles.push_back(handle);
        }
        // Skipped once a height has failed, so a file with only some of the heights is not saved.
        // The handles are in the order of kDebugFontFileHeights.
        if (ok && !manager->SaveFonts(handles, outputPath))
            ok = Fail(report, std::string("cannot save the debug fonts to ") + outputPath);
        if (ok && report) report->fontCount = int32_t(handles.size());
        // The handles came from this manager, so it must live until SaveFonts has used them.
        delete manager;
    }
    glyphs::UnregisterAllFaces();
    return ok;
}

} // namespace kyv::fonttool
