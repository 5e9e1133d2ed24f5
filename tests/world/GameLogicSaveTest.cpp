// The running game written into the save image and read back into a reloaded
// level: entities keep their ids, definitions, names, places, parents and
// bodies, and the timer and world-wide items come back in their order; a
// load that cannot finish leaves none of the entities it made; an image
// changed after its seal is refused before anything is touched; the UI
// script stores its own part through the save natives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/BinaryBuffer.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "physics/PhysicsWorld.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "world/ai/AIManager.h"
#include "world/ai/Sentence.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/EntityIdList.h"
#include "world/entity/GameEntityServices.h"
#include "world/entity/RelationshipTable.h"
#include "world/entity/ScenePhysicsEntity.h"
#include "world/game/GameLogic.h"
#include "world/game/PlayerSlots.h"
#include "world/game/SaveGame.h"

namespace kyv::ai {
namespace {

constexpr const char* kSaveLevel = "levels\\t\\";

std::map<std::string, std::string> SaveTestDataFiles() {
    return {
        {"scripts/kyvsys.lua", ""},
        {"scripts/kyvdebug.lua", ""},
        {"scripts/kyvnetwork.lua", ""},
        {"scripts/ai/main.lua", "ai = {}"},
        {"gamedata/materials/main.lua", "Materials = { Default = { phys = { friction = 0.5 } } }"},
        {"gamedata/def/main.lua",
         "Def = { ScenePhysicsEntity = { class = 'ScenePhysicsEntity' }, marker = { class = 'BaseEntity' },"
         " crate = { class = 'BaseEntity', physics = { solid_type = 2 } } }"},
        {"gamedata/physics/main.lua", ""},
        {"gamedata/VehicleSettings.lua",
         "local function kits(n) local t = {} for i = 1, n do t[i] = { 0, 0, 0, 0, 0 } end return t end "
         "VehDef = {} Upgrade_BodyKit = kits(6) Upgrade_EngineKit = kits(6) Upgrade_SuspensionKit = kits(6) "
         "Upgrade_TeamKit = kits(4) Upgrade_AwardKit = kits(5) Upgrade_MinMax = {}"},
    };
}

// What a saved entity was, to compare after the load.
struct SavedEntityNote {
    int32_t id;
    std::string name;
    std::string def;
    Vec3 position;
    std::string parent; // empty: none
};

class GameLogicSaveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CloseCvarRegistration();
        CreateLogDispatcher();
    }
    void SetUp() override {
        const GameTimer& timer = GetGameTimer();
        m_timerBefore = {timer.GetTimeFactor(), timer.GetGameTime(), timer.GetDelta(), timer.GetFrameCounter()};
        ClassInfo::ResetRegistry();
        NamedObjectRegistry::Clear();
        ASSERT_TRUE(m_data.Create("kyv_gamesave"));
        for (const auto& [name, text] : SaveTestDataFiles()) m_data.Put(name, text);
        ASSERT_TRUE(m_data.Index());
        ASSERT_TRUE(GetScriptServer().Init());
        PhysicsWorld::Init();
        GetScene().m_bounds = BoundingBox{Vec3{-50.0f, -10.0f, -50.0f}, Vec3{50.0f, 20.0f, 50.0f}};
        m_logic = std::make_unique<GameLogic>();
        ASSERT_TRUE(m_logic->Init());
        ASSERT_TRUE(m_logic->LoadLevel(kSaveLevel, false, false, false, true));
        ASSERT_TRUE(m_logic->PrepareLevelPhysics());
    }
    void TearDown() override {
        SetSaveWriteImage(nullptr);
        SetSaveReadImage(nullptr);
        m_logic.reset();
        GetScene().m_bounds = BoundingBox{};
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
        GetScriptServer().Shutdown();
        ClassInfo::ResetRegistry();
        m_data.Remove();
        // The timer is the program's own: a load sets it for the tests after.
        GameTimer& timer = GetGameTimer();
        timer.SetTimeFactor(m_timerBefore.factor);
        timer.SetGameTime(m_timerBefore.time);
        timer.SetDelta(m_timerBefore.delta);
        timer.SetFrameCounter(m_timerBefore.frames);
    }

    EntityContainer& Container() { return *GetEntityContainer(); }

