// The base entity's script methods, called from Lua through the script
// server: health, skins, binding, relationship groups, the pose, names and
// flags, the minimap answers, argument errors that change nothing, nil as
// the entity, refused non-finite values, and the methods on a derived class.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/ChunkFile.h"
#include "render/RenderModel.h"
#include "script/ScriptServer.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/AnimatedEntity.h"

namespace kyv::ai::entitytest {
namespace {

// Answers the minimap and use queries from the player it is asked about.
class ScriptMinimapProbe : public BaseEntity {
    KYV_DECLARE_CLASS(ScriptMinimapProbe)
public:
    // Sets the object's class to the probe's own class info after the base constructor has run, so
    // that the object is known as a ScriptMinimapProbe.
    ScriptMinimapProbe() { SetClass(&s_classInfo); }
    int32_t GetUseableType() const override { return 3; }
    // The answer depends on the player and has its top bit set. This shows both that the script's
    // argument arrives and that the value reaches Lua as a signed number.
    uint32_t GetMinimapColor(int32_t player) const override { return 0x80000000u + uint32_t(player); }
    bool IsAlwaysVisibleOnMinimap(int32_t player) const override { return player == 2; }
    int32_t GetMinimapPriority(int32_t player) const override { return player * 10; }
};
// The probe exports no script methods of its own, so a call such as probe:GetMinimapColor is found
// through the parent class named here and then lands in the override by virtual dispatch.
KYV_IMPLEMENT_CLASS(ScriptMinimapProbe, kyv::ai::BaseEntity, kyv::kNoScriptExports)

constexpr char kScriptTestDefs[] = R"(
Def = {
  crate = { class = 'BaseEntity', health = 50 },
  probe = { class = 'ScriptMinimapProbe' },
  idler = { class = 'AnimatedEntity' },
}
-- Vectors as text, three decimals (no negative zero).
local function r(x) x = math.floor(x * 1000 + 0.5) / 1000; if x == 0 then return 0 end; return x end
function v3(v) return string.format('%.3f %.3f %.3f', r(v.x), r(v.y), r(v.z)) end
function q4(q) return string.format('%.3f %.3f %.3f %.3f', r(q.x), r(q.y), r(q.z), r(q.w)) end
)";

// Builds a chunk file in memory that holds nothing but a skeleton of ten chained bones, parses it
// and loads the skeleton into the model. Answers false if the parse or the load fails, so callers
// must assert on the result before using the bones.
bool LoadScriptTestChain(RenderModel& model) {
    model.Init();
    model.name = "chain";
    const std::vector<uint8_t> image = modeltool::BuildChunkFile(
        {{modeltool::kChunkSkeleton, modeltool::WriteSkeletonChunk(modeltool::MakeChainSkeleton(10, 1.0f))}});
    ChunkFile file;
    if (ChunkFile::Parse("chain", file, image.data(), image.size()) != CHUNKFILE_OK) return false;
    return ModelSkeleton::Load(0, file, model.skeleton, "chain");
}

// Leaves each test with one crate named box1, health 50, reachable as m_crate in C++ and as the
// global e in Lua. The two extra classes are registered before the definitions are loaded, because
// the definitions name them.
class EntityScriptTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(AnimatedEntity::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(ScriptMinimapProbe::s_classInfo));
        LoadDefs(kScriptTestDefs);
        m_crate = Spawn(*m_defs->Find("crate"), "box1");
        ASSERT_NE(m_crate, nullptr);
        Bind("e", m_crate);
        // Drops whatever setup and spawning logged, so tests that count errors start from zero.
        m_log->Clear();
    }

    // Makes an object reachable from chunks under a global name. lua_setglobal pops what
    // PushObject pushed, so the stack is left as it was.
    static void Bind(const char* global, kyvUnk* object) {
        lua_State* state = GetScriptServer().GetState();
        ScriptServer::PushObject(state, object);
        lua_setglobal(state, global);
    }
    // Runs the chunk, then answers tostring(expression), or "error: " and
    // the run's message.
    static std::string Eval(const std::string& chunk, const std::string& expression) {
        ScriptServer& scripts = GetScriptServer();
        // Chunk and expression run as one piece of Lua, so a global set by the chunk, such as ok
        // or n, can be read by the expression, and an error in either part gives the error answer.
        // The result travels through a global because ExecuteString itself hands back only success
        // or failure.
        const std::string text = chunk + "\nscriptTestResult = tostring(" + expression + ")";
        if (!scripts.ExecuteString(text.c_str(), "test"))
            return std::string("error: ") + scripts.GetLastMessage();
        lua_State* state = scripts.GetState();
        lua_getglobal(state, "scriptTestResult");
        const char* result = lua_tostring(state, -1);
        // The text is copied before the pop, since Lua may free the string once it is no longer on
        // the stack.
        const std::string out = result != nullptr ? result : "(none)";
        lua_pop(state, 1);
        return out;
    }

    BaseEntity* m_crate = nullptr;
};

