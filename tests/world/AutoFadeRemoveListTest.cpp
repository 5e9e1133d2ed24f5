// The auto-fade remove list: listing with children, the out-of-sight delay,
// the lifetime and its fade, the early fade of a crowded screen, a full list,
// effect entities, stale ids and the save image. Also the speech
// bookkeeping, which the level and the save image carry beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "render/ModelInstance.h"
#include "scene/Scene.h"
#include "tests/world/EntityTestSupport.h"
#include "world/ai/Sentence.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/EffectEntity.h"

namespace kyv::ai::entitytest {
namespace {

// A step that adds up without rounding.
constexpr float kFadeStep = 0.125f;

// Drives the static list by hand, without running frames: a test spawns entities, marks them as
// drawn or not, and calls Step, which sets the timer's delta and runs one update. The list
// outlives a test, so it is cleared on both sides of one.
class AutoFadeRemoveListTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(EffectEntity::s_classInfo));
        GetScene().InitRender();
        AutoFadeRemoveList::Clear();
    }
    void TearDown() override {
        AutoFadeRemoveList::Clear();
        ContainerFixture::TearDown();
        GetScene().Unload();
        GetScene().Shutdown();
        // The timer is global and Step leaves its last delta in it, so later tests would otherwise
        // start with that time step.
        GetGameTimer().SetDelta(0.0f);
    }

    // The render model matters here: Opacity reads the entity's model instance and SetOnScreen
    // needs its scene item. Tests that use neither can call Spawn directly.
    BaseEntity* SpawnLeftover(const char* name) {
        BaseEntity* entity = Spawn(*m_plainDef, name);
        entity->SetRenderModel(&m_box.model);
        return entity;
    }
    // Drawn in the current frame by the first view, or not drawn at all.
    static void SetOnScreen(BaseEntity* entity, bool on) {
        // The view mask is stamped with the current visibility frame. Step does not advance that
        // frame itself, so tests mark an entity once and then run many steps. The ASSERT below
        // leaves only this helper when it fails; the calling test goes on.
        Scene& scene = GetScene();
        SceneItem* item = scene.GetItem(entity->m_sceneItem);
        ASSERT_NE(item, nullptr);
        item->m_viewMask = on ? 1u : 0u;
        item->m_viewFrame = scene.GetVisibilityFrame();
    }
    // The delta has to be set before Update, which takes no argument and gets its time from the
    // timer. With the default step, eight calls make exactly one second.
    static void Step(float dt = kFadeStep) {
        GetGameTimer().SetDelta(dt);
        AutoFadeRemoveList::Update();
    }
    static float Opacity(const BaseEntity* entity) { return entity->m_modelInstance->GetOpacity(); }

    // The definitions and the model are members rather than locals of a test, so they still exist
    // while TearDown runs.
    std::unique_ptr<EntityDef> m_plainDef = MakeDef("plain", BaseEntity::s_classInfo);
    std::unique_ptr<EntityDef> m_effectDef = MakeDef("EffectEntity", EffectEntity::s_classInfo);
    MemoryModel m_box{"models/test/box", {"default"}, Vec3{-1, 0, -1}, Vec3{1, 2, 1}};
};

