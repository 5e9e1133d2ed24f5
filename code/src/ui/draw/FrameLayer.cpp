// Frame layers: a FRAME resource's window frame drawn around the layer
// rectangle, the frame reference and the script methods.
#include "script/ScriptCall.h"
#include "ui/UiResourceManager.h"
#include "ui/UiTypes.h"
#include "ui/draw/LayerInternal.h"
#include "ui/draw/WndFrame.h"
#include "ui/draw/WndLayer.h"
#include "ui/res/UiResourceKinds.h"

namespace kyv {

// Draws the window frame held by a FRAME resource around the layer's rectangle. The layer stores a
// name and a counted handle: Load, RestoreResources and scripts set both through SetFrame, while
// CopyFrom takes another layer's handle with a reference of its own. ReleaseResources gives back
// the handle but leaves the name, and that name is what RestoreResources needs to find the frame
// again.
FrameLayer::~FrameLayer() {
    ReleaseLayerResource(m_frameHandle);
}

void FrameLayer::Draw(const LayerDrawRects& rects) {
    UiResourceManager* resources = LayerResources();
    // Looked up at every draw instead of keeping a pointer, so a handle that is released or of
    // another kind simply draws nothing.
    const UiResourceWndFrame* resource =
        resources ? KyvCast<UiResourceWndFrame>(resources->GetResource(m_frameHandle)) : nullptr;
    WndFrame* frame = resource ? resource->GetFrame() : nullptr;
    if (!frame) return;
    // The result has to reach EndBlend, which needs to know whether a blend mode was pushed.
    const bool pushed = BeginBlend();
    frame->Draw(rects.rect, rects.clip, m_color);
    EndBlend(pushed);
}

bool FrameLayer::Load(const ScriptDict& desc, bool stretch) {
    if (!WndLayer::Load(desc, stretch)) return false;
    const char* name = nullptr;
    if (desc.GetString("frame", name)) {
        const Name copy(name);
        SetFrame(copy.c_str());
    }
    return true;
}

bool FrameLayer::CopyFrom(const WndLayer* other) {
    if (!WndLayer::CopyFrom(other)) return false;
    // The class must match exactly, which makes the static cast below valid. On this failure the
    // base part has already been copied.
    if (other->GetClass() != &FrameLayer::s_classInfo) return false;
    const FrameLayer* source = static_cast<const FrameLayer*>(other);
    CopyLayerResource(source->m_frameHandle, source->m_frameName, m_frameHandle, m_frameName);
    return true;
}

void FrameLayer::ReleaseResources() {
    ReleaseLayerResource(m_frameHandle);
}

void FrameLayer::RestoreResources() {
    // The copy is needed because SetFrame writes m_frameName while it reads the name; passing the
    // member's own buffer would make source and target the same.
    const Name name = m_frameName;
    SetFrame(name.c_str());
}

void FrameLayer::SetFrame(const char* name) {
    SetLayerResourceByName(kUiResFrame, name, m_frameHandle, m_frameName);
}

namespace {

FrameLayer* SelfFrame(IScriptMethodCall& call) {
    return static_cast<FrameLayer*>(call.GetObject(0, FrameLayer::s_classInfo));
}

int FrameSetFrame(IScriptMethodCall& call) {
    if (FrameLayer* self = SelfFrame(call)) {
        const WndLayer::Name name(call.GetString(1));
        self->SetFrame(name.c_str());
    }
    return 0;
}

int FrameGetFrameName(IScriptMethodCall& call) {
    FrameLayer* self = SelfFrame(call);
    // A missing layer gives a null string here, but -1 in GetFrame.
    call.PushString(self ? self->GetFrameName() : nullptr);
    return 1;
}

int FrameGetFrame(IScriptMethodCall& call) {
    FrameLayer* self = SelfFrame(call);
    call.PushInt(self ? self->GetFrameHandle() : kUiNoResource);
    return 1;
}

const ScriptExportEntry s_frameLayerExports[] = {
    {"SetFrame", &FrameSetFrame},
    {"GetFrameName", &FrameGetFrameName},
    {"GetFrame", &FrameGetFrame},
    {nullptr, nullptr},
};

} // namespace

KYV_IMPLEMENT_CLASS(FrameLayer, WndLayer, s_frameLayerExports)

} // namespace kyv
