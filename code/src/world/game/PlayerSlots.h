#pragma once
// Player slots and local views: the sixteen participants of a game (slots 0
// to 7 players, 8 to 15 bots), the eight control records paired with slots
// 0 to 7, and the preferred local slot. The game logic owns one PlayerSlots
// and keeps the local slot (-1 on a host without a local player) and the
// split-screen flag itself; the operations that depend on them take them as
// arguments.
//
// What the slots ask of the network game, the gameplay rules, the input
// system and the vehicles goes through PlayerSlotsServices; its defaults are
// a game without host, client or rules and without vehicles (what the slots'
// own tests run on).
//
// Entities are held by id only; a slot's entity that no longer resolves
// counts as none. Slot and record indices outside their ranges are refused.
// Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "script/ScriptDict.h"
#include "world/entity/EntityId.h"
#include "world/game/PlayerControl.h"

namespace kyv {
class BinaryBuffer;
}

namespace kyv::ai {

class BaseEntity;

// How far a participant has joined (PlayerSlot::m_kind).
inline constexpr int32_t kSlotEmpty = 0;
inline constexpr int32_t kSlotConnected = 1; // a network client accepted, or kept when a level is left
inline constexpr int32_t kSlotLoading = 2;   // the host sent it the level
inline constexpr int32_t kSlotNoVehicle = 3; // in the game without a vehicle
inline constexpr int32_t kSlotRacing = 4;    // in the game with its vehicle: an active player

// How far a slot's network client has loaded the level (PlayerSlot::m_loadState).
inline constexpr int32_t kSlotLoadNone = 0;
inline constexpr int32_t kSlotLoadLoading = 1; // the host sent it the level
inline constexpr int32_t kSlotLoadInGame = 2;  // its player record came after its load

inline constexpr uint32_t kSlotUnsetColor = 0xFF000000u;

struct PlayerSlot {
    FixedString<32> m_name;
    bool m_ready = false;
    int32_t m_kind = kSlotEmpty;
    ScriptDict m_userInfo;
    int32_t m_number = 0; // racing slots when the slot was set, itself included
    int32_t m_place = 0;  // race position, kept by the gameplay rules
    float m_score = 0.0f; // kept by the gameplay rules
    float m_scoreTime = 0.0f; // game time of the last score change (breaks ties of places)
    float m_handicap = 0.0f;
    float m_handicap2 = 0.0f; // cleared with the handicap
    uint32_t m_color = kSlotUnsetColor;
    bool m_bot = false;
    EntityId m_entity;
    // How far the slot's network client has loaded the level; 1 or less: not
    // yet (the rules' ready check waits for it).
    int32_t m_loadState = 0;
};

// What the slots ask of the rest of the game. Every default answers for a
// game that is not networked, has no rules object, no pad input yet and no
// vehicle code.
class PlayerSlotsServices {
public:
    virtual ~PlayerSlotsServices() = default;

    // ---- network game ----
    virtual bool IsNetworkClient() { return false; }
    // The host exists and is open.
    virtual bool IsHostOpen() { return false; }
    virtual int32_t GetHostState() { return 0; }
    // The host's connection record of the slot is in use.
    virtual bool IsConnectionInUse(int32_t slot) {
        (void)slot;
        return false;
    }
    // The prediction mode of the local vehicle on a client (default 2).
    virtual int32_t GetControlPrediction() { return 2; }

    // ---- gameplay rules (the defaults ask the current rules) ----
    virtual bool HasRules();
    virtual void OnAddRacer(int32_t slot);
    virtual void OnRemoveRacer(int32_t slot);

    // ---- pads (the input system; the defaults read it when it exists) ----
    virtual int32_t GetPrimaryPad();
    // -1 when no second pad is set.
    virtual int32_t GetSecondaryPad();
    virtual void SetSecondaryPad(int32_t pad);
    virtual bool IsPadConnected(int32_t pad);

    // ---- the driving code (the defaults are the vehicles' own) ----
    virtual void ReadGamepad(PlayerControl& record);
    virtual void ApplyToVehicle(PlayerControl& record, bool handleActions);
    // Marks the vehicle as driven, or no longer driven, by a player.
    virtual void SetPlayerControl(BaseEntity* vehicle, bool on);
};

class PlayerSlots {
public:
    static constexpr int32_t kSlotCount = 16;
    static constexpr int32_t kPlayerSlotCount = 8; // slots 0..7; 8..15 are bots
    static constexpr int32_t kControlCount = 8;
    static constexpr int32_t kPadCount = 4;

    // Slots reset with force, records at their initial values, preferred
    // local slot 0, the default services.
    PlayerSlots();
    PlayerSlots(const PlayerSlots&) = delete;
    PlayerSlots& operator=(const PlayerSlots&) = delete;

    // Null puts the defaults back. Not owned: it must outlive this object or
    // be replaced first.
    void SetServices(PlayerSlotsServices* services);

