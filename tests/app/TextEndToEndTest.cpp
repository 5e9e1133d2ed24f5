// The real program's text start-up, headless: the locale chooses the
// language from the environment, the font manager starts over the bundled
// faces, patterns and debug font file without an error, and a script reaches
// the manager and its fonts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/GameRun.h"

namespace {

namespace fs = std::filesystem;
using kyv::test::GameRun;
using kyv::test::LaidOutData;

// The locale variables of the test's own environment, which each run
// inherits: set (or unset, for an empty value) for one run and put back.
class LocaleEnvironment {
public:
    LocaleEnvironment(const char* lang, const char* lcAll) {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        if (lang && lang[0]) setenv("LANG", lang, 1);
        if (lcAll && lcAll[0]) setenv("LC_ALL", lcAll, 1);
    }
    ~LocaleEnvironment() {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (m_saved[i])
                setenv(kNames[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

private:
    static constexpr const char* kNames[] = {"LANG", "LC_ALL", "LC_MESSAGES"};
    std::vector<std::optional<std::string>> m_saved;
};

class TextRun : public GameRun {
protected:
    // A data-source list naming a folder of the test's own files first and
    // the laid-out data after it; returns its path for -ds.
    std::string ListWithProbe(const std::string& name, const std::string& text) {
        const fs::path probe = fs::path(m_root) / "probe";
        fs::create_directories((probe / name).parent_path());
        std::ofstream(probe / name) << text;
        const std::string list = m_root + "/DataSources.txt";
        std::ofstream(list) << probe.string() << "\n" << LaidOutData().string() << "\n";
        return list;
    }
};

TEST_F(TextRun, TheTextStepStartsWithoutErrors) {
    ASSERT_TRUE(fs::exists(LaidOutData() / "fonts" / "debug.fnt"));
    LocaleEnvironment locale("C", "");
    ASSERT_EQ(Run({"-logFull", "-concmd", "quit"}), 0) << Stderr();
    const std::string log = GameLog();
    EXPECT_NE(log.find("Fonts: 3 TrueType faces registered"), std::string::npos) << log;
    for (const char* absent : {"was inited with errors",
                               "Can't create the font manager", "Can't start the debug text", "Script error",
                               "FontManager::", "FontInternal", "Can't set the language"}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(log.find(absent), std::string::npos) << log;
    }
}

TEST_F(TextRun, TheStartLanguageComesFromTheEnvironment) {
    const struct {
        const char* lang;
        const char* lcAll;
        const char* expected; // the start-up's language line
        const char* error;    // an error line the run must log, or null
    } cases[] = {
        {"C", "", "Start-up: language ENGLISH, code page 1252", nullptr},
        {"ru_RU.UTF-8", "", "Start-up: language RUSSIAN, code page 1251", nullptr},
        // LC_ALL wins over LANG.
        {"ru_RU.UTF-8", "pl_PL.UTF-8", "Start-up: language POLISH, code page 1250", nullptr},
        // A language the locale data lacks keeps the initial one.
        {"el_GR.UTF-8", "", "Start-up: language ENGLISH, code page 1252", "Can't set the language GREEK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " / " + c.lcAll);
        std::error_code ignored;
        fs::remove(m_userFolder + "/game.log", ignored);
        LocaleEnvironment locale(c.lang, c.lcAll);
        ASSERT_EQ(Run({"-logFull", "-concmd", "quit"}), 0) << Stderr();
        const std::string log = GameLog();
        EXPECT_NE(log.find(c.expected), std::string::npos) << log;
        if (c.error) {
            EXPECT_NE(log.find(c.error), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("was inited with errors"), std::string::npos) << log;
    }
}

// The script asks the manager (the engine's named object) for the default
// pattern's font, and prints the font's code page and a measured rectangle.
TEST_F(TextRun, AScriptMeasuresTextInThePatternFontOfTheLanguage) {
    const std::string list = ListWithProbe(
        "scripts/fontprobe.lua",
        "local fm = SystemGetGlobalObject('FontManager')\n"
        "local handle = fm:ObtainFontHandleByPatternName('default', -1, false)\n"
        "local font = fm:GetFontByHandle(handle)\n"
        "local screen = Quat(0, 0, 1024, 768)\n"
        "local r = fm:MeasureText('Hello, world', handle, screen, 0, screen, -666, -666, -666)\n"
        "ScriptPrint('probe: handle ' .. handle .. ' code page ' .. font:GetCodePage() .. ' rect ' .. r.x .. "
        "' ' .. r.y .. ' ' .. r.z .. ' ' .. r.w)\n");
    LocaleEnvironment locale("ru_RU.UTF-8", "");
    ASSERT_EQ(Run({"-ds", list, "-logFull", "-concmd", "wait; scriptRunFile scripts/fontprobe.lua; quit"}), 0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_NE(log.find("Locale: language RUSSIAN, code page 1251"), std::string::npos) << log;
    EXPECT_EQ(log.find("Script error"), std::string::npos) << log;

    static const std::regex kProbe(
        R"(probe: handle (-?\d+) code page (-?\d+) rect (-?[\d.]+) (-?[\d.]+) (-?[\d.]+) (-?[\d.]+))");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(log, match, kProbe)) << log;
    EXPECT_GE(std::stoi(match[1]), 0);
    EXPECT_EQ(std::stoi(match[2]), 1251);
    const double x = std::stod(match[3]), y = std::stod(match[4]);
    const double width = std::stod(match[5]), height = std::stod(match[6]);
    // Top-left aligned in the screen: twelve characters of a 10-point face
    // are wider than a few units and narrower than the screen.
    EXPECT_GE(x, 0.0);
    EXPECT_GE(y, 0.0);
    EXPECT_GT(width, 30.0);
    EXPECT_LT(width, 400.0);
    EXPECT_GT(height, 5.0);
    EXPECT_LT(height, 60.0);
}

// The font tool of the data step, run as the build runs it: the debug font
// file and its two pages from the face of a data folder; a folder without the
// face, or without a folder, is refused with its reason and writes nothing.
TEST_F(TextRun, TheFontToolWritesTheDebugFontFileAndItsPages) {
    const fs::path tool = fs::path(KYV_RAVOCK2_PATH).parent_path() / "kyvfont";
    ASSERT_TRUE(fs::exists(tool));
    const fs::path data = fs::path(m_root) / "data";
    fs::create_directories(data / "fonts" / "ttf");
    const std::string err = m_root + "/tool-stderr.txt";
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"};

    const struct {
        std::vector<std::string> args;
        const char* reason;
    } refused[] = {
        {{}, "usage: kyvfont <data folder>"},
        {{m_root + "/missing"}, "no data folder"},
        {{data.string()}, "no face"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.reason);
        std::vector<std::string> argv = {tool.string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(kyv::test::RunProgram(argv, env, err), 1);
        EXPECT_NE(kyv::test::ReadFile(err).find(c.reason), std::string::npos) << kyv::test::ReadFile(err);
        EXPECT_FALSE(fs::exists(data / "fonts" / "debug.fnt"));
    }

    fs::copy_file(LaidOutData() / "fonts" / "ttf" / "DejaVuSansMono.ttf",
                  data / "fonts" / "ttf" / "DejaVuSansMono.ttf");
    ASSERT_EQ(kyv::test::RunProgram({tool.string(), data.string()}, env, err), 0) << kyv::test::ReadFile(err);
    const std::string file = kyv::test::ReadFile((data / "fonts" / "debug.fnt").string());
    // Two Font blocks of the debug description, each naming its one page.
    size_t blocks = 0;
    for (size_t at = file.find("\nFont\n{"); at != std::string::npos; at = file.find("\nFont\n{", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 2u) << file.substr(0, 400);
    for (const char* text : {"fontName \"Lucida Console\"", "creationType \"HOMEMADE\"", "isSystem 1",
                             "fontHeightInPonts 8.0000", "fontHeightInPonts 16.0000",
                             "texFiles \"lucida_console_8_1251_n_ms_00.tga\"",
                             "texFiles \"lucida_console_16_1251_n_ms_00.tga\""}) {
        SCOPED_TRACE(text);
        EXPECT_NE(file.find(text), std::string::npos);
    }
    for (const char* page : {"lucida_console_8_1251_n_ms_00.tga", "lucida_console_16_1251_n_ms_00.tga"}) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(fs::exists(data / "fonts" / page));
        EXPECT_GT(fs::file_size(data / "fonts" / page), 1000u);
    }
}

} // namespace
