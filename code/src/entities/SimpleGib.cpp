// Gibs: the SimpleGib piece, breaking a body into pieces, precaching their
// models and the random decal.
#include "entities/SimpleGib.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "entities/BloodSplatDecal.h"
#include "entities/EntityPool.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsTraces.h"
#include "render/Camera.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "script/ScriptDict.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/DataDesc.h"
#include "world/entity/Decal.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/RagdollEntity.h"
#include "world/entity/RandomVector.h"
#include "world/game/GameViews.h"
#include "world/game/OnFootPlayer.h"

namespace kyv::game {

using namespace ai;

namespace {

// SpawnGibs breaks a body up in one pass: sound and effect at the body, then a SimpleGib for each
// usable entry of the definition's gibs table, placed on a bone, given a physics body and thrown,
// and last a splatter on the player's screen. A piece that fails on the way is removed before it
// is counted. Loose pieces are handed to the auto-fade list, which limits their life. The pool,
// the splatter slot counter and the installed kind query are shared by all calls. PrecacheGibs
// walks the same table ahead of time, while ProjectRandomDecal works independently of the pieces.
constexpr int32_t kGibSoundKey = 0;
constexpr uint32_t kGibSoundFlags = 3;
constexpr float kGibEffectValue = 100.0f;
constexpr const char* kBadGibModel = "<bad gib model>";
constexpr const char* kDefaultGibMaterial = "Flesh";
constexpr float kFadeDelay = 10.0f;
constexpr float kFadeDelaySpread = 5.0f;
constexpr float kFadeTime = 60.0f;
constexpr float kScatter = 0.25f;
constexpr float kThrowSpeed = 5.0f;
constexpr float kSpinSpeed = 7.853982f; // 2.5 pi
constexpr float kMaxSplatterIntensity = 0.8f;
constexpr float kSplatterScale = 1.8f;
constexpr uint32_t kSplatterSlots = 4;
constexpr const char* kSplatterEntityName = "particleCom";
constexpr const char* kDefaultSplatter = "particles/special/screenblobs";
// The creature kinds whose gibbing splatters the screen by default.
constexpr int32_t kSplatterKindA = 4;
constexpr int32_t kSplatterKindB = 8;
constexpr int32_t kNoCharacterKind = -1;
// Installed by the creature classes (SetGibCharacterKindQuery).
GibCharacterKindFn g_characterKindQuery = nullptr;
constexpr float kDecalRayLength = 5.0f;
constexpr uint32_t kDecalRayKinds = 3;
constexpr uint32_t kDecalRayMask = 2;
constexpr float kDecalPi = 3.14159265f;
constexpr int32_t kDefaultSolidCollisionModel = 1;

using SimpleGibDesc = DataDescFor<SimpleGib>;
constexpr DataDescEntry kSimpleGibEntries[] = {
    SimpleGibDesc::Field(&SimpleGib::m_bounceSound, "m_bounceSound", kDescSaved),
    SimpleGibDesc::Field(&SimpleGib::m_leaveDecals, "m_leaveDecals", kDescSaved),
    SimpleGibDesc::Field(&SimpleGib::m_nextBounceSoundTime, "m_nextBounceSoundTime", kDescSaved),
};
constinit const DataDescHeader kSimpleGibDataDesc =
    MakeDataDesc(kSimpleGibEntries, "SimpleGib", &g_baseEntityDataDesc);

EntityPool<SimpleGib> g_simpleGibPool;
// Which of the view's screen effect slots the next splatter takes.
uint32_t g_splatterCounter = 0;

kyvUnk* CreateSimpleGib() {
    // The memory comes from the pool and the object is built in place, so a pool that has no block
    // to give yields null instead of a gib.
    void* block = g_simpleGibPool.Allocate();
    return block != nullptr ? new (block) SimpleGib() : nullptr;
}

void DestroySimpleGib(kyvUnk* object) {
    if (object == nullptr) return;
    SimpleGib* gib = static_cast<SimpleGib*>(object);
    // The counterpart of CreateSimpleGib: the destructor is run by hand and the block goes back to
    // the pool. A plain delete would pass pool memory to the heap.
    gib->~SimpleGib();
    g_simpleGibPool.Free(gib);
}

// A number of a table when it is there and finite, else the default.
float FiniteFloat(const ScriptDict& table, const char* key, float fallback) {
    float value = fallback;
    // The finite test matters to the callers: an infinity or NaN from a definition would otherwise
    // spread into masses, velocities or decal sizes.
    if (!table.GetFloat(key, value) || !std::isfinite(value)) return fallback;
    return value;
}

// Where the viewer stands: the on-foot player when there is one, else the
// current camera. False without either.
bool ViewerPosition(Vec3& out) {
    if (const OnFootPlayer* player = GetOnFootPlayer()) {
        out = player->GetPosition();
        return true;
    }
    const Camera* camera = GetCurrentCamera();
    if (camera == nullptr) return false;
    out = camera->m_position;
    return true;
}

// Gives up at the first condition that fails: low violence, no effect name, a body that is not
// visible, no viewer, or a viewer too far off. Only then is an entity made, so nothing has to be
// undone.
void SpawnSplatter(BaseEntity& gibbed, const ScriptDict& def) {
    if (IsLowViolence()) return;
    const char* text = nullptr;
    PathString effect(def.GetString("gib_screen_effect", text) && text != nullptr ? text : "");
    if (effect.IsEmpty()) {
        // The creature kind is asked for only when the definition names no effect, so
        // gib_screen_effect works for any kind of body.
        const int32_t kind = GibCharacterKind(gibbed);
        if (kind == kSplatterKindA || kind == kSplatterKindB) effect = kDefaultSplatter;
    }
    if (effect.IsEmpty() || !gibbed.IsVisible(0xFFFFFFFFu)) return;
    Vec3 viewer;
    if (!ViewerPosition(viewer)) return;
    const float distance = (gibbed.GetWorldPosition() - viewer).Length();
    // The negated form also turns away a distance that is not a number.
    if (!(distance < kGibSplatterDistance)) return;

    EffectEntity* splatter = EffectEntity::Create();
    if (splatter == nullptr) return;
    splatter->m_flags = uint8_t(splatter->m_flags | kEntityRuntime);
    if (EntityContainer* container = GetEntityContainer()) container->SetEntityName(splatter->m_id, kSplatterEntityName);
    splatter->SetEffect(effect.c_str());
    splatter->Start(true);
    splatter->m_screenIntensity = GibSplatterIntensity(distance);
    if (IPlayerView* view = GetPlayerView(0)) view->SetScreenEffectEntity(int32_t(g_splatterCounter), splatter);
    // The slots are taken in turn, 0, 1, 2, 3 and then 0 again, so a fifth splatter goes to the
    // slot of the first. The counter moves on even when there was no view to take the effect.
    g_splatterCounter = (g_splatterCounter + 1) % kSplatterSlots;
}

EffectEntity* SpawnGibEffect(const char* name, const Vec3& position) {
    EffectEntity* effect = EffectEntity::Create();
    if (effect == nullptr) return nullptr;
    effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
    // Position and effect are set before Start, so that the effect begins in the right place.
    effect->SetPos(position);
    effect->SetEffect(name);
    effect->Start(true);
    return effect;
}

PhysicsMaterial* GibMaterial(const ScriptDict& def, const char* defName) {
    GameMaterialManager* materials = GetGameMaterialManager();
    if (materials == nullptr) return nullptr;
    const char* name = def.GetStringDef("gib_material", kDefaultGibMaterial);
    // Covers a lookup that hands back null in spite of the default.
    if (name == nullptr) name = kDefaultGibMaterial;
    GameMaterial* material = materials->Find(name);
    if (material == nullptr) {
        KYV_LOG_ERROR("Bad material name '%s' for gibbed EntityDef '%s'", name, defName);
        material = materials->GetDefault();
    }
    // Null is a valid answer: SpawnGibs then leaves the body with the material it already has.
    return material != nullptr ? material->GetPhysicsMaterial() : nullptr;
}

} // namespace

// --- SimpleGib ------------------------------------------------------------------

ClassInfo& SimpleGib::ClassRecord() {
    static ClassInfo& record = *FindGameClass("SimpleGib");
    return record;
}

SimpleGib* SimpleGib::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<SimpleGib*>(object) : nullptr;
}

