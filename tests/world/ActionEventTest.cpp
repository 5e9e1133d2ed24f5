// Action lists and the action event queue: outputs read from and written to
// scene XML and the save image, firing, target names, the 128-event queue,
// delivery within the frame, and the queue in the save image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Xml.h"
#include "physics/GameDebugShapes.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/ActionList.h"
#include "world/entity/DataDesc.h"
#include "world/entity/Variant.h"

namespace kyv::ai::entitytest {
namespace {

// Drives action lists and the action event queue with a small entity whose inputs write into a
// journal. Firing a list turns its actions into queued events, ProcessQueue counts their delays
// down and delivers the due ones to the inputs, and an input may fire, clear or walk the queue
// again from inside its delivery. The later tests write lists and queues into a binary image and
// read them back whole, cut short or patched. The queue and the counts of live records are shared
// by all tests, so the fixture sets the queue up before each test and checks after it that no
// record is left.
std::string ActionEntityName(const BaseEntity* entity) {
    return entity != nullptr ? entity->GetName() : "null";
}

// "<kind>:<text>" of a delivered parameter ("none" for VALUE_NONE).
std::string ActionParamText(const Variant& value) {
    // The text is the kind's number, a colon and the value: an integer 7 gives "0:7" and the
    // string "5" gives "3:5". A null text is written as nothing after the colon.
    const char* text = value.ToString();
    return value.GetKind() == VALUE_NONE ? "none"
                                         : std::to_string(value.GetKind()) + ":" + (text ? text : "");
}

// An entity with one output and inputs that write to the journal: Ping
// records who sent what, Relay fires the output on (as its caller), Clear
// empties the queue and Walk processes it from inside a delivery; Keep keeps
// the parameters it gets.
class ActionTestEntity : public BaseEntity {
    KYV_DECLARE_CLASS(ActionTestEntity)
public:
    ActionTestEntity() { SetClass(&s_classInfo); }
    const DataDescHeader* GetDataDesc() const override;

    void ActionPing(InputData& data) {
        Journal().push_back("ping " + ActionEntityName(this) + " caller " + ActionEntityName(data.caller) +
                            " activator " + ActionEntityName(data.activator) + " " +
                            ActionParamText(data.value));
    }
    void ActionRelay(InputData& data) {
        Journal().push_back("relay " + ActionEntityName(this));
        // The activator is passed on unchanged while this entity becomes the caller. In a chain of
        // relays the journal therefore names the last relay as caller and the original activator.
        FireOutput(m_onTrigger, data.activator, this);
    }
    void ActionClear(InputData& data) {
        (void)data;
        Journal().push_back("clear");
        // Runs while ProcessQueue is in the middle of its walk, so the walk has to notice that the
        // records it would visit next are gone.
        ActionEvent::ClearQueue();
    }
    // The value is copied into the list, because it has to be compared after the event that
    // carried it was delivered.
    void ActionKeep(InputData& data) { Kept().push_back(data.value); }
    void ActionWalk(InputData& data) {
        (void)data;
        Journal().push_back("walk");
        // The step of one second is longer than the 0.5 s delay used with this input, so an inner
        // walk that did count down would show itself by delivering that event.
        ActionEvent::ProcessQueue(1.0f);
    }

    // The parameters Keep received, in order.
    static std::vector<Variant>& Kept() {
        // One list shared by all entities of the class. It outlives a single test, which is why
        // the fixture empties it both before and after.
        static std::vector<Variant> kept;
        return kept;
    }

    // Filled from an ActionList element whose Name is "m_onTrigger", the field name given in the
    // description table below.
    ActionList m_onTrigger;
};
KYV_IMPLEMENT_CLASS(ActionTestEntity, kyv::ai::BaseEntity, kyv::kNoScriptExports)

using ActionTestDesc = DataDescFor<ActionTestEntity>;
// The table connects the texts of the scene file to the code: the last argument of an input is the
// name an Action attribute uses, so Action="Ping" ends up in ActionPing.
constexpr DataDescEntry kActionTestEntries[] = {
    ActionTestDesc::Output(&ActionTestEntity::m_onTrigger, "m_onTrigger", "OnTrigger"),
    ActionTestDesc::Input<&ActionTestEntity::ActionPing>("ActionPing", "Ping"),
    ActionTestDesc::Input<&ActionTestEntity::ActionRelay>("ActionRelay", "Relay"),
    ActionTestDesc::Input<&ActionTestEntity::ActionClear>("ActionClear", "Clear"),
    ActionTestDesc::Input<&ActionTestEntity::ActionKeep>("ActionKeep", "Keep"),
    ActionTestDesc::Input<&ActionTestEntity::ActionWalk>("ActionWalk", "Walk"),
};
// The description is chained to that of the base entity, so a walk over the chain covers the
// inherited entries as well as these.
constexpr DataDescHeader kActionTestDesc =
    MakeDataDesc(kActionTestEntries, "ActionTestEntity", &g_baseEntityDataDesc);
// Defined here and not in the class because it needs the finished table. The table has static
// storage, so the returned pointer stays valid for the whole run.
const DataDescHeader* ActionTestEntity::GetDataDesc() const {
    return &kActionTestDesc;
}

// Reads "<ActionList>children</ActionList>" into the list; the answer of Load.
bool LoadActionXml(ActionList& list, const std::string& children) {
    const std::string text = "<ActionList Name=\"m_onTrigger\">" + children + "</ActionList>";
    xml::Document document;
    EXPECT_TRUE(document.LoadFromMemory(text.data(), text.size()));
    // The document is destroyed on return while the list lives on in the test, so the list must
    // not keep references into the XML.
    return list.Load(xml::Node(document.Root().first_child()));
}

// The list's actions as "target:action", front first.
std::vector<std::string> ActionTargets(const ActionList& list) {
    std::vector<std::string> out;
    // The limit ends the walk if the links form a ring. The size then differs from the stored
    // count, and the test fails instead of hanging.
    for (const FireAction* a = list.GetFirst(); a != nullptr && out.size() < 1000; a = a->next)
        out.push_back(std::string(a->targetName.c_str()) + ":" + a->actionName.c_str());
    EXPECT_EQ(int32_t(out.size()), list.GetCount());
    return out;
}

std::vector<uint8_t> ActionBytes(const BinaryBuffer& buffer) {
    // Copies the whole content from its start, whatever has been read from the buffer already, so
    // an image can still be compared after a restore consumed it.
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

BinaryBuffer ActionBuffer(const std::vector<uint8_t>& bytes) {
    BinaryBuffer buffer;
    // The new buffer has its read position at 0, which the tests of damaged images rely on when
    // they check that a refused read went back to the start.
    EXPECT_TRUE(buffer.Write(bytes.data(), uint32_t(bytes.size())));
    return buffer;
}

// A queued event made by hand.
void QueueActionEvent(const char* targetName, const char* action, float delay, const Variant& params,
                      EntityId target = kNoEntity, EntityId sender = kNoEntity,
                      EntityId activator = kNoEntity) {
    // Fills an event directly, without a list, so a test can choose the ids freely, including ids
    // that no entity has. The name is not looked up here: the target id has to be given as well if
    // the event is to reach an entity. A failed assertion leaves this helper but not the calling
    // test.
    ActionEvent* event = ActionEvent::AllocEvent();
    ASSERT_NE(event, nullptr);
    event->targetName = targetName;
    event->actionName = action;
    event->delay = delay;
    event->target = target;
    event->sender = sender;
    event->activator = activator;
    Variant::Copy(event->params, params);
    ASSERT_TRUE(ActionEvent::Queue(event));
}

// Wraps each test in a fresh queue and a leak check. The test class is registered before entities
// are made from m_def, and the queue exists before a test fires anything.
class ActionEventTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(ActionTestEntity::s_classInfo));
        ActionTestEntity::Kept().clear();
        ASSERT_TRUE(ActionEvent::InitQueue());
        ASSERT_EQ(ActionEvent::GetQueuedCount(), 0);
    }
    void TearDown() override {
        // The order matters for the counts below: kept values and queued events go first, then the
        // base fixture takes down the entities together with the lists they own. Counting earlier
        // would report actions that still belong to living entities.
        ActionTestEntity::Kept().clear();
        ActionEvent::ClearQueue();
        ContainerFixture::TearDown();
        // Every record went back: the entities' lists with their entities,
        // the events with the queue.
        EXPECT_EQ(ActionEvent::GetLiveEventCount(), 0u);
        EXPECT_EQ(ActionList::GetLiveActionCount(), 0u);
        // Comes last, after the counts have been read, so that events left over show up in the
        // check.
        ActionEvent::DestroyQueue();
    }

