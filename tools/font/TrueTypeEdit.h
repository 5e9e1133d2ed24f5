#pragma once
// TrueType files cut down and damaged on purpose, for the glyph layer's tests
// and the fuzz seeds: a face that keeps a few characters of a bundled one, a
// collection whose header claims more faces than it holds, and a face with
// one glyph's outline replaced by a large triangle.
//
// Byte work only (no FreeType). Every read of a source face is checked
// against its size; a source that cannot be read gives an empty result or
// false, never a read past its end. Pure functions; any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace kyv::ttfedit {

using Bytes = std::vector<uint8_t>;

// The size a glyph's data needs to hold ReplaceGlyphWithTriangle's outline.
inline constexpr size_t kTriangleGlyphSize = 29;

// A face with the missing glyph and the glyphs of the given characters (the
// components of composite glyphs come along), renumbered from 0, with the
// source's hinting programs and metrics tables, a format 4 character map of
// those characters only, and a name table of family and style alone. Layout,
// kerning and glyph-name tables are left out. Empty when the source is not a
// face with TrueType outlines (a collection included), a table it needs is
// missing or damaged, a character is outside the Basic Multilingual Plane
// or has no glyph, or a name is empty.
Bytes SubsetFace(const Bytes& face, const std::u32string& characters, const std::string& family,
                 const std::string& style);

// A collection whose header claims faceCount entries (at least one). Each
// face is stored once. With repeat, entry i is faces[i % faces.size()];
// without it, entries past faces.size() point past the end of the file, so
// a reader that opens such an entry fails. Empty when faces is empty, a face
// is not a single face, faceCount is below faces.size(), or the file would
// pass 4 GiB.
Bytes MakeCollection(const std::vector<Bytes>& faces, uint32_t faceCount, bool repeat);

// Overwrites, in place, the outline of the glyph of a character with a right
// triangle whose legs run `extent` font units along the axes from the origin
// (extent above 0), and its bounding box to match; the glyph keeps its place
// and length in the glyph table. False (face unchanged) when the face cannot
// be read, the character has no glyph, or the glyph's data is shorter than
// kTriangleGlyphSize.
bool ReplaceGlyphWithTriangle(Bytes& face, char32_t character, int16_t extent);

// The glyph index of a character from the face's Unicode character map
// (formats 4 and 12); 0 when there is none or the map cannot be read.
uint32_t GlyphIndexOf(const Bytes& face, char32_t character);

} // namespace kyv::ttfedit
