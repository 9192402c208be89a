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

#include "driver/alarm_ids.h"
#include "driver/alarm_index.h"
#include "driver/driver_env.h"
#include "driver/halvex_models.h"
#include "support/timing_bounds.h"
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

// The shared starting state, which SetUp applies before each test. List order matters, because the
// tests compare notices in order: motion.1 comes before input.1, and relay.1 and relay.2 get
// switch indices 0 and 1. The 0.3 second wait keeps a poll with nothing to report short when the
// test thread itself calls PollEvents; tests that need a held poll raise it to 30.
const char kDefaultState[] = R"({
  "alarm_sources": [
    {"id": "motion.1", "type": "analytic.motion", "name": "Motion", "assoc_ids": ["video.1"], "state": "off"},
    {"id": "input.1", "type": "physical", "name": "Door contact", "state": "off"}],
  "switches": [{"id": "relay.1", "name": "Door opener", "state": "off"},
               {"id": "relay.2", "name": "Yard light", "state": "off"}],
  "drop_subscriptions": true, "max_wait_s": 0.3})";
// A patch, not a full state: keys it leaves out keep their values in the simulator, so the alarm
// sources stay as they were. The same holds for the tests that send only max_wait_s and still
// expect both default sources.
const char kDefaultSwitches[] = R"({"switches": [{"id": "relay.1", "name": "Door opener", "state": "off"},
                                                 {"id": "relay.2", "name": "Yard light", "state": "off"}]})";

// One host callback, flattened so that a whole sequence can be compared with a literal list. The
// order of `values` differs by kind and is set by the callbacks in Host, so an expected notice has
// to follow the matching callback.
struct Notice {
    std::string kind;
    std::vector<int> values;
    std::string text;
    Clock::time_point at;
    // The time is left out: expected notices carry a default time point while recorded ones are
    // stamped in Push, so comparing `at` would make every expectation fail.
    bool operator==(const Notice& o) const { return kind == o.kind && values == o.values && text == o.text; }
};

// Lets GoogleTest print readable notices when a comparison fails. It has to sit in the same
// namespace as Notice to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Notice& n) {
    os << n.kind << "(";
    for (int v : n.values) os << v << ",";
    return os << "'" << n.text << "')";
}

// Builds expected notices and also the ones the callbacks record, so both sides share one layout.
// The time stays at the clock's epoch until Push stamps it.
Notice N(std::string kind, std::vector<int> values, std::string text = "") {
    return {std::move(kind), std::move(values), std::move(text), {}};
}

// The host side of the callback interface. The device gets this object's address as context and
// calls back on whichever thread runs the operation: the test thread, or the tick thread while the
// test thread reads. That is why access to `notices` goes through the mutex.
struct Host {
    std::mutex m;
    std::vector<Notice> notices;
    std::function<void(const Notice&)> onNotice;  // runs on the calling thread, after recording

    // Stamps the notice on arrival, so latency and span checks measure the callback itself and not
    // the moment a waiting test notices it.
    void Push(Notice n) {
        n.at = Clock::now();
        {
            // The lock ends before the hook runs. The mutex is not recursive, so a hook that
            // called Count or Of under it would deadlock, and a hook that blocks, as in the
            // long-list disconnect test, would also block the test thread's reads.
            std::lock_guard<std::mutex> l(m);
            notices.push_back(n);
        }
        if (onNotice) onNotice(n);
    }
    // Hands over everything recorded so far, in order of arrival, and leaves the list empty, so a
    // second Take sees only later notices. Tests use it both to check a step and to discard the
    // notices of their preparation.
    std::vector<Notice> Take() {
        std::lock_guard<std::mutex> l(m);
        std::vector<Notice> out;
        out.swap(notices);
        return out;
    }
    // Copies the matching notices and leaves the record intact, so it can be called repeatedly
    // inside a wait. A later Take still returns them.
    std::vector<Notice> Of(const std::string& kind) {
        std::lock_guard<std::mutex> l(m);
        std::vector<Notice> out;
        for (const auto& n : notices) {
            if (n.kind == kind) out.push_back(n);
        }
        return out;
    }
    // Counts without copying, which matters in waits over lists of 100,000 notices: Of would copy
    // all of them, strings included, on each try while holding the lock the tick thread needs.
    size_t Count(const std::string& kind) {
        std::lock_guard<std::mutex> l(m);
        size_t n = 0;
        for (const auto& x : notices) n += x.kind == kind ? 1 : 0;
        return n;
    }
    // Attach registers `this` and then nullptr, and the callbacks receive them in reverse: the
    // null context as first argument, the object as last. The check catches a caller that swaps
    // the two.
    static Host* Self(void* ctxB, void* ctxA) {
        EXPECT_EQ(ctxB, nullptr);
        return static_cast<Host*>(ctxA);
    }
    // Recorded as index, present, state, kind. For example {Index("a"), 1, 1, 0} with text "A" is
    // source "a" present, on and of kind 0; a removal has 0 in the second place.
    static void HALVEX_STDCALL Alarm(void* b, int32_t id, int32_t present, const char* text, int32_t state,
                                     int32_t kind, void* a) {
        Self(b, a)->Push(N("alarm", {id, present, state, kind}, text));
    }
    // Here the state comes first and the index second, the reverse of Alarm: {1,
    // Index("motion.1"), 0, 0, 0, 0} says motion.1, of kind 0, went on. The name is not passed, so
    // `text` stays empty.
    static void HALVEX_STDCALL AlarmState(void* b, int32_t state, int32_t id, int32_t kind, int32_t v1, int32_t v2,
                                          int32_t v3, void* a) {
        Self(b, a)->Push(N("alarmState", {state, id, kind, v1, v2, v3}));
    }
    // Recorded as index, present, state, with the switch's name as text: {0, 0, 0} with "Door
    // opener" reports that the switch at index 0 is gone.
    static void HALVEX_STDCALL Aux(void* b, int32_t id, int32_t present, const char* text, int32_t state, void* a) {
        Self(b, a)->Push(N("aux", {id, present, state}, text));
    }
    // State before index again, which is easy to misread in the expectations: {0, 1} means switch
    // 1 is off, not switch 0 on.
    static void HALVEX_STDCALL AuxState(void* b, int32_t state, int32_t id, void* a) {
        Self(b, a)->Push(N("auxState", {state, id}));
    }
    static void HALVEX_STDCALL Config(void* b, const char* text, void* a) { Self(b, a)->Push(N("config", {}, text)); }
    // Call this before connecting, or the first notices of the tick thread may be missed. The
    // device keeps a raw pointer to this object, so the Host must outlive the device's threads.
    void Attach(CHalvexAnalytic& cam) {
        cam.SetAlarmClbk(&Alarm, &AlarmState, this, nullptr);
        cam.SetAuxClbk(&Aux, &AuxState, this, nullptr);
        cam.SetConfigChangedClbk(&Config, this, nullptr);
    }
};

