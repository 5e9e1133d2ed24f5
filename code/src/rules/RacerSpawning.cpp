// The racers' vehicles: placing the local players and the bots at the sorted
// start points, the start point of a late joiner, and the precache of the
// network players' vehicles.
#include "rules/RacerSpawning.h"

#include <algorithm>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/StringUtils.h"
#include "physics/PhysicsOverlap.h"
#include "render/ModelInstance.h"
#include "render/RenderModel.h"
#include "rules/GameplayRules.h"
#include "rules/RacerRoster.h"
#include "rules/RulesFactory.h"
#include "script/ScriptServer.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/SpawnSpot.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelQueue.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// Indexed by the local player's number, which SpawnRacerVehicles also uses as the player slot and
// as the start point.
constexpr const char* kPlayerVehicleNames[2] = {"playerVeh", "playerVeh2"};
// Network games race fully upgraded vehicles unless a record says otherwise.
constexpr int32_t kNetworkGrade = 5;
// All body kinds (static and dynamic) in the overlap test.
constexpr uint32_t kOverlapAllKinds = 3u;

// The fallback covers a missing key or a null string only; a string stored empty comes back empty.
// The result is a copy, so callers can hold it while the record changes.
FixedString<59> UserInfoString(const ScriptDict& info, const char* key, const char* fallback) {
    const char* text = nullptr;
    return FixedString<59>(info.GetString(key, text) && text != nullptr ? text : fallback);
}

// With a container the rename goes through it by entity id; the name field is written directly
// only when there is none.
void NameEntity(BaseEntity& entity, const char* name) {
    if (EntityContainer* container = GetEntityContainer())
        container->SetEntityName(entity.m_id, name);
    else
        entity.m_name.Assign(name);
}

// The grades (default grade where the record has none) and the skin (none
// for an empty name).
void DressVehicle(Vehicle& vehicle, const ScriptDict& info, int32_t defaultGrade, const char* skin) {
    // The grade is reset to the default for each upgrade, so a key the record lacks does not
    // inherit the grade of the one before it.
    for (int32_t slot = 0; slot < 3; ++slot) {
        int32_t grade = defaultGrade;
        info.GetInt(kRacerGradeKeys[slot], grade);
        vehicle.SetUpgradeGrade(slot, grade);
    }
    if (!StrIsEmpty(skin)) vehicle.SetSkin(skin);
}

void PlaceAt(Vehicle& vehicle, SpawnSpot& spot) {
    vehicle.SetPosDir(spot.ComputeSpawnDir(), spot.GetWorldPosition());
}

// Without a model instance the result is -1, which equals no skin index, so the bots' paint
// comparison then finds no clash.
int32_t SelectedSkin(const BaseEntity& entity) {
    return entity.m_modelInstance != nullptr ? entity.m_modelInstance->GetSelectedSkin() : -1;
}

// The career's answers of the script table Profile for the first player.
void ApplyCareerProfile(Vehicle& vehicle) {
    // The two answers are independent: a method that is missing or fails leaves its part of the
    // vehicle as it was and does not stop the other.
    ScriptDict profile;
    if (!GetScriptServer().GetGlobals().GetTable("Profile", profile)) return;
    if (profile.BeginMethodCall("GetTeamId")) {
        profile.PushArgInt(0);
        int32_t team = 0;
        if (profile.EndCallInt(team)) vehicle.CheckTeamId(team);
    }
    if (profile.BeginMethodCall("GetAwardMask")) {
        profile.PushArgInt(0);
        int32_t mask = 0;
        if (profile.EndCallInt(mask)) vehicle.m_awardKits = mask;
    }
}

// Any step that fails, or an empty answer, ends this quietly, and no driver is spawned here.
void SpawnProfileDriver(Vehicle& vehicle) {
    ScriptDict profile;
    if (!GetScriptServer().GetGlobals().GetTable("Profile", profile)) return;
    if (!profile.BeginMethodCall("GetDriverDef")) return;
    profile.PushArgInt(0);
    const char* text = nullptr;
    if (!profile.EndCallString(text) || StrIsEmpty(text)) return;
    const FixedString<59> driver(text); // the answer lives only until the state runs again
    vehicle.SpawnDriver(driver.c_str());
}

} // namespace

