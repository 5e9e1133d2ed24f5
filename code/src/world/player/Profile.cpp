// The player profile (see Profile.h).
#include "world/player/Profile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/Compression.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "core/UserFolders.h"
#include "platform/online/OnlineService.h"
#include "script/ScriptServer.h"
#include "world/game/OverlayPause.h"

#define PROFILE_LOG_ERROR(...) ::kyv::LogPrint("Profile", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)
#define PROFILE_LOG_WARNING(...) ::kyv::LogPrint("Profile", __LINE__, ::kyv::LOG_WARNING, __VA_ARGS__)
#define PROFILE_LOG_FATAL(...) ::kyv::LogPrint("Profile", __LINE__, ::kyv::LOG_FATAL, __VA_ARGS__)

namespace kyv::ai {

namespace {

// Registered with the profile; the game itself never reads it.
Cvar g_profileName(CVAR_STRING, "profile_name", "", "Name of the current player profile",
                   CVAR_INFO | CVAR_SAVED);

std::unique_ptr<ProfileManager> g_profiles;

// Sent before an image is written, so that listeners bring the table up to date.
constexpr int32_t kProfileWriteEvent = 50043;
constexpr const char* kDefaultProfileTable = "default_profile";
constexpr const char* kProfileScript = "scripts/kyvprofile.lua";
// Where start-up keeps the stored profiles it refused before replacing
// them: the newest as save.prfl.bad, older ones as save.prfl.bad1 up to
// save.prfl.bad3; the oldest gives way when all four are taken.
constexpr const char* kRefusedFileName = "save.prfl.bad";
constexpr int32_t kRefusedFileCount = 4; // one digit names the older ones
constexpr const char* kStoredCvars[] = {"s_masterVolume", "s_musicVolume", "s_fxVolume"};
constexpr uint8_t kScramble[4] = {0x5A, 0xA5, 0x3C, 0xC3};
// The longest key or string value a read keeps; longer ones are cut.
constexpr uint32_t kMaxReadString = BinaryBuffer::kCStringCapacity - 1;
// The value type "integer" of the image (the script server reports numbers
// as one type, written as floats; an integer is only ever read).
constexpr int32_t kImageInteger = 1;
constexpr int32_t kImageFloat = int32_t(ScriptValueType::Number);
constexpr int32_t kImageString = int32_t(ScriptValueType::String);
constexpr int32_t kImageBoolean = int32_t(ScriptValueType::Boolean);
constexpr int32_t kImageTable = int32_t(ScriptValueType::Table);
constexpr int32_t kImageVec3 = int32_t(ScriptValueType::Vec3);
constexpr int32_t kImageQuat = int32_t(ScriptValueType::Quat);

void PutU32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

uint32_t GetU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void Scramble(uint8_t* payload, uint32_t size) {
    for (uint32_t i = 0; i < size && i < 4; ++i) payload[i] ^= kScramble[i];
}

Profile* Record(int32_t index) {
    return g_profiles ? g_profiles->GetRecord(index) : nullptr;
}

ScriptDict NewTable() {
    ScriptServer& scripts = GetScriptServer();
    return scripts.IsStarted() ? ScriptDict(scripts.GetState()) : ScriptDict();
}

// ---- table image writer ----
//
// Both directions work on the script stack directly, inside one protected
// run (ScriptServer::RunProtected): an allocation the heap refuses or a
// stack that cannot grow fails the write or read instead of reaching the
// panic handler. Nothing below keeps an object with a destructor, as an
// error leaves these frames at once. The walk and the build use raw access:
// the profile's tables are plain tables, and lua_next never runs script
// code. Both move through the image's bytes with plain pointers: an entry is
// a handful of small fields, and a buffer call per field would cost more
// than the walk itself.

// Appends into the buffer's memory; Commit brings the buffer's size up to
// date.
struct ImageWriter {
    BinaryBuffer* buffer;
    uint8_t* at;  // the next byte
    uint8_t* end; // the end of the buffer's memory
};

// The room an entry takes besides its texts: the type byte, a number key and
// the largest fixed-size value (a Quat).
constexpr uint32_t kEntryRoom = 1 + 4 + 16;

void StartWriter(ImageWriter& out, BinaryBuffer& buffer) {
    out.buffer = &buffer;
    out.at = buffer.GetData() + buffer.GetSize();
    out.end = buffer.GetData() + buffer.GetCapacity();
}

void Commit(ImageWriter& out) {
    out.buffer->Resize(uint32_t(out.at - out.buffer->GetData()));
}

// Doubles the memory (at least to the room wanted): BinaryBuffer::Write would
// grow it to the exact end, copying a long image once per entry.
bool Grow(ImageWriter& out, uint64_t length) {
    BinaryBuffer& buffer = *out.buffer;
    const uint32_t used = uint32_t(out.at - buffer.GetData());
    if (uint64_t(used) + length > UINT32_MAX) return false;
    const uint64_t wanted = std::max<uint64_t>(uint64_t(buffer.GetCapacity()) * 2, used + length + 256);
    // The size first: the memory is kept up to the size.
    if (!buffer.Resize(used) || !buffer.Reserve(uint32_t(std::min<uint64_t>(wanted, UINT32_MAX))))
        return false;
    out.at = buffer.GetData() + used;
    out.end = buffer.GetData() + buffer.GetCapacity();
    return true;
}

inline bool Room(ImageWriter& out, uint64_t length) {
    return uint64_t(out.end - out.at) >= length || Grow(out, length);
}

// Only after Room.
template <class T> inline void Emit(ImageWriter& out, const T& value) {
    std::memcpy(out.at, &value, sizeof(T));
    out.at += sizeof(T);
}

// An int32 length and the characters, zero bytes included.
bool EmitText(lua_State* state, ImageWriter& out, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(state, index, &length);
    if (text == nullptr || length > size_t(INT32_MAX) || !Room(out, 4 + uint64_t(length))) return false;
    Emit(out, int32_t(length));
    std::memcpy(out.at, text, length);
    out.at += length;
    return true;
}

// A number key as its int32: a whole number in range as it is, others
// through the script server's rounding.
int32_t KeyToInt(lua_Number number) {
    if (number >= -2147483648.0 && number <= 2147483647.0) {
        const int32_t whole = int32_t(number);
        if (lua_Number(whole) == number) return whole;
    }
    return ScriptNumberToInt(number);
}

// The script value type of a key or value that is no number, string,
// boolean or table (ScriptServer::GetValueType), with the payload of a Vec3
// or Quat.
int32_t OtherType(lua_State* state, int index, const void*& payload) {
    if ((payload = ScriptServer::ToTagged(state, index, VECTOR_TAG)) != nullptr) return kImageVec3;
    if ((payload = ScriptServer::ToTagged(state, index, QUAT_TAG)) != nullptr) return kImageQuat;
    return int32_t(ScriptServer::GetValueType(state, index));
}

bool WriteTable(lua_State* state, ImageWriter& out, int table, int32_t depth);

// The pair lua_next left on the stack: the key at -2, the value at -1. The
// language's own types come first, without a call per type.
bool WriteEntry(lua_State* state, ImageWriter& out, int32_t depth) {
    if (!Room(out, kEntryRoom)) return false;
    const void* payload = nullptr;
    const int keyKind = lua_type(state, -2);
    const int valueKind = lua_type(state, -1);
    const int32_t keyType = keyKind == LUA_TSTRING   ? kImageString
                            : keyKind == LUA_TNUMBER ? kImageFloat
                                                     : OtherType(state, -2, payload);
    int32_t valueType = 0;
    switch (valueKind) {
    case LUA_TNUMBER:
        valueType = kImageFloat;
        break;
    case LUA_TSTRING:
        valueType = kImageString;
        break;
    case LUA_TBOOLEAN:
        valueType = kImageBoolean;
        break;
    case LUA_TTABLE:
        valueType = kImageTable;
        break;
    default:
        valueType = OtherType(state, -1, payload);
        break;
    }
    Emit(out, uint8_t(keyType * 16 + valueType));

    if (keyType == kImageFloat) {
        Emit(out, KeyToInt(lua_tonumber(state, -2)));
    } else if (keyType == kImageString) {
        // A string key converts nothing, so the walk is not disturbed.
        if (!EmitText(state, out, -2) || !Room(out, kEntryRoom)) return false;
    } else {
        PROFILE_LOG_FATAL("Unsupported key type %d for write into SaveImage", keyType);
    }

    switch (valueType) {
    case kImageFloat:
        Emit(out, float(lua_tonumber(state, -1)));
        return true;
    case kImageString:
        return EmitText(state, out, -1);
    case kImageBoolean:
        Emit(out, uint8_t(lua_toboolean(state, -1) ? 1 : 0));
        return true;
    case kImageTable:
        // A table that holds itself would never end; the reader takes no
        // deeper nesting than this either.
        if (depth + 1 > kProfileMaxDepth) {
            PROFILE_LOG_ERROR("Profile tables nested deeper than %d cannot be written", kProfileMaxDepth);
            return false;
        }
        return WriteTable(state, out, lua_gettop(state), depth + 1);
    case kImageVec3: {
        float fields[3];
        std::memcpy(fields, payload, sizeof(fields));
        Emit(out, fields);
        return true;
    }
    case kImageQuat: {
        float fields[4];
        std::memcpy(fields, payload, sizeof(fields));
        Emit(out, fields);
        return true;
    }
    default:
        PROFILE_LOG_FATAL("Unsupported value type %d for write into SaveImage", valueType);
        return true;
    }
}

// The table at stack position `table` (absolute), then its end byte. What a
// failure leaves on the stack goes with the protected run.
bool WriteTable(lua_State* state, ImageWriter& out, int table, int32_t depth) {
    if (!lua_checkstack(state, 2)) return false;
    lua_pushnil(state);
    while (lua_next(state, table) != 0) {
        if (!WriteEntry(state, out, depth)) return false;
        lua_settop(state, -2);
    }
    if (!Room(out, 1)) return false;
    Emit(out, uint8_t(0));
    return true;
}

struct TableWrite {
    ImageWriter out;
    int32_t reference; // the table's registry reference
    bool ok;
};

int WriteTableBody(lua_State* state, void* context) {
    TableWrite& write = *static_cast<TableWrite*>(context);
    lua_rawgeti(state, LUA_REGISTRYINDEX, write.reference);
    if (lua_istable(state, -1)) {
        write.ok = WriteTable(state, write.out, lua_gettop(state), 0);
    } else {
        // A handle on a function walks as an empty table.
        write.ok = Room(write.out, 1);
        if (write.ok) Emit(write.out, uint8_t(0));
    }
    return 0;
}

// ---- table image reader ----

// Reads the image's bytes; the buffer's read position is set from pos when
// the read is over.
struct ImageReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t pos;
};

// Copies a whole value and advances, or leaves value and position alone.
template <class T> inline bool Take(ImageReader& in, T& value) {
    if (in.size - in.pos < sizeof(T)) return false;
    std::memcpy(&value, in.data + in.pos, sizeof(T));
    in.pos += uint32_t(sizeof(T));
    return true;
}

// A fixed-size value; one that runs past the end keeps its default and ends
// the table image.
template <class T> inline void TakeOrDefault(ImageReader& in, T& value) {
    if (!Take(in, value)) in.pos = in.size;
}

// An int32 length and its characters, of which the first kMaxReadString are
// kept (text points into the image). False for a missing length, a negative
// one or one past the data left.
bool TakeText(ImageReader& in, const char*& text, uint32_t& kept) {
    int32_t length = 0;
    if (!Take(in, length)) return false;
    if (length < 0 || uint32_t(length) > in.size - in.pos) return false;
    text = reinterpret_cast<const char*>(in.data + in.pos);
    kept = std::min(uint32_t(length), kMaxReadString);
    in.pos += uint32_t(length);
    return true;
}

// The pairs of a table as lua_createtable takes them: keys 1 to n in the
// array part, the others in the hash part.
struct TableShape {
    uint32_t array;
    uint32_t hash;
};

// Counts the pairs a table was given, for the shape of the next one.
struct ShapeCount {
    uint32_t numbers = 0; // number keys
    uint32_t names = 0;
    int32_t low = INT32_MAX; // of the number keys
    int32_t high = INT32_MIN;

