// The menus' player and vehicle previews: their lights, their drawing into a
// screen rectangle, the vehicle's replacement, upgrades and skins, and their
// script methods.
#include "entities/HudPreview.h"

#include <cmath>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "render/Camera.h"
#include "render/CommandStream.h"
#include "render/ModelInstance.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"
#include "scene/Scene.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::game {

using namespace ai;

namespace {

// Borrowed pointer, not deleted here. It stays null until SetHudPlayerSource runs, and
// PlayerInHud::Spawn treats null the same as a dead player.
HudPlayerSource* g_playerSource = nullptr;

// Sent to every module before a vehicle is spawned: the game application
// then waits for its running worker tasks (the physics step and the render
// passes), which may still read the entity lists.
constexpr int32_t kRenderSyncEvent = 121;

constexpr const char* kVehicleName = "hudVehicle";
// The name the replaced vehicle takes before it is removed, so that the new
// one can take "hudVehicle" while the old one waits for its deletion.
constexpr const char* kRetiredVehicleName = "### mega cool unique name ###";
// Entity definition for the player's weapon copy. PlayerInHud::Spawn replaces its render model
// with the real weapon's straight after spawning it.
constexpr const char* kWeaponCopyDef = "StaticEntity";

// Both previews stand at this one point. The two lights below use absolute world positions, so a
// change of kHeight needs their heights changed with it.
const Vec3 kModelPosition{0.0f, HudPreviewView::kHeight, 0.0f};

// A short-range light: it begins to fall off at 1.9 units and ends at 2.35, so moving it or the
// model by even a unit can leave the model unlit.
LightDesc KeyLight() {
    LightDesc light;
    light.m_position = Vec3{-1.4f, 1001.5f, -1.6f};
    light.m_falloffStart = 1.9f;
    light.m_radius = 2.35f;
    light.m_color = 0xFFFFE59Fu;
    light.m_color2 = 0xFFFFE59Fu;
    light.m_intensity = 1.0f;
    return light;
}

// Weaker than the key light but far wider, falling off from 10 to 30 units, so it covers the whole
// model whatever its yaw.
LightDesc FillLight() {
    LightDesc light;
    light.m_position = Vec3{2.5f, 999.5f, 1.5f};
    light.m_falloffStart = 10.0f;
    light.m_radius = 30.0f;
    light.m_color = 0xFFDE4B11u;
    light.m_color2 = 0xFFDE4B11u;
    light.m_intensity = 0.75f;
    return light;
}

// Three vectors (0, 0.2, 0, 0.1), then four zero vectors.
constexpr float kShadingBlock[ModelInstance::kIrradianceRegisters * 4] = {
    0.0f, 0.2f, 0.0f, 0.1f, 0.0f, 0.2f, 0.0f, 0.1f, 0.0f, 0.2f, 0.0f, 0.1f,
};

// The projection of the previews: a vertical field of view of 15 degrees,
// near 0.1, far 100.
Matrix4 PreviewProjection(float aspect) {
    // Half the field of view, 7.5 degrees, goes into the tangent, giving about 7.596. At 1920 by
    // 1080 the x scale is that divided by 1.778, about 4.27. The depth terms are 100 / 99.9 and
    // -0.1 * 100 / 99.9, which map depth 0.1 to 0 and depth 100 to 1.
    const float yScale = 1.0f / std::tan(7.5f * 3.14159265f / 180.0f);
    Matrix4 m = Matrix4::Zero();
    m.m[0][0] = yScale / aspect;
    m.m[1][1] = yScale;
    m.m[2][2] = 1.001001f;
    m.m[2][3] = 1.0f;
    m.m[3][2] = -0.1001001f;
    return m;
}

// The screen row of a point through a view-projection; false behind the eye.
bool ScreenRow(const Matrix4& viewProj, const Vec3& point, float height, float& row) {
    // The point is a row vector, so clip y is its product with column 1 and clip w its product
    // with column 3; x and z are not needed for a row.
    const float y = point.x * viewProj.m[0][1] + point.y * viewProj.m[1][1] + point.z * viewProj.m[2][1] +
                    viewProj.m[3][1];
    const float w = point.x * viewProj.m[0][3] + point.y * viewProj.m[1][3] + point.z * viewProj.m[2][3] +
                    viewProj.m[3][3];
    // Written as a negated test so that a w that is not a number is refused along with zero and
    // negative ones.
    if (!(w > 0.0f)) return false;
    // Normalised y runs upward while rows run downward: with a height of 1080, y / w = 1 gives row
    // 0, 0 gives row 540 and -1 gives row 1080.
    row = (1.0f - y / w) * height * 0.5f;
    return std::isfinite(row);
}

// --- Script methods -----------------------------------------------------------------

template <class T> T* Self(IScriptMethodCall& call) {
    // Argument 0 is the script object itself, so the methods' own arguments start at 1. Each
    // caller handles a null result.
    return static_cast<T*>(call.GetObject(0, T::ClassRecord()));
}

// Only records the turn in the view; the model takes the new yaw at the next DrawModel.
template <class T> int MethodMouseMove(IScriptMethodCall& call) {
    T* self = Self<T>(call);
    const float dx = call.GetFloat(1);
    (void)call.GetFloat(2); // dy turns nothing
    if (self != nullptr) self->View().MouseMove(dx);
    return 0;
}

// Holding the button makes StepZoom enlarge the model on each draw; MethodMouseUp lets it shrink
// again.
template <class T> int MethodMouseDown(IScriptMethodCall& call) {
    if (T* self = Self<T>(call)) self->View().SetHeld(true);
    return 0;
}

template <class T> int MethodMouseUp(IScriptMethodCall& call) {
    if (T* self = Self<T>(call)) self->View().SetHeld(false);
    return 0;
}

// Takes one x, the centre of the figure, where the vehicle's Draw takes a left and a right edge.
// The return value of these methods is the number of results pushed, here none.
int MethodPlayerDraw(IScriptMethodCall& call) {
    PlayerInHud* self = Self<PlayerInHud>(call);
    const float x = call.GetFloat(1), top = call.GetFloat(2), bottom = call.GetFloat(3);
    const float factor = call.GetFloat(4);
    if (self != nullptr) self->Draw(x, top, bottom, factor);
    return 0;
}

int MethodVehicleDraw(IScriptMethodCall& call) {
    VehicleInHud* self = Self<VehicleInHud>(call);
    const float left = call.GetFloat(1), right = call.GetFloat(2);
    const float top = call.GetFloat(3), bottom = call.GetFloat(4), factor = call.GetFloat(5);
    if (self != nullptr) self->Draw(left, right, top, bottom, factor);
    return 0;
}

// Pushes false both for a missing object and for a definition that yields no vehicle, so the
// script cannot tell the two apart.
int MethodSetVehicle(IScriptMethodCall& call) {
    VehicleInHud* self = Self<VehicleInHud>(call);
    const char* def = call.GetString(1);
    call.PushBool(self != nullptr && self->SetVehicle(def));
    return 1;
}

int MethodEquipUpgrade(IScriptMethodCall& call) {
    VehicleInHud* self = Self<VehicleInHud>(call);
    const int32_t slot = call.GetInt(1), grade = call.GetInt(2);
    call.PushBool(self != nullptr && self->EquipUpgrade(slot, grade));
    return 1;
}

// Three outcomes: an empty string without an object or a vehicle, nil for a vehicle that has no
// model instance, and otherwise the skin's name.
int MethodGetCurVehicleSkinName(IScriptMethodCall& call) {
    VehicleInHud* self = Self<VehicleInHud>(call);
    const char* name = self != nullptr ? self->GetCurVehicleSkinName() : "";
    if (name == nullptr) return 0; // nil
    call.PushString(name);
    return 1;
}

int MethodSetVehicleSkin(IScriptMethodCall& call) {
    VehicleInHud* self = Self<VehicleInHud>(call);
    const char* name = call.GetString(1);
    call.PushBool(self != nullptr && self->SetVehicleSkin(name));
    return 1;
}

int MethodGetNumVehicleSkins(IScriptMethodCall& call) {
    VehicleInHud* self = Self<VehicleInHud>(call);
    call.PushInt(self != nullptr ? self->GetNumVehicleSkins() : 0);
    return 1;
}

int MethodGetVehicleSkinNameById(IScriptMethodCall& call) {
    VehicleInHud* self = Self<VehicleInHud>(call);
    const int32_t id = call.GetInt(1);
    call.PushString(self != nullptr ? self->GetVehicleSkinNameById(id) : "");
    return 1;
}

// -1 stands for a missing object, vehicle, model or name, so a script must test for it before
// using the result as an id.
int MethodGetVehicleSkinIdByName(IScriptMethodCall& call) {
    VehicleInHud* self = Self<VehicleInHud>(call);
    const char* name = call.GetString(1);
    call.PushInt(self != nullptr ? self->GetVehicleSkinIdByName(name) : -1);
    return 1;
}

// The names are what scripts call, so renaming one breaks its callers. The pair of nulls ends the
// table and must stay last.
const ScriptExportEntry kPlayerInHudExports[] = {
    {"Draw", &MethodPlayerDraw},
    {"MouseMove", &MethodMouseMove<PlayerInHud>},
    {"MouseDown", &MethodMouseDown<PlayerInHud>},
    {"MouseUp", &MethodMouseUp<PlayerInHud>},
    {nullptr, nullptr},
};

const ScriptExportEntry kVehicleInHudExports[] = {
    {"SetVehicle", &MethodSetVehicle},
    {"Draw", &MethodVehicleDraw},
    {"MouseMove", &MethodMouseMove<VehicleInHud>},
    {"MouseDown", &MethodMouseDown<VehicleInHud>},
    {"MouseUp", &MethodMouseUp<VehicleInHud>},
    {"EquipUpgrade", &MethodEquipUpgrade},
    {"GetCurVehicleSkinName", &MethodGetCurVehicleSkinName},
    {"SetVehicleSkin", &MethodSetVehicleSkin},
    {"GetNumVehicleSkins", &MethodGetNumVehicleSkins},
    {"GetVehicleSkinNameById", &MethodGetVehicleSkinNameById},
    {"GetVehicleSkinIdByName", &MethodGetVehicleSkinIdByName},
    {nullptr, nullptr},
};

kyvUnk* CreatePlayerInHud() { return new PlayerInHud(); }
kyvUnk* CreateVehicleInHud() { return new VehicleInHud(); }

} // namespace

