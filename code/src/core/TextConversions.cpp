#include "core/TextConversions.h"

#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/TokenList.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kyv {

namespace {

bool IsScanfSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One number as sscanf's "%f" reads it, after optional white space. A plain
// decimal number standing alone goes through std::from_chars, which is
// several times faster than the C library's reading (scene files hold
// thousands of positions) and rounds the same; everything else (infinities,
// NaNs, hexadecimal, out of range, a number run into other characters) is
// read by sscanf itself, so its quirks stay. Null when no number is there.
const char* ReadFloat(const char* p, const char* end, float& out) {
    while (p < end && IsScanfSpace(*p)) ++p;
    const char* body = p < end && (*p == '+' || *p == '-') ? p + 1 : p;
    if (body < end && ((*body >= '0' && *body <= '9') || *body == '.')) {
        float value = 0.0f;
        // from_chars takes a minus sign, never a plus.
        const std::from_chars_result result =
            std::from_chars(*p == '+' ? p + 1 : p, end, value, std::chars_format::general);
        if (result.ec == std::errc() && (result.ptr == end || IsScanfSpace(*result.ptr))) {
            out = value;
            return result.ptr;
        }
    }
    float value = 0.0f;
    int used = -1;
    if (std::sscanf(p, "%f%n", &value, &used) != 1 || used < 0) return nullptr;
    out = value;
    return p + used;
}

// Reads count numbers into *out[0..count), each after optional white space,
// writing up to the first number that is not there; answers the count read.
uint32_t ReadFloats(const char* text, float* const* out, uint32_t count) {
    const char* end = text + std::strlen(text);
    const char* p = text;
    for (uint32_t i = 0; i < count; ++i) {
        float value = 0.0f;
        p = ReadFloat(p, end, value);
        if (p == nullptr) return i;
        *out[i] = value;
    }
    return count;
}

} // namespace

bool Vec3FromString(const char* text, Vec3& out) {
    if (text == nullptr) return false;
    float* const values[3] = {&out.x, &out.y, &out.z};
    return ReadFloats(text, values, 3) == 3;
}

const char* Vec3ToString(const Vec3& v) {
    return FormatTemp("%.3f %.3f %.3f", double(v.x), double(v.y), double(v.z));
}

bool Vec4FromString(const char* text, float* out) {
    if (text == nullptr || out == nullptr) return false;
    float* const values[4] = {&out[0], &out[1], &out[2], &out[3]};
    return ReadFloats(text, values, 4) == 4;
}

bool Vec4FromString(const char* text, Quat& out) {
    if (text == nullptr) return false;
    float* const values[4] = {&out.x, &out.y, &out.z, &out.w};
    return ReadFloats(text, values, 4) == 4;
}

const char* Vec4ToString(const float* v) {
    if (v == nullptr) return "";
    return FormatTemp("%.3f %.3f %.3f %.3f", double(v[0]), double(v[1]), double(v[2]), double(v[3]));
}

const char* Vec4ToString(const Quat& v) {
    return FormatTemp("%.3f %.3f %.3f %.3f", double(v.x), double(v.y), double(v.z), double(v.w));
}

bool ParseColor(const char* text, uint32_t& out) {
    if (text == nullptr) return false;
    TokenList<4, 20>& tokens = g_colorTokens;
    tokens.Tokenize(text);
    const auto channel = [&tokens](int index) {
        return static_cast<uint32_t>(StrToInt(tokens.Arg(index))) & 0xFFu;
    };
    switch (tokens.Count()) {
    case 1: {
        // A word that is no number is unreadable, not black.
        const char* word = tokens.Arg(0);
        const char first = word[word[0] == '-' || word[0] == '+' ? 1 : 0];
        if (first < '0' || first > '9') return false;
        out = StrToUInt(word);
        return true;
    }
    case 3:
        out = 0xFF000000u | (channel(0) << 16) | (channel(1) << 8) | channel(2);
        return true;
    case 4:
        out = (channel(3) << 24) | (channel(0) << 16) | (channel(1) << 8) | channel(2);
        return true;
    default:
        return false;
    }
}

