/*
 * Holds one value whose kind can change and converts it to other kinds on request. Small values
 * and short texts sit inside the object; long texts and non-empty arrays live in a heap buffer
 * that the value owns, marked by the kOwnsBuffer bit in m_kind. Setters release the old buffer
 * before storing, copies duplicate it and moves hand it over. The To... readers switch on the
 * kind, with ReadFloats and ReadInts serving texts and arrays for the vector forms, and fall back
 * to zeros or null. FromString parses by building a text value and asking those same readers.
 */
#include "world/entity/Variant.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/TokenList.h"

namespace kyv::ai {

namespace {

// Truncation toward zero that stays defined for every float.
int32_t VariantTruncToInt(float v) {
    if (std::isnan(v)) return 0;
    // The bound is 2^31 because INT32_MAX has no exact float; the largest float below it is
    // 2147483520, which still converts. Casting a NaN or a value out of range would be undefined
    // behaviour.
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

// The wider range lets ToUInt keep floats from 2^31 up to 2^32, which the 32-bit version would
// clamp to INT32_MAX.
int64_t VariantTruncToInt64(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0f) return INT64_MAX;
    if (v <= -9223372036854775808.0f) return INT64_MIN;
    return int64_t(v);
}

bool IsArrayKind(VariantKind kind) {
    return kind == VALUE_INT_ARRAY || kind == VALUE_UINT_ARRAY || kind == VALUE_FLOAT_ARRAY;
}

} // namespace

Variant::Variant(const Variant& other) { Copy(*this, other); }

Variant& Variant::operator=(const Variant& other) {
    Copy(*this, other);
    return *this;
}

Variant::Variant(Variant&& other) noexcept : m_value(other.m_value), m_kind(other.m_kind) {
    // The source gives up its buffer and its owning bit, so only one of the two destructors
    // deletes it.
    other.m_value = Value{};
    other.m_kind = VALUE_NONE;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    // Without this test a self-move would free the buffer and then take over the emptied value.
    if (this == &other) return *this;
    Free();
    m_value = other.m_value;
    m_kind = other.m_kind;
    other.m_value = Value{};
    other.m_kind = VALUE_NONE;
    return *this;
}

Variant::~Variant() { Free(); }

// Does nothing to a value without a buffer, whose kind and contents stay. That is why the setters
// overwrite both themselves after calling it.
void Variant::Free() {
    if (!OwnsBuffer()) return;
    delete[] static_cast<uint8_t*>(m_value.heap.data);
    m_value = Value{};
    m_kind = VALUE_NONE;
}

uint32_t Variant::BufferBytes() const {
    if (!OwnsBuffer()) return 0;
    // Arrays count elements of 4 bytes; texts count bytes.
    return IsArrayKind(GetKind()) ? m_value.heap.length * 4u : m_value.heap.length;
}

// Overwrites m_value without freeing it, so any earlier buffer must have been released. The buffer
// belongs to this value from here on. lengthWord is in the kind's own unit: elements for arrays,
// bytes with the terminator for texts.
void Variant::AdoptBuffer(VariantKind kind, void* data, uint32_t lengthWord) {
    m_value = Value{};
    m_value.heap.data = data;
    m_value.heap.length = lengthWord;
    m_kind = kind | kOwnsBuffer;
}

void Variant::Copy(Variant& dst, const Variant& src) {
    // Freeing the destination below would destroy the source if both were the same object.
    if (&dst == &src) return;
    dst.Free();
    if (!src.OwnsBuffer()) {
        dst.m_value = src.m_value;
        dst.m_kind = src.m_kind;
        return;
    }
    const uint32_t bytes = src.BufferBytes();
    auto* data = new (std::nothrow) uint8_t[bytes];
    if (data == nullptr) {
        KYV_LOG_ERROR("Variant: out of memory copying a buffer of %u bytes", bytes);
        // The old contents are already gone, so a failed copy ends as VALUE_NONE and not as the
        // previous value.
        dst.SetNone();
        return;
    }
    std::memcpy(data, src.m_value.heap.data, bytes);
    // The length word is passed on as it is, not as the byte count: an array of 3 elements copies
    // 12 bytes but keeps a length of 3.
    dst.AdoptBuffer(src.GetKind(), data, src.m_value.heap.length);
}

void Variant::SetInt(int32_t v) {
    Free();
    m_value = Value{};
    m_value.i[0] = v;
    m_kind = VALUE_INT;
}

void Variant::SetUInt(uint32_t v) {
    Free();
    m_value = Value{};
    m_value.u[0] = v;
    m_kind = VALUE_UINT;
}

void Variant::SetFloat(float v) {
    Free();
    m_value = Value{};
    m_value.f[0] = v;
    m_kind = VALUE_FLOAT;
}

void Variant::SetBool(bool v) {
    Free();
    m_value = Value{};
    m_value.i[0] = v ? 1 : 0;
    m_kind = VALUE_BOOL;
}

void Variant::SetVec3(const Vec3& v) {
    Free();
    m_value = Value{};
    m_value.f[0] = v.x;
    m_value.f[1] = v.y;
    m_value.f[2] = v.z;
    m_kind = VALUE_VEC3;
}

// The input must not point into this value, whose storage is cleared before v is read.
void Variant::SetVec4(const float v[4]) {
    Free();
    m_value = Value{};
    for (int i = 0; i < 4; ++i) m_value.f[i] = v[i];
    m_kind = VALUE_VEC4;
}

void Variant::SetFloat4(const float v[4]) {
    SetVec4(v);
    // Has to follow SetVec4, which sets its own kind; the four floats are stored alike for both,
    // and for SetQuat.
    m_kind = VALUE_FLOAT4;
}

void Variant::SetQuat(const Quat& q) {
    const float v[4] = {q.x, q.y, q.z, q.w};
    SetVec4(v);
    m_kind = VALUE_QUAT;
}

void Variant::SetVec2(const float v[2]) {
    Free();
    m_value = Value{};
    m_value.f[0] = v[0];
    m_value.f[1] = v[1];
    m_kind = VALUE_VEC2;
}

void Variant::SetFloat2(const float v[2]) {
    SetVec2(v);
    m_kind = VALUE_FLOAT2;
}

void Variant::SetInt2(const int32_t v[2]) {
    Free();
    m_value = Value{};
    m_value.i[0] = v[0];
    m_value.i[1] = v[1];
    m_kind = VALUE_INT2;
}

void Variant::SetNone() {
    Free();
    m_value = Value{};
    m_kind = VALUE_NONE;
}

void Variant::SetString(const char* text) {
    // Built aside first: the text may live in this value's own bytes.
    Variant built;
    built.m_kind = VALUE_STRING;
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    // A null text becomes an empty VALUE_STRING, not VALUE_NONE. Only the characters are copied
    // here, so the terminator relies on the fresh value's bytes being zero.
    if (length <= kInlineTextMax) {
        if (length > 0) std::memcpy(built.m_value.text, text, length);
    } else if (length >= UINT32_MAX) {
        KYV_LOG_ERROR("Variant: text of %zu characters is too long", length);
        built.m_kind = VALUE_NONE;
    } else {
        auto* data = new (std::nothrow) char[length + 1];
        if (data == nullptr) {
            KYV_LOG_ERROR("Variant: out of memory for a text of %zu characters", length);
            built.m_kind = VALUE_NONE;
        } else {
            std::memcpy(data, text, length + 1);
            built.AdoptBuffer(VALUE_STRING, data, uint32_t(length + 1));
        }
    }
    *this = static_cast<Variant&&>(built);
}

// A null pointer or a count of 0 leaves the array kind without a buffer, which ArrayCount reports
// as 0. As the old buffer is freed first, values must not point into this object.
void Variant::SetArray(VariantKind kind, const void* values, uint32_t count) {
    Free();
    m_value = Value{};
    m_kind = kind;
    if (values == nullptr || count == 0) return;
    // Keeps the byte size within 32 bits for BufferBytes: the largest count, 1073741823, gives
    // 4294967292 bytes.
    if (count > UINT32_MAX / 4u) {
        KYV_LOG_ERROR("Variant: array of %u elements is too long", count);
        m_kind = VALUE_NONE;
        return;
    }
    auto* data = new (std::nothrow) uint8_t[size_t(count) * 4u];
    if (data == nullptr) {
        KYV_LOG_ERROR("Variant: out of memory for an array of %u elements", count);
        m_kind = VALUE_NONE;
        return;
    }
    std::memcpy(data, values, size_t(count) * 4u);
    AdoptBuffer(kind, data, count);
}

void Variant::SetIntArray(const int32_t* values, uint32_t count) { SetArray(VALUE_INT_ARRAY, values, count); }
void Variant::SetUIntArray(const uint32_t* values, uint32_t count) { SetArray(VALUE_UINT_ARRAY, values, count); }
void Variant::SetFloatArray(const float* values, uint32_t count) { SetArray(VALUE_FLOAT_ARRAY, values, count); }

// Null means "not a text", which ReadFloats and ReadInts use as their test. The pointer reaches
// into this value and is good only until it is changed or destroyed.
const char* Variant::Text() const {
    if (GetKind() != VALUE_STRING) return nullptr;
    return OwnsBuffer() ? static_cast<const char*>(m_value.heap.data) : m_value.text;
}

uint32_t Variant::ArrayCount() const {
    // The kind alone is not enough: an empty array has no buffer, so its heap fields mean nothing.
    return IsArrayKind(GetKind()) && OwnsBuffer() ? m_value.heap.length : 0;
}

// Checks neither the kind nor the index; the caller keeps i below ArrayCount(). Large integers
// round to the nearest float, so 16777217 reads as 16777216.
float Variant::ArrayFloat(uint32_t i) const {
    const auto* data = static_cast<const uint8_t*>(m_value.heap.data) + size_t(i) * 4u;
    switch (GetKind()) {
    case VALUE_INT_ARRAY: {
        int32_t v;
        std::memcpy(&v, data, 4);
        return float(v);
    }
    case VALUE_UINT_ARRAY: {
        uint32_t v;
        std::memcpy(&v, data, 4);
        return float(v);
    }
    default: {
        float v;
        std::memcpy(&v, data, 4);
        return v;
    }
    }
}

// Float elements are truncated (2.9 gives 2, -2.9 gives -2). Unsigned ones keep their bits, so
// 4294967295 reads as -1. The index is the caller's to check, as in ArrayFloat.
int32_t Variant::ArrayInt(uint32_t i) const {
    const auto* data = static_cast<const uint8_t*>(m_value.heap.data) + size_t(i) * 4u;
    if (GetKind() == VALUE_FLOAT_ARRAY) {
        float v;
        std::memcpy(&v, data, 4);
        return VariantTruncToInt(v);
    }
    int32_t v;
    std::memcpy(&v, data, 4);
    return v;
}

// Needs exactly count numbers: "1 2 3" serves a count of 3 but not 2 or 4. On false, out is
// untouched, so callers supply the zeros themselves.
bool Variant::ReadFloats(float* out, uint32_t count) const {
    if (const char* text = Text()) {
        TextTokens tokens;
        tokens.Split(text);
        if (uint32_t(tokens.Count()) != count) return false;
        for (uint32_t i = 0; i < count; ++i) out[i] = StrToFloat(tokens.Arg(int(i)));
        return true;
    }
    // A value that is no array has a count of 0, so a request for 0 elements would match it
    // without the second test.
    if (ArrayCount() != count || count == 0) return false;
    for (uint32_t i = 0; i < count; ++i) out[i] = ArrayFloat(i);
    return true;
}

bool Variant::ReadInts(int32_t* out, uint32_t count) const {
    if (const char* text = Text()) {
        TextTokens tokens;
        tokens.Split(text);
        if (uint32_t(tokens.Count()) != count) return false;
        for (uint32_t i = 0; i < count; ++i) out[i] = StrToInt(tokens.Arg(int(i)));
        return true;
    }
    if (ArrayCount() != count || count == 0) return false;
    for (uint32_t i = 0; i < count; ++i) out[i] = ArrayInt(i);
    return true;
}

int32_t Variant::ToInt() const {
    switch (GetKind()) {
    case VALUE_INT:
    case VALUE_BOOL:
    case VALUE_OBJ: return m_value.i[0];
    case VALUE_UINT: return int32_t(m_value.u[0]);
    case VALUE_FLOAT: return VariantTruncToInt(m_value.f[0]);
    case VALUE_STRING: return StrToInt(Text());
    default: return 0;
    }
}

uint32_t Variant::ToUInt() const {
    switch (GetKind()) {
    case VALUE_INT:
    case VALUE_BOOL:
    case VALUE_OBJ: return uint32_t(m_value.i[0]);
    case VALUE_UINT: return m_value.u[0];
    // Going through 64 bits and keeping the low 32 makes negative values wrap as integers do:
    // -1.0f gives 4294967295, and 3e9 stays 3000000000.
    case VALUE_FLOAT: return uint32_t(uint64_t(VariantTruncToInt64(m_value.f[0])));
    case VALUE_STRING: return StrToUInt(Text());
    default: return 0;
    }
}

float Variant::ToFloat() const {
    switch (GetKind()) {
    case VALUE_INT:
    case VALUE_BOOL:
    case VALUE_OBJ: return float(m_value.i[0]);
    case VALUE_UINT: return float(int32_t(m_value.u[0]));
    case VALUE_FLOAT: return m_value.f[0];
    case VALUE_STRING: return StrToFloat(Text());
    default: return 0.0f;
    }
}

// The result is borrowed: a text comes straight from this value, numbers from FormatTemp, arrays
// from a per-thread buffer. Callers who keep it should copy it. VALUE_NONE gives null.
const char* Variant::ToString() const {
    const float* f = m_value.f;
    switch (GetKind()) {
    case VALUE_INT:
    case VALUE_BOOL:
    case VALUE_OBJ: return FormatTemp("%d", m_value.i[0]);
    case VALUE_UINT: return FormatTemp("%u", m_value.u[0]);
    case VALUE_FLOAT: return FormatTemp("%f", double(f[0]));
    case VALUE_STRING: return Text();
    case VALUE_FLOAT4:
    case VALUE_VEC4:
    case VALUE_QUAT:
        return FormatTemp("%.3f %.3f %.3f %.3f", double(f[0]), double(f[1]), double(f[2]), double(f[3]));
    case VALUE_VEC2:
    case VALUE_FLOAT2: return FormatTemp("%.3f %.3f", double(f[0]), double(f[1]));
    case VALUE_INT2: return FormatTemp("%d %d", m_value.i[0], m_value.i[1]);
    case VALUE_VEC3: return FormatTemp("%.3f %.3f %.3f", double(f[0]), double(f[1]), double(f[2]));
    case VALUE_INT_ARRAY:
    case VALUE_UINT_ARRAY:
    case VALUE_FLOAT_ARRAY: {
        // One buffer per thread, so the next array converted on the same thread overwrites this
        // text.
        thread_local char s_arrayText[kArrayTextSize];
        size_t used = 0;
        s_arrayText[0] = 0;
        const uint32_t count = ArrayCount();
        for (uint32_t i = 0; i < count; ++i) {
            // Large enough for the longest case: -FLT_MAX with "%.3f " takes 45 characters (sign,
            // 39 digits, point, 3 decimals, space) and a terminator.
            char element[48];
            const auto* data = static_cast<const uint8_t*>(m_value.heap.data) + size_t(i) * 4u;
            int n;
            if (GetKind() == VALUE_FLOAT_ARRAY) {
                float v;
                std::memcpy(&v, data, 4);
                n = StrPrintf(element, sizeof(element), "%.3f ", double(v));
            } else if (GetKind() == VALUE_UINT_ARRAY) {
                uint32_t v;
                std::memcpy(&v, data, 4);
                n = StrPrintf(element, sizeof(element), "%u ", v);
            } else {
                int32_t v;
                std::memcpy(&v, data, 4);
                n = StrPrintf(element, sizeof(element), "%d ", v);
            }
            // Only whole elements: a cut number would read as another value.
            if (n <= 0 || used + size_t(n) >= sizeof(s_arrayText)) break;
            // The extra byte is the terminator, which the next element overwrites, so the text is
            // complete wherever the loop stops. Each element brings its own space: 1 and 2 give "1
            // 2 ".
            std::memcpy(s_arrayText + used, element, size_t(n) + 1);
            used += size_t(n);
        }
        return s_arrayText;
    }
    default: return nullptr;
    }
}

Vec3 Variant::ToVec3() const {
    if (GetKind() == VALUE_VEC3) return {m_value.f[0], m_value.f[1], m_value.f[2]};
    float v[3] = {};
    if (!ReadFloats(v, 3)) return {};
    return {v[0], v[1], v[2]};
}

void Variant::ToVec4(float out[4]) const {
    const VariantKind kind = GetKind();
    if (kind == VALUE_FLOAT4 || kind == VALUE_VEC4 || kind == VALUE_QUAT) {
        for (int i = 0; i < 4; ++i) out[i] = m_value.f[i];
        return;
    }
    // A wrong number of elements gives four zeros, never a partly filled result.
    if (!ReadFloats(out, 4))
        for (int i = 0; i < 4; ++i) out[i] = 0.0f;
}

void Variant::ToVec2(float out[2]) const {
    const VariantKind kind = GetKind();
    if (kind == VALUE_VEC2 || kind == VALUE_FLOAT2) {
        out[0] = m_value.f[0];
        out[1] = m_value.f[1];
        return;
    }
    if (kind == VALUE_INT2) {
        out[0] = float(m_value.i[0]);
        out[1] = float(m_value.i[1]);
        return;
    }
    if (!ReadFloats(out, 2)) out[0] = out[1] = 0.0f;
}

void Variant::ToInt2(int32_t out[2]) const {
    const VariantKind kind = GetKind();
    if (kind == VALUE_INT2) {
        out[0] = m_value.i[0];
        out[1] = m_value.i[1];
        return;
    }
    if (kind == VALUE_VEC2 || kind == VALUE_FLOAT2) {
        // Truncated toward zero, so (2.9, -2.9) becomes (2, -2).
        out[0] = VariantTruncToInt(m_value.f[0]);
        out[1] = VariantTruncToInt(m_value.f[1]);
        return;
    }
    if (!ReadInts(out, 2)) out[0] = out[1] = 0;
}

// True says that the kind is supported, not that the text suited it: "1 2" read as VALUE_VEC3
// answers true with a zero vector. On false, out is VALUE_NONE. The text must not belong to out,
// which is cleared before the text is read.
bool Variant::FromString(const char* text, Variant& out, VariantKind kind) {
    out.SetNone();
    // An empty text is a valid value only for VALUE_STRING; a number kind would otherwise turn it
    // into a zero.
    if (StrIsEmpty(text) && kind != VALUE_STRING) return false;
    if (kind == VALUE_OBJ) {
        KYV_LOG_ERROR("Converting Variant to VALUE_OBJ is not supported");
        return false;
    }
    if (kind == VALUE_STRING) {
        out.SetString(text);
        return true;
    }
    // Parsing goes through a text value, so a string converts here just as it does when a
    // VALUE_STRING is read with the To... methods.
    Variant source;
    source.SetString(text);
    float v[4] = {};
    int32_t n[2] = {};
    switch (kind) {
    case VALUE_INT: out.SetInt(source.ToInt()); return true;
    case VALUE_UINT: out.SetUInt(source.ToUInt()); return true;
    case VALUE_FLOAT: out.SetFloat(source.ToFloat()); return true;
    case VALUE_BOOL: out.SetBool(source.ToInt() != 0); return true;
    case VALUE_FLOAT4:
        source.ToVec4(v);
        out.SetFloat4(v);
        return true;
    case VALUE_VEC4:
        source.ToVec4(v);
        out.SetVec4(v);
        return true;
    case VALUE_QUAT:
        source.ToVec4(v);
        // The four numbers are taken in the order x, y, z, w, the same order SetQuat stores and
        // ToString prints.
        out.SetQuat(Quat{v[0], v[1], v[2], v[3]});
        return true;
    case VALUE_VEC2:
        source.ToVec2(v);
        out.SetVec2(v);
        return true;
    case VALUE_FLOAT2:
        source.ToVec2(v);
        out.SetFloat2(v);
        return true;
    case VALUE_INT2:
        source.ToInt2(n);
        out.SetInt2(n);
        return true;
    case VALUE_VEC3: out.SetVec3(source.ToVec3()); return true;
    // The array kinds end here, as does VALUE_NONE; out stays VALUE_NONE.
    default: return false;
    }
}

} // namespace kyv::ai
