// Window animations and their script class (see WndAnimation.h).
#include "ui/anim/WndAnimation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "core/StringUtils.h"
#include "script/ScriptCall.h"
#include "script/ScriptServer.h"
#include "ui/UiManager.h"
#include "ui/draw/WndLayer.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

namespace {

// Keys closer than this in time give the earlier key's value between them.
constexpr float kMinKeySpan = 0.001f;

// A colour held by a value: integers as their bits; a FLOAT through a 64-bit
// integer, so a whole number of 2^31 or more keeps its low 32 bits.
uint32_t ColorOf(const UiValue& value) {
    // A FLOAT of 4278190080 gives 0xFF000000 and -1.0 gives 0xFFFFFFFF. NaN and numbers outside
    // the tested range give 0, since converting those directly could be undefined.
    if (value.GetKind() == UiValueKind::Float) {
        const float f = value.ToFloat();
        if (f > -2147483648.0f && f < 4294967296.0f) return uint32_t(int64_t(f));
        return 0;
    }
    return uint32_t(value.ToInt());
}

// A number of a key field. Whole numbers a float cannot hold exactly (ARGB
// colours with any alpha) keep all their bits as integers; other numbers are
// FLOAT.
void SetNumberValue(UiValue& out, double number) {
    // From 2^24 on, a float no longer holds every whole number. 4294901760 (0xFFFF0000) therefore
    // becomes an unsigned integer, while 0.5, 300 and 16777216.5 stay FLOAT. NaN fails the first
    // comparison and is stored as FLOAT too.
    if (std::fabs(number) >= 16777216.0 && number >= -2147483648.0 && number < 4294967296.0 &&
        number == std::floor(number)) {
        if (number >= 2147483648.0)
            out.SetUInt(uint32_t(int64_t(number)));
        else
            out.SetInt(int32_t(int64_t(number)));
        return;
    }
    out.SetFloat(float(number));
}

} // namespace

// --- Key lists -----------------------------------------------------------------------------------

void AnimationKeyList::Add(const AnimationKey& key) {
    // Equal times count as in order. Adding 0, 0.5 and then 0.2 clears the flag at the third key,
    // and FindInterval stops using its binary search until Sort has run.
    if (!m_keys.empty() && key.time < m_keys.back().time) m_sorted = false;
    m_keys.push_back(key);
}

void AnimationKeyList::Sort() {
    // Sorting moves keys to other positions, and cached values are found by position, so values
    // must be worked out after this and not before. Keys of equal time may come out in either
    // order.
    std::sort(m_keys.begin(), m_keys.end(),
              [](const AnimationKey& a, const AnimationKey& b) { return a.time < b.time; });
    m_sorted = true;
}

int32_t AnimationKeyList::LowerBound(float t) const {
    // The first key at or after t, or Size() when all keys are earlier. The answer means something
    // only on a sorted list.
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), t,
                                     [](const AnimationKey& key, float value) { return key.time < value; });
    return int32_t(at - m_keys.begin());
}

// Finds the keys around t; keys with a time above 1 lie outside the cycle and are passed over.
// With keys at 0, 0.5 and 1, t = 0.25 gives prev 0 and next 1, and t = 0.5 gives 1 for both.
// Before the first key prev is -1, which callers take as nothing to do yet.
void AnimationKeyList::FindInterval(float t, int32_t& prev, int32_t& next) const {
    prev = -1;
    next = -1;
    if (m_sorted) {
        const int32_t at = LowerBound(t);
        if (at < Size() && m_keys[size_t(at)].time <= 1.0f) {
            next = at;
            prev = m_keys[size_t(at)].time == t ? at : at - 1;
            return;
        }
    }
    // Reached after the last usable key, or when the list is not sorted: prev becomes the last key
    // in list order with a time up to 1 and next stays -1, which makes the caller hold that key's
    // value.
    for (int32_t i = Size() - 1; i >= 0; --i) {
        if (m_keys[size_t(i)].time <= 1.0f) {
            prev = i;
            return;
        }
    }
}

// --- Object ----------------------------------------------------------------------------------------

Animation::Animation() : m_alive(std::make_shared<bool>(true)) {
    SetClass(&s_classInfo);
}

Animation::Animation(const char* name) : Animation() {
    m_name = name;
}

Animation::~Animation() {
    // Stops while the alive flag is still true and the members are whole, because Stop runs the
    // onStop hook and sends events. The flag is cleared afterwards, and code further up the stack
    // that holds a copy of it then knows it must not touch the object.
    Stop();
    *m_alive = false;
}

Wnd* Animation::GetOwner() const {
    // The window is looked up by handle on each call instead of being kept as a pointer, because
    // script run by the animation can end it. Callers must expect null and ask again after a
    // script call.
    UiManager* manager = UiManager::Get();
    return manager && m_ownerHandle != -1 ? manager->GetWnd(m_ownerHandle) : nullptr;
}

bool Animation::BeginScriptCall(ScriptDict& fn, Wnd& owner) {
    // Opens a call with the three leading arguments the animation's script functions share:
    // definition table, owner's table, animation. After true the caller may push more and must end
    // the call; after false no call is open and it must not. The owner needs a script table, as
    // the pointer is dereferenced.
    if (!fn.BeginCall()) return false;
    fn.PushArgTable(m_defTable);
    fn.PushArgTable(*owner.GetScriptTable());
    fn.PushArgObject(this);
    return true;
}

void Animation::CallHook(const ScriptDict& hook) {
    // The hook may destroy this animation, so no member is used after the call, and callers that
    // go on working test the alive flag.
    Wnd* owner = GetOwner();
    if (!hook || !owner) return;
    // A copy: the hook may replace or release the animation's own handles.
    ScriptDict fn = hook;
    if (BeginScriptCall(fn, *owner)) fn.EndCall();
}

