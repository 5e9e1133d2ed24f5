// Window descriptions: loading a window from its script table (LoadFromDef,
// PostLoad), binding the table (SetScriptTable), prototypes
// (InitFromPrototype and the look-ups along the prototype chain), tables for
// windows made in code, and the aspect variants of descriptions.
//
// A description is the table "def" of the window's script table:
//   className, uiHandle   read by the UI manager when it creates the window
//   prototype             name of a PROTOTYPE resource copied first
//   props, props_<aspect> property values by name; the aspect variant wins
//   stretch               "props" are laid out for a 4:3 screen
//   layers, sounds        the window's layers and sounds
//   children              dotted names of the children's tables, in order
// and "animations" sits at the window table's own level. Loading runs every
// step and answers false when any failed; the window keeps what did load.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/Cvar.h"
#include "core/StringUtils.h"
#include "script/ScriptServer.h"
#include "ui/UiManager.h"
#include "ui/UiScriptCallbacks.h"
#include "ui/UiSound.h"
#include "ui/draw/WndLayer.h"
#include "ui/wnd/Animation.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

namespace {

// A description whose children nest deeper than this (a table that lists
// itself among its children, directly or further down) stops loading there.
constexpr int32_t kMaxDescriptionDepth = 64;
// Prototype chains are followed at most this far (a prototype that names
// itself would otherwise never end).
constexpr int32_t kMaxPrototypeChain = 64;
// Property keys are read up to this many characters.
constexpr uint32_t kMaxPropertyKey = 32;

// The nesting of LoadFromDef calls (children load inside their parent's).
int32_t s_loadDepth = 0;

struct LoadDepthScope {
    LoadDepthScope() { ++s_loadDepth; }
    ~LoadDepthScope() { --s_loadDepth; }
    LoadDepthScope(const LoadDepthScope&) = delete;
    LoadDepthScope& operator=(const LoadDepthScope&) = delete;
};

float DisplayWidth() {
    return CvarFloatOr("r_width", kUiScreenWidth);
}
float DisplayHeight() {
    return CvarFloatOr("r_height", kUiScreenHeight);
}


bool Near(float a, float b) {
    return std::fabs(a - b) <= 0.01f;
}

Wnd* AsWnd(UiObj* object) {
    return KyvCast<Wnd>(object);
}

Wnd* ResolveWnd(int32_t handle) {
    UiManager* ui = UiManager::Get();
    return ui ? AsWnd(ui->GetUiObjByHandle(handle)) : nullptr;
}

// One key of a property table read out before anything is applied: applying
// may run scripts, which must not change a table while it is walked.
struct PropertyEntry {
    FixedString<kMaxPropertyKey> key;
    UiValue value;
    bool converted = false;
};

void ReadPropertyEntries(const ScriptDict& table, std::vector<PropertyEntry>& out) {
    ScriptDictIterator walk(table);
    if (!walk.Begin()) return;
    do {
        // String and number keys; the others are skipped.
        const char* key = nullptr;
        if (!walk.GetKeyString(key)) continue;
        PropertyEntry& entry = out.emplace_back();
        entry.key = key;
        entry.converted = entry.value.FromScriptValue(walk);
    } while (walk.Next());
    walk.End();
}

bool HasKey(const std::vector<PropertyEntry>& entries, const FixedString<kMaxPropertyKey>& key) {
    for (const PropertyEntry& entry : entries)
        if (entry.key == key) return true;
    return false;
}

// The description table of a copied child, beside the window's own table:
// "<path>.<key>_<child name>", its def naming the prototype child.
void GiveCopiedChildTable(Wnd& window, Wnd& copy, const Wnd& source) {
    if (!window.GetScriptTable()->IsValid()) return;
    FixedString<1023> path("UI");
    FixedString<1023> key;
    SplitPathAtLastDot(window.GetScriptTableName(), path, key);
    if (key.IsEmpty()) return;
    ScriptDict parent;
    if (!GetScriptTableByPath(path.c_str(), parent)) return;
    FixedString<1023> childKey(key);
    childKey.Append("_");
    childKey.Append(source.GetName());

    ScriptServer& server = GetScriptServer();
    ScriptDict def(server.GetState());
    def.SetInt("hPrototype", source.GetHandle());
    ScriptDict table(server.GetState());
    table.SetTable("def", def);
    parent.SetTable(childKey.c_str(), table);

    FixedString<1023> childPath(path);
    childPath.Append(".");
    childPath.Append(childKey);
    copy.SetScriptTable(childPath.c_str());
}

// Applies one table's entries with the reference size; the keys that skip
// holds are left out. False when a value did not convert, a name is unknown
// or a property refused its value; the other keys are applied all the same.
bool ApplyProperties(Wnd& window, const std::vector<PropertyEntry>& entries,
                     const std::vector<PropertyEntry>* skip, float refWidth, float refHeight) {
    bool ok = true;
    for (const PropertyEntry& entry : entries) {
        if (skip && HasKey(*skip, entry.key)) continue;
        // "...Abs": the value is in virtual-screen units already.
        FixedString<kMaxPropertyKey> propertyName(entry.key);
        float width = refWidth;
        float height = refHeight;
        const char* key = entry.key.c_str();
        if (entry.key.Length() >= 3) {
            const char* abs = nullptr;
            for (const char* at = std::strstr(key, "Abs"); at; at = std::strstr(at + 1, "Abs")) abs = at;
            if (abs) {
                propertyName = FixedString<kMaxPropertyKey>(key, abs);
                width = kUiScreenWidth;
                height = kUiScreenHeight;
            }
        }
        if (!entry.converted) {
            ok = false;
            continue;
        }
        const int32_t id = window.GetPropertyIdByName(propertyName.c_str());
        if (id < 0 || !window.SetProperty(id, entry.value, width, height)) ok = false;
    }
    return ok;
}

// The aspect variant first, then the general table's keys the variant does
// not have.
bool ReadProperties(Wnd& window, const ScriptDict& aspect, const ScriptDict& general, bool stretch) {
    float refWidth = 0.0f;
    float refHeight = 0.0f;
    NearestReferenceScreen(DisplayAspectRatio(), refWidth, refHeight);

    std::vector<PropertyEntry> aspectEntries;
    std::vector<PropertyEntry> generalEntries;
    ReadPropertyEntries(aspect, aspectEntries);
    ReadPropertyEntries(general, generalEntries);

    bool ok = ApplyProperties(window, aspectEntries, nullptr, refWidth, refHeight);
    // "stretch": the general values are laid out for 4:3 (1280 x 960).
    if (stretch) {
        refWidth = 1280.0f;
        refHeight = 960.0f;
    }
    ok = ApplyProperties(window, generalEntries, &aspectEntries, refWidth, refHeight) && ok;
    return ok;
}

// The layer array of one appearance: the layers table itself with one
// appearance, else the array under the appearance's name.
bool GetAppearanceLayers(const Wnd& window, const ScriptDict& layers, int32_t appearance, ScriptDict& out) {
    if (window.GetNumAppearances() == 1) {
        out = layers;
        return true;
    }
    const char* name = window.GetAppearanceName(appearance);
    return name && layers.GetTable(name, out);
}

// Deletes the layers at index count and beyond; the list ends at count.
void TruncateLayerList(std::vector<WndLayer*>& list, size_t count) {
    for (size_t i = count; i < list.size(); ++i) delete list[i];
    if (list.size() > count) list.resize(count);
}

// Appearance 0 has a layer at every index; the appearances between it and
// the last one have layers of appearance 0's types where they have any.
bool CheckLayerLists(const Wnd& window) {
    const std::vector<WndLayer*>* first = window.GetLayerList(0);
    if (!first || first->empty()) return false;
    for (const WndLayer* layer : *first)
        if (!layer) return false;
    for (int32_t a = 1; a < window.GetNumAppearances() - 1; ++a) {
        const std::vector<WndLayer*>* list = window.GetLayerList(a);
        if (!list) continue;
        for (size_t i = 0; i < list->size() && i < first->size(); ++i)
            if ((*list)[i] && (*list)[i]->GetLayerType() != (*first)[i]->GetLayerType()) return false;
    }
    return true;
}

bool ReadLayers(Wnd& window, const ScriptDict& layers, bool stretch) {
    bool ok = true;
    int32_t count = -1;
    if (layers.GetValueType("numLayers") != ScriptValueType::Nil && (!layers.GetInt("numLayers", count) || count < 0)) {
        count = -1;
        ok = false;
    }
    const Wnd* prototype = window.GetPrototypeWnd();

    for (int32_t a = 0; a < window.GetNumAppearances(); ++a) {
        ScriptDict array;
        if (!GetAppearanceLayers(window, layers, a, array)) continue;
        std::vector<WndLayer*>* list = window.GetLayerList(a);
        if (!list) {
            ok = false;
            continue;
        }
        const int32_t entries = array.GetSize();
        if (count < 0) {
            count = entries;
            if (prototype && prototype->GetNumLayers() > count) count = prototype->GetNumLayers();
        }
        if (list->size() < size_t(count)) list->resize(size_t(count), nullptr);

        int32_t index = -1;
        for (int32_t i = 0; i < entries; ++i) {
            ScriptDict entry;
            if (!array.GetTableAt(i, entry)) {
                ++index;
                ok = false;
                continue;
            }
            int32_t id = 0;
            index = entry.GetInt("id", id) ? id : index + 1;
            if (index < 0 || index >= count) {
                ok = false;
                continue;
            }
            WndLayer*& slot = (*list)[size_t(index)];
            int32_t type = 0;
            const bool hasType = entry.GetInt("layerType", type);
            if (slot && hasType && type != slot->GetLayerType()) {
                delete slot;
                slot = nullptr;
            }
            if (!slot) slot = hasType ? window.CreateLayer(type) : nullptr;
            if (!slot) {
                ok = false;
                continue;
            }
            if (!slot->Load(entry, stretch)) ok = false;
        }
    }

    // Layers beyond the new count go; the lists end at it.
    if (count < 0) count = 0;
    for (int32_t a = 0; a < window.GetNumLayerLists(); ++a)
        if (std::vector<WndLayer*>* list = window.GetLayerList(a)) TruncateLayerList(*list, size_t(count));

    if (!CheckLayerLists(window)) {
        window.DeleteAllLayers();
        ok = false;
    }

    // An overlay index outside the layers (or below -1) draws nothing over
    // the children.
    int32_t overlay = -1;
    layers.GetInt("firstOverlayLayer", overlay);
    if (overlay < -1 || overlay >= window.GetNumLayers()) {
        overlay = -1;
        ok = false;
    }
    window.SetFirstOverlayLayer(overlay);

    const UiRect rect = window.GetRect();
    window.ResizeLayers(rect.width, rect.height, rect.width, rect.height);
    return ok;
}

bool ReadAnimations(Wnd& window, const ScriptDict& animations) {
    bool ok = true;
    // The entries first: loading runs the animations' onInit hooks, which
    // must not run inside the walk.
    std::vector<std::pair<std::string, ScriptDict>> entries;
    ScriptDictIterator walk(animations);
    if (walk.Begin()) {
        do {
            const char* name = nullptr;
            ScriptDict table;
            if (!walk.GetKeyString(name) || !walk.GetValueTable(table)) {
                ok = false;
                continue;
            }
            entries.emplace_back(name, table);
        } while (walk.Next());
        walk.End();
    }
    for (const auto& [name, table] : entries) {
        // The index it takes: the one of the animation it replaces, or the end.
        const Animation* old = window.GetAnimationByName(name.c_str());
        const int32_t index = old ? old->GetId() : window.GetNumAnimations();
        Animation* animation = new Animation();
        if (!animation) {
            ok = false;
            continue;
        }
        // A refused animation is dropped; one of its name already there stays.
        if (!animation->Init(window.GetHandle(), index, table, name.c_str())) {
            delete animation;
            ok = false;
            continue;
        }
        window.AddAnimation(animation);
    }
    return ok;
}

bool InheritLayersFromPrototype(Wnd& window, const Wnd& prototype) {
    bool ok = true;
    const int32_t count = prototype.GetNumLayers();
    for (int32_t a = 0; a < window.GetNumLayerLists(); ++a) {
        std::vector<WndLayer*>* list = window.GetLayerList(a);
        TruncateLayerList(*list, 0);
        const std::vector<WndLayer*>* source = prototype.GetLayerList(a);
        if (!source || source->empty()) continue;
        list->resize(size_t(count), nullptr);
        for (size_t i = 0; i < source->size() && i < size_t(count); ++i) {
            const WndLayer* from = (*source)[i];
            if (!from) continue;
            WndLayer* layer = window.CreateLayer(from->GetLayerType());
            if (!layer) {
                ok = false;
                continue;
            }
            (*list)[i] = layer;
            if (!layer->CopyFrom(from)) ok = false;
        }
    }
    window.SetFirstOverlayLayer(prototype.GetFirstOverlayLayer());
    const UiRect rect = window.GetRect();
    window.ResizeLayers(rect.width, rect.height, rect.width, rect.height);
    return ok;
}

bool InheritAnimationsFromPrototype(Wnd& window, Wnd& prototype) {
    // Stopped first, so no hook of a deleted animation runs.
    window.StopAllAnimations();
    window.DeleteAllAnimations();
    bool ok = true;
    for (int32_t i = 0; i < prototype.GetNumAnimations(); ++i) {
        const Animation* from = prototype.GetAnimationById(i);
        if (!from) continue;
        Animation* animation = new Animation(from->GetName());
        if (!animation) {
            ok = false;
            continue;
        }
        animation->SetOwnerHandle(window.GetHandle());
        animation->SetId(i);
        // A failed copy keeps its slot (the prototype's name) and never plays.
        if (!animation->InheritFromPrototype(*from, prototype, window) || !animation->PostInit()) ok = false;
        window.AddAnimation(animation);
    }
    return ok;
}

bool ReadSounds(Wnd& window, const ScriptDict& sounds) {
    bool ok = true;
    const int32_t count = sounds.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        ScriptDict entry;
        UiSound* sound = new UiSound();
        if (sounds.GetTableAt(i, entry) && sound->Load(entry)) {
            window.AdoptSound(sound);
        } else {
            delete sound;
            ok = false;
        }
    }
    return ok;
}

