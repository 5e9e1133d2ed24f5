#pragma once
// The script server: the program's one Lua 5.1 state and what the engine adds
// around it.
//
// - The state lives on the "LuaScript" unlocked heap (16 MiB) through Alloc;
//   the heap is listed for the memory statistics while the state exists. A
//   refused allocation is the language's memory error, never a crash.
// - Libraries: base (with coroutine), table, string, math, debug and the
//   engine's bit library; no io, os or package. Collector pause 150.
// - Global natives: at most kMaxNatives records {name, prototype, description,
//   function}, each reachable from scripts as a global closure over
//   NativeDispatch. A native answers 0 after pushing its results, or -1 after
//   pushing an error text, which the dispatcher raises as a script error.
// - Every protected call the engine makes into script code runs ErrorHandler,
//   which appends "\nStack trace:\n" and one "\t<source>(<line>)\n" line per
//   active level. The engine's own table operations (ScriptDict's reads and
//   writes, CreateGlobalTable) run protected through RunProtected, without
//   it: a metamethod's error or a registry value a script replaced makes the
//   operation fail with its message, never the panic handler.
// - Runs (ExecuteString, ExecuteFile) leave the stack as they found it and
//   keep their outcome in the last message ("Operation success" or the error).
// - Script files are read through the file server by data name only (see
//   GetDataName); precompiled chunks are never loaded. math.random,
//   math.randomseed, dofile, loadfile, loadstring and load are the engine's
//   own (ScriptLibraryOverrides.cpp).
// - The collector runs only inside the engine's protected calls
//   (ProtectedCall) and in CollectGarbage, which is protected too: a
//   finaliser is script code, and its error must never reach the panic
//   handler. A script's collectgarbage("stop") therefore lasts until its
//   run ends. After an allocation was refused the server collects fully
//   (protected) once the outermost run is over, so the garbage of a run that
//   ran the heap out does not starve the next one. Script code (runs and the
//   loads of their texts) never takes the last kEngineReserve bytes of the
//   heap, which the engine's unprotected calls between runs need.
//
// Layers built on the server are members of this class implemented in their
// own files:
// - engine objects (PushObject, StartObjectGeneration, BuildClassMetatable,
//   AddExportedMethods, CallMethod, UnrefCallback) in ScriptObjects.cpp;
// - the vector types (RegisterVectorTypes: the Vec3, Vec2 and Quat metatables
//   with their operators, stored in m_vec3Metatable, m_vec2Metatable and
//   m_quatMetatable, and the global constructors) in ScriptVectors.cpp;
// - the bit library and system natives (OpenBitLibrary, RegisterSystemNatives)
//   in ScriptBitLibrary.cpp and ScriptSystemNatives.cpp.
// The value plumbing they share lives here: the type tags (ScriptTypes.h),
// GetValueType, CheckTypeTag, GetTypeTag and PushNewVec3/PushNewVec2/
// PushNewQuat, which create a vector userdata with the metatable kept in the
// server's reference.
//
// Main thread only; no locks.
#include <cstddef>
#include <cstdint>

#include "script/ScriptDict.h"
#include "script/ScriptTypes.h"

struct lua_State;

namespace kyv {

class ScriptCall;
class kyvUnk;
class TextFileWriter;
class UnlockedHeap;
struct ClassInfo;

// A global native: reads its arguments through the call, answers 0 after
// pushing its results or -1 after pushing one error text.
using ScriptNativeFn = int32_t (*)(ScriptCall* call);

// The body of an engine operation run protected (ScriptServer::RunProtected):
// works on the state's stack, may raise script errors, and answers how many
// values it left on top as its results.
using ScriptProtectedFn = int (*)(lua_State* state, void* context);

struct ScriptNative {
    const char* m_name; // borrowed static texts
    const char* m_prototype;
    const char* m_description;
    ScriptNativeFn m_function;
};

// Visits the registered natives in registration order; answer false to stop.
class ScriptNativeVisitor {
public:
    virtual bool Visit(const char* name, const char* prototype, const char* description) = 0;
    virtual ~ScriptNativeVisitor() = default;
};

// What the error handler hands an attached script debugger.
struct ScriptDebugNotice {
    lua_State* m_state;
    int32_t m_level;       // the first level whose source is an existing file
    const char* m_message; // the error text with its stack trace
};

// A script debugger attached to the server. The engine attaches none itself.
class IScriptDebugger {
public:
    virtual void Notify(const ScriptDebugNotice& notice) = 0;
    virtual ~IScriptDebugger() = default;
};

struct ScriptMemoryStats {
    uint32_t m_bytesInUse; // the collector's count
    uint32_t m_stackSize;  // slots
    uint32_t m_stackFree;  // free slots above the stack top
    uint32_t m_slotSize;   // bytes of one slot
};

class ScriptServer {
public:
    static constexpr int32_t kNoRef = -2;
    static constexpr uint32_t kMaxNatives = 256;
    static constexpr size_t kMessageSize = 2048;
    static constexpr uint32_t kHeapBudget = 0x1000000; // 16 MiB
    // The part of the budget only the engine's calls outside runs may use.
    static constexpr uint32_t kEngineReserve = 0x40000; // 256 KiB
    static constexpr int32_t kMaxCollectionErrors = 10000;
    static constexpr int kGcPause = 150;

