// Player slots, the local players and the control records' pads.
#include "world/game/PlayerSlots.h"

#include <cmath>

#include "core/BinaryBuffer.h"
#include "core/ImpulseSystem.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/RulesStatus.h"
#include "world/vehicles/PlayerDriving.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// Keeps the table of player and bot slots and the control records that drive the players'
// vehicles, and reaches rules, network state, pads and vehicles through a replaceable services
// object, by default the shared one built here. Each frame's input takes two steps:
// UpdateLocalViews reads pads into records, then UpdatePlayerViews ties the record to the vehicle
// of the slot with the same index and applies it. Slots and records hold entity ids rather than
// pointers, so a vehicle is looked up again at each use and may be gone.
PlayerSlotsServices& DefaultPlayerSlotsServices() {
    static PlayerSlotsServices services;
    return services;
}

} // namespace

// ---------------------------------------------------------------------------
// The default rules calls: the current rules when there are any.

bool PlayerSlotsServices::HasRules() {
    return GetRulesStatus() != nullptr;
}

void PlayerSlotsServices::OnAddRacer(int32_t slot) {
    if (RulesStatus* rules = GetRulesStatus()) rules->OnAddRacer(slot);
}

void PlayerSlotsServices::OnRemoveRacer(int32_t slot) {
    if (RulesStatus* rules = GetRulesStatus()) rules->OnRemoveRacer(slot);
}

// The default pad input: the input system when it exists.

int32_t PlayerSlotsServices::GetPrimaryPad() {
    const ImpulseSystem* input = ImpulseSystem::Get();
    // Without an input system pad 0 counts as the primary one.
    return input ? input->GetPrimaryPad() : 0;
}

int32_t PlayerSlotsServices::GetSecondaryPad() {
    const ImpulseSystem* input = ImpulseSystem::Get();
    // A negative answer means no secondary pad is chosen, which makes controller mode 2 in
    // AssignSplitScreenInput search for one.
    return input ? input->GetSecondaryPad() : -1;
}

void PlayerSlotsServices::SetSecondaryPad(int32_t pad) {
    if (ImpulseSystem* input = ImpulseSystem::Get()) input->SetSecondaryPad(pad);
}

bool PlayerSlotsServices::IsPadConnected(int32_t pad) {
    return IsXInputPadConnected(pad);
}

void PlayerSlotsServices::ReadGamepad(PlayerControl& record) {
    // The ai:: qualifier selects the free function; the bare name would find this method and call
    // itself without end.
    ai::ReadGamepad(record);
}

void PlayerSlotsServices::ApplyToVehicle(PlayerControl& record, bool handleActions) {
    ai::ApplyToVehicle(record, handleActions);
}

void PlayerSlotsServices::SetPlayerControl(BaseEntity* vehicle, bool on) {
    // An entity that is not a Vehicle fails the cast and is ignored.
    if (Vehicle* truck = KyvCast<Vehicle>(vehicle)) truck->SetPlayerControl(on);
}

// ---------------------------------------------------------------------------

PlayerSlots::PlayerSlots() : m_services(&DefaultPlayerSlotsServices()) {
    // Forced, so all slots start empty and the services are not asked about the host.
    ResetPlayerSlots(true);
}

// The pointer is kept as given, so the caller's object must outlive its use here; null brings back
// the default.
void PlayerSlots::SetServices(PlayerSlotsServices* services) {
    m_services = services ? services : &DefaultPlayerSlotsServices();
}

BaseEntity* PlayerSlots::SlotEntity(int32_t slot) const {
    // The range check comes before the indexing, so callers may pass an unset slot such as -1 and
    // get null.
    return IsSlot(slot) ? EntityId::Get(m_slots[slot].m_entity) : nullptr;
}

bool PlayerSlots::SetPlayerSlot(int32_t slot, const char* name, bool noVehicle) {
    if (!IsSlot(slot)) return false;
    PlayerSlot& entry = m_slots[slot];
    entry.m_name.Assign(name ? name : "");
    entry.m_ready = false;
    // With two racers in other slots, a new racer gets number 3, while an entry without a vehicle
    // is not counted and gets 2.
    entry.m_kind = noVehicle ? kSlotNoVehicle : kSlotRacing;
    // Counted after the kind is set: a racer's number counts itself.
    entry.m_number = CountActivePlayers();
    entry.m_handicap = 0.0f;
    entry.m_handicap2 = 0.0f;
    // The slot's index alone decides this: the slots after the player slots belong to bots.
    entry.m_bot = slot >= kPlayerSlotCount;
    if (m_services->HasRules()) m_services->OnAddRacer(slot);
    return true;
}

