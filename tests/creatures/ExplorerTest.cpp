// The Explorer: its definition keys, the flash and the player's sight of
// it, the shared flash time across a save, the attack readiness in a squad,
// the panic, the exploration (the point choice and the rest's random turn),
// the frame commands and the strike, the head aiming, the state choice and
// the saved members.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "CreatureClassTestWorld.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/classes/Explorer.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/monsters/Squad.h"
#include "creatures/player/PlayerCharacter.h"
#include "particles/BeamManager.h"
#include "render/Camera.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/StateNames.h"
#include "world/entity/TagPoint.h"

namespace kyv::test {
namespace {

using game::BaseMonster;
using game::Explorer;
using game::PlayerCharacter;

// The definitions vary one class so that each test can pick a ready variant. explorer_plain leaves
// out the optional keys and so shows the class defaults, and it has no eye_bone. explorer_bad
// gives unusable values: in Lua 0/0 is not a number and 1/0 is infinity, 'far' is a string where a
// number belongs, and 'Nowhere' is a bone that the model does not have. The player, point, squad
// and target entries serve the helpers and tests below.
constexpr const char* kExplorerDefs =
    "Def = {"
    " explorer = { class = 'Explorer', model = 'models/demo/explorer', health = 1000, damageable = true,"
    "   eye_bone = 'lp_camera', damage = 3, hit_box_min = Vec3(-0.2, -0.2, -0.2),"
    "   hit_box_max = Vec3(0.4, 0.2, 0.2) },"
    " explorer_plain = { class = 'Explorer', model = 'models/demo/explorer', health = 1000, damageable = "
    "true },"
    " explorer_near = { class = 'Explorer', model = 'models/demo/explorer', health = 1000,"
    "   flash_dist_min = 0.5, flash_dist_max = 20 },"
    " explorer_crossed = { class = 'Explorer', model = 'models/demo/explorer', health = 1000,"
    "   flash_dist_min = 4, flash_dist_max = 2 },"
    " explorer_bad = { class = 'Explorer', model = 'models/demo/explorer', health = 1000, damage = 0/0,"
    "   flash_dist_min = 1/0, flash_dist_max = 'far', panic_damage = 0/0, hit_bone = 'Nowhere',"
    "   hit_bone2 = 'Head', hit_box_min = Vec3(0/0, 0, 0) },"
    " explorer_timid = { class = 'Explorer', model = 'models/demo/explorer', health = 1000, damageable = "
    "true,"
    "   panic_damage = 20, panic_timeout = 4 },"
    " player = { class = 'PlayerCharacter', health = 100 },"
    " point = { class = 'TagPoint' },"
    " squad = { class = 'Squad' },"
    " target = { class = 'CreatureTestTarget', damageable = true, health = 1000 },"
    "}";

// Records every StartBlind call: whether its one argument was the table.
constexpr const char* kExplorerPostEffects =
    "blindCalls = {}\n"
    "PostEffects = { flash_timeout = 7 }\n"
    "function PostEffects.StartBlind(self, extra)\n"
    "  blindCalls[#blindCalls + 1] = self == PostEffects and extra == nil\n"
    "end\n";

// The walker with the Explorer's activities: the wrist strike swings
// between frame commands 31 and 32, the exploration scans between 29 and 30.
std::string ExplorerModelText() {
    // The number after the e in each anim name is the activity number that m_currentActivity
    // reports, so the tests look for 26 during the strike and 175 during the exploration scan. The
    // two times in each block place the commands that open and close the swing or the scan.
    std::string text = modeltool::WalkerModelText("walker");
    text += "anim e26 walker_attack STAND_ATTACK\n{\n    time 0.2 ai_attack1_start\n"
            "    time 0.8 ai_attack1_stop\n}\n";
    text += "anim e175 walker_idle EXPLORATION\n{\n    time 0.2 tail_start\n    time 0.8 tail_stop\n}\n";
    return text;
}

// The next flash time belongs to the class and not to one Explorer, and the current camera is
// global as well. Both would carry over from test to test, so SetUp puts them in a known state and
// TearDown clears them again.
class ExplorerTest : public CreatureClassWorldTest<Explorer> {
protected:
    const char* DefsScript() const override { return kExplorerDefs; }
    void WriteClassData() override { WriteText("models/demo/explorer.model", ExplorerModelText()); }
    void SetUp() override {
        CreatureClassWorldTest::SetUp();
        // A failed ASSERT inside the base SetUp returns from that function alone, so without this
        // check the lines below would run on a world that was not set up.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GetScriptServer().ExecuteString(kExplorerPostEffects, "posteffects"));
        Explorer::SetNextFlashTime(0.0f);
        // The player's view: from behind the player at (0, 0, 5) along -z.
        m_camera.m_position = Vec3{0.0f, 1.6f, 6.0f};
        m_camera.m_target = Vec3{0.0f, 1.6f, -10.0f};
        m_camera.m_changed = 1;
        // The global camera is a pointer to a member of this fixture. TearDown has to clear it
        // before the fixture is destroyed, or the pointer would dangle.
        SetCurrentCamera(&m_camera);
    }
    void TearDown() override {
        SetCurrentCamera(nullptr);
        Explorer::SetNextFlashTime(0.0f);
        ZombieWorldTest::TearDown();
    }

    // Clearing the state thread keeps the player from running states of its own while a test
    // updates the world. The result can be null, so callers assert it before use. The default
    // place is 5 units along +z from an Explorer at the origin, within the default flash range of
    // 3 to 10.
    PlayerCharacter* Player(const Vec3& at = Vec3{0.0f, 0.0f, 5.0f}) {
        PlayerCharacter* player = Make<PlayerCharacter>("player", at);
        if (player != nullptr) player->m_stateThread.Clear();
        return player;
    }
    // The Explorer set up to flash at the player: its enemy, 5 away, faced.
    static void AimAt(Explorer& explorer, ai::BaseEntity& enemy) {
        // The fields that perception would fill are written by hand, so UpdateAttackReady can be
        // tested without running a think. The enemy must already stand at its final place, since
        // both distances are taken here once. The flags are assigned and not added, which also
        // drops a readiness left from an earlier update.
        explorer.m_enemy = enemy.m_id;
        explorer.m_enemyLastKnownPos = enemy.GetWorldPosition();
        const Vec3 to = enemy.GetWorldPosition() - explorer.GetWorldPosition();
        // The flat distance leaves out the height, and the full one below keeps it. For an enemy 5
        // away and 5 higher they are 5 and about 7.07.
        explorer.m_distToEnemy2d = std::sqrt(to.x * to.x + to.z * to.z);
        explorer.m_distToEnemy = to.Length();
        explorer.m_perceptionFlags = BaseMonster::kPerceptEnemyFaced | BaseMonster::kPerceptEnemyAware;
    }
    static bool ReadyToFlash(const Explorer& explorer) {
        // For the Explorer this flag means that it may flash: SelectState answers it with
        // kStateRangeAttack, ahead of the strike.
        return (explorer.m_perceptionFlags & BaseMonster::kPerceptFree) != 0;
    }
    static std::vector<bool> BlindCalls() {
        std::vector<bool> calls;
        ScriptDict table;
        // A table that cannot be read gives an empty list, the same as no calls. Otherwise there
        // is one entry for each call, so comparing with {true} checks the number of calls and
        // their arguments together.
        if (!GetScriptServer().GetGlobals().GetTable("blindCalls", table)) return calls;
        for (int32_t i = 0; i < table.GetSize(); ++i) {
            bool value = false;
            table.GetBoolAt(i, value);
            calls.push_back(value);
        }
        return calls;
    }
    static void ForgetSightings() {
        // Clears what the manager holds about who sees whom, so that a sight result from one case
        // does not answer for the next one, where a wall or a position has changed.
        if (ai::AIManager* manager = ai::GetAIManager()) manager->ClearVisibility();
    }
    // The state the Explorer's thread runs and its stage.
    static RunningEntry Running(const Explorer& explorer) { return ReadRunningEntry(explorer.m_stateThread); }
    static ai::DamageInfo Hit(uint32_t type, float amount) {
        ai::DamageInfo damage;
        damage.Init(nullptr, nullptr, amount, type);
        return damage;
    }