    ScriptServer();
    // Shuts the server down when it is still started.
    ~ScriptServer();

    // Lowers what script runs may fill of the heap to bytes (at most
    // kHeapBudget, at least twice the engine's reserve); a harness that runs
    // many scripts makes one that fills memory end sooner. Returns the
    // budget now in force.
    uint32_t SetScriptMemoryBudget(uint32_t bytes);
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    // Creates the state and everything the engine puts into it. False with
    // "Initialization error: ..." when the state cannot be created or set up.
    // A started server stays as it is and answers true.
    bool Init();
    // Closes the state and returns to the constructed condition. Every
    // ScriptDict on the state must be released before.
    void Shutdown();
    bool IsStarted() const { return m_state != nullptr; }
    // Script runs (protected calls and script loads) in progress; 0 while no
    // script runs.
    int32_t GetRunDepth() const { return m_runDepth; }

    // Runs a file read through the file server / a text. True on success;
    // the last message says why not. A null chunk name is "?". A file name
    // that is no data name is refused as unreadable.
    bool ExecuteFile(const char* fileName);
    bool ExecuteString(const char* text, const char* chunkName = nullptr);
    // The outcome of the last run or start, at most kMessageSize - 1 characters.
    const char* GetLastMessage() const { return m_lastMessage; }
    void SetLastMessage(const char* text);

    // Registers a global native. A name already registered is ignored (the
    // first function stays; answers false). Refused with a log line: before
    // Init, a null or empty name or function, a full table, or a state that
    // cannot take the global.
    bool RegisterFunction(const char* name, const char* prototype, const char* description,
                          ScriptNativeFn function);
    void EnumFunctions(ScriptNativeVisitor& visitor) const;
    uint32_t GetNativeCount() const { return m_nativeCount; }
    const ScriptNative* GetNative(uint32_t index) const {
        return index < m_nativeCount ? &m_natives[index] : nullptr;
    }

    // A new handle on "_G" / on a new empty table stored as global `name`.
    // Empty handles when the server is not started.
    ScriptDict GetGlobals();
    ScriptDict CreateGlobalTable(const char* name);

    void GetMemoryStats(ScriptMemoryStats& stats) const;
    // A full collection cycle, protected. A finaliser's error is logged
    // (ERROR, the first one's text and then the count) and the cycle taken
    // up again, at most kMaxCollectionErrors times. True when the cycle
    // completed. The program server's scriptForceGC.
    bool CollectGarbage();

    // lua_pcall on a state of a server, with the collector running for the
    // call's length and the memory recovery after it (see above). Every
    // protected call the engine makes into script code goes through here.
    static int ProtectedCall(lua_State* state, int argCount, int resultCount, int handlerIndex);
    // Runs an engine operation on the state (table access that may reach a
    // metamethod or a value a script put into the registry) so that its
    // errors come back as a status instead of reaching the panic handler.
    // 0: the body's resultCount results are on top (the body's own count
    // adjusted as a call's). Else the error value is on top. The function
    // that runs the body is made at start and checked before each use, so a
    // script that replaces it in the registry only costs a new one. Neither a
    // run nor a collection: no error handler, the collector left as it is.
    // The caller makes room for two values and the results.
    static int RunProtected(lua_State* state, ScriptProtectedFn body, void* context, int resultCount);

    // The data name a script may read: `name` without the blanks around it,
    // copied into out. False (out empty) for an empty or too long name, an
    // absolute one (a leading separator, a drive letter), one holding ':',
    // or one whose ".." parts climb above its data folder.
    static bool GetDataName(const char* name, char* out, size_t capacity);
    // luaL_loadbuffer that refuses precompiled chunks (LUA_ERRSYNTAX with a
    // message).
    static int LoadText(lua_State* state, const char* text, size_t size, const char* chunkName);
    // Loads a data file as a chunk named by its disk path ("@<path>"); pushes
    // the chunk (0) or a message: LUA_ERRFILE "could not read file '%s'"
    // (with the reason for a refused name), or the loader's status.
    static int LoadFile(lua_State* state, const char* fileName);

    // Drops a registry reference of the program server's state (the engine's
    // object-release hook). An object's reference (taken by PushObject, with
    // the generation in its upper half) also clears the address its value
    // holds, so scripts that keep the value can no longer reach the object;
    // a reference from an earlier start is ignored.
    static void UnrefCallback(intptr_t reference);

    // scriptRun, scriptRunFile, scriptForceGC and scriptSaveExports on the
    // program server.
    static void RegisterCommands();
    // The export dump (ScriptExports.txt) into an open writer.
    void WriteExports(TextFileWriter& file, bool inherited, bool skipEmpty) const;

