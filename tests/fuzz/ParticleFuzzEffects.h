#pragma once
// The effect files the particle save fuzz target's storage holds, shared with
// the seed writer so that its saved images name effects the target knows:
// two systems with an emitter, hand-placed particles, attractors (one on
// creation) and trails; a once-played burst; a looped effect of one system.
#include <cstddef>

namespace kyv::fuzz {

struct ParticleFuzzEffect {
    const char* file;
    const char* text;
};

inline constexpr ParticleFuzzEffect kParticleFuzzEffects[] = {
    {"particles/sparks.psys",
     "effect {\n"
     "  system hot { lifetime 1 lifetime_rrange 0.5 move_type full_inherit color 0xFFFF8020\n"
     "    particles 3 { 0 (0 0 0) (0 1 0) 0.5 (1 0 0) (1 0 0) 1.5 (0 0 1) (0 0 2) }\n"
     "    trails { segment_length 0.25 move_type full_inherit } }\n"
     "  system smoke { lifetime 3 move_type velocity_inherit scaleX 2 start_time 0.25 }\n"
     "  omni_emitter e { rate 60 velocity 4 velocity_rrange 1 }\n"
     "  direct_emitter d { rate 20 velocity 2 }\n"
     "  gravity g { force 9.8 }\n"
     "  radial r { position ( 0 1 0 ) force 2 max_distance 10 }\n"
     "  binders {\n"
     "    e hot\n"
     "    d smoke\n"
     "    g hot\n"
     "    r smoke on_creation\n"
     "  }\n"
     "  cycle_time 2\n"
     "  playback_mode looped\n"
     "} effect_bound { ( -3 -3 -3 3 3 3 ) }\n"},
    {"particles/burst.psys",
     "effect { system s { lifetime 0.5 move_type free particles 2 { 0 (0 0 0) (1 0 0) 0 (0 0 0) (-1 0 0) } }\n"
     "  playback_mode once cycle_time 1 }\n"},
    {"particles/steam.psys",
     "effect { system s { lifetime 2 move_type inherit_position } omni_emitter e { rate 10 velocity 1 }\n"
     "  binders { e s } }\n"},
};

} // namespace kyv::fuzz
