#pragma once
// The game's classes in the class registry: 137 records registered once, in
// a fixed order, with their bases (so every class gets its index and its row
// of the kind-of matrix). Classes whose code lives in a later library (the
// entities, the creatures) get their create function when that library
// installs them; a record without one (a base that is never spawned itself)
// fails to spawn with the container's message. Main thread (start-up) only.
//
// One table of (name, base) rows is the only place the order and the bases
// are written; a class that gains code puts its own record into its row.
#include "core/ClassInfo.h"

namespace kyv::ai {

constexpr int32_t kGameClassCount = 137;

// Registers the game's classes on the first call, bases first. Later calls
// do nothing and answer the first call's result, unless the registry was
// reset since (tests), when the classes are registered again. A record that
// is registered already keeps its index. False, with one ERROR naming the
// class, when the registry refused a class (full); the classes after it stay
// unregistered.
bool RegisterGameClasses();

// The record of a game class by name (registered or not), null when the
// game has no class of that name.
ClassInfo* FindGameClass(const char* name);
// True when the object is of the named game class or derives from it (false
// for null and for a name the game has no class of).
bool IsKindOfGameClass(const kyvUnk* object, const char* className);

// Gives a class of a higher layer (one whose code the world does not hold)
// its size, create and destroy functions and script exports: fills the
// table's own record of that class, before or after registration (the
// record keeps its index and its place in the kind-of matrix). A null
// destroy keeps kyvUnk::Destroy, null exports kNoScriptExports. False, with
// one ERROR, and nothing changed for a name the table lacks and for a row
// that holds its class's own record (a world class with code).
bool InstallGameClass(const char* name, uint32_t size, kyvUnk* (*create)(), void (*destroy)(kyvUnk*),
                      const ScriptExportEntry* exports);

// The name of game class i (0..134) in registration order, and its base's
// name ("kyvUnk" for the roots); null outside 0..134.
const char* GetGameClassName(int32_t index);
const char* GetGameClassBaseName(int32_t index);

} // namespace kyv::ai
