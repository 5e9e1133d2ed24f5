#pragma once
// The renderer's console commands, for inspecting and reloading render
// resources during development: r_showTexturesStats, r_dumpTexturesStats,
// r_dumpVbStats, r_dumpIbStats, r_dumpRenderQueue, r_dumpFrameCost,
// r_reloadMaterials, r_reloadTextures, r_recalcSortKeys and
// r_showTexturesMips. Every command but the queue and frame-cost dumps
// (requests the next drawn frame answers) first sends the render synchronisation event, so that
// no frame is drawn while it runs, and binds the device to the main thread,
// so that the textures it makes, drops or reads belong to the device's
// context.
//
// Limits: dump files go into the user folder (MakeUserFilePath); an absolute
// name or one with a ".." part is refused with a console line and nothing is
// written. The five dump commands take exactly one file name; any other
// count prints their usage line.
//
// Threads: main thread only.
#include <cstddef>
#include <cstdint>

namespace kyv::rend {

// Registers the ten commands; a name already registered is left as it is
// (the renderer may be initialised more than once in one process).
void RegisterRenderCommands();

// The completion the five dump commands offer: typed, a blank and a default
// file name stamped with the stamp clock's local time (month counted from
// 0), e.g. "r_dumpVbStats vbStats-02.09-14.05.log". False, out empty, for a
// command that is not one of the five, a null argument or a name that does
// not fit. The five commands offer it as their argument completion.
bool MakeDumpCompletion(const char* command, const char* typed, char* out, size_t size);

// What r_reloadTextures does after the file server's index is read again:
// render targets and other default-pool textures come back empty, as after a
// device reset, and every file texture (2-D, cube and volume kinds) is read
// again from its file. A file that can no longer be read keeps its texture
// (one WARNING line). A stop request (os::IsStopRequested) ends the walk
// with one WARNING; the textures not reached keep what they hold. Returns
// the number of textures read again.
uint32_t ReloadFileTextures();

} // namespace kyv::rend
