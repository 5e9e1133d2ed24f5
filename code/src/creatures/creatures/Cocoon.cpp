// Cocoons: the state cycle, the unit roll, the drain's look, the guard
// cocoon's puzzle rules, the script methods and the class rows.
#include "creatures/creatures/Cocoon.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/Rand.h"
#include "creatures/player/PlayerCharacter.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "render/DebugDraw.h"
#include "render/ModelInstance.h"
#include "scene/Scene.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

// Runs a harvestable cocoon through its states: ready, harvest started, being harvested, then
// regenerating or empty. StartHarvest and Harvest push m_state forward, Update ends the harvest
// once the activity is over, and a regenerating cocoon turns ready at its next Update.
// StartHarvest has to come before Harvest, which begins the draining activity and sound only from
// the started state. OnHarvested handles the usable flag, the output and the look, but leaves
// m_state to Update. The guard cocoon reuses this cycle with its own timeout, puzzle answers and
// handling of a refused harvest.
#define COCOON_LOG_ERROR(...) ::kyv::LogPrint("Pelnor/Cocoon", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

// The views in which a drawn cocoon counts as seen.
constexpr uint32_t kCocoonSeenViewMask = 0x1F7FFFFu;
// Up axes below this cosine from the world's lean more than 45 degrees.
constexpr float kCocoonTiltCosine = 0.7071f;
constexpr float kCocoonDrainedScale = 0.65f;
constexpr uint32_t kCocoonTiltRed = 0x00FF0000u;

using CocoonDesc = DataDescFor<Cocoon>;
constexpr DataDescEntry kCocoonEntries[] = {
    CocoonDesc::Output(&Cocoon::m_onHarvestedEvent, "m_onHarvestedEvent", "OnHarvested"),
    CocoonDesc::Field(&Cocoon::m_regenTimeout, "m_regenTimeout", kDescKeyed, "regen_timeout"),
    CocoonDesc::Field(&Cocoon::m_state, "m_state", kDescSaved),
    CocoonDesc::Field(&Cocoon::m_healthUnit, "m_healthUnit", kDescSaved),
    CocoonDesc::Field(&Cocoon::m_energyUnit, "m_energyUnit", kDescSaved),
    CocoonDesc::Field(&Cocoon::m_geneUnit, "m_geneUnit", kDescSaved),
};
constinit const DataDescHeader kCocoonDataDesc =
    MakeDataDesc(kCocoonEntries, "Cocoon", &g_animatedEntityDataDesc);

using GuardCocoonDesc = DataDescFor<GuardCocoon>;
constexpr DataDescEntry kGuardCocoonEntries[] = {
    GuardCocoonDesc::Field(&GuardCocoon::m_harvestPuzzleId, "m_harvestPuzzleId", kDescKeyed, "puzzle_id"),
};
constinit const DataDescHeader kGuardCocoonDataDesc =
    MakeDataDesc(kGuardCocoonEntries, "GuardCocoon", &kCocoonDataDesc);

// Null both without a definition and with an invalid table, so callers need a single test before
// reading keys. The pointer leads into the definition itself, which keeps ownership.
const ScriptDict* CocoonDefTable(const BaseEntity& cocoon) {
    return cocoon.m_def != nullptr && cocoon.m_def->m_table.IsValid() ? &cocoon.m_def->m_table : nullptr;
}

// A float key of the cocoon's definition: 0 without it; a value that is
// not a finite number counts as absent (and, when report is set, logs one
// ERROR naming the definition).
float CocoonDefFloat(const BaseEntity& cocoon, const char* key, float defaultValue, bool report) {
    const ScriptDict* def = CocoonDefTable(cocoon);
    float value = defaultValue;
    // An absent key gives defaultValue back, which lets Spawn pass the member's present value and
    // keep it when the definition is silent.
    if (def == nullptr || !def->GetFloat(key, value)) return defaultValue;
    if (std::isfinite(value)) return value;
    if (report) {
        const char* defName = cocoon.GetDefName();
        COCOON_LOG_ERROR("Cocoon: '%s' of EntityDef '%s' is not a finite number", key,
                         defName != nullptr ? defName : "");
    }
    return defaultValue;
}