    Camera m_camera;
};

// Each unusable key falls back on its own, and the good keys beside it still count. In
// explorer_bad the one NaN component of hit_box_min discards the whole vector in favour of (-0.1,
// -0.15, -0.15). A strike bone name that the skeleton does not have gives -1 and does not fall
// back to the default wrist, while 'Head' next to it is taken.
TEST_F(ExplorerTest, SpawnReadsItsKeysAndClampsTheFlashDistances) {
    struct Case {
        const char* def;
        float damage, minFlash, maxFlash, panicDamage;
        const char* firstBone;  // null: -1
        const char* secondBone; // null: -1
        Vec3 boxMin, boxMax;
    };
    const Vec3 defaultMin{-0.1f, -0.15f, -0.15f};
    const Vec3 defaultMax{0.35f, 0.15f, 0.15f};
    const Case cases[] = {
        {"explorer", 3.0f, 3.0f, 10.0f, 100.0f, "Rwrist", "Lwrist", Vec3{-0.2f, -0.2f, -0.2f},
         Vec3{0.4f, 0.2f, 0.2f}},
        {"explorer_plain", 1.0f, 3.0f, 10.0f, 100.0f, "Rwrist", "Lwrist", defaultMin, defaultMax},
        {"explorer_near", 1.0f, 1.0f, 20.0f, 100.0f, "Rwrist", "Lwrist", defaultMin,
         defaultMax}, // 0.5 gives 1
        {"explorer_crossed", 1.0f, 4.0f, 4.0f, 100.0f, "Rwrist", "Lwrist", defaultMin,
         defaultMax}, // 2 gives 4
        {"explorer_bad", 1.0f, 3.0f, 10.0f, 100.0f, nullptr, "Head", defaultMin, defaultMax},
        {"explorer_timid", 1.0f, 3.0f, 10.0f, 20.0f, "Rwrist", "Lwrist", defaultMin, defaultMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        Explorer* explorer = Make(c.def);
        ASSERT_NE(explorer, nullptr);
        EXPECT_FLOAT_EQ(explorer->m_meleeAttack.GetDamage(), c.damage);
        EXPECT_FLOAT_EQ(explorer->m_minFlashDist, c.minFlash);
        EXPECT_FLOAT_EQ(explorer->m_maxFlashDist, c.maxFlash);
        EXPECT_FLOAT_EQ(explorer->m_panicDamage, c.panicDamage);
        // The expected index is looked up by name on the same model, so the test does not depend
        // on the order of the bones.
        EXPECT_EQ(explorer->m_firstHitBone, c.firstBone != nullptr ? explorer->FindBone(c.firstBone) : -1);
        EXPECT_EQ(explorer->m_secondHitBone, explorer->FindBone(c.secondBone));
        EXPECT_EQ(explorer->m_meleeAttack.GetBoxMin(), c.boxMin);
        EXPECT_EQ(explorer->m_meleeAttack.GetBoxMax(), c.boxMax);
        EXPECT_EQ(explorer->m_meleeAttack.GetOwner(), explorer->m_id);
        EXPECT_EQ(explorer->m_hullType, 0);
        EXPECT_TRUE(explorer->m_glowFadeoutOnDeath);
        EXPECT_EQ(explorer->GetCharacterKind(), 4);
    }
}

// Frame command 14 sets off the flash. The geometry follows from the camera at z = 6 looking along
// -z: z = 9 lies behind it, and (8, 0, 2) is 4 ahead but 8 to the side, about 63 degrees off the
// view line. The wall fills z 2 to 2.5 up to a height of 3, between the Explorer at the origin and
// both the player and the camera.
TEST_F(ExplorerTest, TheFlashBlindsThePlayerOnlyWhenThePlayerSeesTheExplorer) {
    struct Case {
        const char* what;
        bool player, camera, wall;
        Vec3 at;
        bool blinds;
    };
    // A removed player stays current until it is deleted: the case without
    // one comes first.
    const Case cases[] = {
        {"no player", false, true, false, Vec3{0.0f, 0.0f, 0.0f}, false},
        {"in view", true, true, false, Vec3{0.0f, 0.0f, 0.0f}, true},
        {"behind the camera", true, true, false, Vec3{0.0f, 0.0f, 9.0f}, false},
        {"off to the side", true, true, false, Vec3{8.0f, 0.0f, 2.0f}, false},
        {"behind a wall", true, true, true, Vec3{0.0f, 0.0f, 0.0f}, false},
        {"no camera", true, false, false, Vec3{0.0f, 0.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetSightings();
        ASSERT_TRUE(GetScriptServer().ExecuteString("blindCalls = {}", "clear"));
        // A known zero makes the last check two-sided: a flash that blinds nobody must leave the
        // shared time at 0, and one that blinds must move it to the full wait.
        Explorer::SetNextFlashTime(0.0f);
        PlayerCharacter* player = c.player ? Player() : nullptr;
        PhysicsObject* wall =
            c.wall ? AddStaticBox(Vec3{-3.0f, 0.0f, 2.0f}, Vec3{3.0f, 3.0f, 2.5f}) : nullptr;
        SetCurrentCamera(c.camera ? &m_camera : nullptr);
        Explorer* explorer = Make("explorer", c.at);
        ASSERT_NE(explorer, nullptr);
        EXPECT_EQ(explorer->IsSeenByPlayer(), c.blinds);
        // The command is given whether or not the player sees the Explorer. The sight check is
        // therefore part of the flash itself, and not just of the earlier decision to flash.
        Command(*explorer, 14);
        EXPECT_EQ(BlindCalls(), c.blinds ? std::vector<bool>{true} : std::vector<bool>{});
        // The table's flash_timeout (7) holds every Explorer back.
        EXPECT_FLOAT_EQ(Explorer::NextFlashTime(), c.blinds ? Now() + 7.0f : 0.0f);
        explorer->Remove();
        if (player != nullptr) player->Remove();
        if (wall != nullptr) PhysicsWorld::DeleteObject(wall);
        // Remove only marks the entities, and this call deletes them. Each case has to start
        // without the player and the Explorer of the one before.
        m_container->FlushDeletions();
    }
    SetCurrentCamera(&m_camera);
}

// The wait is read from the script table at the time of the flash, so removing the key after SetUp
// is enough to reach the built-in 10 seconds. The blinding call itself does not depend on the key.
TEST_F(ExplorerTest, WithoutFlashTimeoutInTheTableTheWaitIsTenSeconds) {
    ASSERT_TRUE(GetScriptServer().ExecuteString("PostEffects.flash_timeout = nil", "timeout"));
    PlayerCharacter* player = Player();
    Explorer* explorer = Make("explorer");
    ASSERT_TRUE(player && explorer);
    Command(*explorer, 14);
    EXPECT_EQ(BlindCalls().size(), 1u);
    EXPECT_FLOAT_EQ(Explorer::NextFlashTime(), Now() + 10.0f);
}

// Each row after the first breaks one condition and keeps the others. Far below is the least
// obvious: 5 across and 5 down is about 7.07, inside the flash range of 3 to 10, so the refusal
// comes from the height difference, which stops the strike too. The rows with canAttack true and
// ready false show that losing the flash does not cost the Explorer its ordinary attack.
TEST_F(ExplorerTest, ReadinessToFlashNeedsEveryCondition) {
    PlayerCharacter* player = Player();
    ai::BaseEntity* other = Make<CreatureTestTarget>("target", Vec3{0.0f, 0.0f, 5.0f});
    ASSERT_TRUE(player && other);
    struct Case {
        const char* what;
        Vec3 at;
        bool enemyIsPlayer, faced, waiting, wall;
        bool ready, canAttack;
    };
    const Case cases[] = {
        {"all hold", Vec3{0.0f, 0.0f, 0.0f}, true, true, false, false, true, true},
        {"another enemy", Vec3{0.0f, 0.0f, 0.0f}, false, true, false, false, false, true},
        {"not faced", Vec3{0.0f, 0.0f, 0.0f}, true, false, false, false, false, false},
        {"the shared wait runs", Vec3{0.0f, 0.0f, 0.0f}, true, true, true, false, false, true},
        {"nearer than 3", Vec3{0.0f, 0.0f, 2.5f}, true, true, false, false, false, true},
        {"farther than 10", Vec3{0.0f, 0.0f, -6.0f}, true, true, false, false, false, true},
        {"far below", Vec3{0.0f, -5.0f, 0.0f}, true, true, false, false, false, false},
        {"unseen however close", Vec3{0.0f, 0.0f, 0.0f}, true, true, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetSightings();
        PhysicsObject* wall =
            c.wall ? AddStaticBox(Vec3{-3.0f, 0.0f, 2.0f}, Vec3{3.0f, 3.0f, 2.5f}) : nullptr;
        Explorer* explorer = Make("explorer", c.at);
        ASSERT_NE(explorer, nullptr);
        // The attack distance is larger than the farthest case, which stands 11 away, so distance
        // never decides canAttack here.
        explorer->m_distToAttack = 20.0f;
        AimAt(*explorer, c.enemyIsPlayer ? static_cast<ai::BaseEntity&>(*player) : *other);
        // Zero drops the awareness flag along with the faced flag, so neither attack can be ready.
        if (!c.faced) explorer->m_perceptionFlags = 0;
        // The case without a wait uses the present time and not an earlier one. This pins the
        // boundary: a wait that ends exactly now is over.
        Explorer::SetNextFlashTime(c.waiting ? Now() + 1.0f : Now());
        explorer->UpdateAttackReady();
        EXPECT_EQ(ReadyToFlash(*explorer), c.ready);
        EXPECT_EQ((explorer->m_perceptionFlags & BaseMonster::kPerceptCanAttack) != 0, c.canAttack);
        explorer->Remove();
        if (wall != nullptr) PhysicsWorld::DeleteObject(wall);
        m_container->FlushDeletions();
    }
}

// Readiness alone does not reserve anything. The slot is taken inside SelectState when the flash
// is chosen, so a squad member that updates afterwards finds it held. Both Explorers stand about
// 5.1 from the player and face the same way, which leaves the slot as the difference between them.
TEST_F(ExplorerTest, WhileOneExplorerOfASquadHoldsSlotThreeTheOtherIsNeverReady) {
    PlayerCharacter* player = Player();
    auto* squad = Make<game::Squad>("squad");
    Explorer* first = Make("explorer", Vec3{-1.0f, 0.0f, 0.0f});
    Explorer* second = Make("explorer", Vec3{1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(player && squad && first && second);
    game::Squad::AddMember(first, squad);
    game::Squad::AddMember(second, squad);
    for (Explorer* explorer : {first, second}) AimAt(*explorer, *player);

    first->UpdateAttackReady();
    ASSERT_TRUE(ReadyToFlash(*first));
    EXPECT_EQ(first->SelectState(), kStateRangeAttack);
    EXPECT_EQ(first->m_squadSlot, Explorer::kFlashSquadSlot);
    // Asking several times shows that the refusal holds for as long as the slot is taken. Sight is
    // cleared each time, so a stale sight result is not what keeps the second one back.
    for (int32_t i = 0; i < 5; ++i) {
        ForgetSightings();
        second->UpdateAttackReady();
        EXPECT_FALSE(ReadyToFlash(*second));
        EXPECT_NE(second->SelectState(), kStateRangeAttack);
    }
    // The slot comes back with the first one's state change.
    ASSERT_TRUE(first->ChangeState(kStateCombat, false));
    second->UpdateAttackReady();
    EXPECT_TRUE(ReadyToFlash(*second));
}

// The image holds the seconds still to wait and not a clock time, as its last four bytes. Saved
// with 6 seconds left and restored when the clock stands 100 later, it gives 6 seconds from the
// new time. An absolute time would long have passed by then.
TEST_F(ExplorerTest, TheFlashWaitSurvivesASaveAndAShortImageLeavesNoWait) {
    Explorer* explorer = Make("explorer");
    ASSERT_NE(explorer, nullptr);
    const auto save = [explorer] {
        BinaryBuffer image;
        // The lambda returns a value, and a gtest ASSERT can be used only where the function
        // returns void, so this one has to be an EXPECT.
        EXPECT_TRUE(explorer->SaveState(image));
        return image;
    };
    const auto restoreFrom = [this](const uint8_t* data, uint32_t size, bool accepted) {
        BinaryBuffer image;
        EXPECT_TRUE(image.Write(data, size));
        // Writing leaves the buffer's position at the end, so it goes back to the start before the
        // restore reads it.
        image.Rewind();
        Explorer* restored = Make("explorer_plain");
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->RestoreState(image), accepted);
    };

    Explorer::SetNextFlashTime(Now() + 6.0f);
    BinaryBuffer image = save();
    const uint32_t size = image.GetSize();
    std::vector<uint8_t> bytes(image.GetData(), image.GetData() + size);
    SetNowPlus(100.0f);
    // With the shared time cleared after the save, the value checked below can only have come from
    // the image.
    Explorer::SetNextFlashTime(0.0f);
    restoreFrom(bytes.data(), size, true);
    EXPECT_NEAR(Explorer::NextFlashTime(), Now() + 6.0f, 1e-3f);

    struct Case {
        const char* what;
        float wait; // written into the image's last four bytes; NaN keeps the bytes
        uint32_t cut;
        bool accepted;
    };
    const Case cases[] = {
        {"cut before the wait", std::numeric_limits<float>::quiet_NaN(), 4, false},
        {"cut inside the wait", std::numeric_limits<float>::quiet_NaN(), 2, false},
        {"a wait that is no number", std::numeric_limits<float>::infinity(), 0, true},
        {"a negative wait", -5.0f, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> changed = bytes;
        // NaN marks the rows that keep the saved bytes, so it cannot serve as a tested value
        // itself. Infinity and -5 are written over the wait and are read without an error, but
        // both count as no wait.
        if (!std::isnan(c.wait)) std::memcpy(changed.data() + size - 4, &c.wait, 4);
        // A wait of 50 seconds is running before each restore. The check for the present time then
        // shows that even a refused image ends the old wait and does not leave it in place.
        Explorer::SetNextFlashTime(Now() + 50.0f);
        restoreFrom(changed.data(), size - c.cut, c.accepted);
        EXPECT_FLOAT_EQ(Explorer::NextFlashTime(), Now());
    }

    // A new world's clock starts again: the earlier world's wait is gone.
    Explorer::SetNextFlashTime(Now() + 600.0f);
    // The clock is set back, as happens when a new world starts. Without this rule the time set
    // just above would keep every Explorer from flashing for more than ten minutes of the new
    // world. The lines after it show that a wait set on the new clock counts as usual.
    GetGameTimer().SetGameTime(1.0f);
    EXPECT_EQ(Explorer::NextFlashTime(), 0.0f);
    GetGameTimer().SetGameTime(2.0f);
    Explorer::SetNextFlashTime(9.0f);
    EXPECT_EQ(Explorer::NextFlashTime(), 9.0f);

    // A flash time that has passed is saved as no wait.
    Explorer::SetNextFlashTime(Now() - 3.0f);
    BinaryBuffer passed = save();
    // Starting from -1 makes sure that the 0 was really read from the image. A time 3 seconds in
    // the past must not be saved as -3.
    float wait = -1.0f;
    std::memcpy(&wait, passed.GetData() + passed.GetSize() - 4, 4);
    EXPECT_EQ(wait, 0.0f);
}

// m_panicDamage is what is left to take before a panic, and it counts down. For the first row the
// fall of 200 leaves 100, the club takes 50, and the bullet takes the last 50: the panic starts
// and the count is back at 100 for the next time. After the panic, 50 of plasma leaves 50. The
// hits add up to 850, below the 1000 health, so larger amounts here could kill the Explorer before
// the end.
TEST_F(ExplorerTest, EnoughMeleeOrRangedDamageStartsAPanicThatCountsNothing) {
    struct Case {
        const char* def;
        float panicDamage, panicTime;
    };
    const Case cases[] = {{"explorer", 100.0f, 10.0f}, {"explorer_timid", 20.0f, 4.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        Explorer* explorer = Make(c.def);
        ASSERT_NE(explorer, nullptr);
        const auto take = [explorer](uint32_t type, float amount) {
            explorer->m_frameFlags = 0; // a new think
            explorer->TakeDamage(Hit(type, amount));
        };
        take(ai::kDmgFall, c.panicDamage * 2.0f); // neither melee nor ranged
        EXPECT_FALSE(explorer->IsPanicking());
        EXPECT_FLOAT_EQ(explorer->m_panicDamage, c.panicDamage);
        take(ai::kDmgClub, c.panicDamage * 0.5f);
        EXPECT_FALSE(explorer->IsPanicking());
        take(ai::kDmgBullet, c.panicDamage * 0.5f);
        ASSERT_TRUE(explorer->IsPanicking());
        EXPECT_FLOAT_EQ(explorer->m_panicTimer, Now() + c.panicTime);
        EXPECT_FLOAT_EQ(explorer->m_panicDamage, c.panicDamage);
        // Damage during the panic counts toward nothing.
        SetNowPlus(c.panicTime - 0.1f);
        take(ai::kDmgSword, c.panicDamage * 5.0f);
        EXPECT_FLOAT_EQ(explorer->m_panicDamage, c.panicDamage);
        SetNowPlus(0.2f);
        EXPECT_FALSE(explorer->IsPanicking());
        take(ai::kDmgPlasma, c.panicDamage * 0.5f);
        EXPECT_FLOAT_EQ(explorer->m_panicDamage, c.panicDamage * 0.5f);
    }
}

// Two Explorers with the same definition differ only in m_ambush and their place. The states are
// reached through whole frames and not by a direct call, so this covers the way from having
// nothing to do to the idle state that GetIdleState names.
TEST_F(ExplorerTest, WithNothingToDoAnExplorerInTheWorldExplores) {
    Explorer* explorer = Make("explorer_plain");
    Explorer* ambusher = Make("explorer_plain", Vec3{4.0f, 0.0f, 0.0f});
    ASSERT_TRUE(explorer && ambusher);
    explorer->PostLoad();
    ambusher->PostLoad();
    ambusher->m_ambush = true;
    Frames(10);
    EXPECT_EQ(Running(*explorer).id, kStateExploration);
    EXPECT_EQ(Running(*ambusher).id, kStateIdle);
}

// The rows that fail put the same point out of use in one way each. A point is known by its name,
// so PatrolPoint1 is passed over although it is free and near. A lock counts only while its holder
// exists: an id that names no entity must not block a point for good.
TEST_F(ExplorerTest, TheExplorationPointIsAFreeUnrememberedOneWithinReach) {
    Explorer* other = Make("explorer_plain", Vec3{20.0f, 0.0f, 20.0f});
    ASSERT_NE(other, nullptr);
    struct Case {
        const char* what;
        const char* name;
        Vec3 at;
        int32_t holder; // 0 none, 1 a living Explorer, 2 an id naming nothing
        bool remembered, found;
    };
    const Case cases[] = {
        {"free", "ExplorePoint1", Vec3{5.0f, 0.0f, 0.0f}, 0, false, true},
        {"too near", "ExplorePoint1", Vec3{1.5f, 0.0f, 0.0f}, 0, false, false},
        {"beyond the aware distance", "ExplorePoint1", Vec3{31.0f, 0.0f, 0.0f}, 0, false, false},
        {"held by another", "ExplorePoint1", Vec3{5.0f, 0.0f, 0.0f}, 1, false, false},
        {"held by someone gone", "ExplorePoint1", Vec3{5.0f, 0.0f, 0.0f}, 2, false, true},
        {"remembered", "ExplorePoint1", Vec3{5.0f, 0.0f, 0.0f}, 0, true, false},
        {"no exploration point", "PatrolPoint1", Vec3{5.0f, 0.0f, 0.0f}, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Explorer* explorer = Make("explorer_plain");
        auto* point = Make<ai::TagPoint>("point", c.at, c.name);
        ASSERT_TRUE(explorer && point);
        if (c.holder == 1) point->SetLocker(other);
        if (c.holder == 2) point->m_locker = ai::EntityId(4093);
        // The points that the Explorer should leave alone are kept in its sound memory, the same
        // store that an unreachable point goes into during the exploration.
        if (c.remembered) explorer->m_soundMemory.AddAtEntity(point);
        EXPECT_EQ(explorer->FindExplorePoint(), c.found ? point : nullptr);
        // The point has to go as well as the Explorer. A free one left behind would be found by
        // the next case, which expects none or its own.
        explorer->Remove();
        point->Remove();
        m_container->FlushDeletions();
    }
}

// The exploration is tested in three parts: the rest and the draw that ends it, the walk to a
// chosen point, and the interruption by an enemy. The point lies 5 away and free, so stage 1 has
// something to find when it runs.
TEST_F(ExplorerTest, AfterItsRestTheExplorationTakesAPointOrAWalkWithEqualChance) {
    Explorer* explorer = Make("explorer_plain");
    auto* point = Make<ai::TagPoint>("point", Vec3{5.0f, 0.0f, 0.0f}, "ExplorePoint1");
    ASSERT_TRUE(explorer && point);
    ASSERT_TRUE(explorer->ChangeState(kStateExploration, false));
    RunStates(*explorer); // stage 0: the rest begins
    EXPECT_EQ(Running(*explorer).stage, 6);
    EXPECT_EQ(explorer->m_currentActivity, 1);
    EXPECT_GE(explorer->m_stateTimer, Now() + 3.0f);
    EXPECT_LE(explorer->m_stateTimer, Now() + 6.0f);

    // Stage 6: one seeded draw picks stage 1 (odd) or stage 2 (even).
    explorer->m_flags = uint8_t(explorer->m_flags & ~BaseMonster::kFlagLightThink);
    int32_t points = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        // Every round uses its own fixed seed, so the count is the same on each run. With an even
        // chance 200 rounds give 100 on average with a spread of about 7, and the bounds of 70 and
        // 130 lie more than four spreads away.
        SRand(seed);
        explorer->m_stateThread.ResetToState(kStateExploration, 0.0f);
        RunStates(*explorer); // stage 0: the rest's draw
        // Putting the timer in the past ends the rest at once, so the next update reaches the draw
        // and does not wait 3 to 6 seconds.
        explorer->m_stateTimer = Now() - 1.0f;
        RunStates(*explorer); // stage 6
        const int32_t stage = Running(*explorer).stage;
        ASSERT_TRUE(stage == 1 || stage == 2) << stage;
        if (stage == 1) ++points;
    }
    EXPECT_GE(points, 70);
    EXPECT_LE(points, 130);

    // Stage 1 holds the point and walks to it.
    ASSERT_TRUE(explorer->ChangeState(kStateExploration, false));
    // The state method is called directly with a stage number, which runs that one stage and shows
    // where it would continue. Here it goes to stage 4, which waits for the end of the walk.
    int32_t stage = 1;
    EXPECT_EQ(explorer->StateExploration(stage), StateContinueAt(4));
    EXPECT_EQ(explorer->m_exploreTarget, point->m_id);
    EXPECT_EQ(point->GetLocker(), explorer->m_id);
    EXPECT_EQ(explorer->m_goal.kind, game::kGoalPoint);
    EXPECT_EQ(explorer->m_goal.activity, 9);
    EXPECT_EQ(explorer->m_goal.entity, point->m_id.value);
    // A second Explorer finds it held.
    Explorer* second = Make("explorer_plain", Vec3{1.0f, 0.0f, 0.0f});
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->FindExplorePoint(), nullptr);

    // An enemy ends the exploration and frees the point.
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    // Setting the enemy is enough. The exploration notices it on its next update and leaves
    // through a state change, and that change gives the point back.
    explorer->m_enemy = player->m_id;
    RunStates(*explorer);
    EXPECT_NE(Running(*explorer).id, kStateExploration);
    EXPECT_FALSE(ai::EntityId::IsValid(point->GetLocker()));
    EXPECT_FALSE(ai::EntityId::IsValid(explorer->m_exploreTarget));
}

// Stage 4 has two ways out. Arrival leads to stage 5, which waits for the scan activity and then
// frees the point and goes on with stage 2. A failed walk leads back to stage 1 for another
// choice.
TEST_F(ExplorerTest, AtThePointItScansThenWalksOnAndAnUnreachablePointIsRemembered) {
    Explorer* explorer = Make("explorer", Vec3{}, "scout");
    auto* point = Make<ai::TagPoint>("point", Vec3{5.0f, 0.0f, 0.0f}, "ExplorePoint1");
    ASSERT_TRUE(explorer && point);
    // Arrived: EXPLORATION plays, the beam scans between its commands.
    point->SetLocker(explorer);
    explorer->m_exploreTarget = point->m_id;
    // The arrival is made up by hand from the lock, the remembered target and the navigation flag,
    // so no route has to be walked.
    explorer->m_frameFlags = game::kNavArrived;
    int32_t arrived = 4;
    EXPECT_EQ(explorer->StateExploration(arrived), StateContinueAt(5));
    EXPECT_EQ(explorer->m_currentActivity, 175);
    bool scanned = false;
    // The scan runs only between the two commands of the activity, so it has to be noted while the
    // frames pass and is off again by the end. The limit of 30 frames keeps an activity that never
    // finishes from hanging the test.
    for (int32_t i = 0; i < 30 && explorer->IsActivityFinished() == false; ++i) {
        explorer->UpdateAnimation();
        GetGameTimer().SetGameTime(Now() + kFrame);
        scanned = scanned || explorer->m_scanning;
    }
    EXPECT_TRUE(scanned);
    EXPECT_FALSE(explorer->m_scanning);
    int32_t five = 5;
    EXPECT_EQ(explorer->StateExploration(five), StateContinueAt(2));
    EXPECT_FALSE(ai::EntityId::IsValid(point->GetLocker()));

    // Failed: the point is remembered and freed; the choice passes it over.
    point->SetLocker(explorer);
    explorer->m_exploreTarget = point->m_id;
    explorer->m_frameFlags = game::kNavFailed;
    int32_t four = 4;
    // Going back to stage 1 makes a new choice at once. If the point were freed but not
    // remembered, it would be the nearest free one again and the Explorer would try the same walk
    // over and over.
    EXPECT_EQ(explorer->StateExploration(four), StateContinueAt(1));
    EXPECT_FALSE(ai::EntityId::IsValid(point->GetLocker()));
    EXPECT_TRUE(explorer->m_soundMemory.IsNear(point, point->GetWorldPosition()));
    EXPECT_EQ(explorer->FindExplorePoint(), nullptr);
}

// Leaving a state has to undo what the state started, but a lock may have passed to another
// Explorer in the meantime. The holder is therefore compared before the point is freed, while the
// Explorer's own record of the target is dropped in both cases.
TEST_F(ExplorerTest, AStateChangeFreesOnlyItsOwnPointAndEndsTheScanAndTheStrike) {
    Explorer* explorer = Make("explorer");
    Explorer* other = Make("explorer", Vec3{3.0f, 0.0f, 0.0f});
    auto* point = Make<ai::TagPoint>("point", Vec3{5.0f, 0.0f, 0.0f}, "ExplorePoint1");
    ASSERT_TRUE(explorer && other && point);
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "its own" : "another's");
        point->SetLocker(own ? explorer : other);
        explorer->m_exploreTarget = point->m_id;
        explorer->m_scanning = true;
        explorer->m_meleeAttack.Start(1.0f, Matrix4::Identity());
        ASSERT_TRUE(explorer->ChangeState(kStateCombat, false));
        EXPECT_EQ(point->GetLocker(), own ? ai::EntityId() : other->m_id);
        EXPECT_FALSE(ai::EntityId::IsValid(explorer->m_exploreTarget));
        EXPECT_FALSE(explorer->m_scanning);
        EXPECT_EQ(explorer->m_meleeAttack.GetLife(), 0.0f);
    }
    // A refused change keeps them.
    explorer->m_scanning = true;
    explorer->m_flags = uint8_t(explorer->m_flags | BaseMonster::kFlagScriptLock);
    EXPECT_FALSE(explorer->ChangeState(kStateCombat, false));
    EXPECT_TRUE(explorer->m_scanning);
}

// The argument of command 31 picks the wrist: "2" takes the second bone, and no argument takes the
// first. The swing then follows that bone from think to think until command 32 ends it or its life
// of 1 second runs out.
TEST_F(ExplorerTest, TheWristStrikeFollowsItsBoneBetweenItsCommands) {
    Explorer* explorer = Make("explorer");
    ASSERT_NE(explorer, nullptr);
    const int32_t right = explorer->FindBone("Rwrist");
    const int32_t left = explorer->FindBone("Lwrist");
    ASSERT_TRUE(right >= 0 && left >= 0);
    Command(*explorer, 31, "2");
    EXPECT_EQ(explorer->m_curHitBone, left);
    Command(*explorer, 31);
    EXPECT_EQ(explorer->m_curHitBone, right);
    EXPECT_FLOAT_EQ(explorer->m_meleeAttack.GetLife(), 1.0f);

    // A target where the right wrist is carried to takes the strike.
    const Vec3 wrist = explorer->GetBoneWorldTransform(right).GetTranslation();
    CreatureTestTarget* target = Target(wrist + Vec3{0.0f, 0.0f, -0.5f});
    ASSERT_NE(target, nullptr);
    ASSERT_NE(target->m_physicsObject, nullptr);
    // The target stands 0.5 ahead of the wrist, and moving the whole Explorer by the same 0.5
    // carries the wrist onto it. PostThink then finds the hit along the way. The amount of 3 is
    // the definition's damage.
    explorer->SetPos(Vec3{0.0f, 0.0f, -0.5f});
    explorer->PostThink();
    ASSERT_EQ(target->hits.size(), 1u);
    EXPECT_FLOAT_EQ(target->hits[0].m_amount, 3.0f);
    EXPECT_EQ(target->hits[0].m_type, ai::kDmgSword);
    EXPECT_EQ(target->hits[0].m_attacker, explorer);

    // Command 32 notes a miss of the enemy (not without one) and ends it.
    explorer->m_meleeAttackMiss = false;
    Command(*explorer, 32);
    EXPECT_FALSE(explorer->m_meleeAttackMiss);
    // A new swing is started because the one before it hit the target and was ended. This one
    // touches nobody, with the player 8 away, so command 32 can record a miss.
    Command(*explorer, 31);
    PlayerCharacter* player = Player(Vec3{0.0f, 0.0f, -8.0f});
    ASSERT_NE(player, nullptr);
    explorer->m_enemy = player->m_id;
    Command(*explorer, 32);
    EXPECT_TRUE(explorer->m_meleeAttackMiss);
    EXPECT_EQ(explorer->m_meleeAttack.GetLife(), 0.0f);

    // A bone outside the skeleton swings nothing.
    explorer->m_firstHitBone = 9999;
    Command(*explorer, 31);
    EXPECT_EQ(explorer->m_meleeAttack.GetLife(), 0.0f);
    explorer->PostThink();
    // The count is still the one hit from before, so the refused swing did not strike with an old
    // bone position either.
    EXPECT_EQ(target->hits.size(), 1u);
}

// The miss set by command 32 is what ends the state early. With frames of 0.05 seconds the command
// falls at about frame 16, while the whole activity would take 20, so fewer than 19 frames shows
// which of the two ended it. The loop's limit of 40 stops a state that would not end.
TEST_F(ExplorerTest, TheStrikeStateEndsAtAMissAndWithTheActivity) {
    Explorer* explorer = Make("explorer");
    PlayerCharacter* player = Player(Vec3{0.0f, 0.0f, -8.0f});
    ASSERT_TRUE(explorer && player);
    explorer->m_enemy = player->m_id;
    ASSERT_TRUE(explorer->ChangeState(kStateMeleeAttack, false));
    RunStates(*explorer);
    EXPECT_EQ(explorer->m_currentActivity, 26);
    int32_t frames = 0;
    while (Running(*explorer).id == kStateMeleeAttack && frames < 40) {
        RunStates(*explorer);
        ++frames;
    }
    EXPECT_NE(Running(*explorer).id, kStateMeleeAttack);
    // The swing stops at 0.8 of the second-long activity and misses: the
    // state ends before the activity would.
    EXPECT_TRUE(explorer->m_meleeAttackMiss);
    EXPECT_LT(frames, 19);
    EXPECT_EQ(explorer->m_meleeAttack.GetLife(), 0.0f);
}

// The beam is fired from the model update and needs three things: a scan in progress, a model that
// is not hidden, and an eye bone. The manager has to be initialised before the first update and is
// shut down at the end, because it outlives the test otherwise.
TEST_F(ExplorerTest, TheScanBeamRunsAlongTheEyeBoneWhileScanningAndShown) {
    ASSERT_TRUE(BeamManager::Init(ParticlesStorage::Get()->GetRenderShared()));
    BeamManager* beams = BeamManager::Get();
    Explorer* explorer = Make("explorer", Vec3{2.0f, 0.0f, 1.0f});
    Explorer* blind = Make("explorer_plain"); // no eye bone
    ASSERT_TRUE(explorer && blind);
    struct Case {
        const char* what;
        Explorer* who;
        bool scanning, hidden, fires;
    };
    const Case cases[] = {
        {"scanning", explorer, true, false, true},
        {"not scanning", explorer, false, false, false},
        {"hidden", explorer, true, true, false},
        {"without an eye bone", blind, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.who->m_scanning = c.scanning;
        // The qualified name is needed: BaseMonster has an m_flags of its own with other bits,
        // which would hide the entity flags that hold kEntityHidden.
        c.who->ai::BaseEntity::m_flags =
            uint8_t(c.hidden ? c.who->ai::BaseEntity::m_flags | ai::kEntityHidden
                             : c.who->ai::BaseEntity::m_flags & ~ai::kEntityHidden);
        // The manager's count keeps growing over the cases, so each one compares with the number
        // before its own update.
        const uint32_t before = beams->GetFiredCount();
        c.who->UpdateModelIfVisible();
        ASSERT_EQ(beams->GetFiredCount(), before + (c.fires ? 1u : 0u));
        if (!c.fires) continue;
        const Matrix4& eye = c.who->GetBoneWorldTransform(c.who->m_eyeBone);
        // The beam follows the first axis of the eye bone, starting 0.15 out from the bone and
        // ending 4 along the same line.
        const Vec3 axis = eye.GetRow(0);
        // The newest fired slot is the one just made.
        bool seen = false;
        for (int32_t id = 0; id < 256 && !seen; ++id) {
            const BeamSlot* slot = beams->GetBeam(id);
            if (slot == nullptr) continue;
            seen = (slot->start - (eye.GetTranslation() + axis * 0.15f)).Length() < 1e-4f &&
                   (slot->end - (eye.GetTranslation() + axis * 4.0f)).Length() < 1e-4f;
        }
        EXPECT_TRUE(seen);
    }
    BeamManager::Shutdown();
}

// Head and aim read different inputs: the head follows where the enemy stands, the aim follows
// m_yawToEnemy. They also use opposite signs, so the first row turns the head by +18 and the aim
// by -18. The limits are 90 for the head and 45 for the aim. An enemy behind leaves the head at 0
// and does not hold it at its limit, while the aim still goes to 45.
TEST_F(ExplorerTest, TheHeadAndTheAimTurnAtTheirRateWithinTheirLimits) {
    static const int32_t headYaw = LookupPoseParameter("HeadYaw");
    static const int32_t aimYaw = LookupPoseParameter("AimYaw");
    struct Case {
        const char* what;
        bool enemy;
        Vec3 enemyAt;
        float yawToEnemy;
        float head1, aim1; // after one frame of 0.05 s (18 degrees)
        float headEnd, aimEnd;
    };
    const Case cases[] = {
        {"enemy to the right", true, Vec3{10.0f, 0.0f, 0.0f}, -90.0f, 18.0f, -18.0f, 90.0f, -45.0f},
        {"enemy slightly left", true, Vec3{-1.0f, 0.0f, -10.0f}, 5.7f, -5.7f, 5.7f, -5.7f, 5.7f},
        {"enemy behind", true, Vec3{0.0f, 0.0f, 10.0f}, 170.0f, 0.0f, 18.0f, 0.0f, 45.0f},
        {"no enemy", false, Vec3{}, 30.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Explorer* explorer = Make("explorer");
        ASSERT_NE(explorer, nullptr);
        explorer->m_enemy = c.enemy ? Make<CreatureTestTarget>("target", c.enemyAt)->m_id : ai::EntityId();
        explorer->m_enemyLastKnownPos = c.enemyAt;
        explorer->m_yawToEnemy = c.yawToEnemy;
        explorer->ThinkExtras();
        EXPECT_NEAR(explorer->GetPoseParameter(headYaw), c.head1, 0.1f);
        EXPECT_NEAR(explorer->GetPoseParameter(aimYaw), c.aim1, 0.1f);
        // Twenty more frames at 18 degrees allow 360 in total, far more than either limit, so the
        // values read afterwards are settled ones.
        for (int32_t i = 0; i < 20; ++i) explorer->ThinkExtras();
        EXPECT_NEAR(explorer->GetPoseParameter(headYaw), c.headEnd, 0.1f);
        EXPECT_NEAR(explorer->GetPoseParameter(aimYaw), c.aimEnd, 0.1f);
        explorer->Remove();
    }
    // A zero frame time turns nothing.
    Explorer* still = Make("explorer");
    ASSERT_NE(still, nullptr);
    still->m_yawToEnemy = 30.0f;
    still->m_enemy = Make<CreatureTestTarget>("target", Vec3{5.0f, 0.0f, -5.0f})->m_id;
    // The turn in a frame is the rate times the frame time, so zero must leave the aim at exactly
    // 0 although the enemy is at 30 degrees.
    GetGameTimer().SetDelta(0.0f);
    still->ThinkExtras();
    EXPECT_EQ(still->GetPoseParameter(aimYaw), 0.0f);
    // The timer is shared, so the normal frame time is put back for whatever uses it next.
    GetGameTimer().SetDelta(kFrame);
}

// Several rows set more than one condition, and these fix the order. A shot counts before a heard
// sound, a shot during a panic counts before the flash, and the flash counts before the strike.
// The row at distance 20 is also turned by 90 degrees, so closing in comes before turning. The
// turn to the enemy starts somewhere between 40 and 50 degrees, to either side.
TEST_F(ExplorerTest, TheStateChoiceFollowsItsOrder) {
    Explorer* explorer = Make("explorer");
    ai::BaseEntity* enemy = Make<CreatureTestTarget>("target", Vec3{0.0f, 0.0f, -5.0f});
    ASSERT_TRUE(explorer && enemy);
    using B = BaseMonster;
    struct Case {
        const char* what;
        bool enemy, danger, panic;
        uint8_t perception, frame;
        bool remembered;
        float dist, yaw;
        int32_t state;
    };
    const uint8_t ranged = B::kFrameDamagedRanged | B::kFrameDamaged;
    const Case cases[] = {
        {"a danger", true, true, false, 0, 0, false, 5.0f, 0.0f, kStateTakeCoverFromBestSound},
        {"held enemy", true, false, false, B::kPerceptEnemyInFatality, 0, false, 5.0f, 0.0f, kStateCombat},
        {"no enemy, shot", false, false, false, B::kPerceptHeardKind1, ranged, false, 5.0f, 0.0f,
         kStateTakeCoverFromDamage},
        {"no enemy, heard", false, false, false, B::kPerceptHeardKind1, 0, false, 5.0f, 0.0f,
         kStateFaceBestSound},
        {"no enemy, remembered", false, false, false, 0, 0, true, 5.0f, 0.0f, kStateCombat},
        {"no enemy, nothing", false, false, false, 0, 0, false, 5.0f, 0.0f, kStateIdle},
        {"panic, shot", true, false, true, B::kPerceptFree, ranged, false, 5.0f, 0.0f, kStateFlee},
        {"panic, ready to flash", true, false, true, B::kPerceptFree | B::kPerceptEnemyAware, 0, false, 5.0f,
         0.0f, kStateRangeAttack},
        {"panic, can strike", true, false, true, B::kPerceptCanAttack, 0, false, 5.0f, 0.0f,
         kStateMeleeAttack},
        {"panic, out of sight and far", true, false, true, 0, 0, true, 12.0f, 0.0f, kStateCombat},
        {"panic, out of sight, far, forgotten", true, false, true, 0, 0, false, 12.0f, 0.0f, kStateIdle},
        {"panic, in sight", true, false, true, B::kPerceptEnemyAware, 0, false, 12.0f, 0.0f, kStateFlee},
        {"panic, near", true, false, true, 0, 0, false, 5.0f, 0.0f, kStateFlee},
        {"ready to flash", true, false, false, B::kPerceptFree, 0, false, 5.0f, 0.0f, kStateRangeAttack},
        {"can strike", true, false, false, B::kPerceptCanAttack, 0, false, 5.0f, 0.0f, kStateMeleeAttack},
        {"too far", true, false, false, 0, 0, false, 20.0f, 90.0f, kStateApproaching},
        {"turned away", true, false, false, 0, 0, false, 5.0f, -50.0f, kStateFaceEnemy},
        {"otherwise", true, false, false, 0, 0, false, 5.0f, 40.0f, kStateCombat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Choosing the flash takes a squad slot as a side effect, so the one from an earlier row
        // is given back before the next choice.
        explorer->ReleaseSquadSlot();
        explorer->m_enemy = c.enemy ? enemy->m_id : ai::EntityId();
        explorer->m_hearingFlags = c.danger ? B::kHearingKind4 : 0;
        // The danger is described in two places, the hearing flag and the category of the best
        // stimulus. Both are set together and cleared together, so no row inherits half of one.
        explorer->m_bestStimulus.category = c.danger ? 4 : 0;
        explorer->m_panicTimer = c.panic ? Now() + 5.0f : 0.0f;
        explorer->m_perceptionFlags = c.perception;
        explorer->m_frameFlags = c.frame;
        // A fresh memory removes what an earlier row remembered. The pairs of rows that differ
        // only in remembered give combat with it and idle without it.
        explorer->m_entityMemory = game::EntityMemory();
        if (c.remembered) explorer->m_entityMemory.Update(enemy->GetWorldPosition(), enemy, true, false);
        // The two distances give the rows their meaning: 20 is beyond the attack distance of 15
        // and calls for an approach, and 12 is beyond the flee distance of 10, so an unseen enemy
        // there no longer keeps the panic going, while one at 5 does.
        explorer->m_distToAttack = 15.0f;
        explorer->m_distToFlee = 10.0f;
        explorer->m_distToEnemy = c.dist;
        explorer->m_distToEnemy2d = c.dist;
        explorer->m_yawToEnemy = c.yaw;
        EXPECT_EQ(explorer->SelectState(), c.state);
        // Fleeing from a shot uses up its flag. If it stayed set, the next choice would answer the
        // same shot again and never get to the flash or the strike.
        if (c.panic && (c.frame & B::kFrameDamagedRanged) != 0) {
            EXPECT_EQ(explorer->m_frameFlags & B::kFrameDamagedRanged, 0);
        }
    }
}

// The checks build on each other: m_ambush is still true when the patrol target is set, so a
// patrol outranks an ambush, and an ambush outranks the exploration. In the same way the swarm
// flag takes the bit of value 4 out of the hearing mask, from 5 to 1.
TEST_F(ExplorerTest, TheSmallAnswersOfTheClass) {
    Explorer* explorer = Make("explorer");
    ai::BaseEntity* patrol = Make<CreatureTestTarget>("target", Vec3{3.0f, 0.0f, 0.0f});
    ASSERT_TRUE(explorer && patrol);
    // The idle state.
    EXPECT_EQ(explorer->GetIdleState(), kStateExploration);
    explorer->m_ambush = true;
    EXPECT_EQ(explorer->GetIdleState(), kStateIdle);
    explorer->m_patrolTarget = patrol->m_id;
    EXPECT_EQ(explorer->GetIdleState(), kStateScriptPatrol);
    // What it hears.
    EXPECT_EQ(explorer->GetHeardStimulusMask(), 5);
    explorer->m_perceptionFlags = BaseMonster::kPerceptSwarmIsolated;
    EXPECT_EQ(explorer->GetHeardStimulusMask(), 1);
    // How fast it turns.
    struct Turn {
        int32_t activity;
        float speed;
    };
    // Activity 9 is the walk to an exploration point and 16 is the flash, and during these the
    // Explorer turns more slowly. The other two stand for the activities that use the faster turn.
    for (const Turn turn : {Turn{9, 180.0f}, Turn{16, 180.0f}, Turn{1, 270.0f}, Turn{10, 270.0f}}) {
        explorer->m_currentActivity = turn.activity;
        EXPECT_FLOAT_EQ(explorer->GetTurnSpeed(), turn.speed) << turn.activity;
    }
}

// The flag tells a killing blow (1) from a hit on a corpse (0). Health below minus half of the
// full 1000 opens a chance on a killing blow, so -600 has one and -400 has none. When a corpse is
// hit with both the never and the always bit, never wins.
TEST_F(ExplorerTest, GibsFollowTheHitAndTheDraws) {
    Explorer* explorer = Make("explorer");
    ASSERT_NE(explorer, nullptr);
    struct Case {
        const char* what;
        uint32_t type;
        int32_t flag;
        float health;
        int32_t atLeast, atMost; // gibs of 400 draws
    };
    const Case cases[] = {
        {"killing, always", ai::kDmgAlwaysGib, 1, -1.0f, 400, 400},
        {"killing, explosion", ai::kDmgExplosion, 1, -1.0f, 160, 240},
        {"killing, half health gone below zero", ai::kDmgClub, 1, -600.0f, 90, 150},
        {"killing, not that low", ai::kDmgClub, 1, -400.0f, 0, 0},
        {"corpse, never", ai::kDmgNeverGib | ai::kDmgAlwaysGib, 0, -1.0f, 0, 0},
        {"corpse, always", ai::kDmgAlwaysGib, 0, -1.0f, 400, 400},
        {"corpse, else", ai::kDmgClub, 0, -1.0f, 8, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same seed, so its count does not depend on how many numbers
        // the cases before it drew. The bounds are wide because they stand for a chance and not
        // for one sequence.
        SRand(99);
        explorer->m_health = c.health;
        int32_t gibs = 0;
        for (int32_t i = 0; i < 400; ++i) gibs += explorer->CanGib(Hit(c.type, 10.0f), c.flag) ? 1 : 0;
        EXPECT_GE(gibs, c.atLeast);
        EXPECT_LE(gibs, c.atMost);
    }
}

// Two ends of the state are covered. The first comes through an ordinary update in a world that
// offers no cover to go to. The second calls stage 0 directly, with the enemy in sight, and checks
// that the damage flag is cleared, so the next choice does not send the Explorer back into cover.
TEST_F(ExplorerTest, CoverFromDamageWithoutAWayReturnsToCombatOnTheNextUpdate) {
    Explorer* explorer = Make("explorer");
    ASSERT_NE(explorer, nullptr);
    explorer->m_flags = uint8_t(explorer->m_flags & ~BaseMonster::kFlagLightThink);
    ASSERT_TRUE(explorer->ChangeState(kStateTakeCoverFromDamage, false));
    RunStates(*explorer);
    EXPECT_EQ(Running(*explorer).id, kStateCombat);
    // Seeing the enemy ends it at once, the damage forgotten.
    ASSERT_TRUE(explorer->ChangeState(kStateTakeCoverFromDamage, false));
    explorer->m_perceptionFlags = BaseMonster::kPerceptEnemyAware;
    explorer->m_frameFlags = BaseMonster::kFrameDamaged;
    int32_t stage = 0;
    explorer->StateTakeCoverFromDamage(stage);
    EXPECT_EQ(explorer->m_frameFlags & BaseMonster::kFrameDamaged, 0);
    int32_t missing = 1;
    explorer->m_perceptionFlags = 0;
    EXPECT_EQ(explorer->StateTakeCoverFromDamage(missing), kStateResultFailed);
}

// A panic rules out the strike as a reason to stop fleeing, but not the flash: the same strike
// flag ends the flight when calm and not when panicking. The order of the rows matters, because
// the last one stays in the flee state with an enemy, and the stuck part below goes on from there.
TEST_F(ExplorerTest, FleeingLeavesForCombatWhenItCanFightAndTurnsToTheEnemyWhenStuck) {
    Explorer* explorer = Make("explorer");
    ai::BaseEntity* enemy = Make<CreatureTestTarget>("target", Vec3{0.0f, 0.0f, -3.0f});
    ASSERT_TRUE(explorer && enemy);
    struct Case {
        const char* what;
        bool enemy, panic;
        uint8_t perception;
        bool leaves;
    };
    const Case cases[] = {
        {"no enemy", false, true, 0, true},
        {"ready to flash", true, true, BaseMonster::kPerceptFree, true},
        {"can strike, calm", true, false, BaseMonster::kPerceptCanAttack, true},
        {"can strike, panicking", true, true, BaseMonster::kPerceptCanAttack, false},
        {"panicking", true, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        explorer->m_enemy = c.enemy ? enemy->m_id : ai::EntityId();
        explorer->m_enemyLastKnownPos = enemy->GetWorldPosition();
        explorer->m_panicTimer = c.panic ? Now() + 5.0f : 0.0f;
        explorer->m_perceptionFlags = c.perception;
        // Navigation results share these flags, so an old failed or arrived bit must not decide
        // the outcome of the next row.
        explorer->m_frameFlags = 0;
        ASSERT_TRUE(explorer->ChangeState(kStateFlee, false));
        RunStates(*explorer);
        EXPECT_EQ(Running(*explorer).id != kStateFlee, c.leaves);
    }
    // Stuck (no route, the step away failed): it turns to the enemy, then
    // fights.
    explorer->m_frameFlags = game::kNavFailed;
    int32_t stage = 3;
    EXPECT_EQ(explorer->StateFlee(stage), StateContinueAt(5));
    explorer->m_yawToEnemy = 40.0f;
    int32_t turning = 5;
    // At 40 degrees the stage plays the turn that fits the angle and waits. The same stage
    // variable is passed again at 2 degrees, which is close enough to leave for combat.
    EXPECT_EQ(explorer->StateFlee(turning), kStateResultWait);
    EXPECT_EQ(explorer->m_currentActivity, explorer->GetTurnActivity(40.0f));
    explorer->m_yawToEnemy = 2.0f;
    explorer->StateFlee(turning);
    EXPECT_EQ(Running(*explorer).id, kStateCombat);
}

// The enemy stands off to the side, so an angle near 0 after two updates shows that the state
// itself did the turning. The one entry in the head targets shows that the head is sent to the
// enemy as well.
TEST_F(ExplorerTest, TheFlashStateFacesTheEnemyWhileItPlays) {
    Explorer* explorer = Make("explorer");
    ai::BaseEntity* enemy = Make<CreatureTestTarget>("target", Vec3{6.0f, 0.0f, 0.0f});
    ASSERT_TRUE(explorer && enemy);
    explorer->m_enemy = enemy->m_id;
    explorer->m_enemyLastKnownPos = enemy->GetWorldPosition();
    ASSERT_TRUE(explorer->ChangeState(kStateRangeAttack, false));
    RunStates(*explorer, 2);
    EXPECT_EQ(explorer->m_currentActivity, 16);
    EXPECT_NEAR(std::fabs(explorer->GetYawTo(enemy->GetWorldPosition())), 0.0f, 0.5f);
    EXPECT_EQ(explorer->m_headAimTargets.GetCount(), 1);
    // Sixty updates are 3 seconds at 0.05 each, time for the activity to finish, after which the
    // state has to be left without any outside cause.
    RunStates(*explorer, 60);
    EXPECT_NE(Running(*explorer).id, kStateRangeAttack);
    // A danger ends it at once.
    ASSERT_TRUE(explorer->ChangeState(kStateRangeAttack, false));
    // The hearing flag is set after the state has begun, so this tests the check made during the
    // flash and not the one made when choosing it.
    explorer->m_hearingFlags = BaseMonster::kHearingKind4;
    RunStates(*explorer);
    EXPECT_NE(Running(*explorer).id, kStateRangeAttack);
}

// Every number written here differs from the class defaults, and the image goes into an Explorer
// of another definition, so a matching value must have come from the image. The strike shows it
// best: explorer_plain has a damage of 1, and 3 is found after the restore.
TEST_F(ExplorerTest, TheSavedMembersComeBackAndBadBonesAreNotUsed) {
    Explorer* explorer = Make("explorer");
    auto* point = Make<ai::TagPoint>("point", Vec3{5.0f, 0.0f, 0.0f}, "ExplorePoint1");
    ASSERT_TRUE(explorer && point);
    explorer->m_panicTimer = Now() + 4.0f;
    explorer->m_panicDamage = 33.0f;
    explorer->m_firstHitBone = 3;
    explorer->m_secondHitBone = 4;
    explorer->m_minFlashDist = 2.5f;
    explorer->m_maxFlashDist = 12.0f;
    explorer->m_curHitBone = 5;
    explorer->m_meleeAttackMiss = true;
    explorer->m_scanning = true;
    explorer->m_exploreTarget = point->m_id;
    explorer->m_headAimTargets.Add(Vec3{1.0f, 2.0f, 3.0f}, 0.8f, game::kAttentionPoint, nullptr, 2.0f);
    explorer->m_meleeAttack.Start(0.5f, Matrix4::FromTranslation(Vec3{1.0f, 1.0f, 1.0f}));
    BinaryBuffer image;
    ASSERT_TRUE(explorer->SavePropertiesState(image));
    image.Rewind();
    Explorer* restored = Make("explorer_plain", Vec3{5.0f, 0.0f, 5.0f});
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(restored->RestorePropertiesState(image));
    EXPECT_NEAR(restored->m_panicTimer, Now() + 4.0f, 1e-3f);
    EXPECT_FLOAT_EQ(restored->m_panicDamage, 33.0f);
    EXPECT_EQ(restored->m_firstHitBone, 3);
    EXPECT_EQ(restored->m_secondHitBone, 4);
    EXPECT_FLOAT_EQ(restored->m_minFlashDist, 2.5f);
    EXPECT_FLOAT_EQ(restored->m_maxFlashDist, 12.0f);
    EXPECT_EQ(restored->m_curHitBone, 5);
    EXPECT_TRUE(restored->m_meleeAttackMiss);
    EXPECT_TRUE(restored->m_scanning);
    EXPECT_EQ(restored->m_exploreTarget, point->m_id);
    ASSERT_EQ(restored->m_headAimTargets.GetCount(), 1);
    EXPECT_EQ(restored->m_headAimTargets.GetEntryAt(0).point, (Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_FLOAT_EQ(restored->m_meleeAttack.GetLife(), 0.5f);
    EXPECT_FLOAT_EQ(restored->m_meleeAttack.GetDamage(), 3.0f);
    // The owner is the restored Explorer and not the saved one. With the old id its strikes would
    // be credited to another entity.
    EXPECT_EQ(restored->m_meleeAttack.GetOwner(), restored->m_id);

    // Bones past the skeleton (a damaged image) count as none.
    EXPECT_EQ(restored->CheckedBone(9999), -1);
    // The bone count is the first index past the end, so it is refused just like 9999, while 0 is
    // a real bone and stays 0.
    EXPECT_EQ(restored->CheckedBone(restored->m_boneCount), -1);
    EXPECT_EQ(restored->CheckedBone(-3), -1);
    EXPECT_EQ(restored->CheckedBone(0), 0);
    restored->m_curHitBone = 9999;
    restored->m_firstHitBone = -7;
    restored->m_eyeBone = 9999;
    // The restored strike still had half a second of life. It is stopped first, so a life of 0
    // after command 31 shows that the bad bone started nothing.
    restored->m_meleeAttack.Stop();
    Command(*restored, 31);
    EXPECT_EQ(restored->m_meleeAttack.GetLife(), 0.0f);
    // These two calls have no expectation of their own. They run the strike and the model update
    // with bone numbers outside the skeleton, while m_scanning is still true, and have to return
    // without reading past the bones.
    restored->PostThink();
    restored->UpdateModelIfVisible();
}

} // namespace
} // namespace kyv::test