bool PlayerSlots::ClearPlayerSlot(int32_t slot) {
    if (!IsSlot(slot)) return false;
    PlayerSlot& entry = m_slots[slot];
    entry.m_kind = kSlotEmpty;
    entry.m_userInfo.Release();
    // The entity is looked up while the slot still holds its id; clearing the id first would leave
    // the vehicle in the world.
    if (BaseEntity* entity = EntityId::Get(entry.m_entity)) entity->Remove();
    entry.m_entity = kNoEntity;
    entry.m_name.Assign("");
    entry.m_color = kSlotUnsetColor;
    // A client's rules follow the server's racers; only the server drops one.
    if (m_services->HasRules() && !m_services->IsNetworkClient()) m_services->OnRemoveRacer(slot);
    return true;
}

// Entities are only forgotten here, not removed as in ClearPlayerSlot. Names and user info are
// left as they are.
void PlayerSlots::ResetPlayerSlots(bool force) {
    // Asked once: the host's state does not change during the reset.
    const bool hostUp = !force && m_services->IsHostOpen() && m_services->GetHostState() > 1;
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        PlayerSlot& entry = m_slots[slot];
        entry.m_entity = kNoEntity;
        entry.m_number = 0;
        entry.m_place = 0;
        entry.m_score = 0.0f;
        entry.m_scoreTime = 0.0f;
        entry.m_handicap = 0.0f;
        entry.m_handicap2 = 0.0f;
        entry.m_bot = false;
        entry.m_ready = false;
        entry.m_color = kSlotUnsetColor;
        // Bot slots have no connection to keep, so they are emptied even when the reset is not
        // forced.
        if (force || slot >= kPlayerSlotCount) {
            entry.m_kind = kSlotEmpty;
        } else if (entry.m_kind != kSlotEmpty) {
            // A client still connected waits for the next level in kind 1.
            entry.m_kind = hostUp && m_services->IsConnectionInUse(slot) ? kSlotConnected : kSlotEmpty;
        }
    }
}

// The order and width of these fields must match the reads in RestoreState; a field added to one
// has to be added to the other at the same place.
bool PlayerSlots::SaveState(BinaryBuffer& image) const {
    bool ok = true;
    for (const PlayerSlot& entry : m_slots) {
        // A failed write skips the rest of its entry, but later entries are still tried; the
        // trailing ok keeps the earlier failure in the result.
        ok = image.WriteValue(entry.m_kind) && image.WriteString(entry.m_name.c_str()) &&
             image.WriteByte(entry.m_ready ? 1 : 0) && image.WriteValue(entry.m_number) &&
             image.WriteValue(entry.m_place) && image.WriteValue(entry.m_score) &&
             image.WriteValue(entry.m_scoreTime) && image.WriteValue(entry.m_handicap) &&
             image.WriteValue(entry.m_handicap2) && image.WriteValue(entry.m_color) &&
             image.WriteByte(entry.m_bot ? 1 : 0) && image.WriteValue(entry.m_entity.value) &&
             image.WriteValue(entry.m_loadState) && ok;
    }
    return ok;
}

