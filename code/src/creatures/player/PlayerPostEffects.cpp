// The player's calls into the script table PostEffects (pain, death, the
// alien view, the end of rage mode). The table is the level's scripts':
// a missing script server, table or function skips the call.
#include "creatures/player/PlayerCharacter.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"

namespace kyv::game {

namespace {

// Opens PostEffects.<name>() on table; false (nothing opened) when the
// server, the table or the function is missing.
bool PostEffectsBeginCall(ScriptDict& table, const char* name) {
    if (name == nullptr) return false;
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) return false;
    if (!server.GetGlobals().GetTable("PostEffects", table)) return false;
    // A field call: the functions take their arguments without the table.
    return table.BeginFieldCall(name);
}

} // namespace

void CallPostEffect(const char* name) {
    ScriptDict table;
    if (PostEffectsBeginCall(table, name)) table.EndCall();
}

void CallPostEffect(const char* name, float value) {
    ScriptDict table;
    if (!PostEffectsBeginCall(table, name)) return;
    table.PushArgFloat(value);
    table.EndCall();
}

} // namespace kyv::game
