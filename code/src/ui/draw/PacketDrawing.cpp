// Packet drawings and the packet layer (see PacketDrawing.h).
#include "ui/draw/PacketDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "script/ScriptCall.h"
#include "text/FontManager.h"
#include "text/TextLayout.h"
#include "ui/UiTypes.h"
#include "ui/draw/UiDrawer.h"
#include "ui/res/UiResourceKinds.h"

namespace kyv {

namespace {

// Records drawing commands as packets, each an opcode with a value, and replays them through the
// UI drawer and the font manager. Push methods append, scripts read or overwrite packets by index,
// and Draw walks the list in order: most packets only change the Replay state, while text and
// texture packets draw with the state as it stands. A setting therefore has to come before the
// item it is meant for, and nothing carries over to the next Draw. PacketLayer owns one drawing
// and plays it as a window layer. Angles smaller than this constant count as no rotation.
constexpr float kAngleEpsilon = 0.001f;

TextRect PacketTextRect(const UiRect& r) {
    return TextRect{r.left, r.top, r.width, r.height};
}

// Values are read by the UiValue rules; the kinds the Push methods store are
// read from their words at once (the replay runs every frame).
inline float PacketWordFloat(const UiValue& value, uint32_t i) {
    // The word holds the float's bits, so they are copied, not converted: 0x3f800000 has to come
    // out as 1.0, where a numeric conversion would give 1065353216.0. The memcpy avoids breaking
    // the aliasing rules.
    const uint32_t word = value.GetWord(i);
    float out;
    std::memcpy(&out, &word, sizeof(out));
    return out;
}

inline Quat PacketQuat(const UiValue& value) {
    const UiValueKind kind = value.GetKind();
    // These kinds are read as four floats in words 0 to 3; the rest take the slower converting
    // path.
    if (kind == UiValueKind::Quaternion || kind == UiValueKind::Vector4 || kind == UiValueKind::Bounds)
        return Quat{PacketWordFloat(value, 0), PacketWordFloat(value, 1), PacketWordFloat(value, 2),
                    PacketWordFloat(value, 3)};
    return value.ToVector4();
}

inline UiRect PacketRect(const UiValue& value) {
    const Quat q = PacketQuat(value);
    // The four components are left, top, width and height, so (10, 20, 100, 50) is a box 100 wide
    // and 50 high at 10, 20.
    return UiRect{q.x, q.y, q.z, q.w};
}

inline int32_t PacketInt(const UiValue& value) {
    const UiValueKind kind = value.GetKind();
    // An unsigned word keeps its bits through the cast: colour 0xffffffff passes as -1, and Draw
    // casts it back to the same value.
    if (kind == UiValueKind::Int || kind == UiValueKind::UInt) return int32_t(value.GetWord(0));
    return value.ToInt();
}

inline float PacketFloat(const UiValue& value) {
    return value.GetKind() == UiValueKind::Float ? PacketWordFloat(value, 0) : value.ToFloat();
}

} // namespace

// What a replay changes; reset at the start of every Draw.
struct PacketDrawing::Replay {
    Replay(UiDrawer& d, FontManager* f) : drawer(d), fonts(f) {}

    UiDrawer& drawer;
    // May be null, unlike the drawer, so each use tests it first.
    FontManager* fonts;
    uint32_t colour = 0xffffffffu;
    UiRect rect;
    // Until a clip packet arrives, the whole virtual screen is the clip.
    UiRect clip{0.0f, 0.0f, kUiScreenWidth, kUiScreenHeight};
    int32_t mask1 = kUiNoResource;
    UiRect maskRect1;
    int32_t mask2 = kUiNoResource;
    UiRect maskRect2;
    int32_t blend = WndLayer::kBlendAlpha;
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    int32_t font = -1;
    int32_t textFlags = 0;
    Vec3 spacings{0.0f, 0.0f, 0.0f};
    float angle = 0.0f;
    float uvAngle = 0.0f;
    Vec3 centre{0.0f, 0.0f, 0.0f};
    // Tells which side is drawing, the font manager or the UI drawer, and so also which of them
    // holds an active mask.
    bool textMode = false;
    // True only while a mask is really set on the current side, so that EndMask undoes exactly
    // what SetUpMasks did.
    bool maskActive = false;
    // Mask packets only raise this flag; the masks are set up at the next text or texture. Four
    // mask packets in a row thus cost one setup.
    bool masksDirty = false;

