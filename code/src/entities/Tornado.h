#pragma once
// Tornado: an animated level hazard that travels a PathObject as a closed
// loop and catches the bodies of other entities within its radius. A caught
// body is dragged in towards a point 20 units above the tornado's base with a
// swirl (catching), spun round its axis once within three inner radii
// (spinning, up to rot_time seconds), then flung out and ignored for
// drop_time seconds (dropped), and caught again while it stays in reach.
//
// The game-logic update moves the tornado, plays its sound and animation and
// rebuilds the caught list (at most 64 records); the forces are applied by
// ApplyForces before every physics sub-step, on the thread that steps the
// world, while the game logic does not run. The caught list and the path
// index are not saved; the path and its name are.
//
// At most kMaxRegistered tornadoes receive force calls; a further one logs
// one ERROR and only moves and catches. Main thread except ApplyForces.
#include <cstdint>

#include "core/FixedString.h"
#include "core/Math.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/EntityId.h"

namespace kyv::game {

using ai::BaseEntity;

class Tornado : public ai::AnimatedEntity {
public:
    static constexpr int32_t kMaxRegistered = 32;
    static constexpr int32_t kMaxCaught = 64;
    // Bodies handled at once: the overlap list's capacity.
    static constexpr int32_t kMaxCandidates = 64;
    // The point the bodies are drawn to, above the tornado's base.
    static constexpr float kAxisHeight = 20.0f;
    // A path point nearer than this counts as reached.
    static constexpr float kReachedDistance = 1e-4f;
    static constexpr int32_t kSoundKey = 6;

    enum class CatchState : int32_t { Catching = 0, Spinning = 1, Dropped = 2 };
    struct Caught {
        float time = 0.0f;
        CatchState state = CatchState::Catching;
        ai::EntityId entity;
    };

    static ClassInfo& ClassRecord();
    static Tornado* Cast(kyvUnk* object);

    // Joins the registry (an ERROR past kMaxRegistered) and the updating list.
    Tornado();
    // Leaves the registry; the others keep their order.
    ~Tornado() override;

    const ai::DataDescHeader* GetDataDesc() const override;
    // The animated entity's spawn, the effect bound to bone 0, the eight
    // floats (radius raised to inner_radius + 10 when smaller) and the IDLE
    // activity when there is a model.
    void Spawn(const ScriptDict& defTable) override;
    // Animation, the first announcement, path movement, caught list, sound.
    void Update() override;
    // Stops the sounds; withdraws the announcement.
    void Remove() override;
    // False ("Can not find path ...", ERROR) when path_name names no
    // PathObject.
    bool PostLoad() override;
    // A sphere of the catch radius.
    void DrawDebug() override;

    // Empty text stops the path movement; a name of no PathObject logs an
    // ERROR and keeps the old path. m_pathName stays.
    void ActionSetPath(ai::InputData& data);
    // False (ERROR) when the name is not empty and names no PathObject.
    bool SetPath(const char* name);

    // The forces of one physics sub-step; delta is the share of the frame's
    // game time the sub-step stands for (the caught records' timers).
    void ApplyForces(float delta);
    // ApplyForces of every registered tornado, in registration order.
    static void ApplyRegisteredForces(float delta);
    static int32_t GetRegisteredCount();
    static Tornado* GetRegistered(int32_t index);

    // One step of the path movement over step units.
    void MoveAlongPath(float step);
    // The bodies within the radius now: records kept, erased and added.
    void UpdateCaught();

    int32_t GetCaughtCount() const { return m_caughtCount; }
    const Caught& GetCaught(int32_t index) const { return m_caught[index]; }
    int32_t GetNextPoint() const { return m_nextPoint; }

    // --- Saved and keyed members ----------------------------------------------
    FixedString<59> m_pathName;
    ai::EntityId m_path;

    // --- From the definition --------------------------------------------------
    float m_speed = 20.0f;
    float m_radius = 100.0f;
    float m_innerRadius = 15.0f;
    float m_catchForce = 70.0f;
    float m_rotForce = 100.0f;
    float m_rotTime = 10.0f;
    float m_dropSpeed = 40.0f;
    float m_dropTime = 15.0f;

private:
    void Catch(Caught& record, PhysicsObject* body, const Vec3& axis, float delta, bool debug);
    void Spin(Caught& record, PhysicsObject* body, const Vec3& axis, float delta, bool debug);
    void Drop(Caught& record, PhysicsObject* body);
    void EraseCaught(int32_t index);

    int32_t m_nextPoint = 0;
    bool m_announced = false;
    Caught m_caught[kMaxCaught];
    int32_t m_caughtCount = 0;
};

bool InstallTornadoClass();

} // namespace kyv::game
