/*
 * Reads, cuts down and reassembles TrueType font files held as big-endian byte arrays. Work on a
 * source face starts with ReadDirectory, which proves that the listed tables lie inside the file;
 * the later lookups and copies rely on that and take their tables through Find. SubsetFace gathers
 * the glyphs it needs, renumbers them, builds new tables and hands them to WriteFace, which lays
 * them out and computes the checksums. MakeCollection joins whole faces behind one header and
 * shifts their table offsets, while ReplaceGlyphWithTriangle overwrites one glyph where it stands.
 * No state is kept between calls.
 */
#include "tools/font/TrueTypeEdit.h"

#include <algorithm>
#include <map>

namespace kyv::ttfedit {

namespace {

// Packs four characters with the first in the highest byte, the order Read32 gives, so "head"
// becomes 0x68656164 and compares directly with a tag from a file. The array size of 5 counts the
// terminator, so a shorter tag has to be filled up with spaces, as in "cvt ".
constexpr uint32_t Tag(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

constexpr uint32_t kTrueTypeVersion = 0x00010000;
constexpr uint32_t kAppleTrueType = Tag("true");
constexpr uint32_t kCollectionTag = Tag("ttcf");
constexpr uint32_t kChecksumMagic = 0xB1B0AFBA;
constexpr uint32_t kPastTheEnd = 0xFFFFFFF0; // a collection entry that opens nothing
// Smallest lengths accepted for the tables that are read or patched at fixed offsets. They cover
// the fields below: the 16-bit value at 34 in hhea ends at 36, the one at 4 in maxp ends at 6.
constexpr size_t kHeadSize = 54;
constexpr size_t kHheaSize = 36;
constexpr size_t kMaxpSize = 6;
constexpr size_t kPostHeadSize = 32;
constexpr size_t kHeadChecksumAdjustment = 8;
constexpr size_t kHeadIndexToLocFormat = 50;
constexpr size_t kHheaNumberOfHMetrics = 34;
constexpr size_t kMaxpNumGlyphs = 4;

// Composite glyph component flags.
constexpr uint16_t kArgsAreWords = 0x0001;
// The three scale flags are tested in this order and the first one set decides how many bytes
// follow the arguments: 2, 4 or 8.
constexpr uint16_t kHaveScale = 0x0008;
constexpr uint16_t kMoreComponents = 0x0020;
constexpr uint16_t kHaveXYScale = 0x0040;
constexpr uint16_t kHaveTwoByTwo = 0x0080;

// Compares by subtraction because offset + size could wrap around for large values; the first test
// keeps the subtraction from going below zero. In 10 bytes, offset 8 with size 2 fits and offset 9
// with size 2 does not.
bool Has(const Bytes& bytes, size_t offset, size_t size) {
    return offset <= bytes.size() && bytes.size() - offset >= size;
}

// On failure the value is left as it was. Callers that ignore the result start from 0 or have
// checked the range beforehand.
bool Read16(const Bytes& bytes, size_t offset, uint16_t& value) {
    if (!Has(bytes, offset, 2)) return false;
    value = uint16_t(bytes[offset] << 8 | bytes[offset + 1]);
    return true;
}

bool Read32(const Bytes& bytes, size_t offset, uint32_t& value) {
    if (!Has(bytes, offset, 4)) return false;
    value = uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 |
            uint32_t(bytes[offset + 2]) << 8 | uint32_t(bytes[offset + 3]);
    return true;
}

// Does no range check, unlike the readers: the caller must know that both bytes exist.
void Put16(Bytes& bytes, size_t offset, uint16_t value) {
    bytes[offset] = uint8_t(value >> 8);
    bytes[offset + 1] = uint8_t(value);
}

void Put32(Bytes& bytes, size_t offset, uint32_t value) {
    bytes[offset] = uint8_t(value >> 24);
    bytes[offset + 1] = uint8_t(value >> 16);
    bytes[offset + 2] = uint8_t(value >> 8);
    bytes[offset + 3] = uint8_t(value);
}

void Append16(Bytes& bytes, uint16_t value) {
    bytes.push_back(uint8_t(value >> 8));
    bytes.push_back(uint8_t(value));
}

void Append32(Bytes& bytes, uint32_t value) {
    Append16(bytes, uint16_t(value >> 16));
    Append16(bytes, uint16_t(value));
}

// One directory entry. Entries made by ReadDirectory lie wholly inside the file they were read
// from.
struct Table {
    uint32_t tag = 0;
    size_t offset = 0; // from the start of the file
    size_t length = 0;
};

// The table directory of the face whose directory starts at base; false when
// it is not a TrueType-outline face or a table lies outside the file.
bool ReadDirectory(const Bytes& file, size_t base, std::vector<Table>& tables) {
    uint32_t version = 0;
    uint16_t count = 0;
    if (!Read32(file, base, version) || !Read16(file, base + 4, count)) return false;
    // A collection starts with "ttcf" and so fails here, as does a face with any other version
    // tag.
    if (version != kTrueTypeVersion && version != kAppleTrueType) return false;
    if (!Has(file, base + 12, size_t(count) * 16)) return false;
    tables.clear();
    for (uint16_t i = 0; i < count; ++i) {
        // A record holds tag, checksum, offset and length, four bytes each; the checksum at +4 is
        // not looked at.
        const size_t record = base + 12 + size_t(i) * 16;
        uint32_t tag = 0, offset = 0, length = 0;
        Read32(file, record, tag);
        Read32(file, record + 8, offset);
        Read32(file, record + 12, length);
        // One table outside the file rejects the whole face. This is what lets Copy and the
        // fixed-offset reads go without checks of their own.
        if (!Has(file, offset, length)) return false;
        tables.push_back({tag, offset, length});
    }
    return true;
}

// The first entry with the tag decides: if it is shorter than the minimum it counts as missing,
// even if another one follows. The pointer refers into the vector, which must stay unchanged while
// it is used.
const Table* Find(const std::vector<Table>& tables, uint32_t tag, size_t minimum = 0) {
    for (const Table& table : tables)
        if (table.tag == tag) return table.length >= minimum ? &table : nullptr;
    return nullptr;
}

// Finds the first segment whose end is not below the character; segments are stored in ascending
// order, so no later one can match if that one starts above it. Returns 0 for an unmapped
// character.
uint32_t LookupFormat4(const Bytes& file, size_t sub, size_t end, char32_t character) {
    uint16_t segCountX2 = 0;
    if (character > 0xFFFF || !Read16(file, sub + 6, segCountX2)) return 0;
    const size_t segments = segCountX2 / 2;
    const size_t ends = sub + 14;
    // Two reserved bytes separate the end codes from the start codes.
    const size_t starts = ends + size_t(segCountX2) + 2;
    const size_t deltas = starts + size_t(segCountX2);
    const size_t rangeOffsets = deltas + size_t(segCountX2);
    // All four arrays must fit before the end of the cmap table, so the reads in the loop cannot
    // fail and their results are ignored.
    if (rangeOffsets + size_t(segCountX2) > end) return 0;
    for (size_t i = 0; i < segments; ++i) {
        uint16_t last = 0, first = 0, delta = 0, rangeOffset = 0;
        Read16(file, ends + 2 * i, last);
        if (last < character) continue;
        Read16(file, starts + 2 * i, first);
        if (first > character) return 0;
        Read16(file, deltas + 2 * i, delta);
        Read16(file, rangeOffsets + 2 * i, rangeOffset);
        // The sum wraps at 65536, which is how a delta lowers a number: 0x41 with delta 0xFFC3
        // gives 0x10004, cut to glyph 4.
        if (rangeOffset == 0) return uint16_t(character + delta);
        // A range offset counts bytes from its own slot in the array, not from the subtable's
        // start. A character three past the segment's first adds 6 more bytes.
        const size_t at = rangeOffsets + 2 * i + rangeOffset + 2 * size_t(character - first);
        uint16_t glyph = 0;
        if (at + 2 > end || !Read16(file, at, glyph)) return 0;
        // A stored 0 means no glyph and must not have the delta added, or it would turn into a
        // real glyph number.
        return glyph == 0 ? 0 : uint16_t(glyph + delta);
    }
    return 0;
}

uint32_t LookupFormat12(const Bytes& file, size_t sub, size_t end, char32_t character) {
    uint32_t groups = 0;
    // Clamping the header's end to the table's end keeps the subtraction from wrapping, and
    // dividing bounds the group count: 40 bytes after the header hold at most 3 groups of 12.
    if (!Read32(file, sub + 12, groups) || groups > (end - std::min(end, sub + 16)) / 12) return 0;
    for (uint32_t i = 0; i < groups; ++i) {
        const size_t group = sub + 16 + size_t(i) * 12;
        uint32_t first = 0, last = 0, glyph = 0;
        Read32(file, group, first);
        Read32(file, group + 4, last);
        Read32(file, group + 8, glyph);
        // Glyph numbers run on within a group: if 0x41 to 0x5A starts at glyph 36, 0x43 gives 38.
        if (character >= first && character <= last) return glyph + (character - first);
    }
    return 0;
}

uint32_t LookupCharacter(const Bytes& file, const std::vector<Table>& tables, char32_t character) {
    const Table* cmap = Find(tables, Tag("cmap"), 4);
    if (!cmap) return 0;
    const size_t end = cmap->offset + cmap->length;
    uint16_t count = 0;
    Read16(file, cmap->offset + 2, count);
    if (size_t(count) * 8 + 4 > cmap->length) return 0;
    // Full-repertoire maps (format 12) first, then the BMP ones.
    for (uint16_t wanted : {uint16_t(12), uint16_t(4)}) {
        for (uint16_t i = 0; i < count; ++i) {
            const size_t record = cmap->offset + 4 + size_t(i) * 8;
            uint16_t platform = 0, encoding = 0, format = 0;
            uint32_t offset = 0;
            Read16(file, record, platform);
            Read16(file, record + 2, encoding);
            Read32(file, record + 4, offset);
            // Platform 0 is Unicode; platform 3 is Windows, where encoding 1 covers the BMP and 10
            // the full repertoire.
            const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
            if (!unicode || offset >= cmap->length) continue;
            const size_t sub = cmap->offset + offset;
            if (!Read16(file, sub, format) || format != wanted) continue;
            const uint32_t glyph = wanted == 12 ? LookupFormat12(file, sub, end, character)
                                                : LookupFormat4(file, sub, end, character);
            // A 0 does not end the search, since another subtable may still map the character.
            if (glyph != 0) return glyph;
        }
    }
    return 0;
}

// The glyph table and its index, read once.
struct Glyphs {
    // Both pointers refer into the table list given to Init, so that list must outlive this object
    // and stay unchanged.
    const Table* glyf = nullptr;
    const Table* loca = nullptr;
    bool longOffsets = false;
    uint16_t count = 0;

    // Must succeed before Range is called, which trusts the index size checked here.
    bool Init(const Bytes& file, const std::vector<Table>& tables) {
        const Table* head = Find(tables, Tag("head"), kHeadSize);
        const Table* maxp = Find(tables, Tag("maxp"), kMaxpSize);
        glyf = Find(tables, Tag("glyf"));
        loca = Find(tables, Tag("loca"));
        if (!head || !maxp || !glyf || !loca) return false;
        uint16_t format = 0;
        Read16(file, head->offset + kHeadIndexToLocFormat, format);
        Read16(file, maxp->offset + kMaxpNumGlyphs, count);
        longOffsets = format == 1;
        // The index has one entry more than there are glyphs, so that the last glyph has an end
        // too: 100 glyphs need 404 bytes with long offsets, 202 with short ones.
        return count > 0 && loca->length >= (size_t(count) + 1) * (longOffsets ? 4 : 2);
    }

    // The glyph's data, from the start of the file; false when the index
    // points outside the glyph table.
    bool Range(const Bytes& file, uint32_t glyph, size_t& offset, size_t& length) const {
        if (glyph >= count) return false;
        uint32_t from = 0, to = 0;
        if (longOffsets) {
            Read32(file, loca->offset + size_t(glyph) * 4, from);
            Read32(file, loca->offset + size_t(glyph) * 4 + 4, to);
        } else {
            uint16_t a = 0, b = 0;
            Read16(file, loca->offset + size_t(glyph) * 2, a);
            Read16(file, loca->offset + size_t(glyph) * 2 + 2, b);
            // Short entries store half the byte offset.
            from = uint32_t(a) * 2;
            to = uint32_t(b) * 2;
        }
        // Equal offsets are valid and mean a glyph without an outline, such as a space; its length
        // is 0.
        if (from > to || to > glyf->length) return false;
        offset = glyf->offset + from;
        length = to - from;
        return true;
    }
};

// Walks the components of a composite glyph's data; visit(position of the
// component's glyph index) for each. False when the data ends inside a
// component.
template <typename Visit> bool ForEachComponent(const Bytes& data, Visit visit) {
    uint16_t contours = 0;
    // A negative contour count marks a composite glyph. Empty data fails the read and also counts
    // as having no components.
    if (!Read16(data, 0, contours) || int16_t(contours) >= 0) return true; // a simple glyph
    // Skips the contour count and the four 16-bit bounding box values.
    size_t at = 10;
    for (;;) {
        uint16_t flags = 0;
        if (!Read16(data, at, flags) || !Has(data, at + 2, 2)) return false;
        // The two index bytes have been checked by now, so the visitor may overwrite them. It must
        // leave the flags and the data's size alone, as the walk goes on from them.
        visit(at + 2);
        // Flags and glyph index take 4 bytes, then come two arguments of two bytes or one byte
        // each. With words and no scale a component is 8 bytes long.
        at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
        if (flags & kHaveScale)
            at += 2;
        else if (flags & kHaveXYScale)
            at += 4;
        else if (flags & kHaveTwoByTwo)
            at += 8;
        // For the last component this proves that its arguments and scale fit; for earlier ones
        // the next read does. Bytes left over, such as instructions, are allowed.
        if (!(flags & kMoreComponents)) return at <= data.size();
    }
}

// Sums big-endian 32-bit words, wrapping at 32 bits, with missing bytes at the end taken as zero:
// 00 00 00 01 02 gives 1 + 0x02000000 = 0x02000001.
uint32_t Checksum(const Bytes& bytes, size_t offset, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < length ? bytes[offset + i + k] : 0);
        sum += word;
    }
    return sum;
}

// Lays out a face from its tables (sorted by tag, each on four bytes), with
// the table checksums and the head's whole-file adjustment.
Bytes WriteFace(std::map<uint32_t, Bytes> tables) {
    const uint16_t count = uint16_t(tables.size());
    uint16_t power = 1, selector = 0;
    // Finds the largest power of two not above the count, for the directory's binary search
    // fields. Nine tables give power 8 and selector 3, so the fields written are 128, 3 and 16.
    while (power * 2 <= count) {
        power = uint16_t(power * 2);
        ++selector;
    }
    Bytes out;
    Append32(out, kTrueTypeVersion);
    Append16(out, count);
    Append16(out, uint16_t(power * 16));
    Append16(out, selector);
    Append16(out, uint16_t(count * 16 - power * 16));
    size_t offset = 12 + size_t(count) * 16;
    size_t headOffset = 0;
    for (auto& [tag, data] : tables) {
        if (tag == Tag("head")) {
            // The adjustment has to be zero while the head's own checksum and the whole-file sum
            // are taken. The tables were passed by value, so this changes no caller's data.
            Put32(data, kHeadChecksumAdjustment, 0);
            headOffset = offset;
        }
        Append32(out, tag);
        Append32(out, Checksum(data, 0, data.size()));
        Append32(out, uint32_t(offset));
        Append32(out, uint32_t(data.size()));
        // The directory holds the true length while the next offset is rounded up: a 54-byte table
        // moves it by 56. The loop below must pad in the same way for these offsets to hold.
        offset += (data.size() + 3) & ~size_t(3);
    }
    for (auto& [tag, data] : tables) {
        out.insert(out.end(), data.begin(), data.end());
        out.resize((out.size() + 3) & ~size_t(3), 0);
    }
    // Done last, since the sum covers every byte written. Zero can stand for "no head" because a
    // table's offset is past the 12-byte header. With the result in place the file sums to the
    // magic value, modulo 2^32.
    if (headOffset)
        Put32(out, headOffset + kHeadChecksumAdjustment, kChecksumMagic - Checksum(out, 0, out.size()));
    return out;
}

// Builds a cmap with one segment per character. The entries must be in ascending order without
// duplicates and stay below 0xFFFF, which the closing segment takes.
Bytes CharacterMap(const std::vector<std::pair<char32_t, uint16_t>>& map) {
    const uint16_t segments = uint16_t(map.size() + 1);
    uint16_t power = 1, selector = 0;
    while (power * 2 <= segments) {
        power = uint16_t(power * 2);
        ++selector;
    }
    Bytes sub;
    Append16(sub, 4);
    Append16(sub, 0); // length, below
    Append16(sub, 0); // language
    Append16(sub, uint16_t(segments * 2));
    Append16(sub, uint16_t(power * 2));
    Append16(sub, selector);
    Append16(sub, uint16_t(segments * 2 - power * 2));
    // End codes here and start codes below are the same list, since each segment spans a single
    // character.
    for (const auto& entry : map) Append16(sub, uint16_t(entry.first));
    Append16(sub, 0xFFFF);
    Append16(sub, 0); // reserved
    for (const auto& entry : map) Append16(sub, uint16_t(entry.first));
    Append16(sub, 0xFFFF);
    // Stores the difference modulo 65536, which LookupFormat4 adds back: character 65 as glyph 4
    // is stored as 0xFFC3.
    for (const auto& entry : map) Append16(sub, uint16_t(entry.second - entry.first));
    // The closing segment's delta takes 0xFFFF to 0, the missing glyph.
    Append16(sub, 1);
    for (size_t i = 0; i < segments; ++i) Append16(sub, 0); // no range offsets
    // The length counts the whole subtable, so it can be filled in only now.
    Put16(sub, 2, uint16_t(sub.size()));

    Bytes cmap;
    Append16(cmap, 0); // version
    Append16(cmap, 1); // one subtable: Windows, Unicode BMP
    Append16(cmap, 3);
    Append16(cmap, 1);
    // The subtable follows the 4-byte header and one 8-byte record.
    Append32(cmap, 12);
    cmap.insert(cmap.end(), sub.begin(), sub.end());
    return cmap;
}

// Writes each name twice over as big-endian 16-bit units, one for each byte of the string, so only
// characters that fit in one byte come out right.
Bytes NameTable(const std::string& family, const std::string& style) {
    std::string postScript;
    // A PostScript name may not contain spaces: "My Face" with "Bold" gives "MyFace-Bold".
    for (char c : family)
        if (c != ' ') postScript += c;
    postScript += "-" + style;
    const std::string names[] = {family, style, family + " " + style, postScript};
    // Name ids for family, style, full name and PostScript name, in step with the array above and
    // in the ascending order that name records need.
    const uint16_t ids[] = {1, 2, 4, 6};
    Bytes storage;
    Bytes table;
    Append16(table, 0); // format
    Append16(table, 4);
    // Where the strings start: a 6-byte header and four 12-byte records, 54 in all. The offsets in
    // the records count from there.
    Append16(table, uint16_t(6 + 4 * 12));
    for (size_t i = 0; i < 4; ++i) {
        Append16(table, 3);      // Windows
        Append16(table, 1);      // Unicode BMP
        Append16(table, 0x0409); // English
        Append16(table, ids[i]);
        Append16(table, uint16_t(names[i].size() * 2));
        Append16(table, uint16_t(storage.size()));
        for (char c : names[i]) Append16(storage, uint8_t(c));
    }
    table.insert(table.end(), storage.begin(), storage.end());
    return table;
}

// Expects a table that ReadDirectory accepted for this same file.
Bytes Copy(const Bytes& file, const Table& table) {
    return Bytes(file.begin() + std::ptrdiff_t(table.offset),
                 file.begin() + std::ptrdiff_t(table.offset + table.length));
}

} // namespace