// --- Loading -----------------------------------------------------------------------------------------

bool Animation::Init(int32_t ownerHandle, int32_t index, const ScriptDict& table, const char* name) {
    m_ownerHandle = ownerHandle;
    m_index = index;
    if (!GetOwner()) return false;
    // Load's answer is not used: keys it could not read are left out and the animation is set up
    // with the rest. Success depends on PostInit, which needs the handle and index stored above.
    Load(name, table);
    return PostInit();
}

bool Animation::Load(const char* name, const ScriptDict& table) {
    if (StrIsEmpty(name)) return false;
    m_name = name;
    m_defTable = table;
    // The length is a number or a function. With a function m_length keeps its former value until
    // RecalcLength calls it, and key times in seconds wait for that before they become fractions.
    if (table.GetValueType("length") == ScriptValueType::Function)
        table.GetFunction("length", m_lengthFunc);
    else
        table.GetFloat("length", m_length);
    table.GetBool("loop", m_loop);
    table.GetFunction("onInit", m_onInit);
    table.GetFunction("onStart", m_onStart);
    table.GetFunction("onStop", m_onStop);
    table.GetFunction("onUpdate", m_onUpdate);
    table.GetBool("gameTimeRelated", m_gameTimeRelated);
    return LoadKeys(table, "keys", 0.0f, -1, -1);
}

// Gives the track of that name, or a new one with room for keyCount keys. An existing track keeps
// its id. The reference is good until the next track is added, since the vector may then move its
// elements.
AnimationParam& Animation::FindOrAddParam(const char* name, int32_t id, int32_t keyCount) {
    for (AnimationParam& param : m_params)
        if (std::strcmp(param.name.c_str(), name) == 0) return param;
    m_params.emplace_back();
    AnimationParam& param = m_params.back();
    param.name = name;
    param.id = id;
    param.keys.Reserve(keyCount);
    return param;
}

bool Animation::LoadKeys(const ScriptDict& table, const char* field, float offset, int32_t first,
                         int32_t last) {
    ScriptDict keys;
    // A table without this field is not an error: there are no keys to add.
    if (!table.GetTable(field, keys)) return true;
    bool ok = true;
    const int32_t count = keys.GetSize();
    ScriptDict paramInfo;
    const bool hasInfo = table.GetTable("paramInfo", paramInfo);
    if (hasInfo) m_params.reserve(m_params.size() + size_t(paramInfo.GetCount()));

    // Plain keys make one track per field; ranged keys one per field and id.
    std::vector<int32_t> ids;
    // With first = 2 and last = 4 a field "x" feeds the tracks "x_2", "x_3" and "x_4", each with
    // its own copy of the key. With -1 for both it feeds one track named "x".
    if (first == -1 && last == -1)
        ids.push_back(-1);
    else
        for (int32_t j = first; j <= last; ++j) ids.push_back(j);

    for (int32_t i = 0; i < count; ++i) {
        ScriptDict entry;
        if (!keys.GetTableAt(i, entry)) {
            ok = false;
            continue;
        }
        // The first match wins: "timeSec" before "time", and for each of them a function before a
        // number. An entry with neither is skipped and makes the answer false, but the entries
        // after it are still read.
        AnimationKey key;
        if (entry.GetValueType("timeSec") == ScriptValueType::Function)
            entry.GetFunction("timeSec", key.timeSecFunc);
        else if (entry.GetValueType("timeSec") == ScriptValueType::Number)
            entry.GetFloat("timeSec", key.timeSec);
        else if (entry.GetValueType("time") == ScriptValueType::Function)
            entry.GetFunction("time", key.timeFunc);
        else if (entry.GetValueType("time") == ScriptValueType::Number)
            entry.GetFloat("time", key.time);
        else {
            ok = false;
            continue;
        }
        // -1 marks a key without a time in seconds, and the offset must not disturb that mark. The
        // fraction is shifted to match: an offset of 2 in a length of 8 adds 0.25. Without a
        // length there is nothing to divide by.
        if (key.timeSec != -1.0f) key.timeSec += offset;
        if (m_length != 0.0f) key.time += offset / m_length;

        // The fields first (the walk must not run scripts), then the tracks.
        std::vector<std::pair<std::string, AnimationKey>> fields;
        ScriptDictIterator walk(entry);
        if (walk.Begin()) {
            do {
                const char* text = nullptr;
                // In this do-while, continue jumps to the Next() test, so a refused field is
                // skipped and the walk still moves on.
                if (!walk.GetKeyString(text)) {
                    ok = false;
                    continue;
                }
                const std::string name = text;
                if (name == "time" || name == "timeSec") continue;
                AnimationKey fieldKey = key;
                if (name == "action") {
                    // An action has to be a function. Any other field may be one too, and its
                    // value is then worked out by RecalcKeys; a plain value is stored in the key
                    // as it is.
                    if (!walk.GetValueFunction(fieldKey.valueFunc)) {
                        ok = false;
                        continue;
                    }
                } else if (walk.GetValueType() == ScriptValueType::Function) {
                    walk.GetValueFunction(fieldKey.valueFunc);
                } else if (!fieldKey.value.FromScriptValue(walk)) {
                    ok = false;
                    continue;
                }
                fields.emplace_back(name, std::move(fieldKey));
            } while (walk.Next());
            walk.End();
        }
        for (auto& [name, fieldKey] : fields) {
            if (name == "action") {
                m_actions.Add(fieldKey);
                continue;
            }
            // Numbers are read a second time as double, because a float has already lost the low
            // bits of large ones: 0xFF0000FF would come back as 0xFF000100. This waits until the
            // walk over the entry has ended.
            if (fieldKey.value.GetKind() == UiValueKind::Float) {
                double number = 0.0;
                if (entry.GetNumber(name.c_str(), number)) SetNumberValue(fieldKey.value, number);
            }
            for (const int32_t j : ids) {
                char paramName[96];
                if (j == -1)
                    std::snprintf(paramName, sizeof paramName, "%s", name.c_str());
                else
                    std::snprintf(paramName, sizeof paramName, "%s_%d", name.c_str(), j);
                // Names are kept to 59 characters, as they are stored.
                const FixedString<59> stored(paramName);
                FindOrAddParam(stored.c_str(), j, count).keys.Add(fieldKey);
            }
        }
    }
    // Has to follow the loop, as it goes through the tracks made there. It covers tracks from
    // earlier loads as well.
    if (hasInfo) ReadParamInfo(paramInfo, ok);
    return ok;
}

