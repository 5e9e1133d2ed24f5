/*
 * Checks ProfileScope, which times named regions and arranges them in a tree by who entered whom.
 * CreateNode finds or adds a node by name, Begin and End (or a scope object) open and close it on
 * the calling thread's stack, and each outermost exit adds ticks to the node and to its parent's
 * child ticks. Nodes and tree are shared by the threads, while the stack is chosen by worker
 * index. Since this state is static, the fixture clears it around each test, and the tests compare
 * counters, links and report lines once their regions are closed.
 */
#include "core/Profiler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "core/WorkerPool.h"
#include "support/LogCapture.h"

namespace kyv {
namespace {

using kyv::test::LogCapture;

// Collects a report as strings. The callback captures nothing, so it can pass as a plain function
// pointer, and the vector travels through the user argument instead. Each line is copied into a
// string during the call, so the result does not depend on the reporter's buffer. The returned
// count must include the header line.
std::vector<std::string> ReportLines() {
    std::vector<std::string> lines;
    const uint32_t count = ProfileScope::Report(
        [](const char* line, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(line); },
        &lines);
    EXPECT_EQ(count, lines.size());
    return lines;
}

// Walks a parent's child list in link order and checks the back links on the way: each child must
// name this parent, and its previous link must be the child just visited. Tests that call it
// therefore check the list's structure as well as its contents.
std::vector<const ProfileNode*> Children(const ProfileNode* parent) {
    std::vector<const ProfileNode*> children;
    const ProfileNode* previous = nullptr;
    for (const ProfileNode* child = parent->m_firstChild; child != nullptr; child = child->m_nextSibling) {
        EXPECT_EQ(child->m_parent, parent) << child->m_name;
        EXPECT_EQ(child->m_prevSibling, previous) << child->m_name;
        children.push_back(child);
        previous = child;
        // A list that loops back on itself would never reach null, so the walk stops once it holds
        // more children than there can be nodes.
        if (children.size() > ProfileScope::kMaxNodes) break; // a broken list
    }
    return children;
}

// Gives each test an empty profiler on worker index 0. The index is asserted first because it
// selects the stack the test will use; a fatal failure in SetUp makes the test body be skipped.
// Clearing again afterwards keeps nodes from leaking into later tests.
class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GetWorkerIndex(), 0);
        ProfileScope::Clear();
    }
    void TearDown() override { ProfileScope::Clear(); }
};

TEST_F(ProfilerTest, CreateNodeFindsByExactNameOrAppendsAZeroedNode) {
    ProfileNode* a = ProfileScope::CreateNode("physics");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->GetName(), "physics");
    EXPECT_EQ(a->GetCalls(), 0u);
    EXPECT_EQ(a->GetTotalTicks(), 0u);
    // Creation alone does not place a node in the tree; it gets a parent when it is first entered.
    EXPECT_EQ(a->m_parent, nullptr);

    // Another copy of the same text finds the same node; other spellings do not.
    const std::string copy = "physics";
    EXPECT_EQ(ProfileScope::CreateNode(copy.c_str()), a);
    ProfileNode* b = ProfileScope::CreateNode("Physics");
    EXPECT_NE(b, a);
    EXPECT_EQ(ProfileScope::GetNodeCount(), 2u);
    // Indexes follow creation order, and the first index past the end gives null rather than a
    // stale slot.
    EXPECT_EQ(ProfileScope::GetNode(0), a);
    EXPECT_EQ(ProfileScope::GetNode(1), b);
    EXPECT_EQ(ProfileScope::GetNode(2), nullptr);
    EXPECT_EQ(ProfileScope::CreateNode(nullptr), nullptr);
}

