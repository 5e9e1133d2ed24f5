// The player profile: its table image and packed image, the refusals of a
// damaged image, start-up with and without a signed-in user, the text
// export's file name, and the script helpers the profile copies with.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/BinaryBuffer.h"
#include "core/Compression.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "platform/online/OnlineService.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "support/TempUserFolder.h"
#include "support/UnwritableFolder.h"
#include "world/game/OverlayPause.h"
#include "world/player/Profile.h"

namespace kyv::ai {
namespace {

using Bytes = std::vector<uint8_t>;

// Opens in binary mode so that bytes come through unchanged. A file that cannot be opened gives an
// empty string, not a failure, so a wrong path shows up later as an empty script or image.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Bytes ReadBytes(const std::string& path) {
    const std::string text = ReadWholeFile(path);
    return Bytes(text.begin(), text.end());
}

// Copies bytes instead of casting the pointer, so the offset need not be aligned. The value is in
// the machine's own byte order, and the caller must see to it that at + 4 lies within the vector.
void PutU32(Bytes& bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}
uint32_t GetU32(const Bytes& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// A table image built by hand, field by field.
class ImageBuilder {
public:
    // An entry opens with one byte that holds the key type in its upper four bits and the value
    // type in its lower four: 0x23 is a number key with a string value, 0x33 a string key with a
    // string value. A zero byte where an entry would begin ends the table.
    ImageBuilder& Byte(uint8_t value) {
        m_bytes.push_back(value);
        return *this;
    }
    ImageBuilder& Int(int32_t value) {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        m_bytes.insert(m_bytes.end(), p, p + 4);
        return *this;
    }
    ImageBuilder& Float(float value) {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        m_bytes.insert(m_bytes.end(), p, p + 4);
        return *this;
    }
    // Strings are a four-byte length and then the bytes, with no terminator, which is why keys and
    // values may themselves contain zeros.
    ImageBuilder& Text(const std::string& text) {
        Int(int32_t(text.size()));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }
    const Bytes& Get() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// A whole profile file around a table image: header, zlib payload with the
// first four bytes XORed with 5A A5 3C C3, zeros to 150792 bytes.
Bytes PackProfile(const Bytes& tableImage, const char* name = "packed") {
    // The vector starts as zeros at its full size, so the tail behind the payload and the end of
    // the name need no further writing.
    Bytes file(kProfileImageSize, 0);
    std::memcpy(file.data(), "RHPP", 4);
    PutU32(file, 4, kProfileVersion);
    // The name has the 32 bytes from 8 up to the table size at 40, so a name passed here must be
    // shorter than that to keep a zero at its end.
    std::memcpy(file.data() + 8, name, std::strlen(name));
    PutU32(file, 40, uint32_t(tableImage.size()));
    // Goes into the compressor as the room left behind the header and comes back as the payload's
    // length, which is then stored at 44.
    uint32_t packed = kProfileImageSize - kProfileHeaderSize;
    EXPECT_EQ(ZlibCompress(tableImage.data(), uint32_t(tableImage.size()), file.data() + 48, &packed), 0);
    PutU32(file, 44, packed);
    const uint8_t scramble[4] = {0x5A, 0xA5, 0x3C, 0xC3};
    // The bytes are changed after compression, and XOR with the same four values gives them back.
    // The second condition keeps a payload shorter than four bytes from being overrun.
    for (uint32_t i = 0; i < 4 && i < packed; ++i) file[48 + i] ^= scramble[i];
    return file;
}

// Gives each test its own user folder, data folder and script server, so no profile file passes
// from one test to the next. A test calls StartProfile first, then works on the records through
// their script tables.
class ProfileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Registration is closed once for the whole process, and another suite in the same program
        // may already have done it.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        CreateLogDispatcher();
    }
    void SetUp() override {
        m_user.emplace("profile");
        ASSERT_TRUE(m_data.Create("kyv_profile"));
        m_data.Put("scripts/kyvsys.lua", ReadWholeFile(std::string(KYV_SOURCE_DATA) + "/scripts/kyvsys.lua"));
        m_data.Put("scripts/kyvprofile.lua",
                   ReadWholeFile(std::string(KYV_SOURCE_DATA) + "/scripts/kyvprofile.lua"));
        m_data.Put("gamedata/motor_sounds.lua", std::string());
        ASSERT_TRUE(m_data.Index());
        ASSERT_TRUE(GetScriptServer().Init());
        // Runs the system script without starting a profile, so the test of sys.new and
        // sys.mergeTable can do without StartProfile.
        ASSERT_TRUE(GetScriptServer().ExecuteFile("scripts/kyvsys.lua"))
            << GetScriptServer().GetLastMessage();
        m_storage = m_user->Root() + "/online";
    }
    void TearDown() override {
        // The records hold script tables, so they must be gone before the script server shuts
        // down. The folders go last, when nothing uses them any more.
        ProfileManager::Destroy();
        online::GetOnlineService().Shutdown();
        GetScriptServer().Shutdown();
        m_data.Remove();
        m_user.reset();
    }

    // Signs in `name` (empty: nobody) and starts the profile.
    void StartProfile(const char* name) {
        // With an empty name nobody signs in, so a false result from StartupAs is accepted then
        // and only then. A failed ASSERT leaves this helper alone; the calling test carries on.
        ASSERT_TRUE(online::GetOnlineService().StartupAs(m_storage.c_str(), name, 77) || name[0] == 0);
        ASSERT_TRUE(Profile::Init());
    }
    std::string SavePath() const { return m_storage + "/" + kProfileFileName; }

    // Checks neither the manager nor the index, so StartProfile must have run and the record must
    // exist.
    Profile& Record(int32_t index) { return *ProfileManager::Get()->GetRecord(index); }

    // Runs a script with the record's table as the global `prof`.
    void RunOnTable(int32_t index, const char* text) {
        // `prof` refers to the record's own table and not to a copy, so what the script assigns is
        // what the next write packs. An assert that fails in the script makes ExecuteString return
        // false, which is how the checks written in Lua reach the test.
        GetScriptServer().GetGlobals().SetTable("prof", Record(index).m_table);
        ASSERT_TRUE(GetScriptServer().ExecuteString(text, "profile test"))
            << GetScriptServer().GetLastMessage();
    }

    // Returns a copy, because a later write or read of the record replaces m_image while the test
    // still needs the old bytes.
    Bytes ImageBytes(int32_t index) {
        const BinaryBuffer& image = Record(index).m_image;
        return Bytes(image.GetData(), image.GetData() + image.GetSize());
    }

    // Counts lines, not occurrences, since the last m_log.Clear(). A count of exactly 1 therefore
    // also catches a message logged twice.
    int LinesWith(const std::string& text) const {
        int count = 0;
        for (const std::string& line : m_log.Lines())
            if (line.find(text) != std::string::npos) ++count;
        return count;
    }

    std::optional<test::TempUserFolder> m_user;
    test::TempDataFolder m_data;
    std::string m_storage;
    test::LogCapture m_log{LOG_ALL};
};

// Writes record 0 and reads its image into record 1, so the values checked cannot be left over
// from the table that was written.
TEST_F(ProfileTest, TableSurvivesWriteAndReadWithNestedTablesVectorsAndCutStrings) {
    StartProfile("");
    // The string of 300 characters is there for its length: the writer stores strings whole, and
    // the reader keeps the first 255 characters.
    RunOnTable(0, "prof.nested = { level = 3, inner = { name = 'deep', flag = true } } "
                  "prof.pos = Vec3(1.5, -2, 3) prof.rot = Quat(0, 0.6, 0, 0.8) "
                  "prof.ratio = 0.25 prof.off = false prof.long = string.rep('x', 300) "
                  "prof.list = { 'a', 'b', 'c' }");
    ASSERT_TRUE(Profile::WriteImage(0));
    const Bytes image = ImageBytes(0);
    ASSERT_EQ(image.size(), kProfileImageSize);
    // The payload starts at 48 and its length is stored at 44, so their sum is the first byte of
    // the tail, which has to be zero up to the fixed image size.
    const uint32_t payloadEnd = 48 + GetU32(image, 44);
    for (size_t i = payloadEnd; i < image.size(); ++i) ASSERT_EQ(image[i], 0) << "byte " << i;

    ASSERT_TRUE(Profile::ReadImage(1, image.data(), uint32_t(image.size())));
    EXPECT_FALSE(Record(1).m_default);
    EXPECT_STREQ(Record(1).m_name.c_str(), "player");
    // Reading fills the table and the name but keeps no packed image; that appears in a record
    // with its next write.
    EXPECT_EQ(Record(1).m_image.GetSize(), 0u);
    RunOnTable(
        1, "assert(prof.nested.level == 3 and prof.nested.inner.name == 'deep') "
           "assert(prof.nested.inner.flag == true and prof.off == false and prof.ratio == 0.25) "
           "assert(#prof.long == 255 and prof.long == string.rep('x', 255)) "
           "assert(prof.list[1] == 'a' and prof.list[2] == 'b' and prof.list[3] == 'c' and #prof.list == 3) "
           "assert(prof.settings.difficulty == 1 and type(prof.career) == 'table') "
           "assert(type(prof.cvar_settings) == 'table')");
    Vec3 pos;
    Quat rot;
    ASSERT_TRUE(Record(1).m_table.GetVec3("pos", pos));
    ASSERT_TRUE(Record(1).m_table.GetQuat("rot", rot));
    EXPECT_EQ(pos.x, 1.5f);
    EXPECT_EQ(pos.y, -2.0f);
    EXPECT_EQ(pos.z, 3.0f);
    EXPECT_EQ(rot.y, 0.6f);
    EXPECT_EQ(rot.w, 0.8f);
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0);
}

