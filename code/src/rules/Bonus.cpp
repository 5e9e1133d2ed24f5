// The level's pickup: its trigger sphere, the pickup test, hiding, respawn
// and expiry, and the installation of both bonus class records.
#include "rules/Bonus.h"

#include <cmath>

#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "net/BitStreamDelta.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "rules/BonusInternal.h"
#include "rules/CheckPoint.h"
#include "rules/CheckpointInternal.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/game/PlayerSlots.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

using BonusDesc = DataDescFor<Bonus>;
// Just the trigger size is listed for saving; both countdowns, the active flag and the last
// toucher have no entry in this table.
constexpr DataDescEntry kBonusEntries[] = {
    BonusDesc::Field(&Bonus::m_triggerSize, "m_triggerSize", kDescSaved),
};
constinit const DataDescHeader kBonusDataDesc = MakeDataDesc(kBonusEntries, "Bonus", &g_baseEntityDataDesc);

int BonusMethodGetBonusType(IScriptMethodCall& call) {
    // Cast gives null for an object of another class, and the script then gets the same "unknown"
    // that GetBonusType returns without a type.
    const Bonus* self = Bonus::Cast(call.GetObject(0, Bonus::ClassRecord()));
    call.PushString(self != nullptr ? self->GetBonusType() : "unknown");
    return 1;
}

// The null pair marks the end, since InstallBonusClasses hands the table over without a count.
const ScriptExportEntry kBonusExports[] = {
    {"GetBonusType", &BonusMethodGetBonusType},
    {nullptr, nullptr},
};

kyvUnk* CreateBonus() { return new Bonus(); }

// Turns a vehicle into the player slot that WriteNetState sends. A null vehicle or missing game
// logic gives -1, the value for no taker.
int32_t BonusTakerSlotOf(const BaseEntity* vehicle) {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr || vehicle == nullptr) return -1;
    return logic->GetPlayers().FindSlotByEntity(vehicle->m_id);
}

} // namespace

// --- Shared by both classes ----------------------------------------------------

bool IsUsableBonusNumber(float value) { return std::isfinite(value) && value >= 0.0f; }

// ReadNetState needs this range check before it uses a received slot as an index; -1 passes
// because it stands for no taker.
bool IsBonusTakerSlot(int32_t slot) { return slot >= -1 && slot < kCheckpointPlayerCount; }

void SendBonusMarker(const BaseEntity& bonus, bool shown) {
    Kernel* kernel = GetKernel();
    if (kernel == nullptr) return;
    const intptr_t id = intptr_t(bonus.m_id.value);
    if (shown)
        kernel->Send(-1, KernelEvent{kEventShowMinimapMarker, id, kMarkerKindBonus});
    else
        kernel->Send(-1, KernelEvent{kEventHideMinimapMarker, id, 0});
}

bool AskRulesToTakeBonus(BaseEntity* vehicle, BaseEntity* bonus) {
    RulesStatus* rules = GetRulesStatus();
    return rules == nullptr || rules->OnTouchBonus(vehicle, bonus);
}

bool IsLoadingUnfiltered() {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->IsUnfiltered();
}

// The caller has to keep the returned entity's id or bind it, as nothing here remembers it. The
// effect is set before it is started, so a failed name never reaches Start.
EffectEntity* SpawnBonusEffect(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    EffectEntity* effect = EffectEntity::Create();
    if (effect == nullptr) return nullptr;
    // An effect that is not loaded shows nothing: no entity is kept for it.
    if (!effect->SetEffect(name)) {
        effect->Remove();
        return nullptr;
    }
    effect->Start(false);
    return effect;
}

void RefuseBonusDef(BaseEntity& bonus) {
    const char* name = bonus.GetDefName();
    // The name may be null, which %s must not be given, so an empty text replaces it.
    KYV_LOG_ERROR("Can't spawn bonus from def '%s'", name != nullptr ? name : "");
    bonus.Remove();
}

// --- Bonus -----------------------------------------------------------------------

ClassInfo& Bonus::ClassRecord() {
    // The table names the class, so the record always exists.
    static ClassInfo& record = *FindGameClass("Bonus");
    return record;
}

Bonus* Bonus::Cast(kyvUnk* object) { return IsKindOf(object, ClassRecord()) ? static_cast<Bonus*>(object) : nullptr; }

Bonus::Bonus() {
    SetClass(&ClassRecord());
    // Only a running countdown puts a bonus on the updating list.
    m_flags2 = uint8_t(m_flags2 & ~kEntityUpdating);
}

Bonus::~Bonus() {
    DeleteTriggerBody(m_triggerBody);
}

const DataDescHeader* Bonus::GetDataDesc() const { return &kBonusDataDesc; }