TEST_F(ProfilerTest, FullNodeTableRefusesWithALogLine) {
    // Static storage keeps the texts valid through TearDown, so a node that only points at its
    // name never dangles. The additional row holds the name that no longer fits.
    static char names[ProfileScope::kMaxNodes + 1][8];
    for (uint32_t i = 0; i < ProfileScope::kMaxNodes; ++i) {
        std::snprintf(names[i], sizeof(names[i]), "n%u", i);
        ASSERT_NE(ProfileScope::CreateNode(names[i]), nullptr) << i;
    }
    std::snprintf(names[ProfileScope::kMaxNodes], 8, "extra");
    // Capturing starts after the table is filled, so the single line expected below belongs to the
    // refusal.
    LogCapture log;
    EXPECT_EQ(ProfileScope::CreateNode(names[ProfileScope::kMaxNodes]), nullptr);
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(ProfileScope::GetNodeCount(), ProfileScope::kMaxNodes);
    // Existing names are still found.
    EXPECT_EQ(ProfileScope::CreateNode("n5"), ProfileScope::GetNode(5));

    // A refused node can still be used in a scope: it is simply not measured.
    ProfileNode* outer = ProfileScope::GetNode(0);
    ProfileScope::Begin(outer);
    // The null entry leaves the current node alone but still takes up one End. If it did not, the
    // first End below would close outer and the second would have nothing to close.
    ProfileScope::Begin(nullptr);
    EXPECT_EQ(ProfileScope::GetCurrentNode(), outer);
    ProfileScope::End();
    EXPECT_EQ(ProfileScope::GetCurrentNode(), outer);
    ProfileScope::End();
    EXPECT_EQ(outer->GetCalls(), 1u);
    EXPECT_EQ(ProfileScope::GetOpenCount(), 0u);
}

// Exact tick counts cannot be predicted, so the total is bracketed. Stamps taken just inside the
// region give a lower bound and stamps just outside give an upper one, both summed over three
// passes because the node accumulates.
TEST_F(ProfilerTest, RepeatedEntriesAddCallsAndTheSumOfTheirIntervals) {
    ProfileNode* node = ProfileScope::CreateNode("repeat");
    uint64_t innerSum = 0;
    uint64_t outerSum = 0;
    for (int i = 0; i < 3; ++i) {
        const uint64_t before = ProfileScope::ReadTimeStamp();
        ProfileScope::Begin(node);
        const uint64_t inside = ProfileScope::ReadTimeStamp();
        // Volatile keeps the compiler from dropping the loop, so there is real work between the
        // inner stamps.
        volatile int work = 0;
        for (int k = 0; k < 1000; ++k) work = work + k;
        const uint64_t leaving = ProfileScope::ReadTimeStamp();
        ProfileScope::End();
        const uint64_t after = ProfileScope::ReadTimeStamp();
        innerSum += leaving - inside;
        outerSum += after - before;
    }
    EXPECT_EQ(node->GetCalls(), 3u);
    EXPECT_EQ(node->GetDepth(), 0u);
    EXPECT_GE(node->GetTotalTicks(), innerSum);
    EXPECT_LE(node->GetTotalTicks(), outerSum);
    // The root collected the same time as its only child.
    EXPECT_EQ(ProfileScope::GetRoot()->GetChildTicks(), node->GetTotalTicks());
    EXPECT_EQ(node->m_parent, ProfileScope::GetRoot());
}

// Three entries of one node count as three calls but as one stretch of time. Only the End that
// brings the depth from 1 to 0 adds ticks; adding at every level would count the inner stretches
// up to three times.
TEST_F(ProfilerTest, RecursiveEntryCountsTimeOnceFromOutermostEntryToExit) {
    ProfileNode* node = ProfileScope::CreateNode("recurse");
    const uint64_t before = ProfileScope::ReadTimeStamp();
    ProfileScope::Begin(node);
    const uint64_t inside = ProfileScope::ReadTimeStamp();
    ProfileScope::Begin(node);
    ProfileScope::Begin(node);
    EXPECT_EQ(node->GetDepth(), 3u);
    ProfileScope::End();
    ProfileScope::End();
    EXPECT_EQ(node->GetTotalTicks(), 0u); // nothing added before the outermost exit
    // One entry is still open after two Ends, so the node remains current.
    EXPECT_EQ(ProfileScope::GetCurrentNode(), node);
    const uint64_t leaving = ProfileScope::ReadTimeStamp();
    ProfileScope::End();
    const uint64_t after = ProfileScope::ReadTimeStamp();

    EXPECT_EQ(node->GetCalls(), 3u);
    EXPECT_EQ(node->GetDepth(), 0u);
    EXPECT_GE(node->GetTotalTicks(), leaving - inside);
    EXPECT_LE(node->GetTotalTicks(), after - before);
    EXPECT_EQ(node->GetChildTicks(), 0u); // recursion is not its own child
    EXPECT_EQ(ProfileScope::GetRoot()->GetChildTicks(), node->GetTotalTicks());
    EXPECT_EQ(Children(node).size(), 0u);
}

