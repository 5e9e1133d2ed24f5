// The logic entities: the counter's limits, the timer over the container's
// think delay, the map-load signal, the relay and the branch, the level
// change, the console command path, script evaluation and the auto save, the
// relationship change, the HUD message event, the corpse manager and the
// level rules, and the saved state of every class. Outputs are wired to
// probe counters (Add 1 per firing) and delivered through the action queue.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cfloat>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EntityLibraryTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/ClassInfo.h"
#include "core/CommandBuffer.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/LogicEntities.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "world/ai/AIManager.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/RelationshipTable.h"
#include "world/entity/Variant.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelCommands.h"

namespace kyv::game {
namespace {

// The application's cvar, which the level change finds by name.
Cvar g_logicTestLevelName(CVAR_STRING, "cl_levelName", "", "The level the load event loads");

// One Lua chunk, built by the compiler joining the adjacent string literals. The keys are the
// definition names that Spawn passes on, and the class strings select the C++ class, so a new
// logic class needs a row here before a test can spawn it. Lua accepts the trailing comma before
// the closing brace.
constexpr const char* kLogicDefs = "Def = {"
                                   " counter = { class = 'LogicCounter' },"
                                   " timer = { class = 'LogicTimer' },"
                                   " map_load = { class = 'LogicMapLoad' },"
                                   " relay = { class = 'LogicRelay' },"
                                   " branch = { class = 'LogicBranch' },"
                                   " hud_message = { class = 'LogicHudMessage' },"
                                   " console_command = { class = 'LogicConsoleCommand' },"
                                   " eval_script = { class = 'LogicEvalScript' },"
                                   " relationship = { class = 'LogicChangeRelationship' },"
                                   " change_level = { class = 'LogicChangeLevel' },"
                                   " auto_save = { class = 'LogicAutoSave' },"
                                   " corpse_manager = { class = 'LogicCorpseManager' },"
                                   " level_rules = { class = 'LogicLevelRules' },"
                                   "}";

// The kernel events a test saw, as "id param1 param2".
class RecordedEvents : public KernelModule {
public:
    // Flattens the event to text so a test can compare a whole list of events with one EXPECT_EQ.
    // It runs both for queued events during Dispatch and for events sent at once, which is why
    // some tests read m_events without dispatching first.
    bool HandleEvent(const KernelEvent& event) override {
        m_events.push_back(std::to_string(event.id) + " " + std::to_string(event.param1) + " " +
                           std::to_string(event.param2));
        return true;
    }
    std::vector<std::string> m_events;
};

// The argument texts the probe command received, one entry per line run.
std::vector<std::string>& ProbeLines() {
    // A function-local static, because the command handler is a plain function without an object
    // to write to. It outlives each test, so SetUp empties it and tests that run several commands
    // clear it between cases.
    static std::vector<std::string> lines;
    return lines;
}

void ProbeCommand(const CommandArgs& args) {
    std::string line;
    // Argument 0 is the command name and is skipped. The line "logic_probe one two" therefore
    // records "one two", with a single space between arguments however they were typed. A call
    // without arguments still records one empty entry, so the number of entries equals the number
    // of runs.
    for (int32_t i = 1; i < int32_t(args.Count()); ++i) line += (i > 1 ? " " : "") + std::string(args[i]);
    ProbeLines().push_back(line);
}

// Fixture that builds a fresh world for each test on top of process-wide services. The dispatcher,
// the kernel, the cvar registration and the probe command are set up only when absent and stay in
// place afterwards; the container, the definitions, the action queue and the script server are
// torn down after each test.
class LogicEntitiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        if (GetKernel() == nullptr) CreateKernel();
        // TearDown does not take the command away again, so the lookup keeps a second test in the
        // same process from registering the name twice.
        if (FindCommand("logic_probe") == nullptr) RegisterCommand("logic_probe", &ProbeCommand);
        // Created after the dispatcher is known to exist and before the world starts, so start-up
        // messages land in this capture. They are cleared at the end of SetUp, and the tests count
        // only their own errors.
        m_log = std::make_unique<test::LogCapture>();
        test::StartEntityLibraryWorld(kLogicDefs, m_defs);
        // A fatal assertion inside the helper returns only from the helper. Without this check
        // SetUp would go on to create a container over a world that failed to start.
        if (::testing::Test::HasFatalFailure()) return;
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        ASSERT_TRUE(ai::ActionEvent::InitQueue());
        // The kernel is given the address of a fixture member, so the module has to be removed
        // before the fixture is destroyed. The slot it returns is needed both for the
        // subscriptions and for that removal.
        m_slot = GetKernel()->AddModule(&m_events);
        ASSERT_GE(m_slot, 0);
        for (int32_t id : {ai::kEventLoadMap, kEventLogicHudMessage}) GetKernel()->Subscribe(m_slot, id);
        GetKernel()->Dispatch(); // events earlier tests left queued
        // The preceding Dispatch has just delivered any leftovers to this recorder, so the list is
        // emptied only now. In the reverse order, events from an earlier test would show up in
        // this one.
        m_events.m_events.clear();
        ProbeLines().clear();
        GetCommandBuffer().Clear();
        m_log->Clear();
    }
    // The order matters. Pending kernel events are delivered while the recorder is still
    // registered, and queued actions are dropped before the entities they target go away with the
    // container. The global definition pointer is reset before m_defs is emptied, so nothing can
    // look up a definition that has been cleared.
    void TearDown() override {
        GetKernel()->Dispatch();
        GetKernel()->RemoveModule(m_slot);
        GetCommandBuffer().Clear();
        ai::ActionEvent::ClearQueue();
        ai::DestroyEntityContainer();
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        // The timer and the cvar below are shared by the whole process, so they are put back to
        // neutral values for the next test.
        GetGameTimer().SetDelta(0.0f);
        g_logicTestLevelName.SetFromString("");
        m_log.reset();
    }

