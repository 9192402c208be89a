// Alarm sources, switches and the event subscription of the analytic models against
// the simulator, with events queued through its control endpoint. Most tests run the
// tick operations on the test thread (no tick thread); the last ones let the tick
// thread long-poll as it does for a host.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/alarm_index.h"
#include "driver/driver_env.h"
#include "driver/halvex_models.h"
#include "support/wait_for.h"
#include "driver/host_calls.h"

using driver_test::SimEnvironment;
using halvex_test::DevSim;
using Clock = std::chrono::steady_clock;
using halvex_test::WaitFor;
using driver_test::HostConnect;
using driver_test::HostDisconnectMs;

namespace {

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

const char kDefaultState[] = R"({
  "alarm_sources": [
    {"id": "motion.1", "type": "analytic.motion", "name": "Motion", "assoc_ids": ["video.1"], "state": "off"},
    {"id": "input.1", "type": "physical", "name": "Door contact", "state": "off"}],
  "switches": [{"id": "relay.1", "name": "Door opener", "state": "off"},
               {"id": "relay.2", "name": "Yard light", "state": "off"}],
  "drop_subscriptions": true, "max_wait_s": 0.3})";
const char kDefaultSwitches[] = R"({"switches": [{"id": "relay.1", "name": "Door opener", "state": "off"},
                                                 {"id": "relay.2", "name": "Yard light", "state": "off"}]})";

struct Notice {
    std::string kind;
    std::vector<int> values;
    std::string text;
    Clock::time_point at;
    bool operator==(const Notice& o) const { return kind == o.kind && values == o.values && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const Notice& n) {
    os << n.kind << "(";
    for (int v : n.values) os << v << ",";
    return os << "'" << n.text << "')";
}

Notice N(std::string kind, std::vector<int> values, std::string text = "") {
    return {std::move(kind), std::move(values), std::move(text), {}};
}

struct Host {
    std::mutex m;
    std::vector<Notice> notices;
    std::function<void(const Notice&)> onNotice;  // runs on the calling thread, after recording

    void Push(Notice n) {
        n.at = Clock::now();
        {
            std::lock_guard<std::mutex> l(m);
            notices.push_back(n);
        }
        if (onNotice) onNotice(n);
    }
    std::vector<Notice> Take() {
        std::lock_guard<std::mutex> l(m);
        std::vector<Notice> out;
        out.swap(notices);
        return out;
    }
    std::vector<Notice> Of(const std::string& kind) {
        std::lock_guard<std::mutex> l(m);
        std::vector<Notice> out;
        for (const auto& n : notices) {
            if (n.kind == kind) out.push_back(n);
        }
        return out;
    }
    static Host* Self(void* ctxB, void* ctxA) {
        EXPECT_EQ(ctxB, nullptr);
        return static_cast<Host*>(ctxA);
    }
    static void HALVEX_STDCALL Alarm(void* b, int32_t id, int32_t present, const char* text, int32_t state,
                                     int32_t kind, void* a) {
        Self(b, a)->Push(N("alarm", {id, present, state, kind}, text));
    }
    static void HALVEX_STDCALL AlarmState(void* b, int32_t state, int32_t id, int32_t kind, int32_t v1, int32_t v2,
                                          int32_t v3, void* a) {
        Self(b, a)->Push(N("alarmState", {state, id, kind, v1, v2, v3}));
    }
    static void HALVEX_STDCALL Aux(void* b, int32_t id, int32_t present, const char* text, int32_t state, void* a) {
        Self(b, a)->Push(N("aux", {id, present, state}, text));
    }
    static void HALVEX_STDCALL AuxState(void* b, int32_t state, int32_t id, void* a) {
        Self(b, a)->Push(N("auxState", {state, id}));
    }
    static void HALVEX_STDCALL Config(void* b, const char* text, void* a) { Self(b, a)->Push(N("config", {}, text)); }
    void Attach(CHalvexAnalytic& cam) {
        cam.SetAlarmClbk(&Alarm, &AlarmState, this, nullptr);
        cam.SetAuxClbk(&Aux, &AuxState, this, nullptr);
        cam.SetConfigChangedClbk(&Config, this, nullptr);
    }
};

int Index(const std::string& id) { return static_cast<int>(halvex::events::AlarmIdHash(id)); }

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!DevSim::InNetworkNamespace() || SimEnvironment::sim() == nullptr) return;
        sim = SimEnvironment::sim();
        sim->ClearFaults("cam1");
        ASSERT_TRUE(sim->SetState("cam1", kDefaultState));
        // A poll an earlier test left behind ends once the simulator sees its connection
        // gone; until then it would count as this test's held poll.
        ASSERT_TRUE(WaitFor([&] { return HeldPolls() == 0; }, 15000));
    }
    void TearDown() override {
        // As the host's export: the stopped threads are joined before the object goes.
        if (cam) cam->HostDeviceDisconnect();
        cam.reset();
    }
    // A connected "Camera" with motion detection and input/output enabled; with
    // `tick` false no tick thread runs and the test calls the tick operations.
    void Start(bool tick) {
        cam = std::make_unique<CHalvexAnalytic>(7, "admin", "secret", 8443, "127.0.0.10");
        if (!tick) cam->m_motionThreadEnabled = false;
        cam->SetMotionEnabled(1);
        cam->SetIOEnabled(1);
        host.Attach(*cam);
        ASSERT_EQ(HostConnect(*cam, 0), 0);
        ASSERT_TRUE(WaitFor([&] { return cam->IsConnected(0) == 1; }));
    }
    // Subscribes (one short poll) and clears what the first refresh reported.
    void Subscribed() {
        cam->RefreshAlarmSources();
        cam->PollEvents();
        ASSERT_FALSE(cam->subscriptionId.empty());
        host.Take();
    }
    void Queue(const std::string& json) { ASSERT_TRUE(sim->QueueEventJson("cam1", json)); }
    size_t Ops(const std::string& op, long since) { return sim->Log("cam1", {{"soap_op", op}}, since).size(); }
    // GetWaitingEvents calls the simulator holds now.
    int HeldPolls() { return std::atoi(DevSim::JsonField(sim->DeviceSnapshot("cam1"), "waiting_polls").c_str()); }

    halvex_test::DevSim* sim = nullptr;
    Host host;
    std::unique_ptr<CHalvexAnalytic> cam;
};

}  // namespace