// Local players go first, each at the start point of its own number, then the bots take the next
// free points. Both passes read the records that PrepareLocalRacer and PrepareBots fill, so those
// have to be ready before this runs. Without a start point nothing is spawned.
void GameplayRules::SpawnRacerVehicles() {
    GameLogic* logic = GetGameLogic();
    const int32_t spotCount = SpawnSpot::GetCount();
    if (logic == nullptr || spotCount == 0) return;
    // Start01 before Start02: the level's designer numbers the grid.
    SpawnSpot::SortByName();
    PlayerSlots& players = logic->GetPlayers();
    const bool networkGame = logic->IsMultiplayer();
    const int32_t defaultGrade = networkGame ? kNetworkGrade : 0;
    // Marks start points by their sorted index, so the order must not change between the sort
    // above and the last placement.
    bool taken[SpawnSpot::kMaxSpots] = {};

    int32_t localPlaced = 0;
    FixedString<59> playerDef;
    int32_t playerSkin = -1;
    // A test run places no local vehicle: localPlaced stays 0, playerDef stays empty and the bots
    // begin at the first start point.
    if (!LevelQueue_IsTestRun()) {
        // The second player needs both split screen and a second start point; the return above
        // already guarantees the first one.
        const int32_t locals = logic->IsSplitScreen() && spotCount >= 2 ? 2 : 1;
        for (int32_t local = 0; local < locals; ++local) {
            PlayerSlot& slot = players.GetSlot(local);
            const FixedString<59> def = UserInfoString(slot.m_userInfo, "vehicle_def", kDefaultVehicleDef);
            Vehicle* vehicle = SpawnVehicleByDefName(def.c_str());
            if (vehicle == nullptr) {
                KYV_LOG_ERROR("Can not spawn vehicle for player from def '%s'", def.c_str());
                continue;
            }
            NameEntity(*vehicle, kPlayerVehicleNames[local]);
            const FixedString<59> skin = UserInfoString(slot.m_userInfo, "vehicle_skin", "");
            DressVehicle(*vehicle, slot.m_userInfo, defaultGrade, skin.c_str());
            if (local == 0) {
                if (!m_careerLevel.IsEmpty()) ApplyCareerProfile(*vehicle);
                SpawnProfileDriver(*vehicle);
            }
            SpawnSpot* spot = SpawnSpot::Get(local);
            PlaceAt(*vehicle, *spot);
            taken[local] = true;
            ++localPlaced;
            slot.m_color = PickFreeRacerColor(-1);
            slot.m_entity = vehicle->m_id;
            if (local == 0) {
                playerDef = def;
                // Read back from the model after DressVehicle, so it is the skin the vehicle
                // really wears, even when the record names none.
                playerSkin = SelectedSkin(*vehicle);
                SeatLocalPlayer();
            } else {
                // Copied first, so the argument does not point into the slot that the call fills.
                const FixedString<32> name = slot.m_name;
                players.SetPlayerSlot(local, name.c_str(), false);
            }
        }
    }

    // The bots fill the start points left, up to the field's size.
    if (m_botCount < 1) return;
    // The field counts everybody, so remote players and placed locals are taken off it. For
    // example, 8 start points, a player maximum of 6, 2 remote players, 1 local and m_botCount 5
    // give min(6 - 2 - 1, 5) = 3 bots. A result of zero or less simply skips the loop.
    int32_t limit = std::min(spotCount, kMaxBots);
    int32_t remotes = 0;
    if (networkGame) {
        limit = std::min(limit, std::max(g_svMaxPlayers.GetInt(), 2));
        for (int32_t slot = 1; slot < kHumanRacerCount; ++slot)
            if (players.GetSlot(slot).m_kind != kSlotEmpty) ++remotes;
    }
    const int32_t botLimit = std::min(limit - remotes - localPlaced, m_botCount);
    EntityContainer* container = GetEntityContainer();
    int32_t placed = 0;
    int32_t nextSpot = localPlaced;
    // k walks the bot records while placed counts successes only. An empty record or a failed
    // spawn therefore moves on to the next record without using up a start point or a place in the
    // field.
    for (int32_t k = 0; k < kMaxBots && placed < botLimit; ++k) {
        while (nextSpot < spotCount && taken[nextSpot]) ++nextSpot;
        if (nextSpot >= spotCount) break;
        const int32_t slotIndex = kMaxBots + k;
        PlayerSlot& slot = players.GetSlot(slotIndex);
        const FixedString<59> def = UserInfoString(slot.m_userInfo, "vehicle_def", "");
        if (def.IsEmpty()) continue;
        BaseEntity* entity =
            container != nullptr ? container->SpawnEntityByDefName(nullptr, def.c_str()) : nullptr;
        Vehicle* vehicle = KyvCast<Vehicle>(entity);
        if (vehicle == nullptr || vehicle->IsRemoved()) {
            // A definition may yield an entity that is not a vehicle; it is removed so that it
            // does not stay behind in the level.
            if (entity != nullptr && !entity->IsRemoved()) entity->Remove();
            KYV_LOG_FATAL("Cannot create vehicle for bot from def %s", def.c_str());
            continue;
        }
        if (slot.m_name.IsEmpty()) slot.m_name = PickFreeBotNickName();
        const FixedString<32> name = slot.m_name;
        NameEntity(*vehicle, name.c_str());

        FixedString<59> skin = UserInfoString(slot.m_userInfo, "vehicle_skin", "");
        const RenderModel* model = vehicle->GetModel();
        const int32_t skins = model != nullptr && model->skins != nullptr ? int32_t(model->skinCount) : 0;
        if (skin.IsEmpty() && skins > 0) {
            // Consecutive bot slots get consecutive skins: with 4 skins, slots 8, 9, 10 and 11
            // pick 1, 2, 3 and 0.
            int32_t pick = (slotIndex - 7) % skins;
            // A bot in the player's vehicle never wears the player's paint.
            if (skins > 1 && def == playerDef && pick == playerSkin)
                pick = (Rand() % (skins - 1) + pick + 1) % skins;
            skin.Assign(model->skins[pick].name.c_str());
            // Stored in the record, so a later spawn from it finds a skin and does not pick again.
            slot.m_userInfo.SetString("vehicle_skin", skin.c_str());
        }
        DressVehicle(*vehicle, slot.m_userInfo, defaultGrade, skin.c_str());
        SpawnSpot* spot = SpawnSpot::Get(nextSpot);
        PlaceAt(*vehicle, *spot);
        taken[nextSpot] = true;
        vehicle->m_aiBoostAllowed = slot.m_userInfo.GetBoolDef("boost_allowed", true);

        slot.m_color = PickFreeRacerColor(-1);
        slot.m_entity = vehicle->m_id;
        // Filling the slot clears its handicap; the bot keeps the one its
        // record was given.
        const float handicap = slot.m_handicap;
        players.SetPlayerSlot(slotIndex, name.c_str(), false);
        slot.m_handicap = handicap;
        ++placed;
    }
}

