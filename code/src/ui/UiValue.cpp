// The UI's typed value (see UiValue.h).
#include "ui/UiValue.h"

#include <cstring>
#include <initializer_list>

#include "core/MemoryHeap.h"
#include "core/StringUtils.h"
#include "core/TokenList.h"
#include "script/ScriptDict.h"
#include "script/ScriptTypes.h"
#include "text/Locale.h"

namespace kyv {

namespace {

// Holds one value of a kind chosen at run time, in a small payload whose word 3 doubles as a size
// or count. Setters reset the value first, then write the words inline or hand larger texts and
// arrays to StoreBytes, which copies them to a heap block and marks the kind with kHeapBit.
// Readers switch on the kind and convert, giving zero, null or false when no conversion exists.
// Arithmetic and the script bridge are built on these setters and readers. Text parsing and array
// formatting use static buffers, so their results must be used before the next such call.
constexpr uint32_t kKindCount = uint32_t(UiValueKind::None);

// Indexed by the numeric value of UiValueKind, so the order must follow the enum. A kind added
// before None without a name here would leave a null entry, which KindFromName would pass to
// strcmp.
constexpr const char* kKindNames[kKindCount] = {
    "INT",       "UINT",       "FLOAT",       "STRING",  "BOOL",    "BOUNDS",
    "POINTF",    "POINTI",     "VECTOR4",     "VECTOR3", "VECTOR2", "QUATERNION",
    "INT_ARRAY", "UINT_ARRAY", "FLOAT_ARRAY", "OBJ",     "WSTRING",
};

// Elements an array keeps in words 0-2 before it moves to a heap block.
constexpr uint32_t kInlineArrayCount = 3;

// Truncation toward zero. A NaN or a value outside the range gives the
// lowest value (what the processor's conversion answers) instead of the
// undefined result of a plain cast.
int32_t TruncToInt(float value) {
    // The test is written as a negated range so that NaN, which fails both comparisons, lands in
    // the INT32_MIN branch. The upper bound is strict because INT32_MAX has no exact float; the
    // next float up is 2147483648, already out of range. So -1.9 gives -1 and 3e9 gives INT32_MIN.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
    return int32_t(value);
}
int64_t TruncToInt64(float value) {
    if (!(value >= -9223372036854775808.0f && value < 9223372036854775808.0f)) return INT64_MIN;
    return int64_t(value);
}

// Integer arithmetic wraps as the 32-bit words do.
int32_t WrapAdd(int32_t a, int32_t b) {
    // Signed overflow is undefined in C++, unsigned is not, so the sum is formed on unsigned
    // words: INT32_MAX + 1 gives INT32_MIN.
    return int32_t(uint32_t(a) + uint32_t(b));
}
int32_t WrapSub(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) - uint32_t(b));
}
int32_t WrapMul(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) * uint32_t(b));
}

// The shared 128-token splitter of the number texts (main thread only).
TextTokens& NumberTokens() {
    // One splitter serves all the parsers, so each Split replaces the tokens of the one before.
    // TextFloats and TextInts therefore convert their tokens before anything else can split.
    static TextTokens tokens;
    static bool ready = false;
    if (!ready) {
        tokens.SetDelimiters(" \t\n\r");
        ready = true;
    }
    return tokens;
}

// Splits text; false unless it has exactly `count` tokens.
bool SplitExactly(const char* text, int count) {
    if (text == nullptr) return false;
    TextTokens& tokens = NumberTokens();
    tokens.Split(text);
    // Too many tokens fail just as too few do: "1 2 3" is no point, and "1 2" is no Vector3.
    return tokens.Count() == count;
}

// On a wrong token count, out is left unwritten, so a caller must not read it after false unless
// it was set beforehand.
bool TextFloats(const char* text, float* out, int count) {
    if (!SplitExactly(text, count)) return false;
    for (int i = 0; i < count; ++i) out[i] = StrToFloat(NumberTokens().Arg(i));
    return true;
}

bool TextInts(const char* text, int32_t* out, int count) {
    if (!SplitExactly(text, count)) return false;
    for (int i = 0; i < count; ++i) out[i] = StrToInt(NumberTokens().Arg(i));
    return true;
}