TEST_F(EventsTest, FirstRefreshReadsSourcesAndFirstPollSubscribesWithThreePrefixes) {
    REQUIRE_SIM();
    Start(false);
    const long since = sim->LastLogSeq();
    EXPECT_EQ(cam->eventProxy, nullptr);
    cam->RefreshAlarmSources();
    EXPECT_NE(cam->eventProxy, nullptr);
    EXPECT_EQ(Ops("GetAlarmSources", since), 1u);
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("alarm", {Index("motion.1"), 1, 0, 0}, "Motion"),
                                                N("alarm", {Index("input.1"), 1, 0, 2}, "Door contact")}));

    cam->PollEvents();
    const auto subs = sim->Log("cam1", {{"soap_op", "Subscribe"}}, since);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_NE(subs[0].find(R"("eventPrefixes": {"string": ["alarm", "switch", "system.confighash"]})"),
              std::string::npos)
        << subs[0];
    EXPECT_NE(subs[0].find(R"("timeoutSeconds": "60")"), std::string::npos) << subs[0];
    EXPECT_EQ(subs[0].find("offlineSeqNo"), std::string::npos);
    const auto polls = sim->Log("cam1", {{"soap_op", "GetWaitingEvents"}}, since);
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_NE(polls[0].find(R"("timeoutSeconds": "30")"), std::string::npos) << polls[0];
    EXPECT_NE(polls[0].find(cam->subscriptionId), std::string::npos);

    // The switches come with the proxy; set one by its index.
    cam->RefreshSwitches();
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("aux", {0, 1, 0}, "Door opener"), N("aux", {1, 1, 0}, "Yard light")}));
    EXPECT_EQ(cam->SetAuxValue(1, 5), 0);
    EXPECT_EQ(cam->SetAuxValue(0, 0), 0);
    const std::string snap = sim->DeviceSnapshot("cam1");
    EXPECT_NE(snap.find(R"("switch_sets": [{"setState": "on", "switchId": "relay.2"}, {"setState": "off", "switchId": "relay.1"}])"),
              std::string::npos)
        << snap;
    // The device's "switch.state" events tell the host.
    cam->PollEvents();
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("auxState", {1, 1}), N("auxState", {0, 0})}));

    const long before = sim->LastLogSeq();
    EXPECT_EQ(cam->SetAuxValue(2, 1), 1);  // no switch has index 2: no traffic
    EXPECT_EQ(sim->LastLogSeq(), before);
    sim->SetFaults("cam1", R"({"soap": {"SetSwitchState": "fault"}})");
    EXPECT_EQ(cam->SetAuxValue(0, 1), 7);
}