    // ---- slots ----
    // Name (cut at 32 characters), ready false, kind 3 with noVehicle else 4,
    // number = CountActivePlayers after that, handicaps 0, bot for 8..15,
    // then the rules' OnAddRacer. Entity, colour and user info are the
    // caller's. False for an index outside 0..15 (nothing changed).
    bool SetPlayerSlot(int32_t slot, const char* name, bool noVehicle);
    // Kind 0, user info released, a still resolving entity removed, entity
    // -1, name emptied, colour unset; then, with rules and not on a network
    // client, the rules' OnRemoveRacer. False for an index outside 0..15.
    bool ClearPlayerSlot(int32_t slot);
    // Every slot: entity -1, number, place and score 0, handicaps 0, bot and
    // ready false, colour unset. The kind becomes 0 when forced and for the bots; a
    // player slot that is not empty keeps kind 1 while its client is still
    // connected to an open host (state above 1), else 0. Names and user info
    // stay.
    void ResetPlayerSlots(bool force);
    // Slots of kind 4 among all sixteen.
    int32_t CountActivePlayers() const;

    // ---- saved games ----
    // Each of the sixteen slots' race records into the image: kind, name,
    // ready, number, place, score and its time, handicaps, colour, bot,
    // entity id and load state. False when the image refused a write.
    bool SaveState(BinaryBuffer& image) const;
    // Reads what SaveState wrote back into the slots; user info and control
    // records stay. All or nothing: false, and the slots unchanged, unless
    // all sixteen records are whole and sound (kinds 0..4, places 0..16,
    // names of at most 31 characters, finite scores, times and handicaps).
    bool RestoreState(BinaryBuffer& image);
    // The first of the sixteen slots whose entity is the id; -1 for none
    // (and for no entity).
    int32_t FindSlotByEntity(EntityId id) const;
    // Slots that are not empty among 0..7.
    int32_t CountPlayers() const;

    // ---- local players (localSlot -1: no local player) ----
    // Whether the entity is the local slot's (slot 0's or 1's in split
    // screen). False for null.
    bool IsLocalPlayerEntity(const BaseEntity* entity, int32_t localSlot, bool splitScreen) const;
    // The first of slots 0..7 holding the entity exists and is not the local
    // slot. False for null.
    bool IsOtherPlayerEntity(const BaseEntity* entity, int32_t localSlot) const;
    // View 1 in split screen: slot 1's entity, racing or not. Otherwise the
    // preferred local slot's while it is racing, else the local slot's (slot
    // 0 without a local slot). Null when the id does not resolve.
    BaseEntity* GetLocalPlayerEntity(int32_t view, int32_t localSlot, bool splitScreen) const;
    // The local slot's entity; null without a local slot or when it does not
    // resolve.
    BaseEntity* GetDefaultPlayerEntity(int32_t localSlot) const;

    // ---- views ----
    // Not on a network client: each of slots 0..7 whose entity resolves
    // takes its control record over that vehicle (the record's previous one
    // released first) and applies the record. On a client with control
    // prediction: the local slot's record over its own vehicle, applied
    // without server authority.
    void UpdatePlayerViews(int32_t localSlot);
    // Reads the pads: into records 0 and 1 in split screen, else into the
    // local slot's record; nothing without a local slot.
    void UpdateLocalViews(int32_t localSlot, bool splitScreen);

    // ---- split screen at level load ----
    // Whether a requested split screen happens: not in a network game, and
    // with two pads for controller mode 2, one for the others.
    static bool DecideSplitScreen(bool requested, bool networkGame, int32_t padCount, int32_t controllerMode);
    // The pads and control modes of records 0 and 1 for the split-screen
    // flag and controller mode (0 pad for the second player, 1 pad for the
    // first, 2 a pad each). Mode 2 picks a second pad first when none is set
    // and padCount is at least 2: the first connected pad 0..3 that is not
    // the primary one (none connected: it stays unset).
    void AssignSplitScreenInput(bool splitScreen, int32_t controllerMode, int32_t padCount);

    // ---- state ----
    PlayerSlot& GetSlot(int32_t slot) { return m_slots[ClampSlot(slot)]; }
    const PlayerSlot& GetSlot(int32_t slot) const { return m_slots[ClampSlot(slot)]; }
    PlayerControl& GetControl(int32_t index) { return m_controls[ClampControl(index)]; }
    const PlayerControl& GetControl(int32_t index) const { return m_controls[ClampControl(index)]; }
    // Control record 0..7 takes the vehicle (null: none), as the view update
    // does for a slot's own vehicle. False for a record index outside 0..7.
    bool SetControlVehicle(int32_t record, BaseEntity* vehicle);
    int32_t GetPreferredLocalSlot() const { return m_preferredLocalSlot; }
    void SetPreferredLocalSlot(int32_t slot) { m_preferredLocalSlot = slot; }

private:
    static bool IsSlot(int32_t slot) { return slot >= 0 && slot < kSlotCount; }
    static int32_t ClampSlot(int32_t slot) { return IsSlot(slot) ? slot : 0; }
    static int32_t ClampControl(int32_t index) { return index >= 0 && index < kControlCount ? index : 0; }
    // The entity of the slot, null outside 0..15 or when it does not resolve.
    BaseEntity* SlotEntity(int32_t slot) const;
    // The record takes the vehicle: the previous one leaves player control,
    // the new one is marked. Nothing when it is the record's already.
    void SetRecordVehicle(PlayerControl& record, BaseEntity* vehicle);

    PlayerSlotsServices* m_services;
    PlayerControl m_controls[kControlCount];
    PlayerSlot m_slots[kSlotCount];
    int32_t m_preferredLocalSlot = 0;
};

} // namespace kyv::ai
