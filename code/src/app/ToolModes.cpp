// The tool modes and the per-frame step of the previews.
#include "app/ToolModes.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "app/Application.h"
#include "app/CvarsByName.h"
#include "app/GameApp.h"
#include "app/LevelLoading.h"
#include "app/Selector.h"
#include "app/Services.h"

#include "render/CommandStream.h"
#include "render/DebugDraw.h"

namespace kyv {

namespace {

// 0x4 | 0x8: kept out of the saved settings.
constexpr uint32_t kDebugEntityFlags = CVAR_SAVED | CVAR_NOSAVE;

// StartToolModes sets this to 0 when a tool option is given. Without one it leaves the value alone
// and, unless -noMenu is set, calls the UI script instead.
Cvar s_showMainMenu("cl_showMainMenu", "0", "The UI scripts show the main menu", CVAR_NOSAVE, 0, 1);
// While this is on, UpdateToolPreview writes g_lightDirVert and g_lightDir again on each call, so
// values set by hand in those two do not last.
Cvar s_lightFromCamera("g_lightFromCamera", "0", "The light direction follows the camera", CVAR_NOSAVE);
// The three material parameters feed the model and, inverted, its tint. The defaults 1, 0, 0 give
// the tint 0, 1, 1, which is also what s_previewTint starts with.
Cvar s_materialParam0("mp_materialParam0", "1.0", "Preview model material parameter 0", CVAR_NOSAVE, -FLT_MAX,
                      FLT_MAX);
Cvar s_materialParam1("mp_materialParam1", "0.0", "Preview model material parameter 1", CVAR_NOSAVE, -FLT_MAX,
                      FLT_MAX);
Cvar s_materialParam2("mp_materialParam2", "0.0", "Preview model material parameter 2", CVAR_NOSAVE, -FLT_MAX,
                      FLT_MAX);
// The pose cvars reach the model only through kPoseCvars, and the order of that table, not of
// these declarations, picks the slot. The height is declared before the distance, for instance,
// yet the distance is slot 8 and the height slot 9.
Cvar s_poseMoveYaw("mp_poseMoveYaw", "0.0", "Preview pose: move yaw", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar s_poseMovePitch("mp_poseMovePitch", "0.0", "Preview pose: move pitch", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar s_poseMoveRoll("mp_poseMoveRoll", "0.0", "Preview pose: move roll", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar s_poseAimYaw("mp_poseAimYaw", "0.0", "Preview pose: aim yaw", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar s_poseAimPitch("mp_poseAimPitch", "0.0", "Preview pose: aim pitch", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar s_poseHeadYaw("mp_poseHeadYaw", "0.0", "Preview pose: head yaw", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar s_poseHeadPitch("mp_poseHeadPitch", "0.0", "Preview pose: head pitch", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar s_poseHeight("mp_poseHeight", "0.0", "Preview pose: height", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar s_poseDistance("mp_poseDistance", "0.0", "Preview pose: distance", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar s_poseUser1("mp_poseUser1", "0.0", "Preview pose: user 1", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar s_poseUser2("mp_poseUser2", "0.0", "Preview pose: user 2", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar s_poseUser3("mp_poseUser3", "0.0", "Preview pose: user 3", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar s_poseUser4("mp_poseUser4", "0.0", "Preview pose: user 4", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
// The vehicle cvars fill slots 14 (steering) to 22 (rear suspension rotation) of the same pose
// array.
Cvar s_vehSteer("mp_vehSteer", "0.0", "Preview pose: vehicle steering", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar s_vehFLSusp("mp_vehFLSusp", "0.0", "Preview pose: front left suspension", CVAR_NOSAVE, -FLT_MAX,
                 FLT_MAX);
Cvar s_vehFRSusp("mp_vehFRSusp", "0.0", "Preview pose: front right suspension", CVAR_NOSAVE, -FLT_MAX,
                 FLT_MAX);
Cvar s_vehRLSusp("mp_vehRLSusp", "0.0", "Preview pose: rear left suspension", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar s_vehRRSusp("mp_vehRRSusp", "0.0", "Preview pose: rear right suspension", CVAR_NOSAVE, -FLT_MAX,
                 FLT_MAX);
Cvar s_vehFSuspTrans("mp_vehFSuspTrans", "0.0", "Preview pose: front suspension travel", CVAR_NOSAVE,
                     -FLT_MAX, FLT_MAX);
Cvar s_vehFSuspRot("mp_vehFSuspRot", "0.0", "Preview pose: front suspension rotation", CVAR_NOSAVE, -FLT_MAX,
                   FLT_MAX);
Cvar s_vehRSuspTrans("mp_vehRSuspTrans", "0.0", "Preview pose: rear suspension travel", CVAR_NOSAVE, -FLT_MAX,
                     FLT_MAX);
Cvar s_vehRSuspRot("mp_vehRSuspRot", "0.0", "Preview pose: rear suspension rotation", CVAR_NOSAVE, -FLT_MAX,
                   FLT_MAX);
// Starts at -1, which cannot be a spawned entity because a negative id means that the spawn
// failed. StartAnimationPreview puts the id of its sequencer here.
Cvar s_animDbgAttachEntity("anim_dbgAttachEntity", "-1", "Entity whose animation state is shown",
                           kDebugEntityFlags);
Cvar s_animDbgVelocity("anim_dbgVelocity", "1", "Animation debug display of velocities", CVAR_NOSAVE, 0, 1);

// The pose-parameter slots in order; null: slot 3, left as it is.
const Cvar* const kPoseCvars[EntityService::kPoseParameterCount] = {
    &s_poseMoveYaw, &s_poseMovePitch, &s_poseMoveRoll, nullptr,          &s_poseAimYaw,  &s_poseAimPitch,
    &s_poseHeadYaw, &s_poseHeadPitch, &s_poseDistance, &s_poseHeight,    &s_poseUser1,   &s_poseUser2,
    &s_poseUser3,   &s_poseUser4,     &s_vehSteer,     &s_vehFLSusp,     &s_vehFRSusp,   &s_vehRLSusp,
    &s_vehRRSusp,   &s_vehFSuspTrans, &s_vehFSuspRot,  &s_vehRSuspTrans, &s_vehRSuspRot,
};

// This name is the only link between starting a preview and updating it: the model and the
// animation preview both spawn under it, and UpdateToolPreview looks it up again on each call.
constexpr const char* kModelPreviewName = "modelPreview";
constexpr const char* kParticlePreviewName = "particleCom";
// Differs from the model's name, so the per-frame lookup does not pick the plate and give it the
// preview's material, tint and lighting.
constexpr const char* kGroundPlateName = "defaultPolygon";
constexpr const char* kGroundPlateModel = "models\\misc\\defaultpolygon";
constexpr const char* kUiPreviewEffect = "Test_ef";
const Vec3 kGroundPlatePosition{0.0f, -5.0f, 0.0f};
const Vec3 kForward{0.0f, 0.0f, 1.0f};
constexpr uint32_t kPreviewActivity = 4; // FAKE, the activity the preview text gives
constexpr float kErrorNoteSeconds = 300.0f;
constexpr float kErrorNoteShortSeconds = 3.0f;
// Added to a squared length before the square root. It keeps the divisor above zero and hardly
// changes a vector of length one.
constexpr float kDirectionEpsilon = 1.1920929e-7f;
constexpr double kPiD = 3.14159265358979323846;
constexpr float kDegrees = float(180.0 / kPiD);
constexpr float kRadians = float(kPiD / 180.0);
constexpr uint32_t kEffectBoxColour = 0x50FFFFFFu;
constexpr uint32_t kEffectSecondBoxColour = 0x8F009900u;
constexpr uint32_t kBlendModeAlpha = 2;

// The tint vector the preview model's parameter 33 shows.
float s_previewTint[4] = {0.0f, 1.0f, 1.0f, 0.0f};

// Splits a 0xAARRGGBB cvar into red, green and blue from 0 to 1 and drops the alpha: 0xFF808080
// gives 128 / 255, about 0.502, three times. The fallback counts only when no cvar has this name;
// an existing cvar with the value 0 gives black.
void ColourChannels(const char* name, uint32_t fallback, float (&out)[3]) {
    const Cvar* cvar = FindCvar(name);
    const uint32_t argb = cvar ? uint32_t(cvar->GetInt()) : fallback;
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
}

// Copies an option's value; "" when the option is absent or has no value.
void ReadValue(const CommandLine* commandLine, const char* names, FixedString<251>& out) {
    // Cleared first, so that an absent option or a null command line leaves an empty string, which
    // HasTool reads as "not asked for".
    out.Clear();
    const char* value = commandLine ? commandLine->OptionValue(names) : nullptr;
    if (!value) return;
    // A value exactly as long as the capacity still fits and gives no warning.
    if (std::strlen(value) > out.Capacity())
        KYV_LOG_WARNING("Tool modes: value of '%s' cut to %u characters", names, out.Capacity());
    out = value;
}

// An empty path is left untouched, so an option that was not given stays empty for HasTool.
void RemoveExtension(FixedString<251>& path) {
    if (!path.IsEmpty()) path.SetExtension(nullptr);
}

// Calls UI:<method>() when the script table UI has such a function.
void CallUiMethod(const char* method) {
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) return;
    ScriptDict globals = server.GetGlobals();
    ScriptDict ui;
    if (!globals.GetTable("UI", ui)) return;
    // EndCall belongs only to a call that BeginMethodCall really opened; a table without the
    // method is passed over silently.
    if (ui.BeginMethodCall(method)) ui.EndCall();
}

// The user data is the UiService that StartUiPreview gave to the selector. A negative index has to
// be dropped before the cast, since -1 would become 4294967295.
void OnEffectAnimationChosen(void* userData, int32_t index, const char*) {
    UiService* ui = static_cast<UiService*>(userData);
    if (ui && index >= 0) ui->StartEffectPreviewAnimation(uint32_t(index));
}

// The orbit target: the middle of the entity's bounds in height.
void OrbitAround(const GameServices& s, int32_t id) {
    // Only the height is taken from the bounds, because the previews place their entity at the
    // origin. Bounds from 0 to 1.8 in y give a target at 0.9; without bounds the target is the
    // origin itself.
    Vec3 min;
    Vec3 max;
    float middle = 0.0f;
    if (s.entities->GetBounds(id, min, max)) middle = (min.y + max.y) * 0.5f;
    s.cameras->SetOrbitTarget(Vec3{0.0f, middle, 0.0f});
}

void StartUiPreview(const GameServices& s, const ToolOptions& options) {
    // Takes back the grid that StartToolModes switched on for tools just before this call.
    SetCvarText("g_showGrid", "0");
    // Static, so that the pointer handed to the selector stays valid after this function returns.
    // A second preview start writes over the same list.
    static char names[4096];
    if (!s.ui->StartEffectPreview(options.uiEffect.c_str(), names, sizeof names)) {
        KYV_LOG_ERROR("Tool modes: UI effect '%s' not loaded as '%s'", options.uiEffect.c_str(),
                      kUiPreviewEffect);
        return;
    }
    // Ends the list inside the buffer even if the names filled it to the last byte.
    names[sizeof names - 1] = '\0';
    if (Selector* selector = Selector::Get()) selector->Show(&OnEffectAnimationChosen, s.ui, names);
}

// Spawns the effect entity first and then loads its particle system. If loading or assigning
// fails, the error is logged and the entity stays at the origin without that effect.
void StartParticlePreview(const GameServices& s, const ToolOptions& options) {
    const int32_t id = s.entities->Spawn("EffectEntity", kParticlePreviewName, Vec3{}, kForward);
    if (id < 0) {
        KYV_LOG_ERROR("Can't create 'EffectEntity'");
        return;
    }
    // Works on a copy because the options are const. ReadToolOptions keeps the extension of this
    // one option, so it is removed here.
    FixedString<251> name = options.particles;
    RemoveExtension(name);
    if (!s.particles->Reload(name.c_str())) {
        KYV_LOG_ERROR("Tool modes: particle system '%s' not loaded", name.c_str());
    } else if (!s.entities->SetEffect(id, name.c_str())) {
        KYV_LOG_ERROR("Tool modes: particle system '%s' not given to the preview", name.c_str());
    }
    s.entities->SetPosition(id, Vec3{});
}

// Shows one model, either static (-m) or with physics (-ph). When both options are given the
// physics model wins and the -m value is not used.
void StartModelPreview(const GameServices& s, const ToolOptions& options) {
    const bool dynamic = !options.physics.IsEmpty();
    const char* model = dynamic ? options.physics.c_str() : options.model.c_str();
    const int32_t id = s.entities->Spawn(dynamic ? "ModelPreviewDynamic" : "ModelPreviewStatic",
                                         kModelPreviewName, Vec3{}, kForward);
    if (id < 0) {
        KYV_LOG_ERROR("Can't create model preview entity");
    } else {
        if (!s.entities->SetModel(id, model)) KYV_LOG_ERROR("Tool modes: model '%s' not loaded", model);
        s.entities->SetPosition(id, Vec3{});
        // Comes after SetModel because the orbit height is read from the entity's bounds.
        OrbitAround(s, id);
        if (s.entities->HasModelPhysics(id)) s.entities->InitPhysics(id);
    }
    // Only the dynamic preview gets a ground plate, and it gets one even when the model entity
    // above could not be created.
    if (!dynamic) return;
    const int32_t plate =
        s.entities->Spawn("ModelPreviewStatic", kGroundPlateName, kGroundPlatePosition, kForward);
    if (plate < 0) {
        KYV_LOG_ERROR("Can't create model preview entity '%s'", kGroundPlateName);
        return;
    }
    if (!s.entities->SetModel(plate, kGroundPlateModel))
        KYV_LOG_ERROR("Tool modes: model '%s' not loaded", kGroundPlateModel);
    s.entities->SetPosition(plate, kGroundPlatePosition);
    s.entities->InitPhysics(plate);
}

void StartAnimationPreview(const GameServices& s, const ToolOptions& options) {
    const int32_t id = s.entities->Spawn("AnimSequencer", kModelPreviewName, Vec3{}, kForward);
    if (id < 0) {
        KYV_LOG_ERROR("Can't create 'AnimSequencer'");
        return;
    }
    // The calls below are meant for a sequencer. An entity of another kind ends the preview here
    // without a message, and it stays spawned.
    if (!s.entities->IsKind(id, EntityKind::AnimSequencer)) return;
    if (!s.entities->SetModel(id, options.animModel.c_str()))
        KYV_LOG_ERROR("Tool modes: model '%s' not loaded", options.animModel.c_str());
    s.entities->SetPosition(id, Vec3{});
    if (!options.anim.IsEmpty()) {
        // The name goes between quotes of the sequence text: a quote or a
        // line break in it would end the text early.
        if (std::strpbrk(options.anim.c_str(), "\"\r\n")) {
            KYV_LOG_ERROR("Tool modes: sequence name '%s' refused", options.anim.c_str());
        } else {
            // Large enough for the longest name: 11 characters before it, up to 251 of its own, 6
            // after it and the terminator make 269.
            char text[300];
            std::snprintf(text, sizeof text, "anim temp \"%s\" FAKE", options.anim.c_str());
            if (!s.entities->AddPreviewSequence(id, text, kPreviewActivity))
                KYV_LOG_ERROR("Tool modes: sequence '%s' not added", options.anim.c_str());
        }
    }
    // The sequencer's queue line shows, and its menu opens.
    s_animDbgAttachEntity.SetInt(id);
    s.entities->ShowSequencerMenu(id);
    OrbitAround(s, id);
}

} // namespace

// -anim does not count as a tool, since it only adds a sequence to the model given with -a. The
// -noMenu and -nompcheck switches do not count either. A scene does count, so loading a level this
// way also turns the main menu cvar off.
bool ToolOptions::HasTool() const {
    return !uiEffect.IsEmpty() || !model.IsEmpty() || !animModel.IsEmpty() || !scene.IsEmpty() ||
           !particles.IsEmpty() || !tree.IsEmpty() || !physics.IsEmpty();
}

// Turns the command line into options, with file extensions normalised so that later code can
// treat the values as resource names. A null command line gives empty strings and false switches,
// which StartToolModes treats as the plain start screen.
ToolOptions ReadToolOptions(const CommandLine* commandLine) {
    ToolOptions o;
    ReadValue(commandLine, "-ui", o.uiEffect);
    // The test matters: an extension put on an absent value could make it non-empty, and HasTool
    // would then report a tool on an ordinary start.
    if (!o.uiEffect.IsEmpty()) o.uiEffect.SetExtension("sanim");
    ReadValue(commandLine, "-m;--model", o.model);
    RemoveExtension(o.model);
    ReadValue(commandLine, "-a", o.animModel);
    RemoveExtension(o.animModel);
    ReadValue(commandLine, "-s;--scene", o.scene);
    RemoveExtension(o.scene);
    ReadValue(commandLine, "-p;--partcl", o.particles);
    ReadValue(commandLine, "-t;--tree", o.tree);
    RemoveExtension(o.tree);
    ReadValue(commandLine, "-ph;--physics", o.physics);
    RemoveExtension(o.physics);
    ReadValue(commandLine, "-anim", o.anim);
    o.noMenu = commandLine && commandLine->HasOption("-noMenu");
    o.noMpCheck = commandLine && commandLine->HasOption("-nompcheck");
    return o;
}

// A non-zero value only passes on the end of the credits. Zero runs the whole start: menu state,
// then either a level load or the preview settings, physics, one preview and the world start. The
// order matters, as the steps below build on each other.
void StartToolModes(GameApp& app, int32_t value, bool flag) {
    (void)flag;
    if (value != 0) {
        // The credits ended: the UI goes on from there.
        if (Kernel* kernel = GetKernel())
            kernel->Send(Kernel::kAllSubscribers, KernelEvent{kGameEventCreditsEnded, value, 0});
        return;
    }
    const GameServices& s = app.GetServices();
    LevelLoader& loader = app.GetLevelLoader();
    const ToolOptions options = ReadToolOptions(app.GetCommandLine());
    const bool tool = options.HasTool();
    KYV_LOG_INFO("Tool modes: %s",
                 !options.scene.IsEmpty() ? "loading the level" : (tool ? "preview" : "start screen"));

    // No level is loaded until the scene below (or the player) loads one.
    loader.SetStartScreen(true);
    // There are three outcomes: a tool hides the main menu, a plain start asks the UI script for
    // the start screen, and -noMenu without a tool does neither.
    if (tool)
        s_showMainMenu.SetInt(0);
    else if (!options.noMenu)
        CallUiMethod("ShowStartScreen");
    // Done before the scene branch, which returns early, so the switch works for level loads as
    // well.
    if (options.noMpCheck) s.net->ClearMultiplayerCheck();

    // A scene beats every other tool: with both -s and -m the level loads and no model preview
    // starts. The exposure and camera cvars below are then not touched.
    if (!options.scene.IsEmpty()) {
        SetLevelNameCvar(options.scene.c_str());
        loader.LoadMap(options.scene.c_str(), false, false);
        return;
    }

    // The grid is for tools only, while the fixed exposure and camera settings after it also apply
    // to the plain start screen.
    if (tool) SetCvarText("g_showGrid", "1");
    SetCvarText("g_exposureAuto", "0");
    SetCvarText("g_exposure", "1.0");
    SetCvarText("cam_mode", "0");
    SetCvarText("cam_farPlane", "300");
    SetCvarText("cam_nearPlane", "0.005");
    SetCvarText("scene_drawAll", "1");

    // Has to come before the previews, because they create physics for their entities. A failure
    // is logged and the start goes on.
    if (!s.world->PrepareLevelPhysics())
        KYV_LOG_ERROR("Physics not initialize successfully!");

    // At most one preview starts, and the first match wins: UI effect, particles, model or physics
    // model, then animation.
    if (!options.uiEffect.IsEmpty())
        StartUiPreview(s, options);
    else if (!options.particles.IsEmpty())
        StartParticlePreview(s, options);
    else if (!options.model.IsEmpty() || !options.physics.IsEmpty())
        StartModelPreview(s, options);
    else if (!options.animModel.IsEmpty())
        StartAnimationPreview(s, options);

    // Runs after the preview entities have been spawned, and also when no preview was asked for.
    s.world->Start(false);

    // Read at the end, so that load errors collected while the preview started count too. No
    // errors give 0 seconds; otherwise the note gets 300 seconds, or 3 when the application
    // ignores error messages.
    float note = 0.0f;
    if (GetLoadErrorCollector().GetErrorCount() > 0)
        note = app.IsIgnoringErrorMessages() ? kErrorNoteShortSeconds : kErrorNoteSeconds;
    loader.SetErrorNoteSeconds(note);
}

// Gives the angle from straight up and the heading around the y axis, both in degrees. Looking
// along +z gives 90 and 0, along +x 90 and 90, and straight down a vertical angle of about 180.
// When it returns false, neither output has been written.
bool ComputeLightAngles(const Vec3& look, float& vertical, float& horizontal) {
    const float squared = look.x * look.x + look.y * look.y + look.z * look.z;
    // One test covers a zero vector, a NaN in a component and an overflow: a component of 1e20
    // squares to infinity in a float and is refused.
    if (!std::isfinite(squared) || squared <= 0.0f) return false;
    const float length = std::sqrt(squared + kDirectionEpsilon);
    const float y = look.y / length;
    // Clamped because rounding may push the value slightly past 1, where acos returns NaN, and
    // that would end up in the light cvar.
    vertical = std::acos(y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y)) * kDegrees;
    horizontal = std::atan2(look.x / length, look.z / length) * kDegrees;
    return true;
}

// Projects one directional light plus a flat ambient colour onto second-order spherical harmonics.
// Rows 0 to 2 hold the linear and constant terms of red, green and blue, rows 3 to 5 their
// quadratic terms, and row 6 the last quadratic term with one column per colour.
void ComputePreviewLighting(const float (&diffuse)[3], const float (&ambient)[3], float verticalDegrees,
                            float horizontalDegrees, float (&out)[7][4]) {
    static const float kSh0 = static_cast<float>(1.0 / (2.0 * std::sqrt(kPiD)));
    static const float kSh1 = static_cast<float>(std::sqrt(3.0) / (3.0 * std::sqrt(kPiD)));
    static const float kSh2 = static_cast<float>(std::sqrt(15.0) / (8.0 * std::sqrt(kPiD)));
    static const float kSh3 = static_cast<float>(std::sqrt(5.0) / (16.0 * std::sqrt(kPiD)));
    static const float kSh4 = kSh2 * 0.5f;
    const float v = verticalDegrees * kRadians;
    const float h = horizontalDegrees * kRadians;
    // The inverse of ComputeLightAngles, negated: the angles describe where the light looks, and
    // x, y, z point back towards it. A vertical angle of 180 gives y = 1, a light from straight
    // above; with diffuse 1 the y coefficient is then kSh1, about 0.326.
    const float x = -std::sin(v) * std::sin(h);
    const float y = -std::cos(v);
    const float z = -std::sin(v) * std::cos(h);
    for (int c = 0; c < 3; ++c) {
        const float d = diffuse[c];
        out[c][0] = kSh1 * d * x;
        out[c][1] = kSh1 * d * y;
        out[c][2] = kSh1 * d * z;
        out[c][3] = kSh0 * d - kSh3 * d * z * z + ambient[c];
        out[3 + c][0] = kSh2 * d * x * y;
        out[3 + c][1] = kSh2 * d * y * z;
        out[3 + c][2] = kSh2 * d * x * z;
        out[3 + c][3] = 3.0f * kSh3 * d * z * z;
        // Here the colour picks the column, not the row. For a light from straight above with
        // diffuse 1 the value is -kSh4, about -0.137.
        out[6][c] = kSh4 * d * (x * x - y * y);
    }
    out[6][3] = 1.0f;
}

// Copies out the tint of the last model update. Before the first one this is the initial 0, 1, 1,
// 0, and the last values remain after the preview model is gone.
void GetToolPreviewTint(float (&tint)[4]) {
    for (int i = 0; i < 4; ++i) tint[i] = s_previewTint[i];
}

// Looks the preview entities up by name on each call and keeps no ids, so an entity that is
// missing or was removed is simply skipped. Null services stand for the game's own.
void UpdateToolPreview(const GameServices* services) {
    const GameServices& s = services ? *services : GetGameServices();

    // Runs before the model part, so the lighting computed further down already uses the angles
    // written here.
    if (s_lightFromCamera.GetInt() != 0) {
        Vec3 right;
        Vec3 up;
        Vec3 forward;
        float p00 = 0.0f;
        float p11 = 0.0f;
        float vertical = 0.0f;
        float horizontal = 0.0f;
        // Without a view or a usable direction, both light cvars keep their previous values.
        if (s.cameras->GetViewBasis(right, up, forward, p00, p11) &&
            ComputeLightAngles(forward, vertical, horizontal)) {
            char text[32];
            std::snprintf(text, sizeof text, "%f", double(vertical));
            SetCvarText("g_lightDirVert", text);
            std::snprintf(text, sizeof text, "%f", double(horizontal));
            SetCvarText("g_lightDir", text);
        }
    }

    const int32_t model = s.entities->Find(kModelPreviewName);
    // Without a model instance nothing is set, and the lookup is repeated on the next call.
    if (model >= 0 && s.entities->HasModelInstance(model)) {
        const float params[3] = {s_materialParam0.GetFloat(), s_materialParam1.GetFloat(),
                                 s_materialParam2.GetFloat()};
        s.entities->SetMaterialParameters(model, params);
        if (GameApp* app = GetGameApp()) {
            LevelLoader& loader = app->GetLevelLoader();
            if (!loader.IsToolPreview()) loader.SetToolPreview(true);
        }
        // The tint is one minus each parameter and is not clamped: a parameter of 3 gives -2.
        for (int i = 0; i < 3; ++i) s_previewTint[i] = 1.0f - params[i];
        s_previewTint[3] = 0.0f;
        s.entities->SetPreviewTint(model, s_previewTint);

        if (s.entities->IsKind(model, EntityKind::Animated)) {
            // The null table entry becomes NAN, which marks the slot to be left alone; a 0 there
            // would be an ordinary pose value.
            float pose[EntityService::kPoseParameterCount];
            for (uint32_t i = 0; i < EntityService::kPoseParameterCount; ++i)
                pose[i] = kPoseCvars[i] ? kPoseCvars[i]->GetFloat() : NAN;
            s.entities->SetPoseParameters(model, pose);
        }

        float diffuse[3];
        float ambient[3];
        ColourChannels("g_diffuseColor", 0xFF808080u, diffuse);
        ColourChannels("g_ambientColor", 0xFF202020u, ambient);
        float lighting[7][4];
        // The angles 155 and 40 put the light at about (-0.27, 0.91, -0.32) as seen from the
        // model, so mostly above it.
        ComputePreviewLighting(diffuse, ambient, CvarFloatOr("g_lightDirVert", 155.0f),
                               CvarFloatOr("g_lightDir", 40.0f), lighting);
        s.entities->SetPreviewLighting(model, lighting);
    }

    const int32_t effect = s.entities->Find(kParticlePreviewName);
    if (effect >= 0) {
        BoundingBox box;
        BoundingBox second;
        // The blend mode is pushed and popped inside this branch, so the stack stays balanced when
        // the effect has no bounds to draw.
        if (s.entities->GetEffectBounds(effect, box.min, box.max, second.min, second.max)) {
            rend::PushBlendMode(kBlendModeAlpha);
            rend::DebugDrawBox(box, Matrix4::Identity(), kEffectBoxColour);
            rend::DebugDrawBox(second, Matrix4::Identity(), kEffectSecondBoxColour);
            rend::PopBlendMode();
        }
    }
}

} // namespace kyv
