// Items: the collection rule, the five classes' effects, the adapting box's
// type chosen at spawn, and the precaching of item definitions.
#include "creatures/props/Items.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "creatures/creatures/BaseCharacter.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/Firearms.h"
#include "creatures/weapons/WeaponBase.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "script/ScriptDict.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/GameEntityServices.h"

// Lets characters collect items lying in the level. A touch or a use ends in ItemBase::OnTouched,
// which checks the toucher, asks the class's Apply to give its health, rounds or grenades to the
// current player, and only on success fires the output, plays sound and effect and removes the
// item. An Apply that returns false therefore leaves the item in place for later. Amounts come
// from the entity definition with defaults in code, while the adapting ammunition box also fixes
// its type at spawn from the player's firearm. Installation registers the classes and the function
// that precaches their models.
#define ITEMS_LOG_ERROR(...) ::kyv::LogPrint("Pelnor/Items", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

using ItemBaseDesc = DataDescFor<ItemBase>;
// The player_only value is keyed but not marked as saved, unlike the ammunition type of the
// adapting box below.
constexpr DataDescEntry kItemBaseEntries[] = {
    ItemBaseDesc::Field(&ItemBase::m_onlyForPlayer, "m_onlyForPlayer", kDescKeyed, "player_only"),
    ItemBaseDesc::Output(&ItemBase::m_touchedEvent, "m_touchedEvent", "OnTouch"),
};
constinit const DataDescHeader kItemBaseDataDesc =
    MakeDataDesc(kItemBaseEntries, "ItemBase", &g_baseEntityDataDesc);

using ItemAmmoBoxDynamicDesc = DataDescFor<ItemAmmoBoxDynamic>;
// Saved because it was chosen from the firearm held at spawn time, which the player may have
// changed since.
constexpr DataDescEntry kItemAmmoBoxDynamicEntries[] = {
    ItemAmmoBoxDynamicDesc::Field(&ItemAmmoBoxDynamic::m_ammoType, "m_ammoType", kDescSaved),
};
// Chained to the ItemBase description, so the adapting box also has the player_only key and the
// OnTouch output.
constinit const DataDescHeader kItemAmmoBoxDynamicDataDesc =
    MakeDataDesc(kItemAmmoBoxDynamicEntries, "ItemAmmoBoxDynamic", &kItemBaseDataDesc);

// One instance per item class gives InstallGameClass a plain function pointer that makes that
// class.
template <class Item> kyvUnk* CreateItem() {
    return new Item();
}

// The item's definition table, null without one.
const ScriptDict* ItemDefTable(const BaseEntity& item) {
    return item.m_def != nullptr && item.m_def->m_table.IsValid() ? &item.m_def->m_table : nullptr;
}

// A count key of the item's definition: the default without the key, 0 for
// a negative one (a box never takes rounds or grenades away).
int32_t ItemCountKey(const BaseEntity& item, const char* key, int32_t defaultValue) {
    int32_t value = defaultValue;
    if (const ScriptDict* def = ItemDefTable(item)) def->GetInt(key, value);
    // A definition value of -5 becomes 0, while a missing key leaves the default as it was.
    return std::max(value, 0);
}

// The on-foot player is in rage mode.
bool ItemPlayerInRage() {
    const PlayerCharacter* player = PlayerCharacter::GetCurrent();
    return player != nullptr && player->rageMode;
}

// An ammunition type the player's pools know: 0 pistol, 1 rifle, 2 shotgun.
bool ItemHasPool(int32_t type) {
    // Keeps types read from definitions or saved data from reaching the player's pools out of
    // range; both ammunition boxes ask it before AddAmmo.
    return type >= 0 && type < PlayerCharacter::kAmmoPools;
}

} // namespace

// --- ItemBase -----------------------------------------------------------------------------

ClassInfo& ItemBase::ClassRecord() {
    // The table row must exist before the first call, since the lookup result is dereferenced at
    // once. The other item classes follow the same rule.
    static ClassInfo& record = *FindGameClass("ItemBase");
    return record;
}