// A harvest level of the current player, held to 0..5 (0 without one).
int32_t CocoonHarvestLevel(const int32_t (&levels)[kAbilityCount]) {
    // The clamp also bounds the unit counts that RollUnits derives from the level.
    return std::clamp(levels[kAbilityHarvest], 0, PlayerCharacter::kMaxAbilityLevel);
}

// --- Script methods ------------------------------------------------------------------

Cocoon* CocoonOf(IScriptMethodCall& call) {
    return Cocoon::Cast(call.GetObject(0, Cocoon::ClassRecord()));
}

// Turns a plain reader function into a script method at compile time. A call on something that is
// not a cocoon still pushes one value, 0, so the script gets a result either way.
template <int32_t (*kRead)(const Cocoon&)> int CocoonMethodInt(IScriptMethodCall& call) {
    const Cocoon* self = CocoonOf(call);
    call.PushInt(self != nullptr ? kRead(*self) : 0);
    return 1;
}

int32_t CocoonReadPuzzleId(const Cocoon& c) {
    return c.GetHarvestPuzzleId();
}
int32_t CocoonReadHealth(const Cocoon& c) {
    return c.m_healthUnit;
}
int32_t CocoonReadEnergy(const Cocoon& c) {
    return c.m_energyUnit;
}
int32_t CocoonReadGenes(const Cocoon& c) {
    return c.m_geneUnit;
}
int32_t CocoonReadPuzzleType(const Cocoon& c) {
    return c.GetPuzzleType();
}

// The null row marks the end of the table; new methods go above it.
const ScriptExportEntry kCocoonExports[] = {
    {"GetHarvestPuzzleId", &CocoonMethodInt<&CocoonReadPuzzleId>},
    {"GetHealthUnits", &CocoonMethodInt<&CocoonReadHealth>},
    {"GetEnergyUnits", &CocoonMethodInt<&CocoonReadEnergy>},
    {"GetGeneUnits", &CocoonMethodInt<&CocoonReadGenes>},
    {"GetPuzzleType", &CocoonMethodInt<&CocoonReadPuzzleType>},
    {nullptr, nullptr},
};

template <class T> kyvUnk* CreateCocoon() {
    return new T();
}

} // namespace

// --- Cocoon ----------------------------------------------------------------------------

ClassInfo& Cocoon::ClassRecord() {
    // Looked up once, on the first call, and dereferenced straight away: the class table must be
    // able to find the row by then.
    static ClassInfo& record = *FindGameClass("Cocoon");
    return record;
}

Cocoon* Cocoon::Cast(kyvUnk* object) {
    // static_cast checks nothing at run time, so the IsKindOf test has to come first.
    return IsKindOf(object, ClassRecord()) ? static_cast<Cocoon*>(object) : nullptr;
}

Cocoon::Cocoon() {
    // For a GuardCocoon this runs first and the derived constructor then sets its own record over
    // it.
    SetClass(&ClassRecord());
}

Cocoon::~Cocoon() = default;

const DataDescHeader* Cocoon::GetDataDesc() const {
    return &kCocoonDataDesc;
}

void Cocoon::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
    // The definition's regen_timeout is where the keyed member starts; a
    // level's attribute overrides it when the level loads.
    m_regenTimeout = CocoonDefFloat(*this, "regen_timeout", m_regenTimeout, true);
    // Reported once here; the readers take the default quietly later.
    (void)CocoonDefFloat(*this, "soul_charge", 0.0f, true);
    (void)CocoonDefFloat(*this, "health_charge", 0.0f, true);
    m_flags = uint8_t(m_flags | kEntityUsable);
    SetUpdating(true);
    SetActivity(kActivityIdle, true, false, false);
}

