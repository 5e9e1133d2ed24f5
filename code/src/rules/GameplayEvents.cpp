// Placeholder until the events and notifications land.
#include "rules/GameplayEvents.h"

namespace kyv::ai {

void ShowGameplayEvent(GameplayRules& rules, int32_t racer, int32_t event, float value) {
    (void)rules, (void)racer, (void)event, (void)value;
}

} // namespace kyv::ai
