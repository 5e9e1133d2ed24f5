#pragma once
// What the creature benchmarks share: the demo level's landscape as terrain
// bodies of the level's static group, laid out as the scene lays out its
// sectors (each sector's 33 x 33 heights about its centre).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "scene/Landscape.h"
#include "tools/levelgen/LevelGenLandscape.h"

namespace kyv::bench {

// Adds one terrain body a sector to the physics world; the bodies read their
// heights from the arrays, which heights keeps alive.
inline void AddDemoGroundTerrain(std::vector<std::unique_ptr<float[]>>& heightsKept) {
    const levelgen::LandscapeDesc land = levelgen::MakeDemoLandscape();
    const uint32_t columns = land.cellsX + 1;
    const float halfX = float(land.cellsX) * land.cellSize * 0.5f;
    const float halfZ = float(land.cellsZ) * land.cellSize * 0.5f;
    constexpr uint32_t n = kLandscapeSectorCells;
    for (uint32_t row0 = 0; row0 + n <= land.cellsZ; row0 += n) {
        for (uint32_t col0 = 0; col0 + n <= land.cellsX; col0 += n) {
            auto heights = std::make_unique<float[]>((n + 1) * (n + 1));
            float limit = 0.0f;
            for (uint32_t r = 0; r <= n; ++r) {
                for (uint32_t c = 0; c <= n; ++c) {
                    const float h = land.heights[size_t(row0 + r) * columns + col0 + c];
                    heights[r * (n + 1) + c] = h;
                    limit = std::max(limit, std::fabs(h));
                }
            }
            Matrix4 placement = Matrix4::Identity();
            placement.SetTranslation(Vec3{(float(col0) + 0.5f * float(n)) * land.cellSize - halfX, 0.0f,
                                          (float(row0) + 0.5f * float(n)) * land.cellSize - halfZ});
            if (PhysicsObject* body = PhysicsWorld::CreateTerrain(int(n), int(n), land.cellSize, land.cellSize,
                                                                  heights.get(), limit, placement)) {
                body->SetCollisionGroup(kPhysicsGroupStatic);
                heightsKept.push_back(std::move(heights));
            }
        }
    }
}

} // namespace kyv::bench
