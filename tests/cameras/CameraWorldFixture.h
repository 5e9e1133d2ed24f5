/*
 * Builds a fresh entity world before each test and takes it down afterwards. SetUp registers the
 * game classes and installs the camera class before it looks both up for the two definitions, and
 * loads the truck's skeleton last. The spawn helpers turn those definitions into entities in the
 * one container, which tests also reach directly, along with the log capture. Vec3Near compares
 * the resulting positions within a tolerance.
 */
#pragma once
// The world the camera tests place entities in: the game's classes (with the
// camera entity's code installed), the container global, a plain entity
// definition and a camera marker definition, the demo truck's skeleton in
// memory, cvars closed and log lines captured.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "cameras/CameraEntity.h"
#include "core/ChunkFile.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "render/ModelSkeleton.h"
#include "render/RenderModel.h"
#include "tests/support/LogCapture.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace kyv::camtest {

class CameraWorldFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CloseCvarRegistration();
        CreateLogDispatcher();
    }
    void SetUp() override {
        // The registry is global, so it is emptied both here and in TearDown; classes of an
        // earlier test cannot leak into this one.
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ai::RegisterGameClasses());
        ASSERT_TRUE(InstallCameraEntityClass());
        m_log = std::make_unique<test::LogCapture>(LOG_ALL);
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        m_plainDef.m_name = "plain";
        m_plainDef.m_class = ai::FindGameClass("BaseEntity");
        m_cameraDef.m_name = "demo_camera";
        m_cameraDef.m_class = ai::FindGameClass("CameraEntity");
        m_truck.Init();
        m_truck.name = "truck";
        // The skeleton is written to chunk bytes and parsed back, so the tests need no model file
        // on disk.
        const std::vector<uint8_t> image = modeltool::BuildChunkFile(
            {{modeltool::kChunkSkeleton, modeltool::WriteSkeletonChunk(modeltool::MakeTruck().skeleton)}});
        ChunkFile file;
        ASSERT_EQ(ChunkFile::Parse("truck", file, image.data(), image.size()), CHUNKFILE_OK);
        ASSERT_TRUE(ModelSkeleton::Load(0, file, m_truck.skeleton, "truck"));
    }
    void TearDown() override {
        // The entities go first, while their classes are still registered and the definitions and
        // model they were given still exist.
        ai::DestroyEntityContainer();
        m_log.reset();
        ClassInfo::ResetRegistry();
    }

    // The entity belongs to the container, so callers must not delete it or use it after TearDown.
    ai::BaseEntity* Spawn(const ai::EntityDef& def, const char* name) {
        return m_container->GetEntity(m_container->SpawnEntity(def.GetName(), &def, name, ai::kNoEntity, true));
    }
    // A plain entity with the truck's skeleton, at a pose.
    ai::BaseEntity* SpawnTruck(const char* name, const Quat& rotation, const Vec3& position) {
        ai::BaseEntity* truck = Spawn(m_plainDef, name);
        if (truck == nullptr) return nullptr;
        // Trucks all share the fixture's one model, so a change to m_truck would affect each of
        // them.
        truck->SetRenderModel(&m_truck);
        truck->SetPosRot(rotation, position);
        return truck;
    }
    CameraEntity* SpawnCamera(const char* name, const char* aim, const Quat& rotation, const Vec3& position) {
        CameraEntity* camera = CameraEntity::Cast(Spawn(m_cameraDef, name));
        // Null here means the spawn or the cast failed; tests should assert the result before
        // using it.
        if (camera == nullptr) return nullptr;
        camera->SetAimObjectName(aim);
        camera->SetPosRot(rotation, position);
        return camera;
    }

    std::unique_ptr<test::LogCapture> m_log;
    ai::EntityContainer* m_container = nullptr;
    ai::EntityDef m_plainDef, m_cameraDef;
    RenderModel m_truck;
};

// The tolerance applies to each axis, not to the distance, so an offset of 0.00005 on all three
// passes by default. A NaN fails, because its comparison is false.
inline ::testing::AssertionResult Vec3Near(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f) {
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance &&
        std::fabs(actual.z - expected.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z
                                         << "), expected (" << expected.x << ", " << expected.y << ", "
                                         << expected.z << ")";
}

} // namespace kyv::camtest
