// SkyDome: its controllers, its thunderbolt flashes and its script method.
#include "entities/SkyDome.h"

#include <cmath>

#include "core/Cvar.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "render/ModelInstance.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "script/ScriptCall.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {

using namespace ai;

namespace {

Cvar g_drawSky("g_drawSky", "1", nullptr, CVAR_NOSAVE, 0, 1);

SkyDome* g_current = nullptr;

// Multiplying by this turns seconds since the flash began into flash time: 0.65 s x (1 / 1.3)
// gives 0.5, half way.
constexpr float kFlashRate = 1.0f / SkyDome::kFlashSeconds;
// Segment 48 joins points 48 and 49, so reading entry i + 1 stays inside the 50 points.
constexpr int32_t kLastSegment = SkyDome::kCurvePoints - 2;
// Tries of a new shuffle before its first entry is swapped away by hand.
constexpr int32_t kShuffleTries = 32;

// The flash intensity at steps of 1/49 of the flash.
constexpr float kFlashCurve[SkyDome::kCurvePoints] = {
    0.0f,      0.0f,      0.0f,      1.0f,      0.915939f, 0.872731f, 0.856368f, 0.852842f, 0.893495f,
    0.99537f,  0.867812f, 0.75167f,  0.646409f, 0.551491f, 0.466381f, 0.390544f, 0.323443f, 0.264542f,
    0.213305f, 0.169196f, 0.13168f,  0.10022f,  0.07428f,  0.053325f, 0.036818f, 0.024224f, 0.015006f,
    0.008629f, 0.004556f, 0.002251f, 0.001179f, 0.000804f, 0.00059f,
};

kyvUnk* CreateSkyDome() { return new SkyDome(); }

int MethodThunderbolt(IScriptMethodCall& call) {
    auto* self = static_cast<SkyDome*>(call.GetObject(0, SkyDome::ClassRecord()));
    const int32_t variant = call.GetInt(1);
    if (self != nullptr) self->Thunderbolt(variant);
    return 0;
}

const ScriptExportEntry kSkyDomeExports[] = {
    {"Thunderbolt", &MethodThunderbolt},
    {nullptr, nullptr},
};

} // namespace

// The lookup runs once, on the first call, and its result is dereferenced at once, so
// InstallSkyDomeClass has to come before the first dome or cast.
ClassInfo& SkyDome::ClassRecord() {
    static ClassInfo& record = *FindGameClass("SkyDome");
    return record;
}

SkyDome* SkyDome::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<SkyDome*>(object) : nullptr;
}

SkyDome* SkyDome::GetCurrent() { return g_current; }

SkyDome::SkyDome() {
    SetClass(&ClassRecord());
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible | kEntityPoseOnly) & ~kEntityUpdating);
    JoinUpdatingList(false);
    // m_readPos starts at 0, so the first four random flashes use this shuffle. Without it they
    // would come in the order 1, 2, 3, 4.
    Shuffle();
    g_current = this;
}

SkyDome::~SkyDome() {
    // An older dome may go after a newer one has taken its place; the test keeps the newer one
    // current.
    if (g_current == this) g_current = nullptr;
}

float SkyDome::CurvePoint(int32_t index) {
    return index >= 0 && index < kCurvePoints ? kFlashCurve[index] : 0.0f;
}

// Fisher-Yates: i runs 3, 2, 1 and each entry swaps with one at or below it, possibly itself.
// Entries only trade places, so each variant stays in the sequence exactly once.
void SkyDome::Shuffle() {
    for (int32_t i = kVariantCount - 1; i > 0; --i) {
        const int32_t j = Rand() % (i + 1);
        const int32_t held = m_sequence[i];
        m_sequence[i] = m_sequence[j];
        m_sequence[j] = held;
    }
}