void RgbToHsv(uint32_t color, float& hue, float& saturation, float& value) {
    const float r = float((color >> 16) & 0xFF);
    const float g = float((color >> 8) & 0xFF);
    const float b = float(color & 0xFF);
    const float maxC = std::fmax(r, std::fmax(g, b));
    const float minC = std::fmin(r, std::fmin(g, b));
    value = maxC / 255.0f;
    if (maxC == minC) {
        hue = 0.0f;
        saturation = 0.0f;
        return;
    }
    saturation = (maxC - minC) / maxC;
    // The six sectors, in the order in which ties are settled.
    if (r == maxC && b == minC) {
        hue = (g - b) / (r - b);
    } else if (g == maxC && b == minC) {
        hue = 1.0f + (g - r) / (g - b);
    } else if (g == maxC && r == minC) {
        hue = 2.0f + (b - r) / (g - r);
    } else if (b == maxC && r == minC) {
        hue = 3.0f + (b - g) / (b - r);
    } else if (b == maxC && g == minC) {
        hue = 4.0f + (r - g) / (b - g);
    } else {
        hue = 5.0f + (r - b) / (r - g); // r is the maximum and g the minimum
    }
}

namespace {
uint32_t ToChannel(float component) {
    // Truncation towards zero; out-of-range values are held to the byte.
    if (!(component > 0.0f)) return 0;
    if (component >= 255.0f) return 255;
    return static_cast<uint32_t>(component);
}
} // namespace

uint32_t HsvToRgb(float hue, float saturation, float value) {
    if (!(hue >= 0.0f && hue < 6.0f)) return 0;
    const int sector = static_cast<int>(hue);
    const float f = hue - float(sector);
    const float c = value * 255.0f;
    const float m = (1.0f - saturation) * c;
    const float rising = m + f * (c - m);
    const float falling = m + (1.0f - f) * (c - m);
    float r = 0.0f, g = 0.0f, b = 0.0f;
    switch (sector) {
    case 0:
        r = c, g = rising, b = m;
        break;
    case 1:
        r = falling, g = c, b = m;
        break;
    case 2:
        r = m, g = c, b = rising;
        break;
    case 3:
        r = m, g = falling, b = c;
        break;
    case 4:
        r = rising, g = m, b = c;
        break;
    case 5:
        r = c, g = m, b = falling;
        break;
    default:
        return 0;
    }
    return (ToChannel(r) << 16) | (ToChannel(g) << 8) | ToChannel(b);
}

namespace {
float Component(const Vec3& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}
} // namespace

