#pragma once
// What the game world and the player views read of the level's environment
// settings entity, whose class lives in the entity library above this
// layer: the names of the area effects shown around the views, the rain
// flag the vehicles' dirt reads, and capturing the engine's current
// environment values into an environment settings entity (dbg_saveEnvSets)
// or applying its values to the engine (r_reloadPostEffects). The entity
// library installs the reader when it installs its classes; without it, or
// without an environment settings entity in the level, every name is empty,
// it never rains and nothing is captured or applied. Main thread only.
namespace kyv::ai {

class BaseEntity;

class LevelEnvironment {
public:
    virtual ~LevelEnvironment() = default;
    // The level's effect around the views, the one used instead while the
    // view's vehicle is fast, and the second one; never null.
    virtual const char* GetAreaEffect() const { return ""; }
    virtual const char* GetAreaEffectOnSpeed() const { return ""; }
    virtual const char* GetAreaEffect2() const { return ""; }
    virtual bool IsRaining() const { return false; }
    // Reads the engine's environment values into the entity; false when it
    // is no environment settings entity.
    virtual bool CaptureSettings(BaseEntity* entity) {
        (void)entity;
        return false;
    }
    // Pushes the entity's values into the engine; false when it is no
    // environment settings entity.
    virtual bool ApplySettings(BaseEntity* entity) {
        (void)entity;
        return false;
    }
};

// The installed reader, or the one that knows no environment (never null).
// Not owned; null restores the default.
void SetLevelEnvironment(LevelEnvironment* reader);
LevelEnvironment& GetLevelEnvironment();

} // namespace kyv::ai
