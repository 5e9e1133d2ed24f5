// Link placeholders of the frame commands, the crosshair and the debug view
// until their code lands.
#include "creatures/player/PlayerCharacter.h"

namespace kyv::game {

void PlayerCharacter::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    BaseCharacter::HandleFrameCommand(command, seconds);
}
void PlayerCharacter::DrawCrosshair() {}
void PlayerCharacter::DrawDebug() {
    BaseCharacter::DrawDebug();
}

} // namespace kyv::game