void Animation::ReadParamInfo(const ScriptDict& paramInfo, bool& ok) {
    for (AnimationParam& param : m_params) {
        // Ranged tracks share one description, so the id's suffix is cut off: "x_3" looks up "x".
        // Cutting at the last underscore keeps names that contain one, so "pos_x_3" looks up
        // "pos_x".
        std::string lookup = param.name.c_str();
        if (param.id != -1) {
            const size_t cut = lookup.rfind('_');
            if (cut != std::string::npos) lookup.resize(cut);
        }
        ScriptDict info;
        if (!paramInfo.GetTable(lookup.c_str(), info)) continue;
        info.GetInt("type", param.type);
        const bool color = param.type == int32_t(AnimParamType::LayerColor);
        const char* kind = nullptr;
        if (info.GetString("valType", kind))
            param.valType = UiValue::KindFromName(kind);
        else
            param.valType = color ? UiValueKind::UInt : UiValueKind::Float;
        // The default depends on the type just read and is set before the table's own
        // "interpolation" is asked for, so a given one replaces it.
        param.interpolation = int32_t(color ? AnimInterpolation::Color : AnimInterpolation::Linear);
        info.GetInt("interpolation", param.interpolation);
        info.GetInt("layer", param.layer);
        info.GetInt("appearance", param.appearance);
        // Dropped first so that a setter from an earlier load does not live on when the table no
        // longer names one.
        param.setVal.Release();
        info.GetFunction("setVal", param.setVal);
        // This type has no case in ApplyParamValue's switch, so without a setter its values would
        // have no effect.
        if (param.type == int32_t(AnimParamType::ScriptOnly) && !param.setVal) ok = false;
    }
}

// Gives the owner an "animations" table and an entry of the prototype's name where it has none,
// fills new ones from the prototype through script, then loads the entry. An entry the owner
// already has is left as it is. Owner handle and index are not set here, and PostInit refuses
// while either is -1.
bool Animation::InheritFromPrototype(const Animation& prototype, Wnd& prototypeWnd, Wnd& owner) {
    ScriptServer& server = GetScriptServer();
    ScriptDict ui;
    ScriptDict* ownerTable = owner.GetScriptTable();
    if (!server.GetGlobals().GetTable("UI", ui) || !ownerTable || !*ownerTable) return false;
    ScriptDict deepInherit;
    ui.GetFunction("DeepInherit", deepInherit);

    // Runs UI.DeepInherit(UI, to, from) when the script has it.
    const auto inherit = [&](const ScriptDict& to, const ScriptDict& from) {
        // A script without DeepInherit counts as success; the new tables then stay as they were
        // created.
        if (!deepInherit) return true;
        ScriptDict fn = deepInherit;
        if (!fn.BeginCall()) return false;
        fn.PushArgTable(ui);
        fn.PushArgTable(to);
        fn.PushArgTable(from);
        return fn.EndCall();
    };

    ScriptDict animations;
    if (!ownerTable->GetTableRaw("animations", animations)) {
        ScriptDict* protoTable = prototypeWnd.GetScriptTable();
        ScriptDict protoAnimations;
        if (!protoTable || !protoTable->GetTableRaw("animations", protoAnimations)) return false;
        animations = ScriptDict(server.GetState());
        ownerTable->SetTable("animations", animations);
        if (!inherit(animations, protoAnimations)) return false;
    }
    ScriptDict entry;
    if (!animations.GetTableRaw(prototype.GetName(), entry)) {
        entry = ScriptDict(server.GetState());
        animations.SetTable(prototype.GetName(), entry);
        if (!inherit(entry, prototype.m_defTable)) return false;
    }
    // Read back after the script has run, so that Load gets the table now stored under the name.
    animations.GetTable(prototype.GetName(), entry);
    return Load(prototype.GetName(), entry);
}

bool Animation::PostInit() {
    if (m_ownerHandle == -1 || m_index == -1) return false;
    // The flag is shared and outlives the object. A local copy is the one thing that can still be
    // read if the hook destroys the animation, and the same pattern guards the other script calls
    // below.
    const std::shared_ptr<bool> alive = m_alive;
    CallHook(m_onInit);
    if (!*alive) return false;
    // Sized after onInit, since that hook may add or clear keys. Until m_initialised is set at the
    // end, Start, Stop and Update do nothing.
    ResizeCaches();
    ResetCursors();
    if (!m_lengthFunc) ConvertKeyTimes();
    m_initialised = true;
    return true;
}

void Animation::ResizeCaches() {
    // Keeps the three arrays in step: one cached value for each key and one cursor for each track.
    // Existing entries keep their contents; a new cursor is -1, meaning that no key has been
    // applied yet.
    m_valueCache.resize(m_params.size());
    for (size_t p = 0; p < m_params.size(); ++p) m_valueCache[p].resize(size_t(m_params[p].keys.Size()));
    m_curKeys.resize(m_params.size(), -1);
}