TEST_F(AutoFadeRemoveListTest, AnEntityIsListedWithItsChildrenOnceAndAShortLifetimeBecomesTheFade) {
    BaseEntity* parent = SpawnLeftover("parent");
    BaseEntity* child = SpawnLeftover("child");
    BaseEntity::BindChildToBone(0, child, parent);
    // A lifetime between 0 and 2 is raised to 2, the length of the final fade, so the 1 given here
    // is stored as 2. The child takes over the same delay and lifetime and is listed after its
    // parent.
    AutoFadeRemoveList::Add(parent, 5.0f, 1.0f);
    ASSERT_EQ(AutoFadeRemoveList::GetCount(), 2u);
    const AutoFadeRemoveList::Entry& first = *AutoFadeRemoveList::GetEntry(0);
    EXPECT_EQ(first.entity, parent->m_id);
    EXPECT_EQ(AutoFadeRemoveList::GetEntry(1)->entity, child->m_id);
    for (uint32_t i = 0; i < 2; ++i) {
        const AutoFadeRemoveList::Entry& e = *AutoFadeRemoveList::GetEntry(i);
        EXPECT_FLOAT_EQ(e.delay, 5.0f);
        EXPECT_FLOAT_EQ(e.delayLeft, 5.0f);
        EXPECT_FLOAT_EQ(e.fadeTime, 2.0f) << "a lifetime of 1 is stretched to the fade";
        EXPECT_FALSE(e.seen);
        EXPECT_FALSE(e.isEffect);
    }

    // Listed already: nothing changes, not even for a child bound since.
    BaseEntity* late = SpawnLeftover("late");
    BaseEntity::BindChildToBone(0, late, parent);
    AutoFadeRemoveList::Add(parent, 9.0f, -1.0f);
    EXPECT_EQ(AutoFadeRemoveList::GetCount(), 2u);
    EXPECT_FLOAT_EQ(AutoFadeRemoveList::GetEntry(0)->delay, 5.0f);

    // The fade of 1 runs over two seconds from the next update, then the
    // entity is removed.
    SetOnScreen(parent, true);
    SetOnScreen(child, true);
    // In the last two seconds the opacity is the time left divided by 2. One second off the
    // stretched 2 leaves 1, so 0.5; the next second brings it to 0 and both entities go.
    Step(1.0f);
    EXPECT_NEAR(Opacity(parent), 0.5f, 1e-5f);
    EXPECT_FALSE(parent->IsRemoved());
    Step(1.0f);
    EXPECT_TRUE(parent->IsRemoved());
    EXPECT_TRUE(child->IsRemoved());
    EXPECT_EQ(AutoFadeRemoveList::GetCount(), 0u);

    // A fade time of 0 or of 2 and more stays as given.
    BaseEntity* other = SpawnLeftover("other");
    // These values lie on or outside the ends of the stretched range: 0 and 2 are its limits, and
    // a negative value means no lifetime.
    for (float fade : {0.0f, 2.0f, 7.5f, -1.0f}) {
        AutoFadeRemoveList::Clear();
        AutoFadeRemoveList::Add(other, 1.0f, fade);
        EXPECT_FLOAT_EQ(AutoFadeRemoveList::GetEntry(0)->fadeTime, fade);
    }
    // A null entity is ignored. The one entry counted here is the one from the last round of the
    // loop.
    AutoFadeRemoveList::Add(nullptr, 1.0f, 1.0f);
    EXPECT_EQ(AutoFadeRemoveList::GetCount(), 1u);
}

