// The on-foot player's script methods called from Lua on the player object:
// the HUD's readers (energy, weapons, grenades, rage, the use target), the
// ability checks, the harvest puzzle's reports with their limits and the
// harvested cocoon's unit counts, the base classes' methods beside them,
// and the class row's create function.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "CreatureTestWorld.h"
#include "creatures/creatures/Cocoon.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/Firearms.h"
#include "script/ScriptServer.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {
namespace {

// Tests spawn by the key on the left, and the class entry picks the C++ type that gets built. The
// marker and rifle rows exist only to give the player something to point at.
constexpr const char* kPlayerScriptDefs =
    "Def = {"
    " player = { class = 'PlayerCharacter' },"
    " rifle = { class = 'WeaponAKM', clip_size = 30 },"
    " marker = { class = 'BaseEntity' },"
    " cocoon = { class = 'Cocoon' },"
    "}";

// Each test works on one spawned player from two sides: C++ sets and checks its fields through
// m_player, while Lua calls its methods through the global p.
class PlayerScriptTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kPlayerScriptDefs; }

    void SetUp() override {
        test::CreatureWorldTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the spawn below would run on a half-built world.
        if (HasFatalFailure()) return;
        m_player = Spawn<PlayerCharacter>("player", "player");
        ASSERT_NE(m_player, nullptr);
        lua_State* state = GetScriptServer().GetState();
        // The pushed object is taken off the Lua stack again by lua_setglobal, so the stack is
        // left balanced.
        ScriptServer::PushObject(state, m_player);
        lua_setglobal(state, "p");
    }
    void TearDown() override {
        lua_State* state = GetScriptServer().GetState();
        // Drops p before the base class tears down, so that the global does not outlive the world
        // its object belongs to.
        lua_pushnil(state);
        lua_setglobal(state, "p");
        test::CreatureWorldTest::TearDown();
    }

    // tostring of the expression after the chunk; "error: ..." when either
    // raises.
    static std::string Eval(const std::string& expression, const std::string& chunk = "") {
        ScriptServer& scripts = GetScriptServer();
        // The chunk runs first and the expression is evaluated after it in the same function, so
        // the answer shows the chunk's effects. tostring turns every outcome into comparable text:
        // Eval("nil", "p:UpdateAbility(7)") gives "nil" if the call returns normally. The result
        // travels through a global because ExecuteString is only used here for success or failure.
        const std::string text = "local ok, r = pcall(function() " + chunk + "\nreturn " + expression +
                                 " end)\nevalResult = ok and tostring(r) or ('error: ' .. tostring(r))";
        // A syntax error stops the text before pcall can run, so it is reported here under a
        // prefix of its own.
        if (!scripts.ExecuteString(text.c_str(), "test")) return std::string("chunk: ") + scripts.GetLastMessage();
        lua_State* state = scripts.GetState();
        lua_getglobal(state, "evalResult");
        // The text is copied before the pop, because Lua guarantees the pointer only while the
        // value is on the stack.
        const std::string out = lua_tostring(state, -1) ? lua_tostring(state, -1) : "(none)";
        lua_pop(state, 1);
        return out;
    }

    PlayerCharacter* m_player = nullptr;
};

