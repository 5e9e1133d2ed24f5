#pragma once
// The base of a window's layers: one drawing step of a window (a texture, a
// frame, a text, ...) owned by one appearance list of the window. The layer
// classes build on this base; a window keeps its layers as WndLayer
// pointers and deletes them through the virtual destructor.
//
// Main thread only.
#include <cstdint>

#include "ui/UiHelpers.h"

namespace kyv {

// What a window hands to a layer's drawing: the layer's rectangle moved to
// the screen and the clip rectangle (screen space).
struct LayerDrawRects {
    UiRect rect;
    UiRect clip;
};

class WndLayer {
public:
    // Layer type numbers, as window descriptions give them in "layerType".
    enum Type : int32_t {
        kTypeBase = -1,
        kTypeTexture = 1,
        kTypeMask = 2,
        kTypeFrame = 4,
        kTypeText = 8,
        kTypeVertexStream = 16,
        kTypePacket = 32,
        kTypeEffect = 64,
    };

    WndLayer() = default;
    explicit WndLayer(int32_t type) : m_type(type) {}
    virtual ~WndLayer() = default;
    WndLayer(const WndLayer&) = delete;
    WndLayer& operator=(const WndLayer&) = delete;

    int32_t GetType() const { return m_type; }

    // The owning window's size changed from the old to the new one.
    virtual void Resize(float newWidth, float newHeight, float oldWidth, float oldHeight) {
        (void)newWidth, (void)newHeight, (void)oldWidth, (void)oldHeight;
    }
    // Rebuilds whatever the layer holds of the render device.
    virtual void ResetDevice() {}
    // Takes its resources again after a resource reload (text layers lay
    // their text out again).
    virtual void RestoreResources() {}

protected:
    int32_t m_type = kTypeBase;
};

} // namespace kyv
