#pragma once
// Writers of the UI's data files, shared by the tests and the fuzz seeds.
// Pure text building: no file access except WriteUiResourceSamples.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyv::uigen {

// One item of a UI resource list. An empty field leaves its key out.
struct UiGenListItem {
    std::string fileName;     // written as it is; quoted when it holds a blank
    std::string resourceType; // a type name such as "STRING" (any text)
    std::vector<std::string> groups;
};

// The text of a resource list: one line per item,
//   Item { fileName <path> resourceType <TYPE> loadingGroups <GROUP> }
// with several groups given as one quoted value ("A B").
std::string WriteResourceList(const std::vector<UiGenListItem>& items);

// ---- UI resource files, one writer per kind ----
// Each writer gives the exact text its reader takes, entry by entry in the
// given order, one key per line. Resource names are written bare when they
// read as one name token (a letter or '_' first, then letters, digits and
// '_'), otherwise as quoted strings; paths and free texts are always quoted
// strings. Inside quotes a backslash, a quote, a line feed, a carriage
// return and a tab are written as \\, \", \n, \r and \t, other control
// characters as \xHH; bytes from 0x80 pass unchanged (UTF-8 stays UTF-8).
// Numbers are written in fixed notation without exponent. Nothing is
// checked: a writer writes what it is given, so refused entries for tests and
// seeds are as easy to write as sound ones.

// The text as one quoted string token, escaped as above.
std::string QuoteString(const std::string& text);
// A file path as one quoted token, written as it is: the readers take path
// values without resolving escapes, so a backslash stays one backslash.
// Quotes and line breaks, which no path holds, are left out.
std::string QuotePath(const std::string& path);

// STRING: one line per pair, "<name>" "<text>" (both quoted strings).
struct UiGenString {
    std::string name;
    std::string text;
};
std::string WriteStrings(const std::vector<UiGenString>& strings);

// Pixels of an image: left, top, width, height.
struct UiGenPixelRect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

// TEXTURE: "Texture { name .. fileName .. }" blocks. The wrap and dontSpew
// keys are written (as 1) only when set; "rect" only when given, as one
// quoted token of four numbers.
struct UiGenTexture {
    std::string name;
    std::string fileName;
    bool wrapHorz = false;
    bool wrapVert = false;
    std::optional<UiGenPixelRect> rect;
    bool dontSpew = false;
};
std::string WriteTextures(const std::vector<UiGenTexture>& textures);

// DYN_TEXTURE: "DynTexture { name .. size "<width> <height>" }" blocks.
struct UiGenDynTexture {
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
};
std::string WriteDynTextures(const std::vector<UiGenDynTexture>& textures);

// FRAME: "Frame <name> { class <className> ... }" blocks. For a border
// frame: the three sizes (pixels of the reference screen), "innerBg" (1 or
// 0) and the nine piece texture names, each piece left out when empty.
struct UiGenBorderFrame {
    // The piece keys in the order of `pieces`.
    static constexpr std::array<const char*, 9> kPieceKeys = {"cornerLT", "cornerRT", "cornerLB",
                                                              "cornerRB", "borderL",  "borderT",
                                                              "borderR",  "borderB",  "background"};
    std::string name;
    std::string className = "BorderFrame";
    float borderWidth = 0.0f;
    float borderVisWidth = 0.0f;
    float cornerSize = 0.0f;
    bool innerBg = false;
    std::array<std::string, 9> pieces;
};
std::string WriteFrames(const std::vector<UiGenBorderFrame>& frames);

// CURSOR: "Cursor { name .. texture .. size w h spot x y numFrames n fps f }"
// blocks. Frames are the TEXTURE resources "<texture>_01" ... when numFrames
// is 2 or more, else the one named "<texture>".
struct UiGenCursor {
    std::string name;
    std::string texture;
    float width = 32.0f;
    float height = 32.0f;
    float spotX = 0.0f;
    float spotY = 0.0f;
    int32_t numFrames = 1;
    float fps = 0.0f;
};
std::string WriteCursors(const std::vector<UiGenCursor>& cursors);

// OBJ and PROTOTYPE: one quoted window description path per line
// ("UI.StartScreen").
std::string WriteObjectList(const std::vector<std::string>& descriptionPaths);

// COLOR: one statement per line, "<name> = 0xAARRGGBB". The name is written
// as it is (the reader takes a name token only).
struct UiGenColor {
    std::string name;
    uint32_t argb = 0;
};
std::string WriteColors(const std::vector<UiGenColor>& colours);

// EFFECT: "Effect { name "<name>" fileName "<path>" aspectDependent true|false }"
// blocks. With aspectDependent the game reads "<base>_<suffix>.sanim" beside
// the named file first.
struct UiGenEffect {
    std::string name;
    std::string fileName;
    bool aspectDependent = false;
};
std::string WriteEffects(const std::vector<UiGenEffect>& effects);