bool PlayerSlots::RestoreState(BinaryBuffer& image) {
    struct Saved {
        int32_t kind = 0;
        char name[32] = {};
        uint8_t ready = 0;
        int32_t number = 0;
        int32_t place = 0;
        float score = 0.0f, scoreTime = 0.0f, handicap = 0.0f, handicap2 = 0.0f;
        uint32_t color = 0;
        uint8_t bot = 0;
        int32_t entity = -1;
        int32_t loadState = 0;
    };
    // Everything is read and checked in this local copy first, so an image that is cut short or
    // out of range returns false with no slot changed.
    Saved saved[kSlotCount];
    for (Saved& entry : saved) {
        if (!image.ReadValue(entry.kind) || !image.ReadCString(entry.name, sizeof(entry.name)) ||
            !image.ReadByte(entry.ready) || !image.ReadValue(entry.number) || !image.ReadValue(entry.place) ||
            !image.ReadValue(entry.score) || !image.ReadValue(entry.scoreTime) ||
            !image.ReadValue(entry.handicap) || !image.ReadValue(entry.handicap2) ||
            !image.ReadValue(entry.color) || !image.ReadByte(entry.bot) || !image.ReadValue(entry.entity) ||
            !image.ReadValue(entry.loadState))
            return false;
        // NaN and infinity are refused here, before they can reach scores or handicaps.
        const bool finite = std::isfinite(entry.score) && std::isfinite(entry.scoreTime) &&
                            std::isfinite(entry.handicap) && std::isfinite(entry.handicap2);
        // Place 0 is valid because a reset slot holds it; the highest place equals the number of
        // slots.
        if (entry.kind < kSlotEmpty || entry.kind > kSlotRacing || entry.place < 0 ||
            entry.place > kSlotCount || !finite)
            return false;
    }
    for (int32_t i = 0; i < kSlotCount; ++i) {
        PlayerSlot& entry = m_slots[i];
        const Saved& from = saved[i];
        entry.m_kind = from.kind;
        entry.m_name.Assign(from.name);
        entry.m_ready = from.ready != 0;
        entry.m_number = from.number;
        entry.m_place = from.place;
        entry.m_score = from.score;
        entry.m_scoreTime = from.scoreTime;
        entry.m_handicap = from.handicap;
        entry.m_handicap2 = from.handicap2;
        entry.m_color = from.color;
        entry.m_bot = from.bot != 0;
        entry.m_entity = EntityId(from.entity);
        entry.m_loadState = from.loadState;
    }
    return true;
}

// Covers bot slots too, but not slots that are merely connected or have no vehicle.
int32_t PlayerSlots::CountActivePlayers() const {
    int32_t count = 0;
    for (const PlayerSlot& entry : m_slots) count += entry.m_kind == kSlotRacing ? 1 : 0;
    return count;
}

// Unlike CountActivePlayers this leaves out the bots and takes every kind but empty, so a
// connected client without a vehicle counts.
int32_t PlayerSlots::CountPlayers() const {
    int32_t count = 0;
    for (int32_t slot = 0; slot < kPlayerSlotCount; ++slot) count += m_slots[slot].m_kind != kSlotEmpty ? 1 : 0;
    return count;
}

bool PlayerSlots::IsLocalPlayerEntity(const BaseEntity* entity, int32_t localSlot, bool splitScreen) const {
    // A null entity has id -1, which every slot without a vehicle holds too.
    if (!entity) return false;
    // Split screen always uses slots 0 and 1, whatever localSlot says.
    if (splitScreen) return entity->m_id == m_slots[0].m_entity || entity->m_id == m_slots[1].m_entity;
    return IsSlot(localSlot) && entity->m_id == m_slots[localSlot].m_entity;
}

bool PlayerSlots::IsOtherPlayerEntity(const BaseEntity* entity, int32_t localSlot) const {
    if (!entity) return false;
    for (int32_t slot = 0; slot < kPlayerSlotCount; ++slot) {
        // The first slot holding the id decides; a bot's vehicle is never found, since only player
        // slots are searched.
        if (m_slots[slot].m_entity == entity->m_id) return slot != localSlot;
    }
    return false;
}

// The second split-screen view shows slot 1. Otherwise the preferred slot wins while it is racing,
// then the local slot, with a negative one read as slot 0.
BaseEntity* PlayerSlots::GetLocalPlayerEntity(int32_t view, int32_t localSlot, bool splitScreen) const {
    if (view == 1 && splitScreen) return SlotEntity(1);
    if (IsSlot(m_preferredLocalSlot) && m_slots[m_preferredLocalSlot].m_kind == kSlotRacing)
        return SlotEntity(m_preferredLocalSlot);
    return SlotEntity(localSlot < 0 ? 0 : localSlot);
}

int32_t PlayerSlots::FindSlotByEntity(EntityId id) const {
    // Without this check a search for no entity would match the first slot that has no vehicle.
    if (id.IsNone()) return -1;
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        if (m_slots[slot].m_entity == id) return slot;
    return -1;
}

BaseEntity* PlayerSlots::GetDefaultPlayerEntity(int32_t localSlot) const {
    return SlotEntity(localSlot);
}

