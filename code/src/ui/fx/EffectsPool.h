#pragma once
// An effects pool: an ordered set of effects updated and drawn together
// (later entries draw over earlier ones); every effect layer holds one.
// Owned effects are deleted by the pool when removed; borrowed ones
// (PushEffect) are only forgotten, and one destroyed elsewhere is skipped by
// every operation and dropped on the next update.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "core/ClassInfo.h"

namespace kyv {

class Effect;

class EffectsPool : public kyvUnk {
    KYV_DECLARE_CLASS(EffectsPool)
public:
    EffectsPool();
    ~EffectsPool() override;

    // A new owned effect of the named EFFECT resource (which gains a
    // reference), appended; null when there is no such resource.
    Effect* AddEffect(const char* resourceName, int32_t owner);
    // Appends a borrowed entry unless the effect is in the pool; its index,
    // -1 for null.
    int32_t PushEffect(Effect* effect);
    void RemoveEffect(Effect* effect);
    // Nothing for an invalid index.
    void RemoveEffectById(int32_t index);
    void PopEffect();
    // Deletes the owned effects and empties the pool.
    void Clear();
    void Reserve(int32_t count);
    void SwapEffects(int32_t i, int32_t j);

    void Update(float dt);
    void Render() const;
    // Stops every effect (positions stay).
    void StopAnimation();

    int32_t GetNumEffects() const { return int32_t(m_entries.size()); }
    // The live effect of an entry, or null (invalid index, or a borrowed
    // effect destroyed elsewhere).
    Effect* GetEffect(int32_t index) const;
    // The first live effect whose resource name equals name exactly.
    Effect* GetEffectByName(const char* name) const;
    // -1 when absent.
    int32_t GetEffectId(const Effect* effect) const;
    bool HasEffect(const Effect* effect) const { return GetEffectId(effect) >= 0; }
    // Every live effect gets SetPos / SetAlpha / FollowWindowPos (effect
    // layers pass their link changes on this way); an effect that is passing
    // a change to its own links is skipped, so a loop of links ends.
    void SetPosAll(float x, float y);
    void SetAlphaAll(uint32_t alpha);
    void FollowWindowPos(float left, float top);

private:
    struct Entry {
        Effect* effect = nullptr;
        uint64_t serial = 0; // checked against the live effects before every use
        bool owned = false;
    };
    static Effect* Live(const Entry& entry);
    void RemoveAt(size_t index);
    template <class Fn> void ForEachLinked(Fn fn);

    std::vector<Entry> m_entries;
    uint64_t m_serial; // in the live pools while the pool exists
};

} // namespace kyv
