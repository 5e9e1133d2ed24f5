// The player profile (see Profile.h).
#include "world/Profile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Compression.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "core/UserFolders.h"
#include "platform/online/OnlineService.h"
#include "script/ScriptServer.h"

#define PROFILE_LOG_ERROR(...) ::kyv::LogPrint("Profile", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)
#define PROFILE_LOG_FATAL(...) ::kyv::LogPrint("Profile", __LINE__, ::kyv::LOG_FATAL, __VA_ARGS__)

namespace kyv::ai {

namespace {

// Registered with the profile; the game itself never reads it.
Cvar g_profileName(CVAR_STRING, "profile_name", "", "Name of the current player profile",
                   CVAR_INFO | CVAR_SAVED);

// Owns the records; null until ProfileManager::Create and again after Destroy, which Record turns
// into a null record for its callers.
std::unique_ptr<ProfileManager> g_profiles;

// Sent before an image is written, so that listeners bring the table up to date.
constexpr int32_t kProfileWriteEvent = 50043;
constexpr const char* kDefaultProfileTable = "default_profile";
constexpr const char* kProfileScript = "scripts/kyvprofile.lua";
constexpr const char* kStoredCvars[] = {"s_masterVolume", "s_musicVolume", "s_fxVolume"};
constexpr uint8_t kScramble[4] = {0x5A, 0xA5, 0x3C, 0xC3};
// The longest key or string value a read keeps; longer ones are cut.
constexpr uint32_t kMaxReadString = BinaryBuffer::kCStringCapacity - 1;
// The value type "integer" of the image (the script server reports numbers
// as one type, written as floats; an integer is only ever read).
constexpr int32_t kImageInteger = 1;
// These numbers are stored in the image itself, four bits each, so renumbering ScriptValueType
// would make images already written unreadable, and a type above 15 would not fit.
constexpr int32_t kImageFloat = int32_t(ScriptValueType::Number);
constexpr int32_t kImageString = int32_t(ScriptValueType::String);
constexpr int32_t kImageBoolean = int32_t(ScriptValueType::Boolean);
constexpr int32_t kImageTable = int32_t(ScriptValueType::Table);
constexpr int32_t kImageVec3 = int32_t(ScriptValueType::Vec3);
constexpr int32_t kImageQuat = int32_t(ScriptValueType::Quat);

// Writes the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
void PutU32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

// Each byte is widened to uint32_t before its shift; as a plain int, a high byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t GetU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// XOR is its own inverse, so the writer and the reader call the same function: 0x78 becomes 0x22
// with the first byte and 0x78 again on the second pass. At most the first four bytes change, and
// a shorter payload is handled by the size test.
void Scramble(uint8_t* payload, uint32_t size) {
    for (uint32_t i = 0; i < size && i < 4; ++i) payload[i] ^= kScramble[i];
}

// One null result covers both a missing manager and an index out of range, so the methods below
// need a single check.
Profile* Record(int32_t index) {
    return g_profiles ? g_profiles->GetRecord(index) : nullptr;
}

// Gives an invalid table while the script server is not started; ReadTable takes that as a
// failure.
ScriptDict NewTable() {
    ScriptServer& scripts = GetScriptServer();
    return scripts.IsStarted() ? ScriptDict(scripts.GetState()) : ScriptDict();
}

// ---- table image writer ----

bool WriteTable(BinaryBuffer& buffer, const ScriptDict& table, int32_t depth);

// The entry the iterator stands on. The iterator keeps the value at stack
// position -2 and a copy of the key at -1 while positioned (ScriptDict.h).
bool WriteEntry(BinaryBuffer& buffer, const ScriptDictIterator& it, lua_State* state, int32_t depth) {
    const int32_t keyType = int32_t(ScriptServer::GetValueType(state, -1));
    const int32_t valueType = int32_t(ScriptServer::GetValueType(state, -2));
    // The tag byte holds the key type in the high four bits and the value type in the low four:
    // key type 1 with value type 3 gives 0x13. A tag of 0 is the end of a table.
    if (!buffer.WriteByte(uint8_t(keyType * 16 + valueType))) return false;

    // The tag says float, yet the key goes out as an int32 holding the script key unchanged;
    // ReadTable reads an int32 for both number types and does the shift to an array index itself.
    if (keyType == kImageFloat) {
        int32_t key = 0;
        it.GetKeyInt(key);
        if (!buffer.WriteValue(key)) return false;
    } else if (keyType == kImageString) {
        const char* key = "";
        it.GetKeyString(key);
        if (!buffer.WriteString(key)) return false;
    } else {
        PROFILE_LOG_FATAL("Unsupported key type %d for write into SaveImage", keyType);
    }

    switch (valueType) {
    case kImageFloat: {
        float value = 0.0f;
        it.GetValueFloat(value);
        return buffer.WriteValue(value);
    }
    case kImageString: {
        const char* value = "";
        it.GetValueString(value);
        return buffer.WriteString(value);
    }
    case kImageBoolean: {
        bool value = false;
        it.GetValueBool(value);
        return buffer.WriteByte(value ? 1 : 0);
    }
    case kImageTable: {
        ScriptDict nested;
        if (!it.GetValueTable(nested)) return false;
        // A table that holds itself would never end; the reader takes no
        // deeper nesting than this either.
        if (depth + 1 > kProfileMaxDepth) {
            PROFILE_LOG_ERROR("Profile tables nested deeper than %d cannot be written", kProfileMaxDepth);
            return false;
        }
        // The nested image, with its own end byte, stands in place of the value, so the reader can
        // recurse at the same point.
        return WriteTable(buffer, nested, depth + 1);
    }
    case kImageVec3: {
        Vec3 value;
        it.GetValueVec3(value);
        const float fields[3] = {value.x, value.y, value.z};
        return buffer.Write(fields, sizeof(fields));
    }
    case kImageQuat: {
        Quat value;
        it.GetValueQuat(value);
        const float fields[4] = {value.x, value.y, value.z, value.w};
        return buffer.Write(fields, sizeof(fields));
    }
    default:
        PROFILE_LOG_FATAL("Unsupported value type %d for write into SaveImage", valueType);
        return true;
    }
}

// Entries follow each other with no count in front, which is why the closing 0 byte is needed. An
// empty table is that single byte.
bool WriteTable(BinaryBuffer& buffer, const ScriptDict& table, int32_t depth) {
    if (!table.IsValid()) return false;
    ScriptDictIterator it(table);
    if (it.Begin()) {
        do {
            if (!WriteEntry(buffer, it, table.GetState(), depth)) return false;
        } while (it.Next());
    }
    return buffer.WriteByte(0);
}

// ---- table image reader ----

// An int32 length and its characters, of which the first kMaxReadString are
// kept. False for a missing length, a negative one or one past the data left.
bool ReadBoundedString(BinaryBuffer& buffer, char (&out)[BinaryBuffer::kCStringCapacity]) {
    int32_t length = 0;
    if (!buffer.ReadValue(length)) return false;
    // The copy below reads the buffer's memory directly, so this test is what keeps it inside the
    // data.
    if (length < 0 || uint32_t(length) > buffer.GetRemaining()) return false;
    const uint32_t start = buffer.GetReadPos();
    const uint32_t kept = std::min(uint32_t(length), kMaxReadString);
    std::memcpy(out, buffer.GetData() + start, kept);
    out[kept] = 0;
    // Moves on by the full length, not by the part kept; otherwise the cut characters would be
    // read as the next tag.
    return buffer.SetReadPos(start + uint32_t(length));
}

// A fixed-size value; one that runs past the end keeps its default and ends
// the table image.
template <class T> void ReadOrDefault(BinaryBuffer& buffer, T& value) {
    // With the position at the end, the next ReadByte in ReadTable fails, which closes this table
    // and the ones around it. The entries read so far are kept and the read still counts as a
    // success.
    if (!buffer.ReadValue(value)) buffer.SetReadPos(buffer.GetSize());
}

// Kind::None marks an entry whose value must still be read, to reach the next tag, but is then
// dropped.
struct ImageKey {
    enum class Kind { None, Index, Name } kind = Kind::None;
    int32_t index = 0;                         // array index (script key - 1)
    char name[BinaryBuffer::kCStringCapacity]; // filled only for Kind::Name
};

// Mirrors WriteTable. A cut-off key or string, or nesting that is too deep, fails the whole read,
// while a fixed-size value that is cut off only takes its default.
bool ReadTable(BinaryBuffer& buffer, ScriptDict& out, int32_t depth) {
    ScriptDict table = NewTable();
    if (!table.IsValid()) return false;
    uint8_t type = 0;
    // Running out of data between two entries ends the table just as the 0 byte does.
    while (buffer.ReadByte(type) && type != 0) {
        const int32_t keyType = type >> 4;
        const int32_t valueType = type & 15;

        ImageKey key;
        if (keyType == kImageInteger || keyType == kImageFloat) {
            int32_t scriptKey = 0;
            if (!buffer.ReadValue(scriptKey)) return false;
            // Script key k is array index k - 1; the lowest int32 has no index.
            if (scriptKey != INT32_MIN) {
                key.kind = ImageKey::Kind::Index;
                // Script key 1 becomes index 0, and script key 0 becomes index -1.
                key.index = scriptKey - 1;
            }
        } else if (keyType == kImageString) {
            if (!ReadBoundedString(buffer, key.name)) return false;
            key.kind = ImageKey::Kind::Name;
        } else {
            // No key bytes are taken here, just as WriteEntry writes none for a key type it does
            // not support; the value comes straight after the tag.
            PROFILE_LOG_ERROR("Unsupported key type %d for read from SaveImage", keyType);
        }
        const bool named = key.kind == ImageKey::Kind::Name;
        const bool stored = key.kind != ImageKey::Kind::None;

        switch (valueType) {
        case kImageInteger: {
            int32_t value = 0;
            ReadOrDefault(buffer, value);
            if (named)
                table.SetInt(key.name, value);
            else if (stored)
                table.SetIntAt(key.index, value);
            break;
        }
        case kImageFloat: {
            float value = 0.0f;
            ReadOrDefault(buffer, value);
            if (named)
                table.SetFloat(key.name, value);
            else if (stored)
                table.SetFloatAt(key.index, value);
            break;
        }
        case kImageString: {
            char value[BinaryBuffer::kCStringCapacity];
            // Unlike the fixed-size values, a string has no default: a bad length leaves no way to
            // find the next entry.
            if (!ReadBoundedString(buffer, value)) return false;
            if (named)
                table.SetString(key.name, value);
            else if (stored)
                table.SetStringAt(key.index, value);
            break;
        }
        case kImageBoolean: {
            uint8_t value = 0;
            ReadOrDefault(buffer, value);
            if (named)
                table.SetBool(key.name, value != 0);
            else if (stored)
                table.SetBoolAt(key.index, value != 0);
            break;
        }
        case kImageTable: {
            // The nesting comes from the data, so this limit bounds the recursion, where each
            // level keeps a full key buffer on the stack.
            if (depth + 1 > kProfileMaxDepth) return false;
            ScriptDict nested;
            // Read even when the key is unsupported, since the nested entries have to be passed
            // over.
            if (!ReadTable(buffer, nested, depth + 1)) return false;
            if (named)
                table.SetTable(key.name, nested);
            else if (stored)
                table.SetTableAt(key.index, nested);
            break;
        }
        case kImageVec3: {
            float fields[3] = {0.0f, 0.0f, 0.0f};
            ReadOrDefault(buffer, fields);
            const Vec3 value(fields[0], fields[1], fields[2]);
            if (named)
                table.SetVec3(key.name, value);
            else if (stored)
                table.SetVec3At(key.index, value);
            break;
        }
        case kImageQuat: {
            // The default is the identity rotation, so data that ends early does not give a zero
            // quaternion. The order x, y, z, w matches WriteEntry.
            float fields[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            ReadOrDefault(buffer, fields);
            const Quat value(fields[0], fields[1], fields[2], fields[3]);
            if (named)
                table.SetQuat(key.name, value);
            else if (stored)
                table.SetQuatAt(key.index, value);
            break;
        }
        default:
            // Takes no value bytes, matching WriteEntry, so the next byte is read as a tag.
            PROFILE_LOG_ERROR("Unsupported value type %d for read from SaveImage", valueType);
            break;
        }
    }
    // Assigned only once the whole table has been read; on failure the caller's table stays as it
    // was.
    out = table;
    return true;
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
    // The record gets a copy because StoreCvars later writes into the record's table; with a
    // shared one those settings would end up in the defaults.
    sys.PushArgTable(defaults);
    ScriptDict copy;
    if (!sys.EndCallTable(copy)) {
        PROFILE_LOG_ERROR("Can't copy '%s' table", kDefaultProfileTable);
        return false;
    }
    out = copy;
    return true;
}

} // namespace

// ---- Profile ----

bool Profile::Init() {
    ScriptServer& scripts = GetScriptServer();
    // Has to come before the resets below: Reset looks up the global default_profile table and
    // sys.new, so both must exist by then.
    if (!scripts.ExecuteFile(kProfileScript)) {
        PROFILE_LOG_ERROR("Failed to load kyvprofile.lua: '%s'", scripts.GetLastMessage());
        return false;
    }
    ProfileManager::Create();
    // The results are not checked: a record whose defaults cannot be copied keeps the empty table
    // Reset gave it, and Init goes on.
    for (int32_t i = 0; i < kProfileCount; ++i) Reset(i);

    online::OnlineService& online = online::GetOnlineService();
    if (online.HasUser()) {
        // Copied: the service's text belongs to it.
        const FixedString<kProfileNameSize> name(online.GetPersonaName(online.GetUserId()));
        // Only record 0 is tied to the online user. Whatever makes the load fail, be it no file
        // yet or a refused image, a profile with default values is then saved under the user's
        // name.
        if (!LoadFromCloud(0, name.c_str())) SaveAs(0, name.c_str());
    }
    return true;
}

// Sets the name, the flag and an empty table before trying the copy, so a failed copy does not
// leave the earlier profile's data in the record. While m_default is true, Save refuses the
// record.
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

// Starts a new profile: Reset replaces the record's current table, so what gets saved is the
// defaults under the given name. To keep the current table, use Save.
bool Profile::SaveAs(int32_t record, const char* name) {
    if (!Reset(record)) return false;
    Profile* profile = Record(record);
    // Set after Reset, which would otherwise put "player" back and mark the record as default
    // again.
    profile->m_name = name;
    profile->m_default = false;
    return WriteImage(record) && WriteToCloud(record);
}

bool Profile::Save(int32_t record) {
    const Profile* profile = Record(record);
    if (profile == nullptr || profile->m_default) return false;
    // The cloud write is skipped when the image could not be built.
    return WriteImage(record) && WriteToCloud(record);
}

// Builds the image in memory only; WriteToCloud sends it. Listeners update the table first, then
// the cvars are stored in it, and only then is it turned into bytes, so both changes are in the
// image.
bool Profile::WriteImage(int32_t record) {
    Profile* profile = Record(record);
    if (profile == nullptr) return false;
    if (Kernel* kernel = GetKernel())
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kProfileWriteEvent, 0, 0});