    void AddNumber(int32_t key) {
        ++numbers;
        low = std::min(low, key);
        high = std::max(high, key);
    }
    // Keys 1 to n, however ordered, fill an array part of n.
    TableShape Shape() const {
        const bool array = numbers > 0 && low >= 1 && uint32_t(high) <= numbers;
        return array ? TableShape{numbers, names} : TableShape{0, numbers + names};
    }
};

struct TableRead {
    ImageReader in;
    // The shape of the table read last at each depth.
    TableShape shapes[kProfileMaxDepth + 1];
    int vec3Metatable; // stack positions of the metatables, 0 for none
    int quatMetatable;
    bool ok;
};

// A new Vec3 or Quat value as ScriptServer::PushNewVec3/PushNewQuat make it,
// with the metatable fetched once for the whole read.
void PushVector(lua_State* state, const char* tag, int metatable, const float* fields, size_t size) {
    std::memcpy(ScriptServer::PushNewTagged(state, tag), fields, size);
    if (metatable != 0) {
        lua_pushvalue(state, metatable);
        lua_setmetatable(state, -2);
    }
}

// Reads one table image into a new table left on top of the stack. The
// table is made with room for the pairs of the table read last at the same
// depth: the tables of a list tend to be alike, and a table that grows pair
// by pair is rebuilt at every power of two. What a refusal leaves on the
// stack goes with the protected run.
bool ReadTable(lua_State* state, TableRead& read, int32_t depth) {
    // The table, a key and a value.
    if (!lua_checkstack(state, 3)) return false;
    TableShape& shape = read.shapes[depth];
    lua_createtable(state, int(std::min<uint32_t>(shape.array, INT32_MAX)),
                    int(std::min<uint32_t>(shape.hash, INT32_MAX)));
    const int table = lua_gettop(state);
    ImageReader& in = read.in;
    ShapeCount count;
    uint8_t type = 0;
    while (Take(in, type) && type != 0) {
        const int32_t keyType = type >> 4;
        const int32_t valueType = type & 15;

        // A number key is stored with lua_rawseti, a name pushed before the value.
        bool named = false;
        bool numbered = false;
        int32_t scriptKey = 0;
        if (keyType == kImageInteger || keyType == kImageFloat) {
            if (!Take(in, scriptKey)) return false;
            // Script key k is array index k - 1; the lowest int32 has no index.
            numbered = scriptKey != INT32_MIN;
        } else if (keyType == kImageString) {
            const char* text = nullptr;
            uint32_t length = 0;
            if (!TakeText(in, text, length)) return false;
            lua_pushlstring(state, text, length);
            named = true;
        } else {
            PROFILE_LOG_ERROR("Unsupported key type %d for read from SaveImage", keyType);
        }

        switch (valueType) {
        case kImageInteger: {
            int32_t value = 0;
            TakeOrDefault(in, value);
            lua_pushnumber(state, lua_Number(value));
            break;
        }
        case kImageFloat: {
            float value = 0.0f;
            TakeOrDefault(in, value);
            lua_pushnumber(state, lua_Number(value));
            break;
        }
        case kImageString: {
            const char* text = nullptr;
            uint32_t length = 0;
            if (!TakeText(in, text, length)) return false;
            lua_pushlstring(state, text, length);
            break;
        }
        case kImageBoolean: {
            uint8_t value = 0;
            TakeOrDefault(in, value);
            lua_pushboolean(state, value != 0);
            break;
        }
        case kImageTable:
            if (depth + 1 > kProfileMaxDepth) return false;
            if (!ReadTable(state, read, depth + 1)) return false;
            break;
        case kImageVec3: {
            float fields[3] = {0.0f, 0.0f, 0.0f};
            TakeOrDefault(in, fields);
            PushVector(state, VECTOR_TAG, read.vec3Metatable, fields, sizeof(fields));
            break;
        }
        case kImageQuat: {
            float fields[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            TakeOrDefault(in, fields);
            PushVector(state, QUAT_TAG, read.quatMetatable, fields, sizeof(fields));
            break;
        }
        default:
            PROFILE_LOG_ERROR("Unsupported value type %d for read from SaveImage", valueType);
            lua_settop(state, table);
            continue;
        }
        if (named) {
            lua_rawset(state, table);
            ++count.names;
        } else if (numbered) {
            lua_rawseti(state, table, scriptKey);
            count.AddNumber(scriptKey);
        } else {
            lua_settop(state, table);
        }
    }
    shape = count.Shape();
    return true;
}

// Pushes the vector metatable under reference (the server's), or nothing;
// answers its stack position or 0.
int PushMetatable(lua_State* state, int32_t reference) {
    if (reference == ScriptServer::kNoRef) return 0;
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    if (lua_istable(state, -1)) return lua_gettop(state);
    lua_settop(state, -2);
    return 0;
}

int ReadTableBody(lua_State* state, void* context) {
    TableRead& read = *static_cast<TableRead*>(context);
    const ScriptServer* server = ScriptServer::FromState(state);
    if (!lua_checkstack(state, 2)) return 0;
    read.vec3Metatable = server ? PushMetatable(state, server->GetVec3MetatableRef()) : 0;
    read.quatMetatable = server ? PushMetatable(state, server->GetQuatMetatableRef()) : 0;
    read.ok = ReadTable(state, read, 0);
    if (!read.ok) lua_pushnil(state);
    return 1;
}

// Runs a table image body protected on the state; false, with the error's
// line, when it raised one (the heap refused memory, the stack cannot grow).
// The tables of a read the heap refused are garbage at once: they are
// collected, so that they do not hold the heap's last bytes, which the
// engine keeps for itself, until the next script run.
bool RunImageBody(lua_State* state, ScriptProtectedFn body, void* context, int results, const char* what) {
    const int status = ScriptServer::RunProtected(state, body, context, results);
    if (status == 0) return true;
    const char* text = lua_tostring(state, -1);
    PROFILE_LOG_ERROR("Profile table image %s failed: %s", what,
                      text ? text : "(error object is not a string)");
    lua_pop(state, 1);
    if (status == LUA_ERRMEM) {
        if (ScriptServer* server = ScriptServer::FromState(state)) server->CollectGarbage();
    }
    return false;
}

// A copy of the global table default_profile, made by the script sys.new.
bool CopyDefaultProfile(ScriptDict& out) {
    ScriptDict globals = GetScriptServer().GetGlobals();
    ScriptDict defaults;
    if (!globals.GetTable(kDefaultProfileTable, defaults)) {
        PROFILE_LOG_ERROR("Failed to acquire global script table '%s'", kDefaultProfileTable);
        return false;
    }
    ScriptDict sys;
    if (!globals.GetTable("sys", sys) || !sys.BeginFieldCall("new")) {
        PROFILE_LOG_ERROR("Can't call sys.new()");
        return false;
    }
    sys.PushArgTable(defaults);
    ScriptDict copy;
    if (!sys.EndCallTable(copy)) {
        PROFILE_LOG_ERROR("Can't copy '%s' table", kDefaultProfileTable);
        return false;
    }
    out = copy;
    return true;
}

// What a load of the stored profile met.
enum class StoredLoad {
    Loaded,
    Missing,    // no user, or no file
    Unreadable, // a file the storage could not read whole
    Refused,    // a file read whole and refused by ReadImage
};

// Loads save.prfl into the record (the name becomes name); bytes holds the
// file read. The whole file is read, at most the storage's largest file: a
// read that gives another count than the size stated is a file that failed
// or changed under the read, not a damaged one.
StoredLoad LoadStored(int32_t record, const char* name, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (Record(record) == nullptr) return StoredLoad::Missing;
    // An empty file holds nothing to lose: it is made again. One grown past
    // the storage's limit, or one that cannot be read whole, stays as it is.
    switch (online::GetOnlineService().FileReadWhole(kProfileFileName, bytes)) {
    case online::OnlineService::WholeRead::Missing:
        return StoredLoad::Missing;
    case online::OnlineService::WholeRead::TooLarge:
    case online::OnlineService::WholeRead::Failed:
        return StoredLoad::Unreadable;
    case online::OnlineService::WholeRead::Read:
        break;
    }
    if (bytes.empty()) return StoredLoad::Missing;
    const uint32_t size = uint32_t(bytes.size());
    if (!Profile::ReadImage(record, bytes.data(), size)) return StoredLoad::Refused;
    Record(record)->m_name = name;
    return StoredLoad::Loaded;
}

// The name of kept refused file number index (0 the newest).
FixedString<32> RefusedFileName(int32_t index) {
    FixedString<32> name(kRefusedFileName);
    if (index > 0) {
        const char digit[2] = {char('0' + index), '\0'};
        name.Append(digit);
    }
    return name;
}

// Keeps the bytes of a refused save.prfl as the remote file save.prfl.bad.
// The files kept before move one number up first, as far as the first free
// number (the oldest is dropped when all are taken), so no refused file is
// replaced while there is room. False (nothing written over an older file
// that could not move) when a file could not be moved or written.
bool KeepRefusedFile(const std::vector<uint8_t>& bytes) {
    online::OnlineService& online = online::GetOnlineService();
    int32_t free = 0;
    while (free < kRefusedFileCount - 1 && online.FileExists(RefusedFileName(free).c_str())) ++free;
    // Renamed from the top down: a failure leaves a free number, never loses
    // a kept file.
    for (int32_t index = free; index > 0; --index) {
        const FixedString<32> from = RefusedFileName(index - 1);
        const FixedString<32> to = RefusedFileName(index);
        if (!online.FileRename(from.c_str(), to.c_str())) {
            PROFILE_LOG_ERROR("Failed to keep the refused profile file %s as %s: %s cannot move to %s",
                              kProfileFileName, kRefusedFileName, from.c_str(), to.c_str());
            return false;
        }
    }
    const uint32_t size = uint32_t(bytes.size());
    if (!online.FileWrite(kRefusedFileName, bytes.data(), size)) {
        PROFILE_LOG_ERROR("Failed to keep the refused profile file %s as %s", kProfileFileName,
                          kRefusedFileName);
        return false;
    }
    PROFILE_LOG_WARNING("The refused profile file %s was kept as %s (%u bytes)", kProfileFileName,
                        kRefusedFileName, size);
    return true;
}

} // namespace

// ---- Profile ----

bool Profile::Init() {
    ScriptServer& scripts = GetScriptServer();
    if (!scripts.ExecuteFile(kProfileScript)) {
        PROFILE_LOG_ERROR("Failed to load kyvprofile.lua: '%s'", scripts.GetLastMessage());
        return false;
    }
    ProfileManager::Create();
    for (int32_t i = 0; i < kProfileCount; ++i) Reset(i);

    online::OnlineService& online = online::GetOnlineService();
    if (online.HasUser()) {
        // Copied: the service's text belongs to it.
        const FixedString<kProfileNameSize> name(online.GetPersonaName(online.GetUserId()));
        std::vector<uint8_t> stored;
        switch (LoadStored(0, name.c_str(), stored)) {
        case StoredLoad::Loaded:
            break;
        case StoredLoad::Missing:
            SaveAs(0, name.c_str());
            break;
        case StoredLoad::Refused:
            // The player's file gives way to a fresh profile only once its
            // bytes are kept aside; otherwise it stays as it is.
            if (KeepRefusedFile(stored))
                SaveAs(0, name.c_str());
            else
                PROFILE_LOG_ERROR("Profile file %s is kept: the profile is not saved", kProfileFileName);
            break;
        case StoredLoad::Unreadable:
            // Record 0 stays the default profile, which nothing saves: the
            // file may be whole and only the read have failed.
            PROFILE_LOG_ERROR("Failed to read profile file %s: it is kept and the profile is not saved",
                              kProfileFileName);
            break;
        }
    }
    return true;
}

bool Profile::Reset(int32_t record) {
    Profile* profile = Record(record);
    if (profile == nullptr) return false;
    profile->m_name = "player";
    profile->m_default = true;
    profile->m_table = NewTable();
    profile->m_image.Release();
    ScriptDict copy;
    if (!CopyDefaultProfile(copy)) return false;
    profile->m_table = copy;
    return true;
}

bool Profile::SaveAs(int32_t record, const char* name) {
    Profile* profile = Record(record);
    if (profile == nullptr) return false;
    // A player's profile that the new one could not be stored over stays
    // the current one (the stored file still holds it); a default one gives
    // way to the new profile even then, which a later save may still store.
    const bool hadProfile = !profile->m_default;
    const ScriptDict oldTable = profile->m_table;
    const FixedString<kProfileNameSize> oldName = profile->m_name;
    if (!Reset(record)) {
        if (hadProfile) {
            profile->m_table = oldTable;
            profile->m_name = oldName;
            profile->m_default = false;
        }
        return false;
    }
    profile->m_name = name;
    profile->m_default = false;
    if (WriteImage(record) && WriteToCloud(record)) return true;
    if (hadProfile) {
        profile->m_table = oldTable;
        profile->m_name = oldName;
        profile->m_image.Release();
    }
    return false;
}

bool Profile::Save(int32_t record) {
    const Profile* profile = Record(record);
    if (profile == nullptr || profile->m_default) return false;
    return WriteImage(record) && WriteToCloud(record);
}

bool Profile::WriteImage(int32_t record) {
    Profile* profile = Record(record);
    if (profile == nullptr) return false;
    if (Kernel* kernel = GetKernel())
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kProfileWriteEvent, 0, 0});

    BinaryBuffer& image = profile->m_image;
    image.Clear();
    StoreCvars(record);

    BinaryBuffer tableImage;
    tableImage.Reserve(kProfileMaxTableImage);
    if (!WriteTableImage(tableImage, profile->m_table)) {
        PROFILE_LOG_ERROR("Failed to create SaveImage for profile ScriptTable");
        return false;
    }
    const uint32_t tableSize = tableImage.GetSize();
    if (tableSize > kProfileMaxTableImage) {
        PROFILE_LOG_FATAL("Save file too big (%0.2f kB and max allowed %0.2f kB)", double(tableSize) / 1024.0,
                          128.0);
        return false;
    }

    if (!image.Resize(kProfileImageSize)) return false;
    uint8_t* bytes = image.GetData();
    // The memory may hold an earlier image: nothing of it may stay behind.
    std::memset(bytes, 0, kProfileImageSize);
    PutU32(bytes + 0, kProfileMagic);
    PutU32(bytes + 4, kProfileVersion);
    std::memcpy(bytes + 8, profile->m_name.c_str(), profile->m_name.Length());
    PutU32(bytes + 40, tableSize);

    const uint32_t room =
        std::min(uint32_t(double(tableSize) * 1.15 + 12.0), kProfileImageSize - kProfileHeaderSize);
    uint32_t packed = room;
    const int status = ZlibCompress(tableImage.GetData(), tableSize, bytes + kProfileHeaderSize, &packed);
    // A payload the reader would refuse is a failed write, not a lost profile.
    if (status != 0 || packed > kProfileMaxTableImage) {
        PROFILE_LOG_ERROR("Failed to compress the profile image (status %d, %u bytes)", status, packed);
        image.Clear();
        return false;
    }
    PutU32(bytes + 44, packed);
    Scramble(bytes + kProfileHeaderSize, packed);
    return true;
}

