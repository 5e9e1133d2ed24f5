#pragma once
// Fixture of the scene's decal request and skid-mark tests: the scene over
// the recording device (SceneFileFixture) with a decal system of four kinds
// installed as the process's one, and a small generated level:
//  - zone 0 "floors", a hull zone over 0..16 x 0..8 x 0..16 split into 16
//    leaves of 4 x 4 cells, each with a floor of two triangles at y 0 (a
//    geometry and material slot of its own);
//  - zone 1 "bare", the same over 16..32 in X without any surface.
// The world wraps over the level's bounds: 32 in X, 16 in Z.
//
// Helpers read stored decals back from their blocks (VerticesOf).
// Main thread only, one fixture at a time (the scene and the decal system
// are one per process).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "core/Timer.h"
#include "scene/DecalsSystem.h"
#include "scene/Scene.h"
#include "scene/Skidmarks.h"
#include "tools/levelgen/LevelGen.h"

namespace kyv::test {

constexpr char kDecalTestKinds[] = "scorch { }\n"
                                   "dirt { blend modulate }\n"
                                   "glow { blend add }\n"
                                   "skid { }\n";

constexpr float kFloorLevelCell = 4.0f; // leaf cells are 4 x 4

// Zone 0 with floors, zone 1 bare (see above). Decal folders and other files
// are added by the tests.
inline levelgen::LevelDesc MakeFloorLevel(const std::string& name = "floor") {
    levelgen::LevelDesc level;
    level.name = name;
    levelgen::ZoneDesc floors = levelgen::MakeBoxZone(0, {0, 0, 0, 16, 8, 16}, true, 2, "floors");
    floors.textures.push_back("levels\\" + name + "\\floor_tex");
    for (levelgen::LeafDesc& leaf : floors.leaves) {
        const uint16_t slot = uint16_t(level.geometries.size());
        level.geometries.emplace_back();
        level.materials.push_back("zone { }");
        levelgen::GeometryDesc& g = level.geometries.back();
        const levelgen::Box& c = leaf.cellBox;
        g.positions = {{c[0], 0, c[2]}, {c[3], 0, c[2]}, {c[3], 0, c[5]}, {c[0], 0, c[5]}};
        // Wound so that (p2 - p0) x (p1 - p0) points up: the side the
        // decal builders take as the front.
        g.triangles = {{0, 1, 2}, {0, 2, 3}};
        levelgen::SurfaceDesc surface;
        surface.geometry = slot;
        surface.triangleCount = 2;
        surface.radius = (c[3] - c[0]) * 0.75f;
        leaf.surfaces.push_back(surface);
        leaf.materialRefs.push_back(slot);
    }
    level.zones.push_back(std::move(floors));
    level.zones.push_back(levelgen::MakeBoxZone(1, {16, 0, 0, 32, 8, 16}, true, 2, "bare"));
    level.textureFiles.push_back({"floor_tex", 16, 0xFF808080u, 0xFF606060u});
    return level;
}

class DecalSceneFixture : public SceneFileFixture {
protected:
    void SetUp() override {
        SceneFileFixture::SetUp();
        PutFile("gamedata/decals.dat", std::string(kDecalTestKinds));
        GetGameTimer().SetGameTime(0.0f);
        m_decals.Init();
        ASSERT_NE(m_decals.FindDescription("skid"), nullptr);
        SetDecalsSystem(&m_decals);
        Skidmarks_Reset();
    }
    void TearDown() override {
        // The game's order: the scene goes first, then the decal system.
        GetScene().Unload();
        GetScene().Shutdown();
        SetDecalsSystem(nullptr);
        m_decals.Shutdown();
        Skidmarks_Reset();
        SceneFileFixture::TearDown();
    }

    // Empties the decal system as a reload does: the leaves forget their
    // owner records with it.
    void ClearDecals() {
        m_decals.Clear();
        for (ZoneEntry& entry : GetScene().m_zones)
            if (entry.m_zone != nullptr && entry.m_zone->m_root != nullptr)
                SceneNode::ResetDecalOwners(entry.m_zone->m_root);
    }

    // Writes and loads the level; false (one failure) when it does not load.
    bool LoadLevel(const levelgen::LevelDesc& level) {
        const std::string path = WriteLevel(level);
        if (path.empty()) return false;
        const bool loaded = GetScene().Load(path.c_str());
        EXPECT_TRUE(loaded) << path;
        return loaded;
    }

    // The stored vertices of a handle; empty for a handle naming nothing.
    std::vector<DecalVertex> VerticesOf(uint32_t handle) {
        const uint32_t list = handle & 0xFFu, slot = handle >> 8 & 0xFFu, id = handle >> 16;
        if (handle == 0 || list >= m_decals.GetListCount()) return {};
        for (const DecalBlock* b = m_decals.GetList(list).m_first; b != nullptr; b = b->m_next) {
            if (b->m_id != id || slot >= b->m_decalCount) continue;
            const DecalSpan span = b->m_decals[slot];
            std::vector<DecalVertex> out(span.m_count);
            if (span.m_count == 0) return out;
            rend::GeometryWriter* lock = b->m_geometry->Lock(span.m_count, span.m_first, 0, 0, 0);
            if (lock == nullptr) return {};
            const uint8_t* in = lock->AppendVertices(span.m_count);
            if (in != nullptr) std::memcpy(out.data(), in, out.size() * sizeof(DecalVertex));
            b->m_geometry->Unlock();
            return out;
        }
        return {};
    }

    // Every vertex of every stored decal.
    std::vector<DecalVertex> AllStoredVertices() {
        std::vector<DecalVertex> all;
        for (size_t list = 0; list < m_decals.GetListCount(); ++list)
            for (const DecalBlock* b = m_decals.GetList(list).m_first; b != nullptr; b = b->m_next)
                for (uint32_t slot = 0; slot < b->m_decalCount; ++slot) {
                    const std::vector<DecalVertex> v = VerticesOf(uint32_t(b->m_id) << 16 | slot << 8 | list);
                    all.insert(all.end(), v.begin(), v.end());
                }
        return all;
    }

    // The axis-aligned bounds of vertices (min x, y, z, max x, y, z).
    static BoundingBox BoundsOf(const std::vector<DecalVertex>& vertices) {
        BoundingBox box{{3e38f, 3e38f, 3e38f}, {-3e38f, -3e38f, -3e38f}};
        for (const DecalVertex& v : vertices) {
            box.min = Vec3{std::fmin(box.min.x, v.x[0]), std::fmin(box.min.y, v.x[1]),
                           std::fmin(box.min.z, v.x[2])};
            box.max = Vec3{std::fmax(box.max.x, v.x[0]), std::fmax(box.max.y, v.x[1]),
                           std::fmax(box.max.z, v.x[2])};
        }
        return box;
    }

    DecalsSystem m_decals;
};

} // namespace kyv::test
