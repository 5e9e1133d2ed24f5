// The player and racer natives (see ScriptNatives.h for the conventions):
// the game logic's player slots read as players and racers, the players'
// user-info tables and vehicle choices, the first local player's vehicle,
// the followed racer and the GPS arrow's target.
//
// Result tables are built on the script stack directly: each entry is a new
// table, arrays are 1-based in slot order, and a `userInfo` field is the
// slot's live table, not a copy. Without a game logic or a rules object the
// natives answer the neutral values (nothing, nil, false, -1, 0.0).
//
// While a result table is being built nothing with a destructor is alive:
// a refused allocation inside the script library leaves the native at once.
#include <lua.hpp>

#include "core/Log.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/game/OnFootPlayer.h"
#include "world/player/PlayerUserInfo.h"
#include "world/script/ScriptNatives.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// Covers all slots, those of players and of bots. Checks that must stop at the player slots
// compare with kPlayerSlotCount instead, as NativeGetGpsTarget does. Call this before GetSlot with
// any index that comes from a script or from the rules.
bool IsSlotIndex(int32_t index) {
    return index >= 0 && index < PlayerSlots::kSlotCount;
}

// ---- result fields -------------------------------------------------------

void SetField(lua_State* L, const char* key, double value) {
    // The table being filled must be on top of the stack on entry. The push moves it to -2, and
    // lua_setfield pops the value again, so the table is back on top for the next field. The other
    // field helpers keep the same balance, which lets the entry builders call them in any order.
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}
void SetBoolField(lua_State* L, const char* key, bool value) {
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}
void SetTextField(lua_State* L, const char* key, const char* value) {
    // Lua makes its own copy of the text, so the slot's name may change or go away later without
    // touching a result the script still holds.
    lua_pushstring(L, value);
    lua_setfield(L, -2, key);
}
// Colours are ARGB words, seen by the scripts as signed 32-bit numbers (as
// the entities' colours are).
void SetColorField(lua_State* L, uint32_t color) {
    // The cast to int32_t must come before the one to double. 0xFFFFFFFF becomes -1 and 0xFF000000
    // becomes -16777216, while 0x00FFFFFF stays 16777215. Converting the unsigned word directly
    // would give 4294967295 for the first, which no longer equals the same colour read from an
    // entity.
    SetField(L, "color", double(int32_t(color)));
}

// Player entry. The full form (GetAllPlayersInfo) adds place and score.
void PushPlayerEntry(lua_State* L, int32_t index, const PlayerSlot& slot, bool full) {
    // The second number only sizes the table in advance: seven named fields in the short form,
    // nine with place and score. Adjust it when a field is added; a wrong number costs a resize or
    // some memory but does not change the result.
    lua_createtable(L, 0, full ? 9 : 7);
    SetField(L, "playerId", index);
    SetField(L, "status", slot.m_kind);
    SetTextField(L, "nickName", slot.m_name.c_str());
    // Decided by the slot's position, not by its m_bot flag: the player slots come first, and
    // those from kPlayerSlotCount on count as bots. The racer entries below report m_bot under the
    // same key.
    SetBoolField(L, "isBot", index >= PlayerSlots::kPlayerSlotCount);
    SetBoolField(L, "isReady", slot.m_ready);
    // When the slot has no table the key is left out, so the script reads nil and must test for
    // it. When it has one, a script that writes into the field changes the slot's own data.
    if (slot.m_userInfo.IsValid()) {
        slot.m_userInfo.PushValue(L);
        lua_setfield(L, -2, "userInfo");
    }
    if (full) {
        SetField(L, "place", slot.m_place);
        SetField(L, "score", slot.m_score);
    }
    SetColorField(L, slot.m_color);
}

