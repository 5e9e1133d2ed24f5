// The cinematics console commands: they act on the game logic's cinematics
// object and do nothing without one.
#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/Log.h"
#include "world/game/GameViews.h"
#include "world/script/GameCommandsInternal.h"

namespace kyv::ai {

namespace commands {

void CinematicsPlay(const CommandArgs& args) {
    IGameCinematics* cinematics = GetGameCinematics();
    if (!cinematics) return;
    // The command's own name is args[0] and counts too, so "cinematics_play intro" gives a count
    // of 2 with the sequence name in args[1].
    if (args.Count() < 2) {
        ConsolePrint("Specify cinematic sequence name (listed in GameData/Cinematics.lua)\n");
        return;
    }
    if (!cinematics->PlaySequence(args[1])) ConsolePrint("Failed to play sequence '%s'\n", args[1]);
}

} // namespace commands

namespace {

// Carries the typed command and the output list through the lister's void pointer. Both members
// are borrowed, and the struct lives on CompleteCinematicsPlay's stack, so it must not be kept
// after that call.
struct SequenceCompletion {
    const char* command;
    CompletionList* list;
};

// Each candidate is the whole command line, such as "cinematics_play intro", not the bare name; a
// null name adds nothing.
void AddSequenceCandidate(const char* name, void* user) {
    const SequenceCompletion* completion = static_cast<const SequenceCompletion*>(user);
    if (name) completion->list->Add("%s %s", completion->command, name);
}

} // namespace

namespace commands {

void CompleteCinematicsPlay(const CommandArgs& args, CompletionList& list) {
    const IGameCinematics* cinematics = GetGameCinematics();
    if (!cinematics) return;
    SequenceCompletion completion{args.Count() > 0 ? args[0] : "cinematics_play", &list};
    cinematics->ListSequenceNames(AddSequenceCandidate, &completion);
}

void CinematicsStop(const CommandArgs&) {
    if (IGameCinematics* cinematics = GetGameCinematics()) cinematics->Skip();
}

void CinematicsReload(const CommandArgs&) {
    IGameCinematics* cinematics = GetGameCinematics();
    if (!cinematics) return;
    // The same object is set up again in place, with Reset before Init.
    cinematics->Reset();
    cinematics->Init();
}

} // namespace commands

} // namespace kyv::ai
