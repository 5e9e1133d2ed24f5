/*
 * Passes plain text between the caller and SDL's clipboard, refusing while video is down; reading
 * copies SDL's text into the caller's buffer and frees it.
 */
#include "platform/window/Clipboard.h"

#include <SDL.h>
#include <cstring>

namespace kyv::os {

bool SetClipboardPlainText(const char* text) {
    if (!text || SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    return SDL_SetClipboardText(text) == 0;
}

bool GetClipboardPlainText(char* buffer, size_t size) {
    if (!buffer || size == 0 || SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_HasClipboardText()) return false;
    char* text = SDL_GetClipboardText();
    if (!text) return false;
    size_t n = std::strlen(text);
    // Size 4 and the text "hello" give n = 3: "hel" and the terminator.
    if (n >= size) n = size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    SDL_free(text);
    return true;
}

} // namespace kyv::os
