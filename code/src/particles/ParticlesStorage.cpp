/*
 * Owns the loaded particle effect descriptions, keeps them sorted by name for binary search, and
 * runs the one-shot effects started from them. Load prepares the pools, reads the built-in effect,
 * then the files, and sorts at the end; FindOrLoadEffect can add to the same array later. Spawned
 * and restored instances come from a record pool, get a scene item each, and stay in m_oneShots
 * until an update finds them inactive and empty or they are cleared. The frame's update must come
 * before its draws, because it hands the scratch blocks out from the first again.
 */
#include "particles/ParticlesStorage.h"

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/FixedString.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "particles/Attractor.h"
#include "particles/ParticleEffect.h"
#include "particles/ParticleSpriteGeometry.h"
#include "particles/ParticleSystem.h"
#include "particles/ParticleVisualizer.h"
#include "particles/TrailSegmentGeometry.h"
#include "render/Geometry.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace kyv {

namespace {

// Set before Load runs and cleared only after the destructor has finished, so Get() answers during
// both loading and teardown.
ParticlesStorage* g_particlesStorage = nullptr;

// FindEffect searches with the same strcmp order; changing one without the other breaks the binary
// search.
bool EffectNameLess(const ParticleEffect* a, const ParticleEffect* b) {
    return std::strcmp(a->GetName(), b->GetName()) < 0;
}

// The effect's box moved to a position: a one-shot effect's scene item.
BoundingBox EffectBoxAt(const ParticleEffect* effect, const Vec3& position) {
    // Both corners move by the same amount, so the size stays: bounds of -1 to 1 on x at position
    // 10 become 9 to 11.
    BoundingBox box = effect->GetBounds();
    box.min += position;
    box.max += position;
    return box;
}

} // namespace

// Goes through the same reader as the files, so a change to the .psys grammar must keep this text
// valid. If it fails to parse there is no default effect, and spawning an unknown name then starts
// nothing.
const char* const ParticlesStorage::kDefaultEffectText =
    "effect\n"
    "{\n"
    "    system particleShape1\n"
    "    {\n"
    "        lifetime 1.0\n"
    "        move_type free\n"
    "        type sprites\n"
    "        {\n"
    "            material particles/Default\n"
    "            {\n"
    "                param DiffuseSampler { sampler { texture \"textures/misc/no_model.dds\" } }\n"
    "            }\n"
    "        }\n"
    "        scaleX 1\n"
    "        scaleY 1\n"
    "        twist 0\n"
    "    }\n"
    "    omni_emitter emitter1\n"
    "    {\n"
    "        rate 20\n"
    "        velocity 3\n"
    "    }\n"
    "    binders\n"
    "    {\n"
    "        emitter1 particleShape1\n"
    "    }\n"
    "    playback_mode once\n"
    "    cycle_time 3\n"
    "}\n";

bool ParticlesStorage::Init() {
    if (g_particlesStorage != nullptr) return true;
    g_particlesStorage = new (std::nothrow) ParticlesStorage;
    if (g_particlesStorage == nullptr) return false;
    g_particlesStorage->Load();
    return true;
}

void ParticlesStorage::Shutdown() {
    delete g_particlesStorage;
    g_particlesStorage = nullptr;
}

ParticlesStorage* ParticlesStorage::Get() {
    return g_particlesStorage;
}

ParticlesStorage::~ParticlesStorage() {
    ShutdownAll();
}