// Runs frame twice with update and render inside it. Both children add their totals to frame's
// child ticks, so frame's self time is what remains after subtracting them.
TEST_F(ProfilerTest, NestedNodesFormATreeAndReportToTheirParent) {
    ProfileNode* frame = ProfileScope::CreateNode("frame");
    ProfileNode* update = ProfileScope::CreateNode("update");
    ProfileNode* render = ProfileScope::CreateNode("render");
    for (int i = 0; i < 2; ++i) {
        ProfileScope frameScope(frame);
        {
            // The inner block closes update before render opens. Without it render would be
            // entered while update was current and become its child instead of its sibling.
            ProfileScope updateScope(update);
            EXPECT_EQ(ProfileScope::GetOpenCount(), 2u);
        }
        // Locals are destroyed in reverse order, so render closes before frame, which keeps the
        // Begin and End pairs nested.
        ProfileScope renderScope(render);
    }
    EXPECT_EQ(ProfileScope::GetCurrentNode(), ProfileScope::GetRoot());
    EXPECT_EQ(Children(ProfileScope::GetRoot()), (std::vector<const ProfileNode*>{frame}));
    // Most recently moved first.
    EXPECT_EQ(Children(frame), (std::vector<const ProfileNode*>{render, update}));
    EXPECT_EQ(frame->GetCalls(), 2u);
    EXPECT_EQ(update->GetCalls(), 2u);
    EXPECT_EQ(render->GetCalls(), 2u);
    EXPECT_EQ(frame->GetChildTicks(), update->GetTotalTicks() + render->GetTotalTicks());
    EXPECT_GE(frame->GetTotalTicks(), frame->GetChildTicks());
    EXPECT_EQ(frame->GetSelfTicks(), frame->GetTotalTicks() - frame->GetChildTicks());
}

// A node has one place in the tree, so entering it under b unlinks it from a. Its counters are not
// split by parent: the two calls, one from each, stay together on the node. New children go to the
// front, which is why root lists b before a.
TEST_F(ProfilerTest, NodeEnteredFromAnotherParentMovesThere) {
    ProfileNode* a = ProfileScope::CreateNode("a");
    ProfileNode* b = ProfileScope::CreateNode("b");
    ProfileNode* shared = ProfileScope::CreateNode("shared");
    {
        ProfileScope sa(a);
        ProfileScope ss(shared);
    }
    EXPECT_EQ(shared->m_parent, a);
    {
        ProfileScope sb(b);
        ProfileScope ss(shared);
    }
    EXPECT_EQ(shared->m_parent, b);
    EXPECT_TRUE(Children(a).empty());
    EXPECT_EQ(Children(b), (std::vector<const ProfileNode*>{shared}));
    EXPECT_EQ(Children(ProfileScope::GetRoot()), (std::vector<const ProfileNode*>{b, a}));
    EXPECT_EQ(shared->GetCalls(), 2u);
}

// Opens a, then b, then a again. Moving a under b here would make each the other's parent and cut
// both off from the root, so an open node stays where it is and only its depth rises.
TEST_F(ProfilerTest, ReenteringAnOpenAncestorKeepsTheTreeConnected) {
    ProfileNode* a = ProfileScope::CreateNode("a");
    ProfileNode* b = ProfileScope::CreateNode("b");
    ProfileScope::Begin(a);
    ProfileScope::Begin(b);
    ProfileScope::Begin(a); // a is open further out: counts as recursion
    EXPECT_EQ(a->m_parent, ProfileScope::GetRoot());
    EXPECT_EQ(a->GetDepth(), 2u);
    ProfileScope::End();
    EXPECT_EQ(ProfileScope::GetCurrentNode(), b);
    ProfileScope::End();
    ProfileScope::End();
    EXPECT_EQ(Children(ProfileScope::GetRoot()), (std::vector<const ProfileNode*>{a}));
    EXPECT_EQ(Children(a), (std::vector<const ProfileNode*>{b}));
    EXPECT_EQ(a->GetCalls(), 2u);
    // The inner exit of a adds no ticks anywhere, since a is still open further out. That stretch
    // is simply part of b's time, and b's total is all that a's child ticks receive.
    EXPECT_EQ(a->GetChildTicks(), b->GetTotalTicks());
    // One header plus a and b: the second entry of a does not make a second line.
    EXPECT_EQ(ReportLines().size(), 3u);
}