size_t WideLength(const char16_t* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

bool IsArrayKind(UiValueKind kind) {
    return kind == UiValueKind::IntArray || kind == UiValueKind::UIntArray || kind == UiValueKind::FloatArray;
}

} // namespace

// --- Storage -------------------------------------------------------------------

void UiValue::Reset() {
    // This has to come before the memset, which wipes the pointer that FreeHeapBlock needs. The
    // zeroed words matter to the setters too: components they do not write read as 0, and an array
    // that gets no elements has count 0.
    FreePayload();
    std::memset(&m_payload, 0, sizeof(m_payload));
    m_kind = uint32_t(UiValueKind::None);
}

// Valid only while the payload holds a heap block. The pointer shares its words with inline data
// and with the object of an Obj value, neither of which belongs to the heap. Nulling the pointer
// makes a second call harmless.
void UiValue::FreeHeapBlock() {
    if (m_payload.heap.pointer != nullptr) {
        if (MemoryHeap* heap = GetGlobalHeap()) heap->Free(m_payload.heap.pointer);
    }
    m_payload.heap.pointer = nullptr;
}

void UiValue::Clear() {
    Reset();
}

// Copies bytes into the value, inline when they fit and otherwise into a block that this value
// owns. heapWord3 is used only in the heap case: the byte size for texts, the element count for
// arrays. "OK" takes 3 bytes with its terminator and stays inline, with no size recorded. Reset
// runs before the copy, so bytes must not point into this value's own storage.
void UiValue::StoreBytes(UiValueKind kind, const void* bytes, uint32_t size, uint32_t heapWord3) {
    Reset();
    m_kind = uint32_t(kind);
    // Arrays keep their count in word 3, so a block of theirs never goes inline.
    if (size <= sizeof(m_payload) && !IsArrayKind(kind)) {
        std::memcpy(&m_payload, bytes, size);
        return;
    }
    MemoryHeap* heap = GetGlobalHeap();
    void* block = heap ? KYV_HEAP_ALLOC(heap, size) : nullptr;
    if (block == nullptr) return; // an empty inline payload of the kind
    std::memcpy(block, bytes, size);
    m_payload.heap.pointer = block;
    m_payload.heap.sizeOrCount = heapWord3;
    // The bit is set only once the block and word 3 are in place. If the allocation fails, the
    // value stays inline and zeroed, which reads as an empty text or an array of count 0.
    m_kind |= kHeapBit;
}

void UiValue::SetInt(int32_t value) {
    Reset();
    m_kind = uint32_t(UiValueKind::Int);
    m_payload.ints[0] = value;
}

void UiValue::SetUInt(uint32_t value) {
    Reset();
    m_kind = uint32_t(UiValueKind::UInt);
    m_payload.words[0] = value;
}

void UiValue::SetFloat(float value) {
    Reset();
    m_kind = uint32_t(UiValueKind::Float);
    m_payload.floats[0] = value;
}

void UiValue::SetBool(int32_t value) {
    Reset();
    m_kind = uint32_t(UiValueKind::Bool);
    m_payload.words[0] = value != 0 ? 1 : 0;
}

void UiValue::SetString(const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    // The size with its terminator must fit in 32 bits, so the longest accepted text has
    // UINT32_MAX - 1 characters. Longer ones become an empty text instead of being cut.
    if (length >= UINT32_MAX) {
        StoreBytes(UiValueKind::String, "", 1, 0); // a text no word can size
        return;
    }
    const uint32_t size = uint32_t(length + 1);
    StoreBytes(UiValueKind::String, text ? text : "", size, size);
}

void UiValue::SetWString(const char16_t* text) {
    static const char16_t kEmpty[1] = {0};
    const size_t length = text ? WideLength(text) : 0;
    // Sizes are in bytes, two per character. The longest accepted text has 2147483646 characters,
    // which with the terminator makes 4294967294 bytes and still fits the 32-bit size.
    if (length >= UINT32_MAX / 2) {
        StoreBytes(UiValueKind::WString, kEmpty, sizeof(kEmpty), 0);
        return;
    }
    const uint32_t size = uint32_t((length + 1) * sizeof(char16_t));
    StoreBytes(UiValueKind::WString, text ? text : kEmpty, size, size);
}

