// Script values and tables on the wire (see NetScriptValues.h).
#include "net/NetScriptValues.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <vector>

#include <lua.hpp>

#include "core/Log.h"
#include "net/BitStream.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"

namespace kyvNet {

using kyv::ScriptServer;
using kyv::ScriptValueType;

namespace {

// Values a literal list may hold (a call carries at most 255 arguments).
constexpr size_t kMaxLiterals = 256;

// The number may be a ScriptValueType or a raw wire code, depending on the caller, and the read
// path logs through here too.
void ReportValueType(int32_t type) {
    KYV_LOG_ERROR("Unsupported value type %d for send through BitStream", type);
}

void ReportKeyType(int32_t type) {
    KYV_LOG_ERROR("Unsupported key type %d for send through BitStream", type);
}

// Makes a relative index absolute, because the callers push keys and values that would shift it:
// with 5 values on the stack, -1 becomes 5 and -2 becomes 4. Positive and pseudo indexes pass
// unchanged.
int AbsoluteIndex(lua_State* state, int index) {
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(state) + index + 1;
}

// Writer and reader both ask this function which tags are followed by data, so they stay in step
// on the bit position. Nil and 0 are left out: a tag with such a value type stands alone.
bool IsTableValueCode(uint32_t code) {
    switch (code) {
    case kWireInteger:
    case kWireNumber:
    case kWireText:
    case kWireBoolean:
    case kWireTable:
    case kWireVec3:
    case kWireQuat:
        return true;
    default:
        return false;
    }
}

// The length of the text at the read cursor when its terminator lies within
// `limit` bytes and the data; -1 otherwise. Eight bytes are looked at a time.
int32_t TextLength(const BitStream& stream, int32_t limit) {
    const int32_t cursor = stream.GetReadCursor();
    const int32_t whole = stream.GetBitsLeft() / 8;
    // With a limit of 256 the terminator must be among the first 256 bytes, so the longest length
    // answered is 255.
    const int32_t count = whole < limit ? whole : limit;
    const uint8_t* at = stream.GetData() + (cursor >> 3);
    // Counts the bytes from `at` to the last one in use, a partly filled one included. Neither
    // loop reads beyond it.
    const int32_t readable = ((stream.GetLength() + 7) >> 3) - (cursor >> 3);
    const int shift = cursor & 7;
    int32_t i = 0;
    // An unaligned text spreads eight characters over nine bytes, hence the second condition on
    // `readable`. What is too short for that is left to the byte loop below.
    for (; i + 8 <= count && i + 9 <= readable; i += 8) {
        uint64_t word;
        std::memcpy(&word, at + i, 8);
        // The ninth byte supplies the top `shift` bits. An aligned cursor must skip this step, as
        // shifting a 64-bit value by 64 is undefined.
        if (shift != 0) word = (word >> shift) | (uint64_t(at[i + 8]) << (64 - shift));
        // Sets the top bit of a zero byte. A borrow can set false marks, but only above a true
        // zero, so the lowest mark is right. For 'a', 'b', 0 that mark is bit 23, and 23 >> 3
        // gives index 2. This counts on the first byte in memory being the lowest of the word.
        const uint64_t zero = (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
        if (zero != 0) return i + int32_t(std::countr_zero(zero) >> 3);
    }
    for (; i < count; ++i) {
        uint32_t byte = uint32_t(at[i]) >> shift;
        // At shift 3, this byte gives the low five bits of the character and the next byte its top
        // three.
        if (shift != 0 && i + 1 < readable) byte |= uint32_t(at[i + 1]) << (8 - shift);
        if ((byte & 0xFF) == 0) return i;
    }
    return -1;
}

// Reads a text of at most kMaxWireText bytes (the rest of a longer one is
// skipped) and pushes it; false, nothing pushed, when it is cut short.
bool PushWireText(BitStream& stream, lua_State* state) {
    char text[kMaxWireText];
    const int32_t length = TextLength(stream, kMaxWireText);
    if (length >= 0) {
        // The terminator is read along with the text, which leaves the cursor on whatever follows.
        // A length of at most 255 plus one fits the buffer exactly.
        if (!stream.ReadBits(text, 8 * (length + 1))) return false;
        lua_pushlstring(state, text, size_t(length));
        return true;
    }
    // No terminator was found within the limit or the data. ReadString deals with both cases: an
    // overlong text is shortened, one cut by the end of the data fails.
    if (!stream.ReadString(text, kMaxWireText)) return false;
    lua_pushstring(state, text);
    return true;
}

// Writes only the value's own bits; the caller has already written the code or tag. `depth`
// matters for a table alone and is the level that table will have.
bool WriteValue(BitStream& stream, lua_State* state, int index, uint8_t code, int32_t depth) {
    switch (code) {
    case kWireNumber:
        // Narrowing to a single float rounds large whole numbers: 16777217 goes out as 16777216.
        stream.WriteF32(float(lua_tonumber(state, index)));
        return true;
    case kWireText:
        stream.WriteString(lua_tostring(state, index));
        return true;
    case kWireBoolean:
        stream.WriteBool(lua_toboolean(state, index) != 0);
        return true;
    case kWireTable:
        // The result is dropped on purpose: a table with passed-over entries still ends with its
        // end tag, so the reader can follow it.
        WriteScriptTable(stream, state, index, depth);
        return true;
    case kWireVec3: {
        const float* v = static_cast<const float*>(ScriptServer::ToTagged(state, index, kyv::VECTOR_TAG));
        // A missing vector is replaced by a default one rather than skipped, since the reader
        // expects the bits once the code promises a Vec3.
        stream.WriteCompressedVec3(v != nullptr ? kyv::Vec3(v[0], v[1], v[2]) : kyv::Vec3());
        return true;
    }
    case kWireQuat: {
        const float* q = static_cast<const float*>(ScriptServer::ToTagged(state, index, kyv::QUAT_TAG));
        stream.WriteCompressedQuat(q != nullptr ? kyv::Quat(q[0], q[1], q[2], q[3]) : kyv::Quat());
        return true;
    }
    // Nothing is written, as the code says it all.
    case kWireNil:
        return true;
    default:
        return false;
    }
}

} // namespace

// The answer for other kinds, 0, matches no WireValueCode, so IsTableValueCode and WriteValue both
// turn it down. Numbers answer kWireNumber even when whole.
uint8_t WireCodeOf(lua_State* state, int index) {
    switch (ScriptServer::GetValueType(state, index)) {
    case ScriptValueType::Number:
        return kWireNumber;
    case ScriptValueType::String:
        return kWireText;
    case ScriptValueType::Boolean:
        return kWireBoolean;
    case ScriptValueType::Table:
        return kWireTable;
    case ScriptValueType::Vec3:
        return kWireVec3;
    case ScriptValueType::Quat:
        return kWireQuat;
    case ScriptValueType::Nil:
        return kWireNil;
    default:
        return 0;
    }
}

bool WriteScriptValue(BitStream& stream, lua_State* state, int index) {
    index = AbsoluteIndex(state, index);
    return WriteValue(stream, state, index, WireCodeOf(state, index), 1);
}

// Walks the table with lua_next and writes tag, key and value for each pair, calling itself for
// nested tables. Every way out writes the end tag, so the reader always finds a closed table even
// when the result is false.
bool WriteScriptTable(BitStream& stream, lua_State* state, int index, int32_t depth) {
    index = AbsoluteIndex(state, index);
    bool whole = true;
    if (lua_type(state, index) != LUA_TTABLE || !lua_checkstack(state, 4)) {
        stream.WriteU8(0);
        return false;
    }
    int32_t entries = 0;
    // A nil key makes lua_next start with the first pair. From then on the key must stay on the
    // stack between rounds, which is why the `continue` paths pop the value alone.
    lua_pushnil(state);
    while (lua_next(state, index) != 0) {
        // Reached on pair 257. Passed-over entries count as well. Both key and value are popped
        // here because the walk ends.
        if (entries == kMaxTableEntries) {
            // A reader takes no more: the rest stays home.
            ReportValueType(int32_t(ScriptValueType::Table));
            whole = false;
            lua_pop(state, 2);
            break;
        }
        ++entries;
        const int32_t keyType = int32_t(ScriptServer::GetValueType(state, -2));
        const int32_t valueType = int32_t(ScriptServer::GetValueType(state, -1));
        const uint8_t code = WireCodeOf(state, -1);
        // A text key (3) with a number value (2) gives 3 * 16 + 2 = 50. The tag is built from
        // ScriptValueType numbers while the reader compares it with wire codes, so the two sets
        // must keep equal numbers, each below 16.
        const uint8_t tag = uint8_t(keyType * 16 + valueType);
        // A table on level 8 may hold no further table, since ReadScriptTable refuses level 9. As
        // no tag is written either, the reader never learns of the entry.
        if (code == kWireTable && depth >= kMaxTableDepth) {
            // Deeper than a reader goes: not written at all.
            ReportValueType(valueType);
            whole = false;
            lua_pop(state, 1);
            continue;
        }
        // The tag goes out without key or value, and ReadScriptTable moves on to the next tag when
        // it meets one.
        if (!IsTableValueCode(code)) {
            ReportValueType(valueType);
            stream.WriteU8(tag);
            whole = false;
            lua_pop(state, 1);
            continue;
        }
        stream.WriteU8(tag);
        if (keyType == int32_t(ScriptValueType::Number)) {
            stream.WriteU32(kyv::ScriptNumberToUIntTrunc(lua_tonumber(state, -2)));
        } else if (keyType == int32_t(ScriptValueType::String)) {
            // lua_tostring is called on real strings only. On a number key it would change the key
            // in place and confuse lua_next.
            stream.WriteString(lua_tostring(state, -2));
        } else {
            // No key bits follow the tag, but the value below is still written. The reader reads
            // it to keep its place, then drops it.
            ReportKeyType(keyType);
            whole = false;
        }
        if (code == kWireTable) {
            if (!WriteScriptTable(stream, state, lua_gettop(state), depth + 1)) whole = false;
        } else {
            WriteValue(stream, state, lua_gettop(state), code, depth + 1);
        }
        // Removes the value and leaves the key for the next lua_next.
        lua_pop(state, 1);
    }
    stream.WriteU8(0);
    return whole;
}

namespace {

// ReadScriptValue with room for two values already made.
bool ReadValue(BitStream& stream, lua_State* state, uint8_t code, int32_t depth) {
    bool ok = false;
    switch (code) {
    case kWireInteger: {
        uint32_t value = 0;
        // The 32 bits are taken as signed: 4294967295 arrives as -1.
        if ((ok = stream.ReadU32Checked(value))) lua_pushnumber(state, lua_Number(int32_t(value)));
        break;
    }
    case kWireNumber: {
        float value = 0.0f;
        if ((ok = stream.ReadF32Checked(value))) lua_pushnumber(state, lua_Number(value));
        break;
    }
    case kWireText:
        ok = PushWireText(stream, state);
        break;
    case kWireBoolean: {
        const bool value = stream.ReadBool();
        // ReadBool cannot tell a failure from false, so the stream's state is checked before
        // anything is pushed.
        if ((ok = stream.IsOk())) lua_pushboolean(state, value ? 1 : 0);
        break;
    }
    case kWireTable:
        // The table reports its own failures.
        return ReadScriptTable(stream, state, depth);
    case kWireVec3:
        // The compressed read returns a value with no sign of failure, so the bits are counted
        // beforehand.
        if ((ok = stream.GetBitsLeft() >= kWireVec3Bits)) {
            const kyv::Vec3 v = stream.ReadCompressedVec3();
            float* out = ScriptServer::PushNewVec3(state);
            out[0] = v.x;
            out[1] = v.y;
            out[2] = v.z;
        }
        break;
    case kWireQuat:
        if ((ok = stream.GetBitsLeft() >= kWireQuatBits)) {
            const kyv::Quat q = stream.ReadCompressedQuat();
            float* out = ScriptServer::PushNewQuat(state);
            out[0] = q.x;
            out[1] = q.y;
            out[2] = q.z;
            out[3] = q.w;
        }
        break;
    // Reached through ReadScriptValue only, as a table turns down tags with this value type before
    // reading a value.
    case kWireNil:
        lua_pushnil(state);
        return true;
    default:
        break;
    }
    // Unknown codes and values cut short both end here, with nothing pushed.
    if (!ok) ReportValueType(code);
    return ok;
}

} // namespace

bool ReadScriptValue(BitStream& stream, lua_State* state, uint8_t code, int32_t depth) {
    return lua_checkstack(state, 2) && ReadValue(stream, state, code, depth);
}

bool ReadScriptTable(BitStream& stream, lua_State* state, int32_t depth) {
    // The four slots cover the finished table and the copied key and value in the closing loop.
    // Room for the gathered pairs is asked for as they arrive.
    if (depth > kMaxTableDepth || !lua_checkstack(state, 4)) {
        ReportValueType(int32_t(ScriptValueType::Table));
        return false;
    }
    // The pairs gather on the stack first, so that the table is made once
    // at its size instead of growing entry by entry.
    const int base = lua_gettop(state);
    int32_t entries = 0, numberKeys = 0, textKeys = 0;
    for (;;) {
        uint8_t tag = 0;
        if (!stream.ReadU8Checked(tag)) break;
        if (tag == 0) {
            // Counted from the stack and not from `entries`, which includes tags whose entry was
            // passed over or dropped.
            const int pairs = (lua_gettop(state) - base) / 2;
            lua_createtable(state, numberKeys, textKeys);
            for (int i = 0; i < pairs; ++i) {
                // Pair 0 lies at base + 1 and base + 2, pair 1 at base + 3 and base + 4.
                // lua_rawset takes both copies off again, and a repeated key keeps its last value.
                // Keys are whole numbers or texts, so the nil or NaN key that would raise a Lua
                // error cannot occur.
                lua_pushvalue(state, base + 1 + 2 * i);
                lua_pushvalue(state, base + 2 + 2 * i);
                lua_rawset(state, -3);
            }
            if (pairs > 0) {
                // Moves the new table down to the first slot and drops the pairs above it. With no
                // pairs it already stands there.
                lua_replace(state, base + 1);
                lua_settop(state, base + 1);
            }
            return true;
        }
        // Room for the next 16 pairs (and a value's own two slots) at a time.
        if (++entries > kMaxTableEntries || ((entries & 15) == 1 && !lua_checkstack(state, 36))) break;
        // Splits the tag again: 50 gives key type 3 and value code 2.
        const int32_t keyType = tag >> 4;
        const uint8_t code = tag & 15;
        if (!IsTableValueCode(code)) {
            // The writer passed the entry over: its tag is all there is.
            ReportValueType(code);
            continue;
        }
        bool keyed = true;
        if (keyType == kWireInteger || keyType == kWireNumber) {
            uint32_t key = 0;
            if (!stream.ReadU32Checked(key)) break;
            // Signed as well, so a key sent as 4294967295 comes back as -1.
            lua_pushnumber(state, lua_Number(int32_t(key)));
            ++numberKeys;
        } else if (keyType == kWireText) {
            if (!PushWireText(stream, state)) break;
            ++textKeys;
        } else {
            ReportKeyType(keyType);
            keyed = false;
        }
        // ReadValue has already logged the cause, so this leaves without the report that follows
        // the loop.
        if (!ReadValue(stream, state, code, depth + 1)) {
            lua_settop(state, base);
            return false;
        }
        // A value without a key must not stay, or the key and value positions used by the closing
        // loop would slip by one.
        if (!keyed) lua_pop(state, 1);
    }
    // Cut short, or more entries than a table may have.
    ReportValueType(int32_t(ScriptValueType::Table));
    lua_settop(state, base);
    return false;
}

bool WriteScriptTable(BitStream& stream, const kyv::ScriptDict& table) {
    lua_State* state = table.GetState();
    // An empty handle goes out as an empty table and counts as success.
    if (!table.IsValid() || state == nullptr) {
        stream.WriteU8(0);
        return true;
    }
    table.PushValue(state);
    const bool whole = WriteScriptTable(stream, state, lua_gettop(state), 1);
    lua_pop(state, 1);
    return whole;
}

bool ReadScriptTable(BitStream& stream, kyv::ScriptDict& target) {
    lua_State* state = target.GetState();
    // A target that has no state yet gets its table in the script server's state.
    if (state == nullptr) state = kyv::GetScriptServer().GetState();
    // Released before reading, so a failed read leaves the target empty and not with its old
    // table.
    target.Release();
    if (state == nullptr) return false;
    if (!ReadScriptTable(stream, state, 1)) return false;
    // AssignFromStack leaves the table on the stack, hence the pop after it.
    target.AssignFromStack(state, -1);
    lua_pop(state, 1);
    return true;
}

// ---- the call by name's argument text ----------------------------------------------------------------

void AppendQuotedText(std::string& out, const char* text) {
    out += '\'';
    // A null text becomes the empty pair of quotes. The text it's is written as 'it\'s', which
    // ReadText turns back.
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        if (*c == '\'' || *c == '\\') out += '\\';
        out += *c;
    }
    out += '\'';
}

namespace {

// One parsed argument, kept apart from the Lua stack until the whole list has proved good. `kind`
// decides which of the other members counts; `v` is in the order x, y, z, w.
struct Literal {
    enum Kind { kNil, kNumber, kText, kBoolean, kVec3, kQuat } kind = kNil;
    double number = 0.0;
    bool boolean = false;
    float v[4] = {};
    std::string text;
};

// Reads the list in one pass with a single cursor over a zero-terminated text that must outlive
// the reader. After a false the cursor may already be past the terminator, so the reader must not
// be used again.
class LiteralReader {
public:
    explicit LiteralReader(const char* text) : m_at(text) {}