void Animation::ResetCursors() {
    std::fill(m_curKeys.begin(), m_curKeys.end(), -1);
}

// --- Playing ---------------------------------------------------------------------------------------

void Animation::Start(float fraction) {
    // The steps depend on each other. Time functions run first, so a length function can use
    // GetLengthToFit; seconds become fractions once the length is known; keys are sorted by those
    // fractions; values come last, as they are cached by sorted position. Script may run in
    // several steps, hence the repeated alive tests.
    if (!m_initialised || m_playing) return;
    const std::shared_ptr<bool> alive = m_alive;
    if (m_onStart) {
        if (!GetOwner()) return;
        CallHook(m_onStart);
        // The hook may have ended the owner or started this animation.
        if (!*alive || m_playing) return;
    }
    // While this is set, a new length or new keys only mark the times as out of date, so the
    // conversion below runs once for all changes.
    m_inDynamicInit = true;
    RecalcTimes();
    if (!*alive) return;
    RecalcLength();
    if (!*alive) return;
    m_inDynamicInit = false;
    if (m_timesDirty) ConvertKeyTimes();
    SortKeys();
    RecalcKeys();
    if (!*alive || m_playing) return;
    // The starting point is a part of the length: 0.5 of a 4 second animation starts at 2 seconds.
    m_time = m_length * fraction;
    m_playing = true;
    // Applies the values at the starting point at once, along with actions due by then, instead of
    // waiting for the next frame.
    Update(0.0f);
}

void Animation::Stop() {
    if (!m_initialised || !m_playing) return;
    m_time = 0.0f;
    ResetCursors();
    m_lastAction = -1;
    // Cleared before the hook runs, so a Stop called from inside onStop returns at its first test,
    // and a Start called there is not undone afterwards.
    m_playing = false;
    const int32_t owner = m_ownerHandle;
    UiValue id;
    id.SetInt(m_index);
    CallHook(m_onStop);
    // The hook may have ended the owner, and this animation with it: only
    // locals from here on.
    // An animation never bound has no owner to tell (-1 would reach every
    // window).
    UiManager* manager = UiManager::Get();
    if (!manager || owner == kUiNoHandle) return;
    manager->SendUiEvent(kWndEvAnimationStop, kUiNoHandle, owner, kUiDeliverImmediate, id, UiValue());
    manager->SendUiEvent(kWndEvAfterAnimationStop, kUiNoHandle, owner, kUiDeliverNextFrame, id, UiValue());
}

void Animation::Update(float dt) {
    if (!m_initialised || !m_playing || !GetOwner()) return;
    const std::shared_ptr<bool> alive = m_alive;
    m_time += dt;
    // Without a positive length the animation counts as finished at once: a single run applies its
    // final values and stops in this same call.
    float t = m_length > 0.0f ? m_time / m_length : 1.0f;
    // Keeps the overshoot: with length 2 and m_time 4.5, t goes from 2.25 to 0.25 and m_time to
    // 0.5. The cursors and the last action are reset so that step tracks and actions work again in
    // the new cycle.
    if (t >= 1.0f && m_loop) {
        t = t - std::floor(t);
        m_time = t * m_length;
        m_lastAction = -1;
        ResetCursors();
    }
    // Actions come before values, so what an action changes on the window can be overwritten by
    // the tracks in the same update. An action may also stop or destroy the animation, which ends
    // the update here.
    FireActions(t);
    if (!*alive || !m_playing) return;
    // The size is read anew on each turn because a setter called by UpdateParam is script and may
    // have changed the tracks.
    for (int32_t p = 0; p < int32_t(m_params.size()); ++p) {
        if (!m_params[size_t(p)].enabled) continue;
        UpdateParam(p, t);
        if (!*alive || !m_playing) return;
    }
    if (m_onUpdate) {
        Wnd* owner = GetOwner();
        ScriptDict fn = m_onUpdate;
        if (owner && BeginScriptCall(fn, *owner)) {
            fn.PushArgFloat(dt);
            fn.EndCall();
        }
        if (!*alive) return;
    }
    // Stops after the last values and onUpdate have been handled, so the final key is applied. A
    // looped animation does not get here with t at 1, as it was wrapped above.
    if (m_playing && t >= 1.0f) Stop();
}

void Animation::FireActions(float t) {
    if (m_actions.Empty() || !GetOwner()) return;
    int32_t prev = -1;
    int32_t next = -1;
    m_actions.FindInterval(t, prev, next);
    // prev is the latest action due; when it has already run there is nothing new.
    if (prev == -1 || prev == m_lastAction) return;
    const std::shared_ptr<bool> alive = m_alive;
    // Runs every action passed since the last update, so a long frame does not lose any: with
    // actions at 0.1, 0.2 and 0.6 and none run yet, t = 0.5 runs the first two in order.
    for (int32_t i = m_lastAction + 1; i <= prev; ++i) {
        Wnd* owner = GetOwner();
        if (!owner || i < 0 || i >= m_actions.Size()) break;
        ScriptDict fn = m_actions[i].valueFunc;
        if (BeginScriptCall(fn, *owner)) fn.EndCall();
        if (!*alive) return;
    }
    // Stop sets the last action back to -1. Storing prev after an action has stopped the animation
    // would undo that, and the next run would leave out its first actions.
    if (m_playing) m_lastAction = prev;
}

