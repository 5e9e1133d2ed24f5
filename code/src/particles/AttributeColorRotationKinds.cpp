// The attribute attractor kinds of colour and rotation.
// Compiled on its own, not in a unity batch, so the four kind files build in
// parallel.
#include "particles/AttributeAttractor.h"

namespace kyv {

using namespace attribute_kinds;

// An explicit instantiation emits the maker for exactly this argument list, so a maker used
// elsewhere without seeing the template body links only if its list appears here. The last three
// arguments are the x, y and z sources, which for colour fill bits 16-23, 8-15 and 0-7 and leave
// the opacity byte alone. Each random component draws its own input, so the channels vary
// independently.
template Attractor*
NewAttributeAttractor<T::Color, M::Set, F::Effect, T1<In::Rand>, T1<In::Rand>, T1<In::Rand>>();
// One propPP value feeds all three lookups, so the channels change together, and an attractor that
// writes propPP earlier in the pass alters the colour.
template Attractor*
NewAttributeAttractor<T::Color, M::Set, F::Effect, T1<In::PropPP>, T1<In::PropPP>, T1<In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Color, M::Set, F::Effect, V, V, V>();
// Setting a rotation overwrites twist, frame and rotZ with x, y and z at 1024 units per 1.0, so a
// component that yields 0 clears its field. The frame field is also what the frameIdx kinds write,
// at 65536 per 1.0, so the two overwrite each other on the same particle.
template Attractor* NewAttributeAttractor<T::Rotation, M::Set, F::Effect, V, V, V>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Set, F::Effect, T1<In::Rand>, V, V>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Set, F::Effect, V, T1<In::Rand>, V>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Set, F::Effect, V, V, T1<In::Rand>>();
// The effect time is the same for every particle of an Apply call, so they all get the same x.
template Attractor* NewAttributeAttractor<T::Rotation, M::Set, F::Effect, T1<In::Time>, V, V>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Set, F::Effect, V, T1<In::Time>, V>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Set, F::Effect, V, V, T1<In::Time>>();
// Adding scales by frameScale and truncates: 0.5 adds 512 units at frameScale 1 and 256 at 0.5.
// Steps below one unit are lost, and the sum wraps in 16 bits.
template Attractor* NewAttributeAttractor<T::Rotation, M::Add, F::Effect, V, V, V>();
template Attractor*
NewAttributeAttractor<T::Rotation, M::Set, F::Effect, T1<In::Lifetime>, T1<In::Lifetime>, T1<In::Lifetime>>();
// A new draw on each Apply call makes the angle wander instead of turning at a steady rate.
template Attractor* NewAttributeAttractor<T::Rotation, M::Add, F::Effect, T1<In::Rand>, V, V>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Add, F::Effect, V, T1<In::Rand>, V>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Add, F::Effect, V, V, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Add, F::Effect, T1<In::Time>, V, V>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Add, F::Effect, V, T1<In::Time>, V>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Add, F::Effect, V, V, T1<In::Time>>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Add, F::Effect, T1<In::PropPP>, V, V>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Add, F::Effect, V, T1<In::PropPP>, V>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Add, F::Effect, V, V, T1<In::PropPP>>();
template Attractor*
NewAttributeAttractor<T::Rotation, M::Add, F::Effect, T1<In::PropPP>, T1<In::PropPP>, V>();
template Attractor*
NewAttributeAttractor<T::Rotation, M::Add, F::Effect, T1<In::PropPP>, V, T1<In::PropPP>>();
template Attractor*
NewAttributeAttractor<T::Rotation, M::Add, F::Effect, V, T1<In::PropPP>, T1<In::PropPP>>();
template Attractor*
NewAttributeAttractor<T::Rotation, M::Add, F::Effect, T1<In::PropPP>, T1<In::PropPP>, T1<In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Set, F::Effect, T1<In::PropPP>, V, V>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Set, F::Effect, V, T1<In::PropPP>, V>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Set, F::Effect, V, V, T1<In::PropPP>>();
template Attractor*
NewAttributeAttractor<T::Rotation, M::Set, F::Effect, T1<In::PropPP>, T1<In::PropPP>, V>();
template Attractor*
NewAttributeAttractor<T::Rotation, M::Set, F::Effect, T1<In::PropPP>, V, T1<In::PropPP>>();
template Attractor*
NewAttributeAttractor<T::Rotation, M::Set, F::Effect, V, T1<In::PropPP>, T1<In::PropPP>>();
template Attractor*
NewAttributeAttractor<T::Rotation, M::Set, F::Effect, T1<In::PropPP>, T1<In::PropPP>, T1<In::PropPP>>();
// Draws run x before y for each particle, so reordering the evaluation would change the random
// sequence.
template Attractor* NewAttributeAttractor<T::Rotation, M::Set, F::Effect, T1<In::Rand>, T1<In::Rand>, V>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Set, F::Effect, T1<In::Rand>, V, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Set, F::Effect, V, T1<In::Rand>, T1<In::Rand>>();
template Attractor*
NewAttributeAttractor<T::Rotation, M::Set, F::Effect, T1<In::Rand>, T1<In::Rand>, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Add, F::Effect, T1<In::Lifetime>, V, V>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Add, F::Effect, V, T1<In::Lifetime>, V>();
template Attractor* NewAttributeAttractor<T::Rotation, M::Add, F::Effect, V, V, T1<In::Lifetime>>();
template Attractor*
NewAttributeAttractor<T::Rotation, M::Add, F::Effect, T1<In::Lifetime>, T1<In::Lifetime>, V>();
template Attractor*
NewAttributeAttractor<T::Rotation, M::Add, F::Effect, T1<In::Lifetime>, V, T1<In::Lifetime>>();
template Attractor*
NewAttributeAttractor<T::Rotation, M::Add, F::Effect, V, T1<In::Lifetime>, T1<In::Lifetime>>();
// Age selects the step here, not the angle, so the rotation reached depends on all earlier passes,
// unlike the set kind.
template Attractor*
NewAttributeAttractor<T::Rotation, M::Add, F::Effect, T1<In::Lifetime>, T1<In::Lifetime>, T1<In::Lifetime>>();

} // namespace kyv