bool ReadChildren(Wnd& window, const ScriptDict& children) {
    UiManager* ui = UiManager::Get();
    if (!ui) return false;
    bool ok = true;
    const int32_t count = children.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        const char* text = nullptr;
        if (children.GetValueTypeAt(i) != ScriptValueType::String || !children.GetStringAt(i, text)) {
            ok = false;
            continue;
        }
        const FixedString<1023> childName(text);
        const int32_t handle = ui->CreateUiObjFromDef(childName.c_str());
        Wnd* child = ResolveWnd(handle);
        if (!child) {
            if (handle != kUiNoHandle) ui->RemoveUiObj(handle);
            ok = false;
            continue;
        }
        Wnd* old = window.GetChildByName(child->GetName());
        if (old && old != child) ui->RemoveUiObj(old->GetHandle());
        // A child that cannot join the tree would stay in the object table
        // with no way to reach it: it is released.
        if (!window.AddChild(child, false, true)) {
            ui->RemoveUiObj(handle);
            ok = false;
        }
    }
    return ok;
}

} // namespace

// --- Aspect variants ---------------------------------------------------------------

const char* AspectSuffixForWindows(float width, float height) {
    if (!(width > 0.0f)) return "";
    const float ratio = height / width;
    if (Near(ratio, 0.75f)) return "3x4";
    if (Near(ratio, 0.8f)) return "4x5";
    if (Near(ratio, 0.5625f)) return "9x16";
    if (Near(ratio, 0.625f)) return "10x16";
    return "";
}

