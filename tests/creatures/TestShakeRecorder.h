/*
 * Captures camera shake requests as plain data: AddShake appends one entry per call, oldest first,
 * and a test reads the list directly. The other overrides do nothing or hand back neutral values.
 */
#pragma once
// A player view that records the shakes asked of it and ignores the rest;
// a test sets it as view 0 and clears it in TearDown.
#include <cstdint>
#include <vector>

#include "core/BinaryBuffer.h"
#include "world/game/GameViews.h"

namespace kyv::test {

class TestShakeRecorder : public ai::IPlayerView {
public:
    struct Shake {
        Vec3 origin;
        float radius, amplitude, frequency, duration;
        int32_t id;
    };
    void SaveState(BinaryBuffer&) const override {}
    // Reports success without reading a byte, matching SaveState, which writes none.
    bool LoadState(BinaryBuffer&) override { return true; }
    void FadeTo(const ai::ViewColour&, float) override {}
    void Flash(const ai::ViewColour&, float) override {}
    void AddShake(const Vec3& origin, float radius, float amplitude, float frequency, float duration,
                  int32_t id) override {
        shakes.push_back(Shake{origin, radius, amplitude, frequency, duration, id});
    }
    // Not recorded: a shake requested through this call leaves no entry in shakes.
    void AddShakeOnce(const Vec3&, float, float, float, float, int32_t) override {}
    // Keeps the recorded shakes; a test that needs an empty list clears it itself.
    void Reset() override {}
    void GetShake(Vec3& offset, float& roll) const override {
        offset = Vec3{};
        roll = 0.0f;
    }
    void Update(const Vec3&, float, const Matrix4&) override {}
    void DrawFade() override {}
    void SetScreenEffectEntity(int32_t, ai::BaseEntity*) override {}
    void ClearScreenEffects() override {}
    void SetWheelSurface(int32_t, uint32_t) override {}
    ai::BaseEntity* StartScreenEffect(int32_t, const char*) override { return nullptr; }
    std::vector<Shake> shakes;
};

} // namespace kyv::test