HudPlayerSource* GetHudPlayerSource() { return g_playerSource; }
void SetHudPlayerSource(HudPlayerSource* source) { g_playerSource = source; }

// --- The shared view ------------------------------------------------------------------

HudPreviewView::~HudPreviewView() { RemoveLights(); }

// Each slot is tested on its own, so a repeated call adds no second light, and a light that got no
// slot earlier is tried again.
void HudPreviewView::AddLights() {
    Scene& scene = GetScene();
    if (m_keyLight == kNoLight) m_keyLight = scene.AddLight(KeyLight());
    if (m_fillLight == kNoLight) m_fillLight = scene.AddLight(FillLight());
}

// Resetting the slots makes a second call harmless. That matters because the owners' destructors
// call this and the view's own destructor then calls it again.
void HudPreviewView::RemoveLights() {
    Scene& scene = GetScene();
    if (m_keyLight != kNoLight) scene.RemoveLight(m_keyLight);
    if (m_fillLight != kNoLight) scene.RemoveLight(m_fillLight);
    m_keyLight = kNoLight;
    m_fillLight = kNoLight;
}

// Adds to the instance's light list instead of replacing it, so it suits a model set up once;
// SetUpParts replaces the list for parts that can be set up repeatedly. AddLights must have run
// first, or there are no slots to add.
void HudPreviewView::LightModel(BaseEntity& model) const {
    ModelInstance* instance = model.m_modelInstance;
    if (instance == nullptr) return;
    for (uint8_t slot : {m_keyLight, m_fillLight})
        if (slot != kNoLight) instance->AddLight(slot);
    instance->BlendIrradiance(kShadingBlock);
}