    BaseEntity* Spawn(const char* name, const char* def, const Vec3& position) {
        BaseEntity* entity = Container().SpawnEntityByDefName(name, def);
        if (entity != nullptr) entity->SetPos(position);
        return entity;
    }

    // The application's save: header, the game logic's part, its own part
    // ends the write image, the seal.
    std::vector<uint8_t> Save() {
        EXPECT_TRUE(m_logic->WriteSaveHeader());
        EXPECT_TRUE(m_logic->SaveGame());
        SetSaveWriteImage(nullptr);
        SaveGame::Seal(m_logic->GetSaveImage());
        const BinaryBuffer& image = m_logic->GetSaveImage();
        return std::vector<uint8_t>(image.GetData(), image.GetData() + image.GetSize());
    }

    // The bytes as the game logic's image, as read from a file: not sealed
    // again.
    void PutImage(const std::vector<uint8_t>& bytes) {
        BinaryBuffer& image = m_logic->GetSaveImage();
        image.Clear();
        image.Write(bytes.data(), uint32_t(bytes.size()));
    }

    // The level reloaded for the save (without its entity file, physics
    // prepared as the application does), then the image, sealed again after
    // any edit, read back.
    bool Load(const std::vector<uint8_t>& bytes, uint8_t* record = nullptr) {
        EXPECT_TRUE(m_logic->ReloadGameData());
        EXPECT_TRUE(m_logic->LoadLevel(kSaveLevel, false, false, true, true));
        EXPECT_TRUE(m_logic->PrepareLevelPhysics());
        PutImage(bytes);
        SaveGame::Seal(m_logic->GetSaveImage());
        uint8_t levelRecord[SaveGame::kLevelRecordSize] = {};
        if (!m_logic->ReadSaveHeader(record != nullptr ? record : levelRecord)) return false;
        const bool loaded = m_logic->LoadGame();
        SetSaveReadImage(nullptr);
        return loaded;
    }

    std::vector<std::string> LiveNames() {
        std::vector<std::string> names;
        const EntityList& all = Container().GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i)
            if (!all.GetAt(i)->IsRemoved()) names.push_back(all.GetAt(i)->GetName());
        return names;
    }

    test::TempDataFolder m_data;
    test::LogCapture m_log{LOG_ALL};
    std::unique_ptr<GameLogic> m_logic;
    struct {
        float factor, time, delta;
        int32_t frames;
    } m_timerBefore{};
};

// The image's entity part: offsets of the count, each record's fields and
// the first state byte, read from a real save.
struct SavedLayout {
    static constexpr uint32_t kCountAt = 280 + 16;
    uint32_t count = 0;
    std::vector<uint32_t> defIndexAt, idAt;
    uint32_t statesAt = 0;
    std::vector<std::string> classes, names;

    explicit SavedLayout(const std::vector<uint8_t>& bytes) {
        auto i32 = [&](uint32_t at) {
            int32_t v = 0;
            std::memcpy(&v, bytes.data() + at, 4);
            return v;
        };
        count = uint32_t(i32(kCountAt));
        uint32_t at = kCountAt + 4;
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t classLength = i32(at);
            classes.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 4), size_t(classLength));
            at += 4 + uint32_t(classLength);
            defIndexAt.push_back(at);
            at += 4;
            const int32_t nameLength = i32(at);
            names.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 4), size_t(nameLength));
            at += 4 + uint32_t(nameLength);
            idAt.push_back(at);
            at += 4;
        }
        statesAt = at;
    }
};