// Opens two more regions than the stack holds. The refused entries are still remembered, so the
// same number of Ends unwinds everything: the first two Ends match the refused entries and the
// rest close the measured ones.
TEST_F(ProfilerTest, NestingBeyondTheStackIsNotMeasuredButStaysPaired) {
    static char names[ProfileScope::kMaxNesting + 2][8];
    std::vector<ProfileNode*> nodes;
    for (uint32_t i = 0; i < ProfileScope::kMaxNesting + 2; ++i) {
        std::snprintf(names[i], sizeof(names[i]), "lvl%u", i);
        nodes.push_back(ProfileScope::CreateNode(names[i]));
    }
    // Created after the nodes, so the line count covers only the Begin calls and what follows
    // them.
    LogCapture log;
    for (ProfileNode* node : nodes) ProfileScope::Begin(node);
    EXPECT_EQ(ProfileScope::GetOpenCount(), ProfileScope::kMaxNesting);
    // The last entry that fitted stays current while the refused ones are open.
    EXPECT_EQ(ProfileScope::GetCurrentNode(), nodes[ProfileScope::kMaxNesting - 1]);
    EXPECT_EQ(log.Lines().size(), 1u); // one line per overflow, not per refused entry
    for (size_t i = 0; i < nodes.size(); ++i) ProfileScope::End();
    EXPECT_EQ(ProfileScope::GetOpenCount(), 0u);
    EXPECT_EQ(ProfileScope::GetCurrentNode(), ProfileScope::GetRoot());
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        // Nodes at index kMaxNesting and above were never really entered, so they show no calls,
        // and their depth must not have gone up or below zero either.
        EXPECT_EQ(nodes[i]->GetCalls(), i < ProfileScope::kMaxNesting ? 1u : 0u) << i;
        EXPECT_EQ(nodes[i]->GetDepth(), 0u) << i;
    }
}

TEST_F(ProfilerTest, EndWithoutBeginIsLoggedAndIgnored) {
    LogCapture log;
    ProfileScope::End();
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(ProfileScope::GetCurrentNode(), ProfileScope::GetRoot());
    // A stray End must not charge time to the root, which is the current node when nothing is
    // open.
    EXPECT_EQ(ProfileScope::GetRoot()->GetChildTicks(), 0u);
}

TEST_F(ProfilerTest, ResetZeroesCountersAndLetsOpenRegionsGoOn) {
    ProfileNode* outer = ProfileScope::CreateNode("outer");
    ProfileNode* inner = ProfileScope::CreateNode("inner");
    ProfileScope::Begin(outer);
    {
        ProfileScope scope(inner);
    }
    ASSERT_EQ(inner->GetCalls(), 1u);
    // Called while outer is still open. Depth has to survive, because the End still to come needs
    // it to recognise the outermost exit.
    ProfileScope::Reset();
    for (const ProfileNode* node : {outer, inner, ProfileScope::GetRoot()}) {
        EXPECT_EQ(node->GetCalls(), 0u);
        EXPECT_EQ(node->GetTotalTicks(), 0u);
        EXPECT_EQ(node->GetChildTicks(), 0u);
    }
    EXPECT_EQ(outer->GetDepth(), 1u);
    ProfileScope::End();
    // A call is counted on entry, so the reset wiped outer's and its End does not bring it back.
    // Ticks are added on exit, so they do appear after the reset.
    EXPECT_EQ(outer->GetCalls(), 0u);
    EXPECT_GT(outer->GetTotalTicks(), 0u) << "the open region still measured from its entry";
    EXPECT_EQ(ProfileScope::GetNodeCount(), 2u); // nodes and tree survive a reset
    EXPECT_EQ(Children(outer), (std::vector<const ProfileNode*>{inner}));
}

