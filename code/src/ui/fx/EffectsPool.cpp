// Effect pools and the "EffectsPool" script class (see EffectsPool.h).
#include "ui/fx/EffectsPool.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "script/ScriptCall.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/fx/Effect.h"

namespace kyv {

namespace {

// Every live pool by serial: an effect's links run scripts, which may
// destroy the pool that is stepping it.
std::unordered_map<uint64_t, EffectsPool*>& LivePools() {
    // Built on the first call, so the table exists before any pool registers, even one constructed
    // during static initialisation.
    static std::unordered_map<uint64_t, EffectsPool*> table;
    return table;
}
// Counted up before use, so the first pool gets 1. Numbers are not handed out again: a new pool at
// a freed pool's address still has a different serial.
uint64_t s_lastPoolSerial = 0;

bool PoolAlive(uint64_t serial) {
    // Looks only in the table and never at the pool, so it can be asked after the pool has been
    // destroyed.
    return LivePools().count(serial) != 0;
}

// Room reserved at most on a script's request.
constexpr int32_t kMaxPoolReserve = 4096;

} // namespace

EffectsPool::EffectsPool() : m_serial(++s_lastPoolSerial) {
    SetClass(&s_classInfo);
    LivePools()[m_serial] = this;
}

// The serial leaves the table before the owned effects are deleted, so PoolAlive already answers
// false while their destructors run.
EffectsPool::~EffectsPool() {
    LivePools().erase(m_serial);
    Clear();
}

Effect* EffectsPool::Live(const Entry& entry) {
    // The stored pointer is compared but not followed, because the effect may be gone. The serial
    // settles it: when another effect has been created at the same address, the old entry's serial
    // no longer finds it and the entry counts as dead.
    return entry.effect && Effect::FindLive(entry.serial) == entry.effect ? entry.effect : nullptr;
}

Effect* EffectsPool::AddEffect(const char* resourceName, int32_t owner) {
    UiManager* manager = UiManager::Get();
    UiResourceManager* resources = manager ? manager->GetResources() : nullptr;
    if (!resources) return nullptr;
    // The handle arrives with one reference on it. CreateEffect passes that reference to the new
    // effect, so it is released here only when no effect was made.
    const int32_t handle = resources->GetResourceHandleByName(int32_t(kUiResEffect), resourceName, true);
    if (handle == kUiNoResource) return nullptr;
    Effect* effect = CreateEffect(handle, owner);
    if (!effect) {
        resources->ReleaseResourceHandle(handle);
        return nullptr;
    }
    m_entries.push_back(Entry{effect, effect->GetSerial(), true});
    return effect;
}

int32_t EffectsPool::PushEffect(Effect* effect) {
    if (!effect) return -1;
    // An effect already in the pool keeps its entry, including the owned flag: pushing an effect
    // made by AddEffect does not turn it into a borrowed one, and nothing is updated or drawn
    // twice.
    const int32_t index = GetEffectId(effect);
    if (index >= 0) return index;
    m_entries.push_back(Entry{effect, effect->GetSerial(), false});
    return int32_t(m_entries.size()) - 1;
}

void EffectsPool::RemoveAt(size_t index) {
    // The entry is copied and erased before the effect is deleted, so the list no longer holds it
    // while the destructor runs. Live answers null for an owned effect that was destroyed
    // elsewhere, and deleting null does nothing. Later entries move down: removing index 1 of A,
    // B, C leaves C at index 1, so indices kept by callers go stale.
    const Entry entry = m_entries[index];
    m_entries.erase(m_entries.begin() + ptrdiff_t(index));
    if (entry.owned) delete Live(entry);
}

void EffectsPool::RemoveEffect(Effect* effect) {
    const int32_t index = GetEffectId(effect);
    if (index >= 0) RemoveAt(size_t(index));
}

void EffectsPool::RemoveEffectById(int32_t index) {
    if (index >= 0 && size_t(index) < m_entries.size()) RemoveAt(size_t(index));
}

// Takes the last entry, the one drawn on top. Like every removal through RemoveAt, it deletes the
// effect only if the pool owns it.
void EffectsPool::PopEffect() {
    if (!m_entries.empty()) RemoveAt(m_entries.size() - 1);
}

void EffectsPool::Clear() {
    // The list is swapped out first, so the pool is already empty while effects are deleted, and
    // the loop walks a local list that no call on the pool can change.
    std::vector<Entry> entries;
    entries.swap(m_entries);
    for (const Entry& entry : entries)
        if (entry.owned) delete Live(entry);
}

void EffectsPool::Reserve(int32_t count) {
    // A request for 100000 reserves 4096. This limits only the advance allocation; the pool can
    // still grow beyond it. Zero and negative counts are ignored.
    if (count > 0) m_entries.reserve(size_t(std::min(count, kMaxPoolReserve)));
}

// Exchanges places in the update and drawing order. Ownership travels with the entry, and an index
// out of range leaves the order as it was.
void EffectsPool::SwapEffects(int32_t i, int32_t j) {
    const int32_t count = GetNumEffects();
    if (i >= 0 && j >= 0 && i < count && j < count) std::swap(m_entries[size_t(i)], m_entries[size_t(j)]);
}

void EffectsPool::Update(float dt) {
    // Kept in a local because m_serial itself cannot be read once a script has destroyed the pool.
    const uint64_t serial = m_serial;
    // Entries of effects destroyed elsewhere go first; then each effect
    // steps, the pool read again after each (a link's script may change it,
    // or destroy it).
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [](const Entry& entry) { return Live(entry) == nullptr; }),
                    m_entries.end());
    // Goes by index and reads the size each time round, since an effect's Update may add or remove
    // entries and so invalidate iterators.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (Effect* effect = Live(m_entries[i])) effect->Update(dt);
        // Has to come before the loop condition, which would read m_entries of a destroyed pool.
        if (!PoolAlive(serial)) return;
    }
}

