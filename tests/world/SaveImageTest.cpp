// The save image: its header, seal and checks, the bounded string and entity
// readers, and the scripts' save natives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/MurmurHash.h"
#include "core/StringUtils.h"
#include "script/ScriptServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptEval.h"
#include "tests/world/EntityTestSupport.h"
#include "world/game/SaveGame.h"

namespace kyv::ai::entitytest {
namespace {

// The error lines with the source name they were logged under.
// The header check's errors with the source name they are logged under.
class SourceLog : public test::LogCapture {
public:
    // Captures at LOG_ERROR, which is enough here because the refusals checked below are expected
    // as error lines.
    SourceLog() : LogCapture(LOG_ERROR) {}
    std::vector<std::string> Lines() const { return SourcedLines(); }
};

// Copies the four bytes out with memcpy, since a pointer into a byte buffer need not be aligned
// for a uint32_t. The image must already hold a whole header; nothing here checks its size.
uint32_t StoredChecksum(const BinaryBuffer& image) {
    uint32_t value = 0;
    std::memcpy(&value, image.GetData() + SaveGame::kChecksumOffset, sizeof(value));
    return value;
}

// A sealed image: the header and a few bytes of body.
void MakeSealedImage(BinaryBuffer& image) {
    // A failed ASSERT in a helper returns from the helper only, so the calling test carries on
    // with whatever the image holds by then.
    ASSERT_TRUE(SaveGame::WriteHeader(image));
    // Writes 7, 1007, up to 7007: 32 bytes of body after the 24 of header, 56 in all. Byte 30,
    // which a case below changes, is therefore the third byte of 1007, inside the sealed range.
    for (int32_t i = 0; i < 8; ++i) ASSERT_TRUE(image.WriteValue(i * 1000 + 7));
    SaveGame::Seal(image);
}

class SaveImageTest : public ContainerFixture {
protected:
    // Collects from the fixture's construction on and is not emptied between the cases of one
    // test, so a test that expects errors has to compare counts before and after.
    SourceLog m_errors;
};

TEST_F(SaveImageTest, HeaderStartsAnEmptiedImageAndTheSealCoversEveryByteFrom24) {
    BinaryBuffer image;
    // Leaves old bytes in the buffer and, with the read below, a read position past 0, so the size
    // of 24 and position of 0 expected later show that WriteHeader resets both.
    ASSERT_TRUE(image.WriteString("left over from an earlier save"));
    int32_t skipped = 0;
    ASSERT_TRUE(image.ReadValue(skipped));

    ASSERT_TRUE(SaveGame::WriteHeader(image));
    EXPECT_GE(image.GetCapacity(), 2097152u);
    ASSERT_EQ(image.GetSize(), 24u);
    EXPECT_EQ(image.GetReadPos(), 0u);
    // The tag is 15 characters and its zero, 16 bytes together. The zero is part of what is
    // compared, and a case in the next test spoils just that byte.
    EXPECT_EQ(std::memcmp(image.GetData(), "VORLAX_SAVEGAME\0", 16), 0);
    // The version is the little-endian 32-bit number at offset 16 and the checksum the one at 20.
    // The checksum stays zero until Seal fills it in.
    const uint8_t versionAndZeroChecksum[8] = {93, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(image.GetData() + 16, versionAndZeroChecksum, 8), 0);

    const char body[] = "level and entities";
    // sizeof counts the terminating zero, so the body is 19 bytes and the image 43.
    ASSERT_TRUE(image.Write(body, sizeof(body)));
    SaveGame::Seal(image);
    // The hash runs over the body alone with 93 as its seed, the same number as the version. Seal
    // stores the result inside the header, so the image does not grow.
    EXPECT_EQ(StoredChecksum(image), MurmurHash2(body, sizeof(body), 93));
    EXPECT_EQ(image.GetSize(), uint32_t(24 + sizeof(body)));

    ASSERT_TRUE(SaveGame::CheckHeader(image));
    // A successful check leaves the read position on the first byte of the body, ready for whoever
    // loads it.
    EXPECT_EQ(image.GetReadPos(), 24u);
    EXPECT_TRUE(m_errors.Lines().empty());

    // A header alone seals and checks too (the hash of no bytes).
    ASSERT_TRUE(SaveGame::WriteHeader(image));
    SaveGame::Seal(image);
    EXPECT_TRUE(SaveGame::CheckHeader(image));
}

TEST_F(SaveImageTest, CheckRefusesBadTagsVersionsChecksumsAndShortImagesWithOneErrorEach) {
    BinaryBuffer sealed;
    MakeSealedImage(sealed);
    const uint32_t sealedChecksum = StoredChecksum(sealed);
    // What the check computes when nothing lies past byte 24. With a length of 0 the null pointer
    // is never read.
    const uint32_t emptyRangeHash = MurmurHash2(nullptr, 0, 93);

    // The change is applied to a fresh copy of the sealed image, and the message is built
    // afterwards from that changed copy, so an expected text can depend on the altered bytes.
    struct Case {
        const char* what;
        std::function<void(BinaryBuffer&)> change;
        std::function<std::string(const BinaryBuffer&)> message;
    };
    // The cases show the order of the checks: tag, then version, then checksum, with the first
    // failure ending the check. A field the image is too short to hold counts as 0: 19 bytes pass
    // the tag but give version 0, and 23 bytes pass the version but give checksum 0.
    const Case cases[] = {
        {"version 92", [](BinaryBuffer& b) { b.GetData()[16] = 92; },
         [](const BinaryBuffer&) { return std::string("Bad build save number (93 expected, but got 92)"); }},
        {"byte 30 changed", [](BinaryBuffer& b) { b.GetData()[30] ^= 0x40; },
         [&](const BinaryBuffer& b) {
             // The stored value comes first, the one computed from the bytes second.
             const uint32_t computed = MurmurHash2(b.GetData() + 24, b.GetSize() - 24, 93);
             // Makes sure the changed byte really alters the hash; if the two were equal,
             // CheckHeader would have no reason to refuse this image.
             EXPECT_NE(computed, sealedChecksum);
             return std::string(
                 FormatTemp("Save image corrupted (%x expected, but got %x)", sealedChecksum, computed));
         }},
        {"checksum changed", [](BinaryBuffer& b) { b.GetData()[21] ^= 0x01; },
         [&](const BinaryBuffer&) {
             // Byte 21 is the second byte of the checksum at 20, so flipping its lowest bit
             // changes the stored value by 0x100. The body is untouched, and the computed value is
             // still the sealed one.
             return std::string(FormatTemp("Save image corrupted (%x expected, but got %x)",
                                           sealedChecksum ^ 0x100u, sealedChecksum));
         }},
        {"a letter of the tag", [](BinaryBuffer& b) { b.GetData()[3] = 'l'; },
         [](const BinaryBuffer&) { return std::string("Bad save header"); }},
        {"no zero after the tag", [](BinaryBuffer& b) { b.GetData()[15] = ' '; },
         [](const BinaryBuffer&) { return std::string("Bad save header"); }},
        {"15 bytes", [](BinaryBuffer& b) { b.Resize(15); },
         [](const BinaryBuffer&) { return std::string("Bad save header"); }},
        {"empty", [](BinaryBuffer& b) { b.Resize(0); },
         [](const BinaryBuffer&) { return std::string("Bad save header"); }},
        {"19 bytes: no version", [](BinaryBuffer& b) { b.Resize(19); },
         [](const BinaryBuffer&) { return std::string("Bad build save number (93 expected, but got 0)"); }},
        {"23 bytes: no checksum", [](BinaryBuffer& b) { b.Resize(23); },
         [&](const BinaryBuffer&) {
             return std::string(FormatTemp("Save image corrupted (0 expected, but got %x)", emptyRangeHash));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryBuffer image;
        ASSERT_TRUE(image.Write(sealed.GetData(), sealed.GetSize()));
        c.change(image);
        // The log keeps the lines of earlier cases, so the count taken here is what proves that
        // this case adds exactly one.
        const size_t before = m_errors.Lines().size();
        EXPECT_FALSE(SaveGame::CheckHeader(image));
        const std::vector<std::string> lines = m_errors.Lines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back(), "SaveGame: ERROR: " + c.message(image));
    }
}

TEST_F(SaveImageTest, StringsAreBoundedByTheBytesLeftAndCutAt59) {
    const std::string seventy(70, 'q');
    // positionAfter counts the four bytes of the length plus the whole text as written, not as
    // kept: 4 + 8 = 12 for "truck_07", and 4 + 70 = 74 for the string cut to 59. A refused length
    // is consumed but its text is not, which leaves 4.
    struct Case {
        const char* what;
        std::function<void(BinaryBuffer&)> write;
        bool ok;
        std::string text;
        uint32_t positionAfter;
    };
    const Case cases[] = {
        {"a whole string", [](BinaryBuffer& b) { b.WriteString("truck_07"); }, true, "truck_07", 12},
        {"an empty string", [](BinaryBuffer& b) { b.WriteString(""); }, true, "", 4},
        {"70 characters: cut, the rest skipped", [&](BinaryBuffer& b) { b.WriteString(seventy.c_str()); },
         true, std::string(59, 'q'), 74},
        {"59 characters kept whole", [](BinaryBuffer& b) { b.WriteString(std::string(59, 'w').c_str()); },
         true, std::string(59, 'w'), 63},
        {"negative length",
         [](BinaryBuffer& b) {
             b.WriteValue(int32_t(-3));
             b.Write("abcdef", 6);
         },
         false, "", 4},
        {"one past the bytes left",
         [](BinaryBuffer& b) {
             // Claims 7 bytes with 6 left, the smallest length that must be refused.
             b.WriteValue(int32_t(7));
             b.Write("abcdef", 6);
         },
         false, "", 4},
        {"a huge length",
         [](BinaryBuffer& b) {
             // The largest positive length: adding the 4 bytes already read would overflow a
             // signed 32-bit position, so the bound has to hold without such a sum.
             b.WriteValue(int32_t(0x7FFFFFFF));
             b.Write("abcdef", 6);
         },
         false, "", 4},
        {"no length", [](BinaryBuffer& b) { b.Write("abc", 3); }, false, "previous", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryBuffer image;
        c.write(image);
        // Starting from a known text tells the two failures apart: a bad length empties the
        // output, while a missing length leaves "previous" in place.
        FixedString<59> out("previous");
        EXPECT_EQ(SaveImage::ReadString(image, out), c.ok);
        // Builds the string from Length() rather than up to the first zero, so a length that
        // disagrees with the text would show.
        EXPECT_EQ(std::string(out.c_str(), out.Length()), c.text);
        EXPECT_EQ(image.GetReadPos(), c.positionAfter);
    }

    // The reader goes on after a cut string.
    BinaryBuffer image;
    // After the cut string the position must be 74, where the next value starts. Stopping after
    // the 59 kept characters would read 4242 out of the leftover letters.
    image.WriteString(seventy.c_str());
    image.WriteValue(int32_t(4242));
    FixedString<59> out;
    ASSERT_TRUE(SaveImage::ReadString(image, out));
    int32_t next = 0;
    ASSERT_TRUE(image.ReadValue(next));
    EXPECT_EQ(next, 4242);
}

TEST_F(SaveImageTest, EntityIdsResolveToLiveEntitiesOnly) {
    const auto def = MakeDef("journal", JournalEntity::s_classInfo);
    BaseEntity* live = Spawn(*def, "live");
    BaseEntity* gone = Spawn(*def, "gone");
    ASSERT_NE(live, nullptr);
    ASSERT_NE(gone, nullptr);
    // Both ids are copied before the removal, because the gone entity must not be dereferenced
    // once deletions are flushed.
    const int32_t liveId = live->m_id.value;
    const int32_t goneId = gone->m_id.value;
    gone->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();

    BinaryBuffer image;
    // One id that resolves and three that do not: a removed entity, -1, and a number far above the
    // live one. The two bytes added below are too few for a fifth id.
    for (int32_t id : {liveId, goneId, -1, liveId + 4096}) image.WriteValue(id);
    image.Write("\x01\x02", 2);

    const BaseEntity* expected[] = {live, nullptr, nullptr, nullptr};
    BaseEntity placeholder; // every read overwrites the destination
    for (const BaseEntity* want : expected) {
        // Starting from a non-null pointer makes a null result prove that the reader wrote it.
        BaseEntity* out = &placeholder;
        // True means that an id was read, not that it names an entity; callers have to test the
        // pointer too.
        EXPECT_TRUE(SaveImage::ReadEntity(image, out));
        EXPECT_EQ(out, want);
    }
    BaseEntity* out = &placeholder;
    // With half an id left the read fails, still sets the pointer to null and consumes nothing, so
    // both bytes remain.
    EXPECT_FALSE(SaveImage::ReadEntity(image, out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(image.GetRemaining(), 2u);
}

// The six natives on a started script server, with no current image unless a
// test sets one.
class SaveNativesTest : public SaveImageTest {
protected:
    // The container fixture comes up first, then the script server, and the natives are registered
    // last, once there is a started server to hold them.
    void SetUp() override {
        SaveImageTest::SetUp();
        ASSERT_TRUE(m_scripts.Init());
        SaveGame_RegisterNatives();
    }
    // The tests hand over the addresses of local buffers, which are already destroyed when this
    // runs. Both pointers are cleared so that no later test reads or writes through them.
    void TearDown() override {
        SetSaveWriteImage(nullptr);
        SetSaveReadImage(nullptr);
        SaveImageTest::TearDown();
    }
    std::string Eval(const std::string& expression) { return test::EvalScript(m_scripts, expression); }
    // The message a call raises, caught by the script.
    std::string ErrorOf(const std::string& functionAndArgs) {
        // pcall takes the function and its arguments separately, so callers pass
        // "SaveGame_WriteInt, 'seven'" with a comma and not a call. A failing pcall returns false
        // and the message, and select(2, ...) drops the false.
        return Eval("select(2, pcall(" + functionAndArgs + "))");
    }

    ScriptServer& m_scripts = GetScriptServer();
};

TEST_F(SaveNativesTest, AreRegisteredWithTheirPrototypesAndHelpTexts) {
    const char* const expected[][3] = {
        {"SaveGame_WriteInt", "void  SaveGame_WriteInt( intValue )", "Save integer value to save file"},
        {"SaveGame_WriteFloat", "void  SaveGame_WriteFloat( floatValue )", "Save float value to save file"},
        {"SaveGame_WriteString", "void  SaveGame_WriteString( strValue )", "Save string value to save file"},
        {"SaveGame_ReadInt", "int   SaveGame_ReadInt()", "Read integer value from save file"},
        {"SaveGame_ReadFloat", "float SaveGame_ReadFloat()", "Read float value from save file"},
        {"SaveGame_ReadString", "string SaveGame_ReadString()", "Read string value from save file"},
    };
    for (const auto& entry : expected) {
        SCOPED_TRACE(entry[0]);
        const ScriptNative* found = nullptr;
        // Runs through the whole table without stopping, so with a repeated name the last entry is
        // the one checked.
        for (uint32_t i = 0; i < m_scripts.GetNativeCount(); ++i)
            if (std::strcmp(m_scripts.GetNative(i)->m_name, entry[0]) == 0) found = m_scripts.GetNative(i);
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->m_prototype, entry[1]);
        EXPECT_STREQ(found->m_description, entry[2]);
    }
}

TEST_F(SaveNativesTest, WritesCheckTheirArgumentAndWriteNothingWhenItIsBad) {
    BinaryBuffer image;
    // An image is set so that a write slipping past the argument check would show in its size at
    // the end.
    SetSaveWriteImage(&image);
    const char* const notEnough = "Not enough arguments: 1 expected, but got just 0";
    // An explicit nil counts as an argument and fails on its type, not on the count. Integers are
    // checked as floats, hence "float expected" for WriteInt, and the number 12 is refused as a
    // string although Lua itself would convert it.
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"SaveGame_WriteInt", notEnough},
        {"SaveGame_WriteFloat", notEnough},
        {"SaveGame_WriteString", notEnough},
        {"SaveGame_WriteInt, 'seven'", "Bad #0 argument type: float expected"},
        {"SaveGame_WriteFloat, {}", "Bad #0 argument type: float expected"},
        {"SaveGame_WriteInt, nil", "Bad #0 argument type: float expected"},
        {"SaveGame_WriteString, 12", "Bad #0 argument type: string expected"},
        {"SaveGame_WriteString, true", "Bad #0 argument type: string expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(ErrorOf(c.call), c.message);
    }
    EXPECT_EQ(image.GetSize(), 0u);
}

TEST_F(SaveNativesTest, ValuesWrittenDuringASaveReadBackDuringALoad) {
    BinaryBuffer image;
    SetSaveWriteImage(&image);
    // -3.6 must be stored as -4, so the fraction is not simply cut off. The string 'a\0b' has a
    // zero in the middle to show that its length, not a terminator, decides what is written.
    ASSERT_TRUE(
        m_scripts.ExecuteString("SaveGame_WriteInt(7) SaveGame_WriteInt(-3.6) SaveGame_WriteFloat(1.5) "
                                "SaveGame_WriteString('a\\0b') SaveGame_WriteString('')",
                                "save"))
        << m_scripts.GetLastMessage();
    SetSaveWriteImage(nullptr);
    // The stream holds bare values with no type marks: 12 bytes of numbers, then 4 + 3 and 4 + 0
    // for the strings, 23 in all. A script must therefore read in the order it wrote.
    const uint8_t expected[] = {7, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF, 0, 0, 0xC0, 0x3F, // 7, -4, 1.5
                                3, 0, 0, 0, 'a',  0,    'b',                          // "a\0b"
                                0, 0, 0, 0};                                          // ""
    ASSERT_EQ(image.GetSize(), sizeof(expected));
    EXPECT_EQ(std::memcmp(image.GetData(), expected, sizeof(expected)), 0);

    // The position lives in the image, so each separate Eval below goes on where the previous one
    // stopped.
    SetSaveReadImage(&image);
    EXPECT_EQ(Eval("SaveGame_ReadInt()"), "7");
    EXPECT_EQ(Eval("SaveGame_ReadInt()"), "-4");
    EXPECT_EQ(Eval("SaveGame_ReadFloat()"), "1.5");
    EXPECT_EQ(Eval("SaveGame_ReadString() == 'a\\0b'"), "true");
    EXPECT_EQ(Eval("SaveGame_ReadString() == ''"), "true");
    // Past the end every read answers its zero.
    EXPECT_EQ(Eval("SaveGame_ReadInt()"), "0");
    EXPECT_EQ(Eval("SaveGame_ReadFloat()"), "0");
    EXPECT_EQ(Eval("SaveGame_ReadString() == ''"), "true");
}

TEST_F(SaveNativesTest, OutsideASaveOrALoadNothingIsWrittenOrRead) {
    BinaryBuffer image;
    image.WriteValue(int32_t(55));
    // Neither image is set here, and the script must still run to its end: the write natives raise
    // no error without one.
    ASSERT_TRUE(m_scripts.ExecuteString(
        "SaveGame_WriteInt(1) SaveGame_WriteFloat(2) SaveGame_WriteString('x')", "nosave"))
        << m_scripts.GetLastMessage();
    EXPECT_EQ(image.GetSize(), 4u);
    EXPECT_EQ(Eval("SaveGame_ReadInt()"), "0");
    EXPECT_EQ(Eval("SaveGame_ReadFloat()"), "0");
    EXPECT_EQ(Eval("SaveGame_ReadString() == ''"), "true");
    EXPECT_EQ(image.GetReadPos(), 0u);
}

TEST_F(SaveNativesTest, AStringWithAMissingTailGivesZeroBytesOnlyForTheBytesLeft) {
    // Unlike SaveImage::ReadString, the native does not fail on a length that is too long. It
    // returns as many zero bytes as are left and does not consume them: 10 claimed with 3 there
    // gives three zeros, not "xyz", and the position stays at 4.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* check; // a script expression over s, the string read
        uint32_t positionAfter;
    };
    const Case cases[] = {
        {"10 claimed, 3 there", {10, 0, 0, 0, 'x', 'y', 'z'}, "s == '\\0\\0\\0'", 4},
        {"2 GB claimed, 5 there", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5}, "#s == 5 and s:byte(5) == 0", 4},
        {"4 claimed, none there", {4, 0, 0, 0}, "s == ''", 4},
        {"negative length", {0xFE, 0xFF, 0xFF, 0xFF, 'x', 'y'}, "s == ''", 4},
        {"no length", {1, 0}, "s == ''", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryBuffer image;
        ASSERT_TRUE(image.Write(c.bytes.data(), uint32_t(c.bytes.size())));
        SetSaveReadImage(&image);
        // s has to be a global, because the check below runs as a script of its own and could not
        // see a local of this one.
        ASSERT_TRUE(m_scripts.ExecuteString("s = SaveGame_ReadString()", "read"))
            << m_scripts.GetLastMessage();
        EXPECT_EQ(Eval(c.check), "true");
        EXPECT_EQ(image.GetReadPos(), c.positionAfter);
        // The image ends with this pass of the loop, so the natives must let go of it first.
        SetSaveReadImage(nullptr);
    }
}

} // namespace
} // namespace kyv::ai::entitytest