// The index a source gets when no other id has taken its hash. With a collision it is only the
// starting point: the second id of hash h is expected at h + 1. Hashes above 0x7fffffff come out
// as negative numbers, as they do in the index table.
int Index(const std::string& id) { return static_cast<int>(halvex::events::AlarmIdHash(id)); }

// Declared here because the fixture's RunListCase takes one, while the definition needs ListStep
// and Notice helpers that come further down.
struct ListCase;

// Gives each test a fresh device object against the one simulator the whole program shares. The
// order is SetUp, Start, then the test's own calls, and TearDown stops the threads before the
// device is destroyed. RunListCase goes through the same cycle by hand for each table entry.
class EventsTest : public ::testing::Test {
protected:
    // Simulator state outlives a test, so faults and lists are reset here and not left to the
    // previous test. Without a simulator this returns quietly, and REQUIRE_SIM at the top of the
    // test body then skips or fails it. A failed assertion here keeps GoogleTest from running the
    // body.
    void SetUp() override {
        if (!DevSim::InNetworkNamespace() || SimEnvironment::sim() == nullptr) return;
        sim = SimEnvironment::sim();
        sim->ClearFaults("cam1");
        ASSERT_TRUE(sim->SetState("cam1", kDefaultState));
        // A poll an earlier test left behind ends once the simulator sees its connection
        // gone; until then it would count as this test's held poll.
        ASSERT_TRUE(WaitFor([&] { return HeldPolls() == 0; }, 15000));
    }
    // May run twice in a row: RunListCase calls it and GoogleTest calls it again at the end. The
    // second run finds `cam` null and does nothing.
    void TearDown() override {
        // As the host's export: the stopped threads are joined before the object goes.
        if (cam) cam->HostDeviceDisconnect();
        cam.reset();
    }
    // A connected "Camera" with motion detection and input/output enabled; with
    // `tick` false no tick thread runs and the test calls the tick operations.
    void Start(bool tick) {
        cam = std::make_unique<CHalvexAnalytic>(7, "admin", "secret", 8443, "127.0.0.10");
        // Has to precede the connect. With a tick thread running, it would make the same refreshes
        // and polls as the test, and the request counts and the order of notices would no longer
        // be determined.
        if (!tick) cam->m_motionThreadEnabled = false;
        cam->SetMotionEnabled(1);
        cam->SetIOEnabled(1);
        host.Attach(*cam);
        // A result of 0 does not yet mean that the device is connected; the state is awaited
        // separately on the next line.
        ASSERT_EQ(HostConnect(*cam, 0), 0);
        ASSERT_TRUE(WaitFor([&] { return cam->IsConnected(0) == 1; }));
    }
    // Subscribes (one short poll) and clears what the first refresh reported.
    void Subscribed() {
        // The order is required: the refresh creates the event proxy, and the poll subscribes
        // through it. The switches are not read here, so tests that need them call RefreshSwitches
        // themselves.
        cam->RefreshAlarmSources();
        cam->PollEvents();
        ASSERT_FALSE(cam->subscriptionId.empty());
        host.Take();
    }
    // Accepts a single event object or an "events" array; the events of an array are queued in one
    // call. The events wait in the simulator until a poll fetches them.
    void Queue(const std::string& json) { ASSERT_TRUE(sim->QueueEventJson("cam1", json)); }
    // Counts the logged calls of one SOAP operation after `since`, a value of LastLogSeq taken
    // before the step under test. Earlier tests share the log, so a count without that mark would
    // include their calls.
    size_t Ops(const std::string& op, long since) { return sim->Log("cam1", {{"soap_op", op}}, since).size(); }
    void RunListCase(const ListCase& c);
    // GetWaitingEvents calls the simulator holds now.
    int HeldPolls() { return std::atoi(DevSim::JsonField(sim->DeviceSnapshot("cam1"), "waiting_polls").c_str()); }

    // The order of the members below counts: they are destroyed in reverse, so `cam` goes before
    // the `host` its callbacks point to.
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
    // The last value is the kind: 0 for "analytic.motion" and 2 for "physical". input.1 names no
    // associated channel and is still reported.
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
    // Exactly one poll: PollEvents subscribes and then polls within the same call, rather than
    // leaving the poll to the next one.
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_NE(polls[0].find(R"("timeoutSeconds": "30")"), std::string::npos) << polls[0];
    EXPECT_NE(polls[0].find(cam->subscriptionId), std::string::npos);