FixedString<123> AspectSuffixForEffects(const char* name) {
    // The nearest reference screen is one of the four, so one suffix is
    // always added.
    FixedString<123> joined(name);
    joined.Append("_");
    joined.Append(NearestReferenceScreenSuffix(DisplayAspectRatio()));
    return joined;
}

// --- Script table -----------------------------------------------------------------

void Wnd::SetScriptTable(const char* dottedName) {
    m_scriptTable.Release();
    ScriptDict table;
    // A name the window cannot store whole would later remove the wrong
    // table at shutdown: it binds nothing.
    if (StrLen(dottedName) > TableName::Capacity() || !GetScriptTableByPath(dottedName, table)) {
        m_scriptTableName.Clear();
        return;
    }
    m_scriptTableName = dottedName;
    m_scriptTable = table;
    m_scriptTable.SetWindowObject(this);

    // The base script decides what the table inherits (its prototype's or
    // its class's table).
    ScriptDict uiTable;
    if (!GetScriptServer().GetGlobals().GetTable("UI", uiTable)) return;
    if (uiTable.GetValueType("SetupWndInheritance") != ScriptValueType::Function) return;
    if (!uiTable.BeginMethodCall("SetupWndInheritance")) return;
    uiTable.PushArgTable(table);
    uiTable.EndCall();
}

