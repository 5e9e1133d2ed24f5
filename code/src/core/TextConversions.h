#pragma once
// Small conversions shared by the readers of text data: vectors and colours
// written as text, colour-space conversions for colour pickers and effects,
// a ray test against a box, and byte-order conversions of binary records
// described by a layout string.
//
// Parsing functions report failure by false and leave the output as far as it
// was written; conversions never fail.
#include "core/Math.h"

#include <cstddef>
#include <cstdint>

namespace kyv {

// "%f %f %f": true when three values were read; false for a null text.
bool Vec3FromString(const char* text, Vec3& out);
// "%.3f %.3f %.3f" in the rotating format buffers (valid for 16 further
// FormatTemp calls).
const char* Vec3ToString(const Vec3& v);

// "%f %f %f %f" into out[0..3] (or x, y, z, w): true when four values were
// read; false for a null text or a null output.
bool Vec4FromString(const char* text, float* out);
bool Vec4FromString(const char* text, Quat& out);
// "%.3f %.3f %.3f %.3f" in the rotating format buffers; "" for null.
const char* Vec4ToString(const float* v);
const char* Vec4ToString(const Quat& v);

// Colour text to 0xAARRGGBB. At most 19 characters are split at blank, tab,
// newline and carriage return into at most four tokens (the shared colour
// token list; main thread only):
// - one token: an unsigned number with base prefix ("0x" hexadecimal,
//   decimal, a leading 0 octal), taken as it is;
// - "r g b": 0xFF000000 + r * 0x10000 + g * 0x100 + b, each decimal taken
//   modulo 256;
// - "r g b a": a * 0x1000000 + r * 0x10000 + g * 0x100 + b;
// - any other count: false, out unchanged.
bool ParseColor(const char* text, uint32_t& out);

// Packed 0xRRGGBB (the top byte is ignored) to hue in sixths of the colour
// circle (0 to 6), saturation and value (0 to 1). A grey gives hue 0 and
// saturation 0.
void RgbToHsv(uint32_t color, float& hue, float& saturation, float& value);
// Hue in sixths (sector 0 to 5 and a fraction), saturation and value to
// 0xRRGGBB; components are truncated and kept within 0 to 255. A hue outside
// [0, 6) (or not a number) gives 0.
uint32_t HsvToRgb(float hue, float saturation, float value);

// The ray from origin along direction against the box's faces, tested in the
// order Z, Y, X: per axis the face the ray enters through (the maximum for a
// negative component, the minimum for a positive one; a zero component skips
// the axis). For a distance 0 <= t <= 100 the point origin + t * direction is
// written to out, and when it lies within the box on the other two axes the
// answer is true. False when no face passes (out may hold a rejected point).
bool RayBoxIntersect(Vec3& out, const Vec3& origin, const BoundingBox& box, const Vec3& direction);

// Reverses the byte order of each of count 32-bit words in place (any
// alignment); returns the position after them.
void* SwapBytes32(void* words, size_t count);

// Reverses the byte order of the fields of count records in place, each
// record described by layout:
// - a decimal number sets the repeat count of the next character (default 1);
// - blanks and tabs are skipped;
// - "(" opens a group applied repeat-count times, up to the matching ")";
// - "c" and "p" skip that many bytes;
// - "s" reverses that many 16-bit values, "i" and "f" 32-bit values, "d" and
//   "q" 64-bit values (all eight bytes);
// - other characters are skipped.
// Returns the position after the last byte handled. Groups nest at most
// kMaxLayoutDepth deep; deeper groups are skipped with a log line.
inline constexpr int kMaxLayoutDepth = 16;
void* ByteSwapByLayout(void* record, const char* layout, uint32_t count);
// The same within [begin, end): a field that would pass end is not touched,
// is logged, and ends the conversion; the result is then the position after
// the last field handled.
void* ByteSwapByLayout(void* begin, void* end, const char* layout, uint32_t count);

} // namespace kyv
