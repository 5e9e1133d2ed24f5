// The game natives of the level, view and world family (see ScriptNatives.h):
// level name, game mode and score limit, whether saving is allowed,
// precaching, shakes and screen effects of the player views, the screen
// position of an entity for HUD markers, entity positions and directions,
// the world wrap of the scene, and the developer text overlay.
//
// Without the object a native needs (game logic, rules, entity container,
// player view, render camera) it answers its neutral value: nothing, nil,
// false, 0, or the failure position of GetEntityTopProjective. Main thread.
#include <cstdint>

#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Math.h"
#include "render/Camera.h"
#include "render/CommandStream.h"
#include "render/RenderDevice.h"
#include "render/RenderTargets.h"
#include "scene/Scene.h"
#include "script/ScriptCall.h"
#include "sound/MusicManager.h"
#include "sound/SoundSystem.h"
#include "text/DebugText.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/game/GameViews.h"
#include "world/script/ScriptNatives.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// What GetEntityTopProjective answers when the entity has no place on the
// screen of that view.
constexpr Vec3 kNoScreenPosition{-777.0f, -777.0f, -777.0f};

// Each view owns six visibility bits of a scene item, one per wrap copy.
constexpr uint32_t kViewBits = 6;
constexpr uint32_t kViewBitsMask = (1u << kViewBits) - 1u;

Vec3 ToVec3(const float* v) {
    return Vec3{v[0], v[1], v[2]};
}

void PushThree(ScriptCall* call, const Vec3& v) {
    call->PushFloat(v.x);
    call->PushFloat(v.y);
    call->PushFloat(v.z);
}

// The entity an object argument holds; null for another class.
BaseEntity* EntityArg(ScriptCall* call, int32_t index) {
    return KyvCast<BaseEntity>(call->GetObject(index));
}

// The shortest difference from start to end across the wrap, both axes.
Vec3 WrappedDelta(const Scene& scene, const Vec3& start, const Vec3& end) {
    const Vec3 from = scene.WrapPosition(start);
    const Vec3 to = scene.WrapPosition(end);
    return scene.WrapNear(to, from) - from;
}

// --- Player views -------------------------------------------------------------

int32_t ScreenShake(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgVec3, kArgFloat, kArgFloat, kArgFloat, kArgFloat}) != 0) return -1;
    IPlayerView* view = GetPlayerView(0);
    if (view == nullptr) return 0;
    view->AddShake(ToVec3(call->GetVec3(0)), call->GetFloat(1), call->GetFloat(2), call->GetFloat(3),
                   call->GetFloat(4), -1);
    return 0;
}

int32_t SpawnScreenEffect(ScriptCall* call) {
    if (call->GetCount() < 2) return call->ErrorNotEnough(2);
    // The view number is read through the checked conversion: a non-number
    // raises the library's own argument error.
    const int32_t ssp = call->GetInt(0);
    if (call->GetType(1) != ScriptValueType::String) return call->ErrorBadType(1, "string");
    const int32_t count = int32_t(call->GetCount());
    if (count > 2 && call->GetType(2) != ScriptValueType::String) return call->ErrorBadType(2, "string");
    if (count > 3 && call->GetType(3) != ScriptValueType::Number) return call->ErrorBadType(3, "float");

    // Only views 1 and 2 exist; anything else makes no effect.
    IPlayerView* view = ssp == 1 || ssp == 2 ? GetPlayerView(ssp - 1) : nullptr;
    if (view == nullptr) {
        call->PushNil();
        return 0;
    }
    const char* effectName = call->GetString(1);
    const char* entityName = count > 2 ? call->GetString(2) : "";
    const int32_t slot = count > 3 ? call->GetInt(3) : 0;
    BaseEntity* effect = view->StartScreenEffect(slot, effectName);
    if (effect != nullptr && entityName[0] != '\0')
        if (EntityContainer* container = GetEntityContainer())
            container->SetEntityName(effect->m_id, entityName);
    call->PushObject(effect);
    return 0;
}

// --- Screen position of an entity ------------------------------------------------