void Wnd::CreateWndScriptTable(Wnd* window, const char* name, const char* prototypeName) {
    if (!window || StrIsEmpty(name)) return;
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) return;
    ScriptDict uiTable;
    if (!server.GetGlobals().GetTable("UI", uiTable)) return;

    ScriptDict def(server.GetState());
    if (Wnd* prototype = window->GetPrototypeWnd()) {
        def.SetInt("hPrototype", prototype->GetHandle());
    } else if (!StrIsEmpty(prototypeName)) {
        def.SetString("prototype", prototypeName);
    } else {
        const ClassInfo* info = window->GetClassInfo();
        def.SetString("className", info ? info->m_name : "Wnd");
    }
    ScriptDict table;
    if (!uiTable.GetTable(name, table)) table = ScriptDict(server.GetState());
    table.SetTable("def", def);
    uiTable.SetTable(name, table);

    FixedString<1023> path("UI.");
    path.Append(name);
    window->SetScriptTable(path.c_str());
}

// --- Prototypes -------------------------------------------------------------------

Wnd* Wnd::GetPrototypeWnd() const {
    if (m_prototypeName.IsEmpty()) return nullptr;
    UiManager* ui = UiManager::Get();
    return ui ? ResolveWnd(ui->GetPrototypeByName(m_prototypeName.c_str())) : nullptr;
}

