#pragma once
// The screen fade: a borderless, topmost window on a thread of its own that
// goes from transparent to black over 350 ms while the game starts, and stays
// black until the starter stops it.
//
// The thread and the starter share three values only: the stop flag (written
// by the starter), the done flag and the opacity (written by the thread). The
// thread's window is created while the starter waits for it and destroyed
// only once the stop flag is set, so the window calls that change SDL's
// window list never overlap the main thread's. With a video driver that shows
// nothing (offscreen, dummy) or without video, no window is made but the
// opacity still rises on the same clock and the flags keep their meaning.
#include <atomic>
#include <cstdint>

struct SDL_Thread;
struct SDL_semaphore;

namespace kyv::os {

class ScreenFade {
public:
    static constexpr uint32_t kDurationMs = 350;
    static constexpr uint32_t kTickMs = 16;
    static constexpr uint32_t kStopWaitMs = 2000;
    // Window class name and title of the fade window.
    static constexpr const char* kClassName = "ScreenFadeWnd";
    static constexpr const char* kTitle = " ";

    ScreenFade() = default;
    // Stops a running fade (waiting for its thread).
    ~ScreenFade();
    ScreenFade(const ScreenFade&) = delete;
    ScreenFade& operator=(const ScreenFade&) = delete;

    // done := false, stop := false, starts the thread. False when the thread
    // cannot be created or a fade runs already.
    bool Start();
    // Sets the stop flag and waits at most waitMs for the thread. True when
    // the thread has ended (or none ran).
    bool Stop(uint32_t waitMs = kStopWaitMs);

    bool IsRunning() const { return m_thread != nullptr; }
    bool IsDone() const { return m_done.load(std::memory_order_acquire); }
    bool IsStopRequested() const { return m_stop.load(std::memory_order_acquire); }
    float GetOpacity() const { return m_opacity.load(std::memory_order_acquire); }
    // Whether the thread made a visible window.
    bool HasWindow() const { return m_hasWindow.load(std::memory_order_acquire); }

    // One timer step: opacity + 16 / 350, kept within 0..1.
    static float NextOpacity(float opacity);
    // The window's alpha byte for an opacity (rounded).
    static uint8_t OpacityToAlpha(float opacity);

private:
    static int ThreadMain(void* self);
    void Run();
    // Waits for the thread's end signal; on success joins it.
    bool Join(uint32_t waitMs);

    SDL_Thread* m_thread = nullptr;
    SDL_semaphore* m_created = nullptr;  // the thread has made its window (or given up)
    SDL_semaphore* m_finished = nullptr; // the thread is about to end
    SDL_semaphore* m_wake = nullptr;     // cuts a timer wait short on stop
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_hasWindow{false};
    std::atomic<float> m_opacity{0.0f};
};

} // namespace kyv::os
