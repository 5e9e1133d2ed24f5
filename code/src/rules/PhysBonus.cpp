// The falling bonus: its parachute and fall speed cap, the land marker and
// ground decal, the blinking flare entity, the pickup by collision, its saved
// members and its network state and event.
#include <cmath>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/TextConversions.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "physics/PhysicsTraces.h"
#include "render/RenderDevice.h"
#include "render/TextureManager.h"
#include "rules/Bonus.h"
#include "rules/BonusInternal.h"
#include "rules/CheckPoint.h"
#include "scene/Scene.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/Flare.h"
#include "world/entity/GameClasses.h"
#include "world/game/GameLogic.h"
#include "world/game/PlayerSlots.h"

namespace kyv::ai {

namespace {

constexpr int32_t kParachuteFallActivity = 1;
constexpr int32_t kParachuteDropActivity = 8;
constexpr float kParachuteFadeDelay = 5.0f;
constexpr float kParachuteFadeTime = 5.0f;
constexpr float kLandEffectViewDist = 1000.0f;
constexpr float kLandRayLength = 500.0f;
constexpr uint32_t kPhysBonusRayKinds = 3u;
constexpr uint32_t kPhysBonusRayMask = 3u;
constexpr float kDecalBaseSize = 5.75f;
constexpr float kDecalSizeSpread = 0.25f;
constexpr float kPhysBonusDegToRad = 3.14159265f / 180.0f;

using PhysBonusDesc = DataDescFor<PhysBonus>;
// The parachute and flare are saved as entity ids, not pointers, so BoundPart has to resolve and
// check them again after a load. The blink time and the next blink moment are checked in
// RestoreState.
constexpr DataDescEntry kPhysBonusEntries[] = {
    PhysBonusDesc::Field(&PhysBonus::m_parachute, "m_parachute", kDescSaved),
    PhysBonusDesc::Field(&PhysBonus::m_flare, "m_flare", kDescSaved),
    PhysBonusDesc::Field(&PhysBonus::m_nextFlareBlink, "m_nextFlareBlink", kDescSaved),
    PhysBonusDesc::Field(&PhysBonus::m_flareBlinkTime, "m_flareBlinkTime", kDescSaved),
};
constinit const DataDescHeader kPhysBonusDataDesc =
    MakeDataDesc(kPhysBonusEntries, "PhysBonus", &g_baseEntityDataDesc);

// An object that is not a PhysBonus answers false, so the script gets a bool in either case.
int PhysBonusMethodIsFalling(IScriptMethodCall& call) {
    const PhysBonus* self = PhysBonus::Cast(call.GetObject(0, PhysBonus::ClassRecord()));
    call.PushBool(self != nullptr && self->IsFalling());
    return 1;
}

// The class record takes a bare pointer to this table with no count, so the null pair has to stay
// last to mark its end.
const ScriptExportEntry kPhysBonusExports[] = {
    {"IsFalling", &PhysBonusMethodIsFalling},
    {nullptr, nullptr},
};

kyvUnk* CreatePhysBonus() { return new PhysBonus(); }

// A new entity of the named definition when it is a kind of T; anything else
// is removed.
template <class T>
T* SpawnPhysBonusPart(const char* defName) {
    EntityContainer* container = GetEntityContainer();
    // A missing or empty name is an ordinary case, a definition without that part, and gives null
    // without a message. Callers treat null as "no such part".
    if (defName == nullptr || defName[0] == '\0' || container == nullptr) return nullptr;
    BaseEntity* entity = container->SpawnEntityByDefName(nullptr, defName);
    T* part = KyvCast<T>(entity);
    // The entity already exists when its kind turns out wrong. Nobody would hold its id after
    // this, so it is removed here.
    if (part == nullptr && entity != nullptr) entity->Remove();
    return part;
}

} // namespace

// Takes any BaseEntity. The bonus's own definition is precached by name, which works without
// m_def; the parachute and flare names are read from m_def and need it.
void PrecacheBonusDefs(BaseEntity& bonus) {
    if (const char* own = bonus.GetDefName()) BaseEntity::PrecacheDef(own);
    if (bonus.m_def == nullptr) return;
    if (const char* parachute = bonus.m_def->GetText("parachute_def"); parachute != nullptr && parachute[0] != '\0')
        BaseEntity::PrecacheDef(parachute);
    // The flare's texture, loaded ahead of its first draw.
    const char* flare = bonus.m_def->GetText("flare_def");
    const EntityDefs* defs = GetEntityDefs();
    // Each missing link, whether the flare name, the definition table or the flare's entry, gives
    // null here and ends in no texture to load. Without a render device the preload is skipped as
    // well.
    const EntityDef* flareDef = flare != nullptr && flare[0] != '\0' && defs != nullptr ? defs->Find(flare) : nullptr;
    const char* texture = flareDef != nullptr ? flareDef->GetText("texture") : nullptr;
    if (texture != nullptr && texture[0] != '\0' && rend::Globals().device != nullptr) rend::PreloadTexMap(texture);
}

void InstallPhysBonusRecord(ClassInfo& record) {
    record.m_size = uint32_t(sizeof(PhysBonus));
    record.m_create = &CreatePhysBonus;
    record.m_exports = kPhysBonusExports;
}

ClassInfo& PhysBonus::ClassRecord() {
    // The table names the class, so the record always exists.
    static ClassInfo& record = *FindGameClass("PhysBonus");
    return record;
}

PhysBonus* PhysBonus::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<PhysBonus*>(object) : nullptr;
}

