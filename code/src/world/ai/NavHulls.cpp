// The hull table, and the cvars of the world-graph family and of the
// creatures' update distance. The app reads wg_draw (the world graph's
// overlay and the switch of its editing commands); the others only hold a
// value.
#include "world/ai/NavHulls.h"

#include "core/Cvar.h"

namespace kyv::ai {

namespace {

constexpr NavHull MakeHull(const char* name, float radius, float height, float stepHeight) {
    return NavHull{name,
                   radius,
                   height,
                   stepHeight,
                   -(2.0f * radius + height) * 0.5f,
                   0,
                   BoundingBox{Vec3{-radius, 0.0f, -radius}, Vec3{radius, 2.0f * radius + height, radius}}};
}

Cvar g_wgDraw("wg_draw", "0", nullptr, CVAR_NOSAVE);
Cvar g_wgTestRouteType("wg_testRouteType", "0", nullptr, CVAR_NOSAVE);
Cvar g_wgHullType("wg_hullType", "0", nullptr, CVAR_NOSAVE, 0, kNavHullCount - 1);
Cvar g_wgAutoRebuild("wg_autoRebuild", "1", nullptr, CVAR_NOSAVE, 0, 1);

// Creatures farther than this from the camera's eye are not updated.
Cvar g_aiMonsterDistToUpdate("ai_monsterDistToUpdate", "30.00", "", 0, 10.0f, 200.0f);

} // namespace

const NavHull kNavHulls[kNavHullCount] = {
    MakeHull("HUMAN_HULL", 0.4f, 0.7f, 0.3f),  MakeHull("SMALL_HULL", 0.45f, 0.01f, 0.4f),
    MakeHull("TINY_HULL", 0.2f, 0.01f, 0.25f), MakeHull("WIDE_HULL", 0.5f, 0.5f, 0.4f),
    MakeHull("LARGE_HULL", 0.7f, 0.8f, 0.5f),  MakeHull("WIDE_LOW_HULL", 1.9f, 0.01f, 0.6f),
    MakeHull("GIGANT_HULL", 4.0f, 2.0f, 2.5f),
};

float Hull_GetHeight(int32_t hull) {
    if (hull < 0 || hull >= kNavHullCount) return 0.0f;
    const NavHull& h = kNavHulls[hull];
    if (h.isBox != 0) return h.bounds.max.y - h.bounds.min.y;
    return 2.0f * h.radius + h.height;
}

} // namespace kyv::ai
