// Link placeholders of the player-state entities until their code lands.
#include "creatures/creatures/PlayerStateEntities.h"

#include "world/GameClasses.h"

namespace kyv::game {

// Gives both player-state classes bodies that link and take no action. Casts and the instance
// getter answer null, the outputs and the player change do nothing, and the data description and
// post-load come straight from the logic base. The class records are still looked up by name on
// first use.
ClassInfo& EnvPlayerState::ClassRecord() {
    static ClassInfo& record = *FindGameClass("EnvPlayerState");
    return record;
}
EnvPlayerState* EnvPlayerState::Cast(kyvUnk*) {
    return nullptr;
}
EnvPlayerState* EnvPlayerState::Get() {
    return nullptr;
}
EnvPlayerState::EnvPlayerState() = default;
EnvPlayerState::~EnvPlayerState() = default;
const ai::DataDescHeader* EnvPlayerState::GetDataDesc() const {
    return LogicBase::GetDataDesc();
}
void EnvPlayerState::FireOnPain(ai::BaseEntity*, ai::BaseEntity*) {}
void EnvPlayerState::FireOnKilled(ai::BaseEntity*, ai::BaseEntity*) {}
void EnvPlayerState::FireOnActivateAlienView(ai::BaseEntity*, ai::BaseEntity*) {}
void EnvPlayerState::FireOnDeactivateAlienView(ai::BaseEntity*, ai::BaseEntity*) {}

ClassInfo& LogicChangePlayer::ClassRecord() {
    static ClassInfo& record = *FindGameClass("LogicChangePlayer");
    return record;
}
LogicChangePlayer* LogicChangePlayer::Cast(kyvUnk*) {
    return nullptr;
}
LogicChangePlayer::LogicChangePlayer() = default;
const ai::DataDescHeader* LogicChangePlayer::GetDataDesc() const {
    return LogicBase::GetDataDesc();
}
// The base's answer is the whole result, so m_newPlayerDef isn't looked at.
bool LogicChangePlayer::PostLoad() {
    return LogicBase::PostLoad();
}
void LogicChangePlayer::ActionChangePlayer(ai::InputData&) {}

// Answers true without filling a row, so a caller that tests the result goes on.
bool InstallPlayerStateEntityClasses() {
    return true;
}

} // namespace kyv::game