// Racer entry; flagHolder is the slot the rules name as holding the flag.
void PushRacerEntry(lua_State* L, int32_t index, const PlayerSlot& slot, const RulesStatus* rules,
                    int32_t flagHolder) {
    // Leaves one new table on top of the stack. All eleven fields are set with or without a rules
    // object, so scripts need not test for missing keys. The size hint matches that count.
    lua_createtable(L, 0, 11);
    SetField(L, "racerId", index);
    SetField(L, "vehicleId", slot.m_entity.value);
    SetField(L, "place", slot.m_place);
    SetField(L, "score", slot.m_score);
    SetTextField(L, "nickName", slot.m_name.c_str());
    SetColorField(L, slot.m_color);
    SetBoolField(L, "isBot", slot.m_bot);
    // Without rules the timer is 0 and both flags are false. The rules are asked by slot index,
    // not by vehicle id, so index must be the position the slot was read from.
    SetField(L, "timerVal", rules ? rules->GetRacerTimerValue(index) : 0.0f);
    SetBoolField(L, "infected", rules ? rules->IsRacerInfected(index) : false);
    SetBoolField(L, "finished", rules ? rules->IsRacerFinished(index) : false);
    // A flagHolder of -1 matches no slot, so the field is false for each racer when nobody holds
    // the flag or there are no rules.
    SetBoolField(L, "flagHolder", index == flagHolder);
}

int32_t FlagHolder(const RulesStatus* rules) {
    // -1 lies outside the slot range, so callers can compare it with an index without a separate
    // test for missing rules.
    return rules ? rules->GetFlagHolderRacer() : -1;
}

// A text of the user-info table, "" when the table or the key is missing
// or holds something else. The text is pushed before the state runs again.
void SetUserTextField(lua_State* L, const char* key, const ScriptDict& info, const char* userKey) {
    const char* text = nullptr;
    // The tests run from left to right, so GetString is not called on an invalid handle. The last
    // one covers a lookup that succeeds but leaves the pointer null, and so a real text reaches
    // SetTextField on every path.
    if (!info.IsValid() || !info.GetString(userKey, text) || text == nullptr) text = "";
    SetTextField(L, key, text);
}
void SetUserGradeField(lua_State* L, const char* key, const ScriptDict& info, const char* userKey) {
    // The 0 set here is what the script sees when there is no user-info table. The result of
    // GetInt is not tested, so this also serves as the starting value for a key that cannot be
    // read.
    int32_t grade = 0;
    if (info.IsValid()) info.GetInt(userKey, grade);
    SetField(L, key, grade);
}

// Racer vehicle entry: the slot and its vehicle choice from the user info.
void PushRacerVehicleEntry(lua_State* L, int32_t index, const PlayerSlot& slot) {
    // Takes any slot the caller chose, racing or not, and reports its status so that scripts can
    // tell them apart. The vehicle fields are copied out of the user-info table under other names,
    // body_grade as bodyGrade for example, so writing to this entry does not change the slot's
    // choice.
    lua_createtable(L, 0, 11);
    SetField(L, "status", slot.m_kind);
    SetField(L, "racerId", index);
    SetTextField(L, "nickName", slot.m_name.c_str());
    SetColorField(L, slot.m_color);
    SetBoolField(L, "isBot", slot.m_bot);
    SetUserTextField(L, "vehicleDef", slot.m_userInfo, "vehicle_def");
    SetUserGradeField(L, "bodyGrade", slot.m_userInfo, "body_grade");
    SetUserGradeField(L, "engineGrade", slot.m_userInfo, "engine_grade");
    SetUserGradeField(L, "chassisGrade", slot.m_userInfo, "chassis_grade");
    SetUserTextField(L, "vehicleSkin", slot.m_userInfo, "vehicle_skin");
    SetBoolField(L, "ready", slot.m_ready);
}

bool IsInGame(const PlayerSlot& slot) {
    // Takes in every kind except the empty one, so a connected player who is not racing is listed
    // too. IsRacing below accepts a single kind, and this makes GetAllPlayersInfo and
    // GetRacersInfo differ in length.
    return slot.m_kind != kSlotEmpty;
}
bool IsRacing(const PlayerSlot& slot) {
    return slot.m_kind == kSlotRacing;
}