    void EndMask() {
        if (!maskActive) return;
        // The side that set the mask must clear it, so this has to run before textMode changes.
        if (textMode) {
            if (fonts) fonts->ClearMaskTextures();
        } else {
            drawer.EndMask();
        }
        maskActive = false;
    }

    void SetUpMasks() {
        if (!masksDirty) return;
        EndMask();
        // Cleared before the early returns below, so a mask that is absent or not found is not
        // tried again until a mask packet or a mode switch raises the flag.
        masksDirty = false;
        // The first mask decides: a second mask without it has no effect.
        if (mask1 == kUiNoResource) return;
        if (textMode) {
            // Texts take the first mask only.
            const UiResourceTexture* mask = UiDrawer::FindTexture(mask1);
            // Leaves maskActive false, so the text is drawn unmasked and EndMask has nothing to
            // undo.
            if (!fonts || !mask) return;
            fonts->SetMaskTexture(mask->GetTexture(), PacketTextRect(maskRect1));
        } else {
            drawer.BeginMask(mask1, mask2, kUiNoResource, maskRect1, maskRect2, UiRect{});
        }
        maskActive = true;
    }

    void EnterTextMode() {
        if (textMode) return;
        // The order matters: the drawer's mask is ended while textMode is still false and UI
        // drawing is still open. The dirty flag then makes SetUpMasks give the mask to the font
        // manager.
        EndMask();
        masksDirty = true;
        drawer.EndUiDrawing();
        textMode = true;
    }

    void LeaveTextMode() {
        if (!textMode) return;
        // The reverse of EnterTextMode: the font manager's mask goes first, then UI drawing is
        // opened again and the masks are due for a new setup in the drawer.
        EndMask();
        masksDirty = true;
        drawer.BeginUiDrawing();
        textMode = false;
    }

    void DrawText(const char* text) {
        // An empty text returns before the mode switch, so it does not interrupt a run of
        // textures.
        if (!text || !text[0]) return;
        EnterTextMode();
        SetUpMasks();
        if (!fonts) return;
        const TextRect area = PacketTextRect(rect), clipArea = PacketTextRect(clip);
        // Blend packets reach only the drawer, so the font manager is given the mode around each
        // text and put back to alpha afterwards. With alpha in force both calls are skipped.
        const bool ownBlend = blend != WndLayer::kBlendAlpha;
        if (ownBlend) fonts->SetBlendMode(blend);
        // The spacings are cut to whole numbers, so 2.7 is passed as 2.
        fonts->DrawTextInRect(text, font, area, colour, textFlags, &clipArea, int32_t(spacings.x),
                              int32_t(spacings.y), int32_t(spacings.z));
        if (ownBlend) fonts->SetBlendMode(WndLayer::kBlendAlpha);
    }

    void DrawTexture(int32_t handle) {
        if (handle == kUiNoResource) return;
        // Must come before the mask setup, since leaving text mode marks the masks dirty and
        // decides that the drawer takes them.
        LeaveTextMode();
        SetUpMasks();
        // The quad angle wins over the UV angle: with angle 0.5 and uvAngle 0.2 the latter is
        // ignored. The rotated quad is given only the size, the angle and the centre; the rect's
        // position, the clip and the UVs play no part. An angle of 0.0005 counts as none.
        if (std::fabs(angle) >= kAngleEpsilon)
            drawer.DrawQuadRotated(rect.width, rect.height, handle, colour, angle, centre.x, centre.y);
        else if (std::fabs(uvAngle) >= kAngleEpsilon)
            drawer.DrawQuadRotatedUV(rect, clip, handle, colour, uvAngle, centre.x, centre.y, u0, v0, u1, v1);
        else
            drawer.DrawQuad(clip, handle, colour, u0, v0, u1, v1, rect);
    }

