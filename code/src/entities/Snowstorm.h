#pragma once
// Snowstorm: a level-wide wind. Before every physics sub-step it pushes the
// awake bodies near each player's entity along its wind direction W (the
// negated Z row of its world matrix): weaker for a body already moving with
// the wind, none past kMaxWindSpeed along it, and burst_force_mul times
// stronger while a gust blows. Gusts and calm periods alternate for random
// lengths of time, each gust with its sound.
//
// One snowstorm is the level's: the first made. A further one logs one ERROR
// and only plays its sounds. Nothing of it is saved beyond the base entity's.
// Main thread except ApplyForces (the thread that steps the world, while the
// game logic does not run).
#include <cstdint>

#include "core/Math.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {

using ai::BaseEntity;

class Snowstorm : public BaseEntity {
public:
    // A body this fast along the wind is left alone; the push falls from
    // full at rest to none at this speed.
    static constexpr float kMaxWindSpeed = 44.444447f;
    static constexpr float kWindSpeedScale = 0.0225f;
    static constexpr int32_t kMaxBodies = 128;
    static constexpr float kPushHeight = 0.3f;

    static ClassInfo& ClassRecord();
    static Snowstorm* Cast(kyvUnk* object);
    // The level's snowstorm; null without one.
    static Snowstorm* GetGlobal();

    // The level's snowstorm unless one already is (ERROR); updating.
    Snowstorm();
    // The level's snowstorm clears the reference.
    ~Snowstorm() override;

    // The base's, then the force, radius, gust factor and the gust and calm
    // lengths; the first gust comes after a calm period.
    void Spawn(const ScriptDict& defTable) override;
    // randomize_dir turns the storm to a random heading; then the base's.
    bool PostLoad() override;
    // Gusts start and end on time; the looped sound plays.
    void Update() override;
    // The wind as a segment and a translucent sphere.
    void DrawDebug() override;

    // One physics sub-step of wind (nothing while force is not above 0).
    void ApplyForces();
    // The level's snowstorm's ApplyForces, when there is one.
    static void ApplyGlobalForces();

    // The wind's direction.
    Vec3 GetWindDirection();
    // The push a body moving at velocity gets, before the gust factor:
    // W x (force x mass x f) + (0, f, 0); false when the body is left alone.
    bool WindForce(const Vec3& velocity, float mass, Vec3& force);
    bool IsGusting() const { return m_gust; }
    float GetSwitchTime() const { return m_switchTime; }

    // --- From the definition --------------------------------------------------
    float m_force = 5.0f;
    float m_radius = 150.0f;
    float m_burstForceMul = 3.0f;
    float m_burstTimeMin = 2.0f;
    float m_burstTimeMax = 3.0f;
    float m_burstTimeoutMin = 7.0f;
    float m_burstTimeoutMax = 12.0f;

private:
    float m_switchTime = 0.0f;
    bool m_gust = false;
};

bool InstallSnowstormClass();

} // namespace kyv::game