// Pushes a 1-based array of one entry per chosen slot, in slot order; pushes
// nothing when no slot is chosen.
template <class PushEntry>
void PushSlotArray(lua_State* L, const PlayerSlots& players, bool (*chosen)(const PlayerSlot&), PushEntry push) {
    int32_t count = 0;
    // A first pass counts the chosen slots. That gives the array its size in advance, and it
    // allows returning before anything is pushed when the count is zero. Both passes read the same
    // slots with the same test, so they agree as long as push does not change a slot's kind.
    for (int32_t i = 0; i < PlayerSlots::kSlotCount; ++i) count += chosen(players.GetSlot(i)) ? 1 : 0;
    if (count == 0) return;
    lua_createtable(L, count, 0);
    int32_t n = 0;
    for (int32_t i = 0; i < PlayerSlots::kSlotCount; ++i) {
        const PlayerSlot& slot = players.GetSlot(i);
        if (!chosen(slot)) continue;
        // The push function must leave exactly one value on the stack. lua_rawseti then stores it
        // in the array at -2 and pops it, so the stack is level again for the next slot.
        push(L, i, slot);
        // The counter rises only for chosen slots, so the array has no gaps: slots 0, 2 and 5 land
        // at keys 1, 2 and 3. The key is therefore not the slot index; scripts take that from
        // playerId or racerId in the entry.
        lua_rawseti(L, -2, ++n);
    }
}

// ---- arguments ---------------------------------------------------------------

// The optional local client index (0 or 1) at argument 0; 0 when absent.
// Answers -1 after pushing the error text.
int32_t ReadLocalClient(ScriptCall* call, int32_t& client) {
    // Set before the count is tested, so a call without arguments succeeds with client 0. A nil
    // passed explicitly still counts as an argument and fails the type test. Callers must stop on
    // any nonzero result, since client may then hold a refused number such as 2.
    client = 0;
    if (call->GetCount() < 1) return 0;
    if (call->GetType(0) != ScriptValueType::Number) return call->ErrorBadType(0, "float");
    client = call->GetInt(0);
    if (client != 0 && client != 1) return call->Error("Wrong local client idx %d must be 0 or 1", client);
    return 0;
}

// One number at argument 0, the slot index of a read native.
int32_t ReadIndexArgument(ScriptCall* call, int32_t& index) {
    // Checks the count and type only, not the range. Callers test the range themselves, because
    // some read an entity id this way, where a value beyond the slot count is valid.
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    if (call->GetType(0) != ScriptValueType::Number) return call->ErrorBadType(0, "float");
    index = call->GetInt(0);
    return 0;
}

// The vehicle choice of arguments first..first+3 and the optional skin at
// first+4 (checked by the caller), in a new table.
ScriptDict MakeVehicleChoice(ScriptCall* call, int32_t first) {
    // The table is made in the script server's state, not taken from the call. It is then handed
    // on as a slot's user info, which replaces the table as a whole; these five keys are all that
    // the new one holds.
    ScriptDict choice(GetScriptServer().GetState());
    choice.SetString("vehicle_def", call->GetString(first));
    choice.SetInt("body_grade", call->GetInt(first + 1));
    choice.SetInt("engine_grade", call->GetInt(first + 2));
    choice.SetInt("chassis_grade", call->GetInt(first + 3));
    // With first 0 the skin is argument 4 and needs five arguments; with first 1 it is argument 5
    // and needs six. The count is cast because it is unsigned and first + 4 is signed. The type
    // test lets a nil skin through as if it were absent.
    const bool skin =
        int32_t(call->GetCount()) > first + 4 && call->GetType(first + 4) == ScriptValueType::String;
    // The key is written on both paths, so a skin from an earlier choice is not carried over when
    // the caller gives none.
    choice.SetString("vehicle_skin", skin ? call->GetString(first + 4) : "");
    return choice;
}

// The slot a spectating view follows: slot 1 for the second split-screen
// player, else the preferred local slot (the one a spectator watches) while
// it races, else the local slot (0 without one).
int32_t FollowedSlot(const GameLogic& logic, int32_t client) {
    // Client 1 has a meaning of its own only in split screen. Otherwise both client numbers go on
    // to the same steps below and give the same slot.
    if (logic.IsSplitScreen() && client == 1) return 1;
    const int32_t spectated = logic.GetPlayers().GetPreferredLocalSlot();
    // The range is tested first because there may be no preferred slot, and GetSlot needs a valid
    // index. A preferred slot that is not racing is passed over, so the view falls back to the
    // local one.
    if (IsSlotIndex(spectated) && logic.GetPlayers().GetSlot(spectated).m_kind == kSlotRacing)
        return spectated;
    const int32_t local = logic.GetLocalSlot();
    // Callers use the result in GetSlot without another test, so a negative local slot, as on a
    // host with no local player, is turned into 0.
    return local < 0 ? 0 : local;
}

