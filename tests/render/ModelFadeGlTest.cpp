// The fading render mode of model instances on the real OpenGL layer,
// headless through SDL's offscreen video driver: a flat card (one surface,
// so the share of its pixels kept is the share of the noise above the
// value), a box and the bundled skinned two-bone bar (closed bodies,
// whose far side shows through the holes of the near one) drawn with the
// fade effect bits, pin User2 and controller 1 in their combinations, read
// back and compared pixel by pixel with the same model drawn plainly; the
// shadow pass's caster output; and the render queue's opaque and blended
// draws.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "render/CommandStream.h"
#include "render/GlTestSupport.h"
#include "render/Material.h"
#include "render/MaterialTestSupport.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/ModelTestSupport.h"
#include "render/RenderModel.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "tools/model/ModelWriter.h"

#ifdef KYV_LAID_OUT_DATA

namespace kyv::rend::test {
namespace {

constexpr uint32_t kModelFadeShotSize = 128;
constexpr uint32_t kModelFadeClear = 0xFF0000FF; // blue
constexpr uint32_t kModelFadeSwarm = 0x1000000u;
constexpr uint32_t kModelFadeCreature = 0x2000000u;
const float kModelFadeNaN = std::numeric_limits<float>::quiet_NaN();

// The card: a square of 1.6 facing the view, centred on its one bone.
constexpr const char* kModelFadeCard = "models/fadetest/card";
const Vec3 kModelFadeCardAt{0.0f, 0.0f, 0.0f};
constexpr uint32_t kModelFadeFormatXNT = 14;

// The box: a cube of 0.8 on its one bone, turned so that three faces show.
constexpr const char* kModelFadeBox = "models/fadetest/box";
const Vec3 kModelFadeBoxAt{0.0f, 0.0f, 0.0f};
// The bar stands from -1 to 1 on its joint at the origin.
const Vec3 kModelFadeBarAt{0.0f, -1.0f, 0.0f};

bool ModelFadeIsClear(uint32_t c) {
    const int r = int((c >> 16) & 255), g = int((c >> 8) & 255), b = int(c & 255);
    return r <= 3 && g <= 3 && b >= 252;
}

// What a shot shows of the model.
struct ModelFadeCoverage {
    uint32_t drawn = 0;      // pixels not clear
    uint32_t outside = 0;    // drawn where the plain shot is clear
    uint32_t recoloured = 0; // drawn in another colour than the plain shot
};

ModelFadeCoverage CompareWithPlain(const std::vector<uint32_t>& shot, const std::vector<uint32_t>& plain) {
    ModelFadeCoverage c;
    for (size_t i = 0; i < shot.size() && i < plain.size(); ++i) {
        if (ModelFadeIsClear(shot[i])) continue;
        ++c.drawn;
        if (ModelFadeIsClear(plain[i]))
            ++c.outside;
        else if (shot[i] != plain[i])
            ++c.recoloured;
    }
    return c;
}

uint32_t CountDrawn(const std::vector<uint32_t>& shot) {
    uint32_t n = 0;
    for (uint32_t c : shot) n += ModelFadeIsClear(c) ? 0 : 1;
    return n;
}

// How much of the plain picture a shot keeps: whole; half (of a single
// surface); a part (of a closed body: more than half shows, the far side
// through the holes); nothing.
enum class ModelFadeKeeps { Whole, Half, Part, Nothing };

// The settings of one draw.
struct ModelFadeSetting {
    uint32_t effectFlags = 0;
    uint32_t pin13 = 0;
    bool controllerSet = false;
    float value = 0.0f;
};

class ModelFadeGlTest : public MaterialGlFixture {
protected:
    static void SetUpTestSuite() {
        namespace fs = std::filesystem;
        OpenMaterialFolder();
        const fs::path from(KYV_LAID_OUT_DATA);
        const fs::path to(s_folder->Data());
        std::error_code error;
        fs::copy_file(from / "materials/model.mmp", to / "materials/model.mmp",
                      fs::copy_options::overwrite_existing, error);
        fs::copy(from / "models", to / "models",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        WriteFixtures(to / "models/fadetest");
        BuildMaterialFolder();
    }

    // The card and the box, with one skin each.
    static void WriteFixtures(const std::filesystem::path& folder) {
        using namespace modeltool;
        std::filesystem::create_directories(folder);
        std::vector<VertexDesc> corners(4);
        for (int i = 0; i < 4; ++i) {
            corners[i].position[0] = (i & 1) ? 0.8f : -0.8f;
            corners[i].position[1] = (i & 2) ? 0.8f : -0.8f;
            corners[i].normal[2] = -1.0f;
        }
        ModelFileDesc card;
        card.meshes.push_back(MakeMesh(kModelFadeFormatXNT, corners, {0, 1, 2, 2, 1, 3}));
        card.skeleton.bones.push_back(ModelBoneDesc{"root"});
        std::string error;
        EXPECT_TRUE(SaveBytes((folder / "card.mdl").string(), WriteModel(card), &error)) << error;

        // Six faces of a cube of 0.8, each turned by 30 degrees about y and
        // then about x, so that the view sees three of them.
        const float c = 0.8660254f, h = 0.5f;
        auto turn = [&](const float p[3], float out[3]) {
            const float x = c * p[0] + h * p[2], z = -h * p[0] + c * p[2];
            out[0] = x;
            out[1] = c * p[1] - h * z;
            out[2] = h * p[1] + c * z;
        };
        std::vector<VertexDesc> vertices;
        std::vector<uint16_t> indices;
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side) {
                const uint16_t first = uint16_t(vertices.size());
                for (int corner = 0; corner < 4; ++corner) {
                    float p[3], n[3] = {0.0f, 0.0f, 0.0f};
                    p[axis] = side ? 0.4f : -0.4f;
                    p[(axis + 1) % 3] = (corner & 1) ? 0.4f : -0.4f;
                    p[(axis + 2) % 3] = (corner & 2) ? 0.4f : -0.4f;
                    n[axis] = side ? 1.0f : -1.0f;
                    VertexDesc v;
                    turn(p, v.position);
                    turn(n, v.normal);
                    vertices.push_back(v);
                }
                for (uint16_t i : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(first + i));
            }
        ModelFileDesc box;
        box.meshes.push_back(MakeMesh(kModelFadeFormatXNT, vertices, indices));
        box.skeleton.bones.push_back(ModelBoneDesc{"root"});
        EXPECT_TRUE(SaveBytes((folder / "box.mdl").string(), WriteModel(box), &error)) << error;
        for (const char* name : {"card.mdf", "box.mdf"})
            std::ofstream(folder / name) << "materials\n{\n    material model { param UserParam0_Float4 { "
                                            "default (0.3 0.7 0.2 1) } }\n}\n";
    }