// Builds root > frame > (update > physics, render) plus root > idle and compares the report line
// by line. Siblings appear in list order, newest first, so idle precedes frame and render precedes
// update; each level indents by two spaces.
TEST_F(ProfilerTest, ReportListsTheTreeDepthFirstWithIndent) {
    EXPECT_EQ(ReportLines(), (std::vector<std::string>{"Profile: 0 nodes, 0 ticks"}));

    ProfileNode* frame = ProfileScope::CreateNode("frame");
    ProfileNode* update = ProfileScope::CreateNode("update");
    ProfileNode* physics = ProfileScope::CreateNode("physics");
    ProfileNode* render = ProfileScope::CreateNode("render");
    ProfileNode* idle = ProfileScope::CreateNode("idle");
    // Counted in the header's 6 nodes but never linked into the tree, so it gets no line. The
    // report has 6 lines because it is one header plus five entered nodes.
    ProfileScope::CreateNode("never entered");
    for (int i = 0; i < 2; ++i) {
        ProfileScope f(frame);
        {
            ProfileScope u(update);
            // Declared after u in the same block, so physics opens while update is current and
            // becomes its child.
            ProfileScope p(physics);
        }
        ProfileScope r(render);
    }
    {
        ProfileScope i(idle);
    }
    const std::vector<std::string> lines = ReportLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Profile: 6 nodes, " + std::to_string(ProfileScope::GetRoot()->GetChildTicks()) + " ticks");
    const struct {
        const char* pattern;
        const ProfileNode* node;
    } expected[] = {
        {"^idle: calls 1, total (\\d+), self (\\d+)$", idle},
        {"^frame: calls 2, total (\\d+), self (\\d+)$", frame},
        {"^  render: calls 2, total (\\d+), self (\\d+)$", render},
        {"^  update: calls 2, total (\\d+), self (\\d+)$", update},
        {"^    physics: calls 2, total (\\d+), self (\\d+)$", physics},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        std::smatch match;
        // The offset of one skips the header. The whole line has to match, so a wrong indent
        // fails, and the two captured numbers are then compared with the node's own ticks.
        ASSERT_TRUE(std::regex_match(lines[i + 1], match, std::regex(expected[i].pattern))) << lines[i + 1];
        EXPECT_EQ(match[1].str(), std::to_string(expected[i].node->GetTotalTicks()));
        EXPECT_EQ(match[2].str(), std::to_string(expected[i].node->GetSelfTicks()));
    }

    LogCapture log;
    // No region has run since the lines were collected, so the tick values are unchanged and the
    // logged text can be compared exactly.
    ProfileScope::LogReport();
    ASSERT_EQ(log.Lines().size(), lines.size());
    EXPECT_EQ(log.Lines()[2], "INFO: " + lines[2]);
}

// Runs body on worker indexes 1..3 (std::threads) and 0 (this thread) at once.
template <typename Body>
void RunOnFourThreads(Body body) {
    // Serves as a start gate: each thread adds one and spins until all have arrived, so the bodies
    // overlap instead of running one after another.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int index = 1; index < int(ProfileScope::kMaxThreads); ++index) {
        // The index is captured by value because the loop variable changes while the thread
        // starts. The other captures are references to locals, which the joins at the end keep
        // alive long enough.
        threads.emplace_back([&, index] {
            // Has to come before the body, since the profiler picks the thread's stack by this
            // index; two threads with one index would mix their open regions.
            SetWorkerIndex(index);
            ready.fetch_add(1);
            while (ready.load() < int(ProfileScope::kMaxThreads)) std::this_thread::yield();
            body(index);
        });
    }
    ready.fetch_add(1);
    while (ready.load() < int(ProfileScope::kMaxThreads)) std::this_thread::yield();
    body(0);
    // After the joins the workers' writes are visible here, so callers can read plain counters
    // without further locking.
    for (std::thread& thread : threads) thread.join();
}

