#include "core/Profiler.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/Log.h"
#include "core/WorkerPool.h"
#include "platform/os/System.h"
#include "platform/os/Thread.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define KYV_HAS_RDTSC 1
#else
#define KYV_HAS_RDTSC 0
#endif

namespace kyv {

namespace {

struct ThreadState {
    ProfileNode* m_current = nullptr; // null stands for the root
    ProfileNode* m_stack[ProfileScope::kMaxNesting] = {};
    uint32_t m_depth = 0;
    // Begins that were not measured (null node or nesting too deep) and
    // still wait for their End; everything entered inside them is skipped too.
    uint32_t m_skipped = 0;
};

ProfileNode s_nodes[ProfileScope::kMaxNodes];
std::atomic<uint32_t> s_nodeCount{0};
std::atomic<uint32_t> s_tableLock{0};
ProfileNode s_root;
ThreadState s_threads[ProfileScope::kMaxThreads];
std::atomic<bool> s_badIndexLogged{false};

void SpinLock(std::atomic<uint32_t>& lock) {
    uint32_t expected = 0;
    while (!lock.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        expected = 0;
        os::YieldThread();
    }
}

bool TrySpinLock(std::atomic<uint32_t>& lock) {
    uint32_t expected = 0;
    return lock.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                        std::memory_order_relaxed);
}

void SpinUnlock(std::atomic<uint32_t>& lock) {
    lock.store(0, std::memory_order_release);
}

// The calling thread's state; null (logged once) when the worker index is out
// of range.
ThreadState* CurrentThreadState() {
    const int index = GetWorkerIndex();
    if (index < 0 || index >= int(ProfileScope::kMaxThreads)) {
        if (!s_badIndexLogged.exchange(true)) {
            KYV_LOG_ERROR("ProfileScope: worker index %d out of range, region not measured", index);
        }
        return nullptr;
    }
    return &s_threads[index];
}

ProfileNode* FindNode(const char* name, uint32_t first, uint32_t last) {
    for (uint32_t i = first; i < last; ++i) {
        if (std::strcmp(s_nodes[i].m_name, name) == 0) return &s_nodes[i];
    }
    return nullptr;
}

bool IsOpenOnThread(const ThreadState& thread, const ProfileNode* node) {
    for (uint32_t i = 0; i < thread.m_depth; ++i) {
        if (thread.m_stack[i] == node) return true;
    }
    return false;
}

// Takes node's lock and, when moving, makes node the first child of
// newParent. Locks are taken without waiting while another is held (the old
// and new parents' locks guard their child lists), so two threads moving
// nodes in opposite directions back off instead of blocking each other.
// Returns with node's lock held.
void LockAndMove(ProfileNode* node, ProfileNode* newParent) {
    for (;;) {
        SpinLock(node->m_lock);
        if (newParent == nullptr) return;
        ProfileNode* oldParent = node->m_parent;
        const bool lockedOld = oldParent != nullptr && TrySpinLock(oldParent->m_lock);
        if (oldParent != nullptr && !lockedOld) {
            SpinUnlock(node->m_lock);
            os::YieldThread();
            continue;
        }
        const bool lockedNew = newParent != oldParent && TrySpinLock(newParent->m_lock);
        if (newParent != oldParent && !lockedNew) {
            if (lockedOld) SpinUnlock(oldParent->m_lock);
            SpinUnlock(node->m_lock);
            os::YieldThread();
            continue;
        }

        if (oldParent != nullptr) {
            if (node->m_prevSibling != nullptr) {
                node->m_prevSibling->m_nextSibling = node->m_nextSibling;
            } else {
                oldParent->m_firstChild = node->m_nextSibling;
            }
            if (node->m_nextSibling != nullptr) node->m_nextSibling->m_prevSibling = node->m_prevSibling;
        }
        node->m_prevSibling = nullptr;
        node->m_nextSibling = newParent->m_firstChild;
        if (node->m_nextSibling != nullptr) node->m_nextSibling->m_prevSibling = node;
        newParent->m_firstChild = node;
        node->m_parent = newParent;

        if (lockedNew) SpinUnlock(newParent->m_lock);
        if (lockedOld) SpinUnlock(oldParent->m_lock);
        return;
    }
}

void ResetCounters(ProfileNode& node) {
    node.m_totalTicks.store(0, std::memory_order_relaxed);
    node.m_childTicks.store(0, std::memory_order_relaxed);
    node.m_calls.store(0, std::memory_order_relaxed);
}

void ClearNode(ProfileNode& node) {
    ResetCounters(node);
    node.m_lock.store(0, std::memory_order_relaxed);
    node.m_depth.store(0, std::memory_order_relaxed);
    node.m_start.store(0, std::memory_order_relaxed);
    node.m_parent = nullptr;
    node.m_nextSibling = nullptr;
    node.m_firstChild = nullptr;
    node.m_prevSibling = nullptr;
    node.m_name = nullptr;
}

} // namespace