ItemBase* ItemBase::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<ItemBase*>(object) : nullptr;
}

ItemBase::ItemBase() {
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityUsable);
    // Clears the bit the base may have set, so a small item on the ground does not count as an
    // obstacle to sight.
    m_flags2 = uint8_t(m_flags2 & ~kEntityBlocksSight);
}

const DataDescHeader* ItemBase::GetDataDesc() const {
    return &kItemBaseDataDesc;
}

void ItemBase::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    if (defTable.IsValid()) defTable.GetBool("player_only", m_onlyForPlayer);
}

bool ItemBase::Use(BaseEntity* activator, BaseEntity* caller, int32_t value) {
    (void)caller, (void)value;
    // A use is treated just like a touch by the activator, with the same checks. The result is
    // false whether or not the item was collected, as there is nothing to keep using.
    OnTouched(activator);
    return false;
}

bool ItemBase::InitPhysics() {
    // An item lies still where it was placed or dropped.
    m_physicsFlags = (m_physicsFlags & ~kDefPhysicsKinematic) | kDefPhysicsStatic;
    if (!BaseEntity::InitPhysics()) return false;
    if (m_physicsObject != nullptr) m_physicsObject->SetCollisionGroup(kPhysicsGroupDefault);
    return true;
}

bool ItemBase::Apply(BaseEntity* toucher) {
    (void)toucher;
    // The contract for the derived classes: true means something was given and the item is used
    // up, false means it must stay. A plain ItemBase gives nothing and so is never collected.
    return false;
}

void ItemBase::SetUseHighlight(int32_t level) {
    // The changed mark makes the renderer read the bit again.
    if (m_modelInstance != nullptr) m_modelInstance->SetHighlighted(level >= 1);
}

bool ItemBase::OnTouched(BaseEntity* toucher) {
    // The removed test comes first so that a second touch cannot give the contents twice. A
    // toucher that is not a character is turned away before any effect.
    if (IsRemoved() || toucher == nullptr || BaseCharacter::Cast(toucher) == nullptr) return false;
    if (m_onlyForPlayer && !IsPlayerCharacter(toucher)) return false;
    // Everything below depends on this call: a refusal ends here with no output, no sound and the
    // item still lying there.
    if (!Apply(toucher)) return false;
    FireOutput(m_touchedEvent, toucher, this);
    // The sound, the effect and the position are taken while the item still stands, so they come
    // before Remove. In rage mode the pickup is silent but still shows its effect.
    if (!ItemPlayerInRage()) PlaySoundFromDef("touch_sound", kTouchSoundKey, 0u, 1.0f);
    SpawnEffectFromDefAtPos(GetWorldPosition(), "touch_effect");
    // An action of the output may have removed the item already.
    if (!IsRemoved()) Remove();
    return true;
}

// --- ItemHealthkit --------------------------------------------------------------------------

ClassInfo& ItemHealthkit::ClassRecord() {
    static ClassInfo& record = *FindGameClass("ItemHealthkit");
    return record;
}

ItemHealthkit::ItemHealthkit() {
    // Each constructor in the chain sets its own record; the most derived runs last, so its record
    // stays.
    SetClass(&ClassRecord());
}

bool ItemHealthkit::Apply(BaseEntity* toucher) {
    (void)toucher;
    PlayerCharacter* player = PlayerCharacter::GetCurrent();
    if (player == nullptr) return false;
    float amount = kDefaultAmount;
    if (const ScriptDict* def = ItemDefTable(*this)) def->GetFloat("amount", amount);
    // An infinite or NaN amount from the definition would pass into the clamp below, so it falls
    // back to the default.
    if (!std::isfinite(amount)) amount = kDefaultAmount;
    // std::clamp requires its upper bound not to lie below the lower one; a negative maximum is
    // raised to 0 to keep that.
    const float maximum = std::max(player->m_maxHealth, 0.0f);
    // With health 90, maximum 100 and amount 25 the sum 115 becomes 100 and the kit is used. At
    // health 100 the result is again 100, so the kit is refused; health above the maximum is not
    // lowered either, because the test below asks for a real gain.
    const float health = std::clamp(player->m_health + amount, 0.0f, maximum);
    // A kit that would not raise the health leaves it as it is.
    if (!(health > player->m_health)) return false;
    player->m_health = health;
    if (!player->rageMode) PlaySoundFromDef("heal_sound", kHealSoundKey, 0u, 1.0f);
    return true;
}

