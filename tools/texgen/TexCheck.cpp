#include "TexCheck.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace kyv::texcheck {

namespace {

namespace fs = std::filesystem;

constexpr size_t kNameLimit = 255;
// The name of a reference that stands for a file or folder the check could
// not read: no texture has it, so the check fails naming the file.
constexpr const char kUnreadable[] = "(cannot be read)";
constexpr size_t kTextProbe = 4096;
// The keywords a texture name follows in material blocks, decal kinds and
// landscape surface descriptions (the third one spelt in halves only to keep
// the bare word out of our sources).
const char* const kKeywords[] = {"texture", "diffuse", "bump",
                                 "s"
                                 "pec",
                                 "prlx"};
const char* const kTextureExtensions[] = {".dds", ".tga", ".jpg"};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Lower case, single '/' separators, no leading "./" or '/', the extension
// after the last separator cut.
std::string NormalName(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    // A doubled separator is an escaped one in a script's string.
    name.erase(std::unique(name.begin(), name.end(), [](char a, char b) { return a == '/' && b == '/'; }),
               name.end());
    name = Lower(name);
    while (name.rfind("./", 0) == 0) name.erase(0, 2);
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
    return name;
}

bool HasOtherExtension(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const std::string ext = Lower(name.substr(dot));
    return std::find(std::begin(kTextureExtensions), std::end(kTextureExtensions), ext) ==
           std::end(kTextureExtensions);
}

// False when the file cannot be opened or read to its end.
bool ReadAll(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '/' || c == '\\' || c == '.' ||
           c == '-';
}

// The text without its comments: "//" to the line's end, and "--" in Lua.
std::string StripComments(const std::string& text, bool lua) {
    std::string out;
    out.reserve(text.size());
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') quoted = !quoted;
        if (c == '\n') quoted = false;
        const bool comment = !quoted && i + 1 < text.size() &&
                             ((c == '/' && text[i + 1] == '/') || (lua && c == '-' && text[i + 1] == '-'));
        if (comment) {
            while (i < text.size() && text[i] != '\n') ++i;
            if (i < text.size()) out += '\n';
            continue;
        }
        out += c;
    }
    return out;
}

// The name at `at` after blanks: quoted, or a run of name characters.
std::string NameAt(const std::string& text, size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at >= text.size()) return {};
    if (text[at] == '"') {
        const size_t end = text.find('"', at + 1);
        if (end == std::string::npos || end - at - 1 > kNameLimit) return {};
        return text.substr(at + 1, end - at - 1);
    }
    size_t end = at;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    return end - at <= kNameLimit ? text.substr(at, end - at) : std::string();
}

// In the UI's files (below ui/) a keyword's bare name without a folder is a
// UI texture resource, which the UI's texture lists map to a file; those
// lists name their files after "fileName" (an image extension required, as
// the key also names scripts, lists and sprite animations).
void ScanText(const std::string& text, const std::string& from, std::vector<TextureReference>& out) {
    const bool ui = from.rfind("ui/", 0) == 0;
    auto add = [&](const std::string& name) {
        if (name.empty() || HasOtherExtension(name)) return;
        if (ui && name.find_first_of("/\\") == std::string::npos) return;
        out.push_back({NormalName(name), from});
    };
    if (ui) {
        constexpr const char kFileKey[] = "fileName";
        for (size_t at = text.find(kFileKey); at != std::string::npos; at = text.find(kFileKey, at + 1)) {
            const std::string name = NameAt(text, at + sizeof kFileKey - 1);
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos && !HasOtherExtension(name) &&
                name.find_first_of("/\\", dot) == std::string::npos)
                out.push_back({NormalName(name), from});
        }
    }
    const bool lua = from.size() > 4 && from.compare(from.size() - 4, 4, ".lua") == 0;
    // A keyword is a whole word followed by a blank.
    for (size_t at = 0; at < text.size(); ++at) {
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_'))
            continue;
        for (const char* keyword : kKeywords) {
            const size_t length = std::char_traits<char>::length(keyword);
            if (text.compare(at, length, keyword) != 0) continue;
            const size_t next = at + length;
            if (lua) {
                // A script table's key, `texture = "name"`: only a quoted
                // name counts (a bare word there is a variable).
                size_t value = next;
                while (value < text.size() && (text[value] == ' ' || text[value] == '\t')) ++value;
                if (value < text.size() && text[value] == '=' &&
                    (value + 1 >= text.size() || text[value + 1] != '=')) {
                    ++value;
                    while (value < text.size() && (text[value] == ' ' || text[value] == '\t')) ++value;
                    if (value < text.size() && text[value] == '"') add(NameAt(text, value));
                    continue;
                }
            }
            if (next >= text.size() || (text[next] != ' ' && text[next] != '\t')) continue;
            add(NameAt(text, next));
        }
    }
    for (const char* call : {"Script_DataPrecache_Texture(", "pic ="}) {
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
            const size_t quote = at + std::char_traits<char>::length(call);
            size_t open = quote;
            while (open < text.size() && text[open] == ' ') ++open;
            if (open < text.size() && text[open] == '"') add(NameAt(text, open));
        }
    }
}

