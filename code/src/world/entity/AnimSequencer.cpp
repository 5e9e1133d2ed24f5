// The animation sequencer entity.
#include "world/entity/AnimSequencer.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "render/CommandStream.h"
#include "render/DebugMenu.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "text/DebugText.h"
#include "world/entity/DataDesc.h"

namespace kyv::ai {

Cvar g_animDbgBottomOffset("anim_dbgBottomOffset", "50", "", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_animDbgWidth("anim_dbgWidth", "100", "", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_animDbgBaseColor("anim_dbgBaseColor", "0 0 0 200", "", CVAR_NOSAVE);

KYV_IMPLEMENT_CLASS(AnimSequencer, kyv::ai::AnimatedEntity, kyv::kNoScriptExports)

namespace {

// The sequencer keeps nothing in scene files or the save image: its table
// holds one empty entry.
constexpr DataDescEntry kAnimSequencerEntries[] = {DataDescEntry{}};
constinit const DataDescHeader g_animSequencerDataDesc =
    MakeDataDesc(kAnimSequencerEntries, "AnimSequencer", &g_animatedEntityDataDesc);

// Menu items before the model's activities.
constexpr int32_t kItemModelMenu = 0;
// These indices are positions in the string ShowMenu builds, so an item added before the
// activities must change that string, these constants and kFixedItems together.
constexpr int32_t kItemCycled = 1;
constexpr int32_t kItemClear = 2;
constexpr int32_t kFixedItems = 3;

constexpr uint32_t kQueueBlendMode = 2;
constexpr float kQueueRightMargin = 100.0f;
constexpr float kQueueBottomMargin = 20.0f;

void OnSequencerMenu(void* userData, int32_t index, const char* text) {
    if (userData != nullptr) static_cast<AnimSequencer*>(userData)->OnMenuPick(index, text);
}

float CvarFloat(const char* name, float fallback) {
    const Cvar* cvar = FindCvar(name);
    return cvar != nullptr ? cvar->GetFloat() : fallback;
}

// Characters drawn, colour codes left out.
size_t VisibleLength(const std::string& text) {
    size_t length = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A caret counts as a colour code only before a digit 0 to 7. "^2 ^1idle^2" has 11
        // characters, of which three codes take 6, so 5 are drawn.
        if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7') {
            ++i;
            continue;
        }
        ++length;
    }
    return length;
}

} // namespace

AnimSequencer::AnimSequencer() { SetClass(&s_classInfo); }

// No later pick or "back" may reach a freed sequencer.
AnimSequencer::~AnimSequencer() { debugmenu::Forget(this); }

const DataDescHeader* AnimSequencer::GetDataDesc() const { return &g_animSequencerDataDesc; }

// The animation advances first, so an activity that ends in this frame is followed by the next one
// at once. With two entries and no cycling, m_current goes 0, 1, 2 and rests at 2, past the end,
// until AddSequence steps it back. An entry the model has no sequence for counts as finished, so
// the next update moves on.
void AnimSequencer::Update() {
    UpdateAnimation();
    if (m_count == 0 || !IsActivityFinished() || m_current >= m_count) return;
    ++m_current;
    if (m_current >= m_count && m_cycled) m_current = 0;
    // Played unlooped, because the queue advances only when IsActivityFinished reports an end.
    if (m_current >= 0 && m_current < m_count) SetActivity(m_queue[m_current], false, true, true);
}

bool AnimSequencer::AddSequence(int32_t activity) {
    if (m_count >= kMaxQueue || activity < 0 || activity >= kActivityCount) return false;
    // Stepping back only from past the end: a second add before the next
    // update must neither skip the first nor point before the queue.
    if (IsActivityFinished() && m_current >= m_count) m_current = m_count - 1;
    // On an empty queue m_current has just gone from 0 to -1, so the next update raises it to 0
    // and starts this entry.
    m_queue[m_count++] = activity;
    return true;
}

// No entry is highlighted while m_current is -1 or past the end.
std::string AnimSequencer::GetQueueText() const {
    std::string text = "^2";
    for (int32_t i = 0; i < m_count; ++i) {
        text += i == m_current ? " ^1" : " ";
        text += GetActivityName(m_queue[i]);
        if (i == m_current) text += "^2";
    }
    return text;
}

void AnimSequencer::DrawDebugText() {
    const std::string text = GetQueueText();
    rend::PushBlendMode(kQueueBlendMode);
    const int32_t previousFont = DebugText_GetFont();
    DebugText_SetFont(DebugText_Font6);
    // Measured after font 6 is selected, so the line is placed by the cell size it is drawn with.
    const float cellWidth = DebugText_GetCellWidth();
    const float cellHeight = DebugText_GetCellHeight();
    // Right-aligned by the drawn characters: a width of 1280, cells 8 wide and 20 visible
    // characters give 1280 - 100 - 160 = 1020.
    const float x = CvarFloat("r_width", 0.0f) - kQueueRightMargin - cellWidth * float(VisibleLength(text));
    const float y = CvarFloat("r_height", 0.0f) - g_animDbgBottomOffset.GetFloat() - kQueueBottomMargin -
                    2.0f * cellHeight;
    DebugText_Printf(x, y, "%s", text.c_str());
    DebugText_Flush();
    DebugText_SetFont(previousFont);
}

void AnimSequencer::ShowMenu() {
    std::string list = "anim->;Cycled;Clear;";
    if (const RenderModel* model = GetModel()) {
        for (int32_t activity = 1; activity < kActivityCount; ++activity) {
            if (activity == kActivityTransition || model->FindSequenceByActivity(activity) == nullptr) continue;
            char item[64];
            // The padding blanks become part of the item's text; OnMenuPick strips them before
            // looking the name up.
            std::snprintf(item, sizeof item, "%15s;", GetActivityName(activity));
            list += item;
        }
    }
    if (debugmenu::Show(&OnSequencerMenu, this, list.c_str())) debugmenu::SetMarked(kItemCycled, m_cycled);
}

void AnimSequencer::OnMenuPick(int32_t index, const char* text) {
    switch (index) {
    case kItemModelMenu:
        if (RenderModel* model = GetModel()) model->DebugMenuText();
        return;
    case kItemCycled:
        m_cycled = !m_cycled;
        debugmenu::SetMarked(kItemCycled, m_cycled);
        return;
    case kItemClear:
        // Both values return to their starting state, so the next AddSequence begins again at
        // entry 0.
        m_count = 0;
        m_current = 0;
        SetActivity(kActivityNoneId, false, true, false);
        SetTransform(Matrix4::Identity());
        return;
    default: break;
    }
    if (index < kFixedItems || text == nullptr) {
        ShowMenu();
        return;
    }
    while (*text == ' ') ++text;
    const int32_t activity = LookupActivity(text);
    // A name that is no known activity is dropped without a message.
    if (activity != kActivityNone) AddSequence(activity);
}

} // namespace kyv::ai