// All three numbers are checked before any is stored. A rate of -1 refuses the definition, while 0
// is accepted and means that the bonus never returns. The expire time is checked here but not
// kept: Take reads it from the definition again.
void Bonus::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    const float triggerSize = defTable.GetFloatDef("trigger_size", kDefaultTriggerSize);
    const float respawnRate = defTable.GetFloatDef("respawn_rate", kDefaultRespawnRate);
    const float expireTime = defTable.GetFloatDef("expire_time", 0.0f);
    // A sphere or countdown that is no number would never end or never
    // trigger; a negative one means nothing.
    if (!IsUsableBonusNumber(triggerSize) || !IsUsableBonusNumber(respawnRate) || !IsUsableBonusNumber(expireTime)) {
        RefuseBonusDef(*this);
        return;
    }
    m_triggerSize = triggerSize;
    m_respawnRate = respawnRate;
    m_playerOnly = defTable.GetBoolDef("player_only", true) ? 1 : 0;
    if (!IsLoadingUnfiltered()) {
        // The effect is held by id and bound as a child; Take and Return look it up through the id
        // each time and skip it when it is gone.
        if (EffectEntity* effect = SpawnBonusEffect(defTable.GetStringDef("work_effect", nullptr))) {
            m_workEffect = effect->m_id;
            AddChild(effect);
        }
    }
    // The members start out active, so SetActiveState would see no change; the first marker has to
    // be sent from here.
    SendBonusMarker(*this, true);
}

void Bonus::Precache() { PrecacheBonusDefs(*this); }

// Runs both countdowns side by side. Each is tested before and after the subtraction, so its
// callback fires once, in the frame that crosses the epsilon. With a respawn countdown of 15 and a
// delta of 0.5, Return is called in the thirtieth update.
void Bonus::Update() {
    const float dt = GetGameTimer().GetDelta();
    if (m_expireCountdown > kCountdownEpsilon) {
        m_expireCountdown -= dt;
        if (m_expireCountdown <= kCountdownEpsilon) OnExpire();
    }
    if (m_respawnCountdown > kCountdownEpsilon) {
        m_respawnCountdown -= dt;
        if (m_respawnCountdown <= kCountdownEpsilon) Return();
    }
    // Tested after both callbacks, so a countdown that still runs, or that an OnExpire override
    // has set again, keeps the updates coming.
    if (m_expireCountdown <= kCountdownEpsilon && m_respawnCountdown <= kCountdownEpsilon) SetUpdating(false);
}

bool Bonus::InitPhysics() {
    // Dropping the old body first lets this be called again without leaving a second sphere
    // behind.
    ReleasePhysics();
    PhysicsObject* body =
        PhysicsWorld::CreateStaticSphere(nullptr, m_triggerSize, GetWorldPosition(), kPhysicsGroupVolume);
    if (body == nullptr) {
        const char* defName = GetDefName();
        KYV_LOG_ERROR("%s: Failed to initialize physics for entity def '%s'", GetName(),
                      defName != nullptr ? defName : "");
        return false;
    }
    body->m_owner = this;
    body->MakeTrigger();
    // A bonus taken before its body was made stays untouchable.
    if (m_active == 0) body->EnableCollision(false);
    m_triggerBody = body;
    return true;
}

void Bonus::ReleasePhysics() {
    DeleteTriggerBody(m_triggerBody);
    BaseEntity::ReleasePhysics();
}

bool Bonus::CanBeTaken(BaseEntity* vehicle) { return AskRulesToTakeBonus(vehicle, this); }

// Never returns null, so callers can pass the result on as text without a check.
const char* Bonus::GetBonusType() const {
    const char* type = m_def != nullptr ? m_def->GetText("bonus_type") : nullptr;
    return type != nullptr ? type : "unknown";
}

// An inactive or removed bonus and anything that is not a vehicle are turned away first. The rules
// are asked last, and only their consent leads to Take.
void Bonus::StartTouch(BaseEntity* other) {
    if (m_active == 0 || IsRemoved() || other == nullptr || !IsKindOfGameClass(other, "Vehicle")) return;
    if (m_playerOnly != 0) {
        const GameLogic* logic = GetGameLogic();
        const BaseEntity* player =
            logic != nullptr ? logic->GetPlayers().GetDefaultPlayerEntity(logic->GetLocalSlot()) : nullptr;
        // Without game logic the player is null and no vehicle can match it, so a player-only
        // bonus stays untaken.
        if (other != player) return;
    }
    // Stored before the rules answer, so a refused vehicle is remembered as well and its slot goes
    // into the network record.
    m_lastToucher = other->m_id;
    if (!CanBeTaken(other)) return;
    Take(other);
}

