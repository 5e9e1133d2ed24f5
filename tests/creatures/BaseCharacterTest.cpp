// The character base: spawning, the movement step over the capsule body,
// turning, sight, hit boxes and their damage scale, death, the saved record.
#include <gtest/gtest.h>

#include "CreatureTestWorld.h"
#include "creatures/creatures/BaseCharacter.h"

namespace kyv::game {
namespace {

constexpr const char* kCharacterDefs =
    "Def = {"
    " character = { class = 'BaseCharacter' },"
    "}";

class BaseCharacterTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kCharacterDefs; }
};

TEST_F(BaseCharacterTest, TheClassRowMakesCharacters) {
    BaseCharacter* character = BaseCharacter::Cast(Spawn("character", "walker"));
    ASSERT_NE(character, nullptr);
    EXPECT_TRUE(ai::IsKindOfGameClass(character, "AnimatedEntity"));
}

} // namespace
} // namespace kyv::game
