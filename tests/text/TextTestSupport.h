#pragma once
// Shared support of the text tests: where the DejaVu faces are (the laid-out
// data when it holds them, else the system's fonts-dejavu-core folder), their
// registration with the glyph layer (once per process; the layer's messages
// go to the engine log), small makers (a TGA page, a description, an atlas
// destroyed with the test), and TextFixture: the renderer over the recording
// device (1024 x 768) on an empty temporary data folder read by the file server, the
// faces registered, the locale at ENGLISH / 1252 and r_width x r_height at
// 1024 x 768. Main thread only.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/FileServer.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "text/FontDesc.h"
#include "text/FontInternal.h"
#include "text/Locale.h"
#include "platform/glyphs/Glyphs.h"
#include "render/DataFolderFixture.h"

namespace kyv::test {

inline constexpr char kTextFolderPrefix[] = "kyv-text";

inline constexpr const char* kDejaVuSans = "DejaVuSans.ttf";
inline constexpr const char* kDejaVuSansBold = "DejaVuSans-Bold.ttf";
inline constexpr const char* kDejaVuSansMono = "DejaVuSansMono.ttf";

// The disk path of a DejaVu face file; "" when neither place has it.
inline std::string DejaVuPath(const char* file) {
    std::error_code ignored;
#ifdef KYV_LAID_OUT_DATA
    for (const char* folder : {"/fonts/ttf/", "/Fonts/ttf/", "/fonts/TTF/"}) {
        const std::string laidOut = std::string(KYV_LAID_OUT_DATA) + folder + file;
        if (std::filesystem::exists(laidOut, ignored)) return laidOut;
    }
#endif
    const std::string system = std::string("/usr/share/fonts/truetype/dejavu/") + file;
    return std::filesystem::exists(system, ignored) ? system : std::string();
}

inline void GlyphMessageToLog(int level, const char* text) {
    const LogLevel logLevel = level >= 2 ? LOG_ERROR : level == 1 ? LOG_WARNING : LOG_INFO;
    KYV_LOG(logLevel, "%s", text);
}

// Registers DejaVu Sans, Sans Bold and Sans Mono once; true when all three
// are registered.
inline bool RegisterDejaVuFaces() {
    static bool registered = false;
    glyphs::SetGlyphLogHandler(&GlyphMessageToLog);
    if (registered && glyphs::HasFamily("DejaVu Sans") && glyphs::HasFamily("DejaVu Sans Mono")) return true;
    bool ok = true;
    for (const char* file : {kDejaVuSans, kDejaVuSansBold, kDejaVuSansMono}) {
        const std::string path = DejaVuPath(file);
        ok = !path.empty() && glyphs::RegisterFaceFile(path.c_str()) && ok;
    }
    registered = ok;
    return ok;
}

// An uncompressed 32-bit TGA of width x height white pixels, rows top first.
inline std::string TgaPage(uint16_t width = 8, uint16_t height = 8) {
    std::string bytes(18, '\0');
    bytes[2] = 2; // true colour, uncompressed
    bytes[12] = char(width & 0xFF);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xFF);
    bytes[15] = char(height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28; // 8 alpha bits, top-left origin
    bytes.append(size_t(width) * height * 4, char(0xFF));
    return bytes;
}

// A description with the fields atlases are made from; the others keep
// their defaults.
inline FontDesc TestFontDesc(const char* name, int32_t codePage = 1252, bool mono = false,
                             int32_t style = FontDesc::kStyleNormal,
                             int32_t creationType = FontDesc::kCreationWindows) {
    FontDesc desc;
    desc.fontName = name;
    desc.codePage = codePage;
    desc.isMonospaced = mono;
    desc.style = style;
    desc.creationType = creationType;
    return desc;
}

// An atlas destroyed with the test.
struct OwnedAtlas {
    OwnedAtlas() : font(static_cast<FontInternal*>(FontInternal::CreateInstance())) {}
    ~OwnedAtlas() { kyvUnk::Destroy(font); }
    OwnedAtlas(const OwnedAtlas&) = delete;
    OwnedAtlas& operator=(const OwnedAtlas&) = delete;
    FontInternal* operator->() const { return font; }
    FontInternal* font;
};

template <const char* Prefix = kTextFolderPrefix>
class TextFixture : public rend::test::DataFolderFixture<Prefix> {
protected:
    void SetUp() override {
        rend::test::DataFolderFixture<Prefix>::SetUp();
        ASSERT_TRUE(rend::CreateDevice(1024, 768, false));
        KyvLocale::ResetForTests();
        ASSERT_TRUE(RegisterDejaVuFaces()) << "the DejaVu faces are missing";
    }
    void TearDown() override {
        KyvLocale::ResetForTests();
        rend::test::DataFolderFixture<Prefix>::TearDown();
    }

    // The disk path of a file of the data folder (name relative to it).
    static std::string DataPath(const std::string& name) { return TextFixture::Folder().DataPath(name); }

    // Opens data/<name> for writing through the file server, runs write on
    // the writer, closes it and returns the file's text. write's result is
    // stored in *result when given.
    static std::string WriteThroughServer(const std::string& name, const std::function<bool(TextFileWriter&)>& write,
                                          bool* result = nullptr) {
        TextFileWriter writer = GetFileServer()->Open(DataPath(name).c_str(), 1);
        EXPECT_TRUE(writer.IsOpen()) << name;
        const bool ok = write(writer);
        writer.Close();
        if (result) *result = ok;
        return ReadDiskFile(DataPath(name));
    }

    static std::string ReadDiskFile(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

} // namespace kyv::test
