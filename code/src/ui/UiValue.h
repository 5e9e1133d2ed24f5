#pragma once
// The UI's one typed value: window properties, the two arguments of every UI
// event, script callback arguments and results, animation keys and user
// values of windows are UiValues.
//
// A value is a 16-byte payload and a kind word. The payload is read as four
// 32-bit words or as the bytes of an inline text; on this 64-bit build a
// pointer (an object, or a heap block) takes words 0 and 1. The kind word's
// low 31 bits are the kind, its top bit says that the payload lives in a
// block of the Global heap: the pointer is then in words 0-1 and word 3 holds
// the block's size in bytes (texts) or the element count (arrays). A value
// owns its block and frees it when it is overwritten or destroyed.
//
// Every reader accepts every kind: a conversion that has no meaning answers
// zeros, false, a null text or the empty value, never an error. Texts are
// rendered into shared buffers (the engine's rotating format buffers; one
// static buffer for arrays) and stay valid only until those are reused.
//
// Main thread only (the shared text buffers).
#include <cstdint>
#include <initializer_list>

#include "core/Math.h"

namespace kyv {

class kyvUnk;
class ScriptDict;
class ScriptDictIterator;

enum class UiValueKind : uint32_t {
    Int = 0,
    UInt = 1,
    Float = 2,
    String = 3,
    Bool = 4,
    Bounds = 5,
    PointF = 6,
    PointI = 7,
    Vector4 = 8,
    Vector3 = 9,
    Vector2 = 10,
    Quaternion = 11,
    IntArray = 12,
    UIntArray = 13,
    FloatArray = 14,
    Obj = 15,
    WString = 16,
    None = 17,
};

class UiValue {
public:
    static constexpr uint32_t kHeapBit = 0x80000000u;
    static constexpr uint32_t kKindMask = 0x7fffffffu;
    // Longest text kept inline (the 16 bytes hold it with its terminator).
    static constexpr uint32_t kInlineTextLength = 15;
    // Size of the static buffer array texts are built in.
    static constexpr uint32_t kArrayTextSize = 1024;

    UiValue() = default;
    UiValue(const UiValue& other) { Copy(other); }
    UiValue& operator=(const UiValue& other) {
        Copy(other);
        return *this;
    }
    ~UiValue() { FreePayload(); }

    UiValueKind GetKind() const { return UiValueKind(m_kind & kKindMask); }
    bool IsHeap() const { return (m_kind & kHeapBit) != 0; }
    bool IsEmpty() const { return GetKind() == UiValueKind::None; }
    // The raw payload words (tests and the arithmetic of animations).
    uint32_t GetWord(uint32_t index) const { return index < 4 ? m_payload.words[index] : 0; }

    // Each setter frees a heap payload, clears the payload, then stores.
    void SetInt(int32_t value);
    void SetUInt(uint32_t value);
    void SetFloat(float value);
    void SetBool(int32_t value);      // 1 for any non-zero argument
    void SetString(const char* text); // null or "" leaves an empty inline text
    void SetBounds(float left, float top, float width, float height);
    void SetPointF(float x, float y);
    void SetPointI(int32_t x, int32_t y);
    void SetVector4(float x, float y, float z, float w);
    void SetVector3(float x, float y, float z);
    void SetVector2(float x, float y);
    void SetQuat(float x, float y, float z, float w);
    void SetObj(kyvUnk* object); // no reference is taken
    // The kinds the system itself never makes; kept for readers and tests.
    void SetIntArray(const int32_t* values, uint32_t count);
    void SetUIntArray(const uint32_t* values, uint32_t count);
    void SetFloatArray(const float* values, uint32_t count);
    void SetWString(const char16_t* text);
    // Back to the empty value (kind None, payload zeroed).
    void Clear();