void Cocoon::Update() {
    switch (m_state) {
    case kCocoonReady: {
        // Distance is tested first; the visibility test runs only for a far cocoon that is not
        // removed. One that is neither near nor seen skips its animation for this update.
        const bool near = GetScene().IsWithinViewDistance(GetWorldPosition(), kAnimateDistance);
        if (near || (!IsRemoved() && IsVisible(kCocoonSeenViewMask))) UpdateAnimation();
        return;
    }
    case kCocoonHarvestStarted:
    case kCocoonBeingHarvested:
        UpdateAnimation();
        // Waits while an activity is still playing. Having no activity at all counts as finished,
        // so such a cocoon cannot hang in a harvest state.
        if (m_currentActivity != kActivityNoneId && !IsActivityFinished()) return;
        // A timeout that is no finite number never comes round.
        if (!(m_regenTimeout > 0.0f) || !std::isfinite(m_regenTimeout)) {
            // Zero, negative, NaN and infinite timeouts all end here. The test is written as !(x >
            // 0) because a NaN fails every comparison. The -1 that GuardCocoon::PostLoad sets
            // takes this path too.
            m_state = kCocoonEmpty;
            SetUpdating(false);
            return;
        }
        m_state = kCocoonRegenerating;
        SetActivity(kActivityNoneId, false, false, false);
        // The regenerating case checks no clock, so the wait rests on this delay alone. A timeout
        // of 30 gives 30; one below kMinRegenDelay is raised to it.
        m_thinkDelay = std::max(m_regenTimeout, kMinRegenDelay);
        return;
    // The change to empty already stops updating; this covers a cocoon that comes here with
    // updating on, for instance with the state taken from a save.
    case kCocoonEmpty:
        SetUpdating(false);
        return;
    // Undoes what the harvest changed: activity, usable flag and look. The rolled units are left
    // alone, and StartHarvest rolls again only if all three are 0.
    case kCocoonRegenerating:
        SetActivity(kActivityIdle, true, false, false);
        m_flags = uint8_t(m_flags | kEntityUsable);
        ShowFull();
        m_state = kCocoonReady;
        return;
    default:
        return;
    }
}

bool Cocoon::RestoreState(BinaryBuffer& image) {
    // The base call comes first because the checks below judge the restored members. Bad values
    // are repaired, and the false answer still reports that the image was not whole.
    bool whole = AnimatedEntity::RestoreState(image);
    // Relies on ready being the lowest state and regenerating the highest; a state added outside
    // that range would be reset here.
    if (m_state < kCocoonReady || m_state > kCocoonRegenerating) {
        m_state = kCocoonReady;
        whole = false;
    }
    for (int32_t* units : {&m_healthUnit, &m_energyUnit, &m_geneUnit}) {
        // A count of -3 becomes 0. Left negative, it would also stop StartHarvest from rolling,
        // since that asks for exact zeros.
        if (*units >= 0) continue;
        *units = 0;
        whole = false;
    }
    return whole;
}

void Cocoon::DrawDebugShape(bool show, int32_t flag, float value, uint8_t alpha) {
    (void)show, (void)flag, (void)value;
    if (!IsTilted()) return;
    // Alpha fills the top byte: 0x80 gives 0x80FF0000.
    const uint32_t colour = (uint32_t(alpha) << 24) | kCocoonTiltRed;
    const Vec3 base = GetWorldPosition();
    const Vec3 worldUp = base + Vec3{0.0f, 1.0f, 0.0f};
    const Vec3 ownUp = base + GetUp().GetNormalized();
    rend::DebugDrawLine(base, worldUp, colour);
    rend::DebugDrawLine(base, ownUp, colour);
    rend::DebugDrawLine(worldUp, ownUp, colour);
}

int32_t Cocoon::GetUseableType() const {
    return 3;
}

