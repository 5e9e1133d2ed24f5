#pragma once
// What the layer classes share of resource handling (the draw folder's own
// files only). Main thread only.
#include <cstdint>

#include "ui/draw/WndLayer.h"

namespace kyv {

class UiResourceManager;

// The UI manager's resource manager, or null.
UiResourceManager* LayerResources();
// Gives back the reference of a held handle; the handle becomes -1.
void ReleaseLayerResource(int32_t& handle);
// The resource setter: releases the held handle, takes the resource of that
// name and kind with a reference (-1 when unknown; null counts as empty) and
// stores the name as given.
void SetLayerResourceByName(uint32_t typeFlag, const char* name, int32_t& handle, WndLayer::Name& storedName);
// The texture handle setter: the held handle does nothing; a live texture
// resource is taken with a reference and its name; anything else leaves -1
// and an empty name.
void SetLayerTextureHandle(int32_t newHandle, int32_t& handle, WndLayer::Name& storedName);
// Takes a prototype layer's handle (one more reference) and name.
void CopyLayerResource(int32_t sourceHandle, const WndLayer::Name& sourceName, int32_t& handle,
                       WndLayer::Name& storedName);

} // namespace kyv
