#pragma once
// Gibs: SimpleGib, one piece of a body broken apart, and the routines that
// break a body into such pieces (SpawnGibs), load the pieces' models ahead
// of time (PrecacheGibs) and throw a random decal onto the static world
// (ProjectRandomDecal).
//
// A gibbed entity's definition describes its pieces in a `gibs` table of
// entries { model, joint, mass, fx, bindfx, static, decal }: each piece
// starts at its joint (a bone of the gibbed entity's model), gets a body of
// its model's collision model, a random outward velocity and spin, an
// optional effect, and fades away after 10 to 15 seconds. Definition keys:
// gib_sound, gib_effect, gib_velocity_scale, gib_material,
// gib_screen_effect, gib_bounce_sound.
//
// A piece has no update, plays no bounce sound and leaves no decal of its
// own: its bounce sound and decal settings are only kept and saved.
//
// Objects come from the class's block pool (EntityPool.h). Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "core/Math.h"
#include "world/entity/BaseEntity.h"

namespace kyv {
class ScriptDict;
}
namespace kyv::ai {
struct EntityDef;
}

namespace kyv::game {

using ai::BaseEntity;

class SimpleGib : public BaseEntity {
public:
    static constexpr const char* kDefName = "simple_gib";

    static ClassInfo& ClassRecord();
    static SimpleGib* Cast(kyvUnk* object);

    SimpleGib();
    const ai::DataDescHeader* GetDataDesc() const override;
    // The base's; the piece counts as dead (it takes no damage) and its next
    // bounce sound may play from now on.
    void Spawn(const ScriptDict& defTable) override;
    // A model with a collision model gives the piece a body of it; then the
    // base's.
    bool InitPhysics() override;
    // Contacts do nothing for a piece.
    void OnCollision(const ai::ContactRecord& record, int32_t side) override;

    // The bounce sound from the gibbed entity's definition (gib_bounce_sound,
    // empty when absent) and the decal setting from the piece's entry
    // (decal, default true).
    void ReadGibSettings(const ScriptDict& gibbedDef, const ScriptDict& entry);

    FixedString<59> m_bounceSound;
    bool m_leaveDecals = true;
    float m_nextBounceSoundTime = 0.0f;
};

// Default and limits of an entry's mass.
inline constexpr float kGibDefaultMass = 10.0f;
inline constexpr float kGibMinMass = 1.0f;
inline constexpr float kGibMaxMass = 500.0f;
// A screen splatter plays when the gibbing is seen within this distance.
inline constexpr float kGibSplatterDistance = 15.0f;

// Breaks the entity into the pieces of its definition's `gibs` table: plays
// gib_sound and gib_effect first, then makes at most `max` pieces (an entry
// that is no table is passed over; a number that is not finite reads its
// default). A piece that cannot be made is removed with its ERROR line and
// the next entry follows; "SpawnGibs: Unknown error" (no simple_gib piece
// can be spawned) ends the loop. Answers the number of pieces made; with an
// output array, the pieces are written there (it holds at least `max`).
int32_t SpawnGibs(BaseEntity* gibbed, const Vec3& velocity, int32_t max, BaseEntity** out);
// Loads the model of every entry of the definition's `gibs` table; "Bad gib
// index %d for EntityDef '%s'" (ERROR, the entry's Lua index) for an entry
// that is no table. Nothing for a null definition.
void PrecacheGibs(const ai::EntityDef* def);
// Picks one of the entries { decal, size } at random and projects its decal
// onto what a ray of 5 times the direction from the point hits, turned at
// random about the surface normal, sized (1 + r) x size x scale / 2. Only
// the static world takes decals. False when nothing was projected (no
// entries, an entry that is no table or has no decal, no hit).
bool ProjectRandomDecal(const ScriptDict& entries, const Vec3& point, const Vec3& direction, float scale);

// The screen splatter's strength for a gibbing seen at this distance:
// min(0.8, max(0, 1.8 (1 - d / 15)^2)).
float GibSplatterIntensity(float distance);

// The kind of a gibbed character (4 and 8 splatter the screen by default).
// The creature classes live in a higher library and install the query at
// their start-up; without one, or for an entity that is no character, the
// answer is -1.
using GibCharacterKindFn = int32_t (*)(const BaseEntity& entity);
void SetGibCharacterKindQuery(GibCharacterKindFn query);
int32_t GibCharacterKind(const BaseEntity& entity);

bool InstallSimpleGibClass();

} // namespace kyv::game