    BinaryBuffer& image = profile->m_image;
    // Emptied before anything can fail: WriteToCloud refuses an image of size 0, so an earlier
    // image is not sent in place of a failed one.
    image.Clear();
    StoreCvars(record);

    // The plain table goes to a buffer of its own, because the header needs its size and the image
    // holds only the compressed form.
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
    // Copied without a terminator. The zeros from the memset end a shorter name, and the size
    // field at offset 40 leaves the name 32 bytes.
    std::memcpy(bytes + 8, profile->m_name.c_str(), profile->m_name.Length());
    PutU32(bytes + 40, tableSize);

    // Compression can make data that does not shrink slightly larger, hence the margin: a table of
    // 1000 bytes gets 1162. The minimum keeps the payload inside the image, behind the header.
    const uint32_t room =
        std::min(uint32_t(double(tableSize) * 1.15 + 12.0), kProfileImageSize - kProfileHeaderSize);
    // Goes in as the room available and comes back as the number of bytes used.
    uint32_t packed = room;
    const int status = ZlibCompress(tableImage.GetData(), tableSize, bytes + kProfileHeaderSize, &packed);
    // A payload the reader would refuse is a failed write, not a lost profile.
    if (status != 0 || packed > kProfileMaxTableImage) {
        PROFILE_LOG_ERROR("Failed to compress the profile image (status %d, %u bytes)", status, packed);
        image.Clear();
        return false;
    }
    PutU32(bytes + 44, packed);
    // Done after compressing, so ReadImage has to undo it before it inflates. The image keeps its
    // full fixed size, with zeros behind the payload.
    Scramble(bytes + kProfileHeaderSize, packed);
    return true;
}

