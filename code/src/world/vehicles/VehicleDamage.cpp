// What a hit does to a vehicle and to what it hits: sounds, scratches,
// dents, glass, crush effects, hit and ram damage, full breaks, engine
// smoke and parts that fall off.
//
// The current gameplay rules (when there are any) scale the damage a
// vehicle takes and hear of its damage, kills, full breaks, lost wheels and
// collisions with other vehicles. No network game exists: every vehicle takes
// the server's path.
#include "world/vehicles/Vehicle.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/FixedString.h"
#include "core/Log.h"
#include "core/PadRumble.h"
#include "core/Rand.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "particles/ParticleEffect.h"
#include "particles/ParticlesStorage.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsVehicle.h"
#include "render/ModelInstance.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "sound/SoundSystem.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/RulesStatus.h"
#include "world/entity/ScenePhysicsEntity.h"
#include "world/game/GameLogic.h"
#include "world/game/PlayerSlots.h"
#include "world/vehicles/VehiclePart.h"

namespace kyv::ai {

namespace {

constexpr float kKmh = 0.2777778f; // units per second in one km/h

// Squared speed (10 km/h) from which a contact scrapes.
constexpr float kScratchSpeedSquared = 11.111112f;
// An ongoing contact below this impact speed (10 km/h) is no hit.
constexpr float kMinHitSpeed = 2.777778f;
// Reactions of one vehicle come at most this often (seconds).
constexpr float kHitInterval = 0.2f;
// Tested against the change of this vehicle's own velocity, not the impact speed. Above it a hit
// adds the decal, the crush effect and the post effects call.
constexpr float kCrushSpeed = 16.666668f; // 60 km/h
// Serves two measures: the vehicle's own velocity change for dents and rumble, and the other
// side's impact speed in HitDamage.
constexpr float kDentSpeed = 4.166667f;   // 15 km/h
// Shorter than kHitInterval, which OnCollision tests first, so it matters when the other party of
// a contact has just stamped this vehicle's sound time.
constexpr float kCollisionSoundInterval = 0.1f;
// The up axis against a static contact normal above this rests on ground.
constexpr float kGroundNormalY = 0.8f;
// Bounds the depth of a collision dent and, because OnCollision adds the depth to the radius, its
// reach as well. FullyBreak passes its own depth and ignores this cap.
constexpr float kMaxDentDepth = 256.0f;
// Against a road train every hit above this breaks the vehicle (km/h).
constexpr float kRoadTrainCriticalSpeed = 10.0f;
// The vertical share of the line between two vehicles' centres above which
// the upper one crushes the lower (about 58 degrees off horizontal).
constexpr float kCrushVerticalShare = 0.85f;
// Impact damage to the attached parts below this is none.
constexpr float kMinPartImpact = 0.2f;
// Smoke runs at or below this share: with 500 maximum health it starts at 100. OnDamaged and
// UpdateEngineSmoke must use the same share, or one would undo what the other does.
constexpr float kEngineSmokeHealthShare = 0.2f;
constexpr float kMinEngineSmoke = 0.5f;

// Hit damage bands of m_hitDamage (above 100, above 50, else).
constexpr float kHitBand2 = 27.777779f;
constexpr float kHitBand1 = 13.888889f;

// This slot is absent from kBodySlots, so the engine part takes no impact damage here and never
// falls off. It only carries the smoke and has its animation sped up with the rpm.
constexpr int32_t kEngineSlot = 17;
// Slots 0 to 3 index both m_parts and m_wheels, so a wheel's part and its wheel record share one
// number.
constexpr int32_t kDamageWheelSlots = 4;
// The body parts that take hits and fall off.
constexpr int32_t kBodySlots[16] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19, 20, 21, 25};

// A lost part stays this long out of sight before it goes, and lives at most
// this long (seconds).
constexpr float kLostPartDelay = 5.0f;
constexpr float kLostPartLifetime = 15.0f;
constexpr float kLostWheelShrink = 0.1f;
constexpr float kWheelThrowSpeed = 2.0f;
constexpr float kBodyPartThrowSpeed = 3.0f;
constexpr float kBodyPartMaxSpin = 0.3f;

constexpr float kDebugShapeSeconds = 1.0f;
constexpr uint32_t kDebugMissColour = 0xFF00FF00u;
constexpr uint32_t kDebugHitColour = 0xFFFF0000u;

// The clock behind the deadlines and intervals tested in this code; times stored for them must
// come from it too.
float DamageGameTime() {
    return GetGameTimer().GetGameTime();
}

// Without a game logic the answer is false, so damage is still worked out.
bool DamageOnNetworkClient() {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->IsClient();
}

// The armor factor as a divisor: one that is not positive divides nothing.
float ArmorDivisor(const Wheeled& wheeled) {
    // A factor of 2 halves the damage or dent. Zero and negative factors give 1, which keeps the
    // callers from dividing by zero or turning damage into a gain.
    return wheeled.m_armorFactor > 0.0f ? wheeled.m_armorFactor : 1.0f;
}

// The damage a vehicle deals is scaled while its multiplier is in force.
float DealtDamageFactor(const Vehicle& vehicle) {
    // The deadline itself is already outside the period, because the comparison is strict.
    return DamageGameTime() < vehicle.m_hitDamageMultiplierUntil ? vehicle.m_hitDamageMultiplier : 1.0f;
}

// The game material under a contact: the body's, or for the level's terrain
// the landscape's at the point.
const GameMaterial* ContactMaterial(const PhysicsObject* body, const PhysicsObject* otherBody,
                                    const Vec3& point) {
    // The terrain flags without the general body bit. The test below wants all the remaining bits
    // set, so a body sharing just some of them is not taken for terrain.
    constexpr uint32_t kLandscapeMark = kSceneTerrainFlags & ~kSceneBodyFlag;
    if (otherBody == nullptr || (otherBody->m_ownerFlags & kLandscapeMark) != kLandscapeMark)
        return GetBodyGameMaterial(body);
    return GetLandscapeGameMaterialAt(point);
}

// The record's contact points (none for an end or an unreported record).
int32_t GatherContacts(const ContactRecord& record, ContactPoint (&out)[PhysicsContact::kMaxPoints]) {
    if (record.contact == nullptr) return 0;
    // Clamped to the size of the output array, so a larger point count in the contact cannot write
    // past its end.
    const uint32_t count = std::min<uint32_t>(record.contact->pointCount, PhysicsContact::kMaxPoints);
    for (uint32_t i = 0; i < count; ++i) {
        // The position on body B is taken whichever side the vehicle is on, so both sides of a
        // contact get the same centre. The impulse serves as the weight in ContactPointAverage.
        out[i].position = record.contact->points[i].positionOnB;
        out[i].impulse = record.contact->points[i].appliedImpulse;
    }
    return int32_t(count);
}

// The impulse-weighted centre of the record's contacts; the chosen point
// when the record carries none.
Vec3 ContactCentre(const ContactRecord& record) {
    ContactPoint contacts[PhysicsContact::kMaxPoints];
    const int32_t count = GatherContacts(record, contacts);
    return count > 0 ? ContactPointAverage(contacts, count) : record.point;
}

// The length of the difference between the two vectors recorded for one side, so equal vectors
// give 0. HitDamage asks for the opposite side to the one OnCollision reads.
float ImpactSpeed(const ContactRecord& record, int32_t side) {
    return (record.vectors[side][0] - record.vectors[side][1]).Length();
}

// The effect entity of an id, when it still exists.
EffectEntity* LiveEffect(EntityId id) {
    // An id may still resolve to an entity already marked as removed; that counts as gone, so
    // callers need no second test.
    auto* effect = KyvCast<EffectEntity>(EntityId::Get(id));
    return effect != nullptr && !effect->IsRemoved() ? effect : nullptr;
}

// Places the effect at a frame given in its parent's space (the effect
// follows bone 0 of the vehicle, so the frame is its local transform).
void PlaceEffect(EffectEntity& effect, const Matrix4& local) {
    // The local frame and its flag are stored before the world transform is read, so the world
    // frame handed to SetTransform already includes the new placement.
    effect.m_localTransform = local;
    effect.m_hasLocalTransform = true;
    const Matrix4 world = effect.GetWorldTransform();
    effect.SetTransform(world);
}

// The result is in the entity's own space. Callers either use it as a local position or take it
// through the world transform.
Vec3 LocalBoxCentre(const BaseEntity& entity) {
    return (entity.m_localBoundsMin + entity.m_localBoundsMax) * 0.5f;
}

bool IsDamageable(const BaseEntity& entity) {
    return (entity.m_flags & kEntityDamageable) != 0;
}

// The part entity of a slot, when it still exists.
BaseEntity* LivePart(EntityId id) {
    BaseEntity* part = EntityId::Get(id);
    return part != nullptr && !part->IsRemoved() ? part : nullptr;
}

// Calls the post effects' reaction to a hard hit of a local player's
// vehicle, once per local view that shows it (views 1 and 2).
void NotifyLocalHardHit(const Vehicle& vehicle) {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return;
    const PlayerSlots& players = logic->GetPlayers();
    const bool split = logic->IsSplitScreen();
    const int32_t views = split ? 2 : 1;
    for (int32_t view = 0; view < views; ++view) {
        // Views are counted from 0 here but passed to the script from 1, so the second split
        // screen view arrives as 2. A view that does not show this vehicle is skipped without
        // ending the loop.
        if (players.GetLocalPlayerEntity(view, logic->GetLocalSlot(), split) != &vehicle) continue;
        ScriptDict postEffects;
        // A missing table or function only skips the view. The argument may be pushed only after
        // BeginFieldCall has succeeded, and EndCall closes that same call.
        if (!GetScriptServer().GetGlobals().GetTable("PostEffects", postEffects)) continue;
        if (!postEffects.BeginFieldCall("VehCollision")) continue;
        postEffects.PushArgInt(view + 1);
        postEffects.EndCall();
    }
}

void ScratchReaction(Vehicle& vehicle, const GameMaterial* material, const Vec3& point,
                     const Matrix4& inverseWorld) {
    const Vec3 velocity = vehicle.GetLinearVelocity();
    // Both sides are squared, which saves a root: 11.11 stands for about 3.33 units per second, or
    // 12 km/h.
    if (velocity.LengthSquared() < kScratchSpeedSquared) return;
    // The mark is made before the effect is looked at, so it appears even when the sparks are
    // absent or busy. Mode 1 sets it apart from the dents, which pass mode 0.
    vehicle.ApplyDeformation(point, 0.6f, 0.5f, vehicle.GetBoneOfPhysicsObject(vehicle.m_physicsObject), 1);

    EffectEntity* effect = LiveEffect(vehicle.m_scratchEffect);
    // An effect that reports itself as played is neither moved nor restarted, so a run of contacts
    // does not reset it each time.
    if (effect == nullptr || effect->IsPlayed()) return;
    const char* hitEffect =
        material != nullptr ? material->GetVehicleHitEffect() : GameMaterial::kNoVehicleHitEffect;
    // Names are compared without regard to case. With the same effect already loaded, the whole
    // change of surface is skipped and the sparks are only placed and started again.
    const ParticleEffect* current = effect->GetEffectInstance().GetEffect();
    if (current == nullptr || StrICmp(current->GetName(), hitEffect) != 0) {
        // A scrape of another surface waits until the last one's sparks are
        // nearly gone.
        if (effect->GetEffectInstance().GetParticleCount() > 5) return;
        // A body without a game material names no surface to complain about.
        if (material != nullptr && StrICmp(hitEffect, GameMaterial::kNoVehicleHitEffect) != 0)
            effect->SetEffect(hitEffect);
        else if (material != nullptr)
            KYV_LOG_ERROR("no 'vehicle hit effect' for material '%s'", material->GetName());
    }
    // The sparks are aimed along the travel direction. The speed test at the top has ruled out a
    // zero velocity, so normalizing has a length to work with.
    Matrix4 frame = Matrix4::FromDirection(velocity.GetNormalized());
    frame.SetTranslation(point);
    // Multiplying by the inverse turns the world frame into the vehicle's own space, which is what
    // PlaceEffect expects.
    PlaceEffect(*effect, frame * inverseWorld);
    effect->Start(false);
}

void CrushReaction(Vehicle& vehicle, const Vec3& normal, const Vec3& point, BaseEntity* other,
                   const PhysicsObject* otherBody, const GameMaterial* material,
                   const Matrix4& inverseWorld) {
    // The decal belongs to the other entity and follows the bone of the body that was hit, so it
    // needs both a material and that entity. The effect below does not depend on either.
    if (material != nullptr && other != nullptr)
        material->SpawnDecal("vehicle_hit", point, normal, other, other->GetBoneOfPhysicsObject(otherBody));
    EffectEntity* effect = LiveEffect(vehicle.m_crushEffect);
    if (effect == nullptr || effect->IsPlayed()) return;
    Matrix4 frame = BuildBasisFromDirection(normal);
    frame.SetTranslation(point);
    PlaceEffect(*effect, frame * inverseWorld);
    effect->Start(false);
}

void HitDamage(Vehicle& vehicle, const ContactRecord& record, int32_t side, BaseEntity& other) {
    // Reads the other side's speed change, so the damage follows how hard the struck object was
    // jolted rather than the vehicle.
    const float speed = ImpactSpeed(record, 1 - side);
    if (speed < kDentSpeed) return;
    // Comparisons are strict: 30 units per second takes z, 20 takes y and 10 takes x, while
    // exactly 100 km/h still falls in the middle band.
    const float base = speed > kHitBand2   ? vehicle.m_hitDamage.z
                       : speed > kHitBand1 ? vehicle.m_hitDamage.y
                                           : vehicle.m_hitDamage.x;
    DamageInfo damage;
    damage.InitWithDir(record.normal, record.point, base * DealtDamageFactor(vehicle), nullptr, &vehicle,
                       kDmgClub);
    other.TakeDamage(damage);
}

// Settles both directions of one contact, each vehicle once as attacker and once as victim. It
// must therefore run for a single side of the pair; OnCollision calls it for side 0 only.
void RamDamage(Vehicle& vehicle, const ContactRecord& record, Vehicle& other) {
    const Scene& scene = GetScene();
    const Vec3 contact = ContactCentre(record);
    // Each vehicle's speed towards the contact, measured across the wrap.
    auto towards = [&](Vehicle& mover, Vec3& direction) {
        const Vec3 centre = mover.GetCenterPos();
        // The world wraps, so the contact is first moved to its copy nearest the vehicle.
        // Otherwise a hit across the seam would point the direction the long way round the map.
        direction = (scene.WrapNear(contact, centre) - centre).GetNormalized();
        // Uses the frame velocity, which OnCollision also takes as the state before the blow when
        // it works out the speed change. A vehicle moving away from the contact gets a negative
        // speed.
        return Dot(mover.m_frameVelocity, direction);
    };
    Vec3 ownDirection, otherDirection;
    const float ownSpeed = towards(vehicle, ownDirection);
    const float otherSpeed = towards(other, otherDirection);

    // The two speed bounds are set in km/h and converted here; the two damage values are used as
    // they are.
    const float low = g_vehMinDamageSpeed.GetFloat() * kKmh;
    const float high = g_vehMaxDamageSpeed.GetFloat() * kKmh;
    const float minDamage = g_vehMinDamageVal.GetFloat();
    const float maxDamage = g_vehMaxDamageVal.GetFloat();
    auto ram = [&](Vehicle& attacker, Vehicle& victim, float speed, const Vec3& direction) {
        if (speed <= low) return;
        // Bounds that meet or cross give the largest damage at once.
        const float t = high > low ? std::min((speed - low) / (high - low), 1.0f) : 1.0f;
        // With bounds of 20 and 100 km/h and damage 10 to 50, a hit at 60 km/h gives t = 0.5 and
        // 30 damage; a victim with armor 2 takes 15. Speeds beyond the upper bound stay at the
        // largest damage.
        const float amount =
            (minDamage + (maxDamage - minDamage) * t) * DealtDamageFactor(attacker) / ArmorDivisor(victim);
        DamageInfo damage;
        damage.InitWithDir(direction, contact, amount, nullptr, &attacker, kDmgClub);
        victim.TakeDamage(damage);
    };
    // Both speeds were measured before the first damage is dealt, so nothing the first victim does
    // in response can change the second result.
    ram(vehicle, other, ownSpeed, ownDirection);
    ram(other, vehicle, otherSpeed, otherDirection);

    // A vehicle that comes down on another from steeply above crushes it.
    const Vec3 ownCentre = scene.WrapPosition(vehicle.GetCenterPos());
    // The other centre is brought to the copy nearest this one, so the line between them is the
    // short one even across the map's edge.
    const Vec3 otherCentre = scene.WrapNear(scene.WrapPosition(other.GetCenterPos()), ownCentre);
    // The line runs from this vehicle to the other, so a negative value means the other one is
    // below. Three units down and one aside gives about -0.95 and breaks the other; a 45 degree
    // line gives 0.71 and breaks neither.
    const float vertical = (otherCentre - ownCentre).GetNormalized().y;
    if (std::fabs(vertical) <= kCrushVerticalShare) return;
    if (vertical < 0.0f)
        other.FullyBreak();
    else
        vehicle.FullyBreak();
}

// Turns the contact's impulse into damage for the single parts near the contact point. OnCollision
// calls it ahead of the hit interval test, so it sees contacts that the later reactions skip.
void PartImpactDamage(Vehicle& vehicle, const ContactRecord& record, int32_t side, bool ground) {
    if (vehicle.m_physicsObject == nullptr) return;
    Vec3 impulse;
    const uint32_t count = record.contact != nullptr
                               ? std::min<uint32_t>(record.contact->pointCount, PhysicsContact::kMaxPoints)
                               : 0;
    // Impulses are added as vectors, so pushes from opposite directions cancel out instead of
    // adding up. Without a contact the sum stays zero and the threshold below ends the method.
    for (uint32_t i = 0; i < count; ++i)
        impulse += record.contact->points[i].normalOnB * record.contact->points[i].appliedImpulse;
    // A body that is not dynamic answers an endless mass: no damage.
    const float perMass = impulse.Length() / vehicle.m_physicsObject->GetMass();
    const PhysicsObject* otherBody = record.objects[1 - side];
    float factor =
        otherBody != nullptr && otherBody->IsStaticOrKinematic() ? g_vehStaticDamageCoef.GetFloat() : 1.0f;
    // Written as a negated "greater than" so that a value that is not a number is rejected too.
    // The rules' coefficient is applied afterwards and so does not shift this threshold.
    if (!(factor * perMass > kMinPartImpact)) return;
    if (const RulesStatus* rules = GetRulesStatus()) factor *= rules->GetVehicleDamageCoef();

    BaseEntity* other = side == 0 ? record.b : record.a;
    DamageInfo damage;
    // An impulse of 4 per unit of mass, a static coefficient of 0.5 and armor 2 give 0.5 / 2 * 4 =
    // 1 damage. The other entity is named as the source.
    damage.InitWithDir(record.normal * (side == 0 ? 1.0f : -1.0f), record.point,
                       factor / ArmorDivisor(vehicle) * perMass, other, other, kDmgPhysics);

    const Scene& scene = GetScene();
    const bool draw = g_vehDbgParts.GetInt() >= 2;
    GameDebugShapes* shapes = draw ? GetGameDebugShapes() : nullptr;
    // Ground contacts spare the wheels, which would otherwise wear down from merely standing or
    // landing on them. The body parts below are tested on ground contacts as well.
    if (!DamageOnNetworkClient() && !ground) {
        for (int32_t slot = 0; slot < kDamageWheelSlots; ++slot) {
            auto* part = KyvCast<VehiclePart>(LivePart(vehicle.m_parts[slot]));
            if (part == nullptr) continue;
            // A wheel is tested as a sphere around the middle of its bounding box. The contact is
            // wrapped towards that centre, and the distance is compared squared.
            const Vec3 centre = part->GetWorldTransform().TransformPoint(LocalBoxCentre(*part));
            const bool hit = (scene.WrapNear(record.point, centre) - centre).LengthSquared() <=
                             part->m_hitRadius * part->m_hitRadius;
            if (draw)
                DebugDraw_AddSphere(shapes, centre, kDebugShapeSeconds, part->m_hitRadius,
                                    hit ? kDebugHitColour : kDebugMissColour);
            if (hit) part->TakeDamage(damage);
        }
    }
    for (int32_t slot : kBodySlots) {
        auto* part = KyvCast<VehiclePart>(LivePart(vehicle.m_parts[slot]));
        if (part == nullptr || !IsDamageable(*part)) continue;
        const Matrix4 frame = part->GetWorldTransform();
        // The contact goes into the part's own space, so a plain range test per axis works however
        // the part is turned. A point exactly on the box's face counts as a hit.
        const Vec3 local =
            frame.Inverse().TransformPoint(scene.WrapNear(record.point, frame.GetTranslation()));
        const bool hit = local.x >= part->m_hitBoxMin.x && local.x <= part->m_hitBoxMax.x &&
                         local.y >= part->m_hitBoxMin.y && local.y <= part->m_hitBoxMax.y &&
                         local.z >= part->m_hitBoxMin.z && local.z <= part->m_hitBoxMax.z;
        if (draw)
            DebugDraw_AddTransformedAabb(part->m_hitBoxMin, part->m_hitBoxMax, frame,
                                         hit ? kDebugHitColour : kDebugMissColour, kDebugShapeSeconds);
        // The loop goes on after a hit: where boxes overlap, each part that contains the point
        // takes the full damage.
        if (hit) part->TakeDamage(damage);
    }
}

} // namespace

