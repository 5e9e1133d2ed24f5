#include "world/entity/ActionEvent.h"

#include <charconv>
#include <new>
#include <string>
#include <utility>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "physics/GameDebugShapes.h"
#include "render/ModelManager.h"
#include "world/entity/ActionInternal.h"
#include "world/entity/ActionList.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"

namespace kyv::ai {

namespace {

Cvar g_aiDebugActionEvents("ai_debugActionEvents", "0", nullptr, CVAR_NOSAVE);

constexpr uint32_t kEventPageSize = 0x10000;
constexpr uint32_t kDebugLineColour = 0xFFFF0000u;
constexpr float kDebugLineSeconds = 0.2f;
constexpr uint32_t kDebugLineKind = 1; // drawn without depth testing

RecordPool& EventPool() {
    static RecordPool pool(uint32_t(sizeof(ActionEvent)), kEventPageSize);
    return pool;
}

struct QueueNode {
    QueueNode* next = nullptr;
    QueueNode* previous = nullptr;
    ActionEvent* event = nullptr;
};

// The circular list with its sentinel and the fixed block of nodes. Made
// ready on first use, so a test or tool may fire outputs without a game.
struct EventQueue {
    QueueNode sentinel;
    QueueNode nodes[ActionEvent::kMaxQueued];
    QueueNode* freeNodes = nullptr;
    int32_t count = 0;
    // Changes whenever the queue is emptied: a walk that delivered an event
    // knows the nodes it holds are gone.
    uint32_t generation = 0;
    // The event ProcessQueue is delivering: emptying the queue meanwhile
    // unlinks its node but leaves the record to the walk, since the input
    // being called still reads it.
    ActionEvent* delivering = nullptr;
    bool ready = false;
    bool cutLogged = false;
};
EventQueue g_queue;

void MakeQueueReady() {
    if (g_queue.ready) return;
    g_queue.sentinel.next = g_queue.sentinel.previous = &g_queue.sentinel;
    g_queue.freeNodes = nullptr;
    for (int32_t i = ActionEvent::kMaxQueued - 1; i >= 0; --i) {
        g_queue.nodes[i].event = nullptr;
        g_queue.nodes[i].previous = nullptr;
        g_queue.nodes[i].next = std::exchange(g_queue.freeNodes, &g_queue.nodes[i]);
    }
    g_queue.count = 0;
    g_queue.cutLogged = false;
    g_queue.ready = true;
}

// Appends at the tail; the caller checked that a node is free.
void AppendToQueue(ActionEvent* event) {
    QueueNode* node = std::exchange(g_queue.freeNodes, g_queue.freeNodes->next);
    node->event = event;
    node->next = &g_queue.sentinel;
    node->previous = g_queue.sentinel.previous;
    node->previous->next = node;
    g_queue.sentinel.previous = node;
    ++g_queue.count;
}

// Unlinks the node, frees its event (unless it is being delivered) and
// gives the node back.
void RemoveFromQueue(QueueNode* node) {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    ActionEvent* event = std::exchange(node->event, nullptr);
    if (event != g_queue.delivering) ActionEvent::FreeEvent(event);
    node->previous = nullptr;
    node->next = std::exchange(g_queue.freeNodes, node);
    --g_queue.count;
}

const char* EntityNameOrNa(const BaseEntity* entity) {
    return entity != nullptr ? entity->GetName() : "n/a";
}

bool IsFloatKind(VariantKind kind) {
    switch (kind) {
    case VALUE_FLOAT:
    case VALUE_FLOAT4:
    case VALUE_VEC2:
    case VALUE_VEC4:
    case VALUE_VEC3:
    case VALUE_FLOAT2:
    case VALUE_QUAT:
        return true;
    default:
        return false;
    }
}

// The floats of a float kind (1 to 4 of them); 0 for another kind.
uint32_t ParamFloats(const Variant& value, float out[4]) {
    switch (value.GetKind()) {
    case VALUE_FLOAT:
        out[0] = value.ToFloat();
        return 1;
    case VALUE_VEC2:
    case VALUE_FLOAT2:
        value.ToVec2(out);
        return 2;
    case VALUE_VEC3: {
        const Vec3 v = value.ToVec3();
        out[0] = v.x, out[1] = v.y, out[2] = v.z;
        return 3;
    }
    case VALUE_FLOAT4:
    case VALUE_VEC4:
    case VALUE_QUAT:
        value.ToVec4(out);
        return 4;
    default:
        return 0;
    }
}

// The parameters as the save image holds them: a text whole, every float
// with nine significant digits (enough to read back the same float), other
// kinds as Variant::ToString gives them.
std::string SavedParamText(const Variant& value) {
    float floats[4];
    const uint32_t count = ParamFloats(value, floats);
    if (count == 0) {
        const char* text = value.ToString();
        return text != nullptr ? std::string(text) : std::string();
    }
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        char number[32];
        StrPrintf(number, sizeof(number), i == 0 ? "%.9g" : " %.9g", double(floats[i]));
        text += number;
    }
    return text;
}

bool IsParamBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Exactly count blank-separated numbers of text into out, each read to the
// nearest float; zeros when the number of words differs (as
// Variant::FromString does) and 0 for a word that is no number.
void ReadSavedFloats(const std::string& text, float* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) out[i] = 0.0f;
    float values[4] = {};
    uint32_t words = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        while (p < end && IsParamBlank(*p)) ++p;
        if (p == end) break;
        const char* word = p;
        while (p < end && !IsParamBlank(*p)) ++p;
        if (words == count) return; // one word too many
        float value = 0.0f;
        const std::from_chars_result result = std::from_chars(word, p, value, std::chars_format::general);
        values[words++] = result.ec == std::errc() && result.ptr == p ? value : 0.0f;
    }
    if (words != count) return;
    for (uint32_t i = 0; i < count; ++i) out[i] = values[i];
}

