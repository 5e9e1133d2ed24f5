// The breakable prop: its pool and class record, spawning, damage, burning,
// collisions, the break with its debris and dropped item, and precaching.
#include "world/entity/BreakableEntity.h"

#include <new>
#include <string>

#include "core/FixedString.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "particles/ParticlesStorage.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsMaterial.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/Sequence.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/GameEntityServices.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/ObstacleList.h"

namespace kyv::ai {

namespace {

// The emitter key of the burn sound.
constexpr int32_t kBreakableBurnSoundKey = 27;
// BurnThink writes this into m_thinkDelay on each run, so the burn sound's position is refreshed
// more often than the damage, which has its own clock below.
constexpr float kBreakableBurnThinkDelay = 0.1f;
// Serves both as the gap between burn hits and as the factor that turns a rate into one hit's
// damage. With the default rate of 3.0 each hit is 3.0 * 0.5 = 1.5 before the material's scale, so
// changing it leaves the damage over time about the same.
constexpr float kBreakableBurnInterval = 0.5f;
// A collision this share of the breaking change takes a sign off the
// trafficator list.
constexpr float kTrafficatorHitShare = 0.2f;
// Debris waits this long out of sight, plus up to kDebrisOutOfSightRange.
constexpr float kDebrisOutOfSightDelay = 3.0f;
// Together with the delay above a piece waits between 3 and 7: 3.0 + 4.0 * RandUnit(). The spread
// keeps the pieces of one break from vanishing together.
constexpr float kDebrisOutOfSightRange = 4.0f;
constexpr float kDebrisThrowSpeed = 2.0f;
// A bound for each axis, not for the length: a corner draw of (5, 5, 5) gives a speed of about
// 8.7.
constexpr float kDroppedItemSpeed = 5.0f;
constexpr float kBreakEffectScale = 100.0f;
// Pieces naming pieces: a chain deeper than this is data gone wrong.
constexpr int32_t kMaxBreakablePrecacheDepth = 32;

// Breakables come and go with every smashed fence: their memory comes from
// pages of their own. The pages go back when the entity container is
// destroyed with none in use, and at the end of the program.
RecordPool& BreakablePool() {
    // Built on the first call, so the pool is ready whoever asks first. Records are exactly one
    // BreakableEntity in size; an object of a larger derived class must not be put in one.
    static RecordPool pool(uint32_t(sizeof(BreakableEntity)), BreakableEntity::kPoolPageSize);
    return pool;
}

// The counterpart of CreateInstance: the object was built by placement new in a pool record, so
// its destructor is run by hand and the record goes back to the pool. A plain delete would hand
// pool memory to the heap.
void DestroyPooledBreakable(kyvUnk* object) {
    if (object == nullptr) return;
    object->~kyvUnk();
    BreakablePool().Free(object);
}

// Breaks at once and leaves m_damageDir as the last kill set it, unlike the ActionBreak input,
// which sets it first.
int MethodBreakableBreak(IScriptMethodCall& call) {
    auto* self = static_cast<BreakableEntity*>(call.GetObject(0, BreakableEntity::s_classInfo));
    if (self != nullptr) self->Break();
    return 0;
}

// Holds only what this class adds; the base entity's methods are found through the base link in
// s_classInfo. The null pair ends the table.
const ScriptExportEntry kBreakableExports[] = {
    {"Break", &MethodBreakableBreak},
    {nullptr, nullptr},
};

using BreakableDesc = DataDescFor<BreakableEntity>;

// An Input entry carries two names, the handler's own and the one it is called by from outside:
// ActionBreak answers to "Break". The output m_breakEvent is likewise known as "OnBreak".
constexpr DataDescEntry kBreakableEntityEntries[] = {
    BreakableDesc::Field(&BreakableEntity::m_damageDir, "m_damageDir", kDescSaved),
    BreakableDesc::Field(&BreakableEntity::m_damageDone, "m_damageDone", kDescSaved),
    BreakableDesc::Field(&BreakableEntity::m_burnLevel, "m_burnLevel", kDescSaved),
    BreakableDesc::Field(&BreakableEntity::m_burnRate, "m_burnRate", kDescSaved),
    BreakableDesc::Field(&BreakableEntity::m_burnRateSelf, "m_burnRateSelf", kDescSaved),
    BreakableDesc::Field(&BreakableEntity::m_burnEffect, "m_burnEffect", kDescSaved),
    BreakableDesc::Field(&BreakableEntity::m_nextBurnDamageTime, "m_nextBurnDamageTime", kDescSaved),
    BreakableDesc::Field(&BreakableEntity::m_burning, "m_burning", kDescSaved),
    BreakableDesc::Field(&BreakableEntity::m_lastDamageSource, "m_lastDamageSource", kDescSaved),
    BreakableDesc::Field(&BreakableEntity::m_disableHardImpulse, "m_disableHardImpulse", kDescSaved),
    BreakableDesc::Field(&BreakableEntity::m_hardDeltaVelocity, "m_hardDeltaVelocity", kDescSaved),
    BreakableDesc::Field(&BreakableEntity::m_idleActivity, "m_idleActivity", kDescSaved),
    BreakableDesc::Field(&BreakableEntity::m_breakActivity, "m_breakActivity", kDescSaved),
    BreakableDesc::Think<&BreakableEntity::BurnThink>("BurnThink"),
    BreakableDesc::Input<&BreakableEntity::ActionBreak>("ActionBreak", "Break"),
    BreakableDesc::Input<&BreakableEntity::ActionDisableDamage>("ActionDisableDamage", "DisableDamage"),
    BreakableDesc::Input<&BreakableEntity::ActionEnableDamage>("ActionEnableDamage", "EnableDamage"),
    BreakableDesc::Input<&BreakableEntity::ActionHideBreakable>("ActionHideBreakable", "HideBreakable"),
    BreakableDesc::Input<&BreakableEntity::ActionShowBreakable>("ActionShowBreakable", "ShowBreakable"),
    BreakableDesc::Output(&BreakableEntity::m_breakEvent, "m_breakEvent", "OnBreak"),
};

// Built at compile time, so it does not depend on the order of static initialisation. It only
// takes the address of the animated entity's header, through which the inherited entries are
// reached.
constinit const DataDescHeader kBreakableEntityDataDesc =
    MakeDataDesc(kBreakableEntityEntries, "BreakableEntity", &g_animatedEntityDataDesc);

// An activity of the renderer's table by name; a missing key, "NONE" and a
// name the table lacks are all none (0).
int32_t BreakableActivityKey(const ScriptDict& table, const char* key) {
    const char* name = nullptr;
    if (!table.GetString(key, name) || StrIsEmpty(name)) return kActivityNoneId;
    const int32_t activity = LookupActivity(name);
    // LookupActivity has its own value for a miss. It is turned into kActivityNoneId here, so the
    // rest of the class tests against that one value.
    return activity == kActivityNone ? kActivityNoneId : activity;
}

// The words of a text split at blanks.
bool IsItemNameBlank(char c) {
    // The terminating zero is not a blank, which is what stops the skipping loops below at the end
    // of the text.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A null or empty text counts 0. "a  b " counts 2: runs of blanks separate words once, and blanks
// at the end add none.
int32_t CountItemNames(const char* text) {
    int32_t count = 0;
    for (const char* p = text; p != nullptr && *p != 0;) {
        while (IsItemNameBlank(*p)) ++p;
        // Reached after trailing blanks; without it the end of the text would be counted as one
        // more, empty word.
        if (*p == 0) break;
        ++count;
        while (*p != 0 && !IsItemNameBlank(*p)) ++p;
    }
    return count;
}

// Walks the text just as CountItemNames does, so indices 0 to count - 1 each give a word: in "a b"
// index 1 gives "b". An index past the end gives an empty string. The result is a copy,
// independent of the definition's text.
std::string ItemNameAt(const char* text, int32_t index) {
    int32_t count = 0;
    for (const char* p = text; p != nullptr && *p != 0;) {
        while (IsItemNameBlank(*p)) ++p;
        if (*p == 0) break;
        const char* start = p;
        while (*p != 0 && !IsItemNameBlank(*p)) ++p;
        if (count++ == index) return std::string(start, size_t(p - start));
    }
    return std::string();
}

// A uniform value from low to high from one draw.
float BreakRandRange(float low, float high) {
    return low + (high - low) * RandUnit();
}

// PrecacheBreakableDef with the definitions above this one.
bool PrecacheBreakableChain(const char* defName, const EntityDef** chain, int32_t depth) {
    const EntityDefs* defs = GetEntityDefs();
    const EntityDef* def = defs != nullptr && defName != nullptr ? defs->Find(defName) : nullptr;
    // The only way to answer false. The recursive calls below ignore the answer, so a missing
    // piece is logged but does not make its parent fail.
    if (def == nullptr) {
        KYV_LOG_ERROR("PrecacheBreakableDef: Failed to find EntityDef '%s'",
                      defName != nullptr ? defName : "");
        return false;
    }
    // A crate that breaks into smaller crates of its own definition is
    // precached once.
    for (int32_t i = 0; i < depth; ++i)
        if (chain[i] == def) return true;
    // Also keeps the write below inside the array, whose last index is 31. The definition was
    // found, so the answer is still true.
    if (depth >= kMaxBreakablePrecacheDepth) return true;
    // The chain holds just the ancestors of the current definition. Siblings reuse the same slot,
    // so a piece reached through two branches is walked once in each.
    chain[depth] = def;

    EntityDef::Precache(*def);
    if (const char* material = def->GetText("material")) {
        GameMaterialManager* materials = GetGameMaterialManager();
        if (GameMaterial* found = materials != nullptr ? materials->Find(material) : nullptr)
            found->LoadVehicleSounds();
    }
    // Pieces are walked one level deeper, with this definition already in the chain, so a piece
    // that names it again stops at the test above.
    ForEachBrokenDefName(def->m_table,
                         [&](const char* piece) { PrecacheBreakableChain(piece, chain, depth + 1); });
    if (const char* broken = def->GetText("broken_def")) PrecacheBreakableChain(broken, chain, depth + 1);
    const char* items = def->GetText("drop_item");
    // DropItems draws one of these names only when the prop breaks, so each of them has to be
    // precached here.
    const int32_t itemCount = CountItemNames(items);
    for (int32_t i = 0; i < itemCount; ++i)
        GetGameEntityServices().PrecacheItemDef(ItemNameAt(items, i).c_str());
    return true;
}

} // namespace

// The pool's records sit on 16-byte boundaries.
static_assert(alignof(BreakableEntity) <= 16, "a breakable needs a stricter alignment than its pool gives");
// More than four records' worth of bytes must fit in a page; a class grown beyond that stops the
// build here instead of wasting most of each page.
static_assert(sizeof(BreakableEntity) * 4 < BreakableEntity::kPoolPageSize,
              "a pool page holds too few breakables");

// The record by hand: objects are made in and given back to the pool.
kyvUnk* BreakableEntity::CreateInstance() {
    // An exhausted pool gives null, and null is passed on: constructing into it would be undefined
    // behaviour, so callers must expect no object.
    void* block = BreakablePool().Alloc();
    return block != nullptr ? new (block) BreakableEntity() : nullptr;
}

// The create and destroy functions must stay a pair: both work on the pool, and replacing one
// alone would mix pool and heap memory.
ClassInfo BreakableEntity::s_classInfo = {"BreakableEntity",
                                          uint32_t(sizeof(BreakableEntity)),
                                          &BreakableEntity::CreateInstance,
                                          &DestroyPooledBreakable,
                                          &AnimatedEntity::s_classInfo,
                                          -1,
                                          -1,
                                          -1,
                                          kBreakableExports,
                                          0,
                                          0};

uint32_t BreakableEntity::GetPoolLiveCount() {
    return BreakablePool().LiveCount();
}
uint32_t BreakableEntity::GetPoolPageCount() {
    return BreakablePool().BlockCount();
}

// Does nothing while a single breakable is alive, since its memory lies in one of the pages.
void BreakableEntity::ReleasePoolPages() {
    RecordPool& pool = BreakablePool();
    if (pool.LiveCount() == 0) pool.FreeAll();
}

BreakableEntity::BreakableEntity() {
    // Runs after the base constructors, so the object ends up with this class record.
    SetClass(&s_classInfo);
    // Intact, it waits: only an idle animation, burning or a scheduled break
    // makes it update.
    m_flags2 = uint8_t(m_flags2 & ~kEntityUpdating);
    // The flag and the list membership are changed together, so that they agree.
    JoinUpdatingList(false);
}

BreakableEntity::~BreakableEntity() = default;

const DataDescHeader* BreakableEntity::GetDataDesc() const {
    return &kBreakableEntityDataDesc;
}

// --- Spawning ----------------------------------------------------------------------

void BreakableEntity::Spawn(const ScriptDict& defTable) {
    // The base goes first: the size test below reads the local bounds as they stand after it.
    AnimatedEntity::Spawn(defTable);
    bool trafficator = false;
    if (defTable.IsValid()) {
        // A share of the maximum health at or below which the prop catches fire: 0.3 with a
        // maximum of 100 means 30. The default 0 turns catching fire off.
        m_burnLevel = defTable.GetFloatDef("burn_level", 0.0f);
        m_burnRate = defTable.GetFloatDef("burn_rate", 3.0f);
        // Falls back on the burn rate just read, so the order of these two lines matters.
        m_burnRateSelf = defTable.GetFloatDef("burn_rate_self", m_burnRate);
        bool blocks = false;
        // A key in the definition decides alone. Without it the box does: a 2 x 2 x 0.1 panel does
        // not block sight, a 2 x 2 x 2 crate does, since all three sides must exceed 1.
        if (!defTable.GetBool("block_los", blocks)) {
            const Vec3 size = m_localBoundsMax - m_localBoundsMin;
            blocks = size.x > 1.0f && size.y > 1.0f && size.z > 1.0f;
        }
        m_flags2 = uint8_t(blocks ? (m_flags2 | kEntityBlocksSight) : (m_flags2 & ~kEntityBlocksSight));
        m_idleActivity = BreakableActivityKey(defTable, "idle_activity");
        m_breakActivity = BreakableActivityKey(defTable, "break_activity");
        m_disableHardImpulse = defTable.GetBoolDef("hard_impulse_off", true);
        m_breakOnVehicleContact = defTable.GetBoolDef("break_on_vehicle_contact", true);
        trafficator = defTable.GetBoolDef("trafficator", false);
    }
    // A prop that vehicles knock loose is broken by the physics layer's
    // contact filter, not by the strength of a hit.
    if (m_def != nullptr && m_def->m_vehicleBreakable) {
        // Comes after the table is read, so it overrides both keys whatever the definition says.
        // OnCollision then breaks such a prop neither by strength nor by vehicle contact.
        m_disableHardImpulse = true;
        m_breakOnVehicleContact = false;
    }
    if (m_idleActivity != kActivityNoneId) {
        SetThink(static_cast<ThinkFn>(&AnimatedEntity::UpdateAnimation));
        SetActivity(kActivityIdle, true, true, true);
    } else {
        // A null think marks a prop with nothing to run; RestoreState tests for it.
        SetThink(nullptr);
    }
    if (trafficator) TrafficatorsList::Add(this);
}

void BreakableEntity::Precache() {
    if (const char* name = GetDefName()) PrecacheBreakableDef(name);
}

bool PrecacheBreakableDef(const char* defName) {
    // One array shared by the whole recursion, which fills it from index 0. The answer is false
    // only when defName itself is not found.
    const EntityDef* chain[kMaxBreakablePrecacheDepth] = {};
    return PrecacheBreakableChain(defName, chain, 0);
}

// --- Update and removal ------------------------------------------------------------

void BreakableEntity::Update() {
    // Names the BaseEntity version, so anything AnimatedEntity does in an update of its own is
    // bypassed. The animation advances through the UpdateAnimation think that Spawn, Break and
    // RestoreState set.
    BaseEntity::Update();
}

void BreakableEntity::Remove() {
    // Leaves the list before the base removal, so that the list does not keep a removed prop.
    // Props that were not on it come through here too.
    TrafficatorsList::Remove(this);
    AnimatedEntity::Remove();
}

// --- Damage ------------------------------------------------------------------------

void BreakableEntity::TakeDamage(const DamageInfo& damage) {
    if (IsRemoved()) return;
    // The caller's record is const, so the material's scale for this damage type goes on a copy. A
    // body without a game material takes the full amount.
    DamageInfo scaled = damage;
    if (const GameMaterial* material = GetBodyGameMaterial(m_physicsObject))
        scaled.m_amount *= material->GetDamageScale(damage.m_type);
    // Known before the hit lands: the hit that breaks it fires OnBreak with
    // its attacker as the activator.
    if (damage.m_inflictor != this && damage.m_attacker != this && (m_flags & kEntityDamageable) != 0)
        m_lastDamageSource = damage.m_attacker != nullptr ? damage.m_attacker->m_id : kNoEntity;
    // This call may kill the prop and run Killed and Break before it returns, which is why the
    // burning test below looks at the removal state and the health again.
    AnimatedEntity::TakeDamage(scaled);
    if (m_burnLevel > 0.0f && !m_burning && !IsRemoved() && m_health > 0.0f &&
        m_burnLevel * m_maxHealth >= m_health)
        StartBurning();
}

// The direction must be stored before Break, because BreakIntoDebris adds it to each piece's
// throw.
void BreakableEntity::Killed(const DamageInfo& damage) {
    AnimatedEntity::Killed(damage);
    m_damageDir = damage.m_direction;
    m_damageDone = damage.m_amount;
    Break();
}

bool BreakableEntity::RestoreState(BinaryBuffer& image) {
    const bool whole = AnimatedEntity::RestoreState(image);
    // An animated break leaves the entity in place, so a saved scene can hold a prop whose break
    // animation is its current activity. The base has restored the fields by now, so the two can
    // be compared.
    const bool breaking = m_breakActivity != kActivityNoneId && m_currentActivity == m_breakActivity;
    // Only an empty think is filled in: a burning prop that came back with BurnThink keeps it.
    if (GetThink() == nullptr && !IsRemoved() && (m_idleActivity != kActivityNoneId || breaking))
        SetThink(static_cast<ThinkFn>(&AnimatedEntity::UpdateAnimation));
    return whole;
}

void BreakableEntity::OnCollision(const ContactRecord& record, int32_t side) {
    AnimatedEntity::OnCollision(record, side);
    // The side indexes the record's vectors below, so any value other than 0 or 1 has to be turned
    // away first. The removal test follows the base call, which may have removed the prop.
    if ((side != 0 && side != 1) || IsRemoved()) return;
    // The length of the difference between the two vectors kept for this side: (10, 0, 0) and (4,
    // 0, 0) give 6. A change of direction counts as well as one of speed.
    const float change = (record.vectors[side][0] - record.vectors[side][1]).Length();
    const BaseEntity* other = side == 0 ? record.b : record.a;
    const bool hard = !m_disableHardImpulse && change >= m_hardDeltaVelocity;
    // Contact with a vehicle breaks the prop however weak the touch; other contacts need the
    // change to reach m_hardDeltaVelocity.
    if (hard || (m_breakOnVehicleContact && IsKindOfGameClass(other, "Vehicle"))) {
        Break();
        return;
    }
    // With a breaking change of 10 a bump of 2 is enough. This also applies to props whose hard
    // impulse is off.
    if (change >= kTrafficatorHitShare * m_hardDeltaVelocity) TrafficatorsList::Remove(this);
}

// --- Breaking ----------------------------------------------------------------------

void BreakableEntity::Break() {
    if (IsRemoved()) return;
    // Two ways to break: with a break activity the entity stays and plays it; without one it is
    // replaced by its debris and removed.
    if (m_breakActivity != kActivityNoneId) {
        SetActivity(m_breakActivity, false, true, true);
        SetThink(static_cast<ThinkFn>(&AnimatedEntity::UpdateAnimation));
        if (m_modelInstance != nullptr) m_modelInstance->SetControllerValue(0, 0.0f);
    } else {
        // The body leaves collision before pieces appear in the space it fills, yet it is kept,
        // because BreakIntoDebris reads its velocity.
        if (m_physicsObject != nullptr) m_physicsObject->SetCollisionGroup(kPhysicsGroupNoCollision);
        m_flags = uint8_t(m_flags | kEntityNoDrawing);
        // Debris and items take their place and motion from this entity, so both come before
        // Remove.
        BreakIntoDebris();
        DropItems();
        Remove();
    }
    // With the flag off TakeDamage no longer changes m_lastDamageSource, so the explosion below
    // cannot replace the activator that OnBreak reports.
    m_flags = uint8_t(m_flags & ~kEntityDamageable);
    if (m_soundEmitter != nullptr) m_soundEmitter->Stop(kBreakableBurnSoundKey);

    GameEntityServices& services = GetGameEntityServices();
    // From here members are still read after Remove may have run, so the object has to outlive
    // that call.
    const Vec3 position = GetWorldPosition();
    if (const char* sound = m_def != nullptr ? m_def->GetText("break_sound") : nullptr)
        services.PlayBreakSound(sound, position);
    SpawnEffectFromDef("break_effect", GetWorldTransform(), kBreakEffectScale);
    if (const char* explosion = m_def != nullptr ? m_def->GetText("explosion") : nullptr) {
        const FixedString<59> name(explosion); // the definition's text, kept while the explosion spawns
        services.SpawnExplosion(name.c_str(), position, this);
    }
    // The source was kept as an id, not a pointer, because the attacker may be gone by the time
    // the prop breaks.
    FireOutput(m_breakEvent, EntityId::Get(m_lastDamageSource), this);
}

// Lets the break happen when the entity next thinks instead of inside the caller, since Break
// spawns and removes entities. It replaces the current think, be it burning or animation.
void BreakableEntity::ScheduleBreak() {
    if (IsRemoved()) return;
    SetThink(static_cast<ThinkFn>(&BreakableEntity::Break));
}

void BreakableEntity::BreakIntoDebris() {
    EntityContainer* container = GetEntityContainer();
    ScriptDict pieces;
    if (container == nullptr || m_def == nullptr || !m_def->m_table.IsValid() ||
        !m_def->m_table.GetTable("broken_defs", pieces))
        return;
    // The default for all pieces; an entry's force_debris overrides it in either direction.
    const bool becomeDebris = m_def->m_table.GetBoolDef("become_debris", false);
    const Matrix4 world = GetWorldTransform();
    const Vec3 origin = world.GetTranslation();
    const int32_t count = pieces.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        ScriptDict entry;
        const char* defText = nullptr;
        // A faulty entry is skipped alone; the remaining pieces still spawn.
        if (!pieces.GetTableAt(i, entry) || !entry.GetString("def", defText) || StrIsEmpty(defText)) continue;
        // The entry's texts, kept while the piece spawns.
        const FixedString<59> defName(defText);
        const char* effectText = nullptr;
        const PathString effect(entry.GetString("effect", effectText) && effectText != nullptr ? effectText
                                                                                               : "");
        Vec3 position;
        entry.GetVec3("pos", position);
        Quat rotation = Quat::Identity();
        entry.GetQuat("rot", rotation);
        const bool debris = entry.GetBoolDef("force_debris", becomeDebris);
        const bool collides = entry.GetBoolDef("force_collision", false);

        BaseEntity* piece = container->SpawnEntityByDefName(nullptr, defName.c_str());
        if (piece == nullptr) continue;
        // Made by the break, not by the level: a written scene leaves it out.
        piece->m_flags = uint8_t(piece->m_flags | kEntityRuntime);
        Matrix4 local = rotation.ToMatrix();
        local.SetTranslation(position);
        // The piece's own placement applies first, then the prop's: an offset of (1, 0, 0) on an
        // unrotated prop at (10, 0, 0) lands at (11, 0, 0).
        piece->SetTransform(local * world);
        const Vec3 piecePosition = piece->GetWorldPosition();
        if (debris) {
            piece->m_flags = uint8_t(piece->m_flags | kEntityDead);
            AutoFadeRemoveList::Add(piece, kDebrisOutOfSightDelay + kDebrisOutOfSightRange * RandUnit(),
                                    -1.0f);
        }
        if (piece->InitPhysics() && piece->m_physicsObject != nullptr) {
            // Pieces that are not debris keep the collision group their own physics gave them, as
            // does debris with force_collision.
            if (debris && !collides) piece->m_physicsObject->SetCollisionGroup(kPhysicsGroupDebris);
            // The velocity of the prop's body at the piece's own position, so pieces of a spinning
            // prop fly off differently. Without a body they start from rest.
            const Vec3 carried =
                m_physicsObject != nullptr ? m_physicsObject->GetVelocityAtPoint(piecePosition) : Vec3{};
            // Braces evaluate their values from left to right, so the three draws have a fixed
            // order.
            const Vec3 scatter{BreakRandRange(-1.0f, 1.0f), BreakRandRange(-1.0f, 1.0f),
                               BreakRandRange(-1.0f, 1.0f)};
            // Away from the prop's origin, bent by the hit and some chance. Normalising drops the
            // length, so distant pieces are not thrown harder: offset (1, 0, 0) plus hit (1, 0, 0)
            // without scatter is (2, 0, 0), becomes (1, 0, 0), and adds (2, 0, 0) to the carried
            // velocity.
            Vec3 outwards = piecePosition - origin + m_damageDir + scatter;
            outwards.Normalize();
            piece->SetLinearVelocity(carried + outwards * kDebrisThrowSpeed);
            Vec3 spin;
            // Each piece turns about a single axis, at up to a quarter turn's angle either way.
            const int32_t axis = Rand() % 3;
            const float speed = BreakRandRange(-kHalfPi, kHalfPi);
            if (axis == 0)
                spin.x = speed;
            else if (axis == 1)
                spin.y = speed;
            else
                spin.z = speed;
            piece->SetAngularVelocity(spin);
        }
        // Outside the physics block, so a piece without a body still gets its effect.
        if (!effect.IsEmpty()) {
            if (ParticlesStorage* storage = ParticlesStorage::Get())
                storage->SpawnEffectAt(piecePosition, effect.c_str());
        }
    }
}

void BreakableEntity::DropItems() {
    if (m_def == nullptr || !m_def->m_table.IsValid()) return;
    const float chance = m_def->m_table.GetFloatDef("drop_chance", 0.5f);
    // Written as a negation so that a value that is not a number is reported too. The report does
    // not end the method: 1.5 goes on and drops each time, while a negative value stops at the
    // next test.
    if (!(chance >= 0.0f && chance <= 1.0f)) {
        KYV_LOG_ERROR("Bad 'drop_chance' value (%.1f) for breakable EntityDef '%s'", double(chance),
                      m_def->GetName());
    }
    // A chance of 0 says "never": no draw may make it drop.
    if (!(chance > 0.0f)) return;
    if (RandUnit() > chance) return;
    const char* items = m_def->GetText("drop_item");
    const int32_t count = CountItemNames(items);
    // Also guards the modulo below, which would otherwise divide by zero.
    if (count == 0) return;
    const std::string name = ItemNameAt(items, Rand() % count);

    EntityContainer* container = GetEntityContainer();
    BaseEntity* item =
        container != nullptr ? container->SpawnEntityByDefName(nullptr, name.c_str()) : nullptr;
    if (item == nullptr) {
        KYV_LOG_ERROR("BreakableEntity::DropItems: failed to drop item '%s'", name.c_str());
        return;
    }
    // Made by the break, not by the level: a written scene leaves it out.
    item->m_flags = uint8_t(item->m_flags | kEntityRuntime);
    if (IsKindOfGameClass(item, "ItemBase")) {
        // The service may remove the item again, so it is checked before it is placed and given a
        // body.
        GetGameEntityServices().OnItemDropped(item);
        if (item->IsRemoved()) return;
    }

    // Somewhere in the middle half of the breakable's box, turned at random.
    const Vec3 size = m_localBoundsMax - m_localBoundsMin;
    const float fx = BreakRandRange(0.25f, 0.75f);
    const float fy = BreakRandRange(0.25f, 0.75f);
    const float fz = BreakRandRange(0.25f, 0.75f);
    // With a box from -1 to 1 the fractions 0.25 and 0.75 give -0.5 and 0.5, so the item starts
    // well inside the box. TransformPoint then takes the point to the world.
    const Vec3 local = m_localBoundsMin + Vec3{size.x * fx, size.y * fy, size.z * fz};
    item->SetPos(GetWorldTransform().TransformPoint(local));
    constexpr float kDegrees = kPi / 180.0f;
    // Any heading, but a tilt of at most 30 degrees, about 0.52 radians, either way.
    const float yaw = BreakRandRange(-180.0f, 180.0f) * kDegrees;
    const float pitch = BreakRandRange(-30.0f, 30.0f) * kDegrees;
    const float roll = BreakRandRange(-30.0f, 30.0f) * kDegrees;
    item->SetRot(Quat::FromMatrix(Matrix4::FromEulerAngles(yaw, pitch, roll)));

    // Comes after placing the item and before the velocities, which need a body to act on.
    item->InitPhysics();
    const Vec3 velocity{BreakRandRange(-kDroppedItemSpeed, kDroppedItemSpeed),
                        BreakRandRange(-kDroppedItemSpeed, kDroppedItemSpeed),
                        BreakRandRange(-kDroppedItemSpeed, kDroppedItemSpeed)};
    item->SetLinearVelocity(velocity);
    // The spin is the breakable's own; the linear velocity above is purely random.
    item->SetAngularVelocity(GetAngularVelocity());
}

// --- Burning -----------------------------------------------------------------------

void BreakableEntity::StartBurning() {
    // Keeps a second call from starting another sound and effect and from pushing back the next
    // burn hit.
    if (m_burning) return;
    m_burning = true;
    PlaySoundFromDef("burn_sound", kBreakableBurnSoundKey, SOUND_CUE_3D, 1.0f);
    if (EffectEntity* effect = SpawnEffectEntityFromDef("burn_effect", true)) {
        effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
        BindChildToBoneName(m_def != nullptr ? m_def->GetText("burn_origin") : nullptr, effect, this);
        m_burnEffect = effect->m_id;
    }
    // Takes the place of the idle animation's think, as an entity has one think at a time.
    SetThink(static_cast<ThinkFn>(&BreakableEntity::BurnThink));
    m_thinkDelay = kBreakableBurnThinkDelay;
    m_nextBurnDamageTime = GetGameTimer().GetGameTime() + kBreakableBurnInterval;
}

void BreakableEntity::BurnThink() {
    const float now = GetGameTimer().GetGameTime();
    if (now > m_nextBurnDamageTime) {
        // Counted from now, not from the missed time, so a long frame costs one hit and not a
        // burst of them.
        m_nextBurnDamageTime = now + kBreakableBurnInterval;
        BaseEntity* source = EntityId::Get(m_lastDamageSource);
        DamageInfo burn;
        // Goes through TakeDamage like any other hit, so the material's heat scale applies and the
        // last bit of health leads to Killed and Break. A source that is gone gives a burn without
        // an attacker.
        burn.Init(source, source, m_burnRateSelf * kBreakableBurnInterval, kDmgHeat);
        TakeDamage(burn);
    }
    UpdateSoundPosition();
    // The hit above may have broken the prop, which removes it or switches it to its break
    // animation; the delay is renewed only while BurnThink is still the think.
    if (!IsRemoved() && GetThink() == static_cast<ThinkFn>(&BreakableEntity::BurnThink))
        m_thinkDelay = kBreakableBurnThinkDelay;
}

// --- Inputs ------------------------------------------------------------------------

void BreakableEntity::ActionBreak(InputData& data) {
    (void)data;
    // No hit gave a direction, so the debris is thrown towards where the prop faces.
    m_damageDir = GetDir();
    Break();
}

void BreakableEntity::ActionDisableDamage(InputData& data) {
    (void)data;
    // The same flag that Break clears.
    m_flags = uint8_t(m_flags & ~kEntityDamageable);
}

void BreakableEntity::ActionEnableDamage(InputData& data) {
    (void)data;
    m_flags = uint8_t(m_flags | kEntityDamageable);
}

// Hiding alone would leave an invisible obstacle, so collision goes off with it;
// ActionShowBreakable undoes both.
void BreakableEntity::ActionHideBreakable(InputData& data) {
    SetHidden(true);
    ActionDisableCollision(data);
}

void BreakableEntity::ActionShowBreakable(InputData& data) {
    SetHidden(false);
    ActionEnableCollision(data);
}

} // namespace kyv::ai