    void SetUp() override {
        OpenMaterialDevice("fade", kModelFadeShotSize);
        if (!DeviceOpen()) return;
        m_manager = ModelManager::Create();
        ASSERT_NE(m_manager, nullptr);
        SetViewSetCamera(0, Vec3{});
        for (uint32_t c = 0; c < kSceneWrapCopies; ++c) SetWrapCopyOffset(c, Vec3{});
        // An orthographic view of x, y in -1..1 (y up), z inside the depth
        // range; in the shadow pass it stands for the light's view.
        Matrix4 m;
        m.m[0][0] = 1.0f;
        m.m[1][1] = 1.0f;
        m.m[2][2] = 0.05f;
        m.m[3][2] = 0.5f;
        PushViewProjMatrixNow(m);
    }

    void TearDown() override {
        m_instance.Release();
        ClearRenderQueue();
        if (m_manager) {
            m_manager->Shutdown();
            ModelManager::Destroy();
            m_manager = nullptr;
        }
        MaterialGlFixture::TearDown();
    }

    RenderModel* Load(const char* name) {
        RenderModel* model = m_manager->Get(name);
        EXPECT_NE(model, nullptr);
        EXPECT_FALSE(m_manager->LastWasDefault()) << name;
        return model;
    }

    // A fresh instance of the model with its first skin and the setting;
    // shadow: drawn as a caster the camera does not see (the shadow pass
    // alone).
    void Prepare(RenderModel* model, const ModelFadeSetting& s, bool shadow = false) {
        m_instance.Release();
        m_instance.SetModel(model);
        m_instance.SelectSkin(0);
        if (shadow) {
            m_instance.SetPin(PIN_ShadowCast, 1);
            m_instance.SetPin(PIN_NotDraw, 1);
        }
        if (s.effectFlags) m_instance.SetEffectFlags(s.effectFlags, ModelInstance::kEffectFadeModes);
        if (s.pin13) m_instance.SetPin(PIN_User2, s.pin13);
        if (s.controllerSet) m_instance.SetControllerValue(ModelInstance::kFadeController, s.value);
    }

