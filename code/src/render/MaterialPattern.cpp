// Material patterns: the .mmp reader, reloads, slot maps, technique
// selection and validation.
#include "render/MaterialPattern.h"

#include <cassert>
#include <cstring>
#include <mutex>

#include "core/Lexan.h"
#include "core/Log.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/VertexFormats.h"

namespace kyv::rend {

namespace {

// The position of a name is the pass number that FindRenderPass returns and a technique stores in
// renderPass, so "opacity" is pass 5. The order has to match the pass numbering used elsewhere. An
// array longer than its list of names would end in null pointers, which the strcmp in
// FindRenderPass cannot take.
constexpr const char* kPassNames[kRenderPassCount] = {
    "shadow",    "cubemap_processing", "image_processing", "skydome",   "depth",        "opacity",  "occlusion",
    "land_details", "projectors",      "decals",           "occluders", "transparency", "heathaze",
};
constexpr uint32_t kMaxTechniqueIds = 65536;
// Techniques from index 128 on are not bound again by Reload itself; they wait for the next
// ValidateTechnique call, for example from SelectTechniques.
constexpr uint32_t kRememberedTechniques = 128; // techniques a reload validates again

// The next id to hand out. NextTechniqueId and ResetTechniqueIdCounter are the two places that
// move it.
uint32_t g_nextTechniqueId = 0;
// Selection validates on the main thread and on the render task; binding may
// make the default pattern, which validates its own techniques.
std::recursive_mutex g_validateLock;

// The next token and the tokens that touch it (no blank between them), as
// one text: "0X_1NpAp" or "misc\rect2d" may read as several tokens.
bool ReadJoined(Lexan& lexan, std::string& out) {
    // Returns false only when there is no token at all. A quoted string is taken alone and never
    // joined with what follows.
    LexanToken token;
    if (!lexan.ReadToken(token))
        return false;
    if (token.IsString()) {
        out.assign(token.m_begin, token.Length());
        return true;
    }
    out.assign(token.m_begin, token.Length());
    const char* end = token.m_end;
    LexanToken next;
    // Tokens touch when one begins at the very address in the source text where the last one
    // ended. Peeking first leaves the token that does not fit, such as a brace right after a name,
    // for the next reader. The 256 limit is tested before each append, so the last piece may carry
    // the text past it.
    while (lexan.PeekToken(next) && next.m_begin == end && !next.IsString() && !next.IsChar('{') &&
           !next.IsChar('}') && out.size() < 256) {
        lexan.SkipToken();
        out.append(next.m_begin, next.Length());
        end = next.m_end;
    }
    return true;
}

// What a statement reader tells its caller. Errors that stop reading but keep
// what was read (an unknown word, pass or vertex type) are Stopped; errors that
// fail the pattern are Failed.
enum class ReadResult { Ok, Stopped, Failed };

// An optional number after a pin or define name, as text ("1" when none).
// On a line of its own only when onLine is false.
bool ReadOptionalNumber(Lexan& lexan, bool onLine, std::string& text, int32_t& value) {
    // When this returns false, text and value are untouched and the token that was looked at is
    // back in the source, so callers can preset a default.
    LexanToken token;
    const bool got = onLine ? lexan.ReadTokenOnLine(token) : lexan.ReadToken(token);
    if (!got)
        return false;
    if (token.IsNumber()) {
        text.assign(token.m_begin, token.Length());
        value = token.GetInt();
        return true;
    }
    // A minus sign arrives as a token of its own. The number may stand apart from it but must be
    // on the same line; otherwise only the minus has been consumed, and it is given back below.
    if (token.IsChar('-')) {
        LexanToken number;
        if (lexan.PeekToken(number) && number.IsNumber() && !number.StartsLine()) {
            lexan.SkipToken();
            text = "-";
            text.append(number.m_begin, number.Length());
            // Subtracting as unsigned avoids signed overflow for the lowest integer. For 3 it
            // gives 0xFFFFFFFD, which is -3.
            value = int32_t(0u - uint32_t(number.GetInt())); // wraps as the positive form does
            return true;
        }
    }
    lexan.UnreadToken(token);
    return false;
}

// Adds one pin requirement to value and mask, which build up over several calls. A pin without a
// number is required to be 1. An unknown name returns false, and that fails the whole technique or
// vertex statement.
bool ReadPinStatement(Lexan& lexan, const LexanToken& name, bool onLine, uint32_t& value, uint32_t& mask) {
    const uint32_t pin = LookupPin(name.m_begin, name.Length());
    if (pin >= kPinCount) {
        lexan.Error("Unknown pin or CVar name '%.*s'", int(name.Length()), name.m_begin);
        return false;
    }
    std::string text;
    int32_t number = 1;
    if (!ReadOptionalNumber(lexan, onLine, text, number))
        number = 1;
    // The mask goes in before the value here, the reverse of this function's own parameter order.
    // Both are uint32_t, so take care not to swap them.
    SetPinField(mask, uint32_t(number), value, pin);
    return true;
}

// "define" NAME [number] into a section's list, within the technique's limits.
bool AddDefine(Lexan& lexan, Technique* technique, bool pixel, const LexanToken* given) {
    // given is the name token that a "defines" list has already read; with null, as for a single
    // "define", the name is read here. Both limits are checked before the technique is changed, so
    // a refused define leaves its lists and byte count as they were.
    LexanToken name;
    if (given)
        name = *given;
    else if (!lexan.ReadToken(name)) {
        lexan.Error("MaterialPattern: define without a name");
        return false;
    }
    if (!name.IsName()) {
        lexan.Error("MaterialPattern: define name expected, got '%.*s'", int(name.Length()), name.m_begin);
        return false;
    }
    ShaderDefine define;
    define.name.assign(name.m_begin, name.Length());
    int32_t number = 0;
    // The number may be on the next line, unlike in a condition without braces.
    const bool hasNumber = ReadOptionalNumber(lexan, false, define.value, number);
    if (!hasNumber)
        define.value = "1";
    std::vector<ShaderDefine>& list = pixel ? technique->pixelDefines : technique->vertexDefines;
    if (list.size() >= kMaxShaderDefines) {
        lexan.Error("MaterialPattern: more than %u defines for the %s shader (at '%s')", kMaxShaderDefines,
                    pixel ? "pixel" : "vertex", define.name.c_str());
        return false;
    }
    // hasNumber has to be remembered, because define.value is "1" either way but the cost differs.
    // "FOO 12" counts 3 + 2 + 4 = 9 bytes, a bare "FOO" 3 + 6 = 9, and "FOO 1" 3 + 1 + 4 = 8.
    const uint32_t bytes = uint32_t(define.name.size()) + (hasNumber ? uint32_t(define.value.size()) + 4 : 6);
    if (technique->defineBytes + bytes > kDefineTextSize) {
        lexan.Error("MaterialPattern: define text of a technique past %u bytes (at '%s')", kDefineTextSize,
                    define.name.c_str());
        return false;
    }
    // One running total covers the vertex and pixel lists together; ParseTechnique sets it back to
    // 0 before it reads a block.
    technique->defineBytes += bytes;
    list.push_back(std::move(define));
    return true;
}

// "vertex" format ["conditions" ...]: the format word, and whether a
// condition followed (then value and mask are set).
ReadResult ReadVertexStatement(Lexan& lexan, uint32_t& format, bool& conditional, uint32_t& value, uint32_t& mask) {
    // An unreadable or unknown format is Stopped, so the pattern keeps what it has read so far; a
    // bad condition is Failed and rejects the pattern. A format word of 0 means unknown, so no
    // real format may use that value.
    std::string text;
    conditional = false;
    if (!ReadJoined(lexan, text)) {
        lexan.Error("Unknown vertex type '%s'", "");
        return ReadResult::Stopped;
    }
    format = ParseVertexFormat(text.c_str());
    if (format == 0) {
        lexan.Error("Unknown vertex type '%s'", text.c_str());
        return ReadResult::Stopped;
    }
    LexanToken token;
    // The peek is not bound to the line, so a "conditions" word on the next line still belongs to
    // this vertex statement.
    if (lexan.PeekToken(token) && (token.Equals("conditions") || token.Equals("condition"))) {
        lexan.SkipToken();
        conditional = true;
        // Starts with an empty mask, unlike a technique, whose mask starts at kInvisiblePinMask.
        value = 0;
        mask = 0;
        if (!ParseConditions(lexan, value, mask))
            return ReadResult::Failed;
    }
    return ReadResult::Ok;
}

// Skips a "param" statement: the name and its "{ ... }" block.
void SkipParam(Lexan& lexan) {
    LexanToken token;
    if (!lexan.SkipToken())
        return;
    // The block is optional: a name without "{" ends the statement, and the peeked token stays for
    // the caller.
    if (!lexan.PeekToken(token) || !token.IsChar('{'))
        return;
    // Braces are counted because a description can hold nested blocks. The first token read is the
    // peeked "{", so depth is at least 1 before a "}" can lower it.
    uint32_t depth = 0;
    while (lexan.ReadToken(token)) {
        if (token.IsChar('{'))
            ++depth;
        else if (token.IsChar('}') && --depth == 0)
            return;
    }
}

// A "table" statement: the manager keeps it; without a manager it is read
// and dropped.
void ReadTable(Lexan& lexan) {
    if (MaterialManager* manager = GetMaterialManager()) {
        manager->AddTable(lexan);
        return;
    }
    // The statement has to be consumed even when nobody keeps the table, or its contents would be
    // read as pattern keywords.
    ValueTable table;
    ValueTable::Parse(&table, lexan);
}

// "params" n: false (with a Lexan error) for a missing or impossible count.
bool ReadParamCount(Lexan& lexan, int32_t& count) {
    if (!lexan.ReadInt(count)) {
        lexan.Error("MaterialPattern: number expected after 'params'");
        return false;
    }
    if (count < 0 || uint32_t(count) > kMaxParamDescriptions) {
        lexan.Error("MaterialPattern: %d param descriptions, at most %u", count, kMaxParamDescriptions);
        return false;
    }
    return true;
}

// The pattern owns its techniques. conditions[i] belongs to techniques[i], so both lists are
// emptied together.
void FreeTechniques(MaterialPattern* pattern) {
    for (Technique* technique : pattern->techniques)
        delete technique;
    pattern->techniques.clear();
    pattern->conditions.clear();
    pattern->techniqueCount = 0;
}

// The pattern owns its description slots. Material slots copied from them may read their values in
// place, so materials should be gone or detached before this runs.
void FreeDescriptions(MaterialPattern* pattern) {
    for (MaterialParam* slot : pattern->descriptions) {
        MaterialParam::Clear(slot);
        delete slot;
    }
    pattern->descriptions.clear();
    pattern->descriptionCount = 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Passes and ids

const char* RenderPassName(uint32_t pass) { return pass < kRenderPassCount ? kPassNames[pass] : nullptr; }

// The match is exact and case-sensitive. Null and unknown names both give -1, so test the result
// before using it as an index.
int32_t FindRenderPass(const char* name) {
    if (!name)
        return -1;
    for (uint32_t i = 0; i < kRenderPassCount; ++i)
        if (std::strcmp(kPassNames[i], name) == 0)
            return int32_t(i);
    return -1;
}

// Hands out ids 0 to 65535. When they run out, the manager is asked to recalculate its sort keys,
// which may bring the counter down through ResetTechniqueIdCounter. The second test covers a
// missing manager and a counter that has not moved; ids then restart at 0 and can repeat ones in
// use.
uint32_t NextTechniqueId() {
    if (g_nextTechniqueId >= kMaxTechniqueIds) {
        if (MaterialManager* manager = GetMaterialManager())
            manager->RecalcSortKeys();
        if (g_nextTechniqueId >= kMaxTechniqueIds) {
            KYV_LOG_ERROR("MaterialPattern: all %u technique ids in use, ids start again at 0", kMaxTechniqueIds);
            g_nextTechniqueId = 0;
        }
    }
    return g_nextTechniqueId++;
}

// Ids from next upward are handed out again, so techniques must no longer hold them.
void ResetTechniqueIdCounter(uint32_t next) { g_nextTechniqueId = next; }

// Destroys and rebuilds the object in place, so it must already be constructed, and its address
// stays the same. Anything set earlier is lost, which is why callers fill in the pattern pointer
// after this call. Every call uses up an id, even if the technique is then deleted because its
// block fails to parse.
void Technique::Init(Technique* technique) {
    assert(technique);
    technique->~Technique();
    new (technique) Technique;
    technique->techniqueId = NextTechniqueId();
}

// ---------------------------------------------------------------------------
// Conditions

bool ParseConditions(Lexan& lexan, uint32_t& value, uint32_t& mask) {
    // Requirements are added to the value and mask passed in, so the caller chooses the starting
    // state. There are two forms: pins on the rest of the line, or a braced list that may span
    // lines. Returning true without reading a pin is valid and leaves both unchanged.
    LexanToken token;
    if (!lexan.ReadToken(token))
        return true; // the text ended: no requirement
    if (!token.IsChar('{')) {
        // Pins up to the end of the line; a first token on a new line means
        // the line held none.
        if (token.StartsLine()) {
            lexan.UnreadToken(token);
            return true;
        }
        // A "}" on the line closes the block around the condition.
        do {
            if (token.IsChar('}')) {
                lexan.UnreadToken(token);
                return true;
            }
            // Passing true keeps the optional number on this line too, so a number that starts the
            // next line is not taken as this pin's value.
            if (!ReadPinStatement(lexan, token, true, value, mask))
                return false;
        } while (lexan.ReadTokenOnLine(token));
        return true;
    }
    while (lexan.ReadToken(token)) {
        if (token.IsChar('}'))
            return true;
        if (!ReadPinStatement(lexan, token, false, value, mask))
            return false;
    }
    // Reported only if the source has no error yet, so that an earlier message is not followed by
    // a misleading one.
    if (!lexan.IsFailed())
        lexan.Error("Unexpected end of file in conditions");
    return false;
}

// ---------------------------------------------------------------------------
// Patterns

MaterialPattern::MaterialPattern() { std::memset(paramMap, kNoSlot, sizeof paramMap); }

// Frees what the pattern owns but leaves the pattern pointers of its materials alone; Destroy is
// the call that sets those to null.
MaterialPattern::~MaterialPattern() {
    FreeDescriptions(this);
    FreeTechniques(this);
}

// Reads one technique block into an existing object and returns its pin condition through value
// and mask, which the caller stores at the technique's index. Both Parse and Reload use it, and
// Reload passes techniques already in use, so states, defines and validity are reset first. False
// rejects the block; true can also mean that reading stopped early and the part read is kept.
bool MaterialPattern::ParseTechnique(MaterialPattern* pattern, Lexan& lexan, Technique* technique, uint32_t& value,
                                     uint32_t& mask) {
    assert(pattern && technique);
    LexanToken token;
    if (lexan.PeekToken(token) && !token.IsChar('{')) {
        std::string name; // the technique's name, not kept
        ReadJoined(lexan, name);
    }
    if (!lexan.ReadToken(token) || !token.IsChar('{')) {
        lexan.Error("Expected '{' ");
        return false;
    }
    technique->pattern = pattern;
    // Makes the next ValidateTechnique bind the shaders again, which a reused technique needs
    // after its text has changed.
    technique->valid = false;
    technique->stateMask = 0;
    technique->pixelDefines.clear();
    technique->vertexDefines.clear();
    technique->defineBytes = 0;
    // By default the pins in kInvisiblePinMask must all be 0. If that mask were 0x4, pins 0x5
    // would give 0x4, which differs from 0, and the technique would be passed over unless its
    // conditions ask for that pin.
    value = 0;
    mask = kInvisiblePinMask;

    enum Section { None, Vertex, Pixel } section = None;
    bool stopped = false;
    while (lexan.ReadToken(token)) {
        if (token.IsChar('}')) {
            // Sections are one level deep: inside vertex_states or pixel_states a "}" closes the
            // section, outside them it closes the technique.
            if (section == None)
                return true;
            section = None;
            continue;
        }
        if (token.Equals("pass")) {
            std::string name;
            ReadJoined(lexan, name);
            const int32_t pass = FindRenderPass(name.c_str());
            if (pass < 0) {
                lexan.Error("Unknown render pass '%s'", name.c_str());
                // The error makes the next ReadToken end the loop. This flag then turns that end
                // into a kept technique, whose renderPass is unchanged, instead of an "Unexpected
                // end of file" failure.
                stopped = true;
            } else {
                technique->renderPass = uint32_t(pass);
            }
        } else if (token.Equals("conditions") || token.Equals("condition")) {
            if (!ParseConditions(lexan, value, mask))
                return false;
        } else if (token.Equals("vertex_states") || token.Equals("pixel_states")) {
            LexanToken brace;
            if (!lexan.ReadToken(brace) || !brace.IsChar('{')) {
                lexan.Error("Expected '{' ");
                return false;
            }
            section = token.Equals("vertex_states") ? Vertex : Pixel;
        } else if (token.Equals("shader")) {
            if (section == None) {
                lexan.Error("Unexpected 'shader' in global section");
                return false;
            }
            std::string name;
            if (!ReadJoined(lexan, name) || name.empty()) {
                lexan.Error("MaterialPattern: shader name expected");
                return false;
            }
            if (name.size() > kMaxShaderNameLength) {
                lexan.Error("MaterialPattern: shader name '%s' longer than %u characters", name.c_str(),
                            kMaxShaderNameLength);
                return false;
            }
            (section == Pixel ? technique->pixelShaderName : technique->vertexShaderName) = name;
        } else if (token.Equals("define")) {
            if (section == None) {
                lexan.Error("Unexpected 'define' in global section");
                return false;
            }
            if (!AddDefine(lexan, technique, section == Pixel, nullptr))
                return false;
        } else if (token.Equals("defines")) {
            if (section == None) {
                lexan.Error("Unexpected 'defines' in global section");
                return false;
            }
            LexanToken brace;
            if (!lexan.ReadToken(brace) || !brace.IsChar('{')) {
                lexan.Error("Expected '{' ");
                return false;
            }
            bool closed = false;
            while (lexan.ReadToken(brace)) {
                if (brace.IsChar('}')) {
                    closed = true;
                    break;
                }
                // The token just read is the define's name, so it is passed on; AddDefine reads
                // only the number that may follow.
                if (!AddDefine(lexan, technique, section == Pixel, &brace))
                    return false;
            }
            // The text ended inside the list. This leaves the outer loop, and the code after it
            // decides between keeping and failing the technique.
            if (!closed)
                break;
        } else if (token.Equals("state")) {
            RenderStatePair pair;
            if (!RenderStates::ParseState(lexan, &pair))
                return false;
            // A new pair starts at slot 16, which means no slot, and is not stored. Otherwise the
            // bit for the slot marks it as set, so slot 3 adds 0x8 to stateMask, and a later state
            // for the same slot replaces the earlier one.
            if (pair.slot < 16) {
                technique->states[pair.slot] = pair;
                technique->stateMask |= 1u << pair.slot;
            }
        } else if (token.Equals("states")) {
            LexanToken brace;
            if (!lexan.ReadToken(brace) || !brace.IsChar('{')) {
                lexan.Error("Expected '{' ");
                return false;
            }
            bool closed = false;
            // Peeks because ParseState reads the keyword itself; only the closing brace is
            // consumed here.
            while (lexan.PeekToken(brace)) {
                if (brace.IsChar('}')) {
                    lexan.SkipToken();
                    closed = true;
                    break;
                }
                RenderStatePair pair;
                if (!RenderStates::ParseState(lexan, &pair))
                    return false;
                if (pair.slot < 16) {
                    technique->states[pair.slot] = pair;
                    technique->stateMask |= 1u << pair.slot;
                }
            }
            if (!closed)
                break;
        } else {
            lexan.Error("Undeclared identifier '%.*s'", int(token.Length()), token.m_begin);
            stopped = true;
        }
    }
    // The text ended inside the technique: after a message that keeps what
    // was read, the technique stays; a text that simply ends is cut short.
    if (stopped)
        return true;
    if (!lexan.IsFailed())
        lexan.Error("Unexpected end of file in technique");
    return false;
}

// Reads a whole pattern, replacing the descriptions and techniques it had. Two kinds of error are
// kept apart: failed makes the result false, while a Lexan error alone ends the loop and keeps
// what was read. Unused slots are trimmed and counts set in either case, so the lists stay
// consistent for freeing.
bool MaterialPattern::Parse(const char* name, MaterialPattern* pattern, Lexan& lexan) {
    if (!pattern)
        return false;
    pattern->name = name ? name : "";
    FreeDescriptions(pattern);
    FreeTechniques(pattern);
    pattern->vertexConditionCount = 0;

    bool haveParams = false;
    uint32_t declared = 0;
    uint32_t kept = 0;
    bool failed = false;
    LexanToken token;
    while (!failed && lexan.ReadToken(token)) {
        if (token.Equals("vertex")) {
            uint32_t format = 0, value = 0, mask = 0;
            bool conditional = false;
            const ReadResult result = ReadVertexStatement(lexan, format, conditional, value, mask);
            if (result == ReadResult::Failed)
                failed = true;
            // A Stopped result leaves failed unset, so the loop ends on the Lexan error and Parse
            // still returns true with the earlier statements.
            if (result != ReadResult::Ok)
                continue;
            if (!conditional) {
                pattern->vertexFormat = format;
            } else if (pattern->vertexConditionCount >= kMaxVertexConditions) {
                lexan.Error("MaterialPattern: more than %u vertex conditions", kMaxVertexConditions);
                failed = true;
            } else {
                // File order matters: VertexFormatFor returns the first entry that matches and
                // falls back to the unconditional format.
                pattern->vertexConditions[pattern->vertexConditionCount++] = {value, mask, format};
            }
        } else if (token.Equals("params")) {
            if (haveParams) {
                lexan.Error("Doubling of 'params'");
                failed = true;
                continue;
            }
            int32_t count = 0;
            if (!ReadParamCount(lexan, count)) {
                failed = true;
                continue;
            }
            haveParams = true;
            declared = uint32_t(count);
            pattern->descriptions.reserve(declared);
            // Every declared slot exists up front; kept is the index of the next one to fill, and
            // slots from there on are deleted after the loop.
            for (uint32_t i = 0; i < declared; ++i)
                pattern->descriptions.push_back(new MaterialParam);
        } else if (token.Equals("param")) {
            if (kept >= declared) {
                lexan.Error("Too many param descriptions");
                continue; // the source has failed: the loop ends with what was kept
            }
            MaterialParam* slot = pattern->descriptions[kept];
            if (!MaterialParams::ParseDesc(slot, lexan)) {
                failed = true;
                continue;
            }
            // Global parameters and ids without a name take no slot in a pattern. With three
            // declared and the second one global, the third is read into index 1 and the final
            // count is 2.
            bool drop = slot->storage == STORAGE_Global || IsGlobalParam(slot->id) || slot->id >= kNamedParamCount;
            if (!drop)
                for (uint32_t j = 0; j < kept; ++j)
                    if (pattern->descriptions[j]->id == slot->id) {
                        KYV_LOG_ERROR("Parameter '%s' in '%s' pattern describe more than once",
                                      GetParamInfo(slot->id).name, pattern->name.c_str());
                        drop = true;
                        break;
                    }
            if (drop) {
                // The slot is emptied and filled by the next description.
                MaterialParam::Clear(slot);
                delete slot;
                // Clear keeps the id, type and class, so a new object is needed to give the next
                // description a slot in its default state.
                pattern->descriptions[kept] = new MaterialParam;
            } else {
                ++kept;
            }
        } else if (token.Equals("technique")) {
            if (pattern->techniques.size() >= kMaxPatternTechniques) {
                lexan.Error("MaterialPattern: more than %u techniques", kMaxPatternTechniques);
                failed = true;
                continue;
            }
            auto* technique = new Technique;
            Technique::Init(technique);
            technique->pattern = pattern;
            PinCondition condition;
            if (!ParseTechnique(pattern, lexan, technique, condition.value, condition.mask)) {
                delete technique;
                failed = true;
                continue;
            }
            // Pushed as a pair: selection looks up the condition and the technique by the same
            // index.
            pattern->techniques.push_back(technique);
            pattern->conditions.push_back(condition);
        } else if (token.Equals("maxInstances")) {
            int32_t count = 0;
            if (lexan.ReadInt(count))
                pattern->maxInstances = uint8_t(count < 0 ? 0 : count > 255 ? 255 : count);
        } else if (token.Equals("table")) {
            ReadTable(lexan);
        }
        // Other words are passed over.
    }

    // Descriptions declared but not filled (or dropped) are let go.
    while (pattern->descriptions.size() > kept) {
        MaterialParam::Clear(pattern->descriptions.back());
        delete pattern->descriptions.back();
        pattern->descriptions.pop_back();
    }
    pattern->descriptionCount = uint8_t(kept);
    pattern->techniqueCount = uint16_t(pattern->techniques.size());
    // The slot maps are not built after a failure, so a pattern whose Parse returned false must
    // not be used through them.
    if (failed)
        return false;
    BuildSlotMaps(pattern);
    return true;
}

// Reads the file again into a pattern that materials already use. Techniques are matched by
// position and reused in place, keeping their addresses and ids. Parameters cannot change: their
// count must agree and their descriptions are skipped, so the slot maps and the materials' slots
// still fit.
bool MaterialPattern::Reload(Lexan& lexan, MaterialPattern* pattern) {
    if (!pattern)
        return false;
    // Recorded before reading, because ParseTechnique clears valid on each technique it reuses.
    bool remembered[kRememberedTechniques] = {};
    for (uint32_t i = 0; i < pattern->techniques.size() && i < kRememberedTechniques; ++i)
        remembered[i] = pattern->techniques[i]->valid;

    uint32_t read = 0; // technique blocks read this time
    uint32_t params = 0;
    bool failed = false;
    LexanToken token;
    while (!failed && lexan.ReadToken(token)) {
        if (token.Equals("technique")) {
            if (read >= kMaxPatternTechniques) {
                lexan.Error("MaterialPattern: more than %u techniques", kMaxPatternTechniques);
                failed = true;
                continue;
            }
            const bool reuse = read < pattern->techniques.size();
            Technique* technique = reuse ? pattern->techniques[read] : new Technique;
            if (!reuse) {
                Technique::Init(technique);
                technique->pattern = pattern;
            }
            PinCondition condition;
            if (!ParseTechnique(pattern, lexan, technique, condition.value, condition.mask)) {
                // A reused technique still belongs to the pattern's list, so only one created here
                // may be deleted.
                if (!reuse)
                    delete technique;
                failed = true;
                continue;
            }
            if (reuse) {
                pattern->conditions[read] = condition;
            } else {
                pattern->techniques.push_back(technique);
                pattern->conditions.push_back(condition);
            }
            ++read;
        } else if (token.Equals("params")) {
            int32_t count = 0;
            // A count that cannot be read fails the same way as a different one.
            if (!lexan.ReadInt(count) || count != int32_t(pattern->descriptionCount)) {
                KYV_LOG_ERROR("You cannot change number of parameters while reloading pattern %s",
                              pattern->name.c_str());
                failed = true;
            }
        } else if (token.Equals("param")) {
            if (params >= pattern->descriptionCount) {
                lexan.Error("Too many param descriptions");
                continue;
            }
            ++params;
            SkipParam(lexan);
        } else if (token.Equals("vertex")) {
            uint32_t format = 0, value = 0, mask = 0;
            bool conditional = false;
            // The statement is parsed to move past it and to catch bad conditions; the formats
            // themselves are not changed by a reload.
            if (ReadVertexStatement(lexan, format, conditional, value, mask) == ReadResult::Failed)
                failed = true;
        } else if (token.Equals("maxInstances")) {
            int32_t count = 0;
            if (lexan.ReadInt(count))
                pattern->maxInstances = uint8_t(count < 0 ? 0 : count > 255 ? 255 : count);
        } else if (token.Equals("table")) {
            ReadTable(lexan);
        }
    }

    // A complete reload drops the techniques the file no longer has; a failed
    // one keeps every technique, as far as it was read.
    if (!failed) {
        while (pattern->techniques.size() > read) {
            delete pattern->techniques.back();
            pattern->techniques.pop_back();
            pattern->conditions.pop_back();
        }
    }
    pattern->techniqueCount = uint16_t(pattern->techniques.size());
    // Keys are reset before the loop below, since ValidateTechnique computes new keys for each
    // technique it binds.
    for (Material* material : pattern->materials)
        Material::ResetKeys(material);
    // Only techniques that were valid before are bound again, by position; the others wait until
    // they are first selected. The size test skips remembered entries whose technique has just
    // been dropped.
    for (uint32_t i = 0; i < pattern->techniques.size() && i < kRememberedTechniques; ++i)
        if (remembered[i])
            ValidateTechnique(pattern, i);
    return !failed;
}

// Fills the maps from parameter id to slot index: entry 0 is the description, 1 the material slot,
// 2 the instance slot. With descriptions of class Pattern, PerMaterial and PerInstance in that
// order, the entries are {0, none, none}, {1, 0, none} and {2, 1, 0}; materialSlots is {1, 2} and
// instanceSlots {2}. It has to run again whenever the descriptions change.
void MaterialPattern::BuildSlotMaps(MaterialPattern* pattern) {
    if (!pattern)
        return;
    std::memset(pattern->paramMap, kNoSlot, sizeof pattern->paramMap);
    pattern->materialSlots.clear();
    pattern->instanceSlots.clear();
    const uint32_t count = uint32_t(pattern->descriptions.size());
    for (uint32_t j = 0; j < count && j < kMaxParamDescriptions; ++j) {
        const MaterialParam* slot = pattern->descriptions[j];
        const uint32_t id = slot->id;
        // paramMap is indexed by id, so an id past the named ones has no entry.
        if (id >= kNamedParamCount)
            continue;
        pattern->paramMap[id][0] = uint8_t(j);
        // A perInstance parameter also gets a material slot, so both a material and its instances
        // hold a value for it.
        if (slot->storage == STORAGE_PerMaterial || slot->storage == STORAGE_PerInstance) {
            pattern->paramMap[id][1] = uint8_t(pattern->materialSlots.size());
            pattern->materialSlots.push_back(uint8_t(j));
        }
        if (slot->storage == STORAGE_PerInstance) {
            pattern->paramMap[id][2] = uint8_t(pattern->instanceSlots.size());
            pattern->instanceSlots.push_back(uint8_t(j));
        }
    }
    pattern->descriptionCount = uint8_t(count);
    pattern->materialSlotCount = uint8_t(pattern->materialSlots.size());
    pattern->instanceSlotCount = uint8_t(pattern->instanceSlots.size());
}

// Binds a technique's shaders on first use. The first test avoids the lock once the technique is
// valid; the second, under the lock, stops two threads from binding it twice.
bool MaterialPattern::ValidateTechnique(MaterialPattern* pattern, uint32_t index) {
    if (!pattern || index >= pattern->techniques.size())
        return false;
    Technique* technique = pattern->techniques[index];
    if (technique->valid.load(std::memory_order_acquire))
        return true;
    std::lock_guard<std::recursive_mutex> guard(g_validateLock);
    if (technique->valid)
        return true; // the other thread got here first
    const bool bound = Technique::BindShaders(technique);
    // Each material's key for this technique is computed whether or not binding worked. The lock
    // also covers this walk, since CreateMaterial adds to the same list under it.
    for (Material* material : pattern->materials)
        Material::ComputeKey(material, index);
    return bound;
}

bool MaterialPattern::ValidateAll(MaterialPattern* pattern) {
    if (!pattern)
        return false;
    // Carries on after a failure, so every technique is tried and each failing one is logged.
    bool all = true;
    for (uint32_t i = 0; i < pattern->techniques.size(); ++i)
        if (!ValidateTechnique(pattern, i)) {
            KYV_LOG_ERROR("Validation of technique '%s' in '%s' material fail", "", pattern->name.c_str());
            all = false;
        }
    return all;
}

// Empties the pattern but does not delete the object, nor any materials still in its list.
void MaterialPattern::Destroy(MaterialPattern* pattern) {
    if (!pattern)
        return;
    if (!pattern->materials.empty())
        KYV_LOG_ERROR("Not all materials or material instances of pattern '%s' released", pattern->name.c_str());
    // Materials left behind no longer point here: releasing their last
    // instance later must not reach into a freed pattern.
    for (Material* material : pattern->materials)
        material->pattern = nullptr;
    FreeDescriptions(pattern);
    FreeTechniques(pattern);
    pattern->materialSlots.clear();
    pattern->instanceSlots.clear();
    pattern->materialSlotCount = 0;
    pattern->instanceSlotCount = 0;
    std::memset(pattern->paramMap, kNoSlot, sizeof pattern->paramMap);
    pattern->vertexConditionCount = 0;
    pattern->materials.clear();
    pattern->name.clear();
}

// Writes the indices of the techniques whose condition the pins meet, in file order, and returns
// how many. out must have room for kMaxSelectedTechniques entries.
uint32_t MaterialPattern::SelectTechniques(MaterialPattern* pattern, uint32_t pins, uint16_t* out) {
    if (!pattern || !out)
        return 0;
    uint32_t count = 0;
    const uint32_t total = uint32_t(pattern->conditions.size());
    for (uint32_t j = 0; j < total && j < pattern->techniques.size(); ++j) {
        const PinCondition& condition = pattern->conditions[j];
        // Only masked pins count: with mask 0x0F and value 0x03, pins 0x13 match because 0x13 &
        // 0x0F is 0x03. A condition with mask and value 0 matches any pins.
        if ((pins & condition.mask) != condition.value)
            continue;
        // Tested only once a further technique matches, so exactly kMaxSelectedTechniques matches
        // are not an overflow. The exchange limits the message to one per pattern, as selection
        // can run on two threads.
        if (count == kMaxSelectedTechniques) {
            if (!pattern->selectionOverflowLogged.exchange(true))
                KYV_LOG_ERROR("MaterialPattern: technique %u of '%s' dropped, more than %u meet pins 0x%08X", j,
                              pattern->name.c_str(), kMaxSelectedTechniques, pins);
            break;
        }
        // The result is not used: a technique whose shaders fail to bind is still listed, so
        // callers must check its valid flag before drawing with it.
        ValidateTechnique(pattern, j);
        out[count++] = uint16_t(j);
    }
    return count;
}

// Hands out the same lock that validation and CreateMaterial take. It is recursive, so a thread
// holding it can still call either.
std::recursive_mutex& MaterialLock() {
    return g_validateLock;
}

Material* MaterialPattern::CreateMaterial(MaterialPattern* pattern) {
    if (!pattern)
        return nullptr;
    // Held from Init to the push, so that a validation on the other thread does not walk the list
    // while it grows.
    std::lock_guard<std::recursive_mutex> guard(g_validateLock);
    // Init before entering the list: a renumbering it may start then leaves
    // the new material to take the next id.
    auto* material = new Material;
    Material::Init(pattern, material);
    pattern->materials.push_back(material);
    return material;
}

// The first condition in file order that the pins meet decides, so narrower conditions belong
// before broader ones; with no match the unconditional format applies.
uint32_t MaterialPattern::VertexFormatFor(uint32_t pins) const {
    for (uint32_t i = 0; i < vertexConditionCount && i < kMaxVertexConditions; ++i)
        if ((pins & vertexConditions[i].mask) == vertexConditions[i].value)
            return vertexConditions[i].format;
    return vertexFormat;
}

} // namespace kyv::rend