SimpleGib::SimpleGib() {
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityRuntime);
    m_flags2 = uint8_t(m_flags2 & ~kEntityUpdating);
}

const DataDescHeader* SimpleGib::GetDataDesc() const { return &kSimpleGibDataDesc; }

void SimpleGib::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    m_flags = uint8_t(m_flags | kEntityDead);
    m_nextBounceSoundTime = GetGameTimer().GetGameTime();
}

bool SimpleGib::InitPhysics() {
    const RenderModel* model = GetModel();
    // Set before the base call, which builds the body. A model without collision data leaves
    // m_physicsKind alone, so that a shape asked for by the definition still counts.
    if (model != nullptr && model->physics != nullptr) m_physicsKind = kDefaultSolidCollisionModel;
    return BaseEntity::InitPhysics();
}

void SimpleGib::OnCollision(const ContactRecord& record, int32_t side) { (void)record, (void)side; }

void SimpleGib::ReadGibSettings(const ScriptDict& gibbedDef, const ScriptDict& entry) {
    const char* sound = nullptr;
    // The two settings come from different tables: the sound from the definition of the body that
    // broke up, shared by all its pieces, and the decal flag from the piece's own entry.
    m_bounceSound = gibbedDef.GetString("gib_bounce_sound", sound) && sound != nullptr ? sound : "";
    m_leaveDecals = entry.GetBoolDef("decal", true);
}