void EffectsPool::Render() const {
    for (const Entry& entry : m_entries)
        if (const Effect* effect = Live(entry)) effect->Render();
}

// Effect::Stop only clears the playing flag and notifies no links, so the plain range loop is
// enough here and no check on the pool is needed.
void EffectsPool::StopAnimation() {
    for (const Entry& entry : m_entries)
        if (Effect* effect = Live(entry)) effect->Stop();
}

Effect* EffectsPool::GetEffect(int32_t index) const {
    // GetNumEffects counts dead entries too, so a walk from 0 to the count must expect null in
    // between.
    return index >= 0 && size_t(index) < m_entries.size() ? Live(m_entries[size_t(index)]) : nullptr;
}

Effect* EffectsPool::GetEffectByName(const char* name) const {
    if (!name) return nullptr;
    for (const Entry& entry : m_entries) {
        Effect* effect = Live(entry);
        // GetResourceName answers an empty string when the resource is gone, so the comparison
        // does not meet a null.
        if (effect && std::strcmp(effect->GetResourceName(), name) == 0) return effect;
    }
    return nullptr;
}

int32_t EffectsPool::GetEffectId(const Effect* effect) const {
    if (!effect) return -1;
    // A matching address is not enough, as it may have been reused. A dead entry is passed over,
    // so PushEffect appends a new entry for an effect created at an old address.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].effect == effect && Live(m_entries[i])) return int32_t(i);
    return -1;
}

// Changes passed on by links: an effect that is itself passing a change on
// (a link that leads back to it) is left alone, so a loop of links ends.
template <class Fn> void EffectsPool::ForEachLinked(Fn fn) {
    // Same pattern as Update: the serial is copied, entries are read by index, and the pool is
    // checked after each call, because fn may run link scripts that change or destroy it.
    const uint64_t serial = m_serial;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Effect* effect = Live(m_entries[i]);
        if (effect && !effect->IsNotifying()) fn(*effect);
        if (!PoolAlive(serial)) return;
    }
}

void EffectsPool::SetPosAll(float x, float y) {
    // Each effect is handed the same point, not an offset.
    ForEachLinked([x, y](Effect& effect) { effect.SetPos(Vec2{x, y}); });
}

void EffectsPool::SetAlphaAll(uint32_t alpha) {
    ForEachLinked([alpha](Effect& effect) { effect.SetAlpha(alpha); });
}

void EffectsPool::FollowWindowPos(float left, float top) {
    ForEachLinked([left, top](Effect& effect) { effect.FollowWindowPos(left, top); });
}

// --- Script class ------------------------------------------------------------------------------

