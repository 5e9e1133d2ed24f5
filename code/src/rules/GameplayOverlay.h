#pragma once
// The gameplay overlay (cl_drawGameplayInfo): the mode, the rules state and
// a table of the racers with their places, scores, vehicles and handicaps
// over a grey panel; in the network lobby also the server settings. It is
// laid out as lines and panels first, then drawn with the debug text and the
// 2-D debug rectangles, from the game's 2-D debug pass. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Cvar.h"

namespace kyv::ai {

class GameplayRules;

// 0 no overlay, 1 the short racer table, any other value the full table
// with the rules state.
extern Cvar g_clDrawGameplayInfo;
// HUD settings the UI scripts read by name.
extern Cvar g_clShowNickNames;
extern Cvar g_clGpsArrow;
extern Cvar g_clGpsArrowPos;
extern Cvar g_clGpsArrowAngle;
extern Cvar g_clGpsArrowRotSpeed;

// What the overlay draws, in pixels: the lines (with colour codes; colour is
// the colour a line starts in) and the grey panels behind them.
struct GameplayOverlay {
    struct Line {
        float x = 0.0f;
        float y = 0.0f;
        uint32_t colour = 0xFFFFFFFFu;
        std::string text;
    };
    struct Panel {
        float x0 = 0.0f;
        float y0 = 0.0f;
        float x1 = 0.0f;
        float y1 = 0.0f;
    };
    std::vector<Line> lines;
    std::vector<Panel> panels;
};

// The racer table of the rules on a screen of that height, cellWidth pixels
// per character. Nothing while cl_drawGameplayInfo is 0.
void LayOutGameplayOverlay(const GameplayRules& rules, float screenHeight, float cellWidth,
                           GameplayOverlay& out);
// The lobby's server settings panel on a screen of that size.
void LayOutLobbyPanel(float screenWidth, float screenHeight, GameplayOverlay& out);
// Draws the panels (grey, opacity 0.7), then the lines.
void DrawGameplayOverlay(const GameplayOverlay& overlay);
// r_width and r_height, the debug text's cell width.
float OverlayScreenWidth();
float OverlayScreenHeight();
float OverlayCellWidth();

} // namespace kyv::ai