// --- Gibbing --------------------------------------------------------------------

float GibSplatterIntensity(float distance) {
    // The falloff is squared and then capped. At half of kGibSplatterDistance t is 0.5 and the
    // result 1.8 x 0.25 = 0.45; from a third of the distance inwards the cap of 0.8 holds. The
    // square grows again beyond kGibSplatterDistance, so the distance passed in must be below it,
    // as SpawnSplatter makes sure.
    const float t = 1.0f - distance / kGibSplatterDistance;
    return std::min(kMaxSplatterIntensity, std::max(0.0f, kSplatterScale * t * t));
}

void SetGibCharacterKindQuery(GibCharacterKindFn query) {
    g_characterKindQuery = query;
}

int32_t GibCharacterKind(const BaseEntity& entity) {
    // Without an installed query the kind is -1, which matches neither splatter kind, so only
    // bodies whose definition names an effect splatter the screen.
    return g_characterKindQuery != nullptr ? g_characterKindQuery(entity) : kNoCharacterKind;
}

// Returns the number of pieces made. When out is given it needs room for max pointers, or for the
// table's size if that is smaller; it is filled from the front without gaps, and slots past the
// returned count are not written.
int32_t SpawnGibs(BaseEntity* gibbed, const Vec3& velocity, int32_t max, BaseEntity** out) {
    if (gibbed == nullptr) return 0;
    gibbed->PlaySoundFromDef("gib_sound", kGibSoundKey, kGibSoundFlags, 1.0f);
    // Held as a copy, so all pieces are thrown away from the same centre even if the body moves
    // while they are spawned.
    const Matrix4 place = gibbed->GetWorldTransform();
    gibbed->SpawnEffectFromDef("gib_effect", place, kGibEffectValue);

    const EntityDef* entityDef = gibbed->m_def;
    // A body without a usable definition has still had its sound and effect requested by this
    // point; it just leaves no pieces and no splatter.
    if (entityDef == nullptr || !entityDef->m_table.IsValid()) return 0;
    const ScriptDict& def = entityDef->m_table;
    const char* defName = entityDef->GetName();
    const float velocityScale = FiniteFloat(def, "gib_velocity_scale", 1.0f);
    PhysicsMaterial* material = GibMaterial(def, defName);

    int32_t made = 0;
    ScriptDict gibs;
    if (def.GetTable("gibs", gibs)) {
        EntityContainer* container = GetEntityContainer();
        // The limit counts table entries, not finished pieces: with 8 entries and a max of 5 only
        // the first five are tried, and if one of them fails 4 pieces are made. A negative max
        // counts as 0.
        const int32_t count = std::min(gibs.GetSize(), std::max(max, 0));
        const Vec3 origin = place.GetTranslation();
        for (int32_t i = 0; i < count && container != nullptr; ++i) {
            ScriptDict entry;
            if (!gibs.GetTableAt(i, entry)) continue;
            BaseEntity* spawned = container->SpawnEntityByDefName(nullptr, SimpleGib::kDefName);
            SimpleGib* piece = SimpleGib::Cast(spawned);
            if (piece == nullptr) {
                KYV_LOG_ERROR("SpawnGibs: Unknown error");
                if (spawned != nullptr) spawned->Remove();
                // Ends the loop instead of skipping the entry, since every entry spawns the same
                // definition. Pieces already made stay, and the splatter below still runs.
                break;
            }
            piece->ReadGibSettings(def, entry);

            // Texts are copied before anything else runs: a spawn may run
            // scripts that change the table.
            const char* text = nullptr;
            // A missing model name is replaced by a readable marker, so that the error below has
            // something to print.
            const PathString modelName(entry.GetString("model", text) && text != nullptr ? text : kBadGibModel);
            if (!piece->SetModel(modelName.c_str()) || piece->m_modelInstance == nullptr) {
                KYV_LOG_ERROR("SpawnGibs: Unknown model '%s'", modelName.c_str());
                piece->Remove();
                continue;
            }
            piece->m_modelInstance->SetPin(rend::PIN_User0, 0);
            piece->m_modelInstance->SetPin(rend::PIN_User4, 1);

            text = nullptr;
            if (!entry.GetString("joint", text) || text == nullptr) {
                KYV_LOG_ERROR("SpawnGibs: empty joint name for def '%s'", defName);
                piece->Remove();
                continue;
            }
            const PathString joint(text);
            const int32_t bone = gibbed->FindBone(joint.c_str());
            // Both ends are checked because the index goes straight into GetBoneWorldTransform.
            if (bone < 0 || bone >= gibbed->m_boneCount) {
                KYV_LOG_ERROR("SpawnGibs: bad joint name '%s' for def '%s'", joint.c_str(), defName);
                piece->Remove();
                continue;
            }
            // Has to come before InitPhysics, so that the body is created at the bone, and before
            // the throw, whose direction is taken from this position.
            piece->SetTransform(gibbed->GetBoneWorldTransform(bone));

            text = nullptr;
            if (entry.GetString("fx", text) && text != nullptr) {
                const PathString effectName(text);
                const bool bind = entry.GetBoolDef("bindfx", true);
                // The effect is placed at the centre of the broken body, not at the piece. With
                // bindfx false it is never attached to the piece.
                EffectEntity* effect = SpawnGibEffect(effectName.c_str(), origin);
                if (effect != nullptr && bind) piece->AddChild(effect);
            }

            // A piece without a body (its model carries no collision model
            // and its definition asks for no shape) could not be thrown.
            if (!piece->InitPhysics() || piece->m_physicsObject == nullptr) {
                KYV_LOG_ERROR("SpawnGibs: can't create physics");
                piece->Remove();
                continue;
            }
            // Stored only once the last check has passed, so a removed piece never reaches the
            // caller.
            if (out != nullptr) out[made] = piece;
            ++made;
            PhysicsObject* body = piece->m_physicsObject;
            // The finite check has to come first: std::clamp returns a NaN unchanged.
            body->UpdateMass(std::clamp(FiniteFloat(entry, "mass", kGibDefaultMass), kGibMinMass, kGibMaxMass));
            if (material != nullptr) body->SetMaterial(material);

            // A static piece stays where its bone was. It is counted and returned like the others,
            // but skips the fade list, the debris group and the throw. The debug variable does the
            // same to all pieces.
            if (g_clDebugGibs.GetInt() != 0 || entry.GetBoolDef("static", false)) {
                body->SetKinematic(true);
                continue;
            }
            // The random share keeps pieces of one body from fading at the same moment: with
            // RandUnit at 0.5 the delay is 10 + 5 x 0.5 = 12.5.
            AutoFadeRemoveList::Add(piece, kFadeDelay + kFadeDelaySpread * RandUnit(), kFadeTime);
            body->SetCollisionGroup(kPhysicsGroupDebris);
            const Vec3 away = (piece->GetWorldPosition() - origin).GetNormalized();
            // Odd pieces fly with the blow, even ones against it.
            const Vec3 push = (i & 1) != 0 ? velocity : -velocity;
            const Vec3 scatter = RandomVectorInRange(-kScatter, kScatter);
            // Drawn once and used for both speeds, so a piece thrown harder also tends to spin
            // faster.
            const float strength = 1.0f + RandUnit();
            // The outward part has length 1 while the velocity comes in at full length, so a blow
            // much faster than 1 decides the direction almost alone. With no velocity or scatter,
            // a scale of 1 and a strength of 1.5, the piece leaves at 5 x 1.5 = 7.5.
            const Vec3 throwDirection = away + push + scatter;
            piece->SetLinearVelocity(throwDirection * (velocityScale * kThrowSpeed * strength));
            // The factor 2r - 1 lets the spin go either way: r = 0.75 gives half of kSpinSpeed
            // times the strength, r = 0.25 the same in reverse. gib_velocity_scale does not enter
            // here.
            piece->SetAngularVelocity(throwDirection * ((2.0f * RandUnit() - 1.0f) * kSpinSpeed * strength));
        }
    }
    // Runs once per body, whether or not the definition has a gibs table or any piece was made.
    SpawnSplatter(*gibbed, def);
    return made;
}

