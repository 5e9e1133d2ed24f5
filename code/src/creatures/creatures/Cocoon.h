#pragma once
// Cocoons: harvestable objects of the on-foot levels. The player walks up
// to one and harvests it for health, energy and gene units; the cocoon
// plays its harvest animation and sound, fires OnHarvested, and then stays
// empty or regenerates after its timeout. A GuardCocoon belongs to a gene
// puzzle (puzzle_id): it never regenerates, yields no units, and a harvest
// the puzzle did not confirm resets it instead of emptying it.
//
// Main thread only.
#include <cstdint>

#include "world/ActionList.h"
#include "world/AnimatedEntity.h"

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

    static ClassInfo& ClassRecord();
    static Cocoon* Cast(kyvUnk* object);

    Cocoon();
    ~Cocoon() override;

    // --- Virtual operations of the base ---------------------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    void Spawn(const ScriptDict& defTable) override;
    void Update() override;
    void DrawDebug() override;
    int32_t GetUseableType() const override; // 3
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

    // The player begins a harvest: state 1, the units rolled once per cycle.
    void StartHarvest();
    // Each frame of the drain, progress 0..1.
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
};

class GuardCocoon : public Cocoon {
public:
    static ClassInfo& ClassRecord();
    static GuardCocoon* Cast(kyvUnk* object);
    GuardCocoon();

    const ai::DataDescHeader* GetDataDesc() const override;
    bool PostLoad() override;
    void OnHarvested(ai::BaseEntity* harvester, bool confirmed) override;
    int32_t GetPuzzleType() const override;
    int32_t GetHarvestPuzzleId() const override;

    int32_t m_harvestPuzzleId = 0; // keyed puzzle_id
};

// Fills the Cocoon and GuardCocoon rows of the class table; false when a
// row could not be filled.
bool InstallCocoonClasses();

} // namespace kyv::game
