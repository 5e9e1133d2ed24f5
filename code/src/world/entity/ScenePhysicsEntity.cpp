// The scene physics entity: the level's static collision and its owner.
#include "world/entity/ScenePhysicsEntity.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/StringUtils.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsPicker.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "render/RenderModel.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "world/entity/Decal.h"

namespace kyv::ai {

// kNoScriptExports: this class offers scripts no methods of its own, unlike SpawnSpot with its
// export table.
KYV_IMPLEMENT_CLASS(ScenePhysicsEntity, kyv::ai::BaseEntity, kyv::kNoScriptExports)

namespace {

// Samples of a sector's grid: 33 rows of 33 heights.
constexpr uint32_t kSectorSamples = kLandscapeSectorCells + 1;
// The landscape's samples lie on cell corners, so 32 cells a side need 33 samples: 33 * 33 = 1089
// heights for each sector.
constexpr uint32_t kSectorGridHeights = kSectorSamples * kSectorSamples;

// The physics material a scene body gets for its material name: the game
// material's, else the default game material's; null leaves the body on
// the physics layer's default record.
PhysicsMaterial* SceneBodyMaterial(const char* name) {
    PhysicsGameWorld* world = GetPhysicsGameWorld();
    if (!world) return nullptr;
    GameMaterial* material = world->FindGameMaterial(name);
    if (material) {
        // Only a material found by name gets its vehicle sounds loaded here; the default taken
        // below is used as it is.
        world->LoadVehicleSounds(material);
    } else {
        material = world->GetDefaultGameMaterial();
    }
    return material ? world->GetPhysicsMaterial(material) : nullptr;
}

} // namespace

// Only sets up the entity; the bodies come from BuildCollision. The newest entity becomes
// s_instance, replacing an earlier one without touching it.
ScenePhysicsEntity::ScenePhysicsEntity() {
    SetClass(&s_classInfo);
    m_flags |= kEntityRuntime | kEntityNoDrawing;
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible) & ~kEntityUpdating);
    JoinUpdatingList(false);
    s_instance = this;
}

// The bodies are deleted here by hand, before the members are destroyed. That order matters for
// the terrain: m_terrainHeights frees its arrays only after this body has run, so no terrain body
// outlives the heights it reads.
ScenePhysicsEntity::~ScenePhysicsEntity() {
    // The picker's joint ties a body to this entity: let go before the
    // bodies go.
    PhysicsPicker::Release();
    for (PhysicsObject* body : m_staticBodies) PhysicsWorld::DeleteObject(body);
    for (PhysicsObject* body : m_terrainBodies) PhysicsWorld::DeleteObject(body);
    m_staticBodies.clear();
    m_terrainBodies.clear();
    // A newer entity may have taken s_instance over by now; the check keeps the old one from
    // wiping it.
    if (s_instance == this) s_instance = nullptr;
}

// Removal may come before destruction, so the picker's joint is let go here too, and before the
// base takes the entity out.
void ScenePhysicsEntity::Remove() {
    PhysicsPicker::Release();
    BaseEntity::Remove();
}

// The scene queues the decal by its name. The bone is ignored, and a null decal is silently
// skipped.
void ScenePhysicsEntity::AddDecal(Decal* decal, const Vec3& position, const Vec3& normal, const Vec3& tangent,
                                  float size, int32_t bone) {
    (void)bone;
    if (decal != nullptr) GetScene().QueueDecalAt(position, decal->GetName(), normal, tangent, size);
}

// Lets the picker go whichever entity the lost link led to, since the parameter isn't examined.
void ScenePhysicsEntity::OnLinkRemoved(BaseEntity* other) {
    (void)other;
    PhysicsPicker::Release();
}

// Writes nothing and reports success: the collision is derived from the scene by BuildCollision,
// not kept in the save image.
bool ScenePhysicsEntity::SaveState(BinaryBuffer& image) {
    (void)image;
    return true;
}

// Makes this entity the body's owner and puts it on the list the destructor deletes from; a body
// that is created but not adopted would never be deleted here. The flags are added to those the
// body already has. The owner is stored as a BaseEntity pointer.
void ScenePhysicsEntity::AdoptBody(PhysicsObject* body, uint32_t ownerFlags, std::vector<PhysicsObject*>& list) {
    body->m_ownerFlags |= ownerFlags;
    body->m_owner = static_cast<BaseEntity*>(this);
    list.push_back(body);
}

