// Material parameter slots, their text forms, value tables, the setter that
// writes a slot to shader registers, and the render-state keywords.
#include "render/MaterialParams.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/Lexan.h"
#include "core/Log.h"
#include "render/RenderDevice.h"
#include "render/RenderStates.h"
#include "render/Texture.h"

namespace kyv::rend {

namespace {

// Null means no finder was installed; LookUpTable then falls back to FindValueTable.
ValueTableFinder g_tableFinder = nullptr;

const ValueTable* LookUpTable(const char* name) {
    return g_tableFinder ? g_tableFinder(name) : FindValueTable(name);
}

// Adds the reference that a slot holds on a texture; a later ReleaseTexture gives it back. Null is
// allowed, so callers can pass empty elements straight through.
void AddTextureRef(Texture* texture) {
    if (texture)
        texture->refs.fetch_add(1, std::memory_order_acq_rel);
}

// A float as an int, saturated (NaN gives 0).
int32_t FloatToInt(float f) {
    if (!(f == f))
        return 0;
    // As a float, 2147483647 rounds up to 2147483648, so this test catches the first value that
    // does not fit. The largest float below it, 2147483520, converts exactly. Casting an
    // out-of-range float to int is undefined in C++, hence the limits before the cast.
    if (f >= 2147483647.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(f);
}

// Relies on the order of the type constants: Bool, Int, Float and Float4 must be numbered before
// the table, array and sampler types. These four are the types whose value is an Area.
bool IsPlainType(uint32_t type) {
    return type <= PARAM_Float4;
}

// A token is a pointer and a length, so its text is copied before it can be used as a C string. A
// null begin is replaced because std::string must not be built from a null pointer.
std::string TokenText(const LexanToken& token) {
    return std::string(token.m_begin ? token.m_begin : "", token.Length());
}

// Reads tokens up to the brace that closes an already read "{"; false at the
// end of the text.
bool SkipRestOfBlock(Lexan& lexan) {
    LexanToken token;
    // The opening brace was already read, so the count starts at 1. After "{", the text "a { b } c
    // } d" takes depth to 2, 1 and 0, and reading stops just before "d".
    uint32_t depth = 1;
    while (lexan.ReadToken(token)) {
        if (token.IsChar('{'))
            ++depth;
        else if (token.IsChar('}') && --depth == 0)
            return true;
    }
    return false;
}

// A block "{ ... }" skipped whole; false when it does not start with "{".
bool SkipBlock(Lexan& lexan) {
    LexanToken token;
    if (!lexan.ReadToken(token))
        return false;
    if (!token.IsChar('{')) {
        // The token is put back so that the caller still sees whatever stood in place of the
        // block.
        lexan.UnreadToken(token);
        return false;
    }
    return SkipRestOfBlock(lexan);
}

// A number token with an optional leading "-" (a table value).
bool ReadTableNumber(Lexan& lexan, const LexanToken& first, float& out) {
    // The minus sign arrives as a token of its own, so "-2.5" takes two tokens: the first is
    // passed in and the number is read here.
    if (first.IsNumber()) {
        out = first.GetFloat();
        return true;
    }
    if (!first.IsChar('-'))
        return false;
    LexanToken number;
    if (!lexan.ReadToken(number) || !number.IsNumber())
        return false;
    out = -number.GetFloat();
    return true;
}

// Resets the slot when the type changes, which drops the old value. A plain type with no value is
// reset even if the type stays the same, so that its value pointer leads to its own zeroed area
// again.
void SetType(MaterialParam* slot, uint32_t type) {
    if (slot->type != type || (IsPlainType(type) && !slot->HasValue()))
        slot->ResetTo(type);
}

// The two failures are kept apart because callers treat them differently. BadValue ends ParseDesc
// but is logged and passed over by ParseValue, while TableFailed ends both.
enum class DefaultResult { Ok, BadValue, TableFailed };

// Reads what follows the word "default" according to the slot's current type. The first token is
// only peeked at, because the number readers below must still find it.
DefaultResult ReadDefaultValue(MaterialParam* slot, Lexan& lexan) {
    LexanToken token;
    if (!lexan.PeekToken(token))
        return DefaultResult::BadValue;
    // Tested before the type, so a slot of any type can be bound to a table. ReadTableBinding
    // changes the type itself.
    if (token.Equals("table")) {
        lexan.SkipToken();
        return MaterialParams::ReadTableBinding(slot, lexan) ? DefaultResult::Ok : DefaultResult::TableFailed;
    }
    switch (slot->type) {
    case PARAM_Bool: {
        int32_t v = 0;
        if (!lexan.ReadInt(v))
            return DefaultResult::BadValue;
        MaterialParam::SetBool(v != 0, slot);
        return DefaultResult::Ok;
    }
    case PARAM_Int: {
        int32_t v = 0;
        if (!lexan.ReadInt(v))
            return DefaultResult::BadValue;
        MaterialParam::SetInt(v, slot);
        return DefaultResult::Ok;
    }
    case PARAM_Table:
        // A plain number given to a slot bound to a table ends the binding: the slot becomes a
        // Float and is read as one. The reset comes first, so a bad number leaves a Float of 0.
        slot->ResetTo(PARAM_Float);
        [[fallthrough]];
    case PARAM_Float: {
        float v = 0.0f;
        if (!lexan.ReadFloat(v))
            return DefaultResult::BadValue;
        MaterialParam::SetFloat(v, slot);
        return DefaultResult::Ok;
    }
    case PARAM_Float4: {
        float v[4] = {};
        if (!lexan.ReadFloatArray(4, v))
            return DefaultResult::BadValue;
        MaterialParam::SetFloat4(Vector4{v[0], v[1], v[2], v[3]}, slot);
        return DefaultResult::Ok;
    }
    case PARAM_Float4Array: {
        // Rows the list does not give are zero; the slot always holds its
        // declared rows.
        const uint32_t declared = slot->GetDeclaredRows();
        // The rows are gathered here and handed over after the closing parenthesis, so a malformed
        // list leaves the slot's present rows as they were. With 3 declared rows and 2 given, the
        // slot gets 3 rows, the last of them zero.
        std::vector<Vector4> rows(declared);
        if (!lexan.ReadToken(token) || !token.IsChar('('))
            return DefaultResult::BadValue;
        uint32_t read = 0;
        for (;;) {
            if (!lexan.ReadToken(token))
                return DefaultResult::BadValue;
            if (token.IsChar(')'))
                break;
            if (read >= declared) {
                lexan.Error("Too many rows in default of '%s'", GetParamInfo(slot->id).name);
                return DefaultResult::BadValue;
            }
            // This token already belongs to the next row, so it goes back for ReadFloatArray to
            // read the row from its start.
            lexan.UnreadToken(token);
            float v[4] = {};
            if (!lexan.ReadFloatArray(4, v))
                return DefaultResult::BadValue;
            rows[read++] = Vector4{v[0], v[1], v[2], v[3]};
        }
        MaterialParam::SetFloat4Array(declared, slot, rows.data());
        return DefaultResult::Ok;
    }
    default: // samplers read nothing
        return DefaultResult::Ok;
    }
}

} // namespace

// Replaces the lookup used when a table binding is read; null brings FindValueTable back. Slots
// already bound keep their table pointer, because the name is looked up just once, at binding.
void SetValueTableFinder(ValueTableFinder finder) {
    g_tableFinder = finder;
}

// ---------------------------------------------------------------------------
// Value tables

bool ValueTable::Parse(ValueTable* table, Lexan& lexan) {
    // Reads "name { ... }", where the braces may hold a count, the words snap and clamp, and an
    // inner block of numbers. Only a null table, a missing name or a missing opening brace gives
    // false; problems inside the braces are logged and reading goes on. For "t { 3 { 1 2 } }" the
    // values become 1 2 2 2.
    if (!table)
        return false;
    // Even a refused table samples: count + 1 values (one 0 when new).
    table->values.resize(size_t(table->count) + 1, 0.0f);
    LexanToken token;
    if (!lexan.ReadToken(token)) {
        KYV_LOG_ERROR("Expected '{' in table %s from %s", "", lexan.GetSourceName());
        return false;
    }
    table->name = TokenText(token);
    const std::string& name = table->name;
    const char* source = lexan.GetSourceName();
    if (!lexan.ReadToken(token) || !token.IsChar('{')) {
        KYV_LOG_ERROR("Expected '{' in table %s from %s", name.c_str(), source);
        return false;
    }
    bool haveLast = false;
    float last = 0.0f;
    uint32_t read = 0;
    while (lexan.ReadToken(token)) {
        if (token.IsChar('}'))
            break;
        if (token.IsNumber()) {
            const float count = token.GetFloat();
            // Written as a negated comparison so that NaN is refused too. A refused count leaves
            // the earlier one in force.
            if (!(count >= 0.0f) || count > float(kMaxTableCount)) {
                KYV_LOG_ERROR("Table %s count %s out of range (0..%u) from %s", name.c_str(), TokenText(token).c_str(),
                              kMaxTableCount, source);
                continue;
            }
            // The fraction is cut off: 3.7 gives a count of 3.
            table->count = uint32_t(count);
        } else if (token.Equals("snap")) {
            table->flags |= kTableSnap;
        } else if (token.Equals("clamp")) {
            table->flags |= kTableClamp;
        } else if (token.IsChar('{')) {
            // The block is sized by the count known at this point, so the count should come before
            // it. A second block replaces the values of the first.
            table->values.assign(table->count + 1, 0.0f);
            read = 0;
            haveLast = false;
            while (lexan.ReadToken(token)) {
                if (token.IsChar('}'))
                    break;
                float value = 0.0f;
                if (!ReadTableNumber(lexan, token, value)) {
                    KYV_LOG_ERROR("Expected number in table %s from %s", name.c_str(), source);
                    SkipRestOfBlock(lexan);
                    break;
                }
                // Too many numbers do not fail the table: those that fit are kept and the rest of
                // the inner block is skipped, so the outer loop goes on after its closing brace.
                if (read >= table->count) {
                    KYV_LOG_ERROR("Table %s contain more data then specified %d from %s", name.c_str(),
                                  int32_t(table->count), source);
                    SkipRestOfBlock(lexan);
                    break;
                }
                table->values[read++] = value;
                last = value;
                haveLast = true;
            }
        } else {
            KYV_LOG_ERROR("Unexpected token '%s' while table parsing from '%s'", TokenText(token).c_str(), source);
        }
    }
    // count + 1 values: the numbers read, then the last of them repeated.
    if (table->values.size() != table->count + 1) {
        // A count given after the values, or no values block at all.
        read = std::min<uint32_t>(read, table->count);
        table->values.resize(table->count + 1, 0.0f);
        // The last kept value has to be found again, since a smaller count may have cut it off. "3
        // { 1 2 3 } 2" keeps 1 2 and repeats the 2, giving 1 2 2; "3 { 1 2 3 } 5" gives 1 2 3 3 3
        // 3.
        if (haveLast && read > 0)
            last = table->values[read - 1];
        haveLast = haveLast && read > 0;
    }
    if (haveLast)
        for (uint32_t i = read; i <= table->count; ++i)
            table->values[i] = last;
    return true;
}

// Maps x from 0..1 onto the entries 0..count-1 and blends the two neighbours. With a count of 4, x
// = 0.5 gives position 1.5, halfway between values[1] and values[2]. Outside 0..1 the position
// wraps, or stays at the ends if the clamp flag is set.
float ValueTable::Sample(const ValueTable* table, float x) {
    if (!table || table->values.empty())
        return 0.0f;
    // Below two entries there is nothing to interpolate (and the wrap would
    // divide by zero).
    if (table->count < 2 || table->values.size() < table->count + 1)
        return table->values[0];
    const uint32_t n = table->count - 1;
    // Infinity and NaN are sampled as position 0. The product is taken in double so that large x
    // values lose less of their fraction.
    double xs = std::isfinite(x) ? double(x) * n : 0.0;
    // Below 2 to the power 63 (about 9.22e18), so the cast of the position to int64_t further down
    // stays defined.
    constexpr double kLimit = 4.0e18;
    xs = std::fmin(std::fmax(xs, -kLimit), kLimit);
    const double whole = std::floor(xs);
    uint32_t index = 0;
    double fraction = 0.0;
    if (table->flags & kTableClamp) {
        const double clamped = std::fmin(std::fmax(xs, 0.0), double(n));
        // At x = 1 and above the index is count-1, and the blend below then reads values[count].
        // That is what the extra entry at the end of the table is for.
        index = uint32_t(std::fmin(std::fmax(whole, 0.0), double(n)));
        fraction = clamped - index;
    } else {
        // With a count of 4, x = 1.5 gives position 4.5, so index 4 % 3 = 1 and fraction 0.5. The
        // remainder is at most count-2, so the neighbour is still a real entry.
        index = static_cast<uint32_t>(static_cast<int64_t>(whole)) % n;
        fraction = xs - whole;
    }
    const float a = table->values[index];
    if (table->flags & kTableSnap)
        return a;
    const float b = table->values[index + 1];
    return a + (b - a) * float(fraction);
}

// ---------------------------------------------------------------------------
// Slots

MaterialParam::~MaterialParam() {
    ReleaseOwnValues();
}

// Frees what the slot itself holds: its row storage and one reference for each texture. It leaves
// m_ref alone, so Clear has to null it afterwards. The rows per block and the declared rows are
// settings, not values, and stay.
void MaterialParam::ReleaseOwnValues() {
    // External rows belong to someone else, so only the pointer to them is forgotten.
    if (!m_rows.external)
        delete[] m_rows.storage;
    m_rows.external = false;
    m_rows.storage = nullptr;
    m_rows.count = 0;
    m_rows.capacity = 0;
    Texture** elements = m_textures.Elements();
    for (uint32_t i = 0; i < m_textures.count; ++i) {
        if (elements && elements[i])
            ReleaseTexture(elements[i]);
    }
    delete[] m_textures.storage;
    m_textures.storage = nullptr;
    m_textures.inlineElement = nullptr;
    m_textures.count = 0;
    // One element fits in the slot itself without storage, so an empty array still has a capacity
    // of 1.
    m_textures.capacity = 1;
    if (m_texture)
        ReleaseTexture(m_texture);
    m_texture = nullptr;
}

// For array types m_ref leads to the slot that holds the arrays. That is this slot after its own
// setters ran, or the source slot after Copy, so array readers must go through here and not use
// their own members.
const MaterialParam* MaterialParam::ArrayOwner() const {
    if (type != PARAM_Float4Array && type != PARAM_SamplerArray)
        return nullptr;
    return static_cast<const MaterialParam*>(m_ref);
}

void MaterialParam::Clear(MaterialParam* slot) {
    if (!slot)
        return;
    slot->ReleaseOwnValues();
    slot->m_ref = nullptr;
}

// Makes dest refer to the source's value instead of duplicating it. For plain and array types
// m_ref still points into the slot that holds the value, so dest sees later changes there, and
// that slot must outlive dest or dest must be given a value of its own.
void MaterialParam::Copy(MaterialParam* dest, const MaterialParam* source) {
    if (!dest || !source || dest == source)
        return;
    Clear(dest);
    dest->id = source->id;
    dest->type = source->type;
    dest->storage = source->storage;
    dest->m_area = Area{};
    dest->m_ref = source->m_ref;
    dest->m_rows.perBlock = source->m_rows.perBlock;
    dest->m_rows.declared = source->m_rows.declared;
    dest->m_table = Table{};
    switch (source->type) {
    case PARAM_Sampler:
        // A sampler is not shared through the source slot: dest takes its own reference on the
        // texture, which stays valid when the source lets go of it.
        dest->m_texture = source->m_texture;
        AddTextureRef(dest->m_texture);
        dest->m_ref = dest->m_texture;
        break;
    case PARAM_Table:
        dest->m_table.multiplier = source->m_table.multiplier;
        dest->m_table.addend = source->m_table.addend;
        // The copy's animation starts now, not at the time the source was bound.
        dest->m_table.start = GetRenderTime();
        break;
    default:
        break;
    }
}

// Converts the value to the slot's type rather than changing the type, except that a slot bound to
// a table becomes a Float4. An Int slot given x = 2.7 stores 2, and a Bool slot stores 1 for any
// nonzero x. Array and sampler slots refuse the value and stay as they are.
void MaterialParam::SetFloat4(const Vector4& value, MaterialParam* slot) {
    if (!slot)
        return;
    if (slot->type == PARAM_Table) {
        slot->ResetTo(PARAM_Float4);
    } else if (!IsPlainType(slot->type)) {
        KYV_LOG_ERROR("MaterialParam: float4 value for '%s' of type %u refused", GetParamInfo(slot->id).name,
                      slot->type);
        return;
    }
    switch (slot->type) {
    case PARAM_Bool: slot->m_area = Area{}; slot->m_area.b = value.x != 0.0f ? 1 : 0; break;
    case PARAM_Int: slot->m_area = Area{}; slot->m_area.i = FloatToInt(value.x); break;
    default:
        slot->m_area.v[0] = value.x;
        slot->m_area.v[1] = value.y;
        slot->m_area.v[2] = value.z;
        slot->m_area.v[3] = value.w;
        break;
    }
    // A copied slot stops following its source here: from now on it reads its own area.
    slot->m_ref = &slot->m_area;
}

// Unlike SetFloat4, this changes the slot's type when it differs, which also releases any rows or
// textures it held.
void MaterialParam::SetBool(bool value, MaterialParam* slot) {
    if (!slot)
        return;
    if (slot->type != PARAM_Bool)
        slot->ResetTo(PARAM_Bool);
    slot->m_area = Area{};
    slot->m_area.b = value ? 1 : 0;
    slot->m_ref = &slot->m_area;
}

void MaterialParam::SetInt(int32_t value, MaterialParam* slot) {
    if (!slot)
        return;
    if (slot->type != PARAM_Int)
        slot->ResetTo(PARAM_Int);
    slot->m_area = Area{};
    slot->m_area.i = value;
    slot->m_ref = &slot->m_area;
}

void MaterialParam::SetFloat(float value, MaterialParam* slot) {
    if (!slot)
        return;
    // Done here so that the slot becomes a Float; left to SetFloat4 it would become a Float4.
    if (slot->type == PARAM_Table)
        slot->ResetTo(PARAM_Float);
    SetFloat4(Vector4{value, 0.0f, 0.0f, 0.0f}, slot);
}

// Copies the rows into storage owned by the slot, which grows when needed and is otherwise used
// again. Null rows give rowCount zero rows. The type is not touched, so the slot must already be a
// Float4Array for the readers to see them.
void MaterialParam::SetFloat4Array(uint32_t rowCount, MaterialParam* slot, const Vector4* rows) {
    if (!slot)
        return;
    Rows& r = slot->m_rows;
    if (r.external) {
        // Storage that points at outside rows must be dropped before anything is freed or written,
        // or the outside rows would be deleted or overwritten.
        r.storage = nullptr;
        r.capacity = 0;
        r.external = false;
    }
    if (r.capacity < rowCount) {
        delete[] r.storage;
        r.storage = new Vector4[rowCount];
        r.capacity = rowCount;
    }
    r.count = rowCount;
    for (uint32_t i = 0; i < rowCount; ++i)
        r.storage[i] = rows ? rows[i] : Vector4{};
    slot->m_ref = slot;
}

// Points the slot at rows it does not own or copy. They must stay valid for as long as this slot,
// or a copy of it, is read. Null rows give a count of 0.
void MaterialParam::SetExternalRows(MaterialParam* slot, const Vector4* rows, uint32_t rowCount) {
    if (!slot)
        return;
    // A slot that already points at outside rows owns nothing to release:
    // only the pointer and the count change (the particle batches re-point
    // theirs every frame).
    if (slot->type == PARAM_Float4Array && slot->m_rows.external && slot->m_ref == slot &&
        slot->m_textures.count == 0 && slot->m_texture == nullptr) {
        slot->m_rows.storage = const_cast<Vector4*>(rows);
        slot->m_rows.count = rows ? rowCount : 0;
        return;
    }
    Clear(slot);
    slot->type = PARAM_Float4Array;
    slot->m_rows.storage = const_cast<Vector4*>(rows);
    slot->m_rows.count = rows ? rowCount : 0;
    // A capacity of 0 marks that there is no storage of the slot's own to write into.
    slot->m_rows.capacity = 0;
    slot->m_rows.external = true;
    slot->m_ref = slot;
}

// Replaces the whole array and takes one reference for each texture that is not null. A null list
// gives count empty elements. The type is not changed here, so the slot must be a SamplerArray for
// GetTextureAt to find them.
void MaterialParam::SetTextures(MaterialParam* slot, Texture* const* textures, uint32_t count) {
    if (!slot)
        return;
    if (count > kMaxSamplerArrayElements) {
        KYV_LOG_ERROR("MaterialParam: %u textures for '%s' refused (at most %u)", count, GetParamInfo(slot->id).name,
                      kMaxSamplerArrayElements);
        return;
    }
    // The new ones first: one of them may be an old element.
    for (uint32_t i = 0; i < count; ++i)
        AddTextureRef(textures ? textures[i] : nullptr);
    Textures& t = slot->m_textures;
    Texture** old = t.Elements();
    for (uint32_t i = 0; i < t.count; ++i)
        if (old[i])
            ReleaseTexture(old[i]);
    t.count = 0;
    t.inlineElement = nullptr;
    if (count > t.capacity) {
        delete[] t.storage;
        t.storage = new Texture*[count]();
        t.capacity = count;
    }
    Texture** elements = t.Elements();
    for (uint32_t i = 0; i < count; ++i)
        elements[i] = textures ? textures[i] : nullptr;
    t.count = count;
    slot->m_ref = slot;
}

// Replaces one element and lengthens the array if the index lies past its end. With one element
// present, index 3 gives a capacity of 4, empty elements 1 and 2, and a count of 4.
void MaterialParam::SetTextureAt(MaterialParam* slot, Texture* texture, uint32_t index) {
    if (!slot)
        return;
    if (index >= kMaxSamplerArrayElements) {
        KYV_LOG_ERROR("MaterialParam: texture index %u of '%s' refused (at most %u elements)", index,
                      GetParamInfo(slot->id).name, kMaxSamplerArrayElements);
        return;
    }
    // Taken before the old element is released, so that setting the texture already there cannot
    // drop its last reference.
    AddTextureRef(texture);
    Textures& t = slot->m_textures;
    if (index < t.count && t.Elements()[index])
        ReleaseTexture(t.Elements()[index]);
    if (index >= t.capacity) {
        const uint32_t capacity = index + 1;
        Texture** grown = new Texture*[capacity]();
        Texture** elements = t.Elements();
        for (uint32_t i = 0; i < t.count; ++i)
            grown[i] = elements[i];
        delete[] t.storage;
        t.storage = grown;
        // The inline element now lives in the new storage; leaving the pointer here as well would
        // keep a stale copy.
        t.inlineElement = nullptr;
        t.capacity = capacity;
    }
    Texture** elements = t.Elements();
    // Elements between the old end and the index may hold leftovers, so they are emptied before
    // the count takes them in.
    for (uint32_t i = t.count; i < index; ++i)
        elements[i] = nullptr;
    elements[index] = texture;
    if (t.count < index + 1)
        t.count = index + 1;
    slot->m_ref = slot;
}

void MaterialParam::SetTexture(Texture* texture, MaterialParam* slot) {
    if (!slot)
        return;
    // The new reference comes before the release, as the slot may already hold this very texture
    // as its last owner.
    AddTextureRef(texture);
    if (slot->m_texture)
        ReleaseTexture(slot->m_texture);
    slot->m_texture = texture;
    slot->m_ref = texture;
}

// Goes through the readers, so a copied array slot loads the textures of the slot that owns them.
// Empty elements are passed over.
void MaterialParam::LoadTextures(MaterialParam* slot) {
    if (!slot)
        return;
    if (slot->type == PARAM_Sampler) {
        if (Texture* t = slot->GetTexture())
            Texture::LoadTexMap(t);
    } else if (slot->type == PARAM_SamplerArray) {
        const uint32_t count = slot->GetArrayCount();
        for (uint32_t i = 0; i < count; ++i)
            if (Texture* t = slot->GetTextureAt(i))
                Texture::LoadTexMap(t);
    }
}

bool MaterialParam::GetBool() const {
    // Types without an Area give false, since their m_ref leads to a different kind of object and
    // must not be read as one.
    if (!m_ref || !IsPlainType(type))
        return false;
    const Area* a = static_cast<const Area*>(m_ref);
    return type == PARAM_Bool ? a->b != 0 : type == PARAM_Int ? a->i != 0 : a->v[0] != 0.0f;
}

int32_t MaterialParam::GetInt() const {
    if (!m_ref || !IsPlainType(type))
        return 0;
    const Area* a = static_cast<const Area*>(m_ref);
    return type == PARAM_Bool ? a->b : type == PARAM_Int ? a->i : FloatToInt(a->v[0]);
}

float MaterialParam::GetFloat() const {
    if (!m_ref)
        return 0.0f;
    // The table is sampled at the time since binding, scaled and shifted. With multiplier 0.5 and
    // addend 0.25, 3 time units after the start give x = 1.75; a wrapping table of 5 entries then
    // reads position 7, which is entry 3.
    if (type == PARAM_Table)
        return ValueTable::Sample(static_cast<const ValueTable*>(m_ref),
                                  (GetRenderTime() - m_table.start) * m_table.multiplier + m_table.addend);
    if (!IsPlainType(type))
        return 0.0f;
    const Area* a = static_cast<const Area*>(m_ref);
    return type == PARAM_Bool ? float(a->b) : type == PARAM_Int ? float(a->i) : a->v[0];
}

// Float and Float4 slots return all four stored numbers. Every other type goes through GetFloat
// and fills x alone, so a Bool gives 1 or 0 there and an array gives zeros.
Vector4 MaterialParam::GetFloat4() const {
    if (!m_ref)
        return {};
    if (type == PARAM_Float || type == PARAM_Float4) {
        const Area* a = static_cast<const Area*>(m_ref);
        return Vector4{a->v[0], a->v[1], a->v[2], a->v[3]};
    }
    return Vector4{GetFloat(), 0.0f, 0.0f, 0.0f};
}

uint32_t MaterialParam::GetArrayCount() const {
    const MaterialParam* owner = ArrayOwner();
    if (!owner)
        return 0;
    return type == PARAM_Float4Array ? owner->m_rows.count : owner->m_textures.count;
}

const Vector4* MaterialParam::GetRows() const {
    const MaterialParam* owner = ArrayOwner();
    return owner && type == PARAM_Float4Array ? owner->m_rows.storage : nullptr;
}

uint32_t MaterialParam::GetRowsPerBlock() const {
    return m_rows.perBlock;
}

// Tells SetConstants how many rows or textures to step for each block. Clear and ResetTo leave it
// alone, and Copy takes it over.
void MaterialParam::SetRowsPerBlock(uint32_t rows) {
    m_rows.perBlock = rows;
}

uint32_t MaterialParam::GetDeclaredRows() const {
    return m_rows.declared;
}

Texture* MaterialParam::GetTexture() const {
    return type == PARAM_Sampler ? static_cast<Texture*>(const_cast<void*>(m_ref)) : nullptr;
}

Texture* MaterialParam::GetTextureAt(uint32_t index) const {
    const MaterialParam* owner = ArrayOwner();
    if (!owner || type != PARAM_SamplerArray || index >= owner->m_textures.count)
        return nullptr;
    return owner->m_textures.Elements()[index];
}

const ValueTable* MaterialParam::GetTable() const {
    return type == PARAM_Table ? static_cast<const ValueTable*>(m_ref) : nullptr;
}

// Releases the old value and gives the slot an empty one of the new type. Plain types read as 0 at
// once. Array types point at themselves with a count of 0, so they upload nothing until they are
// filled.
void MaterialParam::ResetTo(uint32_t newType) {
    Clear(this);
    type = newType;
    m_area = Area{};
    m_table = Table{};
    switch (newType) {
    case PARAM_Bool:
    case PARAM_Int:
    case PARAM_Float:
    case PARAM_Float4: m_ref = &m_area; break;
    case PARAM_Float4Array:
        // The row count that holds until a description names another one; ParseDesc sets its own
        // after this reset.
        m_rows.declared = 4;
        m_ref = this;
        break;
    case PARAM_SamplerArray: m_ref = this; break;
    default: m_ref = nullptr; break; // a sampler without texture, a table not bound yet
    }
}

void MaterialParam::SetDeclaredRows(uint32_t rows) {
    m_rows.declared = rows;
}

// Stores the table's address, not its values, so the table must outlive the binding. BindTable may
// be called again on a bound slot, which then takes the new scale, shift and start without a
// reset.
void MaterialParam::BindTable(const ValueTable* table, float multiplier, float addend, float start) {
    if (type != PARAM_Table)
        ResetTo(PARAM_Table);
    m_table.multiplier = multiplier;
    m_table.addend = addend;
    m_table.start = start;
    m_ref = table;
}

// ---------------------------------------------------------------------------
// Text forms

bool MaterialParams::ParseDesc(MaterialParam* slot, Lexan& lexan) {
    // Reads a parameter name, optionally followed by a block. The name alone is enough: type and
    // storage then come from the parameter's own info. Words in the block act in the order they
    // stand, so a type word has to come before the default meant for it.
    if (!slot)
        return false;
    LexanToken token;
    if (!lexan.ReadToken(token)) {
        lexan.Error("Unexpected end of file");
        return false;
    }
    const uint32_t id = FindParamId(token.m_begin, token.Length());
    if (id >= kNamedParamCount) {
        KYV_LOG_ERROR("Can't find common name for constant parameter '%s' in '%s'", TokenText(token).c_str(),
                      lexan.GetSourceName());
        return false;
    }
    const ParamInfo& info = GetParamInfo(id);
    slot->id = id;
    slot->storage = info.global ? STORAGE_Global : STORAGE_Pattern;
    slot->ResetTo(info.type);

    // The brace is only peeked at, because without a block the next token belongs to whoever reads
    // on.
    if (!lexan.PeekToken(token) || !token.IsChar('{'))
        return true;
    lexan.SkipToken();
    for (;;) {
        if (!lexan.ReadToken(token)) {
            lexan.Error("Unexpected end of file");
            return false;
        }
        if (token.IsChar('}'))
            return true;
        // A type word keeps the value the slot has when the type stays.
        if (token.Equals("bool")) {
            SetType(slot, PARAM_Bool);
        } else if (token.Equals("int")) {
            SetType(slot, PARAM_Int);
        } else if (token.Equals("float")) {
            SetType(slot, PARAM_Float);
        } else if (token.Equals("float4")) {
            SetType(slot, PARAM_Float4);
        } else if (token.IsName() && token.Length() > 7 && std::strncmp(token.m_begin, "float4x", 7) == 0) {
            // The token is longer than the 7 letters of "float4x", so there is at least one
            // character here. "float4x12" leaves "12" and declares 12 rows, while "float4x3a" is
            // refused because the number ends before the "a".
            const std::string digits(token.m_begin + 7, token.Length() - 7);
            char* end = nullptr;
            const unsigned long rows = std::strtoul(digits.c_str(), &end, 10);
            // strtoul would accept a sign, and turns "-1" into a huge number, so signs are refused
            // by hand.
            if (!end || *end != '\0' || digits[0] == '-' || digits[0] == '+' || rows == 0 ||
                rows > kMaxDeclaredRows) {
                lexan.Error("Undeclared identifier '%s'", TokenText(token).c_str());
                return false;
            }
            SetType(slot, PARAM_Float4Array);
            // Must follow SetType, whose reset puts the declared rows back to 4.
            slot->SetDeclaredRows(uint32_t(rows));
        } else if (token.Equals("sampler")) {
            SetType(slot, PARAM_Sampler);
            ReadSampler(slot, lexan);
        } else if (token.Equals("samplers_array")) {
            SetType(slot, PARAM_SamplerArray);
            ReadSamplerArray(lexan, slot);
        } else if (token.Equals("default")) {
            const DefaultResult r = ReadDefaultValue(slot, lexan);
            if (r == DefaultResult::TableFailed)
                return false;
            if (r == DefaultResult::BadValue) {
                // An error is raised here only if the lexer is not already in its failed state, so
                // the first message is not followed by a second one.
                if (!lexan.IsFailed())
                    lexan.Error("Bad default value of '%s'", info.name);
                return false;
            }
        } else if (token.Equals("perMaterial")) {
            // A global parameter keeps its global storage; the word is accepted but changes
            // nothing.
            if (!info.global)
                slot->storage = STORAGE_PerMaterial;
        } else if (token.Equals("perInstance")) {
            if (!info.global)
                slot->storage = STORAGE_PerInstance;
        } else {
            lexan.Error("Undeclared identifier '%s'", TokenText(token).c_str());
            return false;
        }
    }
}

// Reads a block of values for a slot whose type is already settled. It is more lenient than
// ParseDesc: words it does not know are passed over, and nested blocks are skipped whole. With a
// null slot the block is read through to its end and has no effect.
bool MaterialParams::ParseValue(Lexan& lexan, MaterialParam* slot) {
    LexanToken token;
    if (!lexan.ReadToken(token) || !token.IsChar('{')) {
        lexan.Error("Expected '{'");
        return false;
    }
    for (;;) {
        if (!lexan.ReadToken(token)) {
            lexan.Error("Unexpected end of file");
            return false;
        }
        if (token.IsChar('}'))
            return true;
        if (!slot) {
            // A nested block must be skipped whole, or its closing brace would be taken for the
            // end of this one.
            if (token.IsChar('{'))
                SkipRestOfBlock(lexan);
            continue;
        }
        if (token.Equals("default")) {
            const DefaultResult r = ReadDefaultValue(slot, lexan);
            if (r == DefaultResult::TableFailed)
                return false;
            if (r == DefaultResult::BadValue)
                KYV_LOG_ERROR("MaterialParams: bad default value of '%s' in %s(%d) skipped", GetParamInfo(slot->id).name,
                              lexan.GetSourceName(), lexan.GetLine());
        } else if (token.Equals("sampler")) {
            if (slot->type != PARAM_Sampler) {
                KYV_LOG_ERROR("MaterialParams: sampler block for '%s' of type %u skipped", GetParamInfo(slot->id).name,
                              slot->type);
                // The block of a sampler that does not fit the type is still read past, so that
                // its contents are not taken for words of this block.
                SkipBlock(lexan);
            } else {
                ReadSampler(slot, lexan);
            }
        } else if (token.Equals("samplers_array")) {
            if (slot->type != PARAM_SamplerArray) {
                KYV_LOG_ERROR("MaterialParams: samplers_array block for '%s' of type %u skipped",
                              GetParamInfo(slot->id).name, slot->type);
                SkipBlock(lexan);
            } else {
                ReadSamplerArray(lexan, slot);
            }
        } else if (token.IsChar('{')) {
            SkipRestOfBlock(lexan);
        }
    }
}

bool MaterialParams::ReadDefault(MaterialParam* slot, Lexan& lexan) {
    if (!slot)
        return false;
    return ReadDefaultValue(slot, lexan) == DefaultResult::Ok;
}

bool MaterialParams::ReadSampler(MaterialParam* slot, Lexan& lexan) {
    if (!slot)
        return false;
    Texture* current = slot->GetTexture();
    // The description is read into a separate handle, not the current texture, which copied slots
    // may also hold. If parsing fails the slot keeps the texture it had.
    Texture* handle = current ? CloneTexture(current) : CreateEmptyTexture();
    if (!handle) {
        KYV_LOG_ERROR("MaterialParams: no texture handle for the sampler of '%s'", GetParamInfo(slot->id).name);
        SkipBlock(lexan);
        return false;
    }
    if (!Texture::ParseSamplerDesc(handle, lexan)) {
        ReleaseTexture(handle);
        return false;
    }
    MaterialParam::SetTexture(handle, slot);
    return true;
}

// Reads "{ ... }" with any number of sampler blocks and replaces the slot's whole array with them.
// A sampler that cannot be read is left out, so the ones after it move down by one.
bool MaterialParams::ReadSamplerArray(Lexan& lexan, MaterialParam* slot) {
    if (!slot)
        return false;
    LexanToken token;
    if (!lexan.ReadToken(token))
        return false;
    if (!token.IsChar('{')) {
        lexan.UnreadToken(token);
        return false;
    }
    Texture* collected[kMaxSamplerArrayBlocks] = {};
    uint32_t count = 0;
    bool ok = true;
    for (;;) {
        if (!lexan.ReadToken(token)) {
            lexan.Error("Unexpected end of file");
            ok = false;
            break;
        }
        if (token.IsChar('}'))
            break;
        if (token.Equals("size")) {
            // The size is checked but sets nothing: the array is as long as the number of samplers
            // read. A size of 4 with two sampler blocks gives two elements.
            int32_t size = 0;
            if (!lexan.ReadInt(size) || size < 0 || uint32_t(size) > kMaxSamplerArrayBlocks)
                KYV_LOG_ERROR("MaterialParams: samplers_array size of '%s' out of range (0..%u) ignored",
                              GetParamInfo(slot->id).name, kMaxSamplerArrayBlocks);
        } else if (token.Equals("sampler")) {
            if (count >= kMaxSamplerArrayBlocks) {
                KYV_LOG_ERROR("MaterialParams: samplers_array of '%s' holds %u samplers; a later one is dropped",
                              GetParamInfo(slot->id).name, kMaxSamplerArrayBlocks);
                SkipBlock(lexan);
                continue;
            }
            Texture* handle = CreateEmptyTexture();
            if (!handle) {
                SkipBlock(lexan);
                continue;
            }
            if (Texture::ParseSamplerDesc(handle, lexan))
                collected[count++] = handle;
            else
                ReleaseTexture(handle);
        } else {
            lexan.Error("Undeclared identifier '%s'", TokenText(token).c_str());
            ok = false;
            break;
        }
    }
    // The handles were made without reference: the slot's is their only one.
    MaterialParam::SetTextures(slot, collected, count);
    return ok;
}

// Reads a table name and a bracket such as "[time * 0.5 - 0.25]", which gives multiplier 0.5 and
// addend -0.25. The word "time" itself changes nothing; it stands for the time since binding that
// GetFloat works out.
bool MaterialParams::ReadTableBinding(MaterialParam* slot, Lexan& lexan) {
    if (!slot)
        return false;
    const char* paramName = GetParamInfo(slot->id).name;
    LexanToken token;
    if (!lexan.ReadToken(token)) {
        lexan.Error("Unexpected end of file");
        slot->ResetTo(PARAM_Float);
        return false;
    }
    const std::string tableName = TokenText(token);
    const ValueTable* table = LookUpTable(tableName.c_str());
    if (!table) {
        KYV_LOG_ERROR("Can't find value table %s from %s param", tableName.c_str(), paramName);
        // The bracket of an unknown table is read past before failing, so its contents are not
        // left over as loose tokens. The slot becomes a Float of 0.
        if (lexan.PeekToken(token) && token.IsChar('[')) {
            while (lexan.ReadToken(token) && !token.IsChar(']')) {
            }
        }
        slot->ResetTo(PARAM_Float);
        return false;
    }
    // Bound with a neutral scale first, so that a bad bracket still leaves a slot that samples the
    // table, even though the result is false.
    slot->BindTable(table, 1.0f, 0.0f, GetRenderTime());
    if (!lexan.ReadToken(token) || !token.IsChar('[')) {
        KYV_LOG_ERROR("Expect '[' in default table param %s", paramName);
        return false;
    }
    float multiplier = 1.0f;
    float addend = 0.0f;
    for (;;) {
        if (!lexan.ReadToken(token)) {
            KYV_LOG_ERROR("Expect '+' or '*' in default table param %s", paramName);
            return false;
        }
        if (token.IsChar(']'))
            break;
        if (token.Equals("time"))
            continue;
        if (token.IsChar('*') || token.IsChar('+') || token.IsChar('-')) {
            LexanToken number;
            float value = 0.0f;
            // Peeked first so that a token that is no number stays unread. After "+" or "-" the
            // number is required; after "*" a missing one gives a multiplier of 0.
            if (lexan.PeekToken(number) && number.IsNumber()) {
                lexan.SkipToken();
                value = number.GetFloat();
            } else if (!token.IsChar('*')) {
                KYV_LOG_ERROR("Expect '+' or '*' in default table param %s", paramName);
                return false;
            }
            // A later term replaces an earlier one of its kind instead of adding to it: "[time + 1
            // + 3]" ends with an addend of 3.
            if (token.IsChar('*'))
                multiplier = value;
            else
                addend = token.IsChar('-') ? -value : value;
            continue;
        }
        KYV_LOG_ERROR("Expect '+' or '*' in default table param %s", paramName);
        return false;
    }
    slot->BindTable(table, multiplier, addend, GetRenderTime());
    return true;
}

// ---------------------------------------------------------------------------
// The setter

void MaterialParams::SetConstants(const MaterialParam* slot, uint32_t binding, uint32_t blockIndex) {
    // Sends the slot's value to the registers the binding names, once for the vertex stage and
    // once for the pixel stage. For arrays, blockIndex chooses which part is sent. A slot without
    // a value leaves the registers as they are.
    if (!slot || !slot->HasValue())
        return;
    gfx::Device* device = Globals().device;
    for (int stage = 0; stage < 2; ++stage) {
        const bool vertex = stage == 0;
        const uint32_t reg = vertex ? BindingVsRegister(binding) : BindingPsRegister(binding);
        const uint32_t regCount = vertex ? BindingVsCount(binding) : BindingPsCount(binding);
        // The binding has no register for this stage, so the other stage alone gets the value.
        if (reg == kNoRegister)
            continue;
        switch (slot->type) {
        case PARAM_Bool: {
            const int32_t value = slot->GetBool() ? 1 : 0;
            if (device)
                vertex ? device->SetVertexShaderConstantB(reg, &value, 1) : device->SetPixelShaderConstantB(reg, &value, 1);
            break;
        }
        case PARAM_Int: {
            // An integer register holds four ints, so the value goes into the first and the rest
            // are zero.
            const int32_t value[4] = {slot->GetInt(), 0, 0, 0};
            if (device)
                vertex ? device->SetVertexShaderConstantI(reg, value, 1) : device->SetPixelShaderConstantI(reg, value, 1);
            break;
        }
        case PARAM_Float:
        case PARAM_Float4:
        // A table is sampled afresh for each stage that uses it and arrives as an ordinary float
        // in x.
        case PARAM_Table: {
            const Vector4 v = slot->GetFloat4();
            const float data[4] = {v.x, v.y, v.z, v.w};
            vertex ? SetVertexShaderConstants(data, reg, 1) : SetPixelShaderConstants(data, reg, 1);
            break;
        }
        case PARAM_Float4Array: {
            // Multiplied in 64 bits so that a large block index cannot wrap round to a valid row.
            // With 4 rows per block, block 2 starts at row 8; of 10 rows 2 are left, so at most 2
            // registers are written.
            const uint64_t first = uint64_t(slot->GetRowsPerBlock()) * blockIndex;
            const uint32_t count = slot->GetArrayCount();
            const Vector4* rows = slot->GetRows();
            // A block that starts past the last row writes nothing, which also keeps the
            // subtraction below from going under zero.
            if (!rows || first >= count)
                break;
            const uint32_t n = std::min<uint32_t>(regCount, count - uint32_t(first));
            if (n == 0)
                break;
            const float* data = &rows[first].x;
            vertex ? SetVertexShaderConstants(data, reg, n) : SetPixelShaderConstants(data, reg, n);
            break;
        }
        case PARAM_Sampler:
            // An empty sampler is passed on as null rather than skipped.
            Texture::Apply(reg, slot->GetTexture());
            break;
        case PARAM_SamplerArray: {
            const uint64_t first = uint64_t(slot->GetRowsPerBlock()) * blockIndex;
            const uint32_t count = slot->GetArrayCount();
            if (first >= count)
                break;
            const uint32_t n = std::min<uint32_t>(regCount, count - uint32_t(first));
            // Elements go to consecutive registers, cut to the registers the binding has and the
            // textures left. Empty elements are passed on as null.
            for (uint32_t k = 0; k < n; ++k)
                Texture::Apply(reg + k, slot->GetTextureAt(uint32_t(first) + k));
            break;
        }
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Render-state keywords

namespace {

struct WordValue {
    const char* word;
    uint32_t value;
};

// The comparison is exact, upper and lower case included. A null or unknown word gives the
// fallback, with no error raised, so each caller's fallback is the state a misspelt word ends up
// with.
uint32_t LookUpWord(const WordValue* table, size_t size, const char* word, uint32_t fallback) {
    if (!word)
        return fallback;
    for (size_t i = 0; i < size; ++i)
        if (std::strcmp(table[i].word, word) == 0)
            return table[i].value;
    return fallback;
}

constexpr WordValue kBlendModes[] = {
    {"None", 0},          {"Color", 1},           {"ColorAdd", 1},        {"Alpha", 2},         {"PremulAlpha", 3},
    {"ColorModulate", 4}, {"ColorModulate2x", 5}, {"ColorAddSmooth", 6}, {"AddSqAlpha", 7}, {"Zero", 8},
};
constexpr WordValue kComparisons[] = {
    {"Never", 0},   {"Equal", 2},        {"LessEqual", 3}, {"Greater", 4},
    {"NotEqual", 5}, {"GreaterEqual", 6}, {"Always", 7},
};
constexpr WordValue kDepthModes[] = {{"Enable", 1}, {"Disable", 0}, {"NoWrite", 2}, {"WriteOnly", 3}};
constexpr WordValue kCullModes[] = {{"CW", 1}, {"CCW", 2}};
constexpr WordValue kFillModes[] = {{"Solid", 2}, {"Wireframe", 1}};

template <size_t N>
uint32_t LookUp(const WordValue (&table)[N], const char* word, uint32_t fallback) {
    // N is taken from the array itself, so a word added to a table is searched without changing a
    // size anywhere.
    return LookUpWord(table, N, word, fallback);
}

} // namespace

uint32_t ParseBlendModeWord(const char* word) {
    // An unknown word gives 0, the same value as "None".
    return LookUp(kBlendModes, word, 0);
}

uint32_t ParseComparisonWord(const char* word) {
    // The fallback 1 is the one value from 0 to 7 that no word in the table has.
    return LookUp(kComparisons, word, 1);
}

uint32_t ParseColorWriteWord(const char* word) {
    if (!word)
        return 0;
    // Tested before the letters, because the word contains "a" and "r" and would otherwise give a
    // mask of 9. The 16 lies outside the four mask bits.
    if (std::strcmp(word, "NullShader") == 0)
        return 16;
    // Each channel letter found anywhere in the word sets its bit, in any order: "rgb" gives 7,
    // "rgba" 15 and "a" 8. Capital letters do not count.
    uint32_t mask = 0;
    if (std::strchr(word, 'r')) mask |= 1;
    if (std::strchr(word, 'g')) mask |= 2;
    if (std::strchr(word, 'b')) mask |= 4;
    if (std::strchr(word, 'a')) mask |= 8;
    return mask;
}

bool RenderStates::ParseState(Lexan& lexan, RenderStatePair* pair) {
    if (!pair)
        return false;
    // Set to a slot number past the last real one before anything can fail, so a caller that
    // ignores the result does not find a valid state in the pair.
    pair->slot = kRenderStateSlotCount;
    pair->value = 0;
    LexanToken token;
    if (!lexan.ReadToken(token))
        return false;
    const std::string keyword = TokenText(token);
    const int32_t slot = keyword.empty() ? -1 : FindRenderStateSlot(keyword.c_str());
    if (slot < 0) {
        lexan.Error("Undeclared identifier '%s'", keyword.c_str());
        return false;
    }
    uint32_t value = 0;
    switch (RenderStateSlot(slot)) {
    case RenderStateSlot::zBias:
    case RenderStateSlot::zBiasSlopeScale: {
        float f = 0.0f;
        if (!lexan.ReadFloat(f)) {
            lexan.Error("Expected float value after '%s'", keyword.c_str());
            return false;
        }
        // The float's bit pattern is stored, not its rounded value: 1.0 becomes 0x3F800000.
        // Whoever uses the pair has to turn the bits back into a float for these two states.
        std::memcpy(&value, &f, sizeof value);
        break;
    }
    case RenderStateSlot::StencilMask:
    case RenderStateSlot::StencilRef:
    case RenderStateSlot::StencilWriteMask: {
        int32_t i = 0;
        if (!lexan.ReadInt(i)) {
            lexan.Error("Expected integer value after '%s'", keyword.c_str());
            return false;
        }
        // Negative numbers keep their bits, so -1 gives a mask with all 32 bits set.
        value = uint32_t(i);
        break;
    }
    default: {
        if (!lexan.ReadToken(token)) {
            lexan.Error("Unexpected end of file");
            return false;
        }
        const std::string word = TokenText(token);
        switch (RenderStateSlot(slot)) {
        case RenderStateSlot::Blend:
        case RenderStateSlot::BlendAlpha: value = ParseBlendModeWord(word.c_str()); break;
        // An unknown word gives 0, the same as "Disable". For Cull and FillMode below, 0 is a
        // value that none of their words has.
        case RenderStateSlot::ZbState: value = LookUp(kDepthModes, word.c_str(), 0); break;
        case RenderStateSlot::Cull: value = LookUp(kCullModes, word.c_str(), 0); break;
        case RenderStateSlot::zFunc:
        case RenderStateSlot::StencilFunc: value = ParseComparisonWord(word.c_str()); break;
        case RenderStateSlot::FillMode: value = LookUp(kFillModes, word.c_str(), 0); break;
        case RenderStateSlot::ColorWrite: value = ParseColorWriteWord(word.c_str()); break;
        // Any word except "off" turns this on, while StencilEnable below is the reverse: any word
        // except "true" leaves it off.
        case RenderStateSlot::MSAA: value = word == "off" ? 0 : 1; break;
        case RenderStateSlot::StencilEnable: value = word == "true" ? 1 : 0; break;
        default: break;
        }
        break;
    }
    }
    // Written last, so the pair names a real slot only when its value was read as well.
    pair->slot = uint32_t(slot);
    pair->value = value;
    return true;
}

} // namespace kyv::rend