TEST_F(ProfileTest, ArrayEntriesAreWrittenWithTheirScriptKeyAndReadBackAtIndexMinusOne) {
    StartProfile("");
    ScriptDict list(GetScriptServer().GetState());
    // Index 0 on the engine's side is key 1 in a script, and the image holds the script's key. The
    // expected image is 15 bytes: type 1, key 4, length 4, "first" 5 and the end byte.
    list.SetStringAt(0, "first");
    BinaryBuffer written;
    ASSERT_TRUE(Profile::WriteTableImage(written, list));
    const Bytes expected = ImageBuilder().Byte(0x23).Int(1).Text("first").Byte(0).Get();
    ASSERT_EQ(Bytes(written.GetData(), written.GetData() + written.GetSize()), expected);

    // Both number key types (1 and 2), and the integer value only a reader meets.
    ImageBuilder hand;
    hand.Byte(0x11).Int(1).Int(-7);                            // [1] = integer -7
    hand.Byte(0x22).Int(2).Float(2.5f);                        // [2] = 2.5
    hand.Byte(0x34).Text("on").Byte(1);                        // on = true
    hand.Byte(0x28).Int(5).Float(1).Float(2).Float(3).Byte(0); // [5] = Vec3(1, 2, 3)
    BinaryBuffer buffer;
    ASSERT_TRUE(buffer.Write(hand.Get().data(), uint32_t(hand.Get().size())));
    ScriptDict table;
    ASSERT_TRUE(Profile::ReadTableImage(buffer, table));
    int32_t first = 0;
    float second = 0.0f;
    bool on = false;
    Vec3 fifth;
    // The same shift applies on the way back: key 1 is found at index 0, and key 5 at index 4,
    // with the gap at 3 and 4 left open.
    EXPECT_TRUE(table.GetIntAt(0, first));
    EXPECT_EQ(first, -7);
    EXPECT_TRUE(table.GetFloatAt(1, second));
    EXPECT_EQ(second, 2.5f);
    EXPECT_TRUE(table.GetBool("on", on));
    EXPECT_TRUE(on);
    EXPECT_TRUE(table.GetVec3At(4, fifth));
    EXPECT_EQ(fifth.z, 3.0f);
}