bool Profile::WriteToCloud(int32_t record) {
    const Profile* profile = Record(record);
    if (profile == nullptr || profile->m_image.GetSize() == 0) return false;
    online::OnlineService& online = online::GetOnlineService();
    if (!online.HasUser()) return false;
    if (online.FileWrite(kProfileFileName, profile->m_image.GetData(), profile->m_image.GetSize()))
        return true;
    // The stored file stays as it was; the player learns why the save failed.
    PROFILE_LOG_ERROR("Failed to save the profile to %s/%s: %s", online.GetStorageFolder().c_str(),
                      kProfileFileName, online.DescribeWriteError());
    return false;
}

bool Profile::LoadFromCloud(int32_t record, const char* name) {
    std::vector<uint8_t> bytes;
    return LoadStored(record, name, bytes) == StoredLoad::Loaded;
}

bool Profile::ReadImage(int32_t record, const uint8_t* bytes, uint32_t size) {
    Profile* profile = Record(record);
    if (profile == nullptr) return false;
    auto refuse = [] {
        PROFILE_LOG_ERROR("Failed to parse profile ScriptTable");
        return false;
    };
    if (bytes == nullptr || size < kProfileHeaderSize || size > kProfileImageSize) return refuse();
    if (GetU32(bytes) != kProfileMagic || GetU32(bytes + 4) != kProfileVersion) return refuse();
    const char* nameBytes = reinterpret_cast<const char*>(bytes + 8);
    const FixedString<kProfileNameSize> name(nameBytes, nameBytes + ::strnlen(nameBytes, kProfileNameSize));
    const uint32_t tableSize = GetU32(bytes + 40);
    const uint32_t packed = GetU32(bytes + 44);
    // Every table image holds at least its end byte.
    if (tableSize == 0 || tableSize > kProfileMaxTableImage || packed > kProfileMaxTableImage)
        return refuse();
    if (packed > size - kProfileHeaderSize) return refuse();

    std::vector<uint8_t> payload(bytes + kProfileHeaderSize, bytes + kProfileHeaderSize + packed);
    Scramble(payload.data(), packed);
    BinaryBuffer tableImage;
    if (!tableImage.Resize(tableSize)) return refuse();
    uint32_t inflated = tableSize;
    if (!ZlibUncompress(tableImage.GetData(), &inflated, payload.data(), packed)) return refuse();
    if (inflated != tableSize) return refuse();

    ScriptDict table;
    if (!ReadTableImage(tableImage, table)) return refuse();
    profile->m_table = table;
    profile->m_name = name;
    profile->m_image.Release();
    profile->m_default = false;
    return true;
}