// Needs a WriteImage first: the image is empty after Reset and after a successful ReadImage, and
// an empty one is refused.
bool Profile::WriteToCloud(int32_t record) {
    const Profile* profile = Record(record);
    if (profile == nullptr || profile->m_image.GetSize() == 0) return false;
    online::OnlineService& online = online::GetOnlineService();
    if (!online.HasUser()) return false;
    return online.FileWrite(kProfileFileName, profile->m_image.GetData(), profile->m_image.GetSize());
}

bool Profile::LoadFromCloud(int32_t record, const char* name) {
    if (Record(record) == nullptr) return false;
    online::OnlineService& online = online::GetOnlineService();
    if (!online.HasUser() || !online.FileExists(kProfileFileName)) return false;
    const uint32_t size = online.GetFileSize(kProfileFileName);
    // Nothing the writer makes is longer than one image; anything longer is
    // refused before it is read.
    if (size == 0 || size > kProfileImageSize) {
        if (size != 0) PROFILE_LOG_ERROR("Failed to parse profile ScriptTable");
        return false;
    }
    std::vector<uint8_t> bytes(size);
    // A read that returns fewer bytes than announced counts as a failure.
    if (online.FileRead(kProfileFileName, bytes.data(), size) != size) return false;
    if (!ReadImage(record, bytes.data(), size)) return false;
    // The caller's name replaces the one ReadImage took from the image.
    Record(record)->m_name = name;
    return true;
}

