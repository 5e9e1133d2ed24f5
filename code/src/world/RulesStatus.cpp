/*
 * Holds one global pointer to the installed rules; installing replaces it, null clears it.
 */
#include "world/RulesStatus.h"

namespace kyv::ai {

namespace {
RulesStatus* g_rulesStatus = nullptr;
} // namespace

void InstallRulesStatus(RulesStatus* rules) {
    g_rulesStatus = rules;
}

RulesStatus* GetRulesStatus() {
    return g_rulesStatus;
}

} // namespace kyv::ai