// The static flag replaces the kinematic one before the base call, so that the base sees the final
// flags. Success does not promise a body, hence the null test before the collision group is set.
bool Cocoon::InitPhysics() {
    // A cocoon grows where the level put it.
    m_physicsFlags = (m_physicsFlags & ~kDefPhysicsKinematic) | kDefPhysicsStatic;
    if (!AnimatedEntity::InitPhysics()) return false;
    if (m_physicsObject != nullptr) m_physicsObject->SetCollisionGroup(kPhysicsGroupDefault);
    return true;
}

void Cocoon::SetHighlight(int32_t level) {
    SetPin(kPinHighlight, level >= 2 ? 1u : 0u);
}

// The usable flag stays off until Update finishes regenerating or a guard cocoon refuses the
// harvest. The units are not changed, so whoever receives the output can still read them.
void Cocoon::OnHarvested(BaseEntity* harvester, bool confirmed) {
    (void)confirmed;
    m_flags = uint8_t(m_flags & ~kEntityUsable);
    FireOutput(m_onHarvestedEvent, harvester, this);
    SetPin(kPinFull, 0);
}

int32_t Cocoon::GetPuzzleType() const {
    return 0;
}

int32_t Cocoon::GetHarvestPuzzleId() const {
    return 0;
}

void Cocoon::StartHarvest() {
    m_state = kCocoonHarvestStarted;
    // Units already present are kept, so restored counts are not rolled over. A cocoon with a
    // puzzle type other than 0 gets no roll.
    if (m_healthUnit == 0 && m_energyUnit == 0 && m_geneUnit == 0 && GetPuzzleType() == 0) RollUnits();
    SetPin(kPinHarvestStarted, 1);
}

void Cocoon::Harvest(float progress) {
    // Only the first call after StartHarvest enters this block, so the activity and the sound
    // start once per harvest; later calls just move the controllers.
    if (m_state == kCocoonHarvestStarted) {
        m_state = kCocoonBeingHarvested;
        SetActivity(kActivityHarvestWait, false, false, false);
        PlaySoundFromDef("harvest_sound", kHarvestSoundKey, 0u, 1.0f);
    }
    // Half progress gives 0.5 for the full controller and 0.65 x 0.5 = 0.325 for the drained one.
    // A progress that is not finite is shown as 0.
    const float p = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
    SetController(kControllerFull, 1.0f - p);
    SetController(kControllerDrained, kCocoonDrainedScale * p);
}

int32_t Cocoon::GetGeneCount() const {
    const ScriptDict* def = CocoonDefTable(*this);
    int32_t count = 0;
    if (def != nullptr) def->GetInt("gene_count", count);
    return count;
}

float Cocoon::GetSoulCharge() const {
    return CocoonDefFloat(*this, "soul_charge", 0.0f, false);
}

float Cocoon::GetHealthCharge() const {
    return CocoonDefFloat(*this, "health_charge", 0.0f, false);
}

bool Cocoon::IsTilted() const {
    // The world matrix's second row is the up axis; its scale is left out.
    const Vec3 up = const_cast<Cocoon*>(this)->GetUp();
    const float length = up.Length();
    // A zero or NaN length has no direction to judge, and leaving here avoids dividing by it.
    if (!(length > 0.0f)) return false;
    // Dividing by the length leaves the cosine of the lean: an up axis of (0, 2, 0) gives 1, not
    // tilted, while a 60 degree lean gives 0.5, tilted.
    return up.y / length < kCocoonTiltCosine;
}

// Each charge or gene count above 0 is worth level1 + 1 units, and level2 widens the roll. With
// level1 = 2 and level2 = 3, a charged unit starts at 3 and gains at most 2. Without a player both
// levels are 0, so it gets exactly 1.
void Cocoon::RollUnits() {
    const PlayerCharacter* player = PlayerCharacter::GetCurrent();
    const int32_t level1 = player != nullptr ? CocoonHarvestLevel(player->m_abilityLevel1) : 0;
    const int32_t level2 = player != nullptr ? CocoonHarvestLevel(player->m_abilityLevel2) : 0;
    m_healthUnit = GetHealthCharge() > 0.0f ? level1 + 1 : 0;
    m_energyUnit = GetSoulCharge() > 0.0f ? level1 + 1 : 0;
    m_geneUnit = GetGeneCount() > 0 ? level1 + 1 : 0;
    // Besides skipping the bonus, this keeps the modulo below from dividing by zero. A level of 1
    // passes but adds nothing, as any number modulo 1 is 0.
    if (level2 < 1) return;
    // In this order: health, energy, genes.
    for (int32_t* units : {&m_healthUnit, &m_energyUnit, &m_geneUnit}) *units += Rand() % level2;
}

