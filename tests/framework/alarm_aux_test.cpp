#include <gtest/gtest.h>

#include "framework_fakes.h"

namespace {

using fwtest::FakeClock;
using fwtest::Notice;
using fwtest::Recorder;
using fwtest::TestCamera;

class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        cam.m_clock = &clock;
        rec.AttachAll(cam);
    }
    FakeClock clock;
    TestCamera cam;
    Recorder rec;
};

TEST_F(StateTest, AlarmSequence) {
    cam.AlarmOn(7, "T", 2, 1);
    cam.AlarmOn(7, "T", 2, 1);         // only refreshes the time
    cam.AlarmOn(7, "U", 2, 0);         // new text: notice with this call's state; stored state stays 1
    cam.SetAlarmState(7, 1, 0, 0, 0);  // unchanged: nothing
    cam.SetAlarmState(7, 0, 4, 5, 6);
    cam.SetAlarmState(7, 0x100, 0, 0, 0);  // low byte 0 equals the stored state
    cam.SetAlarmState(8, 1, 0, 0, 0);  // unknown id
    cam.AlarmOff(8);
    cam.AlarmOff(7);
    cam.AlarmOff(7);
    const std::vector<Notice> expected = {
        {"alarm", {7, 1, 1, 2}, "T"},
        {"alarm", {7, 1, 0, 2}, "U"},
        {"alarmState", {0, 7, 2, 4, 5, 6}, ""},
        {"alarm", {7, 0, 0, 2}, "U"},
    };
    EXPECT_EQ(rec.All(), expected);
    EXPECT_EQ(rec.badContext, 0);
}

TEST_F(StateTest, AlarmKeepsFirstKindAndStateArgumentPassesWhole) {
    cam.AlarmOn(1, "a", 5, 0x1FF);  // notice carries the full state; the entry its low byte
    cam.AlarmOn(1, "b", 9, 3);      // notice with this call's kind; stored kind stays 5
    cam.AlarmOff(1);
    const std::vector<Notice> expected = {
        {"alarm", {1, 1, 0x1FF, 5}, "a"},
        {"alarm", {1, 1, 3, 9}, "b"},
        {"alarm", {1, 0, 0, 5}, "b"},
    };
    EXPECT_EQ(rec.All(), expected);
}

TEST_F(StateTest, ExpireAlarmsLowestIdFirst) {
    cam.AlarmOn(12, "c", 1, 1);
    cam.AlarmOn(3, "a", 1, 1);
    clock.Advance(100 * fwtest::kSecond);
    cam.AlarmOn(9, "b", 1, 1);
    const uint64_t limit = clock.FileTimeNow() - 50 * fwtest::kSecond;
    rec.Clear();
    cam.ExpireAlarms(limit);
    const std::vector<Notice> expected = {{"alarm", {3, 0, 0, 1}, "a"}, {"alarm", {12, 0, 0, 1}, "c"}};
    EXPECT_EQ(rec.All(), expected);
    EXPECT_EQ(cam.m_alarms.size(), 1u);
    EXPECT_EQ(cam.m_alarms.count(9), 1u);
}

TEST_F(StateTest, AlarmIdsAreOrderedUnsigned) {
    cam.AlarmOn(-1, "high", 0, 1);  // 0xFFFFFFFF sorts after 5
    cam.AlarmOn(5, "low", 0, 1);
    rec.Clear();
    clock.Advance(fwtest::kSecond);
    cam.ExpireAlarms(clock.FileTimeNow());
    const std::vector<Notice> expected = {{"alarm", {5, 0, 0, 0}, "low"}, {"alarm", {-1, 0, 0, 0}, "high"}};
    EXPECT_EQ(rec.All(), expected);
}

TEST_F(StateTest, AuxSequence) {
    cam.AuxOn(2, "relay", 0);
    cam.AuxOn(2, "relay", 1);  // same text: nothing, whatever the state
    cam.SetAuxState(2, 0);     // the stored state: a notice all the same
    cam.SetAuxState(2, 1);
    cam.SetAuxState(3, 1);     // unknown id
    cam.AuxOn(2, "relay 2", 0);
    cam.AuxOff(3);
    cam.AuxOff(2);
    const std::vector<Notice> expected = {
        {"aux", {2, 1, 0}, "relay"},
        {"auxState", {0, 2}, ""},
        {"auxState", {1, 2}, ""},
        {"aux", {2, 1, 0}, "relay 2"},
        {"aux", {2, 0, 0}, "relay 2"},
    };
    EXPECT_EQ(rec.All(), expected);
}

TEST_F(StateTest, AuxStateReadAgainReportsOnlyAChange) {
    cam.AuxOn(2, "relay", 1);
    cam.SetAuxStateIfChanged(2, 1);      // the stored state: nothing
    cam.SetAuxStateIfChanged(2, 0);
    cam.SetAuxStateIfChanged(2, 0x100);  // low byte 0 equals the stored state
    cam.SetAuxStateIfChanged(3, 1);      // unknown id
    cam.SetAuxState(2, 1);
    cam.SetAuxStateIfChanged(2, 1);
    const std::vector<Notice> expected = {
        {"aux", {2, 1, 1}, "relay"},
        {"auxState", {0, 2}, ""},
        {"auxState", {1, 2}, ""},
    };
    EXPECT_EQ(rec.All(), expected);
    EXPECT_EQ(rec.badContext, 0);
}

TEST_F(StateTest, AuxOffUsesTheAuxRegistrationOnly) {
    TestCamera only;
    Recorder r;
    r.AttachAll(only);
    only.SetAuxClbk(nullptr, nullptr, nullptr, nullptr);
    only.AuxOn(1, "x", 1);
    only.AuxOff(1);  // no aux function: nothing
    EXPECT_TRUE(r.All().empty());

    cam.SetAlarmClbk(nullptr, nullptr, nullptr, nullptr);
    cam.AuxOn(4, "in", 1);
    cam.AuxOff(4);
    EXPECT_EQ(rec.All().size(), 2u);
    EXPECT_EQ(rec.badContext, 0);
}

TEST_F(StateTest, ExpireAuxEvents) {
    cam.AuxOn(1, "one", 0);
    clock.Advance(300 * fwtest::kSecond);
    cam.AuxOn(2, "two", 0);
    rec.Clear();
    cam.ExpireAuxEvents(clock.FileTimeNow() - 240 * fwtest::kSecond);
    EXPECT_EQ(rec.All(), (std::vector<Notice>{{"aux", {1, 0, 0}, "one"}}));
    EXPECT_EQ(cam.m_auxEntries.count(2), 1u);
    cam.AuxOn(2, "two", 1);  // a confirmation refreshes the time
    clock.Advance(10 * fwtest::kSecond);
    cam.ExpireAuxEvents(clock.FileTimeNow() - 5 * fwtest::kSecond);
    EXPECT_EQ(rec.All().size(), 2u);
}

}  // namespace