// Writes the floats to words 0 upward, without any bounds check, so a list must not exceed the
// payload's floats; the callers here pass two to four. Words left over stay 0 from the Reset.
void UiValue::SetFloats(UiValueKind kind, std::initializer_list<float> values) {
    Reset();
    m_kind = uint32_t(kind);
    uint32_t i = 0;
    for (const float value : values) m_payload.floats[i++] = value;
}

void UiValue::SetBounds(float left, float top, float width, float height) {
    SetFloats(UiValueKind::Bounds, {left, top, width, height});
}

void UiValue::SetPointF(float x, float y) { SetFloats(UiValueKind::PointF, {x, y}); }

void UiValue::SetPointI(int32_t x, int32_t y) {
    Reset();
    m_kind = uint32_t(UiValueKind::PointI);
    m_payload.ints[0] = x;
    m_payload.ints[1] = y;
}

void UiValue::SetVector4(float x, float y, float z, float w) { SetFloats(UiValueKind::Vector4, {x, y, z, w}); }

void UiValue::SetVector3(float x, float y, float z) { SetFloats(UiValueKind::Vector3, {x, y, z}); }

void UiValue::SetVector2(float x, float y) { SetFloats(UiValueKind::Vector2, {x, y}); }

void UiValue::SetQuat(float x, float y, float z, float w) { SetFloats(UiValueKind::Quaternion, {x, y, z, w}); }

// Keeps the bare pointer: no reference is taken here, and kHeapBit stays clear because the object
// is not a block of this value.
void UiValue::SetObj(kyvUnk* object) {
    Reset();
    m_kind = uint32_t(UiValueKind::Obj);
    m_payload.heap.pointer = object;
}

void UiValue::SetArray(UiValueKind kind, const void* values, uint32_t count) {
    // A null source or a count whose byte size would overflow 32 bits is stored as an empty array
    // of the requested kind, so the kind is kept even when the data is refused.
    if (values == nullptr || count == 0 || count > UINT32_MAX / 4) count = 0;
    // Three elements fill words 0-2 and leave word 3 for the count. A fourth would land on the
    // count, so four elements become a 16-byte heap block with the count 4 in word 3.
    if (count <= kInlineArrayCount) {
        Reset();
        m_kind = uint32_t(kind);
        if (count > 0) std::memcpy(m_payload.words, values, count * 4);
        m_payload.heap.sizeOrCount = count;
        return;
    }
    StoreBytes(kind, values, count * 4, count);
}

void UiValue::SetIntArray(const int32_t* values, uint32_t count) {
    SetArray(UiValueKind::IntArray, values, count);
}
void UiValue::SetUIntArray(const uint32_t* values, uint32_t count) {
    SetArray(UiValueKind::UIntArray, values, count);
}
void UiValue::SetFloatArray(const float* values, uint32_t count) {
    SetArray(UiValueKind::FloatArray, values, count);
}

// Gives this value a block of its own, so that both values can free theirs independently. An
// inline payload is copied word for word; for an Obj this means both values point to the same
// object.
void UiValue::CopyWithHeap(const UiValue& other) {
    Reset();
    if (!other.IsHeap()) {
        m_kind = other.m_kind;
        m_payload = other.m_payload;
        return;
    }
    // Texts record their block size in word 3, arrays their element count.
    const uint32_t word3 = other.m_payload.heap.sizeOrCount;
    const UiValueKind kind = other.GetKind();
    // Five integers have word 3 = 5 and need 20 bytes, while a text's word 3 is already its byte
    // size. The product is formed in 64 bits so that a large count cannot wrap to a small size
    // before the range check below.
    const uint64_t size = IsArrayKind(kind) ? uint64_t(word3) * 4 : word3;
    const void* block = other.m_payload.heap.pointer;
    if (block == nullptr || size == 0 || size > UINT32_MAX) {
        m_kind = uint32_t(kind); // nothing to copy: an empty payload of the kind
        return;
    }
    StoreBytes(kind, block, uint32_t(size), word3);
}

// --- Readers -------------------------------------------------------------------

const void* UiValue::ArrayElements() const {
    if (!IsArrayKind(GetKind())) return nullptr;
    return IsHeap() ? m_payload.heap.pointer : m_payload.words;
}

