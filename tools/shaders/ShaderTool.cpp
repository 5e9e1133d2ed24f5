// The shader tool: register placement, GLSL translation, key listing, the
// GL check and the cache files (see ShaderTool.h for the source form).
#include "tools/shaders/ShaderTool.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>

#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/MurmurHash.h"
#include "core/ReadBuffers.h"
#include "platform/gfx/GfxDevice.h"
#include "render/MaterialManager.h"

namespace kyv::shadertool {

using gfx::RegisterSet;
using gfx::ShaderStage;
using rend::ShaderDefine;

GlobalRegisters::GlobalRegisters() {
    for (uint32_t& word : bindings) word = rend::kUnboundBinding;
}

namespace {

// The longest shader key the cache keeps whole.
constexpr size_t kMaxKeyLength = 255;

// Patterns are read as the material manager reads them.
constexpr uint32_t kPatternLexanFlags = 0;

// The cvars patterns read ("$name") and the values whose keys the cache must
// hold: the patterns are listed once per combination. g_drawShadows picks the
// pixel shaders' SUN_SHADOWS (0: no shadow lookup); 0 and 1 stand for off and
// on (every value other than 0 draws shadow maps).
struct PatternCvar {
    const char* name;
    // Texts handed to SetFromString in this order. Every further value multiplies the number of
    // times the pattern files are parsed, since ListShaderKeys walks all combinations.
    std::vector<const char*> values;
};
const PatternCvar kPatternCvars[] = {
    {"g_drawShadows", {"0", "1"}},
};

// The program's material manager for the run: patterns store their tables in
// it and bind table parameters to its tables. One made here goes at the end.
class ManagerScope {
public:
    // The member initializer runs before the constructor body, so m_own records whether a manager
    // existed before CreateMaterialManager is called. Testing after the call would find the one
    // just made.
    ManagerScope() : m_own(rend::GetMaterialManager() == nullptr) {
        m_manager = rend::CreateMaterialManager();
    }
    ~ManagerScope() {
        if (m_own) rend::DestroyMaterialManager();
    }
    // Not copyable: a copy would carry m_own along, and the manager would be destroyed twice.
    ManagerScope(const ManagerScope&) = delete;
    ManagerScope& operator=(const ManagerScope&) = delete;
    rend::MaterialManager* operator->() const { return m_manager; }

private:
    bool m_own;
    rend::MaterialManager* m_manager = nullptr;
};

// Declared apart from the definition to carry the printf attribute, with which the compiler checks
// the arguments against the format at each call.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf cuts the result at 1023 characters plus the terminator. Texts that can be long,
    // such as driver messages and the joined rows of stage source, are therefore appended to a
    // std::string outside this call.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Keeps the ERROR and FATAL texts logged while it lives (the reader of
// global.fx and the GL device report through the log).
class ErrorCapture : public LogTarget {
public:
    // Registers for errors and fatals alone, so warnings don't make a pattern or global.fx count
    // as failed. With no dispatcher nothing is captured and Take returns an empty text.
    ErrorCapture() {
        if (GetLogDispatcher()) GetLogDispatcher()->AddTarget(this, LOG_ERROR | LOG_FATAL);
    }
    // The dispatcher holds a raw pointer to this object, so it has to be removed before the
    // members go away.
    ~ErrorCapture() override {
        if (GetLogDispatcher()) GetLogDispatcher()->RemoveTarget(this);
    }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;
    // Messages are joined with a newline between them and none at the end. The lock covers
    // messages logged from another thread while Take runs.
    void Write(uint32_t, const char*, int, const char* text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_text.empty()) m_text += '\n';
        m_text += text;
    }
    // Swapping hands over the collected text and leaves m_text empty, so a second Take returns
    // just what was logged since the first.
    std::string Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string text;
        text.swap(m_text);
        return text;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
};

// Copies by size, so zero bytes in the file survive, then gives the loader's buffer back to
// ReadBuffers. When the load fails, out keeps its old content.
bool LoadDataFile(const std::string& name, std::string* out) {
    void* buffer = nullptr;
    uint32_t size = 0;
    if (!GetFileServer()->LoadFile(name.c_str(), &buffer, &size, nullptr)) return false;
    out->assign(static_cast<const char*>(buffer), size);
    ReadBuffers::Free(buffer);
    return true;
}

uint32_t HashSourceText(const std::string& text) {
    // As the material manager hashes a shader source: one running update, then the final mix.
    MurmurHash2State state{rend::kShaderHashSeed, 0};
    MurmurHash2_Update(text.data(), state, text.size());
    return MurmurHash2_Final(state.hash);
}

// ----- source lines and parameter declarations

struct SourceLine {
    // A view into the text given to SplitLines, not a copy: that text must outlive the lines.
    std::string_view text;
    uint32_t number = 0; // from 1
};

std::vector<SourceLine> SplitLines(const std::string& text) {
    std::vector<SourceLine> lines;
    size_t start = 0;
    uint32_t number = 1;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back({line, number++});
        start = end + 1;
    }
    return lines;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool IsIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

enum class Form { Bool, Int, Float, Float4, Matrix, Sampler };

// One "param" line. ParseDeclaration fills the part up to line, PlaceDeclarations the two register
// fields, and DeclarationText reads both, so the three have to run in that order.
struct Declaration {
    std::string name;
    uint32_t id = rend::PARAM_UNDEF;
    Form form = Form::Float4;
    // Stays 1 for every form but Matrix, which lets RegistersOf use one formula for float4 and
    // matrix.
    uint32_t rows = 1;      // rows of a matrix
    uint32_t arraySize = 0; // 0: no array
    std::string samplerType;
    uint32_t line = 0;
    // Placement.
    uint32_t registerIndex = 0;
    // Registers taken in the declaration's own register file; a float4x3 array of 2 takes 6.
    uint32_t registerCount = 0;
};

// Looks at the start of the line and at no preprocessor state, so a declaration inside an #ifdef
// is parsed and placed whatever the defines say. The blank after "param" keeps words like "params"
// out. Both TranslateStage and AppendLines ask this, so a line is either read as a declaration or
// copied as GLSL.
bool IsParamLine(std::string_view line) {
    line = Trim(line);
    return line.size() > 6 && line.substr(0, 5) == "param" && (line[5] == ' ' || line[5] == '\t');
}

// Reads "param <type> <Name>[<n>]? ;" with an optional "//" comment after it.
bool ParseDeclaration(std::string_view line, uint32_t number, Declaration* out, std::string* error) {
    // Skips the five letters of "param". The line must have passed IsParamLine; on a shorter one
    // substr would throw.
    std::string_view rest = Trim(line).substr(5);
    // Takes the next run of identifier characters off rest, after blanks. The result is empty when
    // something else comes next, which is how a missing type or name shows.
    auto word = [&rest]() {
        rest = Trim(rest);
        size_t n = 0;
        while (n < rest.size() && IsIdentChar(rest[n])) ++n;
        std::string_view w = rest.substr(0, n);
        rest.remove_prefix(n);
        return w;
    };
    const std::string_view type = word();
    const std::string_view name = word();
    if (type.empty() || name.empty()) {
        *error = Format("line %u: a parameter line reads 'param <type> <name>;'", number);
        return false;
    }
    out->name.assign(name);
    out->line = number;
    rest = Trim(rest);
    if (!rest.empty() && rest.front() == '[') {
        rest.remove_prefix(1);
        const std::string_view count = word();
        rest = Trim(rest);
        uint32_t size = 0;
        // Four digits at most bound the size to 9999, so neither the sum below nor rows times size
        // in RegistersOf can overflow. "12" goes 0, 1, 12.
        bool digits = !count.empty() && count.size() <= 4;
        for (char c : count) {
            if (c < '0' || c > '9')
                digits = false;
            else
                size = size * 10 + uint32_t(c - '0');
        }
        if (!digits || size == 0 || rest.empty() || rest.front() != ']') {
            *error = Format("line %u: '%s' needs an array size of 1 or more in brackets", number,
                            out->name.c_str());
            return false;
        }
        rest.remove_prefix(1);
        out->arraySize = size;
    }
    rest = Trim(rest);
    if (rest.empty() || rest.front() != ';') {
        *error = Format("line %u: ';' expected after parameter '%s'", number, out->name.c_str());
        return false;
    }
    rest = Trim(rest.substr(1));
    // What follows the semicolon may be nothing or a "//" comment. A second statement on the line
    // would be lost, because AppendLines blanks the whole line, so it is refused.
    if (!rest.empty() && rest.substr(0, 2) != "//") {
        *error = Format("line %u: unexpected text after parameter '%s'", number, out->name.c_str());
        return false;
    }

    if (type == "bool")
        out->form = Form::Bool;
    else if (type == "int")
        out->form = Form::Int;
    else if (type == "float")
        out->form = Form::Float;
    else if (type == "float4")
        out->form = Form::Float4;
    else if (type.size() == 8 && type.substr(0, 7) == "float4x" && type[7] >= '1' && type[7] <= '4') {
        // The digit in the type is the row count: "float4x3" gives 3 rows. "float4x1" becomes a
        // plain float4, so it is read as a vector and not as a matrix of one row.
        out->rows = uint32_t(type[7] - '0');
        out->form = out->rows == 1 ? Form::Float4 : Form::Matrix;
    } else if (type == "sampler2D" || type == "samplerCube" || type == "sampler3D") {
        out->form = Form::Sampler;
        out->samplerType.assign(type);
    } else {
        *error = Format("line %u: unknown parameter type '%.*s'", number, int(type.size()), type.data());
        return false;
    }
    // Bool, int and float each stand for one register (float and int for its x component), and
    // DeclarationText has no indexed form for them.
    if (out->arraySize && out->form != Form::Float4 && out->form != Form::Matrix &&
        out->form != Form::Sampler) {
        *error = Format("line %u: only float4, float4xN and sampler parameters can be arrays ('%s')", number,
                        out->name.c_str());
        return false;
    }

    // The name has to be known to the renderer's parameter table, since its id decides further on
    // whether global.fx or first-fit search picks the register.
    out->id = rend::FindParamId(out->name.c_str());
    if (out->id == rend::PARAM_UNDEF) {
        *error = Format("line %u: '%s' is no shader parameter", number, out->name.c_str());
        return false;
    }
    const uint32_t tableType = rend::GetParamInfo(out->id).type;
    // Samplers and numeric parameters live in different register files, so the declared form must
    // agree with the table about which of the two the parameter is. Differences among numeric
    // forms are not compared here.
    const bool tableSampler = tableType == rend::PARAM_Sampler || tableType == rend::PARAM_SamplerArray;
    if (tableSampler != (out->form == Form::Sampler)) {
        *error = Format("line %u: '%s' is %s parameter", number, out->name.c_str(),
                        tableSampler ? "a sampler" : "no sampler");
        return false;
    }
    // A sampler array takes its size from the declaration; a plain sampler has none.
    if (tableType == rend::PARAM_SamplerArray && out->arraySize == 0) {
        *error = Format("line %u: sampler array '%s' needs its size in brackets ('%s[n]')", number,
                        out->name.c_str(), out->name.c_str());
        return false;
    }
    if (tableType == rend::PARAM_Sampler && out->arraySize != 0) {
        *error =
            Format("line %u: '%s' is a single sampler and takes no array size", number, out->name.c_str());
        return false;
    }
    return true;
}

// A float4x4 array of 3 takes 4 * 3 = 12 float registers, a sampler array one unit per element,
// and a bool, int or float one register.
uint32_t RegistersOf(const Declaration& d) {
    if (d.form == Form::Float4 || d.form == Form::Matrix) return d.rows * (d.arraySize ? d.arraySize : 1);
    if (d.form == Form::Sampler) return d.arraySize ? d.arraySize : 1;
    return 1;
}

// One register file of a stage: which registers are taken.
class RegisterFile {
public:
    explicit RegisterFile(uint32_t size) : m_taken(size, false) {}
    uint32_t Size() const { return uint32_t(m_taken.size()); }
    // Stops at the end of the file, so a global bound past this stage's registers marks what fits
    // and does not write outside m_taken.
    void Take(uint32_t first, uint32_t count) {
        for (uint32_t r = first; r < first + count && r < Size(); ++r) m_taken[r] = true;
    }
    bool IsFree(uint32_t first, uint32_t count) const {
        // A run reaching past the end counts as not free, which also keeps the loop below inside
        // m_taken.
        if (first + count > Size()) return false;
        for (uint32_t r = first; r < first + count; ++r)
            if (m_taken[r]) return false;
        return true;
    }
    // The lowest first register of count free ones; -1 when none.
    int32_t Find(uint32_t count) const {
        // First fit: with 0 to 3 and 5 taken, a count of 1 gives 4 and a count of 2 gives 6. A
        // count larger than the file never enters the loop and ends in -1.
        for (uint32_t first = 0; first + count <= Size(); ++first)
            if (IsFree(first, count)) return int32_t(first);
        return -1;
    }

private:
    std::vector<bool> m_taken;
};

// A source cut for one stage. The lines are views into the source text, so the struct must not
// outlive it.
struct StageText {
    std::vector<SourceLine> common;
    std::vector<SourceLine> body;
    uint32_t bodyFirstLine = 1;
};

// With bothStages the lines before the first marker are shared, and each marker switches to its
// stage until the next one. With a single-stage file everything goes to body and markers mean
// nothing. A missing section or a second marker for the wanted stage is an error; the other
// stage's markers are not counted, as its own translation checks them.
bool SplitStages(const std::string& text, bool bothStages, ShaderStage stage, StageText* out,
                 std::string* error) {
    std::vector<SourceLine> lines = SplitLines(text);
    if (!bothStages) {
        out->body = std::move(lines);
        return true;
    }
    const char* wanted = stage == ShaderStage::Vertex ? "//@vertex" : "//@pixel";
    enum { Common, Wanted, Other } part = Common;
    bool found = false;
    for (const SourceLine& line : lines) {
        // Markers are compared after trimming and in full, so indentation is fine but any further
        // text on the line makes it an ordinary comment.
        const std::string_view t = Trim(line.text);
        if (t == "//@vertex" || t == "//@pixel") {
            const bool isWanted = t == wanted;
            if (isWanted && found) {
                *error = Format("line %u: a second '%s' marker", line.number, wanted);
                return false;
            }
            // There is no way back to Common once a marker was met: shared code has to stand above
            // both sections.
            if (isWanted) {
                found = true;
                out->bodyFirstLine = line.number + 1;
            }
            part = isWanted ? Wanted : Other;
            // The marker line itself goes to no part, which is why bodyFirstLine is one past it.
            continue;
        }
        if (part == Common)
            out->common.push_back(line);
        else if (part == Wanted)
            out->body.push_back(line);
    }
    if (!found) {
        *error = Format("no '%s' section", wanted);
        return false;
    }
    return true;
}

// A parameter line is replaced by an empty one instead of being left out, so that the lines after
// it keep their number under "#line" and GLSL messages point at the right place in the source
// file.
void AppendLines(const std::vector<SourceLine>& lines, std::string* out) {
    for (const SourceLine& line : lines) {
        if (!IsParamLine(line.text)) out->append(line.text);
        out->push_back('\n');
    }
}

// The offset form is for arrays, where the index is known only in the shader: register 10 with
// offset "(i)" gives "kyv_vc[10 + (i)]".
std::string RegisterText(const char* file, uint32_t index, const char* offset = nullptr) {
    if (offset) return Format("%s[%u + %s]", file, index, offset);
    return Format("%s[%u]", file, index);
}

// The #define (and sampler declaration) of a placed declaration.
std::string DeclarationText(const Declaration& d, ShaderStage stage) {
    const bool vertex = stage == ShaderStage::Vertex;
    const char* floats = vertex ? "kyv_vc" : "kyv_pc";
    const char* name = d.name.c_str();
    const uint32_t r = d.registerIndex;
    switch (d.form) {
    case Form::Bool:
        return Format("#define %s (%s[%u])\n", name, vertex ? "kyv_vb" : "kyv_pb", r);
    case Form::Int:
        return Format("#define %s (%s[%u].x)\n", name, vertex ? "kyv_vi" : "kyv_pi", r);
    case Form::Float:
        return Format("#define %s (%s[%u].x)\n", name, floats, r);
    case Form::Sampler: {
        // Each unit has its own uniform named after its register, and the parameter name is just
        // an alias for it.
        if (!d.arraySize)
            return Format("uniform %s kyv_s%u;\n#define %s kyv_s%u\n", d.samplerType.c_str(), r, name, r);
        // GLSL 3.30 indexes sampler arrays by constant expressions only, and
        // the device binds each kyv_s<i> to unit i: one uniform per element,
        // and Name(k) pastes the literal k onto Name_k.
        std::string text;
        // Name[2] on register 3 declares kyv_s3 and kyv_s4 and defines Name_0 and Name_1 for them;
        // Name(1) then expands to Name_1 and on to kyv_s4.
        for (uint32_t k = 0; k < d.arraySize; ++k)
            text += Format("uniform %s kyv_s%u;\n#define %s_%u kyv_s%u\n", d.samplerType.c_str(), r + k, name,
                           k, r + k);
        return text + Format("#define %s(i) %s_##i\n", name, name);
    }
    case Form::Float4:
        if (d.arraySize) return Format("#define %s(i) (%s)\n", name, RegisterText(floats, r, "(i)").c_str());
        return Format("#define %s (%s[%u])\n", name, floats, r);
    case Form::Matrix: {
        // GLSL's matNx4 has N columns of four, so each register becomes one column. A vector of
        // four multiplied from the left therefore gives one dot product per register: float4x3
        // with v * M yields a vec3.
        std::string rows;
        for (uint32_t k = 0; k < d.rows; ++k) {
            if (k) rows += ", ";
            if (d.arraySize) {
                // Element i starts i * rows registers after the first. For a float4x3 array on
                // register 10, Name(2) reads 10 + 2 * 3 + k, that is registers 16, 17 and 18. The
                // parentheses around i keep an argument like a + 1 whole.
                const std::string offset = Format("(i) * %u + %u", d.rows, k);
                rows += RegisterText(floats, r, offset.c_str());
            } else {
                rows += RegisterText(floats, r + k);
            }
        }
        return Format("#define %s%s mat%ux4(%s)\n", name, d.arraySize ? "(i)" : "", d.rows, rows.c_str());
    }
    }
    return {};
}

// Gives registers to the declarations of one stage. Globals sit where global.fx puts them, for
// every shader alike; the others take the lowest free run in declaration order, so reordering
// param lines can change the translated source and with it the cache entry.
bool PlaceDeclarations(std::vector<Declaration>& decls, ShaderStage stage, const GlobalRegisters& globals,
                       std::string* error) {
    const bool vertex = stage == ShaderStage::Vertex;
    const char* stageName = vertex ? "vertex" : "pixel";
    RegisterFile floats(vertex ? kVertexFloatRegisters : kPixelFloatRegisters);
    RegisterFile bools(kFlagRegisters), ints(kFlagRegisters), samplers(kPixelSamplers);

    // Every register global.fx gives this stage stays with its global.
    for (uint32_t id = 0; id < rend::kGlobalParamCount; ++id) {
        const uint32_t word = globals.bindings[id];
        // One binding word carries register and count for both stages; the stage picks which half
        // is read.
        const uint32_t reg = vertex ? rend::BindingVsRegister(word) : rend::BindingPsRegister(word);
        // A global with a register but a count of 0 still holds that one register, so at least 1
        // is reserved.
        const uint32_t count =
            std::max<uint32_t>(1, vertex ? rend::BindingVsCount(word) : rend::BindingPsCount(word));
        if (reg == rend::kNoRegister) continue;
        (rend::GetParamInfo(id).type == rend::PARAM_Sampler ? samplers : floats).Take(reg, count);
    }

    for (Declaration& d : decls) {
        const uint32_t count = RegistersOf(d);
        if (d.form == Form::Sampler && vertex) {
            *error = Format("line %u: '%s': samplers are read by pixel shaders only", d.line, d.name.c_str());
            return false;
        }
        // Globals are not searched for room: their registers were reserved above, and Find would
        // see them as taken.
        if (rend::IsGlobalParam(d.id)) {
            const uint32_t word = globals.bindings[d.id];
            const uint32_t reg = vertex ? rend::BindingVsRegister(word) : rend::BindingPsRegister(word);
            const uint32_t given = vertex ? rend::BindingVsCount(word) : rend::BindingPsCount(word);
            if (reg == rend::kNoRegister) {
                *error =
                    Format("line %u: global.fx gives '%s' no %s register", d.line, d.name.c_str(), stageName);
                return false;
            }
            // A shader may declare a global smaller than global.fx does, but not larger, because
            // the registers beyond its span may belong to another parameter.
            if (count > std::max<uint32_t>(1, given)) {
                *error = Format("line %u: '%s' spans %u registers, global.fx gives it %u", d.line,
                                d.name.c_str(), count, given);
                return false;
            }
            const uint32_t limit = d.form == Form::Sampler ? kPixelSamplers : floats.Size();
            // Take above cuts off silently at the end of the file, so a global past the stage's
            // last register is reported here, and only when a shader declares it. The message
            // names the last register the declaration would reach.
            if (reg + count > limit) {
                *error = Format("line %u: '%s' on %s register %u is past the last register (%u)", d.line,
                                d.name.c_str(), stageName, reg + count - 1, limit - 1);
                return false;
            }
            d.registerIndex = reg;
            d.registerCount = count;
            continue;
        }
        RegisterFile& file = d.form == Form::Bool      ? bools
                             : d.form == Form::Int     ? ints
                             : d.form == Form::Sampler ? samplers
                                                       : floats;
        // The four files are independent: a bool and a sampler can both sit on register 0 without
        // clashing.
        const int32_t first = file.Find(count);
        if (first < 0) {
            *error = Format("line %u: no room for '%s' (%u %s registers)", d.line, d.name.c_str(), count,
                            stageName);
            return false;
        }
        // Marked at once, so that the next declaration in the loop cannot be given the same run.
        file.Take(uint32_t(first), count);
        d.registerIndex = uint32_t(first);
        d.registerCount = count;
    }
    // The binding word holds 7 bits of pixel count and 8 bits of vertex count.
    for (const Declaration& d : decls) {
        // Applies to globals and searched placements alike. It also keeps the count well inside
        // the 16 bits TranslateStage narrows it to.
        if (d.registerCount > (vertex ? 255u : 127u)) {
            *error = Format("line %u: '%s' spans %u registers, more than a binding holds", d.line,
                            d.name.c_str(), d.registerCount);
            return false;
        }
    }
    return true;
}

// Float and Matrix fall under default with Float4, matching DeclarationText, which reads all three
// from the float array.
RegisterSet SetOf(Form form) {
    switch (form) {
    case Form::Bool:
        return RegisterSet::Bool;
    case Form::Int:
        return RegisterSet::Int4;
    case Form::Sampler:
        return RegisterSet::Sampler;
    default:
        return RegisterSet::Float4;
    }
}

} // namespace

