#pragma once
// A named sound cue that a window, a widget or the UI manager plays. It
// remembers the handle of its last playing instance and decides whether a
// new play interrupts an instance that is still playing. The loop flag is
// stored and reported only: looping is a property of the cue.
//
// Main thread only.
#include <cstdint>

#include "core/ClassInfo.h"
#include "core/FixedString.h"

namespace kyv {

class ScriptDict;

class UiSound : public kyvUnk {
    KYV_DECLARE_CLASS(UiSound)
public:
    UiSound() { SetClass(&s_classInfo); }
    // Stops a playing instance.
    ~UiSound() override;

    // Reads "name" (false when it is missing), then the optional "loop" and
    // "allowInterruptPrevious".
    bool Load(const ScriptDict& table);
    // Stores the name (null counts as empty); true when the sound system
    // knows a cue of a non-empty name.
    bool SetSound(const char* name);
    const char* GetSoundName() const { return m_name.c_str(); }
    // Plays the cue as a 2D cue at volume 1. A playing instance is stopped
    // first when interrupting is allowed; otherwise the play does nothing.
    void Play();
    // Stops the playing instance with its release while its handle is
    // still live; the handle becomes -1.
    void Stop();
    bool IsPlaying() const;
    int32_t GetCueHandle() const { return m_cue; }
    bool IsLooped() const { return m_loop; }
    void SetLooped(bool loop) { m_loop = loop; }
    bool IsInterruptAllowed() const { return m_allowInterrupt; }
    void AllowInterruptPrevious(bool allow) { m_allowInterrupt = allow; }

private:
    FixedString<59> m_name;
    int32_t m_cue = -1;
    bool m_loop = false;
    bool m_allowInterrupt = true;
};

} // namespace kyv
