#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "framework_fakes.h"
#include "support/lock_probe.h"

using halvex_test::FreeForOthers;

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


// The host is called with neither map lock held: a notice may call an export that waits for
// another thread of the device, and that thread may be about to change a map.
struct LockProbe {
    TestCamera* cam = nullptr;
    std::vector<std::string> heldIn;  // the notices that ran under a map lock
    int notices = 0;
    void Check(const char* notice) {
        ++notices;
        if (!FreeForOthers(cam->m_alarmMutex) || !FreeForOthers(cam->m_auxMutex)) heldIn.push_back(notice);
    }
};
void HALVEX_STDCALL ProbeAlarm(void*, int32_t, int32_t, const char*, int32_t, int32_t, void* a) {
    static_cast<LockProbe*>(a)->Check("alarm");
}
void HALVEX_STDCALL ProbeAlarmState(void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, void* a) {
    static_cast<LockProbe*>(a)->Check("alarm state");
}
void HALVEX_STDCALL ProbeAux(void*, int32_t, int32_t, const char*, int32_t, void* a) {
    static_cast<LockProbe*>(a)->Check("aux");
}
void HALVEX_STDCALL ProbeAuxState(void*, int32_t, int32_t, void* a) { static_cast<LockProbe*>(a)->Check("aux state"); }

TEST_F(StateTest, NoticesRunWithNoMapLockHeld) {
    LockProbe probe;
    probe.cam = &cam;
    cam.SetAlarmClbk(&ProbeAlarm, &ProbeAlarmState, &probe, nullptr);
    cam.SetAuxClbk(&ProbeAux, &ProbeAuxState, &probe, nullptr);
    cam.AlarmOn(1, "a", 0, 0);
    cam.AlarmOn(1, "b", 0, 0);
    cam.SetAlarmState(1, 1, 0, 0, 0);
    cam.AlarmOff(1);
    cam.AlarmOn(2, "c", 0, 0);
    cam.AuxOn(3, "d", 0);
    cam.AuxOn(3, "e", 0);
    cam.SetAuxState(3, 1);
    cam.SetAuxStateIfChanged(3, 0);
    cam.AuxOff(3);
    cam.AuxOn(4, "f", 0);
    clock.Advance(300 * fwtest::kSecond);
    cam.ExpireAlarms(clock.FileTimeNow());
    cam.ExpireAuxEvents(clock.FileTimeNow());
    EXPECT_EQ(probe.notices, 13);
    EXPECT_EQ(probe.heldIn, std::vector<std::string>{});
}

// A change made on another thread while a notice runs does not wait for that notice: its
// own notice follows it, in the order of the changes.
struct OrderProbe {
    TestCamera* cam = nullptr;
    std::vector<std::string> seen;
    bool otherReturnedInside = false;
    std::future<void> other;
    void Note(const std::string& what) {
        seen.push_back(what);
        if (seen.size() != 1) return;
        // The first notice: another thread turns the alarm on again and sets its state.
        other = std::async(std::launch::async, [this] {
            cam->AlarmOn(7, "again", 1, 0);
            cam->SetAlarmState(7, 1, 0, 0, 0);
            cam->AuxOn(8, "switch", 0);
        });
        otherReturnedInside = other.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    }
};
void HALVEX_STDCALL OrderAlarm(void*, int32_t id, int32_t present, const char* text, int32_t, int32_t, void* a) {
    static_cast<OrderProbe*>(a)->Note("alarm " + std::to_string(id) + " " + std::to_string(present) + " " + text);
}
void HALVEX_STDCALL OrderAlarmState(void*, int32_t state, int32_t id, int32_t, int32_t, int32_t, int32_t, void* a) {
    static_cast<OrderProbe*>(a)->Note("alarm state " + std::to_string(id) + " " + std::to_string(state));
}
void HALVEX_STDCALL OrderAux(void*, int32_t id, int32_t present, const char* text, int32_t, void* a) {
    static_cast<OrderProbe*>(a)->Note("aux " + std::to_string(id) + " " + std::to_string(present) + " " + text);
}

TEST_F(StateTest, AChangeMadeWhileANoticeRunsDoesNotWaitAndIsReportedAfterIt) {
    cam.AlarmOn(7, "first", 1, 0);
    OrderProbe probe;
    probe.cam = &cam;
    cam.SetAlarmClbk(&OrderAlarm, &OrderAlarmState, &probe, nullptr);
    cam.SetAuxClbk(&OrderAux, nullptr, &probe, nullptr);
    cam.AlarmOff(7);
    probe.other.wait();
    EXPECT_TRUE(probe.otherReturnedInside) << "the other thread's change waited for the notice";
    const std::vector<std::string> expected = {"alarm 7 0 first", "alarm 7 1 again", "alarm state 7 1", "aux 8 1 switch"};
    EXPECT_EQ(probe.seen, expected);
}

}  // namespace