    void SetBlend(int32_t mode) {
        if (mode == blend) return;
        // Replaces the top of the blend stack instead of adding to it, so the depth stays at one
        // and the single PopBlend at the end of Draw balances it however many blend packets were
        // played.
        drawer.PopBlend();
        drawer.PushBlend(mode);
        blend = mode;
    }
};

void PacketDrawing::SetCapacity(uint32_t count) {
    // Only reserves memory; the number of packets does not change, and requests above kMaxPackets
    // are capped.
    m_packets.reserve(std::min(count, kMaxPackets));
}

void PacketDrawing::PopItems(uint32_t count) {
    // The count is capped to the size because the unsigned subtraction would otherwise wrap:
    // popping 5 of 3 packets leaves 0.
    m_packets.resize(m_packets.size() - std::min<size_t>(count, m_packets.size()));
}

void PacketDrawing::SwapItems(uint32_t i, uint32_t j) {
    // An index outside the list leaves everything unchanged.
    if (i >= m_packets.size() || j >= m_packets.size() || i == j) return;
    std::swap(m_packets[i].op, m_packets[j].op);
    m_packets[i].value.Swap(m_packets[j].value);
}

void PacketDrawing::Push(uint32_t op, const UiValue& value) {
    // A full list or an unknown opcode drops the packet without a sign to the caller; only GetSize
    // shows it.
    if (m_packets.size() >= kMaxPackets || op >= kOpCount) return;
    m_packets.emplace_back();
    m_packets.back().op = op;
    m_packets.back().value = value;
}

void PacketDrawing::PushText(const char* text) {
    UiValue value;
    value.SetString(text);
    Push(kOpText, value);
}

void PacketDrawing::PushInt(uint32_t op, int32_t v) {
    UiValue value;
    value.SetInt(v);
    Push(op, value);
}

void PacketDrawing::PushUInt(uint32_t op, uint32_t v) {
    UiValue value;
    value.SetUInt(v);
    Push(op, value);
}

void PacketDrawing::PushFloat(uint32_t op, float v) {
    UiValue value;
    value.SetFloat(v);
    Push(op, value);
}

void PacketDrawing::PushQuad(uint32_t op, const Quat& v) {
    UiValue value;
    value.SetQuat(v.x, v.y, v.z, v.w);
    Push(op, value);
}

void PacketDrawing::PushVec3(uint32_t op, const Vec3& v) {
    UiValue value;
    value.SetVector3(v.x, v.y, v.z);
    Push(op, value);
}

const UiValue* PacketDrawing::Find(uint32_t index, uint32_t op) const {
    // The opcode must match as well as the index, so a setter for one kind cannot overwrite a
    // packet of another. The pointer leads into the list and holds only until packets are added or
    // removed.
    return index < m_packets.size() && m_packets[index].op == op ? &m_packets[index].value : nullptr;
}

UiValue* PacketDrawing::Find(uint32_t index, uint32_t op) {
    return index < m_packets.size() && m_packets[index].op == op ? &m_packets[index].value : nullptr;
}

void PacketDrawing::Draw() {
    // An empty drawing leaves the drawer's blend state untouched.
    if (m_packets.empty()) return;
    UiDrawer* drawer = UiDrawer::Get();
    if (!drawer) return;
    Replay state(*drawer, GetFontManager());
    // Has to be the mode Replay::blend starts with; SetBlend compares against that field and would
    // otherwise skip a change that is needed.
    drawer->PushBlend(WndLayer::kBlendAlpha);
    for (const Packet& packet : m_packets) {
        const UiValue& value = packet.value;
        switch (packet.op) {
        case kOpText:
            state.DrawText(value.ToString());
            break;
        case kOpTexture:
            state.DrawTexture(PacketInt(value));
            break;
        case kOpColor:
            state.colour = uint32_t(PacketInt(value));
            break;
        case kOpRect:
            state.rect = PacketRect(value);
            break;
        case kOpClipRect:
            state.clip = PacketRect(value);
            break;
        case kOpMaskTexture1:
            state.mask1 = PacketInt(value);
            // The mask in force stays until the next item is drawn, so a texture and its rect can
            // be changed one after the other without a half-updated mask being set.
            state.masksDirty = true;
            break;
        case kOpMaskRect1:
            state.maskRect1 = PacketRect(value);
            state.masksDirty = true;
            break;
        case kOpMaskTexture2:
            state.mask2 = PacketInt(value);
            state.masksDirty = true;
            break;
        case kOpMaskRect2:
            state.maskRect2 = PacketRect(value);
            state.masksDirty = true;
            break;
        case kOpBlendMode:
            state.SetBlend(PacketInt(value));
            break;
        case kOpTextureUV: {
            const Quat q = PacketQuat(value);
            state.u0 = q.x, state.v0 = q.y, state.u1 = q.z, state.v1 = q.w;
            break;
        }
        case kOpFont:
            state.font = PacketInt(value);
            break;
        case kOpTextFormatFlags:
            state.textFlags = PacketInt(value);
            break;
        case kOpTextSpacings:
            state.spacings = value.ToVector3();
            break;
        case kOpAngle:
            state.angle = PacketFloat(value);
            break;
        case kOpUVAngle:
            state.uvAngle = PacketFloat(value);
            break;
        case kOpRotationCenter:
            state.centre = value.ToVector3();
            break;
        default:
            break;
        }
    }
    // When the list ends in text mode, the font manager's mask is cleared and UI drawing opened
    // again, so the caller gets the drawer back with UI drawing open, as at the start.
    if (state.textMode) {
        state.EndMask();
        drawer->BeginUiDrawing();
        state.textMode = false;
    }
    // Ends a mask left in the drawer. After the branch above maskActive is already false and this
    // does nothing.
    state.EndMask();
    drawer->PopBlend();
}

// --- PacketLayer ----------------------------------------------------------------------------

PacketLayer::PacketLayer() : WndLayer(kTypePacket), m_drawing(new PacketDrawing()) {
    SetClass(&s_classInfo);
    // Marks the drawing as belonging to this layer, whose destructor destroys it.
    if (m_drawing) m_drawing->SetOwnedByLayer(true);
}

PacketLayer::~PacketLayer() {
    kyvUnk::Destroy(m_drawing);
}

void PacketLayer::Draw(const LayerDrawRects& rects) {
    (void)rects;
    // The layer's rectangles are not used; the packets bring their own rects and clips.
    if (m_drawing) m_drawing->Draw();
}

bool PacketLayer::CopyFrom(const WndLayer* other) {
    if (!WndLayer::CopyFrom(other)) return false;
    // Packets are not copied: the new layer keeps its own drawing as it is. The return value only
    // says whether the other layer was of exactly this class.
    return other->GetClass() == &PacketLayer::s_classInfo;
}

// --- Script methods -------------------------------------------------------------------------

namespace {

PacketDrawing* DrawingSelf(IScriptMethodCall& call) {
    return static_cast<PacketDrawing*>(call.GetObject(0, PacketDrawing::s_classInfo));
}

uint32_t PdUArg(IScriptMethodCall& call, int32_t i) {
    // A negative script number turns into a huge one: -1 becomes 4294967295. As an index it is
    // refused by the range checks, and as a count PopItems caps it and empties the list.
    return uint32_t(call.GetInt(i));
}

// The kind of value each opcode's packets hold and scripts pass.
enum class ArgKind { Text, Int, UInt, Quad, Vec3, Float };

// Indexed by opcode, so the order must follow the opcode enum. An entry left out at the end would
// be zero-initialised and so silently count as Text.
constexpr ArgKind kArgKinds[PacketDrawing::kOpCount] = {
    ArgKind::Text, ArgKind::Int,  ArgKind::UInt,  ArgKind::Quad,  ArgKind::Quad, ArgKind::Int,
    ArgKind::Quad, ArgKind::Int,  ArgKind::Quad,  ArgKind::Int,   ArgKind::Quad, ArgKind::Int,
    ArgKind::UInt, ArgKind::Vec3, ArgKind::Float, ArgKind::Float, ArgKind::Vec3,
};

// Argument i of the opcode's kind as a value.
UiValue ReadArg(IScriptMethodCall& call, uint32_t op, int32_t i) {
    UiValue value;
    // Stores the kinds that the replay's quick readers recognise, such as Int and Float, so script
    // packets avoid the converting path as well.
    switch (kArgKinds[op]) {
    case ArgKind::Text:
        value.SetString(call.GetString(i));
        break;
    case ArgKind::Int:
        value.SetInt(call.GetInt(i));
        break;
    case ArgKind::UInt:
        value.SetUInt(PdUArg(call, i));
        break;
    case ArgKind::Quad: {
        const float* q = call.GetQuat(i);
        value.SetQuat(q[0], q[1], q[2], q[3]);
        break;
    }
    case ArgKind::Vec3: {
        const float* v = call.GetVec3(i);
        value.SetVector3(v[0], v[1], v[2]);
        break;
    }
    case ArgKind::Float:
        value.SetFloat(call.GetFloat(i));
        break;
    }
    return value;
}

// The getter's answer for a missing or other packet.
void PushDefault(IScriptMethodCall& call, uint32_t op) {
    // The colour, handles, blend mode, flags, angles and vectors given here are the values a
    // replay starts with.
    switch (op) {
    case PacketDrawing::kOpText:
        call.PushString("");
        break;
    case PacketDrawing::kOpColor:
        call.PushUInt(0xffffffffu);
        break;
    case PacketDrawing::kOpTexture:
    case PacketDrawing::kOpMaskTexture1:
    case PacketDrawing::kOpMaskTexture2:
    case PacketDrawing::kOpFont:
        call.PushInt(-1);
        break;
    case PacketDrawing::kOpBlendMode:
        call.PushInt(WndLayer::kBlendAlpha);
        break;
    case PacketDrawing::kOpTextFormatFlags:
        call.PushUInt(0);
        break;
    case PacketDrawing::kOpAngle:
    case PacketDrawing::kOpUVAngle:
        call.PushFloat(0.0f);
        break;
    case PacketDrawing::kOpTextSpacings:
    case PacketDrawing::kOpRotationCenter:
        call.PushVec3(Vec3{0.0f, 0.0f, 0.0f});
        break;
    default:
        // Rects and texture UVs answer four zeros, which is not what the replay starts with for
        // all of them: its clip is the full screen and its UVs are 0, 0, 1, 1.
        call.PushQuat(Quat{0.0f, 0.0f, 0.0f, 0.0f});
        break;
    }
}

void PushValue(IScriptMethodCall& call, uint32_t op, const UiValue& value) {
    switch (kArgKinds[op]) {
    case ArgKind::Text:
        // Reads through the converting methods, not the quick word readers that serve the replay.
        call.PushString(value.ToString());
        break;
    case ArgKind::Int:
        call.PushInt(value.ToInt());
        break;
    case ArgKind::UInt:
        call.PushUInt(uint32_t(value.ToInt()));
        break;
    case ArgKind::Quad:
        call.PushQuat(value.ToVector4());
        break;
    case ArgKind::Vec3:
        call.PushVec3(value.ToVector3());
        break;
    case ArgKind::Float:
        call.PushFloat(value.ToFloat());
        break;
    }
}

template <uint32_t Op> int PdPush(IScriptMethodCall& call) {
    // Argument 0 is the drawing itself, so the value is argument 1. Limits are left to Push.
    if (PacketDrawing* self = DrawingSelf(call)) self->Push(Op, ReadArg(call, Op, 1));
    return 0;
}

// Set<op>(value, index).
template <uint32_t Op> int PdSet(IScriptMethodCall& call) {
    PacketDrawing* self = DrawingSelf(call);
    if (!self) return 0;
    const UiValue value = ReadArg(call, Op, 1);
    // Overwrites the value in place, so the packet keeps its index and its turn in the replay. An
    // index holding another opcode is ignored.
    if (UiValue* stored = self->Find(PdUArg(call, 2), Op)) *stored = value;
    return 0;
}

template <uint32_t Op> int PdGet(IScriptMethodCall& call) {
    PacketDrawing* self = DrawingSelf(call);
    const UiValue* stored = self ? self->Find(PdUArg(call, 1), Op) : nullptr;
    // One value is pushed in either case, so the returned result count of 1 holds even without a
    // drawing.
    if (stored)
        PushValue(call, Op, *stored);
    else
        PushDefault(call, Op);
    return 1;
}

int PdSetCapacity(IScriptMethodCall& call) {
    if (PacketDrawing* self = DrawingSelf(call)) self->SetCapacity(PdUArg(call, 1));
    return 0;
}

int PdGetSize(IScriptMethodCall& call) {
    PacketDrawing* self = DrawingSelf(call);
    call.PushUInt(self ? self->GetSize() : 0u);
    return 1;
}

int PdReset(IScriptMethodCall& call) {
    if (PacketDrawing* self = DrawingSelf(call)) self->Reset();
    return 0;
}

int PdPopItems(IScriptMethodCall& call) {
    if (PacketDrawing* self = DrawingSelf(call)) self->PopItems(PdUArg(call, 1));
    return 0;
}

int PdSwapItems(IScriptMethodCall& call) {
    if (PacketDrawing* self = DrawingSelf(call)) self->SwapItems(PdUArg(call, 1), PdUArg(call, 2));
    return 0;
}

int PdDraw(IScriptMethodCall& call) {
    // Lets a script replay a drawing at once, without a PacketLayer.
    if (PacketDrawing* self = DrawingSelf(call)) self->Draw();
    return 0;
}

using P = PacketDrawing;

// Makes the three table rows of one opcode: Text with kOpText gives PushText, SetText and GetText.
// The name and the opcode are given separately, so they have to be kept in step by hand.
#define KYV_PACKET_METHODS(Name, Op)                                                                         \
    {"Push" #Name, &PdPush<P::Op>}, {"Set" #Name, &PdSet<P::Op>}, {                                          \
        "Get" #Name, &PdGet<P::Op>                                                                           \
    }

const ScriptExportEntry s_packetDrawingExports[] = {
    {"SetCapacity", &PdSetCapacity},
    {"GetSize", &PdGetSize},
    {"Reset", &PdReset},
    {"PopItems", &PdPopItems},
    {"SwapItems", &PdSwapItems},
    {"Draw", &PdDraw},
    KYV_PACKET_METHODS(Text, kOpText),
    KYV_PACKET_METHODS(Texture, kOpTexture),
    KYV_PACKET_METHODS(Color, kOpColor),
    KYV_PACKET_METHODS(Rect, kOpRect),
    KYV_PACKET_METHODS(ClipRect, kOpClipRect),
    KYV_PACKET_METHODS(MaskTexture1, kOpMaskTexture1),
    KYV_PACKET_METHODS(MaskRect1, kOpMaskRect1),
    KYV_PACKET_METHODS(MaskTexture2, kOpMaskTexture2),
    KYV_PACKET_METHODS(MaskRect2, kOpMaskRect2),
    KYV_PACKET_METHODS(BlendMode, kOpBlendMode),
    KYV_PACKET_METHODS(TextureUV, kOpTextureUV),
    KYV_PACKET_METHODS(Font, kOpFont),
    KYV_PACKET_METHODS(TextFormatFlags, kOpTextFormatFlags),
    KYV_PACKET_METHODS(TextSpacings, kOpTextSpacings),
    KYV_PACKET_METHODS(Angle, kOpAngle),
    KYV_PACKET_METHODS(UVAngle, kOpUVAngle),
    KYV_PACKET_METHODS(RotationCenter, kOpRotationCenter),
    {nullptr, nullptr},
};

#undef KYV_PACKET_METHODS

} // namespace

KYV_IMPLEMENT_CLASS(PacketDrawing, kyvUnk, s_packetDrawingExports)
KYV_IMPLEMENT_CLASS(PacketLayer, WndLayer, kNoScriptExports)

} // namespace kyv