void ParticlesStorage::ShutdownAll() {
    // The application clears the one-shot effects before; any left are
    // released here so that their blocks and records go back first.
    for (ParticleEffectInst* inst : m_oneShots) {
        // The item index is read from the instance, so this comes before its record goes back to
        // the pool.
        GetScene().ReleaseItem(inst->GetSceneItem());
        inst->Release();
        m_effectInsts.Free(inst);
    }
    m_oneShots.clear();
    m_effectInsts.Shutdown();
    m_systemInsts.Shutdown();
    // Instances still held by owners lose their trail records with the pool.
    for (ParticleEffect* effect : m_effects)
        for (uint32_t i = 0; i < effect->GetSystemCount(); ++i)
            if (ParticleTrails* trails = effect->GetSystem(i)->m_trails) trails->ReturnRecords(m_trailRecords);
    // The trails were reached through these descriptions just above, so they can be deleted only
    // now, and before the pools below shut down.
    for (size_t i = m_effects.size(); i-- > 0;) delete m_effects[i];
    m_effects.clear();
    // The default effect is an entry of m_effects and was deleted with the rest; only the extra
    // pointer is left to clear.
    m_defaultEffect = nullptr;
    if (m_shared.spriteGeometry != nullptr) m_shared.spriteGeometry->Release();
    if (m_shared.segmentGeometry != nullptr) m_shared.segmentGeometry->Release();
    m_shared.spriteGeometry = nullptr;
    m_shared.segmentGeometry = nullptr;
    m_shared.scratch.Shutdown();
    m_pool.Shutdown();
    m_trailRecords.Shutdown();
    m_tables.Shutdown();
    m_oneShots.shrink_to_fit();
    m_failedCount = 0;
}

ParticleEffect* ParticlesStorage::ReadEffect(const char* fileName, const char* text) {
    Lexan lexan;
    EffectReader reader;
    reader.lexan = &lexan;
    reader.tables = &m_tables;
    // The plane that plane blocks leave behind carries over from file to file.
    reader.planePoint = m_planePoint;
    // The result of a file can depend on the files read before it: a plane block that names no
    // point or normal of its own uses what came in here.
    reader.planeNormal = m_planeNormal;
    ParticleEffect* effect = new ParticleEffect;
    const bool ok = text != nullptr
                        ? ParticleEffect::LoadText(text, std::strlen(text), fileName, *effect, reader)
                        : ParticleEffect::LoadFile(fileName, *effect, reader);
    // Stored before the success check, so even a file that fails passes on the plane its blocks
    // had read by then.
    m_planePoint = reader.planePoint;
    m_planeNormal = reader.planeNormal;
    if (!ok) {
        delete effect;
        return nullptr;
    }
    return effect;
}

// Takes ownership either way: a refused effect is deleted here, so the caller must not touch the
// pointer after false. The new entry goes at the end, and the caller has to sort before the next
// FindEffect.
bool ParticlesStorage::AddEffect(ParticleEffect* effect) {
    if (m_effects.size() >= kMaxEffects) {
        KYV_LOG_ERROR("Particles: effect '%s' refused, the storage holds %u effects already", effect->GetName(),
                      kMaxEffects);
        delete effect;
        return false;
    }
    m_effects.push_back(effect);
    return true;
}

void ParticlesStorage::SortEffects() {
    // The stable sort keeps effects of equal name in the order they were added, and FindEffect
    // answers the first of them.
    std::stable_sort(m_effects.begin(), m_effects.end(), EffectNameLess);
}