    // Nothing when other is this value; else frees the own payload, takes
    // the other's kind and duplicates its heap block or copies its words.
    [[gnu::always_inline]] void Copy(const UiValue& other) {
        if (&other == this) return;
        // Neither side owns a block: the record is the whole value.
        if (((m_kind | other.m_kind) & kHeapBit) == 0) {
            m_payload = other.m_payload;
            m_kind = other.m_kind;
            return;
        }
        CopyWithHeap(other);
    }
    // Exchanges two values, blocks and all.
    void Swap(UiValue& other) noexcept {
        const Payload payload = m_payload;
        const uint32_t kind = m_kind;
        m_payload = other.m_payload;
        m_kind = other.m_kind;
        other.m_payload = payload;
        other.m_kind = kind;
    }
    // Frees a heap payload and nulls its pointer; the kind word stays.
    void FreePayload() {
        if (IsHeap()) FreeHeapBlock();
    }

    int32_t ToInt() const;
    float ToFloat() const;
    bool ToBool() const;
    // The text, or null; see the header comment for how long it lives.
    const char* ToString() const;
    Vec2 ToPointF() const;
    Vec2 GetPointF() const { return ToPointF(); }
    void ToPointI(int32_t& x, int32_t& y) const;
    Vec3 ToVector3() const;
    Quat ToVector4() const;
    Quat GetQuat() const { return ToVector4(); }
    kyvUnk* ToObj() const; // the object of an Obj value, else null

    // Arithmetic for animations: the result takes the first operand's kind;
    // a kind without arithmetic gives the empty value.
    static UiValue Add(const UiValue& a, const UiValue& b);
    static UiValue Subtract(const UiValue& a, const UiValue& b);
    static UiValue Scale(const UiValue& a, float factor);

    // The kind of one of the seventeen names ("INT" .. "WSTRING", exact);
    // None for any other text and for null.
    static UiValueKind KindFromName(const char* name);
    // The name of a kind; null for None and unknown kinds.
    static const char* KindName(UiValueKind kind);

    // Script bridge. FromScriptValue reads the current value of a table walk
    // (number -> Float, string -> String, boolean -> Bool, object -> Obj,
    // Vec3 -> Vector3, Quat -> Quaternion); other types answer false and
    // leave the value alone. PushScriptArgument adds the value to the
    // arguments of the call open on `call` (the empty value adds none and
    // succeeds). FromScriptResult ends that call, reading its one result as
    // `wanted`; false (value unchanged) for a failed call or a result of
    // another type.
    bool FromScriptValue(const ScriptDictIterator& walk);
    bool PushScriptArgument(ScriptDict& call) const;
    bool FromScriptResult(ScriptDict& call, UiValueKind wanted);

private:
    union Payload {
        uint32_t words[4];
        int32_t ints[4];
        float floats[4];
        char text[16];
        char16_t wide[8];
        struct {
            void* pointer; // words 0-1: an object or a heap block
            uint32_t unused;
            uint32_t sizeOrCount; // word 3
        } heap;
    };
    static_assert(sizeof(void*) + 8 == 16, "the payload holds a pointer in words 0-1");

    void Reset(); // frees a heap block, zeroes the payload, kind None
    void CopyWithHeap(const UiValue& other);
    // Reset, then the kind and up to four floats from word 0 on.
    void SetFloats(UiValueKind kind, std::initializer_list<float> values);
    void FreeHeapBlock();
    // Makes the value `kind` holding `size` bytes: inline when a text fits in
    // the payload, else in a new heap block (heap bit set, word 3 =
    // heapWord3). A refused allocation leaves an empty inline payload.
    void StoreBytes(UiValueKind kind, const void* bytes, uint32_t size, uint32_t heapWord3);
    void SetArray(UiValueKind kind, const void* values, uint32_t count);
    const void* ArrayElements() const; // null for non-arrays and empty blocks
    uint32_t ArrayCount() const;       // 0 for non-arrays and empty blocks
    const char* TextOf() const;        // String and converted WString texts, else null
    const char* ArrayText() const;

    Payload m_payload{};
    uint32_t m_kind = uint32_t(UiValueKind::None);
};

} // namespace kyv