// A new bonus starts with updates off. AttachParachute turns them on and DropParachute turns them
// off again, so the per-frame work is tied to the fall.
PhysBonus::PhysBonus() {
    SetClass(&ClassRecord());
    m_flags2 = uint8_t(m_flags2 & ~kEntityUpdating);
}

PhysBonus::~PhysBonus() = default;

const DataDescHeader* PhysBonus::GetDataDesc() const { return &kPhysBonusDataDesc; }

// Resolves the id on each call instead of keeping a pointer, so a part that was removed or is of
// another kind gives null. The parent test also drops a parachute that DropParachute has already
// let go.
template <class T>
T* PhysBonus::BoundPart(EntityId id) const {
    T* part = KyvCast<T>(EntityId::Get(id));
    // A saved id may name an entity that is no longer ours.
    return part != nullptr && !part->IsRemoved() && part->GetParent() == this ? part : nullptr;
}

Flare* PhysBonus::GetFlare() const { return BoundPart<Flare>(m_flare); }

// The numbers are read into locals and checked before a member is written. A refused definition
// therefore leaves the members as they were, spawns no parts and sends no marker.
void PhysBonus::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    float speed = kDefaultMaxFallSpeed;
    float kmh = 0.0f;
    // Only a value from the definition is converted by kKmhToMs. The default is used as it is, so
    // it must already be in the unit of the velocity that Update compares it with.
    if (defTable.GetFloat("max_fall_speed", kmh)) speed = kmh * kKmhToMs;
    const float offHeight = defTable.GetFloatDef("parachute_off_height", kDefaultParachuteOffHeight);
    const float blink = defTable.GetFloatDef("flare_blink_time", kDefaultFlareBlinkTime);
    // A cap that is no number would stop the fall or never hold it.
    if (!IsUsableBonusNumber(speed) || !IsUsableBonusNumber(offHeight) || !IsUsableBonusNumber(blink)) {
        RefuseBonusDef(*this);
        return;
    }
    m_maxFallSpeed = speed;
    m_parachuteOffHeight = offHeight;
    m_flareBlinkTime = blink;
    m_gpsName.Assign(defTable.GetStringDef("gps_name", ""));
    const char* colorText = nullptr;
    // An unreadable color is logged and the previous m_minimapColor stays; the spawn goes on.
    if (defTable.GetString("minimap_color", colorText) && colorText != nullptr) {
        uint32_t color = 0;
        if (ParseColor(colorText, color)) {
            m_minimapColor = color;
        } else {
            const char* defName = GetDefName();
            KYV_LOG_ERROR("'%s': Can't read color", defName != nullptr ? defName : "");
        }
    }

    // The parts are not spawned while a saved game loads. The parachute and flare ids are saved
    // members, and spawning here would make a second set beside the saved one.
    if (!IsLoadingUnfiltered()) {
        if (EffectEntity* work = SpawnBonusEffect(defTable.GetStringDef("work_effect", nullptr))) {
            AddChild(work);
            work->SetLocalPosition((m_localBoundsMin + m_localBoundsMax) * 0.5f);
        }
        SpawnFlare(defTable);
        AttachParachute();
        // Unlike the work effect, the land effect is not made a child: it marks a place on the
        // ground below and must not move with the bonus. It is held by id, so MoveLandMarker
        // places it and Remove has to end it.
        if (EffectEntity* land = SpawnBonusEffect(defTable.GetStringDef("land_effect", nullptr))) {
            m_landEffect = land->m_id;
            land->SetMaxViewDist(kLandEffectViewDist);
        }
    }
    // The flag remembers that the marker was sent, so that Remove withdraws it once.
    SendBonusMarker(*this, true);
    m_markerShown = true;
}

