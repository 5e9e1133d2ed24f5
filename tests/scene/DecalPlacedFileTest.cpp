// The placed-decal file of a decal folder: records written by the level
// generator read back field for field; one table of damaged files (signature
// 3, count 0, short files and counts past the bytes, unterminated names,
// flag bits) with the records and messages each gives; the file server path
// (missing files, folder names as the scene keeps them); and the demo
// level's two decal files read from the folders its load records.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "core/Log.h"
#include "scene/DecalPlacedFile.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenDecals.h"

namespace kyv::test {
namespace {

using levelgen::EncodePlacedDecalFile;
using levelgen::PlacedDecalDesc;

// Keeps level, source file and line of every message: the wrong-signature
// message names a fixed source.
class SourceCapture : public LogTarget {
public:
    struct Line {
        uint32_t level;
        // Holds an empty string when the source passes a null file name, so a comparison with a
        // fixed source name fails cleanly.
        std::string file;
        int line;
        std::string text;
    };
    // The dispatcher has to exist before its pointer is followed, so it is created first. The mask
    // lets through warnings, errors and fatal messages only, so an empty Lines() says nothing
    // about messages of lower levels.
    SourceCapture() {
        CreateLogDispatcher();
        GetLogDispatcher()->AddTarget(this, LOG_WARNING | LOG_ERROR | LOG_FATAL);
    }
    // The dispatcher holds this object's address, so the target has to leave before its members
    // go. The null check covers a dispatcher that was shut down first.
    ~SourceCapture() override {
        if (GetLogDispatcher() != nullptr) GetLogDispatcher()->RemoveTarget(this);
    }
    // A copy would never have been added to the dispatcher, yet its destructor would ask to remove
    // it.
    SourceCapture(const SourceCapture&) = delete;
    SourceCapture& operator=(const SourceCapture&) = delete;
    // Copies both strings under the lock, because the pointers belong to the caller.
    void Write(uint32_t level, const char* file, int line, const char* text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({level, file != nullptr ? file : "", line, text});
    }
    // Returns a copy taken under the lock, so a test can walk the lines while other messages
    // arrive.
    std::vector<Line> Lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    // Mutable so that the const Lines() can lock it.
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

// Builds a record whose fields differ enough to show a swapped or shifted one: a negative and a
// large coordinate, a unit normal (0.6, 0.8) and an alpha of 0.3, which has no exact binary form.
PlacedDecalDesc Desc(const std::string& name, float x, uint32_t flags) {
    PlacedDecalDesc d;
    d.name = name;
    d.centre[0] = x;
    d.centre[1] = -2.5f;
    d.centre[2] = 1e6f;
    d.normal[0] = 0.0f;
    d.normal[1] = 0.6f;
    d.normal[2] = 0.8f;
    d.tangent[0] = 1.0f;
    d.tangent[1] = 0.0f;
    // Compares equal to 0.0f, so only the bit comparison in ExpectSame can tell whether the sign
    // survived.
    d.tangent[2] = -0.0f;
    d.width = 1.25f;
    d.depth = 0.5f;
    d.length = 3.75f;
    d.alpha = 0.3f;
    d.flags = flags;
    return d;
}

// Compares a decoded record with the description it was written from. Everything must match
// exactly, without a tolerance, because the values are stored and not computed.
void ExpectSame(const PlacedDecalRecord& r, const PlacedDecalDesc& d, const std::string& name) {
    EXPECT_STREQ(r.m_name, name.c_str());
    // The bytes after the terminator are 0.
    for (size_t i = std::strlen(r.m_name); i < kPlacedDecalNameBytes; ++i) EXPECT_EQ(r.m_name[i], 0) << i;
    // Both arrays list centre, normal and tangent in the same order, so the trace number of a
    // failure names the vector: 0, 1 or 2.
    const Vec3* got[3] = {&r.m_centre, &r.m_normal, &r.m_tangent};
    const float* want[3] = {d.centre, d.normal, d.tangent};
    for (int a = 0; a < 3; ++a) {
        SCOPED_TRACE(a);
        // Bits, so that -0.0 stays -0.0.
        EXPECT_EQ(std::bit_cast<uint32_t>(got[a]->x), std::bit_cast<uint32_t>(want[a][0]));
        EXPECT_EQ(std::bit_cast<uint32_t>(got[a]->y), std::bit_cast<uint32_t>(want[a][1]));
        EXPECT_EQ(std::bit_cast<uint32_t>(got[a]->z), std::bit_cast<uint32_t>(want[a][2]));
    }
    EXPECT_EQ(r.m_width, d.width);
    EXPECT_EQ(r.m_depth, d.depth);
    EXPECT_EQ(r.m_length, d.length);
    EXPECT_EQ(r.m_alpha, d.alpha);
    EXPECT_EQ(r.m_flags, d.flags);
}

// Overwrites four bytes, lowest first: 0x2E8BA2E9 becomes E9 A2 8B 2E. The vector must already
// reach to at + 4, as nothing is grown or checked here.
void PutU32At(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(DecalPlacedFileTest, RecordsWrittenByTheLevelGeneratorReadBackFieldForField) {
    // The four flag values cover each combination of the two low bits. The name of 31 letters is
    // the longest that still leaves room for its terminator.
    const std::vector<PlacedDecalDesc> decals = {Desc("scorch", 1.0f, 0), Desc("dirt", 2.0f, 1),
                                                 Desc("glow", 3.0f, 2), Desc(std::string(31, 'n'), -4.0f, 3)};
    const std::vector<uint8_t> bytes = EncodePlacedDecalFile(decals);
    // Eight bytes of signature and count, then 88 a record: 32 for the name, 36 for three vectors,
    // 16 for four floats and 4 for the flags. Four records make 360 bytes.
    ASSERT_EQ(bytes.size(), 8u + 88u * decals.size());
    SourceCapture log;
    std::vector<PlacedDecalRecord> records(2); // emptied by the read
    EXPECT_EQ(DecodePlacedDecalFile(bytes.data(), bytes.size(), "levels\\a", records), PlacedDecalRead::Read);
    ASSERT_EQ(records.size(), decals.size());
    for (size_t i = 0; i < decals.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSame(records[i], decals[i], decals[i].name);
    }
    EXPECT_TRUE(log.Lines().empty());
}

// Each damaged or unusual file: what it reads as, and its one message.
TEST(DecalPlacedFileTest, DamagedFilesGiveTheirWholeRecordsAndOneMessage) {
    // The whole file the damaged ones start from: 8 + 3 x 88 = 272 bytes.
    const std::vector<uint8_t> three =
        EncodePlacedDecalFile({Desc("a", 1, 0), Desc("b", 2, 1), Desc("c", 3, 2)});
    // Changes a copy, so each row starts from the undamaged file and no row depends on another.
    auto with = [&](auto change) {
        std::vector<uint8_t> bytes = three;
        change(bytes);
        return bytes;
    };
    const std::string shortWarning = "Scene: placed decal file 'levels\\b\\decals.dat' is short: ";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        PlacedDecalRead result;
        std::vector<std::string> names; // of the records read
        uint32_t level;                 // of the one message; 0: none
        std::string message;            // its start
    };
    // Cutting one byte leaves 271, and (271 - 8) / 88 gives 2 whole records. The count 0x2E8BA2E9
    // times 88 is 24 modulo 2^32, so a 32-bit size check would find it to fit in 272 bytes. The 87
    // extra bytes are one short of a further record and give no message. The 0x7F bytes fill name
    // positions 2 to 30 of the first record, behind the terminator at position 1.
    const Case cases[] = {
        {"signature 3",
         EncodePlacedDecalFile({Desc("a", 1, 0)}, 3),
         PlacedDecalRead::WrongSignature,
         {},
         LOG_ERROR,
         "Неверная сигнатура файла деколов levels\\b"},
        {"count 0", EncodePlacedDecalFile({}), PlacedDecalRead::Read, {}, 0, ""},
        {"the last record cut",
         with([](auto& b) { b.resize(b.size() - 1); }),
         PlacedDecalRead::Read,
         {"a", "b"},
         LOG_WARNING,
         shortWarning + "2 of its 3 records are whole"},
        {"a count past the bytes, 64-bit",
         with([](auto& b) { PutU32At(b, 4, 0xFFFFFFFFu); }),
         PlacedDecalRead::Read,
         {"a", "b", "c"},
         LOG_WARNING,
         shortWarning + "3 of its 4294967295 records are whole"},
        {"a count that wraps 32-bit products",
         with([](auto& b) { PutU32At(b, 4, 0x2E8BA2E9u); }),
         PlacedDecalRead::Read,
         {"a", "b", "c"},
         LOG_WARNING,
         shortWarning + "3 of its 780903145 records"},
        {"bytes past the last record",
         with([](auto& b) { b.insert(b.end(), 87, 0xAB); }),
         PlacedDecalRead::Read,
         {"a", "b", "c"},
         0,
         ""},
        {"signature only",
         {4, 0, 0, 0},
         PlacedDecalRead::Read,
         {},
         LOG_WARNING,
         shortWarning + "4 bytes hold no signature and count"},
        {"three bytes",
         {4, 0, 0},
         PlacedDecalRead::Read,
         {},
         LOG_WARNING,
         shortWarning + "3 bytes hold no signature and count"},
        {"empty",
         {},
         PlacedDecalRead::Read,
         {},
         LOG_WARNING,
         shortWarning + "0 bytes hold no signature and count"},
        {"unterminated name",
         EncodePlacedDecalFile({Desc(std::string(32, 'u'), 1, 0)}),
         PlacedDecalRead::Read,
         {std::string(31, 'u')},
         0,
         ""},
        {"name with bytes after its terminator",
         with([](auto& b) { std::memset(b.data() + 8 + 2, 0x7F, 29); }),
         PlacedDecalRead::Read,
         {"a", "b", "c"},
         0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each row, so the message count below belongs to this file alone.
        SourceCapture log;
        std::vector<PlacedDecalRecord> records;
        EXPECT_EQ(DecodePlacedDecalFile(c.bytes.data(), c.bytes.size(), "levels\\b", records), c.result);
        std::vector<std::string> names;
        for (const PlacedDecalRecord& r : records) {
            names.emplace_back(r.m_name);
            // Holds for the name of 32 letters too: it is cut to 31 so that its last byte can be
            // the terminator.
            EXPECT_EQ(r.m_name[kPlacedDecalNameBytes - 1], 0);
        }
        EXPECT_EQ(names, c.names);
        const std::vector<SourceCapture::Line> lines = log.Lines();
        if (c.level == 0) {
            // The streamed text is evaluated only when the check fails, and then there is a first
            // line to take it from.
            EXPECT_TRUE(lines.empty()) << lines.front().text;
            continue;
        }
        // Has to stop the test on failure, because the checks below index the first line.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, c.level);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(lines[0].text.rfind(c.message, 0), 0u) << lines[0].text;
        // The wrong signature is the one row checked in full: its whole text, source name and line
        // number are fixed values, not the place in the reader that logs it.
        if (c.level == LOG_ERROR) {
            EXPECT_EQ(lines[0].text, c.message);
            EXPECT_EQ(lines[0].file, "Scene");
            EXPECT_EQ(lines[0].line, 4434);
        }
    }
}

TEST(DecalPlacedFileTest, FlagBitsAndTheRestOfTheRecordAreKeptAsWritten) {
    // The last value sets every bit except the two low ones, which shows that bits without a named
    // flag are not masked off.
    const uint32_t flags[] = {0u, 1u, 2u, 3u, 0xFFFFFFFCu};
    std::vector<PlacedDecalDesc> decals;
    // Masking keeps the x coordinate small and distinct: 0, 1, 2, 3 and, for 0xFFFFFFFC, 4.
    for (uint32_t f : flags) decals.push_back(Desc("skid", float(f & 7), f));
    const std::vector<uint8_t> bytes = EncodePlacedDecalFile(decals);
    std::vector<PlacedDecalRecord> records;
    ASSERT_EQ(DecodePlacedDecalFile(bytes.data(), bytes.size(), "x", records), PlacedDecalRead::Read);
    ASSERT_EQ(records.size(), std::size(flags));
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSame(records[i], decals[i], "skid");
    }
    // Record 1 was written with flags 1 and record 2 with flags 2, so these four checks tie each
    // named flag to its bit in the file.
    EXPECT_EQ(records[1].m_flags & kPlacedDecalRectangle, kPlacedDecalRectangle);
    EXPECT_EQ(records[1].m_flags & kPlacedDecalLandscapeOnly, 0u);
    EXPECT_EQ(records[2].m_flags & kPlacedDecalRectangle, 0u);
    EXPECT_EQ(records[2].m_flags & kPlacedDecalLandscapeOnly, kPlacedDecalLandscapeOnly);
}

// GoogleTest wants one fixture class per suite, so the tests that need files get a suite name
// apart from the plain tests above.
class DecalPlacedFileReadTest : public SceneFileFixture {};

// Folders as the scene keeps them (no trailing separator): the second of
// three has signature 3, so a caller that stops there reads folder one only.
TEST_F(DecalPlacedFileReadTest, FoldersReadThroughTheFileServer) {
    // Files are put with forward slashes and read back through folder names with backslashes; both
    // spellings have to reach the same file.
    PutFile("levels/one/decals.dat", EncodePlacedDecalFile({Desc("scorch", 1, 0), Desc("dirt", 2, 1)}));
    PutFile("levels/two/decals.dat", EncodePlacedDecalFile({Desc("glow", 1, 0)}, 3));
    PutFile("levels/three/decals.dat", EncodePlacedDecalFile({Desc("blood", 1, 0)}));
    SourceCapture log;
    const char* folders[] = {"levels\\one", "levels\\two", "levels\\three"};
    std::vector<std::string> laid;
    std::vector<PlacedDecalRecord> records;
    for (const char* folder : folders) {
        const PlacedDecalRead result = ReadPlacedDecalFile(folder, records);
        // Only a wrong signature ends the walk. A missing file would leave the records empty and
        // let the next folder be read.
        if (result == PlacedDecalRead::WrongSignature) break;
        for (const PlacedDecalRecord& r : records) laid.emplace_back(r.m_name);
    }
    EXPECT_EQ(laid, (std::vector<std::string>{"scorch", "dirt"}));
    const std::vector<SourceCapture::Line> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Неверная сигнатура файла деколов levels\\two");
    EXPECT_EQ(lines[0].file, "Scene");
    EXPECT_EQ(lines[0].line, 4434);
    // The third folder still reads after the bad one, so stopping is the caller's decision and the
    // reader keeps no failed state. The single record also shows that earlier contents were
    // replaced.
    EXPECT_EQ(ReadPlacedDecalFile("levels\\three", records), PlacedDecalRead::Read);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0].m_name, "blood");
}

TEST_F(DecalPlacedFileReadTest, MissingFilesAndUnnameableFoldersGiveNothing) {
    PutFile("levels/one/decals.dat", EncodePlacedDecalFile({Desc("scorch", 1, 0)}));
    SourceCapture log;
    // Starts with one record, so the emptiness check below proves that a missing file clears the
    // caller's vector.
    std::vector<PlacedDecalRecord> records(1);
    EXPECT_EQ(ReadPlacedDecalFile("levels\\none", records), PlacedDecalRead::Missing);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(ReadPlacedDecalFile(nullptr, records), PlacedDecalRead::Missing);
    EXPECT_TRUE(log.Lines().empty()); // a missing file is skipped silently
    // A folder whose file name would be cut to fit a path names no file.
    const std::string longFolder = "levels\\one" + std::string(240, 'x');
    // The folder has 250 characters, and "\decals.dat" brings the path to 261. Its start is an
    // existing folder.
    EXPECT_EQ(ReadPlacedDecalFile(longFolder.c_str(), records), PlacedDecalRead::Missing);
    const std::vector<SourceCapture::Line> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LOG_WARNING);
    EXPECT_NE(lines[0].text.find("too long"), std::string::npos) << lines[0].text;
}