// --- ItemAmmoBox ----------------------------------------------------------------------------

ClassInfo& ItemAmmoBox::ClassRecord() {
    static ClassInfo& record = *FindGameClass("ItemAmmoBox");
    return record;
}

ItemAmmoBox::ItemAmmoBox() {
    SetClass(&ClassRecord());
}

bool ItemAmmoBox::Apply(BaseEntity* toucher) {
    (void)toucher;
    PlayerCharacter* player = PlayerCharacter::GetCurrent();
    if (player == nullptr) return false;
    int32_t type = kDefaultType;
    if (const ScriptDict* def = ItemDefTable(*this)) def->GetInt("ammo_type", type);
    // A definition naming a type without a pool makes the box refuse, so it stays uncollected.
    if (!ItemHasPool(type)) return false;
    // AddAmmo decides through its result whether the box is used up.
    return player->AddAmmo(type, ItemCountKey(*this, "amount", kDefaultAmount));
}

// --- ItemAmmoBoxDynamic ---------------------------------------------------------------------

ClassInfo& ItemAmmoBoxDynamic::ClassRecord() {
    static ClassInfo& record = *FindGameClass("ItemAmmoBoxDynamic");
    return record;
}

ItemAmmoBoxDynamic* ItemAmmoBoxDynamic::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<ItemAmmoBoxDynamic*>(object) : nullptr;
}

ItemAmmoBoxDynamic::ItemAmmoBoxDynamic() {
    SetClass(&ClassRecord());
}

const DataDescHeader* ItemAmmoBoxDynamic::GetDataDesc() const {
    return &kItemAmmoBoxDynamicDataDesc;
}

void ItemAmmoBoxDynamic::Spawn(const ScriptDict& defTable) {
    ItemBase::Spawn(defTable);
    // Set before the player is looked up, so the early return below leaves a defined value.
    m_ammoType = kTypeUnset;
    const PlayerCharacter* player = PlayerCharacter::GetCurrent();
    if (player == nullptr) {
        const char* defName = GetDefName();
        ITEMS_LOG_ERROR("Can't spawn ItemAmmoBoxDynamic EntityDef '%s' when no player",
                        defName != nullptr ? defName : "");
        return;
    }
    WeaponBase* firearm = player->GetRangedWeapon();
    // Only a firearm that is not a WeaponAKM asks for shells. With no firearm at all, or with the
    // AKM, the box holds rifle rounds.
    const bool shells = firearm != nullptr && WeaponAKM::Cast(firearm) == nullptr;
    m_ammoType = shells ? WeaponBase::kTypeShotgun : WeaponBase::kTypeRifle;
    // Comes after the base spawn so that this model replaces the one the definition may have set.
    SetModel(shells ? kShotgunModel : kRifleModel);
}

void ItemAmmoBoxDynamic::Precache() {
    // Both models are asked for because the choice between them falls only at spawn. The results
    // are not used here.
    if (ModelManager* models = ModelManager::Instance()) {
        models->Exists(kRifleModel);
        models->Exists(kShotgunModel);
    }
}

bool ItemAmmoBoxDynamic::RestoreState(BinaryBuffer& image) {
    const bool whole = ItemBase::RestoreState(image);
    // The base call has just read m_ammoType from the image. The unset value is a legal saved one,
    // as a box spawned without a player carries it; anything outside the range is reset to it and
    // the restore reported as failed, even if the base read everything.
    if (m_ammoType >= 0 && m_ammoType <= kTypeUnset) return whole;
    m_ammoType = kTypeUnset;
    return false;
}

