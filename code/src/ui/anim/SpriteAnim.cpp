/*
 * Builds a SpriteAnimData from tokenized text and looks up its animations, objects and sprites by
 * name. Both entry points clear the target and store its names and texture source, then run one
 * SanimReader over the loaded text. The reader takes the sections in a fixed order because each
 * needs the earlier ones: the resolution gives the scale, the sorted animations resolve later
 * references, and the element total sizes the track table that objects and sprites fill. A failed
 * read leaves the data partly filled, with the texture source still stored so that a later Release
 * can give back the textures acquired so far.
 */
#include "ui/anim/SpriteAnim.h"

#include <algorithm>
#include <cstring>

#include "core/Lexan.h"
#include "ui/UiHelpers.h"

namespace kyv {

namespace {

// Floor for cycle times: a zero, a negative number or a token that is no number still ends up
// above zero.
constexpr float kSanimMinCycleTime = 0.000001f;

// Compares a name field with a text, bytes unsigned.
template <uint32_t N>
int SanimCompareName(const FixedString<N>& name, const char* text) {
    // The sign steers SanimFindByName: a negative result means the name sorts before the text, so
    // this order must agree with the operator< used by the sorts.
    return name.Compare(0, name.Length(), text, uint32_t(std::strlen(text)));
}

// Reads one token as a name into out; false at the end of the text or when
// the token does not fit the field.
template <uint32_t N>
bool SanimReadName(Lexan& lexan, FixedString<N>& out) {
    LexanToken token;
    // A name of exactly N characters is accepted. A longer one fails the read instead of being cut
    // short, and out is then left untouched.
    if (!lexan.ReadToken(token) || token.Length() > N) return false;
    out.Assign(token.m_begin, token.m_begin + token.Length());
    return true;
}

// An integer count; false for another token, below 0 or above max.
bool SanimReadCount(Lexan& lexan, uint32_t max, uint32_t& out) {
    LexanToken token;
    int32_t value = 0;
    if (!lexan.ReadToken(token) || !token.ParseInt(value)) return false;
    // The sign is tested first, so the cast sees only values from 0 up. Callers that store the
    // count in a uint8_t rely on max to keep it in range.
    if (value < 0 || uint32_t(value) > max) return false;
    out = uint32_t(value);
    return true;
}

// One token read as an integer (a real one truncated, any other token 0).
bool SanimReadInt(Lexan& lexan, int32_t& out) {
    LexanToken token;
    if (!lexan.ReadToken(token)) return false;
    out = token.GetInt();
    return true;
}

// The reading state of one file.
class SanimReader {
public:
    // Keeps references only, so the tokenizer, the texture source and the data must outlive the
    // reader.
    SanimReader(Lexan& lexan, SpriteTextureSource& textures, SpriteAnimData& data)
        : m_lexan(lexan), m_textures(textures), m_data(data) {}

    bool Read();

private:
    bool ReadResolution();
    bool ReadAnimations();
    bool ReadAnimEntry(SpriteAnimDesc& desc);
    bool ReadObjects();
    bool ReadObjectEntry(uint32_t index);
    bool ReadObjectDefaults(SpriteObjectDef& object);
    bool ReadSprites();
    bool ReadSpriteEntry(uint32_t index);
    bool ReadSpriteDefaults(SpriteDef& sprite);
    bool ReadGrid(SpriteDef& sprite, bool withColours);
    // "anim" or "visible_on": the declared animation of the next name.
    SpriteAnimDesc* ReadAnimRef();
    // Reads a position or size in the file's own resolution and converts it to 1024 x 768 units.
    // Texture coordinates must not go through here, as they do not depend on the resolution.
    bool ReadPair(float& x, float& y) {
        if (!m_lexan.ReadFloat(x) || !m_lexan.ReadFloat(y)) return false;
        x *= m_scaleX;
        y *= m_scaleY;
        return true;
    }
    // The next token, which the caller may push back; false at the end.
    bool Next(LexanToken& token) { return m_lexan.ReadToken(token); }

