#pragma once
// Fixture of the font manager tests: the text fixture (the renderer over the
// recording device at 1024 x 768, a temporary data folder read through the
// file server, the DejaVu faces registered, the locale at ENGLISH / 1252),
// Lexan reading files through the file server too (not the test file map),
// and one FontManager deleted at the end. Helpers write hand-made font files: a
// Font block with a few symbols over one small TGA page, so HOMEMADE atlases
// load without FreeType. Main thread only.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "TextTestSupport.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "text/FontInternal.h"
#include "text/FontManager.h"
#include "text/Locale.h"

namespace kyv::test {

inline constexpr char kFontManagerFolderPrefix[] = "kyv-fontmanager";

// The log level the font manager tests read the error lines at.
inline constexpr uint32_t kError = LOG_ERROR;

// One Font block of a font file.
struct FontBlockFields {
    std::string name = "Test Face";
    int32_t codePage = 1252;
    float height = 8.0f;
    bool isSystem = false;
    bool isHieroglyphic = false;
    bool isMonospaced = false;
    const char* style = "NORMAL";
    const char* creationType = "HOMEMADE";
    std::string page = "page.tga"; // looked up beside the font file
};

// The block as the writer lays it out, with glyphs "A" (abc 1 6 1), "B"
// (1 5 2) and the space (0 0 4) on page 0.
inline std::string FontBlockText(const FontBlockFields& block) {
    char head[512];
    std::snprintf(head, sizeof head,
                  "\nFont\n{\n\tFontDesc\n\t{\n\t\tfontName \"%s\"\n\t\tcodePage %d\n\t\tisHieroglyphic %d"
                  "\n\t\tisMonospaced %d\n\t\tstyle \"%s\"\n\t\tcreationType \"%s\"\n\t\tisSystem %d\n\t}"
                  "\n\tfontHeightInPonts %.4f\n\tfontHeightInPixels 11.0000\n\tsymbolAverageWidth 6.0000",
                  block.name.c_str(), block.codePage, block.isHieroglyphic ? 1 : 0, block.isMonospaced ? 1 : 0,
                  block.style, block.creationType, block.isSystem ? 1 : 0, double(block.height));
    std::string text = head;
    text += "\n\ttexFiles \"" + block.page + "\"";
    text += "\n\tSymbols\n\t{"
            "\n\t\tSymbol\n\t\t{\n\t\t\tvalue \" \"\n\t\t\ttcs 0 0 0 0 0\n\t\t\tabc 0 0 4\n\t\t}"
            "\n\t\tSymbol\n\t\t{\n\t\t\tvalue \"A\"\n\t\t\ttcs 0 0 0 2048 4096\n\t\t\tabc 1 6 1\n\t\t}"
            "\n\t\tSymbol\n\t\t{\n\t\t\tvalue \"B\"\n\t\t\ttcs 0 2048 0 4096 4096\n\t\t\tabc 1 5 2\n\t\t}"
            "\n\t}\n}";
    return text;
}

// A description that equals what a FontBlockFields's block loads as.
inline FontDesc DescOf(const FontBlockFields& block) {
    FontDesc desc;
    desc.fontName = block.name.c_str();
    desc.codePage = block.codePage;
    desc.isSystem = block.isSystem;
    desc.isHieroglyphic = block.isHieroglyphic;
    desc.isMonospaced = block.isMonospaced;
    desc.style = FontStyleFromName(block.style);
    desc.creationType = FontDesc::kCreationHomemade;
    return desc;
}

class FontManagerFixture : public TextFixture<kFontManagerFolderPrefix> {
protected:
    void SetUp() override {
        TextFixture::SetUp();
        m_log.Clear(); // each (re)started test reads only its own lines
        // Read font and pattern files through the file server.
        Lexan::SetFileLoader(nullptr);
        m_manager = new FontManager();
        ASSERT_NE(m_manager, nullptr);
    }
    void TearDown() override {
        kyvUnk::Destroy(m_manager);
        m_manager = nullptr;
        SetFontManager(nullptr);
        TextFixture::TearDown();
    }

    // Writes a file of the data folder and enters it into the file index.
    void PutData(const std::string& name, std::string_view bytes) {
        Folder().Put(name, bytes);
        ASSERT_TRUE(GetFileServer()->AddFile(name.c_str())) << name;
    }
    // A font file holding the blocks, with the page beside it.
    void PutFontFile(const std::string& name, const std::string& blocks,
                     const std::string& page = "page.tga") {
        const size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
        PutData(folder + page, TgaPage());
        PutData(name, blocks);
    }

    FontManager* m_manager = nullptr;
};

} // namespace kyv::test