// While the service overlay has lowered the volume, the profile keeps the
// player's own.
TEST_F(ProfileTest, TheStoredVolumeIsThePlayersOwnWhileTheOverlayLowersIt) {
    StartProfile("");
    Cvar* volume = FindCvar("s_masterVolume");
    ASSERT_NE(volume, nullptr);
    // Cvars outlive the test, so the old value is kept here and put back at the end.
    const std::string before = volume->GetString();
    ASSERT_TRUE(volume->SetFloat(0.5f));
    // Read back as text after the change, because the profile stores the cvar's own spelling of
    // the number.
    const std::string own = volume->GetString();
    SetOverlayActive(true);
    // If the overlay did not change the volume, the check further down would pass without proving
    // anything, so the test stops here in that case.
    ASSERT_NE(own, volume->GetString());
    Profile::StoreCvars(0);
    SetOverlayActive(false);
    ResetOverlayPause();
    RunOnTable(0, ("assert(prof.cvar_settings.s_masterVolume == '" + own + "')").c_str());
    volume->SetFromString(before.c_str());
}

TEST_F(ProfileTest, TableImageOfExactlyTheLimitIsKeptAndOneByteMoreIsRefused) {
    StartProfile("");
    // The table's image without filler, cvar settings included, as a write makes it.
    Profile::StoreCvars(0);
    // An empty filler already brings its type byte, key and length into the base size. From there
    // each added letter makes the image one byte longer, so the limit less the base size lands on
    // the limit exactly.
    RunOnTable(0, "prof.filler = ''");
    BinaryBuffer base;
    ASSERT_TRUE(Profile::WriteTableImage(base, Record(0).m_table));

    for (const uint32_t target : {kProfileMaxTableImage, kProfileMaxTableImage + 1}) {
        SCOPED_TRACE(target);
        m_log.Clear();
        const std::string fill =
            "prof.filler = string.rep('z', " + std::to_string(target - base.GetSize()) + ")";
        RunOnTable(0, fill.c_str());
        const bool accepted = target == kProfileMaxTableImage;
        EXPECT_EQ(Profile::WriteImage(0), accepted);
        // Both figures in the message read 128.00 because 131073 / 1024 is 128.001 and two
        // decimals are printed.
        EXPECT_EQ(LinesWith("FATAL: Save file too big (128.00 kB and max allowed 128.00 kB)"),
                  accepted ? 0 : 1);
        // The refused write leaves no image to examine, so the size field and the read are checked
        // for the accepted one alone.
        if (!accepted) continue;
        const Bytes image = ImageBytes(0);
        EXPECT_EQ(GetU32(image, 40), kProfileMaxTableImage);
        EXPECT_TRUE(Profile::ReadImage(2, image.data(), uint32_t(image.size())));
    }
}

// Deflate cannot shrink random bytes and adds a little of its own, so a table image within the
// limit yields a payload beyond it. The reader refuses such a payload size, and the write has to
// fail now instead of leaving a file that can never be loaded.
TEST_F(ProfileTest, APayloadTheReaderWouldRefuseFailsTheWrite) {
    StartProfile("");
    Profile::StoreCvars(0);
    RunOnTable(0, "prof.noise = ''");
    BinaryBuffer base;
    ASSERT_TRUE(Profile::WriteTableImage(base, Record(0).m_table));
    // A table image of exactly the limit in bytes that do not compress: the
    // payload comes out longer than 131072.
    const std::string fill = "math.randomseed(5) local t = {} for i = 1, " +
                             std::to_string(kProfileMaxTableImage - base.GetSize()) +
                             " do t[i] = string.char(math.random(1, 255)) end prof.noise = table.concat(t)";
    RunOnTable(0, fill.c_str());
    EXPECT_FALSE(Profile::WriteImage(0));
    EXPECT_EQ(Record(0).m_image.GetSize(), 0u);
    EXPECT_EQ(LinesWith("Failed to compress the profile image"), 1);
    // Tells the two limits apart: the table image itself was not too big, the compressed payload
    // was.
    EXPECT_EQ(LinesWith("Save file too big"), 0);
}

TEST_F(ProfileTest, UnwritableKeysAndValuesAreSkippedAndASelfHoldingTableFailsTheWrite) {
    StartProfile("");
    // One entry has a value that cannot be stored, a function, and another a key that cannot be, a
    // boolean. The third shows that the rest of the table is still written.
    RunOnTable(0, "prof.fn = print prof[true] = 'yes' prof.kept = 'here'");
    ASSERT_TRUE(Profile::WriteImage(0));
    EXPECT_EQ(LinesWith("FATAL: Unsupported value type 5 for write into SaveImage"), 1);
    EXPECT_EQ(LinesWith("FATAL: Unsupported key type 4 for write into SaveImage"), 1);
    const Bytes image = ImageBytes(0);
    ASSERT_TRUE(Profile::ReadImage(1, image.data(), uint32_t(image.size())));
    // The entry with the boolean key leaves a trace in the image, which the reader passes over
    // with a line of its own before it goes on.
    EXPECT_EQ(LinesWith("Unsupported key type 4 for read from SaveImage"), 1);
    RunOnTable(1, "assert(prof.kept == 'here' and prof.fn == nil and prof[true] == nil)");

    m_log.Clear();
    // A table that contains itself has no deepest level. The write goes one level down at a time
    // until it passes kProfileMaxDepth and fails, which is what keeps it from running forever.
    RunOnTable(0, "prof.loop = { } prof.loop.again = prof.loop");
    EXPECT_FALSE(Profile::WriteImage(0));
    EXPECT_EQ(LinesWith("ERROR: Failed to create SaveImage for profile ScriptTable"), 1);
}

