#pragma once
// A named animation of one window: key frames on tracks (parameters) that
// write the window's rectangle, its layers' rectangles, colours, alpha and
// texture coordinates, or anything a script setter reaches; action keys that
// call script functions as playback passes them; and hooks called when the
// animation is initialised, started, updated and stopped.
//
// The owner window keeps its animations sorted by name and gives each its
// index as id; it starts, stops and advances them (the real frame step, or
// the game-time step for game-time related ones) and keeps the ids of the
// playing ones. An animation holds its owner by handle only and checks at
// every use that the handle still names a live window; while it does not,
// loading, hooks, updates and writes do nothing.
//
// Key times are fractions of the length (0 start, 1 end); keys given in
// seconds are converted whenever the length is known and above 0 (keys of a
// zero-length animation keep their fractions). Keys above 1 never play.
// Values are evaluated once per Start into a cache; an update searches the
// sorted key lists and interpolates cached values (linear, per colour
// channel, or step). A step track writes only when its current key changes.
//
// Every script function gets (description table, owner's script table, the
// animation) first. Hooks may call back into the animation, stop it or end
// its owner: every step after a script call checks again before going on.
//
// When it stops the animation sends UI event 17 at once and event 18 next
// frame to its owner, with its id as value 1.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/ClassInfo.h"
#include "core/FixedString.h"
#include "script/ScriptDict.h"
#include "ui/UiValue.h"

namespace kyv {

class Wnd;

// The UI event sent next frame after an animation stopped.
constexpr int32_t kWndEvAfterAnimationStop = 18;

struct AnimationKey {
    float time = 0.0f;     // fraction of the length
    float timeSec = -1.0f; // seconds; -1 when not given
    UiValue value;
    ScriptDict timeFunc;
    ScriptDict timeSecFunc;
    // The value function; for an action key the action.
    ScriptDict valueFunc;
};

// Keys and whether they are in ascending time order. Only a sorted list is
// searched by time.
class AnimationKeyList {
public:
    // Appends; a key earlier than the last one clears the sorted flag.
    void Add(const AnimationKey& key);
    // Ascending by time (equal times in any order); marks the list sorted.
    void Sort();
    // The keys around t: prev the last key at or before t, next the first
    // after it (prev == next when a key lies exactly at t); -1 for none.
    // Keys above 1 never take part; an unsorted list answers its last key
    // at or below 1 as prev and no next.
    void FindInterval(float t, int32_t& prev, int32_t& next) const;
    // The first key whose time is at least t, or the count.
    int32_t LowerBound(float t) const;

    bool IsSorted() const { return m_sorted; }
    void SetUnsorted() { m_sorted = false; }
    bool Empty() const { return m_keys.empty(); }
    int32_t Size() const { return int32_t(m_keys.size()); }
    void Reserve(int32_t count) { m_keys.reserve(size_t(count > 0 ? count : 0)); }
    void Clear() {
        m_keys.clear();
        m_sorted = true;
    }
    AnimationKey& operator[](int32_t i) { return m_keys[size_t(i)]; }
    const AnimationKey& operator[](int32_t i) const { return m_keys[size_t(i)]; }

private:
    std::vector<AnimationKey> m_keys;
    bool m_sorted = true;
};

// What a track writes to (AnimationParam::type).
enum class AnimParamType : int32_t {
    Left = 0,
    Top = 1,
    Width = 2,
    Height = 3,
    LayerLeft = 4,
    LayerTop = 5,
    LayerWidth = 6,
    LayerHeight = 7,
    LayerAlpha = 8, // the layer colour's top byte
    LayerColor = 9, // 32-bit ARGB
    TextureU0 = 10,
    TextureV0 = 11,
    TextureU1 = 12,
    TextureV1 = 13,
    ScriptOnly = 14, // only the setVal function writes
};

// How a track goes from key to key (AnimationParam::interpolation).
enum class AnimInterpolation : int32_t { Linear = 0, Color = 1, Step = 2 };

// One track: where its values go and its keys.
struct AnimationParam {
    // For ranged keys the field name, "_" and the id.
    FixedString<59> name;
    int32_t layer = -1;
    // -1: the window's appearance at the time of each write.
    int32_t appearance = 0;
    int32_t type = int32_t(AnimParamType::ScriptOnly); // another number writes nothing
    int32_t interpolation = int32_t(AnimInterpolation::Linear);
    ScriptDict setVal;
    AnimationKeyList keys;
    // The kind a value function's result is converted into.
    UiValueKind valType = UiValueKind::Float;
    int32_t id = -1; // -1 for plain keys
    bool enabled = true;
};

class Animation : public kyvUnk {
    KYV_DECLARE_CLASS(Animation)
public:
    Animation();
    explicit Animation(const char* name);
    // Stops a playing animation first (its hooks and events run).
    ~Animation() override;