    Lexan& m_lexan;
    SpriteTextureSource& m_textures;
    SpriteAnimData& m_data;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    // Grids are laid end to end in the shared vertex pool, in file order. This moves on only once
    // a defaults block has been read completely and its grid is known to fit.
    uint32_t m_nextVertex = 0; // the pool's running position
};

// The base resolution, animations, objects and sprites may each be absent, but "total_elements" is
// required even when its count is 0.
bool SanimReader::Read() {
    if (!ReadResolution()) return false;
    if (!ReadAnimations()) return false;

    LexanToken token;
    uint32_t elements = 0;
    if (!Next(token) || !token.Equals("total_elements")) return false;
    if (!SanimReadCount(m_lexan, SpriteAnimData::kMaxElements, elements)) return false;
    m_data.elementCount = uint8_t(elements);
    // One track per animation and element, in rows by animation id. Within a row the objects come
    // first and the sprites follow, so 2 animations and 5 elements make 10 tracks.
    m_data.tracks.resize(size_t(m_data.animationCount) * elements);

    if (!ReadObjects()) return false;
    return ReadSprites();
}

bool SanimReader::ReadResolution() {
    LexanToken token;
    float width = 0.0f;
    float height = 0.0f;
    const bool any = Next(token);
    if (any && token.Equals("base_res")) {
        // A resolution of no size would scale every coordinate to infinity.
        if (!m_lexan.ReadFloat(width) || !m_lexan.ReadFloat(height)) return false;
        // Written as negated comparisons so that a NaN is refused along with zero and negative
        // sizes.
        if (!(width > 0.0f) || !(height > 0.0f)) return false;
    } else {
        // The token belongs to the next section, which has to see it again. At the end of the text
        // there is nothing to push back.
        if (any) m_lexan.UnreadToken(token);
        NearestReferenceScreen(DisplayAspectRatio(), width, height);
    }
    // Scales file coordinates to 1024 x 768. With "base_res 2048 1536" both factors are 0.5, so a
    // position of 200, 100 is stored as 100, 50.
    m_scaleX = 1024.0f / width;
    m_scaleY = 768.0f / height;
    return true;
}

bool SanimReader::ReadAnimations() {
    LexanToken token;
    if (!Next(token)) return false;
    if (!token.Equals("animations")) {
        m_lexan.UnreadToken(token);
        return true;
    }
    uint32_t count = 0;
    if (!SanimReadCount(m_lexan, SpriteAnimData::kMaxAnimations, count)) return false;
    m_data.animationCount = uint8_t(count);
    m_data.animations.resize(count);
    // The id is the animation's place in the file and its row in the track table. It is fixed here
    // because the sort below moves the entries, after which an index into the vector no longer
    // names the row.
    for (uint32_t i = 0; i < count; ++i) m_data.animations[i].id = int32_t(i);

    uint32_t filled = 0;
    for (;;) {
        if (!Next(token)) return false;
        if (token.IsChar('}')) break;
        if (!token.Equals("anim")) continue; // the opening brace, stray tokens
        // Keeps the index below inside the resized vector. Fewer entries than declared are
        // accepted; the rest keep their defaults and their ids.
        if (filled == count) return false;   // more entries than declared
        if (!ReadAnimEntry(m_data.animations[filled])) return false;
        ++filled;
    }
    // Must happen before objects and sprites are read, since their "anim" and "visible_on"
    // references are resolved by binary search over this order.
    std::stable_sort(m_data.animations.begin(), m_data.animations.end(),
                     [](const SpriteAnimDesc& a, const SpriteAnimDesc& b) { return a.name < b.name; });
    return true;
}

// Consumes everything up to the closing brace. Tokens it does not know are skipped one at a time,
// so their arguments are passed over in the same way.
bool SanimReader::ReadAnimEntry(SpriteAnimDesc& desc) {
    if (!SanimReadName(m_lexan, desc.name)) return false;
    LexanToken token;
    if (!m_lexan.SkipToken()) return false; // the opening brace
    for (;;) {
        if (!Next(token)) return false;
        if (token.IsChar('}')) return true;
        if (token.Equals("mode")) {
            if (!Next(token)) return false;
            // Only "looped" selects looping; any other word means the animation plays once.
            desc.mode = token.Equals("looped") ? SpriteAnimDesc::kLooped : SpriteAnimDesc::kOnce;
        } else if (token.Equals("cycle_time")) {
            if (!Next(token)) return false;
            const float seconds = token.GetFloat(); // 0 for a token that is no number
            desc.cycleTime = seconds < kSanimMinCycleTime ? kSanimMinCycleTime : seconds;
        }
    }
}

SpriteAnimDesc* SanimReader::ReadAnimRef() {
    FixedString<59> name;
    // An empty name is refused because an animation that was declared but never described can have
    // one too, and must not be matched.
    if (!SanimReadName(m_lexan, name) || name.IsEmpty()) return nullptr;
    const SpriteAnimDesc* desc = FindAnimByName(m_data, name.c_str());
    // The cast is sound because m_data is not const here; the lookup only adds const for outside
    // callers. Callers need write access to set the visibility masks.
    return const_cast<SpriteAnimDesc*>(desc);
}

bool SanimReader::ReadObjects() {
    LexanToken token;
    if (!Next(token)) return true; // nothing after "total_elements"
    if (!token.Equals("objects")) {
        m_lexan.UnreadToken(token);
        return true;
    }
    uint32_t count = 0;
    if (!SanimReadCount(m_lexan, SpriteAnimData::kMaxObjects, count)) return false;
    // Object indices double as columns of the track table, so there can be no more objects than
    // elements.
    if (count > m_data.elementCount) return false;
    m_data.objectCount = uint8_t(count);
    m_data.objects.resize(count);
    if (!m_lexan.SkipToken()) return false; // the opening brace

    uint32_t filled = 0;
    for (;;) {
        if (!Next(token)) return false;
        if (token.IsChar('}')) break;
        if (!token.Equals("object")) continue;
        if (filled == count) return false;
        if (!ReadObjectEntry(filled)) return false;
        ++filled;
    }
    // Only this index table is sorted. The objects stay in file order because their index is also
    // their track column and their bit in the animation masks.
    for (uint32_t i = 0; i < count; ++i) m_data.objectsByName[i] = uint8_t(i);
    std::stable_sort(m_data.objectsByName, m_data.objectsByName + count,
                     [this](uint8_t a, uint8_t b) { return m_data.objects[a].name < m_data.objects[b].name; });
    return true;
}

// An "anim" block both fills a track and marks the object in that animation's mask, while
// "visible_on" marks the mask alone and leaves the track as it was.
bool SanimReader::ReadObjectEntry(uint32_t index) {
    SpriteObjectDef& object = m_data.objects[index];
    if (!SanimReadName(m_lexan, object.name)) return false;
    if (!m_lexan.SkipToken()) return false; // the opening brace
    LexanToken token;
    for (;;) {
        if (!Next(token)) return false;
        if (token.IsChar('}')) return true;
        if (token.Equals("defaults")) {
            if (!ReadObjectDefaults(object)) return false;
        } else if (token.Equals("anim")) {
            SpriteAnimDesc* anim = ReadAnimRef();
            if (!anim) return false;
            // The row comes from the id, not from the sorted position. With 3 elements, animation
            // id 2 and object 1 this is track 2 * 3 + 1 = 7.
            SpriteTrack& track = m_data.tracks[size_t(anim->id) * m_data.elementCount + index];
            if (!ReadSpriteTrackKind(track, m_lexan, true, 1, m_scaleX, m_scaleY)) return false;
            anim->objectMask |= 1u << index;
        } else if (token.Equals("visible_on")) {
            SpriteAnimDesc* anim = ReadAnimRef();
            if (!anim) return false;
            anim->objectMask |= 1u << index;
        }
    }
}

bool SanimReader::ReadObjectDefaults(SpriteObjectDef& object) {
    if (!m_lexan.SkipToken()) return false; // the opening brace
    LexanToken token;
    int32_t value = 0;
    for (;;) {
        if (!Next(token)) return false;
        if (token.IsChar('}')) return true;
        if (token.Equals("pos")) {
            if (!ReadPair(object.x, object.y)) return false;
        } else if (token.Equals("size")) {
            if (!ReadPair(object.w, object.h)) return false;
        } else if (token.Equals("opacity")) {
            if (!SanimReadInt(m_lexan, value)) return false;
            object.opacity = uint8_t(value);
        } else if (token.Equals("visible")) {
            if (!SanimReadInt(m_lexan, value)) return false;
            // Any non-zero integer counts as visible; a token that is no number reads as 0 and
            // hides the object.
            object.visible = value != 0;
        } else if (token.Equals("effect")) {
            if (!SanimReadName(m_lexan, object.effect)) return false;
        }
    }
}

bool SanimReader::ReadSprites() {
    LexanToken token;
    // A text that ends after the objects is complete, with no sprites and an empty vertex pool.
    if (!Next(token)) return true;
    if (!token.Equals("sprites")) {
        m_lexan.UnreadToken(token);
        return true;
    }
    uint32_t count = 0;
    if (!SanimReadCount(m_lexan, SpriteAnimData::kMaxSprites, count)) return false;
    // Sprites take the columns after the objects, so both together must fit the element total:
    // with 5 elements and 3 objects, at most 2 sprites are accepted.
    if (m_data.objectCount + count > m_data.elementCount) return false;
    m_data.spriteCount = uint8_t(count);
    m_data.sprites.resize(count);
    if (!m_lexan.SkipToken()) return false; // the opening brace

    uint32_t vertices = 0;
    // The vertex total has to come directly after the brace, because the pool must have its size
    // before a grid is written into it.
    if (!Next(token) || !token.Equals("total_vertices")) return false;
    if (!SanimReadCount(m_lexan, SpriteAnimData::kMaxVertices, vertices)) return false;
    m_data.vertexCount = vertices;
    m_data.vertices.resize(vertices);

    uint32_t filled = 0;
    for (;;) {
        if (!Next(token)) return false;
        if (token.IsChar('}')) break;
        if (!token.Equals("sprite")) continue;
        if (filled == count) return false;
        if (!ReadSpriteEntry(filled)) return false;
        ++filled;
    }
    // Every sprite needs its texture: one without an entry has none.
    if (filled != count) return false;
    // As with the objects, the sprites keep their file order, which ties them to track columns and
    // mask bits, and only the index table is sorted.
    for (uint32_t i = 0; i < count; ++i) m_data.spritesByName[i] = uint8_t(i);
    std::stable_sort(m_data.spritesByName, m_data.spritesByName + count,
                     [this](uint8_t a, uint8_t b) { return m_data.sprites[a].name < m_data.sprites[b].name; });
    return true;
}

bool SanimReader::ReadSpriteEntry(uint32_t index) {
    SpriteDef& sprite = m_data.sprites[index];
    if (!SanimReadName(m_lexan, sprite.name)) return false;
    if (!m_lexan.SkipToken()) return false; // the opening brace
    // The sprite's column in the track table, counted from the end of the objects: sprite 1 after
    // 3 objects is element 4. The mask bit below uses the plain sprite index instead.
    const uint32_t element = m_data.objectCount + index;
    LexanToken token;
    for (;;) {
        if (!Next(token)) return false;
        if (token.IsChar('}')) break;
        if (token.Equals("defaults")) {
            if (!ReadSpriteDefaults(sprite)) return false;
        } else if (token.Equals("anim")) {
            SpriteAnimDesc* anim = ReadAnimRef();
            if (!anim) return false;
            SpriteTrack& track = m_data.tracks[size_t(anim->id) * m_data.elementCount + element];
            // The track is read for the grid size known at this moment, so a defaults block that
            // sets rows or cols belongs before the sprite's "anim" blocks.
            if (!ReadSpriteTrackKind(track, m_lexan, false, sprite.VertexCount(), m_scaleX, m_scaleY)) return false;
            anim->spriteMask |= 1u << index;
        } else if (token.Equals("visible_on")) {
            SpriteAnimDesc* anim = ReadAnimRef();
            if (!anim) return false;
            anim->spriteMask |= 1u << index;
        }
    }
    if (sprite.texture < 0) return false;
    // A track read before the grid changed size would write past the
    // sprite's vertices.
    for (uint32_t a = 0; a < m_data.animationCount; ++a) {
        // Walks this sprite's column through every animation row. A track read for 4 vertices on a
        // sprite that ended up with 9 fails the file here.
        const SpriteTrack& track = m_data.tracks[size_t(a) * m_data.elementCount + element];
        if (track.IsAnimated() && track.GetVertexCount() != sprite.VertexCount()) return false;
    }
    return true;
}

bool SanimReader::ReadSpriteDefaults(SpriteDef& sprite) {
    if (!m_lexan.SkipToken()) return false; // the opening brace
    // The place in the pool is claimed up front because "vertices" inside the block writes
    // straight to it. A further defaults block for the same sprite takes a fresh range.
    sprite.firstVertex = m_nextVertex;
    bool clampX = false;
    bool clampY = false;
    LexanToken token;
    int32_t value = 0;
    uint32_t size = 0;
    for (;;) {
        if (!Next(token)) return false;
        if (token.IsChar('}')) break;
        if (token.Equals("rows") || token.Equals("cols")) {
            const bool rows = token.Equals("rows");
            // 255 is the largest value the uint8_t fields hold, and 0 is refused because a grid
            // needs at least one row and one column.
            if (!SanimReadCount(m_lexan, 255, size) || size == 0) return false;
            (rows ? sprite.rows : sprite.cols) = uint8_t(size);
        } else if (token.Equals("texture")) {
            PathString name;
            if (!SanimReadName(m_lexan, name)) return false;
            // A repeated "texture" replaces the earlier one, whose reference has to be given back
            // first or it would never be released.
            if (sprite.texture >= 0) m_textures.Release(sprite.texture);
            sprite.texture = m_textures.Acquire(name.c_str());
            // The negative handle stays in the sprite, which tells Release that there is nothing
            // to give back.
            if (sprite.texture < 0) return false;
        } else if (token.Equals("blend")) {
            if (!Next(token)) return false;
            // Any other word is consumed and leaves the blend mode as it was.
            if (token.Equals("color_add")) sprite.blend = SpriteDef::kBlendAdd;
            if (token.Equals("modulate")) sprite.blend = SpriteDef::kBlendModulate;
        } else if (token.Equals("clampX")) {
            clampX = true;
        } else if (token.Equals("clampY")) {
            clampY = true;
        } else if (token.Equals("visible")) {
            if (!SanimReadInt(m_lexan, value)) return false;
            sprite.visible = value != 0;
        } else if (token.Equals("vertices") || token.Equals("vertices_nc")) {
            // The number of values read depends on rows and cols, so these must already have been
            // set when the grid is reached.
            if (!ReadGrid(sprite, token.Equals("vertices"))) return false;
        }
    }
    // The grid takes its place in the pool, which must hold it.
    if (uint64_t(sprite.firstVertex) + sprite.VertexCount() > m_data.vertexCount) return false;
    // The range is used up even when the block lists no vertices: a grid of 4 starting at 8 moves
    // the next one to 12.
    m_nextVertex = sprite.firstVertex + sprite.VertexCount();
    // Applied only after the block is closed, since the clamp words may come before the texture
    // they concern.
    if ((clampX || clampY) && sprite.texture >= 0) m_textures.SetAddressing(sprite.texture, clampX, clampY);
    return true;
}

// Reads three runs one after the other: all positions, all texture coordinates, then all colours
// if the block has them. The values of one vertex are therefore not next to each other in the
// text.
bool SanimReader::ReadGrid(SpriteDef& sprite, bool withColours) {
    const uint32_t count = sprite.VertexCount();
    // Tested before any write, as the final test in ReadSpriteDefaults comes too late to protect
    // the pool. The 64-bit sum cannot wrap around.
    if (uint64_t(sprite.firstVertex) + count > m_data.vertexCount) return false;
    SpriteVertex* grid = m_data.vertices.data() + sprite.firstVertex;
    if (!m_lexan.SkipToken()) return false; // the opening bracket
    for (uint32_t i = 0; i < count; ++i) {
        if (!ReadPair(grid[i].x, grid[i].y)) return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        float u = 0.0f;
        float v = 0.0f;
        if (!m_lexan.ReadFloat(u) || !m_lexan.ReadFloat(v)) return false;
        grid[i].u = SpriteUvUnits(u);
        grid[i].v = SpriteUvUnits(v);
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Without colours each vertex gets -1, which is 0xFFFFFFFF as an unsigned word, so all
        // bits are set.
        int32_t colour = -1;
        if (withColours && !SanimReadInt(m_lexan, colour)) return false;
        grid[i].colour = uint32_t(colour);
    }
    return m_lexan.SkipToken(); // the closing bracket
}

// Reads the loaded text and clears the tokenizer.
bool SanimReadLoaded(Lexan& lexan, SpriteTextureSource& textures, SpriteAnimData& data) {
    SanimReader reader(lexan, textures, data);
    // A preprocessor error ends the text early: what was read is not the file.
    const bool ok = reader.Read() && lexan.GetErrorCount() == 0;
    lexan.Clear();
    return ok;
}

// Releases the data and sets its names; false when a name does not fit.
bool SanimStartData(const char* name, const char* fileName, SpriteTextureSource& textures, SpriteAnimData& data) {
    // Gives back the textures of an earlier load and clears both names. The name arguments must
    // therefore not point into data, as they would be emptied before they are copied.
    data.Release();
    if (!name || !fileName) return false;
    if (std::strlen(name) > data.name.Capacity() || std::strlen(fileName) > data.fileName.Capacity()) return false;
    data.name = name;
    data.fileName = fileName;
    // Stored before anything is read, so that Release can return textures even when the read stops
    // halfway.
    data.textures = &textures;
    return true;
}

// Binary search over the half-open range from lo to hi, which must be sorted by name. The key
// function lets it serve both the sorted animations and the sorted index tables. Among equal names
// it returns whichever it meets first: with three equal entries that is the middle one. An empty
// range gives null without touching first.
template <class T, class Key>
const T* SanimFindByName(const T* first, size_t count, const char* name, Key key) {
    size_t lo = 0;
    size_t hi = count;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = SanimCompareName(key(first[mid]), name);
        if (c == 0) return &first[mid];
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return nullptr;
}

} // namespace

void SpriteAnimData::Init() {
    Release();
}

// Can be called repeatedly: the textures go back first, while the sprites still hold their
// handles, and the source is nulled at the end. The texture source must still be alive at this
// point if one is stored.
void SpriteAnimData::Release() {
    if (textures) {
        for (SpriteDef& sprite : sprites) {
            if (sprite.texture >= 0) textures->Release(sprite.texture);
            sprite.texture = -1;
        }
    }
    name.Clear();
    fileName.Clear();
    objectCount = spriteCount = elementCount = animationCount = 0;
    objects.clear();
    sprites.clear();
    animations.clear();
    tracks.clear();
    std::memset(objectsByName, 0, sizeof objectsByName);
    std::memset(spritesByName, 0, sizeof spritesByName);
    vertices.clear();
    vertexCount = 0;
    textures = nullptr;
}

// Whatever data held before is gone even when this fails. If the file cannot be loaded, data keeps
// the new names but has no elements.
bool ReadSpriteAnimation(const char* name, const char* fileName, SpriteTextureSource& textures,
                         SpriteAnimData& data) {
    if (!SanimStartData(name, fileName, textures, data)) return false;
    Lexan lexan;
    if (!lexan.LoadFile(fileName, LEXAN_PATH_NAMES)) return false;
    return SanimReadLoaded(lexan, textures, data);
}

// Same path as ReadSpriteAnimation with the text taken from memory; fileName is still required,
// and a null one fails before anything is loaded.
bool ReadSpriteAnimationText(const char* name, const char* fileName, const char* text, size_t size,
                             SpriteTextureSource& textures, SpriteAnimData& data) {
    if (!SanimStartData(name, fileName, textures, data)) return false;
    Lexan lexan;
    if (!lexan.LoadMemory(text, size, fileName, LEXAN_PATH_NAMES)) return false;
    return SanimReadLoaded(lexan, textures, data);
}

// The pointer leads into data.animations and is good only until the data is released or read
// again. To reach an animation's tracks use its id, not its position in the vector.
const SpriteAnimDesc* FindAnimByName(const SpriteAnimData& data, const char* name) {
    if (!name) return nullptr;
    return SanimFindByName(data.animations.data(), data.animations.size(), name,
                            [](const SpriteAnimDesc& desc) -> const FixedString<59>& { return desc.name; });
}

// The search runs over the sorted index table, but the answer is the object's index in file order,
// which is also its track column. A null name gives kNotFound.
uint8_t FindObjectByName(const SpriteAnimData& data, const char* name) {
    if (!name) return SpriteAnimData::kNotFound;
    const uint8_t* found = SanimFindByName(data.objectsByName, data.objectCount, name,
                                            [&data](uint8_t i) -> const FixedString<59>& { return data.objects[i].name; });
    return found ? *found : SpriteAnimData::kNotFound;
}

// The answer is an index into data.sprites; add objectCount to get the sprite's track column.
uint8_t FindSpriteByName(const SpriteAnimData& data, const char* name) {
    if (!name) return SpriteAnimData::kNotFound;
    const uint8_t* found = SanimFindByName(data.spritesByName, data.spriteCount, name,
                                            [&data](uint8_t i) -> const FixedString<59>& { return data.sprites[i].name; });
    return found ? *found : SpriteAnimData::kNotFound;
}

} // namespace kyv
