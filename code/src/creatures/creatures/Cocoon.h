#pragma once
// Cocoons: harvestable objects of the on-foot levels. The player walks up
// to one and harvests it for health, energy and gene units; the cocoon
// plays its harvest animation and sound, fires OnHarvested, and then stays
// empty or regenerates after its timeout. A GuardCocoon belongs to a gene
// puzzle (puzzle_id): it never regenerates, yields no units, and a harvest
// the puzzle did not confirm resets it instead of emptying it.
//
// The cocoon's look goes through its model instance: pin 13 (harvest
// started), pin 11 (full), pin 15 (highlight), controller 0 (how full) and
// controller 1 (how far drained). Its animation plays IDLE looped while
// ready and HARVEST_WAIT once while drained.
//
// Definition keys: regen_timeout (the start value of the keyed member of
// that name), health_charge and soul_charge (units of health or energy
// when above 0), gene_count, harvest_sound; guard cocoons also
// alien_reactor_cocoon. A regen_timeout, soul_charge or health_charge that
// is not a finite number is refused with one ERROR naming the definition
// (the default stays).
//
// Main thread only.
#include <cstdint>

#include "world/entity/ActionList.h"
#include "world/entity/AnimatedEntity.h"

namespace kyv::game {

class Cocoon : public ai::AnimatedEntity {
public:
    // m_state values.
    enum : int32_t {
        kCocoonReady = 0,
        kCocoonHarvestStarted = 1,
        kCocoonBeingHarvested = 2,
        kCocoonEmpty = 3,
        kCocoonRegenerating = 4,
    };
    // The model instance's pins and controllers the cocoon drives.
    static constexpr uint32_t kPinFull = 11;
    static constexpr uint32_t kPinHarvestStarted = 13;
    static constexpr uint32_t kPinHighlight = 15;
    static constexpr uint32_t kControllerFull = 0;
    static constexpr uint32_t kControllerDrained = 1;
    // The activity drained cocoons play once.
    static constexpr int32_t kActivityHarvestWait = 48;
    // A ready cocoon animates within this distance of the main view (or
    // while drawn).
    static constexpr float kAnimateDistance = 5.0f;
    // A regenerating cocoon waits at least this long.
    static constexpr float kMinRegenDelay = 2.0f;
    // The emitter key of harvest_sound.
    static constexpr int32_t kHarvestSoundKey = 0;

    static ClassInfo& ClassRecord();
    static Cocoon* Cast(kyvUnk* object);

    Cocoon();
    ~Cocoon() override;

    // --- Virtual operations of the base ---------------------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // The animated entity's spawn, the definition's keys, then usable, on
    // the updating list, IDLE looped.
    void Spawn(const ScriptDict& defTable) override;
    // By state: 0 animates near the view or while drawn; 1 and 2 animate
    // until the harvest animation is over, then empty for good (3, off the
    // updating list) or regenerating (4, the next update after
    // max(regen_timeout, 2) seconds); 4 makes the cocoon ready again.
    void Update() override;
    // The animated entity's state; a state outside 0..4 or a negative unit
    // count from a damaged image becomes 0 and the answer is false.
    bool RestoreState(BinaryBuffer& image) override;
    // A tilted cocoon: red lines (the given alpha) along the world's up
    // axis, along its own and between their tips.
    void DrawDebugShape(bool show, int32_t flag, float value, uint8_t alpha) override;
    int32_t GetUseableType() const override; // 3
    // The definition's body made static (never dynamic nor kinematic), in
    // the props' group, so that the use search's overlap finds it.
    bool InitPhysics() override;

    // --- The cocoon's own operations ------------------------------------------------
    // Pin 15 on for a level of 2 or more.
    virtual void SetHighlight(int32_t level);
    // The harvest is over: no longer usable, OnHarvested (activator the
    // harvester), pin 11 off. A guard cocoon whose puzzle the harvest did
    // not confirm resets instead.
    virtual void OnHarvested(ai::BaseEntity* harvester, bool confirmed);
    // 0 a plain cocoon; guard cocoons 1, or 2 for an alien reactor.
    virtual int32_t GetPuzzleType() const;
    virtual int32_t GetHarvestPuzzleId() const;

    // The player begins a harvest: state 1, pin 13 on, and, when all three
    // unit counts are 0 and the puzzle type is 0, the units rolled from the
    // current player's harvest levels L1 and L2 (each held to 0..5; 0
    // without a player): L1 + 1 of each kind the definition charges, each
    // then raised by a random 0..L2 - 1 when L2 is 1 or more.
    void StartHarvest();
    // Each frame of the drain, progress 0..1 (held there): the first call
    // after StartHarvest plays HARVEST_WAIT once and harvest_sound (state
    // 2); every call sets controller 0 to 1 - progress and controller 1 to
    // 0.65 x progress.
    void Harvest(float progress);
    // The def's gene_count (0 without it), soul_charge and health_charge
    // (0 without them).
    int32_t GetGeneCount() const;
    float GetSoulCharge() const;
    float GetHealthCharge() const;
    // The up axis leans more than 45 degrees from the world's.
    bool IsTilted() const;

    // --- The data description's members ---------------------------------------------
    ai::ActionList m_onHarvestedEvent; // output OnHarvested
    float m_regenTimeout = -1.0f;      // keyed regen_timeout; not above 0: never
    int32_t m_state = kCocoonReady;    // saved
    int32_t m_healthUnit = 0;          // saved
    int32_t m_energyUnit = 0;          // saved
    int32_t m_geneUnit = 0;            // saved

protected:
    // The units of StartHarvest's roll.
    void RollUnits();
    // Pins 13 off and 11 on, controller 0 at 1 and controller 1 at 0.
    void ShowFull();
    // The model instance's pin and controller; nothing without one.
    void SetPin(uint32_t pin, uint32_t value);
    void SetController(uint32_t index, float value);
};

class GuardCocoon : public Cocoon {
public:
    static ClassInfo& ClassRecord();
    static GuardCocoon* Cast(kyvUnk* object);
    GuardCocoon();

    const ai::DataDescHeader* GetDataDesc() const override;
    // Never regenerates (regen_timeout -1); a puzzle_id below 1 logs
    // "'%s' not seted Puzzle Id" (ERROR); then the animated entity's.
    bool PostLoad() override;
    // Unconfirmed with a puzzle id above 0: ready again at once (IDLE
    // looped, usable, on the updating list, pins and controllers full);
    // otherwise as a plain cocoon.
    void OnHarvested(ai::BaseEntity* harvester, bool confirmed) override;
    // 2 when the definition's alien_reactor_cocoon is true, else 1.
    int32_t GetPuzzleType() const override;
    int32_t GetHarvestPuzzleId() const override;

    int32_t m_harvestPuzzleId = 0; // keyed puzzle_id
};

// Fills the Cocoon and GuardCocoon rows of the class table; false when a
// row could not be filled.
bool InstallCocoonClasses();

} // namespace kyv::game