    // The switches come with the proxy; set one by its index.
    cam->RefreshSwitches();
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("aux", {0, 1, 0}, "Door opener"), N("aux", {1, 1, 0}, "Yard light")}));
    // A value other than 0 means on, so 5 switches relay.2 on. The snapshot below lists the two
    // settings in call order.
    EXPECT_EQ(cam->SetAuxValue(1, 5), 0);
    EXPECT_EQ(cam->SetAuxValue(0, 0), 0);
    const std::string snap = sim->DeviceSnapshot("cam1");
    EXPECT_NE(snap.find(R"("switch_sets": [{"setState": "on", "switchId": "relay.2"}, {"setState": "off", "switchId": "relay.1"}])"),
              std::string::npos)
        << snap;
    // The device's "switch.state" events tell the host.
    cam->PollEvents();
    // relay.1 was already off, yet its event still gives {0, 0}: a switch event is passed on
    // without being compared with the known state.
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("auxState", {1, 1}), N("auxState", {0, 0})}));

    const long before = sim->LastLogSeq();
    EXPECT_EQ(cam->SetAuxValue(2, 1), 1);  // no switch has index 2: no traffic
    EXPECT_EQ(sim->LastLogSeq(), before);
    sim->SetFaults("cam1", R"({"soap": {"SetSwitchState": "fault"}})");
    // The results tell the two failures apart: 1 for an index without a switch, where nothing is
    // sent, and 7 when the device answers the request with a fault.
    EXPECT_EQ(cam->SetAuxValue(0, 1), 7);
}

TEST_F(EventsTest, InputOutputWithoutMotionDetectionReadsNothing) {
    REQUIRE_SIM();
    const long since = sim->LastLogSeq();
    // Start is not used because it enables motion detection too. Here only input/output is on, and
    // the tick thread is left enabled to show that its passes send no event traffic.
    cam = std::make_unique<CHalvexAnalytic>(8, "admin", "secret", 8443, "127.0.0.10");
    cam->SetIOEnabled(1);
    host.Attach(*cam);
    ASSERT_EQ(HostConnect(*cam, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return cam->IsConnected(0) == 1; }));
    // The first tick passes (each runs the five-second work the first time) come and go.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(cam->eventProxy, nullptr);
    EXPECT_EQ(Ops("GetSwitches", since) + Ops("GetAlarmSources", since) + Ops("Subscribe", since), 0u);
    // The switch list was never read, so no index is known and each call ends with 1, as for an
    // unknown index.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cam->SetAuxValue(i, 1), 1);
    EXPECT_TRUE(host.Take().empty());
}

TEST_F(EventsTest, SourcesOfOtherChannelsKindsAndTheRemovalSweep) {
    REQUIRE_SIM();
    // The device reports sources tied to "video.1" or to no channel. So "b", tied only to video.9,
    // is dropped; "c" passes because one of its two channels matches; "d" with an empty list, and
    // "e" and "f" with none, pass as well. The empty type of "e" gives kind 4.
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
    // The config event only marks the list as outdated. Nothing is read until the refresh on the
    // next line, so a burst of such events leads to one read.
    EXPECT_TRUE(cam->alarmSourcesDirty);
    cam->RefreshAlarmSources();
    // "e" comes before "a" although "a" is first in the list: the unusable state is reported while
    // the list is walked, and sources no longer accepted follow in the sweep afterwards. "a" was
    // on, but its removal carries state 0. "b" has left the list too and gives no notice, as it
    // was never announced.
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("alarm", {Index("e"), 0, 0, 4}, "E"), N("alarm", {Index("a"), 0, 0, 0}, "A")}));

    // An empty list removes every alarm, each reported.
    ASSERT_TRUE(sim->SetState("cam1", R"({"alarm_sources": []})"));
    Queue(R"({"name": "alarm.config", "source": "system"})");
    cam->PollEvents();
    cam->RefreshAlarmSources();
    auto removed = host.Take();
    // "c", "d" and "f" are what remained. Their order is not checked, only that each is reported
    // as not present.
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
    // The list order decides who gets the hash itself: "One" is looked up first and takes h, "Two"
    // finds it used and takes h + 1.
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("alarm", {h, 1, 0, 2}, "One"), N("alarm", {h + 1, 1, 0, 2}, "Two")}));
    cam->PollEvents();
    host.Take();

    // The first goes and comes back: both keep their indices.
    ASSERT_TRUE(sim->SetState("cam1", R"({"alarm_sources": [{"id": "input.36672", "type": "physical", "name": "Two", "state": "off"}]})"));
    Queue(R"({"name": "alarm.config", "source": "system"})");
    cam->PollEvents();
    cam->RefreshAlarmSources();
    // A single notice: "Two" does not move down to h when "One" leaves, which would look to the
    // host like another alarm.
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("alarm", {h, 0, 0, 2}, "One")}));
    ASSERT_TRUE(sim->SetState("cam1", R"({"alarm_sources": [{"id": "input.36672", "type": "physical", "name": "Two", "state": "off"},
                                                            {"id": "input.1535", "type": "physical", "name": "One", "state": "off"}]})"));
    Queue(R"({"name": "alarm.config", "source": "system"})");
    cam->PollEvents();
    cam->RefreshAlarmSources();
    // "One" is now listed second but gets h again, so the index follows the id and not the
    // position in the list.
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("alarm", {h, 1, 0, 2}, "One")}));
}

