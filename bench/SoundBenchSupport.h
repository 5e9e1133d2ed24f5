#pragma once
// A data folder for the sound benchmarks: the demo sounds kyvsoundgen
// writes, the audio settings text given, an empty playlist and soundscape
// list, and the file and script servers started over it.
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Cvar.h"
#include "core/FileServer.h"
#include "script/ScriptServer.h"
#include "tools/soundgen/SoundGen.h"

namespace kyv::bench {

// Writes the folder <temp>/<name> (its data under data/, the executable's
// folder exe/) and starts the servers over it; answers the folder.
inline std::string MakeDemoSoundFolder(const char* name, const char* audioSettings) {
    const std::string root = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(root + "/exe");
    std::filesystem::create_directories(root + "/data/sounds");
    std::string error;
    soundgen::WriteDemoData(root + "/data", &error);
    std::ofstream(root + "/data/sounds/audio_settings.lua") << audioSettings;
    std::ofstream(root + "/data/sounds/playlist.lua") << "Music = {}\n";
    std::ofstream(root + "/data/sounds/soundscapes.sndscape") << "Sndscape = {}\n";
    std::ofstream(root + "/exe/DataSources.txt") << root << "/data\n";
    if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
    GetFileServer()->SetExecutableFolder((root + "/exe").c_str());
    GetFileServer()->Init((root + "/exe/DataSources.txt").c_str());
    GetScriptServer().Init();
    return root;
}

} // namespace kyv::bench
