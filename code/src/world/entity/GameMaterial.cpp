// Game materials: reading `Materials`, the sorted lookups, the physics
// materials and the effects, sounds, decals and scales a material answers.
#include "world/entity/GameMaterial.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "particles/ParticlesStorage.h"
#include "physics/PhysicsMaterial.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "sound/SoundSystem.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/Decal.h"

namespace kyv {

namespace {

GameMaterialServices g_defaultMaterialServices;
GameMaterialServices* g_materialServices = nullptr;

constexpr float kMaterialRandMax = 32767.0f;
// How far the one-shot impact particles are drawn.
constexpr float kMaterialEffectViewDistance = 100.0f;
// PlayCue: positioned in 3-D.
constexpr uint32_t kMaterialEffectCueFlags = 3;

// A key in 0..1; a missing key or one that is not a number keeps the default.
float ReadMaterialUnitKey(const ScriptDict& table, const char* key, float fallback) {
    float value = fallback;
    if (!table.GetFloat(key, value) || std::isnan(value)) return fallback;
    return std::clamp(value, 0.0f, 1.0f);
}

// A dirt colour key's three numbers (0..255; a missing one counts as 0) as
// channels in 0..1. False when the material lacks the key.
bool ReadDirtColor(const ScriptDict& table, const char* key, Vec3& out) {
    ScriptDict list;
    if (!table.GetTable(key, list)) return false;
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < 3; ++i) {
        list.GetFloatAt(i, rgb[i]);
        // A channel outside the byte range would tint past white or below
        // black; not finite reads as 0.
        rgb[i] = std::isfinite(rgb[i]) ? std::clamp(rgb[i] / 255.0f, 0.0f, 1.0f) : 0.0f;
    }
    out = Vec3{rgb[0], rgb[1], rgb[2]};
    return true;
}

} // namespace

void SetGameMaterialServices(GameMaterialServices* services) {
    g_materialServices = services;
}

GameMaterialServices& GetGameMaterialServices() {
    return g_materialServices ? *g_materialServices : g_defaultMaterialServices;
}

const GameMaterial* GetBodyGameMaterial(const PhysicsObject* body) {
    const PhysicsMaterial* material = body != nullptr ? body->GetMaterial() : nullptr;
    if (material == nullptr) return nullptr;
    const PhysicsMaterialPool& pool = PhysicsWorld::m_materialPool;
    const PhysicsMaterial* first = &pool.m_records[0];
    if (material < first || material >= first + kMaxPhysicsMaterials) return nullptr;
    if (!pool.IsUsed(uint32_t(material - first))) return nullptr;
    return static_cast<const GameMaterial*>(material->m_owner);
}

const GameMaterial* GetLandscapeGameMaterialAt(const Vec3& point) {
    const Scene& scene = GetScene();
    const ai::GameMaterialManager* materials = ai::GetGameMaterialManager();
    if (scene.m_landscape == nullptr || materials == nullptr) return nullptr;
    const Vec3 p = scene.WrapPosition(point);
    return materials->GetAt(scene.m_landscape->GetGameMaterialAt(p.x, p.z));
}

GameMaterial::GameMaterial(const char* name, const ScriptDict& table) : m_table(table), m_name(name) {
    m_table.GetTable("wheels_effect", m_wheelEffects);
    if (const char* rolling = ai::GetScriptStringAtOr(m_wheelEffects, 1, nullptr)) m_wheelRollingEffect = rolling;
    m_table.GetBool("suspension_oscillation", m_suspensionOscillation);
    ScriptDict color;
    if (m_table.GetTable("effects_color", color)) {
        // A channel the list lacks counts as 0.
        float rgb[3] = {0.0f, 0.0f, 0.0f};
        for (int32_t i = 0; i < 3; ++i) color.GetFloatAt(i, rgb[i]);
        m_effectsColor = 0x7F000000u | WrapColorByte(rgb[0]) << 16 | WrapColorByte(rgb[1]) << 8 | WrapColorByte(rgb[2]);
    }
    m_wheelDiving = ReadMaterialUnitKey(m_table, "wheel_diving", 0.0f);
    m_friction = ReadMaterialUnitKey(m_table, "friction", 1.0f);
    m_hasDustColor = ReadDirtColor(m_table, "dust_color", m_dustColor);
    m_hasMuddyColor = ReadDirtColor(m_table, "muddy_color", m_muddyColor);
    m_table.GetBool("drench", m_drench);
}

GameMaterial::~GameMaterial() {
    ReleasePhysicsMaterial();
}

