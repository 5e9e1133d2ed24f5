// The installed reader of the level's environment settings.
#include "world/entity/LevelEnvironment.h"

namespace kyv::ai {

namespace {

LevelEnvironment g_noEnvironment;
LevelEnvironment* g_levelEnvironment = nullptr;

} // namespace

void SetLevelEnvironment(LevelEnvironment* reader) { g_levelEnvironment = reader; }

LevelEnvironment& GetLevelEnvironment() {
    return g_levelEnvironment != nullptr ? *g_levelEnvironment : g_noEnvironment;
}

} // namespace kyv::ai