bool Wnd::IsKindOfPrototype(const char* name) const {
    const Wnd* window = this;
    for (int32_t step = 0; window && step < kMaxPrototypeChain; ++step) {
        const char* prototypeName = window->GetPrototypeName();
        if (!name) return prototypeName[0] == '\0';
        if (StrCmp(prototypeName, name) == 0) return true;
        window = window->GetPrototypeWnd();
    }
    return false;
}

bool Wnd::InitFromPrototype(Wnd* prototype) {
    // A window copied onto itself would lose what it copies.
    if (!prototype || prototype == this) return false;
    UiManager* ui = UiManager::Get();
    bool ok = true;

    m_prototypeName = prototype->GetName();

    // Properties of this window's class, all but the name and the prototype
    // flag, in virtual-screen units.
    std::vector<int32_t> ids;
    GetPropertyIds(ids);
    for (const int32_t id : ids) {
        if (id == kPropName || id == kPropIsPrototype) continue;
        UiValue value;
        if (prototype->GetProperty(id, value)) SetProperty(id, value, kUiScreenWidth, kUiScreenHeight);
    }

    m_userValues = prototype->m_userValues;

    // Layers and animations become copies of the prototype's at the same
    // indices; the animations' copy ends a delayed removal.
    ok = InheritLayersFromPrototype(*this, *prototype) && ok;
    m_delayedUnlink = false;
    ok = InheritAnimationsFromPrototype(*this, *prototype) && ok;
    m_defaultAnimations[kHideAnimation] = prototype->m_defaultAnimations[kHideAnimation];
    m_defaultAnimations[kShowAnimation] = prototype->m_defaultAnimations[kShowAnimation];

    // Sounds by name only; their settings stay at the defaults.
    for (const UiSound* sound : prototype->m_sounds) {
        const char* soundName = sound ? sound->GetSoundName() : nullptr;
        if (!StrIsEmpty(soundName) && !GetSound(soundName)) AddSound(soundName);
    }

    // Children: a copy of each of the prototype's children this window has
    // no child of the name of. Handles first: the copies run scripts.
    std::vector<int32_t> children;
    for (Wnd* child = prototype->GetFirstChild(); child; child = child->GetNextSibling())
        children.push_back(child->GetHandle());
    for (const int32_t handle : children) {
        Wnd* source = ResolveWnd(handle);
        if (!source || source->GetParent() != prototype) continue;
        if (GetChildByName(source->GetName())) continue;
        const ClassInfo* info = source->GetClassInfo();
        const int32_t made = ui && info ? ui->CreateUiObj(info->m_name, kUiNoHandle, false) : kUiNoHandle;
        Wnd* copy = ResolveWnd(made);
        if (!copy) {
            if (made != kUiNoHandle) ui->RemoveUiObj(made);
            ok = false;
            continue;
        }
        copy->Init();
        copy->SetName(source->GetName());
        GiveCopiedChildTable(*this, *copy, *source);
        if (!copy->InitFromPrototype(source) || !AddChild(copy, false, true)) {
            ok = false;
            ui->RemoveUiObj(made);
        }
    }
    return ok;
}

