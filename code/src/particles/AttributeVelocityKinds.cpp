// The attribute attractor kinds of velocity: set or added from three
// components, and the multipliers.
// Compiled on its own, not in a unity batch, so the four kind files build in
// parallel.
#include "particles/AttributeAttractor.h"

namespace kyv {

using namespace attribute_kinds;

// Emits the compiled makers of the velocity kinds, which the factory reaches through the linker by
// their exact argument lists. Mult kinds take a single source for the factor; Set and Add kinds
// take three, in the order x, y, z, each a constant or a table with its own input. Every order of
// sources is a distinct type, so a mix that is wanted in several orders needs a line for each. A
// combination that the factory names must appear here exactly once, or the program does not link.
template Attractor* NewAttributeAttractor<T::Velocity, M::Mult, F::Effect, V>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Mult, F::Effect, T1<In::Rand>>();
// The factor is raised to the frame scale, so 0.9 at frame scale 2 multiplies by 0.81. A table
// without points looks up 0, which stops the particle at any positive frame scale instead of
// leaving its velocity alone.
template Attractor* NewAttributeAttractor<T::Velocity, M::Mult, F::Effect, T1<In::Lifetime>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Mult, F::Effect, T1<In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Mult, F::Effect, T1<In::Time>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Mult, F::Effect, T2<In::Time, In::Rand>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Mult, F::Effect, T2<In::Time, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Mult, F::Effect, T2<In::Lifetime, In::Rand>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Mult, F::Effect, T2<In::Lifetime, In::PropPP>>();
// Seven lines cover every way to give at least one component a table over the age and the others a
// constant. A constant whose component is left out of the block stays 0, so Set writes 0 along
// that axis of the effect.
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Lifetime>, V, V>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, V, T1<In::Lifetime>, V>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, V, V, T1<In::Lifetime>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, V, T1<In::Lifetime>, T1<In::Lifetime>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Lifetime>, V, T1<In::Lifetime>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Lifetime>, T1<In::Lifetime>, V>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Lifetime>, T1<In::Lifetime>, T1<In::Lifetime>>();
// The same seven mixes as rates: a value of 2 adds 6 over a tenth of a second, which is three
// thirtieths. Here a component left at 0 adds nothing.
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::Lifetime>, V, V>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, V, T1<In::Lifetime>, V>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, V, V, T1<In::Lifetime>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Add, F::Effect, V, T1<In::Lifetime>, T1<In::Lifetime>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::Lifetime>, V, T1<In::Lifetime>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::Lifetime>, T1<In::Lifetime>, V>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::Lifetime>, T1<In::Lifetime>, T1<In::Lifetime>>();
// Three constants need no table memory and no input; the mixes around them exist so that a
// constant component does not have to be written as a table.
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, V, V, V>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, V, V, V>();
// Tables over propPP in one Set kind read the same fraction, so their components vary together: as
// propPP runs from 0 to 1 the vector follows one path of straight pieces, and a given propPP
// yields the same vector each time.
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::PropPP>, V, V>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, V, T1<In::PropPP>, V>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, V, V, T1<In::PropPP>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, V, T1<In::PropPP>, T1<In::PropPP>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::PropPP>, V, T1<In::PropPP>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::PropPP>, T1<In::PropPP>, V>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::PropPP>, T1<In::PropPP>, T1<In::PropPP>>();
// Add over propPP is instantiated for one table or for three, not for two tables beside a
// constant. A constant component can be written as a one-point table, whose lookup returns that
// point for every input, to fit the three-table kind.
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::PropPP>, V, V>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, V, T1<In::PropPP>, V>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, V, V, T1<In::PropPP>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::PropPP>, T1<In::PropPP>, T1<In::PropPP>>();
// World takes the vector along the world's axes, so turning the effect does not turn it. The frame
// is part of the kind, and this Set of three constants has no Add counterpart in World.
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::World, V, V, V>();
// Each Rand table makes its own draw, so the components vary independently: three tables spread
// the vectors through a box, where three propPP tables would keep them on one path.
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Rand>, V, V>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, V, T1<In::Rand>, V>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, V, V, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, V, T1<In::Rand>, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Rand>, V, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Rand>, T1<In::Rand>, V>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Rand>, T1<In::Rand>, T1<In::Rand>>();
// In World the random kinds come as y alone, x with z, and all three together; the Effect frame
// has all seven mixes.
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::World, V, T1<In::Rand>, V>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::World, T1<In::Rand>, V, T1<In::Rand>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::World, T1<In::Rand>, T1<In::Rand>, T1<In::Rand>>();
// Six lines give every mix of Rand and propPP tables that uses both. The propPP components stay
// tied to the particle, while the Rand ones change with each lookup.
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Rand>, T1<In::PropPP>, T1<In::PropPP>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::PropPP>, T1<In::Rand>, T1<In::PropPP>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::PropPP>, T1<In::PropPP>, T1<In::Rand>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::PropPP>, T1<In::Rand>, T1<In::Rand>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Rand>, T1<In::PropPP>, T1<In::Rand>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Rand>, T1<In::Rand>, T1<In::PropPP>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::World, T1<In::Rand>, T1<In::PropPP>, T1<In::PropPP>>();
// A random rate is drawn again at each lookup, so the velocity wanders by accumulated steps
// instead of jumping to a new value as with Set.
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::Rand>, V, V>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, V, T1<In::Rand>, V>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, V, V, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, V, T1<In::Rand>, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::Rand>, V, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::Rand>, T1<In::Rand>, V>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::Rand>, T1<In::Rand>, T1<In::Rand>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::World, V, T1<In::Rand>, V>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::World, T1<In::Rand>, V, T1<In::Rand>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Add, F::World, T1<In::Rand>, T1<In::Rand>, T1<In::Rand>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::Time>, T1<In::Time>, T1<In::Time>>();
// The age differs per particle while the effect's time is common to its particles, so these mixes
// combine a per-particle course on one axis with a shared one on another. The order of time on x
// with age on both y and z is not instantiated, neither here nor for Set below.
template Attractor*
NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::Lifetime>, T1<In::Time>, T1<In::Lifetime>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::Lifetime>, T1<In::Lifetime>, T1<In::Time>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::Lifetime>, T1<In::Time>, T1<In::Time>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::Time>, T1<In::Lifetime>, T1<In::Time>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::Time>, T1<In::Time>, T1<In::Lifetime>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Time>, T1<In::Time>, T1<In::Time>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Lifetime>, T1<In::Time>, T1<In::Lifetime>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Lifetime>, T1<In::Lifetime>, T1<In::Time>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Lifetime>, T1<In::Time>, T1<In::Time>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Time>, T1<In::Lifetime>, T1<In::Time>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::Time>, T1<In::Time>, T1<In::Lifetime>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::PropPP>, T1<In::Rand>, T1<In::PropPP>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::PropPP>, T1<In::Time>, T1<In::PropPP>>();
template Attractor*
NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::PropPP>, T1<In::Time>, T1<In::PropPP>>();
// Rows follow the effect's time and columns the particle's propPP, so particles with different
// propPP read different columns, and those columns change together over the cycle.
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T2<In::Time, In::PropPP>,
                                          T2<In::Time, In::PropPP>, T2<In::Time, In::PropPP>>();
// One component may drop the time input and use a plain propPP table; the three lines from here
// put it on x, y and z in turn.
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T1<In::PropPP>,
                                          T2<In::Time, In::PropPP>, T2<In::Time, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T2<In::Time, In::PropPP>,
                                          T1<In::PropPP>, T2<In::Time, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T2<In::Time, In::PropPP>,
                                          T2<In::Time, In::PropPP>, T1<In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T2<In::Time, In::PropPP>,
                                          T2<In::Time, In::PropPP>, T2<In::Time, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T1<In::PropPP>,
                                          T2<In::Time, In::PropPP>, T2<In::Time, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T2<In::Time, In::PropPP>,
                                          T1<In::PropPP>, T2<In::Time, In::PropPP>>();
template Attractor* NewAttributeAttractor<T::Velocity, M::Add, F::Effect, T2<In::Time, In::PropPP>,
                                          T2<In::Time, In::PropPP>, T1<In::PropPP>>();
// Here the random draw picks the row, unlike the other two-input kinds, where time or age does.
// Each component draws its own row position but shares the propPP column.
template Attractor* NewAttributeAttractor<T::Velocity, M::Set, F::Effect, T2<In::Rand, In::PropPP>,
                                          T2<In::Rand, In::PropPP>, T2<In::Rand, In::PropPP>>();

} // namespace kyv
