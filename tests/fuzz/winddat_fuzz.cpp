// Fuzz target: the wind settings file. Each input is read as the text of
// "gamedata/wind.dat" (and of every file it includes) into a fresh
// simulation. The counts must stay within 1..6 with the value tables sized
// to them, every setting read must be a finite number, and a few updates
// (one of them back in time) must keep the matrices out of use at the
// identity; Destroy must leave no table behind.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/Lexan.h"
#include "core/Rand.h"
#include "scene/WindSimulation.h"

namespace fuzz_winddat {

using namespace kyv;

void CheckCounts(const WindSimulation& w) {
    if (w.m_matrixCount < 1 || w.m_matrixCount > kWindMaxMatrices) std::abort();
    if (w.m_leafCount < 1 || w.m_leafCount > kWindMaxLeaves) std::abort();
    if (w.m_branchX.m_valueCount != w.m_matrixCount || w.m_branchY.m_valueCount != w.m_matrixCount)
        std::abort();
    if (w.m_leafRocking.m_valueCount != w.m_leafCount || w.m_leafRustling.m_valueCount != w.m_leafCount)
        std::abort();
    for (uint32_t j = w.m_matrixCount; j < kWindMaxMatrices; ++j)
        if (!(w.m_matrices[j] == Matrix4::Identity())) std::abort();
}

void CheckFinite(const WindSimulation& w) {
    const float settings[] = {w.m_maxBendAngle,  w.m_response,     w.m_limit,          w.m_gustStrength,
                              w.m_gustFrequency, w.m_gustDuration, w.m_branchExponent, w.m_leafExponent};
    for (float v : settings)
        if (!std::isfinite(v)) std::abort();
    for (const WindOscillator* o : {&w.m_branchX, &w.m_branchY, &w.m_leafRocking, &w.m_leafRustling}) {
        if (!std::isfinite(o->m_calmSpeed) || !std::isfinite(o->m_strongSpeed)) std::abort();
        if (!std::isfinite(o->m_calmAmplitude) || !std::isfinite(o->m_strongAmplitude)) std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    fuzz::ServeIncludesFrom(data, size);
    fuzz::Reached();

    Lexan lexan;
    if (!lexan.LoadMemory(data, size, kWindSettingsFile)) return 0;
    WindSimulation w;
    w.Parse(lexan);
    CheckCounts(w);
    CheckFinite(w);

    // The grass system's targets, then a few frames: short, long, back in
    // time, and one past any gust.
    w.m_dirY.m_target = 1.0f;
    SRand(1);
    const float times[] = {0.016f, 0.05f, 2.0f, 1.0f, 1.02f, 1000.0f};
    for (float t : times) {
        w.Update(t);
        CheckCounts(w);
        if (w.m_strength.m_value < 0.0f || w.m_strength.m_value > 1.0f) std::abort();
    }

    w.Destroy();
    if (w.m_matrixCount != 0 || w.m_leafCount != 0 || w.m_branchX.m_valueCount != 0 ||
        w.m_leafRustling.m_valueCount != 0)
        std::abort();
    return 0;
}

} // namespace fuzz_winddat
