// Console variables: the typed setters and getters with their text forms, the
// static registration list and the sorted, case-insensitive registry.
#include "core/Cvar.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/Log.h"

namespace kyv {

namespace {

// Constant initialisation makes the registry ready before any constructor runs, so static cvars in
// other source files can link themselves in whatever order those files are initialised.
constinit CvarRegistry g_cvarRegistry;
// Null means the program-wide registry; a LinkScope points it at another one for its lifetime.
constinit CvarRegistry* g_linkTarget = nullptr;
constinit CvarCallback g_netSyncHook = nullptr;
constinit CvarChangeGate g_changeGate = nullptr;

// Runs before a value is overwritten. The gate has no say in whether the change is accepted;
// Notify decides that after the write.
void PassChangeGate() {
    if (CvarChangeGate gate = g_changeGate) gate();
}

// Minimum capacities of the text buffer when it has to be (re)allocated.
constexpr uint32_t kIntTextCapacity = 11;       // "-2147483648", "0x%08x"
constexpr uint32_t kColorTextCapacity = 15;     // "255 255 255 255"
constexpr uint32_t kSaturatedFloatCapacity = 8; // "-9999999"
constexpr size_t kFloatTextSize = 16;

int LowerAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

bool IsDecimalDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

int HexDigitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const unsigned char* SkipBlanks(const unsigned char* s) {
    while (*s >= 1 && *s <= 32) ++s;
    return s;
}

// The integer parser: optional sign, then "0x" hexadecimal, "0" octal or
// decimal digits; characters after the number are ignored. Hexadecimal texts
// give the 32-bit pattern ("0xffffffff" is -1) so that the hexadecimal text form
// reads back unchanged; longer numbers saturate instead of wrapping. The result
// is clamped to [lower, upper]. Returns the end of the number, or null when the
// text holds none.
const char* ParseInteger(const char* text, int32_t lower, int32_t upper, int32_t* out) {
    const unsigned char* s = SkipBlanks(reinterpret_cast<const unsigned char*>(text));
    if (*s == 0) return nullptr;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    // Far above any int32_t, yet small enough that one more digit cannot overflow int64_t. Once
    // the magnitude reaches it, further digits are skipped: "99999999999999" stops at
    // 9999999999999 and is then clamped to the bound.
    constexpr int64_t kSaturation = int64_t(1) << 40;
    int64_t magnitude = 0;
    bool tooLarge = false;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        if (HexDigitValue(s[2]) < 0) return nullptr;
        s += 2;
        uint64_t bits = 0;
        for (int d; (d = HexDigitValue(*s)) >= 0; ++s) {
            if (bits <= 0xFFFFFFFFu) bits = bits * 16 + static_cast<uint64_t>(d);
        }
        if (bits > 0xFFFFFFFFu)
            tooLarge = true;
        else
            magnitude = static_cast<int32_t>(static_cast<uint32_t>(bits));
    } else if (s[0] == '0') {
        // The leading 0 is a digit by itself, so "0" parses. "010" gives 8, and "08" gives 0 with
        // the returned end at the 8.
        for (++s; *s >= '0' && *s <= '7'; ++s) {
            if (magnitude < kSaturation) magnitude = magnitude * 8 + (*s - '0');
        }
    } else if (*s >= '1' && *s <= '9') {
        for (; IsDecimalDigit(*s); ++s) {
            if (magnitude < kSaturation) magnitude = magnitude * 10 + (*s - '0');
        }
    } else {
        return nullptr;
    }
    int64_t value;
    if (tooLarge)
        value = negative ? INT64_MIN : INT64_MAX;
    else
        value = negative ? -magnitude : magnitude;
    // The clamp runs in 64 bits, before the narrowing, so a saturated value ends at a bound
    // instead of wrapping. With crossed bounds the lower one wins.
    if (value > upper) value = upper;
    if (value < lower) value = lower;
    *out = static_cast<int32_t>(value);
    return reinterpret_cast<const char*>(s);
}

// The float parser: optional sign, digits with an optional fraction and an
// optional decimal exponent, computed in single precision and clamped to
// [lower, upper]. Trailing characters are ignored. A text without any mantissa
// digit does not parse.
bool ParseFloat(const char* text, float lower, float upper, float* out) {
    const unsigned char* s = SkipBlanks(reinterpret_cast<const unsigned char*>(text));
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    if (!IsDecimalDigit(*s) && *s != '.') return false;
    float value = 0.0f;
    bool anyDigit = false;
    for (; IsDecimalDigit(*s); ++s) {
        value = value * 10.0f + static_cast<float>(*s - '0');
        anyDigit = true;
    }
    if (*s == '.') {
        float weight = 0.1f;
        for (++s; IsDecimalDigit(*s); ++s) {
            value += static_cast<float>(*s - '0') * weight;
            weight *= 0.1f;
            anyDigit = true;
        }
    }
    if (!anyDigit) return false;
    if (*s == 'e' || *s == 'E') {
        ++s;
        bool negativeExponent = false;
        if (*s == '+' || *s == '-') {
            negativeExponent = *s == '-';
            ++s;
        }
        int exponent = 0;
        for (; IsDecimalDigit(*s); ++s) {
            // Capped to keep int from overflowing: at most 9999 is reached, which already drives a
            // float to infinity or zero.
            if (exponent < 1000) exponent = exponent * 10 + (*s - '0');
        }
        // Zero is left alone because 0 times an infinite power would be NaN; "0e999" therefore
        // gives 0.
        if (exponent != 0 && value != 0.0f) {
            float power = 1.0f;
            // Steps of 1e8 come first, then steps of 10: an exponent of 10 gives 1e8 * 10 * 10. A
            // power past the float range becomes infinity, so "1e99" ends at the upper bound and
            // "1e-99" at 0 before clamping.
            for (; exponent >= 8; exponent -= 8) power *= 1e8f;
            for (; exponent > 0; --exponent) power *= 10.0f;
            value = negativeExponent ? value / power : value * power;
        }
    }
    if (negative) value = -value;
    // A very long mantissa with a large negative exponent divides infinity by infinity. The
    // comparisons below would let that NaN through.
    if (std::isnan(value)) return false;
    if (value > upper) value = upper;
    if (value < lower) value = lower;
    *out = value;
    return true;
}

// The colour parser: three numbers 0..255 (red, green, blue) and an optional
// fourth (alpha, 0 when missing), separated by blanks.
bool ParseColor(const char* text, uint32_t* out) {
    // The zeros matter: ParseInteger writes nothing when it fails, so a missing alpha stays 0.
    // "255 128 0" gives 0x00FF8000, with alpha in the top byte, then red, green and blue.
    int32_t parts[4] = {0, 0, 0, 0};
    const char* s = text;
    for (int i = 0; i < 3; ++i) {
        s = ParseInteger(s, 0, 255, &parts[i]);
        if (!s) return false;
    }
    ParseInteger(s, 0, 255, &parts[3]);
    *out = static_cast<uint32_t>(parts[3]) << 24 | static_cast<uint32_t>(parts[0]) << 16 |
           static_cast<uint32_t>(parts[1]) << 8 | static_cast<uint32_t>(parts[2]);
    return true;
}

// The float text form of a magnitude's digits at `places` decimal places.
void WriteFloatDigits(bool negative, int64_t digits, int places, char (&out)[kFloatTextSize]) {
    static constexpr int64_t kPowers[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    if (digits == 0) {
        std::snprintf(out, sizeof out, "0");
        return;
    }
    const int64_t integerPart = digits / kPowers[places];
    int64_t fraction = digits % kPowers[places];

    char* p = out;
    if (negative) *p++ = '-';
    if (integerPart != 0) p += std::snprintf(p, 9, "%lld", static_cast<long long>(integerPart));
    if (fraction != 0) {
        // The fraction's digits, leading zeros included, without trailing zeros.
        char fractionDigits[8];
        int count = places;
        for (int i = places - 1; i >= 0; --i, fraction /= 10)
            fractionDigits[i] = static_cast<char>('0' + fraction % 10);
        while (count > 0 && fractionDigits[count - 1] == '0') --count;
        // A fraction that starts with 0 gets a 0 before the point, so 0.05 is written "0.05" while
        // 0.25 is written ".25".
        if (integerPart == 0 && fractionDigits[0] == '0') *p++ = '0';
        *p++ = '.';
        for (int i = 0; i < count; ++i) *p++ = fractionDigits[i];
    }
    *p = 0;
}

// The float text form: at most seven significant digits, truncated, without an
// exponent; ".25" for magnitudes from 0.1 up to 1, "9999999" from 10,000,000.
// Where the truncated text would read back as another float and a text at
// most two away in the last digit reads back as the value itself, that text
// is written: a setting saved and loaded again keeps its value (4.6 would
// otherwise be saved as 4.599999, read back lower, and saved lower still at
// every save).
void FormatFloat(float x, char (&out)[kFloatTextSize]) {
    if (std::isnan(x)) {
        std::snprintf(out, sizeof out, "0");
        return;
    }
    const bool negative = x < 0.0f;
    // A float times a power of ten up to 10^7 is exact in double precision, so
    // truncating the product truncates the decimal expansion itself.
    const double magnitude = std::fabs(static_cast<double>(x));
    if (magnitude >= 1e7) {
        std::snprintf(out, sizeof out, "%s9999999", negative ? "-" : "");
        return;
    }
    static constexpr double kPowers[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    int integerDigits = 0;
    for (int64_t t = static_cast<int64_t>(magnitude); t > 0; t /= 10) ++integerDigits;
    // The seven digits are shared between both sides of the point: 123.5 has three integer digits,
    // so places is 4 and digits is 1235000.
    const int places = 7 - integerDigits;
    const int64_t digits = static_cast<int64_t>(magnitude * kPowers[places]);
    // The truncated text goes in first and stays when no candidate below reads back as x.
    WriteFloatDigits(negative, digits, places, out);
    if (digits == 0) return;
    // The parser reads in single precision, so the text nearest the value
    // need not read back as it: the neighbours in the last digit are tried,
    // nearest first.
    for (const int64_t step : {0, 1, -1, 2, -2}) {
        if (digits + step <= 0) continue;
        char candidate[kFloatTextSize];
        WriteFloatDigits(negative, digits + step, places, candidate);
        float back = 0.0f;
        // For 4.6, digits is 4599999: step 0 reads back as another float, then step 1 gives
        // 4600000, written "4.6", and matches.
        if (ParseFloat(candidate, -FLT_MAX, FLT_MAX, &back) && back == x) {
            std::memcpy(out, candidate, sizeof out);
            return;
        }
    }
}

// Truncates toward zero, 2.9 to 2 and -2.9 to -2. The limits are compared as 2^31, which a float
// holds exactly, because casting an out-of-range float to int32_t is undefined.
int32_t FloatToInt(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0f) return INT32_MAX;
    if (x <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Negative values keep the bit pattern of the truncated integer, so -1 gives 0xFFFFFFFF; from 2^32
// up the result saturates. x must not be NaN, which SetFloat refuses before it calls.
uint32_t FloatToColor(float x) {
    if (x < 0.0f) return static_cast<uint32_t>(FloatToInt(x));
    if (x >= 4294967296.0f) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(x);
}

void FormatColor(uint32_t c, char (&out)[20]) {
    std::snprintf(out, sizeof out, "%u %u %u %u", (c >> 16) & 0xFFu, (c >> 8) & 0xFFu, c & 0xFFu, c >> 24);
}

} // namespace

// ---------------------------------------------------------------------------
// Declaration

Cvar::Cvar(const char* name, const char* defaultText, const char* description, uint32_t flags,
           int32_t minimum, int32_t maximum, CvarCallback callback, uintptr_t userData)
    : m_type(CVAR_INT), m_name(name), m_default(defaultText), m_description(description), m_flags(flags),
      m_callback(callback), m_userData(userData) {
    m_min.i = minimum;
    m_max.i = maximum;
    // The default text is not read yet; the registry's Close applies it through SetFromString.
    Link();
}

Cvar::Cvar(const char* name, const char* defaultText, const char* description, uint32_t flags, float minimum,
           float maximum, CvarCallback callback, uintptr_t userData)
    : m_type(CVAR_FLOAT), m_name(name), m_default(defaultText), m_description(description), m_flags(flags),
      m_callback(callback), m_userData(userData) {
    m_min.f = minimum;
    m_max.f = maximum;
    Link();
}

Cvar::Cvar(CvarType type, const char* name, const char* defaultText, const char* description, uint32_t flags,
           CvarCallback callback, uintptr_t userData)
    : m_type(type), m_name(name), m_default(defaultText), m_description(description), m_flags(flags),
      m_callback(callback), m_userData(userData) {
    if (type == CVAR_INT) {
        m_min.i = INT32_MIN;
        m_max.i = INT32_MAX;
    } else if (type == CVAR_FLOAT) {
        m_min.f = -FLT_MAX;
        m_max.f = FLT_MAX;
    }
    Link();
}

Cvar::~Cvar() {
    delete[] m_text;
    m_text = nullptr;
    m_capacity = 0;
    g_cvarRegistry.Forget(this);
}

// The result of linking is ignored: once the target registry is closed, a new cvar cannot be found
// there by name and its default is not applied.
void Cvar::Link() {
    CvarRegistry* target = g_linkTarget ? g_linkTarget : &g_cvarRegistry;
    target->Link(this);
}

// The stored value is not clamped again; the new bounds take effect at the next set.
void Cvar::SetIntBounds(int32_t minimum, int32_t maximum) {
    m_min.i = minimum;
    m_max.i = maximum;
}

void Cvar::SetFloatBounds(float minimum, float maximum) {
    m_min.f = minimum;
    m_max.f = maximum;
}

// ---------------------------------------------------------------------------
// Change rule and text buffer

bool Cvar::Notify() {
    CvarCallback hook = g_netSyncHook;
    // For a network-synced cvar the hook alone decides. The cvar's own callback then runs only
    // after an accepted change, and its result is dropped.
    if ((m_flags & CVAR_NETSYNC) && hook) {
        const bool verdict = hook(this, m_userData);
        if (verdict && m_callback) m_callback(this, m_userData);
        return verdict;
    }
    // Without a hook the callback decides, and a cvar with no callback accepts the change.
    return m_callback ? m_callback(this, m_userData) : true;
}

// Makes room for length characters plus the terminator. A new buffer starts empty: the old text is
// not carried over, so callers must write the text afterwards. When the allocation fails, the old
// buffer and its text stay.
bool Cvar::ReserveText(uint32_t length, uint32_t minimum) {
    if (m_text && m_capacity >= length) return true;
    const uint32_t capacity = length > minimum ? length : minimum;
    char* buffer = new (std::nothrow) char[static_cast<size_t>(capacity) + 1];
    if (!buffer) return false;
    buffer[0] = 0;
    delete[] m_text;
    m_text = buffer;
    m_capacity = capacity;
    return true;
}

// The returned pointer belongs to the cvar and is good until its text is rewritten or freed.
const char* Cvar::CacheText(const char* text, uint32_t minimum) {
    const size_t length = std::strlen(text);
    if (!ReserveText(static_cast<uint32_t>(length), minimum)) return "";
    std::memcpy(m_text, text, length + 1);
    return m_text;
}

// Writes the new text first and asks Notify afterwards, so callbacks see the new value; a refusal
// copies the saved text back. Unlike StoreValue, it notifies even when the text is the same.
bool Cvar::SetText(const char* text) {
    if (!text) text = "";
    const size_t length = std::strlen(text);
    if (length >= UINT32_MAX) return false;

    PassChangeGate();
    // Keep the previous text for the case that the change is refused.
    const char* previous = m_text ? m_text : "";
    const size_t previousLength = std::strlen(previous);
    // Texts of up to 127 characters are saved on the stack, longer ones on the heap. Failing to
    // save refuses the change before the text is overwritten.
    char local[128];
    char* saved = local;
    if (previousLength >= sizeof local) {
        saved = new (std::nothrow) char[previousLength + 1];
        if (!saved) return false;
    }
    std::memcpy(saved, previous, previousLength + 1);

    bool accepted = false;
    // A text that lies inside the buffer always fits, so the buffer is only
    // reallocated for texts from elsewhere; memmove covers the overlap.
    if (ReserveText(static_cast<uint32_t>(length), 0)) {
        std::memmove(m_text, text, length + 1);
        accepted = Notify();
        if (!accepted && ReserveText(static_cast<uint32_t>(previousLength), 0))
            std::memcpy(m_text, saved, previousLength + 1);
    }
    if (saved != local) delete[] saved;
    return accepted;
}

// Common end of the numeric setters: the new value is in place while Notify runs and is put back
// on refusal. The value must already be converted and clamped for m_type.
bool Cvar::StoreValue(Value value) {
    bool unchanged = false;
    switch (m_type) {
    case CVAR_INT:
        unchanged = value.i == m_value.i;
        break;
    case CVAR_FLOAT:
        unchanged = value.f == m_value.f;
        break;
    case CVAR_COLOR:
        unchanged = value.color == m_value.color;
        break;
    default:
        return false;
    }
    // Setting the same value counts as success and calls neither gate nor callback.
    if (unchanged) return true;
    PassChangeGate();
    const Value previous = m_value;
    m_value = value;
    if (!Notify()) {
        m_value = previous;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Setters

bool Cvar::SetFromString(const char* text) {
    if (m_type == CVAR_STRING) return SetText(text);

    const Value previous = m_value;
    Value next = m_value;
    bool parsed = false;
    bool changes = false;
    // A null text counts as one that does not parse: the value stays, Notify still runs and the
    // result is false.
    if (text) {
        switch (m_type) {
        case CVAR_INT: {
            int32_t v = 0;
            // For hexadecimal cvars the full 32-bit range replaces the cvar's own bounds.
            const bool hex = (m_flags & CVAR_HEX) != 0;
            parsed = ParseInteger(text, hex ? INT32_MIN : m_min.i, hex ? INT32_MAX : m_max.i, &v) != nullptr;
            next.i = v;
            changes = parsed && v != previous.i;
            break;
        }
        case CVAR_FLOAT: {
            float v = 0.0f;
            parsed = ParseFloat(text, m_min.f, m_max.f, &v);
            next.f = v;
            changes = parsed && v != previous.f;
            break;
        }
        case CVAR_COLOR: {
            uint32_t v = 0;
            parsed = ParseColor(text, &v);
            next.color = v;
            changes = parsed && v != previous.color;
            break;
        }
        default:
            break;
        }
    }
    // The value is written only when it changes, after the gate; the change
    // callback hears of every attempt, as before.
    if (changes) {
        PassChangeGate();
        m_value = next;
    }
    // Callbacks read the new value here. Success needs both a text that parsed and an accepting
    // verdict; otherwise a changed value is put back.
    const bool verdict = Notify();
    if (parsed && verdict) return true;
    if (changes) m_value = previous;
    return false;
}

// SetInt, SetFloat and SetColor call each other to convert, but each stores directly for its own
// type, so a value is passed on at most once.
bool Cvar::SetInt(int32_t value) {
    switch (m_type) {
    case CVAR_INT: {
        if (value > m_max.i) value = m_max.i;
        if (value < m_min.i) value = m_min.i;
        Value v;
        v.i = value;
        return StoreValue(v);
    }
    case CVAR_FLOAT:
        return SetFloat(static_cast<float>(value));
    case CVAR_STRING: {
        char text[16];
        std::snprintf(text, sizeof text, "%d", value);
        return SetText(text);
    }
    case CVAR_COLOR:
        return SetColor(static_cast<uint32_t>(value));
    }
    return false;
}

bool Cvar::SetFloat(float value) {
    // NaN has no place in any type's range; it is refused rather than stored.
    if (std::isnan(value)) return false;
    switch (m_type) {
    case CVAR_INT:
        return SetInt(FloatToInt(value));
    case CVAR_FLOAT: {
        if (value > m_max.f) value = m_max.f;
        if (value < m_min.f) value = m_min.f;
        Value v;
        v.f = value;
        return StoreValue(v);
    }
    case CVAR_STRING: {
        char text[kFloatTextSize];
        FormatFloat(value, text);
        return SetText(text);
    }
    case CVAR_COLOR:
        return SetColor(FloatToColor(value));
    }
    return false;
}

bool Cvar::SetBool(bool value) {
    switch (m_type) {
    case CVAR_INT:
        return SetInt(value ? 1 : 0);
    case CVAR_FLOAT:
        return SetFloat(value ? 1.0f : 0.0f);
    case CVAR_STRING:
        return SetText(value ? "true" : "false");
    case CVAR_COLOR:
        return SetColor(value ? 1u : 0u);
    }
    return false;
}

bool Cvar::SetColor(uint32_t value) {
    switch (m_type) {
    case CVAR_INT:
        // The bits are reinterpreted, so 0xFFFFFFFF arrives as -1 and is then clamped to the
        // cvar's bounds.
        return SetInt(static_cast<int32_t>(value));
    case CVAR_FLOAT:
        return SetFloat(static_cast<float>(value));
    case CVAR_STRING: {
        char text[20];
        FormatColor(value, text);
        return SetText(text);
    }
    case CVAR_COLOR: {
        Value v;
        v.color = value;
        return StoreValue(v);
    }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Getters

int32_t Cvar::GetInt() const {
    switch (m_type) {
    case CVAR_INT:
        return m_value.i;
    case CVAR_FLOAT:
        return FloatToInt(m_value.f);
    case CVAR_COLOR:
        return static_cast<int32_t>(m_value.color);
    // String cvars give 0 here, even for "5"; GetFloat and GetBool do not parse text either.
    default:
        return 0;
    }
}

float Cvar::GetFloat() const {
    switch (m_type) {
    case CVAR_INT:
        return static_cast<float>(m_value.i);
    case CVAR_FLOAT:
        return m_value.f;
    case CVAR_COLOR:
        return static_cast<float>(m_value.color);
    default:
        return 0.0f;
    }
}

bool Cvar::GetBool() const {
    switch (m_type) {
    case CVAR_INT:
        return m_value.i != 0;
    case CVAR_FLOAT:
        return m_value.f != 0.0f;
    case CVAR_COLOR:
        return m_value.color != 0;
    default:
        return false;
    }
}

// Numbers are rendered afresh on each call into m_text, which for these types is only a cache;
// that is why the method is not const. For a string cvar m_text is the value itself and is
// returned as it is.
const char* Cvar::GetString() {
    switch (m_type) {
    case CVAR_INT: {
        char text[16];
        if (m_flags & CVAR_HEX)
            std::snprintf(text, sizeof text, "0x%08x", static_cast<uint32_t>(m_value.i));
        else
            std::snprintf(text, sizeof text, "%d", m_value.i);
        return CacheText(text, kIntTextCapacity);
    }
    case CVAR_FLOAT: {
        char text[kFloatTextSize];
        FormatFloat(m_value.f, text);
        const bool saturated = std::isinf(m_value.f) || std::fabs(m_value.f) >= 1e7f;
        return CacheText(text, saturated ? kSaturatedFloatCapacity : 0);
    }
    case CVAR_COLOR: {
        char text[20];
        FormatColor(m_value.color, text);
        return CacheText(text, kColorTextCapacity);
    }
    default:
        return m_text ? m_text : "";
    }
}

bool Cvar::IsDefault() const {
    const char* def = m_default ? m_default : "";
    switch (m_type) {
    case CVAR_INT: {
        // The default read the way SetFromString reads it, so that a cvar that
        // holds what its default sets is always at its default.
        int32_t v = 0;
        const bool hex = (m_flags & CVAR_HEX) != 0;
        ParseInteger(def, hex ? INT32_MIN : m_min.i, hex ? INT32_MAX : m_max.i, &v);
        return v == GetInt();
    }
    case CVAR_FLOAT: {
        float v = 0.0f;
        ParseFloat(def, m_min.f, m_max.f, &v);
        // An absolute tolerance: against a default of 1, a value of 1.000005 still counts as the
        // default.
        return std::fabs(v - GetFloat()) < 0.00001f;
    }
    case CVAR_STRING:
        return std::strcmp(def, m_text ? m_text : "") == 0;
    case CVAR_COLOR: {
        uint32_t v = 0;
        ParseColor(def, &v);
        return v == m_value.color;
    }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Registry

int CompareCvarNames(const char* a, const char* b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;; ++x, ++y) {
        const int cx = LowerAscii(*x);
        const int cy = LowerAscii(*y);
        // Stops at the first difference or at the end of both names. The shorter name sorts first:
        // "abc" against "ABCD" gives 0 - 'd', which is negative.
        if (cx != cy || cx == 0) return cx - cy;
    }
}

CvarRegistry& CvarRegistry::Global() {
    return g_cvarRegistry;
}

// Pushes onto the front of a list threaded through the cvars themselves, so linking allocates no
// memory and the newest cvar comes first.
bool CvarRegistry::Link(Cvar* cvar) {
    if (m_closed || !cvar) return false;
    cvar->m_next = m_head;
    m_head = cvar;
    return true;
}

// Ends registration: gives the linked cvars their defaults and moves the list into the name-sorted
// array that Find needs. A second call does nothing.
void CvarRegistry::Close() {
    if (m_closed) return;
    for (Cvar* cvar = m_head; cvar; cvar = cvar->m_next) {
        // Runs gates and callbacks while the registry is still open, so a callback that calls Find
        // gets null here. Duplicates get their default as well, because this comes before the
        // check.
        cvar->SetFromString(cvar->GetDefault());

        // Insert in name order; the first record of a name (from the head) stays.
        int lo = 0;
        // Binary search for the first entry not below the name, which is also where the new one
        // goes. Inserting d into a, c, e: mid 1 is c, so lo becomes 2; mid 2 is e, so hi becomes
        // 2; e moves up and d takes slot 2.
        int hi = m_count;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (CompareCvarNames(m_entries[mid]->GetName(), cvar->GetName()) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        // The list runs from newest to oldest, so of two cvars with one name the one linked last
        // is kept.
        if (lo < m_count && CompareCvarNames(m_entries[lo]->GetName(), cvar->GetName()) == 0) continue;
        if (m_count >= Cvar::kMaxCvars) {
            KYV_LOG_ERROR("Cvar registry is full (%d cvars), '%s' is not registered", Cvar::kMaxCvars,
                          cvar->GetName() ? cvar->GetName() : "");
            continue;
        }
        std::memmove(&m_entries[lo + 1], &m_entries[lo],
                     sizeof(m_entries[0]) * static_cast<size_t>(m_count - lo));
        m_entries[lo] = cvar;
        ++m_count;
    }
    m_head = nullptr;
    m_closed = true;
}

Cvar* CvarRegistry::Find(const char* name) const {
    // The array is sorted and complete only after Close, so lookups give null until then.
    if (!name || !m_closed) return nullptr;
    int lo = 0;
    int hi = m_count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (CompareCvarNames(m_entries[mid]->GetName(), name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < m_count && CompareCvarNames(m_entries[lo]->GetName(), name) == 0) return m_entries[lo];
    return nullptr;
}

// Numeric cvars rebuild their text at the next GetString, but a string cvar loses its value.
// Capacity is reset with the pointer so that both describe an absent buffer.
void CvarRegistry::FreeTexts() {
    auto release = [](Cvar* cvar) {
        delete[] cvar->m_text;
        cvar->m_text = nullptr;
        cvar->m_capacity = 0;
    };
    // After Close this reaches registered cvars only; one that Close left out frees its text in
    // its own destructor.
    if (m_closed) {
        for (int i = 0; i < m_count; ++i) release(m_entries[i]);
    } else {
        for (Cvar* cvar = m_head; cvar; cvar = cvar->m_next) release(cvar);
    }
}

Cvar* CvarRegistry::GetAt(int index) const {
    if (!m_closed || index < 0 || index >= m_count) return nullptr;
    return m_entries[index];
}

void CvarRegistry::Forget(Cvar* cvar) {
    if (!m_closed) {
        // link points at the pointer that leads to the current cvar, first m_head and then each
        // m_next, so removing the first one needs no special case.
        for (Cvar** link = &m_head; *link; link = &(*link)->m_next) {
            if (*link == cvar) {
                *link = cvar->m_next;
                return;
            }
        }
        return;
    }
    // Compares addresses, not names: a duplicate that Close left out shares its name with a
    // registered cvar, and a search by name would remove the wrong one.
    for (int i = 0; i < m_count; ++i) {
        if (m_entries[i] == cvar) {
            std::memmove(&m_entries[i], &m_entries[i + 1],
                         sizeof(m_entries[0]) * static_cast<size_t>(m_count - i - 1));
            --m_count;
            m_entries[m_count] = nullptr;
            return;
        }
    }
}

// Scopes nest, as each remembers the target it replaced; they must end in reverse order of
// creation, or a stale target comes back.
CvarRegistry::LinkScope::LinkScope(CvarRegistry& registry) : m_previous(g_linkTarget) {
    g_linkTarget = &registry;
}

CvarRegistry::LinkScope::~LinkScope() {
    g_linkTarget = m_previous;
}

// ---------------------------------------------------------------------------
// Program-wide registry

void CloseCvarRegistration() {
    // Call it once the static cvars exist and before the first FindCvar.
    g_cvarRegistry.Close();
}
bool IsCvarRegistrationClosed() {
    return g_cvarRegistry.IsClosed();
}
Cvar* FindCvar(const char* name) {
    return g_cvarRegistry.Find(name);
}
void FreeCvarTexts() {
    g_cvarRegistry.FreeTexts();
}
int GetCvarCount() {
    return g_cvarRegistry.GetCount();
}
Cvar* GetCvarAt(int index) {
    return g_cvarRegistry.GetAt(index);
}

// Null removes the hook. A hook set before registration closes also hears of the defaults that
// Close applies to network-synced cvars.
void SetCvarNetSyncHook(CvarCallback hook) {
    g_netSyncHook = hook;
}
CvarCallback GetCvarNetSyncHook() {
    return g_netSyncHook;
}

// Null removes the gate. One gate serves the cvars of all registries.
void SetCvarChangeGate(CvarChangeGate gate) {
    g_changeGate = gate;
}
CvarChangeGate GetCvarChangeGate() {
    return g_changeGate;
}

// Integers without limits of the UI framework, the particles and the scene world.
Cvar g_cvarUiJoy("ui_joy", "2");
Cvar g_cvarUiEnableStatus("ui_enableStatus", "3");
// Arguments are positional, so null fills the description's place to reach the flags.
Cvar g_cvarDrawEffects("g_drawEffects", "1", nullptr, CVAR_NOSAVE);
Cvar g_cvarShowParticlesStats("g_showParticlesStats", "0", nullptr, CVAR_NOSAVE);
Cvar g_cvarSceneShowZoneName("scene_showZoneName", "0", nullptr, CVAR_NOSAVE);

} // namespace kyv
