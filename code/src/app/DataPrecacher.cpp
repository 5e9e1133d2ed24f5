// The data precacher: the lists of held textures and models and the script
// natives that fill them.
#include "app/DataPrecacher.h"

#include "core/FixedString.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "script/ScriptCall.h"
#include "script/ScriptServer.h"

#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv {

namespace {

// One held texture. Only PrecacheTexture fills an entry, and the reference kept in texture is the
// one Release gives back.
struct HeldTexture {
    PathString name;
    uint32_t flags = 0;
    rend::Texture* texture = nullptr;
};

// One held model. The hold is a manual increment of the model's refs, which Release must match
// with exactly one decrement.
struct HeldModel {
    PathString name;
    RenderModel* model = nullptr;
};

// Only the first g_textureCount and g_modelCount entries are in use. Entries are appended and
// never removed singly, so an index keeps naming the same item until Release empties both lists.
HeldTexture g_textures[DataPrecacher::kMaxItems];
uint32_t g_textureCount = 0;
HeldModel g_models[DataPrecacher::kMaxItems];
uint32_t g_modelCount = 0;

// Lower case, "\" separators, the extension after the last separator cut.
PathString NormalizeItemName(const char* name) {
    // A null name becomes an empty path, which both callers reject by its zero length. As an
    // example, "Textures/Sky.dds" and "textures\sky" both end up as the key "textures\sky".
    PathString path(name != nullptr ? name : "");
    path.NormalizePath();
    path.SetExtension(nullptr);
    return path;
}

// Only a wrong argument count is reported to the script as an error. The result of PrecacheTexture
// is dropped, so a texture that fails to load does not stop the script from naming the next one.
int32_t NativeTexture(ScriptCall* call) {
    if (call->GetCount() != 1) return call->Error("DataPrecache_Texture: empty texture name");
    DataPrecacher::PrecacheTexture(call->GetString(0));
    return 0;
}

int32_t NativeModel(ScriptCall* call) {
    if (call->GetCount() != 1) return call->Error("DataPrecache_Model: empty model name");
    DataPrecacher::PrecacheModel(call->GetString(0));
    return 0;
}

} // namespace

void DataPrecacher::Init() {
    Init(GetScriptServer());
}

// The natives are registered before the script runs because its calls look them up by name. A
// failing script is only logged, and whatever it precached before the failure stays held.
void DataPrecacher::Init(ScriptServer& server) {
    RegisterNatives(server);
    if (!server.ExecuteFile(kScriptFile)) KYV_LOG_WARNING("DataPrecacher: %s", server.GetLastMessage());
}

void DataPrecacher::RegisterNatives(ScriptServer& server) {
    server.RegisterFunction("Script_DataPrecache_Texture", "void Script_DataPrecache_Texture( textureName )",
                            "precache specified texture", &NativeTexture);
    server.RegisterFunction("Script_DataPrecache_Model", "void Script_DataPrecache_Model( modelName )",
                            "precache specified model", &NativeModel);
}

// Checks run from cheapest to dearest: empty key, duplicate, full list, then the load. The list
// changes only after the load has succeeded, so a refused or failed name leaves no entry behind.
bool DataPrecacher::PrecacheTexture(const char* name) {
    if (name == nullptr) name = "";
    uint32_t flags = kTextureFlags;
    // The mark is stripped before the key is built, so "!sky" and "sky" share one entry. Whichever
    // comes first decides the flags, and the later call returns false without loading again.
    if (name[0] == '!') {
        flags = 0;
        ++name;
    }
    const PathString key = NormalizeItemName(name);
    if (key.Length() == 0) {
        KYV_LOG_ERROR("DataPrecache_Texture: empty texture name specified");
        return false;
    }
    // Searching before the capacity test lets a repeated name in a full list return quietly; only
    // a new name produces the error line.
    for (uint32_t i = 0; i < g_textureCount; ++i) {
        if (g_textures[i].name == key) return false;
    }
    if (g_textureCount >= kMaxItems) {
        KYV_LOG_ERROR("DataPrecache_Texture: '%s' refused, %u textures are precached already", key.c_str(),
                      kMaxItems);
        return false;
    }
    rend::Texture* texture = rend::LoadTexture(key.c_str(), flags);
    if (texture == nullptr) return false;
    HeldTexture& held = g_textures[g_textureCount++];
    held.name = key;
    held.flags = flags;
    // The pointer is null before AssignTexture runs, so there is no earlier texture in the slot
    // for it to deal with.
    held.texture = nullptr;
    rend::AssignTexture(held.texture, texture);
    return true;
}