TEST_F(EventsTest, FailedReadsAreMadeAgainAndALostSubscriptionReadsBothLists) {
    REQUIRE_SIM();
    // The two reads fail in different ways, one with a SOAP fault and one with HTTP 500. Both have
    // to leave their list marked for another read.
    sim->SetFaults("cam1", R"({"soap": {"GetAlarmSources": "fault", "GetSwitches": "http500"}})");
    Start(false);
    cam->RefreshAlarmSources();
    cam->RefreshSwitches();
    EXPECT_TRUE(host.Take().empty());
    // The next round reads both again, and then no more until something asks for it.
    sim->ClearFaults("cam1");
    long since = sim->LastLogSeq();
    cam->RefreshAlarmSources();
    cam->RefreshSwitches();
    EXPECT_EQ(host.Of("alarm").size(), 2u);
    EXPECT_EQ(host.Of("aux").size(), 2u);
    cam->PollEvents();
    cam->RefreshAlarmSources();
    cam->RefreshSwitches();
    // One read each, though the refreshes ran twice and a first subscription was made in between.
    // A first subscription does not cause another read, unlike the replacement subscription
    // further down.
    EXPECT_EQ(Ops("GetAlarmSources", since), 1u);
    EXPECT_EQ(Ops("GetSwitches", since), 1u);
    host.Take();

    // A failed poll drops the subscription; the next poll subscribes again.
    const std::string first = cam->subscriptionId;
    sim->SetFaults("cam1", R"({"soap": {"GetWaitingEvents": "fault"}})");
    // The failed poll only clears the id. Subscribing again is left to the next PollEvents, which
    // makes the gap in which the changes below go unseen.
    cam->PollEvents();
    EXPECT_TRUE(cam->subscriptionId.empty());
    // Changes while no subscription holds the events: no event tells of them.
    ASSERT_TRUE(sim->SetState("cam1", R"({"alarm_sources": [
        {"id": "motion.1", "type": "analytic.motion", "name": "Motion", "assoc_ids": ["video.1"], "state": "on"},
        {"id": "input.1", "type": "physical", "name": "Door contact", "state": "off"}],
      "switches": [{"id": "relay.1", "name": "Door opener", "state": "off"},
                   {"id": "relay.2", "name": "Yard light", "state": "on"}]})"));
    sim->ClearFaults("cam1");
    since = sim->LastLogSeq();
    cam->PollEvents();
    EXPECT_EQ(Ops("Subscribe", since), 1u);
    EXPECT_FALSE(cam->subscriptionId.empty());
    EXPECT_NE(cam->subscriptionId, first);
    // The new subscription reads both lists again, and the host hears what changed.
    cam->RefreshAlarmSources();
    cam->RefreshSwitches();
    EXPECT_EQ(Ops("GetAlarmSources", since), 1u);
    EXPECT_EQ(Ops("GetSwitches", since), 1u);
    // Both entries are known already, so the host hears state changes rather than new
    // announcements. motion.1 and relay.2 went on; the two that did not change give no notice.
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("alarmState", {1, Index("motion.1"), 0, 0, 0, 0}),
                                                N("auxState", {1, 1})}));

    // A subscription that fails to be made loses the events too.
    sim->SetFaults("cam1", R"({"soap": {"GetWaitingEvents": "fault", "Subscribe": "fault"}})");
    // Two polls are needed: the first fails and drops the subscription, the second tries to
    // subscribe and fails as well. The change back to the default state then has to be found by
    // reading the lists.
    cam->PollEvents();
    cam->PollEvents();
    EXPECT_TRUE(cam->subscriptionId.empty());
    ASSERT_TRUE(sim->SetState("cam1", kDefaultState));
    sim->ClearFaults("cam1");
    cam->PollEvents();
    cam->RefreshAlarmSources();
    cam->RefreshSwitches();
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("alarmState", {0, Index("motion.1"), 0, 0, 0, 0}),
                                                N("auxState", {0, 1})}));
}

TEST_F(EventsTest, EventsThatChangeNothing) {
    REQUIRE_SIM();
    Start(false);
    Subscribed();
    cam->RefreshSwitches();
    host.Take();
    // Makes "cfg-0001" the known configuration, so that the event repeating it below counts as no
    // change.
    cam->m_lastConfig = "cfg-0001";
    // Each event misses for its own reason: an unlisted source, a switch value that is neither on
    // nor off, an unknown switch, alarm values that are a bool or null, a name that only begins
    // like a known one, a name in other letter case, a repeated hash, and a hash that is not a
    // string.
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
    // For an alarm, "active" counts as off: string values other than "on" give state 0. A switch
    // is stricter, as the ignored "reset" above shows.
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
    // A disabled switch is reported as gone, while relay.2 stays known and only its state changes.
    // The notices follow the order of the list.
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("aux", {0, 0, 0}, "Door opener"), N("auxState", {1, 1})}));
    ASSERT_TRUE(sim->SetState("cam1", kDefaultSwitches));
    Queue(R"({"name": "switch.config", "source": "system"})");
    cam->PollEvents();
    cam->RefreshSwitches();
    // The door opener returns at index 0, the one it had before, and is announced in full because
    // it had been reported as gone.
    EXPECT_EQ(host.Take(), (std::vector<Notice>{N("aux", {0, 1, 0}, "Door opener"), N("auxState", {0, 1})}));
}

// ---- with the tick thread

TEST_F(EventsTest, AQueuedAlarmReachesTheHostWithinOnePoll) {
    REQUIRE_SIM();
    // With a wait of 30 seconds, a notice within two seconds can only come from the event ending
    // the poll early, not from a poll that ran out.
    ASSERT_TRUE(sim->SetState("cam1", R"({"max_wait_s": 30})"));
    Start(true);
    // The first pass reads the sources and subscribes; then the poll is held.
    ASSERT_TRUE(WaitFor([&] { return host.Of("alarm").size() == 2; }, 15000));
    // The event must be queued while a poll is held. Queued earlier, it could be picked up by a
    // poll that is just starting, and the test would not show that a blocked one is woken.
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
        // The disconnect has joined the thread and released the proxy by the time it returns, and
        // the stop flag stays set until a later connect.
        EXPECT_FALSE(cam->m_motionThread.IsRunning());
        EXPECT_EQ(cam->eventProxy, nullptr);
        EXPECT_TRUE(cam->eventStop.load());
        // The subscription outlives the disconnect; a reconnect polls again with it.
        EXPECT_FALSE(cam->subscriptionId.empty());
        cam.reset();
        // The simulator needs a moment to see the closed connection. Without this wait, the old
        // poll would satisfy the HeldPolls check of the next round before the new device has
        // polled.
        ASSERT_TRUE(WaitFor([&] { return HeldPolls() == 0; }, 15000));
    }
}