void PhysBonus::SpawnFlare(const ScriptDict& defTable) {
    auto* flare = SpawnPhysBonusPart<Flare>(defTable.GetStringDef("flare_def", nullptr));
    if (flare == nullptr) return;
    const char* bone = defTable.GetStringDef("flare_bone", nullptr);
    // Bone 0 is the fallback both when no bone is named and when FindBone returns a negative index
    // for an unknown name.
    const int32_t found = bone != nullptr && bone[0] != '\0' ? FindBone(bone) : 0;
    BindChildToBone(found >= 0 ? found : 0, flare, this);
    m_flare = flare->m_id;
}

void PhysBonus::Precache() { PrecacheBonusDefs(*this); }

const char* PhysBonus::GetName() const { return m_gpsName.Length() == 0 ? "Bonus" : m_gpsName.c_str(); }

// Falling is not a stored flag: it holds as long as a live parachute is bound to the bonus. If the
// parachute goes by any other way, the bonus stops counting as falling too.
bool PhysBonus::IsFalling() const { return BoundPart<AnimatedEntity>(m_parachute) != nullptr; }

// Does nothing while a parachute is bound, so a bonus cannot get two. When the definition names no
// usable parachute, updates are not turned on and the bonus does not count as falling.
void PhysBonus::AttachParachute() {
    if (IsFalling()) return;
    auto* parachute = SpawnPhysBonusPart<AnimatedEntity>(m_def != nullptr ? m_def->GetText("parachute_def") : nullptr);
    if (parachute == nullptr) return;
    BindChildToBone(0, parachute, this);
    m_parachute = parachute->m_id;
    parachute->SetActivity(kParachuteFallActivity, true, true, false);
    SetUpdating(true);
}

void PhysBonus::DropParachute() {
    if (auto* parachute = BoundPart<AnimatedEntity>(m_parachute)) {
        // The parachute is detached first, so it can play its drop activity and fade out by
        // itself, 5 seconds of delay and then 5 of fading, even if the bonus is picked up
        // meanwhile.
        RemoveChild(parachute);
        parachute->SetActivity(kParachuteDropActivity, false, true, false);
        AutoFadeRemoveList::Add(parachute, kParachuteFadeDelay, kParachuteFadeTime);
    }
    // Both ids are cleared and updates stopped even when the parachute was already gone, so the
    // call can be repeated.
    m_parachute = kNoEntity;
    SetUpdating(false);
    if (Flare* flare = GetFlare()) flare->Remove();
    m_flare = kNoEntity;
}