void Animation::UpdateParam(int32_t param, float t) {
    const AnimationParam& p = m_params[size_t(param)];
    int32_t prev = -1;
    int32_t next = -1;
    p.keys.FindInterval(t, prev, next);
    // Before a track's first key nothing is applied and the window keeps what it has. The size
    // tests cover caches that no longer match the tracks.
    if (prev == -1 || size_t(param) >= m_valueCache.size() || size_t(param) >= m_curKeys.size()) return;
    const std::vector<UiValue>& cache = m_valueCache[size_t(param)];
    if (size_t(prev) >= cache.size() || (next != -1 && size_t(next) >= cache.size())) return;
    const UiValue value = next == -1 ? cache[size_t(prev)] : InterpolateParam(param, prev, next, t);
    // A step track is applied once per key, when the cursor differs from prev. Other tracks are
    // applied on every update, also while they hold their last key.
    if (p.interpolation == int32_t(AnimInterpolation::Step) && m_curKeys[size_t(param)] == prev) return;
    const std::shared_ptr<bool> alive = m_alive;
    ApplyParamValue(param, value);
    // The setter may have destroyed the animation or cleared its tracks, so the flag and the
    // array's size are tested again before the cursor is written.
    if (!*alive || size_t(param) >= m_curKeys.size()) return;
    m_curKeys[size_t(param)] = prev;
}

UiValue Animation::InterpolateParam(int32_t param, int32_t a, int32_t b, float t) const {
    // Bad indices, and an interpolation that is none of the three handled here, give an empty
    // value.
    if (param < 0 || size_t(param) >= m_params.size() || size_t(param) >= m_valueCache.size()) return {};
    const AnimationParam& p = m_params[size_t(param)];
    const std::vector<UiValue>& cache = m_valueCache[size_t(param)];
    if (a < 0 || b < 0 || size_t(a) >= cache.size() || size_t(b) >= cache.size() || a >= p.keys.Size() ||
        b >= p.keys.Size())
        return {};
    const UiValue& va = cache[size_t(a)];
    const UiValue& vb = cache[size_t(b)];
    if (p.interpolation == int32_t(AnimInterpolation::Step)) return va;
    const float ta = p.keys[a].time;
    const float tb = p.keys[b].time;
    // A position exactly on a key arrives with a and b equal and leaves here, before the division.
    if (std::fabs(tb - ta) <= kMinKeySpan) return va;
    // The part of the way from key a to key b: with 10 at 0.2 and 30 at 0.6, t = 0.3 gives f =
    // 0.25 and a linear value of 15.
    const float f = (t - ta) / (tb - ta);
    if (p.interpolation == int32_t(AnimInterpolation::Linear))
        return UiValue::Add(va, UiValue::Scale(UiValue::Subtract(vb, va), f));
    if (p.interpolation != int32_t(AnimInterpolation::Color)) return {};
    const uint32_t ca = ColorOf(va);
    const uint32_t cb = ColorOf(vb);
    uint32_t packed = 0;
    // Channels are blended one by one so that none borrows from its neighbour. From 0xFF000000 to
    // 0xFF640000 at f = 0.5, the second byte goes from 0 to 50 and the result is 0xFF320000.
    // Fractions are cut off.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const float from = float((ca >> shift) & 0xFFu);
        const float to = float((cb >> shift) & 0xFFu);
        packed |= (uint32_t(int32_t(from + (to - from) * f)) & 0xFFu) << shift;
    }
    UiValue result;
    result.SetUInt(packed);
    return result;
}

void Animation::ApplyParamValue(int32_t param, const UiValue& value) {
    Wnd* owner = GetOwner();
    if (!owner) return;
    const AnimationParam& p = m_params[size_t(param)];
    // A script setter takes the place of the built-in types: whatever the type says, the window is
    // then not changed here. It gets the value and the track's id after the shared arguments, and
    // the id tells apart ranged tracks that share one setter.
    if (p.setVal) {
        ScriptDict fn = p.setVal;
        const int32_t id = p.id;
        if (BeginScriptCall(fn, *owner)) {
            value.PushScriptArgument(fn);
            fn.PushArgInt(id);
            fn.EndCall();
        }
        return;
    }
    // -1 means the appearance the window has at this moment, so the target can change while the
    // animation plays.
    const int32_t appearance = p.appearance == -1 ? owner->GetAppearance() : p.appearance;
    switch (AnimParamType(p.type)) {
    case AnimParamType::Left:
        owner->SetLeft(value.ToFloat());
        break;
    case AnimParamType::Top:
        owner->SetTop(value.ToFloat());
        break;
    case AnimParamType::Width:
        owner->SetWidth(value.ToFloat());
        break;
    case AnimParamType::Height:
        owner->SetHeight(value.ToFloat());
        break;
    case AnimParamType::LayerLeft:
        owner->SetLayerLeft(p.layer, value.ToFloat(), appearance);
        break;
    case AnimParamType::LayerTop:
        owner->SetLayerTop(p.layer, value.ToFloat(), appearance);
        break;
    case AnimParamType::LayerWidth:
        owner->SetLayerWidth(p.layer, value.ToFloat(), appearance);
        break;
    case AnimParamType::LayerHeight:
        owner->SetLayerHeight(p.layer, value.ToFloat(), appearance);
        break;
    case AnimParamType::LayerAlpha: {
        const uint32_t color = owner->GetColor(p.layer, appearance);
        // Replaces the top byte and keeps the colour. Only the low 8 bits of the value survive the
        // shift, so 128 gives 0x80 and 256 gives 0.
        owner->SetColor((color & 0x00FFFFFFu) | (uint32_t(value.ToInt()) << 24), p.layer, appearance);
        break;
    }
    case AnimParamType::LayerColor:
        owner->SetColor(ColorOf(value), p.layer, appearance);
        break;
    case AnimParamType::TextureU0:
        owner->SetTextureU0(value.ToFloat(), p.layer, appearance);
        break;
    case AnimParamType::TextureV0:
        owner->SetTextureV0(value.ToFloat(), p.layer, appearance);
        break;
    case AnimParamType::TextureU1:
        owner->SetTextureU1(value.ToFloat(), p.layer, appearance);
        break;
    case AnimParamType::TextureV1:
        owner->SetTextureV1(value.ToFloat(), p.layer, appearance);
        break;
    default:
        break;
    }
}

