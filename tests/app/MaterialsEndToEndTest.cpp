// The real program's material start-up, headless: the bundled patterns and
// the shader cache the build made load without a miss, and a data copy whose
// cache is missing or older than its shader sources stops the start-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/GameRun.h"

namespace {

namespace fs = std::filesystem;
using kyv::test::GameRun;

constexpr const char* kFatalCache = "[  FATAL] Can't load proper shaders cache file. Can't continue.";
constexpr const char* kFatalMaterials = "Can't initialize render materials.";

class MaterialsRun : public GameRun {
protected:
    // The laid-out data beside the program.
    static fs::path LaidOutData() { return fs::path(KYV_RAVOCK2_PATH).parent_path() / "data"; }

    // A copy of the laid-out data with its own data-source list; returns the
    // list's path for -ds.
    std::string CopyData() {
        const fs::path data = fs::path(m_root) / "data";
        fs::copy(LaidOutData(), data, fs::copy_options::recursive);
        const std::string list = m_root + "/DataSources.txt";
        std::ofstream(list) << data.string() << "\n";
        return list;
    }

public:
    // A file of the copy (public for tables of cases).
    std::string DataFile(const std::string& name) const { return m_root + "/data/" + name; }
};

TEST_F(MaterialsRun, TheBundledMaterialsStartWithoutAMiss) {
    ASSERT_TRUE(fs::exists(LaidOutData() / "shaders_cache" / "cacheMap.dat"));
    ASSERT_EQ(Run({"-logFull", "-concmd", "set r_width 320; set r_height 240; set r_fullscreen 0; " "quit"}), 0) << Stderr();
    const std::string log = GameLog();
    ASSERT_NE(log.find("Game start: network system started"), std::string::npos) << log;
    for (const char* absent : {"Try to compile shader", "Can't find material pattern",
                               "Can't load proper shaders cache file", "Can't create shader"}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(log.find(absent), std::string::npos) << log;
    }
}

TEST_F(MaterialsRun, ADataCopyWithoutAProperCacheStopsTheStartUp) {
    const struct {
        const char* what;
        void (*change)(const MaterialsRun&);
    } cases[] = {
        {"no cacheMap.dat", [](const MaterialsRun& t) { fs::remove(t.DataFile("shaders_cache/cacheMap.dat")); }},
        {"a shader edited after the build",
         [](const MaterialsRun& t) {
             std::ofstream(t.DataFile("shaders/global.fx"), std::ios::app) << "\n// edited after the build\n";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(fs::path(m_root) / "data", ignored);
        fs::remove(m_userFolder + "/game.log", ignored);
        const std::string list = CopyData();
        c.change(*this);
        EXPECT_NE(Run({"-ds", list, "-logFull", "-concmd", "set r_width 320; set r_height 240; set r_fullscreen 0; " "quit"}), 0);
        const std::string log = GameLog();
        EXPECT_NE(log.find(kFatalCache), std::string::npos) << log;
        EXPECT_NE(log.find(kFatalMaterials), std::string::npos) << log;
        EXPECT_NE(Stderr().find(kFatalMaterials), std::string::npos) << Stderr();
    }
}

} // namespace