    // The cast is unchecked: T must be the class named by the definition, or a base of it. A
    // failed spawn is reported with EXPECT, since ASSERT cannot be used in a function that returns
    // a value, and the null pointer then goes back to the caller. Note that the container takes
    // the name first and the definition second.
    template <class T> T* Spawn(const char* def, const char* name) {
        BaseEntity* entity = m_container->SpawnEntityByDefName(name, def);
        EXPECT_NE(entity, nullptr) << def;
        return static_cast<T*>(entity);
    }
    // A counter that counts the firings of the outputs wired to it.
    LogicCounter* Probe(const char* name) {
        auto* probe = Spawn<LogicCounter>("counter", name);
        // The limits are opened wide because a counter holds its value at its maximum, which would
        // freeze the firing count. Float represents whole numbers of this size exactly, so adding
        // 1 per firing loses nothing.
        probe->m_maxValue = 1.0e6f;
        probe->m_minValue = -1.0e6f;
        return probe;
    }
    // Wires the output to the probe's Add 1, for every firing.
    static void Wire(ai::ActionList& output, const char* probe) {
        // The output is loaded from XML text. The target is given by name, so the name must match
        // the spawned probe exactly. The state test passes names that no entity has, which is fine
        // there because it looks only at the number of loaded actions.
        const std::string text = std::string("<ActionList Name=\"out\"><FireAction Target=\"") + probe +
                                 "\" Action=\"Add\" Params=\"1\" TimesToFire=\"-1\"/></ActionList>";
        xml::Document document;
        ASSERT_TRUE(document.LoadFromMemory(text.data(), text.size()));
        // The first child of the document root is the ActionList element itself, which is the node
        // Load expects.
        ASSERT_TRUE(output.Load(xml::Node(document.Root().first_child())));
    }
    // Calls the entity directly, bypassing the queue, then processes the queue once with no time
    // passing so that the outputs it fired reach their probes before the caller counts. The
    // parameter travels as a string and the handler has to convert it. The result says only
    // whether the input was taken, not whether its work succeeded.
    static bool Input(BaseEntity* entity, const char* name, const char* parameter = nullptr) {
        ai::Variant value;
        if (parameter != nullptr) value.SetString(parameter);
        const bool taken = entity->AcceptEvent(name, nullptr, nullptr, value);
        ai::ActionEvent::ProcessQueue(0.0f);
        return taken;
    }
    // Delivers the input as a fired action does: through the queue, to the
    // entity's id (a removed entity is no longer reached).
    static void Deliver(BaseEntity* entity, const char* name) {
        ai::ActionEvent* event = ai::ActionEvent::AllocEvent();
        ASSERT_NE(event, nullptr);
        event->targetName = entity->GetName();
        event->actionName = name;
        // Addressing by id is the point of this helper. Input holds a pointer and would still call
        // an entity that has removed itself, while the queue has to find the entity again first.
        event->target = entity->m_id;
        ASSERT_TRUE(ai::ActionEvent::Queue(event));
        // A single call has to deliver both the input and the actions the entity queues while
        // handling it, because the relay test reads its probe right after the last delivery.
        ai::ActionEvent::ProcessQueue(0.0f);
    }
    // One frame of the container's update, then the actions it queued.
    void Frame(float delta) {
        // The frame number moves on before the update, so entities updated here see a new frame.
        // The queue is processed last, so an output fired in this frame is already counted when
        // Frame returns.
        GetGameTimer().IncrementFrameCounter();
        m_container->Update(delta);
        ai::ActionEvent::ProcessQueue(0.0f);
    }
    static int32_t Count(const LogicCounter* probe) { return int32_t(probe->m_curValue); }
    // Swapping hands over what was recorded and leaves the recorder empty, so each call returns
    // only the events since the previous one. Dispatch comes first because queued events reach the
    // recorder only then.
    std::vector<std::string> Events() {
        GetKernel()->Dispatch();
        std::vector<std::string> events;
        events.swap(m_events.m_events);
        return events;
    }

    std::unique_ptr<test::LogCapture> m_log;
    ai::EntityDefs m_defs;
    // Owned by the world layer: created in SetUp and destroyed through DestroyEntityContainer.
    // Entity pointers held by a test are valid only up to that point.
    ai::EntityContainer* m_container = nullptr;
    RecordedEvents m_events;
    int32_t m_slot = -1;
};

