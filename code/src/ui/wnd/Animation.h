#pragma once
// A named animation of a window. The window owns its animations, keeps them
// sorted by name and gives each its index as id; it starts, stops and
// advances them and keeps the ids of the playing ones.
//
// This base keeps the name, the id and the flags the window reads; it has
// no tracks, so it never plays: Start leaves it stopped. Animation classes
// with tracks override the playing operations.
//
// Main thread only.
#include <cstdint>

#include "core/FixedString.h"

namespace kyv {

class Animation {
public:
    Animation() = default;
    explicit Animation(const char* name) : m_name(name) {}
    virtual ~Animation() = default;
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    const char* GetName() const { return m_name.c_str(); }
    void SetName(const char* name) { m_name = name; }
    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    // Advanced with the game-time step instead of the real frame step.
    bool IsGameTimeRelated() const { return m_gameTimeRelated; }
    void SetGameTimeRelated(bool related) { m_gameTimeRelated = related; }

    // Length in seconds.
    virtual float GetLength() const { return 0.0f; }
    virtual bool IsPlaying() const { return false; }
    // Starts playing at `time` seconds into the animation.
    virtual void Start(float time) { (void)time; }
    virtual void Stop() {}
    // Advances a playing animation by dt seconds.
    virtual void Update(float dt) { (void)dt; }

protected:
    FixedString<59> m_name;
    int32_t m_id = -1;
    bool m_enabled = true;
    bool m_gameTimeRelated = false;
};

} // namespace kyv
