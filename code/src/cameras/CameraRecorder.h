#pragma once
// The camera recorder: while recording it samples the current camera's
// eye, look-at point and up vector every 1/30 s of real time (on the
// kernel's update event) and on stop writes the samples as a one-camera
// ".cam" chunk file that plays back as an animated camera.
//
// Samples are kept in blocks of 500, newest block first. Starting again
// while recording restarts the header and the clocks and keeps the samples
// already taken. Main thread only.
#include <cstdint>
#include <memory>

#include "cameras/AnimatedCamera.h"
#include "core/FixedString.h"
#include "core/Kernel.h"
#include "core/Math.h"

namespace kyv {

class CameraRecorder : public KernelModule {
public:
    static constexpr int32_t kBlockSamples = 500;
    static constexpr float kStep = 1.0f / 30.0f;

    // The camera record's header being built (layout: AnimatedCamera.h).
    struct Header {
        FixedString<31> name;
        float length = 0.0f;
        Vec3 position, target, up;
        float fov = 0.0f, aspect = 0.0f;
        int32_t positionCount = 0, targetCount = 0, upCount = 0, fovCount = 0;
    };
    struct Key {
        float time;
        Vec3 value;
    };
    struct Block {
        Key position[kBlockSamples];
        Key target[kBlockSamples];
        Key up[kBlockSamples];
        std::unique_ptr<Block> older;
    };

    // Adds itself to the kernel's module table (when a kernel exists).
    CameraRecorder();
    // Leaves the module table and frees the blocks.
    ~CameraRecorder() override;
    CameraRecorder(const CameraRecorder&) = delete;
    CameraRecorder& operator=(const CameraRecorder&) = delete;

    // Nothing without a current camera. Otherwise stores the path (without
    // extension), takes the header from the current camera and starts the
    // clocks at the kernel's real time.
    void StartRecording(const char* path);
    // Ends the recording; with samples, writes path + ".cam" (times divided
    // by the length) and prints "^2Camera recording complete to %s".
    void StopRecording();
    // Takes a sample when one is due (the update event's work); now is the
    // real time in seconds.
    void Sample(float now);

    bool HandleEvent(const KernelEvent& event) override;

    bool IsRecording() const { return m_recording != 0; }
    int32_t GetSampleCount() const;
    const char* GetPath() const { return m_path.c_str(); }

    int32_t m_moduleIndex = -1;
    FixedString<251> m_path;
    Header m_header;
    float m_step = 0.1f;
    uint8_t m_recording = 0;
    float m_startTime = 0.0f;
    float m_sampleClock = 0.0f;
    std::unique_ptr<Block> m_blocks;
    int32_t m_blockFill = kBlockSamples;
};

} // namespace kyv