TEST_F(LogicEntitiesTest, EveryClassSpawnsAsItselfInvisibleAndOnlyTimersUpdate) {
    const struct {
        const char* def;
        bool updating;
    } cases[] = {
        {"counter", false},       {"timer", true},           {"map_load", true},      {"relay", false},
        {"branch", false},        {"hud_message", false},    {"console_command", false},
        {"eval_script", false},   {"relationship", false},   {"change_level", false}, {"auto_save", false},
        {"corpse_manager", false}, {"level_rules", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        BaseEntity* entity = Spawn<BaseEntity>(c.def, c.def);
        ASSERT_NE(entity, nullptr);
        // Compares the runtime class with the one the definition resolved to, so a spawn that
        // produced some more general class would fail here even though the cast in Spawn succeeds.
        EXPECT_EQ(entity->GetClass(), m_defs.Find(c.def)->m_class);
        EXPECT_TRUE(ai::IsKindOfGameClass(entity, "LogicBase"));
        EXPECT_NE(entity->m_flags & ai::kEntityNoDrawing, 0);
        EXPECT_NE(entity->m_flags2 & ai::kEntityAlwaysVisible, 0);
        // The timer and the map-load signal do their work from the container's update, so they
        // have to be on its updating list from the start. The other classes act only when an input
        // arrives.
        EXPECT_EQ(entity->IsUpdating(), c.updating);
    }
}

TEST_F(LogicEntitiesTest, CounterFiresEachLimitOnceUntilItLeavesIt) {
    auto* counter = Spawn<LogicCounter>("counter", "c");
    // The value starts at 0, which is already the minimum, yet that does not count as reaching it:
    // the first row expects no minimum firing.
    counter->m_minValue = 0.0f;
    counter->m_maxValue = 3.0f;
    LogicCounter* changed = Probe("changed");
    LogicCounter* atMax = Probe("at_max");
    LogicCounter* atMin = Probe("at_min");
    Wire(counter->m_onChangedValue, "changed");
    Wire(counter->m_onReachedMaxValue, "at_max");
    Wire(counter->m_onReachedMinValue, "at_min");
    // Each step: the input, then the value and the firings so far.
    const struct {
        const char* input;
        const char* parameter;
        float value;
        int32_t changed, atMax, atMin, errors;
    } steps[] = {
        {"Add", "1", 1.0f, 1, 0, 0, 0},
        {"Add", "1", 2.0f, 2, 0, 0, 0},
        {"Add", "1", 3.0f, 3, 1, 0, 0},
        {"Add", "1", 3.0f, 4, 1, 0, 0}, // held at the maximum, no second firing
        {"Substract", "5", 0.0f, 5, 1, 1, 0},
        {"Divide", "0", 0.0f, 6, 1, 1, 1}, // logged, the value stays, still a change
        {"Add", "1", 1.0f, 7, 1, 1, 1},    // leaves the minimum
        {"Substract", "1", 0.0f, 8, 1, 2, 1},
        {"Add", "2.5", 2.5f, 9, 1, 2, 1},
        {"Multiply", "2", 3.0f, 10, 2, 2, 1}, // 5 clamped, the maximum entered again
        {"Divide", "4", 0.75f, 11, 2, 2, 1},
        {"SetMaxValue", "0.5", 0.5f, 12, 3, 2, 1},
        {"SetMinValue", "0.5", 0.5f, 13, 3, 3, 1},
        {"SetCurValue", "-7", 0.5f, 14, 3, 3, 1},
    };
    // The rows build on each other, so their order cannot change. Subtracting 5 from 3 gives -2,
    // clamped to 0, which enters the minimum. Dividing 3 by 4 gives 0.75 and leaves the maximum;
    // lowering the maximum to 0.5 then pulls the value down and enters it again. With both limits
    // at 0.5, setting -7 is clamped to 0.5 and fires only the change output, because neither limit
    // was left.
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.input) + " " + s.parameter);
        ASSERT_TRUE(Input(counter, s.input, s.parameter));
        EXPECT_FLOAT_EQ(counter->m_curValue, s.value);
        EXPECT_EQ(Count(changed), s.changed);
        EXPECT_EQ(Count(atMax), s.atMax);
        EXPECT_EQ(Count(atMin), s.atMin);
        // The log is not cleared between rows, so this is a running total like the probe counts:
        // it rises to 1 at the division by zero and stays there.
        EXPECT_EQ(m_log->Count(LOG_ERROR, "Design error: divide by zero in LogicCounter 'c'"), s.errors);
    }
}

