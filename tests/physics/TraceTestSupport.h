#pragma once
// Test helpers of the traces and sweeps: a fake game world (entity flags,
// hierarchy, model centres, game materials by index, a landscape), stand-in
// entity and game-material handles, and a world fixture that places boxes
// owned by those entities, a terrain body at the level's -X seam and a
// landscape of two surfaces. Main thread only.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PhysicsTestSupport.h"
#include "core/Cvar.h"
#include "scene/Landscape.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsMaterial.h"
#include "physics/PhysicsTraces.h"

namespace kyv {
extern Cvar g_cvarAiVisualizeTraceLines;
extern Cvar g_cvarAiVisualizeSweeps;
} // namespace kyv

namespace kyv::test {

// Kinds and groups that select every body, and the half size of a unit box.
inline constexpr uint32_t kAllKinds = 3u;
inline constexpr uint32_t kAllGroups = 0xFFFFFFFFu;
inline const Vec3 kHalf{0.5f, 0.5f, 0.5f};

inline void ExpectVecNear(const Vec3& a, const Vec3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Handles that are never dereferenced: addresses inside static arrays.
inline BaseEntity* FakeEntity(uint32_t i) {
    static char s_entities[128];
    return reinterpret_cast<BaseEntity*>(&s_entities[i % 128]);
}
inline GameMaterial* FakeGameMaterial(uint32_t i) {
    static char s_materials[32];
    return reinterpret_cast<GameMaterial*>(&s_materials[i % 32]);
}

class FakeTraceWorld : public TraceGameWorld {
public:
    uint32_t GetEntityFlags(BaseEntity* entity) override {
        EXPECT_NE(entity, nullptr) << "flags read through a null entity";
        auto it = m_flags.find(entity);
        return it == m_flags.end() ? 0 : it->second;
    }
    bool IsSameHierarchy(BaseEntity* a, BaseEntity* b) override {
        EXPECT_TRUE(a && b) << "hierarchy read through a null entity";
        return a == b || IsAncestor(a, b) || IsAncestor(b, a);
    }
    bool GetCenterPos(BaseEntity* entity, Vec3& out) override {
        auto it = m_centres.find(entity);
        if (it == m_centres.end()) return false;
        out = it->second;
        return true;
    }
    Vec3 GetWorldPosition(BaseEntity* entity) override {
        auto it = m_positions.find(entity);
        return it == m_positions.end() ? Vec3{} : it->second;
    }
    GameMaterial* GetGameMaterialByIndex(uint32_t index) override {
        return index < 16 ? FakeGameMaterial(16 + index) : nullptr;
    }
    const Landscape* GetLandscape() override { return m_landscape; }

    std::map<BaseEntity*, uint32_t> m_flags;
    std::map<BaseEntity*, BaseEntity*> m_parents;
    std::map<BaseEntity*, Vec3> m_centres;
    std::map<BaseEntity*, Vec3> m_positions;
    const Landscape* m_landscape = nullptr;

private:
    bool IsAncestor(BaseEntity* ancestor, BaseEntity* entity) {
        for (auto it = m_parents.find(entity); it != m_parents.end(); it = m_parents.find(it->second))
            if (it->second == ancestor) return true;
        return false;
    }
};

// Sets an int cvar for the object's lifetime, then 0 again.
class CvarIntOverride {
public:
    CvarIntOverride(Cvar& cvar, int32_t value) : m_cvar(cvar) { m_cvar.SetInt(value); }
    ~CvarIntOverride() { m_cvar.SetInt(0); }
    CvarIntOverride(const CvarIntOverride&) = delete;
    CvarIntOverride& operator=(const CvarIntOverride&) = delete;

private:
    Cvar& m_cvar;
};

// The world of PhysicsWorldFixture (level box +-1000) with the fake game
// world installed. Game material i of the fake: FakeGameMaterial(16 + i);
// the boxes' shapes carry FakeGameMaterial(1) (ShapeMaterial()).
class TraceWorldFixture : public PhysicsWorldFixture {
protected:
    void SetUp() override {
        PhysicsWorldFixture::SetUp();
        SetTraceGameWorld(&m_game);
        m_material = PhysicsWorld::AllocMaterial();
        ASSERT_NE(m_material, nullptr);
        m_material->m_owner = ShapeMaterial();
    }
    void TearDown() override {
        SetGameDebugShapes(nullptr);
        SetTraceGameWorld(nullptr);
        PhysicsWorldFixture::TearDown();
    }

    static GameMaterial* ShapeMaterial() { return FakeGameMaterial(1); }

    // A static box owned by `owner` (may be null) in the group of that index.
    PhysicsObject* AddOwnedBox(BaseEntity* owner, const Vec3& centre, const Vec3& half, uint32_t group = 0) {
        PhysicsObject* object =
            PhysicsWorld::CreateStaticBox(m_material, half, Matrix4::FromTranslation(centre), group);
        EXPECT_NE(object, nullptr);
        if (object) object->m_owner = owner;
        return object;
    }

    // A flat terrain body (height 0, flag 0x20) of 8 x 8 cells of 1 unit
    // centred on (-1000, 0, 0): it reaches 4 units past the level's -X seam.
    // Its shape carries ShapeMaterial().
    PhysicsObject* AddSeamTerrain() {
        m_terrainHeights.assign(81, 0.0f);
        PhysicsObject* terrain =
            PhysicsWorld::CreateTerrain(8, 8, 1.0f, 1.0f, m_terrainHeights.data(), 1.0f,
                                        Matrix4::FromTranslation(Vec3{-1000.0f, 0.0f, 0.0f}));
        EXPECT_NE(terrain, nullptr);
        if (!terrain) return nullptr;
        terrain->SetMaterial(m_material);
        terrain->m_ownerFlags |= kPhysicsOwnerTerrain;
        return terrain;
    }

    // A landscape over the level box (8 x 8 cells of 250): columns 0..3 of
    // surface 0 (game material index 5), columns 4..8 of surface 1 (index 9).
    void InstallTwoSurfaceLandscape() {
        ASSERT_TRUE(m_landscape.SetGrid(8, 8, 250.0f, 0.0f));
        m_landscape.m_surfaceMap = new uint8_t[m_landscape.m_vertexCount];
        for (uint32_t row = 0; row < m_landscape.m_vertsZ; ++row)
            for (uint32_t column = 0; column < m_landscape.m_vertsX; ++column)
                m_landscape.m_surfaceMap[row * m_landscape.m_vertsX + column] = column >= 4 ? 1 : 0;
        m_landscape.m_surfaceCount = 2;
        m_landscape.m_surfaceGameMaterials[0] = 5;
        m_landscape.m_surfaceGameMaterials[1] = 9;
        m_game.m_landscape = &m_landscape;
    }

    // The game's debug-shape object, installed.
    GameDebugShapes& InstallDebugShapes() {
        m_shapes = std::make_unique<GameDebugShapes>();
        SetGameDebugShapes(m_shapes.get());
        return *m_shapes;
    }

    FakeTraceWorld m_game;
    PhysicsMaterial* m_material = nullptr;
    Landscape m_landscape;
    std::vector<float> m_terrainHeights;
    std::unique_ptr<GameDebugShapes> m_shapes;
};

// Records every hit a world query reports, in order.
struct RecordedHits : public PhysicsQueryCallback {
    void Report(const PhysicsRayHit& hit) override { m_rays.push_back(hit); }
    void Report(const PhysicsSweepHit& hit) override { m_sweeps.push_back(hit); }
    std::vector<PhysicsRayHit> m_rays;
    std::vector<PhysicsSweepHit> m_sweeps;
};

} // namespace kyv::test