// The model is hidden from the scene because the preview draws it explicitly through DrawModel.
// Expects the lights to exist already, since LightModel reads their slots.
void HudPreviewView::SetUpModel(BaseEntity& model) const {
    model.SetShadowCaster(false);
    model.SetHidden(true);
    model.SetAlwaysVisible(true);
    model.SetPosRot(Quat::Identity(), kModelPosition);
    LightModel(model);
}

// Zoom is multiplied, not added to, so its speed is proportional to its size. If kZoomRate *
// seconds is 0.05, a zoom of 1 becomes 1.05 while held, then 0.9975 on the next equal step after
// release, until a limit stops it.
void HudPreviewView::StepZoom(float seconds) {
    const float zoom = m_zoom * (m_held ? 1.0f + kZoomRate * seconds : 1.0f - kZoomRate * seconds);
    // A frame time that is not a number keeps the zoom.
    if (!std::isfinite(zoom)) return;
    m_zoom = zoom < kMinZoom ? kMinZoom : zoom > kMaxZoom ? kMaxZoom : zoom;
}

// Fits the model's box between two screen rows by measuring where it falls under a plain camera
// and then scaling and shifting the projection. The view comes back separately and is not part of
// viewProj, so callers must push both. On false the outputs must not be used.
bool HudPreviewView::BuildMatrices(BaseEntity& model, float centreX, float top, float bottom, float heightFactor,
                                   Matrix4& viewProj, Matrix4& view) const {
    const float width = float(rend::g_cvarWidth.GetInt());
    const float height = float(rend::g_cvarHeight.GetInt());
    if (!(width > 0.0f) || !(height > 0.0f)) return false;
    const Matrix4 projection = PreviewProjection(width / height);

    const Vec3 min = model.m_localBoundsMin, max = model.m_localBoundsMax;
    const Matrix4& world = model.GetWorldTransform();
    const Vec3 position = world.GetTranslation();
    Camera eye;
    // The eye stands 5 units in front of the model along negative z, raised by a share of the
    // box's height, and looks at the model's origin. Sharing the model's x keeps that origin in
    // the middle column, so the fit needs only centreX to place it sideways.
    eye.m_position = Vec3{position.x, position.y + (max.y - min.y) * heightFactor, position.z - 5.0f};
    eye.m_target = position;
    eye.m_up = Vec3{0.0f, 1.0f, 0.0f};
    eye.GetViewMatrix(view);

    // The unfitted transform, used just for measuring: r1 is the row of a top corner of the box
    // and r2 that of a bottom corner.
    const Matrix4 through = view * projection;
    float r1 = 0.0f, r2 = 0.0f;
    if (!ScreenRow(through, world.TransformPoint(Vec3{min.x, max.y, min.z}), height, r1) ||
        !ScreenRow(through, world.TransformPoint(Vec3{max.x, min.y, min.z}), height, r2))
        return false;
    // A flat box (or one seen edge on) has no height to fit.
    const float s = (bottom - top) / (r2 - r1) * m_zoom;
    // An infinite or undefined scale comes from equal rows, and zero from equal top and bottom;
    // neither gives a drawable matrix.
    if (!std::isfinite(s) || s == 0.0f) return false;

    // Applied after the projection, so the bottom row is multiplied by w and becomes a constant
    // shift after the divide. This moves the picture without changing its perspective.
    Matrix4 fit = Matrix4::Identity();
    fit.m[0][0] = s;
    fit.m[1][1] = s;
    // Turns a pixel column into a normalised offset: with a width of 1920, centreX 1440 gives 0.5
    // and 960 gives 0.
    fit.m[3][0] = (centreX - width * 0.5f) / width * 2.0f;
    // Brings the middle of the measured rows to the middle of the requested ones. With height
    // 1080, rows 300 to 500, a target of 100 to 500 and zoom 1, s is 2 and the shift about -0.074;
    // row 300 then lands on 100 and row 500 on 500. Zoom grows the model about that middle.
    fit.m[3][1] = ((r1 + r2 - height) * s * 0.5f - ((top + bottom) * 0.5f - height * 0.5f)) / height * 2.0f;
    viewProj = projection * fit;
    return std::isfinite(fit.m[3][0]) && std::isfinite(fit.m[3][1]);
}