TEST_F(EntityScriptTest, SetHealthRaisesTheMaximumOnlyUpward) {
    struct Case {
        const char* value;
        const char* expected; // health and maximum after the call
    };
    // Each case starts from 50 of 50. 80 is above the maximum and lifts it to 80, whereas 20
    // lowers the health and leaves the maximum at 50. Negative health is stored unclamped, and
    // infinity is accepted although NaN is refused.
    const Case cases[] = {
        {"80", "80 80"}, {"20", "20 50"}, {"50", "50 50"}, {"-5", "-5 50"}, {"0", "0 50"},
        {"math.huge", "inf inf"}, // an entity made to last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        m_crate->m_health = m_crate->m_maxHealth = 50.0f;
        EXPECT_EQ(
            Eval(std::string("e:SetHealth(") + c.value + ")", "e:GetHealth() .. ' ' .. e:GetMaxHealth()"),
            c.expected);
    }
}

TEST_F(EntityScriptTest, GetSkinAnswersTheIndexOrMinusOneAsUnsigned) {
    MemoryModel box{"models/test/box", {"default", "blue", "red"}};
    // The index -1 goes to Lua as an unsigned 32-bit number, 2^32 - 1 = 4294967295. Scripts must
    // compare with that value, as a test for less than zero would never hold.
    EXPECT_EQ(Eval("", "e:GetSkin('blue')"), "4294967295"); // no model
    m_crate->SetRenderModel(&box.model);
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {{"default", "0"}, {"red", "2"}, {"nope", "4294967295"}, {"", "4294967295"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Eval("", std::string("e:GetSkin('") + c.name + "')"), c.expected);
    }
    // The model is a local of this test while the crate lives on until teardown, so the crate has
    // to give it up first.
    m_crate->SetRenderModel(nullptr);
}

TEST_F(EntityScriptTest, AttachToBoneBindsByNameAndAnEmptyNameBindsToTheRoot) {
    RenderModel chain;
    ASSERT_TRUE(LoadScriptTestChain(chain));
    m_crate->SetupBones(&chain);
    BaseEntity* kid = Spawn(*m_defs->Find("crate"), "kid");
    Bind("kid", kid);
    // Bones 7 and 0 must stand in different places, or the position check below could not tell the
    // two bindings apart.
    ASSERT_FALSE(m_crate->GetBoneWorldTransform(7).GetTranslation() ==
                 m_crate->GetBoneWorldTransform(0).GetTranslation());
    const struct {
        const char* chunk;
        bool bound;
        int32_t bone;
    } cases[] = {
        {"e:AttachToBone(kid, 'chain7')", true, 7},
        {"e:AttachToBone(kid, '')", true, 0},
        {"e:RemoveChild(kid)", false, -1},
        {"e:AddChild(kid)", true, 0},
    };
    // The cases build on each other with the same pair. Binding to '' while the kid hangs on bone
    // 7 moves it to bone 0 and the child count stays 1, with no RemoveChild between. RemoveChild
    // resets the bone to -1, and AddChild binds to bone 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(Eval(c.chunk, "'ran'"), "ran");
        EXPECT_EQ(kid->GetParent(), c.bound ? m_crate : nullptr);
        EXPECT_EQ(kid->m_parentBone, c.bone);
        EXPECT_EQ(m_crate->m_childCount, c.bound ? 1 : 0);
        // Bound children stand on their bone (AddChild leaves the child
        // where the root binding put it).
        if (c.bound) {
            EXPECT_EQ(kid->GetWorldPosition(), m_crate->GetBoneWorldTransform(c.bone).GetTranslation());
        }
    }
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

