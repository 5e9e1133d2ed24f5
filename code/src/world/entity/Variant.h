#pragma once
// The typed value entities exchange: the parameter of an action, the result
// of a property read, a value restored from the save image. A 16-byte value
// and a kind word whose high bit marks a value that owns a heap buffer (the
// value then holds the buffer's address and, in its fourth word, its length
// word). Texts of up to 15 characters are stored inline with their
// terminator. Conversions never fail: unreadable text gives 0 or zeros.
//
// The length word of an owned buffer: for a text the buffer's size in bytes
// (length + 1), for the array kinds the element count (each element 4 bytes);
// Copy and every reader use that one meaning. Heap buffers come from the
// Global heap through the allocation operators; a buffer the heap refuses
// leaves the value VALUE_NONE with an ERROR line. Not shared between threads.
#include <cstdint>

#include "core/Math.h"

namespace kyv::ai {

enum VariantKind : uint32_t {
    VALUE_INT = 0,
    VALUE_UINT = 1,
    VALUE_FLOAT = 2,
    VALUE_STRING = 3,
    VALUE_BOOL = 4,
    VALUE_FLOAT4 = 5,
    VALUE_VEC2 = 6,
    VALUE_INT2 = 7,
    VALUE_VEC4 = 8,
    VALUE_VEC3 = 9,
    VALUE_FLOAT2 = 10,
    VALUE_QUAT = 11,
    VALUE_INT_ARRAY = 12,
    VALUE_UINT_ARRAY = 13,
    VALUE_FLOAT_ARRAY = 14,
    VALUE_OBJ = 15,
    VALUE_NONE = 16,
};

class Variant {
public:
    static constexpr uint32_t kOwnsBuffer = 0x80000000u;
    static constexpr uint32_t kInlineTextMax = 15;
    // Bytes of ToString's text of an array: whole elements that fit.
    static constexpr uint32_t kArrayTextSize = 1024;

    Variant() = default;
    Variant(const Variant& other);
    Variant& operator=(const Variant& other);
    // The buffer moves with the value; the source is left VALUE_NONE.
    Variant(Variant&& other) noexcept;
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    VariantKind GetKind() const { return VariantKind(m_kind & ~kOwnsBuffer); }
    bool OwnsBuffer() const { return (m_kind & kOwnsBuffer) != 0; }
    // The owned buffer's length word (see above); 0 when the value owns none.
    uint32_t GetLengthWord() const { return OwnsBuffer() ? m_value.heap.length : 0; }

    // Each setter releases the old value first, zeroes the 16 bytes and sets
    // the kind.
    void SetInt(int32_t v);
    void SetUInt(uint32_t v);
    void SetFloat(float v);
    void SetBool(bool v); // stores 0 or 1
    void SetVec3(const Vec3& v);
    void SetVec4(const float v[4]);
    void SetFloat4(const float v[4]);
    void SetQuat(const Quat& q);
    void SetVec2(const float v[2]);
    void SetFloat2(const float v[2]);
    void SetInt2(const int32_t v[2]);
    void SetNone();
    // Null or empty: an empty inline text. Up to 15 characters inline; longer
    // texts own a buffer of length + 1 bytes. The text may point into this
    // value (it is copied before the old value is released).
    void SetString(const char* text);
    // count elements copied into an owned buffer (length word = count); a
    // count of 0 or null values give an array of no elements, owning nothing.
    void SetIntArray(const int32_t* values, uint32_t count);
    void SetUIntArray(const uint32_t* values, uint32_t count);
    void SetFloatArray(const float* values, uint32_t count);
    // Releases the buffer of an owning text or array, which leaves the value
    // VALUE_NONE; a value that owns nothing is left as it is.
    void Free();
    // Nothing when both are the same; else dst becomes a copy of src with a
    // buffer of its own.
    static void Copy(Variant& dst, const Variant& src);

    // Kinds 0, 1, 4 and 15 their 32-bit value; 2 the float truncated toward
    // zero (held within the int range, NaN 0); 3 the text as decimal; others 0.
    int32_t ToInt() const;
    // As ToInt, but the float goes through a 64-bit integer (held within its
    // range) and the text is read with a base prefix ("0x", leading 0 octal).
    uint32_t ToUInt() const;
    // Kinds 0, 1, 4 and 15 their value as a signed integer; 2 the value; 3
    // the text as a decimal float; others 0.
    float ToFloat() const;
    // Null for VALUE_NONE and beyond. A text is the value's own (valid until
    // the value changes); numbers are in the rotating FormatTemp buffers; an
    // array's elements, each followed by a blank, are in a per-thread buffer
    // of kArrayTextSize bytes that the next array's text overwrites.
    const char* ToString() const;
    // From the same kind, from a text of exactly that many blank-separated
    // tokens, or from an array of exactly that many elements; zeros
    // otherwise. ToVec4 also copies kinds 5 and 11, ToVec2 kind 10 and the
    // ints of kind 7, ToInt2 the truncated floats of kinds 6 and 10.
    Vec3 ToVec3() const;
    void ToVec4(float out[4]) const;
    void ToVec2(float out[2]) const;
    void ToInt2(int32_t out[2]) const;

    // out becomes VALUE_NONE; a null or empty text fails unless kind is
    // VALUE_STRING. Then the text converted to the kind (a text with the
    // wrong number of tokens gives zeros and still succeeds). VALUE_OBJ:
    // "Converting Variant to VALUE_OBJ is not supported" (ERROR) and false;
    // the array kinds and VALUE_NONE: false.
    static bool FromString(const char* text, Variant& out, VariantKind kind);

private:
    union Value {
        uint32_t u[4];
        int32_t i[4];
        float f[4];
        char text[16];
        struct Heap {
            void* data;
            uint32_t spare[(16 - sizeof(void*)) / 4 - 1];
            uint32_t length; // the length word, in the fourth value word
        } heap;
    };
    static_assert(sizeof(void*) == 8, "the heap record fills the 16 value bytes of a 64-bit target");
    static_assert(sizeof(Value) == 16, "a variant's value is 16 bytes");

    // Takes the owned buffer (already filled) and sets the kind's owning bit.
    void AdoptBuffer(VariantKind kind, void* data, uint32_t lengthWord);
    // The bytes of the owned buffer.
    uint32_t BufferBytes() const;
    void SetArray(VariantKind kind, const void* values, uint32_t count);
    // The text of kind 3; null for another kind.
    const char* Text() const;
    // Element i of an array kind as float / int.
    float ArrayFloat(uint32_t i) const;
    int32_t ArrayInt(uint32_t i) const;
    // The number of elements of an array kind (0 for another kind).
    uint32_t ArrayCount() const;
    // Reads count floats from a text of exactly count tokens or an array of
    // exactly count elements; false (out untouched) otherwise.
    bool ReadFloats(float* out, uint32_t count) const;
    bool ReadInts(int32_t* out, uint32_t count) const;

    Value m_value{};
    uint32_t m_kind = VALUE_NONE;
};

} // namespace kyv::ai
