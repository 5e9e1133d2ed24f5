#pragma once
// The switches of the creatures' move probes: the sweep that tests a move
// before a creature takes it, and the two-leg test of a move around a
// corner. Integers 0 or 1, never saved. Main thread only.
#include "core/Cvar.h"

namespace kyv::ai {

// "ai_visualizeMoves" (0): the sweep draws the moves it tests.
extern Cvar g_aiVisualizeMoves;
// "ai_debugTriangulation" (0): the two-leg test draws its legs.
extern Cvar g_aiDebugTriangulation;
// "mover_useOverlaps" (1): the sweep tests overlaps along the move.
extern Cvar g_moverUseOverlaps;

} // namespace kyv::ai
