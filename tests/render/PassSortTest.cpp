// Pass list ordering: key order with its tie-breaks, far-to-near order with
// and without stability (NaN and signed zeros included), lists left in
// submission order, and the pass markers on the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "RenderTestSupport.h"
#include "render/PassSort.h"

namespace kyv::rend::test {
namespace {

// Entries are 16-bit, so n must stay at or below 65536 or the values would wrap and repeat. The
// largest list built here has 24576 entries, and n of 0 gives an empty list.
std::vector<uint16_t> Identity(size_t n) {
    std::vector<uint16_t> list(n);
    std::iota(list.begin(), list.end(), uint16_t(0));
    return list;
}

// Parallel arrays: entry i of each vector describes object i, and the sorted lists hold such
// indices. Source hands out raw pointers into the vectors, so it is taken only after they are
// filled; growing one afterwards would leave its pointer dangling.
struct Objects {
    std::vector<SortKey> keys;
    std::vector<float> distances;
    std::vector<uint8_t> wraps;
    PassSortSource Source() const { return {keys.data(), distances.data(), wraps.data()}; }
};

// Both list and expected hold object indices, not positions. A list of {2, 0, 1} means object 2
// was submitted first, which is how a case tells submission order from index order.
struct OrderCase {
    const char* name;
    uint32_t pass;
    std::vector<SortKey> keys; // empty: all zero
    std::vector<float> distances;
    std::vector<uint8_t> wraps;
    std::vector<uint16_t> list;
    std::vector<uint16_t> expected;
};

// The pass number selects the rule: in this table 0, 1, 4 and 5 sort by key, 3, 7, 11 and 12 by
// distance, and 2, 6, 9 and 13 leave the list alone. Key words are compared in the order first,
// second, fourth, third, so {0, 0, 0xFFFFFFFF, 0} comes before {0, 0, 0, 1}.
TEST(PassSort, ListsAreOrderedByTheRuleOfTheirPass) {
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<OrderCase> cases = {
        {"geometry before technique", 5, {{2, 0, 0, 0}, {1, 9, 0, 0}}, {0, 0}, {0, 0}, {0, 1}, {1, 0}},
        {"technique before material", 4, {{1, 2, 0, 0}, {1, 1, 9, 9}}, {0, 0}, {0, 0}, {0, 1}, {1, 0}},
        {"high word of the material key first",
         0,
         {{0, 0, 0, 1}, {0, 0, 0xFFFFFFFF, 0}},
         {0, 0},
         {0, 0},
         {0, 1},
         {1, 0}},
        {"words compare unsigned", 1, {{0x80000000u, 0, 0, 0}, {1, 0, 0, 0}}, {0, 0}, {0, 0}, {0, 1}, {1, 0}},
        {"equal keys: the smaller wrap index first",
         5,
         {{3, 3, 3, 3}, {3, 3, 3, 3}},
         {0, 0},
         {7, 2},
         {0, 1},
         {1, 0}},
        {"equal keys and wraps keep submission order",
         5,
         {{3, 3, 3, 3}, {3, 3, 3, 3}, {3, 3, 3, 3}},
         {0, 0, 0},
         {1, 1, 1},
         {2, 0, 1},
         {2, 0, 1}},
        {"the key ignores distance", 5, {{1, 0, 0, 0}, {2, 0, 0, 0}}, {1, 50}, {0, 0}, {1, 0}, {0, 1}},
        {"transparency far first", 11, {}, {5, 20, 10}, {0, 0, 0}, {0, 1, 2}, {1, 2, 0}},
        {"skydome equal distances keep submission order",
         3,
         {},
         {4, 9, 4, 4},
         {0, 0, 0, 0},
         {3, 0, 1, 2},
         {1, 3, 0, 2}},
        {"heat haze with infinities", 12, {}, {-kInf, 1, kInf}, {0, 0, 0}, {0, 1, 2}, {2, 1, 0}},
        {"transparency ignores the key", 11, {{9, 0, 0, 0}, {1, 0, 0, 0}}, {1, 2}, {0, 0}, {0, 1}, {1, 0}},
        {"a NaN orders beyond the infinity of its sign",
         11,
         {},
         {1, kNan, -kNan, kInf, -kInf},
         {0, 0, 0, 0, 0},
         {0, 1, 2, 3, 4},
         {1, 3, 0, 4, 2}},
        {"zeros of either sign are one distance",
         3,
         {},
         {-0.0f, 0.0f, 0.0f},
         {0, 0, 0},
         {1, 0, 2},
         {1, 0, 2}},
        {"land details far first", 7, {}, {1, 3, 2}, {0, 0, 0}, {0, 1, 2}, {1, 2, 0}},
        {"image processing as submitted", 2, {}, {1, 3, 2}, {0, 0, 0}, {0, 1, 2}, {0, 1, 2}},
        {"occlusion as submitted", 6, {{2, 0, 0, 0}, {1, 0, 0, 0}}, {1, 3}, {0, 0}, {0, 1}, {0, 1}},
        {"decals as submitted", 9, {}, {1, 3}, {0, 0}, {0, 1}, {0, 1}},
        {"no pass 13", 13, {{2, 0, 0, 0}, {1, 0, 0, 0}}, {1, 3}, {0, 0}, {0, 1}, {0, 1}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Objects objects;
        // Sized by the distances so that each index in the list still has a key to look up when
        // the case gives none.
        objects.keys = c.keys.empty() ? std::vector<SortKey>(c.distances.size()) : c.keys;
        objects.distances = c.distances;
        objects.wraps = c.wraps;
        // Sorting happens in place and the case is const, hence the copy.
        std::vector<uint16_t> list = c.list;
        SortPassList(list.data(), uint32_t(list.size()), c.pass, objects.Source());
        EXPECT_EQ(list, c.expected);
    }
}

// A result of 0 means only that the four words match. Whoever sorts with this function must then
// compare the wrap indices, as the reference comparator in the long key sort does.
TEST(PassSort, CompareSortKeysLeavesTheWrapIndexToTheCaller) {
    EXPECT_EQ(CompareSortKeys({1, 2, 3, 4}, {1, 2, 3, 4}), 0);
    // The fourth word decides, 4 against 5, before the larger third word is looked at.
    EXPECT_LT(CompareSortKeys({1, 2, 0xFFFFFFFF, 4}, {1, 2, 0, 5}), 0);
    EXPECT_GT(CompareSortKeys({1, 3, 0, 0}, {1, 2, 9, 9}), 0);
}

// Long lists go through the merge steps; the reference is std::stable_sort
// with the same rule.
TEST(PassSort, LongStableSortsMatchAStableReference) {
    // The fixed seed feeds the same generator sequence to every run, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    for (const uint32_t count : {17u, 100u, 1537u, 8192u, 24576u}) {
        SCOPED_TRACE(count);
        Objects objects;
        for (uint32_t i = 0; i < count; ++i) {
            // Few distinct values, so that most entries tie on something.
            objects.keys.push_back({uint32_t(random() % 4), uint32_t(random() % 3), uint32_t(random() % 2),
                                    uint32_t(random() % 2)});
            // Sixteen possible distances mean that even the 17-entry list must contain a tie.
            objects.distances.push_back(float(random() % 16));
            objects.wraps.push_back(uint8_t(random() % 3));
        }
        std::vector<uint16_t> submitted = Identity(count);
        // Shuffling separates submission order from index order. With an ascending list, a sort
        // that broke ties by the smaller index would pass as stable.
        std::shuffle(submitted.begin(), submitted.end(), random);

        std::vector<uint16_t> byKey = submitted;
        SortPassList(byKey.data(), count, 5, objects.Source());
        std::vector<uint16_t> expected = submitted;
        std::stable_sort(expected.begin(), expected.end(), [&](uint16_t a, uint16_t b) {
            const int32_t order = CompareSortKeys(objects.keys[a], objects.keys[b]);
            return order != 0 ? order < 0 : objects.wraps[a] < objects.wraps[b];
        });
        EXPECT_EQ(byKey, expected);

        std::vector<uint16_t> byDistance = submitted;
        SortPassList(byDistance.data(), count, 11, objects.Source());
        // Start again from the submitted order: the vector now holds the key order, and a stable
        // sort would carry that into the distance ties.
        expected = submitted;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](uint16_t a, uint16_t b) { return objects.distances[a] > objects.distances[b]; });
        EXPECT_EQ(byDistance, expected);
    }
}

