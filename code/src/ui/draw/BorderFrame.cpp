// The border frame (see BorderFrame.h) and its script class.
#include "ui/draw/BorderFrame.h"

#include <cstring>

#include "core/Lexan.h"
#include "script/ScriptCall.h"
#include "ui/UiHelpers.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/UiTypes.h"
#include "ui/draw/UiDrawer.h"

namespace kyv {

namespace {

// Holds the textures and sizes of a nine-piece box frame and draws them around a rectangle. Load
// parses a section of tokens into piece names, counted texture handles and scaled sizes; Draw and
// the script getters only read what it stored. DropPieces gives the references back, both before a
// new Load and at destruction. The position of a keyword in this table is used directly as the
// index into the name and handle arrays, so the order must stay that of the Piece enum.
constexpr const char* kBorderPieceNames[BorderFrame::kPieceCount] = {
    "cornerLT", "cornerRT", "cornerLB", "cornerRB", "borderL", "borderT", "borderR", "borderB", "background"};

UiResourceManager* FrameResources() {
    const UiManager* manager = UiManager::Get();
    return manager ? manager->GetResources() : nullptr;
}

// The token after a key; false (nothing consumed) at the section's closing
// brace or the end, so a key without its value does not eat the brace.
bool ReadFrameValue(Lexan& lexan, LexanToken& value) {
    if (!lexan.ReadToken(value)) return false;
    if (value.IsChar('}')) {
        lexan.UnreadToken(value);
        return false;
    }
    return true;
}

// A number: a float token, or an integer token as an unsigned value; any
// other token gives 0.
float ReadFrameNumber(Lexan& lexan) {
    LexanToken value;
    return ReadFrameValue(lexan, value) ? value.GetFloat() : 0.0f;
}

} // namespace

BorderFrame::~BorderFrame() { DropPieces(); }

void BorderFrame::DropPieces() {
    // Without a resource manager the handles are only forgotten, with no release call.
    UiResourceManager* resources = FrameResources();
    // The count is 0 until the first Load, so destroying a frame that was never read does nothing
    // here.
    for (int32_t i = 0; i < m_handleCount; ++i) {
        if (resources && m_handles[i] != kUiNoResource) resources->ReleaseResourceHandle(m_handles[i]);
        m_handles[i] = kUiNoResource;
    }
}

bool BorderFrame::Load(Lexan& lexan) {
    // A frame read again lets go of the pieces it held.
    DropPieces();
    for (int32_t i = 0; i < kPieceCount; ++i) {
        m_names[i].Clear();
        m_handles[i] = kUiNoResource;
    }
    // Opens both arrays to the getters; before the first Load these answer -1 and "" for every
    // index.
    m_nameCount = m_handleCount = kPieceCount;

    float refWidth = 0.0f, refHeight = 0.0f;
    // The reference screen must be known before the first size key, since each size is divided by
    // it as it is read.
    NearestReferenceScreen(DisplayAspectRatio(), refWidth, refHeight);
    UiResourceManager* resources = FrameResources();

    bool ok = true;
    LexanToken token;
    // Ends on the closing brace, which is consumed, or at the end of the tokens. Sizes and the
    // flag are not cleared beforehand, so a key that is absent leaves the value the frame already
    // had.
    while (lexan.ReadToken(token) && !token.IsChar('}')) {
        if (token.Equals("borderWidth")) {
            const float value = ReadFrameNumber(lexan);
            // One number gives both directions. With a reference screen of 1280 by 1024, for
            // example, a borderWidth of 10 is kept as 10 / 1280 * 1024 = 8 wide and 10 / 1024 *
            // 768 = 7.5 high.
            m_borderWidth = value / refWidth * 1024.0f;
            m_borderHeight = value / refHeight * 768.0f;
        } else if (token.Equals("borderVisWidth")) {
            const float value = ReadFrameNumber(lexan);
            m_visBorderWidth = value / refWidth * 1024.0f;
            m_visBorderHeight = value / refHeight * 768.0f;
        } else if (token.Equals("cornerSize")) {
            const float value = ReadFrameNumber(lexan);
            m_cornerWidth = value / refWidth * 1024.0f;
            m_cornerHeight = value / refHeight * 768.0f;
        } else if (token.Equals("innerBg")) {
            LexanToken value;
            // A key without a value leaves the flag as it was and does not fail the load, unlike a
            // piece name without one.
            if (ReadFrameValue(lexan, value)) m_innerBg = value.GetInt() != 0;
        } else {
            int32_t piece = 0;
            while (piece < kPieceCount && !token.Equals(kBorderPieceNames[piece])) ++piece;
            if (piece == kPieceCount) continue; // not a key of the frame
            LexanToken value;
            if (!ReadFrameValue(lexan, value)) {
                // ReadFrameValue has put the brace back, so the loop condition meets it next and
                // ends the section normally.
                ok = false;
                continue;
            }
            // The stored copy, not the raw token, is what the lookup below uses, so GetPieceName
            // always tells the name that was asked for, even when no texture was found.
            m_names[piece] = FixedString<59>(value.m_begin, value.m_end);
            // A piece named twice keeps only the last texture's reference.
            if (resources && m_handles[piece] != kUiNoResource) resources->ReleaseResourceHandle(m_handles[piece]);
            m_handles[piece] =
                resources ? resources->GetResourceHandleByName(kUiResTexture, m_names[piece].c_str(), true)
                          : kUiNoResource;
            // Without a resource manager each named piece ends up here, so the load reports
            // failure while names and sizes are still kept.
            if (m_handles[piece] == kUiNoResource) ok = false;
        }
    }
    return ok;
}

void BorderFrame::Draw(const UiRect& rect, const UiRect& clip, uint32_t colour) {
    UiDrawer* drawer = UiDrawer::Get();
    if (!drawer) return;
    // Corners show the whole texture once, UV 0 to 1, scaled to the corner size whatever the size
    // of the texture.
    const auto stretched = [&](int32_t piece, float x, float y) {
        if (m_handles[piece] == kUiNoResource) return;
        drawer->DrawQuad(clip, m_handles[piece], colour, 0.0f, 0.0f, 1.0f, 1.0f,
                         UiRect{x, y, m_cornerWidth, m_cornerHeight});
    };
    const auto tiled = [&](int32_t piece, const UiRect& area) {
        if (m_handles[piece] != kUiNoResource) drawer->DrawQuadRepeat(area, clip, m_handles[piece], colour);
    };
    const float x = rect.left, y = rect.top, w = rect.width, h = rect.height;

    // The background goes first so that corners and edges lie over it. Inset example: a rect 200
    // wide with a border width of 8 gives a background starting at x + 8 and 200 - 16 = 184 wide.
    if (m_innerBg)
        tiled(kBackground, UiRect{x + m_borderWidth, y + m_borderHeight, w - 2.0f * m_borderWidth,
                                  h - 2.0f * m_borderHeight});
    else
        tiled(kBackground, rect);

    stretched(kCornerLT, x, y);
    stretched(kCornerRT, x + w - m_cornerWidth, y);
    stretched(kCornerRB, x + w - m_cornerWidth, y + h - m_cornerHeight);
    stretched(kCornerLB, x, y + h - m_cornerHeight);

    // Edges run only between the corners: with h = 100 and a corner height of 20 the side pieces
    // start at y + 20 and are 60 high. Their thickness is the border size, which may differ from
    // the corner size.
    tiled(kBorderL, UiRect{x, y + m_cornerHeight, m_borderWidth, h - 2.0f * m_cornerHeight});
    tiled(kBorderR, UiRect{x + w - m_borderWidth, y + m_cornerHeight, m_borderWidth, h - 2.0f * m_cornerHeight});
    tiled(kBorderT, UiRect{x + m_cornerWidth, y, w - 2.0f * m_cornerWidth, m_borderHeight});
    tiled(kBorderB, UiRect{x + m_cornerWidth, y + h - m_borderHeight, w - 2.0f * m_cornerWidth, m_borderHeight});
}

// ---------------------------------------------------------------------------
// Script methods

namespace {

// The static cast relies on the class info passed to GetObject; the callers below handle a null
// result.
BorderFrame* BorderFrameSelf(IScriptMethodCall& call) {
    return static_cast<BorderFrame*>(call.GetObject(0, BorderFrame::s_classInfo));
}

int BorderFrameGetTexture(IScriptMethodCall& call) {
    const BorderFrame* self = BorderFrameSelf(call);
    // The script index is zero-based and follows the Piece enum, so 8 asks for the background. A
    // missing frame and a missing piece both answer -1.
    call.PushInt(self ? self->GetPieceHandle(call.GetInt(1)) : kUiNoResource);
    return 1;
}

// The getter is a template argument, so each instance is a plain function with the signature the
// export table needs.
template <float (BorderFrame::*Get)() const> int BorderFrameFloat(IScriptMethodCall& call) {
    const BorderFrame* self = BorderFrameSelf(call);
    call.PushFloat(self ? (self->*Get)() : 0.0f);
    return 1;
}

int BorderFrameIsBgInner(IScriptMethodCall& call) {
    const BorderFrame* self = BorderFrameSelf(call);
    call.PushBool(self && self->IsBgInner());
    return 1;
}

// The null pair closes the table; new entries go before it.
const ScriptExportEntry s_borderFrameExports[] = {
    {"GetTexture", &BorderFrameGetTexture},
    {"GetBorderWidth", &BorderFrameFloat<&BorderFrame::GetBorderWidth>},
    {"GetBorderHeight", &BorderFrameFloat<&BorderFrame::GetBorderHeight>},
    {"GetVisibleBorderWidth", &BorderFrameFloat<&BorderFrame::GetVisibleBorderWidth>},
    {"GetVisibleBorderHeight", &BorderFrameFloat<&BorderFrame::GetVisibleBorderHeight>},
    {"GetCornerWidth", &BorderFrameFloat<&BorderFrame::GetCornerWidth>},
    {"GetCornerHeight", &BorderFrameFloat<&BorderFrame::GetCornerHeight>},
    {"IsBgInner", &BorderFrameIsBgInner},
    {nullptr, nullptr},
};

} // namespace

KYV_IMPLEMENT_CLASS(BorderFrame, WndFrame, s_borderFrameExports)

} // namespace kyv
