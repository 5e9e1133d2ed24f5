#pragma once
// What the world asks of the current gameplay rules. The rules live in a
// later library: while they exist they install an implementation here and
// take it away before they go. Without one the world behaves as in a game
// with no rules (a level loading without rules, the tools, the tests).
// Main thread only.
#include <cstdint>

namespace kyv::ai {

class RulesStatus {
public:
    virtual ~RulesStatus() = default;
    // The status word the rules set when the level is created.
    virtual int32_t GetStatusWord() const = 0;
};

// Null takes the rules away. Not owned: the rules uninstall themselves
// before they are destroyed.
void InstallRulesStatus(RulesStatus* rules);
// The installed rules, or null when there are none.
RulesStatus* GetRulesStatus();

} // namespace kyv::ai
