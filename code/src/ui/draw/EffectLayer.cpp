// Effect layers: an owned effects pool, the effects made from the layer's
// description when the owning window finishes loading, and the script
// methods.
#include "script/ScriptCall.h"
#include "ui/UiHelpers.h"
#include "ui/UiManager.h"
#include "ui/draw/WndLayer.h"
#include "ui/fx/Effect.h"
#include "ui/fx/EffectsPool.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

namespace {

// The handle of the window a link's "wnd" path names (the table at the path
// holds the window under "w"), or -1.
int32_t LinkedWndHandle(const char* path) {
    // Goes from path to table, from the table's "w" to an object, and from that to a window. A
    // failure at any step gives the same kUiNoHandle, which LinkEffect takes as a refused link.
    ScriptDict table;
    if (!GetScriptTableByPath(path, table)) return kUiNoHandle;
    kyvUnk* object = nullptr;
    if (!table.GetObject("w", object)) return kUiNoHandle;
    const Wnd* window = KyvCast<Wnd>(object);
    return window ? window->GetHandle() : kUiNoHandle;
}

// A link's "layer": a number, or "path.key" naming a number in a table.
bool ReadLinkLayer(const ScriptDict& link, int32_t& out) {
    switch (link.GetValueType("layer")) {
    case ScriptValueType::Number:
        return link.GetInt("layer", out);
    case ScriptValueType::String: {
        const char* text = nullptr;
        if (!link.GetString("layer", text)) return false;
        FixedString<1023> path;
        FixedString<1023> key;
        // For example "a.b.depth" is looked up as the number "depth" in the table at "a.b".
        SplitPathAtLastDot(text, path, key);
        ScriptDict table;
        if (key.IsEmpty() || !GetScriptTableByPath(path.c_str(), table)) return false;
        return table.GetValueType(key.c_str()) == ScriptValueType::Number && table.GetInt(key.c_str(), out);
    }
    // Nil does not arrive from LinkEffect, which handles a missing layer itself; other kinds of
    // value make the link malformed.
    default:
        return false;
    }
}

// One link of an effect description; false when it is malformed or refused.
bool LinkEffect(Effect& effect, const ScriptDict& link, int32_t owner) {
    const char* text = nullptr;
    if (!link.GetString("objName", text)) return false;
    // Copied at once because text is used again for the "wnd" path, while both strings are needed
    // until the link is made.
    const FixedString<59> objName(text);
    // Script numbers come as doubles. They go through int64_t before uint32_t because converting a
    // negative double straight to an unsigned type is undefined in C++; this way -1 becomes
    // 0xffffffff.
    double flags = 0.0;
    if (!link.GetNumber("animParams", flags)) return false;

    // A link without "wnd" targets the window that owns the layer. A "wnd" that is present but
    // leads nowhere fails the link rather than falling back to the owner.
    int32_t window = owner;
    if (link.GetValueType("wnd") != ScriptValueType::Nil) {
        if (!link.GetString("wnd", text)) return false;
        const FixedString<1023> path(text);
        window = LinkedWndHandle(path.c_str());
        if (window == kUiNoHandle) return false;
    }
    // Without a layer the effect is linked to the window as a whole; an unreadable layer is a
    // failure, not a link to the window.
    if (link.GetValueType("layer") == ScriptValueType::Nil)
        return effect.LinkWnd(window, objName.c_str(), uint32_t(int64_t(flags)));
    int32_t layer = -1;
    if (!ReadLinkLayer(link, layer)) return false;
    return effect.LinkLayer(window, layer, objName.c_str(), uint32_t(int64_t(flags)));
}

} // namespace

// The pool exists from construction on but gets its effects only in PostLoad.
EffectLayer::EffectLayer() : WndLayer(kTypeEffect), m_effectsPool(new EffectsPool()) {
    SetClass(&s_classInfo);
}

EffectLayer::~EffectLayer() {
    // Each layer owns its own pool; CopyFrom never hands one over, so it is destroyed just once.
    kyvUnk::Destroy(m_effectsPool);
}

void EffectLayer::Draw(const LayerDrawRects& rects) {
    (void)rects;
    // The effects are drawn without the layer's rectangles; their position comes through
    // SetEffectsPos and their links.
    if (m_effectsPool) m_effectsPool->Render();
}