// The screen point (x, y, view depth) of the top of the entity plus height
// in view v, or kNoScreenPosition.
Vec3 EntityTopOnScreen(int32_t entityId, float height, int32_t v) {
    EntityContainer* container = GetEntityContainer();
    BaseEntity* entity = container != nullptr ? container->GetEntity(EntityId(entityId)) : nullptr;
    if (entity == nullptr) return kNoScreenPosition;

    const int32_t splitMode = rend::g_cvarSplitScreenMode.GetInt();
    const int32_t viewsDrawn = splitMode == 1 || splitMode == 2 ? 2 : 1;
    if (v < 0 || v >= viewsDrawn) {
        NATIVES_LOG_ERROR("GetEntityTopProjective(): invalid player number: %d", v);
        return kNoScreenPosition;
    }
    // Drawn in this view during the last visibility pass, in any wrap copy.
    if (!entity->IsVisible(kViewBitsMask << (kViewBits * uint32_t(v)))) return kNoScreenPosition;

    const Vec3 boundsMin = entity->m_localBoundsMin;
    const Vec3 boundsMax = entity->m_localBoundsMax;
    const Vec3 centre = entity->GetWorldTransform().TransformPoint((boundsMin + boundsMax) * 0.5f);
    // The copy of the entity the view saw: the scene's offset of that copy.
    const float* copy = GetScene().GetItemWrapOffset(uint32_t(v), entity->m_sceneItem);
    const Vec3 top = centre + Vec3{0.0f, (boundsMax.y - boundsMin.y) * 0.5f + height, 0.0f} +
                     Vec3{copy[0], copy[1], copy[2]};

    const Camera* camera = GetViewRenderCamera(v);
    if (camera == nullptr) return kNoScreenPosition;
    if (Dot(camera->GetDirection(), top - camera->m_position) < 0.0f) return kNoScreenPosition;

    float width = float(rend::g_cvarWidth.GetInt());
    float height2d = float(rend::g_cvarHeight.GetInt());
    if (splitMode == 1) width *= 0.5f;
    if (splitMode == 2) height2d *= 0.5f;

    Matrix4 viewMatrix, projection;
    camera->GetViewMatrix(viewMatrix);
    camera->GetProjectionMatrix(projection);
    const float depth = viewMatrix.TransformPoint(top).z;
    // A point in the camera's own plane has no screen position.
    if (depth == 0.0f) return kNoScreenPosition;
    Vec2 screen;
    ProjectToScreen(viewMatrix, top, screen, projection.m[0][0], projection.m[1][1], width, height2d);
    // The second view sits right of (mode 1) or below (mode 2) the first.
    if (v == 1 && splitMode == 1) screen.x += width;
    if (v == 1 && splitMode == 2) screen.y += height2d;
    return Vec3{screen.x, screen.y, depth};
}

int32_t GetEntityTopProjective(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgFloat, kArgFloat}, {kArgFloat}) != 0) return -1;
    const int32_t view = call->GetCount() > 2 ? call->GetInt(2) : 0;
    call->PushVec3(EntityTopOnScreen(call->GetInt(0), call->GetFloat(1), view));
    return 0;
}

// --- Precaching and debug routes -------------------------------------------------

int32_t PrecacheVehicle(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString}) != 0) return -1;
    // Every grade of body, engine and chassis, every skin.
    constexpr uint32_t kAllGrades = ~0u;
    PrecacheVehicleDef(call->GetString(0), kAllGrades, kAllGrades, kAllGrades, nullptr);
    return 0;
}

// PrecacheDef and PrecacheVehicleGadget.
int32_t PrecacheDef(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString}) != 0) return -1;
    BaseEntity::PrecacheDef(call->GetString(0));
    return 0;
}

int32_t BuildTestRoute(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString, kArgString}) != 0) return -1;
    // The two tag points are looked up; no route graph exists to test them on.
    if (EntityContainer* container = GetEntityContainer()) {
        (void)container->FindEntityByName(call->GetString(0));
        (void)container->FindEntityByName(call->GetString(1));
    }
    return 0;
}

// --- Level and rules --------------------------------------------------------------