void PhysBonus::Update() {
    if (IsRemoved()) return;
    const float dt = GetGameTimer().GetDelta();
    if (IsFalling()) {
        Vec3 velocity = GetLinearVelocity();
        // Falling is negative y, so the cap is a lower bound: with a cap of 10, -14 becomes -10
        // while -6 is left alone. The sideways speed is kept.
        if (velocity.y < -m_maxFallSpeed) {
            velocity.y = -m_maxFallSpeed;
            SetLinearVelocity(velocity);
        }
        const Vec3 from = GetWorldPosition();
        TraceResult hit;
        // A ray straight down, as long as m_parachuteOffHeight and blind to the bonus itself. Any
        // hit means the ground is near enough to let the parachute go.
        TraceLineIgnoreEntity(this, from, from - Vec3{0.0f, m_parachuteOffHeight, 0.0f}, hit, kPhysBonusRayKinds,
                              kPhysBonusRayMask);
        if (hit.m_hits != 0) DropParachute();
    }
    MoveLandMarker(dt);
    const float now = GetGameTimer().GetGameTime();
    // Fetched after the parachute step on purpose: DropParachute removes the flare and clears its
    // id, so on that frame this is null and nothing blinks.
    Flare* flare = GetFlare();
    if (flare != nullptr && now >= m_nextFlareBlink) {
        for (int32_t view = 0; view < Flare::kInstances; ++view) {
            FlareInstance& instance = flare->GetInstance(view);
            instance.m_enabled = !instance.m_enabled;
        }
        // The next blink counts from now, not from the missed moment, so a long frame causes one
        // switch and no burst. With a blink time of 0.5, a switch at 10.2 is followed by one at
        // 10.7.
        m_nextFlareBlink = now + m_flareBlinkTime;
    }
}

void PhysBonus::MoveLandMarker(float dt) {
    // Written as a negation so that a NaN time also returns. The time is counted down before the
    // effect is looked up, so it runs out even when there is no land effect.
    if (!(m_landMarkerTime > 0.0f)) return;
    m_landMarkerTime -= dt;
    BaseEntity* land = EntityId::Get(m_landEffect);
    if (land == nullptr || land->IsRemoved()) return;
    const Vec3 centre = GetScene().WrapPosition(GetCenter());
    TraceResult hit;
    TraceLineIgnoreEntity(this, centre, centre - Vec3{0.0f, kLandRayLength, 0.0f}, hit, kPhysBonusRayKinds,
                          kPhysBonusRayMask);
    // With nothing within kLandRayLength below, the marker falls back to the bonus's own position.
    const Vec3 at = hit.m_hits != 0 ? hit.m_point : GetWorldPosition();
    const Cvar* windYaw = FindCvar("mp_poseWindYaw");
    const float yaw = (windYaw != nullptr ? windYaw->GetFloat() : 0.0f) * kPhysBonusDegToRad;
    // A yaw of 0 faces along -z and 90 degrees along +x. A missing variable counts as 0.
    Matrix4 transform = Matrix4::FromDirection(Vec3{std::sin(yaw), 0.0f, -std::cos(yaw)});
    transform.SetTranslation(at);
    land->SetTransform(transform);
}

void PhysBonus::UpdateModelIfVisible() {
    BaseEntity* land = EntityId::Get(m_landEffect);
    const char* decal = m_def != nullptr ? m_def->GetText("decal") : nullptr;
    if (land != nullptr && !land->IsRemoved() && decal != nullptr && decal[0] != '\0') {
        // A Rand() of 0 gives 5.75 and one of 32767 gives 6.0, so the decal's size flickers
        // slightly from one call to the next.
        const float half = kDecalBaseSize + float(Rand()) * kDecalSizeSpread / 32767.0f;
        GetScene().QueueDecal(decal, land->GetWorldPosition(), Vec3{0.0f, 1.0f, 0.0f}, land->GetDir(), half, half,
                              1.0f, 1.0f);
    }
    BaseEntity::UpdateModelIfVisible();
}

uint32_t PhysBonus::GetMinimapColor(int32_t view) const { return (void)view, m_minimapColor; }

bool PhysBonus::IsAlwaysVisibleOnMinimap(int32_t view) const { return (void)view, true; }

int32_t PhysBonus::GetMinimapPriority(int32_t view) const { return (void)view, 2; }