void PutInt(std::vector<uint8_t>& bytes, uint32_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// The racers' part: where it starts in a save (its tag), and the length of
// what follows its tag and length.
size_t RacersPartAt(const std::vector<uint8_t>& bytes) {
    static const uint8_t kTag[] = {'R', 'U', 'L', 'S'};
    const auto found = std::search(bytes.begin(), bytes.end(), std::begin(kTag), std::end(kTag));
    return size_t(found - bytes.begin());
}
uint32_t RacersPartLength(const std::vector<uint8_t>& bytes) {
    const size_t at = RacersPartAt(bytes);
    uint32_t length = 0;
    if (at + 8 <= bytes.size()) std::memcpy(&length, bytes.data() + at + 4, 4);
    return length;
}

TEST_F(GameLogicSaveTest, AHundredEntitiesComeBackUnderTheirIdsWithTheirPlacesParentsAndBodies) {
    // Spawned and thinned out first, so the survivors' ids are not the ones a
    // fresh container hands out.
    std::vector<BaseEntity*> spawned;
    for (int32_t i = 0; i < 131; ++i) {
        const std::string name = "e" + std::to_string(i);
        spawned.push_back(Spawn(name.c_str(), i % 10 == 0 ? "crate" : "marker",
                                Vec3{float(i % 20) - 10.0f, 2.0f + float(i / 20), float(i % 7)}));
        ASSERT_NE(spawned.back(), nullptr);
        // The crates get their bodies as a level start gives them.
        if (i % 10 == 0) {
            ASSERT_TRUE(spawned.back()->InitPhysics());
        }
    }
    std::vector<EntityId> ids;
    for (BaseEntity* e : spawned) ids.push_back(e->m_id);
    for (int32_t i = 3; i < 120; i += 4) spawned[i]->Remove();
    Container().FlushDeletions();
    Container().FlushDeletions();
    // Removed after the last flush: still listed, and not to be saved.
    spawned[2]->Remove();
    std::vector<BaseEntity*> live;
    for (const EntityId id : ids) {
        BaseEntity* e = Container().GetEntity(id);
        if (e != nullptr && !e->IsRemoved()) live.push_back(e);
    }
    ASSERT_EQ(live.size(), 100u);
    // Ids held in states (parents) and in the end-of-update list.
    for (int32_t i = 1; i < 10; ++i) BaseEntity::BindChildToBone(0, live[i], live[0]);
    EntityIdList::Clear();
    for (int32_t i = 90; i < 100; ++i) ASSERT_TRUE(EntityIdList::AddUnique(live[i]));
    std::vector<int32_t> listed;
    for (int32_t i = 0; i < EntityIdList::GetCount(); ++i) listed.push_back(EntityIdList::GetAt(i).value);
    GetRelationshipTable()->SetRelationship(3, 4, RelationshipTable::kHostile);
    GetAIManager()->m_forcedDissolving = true;
    // The world-wide items between the relationship table and the list: each
    // read in the saved order, so one out of place garbles those after it.
    ASSERT_EQ(AutoFadeRemoveList::GetCount(), 0u);
    AutoFadeRemoveList::Add(live[20], 7.0f, 3.0f);
    ASSERT_EQ(AutoFadeRemoveList::GetCount(), 1u);
    const AutoFadeRemoveList::Entry fade = *AutoFadeRemoveList::GetEntry(0);
    ActionEvent* event = ActionEvent::AllocEvent();
    ASSERT_NE(event, nullptr);
    event->sender = live[30]->m_id;
    event->activator = live[31]->m_id;
    event->target = live[32]->m_id;
    event->targetName = live[32]->GetName();
    event->actionName = "Open";
    event->delay = 1.5f;
    event->params.SetInt(-9);
    ASSERT_TRUE(ActionEvent::Queue(event));
    BinaryBuffer queued;
    ASSERT_TRUE(ActionEvent::SaveQueue(queued));
    Sentence::s_nextTime[4] = 42.5f;
    Sentence::s_nextTime[Sentence::kKindCount - 1] = 3.25f;
    GameTimer& timer = GetGameTimer();
    timer.SetTimeFactor(0.5f);
    timer.SetGameTime(321.25f);
    timer.SetDelta(0.02f);
    timer.SetFrameCounter(9876);

    std::vector<SavedEntityNote> notes;
    for (BaseEntity* e : live)
        notes.push_back({e->m_id.value, e->GetName(), e->m_def->GetName(), e->GetWorldPosition(),
                         e->GetParent() ? e->GetParent()->GetName() : ""});
    const std::vector<uint8_t> bytes = Save();
    const SavedLayout layout(bytes);
    EXPECT_EQ(layout.count, 100u); // neither the scene physics entity nor the removed one
    for (const std::string& c : layout.classes) EXPECT_NE(c, "ScenePhysicsEntity");

    GetAIManager()->m_forcedDissolving = false;
    AutoFadeRemoveList::Clear();
    ActionEvent::ClearQueue();
    Sentence::Clear();
    timer.SetTimeFactor(1.0f);
    timer.SetGameTime(0.0f);
    timer.SetDelta(0.0f);
    timer.SetFrameCounter(0);
    uint8_t record[SaveGame::kLevelRecordSize] = {};
    ASSERT_TRUE(Load(bytes, record));
    int32_t length = 0;
    std::memcpy(&length, record, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 4), size_t(length)), "levels\\t");

    EXPECT_EQ(Container().GetAllEntities().GetCount(), 101);
    for (const SavedEntityNote& note : notes) {
        SCOPED_TRACE(note.name);
        BaseEntity* entity = EntityId::Get(EntityId(note.id));
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->GetName(), note.name);
        EXPECT_STREQ(entity->m_def->GetName(), note.def.c_str());
        EXPECT_EQ(entity->GetWorldPosition(), note.position);
        EXPECT_EQ(entity->GetParent() ? std::string(entity->GetParent()->GetName()) : "", note.parent);
        EXPECT_EQ(entity->m_physicsObject != nullptr, note.def == "crate");
    }
    EXPECT_EQ(Container().FindEntityByName("e2"), nullptr);
    EXPECT_EQ(timer.GetTimeFactor(), 0.5f);
    EXPECT_EQ(timer.GetGameTime(), 321.25f);
    EXPECT_EQ(timer.GetDelta(), 0.02f);
    EXPECT_EQ(timer.GetFrameCounter(), 9876);
    ASSERT_EQ(AutoFadeRemoveList::GetCount(), 1u);
    const AutoFadeRemoveList::Entry* faded = AutoFadeRemoveList::GetEntry(0);
    EXPECT_EQ(faded->entity, fade.entity);
    EXPECT_EQ(faded->delay, fade.delay);
    EXPECT_EQ(faded->delayLeft, fade.delayLeft);
    EXPECT_EQ(faded->fadeTime, fade.fadeTime);
    ASSERT_EQ(ActionEvent::GetQueuedCount(), 1);
    BinaryBuffer requeued;
    ASSERT_TRUE(ActionEvent::SaveQueue(requeued));
    ASSERT_EQ(requeued.GetSize(), queued.GetSize());
    EXPECT_EQ(std::memcmp(requeued.GetData(), queued.GetData(), queued.GetSize()), 0);
    for (int32_t kind = 0; kind < Sentence::kKindCount; ++kind)
        EXPECT_EQ(Sentence::s_nextTime[kind], kind == 4 ? 42.5f : kind == Sentence::kKindCount - 1 ? 3.25f : 0.0f)
            << kind;
    ASSERT_EQ(EntityIdList::GetCount(), int32_t(listed.size()));
    for (int32_t i = 0; i < EntityIdList::GetCount(); ++i) EXPECT_EQ(EntityIdList::GetAt(i).value, listed[i]);
    EXPECT_EQ(GetRelationshipTable()->GetRelationship(3, 4), RelationshipTable::kHostile);
    EXPECT_TRUE(GetAIManager()->m_forcedDissolving);
    // The level's static collision was built once, by the level load.
    ASSERT_NE(ScenePhysicsEntity::Get(), nullptr);
    EXPECT_EQ(ScenePhysicsEntity::Get()->GetStaticBodies().size(), 2u);
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0) << testing::PrintToString(m_log.Texts(LOG_ERROR));
}