TEST_F(EventsTest, InputOutputWithoutMotionDetectionReadsNothing) {
    REQUIRE_SIM();
    const long since = sim->LastLogSeq();
    cam = std::make_unique<CHalvexAnalytic>(8, "admin", "secret", 8443, "127.0.0.10");
    cam->SetIOEnabled(1);
    host.Attach(*cam);
    ASSERT_EQ(HostConnect(*cam, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return cam->IsConnected(0) == 1; }));
    // The first tick passes (each runs the five-second work the first time) come and go.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(cam->eventProxy, nullptr);
    EXPECT_EQ(Ops("GetSwitches", since) + Ops("GetAlarmSources", since) + Ops("Subscribe", since), 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cam->SetAuxValue(i, 1), 1);
    EXPECT_TRUE(host.Take().empty());
}

TEST_F(EventsTest, SourcesOfOtherChannelsKindsAndTheRemovalSweep) {
    REQUIRE_SIM();
    ASSERT_TRUE(sim->SetState("cam1", R"({"alarm_sources": [
        {"id": "a", "type": "analytic.motion", "name": "A", "assoc_ids": ["video.1"], "state": "on"},
        {"id": "b", "type": "analytic.obstruction", "name": "B", "assoc_ids": ["video.9"], "state": "off"},
        {"id": "c", "type": "analytic.tamper", "name": "C", "assoc_ids": ["video.9", "video.1"], "state": "off"},
        {"id": "d", "type": "physical", "name": "D", "assoc_ids": [], "state": "off"},
        {"id": "e", "type": "", "name": "E", "state": "off"},
        {"id": "f", "type": "analytic.obstruction", "name": "F", "state": "off"}]})"));
    Start(false);
    cam->RefreshAlarmSources();
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("alarm", {Index("a"), 1, 1, 0}, "A"), N("alarm", {Index("c"), 1, 0, 1}, "C"),
                                                N("alarm", {Index("d"), 1, 0, 2}, "D"), N("alarm", {Index("e"), 1, 0, 4}, "E"),
                                                N("alarm", {Index("f"), 1, 0, 3}, "F")}));
    cam->PollEvents();
    host.Take();

    // "a" moves to another channel, "e" reports a state that is neither on nor off:
    // each is removed once, and "c" stays.
    ASSERT_TRUE(sim->SetState("cam1", R"({"alarm_sources": [
        {"id": "a", "type": "analytic.motion", "name": "A", "assoc_ids": ["video.9"], "state": "on"},
        {"id": "c", "type": "analytic.tamper", "name": "C", "assoc_ids": ["video.1"], "state": "off"},
        {"id": "d", "type": "physical", "name": "D", "state": "off"},
        {"id": "e", "type": "", "name": "E", "state": "fault"},
        {"id": "f", "type": "analytic.obstruction", "name": "F", "state": "off"}]})"));
    Queue(R"({"name": "alarm.config", "source": "system"})");
    cam->PollEvents();
    EXPECT_TRUE(cam->alarmSourcesDirty);
    cam->RefreshAlarmSources();
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("alarm", {Index("e"), 0, 0, 4}, "E"), N("alarm", {Index("a"), 0, 0, 0}, "A")}));

    // An empty list removes every alarm, each reported.
    ASSERT_TRUE(sim->SetState("cam1", R"({"alarm_sources": []})"));
    Queue(R"({"name": "alarm.config", "source": "system"})");
    cam->PollEvents();
    cam->RefreshAlarmSources();
    auto removed = host.Take();
    ASSERT_EQ(removed.size(), 3u);
    for (const Notice& n : removed) EXPECT_EQ(n.values[1], 0) << n;
    {
        boost::lock_guard<boost::mutex> lock(cam->m_alarmMutex);
        EXPECT_TRUE(cam->m_alarms.empty());
    }
}

TEST_F(EventsTest, TwoIdsOfOneHashKeepDistinctIndicesAcrossRefreshes) {
    REQUIRE_SIM();
    const char* both = R"({"alarm_sources": [{"id": "input.1535", "type": "physical", "name": "One", "state": "off"},
                                              {"id": "input.36672", "type": "physical", "name": "Two", "state": "off"}]})";
    ASSERT_TRUE(sim->SetState("cam1", both));
    Start(false);
    cam->RefreshAlarmSources();
    const int h = Index("input.1535");
    ASSERT_EQ(h, Index("input.36672"));
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("alarm", {h, 1, 0, 2}, "One"), N("alarm", {h + 1, 1, 0, 2}, "Two")}));
    cam->PollEvents();
    host.Take();

    // The first goes and comes back: both keep their indices.
    ASSERT_TRUE(sim->SetState("cam1", R"({"alarm_sources": [{"id": "input.36672", "type": "physical", "name": "Two", "state": "off"}]})"));
    Queue(R"({"name": "alarm.config", "source": "system"})");
    cam->PollEvents();
    cam->RefreshAlarmSources();
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("alarm", {h, 0, 0, 2}, "One")}));
    ASSERT_TRUE(sim->SetState("cam1", R"({"alarm_sources": [{"id": "input.36672", "type": "physical", "name": "Two", "state": "off"},
                                                            {"id": "input.1535", "type": "physical", "name": "One", "state": "off"}]})"));
    Queue(R"({"name": "alarm.config", "source": "system"})");
    cam->PollEvents();
    cam->RefreshAlarmSources();
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("alarm", {h, 1, 0, 2}, "One")}));
}

