// UI helpers (see UiHelpers.h).
#include "ui/UiHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Cvar.h"
#include "core/TokenList.h"
#include "core/StringUtils.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "text/Font.h"
#include "text/FontManager.h"
#include "ui/UiManager.h"
#include "ui/UiTypes.h"
#include "ui/UiResource.h"
#include "ui/UiResourceManager.h"

namespace kyv {

namespace {

// ratio is height divided by width, so 960 / 1280 gives 0.75. It must agree with the two pixel
// sizes beside it, because the search compares ratios alone.
struct ReferenceScreen {
    float ratio;
    float width;
    float height;
    const char* effectSuffix;
};

// The order matters: on a tie the search keeps the earlier entry, so moving a row can change which
// screen a display gets.
constexpr ReferenceScreen kReferenceScreens[] = {
    {0.75f, 1280.0f, 960.0f, "4x3"},
    {0.8f, 1280.0f, 1024.0f, "5x4"},
    {0.5625f, 1280.0f, 720.0f, "16x9"},
    {0.625f, 1280.0f, 800.0f, "16x10"},
};

const ReferenceScreen& NearestScreen(float ratio) {
    const ReferenceScreen* best = &kReferenceScreens[0];
    // Differences in double: 0.59375 lies exactly half way between 0.5625
    // and 0.625, and the earlier screen must win the tie.
    double bestDifference = std::fabs(double(best->ratio) - double(ratio));
    for (const ReferenceScreen& screen : kReferenceScreens) {
        const double difference = std::fabs(double(screen.ratio) - double(ratio));
        // The strict comparison keeps the first of two equal differences. For 0.59375 the
        // differences are 0.15625, about 0.206, 0.03125 and 0.03125, so the 16x9 entry stays.
        if (difference < bestDifference) {
            best = &screen;
            bestDifference = difference;
        }
    }
    return *best;
}

// Null until a manager is published, so callers check it and fall back to their own "nothing
// found" value.
UiResourceManager* Resources() {
    UiManager* manager = UiManager::Get();
    return manager ? manager->GetResources() : nullptr;
}

} // namespace

void NearestReferenceScreen(float ratio, float& width, float& height) {
    const ReferenceScreen& screen = NearestScreen(ratio);
    width = screen.width;
    height = screen.height;
}

const char* NearestReferenceScreenSuffix(float ratio) { return NearestScreen(ratio).effectSuffix; }

float DisplayAspectRatio() {
    // A display of 1920 x 1080 gives 0.5625. The check on the width keeps a zero or negative
    // r_width out of the division.
    const float width = CvarFloatOr("r_width", kUiScreenWidth);
    return width > 0.0f ? CvarFloatOr("r_height", kUiScreenHeight) / width : 0.75f;
}

UiRect RectToVirtualScreen(float screenWidth, float screenHeight, const UiRect& rect) {
    UiRect out;
    out.left = rect.left / screenWidth * 1024.0f;
    out.top = rect.top / screenHeight * 768.0f;
    // The far edge is converted first and the near edge taken off. On a 1280 x 720 screen, left
    // 640 and width 320 give left 512 and width 768 - 512 = 256. Both screen sizes must be
    // non-zero.
    out.width = (rect.left + rect.width) / screenWidth * 1024.0f - out.left;
    out.height = (rect.top + rect.height) / screenHeight * 768.0f - out.top;
    return out;
}

Vec2 PlacedScreenOrigin(const UiPlacedItem& item) {
    Vec2 origin{0.0f, 0.0f};
    // Walks from the item up to the parentless top. A child at (10, 20) in a window at (100, 50)
    // under a root at (0, 0) comes out at (110, 70). The parent chain must not loop.
    for (const UiPlacedItem* at = &item; at; at = at->GetPlacedParent()) {
        const Vec2 pos = at->GetPlacedPos();
        origin.x += pos.x;
        origin.y += pos.y;
    }
    return origin;
}

UiRect RectToScreen(const UiPlacedItem& item, const UiRect& rect) {
    const Vec2 origin = PlacedScreenOrigin(item);
    UiRect out = rect;
    out.left += origin.x;
    out.top += origin.y;
    return out;
}

Vec2 PointToScreen(const UiPlacedItem& item, const Vec2& point) {
    const Vec2 origin = PlacedScreenOrigin(item);
    return Vec2{point.x + origin.x, point.y + origin.y};
}

Vec2 ScreenToWnd(const UiPlacedItem& item, const Vec2& point) {
    const Vec2 origin = PlacedScreenOrigin(item);
    return Vec2{point.x - origin.x, point.y - origin.y};
}

bool IsPtInBounds(const UiPlacedItem& item, const Vec2& point) {
    const Vec2 origin = PlacedScreenOrigin(item);
    const Vec2 size = item.GetPlacedSize();
    // Of two windows side by side, just the right one holds a point on their common edge, so such
    // a point does not hit both. A window of zero width or height holds no point.
    return point.x >= origin.x && point.x < origin.x + size.x && point.y >= origin.y && point.y < origin.y + size.y;
}

int32_t StringHandleFromText(const char* text) {
    if (!text || text[0] != '^' || text[1] == '\0') return kUiNoResource;
    UiResourceManager* resources = Resources();
    if (!resources) return kUiNoResource;
    const int32_t handle = resources->GetResourceHandleByName(int32_t(kUiResString), text + 1, true);
    // The look-up is made with true and paired with this release, so the handle is returned as a
    // name for the resource and not as a reference the caller owns.
    if (handle != kUiNoResource) resources->ReleaseResourceHandle(handle);
    return handle;
}

uint32_t ParseUiColor(const char* text) {
    if (StrIsEmpty(text)) return 0;
    if (text[0] == '^') {
        if (text[1] == '\0') return 0;
        UiResourceManager* resources = Resources();
        if (!resources) return 0;
        const int32_t handle = resources->GetResourceHandleByName(int32_t(kUiResColor), text + 1, true);
        // A resource of another type, or none, casts to null and yields colour 0.
        const UiResourceColor* color = dynamic_cast<const UiResourceColor*>(resources->GetResource(handle));
        // The value is copied out before the handle is released, since the resource may not
        // outlive that release.
        const uint32_t value = color ? color->GetColor() : 0;
        if (handle != kUiNoResource) resources->ReleaseResourceHandle(handle);
        return value;
    }
    unsigned value = 0;
    // Reading stops at the first character that is no hexadecimal digit: "80FF0000" gives
    // 0x80FF0000 and "12zz" gives 0x12. An optional 0x prefix is accepted.
    if (std::sscanf(text, "%x", &value) != 1) return 0;
    return uint32_t(value);
}

bool UiFontDesc::Read(const ScriptDict& table) {
    float readHeight = 0.0f;
    // A key missing from the table leaves the present height, and likewise the present scaling
    // flag, so a table may change just part of the reference.
    if (table.GetFloat("height", readHeight)) height = readHeight;
    bool readScaled = false;
    if (table.GetBool("scaledForResolution", readScaled)) scaledForResolution = readScaled;
    FontManager* fonts = GetFontManager();
    const char* pattern = nullptr;
    ScriptDict descTable;
    FontDesc desc;
    bool byPattern = false;
    // The sources are tried in order: a pattern name in the table, a description in the table, the
    // pattern name kept from earlier, then the current font. Each failing path sets fontHandle to
    // -1, so the old handle is not left behind.
    if (table.GetString("patternName", pattern)) {
        patternName = pattern;
        byPattern = true;
    } else if (table.GetTable("fontDesc", descTable)) {
        // Cleared so that a later Read with neither key starts from the font itself and not from
        // an outdated pattern.
        patternName = "";
        if (!desc.ReadFromScriptTable(descTable)) {
            fontHandle = -1;
            return false;
        }
    } else if (patternName.Length() > 0) {
        byPattern = true;
    } else {
        // Neither: the description of the font the handle names now.
        const Font* font = fonts ? fonts->GetFontByHandle(fontHandle) : nullptr;
        if (!font) {
            fontHandle = -1;
            return false;
        }
        desc = font->m_desc;
    }
    if (!fonts) {
        fontHandle = -1;
        return false;
    }
    fontHandle = byPattern ? fonts->ObtainFontHandleForPattern(patternName.c_str(), height, scaledForResolution)
                           : fonts->ObtainFontHandle(desc, height, scaledForResolution);
    return fontHandle != -1;
}

bool GetScriptTableByPath(const char* path, ScriptDict& out) {
    if (StrIsEmpty(path)) return false;
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) return false;
    // The token list is shared by all calls and its separator is set once, on the first call. Each
    // call overwrites the names of the one before.
    static TokenList<8, 1024> s_names;
    static const bool s_ready = (s_names.SetSeparators("."), true);
    (void)s_ready;
    s_names.Tokenize(path);
    const int32_t count = s_names.Count();
    if (count <= 0) return false;
    ScriptDict current = server.GetGlobals();
    for (int32_t i = 0; i < count; ++i) {
        ScriptDict next;
        if (!current.GetTable(s_names[i], next)) return false;
        current = next;
    }
    // Written after the whole path is found; a failed look-up leaves the caller's table as it was.
    out = current;
    return true;
}