void GameMaterial::ReleasePhysicsMaterial() {
    PhysicsMaterial* material = std::exchange(m_physicsMaterial, nullptr);
    // A world made or reset since Init emptied the pool: the record may
    // belong to another material by now, and then it is not ours to free.
    if (!material || material->m_owner != this) return;
    PhysicsWorld::RemoveMaterial(material);
}

bool GameMaterial::Init() {
    ReleasePhysicsMaterial();
    ScriptDict phys;
    if (!m_table.GetTable("phys", phys)) {
        KYV_LOG_ERROR("Could not find physics material description ('phys' field) for material '%s'", GetName());
        return false;
    }
    m_physicsMaterial = PhysicsWorld::CreateMaterial(GetName(), phys, this);
    return m_physicsMaterial != nullptr;
}

void GameMaterial::LoadVehicleSounds() {
    if (m_vehicleKeysRead) return;
    m_vehicleKeysRead = true;
    const char* text = nullptr;
    if (m_table.GetString("skidding_sound", text)) m_skiddingSound = text;
    ScriptDict hit;
    text = nullptr;
    if (m_table.GetTable("vehicle_hit", hit) && hit.GetString("particle_effect", text)) m_vehicleHitEffect = text;
    text = nullptr;
    if (m_table.GetString("tire_sound", text)) m_tireSound = text;
    text = nullptr;
    if (m_table.GetString("scratch_sound", text)) m_scratchSound = text;
}

bool GameMaterial::GetEffectTable(const char* effect, ScriptDict& out) const {
    if (effect && m_table.GetTable(effect, out)) return true;
    KYV_LOG_ERROR("Material 'Materials.%s' has no effect '%s'", GetName(), effect ? effect : "");
    return false;
}

void GameMaterial::PlayEffect(const Vec3& position, const Vec3& normal, const char* effect, ai::BaseEntity* entity,
                              int32_t bone, uint32_t parts) const {
    ScriptDict table;
    if (!GetEffectTable(effect, table)) return;
    // Texts of the table are copied: the calls below may run scripts.
    const std::string name = effect;
    bool violent = false;
    table.GetBool("violence", violent);

    const char* text = nullptr;
    if ((parts & kEffectParticles) != 0 && !(violent && IsLowViolence()) &&
        table.GetString("particle_effect", text) && text) {
        const std::string particles = text;
        // The surface frame: Z along the normal, Y a tangent across it; the
        // effect turns about Y by a random angle so repeated hits differ.
        Vec3 tangent{1.0f, 0.0f, 0.0f};
        if (std::fabs(normal.x) > 0.00001f || std::fabs(normal.y) > 0.00001f)
            tangent = Vec3{normal.y, -normal.x, 0.0f}.GetNormalized();
        const Matrix4 surface = Matrix4::FromAxes(Cross(tangent, normal), tangent, normal);
        const float angle = float(Rand()) * 2.0f * kPi / kMaterialRandMax - kPi;
        Matrix4 frame = Matrix4::RotationY(angle) * surface;
        frame.SetTranslation(position);

        const bool bind = bone != -1 && entity != nullptr && table.GetBoolDef("bindEffect", false);
        if (!bind || !GetGameMaterialServices().SpawnBoundEffect(particles.c_str(), frame, entity, bone)) {
            if (ParticlesStorage* storage = ParticlesStorage::Get())
                storage->SpawnEffect(frame, particles.c_str(), kMaterialEffectViewDistance);
        }
    }

    text = nullptr;
    if ((parts & kEffectSound) != 0 && table.GetString("sound", text) && text) {
        const std::string cue = text;
        if (SoundSystem* sound = SoundSystem::Get()) sound->PlayCue(cue.c_str(), kMaterialEffectCueFlags, 1.0f, position);
    }

    if ((parts & kEffectDecal) != 0) SpawnDecal(name.c_str(), position, normal, entity, bone);
}