// The parameters of a saved event from their kind and text.
void RestoreParams(VariantKind kind, const std::string& text, Variant& out) {
    if (!IsFloatKind(kind)) {
        Variant::FromString(text.c_str(), out, kind);
        return;
    }
    float v[4];
    switch (kind) {
    case VALUE_FLOAT:
        ReadSavedFloats(text, v, 1);
        out.SetFloat(v[0]);
        return;
    case VALUE_VEC2:
        ReadSavedFloats(text, v, 2);
        out.SetVec2(v);
        return;
    case VALUE_FLOAT2:
        ReadSavedFloats(text, v, 2);
        out.SetFloat2(v);
        return;
    case VALUE_VEC3:
        ReadSavedFloats(text, v, 3);
        out.SetVec3(Vec3{v[0], v[1], v[2]});
        return;
    case VALUE_VEC4:
        ReadSavedFloats(text, v, 4);
        out.SetVec4(v);
        return;
    case VALUE_FLOAT4:
        ReadSavedFloats(text, v, 4);
        out.SetFloat4(v);
        return;
    case VALUE_QUAT:
        ReadSavedFloats(text, v, 4);
        out.SetQuat(Quat{v[0], v[1], v[2], v[3]});
        return;
    default:
        return;
    }
}

// One saved event, whole, into out. False when a field is not all there,
// a length is negative or the kind is unknown.
bool ReadSavedEvent(BinaryBuffer& image, ActionEvent& out) {
    int32_t kindWord = 0;
    if (!image.ReadValue(out.sender.value) || !image.ReadValue(out.activator.value) ||
        !image.ReadValue(out.target.value) || !ReadSavedName(image, out.targetName) ||
        !ReadSavedName(image, out.actionName) || !image.ReadValue(out.delay) ||
        !image.ReadValue(kindWord))
        return false;
    const uint32_t kind = uint32_t(kindWord) & ~Variant::kOwnsBuffer;
    if (kind > VALUE_NONE) return false;
    out.params.SetNone();
    if (kind == VALUE_NONE) return true;
    std::string text;
    if (!image.ReadString(text)) return false;
    RestoreParams(VariantKind(kind), text, out.params);
    return true;
}

