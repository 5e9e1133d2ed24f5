#pragma once
// AnimSequencer: an animated entity that plays a queue of activities one
// after the other, looping back to the first while cycled is set, with the
// queue drawn as one line of debug text and a selector menu to edit it. The
// animation preview tool mode makes one. Main thread only.
#include <cstdint>
#include <string>

#include "core/Cvar.h"
#include "world/entity/AnimatedEntity.h"

namespace kyv::ai {

extern Cvar g_animDbgBottomOffset;
extern Cvar g_animDbgWidth;
extern Cvar g_animDbgBaseColor;

class AnimSequencer : public AnimatedEntity {
    KYV_DECLARE_CLASS(AnimSequencer)
public:
    static constexpr int32_t kMaxQueue = 128;

    AnimSequencer();
    ~AnimSequencer() override;

    const DataDescHeader* GetDataDesc() const override;
    // The animation, then the next queued activity once the playing one ended.
    void Update() override;
    // The queue on one line, the current entry in colour 1.
    void DrawDebugText() override;
    // The line DrawDebugText prints: "^2", then each entry's activity name
    // after a blank, the current one as "^1name^2".
    std::string GetQueueText() const;

    // Appends the activity; false (nothing queued) when the queue is full or
    // the activity is outside the model system's table. When the queue has
    // run out (or never ran), the next update starts the new entry; entries
    // added before that update play in the order they were added.
    bool AddSequence(int32_t activity);
    // The selector with "anim->", "Cycled", "Clear" and the model's activities.
    void ShowMenu();
    // The selector's pick: 0 the model's own menu, 1 toggles cycled, 2 clears
    // the queue (activity 0, identity transform), an index outside the list
    // shows the menu again, any other item queues the activity it names.
    void OnMenuPick(int32_t index, const char* text);

    int32_t GetCount() const { return m_count; }
    int32_t GetCurrent() const { return m_current; }
    int32_t GetQueued(int32_t index) const { return index >= 0 && index < m_count ? m_queue[index] : -1; }
    bool IsCycled() const { return m_cycled; }

private:
    int32_t m_count = 0;
    int32_t m_queue[kMaxQueue] = {};
    int32_t m_current = 0;
    bool m_cycled = true;
};

} // namespace kyv::ai
