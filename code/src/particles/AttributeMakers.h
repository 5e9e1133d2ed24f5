#pragma once
// What selects one attribute attractor kind: its target, mode and frame and
// the kind and inputs of each source, and the maker the factory calls for it.
// Internal to the particles library. This header only names the kinds; their
// code is in AttributeAttractor.h, and each kind the factory names is
// instantiated explicitly in one of the Attribute*Kinds.cpp files, so the
// factory compiles without the template bodies.

#include "particles/Attractor.h"

#include <cstdint>

namespace kyv {

enum class AttributeTarget : uint8_t {
    Opacity,  // alpha byte of color
    ScaleX,   // scaleX (also the "scale" keywords)
    ScaleY,   // scaleY
    Twist,    // twist
    FrameIdx, // frame, as a fraction of the frame sequence
    PropPP,   // propPP
    Color,    // red, green and blue bytes of color
    Rotation, // twist, frame and rotZ
    Position, // position
    Velocity, // velocity
};

// Set the target, add to it (a rate per thirtieth of a second), or multiply it
// by the value raised to the frame scale.
enum class AttributeMode : uint8_t { Set, Add, Mult };

// The frame of position and velocity vectors: the effect's (rotated by its
// transform) or the world's axes.
enum class AttributeFrame : uint8_t { Effect, World };

// The 16-bit fraction a table looks up: a new random draw per lookup, the
// effect's time in its cycle, the particle's age, the particle's propPP.
enum class AttributeInput : uint8_t { Rand, Time, Lifetime, PropPP };

struct ValueSource;
template <AttributeInput Input> struct Table1dSource;
template <AttributeInput RowInput, AttributeInput ColumnInput> struct Table2dSource;

// A new attractor of the kind (global set, tables empty, values 0); null when
// memory runs out.
template <AttributeTarget Target, AttributeMode Mode, AttributeFrame Frame, class... Sources>
Attractor* NewAttributeAttractor();

// Short names for the kind lists of the factory and the Attribute*Kinds.cpp
// files, which name every kind in full.
namespace attribute_kinds {
using T = AttributeTarget;
using M = AttributeMode;
using F = AttributeFrame;
using In = AttributeInput;
using V = ValueSource;
template <In Input> using T1 = Table1dSource<Input>;
template <In RowInput, In ColumnInput> using T2 = Table2dSource<RowInput, ColumnInput>;
} // namespace attribute_kinds

} // namespace kyv
