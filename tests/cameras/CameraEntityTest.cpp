// The camera entity: its record and defaults, its data description, the
// degrees of its "fov" key, its aim name and its script methods.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CameraWorldFixture.h"
#include "core/Xml.h"
#include "script/ScriptCall.h"
#include "world/entity/DataDesc.h"
#include "world/entity/Variant.h"

namespace kyv::camtest {
namespace {

// The script method interface over arguments given in the test.
class CameraFakeCall final : public IScriptMethodCall {
public:
    // Handed out by GetObject as argument 0, the camera a method acts on; the other indexes give
    // null.
    kyvUnk* object = nullptr;
    // Answers for a numeric argument at whatever index is asked for. GetInt cuts it to a whole
    // number, so 1.5 would arrive as 1.
    float number = 0.0f;
    const char* text = nullptr; // null: nil
    // Pushed values pile up here in call order and are not cleared between calls, so one fake can
    // serve a whole sequence and be compared at the end.
    std::vector<float> floats;
    std::vector<std::string> strings;

    double GetDouble(int32_t) override { return number; }
    int32_t GetInt(int32_t) override { return int32_t(number); }
    float GetFloat(int32_t) override { return number; }
    // Argument 1 is true just while text is set, as a script's nil reads as false, so a method can
    // detect nil before it asks for the string.
    bool GetBool(int32_t i) override { return i == 1 && text != nullptr; }
    // A method that takes the string without testing for nil gets this marker text, which would
    // then turn up in the stored name and fail the comparison with "".
    const char* GetString(int32_t) override { return text != nullptr ? text : "<nil is no string>"; }
    kyvUnk* GetObject(int32_t i, const ClassInfo& info) override {
        return i == 0 && IsKindOf(object, info) ? object : nullptr;
    }
    float* GetVec3(int32_t) override { return nullptr; }
    float* GetVec2(int32_t) override { return nullptr; }
    float* GetQuat(int32_t) override { return nullptr; }
    void PushInt(int32_t) override {}
    void PushUInt(uint32_t) override {}
    void PushFloat(float value) override { floats.push_back(value); }
    void PushBool(bool) override {}
    // Copies the characters, so a later change of the camera's name cannot alter what was
    // collected before. The value must not be null.
    void PushString(const char* value) override { strings.emplace_back(value); }
    void PushObject(kyvUnk*) override {}
    void PushVec3(const Vec3&) override {}
    void PushVec2(const Vec2&) override {}
    void PushQuat(const Quat&) override {}
};

// Walks the export table until an entry without a name and returns null if nothing matches.
// Finding the function by its name tests the table entry along with the function.
ScriptMethodFn CameraMethod(const char* name) {
    for (const ScriptExportEntry* e = CameraEntity::ClassRecord().m_exports; e && e->name; ++e)
        if (std::strcmp(e->name, name) == 0) return e->function;
    return nullptr;
}

float FovKeyDegrees(CameraEntity& camera) {
    ai::Variant value;
    EXPECT_TRUE(camera.GetProperty("fov", value));
    return value.ToFloat();
}

using CameraEntityTest = CameraWorldFixture;

TEST_F(CameraEntityTest, ANewMarkerHasItsDefaultsAndStaysOffTheUpdates) {
    CameraEntity* camera = CameraEntity::Cast(Spawn(m_cameraDef, "cam"));
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->GetClass()->m_name, "CameraEntity");
    EXPECT_TRUE(ai::IsKindOfGameClass(camera, "BaseEntity"));
    // Cast has to refuse as well: this entity is a BaseEntity but no camera, so the result is null
    // and not a wrongly typed pointer.
    EXPECT_EQ(CameraEntity::Cast(Spawn(m_plainDef, "plain")), nullptr);
    EXPECT_FALSE(camera->m_dof);
    EXPECT_FLOAT_EQ(camera->m_dofFarPlane, 300.0f);
    EXPECT_FLOAT_EQ(camera->m_dofNearPlane, 80.0f);
    EXPECT_FLOAT_EQ(camera->m_dofFocusPlane, 120.0f);
    EXPECT_FLOAT_EQ(camera->m_dofMaxBlur, 1.0f);
    // Pi / 4, the radians of 45 degrees.
    EXPECT_FLOAT_EQ(camera->m_fov, 0.7853982f);
    EXPECT_STREQ(camera->m_aimObjName.c_str(), "");
    EXPECT_NE(camera->m_flags & ai::kEntityNoDrawing, 0);
    // Comparing the masked value with both bits demands both of them; a test against 0 would pass
    // with one alone.
    EXPECT_EQ(camera->m_flags2 & (ai::kEntityAlwaysVisible | ai::kEntityPoseOnly),
              ai::kEntityAlwaysVisible | ai::kEntityPoseOnly);
    EXPECT_FALSE(camera->IsUpdating());
    EXPECT_EQ(camera->m_updatingIndex, -1);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);

