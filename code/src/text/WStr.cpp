/*
 * Implements the script methods of the wide string object and the shared object that receives
 * substrings. A script call reaches a method through the export table; the method fetches the
 * object as argument 0, reads its other arguments, works on the object's text and pushes its
 * result, returning how many values it pushed. A missing object is tolerated: queries answer as
 * for an empty string and changes do nothing. The substring object is created on first use and
 * lives until ShutdownWStr.
 */
#include "text/WStr.h"

#include <cstdint>

#include "core/Log.h"
#include "script/ScriptCall.h"
#include "text/Locale.h"

namespace kyv {

namespace {

// Owned here: GetSubstrResult creates it and ShutdownWStr destroys it. Scripts that keep a Substr
// result hold this same object, so its text changes with the next call.
WStr* g_substrResult = nullptr;

// Every method reads all its arguments before it builds anything with a
// destructor: a getter's script error leaves the frame by longjmp.

WStr* Self(IScriptMethodCall& call) {
    return static_cast<WStr*>(call.GetObject(0, WStr::s_classInfo));
}

int MethodCopy(IScriptMethodCall& call) {
    WStr* self = Self(call);
    WStr* source = KyvCast<WStr>(call.GetObject(1, kyvUnk::s_classInfo));
    WStr::Copy(source, self);
    return 0;
}

int MethodGetLength(IScriptMethodCall& call) {
    WStr* self = Self(call);
    call.PushInt(self ? int32_t(self->GetText().size()) : 0);
    return 1;
}

int MethodIsEmpty(IScriptMethodCall& call) {
    WStr* self = Self(call);
    call.PushBool(!self || self->GetText().empty());
    return 1;
}

int MethodClear(IScriptMethodCall& call) {
    if (WStr* self = Self(call)) self->GetText().clear();
    return 0;
}

int MethodToMultiByte(IScriptMethodCall& call) {
    WStr* self = Self(call);
    call.PushString(WideToMultiByteTemp(self ? self->GetText().c_str() : u""));
    return 1;
}

int MethodFromMultiByte(IScriptMethodCall& call) {
    WStr* self = Self(call);
    // Read before self is tested, so that a script error in the argument is raised before any text
    // is changed.
    const char* text = call.GetString(1);
    if (self) self->SetText(MultiByteToWideTemp(text));
    return 0;
}

int MethodSubstr(IScriptMethodCall& call) {
    WStr* self = Self(call);
    // Positions are unsigned: a negative count takes everything to the end,
    // a negative start is past any length.
    const uint32_t start = uint32_t(call.GetInt(1));
    const uint32_t count = uint32_t(call.GetInt(2));
    if (!self) {
        call.PushObject(nullptr);
        return 1;
    }
    const size_t length = self->GetText().size();
    // A start equal to the length passes and gives an empty result; only a start beyond it is an
    // error.
    if (start > length)
        return RaiseMethodError(call, "WStr:Substr(): start %u is beyond the length %u", unsigned(start),
                                unsigned(length));
    WStr* result = WStr::GetSubstrResult();
    if (result) {
        // Comparing count with what remains avoids the sum start + count, which could wrap in 32
        // bits. With length 5, start 2 and count -1 (4294967295), 3 units remain, so take is 3.
        const size_t take = count > length - start ? length - start : count;
        if (result != self) {
            result->GetText().assign(self->GetText(), start, take);
        } else {
            // Substr was called on its own earlier result, so the text is trimmed in place. The
            // tail goes first, because removing the head would shift the position start + take.
            // "abcdef" with start 1 and take 3 becomes "abcd", then "bcd".
            result->GetText().erase(start + take);
            result->GetText().erase(0, start);
        }
    }
    call.PushObject(result);
    return 1;
}

int MethodAppend(IScriptMethodCall& call) {
    WStr* self = Self(call);
    WStr* other = KyvCast<WStr>(call.GetObject(1, kyvUnk::s_classInfo));
    if (self && other) {
        if (other == self) {
            const size_t length = self->GetText().size();
            self->GetText().append(self->GetText(), 0, length);
        } else {
            self->GetText().append(other->GetText());
        }
    }
    // Returning the object itself lets a script chain further calls on it.
    call.PushObject(self);
    return 1;
}

const ScriptExportEntry kWStrExports[] = {
    {"Copy", &MethodCopy},     {"GetLength", &MethodGetLength},     {"IsEmpty", &MethodIsEmpty},
    {"Clear", &MethodClear},   {"ToMultiByte", &MethodToMultiByte}, {"FromMultiByte", &MethodFromMultiByte},
    {"Substr", &MethodSubstr}, {"Append", &MethodAppend},           {nullptr, nullptr},
};

} // namespace

KYV_IMPLEMENT_CLASS(WStr, kyv::kyvUnk, kWStrExports)

void WStr::Copy(WStr* source, WStr* target) {
    if (!source) {
        KYV_LOG_ERROR("WStr::Copy(): null parameter");
        return;
    }
    if (source == target || !target) return;
    target->m_text = source->m_text;
}

WStr* WStr::GetSubstrResult() {
    // A failed creation leaves the pointer null, so the next call tries again.
    if (!g_substrResult) g_substrResult = static_cast<WStr*>(WStr::CreateInstance());
    return g_substrResult;
}

void ShutdownWStr() {
    kyvUnk::Destroy(g_substrResult);
    // Cleared so that a later Substr would create a new object instead of writing into the
    // destroyed one.
    g_substrResult = nullptr;
}

} // namespace kyv