void PrecacheGibs(const EntityDef* def) {
    ScriptDict gibs;
    if (def == nullptr || !def->m_table.IsValid() || !def->m_table.GetTable("gibs", gibs)) return;
    IModelManager* models = ModelManager::Instance();
    const int32_t count = gibs.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        ScriptDict entry;
        if (!gibs.GetTableAt(i, entry)) {
            // Reported counting from 1: the entry at index 2 is logged as 3.
            KYV_LOG_ERROR("Bad gib index %d for EntityDef '%s'", i + 1, def->GetName());
            continue;
        }
        const char* model = nullptr;
        if (models != nullptr && entry.GetString("model", model) && model != nullptr) {
            const PathString name(model);
            models->Exists(name.c_str());
        }
    }
}

bool ProjectRandomDecal(const ScriptDict& entries, const Vec3& point, const Vec3& direction, float scale) {
    const int32_t count = entries.IsValid() ? entries.GetSize() : 0;
    // Has to come before the random pick, because a count of 0 would make the modulo divide by
    // zero.
    if (count <= 0) return false;
    ScriptDict entry;
    if (!entries.GetTableAt(Rand() % count, entry)) return false;
    const char* text = nullptr;
    if (!entry.GetString("decal", text) || text == nullptr) return false;
    const PathString decalName(text);
    const float size = FiniteFloat(entry, "size", 1.0f);

    TraceResult hit;
    // The reach is kDecalRayLength times the length of direction, so direction should be a unit
    // vector for a reach of 5.
    TraceLine(&TraceFilterNone::Instance(), point, point + direction * kDecalRayLength, hit, kDecalRayKinds,
              kDecalRayMask);
    if (hit.m_hits == 0 || hit.m_entity == nullptr) return false;
    const Vec3 n = hit.m_normal;
    // Spreads the angle around zero: RandUnit at 0 gives -pi, at 0.5 gives 0 and at 0.75 gives a
    // quarter turn.
    const float angle = RandUnit() * 2.0f * kDecalPi - kDecalPi;
    // Turning the tangent about the normal keeps it in the surface while giving each decal its own
    // orientation.
    const Vec3 tangent = Quat::FromAxisAngle(n, angle).RotateVector(BloodSplatDecal::SurfaceTangent(n));
    // With size and scale at 1, a RandUnit of 0 gives 0.5 and one of 0.5 gives 0.75.
    const float decalSize = (1.0f + RandUnit()) * size * scale * 0.5f;
    Decal decal(decalName.c_str());
    // The bone belonging to the hit physics object goes along, so that the decal can be tied to
    // that part of a jointed entity.
    hit.m_entity->AddDecal(&decal, hit.m_point, n, tangent, decalSize,
                           hit.m_entity->GetBoneOfPhysicsObject(hit.m_object));
    return true;
}

bool InstallSimpleGibClass() {
    // The create and destroy functions belong together: one takes a block from the pool and the
    // other returns it, so replacing only one would mix two kinds of memory.
    return InstallGameClass("SimpleGib", sizeof(SimpleGib), &CreateSimpleGib, &DestroySimpleGib, nullptr);
}

} // namespace kyv::game
