// The pure rules behind alarms and talk-back: the talk header byte for byte, the
// alarm kind table, the alarm-index hash against boost's own 32-bit mixing, and the
// index lookup with its collision walk.
#include <gtest/gtest.h>

#include <boost/container_hash/hash.hpp>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/alarm_index.h"
#include "driver/talk_header.h"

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
    std::map<std::string, int> sources;
    int a = 0, b = 0, again = 0;
    EXPECT_FALSE(FindAlarmIndex(sources, kCollidingA, &a, false));
    EXPECT_TRUE(sources.empty());
    ASSERT_TRUE(FindAlarmIndex(sources, kCollidingA, &a, true));
    ASSERT_TRUE(FindAlarmIndex(sources, kCollidingB, &b, true));
    EXPECT_EQ(a, static_cast<int>(kCollidingHash));
    EXPECT_EQ(b, static_cast<int>(kCollidingHash + 1));
    ASSERT_TRUE(FindAlarmIndex(sources, kCollidingA, &again, false));
    EXPECT_EQ(again, a);

    // The walk starts again from the beginning after each step: h and h+1 held by ids
    // that sort after and before the new one.
    std::map<std::string, int> walked = {{"zzz", static_cast<int>(kCollidingHash)},
                                         {"aaa", static_cast<int>(kCollidingHash + 2)},
                                         {"mmm", static_cast<int>(kCollidingHash + 1)}};
    ASSERT_TRUE(FindAlarmIndex(walked, kCollidingA, &a, true));
    EXPECT_EQ(a, static_cast<int>(kCollidingHash + 3));
}