    // The seven members, with their names and keys, in order, after the base's.
    const ai::DataDescHeader* desc = camera->GetDataDesc();
    // Fatal on a mismatch, because the loop below reads entries 0 to 6 and a shorter table would
    // be read past its end.
    ASSERT_EQ(desc->count, 7);
    EXPECT_STREQ(desc->className, "CameraEntity");
    EXPECT_EQ(desc->base, &ai::g_baseEntityDataDesc);
    const char* const members[7][2] = {{"m_dof", "dof"},
                                       {"m_dofFarPlane", "dofFarPlane"},
                                       {"m_dofNearPlane", "dofNearPlane"},
                                       {"m_dofFocusPlane", "dofFocusPlane"},
                                       {"m_dofMaxBlur", "dofMaxBlur"},
                                       {"m_fov", "fov"},
                                       {"m_aimObjName", "aimObj"}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(desc->entries[i].memberName, members[i][0]);
        EXPECT_STREQ(desc->entries[i].key, members[i][1]);
        EXPECT_NE(desc->entries[i].flags & ai::kDescKeyed, 0);
    }
}

TEST_F(CameraEntityTest, FovKeyInDegreesMembersAndSceneFileInRadians) {
    CameraEntity* camera = CameraEntity::Cast(Spawn(m_cameraDef, "cam"));
    ASSERT_NE(camera, nullptr);
    // The text "90" is stored as 90 * pi / 180 = 1.5707963, and reading the key turns it back into
    // 90.
    ASSERT_TRUE(camera->SetProperty("fov", "90"));
    EXPECT_NEAR(FovKeyDegrees(*camera), 90.0f, 1e-4f);
    EXPECT_NEAR(camera->m_fov, 1.5707963f, 1e-6f);
    camera->m_fov = 1.0f; // SetFov takes radians
    EXPECT_NEAR(FovKeyDegrees(*camera), 57.29578f, 1e-4f);
    // A number that is not finite would leave no projection; it is refused.
    EXPECT_FALSE(camera->SetProperty("fov", "1e39"));
    // 1e39 is above the largest float, about 3.4e38, so it has no finite float value. The refused
    // call must leave the earlier 1.0 untouched.
    EXPECT_FLOAT_EQ(camera->m_fov, 1.0f);
    // Other keys are the base's and the data description's.
    ASSERT_TRUE(camera->SetProperty("dofNearPlane", "12.5"));
    EXPECT_FLOAT_EQ(camera->m_dofNearPlane, 12.5f);

    // The aim name keeps 59 characters, whichever way it comes.
    const std::string longName(70, 'a');
    // 70 characters are eleven too many, yet the call succeeds: a long name is cut, not refused.
    ASSERT_TRUE(camera->SetProperty("aimObj", longName.c_str()));
    EXPECT_EQ(std::string(camera->m_aimObjName.c_str()), longName.substr(0, 59));
    camera->SetAimObjectName(("b" + longName).c_str());
    // The leading "b" takes one of the 59 places, which leaves 58 for the "a"s. It also proves
    // that the setter replaced the name left by the key above.
    EXPECT_EQ(std::string(camera->m_aimObjName.c_str()), "b" + longName.substr(0, 58));

    // The scene file holds the radians.
    camera->SetAimObjectName("truck:Roof");
    // About 60 degrees. The attribute must read 1.047, so a save that went through the degrees of
    // the key would show at once.
    camera->m_fov = 1.047f;
    xml::Document document;
    xml::Node node = xml::Node::AppendChild(document.Root(), "Entity");
    ASSERT_TRUE(camera->SaveProperties(node));
    EXPECT_STREQ(node.attribute("fov").value(), "1.047");
    EXPECT_STREQ(node.attribute("aimObj").value(), "truck:Roof");
    // The copy starts from the defaults, with a near plane of 80 and an empty aim name, so the
    // values checked below can only have come from the node.
    CameraEntity* copy = CameraEntity::Cast(Spawn(m_cameraDef, "copy"));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->LoadProperties(node));
    EXPECT_FLOAT_EQ(copy->m_fov, 1.047f);
    EXPECT_STREQ(copy->m_aimObjName.c_str(), "truck:Roof");
    EXPECT_FLOAT_EQ(copy->m_dofNearPlane, 12.5f);
}

TEST_F(CameraEntityTest, ScriptMethodsReadAndSetFovAndAim) {
    CameraEntity* camera = CameraEntity::Cast(Spawn(m_cameraDef, "cam"));
    ASSERT_NE(camera, nullptr);
    // All four are looked up first, since the calls below go straight through the returned
    // pointers and a null one would crash the test.
    for (const char* name : {"GetFov", "GetAimObjectName", "SetFov", "SetAimObjectName"})
        ASSERT_NE(CameraMethod(name), nullptr) << name;
    CameraFakeCall call;
    call.object = camera;
    call.number = 1.0f;
    // The returned number matches the count of values pushed: 0 for the two setters, 1 for the two
    // getters.
    EXPECT_EQ(CameraMethod("SetFov")(call), 0);
    EXPECT_NEAR(FovKeyDegrees(*camera), 57.3f, 0.01f);
    call.text = "truck:Roof";
    EXPECT_EQ(CameraMethod("SetAimObjectName")(call), 0);
    EXPECT_EQ(CameraMethod("GetFov")(call), 1);
    EXPECT_EQ(CameraMethod("GetAimObjectName")(call), 1);
    call.text = nullptr; // nil counts as ""
    EXPECT_EQ(CameraMethod("SetAimObjectName")(call), 0);
    EXPECT_EQ(CameraMethod("GetAimObjectName")(call), 1);
    // One GetFov and two GetAimObjectName calls leave one float and two strings, in call order;
    // the setters must have pushed nothing into either list.
    EXPECT_EQ(call.floats, std::vector<float>{1.0f});
    EXPECT_EQ(call.strings, (std::vector<std::string>{"truck:Roof", ""}));
}

} // namespace
} // namespace kyv::camtest