TEST_F(AutoFadeRemoveListTest, TheDelayRemovesOnlyWhatStaysOutOfSightAndTheLifetimeEndsEverything) {
    // Delay 5, no lifetime: on screen for a long time it stays; 5 seconds
    // after it was last seen it goes.
    BaseEntity* watched = SpawnLeftover("watched");
    AutoFadeRemoveList::Add(watched, 5.0f, -1.0f);
    SetOnScreen(watched, true);
    // 200 steps are 25 seconds, five times the delay: being seen keeps the delay from running out.
    for (int i = 0; i < 200; ++i) Step();
    EXPECT_FALSE(watched->IsRemoved());
    EXPECT_TRUE(AutoFadeRemoveList::GetEntry(0)->seen);
    EXPECT_FLOAT_EQ(Opacity(watched), 1.0f) << "no lifetime: never faded";
    SetOnScreen(watched, false);
    // 40 steps of 0.125 are exactly 5 seconds. The entity goes on step 41, so reaching the delay
    // is not enough, it must be exceeded. This needs a step that adds up without rounding.
    for (int i = 0; i < 40; ++i) Step();
    EXPECT_FALSE(watched->IsRemoved()) << "5 seconds out of sight is not yet past the delay";
    Step();
    EXPECT_TRUE(watched->IsRemoved());

    // Delay 100, lifetime 10, always on screen: opaque for 8 seconds, then
    // fading from 1 towards 0, removed after 10 seconds.
    AutoFadeRemoveList::Clear();
    BaseEntity* faded = SpawnLeftover("faded");
    AutoFadeRemoveList::Add(faded, 100.0f, 10.0f);
    SetOnScreen(faded, true);
    // 64 steps are 8 seconds and leave 2 of the 10, which is still opacity 1. Step 65 leaves
    // 1.875, so 0.9375; after step 79 there is 0.125 left, so 0.0625. Step 80 reaches 0 and
    // removes the entity: unlike the delay, the lifetime ends when it is reached, not when it is
    // passed.
    for (int i = 0; i < 64; ++i) Step();
    EXPECT_FLOAT_EQ(Opacity(faded), 1.0f);
    Step();
    EXPECT_FLOAT_EQ(Opacity(faded), 0.9375f);
    for (int i = 0; i < 14; ++i) Step();
    EXPECT_FLOAT_EQ(Opacity(faded), 0.0625f);
    EXPECT_FALSE(faded->IsRemoved());
    Step();
    EXPECT_TRUE(faded->IsRemoved()) << "also while on screen";

    // An entity removed by other code leaves the list at the next update.
    AutoFadeRemoveList::Clear();
    BaseEntity* gone = SpawnLeftover("gone");
    BaseEntity* kept = SpawnLeftover("kept");
    AutoFadeRemoveList::Add(gone, 50.0f, -1.0f);
    AutoFadeRemoveList::Add(kept, 50.0f, -1.0f);
    gone->Remove();
    // Elsewhere the tests still call IsRemoved on removed entities, which relies on the objects
    // staying until deletions are flushed. Here they are flushed so that the next update meets an
    // id whose entity is gone; the pointer is not used afterwards.
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    Step();
    ASSERT_EQ(AutoFadeRemoveList::GetCount(), 1u);
    EXPECT_EQ(AutoFadeRemoveList::GetEntry(0)->entity, kept->m_id);
    // Taken back into play: the entry goes, the entity stays.
    AutoFadeRemoveList::RemoveEntity(kept);
    EXPECT_EQ(AutoFadeRemoveList::GetCount(), 0u);
    EXPECT_FALSE(kept->IsRemoved());
}

TEST_F(AutoFadeRemoveListTest, ACrowdedScreenStartsTheFinalFadeOfTheOldestSeen) {
    std::vector<BaseEntity*> entities;
    for (int i = 0; i < 35; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "piece%d", i);
        entities.push_back(SpawnLeftover(name));
        AutoFadeRemoveList::Add(entities.back(), 100.0f, -1.0f);
        SetOnScreen(entities.back(), true);
    }
    // 35 entities are on screen and 30 without a lifetime are tolerated, so the five listed first
    // are given a lifetime of 2. The value is still a full 2 after this update: the countdown
    // starts with the next one.
    Step();
    for (int i = 0; i < 35; ++i)
        EXPECT_FLOAT_EQ(AutoFadeRemoveList::GetEntry(uint32_t(i))->fadeTime, i < 5 ? 2.0f : -1.0f) << i;
    // Five now fade and no longer count: the rest stay as they are.
    Step();
    for (int i = 5; i < 35; ++i) EXPECT_FLOAT_EQ(AutoFadeRemoveList::GetEntry(uint32_t(i))->fadeTime, -1.0f);
    // With the step above this makes 15 steps, or 1.875 seconds of the fade, so 0.125 is left. The
    // following step uses it up and removes the five together.
    for (int i = 0; i < 14; ++i) Step();
    EXPECT_FALSE(entities[0]->IsRemoved());
    Step();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(entities[size_t(i)]->IsRemoved()) << i;
    EXPECT_FALSE(entities[5]->IsRemoved());
    EXPECT_EQ(AutoFadeRemoveList::GetCount(), 30u);
}

