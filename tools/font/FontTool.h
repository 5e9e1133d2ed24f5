#pragma once
// The font tool's work: prebuilt font files for fonts that are not rendered
// from TrueType at run time. The debug text's font (a HOMEMADE, monospaced,
// system font of code page 1251) is built from a monospaced face at its two
// source heights and saved as one font file with its TGA pages beside it;
// other sizes derive from these at run time (HOMEMADE nearest source).
//
// Needs the log, the file server and the renderer started (textures are made
// and exported through the render system; the recording device will do).
// Main thread only.
#include <cstdint>
#include <string>

namespace kyv::fonttool {

// The debug font's heights in points that the file holds.
inline constexpr float kDebugFontFileHeights[] = {8.0f, 16.0f};

struct DebugFontReport {
    std::string error;     // why the build failed; empty on success
    int32_t fontCount = 0; // Font blocks written
};

// Registers the face file with the glyph layer, builds the debug font
// (DebugText_FontDesc, the description the debug text asks for) at each
// of kDebugFontFileHeights (texture size from the pixel height, no padding)
// and saves them to outputPath (a disk path or a data name; the pages go into
// its folder). The face is unregistered again before returning. False with
// report->error set when the face, a build or the save fails.
bool BuildDebugFontFile(const char* faceFile, const char* outputPath, DebugFontReport* report);

} // namespace kyv::fonttool