    // The cast holds because m_def is made from the class info of ActionTestEntity.
    ActionTestEntity* Make(const char* name) { return static_cast<ActionTestEntity*>(Spawn(*m_def, name)); }

    std::unique_ptr<EntityDef> m_def = MakeDef("action_def", ActionTestEntity::s_classInfo);
};

// The order turns round each time a list is read: a, b in the file becomes b, a in memory, and the
// save image brings that back as a, b. Delivery follows the order in memory, so an entity fires in
// a different order after it was restored.
TEST_F(ActionEventTest, ActionsReadAThenBFireBFirstAndComeBackFromTheSaveImageAsABeforeB) {
    ActionTestEntity* source = Make("source");
    Make("a");
    Make("b");
    const std::string text = "<Entity><ActionList Name=\"m_onTrigger\" Num=\"7\">"
                             "<FireAction Target=\"a\" Action=\"Ping\" TimesToFire=\"-1\"/>"
                             "<FireAction Target=\"b\" Action=\"Ping\" TimesToFire=\"-1\"/>"
                             "</ActionList></Entity>";
    xml::Document document;
    ASSERT_TRUE(document.LoadFromMemory(text.data(), text.size()));
    ASSERT_TRUE(source->LoadProperties(xml::Node(document.Root().first_child())));
    EXPECT_EQ(ActionTargets(source->m_onTrigger),
              (std::vector<std::string>{"b:Ping", "a:Ping"})); // Num ignored

    BinaryBuffer image;
    // The image is taken before the list fires. Both actions are unlimited, so the firing would
    // not have changed them anyway.
    ASSERT_TRUE(source->SavePropertiesState(image));
    BaseEntity::FireOutput(source->m_onTrigger, nullptr, source);
    ActionEvent::ProcessQueue(0.0f);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"ping b caller source activator null none",
                                                   "ping a caller source activator null none"}));

    ActionTestEntity* restored = Make("restored");
    ASSERT_TRUE(restored->RestorePropertiesState(image));
    // The restore must consume exactly the bytes the entity wrote, since other data may follow in
    // the same image.
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_EQ(ActionTargets(restored->m_onTrigger), (std::vector<std::string>{"a:Ping", "b:Ping"}));
    Journal().clear();
    BaseEntity::FireOutput(restored->m_onTrigger, source, restored);
    ActionEvent::ProcessQueue(0.0f);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"ping a caller restored activator source none",
                                                   "ping b caller restored activator source none"}));

    // The scene file gets the list as it now stands.
    xml::Document saved;
    // Saving to XML keeps the order in memory, a before b, and writes Num as the real count 2, not
    // the 7 that was read.
    xml::Node entity = xml::Node::AppendChild(saved.Root(), "Entity");
    ASSERT_TRUE(restored->SaveProperties(entity));
    const pugi::xml_node list = entity.child("ActionList");
    EXPECT_STREQ(list.attribute("Name").value(), "m_onTrigger");
    EXPECT_STREQ(list.attribute("Num").value(), "2");
    EXPECT_STREQ(list.first_child().attribute("Target").value(), "a");
    EXPECT_STREQ(list.last_child().attribute("Target").value(), "b");
}

// The first action has just its required attributes, so Params, Delay and TimesToFire must not
// appear when it is saved. The second differs from the default in all three and must show them,
// with the delay written to five decimals.
TEST_F(ActionEventTest, SceneXmlAttributesAreWrittenOnlyAwayFromTheirDefaults) {
    ActionList list;
    ASSERT_TRUE(LoadActionXml(list, "<FireAction Target=\"t\" Action=\"Ping\"/>"
                                    "<FireAction Target=\"u\" Action=\"Go\" Params=\"1 2\" Delay=\"0.25\" "
                                    "TimesToFire=\"3\"/>"));
    xml::Document document;
    xml::Node node = xml::Node::AppendChild(document.Root(), "ActionList");
    ASSERT_TRUE(list.Save(node));
    std::vector<std::string> written;
    for (pugi::xml_node child : node.children()) {
        std::string line;
        // The attributes are joined in the order they were written, so the comparison below also
        // fixes their order. Each one ends in a space, which is why the expected texts do too.
        for (pugi::xml_attribute a : child.attributes())
            line += std::string(a.name()) + "=" + a.value() + " ";
        written.push_back(line);
    }
    EXPECT_EQ(written, (std::vector<std::string>{"Target=u Action=Go Params=1 2 Delay=0.25000 TimesToFire=3 ",
                                                 "Target=t Action=Ping "}));
    EXPECT_STREQ(node.attribute("Num").value(), "2");

    // One action writes no Num.
    ActionList one;
    ASSERT_TRUE(LoadActionXml(one, "<FireAction Target=\"t\" Action=\"Ping\"/>"));
    xml::Node single = xml::Node::AppendChild(document.Root(), "ActionList");
    ASSERT_TRUE(one.Save(single));
    EXPECT_TRUE(single.attribute("Num").empty());
}