uint32_t UiValue::ArrayCount() const {
    if (ArrayElements() == nullptr) return 0;
    const uint32_t count = m_payload.heap.sizeOrCount;
    // An inline array can hold no more than three elements, so a larger inline count is read as 0
    // and keeps the loops over the elements inside the payload.
    return IsHeap() || count <= kInlineArrayCount ? count : 0;
}

// A String returns a pointer into this value's own storage, which is gone after the next setter or
// Reset. Wide text is converted first, so the number and bool readers handle both text kinds in
// the same way.
const char* UiValue::TextOf() const {
    switch (GetKind()) {
    case UiValueKind::String:
        return IsHeap() ? static_cast<const char*>(m_payload.heap.pointer) : m_payload.text;
    case UiValueKind::WString: {
        const char16_t* wide =
            IsHeap() ? static_cast<const char16_t*>(m_payload.heap.pointer) : m_payload.wide;
        return wide ? WideToMultiByteTemp(wide) : nullptr;
    }
    default:
        return nullptr;
    }
}

int32_t UiValue::ToInt() const {
    switch (GetKind()) {
    case UiValueKind::Int:
    case UiValueKind::UInt:
    case UiValueKind::Bool:
    case UiValueKind::Obj:
        return m_payload.ints[0];
    case UiValueKind::Float:
        return TruncToInt(m_payload.floats[0]);
    case UiValueKind::String:
    case UiValueKind::WString:
        return StrToInt(TextOf());
    default:
        return 0;
    }
}

float UiValue::ToFloat() const {
    switch (GetKind()) {
    case UiValueKind::Int:
    case UiValueKind::UInt:
    case UiValueKind::Bool:
    case UiValueKind::Obj:
        return float(m_payload.ints[0]);
    case UiValueKind::Float:
        return m_payload.floats[0];
    case UiValueKind::String:
    case UiValueKind::WString:
        return StrToFloat(TextOf());
    default:
        return 0.0f;
    }
}

bool UiValue::ToBool() const {
    switch (GetKind()) {
    case UiValueKind::Int:
    case UiValueKind::UInt:
    case UiValueKind::Bool:
    case UiValueKind::Obj:
        return m_payload.words[0] != 0;
    case UiValueKind::Float:
        // A text counts as true only when it is exactly one of three words, compared with case:
        // "1" and "yes" are true, "True" and "2" are not.
        return m_payload.floats[0] != 0.0f; // NaN reads as true
    case UiValueKind::String:
    case UiValueKind::WString: {
        const char* text = TextOf();
        if (text == nullptr) return false;
        return std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0 || std::strcmp(text, "yes") == 0;
    }
    default:
        return false;
    }
}

// Writes the elements into a static buffer, each followed by a space, so the integers 1, 2, 3 give
// "1 2 3 ". The next call overwrites the text. An empty array gives an empty text, not null.
const char* UiValue::ArrayText() const {
    static char s_text[kArrayTextSize];
    s_text[0] = '\0';
    const UiValueKind kind = GetKind();
    const void* elements = ArrayElements();
    const uint32_t count = ArrayCount();
    size_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t bits = 0;
        std::memcpy(&bits, static_cast<const char*>(elements) + size_t(i) * 4, 4);
        // 64 characters hold even the largest finite float at three decimals: sign, 39 digits,
        // point, decimals and space come to 45.
        char element[64];
        int length = -1;
        if (kind == UiValueKind::IntArray) {
            length = StrPrintf(element, sizeof(element), "%d ", bits);
        } else if (kind == UiValueKind::UIntArray) {
            length = StrPrintf(element, sizeof(element), "%u ", uint32_t(bits));
        } else {
            float value = 0.0f;
            std::memcpy(&value, &bits, 4);
            length = StrPrintf(element, sizeof(element), "%.3f ", double(value));
        }
        // An element that does not fit whole, with the terminator, ends the text.
        if (length <= 0 || used + size_t(length) >= sizeof(s_text)) break;
        std::memcpy(s_text + used, element, size_t(length));
        used += size_t(length);
        s_text[used] = '\0';
    }
    return s_text;
}