// Rebuilds the transform from the yaw and the current position, so a rotation set elsewhere is
// lost at each draw.
void HudPreviewView::DrawModel(BaseEntity& model) const {
    Matrix4 placed = Matrix4::RotationY(m_yaw);
    placed.SetTranslation(model.GetWorldTransform().GetTranslation());
    model.SetTransform(placed);
    DrawNow(model);
}

// Skips a model that has no instance, is removed or has too few bone matrices. The flush must come
// before the draw, which reads m_boneWorld, so that a transform set just before is included.
void HudPreviewView::DrawNow(BaseEntity& model) {
    ModelInstance* instance = model.m_modelInstance;
    if (instance == nullptr || model.IsRemoved()) return;
    // The instance reads one matrix per bone of its skeleton.
    if (instance->GetBoneCount() > uint32_t(model.m_boneCount)) return;
    model.FlushBoneTransforms();
    instance->Draw(model.m_boneWorld, nullptr, true);
}

// Run after each change of the part list, because new parts arrive without the preview's lights
// and hidden state.
void HudPreviewView::SetUpParts(Vehicle& vehicle) const {
    const uint8_t lights[2] = {m_keyLight, m_fillLight};
    // The instance reads the first count entries, key light first. A missing fill light gives 1,
    // and a missing key light gives 0 even when the fill has a slot.
    const uint32_t count = m_keyLight == kNoLight ? 0 : m_fillLight == kNoLight ? 1 : 2;
    for (const EntityId& id : vehicle.m_parts) {
        BaseEntity* part = EntityId::Get(id);
        if (part == nullptr) continue;
        part->SetShadowCaster(false);
        part->SetHiddenFlag(true);
        if (part->m_modelInstance == nullptr) continue;
        // The whole list: a part kept through an upgrade is set up again.
        part->m_modelInstance->SetLights(count, lights);
        part->m_modelInstance->BlendIrradiance(kShadingBlock);
    }
}