void PlayerSlots::SetRecordVehicle(PlayerControl& record, BaseEntity* vehicle) {
    const EntityId id = vehicle ? vehicle->m_id : kNoEntity;
    // Called every frame by UpdatePlayerViews, so an unchanged vehicle must end here; player
    // control is switched only on a change.
    if (record.m_vehicle == id) return;
    // The old vehicle is released before the new one is taken; one that no longer exists is
    // skipped.
    if (BaseEntity* previous = EntityId::Get(record.m_vehicle)) m_services->SetPlayerControl(previous, false);
    if (vehicle) m_services->SetPlayerControl(vehicle, true);
    record.m_vehicle = id;
}

// A null vehicle detaches the record and releases the vehicle it held.
bool PlayerSlots::SetControlVehicle(int32_t record, BaseEntity* vehicle) {
    if (record < 0 || record >= kControlCount) return false;
    SetRecordVehicle(m_controls[record], vehicle);
    return true;
}

void PlayerSlots::UpdatePlayerViews(int32_t localSlot) {
    if (!m_services->IsNetworkClient()) {
        for (int32_t slot = 0; slot < kPlayerSlotCount; ++slot) {
            BaseEntity* vehicle = SlotEntity(slot);
            // A slot without a live vehicle leaves its record alone.
            if (!vehicle) continue;
            SetRecordVehicle(m_controls[slot], vehicle);
            m_services->ApplyToVehicle(m_controls[slot], true);
        }
        return;
    }
    // A client drives its own vehicle locally only while control prediction is on.
    if (m_services->GetControlPrediction() == 0) return;
    if (localSlot < 0 || localSlot >= kControlCount) return;
    if (BaseEntity* vehicle = SlotEntity(localSlot)) {
        SetRecordVehicle(m_controls[localSlot], vehicle);
        // False leaves the one-shot actions unhandled here; WriteNet carries the respawn request
        // and the toggle to the server, which applies its records with true.
        m_services->ApplyToVehicle(m_controls[localSlot], false);
    }
}

void PlayerSlots::UpdateLocalViews(int32_t localSlot, bool splitScreen) {
    if (localSlot < 0) return;
    if (splitScreen) {
        m_services->ReadGamepad(m_controls[0]);
        m_services->ReadGamepad(m_controls[1]);
        return;
    }
    // Slots 8 and up have no control record.
    if (localSlot < kControlCount) m_services->ReadGamepad(m_controls[localSlot]);
}

bool PlayerSlots::DecideSplitScreen(bool requested, bool networkGame, int32_t padCount, int32_t controllerMode) {
    if (!requested || networkGame) return false;
    // Mode 2 needs a pad for each player, the other modes one, as the keyboard serves the other
    // player. With one pad connected, mode 0 splits the screen and mode 2 does not.
    return padCount >= (controllerMode == 2 ? 2 : 1);
}

void PlayerSlots::AssignSplitScreenInput(bool splitScreen, int32_t controllerMode, int32_t padCount) {
    PlayerControl& first = m_controls[0];
    PlayerControl& second = m_controls[1];
    const int32_t primary = m_services->GetPrimaryPad();
    if (!splitScreen) {
        // A changed pad makes AssignPad clear the whole record, vehicle id included, so the next
        // UpdatePlayerViews ties the vehicle to it again.
        first.AssignPad(primary, kControlDigitalAndPad);
        second.AssignPad(0, kControlDigitalAndPad);
        return;
    }
    switch (controllerMode) {
    case 1:
        first.AssignPad(primary, kControlPadOnly);
        // Mode 1 is the reverse of mode 0: the first player has the pad and the second the
        // keyboard.
        second.AssignPad(kNoPad, kControlDigital);
        return;
    case 2: {
        // A secondary pad already chosen is kept. Otherwise the lowest connected pad other than
        // the primary is taken: with primary 0 and pads 0 and 2 connected, pad 2.
        if (m_services->GetSecondaryPad() < 0 && padCount >= 2) {
            for (int32_t pad = 0; pad < kPadCount; ++pad) {
                if (pad == primary || !m_services->IsPadConnected(pad)) continue;
                m_services->SetSecondaryPad(pad);
                break;
            }
        }
        first.AssignPad(primary, kControlDigitalAndPad);
        // Asked again because the search may just have set it; if it is still -1, that equals
        // kNoPad and the second record reads no pad.
        second.AssignPad(m_services->GetSecondaryPad(), kControlPadOnly);
        return;
    }
    default:
        // Mode 0: the keyboard for the first player, the pad for the second.
        first.AssignPad(kNoPad, kControlDigital);
        second.AssignPad(primary, kControlPadOnly);
        return;
    }
}

} // namespace kyv::ai
