#pragma once
// The texture check of a laid-out data folder: finds every texture name the
// data refers to and names those that no file serves, so that the data step
// fails instead of the game showing the default texture.
//
// A name refers to "<name>.dds", ".tga" or ".jpg" below the data folder (an
// extension it carries is cut first, as the texture manager does), found
// without regard to case, to the kind of separator or to doubled ones (a
// script's escaped backslash). References:
//  - text files (no NUL byte in their first 4 KB; shader sources left out),
//    outside comments ("//" to the line's end, "--" too in .lua files): the
//    word after one of the keywords texture, diffuse, bump, s+pec, prlx
//    (quoted or bare; a "{" or "(" there is no name), in .lua files also
//    the quoted string a keyword is set to (`texture = "..."`, a definition
//    key; a bare word there is a variable and no name), the string of
//    `pic = "..."` and of `Script_DataPrecache_Texture("...")`; in the UI's
//    files (below ui/) a keyword's name without a folder is a UI texture
//    resource and no reference, and the value of "fileName" with an image
//    extension is one;
//  - binary files: zero-terminated strings of printable characters that
//    start with "textures" or "levels" and carry no extension or a texture
//    extension; a grass file's (grass*.dat) also brings its light map,
//    "<name>_lm";
//  - a landscape (*.land) needs its base maps beside it,
//    "lightmaps/landscape" and "colormap/land_colormap_0_0";
//  - the default texture, textures/misc/no_texture.
// A file that cannot be read, or a folder that cannot be walked whole, gives
// the reference "(cannot be read)" from it, which no file serves.
// Limits: names are at most 255 characters. Pure file reads; any thread.
#include <filesystem>
#include <string>
#include <vector>

namespace kyv::texcheck {

struct TextureReference {
    std::string name; // lower case, '/' separators, no extension
    std::string from; // the referring file, relative to the data folder
};

// Every reference, in file order (the default texture's first, from "").
std::vector<TextureReference> FindTextureReferences(const std::filesystem::path& data);
// The references no file serves.
std::vector<TextureReference> FindMissingTextures(const std::filesystem::path& data);

} // namespace kyv::texcheck
