// The Marauder: the class record, the data description (its two states),
// construction, spawn, the held weapon (spawn, binding, swing, hiding), the
// save block and the attack and destroy states.
#include "creatures/classes/Marauder.h"

#include <cmath>

#include "core/BinaryBuffer.h"
#include "core/Timer.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "render/Sequence.h"
#include "script/ScriptDict.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

using namespace ai;

namespace {

// The weapon's step: no damage kind of the Marauder's own (the weapon adds
// DMG_SWORD), full scale.
constexpr uint32_t kMarauderSwingDamage = 0;
constexpr float kMarauderSwingScale = 1.0f;

float MarauderNow() {
    return GetGameTimer().GetGameTime();
}

bool MarauderActivityPlays(const Marauder& marauder) {
    return marauder.GetCurrentSequence() != nullptr && !marauder.IsActivityFinished();
}

bool MarauderHasText(const char* text) {
    return text != nullptr && text[0] != '\0';
}

using MarauderDesc = DataDescFor<Marauder>;
constexpr DataDescEntry kMarauderEntries[] = {
    MarauderDesc::State<&Marauder::StateAttack>("StateAttack", "STATE_MELEE_ATTACK", kStateMeleeAttack),
    MarauderDesc::State<&Marauder::StateDestroy>("StateDestroy", "STATE_DESTROY", kStateDestroy),
};

kyvUnk* CreateMarauder() {
    return new Marauder();
}

} // namespace

const DataDescHeader g_marauderDataDesc = MakeDataDesc(kMarauderEntries, "Marauder", &g_baseMonsterDataDesc);

// --- Class ---------------------------------------------------------------------------

ClassInfo& Marauder::ClassRecord() {
    static ClassInfo& record = *FindGameClass("Marauder");
    return record;
}

Marauder* Marauder::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Marauder*>(object) : nullptr;
}

Marauder::Marauder() {
    SetClass(&ClassRecord());
    m_hullType = kHullType;
}

Marauder::~Marauder() = default;

const DataDescHeader* Marauder::GetDataDesc() const {
    return &g_marauderDataDesc;
}

void Marauder::Spawn(const ScriptDict& def) {
    BaseMonster::Spawn(def);
    m_timeBetweenAttacks = ReadKeyFloat(def, "time_between_attacks", kDefaultTimeBetweenAttacks);
}

// --- Save image ------------------------------------------------------------------------

bool Marauder::SaveState(BinaryBuffer& image) {
    if (!BaseMonster::SaveState(image)) return false;
    const MeleeWeaponBase* weapon = GetWeapon();
    const int32_t id = weapon != nullptr ? weapon->m_id.value : -1;
    // The next attack time as the time left, as every saved game time is.
    float left = m_nextAttackTime - MarauderNow();
    if (!(left > 0.0f)) left = 0.0f;
    return image.WriteValue(id) && image.WriteValue(m_timeBetweenAttacks) && image.WriteValue(left);
}

bool Marauder::RestoreState(BinaryBuffer& image) {
    // Until the block names one, the Marauder holds nothing.
    m_weapon = EntityId();
    if (!BaseMonster::RestoreState(image)) return false;
    if (image.GetRemaining() < kSavedBlockSize) return false;
    int32_t id = -1;
    float interval = 0.0f;
    float left = 0.0f;
    // The size was checked: every read below succeeds.
    image.ReadValue(id);
    image.ReadValue(interval);
    image.ReadValue(left);
    // The id comes from the image: it counts only when it names a melee
    // weapon (every entity of a load exists before any state is read).
    const EntityId weaponId(id);
    if (MeleeWeaponBase::Cast(EntityId::Get(weaponId)) != nullptr) m_weapon = weaponId;
    if (std::isfinite(interval)) m_timeBetweenAttacks = interval;
    if (!std::isfinite(left)) left = 0.0f;
    m_nextAttackTime = MarauderNow() + left;
    return true;
}

// --- The weapon ----------------------------------------------------------------------------

MeleeWeaponBase* Marauder::GetWeapon() const {
    return MeleeWeaponBase::Cast(EntityId::Get(m_weapon));
}

void Marauder::OnSpawned() {
    const ScriptDict* table = GetDefTable();
    if (table == nullptr) return;
    const char* weaponDef = table->GetStringDef("melee_weapon", nullptr);
    const char* bone = table->GetStringDef("melee_weapon_lp", nullptr);
    if (!MarauderHasText(weaponDef) || !MarauderHasText(bone)) return;
    MeleeWeaponBase* weapon = SpawnMeleeWeapon(weaponDef);
    if (weapon == nullptr) return;
    m_weapon = weapon->m_id;
    BindChildToBoneName(bone, weapon, this);
    weapon->m_flags = uint8_t(weapon->m_flags | kWeaponEntityFlag);
    weapon->SetOwner(this);
}

void Marauder::OnActiveChanged(bool deactivated) {
    if (MeleeWeaponBase* weapon = GetWeapon()) weapon->SetHidden(deactivated);
}

void Marauder::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    switch (command.command) {
    case kFrameSwingStart:
        if (MeleeWeaponBase* weapon = GetWeapon()) weapon->StartSwing();
        break;
    case kFrameSwingStop:
        if (MeleeWeaponBase* weapon = GetWeapon()) weapon->StopSwing();
        break;
    default:
        BaseMonster::HandleFrameCommand(command, seconds);
        break;
    }
}

int32_t Marauder::GetCharacterKind() const {
    return kCharacterKind;
}

void Marauder::Think() {
    BaseMonster::Think();
    if (MeleeWeaponBase* weapon = GetWeapon()) weapon->UpdateHeld(kMarauderSwingDamage, kMarauderSwingScale);
}

// --- States ----------------------------------------------------------------------------------

int32_t Marauder::LeaveFor(int32_t state) {
    m_bestSoundLocked = false;
    ReleaseSquadSlot();
    m_stateThread.Clear();
    return m_stateThread.GotoState(state, 0.0f);
}

int32_t Marauder::StateAttack(int32_t& stage) {
    switch (stage) {
    case 0:
        if (MarauderNow() < m_nextAttackTime) return LeaveFor(kStateSideways);
        SetActivity(kAttackActivity, false, true, false);
        return StateContinueAt(1);
    case 1:
        if (MarauderActivityPlays(*this)) {
            m_nextAttackTime = MarauderNow() + m_timeBetweenAttacks;
            return kStateResultWait;
        }
        return LeaveFor(kStateSideways);
    default:
        return kStateResultFailed;
    }
}

int32_t Marauder::StateDestroy(int32_t& stage) {
    const int32_t answer = StateAttack(stage);
    if (answer != kStateResultQueued) return answer;
    // The strafe it asked for gives way to combat, free to attack at once.
    m_nextAttackTime = 0.0f;
    return LeaveFor(kStateCombat);
}

// --- Installation ---------------------------------------------------------------------------

bool InstallMarauderClass() {
    return InstallGameClass("Marauder", sizeof(Marauder), &CreateMarauder, nullptr, nullptr);
}

} // namespace kyv::game