// The section parser reports problems through the log, so the capture is what tells success from
// failure: a single logged error fails the read. The bindings are written in place, and after a
// false return they should not be used.
bool ReadGlobalRegisters(const std::string& globalFx, GlobalRegisters* out, std::string* error) {
    const char* begin = nullptr;
    size_t length = 0;
    if (!rend::FindGlobalParamsSection(globalFx.data(), globalFx.size(), &begin, &length)) {
        *error =
            Format("global.fx: no '%s' ... '%s' section", rend::kGlobalParamsBegin, rend::kGlobalParamsEnd);
        return false;
    }
    ErrorCapture capture;
    rend::ParseGlobalParamsSection(begin, length, out->bindings);
    const std::string logged = capture.Take();
    if (!logged.empty()) {
        *error = "global.fx: " + logged;
        return false;
    }
    return true;
}

// Builds one stage's GLSL: parameters are collected and placed, then the stage macro, the key's
// defines, the parameter macros and the source lines are joined in that order. All checks come
// before the first write to out, so a false return leaves it as it was.
bool TranslateStage(const std::string& sourceText, bool bothStages, ShaderStage stage,
                    const std::vector<ShaderDefine>& defines, const GlobalRegisters& globals,
                    gfx::ShaderCode* out, std::string* error) {
    StageText text;
    if (!SplitStages(sourceText, bothStages, stage, &text, error)) return false;

    std::vector<Declaration> decls;
    // Shared declarations come first, so they get their places before those of the section.
    // Parameters declared in the other stage's section are not seen and take no register here.
    for (const std::vector<SourceLine>* part : {&text.common, &text.body}) {
        for (const SourceLine& line : *part) {
            if (!IsParamLine(line.text)) continue;
            Declaration d;
            if (!ParseDeclaration(line.text, line.number, &d, error)) return false;
            // Names must be unique across the shared part and the section, because each becomes a
            // #define of its own.
            for (const Declaration& other : decls) {
                if (other.name == d.name) {
                    *error = Format("line %u: '%s' is declared twice (line %u)", d.line, d.name.c_str(),
                                    other.line);
                    return false;
                }
            }
            decls.push_back(std::move(d));
        }
    }
    if (decls.size() > rend::kMaxShaderConstants) {
        *error = Format("%zu parameters, more than the %u a shader may declare", decls.size(),
                        rend::kMaxShaderConstants);
        return false;
    }
    if (!PlaceDeclarations(decls, stage, globals, error)) return false;

    // Lets shared code tell the stages apart with #ifdef. It also makes the vertex and pixel
    // source of the same text differ.
    std::string source = stage == ShaderStage::Vertex ? "#define KYV_VERTEX 1\n" : "#define KYV_PIXEL 1\n";
    for (const ShaderDefine& define : defines)
        source += Format("#define %s %s\n", define.name.c_str(), define.value.c_str());
    out->stage = stage;
    // The caller may pass a used object; old entries would otherwise be taken for this shader's
    // parameters.
    out->constants.clear();
    for (const Declaration& d : decls) {
        source += DeclarationText(d, stage);
        gfx::ShaderConstant constant;
        constant.name = d.name;
        // The constants list tells where each name was placed, in declaration order.
        // BuildShaderCache reads it back from the encoded image to check patterns.
        constant.set = SetOf(d.form);
        constant.registerIndex = uint16_t(d.registerIndex);
        constant.registerCount = uint16_t(d.registerCount);
        out->constants.push_back(std::move(constant));
    }
    if (!text.common.empty()) {
        // The generated lines above would shift every message. In GLSL 3.30 the line after "#line
        // n" counts as line n, and the shared part begins with the file's first line.
        source += "#line 1\n";
        AppendLines(text.common, &source);
    }
    // Jumps over the marker and, for the second section, over the whole other one, so that
    // messages again carry the file's own numbers.
    source += Format("#line %u\n", text.bodyFirstLine);
    AppendLines(text.body, &source);
    out->source = std::move(source);
    return true;
}