// Multi-part values are written as numbers separated by spaces, which is the form the text readers
// split again: the PointF 1.5, 2 becomes "1.500 2.000", and ToPointF can read that back. Digits
// past the third decimal are lost on the way. A value of kind None gives null, so callers must be
// ready for it.
const char* UiValue::ToString() const {
    const float* f = m_payload.floats;
    switch (GetKind()) {
    case UiValueKind::Int:
    case UiValueKind::Bool:
    case UiValueKind::Obj:
        return FormatTemp("%d", m_payload.ints[0]);
    case UiValueKind::UInt:
        return FormatTemp("%u", m_payload.words[0]);
    case UiValueKind::Float:
        return FormatTemp("%f", double(f[0]));
    case UiValueKind::PointF:
    case UiValueKind::Vector2:
        return FormatTemp("%.3f %.3f", double(f[0]), double(f[1]));
    case UiValueKind::PointI:
        return FormatTemp("%d %d", m_payload.ints[0], m_payload.ints[1]);
    case UiValueKind::Vector3:
        return FormatTemp("%.3f %.3f %.3f", double(f[0]), double(f[1]), double(f[2]));
    case UiValueKind::Bounds:
    case UiValueKind::Vector4:
    case UiValueKind::Quaternion:
        return FormatTemp("%.3f %.3f %.3f %.3f", double(f[0]), double(f[1]), double(f[2]), double(f[3]));
    case UiValueKind::String:
    case UiValueKind::WString:
        return TextOf();
    case UiValueKind::IntArray:
    case UiValueKind::UIntArray:
    case UiValueKind::FloatArray:
        return ArrayText();
    default:
        return nullptr;
    }
}

// Converts kinds with two components; anything else, including an array or a text without exactly
// two elements, gives the default Vec2. Array words are copied out first and then interpreted by
// kind, so the word 0xffffffff is -1 in an IntArray but about 4.29 billion in a UIntArray.
Vec2 UiValue::ToPointF() const {
    const UiValueKind kind = GetKind();
    switch (kind) {
    case UiValueKind::PointF:
    case UiValueKind::Vector2:
        return {m_payload.floats[0], m_payload.floats[1]};
    case UiValueKind::PointI:
        return {float(m_payload.ints[0]), float(m_payload.ints[1])};
    case UiValueKind::IntArray:
    case UiValueKind::UIntArray:
    case UiValueKind::FloatArray: {
        if (ArrayCount() != 2) return {};
        uint32_t words[2];
        std::memcpy(words, ArrayElements(), sizeof(words));
        if (kind == UiValueKind::IntArray) return {float(int32_t(words[0])), float(int32_t(words[1]))};
        if (kind == UiValueKind::UIntArray) return {float(words[0]), float(words[1])};
        float floats[2];
        std::memcpy(floats, words, sizeof(floats));
        return {floats[0], floats[1]};
    }
    case UiValueKind::String:
    case UiValueKind::WString: {
        float xy[2];
        if (!TextFloats(TextOf(), xy, 2)) return {};
        return {xy[0], xy[1]};
    }
    default:
        return {};
    }
}

void UiValue::ToPointI(int32_t& x, int32_t& y) const {
    // Both outputs are cleared first, so each early return below leaves the point 0, 0 and never a
    // half-written one. Float sources are truncated toward zero: -1.9, 2.9 gives -1, 2.
    x = 0;
    y = 0;
    const UiValueKind kind = GetKind();
    switch (kind) {
    case UiValueKind::PointI:
        x = m_payload.ints[0];
        y = m_payload.ints[1];
        return;
    case UiValueKind::PointF:
    case UiValueKind::Vector2:
        x = TruncToInt(m_payload.floats[0]);
        y = TruncToInt(m_payload.floats[1]);
        return;
    case UiValueKind::IntArray:
    case UiValueKind::UIntArray:
    case UiValueKind::FloatArray: {
        if (ArrayCount() != 2) return;
        if (kind == UiValueKind::FloatArray) {
            float floats[2];
            std::memcpy(floats, ArrayElements(), sizeof(floats));
            x = TruncToInt(floats[0]);
            y = TruncToInt(floats[1]);
        } else {
            int32_t ints[2];
            std::memcpy(ints, ArrayElements(), sizeof(ints));
            x = ints[0];
            y = ints[1];
        }
        return;
    }
    case UiValueKind::String:
    case UiValueKind::WString: {
        int32_t xy[2];
        if (!TextInts(TextOf(), xy, 2)) return;
        x = xy[0];
        y = xy[1];
        return;
    }
    default:
        return;
    }
}

