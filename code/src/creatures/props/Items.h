#pragma once
// Items: pick-ups that levels place for the on-foot player. A health kit,
// an ammunition box of a fixed type, an ammunition box that adapts at spawn
// to the firearm the player carries, and a grenade box. Whoever collects an
// item (the player by touch or use, or another character with player_only
// false), the effect goes to the on-foot player; when the effect took, the
// item fires OnTouch with the collector as activator, plays its touch sound
// (not in rage mode) and effect, and removes itself.
//
// An item is usable (kEntityUsable), off the updating list, stops no line
// of sight, and lies still: its body is never dynamic.
//
// Definition keys: player_only (true), touch_sound, touch_effect; health
// kit: amount (10), heal_sound; ammunition box: ammo_type (3: nothing),
// amount (30); adapting box: amount_akm (30), amount_shotgun (30); grenade
// box: amount (1). Counts and amounts below 0 count as 0. They are read
// from the definition when the item is collected.
//
// Main thread only.
#include <cstdint>

#include "world/entity/ActionList.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {

class ItemBase : public ai::BaseEntity {
public:
    // The emitter key of the touch sound and of the heal sound.
    static constexpr int32_t kTouchSoundKey = 3;
    static constexpr int32_t kHealSoundKey = 0;

    static ClassInfo& ClassRecord();
    static ItemBase* Cast(kyvUnk* object);

    // Usable, not updating, no sight blocker.
    ItemBase();
    // The OnTouch actions go with the list's own destructor.
    ~ItemBase() override = default;

    // --- Virtual operations, in their order ------------------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // The base's spawn and player_only.
    void Spawn(const ScriptDict& defTable) override;
    void Precache() override {}
    // Collects the item for the activator (OnTouched); false: nothing to
    // keep using.
    bool Use(ai::BaseEntity* activator, ai::BaseEntity* caller, int32_t value) override;
    // The definition's body made static (never dynamic nor kinematic), in
    // the props' group, which the characters' moves meet, so that a
    // character walking into or standing on the item touches it.
    bool InitPhysics() override;

    // Added operations (what a breakable does with an item it dropped is
    // the game entity services' OnItemDropped: nothing).
    // The effect on the on-foot player; true when it took. ItemBase's has
    // none (false).
    virtual bool Apply(ai::BaseEntity* toucher);
    // Sets or clears the model instance's highlight bit (level 1 or more
    // sets it).
    virtual void SetUseHighlight(int32_t level);

    // The collection: nothing when the item is removed, without a toucher,
    // for a toucher that is no character, or (player_only) for anyone but
    // the on-foot player, or when Apply answers false; else OnTouch fires
    // (activator: the toucher), the touch sound plays unless the player is
    // in rage mode, the touch effect is spawned at the item, and the item
    // removes itself unless an action removed it already. True when it was
    // collected.
    bool OnTouched(ai::BaseEntity* toucher);

    // --- The data description's members -------------------------------------------------
    bool m_onlyForPlayer = true;   // saved and keyed (player_only)
    ai::ActionList m_touchedEvent; // output OnTouch
};

class ItemHealthkit : public ItemBase {
public:
    static constexpr float kDefaultAmount = 10.0f;
    static ClassInfo& ClassRecord();
    ItemHealthkit();
    // Health + amount, held within 0..the maximum; taken (and true, with
    // the heal sound unless in rage mode) only when that is above the
    // health the player has.
    bool Apply(ai::BaseEntity* toucher) override;
};

class ItemAmmoBox : public ItemBase {
public:
    static constexpr int32_t kDefaultType = 3;
    static constexpr int32_t kDefaultAmount = 30;
    static ClassInfo& ClassRecord();
    ItemAmmoBox();
    // Rounds of ammo_type into the player's pool (PlayerCharacter::AddAmmo);
    // false for a type outside 0..2 or a full pool.
    bool Apply(ai::BaseEntity* toucher) override;
};

class ItemAmmoBoxDynamic : public ItemBase {
public:
    static constexpr int32_t kTypeUnset = 3;
    static constexpr int32_t kDefaultAmount = 30;
    static constexpr const char* kRifleModel = "models/objects/ammo_box/ammo_box";
    static constexpr const char* kShotgunModel = "models/objects/weapons/ammo/ammo_shotgun";

    static ClassInfo& ClassRecord();
    static ItemAmmoBoxDynamic* Cast(kyvUnk* object);
    ItemAmmoBoxDynamic();

    const ai::DataDescHeader* GetDataDesc() const override;
    // The base's spawn, then the box type from the player's firearm: a
    // firearm that is no rifle gives shotgun shells (type 2) and the shell
    // model, anything else rifle rounds (type 1) and the box model. Without
    // a player: "Can't spawn ItemAmmoBoxDynamic EntityDef '%s' when no
    // player" (ERROR), type 3 and the def's model.
    void Spawn(const ScriptDict& defTable) override;
    // Loads both box models.
    void Precache() override;
    // The base's state; a type outside 0..3 from a damaged image becomes 3
    // (nothing) and the restore answers false.
    bool RestoreState(BinaryBuffer& image) override;
    // amount_akm rounds for type 1, amount_shotgun for the others, into the
    // player's pool of the box's type; false for a type outside 0..2.
    bool Apply(ai::BaseEntity* toucher) override;

    int32_t m_ammoType = kTypeUnset; // saved; fixed at spawn
};

class ItemGrenadeBox : public ItemBase {
public:
    static constexpr int32_t kDefaultAmount = 1;
    static ClassInfo& ClassRecord();
    ItemGrenadeBox();
    // amount grenades (PlayerCharacter::AddGrenades); false when full.
    bool Apply(ai::BaseEntity* toucher) override;
};

// Preloads what an item definition draws: its model, and for an adapting
// box both box models. An unknown definition logs "PrecacheItemDef: Failed
// to find EntityDef '%s'" (ERROR).
void PrecacheItemDef(const char* defName);

// Fills the five item rows of the class table and installs the item
// precaching the world's breakables ask for; false when a row could not be
// filled.
bool InstallItemClasses();

} // namespace kyv::game