bool EffectLayer::Load(const ScriptDict& desc, bool stretch) {
    if (!WndLayer::Load(desc, stretch)) return false;
    bool flag = false;
    // A flag is assigned only when its key could be read, so otherwise the member keeps its
    // current value.
    if (desc.GetBool("updatable", flag)) m_updatable = flag;
    if (desc.GetBool("main", flag)) m_main = flag;
    ScriptDict effects;
    // Only the description is kept here. The effects are made in PostLoad, which needs the owner's
    // handle for them.
    if (desc.GetTable("effects", effects)) m_effects = effects;
    return true;
}

bool EffectLayer::CopyFrom(const WndLayer* other) {
    if (!WndLayer::CopyFrom(other)) return false;
    const EffectLayer* source = KyvCast<EffectLayer>(other);
    if (!source) return false;
    m_updatable = source->m_updatable;
    m_main = source->m_main;
    // Copies the description, not the running effects: the copy makes its own set when its
    // PostLoad runs.
    m_effects = source->m_effects;
    return true;
}

bool EffectLayer::PostLoad() {
    const Wnd* owner = GetOwnerWnd();
    // Prototype windows are templates: their copies play the effects.
    if (owner && owner->IsPrototype()) return true;
    if (!m_effects.IsValid()) return true;
    if (!m_effectsPool) return false;
    // Emptying the pool first makes a repeated PostLoad rebuild the effects instead of adding a
    // second set.
    m_effectsPool->Clear();

    bool ok = true;
    const int32_t count = m_effects.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        ScriptDict entry;
        const char* text = nullptr;
        // A bad entry only marks the result as failed; the entries after it are still made.
        if (!m_effects.GetTableAt(i, entry) || !entry.GetString("defName", text)) {
            ok = false;
            continue;
        }
        const FixedString<59> defName(text);
        Effect* effect = m_effectsPool->AddEffect(defName.c_str(), m_ownerHandle);
        if (!effect) {
            ok = false;
            continue;
        }
        ScriptDict links;
        if (entry.GetTable("links", links)) {
            const int32_t linkCount = links.GetSize();
            for (int32_t j = 0; j < linkCount; ++j) {
                ScriptDict link;
                // An effect stays in the pool even if some of its links are refused, and the
                // remaining links are still tried.
                if (!links.GetTableAt(j, link) || !LinkEffect(*effect, link, m_ownerHandle)) ok = false;
            }
        }
        // Started last, once the effect has its links. The animation is optional, and a failed
        // start does not remove the effect.
        if (entry.GetString("defaultAnimation", text)) {
            const FixedString<59> animation(text);
            if (!effect->StartAnimation(animation.c_str(), 1.0f)) ok = false;
        }
    }
    return ok;
}

void EffectLayer::Update(float frameTime) {
    // The updatable flag is not tested here; honouring it is left to whoever calls Update.
    if (m_effectsPool) m_effectsPool->Update(frameTime);
}

void EffectLayer::SetEffectsPos(float x, float y) {
    if (m_effectsPool) m_effectsPool->FollowWindowPos(x, y);
}

namespace {

EffectLayer* SelfEffect(IScriptMethodCall& call) {
    return static_cast<EffectLayer*>(call.GetObject(0, EffectLayer::s_classInfo));
}

int EffectGetEffectsPool(IScriptMethodCall& call) {
    EffectLayer* self = SelfEffect(call);
    call.PushObject(self ? self->GetEffectsPool() : nullptr);
    return 1;
}

int EffectIsUpdatable(IScriptMethodCall& call) {
    EffectLayer* self = SelfEffect(call);
    call.PushBool(self && self->IsUpdatable());
    return 1;
}

int EffectSetUpdatable(IScriptMethodCall& call) {
    // With no layer as argument 0 the setters do nothing, while the getters still push one result,
    // null or false.
    if (EffectLayer* self = SelfEffect(call)) self->SetUpdatable(call.GetBool(1));
    return 0;
}

int EffectIsMain(IScriptMethodCall& call) {
    EffectLayer* self = SelfEffect(call);
    call.PushBool(self && self->IsMain());
    return 1;
}

int EffectSetMain(IScriptMethodCall& call) {
    if (EffectLayer* self = SelfEffect(call)) self->SetMain(call.GetBool(1));
    return 0;
}

const ScriptExportEntry s_effectLayerExports[] = {
    {"GetEffectsPool", &EffectGetEffectsPool},
    {"IsUpdatable", &EffectIsUpdatable},
    {"SetUpdatable", &EffectSetUpdatable},
    {"IsMain", &EffectIsMain},
    {"SetMain", &EffectSetMain},
    {nullptr, nullptr},
};

} // namespace

KYV_IMPLEMENT_CLASS(EffectLayer, WndLayer, s_effectLayerExports)

} // namespace kyv
