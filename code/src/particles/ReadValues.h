#pragma once
// Small reading helpers shared by the block readers of the particles library
// (emitters, attractors, visualizers, trails). Internal to the library. Main
// thread only, like every reader of effect text.

#include "core/Lexan.h"
#include "core/Math.h"

namespace kyv {

// The "{" that opens a block; without it the Lexan error "Expected '{'"
// (which fails the source) and false.
inline bool ExpectOpeningBrace(Lexan& lexan) {
    LexanToken token;
    if (lexan.ReadToken(token) && token.IsChar('{')) return true;
    lexan.Error("Expected '{'");
    return false;
}

// The token that gives a key its value. False at the end of the text or at
// a brace, which is put back: a key written without its value must not
// take the block's "}" (and run on into the enclosing block) or a "{".
inline bool ReadValueToken(Lexan& lexan, LexanToken& out) {
    if (!lexan.ReadToken(out)) return false;
    if (!out.IsChar('{') && !out.IsChar('}')) return true;
    lexan.UnreadToken(out);
    return false;
}

// "(" x y z ")" into v; v is left as it was when the array cannot be read.
inline bool ReadVec3(Lexan& lexan, Vec3& v) {
    float values[3];
    if (!lexan.ReadFloatArray(3, values)) return false;
    v = Vec3{values[0], values[1], values[2]};
    return true;
}

// A token's length for a "%.*s" conversion (tokens are not terminated).
inline int TokenLength(const LexanToken& token) {
    return static_cast<int>(token.Length());
}

// A number made of one token, or of a "+" or "-" token and the number after
// it, where first is the token already read. False when there is no number.
inline bool TokenNumber(Lexan& lexan, const LexanToken& first, float& out) {
    if (first.IsNumber()) {
        out = first.GetFloat();
        return true;
    }
    if (!first.IsPunctuation() || (!first.IsChar('-') && !first.IsChar('+'))) return false;
    LexanToken number;
    if (!lexan.ReadToken(number) || !number.IsNumber()) return false;
    out = first.IsChar('-') ? -number.GetFloat() : number.GetFloat();
    return true;
}

} // namespace kyv