// ---- the natives -----------------------------------------------------------

// The current on-foot player's script object; nil without one.
int32_t NativeGetCharacter(ScriptCall* call) {
    call->PushObject(GetOnFootPlayerEntity());
    return 0;
}

int32_t NativeGetLocalPlayerVehicle(ScriptCall* call) {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) {
        call->PushNil();
        return 0;
    }
    // Outside split screen the argument is not looked at, so a bad client index raises no error
    // there. The vehicle then comes through GetDefaultPlayerEntity and not straight from the slot
    // record.
    if (!logic->IsSplitScreen()) {
        call->PushObject(logic->GetPlayers().GetDefaultPlayerEntity(logic->GetLocalSlot()));
        return 0;
    }
    int32_t client = 0;
    if (ReadLocalClient(call, client) != 0) return -1;
    // In split screen the client number is itself the slot index: 0 reads slot 0 and 1 reads slot
    // 1. The slot stores an id and not a pointer, so the entity is looked up at each call.
    call->PushObject(EntityId::Get(logic->GetPlayers().GetSlot(client).m_entity));
    return 0;
}

int32_t NativeSetLocalPlayerVehicle(ScriptCall* call) {
    // The arguments are checked before the game logic, so a wrong type raises an error even when
    // no game is running.
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    if (call->GetType(0) != ScriptValueType::Object) return call->ErrorBadType(0, "object");
    Vehicle* vehicle = KyvCast<Vehicle>(call->GetObject(0));
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return 0;
    // A host without a local player has no record to give it to.
    logic->GetPlayers().SetControlVehicle(logic->GetLocalSlot(), vehicle);
    return 0;
}

int32_t NativeGetLocalClientNum(ScriptCall* call) {
    const GameLogic* logic = GetGameLogic();
    // Without a game logic the answer is 0, the same number as for slot 0. With one, the slot goes
    // out as it is and may be negative on a host without a local player.
    call->PushInt(logic ? logic->GetLocalSlot() : 0);
    return 0;
}

int32_t NativeGetSpectatorTargetVehicle(ScriptCall* call) {
    int32_t client = 0;
    // The argument is read before the game logic is fetched, so a wrong client index is an error
    // in the menus too, not only during a game.
    if (ReadLocalClient(call, client) != 0) return -1;
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) {
        call->PushNil();
        return 0;
    }
    // The id in the followed slot is resolved now. FollowedSlot may fall back to 0 without
    // checking that slot, so the slot read here need not be racing.
    call->PushObject(EntityId::Get(logic->GetPlayers().GetSlot(FollowedSlot(*logic, client)).m_entity));
    return 0;
}

int32_t NativeGetSpectatorTargetIdx(ScriptCall* call) {
    int32_t client = 0;
    if (ReadLocalClient(call, client) != 0) return -1;
    const GameLogic* logic = GetGameLogic();
    // Shares FollowedSlot with the vehicle native above, so index and vehicle refer to the same
    // slot as long as nothing changes between the two calls.
    call->PushInt(logic ? FollowedSlot(*logic, client) : 0);
    return 0;
}

int32_t NativeGetAllPlayersInfo(ScriptCall* call) {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return 0;
    // The full form is asked for, so these entries carry place and score, which GetPlayerInfo
    // leaves out. The lambda captures nothing, so it holds nothing that would need cleaning up if
    // Lua leaves early.
    PushSlotArray(call->GetState(), logic->GetPlayers(), IsInGame,
                  [](lua_State* L, int32_t i, const PlayerSlot& slot) { PushPlayerEntry(L, i, slot, true); });
    return 0;
}

