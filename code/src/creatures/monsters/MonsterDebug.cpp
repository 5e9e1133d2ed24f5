// BaseMonster's developer overlay: the text above the creature (id and name,
// state lines, health), and the layers the npc_dbg* cvars switch on (health
// bar, squad link and slot, route, the memory of one chosen creature).
// Recorded into the frame's debug shapes and debug text; main thread only.
#include <algorithm>

#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/monsters/Squad.h"
#include "physics/GameDebugShapes.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "text/DebugText.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr float kDebugTextLift = 0.3f; // the text's anchor above the creature's feet
constexpr float kDebugTextMaxDepth = 15.0f;
constexpr float kDebugLineStep = 10.0f; // pixels between text lines
constexpr uint32_t kDebugTextBlendMode = 2;
constexpr float kDebugBarLeft = 25.0f; // the health bar starts this far left of the text
constexpr float kDebugBarTop = 15.0f;  // and this far below it
constexpr float kDebugBarHeight = 4.0f;
constexpr float kDebugBarWidth = 50.0f; // at full health
constexpr uint32_t kDebugWhite = 0xFFFFFFFFu;
constexpr uint32_t kDebugYellow = 0xFFFFFF00u;
constexpr uint32_t kDebugRed = 0xFFFF0000u;
constexpr uint32_t kDebugGreen = 0xFF00FF00u;
constexpr uint32_t kDebugBlue = 0xFF0000FFu;
constexpr uint32_t kDebugRouteColour = 0xFFFFFFFFu;
constexpr float kDebugMemoryRadius = 0.3f;
constexpr float kDebugMemoryAlpha = 0.6f;
constexpr float kDebugMemoryFadePerSecond = 51.0f; // green fades out over 5 s

// One run of debug text lines from (x, y) down, kDebugLineStep apart.
class MonsterDebugLines {
public:
    MonsterDebugLines(float x, float y) : m_x(x), m_y(y) {
        rend::PushBlendMode(kDebugTextBlendMode);
        m_font = DebugText_GetFont();
        DebugText_SetFont(DebugText_Font8);
    }
    ~MonsterDebugLines() {
        DebugText_Flush();
        DebugText_SetFont(m_font);
    }
    MonsterDebugLines(const MonsterDebugLines&) = delete;
    MonsterDebugLines& operator=(const MonsterDebugLines&) = delete;

    template <class... Args> void Line(uint32_t colour, const char* format, Args... args) {
        DebugText_CurrentColour = colour;
        DebugText_Printf(m_x, m_y, format, args...);
        m_y += kDebugLineStep;
    }
    void Skip() { m_y += kDebugLineStep; }

private:
    float m_x;
    float m_y;
    int32_t m_font = -1;
};

uint32_t MonsterDebugHealthColour(float fraction) {
    const uint32_t red = uint32_t(255.0f * (1.0f - fraction));
    const uint32_t green = uint32_t(255.0f * fraction);
    return 0xFF000000u | red << 16 | green << 8;
}

} // namespace

void BaseMonster::DrawDebug() {
    const Vec3 feet = GetWorldPosition();
    const Vec3 centre = GetCenter();
    const Vec3 screen = ProjectToScreenWithCamera(feet + Vec3{0.0f, kDebugTextLift, 0.0f});
    const float health = m_health;
    const float maxHealth = m_maxHealth;

    // The text above the creature, near it only.
    if (screen.z > 0.0f && screen.z < kDebugTextMaxDepth) {
        {
            MonsterDebugLines lines(screen.x, screen.y);
            lines.Line(kDebugWhite, "%d:%s", m_id.value, GetName());
            if (IsDormant())
                lines.Line(kDebugYellow, "Dormant");
            else
                lines.Skip();
            lines.Line(kDebugYellow, "HP: %0.2f / %0.2f", double(health), double(maxHealth));
        }
        // The state thread writes its own lines (running and pending states
        // with their stages) on the second line.
        if (!IsDormant()) m_stateThread.DrawDebug(screen.x, screen.y + kDebugLineStep);

        if (NpcDbgHealthCvar().GetInt() != 0) {
            const float fraction = maxHealth > 0.0f ? std::clamp(health / maxHealth, 0.0f, 1.0f) : 0.0f;
            rend::DebugRect bar;
            bar.x0 = screen.x - kDebugBarLeft;
            bar.y0 = screen.y + kDebugBarTop;
            bar.x1 = bar.x0 + kDebugBarWidth * fraction;
            bar.y1 = bar.y0 + kDebugBarHeight;
            rend::DebugDrawRect2D(bar, MonsterDebugHealthColour(fraction), 1.0f);
        }
    }

    // The squad link, the enemy and the slot held against it.
    BaseEntity* enemy = GetEnemy();
    if (NpcDbgSquadCvar().GetInt() != 0 && screen.z > 0.0f) {
        Squad* squad = GetSquad();
        if (squad != nullptr)
            rend::DebugDrawLine(centre, squad->GetWorldPosition(),
                                m_squadSlot != -1 ? kDebugGreen : kDebugBlue);
        if (enemy != nullptr) rend::DebugDrawSegment(centre, enemy->GetCenter(), kDebugRed);
        MonsterDebugLines lines(screen.x, screen.y + 3.0f * kDebugLineStep);
        lines.Line(kDebugWhite, "Squad: %s", squad != nullptr ? squad->GetName() : "");
        lines.Line(kDebugWhite, "Slot: %d - %d", enemy != nullptr ? enemy->m_id.value : -1, m_squadSlot);
    }

    // The route toward the goal.
    if (m_goal.kind != kGoalNone && (m_frameFlags & kNavFailed) == 0 && m_route.m_count > 0 &&
        m_route.m_count <= kNavPathPoints) {
        rend::DebugDrawSegment(centre, m_route.m_points[m_route.m_count - 1].position, kDebugRed);
        m_route.DebugDraw(kDebugRouteColour);
    }

    // The enemy and the memory of the one creature npc_dbgEnemy names.
    if (NpcDbgEnemyCvar().GetInt() == m_id.value) {
        if (enemy != nullptr) rend::DebugDrawSegment(centre, enemy->GetCenter(), kDebugYellow);
        const float now = GetGameTimer().GetGameTime();
        for (int32_t i = 0; i < m_entityMemory.GetCount() && i < EntityMemory::kCapacity; ++i) {
            const EntityMemoryEntry& entry = m_entityMemory.GetEntryAt(i);
            const BaseEntity* remembered = EntityId::Get(entry.id);
            if (remembered == nullptr) continue;
            uint32_t colour = 0xFF000000u;
            if (entry.lost) colour |= 0x000000FFu;
            if (m_soundMemory.IsNear(remembered, entry.lastKnownPos)) colour |= 0x00FF0000u;
            const float green =
                std::clamp(255.0f - kDebugMemoryFadePerSecond * (now - entry.lastUpdateTime), 0.0f, 255.0f);
            colour |= uint32_t(green) << 8;
            rend::DebugDrawSolidSphere(entry.lastKnownPos, kDebugMemoryRadius, colour, kDebugMemoryAlpha);
        }
    }
}

} // namespace kyv::game