uint32_t GlyphIndexOf(const Bytes& face, char32_t character) {
    std::vector<Table> tables;
    if (!ReadDirectory(face, 0, tables)) return 0;
    return LookupCharacter(face, tables, character);
}

Bytes SubsetFace(const Bytes& face, const std::u32string& characters, const std::string& family,
                 const std::string& style) {
    std::vector<Table> tables;
    Glyphs glyphs;
    if (family.empty() || style.empty() || !ReadDirectory(face, 0, tables) || !glyphs.Init(face, tables))
        return {};
    const Table* head = Find(tables, Tag("head"), kHeadSize);
    const Table* hhea = Find(tables, Tag("hhea"), kHheaSize);
    const Table* maxp = Find(tables, Tag("maxp"), kMaxpSize);
    const Table* hmtx = Find(tables, Tag("hmtx"));
    // head and maxp need no test, because Init has already found them with the same minimum sizes.
    if (!hhea || !hmtx) return {};
    uint16_t metricCount = 0;
    Read16(face, hhea->offset + kHheaNumberOfHMetrics, metricCount);
    // The table holds a 4-byte advance and bearing pair for each of the first metricCount glyphs,
    // then a 2-byte bearing for each of the rest: 10 glyphs with 4 pairs need 16 + 12 = 28 bytes.
    // The minimum keeps the difference from going negative.
    if (metricCount == 0 ||
        hmtx->length < size_t(metricCount) * 4 + (glyphs.count - std::min(glyphs.count, metricCount)) * 2)
        return {};

    // The kept glyphs in their new order: the missing glyph, the characters',
    // then the components they pull in.
    std::vector<std::pair<char32_t, uint16_t>> map;
    // kept maps new numbers to old ones and newIndex the other way round. Both start with glyph 0,
    // so the missing glyph keeps its number.
    std::vector<uint32_t> kept{0};
    std::map<uint32_t, uint16_t> newIndex{{0, 0}};
    auto keep = [&](uint32_t glyph) {
        // The size before the push is the new glyph's number. A glyph already present gives back
        // its earlier number, so characters or composites that share a glyph share one copy.
        auto [it, added] = newIndex.emplace(glyph, uint16_t(kept.size()));
        if (added) kept.push_back(glyph);
        return it->second;
    };
    // CharacterMap relies on this order and on each character occurring once.
    std::u32string sorted = characters;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (char32_t character : sorted) {
        const uint32_t glyph = character < 0xFFFF ? LookupCharacter(face, tables, character) : 0;
        if (glyph == 0 || glyph >= glyphs.count) return {};
        map.emplace_back(character, keep(glyph));
    }
    std::vector<Bytes> data;
    // kept can grow inside this loop as components are added, so it is walked by index and its
    // size is read anew each time. Components that are composites themselves are thus followed
    // too, and since a glyph enters only once, the loop ends.
    for (size_t i = 0; i < kept.size(); ++i) {
        size_t offset = 0, length = 0;
        if (!glyphs.Range(face, kept[i], offset, length)) return {};
        Bytes glyph(face.begin() + std::ptrdiff_t(offset), face.begin() + std::ptrdiff_t(offset + length));
        bool valid = true;
        const bool walked = ForEachComponent(glyph, [&](size_t at) {
            uint16_t component = 0;
            Read16(glyph, at, component);
            // Checked before keep, so that a number outside the source never gets a place in the
            // new face.
            if (component >= glyphs.count)
                valid = false;
            else
                Put16(glyph, at, keep(component));
        });
        if (!walked || !valid) return {};
        data.push_back(std::move(glyph));
    }

    std::map<uint32_t, Bytes> out;
    Bytes glyf, loca, metrics;
    for (size_t i = 0; i < kept.size(); ++i) {
        Append32(loca, uint32_t(glyf.size()));
        glyf.insert(glyf.end(), data[i].begin(), data[i].end());
        // Padding keeps each glyph on four bytes and counts towards its length in the index: 29
        // bytes of data take up 32.
        glyf.resize((glyf.size() + 3) & ~size_t(3), 0);
        const uint32_t old = kept[i];
        uint16_t advance = 0, bearing = 0;
        if (old < metricCount) {
            Read16(face, hmtx->offset + size_t(old) * 4, advance);
            Read16(face, hmtx->offset + size_t(old) * 4 + 2, bearing);
        } else {
            // Glyphs past the pairs share the last pair's advance but have a bearing of their own.
            // With 10 pairs, old glyph 12 takes its advance from pair 9 and its bearing from byte
            // 40 + 4.
            Read16(face, hmtx->offset + size_t(metricCount - 1) * 4, advance);
            Read16(face, hmtx->offset + size_t(metricCount) * 4 + size_t(old - metricCount) * 2, bearing);
        }
        Append16(metrics, advance);
        Append16(metrics, bearing);
    }
    // The extra entry that closes the last glyph's range.
    Append32(loca, uint32_t(glyf.size()));
    out[Tag("glyf")] = std::move(glyf);
    out[Tag("loca")] = std::move(loca);
    out[Tag("hmtx")] = std::move(metrics);
    out[Tag("head")] = Copy(face, *head);
    // The index above is written with 32-bit offsets whatever the source used.
    Put16(out[Tag("head")], kHeadIndexToLocFormat, 1);
    out[Tag("hhea")] = Copy(face, *hhea);
    // Every kept glyph was given a full pair, so the pair count equals the glyph count.
    Put16(out[Tag("hhea")], kHheaNumberOfHMetrics, uint16_t(kept.size()));
    out[Tag("maxp")] = Copy(face, *maxp);
    Put16(out[Tag("maxp")], kMaxpNumGlyphs, uint16_t(kept.size()));
    out[Tag("cmap")] = CharacterMap(map);
    out[Tag("name")] = NameTable(family, style);
    // Without a usable source table the header fields stay zero. Only the fixed header is taken
    // over, as the names behind it follow the old numbering.
    Bytes post(kPostHeadSize, 0);
    if (const Table* source = Find(tables, Tag("post"), kPostHeadSize))
        std::copy_n(face.begin() + std::ptrdiff_t(source->offset), kPostHeadSize, post.begin());
    Put32(post, 0, 0x00030000); // no glyph names
    out[Tag("post")] = std::move(post);
    for (uint32_t tag : {Tag("OS/2"), Tag("cvt "), Tag("fpgm"), Tag("prep"), Tag("gasp")})
        if (const Table* table = Find(tables, tag)) out[tag] = Copy(face, *table);
    return WriteFace(std::move(out));
}

