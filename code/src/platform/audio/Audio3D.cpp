// The per-cue 3D calculation (see Audio3D.h).
#include "platform/audio/Audio3D.h"

#include <algorithm>
#include <cmath>

namespace kyv::audio {

namespace {

Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

constexpr float kQuarterPi = 0.78539816f;

} // namespace

Result3D Calculate3D(const Listener3D& listener, const Emitter3D& emitter, float speedOfSound) {
    Result3D out;
    const Vector3 toEmitter = Sub(emitter.position, listener.position);
    const float distance = std::sqrt(Dot(toEmitter, toEmitter));
    // Coincident or non-finite positions give no direction to work with, so the defaults stay:
    // centred, factor 1, angle 0, distance 0.
    if (!std::isfinite(distance) || distance <= 1e-6f) return out;
    out.distance = distance;
    const Vector3 way = {toEmitter.x / distance, toEmitter.y / distance, toEmitter.z / distance};

    // Pan: the sine of the azimuth is the way's component along the right.
    const Vector3 right = Cross(listener.top, listener.front);
    float side = Dot(way, right);
    // Rounding can push the product just past 1. A NaN would pass through clamp, so it is caught
    // first and counts as centred.
    side = std::isfinite(side) ? std::clamp(side, -1.0f, 1.0f) : 0.0f;
    // For example, side 0.5 gives t = 1.178, so left is 0.383 and right 0.924; their squares still
    // add up to 1.
    const float t = (1.0f + side) * kQuarterPi;
    out.matrix[0] = std::max(0.0f, std::cos(t)); // cos(pi/2) is a hair below 0 in floats
    out.matrix[1] = std::max(0.0f, std::sin(t));

    if (speedOfSound > 0.0f && std::isfinite(speedOfSound)) {
        // The limit keeps the divisor below at c/2 or more. With c = 343 and a still listener, an
        // emitter approaching at 34.3 gives 343 / 308.7 = 1.11; one at 400 is cut to 171.5 and
        // gives 2.
        const float limit = 0.5f * speedOfSound;
        const float listenerTowards = std::clamp(Dot(listener.velocity, way), -limit, limit);
        // Negated because the way points from the listener to the emitter: moving along it means
        // receding.
        const float emitterTowards = std::clamp(-Dot(emitter.velocity, way), -limit, limit);
        const float factor = (speedOfSound + listenerTowards) / (speedOfSound - emitterTowards);
        if (std::isfinite(factor)) out.dopplerFactor = factor;
    }

    const float frontLength = std::sqrt(Dot(emitter.front, emitter.front));
    // The front need not be of unit length, hence the division by it; a zero front leaves the
    // angle at 0.
    if (frontLength > 1e-6f && std::isfinite(frontLength)) {
        const float cosine = -Dot(emitter.front, way) / frontLength; // the way back to the listener
        out.emitterAngle = std::acos(std::clamp(cosine, -1.0f, 1.0f));
    }
    return out;
}

} // namespace kyv::audio
