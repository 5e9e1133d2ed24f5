#pragma once
// Per-frame scratch blocks for the draw constants of particles, trails and
// beams: 216 four-float values (3456 bytes) each, handed out in order during a
// frame and all taken back when the next frame starts. A material parameter
// points at a block without copying it, so a block must stay untouched until
// the frame has been drawn. Main thread only.

#include <cstdint>

namespace kyv {

class ParticleScratch {
public:
    static constexpr uint32_t kBlockValues = 216; // four-float values
    static constexpr uint32_t kBlockBytes = kBlockValues * 16;
    static constexpr uint32_t kMaxBlocks = 10000;

    ParticleScratch() = default;
    ~ParticleScratch();
    ParticleScratch(const ParticleScratch&) = delete;
    ParticleScratch& operator=(const ParticleScratch&) = delete;

    // The next block of this frame (kBlockValues * 4 floats, uninitialised),
    // made when every block made so far is in use. Null past kMaxBlocks blocks
    // in one frame, or when the heap refuses: the caller stops drawing.
    float* Alloc();
    // Hands the blocks out from the first again (start of a frame).
    void BeginFrame() { m_used = 0; }
    // Frees every block.
    void Shutdown();

    uint32_t GetUsed() const { return m_used; }
    uint32_t GetMade() const { return m_made; }

private:
    float** m_blocks = nullptr; // kMaxBlocks entries once the first block is made
    uint32_t m_made = 0;
    uint32_t m_used = 0;
};

} // namespace kyv