TEST_F(LogicEntitiesTest, TimerFiresAtItsFirstUpdateThenEveryTimeout) {
    auto* timer = Spawn<LogicTimer>("timer", "t");
    timer->m_timeout = 2.0f;
    LogicCounter* fired = Probe("fired");
    Wire(timer->m_onTimer, "fired");
    // Frames of a quarter second: a timeout of 2 s is 8 frames.
    const struct {
        const char* input;
        int32_t frames;
        int32_t fired;
        bool updating;
    } steps[] = {
        {nullptr, 1, 1, true},     // the first update fires
        {nullptr, 7, 1, true},
        {nullptr, 1, 2, true},     // 2 s later
        {nullptr, 8, 3, true},
        {"Disable", 20, 3, false}, // stopped, off the updating list
        {"ForceFire", 0, 3, false},
        {"ResetTimer", 8, 3, false},
        {"Enable", 8, 3, true},    // resumes a timeout later
        {nullptr, 1, 4, true},
        {"ForceFire", 0, 5, true}, // at once, and the delay starts again
        {nullptr, 8, 5, true},
        {nullptr, 1, 6, true},
        {"Toggle", 16, 6, false},
        {"Toggle", 8, 6, true},
        {nullptr, 1, 7, true},
        {"SetTimeout", 0, 7, true}, // 1 s from now
        {nullptr, 4, 7, true},
        {nullptr, 1, 8, true},
    };
    // The counts depend on where the delay was started. After a firing inside an update the next
    // one comes on the eighth frame (8 x 0.25 = 2 s). After an input between frames, such as
    // Enable or ForceFire, eight frames pass without a firing and the ninth fires. With the
    // timeout at 1 s the same rule gives four quiet frames and a firing on the fifth.
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.input != nullptr ? s.input : "run") + " then " + std::to_string(s.frames));
        if (s.input != nullptr) {
            // The same parameter goes to every input for simplicity; it matters to the SetTimeout
            // row, where it becomes a timeout of one second.
            ASSERT_TRUE(Input(timer, s.input, "1"));
        }
        // A quarter second is exact in binary floating point, so eight frames add up to exactly 2
        // s. A step such as 0.1 would gather rounding error and could shift a firing by one frame.
        for (int32_t i = 0; i < s.frames; ++i) Frame(0.25f);
        EXPECT_EQ(Count(fired), s.fired);
        EXPECT_EQ(timer->IsUpdating(), s.updating);
        // The flag and the updating list must agree: a disabled timer is off the list, an enabled
        // one is on it.
        EXPECT_EQ(timer->m_disabled, !s.updating);
    }
}

TEST_F(LogicEntitiesTest, MapLoadFiresOnceAndRemovesItself) {
    auto* signal = Spawn<LogicMapLoad>("map_load", "loaded");
    LogicCounter* fired = Probe("fired");
    Wire(signal->m_onLoad, "fired");
    // One frame is enough for the firing; the other two show that no second one follows. The
    // entity is still read afterwards, so the test relies on the container keeping a removed
    // object in memory while it runs.
    for (int32_t i = 0; i < 3; ++i) Frame(0.25f);
    EXPECT_EQ(Count(fired), 1);
    EXPECT_TRUE(signal->IsRemoved());
}

TEST_F(LogicEntitiesTest, RelayFiresUnlessDisabledAndRemoveOnFireEndsIt) {
    const struct {
        bool disabled;
        bool removeOnFire;
        std::vector<const char*> inputs;
        int32_t fired;
        bool removed;
    } cases[] = {
        {false, false, {"Trigger", "Trigger"}, 2, false},
        {true, false, {"Trigger"}, 0, false},
        {true, false, {"Enable", "Trigger"}, 1, false},
        {false, false, {"Disable", "Trigger", "Toggle", "Trigger"}, 1, false},
        {false, true, {"Trigger", "Trigger"}, 1, true},
        {true, true, {"Trigger"}, 0, false}, // refused: it stays
    };
    int32_t index = 0;
    // In the row with Disable, Trigger, Toggle, Trigger, the first trigger is refused and the
    // toggle enables the relay again, giving one firing. In the row that removes on fire, the
    // second trigger no longer finds the relay, which also gives one. A disabled relay refuses the
    // trigger before the removal is considered, so it stays.
    for (const auto& c : cases) {
        SCOPED_TRACE(index);
        const std::string probeName = "fired" + std::to_string(index);
        // The index goes into both names because entities from earlier cases stay in the container
        // and actions find their target by name. Reused names could send a firing to an older
        // probe. The increment sits here, after the probe name has used the same number.
        const std::string relayName = "relay" + std::to_string(index++);
        LogicCounter* fired = Probe(probeName.c_str());
        auto* relay = Spawn<LogicRelay>("relay", relayName.c_str());
        relay->m_disabled = c.disabled;
        relay->m_removeOnFire = c.removeOnFire;
        Wire(relay->m_onTrigger, probeName.c_str());
        // Uses Deliver rather than Input, since a direct call would reach a relay that has already
        // removed itself and the second trigger would prove nothing.
        for (const char* input : c.inputs) Deliver(relay, input);
        EXPECT_EQ(Count(fired), c.fired);
        EXPECT_EQ(relay->IsRemoved(), c.removed);
    }
}

