#pragma once
// Writers of the UI's data files, shared by the tests and the fuzz seeds.
#include <cstdint>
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
