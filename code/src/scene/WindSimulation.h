#pragma once
// The wind that animates the grass: a strength between 0 and 1 that gusts at
// random and follows its target through damped springs, a direction, and four
// oscillators (branch sway along two axes, leaf rocking, leaf rustling) whose
// amplitude and speed move from a calm setting to a strong one as the wind
// strengthens. Each update turns them into up to six bend matrices, rotations
// that the grass shader applies to the bones of the grass models.
//
// Settings come from "gamedata/wind.dat", a Lexan text of keywords followed by
// numbers (see Parse). The grass system owns one simulation: it constructs
// and loads it, sets the base strength and the direction targets, and the
// scene's visibility pass calls Update once per frame with the game time; the
// grass copies the matrices into its own rows before it draws.
//
// Limits: 1 to 6 bend matrices and 1 to 6 leaf entries; matrices past the
// count are the identity. Gusts draw their random numbers from kyv::Rand.
//
// Main thread only.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

class Lexan;

constexpr uint32_t kWindMaxMatrices = 6;
constexpr uint32_t kWindMaxLeaves = 6;
constexpr float kWindDegreesToRadians = 0.017453292f;
// The longest time step a spring takes in one update, seconds.
constexpr float kWindMaxSpringStep = 0.03f;
// The largest share of the distance to its target a spring covers in one
// step: up to 2 it settles, above it the swing would grow without end.
constexpr float kWindMaxSpringFraction = 2.0f;
constexpr const char* kWindSettingsFile = "gamedata/wind.dat";

// One oscillation: its amplitude and speed blend from the calm setting to the
// strong one with the wind; values[i] = amplitude × sin(i + phase).
struct WindOscillator {
    float m_calmAmplitude = 10.0f * kWindDegreesToRadians;  // radians
    float m_strongAmplitude = 4.0f * kWindDegreesToRadians; // radians
    float m_calmSpeed = 0.01f;
    float m_strongSpeed = 0.3f;
    float m_phase = 0.0f;
    uint32_t m_valueCount = 0;
    float m_values[kWindMaxMatrices] = {};
};
static_assert(kWindMaxLeaves == kWindMaxMatrices, "oscillator tables serve both counts");

// A value that follows its target; step is the last change of the value and
// stepTime the time step of that change (both kept only under a limit).
struct WindSpring {
    float m_target = 0.0f;
    float m_value = 0.0f;
    float m_step = 0.0f;
    float m_stepTime = 0.0f;
};

class WindSimulation {
public:
    // Every field at its default, then SetCounts(6, 6).
    WindSimulation();

    // Reads "gamedata/wind.dat" with Parse. False, without a message and with
    // nothing changed, when the file cannot be opened.
    bool Load();
    // Reads keywords in any order until the text ends; any other token is
    // skipped on its own. A value that is not a finite number is reported
    // through Lexan::RecoverableError and left in the text; it and the
    // keyword's later values keep their previous values.
    void Parse(Lexan& lexan);

    // Matrices and leaf entries in use, each clamped to 1..6; the branch
    // oscillators get m values, the leaf oscillators l, all 0. Matrices that
    // fall out of use become the identity.
    void SetCounts(uint32_t m, uint32_t l);
    // Advances to the game time t (seconds). A step back in time advances
    // nothing, ends the current gust and only rebuilds the matrices; a time
    // that is not finite is ignored. The strength raised to the exponents is
    // kept within 0..1, so a negative exponent cannot make the bend infinite.
    void Update(float t);
    // Both counts 0, every value table emptied, every matrix the identity.
    void Destroy();

    // One spring step of dt seconds, taken as 0..kWindMaxSpringStep, towards
    // the target (the fraction dt × response taken as 0..2: it may overshoot
    // but never runs away).
    // A non-zero limit bounds how much the spring's rate (change per second)
    // may rise in one step (a negative limit bounds by its size); the rate
    // falls without limit. Under a limit the step
    // and its time are kept for the next call; without one they stay as they
    // are.
    static void SpringStep(WindSpring& spring, float dt, float response, float limit);
    // Blends the oscillator's amplitude and speed by factor, advances its
    // phase by speed × dt and fills its values.
    static void StepOscillator(WindOscillator& oscillator, float factor, float dt);

    // Settings (from the file), then the state of the last update.
    WindOscillator m_branchX, m_branchY, m_leafRocking, m_leafRustling;
    float m_maxBendAngle = 0.0f; // radians at full strength
    float m_response = 1.0f;     // how fast the springs follow their targets
    float m_limit = 0.0f;        // largest rise of a spring's rate per update; 0 = none
    float m_gustStrength = 0.0f;
    float m_gustFrequency = 0.0f; // chance of a new gust per second
    float m_gustDuration = 0.0f;  // seconds
    float m_branchExponent = 1.0f;
    float m_leafExponent = 1.0f;
    float m_lastTime = 0.0f;
    float m_baseStrength = 0.0f; // strength without gusts, set by the owner
    float m_gust = 0.0f;
    float m_gustEnd = 0.0f;
    WindSpring m_strength;
    WindSpring m_dirX, m_dirY, m_dirZ; // the owner sets the targets
    float m_bend = 0.0f;               // bend angle of the last update
    uint32_t m_matrixCount = 0;
    Matrix4 m_matrices[kWindMaxMatrices];
    uint32_t m_leafCount = 0;
    float m_leafValues[kWindMaxLeaves][4] = {}; // rocking, rustling; the rest unused
};

} // namespace kyv
