#pragma once
// The sources of the attribute attractors: a constant read from a value block,
// and tables of evenly spaced points over one input (Table1d) or two inputs
// (Table2d), with the readers of their blocks and of the three-component block
// ("{ x <block> y <block> z <block> }"). Internal to the particles library.
// Main thread only.
//
// Inputs are 16-bit fractions (0 to 65535 for 0 to 1), so a lookup is one
// integer multiplication and one linear interpolation, without a search.
// Table points live in the effect's table memory (TableArena) and are never
// freed here; they go with the arena.
//
// Reading rules shared by every block:
// - A block that does not open with "{" fails through Lexan::Error
//   ("Expected '{'"), which also fails the text.
// - "}" or the end of the text ends a block successfully.
// - Any token that is not a key of the block logs "Unknown token '%s'" at
//   ERROR and fails the read.

#include "particles/Attractor.h"

#include <cstdint>

namespace kyv {

class Lexan;

// The point of every table that has not read a points block: a lookup of such
// a table yields 0 and reads nothing beyond it.
inline constexpr float kEmptyTablePoint[1] = {0.0f};

// The most points one table holds (one page of the table memory).
constexpr int32_t kMaxTablePoints = 1022;

// "{ value <number> }". A later "value" key overwrites an earlier one; a block
// without the key leaves value unchanged. False when "value" is not followed
// by a number (no message of its own) or on an unknown token.
bool ReadValueBlock(Lexan& lexan, float& value);

// A table of lastIndex + 1 points over one input: point i stands at the
// input fraction i / lastIndex.
class Table1d {
public:
    // "{ num_points <n> { <n numbers> } }". The points block takes room for
    // num_points points as it opens; a count below 1 or above 1022 there fails
    // the read with one ERROR. More numbers than num_points log "Too many
    // points in Table" and leave the extra number to the table block (where it
    // fails as an unknown token); a point that is not a number logs "Can't
    // read point in Table" and ends the points block after it. Points the
    // block leaves out are 0. Without a points block the table holds the one
    // point 0. On false the table is unchanged.
    bool Read(EffectReader& reader);

    // The interpolated point at input u.
    float Lookup(uint16_t u) const {
        const uint32_t p = uint32_t(m_lastIndex) * u;
        const uint32_t i = p >> 16;
        // i is below lastIndex unless the table has one point, which has no
        // right neighbour to read.
        const uint32_t next = i + (i < m_lastIndex ? 1u : 0u);
        const float f = float(p & 0xFFFFu) * (1.0f / 65536.0f);
        return m_points[i] + (m_points[next] - m_points[i]) * f;
    }

    uint16_t GetLastIndex() const { return m_lastIndex; }
    const float* GetPoints() const { return m_points; }

private:
    const float* m_points = kEmptyTablePoint;
    uint16_t m_lastIndex = 0;
};

// A table of (lastRow + 1) x (lastColumn + 1) points stored row by row; the
// rows follow the first input, the columns the second.
class Table2d {
public:
    // "{ num_rows <r> num_columns <c> { <r x c numbers> } }", row after row.
    // As Table1d::Read, with both counts from 1 to 1022 and their product at
    // most 1022; a number beyond r x c ends the points block without a
    // message and then fails as an unknown token. Without a points block the
    // table is one row of one column holding 0.
    bool Read(EffectReader& reader);

    // Interpolates along the columns in the rows around rowInput, then between
    // those rows. A table of one row or one column reads no neighbour row or
    // column.
    float Lookup(uint16_t rowInput, uint16_t columnInput) const {
        const uint32_t pr = uint32_t(m_lastRow) * rowInput;
        const uint32_t r = pr >> 16;
        const uint32_t nextRow = r + (r < m_lastRow ? 1u : 0u);
        const float fr = float(pr & 0xFFFFu) * (1.0f / 65536.0f);
        const uint32_t pc = uint32_t(m_lastColumn) * columnInput;
        const uint32_t c = pc >> 16;
        const uint32_t nextColumn = c + (c < m_lastColumn ? 1u : 0u);
        const float fc = float(pc & 0xFFFFu) * (1.0f / 65536.0f);
        const uint32_t rowLength = uint32_t(m_lastColumn) + 1;
        const float* top = m_points + r * rowLength;
        const float* bottom = m_points + nextRow * rowLength;
        const float a = top[c] + (top[nextColumn] - top[c]) * fc;
        const float b = bottom[c] + (bottom[nextColumn] - bottom[c]) * fc;
        return a + (b - a) * fr;
    }

    uint16_t GetLastRow() const { return m_lastRow; }
    uint16_t GetLastColumn() const { return m_lastColumn; }
    const float* GetPoints() const { return m_points; }

private:
    const float* m_points = kEmptyTablePoint;
    uint16_t m_lastRow = 0;
    uint16_t m_lastColumn = 0;
};

// Reads the block of one component (0 x, 1 y, 2 z) of a member.
using ComponentReader = bool (*)(void* member, uint32_t component, EffectReader& reader);

// "{ x <block> y <block> z <block> }": components in any order, left out or
// given twice (the later block counts). A failed component block fails the
// read; any other word than "x", "y" and "z" is an unknown token.
bool ReadComponents(EffectReader& reader, ComponentReader readComponent, void* member);

} // namespace kyv