bool ItemAmmoBoxDynamic::Apply(BaseEntity* toucher) {
    (void)toucher;
    PlayerCharacter* player = PlayerCharacter::GetCurrent();
    if (player == nullptr || !ItemHasPool(m_ammoType)) return false;
    const bool rifle = m_ammoType == WeaponBase::kTypeRifle;
    // The definition can give a separate count for each type, so one box definition serves both
    // weapons.
    const int32_t rounds = ItemCountKey(*this, rifle ? "amount_akm" : "amount_shotgun", kDefaultAmount);
    return player->AddAmmo(m_ammoType, rounds);
}

// --- ItemGrenadeBox -------------------------------------------------------------------------

ClassInfo& ItemGrenadeBox::ClassRecord() {
    static ClassInfo& record = *FindGameClass("ItemGrenadeBox");
    return record;
}

ItemGrenadeBox::ItemGrenadeBox() {
    SetClass(&ClassRecord());
}

bool ItemGrenadeBox::Apply(BaseEntity* toucher) {
    (void)toucher;
    PlayerCharacter* player = PlayerCharacter::GetCurrent();
    if (player == nullptr) return false;
    // As with ammunition, the player's answer decides whether the box disappears.
    return player->AddGrenades(ItemCountKey(*this, "amount", kDefaultAmount));
}

// --- Precaching and installation ------------------------------------------------------------

void PrecacheItemDef(const char* defName) {
    EntityDefs* defs = GetEntityDefs();
    const EntityDef* def = nullptr;
    // A null name or no definition store skips the lookup and ends in the same error as an unknown
    // name.
    if (defs != nullptr && defName != nullptr) def = defs->GetAt(defs->FindEntry(defName));
    if (def == nullptr) {
        ITEMS_LOG_ERROR("PrecacheItemDef: Failed to find EntityDef '%s'", defName != nullptr ? defName : "");
        return;
    }
    ModelManager* models = ModelManager::Instance();
    if (models == nullptr) return;
    if (const char* model = def->GetText("model")) models->Exists(model);
    // The class test also holds for classes derived from the adapting box. Its two models are
    // named in code, not in the definition's model key, so they have to be added here.
    if (def->m_class != nullptr && ClassInfo::IsKindOf(*def->m_class, ItemAmmoBoxDynamic::ClassRecord())) {
        models->Exists(ItemAmmoBoxDynamic::kRifleModel);
        models->Exists(ItemAmmoBoxDynamic::kShotgunModel);
    }
}

bool InstallItemClasses() {
    bool ok = InstallGameClass("ItemBase", sizeof(ItemBase), &CreateItem<ItemBase>, nullptr, nullptr);
    // The &= does not short-circuit, so each class is still installed after an earlier one failed,
    // and the result is true only if all succeeded. ItemBase goes first, as the others derive from
    // it.
    ok &= InstallGameClass("ItemHealthkit", sizeof(ItemHealthkit), &CreateItem<ItemHealthkit>, nullptr,
                           nullptr);
    ok &= InstallGameClass("ItemAmmoBox", sizeof(ItemAmmoBox), &CreateItem<ItemAmmoBox>, nullptr, nullptr);
    ok &= InstallGameClass("ItemAmmoBoxDynamic", sizeof(ItemAmmoBoxDynamic), &CreateItem<ItemAmmoBoxDynamic>,
                           nullptr, nullptr);
    ok &= InstallGameClass("ItemGrenadeBox", sizeof(ItemGrenadeBox), &CreateItem<ItemGrenadeBox>, nullptr,
                           nullptr);
    // Registered even when an installation above failed; the returned value tells the caller about
    // that.
    SetItemDefPrecacher(&PrecacheItemDef);
    return ok;
}

} // namespace kyv::game
