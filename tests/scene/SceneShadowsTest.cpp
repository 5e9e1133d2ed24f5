// Shadow set-up over the two-zone level loaded from memory: the fit of the
// shadow projection to the casters, the light along the view, the marks and
// frame pins of casters outside the view, wrap copies, the cloud's limits
// and the cases that must leave the shadow data alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Timer.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "render/RenderDevice.h"
#include "tests/scene/SceneTestSupport.h"

namespace kyv {
namespace {

using test::CvarOverride;

// The default sun: 155 degrees from straight up, 40 degrees around.
const Vec3 kLight{std::sin(155.0f * 3.14159265f / 180.0f) * std::sin(40.0f * 3.14159265f / 180.0f),
                  std::cos(155.0f * 3.14159265f / 180.0f),
                  std::sin(155.0f * 3.14159265f / 180.0f) * std::cos(40.0f * 3.14159265f / 180.0f)};

Camera MakeShadowsCamera(const Vec3& position, const Vec3& target) {
    Camera camera;
    camera.m_position = position;
    camera.m_target = target;
    camera.m_changed = 1;
    return camera;
}

using test::BoxAround;

// (p, 1) x m divided by w.
Vec3 Project(const Matrix4& m, const Vec3& p) {
    float out[4];
    for (int c = 0; c < 4; ++c) out[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

bool AllFinite(const Matrix4& m) {
    for (const auto& row : m.m)
        for (float value : row)
            if (!std::isfinite(value)) return false;
    return true;
}

bool HasFramePin(const ModelInstance& instance, uint32_t pin) {
    return (instance.GetFramePinMask() & rend::PinFieldMask(pin)) != 0 &&
           rend::GetPinBits(instance.GetFramePins(), pin) == 1;
}

class SceneShadowsTest : public test::SceneMemoryFixture {
protected:
    void SetUp() override {
        SceneMemoryFixture::SetUp();
        ASSERT_TRUE(test::LoadInMemory(test::MakeTwoZoneLevel()));
    }
    void TearDown() override {
        for (auto& instance : m_instances) instance->Release();
        SceneMemoryFixture::TearDown();
    }

    // Wrap copies only where a test asks for them.
    CvarOverride m_noWrap{"wrap_enable", "0"};

    Scene& S() { return GetScene(); }

    // A live item over the box with a model instance of its own (no model).
    uint16_t PlaceCaster(const BoundingBox& box, bool casts = true) {
        const uint16_t handle = S().CreateItem(0, 0);
        EXPECT_GE(handle, kFirstLiveItem);
        m_instances.push_back(std::make_unique<ModelInstance>());
        SceneItem* item = S().GetItem(handle);
        item->m_litObject = m_instances.back().get();
        item->m_castsShadow = casts ? 1 : 0;
        S().SetItemBounds(box, handle, (box.min + box.max) * 0.5f);
        return handle;
    }
    ModelInstance& Instance(uint16_t handle) { return *S().GetItem(handle)->m_litObject; }

    void See(Camera& camera) {
        Camera* cameras[1] = {&camera};
        S().UpdateVisibility(cameras, 1);
    }

    // Recognisable shadow data in view set 0.
    void FillShadowData() {
        SceneViewData& data = S().m_viewData;
        for (auto& row : data.shadowMatrix[0].m)
            for (float& value : row) value = 3.0f;
        data.shadowTexMatrix[0] = data.shadowMatrix[0];
        data.shadowParams[0][0] = 9.0f;
        data.shadowActive[0] = 1;
        S().m_maxCastPts = 12345;
    }
    void ExpectShadowDataKept() {
        const SceneViewData& data = S().m_viewData;
        for (const auto& row : data.shadowMatrix[0].m)
            for (float value : row) EXPECT_EQ(value, 3.0f);
        for (const auto& row : data.shadowTexMatrix[0].m)
            for (float value : row) EXPECT_EQ(value, 3.0f);
        EXPECT_EQ(data.shadowParams[0][0], 9.0f);
    }

    // Every corner of the boxes maps into [-1, 1]^2 x [0, 1]; with `tight`
    // the boxes also reach every bound (the fit wastes no room).
    void ExpectFitted(const std::vector<BoundingBox>& boxes, bool tight) {
        const Matrix4& shadow = S().m_viewData.shadowMatrix[0];
        Vec3 lo{1e30f, 1e30f, 1e30f};
        Vec3 hi{-1e30f, -1e30f, -1e30f};
        for (const BoundingBox& box : boxes) {
            for (int k = 0; k < 8; ++k) {
                const Vec3 p = Project(shadow, box.GetCorner(k));
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
        }
        constexpr float kSlack = 1e-3f;
        EXPECT_GE(lo.x, -1.0f - kSlack);
        EXPECT_LE(hi.x, 1.0f + kSlack);
        EXPECT_GE(lo.y, -1.0f - kSlack);
        EXPECT_LE(hi.y, 1.0f + kSlack);
        EXPECT_GE(lo.z, -kSlack);
        EXPECT_LE(hi.z, 1.0f + kSlack);
        if (!tight) return;
        EXPECT_NEAR(lo.x, -1.0f, kSlack);
        EXPECT_NEAR(hi.x, 1.0f, kSlack);
        EXPECT_NEAR(lo.y, -1.0f, kSlack);
        EXPECT_NEAR(hi.y, 1.0f, kSlack);
        EXPECT_NEAR(lo.z, 0.0f, kSlack);
        EXPECT_NEAR(hi.z, 1.0f, kSlack);
    }

    void ExpectUsableShadowData(const Camera& camera) {
        const SceneViewData& data = S().m_viewData;
        EXPECT_EQ(data.shadowActive[0], 1);
        EXPECT_TRUE(AllFinite(data.shadowMatrix[0]));
        EXPECT_TRUE(AllFinite(data.shadowTexMatrix[0]));
        for (float value : data.shadowParams[0]) EXPECT_TRUE(std::isfinite(value));
        EXPECT_TRUE(std::isfinite(data.shadowStep[0][0]) && std::isfinite(data.shadowStep[0][1]));
        EXPECT_GE(data.shadowParams[0][0], 1e-7f);
        EXPECT_LE(data.shadowParams[0][0], 0.001f);
        EXPECT_FLOAT_EQ(data.shadowParams[0][2], 1.0f / (70.0f * 70.0f));
        EXPECT_EQ(data.shadowParams[0][3], 50.0f);
        EXPECT_EQ(data.shadowEye[0], camera.m_position);
    }

    std::vector<std::unique_ptr<ModelInstance>> m_instances;
};

TEST_F(SceneShadowsTest, ProjectionFitsTheCastersSeenFromAnyDirection) {
    struct Case {
        const char* name;
        Vec3 position;
        Vec3 direction;
        // The fit reaches every bound. Not with the light along the view: the
        // warp distance is then so large that the depths along the warp axis
        // round together, and only finite values inside the bounds are asked.
        bool tight;
    };
    const Case cases[] = {
        {"along +X", {1, 5, 5}, {1, 0, 0}, true},
        {"oblique", {1, 5, 5}, {0.8f, -0.2f, 0.3f}, true},
        // From the east zone through the portal into the west zone.
        {"along -X through the portal", {19, 5, 5}, {-1, 0, 0}, true},
        // sin of the angle to the light is 0: the warp must stay finite.
        {"along the light", {3, 9.5f, 2}, kLight, false},
        {"against the light", {6, 1, 6}, -kLight, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec3 direction = c.direction;
        direction.Normalize();
        // Three casters on the view axis, each wholly inside the view (the
        // zones are 10 high: closer together when looking up or down).
        const float steep[3] = {2.5f, 5.0f, 8.0f};
        const float level[3] = {3.0f, 6.0f, 12.0f};
        std::vector<BoundingBox> boxes;
        std::vector<uint16_t> handles;
        for (float t : std::fabs(direction.y) > 0.5f ? steep : level) {
            boxes.push_back(BoxAround(c.position + direction * t, 0.4f));
            handles.push_back(PlaceCaster(boxes.back()));
        }
        Camera camera = MakeShadowsCamera(c.position, c.position + direction * 10.0f);
        See(camera);
        for (uint16_t handle : handles) EXPECT_TRUE(S().IsItemVisible(handle, 1u)) << handle;
        // Six whole faces of four corners per caster.
        EXPECT_EQ(S().m_maxCastPts, 3u * 24u);
        ExpectUsableShadowData(camera);
        ExpectFitted(boxes, c.tight);
        for (uint16_t handle : handles) S().ReleaseItem(handle);
    }
}

// The bias, shadow step and depth scale recomputed in double from the camera,
// the sun and the stored shadow matrix: the warp axis is rebuilt from the
// light-space basis, its near end w1 and the point one unit further along,
// w2, are projected by the stored matrix and compared with the stored values.
TEST_F(SceneShadowsTest, BiasStepAndDepthScaleFollowTheWarpAxis) {
    struct Case {
        const char* name;
        Vec3 position;
        Vec3 direction;
    };
    const Case cases[] = {
        {"along +X", {1, 5, 5}, {1, 0, 0}},
        {"oblique", {1, 5, 5}, {0.8f, -0.2f, 0.3f}},
    };
    using D3 = std::array<double, 3>;
    auto dot = [](const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto unit = [&dot](const D3& a) {
        const double length = std::sqrt(dot(a, a));
        return D3{a[0] / length, a[1] / length, a[2] / length};
    };
    const double kPi = 3.14159265358979323846;
    const double theta = 155.0 * kPi / 180.0;
    const double phi = 40.0 * kPi / 180.0;
    const D3 light{std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi)};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec3 direction = c.direction;
        direction.Normalize();
        std::vector<BoundingBox> boxes;
        std::vector<uint16_t> handles;
        for (float t : {3.0f, 6.0f}) {
            boxes.push_back(BoxAround(c.position + direction * t, 0.4f));
            handles.push_back(PlaceCaster(boxes.back()));
        }
        Camera camera = MakeShadowsCamera(c.position, c.position + direction * 10.0f);
        See(camera);
        // Whole boxes: the cloud is their corners.
        ASSERT_EQ(S().m_maxCastPts, 2u * 24u);
        const SceneViewData& data = S().m_viewData;
        ASSERT_EQ(data.shadowActive[0], 1);

        // View space: rows 0-2 of the view matrix rotate, row 3 translates.
        Matrix4 view;
        camera.GetViewMatrix(view);
        auto toView = [&view](const D3& p, bool point) {
            D3 out{};
            for (int col = 0; col < 3; ++col) {
                out[col] = p[0] * view.m[0][col] + p[1] * view.m[1][col] + p[2] * view.m[2][col];
                if (point) out[col] += view.m[3][col];
            }
            return out;
        };
        // Light-space basis in view space: across, along the light, up.
        const D3 lv = toView(light, false);
        const D3 left = unit({-lv[1], lv[0], 0.0});
        const D3 up = unit({lv[1] * left[2] - lv[2] * left[1], lv[2] * left[0] - lv[0] * left[2],
                            lv[0] * left[1] - lv[1] * left[0]});
        auto toLight = [&](const D3& p) {
            const D3 v = toView(p, true);
            return D3{dot(v, left), dot(v, lv), dot(v, up)};
        };
        D3 lo{1e300, 1e300, 1e300};
        D3 hi{-1e300, -1e300, -1e300};
        std::vector<D3> cloud;
        for (const BoundingBox& box : boxes) {
            for (int k = 0; k < 8; ++k) {
                const Vec3 corner = box.GetCorner(k);
                cloud.push_back(toLight({corner.x, corner.y, corner.z}));
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], cloud.back()[a]);
                    hi[a] = std::max(hi[a], cloud.back()[a]);
                }
            }
        }
        // Warp distance and the translation of the warped basis.
        const D3 d = unit({camera.m_target.x - camera.m_position.x, camera.m_target.y - camera.m_position.y,
                           camera.m_target.z - camera.m_position.z});
        const double cosGamma = dot(light, d);
        const double sinGamma = std::sqrt(1.0 - cosGamma * cosGamma);
        const double zn = camera.m_nearPlane / sinGamma;
        const double n = (zn + std::sqrt(zn * (zn + (hi[2] - lo[2]) * sinGamma))) / sinGamma;
        const D3 shift{0.0, -(lo[1] + hi[1]) / 2.0, n + 35.0 - lo[2]};
        double znear = 1e300;
        for (const D3& p : cloud) znear = std::min(znear, p[2] + shift[2]);

        // Back from warped light space to the world: the view rotation is
        // orthonormal, so its transpose undoes it.
        auto toWorld = [&](double z) {
            const D3 l{-shift[0], -shift[1], z - shift[2]};
            D3 v{};
            for (int a = 0; a < 3; ++a) v[a] = l[0] * left[a] + l[1] * lv[a] + l[2] * up[a] - view.m[3][a];
            D3 w{};
            for (int r = 0; r < 3; ++r)
                w[r] = v[0] * view.m[r][0] + v[1] * view.m[r][1] + v[2] * view.m[r][2];
            return w;
        };
        const Matrix4& shadow = data.shadowMatrix[0];
        auto project = [&shadow](const D3& p) {
            std::array<double, 4> out{};
            for (int col = 0; col < 4; ++col)
                out[col] = p[0] * shadow.m[0][col] + p[1] * shadow.m[1][col] + p[2] * shadow.m[2][col] +
                           shadow.m[3][col];
            return out;
        };
        const auto p1 = project(toWorld(znear));
        const auto p2 = project(toWorld(znear + 1.0));
        const double delta = p2[2] / p2[3] - p1[2] / p1[3];
        const double bias = std::clamp(0.00002 * std::exp(62.27 * delta), 1e-7, 0.001);
        const double stepX = p2[0] / p2[3] - p1[0] / p1[3];
        const double stepY = p2[1] / p2[3] - p1[1] / p1[3];
        const double depthScale = 1.0 / (p2[2] - p1[2]);
        // The warp axis runs across the light, so the depth stays put along
        // it and the bias sits at its base value, well inside its clamp; the
        // step runs along the map's y axis.
        EXPECT_NEAR(delta, 0.0, 1e-5);
        ASSERT_GT(std::fabs(stepY), 0.1);
        ASSERT_GT(std::fabs(depthScale), 0.1);
        // Relative to the size of the value, or of the step for its x, which
        // is zero up to the float rounding of the stored matrix.
        EXPECT_NEAR(data.shadowParams[0][0], bias, 1e-3 * bias);
        EXPECT_NEAR(data.shadowStep[0][0], stepX, 1e-4 * std::fabs(stepY));
        EXPECT_NEAR(data.shadowStep[0][1], stepY, 1e-4 * std::fabs(stepY));
        EXPECT_NEAR(data.shadowParams[0][1], depthScale, 1e-4 * std::fabs(depthScale));
        for (uint16_t handle : handles) S().ReleaseItem(handle);
    }
}

TEST_F(SceneShadowsTest, TextureMatrixIsTheShadowMatrixWithTheHalfTexelOffset) {
    const BoundingBox box = BoxAround({5, 5, 5}, 0.4f);
    PlaceCaster(box);
    Camera camera = MakeShadowsCamera({1, 5, 5}, {9, 5, 5});
    struct Case {
        const char* resolution;
        float offset;
    };
    // A resolution below one texel is taken as one.
    const Case cases[] = {{"768", 0.5f + 0.5f / 768.0f}, {"512", 0.5f + 0.5f / 512.0f}, {"0", 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        CvarOverride resolution("r_shadowTexResolution", c.resolution);
        See(camera);
        const SceneViewData& data = S().m_viewData;
        ASSERT_EQ(data.shadowActive[0], 1);
        for (int k = 0; k < 8; ++k) {
            const Vec3 shadow = Project(data.shadowMatrix[0], box.GetCorner(k));
            const Vec3 texture = Project(data.shadowTexMatrix[0], box.GetCorner(k));
            EXPECT_NEAR(texture.x, 0.5f * shadow.x + c.offset, 1e-5f);
            EXPECT_NEAR(texture.y, -0.5f * shadow.y + c.offset, 1e-5f);
            EXPECT_NEAR(texture.z, shadow.z, 1e-5f);
        }
    }
}

TEST_F(SceneShadowsTest, DrawShadowsOffLeavesEverythingAsItWas) {
    const uint16_t seen = PlaceCaster(BoxAround({5, 5, 5}, 0.4f));
    const uint16_t upLight = PlaceCaster(BoxAround({3.5f, 9, 3.5f}, 0.4f));
    Camera camera = MakeShadowsCamera({1, 5, 5}, {9, 5, 5});
    FillShadowData();
    CvarOverride off("g_drawShadows", "0");
    See(camera);
    ExpectShadowDataKept();
    EXPECT_EQ(S().m_viewData.shadowActive[0], 1);
    EXPECT_EQ(S().m_maxCastPts, 12345u);
    EXPECT_TRUE(S().IsItemVisible(seen, 1u));
    EXPECT_FALSE(S().IsItemVisible(upLight, 0x3Fu));
    for (uint16_t handle : {seen, upLight}) EXPECT_EQ(Instance(handle).GetFramePinMask(), 0u) << handle;
}

TEST_F(SceneShadowsTest, NothingInRangeClearsActiveAndKeepsTheMatrices) {
    // Seen but not casting; casting without a model instance; released;
    // casting behind the camera, where the light carries no shadow into the
    // view.
    const uint16_t quiet = PlaceCaster(BoxAround({5, 5, 5}, 0.4f), false);
    const uint16_t bare = PlaceCaster(BoxAround({6, 5, 5}, 0.4f));
    S().GetItem(bare)->m_litObject = nullptr;
    const uint16_t released = PlaceCaster(BoxAround({7, 5, 5}, 0.4f));
    ModelInstance& releasedInstance = Instance(released);
    S().ReleaseItem(released);
    const uint16_t behind = PlaceCaster(BoxAround({8, 2, 2}, 0.4f));
    Camera camera = MakeShadowsCamera({9.5f, 5, 5}, {18, 5, 5});
    FillShadowData();
    See(camera);
    EXPECT_EQ(S().m_viewData.shadowActive[0], 0);
    EXPECT_EQ(S().m_maxCastPts, 0u);
    ExpectShadowDataKept();
    EXPECT_FALSE(S().IsItemVisible(behind, 0x3Fu));
    EXPECT_EQ(Instance(quiet).GetFramePinMask(), 0u);
    EXPECT_EQ(Instance(behind).GetFramePinMask(), 0u);
    EXPECT_EQ(releasedInstance.GetFramePinMask(), 0u);
}

TEST_F(SceneShadowsTest, UpLightCasterOutOfViewIsMarkedAndHiddenOnlyWithOneView) {
    struct Case {
        const char* name;
        const char* splitScreen;
        uint32_t views;
        bool notDraw;
    };
    const Case cases[] = {{"one view", "0", 1, true}, {"split screen", "1", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvarOverride split("r_splitScreenMode", c.splitScreen);
        // Above the view; the sun (down, towards +X and +Z) carries its
        // shadow into it.
        const uint16_t upLight = PlaceCaster(BoxAround({3.5f, 9, 3.5f}, 0.4f));
        const uint16_t seen = PlaceCaster(BoxAround({5, 5, 5}, 0.4f));
        Camera first = MakeShadowsCamera({1, 5, 5}, {9, 5, 5});
        Camera second = MakeShadowsCamera({1, 5, 5}, {9, 5, 5});
        Camera* cameras[2] = {&first, &second};
        S().UpdateVisibility(cameras, c.views);
        // Marked for copy 0 of each view set, by the shadow set-up only.
        const uint32_t expected = c.views == 2 ? 0x41u : 0x1u;
        const SceneItem& item = *S().GetItem(upLight);
        ASSERT_EQ(item.m_viewFrame, S().GetVisibilityFrame());
        EXPECT_EQ(item.m_viewMask, expected);
        EXPECT_TRUE(HasFramePin(Instance(upLight), rend::PIN_ShadowCast));
        EXPECT_EQ(HasFramePin(Instance(upLight), rend::PIN_NotDraw), c.notDraw);
        EXPECT_EQ(Instance(upLight).GetFramePinFrame(), int32_t(GetFrameCounter()));
        // A caster in view casts and is drawn.
        EXPECT_TRUE(HasFramePin(Instance(seen), rend::PIN_ShadowCast));
        EXPECT_FALSE(HasFramePin(Instance(seen), rend::PIN_NotDraw));
        EXPECT_EQ(S().m_maxCastPts, 2u * 24u);
        EXPECT_EQ(S().m_viewData.shadowActive[0], 1);
        if (c.views == 2) {
            EXPECT_EQ(S().m_viewData.shadowActive[1], 1);
        }
        S().ReleaseItem(upLight);
        S().ReleaseItem(seen);
    }
}

TEST_F(SceneShadowsTest, CasterSeenThroughAWrapCopyCastsFromTheCopy) {
    CvarOverride wrap("wrap_enable", "1");
    S().SetWrapFromBounds(2.0f);
    // Above the real view, but in view of the copies one world along -X.
    const BoundingBox box{Vec3{2, 8.5f, 1}, Vec3{3, 9.5f, 2}};
    const uint16_t handle = PlaceCaster(box);
    Camera camera = MakeShadowsCamera({1, 5, 5}, {9, 5, 5});
    See(camera);
    const SceneItem& item = *S().GetItem(handle);
    ASSERT_EQ(item.m_viewFrame, S().GetVisibilityFrame());
    ASSERT_EQ(item.m_viewMask & 1u, 0u);
    ASSERT_NE(item.m_viewMask & 0x3Eu, 0u);
    const float* offset = S().GetItemWrapOffset(0, handle);
    const Vec3 shift{offset[0], offset[1], offset[2]};
    ASSERT_NE(shift, Vec3{});
    // The copy lies wholly in the shadowed view: its six faces, nothing of
    // the item's own place.
    EXPECT_EQ(S().m_maxCastPts, 24u);
    ExpectUsableShadowData(camera);
    ExpectFitted({BoundingBox{box.min + shift, box.max + shift}}, true);
    EXPECT_FALSE(HasFramePin(Instance(handle), rend::PIN_NotDraw));
}

TEST_F(SceneShadowsTest, ManyCastersFillTheCloudWithoutOverrun) {
    // Boxes of every size around and across the shadowed region, so items
    // admitted near the limit bring clipped faces of many points.
    uint32_t seed = 12345u;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
    };
    std::vector<uint16_t> handles;
    for (int i = 0; i < 200; ++i) {
        const Vec3 centre{next(0, 20), next(0, 10), next(0, 10)};
        const Vec3 half{next(0.05f, 6), next(0.05f, 6), next(0.05f, 6)};
        handles.push_back(PlaceCaster(BoundingBox{centre - half, centre + half}));
    }
    Camera camera = MakeShadowsCamera({1, 5, 5}, {19, 5, 5});
    See(camera);
    const uint32_t stored = S().m_maxCastPts;
    EXPECT_GE(stored, 4048u);
    EXPECT_LE(stored, 4096u);
    ExpectUsableShadowData(camera);
    // Admission stops at 4048 points: the last items never got their turn.
    uint32_t casting = 0;
    for (uint16_t handle : handles) casting += HasFramePin(Instance(handle), rend::PIN_ShadowCast) ? 1 : 0;
    EXPECT_GT(casting, 0u);
    EXPECT_LT(casting, handles.size());
    EXPECT_FALSE(HasFramePin(Instance(handles.back()), rend::PIN_ShadowCast));
}

TEST_F(SceneShadowsTest, CastersOnlyFromZonesTheViewSetSees) {
    // From the east zone facing away from the portal: the west zone is not
    // seen. Both items sit behind the camera, high up, with shadows that
    // fall into the view; only the one in the east zone may cast.
    const uint16_t east = PlaceCaster(BoxAround({10.2f, 9.8f, 5}, 0.15f));
    const uint16_t west = PlaceCaster(BoxAround({9.8f, 9.8f, 5}, 0.15f));
    Camera camera = MakeShadowsCamera({11, 2, 5}, {19, 2, 12});
    See(camera);
    ASSERT_NE(S().m_zones.at(1).m_zone->m_root->m_viewFrame, 0u);
    EXPECT_TRUE(S().IsItemVisible(east, 1u));
    EXPECT_TRUE(HasFramePin(Instance(east), rend::PIN_ShadowCast));
    EXPECT_FALSE(S().IsItemVisible(west, 0x3Fu));
    EXPECT_EQ(Instance(west).GetFramePinMask(), 0u);
    EXPECT_EQ(S().m_viewData.shadowActive[0], 1);
}

TEST_F(SceneShadowsTest, FramePinsOfAnEarlierFrameDoNotCarryOver) {
    const uint16_t handle = PlaceCaster(BoxAround({5, 5, 5}, 0.4f));
    Camera camera = MakeShadowsCamera({1, 5, 5}, {9, 5, 5});
    See(camera);
    ModelInstance& instance = Instance(handle);
    ASSERT_TRUE(HasFramePin(instance, rend::PIN_ShadowCast));

    struct Case {
        const char* name;
        void (*next)(ModelInstance&); // the first frame override of the next frame
    };
    const Case cases[] = {
        {"another pin", [](ModelInstance& mi) { mi.SetFramePin(rend::PIN_NotDraw, 1); }},
        {"projected lights", [](ModelInstance& mi) { mi.SetProjectedLights(ProjectedLights{}); }},
    };
    // The overrides belong to the kernel frame (main-loop passes).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        instance.SetFramePin(rend::PIN_ShadowCast, 1);
        Timer::BeginPass();
        c.next(instance);
        EXPECT_FALSE(HasFramePin(instance, rend::PIN_ShadowCast));
        EXPECT_EQ(instance.GetFramePinFrame(), int32_t(GetFrameCounter()));
    }
}

} // namespace
} // namespace kyv