    bool ReadList(std::vector<Literal>& out) {
        SkipBlanks();
        // A blank text is a call without arguments: success with no values.
        if (*m_at == '\0') return true;
        for (;;) {
            // Value 257 fails the whole list. A trailing comma fails too, because after it
            // ReadValue finds the terminator and no number.
            if (out.size() == kMaxLiterals) return false;
            out.emplace_back();
            if (!ReadValue(out.back())) return false;
            SkipBlanks();
            if (*m_at == '\0') return true;
            if (*m_at++ != ',') return false;
            SkipBlanks();
        }
    }

private:
    void SkipBlanks() {
        while (*m_at == ' ' || *m_at == '\t') ++m_at;
    }
    static bool IsWordChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
    // The word and nothing of a longer word after it.
    bool TakeWord(const char* word) {
        const size_t length = std::strlen(word);
        // The match must end at a word boundary, so nil is not taken out of nilly. After a full
        // match m_at[length] is at worst the terminator.
        if (std::strncmp(m_at, word, length) != 0 || IsWordChar(m_at[length])) return false;
        m_at += length;
        return true;
    }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Checks the form by hand and leaves only the conversion to std::from_chars. That keeps out
    // inf, nan and hexadecimal, which are no part of the literal form.
    bool ReadNumber(double& out) {
        const char* start = m_at;
        if (*m_at == '-' || *m_at == '+') ++m_at;
        // The conversion starts behind the sign, because std::from_chars does not accept a leading
        // plus.
        const char* digits = m_at;
        bool any = false;
        while (IsDigit(*m_at)) ++m_at, any = true;
        if (*m_at == '.') {
            ++m_at;
            while (IsDigit(*m_at)) ++m_at, any = true;
        }
        if (!any) return false;
        if (*m_at == 'e' || *m_at == 'E') {
            ++m_at;
            if (*m_at == '-' || *m_at == '+') ++m_at;
            if (!IsDigit(*m_at)) return false;
            while (IsDigit(*m_at)) ++m_at;
        }
        // Refuses 12abc, and also 0x10, where the digits end at the x.
        if (IsWordChar(*m_at)) return false;
        double value = 0.0;
        const auto result = std::from_chars(digits, m_at, value);
        // A number beyond the range of a double, such as 1e999, is refused here.
        if (result.ec != std::errc() || result.ptr != m_at) return false;
        out = *start == '-' ? -value : value;
        return true;
    }