// One small well-formed file of each kind (STRING, TEXTURE, DYN_TEXTURE, FRAME,
// CURSOR, OBJ, PROTOTYPE, COLOR, EFFECT), for the fuzz seeds: file names
// such as "string.txt", each with its type name.
struct UiGenSample {
    std::string fileName;
    std::string resourceType;
    std::string text;
};
std::vector<UiGenSample> UiResourceSamples();
// Writes UiResourceSamples() into the folder (created when missing); false
// when a file cannot be written.
bool WriteUiResourceSamples(const std::string& folder);

// ---- Demo UI images ----
// The demo's UI pictures, ARGB with real alpha, row by row from the top; path
// is relative to the data folder ("textures/ui/panel.tga"). kyvuigen writes
// them as TGA files.
struct UiGenImage {
    std::string path;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> argb;
};
// The panel, the button-state atlas (normal, focused, grayed, pressed,
// hovered, checked, checked and focused as seven rows), the nine border
// frame pieces, the three arrow cursor frames, the glow sprite and an opaque
// white square for flat colours.
std::vector<UiGenImage> DemoUiImages();
// The atlas rows' pixel rectangles, in state order (the demo's texture list
// cuts them with "rect").
constexpr uint32_t kButtonAtlasWidth = 128;
constexpr uint32_t kButtonAtlasRowHeight = 32;
constexpr uint32_t kButtonAtlasStates = 7;

// ---- Sprite animation files (.sanim) ----
// The writer writes what it is given: counts come from the fields below as
// they are, so damaged files for tests and seeds are as easy to write as
// sound ones. Positions are in pixels of the file's base resolution,
// texture coordinates in texture units (1.0 = the whole texture).

// "anim <anim> <kind> [ counts data ]" of an object or a sprite. counts are
// the frame counts the kind carries, in order (np, nu, nc for sprites; np,
// nop for objects); the data follow each in its own array.
struct SanimTrack {
    std::string anim;
    std::string kind;
    std::vector<int32_t> counts;
    std::vector<float> positions; // x y pairs
    std::vector<float> uvs;       // u v pairs (sprites)
    std::vector<uint32_t> colours; // ARGB (sprites)
    std::vector<int32_t> opacities; // (objects)
};

struct SanimAnim {
    std::string name;
    std::string mode = "once"; // "looped" loops
    float cycleTime = 1.0f;
};

struct SanimObject {
    std::string name;
    float x = 0.0f, y = 0.0f, w = 1.0f, h = 1.0f;
    int32_t opacity = 255;
    bool visible = true;
    std::string effect; // written when not empty
    std::vector<SanimTrack> tracks;
    std::vector<std::string> visibleOn;
};

struct SanimVertex {
    float x = 0.0f, y = 0.0f, u = 0.0f, v = 0.0f;
    uint32_t colour = 0xFFFFFFFFu;
};

struct SanimSprite {
    std::string name;
    int32_t rows = 1;
    int32_t cols = 1;
    std::string texture; // written when not empty
    std::string blend;   // "color_add", "modulate" or empty
    bool clampX = false;
    bool clampY = false;
    bool visible = true;
    bool withColours = true; // "vertices", else "vertices_nc"
    std::vector<SanimVertex> grid; // row by row
    std::vector<SanimTrack> tracks;
    std::vector<std::string> visibleOn;
};

struct SanimFile {
    float baseWidth = 0.0f; // "base_res" written when both are above 0
    float baseHeight = 0.0f;
    std::vector<SanimAnim> anims;
    int32_t animCount = -1;     // "animations" count; -1: anims.size()
    int32_t totalElements = -1; // -1: objects + sprites
    std::vector<SanimObject> objects;
    int32_t objectCount = -1; // -1: objects.size()
    std::vector<SanimSprite> sprites;
    int32_t spriteCount = -1;   // -1: sprites.size()
    int32_t totalVertices = -1; // -1: the grids' sizes summed
};

// The text of a .sanim file. Blocks without entries are left out
// (an "animations" block is written when anims is not empty or animCount is
// given).
std::string WriteSpriteAnimation(const SanimFile& file);

// kyvuigen's source format: one "sanim <name>" section per file, each line a
// keyword and its values (see tools/uigen/demo/menu_glow.txt). Returns the
// files with their names; false (error set to "line N: ...") on a line it
// cannot read.
struct SanimNamedFile {
    std::string name;
    SanimFile file;
};
bool ParseSanimSource(const std::string& text, std::vector<SanimNamedFile>* files, std::string* error);

} // namespace kyv::uigen