bool Profile::WriteTableImage(BinaryBuffer& buffer, const ScriptDict& table) {
    lua_State* state = table.GetState();
    // Room for RunProtected's function and record.
    if (!table.IsValid() || !lua_checkstack(state, 2)) return false;
    TableWrite write = {{}, table.GetRef(), false};
    StartWriter(write.out, buffer);
    const bool ran = RunImageBody(state, &WriteTableBody, &write, 0, "write");
    Commit(write.out);
    return ran && write.ok;
}

bool Profile::ReadTableImage(BinaryBuffer& buffer, ScriptDict& table) {
    ScriptServer& scripts = GetScriptServer();
    lua_State* state = scripts.IsStarted() ? scripts.GetState() : nullptr;
    // Room for RunProtected's function and record, and the result.
    if (state == nullptr || !lua_checkstack(state, 3)) return false;
    TableRead read = {{buffer.GetData(), buffer.GetSize(), buffer.GetReadPos()}, {}, 0, 0, false};
    const bool ran = RunImageBody(state, &ReadTableBody, &read, 1, "read");
    buffer.SetReadPos(read.in.pos);
    if (!ran) return false;
    if (read.ok) table.AssignFromStack(state, -1);
    lua_pop(state, 1);
    return read.ok;
}

void Profile::StoreCvars(int32_t record) {
    Profile* profile = Record(record);
    if (profile == nullptr) return;
    ScriptDict settings = NewTable();
    for (const char* name : kStoredCvars) {
        Cvar* cvar = FindCvar(name);
        if (cvar == nullptr) {
            PROFILE_LOG_ERROR("Cvar '%s' not found and cannot be saved to profile", name);
            continue;
        }
        // An overlay shown now has lowered the volume for a while: the
        // player's own value is stored.
        const char* kept = std::strcmp(name, "s_masterVolume") == 0 ? GetOverlayKeptMasterVolume() : nullptr;
        settings.SetString(name, kept != nullptr ? kept : cvar->GetString());
    }
    profile->m_table.SetTable("cvar_settings", settings);
}