TEST_F(LogicEntitiesTest, BranchSetsTogglesAndTests) {
    const struct {
        bool start;
        const char* input;
        const char* parameter;
        bool value;
        int32_t onTrue, onFalse;
    } cases[] = {
        {true, "SetValue", "0", false, 0, 0},      {false, "SetValue", "7", true, 0, 0},
        {true, "SetValueTest", "0", false, 0, 1},  {false, "SetValueTest", "-1", true, 1, 0},
        {false, "SetValueTest", "abc", false, 0, 1}, {true, "Toggle", nullptr, false, 0, 0},
        {false, "ToggleTest", nullptr, true, 1, 0}, {true, "ToggleTest", nullptr, false, 0, 1},
        {true, "Test", nullptr, true, 1, 0},       {false, "Test", nullptr, false, 0, 1},
    };
    auto* branch = Spawn<LogicBranch>("branch", "b");
    LogicCounter* onTrue = Probe("on_true");
    LogicCounter* onFalse = Probe("on_false");
    Wire(branch->m_onTrue, "on_true");
    Wire(branch->m_onFalse, "on_false");
    // Plain SetValue and Toggle change the value silently; the forms ending in Test, and Test
    // itself, fire exactly one output, chosen by the value after the change. Any nonzero number
    // counts as true, including -1, while text that is not a number counts as false.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + (c.parameter ? c.parameter : "") + " from " +
                     (c.start ? "true" : "false"));
        // Writing the member directly sets the starting value without firing an output. Resetting
        // the probes the same way makes the expected counts per case rather than running totals.
        branch->m_value = c.start;
        onTrue->m_curValue = onFalse->m_curValue = 0.0f;
        ASSERT_TRUE(Input(branch, c.input, c.parameter));
        EXPECT_EQ(branch->m_value, c.value);
        EXPECT_EQ(Count(onTrue), c.onTrue);
        EXPECT_EQ(Count(onFalse), c.onFalse);
    }
}

TEST_F(LogicEntitiesTest, ChangeLevelFindsTheMapAndAsksForTheLoad) {
    test::TempDataFolder data;
    ASSERT_TRUE(data.Create("kyv_logiclevels"));
    for (const char* level : {"levels/demo/demo.map", "levels/a/canyon.map"}) data.Put(level, "zone x\n");
    ASSERT_TRUE(data.Index());
    const struct {
        const char* name;
        const char* level; // empty: nothing asked
        bool error;
    } cases[] = {
        {"demo", "levels\\demo\\demo", false},
        {"Canyon", "levels\\a\\canyon", false},
        {"levels/a/canyon", "levels\\a\\canyon", false},
        {"nowhere", "", true},
        {"levels\\demo", "", true},
        {"../levels/a/canyon", "", true},    // climbs above the data root
        {"levels/../../demo/demo", "", true}, // still climbs once folded
        {"", "", false},                      // no name: nothing at all
    };
    auto* change = Spawn<LogicChangeLevel>("change_level", "next");
    // A bare name is looked up in any level folder and without regard to case: "Canyon" gives
    // levels\a\canyon. A name with a path has to match from the data root, so the folder
    // levels\demo is not a level. The result has backslashes and no extension.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker value that no level has, so a refused request can be told from one that wrote
        // an empty name.
        g_logicTestLevelName.SetFromString("before");
        m_log->Clear();
        change->m_nextLevelName = c.name;
        ASSERT_TRUE(Input(change, "ChangeLevel"));
        const bool asked = c.level[0] != '\0';
        EXPECT_EQ(std::string(g_logicTestLevelName.GetString()), asked ? c.level : "before");
        // The event carries no level name, as both parameters are 0. The name travels in the cvar,
        // so both must be checked together: either the cvar is set and one event arrives, or
        // neither happens.
        EXPECT_EQ(Events(), asked ? std::vector<std::string>{"117 0 0"} : std::vector<std::string>{});
        EXPECT_EQ(m_log->Count(LOG_ERROR, std::string("Level '") + c.name + "' does not exist"),
                  c.error ? 1 : 0);
        // Counts errors of any text, so a refusal must log its one message and nothing more, and
        // an empty name must stay silent.
        EXPECT_EQ(m_log->Count(LOG_ERROR), c.error ? 1 : 0);
    }
    // The file server still has the folder indexed, so it is shut down before the folder is
    // deleted.
    GetFileServer()->Shutdown();
    data.Remove();
}

TEST_F(LogicEntitiesTest, ConsoleCommandRunsItsTextThroughTheCommandBuffer) {
    auto* console = Spawn<LogicConsoleCommand>("console_command", "console");
    // The prefix alone adds 12 characters to kMaxLine, so the line is too long for a command
    // whichever way the limit is counted.
    const std::string longLine = "logic_probe " + std::string(CommandBuffer::kMaxLine, 'x');
    std::string manyLines;
    std::vector<std::string> manyRan;
    for (int32_t i = 0; i < 20; ++i) {
        // Each line repeats a different letter, from a to t, so a lost, doubled or reordered line
        // shows up in the comparison.
        manyRan.push_back(std::string(100, char('a' + i)));
        manyLines += "logic_probe " + manyRan.back() + "\n";
    }
    const struct {
        std::string text;
        std::vector<std::string> ran;
        bool dropped;
    } cases[] = {
        {"logic_probe one two", {"one two"}, false},
        {"logic_probe 1; logic_probe 2", {"1", "2"}, false},
        {"", {}, false},
        {manyLines, manyRan, false}, // twenty lines of 112 characters: all run
        {longLine, {}, true},   // one line past what the buffer hands to a command
        {"logic_probe " + std::string(CommandBuffer::kSize, 'y'), {}, true}, // past the buffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        ProbeLines().clear();
        m_log->Clear();
        // The return value reports a dropped text. Such a text must also run nothing and log
        // exactly one error; an empty text counts as success with nothing to run.
        EXPECT_EQ(console->ExecCommand(c.text.c_str()), !c.dropped);
        EXPECT_EQ(ProbeLines(), c.ran);
        EXPECT_EQ(m_log->Count(LOG_ERROR), c.dropped ? 1 : 0);
        EXPECT_EQ(GetCommandBuffer().GetLength(), 0u) << "the buffer runs at once";
    }
    // The input takes its parameter as text.
    ProbeLines().clear();
    ASSERT_TRUE(Input(console, "ExecCommand", "logic_probe from the input"));
    EXPECT_EQ(ProbeLines(), std::vector<std::string>{"from the input"});
}