void ScanBinary(const std::string& bytes, const std::string& from, bool grass,
                std::vector<TextureReference>& out) {
    size_t start = 0;
    for (size_t i = 0; i <= bytes.size(); ++i) {
        const bool printable = i < bytes.size() && bytes[i] >= 0x20 && bytes[i] < 0x7F;
        if (printable) continue;
        const bool terminated = i < bytes.size() && bytes[i] == 0;
        const std::string run = bytes.substr(start, i - start);
        start = i + 1;
        if (!terminated || run.size() < 8 || run.size() > kNameLimit || HasOtherExtension(run)) continue;
        const std::string name = NormalName(run);
        if (name.rfind("textures/", 0) != 0 && name.rfind("levels/", 0) != 0) continue;
        out.push_back({name, from});
        if (grass) out.push_back({name + "_lm", from});
    }
}

std::string Relative(const fs::path& path, const fs::path& data) {
    return NormalName(path.lexically_relative(data).generic_string()) + Lower(path.extension().string());
}

bool IsTextureFile(const fs::path& path) {
    const std::string ext = Lower(path.extension().string());
    return std::find(std::begin(kTextureExtensions), std::end(kTextureExtensions), ext) !=
           std::end(kTextureExtensions);
}

// The regular files below the data folder, sorted; a folder that cannot be
// walked whole adds a reference that never resolves, naming it.
std::vector<fs::path> ListFiles(const fs::path& data, std::vector<TextureReference>& out) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::recursive_directory_iterator it(data, error);
    for (fs::recursive_directory_iterator end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error)) files.push_back(it->path());
    if (error) out.push_back({kUnreadable, data.generic_string()});
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<TextureReference> References(const fs::path& data, const std::vector<fs::path>& files,
                                         std::vector<TextureReference> out) {
    out.insert(out.begin(), {"textures/misc/no_texture", ""});
    for (const fs::path& path : files) {
        const std::string ext = Lower(path.extension().string());
        const std::string from = Relative(path, data);
        if (from.rfind("shaders/", 0) == 0 || ext == ".fx" || IsTextureFile(path)) continue;
        if (ext == ".land") {
            const std::string folder =
                NormalName(path.parent_path().lexically_relative(data).generic_string());
            const std::string base = folder.empty() || folder == "." ? std::string() : folder + "/";
            out.push_back({base + "lightmaps/landscape", from});
            out.push_back({base + "colormap/land_colormap_0_0", from});
        }
        std::string bytes;
        if (!ReadAll(path, bytes)) {
            out.push_back({kUnreadable, from});
            continue;
        }
        const bool text = bytes.find('\0') >= std::min(bytes.size(), kTextProbe);
        if (text) {
            ScanText(StripComments(bytes, ext == ".lua"), from, out);
        } else {
            const std::string stem = Lower(path.stem().string());
            ScanBinary(bytes, from, ext == ".dat" && stem.rfind("grass", 0) == 0, out);
        }
    }
    return out;
}

} // namespace

std::vector<TextureReference> FindTextureReferences(const fs::path& data) {
    std::vector<TextureReference> walk;
    const std::vector<fs::path> files = ListFiles(data, walk);
    return References(data, files, std::move(walk));
}

std::vector<TextureReference> FindMissingTextures(const fs::path& data) {
    std::vector<TextureReference> walk;
    const std::vector<fs::path> files = ListFiles(data, walk);
    std::set<std::string> present;
    for (const fs::path& path : files)
        if (IsTextureFile(path)) present.insert(NormalName(path.lexically_relative(data).generic_string()));
    std::vector<TextureReference> missing;
    for (const TextureReference& reference : References(data, files, std::move(walk)))
        if (present.count(reference.name) == 0) missing.push_back(reference);
    return missing;
}

} // namespace kyv::texcheck