int32_t NativeGetPlayerInfo(ScriptCall* call) {
    int32_t index = 0;
    if (ReadIndexArgument(call, index) != 0) return -1;
    // An index outside the slots gives a log line and no result; an empty slot further down gives
    // no result and no log line. Scripts see the same missing value in both cases. Bot slots are
    // accepted.
    if (!IsSlotIndex(index)) {
        NATIVES_LOG_ERROR("GetPlayerInfo(): invalid player idx: %d", index);
        return 0;
    }
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return 0;
    const PlayerSlot& slot = logic->GetPlayers().GetSlot(index);
    if (slot.m_kind == kSlotEmpty) return 0;
    PushPlayerEntry(call->GetState(), index, slot, false);
    return 0;
}

int32_t NativeSV_ChangePlayerUserInfo(ScriptCall* call) {
    if (call->GetCount() < 2) return call->ErrorNotEnough(2);
    if (call->GetType(0) != ScriptValueType::Number) return call->ErrorBadType(0, "float");
    if (call->GetType(1) != ScriptValueType::Table) return call->ErrorBadType(1, "table");
    const int32_t index = call->GetInt(0);
    if (!IsSlotIndex(index)) {
        NATIVES_LOG_ERROR("SV_ChangePlayerUserInfo(): invalid player idx: %d", index);
        return 0;
    }
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return 0;
    // Only the side that is not a client may replace a slot's table through this native. The
    // refusal is logged and the script goes on, while SV_SetRacerVehicleInfo raises an error in
    // the same situation.
    if (logic->IsClient()) {
        NATIVES_LOG_ERROR("SV_ChangePlayerUserInfo(): cannot be called on client");
        return 0;
    }
    SV_ReplacePlayerUserInfo(*logic, index, call->GetTable(1));
    return 0;
}

int32_t NativeChangeLocalPlayerUserInfo(ScriptCall* call) {
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    if (call->GetType(0) != ScriptValueType::Table) return call->ErrorBadType(0, "table");
    // The script's own table goes on whole. SetLocalRacerVehicleInfo ends in the same function but
    // builds a table of vehicle keys first, so a change to that function affects both natives.
    MpChangeLocalPlayerUserInfo(call->GetTable(0));
    return 0;
}

int32_t NativeGetPlayerUserInfo(ScriptCall* call) {
    int32_t index = 0;
    if (ReadIndexArgument(call, index) != 0) return -1;
    if (!IsSlotIndex(index)) {
        NATIVES_LOG_ERROR("GetPlayerUserInfo(): invalid player idx: %d", index);
        return 0;
    }
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return 0;
    const ScriptDict& info = logic->GetPlayers().GetSlot(index).m_userInfo;
    // The slot's kind is not tested, so an empty slot answers a table as well and a script can
    // index the result without a nil test. Writes reach the slot only in the first case, where its
    // own table is pushed.
    if (info.IsValid())
        info.PushValue(call->GetState());
    else
        lua_newtable(call->GetState()); // a stand-in the slot does not keep
    return 0;
}

int32_t NativeGetRacersInfo(ScriptCall* call) {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return 0;
    const RulesStatus* rules = GetRulesStatus();
    // The holder is looked up once before the loop, so every entry is compared with the same slot
    // and at most one carries flagHolder as true.
    const int32_t flagHolder = FlagHolder(rules);
    PushSlotArray(call->GetState(), logic->GetPlayers(), IsRacing,
                  [rules, flagHolder](lua_State* L, int32_t i, const PlayerSlot& slot) {
                      PushRacerEntry(L, i, slot, rules, flagHolder);
                  });
    return 0;
}

int32_t NativeGetRacerInfoByVehicleId(ScriptCall* call) {
    int32_t id = 0;
    // The helper is used here to read an entity id, not a slot index, so no range test follows. An
    // id that matches no racing slot ends the loop and gives the script no result.
    if (ReadIndexArgument(call, id) != 0) return -1;
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return 0;
    const PlayerSlots& players = logic->GetPlayers();
    for (int32_t i = 0; i < PlayerSlots::kSlotCount; ++i) {
        const PlayerSlot& slot = players.GetSlot(i);
        if (slot.m_kind != kSlotRacing || slot.m_entity.value != id) continue;
        // A removed vehicle's id no longer names a racer.
        if (EntityId::Get(slot.m_entity) == nullptr) continue;
        const RulesStatus* rules = GetRulesStatus();
        PushRacerEntry(call->GetState(), i, slot, rules, FlagHolder(rules));
        // The search stops at the first match, so one entry is pushed and not an array.
        return 0;
    }
    return 0;
}