// Loading is not all or nothing. The first case keeps a, stops at the action without a target and
// never reaches b, so one action is left; an empty attribute is treated like an absent one.
TEST_F(ActionEventTest, ABadFireActionStopsTheReadingAndKeepsTheActionsBeforeIt) {
    struct Case {
        const char* children;
        const char* message;
        int32_t kept;
    };
    const Case cases[] = {
        {"<FireAction Target=\"a\" Action=\"Ping\"/><FireAction Action=\"Ping\"/><FireAction Target=\"b\" "
         "Action=\"Ping\"/>",
         "Empty 'Target' attribute for action", 1},
        {"<FireAction Target=\"\" Action=\"Ping\"/>", "Empty 'Target' attribute for action", 0},
        {"<FireAction Target=\"a\" Action=\"Ping\"/><FireAction Target=\"a\" Action=\"Ping\"/>"
         "<FireAction Target=\"b\"/>",
         "Empty 'Action' attribute for action", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        m_log->Clear();
        ActionList list;
        EXPECT_FALSE(LoadActionXml(list, c.children));
        // Comparing the whole list of errors shows that one message is written per failed load:
        // reading ends at the first bad action.
        EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{c.message});
        EXPECT_EQ(list.GetCount(), c.kept);
    }

    // Through the entity: the caller names the output and the entity.
    ActionTestEntity* entity = Make("door");
    const std::string text =
        "<Entity><ActionList Name=\"m_onTrigger\"><FireAction Target=\"x\"/></ActionList></Entity>";
    xml::Document document;
    ASSERT_TRUE(document.LoadFromMemory(text.data(), text.size()));
    m_log->Clear();
    // The failure passes up from the list to the entity, and each level adds its own line, the
    // list's reason first.
    EXPECT_FALSE(entity->LoadProperties(xml::Node(document.Root().first_child())));
    EXPECT_EQ(m_log->Texts(LOG_ERROR),
              (std::vector<std::string>{"Empty 'Action' attribute for action",
                                        "Failed to load action spawner 'm_onTrigger' for entity 'door'"}));
}

// An action is used up after its number of firings and then leaves the list. The cases cover the
// count itself and how the attribute's text is turned into a number.
TEST_F(ActionEventTest, TimesToFireCountsFiringsAndZeroBecomesUnlimited) {
    Make("t");
    struct Case {
        const char* attribute; // null: none
        int32_t deliveries;    // of five firings
        int32_t left;          // the times to fire afterwards, or 99 when the action left
    };
    // The number is read with C prefixes: "0x2" is 2, and "010" is octal 8, which leaves 3 after
    // five firings. Zero and "-0x1" end as -1, which never runs out. Text that is no number, or
    // one too large such as 4294967296, counts as the default of one.
    const Case cases[] = {
        {nullptr, 1, 99}, {"1", 1, 99},    {"3", 3, 99},  {"-1", 5, -1},
        {"0", 5, -1},     {"0x2", 2, 99},  {"010", 5, 3}, {"4294967296", 1, 99},
        {"many", 1, 99},  {"-0x1", 5, -1}, {"6", 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute ? c.attribute : "(none)");
        Journal().clear();
        ActionList list;
        const std::string times = c.attribute ? std::string(" TimesToFire=\"") + c.attribute + "\"" : "";
        ASSERT_TRUE(LoadActionXml(list, "<FireAction Target=\"t\" Action=\"Ping\"" + times + "/>"));
        for (int i = 0; i < 5; ++i) {
            // Each firing is processed at once, so the journal size is the number of firings in
            // which the action was still in the list.
            list.Fire(Variant(), nullptr, nullptr);
            ActionEvent::ProcessQueue(0.0f);
        }
        EXPECT_EQ(int32_t(Journal().size()), c.deliveries);
        // Five firings of these counts cannot leave 99, so the value is free to mean that the
        // action is gone.
        if (c.left == 99) {
            EXPECT_TRUE(list.IsEmpty());
            EXPECT_EQ(list.GetCount(), 0);
        } else {
            ASSERT_EQ(list.GetCount(), 1);
            EXPECT_EQ(list.GetFirst()->timesToFire, c.left);
        }
    }
}

// The list holds the action with empty Params first, since it was read last. Fired with 7 it
// passes on "0:7" and the other one sends its own "3:5"; fired without a value, the first passes
// on none and the second is unchanged. Params from the file arrive as strings, hence kind 3.
TEST_F(ActionEventTest, OwnParamsReplaceTheCallersAndEmptyParamsPassThemOn) {
    Make("t");
    ActionList list;
    ASSERT_TRUE(LoadActionXml(list,
                              "<FireAction Target=\"t\" Action=\"Ping\" Params=\"5\" TimesToFire=\"-1\"/>"
                              "<FireAction Target=\"t\" Action=\"Ping\" Params=\"\" TimesToFire=\"-1\"/>"));
    Variant seven;
    seven.SetInt(7);
    list.Fire(seven, nullptr, nullptr);
    BaseEntity::FireOutput(list, nullptr, nullptr);
    ActionEvent::ProcessQueue(0.0f);
    const std::string from = "ping t caller null activator null ";
    EXPECT_EQ(Journal(), (std::vector<std::string>{from + "0:7", from + "3:5", from + "none", from + "3:5"}));
}