TEST_F(EventsTest, FailedReadsWaitForTheirConfigEventAndAFailedPollSubscribesAgain) {
    REQUIRE_SIM();
    sim->SetFaults("cam1", R"({"soap": {"GetAlarmSources": "fault", "GetSwitches": "http500"}})");
    Start(false);
    cam->RefreshAlarmSources();
    cam->RefreshSwitches();
    EXPECT_TRUE(host.Take().empty());
    sim->ClearFaults("cam1");
    long since = sim->LastLogSeq();
    cam->RefreshAlarmSources();
    cam->RefreshSwitches();
    EXPECT_EQ(Ops("GetAlarmSources", since) + Ops("GetSwitches", since), 0u);
    cam->PollEvents();
    Queue(R"({"events": [{"name": "alarm.config", "source": "system"}, {"name": "switch.config", "source": "system"}]})");
    cam->PollEvents();
    cam->RefreshAlarmSources();
    cam->RefreshSwitches();
    EXPECT_EQ(Ops("GetAlarmSources", since), 1u);
    EXPECT_EQ(Ops("GetSwitches", since), 1u);
    EXPECT_EQ(host.Of("alarm").size(), 2u);
    EXPECT_EQ(host.Of("aux").size(), 2u);

    // A failed poll drops the subscription; the next poll subscribes again.
    const std::string first = cam->subscriptionId;
    sim->SetFaults("cam1", R"({"soap": {"GetWaitingEvents": "fault"}})");
    cam->PollEvents();
    EXPECT_TRUE(cam->subscriptionId.empty());
    sim->ClearFaults("cam1");
    since = sim->LastLogSeq();
    cam->PollEvents();
    EXPECT_EQ(Ops("Subscribe", since), 1u);
    EXPECT_FALSE(cam->subscriptionId.empty());
    EXPECT_NE(cam->subscriptionId, first);
}

TEST_F(EventsTest, EventsThatChangeNothing) {
    REQUIRE_SIM();
    Start(false);
    Subscribed();
    cam->RefreshSwitches();
    host.Take();
    cam->m_lastConfig = "cfg-0001";
    Queue(R"({"events": [
        {"name": "alarm.state", "source": "never.listed", "value": "on"},
        {"name": "switch.state", "source": "relay.1", "value": "reset"},
        {"name": "switch.state", "source": "relay.9", "value": "on"},
        {"name": "alarm.state", "source": "motion.1", "value": true, "value_type": "bool"},
        {"name": "alarm.state", "source": "motion.1", "value": null},
        {"name": "alarm.statex", "source": "motion.1", "value": "on"},
        {"name": "Alarm.state", "source": "motion.1", "value": "on"},
        {"name": "system.confighash", "source": "system", "value": "cfg-0001"},
        {"name": "system.confighash", "source": "system", "value": 5, "value_type": "int"}]})");
    cam->PollEvents();
    EXPECT_TRUE(host.Take().empty());
    EXPECT_FALSE(cam->alarmSourcesDirty);
    EXPECT_EQ(cam->m_lastConfig, "cfg-0001");

    // The same kinds with values that count.
    Queue(R"({"events": [
        {"name": "alarm.state", "source": "motion.1", "value": "on"},
        {"name": "alarm.state", "source": "motion.1", "value": "active"},
        {"name": "switch.state", "source": "relay.2", "value": "on"},
        {"name": "switch.state", "source": "relay.2", "value": "off"},
        {"name": "system.confighash", "source": "system", "value": "cfg-0002"}]})");
    cam->PollEvents();
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("alarmState", {1, Index("motion.1"), 0, 0, 0, 0}),
                                                N("alarmState", {0, Index("motion.1"), 0, 0, 0, 0}),
                                                N("auxState", {1, 1}), N("auxState", {0, 1}), N("config", {}, "cfg-0002")}));
    EXPECT_EQ(cam->m_lastConfig, "cfg-0002");
}