TEST_F(GameLogicSaveTest, ALoadThatCannotFinishLeavesNoEntityItMade) {
    for (int32_t i = 0; i < 3; ++i) {
        const std::string name = "k" + std::to_string(i);
        ASSERT_NE(Spawn(name.c_str(), "marker", Vec3{float(i), 1.0f, 0.0f}), nullptr);
    }
    const std::vector<uint8_t> saved = Save();
    const SavedLayout layout(saved);
    ASSERT_EQ(layout.count, 3u);
    // The scene physics entity is made first by every level load: its id.
    const int32_t sceneId = Container().FindEntityByName("AutoGeneratedSceneEntity")->m_id.value;
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    const struct {
        const char* name;
        Edit edit;
        const char* error;
    } cases[] = {
        {"def index past the table", [&](auto& b) { PutInt(b, layout.defIndexAt[2], 9999); }, "Bad def index"},
        {"no def", [&](auto& b) { PutInt(b, layout.defIndexAt[1], -1); }, "Bad def index"},
        {"an id the level holds", [&](auto& b) { PutInt(b, layout.idAt[2], sceneId); }, "Failed to create def 'marker'"},
        {"2049 entities", [&](auto& b) { PutInt(b, SavedLayout::kCountAt, 2049); }, "2049 entities saved"},
        {"more records than bytes", [&](auto& b) { PutInt(b, SavedLayout::kCountAt, 2000); }, "do not fit"},
        {"cut inside the records", [&](auto& b) { b.resize(layout.idAt[2] + 2); }, "cut short"},
        {"cut inside the states", [&](auto& b) { b.resize(layout.statesAt + 40); }, "cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = saved;
        c.edit(bytes);
        m_log.Clear();
        EXPECT_FALSE(Load(bytes));
        EXPECT_EQ(m_log.CountContaining(LOG_ERROR, c.error), 1) << testing::PrintToString(m_log.Lines());
        // Only the level's own entity: nothing made by the load stays, not even
        // marked removed.
        EXPECT_EQ(LiveNames(), std::vector<std::string>{"AutoGeneratedSceneEntity"});
        EXPECT_EQ(Container().GetAllEntities().GetCount(), 1);
    }
    // The image whole loads, and so does one cut after the entities' states
    // (inside the relationship table): the items the cut took are skipped.
    // The items from the table on, the racers' part (its tag, length and
    // bytes) among them.
    const size_t trailing = 4096 + 4 + 4 + 4 + 4 + 76 + 1 + 4 + 8 + RacersPartLength(saved);
    ASSERT_GT(saved.size(), layout.statesAt + trailing);
    for (const size_t size : {saved.size(), saved.size() - trailing + 100}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes(saved.begin(), saved.begin() + std::ptrdiff_t(size));
        EXPECT_TRUE(Load(bytes));
        EXPECT_EQ(Container().GetAllEntities().GetCount(), 4);
        EXPECT_NE(Container().FindEntityByName("k2"), nullptr);
    }
}

TEST_F(GameLogicSaveTest, AnImageChangedAfterItsSealIsRefusedBeforeTheRunningGameIsTouched) {
    // The header is read before the level is unloaded: a refused one must
    // leave the running game and the save natives' read image alone.
    for (int32_t i = 0; i < 3; ++i) {
        const std::string name = "h" + std::to_string(i);
        ASSERT_NE(Spawn(name.c_str(), "marker", Vec3{float(i), 1.0f, 0.0f}), nullptr);
    }
    std::vector<uint8_t> bytes = Save();
    const std::vector<std::string> before = LiveNames();
    ASSERT_EQ(before.size(), 4u);
    // Inside the level record, which the seal covers.
    bytes[30] ^= 0x01;
    PutImage(bytes);
    m_log.Clear();
    uint8_t record[SaveGame::kLevelRecordSize] = {};
    EXPECT_FALSE(m_logic->ReadSaveHeader(record));
    EXPECT_EQ(GetSaveReadImage(), nullptr);
    EXPECT_EQ(LiveNames(), before);
    EXPECT_EQ(m_log.Count(LOG_ERROR), 1) << testing::PrintToString(m_log.Lines());
    EXPECT_EQ(m_log.CountContaining(LOG_ERROR, "Save image corrupted"), 1);
}

TEST_F(GameLogicSaveTest, TheUiScriptKeepsItsOwnPartThroughTheSaveNatives) {
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "UI = {} function UI:SaveRuntime() SaveGame_WriteInt(42) SaveGame_WriteFloat(1.5) "
        "SaveGame_WriteString('abc') end "
        "function UI:LoadRuntime() got = { SaveGame_ReadInt(), SaveGame_ReadFloat(), SaveGame_ReadString(), "
        "SaveGame_ReadInt() } end",
        "ui"));
    const std::vector<uint8_t> bytes = Save();
    // The script's part ends the game logic's: int, float, length and text.
    ASSERT_GE(bytes.size(), 15u);
    const uint8_t tail[] = {42, 0, 0, 0, 0, 0, 0xC0, 0x3F, 3, 0, 0, 0, 'a', 'b', 'c'};
    EXPECT_EQ(std::memcmp(bytes.data() + bytes.size() - 15, tail, 15), 0);
    ASSERT_TRUE(Load(bytes));
    ScriptDict got;
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("got", got));
    int32_t first = 0, last = -1;
    float second = 0.0f;
    const char* third = nullptr;
    EXPECT_TRUE(got.GetIntAt(0, first));
    EXPECT_TRUE(got.GetFloatAt(1, second));
    EXPECT_TRUE(got.GetStringAt(2, third));
    EXPECT_TRUE(got.GetIntAt(3, last));
    EXPECT_EQ(first, 42);
    EXPECT_EQ(second, 1.5f);
    EXPECT_STREQ(third, "abc");
    EXPECT_EQ(last, 0); // past the end
    EXPECT_EQ(m_log.CountContaining(LOG_CONSOLE, "Script error"), 0);

    // Without the table, and with a table without the method, each call is
    // reported on the console and the save and load go on.
    for (const char* ui : {"UI = nil", "UI = {}"}) {
        SCOPED_TRACE(ui);
        ASSERT_TRUE(GetScriptServer().ExecuteString(ui, "ui"));
        m_log.Clear();
        const std::vector<uint8_t> plain = Save();
        EXPECT_TRUE(Load(plain));
        EXPECT_EQ(m_log.CountContaining(LOG_CONSOLE, "Script error: "), 2);
    }
}