TEST_F(ProfileTest, ZeroBytesInKeysAndStringsAreWrittenAndReadWithTheirLength) {
    StartProfile("");
    // The doubled backslash leaves the escape to the script, which turns \0 into a real zero byte
    // inside the key and the value.
    ASSERT_TRUE(GetScriptServer().ExecuteString("zeros = { ['a\\0b'] = 'x\\0y\\0' }"));
    ScriptDict zeros;
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("zeros", zeros));
    BinaryBuffer written;
    ASSERT_TRUE(Profile::WriteTableImage(written, zeros));
    // The lengths 3 and 4 are given explicitly, because a std::string made from a literal alone
    // would end at the first zero.
    const Bytes expected =
        ImageBuilder().Byte(0x33).Text(std::string("a\0b", 3)).Text(std::string("x\0y\0", 4)).Byte(0).Get();
    ASSERT_EQ(Bytes(written.GetData(), written.GetData() + written.GetSize()), expected);

    ScriptDict back;
    ASSERT_TRUE(Profile::ReadTableImage(written, back));
    GetScriptServer().GetGlobals().SetTable("back", back);
    // A key cut at its zero would have come back as "a", so back.a has to be nil.
    EXPECT_TRUE(GetScriptServer().ExecuteString("assert(back['a\\0b'] == 'x\\0y\\0' and back.a == nil)"))
        << GetScriptServer().GetLastMessage();
}

// The engine may fill the heap's last bytes, which scripts leave to it; a
// read that needs more fails like a damaged image.
TEST_F(ProfileTest, AReadThatRunsTheScriptHeapOutFailsAndTheNextOneWorks) {
    StartProfile("");
    // Each of the 4000 entries needs a table, a vector and a string of its own, so reading them
    // back takes far more memory than the full heap has left.
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "big = {} for i = 1, 4000 do big[i] = { at = Vec3(i, 0, 0), name = 'n' .. i } end"));
    ScriptDict big;
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("big", big));
    BinaryBuffer image;
    ASSERT_TRUE(Profile::WriteTableImage(image, big));
    // Both references must go before the collection, the engine's handle and the script's global;
    // otherwise the source table would go on taking up the heap.
    big.Release();
    ASSERT_TRUE(GetScriptServer().ExecuteString("big = nil"));
    ASSERT_TRUE(GetScriptServer().CollectGarbage());

    // Small blocks up to the scripts' part of the heap.
    EXPECT_FALSE(GetScriptServer().ExecuteString("fill = nil while true do fill = { next = fill } end"));
    m_log.Clear();
    ScriptDict table;
    EXPECT_FALSE(Profile::ReadTableImage(image, table));
    // A failed read hands out no half-filled table.
    EXPECT_FALSE(table.IsValid());
    EXPECT_EQ(LinesWith("ERROR: Profile table image read failed: not enough memory"), 1);
    // What the read made is collected again: the engine has its bytes back.
    ScriptDict engineTable(GetScriptServer().GetState());
    engineTable.SetString("after", "the failed read");
    EXPECT_STREQ(engineTable.GetStringDef("after", ""), "the failed read");

    GetScriptServer().GetGlobals().SetNil("fill");
    ASSERT_TRUE(GetScriptServer().CollectGarbage());
    // The failed read had already used up part of the buffer, so the second one must start again
    // from the first byte.
    image.Rewind();
    ASSERT_TRUE(Profile::ReadTableImage(image, table));
    GetScriptServer().GetGlobals().SetTable("back", table);
    EXPECT_TRUE(GetScriptServer().ExecuteString("assert(#back == 4000 and back[4000].name == 'n4000' and "
                                                "back[4000].at.x == 4000)"))
        << GetScriptServer().GetLastMessage();
}

// A copy of bytes with one field changed; a byte at the end is appended.
Bytes WithU32(Bytes bytes, size_t at, uint32_t value) {
    PutU32(bytes, at, value);
    return bytes;
}
Bytes WithByte(Bytes bytes, size_t at, uint8_t value) {
    if (at == bytes.size())
        bytes.push_back(value);
    else
        bytes[at] = value;
    return bytes;
}

// Nested tables: `levels` tables below the top, each under key 1.
Bytes NestedImage(int32_t levels) {
    // Each level opens with type 0x16 and key 1, five bytes, and the end bytes number one more
    // than the levels because the top table needs one too. Two levels make 2 * 5 + 3 = 13 bytes.
    ImageBuilder image;
    for (int32_t i = 0; i < levels; ++i) image.Byte(0x16).Int(1);
    for (int32_t i = 0; i <= levels; ++i) image.Byte(0);
    return image.Get();
}

// A table nested as deep as a read takes writes and reads back; one level
// more fails the write, and its image fails the read.
TEST_F(ProfileTest, TheWriterAndTheReaderTakeTheSameNesting) {
    StartProfile("");
    // Puts a new table under key 1 at each step, starting from the record's own table. A second
    // call replaces the first chain at its top, so the two depths do not add up.
    const auto nest = [this](int32_t levels) {
        const std::string text = "local t = prof for i = 1, " + std::to_string(levels) +
                                 " do t[1] = {} t = t[1] end t.bottom = 'here'";
        RunOnTable(0, text.c_str());
    };
    nest(kProfileMaxDepth);
    ASSERT_TRUE(Profile::WriteImage(0));
    const Bytes image = ImageBytes(0);
    ASSERT_TRUE(Profile::ReadImage(1, image.data(), uint32_t(image.size())));
    const std::string check = "local t = prof for i = 1, " + std::to_string(kProfileMaxDepth) +
                              " do t = t[1] end assert(t.bottom == 'here')";
    RunOnTable(1, check.c_str());

    m_log.Clear();
    nest(kProfileMaxDepth + 1);
    EXPECT_FALSE(Profile::WriteImage(0));
    EXPECT_EQ(LinesWith("ERROR: Failed to create SaveImage for profile ScriptTable"), 1);
    // Built by hand because the writer refuses this depth, and the reader's limit has to be tested
    // without it.
    const Bytes deeper = NestedImage(kProfileMaxDepth + 1);
    BinaryBuffer buffer;
    ASSERT_TRUE(buffer.Write(deeper.data(), uint32_t(deeper.size())));
    ScriptDict table;
    EXPECT_FALSE(Profile::ReadTableImage(buffer, table));
}