int32_t NativeIsRacerVehicleInfected(ScriptCall* call) {
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    if (call->GetType(0) != ScriptValueType::Object) return call->ErrorBadType(0, "object");
    const Vehicle* vehicle = KyvCast<Vehicle>(call->GetObject(0));
    const RulesStatus* rules = GetRulesStatus();
    const GameLogic* logic = GetGameLogic();
    // The slot stays -1 unless rules, vehicle and game logic are all there. The test slot >= 0
    // below therefore also keeps a null rules pointer from being used; keep that order if the
    // condition is changed.
    int32_t slot = -1;
    if (rules != nullptr && vehicle != nullptr && logic != nullptr)
        slot = logic->GetPlayers().FindSlotByEntity(vehicle->m_id);
    // Not a racer's vehicle: no mode's rules are asked about slot -1.
    call->PushBool(slot >= 0 && rules->IsRacerInfected(slot));
    return 0;
}

int32_t NativeGetFlagHolderVehicle(ScriptCall* call) {
    const RulesStatus* rules = GetRulesStatus();
    const GameLogic* logic = GetGameLogic();
    if (rules == nullptr || logic == nullptr) return 0;
    const int32_t holder = rules->GetFlagHolderRacer();
    // A holder of -1, meaning nobody has the flag, is turned away here before it can be used as a
    // slot index. The script then gets no value at all, as it does when the holder's vehicle no
    // longer exists.
    if (!IsSlotIndex(holder)) return 0;
    BaseEntity* vehicle = EntityId::Get(logic->GetPlayers().GetSlot(holder).m_entity);
    if (vehicle != nullptr) call->PushObject(vehicle);
    return 0;
}

int32_t NativeGetGameFlagEntityId(ScriptCall* call) {
    const RulesStatus* rules = GetRulesStatus();
    call->PushInt(rules ? rules->GetGameFlagEntityId() : -1);
    return 0;
}

int32_t NativeSetLocalRacerVehicleInfo(ScriptCall* call) {
    if (call->GetCount() < 4) return call->ErrorNotEnough(4);
    if (call->GetType(0) != ScriptValueType::String) return call->ErrorBadType(0, "string");
    for (int32_t i = 1; i <= 3; ++i)
        if (call->GetType(i) != ScriptValueType::Number) return call->ErrorBadType(i, "float");
    if (call->GetCount() >= 5) {
        // An explicit nil counts as the fifth argument, so it is allowed by name here, and
        // MakeVehicleChoice treats it as no skin. SV_SetRacerVehicleInfo accepts only a string in
        // that place.
        const ScriptValueType skin = call->GetType(4);
        if (skin != ScriptValueType::Nil && skin != ScriptValueType::String)
            return call->ErrorBadType(4, "string");
    }
    if (GetGameLogic() == nullptr) return 0;
    MpChangeLocalPlayerUserInfo(MakeVehicleChoice(call, 0));
    return 0;
}

int32_t NativeSV_SetRacerVehicleInfo(ScriptCall* call) {
    // The game logic and the client role are tested before the arguments. Without a game even a
    // wrong call passes silently, and on a client the script gets the role error whatever it
    // passed.
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return 0;
    if (logic->IsClient()) return call->Error("This command not allowed on client");
    if (call->GetCount() < 5) return call->ErrorNotEnough(5);
    if (call->GetType(0) != ScriptValueType::Number) return call->ErrorBadType(0, "float");
    if (call->GetType(1) != ScriptValueType::String) return call->ErrorBadType(1, "string");
    for (int32_t i = 2; i <= 4; ++i)
        if (call->GetType(i) != ScriptValueType::Number) return call->ErrorBadType(i, "float");
    const int32_t index = call->GetInt(0);
    // The index is tested before the table is built. Bot slots pass, so the server side can choose
    // a bot's vehicle as well as a player's.
    if (!IsSlotIndex(index)) return call->Error("Wrong racer idx");
    if (call->GetCount() >= 6 && call->GetType(5) != ScriptValueType::String)
        return call->ErrorBadType(5, "string");
    // The slot index takes up argument 0, so the choice starts at 1: definition at 1, grades at 2
    // to 4, skin at 5.
    SV_ReplacePlayerUserInfo(*logic, index, MakeVehicleChoice(call, 1));
    return 0;
}

