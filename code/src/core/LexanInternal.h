#pragma once
// Shared between the tokenizer and the preprocessor of Lexan: the process-wide
// pools and the macro record. Not for use outside Lexan*.cpp.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/Lexan.h"

namespace kyv {

// A free list of fixed-size items cut from Global-heap blocks. Items go back
// to the free list, never to the heap; FreeAll releases every block.
class LexanPool {
public:
    constexpr LexanPool(size_t itemSize, size_t blockSize)
        : m_itemSize((itemSize + 15) & ~size_t(15)),
          m_blockSize(blockSize < ((itemSize + 15) & ~size_t(15)) ? ((itemSize + 15) & ~size_t(15)) : blockSize) {}
    LexanPool(const LexanPool&) = delete;
    LexanPool& operator=(const LexanPool&) = delete;

    // Null when the heap refuses a new block.
    void* Alloc();
    void Free(void* item);
    // Adds one block's items to the free list.
    bool Grow();
    void FreeAll();
    size_t GetItemSize() const { return m_itemSize; }
    uint32_t GetBlockCount() const { return m_blockCount; }

private:
    size_t m_itemSize;
    size_t m_blockSize;
    void* m_free = nullptr;   // items linked through their first word
    void* m_blocks = nullptr; // blocks linked through their header
    uint32_t m_blockCount = 0;
    std::mutex m_lock;
};

// A macro: name, argument count and the body text in a body buffer. Argument i
// is stored in the body as "@@", the byte i + 1, "@@".
struct LexanMacro {
    char m_name[Lexan::kMaxMacroName + 1];
    uint32_t m_nameLength;
    int32_t m_argCount;
    bool m_hasParens; // defined with an argument list (possibly empty)
    char* m_body;     // from the body pool
    uint32_t m_bodyLength;
    LexanMacro* m_next;
};

inline constexpr size_t kLexanExpansionBufferSize = 32768;
inline constexpr size_t kLexanBodyBufferSize = 8192;

LexanPool& LexanSourcePool();
LexanPool& LexanMacroPool();
LexanPool& LexanExpansionPool();
LexanPool& LexanBodyPool();

// The token's characters as a terminated text for messages (cut at 251).
inline PathString LexanTokenText(const LexanToken& token) {
    return PathString(token.m_begin, token.m_end);
}

// True for punctuation token made of the one character c.
inline bool LexanIsPunct(const LexanToken& token, char c) {
    return token.Kind() == LEXAN_PUNCTUATION && token.IsChar(c);
}

} // namespace kyv
