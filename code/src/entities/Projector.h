#pragma once
// Projector: throws a texture onto the scene along a perspective frustum,
// like a slide projector or a shaped spot light. Every frame in which its
// scene item is seen, it is enabled and it holds a texture, it registers a
// projector with the scene (Scene::AddProjector), which lights the items and
// leaves inside the frustum. It never updates.
//
// The frustum looks along the entity's local Y axis. Its apex lies
// f = height / tan(fov / 2) behind the entity, so that the picture's half
// extents at the entity are `width` and `height`; `near_dist` and `far_dist`
// are measured from the entity. Main thread only.
#include <cstdint>

#include "world/entity/BaseEntity.h"

namespace kyv::rend {
struct Texture;
}

namespace kyv::game {

using ai::BaseEntity;

class Projector : public BaseEntity {
public:
    // The longest texture name a saved state may hand back.
    static constexpr uint32_t kMaxTextureName = 251;

    static ClassInfo& ClassRecord();
    static Projector* Cast(kyvUnk* object);

    // No collision attribute, not updating, no texture.
    Projector();
    ~Projector() override;
    const ai::DataDescHeader* GetDataDesc() const override;
    // The base's, then the definition's near_dist, far_dist, fov (degrees),
    // width, height, color and texture (see Projector.cpp for the bounds).
    void Spawn(const ScriptDict& defTable) override;
    // The base's, then a `texture` attribute when the node has one.
    bool Load(const xml::Node& node) override;
    // The base's, then `texture` when it differs from the definition's.
    bool Save(xml::Node& node) override;
    bool PostLoad() override;
    // The base's, then the texture's name (length and characters).
    bool SaveState(BinaryBuffer& image) override;
    // The base's, then the name: at most kMaxTextureName characters, read
    // only when the image holds them all; an empty name holds no texture.
    bool RestoreState(BinaryBuffer& image) override;
    // Registers the projector for the frame (see the class comment).
    void UpdateModelIfVisible() override;
    void DrawDebug() override;
    // `texture` loads a texture; the geometry keys set their member and
    // recompute the bounds.
    bool SetProperty(const char* key, const char* text) override;
    bool GetProperty(const char* key, ai::Variant& out) override;

    // Loads the named texture (clamped in U and V) into the held reference;
    // a texture that cannot be loaded leaves none.
    void LoadProjectedTexture(const char* name);
    // Holds the texture (a counted reference; null holds none), clamped in
    // U and V.
    void HoldTexture(rend::Texture* texture);
    rend::Texture* GetTexture() const { return m_texture; }
    // The held texture's name, "" without one.
    const char* GetTextureName() const;
    // The local box of the frustum: a = tan(fov / 2) x far + height and
    // r = width / height give (-r a, near, -a) .. (r a, far, a).
    void ComputeBounds();
    // The frustum's axes (rows 0-2: right, up, the entity's Y axis) and
    // translation (the entity's), the distance f of the apex behind the
    // entity and the apex itself.
    Matrix4 FrustumAxes();
    float ApexDistance() const;
    Vec3 Apex();
    // Hidden, removed or not seen in the current frame.
    bool IsSeenThisFrame() const;

    void ActionTurnOn(ai::InputData& data);
    void ActionTurnOff(ai::InputData& data);
    void ActionToggle(ai::InputData& data);

    float m_fov = 0.5f;
    float m_farDist = 10.0f;
    float m_nearDist = 0.0f;
    float m_width = 0.5f;
    float m_height = 0.5f;
    bool m_enabled = true;

private:
    rend::Texture* m_texture = nullptr; // counted reference
};

bool InstallProjectorClass();

} // namespace kyv::game