// Collects the shaders and shader pairs of the default material and of every technique in every
// pattern. The pairs refer to shaders by index into out->shaders, so that list may grow but must
// not be reordered.
bool ListShaderKeys(KeyList* out, std::string* error) {
    std::map<std::string, uint32_t> indexOfKey;
    bool keyTooLong = false;
    // Returns the index of the shader with this key and appends a request if the key is new. The
    // defines come by value because they are sorted here.
    auto add = [&](const std::string& name, std::vector<ShaderDefine> defines, bool vertex) {
        // Sorting makes the key independent of the order in a pattern: FOG=1 before SUN=0 and the
        // reverse share one request. The sort is stable, so two defines of the same name keep
        // their order.
        std::stable_sort(defines.begin(), defines.end(),
                         [](const ShaderDefine& a, const ShaderDefine& b) { return a.name < b.name; });
        const std::string key =
            rend::ShaderKey(name.c_str(), defines.data(), uint32_t(defines.size()), vertex);
        // A key cut at its limit could stand for two define sets.
        size_t full = name.size() + (vertex ? 2 : 0);
        for (const ShaderDefine& define : defines) full += define.name.size() + define.value.size() + 2;
        if (full > kMaxKeyLength) {
            // The lambda must return an index, so the failure goes out through this flag and the
            // error text; the technique loop tests it after both shaders were added.
            keyTooLong = true;
            *error = Format("shader '%s': the key is longer than %zu characters", key.c_str(), kMaxKeyLength);
        }
        auto found = indexOfKey.find(key);
        if (found != indexOfKey.end()) return found->second;
        ShaderRequest request;
        request.name = name;
        request.defines = std::move(defines);
        request.vertex = vertex;
        request.key = key;
        out->shaders.push_back(std::move(request));
        const uint32_t index = uint32_t(out->shaders.size() - 1);
        indexOfKey.emplace(key, index);
        return index;
    };
    // A pair is kept with the named parameters its pattern describes. A null pattern, as for the
    // default material, gives an empty list and turns the later check off.
    auto addPair = [&](uint32_t vertex, uint32_t pixel, std::string origin,
                       const rend::MaterialPattern* pattern) {
        KeyList::Pair pair{vertex, pixel, std::move(origin), {}, pattern != nullptr};
        for (uint32_t id = 0; pattern && id < rend::kNamedParamCount; ++id)
            if (pattern->DescriptionOf(id) != rend::kNoSlot) pair.described.push_back(id);
        // The same two shaders are stored again when the described parameters differ, as each such
        // pattern has to pass the check by itself. For true repeats, such as a pattern unaffected
        // by the cvars, the first origin stays.
        for (const KeyList::Pair& other : out->pairs)
            if (other.vertex == vertex && other.pixel == pixel &&
                other.checkDescribed == pair.checkDescribed && other.described == pair.described)
                return;
        out->pairs.push_back(std::move(pair));
    };

    addPair(add("default", {}, true), add("default", {}, false), "the default material", nullptr);

    // The value tables first: patterns bind parameters to them.
    ManagerScope manager;
    manager->LoadTables(kMaterialsFolder);

    // The names first: the listing points into the index, which parsing may change.
    std::vector<std::string> files;
    const std::string pattern = std::string(kMaterialsFolder) + "*.mmp";
    for (const char* name = GetFileServer()->FindFirst(pattern.c_str()); name;
         name = GetFileServer()->FindNext())
        files.emplace_back(name);

    // Patterns read cvars through "$name" when they are (re)loaded; the cache
    // holds the keys of every setting the game can run with. A cvar this
    // program lacks is left out (a pattern naming it fails to read).
    struct PatternSetting {
        Cvar* cvar;
        const std::vector<const char*>* values;
        // A copy, because the cvar's own text changes with the first SetFromString.
        std::string saved;
    };
    std::vector<PatternSetting> settings;
    for (const PatternCvar& wanted : kPatternCvars)
        if (Cvar* cvar = FindCvar(wanted.name); cvar && !wanted.values.empty())
            settings.push_back({cvar, &wanted.values, cvar->GetString() ? cvar->GetString() : ""});
    // Puts the cvars back on every way out, including the early error returns. It is declared
    // after settings and is therefore destroyed first, while the list it refers to still exists.
    struct RestoreSettings {
        std::vector<PatternSetting>& settings;
        ~RestoreSettings() {
            for (PatternSetting& setting : settings) setting.cvar->SetFromString(setting.saved.c_str());
        }
    } restore{settings};
    // Starts at 1, so with no cvar found the patterns are still listed once.
    size_t combinations = 1;
    for (const PatternSetting& setting : settings) combinations *= setting.values->size();

    for (size_t combination = 0; combination < combinations; ++combination) {
        // Reads the combination number as digits, one per cvar, the base being its number of
        // values. With cvars of 2 and 3 values there are 6 combinations, and number 5 gives 5 % 2
        // = 1 for the first and (5 / 2) % 3 = 2 for the second.
        size_t rest = combination;
        for (PatternSetting& setting : settings) {
            setting.cvar->SetFromString((*setting.values)[rest % setting.values->size()]);
            rest /= setting.values->size();
        }
        // The files are parsed anew for each combination, since "$name" is replaced during
        // reading; a pattern parsed once would show one setting only.
        for (const std::string& file : files) {
            // The pattern's name is the file name without folder and extension: "rock.mmp" in the
            // materials folder becomes "rock".
            std::string patternName = file.substr(std::strlen(kMaterialsFolder));
            patternName.resize(patternName.rfind('.'));
            Lexan lexan;
            if (!lexan.LoadFile(file.c_str(), kPatternLexanFlags)) {
                *error = Format("pattern '%s': cannot read %s", patternName.c_str(), file.c_str());
                return false;
            }
            // One capture per pattern, so messages are blamed on the right file.
            ErrorCapture capture;
            auto* pattern = new rend::MaterialPattern;
            const bool parsed = rend::MaterialPattern::Parse(patternName.c_str(), pattern, lexan);
            const std::string logged = capture.Take();
            // An error in the log counts even when Parse returns true, so a pattern that was read
            // with complaints does not get into the cache.
            if (!parsed || !logged.empty()) {
                *error = Format("pattern '%s' does not read cleanly: %s", patternName.c_str(),
                                logged.empty() ? "refused" : logged.c_str());
                // Destroy and delete go together on this path and on the normal one below; a new
                // early return between them needs both as well.
                rend::MaterialPattern::Destroy(pattern);
                delete pattern;
                return false;
            }
            bool ok = true;
            for (size_t t = 0; t < pattern->techniques.size() && ok; ++t) {
                const rend::Technique* technique = pattern->techniques[t];
                // Techniques are counted from 1 in messages. The origin is a copy, so the pair can
                // keep it after the pattern is gone.
                const std::string origin = Format("pattern '%s' technique %zu", patternName.c_str(), t + 1);
                if (technique->vertexShaderName.empty() || technique->pixelShaderName.empty()) {
                    *error = origin + " names no " +
                             (technique->vertexShaderName.empty() ? "vertex" : "pixel") + " shader";
                    ok = false;
                    break;
                }
                const uint32_t vertex = add(technique->vertexShaderName, technique->vertexDefines, true);
                const uint32_t pixel = add(technique->pixelShaderName, technique->pixelDefines, false);
                addPair(vertex, pixel, origin, pattern);
                if (keyTooLong) {
                    *error = origin + ": " + *error;
                    ok = false;
                }
            }
            // Reached on success and failure alike: the loop above sets ok instead of returning,
            // so the pattern is freed before the result is looked at. The requests and pairs hold
            // copies and no pointers into it.
            rend::MaterialPattern::Destroy(pattern);
            delete pattern;
            if (!ok) return false;
        }
    }
    return true;
}