Bytes MakeCollection(const std::vector<Bytes>& faces, uint32_t faceCount, bool repeat) {
    if (faces.empty() || faceCount < faces.size()) return {};
    std::vector<std::vector<Table>> directories(faces.size());
    uint64_t total = 12 + uint64_t(faceCount) * 4;
    std::vector<uint32_t> bases;
    for (size_t i = 0; i < faces.size(); ++i) {
        if (!ReadDirectory(faces[i], 0, directories[i])) return {};
        // Each face starts on four bytes. Two faces of 101 bytes under 4 entries have a 28-byte
        // header and begin at 28 and, after 129 is rounded up, 132.
        total = (total + 3) & ~uint64_t(3);
        bases.push_back(uint32_t(total));
        total += faces[i].size();
        // Keeps each base within 32 bits and below the value that marks an entry without a face.
        if (total >= kPastTheEnd) return {};
    }
    Bytes out;
    Append32(out, kCollectionTag);
    Append32(out, 0x00010000);
    Append32(out, faceCount);
    // With two faces and five entries, repeat gives faces 0, 1, 0, 1, 0; without it the last three
    // entries point past the end.
    for (uint32_t i = 0; i < faceCount; ++i)
        Append32(out, repeat ? bases[i % bases.size()] : (i < bases.size() ? bases[i] : kPastTheEnd));
    for (size_t i = 0; i < faces.size(); ++i) {
        // Fills the gap up to the base computed above with zeros.
        out.resize(bases[i], 0);
        out.insert(out.end(), faces[i].begin(), faces[i].end());
        // Table offsets count from the start of the collection.
        for (size_t k = 0; k < directories[i].size(); ++k)
            Put32(out, bases[i] + 12 + k * 16 + 8, uint32_t(directories[i][k].offset + bases[i]));
    }
    return out;
}