bool NextQuotedWord(const char*& p, const char* end, std::string_view& word) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (p < end && blank(*p)) ++p;
    // Blanks at the end yield no word, whereas an empty pair of quotes yields an empty word and
    // true.
    if (p >= end) return false;
    const char* first = p;
    const char* last;
    if (*p == '"' || *p == '\'') {
        // A quote groups just at the start of a word: 'a b' is one word, but x'a b' splits into
        // x'a and b'. Without a closing quote the word runs to the end.
        const char quote = *p++;
        first = p;
        while (p < end && *p != quote) ++p;
        last = p;
        if (p < end) ++p;
    } else {
        while (p < end && !blank(*p)) ++p;
        last = p;
    }
    word = std::string_view(first, size_t(last - first));
    return true;
}

void SplitPathAtLastDot(const char* path, FixedString<1023>& parent, FixedString<1023>& last) {
    if (StrIsEmpty(path)) return;
    const char* dot = std::strrchr(path, '.');
    if (!dot) {
        last = path;
        return;
    }
    // "a.b." sets the parent to "a.b" and leaves the last name alone; ".x" gives an empty parent
    // and "x".
    parent = FixedString<1023>(path, dot);
    if (dot[1] != '\0') last = dot + 1;
}

void DestroyScriptRefRange(ScriptDict* first, ScriptDict* last) {
    // The end is exclusive and a null start does nothing. The references are released while the
    // ScriptDict objects themselves stay, for their owner to destroy.
    for (ScriptDict* at = first; at && at != last; ++at) at->Release();
}

} // namespace kyv