TEST_F(AutoFadeRemoveListTest, AFullListRemovesTheNewEntityAtOnceAndListsNoneOfItsChildren) {
    std::vector<BaseEntity*> entities;
    for (uint32_t i = 0; i < AutoFadeRemoveList::kCapacity; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "e%u", i);
        // No render model is needed, since this test neither runs an update nor reads an opacity.
        entities.push_back(Spawn(*m_plainDef, name));
        AutoFadeRemoveList::Add(entities.back(), 10.0f, -1.0f);
    }
    ASSERT_EQ(AutoFadeRemoveList::GetCount(), AutoFadeRemoveList::kCapacity);
    BaseEntity* extra = Spawn(*m_plainDef, "extra");
    BaseEntity* extraChild = Spawn(*m_plainDef, "extraChild");
    BaseEntity::BindChildToBone(0, extraChild, extra);
    // Cleared so that the comparison below sees just the messages of the one Add that finds the
    // list full.
    m_log->Clear();
    AutoFadeRemoveList::Add(extra, 10.0f, -1.0f);
    EXPECT_EQ(m_log->Texts(LOG_ERROR),
              std::vector<std::string>{
                  "Too many entities in the AutoRemoveList, specified entity will be removed immediately"});
    EXPECT_TRUE(extra->IsRemoved());
    EXPECT_EQ(AutoFadeRemoveList::GetCount(), AutoFadeRemoveList::kCapacity);
    // A listed entity added again is still left alone on a full list.
    AutoFadeRemoveList::Add(entities[7], 1.0f, 1.0f);
    // The check for an entity already listed must come before the check for a full list, or this
    // call would remove an entity that has its place.
    EXPECT_FALSE(entities[7]->IsRemoved());
}

TEST_F(AutoFadeRemoveListTest, AnEffectEntityInItsLastTwoSecondsStopsAndLeavesTheList) {
    auto* effect = KyvCast<EffectEntity>(Spawn(*m_effectDef, "sparks"));
    ASSERT_NE(effect, nullptr);
    effect->JoinUpdatingList(false);
    // Updating is switched off first, so the check at the end shows that leaving the list switched
    // it on again. The effect needs its updates to find out when it can remove itself.
    effect->m_flags2 = uint8_t(effect->m_flags2 & ~kEntityUpdating);
    BaseEntity* plain = SpawnLeftover("plain");
    AutoFadeRemoveList::Add(effect, 100.0f, 3.0f);
    AutoFadeRemoveList::Add(plain, 100.0f, 3.0f);
    EXPECT_TRUE(AutoFadeRemoveList::GetEntry(0)->isEffect);
    EXPECT_FALSE(AutoFadeRemoveList::GetEntry(1)->isEffect);
    // Of the 3 seconds 2.5 are left, which is outside the last two, so both entries stay. The 0.6
    // that follows leaves 1.9: the effect is stopped and dropped, while the plain entity keeps its
    // entry for the fade.
    Step(0.5f);
    EXPECT_EQ(AutoFadeRemoveList::GetCount(), 2u);
    Step(0.6f);
    ASSERT_EQ(AutoFadeRemoveList::GetCount(), 1u);
    EXPECT_EQ(AutoFadeRemoveList::GetEntry(0)->entity, plain->m_id);
    EXPECT_FALSE(effect->IsRemoved()) << "it removes itself once its particles are gone";
    EXPECT_TRUE(effect->IsUpdating());
}