// Builds bounding planes, then zone model bodies, then terrain sectors. A piece that fails is
// logged and skipped, so the result is true even when some collision is absent. It appends to the
// lists without clearing them: a second call on the same entity would add every body again.
bool ScenePhysicsEntity::BuildCollision() {
    Scene& scene = GetScene();

    // The planes catch whatever falls out of the level or flies off it.
    const BoundingBox& box = scene.m_bounds;
    // Each row is the normal's y and the plane's distance along it. With bounds from y = -10 to 50
    // and a margin M, the floor is {1, -10 - M} and the ceiling {-1, -(50 + M)}. Multiplying the
    // two gives the world height back, which the error message below prints: -10 - M and 50 + M.
    const float planes[2][2] = {{1.0f, box.min.y - kScenePlaneMargin}, {-1.0f, -(box.max.y + kScenePlaneMargin)}};
    for (const auto& plane : planes) {
        PhysicsObject* body = PhysicsWorld::CreateStaticPlane(plane[0], plane[1]);
        if (!body) {
            KYV_LOG_ERROR("ScenePhysicsEntity : Failed init bounding plane at y = %g!",
                          double(plane[0] * plane[1]));
            continue;
        }
        body->SetCollisionGroup(kPhysicsGroupStatic);
        AdoptBody(body, kSceneBodyFlag, m_staticBodies);
    }

    for (RenderModel* model : scene.m_zoneModels) {
        // The first null ends the list; models after it are not looked at.
        if (!model) break;
        if (!model->physics) continue;
        // Set once a model has physics, whether or not its bodies can then be made.
        m_hasSceneCollision = true;
        AddCollisionModel(*model->physics);
    }

    const Landscape* landscape = scene.m_landscape;
    if (!landscape) return true;
    m_hasSceneCollision = true;
    const float cellSize = landscape->m_cellSize;
    for (uint32_t index = 0; index < landscape->m_sectorCount; ++index) {
        const LandscapeSector& sector = landscape->m_sectors[index];
        // The sector must lie wholly on the grid. With 64 cells across, first column 32 passes (32
        // + 32 = 64) and 33 does not. A sector without heights or off the grid leaves body null
        // and ends in the error below.
        const bool inside = sector.m_heights && uint32_t(sector.m_firstColumn) + kLandscapeSectorCells <= landscape->m_cellsX &&
                            uint32_t(sector.m_firstRow) + kLandscapeSectorCells <= landscape->m_cellsZ;
        PhysicsObject* body = nullptr;
        if (inside) {
            // The body reads its heights in place for as long as it lives.
            std::unique_ptr<float[]> heights(new float[kSectorGridHeights]);
            std::copy(sector.m_heights, sector.m_heights + kSectorGridHeights, heights.get());
            // The terrain's box is symmetric about y = 0: the limit must
            // hold the deepest point as well as the highest.
            float limit = 0.0f;
            // Heights from -40 to 12 give a limit of 40, not 12.
            for (uint32_t i = 0; i < kSectorGridHeights; ++i) limit = std::max(limit, std::fabs(heights[i]));
            const float half = 0.5f * float(kLandscapeSectorCells);
            Matrix4 placement = Matrix4::Identity();
            // Places the body by the sector's centre, with the landscape centred on the origin.
            // First column 32, cell size 2 and half size 64 give (32 + 16) * 2 - 64 = 32, the
            // middle of a sector that spans x = 0 to 64.
            placement.SetTranslation(Vec3{(float(sector.m_firstColumn) + half) * cellSize - landscape->m_halfSizeX,
                                          0.0f,
                                          (float(sector.m_firstRow) + half) * cellSize - landscape->m_halfSizeZ});
            body = PhysicsWorld::CreateTerrain(int(kLandscapeSectorCells), int(kLandscapeSectorCells), cellSize,
                                               cellSize, heights.get(), limit, placement);
            // Moving the pointer leaves the array where it is, so the address given to the body
            // stays valid even when the vector grows. Without a body the copy is freed at the end
            // of the block.
            if (body) m_terrainHeights.push_back(std::move(heights));
        }
        if (!body) {
            KYV_LOG_ERROR("ScenePhysicsEntity : Failed init landscape collision!");
            continue;
        }
        AdoptBody(body, kSceneTerrainFlags, m_terrainBodies);
    }
    return true;
}

// False only when the model has no bodies at all; bodies skipped in the loop don't change the
// result.
bool ScenePhysicsEntity::AddCollisionModel(const CollisionModel& model) {
    const CollisionModelBody* bodies = model.GetBodies();
    const uint32_t count = bodies ? model.GetBodyCount() : 0;
    if (count == 0) {
        KYV_LOG_ERROR("ScenePhysicsEntity: Empty physics model for scene!");
        return false;
    }
    for (uint32_t index = 0; index < count; ++index) {
        const CollisionModelBody& record = bodies[index];
        const char* name = record.name ? record.name : "";
        if (record.shapeCount > 1) {
            KYV_LOG_ERROR("ScenePhysicsEntity: Compound scene body '%s'! Skipped!", name);
            continue;
        }
        // Level geometry: group 1, which line-of-sight tests and the
        // static-only queries look for.
        PhysicsObject* body = PhysicsWorld::CreateStaticFromModelShape(nullptr, &record, Matrix4::Identity(),
                                                                       kPhysicsGroupStatic);
        if (!body) {
            KYV_LOG_ERROR("ScenePhysicsEntity : Failed init body %s collision!", name);
            continue;
        }
        // Adopted before the material is looked at, because several paths below leave the
        // iteration early and the body must be owned on each of them.
        AdoptBody(body, kSceneBodyFlag, m_staticBodies);

        // Compound records were skipped above, so the first shape's material speaks for the whole
        // body.
        const char* material = record.shapes ? record.shapes->material : nullptr;
        if (!material || !*material) continue;
        // Vehicle clips are walls for vehicles only and keep the default material.
        if (StrIEqual(material, "__vehicle_clip")) {
            body->SetCollisionGroup(kPhysicsGroupVehicleClip);
            continue;
        }
        // Water changes the group and still goes on to get its game material, unlike the vehicle
        // clip, which stops above.
        if (StrIEqual(material, "Water") || StrIEqual(material, "WaterMuddy"))
            body->SetCollisionGroup(kPhysicsGroupWater);
        if (PhysicsMaterial* physics = SceneBodyMaterial(material)) body->SetMaterial(physics);
    }
    return true;
}

} // namespace kyv::ai