Vec3 UiValue::ToVector3() const {
    float v[3] = {0.0f, 0.0f, 0.0f};
    switch (GetKind()) {
    case UiValueKind::Vector3:
        std::memcpy(v, m_payload.floats, sizeof(v));
        break;
    case UiValueKind::IntArray:
    case UiValueKind::UIntArray:
    case UiValueKind::FloatArray:
        if (ArrayCount() == 3) std::memcpy(v, ArrayElements(), sizeof(v)); // the words as they stand
        break;
    case UiValueKind::String:
    case UiValueKind::WString:
        if (!TextFloats(TextOf(), v, 3)) v[0] = v[1] = v[2] = 0.0f;
        break;
    default:
        break;
    }
    return {v[0], v[1], v[2]};
}

Quat UiValue::ToVector4() const {
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    switch (GetKind()) {
    case UiValueKind::Bounds:
    case UiValueKind::Vector4:
    case UiValueKind::Quaternion:
        std::memcpy(v, m_payload.floats, sizeof(v));
        break;
    case UiValueKind::IntArray:
    case UiValueKind::UIntArray:
    case UiValueKind::FloatArray:
        if (ArrayCount() == 4) std::memcpy(v, ArrayElements(), sizeof(v)); // the words as they stand
        break;
    case UiValueKind::String:
    case UiValueKind::WString:
        if (!TextFloats(TextOf(), v, 4)) v[0] = v[1] = v[2] = v[3] = 0.0f;
        break;
    default:
        break;
    }
    return {v[0], v[1], v[2], v[3]};
}

kyvUnk* UiValue::ToObj() const {
    // The kind is checked because other kinds keep numbers or a text block in the same words,
    // which must never be handed out as an object.
    return GetKind() == UiValueKind::Obj ? static_cast<kyvUnk*>(m_payload.heap.pointer) : nullptr;
}

// --- Arithmetic ----------------------------------------------------------------

UiValue UiValue::Add(const UiValue& a, const UiValue& b) {
    UiValue result;
    switch (a.GetKind()) {
    case UiValueKind::Int:
        result.SetInt(WrapAdd(a.ToInt(), b.ToInt()));
        break;
    case UiValueKind::UInt:
        result.SetUInt(uint32_t(WrapAdd(a.ToInt(), b.ToInt())));
        break;
    case UiValueKind::Float:
        result.SetFloat(a.ToFloat() + b.ToFloat());
        break;
    case UiValueKind::PointF: {
        const Vec2 p = a.ToPointF() + b.ToPointF();
        result.SetPointF(p.x, p.y);
        break;
    }
    case UiValueKind::Vector2: {
        const Vec2 p = a.ToPointF() + b.ToPointF();
        result.SetVector2(p.x, p.y);
        break;
    }
    case UiValueKind::PointI: {
        int32_t ax = 0, ay = 0, bx = 0, by = 0;
        a.ToPointI(ax, ay);
        b.ToPointI(bx, by);
        result.SetPointI(WrapAdd(ax, bx), WrapAdd(ay, by));
        break;
    }
    case UiValueKind::Vector3: {
        const Vec3 v = a.ToVector3() + b.ToVector3();
        result.SetVector3(v.x, v.y, v.z);
        break;
    }
    case UiValueKind::Quaternion: {
        const Quat p = a.GetQuat();
        const Quat q = b.GetQuat();
        result.SetQuat(p.x + q.x, p.y + q.y, p.z + q.z, p.w + q.w);
        break;
    }
    default:
        break;
    }
    return result;
}

