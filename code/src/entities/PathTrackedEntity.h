#pragma once
// PathTrackedEntity: an entity that glides from way point to way point of a
// named PathObject, taking m_timeBetweenWaypoints seconds for each leg and
// starting again at point 0 after the last, for ever. It only updates while
// it has a path; a path of fewer than two points leaves it standing.
//
// Keys: path_name (resolved at post-load), time_between_wp (raised to at
// least 0.1 at post-load; not a number also reads 0.1); the path id is
// saved, the leg's time and the way point index are not. Input SetPath.
// Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityId.h"

namespace kyv::game {

class PathTrackedEntity : public ai::BaseEntity {
public:
    static constexpr float kMinTimeBetweenWaypoints = 0.1f;

    static ClassInfo& ClassRecord();
    static PathTrackedEntity* Cast(kyvUnk* object);

    // Not in the updating list until it has a path.
    PathTrackedEntity();

    const ai::DataDescHeader* GetDataDesc() const override;
    // False ("Can not find path '%s' for PathTrackedEntity '%s'", ERROR) when
    // path_name is set and names no PathObject. Then the leg time is raised
    // to kMinTimeBetweenWaypoints and the time left starts at it.
    bool PostLoad() override;
    // One step towards the next way point (see the class comment); leaves
    // the updating list when the path is gone.
    void Update() override;

    // Empty text: no path, not updating. A name of a PathObject: that path
    // from point 0. Another name: the ERROR line and not updating (the old
    // path id stays, unused).
    void ActionSetPath(ai::InputData& data);
    void SetPath(const char* name);

    int32_t GetNextPoint() const { return m_nextPoint; }
    float GetTimeLeft() const { return m_timeLeft; }

    // --- Keyed and saved members ----------------------------------------------
    FixedString<59> m_pathName;
    ai::EntityId m_path;
    float m_timeBetweenWaypoints = 10.0f;

private:
    float m_timeLeft = 10.0f;
    int32_t m_nextPoint = 0;
};

bool InstallPathTrackedEntityClass();

} // namespace kyv::game