// --- Keys, times and length -----------------------------------------------------------------------

void Animation::RecalcKeys() {
    const std::shared_ptr<bool> alive = m_alive;
    // Tracks or keys may have been added since the caches were last sized.
    ResizeCaches();
    for (size_t p = 0; p < m_params.size(); ++p) {
        if (!m_params[p].enabled) continue;
        // Keys are taken in order because each value function receives the value before it: if key
        // 0 gives 5, key 1's function is called with 5. The sizes are part of the condition as
        // such a function may clear the keys.
        for (int32_t k = 0; p < m_params.size() && k < m_params[p].keys.Size(); ++k) {
            if (p >= m_valueCache.size() || size_t(k) >= m_valueCache[p].size()) break;
            const AnimationKey& key = m_params[p].keys[k];
            UiValue result;
            Wnd* owner = GetOwner();
            // Keys outside the cycle do not have their function called; an empty value is stored
            // in their place, so the cache still lines up with the keys.
            if (key.time <= 1.0f && owner) {
                if (key.valueFunc) {
                    // The first key has none before it and gets FLOAT 0 as its previous value.
                    UiValue previous;
                    if (k == 0)
                        previous.SetFloat(0.0f);
                    else
                        previous = m_valueCache[p][size_t(k) - 1];
                    ScriptDict fn = key.valueFunc;
                    const UiValueKind kind = m_params[p].valType;
                    const int32_t id = m_params[p].id;
                    if (BeginScriptCall(fn, *owner)) {
                        previous.PushScriptArgument(fn);
                        fn.PushArgInt(id);
                        result.FromScriptResult(fn, kind);
                    }
                    if (!*alive) return;
                } else {
                    result = key.value;
                }
            }
            // Checked again after the call, since the cache may have shrunk while script was
            // running.
            if (p < m_valueCache.size() && size_t(k) < m_valueCache[p].size())
                m_valueCache[p][size_t(k)] = result;
        }
    }
}

AnimationKeyList* Animation::KeyListOf(int32_t param) {
    // -1 stands for the action list, so RecalcListTimes can handle actions and tracks alike. Null
    // means the track no longer exists.
    if (param == -1) return &m_actions;
    return param >= 0 && size_t(param) < m_params.size() ? &m_params[size_t(param)].keys : nullptr;
}

// Answers false only when the animation was destroyed by a time function and the caller must leave
// at once. A lost owner ends the work too but answers true, as the object is still there.
bool Animation::RecalcListTimes(int32_t param, int32_t id) {
    const std::shared_ptr<bool> alive = m_alive;
    // The list is looked up again after each call: a time function may
    // have cleared the keys.
    for (int32_t k = 0; KeyListOf(param) && k < KeyListOf(param)->Size(); ++k) {
        AnimationKeyList& list = *KeyListOf(param);
        const bool seconds = bool(list[k].timeSecFunc);
        if (!seconds && !list[k].timeFunc) continue;
        // Marked before the call: the new time may need converting and may break the order, so
        // Start converts and sorts again.
        m_timesDirty = true;
        list.SetUnsorted();
        Wnd* owner = GetOwner();
        if (!owner) return true;
        ScriptDict fn = seconds ? list[k].timeSecFunc : list[k].timeFunc;
        float value = 0.0f;
        bool got = false;
        if (BeginScriptCall(fn, *owner)) {
            fn.PushArgInt(id);
            got = fn.EndCallFloat(value);
        }
        if (!*alive) return false;
        AnimationKeyList* after = KeyListOf(param);
        // The result goes into the field its function belongs to, seconds or fraction. When the
        // call fails or the key is gone, nothing is written and the old time stays.
        if (got && after && k < after->Size()) (seconds ? (*after)[k].timeSec : (*after)[k].time) = value;
    }
    return true;
}

void Animation::RecalcTimes() {
    if (!GetOwner()) return;
    for (size_t p = 0; p < m_params.size(); ++p)
        if (m_params[p].enabled && !RecalcListTimes(int32_t(p), m_params[p].id)) return;
    RecalcListTimes(-1, -1);
}

void Animation::RecalcLength() {
    Wnd* owner = GetOwner();
    if (!owner || !m_lengthFunc) return;
    const std::shared_ptr<bool> alive = m_alive;
    ScriptDict fn = m_lengthFunc;
    float length = 0.0f;
    // The flag is tested last, after the call has ended, and before m_length is written.
    if (!BeginScriptCall(fn, *owner) || !fn.EndCallFloat(length) || !*alive) return;
    m_length = length;
    ConvertOrMarkTimes();
}

void Animation::ConvertOrMarkTimes() {
    if (m_inDynamicInit)
        m_timesDirty = true;
    else
        ConvertKeyTimes();
}

void Animation::ConvertKeyTimes() {
    m_timesDirty = false;
    // Without a length there is nothing to divide by: the fractions stay.
    if (!GetOwner() || !(m_length > 0.0f)) return;
    const auto convert = [&](AnimationKeyList& list) {
        // A key at 1.5 seconds in a length of 6 gets the fraction 0.25. Keys given as fractions
        // have a negative timeSec and keep theirs. Dividing anew from the seconds makes the
        // conversion repeatable after each change of length.
        for (int32_t k = 0; k < list.Size(); ++k)
            if (list[k].timeSec >= 0.0f) list[k].time = list[k].timeSec / m_length;
    };
    for (AnimationParam& param : m_params)
        if (param.enabled) convert(param.keys);
    convert(m_actions);
}