// Plain names must match exactly, so "Crate" does not find "crate", while the special names after
// '!' ignore case. "!player" is a known special name that finds nobody here and logs nothing; an
// unknown one such as "!activatorx" is an error, so the whole word has to match.
TEST_F(ActionEventTest, TargetNamesResolveByNameOrAsTheSpecialEntities) {
    ActionTestEntity* named = Make("crate");
    ActionTestEntity* activator = Make("player1");
    ActionTestEntity* caller = Make("button");
    struct Case {
        const char* name;
        BaseEntity* expected;
        bool logged;
    };
    const Case cases[] = {
        {"crate", named, false},          {"Crate", nullptr, false},  {"!ACTIVATOR", activator, false},
        {"!activator", activator, false}, {"!Caller", caller, false}, {"!player", nullptr, false},
        {"!PLAYER", nullptr, false},      {"!foo", nullptr, true},    {"!", nullptr, true},
        {"!activatorx", nullptr, true},   {"", nullptr, false},       {nullptr, nullptr, false},
        {"nobody", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        m_log->Clear();
        EXPECT_EQ(ActionEvent::FindTarget(c.name, activator, caller), c.expected);
        // The message is built just for the cases that log, so the null name never reaches the
        // string constructor.
        const std::vector<std::string> expected =
            c.logged
                ? std::vector<std::string>{"Bad target name '" + std::string(c.name) + "' while firing event"}
                : std::vector<std::string>{};
        EXPECT_EQ(m_log->Texts(LOG_ERROR), expected);
    }

    // Fired: the bad name is reported once, its event waits with no target
    // and is dropped silently when due.
    ActionList list;
    ASSERT_TRUE(LoadActionXml(list, "<FireAction Target=\"!foo\" Action=\"Ping\"/>"
                                    "<FireAction Target=\"!ACTIVATOR\" Action=\"Ping\"/>"));
    m_log->Clear();
    // The list starts with the "!ACTIVATOR" action because it was read last. Targets are resolved
    // here, at firing: the error for "!foo" is already in the log before the queue is processed,
    // and delivery adds no second one.
    list.Fire(Variant(), activator, caller);
    EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{"Bad target name '!foo' while firing event"});
    EXPECT_EQ(ActionEvent::GetQueuedCount(), 2);
    ActionEvent::ProcessQueue(0.0f);
    EXPECT_EQ(Journal(), std::vector<std::string>{"ping player1 caller button activator player1 none"});
    EXPECT_EQ(m_log->Count(LOG_ERROR), 1);
    EXPECT_EQ(ActionEvent::GetQueuedCount(), 0);
}

// One list makes 129 events in a single firing, one more than the queue holds. The overflow must
// cost the last event alone and leave the 128 before it intact.
TEST_F(ActionEventTest, The129thPendingEventIsRefusedWithItsDescriptionAndTheRestAreDelivered) {
    ActionTestEntity* caller = Make("src");
    ActionTestEntity* activator = Make("act");
    Make("a");
    std::string children;
    for (int i = 0; i < 129; ++i)
        children += "<FireAction Target=\"a\" Action=\"Ping\" Params=\"p" + std::to_string(i) + "\"/>";
    ActionList list;
    ASSERT_TRUE(LoadActionXml(list, children));
    m_log->Clear();
    list.Fire(Variant(), activator, caller);
    // The actions fire from p128 down to p0, so the queue is full when p0 asks for a place.
    EXPECT_EQ(ActionEvent::GetQueuedCount(), ActionEvent::kMaxQueued);
    // The list fires from its front, the file's last action first: p0 comes last.
    EXPECT_EQ(m_log->Lines(),
              std::vector<std::string>{"ERROR: Error: ActionEvent queue is full! Event ignored : "
                                       "sender 'src', activator 'act', target 'a:Ping(p0)'"});
    EXPECT_TRUE(list.IsEmpty()); // the refused action counted down too

    ActionEvent::ProcessQueue(0.016f);
    ASSERT_EQ(Journal().size(), 128u);
    // The first and last entries show that the refused event is the newest: p128 to p1 are
    // delivered and p0 never arrives.
    EXPECT_EQ(Journal().front(), "ping a caller src activator act 3:p128");
    EXPECT_EQ(Journal().back(), "ping a caller src activator act 3:p1");
    EXPECT_EQ(ActionEvent::GetQueuedCount(), 0);
}

// The relay on the first entity triggers the second, which queues a delayed and an undelayed ping
// during the same walk. The walk has to go on to events added behind its current position, or the
// undelayed ping would arrive one frame late.
TEST_F(ActionEventTest, UndelayedActionsFiredByADeliveryArriveInTheSameFrame) {
    ActionTestEntity* first = Make("first");
    ActionTestEntity* second = Make("second");
    Make("last");
    ASSERT_TRUE(LoadActionXml(first->m_onTrigger, "<FireAction Target=\"second\" Action=\"Relay\"/>"));
    ASSERT_TRUE(LoadActionXml(second->m_onTrigger,
                              "<FireAction Target=\"last\" Action=\"Ping\" Delay=\"0.5\"/>"
                              "<FireAction Target=\"last\" Action=\"Ping\"/>"));
    QueueActionEvent("first", "Relay", 0.1f, Variant(), first->m_id);

    ActionEvent::ProcessQueue(0.05f);
    EXPECT_TRUE(Journal().empty());
    ActionEvent::ProcessQueue(0.05f); // the relay's delay runs out; the chain follows at once
    EXPECT_EQ(Journal(), (std::vector<std::string>{"relay first", "relay second",
                                                   "ping last caller second activator null none"}));
    EXPECT_EQ(ActionEvent::GetQueuedCount(), 1); // the 0.5 s ping, already counted down by this frame's step
    // The 0.5 s ping was queued during a frame of 0.05 s and lost that step at once, leaving 0.45.
    // This frame takes it to about 0.01, and the next one of 0.01 makes it due.
    ActionEvent::ProcessQueue(0.44f);
    EXPECT_EQ(Journal().size(), 3u);
    ActionEvent::ProcessQueue(0.01f);
    EXPECT_EQ(Journal().size(), 4u);
    EXPECT_EQ(ActionEvent::GetQueuedCount(), 0);
}

// One step of 0.5 makes all three due together. They arrive as 1, 2, 3, the order of queueing;
// sorting by delay would give 2, 3, 1.
TEST_F(ActionEventTest, DueEventsAreDeliveredInQueueOrderNotInOrderOfTheirDelays) {
    ActionTestEntity* t = Make("t");
    Variant one, two, three;
    one.SetInt(1), two.SetInt(2), three.SetInt(3);
    QueueActionEvent("t", "Ping", 0.3f, one, t->m_id);
    QueueActionEvent("t", "Ping", 0.1f, two, t->m_id);
    QueueActionEvent("t", "Ping", 0.2f, three, t->m_id);
    ActionEvent::ProcessQueue(0.5f);
    const std::string from = "ping t caller null activator null ";
    EXPECT_EQ(Journal(), (std::vector<std::string>{from + "0:1", from + "0:2", from + "0:3"}));
}