// Works from the records alone and needs no spawned vehicles. Outside network games and in the
// lobby it does nothing.
void GameplayRules::OnPrecache() {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !logic->IsMultiplayer() || IsLobby()) return;
    const PlayerSlots& players = logic->GetPlayers();
    for (int32_t racer = 0; racer < kRacerCount; ++racer) {
        const PlayerSlot& slot = players.GetSlot(racer);
        if (slot.m_kind == kSlotEmpty) continue;
        const FixedString<59> def = UserInfoString(slot.m_userInfo, "vehicle_def", "");
        if (def.IsEmpty()) continue;
        uint32_t grades[3] = {};
        for (int32_t i = 0; i < 3; ++i) {
            int32_t grade = 0;
            slot.m_userInfo.GetInt(kRacerGradeKeys[i], grade);
            // Clamped before the cast, since -1 would otherwise turn into 4294967295.
            grades[i] = uint32_t(std::max(grade, 0));
        }
        const FixedString<59> skin = UserInfoString(slot.m_userInfo, "vehicle_skin", "");
        PrecacheVehicleDef(def.c_str(), grades[0], grades[1], grades[2], skin.c_str());
    }
}

// Takes the first start point, in their current order, whose surrounding sphere overlaps nothing.
// When all are blocked or there are none, it falls back to a place behind the default player's
// entity, which is not tested for overlap. Without that entity it returns false and leaves out
// untouched.
bool FindSpawnPosition(Matrix4& out) {
    for (int32_t i = 0; i < SpawnSpot::GetCount(); ++i) {
        SpawnSpot* spot = SpawnSpot::Get(i);
        const Vec3 position = spot->GetWorldPosition();
        if (PhysicsShared_TestSphere(position, kSpawnClearRadius, kOverlapAllKinds, kSpawnClearMask, false))
            continue;
        out = Matrix4::FromDirection(spot->ComputeSpawnDir());
        out.SetTranslation(position);
        return true;
    }
    const GameLogic* logic = GetGameLogic();
    BaseEntity* host =
        logic != nullptr ? logic->GetPlayers().GetDefaultPlayerEntity(logic->GetLocalSlot()) : nullptr;
    if (host == nullptr) return false;
    const Vec3 forward = host->GetDir();
    // The offset uses only the horizontal heading, so a host pitched on a slope does not shift the
    // place up or down. A host at (100, 0, 50) facing (0, 0, 1) gives (100, 5, 40). The rotation
    // still follows the full direction.
    const Vec3 back = Vec3::MakeHorizontalDir(forward.x, forward.z);
    out = Matrix4::FromDirection(forward);
    out.SetTranslation(host->GetWorldPosition() - back * 10.0f + Vec3{0.0f, 5.0f, 0.0f});
    return true;
}

} // namespace kyv::ai
