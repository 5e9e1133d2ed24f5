/*
 * Holds one process-wide hull sweep pointer, null until set; a later call replaces it.
 */
#include "world/ai/MoveTester.h"

namespace kyv::ai {
namespace {
HullSweepStepFn g_hullSweepStep = nullptr;
} // namespace

void SetHullSweepStep(HullSweepStepFn sweep) { g_hullSweepStep = sweep; }
HullSweepStepFn GetHullSweepStep() { return g_hullSweepStep; }

} // namespace kyv::ai