TEST_F(PlayerScriptTest, TheReadersAnswerThePlayersValuesAndTheBaseMethodsStayAvailable) {
    m_player->m_maxEnergy = 200.0f;
    m_player->m_energy = 75.5f;
    m_player->m_curWeaponIdx = 1;
    m_player->m_prevWeaponIdx = 0;
    // Bits 2 and 31 are set and bit 1 is clear. Bit 31 is the sign bit, which makes the mask
    // negative, so a reader that shifted or compared carelessly would show up in the cases for 31
    // and -1.
    m_player->m_alowedAbilities = (1 << 2) | (1 << 31);
    m_player->rageMode = true;
    m_player->m_weaponEnergy = 50.0f;
    m_player->m_weaponMaxEnergy = 120.0f;
    m_player->m_grenadeCount = 3;
    m_player->m_maxGrenadeCount = 10;
    m_player->m_rollGrenade = true;
    m_player->m_rollGrenadeEnergy = 50.0f;
    m_player->m_alreadyHadGrenades = true;
    ai::BaseEntity* marker = Spawn("marker", "lever");
    ASSERT_NE(marker, nullptr);
    // The player keeps the id and not a pointer, and the Lua reader returns that id's plain
    // number.
    m_player->m_wouldBeUsedEntity = marker->m_id;
    struct Case {
        const char* expression;
        std::string answer;
    };
    // Float values are compared inside Lua, so the expected text is "true" and does not depend on
    // how tostring prints a number such as 200.
    const Case cases[] = {
        {"p:GetMaxEnergy() == 200", "true"},
        {"p:GetEnergy() == 75.5", "true"},
        {"p:GetCurWeapon()", "1"},
        {"p:GetPrevWeapon()", "0"},
        {"p:IsAbilityAllowed(2)", "true"},
        {"p:IsAbilityAllowed(1)", "false"},
        {"p:IsAbilityAllowed(31)", "true"},
        {"p:IsAbilityAllowed(34)", "true"}, // bit 34 mod 32 = 2
        {"p:IsAbilityAllowed(-1)", "true"}, // bit 31
        {"p:IsInRageMode()", "true"},
        {"p:GetUseableEntity()", std::to_string(marker->m_id.value)},
        {"p:GetWeaponEnergy() == 50", "true"},
        {"p:GetWeaponMaxEnergy() == 120", "true"},
        {"p:GetGrenadeCount()", "3"},
        {"p:GetMaxGrenadeCount()", "10"},
        {"p:UseRollingGrenades()", "true"},
        {"p:EnoughEnergyForRollingGrenade()", "true"}, // exactly the energy a roll needs
        {"p:IsAlreadyHadGrenade()", "true"},
        {"p:GetRangedWeapon()", "nil"},
        {"p:GetMeleeWeapon()", "nil"},
        {"p:GetName()", "player"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Eval(c.expression), c.answer);
    }
    // Just below the 50 a roll needs. Together with the equal case above, this pins the check as
    // "at least".
    m_player->m_weaponEnergy = 49.99f;
    EXPECT_EQ(Eval("p:EnoughEnergyForRollingGrenade()"), "false");
    // A default-constructed id stands for no target, and scripts see it as -1.
    m_player->m_wouldBeUsedEntity = ai::EntityId();
    EXPECT_EQ(Eval("p:GetUseableEntity()"), "-1");

    ai::BaseEntity* rifle = Spawn("rifle", "rifle");
    ASSERT_NE(rifle, nullptr);
    // The slot is set directly, and the chained GetName shows that Lua receives a usable object
    // and not just a number.
    m_player->m_rangedWeapon = rifle;
    EXPECT_EQ(Eval("p:GetRangedWeapon():GetName()"), "rifle");
    m_player->m_rangedWeapon = nullptr;
}