// --- Collisions ------------------------------------------------------------------------

void Vehicle::OnCollision(const ContactRecord& record, int32_t side) {
    // The side is used as an index into the record's two-entry arrays, so it is checked before any
    // of them is read.
    if (record.state == kCollisionEnd || (side != 0 && side != 1)) return;
    BaseEntity* other = side == 0 ? record.b : record.a;
    // Contacts between the vehicle and its own attached entities are ignored, or it would damage
    // itself with its parts.
    if (other == nullptr || IsSameHierarchy(this, other)) return;
    const PhysicsObject* body = record.objects[side];
    PhysicsObject* otherBody = record.objects[1 - side];
    const float now = DamageGameTime();

    const float impact = ImpactSpeed(record, side);
    const GameMaterial* material = ContactMaterial(body, otherBody, record.point);

    const Matrix4 world = GetWorldTransform();
    const Matrix4 inverseWorld = world.InverseRigid();
    // The third row of the transform points backwards, so forward is its negative.
    const Vec3 forward = -world.GetRow(2);
    const Vec3 up = world.GetRow(1);
    // The normal as seen from this vehicle: from the other body towards it.
    const Vec3 normal = record.normal * (side == 1 ? 1.0f : -1.0f);
    const float forwardSpeed = Dot(forward, m_frameVelocity);
    const Vec3 velocity = GetLinearVelocity();
    // The velocity lost since the frame's stored value. A head-on stop from 20 units per second
    // gives a change of 20 pointing forward, hence a frontal factor of 0.5; a blow from the side
    // or from behind gives 1.
    const Vec3 change = m_frameVelocity - velocity;
    const float speedChange = change.Length();
    // A blow on the nose dents half as deep as one from the side.
    const float frontal =
        speedChange > 0.0f ? 1.0f - 0.5f * std::clamp(Dot(change * (1.0f / speedChange), forward), 0.0f, 1.0f)
                           : 1.0f;

    const bool solid = otherBody != nullptr && otherBody->IsStaticOrKinematic();
    Vehicle* otherVehicle = KyvCast<Vehicle>(other);
    const bool begin = record.state == kCollisionBegin;
    // Measured against the vehicle's own up axis, within about 37 degrees. A vehicle lying on its
    // side therefore does not count the surface under it as ground and can be dented by it.
    const bool ground = solid && Dot(up, normal) > kGroundNormalY;
    const bool gib = IsKindOfGameClass(other, "SimpleGib");

    // Comes before the hit interval test, so a hard contact breaks the glass even just after
    // another hit. BreakGlass raises the threshold so this happens once.
    if (impact >= m_glassBreakSpeed) BreakGlass();

    if (impact != 0.0f) {
        if (!gib) ScratchReaction(*this, material, record.point, inverseWorld);
        // Another vehicle must move relative to this one: two cars touching at the same speed,
        // side by side, make no scraping sound.
        const bool scraping = solid || (otherVehicle != nullptr &&
                                        (otherVehicle->m_frameVelocity - m_frameVelocity).LengthSquared() >=
                                            kScratchSpeedSquared);
        if (velocity.LengthSquared() >= kScratchSpeedSquared && scraping) {
            // A new surface stops the running cue, remembers it as the old one and sets the
            // current cue to -1, which stands for none.
            if (material != m_scratchSoundMaterial) {
                if (m_scratchSoundCue != -1)
                    if (SoundSystem* sound = SoundSystem::Get()) sound->StopCue(m_scratchSoundCue);
                m_scratchSoundOldCue = m_scratchSoundCue;
                m_scratchSoundMaterial = material;
                m_scratchSoundCue = -1;
            }
            // Each scraping contact pushes the deadline a tenth of a second ahead, which bridges
            // short gaps between contact reports.
            m_scratchSoundUntil = now + 0.1f;
        }
    }

    if (!m_ghost) PartImpactDamage(*this, record, side, ground);
    // Both vehicles may receive the same contact; limiting the call to side 0 tells the rules of
    // it once.
    if (otherVehicle != nullptr && side == 0)
        if (RulesStatus* rules = GetRulesStatus()) rules->OnVehiclesCollide(this, otherVehicle);

    // A new contact counts even below the minimum speed, an ongoing one does not, and an impact of
    // exactly zero counts in neither case.
    if (impact == 0.0f || (impact < kMinHitSpeed && !begin)) return;
    // One time serves all opponents. A hit on one object holds back dents, sounds, rumble, ram
    // damage and the critical speed test against any other for the next 0.2 seconds.
    if (now - m_lastHitTime < kHitInterval) return;
    m_lastHitTime = now;

    if (!gib && !ground && !m_ghost && (solid || otherVehicle != nullptr)) {
        if (speedChange > kCrushSpeed) {
            CrushReaction(*this, normal, record.point, other, otherBody, material, inverseWorld);
            NotifyLocalHardHit(*this);
        }
        // Against another vehicle even a small speed change leaves a dent; against static or
        // kinematic bodies it must pass 15 km/h.
        if (speedChange > kDentSpeed || otherVehicle != nullptr) {
            const Vec3 size = m_localBoundsMax - m_localBoundsMin;
            // A tenth of the three box sides added up, so dents grow with the vehicle. Sides of 2,
            // 1.5 and 4.5 give 0.8; a side blow of 10 units per second, with other factors at 1,
            // is then 0.8 * 10 * 0.03 = 0.24 deep.
            const float radius = 0.1f * (size.y + size.z + size.x);
            const float depth =
                std::min(radius * frontal / ArmorDivisor(*this) * m_warpForceFactor * speedChange * 0.03f,
                         kMaxDentDepth);
            ApplyDeformation(ContactCentre(record), radius + depth, depth, GetBoneOfPhysicsObject(body), 0);
        }
    }

    if (now - m_lastCollisionSoundTime > kCollisionSoundInterval) {
        m_lastCollisionSoundTime = now;
        // The other entity is stamped too, so if it is a vehicle handling the same contact, it
        // does not play the sound a second time.
        other->m_lastCollisionSoundTime = now;
        // A change of 20 gives 0.72 against an object. Against a vehicle the half share is 0.36,
        // which the lower limit raises to 0.5.
        const float volume =
            std::clamp((otherVehicle != nullptr ? 0.5f : 1.0f) * speedChange * 0.036f, 0.5f, 1.0f);
        const auto* otherWheeled = KyvCast<Wheeled>(other);
        const bool local =
            IsLocalPlayerVehicle() || (otherWheeled != nullptr && otherWheeled->IsLocalPlayerVehicle());
        if (material != nullptr) material->PlayVehicleCollisionSound(record.point, volume, local ? 1 : 0);
    }

    if (IsPlayerDriven()) {
        const int32_t pad = GetLocalPad(this);
        if (pad != -1) {
            // A change of 5 gives 0.45, so the first rumble gets 0.9 and the second 0.45. On
            // ground the strength doubles and the first reaches its limit of 1.
            const float strength = speedChange * 0.09f * (ground ? 2.0f : 1.0f);
            RumbleManager& rumble = GetRumbleManager();
            if (speedChange > kDentSpeed || begin)
                rumble.AddScaled(-1, std::clamp(2.0f * strength, 0.1f, 1.0f), pad, 0.2f);
            if (forwardSpeed > kMinHitSpeed)
                rumble.AddTwoMotor(-1, std::clamp(strength, 0.1f, 1.0f), pad, 0.3f, 0.0f);
        }
    }

    // The server decides damage.
    if (DamageOnNetworkClient()) return;

    if (otherVehicle != nullptr) {
        // A ghost on either side ends the handling here, so the critical speed test below is
        // skipped along with the ram damage.
        if (m_ghost || otherVehicle->m_ghost) return;
        if (side == 0) RamDamage(*this, record, *otherVehicle);
    } else if (IsDamageable(*other)) {
        HitDamage(*this, record, side, *other);
    }

    if (m_ghost || ground) return;
    const float health = m_maxHealth > 0.0f ? std::clamp(m_health / m_maxHealth, 0.0f, 1.0f) : 0.0f;
    const float criticalMin = g_vehCriticalSpeedMin.GetFloat();
    // A healthy vehicle withstands more: with limits of 40 and 120 km/h and half its health, it
    // breaks above 80 km/h, or 22.2 units per second. Without a positive maximum health the lower
    // limit applies.
    float critical = criticalMin + (g_vehCriticalSpeedMax.GetFloat() - criticalMin) * health;
    if (IsKindOfGameClass(other, "RoadTrain")) critical = kRoadTrainCriticalSpeed;
    if (speedChange > critical * kKmh) FullyBreak();
}