    // The cursor must stand on the opening quote. This undoes AppendQuotedText and accepts no
    // escapes but its two.
    bool ReadText(std::string& out) {
        ++m_at; // the opening quote
        for (;;) {
            const char c = *m_at++;
            if (c == '\0') return false;
            if (c == '\'') return true;
            if (c == '\\') {
                // When the text ends right after the backslash, this is the terminator, which the
                // next line refuses.
                const char escaped = *m_at++;
                if (escaped != '\'' && escaped != '\\') return false;
                out += escaped;
            } else {
                out += c;
            }
        }
    }

    // "( n, n, ... )" with count numbers.
    bool ReadComponents(float* out, int count) {
        SkipBlanks();
        if (*m_at++ != '(') return false;
        for (int i = 0; i < count; ++i) {
            SkipBlanks();
            double value = 0.0;
            if (!ReadNumber(value)) return false;
            out[i] = float(value);
            SkipBlanks();
            // For a Vec3 a comma must follow components 0 and 1 and a closing bracket component 2,
            // so too few or too many numbers both fail.
            if (*m_at++ != (i + 1 < count ? ',' : ')')) return false;
        }
        return true;
    }

    bool ReadValue(Literal& out) {
        if (*m_at == '\'') {
            out.kind = Literal::kText;
            return ReadText(out.text);
        }
        if (TakeWord("true")) {
            out.kind = Literal::kBoolean;
            out.boolean = true;
            return true;
        }
        if (TakeWord("false")) {
            out.kind = Literal::kBoolean;
            return true;
        }
        if (TakeWord("nil")) {
            out.kind = Literal::kNil;
            return true;
        }
        if (TakeWord("Vec3")) {
            out.kind = Literal::kVec3;
            return ReadComponents(out.v, 3);
        }
        if (TakeWord("Quat")) {
            out.kind = Literal::kQuat;
            return ReadComponents(out.v, 4);
        }
        // Whatever is neither a quote nor a known word is tried as a number, so unknown words fail
        // there.
        out.kind = Literal::kNumber;
        return ReadNumber(out.number);
    }