// Long lists of every kind of distance (signs, zeros, infinities, NaNs and
// values that share their upper bytes) keep the order the short cases show:
// a positive NaN first, then +inf down to -inf, then a negative NaN, zeros
// of either sign tied, ties in submission order.
TEST(PassSort, LongDistanceListsOrderSpecialValuesAsShortOnes) {
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNan = std::numeric_limits<float>::quiet_NaN();
    // The 1e-40f values are subnormal, yet must still sort strictly between zero and the ordinary
    // numbers of their sign.
    const float specials[] = {kNan, -kNan, kInf, -kInf, 0.0f, -0.0f, 1e-40f, -1e-40f, 1.0f, -1.0f};
    std::mt19937 random(5);
    for (const uint32_t count : {64u, 3000u}) {
        SCOPED_TRACE(count);
        std::vector<float> distances(count);
        for (float& d : distances) {
            const uint32_t pick = random() % 4;
            // Floats near 100 are about 0.0000076 apart, so steps of 0.0001 move the bit pattern
            // by roughly 13, 26 and 39 units, all within the lowest byte. The last branch gives
            // -500 to 499.5 in halves; its cast to signed comes before the subtraction, which
            // would otherwise wrap.
            d = pick == 0   ? specials[random() % 10]
                : pick == 1 ? 100.0f + float(random() % 4) * 0.0001f // alike in their upper bytes
                            : float(int32_t(random() % 2000) - 1000) * 0.5f;
        }
        // (group, value): a positive NaN, the numbers, a negative NaN.
        const auto rank = [&](uint16_t i) {
            const float d = distances[i];
            const int group = std::isnan(d) ? (std::signbit(d) ? 0 : 2) : 1;
            // A NaN's value is replaced by 0 because a NaN inside the pair would compare false
            // both ways and break the ordering that stable_sort needs. NaNs of one sign therefore
            // tie, and so do 0.0f and -0.0f, which compare equal.
            return std::pair<int, float>(group, std::isnan(d) ? 0.0f : d);
        };
        std::vector<uint16_t> submitted = Identity(count);
        std::shuffle(submitted.begin(), submitted.end(), random);
        std::vector<uint16_t> expected = submitted;
        std::stable_sort(expected.begin(), expected.end(), [&](uint16_t a, uint16_t b) { return rank(a) > rank(b); });
        for (const uint32_t pass : {3u, 7u, 11u}) {
            SCOPED_TRACE(pass);
            std::vector<uint16_t> list = submitted;
            // Keys and wrap indices are null, so the distance passes have nothing but distances to
            // order by.
            SortPassList(list.data(), count, pass, {nullptr, distances.data(), nullptr});
            EXPECT_EQ(list, expected);
        }
    }
}