TEST_F(EntityScriptTest, SetRelationshipGroupRefusesGroupsOutsideZeroToThirtyOne) {
    const struct {
        int32_t group;
        const char* expected; // the answer and the group afterwards
    } cases[] = {{31, "true 31"}, {0, "true 0"}, {32, "false 0"}, {-1, "false 0"}};
    // The order matters: the group carries over from case to case, so 32 and -1 answer "false 0"
    // because the accepted 0 came just before them. If 31 stood last among the accepted ones, the
    // refusals would have to answer 31.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        m_log->Clear();
        const std::string call = "ok = e:SetRelationshipGroup(" + std::to_string(c.group) + ")";
        EXPECT_EQ(Eval(call, "tostring(ok) .. ' ' .. e:GetRelationshipGroup()"), c.expected);
        const bool refused = std::string(c.expected).starts_with("false");
        // The error line must be there when the group was refused and missing when it was
        // accepted; the log is cleared in each case for that reason.
        EXPECT_EQ(m_log->Has(LOG_ERROR, "Cannot set relationshipGroup to entity box1! Group index " +
                                            std::to_string(c.group) + " is invalid!"),
                  refused);
    }
}

TEST_F(EntityScriptTest, ThePoseComesBackThroughTheGetters) {
    // The box is off centre on purpose: its middle is (1, 2, 3), so the centre moves when the
    // entity turns. In the Teleport case the quarter turn about Y takes it to (3, 2, -1), and
    // adding (4, 5, 6) gives (7, 7, 5).
    m_crate->SetLocalBounds(Vec3{0, 0, 0}, Vec3{2, 4, 6});
    const struct {
        const char* chunk;
        const char* expression;
        const char* expected;
    } cases[] = {
        {"e:SetPos(Vec3(1, 2, 3))", "v3(e:GetPos()) .. ' / ' .. v3(e:GetCenterPos())",
         "1.000 2.000 3.000 / 2.000 4.000 6.000"},
        {"e:SetRot(Quat(0, 0.7071068, 0, 0.7071068))", "q4(e:GetRot()) .. ' / ' .. v3(e:GetDir())",
         "0.000 0.707 0.000 0.707 / -1.000 0.000 0.000"},
        // A rotation that is no unit quaternion is normalised; the position stays.
        {"e:SetPos(Vec3(5, 0, 0)); e:SetRot(Quat(0, 0, 0, 2))", "q4(e:GetRot()) .. ' / ' .. v3(e:GetPos())",
         "0.000 0.000 0.000 1.000 / 5.000 0.000 0.000"},
        {"e:Teleport(Vec3(4, 5, 6), Quat(0, 0.7071068, 0, 0.7071068))",
         "v3(e:GetPos()) .. ' / ' .. q4(e:GetRot()) .. ' / ' .. v3(e:GetCenterPos())",
         "4.000 5.000 6.000 / 0.000 0.707 0.000 0.707 / 7.000 7.000 5.000"},
        {"e:SetPosDir(Vec3(7, 8, 9), Vec3(0, 0, 3))", "v3(e:GetPos()) .. ' / ' .. v3(e:GetDir())",
         "7.000 8.000 9.000 / 0.000 0.000 1.000"},
        // Setters push nothing.
        {"n = select('#', e:SetPos(Vec3(0, 0, 0)))", "n", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        // Back to the identity, so each expected pose follows from its own chunk alone. From there
        // the entity looks along -Z, which the quarter turn about Y brings to (-1, 0, 0).
        m_crate->SetTransform(Matrix4::Identity());
        EXPECT_EQ(Eval(c.chunk, c.expression), c.expected);
    }
}

TEST_F(EntityScriptTest, NamesIdsAndTheDefinitionNameWhichIsNilWithoutADefinition) {
    EXPECT_EQ(Eval("", "e:GetName() .. ' ' .. e:GetDefName()"), "box1 crate");
    EXPECT_EQ(Eval("", "e:GetId()"), std::to_string(m_crate->m_id.value));
    // Made directly and not spawned from a definition, so there is no definition name to give. The
    // getter still pushes one value, a nil, which the select('#') check tells apart from pushing
    // nothing. The test owns this object and destroys it.
    kyvUnk* bare = BaseEntity::CreateInstance();
    ASSERT_NE(bare, nullptr);
    Bind("bare", bare);
    EXPECT_EQ(Eval("", "bare:GetDefName()"), "nil");
    EXPECT_EQ(Eval("", "select('#', bare:GetDefName())"), "1");
    kyvUnk::Destroy(bare);

    // The expression still calls a method on the entity after Remove. Removal sets flags and
    // leaves the object in place, so both the script and m_crate can go on asking it.
    EXPECT_EQ(Eval("e:Remove()", "e:GetDeadStatus()"), "true");
    EXPECT_TRUE(m_crate->IsRemoved());
}

TEST_F(EntityScriptTest, HiddenDeadShadowAndAlwaysVisibleFlags) {
    BaseEntity* kid = Spawn(*m_defs->Find("crate"), "kid");
    // The kid is there to show that hiding and showing reach a child.
    m_crate->AddChild(kid);
    Bind("kid", kid);
    const struct {
        const char* chunk;
        const char* expression;
        const char* expected;
        uint8_t flags, flags2; // the crate's flags afterwards, under the masks below
    } cases[] = {
        {"e:SetHidden(true)", "tostring(e:IsHidden()) .. ' ' .. tostring(kid:IsHidden())", "true true",
         kEntityHidden, kEntityShadowCaster},
        {"e:SetHidden(false)", "tostring(e:IsHidden()) .. ' ' .. tostring(kid:IsHidden())", "false false", 0,
         kEntityShadowCaster},
        {"e:SetShadowCaster(false); e:AlwaysVisible(true)", "e:GetDeadStatus()", "false", 0,
         kEntityAlwaysVisible},
        {"e:SetShadowCaster(true); e:AlwaysVisible(false)", "e:GetDeadStatus()", "false", 0,
         kEntityShadowCaster},
    };
    // The cases run in sequence on the same crate, each starting from the flags the last one left.
    // Hiding keeps the shadow caster flag set, and the always-visible switch leaves the hidden
    // flag clear.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(Eval(c.chunk, c.expression), c.expected);
        EXPECT_EQ(m_crate->m_flags & (kEntityHidden | kEntityDead), c.flags);
        EXPECT_EQ(m_crate->m_flags2 & (kEntityShadowCaster | kEntityAlwaysVisible), c.flags2);
    }
    // The flag is set by hand, without Remove, to show that GetDeadStatus answers from this flag
    // and does not need a removal.
    m_crate->m_flags |= kEntityDead;
    EXPECT_EQ(Eval("", "e:GetDeadStatus()"), "true");
}

