#pragma once
// The menus' 3-D previews: PlayerInHud copies the on-foot player's model,
// skin and weapon; VehicleInHud spawns a vehicle from a definition (named
// "hudVehicle") and lets the menu equip upgrades and choose skins. Both keep
// their model far above the level at (0, 1000, 0), light it with two fixed
// scene lights of their own, hide it from the scene's drawing and draw it on
// request into a screen rectangle through the command stream's matrix
// stacks: the mouse turns the model, a held button zooms it (1 .. 1.35 at
// 1.6 a second of real frame time).
//
// The on-foot player reaches the player preview through HudPlayerSource,
// which the on-foot player library installs while a player exists; without
// one the preview stays without a model. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityId.h"

namespace kyv {
class RenderModel;
}

namespace kyv::ai {
class Vehicle;
}

namespace kyv::game {

using ai::AnimatedEntity;
using ai::BaseEntity;

// What the player preview copies of the on-foot player.
class HudPlayerSource {
public:
    // The weapon the player holds in its current weapon mode.
    struct Weapon {
        RenderModel* model = nullptr;
        int32_t skin = 0;
        // The activity the weapon names for holding it.
        int32_t holdActivity = 1;
        // The player's bone the weapon is bound to (-1: none).
        int32_t bone = -1;
    };

    virtual ~HudPlayerSource() = default;
    virtual bool IsAlive() const = 0;
    virtual RenderModel* GetRenderModel() const = 0;
    virtual int32_t GetSkinIndex() const = 0;
    // The player's model instance's controller value 2.
    virtual float GetControllerValue2() const = 0;
    virtual int32_t GetWeaponMode() const = 0;
    // False when the player holds no weapon.
    virtual bool GetWeapon(Weapon& out) const = 0;
};

// The installed on-foot player, or null.
HudPlayerSource* GetHudPlayerSource();
void SetHudPlayerSource(HudPlayerSource* source);

// The two lights, the turn and the zoom both previews share.
class HudPreviewView {
public:
    static constexpr float kHeight = 1000.0f;
    static constexpr float kMinZoom = 1.0f;
    static constexpr float kMaxZoom = 1.35f;
    // Zoom change per second of real frame time (a factor of 1 + 1.6 t).
    static constexpr float kZoomRate = 1.6f;
    // Radians per mouse unit.
    static constexpr float kTurnRate = 0.01f;

    HudPreviewView() = default;
    ~HudPreviewView();
    HudPreviewView(const HudPreviewView&) = delete;
    HudPreviewView& operator=(const HudPreviewView&) = delete;

    // Registers the key and the fill light in the scene (once).
    void AddLights();
    // Gives the slots back.
    void RemoveLights();
    // Shadow off, hidden, always visible, at (0, 1000, 0) unturned, both
    // lights in its model instance's list and the shading block set.
    void SetUpModel(BaseEntity& model) const;
    // Both lights in the instance's list and the shading block.
    void LightModel(BaseEntity& model) const;

    void MouseMove(float dx) {
        if (m_held) m_yaw -= dx * kTurnRate;
    }
    void SetHeld(bool held) { m_held = held; }
    // One step of the zoom over seconds of real frame time.
    void StepZoom(float seconds);

    // The view-projection (projection, then the 2-D transform that fits the
    // model's box into the rows top .. bottom centred on column centreX) and
    // the view for a model; false, nothing to draw, when the box does not
    // project to two distinct rows.
    bool BuildMatrices(BaseEntity& model, float centreX, float top, float bottom, float heightFactor,
                       Matrix4& viewProj, Matrix4& view) const;
    // The model turned by the yaw at its position, its bones flushed and its
    // instance drawn into the command stream.
    void DrawModel(BaseEntity& model) const;
    // A model's bones flushed and its instance drawn into the command
    // stream where it stands.
    static void DrawNow(BaseEntity& model);
    // The vehicle's parts set up like the preview's model: shadow off,
    // hidden, both lights and the shading block.
    void SetUpParts(ai::Vehicle& vehicle) const;

    float GetYaw() const { return m_yaw; }
    float GetZoom() const { return m_zoom; }
    bool IsHeld() const { return m_held; }
    uint8_t GetKeyLight() const { return m_keyLight; }
    uint8_t GetFillLight() const { return m_fillLight; }

private:
    uint8_t m_keyLight = 255;
    uint8_t m_fillLight = 255;
    float m_yaw = 0.0f;
    float m_zoom = 1.0f;
    bool m_held = false;
};

class PlayerInHud : public AnimatedEntity {
public:
    static ClassInfo& ClassRecord();
    static PlayerInHud* Cast(kyvUnk* object);

    PlayerInHud();
    ~PlayerInHud() override;
    // The base's, then the player's model, skin, weapon and activity (see
    // HudPreview.cpp); without a living on-foot player one ERROR line and
    // no model.
    void Spawn(const ScriptDict& defTable) override;
    // The animation advanced by the real frame time, so that it plays while
    // the game is paused.
    void Update() override;
    // Draws the copy with its centre on column x between the rows.
    void Draw(float x, float top, float bottom, float heightFactor);

    HudPreviewView& View() { return m_view; }
    ai::EntityId GetWeaponCopy() const { return m_weapon; }

private:
    HudPreviewView m_view;
    ai::EntityId m_weapon;
};

class VehicleInHud : public BaseEntity {
public:
    static ClassInfo& ClassRecord();
    static VehicleInHud* Cast(kyvUnk* object);

    VehicleInHud();
    ~VehicleInHud() override;
    // The base's, hidden, both lights registered.
    void Spawn(const ScriptDict& defTable) override;
    // The shown vehicle goes with the preview.
    void Remove() override;

    // Replaces the shown vehicle with one spawned from the definition. False
    // ("Can't create player vehicle: invalid def %s", ERROR), the old vehicle
    // kept, when the definition gives no vehicle.
    bool SetVehicle(const char* defName);
    void Draw(float left, float right, float top, float bottom, float heightFactor);
    // Upgrade slot 0 body, 1 engine, 2 chassis; grade 0 .. 5. False without
    // a vehicle.
    bool EquipUpgrade(int32_t slot, int32_t grade);
    bool SetVehicleSkin(const char* name);
    // "" without a vehicle; null without a model instance or a chosen skin.
    const char* GetCurVehicleSkinName() const;
    // 0 without a vehicle or model.
    int32_t GetNumVehicleSkins() const;
    // "" outside 0 .. count - 1 or without a vehicle or model.
    const char* GetVehicleSkinNameById(int32_t id) const;
    // -1 when the skin is not found or without a vehicle or model.
    int32_t GetVehicleSkinIdByName(const char* name) const;

    ai::Vehicle* GetVehicle() const;
    HudPreviewView& View() { return m_view; }

private:
    HudPreviewView m_view;
    ai::EntityId m_vehicle;
};

bool InstallHudPreviewClasses();

} // namespace kyv::game