// The demo level: its load records the scene folder and the .map's second
// folder, and each holds the demo's records, kinds of the bundled file.
TEST_F(DecalPlacedFileReadTest, DemoLevelFilesReadBackFromBothFolders) {
    // The level is trimmed of what this test folder cannot supply before it is written, because
    // Problems() must be empty at the end.
    levelgen::LevelDesc level = levelgen::MakeDemoLevel();
    // The grass description is the game's data, which this folder lacks.
    std::erase_if(level.mapLines, [](const std::string& line) { return line.rfind("grass ", 0) == 0; });
    level.collisionMaterial.clear(); // no physics layer to read a collision model
    const std::string path = WriteLevel(level);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(GetScene().Load(path.c_str()));
    const Scene& scene = GetScene();
    // Stops here on failure, since both folders are indexed below.
    ASSERT_EQ(scene.m_decalFolders.size(), 2u);
    EXPECT_STREQ(scene.m_decalFolders[0].c_str(), "levels\\demo\\demo");
    EXPECT_STREQ(scene.m_decalFolders[1].c_str(), "levels\\demo\\extra");

    std::ifstream kindsFile(std::string(KYV_SOURCE_DATA) + "/gamedata/decals.dat");
    // Braces keep this a variable; with parentheses such a line can be parsed as a function
    // declaration.
    const std::string kinds{std::istreambuf_iterator<char>(kindsFile), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(kinds.empty());

    // In the order of the scene's folder list: the scene folder first, then the one named by the
    // .map.
    const std::vector<PlacedDecalDesc> expected[2] = {levelgen::MakeDemoDecals(),
                                                      levelgen::MakeDemoExtraDecals()};
    // Gathered over both folders, so a flag value may come from either file.
    std::vector<uint32_t> flags;
    for (size_t f = 0; f < 2; ++f) {
        SCOPED_TRACE(scene.m_decalFolders[f].c_str());
        std::vector<PlacedDecalRecord> records;
        ASSERT_EQ(ReadPlacedDecalFile(scene.m_decalFolders[f].c_str(), records), PlacedDecalRead::Read);
        ASSERT_EQ(records.size(), expected[f].size());
        for (size_t i = 0; i < records.size(); ++i) {
            ExpectSame(records[i], expected[f][i], expected[f][i].name);
            // The name has to fill a whole line followed by an opening brace, so a kind whose name
            // merely contains it does not match.
            EXPECT_NE(kinds.find("\n" + expected[f][i].name + "\n{"), std::string::npos)
                << expected[f][i].name;
            flags.push_back(records[i].m_flags);
        }
    }
    // A projected record, a rectangle and a landscape-only one among them.
    for (uint32_t f : {0u, 1u, 2u}) EXPECT_NE(std::find(flags.begin(), flags.end(), f), flags.end()) << f;
    // Compared with an empty vector rather than tested with empty(), so a failure prints the
    // problems themselves.
    EXPECT_EQ(Problems(), std::vector<std::string>{});
}

} // namespace
} // namespace kyv::test