    // The instance drawn through the immediate path at the model's place.
    std::vector<uint32_t> Shoot(RenderModel* model, const Vec3& at) {
        ClearNow(kModelFadeClear, 5);
        m_instance.Draw(BindPoseMovedBy(*model, at).data(), nullptr, true);
        SwapCommandBuffers();
        ExecuteCommands();
        return ReadBackRenderTarget();
    }

    std::vector<uint32_t> ShootWith(RenderModel* model, const Vec3& at, const ModelFadeSetting& s,
                                    bool shadow = false) {
        Prepare(model, s, shadow);
        return Shoot(model, at);
    }

    // Whole: the plain picture exactly; half: 30 to 70 % of its pixels, each
    // in its plain colour; nothing: the clear picture.
    static void ExpectKeeps(const std::vector<uint32_t>& shot, const std::vector<uint32_t>& plain,
                            ModelFadeKeeps keeps) {
        ASSERT_EQ(shot.size(), plain.size());
        const uint32_t total = CountDrawn(plain);
        ASSERT_GT(total, 500u) << "the plain model must fill a good part of the view";
        const ModelFadeCoverage c = CompareWithPlain(shot, plain);
        EXPECT_EQ(c.outside, 0u);
        switch (keeps) {
        case ModelFadeKeeps::Whole:
            EXPECT_TRUE(shot == plain) << c.drawn << " of " << total << " pixels drawn";
            break;
        case ModelFadeKeeps::Half:
            EXPECT_GE(c.drawn, total * 3 / 10) << "of " << total;
            EXPECT_LE(c.drawn, total * 7 / 10) << "of " << total;
            EXPECT_EQ(c.recoloured, 0u);
            break;
        case ModelFadeKeeps::Part:
            EXPECT_GE(c.drawn, total / 10) << "of " << total;
            EXPECT_LE(c.drawn, total * 9 / 10) << "of " << total;
            break;
        case ModelFadeKeeps::Nothing:
            EXPECT_EQ(c.drawn, 0u) << "of " << total;
            break;
        }
    }