// Checks everything and builds the table in locals before it touches the record, so a refused
// image leaves the record's table, name and flags unchanged.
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
    // The length is bounded because a name that fills its field has no terminator.
    const FixedString<kProfileNameSize> name(nameBytes, nameBytes + ::strnlen(nameBytes, kProfileNameSize));
    // Both sizes come from the data and are bounded before they are used to allocate memory.
    const uint32_t tableSize = GetU32(bytes + 40);
    const uint32_t packed = GetU32(bytes + 44);
    // Every table image holds at least its end byte.
    if (tableSize == 0 || tableSize > kProfileMaxTableImage || packed > kProfileMaxTableImage)
        return refuse();
    // The subtraction cannot wrap, since a size below the header was refused above. An image of
    // exactly the header's size leaves room for 0 payload bytes.
    if (packed > size - kProfileHeaderSize) return refuse();

    // A copy, because the input is const and Scramble works in place.
    std::vector<uint8_t> payload(bytes + kProfileHeaderSize, bytes + kProfileHeaderSize + packed);
    Scramble(payload.data(), packed);
    BinaryBuffer tableImage;
    if (!tableImage.Resize(tableSize)) return refuse();
    // The capacity going in and the inflated length coming out; a length other than the header's
    // table size is refused.
    uint32_t inflated = tableSize;
    if (!ZlibUncompress(tableImage.GetData(), &inflated, payload.data(), packed)) return refuse();
    if (inflated != tableSize) return refuse();

    ScriptDict table;
    if (!ReadTableImage(tableImage, table)) return refuse();
    profile->m_table = table;
    profile->m_name = name;
    // The old image no longer matches the table; the next WriteImage builds a new one.
    profile->m_image.Release();
    // From here on Save accepts the record.
    profile->m_default = false;
    return true;
}