// Two unlimited relays call each other without delay, so the walk would never reach the end of the
// queue by itself. The limit per frame stops it and the loop carries on in the next frame.
TEST_F(ActionEventTest, ALoopOfUndelayedActionsIsCutPerFrameInsteadOfHangingIt) {
    ActionTestEntity* ping = Make("ping");
    ActionTestEntity* pong = Make("pong");
    ASSERT_TRUE(LoadActionXml(ping->m_onTrigger,
                              "<FireAction Target=\"pong\" Action=\"Relay\" TimesToFire=\"-1\"/>"));
    ASSERT_TRUE(LoadActionXml(pong->m_onTrigger,
                              "<FireAction Target=\"ping\" Action=\"Relay\" TimesToFire=\"-1\"/>"));
    QueueActionEvent("ping", "Relay", 0.0f, Variant(), ping->m_id);
    ActionEvent::ProcessQueue(0.016f);
    EXPECT_EQ(Journal().size(), size_t(ActionEvent::kMaxDeliveriesPerFrame));
    // Each relay queues one event as it is delivered, so one event is still waiting when the limit
    // is reached. It is kept, not dropped, which is why the second frame delivers as many again.
    EXPECT_EQ(ActionEvent::GetQueuedCount(), 1);
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "events delivered in one frame"), 1);
    ActionEvent::ProcessQueue(0.016f);
    EXPECT_EQ(Journal().size(), 2u * ActionEvent::kMaxDeliveriesPerFrame);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 1); // said once until the queue is cleared
}

// The second event empties the queue while it is being delivered itself. The ping after it and the
// delayed one must neither arrive nor stay behind.
TEST_F(ActionEventTest, ADeliveryThatClearsTheQueueEndsTheWalk) {
    ActionTestEntity* t = Make("t");
    QueueActionEvent("t", "Ping", 0.0f, Variant(), t->m_id);
    QueueActionEvent("t", "Clear", 0.0f, Variant(), t->m_id);
    QueueActionEvent("t", "Ping", 0.0f, Variant(), t->m_id);
    QueueActionEvent("t", "Ping", 1.0f, Variant(), t->m_id);
    ActionEvent::ProcessQueue(0.0f);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"ping t caller null activator null none", "clear"}));
    EXPECT_EQ(ActionEvent::GetQueuedCount(), 0);
    // The live count includes records that are out of the queue but not yet released, so zero
    // shows that the record under delivery was given back too.
    EXPECT_EQ(ActionEvent::GetLiveEventCount(), 0u);
    // The queue works on.
    QueueActionEvent("t", "Ping", 0.0f, Variant(), t->m_id);
    ActionEvent::ProcessQueue(0.0f);
    EXPECT_EQ(Journal().size(), 3u);
}

// The inner call must return without touching the queue. If it worked, its step of one second
// would deliver the 0.5 s ping, and the other ping would arrive nested inside the walk input.
TEST_F(ActionEventTest, AWalkStartedFromInsideADeliveryDoesNothing) {
    ActionTestEntity* t = Make("t");
    QueueActionEvent("t", "Walk", 0.0f, Variant(), t->m_id);
    QueueActionEvent("t", "Ping", 0.0f, Variant(), t->m_id);
    QueueActionEvent("t", "Ping", 0.5f, Variant(), t->m_id);
    ActionEvent::ProcessQueue(0.0f);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"walk", "ping t caller null activator null none"}));
    EXPECT_EQ(ActionEvent::GetQueuedCount(), 1); // the inner walk counted no delay down
}

// Events hold entity ids and not pointers, and the ids are looked up at delivery. A sender or
// activator that is gone becomes null in the input data, while an event whose target is gone is
// dropped.
TEST_F(ActionEventTest, EntitiesGoneBeforeDeliveryAreMissingFromIt) {
    ActionTestEntity* target = Make("target");
    ActionTestEntity* sender = Make("sender");
    ActionTestEntity* activator = Make("activator");
    ActionTestEntity* doomed = Make("doomed");
    QueueActionEvent("target", "Ping", 0.0f, Variant(), target->m_id, sender->m_id, activator->m_id);
    QueueActionEvent("target", "Ping", 0.0f, Variant(), target->m_id, doomed->m_id, doomed->m_id);
    QueueActionEvent("doomed", "Ping", 0.0f, Variant(), doomed->m_id, sender->m_id, activator->m_id);
    // The entity is removed after the events were queued, so the ids in them were valid when they
    // were written.
    doomed->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    ActionEvent::ProcessQueue(0.0f);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"ping target caller sender activator activator none",
                                                   "ping target caller null activator null none"}))
        << "the event aimed at the deleted entity is dropped";
}

// A description has to work for incomplete events as well, because it is used for error messages:
// an id without an entity reads 'n/a', and empty names are replaced by a note in angle brackets.
TEST_F(ActionEventTest, DescriptionsNameTheEntitiesAndAreCutAt187Characters) {
    ActionTestEntity* sender = Make("sender");
    ActionEvent event;
    event.sender = sender->m_id;
    event.activator = EntityId(12345);
    EXPECT_STREQ(ActionEvent::Describe(event).c_str(),
                 "sender 'sender', activator 'n/a', target '<empty target name>:<empty action name>()'");
    event.targetName = "door";
    event.actionName = "Open";
    event.params.SetFloat(0.5f);
    EXPECT_STREQ(ActionEvent::Describe(event).c_str(),
                 "sender 'sender', activator 'n/a', target 'door:Open(0.500000)'");
    event.params.SetString(std::string(300, 'x').c_str());
    const std::string start = "sender 'sender', activator 'n/a', target 'door:Open(";
    // The start is 52 characters long, so 135 of the 300 x fit into 187. The cut also takes the
    // closing bracket and quote.
    EXPECT_EQ(std::string(ActionEvent::Describe(event).c_str()),
              start + std::string(187 - start.size(), 'x'));
}

