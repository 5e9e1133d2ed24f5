// Fuzz target: the camera and player-view state records of a save image.
// Each input is restored by a player view, a camera and an orthographic
// camera, each from the start of the bytes. The view must hold 0 to 32
// shakes afterwards and a frame of it must give a shake that is a number;
// no reader may pass the end of the bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "cameras/OrthoCamera.h"
#include "cameras/PlayerView.h"
#include "core/BinaryBuffer.h"
#include "core/Timer.h"
#include "render/Camera.h"

#include "FuzzSupport.h"

namespace fuzz_viewstate {

using namespace kyv;

void Restore(const uint8_t* data, size_t size, void (*read)(BinaryBuffer& in)) {
    BinaryBuffer in;
    if (size != 0 && !in.Write(data, uint32_t(size))) return;
    read(in);
    if (in.GetReadPos() > in.GetSize()) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    fuzz::Reached();
    Restore(data, size, [](BinaryBuffer& in) {
        PlayerView view(0);
        view.LoadState(in);
        if (view.m_shakeCount < 0 || view.m_shakeCount > PlayerView::kMaxShakes) std::abort();
        GetGameTimer().SetGameTime(1.0f);
        view.Update(Vec3{1.0f, 2.0f, 3.0f}, 0.016f, Matrix4::Identity());
        Vec3 offset;
        float roll = 0.0f;
        view.GetShake(offset, roll);
        if (std::isnan(offset.x) || std::isnan(offset.y) || std::isnan(offset.z) || std::isnan(roll)) std::abort();
        if (view.m_shakeCount < 0 || view.m_shakeCount > PlayerView::kMaxShakes) std::abort();
    });
    Restore(data, size, [](BinaryBuffer& in) {
        Camera camera;
        camera.LoadState(in);
        if (in.GetReadPos() > Camera::kStateSize) std::abort();
    });
    Restore(data, size, [](BinaryBuffer& in) {
        OrthoCamera camera;
        camera.LoadState(in);
        if (in.GetReadPos() > Camera::kStateSize + OrthoCamera::kExtraStateSize) std::abort();
    });
    return 0;
}

} // namespace fuzz_viewstate
