#pragma once
// Game shots of the frame tests: a picture read back as 0xRRGGBB words and
// the pixels a world box covers seen through the scene's fixed camera (a
// default camera: at the origin, looking along +X).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GlGameFixture.h"
#include "StbImageSupport.h"
#include "app/GameRender.h"
#include "core/Lexan.h"
#include "core/Math.h"
#include "core/ReadBuffers.h"
#include "core/UserFolders.h"
#include "render/Camera.h"
#include "render/RenderDevice.h"

namespace kyv::test {

struct FramePicture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb; // row 0 at the top
    // The largest channel difference of pixel i.
    int Gap(const FramePicture& other, size_t i) const {
        const uint32_t a = rgb[i], b = other.rgb[i];
        int gap = 0;
        for (int shift : {0, 8, 16}) gap = std::max(gap, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
        return gap;
    }
};

// The pixel index of a world point in a width x height picture seen through
// the camera; false behind the eye or off the picture.
inline bool CameraPixelOf(const Camera& camera, const Vec3& p, uint32_t width, uint32_t height, size_t& index) {
    Matrix4 view, projection;
    camera.GetViewMatrix(view);
    camera.GetProjectionMatrix(projection);
    const Matrix4 m = view * projection;
    const float cx = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    const float cy = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    const float cw = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    if (cw <= 0.0f) return false;
    const float x = (cx / cw + 1.0f) * 0.5f * float(width);
    const float y = (1.0f - cy / cw) * 0.5f * float(height);
    if (x < 0.0f || y < 0.0f || x >= float(width) || y >= float(height)) return false;
    index = size_t(y) * width + size_t(x);
    return true;
}

// A rectangle of pixels [x0, x1) x [y0, y1).
struct FrameRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The pixels a world box ahead of the eye covers in a width x height
// picture, widened by margin pixels.
inline FrameRect FixedCameraBoxRect(const Vec3& min, const Vec3& max, int margin, uint32_t width, uint32_t height) {
    Camera camera;
    Matrix4 view, projection;
    camera.GetViewMatrix(view);
    camera.GetProjectionMatrix(projection);
    const Matrix4 m = view * projection;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int k = 0; k < 8; ++k) {
        const Vec3 p{k & 1 ? max.x : min.x, k & 2 ? max.y : min.y, k & 4 ? max.z : min.z};
        const float cx = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        const float cy = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        const float cw = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        const float x = (cx / cw + 1.0f) * 0.5f * float(width);
        const float y = (1.0f - cy / cw) * 0.5f * float(height);
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    return FrameRect{int(std::floor(x0)) - margin, int(std::floor(y0)) - margin, int(std::ceil(x1)) + margin,
                     int(std::ceil(y1)) + margin};
}

// The frame tests' suite: the game drawn into a 320 x 240 picture of the
// demo level.
class FrameShotFixture : public GlGameFixture {
public:
    static constexpr uint32_t kShotWidth = 320;
    static constexpr uint32_t kShotHeight = 240;

protected:
    // The suite's user folder from the mkdtemp pattern, the read buffers
    // and the lexer pools the level's scripts use.
    static void StartFrameSuite(const char* documentsPattern) {
        StartSuite(documentsPattern);
        ReadBuffers::Create();
        Lexan::InitPools();
    }
    void BeforeInit() override {
        rend::g_cvarWidth.SetInt(int32_t(kShotWidth));
        rend::g_cvarHeight.SetInt(int32_t(kShotHeight));
    }
    // The pixels a world box covers in the shot.
    static FrameRect ShotBoxRect(const Vec3& min, const Vec3& max, int margin) {
        return FixedCameraBoxRect(min, max, margin, kShotWidth, kShotHeight);
    }
    // A game shot without overlays: runFrame() draws frames until the
    // screenshot machine has written `name` (at most 40), then the picture
    // is read back from the user folder's Screenshots.
    template <typename RunFrame>
    FramePicture TakeShot(const char* name, RunFrame runFrame) {
        FramePicture picture;
        EXPECT_TRUE(GetScreenshotMachine().MakeScreenshotName(true, name, 1));
        for (int i = 0; i < 40; ++i) {
            runFrame();
            if (HasFatalFailure()) return picture;
            if (!GetScreenshotMachine().IsActive() && !GetScreenshotMachine().HasPendingRequest()) break;
        }
        std::string path = GetUserFolder().c_str();
        if (!path.empty() && path.back() != '/') path += '/';
        path += std::string("Screenshots/") + name + ".tga";
        int channels = 0;
        stbi_uc* data = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 4);
        EXPECT_NE(data, nullptr) << path << ": " << stbi_failure_reason();
        if (!data) return picture;
        picture.rgb.resize(size_t(picture.width) * size_t(picture.height));
        for (size_t i = 0; i < picture.rgb.size(); ++i)
            picture.rgb[i] = uint32_t(data[4 * i]) << 16 | uint32_t(data[4 * i + 1]) << 8 | data[4 * i + 2];
        stbi_image_free(data);
        return picture;
    }
};

} // namespace kyv::test