    const char* m_at;
};

} // namespace

int32_t PushArgumentLiterals(lua_State* state, const char* text) {
    std::vector<Literal> values;
    LiteralReader reader(text != nullptr ? text : "");
    // The list is parsed completely before the first push, so a mistake in the last argument
    // leaves the Lua stack untouched.
    if (!reader.ReadList(values)) return -1;
    // Room for all values is reserved at once, since the pushes below do not check it.
    if (!lua_checkstack(state, int(values.size()) + 2)) return -1;
    for (const Literal& value : values) {
        switch (value.kind) {
        case Literal::kNil:
            lua_pushnil(state);
            break;
        case Literal::kNumber:
            lua_pushnumber(state, value.number);
            break;
        case Literal::kText:
            lua_pushlstring(state, value.text.data(), value.text.size());
            break;
        case Literal::kBoolean:
            lua_pushboolean(state, value.boolean ? 1 : 0);
            break;
        case Literal::kVec3: {
            float* out = ScriptServer::PushNewVec3(state);
            std::memcpy(out, value.v, 3 * sizeof(float));
            break;
        }
        case Literal::kQuat: {
            float* out = ScriptServer::PushNewQuat(state);
            std::memcpy(out, value.v, 4 * sizeof(float));
            break;
        }
        }
    }
    return int32_t(values.size());
}

} // namespace kyvNet