bool Profile::ExportText(int32_t record) {
    const Profile* profile = Record(record);
    if (profile == nullptr) return false;
    ScriptDict sys;
    if (!GetScriptServer().GetGlobals().GetTable("sys", sys) || !sys.BeginFieldCall("tostring")) {
        PROFILE_LOG_ERROR("Can't call sys.tostring()");
        return false;
    }
    sys.PushArgTable(profile->m_table);
    const char* result = nullptr;
    if (!sys.EndCallString(result) || result == nullptr) {
        PROFILE_LOG_ERROR("Can't generate profile file");
        return false;
    }
    const std::string text(result); // the call's text lives only until the state runs again

    // The user folder and a file name made safe from the profile name: a
    // name never chooses where the file goes.
    PathString path(GetUserFolder().c_str());
    FileServer::CreateDirectoryTree(path.c_str());
    if (path.Length() > 0 && path[path.Length() - 1] != '/') path.Append("/");
    path.Append(MakeExportFileName(profile->m_name.c_str()));

    FileServer* files = GetFileServer();
    TextFileWriter file = files != nullptr ? files->Open(path.c_str(), STREAM_WRITE) : TextFileWriter();
    if (!file.IsOpen()) {
        PROFILE_LOG_ERROR("Can't create profile file %s", path.c_str());
        return false;
    }
    file.SetWriteThrough(true);
    bool ok = file.Printf(" %s = ", profile->m_name.c_str());
    ok = file.Write(text.data(), uint32_t(text.size())) == text.size() && ok;
    file.Flush();
    ok = ok && !file.GetStream()->HasError();
    file.Close();
    return ok;
}

