// The entity service's developer decals and dents on the game's entities:
// the decal reaches the hit entity's own decal call with the frame's normal
// and tangent, dents reach the entity's model instance (and its attached
// children's when asked), and vehicles take theirs through the vehicle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/GameEntities.h"
#include "core/ClassInfo.h"
#include "core/NamedObjectRegistry.h"
#include "render/ModelInstance.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/Decal.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/vehicles/Vehicle.h"

namespace kyv {
namespace {

// Records the decals placed on it.
class DentsTestTarget : public ai::BaseEntity {
public:
    // One recorded call. The member order matters, because AddDecal fills the struct by position
    // from a braced list.
    struct Placed {
        std::string name;
        Vec3 position, normal, tangent;
        float size = 0.0f;
    };
    // Shared by all tests of the program run, while the class registry is reset for each of them.
    // SetUp therefore links and registers it again every time.
    static ClassInfo s_info;
    // Sets the class after the base constructor has run, so the object carries this class info and
    // not one set by the base.
    DentsTestTarget() { SetClass(&s_info); }
    void AddDecal(ai::Decal* decal, const Vec3& position, const Vec3& normal, const Vec3& tangent, float size,
                  int32_t bone) override {
        (void)bone;
        // A null decal is recorded with an empty name and not skipped, so the number of entries
        // equals the number of calls received.
        m_decals.push_back({decal != nullptr ? decal->GetName() : "", position, normal, tangent, size});
    }
    std::vector<Placed> m_decals;
};
// The class info refers to this function to create instances. It hands over a plain new object,
// and the Destroy function beside it in the class info is the counterpart.
kyvUnk* CreateDentsTestTarget() {
    return new DentsTestTarget();
}
// The size is that of the derived class, which is larger than the base by its list of decals. The
// base class is not set here, since it can only be looked up once the game classes are registered;
// SetUp does that.
ClassInfo DentsTestTarget::s_info{"DentsTestTarget",
                                  uint32_t(sizeof(DentsTestTarget)),
                                  &CreateDentsTestTarget,
                                  &kyvUnk::Destroy,
                                  nullptr,
                                  -1,
                                  -1,
                                  -1,
                                  kNoScriptExports,
                                  0,
                                  0};

// Each test gets a new container and two definitions: one spawns the recording target, the other a
// plain base entity for the cases where no record is needed.
class GameEntitiesDentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ai::RegisterGameClasses());
        // The order is fixed: the game classes must be registered before BaseEntity can be found,
        // and the link must be in place before the test's own class is registered.
        DentsTestTarget::s_info.m_base = ai::FindGameClass("BaseEntity");
        ASSERT_NE(DentsTestTarget::s_info.m_base, nullptr);
        ASSERT_TRUE(ClassInfo::Register(DentsTestTarget::s_info));
        NamedObjectRegistry::Clear();
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        m_targetDef.m_name = "target";
        m_targetDef.m_class = &DentsTestTarget::s_info;
        m_plainDef.m_name = "plain";
        m_plainDef.m_class = &ai::BaseEntity::s_classInfo;
    }
    void TearDown() override { ai::DestroyEntityContainer(); }

    // Returns the entity itself, unlike a bare id, so tests can read its records and set its
    // fields. The container keeps ownership and the pointer is good only until TearDown.
    ai::BaseEntity* SpawnOf(const ai::EntityDef& def) {
        const ai::EntityId id = m_container->SpawnEntity(def.GetName(), &def, nullptr, ai::kNoEntity, true);
        return m_container->GetEntity(id);
    }

    ai::EntityContainer* m_container = nullptr;
    ai::EntityDef m_targetDef;
    ai::EntityDef m_plainDef;
};