TEST_F(AutoFadeRemoveListTest, TheSaveImageKeepsEntriesOrderTimersAndFlags) {
    BaseEntity* a = SpawnLeftover("a");
    BaseEntity* b = SpawnLeftover("b");
    auto* effect = Spawn(*m_effectDef, "fx");
    AutoFadeRemoveList::Add(a, 4.0f, 12.0f);
    AutoFadeRemoveList::Add(effect, 3.0f, -1.0f);
    AutoFadeRemoveList::Add(b, 6.0f, 1.5f);
    SetOnScreen(a, true);
    // Runs the timers down a little so that the image holds more than the values given to Add: the
    // lifetime of a goes from 12 to 11.75, and its seen flag is set.
    Step(0.25f);
    std::vector<AutoFadeRemoveList::Entry> before;
    for (uint32_t i = 0; i < AutoFadeRemoveList::GetCount(); ++i) before.push_back(*AutoFadeRemoveList::GetEntry(i));

    BinaryBuffer image;
    ASSERT_TRUE(AutoFadeRemoveList::Save(image));
    // A 4-byte count, then 18 bytes for an entry: the id (4), three floats (12) and two flag
    // bytes.
    EXPECT_EQ(image.GetSize(), 4u + 3u * 18u);
    AutoFadeRemoveList::Clear();
    ASSERT_TRUE(AutoFadeRemoveList::Restore(image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    ASSERT_EQ(AutoFadeRemoveList::GetCount(), before.size());
    for (uint32_t i = 0; i < before.size(); ++i) {
        const AutoFadeRemoveList::Entry& e = *AutoFadeRemoveList::GetEntry(i);
        // Exact comparison is right here, floats included, because the image holds their raw
        // bytes.
        EXPECT_EQ(e.entity, before[i].entity);
        EXPECT_EQ(e.delay, before[i].delay);
        EXPECT_EQ(e.delayLeft, before[i].delayLeft);
        EXPECT_EQ(e.fadeTime, before[i].fadeTime);
        EXPECT_EQ(e.seen, before[i].seen);
        EXPECT_EQ(e.isEffect, before[i].isEffect);
    }
    EXPECT_TRUE(AutoFadeRemoveList::GetEntry(0)->seen);
    EXPECT_TRUE(AutoFadeRemoveList::GetEntry(1)->isEffect);

    // An image that ends inside the list restores nothing.
    for (uint32_t cut : {0u, 3u, 4u + 18u + 17u}) {
        BinaryBuffer shortImage;
        ASSERT_TRUE(shortImage.Write(image.GetData(), cut));
        AutoFadeRemoveList::Clear();
        EXPECT_FALSE(AutoFadeRemoveList::Restore(shortImage)) << cut;
        EXPECT_EQ(AutoFadeRemoveList::GetCount(), 0u) << cut;
        EXPECT_EQ(shortImage.GetReadPos(), 0u) << cut;
    }

    // More entries than the list holds: the first 500 stay, one ERROR, and
    // the read ends after the last entry.
    BinaryBuffer big;
    const uint32_t count = AutoFadeRemoveList::kCapacity + 3;
    ASSERT_TRUE(big.WriteValue(count));
    for (uint32_t i = 0; i < count; ++i) {
        // The ids are just running numbers. Restore takes them as they are, without looking for
        // their entities, and the list is cleared before an update could use them.
        const int32_t id = int32_t(i);
        const float values[3] = {1.0f, 1.0f, -1.0f};
        ASSERT_TRUE(big.WriteValue(id));
        ASSERT_TRUE(big.Write(values, sizeof values));
        ASSERT_TRUE(big.WriteByte(0));
        ASSERT_TRUE(big.WriteByte(0));
    }
    // Stands for whatever follows the list in a save. If the three surplus entries were not read
    // past, the next reader would start inside them; the 4 bytes remaining below are this value.
    ASSERT_TRUE(big.WriteValue(int32_t(77)));
    AutoFadeRemoveList::Clear();
    m_log->Clear();
    EXPECT_TRUE(AutoFadeRemoveList::Restore(big));
    EXPECT_EQ(AutoFadeRemoveList::GetCount(), AutoFadeRemoveList::kCapacity);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 1);
    EXPECT_EQ(big.GetRemaining(), 4u);
    AutoFadeRemoveList::Clear();
}

// --- The speech bookkeeping -------------------------------------------------------

class SentenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sentence::Clear();
        m_time = GetGameTimer().GetGameTime();
    }
    void TearDown() override {
        Sentence::Clear();
        GetGameTimer().SetGameTime(m_time);
        g_aiDebugSentences.SetInt(0);
    }
    float m_time = 0.0f;
};

