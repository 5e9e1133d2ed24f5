// The animation sequencer over the in-memory rig of AnimatedTestModels.h: the
// queue played in order with and without cycling, additions while idle,
// Clear, the full queue, the queue line and the selector menu.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AnimatedTestModels.h"
#include "EntityTestSupport.h"
#include "core/Timer.h"
#include "render/DebugMenu.h"
#include "render/Sequence.h"
#include "world/entity/AnimSequencer.h"
#include "world/entity/DataDesc.h"

namespace kyv::ai::entitytest {
namespace {

using animtest::TestAnimatedModel;

// What the selector would be told: the lists shown and the marks set.
struct SequencerMenuSpy {
    // One element per Show call, oldest first, so the size tells how many times a menu has been
    // opened and the last element is the one on screen.
    std::vector<std::string> lists;
    std::vector<std::pair<int32_t, bool>> marks;
    // Both belong to the latest Show only. When another menu opens over this one they are
    // replaced, and Pick then answers that menu.
    debugmenu::Callback callback = nullptr;
    void* userData = nullptr;
    // Static because the hook holds plain function pointers; the spy itself comes back through
    // context. A null list is recorded as an empty string, since a std::string must not be built
    // from null.
    static void Show(void* context, debugmenu::Callback callback, void* userData, const char* listText) {
        auto* spy = static_cast<SequencerMenuSpy*>(context);
        spy->lists.push_back(listText ? listText : "");
        spy->callback = callback;
        spy->userData = userData;
    }
    static void Mark(void* context, int32_t index, bool marked) {
        static_cast<SequencerMenuSpy*>(context)->marks.emplace_back(index, marked);
    }
    // Plays the user's choice. It needs an earlier Show, as callback is null until then.
    void Pick(int32_t index, const char* text) { callback(userData, index, text); }
};

class AnimSequencerTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(AnimatedEntity::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(AnimSequencer::s_classInfo));
        ASSERT_TRUE(animtest::MakeRig(m_rig));
        GetGameTimer().SetGameTime(10.0f);
        m_jump = LookupActivity("STAND_JUMP");
        m_walk = LookupActivity("WALK");
    }
    void TearDown() override {
        // The hook and its spy are locals of a test body and are gone by now, so the menu must let
        // go of them before anything else is torn down.
        debugmenu::SetHook(nullptr);
        GetGameTimer().SetDelta(0.0f);
        GetGameTimer().SetGameTime(0.0f);
        ContainerFixture::TearDown();
    }
    // The cast relies on m_def being made from AnimSequencer's class info. Null means the spawn
    // failed, so callers assert on the result before use.
    AnimSequencer* SpawnSequencer() {
        auto* sequencer = static_cast<AnimSequencer*>(Spawn(*m_def, "model_preview"));
        if (sequencer != nullptr) sequencer->SetRenderModel(&m_rig.Model());
        return sequencer;
    }
    // Runs frames of 0.1 s; the activities started, in order.
    static std::vector<int32_t> Run(AnimSequencer& sequencer, int frames) {
        std::vector<int32_t> started;
        for (int i = 0; i < frames; ++i) {
            GetGameTimer().SetDelta(0.1f);
            GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + 0.1f);
            const int32_t before = sequencer.GetCurrent();
            sequencer.Update();
            // A start is seen as a change of position across one update. A position equal to the
            // count means the queue has run out and is not recorded; an entry restarted at the
            // same position would not be recorded either.
            if (sequencer.GetCurrent() != before && sequencer.GetCurrent() < sequencer.GetCount())
                started.push_back(sequencer.m_currentActivity);
        }
        return started;
    }

    std::unique_ptr<EntityDef> m_def = MakeDef("sequencer", AnimSequencer::s_classInfo);
    TestAnimatedModel m_rig{"models/test/rig"};
    int32_t m_jump = 0; // 0.4 s
    int32_t m_walk = 0; // 1 s
};

