/*
 * Splits text into zero-terminated tokens copied one after another into a caller's buffer, and
 * holds the two token lists shared by the text conversions. Tokenize is the one splitting routine
 * behind each size of the TokenList template; the two helpers at the end work on character ranges
 * instead and need no list.
 */
#include "core/TokenList.h"

namespace kyv {

constinit TokenList<10, 1024> g_valueTokens{SeparatorSet(kDefaultTokenSeparators)};
constinit TokenList<4, 20> g_colorTokens{SeparatorSet(kDefaultTokenSeparators)};

namespace detail {

const char* Tokenize(const char* text, const SeparatorSet& separators, int maxTokens, const char** tokens,
                     char* buffer, int bufferSize, int& count) {
    count = 0;
    if (text == nullptr) return nullptr;
    const char* const end = text + ::strnlen(text, size_t(bufferSize - 1));
    char* out = buffer;
    char* const outEnd = buffer + bufferSize; // one past the last byte we may write
    const char* p = text;
    while (p < end && count < maxTokens) {
        while (p < end && separators.Contains(*p)) ++p;
        if (p >= end || *p == '\0') continue;
        if (out >= outEnd) break;
        tokens[count++] = out;
        // Characters of the token, keeping room for its terminator.
        auto put = [&](char c) {
            if (out + 1 < outEnd) *out++ = c;
        };
        const char c = *p;
        // A quote also ends an unquoted token, so ab"c d" gives the two tokens ab and c d; an
        // empty pair of quotes gives an empty token.
        if (c == '"' || c == '\'') {
            ++p;
            while (p < end && *p != c) put(*p++);
            if (p >= end) { // the end came inside the quotes: splitting stops
                *out++ = '\0';
                break;
            }
            ++p; // the closing quote
        } else {
            while (p < end && !separators.Contains(*p) && *p != '"' && *p != '\'') put(*p++);
        }
        *out++ = '\0';
    }
    // With a limit of two tokens, the text "a b c" stops at the blank before c.
    return p;
}

} // namespace detail

FixedString<251> Token_ToString(const TokenRange& token) {
    if (token.first == nullptr || token.last <= token.first) return FixedString<251>();
    return FixedString<251>(token.first, token.last);
}

bool Token_IsNotChar(const TokenRange& token, char c) {
    return !(token.first != nullptr && token.last - token.first == 1 && *token.first == c);
}

} // namespace kyv