// One string entry whose filler makes the table image exactly size bytes.
Bytes TableImageOfSize(uint32_t size) {
    const uint32_t around = 1 + 4 + 1 + 4 + 1; // type, key "k", value length, end byte
    // The entry takes 11 bytes around its text, so 131072 bytes leave 131061 letters. A size below
    // 11 would wrap, since the subtraction is unsigned.
    return ImageBuilder().Byte(0x33).Text("k").Text(std::string(size - around, 'z')).Byte(0).Get();
}

// Each damaged file is read into record 0, which already holds a good profile. A refusal must
// leave its table, name and image untouched, so no part of the record may be replaced before the
// whole file has been accepted.
TEST_F(ProfileTest, DamagedImagesAreRefusedAndLeaveTheRecordAsItWas) {
    StartProfile("");
    RunOnTable(0, "prof.name = 'original'");
    ASSERT_TRUE(Profile::WriteImage(0));
    const Bytes good = ImageBytes(0);
    const uint32_t packed = GetU32(good, 44);

    struct Case {
        const char* what;
        Bytes file;
        bool accepted;
    };
    // The stated table size has to match what the payload inflates to, so one byte more and one
    // byte less are both refused. In the scramble case the first payload byte is stored plain: the
    // reader's XOR with 0x5A then turns the method nibble of the zlib header from 8 into 2, which
    // is no valid method.
    const uint32_t tableSize = GetU32(good, 40);
    const std::vector<Case> cases = {
        {"47 bytes", Bytes(good.begin(), good.begin() + 47), false},
        {"one byte over the image size", WithByte(good, kProfileImageSize, 0), false},
        {"wrong magic", WithByte(good, 0, 'X'), false},
        {"wrong version", WithU32(good, 4, kProfileVersion + 1), false},
        {"payload past the file", Bytes(good.begin(), good.begin() + 48 + packed - 1), false},
        {"payload size over the limit", WithU32(good, 44, kProfileMaxTableImage + 1), false},
        {"table size over the limit", WithU32(good, 40, kProfileMaxTableImage + 1), false},
        {"inflates to less than stated", WithU32(good, 40, tableSize + 1), false},
        {"inflates to more than stated", WithU32(good, 40, tableSize - 1), false},
        {"table size 0", WithU32(good, 40, 0), false},
        {"scramble not applied", WithByte(good, 48, good[48] ^ 0x5A), false},
        {"tables nested 33 deep", PackProfile(NestedImage(33)), false},
        {"negative string length", PackProfile(ImageBuilder().Byte(0x33).Text("k").Int(-1).Byte(0).Get()),
         false},
        {"string length past the data",
         PackProfile(ImageBuilder().Byte(0x33).Text("k").Int(100).Byte('a').Byte(0).Get()), false},
        {"key length past the data", PackProfile(ImageBuilder().Byte(0x33).Int(50).Byte(0).Get()), false},
        {"negative key length", PackProfile(ImageBuilder().Byte(0x32).Int(-4).Float(1).Get()), false},
        {"cut number key", PackProfile(ImageBuilder().Byte(0x22).Byte(1).Get()), false},
        // A real table image of the stated size: only the limit refuses it.
        {"table image of 131073 bytes", PackProfile(TableImageOfSize(kProfileMaxTableImage + 1)), false},
        // Accepted: the deepest nesting, a fixed-size value cut by the end.
        {"tables nested 32 deep", PackProfile(NestedImage(32)), true},
        {"table image of 131072 bytes", PackProfile(TableImageOfSize(kProfileMaxTableImage)), true},
        {"cut float and no end byte", PackProfile(ImageBuilder().Byte(0x32).Text("k").Byte(1).Get()), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.Clear();
        // Holds on to the table itself, so the comparison below asks whether it is still the same
        // table and not just one with equal contents.
        ScriptDict before = Record(0).m_table;
        EXPECT_EQ(Profile::ReadImage(0, c.file.data(), uint32_t(c.file.size())), c.accepted);
        if (c.accepted) {
            // An accepted file brings a new table and the name from its header. Table, name and
            // image are put back by hand, so that the next case again starts from the original
            // record.
            EXPECT_NE(Record(0).m_table, before);
            Record(0).m_table = before;
            Record(0).m_name = "player";
            Record(0).m_image.Clear();
            Record(0).m_image.Write(good.data(), uint32_t(good.size()));
            continue;
        }
        // One line is logged for each refusal, whichever check brought it about.
        EXPECT_EQ(LinesWith("ERROR: Failed to parse profile ScriptTable"), 1);
        EXPECT_EQ(Record(0).m_table, before);
        EXPECT_STREQ(Record(0).m_name.c_str(), "player");
        EXPECT_EQ(ImageBytes(0), good);
    }
    // The cut float was stored as 0.
    const Bytes cut = PackProfile(ImageBuilder().Byte(0x32).Text("k").Byte(1).Get(), "cut");
    ASSERT_TRUE(Profile::ReadImage(1, cut.data(), uint32_t(cut.size())));
    // Starts at -1, so the 0 found below must have been stored by the read.
    float k = -1.0f;
    EXPECT_TRUE(Record(1).m_table.GetFloat("k", k));
    EXPECT_EQ(k, 0.0f);
    EXPECT_STREQ(Record(1).m_name.c_str(), "cut");
}

TEST_F(ProfileTest, WithoutAUserTheProfileStaysTheDefaultOneAndIsNotSaved) {
    StartProfile("");
    EXPECT_TRUE(Record(0).m_default);
    EXPECT_STREQ(Record(0).m_name.c_str(), "player");
    // The career table is there but empty, and next() returns nil for a table without entries.
    RunOnTable(0, "assert(prof.settings.vibration == true and next(prof.career) == nil)");
    // A copy: changing the profile leaves the default table alone.
    RunOnTable(0, "prof.settings.difficulty = 3 assert(default_profile.settings.difficulty == 1)");
    // Without a user there is no storage to save to, so the call fails and not even an empty file
    // is made.
    EXPECT_FALSE(Profile::Save(0));
    EXPECT_FALSE(std::filesystem::exists(SavePath()));
    EXPECT_EQ(ProfileManager::Get()->GetProfileTable(0), Record(0).m_table);
    EXPECT_FALSE(ProfileManager::Get()->GetProfileTable(4).IsValid());
}

TEST_F(ProfileTest, WithAUserStartUpCreatesTheFileLoadsItNextTimeAndReplacesADamagedOne) {
    StartProfile("Tester");
    ASSERT_TRUE(std::filesystem::exists(SavePath()));
    Bytes file = ReadBytes(SavePath());
    ASSERT_EQ(file.size(), kProfileImageSize);
    EXPECT_EQ(std::memcmp(file.data(), "RHPP", 4), 0);
    EXPECT_EQ(GetU32(file, 4), kProfileVersion);
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + 8), "Tester");
    EXPECT_FALSE(Record(0).m_default);
    EXPECT_STREQ(Record(0).m_name.c_str(), "Tester");

    // Changes something a fresh profile does not have, so the next start shows whether it loaded
    // the file or made a new profile.
    RunOnTable(0, "prof.career.stage = 4");
    ASSERT_TRUE(Profile::Save(0));
    const Bytes saved = ReadBytes(SavePath());

    // The next start loads it and leaves the file as it was.
    ProfileManager::Destroy();
    StartProfile("Tester");
    RunOnTable(0, "assert(prof.career.stage == 4)");
    // Loading must not write: equal bytes show that start-up did not save the profile again.
    EXPECT_EQ(ReadBytes(SavePath()), saved);

    // A damaged file gives way to a fresh profile.
    ProfileManager::Destroy();
    std::ofstream(SavePath(), std::ios::binary | std::ios::trunc) << "not a profile at all";
    m_log.Clear();
    StartProfile("Tester");
    EXPECT_EQ(LinesWith("Failed to parse profile ScriptTable"), 1);
    file = ReadBytes(SavePath());
    ASSERT_EQ(file.size(), kProfileImageSize);
    EXPECT_EQ(std::memcmp(file.data(), "RHPP", 4), 0);
    RunOnTable(0, "assert(prof.career.stage == nil)");
    EXPECT_STREQ(Record(0).m_name.c_str(), "Tester");
}