// The side tells which body of the contact is this bonus: on side 0 the other one is b, on side 1
// it is a. Only vehicles go on from here.
void PhysBonus::OnCollision(const ContactRecord& record, int32_t side) {
    BaseEntity::OnCollision(record, side);
    if (IsRemoved() || (side != 0 && side != 1)) return;
    BaseEntity* other = side == 0 ? record.b : record.a;
    if (other == nullptr || other->IsRemoved() || !IsKindOfGameClass(other, "Vehicle")) return;
    // The rules decide before anything changes, so a refused bonus stays in the world for a later
    // contact.
    if (!AskRulesToTakeBonus(other, this)) return;
    const GameLogic* logic = GetGameLogic();
    m_lastTakerSlot = logic != nullptr ? logic->GetPlayers().FindSlotByEntity(other->m_id) : -1;
    PlayPickupEffects();
    // The event is sent before Remove, while the bonus still exists to send it. The slot travels
    // as one signed byte: -1 goes out as 255 and OnNetEvent's int8_t cast turns it back into -1.
    if (logic != nullptr && logic->IsServer() && m_netId != -1) {
        kyvNet::BitStream payload;
        payload.WriteU8(uint8_t(int8_t(m_lastTakerSlot)));
        SendNetEvent(kBonusNetEventTaken, &payload);
    }
    Remove();
}

// Shared by the collision and the network event, so a pickup looks and sounds the same on both
// paths. The sound and the effect do not depend on each other.
void PhysBonus::PlayPickupEffects() {
    const Vec3 centre = GetCenter();
    const char* sound = m_def != nullptr ? m_def->GetText("sound") : nullptr;
    SoundSystem* sounds = SoundSystem::Get();
    if (sound != nullptr && sound[0] != '\0' && sounds != nullptr) sounds->PlayCue(sound, SOUND_CUE_3D, 1.0f, centre);
    SpawnEffectFromDefAtPos(centre, "touch_effect");
}

// Stores the taker and plays the effects but does not remove the bonus. A short payload or a slot
// that IsBonusTakerSlot refuses changes nothing.
void PhysBonus::OnNetEvent(int32_t type, kyvNet::BitStream& stream) {
    if (type != kBonusNetEventTaken) return;
    uint8_t byte = 0;
    if (!stream.ReadU8Checked(byte)) return;
    const int32_t slot = int8_t(byte);
    if (!IsBonusTakerSlot(slot)) return;
    m_lastTakerSlot = slot;
    PlayPickupEffects();
}

// A second call returns at once, so the marker is withdrawn and the land effect stopped a single
// time.
void PhysBonus::Remove() {
    if (IsRemoved()) return;
    if (m_markerShown) SendBonusMarker(*this, false);
    m_markerShown = false;
    if (auto* land = KyvCast<EffectEntity>(EntityId::Get(m_landEffect)); land != nullptr && !land->IsRemoved()) {
        land->SetKillAfterPlay();
        land->Stop();
    }
    // The parachute and the flare, bound to the bonus, go with it.
    BaseEntity::Remove();
}

bool PhysBonus::RestoreState(BinaryBuffer& image) {
    const bool read = BaseEntity::RestoreState(image);
    // A blink time that is no number or negative would stop the blinking or
    // run it every frame.
    if (!IsUsableBonusNumber(m_flareBlinkTime)) m_flareBlinkTime = kDefaultFlareBlinkTime;
    // A NaN or positive infinity would keep "now >= m_nextFlareBlink" false for good. 0 makes the
    // flare switch on the next update instead.
    if (!std::isfinite(m_nextFlareBlink)) m_nextFlareBlink = 0.0f;
    return read;
}

// The order and types must match ReadNetState field by field. The parachute is sent as the falling
// flag, not as an id.
void PhysBonus::WriteNetState(kyvNet::BitStreamDelta& stream) {
    BaseEntity::WriteNetState(stream);
    stream.WriteF32(m_maxFallSpeed);
    stream.WriteF32(m_landMarkerTime);
    stream.WriteBool(IsFalling());
}

void PhysBonus::ReadNetState(kyvNet::BitStreamDelta& stream) {
    BaseEntity::ReadNetState(stream);
    const float speed = stream.ReadF32();
    const float landTime = stream.ReadF32();
    const bool falling = stream.ReadBool();
    // A land marker time below 0 is a marker that has stopped; only numbers
    // are taken.
    if (stream.IsFailed() || !IsUsableBonusNumber(speed) || !std::isfinite(landTime)) return;
    m_maxFallSpeed = speed;
    m_landMarkerTime = landTime;
    // Works one way: the sender's "not falling" drops a parachute here, but "falling" does not
    // attach a new one.
    if (!falling && IsFalling()) DropParachute();
}

} // namespace kyv::ai