TEST_F(LogicEntitiesTest, EvalScriptAndAutoSaveRunScriptText) {
    auto* eval = Spawn<LogicEvalScript>("eval_script", "eval");
    auto* save = Spawn<LogicAutoSave>("auto_save", "save");
    ScriptServer& scripts = GetScriptServer();

    ASSERT_TRUE(Input(eval, "Eval", "logic_eval_result = 6 * 7"));
    // The check runs as a separate chunk and reads the global the first one wrote, which works
    // only if the entity evaluates in the shared script state. A failing Lua assert makes
    // ExecuteString return false.
    ASSERT_TRUE(scripts.ExecuteString("assert(logic_eval_result == 42)", "check"));
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
    // The input is still taken when the script does not compile; the failure shows only in the
    // log.
    ASSERT_TRUE(Input(eval, "Eval", "this is not lua"));
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "LogicEvalScript (eval): "), 1);
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "eval_script"), 1) << "the chunk's name in the error";

    m_log->Clear();
    // AutoSave is not defined yet, so this exercises the failing call first. The definition that
    // follows lets the same entity succeed without being spawned again.
    ASSERT_TRUE(Input(save, "Save"));
    EXPECT_EQ(m_log->CountContaining(
                  LOG_ERROR,
                  "LogicAutoSave: failed to invoke AutoSave() script function (for LogicAutoSave 'save'): "),
              1);
    m_log->Clear();
    ASSERT_TRUE(
        scripts.ExecuteString("logic_saves = 0 function AutoSave() logic_saves = logic_saves + 1 end", "s"));
    ASSERT_TRUE(Input(save, "Save"));
    ASSERT_TRUE(Input(save, "Save"));
    ASSERT_TRUE(scripts.ExecuteString("assert(logic_saves == 2)", "check"));
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

TEST_F(LogicEntitiesTest, ChangeRelationshipSetsOneDirectionOfValidGroups) {
    ai::RelationshipTable* table = ai::RelationshipTable::Create();
    ASSERT_NE(table, nullptr);
    auto* change = Spawn<LogicChangeRelationship>("relationship", "rel");
    const struct {
        int32_t group1, group2;
        const char* input;
        int32_t value; // -1: refused
    } cases[] = {
        {2, 5, "SetEnemies", ai::RelationshipTable::kHostile},
        {2, 5, "SetNeutral", ai::RelationshipTable::kNeutral},
        {2, 5, "SetFriends", ai::RelationshipTable::kFriendly},
        {31, 0, "SetEnemies", ai::RelationshipTable::kHostile},
        {-1, -1, "SetEnemies", -1},
        {3, 32, "SetEnemies", -1},
        {-1, 4, "SetFriends", -1},
    };
    // Group numbers from 0 to 31 are accepted, and the rows try both ends. A value of -1 or 32 on
    // either side refuses the whole change, even when the other group is valid.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.group1) + " " + std::to_string(c.group2) + " " + c.input);
        // Puts every pair back to its starting relation, so the check of the reverse direction
        // compares with a known value and not with what the previous case left behind.
        table->Reset();
        m_log->Clear();
        change->m_group1 = c.group1;
        change->m_group2 = c.group2;
        // The input is taken even for invalid groups; the refusal is seen in the log and not in
        // the return value.
        ASSERT_TRUE(Input(change, c.input));
        if (c.value >= 0) {
            EXPECT_EQ(table->GetRelationship(c.group1, c.group2), c.value);
            EXPECT_EQ(table->GetRelationship(c.group2, c.group1), c.group1 == c.group2 ? c.value : 1)
                << "the other direction stays";
            EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
        } else {
            EXPECT_EQ(m_log->Count(LOG_ERROR,
                                   "LogicChangeRelationship: one of group is not specified. Group1: " +
                                       std::to_string(c.group1) + ", group2: " + std::to_string(c.group2)),
                      1);
        }
    }
    ai::RelationshipTable::Release();
}

