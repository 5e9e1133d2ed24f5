// The gameplay overlay: the racer table of the rules, the lobby's settings
// panel, and the HUD settings registered with the rules.
#include "rules/GameplayOverlay.h"

#include <algorithm>
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "rules/GameplayRules.h"
#include "rules/RulesFactory.h"
#include "text/DebugText.h"
#include "world/entity/StateNames.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelQueue.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

// 0 draws no racer table, 1 draws short rows of place, score and name, and any other value adds
// the running state and the vehicle details. DrawDebug and LayOutGameplayOverlay both read it.
Cvar g_clDrawGameplayInfo("cl_drawGameplayInfo", "0", nullptr, CVAR_NOSAVE);
Cvar g_clShowNickNames("cl_showNickNames", "1", nullptr, CVAR_SAVED);
Cvar g_clGpsArrow("cl_gpsArrow", "1", nullptr, CVAR_SAVED, 0, 2);
Cvar g_clGpsArrowPos(CVAR_STRING, "cl_gpsArrowPos", "0.5 0.15 7", nullptr, CVAR_SAVED);
Cvar g_clGpsArrowAngle("cl_gpsArrowAngle", "-10", nullptr, CVAR_SAVED, -FLT_MAX, FLT_MAX);
Cvar g_clGpsArrowRotSpeed("cl_gpsArrowRotSpeed", "135.0", nullptr, CVAR_SAVED, -FLT_MAX, FLT_MAX);

namespace {

// The table's left edge and line spacing, in pixels.
constexpr float kTableX = 120.0f;
constexpr float kLineStep = 10.0f;
// Follows the column headings alone, so the dashed rule sits closer to them than a full line
// would.
constexpr float kRuleStep = 7.0f;
// The column headings show 23 characters and the dashed rule 24, so a table with short names still
// gets a panel wider than its heading.
constexpr int32_t kMinPanelCells = 25;
// The lobby panel's size and its distance from the right and bottom edges.
constexpr float kLobbyRight = 300.0f;
constexpr float kLobbyBottom = 130.0f;
constexpr float kLobbyWidth = 200.0f;

// The grey of the panels.
constexpr uint32_t kPanelColour = 0x808080u;
constexpr float kPanelOpacity = 0.7f;
constexpr uint32_t kHeadingColour = 0xFFFFFFFFu;
// The blend mode of a debug text run (DebugText_Flush pops it).
constexpr uint32_t kDebugTextBlendMode = 2;

// The names of sv_vehicleClass 0..7.
constexpr const char* kVehicleClassNames[] = {"unspecified", "4x4",     "suv",       "pickup",
                                              "trucks",      "extreme", "prototype", "same as player"};

// The separate declaration carries the attribute that lets the compiler check the arguments
// against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[kDebugTextMaxLength + 1];
    va_list args;
    va_start(args, format);
    // Longer text is cut to kDebugTextMaxLength characters and still ends in a null, so a long
    // player or level name cannot overrun the buffer.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The characters a line shows: its colour codes take no cell.
int32_t VisibleLength(const std::string& text) {
    int32_t length = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A caret counts as a colour code just before a digit from 0 to 7. "^0Max" is 3 long, "^9"
        // is 2, and a caret at the end of the text is 1.
        if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7') {
            ++i;
            continue;
        }
        ++length;
    }
    return length;
}

// A score as the table shows it: truncated, 0 when it is no number that
// fits.
int32_t WholeScore(float score) {
    return score > -2147483648.0f && score < 2147483648.0f ? int32_t(score) : 0;
}

// The name's first character is read without a null test, so GetGameplayTypeName must answer a
// string, empty for a type without a name.
const char* ModeName(int32_t type) {
    const char* name = GetGameplayTypeName(type);
    return name[0] != '\0' ? name : "None";
}

const char* OrDash(const char* text) {
    return text != nullptr && text[0] != '\0' ? text : "-";
}

void AddLine(GameplayOverlay& out, float x, float y, uint32_t colour, std::string text) {
    out.lines.push_back(GameplayOverlay::Line{x, y, colour, std::move(text)});
}

// The rules thread's first state and its stage; false when none runs.
bool RunningState(const GameplayRules& rules, int32_t& id, int32_t& stage) {
    bool found = false;
    bool first = true;
    rules.m_stateThread.ForEachEntry([&](const StateThread<GameplayRules>::Entry& entry, bool pending) {
        // The walk visits all entries, but the first flag lets just the first one count. If that
        // entry is pending or has no state the answer is false, even when a later one runs, and id
        // and stage stay as the caller set them.
        if (first && !pending && entry.state != nullptr) {
            id = entry.state->id;
            stage = entry.stage;
            found = true;
        }
        first = false;
    });
    return found;
}

