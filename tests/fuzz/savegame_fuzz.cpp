// Fuzz target: a saved-game file read back by the level loader. Each input is
// written as the save file and loaded through a game world that serves its
// header (a 256-byte level name, not always terminated) and the saved point
// and field of view from the bytes it was handed. The read must hand over
// exactly the file's bytes, keep the level name terminated, and end the load
// (hook ended, loading flag clear) whatever the bytes hold.
//
// The same bytes then go to a game logic over a few definitions
// (SaveGameFuzzFixture.h) as its save image: GameLogic::ReadSaveHeader on the
// bytes as they are, and, sealed so that the header check lets them through,
// ReadSaveHeader and LoadGame. A load that fails must leave no entity it made;
// one that succeeds is cleared again for the next input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../app/QuietServices.h"
#include "FuzzSupport.h"
#include "SaveGameFuzzFixture.h"
#include "app/LevelLoading.h"
#include "app/Services.h"
#include "core/Cvar.h"

namespace fuzz_savegame {

using namespace kyv;

void Check(bool condition) {
    if (!condition) std::abort();
}

class ImageWorld : public test::QuietWorld {
public:
    bool ReloadGameData() override { return true; }
    bool SetSaveImage(const uint8_t* data, uint32_t size) override {
        m_image.assign(data, data + size);
        m_position = 0;
        return size >= 4 && data[0] == 'S'; // a crude seal
    }
    bool ReadSaveHeader(char* levelName) override {
        if (m_image.size() < 4 + LevelLoader::kLevelNameSize) return false;
        // The name arrives unterminated when the file says so.
        std::memcpy(levelName, m_image.data() + 4, LevelLoader::kLevelNameSize);
        m_position = 4 + LevelLoader::kLevelNameSize;
        return true;
    }
    bool LoadGame() override { return true; }
    bool ReadSaveData(void* data, uint32_t size) override {
        if (size > m_image.size() - m_position) return false;
        std::memcpy(data, m_image.data() + m_position, size);
        m_position += size;
        return true;
    }
    const std::vector<uint8_t>& Image() const { return m_image; }

private:
    std::vector<uint8_t> m_image;
    size_t m_position = 0;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    static ImageWorld world;
    if (!started) {
        fuzz::StartFileServer();
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        GameServices services;
        services.world = &world;
        SetGameServices(services);
        started = true;
    }
    const std::string path = fuzz::UserFolderPath() + "/Saves/test.sav";
    if (!fuzz::WriteFile(path, data, size)) return 0;

    fuzz::Reached();
    LevelLoader loader;
    loader.LoadGame(path.c_str());
    if (size > 0 && size <= LevelLoader::kMaxSaveSize) {
        Check(world.Image().size() == size);
        Check(std::memcmp(world.Image().data(), data, size) == 0);
    }
    Check(std::strlen(GetLevelNameCvar()) < LevelLoader::kLevelNameSize);
    Check(!IsLevelLoading());
    Check(GetLoadingHook() == &NoLoadingHook);
    Check(loader.GetLoadState() == LevelLoader::kLoadNone);

    static kyv::fuzz::SaveGameFuzzWorld game;
    static const bool gameReady = game.Create();
    Check(gameReady);
    BinaryBuffer& image = game.Logic().GetSaveImage();
    uint8_t record[ai::SaveGame::kLevelRecordSize];
    const int32_t before = kyv::fuzz::SaveGameFuzzWorld::LiveCount();
    for (const bool seal : {false, true}) {
        image.Clear();
        if (size > 0) image.Write(data, uint32_t(size));
        if (seal) ai::SaveGame::Seal(image);
        if (!game.Logic().ReadSaveHeader(record)) continue;
        Check(ai::GetSaveReadImage() == &image);
        const bool loaded = game.Logic().LoadGame();
        Check(image.GetReadPos() <= image.GetSize());
        if (!loaded) Check(kyv::fuzz::SaveGameFuzzWorld::LiveCount() == before);
        game.Clear();
        Check(kyv::fuzz::SaveGameFuzzWorld::LiveCount() == before);
    }
    return 0;
}

} // namespace fuzz_savegame
