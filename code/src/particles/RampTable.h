#pragma once
// The keyed curve of a ramp: count points, each a 16-bit key (the input in
// 1/65536) and a float value, both in the effect's table memory. Internal to
// the particles library. Main thread only.

#include <cstdint>

namespace kyv {

class Lexan;
class TableArena;

class RampTable {
public:
    static constexpr int32_t kMaxPoints = 1022;

    // Reads a table block: "{", then until "}" or the end of the text the keys
    // "min_value" and "max_value" (the scale of the values of the points read
    // after them, 0 and 1 at first), "num_points" (the count) and a points
    // block "{" key value ... "}". A key of 1 or more is stored as 65535, one
    // below 0 as 0, others as key * 65536 truncated; a value w as
    // min + (max - min) * w. After count points the next token ends the
    // points block and is read as a key of the table (so a number there is
    // refused). A points block that closes early keeps the points read.
    //
    // False, with one ERROR, when the block does not open with "{" (tokenizer
    // error "Expected '{'"), on an unknown key ("Unknown token '<token>'"), a
    // key without its number, a points block with a count of 0 or less or over
    // 1022, a point that is not two numbers, and when no points block was read.
    // The table is left as it was on failure.
    bool Read(Lexan& lexan, TableArena& tables);

    // The value at input u: the first value up to the first key, the last one
    // from the last key on, and between two keys the straight line through
    // their values. 0 for a table without points.
    float Lookup(uint16_t u) const;

    uint32_t GetCount() const { return m_count; }
    const uint16_t* GetKeys() const { return m_keys; }
    const float* GetValues() const { return m_values; }

private:
    uint32_t m_count = 0;
    uint16_t* m_keys = nullptr;
    float* m_values = nullptr;
};

} // namespace kyv