TEST_F(AnimSequencerTest, TheQueuePlaysInOrderAndLoopsOnlyWhileCycled) {
    const struct {
        bool cycled;
        std::vector<const char*> expected;
    } cases[] = {
        {true, {"STAND_JUMP", "WALK", "STAND_JUMP", "WALK", "STAND_JUMP"}},
        {false, {"STAND_JUMP", "WALK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cycled);
        AnimSequencer* sequencer = SpawnSequencer();
        ASSERT_NE(sequencer, nullptr);
        // The pick toggles, and a new sequencer starts out cycled, so one pick turns cycling off.
        if (!c.cycled) sequencer->OnMenuPick(1, "Cycled");
        ASSERT_EQ(sequencer->IsCycled(), c.cycled);
        ASSERT_TRUE(sequencer->AddSequence(m_jump));
        ASSERT_TRUE(sequencer->AddSequence(m_walk));
        // About 1.5 s a round.
        std::vector<std::string> names;
        for (int32_t activity : Run(*sequencer, 40)) names.push_back(GetActivityName(activity));
        // Forty frames are 4 s, enough for more than five starts when cycled, so only the expected
        // length is compared. A list that is too short still fails.
        if (names.size() > c.expected.size()) names.resize(c.expected.size());
        EXPECT_EQ(names, std::vector<std::string>(c.expected.begin(), c.expected.end()));
        if (!c.cycled) {
            // The queue stays past its last entry; the entity keeps its pose.
            EXPECT_EQ(sequencer->GetCurrent(), 2);
            // Two more seconds exceed a whole round, so a queue that wrongly looped would show a
            // start here.
            EXPECT_TRUE(Run(*sequencer, 20).empty());
        }
        sequencer->Remove();
    }
}

TEST_F(AnimSequencerTest, AdditionsWhileIdleStartAtTheNextUpdateInTheirOrder) {
    AnimSequencer* sequencer = SpawnSequencer();
    ASSERT_NE(sequencer, nullptr);
    sequencer->OnMenuPick(1, "Cycled");
    // Two additions before any update: the first plays first, the queue's
    // position never points before it.
    ASSERT_TRUE(sequencer->AddSequence(m_jump));
    ASSERT_TRUE(sequencer->AddSequence(m_walk));
    // One before the first entry: the next update steps to 0 and plays the jump.
    EXPECT_EQ(sequencer->GetCurrent(), -1);
    EXPECT_EQ(Run(*sequencer, 1), std::vector<int32_t>{m_jump});
    // 2 s cover the rest of the 0.4 s jump and the whole 1 s walk, which leaves the position at 2,
    // past the last entry.
    EXPECT_EQ(Run(*sequencer, 20), std::vector<int32_t>{m_walk});
    // The queue has run out: a new entry starts at the next update.
    ASSERT_EQ(sequencer->GetCurrent(), 2);
    ASSERT_TRUE(sequencer->AddSequence(m_jump));
    // Run reports only a changed position, so the addition must have moved it off 2 for this start
    // to be seen; the update brings it back to 2, now the index of the new entry.
    EXPECT_EQ(Run(*sequencer, 1), std::vector<int32_t>{m_jump});
    EXPECT_EQ(sequencer->GetCurrent(), 2);
}

TEST_F(AnimSequencerTest, ClearStopsTheQueueAndPutsThePoseBack) {
    AnimSequencer* sequencer = SpawnSequencer();
    ASSERT_NE(sequencer, nullptr);
    // Any transform other than identity will do, so that the reset by Clear can be told from no
    // change.
    Matrix4 moved = Matrix4::RotationY(0.7f);
    moved.SetTranslation(Vec3{3.0f, 1.0f, -2.0f});
    sequencer->SetTransform(moved);
    ASSERT_TRUE(sequencer->AddSequence(m_walk));
    // 0.3 s into a 1 s walk, so Clear interrupts an activity that is still playing.
    Run(*sequencer, 3);
    ASSERT_EQ(sequencer->m_currentActivity, m_walk);

    sequencer->OnMenuPick(2, "Clear");
    EXPECT_EQ(sequencer->GetCount(), 0);
    EXPECT_EQ(sequencer->GetCurrent(), 0);
    EXPECT_EQ(sequencer->m_currentActivity, 0);
    // Clear goes to identity, not to the transform set before the walk began.
    EXPECT_EQ(sequencer->GetWorldTransform(), Matrix4::Identity());
    EXPECT_TRUE(Run(*sequencer, 5).empty());
}

TEST_F(AnimSequencerTest, TheQueueRefusesA129thEntryAndActivitiesOutsideTheTable) {
    AnimSequencer* sequencer = SpawnSequencer();
    ASSERT_NE(sequencer, nullptr);
    EXPECT_FALSE(sequencer->AddSequence(-1));
    EXPECT_FALSE(sequencer->AddSequence(kActivityNone));
    EXPECT_EQ(sequencer->GetCount(), 0);
    // Even slots get the jump and odd ones the walk, so the last slot, 127, holds a walk.
    for (int32_t i = 0; i < AnimSequencer::kMaxQueue; ++i) ASSERT_TRUE(sequencer->AddSequence(i % 2 ? m_walk : m_jump));
    const int32_t current = sequencer->GetCurrent();
    EXPECT_FALSE(sequencer->AddSequence(m_walk));
    EXPECT_EQ(sequencer->GetCount(), AnimSequencer::kMaxQueue);
    // A refused addition must leave the position alone as well as the count.
    EXPECT_EQ(sequencer->GetCurrent(), current);
    EXPECT_EQ(sequencer->GetQueued(AnimSequencer::kMaxQueue - 1), m_walk);
}

TEST_F(AnimSequencerTest, TheQueueLineColoursTheCurrentEntry) {
    AnimSequencer* sequencer = SpawnSequencer();
    ASSERT_NE(sequencer, nullptr);
    // An empty queue still yields the opening colour code.
    EXPECT_EQ(sequencer->GetQueueText(), "^2");
    ASSERT_TRUE(sequencer->AddSequence(m_jump));
    ASSERT_TRUE(sequencer->AddSequence(m_walk));
    Run(*sequencer, 6); // the jump has ended, the walk plays
    // Each entry follows a space; the current one is wrapped in ^1 and a return to ^2, so later
    // text keeps the base colour.
    EXPECT_EQ(sequencer->GetQueueText(), "^2 STAND_JUMP ^1WALK^2");
    // No font in the tests: the print draws nothing, but runs.
    sequencer->DrawDebugText();
}

TEST_F(AnimSequencerTest, TheMenuListsTheModelsActivitiesAndActsOnPicks) {
    SequencerMenuSpy spy;
    debugmenu::Hook hook;
    hook.show = &SequencerMenuSpy::Show;
    hook.mark = &SequencerMenuSpy::Mark;
    hook.context = &spy;
    debugmenu::SetHook(&hook);

    AnimSequencer* sequencer = SpawnSequencer();
    ASSERT_NE(sequencer, nullptr);
    sequencer->ShowMenu();
    // The rig's activities in table order, TRANSITION left out.
    ASSERT_EQ(spy.lists.size(), 1u);
    // Picks use the position in this list: 0 is anim->, 1 Cycled, 2 Clear, and the activities
    // start at 3. Names are padded on the left to 15 characters.
    EXPECT_EQ(spy.lists[0], "anim->;Cycled;Clear;           IDLE;           OPEN;           WALK;     STAND_JUMP;");
    EXPECT_EQ(spy.marks, (std::vector<std::pair<int32_t, bool>>{{1, true}}));

    spy.Pick(1, "Cycled");
    EXPECT_FALSE(sequencer->IsCycled());
    EXPECT_EQ(spy.marks.back(), (std::pair<int32_t, bool>{1, false}));

    // The text arrives with its padding, which must be dropped before the name is looked up. The
    // unknown name at index 7 adds nothing, so the count ends at 2.
    spy.Pick(6, "     STAND_JUMP");
    spy.Pick(5, "           WALK");
    spy.Pick(7, "    NOT_A_THING");
    EXPECT_EQ(sequencer->GetCount(), 2);
    EXPECT_EQ(sequencer->GetQueued(0), m_jump);
    EXPECT_EQ(sequencer->GetQueued(1), m_walk);

    spy.Pick(-1, nullptr); // the menu again, with the mark as it stands
    ASSERT_EQ(spy.lists.size(), 2u);
    EXPECT_EQ(spy.lists[1], spy.lists[0]);
    EXPECT_EQ(spy.marks.back(), (std::pair<int32_t, bool>{1, false}));

    spy.Pick(0, "anim->"); // the model's own menu, whose back returns here
    ASSERT_EQ(spy.lists.size(), 3u);
    // rfind with position 0 matches only at the start of the string, which makes this a prefix
    // test.
    EXPECT_EQ(spy.lists[2].rfind("<-back;", 0), 0u) << spy.lists[2];
    // This goes to the callback of the model's menu, which the spy took over when that list was
    // shown.
    spy.Pick(0, "<-back");
    ASSERT_EQ(spy.lists.size(), 4u);
    EXPECT_EQ(spy.lists[3], spy.lists[0]);

    // A sequencer that goes hides its menu: no pick reaches it afterwards.
    sequencer->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    // Asks the menu's own record, because the spy's copy of userData changes only when Show runs.
    EXPECT_EQ(debugmenu::Current().userData, nullptr);
}

TEST_F(AnimSequencerTest, ItsTableHoldsOneEmptyEntryOverTheAnimatedEntitys) {
    AnimSequencer* sequencer = SpawnSequencer();
    ASSERT_NE(sequencer, nullptr);
    const DataDescHeader* desc = sequencer->GetDataDesc();
    ASSERT_NE(desc, nullptr);
    EXPECT_STREQ(desc->className, "AnimSequencer");
    // The table has no named members, yet its count is 1: the single entry has a null name and no
    // flags, so code walking the entries must accept a null name.
    ASSERT_EQ(desc->count, 1);
    EXPECT_EQ(desc->entries[0].memberName, nullptr);
    EXPECT_EQ(desc->entries[0].flags, 0);
    EXPECT_EQ(desc->base, &g_animatedEntityDataDesc);
    EXPECT_FALSE(sequencer->AcceptEvent("Anything", nullptr, nullptr, Variant()));
}

} // namespace
} // namespace kyv::ai::entitytest