// --- PlayerInHud ------------------------------------------------------------------------

ClassInfo& PlayerInHud::ClassRecord() {
    // Looked up once, on the first call, and dereferenced without a test, so
    // InstallHudPreviewClasses must have run before any object is created or cast.
    static ClassInfo& record = *FindGameClass("PlayerInHud");
    return record;
}

PlayerInHud* PlayerInHud::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<PlayerInHud*>(object) : nullptr;
}

PlayerInHud::PlayerInHud() { SetClass(&ClassRecord()); }

PlayerInHud::~PlayerInHud() { m_view.RemoveLights(); }

// Copies the live player's model, skin, third controller and weapon at this moment; later changes
// to the player do not reach the preview. Without a living player it stops after the base spawn,
// leaving the view without lights.
void PlayerInHud::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
    HudPlayerSource* player = GetHudPlayerSource();
    if (player == nullptr || !player->IsAlive()) {
        KYV_LOG_ERROR("Spawn PlayerInHud w/o alive actual player");
        return;
    }
    RenderModel* model = player->GetRenderModel();
    SetRenderModel(model);
    if (model != nullptr && m_modelInstance != nullptr) {
        const int32_t skin = player->GetSkinIndex();
        // An index outside the model's skins leaves the instance's skin as it was. The skin is
        // loaded before it is selected.
        if (skin >= 0 && skin < int32_t(model->skinCount)) {
            model->LoadSkin(skin);
            m_modelInstance->SelectSkin(skin);
        }
        m_modelInstance->SetControllerValue(2, player->GetControllerValue2());
    }
    SetShadowCaster(false);
    SetHidden(true);
    SetAlwaysVisible(true);

    HudPlayerSource::Weapon weapon;
    // The weapon structure is read only when this returns true; the tests of armed and copy below
    // keep to that.
    const bool armed = player->GetWeapon(weapon);
    BaseEntity* copy = nullptr;
    if (armed) {
        EntityContainer* container = GetEntityContainer();
        copy = container != nullptr ? container->SpawnEntityByDefName(nullptr, kWeaponCopyDef) : nullptr;
        if (copy != nullptr) {
            // Kept as an id, not a pointer, so Draw finds nothing if the copy has since gone.
            m_weapon = copy->m_id;
            copy->SetRenderModel(weapon.model);
            if (weapon.model != nullptr && copy->m_modelInstance != nullptr && weapon.skin >= 0 &&
                weapon.skin < int32_t(weapon.model->skinCount)) {
                weapon.model->LoadSkin(weapon.skin);
                copy->m_modelInstance->SelectSkin(weapon.skin);
            }
            copy->SetShadowCaster(false);
            copy->SetHidden(true);
            copy->SetAlwaysVisible(true);
            copy->SetUpdating(false);
        }
    }
    // The weapon's own holding activity is used only when armed and in weapon mode 1; every other
    // case plays activity 1.
    SetActivity(armed && player->GetWeaponMode() == 1 ? weapon.holdActivity : 1, true, true, true);

    // The lights come first because SetUpModel and LightModel pass their slots to the model and to
    // the weapon copy.
    m_view.AddLights();
    m_view.SetUpModel(*this);
    if (copy != nullptr) {
        m_view.LightModel(*copy);
        // From here the copy follows the hand bone named by the weapon as the figure animates,
        // which is why it needs no placing of its own.
        BindChildToBone(weapon.bone, copy, this);
    }
}