TEST_F(SentenceTest, TheGlobalTimeoutPushesEveryKindPastNowAndTheNamesFallBackToCombat) {
    GetGameTimer().SetGameTime(10.0f);
    Sentence::s_nextTime[3] = 15.0f;
    Sentence::s_nextTime[4] = 3.0f;
    // The timeout is added to the later of now and the kind's own time. With now at 10, 15 becomes
    // 17, while 3 and the cleared 0 have passed and become 12.
    Sentence::SetGlobalTimeout(2.0f);
    EXPECT_FLOAT_EQ(Sentence::s_nextTime[3], 17.0f);
    EXPECT_FLOAT_EQ(Sentence::s_nextTime[4], 12.0f);
    EXPECT_FLOAT_EQ(Sentence::s_nextTime[0], 12.0f);

    // Valid kinds run from 0 to 18. The last two rows lie just outside on either side and get the
    // name of kind 0.
    const struct {
        int32_t kind;
        const char* name;
    } names[] = {{0, "COMBAT"},       {5, "GRENADE_DANGER"}, {13, "ENEMY_FOUND_PLAYER_MUTANT"},
                 {18, "ENEMY_FOUND_TERMINATOR"}, {19, "COMBAT"}, {-1, "COMBAT"}};
    for (const auto& c : names) EXPECT_STREQ(Sentence::GetName(c.kind), c.name) << c.kind;

    // A level clear lets every kind be spoken at once.
    Sentence::Clear();
    for (float next : Sentence::s_nextTime) EXPECT_EQ(next, 0.0f);
}

TEST_F(SentenceTest, TheDebugLineShowsTheTimeoutOnlyWhenAsked) {
    test::LogCapture log(LOG_CONSOLE);
    Sentence::SetGlobalTimeout(2.0f);
    EXPECT_TRUE(log.Empty());
    g_aiDebugSentences.SetInt(1);
    // The line shows the timeout passed in, not the resulting times: this second call pushes them
    // to 4 seconds past now, yet 2.0 is printed.
    Sentence::SetGlobalTimeout(2.0f);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"Sentence: global timeout = 2.0"});
}

TEST_F(SentenceTest, TheSaveImageCarriesTheNineteenTimes) {
    // Multiples of 1.5 this small are exact in a float and differ for every kind, so a swapped or
    // shifted value would show.
    for (int32_t i = 0; i < Sentence::kKindCount; ++i) Sentence::s_nextTime[i] = float(i) * 1.5f;
    BinaryBuffer image;
    ASSERT_TRUE(Sentence::Save(image));
    // 19 floats of 4 bytes and no count in front, so a different number of kinds changes the
    // layout of the save.
    ASSERT_EQ(image.GetSize(), 76u);
    float first = 0.0f;
    std::memcpy(&first, image.GetData() + 4, sizeof first);
    EXPECT_EQ(first, 1.5f) << "kind 0 first, raw little-endian floats";
    Sentence::Clear();
    ASSERT_TRUE(Sentence::Restore(image));
    for (int32_t i = 0; i < Sentence::kKindCount; ++i) EXPECT_EQ(Sentence::s_nextTime[i], float(i) * 1.5f);

    BinaryBuffer shortImage;
    // One byte short: 18 times are complete, yet none is taken and nothing is consumed.
    ASSERT_TRUE(shortImage.Write(image.GetData(), 75));
    Sentence::Clear();
    EXPECT_FALSE(Sentence::Restore(shortImage));
    EXPECT_EQ(shortImage.GetReadPos(), 0u);
    for (float next : Sentence::s_nextTime) EXPECT_EQ(next, 0.0f);
}

} // namespace
} // namespace kyv::ai::entitytest
