#include "tools/psysgen/PsysDemo.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace kyv::psysgen {

namespace {

constexpr char kFramesTexture[] = "textures/particles/frames4.dds";
constexpr char kPuffTexture[] = "textures/particles/puff.dds";

// A colour ramp of three tables, red, green and blue, each from its first
// value to its second over the particle's life.
std::string ColourRampBlock(const float (&from)[3], const float (&to)[3]) {
    std::string block = "{";
    const char* const components[] = {" x ", " y ", " z "};
    for (int c = 0; c < 3; ++c)
        block += components[c] + RampTableBlock(0.0f, 1.0f, {{0.0f, from[c]}, {1.0f, to[c]}});
    return block + " }";
}

std::string GravityBlock(float force) {
    return "{ spatial_type global direction ( 0 -1 0 ) force " + PsysNumber(force) + " }";
}

// The ground under the owner, the plane through its position facing up.
std::string GroundBlock(float resilience, float friction) {
    return "{ spatial_type local point ( 0 0 0 ) normal ( 0 1 0 ) resilience " + PsysNumber(resilience) +
           " friction " + PsysNumber(friction) + " }";
}

PsysEffect Fountain() {
    PsysEffect e;
    PsysSystem water;
    water.name = "water";
    water.keys = {
        {"lifetime", "2"}, {"lifetime_rrange", "0.5"}, {"move_type", "inherit_position"}, {"scaleX", "0.3"}};
    water.visualizerKind = "anim_sprites";
    water.visualizerBlock = VisualizerBlock("particles/Default", kFramesTexture, "num_frames 4");
    e.systems.push_back(water);
    e.emitters.push_back({"direct_emitter", "jet",
                          "{ position ( 0 0.1 0 ) rate 60 velocity 6 velocity_rrange 1 direction ( 0 1 0 ) "
                          "spread 0.15 spatial_type local }"});
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const float blue[3] = {0.3f, 0.6f, 1.0f};
    e.attractors = {
        {"gravity", "fall", GravityBlock(9.8f)},
        {"plane", "basin", GroundBlock(0.4f, 0.3f)},
        {"color_ramp", "tint", ColourRampBlock(white, blue)},
        // The four frames in turn over the life.
        {"frameIdx_ramp", "frames", RampTableBlock(0.0f, 0.99f, {{0.0f, 0.0f}, {1.0f, 1.0f}})},
    };
    e.bindings = {
        {"jet", "water"}, {"fall", "water"}, {"basin", "water"}, {"tint", "water"}, {"frames", "water"}};
    e.looped = true;
    e.cycleTime = 2.0f;
    e.bounds = {{-3.0f, -0.5f, -3.0f, 3.0f, 8.0f, 3.0f}};
    return e;
}

PsysEffect Sparks() {
    PsysEffect e;
    PsysSystem sparks;
    sparks.name = "sparks";
    sparks.keys = {
        {"lifetime", "0.8"}, {"lifetime_rrange", "0.3"}, {"move_type", "free"}, {"scaleX", "0.05"}};
    sparks.visualizerKind = "streaks";
    sparks.visualizerBlock = VisualizerBlock("particles/Additive", kPuffTexture, "tail_size 1.5");
    sparks.trailsBlock = TrailsBlock(0.2f, "free", "particles/trail");
    e.systems.push_back(sparks);
    e.emitters.push_back(
        {"omni_emitter", "burst",
         "{ position ( 0 0.2 0 ) rate 40 velocity 5 velocity_rrange 2 spatial_type local }"});
    const float hot[3] = {1.0f, 0.95f, 0.6f};
    const float cool[3] = {1.0f, 0.3f, 0.05f};
    e.attractors = {
        {"gravity", "fall", GravityBlock(6.0f)},
        {"color_ramp", "cooling", ColourRampBlock(hot, cool)},
        {"opacity_ramp", "fade", RampTableBlock(0.0f, 1.0f, {{0.0f, 1.0f}, {0.7f, 0.8f}, {1.0f, 0.0f}})},
    };
    e.bindings = {{"burst", "sparks"}, {"fall", "sparks"}, {"cooling", "sparks"}, {"fade", "sparks"}};
    e.looped = true;
    e.cycleTime = 1.0f;
    e.bounds = {{-4.0f, -2.0f, -4.0f, 4.0f, 4.0f, 4.0f}};
    return e;
}

// The sparks of one hit, played once: where a hit spawns an effect, the
// effect must end, or it would be kept (and drawn) for the rest of the level.
PsysEffect SparksHit() {
    PsysEffect e = Sparks();
    e.looped = false;
    e.cycleTime = 0.25f;
    return e;
}

PsysEffect Debris() {
    PsysEffect e;
    PsysSystem chunks;
    chunks.name = "chunks";
    // Free models keep the orientation each had when thrown; at 10 a second
    // for 3 seconds about 30 are alive, well within the one block such a
    // system may hold.
    chunks.keys = {{"lifetime", "3"}, {"lifetime_rrange", "0.5"}, {"move_type", "free"}};
    chunks.visualizerKind = "models";
    chunks.visualizerBlock =
        VisualizerBlock("particles/Models", kPuffTexture, "model_name models/particles/debris");
    e.systems.push_back(chunks);
    e.emitters.push_back({"direct_emitter", "throw",
                          "{ position ( 0 0.3 0 ) rate 10 velocity 6 velocity_rrange 2 direction ( 0 1 0 ) "
                          "spread 0.5 spatial_type local }"});
    e.attractors = {
        {"gravity", "fall", GravityBlock(9.8f)},
        {"plane", "ground", GroundBlock(0.3f, 0.5f)},
        // The tumble: each chunk turns by its life, about two axes.
        {"rotation_ramp", "tumble",
         "{ x " + RampTableBlock(0.0f, 12.0f, {{0.0f, 0.0f}, {1.0f, 1.0f}}) + " y " +
             RampTableBlock(0.0f, 6.0f, {{0.0f, 0.0f}, {1.0f, 1.0f}}) + " }"},
    };
    e.bindings = {{"throw", "chunks"}, {"fall", "chunks"}, {"ground", "chunks"}, {"tumble", "chunks"}};
    e.looped = true;
    e.cycleTime = 3.0f;
    e.bounds = {{-5.0f, -0.5f, -5.0f, 5.0f, 5.0f, 5.0f}};
    return e;
}

PsysEffect Smoke() {
    PsysEffect e;
    PsysSystem puffs;
    puffs.name = "puffs";
    puffs.keys = {{"lifetime", "4"},
                  {"lifetime_rrange", "1"},
                  {"move_type", "free"},
                  {"scaleX", "0.5"},
                  {"scaleY", "0.5"}};
    puffs.visualizerKind = "sprites_rotation_sizable";
    puffs.visualizerBlock = VisualizerBlock("particles/Default", kPuffTexture);
    e.systems.push_back(puffs);
    e.emitters.push_back(
        {"omni_emitter", "source",
         "{ position ( 0 0.5 0 ) rate 8 velocity 0.4 velocity_rrange 0.2 min_dist 0 max_dist 0.3 "
         "spatial_type local }"});
    e.attractors = {
        // Rising, drifting a little faster as they go.
        {"gravity", "lift", "{ spatial_type global direction ( 0 1 0 ) force 0.6 }"},
        // Fading in, then out over the life; growing wider than tall.
        {"opacity_table1d_lifetime", "fade", TableBlock({0.0f, 0.6f, 0.5f, 0.3f, 0.0f})},
        {"scaleX_table1d_lifetime", "widen", TableBlock({0.5f, 1.5f, 2.5f, 3.0f})},
        {"scaleY_table1d_lifetime", "grow", TableBlock({0.5f, 1.2f, 2.0f, 2.5f})},
        // A slow turn, each frame adding to the twist.
        {"twist_value_add", "turn", "{ value 0.02 }"},
    };
    e.bindings = {{"source", "puffs"}, {"lift", "puffs"}, {"fade", "puffs"},
                  {"widen", "puffs"},  {"grow", "puffs"}, {"turn", "puffs"}};
    e.looped = true;
    e.cycleTime = 4.0f;
    e.bounds = {{-4.0f, 0.0f, -4.0f, 4.0f, 10.0f, 4.0f}};
    return e;
}


// Dust thrown up and back from a tyre, towards the side `side` (+1 or -1)
// of the wheel's frame (x side, y the ground's normal, z behind the wheel).
// White puffs: the wheel effect tints them with the ground's colour.
PsysEffect WheelDust(float side) {
    PsysEffect e;
    PsysSystem dust;
    dust.name = "dust";
    dust.keys = {{"lifetime", "1.2"},
                 {"lifetime_rrange", "0.4"},
                 {"move_type", "free"},
                 {"scaleX", "0.4"},
                 {"scaleY", "0.4"}};
    dust.visualizerKind = "sprites_rotation_sizable";
    dust.visualizerBlock = VisualizerBlock("particles/Default", kPuffTexture);
    e.systems.push_back(dust);
    e.emitters.push_back({"direct_emitter", "kick",
                          "{ position ( 0 0.1 0.2 ) rate 30 velocity 3 velocity_rrange 1 direction ( " +
                              PsysNumber(0.5f * side) + " 0.6 1 ) spread 0.3 spatial_type local }"});
    e.attractors = {
        {"gravity", "settle", GravityBlock(2.0f)},
        {"opacity_table1d_lifetime", "fade", TableBlock({0.0f, 0.7f, 0.4f, 0.0f})},
        {"scaleX_table1d_lifetime", "spread", TableBlock({0.4f, 1.2f, 2.0f})},
        {"scaleY_table1d_lifetime", "rise", TableBlock({0.4f, 1.0f, 1.6f})},
    };
    e.bindings = {{"kick", "dust"}, {"settle", "dust"}, {"fade", "dust"}, {"spread", "dust"}, {"rise", "dust"}};
    e.looped = true;
    e.cycleTime = 1.0f;
    e.bounds = {{-4.0f, -0.5f, -1.0f, 4.0f, 3.0f, 6.0f}};
    return e;
}

// One puff of the wheels' dust, played once: a bullet striking the ground,
// a footstep.
PsysEffect DustPuff() {
    PsysEffect e = WheelDust(1.0f);
    e.looped = false;
    e.cycleTime = 0.3f;
    return e;
}

// A short bright additive flame out of the exhaust (along +z).
PsysEffect BoostFlame() {
    PsysEffect e;
    PsysSystem flame;
    flame.name = "flame";
    flame.keys = {
        {"lifetime", "0.15"}, {"lifetime_rrange", "0.05"}, {"move_type", "inherit_position"}, {"scaleX", "0.25"}};
    flame.visualizerKind = "sprites_rotation_sizable";
    flame.visualizerBlock = VisualizerBlock("particles/Additive", kPuffTexture);
    e.systems.push_back(flame);
    e.emitters.push_back({"direct_emitter", "nozzle",
                          "{ position ( 0 0 0 ) rate 80 velocity 6 velocity_rrange 1 direction ( 0 0 1 ) "
                          "spread 0.05 spatial_type local }"});
    const float core[3] = {1.0f, 0.9f, 0.6f};
    const float tip[3] = {0.3f, 0.4f, 1.0f};
    e.attractors = {
        {"color_ramp", "heat", ColourRampBlock(core, tip)},
        {"opacity_ramp", "fade", RampTableBlock(0.0f, 1.0f, {{0.0f, 1.0f}, {1.0f, 0.0f}})},
    };
    e.bindings = {{"nozzle", "flame"}, {"heat", "flame"}, {"fade", "flame"}};
    e.looped = true;
    e.cycleTime = 1.0f;
    e.bounds = {{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 1.5f}};
    return e;
}

// One pop: a flash and a puff from the exhaust, played once.
PsysEffect ExhaustPop() {
    PsysEffect e;
    PsysSystem flash;
    flash.name = "flash";
    flash.keys = {{"lifetime", "0.12"}, {"move_type", "inherit_position"}, {"scaleX", "0.5"}};
    flash.visualizerKind = "sprites_rotation_sizable";
    flash.visualizerBlock = VisualizerBlock("particles/Additive", kPuffTexture);
    PsysSystem puff;
    puff.name = "puff";
    puff.keys = {{"lifetime", "0.6"}, {"lifetime_rrange", "0.2"}, {"move_type", "free"}, {"scaleX", "0.3"}};
    puff.visualizerKind = "sprites_rotation_sizable";
    puff.visualizerBlock = VisualizerBlock("particles/Default", kPuffTexture);
    e.systems = {flash, puff};
    e.emitters = {
        {"omni_emitter", "bang", "{ position ( 0 0 0 ) rate 60 velocity 0.5 spatial_type local }"},
        {"direct_emitter", "blow",
         "{ position ( 0 0 0 ) rate 40 velocity 2 velocity_rrange 0.5 direction ( 0 0 1 ) spread 0.4 "
         "spatial_type local }"},
    };
    e.attractors = {
        {"opacity_ramp", "fade", RampTableBlock(0.0f, 1.0f, {{0.0f, 0.8f}, {1.0f, 0.0f}})},
    };
    e.bindings = {{"bang", "flash"}, {"blow", "puff"}, {"fade", "flash"}, {"fade", "puff"}};
    e.looped = false;
    e.cycleTime = 0.2f;
    e.bounds = {{-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 2.5f}};
    return e;
}

// A bonus taken: a short burst of bright glitter thrown out in every
// direction, rising, cooling from white to gold and fading; played once,
// over in about a second.
PsysEffect BonusPickup() {
    PsysEffect e;
    PsysSystem glitter;
    glitter.name = "glitter";
    glitter.keys = {{"lifetime", "0.7"},
                    {"lifetime_rrange", "0.2"},
                    {"move_type", "free"},
                    {"scaleX", "0.12"},
                    {"scaleY", "0.12"}};
    glitter.visualizerKind = "sprites_rotation_sizable";
    glitter.visualizerBlock = VisualizerBlock("particles/Additive", kPuffTexture);
    e.systems.push_back(glitter);
    e.emitters.push_back(
        {"omni_emitter", "burst",
         "{ position ( 0 0.5 0 ) rate 120 velocity 3 velocity_rrange 1.5 min_dist 0 max_dist 0.3 "
         "spatial_type local }"});
    const float white[3] = {1.0f, 1.0f, 0.9f};
    const float gold[3] = {1.0f, 0.75f, 0.2f};
    e.attractors = {
        {"gravity", "lift", "{ spatial_type global direction ( 0 1 0 ) force 3 }"},
        {"color_ramp", "cooling", ColourRampBlock(white, gold)},
        {"opacity_ramp", "fade", RampTableBlock(0.0f, 1.0f, {{0.0f, 1.0f}, {0.6f, 0.9f}, {1.0f, 0.0f}})},
        // Shrinking to a point as it fades.
        {"scaleX_table1d_lifetime", "shrinkX", TableBlock({0.12f, 0.1f, 0.06f, 0.02f})},
        {"scaleY_table1d_lifetime", "shrinkY", TableBlock({0.12f, 0.1f, 0.06f, 0.02f})},
        {"twist_value_add", "spin", "{ value 0.2 }"},
    };
    e.bindings = {{"burst", "glitter"},   {"lift", "glitter"},    {"cooling", "glitter"}, {"fade", "glitter"},
                  {"shrinkX", "glitter"}, {"shrinkY", "glitter"}, {"spin", "glitter"}};
    e.looped = false;
    e.cycleTime = 0.25f;
    e.bounds = {{-3.0f, -1.0f, -3.0f, 3.0f, 4.0f, 3.0f}};
    return e;
}

// The mark on the ground under a falling bonus until it lands: a soft glow
// pulsing in place and motes rising from a ring around it, looped.
PsysEffect BonusLand() {
    PsysEffect e;
    PsysSystem glow;
    glow.name = "glow";
    glow.keys = {
        {"lifetime", "1.5"}, {"move_type", "inherit_position"}, {"scaleX", "1.5"}, {"scaleY", "1.5"}};
    glow.visualizerKind = "sprites_rotation_sizable";
    glow.visualizerBlock = VisualizerBlock("particles/Additive", kPuffTexture);
    PsysSystem motes;
    motes.name = "motes";
    motes.keys = {{"lifetime", "2"},
                  {"lifetime_rrange", "0.5"},
                  {"move_type", "free"},
                  {"scaleX", "0.08"},
                  {"scaleY", "0.08"}};
    motes.visualizerKind = "sprites_rotation_sizable";
    motes.visualizerBlock = VisualizerBlock("particles/Additive", kPuffTexture);
    e.systems = {glow, motes};
    e.emitters = {
        {"direct_emitter", "pulse",
         "{ position ( 0 0.05 0 ) rate 3 velocity 0 direction ( 0 1 0 ) spread 0 spatial_type local }"},
        {"omni_emitter", "ring",
         "{ position ( 0 0.1 0 ) rate 12 velocity 0.1 min_dist 0.4 max_dist 0.9 spatial_type local }"},
    };
    const float pale[3] = {0.6f, 0.9f, 1.0f};
    const float blue[3] = {0.2f, 0.5f, 1.0f};
    e.attractors = {
        // The glow swells in and out; the motes fade in, then out as they rise.
        {"opacity_table1d_lifetime", "swell", TableBlock({0.0f, 0.35f, 0.5f, 0.35f, 0.0f})},
        {"opacity_table1d_lifetime", "twinkle", TableBlock({0.0f, 0.9f, 0.7f, 0.0f})},
        {"gravity", "lift", "{ spatial_type global direction ( 0 1 0 ) force 0.8 }"},
        {"color_ramp", "tint", ColourRampBlock(pale, blue)},
    };
    e.bindings = {{"pulse", "glow"}, {"ring", "motes"}, {"swell", "glow"}, {"twinkle", "motes"},
                  {"lift", "motes"}, {"tint", "glow"},  {"tint", "motes"}};
    e.looped = true;
    e.cycleTime = 2.0f;
    e.bounds = {{-2.0f, -0.5f, -2.0f, 2.0f, 4.0f, 2.0f}};
    return e;
}

// A tornado's funnel: dust puffs thrown out of a ring round the base, lifted
// hard, turning and widening as they climb, fading near the top.
PsysEffect Funnel() {
    PsysEffect e;
    PsysSystem dust;
    dust.name = "dust";
    dust.keys = {{"lifetime", "3"},
                 {"lifetime_rrange", "0.5"},
                 {"move_type", "free"},
                 {"scaleX", "1.5"},
                 {"scaleY", "1.5"}};
    dust.visualizerKind = "sprites_rotation_sizable";
    dust.visualizerBlock = VisualizerBlock("particles/Default", kPuffTexture);
    e.systems.push_back(dust);
    e.emitters.push_back(
        {"omni_emitter", "base",
         "{ position ( 0 0.5 0 ) rate 30 velocity 1.5 velocity_rrange 0.5 min_dist 1 max_dist 3 "
         "spatial_type local }"});
    const float sand[3] = {0.75f, 0.7f, 0.6f};
    const float grey[3] = {0.45f, 0.45f, 0.5f};
    e.attractors = {
        {"gravity", "lift", "{ spatial_type global direction ( 0 1 0 ) force 6 }"},
        {"opacity_table1d_lifetime", "fade", TableBlock({0.0f, 0.7f, 0.6f, 0.4f, 0.0f})},
        {"scaleX_table1d_lifetime", "widen", TableBlock({1.0f, 2.5f, 4.0f, 5.0f})},
        {"scaleY_table1d_lifetime", "grow", TableBlock({1.0f, 2.0f, 3.0f, 3.5f})},
        {"twist_value_add", "turn", "{ value 0.08 }"},
        {"color_ramp", "tint", ColourRampBlock(sand, grey)},
    };
    e.bindings = {{"base", "dust"},  {"lift", "dust"}, {"fade", "dust"}, {"widen", "dust"},
                  {"grow", "dust"},  {"turn", "dust"}, {"tint", "dust"}};
    e.looped = true;
    e.cycleTime = 3.0f;
    e.bounds = {{-8.0f, 0.0f, -8.0f, 8.0f, 30.0f, 8.0f}};
    return e;
}

// Rain around the view the effect follows: pale streaks dropped over a wide
// disc above it, pulled down hard; the fast kind falls thicker and is swept
// toward the viewer (+z of the effect's frame).
PsysEffect Rain(bool fast) {
    PsysEffect e;
    PsysSystem drops;
    drops.name = "drops";
    drops.keys = {{"lifetime", "0.9"}, {"lifetime_rrange", "0.2"}, {"move_type", "free"}, {"scaleX", "0.02"}};
    drops.visualizerKind = "streaks";
    drops.visualizerBlock = VisualizerBlock("particles/Additive", kPuffTexture, fast ? "tail_size 3" : "tail_size 2");
    e.systems.push_back(drops);
    e.emitters.push_back({"omni_emitter", "clouds",
                          fast ? "{ position ( 0 7 -4 ) rate 700 velocity 0.5 min_dist 0.5 max_dist 12 "
                                 "spatial_type local }"
                               : "{ position ( 0 7 0 ) rate 400 velocity 0.5 min_dist 0.5 max_dist 12 "
                                 "spatial_type local }"});
    const float pale[3] = {0.75f, 0.8f, 0.9f};
    const float grey[3] = {0.55f, 0.6f, 0.7f};
    e.attractors = {
        {"gravity", "fall", GravityBlock(30.0f)},
        {"color_ramp", "tint", ColourRampBlock(pale, grey)},
        {"opacity_table1d_lifetime", "fade", TableBlock({0.0f, 0.5f, 0.5f, 0.0f})},
    };
    e.bindings = {{"clouds", "drops"}, {"fall", "drops"}, {"tint", "drops"}, {"fade", "drops"}};
    if (fast) {
        e.attractors.push_back({"gravity", "sweep", "{ spatial_type local direction ( 0 0 1 ) force 25 }"});
        e.bindings.push_back({"sweep", "drops"});
    }
    e.looped = true;
    e.cycleTime = 1.0f;
    e.bounds = {{-14.0f, -8.0f, -14.0f, 14.0f, 10.0f, 14.0f}};
    return e;
}

// A lightning strike: bright streaks shot down a narrow column from 30 units
// above onto the point, trails behind them, and a white flash on the ground;
// played once, over in about a third of a second.
PsysEffect LightningStrike() {
    PsysEffect e;
    PsysSystem bolt;
    bolt.name = "bolt";
    bolt.keys = {
        {"lifetime", "0.25"}, {"lifetime_rrange", "0.05"}, {"move_type", "free"}, {"scaleX", "0.15"}};
    bolt.visualizerKind = "streaks";
    bolt.visualizerBlock = VisualizerBlock("particles/Additive", kPuffTexture, "tail_size 6");
    bolt.trailsBlock = TrailsBlock(0.25f, "free", "particles/trail");
    PsysSystem flash;
    flash.name = "flash";
    flash.keys = {{"lifetime", "0.3"}, {"move_type", "inherit_position"}, {"scaleX", "3"}};
    flash.visualizerKind = "sprites_rotation_sizable";
    flash.visualizerBlock = VisualizerBlock("particles/Additive", kPuffTexture);
    e.systems = {bolt, flash};
    e.emitters = {
        {"direct_emitter", "strike",
         "{ position ( 0 30 0 ) rate 80 velocity 120 velocity_rrange 10 direction ( 0 -1 0 ) spread 0.05 "
         "spatial_type local }"},
        {"omni_emitter", "glare", "{ position ( 0 0.5 0 ) rate 30 velocity 0.5 spatial_type local }"},
    };
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const float violet[3] = {0.6f, 0.6f, 1.0f};
    e.attractors = {
        {"color_ramp", "tint", ColourRampBlock(white, violet)},
        {"opacity_ramp", "fade", RampTableBlock(0.0f, 1.0f, {{0.0f, 1.0f}, {1.0f, 0.0f}})},
    };
    e.bindings = {
        {"strike", "bolt"}, {"glare", "flash"}, {"tint", "bolt"}, {"fade", "bolt"}, {"fade", "flash"}};
    e.looped = false;
    e.cycleTime = 0.3f;
    e.bounds = {{-3.0f, -1.0f, -3.0f, 3.0f, 31.0f, 3.0f}};
    return e;
}

} // namespace