bool ParticlesStorage::Load() {
    if (m_shared.spriteGeometry == nullptr) m_shared.spriteGeometry = CreateParticleSpriteGeometry();
    if (m_shared.segmentGeometry == nullptr) m_shared.segmentGeometry = CreateTrailSegmentGeometry();
    m_pool.Init();
    m_effectInsts.Init();
    m_systemInsts.Init();
    // Room for 100 one-shots without regrowth; it is not a limit.
    m_oneShots.reserve(100);
    // A new reader supplies the starting plane, so loading does not begin with one left by earlier
    // reads.
    EffectReader fresh;
    m_planePoint = fresh.planePoint;
    m_planeNormal = fresh.planeNormal;

    if (m_defaultEffect == nullptr) {
        // Read before the files, so the built-in text sees the starting plane and takes one of the
        // kMaxEffects places.
        m_defaultEffect = ReadEffect(kDefaultEffectName, kDefaultEffectText);
        if (m_defaultEffect != nullptr)
            m_effects.push_back(m_defaultEffect);
        else
            KYV_LOG_ERROR("Failed to load particle effect '%s'", kDefaultEffectName);
    }

    FileServer* files = GetFileServer();
    if (files != nullptr) {
        // The listing points into the file server's index, which reading a
        // file does not change; the names are copied all the same, so that
        // nothing the readers do can move them.
        std::vector<std::string> names;
        char pattern[64];
        std::snprintf(pattern, sizeof(pattern), "%s/*.psys", "particles");
        for (const char* name = files->FindFirst(pattern); name != nullptr; name = files->FindNext())
            names.emplace_back(name);
        for (const std::string& name : names) {
            ParticleEffect* effect = ReadEffect(name.c_str(), nullptr);
            if (effect == nullptr) {
                // A bad file is logged, counted and skipped; the others still load, and Load
                // answers true all the same. An effect refused by AddEffect is not counted as
                // failed.
                KYV_LOG_ERROR("Failed to load particle effect '%s'", name.c_str());
                ++m_failedCount;
                continue;
            }
            AddEffect(effect);
        }
    }
    SortEffects();
    return true;
}

ParticleEffect* ParticlesStorage::FindEffect(const char* name) const {
    if (name == nullptr) return nullptr;
    PathString path(name);
    // Puts the name into the form the effects are sorted by: "Particles/Fire" is looked up as
    // "particles\fire".
    path.NormalizePath();
    auto it = std::lower_bound(m_effects.begin(), m_effects.end(), path.c_str(),
                               [](const ParticleEffect* e, const char* n) { return std::strcmp(e->GetName(), n) < 0; });
    // lower_bound gives the first name not less than the one sought, which may be a different name
    // or the end, so equality is tested as well.
    return it != m_effects.end() && std::strcmp((*it)->GetName(), path.c_str()) == 0 ? *it : nullptr;
}

ParticleEffect* ParticlesStorage::FindOrLoadEffect(const char* name) {
    if (name == nullptr) return nullptr;
    PathString path(name);
    path.NormalizePath();
    // A name given with its file's extension is the same effect.
    const size_t length = std::strlen(path.c_str());
    // "smoke.psys" has 10 characters, so 5 are erased from index 5 and "smoke" is left. The length
    // test keeps a bare ".psys" from becoming an empty name.
    if (length > 5 && std::strcmp(path.c_str() + length - 5, ".psys") == 0) path.EraseFrom(uint32_t(length - 5), 5);
    if (ParticleEffect* found = FindEffect(path.c_str())) return found;
    path.SetExtension("psys");
    ParticleEffect* effect = ReadEffect(path.c_str(), nullptr);
    // AddEffect has already deleted a refused effect, so there is nothing to free here.
    if (effect == nullptr || !AddEffect(effect)) return nullptr;
    SortEffects();
    return effect;
}

void ParticlesStorage::SpawnEffect(const Matrix4& transform, const char* name, float viewDistance) {
    Scene& scene = GetScene();
    // The item is created first, so the path without an instance below has to give it back.
    const uint16_t item = scene.CreateItem(0, 0);
    // Looks only among the loaded effects; a spawn never reads a file.
    const ParticleEffect* effect = FindEffect(name);
    if (effect == nullptr) {
        KYV_LOG_ERROR("Effect '%s' unavailable", name != nullptr ? name : "");
        effect = m_defaultEffect;
    }
    ParticleEffectInst* inst = effect != nullptr ? m_effectInsts.Alloc() : nullptr;
    if (inst == nullptr) {
        scene.ReleaseItem(item);
        return;
    }
    inst->Init(effect, item, transform, viewDistance);
    // One-shots have no owner to stop them; the storage drops them once they are inactive and
    // their last particle is gone.
    inst->SetAutoRelease(true);
    const Vec3 position = transform.GetTranslation();
    scene.SetItemBounds(EffectBoxAt(effect, position), item, position);
    m_oneShots.push_back(inst);
}

