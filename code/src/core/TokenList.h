#pragma once
// Token splitters. A token list splits one line of text into at most T tokens
// at the characters of a 256-bit separator set; a token that starts with a
// double or a single quote runs to the next occurrence of the same quote and
// may hold separators. The tokens are copied, zero-terminated, into the list's
// own B-byte buffer, so a list never allocates: the caller owns the record
// (often on the stack) and the tokens point into it.
//
// The 32-token list is the argument vector of the command line and of console
// commands; TextTokens splits longer texts into up to 128 tokens.
#include "core/FixedString.h"

#include <cstdint>
#include <cstring>

namespace kyv {

// One bit per byte value. Building a set from a string marks every character
// of the string and its terminating zero, so the zero byte is always in it.
class SeparatorSet {
public:
    constexpr SeparatorSet() = default;
    constexpr explicit SeparatorSet(const char* chars) { Set(chars); }

    constexpr void Set(const char* chars) {
        for (uint8_t& b : m_bits) b = 0;
        Mark('\0');
        if (chars == nullptr) return;
        for (; *chars != '\0'; ++chars) Mark(*chars);
    }
    constexpr bool Contains(char c) const {
        const uint8_t b = static_cast<uint8_t>(c);
        return (m_bits[b >> 3] & (1u << (b & 7))) != 0;
    }

private:
    // Bytes are indexed unsigned, so bytes above 127 have their own bits.
    constexpr void Mark(char c) {
        const uint8_t b = static_cast<uint8_t>(c);
        m_bits[b >> 3] = static_cast<uint8_t>(m_bits[b >> 3] | (1u << (b & 7)));
    }

    uint8_t m_bits[32] = {};
};

// Blank, tab, newline and carriage return: the separators of a new list.
inline constexpr const char* kDefaultTokenSeparators = " \t\n\r";

namespace detail {
// Splits at most bufferSize - 1 characters of text into at most maxTokens
// tokens copied into buffer; returns where reading stopped (null for null text).
const char* Tokenize(const char* text, const SeparatorSet& separators, int maxTokens, const char** tokens,
                     char* buffer, int bufferSize, int& count);
} // namespace detail

template <int T, int B>
class TokenList {
    static_assert(T > 0 && B > 1, "a token list holds at least one token and one character");

public:
    static constexpr int kMaxTokens = T;
    static constexpr int kBufferSize = B;

    // An empty list whose separators are blank, tab, newline and carriage return.
    constexpr TokenList() : m_separators(kDefaultTokenSeparators) {}
    // An empty list with the given separators.
    constexpr TokenList(const SeparatorSet& separators) : m_separators(separators) {}
    // A list of the tokens of text with the default separators.
    explicit TokenList(const char* text) : TokenList() { Tokenize(text); }

    // Copies rebase the token pointers onto the copy's own buffer.
    TokenList(const TokenList& other) { *this = other; }
    TokenList& operator=(const TokenList& other) {
        if (this == &other) return *this;
        m_count = other.m_count;
        std::memcpy(m_buffer, other.m_buffer, sizeof(m_buffer));
        for (int i = 0; i < T; ++i) {
            m_tokens[i] = i < other.m_count ? m_buffer + (other.m_tokens[i] - other.m_buffer) : nullptr;
        }
        m_separators = other.m_separators;
        return *this;
    }

    // Clears the set and marks every character of chars and the terminator.
    void SetSeparators(const char* chars) { m_separators.Set(chars); }

    // Splits text (at most B - 1 characters) into at most T tokens and returns
    // the position in the text where splitting stopped; null for a null text
    // (the list is then empty). Text beyond T tokens is left unread.
    const char* Tokenize(const char* text) {
        return detail::Tokenize(text, m_separators, T, m_tokens, m_buffer, B, m_count);
    }

    int Count() const { return m_count; }
    // The token at index, or null when index is not below Count().
    const char* Arg(int index) const { return index >= 0 && index < m_count ? m_tokens[index] : nullptr; }
    const char* operator[](int index) const { return Arg(index); }
    // The Count() tokens as an argument vector.
    const char* const* Tokens() const { return m_tokens; }
    const SeparatorSet& Separators() const { return m_separators; }

private:
    int32_t m_count = 0;
    const char* m_tokens[T] = {};
    char m_buffer[B] = {};
    SeparatorSet m_separators;
};

// The 32-token list of command lines and console commands.
using ArgTokens = TokenList<32, 1024>;

// Up to 128 tokens from at most 2047 characters, with the splitting rule of
// TokenList.
class TextTokens : public TokenList<128, 2048> {
public:
    using TokenList::TokenList;
    void SetDelimiters(const char* chars) { SetSeparators(chars); }
    const char* Split(const char* text) { return Tokenize(text); }
};

// Index of the first token equal (byte for byte) to an alias of option, or -1.
// option is split at separators into aliases (";" for command-line options,
// as in "-f;--fileDbg"), which are tried in the order written.
template <int T, int B>
int FindOption(const char* separators, const TokenList<T, B>& tokens, const char* option) {
    if (option == nullptr) return -1;
    TokenList<32, 512> aliases;
    aliases.SetSeparators(separators);
    aliases.Tokenize(option);
    for (int a = 0; a < aliases.Count(); ++a) {
        for (int i = 0; i < tokens.Count(); ++i) {
            if (std::strcmp(tokens.Arg(i), aliases.Arg(a)) == 0) return i;
        }
    }
    return -1;
}

// Shared lists of the value conversions (10 tokens from 1023 characters) and
// of the colour and vector text conversions (4 tokens from 19 characters),
// both separating at blank, tab, newline and carriage return. Main thread only.
extern TokenList<10, 1024> g_valueTokens;
extern TokenList<4, 20> g_colorTokens;

// A token of the text tokenizer: the characters [first, last).
struct TokenRange {
    const char* first;
    const char* last;
};

// The token's text as a path string (cut at 251 characters).
FixedString<251> Token_ToString(const TokenRange& token);
// False exactly when the token is the one character c.
bool Token_IsNotChar(const TokenRange& token, char c);

} // namespace kyv