int32_t NativeGetRacersVehicleInfo(ScriptCall* call) {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return 0;
    // Lists every slot that is not empty, not just the racing ones; the status field tells them
    // apart.
    PushSlotArray(call->GetState(), logic->GetPlayers(), IsInGame, &PushRacerVehicleEntry);
    return 0;
}

int32_t NativeGetRacerVehicleInfo(ScriptCall* call) {
    int32_t index = 0;
    if (ReadIndexArgument(call, index) != 0) return -1;
    if (!IsSlotIndex(index)) {
        NATIVES_LOG_ERROR("GetRacerVehicleInfo(): invalid racer id: %d", index);
        return 0;
    }
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return 0;
    const PlayerSlot& slot = logic->GetPlayers().GetSlot(index);
    // An empty slot gives no result and no log line, unlike a wrong index. A filled slot gives the
    // same fields as an entry of GetRacersVehicleInfo.
    if (slot.m_kind == kSlotEmpty) return 0;
    PushRacerVehicleEntry(call->GetState(), index, slot);
    return 0;
}

int32_t NativeSetGpsTarget(ScriptCall* call) {
    int32_t id = 0;
    if (ReadIndexArgument(call, id) != 0) return -1;
    RulesStatus* rules = GetRulesStatus();
    const GameLogic* logic = GetGameLogic();
    if (rules == nullptr || logic == nullptr) return 0;
    const int32_t racer = logic->GetLocalSlot();
    // The target is stored per racer slot, and only the local one can be set from here. Without a
    // local slot the call does nothing.
    if (!IsSlotIndex(racer)) return 0;
    // A stale id, or -1, clears the target.
    const EntityId target(id);
    rules->SetGpsTargetId(EntityId::Get(target) ? target.value : -1, racer);
    return 0;
}

int32_t NativeGetGpsTarget(ScriptCall* call) {
    const GameLogic* logic = GetGameLogic();
    int32_t racer = logic ? logic->GetLocalSlot() : -1;
    // The argument counts only in split screen; otherwise it is ignored, even with a wrong type,
    // and the local slot is used.
    if (logic != nullptr && logic->IsSplitScreen() && call->GetCount() >= 1) {
        if (call->GetType(0) != ScriptValueType::Number) return call->ErrorBadType(0, "float");
        racer = call->GetInt(0);
        // The limit is the number of player slots, not of all slots, so asking for a bot's target
        // raises an error. The wider IsSlotIndex test further down guards the local slot, which
        // did not pass through here.
        if (racer < 0 || racer >= PlayerSlots::kPlayerSlotCount)
            return call->Error("Invalid player idx %d", racer);
    }
    const RulesStatus* rules = GetRulesStatus();
    int32_t target = -1;
    if (rules != nullptr && IsSlotIndex(racer)) {
        target = rules->GetGpsTargetId(racer);
        // The entity may have been removed since the target was set. The stored id is left alone
        // and only the answer becomes -1, so scripts never receive an id that no longer resolves.
        if (EntityId::Get(EntityId(target)) == nullptr) target = -1;
    }
    call->PushInt(target);
    return 0;
}

