#pragma once
// The model tool's text input: one line-based text describes either a mesh
// file (.mdl) or an animation file (.anim). kyvmodel builds them with
// "kyvmodel build <in.txt> <out>"; tests and generators can parse texts
// directly.
//
// Syntax: one statement per line, words separated by blanks; "#" starts a
// comment up to the end of the line. Numbers are decimal (floats where a
// value allows it; NaN, infinities and floats out of range are refused).
// The first statement is "model" or "animation".
//
// Model statements:
//   model
//   bounds minX minY minZ maxX maxY maxZ     (default: the vertices' box)
//   slots N                                  material slots, 1..65535 (default 1)
//   lod LEVEL FIRSTMESH DISTANCE             LEVEL 1..4: file LOD boundary and
//                                            squared switch distance
//   bone NAME PARENT X Y Z [AX AY AZ DEG]    a bone in bind pose, model space:
//                                            PARENT is an earlier bone's name
//                                            or "-"; the bind transform rotates
//                                            DEG degrees about the unit axis
//                                            and then moves to X Y Z; the
//                                            inverse is computed. Names hold
//                                            1..31 characters, are unique; at
//                                            most 256 bones.
//   mesh FORMAT [slot N] [bones FIRST COUNT] [word N] [channel N]
//                                            opens a mesh of a vertex format
//                                            text ("XNT", "XNTIW", "0X_1NpAp");
//                                            bones: first bone (-1 = the whole
//                                            skeleton) and bone count
//     v X Y Z [n NX NY NZ] [t U V] [t2 U V] [c R G B A] [b I0 I1 I2 I3] [w W0 W1 W2 W3]
//                                            one vertex (unset parts: normal
//                                            0 0 1, uv 0, colour 1, bone 0,
//                                            weights 1 0 0 0); at most 65535;
//                                            a value that a packed element of
//                                            the format cannot hold (scaled
//                                            past the 32-bit range) is refused
//     tri A B C                              one triangle; indices below the
//                                            vertex count of the mesh so far
//   end                                      closes the mesh
// A model needs at least one mesh; slots of meshes lie below "slots", LOD
// boundaries at most the mesh count, mesh bone ranges inside the skeleton.
//
// Animation statements:
//   animation
//   length SECONDS                           0 = a static pose (default 0)
//   track BONE TYPE                          bone number 0..255 (one track per
//                                            bone); TYPE posrot (0), pos (1)
//                                            or rot (2), or the number
//   key T ...                                a key of the last track: posrot
//                                            T X Y Z QX QY QZ QW, pos T X Y Z,
//                                            rot T QX QY QZ QW
//   turn T [X Y Z] AX AY AZ DEG              a key whose rotation is DEG
//                                            degrees about a unit axis (X Y Z
//                                            for posrot and pos tracks)
//   maskb BONE...                            bones added to mask B
// Key times rise strictly within a track; every track has a key.
//
// Errors: ParseModelText stops at the first one; the message reads
// "<source>(<line>): <what>".
#include <string>
#include <string_view>

#include "tools/model/ModelWriter.h"

namespace kyv::modeltool {

struct ModelTextResult {
    enum Kind { kNone, kModel, kAnimation };
    Kind kind = kNone;
    ModelFileDesc model;
    AnimationDesc animation;
};

// Parses a whole text. On failure out is left partly filled and error holds
// the message.
bool ParseModelText(std::string_view text, const char* sourceName, ModelTextResult& out, std::string& error);

// Reads a text file from disk and writes the .mdl or .anim it describes.
// False with a reason in error when the text does not parse, the output
// name ends in the other kind's extension, or the file cannot be written.
bool BuildFromText(const std::string& inPath, const std::string& outPath, std::string& error);

} // namespace kyv::modeltool