// Deals out the shuffled sequence one entry per call and shuffles again after the fourth, when
// m_readPos reaches 4. A variant thus comes at most twice in any short run, and never twice in a
// row across a reshuffle.
int32_t SkyDome::NextVariant() {
    if (m_readPos < 0 || m_readPos >= kVariantCount) {
        m_readPos = 0;
        for (int32_t tries = 0; tries < kShuffleTries; ++tries) {
            Shuffle();
            if (m_sequence[0] != m_variant) break;
        }
        // Reached with a match only when all 32 shuffles began with the last variant. The entries
        // differ, so one swap is enough: after variant 3, the order 3, 1, 4, 2 becomes 1, 3, 4, 2.
        if (m_sequence[0] == m_variant) {
            const int32_t held = m_sequence[0];
            m_sequence[0] = m_sequence[1];
            m_sequence[1] = held;
        }
    }
    return m_sequence[m_readPos++];
}

// Without a model instance the value is dropped, not kept for later.
void SkyDome::SetController(uint32_t index, float value) {
    if (m_modelInstance != nullptr) m_modelInstance->SetControllerValue(index, value);
}

// A call during a flash restarts it from the beginning with the new variant. Update then carries
// it on until its time is up.
void SkyDome::Thunderbolt(int32_t variant) {
    m_variant = variant;
    m_flashStart = GetGameTimer().GetGameTime();
    SetUpdating(true);
}

void SkyDome::RandomThunderbolt() {
    SkyDome* dome = g_current;
    if (dome == nullptr || dome->IsRemoved()) return;
    // The gap counts from the start of the last flash, scripted ones included. A flash begun at
    // 10.0 s holds back random ones until 13.0 s, which leaves 1.7 s of quiet after its 1.3 s.
    if (dome->m_flashStart + kRandomGap > GetGameTimer().GetGameTime()) return;
    dome->Thunderbolt(dome->NextVariant());
}

// Interpolates linearly between the two nearest curve points and adds the variant. With variant 2
// and t = 0.05, x is 2.45, between point 2 (0) and point 3 (1), so the result is 2.45. Points 33
// to 49 are not listed in the curve and are 0, so from about t = 0.67 the result is the bare
// variant.
float SkyDome::FlashValue(float t) const {
    // The last segment ends at point 49: no time reads past the curve.
    float x = t * float(kCurvePoints - 1);
    // Written as a negated test so that a NaN also becomes 0 before the conversion to an integer.
    if (!(x > 0.0f)) x = 0.0f;
    if (x > float(kCurvePoints - 1)) x = float(kCurvePoints - 1);
    int32_t i = int32_t(x);
    if (i > kLastSegment) i = kLastSegment;
    const float within = x - float(i);
    const float a = kFlashCurve[i], b = kFlashCurve[i + 1];
    return a + (b - a) * within + float(m_variant);
}

void SkyDome::Update() {
    const float t = (GetGameTimer().GetGameTime() - m_flashStart) * kFlashRate;
    // Past the end, or a time that is not a number, ends the flash.
    if (!(t < 1.0f)) {
        // The curve ends at intensity 0 but the variant is still added, so the controller has to
        // be cleared here or it would keep that number after the flash.
        SetController(2, 0.0f);
        SetUpdating(false);
        return;
    }
    SetController(2, FlashValue(t));
}

bool SkyDome::PostLoad() {
    SetLocalBounds(Vec3{-1.0f, -1.0f, -1.0f}, Vec3{1.0f, 1.0f, 1.0f});
    const Scene& scene = GetScene();
    SetController(0, scene.m_worldSize.x);
    // A level without a landscape hands the model 0.
    SetController(1, scene.m_landscape != nullptr ? scene.m_landscape->m_wrapHeightStep : 0.0f);
    return BaseEntity::PostLoad();
}

void SkyDome::UpdateModelIfVisible() {
    if (g_drawSky.GetInt() == 0) return;
    BaseEntity::UpdateModelIfVisible();
    // Only the faces the cube map draws this frame.
    const uint32_t faces = GetScene().GetCubemapFacesDue();
    if (m_modelInstance != nullptr && !IsRemoved() && faces != 0) m_modelInstance->DrawToCubeFaces(faces);
}

bool InstallSkyDomeClass() {
    return InstallGameClass("SkyDome", sizeof(SkyDome), &CreateSkyDome, nullptr, kSkyDomeExports);
}

} // namespace kyv::game