    lua_State* GetState() const { return m_state; }
    lua_State* GetCurrentState() const { return m_currentState; }
    uint32_t GetGeneration() const { return m_generation; }
    void AttachDebugger(IScriptDebugger* debugger) { m_debugger = debugger; }
    IScriptDebugger* GetDebugger() const { return m_debugger; }

    int32_t GetErrorHandlerRef() const { return m_errorHandlerRef; }
    int32_t GetVec3MetatableRef() const { return m_vec3Metatable; }
    int32_t GetVec2MetatableRef() const { return m_vec2Metatable; }
    int32_t GetQuatMetatableRef() const { return m_quatMetatable; }

    // The server whose state this is (through the allocator's user data).
    static ScriptServer* FromState(lua_State* state);
    // Pushes the error handler of the state's server.
    static void PushErrorHandler(lua_State* state);

    // The kind of the value at a stack position.
    static ScriptValueType GetValueType(lua_State* state, int index);
    // The tag of an engine value at a stack position, or null. The value's
    // header decides (see ScriptTypes.h), not its metatable; a userdata whose
    // size is not exactly its tag's header and payload is no engine value.
    // Leaves the stack unchanged.
    static const char* GetTypeTag(lua_State* state, int index);
    // Given a metatable on top of the stack: whether its tag entry is a
    // userdata with the address of `tag`. Pops the metatable.
    static bool CheckTypeTag(lua_State* state, const char* tag);
    // Payload of the value at index when it carries the tag, else null.
    static void* ToTagged(lua_State* state, int index, const char* tag);
    // Pushes a new userdata carrying one of the engine's tags (no metatable)
    // and answers its zeroed payload. The only way engine values are made.
    static void* PushNewTagged(lua_State* state, const char* tag);
    // The object held by an object value at index, else null.
    static kyvUnk* ToObject(lua_State* state, int index);

    // New vector values with their metatables; answer the floats to fill.
    static float* PushNewVec3(lua_State* state);
    static float* PushNewVec2(lua_State* state);
    static float* PushNewQuat(lua_State* state);

    // Engine-object layer (implemented with the object binding).
    static void PushObject(lua_State* state, kyvUnk* object);
    static void StartObjectGeneration(ScriptServer& server);
    static int32_t BuildClassMetatable(lua_State* state, ClassInfo* info);
    // Adds the methods of the class and its ancestors to the table on top.
    static void AddExportedMethods(lua_State* state, const ClassInfo* info);
    // The body of every method closure (upvalue 1: the method function).
    static int CallMethod(lua_State* state);
    // Vector layer.
    static void RegisterVectorTypes(ScriptServer& server);
    // Library layer: the bit library and the system natives.
    static void OpenBitLibrary(lua_State* state);
    static void ReplaceLibraryFunctions(lua_State* state);
    static void RegisterSystemNatives(ScriptServer& server);

    // The state's allocator over the "LuaScript" heap.
    static void* Alloc(void* userData, void* block, size_t oldSize, size_t newSize);
    static UnlockedHeap& GetHeap();
    static int NativeDispatch(lua_State* state);
    static int ErrorHandler(lua_State* state);
    static int Panic(lua_State* state);

    // The outcome of a load status, chunk and noted stack height (see
    // ExecuteString); restores the height.
    bool RunChunk(int loadStatus, const char* chunkName, int top);

private:
    static int SetupState(lua_State* state);
    // Collects when an allocation was refused and no run is going on.
    void RecoverMemory();

    lua_State* m_state = nullptr;
    ScriptServer* m_self = nullptr; // the allocator's user data points here
    uint32_t m_generation = 0;      // set by StartObjectGeneration; never 0 once set
    lua_State* m_currentState = nullptr;
    // Registry references, kNoRef while empty. The metatables belong to the
    // vector layer, which sets them.
    int32_t m_errorHandlerRef = kNoRef;
    int32_t m_collectorRef = kNoRef; // the function CollectGarbage calls protected
    int32_t m_protectedRef = kNoRef; // the function RunProtected runs its bodies in
    int32_t m_vec3Metatable = kNoRef;
    int32_t m_vec2Metatable = kNoRef;
    int32_t m_quatMetatable = kNoRef;
    ScriptDict m_globals;
    uint32_t m_nativeCount = 0;
    ScriptNative m_natives[kMaxNatives] = {};
    IScriptDebugger* m_debugger = nullptr;
    int32_t m_runDepth = 0;       // nested protected calls (and script loads) in progress
    bool m_memoryRefused = false; // the heap refused an allocation since the last full cycle
    uint32_t m_scriptBudget = kHeapBudget; // what runs may fill of the heap, the reserve included
    char m_lastMessage[kMessageSize] = {};
};

// The program's one script server.
ScriptServer& GetScriptServer();

} // namespace kyv
