// The box trigger: its box key, its start state, its switching by inputs
// and script-side operations, and the touches a switched-off trigger ends,
// on bodies stepped by the physics world.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/world/ContactPairsTestSupport.h"
#include "world/entity/DataDesc.h"
#include "world/entity/Touchable.h"
#include "world/entity/Variant.h"

namespace kyv::ai::entitytest {

// A trigger that writes its touches to the journal: "<self> start <other>",
// "<self> end <other>" (the probes are of this class too).
class JournalTrigger : public Touchable {
    KYV_DECLARE_CLASS(JournalTrigger)
public:
    // Runs after Touchable's constructor, so the class set here is the one that stands when
    // construction ends.
    JournalTrigger() { SetClass(&s_classInfo); }
    void StartTouch(BaseEntity* other) override {
        Journal().push_back(std::string(GetName()) + " start " + other->GetName());
    }
    void EndTouch(BaseEntity* other) override {
        Journal().push_back(std::string(GetName()) + " end " + other->GetName());
    }
};
KYV_IMPLEMENT_CLASS(JournalTrigger, kyv::ai::Touchable, kyv::kNoScriptExports)

namespace {

using Lines = std::vector<std::string>;

// Puts one JournalTrigger among probe bodies. Tests switch it with Fire or set its keys, then read
// the effect from Frame, which returns only the trigger's own touches.
class TouchableTest : public ContactWorldFixture {
protected:
    // JournalTrigger must stay last: the probes are made from the last class, and the box test
    // casts a probe to Touchable.
    std::vector<ClassInfo*> EntityClasses() const override {
        return {&Touchable::s_classInfo, &JournalTrigger::s_classInfo};
    }
    void SetUp() override {
        ContactWorldFixture::SetUp();
        m_triggerDef = MakeDef("journal_trigger", JournalTrigger::s_classInfo);
    }
    JournalTrigger* SpawnTrigger(bool startDisabled) {
        auto* trigger = static_cast<JournalTrigger*>(Spawn(*m_triggerDef, "trigger"));
        EXPECT_NE(trigger, nullptr);
        if (trigger == nullptr) return nullptr;
        // Set before PostLoad and InitPhysics, so both run with the chosen start state. Callers
        // must check for null, which is returned if the spawn fails.
        trigger->m_startDisabled = startDisabled;
        EXPECT_TRUE(trigger->PostLoad());
        EXPECT_TRUE(trigger->InitPhysics());
        return trigger;
    }
    // One frame: a physics step, then the touches the trigger got, sorted.
    static Lines Frame() {
        // The journal is shared and keeps growing, so it is emptied first and the result covers
        // this frame alone.
        Journal().clear();
        Step();
        ContactPairs::Dispatch();
        Lines lines;
        // Probes write to the same journal. "trigger start box" becomes "start box", while a line
        // that begins with a probe's name is left out.
        const std::string self = "trigger ";
        for (const std::string& line : Journal())
            if (line.starts_with(self)) lines.push_back(line.substr(self.size()));
        // Sorting frees the tests from the order in which the touches are reported.
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    static void Fire(BaseEntity* entity, const char* input) {
        EXPECT_TRUE(entity->AcceptEvent(input, nullptr, nullptr, Variant()));
    }
    std::unique_ptr<EntityDef> m_triggerDef;
};

TEST_F(TouchableTest, BoxDimensionsNeedThreeNumbers) {
    struct Case {
        const char* text;
        bool accepted;
        Vec3 size; // the box after the call
    };
    // Refused text changes nothing, not even in part: "4 5" leaves the default 10 by 10 by 10.
    // Numbers after the third are ignored, and nan is refused.
    const Case cases[] = {
        {"4 5 6", true, {4, 5, 6}},
        {"4 5", false, {10, 10, 10}},
        {"", false, {10, 10, 10}},
        {"4 nan 6", false, {10, 10, 10}},
        {"1.5 2 0.25 9", true, {1.5f, 2, 0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new trigger for each case, so a size accepted earlier cannot pass for the default.
        Touchable* trigger = static_cast<Touchable*>(SpawnProbe("box"));
        // The probe class is JournalTrigger (the last one registered).
        ASSERT_TRUE(IsKindOf(trigger, Touchable::s_classInfo));
        EXPECT_EQ(trigger->SetProperty("box_dimensions", c.text), c.accepted);
        EXPECT_EQ(trigger->GetBoxSize(), c.size);
        // The bounds are centred on the origin: size 4 5 6 gives -2, -2.5, -3 up to 2, 2.5, 3. A
        // refused text must leave them at 5 each way.
        EXPECT_EQ(trigger->m_localBoundsMin, c.size * -0.5f);
        EXPECT_EQ(trigger->m_localBoundsMax, c.size * 0.5f);
        Variant out;
        ASSERT_TRUE(trigger->GetProperty("box_dimensions", out));
        EXPECT_EQ(out.ToVec3(), c.size);
        trigger->Remove();
    }
}

TEST_F(TouchableTest, BoxKeyChangedAfterPhysicsKeepsTheBody) {
    JournalTrigger* trigger = SpawnTrigger(false);
    ASSERT_NE(trigger, nullptr);
    PhysicsObject* body = trigger->m_physicsObject;
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(trigger->SetProperty("box_dimensions", "4 5 6"));
    // The same pointer means that the key neither dropped nor rebuilt the body, while the bounds
    // did follow the new size.
    EXPECT_EQ(trigger->m_physicsObject, body);
    EXPECT_EQ(trigger->m_localBoundsMin, (Vec3{-2.0f, -2.5f, -3.0f}));
}

TEST_F(TouchableTest, StartStateAndSwitching) {
    struct Case {
        const char* name;
        bool startDisabled;
    };
    const Case cases[] = {{"enabled", false}, {"start_disabled", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one test, so contact pairs from the first must not carry over into the
        // second.
        ContactPairs::Reset();
        JournalTrigger* trigger = SpawnTrigger(c.startDisabled);
        ASSERT_NE(trigger, nullptr);
        BaseEntity* box = SpawnProbe("box");
        AddBoxOnGround(box, false);
        EXPECT_EQ(trigger->IsActive(), !c.startDisabled);
        EXPECT_EQ(Frame(), c.startDisabled ? Lines{} : Lines{"start box"});
        if (c.startDisabled) {
            Fire(trigger, "ActivateTrigger");
            EXPECT_TRUE(trigger->IsActive());
            // The box was already inside when the trigger was switched on, and the touch still
            // starts without the box having to leave and enter again.
            EXPECT_EQ(Frame(), Lines{"start box"});
        }
        // Toggling twice comes back to on; the touch ends in between.
        Fire(trigger, "ToggleTrigger");
        EXPECT_FALSE(trigger->IsActive());
        EXPECT_EQ(Frame(), Lines{"end box"});
        Fire(trigger, "ToggleTrigger");
        EXPECT_TRUE(trigger->IsActive());
        EXPECT_EQ(Frame(), Lines{"start box"});
        // Loops over a copy, so DeleteBody may take entries out of m_bodies without upsetting the
        // iteration. Bodies go before the entities they belong to.
        for (PhysicsObject* b : std::vector<PhysicsObject*>(m_bodies)) DeleteBody(b);
        trigger->Remove();
        box->Remove();
    }
}

TEST_F(TouchableTest, DeactivatingEndsEveryTouchAfterTheNextStep) {
    JournalTrigger* trigger = SpawnTrigger(false);
    ASSERT_NE(trigger, nullptr);
    BaseEntity* a = SpawnProbe("a");
    BaseEntity* b = SpawnProbe("b");
    // The default box reaches 5 each way, so bodies at x = 2 and x = -2 both start well inside it.
    AddBody(a, Vec3{2, 0, 0}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f, false);
    AddBody(b, Vec3{-2, 0, 0}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f, false);
    EXPECT_EQ(Frame(), (Lines{"start a", "start b"}));
    Fire(trigger, "DeactivateTrigger");
    EXPECT_FALSE(trigger->IsActive());
    EXPECT_EQ(Frame(), (Lines{"end a", "end b"}));
    EXPECT_EQ(trigger->m_touching, nullptr);
    // Both bodies are still in place, yet a switched-off trigger neither repeats the ends nor
    // starts new touches.
    EXPECT_EQ(Frame(), Lines{});
}

} // namespace
} // namespace kyv::ai::entitytest
