// The pure rules behind alarms and talk-back: the talk header byte for byte, the
// alarm kind table, the alarm-index hash against boost's own 32-bit mixing, and the
// index table with its collision walk against the rule as it reads.
#include <gtest/gtest.h>

#include <boost/container_hash/hash.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/alarm_ids.h"
#include "driver/alarm_index.h"
#include "driver/talk_header.h"
#include "support/timing_bounds.h"

using namespace halvex::events;

namespace {

// boost::hash of a std::string as a 32-bit build computes it: each char widened to
// size_t, combined into the seed.
uint32_t Boost32Hash(const std::string& s) {
    boost::uint32_t seed = 0;
    for (const char c : s) {
        boost::hash_detail::hash_combine_impl(seed,
                                              static_cast<boost::uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))));
    }
    return seed;
}

// Two ids of one hash (found by search), and that hash.
const std::string kCollidingA = "input.1535";
const std::string kCollidingB = "input.36672";
constexpr uint32_t kCollidingHash = 0x99f3f174u;

}  // namespace

TEST(TalkHeader, SixtyEightBigEndianBytes) {
    uint8_t h[halvex::talk::kTalkHeaderSize];
    std::memset(h, 0xEE, sizeof h);
    halvex::talk::BuildTalkHeader(0x01020304u, 160, h);
    const std::vector<uint8_t> expected = {
        0x12, 0x34, 0x56, 0x79,  // magic
        0, 0, 0, 2,              // audio
        1, 2, 3, 4,              // sequence
        0, 0, 0, 0,              //
        0, 0, 0, 160,            // audio length
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 2,              // offset 36
        0, 0, 0, 0,              //
        0, 0, 0, 0,              // 44, 45, 46-47
        0, 0, 0x1f, 0x40,        // 8000
        'g', '7', '1', '1', 'u', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    ASSERT_EQ(expected.size(), sizeof h);
    EXPECT_EQ(std::vector<uint8_t>(h, h + sizeof h), expected);

    halvex::talk::BuildTalkHeader(1, 0x00ABCDEFu, h);
    EXPECT_EQ(std::vector<uint8_t>(h + 8, h + 12), (std::vector<uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(std::vector<uint8_t>(h + 16, h + 20), (std::vector<uint8_t>{0, 0xAB, 0xCD, 0xEF}));
}

TEST(TalkHeader, FormatRecord) {
    EXPECT_EQ(std::vector<int32_t>(halvex::talk::kTalkFormat, halvex::talk::kTalkFormat + 4),
              (std::vector<int32_t>{16, 8000, 1, 0}));
}

TEST(AlarmKind, TypeTable) {
    const struct {
        const char* type;
        int kind;
    } cases[] = {
        {"analytic.motion", 0},      {"analytic.obstruction", 3}, {"analytic.tamper", 1}, {"analytic", 1},
        {"analytics", 1},            {"analytic.motion.zone2", 1}, {"physical", 2},        {"Physical", 4},
        {"physical.input", 4},       {"", 4},                      {"Analytic.motion", 4}, {"virtual", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(AlarmKindOf(c.type), c.kind) << c.type;
}

TEST(AlarmIndex, HashIsBoostsThirtyTwoBitStringHash) {
    const std::string ids[] = {"", "a", "motion.1", "input.1", "analytic.motion:channel-7", "\xe9t\xe9", "\x80\xff"};
    for (const std::string& id : ids) EXPECT_EQ(AlarmIdHash(id), Boost32Hash(id)) << id;
    EXPECT_EQ(AlarmIdHash(""), 0u);
    EXPECT_EQ(AlarmIdHash(kCollidingA), kCollidingHash);
    EXPECT_EQ(AlarmIdHash(kCollidingB), kCollidingHash);
}

TEST(AlarmIndex, CollisionsTakeTheNextFreeIndexAndIdsKeepTheirs) {
    AlarmIndexTable sources;
    int a = 0, b = 0, again = 0;
    EXPECT_FALSE(FindAlarmIndex(sources, kCollidingA, &a, false));
    EXPECT_TRUE(sources.empty());
    ASSERT_TRUE(FindAlarmIndex(sources, kCollidingA, &a, true));
    ASSERT_TRUE(FindAlarmIndex(sources, kCollidingB, &b, true));
    EXPECT_EQ(a, static_cast<int>(kCollidingHash));
    EXPECT_EQ(b, static_cast<int>(kCollidingHash + 1));
    ASSERT_TRUE(FindAlarmIndex(sources, kCollidingA, &again, false));
    EXPECT_EQ(again, a);

    // h, h+2 and h+1 held by ids added in that order (the last joins two runs): a new
    // id of hash h walks past all three.
    alarm_ids::IdsOfHash make;
    AlarmIndexTable walked;
    for (const uint32_t held : {kCollidingHash, kCollidingHash + 2, kCollidingHash + 1}) {
        int index = 0;
        ASSERT_TRUE(FindAlarmIndex(walked, make.Make(held), &index, true));
        EXPECT_EQ(index, static_cast<int>(held));
    }
    ASSERT_TRUE(FindAlarmIndex(walked, kCollidingA, &a, true));
    EXPECT_EQ(a, static_cast<int>(kCollidingHash + 3));
}

// The table against the rule as it reads, refresh after refresh: each list is looked up
// in order (new ids added), and ids leave and come back between the lists.
TEST(AlarmIndex, AgreesWithTheRuleOnCollisionHeavyLists) {
    using List = std::vector<std::string>;
    alarm_ids::IdsOfHash make;
    const List alike = alarm_ids::IdsOfOneHash(64, "input.");
    const uint32_t h = AlarmIdHash(alike[0]);
    // A window of 40 indices above a base, each hit by one id, plus ids of one hash
    // inside it; and ids at the top of the range, where the walk wraps to 0.
    const uint32_t base = 0x7ffffff0u;  // the window crosses into the negative indices
    List window;
    for (uint32_t i = 0; i < 40; ++i) window.push_back(make.Make(base + (i * 17) % 40));
    const List inWindow = alarm_ids::MovedTo(alarm_ids::IdsOfOneHash(16, "input."), base + 5, make);
    const List top = {make.Make(0xfffffffeu), make.Make(0xffffffffu), make.Make(0xfffffffeu), make.Make(0u),
                      make.Make(0xffffffffu), make.Make(1u)};
    ASSERT_EQ(AlarmIdHash(alike[63]), h);
    ASSERT_EQ(AlarmIdHash(inWindow[15]), base + 5);

    auto part = [](const List& l, size_t from, size_t n) { return List(l.begin() + from, l.begin() + from + n); };
    auto join = [](std::initializer_list<List> parts) {
        List out;
        for (const List& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    auto reversed = [](List l) {
        std::reverse(l.begin(), l.end());
        return l;
    };
    auto everyOther = [](const List& l, size_t from) {
        List out;
        for (size_t i = from; i < l.size(); i += 2) out.push_back(l[i]);
        return out;
    };

    const struct {
        const char* name;
        std::vector<List> refreshes;
    } cases[] = {
        {"all of one hash, then half gone, then back in reverse with new ones",
         {part(alike, 0, 32), everyOther(part(alike, 0, 32), 1), reversed(alike)}},
        {"one hash around ids that hold single indices above it",
         {{make.Make(h + 1), make.Make(h + 3)}, part(alike, 0, 8), {make.Make(h + 12)}, part(alike, 8, 8)}},
        {"a window filled out of order, ids of one hash inside it",
         {everyOther(window, 0), part(inWindow, 0, 8), everyOther(window, 1), join({part(inWindow, 8, 8), window})}},
        {"ids of one hash first, the window's own ids after",
         {inWindow, window, reversed(inWindow)}},
        {"the walk wraps from the top index to 0", {top, {top[0], top[3]}, join({part(alike, 0, 4), top})}},
        {"everything at once, twice", {join({window, alike, top, inWindow}), join({top, alike})}},
    };
    for (const auto& c : cases) {
        AlarmIndexTable table;
        alarm_ids::ReferenceIndex rule;
        for (size_t r = 0; r < c.refreshes.size(); ++r) {
            for (const std::string& id : c.refreshes[r]) {
                int index = 0;
                ASSERT_TRUE(FindAlarmIndex(table, id, &index, true));
                ASSERT_EQ(index, rule.Index(id)) << c.name << ", refresh " << r;
            }
        }
        EXPECT_EQ(table.size(), rule.sources.size()) << c.name;
        for (const auto& [id, index] : rule.sources) {
            int stored = 0;
            EXPECT_TRUE(FindAlarmIndex(table, id, &stored, false)) << c.name;
            EXPECT_EQ(stored, index) << c.name;
        }
    }
}

// Many ids of one hash: each costs a logarithmic step, where a set of used indices would
// walk every index taken before it.
TEST(AlarmIndex, ManyIdsOfOneHashAreCheap) {
    const std::vector<std::string> ids = alarm_ids::IdsOfOneHash(8192, "physical.");
    const uint32_t h = AlarmIdHash(ids[0]);
    AlarmIndexTable table;
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < ids.size(); ++i) {
        int index = 0;
        ASSERT_TRUE(FindAlarmIndex(table, ids[i], &index, true));
        ASSERT_EQ(index, static_cast<int>(h + i));
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(ms.count(), 50 * halvex_test::kCpuSlowdown);
}