TEST_F(GameLogicSaveTest, AnEntityComesBackWithABodyOnlyWhenItHadOne) {
    BaseEntity* kept = Spawn("kept", "crate", Vec3{0.0f, 1.0f, 0.0f});
    BaseEntity* released = Spawn("released", "crate", Vec3{2.0f, 1.0f, 0.0f});
    ASSERT_TRUE(kept != nullptr && released != nullptr);
    ASSERT_TRUE(kept->InitPhysics() && released->InitPhysics());
    ASSERT_NE(kept->m_physicsObject, nullptr);
    released->ReleasePhysics();
    ASSERT_EQ(released->m_physicsObject, nullptr);
    ASSERT_TRUE(Load(Save()));
    EXPECT_NE(Container().FindEntityByName("kept")->m_physicsObject, nullptr);
    EXPECT_EQ(Container().FindEntityByName("released")->m_physicsObject, nullptr);
}

TEST_F(GameLogicSaveTest, AWorldItemThatCannotBeReadWholeEndsTheReadingInStep) {
    // Only the scene physics entity, which is not saved: the relationship
    // table starts right after the entity count and the fade list follows.
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "UI = {} function UI:SaveRuntime() SaveGame_WriteInt(7) end "
        "function UI:LoadRuntime() loaded = SaveGame_ReadInt() end",
        "ui"));
    std::vector<uint8_t> bytes = Save();
    const uint32_t fadeCountAt = SavedLayout::kCountAt + 4 + 4096;
    ASSERT_GT(bytes.size(), fadeCountAt + 4);
    ASSERT_TRUE(Load(bytes));
    int32_t loaded = 0;
    EXPECT_TRUE(GetScriptServer().GetGlobals().GetInt("loaded", loaded));
    EXPECT_EQ(loaded, 7);

    ASSERT_TRUE(GetScriptServer().ExecuteString("loaded = nil", "ui"));
    m_log.Clear();
    PutInt(bytes, fadeCountAt, 0x7FFFFFFF);
    EXPECT_TRUE(Load(bytes)); // the entities are there; what follows is skipped
    EXPECT_EQ(m_log.CountContaining(LOG_ERROR, "the auto-fade list cannot be read"), 1);
    EXPECT_FALSE(GetScriptServer().GetGlobals().GetInt("loaded", loaded))
        << "the scripts' part is not read out of step";
}