    ModelManager* m_manager = nullptr;
    ModelInstance m_instance;
};

struct ModelFadeCase {
    const char* what;
    const char* model;
    ModelFadeSetting setting;
    ModelFadeKeeps keeps;
};

TEST_F(ModelFadeGlTest, TheFadeBitsOrPinWithControllerOneKeepTheShareOfPixelsAboveTheValue) {
    if (!DeviceOpen()) return;
    using K = ModelFadeKeeps;
    const char* card = kModelFadeCard;
    const ModelFadeCase cases[] = {
        {"controller 1 alone changes nothing", card, {0, 0, true, 0.5f}, K::Whole},
        {"controller 1 at 1 alone changes nothing", card, {0, 0, true, 1.0f}, K::Whole},
        {"the fading bit without controller 1", card, {kModelFadeCreature, 0, false, 0.0f}, K::Whole},
        {"fading at 0", card, {kModelFadeCreature, 0, true, 0.0f}, K::Whole},
        {"fading at 0.5", card, {kModelFadeCreature, 0, true, 0.5f}, K::Half},
        {"fading at 1", card, {kModelFadeCreature, 0, true, 1.0f}, K::Nothing},
        {"fading past 1", card, {kModelFadeCreature, 0, true, 1.5f}, K::Nothing},
        {"fading at NaN", card, {kModelFadeCreature, 0, true, kModelFadeNaN}, K::Whole},
        {"swarm-isolated, controller 1 at 0", card, {kModelFadeSwarm, 0, true, 0.0f}, K::Whole},
        {"dissolving at -0.1", card, {kModelFadeSwarm, 0, true, -0.1f}, K::Whole},
        {"dissolving at 0.5", card, {kModelFadeSwarm, 0, true, 0.5f}, K::Half},
        {"dissolving at 1", card, {kModelFadeSwarm, 0, true, 1.0f}, K::Nothing},
        {"both bits at 0.5", card, {kModelFadeSwarm | kModelFadeCreature, 0, true, 0.5f}, K::Half},
        {"corpse pin at -0.1", card, {0, 1, true, -0.1f}, K::Whole},
        {"corpse pin at 0.5", card, {0, 1, true, 0.5f}, K::Half},
        {"corpse pin 3 at 1", card, {0, 3, true, 1.0f}, K::Nothing},
        {"box alone with controller 1", kModelFadeBox, {0, 0, true, 0.5f}, K::Whole},
        {"box fading at 0.5", kModelFadeBox, {kModelFadeCreature, 0, true, 0.5f}, K::Part},
        {"box fading at 1", kModelFadeBox, {kModelFadeCreature, 0, true, 1.0f}, K::Nothing},
        {"skinned bar fading at 0.5", "models/demo/twobone", {kModelFadeCreature, 0, true, 0.5f}, K::Part},
        {"skinned bar fading at 1", "models/demo/twobone", {kModelFadeCreature, 0, true, 1.0f}, K::Nothing},
    };
    for (const char* name : {kModelFadeCard, kModelFadeBox, "models/demo/twobone"}) {
        RenderModel* model = Load(name);
        ASSERT_NE(model, nullptr);
        const std::string n = name;
        const Vec3 at = n == kModelFadeCard  ? kModelFadeCardAt
                        : n == kModelFadeBox ? kModelFadeBoxAt
                                             : kModelFadeBarAt;
        const std::vector<uint32_t> plain = ShootWith(model, at, {});
        for (const ModelFadeCase& c : cases) {
            if (n != c.model) continue;
            SCOPED_TRACE(c.what);
            ExpectKeeps(ShootWith(model, at, c.setting), plain, c.keeps);
            EXPECT_EQ(m_instance.IsDrawnFading(), c.keeps != K::Whole);
        }
    }
}

// The noise belongs to the model: the same value keeps the same pixels at
// every draw, and a higher value keeps a part of what a lower one keeps.
TEST_F(ModelFadeGlTest, TheNoiseIsFixedAndAHigherValueKeepsASubsetOfTheLowerOnesPixels) {
    if (!DeviceOpen()) return;
    RenderModel* box = Load(kModelFadeBox);
    ASSERT_NE(box, nullptr);
    Prepare(box, {kModelFadeCreature, 0, true, 0.3f});
    const std::vector<uint32_t> low = Shoot(box, kModelFadeBoxAt);
    EXPECT_TRUE(Shoot(box, kModelFadeBoxAt) == low) << "a second draw moved the noise";
    m_instance.SetControllerValue(ModelInstance::kFadeController, 0.7f);
    const std::vector<uint32_t> high = Shoot(box, kModelFadeBoxAt);
    const ModelFadeCoverage c = CompareWithPlain(high, low);
    EXPECT_GT(c.drawn, 0u);
    EXPECT_LT(c.drawn, CountDrawn(low));
    EXPECT_EQ(c.outside, 0u);
    // Moved elsewhere, the model keeps its pattern.
    const Vec3 moved{kModelFadeBoxAt.x + 0.25f, kModelFadeBoxAt.y, kModelFadeBoxAt.z};
    const std::vector<uint32_t> there = Shoot(box, moved);
    const uint32_t shift = uint32_t(0.25f * 0.5f * kModelFadeShotSize);
    std::vector<uint32_t> back(there.size(), kModelFadeClear & 0xFFFFFFu);
    for (uint32_t y = 0; y < kModelFadeShotSize; ++y)
        for (uint32_t x = shift; x < kModelFadeShotSize; ++x)
            back[size_t(y) * kModelFadeShotSize + x - shift] = there[size_t(y) * kModelFadeShotSize + x];
    // Edge pixels may round otherwise; a noise of the place would change
    // half of them.
    uint32_t differ = 0;
    for (size_t i = 0; i < back.size(); ++i)
        differ += ModelFadeIsClear(back[i]) != ModelFadeIsClear(high[i]) ? 1 : 0;
    EXPECT_LE(differ, CountDrawn(high) / 50) << "the pattern changed with the place";
}

// The renderer takes the fade bits' changes and follows the bits and the
// value from draw to draw; other effect changes stay for their reader.
TEST_F(ModelFadeGlTest, FadingFollowsTheBitsAndTheValueFromDrawToDraw) {
    if (!DeviceOpen()) return;
    RenderModel* card = Load(kModelFadeCard);
    ASSERT_NE(card, nullptr);
    const std::vector<uint32_t> plain = ShootWith(card, kModelFadeCardAt, {});

    Prepare(card, {kModelFadeCreature, 0, true, 0.5f});
    m_instance.SetHighlighted(true);
    const std::vector<uint32_t> half = Shoot(card, kModelFadeCardAt);
    ExpectKeeps(half, plain, ModelFadeKeeps::Half);
    EXPECT_EQ(m_instance.GetEffectChangedMask(), ModelInstance::kEffectHighlight);

    m_instance.SetEffectFlags(0, ModelInstance::kEffectFadeModes);
    ExpectKeeps(Shoot(card, kModelFadeCardAt), plain, ModelFadeKeeps::Whole);
    EXPECT_FALSE(m_instance.IsDrawnFading());

    // The dissolve's bit, the same value: the same pixels.
    m_instance.SetEffectFlags(kModelFadeSwarm, ModelInstance::kEffectFadeModes);
    EXPECT_TRUE(Shoot(card, kModelFadeCardAt) == half);

    // The value alone moves it back to the plain techniques and on.
    m_instance.SetControllerValue(ModelInstance::kFadeController, 0.0f);
    ExpectKeeps(Shoot(card, kModelFadeCardAt), plain, ModelFadeKeeps::Whole);
    m_instance.SetControllerValue(ModelInstance::kFadeController, 1.0f);
    ExpectKeeps(Shoot(card, kModelFadeCardAt), plain, ModelFadeKeeps::Nothing);

    // A pin set by the game with the bits cleared keeps it fading; User2
    // of the material instances says only whether it fades.
    m_instance.SetEffectFlags(0, ModelInstance::kEffectFadeModes);
    m_instance.SetPin(PIN_User2, 2);
    ExpectKeeps(Shoot(card, kModelFadeCardAt), plain, ModelFadeKeeps::Nothing);
    ASSERT_GT(m_instance.GetMaterialInstanceCount(), 0u);
    EXPECT_EQ(GetPinBits(m_instance.GetMaterialInstance(0)->pins, PIN_User2), 1u);
    m_instance.SetPin(PIN_User2, 0);
    ExpectKeeps(Shoot(card, kModelFadeCardAt), plain, ModelFadeKeeps::Whole);
    EXPECT_EQ(GetPinBits(m_instance.GetMaterialInstance(0)->pins, PIN_User2), 0u);
}

// The shadow pass writes the caster's nearness where the caster is (blue 0):
// a fading caster writes the same share of its shadow as it draws.
TEST_F(ModelFadeGlTest, TheShadowPassDiscardsTheSamePixelsAsTheDraw) {
    if (!DeviceOpen()) return;
    RenderModel* card = Load(kModelFadeCard);
    ASSERT_NE(card, nullptr);
    const std::vector<uint32_t> plain = ShootWith(card, kModelFadeCardAt, {}, true);
    const uint32_t drawnPlain = CountDrawn(ShootWith(card, kModelFadeCardAt, {}));
    ASSERT_NEAR(double(CountDrawn(plain)), double(drawnPlain), drawnPlain / 100.0)
        << "the caster covers what the draw covers";
    const std::vector<uint32_t> drawnHalf =
        ShootWith(card, kModelFadeCardAt, {kModelFadeCreature, 0, true, 0.5f});
    const struct {
        const char* what;
        ModelFadeSetting setting;
        ModelFadeKeeps keeps;
    } cases[] = {
        {"controller 1 alone", {0, 0, true, 1.0f}, ModelFadeKeeps::Whole},
        {"swarm-isolated", {kModelFadeSwarm, 0, true, 0.0f}, ModelFadeKeeps::Whole},
        {"fading at 0.5", {kModelFadeCreature, 0, true, 0.5f}, ModelFadeKeeps::Half},
        {"corpse pin at 0.5", {0, 1, true, 0.5f}, ModelFadeKeeps::Half},
        {"fading at 1", {kModelFadeCreature, 0, true, 1.0f}, ModelFadeKeeps::Nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint32_t> shadow = ShootWith(card, kModelFadeCardAt, c.setting, true);
        ExpectKeeps(shadow, plain, c.keeps);
        if (c.keeps == ModelFadeKeeps::Half) {
            // The shadow has a hole wherever the drawn model has one.
            uint32_t differ = 0;
            for (size_t i = 0; i < shadow.size(); ++i)
                differ += ModelFadeIsClear(shadow[i]) != ModelFadeIsClear(drawnHalf[i]) ? 1 : 0;
            EXPECT_LE(differ, drawnPlain / 100);
        }
    }
}

// Through the render queue: near, the opacity pass; past the fade start of
// its draw distance, the transparency pass. Both fade alike.
TEST_F(ModelFadeGlTest, TheRenderQueueFadesTheOpaqueAndTheBlendedDraw) {
    if (!DeviceOpen()) return;
    RenderModel* card = Load(kModelFadeCard);
    ASSERT_NE(card, nullptr);
    SetViewSetCamera(0, Vec3{kModelFadeCardAt.x, kModelFadeCardAt.y, kModelFadeCardAt.z - 10.0f});
    RenderGlobals& globals = Globals();
    gfx::Device* device = globals.device;
    ASSERT_NE(globals.sceneColor, nullptr);
    auto queued = [&](float drawDistanceSq) {
        ClearRenderQueue();
        EXPECT_EQ(device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        ClearNow(kModelFadeClear, 5);
        const SceneItemView item{1u, drawDistanceSq};
        m_instance.Draw(BindPoseMovedBy(*card, kModelFadeCardAt).data(), &item, false);
        DrawRenderQueue(0);
        return ReadBackSceneColor();
    };
    // 100 from the camera: opaque under 0.64 x 1e6, blended past 0.64 x 120.
    for (const float distance : {1.0e6f, 120.0f}) {
        SCOPED_TRACE(distance);
        Prepare(card, {});
        const uint32_t plain = CountDrawn(queued(distance));
        ASSERT_GT(plain, 500u);
        Prepare(card, {kModelFadeCreature, 0, true, 0.5f});
        const uint32_t half = CountDrawn(queued(distance));
        EXPECT_GE(half, plain * 3 / 10);
        EXPECT_LE(half, plain * 7 / 10);
        m_instance.SetControllerValue(ModelInstance::kFadeController, 1.0f);
        EXPECT_EQ(CountDrawn(queued(distance)), 0u);
    }
}

// A projector lights the kept pixels of a fading model and nothing where its
// pixels were discarded: behind the holes there is only the clear colour.
TEST_F(ModelFadeGlTest, AProjectorLightsOnlyThePixelsKept) {
    if (!DeviceOpen()) return;
    RenderModel* card = Load(kModelFadeCard);
    ASSERT_NE(card, nullptr);
    Texture* image = nullptr;
    AssignTexture(image, LoadTexture("textures/misc/no_texture", kMipNone));
    ASSERT_NE(image, nullptr);
    // From (0, 0, -5) along +z, its image spread over x and y in -1..1 at
    // the card, red.
    const Vector4 rows[4] = {{1.0f, 0.0f, 0.0f, 0.0f},
                             {0.0f, 1.0f, 0.0f, 0.0f},
                             {0.0f, 0.0f, 1.0f, 5.0f},
                             {2.5f, 2.5f, 1.0f / 99.0f, -1.0f / 99.0f}};
    const Vector4 colors[1] = {{1.0f, 0.0f, 0.0f, 1.0f}};
    Texture* const samplers[1] = {image};
    ProjectedLights lights;
    lights.count = 1;
    lights.samplers = samplers;
    lights.lights = rows;
    lights.colors = colors;

    Prepare(card, {kModelFadeCreature, 0, true, 0.5f});
    const std::vector<uint32_t> unlit = Shoot(card, kModelFadeCardAt);
    m_instance.SetProjectedLights(lights);
    const std::vector<uint32_t> lit = Shoot(card, kModelFadeCardAt);
    ASSERT_EQ(lit.size(), unlit.size());
    uint32_t holesLit = 0, brightened = 0;
    for (size_t i = 0; i < lit.size(); ++i) {
        if (ModelFadeIsClear(unlit[i]))
            holesLit += ModelFadeIsClear(lit[i]) ? 0 : 1;
        else
            brightened += lit[i] != unlit[i] ? 1 : 0;
    }
    EXPECT_EQ(holesLit, 0u);
    EXPECT_GT(brightened, CountDrawn(unlit) / 4) << "the projector lit the card";
    m_instance.Release();
    AssignTexture(image, nullptr);
}

} // namespace
} // namespace kyv::rend::test

#endif
