// Lightning: timed strikes, the vehicle check, the strikes themselves and the
// notifications that carry them to the clients.
#include "entities/Lightning.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsOverlap.h"
#include "render/DebugDraw.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/TagPoint.h"
#include "world/game/GameLogic.h"
#include "world/game/GameViews.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr float kLightningMinRadius = 1.0f;
constexpr float kLightningMaxRadius = 100.0f;
// This factor and the next one hold only while Rand() tops out at 32767; a wider range would push
// strike delays past timeout_max.
constexpr float kLightningRandScale = 3.0518509e-5f; // 1 / 32767
constexpr float kLightningRandToAngle = 1.9175345e-4f; // 0 .. 2 pi over 0 .. 32767
constexpr uint32_t kLightningQueryKinds = 2;
constexpr uint32_t kLightningQueryMask = 0x2000;
constexpr int32_t kLightningScreenEffectSlot = 2;
constexpr uint32_t kLightningVehicleCueFlags = 3;
constexpr uint32_t kLightningDebugColour = 0xFFFFFF00u;
// Bits of a compressed vector: four 16-bit fields.
constexpr int32_t kLightningPointBits = 64;

using LightningDesc = DataDescFor<Lightning>;
// These two members can be filled by map key; the other settings come from the definition in
// Spawn. The radius gets its clamp in PostLoad, not here.
constexpr DataDescEntry kLightningEntries[] = {
    LightningDesc::Field(&Lightning::m_tagPrefix, "m_tagPrefix", kDescKeyed, "tag_prefix"),
    LightningDesc::Field(&Lightning::m_autoShockRadius, "m_autoShockRadius", kDescKeyed, "auto_shock_radius"),
};
constinit const DataDescHeader kLightningDataDesc =
    MakeDataDesc(kLightningEntries, "Lightning", &g_baseEntityDataDesc);

kyvUnk* CreateLightning() { return new Lightning(); }

// Linear in the roll: with a = 5 and b = 10, a roll of 0 gives 5, 16384 gives about 7.5 and 32767
// gives 10.
float LightningUniform(float a, float b) { return a + float(Rand()) * (b - a) * kLightningRandScale; }

float LightningNow() { return GetGameTimer().GetGameTime(); }

// The radius held in 1..100; a value that is no number (std::clamp keeps
// NaN) gives the least.
float LightningClampRadius(float radius) {
    // Infinity takes this branch too, so an infinite radius becomes 1 and not 100.
    if (!std::isfinite(radius)) return kLightningMinRadius;
    return std::clamp(radius, kLightningMinRadius, kLightningMaxRadius);
}

const char* LightningDefText(const EntityDef* def, const char* key) {
    // A null definition, null text and empty text all come back as null, so callers have one
    // pointer to test.
    const char* text = def != nullptr ? def->GetText(key) : nullptr;
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

} // namespace

ClassInfo& Lightning::ClassRecord() {
    // The lookup runs once, on the first call, and its result is dereferenced, so
    // InstallLightningClass has to come before the first Lightning is built or cast.
    static ClassInfo& record = *FindGameClass("Lightning");
    return record;
}

Lightning* Lightning::Cast(kyvUnk* object) {
    // static_cast checks nothing itself, so the kind test has to come first; an object of another
    // class gives null.
    return IsKindOf(object, ClassRecord()) ? static_cast<Lightning*>(object) : nullptr;
}

Lightning::Lightning() {
    SetClass(&ClassRecord());
    m_flags2 = uint8_t(m_flags2 | kEntityPoseOnly);
    const GameLogic* logic = GetGameLogic();
    const bool unfiltered = logic != nullptr && logic->IsUnfiltered();
    // Without a game logic the game counts as filtered, and the lightning updates.
    if (!unfiltered) {
        m_flags2 = uint8_t(m_flags2 | kEntityUpdating);
        JoinUpdatingList(true);
    } else {
        m_flags2 = uint8_t(m_flags2 & ~kEntityUpdating);
    }
}

const DataDescHeader* Lightning::GetDataDesc() const { return &kLightningDataDesc; }

bool Lightning::IsNetworkClient() const {
    const GameLogic* logic = GetGameLogic();
    // With no game logic this and IsNetworkServer are both false: Update then decides strikes
    // itself and nothing is sent.
    return logic != nullptr && logic->IsClient();
}

bool Lightning::IsNetworkServer() const {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->IsServer();
}

float Lightning::NextStrikeTime() const {
    // At game time 100 with the default timeouts of 5 and 10 the strike falls between 105 and 110.
    return LightningNow() + LightningUniform(m_timeoutMin, m_timeoutMax);
}