bool ReplaceGlyphWithTriangle(Bytes& face, char32_t character, int16_t extent) {
    std::vector<Table> tables;
    Glyphs glyphs;
    if (extent <= 0 || !ReadDirectory(face, 0, tables) || !glyphs.Init(face, tables)) return false;
    const uint32_t glyph = LookupCharacter(face, tables, character);
    size_t offset = 0, length = 0;
    // All checks come before the first write, so a refused face is left untouched. Glyph 0 is
    // refused because it means that the character has no glyph.
    if (glyph == 0 || !glyphs.Range(face, glyph, offset, length) || length < kTriangleGlyphSize) return false;
    const uint16_t e = uint16_t(extent);
    const uint16_t minusE = uint16_t(-extent);
    // One contour, three on-curve points (0,0), (0,e), (e,0) (clockwise, as
    // TrueType's outer contours run), coordinates as 16-bit deltas, no
    // instructions.
    const uint16_t words[] = {1, 0, 0, e, e, 2, 0};
    size_t at = offset;
    for (uint16_t word : words) {
        Put16(face, at, word);
        at += 2;
    }
    // The flag says on-curve and nothing else, so each coordinate is a full 16-bit delta.
    for (int i = 0; i < 3; ++i) face[at++] = 0x01;
    for (uint16_t x : {uint16_t(0), uint16_t(0), e}) {
        Put16(face, at, x);
        at += 2;
    }
    // The deltas add up to 0, e and 0. The whole outline takes 14 + 3 + 6 + 6 = 29 bytes, which is
    // kTriangleGlyphSize; the glyph's bytes after that stay as they were.
    for (uint16_t y : {uint16_t(0), e, minusE}) {
        Put16(face, at, y);
        at += 2;
    }
    return true;
}

} // namespace kyv::ttfedit