UiValue UiValue::Subtract(const UiValue& a, const UiValue& b) {
    UiValue result;
    switch (a.GetKind()) {
    case UiValueKind::Int:
        result.SetInt(WrapSub(a.ToInt(), b.ToInt()));
        break;
    case UiValueKind::UInt:
        // The unsigned difference wraps below zero: 3 - 5 gives 4294967294.
        result.SetUInt(uint32_t(WrapSub(a.ToInt(), b.ToInt())));
        break;
    case UiValueKind::Float:
        result.SetFloat(a.ToFloat() - b.ToFloat());
        break;
    case UiValueKind::PointF: {
        const Vec2 p = a.ToPointF() - b.ToPointF();
        result.SetPointF(p.x, p.y);
        break;
    }
    case UiValueKind::Vector2: {
        const Vec2 p = a.ToPointF() - b.ToPointF();
        result.SetVector2(p.x, p.y);
        break;
    }
    case UiValueKind::PointI: {
        int32_t ax = 0, ay = 0, bx = 0, by = 0;
        a.ToPointI(ax, ay);
        b.ToPointI(bx, by);
        result.SetPointI(WrapSub(ax, bx), WrapSub(ay, by));
        break;
    }
    case UiValueKind::Vector3: {
        const Vec3 v = a.ToVector3() - b.ToVector3();
        result.SetVector3(v.x, v.y, v.z);
        break;
    }
    default: // quaternions have no difference here
        break;
    }
    return result;
}

UiValue UiValue::Scale(const UiValue& a, float factor) {
    UiValue result;
    const float* f = a.m_payload.floats;
    switch (a.GetKind()) {
    case UiValueKind::Int:
        // The factor is truncated first: an integer scaled by 0.5 becomes 0.
        result.SetInt(WrapMul(a.m_payload.ints[0], TruncToInt(factor)));
        break;
    case UiValueKind::UInt:
        // The factor is truncated to 64 bits, and the product keeps its low 32 bits. A negative
        // factor therefore wraps: 5 scaled by -1 gives 4294967291. A factor of 2.9 counts as 2.
        result.SetUInt(uint32_t(uint64_t(a.m_payload.words[0]) * uint64_t(TruncToInt64(factor))));
        break;
    case UiValueKind::Float:
        result.SetFloat(f[0] * factor);
        break;
    case UiValueKind::PointF:
        result.SetPointF(f[0] * factor, f[1] * factor);
        break;
    case UiValueKind::Vector2:
        result.SetVector2(f[0] * factor, f[1] * factor);
        break;
    case UiValueKind::Vector3:
        result.SetVector3(f[0] * factor, f[1] * factor, f[2] * factor);
        break;
    case UiValueKind::Quaternion:
        result.SetQuat(f[0] * factor, f[1] * factor, f[2] * factor, f[3] * factor);
        break;
    case UiValueKind::PointI: {
        const int32_t k = TruncToInt(factor);
        result.SetPointI(WrapMul(a.m_payload.ints[0], k), WrapMul(a.m_payload.ints[1], k));
        break;
    }
    default:
        break;
    }
    return result;
}

// --- Names ---------------------------------------------------------------------

UiValueKind UiValue::KindFromName(const char* name) {
    if (name == nullptr) return UiValueKind::None;
    for (uint32_t i = 0; i < kKindCount; ++i) {
        if (std::strcmp(name, kKindNames[i]) == 0) return UiValueKind(i);
    }
    return UiValueKind::None;
}

const char* UiValue::KindName(UiValueKind kind) {
    return uint32_t(kind) < kKindCount ? kKindNames[uint32_t(kind)] : nullptr;
}

// --- Script bridge -------------------------------------------------------------

bool UiValue::FromScriptValue(const ScriptDictIterator& walk) {
    switch (walk.GetValueType()) {
    case ScriptValueType::Number: {
        float value = 0.0f;
        if (!walk.GetValueFloat(value)) return false;
        SetFloat(value);
        return true;
    }
    case ScriptValueType::String: {
        const char* text = nullptr;
        if (!walk.GetValueString(text)) return false;
        SetString(text);
        return true;
    }
    case ScriptValueType::Boolean: {
        bool value = false;
        if (!walk.GetValueBool(value)) return false;
        SetBool(value ? 1 : 0);
        return true;
    }
    case ScriptValueType::Object: {
        kyvUnk* object = nullptr;
        if (!walk.GetValueObject(object)) return false;
        SetObj(object);
        return true;
    }
    case ScriptValueType::Vec3: {
        Vec3 v;
        if (!walk.GetValueVec3(v)) return false;
        SetVector3(v.x, v.y, v.z);
        return true;
    }
    case ScriptValueType::Quat: {
        Quat q;
        if (!walk.GetValueQuat(q)) return false;
        SetQuat(q.x, q.y, q.z, q.w);
        return true;
    }
    default:
        return false;
    }
}

