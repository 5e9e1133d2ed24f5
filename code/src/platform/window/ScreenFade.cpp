#include "platform/window/ScreenFade.h"

#include <SDL.h>
#include <cmath>

#include "platform/window/Window.h"

namespace kyv::os {

ScreenFade::~ScreenFade() {
    if (m_thread && !Stop(kStopWaitMs)) {
        // The thread ends on its own once done: stop is set, so wait for it
        // rather than leave it running on a dead object.
        SDL_WaitThread(m_thread, nullptr);
        m_thread = nullptr;
    }
    if (m_created) SDL_DestroySemaphore(m_created);
    if (m_finished) SDL_DestroySemaphore(m_finished);
    if (m_wake) SDL_DestroySemaphore(m_wake);
}

float ScreenFade::NextOpacity(float opacity) {
    float next = opacity + float(kTickMs) / float(kDurationMs);
    if (!(next >= 0.0f)) next = 0.0f;
    if (next > 1.0f) next = 1.0f;
    return next;
}

uint8_t ScreenFade::OpacityToAlpha(float opacity) {
    if (!(opacity >= 0.0f)) opacity = 0.0f;
    if (opacity > 1.0f) opacity = 1.0f;
    return uint8_t(std::lround(opacity * 255.0f));
}

bool ScreenFade::Start() {
    if (m_thread) return false;
    if (!m_created) m_created = SDL_CreateSemaphore(0);
    if (!m_finished) m_finished = SDL_CreateSemaphore(0);
    if (!m_wake) m_wake = SDL_CreateSemaphore(0);
    if (!m_created || !m_finished || !m_wake) return false;
    while (SDL_SemTryWait(m_wake) == 0) {
    }
    m_done.store(false, std::memory_order_release);
    m_stop.store(false, std::memory_order_release);
    m_hasWindow.store(false, std::memory_order_release);
    m_opacity.store(0.0f, std::memory_order_release);

    m_thread = SDL_CreateThread(&ScreenFade::ThreadMain, "screen_fade", this);
    if (!m_thread) return false;
    // The window is made while this thread waits, so SDL's window list is
    // never changed from two threads at once.
    SDL_SemWait(m_created);
    return true;
}

bool ScreenFade::Stop(uint32_t waitMs) {
    if (!m_thread) return true;
    m_stop.store(true, std::memory_order_release);
    SDL_SemPost(m_wake);
    return Join(waitMs);
}

bool ScreenFade::Join(uint32_t waitMs) {
    if (SDL_SemWaitTimeout(m_finished, waitMs) != 0) return false;
    SDL_WaitThread(m_thread, nullptr);
    m_thread = nullptr;
    return true;
}

int ScreenFade::ThreadMain(void* self) {
    static_cast<ScreenFade*>(self)->Run();
    return 0;
}

void ScreenFade::Run() {
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH); // may be refused; the fade works without it

    Window window;
    if (IsVideoUp() && !IsHeadlessVideo()) {
        const uint32_t flags = Window::WINDOW_HIDDEN | Window::WINDOW_BORDERLESS |
                               Window::WINDOW_ALWAYS_ON_TOP | Window::WINDOW_TOOL;
        if (!window.Create(kTitle, kClassName, 100, 100, 200, 200, flags)) {
            // Without its window the thread ends at once.
            SDL_SemPost(m_created);
            SDL_SemPost(m_finished);
            return;
        }
        window.SetOpacity(0.0f);
        window.Show();
        window.Maximize();
        m_hasWindow.store(true, std::memory_order_release);
    }
    SDL_SemPost(m_created);

    float opacity = 0.0f;
    for (;;) {
        if (m_stop.load(std::memory_order_acquire) && m_done.load(std::memory_order_acquire)) break;
        SDL_SemWaitTimeout(m_wake, kTickMs);
        if (m_done.load(std::memory_order_acquire)) continue;
        opacity = NextOpacity(opacity);
        m_opacity.store(opacity, std::memory_order_release);
        if (window.IsCreated()) window.SetOpacity(float(OpacityToAlpha(opacity)) / 255.0f);
        if (opacity >= 1.0f) m_done.store(true, std::memory_order_release);
    }
    // Only after the stop flag: the starter is waiting in Stop meanwhile.
    window.Destroy();
    m_hasWindow.store(false, std::memory_order_release);
    SDL_SemPost(m_finished);
}

} // namespace kyv::os