uint64_t ProfileNode::GetSelfTicks() const {
    const uint64_t total = GetTotalTicks();
    const uint64_t children = GetChildTicks();
    return total > children ? total - children : 0;
}

uint64_t ProfileScope::ReadTimeStamp() {
#if KYV_HAS_RDTSC
    return __rdtsc();
#else
    return os::QueryCounter();
#endif
}

ProfileNode* ProfileScope::CreateNode(const char* name) {
    if (name == nullptr) {
        KYV_LOG_ERROR("ProfileScope: node without a name refused");
        return nullptr;
    }
    // Nodes below the published count are complete and never change name.
    const uint32_t seen = s_nodeCount.load(std::memory_order_acquire);
    if (ProfileNode* node = FindNode(name, 0, seen)) return node;

    SpinLock(s_tableLock);
    const uint32_t count = s_nodeCount.load(std::memory_order_relaxed);
    ProfileNode* node = FindNode(name, seen, count); // appended meanwhile by another thread
    if (node == nullptr) {
        if (count >= kMaxNodes) {
            SpinUnlock(s_tableLock);
            KYV_LOG_ERROR("ProfileScope: node table full (%u nodes), '%s' not created", kMaxNodes, name);
            return nullptr;
        }
        node = &s_nodes[count];
        ClearNode(*node);
        node->m_name = name;
        s_nodeCount.store(count + 1, std::memory_order_release);
    }
    SpinUnlock(s_tableLock);
    return node;
}

void ProfileScope::Begin(ProfileNode* node) {
    ThreadState* thread = CurrentThreadState();
    if (thread == nullptr) return;
    if (node == nullptr || thread->m_skipped > 0 || thread->m_depth >= kMaxNesting) {
        if (node != nullptr && thread->m_skipped == 0) {
            KYV_LOG_WARNING("ProfileScope: nesting deeper than %u on thread %d, '%s' not measured",
                            kMaxNesting, GetWorkerIndex(), node->m_name);
        }
        ++thread->m_skipped;
        return;
    }
    ProfileNode* current = thread->m_current != nullptr ? thread->m_current : &s_root;
    // A node already open on this thread (entered again, directly or through
    // other regions) stays where it is: moving it under one of its own
    // descendants would cut that part of the tree off.
    const bool move = node != current && !IsOpenOnThread(*thread, node);
    LockAndMove(node, move ? current : nullptr);
    thread->m_stack[thread->m_depth++] = current;
    thread->m_current = node;
    node->m_calls.fetch_add(1, std::memory_order_relaxed);
    if (node->m_depth.fetch_add(1, std::memory_order_relaxed) == 0) {
        node->m_start.store(ReadTimeStamp(), std::memory_order_relaxed);
    }
    SpinUnlock(node->m_lock);
}

