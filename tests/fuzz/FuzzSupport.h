#pragma once
// Set-up shared by the fuzz targets: a log target that formats every line and
// drops it, a private temporary folder, the program's file server and user
// folder inside it, and the text commands with a way back to their start.
//
// Every function is meant for a target's one-time set-up (or, for
// WriteFile, its per-input step) and runs on the main thread. The temporary
// folder is removed when the process exits normally.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kyv::fuzz {

// Routes the log to a target that formats each line and drops it; with
// KYV_FUZZ_LOG=1 in the environment the lines go to stderr instead. Safe to
// call more than once.
void Setup();

// "/tmp/kyv_fuzz_XXXXXX", made on first use.
const std::string& TempRoot();

// Replaces the file at path with size bytes (parent folders are made).
// False when the file cannot be written.
bool WriteFile(const std::string& path, const void* data, size_t size);

// Starts the program's file server once: HOME and the user folder under
// TempRoot()/home, the executable folder TempRoot()/exe, and one data folder,
// TempRoot()/data. The current folder stays as it was. Calls Setup.
void StartFileServer();
std::string DataFolder();
// Writes text as the file of that data name under DataFolder().
bool PutDataFile(const char* name, const std::string& text);

// Set-up of the UI's targets: Setup, cvar registration closed, the class
// registry reset to its root class (the UI registers its classes over it
// once), the UI base script and empty resource lists in the data folder, and
// the file server started over them.
void PrepareUi(const char* baseScript);
std::string UserFolderPath();

// Makes every file a Lexan includes (or loads by name) read as a copy of
// text[0, size), which the caller keeps alive while it reads, and restarts
// the count of such loads. Creates the read buffers and the Lexan pools on
// first use.
void ServeIncludesFrom(const uint8_t* text, size_t size);
uint32_t GetIncludeLoads();

// Registers the text commands (the built-in ones and the binding commands;
// none of them writes a file), creates the binding table and closes cvar
// registration, once. Returns every change an input can make with them to
// where it started: ResetCommandState empties the command buffer and its wait
// count, the aliases and the bindings, puts every cvar back to its default
// value and flags, and forgets configuration loads.
void StartCommands();
void ResetCommandState();

// The proof that an input got to its reader: a target calls Reached where it
// hands the input over, and the replay program fails a corpus whose first
// input never got there (a fixture that leaves the reader nothing to read).
// A file the reader finds through the file server counts only once the
// server's index holds its name (ReachedIfIndexed); an include served by
// ServeIncludesFrom counts as it is read.
void Reached();
void ReachedIfIndexed(const char* name);
uint32_t GetReachedCount();

} // namespace kyv::fuzz
