// The switches of the creatures' move probes.
#include <gtest/gtest.h>

#include "core/Cvar.h"
#include "world/ai/MoveProbeCvars.h"

namespace kyv::ai {
namespace {

TEST(MoveProbeCvarsTest, AreNeverSavedSwitchesWithTheirDefaults) {
    CloseCvarRegistration(); // the registry applies the defaults
    struct Row {
        Cvar* cvar;
        const char* name;
        const char* text;
        int32_t value;
    };
    const Row rows[] = {
        {&g_aiVisualizeMoves, "ai_visualizeMoves", "0", 0},
        {&g_aiDebugTriangulation, "ai_debugTriangulation", "0", 0},
        {&g_moverUseOverlaps, "mover_useOverlaps", "1", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindCvar(row.name), row.cvar); // registered under its name
        const Cvar& cvar = *row.cvar;
        EXPECT_STREQ(cvar.GetName(), row.name);
        EXPECT_EQ(cvar.GetType(), CVAR_INT);
        EXPECT_STREQ(cvar.GetDefault(), row.text);
        EXPECT_EQ(cvar.GetInt(), row.value);
        EXPECT_EQ(cvar.GetFlags(), uint32_t(CVAR_NOSAVE));
        EXPECT_STREQ(cvar.GetDescription(), "");
        EXPECT_EQ(cvar.m_callback, nullptr);
        // A switch: values outside 0..1 are brought to its ends.
        EXPECT_EQ(cvar.m_min.i, 0);
        EXPECT_EQ(cvar.m_max.i, 1);
        row.cvar->SetInt(7);
        EXPECT_EQ(cvar.GetInt(), 1);
        row.cvar->SetInt(-3);
        EXPECT_EQ(cvar.GetInt(), 0);
        row.cvar->SetFromString(row.text);
        EXPECT_TRUE(cvar.IsDefault());
    }
}

} // namespace
} // namespace kyv::ai