// A host callback on the tick thread that disconnects the device: the stop there only
// asks, the thread ends after its pass and is joined later (never freed under its body).
TEST_F(EventsTest, HostCallbackOnTheTickThreadThatDisconnectsTheDevice) {
    REQUIRE_SIM();
    ASSERT_TRUE(sim->SetState("cam1", R"({"max_wait_s": 30})"));
    std::atomic<int> disconnects{0};
    // Set before Start because the hook is read without a lock; changing it while the tick thread
    // delivers notices would be a data race.
    host.onNotice = [&](const Notice& n) {
        if (n.kind != "alarmState") return;
        // The hook locks the device's mutex itself, since it calls DeviceDisconnect directly. This
        // works only if the tick thread does not hold that mutex while it calls the host:
        // boost::mutex is not recursive, and the lock would never be granted.
        boost::lock_guard<boost::mutex> lock(cam->m_mutex);
        cam->DeviceDisconnect();
        ++disconnects;
    };
    Start(true);
    ASSERT_TRUE(WaitFor([&] { return HeldPolls() >= 1; }, 15000));
    // Both events go into one answer, so the second is still to be delivered when the hook
    // disconnects on the first. The hook then runs again and calls DeviceDisconnect on a device
    // that is already stopping.
    Queue(R"({"events": [{"name": "alarm.state", "source": "motion.1", "value": "on"},
                         {"name": "alarm.state", "source": "input.1", "value": "on"}]})");
    ASSERT_TRUE(WaitFor([&] { return disconnects.load() >= 1; }));
    ASSERT_TRUE(WaitFor([&] { return cam->eventProxy == nullptr && cam->IsConnected(0) == 0; }));
    // The second event of the same answer still reaches the host; nothing polls afterwards.
    EXPECT_TRUE(WaitFor([&] { return host.Of("alarmState").size() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(HeldPolls(), 0);
    host.onNotice = nullptr;
    // Called from the test thread, which can join the tick thread; the hook could not, since a
    // thread cannot wait for its own end. The device may be destroyed only after this.
    cam->HostDeviceDisconnect();
    cam.reset();
}

// ---- lists that change: the switch and alarm-source cases as a table

namespace {

// One step of a list case. Refresh: the device's lists become `lists` (a state patch;
// empty for the first read), the config events are queued, then one poll and both
// refreshes; the host hears `expect`. SetAux: SetAuxValue(index, value) answers `result`
// and asks the device to set `sent` (empty: no traffic). CutRead (with the tick thread):
// our own disconnect cuts the first `op` read; after the next Connect the host hears
// the notices of `expect`'s kind, `expect`. FailedRead (with the tick thread): the
// device fails the first `op` read with HTTP 500; the tick's next rounds bring `expect`.
struct ListStep {
    enum Kind { kRefresh, kSetAux, kCutRead, kFailedRead } kind;
    std::string lists;
    std::vector<Notice> expect;
    int index = 0, value = 0, result = 0;
    std::string sent;
    std::string op;
};

ListStep Refresh(std::string lists, std::vector<Notice> expect) {
    return {ListStep::kRefresh, std::move(lists), std::move(expect)};
}
// The values are positional and follow the declaration order of ListStep. An empty `sent` makes
// the step check that nothing was sent at all.
ListStep SetAux(int index, int value, int result, std::string sent = "") {
    return {ListStep::kSetAux, "", {}, index, value, result, std::move(sent)};
}
// `op` is the last field, so it is assigned afterwards instead of spelling out the unused ones in
// between. `expect` must not be empty, as the step takes the kind to wait for from its first
// notice.
ListStep CutRead(std::string op, std::vector<Notice> expect) {
    ListStep s{ListStep::kCutRead, "", std::move(expect)};
    s.op = std::move(op);
    return s;
}

ListStep FailedRead(std::string op, std::vector<Notice> expect) {
    ListStep s{ListStep::kFailedRead, "", std::move(expect)};
    s.op = std::move(op);
    return s;
}

// The first step decides how the case runs: a CutRead or FailedRead there starts the tick thread
// and sets the fault before connecting. These two kinds therefore belong in first place, and
// Refresh and SetAux steps need a case without them.
struct ListCase {
    const char* name;
    std::string initial;  // state patch before the first read
    std::vector<ListStep> steps;
};

// Each entry is {id, name} or {id, name, state}, with "off" when the state is missing. The texts
// go into the JSON as they are, so they must not contain quotes or backslashes.
std::string Switches(const std::vector<std::vector<std::string>>& entries) {
    std::string out = R"({"switches": [)";
    for (size_t i = 0; i < entries.size(); ++i) {
        out += (i ? ", " : "") + std::string(R"({"id": ")") + entries[i][0] + R"(", "name": ")" + entries[i][1] +
               R"(", "state": ")" + (entries[i].size() > 2 ? entries[i][2] : "off") + "\"}";
    }
    return out + "]}";
}

// Physical sources: {id, name} or {id, name, state}.
std::string Sources(const std::vector<std::vector<std::string>>& entries) {
    // No associated channels are written, so the device accepts each source for its own channel,
    // and the type gives all of them kind 2.
    std::string out = R"({"alarm_sources": [)";
    for (size_t i = 0; i < entries.size(); ++i) {
        out += (i ? ", " : "") + std::string(R"({"id": ")") + entries[i][0] + R"(", "type": "physical", "name": ")" +
               entries[i][1] + R"(", "state": ")" + (entries[i].size() > 2 ? entries[i][2] : "off") + "\"}";
    }
    return out + "]}";
}

// Two state patches as one.
std::string Both(const std::string& a, const std::string& b) { return a.substr(0, a.size() - 1) + ", " + b.substr(1); }

}  // namespace

// Each case on a device object of its own; a failed step ends its case only.
void EventsTest::RunListCase(const ListCase& c) {
    SCOPED_TRACE(c.name);
    // The table runs inside one test, so the fixture's cycle is repeated by hand. The Host object
    // survives it, and notices left from the previous case are dropped two lines down.
    TearDown();
    SetUp();
    host.Take();
    if (!c.initial.empty()) {
        ASSERT_TRUE(sim->SetState("cam1", c.initial));
    }
    const ListStep::Kind first = c.steps.empty() ? ListStep::kRefresh : c.steps[0].kind;
    const bool tick = first == ListStep::kCutRead || first == ListStep::kFailedRead;
    // The fault has to be in place before Start, because the tick thread makes its first read soon
    // after connecting. The same holds for the failing read below, which fails once and then
    // succeeds.
    if (first == ListStep::kCutRead) sim->SetFaults("cam1", R"({"stall": {")" + c.steps[0].op + R"(": "hang"}})");
    if (first == ListStep::kFailedRead) {
        sim->SetFaults("cam1", R"({"soap_after": {")" + c.steps[0].op +
                                   R"(": {"after": 0, "count": 1, "kind": "http500"}}})");
    }
    // Taken before Start so that the failed first read is included in the count of two at the end
    // of a FailedRead step.
    const long caseStart = sim->LastLogSeq();
    Start(tick);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const ListStep& step = c.steps[i];
        switch (step.kind) {
            case ListStep::kRefresh:
                if (!step.lists.empty()) {
                    ASSERT_TRUE(sim->SetState("cam1", step.lists));
                    Queue(R"({"events": [{"name": "alarm.config", "source": "system"},
                                         {"name": "switch.config", "source": "system"}]})");
                }
                // The poll goes first because it fetches the config events that mark the lists as
                // outdated; refreshing before it would miss this step's lists. It also delivers
                // the events of earlier SetAux steps, so their notices precede those from the
                // lists.
                cam->PollEvents();
                cam->RefreshAlarmSources();
                cam->RefreshSwitches();
                EXPECT_EQ(host.Take(), step.expect);
                break;
            case ListStep::kSetAux: {
                const long since = sim->LastLogSeq();
                EXPECT_EQ(cam->SetAuxValue(step.index, step.value), step.result);
                const auto sets = sim->Log("cam1", {{"soap_op", "SetSwitchState"}}, since);
                // Compares the whole log position, not just the SetSwitchState calls, so a request
                // of another kind would fail the step too.
                if (step.sent.empty()) {
                    EXPECT_EQ(sim->LastLogSeq(), since);
                } else {
                    ASSERT_EQ(sets.size(), 1u);
                    EXPECT_NE(sets[0].find(R"("switchId": ")" + step.sent + "\""), std::string::npos) << sets[0];
                }
                break;
            }
            case ListStep::kCutRead: {
                // Waits until the read is stuck in the simulator, so the disconnect certainly cuts
                // a read in progress and not one that has yet to start.
                ASSERT_EQ(sim->WaitForLog("cam1", {{"stall_begins", step.op}}, 1, std::chrono::seconds(15)).size(), 1u);
                EXPECT_LT(HostDisconnectMs(*cam, 0), 1000);
                // The hang must be lifted before reconnecting, or the repeated read would stall as
                // well. Notices from before the cut are dropped too, so only those after the new
                // connect count.
                sim->ClearFaults("cam1");
                host.Take();
                ASSERT_EQ(HostConnect(*cam, 0), 0);
                const std::string kind = step.expect.at(0).kind;
                // The tick's next five-second passes (two of them for the switches).
                EXPECT_TRUE(WaitFor([&] { return host.Count(kind) >= step.expect.size(); }, 20000));
                // Compares one kind only, since the tick thread reads the other list as well and
                // its notices may arrive in between.
                EXPECT_EQ(host.Of(kind), step.expect);
                break;
            }
            case ListStep::kFailedRead: {
                const std::string kind = step.expect.at(0).kind;
                EXPECT_TRUE(WaitFor([&] { return host.Count(kind) >= step.expect.size(); }, 20000));
                EXPECT_EQ(host.Of(kind), step.expect);
                // The failed read and one repeat: a higher count would mean that the list is read
                // again although the second read succeeded.
                EXPECT_EQ(Ops(step.op, caseStart), 2u);
                break;
            }
        }
    }
}