FixedString<64> Profile::MakeExportFileName(const char* profileName) {
    FixedString<64> out;
    const char* name = profileName != nullptr ? profileName : "";
    const uint32_t length = uint32_t(::strnlen(name, kProfileNameSize));
    if (length == 0) {
        out = "player";
    } else {
        char safe[kProfileNameSize + 1] = {};
        for (uint32_t i = 0; i < length; ++i) {
            const char c = name[i];
            const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == ' ' || c == '_' || c == '-';
            safe[i] = kept ? c : '_';
        }
        out.Assign(safe, safe + length);
    }
    out.Append(".prfl");
    return out;
}

// ---- ProfileManager ----

void ProfileManager::Create() {
    if (g_profiles) return;
    g_profiles = std::make_unique<ProfileManager>();
    for (Profile& profile : g_profiles->m_records) profile.m_table = NewTable();
}

void ProfileManager::Destroy() {
    if (!g_profiles) return;
    for (int32_t i = kProfileCount - 1; i >= 0; --i) {
        g_profiles->m_records[i].m_image.Release();
        g_profiles->m_records[i].m_table.Release();
    }
    g_profiles.reset();
}

ProfileManager* ProfileManager::Get() {
    return g_profiles.get();
}

ScriptDict ProfileManager::GetProfileTable(int32_t index) const {
    if (index < 0 || index >= kProfileCount) return ScriptDict();
    return m_records[index].m_table;
}

Profile* ProfileManager::GetRecord(int32_t index) {
    return index >= 0 && index < kProfileCount ? &m_records[index] : nullptr;
}

} // namespace kyv::ai
