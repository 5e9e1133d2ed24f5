#pragma once
// The per-cue 3D calculation: a listener and an emitter give the cue's
// stereo matrix, Doppler factor, emitter angle and distance. Plain maths, no
// state; any thread.
//
// Coordinates are the game's: left-handed, so the listener's right is
// top x front. The matrix is an equal-power pan of the emitter's direction
// (left = cos(t), right = sin(t), t = (1 + sin(azimuth)) x pi/4, the
// azimuth measured from the listener's front towards its right): straight
// ahead both are 0.7071, hard right (0, 1); a sound behind pans as the
// mirrored one in front. At zero distance the sound is centred.
#include <cstdint>

namespace kyv::audio {

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct Listener3D {
    Vector3 front{0.0f, 0.0f, 1.0f}; // unit
    Vector3 top{0.0f, 1.0f, 0.0f};   // unit, orthogonal to front
    Vector3 position, velocity;      // velocity in units per second
};

struct Emitter3D {
    Vector3 front{0.0f, 0.0f, 1.0f}; // for the emitter angle only
    Vector3 position, velocity;
};

struct Result3D {
    float matrix[2] = {0.70710678f, 0.70710678f}; // left, right gain of the one source channel
    // The pitch factor of the motion: (c + vl) / (c - ve), vl the listener's
    // speed towards the emitter and ve the emitter's towards the listener,
    // each clamped to +-c/2 (so 1/3 .. 3); 1 at zero distance or c <= 0.
    float dopplerFactor = 1.0f;
    // Between the emitter's front and the way to the listener, 0 .. pi
    // (0 at zero distance).
    float emitterAngle = 0.0f;
    float distance = 0.0f;
};

Result3D Calculate3D(const Listener3D& listener, const Emitter3D& emitter, float speedOfSound);

} // namespace kyv::audio