// --- Loading ----------------------------------------------------------------------

bool Wnd::LoadFromDef(const ScriptDict& table, const char* name, int32_t ignored) {
    (void)ignored;
    if (!table.IsValid()) return false;
    ScriptDict def;
    if (!table.GetTable("def", def)) return false;
    if (s_loadDepth >= kMaxDescriptionDepth) return false;
    const LoadDepthScope depth;
    bool ok = true;

    SetScriptTable(name);

    // The prototype first: the description's own values override its copy.
    if (def.GetValueType("prototype") != ScriptValueType::Nil) {
        const char* text = nullptr;
        UiManager* ui = UiManager::Get();
        Wnd* prototype = nullptr;
        if (def.GetString("prototype", text) && ui) {
            const Name prototypeName(text);
            prototype = ResolveWnd(ui->GetPrototypeByName(prototypeName.c_str()));
        }
        ok = (prototype && InitFromPrototype(prototype)) && ok;
    }

    ScriptDict general;
    ScriptDict aspect;
    const bool hasGeneral = def.GetTable("props", general);
    const char* suffix = AspectSuffixForWindows(DisplayWidth(), DisplayHeight());
    bool hasAspect = false;
    if (suffix[0] != '\0') {
        FixedString<32> key("props_");
        key.Append(suffix);
        hasAspect = def.GetTable(key.c_str(), aspect);
    }
    const bool stretch = def.GetBoolDef("stretch", false);
    if (hasGeneral || hasAspect) ok = ReadProperties(*this, aspect, general, stretch) && ok;

    ScriptDict layers;
    if (def.GetTable("layers", layers)) ok = ReadLayers(*this, layers, stretch) && ok;
    ScriptDict animations;
    if (table.GetTableRaw("animations", animations)) ok = ReadAnimations(*this, animations) && ok;
    ScriptDict sounds;
    if (def.GetTable("sounds", sounds)) ok = ReadSounds(*this, sounds) && ok;
    ScriptDict children;
    if (def.GetTable("children", children)) ok = ReadChildren(*this, children) && ok;

    // The description is consumed.
    m_scriptTable.SetNil("def");
    return ok;
}

bool Wnd::PostLoad() {
    bool initResult = false;
    if (!CallScript(kWndCbInit, &initResult)) Init();

    // Handles first: the children's scripts may change the tree.
    std::vector<int32_t> children;
    for (Wnd* child = GetFirstChild(); child; child = child->GetNextSibling())
        children.push_back(child->GetHandle());
    for (const int32_t handle : children) {
        Wnd* child = ResolveWnd(handle);
        if (!child || child->GetParent() != this) continue;
        if (!child->CallScript(kWndCbPostLoad, nullptr)) child->PostLoad();
    }
    // After the children: effect links may name windows their post-load set up.
    return PostLoadEffectLayers();
}

} // namespace kyv