// --- Damage ----------------------------------------------------------------------------

void Vehicle::TakeDamage(const DamageInfo& damage) {
    // The scaling is done on a copy, so the caller's record keeps its amount.
    DamageInfo copy = damage;
    if (const RulesStatus* rules = GetRulesStatus(); rules != nullptr && rules->GetVehicleDamageCoef() != 1.0f)
        copy.m_amount *= rules->GetVehicleDamageCoef();
    if (DamageGameTime() >= m_damageImmuneUntil) Wheeled::TakeDamage(copy);
}

void Vehicle::Killed(const DamageInfo& damage) {
    // The rules decide what a kill means; the vehicle itself never dies of
    // damage and fires no OnDie.
    if (RulesStatus* rules = GetRulesStatus()) rules->OnKillVehicle(this, damage);
    // Raised only after the rules have been told, so they still see the health that the blow left
    // behind.
    m_health = std::max(m_health, 1.0f);
}

void Vehicle::OnDamaged(const DamageInfo& damage) {
    if (RulesStatus* rules = GetRulesStatus()) rules->OnVehicleDamage(this, damage);
    // The rules hear of each call, while the smoke is left alone for dead vehicles and those above
    // a fifth of their health.
    if ((m_flags & kEntityDead) != 0 || m_health > kEngineSmokeHealthShare * m_maxHealth) return;
    EffectEntity* smoke = LiveEffect(m_engineSmokeEffect);
    if (smoke == nullptr) {
        // The stale id is cleared before the spawn, so a failed spawn leaves no reference behind
        // and the next damage tries again.
        m_engineSmokeEffect = kNoEntity;
        smoke = SpawnEffectEntityFromDef("engine_smoke_effect", false);
        if (smoke == nullptr) return;
        smoke->m_flags = uint8_t(smoke->m_flags | kEntityRuntime);
        m_engineSmokeEffect = smoke->m_id;
        // With a live engine part the smoke hangs on that part, in the middle of its box.
        // Otherwise it hangs on a bone of the vehicle, named by the definition or "Engine_01" by
        // default.
        if (BaseEntity* engine = LivePart(m_parts[kEngineSlot])) {
            BindChildToBone(0, smoke, engine);
            smoke->SetLocalPosition(LocalBoxCentre(*engine));
        } else {
            const char* bone = m_def != nullptr ? m_def->GetText("engine_smoke_bone") : nullptr;
            const PathString boneName(bone != nullptr ? bone : "Engine_01");
            BindChildToBoneName(boneName.c_str(), smoke, this);
        }
    }
    // The rate rises as health falls: 0.8 at a fifth of the health, 0.95 at a twentieth. An effect
    // that already exists is only updated here.
    smoke->SetRate(std::max(kMinEngineSmoke, 1.0f - m_health / m_maxHealth));
}

