#pragma once
// The developer console in the game: the backend that gives the engine's
// console its drawing (the debug text, a background quad of the pattern
// "misc\console", hand-made frames) and its script side (console lines run as
// Lua under the chunk name "console_string", Ctrl+Tab asks sys.autocomplete),
// and the console service the game application reaches it through.
//
// Limits: a background of one quad; text rows of at most 256 cells.
// Threads: main thread only (the console's own ring takes its lock for lines
// logged elsewhere).
#include <cstddef>
#include <cstdint>

#include "core/Console.h"

namespace kyv {

// The script side of the backend; the drawing backend builds on it.
class ScriptConsoleBackend : public ConsoleBackend {
public:
    // Runs text through the script server; on failure the server's last
    // message goes into error (cut to errorSize). False, with "ScriptServer:
    // not started" as the error, before the server starts.
    bool RunScript(const char* text, const char* chunkName, char* error, size_t errorSize) override;
    // Calls sys.autocomplete(input) and copies the text it returns (cut to
    // outSize). False when there is no such function, it fails, or it
    // returns no text.
    bool Autocomplete(const char* input, char* out, size_t outSize) override;
};

// The backend the program's console uses: the drawing backend.
ConsoleBackend& GetGameConsoleBackend();

// The game's console service over the one engine console.
class GameConsoleService {
public:
    // backend null: the program's (GetGameConsoleBackend). It must outlive
    // every console this service creates.
    explicit GameConsoleService(ConsoleBackend* backend = nullptr);

    // Console::Create with the backend, Init (width, height), closed. A
    // console that exists already is kept (true). False when the size is
    // not positive.
    bool Create(int width, int height);
    void Destroy();
    bool Exists() const;
    bool IsOpen() const;
    void Toggle();
    void SetEnabled(bool enabled);
    // Focus lost, key down and wheel events; the others are ignored.
    void HandleEvent(int id, long long p1, long long p2);
    void SetOpen(bool open);
    // Ignored for a size that is not positive.
    void Resize(int width, int height);
    // Console::Draw, then the backend's Flush, so that the text queued by
    // the draw is recorded into the frame with it.
    void Draw();

private:
    ConsoleBackend* m_backend;
    // Kept for a console created later (GameApp may decide before).
    bool m_enabled = true;
};

// The program's console service (GameServices' default).
GameConsoleService& GetGameConsoleService();

} // namespace kyv
