#pragma once
// The data precacher: textures and models that the game needs anyway, loaded
// once at start-up and held for the whole run so that menus and levels do not
// stall on them later. scripts/DataPrecache.lua names them through the natives
// Script_DataPrecache_Texture(name) and Script_DataPrecache_Model(name).
//
// Names are compared normalised (lower case, "\" separators, extension cut),
// so "textures/sky.dds" and "Textures\sky" are one texture. A texture name
// starting with "!" loads with the texture flags 0, any other with 2. Models
// come from the model manager with every skin loaded.
//
// Limits: 128 textures and 128 models; a further distinct name is refused
// with an ERROR line. Items that cannot be loaded are skipped silently.
// Threads: main thread only.
#include <cstdint>

namespace kyv {

class ScriptServer;
class RenderModel;

namespace rend {
struct Texture;
}

class DataPrecacher {
public:
    static constexpr uint32_t kMaxItems = 128;
    static constexpr uint32_t kTextureFlags = 2;
    static constexpr const char* kScriptFile = "scripts/DataPrecache.lua";

    // Registers the two natives on server and runs the script file; a
    // missing script leaves the lists empty (the script server reports it).
    static void Init(ScriptServer& server);
    static void Init();
    static void RegisterNatives(ScriptServer& server);

    // Loads and holds one item (see the header comment); false when nothing
    // new was held (empty name, already held, list full, load failed).
    static bool PrecacheTexture(const char* name);
    static bool PrecacheModel(const char* name);

    // Drops every held reference, empties both lists and asks the model
    // manager to free unused models. Takes the device for the main thread
    // (no render task may be running). Before the render device goes.
    static void Release();

    static uint32_t GetTextureCount();
    static uint32_t GetModelCount();
    // Null for an index at or past the count.
    static rend::Texture* GetTexture(uint32_t index);
    static RenderModel* GetModel(uint32_t index);
    // The normalised name an item is held under; "" past the count.
    static const char* GetTextureName(uint32_t index);
    static const char* GetModelName(uint32_t index);
    // The flags the texture was loaded with (0 past the count).
    static uint32_t GetTextureFlags(uint32_t index);
};

} // namespace kyv
