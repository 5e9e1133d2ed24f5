#pragma once
// The player profile: a script table (career, settings, unlocks: whatever
// the profile scripts keep there) that lives across sessions. The holder
// keeps four records, one per local player; record 0 is the current
// player's. A record is stored as a packed image, the file "save.prfl" in
// the online service's remote storage:
//
//   offset 0   4   "RHPP"
//          4   4   uint32 version 0x00100007
//          8   32  the profile name, zero-filled
//          40  4   uint32 size of the table image (at most 131072)
//          44  4   uint32 size of the compressed payload (at most 131072)
//          48  ... the table image compressed with zlib
//
// always 150792 bytes, little-endian, the bytes after the payload zero. The
// first four payload bytes are XORed with 0x5A, 0xA5, 0x3C, 0xC3 after
// compression and again before decompression: obfuscation only, it protects
// nothing. The writer refuses a payload over 131072 bytes, so every image it
// writes reads back.
//
// The table image (WriteTableImage) is one entry per table pair, in the
// script's iteration order: a type byte (key type * 16 + value type, the
// script value types 1 integer, 2 float, 3 string, 4 boolean, 6 table,
// 8 Vec3, 10 Quat), the key (a number key as an int32, a string key as an
// int32 length and its characters), the value (int32; float; int32 length and
// characters; one byte; the nested table image; three or four floats x, y, z
// (, w)); a zero byte ends the table. Script numbers are written as floats
// (type 2); type 1 is only read. A key of another type is written without
// its key and a value of another type without its value (one FATAL line
// each); the reader logs them and stores nothing for them.
//
// Texts are written with their whole length, zero bytes included. Reading
// (ReadTableImage) keeps the first 255 bytes of a key or string and stores an
// int key k at array index k - 1 (script key k). A number,
// boolean, Vec3 or Quat value cut off by the end of the image takes 0, false,
// the zero Vec3 or the identity Quat. The image is refused (false) for a
// string or key whose length is negative or runs past the data left, a cut
// key, and tables nested deeper than kProfileMaxDepth, which the writer
// refuses as well (a table that holds itself never ends). Both work on the
// script stack in one protected run: a read the script heap cannot hold
// fails (with its ERROR line), it never ends the program.
//
// Main thread only; needs the script server.
#include <cstdint>

#include "core/BinaryBuffer.h"
#include "core/FixedString.h"
#include "script/ScriptDict.h"

namespace kyv::ai {

inline constexpr uint32_t kProfileMagic = 0x50504852u; // "RHPP" read little-endian
inline constexpr uint32_t kProfileVersion = 0x00100007u;
inline constexpr uint32_t kProfileHeaderSize = 48;
inline constexpr uint32_t kProfileImageSize = 150792;
inline constexpr uint32_t kProfileMaxTableImage = 131072;
inline constexpr uint32_t kProfileNameSize = 32;
inline constexpr int32_t kProfileCount = 4;
inline constexpr int32_t kProfileMaxDepth = 32; // nested tables a read accepts
inline constexpr const char* kProfileFileName = "save.prfl";

struct Profile {
    FixedString<32> m_name{"player"};
    ScriptDict m_table;
    bool m_default = true;
    BinaryBuffer m_image; // the packed image as last written

    // Runs scripts/kyvprofile.lua, resets the four records, then with a
    // signed-in user loads record 0 from the remote storage under the user's
    // persona name. Without a stored file it creates one under that name. A
    // file read whole that ReadImage refuses is first kept as the remote file
    // "save.prfl.bad" (a WARNING line; the ones kept before move up to
    // save.prfl.bad1 .. save.prfl.bad3 first, the oldest dropped when all
    // four are taken), then replaced by a fresh profile; when it cannot be
    // kept it stays, as below. A file the storage cannot read whole (an I/O failure, a short read, an empty
    // file or one over the storage's limit) stays as it is, with an ERROR
    // line, and record 0 stays the default profile, which is never saved.
    // False (with its line) only when the script cannot run.
    static bool Init();
    // Name "player", default, an empty image and a copy of the global table
    // default_profile (through sys.new). False with its line on failure.
    static bool Reset(int32_t record);
    // Reset, the given name (cut to 32), default cleared, then WriteImage
    // and WriteToCloud: true only when all of them succeeded.
    static bool SaveAs(int32_t record, const char* name);
    // False for a default profile; WriteImage then WriteToCloud.
    static bool Save(int32_t record);
    // Sends the kernel event 50043, stores the cvars, then packs the table:
    // false ("Failed to create SaveImage for profile ScriptTable") when the
    // table cannot be written, false with the FATAL size line over 131072
    // bytes of table image, false (image emptied) when the compression fails.
    static bool WriteImage(int32_t record);
    // The storage write's result; false for an empty image or no user. A
    // failed write keeps the stored file and logs one ERROR with its path
    // and the system's reason.
    static bool WriteToCloud(int32_t record);
    // With a user: reads the whole save.prfl and ReadImage; the name
    // becomes name. False without a user or file, for a file that cannot be
    // read whole, and for a refused one.
    static bool LoadFromCloud(int32_t record, const char* name);
    // Parses a whole image into the record: its table, the name from the
    // image, an empty image, the default flag cleared. Refused ("Failed to
    // parse profile ScriptTable", record unchanged): a size outside 48 to
    // 150792, a wrong magic or version, a table image size of 0 or over
    // 131072, a payload over 131072 or past the end, a payload that does not
    // inflate to exactly the stated size, a table image that cannot be read.
    static bool ReadImage(int32_t record, const uint8_t* bytes, uint32_t size);
    static bool WriteTableImage(BinaryBuffer& buffer, const ScriptDict& table);
    // Reads a table image into a new table; false for a refused image.
    static bool ReadTableImage(BinaryBuffer& buffer, ScriptDict& table);
    // s_masterVolume, s_musicVolume, s_fxVolume as strings in a new table
    // cvar_settings of the profile's table.
    static void StoreCvars(int32_t record);
    // Writes " <name> = <sys.tostring(table)>" to "<safe name>.prfl" in the
    // user folder (MakeExportFileName): the name never picks the folder.
    static bool ExportText(int32_t record);
    // The file name ExportText writes for a profile name: letters, digits,
    // space, '_' and '-' kept, others '_', at most 32, ".prfl" appended;
    // an empty name gives "player.prfl".
    static FixedString<64> MakeExportFileName(const char* profileName);
};

// The holder of the four records; made after the game logic.
class ProfileManager {
public:
    // Makes the holder (four default records with new empty tables); a
    // second call keeps the first.
    static void Create();
    // Frees the records (last first) and the holder.
    static void Destroy();
    static ProfileManager* Get();
    // A new handle on record index's table (empty handle outside 0..3).
    ScriptDict GetProfileTable(int32_t index) const;
    // Record index, or null outside 0..3.
    Profile* GetRecord(int32_t index);

private:
    Profile m_records[kProfileCount];
};

} // namespace kyv::ai
