// Fuzz target: game materials. Each input is the materials data file
// (GameData/materials/main.lua) run on a freshly started script server under
// an instruction budget; GameMaterialManager::Load reads the `Materials`
// table it left, InitAll makes the physics materials over a fresh pool, the
// collision sound list registers the materials' cues from a sound system
// started over a loopback device with a small bank (impact, wind_loop,
// engine_hum), and every material answers its lookups, keys and effects once.
// Checks: the table stays sorted, numbered and within its limit, every name
// is found again, the clamped keys stay in range, a material's collision cue
// that the bank has is registered and nothing else is, and the script stack
// is left as it was.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include <lua.hpp>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "entities/CollisionSoundsList.h"
#include "physics/PhysicsWorld.h"
#include "platform/audio/AudioEngine.h"
#include "script/ScriptServer.h"
#include "sound/SoundSystem.h"
#include "tools/soundgen/SoundGen.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/GameMaterial.h"

namespace fuzz_gamematerials {

using namespace kyv;

void Check(bool condition) {
    if (!condition) std::abort();
}

constexpr uint32_t kRate = 22050;
constexpr const char* kBankCues[] = {"impact", "wind_loop", "engine_hum"};

std::unique_ptr<audio::AudioEngine> OpenFuzzLoopback(std::string* reason) {
    return audio::AudioEngine::OpenLoopback(kRate, reason);
}

bool PutBytes(const char* name, const soundgen::Bytes& bytes) {
    return !bytes.empty() && fuzz::WriteFile(fuzz::DataFolder() + "/" + name, bytes.data(), bytes.size());
}

// One bank of three short tones and the settings that load it.
void WriteSoundFixture() {
    soundgen::WaveSource tone;
    tone.name = "tone";
    tone.sampleRate = kRate;
    tone.samples = soundgen::Sine(440.0f, 0.02f, kRate, 0.5f);
    audio::SoundBankDesc bank;
    bank.name = "common";
    bank.waveBanks = {"common"};
    for (const char* name : kBankCues) {
        audio::CueDesc cue;
        cue.name = name;
        cue.category = "Default";
        cue.variations = {{0, 0}};
        bank.cues.push_back(cue);
    }
    const bool written =
        PutBytes("sounds/Win/boulderwagon_sounds.xgs", soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings())) &&
        PutBytes("sounds/common.xwb", soundgen::WriteWaveBank("common", {tone})) &&
        PutBytes("sounds/common.xsb", soundgen::WriteSoundBank(bank)) &&
        fuzz::PutDataFile("sounds/playlist.lua", "Music = {}\n") &&
        fuzz::PutDataFile("sounds/soundscapes.sndscape", "Sndscape = {}\n") &&
        fuzz::PutDataFile(SoundSystem::kSettingsScript,
                          "AudioSettings = { AudioBanks = { BaseNamePrefix = \"sounds/\","
                          " Common = { { \"common\", false } }, Misc = {} } }\n");
    if (!written) std::abort();
}

bool Prepare() {
    fuzz::PrepareDataScript(ai::GameMaterialManager::kScriptPath, "Materials = {}\n");
    if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
    WriteSoundFixture();
    GetFileServer()->Rescan();
    return true;
}

// The material's cue under key when the fixture's bank has it.
CueId BankCueOf(const SoundSystem& sound, const GameMaterial& material, const char* key) {
    const char* text = nullptr;
    if (!material.GetTable().GetString(key, text) || text == nullptr) return kNoCueId;
    const std::string name = text;
    return sound.FindCue(name.c_str());
}

// An entity that takes every decal and drops it.
class FuzzDecalTarget : public ai::BaseEntity {};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    fuzz::WriteDataScript(ai::GameMaterialManager::kScriptPath, data, size);
    lua_State* state = fuzz::StartBudgetedScripts(fuzz::kScriptIntervals, fuzz::kScriptMemory);
    const int top = lua_gettop(state);
    PhysicsWorld::ResetMaterials();
    SoundSystem* sound = SoundSystem::Create();
    sound->SetDeviceOpener(&OpenFuzzLoopback);
    Check(sound->Startup());
    {
        ai::GameMaterialManager* manager = ai::CreateGameMaterialManager();
        manager->Load();
        manager->InitAll();
        Check(manager->GetCount() <= ai::GameMaterialManager::kMaxMaterials);
        game::CollisionSoundsList::ClearRegisteredCues();
        game::CollisionSoundsList::Init();
        Check(game::CollisionSoundsList::GetRegisteredCount() <= std::size(kBankCues));
        // A material whose collision cue the bank has registered it.
        for (uint32_t i = 0; i < manager->GetCount(); ++i) {
            const CueId id = BankCueOf(*sound, *manager->GetAt(i), "collision_sound");
            if (id != kNoCueId) Check(game::CollisionSoundsList::IsRegistered(id));
        }
        FuzzDecalTarget target;
        for (uint32_t i = 0; i < manager->GetCount(); ++i) {
            GameMaterial* material = manager->GetAt(i);
            Check(material->GetIndex() == int32_t(i));
            if (i > 0) Check(std::strcmp(manager->GetAt(i - 1)->GetName(), material->GetName()) <= 0);
            Check(manager->Find(material->GetName()) != nullptr);
            Check(material->GetWheelDiving() >= 0.0f && material->GetWheelDiving() <= 1.0f);
            Check(material->GetFriction() >= 0.0f && material->GetFriction() <= 1.0f);
            Check((material->GetEffectsColor() >> 24) == 0x7Fu);
            material->GetDamageScale(0xFFFFFFFFu);
            material->GetSkidmark();
            material->GetFootstep("boot");
            // The names a data file most likely gives its effects.
            for (const char* effect : {"bullet", "vehicle_hit", "phys"}) {
                material->PlayEffect(Vec3{0, 0, 0}, Vec3{0, 1, 0}, effect, &target, -1, kEffectAll);
                material->PlayEffect(Vec3{0, 0, 0}, Vec3{0, 0, 1}, effect, &target, 2, kEffectAll);
            }
            material->PlayCollisionSound(Vec3{}, 1.0f);
        }
        if (manager->GetDefault()) Check(std::strcmp(manager->GetDefault()->GetName(), "Default") == 0);
        Check(game::CollisionSoundsList::GetCount() <= game::CollisionSoundsList::kMaxRequests);
        game::CollisionSoundsList::Update();
        Check(game::CollisionSoundsList::GetCount() == 0);
        ai::DestroyGameMaterialManager();
    }
    game::CollisionSoundsList::ClearRegisteredCues();
    SoundSystem::Destroy();
    PhysicsWorld::ResetMaterials();
    Check(lua_gettop(state) == top);
    GetScriptServer().Shutdown();
    return 0;
}

} // namespace fuzz_gamematerials