void Animation::SortKeys() {
    // Disabled tracks are left alone here as well as in the time and value steps, so a track has
    // to be enabled before Start to be ready for playing.
    for (AnimationParam& param : m_params)
        if (param.enabled && !param.keys.IsSorted() && !param.keys.Empty()) param.keys.Sort();
    if (!m_actions.IsSorted() && !m_actions.Empty()) m_actions.Sort();
}

// The latest key time in seconds among enabled tracks and actions: for 0.5, 2 and 1.25 it is 2.
// Keys given as fractions do not count, and without any in seconds the answer is 0.
float Animation::GetLengthToFit() const {
    float longest = 0.0f;
    for (const AnimationParam& param : m_params)
        if (param.enabled)
            for (int32_t k = 0; k < param.keys.Size(); ++k)
                longest = std::max(longest, param.keys[k].timeSec);
    for (int32_t k = 0; k < m_actions.Size(); ++k) longest = std::max(longest, m_actions[k].timeSec);
    return longest;
}

void Animation::AddKeys(const char* field, float offset, int32_t first, int32_t last) {
    Wnd* owner = GetOwner();
    // Refused while playing, because Update works with indices into the tracks and caches that
    // this would change.
    if (m_playing || !owner) return;
    ScriptDict* table = owner->GetScriptTable();
    ScriptDict animations;
    ScriptDict entry;
    // Reads from the owner's present "animations" entry of this name and not from the table kept
    // by Load, so keys that script has put there since are found.
    if (!table || !table->GetTable("animations", animations) || !animations.GetTable(GetName(), entry))
        return;
    LoadKeys(entry, field, offset, first, last);
    ResizeCaches();
    // With a length function the conversion waits for RecalcLength, as the length at hand may be
    // out of date.
    if (!m_lengthFunc) ConvertOrMarkTimes();
}

void Animation::ClearKeys() {
    if (m_playing) return;
    // Tracks, cursors and cached values go together, since they are matched by index. Length,
    // hooks and loop setting stay.
    m_params.clear();
    m_curKeys.clear();
    m_valueCache.clear();
    m_actions.Clear();
}

void Animation::ClearKeysById(int32_t first, int32_t last) {
    if (m_playing) return;
    std::vector<AnimationParam> kept;
    std::vector<std::vector<UiValue>> cache;
    for (size_t p = 0; p < m_params.size(); ++p) {
        // The range includes both ends: from the ids -1, 1, 2 and 3 the range 1 to 2 leaves -1 and
        // 3. Actions are not touched.
        if (m_params[p].id >= first && m_params[p].id <= last) continue;
        kept.push_back(std::move(m_params[p]));
        // The cached values move along with their track, so the two arrays still match after the
        // gaps have closed.
        cache.push_back(p < m_valueCache.size() ? std::move(m_valueCache[p]) : std::vector<UiValue>());
    }
    m_params = std::move(kept);
    m_valueCache = std::move(cache);
    m_curKeys.assign(m_params.size(), -1);
    ResizeCaches();
}

void Animation::ActivateKeys(int32_t first, int32_t last, bool exclusive) {
    if (m_playing) return;
    // The exclusive form turns off every track outside the range, plain ones with id -1 included;
    // otherwise those keep their state.
    for (AnimationParam& param : m_params) {
        if (param.id >= first && param.id <= last)
            param.enabled = true;
        else if (exclusive)
            param.enabled = false;
    }
}

void Animation::DeactivateKeys(int32_t first, int32_t last) {
    // Allowed while playing, unlike activation: Update simply skips the track from then on, and
    // the window keeps the last value applied.
    for (AnimationParam& param : m_params)
        if (param.id >= first && param.id <= last) param.enabled = false;
}

void Animation::SetLength(float length) {
    // Keys given in seconds keep their seconds and get new fractions. With a length function this
    // value lasts until RecalcLength next succeeds.
    m_length = length;
    if (!m_lengthFunc) ConvertOrMarkTimes();
}

void Animation::EndDynamicInit() {
    // Does nothing unless a dynamic init is open. Closing it makes up for the conversion that was
    // put off meanwhile, except with a length function, where Start does it once the length is
    // known.
    if (!m_inDynamicInit) return;
    m_inDynamicInit = false;
    if (!m_lengthFunc) ConvertKeyTimes();
}

// --- Script class ------------------------------------------------------------------------------------

