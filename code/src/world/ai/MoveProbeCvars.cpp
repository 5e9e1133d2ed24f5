// The switches of the creatures' move probes.
#include "world/ai/MoveProbeCvars.h"

namespace kyv::ai {

Cvar g_aiVisualizeMoves("ai_visualizeMoves", "0", "", CVAR_NOSAVE, 0, 1);
Cvar g_aiDebugTriangulation("ai_debugTriangulation", "0", "", CVAR_NOSAVE, 0, 1);
Cvar g_moverUseOverlaps("mover_useOverlaps", "1", "", CVAR_NOSAVE, 0, 1);

} // namespace kyv::ai