// One racer's row.
std::string RacerRow(const GameplayRules& rules, int32_t racer, const PlayerSlot& slot, bool full) {
    const int32_t score = WholeScore(slot.m_score);
    if (!full) return Format("%2d | %4d  | %s", slot.m_place, score, slot.m_name.c_str());
    // Racers below kHumanRacerCount have a base of 1; the others take theirs from the slot. The
    // row shows the vehicle's handicap before the base, and without a vehicle both figures are the
    // base.
    const float baseHandicap = racer < kHumanRacerCount ? 1.0f : slot.m_handicap;
    const Vehicle* vehicle = rules.GetRacerVehicle(racer);
    const float handicap = vehicle != nullptr ? vehicle->GetHandicap() : baseHandicap;
    // A racer without a vehicle keeps all columns: kits 0/0/0 and a dash for the definition and
    // the skin. The name is padded to 12 characters but not cut, so a longer one shifts the rest
    // of its row.
    return Format(
        "%2d | %4d  | %-12s %0.2f/%0.2f %d/%d/%d %s %s %d%c", slot.m_place, score, slot.m_name.c_str(),
        double(handicap), double(baseHandicap), vehicle != nullptr ? vehicle->m_bodyKit : 0,
        vehicle != nullptr ? vehicle->m_engineKit : 0, vehicle != nullptr ? vehicle->m_suspensionKit : 0,
        OrDash(vehicle != nullptr ? vehicle->GetDefName() : nullptr),
        OrDash(vehicle != nullptr ? vehicle->GetSkinName() : nullptr), slot.m_kind, slot.m_ready ? '+' : '-');
}

} // namespace

// Appends the lines and one panel to out without clearing it, and draws nothing itself. With the
// table switched off or no GameLogic, out is left untouched.
void LayOutGameplayOverlay(const GameplayRules& rules, float screenHeight, float cellWidth,
                           GameplayOverlay& out) {
    const int32_t mode = g_clDrawGameplayInfo.GetInt();
    const GameLogic* logic = GetGameLogic();
    if (mode == 0 || logic == nullptr) return;
    const bool full = mode != 1;
    const PlayerSlots& players = logic->GetPlayers();
    int32_t occupied = 0;
    for (int32_t racer = 0; racer < kRacerCount; ++racer)
        if (players.GetSlot(racer).m_kind != kSlotEmpty) ++occupied;
    // The table grows upwards with the number of occupied slots: a height of 600 with 4 racers
    // starts at 600 - 40 - 100 = 460. The 100 pixels leave room for the heading lines; a low
    // screen is held at 0.
    const float top = std::max(screenHeight - kLineStep * float(occupied) - 100.0f, 0.0f);
    // Lines already in out belong to somebody else and must not widen this table's panel.
    const size_t firstLine = out.lines.size();
    float y = top;

    int32_t stateId = 0;
    int32_t stage = 0;
    if (full && RunningState(rules, stateId, stage)) {
        AddLine(
            out, kTableX, y, kHeadingColour,
            Format("^0Gameplay %s - %s:%d", ModeName(rules.m_gameplayType), GetStateName(stateId), stage));
    } else {
        AddLine(out, kTableX, y, kHeadingColour, Format("^0Gameplay %s", ModeName(rules.m_gameplayType)));
    }
    y += kLineStep;
    if (!rules.m_careerLevel.IsEmpty()) {
        AddLine(out, kTableX, y, kHeadingColour, Format("^0Career level: %s", rules.m_careerLevel.c_str()));
        y += kLineStep;
    }
    // A maximum of 0 adds no line, and the rows below move up.
    if (const float maxScore = rules.GetMaxScore(); maxScore != 0.0f) {
        AddLine(out, kTableX, y, kHeadingColour, Format("^0Max score: %0.1f", double(maxScore)));
        y += kLineStep;
    }
    AddLine(out, kTableX, y, kHeadingColour, "^0 # | score | racer name");
    y += kRuleStep;
    AddLine(out, kTableX, y, kHeadingColour, "^0---+-------+------------");

    int32_t order[kRacerCount];
    rules.SlotsByPlace(order);
    for (const int32_t racer : order) {
        // Entries outside the slot range are passed over before they can reach GetSlot.
        if (racer < 0 || racer >= kRacerCount) continue;
        const PlayerSlot& slot = players.GetSlot(racer);
        if (slot.m_kind == kSlotEmpty) continue;
        // The step comes before the row, so after the loop y is that of the last line drawn, which
        // the panel's bottom edge relies on.
        y += kLineStep;
        AddLine(out, kTableX, y, slot.m_color, RacerRow(rules, racer, slot, full));
    }

    int32_t widest = kMinPanelCells;
    for (size_t i = firstLine; i < out.lines.size(); ++i)
        widest = std::max(widest, VisibleLength(out.lines[i].text));
    // The width is counted in character cells: 25 cells of 8 pixels end the panel at 120 + 200 =
    // 320.
    out.panels.push_back(
        GameplayOverlay::Panel{kTableX - 2.0f, top + 8.0f, kTableX + float(widest) * cellWidth, y + 12.0f});
}