void ProfileScope::End() {
    ThreadState* thread = CurrentThreadState();
    if (thread == nullptr) return;
    if (thread->m_skipped > 0) {
        --thread->m_skipped;
        return;
    }
    if (thread->m_depth == 0) {
        KYV_LOG_ERROR("ProfileScope: End without a matching Begin on thread %d ignored", GetWorkerIndex());
        return;
    }
    ProfileNode* node = thread->m_current;
    ProfileNode* enclosing = thread->m_stack[--thread->m_depth];
    SpinLock(node->m_lock);
    if (node->m_depth.fetch_sub(1, std::memory_order_relaxed) == 1) {
        const uint64_t now = ReadTimeStamp();
        const uint64_t start = node->m_start.load(std::memory_order_relaxed);
        // Counters of different cores may disagree slightly; never go negative.
        const uint64_t elapsed = now > start ? now - start : 0;
        node->m_totalTicks.fetch_add(elapsed, std::memory_order_relaxed);
        // The node this thread entered it from: its tree parent, unless another
        // thread has moved it since.
        enclosing->m_childTicks.fetch_add(elapsed, std::memory_order_relaxed);
    }
    SpinUnlock(node->m_lock);
    thread->m_current = enclosing == &s_root ? nullptr : enclosing;
}

uint32_t ProfileScope::GetNodeCount() {
    return s_nodeCount.load(std::memory_order_acquire);
}

ProfileNode* ProfileScope::GetNode(uint32_t index) {
    return index < GetNodeCount() ? &s_nodes[index] : nullptr;
}

ProfileNode* ProfileScope::GetRoot() {
    return &s_root;
}

ProfileNode* ProfileScope::GetCurrentNode() {
    ThreadState* thread = CurrentThreadState();
    if (thread == nullptr || thread->m_current == nullptr) return &s_root;
    return thread->m_current;
}

uint32_t ProfileScope::GetOpenCount() {
    ThreadState* thread = CurrentThreadState();
    return thread != nullptr ? thread->m_depth : 0;
}

void ProfileScope::Reset() {
    const uint32_t count = GetNodeCount();
    for (uint32_t i = 0; i < count; ++i) ResetCounters(s_nodes[i]);
    ResetCounters(s_root);
}

uint32_t ProfileScope::Report(ReportSink sink, void* user) {
    if (sink == nullptr) return 0;
    char line[512];
    std::snprintf(line, sizeof(line), "Profile: %u nodes, %" PRIu64 " ticks", GetNodeCount(),
                  s_root.GetChildTicks());
    sink(line, user);
    uint32_t lines = 1;

    // Depth-first walk over the tree links; the visit count bounds the walk
    // whatever the links hold.
    ProfileNode* node = s_root.m_firstChild;
    uint32_t level = 0;
    uint32_t visits = 0;
    while (node != nullptr && node != &s_root && visits++ < kMaxNodes) {
        std::snprintf(line, sizeof(line), "%*s%s: calls %u, total %" PRIu64 ", self %" PRIu64,
                      int(level * 2), "", node->m_name != nullptr ? node->m_name : "",
                      node->GetCalls(), node->GetTotalTicks(), node->GetSelfTicks());
        sink(line, user);
        ++lines;
        if (node->m_firstChild != nullptr) {
            node = node->m_firstChild;
            ++level;
            continue;
        }
        // Climb to the nearest level that has a further sibling.
        while (node != nullptr && node->m_nextSibling == nullptr) {
            if (level == 0) {
                node = nullptr;
                break;
            }
            node = node->m_parent;
            --level;
        }
        if (node == nullptr) break;
        node = node->m_nextSibling;
    }
    return lines;
}

void ProfileScope::LogReport() {
    Report([](const char* line, void*) { KYV_LOG_INFO("%s", line); }, nullptr);
}

void ProfileScope::Clear() {
    SpinLock(s_tableLock);
    const uint32_t count = s_nodeCount.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) ClearNode(s_nodes[i]);
    s_nodeCount.store(0, std::memory_order_release);
    SpinUnlock(s_tableLock);
    ClearNode(s_root);
    for (ThreadState& thread : s_threads) thread = ThreadState{};
}

} // namespace kyv