void PlayerInHud::Update() {
    // The real frame time for this call: the preview animates while the
    // game is paused or slowed.
    GameTimer& timer = GetGameTimer();
    // The timer is shared, so the game's delta is saved and put back after the animation;
    // otherwise whatever reads it later in the frame would run on real time.
    const float gameDelta = timer.GetDelta();
    timer.SetDelta(timer.GetRealDelta());
    UpdateAnimation();
    timer.SetDelta(gameDelta);
}

// Zoom advances here and not in Update, so it moves only on frames that draw, and two draws in one
// frame step it twice.
void PlayerInHud::Draw(float x, float top, float bottom, float heightFactor) {
    rend::Clear(1, 0xFFFFFFFFu);
    m_view.StepZoom(GetGameTimer().GetRealDelta());
    if (m_modelInstance == nullptr) return;
    Matrix4 viewProj, view;
    // Must stay ahead of the first push: a return after it would leave the render stacks
    // unbalanced.
    if (!m_view.BuildMatrices(*this, x, top, bottom, heightFactor, viewProj, view)) return;
    rend::PushViewProjMatrix(viewProj);
    // The view takes the place of the world matrix because the bone matrices already place the
    // model in the world.
    rend::PushWorldMatrix(view);
    rend::PushMsaaState(1);
    m_view.DrawModel(*this);
    // Drawn after the body and before the pops, so it shares the body's matrices, with the same
    // tests as DrawNow.
    if (BaseEntity* copy = EntityId::Get(m_weapon)) {
        if (copy->m_modelInstance != nullptr && !copy->IsRemoved() &&
            copy->m_modelInstance->GetBoneCount() <= uint32_t(copy->m_boneCount)) {
            copy->FlushBoneTransforms();
            copy->m_modelInstance->Draw(copy->m_boneWorld, nullptr, true);
        }
    }
    rend::PopMsaaState();
    rend::PopWorldMatrix();
    rend::PopViewProjMatrix();
}

// --- VehicleInHud -----------------------------------------------------------------------

ClassInfo& VehicleInHud::ClassRecord() {
    static ClassInfo& record = *FindGameClass("VehicleInHud");
    return record;
}

VehicleInHud* VehicleInHud::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<VehicleInHud*>(object) : nullptr;
}

VehicleInHud::VehicleInHud() { SetClass(&ClassRecord()); }

VehicleInHud::~VehicleInHud() { m_view.RemoveLights(); }

// Only the lights are made here; the vehicle arrives with SetVehicle, which therefore has to
// follow the spawn to be lit.
void VehicleInHud::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    SetHidden(true);
    m_view.AddLights();
}

// The vehicle is a separate entity, so it is removed here too; otherwise it would outlive its
// preview.
void VehicleInHud::Remove() {
    if (BaseEntity* vehicle = EntityId::Get(m_vehicle)) vehicle->Remove();
    m_vehicle = kNoEntity;
    BaseEntity::Remove();
}

// Resolved from the id on each call, so callers must test for null each time and not keep the
// pointer.
Vehicle* VehicleInHud::GetVehicle() const { return KyvCast<Vehicle>(EntityId::Get(m_vehicle)); }

// The new vehicle is spawned and checked before the old one is touched, so a bad definition leaves
// the current preview in place. Zoom and yaw belong to the view and carry over to the new vehicle.
bool VehicleInHud::SetVehicle(const char* defName) {
    // Has to precede the spawn, which changes the entity lists that the workers may be reading.
    if (Kernel* kernel = GetKernel()) kernel->Send(Kernel::kAllSubscribers, KernelEvent{kRenderSyncEvent, 0, 0});
    EntityContainer* container = GetEntityContainer();
    BaseEntity* spawned =
        container != nullptr && defName != nullptr ? container->SpawnEntityByDefName(nullptr, defName) : nullptr;
    Vehicle* vehicle = KyvCast<Vehicle>(spawned);
    if (vehicle == nullptr || vehicle->IsRemoved()) {
        // A definition can spawn something that is not a vehicle; that entity is removed so it
        // does not stay in the world.
        if (spawned != nullptr && !spawned->IsRemoved()) spawned->Remove();
        KYV_LOG_ERROR("Can't create player vehicle: invalid def %s", defName != nullptr ? defName : "");
        return false;
    }
    if (BaseEntity* old = EntityId::Get(m_vehicle)) {
        // The container cannot be null here, since a vehicle was just spawned from it.
        container->SetEntityName(old->m_id, kRetiredVehicleName);
        old->Remove();
    }
    container->SetEntityName(vehicle->m_id, kVehicleName);
    m_vehicle = vehicle->m_id;
    // A menu's model: never synchronised over the network.
    container->ReleaseNetId(vehicle);
    m_view.SetUpModel(*vehicle);
    m_view.SetUpParts(*vehicle);
    return true;
}