bool UiValue::PushScriptArgument(ScriptDict& call) const {
    // Without an open call a push would be dropped: report it.
    if (!call.IsCallOpen()) return false;
    switch (GetKind()) {
    case UiValueKind::Int:
    case UiValueKind::UInt:
        call.PushArgInt(ToInt());
        return true;
    case UiValueKind::Float:
        call.PushArgFloat(m_payload.floats[0]);
        return true;
    case UiValueKind::String:
        call.PushArgString(ToString());
        return true;
    case UiValueKind::Bool:
        call.PushArgBool(m_payload.words[0] != 0);
        return true;
    case UiValueKind::Bounds:
    case UiValueKind::Vector4:
    case UiValueKind::Quaternion:
        call.PushArgQuat(GetQuat());
        return true;
    case UiValueKind::PointF:
        // A point takes up two script parameters, not one, so the arguments pushed after it move
        // up by one place. PointI does the same with integers.
        call.PushArgFloat(m_payload.floats[0]);
        call.PushArgFloat(m_payload.floats[1]);
        return true;
    case UiValueKind::PointI:
        call.PushArgInt(m_payload.ints[0]);
        call.PushArgInt(m_payload.ints[1]);
        return true;
    case UiValueKind::Vector3:
        call.PushArgVec3(ToVector3());
        return true;
    case UiValueKind::Obj:
        call.PushArgObject(ToObj());
        return true;
    case UiValueKind::None:
        return true; // no argument, and that is fine
    // Vector2, WString and the arrays have no script form here: nothing is pushed, and false tells
    // the caller that the argument is absent from the open call.
    default:
        return false;
    }
}

// Finishes an open call and stores its result as the wanted kind, which selects the EndCall
// variant. On false this value keeps its previous content. A kind without a reader, such as PointF
// or None, also returns false although its call was ended, so false alone does not mean that the
// script function failed.
bool UiValue::FromScriptResult(ScriptDict& call, UiValueKind wanted) {
    switch (wanted) {
    case UiValueKind::Int: {
        int32_t value = 0;
        if (!call.EndCallInt(value)) return false;
        SetInt(value);
        return true;
    }
    case UiValueKind::UInt: {
        uint32_t value = 0;
        if (!call.EndCallUInt(value)) return false;
        SetUInt(value);
        return true;
    }
    case UiValueKind::Float: {
        float value = 0.0f;
        if (!call.EndCallFloat(value)) return false;
        SetFloat(value);
        return true;
    }
    case UiValueKind::String: {
        const char* text = nullptr;
        if (!call.EndCallString(text)) return false;
        SetString(text); // copied at once: the script's text does not last
        return true;
    }
    case UiValueKind::Bool: {
        bool value = false;
        if (!call.EndCallBool(value)) return false;
        SetBool(value ? 1 : 0);
        return true;
    }
    case UiValueKind::Bounds:
    case UiValueKind::Vector4:
    case UiValueKind::Quaternion: {
        Quat q;
        if (!call.EndCallQuat(q)) return false;
        // The three four-float kinds share one quaternion read and differ only in the kind stored.
        // For Bounds, x, y, z, w are left, top, width, height, the order PushScriptArgument relies
        // on when it sends Bounds as a quaternion.
        if (wanted == UiValueKind::Bounds) {
            SetBounds(q.x, q.y, q.z, q.w);
        } else if (wanted == UiValueKind::Vector4) {
            SetVector4(q.x, q.y, q.z, q.w);
        } else {
            SetQuat(q.x, q.y, q.z, q.w);
        }
        return true;
    }
    case UiValueKind::Vector3: {
        Vec3 v;
        if (!call.EndCallVec3(v)) return false;
        SetVector3(v.x, v.y, v.z);
        return true;
    }
    case UiValueKind::Obj: {
        kyvUnk* object = nullptr;
        if (!call.EndCallObject(object)) return false;
        SetObj(object);
        return true;
    }
    default:
        // No reader for this kind: the call still runs and closes, so the
        // handle can open the next one.
        call.EndCall();
        return false;
    }
}

} // namespace kyv