TEST_F(PlayerScriptTest, HarvestReportsAddAHundredWithinTheLimitsAndSetThePuzzleFlag) {
    struct Case {
        const char* call;
        float health, maxHealth, energy, maxEnergy;
        float wantHealth, wantEnergy;
    };
    // The gain is 100 whatever the two arguments are, then it is cut to the maximum: 950 + 100
    // becomes 1000, 100 + 100 stays 200, and 30 + 100 stays 130. A gene unit changes neither
    // health nor energy.
    const Case cases[] = {
        {"p:OnHarvestHealthUnit(0, 2)", 950, 1000, 0, 0, 1000, 0},
        {"p:OnHarvestHealthUnit(7, 1)", 100, 1000, 0, 0, 200, 0},
        {"p:OnHarvestEnergyUnit(0, 1)", 10, 100, 0, 0, 10, 0}, // no capacity: stays at 0
        {"p:OnHarvestEnergyUnit(0, 1)", 10, 100, 30, 500, 10, 130},
        {"p:OnHarvestGeneUnit(0, 4)", 10, 100, 30, 500, 10, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        m_player->m_health = c.health;
        m_player->m_maxHealth = c.maxHealth;
        m_player->m_energy = c.energy;
        m_player->m_maxEnergy = c.maxEnergy;
        // The call is the chunk and the expression is a bare nil, so anything but "nil" means that
        // the call raised.
        EXPECT_EQ(Eval("nil", c.call), "nil");
        EXPECT_FLOAT_EQ(m_player->m_health, c.wantHealth);
        EXPECT_FLOAT_EQ(m_player->m_energy, c.wantEnergy);
    }
    // The true argument sets the puzzle flag without marking grenades as already owned; the false
    // one below clears the flag again.
    EXPECT_EQ(Eval("p:IsAlreadyHadGrenade()", "p:OnHarvestPuzzleComplete(3, true)"), "false");
    EXPECT_TRUE(m_player->m_harvestPuzzleComplete);
    EXPECT_EQ(Eval("nil", "p:OnHarvestPuzzleComplete(3, false)"), "nil");
    EXPECT_FALSE(m_player->m_harvestPuzzleComplete);
}

TEST_F(PlayerScriptTest, UpdateAbilityOutsideTheSevenAbilitiesDoesNothing) {
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "UI = UI or {}\nfunction UI.PuzzleGetNumActiveGenes(a, l) return l + 2 end", "ui"));
    m_player->m_alowedAbilities = 0x7F;
    // Every ability is allowed and every level starts at 1. The stub answers 3 and 4 for the two
    // levels, so a stray write would be visible.
    for (int32_t i = 0; i < kAbilityCount; ++i) m_player->m_abilityLevel1[i] = m_player->m_abilityLevel2[i] = 1;
    // Valid indices are 0 to 6, so 7 is the first one past the end and -1 the first one below.
    for (const char* call : {"p:UpdateAbility(7)", "p:UpdateAbility(-1)", "p:UpdateAbility(100)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Eval("nil", call), "nil");
        for (int32_t i = 0; i < kAbilityCount; ++i) {
            EXPECT_EQ(m_player->m_abilityLevel1[i], 1) << i;
            EXPECT_EQ(m_player->m_abilityLevel2[i], 1) << i;
        }
    }
    // An ability in range takes the puzzle's two gene counts.
    EXPECT_EQ(Eval("nil", "p:UpdateAbility(2)"), "nil");
    // The first level asks with 1 and gets 1 + 2 = 3; the second asks with 2 and gets 4.
    EXPECT_EQ(m_player->m_abilityLevel1[2], 3);
    EXPECT_EQ(m_player->m_abilityLevel2[2], 4);
    EXPECT_EQ(m_player->m_abilityLevel1[1], 1);
}

TEST_F(PlayerScriptTest, TheHarvestedCocoonGivesUpTheReportedUnits) {
    Cocoon* cocoon = Cocoon::Cast(m_container->SpawnEntityByDefName("cocoon", "cocoon"));
    ASSERT_NE(cocoon, nullptr);
    cocoon->m_healthUnit = 5;
    cocoon->m_energyUnit = 6;
    cocoon->m_geneUnit = 7;
    m_player->m_maxHealth = 1000.0f;
    m_player->m_health = 950.0f;
    // Not being harvested: the gain happens, the counts stay.
    EXPECT_EQ(Eval("nil", "p:OnHarvestHealthUnit(0, 2)"), "nil");
    EXPECT_EQ(cocoon->m_healthUnit, 5);
    // From here the reports are charged to this cocoon, which the player finds by id.
    m_player->m_harvestCocoon = cocoon->m_id;
    EXPECT_EQ(Eval("nil", "p:OnHarvestHealthUnit(0, 2) p:OnHarvestEnergyUnit(0, 1) p:OnHarvestGeneUnit(0, 3)"),
              "nil");
    EXPECT_FLOAT_EQ(m_player->m_health, 1000.0f);
    // The second argument is what the cocoon loses: 5 - 2 = 3, 6 - 1 = 5 and 7 - 3 = 4. The
    // player's gain does not depend on it.
    EXPECT_EQ(cocoon->m_healthUnit, 3);
    EXPECT_EQ(cocoon->m_energyUnit, 5);
    EXPECT_EQ(cocoon->m_geneUnit, 4);
}

TEST_F(PlayerScriptTest, TheClassRowCreatesAPlayerOfItsOwnClass) {
    const ClassInfo& record = PlayerCharacter::ClassRecord();
    ASSERT_NE(record.m_create, nullptr);
    // The object is made without a container, so the test owns it and has to destroy it itself.
    kyvUnk* made = record.m_create();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(PlayerCharacter::Cast(made), made);
    // Compared by address: the object must report the very record that created it, not a base
    // class's row.
    EXPECT_EQ(made->GetClass(), &record);
    kyvUnk::Destroy(made);
}

} // namespace
} // namespace kyv::game