void GameMaterial::SpawnDecal(const char* effect, const Vec3& position, const Vec3& normal, ai::BaseEntity* entity,
                              int32_t bone) const {
    ScriptDict table;
    if (!GetEffectTable(effect, table)) return;
    if (!entity) return;

    std::string name;
    const char* text = nullptr;
    ScriptDict list;
    if (table.GetTable("decal", list)) {
        // An empty list names no decal (and must not reach the modulo).
        const int32_t count = list.GetSize();
        if (count > 0 && list.GetStringAt(Rand() % count, text) && text) name = text;
    } else if (table.GetString("decal", text) && text) {
        name = text;
    }
    if (name.empty()) return;

    const Vec3& n = normal;
    const float h = n.y + 0.0001f;
    const Vec3 tangent =
        Vec3{n.y * h - n.z * n.z, n.x * n.z - n.x * h, n.x * n.z - n.x * n.y}.GetNormalized();
    const float size = table.GetFloatDef("decal_size", 1.0f) * (0.75f + 0.25f * float(Rand()) / kMaterialRandMax);
    ai::Decal decal(name.c_str());
    entity->AddDecal(&decal, position, normal, tangent, size, bone);
}

void GameMaterial::PlayCollisionSound(const Vec3& point, float volume) const {
    const char* sound = nullptr;
    if (!m_table.GetString("collision_sound", sound) || !sound) return;
    const std::string name = sound;
    GetGameMaterialServices().PlayCollisionSound(name.c_str(), point, volume, 0);
}

void GameMaterial::PlayVehicleCollisionSound(const Vec3& point, float volume, int32_t priority) const {
    const char* sound = nullptr;
    if (!m_table.GetString("vehicle_collision_sound", sound) || !sound) return;
    const std::string name = sound;
    GetGameMaterialServices().PlayCollisionSound(name.c_str(), point, volume, priority);
}

float GameMaterial::GetDamageScale(uint32_t flags) const {
    const char* key = nullptr;
    if (flags & kDamageExplosion)
        key = "dmg_explosion";
    else if (flags & kDamageSword)
        key = "dmg_sword";
    else if (flags & kDamageClub)
        key = "dmg_club";
    else if (flags & (kDamageBullet | kDamageExplosiveBullet))
        key = "dmg_bullet";
    else if (flags & kDamagePlasma)
        key = "dmg_plasma";
    else if (flags & kDamageHeat)
        key = "dmg_heat";
    else if (flags & kDamagePhysics)
        key = "dmg_physics";
    if (!key) return 1.0f;
    return m_table.GetFloatDef(key, 1.0f);
}

const char* GameMaterial::GetSkidmark() const {
    return m_table.GetStringDef("skidmark", kDefaultSkidmark);
}

const char* GameMaterial::GetBloodSkidmark() const {
    return m_table.GetStringDef("blood_skidmark", kDefaultSkidmark);
}

GameMaterialFootstep GameMaterial::GetFootstep(const char* kind) const {
    if (!kind || !*kind) kind = "<none>";
    char key[160];
    GameMaterialFootstep out;
    std::snprintf(key, sizeof key, "footstep_snd_%s", kind);
    m_table.GetString(key, out.m_sound);
    std::snprintf(key, sizeof key, "footstep_fx_%s", kind);
    m_table.GetString(key, out.m_effect);
    return out;
}