TEST_F(LogicEntitiesTest, HudMessageSendsItsIdOnlyWithText) {
    auto* message = Spawn<LogicHudMessage>("hud_message", "hud");
    ASSERT_TRUE(Input(message, "ShowMessage"));
    EXPECT_EQ(m_log->Count(LOG_ERROR, "LogicHudMessage: empty message for LogicHudMessage entity 'hud' (" +
                                          std::to_string(message->m_id.value) + ")"),
              1);
    // Read without Dispatch on purpose, as in the check after the second input: an event that was
    // merely queued would not be in the list yet.
    EXPECT_TRUE(m_events.m_events.empty());
    message->m_message = "Gate open";
    ASSERT_TRUE(Input(message, "ShowMessage"));
    // Sent at once, not queued.
    EXPECT_EQ(m_events.m_events,
              std::vector<std::string>{"50024 " + std::to_string(message->m_id.value) + " 0"});
    // What the event's handler reads through the script methods.
    message->m_timeToShow = 4.5f;
    message->m_messageMode = 2;
    ScriptServer& scripts = GetScriptServer();
    // Leaves the entity on the Lua stack, and lua_setglobal pops it again while naming it, so the
    // stack ends level. The values compared in the script survive the step from float to Lua
    // number unchanged, since 4.5 is exact in binary.
    ScriptServer::PushObject(scripts.GetState(), message);
    lua_setglobal(scripts.GetState(), "logic_hud");
    EXPECT_TRUE(scripts.ExecuteString("assert(logic_hud:GetMessage() == 'Gate open')\n"
                                      "assert(logic_hud:GetTimeToShow() == 4.5)\n"
                                      "assert(logic_hud:GetMessageMode() == 2)",
                                      "hud"))
        << scripts.GetLastMessage();
}

TEST_F(LogicEntitiesTest, CorpseManagerAndLevelRulesSetTheirGlobalRules) {
    ai::AIManager* manager = ai::AIManager::Create();
    ASSERT_NE(manager, nullptr);
    auto* corpses = Spawn<LogicCorpseManager>("corpse_manager", "corpses");
    ASSERT_TRUE(Input(corpses, "EnableForcedDissolving"));
    EXPECT_TRUE(manager->m_forcedDissolving);
    ASSERT_TRUE(Input(corpses, "DisableForcedDissolving"));
    EXPECT_FALSE(manager->m_forcedDissolving);
    ai::AIManager::Destroy();
    ASSERT_TRUE(Input(corpses, "EnableForcedDissolving")); // without a manager: nothing

    auto* rules = Spawn<LogicLevelRules>("level_rules", "rules");
    EXPECT_TRUE(rules->m_zombieAutoRespawn);
    // Set to the opposite of what the rules are about to apply, so the false read below can only
    // come from PostLoad. The second round then starts from false and expects true.
    ai::SetZombieRespawn(true);
    ASSERT_TRUE(rules->SetProperty("zombie_respawn", "false"));
    ASSERT_TRUE(rules->PostLoad());
    EXPECT_FALSE(ai::GetZombieRespawn());
    ASSERT_TRUE(rules->SetProperty("zombie_respawn", "true"));
    ASSERT_TRUE(rules->PostLoad());
    EXPECT_TRUE(ai::GetZombieRespawn());
    Cvar* timer = FindCvar("game_zombieRespawnTimer");
    // Looks the cvar up by name and compares addresses, which shows that the name and the accessor
    // lead to the same object.
    ASSERT_EQ(timer, &GetZombieRespawnTimerCvar());
    EXPECT_FLOAT_EQ(timer->GetFloat(), 30.0f);
    EXPECT_NE(timer->GetFlags() & CVAR_SAVED, 0u);
}