bool DataPrecacher::PrecacheModel(const char* name) {
    const PathString key = NormalizeItemName(name);
    if (key.Length() == 0) return false;
    for (uint32_t i = 0; i < g_modelCount; ++i) {
        if (g_models[i].name == key) return false;
    }
    if (g_modelCount >= kMaxItems) {
        KYV_LOG_ERROR("DataPrecache_Model: '%s' refused, %u models are precached already", key.c_str(),
                      kMaxItems);
        return false;
    }
    ModelManager* manager = ModelManager::Instance();
    if (manager == nullptr) return false;
    // LastWasDefault describes the latest Get, so it is read straight after it, before another
    // request can change the answer.
    RenderModel* model = manager->Get(key.c_str());
    // The manager answers a name it cannot load with its default model.
    if (model == nullptr || manager->LastWasDefault()) return false;
    // The count goes up only once the default model is ruled out, so that fallback is never held
    // under the name of a missing model.
    ++model->refs;
    for (uint32_t skin = 0; skin < model->skinCount; ++skin) model->LoadSkin(int32_t(skin));
    HeldModel& held = g_models[g_modelCount++];
    held.name = key;
    held.model = model;
    return true;
}

// Gives back what the two precache methods took and leaves both lists ready to be filled again. A
// second call finds both counts at zero and then touches neither the device nor the model manager.
void DataPrecacher::Release() {
    // Freeing textures and model buffers takes the device; at shutdown the
    // frame's tasks are done and the main thread may hold it.
    if (g_textureCount > 0 || g_modelCount > 0) rend::BindDeviceToCurrentThread();
    for (uint32_t i = 0; i < g_textureCount; ++i) {
        if (g_textures[i].texture != nullptr) rend::ReleaseTexture(g_textures[i].texture);
        g_textures[i] = HeldTexture();
    }
    for (uint32_t i = 0; i < g_modelCount; ++i) {
        // Dropping the count frees nothing by itself. The models go in the single ReleaseUnused
        // call after the loop, once all the holds are gone.
        if (g_models[i].model != nullptr) --g_models[i].model->refs;
        g_models[i] = HeldModel();
    }
    // Remembered before the counts are cleared, because the decision to call ReleaseUnused below
    // still needs it.
    const bool hadModels = g_modelCount > 0;
    g_textureCount = 0;
    g_modelCount = 0;
    if (ModelManager* manager = ModelManager::Instance(); manager != nullptr && hadModels)
        manager->ReleaseUnused();
}

uint32_t DataPrecacher::GetTextureCount() {
    return g_textureCount;
}
uint32_t DataPrecacher::GetModelCount() {
    return g_modelCount;
}

rend::Texture* DataPrecacher::GetTexture(uint32_t index) {
    // The bound is the live count, not kMaxItems, so unused slots of the array are never handed
    // out.
    return index < g_textureCount ? g_textures[index].texture : nullptr;
}

RenderModel* DataPrecacher::GetModel(uint32_t index) {
    return index < g_modelCount ? g_models[index].model : nullptr;
}

const char* DataPrecacher::GetTextureName(uint32_t index) {
    return index < g_textureCount ? g_textures[index].name.c_str() : "";
}

const char* DataPrecacher::GetModelName(uint32_t index) {
    return index < g_modelCount ? g_models[index].name.c_str() : "";
}

uint32_t DataPrecacher::GetTextureFlags(uint32_t index) {
    return index < g_textureCount ? g_textures[index].flags : 0u;
}

} // namespace kyv