// The texts describe the natives to script writers and are not used by the checks in the
// functions, so they must be kept in step by hand when arguments or results change.
constexpr GameNativeRow kPlayerNatives[] = {
    {"GetCharacter", "PlayerCharacter* GetCharacter()", "return the global PlayerCharacter object",
     &NativeGetCharacter},
    {"GetLocalPlayerVehicle", "Vehicle* GetLocalPlayerVehicle()", "return vehicle of first local player",
     &NativeGetLocalPlayerVehicle},
    {"SetLocalPlayerVehicle", "void SetLocalPlayerVehicle( Vehicle* )", "set vehicle for first local player",
     &NativeSetLocalPlayerVehicle},
    {"GetLocalClientNum", "int GetLocalClientNum()", "return local client num", &NativeGetLocalClientNum},
    {"GetSpectatorTargetVehicle", "Vehicle* GetSpectateTargetVehicle( [int localClientIdx])",
     "return spectate target vehicle", &NativeGetSpectatorTargetVehicle},
    {"GetSpectatorTargetIdx", "idx GetSpectatorTargetIdx( [int localClientIdx])",
     "return spectate target racer idx", &NativeGetSpectatorTargetIdx},
    {"GetAllPlayersInfo", "table GetAllPlayersInfo()", "Returns information about all active players",
     &NativeGetAllPlayersInfo},
    {"GetPlayerInfo", "table GetPlayerInfo( int playerIdx )",
     "Returns information about connected player with specified index", &NativeGetPlayerInfo},
    {"SV_ChangePlayerUserInfo", "void SV_ChangePlayerUserInfo( int client, table data )",
     "change Player's userInfo for specified client", &NativeSV_ChangePlayerUserInfo},
    {"ChangeLocalPlayerUserInfo", "void ChangeLocalPlayerUserInfo( table data )",
     "change Player's userInfo for local client", &NativeChangeLocalPlayerUserInfo},
    {"GetPlayerUserInfo", "table GetPlayerUserInfo( int client )",
     "get Player's custom data for specified client (do not modify!)", &NativeGetPlayerUserInfo},
    {"GetRacersInfo", "table GetRacersInfo()", "Returns information about active racers",
     &NativeGetRacersInfo},
    {"GetRacerInfoByVehicleId", "table GetRacerInfo()", "", &NativeGetRacerInfoByVehicleId},
    {"IsRacerVehicleInfected", "bool IsRacerVehicleInfected( Vehicle* )",
     "Return true if racer vehicle is infected (only in Gameplay Ravock)", &NativeIsRacerVehicleInfected},
    {"GetFlagHolderVehicle", "Vehicle* GetFlagHolderVehicle()",
     "Return a flag holder vehicle (in gameplay 'Capture Flag' and 'Return Flag'",
     &NativeGetFlagHolderVehicle},
    {"GetGameFlagEntityId", "int GetGameFlagEntityId()", "Returns gameplay flag entity id",
     &NativeGetGameFlagEntityId},
    {"SetLocalRacerVehicleInfo",
     "void SetLocalRacerVehicleInfo( string vehDefName, int body, int engine, int chassis, string skinName )",
     "Set desired racer's vehicle settings for local player", &NativeSetLocalRacerVehicleInfo},
    {"SV_SetRacerVehicleInfo",
     "void SV_SetRacerVehicleInfo( int clientNum, string vehDefName, int body, int engine, int chassis, "
     "string "
     "skinName )",
     "Set desired racer's vehicle settings for local player", &NativeSV_SetRacerVehicleInfo},
    {"GetRacersVehicleInfo", "void GetRacersVehicleInfo()",
     "Returns information about connected racer vehicle", &NativeGetRacersVehicleInfo},
    {"GetRacerVehicleInfo", "table GetRacerVehicleInfo( int racerIdx )",
     "Returns information about connected racer vehicle with specified index", &NativeGetRacerVehicleInfo},
    {"SetGpsTarget", "void SetGpsTarget( int id )", "Set the entity (by Id) the GPS-arrow is pointing to",
     &NativeSetGpsTarget},
    {"GetGpsTarget", "int GetGpsTarget( int playerIdx )", "Returns the entity the GPS-arrow is pointing to",
     &NativeGetGpsTarget},
};

} // namespace

GameNativeFamily GetPlayerNatives() {
    // Both values come from the same array, so the count follows when rows are added or removed.
    return {kPlayerNatives, sizeof(kPlayerNatives) / sizeof(kPlayerNatives[0])};
}

} // namespace kyv::ai