bool RayBoxIntersect(Vec3& out, const Vec3& origin, const BoundingBox& box, const Vec3& direction) {
    for (int axis = 2; axis >= 0; --axis) {
        const float d = Component(direction, axis);
        if (d == 0.0f) continue;
        Plane plane;
        plane.normal = Vec3(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
        plane.d = d < 0.0f ? Component(box.max, axis) : Component(box.min, axis);
        const float t = RayPlaneDistance(origin, direction, plane);
        if (!(t >= 0.0f && t <= 100.0f)) continue;
        out = origin + direction * t;
        const int a = (axis + 1) % 3;
        const int b = (axis + 2) % 3;
        const float pa = Component(out, a);
        const float pb = Component(out, b);
        if (pa >= Component(box.min, a) && pa <= Component(box.max, a) && pb >= Component(box.min, b) &&
            pb <= Component(box.max, b)) {
            return true;
        }
    }
    return false;
}

namespace {
// Reverses the bytes of the T at p, which need not be aligned.
template <typename T>
void ReverseBytes(uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    if constexpr (sizeof(T) == 2) {
        v = __builtin_bswap16(v);
    } else if constexpr (sizeof(T) == 4) {
        v = __builtin_bswap32(v);
    } else {
        static_assert(sizeof(T) == 8);
        v = __builtin_bswap64(v);
    }
    std::memcpy(p, &v, sizeof(T));
}
} // namespace

void* SwapBytes32(void* words, size_t count) {
    uint8_t* p = static_cast<uint8_t*>(words);
    if (p == nullptr) return nullptr;
    for (size_t i = 0; i < count; ++i, p += 4) ReverseBytes<uint32_t>(p);
    return p;
}

namespace {

struct SwapCursor {
    uint8_t* base;
    size_t offset; // bytes handled so far
    size_t limit;  // bytes that may be handled
    bool stopped;
};

void ReverseValue(uint8_t* p, int width) {
    switch (width) {
    case 2:
        ReverseBytes<uint16_t>(p);
        break;
    case 4:
        ReverseBytes<uint32_t>(p);
        break;
    case 8:
        ReverseBytes<uint64_t>(p);
        break;
    default:
        break;
    }
}

// Handles repeat values of width bytes (reversed unless skip); stops the
// cursor, with a log line, at the first value that passes the limit.
void HandleValues(SwapCursor& cursor, uint64_t repeat, int width, bool skip) {
    const uint64_t room = (cursor.limit - cursor.offset) / uint64_t(width);
    const uint64_t fitting = repeat < room ? repeat : room;
    if (!skip) {
        for (uint64_t i = 0; i < fitting; ++i) ReverseValue(cursor.base + cursor.offset + i * width, width);
    }
    cursor.offset += static_cast<size_t>(fitting * width);
    if (fitting < repeat) {
        KYV_LOG_ERROR("ByteSwapByLayout: the layout passes the end of the data at byte %zu", cursor.offset);
        cursor.stopped = true;
    }
}

// The position after the ")" that closes the group opened just before p, or
// the end of the layout.
const char* SkipGroup(const char* p) {
    int open = 1;
    for (; *p != '\0'; ++p) {
        if (*p == '(')
            ++open;
        else if (*p == ')' && --open == 0)
            return p + 1;
    }
    return p;
}

// Applies the layout from p up to the ")" that closes the current group (or
// the end at depth 0) and returns the position after it.
const char* ApplyLayout(SwapCursor& cursor, const char* p, int depth) {
    uint64_t repeat = 1;
    bool counted = false;
    while (*p != '\0' && !cursor.stopped) {
        const char ch = *p++;
        if (ch >= '0' && ch <= '9') {
            repeat = counted ? repeat * 10 + uint64_t(ch - '0') : uint64_t(ch - '0');
            if (repeat > UINT32_MAX) repeat = UINT32_MAX;
            counted = true;
            continue;
        }
        if (ch == ' ' || ch == '\t') continue;
        const uint64_t n = counted ? repeat : 1;
        repeat = 1;
        counted = false;
        switch (ch) {
        case ')':
            if (depth > 0) return p;
            break;
        case '(': {
            const char* after = SkipGroup(p);
            if (depth + 1 >= kMaxLayoutDepth) {
                KYV_LOG_ERROR("ByteSwapByLayout: groups nested deeper than %d are skipped", kMaxLayoutDepth);
            } else {
                for (uint64_t i = 0; i < n && !cursor.stopped; ++i) {
                    const size_t before = cursor.offset;
                    ApplyLayout(cursor, p, depth + 1);
                    // A group that handles no bytes would do the same every time.
                    if (cursor.offset == before) break;
                }
            }
            p = after;
            break;
        }
        case 'c':
        case 'p':
            HandleValues(cursor, n, 1, true);
            break;
        case 's':
            HandleValues(cursor, n, 2, false);
            break;
        case 'i':
        case 'f':
            HandleValues(cursor, n, 4, false);
            break;
        case 'd':
        case 'q':
            HandleValues(cursor, n, 8, false);
            break;
        default:
            break;
        }
    }
    return p;
}

void* SwapRecords(uint8_t* base, size_t limit, const char* layout, uint32_t count) {
    if (base == nullptr) return nullptr;
    if (layout == nullptr) return base;
    SwapCursor cursor{base, 0, limit, false};
    for (uint32_t r = 0; r < count && !cursor.stopped; ++r) {
        const size_t before = cursor.offset;
        ApplyLayout(cursor, layout, 0);
        if (cursor.offset == before) break;
    }
    return base + cursor.offset;
}

} // namespace

void* ByteSwapByLayout(void* record, const char* layout, uint32_t count) {
    uint8_t* base = static_cast<uint8_t*>(record);
    // No end given: the caller vouches for the record's size.
    const size_t limit = SIZE_MAX - reinterpret_cast<uintptr_t>(base);
    return SwapRecords(base, limit, layout, count);
}

void* ByteSwapByLayout(void* begin, void* end, const char* layout, uint32_t count) {
    uint8_t* first = static_cast<uint8_t*>(begin);
    uint8_t* last = static_cast<uint8_t*>(end);
    if (first == nullptr) return nullptr;
    const size_t limit = last != nullptr && last > first ? static_cast<size_t>(last - first) : 0;
    return SwapRecords(first, limit, layout, count);
}

} // namespace kyv