// The unstable order only promises far first: small and large lists, many
// ties, sorted and reversed input.
TEST(PassSort, UnstableSortOrdersFarFirstAndKeepsEveryIndex) {
    std::mt19937 random(11);
    struct Input {
        const char* name;
        uint32_t count;
        int kind; // 0 random, 1 all equal, 2 ascending, 3 descending, 4 organ pipe
    };
    const Input inputs[] = {
        {"empty", 0, 0},        {"one", 1, 0},          {"two", 2, 0},           {"random", 5000, 0},
        {"all equal", 5000, 1}, {"ascending", 5000, 2}, {"descending", 5000, 3}, {"organ pipe", 8192, 4},
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        std::vector<float> distances(input.count);
        for (uint32_t i = 0; i < input.count; ++i) {
            switch (input.kind) {
            case 0:
                distances[i] = float(random() % 50);
                break;
            case 1:
                distances[i] = 3.0f;
                break;
            case 2:
                distances[i] = float(i);
                break;
            case 3:
                distances[i] = float(input.count - i);
                break;
            default:
                // For 8192 entries this climbs from 0 to 4096 at the middle and falls back to 1,
                // so each value from 1 to 4095 occurs twice, far apart in the list.
                distances[i] = float(i < input.count / 2 ? i : input.count - i);
                break;
            }
        }
        std::vector<uint16_t> list = Identity(input.count);
        SortPassList(list.data(), input.count, 7, {nullptr, distances.data(), nullptr});
        // Equal neighbours pass this check, so ties may land in either order.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                                   [&](uint16_t a, uint16_t b) { return distances[a] > distances[b]; }));
        // Far-first order alone would accept a list that repeats one index. Sorting a copy exposes
        // that: {1, 1, 0} becomes {0, 1, 1}, not {0, 1, 2}.
        std::vector<uint16_t> sorted = list;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, Identity(input.count));
    }
}

class PassMarkerTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // device.
        ASSERT_TRUE(CreateDevice(64, 64, false));
        // Drops whatever was recorded during device creation.
        Rec()->ClearCalls();
    }
};

TEST_F(PassMarkerTest, MarkersCarryThePassNameAndPassThirteenHasNone) {
    struct Case {
        uint32_t pass;
        const char* name; // null: no marker
    };
    const Case cases[] = {
        {0, "ShadowMap generation pass"},
        {5, "Opacity pass"},
        {12, "HeatHaze pass"},
        {13, nullptr},
        {255, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pass);
        // Clearing per pass lets the counts below be exact instead of accumulating over the loop.
        Rec()->ClearCalls();
        // The return value says whether a marker was opened; EndPassMarker is called only after
        // true, which keeps begin and end events paired.
        EXPECT_EQ(BeginPassMarker(c.pass), c.name != nullptr);
        if (!c.name) {
            EXPECT_EQ(Rec()->CountCalls(Call::BeginEvent), 0u);
            continue;
        }
        // Fatal on purpose, since back() on an empty call list would be undefined. The name is
        // read before EndPassMarker, while the begin event is still the last call.
        ASSERT_EQ(Rec()->CountCalls(Call::BeginEvent), 1u);
        EXPECT_EQ(Rec()->Calls().back().text, c.name);
        EndPassMarker();
        EXPECT_EQ(Rec()->CountCalls(Call::EndEvent), 1u);
    }
}

} // namespace
} // namespace kyv::rend::test
