#pragma once
// The tool modes: after the start-up logos (or a reload in the start screen)
// the command line decides what this run is: the game with its start screen,
// a level loaded directly ("-s"), or one of the content previews (a static
// or physics model, an animation, a particle effect, a UI effect). The
// previews spawn named entities into the empty world, orbit the camera
// around them and take their parameters each recorded frame from the
// preview cvars (UpdateToolPreview).
//
// Limits: option values of at most 250 characters (longer ones are cut).
// Every failed spawn or load is logged at ERROR and the rest goes on.
//
// Thread rule: main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "core/Math.h"

namespace kyv {

class CommandLine;
class GameApp;
struct GameServices;

// Sent to the subscribers when a credits slideshow ends (param1: 1 credits,
// 2 final credits).
constexpr int32_t kGameEventCreditsEnded = 50015;

// The options of the tools, as read from the command line. A value option
// without a value counts as absent.
struct ToolOptions {
    FixedString<251> uiEffect;  // "-ui", extension made "sanim"
    FixedString<251> model;     // "-m;--model", extension removed
    FixedString<251> animModel; // "-a", extension removed
    FixedString<251> scene;     // "-s;--scene", extension removed
    FixedString<251> particles; // "-p;--partcl"
    FixedString<251> tree;      // "-t;--tree", extension removed (no tool)
    FixedString<251> physics;   // "-ph;--physics", extension removed
    FixedString<251> anim;      // "-anim": the sequence of "-a"
    bool noMenu = false;        // "-noMenu"
    bool noMpCheck = false;     // "-nompcheck"

    // Any of the tools (or "-s", "-t") has a value.
    bool HasTool() const;
};
ToolOptions ReadToolOptions(const CommandLine* commandLine);

// GameApp::StartToolModes: value 0 runs the tool modes; 1 and 2 (the
// credits) send kGameEventCreditsEnded with param1 = value instead.
void StartToolModes(GameApp& app, int32_t value, bool flag);

// GameApp::UpdateToolPreview: once per recorded frame while the start screen
// flag is set. The light follows the camera (g_lightFromCamera), the model
// preview takes its material, pose and lighting values, and the particle
// preview's boxes are drawn. Null services: the program's.
void UpdateToolPreview(const GameServices* services = nullptr);
// The preview's tint vector (1 - mp_materialParam0..2, 0) as last computed.
void GetToolPreviewTint(float (&tint)[4]);

// The light angles (degrees) of a look direction: vertical = acos(d.y),
// horizontal = atan2(d.x, d.z), d normalised (with 1.1920929e-7 under the
// square root). False for a zero or non-finite direction (angles unchanged).
bool ComputeLightAngles(const Vec3& look, float& vertical, float& horizontal);

// The preview model's lighting: a directional light of colour diffuse (0..1
// per channel) from the angles (degrees) plus the ambient colour, in
// second-order spherical harmonics packed as A red/green/blue, B red/green/
// blue and D.
void ComputePreviewLighting(const float (&diffuse)[3], const float (&ambient)[3], float verticalDegrees,
                            float horizontalDegrees, float (&out)[7][4]);

} // namespace kyv