namespace {

// Parallel to KeyList::shaders: element i belongs to request i.
struct BuiltShader {
    std::string file;  // data name of the source
    uint32_t hash = 0; // of the source file
    std::vector<uint8_t> image;
    // Index into the distinct images. The same number is used for the cache entries and for the
    // shaders a LinkChecker has compiled.
    uint32_t entry = 0;
};

// Compiles every distinct image and draws one triangle with every pair, so
// the driver links them. The GL device logs the GLSL messages; they are
// caught and handed back with the key.
class LinkChecker {
public:
    // What was made from the device goes before the device, and the device before the object that
    // created it. A device passed in by the caller is not released, since only m_ownDevice is.
    ~LinkChecker() {
        for (gfx::Shader*& shader : m_shaders) gfx::SafeRelease(shader);
        gfx::SafeRelease(m_buffer);
        gfx::SafeRelease(m_declaration);
        gfx::SafeRelease(m_ownDevice);
        gfx::SafeRelease(m_object);
    }

    // Has to succeed before Compile or Link is called. Uses the caller's device when there is one
    // and otherwise makes an OpenGL device with a tiny back buffer, as the picture itself is not
    // looked at.
    bool Start(gfx::Device* device, std::string* error) {
        m_device = device;
        if (!m_device) {
            ErrorCapture capture;
            m_object = gfx::CreateObject(gfx::DeviceKind::OpenGL);
            gfx::PresentParams params;
            params.backBufferWidth = 16;
            params.backBufferHeight = 16;
            if (!m_object || gfx::Failed(m_object->CreateDevice(nullptr, gfx::kCreateHardwareVertexProcessing,
                                                                &params, &m_ownDevice))) {
                *error = "no OpenGL 3.3 core device to check the shaders on: " + capture.Take();
                return false;
            }
            m_device = m_ownDevice;
        }
        // One position of three floats, hence the 12 bytes per vertex in the buffer size and in
        // the stream stride set by Link.
        const gfx::VertexElement elements[] = {
            {0, 0, gfx::DECLTYPE_Float3, 0, gfx::DECLUSAGE_Position, 0},
            gfx::kDeclEnd,
        };
        void* data = nullptr;
        if (gfx::Failed(m_device->CreateVertexDeclaration(elements, &m_declaration)) ||
            gfx::Failed(
                m_device->CreateVertexBuffer(3 * 12, gfx::kUsageWriteOnly, gfx::Pool::Default, &m_buffer)) ||
            gfx::Failed(m_buffer->Lock(0, 0, &data, 0))) {
            *error = "the check device refuses a vertex buffer";
            return false;
        }
        // Three corners of three floats: 36 bytes, exactly the 3 * 12 the buffer was created with.
        const float triangle[9] = {-1, -1, 0.5f, 0, 1, 0.5f, 1, -1, 0.5f};
        std::memcpy(data, triangle, sizeof triangle);
        m_buffer->Unlock();
        return true;
    }

