#pragma once
// What the UI's pad poll reads: the active and second pad indices, whether
// a pad answers, its sticks, and the plain joystick. The default source is
// the input system (its polled pad and joystick states, SDL game
// controllers for "answers"); tests hand the UI manager a source of their
// own. Main thread only.
#include <cstdint>

#include "platform/input/InputDevices.h"

namespace kyv {

class UiPadSource {
public:
    virtual ~UiPadSource() = default;
    // The input system's active pad index and its second pad index (-1 none).
    virtual int32_t GetActivePad() const;
    virtual int32_t GetSecondPad() const;
    // A pad of index 0 to 3 that is connected; false for any other index.
    virtual bool PadAnswers(int32_t pad) const;
    // The last polled state of a pad (zero when it does not answer).
    virtual input::PadState ReadPad(int32_t pad) const;
    // The plain joystick's x and y axes and its first hat, while one is
    // present and polled; false otherwise.
    virtual bool ReadJoystick(int32_t& x, int32_t& y, uint32_t& hat) const;

    // The process's default source (the input system).
    static UiPadSource& Default();
};

} // namespace kyv
