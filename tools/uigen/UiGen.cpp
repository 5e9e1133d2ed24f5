/*
 * Builds the text of the UI data files by plain string appending, and parses the line-based source
 * format that describes sprite animations. The writers turn structs into text entry by entry,
 * sharing small helpers for numbers, hex values and names, and do not check what they are given.
 * ParseSanimSource goes the other way for animations: it fills SanimFile values line by line, and
 * WriteSpriteAnimation can turn those into .sanim text. UiResourceSamples runs the resource
 * writers on fixed data, and WriteUiResourceSamples saves the results, the one place here that
 * touches the disk. No state is kept between calls.
 */
#include "tools/uigen/UiGen.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kyv::uigen {

// Builds one line per item, with keys in a fixed order: fileName, resourceType, loadingGroups. An
// item with every field empty still gives the line "Item { }", so the number of lines equals the
// number of items.
std::string WriteResourceList(const std::vector<UiGenListItem>& items) {
    std::string out;
    for (const UiGenListItem& item : items) {
        out += "Item {";
        if (!item.fileName.empty()) {
            // Only blanks and tabs trigger the quotes, and nothing is escaped inside them:
            // "ui/a.txt" stays bare, while "my ui/a.txt" is wrapped as it stands.
            const bool quote = item.fileName.find_first_of(" \t") != std::string::npos;
            out += quote ? " fileName \"" + item.fileName + "\"" : " fileName " + item.fileName;
        }
        if (!item.resourceType.empty()) out += " resourceType " + item.resourceType;
        if (!item.groups.empty()) {
            std::string groups;
            // The separator depends on the text gathered so far, so the first group gets no
            // leading blank: A and B become "A B".
            for (const std::string& group : item.groups) groups += (groups.empty() ? "" : " ") + group;
            // Several groups must be quoted to stay one value; bare, the second group would stand
            // as a word of its own after the first. A single group is written without quotes, even
            // if its own text holds a blank.
            out += item.groups.size() == 1 ? " loadingGroups " + groups : " loadingGroups \"" + groups + "\"";
        }
        out += " }\n";
    }
    return out;
}

} // namespace kyv::uigen

