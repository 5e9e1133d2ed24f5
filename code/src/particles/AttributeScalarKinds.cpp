// The attribute attractor kinds of the scalar targets: opacity, the X and Y
// scales, twist, the animation frame and propPP.
// Compiled on its own, not in a unity batch, so the four kind files build in
// parallel.
#include "particles/AttributeAttractor.h"

namespace kyv {

using namespace attribute_kinds;

// Emits the compiled maker of each scalar kind, so that the factory can call it without seeing the
// template bodies. Each line is an explicit instantiation whose arguments fix the target, the
// mode, the frame and one source. The factory has just the declaration from AttributeMakers.h, so
// its calls are resolved by the linker: a kind it names without a matching line ends as an
// undefined symbol. The language allows one explicit instantiation of a kind in the whole program,
// so a line must not be repeated here or in another kind file.
template Attractor* NewAttributeAttractor<T::Opacity, M::Set, F::Effect, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::Opacity, M::Set, F::Effect, T1<In::Lifetime>>();
template Attractor* NewAttributeAttractor<T::Opacity, M::Set, F::Effect, T1<In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Opacity, M::Set, F::Effect, T1<In::Time>>();
// The first input of T2 picks the row and the second the column, so swapping them makes a
// different kind that reads the same points transposed. With 3 rows by 2 columns starting 0 10 /
// 20 30, a row input of 16384 and a column input of 32768 give row 0 with fraction 0.5 and column
// 0 with fraction 0.5: 5 in the upper row, 25 in the lower, 15 as the result.
template Attractor* NewAttributeAttractor<T::Opacity, M::Set, F::Effect, T2<In::Time, In::Rand>>();
template Attractor* NewAttributeAttractor<T::Opacity, M::Set, F::Effect, T2<In::Time, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Opacity, M::Set, F::Effect, T2<In::Lifetime, In::Rand>>();
template Attractor* NewAttributeAttractor<T::Opacity, M::Set, F::Effect, T2<In::Lifetime, In::PropPP>>();
// V is a constant that starts at 0 and keeps that when its block has no "value" key, so this Set
// kind then writes a scale of 0, while the Add kind below leaves the scale as it was.
template Attractor* NewAttributeAttractor<T::ScaleX, M::Set, F::Effect, V>();
template Attractor* NewAttributeAttractor<T::ScaleX, M::Add, F::Effect, V>();
// Rand draws anew at each lookup, so a Set from it does not hold one value per particle; a PropPP
// input gives a repeatable choice for as long as the particle's propPP stays the same.
template Attractor* NewAttributeAttractor<T::ScaleX, M::Set, F::Effect, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::ScaleX, M::Add, F::Effect, T1<In::Rand>>();
// With 5 points over the age the last index is 4: input 32768 gives 131072, which is point 2
// exactly. Input 65535 gives 262140, point 3 with fraction 65532/65536, so the last point is
// approached but not quite reached.
template Attractor* NewAttributeAttractor<T::ScaleX, M::Set, F::Effect, T1<In::Lifetime>>();
template Attractor* NewAttributeAttractor<T::ScaleX, M::Add, F::Effect, T1<In::Lifetime>>();
template Attractor* NewAttributeAttractor<T::ScaleX, M::Set, F::Effect, T1<In::PropPP>>();
template Attractor* NewAttributeAttractor<T::ScaleX, M::Add, F::Effect, T1<In::PropPP>>();
template Attractor* NewAttributeAttractor<T::ScaleX, M::Set, F::Effect, T1<In::Time>>();
template Attractor* NewAttributeAttractor<T::ScaleX, M::Add, F::Effect, T1<In::Time>>();
template Attractor* NewAttributeAttractor<T::ScaleX, M::Set, F::Effect, T2<In::Time, In::Rand>>();
template Attractor* NewAttributeAttractor<T::ScaleX, M::Add, F::Effect, T2<In::Time, In::Rand>>();
template Attractor* NewAttributeAttractor<T::ScaleX, M::Set, F::Effect, T2<In::Time, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::ScaleX, M::Add, F::Effect, T2<In::Time, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::ScaleX, M::Set, F::Effect, T2<In::Lifetime, In::Rand>>();
template Attractor* NewAttributeAttractor<T::ScaleX, M::Add, F::Effect, T2<In::Lifetime, In::Rand>>();
template Attractor* NewAttributeAttractor<T::ScaleX, M::Set, F::Effect, T2<In::Lifetime, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::ScaleX, M::Add, F::Effect, T2<In::Lifetime, In::PropPP>>();
// Mult raises the value to the frame scale, which keeps the change independent of the update rate:
// 0.5 at frame scale 2 multiplies by 0.25, the same as two updates at scale 1. A value of 1
// changes nothing, and 0 clears the scale at any positive frame scale.
template Attractor* NewAttributeAttractor<T::ScaleX, M::Mult, F::Effect, V>();
template Attractor* NewAttributeAttractor<T::ScaleX, M::Mult, F::Effect, T1<In::Lifetime>>();
// The Y scale has the same combinations of mode and source as the X scale, in a slightly different
// order. Keep the two lists in step if both axes are to accept the same sources.
template Attractor* NewAttributeAttractor<T::ScaleY, M::Set, F::Effect, V>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Add, F::Effect, V>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Mult, F::Effect, V>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Set, F::Effect, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Add, F::Effect, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Set, F::Effect, T1<In::Lifetime>>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Add, F::Effect, T1<In::Lifetime>>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Mult, F::Effect, T1<In::Lifetime>>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Set, F::Effect, T1<In::PropPP>>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Add, F::Effect, T1<In::PropPP>>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Set, F::Effect, T1<In::Time>>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Add, F::Effect, T1<In::Time>>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Set, F::Effect, T2<In::Time, In::Rand>>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Add, F::Effect, T2<In::Time, In::Rand>>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Set, F::Effect, T2<In::Time, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Add, F::Effect, T2<In::Time, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Set, F::Effect, T2<In::Lifetime, In::Rand>>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Add, F::Effect, T2<In::Lifetime, In::Rand>>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Set, F::Effect, T2<In::Lifetime, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::ScaleY, M::Add, F::Effect, T2<In::Lifetime, In::PropPP>>();
// Twist has Set and Add for the constant and for each table shape, but no Mult kind.
template Attractor* NewAttributeAttractor<T::Twist, M::Set, F::Effect, V>();
template Attractor* NewAttributeAttractor<T::Twist, M::Add, F::Effect, V>();
template Attractor* NewAttributeAttractor<T::Twist, M::Set, F::Effect, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::Twist, M::Add, F::Effect, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::Twist, M::Set, F::Effect, T1<In::Lifetime>>();
template Attractor* NewAttributeAttractor<T::Twist, M::Add, F::Effect, T1<In::Lifetime>>();
template Attractor* NewAttributeAttractor<T::Twist, M::Set, F::Effect, T1<In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Twist, M::Add, F::Effect, T1<In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Twist, M::Set, F::Effect, T1<In::Time>>();
template Attractor* NewAttributeAttractor<T::Twist, M::Add, F::Effect, T1<In::Time>>();
template Attractor* NewAttributeAttractor<T::Twist, M::Set, F::Effect, T2<In::Time, In::Rand>>();
template Attractor* NewAttributeAttractor<T::Twist, M::Add, F::Effect, T2<In::Time, In::Rand>>();
template Attractor* NewAttributeAttractor<T::Twist, M::Set, F::Effect, T2<In::Time, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Twist, M::Add, F::Effect, T2<In::Time, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Twist, M::Set, F::Effect, T2<In::Lifetime, In::Rand>>();
template Attractor* NewAttributeAttractor<T::Twist, M::Add, F::Effect, T2<In::Lifetime, In::Rand>>();
template Attractor* NewAttributeAttractor<T::Twist, M::Set, F::Effect, T2<In::Lifetime, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Twist, M::Add, F::Effect, T2<In::Lifetime, In::PropPP>>();
// The value is a fraction of the frame sequence, not a frame number. A table of the two points 0
// and 1 over the age therefore yields 0.5 at input 32768, halfway through the sequence whatever
// its length.
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Set, F::Effect, V>();
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Add, F::Effect, V>();
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Set, F::Effect, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Add, F::Effect, T1<In::Rand>>();
// Age alone has just the Set mode for this target; adding over age is instantiated with the
// two-input tables further down.
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Set, F::Effect, T1<In::Lifetime>>();
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Set, F::Effect, T1<In::PropPP>>();
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Add, F::Effect, T1<In::PropPP>>();
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Set, F::Effect, T1<In::Time>>();
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Add, F::Effect, T1<In::Time>>();
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Set, F::Effect, T2<In::Time, In::Rand>>();
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Add, F::Effect, T2<In::Time, In::Rand>>();
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Set, F::Effect, T2<In::Time, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Add, F::Effect, T2<In::Time, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Set, F::Effect, T2<In::Lifetime, In::Rand>>();
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Add, F::Effect, T2<In::Lifetime, In::Rand>>();
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Set, F::Effect, T2<In::Lifetime, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::FrameIdx, M::Add, F::Effect, T2<In::Lifetime, In::PropPP>>();
// These kinds write the propPP that the In::PropPP tables of other kinds read, so one stored
// number can steer several attributes of a particle. PropPP is not among the inputs here.
template Attractor* NewAttributeAttractor<T::PropPP, M::Set, F::Effect, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::PropPP, M::Set, F::Effect, T1<In::Lifetime>>();
template Attractor* NewAttributeAttractor<T::PropPP, M::Set, F::Effect, T1<In::Time>>();
template Attractor* NewAttributeAttractor<T::PropPP, M::Set, F::Effect, T2<In::Time, In::Rand>>();
template Attractor* NewAttributeAttractor<T::PropPP, M::Set, F::Effect, T2<In::Lifetime, In::Rand>>();

} // namespace kyv