void Lightning::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    // Most members serve as their own fallback, so a key the definition lacks leaves the
    // constructor's default in place.
    m_timeoutMin = defTable.GetFloatDef("timeout_min", m_timeoutMin);
    m_timeoutMax = defTable.GetFloatDef("timeout_max", m_timeoutMax);
    m_shockRadius = LightningClampRadius(defTable.GetFloatDef("shock_radius", m_shockRadius));
    m_warpForce = defTable.GetFloatDef("warp_force", m_warpForce);
    // The result tells a missing key from a written 0: a definition with shock_damage 0 still runs
    // the damage step in ShockVehicle, one without the key skips it.
    m_hasShockDamage = defTable.GetFloat("shock_damage", m_shockDamage);
    if (!m_hasShockDamage) m_shockDamage = 0.0f;
    m_paralyzeTime = defTable.GetFloatDef("paralyze_time", m_paralyzeTime);
    // The fallback is 30 and not the member's own initial 0, which PostLoad would turn into a
    // radius of 1.
    m_autoShockRadius = defTable.GetFloatDef("auto_shock_radius", 30.0f);
    m_autoShockTimeout = defTable.GetFloatDef("auto_shock_timeout", m_autoShockTimeout);
    m_autoShockProb = defTable.GetFloatDef("auto_shock_prob", m_autoShockProb);
    // Has to follow the two timeouts, which NextStrikeTime reads. m_nextCheck is left alone, so at
    // its initial 0 the first update already looks for vehicles.
    m_nextStrike = NextStrikeTime();
}

bool Lightning::PostLoad() {
    // Only the existence of a tag matters here; Update picks one afresh for each strike. With the
    // prefix cleared, strikes fall on the lightning's own position.
    if (!m_tagPrefix.IsEmpty() && TagPoint::FindRandom(m_tagPrefix.c_str()) == nullptr) {
        KYV_LOG_ERROR("%s. Not found tag point with prefix '%s'", GetName(), m_tagPrefix.c_str());
        m_tagPrefix.Clear();
    }
    // Spawn stores the radius as written, so the range is enforced here: 250 becomes 100, 0
    // becomes 1.
    m_autoShockRadius = LightningClampRadius(m_autoShockRadius);
    return BaseEntity::PostLoad();
}

void Lightning::Update() {
    // A client rolling its own random numbers would show strikes the server never made; its
    // strikes come through OnNetEvent.
    if (IsNetworkClient()) return;
    const float now = LightningNow();
    if (now >= m_nextCheck) {
        // Set before the query, because CheckVehicles may replace it with the longer
        // auto_shock_timeout. Setting it afterwards would undo that delay.
        m_nextCheck = now + kCheckInterval;
        OverlapResultList found;
        PhysicsShared_OverlapSphere(found, GetWorldPosition(), m_autoShockRadius, kLightningQueryKinds,
                                    kLightningQueryMask);
        BaseEntity* owners[OverlapResultList::kCapacity];
        // A result without an object becomes a null owner instead of being dropped, so the indices
        // and the count still match the query's. The array has the result list's full capacity.
        for (uint32_t i = 0; i < found.m_count; ++i)
            owners[i] = found.m_objects[i] != nullptr ? static_cast<BaseEntity*>(found.m_objects[i]->m_owner)
                                                      : nullptr;
        CheckVehicles(owners, found.m_count);
    }
    // A vehicle struck by the check above has already moved m_nextStrike on, so with positive
    // timeouts no timed strike follows in the same update.
    if (LightningNow() >= m_nextStrike) {
        TagPoint* target = m_tagPrefix.IsEmpty() ? nullptr : TagPoint::FindRandom(m_tagPrefix.c_str());
        const Vec3 point = target != nullptr ? target->GetWorldPosition() : GetWorldPosition();
        ShockAtPoint(point);
        m_nextStrike = NextStrikeTime();
    }
}

void Lightning::CheckVehicles(BaseEntity* const* owners, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        Vehicle* vehicle = KyvCast<Vehicle>(owners[i]);
        if (vehicle == nullptr || vehicle->IsRemoved()) continue;
        // Done before the roll, so a miss postpones the check too: with the default 5, a vehicle
        // seen at 100 is looked at again at 105, not at 100.3.
        m_nextCheck = LightningNow() + m_autoShockTimeout;
        // The comparison is strict, so a probability of 0 never strikes, not even on a roll of 0.
        if (m_autoShockProb > float(Rand()) / float(kRandMax)) {
            ShockVehicle(*vehicle);
            // A vehicle strike restarts the wait for the timed one, and the return keeps it to one
            // struck vehicle per check.
            m_nextStrike = NextStrikeTime();
            return;
        }
    }
}

void Lightning::ShockAtPoint(const Vec3& point) {
    const float angle = float(Rand()) * kLightningRandToAngle;
    // The random turn about the vertical axis varies the effect's heading. The translation is set
    // afterwards, so the point itself is not rotated.
    Matrix4 transform = Matrix4::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, angle);
    transform.SetTranslation(point);
    SpawnEffectFromDef("effect", transform, kEffectSize);
    if (const char* sound = LightningDefText(m_def, "sound")) {
        if (SoundSystem* system = SoundSystem::Get())
            system->PlayCue(sound, 0, 1.0f, point + Vec3{0.0f, 3.0f, 0.0f});
    }
    // An entity whose network id is -1 has nothing to address its event by, so its strikes stay
    // local.
    if (IsNetworkServer() && m_netId != -1) {
        kyvNet::BitStream payload;
        payload.WriteCompressedVec3(point);
        SendNetEvent(kNotifyPoint, &payload);
    }
}