// Start-up replaces only a file it read whole and refused, and keeps that
// file's bytes aside first; a file it cannot read stays as it is, and so does
// a refused one it cannot keep.
TEST_F(ProfileTest, StartUpSetsARefusedFileAsideAndLeavesOneItCannotReadAlone) {
    const std::string bad = m_storage + "/save.prfl.bad";
    // The refused files are put down before the service has run for the first time, so the folder
    // has to be made here.
    std::filesystem::create_directories(m_storage);
    // Follows what the .bad file should hold. It stays as it was after an unreadable file and
    // becomes the newest bytes after a refused one.
    std::string kept = "an older refused file";
    std::ofstream(bad, std::ios::binary) << kept;
    const struct {
        const char* what;
        std::string bytes;
        bool refused;
    } cases[] = {
        // The storage does not read a file past its limit: it stays.
        {"over the storage's limit", std::string(online::kMaxFileSize + 1, 'p'), false},
        {"foreign text", "not a profile at all", true},
        {"longer than an image", std::string(kProfileImageSize + 1, 'q'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProfileManager::Destroy();
        std::ofstream(SavePath(), std::ios::binary | std::ios::trunc) << c.bytes;
        m_log.Clear();
        StartProfile("Tester");
        if (c.refused) {
            kept = c.bytes;
            EXPECT_EQ(LinesWith("ERROR: Failed to parse profile ScriptTable"), 1);
            EXPECT_EQ(LinesWith("WARNING: The refused profile file save.prfl was kept as save.prfl.bad"), 1);
            const Bytes fresh = ReadBytes(SavePath());
            ASSERT_EQ(fresh.size(), kProfileImageSize);
            // The replacement must be a whole profile that the reader accepts, not just a file of
            // the right size.
            EXPECT_TRUE(Profile::ReadImage(1, fresh.data(), uint32_t(fresh.size())));
            EXPECT_FALSE(Record(0).m_default);
            EXPECT_STREQ(Record(0).m_name.c_str(), "Tester");
        } else {
            EXPECT_EQ(LinesWith("ERROR: Failed to read profile file save.prfl: it is kept"), 1);
            // The record stays the default one, and a default profile is not saved. That keeps a
            // later save from overwriting the file that could not be read.
            EXPECT_TRUE(Record(0).m_default);
            EXPECT_FALSE(Profile::Save(0));
            // Compared inside EXPECT_TRUE so that a mismatch does not print both files, which can
            // be very long.
            EXPECT_TRUE(ReadWholeFile(SavePath()) == c.bytes);
        }
        EXPECT_TRUE(ReadWholeFile(bad) == kept);
    }

    // An empty file holds nothing: a fresh profile takes its place.
    ProfileManager::Destroy();
    // Opening with trunc and writing nothing leaves a file of zero bytes.
    std::ofstream(SavePath(), std::ios::binary | std::ios::trunc);
    StartProfile("Tester");
    EXPECT_EQ(ReadBytes(SavePath()).size(), kProfileImageSize);
    EXPECT_FALSE(Record(0).m_default);

    // A refused file that cannot be kept aside is not replaced either.
    std::filesystem::remove(bad);
    // A directory with something in it occupies the kept name, so the refused file cannot be put
    // there.
    std::filesystem::create_directories(bad + "/in the way");
    ProfileManager::Destroy();
    std::ofstream(SavePath(), std::ios::binary | std::ios::trunc) << "damaged";
    m_log.Clear();
    StartProfile("Tester");
    EXPECT_EQ(LinesWith("ERROR: Failed to keep the refused profile file save.prfl as save.prfl.bad"), 1);
    EXPECT_TRUE(Record(0).m_default);
    EXPECT_FALSE(Profile::Save(0));
    EXPECT_EQ(ReadWholeFile(SavePath()), "damaged");
}

// Bad starts in a row keep every refused file, newest first, up to four: a
// player's profile refused once (a newer version's, here) is still there
// after the next bad start, and only a fifth refusal drops it.
TEST_F(ProfileTest, BadStartsInARowKeepEachRefusedFileUpToFour) {
    StartProfile("Tester");
    RunOnTable(0, "prof.career.stage = 4");
    ASSERT_TRUE(Profile::Save(0));
    Bytes good = ReadBytes(SavePath());
    // The rest of the file is intact; its version number alone gets it refused.
    PutU32(good, 4, kProfileVersion + 1);
    // Index 0 is the player's file, followed by "damaged 1" to "damaged 4", five refusals in all
    // against four places to keep them.
    std::vector<Bytes> refused = {good};
    for (int i = 1; i < 5; ++i) {
        const std::string damaged = "damaged " + std::to_string(i);
        refused.emplace_back(damaged.begin(), damaged.end());
    }
    // The names run save.prfl.bad, .bad1, .bad2 and .bad3; the newest carries no number.
    const auto kept = [&](int index) {
        return m_storage + "/save.prfl.bad" + (index > 0 ? std::to_string(index) : std::string());
    };
    for (size_t start = 0; start < refused.size(); ++start) {
        SCOPED_TRACE(start);
        ProfileManager::Destroy();
        std::ofstream(SavePath(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(refused[start].data()), std::streamsize(refused[start].size()));
        m_log.Clear();
        StartProfile("Tester");
        EXPECT_EQ(LinesWith("WARNING: The refused profile file save.prfl was kept as save.prfl.bad"), 1);
        EXPECT_FALSE(Record(0).m_default);
        // Newest first: save.prfl.bad holds this start's file.
        for (int index = 0; index < 4; ++index) {
            // At each bad start the kept files move up by one place, so place i holds the file of
            // start - i. After the last start, number 4, place 0 holds refused[4] and place 3
            // holds refused[1], and refused[0] is gone.
            const bool held = size_t(index) <= start;
            ASSERT_EQ(std::filesystem::exists(kept(index)), held) << index;
            if (held) {
                EXPECT_EQ(ReadBytes(kept(index)), refused[start - size_t(index)]) << index;
            }
        }
        EXPECT_FALSE(std::filesystem::exists(kept(4)));
        if (start == 1) {
            // After the second bad start the player's file is still whole.
            Bytes back = ReadBytes(kept(1));
            // Putting the version back is enough to make the kept bytes readable, which shows that
            // setting them aside twice did not change them.
            PutU32(back, 4, kProfileVersion);
            ASSERT_TRUE(Profile::ReadImage(1, back.data(), uint32_t(back.size())));
            RunOnTable(1, "assert(prof.career.stage == 4)");
        }
    }
}

// A storage write that fails fails the upload and every save made of it.
TEST_F(ProfileTest, AFailedStorageWriteFailsWriteToCloudSaveAndSaveAs) {
    StartProfile("");
    // Without a user nothing is uploaded, however whole the image.
    ASSERT_TRUE(Profile::WriteImage(0));
    EXPECT_FALSE(Profile::WriteToCloud(0));

    // A storage folder below a plain file can never be made.
    const std::string plain = m_user->Root() + "/plainfile";
    std::ofstream(plain) << "x";
    // Signing in succeeds although the folder cannot be made; the failure comes with the first
    // write, which is what the calls below need.
    ASSERT_TRUE(online::GetOnlineService().StartupAs((plain + "/online").c_str(), "Tester", 77));
    EXPECT_FALSE(Profile::SaveAs(0, "Tester"));
    EXPECT_EQ(Record(0).m_image.GetSize(), kProfileImageSize); // written, not uploaded
    // The record held the default profile, so there was no player's profile to go back to and the
    // new one stays despite the failed upload. The "Other" case at the end is the opposite.
    EXPECT_FALSE(Record(0).m_default);
    EXPECT_FALSE(Profile::Save(0));
    EXPECT_FALSE(Profile::WriteToCloud(0));

    // The same calls succeed once the storage can be written.
    ASSERT_TRUE(online::GetOnlineService().StartupAs(m_storage.c_str(), "Tester", 77));
    EXPECT_TRUE(Profile::WriteToCloud(0));
    EXPECT_TRUE(Profile::Save(0));
    EXPECT_TRUE(Profile::SaveAs(0, "Tester"));
    EXPECT_EQ(ReadBytes(SavePath()), ImageBytes(0));

    // A player's profile that a new one could not be stored over stays.
    RunOnTable(0, "prof.career.stage = 7");
    ASSERT_TRUE(online::GetOnlineService().StartupAs((plain + "/online").c_str(), "Tester", 77));
    EXPECT_FALSE(Profile::SaveAs(0, "Other"));
    // SaveAs must give the old name and table back when the new profile cannot be stored, or the
    // player's unsaved progress would be lost with it.
    EXPECT_STREQ(Record(0).m_name.c_str(), "Tester");
    EXPECT_FALSE(Record(0).m_default);
    RunOnTable(0, "assert(prof.career.stage == 7)");
}

// A disk that refuses the save keeps the stored profile and says why.
TEST_F(ProfileTest, ASaveIntoAReadOnlyFolderKeepsTheFileAndLogsOneErrorWithTheReason) {
    StartProfile("Tester");
    const Bytes stored = ReadBytes(SavePath());
    RunOnTable(0, "prof.career.stage = 7");
    {
        // Lives in a block of its own, so the folder can be written again by the time of the
        // second save below.
        test::UnwritableFolder readOnly(m_storage, kProfileFileName);
        m_log.Clear();
        EXPECT_FALSE(Profile::Save(0));
        // Compares the whole log since the clear, so a second message about the same failure would
        // fail the test too.
        EXPECT_EQ(m_log.Lines(), std::vector<std::string>{"ERROR: Failed to save the profile to " +
                                                          SavePath() + ": " + readOnly.Reason()});
    }
    EXPECT_EQ(ReadBytes(SavePath()), stored);
    // The failed save left the table in memory as it was, so trying again stores the changed stage
    // and the file's bytes differ.
    EXPECT_TRUE(Profile::Save(0));
    EXPECT_NE(ReadBytes(SavePath()), stored);
}

// Listens for the profile's write event and changes the profile's table
// there, as the game's listeners bring it up to date.
class ProfileWriteListener final : public KernelModule {
public:
    // Changes record 0 from inside the write, which is the point: the entry can reach the image
    // only if the event is sent before the table is packed.
    bool HandleEvent(const KernelEvent& event) override {
        m_events.push_back(event.id);
        ProfileManager::Get()->GetRecord(0)->m_table.SetString("listener", "was here");
        return true;
    }
    std::vector<int32_t> m_events;
};

TEST_F(ProfileTest, WriteImageTellsListenersBeforeItPacksTheTable) {
    StartProfile("");
    // The kernel may already exist from another test in the same program, so it is made only when
    // there is none.
    if (GetKernel() == nullptr) CreateKernel();
    ProfileWriteListener listener;
    const int32_t slot = GetKernel()->AddModule(&listener);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(GetKernel()->Subscribe(slot, 50043));
    // The result is kept until the module has been removed. The listener is a local object, and an
    // ASSERT that returned earlier would leave the kernel with a pointer to it.
    const bool written = Profile::WriteImage(0);
    GetKernel()->RemoveModule(slot);
    ASSERT_TRUE(written);
    EXPECT_EQ(listener.m_events, std::vector<int32_t>{50043});
    const Bytes image = ImageBytes(0);
    ASSERT_TRUE(Profile::ReadImage(1, image.data(), uint32_t(image.size())));
    EXPECT_STREQ(Record(1).m_table.GetStringDef("listener", ""), "was here");
}

TEST_F(ProfileTest, ExportWritesIntoTheUserFolderUnderASafeName) {
    // Letters, digits, space, '-' and '_' stay, and each other byte becomes '_'. "../x/y" gives
    // "___x_y", and an accented letter gives two underscores because it takes two bytes in UTF-8.
    // An empty name becomes "player", and 36 characters are cut to 32 before the extension is
    // added.
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"../x/y", "___x_y.prfl"},
        {"/etc/passwd", "_etc_passwd.prfl"},
        {"C:\\a:b", "C__a_b.prfl"},
        {"Ann Lee-2_b", "Ann Lee-2_b.prfl"},
        {"\xc3\xa9t\xc3\xa9", "__t__.prfl"},
        {"", "player.prfl"},
        {"0123456789abcdefghijklmnopqrstuvwxyz", "0123456789abcdefghijklmnopqrstuv.prfl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(Profile::MakeExportFileName(c.name).c_str(), c.file);
    }

    StartProfile("");
    Record(0).m_name = "../x/y";
    RunOnTable(0, "prof.career = { wins = 2 }");
    ASSERT_TRUE(Profile::ExportText(0));
    const std::string text = ReadWholeFile(m_user->UserFolder() + "/___x_y.prfl");
    // rfind with position 0 can match at the very start alone, so this checks what the text begins
    // with. The profile's name stands there unchanged; just the file name is rewritten.
    EXPECT_EQ(text.rfind(" ../x/y = {\n", 0), 0u) << text;
    EXPECT_NE(text.find("wins = 2"), std::string::npos) << text;
    // Nothing was made beside the user folder.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_user->UserFolder()).parent_path() / "x"));
}

TEST_F(ProfileTest, SysNewCopiesDeeplyAndMergeTableMergesNestedTables) {
    // src.t.back closes a circle, so sys.new must remember what it has already copied: without
    // that it would not end, and the copy would not point back to itself. mergeTable writes into
    // its first argument and returns it. Under t the old entry survives because both sides are
    // tables, while the string at x gives way to the incoming table.
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "local src = { a = 1, t = { b = 2, u = { c = 3 } } } src.t.back = src "
        "local copy = sys.new(src) "
        "assert(copy ~= src and copy.t ~= src.t and copy.t.u ~= src.t.u and copy.t.u.c == 3) "
        "assert(copy.t.back == copy) "
        "copy.t.b = 9 assert(src.t.b == 2) "
        "assert(sys.new(5) == 5 and sys.new('s') == 's' and sys.new(nil) == nil) "
        "local target = { keep = 1, t = { b = 1, old = true }, x = 'scalar' } "
        "local result = sys.mergeTable(target, { t = { b = 2, u = { c = 3 } }, x = { y = 1 }, new = 'n' }) "
        "assert(result == target and target.keep == 1 and target.new == 'n') "
        "assert(target.t.b == 2 and target.t.old == true and target.t.u.c == 3 and target.x.y == 1)",
        "sys helpers"))
        << GetScriptServer().GetLastMessage();
}

} // namespace
} // namespace kyv::ai