// Delivery (see Dispatch), with the debug switch read by the caller.
inline void DeliverEvent(const ActionEvent& event, bool debugLines) {
    BaseEntity* target = EntityId::Get(event.target);
    BaseEntity* sender = EntityId::Get(event.sender);
    if (debugLines && target != nullptr && sender != nullptr) {
        GameDebugShapes* shapes = GetGameDebugShapes();
        if (DebugDraw_AddLine(target->GetWorldPosition(), sender->GetWorldPosition(), kDebugLineSeconds,
                              shapes, kDebugLineColour))
            shapes->SetKind(shapes->GetCount() - 1, kDebugLineKind);
    }
    if (target == nullptr) return;
    target->AcceptEvent(event.actionName.c_str(), EntityId::Get(event.activator), sender, event.params);
}

} // namespace

bool ActionEvent::InitQueue() {
    MakeQueueReady();
    return true;
}

void ActionEvent::ClearQueue() {
    if (!g_queue.ready) return;
    while (g_queue.sentinel.next != &g_queue.sentinel) RemoveFromQueue(g_queue.sentinel.next);
    ++g_queue.generation;
    g_queue.cutLogged = false;
}

void ActionEvent::DestroyQueue() {
    ClearQueue();
    g_queue.ready = false;
    // Records still held elsewhere (an event being built, an entity's list)
    // keep their pages: freeing them would leave the holder pointing into
    // freed memory. The pages go at program exit then.
    if (EventPool().LiveCount() == 0) EventPool().FreeAll();
    ActionList::ReleasePool();
}

void ActionEvent::Reset() {
    targetName.Clear();
    actionName.Clear();
    params.SetNone();
}

BaseEntity* ActionEvent::FindTarget(const char* name, BaseEntity* activator, BaseEntity* caller) {
    if (StrIsEmpty(name)) return nullptr;
    if (name[0] != '!') {
        const EntityContainer* container = GetEntityContainer();
        return container != nullptr ? container->FindEntityByName(name) : nullptr;
    }
    const char* special = name + 1;
    if (StrIEqual(special, "player")) return nullptr;
    if (StrIEqual(special, "activator")) return activator;
    if (StrIEqual(special, "caller")) return caller;
    ACTION_LOG_ERROR("Bad target name '%s' while firing event", name);
    return nullptr;
}

bool ActionEvent::Queue(ActionEvent* event) {
    if (event == nullptr) return false;
    MakeQueueReady();
    if (g_queue.count >= kMaxQueued || g_queue.freeNodes == nullptr) {
        ACTION_LOG_ERROR("Error: ActionEvent queue is full! Event ignored : %s", Describe(*event).c_str());
        FreeEvent(event);
        return false;
    }
    AppendToQueue(event);
    return true;
}

void ActionEvent::ProcessQueue(float dt) {
    // A walk called from an input inside a walk would deliver the outer
    // walk's event a second time.
    if (!g_queue.ready || g_queue.delivering != nullptr) return;
    const uint32_t generation = g_queue.generation;
    const bool debugLines = g_aiDebugActionEvents.GetInt() != 0;
    int32_t delivered = 0;
    QueueNode* node = g_queue.sentinel.next;
    while (node != &g_queue.sentinel) {
        ActionEvent* event = node->event;
        event->delay -= dt;
        // Written so that a delay that is no number counts as due.
        if (event->delay >= kDueBelow) {
            node = node->next;
            continue;
        }
        if (delivered == kMaxDeliveriesPerFrame) {
            // Due events keep their nodes; the walk goes on only to count the
            // other delays down.
            if (!g_queue.cutLogged) {
                ACTION_LOG_ERROR(
                    "ActionEvent::ProcessQueue: %d events delivered in one frame; the rest wait for "
                    "the next (a loop of undelayed actions?), last: %s",
                    kMaxDeliveriesPerFrame, Describe(*event).c_str());
                g_queue.cutLogged = true;
            }
            node = node->next;
            continue;
        }
        ++delivered;
        // The node stays linked (and counted) while its event is delivered.
        g_queue.delivering = event;
        DeliverEvent(*event, debugLines);
        g_queue.delivering = nullptr;
        if (g_queue.generation != generation) {
            // The delivery emptied the queue: the nodes ahead are gone.
            FreeEvent(event);
            return;
        }
        QueueNode* next = node->next;
        RemoveFromQueue(node);
        node = next;
    }
}