// Follows health changes that come without damage. It removes the smoke once health is above the
// threshold again but never creates it; that is left to OnDamaged.
void Vehicle::UpdateEngineSmoke() {
    EffectEntity* smoke = LiveEffect(m_engineSmokeEffect);
    if (smoke == nullptr) {
        m_engineSmokeEffect = kNoEntity;
        return;
    }
    if (m_health > kEngineSmokeHealthShare * m_maxHealth) {
        smoke->Remove();
        m_engineSmokeEffect = kNoEntity;
        return;
    }
    smoke->SetRate(std::max(kMinEngineSmoke, m_maxHealth > 0.0f ? 1.0f - m_health / m_maxHealth : 1.0f));
}

// Gives the full, unscaled damage to each damageable wheel and body part, with no test of where it
// struck, unlike PartImpactDamage.
void Vehicle::DamageParts(const DamageInfo& damage) {
    if (DamageOnNetworkClient()) return;
    for (int32_t slot = 0; slot < kDamageWheelSlots; ++slot)
        if (BaseEntity* part = LivePart(m_parts[slot]); part != nullptr && IsDamageable(*part))
            part->TakeDamage(damage);
    for (int32_t slot : kBodySlots)
        if (BaseEntity* part = LivePart(m_parts[slot]); part != nullptr && IsDamageable(*part))
            part->TakeDamage(damage);
}