namespace {

// Argument 0 is the animation itself, so a method's own arguments start at 1. The wrappers below
// test the answer for null and then do nothing or push a fallback such as false, 0 or -1; they
// return the number of results pushed.
Animation* AnimationSelf(IScriptMethodCall& call) {
    return static_cast<Animation*>(call.GetObject(0, Animation::s_classInfo));
}

int AnimStop(IScriptMethodCall& call) {
    if (Animation* self = AnimationSelf(call)) self->Stop();
    return 0;
}
int AnimIsPlaying(IScriptMethodCall& call) {
    Animation* self = AnimationSelf(call);
    call.PushBool(self && self->IsPlaying());
    return 1;
}
int AnimUpdate(IScriptMethodCall& call) {
    Animation* self = AnimationSelf(call);
    const float dt = call.GetFloat(1);
    if (self) self->Update(dt);
    return 0;
}
int AnimGetName(IScriptMethodCall& call) {
    Animation* self = AnimationSelf(call);
    call.PushString(self ? self->GetName() : nullptr);
    return 1;
}
int AnimIsLooped(IScriptMethodCall& call) {
    Animation* self = AnimationSelf(call);
    call.PushBool(self && self->IsLooped());
    return 1;
}
int AnimEnable(IScriptMethodCall& call) {
    Animation* self = AnimationSelf(call);
    const bool enable = call.GetBool(1);
    if (!self) return 0;
    // The new state is set before Stop, so the onStop hook already sees it. A playing animation is
    // stopped either way, also when it is being enabled.
    self->SetEnabled(enable);
    if (self->IsPlaying()) self->Stop();
    return 0;
}
int AnimIsEnabled(IScriptMethodCall& call) {
    Animation* self = AnimationSelf(call);
    call.PushBool(self && self->IsEnabled());
    return 1;
}
int AnimGetLength(IScriptMethodCall& call) {
    Animation* self = AnimationSelf(call);
    call.PushFloat(self ? self->GetLength() : 0.0f);
    return 1;
}
int AnimRecalcLength(IScriptMethodCall& call) {
    if (Animation* self = AnimationSelf(call)) self->RecalcLength();
    return 0;
}
int AnimSetLength(IScriptMethodCall& call) {
    Animation* self = AnimationSelf(call);
    const float length = call.GetFloat(1);
    if (self) self->SetLength(length);
    return 0;
}
int AnimGetLengthToFit(IScriptMethodCall& call) {
    Animation* self = AnimationSelf(call);
    call.PushFloat(self ? self->GetLengthToFit() : 0.0f);
    return 1;
}
int AnimRecalcKeys(IScriptMethodCall& call) {
    if (Animation* self = AnimationSelf(call)) self->RecalcKeys();
    return 0;
}
int AnimRecalcTimes(IScriptMethodCall& call) {
    if (Animation* self = AnimationSelf(call)) self->RecalcTimes();
    return 0;
}
int AnimAddKeys(IScriptMethodCall& call) {
    Animation* self = AnimationSelf(call);
    const char* text = call.GetString(1);
    // Copied so that the name does not depend on the call's own string while the keys are loaded;
    // a null becomes an empty field name.
    const std::string field = text ? text : "";
    const float offset = call.GetFloat(2);
    // The range takes the same form as in LoadKeys: -1 for both loads plain keys, anything else
    // one track per id.
    const int32_t first = call.GetInt(3);
    const int32_t last = call.GetInt(4);
    if (self) self->AddKeys(field.c_str(), offset, first, last);
    return 0;
}
int AnimClearKeys(IScriptMethodCall& call) {
    if (Animation* self = AnimationSelf(call)) self->ClearKeys();
    return 0;
}
int AnimClearKeysById(IScriptMethodCall& call) {
    Animation* self = AnimationSelf(call);
    const int32_t first = call.GetInt(1);
    const int32_t last = call.GetInt(2);
    if (self) self->ClearKeysById(first, last);
    return 0;
}
int AnimActivateKeys(IScriptMethodCall& call) {
    Animation* self = AnimationSelf(call);
    const int32_t first = call.GetInt(1);
    const int32_t last = call.GetInt(2);
    // Decides whether tracks outside the range are switched off or left as they are.
    const bool exclusive = call.GetBool(3);
    if (self) self->ActivateKeys(first, last, exclusive);
    return 0;
}
int AnimDeactivateKeys(IScriptMethodCall& call) {
    Animation* self = AnimationSelf(call);
    const int32_t first = call.GetInt(1);
    const int32_t last = call.GetInt(2);
    if (self) self->DeactivateKeys(first, last);
    return 0;
}
int AnimGetId(IScriptMethodCall& call) {
    Animation* self = AnimationSelf(call);
    call.PushInt(self ? self->GetId() : -1);
    return 1;
}
int AnimBeginDynamicInit(IScriptMethodCall& call) {
    // Opens a stretch in which changes to length and keys do not convert times one by one; script
    // has to close it with EndDynamicInit.
    if (Animation* self = AnimationSelf(call)) self->BeginDynamicInit();
    return 0;
}
int AnimEndDynamicInit(IScriptMethodCall& call) {
    if (Animation* self = AnimationSelf(call)) self->EndDynamicInit();
    return 0;
}
int AnimIsGameTimeRelated(IScriptMethodCall& call) {
    Animation* self = AnimationSelf(call);
    call.PushBool(self && self->IsGameTimeRelated());
    return 1;
}

// These names are what scripts call, so renaming one breaks them. Start has no entry here. The
// pair of nulls marks the end and must stay last.
const ScriptExportEntry s_animationExports[] = {
    {"Stop", &AnimStop},
    {"IsPlaying", &AnimIsPlaying},
    {"Update", &AnimUpdate},
    {"GetName", &AnimGetName},
    {"IsLooped", &AnimIsLooped},
    {"Enable", &AnimEnable},
    {"IsEnabled", &AnimIsEnabled},
    {"GetLength", &AnimGetLength},
    {"RecalcLength", &AnimRecalcLength},
    {"SetLength", &AnimSetLength},
    {"GetLengthToFit", &AnimGetLengthToFit},
    {"RecalcKeys", &AnimRecalcKeys},
    {"RecalcTimes", &AnimRecalcTimes},
    {"AddKeys", &AnimAddKeys},
    {"ClearKeys", &AnimClearKeys},
    {"ClearKeysById", &AnimClearKeysById},
    {"ActivateKeys", &AnimActivateKeys},
    {"DeactivateKeys", &AnimDeactivateKeys},
    {"GetId", &AnimGetId},
    {"BeginDynamicInit", &AnimBeginDynamicInit},
    {"EndDynamicInit", &AnimEndDynamicInit},
    {"IsGameTimeRelated", &AnimIsGameTimeRelated},
    {nullptr, nullptr},
};

} // namespace

KYV_IMPLEMENT_CLASS(Animation, kyvUnk, s_animationExports)

} // namespace kyv