TEST_F(EntityScriptTest, MinimapAnswersTakeThePlayerAndTheColourArrivesSigned) {
    // The crate gives the base class answers and the probe those that depend on the player.
    // Colours are read as signed 32-bit numbers: 0xFF000000 becomes -16777216, and 0x80000003 for
    // player 3 becomes -2147483645.
    Bind("probe", Spawn(*m_defs->Find("probe"), "probe"));
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"e:GetMinimapColor(0)", "-16777216"},
        {"e:IsAlwaysVisibleOnMinimap(2)", "false"},
        {"e:GetMinimapPriority(2)", "0"},
        {"e:GetUseableType()", "0"},
        {"probe:GetMinimapColor(3)", "-2147483645"},
        {"probe:IsAlwaysVisibleOnMinimap(2)", "true"},
        {"probe:IsAlwaysVisibleOnMinimap(1)", "false"},
        {"probe:GetMinimapPriority(4)", "40"},
        {"probe:GetUseableType()", "3"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval("", c.expression), c.expected) << c.expression;
}

TEST_F(EntityScriptTest, AWrongArgumentRaisesAScriptErrorAndChangesNothing) {
    BaseEntity* kid = Spawn(*m_defs->Find("crate"), "kid");
    Bind("kid", kid);
    // An object whose class does not derive from BaseEntity. In e.SetHidden(plain, true) the dot
    // call puts it in the place of the entity itself, so that argument is checked as well.
    kyvUnk* plain = PlainObject::CreateInstance();
    ASSERT_NE(plain, nullptr);
    Bind("plain", plain);
    const struct {
        const char* chunk;
        const char* message;
    } cases[] = {
        {"e:Teleport(Vec3(1, 2, 3), 5)", "Quat type is expected"},
        {"e:SetPosDir(Vec3(1, 2, 3), 'north')", "Vec3 type is expected"},
        {"e:SetPos()", "Vec3 type is expected"},
        {"e:SetHealth('lots')", "number expected"},
        {"e:AddChild(plain)", "BaseEntity object type expected, got PlainObject"},
        {"e:AttachToBone(kid, nil)", "string expected"},
        {"e:AttachToBone(plain, 'chain1')", "BaseEntity object type expected, got PlainObject"},
        {"e.SetHidden(plain, true)", "BaseEntity object type expected, got PlainObject"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        const std::string result = Eval(c.chunk, "'ran'");
        EXPECT_TRUE(result.starts_with("error: ")) << result;
        EXPECT_NE(result.find(c.message), std::string::npos) << result;
        // Teleport and SetPosDir get a good position and a bad second argument, so a position
        // still at the origin proves that the arguments are checked before any of them is applied.
        EXPECT_EQ(m_crate->GetWorldPosition(), (Vec3{0, 0, 0}));
        EXPECT_EQ(m_crate->m_health, 50.0f);
        EXPECT_EQ(m_crate->m_childCount, 0);
        EXPECT_EQ(kid->GetParent(), nullptr);
        EXPECT_EQ(m_crate->m_flags & kEntityHidden, 0);
    }
    kyvUnk::Destroy(plain);
}

TEST_F(EntityScriptTest, ANilEntityDoesNothingAndAnswersNothing) {
    // The dot calls pass nil as the entity. Unlike a wrong type this raises no script error and
    // logs nothing, and even the getters push no value at all, so select('#') answers 0.
    for (const char* call : {"e.GetPos(nil)", "e.GetHealth(nil)", "e.SetPos(nil, Vec3(1, 2, 3))",
                             "e.SetHealth(nil, 5)", "e.SetHidden(nil, true)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Eval("", std::string("select('#', ") + call + ")"), "0");
        EXPECT_EQ(m_crate->GetWorldPosition(), (Vec3{0, 0, 0}));
        EXPECT_EQ(m_crate->m_health, 50.0f);
        EXPECT_EQ(m_crate->m_flags & kEntityHidden, 0);
        EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
    }
}

// 0/0 gives NaN and math.huge infinity. Unlike a wrong type, such a value lets the script run on:
// Eval returns the untouched pose and health, and one logged line names the method. Teleport and
// SetPosDir again carry a usable position, which must not be applied on its own.
TEST_F(EntityScriptTest, NonFiniteValuesAreRefusedWithALineAndChangeNothing) {
    const struct {
        const char* chunk;
        const char* method;
    } cases[] = {
        {"e:SetPos(Vec3(0/0, 1, 1))", "SetPos"},
        {"e:SetRot(Quat(0, math.huge, 0, 1))", "SetRot"},
        {"e:Teleport(Vec3(1, 1, 1), Quat(0, 0/0, 0, 1))", "Teleport"},
        {"e:SetPosDir(Vec3(1, 1, 1), Vec3(-math.huge, 0, 0))", "SetPosDir"},
        {"e:SetLinearVelocity(Vec3(0, 0/0, 0))", "SetLinearVelocity"},
        {"e:SetHealth(0/0)", "SetHealth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        m_log->Clear();
        EXPECT_EQ(Eval(c.chunk, "v3(e:GetPos()) .. ' ' .. q4(e:GetRot()) .. ' ' .. e:GetHealth()"),
                  "0.000 0.000 0.000 0.000 0.000 0.000 1.000 50");
        EXPECT_EQ(m_crate->m_maxHealth, 50.0f);
        EXPECT_EQ(m_log->Count(LOG_ERROR), 1);
        EXPECT_TRUE(m_log->Has(LOG_ERROR, std::string("BaseEntity::") + c.method +
                                              ": refused a value that is not finite (" +
                                              EntityDescription(m_crate) + ")"))
            << m_log->Texts().back();
    }
}

TEST_F(EntityScriptTest, TheMethodsReachADerivedClassBesideItsOwn) {
    BaseEntity* idler = Spawn(*m_defs->Find("idler"), "idler");
    // Makes sure the spawned object really is the derived class; otherwise the base methods in the
    // chunk would prove nothing about inheritance.
    ASSERT_NE(KyvCast<AnimatedEntity>(idler), nullptr);
    Bind("a", idler);
    // The first three getters belong to the base entity, while IsActivityFinished is the derived
    // class's own. Calling them on one object shows that neither set of methods hides the other.
    EXPECT_EQ(Eval("a:SetPos(Vec3(1, 2, 3)); a:SetHealth(7)",
                   "v3(a:GetPos()) .. ' ' .. a:GetHealth() .. ' ' .. a:GetDefName() .. ' ' .. "
                   "tostring(a:IsActivityFinished())"),
              "1.000 2.000 3.000 7 idler true");
}

} // namespace
} // namespace kyv::ai::entitytest