// Without a vehicle nothing is cleared and the zoom stands still. The horizontal edges only give
// the centre; size comes from top and bottom, so a long vehicle can extend past left and right.
void VehicleInHud::Draw(float left, float right, float top, float bottom, float heightFactor) {
    Vehicle* vehicle = GetVehicle();
    if (vehicle == nullptr) return;
    rend::Clear(1, 0xFFFFFFFFu);
    m_view.StepZoom(GetGameTimer().GetRealDelta());
    Matrix4 viewProj, view;
    if (!m_view.BuildMatrices(*vehicle, (left + right) * 0.5f, top, bottom, heightFactor, viewProj, view)) return;
    rend::PushViewProjMatrix(viewProj);
    rend::PushWorldMatrix(view);
    rend::PushMsaaState(1);
    rend::PushBlendMode(0);
    m_view.DrawModel(*vehicle);
    // The parts under the same matrices, straight into the command stream
    // as the body (the scene's queue would draw them with its own camera).
    for (const EntityId& id : vehicle->m_parts)
        if (BaseEntity* part = EntityId::Get(id)) HudPreviewView::DrawNow(*part);
    rend::PopBlendMode();
    rend::PopMsaaState();
    rend::PopWorldMatrix();
    rend::PopViewProjMatrix();
}

// A refused grade returns before the parts are touched. After an accepted one the whole part list
// is set up again, covering both new and kept parts.
bool VehicleInHud::EquipUpgrade(int32_t slot, int32_t grade) {
    Vehicle* vehicle = GetVehicle();
    if (vehicle == nullptr || !vehicle->SetUpgradeGrade(slot, grade)) return false;
    m_view.SetUpParts(*vehicle);
    return true;
}

bool VehicleInHud::SetVehicleSkin(const char* name) {
    Vehicle* vehicle = GetVehicle();
    return vehicle != nullptr && vehicle->SetSkin(name);
}

const char* VehicleInHud::GetCurVehicleSkinName() const {
    const Vehicle* vehicle = GetVehicle();
    if (vehicle == nullptr) return "";
    if (vehicle->m_modelInstance == nullptr) return nullptr;
    return vehicle->GetSkinName();
}

int32_t VehicleInHud::GetNumVehicleSkins() const {
    const Vehicle* vehicle = GetVehicle();
    const RenderModel* model = vehicle != nullptr ? vehicle->GetModel() : nullptr;
    return model != nullptr ? int32_t(model->skinCount) : 0;
}

// An id outside 0 to skinCount - 1 gives an empty string. The returned pointer belongs to the
// model's skin entry, so copy the text if it must outlast the model.
const char* VehicleInHud::GetVehicleSkinNameById(int32_t id) const {
    const Vehicle* vehicle = GetVehicle();
    const RenderModel* model = vehicle != nullptr ? vehicle->GetModel() : nullptr;
    if (model == nullptr || model->skins == nullptr || id < 0 || id >= int32_t(model->skinCount)) return "";
    return model->skins[id].name.c_str();
}

int32_t VehicleInHud::GetVehicleSkinIdByName(const char* name) const {
    const Vehicle* vehicle = GetVehicle();
    const RenderModel* model = vehicle != nullptr ? vehicle->GetModel() : nullptr;
    if (model == nullptr || name == nullptr) return -1;
    return model->FindSkin(name);
}

bool InstallHudPreviewClasses() {
    bool ok = InstallGameClass("PlayerInHud", sizeof(PlayerInHud), &CreatePlayerInHud, nullptr, kPlayerInHudExports);
    // The install call stands before "&& ok" so that the second class is installed even when the
    // first one failed; the result is true only if both succeeded.
    ok = InstallGameClass("VehicleInHud", sizeof(VehicleInHud), &CreateVehicleInHud, nullptr, kVehicleInHudExports) &&
         ok;
    return ok;
}

} // namespace kyv::game