TEST_F(GameLogicSaveTest, TheRacersComeBackWithTheGameAndAnOlderImageKeepsTheLevelsOwn) {
    BaseEntity* truck = Spawn("truck_of_bot", "marker", Vec3{1.0f, 0.0f, 2.0f});
    ASSERT_NE(truck, nullptr);
    PlayerSlots& players = m_logic->GetPlayers();
    ASSERT_TRUE(players.SetPlayerSlot(9, "bot nine", false));
    players.GetSlot(9).m_entity = truck->m_id;
    players.GetSlot(9).m_place = 2;
    players.GetSlot(9).m_score = 30.0f;
    players.GetSlot(9).m_color = 0xFF00FF00u;
    const std::vector<uint8_t> saved = Save();

    ASSERT_TRUE(Load(saved));
    const PlayerSlot& slot = m_logic->GetPlayers().GetSlot(9);
    EXPECT_EQ(slot.m_kind, kSlotRacing);
    EXPECT_STREQ(slot.m_name.c_str(), "bot nine");
    EXPECT_TRUE(slot.m_bot);
    EXPECT_EQ(slot.m_place, 2);
    EXPECT_EQ(slot.m_score, 30.0f);
    EXPECT_EQ(slot.m_color, 0xFF00FF00u);
    ASSERT_NE(EntityId::Get(slot.m_entity), nullptr);
    EXPECT_STREQ(EntityId::Get(slot.m_entity)->GetName(), "truck_of_bot");

    // An image written before the part existed: the slots stay as the level
    // load left them, and the items after the part are read in step.
    const size_t at = RacersPartAt(saved);
    ASSERT_LT(at + 8, saved.size());
    const uint32_t length = RacersPartLength(saved);
    ASSERT_LE(at + 8 + length, saved.size());
    std::vector<uint8_t> older(saved.begin(), saved.begin() + std::ptrdiff_t(at));
    older.insert(older.end(), saved.begin() + std::ptrdiff_t(at + 8 + length), saved.end());
    m_log.Clear();
    ASSERT_TRUE(Load(older));
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0) << testing::PrintToString(m_log.Lines());
    EXPECT_EQ(m_logic->GetPlayers().GetSlot(9).m_kind, kSlotEmpty);
    EXPECT_NE(Container().FindEntityByName("truck_of_bot"), nullptr);

    // A part that claims more bytes than the image holds, or holds a slot
    // that cannot be: the load fails and leaves nothing it made.
    const struct {
        const char* name;
        uint32_t offset; // from the part's start
        int32_t value;
        const char* error;
    } cases[] = {
        {"length past the end", 4, 0x7FFFFFF0, "racers' part is cut short"},
        {"first slot of kind 9", 8, 9, "player slots cannot be read"},
        {"part of no length", 4, 0, "player slots cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = saved;
        PutInt(bytes, uint32_t(at) + c.offset, c.value);
        m_log.Clear();
        EXPECT_FALSE(Load(bytes));
        EXPECT_EQ(m_log.CountContaining(LOG_ERROR, c.error), 1) << testing::PrintToString(m_log.Lines());
        EXPECT_EQ(LiveNames(), std::vector<std::string>{"AutoGeneratedSceneEntity"});
    }
}