TEST_F(EventsTest, ListsThatChange) {
    REQUIRE_SIM();
    const std::vector<std::string> alike = alarm_ids::IdsOfOneHash(4, "input.");
    // The base of the expected indices for the four ids of one hash: the first three take h, h + 1
    // and h + 2. When the first two are gone and the fourth appears, it gets h + 3 and not the
    // vacant h, because a removed id keeps its claim.
    const int h = Index(alike[0]);
    ASSERT_LT(static_cast<uint32_t>(h), 0xffffff00u);  // the indices below stay in ascending order
    const std::string &one = alike[0], &two = alike[1], &three = alike[2], &four = alike[3];
    const Notice motion = N("alarm", {Index("motion.1"), 1, 0, 0}, "Motion");
    const Notice door = N("alarm", {Index("input.1"), 1, 0, 2}, "Door contact");
    // Both helpers cover the common case: `aux` a switch that is off, `alarm` a physical source of
    // kind 2. Switches that are on are written out with N.
    auto aux = [](int index, int present, const char* name) { return N("aux", {index, present, 0}, name); };
    auto alarm = [](int index, int present, int state, const char* name) {
        return N("alarm", {index, present, state, 2}, name);
    };

    // Switch indices are never passed on to another id. In the second case relay.1 to relay.3 hold
    // 0 to 2; relay.4 replaces relay.1 in the list and gets 3, relay.5 later gets 4, and relay.1
    // finds 0 again on its return. A disabled switch keeps its entry, so setting it still reaches
    // the device and ends with 7, where a dropped one gives 1 without traffic.
    const ListCase cases[] = {
        {"a switch the device drops leaves the index map; the other keeps its index",
         "",
         {Refresh("", {motion, door, aux(0, 1, "Door opener"), aux(1, 1, "Yard light")}),
          Refresh(Switches({{"relay.2", "Yard light"}}), {aux(0, 0, "Door opener")}),
          SetAux(0, 1, 1), SetAux(1, 1, 0, "relay.2"),
          // Back after the one that kept index 1: the lowest free index.
          // relay.2 was set on; the list says off again.
          Refresh(Switches({{"relay.2", "Yard light"}, {"relay.1", "Door opener"}}),
                  {N("auxState", {1, 1}), N("auxState", {0, 1}), aux(0, 1, "Door opener")}),
          SetAux(0, 0, 0, "relay.1")}},
        {"an index a switch held is given to no other switch; a new one takes its place where none held it",
         Switches({{"relay.1", "A"}, {"relay.2", "B"}, {"relay.3", "C"}}),
         {Refresh("", {motion, door, aux(0, 1, "A"), aux(1, 1, "B"), aux(2, 1, "C")}),
          Refresh(Switches({{"relay.4", "D"}, {"relay.2", "B"}, {"relay.3", "C"}}), {aux(0, 0, "A"), aux(3, 1, "D")}),
          Refresh(Switches({{"relay.3", "C"}}), {aux(1, 0, "B"), aux(3, 0, "D")}),
          SetAux(2, 1, 0, "relay.3"), SetAux(1, 1, 1), SetAux(0, 1, 1), SetAux(3, 1, 1),
          // C was set on; the list says off again.
          Refresh(Switches({{"relay.5", "E"}, {"relay.3", "C"}, {"relay.6", "F"}, {"relay.7", "G"}}),
                  {N("auxState", {1, 2}), aux(4, 1, "E"), N("auxState", {0, 2}), aux(5, 1, "F"), aux(6, 1, "G")}),
          SetAux(5, 0, 0, "relay.6"), SetAux(6, 1, 0, "relay.7"), SetAux(1, 1, 1), SetAux(0, 1, 1),
          // A switch that comes back gets its own index again.
          Refresh(Switches({{"relay.1", "A"}, {"relay.3", "C"}}),
                  {N("auxState", {0, 5}), N("auxState", {1, 6}), aux(4, 0, "E"), aux(5, 0, "F"), aux(6, 0, "G"), aux(0, 1, "A")}),
          SetAux(0, 1, 0, "relay.1"), SetAux(4, 1, 1)}},
        {"lists are announced with their states, and a list read again reports what changed",
         R"({"alarm_sources": [{"id": "input.1", "type": "physical", "name": "Door contact", "state": "on"}],
             "switches": [{"id": "relay.1", "name": "A", "state": "on"}, {"id": "relay.2", "name": "B", "state": "off"}]})",
         {Refresh("", {alarm(Index("input.1"), 1, 1, "Door contact"), N("aux", {0, 1, 1}, "A"), aux(1, 1, "B")}),
          Refresh(Both(Sources({{"input.1", "Door contact", "off"}}), Switches({{"relay.1", "A"}, {"relay.2", "B", "on"}})),
                  {N("alarmState", {0, Index("input.1"), 2, 0, 0, 0}), N("auxState", {0, 0}), N("auxState", {1, 1})}),
          Refresh(Both(Sources({{"input.1", "Door", "on"}}), Switches({{"relay.1", "A2", "on"}, {"relay.2", "B", "on"}})),
                  {alarm(Index("input.1"), 1, 1, "Door"), N("alarmState", {1, Index("input.1"), 2, 0, 0, 0}),
                   N("aux", {0, 1, 1}, "A2"), N("auxState", {1, 0})}),
          // A state that is neither on nor off leaves a switch's state as it was.
          Refresh(Both(Sources({{"input.1", "Door", "on"}}), Switches({{"relay.1", "A2", "fault"}, {"relay.2", "B", "on"}})),
                  {})}},
        {"a disabled switch keeps its index; an id listed twice counts once",
         "",
         {Refresh("", {motion, door, aux(0, 1, "Door opener"), aux(1, 1, "Yard light")}),
          Refresh(Switches({{"relay.1", "Door opener", "disabled"}, {"relay.2", "Yard light"}, {"relay.2", "Again"}}),
                  {aux(0, 0, "Door opener")}),
          SetAux(0, 1, 7, "relay.1"), SetAux(2, 1, 1), SetAux(1, 0, 0, "relay.2")}},
        {"sources of one hash keep their indices while others go and come back",
         Sources({{one, "One"}, {two, "Two"}, {three, "Three"}}),
         {Refresh("", {alarm(h, 1, 0, "One"), alarm(h + 1, 1, 0, "Two"), alarm(h + 2, 1, 0, "Three"),
                       aux(0, 1, "Door opener"), aux(1, 1, "Yard light")}),
          Refresh(Sources({{three, "Three"}}), {alarm(h, 0, 0, "One"), alarm(h + 1, 0, 0, "Two")}),
          Refresh(Sources({{four, "Four"}, {two, "Two"}, {three, "Three"}}),
                  {alarm(h + 3, 1, 0, "Four"), alarm(h + 1, 1, 0, "Two")}),
          Refresh(Sources({{one, "One", "on"}, {four, "Four"}}),
                  {alarm(h, 1, 1, "One"), alarm(h + 1, 0, 0, "Two"), alarm(h + 2, 0, 0, "Three")})}},
        {"a first alarm-source read that our own stop cuts is made after the next Connect",
         "",
         {CutRead("GetAlarmSources", {motion, door})}},
        {"a first switch read that our own stop cuts is made after the next Connect",
         "",
         {CutRead("GetSwitches", {aux(0, 1, "Door opener"), aux(1, 1, "Yard light")})}},
        {"a first switch read that the device fails is made on the next five-second round",
         "",
         {FailedRead("GetSwitches", {aux(0, 1, "Door opener"), aux(1, 1, "Yard light")})}},
    };

    for (const ListCase& c : cases) RunListCase(c);
}

