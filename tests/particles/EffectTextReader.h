#pragma once
// Effect text for the tests of the particle readers: a tokenizer over a text
// in memory named "test.psys", the table memory and the reader state that the
// blocks of one effect file share.
#include <string>

#include "core/Lexan.h"
#include "particles/Attractor.h"
#include "particles/ParticlePool.h"

namespace kyv::test {

class EffectTextReader {
public:
    EffectTextReader() {
        m_reader.lexan = &m_lexan;
        m_reader.tables = &m_tables;
    }
    EffectTextReader(const EffectTextReader&) = delete;
    EffectTextReader& operator=(const EffectTextReader&) = delete;

    // Makes text the tokenizer's source; the plane state stays (it belongs to
    // the whole load, not to one block).
    EffectReader& Load(const std::string& text) {
        m_lexan.Clear();
        m_text = text;
        m_lexan.LoadMemory(m_text.data(), m_text.size(), "test.psys");
        return m_reader;
    }
    // The tokens left after a block was read, joined by blanks.
    std::string Rest() {
        std::string rest;
        LexanToken token;
        while (m_lexan.ReadToken(token)) {
            if (!rest.empty()) rest += ' ';
            rest.append(token.m_begin, token.Length());
        }
        return rest;
    }

    EffectReader& Reader() { return m_reader; }
    TableArena& Tables() { return m_tables; }

private:
    std::string m_text;
    Lexan m_lexan;
    TableArena m_tables;
    EffectReader m_reader;
};

} // namespace kyv::test