std::vector<DemoEffect> DemoEffects() {
    return {{"demo/fountain", Fountain()},
            {"demo/sparks", Sparks()},
            {"demo/debris", Debris()},
            {"demo/smoke", Smoke()},
            {"demo/wheel_dust", WheelDust(1.0f)},
            {"demo/wheel_dust_r", WheelDust(-1.0f)},
            {"demo/boost_flame", BoostFlame()},
            {"demo/exhaust_pop", ExhaustPop()},
            {"demo/bonus_pickup", BonusPickup()},
            {"demo/bonus_land", BonusLand()},
            {"demo/rain", Rain(false)},
            {"demo/rain_fast", Rain(true)},
            {"demo/lightning", LightningStrike()},
            {"demo/funnel", Funnel()},
            {"demo/sparks_hit", SparksHit()},
            {"demo/dust_puff", DustPuff()}};
}

bool WriteDemoEffects(const std::string& dataFolder, std::string* error) {
    for (const DemoEffect& demo : DemoEffects()) {
        const std::filesystem::path path =
            std::filesystem::path(dataFolder) / "particles" / (std::string(demo.name) + ".psys");
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        const std::string text = WriteEffectText(demo.effect);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (out) out.write(text.data(), std::streamsize(text.size()));
        out.close();
        if (ec || !out) {
            if (error) *error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

} // namespace kyv::psysgen