// Starts the countdowns and hides the bonus. Both start at the same moment: with an expire time of
// 5 and a respawn rate of 15, OnExpire comes after 5 seconds and Return after 15, not after 20.
void Bonus::Take(BaseEntity* vehicle) {
    PlaySoundFromDef("sound", 0, SOUND_CUE_3D, 1.0f);
    SpawnEffectFromDefAtPos(GetWorldPosition(), "touch_effect");
    const float expireTime = m_def != nullptr ? m_def->m_table.GetFloatDef("expire_time", 0.0f) : 0.0f;
    // The definition is read anew here, so an unusable number is turned into 0, which means no
    // expiry and no attached effect.
    m_expireCountdown = IsUsableBonusNumber(expireTime) ? expireTime : 0.0f;
    if (m_expireCountdown > 0.0f) {
        const char* attach = m_def != nullptr ? m_def->GetText("attach_effect") : nullptr;
        auto* taker = KyvCast<Vehicle>(vehicle);
        if (attach != nullptr && attach[0] != '\0' && taker != nullptr)
            taker->AttachBonusEffect(attach, m_expireCountdown);
    }
    m_respawnCountdown = m_respawnRate;
    // With both at 0 the bonus never joins the updating list, so Update cannot bring it back and
    // it stays hidden.
    if (m_expireCountdown > kCountdownEpsilon || m_respawnCountdown > kCountdownEpsilon) SetUpdating(true);
    SetActiveState(false);
    if (auto* effect = KyvCast<EffectEntity>(EntityId::Get(m_workEffect))) effect->Restart(false);
}

void Bonus::Return() {
    SetActiveState(true);
    if (auto* effect = KyvCast<EffectEntity>(EntityId::Get(m_workEffect))) effect->Restart(false);
}

// The one place that changes the active flag, so that visibility, collision and the marker stay in
// step with it. Hiding and collision are applied on every call, the marker event is sent on a real
// change. The body may not exist yet; InitPhysics then applies the flag itself.
void Bonus::SetActiveState(bool active) {
    const bool was = m_active != 0;
    m_active = active ? 1 : 0;
    SetHidden(!active);
    if (m_triggerBody != nullptr) m_triggerBody->EnableCollision(active);
    if (was != active) SendBonusMarker(*this, active);
}

// The field order has to match ReadNetState. The taker travels as a player slot in one signed
// byte: -1 goes out as 255 and is turned back into -1 by the int8_t cast on reading.
void Bonus::WriteNetState(kyvNet::BitStreamDelta& stream) {
    BaseEntity::WriteNetState(stream);
    stream.WriteU8(m_active);
    stream.WriteF32(m_respawnCountdown);
    stream.WriteF32(m_expireCountdown);
    stream.WriteU8(uint8_t(int8_t(BonusTakerSlotOf(EntityId::Get(m_lastToucher)))));
}

void Bonus::ReadNetState(kyvNet::BitStreamDelta& stream) {
    BaseEntity::ReadNetState(stream);
    const uint8_t active = stream.ReadU8();
    const float respawn = stream.ReadF32();
    const float expire = stream.ReadF32();
    const int32_t taker = int8_t(stream.ReadU8());
    // All four fields are read before the check, and none of the bonus's own members has been
    // touched yet, so a bad record leaves them as they were.
    if (stream.IsFailed() || !IsUsableBonusNumber(respawn) || !IsUsableBonusNumber(expire) ||
        !IsBonusTakerSlot(taker))
        return;
    m_respawnCountdown = respawn;
    m_expireCountdown = expire;
    m_lastToucher = kNoEntity;
    if (taker >= 0) {
        if (const GameLogic* logic = GetGameLogic()) m_lastToucher = logic->GetPlayers().GetSlot(taker).m_entity;
    }
    // Applied on a change alone, so a repeated record does not redo the hiding and collision
    // calls.
    if ((active != 0) != (m_active != 0)) SetActiveState(active != 0);
}

// --- Installation ------------------------------------------------------------------

bool InstallBonusClasses() {
    ClassInfo* bonus = FindGameClass("Bonus");
    ClassInfo* physBonus = FindGameClass("PhysBonus");
    // Both records are looked up before either is changed, so a missing one leaves the other
    // untouched.
    if (bonus == nullptr || physBonus == nullptr) return false;
    // The size and the create function belong together: both must describe the same class.
    bonus->m_size = uint32_t(sizeof(Bonus));
    bonus->m_create = &CreateBonus;
    bonus->m_exports = kBonusExports;
    InstallPhysBonusRecord(*physBonus);
    return true;
}

} // namespace kyv::ai