// ---- long lists: the tick thread reads them and a Disconnect follows, all fast

namespace {

// Describes a long list by a rule, so the patch stays small and the simulator makes the entries.
// With "source.", 10000 and step 2, the ids are the even-numbered ones below 20000.
std::string Series(const std::string& prefix, int count, int step = 1) {
    return R"({"alarm_source_series": {"prefix": ")" + prefix + R"(", "count": )" + std::to_string(count) +
           R"(, "step": )" + std::to_string(step) + "}}";
}

// The time from the first to the last notice, which leaves out the request and whatever precedes
// the first callback. The list must not be empty, since front and back are undefined on an empty
// vector; the callers check or wait for a count first.
long SpanMs(const std::vector<Notice>& notices) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(notices.back().at - notices.front().at).count());
}

// What one pass of the tick may spend on a long list, host notices included, and how
// long the Disconnect after it may take (a poll is force-closed).
constexpr long kLongListMs = 3000 * halvex_test::kCpuSlowdown;
// Not scaled by the CPU slowdown, unlike the limit above: a disconnect has to take the same short
// time however slowly the list is processed.
constexpr long kDisconnectMs = 1000;

}  // namespace

TEST_F(EventsTest, LongListsAreReadInOnePassAndADisconnectFollowsAtOnce) {
    REQUIRE_SIM();
    std::string alike = R"({"alarm_sources": [)";
    // These ids make the index search do the most work: each one starts at the same hash and has
    // to get past all the indices taken before it.
    const std::vector<std::string> ids = alarm_ids::IdsOfOneHash(5000, "input.");
    for (size_t i = 0; i < ids.size(); ++i) {
        alike += (i ? ", " : "") + std::string(R"({"id": ")") + ids[i] + R"(", "type": "physical", "name": "n", "state": "off"})";
    }
    alike += "]}";
    const uint32_t h = halvex::events::AlarmIdHash(ids[0]);

    const struct {
        const char* name;
        std::string lists;
        size_t count;
    } cases[] = {
        {"100,000 distinct sources", Series("source.", 100000), 100000},
        {"5,000 sources of one hash", alike, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        host.Take();
        ASSERT_TRUE(sim->SetState("cam1", c.lists));
        Start(true);
        ASSERT_TRUE(WaitFor([&] { return host.Count("alarm") >= c.count; }, 60000 * halvex_test::kCpuSlowdown));
        const std::vector<Notice> alarms = host.Of("alarm");
        // The wait above ends at the expected number or more, so this catches a source that is
        // announced twice.
        EXPECT_EQ(alarms.size(), c.count);
        EXPECT_LT(SpanMs(alarms), kLongListMs);
        // The count picks out the case with one hash. There the sources must hold h, h + 1, h + 2
        // and so on in list order, which proves that the long walk neither skips nor reuses an
        // index.
        if (c.count == ids.size()) {
            for (size_t i = 0; i < alarms.size(); ++i) ASSERT_EQ(alarms[i].values[0], static_cast<int>(h + i)) << i;
        }
        EXPECT_LT(HostDisconnectMs(*cam, 0), kDisconnectMs);
    }
}

TEST_F(EventsTest, SweepOfHalfALongListIsOnePass) {
    REQUIRE_SIM();
    ASSERT_TRUE(sim->SetState("cam1", Series("source.", 20000)));
    Start(true);
    ASSERT_TRUE(WaitFor([&] { return host.Count("alarm") >= 20000; }, 60000 * halvex_test::kCpuSlowdown));
    // The event below reaches the device only through a subscription, so one has to exist before
    // the list changes.
    ASSERT_TRUE(WaitFor([&] { return HeldPolls() >= 1 || !cam->subscriptionId.empty(); }, 15000));
    host.Take();
    // Every second source stays.
    ASSERT_TRUE(sim->SetState("cam1", Series("source.", 10000, 2)));
    Queue(R"({"name": "alarm.config", "source": "system"})");
    ASSERT_TRUE(WaitFor([&] { return host.Count("alarm") >= 10000; }, 60000 * halvex_test::kCpuSlowdown));
    const std::vector<Notice> removed = host.Of("alarm");
    ASSERT_EQ(removed.size(), 10000u);
    for (const Notice& n : removed) {
        ASSERT_EQ(n.values[1], 0) << n;
        // Skips the seven characters of "source." and reads the number: "source.13" gives 13,
        // which is odd and rightly removed. An even number here would be a source that is still
        // listed.
        ASSERT_EQ(std::atoi(n.text.c_str() + 7) % 2, 1) << n;  // "source.<odd>"
    }
    EXPECT_LT(SpanMs(removed), kLongListMs);
    EXPECT_LT(HostDisconnectMs(*cam, 0), kDisconnectMs);
    // The lock is released at the end of the body, before TearDown disconnects, so it cannot block
    // the stop.
    boost::lock_guard<boost::mutex> lock(cam->m_alarmMutex);
    EXPECT_EQ(cam->m_alarms.size(), 10000u);
}

// The stop is seen between two sources: a Disconnect in the middle of a long list ends
// the pass there, and the list is read again after the next Connect.
TEST_F(EventsTest, DisconnectInTheMiddleOfALongList) {
    REQUIRE_SIM();
    ASSERT_TRUE(sim->SetState("cam1", Series("source.", 100000)));
    std::atomic<bool> first{false};
    host.onNotice = [&](const Notice& n) {
        // The exchange lets just the first alarm notice through to the wait; the later ones return
        // at once, so the rest of the list is not slowed after the reconnect either.
        if (n.kind != "alarm" || first.exchange(true)) return;
        // Holds the pass at its first source until the Disconnect has asked it to stop.
        WaitFor([&] { return cam->eventStop.load(); }, 10000);
    };
    Start(true);
    ASSERT_TRUE(WaitFor([&] { return first.load(); }, 60000 * halvex_test::kCpuSlowdown));
    EXPECT_LT(HostDisconnectMs(*cam, 0), kDisconnectMs);
    // The pass may finish the source it holds when the stop arrives, so a small number is allowed
    // instead of exactly one. Anything near the list's length would mean that the stop is not
    // looked at between sources.
    EXPECT_LT(host.Of("alarm").size(), 3u);
    // The cut pass must leave the list marked as outdated. Otherwise the reconnected device would
    // take the list as read and never announce the rest.
    EXPECT_TRUE(cam->alarmSourcesDirty);
    host.onNotice = nullptr;
    host.Take();
    ASSERT_EQ(HostConnect(*cam, 0), 0);
    // The one source reported before the stop is not new.
    EXPECT_TRUE(WaitFor([&] { return host.Count("alarm") >= 99999; }, 60000 * halvex_test::kCpuSlowdown));
    boost::lock_guard<boost::mutex> lock(cam->m_alarmMutex);
    // The alarms known before the disconnect are kept across it, so those and the ones announced
    // after the reconnect add up to the full list.
    EXPECT_EQ(cam->m_alarms.size(), 100000u);
}