int32_t OnHideGameplayStartWindow(ScriptCall* call) {
    (void)call;
    RulesStatus* rules = GetRulesStatus();
    if (rules == nullptr) return 0;
    // The race start must not hide the window again.
    rules->ClearGameplayStartWindowShown();
    if (SoundSystem* sound = SoundSystem::Get())
        if (MusicManager* music = sound->GetMusic()) music->Stop();
    return 0;
}

int32_t GetLevelName(ScriptCall* call) {
    const GameLogic* logic = GetGameLogic();
    call->PushString(logic != nullptr ? logic->GetLevelName() : "");
    return 0;
}

int32_t SaveAllowed(ScriptCall* call) {
    call->PushBool(GetGameLogic() != nullptr && Cinematics_IsIdle());
    return 0;
}

int32_t IsSplitScreenGame(ScriptCall* call) {
    const GameLogic* logic = GetGameLogic();
    call->PushBool(logic != nullptr && logic->IsSplitScreen());
    return 0;
}

int32_t GetCurrentGameMode(ScriptCall* call) {
    const RulesStatus* rules = GetRulesStatus();
    call->PushInt(GetGameLogic() != nullptr && rules != nullptr ? rules->GetGameMode() : 0);
    return 0;
}

int32_t GetGameplayMaxScore(ScriptCall* call) {
    const RulesStatus* rules = GetRulesStatus();
    call->PushFloat(rules != nullptr ? rules->GetMaxScore() : 0.0f);
    return 0;
}

// --- Entity position and direction ----------------------------------------------

int32_t GetEntityPos3(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgObject}) != 0) return -1;
    BaseEntity* entity = EntityArg(call, 0);
    PushThree(call, entity != nullptr ? entity->GetWorldPosition() : Vec3{});
    return 0;
}

int32_t GetEntityDir3(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgObject}) != 0) return -1;
    BaseEntity* entity = EntityArg(call, 0);
    PushThree(call, entity != nullptr ? entity->GetDir() : Vec3{});
    return 0;
}

// --- World wrap --------------------------------------------------------------------

int32_t GetWrapedDeltaVec(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgVec3, kArgVec3}) != 0) return -1;
    call->PushVec3(WrappedDelta(GetScene(), ToVec3(call->GetVec3(0)), ToVec3(call->GetVec3(1))));
    return 0;
}

int32_t GetWrapedDeltaVec3f(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgVec3, kArgVec3}) != 0) return -1;
    const Scene& scene = GetScene();
    const Vec3 start = ToVec3(call->GetVec3(0));
    const Vec3 end = ToVec3(call->GetVec3(1));
    if (!scene.m_wrapOnlyX) {
        PushThree(call, WrappedDelta(scene, start, end));
        return 0;
    }
    // Along X only: each X takes one wrap step (Scene::WrapX), Y and Z are
    // plain differences.
    const float startX = scene.WrapX(start.x);
    const float endX = scene.WrapX(end.x);
    PushThree(call, Vec3{scene.WrapNearX(endX, startX) - startX, end.y - start.y, end.z - start.z});
    return 0;
}

int32_t GetWrapedVec(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgVec3}) != 0) return -1;
    call->PushVec3(GetScene().WrapPosition(ToVec3(call->GetVec3(0))));
    return 0;
}

int32_t GetWrapedVec3f(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgVec3}) != 0) return -1;
    const Scene& scene = GetScene();
    const Vec3 point = ToVec3(call->GetVec3(0));
    PushThree(call,
              scene.m_wrapOnlyX ? Vec3{scene.WrapX(point.x), point.y, point.z} : scene.WrapPosition(point));
    return 0;
}

int32_t GetWrapData(ScriptCall* call) {
    const Scene& scene = GetScene();
    call->PushFloat(scene.m_wrapMinX);
    call->PushFloat(scene.m_wrapMaxX);
    call->PushFloat(scene.m_wrapMinZ);
    call->PushFloat(scene.m_wrapMaxZ);
    call->PushFloat(scene.m_wrapHeightStep);
    return 0;
}

int32_t IsSceneWrappedOnlyByX(ScriptCall* call) {
    call->PushBool(GetScene().m_wrapOnlyX);
    return 0;
}

// --- Developer overlay ------------------------------------------------------------