// The outermost table is depth 0 here and in ReadTableImage, so both sides allow the same
// kProfileMaxDepth levels of tables below it.
bool Profile::WriteTableImage(BinaryBuffer& buffer, const ScriptDict& table) {
    return WriteTable(buffer, table, 0);
}

bool Profile::ReadTableImage(BinaryBuffer& buffer, ScriptDict& table) {
    return ReadTable(buffer, table, 0);
}

void Profile::StoreCvars(int32_t record) {
    Profile* profile = Record(record);
    if (profile == nullptr) return;
    // A fresh table replaces the old cvar_settings as a whole, so a cvar that is not found now
    // leaves no earlier value behind.
    ScriptDict settings = NewTable();
    for (const char* name : kStoredCvars) {
        Cvar* cvar = FindCvar(name);
        if (cvar == nullptr) {
            PROFILE_LOG_ERROR("Cvar '%s' not found and cannot be saved to profile", name);
            continue;
        }
        // Stored as text whatever the cvar's type.
        settings.SetString(name, cvar->GetString());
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
    // Exports the table as it stands: unlike WriteImage, this sends no event and does not store
    // the cvars.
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
    // The separator is added only when the folder lacks one; an empty folder gets none, since "/"
    // would point at the root.
    if (path.Length() > 0 && path[path.Length() - 1] != '/') path.Append("/");
    path.Append(MakeExportFileName(profile->m_name.c_str()));

    FileServer* files = GetFileServer();
    // Without a file server the writer stays closed and takes the same error path as a failed
    // open.
    TextFileWriter file = files != nullptr ? files->Open(path.c_str(), STREAM_WRITE) : TextFileWriter();
    if (!file.IsOpen()) {
        PROFILE_LOG_ERROR("Can't create profile file %s", path.c_str());
        return false;
    }
    file.SetWriteThrough(true);
    bool ok = file.Printf(" %s = ", profile->m_name.c_str());
    // The write stands before "&& ok", so it runs even when the Printf failed, while the earlier
    // failure still decides the result.
    ok = file.Write(text.data(), uint32_t(text.size())) == text.size() && ok;
    file.Flush();
    // Checked after the flush, so that errors from buffered data count, and before Close, while
    // the stream is still there to ask.
    ok = ok && !file.GetStream()->HasError();
    file.Close();
    return ok;
}

// "Bob/1" gives "Bob_1.prfl"; a null or empty name gives "player.prfl". Names that differ only in
// replaced characters share one file.
FixedString<64> Profile::MakeExportFileName(const char* profileName) {
    FixedString<64> out;
    const char* name = profileName != nullptr ? profileName : "";
    const uint32_t length = uint32_t(::strnlen(name, kProfileNameSize));
    if (length == 0) {
        out = "player";
    } else {
        char safe[kProfileNameSize + 1] = {};
        // Works byte by byte, so a letter that takes two bytes in UTF-8 becomes two underscores.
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
    // A second call keeps the existing records and their tables.
    if (g_profiles) return;
    g_profiles = std::make_unique<ProfileManager>();
    for (Profile& profile : g_profiles->m_records) profile.m_table = NewTable();
}

// Releases the images and tables before the manager itself. Afterwards Record gives null, so the
// record methods fail until Create is called again.
void ProfileManager::Destroy() {
    if (!g_profiles) return;
    for (int32_t i = kProfileCount - 1; i >= 0; --i) {
        g_profiles->m_records[i].m_image.Release();
        g_profiles->m_records[i].m_table.Release();
    }
    g_profiles.reset();
}

// Null before Create and after Destroy, so callers have to check it.
ProfileManager* ProfileManager::Get() {
    return g_profiles.get();
}

// An index out of range gives an invalid table, which the caller can tell with IsValid.
ScriptDict ProfileManager::GetProfileTable(int32_t index) const {
    if (index < 0 || index >= kProfileCount) return ScriptDict();
    return m_records[index].m_table;
}

Profile* ProfileManager::GetRecord(int32_t index) {
    return index >= 0 && index < kProfileCount ? &m_records[index] : nullptr;
}

} // namespace kyv::ai
