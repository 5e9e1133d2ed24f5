#pragma once
// The bundled demo effects that kyvpsysgen writes under particles/demo of a
// laid-out data folder, one of each kind of drawing:
//   fountain  a direct emitter throwing animated sprites (anim_sprites, the
//             four frames of textures/particles/frames4.dds) up, gravity
//             bringing them down onto a plane they bounce off, a colour ramp;
//   sparks    an omni burst of additive streaks with trails behind them
//             (pattern particles/trail), falling and cooling;
//   debris    model chunks (models/particles/debris) thrown up, tumbling,
//             bouncing on the ground;
//   smoke     rising, turning, sizable sprites (sprites_rotation_sizable over
//             textures/particles/puff.dds) whose opacity and scale follow
//             tables over their life;
//   wheel_dust, wheel_dust_r
//             dust puffs a tyre throws up and back, to one side of the
//             wheel's frame and to the other (white: the wheel tints them);
//   boost_flame
//             a short bright additive flame along +z;
//   exhaust_pop
//             one flash and puff, played once;
//   bonus_pickup
//             a bonus taken: a burst of bright glitter rising and fading,
//             played once (about a second);
//   bonus_land
//             the mark on the ground under a falling bonus: a soft glow and
//             motes rising around it, looped;
//   rain, rain_fast
//             falling streaks around the view that follows the effect, the
//             fast kind thicker and swept toward the viewer;
//   lightning a strike: streaks shot down a column onto the point and a
//             flash on the ground, played once.
//   funnel    a tornado's dust column: puffs from a ring round the base,
//             lifted hard, turning and widening as they climb;
//   sparks_hit, dust_puff
//             the sparks and one puff of the wheels' dust, played once: what
//             hits and footsteps spawn (a spawned effect that loops never
//             ends, and is kept and drawn for the rest of the level).
// The patterns, textures and models they name come from data/materials and
// from kyvtexgen and kyvmodel.

#include "tools/psysgen/PsysEffect.h"

#include <string>
#include <vector>

namespace kyv::psysgen {

struct DemoEffect {
    const char* name; // below particles/, without extension ("demo/fountain")
    PsysEffect effect;
};

// The demo effects, in the order above.
std::vector<DemoEffect> DemoEffects();

// Writes particles/<name>.psys of every demo effect into dataFolder (the
// folders are made). False with a message naming the file when one cannot be
// written.
bool WriteDemoEffects(const std::string& dataFolder, std::string* error);

} // namespace kyv::psysgen
