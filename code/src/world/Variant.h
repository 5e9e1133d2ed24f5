#pragma once
// The typed value entities exchange: the parameter of an action, the result
// of a property read, a value restored from the save image. A 16-byte value
// and a kind word whose high bit marks a value that owns a heap buffer (the
// first value word is then the buffer and the fourth its length). Texts of up
// to 15 characters are stored inline. Conversions never fail: unreadable
// text gives 0 or zeros.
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

    Variant() = default;
    Variant(const Variant& other);
    Variant& operator=(const Variant& other);
    ~Variant();

    VariantKind GetKind() const { return VariantKind(m_kind & ~kOwnsBuffer); }
    bool OwnsBuffer() const { return (m_kind & kOwnsBuffer) != 0; }

    void SetInt(int32_t v);
    void SetUInt(uint32_t v);
    void SetFloat(float v);
    void SetBool(bool v);
    void SetVec3(const Vec3& v);
    void SetVec4(const float v[4]);
    void SetFloat4(const float v[4]);
    void SetQuat(const Quat& q);
    void SetNone();
    void SetString(const char* text);
    void Free();
    static void Copy(Variant& dst, const Variant& src);

    int32_t ToInt() const;
    uint32_t ToUInt() const;
    float ToFloat() const;
    // Null for VALUE_NONE and beyond; numbers in the rotating temporary buffers.
    const char* ToString() const;
    Vec3 ToVec3() const;
    void ToVec4(float out[4]) const;
    void ToVec2(float out[2]) const;
    void ToInt2(int32_t out[2]) const;

    // out becomes VALUE_NONE, then the text as the kind; see the rules beside
    // each kind in the implementation.
    static bool FromString(const char* text, Variant& out, VariantKind kind);

private:
    uint32_t m_value[4] = {};
    uint32_t m_kind = VALUE_NONE;
};

} // namespace kyv::ai