TEST_F(EventsTest, DisabledSwitchLeavesTheAuxMapAndComesBack) {
    REQUIRE_SIM();
    Start(false);
    Subscribed();
    cam->RefreshSwitches();
    host.Take();
    ASSERT_TRUE(sim->SetState("cam1", R"({"switches": [{"id": "relay.1", "name": "Door opener", "state": "disabled"},
                                                        {"id": "relay.2", "name": "Yard light", "state": "on"}]})"));
    Queue(R"({"name": "switch.config", "source": "system"})");
    cam->PollEvents();
    cam->RefreshSwitches();
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("aux", {0, 0, 0}, "Door opener")}));
    ASSERT_TRUE(sim->SetState("cam1", kDefaultSwitches));
    Queue(R"({"name": "switch.config", "source": "system"})");
    cam->PollEvents();
    cam->RefreshSwitches();
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("aux", {0, 1, 0}, "Door opener")}));
}

// ---- with the tick thread

TEST_F(EventsTest, AQueuedAlarmReachesTheHostWithinOnePoll) {
    REQUIRE_SIM();
    ASSERT_TRUE(sim->SetState("cam1", R"({"max_wait_s": 30})"));
    Start(true);
    // The first pass reads the sources and subscribes; then the poll is held.
    ASSERT_TRUE(WaitFor([&] { return host.Of("alarm").size() == 2; }, 15000));
    ASSERT_TRUE(WaitFor([&] { return HeldPolls() >= 1; }, 15000));
    const auto queued = Clock::now();
    Queue(R"({"name": "alarm.state", "source": "motion.1", "value": "on"})");
    ASSERT_TRUE(WaitFor([&] { return host.Of("alarmState").size() == 1; }, 5000));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(host.Of("alarmState")[0].at - queued);
    EXPECT_LT(took.count(), 2000);
    EXPECT_EQ(host.Of("alarmState")[0], N("alarmState", {1, Index("motion.1"), 0, 0, 0, 0}));
}

TEST_F(EventsTest, DisconnectDuringABlockedPollReturnsAtOnce) {
    REQUIRE_SIM();
    ASSERT_TRUE(sim->SetState("cam1", R"({"max_wait_s": 30})"));
    for (int round = 0; round < 3; ++round) {
        Start(true);
        ASSERT_TRUE(WaitFor([&] { return HeldPolls() >= 1; }, 15000));
        const long ms = HostDisconnectMs(*cam, 0);
        EXPECT_LT(ms, 1000) << "round " << round;
        EXPECT_FALSE(cam->m_motionThread.IsRunning());
        EXPECT_EQ(cam->eventProxy, nullptr);
        EXPECT_TRUE(cam->eventStop.load());
        // The subscription outlives the disconnect; a reconnect polls again with it.
        EXPECT_FALSE(cam->subscriptionId.empty());
        cam.reset();
        ASSERT_TRUE(WaitFor([&] { return HeldPolls() == 0; }, 15000));
    }
}

// A host callback on the tick thread that disconnects the device: the stop there only
// asks, the thread ends after its pass and is joined later (never freed under its body).
TEST_F(EventsTest, HostCallbackOnTheTickThreadThatDisconnectsTheDevice) {
    REQUIRE_SIM();
    ASSERT_TRUE(sim->SetState("cam1", R"({"max_wait_s": 30})"));
    std::atomic<int> disconnects{0};
    host.onNotice = [&](const Notice& n) {
        if (n.kind != "alarmState") return;
        boost::lock_guard<boost::mutex> lock(cam->m_mutex);
        cam->DeviceDisconnect();
        ++disconnects;
    };
    Start(true);
    ASSERT_TRUE(WaitFor([&] { return HeldPolls() >= 1; }, 15000));
    Queue(R"({"events": [{"name": "alarm.state", "source": "motion.1", "value": "on"},
                         {"name": "alarm.state", "source": "input.1", "value": "on"}]})");
    ASSERT_TRUE(WaitFor([&] { return disconnects.load() >= 1; }));
    ASSERT_TRUE(WaitFor([&] { return cam->eventProxy == nullptr && cam->IsConnected(0) == 0; }));
    // The second event of the same answer still reaches the host; nothing polls afterwards.
    EXPECT_TRUE(WaitFor([&] { return host.Of("alarmState").size() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(HeldPolls(), 0);
    host.onNotice = nullptr;
    cam->HostDeviceDisconnect();
    cam.reset();
}