// The vehicle's own model always takes the deformation, a part only when the dent's sphere reaches
// its box. Mode is passed through unchanged: 0 for dents, 1 for scratches.
void Vehicle::ApplyDeformation(const Vec3& point, float radius, float depth, int32_t bone, int32_t mode) {
    if (m_modelInstance != nullptr)
        m_modelInstance->AddDeformation(point, radius, depth, bone, uint32_t(mode));
    for (EntityId id : m_parts) {
        BaseEntity* part = LivePart(id);
        if (part == nullptr || part->m_modelInstance == nullptr) continue;
        // Clamping the point to the part's box gives the nearest point on it; a point inside is
        // its own nearest, at distance 0. Half a unit outside with radius 0.6 compares 0.25 with
        // 0.36 and counts.
        const Vec3 local = part->GetWorldTransform().Inverse().TransformPoint(point);
        const Vec3 nearest{std::clamp(local.x, part->m_localBoundsMin.x, part->m_localBoundsMax.x),
                           std::clamp(local.y, part->m_localBoundsMin.y, part->m_localBoundsMax.y),
                           std::clamp(local.z, part->m_localBoundsMin.z, part->m_localBoundsMax.z)};
        if ((local - nearest).LengthSquared() < radius * radius)
            part->m_modelInstance->AddDeformation(point, radius, depth, 0, uint32_t(mode));
    }
}

