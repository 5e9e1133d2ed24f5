#pragma once
// The line writer shared by the statistics overlays: formats a line (printf
// rules, at most 511 characters) and hands it to the text service at the
// writer's pen, which moves down one 10-pixel line. Main thread only.
#include <cstdint>

namespace kyv {

class TextService;

// The height of one overlay line in pixels.
inline constexpr float kStatsLineHeight = 10.0f;

class StatsLineWriter {
public:
    StatsLineWriter(TextService& text, float x, float y, uint32_t colour)
        : m_x(x), m_y(y), m_colour(colour), m_text(text) {}

    // Prints at (x, pen y) in the current colour and moves the pen one line down.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // As Line, at another x.
    void LineAt(float x, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Skip(float pixels = kStatsLineHeight) { m_y += pixels; }

    float m_x;
    float m_y;
    uint32_t m_colour;

private:
    void Print(float x, const char* text);
    TextService& m_text;
};

} // namespace kyv