// Calls Dispatch directly on an event that was never queued, so each call is one delivery and can
// draw at most one line.
TEST_F(ActionEventTest, TheDebugSwitchDrawsARedLineFromTargetToSenderWhileTheListHasRoom) {
    ActionTestEntity* target = Make("target");
    ActionTestEntity* sender = Make("sender");
    target->SetPos({1.0f, 2.0f, 3.0f});
    sender->SetPos({4.0f, 5.0f, 6.0f});
    Cvar* cvar = FindCvar("ai_debugActionEvents");
    ASSERT_NE(cvar, nullptr);
    GameDebugShapes shapes;
    // The shapes object lives on this test's stack, so the previous pointer is kept and put back
    // at the end; otherwise the global would point to a dead object.
    GameDebugShapes* previous = GetGameDebugShapes();
    SetGameDebugShapes(&shapes);

    ActionEvent event;
    event.target = target->m_id;
    event.sender = sender->m_id;
    event.actionName = "Ping";
    ActionEvent::Dispatch(event); // switched off
    EXPECT_EQ(shapes.GetCount(), 0u);
    ASSERT_TRUE(cvar->SetInt(1));
    ActionEvent::Dispatch(event);
    ASSERT_EQ(shapes.GetCount(), 1u);
    const DebugShapeEntry* line = shapes.GetEntry(0);
    EXPECT_EQ(line->m_kind, 1u);
    EXPECT_EQ(line->m_colour, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(line->m_duration, 0.2f);
    // The line starts at the target and ends at the sender. The two positions differ in each
    // coordinate, so swapped ends would be noticed.
    EXPECT_EQ(line->m_p0, (Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(line->m_p1, (Vec3{4.0f, 5.0f, 6.0f}));

    // A full list takes nothing and the event is still delivered; no sender, no line.
    while (shapes.AddLine({}, {}, 1.0f, 0)) {
    }
    // AddLine has answered false by now, so the list takes no more lines. The delivery has to go
    // on regardless, and the last slot still reads kind 0 afterwards.
    ActionEvent::Dispatch(event);
    EXPECT_EQ(shapes.GetEntry(GameDebugShapes::kCapacity - 1)->m_kind, 0u);
    shapes.Clear();
    event.sender = kNoEntity;
    ActionEvent::Dispatch(event);
    EXPECT_EQ(shapes.GetCount(), 0u);
    // Four Dispatch calls, four journal entries: the switch, the full list and the absent sender
    // affect the drawing alone.
    EXPECT_EQ(Journal().size(), 4u);

    ASSERT_TRUE(cvar->SetInt(0));
    SetGameDebugShapes(previous);
}

// In memory the list is ab:Four, a:Three, A:Two, a:One, so removing "a" takes out an entry in the
// middle and the last one. "A" and "ab" stay because the whole name is compared, with case.
TEST_F(ActionEventTest, RemoveByTargetDropsExactNamesOrEverything) {
    ActionList list;
    ASSERT_TRUE(LoadActionXml(
        list, "<FireAction Target=\"a\" Action=\"One\"/><FireAction Target=\"A\" Action=\"Two\"/>"
              "<FireAction Target=\"a\" Action=\"Three\"/><FireAction Target=\"ab\" "
              "Action=\"Four\"/>"));
    list.RemoveByTarget("a");
    EXPECT_EQ(ActionTargets(list), (std::vector<std::string>{"ab:Four", "A:Two"}));
    // An empty name and a null name differ: the empty one is compared like any other and matches
    // no action here, while null removes the whole list.
    list.RemoveByTarget("");
    EXPECT_EQ(list.GetCount(), 2);
    list.RemoveByTarget(nullptr);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetCount(), 0);
}

// --- The save image -------------------------------------------------------------------

TEST_F(ActionEventTest, DamagedListImagesLeaveTheListAsItWas) {
    ActionList source;
    ASSERT_TRUE(LoadActionXml(source,
                              "<FireAction Target=\"a\" Action=\"Ping\" Params=\"long params text\" "
                              "Delay=\"1.5\" TimesToFire=\"4\"/><FireAction Target=\"b\" Action=\"Go\"/>"));
    BinaryBuffer image;
    ASSERT_TRUE(source.SaveState(image));
    const std::vector<uint8_t> bytes = ActionBytes(image);

    // Tries each length shorter than the image, so the data ends once inside each field, including
    // the cut of zero bytes where even the count is absent.
    for (uint32_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        ActionList list;
        ASSERT_TRUE(LoadActionXml(list, "<FireAction Target=\"kept\" Action=\"Ping\"/>"));
        BinaryBuffer part;
        ASSERT_TRUE(part.Write(bytes.data(), cut));
        EXPECT_FALSE(list.RestoreState(part));
        EXPECT_EQ(part.GetReadPos(), 0u);
        EXPECT_EQ(ActionTargets(list), std::vector<std::string>{"kept:Ping"});
    }
    // The value is written with memcpy because the offsets into the bytes need not be aligned for
    // a 32-bit integer.
    auto patched = [&](uint32_t at, int32_t value) {
        std::vector<uint8_t> copy = bytes;
        std::memcpy(copy.data() + at, &value, 4);
        return copy;
    };
    // Offset 0 holds the count of actions and offset 4 the length of the first target name. The
    // huge length checks that it is compared with the remaining bytes before it is used.
    for (const std::vector<uint8_t>& bad : {patched(0, -1), patched(4, -2), patched(4, INT32_MAX)}) {
        ActionList list;
        BinaryBuffer part = ActionBuffer(bad);
        EXPECT_FALSE(list.RestoreState(part));
        EXPECT_TRUE(list.IsEmpty());
    }

    // Whole: every field back, names past 59 characters cut.
    ActionList restored;
    image.Rewind();
    ASSERT_TRUE(restored.RestoreState(image));
    ASSERT_EQ(ActionTargets(restored), (std::vector<std::string>{"a:Ping", "b:Go"}));
    const FireAction* a = restored.GetFirst();
    EXPECT_EQ(a->params, "long params text");
    EXPECT_EQ(a->delay, 1.5f);
    EXPECT_EQ(a->timesToFire, 4);

    BinaryBuffer longName;
    const std::string target(70, 't');
    // Writes the layout by hand, since a list may not hold such a long name itself: count, then
    // target, action, params, delay and times to fire for the action.
    ASSERT_TRUE(longName.WriteValue(int32_t(1)) && longName.WriteString(target.c_str()) &&
                longName.WriteString("Ping") && longName.WriteString("") && longName.WriteValue(0.0f) &&
                longName.WriteValue(int32_t(1)));
    ActionList cut;
    ASSERT_TRUE(cut.RestoreState(longName));
    // The name is cut to 59 characters in memory, but all 70 are consumed from the image. Stopping
    // at 59 would leave the reader in the middle of the name for the fields after it.
    EXPECT_EQ(longName.GetRemaining(), 0u);
    EXPECT_EQ(ActionTargets(cut), std::vector<std::string>{target.substr(0, 59) + ":Ping"});
}

// Every kind an event's parameters may have, with values that a short text
// would round.
std::vector<Variant> ActionQueueParams() {
    // Twelve values, one per slot. The tests of damaged images pick slots 0, 2 and 11 by number,
    // so the order has to stay.
    std::vector<Variant> out(12);
    out[0].SetString(std::string(100, 'q').c_str()); // past 59 characters
    out[1].SetFloat(0.1f);
    out[2].SetVec3({1.0f / 3.0f, -123456.789f, 1e-20f});
    const float four[4] = {0.7f, -0.0f, 1e30f, 2.0f / 3.0f};
    // Negative zero compares equal to zero, so a lost sign can be seen only by comparing bits; the
    // infinity below is there as another value a text form might not bring back.
    out[3].SetVec4(four);
    out[4].SetQuat({0.1f, 0.2f, 0.3f, 0.9273618f});
    const float two[2] = {3.14159274f, -std::numeric_limits<float>::infinity()};
    out[5].SetVec2(two);
    out[6].SetInt(-5);
    // 4000000000 is above the largest signed 32-bit value, 2147483647, so it would come back
    // negative if it passed through the signed kind.
    out[7].SetUInt(4000000000u);
    out[8].SetBool(true);
    const int32_t ints[2] = {INT32_MIN, 77};
    out[9].SetInt2(ints);
    // An empty string is a value with a kind of its own and must not come back as the empty kind
    // in the next slot.
    out[10].SetString("");
    // out[11] stays VALUE_NONE
    return out;
}

// Same kind and the same bits of every float the kind holds, or the same text.
::testing::AssertionResult ActionSameParams(const Variant& a, const Variant& b) {
    if (a.GetKind() != b.GetKind())
        return ::testing::AssertionFailure() << "kind " << a.GetKind() << " against " << b.GetKind();
    // Both values are read through the same conversions, so it does not matter which of them suits
    // the kind. The arrays start at zero, so elements a conversion leaves alone compare equal.
    float fa[4] = {}, fb[4] = {}, ta[2] = {}, tb[2] = {};
    a.ToVec4(fa), b.ToVec4(fb);
    a.ToVec2(ta), b.ToVec2(tb);
    const Vec3 va = a.ToVec3(), vb = b.ToVec3();
    const float sa = a.ToFloat(), sb = b.ToFloat();
    const char* xa = a.ToString();
    const char* xb = b.ToString();
    // memcmp compares bits: it tells 0 from -0 and finds the smallest rounding, which == would
    // partly hide. A null text counts as an empty one.
    if (std::memcmp(fa, fb, sizeof(fa)) != 0 || std::memcmp(ta, tb, sizeof(ta)) != 0 ||
        std::memcmp(&va, &vb, sizeof(va)) != 0 || std::memcmp(&sa, &sb, sizeof(sa)) != 0 ||
        std::string(xa ? xa : "") != std::string(xb ? xb : ""))
        return ::testing::AssertionFailure()
               << "'" << (xa ? xa : "") << "' against '" << (xb ? xb : "") << "'";
    return ::testing::AssertionSuccess();
}

// Sends one event of each kind through the image and compares both the bytes of a second save and
// the values that arrive at the Keep input.
TEST_F(ActionEventTest, DelayedEventsKeepTheirWholeParametersAcrossTheSaveImage) {
    ActionTestEntity* t = Make("t");
    ActionTestEntity* sender = Make("sender");
    const std::vector<Variant> params = ActionQueueParams();
    // The delays run from 0.50 to 0.61 in steps of 0.01, so no two events share a delay and a
    // mix-up would change the saved bytes.
    for (size_t i = 0; i < params.size(); ++i)
        QueueActionEvent("t", "Keep", 0.5f + 0.01f * float(i), params[i], t->m_id, sender->m_id);
    BinaryBuffer image;
    ASSERT_TRUE(ActionEvent::SaveQueue(image));
    // Copied before the marker below is written, so that it holds the queue's bytes alone and can
    // be compared with the second save.
    const std::vector<uint8_t> saved = ActionBytes(image);
    ASSERT_TRUE(image.WriteValue(uint32_t(0xC0FFEE))); // what the image holds next
    ActionEvent::ClearQueue();

    ASSERT_TRUE(ActionEvent::RestoreQueue(image));
    uint32_t next = 0;
    // Reading the marker back shows that the restore stopped exactly at the end of its own data.
    ASSERT_TRUE(image.ReadValue(next));
    EXPECT_EQ(next, 0xC0FFEEu);
    ASSERT_EQ(ActionEvent::GetQueuedCount(), int32_t(params.size()));
    BinaryBuffer again;
    ASSERT_TRUE(ActionEvent::SaveQueue(again));
    EXPECT_EQ(ActionBytes(again), saved);

    // The smallest delay still has about 0.01 left after this step, so nothing may arrive. The
    // next step of 0.2 covers the longest one, 0.61, as well.
    ActionEvent::ProcessQueue(0.49f);
    EXPECT_TRUE(ActionTestEntity::Kept().empty());
    ActionEvent::ProcessQueue(0.2f);
    ASSERT_EQ(ActionTestEntity::Kept().size(), params.size());
    for (size_t i = 0; i < params.size(); ++i)
        EXPECT_TRUE(ActionSameParams(ActionTestEntity::Kept()[i], params[i])) << i;
}

TEST_F(ActionEventTest, AnEventOfTheEmptyKindIsSavedWithoutText) {
    QueueActionEvent("t", "Keep", 1.5f, Variant(), EntityId(3), EntityId(4), EntityId(5));
    BinaryBuffer image;
    ASSERT_TRUE(ActionEvent::SaveQueue(image));
    // count, three ids, "t", "Keep", delay, kind 16 and nothing after.
    ASSERT_EQ(image.GetSize(), 4u + 12u + (4u + 1u) + (4u + 4u) + 4u + 4u);
    int32_t kind = 0;
    // The kind is the last field when no text follows, so it is read from the final four bytes.
    std::memcpy(&kind, image.GetData() + image.GetSize() - 4, 4);
    EXPECT_EQ(kind, int32_t(VALUE_NONE));
    ActionEvent::ClearQueue();
    ASSERT_TRUE(ActionEvent::RestoreQueue(image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    BinaryBuffer again;
    ASSERT_TRUE(ActionEvent::SaveQueue(again));
    EXPECT_EQ(ActionBytes(again), ActionBytes(image));

    // An empty queue is its count alone, and restores nothing.
    ActionEvent::ClearQueue();
    BinaryBuffer empty;
    ASSERT_TRUE(ActionEvent::SaveQueue(empty));
    EXPECT_EQ(ActionBytes(empty), std::vector<uint8_t>(4, 0));
    ASSERT_TRUE(ActionEvent::RestoreQueue(empty));
    EXPECT_EQ(ActionEvent::GetQueuedCount(), 0);
}

// An image with more events than there is room for is not an error: the restore answers true,
// fills the free places, reports how many it skipped and still reads past them.
TEST_F(ActionEventTest, RestoringStopsAtTheQueuesRoomAndConsumesTheSkippedEvents) {
    Variant value;
    value.SetString("a parameter text");
    QueueActionEvent("t", "Keep", 1.0f, value);
    BinaryBuffer one;
    ASSERT_TRUE(ActionEvent::SaveQueue(one));
    // The image starts with a four-byte count. What follows is one complete event, which can be
    // repeated to build images larger than a queue could save.
    const std::vector<uint8_t> oneEvent(one.GetData() + 4, one.GetData() + one.GetSize());

    struct Case {
        int32_t saved;   // events in the image
        int32_t pending; // events queued before the restore
        int32_t skipped;
    };
    // Events already queued take up room: 128 onto 100 finds 28 free places and skips 100, and 5
    // onto a full queue skips all five.
    const Case cases[] = {{130, 0, 2}, {128, 0, 0}, {128, 100, 100}, {5, 128, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.saved) + " onto " + std::to_string(c.pending));
        ActionEvent::ClearQueue();
        for (int32_t i = 0; i < c.pending; ++i) QueueActionEvent("t", "Keep", 1.0f, Variant());
        BinaryBuffer image;
        ASSERT_TRUE(image.WriteValue(c.saved));
        for (int32_t i = 0; i < c.saved; ++i)
            ASSERT_TRUE(image.Write(oneEvent.data(), uint32_t(oneEvent.size())));
        ASSERT_TRUE(image.WriteValue(uint32_t(0xC0FFEE)));
        m_log->Clear();
        ASSERT_TRUE(ActionEvent::RestoreQueue(image));
        // The four bytes left are the marker written after the events, so the skipped events were
        // consumed too.
        EXPECT_EQ(image.GetRemaining(), 4u);
        EXPECT_EQ(ActionEvent::GetQueuedCount(), c.pending + c.saved - c.skipped);
        const std::vector<std::string> expected =
            c.skipped == 0
                ? std::vector<std::string>{}
                : std::vector<std::string>{"ActionEvent::RestoreQueue: the queue holds at most 128 events; " +
                                           std::to_string(c.skipped) + " saved events skipped"};
        EXPECT_EQ(m_log->Texts(LOG_ERROR), expected);
    }
}

// A restore adds either all readable events or none. The three saved events carry a long string,
// no value and a vector, so the cuts fall into each of these forms.
TEST_F(ActionEventTest, DamagedQueueImagesChangeNothing) {
    const std::vector<Variant> params = ActionQueueParams();
    QueueActionEvent("first", "Keep", 1.0f, params[0]);
    QueueActionEvent("second", "Keep", 2.0f, params[11]);
    QueueActionEvent("third", "Keep", 3.0f, params[2]);
    BinaryBuffer image;
    ASSERT_TRUE(ActionEvent::SaveQueue(image));
    const std::vector<uint8_t> bytes = ActionBytes(image);
    ActionEvent::ClearQueue();
    QueueActionEvent("pending", "Keep", 1.0f, Variant());
    // Taken with one event pending. Records made while reading an image that is then refused must
    // be given back, or the live count would rise above this.
    const uint32_t live = ActionEvent::GetLiveEventCount();

    auto checkRefused = [&](const std::vector<uint8_t>& damaged) {
        BinaryBuffer part = ActionBuffer(damaged);
        EXPECT_FALSE(ActionEvent::RestoreQueue(part));
        EXPECT_EQ(part.GetReadPos(), 0u);
        EXPECT_EQ(ActionEvent::GetQueuedCount(), 1);
        EXPECT_EQ(ActionEvent::GetLiveEventCount(), live);
    };
    // The loop stops one byte short of the whole image, since the full length would be accepted.
    for (uint32_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        checkRefused(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    }
    auto patched = [&](uint32_t at, int32_t value) {
        std::vector<uint8_t> copy = bytes;
        std::memcpy(copy.data() + at, &value, 4);
        return copy;
    };
    const uint32_t firstName = 4 + 12; // the first event's target name
    // After the name length come the 5 characters of "first", then length and characters of "Keep"
    // and the delay: 16 + 4 + 5 + 4 + 4 + 4 = 37. Renaming the first event or its action moves
    // these offsets.
    const uint32_t firstKind = firstName + 4 + 5 + 4 + 4 + 4;
    const uint32_t firstText = firstKind + 4;
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
    };
    // The count of 4 promises one event more than the three saved, and 17 is one past VALUE_NONE,
    // the kind 16. The lengths are tried both negative and reaching beyond the data.
    const Case cases[] = {
        {"negative count", patched(0, -1)},
        {"count past the events", patched(0, 4)},
        {"negative name length", patched(firstName, -1)},
        {"name past the end", patched(firstName, INT32_MAX)},
        {"unknown kind", patched(firstKind, 17)},
        {"negative text length", patched(firstText, -100)},
        {"text past the end", patched(firstText, int32_t(bytes.size()))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        checkRefused(c.image);
    }

    // The owning bit of a saved kind word is not part of the kind.
    BinaryBuffer owning = ActionBuffer(patched(firstKind, int32_t(0x80000000u | VALUE_STRING)));
    ASSERT_TRUE(ActionEvent::RestoreQueue(owning));
    // The three events of the image join the one that was already pending; a restore does not
    // clear the queue first.
    EXPECT_EQ(ActionEvent::GetQueuedCount(), 4);
}

} // namespace
} // namespace kyv::ai::entitytest