namespace {
namespace pool_methods {

// Argument 0 is the pool and the method's own arguments start at 1. The result may be null, so
// each function below tests it and then answers 0, -1, null or false, or does nothing. The
// returned int is the number of values pushed.
EffectsPool* Self(IScriptMethodCall& call) {
    return static_cast<EffectsPool*>(call.GetObject(0, EffectsPool::s_classInfo));
}
// Null is accepted by the pool methods it is passed to: PushEffect and GetEffectId answer -1,
// HasEffect false, and RemoveEffect finds nothing to remove.
Effect* EffectArg(IScriptMethodCall& call, int32_t i) {
    return static_cast<Effect*>(call.GetObject(i, Effect::s_classInfo));
}

int GetNumEffects(IScriptMethodCall& call) {
    EffectsPool* self = Self(call);
    call.PushInt(self ? self->GetNumEffects() : 0);
    return 1;
}
int GetEffectById(IScriptMethodCall& call) {
    EffectsPool* self = Self(call);
    // The script's index is passed on unchanged, so scripts count entries from 0.
    call.PushObject(self ? self->GetEffect(call.GetInt(1)) : nullptr);
    return 1;
}
int GetEffectByName(IScriptMethodCall& call) {
    EffectsPool* self = Self(call);
    call.PushObject(self ? self->GetEffectByName(call.GetString(1)) : nullptr);
    return 1;
}
int GetEffectId(IScriptMethodCall& call) {
    EffectsPool* self = Self(call);
    call.PushInt(self ? self->GetEffectId(EffectArg(call, 1)) : -1);
    return 1;
}
int PushEffect(IScriptMethodCall& call) {
    EffectsPool* self = Self(call);
    call.PushInt(self ? self->PushEffect(EffectArg(call, 1)) : -1);
    return 1;
}
int AddEffect(IScriptMethodCall& call) {
    EffectsPool* self = Self(call);
    // The pool owns the effect it hands to the script, so removing the entry or clearing the pool
    // deletes it.
    call.PushObject(self ? self->AddEffect(call.GetString(1), call.GetInt(2)) : nullptr);
    return 1;
}
int RemoveEffect(IScriptMethodCall& call) {
    if (EffectsPool* self = Self(call)) self->RemoveEffect(EffectArg(call, 1));
    return 0;
}
int RemoveEffectById(IScriptMethodCall& call) {
    if (EffectsPool* self = Self(call)) self->RemoveEffectById(call.GetInt(1));
    return 0;
}
int HasEffect(IScriptMethodCall& call) {
    EffectsPool* self = Self(call);
    call.PushBool(self && self->HasEffect(EffectArg(call, 1)));
    return 1;
}
int Update(IScriptMethodCall& call) {
    // The pool may be destroyed during this call, so self must not be used after it.
    if (EffectsPool* self = Self(call)) self->Update(call.GetFloat(1));
    return 0;
}
int Render(IScriptMethodCall& call) {
    if (EffectsPool* self = Self(call)) self->Render();
    return 0;
}
int Clear(IScriptMethodCall& call) {
    if (EffectsPool* self = Self(call)) self->Clear();
    return 0;
}
int Reserve(IScriptMethodCall& call) {
    if (EffectsPool* self = Self(call)) self->Reserve(call.GetInt(1));
    return 0;
}
int SwapEffects(IScriptMethodCall& call) {
    if (EffectsPool* self = Self(call)) self->SwapEffects(call.GetInt(1), call.GetInt(2));
    return 0;
}
int PopEffect(IScriptMethodCall& call) {
    if (EffectsPool* self = Self(call)) self->PopEffect();
    return 0;
}
int StopAnimation(IScriptMethodCall& call) {
    if (EffectsPool* self = Self(call)) self->StopAnimation();
    return 0;
}

// The pair of nulls marks the end of the table, so new methods go above it.
const ScriptExportEntry s_poolExports[] = {
    {"GetNumEffects", &GetNumEffects},
    {"GetEffectById", &GetEffectById},
    {"GetEffectByName", &GetEffectByName},
    {"GetEffectId", &GetEffectId},
    {"PushEffect", &PushEffect},
    {"AddEffect", &AddEffect},
    {"RemoveEffect", &RemoveEffect},
    {"RemoveEffectById", &RemoveEffectById},
    {"HasEffect", &HasEffect},
    {"Update", &Update},
    {"Render", &Render},
    {"Clear", &Clear},
    {"Reserve", &Reserve},
    {"SwapEffects", &SwapEffects},
    {"PopEffect", &PopEffect},
    {"StopAnimation", &StopAnimation},
    {nullptr, nullptr},
};

} // namespace pool_methods
} // namespace

KYV_IMPLEMENT_CLASS(EffectsPool, kyvUnk, pool_methods::s_poolExports)

} // namespace kyv