// The entity library's joints: the level's third physics step and the
// joint list between the one-shot effects and the speech times.
class JointRecorder : public GameEntityServices {
public:
    bool CreateJoints() override {
        ++m_builds;
        return m_buildOk;
    }
    bool SaveJoints(BinaryBuffer& image) override {
        return image.WriteValue(uint32_t(1)) && image.WriteByte(1) && image.WriteValue(int32_t(0x1234));
    }
    bool LoadJoints(BinaryBuffer& image) override {
        m_readOk = GameEntityServices::LoadJoints(image);
        return m_readOk;
    }
    bool m_buildOk = true;
    int32_t m_builds = 0;
    bool m_readOk = false;
};

TEST_F(GameLogicSaveTest, TheJointsAreBuiltWithTheLevelsPhysicsAndReadInStep) {
    JointRecorder joints;
    SetGameEntityServices(&joints);
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "UI = {} function UI:SaveRuntime() SaveGame_WriteInt(7) end "
        "function UI:LoadRuntime() loaded = SaveGame_ReadInt() end",
        "ui"));
    const std::vector<uint8_t> bytes = Save();
    EXPECT_TRUE(Load(bytes));
    EXPECT_TRUE(joints.m_readOk);
    EXPECT_EQ(joints.m_builds, 1); // the load's level preparation
    int32_t loaded = 0;
    EXPECT_TRUE(GetScriptServer().GetGlobals().GetInt("loaded", loaded)) << "what follows the joints is in step";
    EXPECT_EQ(loaded, 7);

    joints.m_buildOk = false;
    m_log.Clear();
    EXPECT_FALSE(m_logic->PrepareLevelPhysics());
    EXPECT_EQ(joints.m_builds, 2);
    SetGameEntityServices(nullptr);
}

} // namespace
} // namespace kyv::ai