int32_t DrawDebugText(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgFloat, kArgFloat, kArgString}) != 0) return -1;
    const char* text = call->GetString(2);
    if (text[0] == '\0') return 0;
    // The flush pops the blend mode pushed here. The text is printed as it
    // is, never used as a format.
    rend::PushBlendMode(2);
    DebugText_SetFont(DebugText_Font8);
    DebugText_Print(text, call->GetFloat(0), call->GetFloat(1));
    DebugText_Flush();
    return 0;
}

constexpr GameNativeRow kLevelRows[] = {
    {"ScreenShake", "void ScreenShake( origin, radius, amplitude, frequency, duration )", "Shake the screen",
     &ScreenShake},
    {"GetEntityTopProjective", "int entityId", "Returns a rectangle on the screen that the entity occupies",
     &GetEntityTopProjective},
    {"PrecacheVehicle", "void PrecacheVehicle( const char* defName )", "Precache vehicle by given def name",
     &PrecacheVehicle},
    {"PrecacheVehicleGadget", "void PrecacheVehicleGadget( const char* defName )",
     "Precache vehicle gadget by given def name", &PrecacheDef},
    {"PrecacheDef", "void PrecacheDef( const char* defName )", "Precache def by given name", &PrecacheDef},
    {"BuildTestRoute", "void TestRoute( tagPoint1, tagPoint1 )",
     "DEBUG: build test route from tagPoint to tagPoint2", &BuildTestRoute},
    {"SpawnScreenEffect",
     "EffectEntity* GetRacerVehicleInfo( int ssp, string effectName, string entityName, [int slot] )",
     "PlayerView: spawn screen effect", &SpawnScreenEffect},
    {"OnHideGameplayStartWindow", "void OnHideGameplayStartWindow()", "", &OnHideGameplayStartWindow},
    {"GetLevelName", "const char* GetLevelName()", "Return current level name", &GetLevelName},
    {"SaveAllowed", "bool SaveAllowed()", "Return true if it's ok to save now", &SaveAllowed},
    {"GetEntityPos3", "float float float GetEntityPos3( kyvUnk* ent )",
     "Returns an object's position as three values", &GetEntityPos3},
    {"GetEntityDir3", "float float float GetEntityDir3( kyvUnk* ent )",
     "Returns an object's direction as three values", &GetEntityDir3},
    {"GetWrapedDeltaVec", "Vec3 GetWrapedDeltaVec( Vec3 start, Vec3 end )",
     "Reture minimal (according wraping) vector diference ", &GetWrapedDeltaVec},
    {"GetWrapedDeltaVec3f", "float, flaot, float GetWrapedDeltaVec3f( Vec3 point )",
     "Same as GetWrapedVec() but returns three floats instead of a vector", &GetWrapedDeltaVec3f},
    {"GetWrapedVec", "Vec3 GetWrapedVec( Vec3 point )", "Return 'equal' vector within wrap box",
     &GetWrapedVec},
    {"GetWrapedVec3f", "float, float, float GetWrapedVec3f( Vec3 point )",
     "Same as GetWrapedVec() but returns three floats instead of a vector", &GetWrapedVec3f},
    {"GetWrapData", "minX maxX minZ maxZ offsetY GetWrapData()", "Return world wraping parameters",
     &GetWrapData},
    {"IsSceneWrappedOnlyByX", "bool IsSceneWrappedOnlyByX()", "", &IsSceneWrappedOnlyByX},
    {"IsSplitScreenGame", "bool IsSplitScreenGame()",
     "Return true if current level/gameplay is in split-screen mode", &IsSplitScreenGame},
    {"GetCurrentGameMode", "int GetCurrentGameMode()",
     "Return game mode of current level (list of game modes in 'scripts/ai/constants.lua')",
     &GetCurrentGameMode},
    {"GetGameplayMaxScore", "float GetGameplayMaxScore()", "Return max score for active gameplay",
     &GetGameplayMaxScore},
    {"DrawDebugText", "void DrawDebugText( float x, float y, string text )",
     "draw debug text on screen (x, y - screen coordinates)", &DrawDebugText},
};

} // namespace

GameNativeFamily GetLevelNatives() {
    return {kLevelRows, sizeof(kLevelRows) / sizeof(kLevelRows[0])};
}

} // namespace kyv::ai