    // Binds the animation to its owner and reads its description: false
    // when the handle names no live window or PostInit refuses; a faulty
    // description loads what is well formed and does not fail it.
    bool Init(int32_t ownerHandle, int32_t index, const ScriptDict& table, const char* name);
    // Reads the description table; false for an empty name (nothing read)
    // or a faulty key.
    bool Load(const char* name, const ScriptDict& table);
    // Reads the key array under `field`: seconds shifted by offset, and for
    // ids first..last (not -1) one track per field and id, named
    // "<field>_<id>". False at any fault; the well-formed keys stay.
    bool LoadKeys(const ScriptDict& table, const char* field, float offset, int32_t first, int32_t last);
    // Fills this animation, owned by `owner`, from a prototype window's
    // animation: the owner's table gets an "animations" entry of the name
    // (inherited through UI.DeepInherit when the script defines it), which
    // is then loaded. The owner handle and index must be set already.
    bool InheritFromPrototype(const Animation& prototype, Wnd& prototypeWnd, Wnd& owner);
    // Calls onInit, sizes the caches, converts key times unless a length
    // function exists; false when the owner handle or the index is unset.
    bool PostInit();

    // Starts at `fraction` of the length (as it is after the length
    // function ran); nothing unless initialised and stopped.
    virtual void Start(float fraction);
    virtual void Stop();
    // Advances a playing animation by dt seconds.
    virtual void Update(float dt);
    virtual bool IsPlaying() const { return m_playing; }
    // Length in seconds.
    virtual float GetLength() const { return m_length; }

    void RecalcLength();
    void RecalcKeys();
    void RecalcTimes();
    // Seconds into fractions for every key given in seconds, when the
    // length is above 0.
    void ConvertKeyTimes();
    void SortKeys();
    // The largest time in seconds of the keys of enabled tracks and of the
    // action keys; at least 0.
    float GetLengthToFit() const;
    void AddKeys(const char* field, float offset, int32_t first, int32_t last);
    void ClearKeys();
    void ClearKeysById(int32_t first, int32_t last);
    void ActivateKeys(int32_t first, int32_t last, bool exclusive);
    void DeactivateKeys(int32_t first, int32_t last);
    // Sets the length, then converts the key times unless a length function
    // exists (during dynamic init they are only marked).
    void SetLength(float length);
    void BeginDynamicInit() { m_inDynamicInit = true; }
    void EndDynamicInit();

    const char* GetName() const { return m_name.c_str(); }
    void SetName(const char* name) { m_name = name; }
    // The index in the owner's list; the value the stop events carry.
    int32_t GetId() const { return m_index; }
    void SetId(int32_t id) { m_index = id; }
    int32_t GetOwnerHandle() const { return m_ownerHandle; }
    void SetOwnerHandle(int32_t handle) { m_ownerHandle = handle; }
    // The owner starts a disabled animation neither by name nor as its show
    // or hide animation.
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    // Advanced with the game-time step instead of the real frame step.
    bool IsGameTimeRelated() const { return m_gameTimeRelated; }
    void SetGameTimeRelated(bool related) { m_gameTimeRelated = related; }
    bool IsLooped() const { return m_loop; }
    bool IsInitialised() const { return m_initialised; }
    float GetTime() const { return m_time; }
    int32_t GetNumParams() const { return int32_t(m_params.size()); }
    const AnimationParam* GetParam(int32_t i) const {
        return i >= 0 && i < GetNumParams() ? &m_params[size_t(i)] : nullptr;
    }
    const AnimationKeyList& GetActions() const { return m_actions; }

    // The interpolated value of keys a and b of a track at t, over the
    // cached values.
    UiValue InterpolateParam(int32_t param, int32_t a, int32_t b, float t) const;

private:
    // The owner while its handle names a live window, else null.
    Wnd* GetOwner() const;
    // Opens a call of fn with (description, owner's table, this) pushed.
    bool BeginScriptCall(ScriptDict& fn, Wnd& owner);
    // Calls a hook with (d, w, a) when it exists and the owner is alive.
    void CallHook(const ScriptDict& hook);
    AnimationParam& FindOrAddParam(const char* name, int32_t id, int32_t keyCount);
    void ReadParamInfo(const ScriptDict& paramInfo, bool& ok);
    void FireActions(float t);
    void UpdateParam(int32_t param, float t);
    void ApplyParamValue(int32_t param, const UiValue& value);
    // The keys of a track, or the action keys for -1; null out of range.
    AnimationKeyList* KeyListOf(int32_t param);
    // Evaluates the time functions of one key list; false when the
    // animation went away meanwhile.
    bool RecalcListTimes(int32_t param, int32_t id);
    void ResizeCaches();
    void ResetCursors();
    // Converts the key times now, or marks them during dynamic init.
    void ConvertOrMarkTimes();

    FixedString<59> m_name;
    float m_length = 0.0f;
    ScriptDict m_lengthFunc;
    bool m_loop = false;
    std::vector<AnimationParam> m_params;
    AnimationKeyList m_actions;
    ScriptDict m_onStart;
    ScriptDict m_onStop;
    ScriptDict m_onInit;
    ScriptDict m_onUpdate;
    bool m_gameTimeRelated = false;
    ScriptDict m_defTable;
    int32_t m_ownerHandle = -1;
    float m_time = 0.0f;
    std::vector<int32_t> m_curKeys;
    int32_t m_lastAction = -1;
    bool m_playing = false;
    bool m_initialised = false;
    bool m_enabled = true;
    int32_t m_index = -1;
    std::vector<std::vector<UiValue>> m_valueCache;
    bool m_inDynamicInit = false;
    bool m_timesDirty = false;
    // False once the destructor has run: a script call that ended its owner
    // (and so this animation) is noticed by every caller on the stack.
    std::shared_ptr<bool> m_alive;
};

} // namespace kyv