void Vehicle::BreakGlass() {
    // The model instance has no glass meshes to hide: the break shows as the
    // definition's glass effect.
    m_glassBreakSpeed = FLT_MAX;
    // The threshold was raised before the definition is read, so a vehicle with no glass effect
    // does not come back here on each hard contact.
    ScriptDict glass;
    const char* effect = nullptr;
    if (m_def == nullptr || !m_def->m_table.GetTable("glass", glass) || !glass.GetString("effect", effect) ||
        StrIsEmpty(effect))
        return;
    const PathString name(effect);
    if (ParticlesStorage* storage = ParticlesStorage::Get())
        storage->SpawnEffect(GetWorldTransform(), name.c_str(), 100.0f);
}

void Vehicle::FullyBreak() {
    // Large enough in radius to reach well around the centre, so that the attached parts are
    // crumpled together with the body.
    ApplyDeformation(GetCenterPos(), 10.0f, 10000.0f, 0, 0);
    // The maximum is lifted first so that the health of 1 set next never exceeds it. As in Killed,
    // the vehicle ends at 1 and not at 0.
    m_maxHealth = std::max(m_maxHealth, 1.0f);
    m_health = 1.0f;
    m_wrecked = true;
    for (EntityId id : m_parts) {
        if (BaseEntity* part = LivePart(id)) {
            // Zero health marks the parts as lost; UpdatePartLoss then takes off the damageable
            // wheels and body parts. The slots are left filled here.
            part->m_maxHealth = std::max(part->m_maxHealth, 0.0f);
            part->m_health = 0.0f;
        }
    }

    const char* effectText = m_def != nullptr ? m_def->GetText("full_break_effect") : nullptr;
    if (!StrIsEmpty(effectText)) {
        const PathString effectName(effectText); // kept while the effect spawns
        if (EffectEntity* effect = EffectEntity::Create()) {
            effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
            effect->SetEffect(effectName.c_str());
            effect->Start(true);
            BindChildToBone(0, effect, this);
            effect->SetLocalPosition(LocalBoxCentre(*this));
            // Read after binding and placing, so the world frame already follows from the vehicle
            // and the local position.
            const Matrix4 place = effect->GetWorldTransform();
            effect->SetTransform(place);
        }
    }
    const char* sound = m_def != nullptr ? m_def->GetText("full_break_sound") : nullptr;
    if (!StrIsEmpty(sound)) PlaySound(0, sound, 0, 1.0f);
    // The rules are told last, when health, wreck flag and parts already show the broken state.
    if (RulesStatus* rules = GetRulesStatus()) rules->OnVehicleFullyBroken(this);
    // On a server the clients break their copy too.
    if (SendsNetEvents()) SendNetEvent(kVehicleEventFullyBreak);
}