void ActionEvent::Dispatch(const ActionEvent& event) {
    DeliverEvent(event, g_aiDebugActionEvents.GetInt() != 0);
}

FixedString<187> ActionEvent::Describe(const ActionEvent& event) {
    const char* params = event.params.ToString();
    char text[FixedString<187>::kCapacity + 1];
    StrPrintf(text, sizeof(text), "sender '%s', activator '%s', target '%s:%s(%s)'",
              EntityNameOrNa(EntityId::Get(event.sender)), EntityNameOrNa(EntityId::Get(event.activator)),
              event.targetName.IsEmpty() ? "<empty target name>" : event.targetName.c_str(),
              event.actionName.IsEmpty() ? "<empty action name>" : event.actionName.c_str(),
              params != nullptr ? params : "");
    return FixedString<187>(text);
}

int32_t ActionEvent::GetQueuedCount() {
    return g_queue.ready ? g_queue.count : 0;
}

bool ActionEvent::SaveQueue(BinaryBuffer& image) {
    bool written = image.WriteValue(GetQueuedCount());
    if (!g_queue.ready) return written;
    for (const QueueNode* node = g_queue.sentinel.next; node != &g_queue.sentinel; node = node->next) {
        const ActionEvent& event = *node->event;
        const int32_t kind = int32_t(event.params.GetKind());
        written = image.WriteValue(event.sender.value) && image.WriteValue(event.activator.value) &&
                  image.WriteValue(event.target.value) && image.WriteString(event.targetName.c_str()) &&
                  image.WriteString(event.actionName.c_str()) && image.WriteValue(event.delay) &&
                  image.WriteValue(kind) && written;
        if (kind != VALUE_NONE) written = image.WriteStdString(SavedParamText(event.params)) && written;
    }
    return written;
}

bool ActionEvent::RestoreQueue(BinaryBuffer& image) {
    const uint32_t start = image.GetReadPos();
    int32_t count = 0;
    if (!image.ReadValue(count) || count < 0) {
        image.SetReadPos(start);
        return false;
    }
    MakeQueueReady();
    // Read whole before the queue changes; what finds no free node is read
    // and dropped, so the image's next part starts after it.
    ActionEvent* kept[kMaxQueued] = {};
    const int32_t room = kMaxQueued - g_queue.count;
    int32_t keptCount = 0;
    bool whole = true;
    for (int32_t i = 0; i < count && whole; ++i) {
        ActionEvent read;
        whole = ReadSavedEvent(image, read);
        if (!whole || keptCount >= room) continue;
        ActionEvent* event = AllocEvent();
        whole = event != nullptr;
        if (whole) {
            *event = std::move(read);
            kept[keptCount++] = event;
        }
    }
    if (!whole) {
        for (int32_t i = 0; i < keptCount; ++i) FreeEvent(kept[i]);
        image.SetReadPos(start);
        return false;
    }
    if (count > keptCount)
        ACTION_LOG_ERROR(
            "ActionEvent::RestoreQueue: the queue holds at most %d events; %d saved events skipped",
            kMaxQueued, count - keptCount);
    for (int32_t i = 0; i < keptCount; ++i) AppendToQueue(kept[i]);
    return true;
}

ActionEvent* ActionEvent::AllocEvent() {
    void* storage = EventPool().Alloc();
    return storage != nullptr ? new (storage) ActionEvent : nullptr;
}

void ActionEvent::FreeEvent(ActionEvent* event) {
    if (event == nullptr) return;
    event->~ActionEvent();
    EventPool().Free(event);
}

uint32_t ActionEvent::GetLiveEventCount() {
    return EventPool().LiveCount();
}

} // namespace kyv::ai