void ParticlesStorage::SpawnEffectAt(const Vec3& position, const char* name) {
    SpawnEffect(Matrix4::FromTranslation(position), name, 100.0f);
}

void ParticlesStorage::ReleaseOneShot(ParticleEffectInst* inst) {
    GetScene().ReleaseItem(inst->GetSceneItem());
    inst->Release();
    m_effectInsts.Free(inst);
}

void ParticlesStorage::UpdateOneShotEffects(float dt) {
    m_shared.scratch.BeginFrame();
    // With drawing off the batch counters stay as they are, but the one-shots below still advance
    // and end on time.
    if (g_cvarDrawEffects.GetInt() != 0) {
        // The visualizers and trails of a description are shared by all its
        // instances and count their batches per frame.
        for (ParticleEffect* effect : m_effects)
            for (uint32_t s = 0; s < effect->GetSystemCount(); ++s) {
                ParticleSystem* system = effect->GetSystem(s);
                // Without the reset a visualizer would stop drawing for good after its 128
                // batches.
                if (system->m_visualizer != nullptr) system->m_visualizer->ResetBatches();
                if (system->m_trails != nullptr) system->m_trails->ResetBatches();
            }
    }
    // Survivors are moved down over the finished ones in the same pass, keeping their order: if
    // the second of three ends, the third moves to slot 1 and the resize leaves two.
    size_t kept = 0;
    for (size_t i = 0; i < m_oneShots.size(); ++i) {
        ParticleEffectInst* inst = m_oneShots[i];
        // An effect that has stopped emitting is kept while particles are still alive, so they
        // fade out instead of vanishing.
        if (inst->IsActive() || inst->GetParticleCount() != 0) {
            inst->Update(dt, Vec3{0.0f, 0.0f, 0.0f});
            m_oneShots[kept++] = inst;
        } else {
            ReleaseOneShot(inst);
        }
    }
    m_oneShots.resize(kept);
}

void ParticlesStorage::DrawOneShotEffects() {
    if (g_cvarDrawEffects.GetInt() == 0) return;
    for (ParticleEffectInst* inst : m_oneShots) inst->Draw();
}

void ParticlesStorage::ClearOneShotEffects() {
    // The records return to the pool here, so the list is emptied right after and keeps no stale
    // pointers.
    for (ParticleEffectInst* inst : m_oneShots) ReleaseOneShot(inst);
    m_oneShots.clear();
}

void ParticlesStorage::SaveOneShotEffects(BinaryBuffer& buffer) const {
    buffer.WriteValue(uint32_t(m_oneShots.size()));
    for (const ParticleEffectInst* inst : m_oneShots) inst->Save(buffer);
}

bool ParticlesStorage::LoadOneShotEffects(BinaryBuffer& buffer) {
    uint32_t count = 0;
    // A buffer without a readable count is treated as one with no saved effects, not as an error.
    if (!buffer.ReadValue(count) || count == 0) return true;
    // Every saved instance takes one byte at least: a count beyond the bytes
    // left cannot be real.
    count = std::min(count, buffer.GetRemaining());
    m_oneShots.reserve(m_oneShots.size() + count);
    Scene& scene = GetScene();
    for (uint32_t i = 0; i < count; ++i) {
        ParticleEffectInst* inst = m_effectInsts.Alloc();
        // An exhausted pool also ends the restore with false; the instances already added keep
        // running.
        if (inst == nullptr) return false;
        if (!inst->Load(buffer)) {
            m_effectInsts.Free(inst);
            return false;
        }
        // The scene item is made only after the instance has loaded, so the failure path above has
        // none to release.
        const uint16_t item = scene.CreateItem(0, 0);
        inst->AttachSceneItem(item);
        if (inst->GetEffect() != nullptr) {
            const Vec3 position = inst->GetTransform().GetTranslation();
            scene.SetItemBounds(EffectBoxAt(inst->GetEffect(), position), item, position);
        }
        m_oneShots.push_back(inst);
    }
    return true;
}

} // namespace kyv