void Vehicle::UpdatePartLoss() {
    if (auto* engine = KyvCast<AnimatedEntity>(LivePart(m_parts[kEngineSlot]))) {
        const float span = GetEngineMaxRpm() - 1000.0f;
        const float rpm = GetEngineRpm() - 1000.0f;
        // Counts from 1000 rpm and reaches full at half the span. With a maximum of 7000, 2500 rpm
        // gives a share of 0.5 and an animation speed of 2; from 4000 rpm on it stays at 3.
        const float share = span > 0.0f ? rpm / span * 2.0f : (rpm > 0.0f ? 1.0f : 0.0f);
        engine->m_speedFactor = 1.0f + 2.0f * std::clamp(share, 0.0f, 1.0f);
    }

    const Vec3 centre = GetCenterPos();
    auto loseSlot = [&](int32_t slot, BaseEntity& part, float throwSpeed, const Vec3& spin) {
        // The slot is emptied before the part is unbound, so the next pass finds nothing there and
        // each part is lost once.
        m_parts[slot] = kNoEntity;
        RemoveChild(&part);
        AutoFadeRemoveList::Add(&part, kLostPartDelay, kLostPartLifetime);
        // Without a physics body the part still leaves the vehicle and fades, but is not thrown.
        if (m_physicsObject == nullptr) return;
        if (auto* lost = KyvCast<VehiclePart>(&part))
            lost->DetachAsDebris((part.GetCenterPos() - centre).GetNormalized() * throwSpeed, spin);
    };

    for (int32_t slot = 0; slot < kDamageWheelSlots; ++slot) {
        BaseEntity* part = LivePart(m_parts[slot]);
        if (part == nullptr || !IsDamageable(*part)) continue;
        WheelRecord& wheel = m_wheels[slot];
        if (part->m_health > 0.0f) {
            // A damaged but attached wheel bends in step with its health: 30 of 60 gives 0.5, an
            // intact one 1.
            wheel.bendFactor = part->m_maxHealth > 0.0f ? part->m_health / part->m_maxHealth : 1.0f;
            continue;
        }
        float spin = 0.0f;
        if (PhysicsVehicleWheel* physicsWheel = wheel.physicsWheel) {
            // The spin is read before the wheel is shrunk and detached, so the thrown part goes on
            // turning about its x axis at the wheel's last rate.
            spin = physicsWheel->m_spinRate;
            // The stub keeps the wheel's own radius beside it for a restore.
            physicsWheel->m_unused = physicsWheel->m_radius;
            const float stub = kLostWheelShrink * physicsWheel->m_radius;
            if (m_physicsVehicle != nullptr)
                for (int32_t index = 0; index < PhysicsVehicle::kWheelCount; ++index)
                    if (m_physicsVehicle->GetWheel(index) == physicsWheel)
                        m_physicsVehicle->SetWheelRadius(index, stub);
            // Set directly as well, so the wheel shrinks even when no physics vehicle is there to
            // look it up in. A radius of 0.4 becomes 0.04.
            physicsWheel->m_radius = stub;
        }
        SetWheelBrokenOff(slot, true);
        loseSlot(slot, *part, kWheelThrowSpeed, Vec3{spin, 0.0f, 0.0f});
        if (RulesStatus* rules = GetRulesStatus()) rules->OnBrokenWheel(this);
    }

    for (int32_t slot : kBodySlots) {
        BaseEntity* part = LivePart(m_parts[slot]);
        // Body parts have no bent state: they stay unchanged until their health is gone, then fall
        // off.
        if (part == nullptr || !IsDamageable(*part) || part->m_health > 0.0f) continue;
        // Maps a draw from 0 to 1 onto -0.3 to 0.3, so a draw of 0.5 means no spin about that
        // axis.
        auto draw = [] { return -kBodyPartMaxSpin + 2.0f * kBodyPartMaxSpin * RandUnit(); };
        const float sx = draw(), sy = draw(), sz = draw();
        loseSlot(slot, *part, kBodyPartThrowSpeed, Vec3{sx, sy, sz});
    }
}

} // namespace kyv::ai
