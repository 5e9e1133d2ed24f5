// Fuzz target: value tables, parameter descriptions, material value blocks
// and render-state keywords as .mmt and .mmp texts give them. The input is
// read as statements: "table" a value table (kept, and found by later
// bindings), "param" a description, "value" a value block for a copy of the
// last description, "state" a render state. Tables must hold count + 1
// values and sample finitely; slots must read within their arrays; releasing
// every slot must give every texture back.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "core/Lexan.h"
#include "render/MaterialParams.h"
#include "render/Texture.h"

namespace fuzz_valuetable {

using namespace kyv;
using namespace kyv::rend;

std::deque<ValueTable> g_tables;

const ValueTable* FindFuzzTable(const char* name) {
    for (const ValueTable& t : g_tables)
        if (t.name == name)
            return &t;
    return nullptr;
}

void CheckTable(const ValueTable& t) {
    if (t.count > kMaxTableCount || t.values.size() != size_t(t.count) + 1)
        std::abort();
    for (float v : t.values)
        if (!std::isfinite(v))
            return; // a text may spell an infinite number; its samples are its own
    for (float x : {0.0f, 0.3f, 1.0f, -2.5f, 1e30f, NAN})
        if (!std::isfinite(ValueTable::Sample(&t, x)))
            std::abort();
}

void ReadSlot(const MaterialParam& slot) {
    (void)slot.GetFloat4();
    (void)slot.GetInt();
    const uint32_t count = slot.GetArrayCount();
    if (slot.type == PARAM_Float4Array && count > 0) {
        const Vector4* rows = slot.GetRows();
        if (!rows)
            std::abort();
        volatile float sink = rows[count - 1].w;
        (void)sink;
    }
    if (slot.type == PARAM_SamplerArray && count > kMaxSamplerArrayElements)
        std::abort();
    for (uint32_t i = 0; i < count && slot.type == PARAM_SamplerArray; ++i)
        (void)slot.GetTextureAt(i);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), SetValueTableFinder(&FindFuzzTable), true);
    (void)ready;
    fuzz::ServeIncludesFrom(data, size);
    fuzz::Reached();
    g_tables.clear();

    {
        std::vector<std::unique_ptr<MaterialParam>> slots;
        Lexan lexer;
        if (lexer.LoadMemory(data, size, "fuzz.mmp")) {
            LexanToken token;
            for (int statement = 0; statement < 256 && lexer.ReadToken(token); ++statement) {
                if (token.Equals("table")) {
                    ValueTable table;
                    ValueTable::Parse(&table, lexer);
                    CheckTable(table);
                    g_tables.push_back(std::move(table));
                } else if (token.Equals("param")) {
                    auto slot = std::make_unique<MaterialParam>();
                    MaterialParams::ParseDesc(slot.get(), lexer);
                    ReadSlot(*slot);
                    slots.push_back(std::move(slot));
                } else if (token.Equals("value")) {
                    auto slot = std::make_unique<MaterialParam>();
                    if (!slots.empty())
                        MaterialParam::Copy(slot.get(), slots.back().get());
                    MaterialParams::ParseValue(lexer, slot.get());
                    ReadSlot(*slot);
                    slots.push_back(std::move(slot));
                } else if (token.Equals("state")) {
                    RenderStatePair pair;
                    const bool ok = RenderStates::ParseState(lexer, &pair);
                    if (ok != (pair.slot < 16))
                        std::abort();
                }
                if (lexer.IsFailed())
                    break;
            }
        }
        // Copies may read the slots made before them: release newest first.
        while (!slots.empty())
            slots.pop_back();
    }
    g_tables.clear();
    if (GetTextureCount() != 0 || GetTexMapCount() != 0)
        std::abort();
    return 0;
}

} // namespace fuzz_valuetable