TEST_F(LogicEntitiesTest, SavedStatesComeBackWhole) {
    // Each case changes members away from their defaults; the state read
    // into a fresh entity of the class must give the same bytes again.
    const struct {
        const char* def;
        void (*change)(BaseEntity& entity);
        bool (*same)(BaseEntity& saved, BaseEntity& restored);
    } cases[] = {
        {"counter",
         [](BaseEntity& e) {
             auto& c = static_cast<LogicCounter&>(e);
             // The flag is set while the value 2.5 is below the maximum of 3. A restore that
             // worked the flag out from the value would give false, so this checks that it is
             // really stored.
             c.m_curValue = 2.5f, c.m_maxValue = 3.0f, c.m_minValue = 0.5f, c.m_reachedMax = true;
             Wire(c.m_onReachedMaxValue, "console");
         },
         [](BaseEntity& a, BaseEntity& b) {
             auto &x = static_cast<LogicCounter&>(a), &y = static_cast<LogicCounter&>(b);
             return x.m_curValue == y.m_curValue && x.m_maxValue == y.m_maxValue &&
                    x.m_minValue == y.m_minValue && y.m_reachedMax && !y.m_reachedMin &&
                    y.m_onReachedMaxValue.GetCount() == 1;
         }},
        {"timer",
         [](BaseEntity& e) {
             auto& t = static_cast<LogicTimer&>(e);
             // The delay differs from the timeout on purpose: a restore that restarted the
             // countdown would give 2 and not 1.25. A fresh timer is on the updating list, so the
             // restore also has to take it off when the disabled flag comes back.
             t.m_timeout = 2.0f, t.m_thinkDelay = 1.25f;
             t.Disable();
         },
         [](BaseEntity& a, BaseEntity& b) {
             auto &x = static_cast<LogicTimer&>(a), &y = static_cast<LogicTimer&>(b);
             return y.m_timeout == x.m_timeout && y.m_disabled && y.m_thinkDelay == 1.25f && !y.IsUpdating();
         }},
        {"map_load", [](BaseEntity& e) { Wire(static_cast<LogicMapLoad&>(e).m_onLoad, "x"); },
         [](BaseEntity&, BaseEntity& b) { return static_cast<LogicMapLoad&>(b).m_onLoad.GetCount() == 1; }},
        {"relay",
         [](BaseEntity& e) {
             auto& r = static_cast<LogicRelay&>(e);
             r.m_disabled = true, r.m_removeOnFire = true;
         },
         [](BaseEntity&, BaseEntity& b) {
             auto& y = static_cast<LogicRelay&>(b);
             return y.m_disabled && y.m_removeOnFire;
         }},
        {"branch", [](BaseEntity& e) { static_cast<LogicBranch&>(e).m_value = true; },
         [](BaseEntity&, BaseEntity& b) { return static_cast<LogicBranch&>(b).m_value; }},
        {"hud_message",
         [](BaseEntity& e) {
             auto& h = static_cast<LogicHudMessage&>(e);
             h.m_message = std::string(300, 'm'), h.m_timeToShow = 4.5f, h.m_messageMode = 2;
         },
         [](BaseEntity&, BaseEntity& b) {
             auto& y = static_cast<LogicHudMessage&>(b);
             return y.m_message == std::string(300, 'm') && y.m_timeToShow == 4.5f && y.m_messageMode == 2;
         }},
        {"console_command", [](BaseEntity&) {}, [](BaseEntity&, BaseEntity&) { return true; }},
        {"eval_script", [](BaseEntity&) {}, [](BaseEntity&, BaseEntity&) { return true; }},
        {"relationship",
         [](BaseEntity& e) {
             auto& r = static_cast<LogicChangeRelationship&>(e);
             r.m_group1 = 3, r.m_group2 = 7;
         },
         [](BaseEntity&, BaseEntity& b) {
             auto& y = static_cast<LogicChangeRelationship&>(b);
             return y.m_group1 == 3 && y.m_group2 == 7;
         }},
        {"change_level", [](BaseEntity& e) { static_cast<LogicChangeLevel&>(e).m_nextLevelName = "demo"; },
         [](BaseEntity&, BaseEntity& b) {
             return std::string(static_cast<LogicChangeLevel&>(b).m_nextLevelName.c_str()) == "demo";
         }},
        {"auto_save", [](BaseEntity&) {}, [](BaseEntity&, BaseEntity&) { return true; }},
        {"corpse_manager", [](BaseEntity&) {}, [](BaseEntity&, BaseEntity&) { return true; }},
        {"level_rules", [](BaseEntity& e) { static_cast<LogicLevelRules&>(e).m_zombieAutoRespawn = false; },
         [](BaseEntity&, BaseEntity& b) { return !static_cast<LogicLevelRules&>(b).m_zombieAutoRespawn; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        BaseEntity* saved = Spawn<BaseEntity>(c.def, (std::string(c.def) + "_saved").c_str());
        // The two entities differ in name and id, so equal bytes later on also show that neither
        // is part of the state.
        BaseEntity* restored = Spawn<BaseEntity>(c.def, (std::string(c.def) + "_restored").c_str());
        ASSERT_NE(saved, nullptr);
        ASSERT_NE(restored, nullptr);
        c.change(*saved);
        BinaryBuffer image;
        ASSERT_TRUE(saved->SaveState(image));
        ASSERT_TRUE(restored->RestoreState(image));
        // Everything written must be read back. Leftover bytes would mean the two directions
        // disagree about the layout, and whatever followed in a larger save would be read from the
        // wrong place.
        EXPECT_EQ(image.GetRemaining(), 0u);
        EXPECT_TRUE(c.same(*saved, *restored));
        // The state holds neither name nor id: the restored entity saves the
        // same bytes.
        BinaryBuffer again;
        ASSERT_TRUE(restored->SaveState(again));
        ASSERT_EQ(again.GetSize(), image.GetSize());
        // The member checks above cover only what a case names; comparing the images also catches
        // differences in members that no case looks at.
        EXPECT_EQ(std::memcmp(again.GetData(), image.GetData(), image.GetSize()), 0);
        // A cut image fails and never reads past its end.
        for (uint32_t cut : {image.GetSize() / 2, image.GetSize() - 1}) {
            BinaryBuffer part;
            ASSERT_TRUE(part.Write(image.GetData(), cut));
            BaseEntity* fresh =
                Spawn<BaseEntity>(c.def, (std::string(c.def) + "_cut" + std::to_string(cut)).c_str());
            // Even a single missing byte at the end has to be reported as a failure, not just an
            // image cut in half.
            EXPECT_FALSE(fresh->RestoreState(part));
            EXPECT_LE(part.GetReadPos(), part.GetSize());
        }
    }
}

} // namespace
} // namespace kyv::game