// Four threads enter shared 2000 times each, with a work node of their own and a common node
// inside it. No call may be lost, so shared and common must both reach 8000 and each work node
// 2000.
TEST_F(ProfilerTest, ThreadsAccumulateIntoSharedNodesWithTheirOwnStacks) {
    constexpr uint32_t kRuns = 2000;
    static const char* const kWorkNames[] = {"work0", "work1", "work2", "work3"};
    ProfileNode* shared = ProfileScope::CreateNode("shared");
    // Workers only clear this flag; it is read after they are joined. Being atomic, it may be
    // cleared by several threads at once.
    std::atomic<bool> stacksOk{true};
    RunOnFourThreads([&](int index) {
        // Creating nodes races between threads too; each name gets one node.
        ProfileNode* work = ProfileScope::CreateNode(kWorkNames[index]);
        ProfileNode* common = ProfileScope::CreateNode("common");
        for (uint32_t i = 0; i < kRuns; ++i) {
            ProfileScope s(shared);
            {
                ProfileScope w(work);
                // Exactly two regions are open on this thread, shared and work, however many other
                // threads are inside shared at that moment.
                if (ProfileScope::GetCurrentNode() != work || ProfileScope::GetOpenCount() != 2) stacksOk = false;
            }
            ProfileScope c(common);
        }
        if (ProfileScope::GetOpenCount() != 0) stacksOk = false;
    });
    EXPECT_TRUE(stacksOk.load());
    // Shared, common and four work nodes. A race in CreateNode that added a name twice would raise
    // this number.
    EXPECT_EQ(ProfileScope::GetNodeCount(), 6u);
    EXPECT_EQ(shared->GetCalls(), 4 * kRuns);
    EXPECT_EQ(shared->GetDepth(), 0u);
    ProfileNode* common = ProfileScope::CreateNode("common");
    EXPECT_EQ(common->GetCalls(), 4 * kRuns);
    // A set, because the order in which the threads first attached their nodes varies from run to
    // run.
    std::set<const ProfileNode*> children;
    for (const ProfileNode* child : Children(shared)) children.insert(child);
    EXPECT_EQ(children.size(), 5u);
    for (const char* name : kWorkNames) {
        ProfileNode* work = ProfileScope::CreateNode(name);
        EXPECT_EQ(work->GetCalls(), kRuns) << name;
        EXPECT_EQ(children.count(work), 1u) << name;
    }
    EXPECT_EQ(Children(ProfileScope::GetRoot()), (std::vector<const ProfileNode*>{shared}));
    EXPECT_EQ(ProfileScope::GetRoot()->GetChildTicks(), shared->GetTotalTicks());
    EXPECT_EQ(ReportLines().size(), 7u);
}

// Four threads keep pulling one node under their own parents, 3000 times each, which stresses
// unlinking and relinking. Who wins last depends on scheduling, so the test does not name a final
// parent; it only requires that calls add up to 12000 and that the links agree.
TEST_F(ProfilerTest, ThreadsMovingOneNodeBetweenParentsKeepTheTreeConsistent) {
    constexpr uint32_t kRuns = 3000;
    static const char* const kParentNames[] = {"p0", "p1", "p2", "p3"};
    ProfileNode* moved = ProfileScope::CreateNode("moved");
    ProfileNode* parents[4];
    for (int i = 0; i < 4; ++i) parents[i] = ProfileScope::CreateNode(kParentNames[i]);
    RunOnFourThreads([&](int index) {
        for (uint32_t i = 0; i < kRuns; ++i) {
            ProfileScope p(parents[index]);
            ProfileScope m(moved);
        }
    });
    EXPECT_EQ(moved->GetCalls(), 4 * kRuns);
    EXPECT_EQ(moved->GetDepth(), 0u);
    // The moved node sits in exactly one parent's list: the one it names.
    int listed = 0;
    // Children also checks the back links of each list, so a half-finished move would show up here
    // as well as in the count.
    for (ProfileNode* parent : parents) {
        EXPECT_EQ(parent->GetCalls(), kRuns);
        for (const ProfileNode* child : Children(parent)) {
            EXPECT_EQ(child, moved);
            EXPECT_EQ(moved->m_parent, parent);
            ++listed;
        }
    }
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(Children(ProfileScope::GetRoot()).size(), 4u);
    // One header, four parents and the moved node once; a node left in two lists would add a line.
    EXPECT_EQ(ReportLines().size(), 6u);
}

} // namespace
} // namespace kyv