void Lightning::ShockVehicle(Vehicle& vehicle) {
    const Vec3 centre = vehicle.GetCenterPos();
    ShockAtPoint(centre);
    // The dent's radius is taken from the vehicle's own local box, so it grows with the vehicle's
    // size.
    const BoundingBox local{vehicle.m_localBoundsMin, vehicle.m_localBoundsMax};
    vehicle.ApplyDeformation(centre, local.Radius(), m_warpForce, 0, 0);
    // The later end wins: a vehicle already paralysed until 112 and struck at 100 for 5 seconds
    // stays paralysed until 112, not 105.
    vehicle.m_paralyzedUntil = std::max(vehicle.m_paralyzedUntil, LightningNow() + m_paralyzeTime);
    if (m_hasShockDamage) {
        DamageInfo damage;
        damage.Init(this, this, m_shockDamage, kDmgGeneric);
        vehicle.DamageParts(damage);
    }
    const GameLogic* logic = GetGameLogic();
    // Stays null without a game logic; null never equals the vehicle's address, so the screen
    // effect is then skipped.
    const BaseEntity* localPlayer = nullptr;
    if (logic != nullptr)
        localPlayer = logic->GetPlayers().GetLocalPlayerEntity(0, logic->GetLocalSlot(), logic->IsSplitScreen());
    if (localPlayer == &vehicle) {
        EffectEntity* effect = SpawnEffectEntityFromDef("shock_screen_effect", true);
        IPlayerView* view = GetPlayerView(0);
        if (effect != nullptr && view != nullptr)
            view->SetScreenEffectEntity(kLightningScreenEffectSlot, effect);
    }
    const char* sound = LightningDefText(m_def, "vehicle_shock_sound");
    SoundSystem* system = SoundSystem::Get();
    if (sound != nullptr && system != nullptr)
        system->PlayCue(sound, kLightningVehicleCueFlags, 1.0f, centre);
    // Both ids are needed: the lightning's to deliver the event, the vehicle's for the receiver to
    // find its copy. A vehicle id of -1 would be refused by OnNetEvent's range check.
    if (IsNetworkServer() && m_netId != -1 && vehicle.m_netId != -1) {
        kyvNet::BitStream payload;
        payload.WriteU32(uint32_t(vehicle.m_netId));
        SendNetEvent(kNotifyVehicle, &payload);
    }
}

void Lightning::OnNetEvent(int32_t type, kyvNet::BitStream& stream) {
    // Only the server decides strikes: a server or a single-player game
    // never acts on one handed to it.
    if (!IsNetworkClient()) return;
    switch (type) {
    case kNotifyPoint: {
        // Checked before reading, so a short payload is dropped whole and no half-read point is
        // struck.
        if (stream.GetBitsLeft() < kLightningPointBits) return;
        const Vec3 point = stream.ReadCompressedVec3();
        if (!stream.IsOk() || !IsFinite(point)) return;
        ShockAtPoint(point);
        break;
    }
    case kNotifyVehicle: {
        uint32_t netId = 0;
        // The upper bound keeps the cast to int32_t from going negative: 0xFFFFFFFF would turn
        // into -1, the value that stands for no id.
        if (!stream.ReadU32Checked(netId) || netId > 0x7FFFFFFFu) return;
        const EntityContainer* container = GetEntityContainer();
        if (container == nullptr) return;
        if (Vehicle* vehicle = KyvCast<Vehicle>(container->GetEntityByNetId(EntityId(int32_t(netId)))))
            ShockVehicle(*vehicle);
        break;
    }
    default:
        break;
    }
}

void Lightning::WriteNetState(kyvNet::BitStreamDelta& stream) {
    stream.WriteCompressedVec3(GetWorldPosition());
}

void Lightning::ReadNetState(kyvNet::BitStreamDelta& stream) {
    // Has to read just what WriteNetState writes, one compressed vector, or whatever follows in
    // the stream would be misread.
    const Vec3 position = stream.ReadCompressedVec3();
    if (stream.IsFailed() || !IsFinite(position)) return;
    SetPos(position);
}

void Lightning::DrawDebug() {
    const float radius = LightningClampRadius(m_autoShockRadius);
    // Drawn one unit higher than the sphere Update queries, which is centred on the position
    // itself.
    rend::DebugDrawSphere(GetWorldPosition() + Vec3{0.0f, 1.0f, 0.0f}, radius, kLightningDebugColour);
}

bool InstallLightningClass() {
    return InstallGameClass("Lightning", sizeof(Lightning), &CreateLightning, nullptr, nullptr);
}

} // namespace kyv::game
