#pragma once
// Shared by the post-effect frame step (PostEffects.cpp) and its natives
// (PostEffectsNatives.cpp): the table of live objects the script holds by
// handle, and the camera the natives and the motion blur read.
//
// A handle is a positive integer below 2^31: bits 0-9 the slot, bit 10 the
// kind (texture 0, material instance 1), bits 11-30 the slot's generation
// (1 and up; it moves on when the slot is freed, so an old handle of a
// reused slot no longer matches). Main thread only.
#include <cstdint>

#include "render/PostEffects.h"

namespace kyv {
class ScriptServer;
}

namespace kyv::rend::PostEffects {

enum class ObjectKind : uint32_t { Texture = 0, Material = 1 };
constexpr uint32_t kMaxObjects = 1024;

// Registers the 30 natives; the number the server took.
uint32_t RegisterNativeFunctions(ScriptServer& server);
// The handle of a texture the engine hands the script (a pick, a parameter's
// texture): the entry of that texture when it has one, else a new entry
// that holds one engine reference and no script reference (released with
// the table). 0 when the table is full or the texture is null.
int32_t HandleOfTexture(Texture* texture);
// Releases every entry (the references of the script and of the table).
void ReleaseAllObjects();
// The camera through the injectable source; identity without one.
CameraMatrices GetActiveCamera();
// The draws the natives record onto the screen, that is outside
// StartRenderToTexture ... FinishRenderToTexture: BeginScreenDraws forgets
// them; LastScreenDraw gives the write-buffer index of the last one since,
// false when there was none or when it covered half the screen only.
void BeginScreenDraws();
bool LastScreenDraw(uint32_t* index);

} // namespace kyv::rend::PostEffects
