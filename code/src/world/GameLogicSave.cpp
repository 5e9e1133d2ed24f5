// GameLogic: the running game written into the save image and read back.
#include "world/GameLogic.h"

#include "world/SaveGame.h"

namespace kyv::ai {

bool GameLogic::WriteSaveHeader() { return false; }

bool GameLogic::SaveGame() { return false; }

bool GameLogic::ReadSaveHeader(uint8_t* levelRecord) {
    (void)levelRecord;
    return false;
}

bool GameLogic::LoadGame() { return false; }

void GameLogic::CallUiSaveRuntime() {}

void GameLogic::CallUiLoadRuntime() {}

} // namespace kyv::ai
