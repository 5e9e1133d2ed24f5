#pragma once
// The UI's global script natives: rectangles of windows and layers and
// their conversions, vertex-stream positions, free-standing effects and
// effect pools, the font manager's text masks, two keyboard queries and wide
// strings. The UI manager registers them while it starts (after the base
// script has run).
//
// Argument convention (every native but Font_EndMask, IsUnicode,
// UI_CreateUiEffectsPool and CreateWStr): the count of the required
// arguments first ("Not enough arguments: %d expected, but got just %d"),
// then each argument's kind in order ("Bad #%d argument type: %s expected",
// 0-based, with "object", "float", "Quat", "string" or "Vec3"); a window or
// vertex-stream argument of another class is the native's own error
// "<native>()[ERROR]: Invalid type of object: '<class>' ('Wnd' or kind of
// 'Wnd' expected)". UI_CreateUiEffectsPool and CreateWStr check only the
// kind of their optional argument ("float", "object"); nil counts as absent.
//
// Objects scripts make. UI_SpawnEffect, UI_CreateUiEffectsPool and CreateWStr
// keep a record of what they made: UI_DestroyUiEffectsPool and DestroyWStr
// destroy only a pool / wide string of that record (anything else, such as
// an effect layer's pool or the shared Substr result, is refused with
// "Bad #0 argument type: EffectsPool expected" / "... WStr expected"), and
// the UI manager's shutdown destroys whatever is left of it, so no effect
// keeps resource references past the resource manager.
//
// Indices: UI_VertexStream_GetPos and UI_VertexStream_GetQuadRect answer
// zeros for a vertex or quad outside the stream.
//
// Key codes: Input_IsKeyPressed and Input_KeyToString take 0..349; any other
// code is not pressed and has the name "".
//
// Main thread only.
namespace kyv {

class ScriptServer;

// Registers the natives with the server in their fixed order; a name
// registered before keeps its first binding. Nothing when the server is not
// started.
void RegisterUiNatives(ScriptServer& server);

// Destroys the effects, effect pools and wide strings the natives made that
// scripts have not destroyed (their script values become dead objects).
void DestroyScriptMadeUiObjects();

} // namespace kyv