namespace kyv::uigen {

namespace {

// A number as the Lexan reads it: fixed notation, no exponent, trailing
// zeros dropped.
std::string Num(float value) {
    // Large enough for any finite float: the biggest has 39 digits before the point, plus a sign,
    // the point, six decimals and the terminator.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", double(value));
    std::string text = buffer;
    // Zeros are stripped only behind a decimal point. 100 prints as "100.000000" and ends as
    // "100", because the loop stops at the point, which is then removed too; 0.25 ends as "0.25".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // A tiny negative value such as -0.0000001 rounds to "-0.000000" and is stripped to "-0", so
    // the sign is dropped here to give zero a single spelling.
    return text == "-0" ? "0" : text;
}

// Pads to eight digits so that a colour with low or zero alpha keeps its full width: 0x00FF0000 is
// written with its leading zeros.
std::string Hex(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", value);
    return buffer;
}

// A name token: quoted when it holds a blank or is empty.
std::string Name(const std::string& name) {
    // Unlike ResourceName, this leaves punctuation bare and escapes nothing: "ui/panel" passes
    // unquoted here but would be quoted there. The quotes around an empty name keep its place in
    // the line, so the following word is not taken for the name.
    return name.empty() || name.find_first_of(" \t") != std::string::npos ? "\"" + name + "\"" : name;
}

// Compares character ranges directly instead of using the locale-dependent classification
// functions, so the result is the same under any locale. Bytes from 0x80 fail the test, and
// ResourceName then quotes the name.
bool IsNameToken(const std::string& text) {
    if (text.empty()) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(text[0])) return false;
    for (char c : text)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// A resource name: bare when it reads as one name token, else quoted.
std::string ResourceName(const std::string& name) {
    // Going through QuoteString means that a name with quotes or control characters still forms
    // one token. An empty name is not a name token either and comes out as a pair of quotes.
    return IsNameToken(name) ? name : QuoteString(name);
}

// Serves objects and sprites alike: arrays the owner does not use are empty and add nothing. The
// order is counts, positions, uvs, colours, opacities, the same order in which SplitTrackData
// takes values apart, so the two must change together. A track with counts {1} and positions {3,
// 4} ends in "[ 1 3 4 ]".
void WriteTrack(std::string& out, const SanimTrack& track) {
    out += "    anim " + Name(track.anim) + " " + track.kind + " [";
    for (int32_t count : track.counts) out += " " + std::to_string(count);
    for (float value : track.positions) out += " " + Num(value);
    for (float value : track.uvs) out += " " + Num(value);
    for (uint32_t colour : track.colours) out += " " + Hex(colour);
    for (int32_t opacity : track.opacities) out += " " + std::to_string(opacity);
    out += " ]\n";
}

void WriteVisibleOn(std::string& out, const std::vector<std::string>& anims) {
    for (const std::string& anim : anims) out += "    visible_on " + Name(anim) + "\n";
}

} // namespace

// Writes the blocks in a fixed order: base_res, animations, total_elements, objects, sprites. A
// count field of 0 or more overrides the real size, so the number in a header line may differ on
// purpose from the entries that follow it.
std::string WriteSpriteAnimation(const SanimFile& file) {
    std::string out;
    if (file.baseWidth > 0.0f && file.baseHeight > 0.0f)
        out += "base_res " + Num(file.baseWidth) + " " + Num(file.baseHeight) + "\n";
    // A given count of 0 is enough to write an empty block, while -1 with no entries leaves the
    // block out. The object and sprite blocks below follow the same rule.
    if (!file.anims.empty() || file.animCount >= 0) {
        const int32_t count = file.animCount >= 0 ? file.animCount : int32_t(file.anims.size());
        out += "animations " + std::to_string(count) + " {\n";
        for (const SanimAnim& anim : file.anims) {
            out += "  anim " + Name(anim.name) + " { mode " + anim.mode + " cycle_time " + Num(anim.cycleTime) +
                   " }\n";
        }
        out += "}\n";
    }
    // This line is written even for an empty file, where it says 0. The default adds the real list
    // sizes, not objectCount and spriteCount, so overriding those does not change the total.
    const int32_t elements = file.totalElements >= 0 ? file.totalElements
                                                      : int32_t(file.objects.size() + file.sprites.size());
    out += "total_elements " + std::to_string(elements) + "\n";
    if (!file.objects.empty() || file.objectCount >= 0) {
        const int32_t count = file.objectCount >= 0 ? file.objectCount : int32_t(file.objects.size());
        out += "objects " + std::to_string(count) + " {\n";
        for (const SanimObject& object : file.objects) {
            out += "  object " + Name(object.name) + " {\n";
            out += "    defaults { pos " + Num(object.x) + " " + Num(object.y) + " size " + Num(object.w) + " " +
                   Num(object.h) + " opacity " + std::to_string(object.opacity) + " visible " +
                   (object.visible ? "1" : "0");
            if (!object.effect.empty()) out += " effect " + Name(object.effect);
            out += " }\n";
            for (const SanimTrack& track : object.tracks) WriteTrack(out, track);
            WriteVisibleOn(out, object.visibleOn);
            out += "  }\n";
        }
        out += "}\n";
    }
    if (!file.sprites.empty() || file.spriteCount >= 0) {
        const int32_t count = file.spriteCount >= 0 ? file.spriteCount : int32_t(file.sprites.size());
        int32_t vertices = file.totalVertices;
        // The default total comes from rows times cols, not from the length of the grid: a 2 x 2
        // and a 3 x 3 sprite give 4 + 9 = 13, whatever vertices they hold.
        if (vertices < 0) {
            vertices = 0;
            for (const SanimSprite& sprite : file.sprites) vertices += sprite.rows * sprite.cols;
        }
        out += "sprites " + std::to_string(count) + " {\n  total_vertices " + std::to_string(vertices) + "\n";
        for (const SanimSprite& sprite : file.sprites) {
            out += "  sprite " + Name(sprite.name) + " {\n";
            out += "    defaults { rows " + std::to_string(sprite.rows) + " cols " + std::to_string(sprite.cols);
            if (!sprite.texture.empty()) out += " texture " + Name(sprite.texture);
            if (!sprite.blend.empty()) out += " blend " + sprite.blend;
            if (sprite.clampX) out += " clampX";
            if (sprite.clampY) out += " clampY";
            out += std::string(" visible ") + (sprite.visible ? "1" : "0");
            // The vertex list sits inside the defaults braces and is left out when the grid is
            // empty. The closing brace of defaults therefore has to come after it.
            if (!sprite.grid.empty()) {
                out += sprite.withColours ? "\n      vertices [" : "\n      vertices_nc [";
                // The data are grouped by component, not by vertex: every x y pair, then every u v
                // pair, then the colours. Four vertices give 8 + 8 + 4 = 20 values, or 16 without
                // colours. Merging these loops would interleave the components and change the
                // format.
                for (const SanimVertex& vertex : sprite.grid) out += " " + Num(vertex.x) + " " + Num(vertex.y);
                for (const SanimVertex& vertex : sprite.grid) out += " " + Num(vertex.u) + " " + Num(vertex.v);
                if (sprite.withColours) {
                    for (const SanimVertex& vertex : sprite.grid) out += " " + Hex(vertex.colour);
                }
                out += " ]";
            }
            out += " }\n";
            for (const SanimTrack& track : sprite.tracks) WriteTrack(out, track);
            WriteVisibleOn(out, sprite.visibleOn);
            out += "  }\n";
        }
        out += "}\n";
    }
    return out;
}

namespace {

// Returning false lets a caller report and leave in one statement. A null error pointer is
// accepted and only drops the message.
bool SourceError(std::string* error, int line, const std::string& message) {
    if (error) *error = "line " + std::to_string(line) + ": " + message;
    return false;
}

// Succeeds only if the number reaches the end of the word, so "12px" is refused. The output is
// overwritten even on failure, which means a caller must not rely on its old value after a false
// result.
bool ToFloat(const std::string& word, float& out) {
    char* end = nullptr;
    out = std::strtof(word.c_str(), &end);
    return !word.empty() && end && *end == 0;
}

bool ToInt(const std::string& word, int64_t& out) {
    char* end = nullptr;
    // Base 0 takes the notation from the prefix: "255" and "0xFF" are the same, and a leading 0
    // means octal, so "010" is 8. The 64-bit result leaves room for a colour such as 0xFFFFFFFF,
    // which does not fit in a signed 32-bit integer.
    out = std::strtoll(word.c_str(), &end, 0);
    return !word.empty() && end && *end == 0;
}

// Splits a track line's values among the components its kind carries.
bool SplitTrackData(SanimTrack& track, const std::vector<std::string>& values, int32_t vertexCount, bool object) {
    // The components are found by searching the kind for parts of its name. The second one depends
    // on the owner: opacities for an object, texture coordinates for a sprite. Colours exist for
    // sprites only.
    const bool hasPos = track.kind.find("_pos") != std::string::npos;
    const bool hasSecond = track.kind.find(object ? "_op" : "_uv") != std::string::npos;
    const bool hasCol = !object && track.kind.find("_col") != std::string::npos;
    const size_t expected = size_t(hasPos) + size_t(hasSecond) + size_t(hasCol);
    // Must come before the counts are indexed below, since it ensures there is one count for each
    // component found in the kind.
    if (track.counts.size() != expected) return false;
    size_t c = 0;
    // The index moves on only for components that are present, so a kind with just "_uv" and
    // "_col" takes its first count for the coordinates and its second for the colours.
    const int64_t np = hasPos ? track.counts[c++] : 0;
    const int64_t n2 = hasSecond ? track.counts[c++] : 0;
    const int64_t nc = hasCol ? track.counts[c++] : 0;
    const int64_t nv = object ? 1 : vertexCount;
    // Each position frame holds an x y pair per vertex, and an object counts as one vertex. A
    // sprite of 4 vertices with counts 2 and 1 for positions and uvs needs 2 * 4 * 2 = 16 plus 1 *
    // 4 * 2 = 8, so 24 values. An object with counts 2 and 2 needs 4 coordinates plus 2 opacities,
    // so 6.
    const int64_t posCount = np * nv * 2;
    const int64_t secondCount = object ? n2 : n2 * nv * 2;
    const int64_t colCount = nc * nv;
    if (int64_t(values.size()) != posCount + secondCount + colCount) return false;
    size_t at = 0;
    // Reads the leading decimal values: positions, and for a sprite the texture coordinates as
    // well. An object's second component is whole numbers, so it is left for the loop below, which
    // carries on from the same index.
    for (int64_t i = 0; i < posCount + (object ? 0 : secondCount); ++i, ++at) {
        float value = 0.0f;
        if (!ToFloat(values[at], value)) return false;
        (i < posCount ? track.positions : track.uvs).push_back(value);
    }
    for (; at < values.size(); ++at) {
        int64_t value = 0;
        if (!ToInt(values[at], value)) return false;
        if (object) {
            track.opacities.push_back(int32_t(value));
        } else {
            track.colours.push_back(uint32_t(value));
        }
    }
    return true;
}

} // namespace

// Reads one line at a time, with each line adding to the latest "sanim" section. The files pointer
// must not be null, and the list is cleared first. Reading stops at the first bad line, and
// whatever was read before it stays in the list, so the result is complete only when true is
// returned.
bool ParseSanimSource(const std::string& text, std::vector<SanimNamedFile>* files, std::string* error) {
    files->clear();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // What the next "visible_on", "track" and "vertex" lines belong to.
    SanimObject* object = nullptr;
    SanimSprite* sprite = nullptr;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        // Skips blank lines and comments, but they have already been counted, so error messages
        // match the line numbers of the text. A '#' starts a comment only at the start of the
        // first word; later in a line it is ordinary text.
        if (w.empty() || w[0][0] == '#') continue;
        const std::string& key = w[0];
        if (key == "sanim") {
            if (w.size() != 2) return SourceError(error, number, "sanim <name>");
            files->push_back({w[1], {}});
            // Clearing both owners keeps a "track" or "visible_on" at the top of a new section
            // from being attached to the last object or sprite of the previous file.
            object = nullptr;
            sprite = nullptr;
            continue;
        }
        // Guards the back() call below, which is undefined on an empty list.
        if (files->empty()) return SourceError(error, number, "\"" + key + "\" before the first \"sanim\"");
        SanimFile& file = files->back().file;
        if (key == "base_res") {
            if (w.size() != 3 || !ToFloat(w[1], file.baseWidth) || !ToFloat(w[2], file.baseHeight))
                return SourceError(error, number, "base_res <width> <height>");
        } else if (key == "anim") {
            SanimAnim anim;
            if (w.size() != 4 || !ToFloat(w[3], anim.cycleTime))
                return SourceError(error, number, "anim <name> <looped|once> <cycle seconds>");
            anim.name = w[1];
            anim.mode = w[2];
            file.anims.push_back(anim);
        } else if (key == "object") {
            SanimObject made;
            // The optional seventh word replaces this default, so an object line without it is
            // fully opaque.
            int64_t opacity = 255;
            if ((w.size() != 6 && w.size() != 7) || !ToFloat(w[2], made.x) || !ToFloat(w[3], made.y) ||
                !ToFloat(w[4], made.w) || !ToFloat(w[5], made.h) || (w.size() == 7 && !ToInt(w[6], opacity)))
                return SourceError(error, number, "object <name> <x> <y> <w> <h> [opacity]");
            made.name = w[1];
            made.opacity = int32_t(opacity);
            file.objects.push_back(made);
            // The address is taken after the push because growing the vector may move its
            // elements, which would leave an earlier pointer dangling. Clearing the sprite keeps
            // at most one owner set, which the choices between object and sprite further down
            // depend on.
            object = &file.objects.back();
            sprite = nullptr;
        } else if (key == "sprite") {
            SanimSprite made;
            int64_t rows = 0;
            int64_t cols = 0;
            if ((w.size() != 5 && w.size() != 6) || !ToInt(w[3], rows) || !ToInt(w[4], cols))
                return SourceError(error, number, "sprite <name> <texture> <rows> <cols> [blend]");
            made.name = w[1];
            made.texture = w[2];
            made.rows = int32_t(rows);
            made.cols = int32_t(cols);
            if (w.size() == 6) made.blend = w[5];
            file.sprites.push_back(made);
            sprite = &file.sprites.back();
            object = nullptr;
        } else if (key == "vertex") {
            SanimVertex vertex;
            int64_t colour = 0;
            // The owner test comes first, so a vertex line after an object is refused: starting an
            // object clears the sprite pointer.
            if (!sprite || w.size() != 6 || !ToFloat(w[1], vertex.x) || !ToFloat(w[2], vertex.y) ||
                !ToFloat(w[3], vertex.u) || !ToFloat(w[4], vertex.v) || !ToInt(w[5], colour))
                return SourceError(error, number, "vertex <x> <y> <u> <v> <colour> after a sprite");
            vertex.colour = uint32_t(colour);
            sprite->grid.push_back(vertex);
        } else if (key == "visible_on") {
            if ((!object && !sprite) || w.size() != 2)
                return SourceError(error, number, "visible_on <anim> after an object or a sprite");
            (object ? object->visibleOn : sprite->visibleOn).push_back(w[1]);
        } else if (key == "track") {
            // track <anim> <kind> <counts...> : <values...>
            SanimTrack track;
            size_t i = 3;
            std::vector<std::string> values;
            bool ok = (object || sprite) && w.size() >= 4;
            if (ok) {
                track.anim = w[1];
                track.kind = w[2];
                // Gathers the counts up to a ":" that stands as its own word; "2:" would be read
                // as a count and fail. After a bad count the loop still runs on, but the flag
                // stays false and the line is refused below.
                for (; i < w.size() && w[i] != ":"; ++i) {
                    int64_t count = 0;
                    ok = ok && ToInt(w[i], count);
                    track.counts.push_back(int32_t(count));
                }
                // Reaching the end of the line means there was no ":" at all. Checking this first
                // also keeps the iterator in the next step within the list.
                ok = ok && i < w.size();
                if (ok) values.assign(w.begin() + std::ptrdiff_t(i) + 1, w.end());
            }
            if (!ok) return SourceError(error, number, "track <anim> <kind> <counts> : <values> after an object or a sprite");
            // A sprite's size comes from its own line, which precedes its tracks, so the number of
            // values per frame is already known here. The track is stored only after its values
            // have been split.
            if (!SplitTrackData(track, values, sprite ? sprite->rows * sprite->cols : 1, object != nullptr))
                return SourceError(error, number, "the values do not match the kind's counts");
            (object ? object->tracks : sprite->tracks).push_back(track);
        } else {
            return SourceError(error, number, "unknown keyword \"" + key + "\"");
        }
    }
    return true;
}

} // namespace kyv::uigen