// Resets both pins and both controllers together, so no trace of StartHarvest, Harvest or
// OnHarvested stays on the model.
void Cocoon::ShowFull() {
    SetPin(kPinHarvestStarted, 0);
    SetPin(kPinFull, 1);
    SetController(kControllerFull, 1.0f);
    SetController(kControllerDrained, 0.0f);
}

void Cocoon::SetPin(uint32_t pin, uint32_t value) {
    // Without a model instance the change is dropped, not stored for later.
    if (m_modelInstance != nullptr) m_modelInstance->SetPin(pin, value);
}

void Cocoon::SetController(uint32_t index, float value) {
    if (m_modelInstance != nullptr) m_modelInstance->SetControllerValue(index, value);
}

// --- GuardCocoon -------------------------------------------------------------------------

ClassInfo& GuardCocoon::ClassRecord() {
    static ClassInfo& record = *FindGameClass("GuardCocoon");
    return record;
}

GuardCocoon* GuardCocoon::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<GuardCocoon*>(object) : nullptr;
}

GuardCocoon::GuardCocoon() {
    SetClass(&ClassRecord());
}

const DataDescHeader* GuardCocoon::GetDataDesc() const {
    return &kGuardCocoonDataDesc;
}

bool GuardCocoon::PostLoad() {
    // Replaces any timeout from the definition or the level, so that Update sends a harvested
    // guard cocoon to empty instead of regenerating.
    m_regenTimeout = -1.0f;
    if (m_harvestPuzzleId < 1) COCOON_LOG_ERROR("'%s' not seted Puzzle Id", GetName());
    return AnimatedEntity::PostLoad();
}

void GuardCocoon::OnHarvested(BaseEntity* harvester, bool confirmed) {
    // With puzzle id 5 and no confirmation the harvest is refused and the cocoon reset. With id 0
    // there is no puzzle to wait for, so it goes through unconfirmed.
    if (confirmed || m_harvestPuzzleId <= 0) {
        Cocoon::OnHarvested(harvester, confirmed);
        return;
    }
    // The puzzle did not take the harvest: the cocoon is ready again, and
    // animates again if the empty state had taken it off the list.
    EnsureActivity(kActivityIdle, true, false);
    m_flags = uint8_t(m_flags | kEntityUsable);
    ShowFull();
    m_state = kCocoonReady;
    SetUpdating(true);
}

int32_t GuardCocoon::GetPuzzleType() const {
    const ScriptDict* def = CocoonDefTable(*this);
    // A missing definition counts as 1. The answer is never 0, the value StartHarvest requires
    // before rolling units.
    return def != nullptr && def->GetBoolDef("alien_reactor_cocoon", false) ? 2 : 1;
}

int32_t GuardCocoon::GetHarvestPuzzleId() const {
    return m_harvestPuzzleId;
}

// --- Installation --------------------------------------------------------------------------

bool InstallCocoonClasses() {
    bool ok = InstallGameClass("Cocoon", sizeof(Cocoon), &CreateCocoon<Cocoon>, nullptr, kCocoonExports);
    // The &= evaluates its right side regardless, so the guard class is installed even when the
    // first call failed, and one failure makes the result false.
    ok &= InstallGameClass("GuardCocoon", sizeof(GuardCocoon), &CreateCocoon<GuardCocoon>, nullptr,
                           kCocoonExports);
    return ok;
}

} // namespace kyv::game