    // Each success appends one shader, and Link finds it by that position. The caller therefore
    // has to compile the distinct images in entry order, once each, and stop at the first failure.
    bool Compile(const std::vector<uint8_t>& image, bool vertex, const std::string& key, std::string* error) {
        ErrorCapture capture;
        gfx::Shader* shader = nullptr;
        const gfx::Result r = vertex ? m_device->CreateVertexShader(image.data(), image.size(), &shader)
                                     : m_device->CreatePixelShader(image.data(), image.size(), &shader);
        if (gfx::Failed(r) || !shader) {
            *error = Format("shader '%s' does not compile:\n", key.c_str()) + capture.Take();
            return false;
        }
        m_shaders.push_back(shader);
        return true;
    }

    // Indices of Compile calls.
    bool Link(uint32_t vertex, uint32_t pixel, const std::string& what, std::string* error) {
        // The result of the draw decides, because the two stages first meet there; messages logged
        // during the setup calls are caught too and appear in the error.
        ErrorCapture capture;
        m_device->SetVertexDeclaration(m_declaration);
        m_device->SetStreamSource(0, m_buffer, 0, 12);
        m_device->SetVertexShader(m_shaders[vertex]);
        m_device->SetPixelShader(m_shaders[pixel]);
        m_device->BeginScene();
        const gfx::Result r = m_device->DrawPrimitive(gfx::PrimitiveType::TriangleList, 0, 1);
        m_device->EndScene();
        // Unbinds both shaders whether or not the draw worked, so that none of the checked ones
        // stays set on a device the caller goes on using.
        m_device->SetVertexShader(nullptr);
        m_device->SetPixelShader(nullptr);
        if (gfx::Failed(r)) {
            *error = what + " does not link:\n" + capture.Take();
            return false;
        }
        return true;
    }

private:
    gfx::Object* m_object = nullptr;
    gfx::Device* m_ownDevice = nullptr;
    gfx::Device* m_device = nullptr;
    gfx::VertexDeclaration* m_declaration = nullptr;
    gfx::VertexBuffer* m_buffer = nullptr;
    std::vector<gfx::Shader*> m_shaders;
};

bool WriteDiskFile(const std::filesystem::path& path, const void* data, size_t size, std::string* error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file.write(static_cast<const char*>(data), std::streamsize(size));
    // Closed before the test, because buffered bytes may be written only now and a full disk would
    // show up here. A file that could not be opened fails the same test.
    file.close();
    if (!file) {
        *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

} // namespace

// The map file holds one line, the cache file's data name in quotes.
std::string CacheMapText(const char* cacheDataName) {
    return std::string("\"") + cacheDataName + "\"\n";
}

// Runs the steps in order and stops at the first failure with report->error set. Nothing is
// written to disk until translation, the parameter check and the optional link check have passed,
// and the report's counts and hashes are set only on success.
bool BuildShaderCache(const BuildOptions& options, BuildReport* report) {
    std::string& error = report->error;
    const std::string globalName = std::string(kShadersFolder) + "global.fx";
    std::string globalFx;
    if (!LoadDataFile(globalName, &globalFx)) {
        error = "cannot read " + globalName;
        return false;
    }
    GlobalRegisters globals;
    if (!ReadGlobalRegisters(globalFx, &globals, &error)) return false;

    KeyList keys;
    if (!ListShaderKeys(&keys, &error)) return false;

    // Translate every key; identical images share one entry.
    std::vector<BuiltShader> built(keys.shaders.size());
    std::map<std::vector<uint8_t>, uint32_t> entryOfImage;
    // Entry number to the index of the first request that produced that image; its size is the
    // number of distinct images so far.
    std::vector<uint32_t> firstShaderOfEntry;
    for (size_t i = 0; i < keys.shaders.size(); ++i) {
        const ShaderRequest& request = keys.shaders[i];
        BuiltShader& shader = built[i];
        std::string text;
        bool bothStages = true;
        const std::string base = std::string(kShadersFolder) + request.name;
        // A combined ".fx" file is preferred and is split by markers. Without it the shader comes
        // from a ".vs" or ".ps" file, which holds a single stage and is taken whole.
        shader.file = base + ".fx";
        if (!LoadDataFile(shader.file, &text)) {
            bothStages = false;
            shader.file = base + (request.vertex ? ".vs" : ".ps");
            if (!LoadDataFile(shader.file, &text)) {
                error = Format("shader '%s': no %s.fx or %s", request.key.c_str(), base.c_str(),
                               shader.file.c_str());
                return false;
            }
        }
        // Taken from the file's text before translation, so keys that differ only in their defines
        // share the hash.
        shader.hash = HashSourceText(text);
        gfx::ShaderCode code;
        std::string why;
        if (!TranslateStage(text, bothStages, request.vertex ? ShaderStage::Vertex : ShaderStage::Pixel,
                            request.defines, globals, &code, &why)) {
            error = Format("shader '%s' (%s): %s", request.key.c_str(), shader.file.c_str(), why.c_str());
            return false;
        }
        shader.image = gfx::EncodeShaderCode(code);
        // The size is the number the next new image would get. If the image is known, emplace
        // changes nothing and returns the older element: when images come as A, B, A, the entries
        // are 0, 1, 0.
        auto [it, added] = entryOfImage.emplace(shader.image, uint32_t(firstShaderOfEntry.size()));
        if (added) firstShaderOfEntry.push_back(uint32_t(i));
        shader.entry = it->second;
    }
    if (firstShaderOfEntry.size() > rend::kShaderCacheMaxEntries) {
        error = Format("%zu distinct shaders, more than the cache's %u entries", firstShaderOfEntry.size(),
                       rend::kShaderCacheMaxEntries);
        return false;
    }

    // A technique whose shader reads a parameter its pattern does not
    // describe would fail its binding at run time.
    for (const KeyList::Pair& pair : keys.pairs) {
        if (!pair.checkDescribed) continue;
        // The parameter list comes from the encoded image, so what is checked is what the cache
        // will hold.
        for (uint32_t index : {pair.vertex, pair.pixel}) {
            gfx::ShaderCode code;
            gfx::DecodeShaderCode(built[index].image.data(), built[index].image.size(), &code);
            for (const gfx::ShaderConstant& constant : code.constants) {
                // Globals need no description, as they are not the pattern's to supply. For the
                // rest the id is looked up in the list addPair collected.
                const uint32_t id = rend::FindParamId(constant.name.c_str());
                if (rend::IsGlobalParam(id) ||
                    std::find(pair.described.begin(), pair.described.end(), id) != pair.described.end())
                    continue;
                error = Format("%s: shader '%s' reads '%s', which the pattern does not describe",
                               pair.origin.c_str(), keys.shaders[index].key.c_str(), constant.name.c_str());
                return false;
            }
        }
    }

    if (options.linkCheck) {
        LinkChecker checker;
        if (!checker.Start(options.device, &error)) return false;
        // Going through firstShaderOfEntry makes the checker's shader numbers equal to the entry
        // numbers that Link is given below.
        for (uint32_t first : firstShaderOfEntry) {
            const ShaderRequest& request = keys.shaders[first];
            if (!checker.Compile(built[first].image, request.vertex, request.key, &error)) return false;
        }
        // Pairs name requests, not entries, so each index goes through built to reach the compiled
        // shader.
        for (const KeyList::Pair& pair : keys.pairs) {
            const std::string what =
                Format("%s: '%s' with '%s'", pair.origin.c_str(), keys.shaders[pair.vertex].key.c_str(),
                       keys.shaders[pair.pixel].key.c_str());
            if (!checker.Link(built[pair.vertex].entry, built[pair.pixel].entry, what, &error)) return false;
        }
    }

    rend::ShaderCacheImage image;
    image.globalHash = MurmurHash2(globalFx.data(), globalFx.size(), rend::kShaderHashSeed);
    // This temporary manager lasts until the end of the statement, long enough for the hash. The
    // one ListShaderKeys used went out of scope when that function returned.
    image.sourceHash = ManagerScope()->HashShaderSources();
    image.entries.resize(firstShaderOfEntry.size());
    for (size_t e = 0; e < firstShaderOfEntry.size(); ++e)
        image.entries[e].code = built[firstShaderOfEntry[e]].image;
    // Several keys can lead to one entry. Its names and hashes grow together, so names[k] and
    // hashes[k] describe the same key.
    for (size_t i = 0; i < keys.shaders.size(); ++i) {
        rend::ShaderCacheEntry& entry = image.entries[built[i].entry];
        entry.names.push_back(keys.shaders[i].key);
        entry.hashes.push_back(built[i].hash);
        if (built[i].hash == 0) {
            error = Format("shader '%s': its source hashes to 0, which the cache reads as stale",
                           keys.shaders[i].key.c_str());
            return false;
        }
    }
    const std::vector<uint8_t> bytes = rend::EncodeShaderCache(image);

    namespace fs = std::filesystem;
    // File names on disk are the data names placed under the data folder.
    const fs::path folder = fs::path(options.dataFolder) / kCacheFolder;
    std::error_code ec;
    // The error code is not looked at: if the folder could not be made, writing the cache file
    // fails and reports the path.
    fs::create_directories(folder, ec);
    const std::string map = CacheMapText(kCacheDataName);
    const fs::path cachePath = fs::path(options.dataFolder) / kCacheDataName;
    const fs::path mapPath = fs::path(options.dataFolder) / kCacheMapName;
    // The cache goes before the map, so when this write fails the new map, which names that file,
    // is not written.
    if (!WriteDiskFile(cachePath, bytes.data(), bytes.size(), &error)) return false;
    if (!WriteDiskFile(mapPath, map.data(), map.size(), &error)) return false;
    // Readers of this run (tests) find the new files by name.
    GetFileServer()->AddFile(cachePath.c_str());
    GetFileServer()->AddFile(mapPath.c_str());

    report->keyCount = uint32_t(keys.shaders.size());
    report->entryCount = uint32_t(firstShaderOfEntry.size());
    report->sourceHash = image.sourceHash;
    report->globalHash = image.globalHash;
    return true;
}

} // namespace kyv::shadertool
