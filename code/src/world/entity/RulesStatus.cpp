#include "world/entity/RulesStatus.h"

#include <utility>

namespace kyv::ai {

namespace {
// The rules the world owns (made by the factory), and the current rules:
// those, or rules a test installed without handing them over.
std::unique_ptr<RulesStatus> g_ownedRules;
RulesStatus* g_rulesStatus = nullptr;
RulesFactory g_rulesFactory = nullptr;
} // namespace

void InstallRulesStatus(RulesStatus* rules) {
    DestroyCurrentRules();
    g_rulesStatus = rules;
}

RulesStatus* GetRulesStatus() {
    return g_rulesStatus;
}

void SetCurrentRules(std::unique_ptr<RulesStatus> rules) {
    DestroyCurrentRules();
    g_ownedRules = std::move(rules);
    g_rulesStatus = g_ownedRules.get();
}

void DestroyCurrentRules() {
    // The pointer goes first: a destructor that asks for the current rules
    // finds none.
    g_rulesStatus = nullptr;
    g_ownedRules.reset();
}

void SetRulesFactory(RulesFactory factory) {
    g_rulesFactory = factory;
}

bool CreateRulesForLevel(const char* levelName, bool reload) {
    if (g_rulesFactory == nullptr) {
        DestroyCurrentRules();
        return false;
    }
    return g_rulesFactory(levelName != nullptr ? levelName : "", reload);
}

uint32_t GetCurrentGameplayMask() {
    const RulesStatus* rules = g_rulesStatus;
    const int32_t type = rules != nullptr ? rules->GetGameMode() : 0;
    if (type >= 1 && type <= 14) return 1u << (type - 1);
    return 0xFFFFFFFFu;
}

} // namespace kyv::ai
