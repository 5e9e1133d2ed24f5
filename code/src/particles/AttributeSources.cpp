// The attribute attractors' source blocks: value blocks, the two table blocks
// and the three-component block.
#include "particles/AttributeSources.h"

#include "core/Lexan.h"
#include "core/Log.h"
#include "particles/ParticlePool.h"
#include "particles/ReadValues.h"

#include <cstring>

namespace kyv {

namespace {

// The next token of a block: false at its closing "}" or the end of the text.
bool NextKey(Lexan& lexan, LexanToken& token) {
    return lexan.ReadToken(token) && !token.IsChar('}');
}

bool UnknownToken(const LexanToken& token) {
    KYV_LOG_ERROR("Unknown token '%.*s'", int(token.Length()), token.m_begin);
    return false;
}

// The number after a count key ("num_points", "num_rows", "num_columns").
bool ReadCount(Lexan& lexan, const char* key, int32_t& count) {
    if (lexan.ReadInt(count)) return true;
    KYV_LOG_ERROR("Particles: '%s' in a table is not followed by a number", key);
    return false;
}

// Zeroed room for count points, count from 1 to kMaxTablePoints.
float* AllocPoints(EffectReader& reader, int32_t count) {
    float* points = reader.tables != nullptr ? reader.tables->AllocArray<float>(uint32_t(count)) : nullptr;
    if (points == nullptr) {
        KYV_LOG_ERROR("Particles: no table memory for %d points", int(count));
        return nullptr;
    }
    std::memset(points, 0, sizeof(float) * size_t(count));
    return points;
}

// The numbers of a points block, after its "{". Ends at the closing "}" (read),
// at the end of the text, after a token that is not a number, or in front of
// a number beyond count (left to the table block; reportExtra logs it).
void ReadPoints(Lexan& lexan, float* points, int32_t count, bool reportExtra) {
    for (int32_t read = 0;;) {
        LexanToken token;
        if (!lexan.PeekToken(token)) return;
        if (token.IsChar('}')) {
            lexan.ReadToken(token);
            return;
        }
        if (read == count) {
            if (reportExtra) KYV_LOG_ERROR("Too many points in Table");
            return;
        }
        if (!lexan.ReadFloat(points[read])) {
            KYV_LOG_ERROR("Can't read point in Table");
            return;
        }
        ++read;
    }
}

} // namespace

bool ReadValueBlock(Lexan& lexan, float& value) {
    if (!ExpectOpeningBrace(lexan)) return false;
    LexanToken token;
    while (NextKey(lexan, token)) {
        if (!token.Equals("value")) return UnknownToken(token);
        if (!lexan.ReadFloat(value)) return false;
    }
    return true;
}

bool Table1d::Read(EffectReader& reader) {
    Lexan& lexan = *reader.lexan;
    if (!ExpectOpeningBrace(lexan)) return false;
    int32_t count = 0;
    const float* points = nullptr;
    int32_t pointCount = 0; // of the last points block: a later count does not resize it
    LexanToken token;
    while (NextKey(lexan, token)) {
        if (token.Equals("num_points")) {
            if (!ReadCount(lexan, "num_points", count)) return false;
        } else if (token.IsChar('{')) {
            if (count < 1 || count > kMaxTablePoints) {
                KYV_LOG_ERROR("Particles: a table of %d points (1 to %d)", int(count), int(kMaxTablePoints));
                return false;
            }
            float* block = AllocPoints(reader, count);
            if (block == nullptr) return false;
            ReadPoints(lexan, block, count, true);
            points = block;
            pointCount = count;
        } else {
            return UnknownToken(token);
        }
    }
    if (points != nullptr) {
        m_points = points;
        m_lastIndex = uint16_t(pointCount - 1);
    } else {
        m_points = kEmptyTablePoint;
        m_lastIndex = 0;
    }
    return true;
}

bool Table2d::Read(EffectReader& reader) {
    Lexan& lexan = *reader.lexan;
    if (!ExpectOpeningBrace(lexan)) return false;
    int32_t rows = 0;
    int32_t columns = 0;
    const float* points = nullptr;
    int32_t pointRows = 0;
    int32_t pointColumns = 0;
    LexanToken token;
    while (NextKey(lexan, token)) {
        if (token.Equals("num_rows")) {
            if (!ReadCount(lexan, "num_rows", rows)) return false;
        } else if (token.Equals("num_columns")) {
            if (!ReadCount(lexan, "num_columns", columns)) return false;
        } else if (token.IsChar('{')) {
            if (rows < 1 || columns < 1 || rows > kMaxTablePoints || columns > kMaxTablePoints ||
                rows * columns > kMaxTablePoints) {
                KYV_LOG_ERROR("Particles: a table of %d rows by %d columns (1 to %d points)", int(rows),
                              int(columns), int(kMaxTablePoints));
                return false;
            }
            float* block = AllocPoints(reader, rows * columns);
            if (block == nullptr) return false;
            ReadPoints(lexan, block, rows * columns, false);
            points = block;
            pointRows = rows;
            pointColumns = columns;
        } else {
            return UnknownToken(token);
        }
    }
    if (points != nullptr) {
        m_points = points;
        m_lastRow = uint16_t(pointRows - 1);
        m_lastColumn = uint16_t(pointColumns - 1);
    } else {
        m_points = kEmptyTablePoint;
        m_lastRow = 0;
        m_lastColumn = 0;
    }
    return true;
}

bool ReadComponents(EffectReader& reader, ComponentReader readComponent, void* member) {
    Lexan& lexan = *reader.lexan;
    if (!ExpectOpeningBrace(lexan)) return false;
    LexanToken token;
    while (NextKey(lexan, token)) {
        uint32_t component = 0;
        if (token.Equals("x")) {
            component = 0;
        } else if (token.Equals("y")) {
            component = 1;
        } else if (token.Equals("z")) {
            component = 2;
        } else {
            return UnknownToken(token);
        }
        if (!readComponent(member, component, reader)) return false;
    }
    return true;
}

} // namespace kyv