namespace ai {

namespace {

GameMaterialManager* g_materialManager = nullptr;
void (*g_materialsLoadingHook)(int32_t) = nullptr;
constexpr int32_t kMaterialsLoadingStep = 2;

bool MaterialNameLess(const GameMaterial* a, const GameMaterial* b) {
    // strcmp compares as unsigned bytes: "Water" sorts before "dirt".
    return std::strcmp(a->GetName(), b->GetName()) < 0;
}

} // namespace

bool GameMaterialManager::Load() {
    // A reload starts over: the old materials would otherwise stay twice.
    ReleaseTables();
    m_defaultIndex = -1;
    ScriptServer& server = GetScriptServer();
    if (!server.ExecuteFile(kScriptPath)) {
        KYV_LOG_ERROR("Failed loading game materials: %s", server.GetLastMessage());
        return false;
    }
    if (!server.GetGlobals().GetTable("Materials", m_table)) {
        KYV_LOG_ERROR("Game materials: could not find global script table 'Materials'");
        return false;
    }

    // The entries are gathered first: reading a material's keys may run
    // script code (metamethods), which must not meet an open walk. The walk
    // keeps only the names (a table reference is taken and given back at
    // once, so a huge table cannot fill the script heap with references);
    // the tables of the materials kept are taken afterwards.
    std::vector<std::string> names;
    ScriptDictIterator it(m_table);
    if (it.Begin()) {
        do {
            const char* key = nullptr;
            ScriptDict value;
            if (it.GetKeyString(key) && key && it.GetValueTable(value)) names.emplace_back(key);
        } while (it.Next());
        it.End();
    }
    // Sorted as the materials will be (by their names as kept, byte order).
    const auto keptName = [](const std::string& name) { return name.substr(0, GameMaterial::kNameChars); };
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return std::strcmp(keptName(a).c_str(), keptName(b).c_str()) < 0;
    });

    // Past the byte a landscape surface keeps, the names sorting last are
    // refused, so the same data always keeps the same materials.
    if (names.size() > kMaxMaterials) {
        KYV_LOG_ERROR("Game materials: %u materials in 'Materials', at most %u; '%s' and %u more refused",
                      unsigned(names.size()), unsigned(kMaxMaterials), keptName(names[kMaxMaterials]).c_str(),
                      unsigned(names.size() - kMaxMaterials - 1));
        names.resize(kMaxMaterials);
    }

    // A second walk takes the tables of the names kept, found as the first
    // walk saw them (any kind of key).
    std::sort(names.begin(), names.end());
    struct Entry {
        std::string name;
        ScriptDict table;
    };
    std::vector<Entry> entries;
    entries.reserve(names.size());
    ScriptDictIterator kept(m_table);
    if (kept.Begin()) {
        do {
            const char* key = nullptr;
            if (!kept.GetKeyString(key) || !key || !std::binary_search(names.begin(), names.end(), std::string(key)))
                continue;
            Entry entry;
            if (!kept.GetValueTable(entry.table)) continue;
            entry.name = key;
            entries.push_back(std::move(entry));
        } while (entries.size() < names.size() && kept.Next());
        kept.End();
    }

    m_materials.reserve(entries.size());
    for (Entry& entry : entries) {
        m_materials.push_back(new GameMaterial(entry.name.c_str(), entry.table));
        entry.table.Release();
        if (g_materialsLoadingHook) g_materialsLoadingHook(kMaterialsLoadingStep);
    }
    std::sort(m_materials.begin(), m_materials.end(), MaterialNameLess);

    for (size_t i = 0; i < m_materials.size(); ++i) {
        GameMaterial* material = m_materials[i];
        material->m_index = int32_t(i);
        if (std::strcmp(material->GetName(), "Default") == 0) m_defaultIndex = int32_t(i);
    }
    for (GameMaterial* material : m_materials) material->LoadVehicleSounds();
    return true;
}

void GameMaterialManager::InitAll() {
    for (GameMaterial* material : m_materials) {
        if (!material->Init()) KYV_LOG_ERROR("Failed to initialize game material '%s', skipping it", material->GetName());
    }
}

void GameMaterialManager::ReleaseTables() {
    for (GameMaterial* material : m_materials) delete material;
    m_materials.clear();
    m_defaultIndex = -1;
    m_table.Release();
}

void GameMaterialManager::Clear() {
    ReleaseTables();
    m_materials.shrink_to_fit();
}

uint32_t GameMaterialManager::FindEntry(const char* name) const {
    if (!name) return GetCount(); // a null name sorts before every name and matches none
    const auto it = std::lower_bound(m_materials.begin(), m_materials.end(), name,
                                     [](const GameMaterial* material, const char* key) {
                                         return std::strcmp(material->GetName(), key) < 0;
                                     });
    if (it == m_materials.end() || std::strcmp((*it)->GetName(), name) != 0) return GetCount();
    return uint32_t(it - m_materials.begin());
}

GameMaterial* GameMaterialManager::Find(const char* name) const {
    return GetAt(FindEntry(name));
}

PhysicsMaterial* GameMaterialManager::GetPhysicsMaterial(const char* name) const {
    const GameMaterial* material = Find(name);
    return material ? material->GetPhysicsMaterial() : nullptr;
}

GameMaterial* GameMaterialManager::GetDefault() const {
    return m_defaultIndex >= 0 ? GetAt(uint32_t(m_defaultIndex)) : nullptr;
}

GameMaterialManager* CreateGameMaterialManager() {
    if (!g_materialManager) g_materialManager = new GameMaterialManager();
    return g_materialManager;
}

void DestroyGameMaterialManager() {
    delete std::exchange(g_materialManager, nullptr);
}

GameMaterialManager* GetGameMaterialManager() {
    return g_materialManager;
}

void SetGameMaterialsLoadingHook(void (*hook)(int32_t code)) {
    g_materialsLoadingHook = hook;
}

const char* GetScriptStringAtOr(const ScriptDict& list, int32_t index, const char* fallback) {
    const char* text = nullptr;
    if (!list.IsValid() || !list.GetStringAt(index, text) || !text) return fallback;
    return text;
}

} // namespace ai
} // namespace kyv
