// The racer roster: the three racer tables, unique names and free colours,
// vehicle classes, and the records of the local players and the bots.
#include "rules/RacerRoster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/StringUtils.h"
#include "rules/GameplayRules.h"
#include "rules/RulesFactory.h"
#include "script/ScriptServer.h"
#include "world/entity/EntityDefs.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelQueue.h"
#include "world/player/Profile.h"

namespace kyv::ai {

namespace {

constexpr int32_t kMinTableEntries = 8;
constexpr int32_t kMaxGrade = 5;
constexpr const char* kInvalidVehicleDef = "INVALID_VEHICLE_DEF";
// The setting takes class numbers from 1, or this value, which asks for the local player's own
// vehicle; 0 allows any vehicle.
constexpr int32_t kClassSameAsPlayer = 7;

constexpr const char* kDefaultBotNickNames[kMaxBotNickNames] = {
    "Dustdevil",   "Gravelhound", "Mudlark",    "Axlebreaker", "Rustbucket", "Ironhoof",   "Skidmark",
    "Sandviper",   "Rockcrawler", "Bogwalker",  "Torquejaw",   "Dunebat",    "Ridgeback",  "Clutchkick",
    "Pistonhead",  "Boulderdash", "Gritmonger", "Trailblaze",  "Wheelie",    "Crankshaft", "Dirtsnake",
    "Hillclimber", "Scrapjack",   "Gearshark",  "Roostertail", "Potholer",   "Burnout",
};

// Packs an opaque colour as alpha, red, green and blue from the top byte down: Rgb(255, 128, 0) is
// 0xFFFF8000.
constexpr uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue) {
    return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

constexpr uint32_t kDefaultRacerColors[kRacerColorCount] = {
    Rgb(0, 0, 255),   Rgb(0, 255, 0),   Rgb(0, 255, 255), Rgb(255, 0, 0),   Rgb(255, 0, 255),
    Rgb(255, 255, 0), Rgb(0, 255, 128), Rgb(255, 0, 128), Rgb(255, 128, 0), Rgb(0, 128, 255),
    Rgb(128, 0, 255), Rgb(128, 255, 0), Rgb(0, 0, 128),   Rgb(0, 128, 0),   Rgb(0, 128, 128),
    Rgb(128, 0, 0),   Rgb(128, 0, 128), Rgb(128, 128, 0),
};

// The one store that the loaders fill and the getters read. The read flags let each loader work
// once; Reset puts back the built-in names and colours, empties the classes and clears the flags,
// so the next load reads the scripts again.
struct RacerTables {
    FixedString<32> botNames[kMaxBotNickNames];
    int32_t botNameCount = 0;
    uint32_t colors[kRacerColorCount] = {};
    FixedString<59> classes[kVehicleClassCount][kVehicleClassSize];
    int32_t classSizes[kVehicleClassCount] = {};
    bool namesRead = false;
    bool colorsRead = false;
    bool classesRead = false;

    RacerTables() { Reset(); }
    void Reset() {
        for (int32_t i = 0; i < kMaxBotNickNames; ++i) botNames[i].Assign(kDefaultBotNickNames[i]);
        botNameCount = kMaxBotNickNames;
        std::copy(std::begin(kDefaultRacerColors), std::end(kDefaultRacerColors), colors);
        for (int32_t& size : classSizes) size = 0;
        namesRead = colorsRead = classesRead = false;
    }
};

RacerTables& Tables() {
    static RacerTables tables;
    return tables;
}

// Whether a table is read now: the first time, and every time while
// dbg_forceReloadDefs is set.
bool ShouldRead(bool& read) {
    if (read && CvarIntOr("dbg_forceReloadDefs", 0) == 0) return false;
    // Set before the table is even looked up, so a missing or too short one is not tried again at
    // each load unless the cvar is set or the tables are reset.
    read = true;
    return true;
}

ScriptDict GlobalTable(const char* name) {
    ScriptDict table;
    GetScriptServer().GetGlobals().GetTable(name, table);
    return table;
}

ScriptDict NewUserInfoTable() {
    return ScriptDict(GetScriptServer().GetState());
}

PlayerSlots* Slots() {
    GameLogic* logic = GetGameLogic();
    return logic != nullptr ? &logic->GetPlayers() : nullptr;
}

// Whether any slot but the excluded one bears exactly this name.
bool NameTaken(const FixedString<32>& name, int32_t excludedSlot) {
    // Slots marked empty are compared too, unlike in PickFreeRacerColor. PrepareBots relies on it:
    // it leaves a bot's kind empty until the vehicle is placed, yet the name must already count as
    // taken. An excluded slot of -1 leaves none out.
    const PlayerSlots* slots = Slots();
    if (slots == nullptr) return false;
    for (int32_t slot = 0; slot < PlayerSlots::kSlotCount; ++slot)
        if (slot != excludedSlot && slots->GetSlot(slot).m_name == name) return true;
    return false;
}

int32_t LocalSlotIndex() {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->GetLocalSlot() >= 0 ? logic->GetLocalSlot() : 0;
}

// The "vehicle_def" of a slot's user info; empty when it has none.
FixedString<59> SlotVehicleDef(int32_t slot) {
    FixedString<59> def;
    const PlayerSlots* slots = Slots();
    const char* text = nullptr;
    if (slots != nullptr && slots->GetSlot(slot).m_userInfo.GetString("vehicle_def", text)) def.Assign(text);
    return def;
}

int32_t SlotGrade(int32_t slot, const char* key) {
    int32_t grade = 0;
    if (const PlayerSlots* slots = Slots()) slots->GetSlot(slot).m_userInfo.GetInt(key, grade);
    return grade;
}

int32_t ClampGrade(int32_t grade) {
    return std::clamp(grade, 0, kMaxGrade);
}

bool InNetworkGame() {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->IsMultiplayer();
}

// The script table Profile's method with one integer argument: a string
// answer copied into out. False when the table, the method or a string
// answer is missing.
bool CallProfileString(const char* method, int32_t argument, FixedString<59>& out) {
    // out is written only after a string answer has arrived, so a caller can put its default there
    // beforehand, as PrepareLocalRacer does.
    ScriptDict profile = GlobalTable("Profile");
    if (!profile.BeginMethodCall(method)) return false;
    profile.PushArgInt(argument);
    const char* text = nullptr;
    if (!profile.EndCallString(text) || text == nullptr) return false;
    out.Assign(text);
    return true;
}

// The entries of the career's bot table; an empty handle when the career
// has none or it cannot be used.
ScriptDict CareerBotTable(const char* careerEvent, int32_t botCount) {
    ScriptDict profile = GlobalTable("Profile");
    if (!profile.BeginMethodCall("Career_GetBotsDescriptionForEvent")) return ScriptDict();
    profile.PushArgString(careerEvent);
    profile.PushArgInt(botCount);
    ScriptDict bots;
    if (!profile.EndCallTable(bots)) {
        KYV_LOG_ERROR("Profile:Career_GetBotsDescriptionForEvent return invalid table");
        return ScriptDict();
    }
    // A table that is too short is refused as a whole, so the career does not describe some of the
    // bots and leave out the rest.
    if (bots.GetSize() < botCount) {
        KYV_LOG_ERROR("table returned by Profile:Career_GetBotsDescriptionForEvent has not enough");
        return ScriptDict();
    }
    return bots;
}

// What a bot drives and how it is named.
struct BotRecord {
    FixedString<32> name;
    FixedString<59> def{kDefaultVehicleDef};
    FixedString<59> skin;
    int32_t grades[3] = {};
    bool boost = true;
    float handicap = 1.0f;
};

// Overwrites just the fields the entry has; the others keep what PrepareBots put there before, so
// an entry with nothing but a nickname still gives a complete bot.
void ReadCareerBot(const ScriptDict& entry, BotRecord& bot) {
    const char* text = nullptr;
    if (entry.GetString("nickName", text)) bot.name.Assign(text);
    if (entry.GetString("def", text)) bot.def.Assign(text);
    if (entry.GetString("skin", text)) bot.skin.Assign(text);
    for (int32_t i = 0; i < 3; ++i) {
        int32_t grade = 0;
        if (entry.GetInt(kRacerGradeKeys[i], grade)) bot.grades[i] = ClampGrade(grade);
    }
    entry.GetBool("boost", bot.boost);
    float handicap = bot.handicap;
    // Values that are not finite are refused before the clamp, because comparisons with
    // not-a-number are false and it would pass straight through. A handicap of 2.0 becomes 1.3.
    if (entry.GetFloat("handicap", handicap) && std::isfinite(handicap))
        bot.handicap = std::clamp(handicap, 0.8f, 1.3f);
}

} // namespace

// ---- The tables ------------------------------------------------------------------

void LoadBotNickNames() {
    RacerTables& tables = Tables();
    if (!ShouldRead(tables.namesRead)) return;
    const ScriptDict names = GlobalTable("BotNickNames");
    if (!names.IsValid()) return;
    const int32_t entries = names.GetSize();
    if (entries < kMinTableEntries) {
        KYV_LOG_ERROR("Table 'BotNickNames' contain not enough values (need at least %d) and ignored",
                      kMinTableEntries);
        return;
    }
    // The count follows a table shorter than the store: 12 entries leave 12 names in use, and the
    // built-in ones behind them are no longer handed out. Entries past the present count are
    // ignored.
    tables.botNameCount = std::min(entries, tables.botNameCount);
    for (int32_t i = 0; i < tables.botNameCount; ++i) {
        const char* name = nullptr;
        // A bot must have a name: an entry that is none keeps the name before it.
        if (names.GetValueTypeAt(i) != ScriptValueType::String || !names.GetStringAt(i, name) ||
            StrIsEmpty(name)) {
            KYV_LOG_ERROR("LoadBotNickNames(): entry #%d of table 'BotNickNames' is no name and ignored",
                          i + 1);
            continue;
        }
        tables.botNames[i].Assign(name);
    }
}

void LoadRacerColors() {
    RacerTables& tables = Tables();
    if (!ShouldRead(tables.colorsRead)) return;
    const ScriptDict colors = GlobalTable("RacerColors");
    if (!colors.IsValid()) return;
    const int32_t entries = colors.GetSize();
    if (entries < kMinTableEntries) {
        KYV_LOG_ERROR("Table 'RacerColors' contain not enough values (need at least %d) and ignored",
                      kMinTableEntries);
        return;
    }
    // Unlike the names, the colours that a short table does not cover stay in use: 10 entries
    // replace the first 10 and the built-in ones after them remain.
    const int32_t count = std::min(entries, kRacerColorCount);
    for (int32_t i = 0; i < count; ++i) {
        double value = 0.0;
        if (colors.GetValueTypeAt(i) != ScriptValueType::Number || !colors.GetNumberAt(i, value) ||
            !std::isfinite(value)) {
            KYV_LOG_ERROR("LoadRacerColors(): entry #%d of table 'RacerColors' is no colour and ignored",
                          i + 1);
            continue;
        }
        // The low 24 bits of the whole number, whatever its size or sign.
        const double low = std::fmod(std::trunc(value), 16777216.0);
        // The reduction comes before the conversion, because converting a double outside the range
        // of uint32_t is undefined. fmod keeps the sign, so negative values are lifted: -1 becomes
        // 16777215 and the colour 0xFFFFFFFF; 16777221 becomes 5 and the colour 0xFF000005.
        tables.colors[i] = 0xFF000000u | uint32_t(low < 0.0 ? low + 16777216.0 : low);
    }
}

void LoadVehicleClassification() {
    RacerTables& tables = Tables();
    if (!ShouldRead(tables.classesRead)) return;
    // Emptied before the script table is looked up, so a missing table leaves the classes empty,
    // and so that FindVehicleClassOf below finds just the names listed in this load, not those of
    // the last one.
    for (int32_t& size : tables.classSizes) size = 0;
    const ScriptDict classes = GlobalTable("VehicleClassification");
    if (!classes.IsValid()) return;
    const EntityDefs* defs = GetEntityDefs();
    for (int32_t index = 0; index < kVehicleClassCount; ++index) {
        const int32_t cls = index + 1;
        ScriptDict list;
        if (classes.GetValueTypeAt(index) != ScriptValueType::Table || !classes.GetTableAt(index, list))
            continue;
        const int32_t entries = list.GetSize();
        for (int32_t entry = 0; entry < entries; ++entry) {
            const char* name = nullptr;
            // A name longer than the record holds could only be stored cut,
            // naming another definition or none: it counts as a wrong value.
            if (list.GetValueTypeAt(entry) != ScriptValueType::String || !list.GetStringAt(entry, name) ||
                StrIsEmpty(name) || std::strlen(name) > FixedString<59>::Capacity()) {
                KYV_LOG_ERROR("VehicleClassification: wrong vehicle defName value #%d in class %d", entry + 1,
                              cls);
                continue;
            }
            if (defs == nullptr || defs->Find(name) == nullptr) {
                KYV_LOG_ERROR("VehicleClassification: cannot find def '%s' in class %d", name, cls);
                continue;
            }
            // The names stored so far serve as the check for duplicates: the first listing wins,
            // so a vehicle named in classes 2 and 4 stays in 2. A repeat within one class is
            // refused too.
            const int32_t listed = FindVehicleClassOf(name);
            if (listed != 0) {
                KYV_LOG_ERROR(
                    "VehicleClassification: Vehicle '%s' was found multiple times (in classes %d and %d)",
                    name, cls, listed);
                continue;
            }
            if (tables.classSizes[index] >= kVehicleClassSize) {
                KYV_LOG_ERROR(
                    "VehicleClassification: Vehicle class '%d' is full (any vehicle class may consist from "
                    "maximum %d vehicles",
                    cls, kVehicleClassSize);
                continue;
            }
            // The name goes to the old size, which then grows by one. Refused names leave no gap,
            // so the valid entries are 0 to size - 1.
            tables.classes[index][tables.classSizes[index]++].Assign(name);
        }
    }
}

void ResetRacerTables() {
    Tables().Reset();
}

int32_t GetBotNickNameCount() {
    return Tables().botNameCount;
}

const char* GetBotNickName(int32_t index) {
    const RacerTables& tables = Tables();
    return index >= 0 && index < tables.botNameCount ? tables.botNames[index].c_str() : nullptr;
}

uint32_t GetRacerColor(int32_t index) {
    // 0 cannot be mistaken for a colour of the table, because those have an opaque top byte.
    return index >= 0 && index < kRacerColorCount ? Tables().colors[index] : 0u;
}

int32_t GetVehicleClassSize(int32_t cls) {
    return cls >= 1 && cls <= kVehicleClassCount ? Tables().classSizes[cls - 1] : 0;
}

const char* GetVehicleClassEntry(int32_t cls, int32_t index) {
    // GetVehicleClassSize answers 0 for a class outside the range, so this one test covers both
    // numbers before cls - 1 is used as an index.
    if (index < 0 || index >= GetVehicleClassSize(cls)) return nullptr;
    return Tables().classes[cls - 1][index].c_str();
}

// ---- Names and colours ---------------------------------------------------------------

FixedString<32> PickFreeBotNickName() {
    const RacerTables& tables = Tables();
    const int32_t count = tables.botNameCount;
    if (count <= 0) return FixedString<32>();
    // A random start varies the names, and the walk wraps round the table. With 4 names and a
    // start of 2, entries 2, 3 and 0 are tested, and entry 1 is the answer if they are taken, so
    // the walk ends even when no name is free.
    const int32_t start = Rand() % count;
    // The walk ends at the name just before the start, taken unchecked.
    for (int32_t step = 0; step < count - 1; ++step) {
        const FixedString<32>& name = tables.botNames[(start + step) % count];
        if (!NameTaken(name, -1)) return name;
    }
    return tables.botNames[(start + count - 1) % count];
}

void MakeUniqueNickName(const char* name, int32_t excludedSlot, FixedString<32>& out, bool& changed) {
    if (StrIsEmpty(name)) {
        out = PickFreeBotNickName();
        changed = true;
        return;
    }
    FixedString<32> candidate(name);
    if (!NameTaken(candidate, excludedSlot)) {
        out = candidate;
        changed = false;
        return;
    }
    changed = true;
    // A digit is appended, or replaces the last character of a full name.
    const uint32_t digitAt =
        candidate.Length() < FixedString<32>::Capacity() ? candidate.Length() : candidate.Length() - 1;
    candidate.SetLength(digitAt);
    candidate.Append("1");
    // Each try cuts back to digitAt first, so the digit is replaced, not added to: a taken Wheelie
    // gives Wheelie1, then Wheelie2. The tries end at 9, and that candidate is returned without a
    // further test.
    for (char digit = '2'; digit <= '9' && NameTaken(candidate, excludedSlot); ++digit) {
        candidate.SetLength(digitAt);
        const char text[2] = {digit, '\0'};
        candidate.Append(text);
    }
    out = candidate;
}

uint32_t PickFreeRacerColor(int32_t excludedSlot) {
    const RacerTables& tables = Tables();
    const PlayerSlots* slots = Slots();
    // Colours are handed out in table order. A slot marked empty does not hold its colour, and the
    // excluded slot may get its own again. When none is free the answer is opaque black.
    for (uint32_t color : tables.colors) {
        bool taken = false;
        for (int32_t slot = 0; slots != nullptr && slot < PlayerSlots::kSlotCount && !taken; ++slot) {
            const PlayerSlot& record = slots->GetSlot(slot);
            taken = slot != excludedSlot && record.m_kind != kSlotEmpty && record.m_color == color;
        }
        if (!taken) return color;
    }
    return 0xFF000000u;
}

// ---- Vehicle classes -------------------------------------------------------------------

int32_t FindVehicleClassOf(const char* defName) {
    if (StrIsEmpty(defName)) return 0;
    const RacerTables& tables = Tables();
    for (int32_t index = 0; index < kVehicleClassCount; ++index)
        for (int32_t i = 0; i < tables.classSizes[index]; ++i)
            if (tables.classes[index][i] == defName) return index + 1;
    return 0;
}

bool IsVehicleAllowedInClass(const char* defName) {
    if (StrIsEmpty(defName)) return false;
    const int32_t cls = g_svVehicleClass.GetInt();
    if (cls == 0) return true;
    if (cls == kClassSameAsPlayer) return SlotVehicleDef(LocalSlotIndex()) == defName;
    return cls >= 1 && cls <= kVehicleClassCount && FindVehicleClassOf(defName) == cls;
}

const char* GetDefaultVehicleForClass() {
    // The answer lives in one static buffer, so the next call overwrites it; a caller that needs
    // it for longer must copy it.
    static FixedString<59> s_answer;
    const int32_t cls = g_svVehicleClass.GetInt();
    s_answer.Assign(kDefaultVehicleDef);
    if (cls == kClassSameAsPlayer) {
        const FixedString<59> own = SlotVehicleDef(LocalSlotIndex());
        if (!own.IsEmpty()) s_answer = own;
        return s_answer.c_str();
    }
    // Any other setting, 0 included, falls back to class 1. If the class chosen has no entries,
    // the kDefaultVehicleDef assigned above remains.
    const int32_t listed = cls >= 1 && cls <= kVehicleClassCount ? cls : 1;
    if (const char* first = GetVehicleClassEntry(listed, 0)) s_answer.Assign(first);
    return s_answer.c_str();
}

// ---- Records -----------------------------------------------------------------------------

const char* GetProfilePlayerName(int32_t profileIndex) {
    ProfileManager* manager = ProfileManager::Get();
    const Profile* record = manager != nullptr ? manager->GetRecord(profileIndex) : nullptr;
    return record != nullptr ? record->m_name.c_str() : "player";
}

void PrepareLocalRacer(int32_t slotIndex, int32_t profileIndex) {
    PlayerSlots* slots = Slots();
    if (slots == nullptr || slotIndex < 0 || slotIndex >= PlayerSlots::kSlotCount) return;
    PlayerSlot& slot = slots->GetSlot(slotIndex);
    slot.m_userInfo = NewUserInfoTable();

    FixedString<32> name;
    bool changed = false;
    // The slot itself is left out of the search. Otherwise preparing the same player again would
    // find the slot's own old name taken and put a digit after it.
    MakeUniqueNickName(GetProfilePlayerName(profileIndex), slotIndex, name, changed);
    slot.m_name = name;

    FixedString<59> def(kDefaultVehicleDef);
    CallProfileString("GetCurVehicleDef", profileIndex, def);
    slot.m_userInfo.SetString("vehicle_def", def.c_str());

    ScriptDict profile = GlobalTable("Profile");
    // A return here still leaves a usable record: the name and the vehicle are set, and SlotGrade
    // reads the missing grades as 0.
    if (!profile.BeginMethodCall("GetCurVehicleUpgrades")) return;
    profile.PushArgInt(profileIndex);
    ScriptDict upgrades;
    if (!profile.EndCallTable(upgrades)) return;
    static constexpr const char* kUpgradeKeys[3] = {"body", "engine", "chassis"};
    for (int32_t i = 0; i < 3; ++i) {
        int32_t grade = 0;
        upgrades.GetInt(kUpgradeKeys[i], grade);
        slot.m_userInfo.SetInt(kRacerGradeKeys[i], grade);
    }
    const FixedString<59> skin(upgrades.GetStringDef("skin", ""));
    slot.m_userInfo.SetString("vehicle_skin", skin.c_str());
}

// Fills the bots' slots. Slot 0 must be prepared first, since the player's vehicle and grades are
// read from it: without them a copied definition would be empty and the grades would be drawn
// around 0.
void PrepareBots(bool reload, int32_t botCount) {
    PlayerSlots* slots = Slots();
    if (slots == nullptr) return;
    const int32_t count = std::clamp(botCount, 0, kMaxBots);
    const int32_t vehicleClass = g_svVehicleClass.GetInt();
    const bool copyPlayer = !LevelQueue_IsTestRun() && vehicleClass == kClassSameAsPlayer && !InNetworkGame();

    // The class list is the game-data table's own entry for the setting.
    ScriptDict classList;
    if (vehicleClass >= 1 && vehicleClass <= kVehicleClassCount)
        GlobalTable("VehicleClassification").GetTableAt(vehicleClass - 1, classList);
    const int32_t classListSize = classList.IsValid() ? classList.GetSize() : 0;

    const GameplayRules* rules = GetGameplayRules();
    ScriptDict careerBots;
    if (rules != nullptr && !rules->m_careerLevel.IsEmpty())
        careerBots = CareerBotTable(rules->m_careerLevel.c_str(), count);

    const FixedString<59> playerDef = SlotVehicleDef(0);
    int32_t playerGrades[3] = {};
    for (int32_t i = 0; i < 3; ++i) playerGrades[i] = SlotGrade(0, kRacerGradeKeys[i]);

    for (int32_t k = 0; k < kMaxBots; ++k) {
        PlayerSlot& slot = slots->GetSlot(kMaxBots + k);
        if (k >= count) {
            // Slots above the wanted number are cleared, name included, so that
            // PickFreeBotNickName can hand the name out again.
            slot.m_name.Clear();
            slot.m_kind = kSlotEmpty;
            slot.m_userInfo = NewUserInfoTable();
            slot.m_handicap = 1.0f;
            continue;
        }
        // The bots of a restarted level stay the same.
        if (reload && !SlotVehicleDef(kMaxBots + k).IsEmpty()) continue;

        BotRecord bot;
        // These random grades, 0 to 5, last just where a career entry gives none; the branch
        // without career data replaces them.
        for (int32_t& grade : bot.grades) grade = Rand() % (kMaxGrade + 1);
        // Spreads the bots around 1.0 in steps of 0.02. With 5 bots, count / 2 is 2 and the values
        // run from 0.96 to 1.04; with 4 they run from 0.96 to 1.02, as an even number has no
        // middle.
        bot.handicap = 1.0f + 0.02f * float(k - count / 2);
        // The names of the bots handled before this one are already in their slots, so the search
        // passes over them; that is why each record is stored within the loop.
        bot.name = PickFreeBotNickName();

        ScriptDict entry;
        if (careerBots.IsValid() && careerBots.GetTableAt(k, entry)) {
            ReadCareerBot(entry, bot);
        } else {
            if (copyPlayer) {
                bot.def = playerDef;
            } else if (classListSize > 0) {
                const char* def = nullptr;
                const int32_t pick = Rand() % classListSize;
                if (classList.GetValueTypeAt(pick) == ScriptValueType::String &&
                    classList.GetStringAt(pick, def))
                    bot.def.Assign(def);
                else
                    bot.def.Assign(kInvalidVehicleDef);
            }
            // Rand() % 5 - 2 runs from -2 to 2, so a player's 3 gives 1 to 5. Near the ends the
            // clamp gathers the surplus: a player's 5 gives 3, 4 or 5, with 5 in three cases of
            // five.
            for (int32_t i = 0; i < 3; ++i) bot.grades[i] = ClampGrade(playerGrades[i] + Rand() % 5 - 2);
        }

        slot.m_name = bot.name;
        slot.m_kind = kSlotEmpty; // until its vehicle is placed
        // An existing table is used again, so keys other than those set below survive.
        if (!slot.m_userInfo.IsValid()) slot.m_userInfo = NewUserInfoTable();
        slot.m_userInfo.SetString("vehicle_def", bot.def.c_str());
        for (int32_t i = 0; i < 3; ++i) slot.m_userInfo.SetInt(kRacerGradeKeys[i], bot.grades[i]);
        // An empty skin is written too, so that the skin of an earlier bot in this slot does not
        // stay on.
        slot.m_userInfo.SetString("vehicle_skin", bot.skin.c_str());
        slot.m_userInfo.SetBool("boost_allowed", bot.boost);
        slot.m_handicap = bot.handicap;
    }
}

} // namespace kyv::ai