namespace kyv::uigen {

std::string QuotePath(const std::string& path) {
    std::string out = "\"";
    // A quote or line break left in would end the token early. Backslashes pass through unchanged,
    // so "ui\new.tga" keeps its single backslash, where QuoteString would double it.
    for (const char c : path)
        if (c != '"' && c != '\n' && c != '\r') out += c;
    return out + "\"";
}

std::string QuoteString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast matters where char is signed: bytes from 0x80 would be negative, compare
            // below 0x20 and be escaped, which would break up UTF-8 text. With it, byte 0x01
            // becomes \x01 and 0xC3 passes as it is.
            if ((unsigned char)c < 0x20 || c == 0x7F) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\x%02X", unsigned((unsigned char)c));
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// An empty text still produces a pair of quotes, so every line keeps its two tokens.
std::string WriteStrings(const std::vector<UiGenString>& strings) {
    std::string out;
    for (const UiGenString& entry : strings)
        out += QuoteString(entry.name) + " " + QuoteString(entry.text) + "\n";
    return out;
}

std::string WriteTextures(const std::vector<UiGenTexture>& textures) {
    std::string out;
    for (const UiGenTexture& texture : textures) {
        out += "Texture\n{\n    name " + ResourceName(texture.name) + "\n    fileName " +
               QuotePath(texture.fileName) + "\n";
        if (texture.wrapHorz) out += "    wrapHorz 1\n";
        if (texture.wrapVert) out += "    wrapVert 1\n";
        // The four numbers share one pair of quotes so that they stay a single value, for example
        // "0 32 128 32" for the second row of a button atlas with rows 32 pixels high.
        if (texture.rect) {
            const UiGenPixelRect& r = *texture.rect;
            out += "    rect " +
                   QuoteString(Num(r.x) + " " + Num(r.y) + " " + Num(r.width) + " " + Num(r.height)) + "\n";
        }
        if (texture.dontSpew) out += "    dontSpew 1\n";
        out += "}\n";
    }
    return out;
}

std::string WriteDynTextures(const std::vector<UiGenDynTexture>& textures) {
    std::string out;
    for (const UiGenDynTexture& texture : textures) {
        out += "DynTexture\n{\n    name " + ResourceName(texture.name) + "\n    size " +
               QuoteString(std::to_string(texture.width) + " " + std::to_string(texture.height)) + "\n}\n";
    }
    return out;
}

// The sizes and innerBg are written even when they are zero, unlike the pieces, which are skipped
// when empty.
std::string WriteFrames(const std::vector<UiGenBorderFrame>& frames) {
    std::string out;
    for (const UiGenBorderFrame& frame : frames) {
        out += "Frame " + ResourceName(frame.name) + "\n{\n    class " + ResourceName(frame.className) + "\n";
        out += "    borderWidth " + Num(frame.borderWidth) + "\n";
        out += "    borderVisWidth " + Num(frame.borderVisWidth) + "\n";
        out += "    cornerSize " + Num(frame.cornerSize) + "\n";
        out += std::string("    innerBg ") + (frame.innerBg ? "1" : "0") + "\n";
        // A piece is matched to its key by position alone, so the array must keep the order of
        // kPieceKeys: index 0 is cornerLT and index 8 is background.
        for (size_t i = 0; i < frame.pieces.size(); ++i) {
            if (frame.pieces[i].empty()) continue;
            out += std::string("    ") + UiGenBorderFrame::kPieceKeys[i] + " " +
                   ResourceName(frame.pieces[i]) + "\n";
        }
        out += "}\n";
    }
    return out;
}

// Size and spot are each written as two bare numbers, not as the single quoted value that texture
// rects and dynamic texture sizes use.
std::string WriteCursors(const std::vector<UiGenCursor>& cursors) {
    std::string out;
    for (const UiGenCursor& cursor : cursors) {
        out += "Cursor\n{\n    name " + ResourceName(cursor.name) + "\n    texture " +
               ResourceName(cursor.texture) + "\n    size " + Num(cursor.width) + " " + Num(cursor.height) +
               "\n    spot " + Num(cursor.spotX) + " " + Num(cursor.spotY) + "\n    numFrames " +
               std::to_string(cursor.numFrames) + "\n    fps " + Num(cursor.fps) + "\n}\n";
    }
    return out;
}

std::string WriteObjectList(const std::vector<std::string>& descriptionPaths) {
    std::string out;
    for (const std::string& path : descriptionPaths) out += QuoteString(path) + "\n";
    return out;
}

// The name goes out without quotes or escapes, so one that is not a plain name token changes how
// the line reads.
std::string WriteColors(const std::vector<UiGenColor>& colours) {
    std::string out;
    for (const UiGenColor& colour : colours) out += colour.name + " = " + Hex(colour.argb) + "\n";
    return out;
}

std::string WriteEffects(const std::vector<UiGenEffect>& effects) {
    std::string out;
    for (const UiGenEffect& effect : effects) {
        out += "Effect\n{\n    name " + QuoteString(effect.name) + "\n    fileName " +
               QuotePath(effect.fileName) + "\n    aspectDependent " +
               (effect.aspectDependent ? "true" : "false") + "\n}\n";
    }
    return out;
}

std::vector<UiGenSample> UiResourceSamples() {
    UiGenBorderFrame frame;
    frame.name = "panel";
    frame.borderWidth = 16.0f;
    frame.borderVisWidth = 12.0f;
    frame.cornerSize = 16.0f;
    frame.innerBg = true;
    // Listed in kPieceKeys order, corners first, then the sides from left round to bottom, then
    // the background. Swapping two names would put the pictures on the wrong sides without any
    // error here.
    frame.pieces = {"frame_lt", "frame_rt", "frame_lb", "frame_rb", "frame_l",
                    "frame_t",  "frame_r",  "frame_b",  "frame_bg"};
    // The entries exercise the optional paths of the writers: escaped quotes, a backslash and a
    // line feed, an empty text, set and unset wrap flags, a texture with a rect, cursors with
    // several frames and with one, and both values of aspectDependent.
    return {
        {"string.txt", "STRING",
         WriteStrings({{"STR_TITLE", "Start"}, {"STR_QUOTE", "say \"yes\"\\no\n"}, {"STR_EMPTY", ""}})},
        {"texture.txt", "TEXTURE",
         WriteTextures({{"panel", "textures/ui/panel.tga", false, false, std::nullopt, false},
                        {"tiled", "textures/ui/panel.tga", true, true, std::nullopt, true},
                        {"button_focused", "textures/ui/buttons.tga", false, false,
                         UiGenPixelRect{0.0f, 32.0f, 128.0f, 32.0f}, false}})},
        {"dyntexture.txt", "DYN_TEXTURE", WriteDynTextures({{"preview", 256, 128}})},
        {"frame.txt", "FRAME", WriteFrames({frame})},
        {"cursor.txt", "CURSOR",
         WriteCursors({{"default", "cur_arrow", 32.0f, 32.0f, 1.0f, 1.0f, 3, 8.0f},
                       {"wait", "cur_wait", 32.0f, 32.0f, 16.0f, 16.0f, 1, 0.0f}})},
        {"obj.txt", "OBJ", WriteObjectList({"UI.StartScreen", "UI.PausePanel"})},
        {"prototype.txt", "PROTOTYPE", WriteObjectList({"UI.MsgBox"})},
        {"color.txt", "COLOR", WriteColors({{"menu_text", 0xFFF0E6C8u}, {"menu_shadow", 0x80000000u}})},
        {"effect.txt", "EFFECT",
         WriteEffects({{"menu_glow", "ui/effects/menu_glow.sanim", true},
                       {"plain", "ui/effects/menu_glow.sanim", false}})},
    };
}

bool WriteUiResourceSamples(const std::string& folder) {
    std::error_code ignored;
    // The error code overload does not report failure by throwing a filesystem error. The code can
    // be ignored because a folder that could not be made shows up below, when the file in it fails
    // to open.
    std::filesystem::create_directories(folder, ignored);
    for (const UiGenSample& sample : UiResourceSamples()) {
        // Binary mode keeps each line feed as one byte on Windows too, so the files match the
        // built text exactly. Existing files of the same name are replaced.
        std::ofstream out(std::filesystem::path(folder) / sample.fileName,
                          std::ios::binary | std::ios::trunc);
        // A stream that failed to open also fails this write, so one test covers both cases.
        // Returning here leaves the samples already written in the folder.
        if (!out.write(sample.text.data(), std::streamsize(sample.text.size()))) return false;
    }
    return true;
}

} // namespace kyv::uigen