void LayOutLobbyPanel(float screenWidth, float screenHeight, GameplayOverlay& out) {
    const float x = std::max(screenWidth - kLobbyRight, 0.0f);
    const float y = std::max(screenHeight - kLobbyBottom, 0.0f);
    // On a 1280 by 720 screen x is 980 and y is 590, so the panel spans 978 to 1180 and 598 to
    // 652. Lines start at y + 10 and step by 10, so the fifth is at 640; a sixth would need a
    // taller panel.
    out.panels.push_back(GameplayOverlay::Panel{x - 2.0f, y + 8.0f, x + kLobbyWidth, y + 62.0f});
    const int32_t mode = g_svGameMode.GetInt();
    const int32_t vehicleClass = g_svVehicleClass.GetInt();
    // A class outside the table shows as "unspecified" instead of reading past the array.
    const char* className = vehicleClass >= 0 && vehicleClass < int32_t(std::size(kVehicleClassNames))
                                ? kVehicleClassNames[vehicleClass]
                                : kVehicleClassNames[0];
    float line = y + kLineStep;
    const auto add = [&](std::string text) {
        AddLine(out, x, line, kHeadingColour, std::move(text));
        line += kLineStep;
    };
    add(Format("^0Level:        %s", g_svNextLevel.GetString()));
    add(Format("^0Game Mode:    %s", ModeName(mode)));
    add(Format("^0Bots:         %s", g_svNumBots.GetInt() != 0 ? "true" : "false"));
    add(Format("^0Vehicle clas: %s", className));
    // The limit is looked up for the modes from kGameplayOffroadRace to kGameplayKnockoutRace
    // alone. Any other mode, or one without a limit cvar, leaves the panel at four lines.
    Cvar* limit =
        mode >= kGameplayOffroadRace && mode <= kGameplayKnockoutRace ? GetGameLimitCvar(mode) : nullptr;
    if (limit == nullptr) return;
    // Each of these formats must hold exactly one %d, to match the single integer passed below.
    const char* format = "^0Max score:    %d";
    if (mode == kGameplayOffroadRace || mode == kGameplayReversi)
        format = "^0Lap count:    %d";
    else if (mode == kGameplayPathfinder || mode == kGameplayGateHunt)
        format = "^0Max gates:    %d";
    else if (mode == kGameplayKnockoutRace)
        format = "^0Knock time:   %d";
    add(Format(format, limit->GetInt()));
}

void DrawGameplayOverlay(const GameplayOverlay& overlay) {
    if (overlay.lines.empty() && overlay.panels.empty()) return;
    // The panels go first so that the text is drawn over them.
    for (const GameplayOverlay::Panel& panel : overlay.panels)
        rend::DebugDrawRect2D(rend::DebugRect{panel.x0, panel.y0, panel.x1, panel.y1}, kPanelColour,
                              kPanelOpacity);
    // DebugText_Flush takes this mode off again, so no return may come between the two.
    rend::PushBlendMode(kDebugTextBlendMode);
    // The text colour is a global shared with other debug text; it is put back after the lines
    // have changed it.
    const uint32_t colour = DebugText_CurrentColour;
    for (const GameplayOverlay::Line& line : overlay.lines) {
        DebugText_CurrentColour = line.colour;
        DebugText_Print(line.text.c_str(), line.x, line.y);
    }
    DebugText_CurrentColour = colour;
    DebugText_Flush();
}

float OverlayScreenWidth() {
    // A missing or negative setting gives 0, so the layouts never start from a negative size.
    return float(std::max(CvarIntOr("r_width", 0), 0));
}

float OverlayScreenHeight() {
    return float(std::max(CvarIntOr("r_height", 0), 0));
}

float OverlayCellWidth() {
    return DebugText_GetCellWidth();
}

void GameplayRules::DrawDebug() {
    // Returns before anything is built while the table is off. Otherwise the overlay is laid out
    // and drawn anew on each call, so no line outlives the call.
    if (g_clDrawGameplayInfo.GetInt() == 0) return;
    GameplayOverlay overlay;
    LayOutGameplayOverlay(*this, OverlayScreenHeight(), OverlayCellWidth(), overlay);
    DrawGameplayOverlay(overlay);
}

} // namespace kyv::ai
