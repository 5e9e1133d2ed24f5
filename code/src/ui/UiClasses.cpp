// The class records of the UI, registered in their fixed order when the UI
// manager is created (bases before the classes derived from them).
#include "core/ClassInfo.h"
#include "ui/UiManager.h"
#include "ui/UiObj.h"
#include "ui/UiResource.h"
#include "ui/UiSound.h"
#include "ui/anim/WndAnimation.h"
#include "ui/draw/BorderFrame.h"
#include "ui/draw/PacketDrawing.h"
#include "ui/draw/TextLayer.h"
#include "ui/draw/UiDrawer.h"
#include "ui/draw/VertexStream.h"
#include "ui/draw/WndFrame.h"
#include "ui/draw/WndLayer.h"
#include "ui/fx/Effect.h"
#include "ui/fx/EffectsPool.h"
#include "ui/res/Cursor.h"
#include "ui/res/UiResourceKinds.h"
#include "ui/widgets/ButtonWnd.h"
#include "ui/widgets/CheckButtonWnd.h"
#include "ui/widgets/ComboBoxWnd.h"
#include "ui/widgets/EditWnd.h"
#include "ui/widgets/MsgBoxWnd.h"
#include "ui/widgets/ProgressBarWnd.h"
#include "ui/widgets/RadioButtonWnd.h"
#include "ui/widgets/ScrollWnd.h"
#include "ui/widgets/SliderWnd.h"
#include "ui/widgets/StringList.h"
#include "ui/widgets/TextBoxWnd.h"
#include "ui/widgets/TooltipWnd.h"
#include "ui/widgets/WndList.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

// Walks a fixed list and registers every record that does not yet report itself registered, so
// records registered earlier elsewhere are passed over without disturbing the order of the rest. A
// class added here belongs after its base.
void UiManager::RegisterUiClasses() {
    // The array only points at the classes' static records and owns nothing. Its order is the
    // registration order, so inserting an entry in the middle moves every later class back by one;
    // an entry placed before its base would break the bases-first rule.
    ClassInfo* const order[] = {
        &UiManager::s_classInfo,
        &UiObj::s_classInfo,
        &Wnd::s_classInfo,
        &WndFrame::s_classInfo,
        &BorderFrame::s_classInfo,
        &WndLayer::s_classInfo,
        &TextureLayer::s_classInfo,
        &FrameLayer::s_classInfo,
        &TextLayer::s_classInfo,
        &VertexStreamLayer::s_classInfo,
        &PacketLayer::s_classInfo,
        &MaskLayer::s_classInfo,
        &EffectLayer::s_classInfo,
        &ButtonWnd::s_classInfo,
        &MsgBoxWnd::s_classInfo,
        &Animation::s_classInfo,
        &CheckButtonWnd::s_classInfo,
        &RadioButtonWnd::s_classInfo,
        &ScrollWnd::s_classInfo,
        &WndList::s_classInfo,
        &StringList::s_classInfo,
        &ComboBoxWnd::s_classInfo,
        &SliderWnd::s_classInfo,
        &EditWnd::s_classInfo,
        &TextBoxWnd::s_classInfo,
        &ProgressBarWnd::s_classInfo,
        &TooltipWnd::s_classInfo,
        &UiDrawer::s_classInfo,
        &IUiResource::s_classInfo,
        &UiResourceString::s_classInfo,
        &UiResourceTexture::s_classInfo,
        &UiResourceWndFrame::s_classInfo,
        &UiResourceCursor::s_classInfo,
        &UiResourceObj::s_classInfo,
        &UiResourceColor::s_classInfo,
        &UiResourceEffect::s_classInfo,
        &UiSound::s_classInfo,
        &VertexStream::s_classInfo,
        &PacketDrawing::s_classInfo,
        &Effect::s_classInfo,
        &EffectsPool::s_classInfo,
    };
    // Adding or dropping an entry stops the build until this number is changed as well, which
    // catches a line lost by accident. It checks the count only, not the order or a class listed
    // twice. Cursor is registered separately below and is not counted, so a full run covers 42
    // records.
    static_assert(sizeof(order) / sizeof(order[0]) == 41, "the UI has 41 class records");
    for (ClassInfo* info : order)
        if (!info->IsRegistered()) ClassInfo::Register(*info);
    // Cursors are made by their resources; their record follows the list.
    if (!Cursor::s_classInfo.IsRegistered()) ClassInfo::Register(Cursor::s_classInfo);
}

} // namespace kyv