TEST_F(GameEntitiesDentsTest, ADecalReachesTheEntitysDecalCallWithTheFramesNormalAndTangent) {
    EntityService& service = GetGameEntityService();
    // The cast is valid because this definition's class creates DentsTestTarget objects. A null
    // from a failed spawn stays null through the cast and is caught by the assertion.
    auto* target = static_cast<DentsTestTarget*>(SpawnOf(m_targetDef));
    ASSERT_NE(target, nullptr);
    // The axes are three different unit vectors, so the checks show which one went where: the
    // tangent with x = 1 is frame[0], and the normal with y = 1 is frame[2].
    const Vec3 frame[3] = {Vec3{1.0f, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, 1.0f}, Vec3{0.0f, 1.0f, 0.0f}};
    const Vec3 point{2.0f, 3.0f, 4.0f};

    EXPECT_TRUE(service.AddDecal(target->m_id.value, point, frame, 1.5f, "decal1"));
    ASSERT_EQ(target->m_decals.size(), 1u);
    const DentsTestTarget::Placed& placed = target->m_decals[0];
    EXPECT_EQ(placed.name, "decal1");
    EXPECT_EQ(placed.position.z, 4.0f);
    EXPECT_EQ(placed.normal.y, 1.0f);
    EXPECT_EQ(placed.tangent.x, 1.0f);
    EXPECT_EQ(placed.size, 1.5f);

    // No entity or no name: nothing is placed.
    EXPECT_FALSE(service.AddDecal(12345, point, frame, 1.0f, "decal1"));
    // The target exists, so only the null name can cause this refusal.
    EXPECT_FALSE(service.AddDecal(target->m_id.value, point, frame, 1.0f, nullptr));
    EXPECT_EQ(target->m_decals.size(), 1u);
    // A class that keeps no decals takes the call and ignores it.
    ai::BaseEntity* plain = SpawnOf(m_plainDef);
    ASSERT_NE(plain, nullptr);
    // True means that the entity was found and the call was made, not that a decal was kept.
    EXPECT_TRUE(service.AddDecal(plain->m_id.value, point, frame, 1.0f, "decal1"));
}

TEST_F(GameEntitiesDentsTest, DentsNeedAModelInstanceAndVehiclesTakeThemThroughTheVehicle) {
    EntityService& service = GetGameEntityService();
    ai::BaseEntity* parent = SpawnOf(m_plainDef);
    ai::BaseEntity* child = SpawnOf(m_plainDef);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    // The child gives the calls whose last argument is true something to reach beyond the parent.
    parent->AddChild(child);
    const int32_t id = parent->m_id.value;

    // Without a model instance there is nothing to dent.
    EXPECT_FALSE(service.AddDeformation(id, Vec3{}, 1.0f, 0, 0.4f, true));
    EXPECT_FALSE(service.AddDeformation(12345, Vec3{}, 1.0f, 0, 0.4f, true));

    // These instances live on the test's stack and are only lent to the entities.
    ModelInstance parentModel, childModel;
    parent->m_modelInstance = &parentModel;
    child->m_modelInstance = &childModel;
    // Mode 2 with the children included, then mode 0 for the parent alone. Only acceptance is
    // checked here, not the shape of the dents.
    EXPECT_TRUE(service.AddDeformation(id, Vec3{}, 1.0f, 2, 0.4f, true));
    EXPECT_TRUE(service.AddDeformation(id, Vec3{}, 1.0f, 0, 0.1f, false));
    EXPECT_FALSE(service.AddDeformation(id, Vec3{}, 1.0f, -1, 0.4f, false)) << "no negative mode";
    // A child alone, without children of its own, is dented as well.
    EXPECT_TRUE(service.AddDeformation(child->m_id.value, Vec3{}, 1.0f, 1, 0.4f, true));
    // Both pointers are taken back before the locals go out of scope, because the entities live on
    // until TearDown destroys the container.
    parent->m_modelInstance = nullptr;
    child->m_modelInstance = nullptr;

    // The vehicle call: only for vehicles.
    EXPECT_FALSE(service.ApplyVehicleDeformation(id, Vec3{}, 1.0f, 0, 0.4f));
    EXPECT_FALSE(service.ApplyVehicleDeformation(12345, Vec3{}, 1.0f, 0, 0.4f));
    ai::EntityDef vehicleDef;
    vehicleDef.m_name = "vehicle";
    vehicleDef.m_class = &ai::Vehicle::s_classInfo;
    ai::BaseEntity* vehicle = SpawnOf(vehicleDef);
    ASSERT_NE(vehicle, nullptr);
    // The test lends this vehicle no model instance, so what is checked is that the class is
    // accepted, in contrast to the plain entity refused above.
    EXPECT_TRUE(service.ApplyVehicleDeformation(vehicle->m_id.value, Vec3{}, 1.0f, 0, 0.4f));
}

} // namespace
} // namespace kyv
