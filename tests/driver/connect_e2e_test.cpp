// Connect, the shared login and the channel list against the simulator.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "driver/driver_env.h"
#include "driver/halvex_models.h"
#include "driver/login_table.h"
#include "support/local_listener.h"
#include "support/timing_bounds.h"
#include "support/wait_for.h"
#include "driver/host_calls.h"

using driver_test::Join;
using driver_test::Requests;
using driver_test::SimEnvironment;
using Clock = std::chrono::steady_clock;
using halvex_test::WaitFor;
using driver_test::HostConnect;
using driver_test::HostDisconnectMs;

namespace {

// A disconnect of an idle live stream returns at once (the tick pause ends with the stop).
using halvex_test::kPromptMs;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

// Collects what the three callbacks deliver. The callbacks run outside the test's thread, so the
// mutex guards each update here. The tests declare it after the camera object, so it is destroyed
// first; a stream that still delivers would then write into a dead object, which is why the
// streams are disconnected before the scope ends.
struct Frames {
    std::mutex m;
    int count = 0;
    int keys = 0;
    int codec = 0;
    int width = 0;
    int height = 0;
    int audio = 0;
    int metadata = 0;
    // Static because the driver takes plain function pointers. The last parameter is the pointer
    // that Attach registered, and it leads back to the Frames object.
    static void HALVEX_STDCALL OnVideo(void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo* info,
                                       int32_t, void* a) {
        auto* f = static_cast<Frames*>(a);
        std::lock_guard<std::mutex> l(f->m);
        ++f->count;
        // The comparison adds 0 or 1, so keys grows with frames of type 1 alone, while codec,
        // width and height hold the values of the latest frame.
        f->keys += info->frameType == 1;
        f->codec = info->codec;
        f->width = info->width;
        f->height = info->height;
    }
    static void HALVEX_STDCALL OnAudio(void*, const void*, int32_t, uint32_t, uint32_t, int32_t, AudioInfo*,
                                       void* a) {
        auto* f = static_cast<Frames*>(a);
        std::lock_guard<std::mutex> l(f->m);
        ++f->audio;
    }
    static void HALVEX_STDCALL OnMeta(void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t, void* a) {
        auto* f = static_cast<Frames*>(a);
        std::lock_guard<std::mutex> l(f->m);
        ++f->metadata;
    }
    // Registers this object as the user pointer of all three callbacks. The tests call it before
    // HostConnect so that the first frames are counted too.
    void Attach(CHalvexBase& d) {
        d.SetVideoClbk(&OnVideo, this, nullptr);
        d.SetAudioClbk(&OnAudio, this, nullptr);
        d.SetMetaDataClbk(&OnMeta, this, nullptr);
    }
    // Takes the lock itself, so it must not be called while the caller holds m: std::mutex is not
    // recursive.
    int Count() {
        std::lock_guard<std::mutex> l(m);
        return count;
    }
};

// The object's entry in the login table; an absent one reads as logged out.
LoginEntry Entry(const CHalvexBase& d, bool* present = nullptr) {
    // The result is a snapshot held by value. A test that wants to see a later state has to call
    // Entry again.
    const std::optional<LoginEntry> entry = LoginTable::Shared().Find(d.LoginKey());
    if (present) *present = entry.has_value();
    return entry.value_or(LoginEntry{});
}

// Counts lines, not occurrences: a line that contains the text twice adds 1. The match is by
// substring, so the searched text must be specific enough not to hit other requests.
size_t Count(const std::vector<std::string>& lines, const std::string& what) {
    size_t n = 0;
    for (const auto& l : lines) n += l.find(what) != std::string::npos;
    return n;
}

// Fixture for the tests that talk to the simulator. One simulator serves all of them, so whatever
// a test changes there lasts into the next one unless it is undone.
class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the network namespace or a running simulator, sim stays null, so each test body
        // runs REQUIRE_SIM() before its first use of sim.
        if (!halvex_test::DevSim::InNetworkNamespace() || SimEnvironment::sim() == nullptr) return;
        sim = SimEnvironment::sim();
        // Cleared at the start and not at the end: a test that returns early from a failed ASSERT
        // may leave its faults behind, and they must not reach the next test. Channels changed
        // with SetState are put back separately, by RestoreChannels.
        sim->ClearFaults("cam1");
        sim->ClearFaults("enc1");
        sim->ClearFaults("zrq", true);
    }
    halvex_test::DevSim* sim = nullptr;
};

}  // namespace

TEST_F(ConnectTest, LiveVideoAudioAndMetadataFromTheAnalyticCamera) {
    REQUIRE_SIM();
    // Marks the current end of the simulator's log. Queries that are given this number see just
    // what was logged afterwards, so requests of earlier tests do not disturb the counts.
    const long since = sim->LastLogSeq();
    CHalvexAnalytic cam(20, "admin", "secret", 8443, "127.0.0.10");
    Frames f;
    f.Attach(cam);
    ASSERT_EQ(HostConnect(cam, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return f.Count() >= 10; }));
    EXPECT_EQ(cam.IsConnected(0), 1);
    {
        // The lock has its own block because the WaitFor below takes the same mutex in its
        // predicate. Holding it until then would deadlock.
        std::lock_guard<std::mutex> l(f.m);
        EXPECT_EQ(f.codec, 6);
        EXPECT_EQ(f.width, 1280);
        EXPECT_EQ(f.height, 720);
        EXPECT_GE(f.keys, 1);
    }
    // Audio and metadata arrive independently of the video, so ten video frames do not yet prove
    // that either has been delivered.
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> l(f.m);
        return f.audio > 0 && f.metadata > 0;
    }));
    EXPECT_EQ(cam.audioOutputIds, std::vector<std::string>{"speaker.1"});
    EXPECT_EQ(cam.ptzDomeId, "dome.1");
    EXPECT_FALSE(cam.ptzControlId.empty());
    EXPECT_EQ(cam.videoEncoderId, "enc.1.hi");  // "M" by default: no hint 2, so the largest class
    EXPECT_EQ(cam.auxStreamIndex, 0);
    EXPECT_TRUE(cam.m_motionThread.IsActive());
    const auto reqs = Requests(since, "cam1");
    // Exact counts of one: a repeated channel list, live request or media connection would go
    // unnoticed if the test looked at the received frames alone.
    EXPECT_EQ(Count(reqs, "GetAllChannelDetails"), 1u) << Join(reqs);
    EXPECT_EQ(Count(reqs, "CreateLiveRequest"), 1u);
    EXPECT_EQ(Count(reqs, "GetAudioOutputs"), 1u);
    EXPECT_EQ(Count(reqs, "MEDIA /media/live/"), 1u);
    // The filter picks the live request's own log entries. The audio encoder and the metadata ids
    // in its text show that the first stream asked for all three kinds of data.
    auto live = sim->Log("cam1", {{"soap_op", "CreateLiveRequest"}}, since);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_NE(live[0].find("aenc.1"), std::string::npos);
    EXPECT_NE(live[0].find("md.1"), std::string::npos);

    // A second stream asks for video only, with the stream that fits "L".
    cam.SetAddInfo(2, 1);
    // A fresh mark, so that the first stream's live request and login do not count for the second
    // stream.
    const long before1 = sim->LastLogSeq();
    ASSERT_EQ(HostConnect(cam, 1), 0);
    auto live1 = sim->Log("cam1", {{"soap_op", "CreateLiveRequest"}}, before1);
    ASSERT_EQ(live1.size(), 1u);
    EXPECT_NE(live1[0].find("enc.1.lo"), std::string::npos);
    // The leading "a" matters: "enc.1" alone would also be found in the video encoder's id
    // "enc.1.lo".
    EXPECT_EQ(live1[0].find("aenc.1"), std::string::npos);
    EXPECT_EQ(Count(Requests(before1, "cam1"), "/device/time"), 0u);  // the cookie is reused

    EXPECT_LT(HostDisconnectMs(cam, 0), kPromptMs);
    // The index was 0 while stream 0 carried audio and metadata. It goes back to -1 although
    // stream 1 is still connected: a video-only stream does not take over that role.
    EXPECT_EQ(cam.auxStreamIndex, -1);
    EXPECT_EQ(cam.IsConnected(0), 0);
    EXPECT_LT(HostDisconnectMs(cam, 1), kPromptMs);  // the last: the tick thread ends too
    EXPECT_FALSE(cam.m_motionThread.IsRunning());
}

// The login belongs to the device and its credentials, not to the object. The test first blocks it
// by hand to see the second object wait, then lets one object log in and checks that the other
// uses the result.
TEST_F(ConnectTest, TwoObjectsOfOneDeviceShareTheLogin) {
    REQUIRE_SIM();
    CHalvexAnalytic a(30, "admin", "secret", 8443, "127.0.0.10");
    CHalvexAnalytic b(37, "admin", "secret", 8443, "127.0.0.10");
    // Constructing the objects is enough to be counted; neither has connected yet.
    EXPECT_EQ(Entry(a).refCount, 2);
    // The test claims the login itself and leaves it open. For b this looks just like another
    // object in the middle of its login.
    ASSERT_EQ(LoginTable::Shared().BeginLogin(a.LoginKey()).claim, LoginClaim::LogIn);  // a is logging in
    const auto t0 = Clock::now();
    // 13 is the result for a login that another object still holds when the waiting time is over.
    EXPECT_EQ(HostConnect(b, 0), 13);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_GE(waited, 1400);  // id 37: 7 x 200 ms
    EXPECT_LT(waited, 2500);
    // Gives the claim back. Otherwise the connect of a below would find the login taken by the
    // test and could not log in.
    LoginTable::Shared().ForgetLogin(a.LoginKey());
    const long since = sim->LastLogSeq();
    ASSERT_EQ(HostConnect(a, 0), 0);
    EXPECT_EQ(Count(Requests(since, "cam1"), "/device/time"), 1u);
    EXPECT_EQ(Entry(a).state, LoginState::LoggedIn);
    EXPECT_NE(Entry(a).cookie.find("HXSESSION="), std::string::npos);
    // Marked after a has connected, so a's own login request is not counted against b.
    const long sinceB = sim->LastLogSeq();
    ASSERT_EQ(HostConnect(b, 0), 0);
    const auto reqsB = Requests(sinceB, "cam1");
    EXPECT_EQ(Count(reqsB, "/device/time"), 0u) << Join(reqsB);
    EXPECT_EQ(Count(reqsB, "GET /info"), 1u);  // the page is read again on every connect
    HostDisconnectMs(a, 0);
    HostDisconnectMs(b, 0);
}

// A refused login is remembered for one further connect. The first connect asks the device and
// stores the refusal, the second reports 11 from the entry and empties it, and the third asks the
// device again. This keeps several objects with one wrong password from each sending it to the
// device.
TEST_F(ConnectTest, WrongPasswordIsReportedOnceThenLoggedInAgain) {
    REQUIRE_SIM();
    CHalvexAnalytic a(40, "admin", "wrong", 8443, "127.0.0.10");
    CHalvexAnalytic b(41, "admin", "wrong", 8443, "127.0.0.10");
    long since = sim->LastLogSeq();
    EXPECT_EQ(HostConnect(a, 0), 11);
    EXPECT_EQ(Entry(a).state, LoginState::Refused);
    EXPECT_EQ(HostConnect(b, 0), 11);
    bool present = false;
    EXPECT_EQ(Entry(a, &present).state, LoginState::LoggedOut);  // forgotten; both objects still counted
    EXPECT_TRUE(present);
    EXPECT_EQ(Entry(a).refCount, 2);
    // Two connects returned 11 but the device saw a single login, so the second 11 came from the
    // table.
    EXPECT_EQ(Count(Requests(since, "cam1"), "/device/time"), 1u);
    // Moves the mark forward: the next count covers the third connect alone.
    since = sim->LastLogSeq();
    EXPECT_EQ(HostConnect(b, 0), 11);  // a fresh login, refused again
    EXPECT_EQ(Count(Requests(since, "cam1"), "/device/time"), 1u);
    EXPECT_FALSE(a.m_motionThread.IsRunning());
}

// The failed connects must neither start the tick thread nor keep a later successful one from
// starting it.
TEST_F(ConnectTest, TickThreadStartsOnceAConnectSucceedsAfterFailures) {
    REQUIRE_SIM();
    CHalvexAnalytic cam(50, "admin", "secret", 8443, "127.0.0.10");
    // The fault refuses a correct password, so the same object with the same login key can succeed
    // once the fault is gone.
    ASSERT_TRUE(sim->SetFaults("cam1", R"({"reject_login": true})"));
    EXPECT_EQ(HostConnect(cam, 0), 11);
    // This connect also uses up the remembered refusal. Without it the connect after ClearFaults
    // would still report 11 from the entry and never reach the device.
    EXPECT_EQ(HostConnect(cam, 0), 11);  // the remembered refusal
    EXPECT_FALSE(cam.m_motionThread.IsRunning());
    ASSERT_TRUE(sim->ClearFaults("cam1"));
    ASSERT_EQ(HostConnect(cam, 0), 0);
    EXPECT_TRUE(cam.m_motionThread.IsActive());
    HostDisconnectMs(cam, 0);
    EXPECT_FALSE(cam.m_motionThread.IsRunning());
}

TEST_F(ConnectTest, ServerNamedButNoDeviceIdIsAnError) {
    REQUIRE_SIM();
    // The part of the user name after the colon names the enterprise server.
    CHalvexAnalytic cam(60, "admin:127.0.0.200", "secret", 8443, "127.0.0.10");
    const long since = sim->LastLogSeq();
    EXPECT_EQ(HostConnect(cam, 0), 10);
    EXPECT_EQ(cam.IsConnected(0), 0);
    // Requests is called without a device filter and the whole text is compared. This proves that
    // nothing was sent to the enterprise server either: the connect stops after the information
    // page.
    EXPECT_EQ(Join(Requests(since)), "cam1 GET /info");
    EXPECT_EQ(Entry(cam).state, LoginState::LoggedOut);
}

// The encoder takes the enterprise server's password and is set to its channel by name. Frames of
// the expected width show that the whole path works, not just the login.
TEST_F(ConnectTest, EncoderThroughTheEnterpriseServer) {
    REQUIRE_SIM();
    CHalvexAnalyticEnc enc(70, "admin", "zrq-pass", 0, "127.0.0.11");
    enc.SetVideoChannel(0, "Encoder input 1");
    Frames f;
    f.Attach(enc);
    ASSERT_EQ(HostConnect(enc, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return f.Count() >= 5; }));
    EXPECT_EQ(f.width, 704);
    HostDisconnectMs(enc, 0);
}

// Covers a connect that logs in properly and fails only afterwards, at the channel list. The
// session must be given back to the device, and the two models differ in whether the tick thread
// runs after such a failure.
TEST_F(ConnectTest, NoMatchingChannelLogsOutAndStillStartsTheEncoderTick) {
    REQUIRE_SIM();
    CHalvexAnalyticEnc enc(80, "admin", "secret", 8443, "127.0.0.10");
    enc.SetVideoChannel(0, "No such channel");
    const long since = sim->LastLogSeq();
    // The reason of a failed connect goes to standard output, so the output is captured around the
    // call and compared as text.
    testing::internal::CaptureStdout();
    EXPECT_EQ(HostConnect(enc, 0), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The line names what the model looked for and what the device has.
    EXPECT_NE(printed.find("failed with 1 (Invalid Data): channel list: no channel of the device matches a channel "
                           "with video named \"No such channel\" (the channel setting); the device's channels: "
                           "video.1 \"Front door\", audio.1 \"Front door mic\" (no video), meta.1 \"Front door "
                           "analytics\" (no video)"),
              std::string::npos)
        << printed;
    EXPECT_EQ(Count(Requests(since, "cam1"), "GET /Logout"), 1u);
    EXPECT_EQ(Entry(enc).state, LoginState::LoggedOut);
    // For this model the tick runs although the connect returned 1. The host therefore disconnects
    // below even though no stream was opened.
    EXPECT_TRUE(enc.m_motionThread.IsActive());
    HostDisconnectMs(enc, 0);

    CHalvexCamera q7(81, "admin", "secret", 8443, "127.0.0.10");
    // This model searches by id and not by name: the setting "IP9" becomes the id "video.ip-9",
    // which the printed line has to show together with the original setting.
    q7.SetVideoChannel(0, "IP9");
    testing::internal::CaptureStdout();
    EXPECT_EQ(HostConnect(q7, 0), 1);
    const std::string q7Printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(q7Printed.find("channel list: no channel of the device matches the id \"video.ip-9\" (from the "
                             "channel setting \"IP9\"); the device's channels: video.1"),
              std::string::npos)
        << q7Printed;
    // Unlike the encoder above, this model has no tick thread after the failed connect.
    EXPECT_FALSE(q7.m_motionThread.IsRunning());
}

// The three connects return 0, 1 and 0. The stored cookie is tried first, and the device's refusal
// empties the entry. The failing connect does not log in again by itself; the next one does.
TEST_F(ConnectTest, ExpiredCookieEmptiesTheEntryAndTheNextConnectLogsIn) {
    REQUIRE_SIM();
    CHalvexAnalytic a(90, "admin", "secret", 8443, "127.0.0.10");
    ASSERT_EQ(HostConnect(a, 0), 0);
    // Disconnecting the only stream keeps the cookie in the table, so the next connect starts with
    // the cookie that the simulator is about to expire.
    HostDisconnectMs(a, 0);
    ASSERT_TRUE(sim->ExpireSessions("cam1"));
    EXPECT_EQ(HostConnect(a, 0), 1);
    EXPECT_EQ(Entry(a).state, LoginState::LoggedOut);
    const long since = sim->LastLogSeq();
    EXPECT_EQ(HostConnect(a, 0), 0);
    // One login request shows that the entry really was emptied and that the success did not come
    // from the old cookie.
    EXPECT_EQ(Count(Requests(since, "cam1"), "/device/time"), 1u);
    HostDisconnectMs(a, 0);
}

TEST_F(ConnectTest, UntrustedCertificateOnTheWebServicePath) {
    REQUIRE_SIM();
    CHalvexAnalytic a(100, "admin", "secret", 8443, "127.0.0.10");
    // Without a stored cookie the next connect would have to go through the login first, and the
    // web-service call would not be the step under test.
    ASSERT_EQ(HostConnect(a, 0), 0);  // the cookie is stored now
    HostDisconnectMs(a, 0);
    ASSERT_TRUE(sim->SetFaults("cam1", R"({"certificate": "untrusted"})"));
    const long since = sim->LastLogSeq();
    EXPECT_EQ(HostConnect(a, 0), 1);
    const auto reqs = driver_test::RequestsWhenLogged(since, 1, "cam1");
    // Neither the web-service call nor a line marked as plain may appear: after the refused
    // certificate the connect gives up and does not continue by another way.
    EXPECT_EQ(Count(reqs, "GetAllChannelDetails"), 0u) << Join(reqs);
    EXPECT_EQ(Count(reqs, "plain"), 0u) << Join(reqs);
    EXPECT_GE(Count(reqs, "TLS-REFUSED"), 1u) << Join(reqs);
    sim->ClearFaults("cam1");
    HostDisconnectMs(a, 0);
}

namespace {

// Connect runs on its own thread while the test plays the host's Disconnect.
class ConnectInBackground {
public:
    // Takes the object by reference, so the object must outlive this helper. Declaring the helper
    // after the camera ensures it: the destructor joins the thread before the camera is destroyed.
    ConnectInBackground(CHalvexBase& d, unsigned idx)
        : thread_([this, &d, idx] { result_ = HostConnect(d, idx); }) {}
    // Needed when an ASSERT leaves the test before Join. Destroying a std::thread that is still
    // joinable ends the whole process.
    ~ConnectInBackground() {
        if (thread_.joinable()) thread_.join();
    }
    // To be called once at most, since joining a thread a second time throws. Reading result_
    // needs no lock because the join orders it after the thread's write.
    int Join() {
        thread_.join();
        return result_;
    }

private:
    // Must stay declared before thread_. Members are initialized in this order, and the thread may
    // write the result as soon as it starts.
    int result_ = -1;
    std::thread thread_;
};

// Empties the entry of the object's login key, so that the next connect has to log in at the
// device.
void ForgetLogin(const CHalvexBase& d) { LoginTable::Shared().ForgetLogin(d.LoginKey()); }

}  // namespace

// A disconnect while Connect waits in one of its web-service calls wakes that call: the
// host is not held for the call's own time-out (8 s), no reader is left behind, and the
// login entry is not left "CONNECTING".
TEST_F(ConnectTest, DisconnectEndsAConnectStalledInAWebServiceCall) {
    REQUIRE_SIM();
    // The rows follow the order of the calls inside Connect: the operation that stalls in one row
    // is the one the next row waits to see in the log. A change of that order in the driver has to
    // be repeated here.
    struct Case {
        const char* op;        // the call that never answers
        const char* previous;  // what the log shows once the call is about to be made
        size_t previousCount;
        bool loginShared;      // the channel list accepted the login before the stall
    };
    // A login that the stop left unshared is logged out; a shared one stays for the others.
    const Case cases[] = {
        {"GetAllChannelDetails", "/tokens/identity", 2, false},
        {"PTZTakeControl", "GetAllChannelDetails", 1, true},
        {"CreateLiveRequest", "PTZTakeControl", 1, true},
        {"GetAudioOutputs", "CreateLiveRequest", 1, true},
    };
    int id = 140;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        CHalvexAnalytic cam(id++, "admin", "secret", 8443, "127.0.0.10");
        // Begins logged out. With a login already in the table, the requests to "/tokens/identity"
        // that the first row waits for would not have to come.
        ForgetLogin(cam);
        // For the first row this yields {"soap": {"GetAllChannelDetails": "hang"}}.
        ASSERT_TRUE(sim->SetFaults("cam1", std::string(R"({"soap": {")") + c.op + R"(": "hang"}})"));
        const long since = sim->LastLogSeq();
        ConnectInBackground connect(cam, 0);
        // Waits for the step before the stalled one. For the first row that means two lines with
        // "/tokens/identity", since one alone would leave the login unfinished.
        ASSERT_TRUE(WaitFor([&] { return Count(Requests(since, "cam1"), c.previous) >= c.previousCount; }, 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the stalled call is under way
        // The limit is far below the 8 s time-out of the call, so a disconnect that merely waited
        // for the call to give up would fail here.
        EXPECT_LT(HostDisconnectMs(cam, 0), 2000);
        // 3 is the result of a connect that was ended by the host's stop, as opposed to one that
        // failed at the device.
        EXPECT_EQ(connect.Join(), 3);
        EXPECT_FALSE(cam.streams[0].reader.Joinable());
        EXPECT_EQ(cam.IsConnected(0), 0);
        EXPECT_EQ(cam.auxStreamIndex, -1);
        EXPECT_FALSE(cam.m_motionThread.IsRunning());
        const LoginEntry entry = Entry(cam);
        // An entry left in this state would make other objects with the same key wait and then
        // return 13.
        EXPECT_NE(entry.state, LoginState::Connecting);
        if (c.loginShared) {
            EXPECT_EQ(entry.state, LoginState::LoggedIn);
            EXPECT_NE(entry.cookie.find("HXSESSION="), std::string::npos) << entry.cookie;
        } else {
            EXPECT_EQ(entry.state, LoginState::LoggedOut);
        }
        const auto reqs = Requests(since, "cam1");
        // The logout matches the state checked above: a session that nobody else can use is given
        // back, while a shared one must survive the stop of a single connect.
        EXPECT_EQ(Count(reqs, "GET /Logout"), c.loginShared ? 0u : 1u) << Join(reqs);
        ASSERT_TRUE(sim->ClearFaults("cam1"));
        // A stop request from before a Connect does not end it.
        cam.SetToDisconnect(0);
        EXPECT_EQ(HostConnect(cam, 0), 0);
        HostDisconnectMs(cam, 0);
    }
}

// The same for a plain request of the login: a device that accepts the connection and
// never answers would hold Connect for the information page's time-outs (2 x 5 s).
TEST_F(ConnectTest, DisconnectEndsAConnectStalledInTheLogin) {
    REQUIRE_SIM();
    // Connections complete in the backlog and stay silent.
    const halvex_test::LocalListener listener("127.0.0.60", 8443);
    ASSERT_TRUE(listener.ok());
    {
        CHalvexAnalytic cam(150, "admin", "secret", 8443, "127.0.0.60");
        ForgetLogin(cam);
        ConnectInBackground connect(cam, 0);
        // A silent listener offers no log to wait on, so a fixed pause gives Connect the time to
        // reach its first request.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Without the wake-up the disconnect could be held for up to 10 s by the two time-outs of
        // 5 s.
        EXPECT_LT(HostDisconnectMs(cam, 0), 2000);
        EXPECT_EQ(connect.Join(), 3);
        EXPECT_EQ(Entry(cam).state, LoginState::LoggedOut);
        EXPECT_FALSE(cam.streams[0].reader.Joinable());
    }
}

namespace {

// What one GetConfigInfo call left behind. touched tells a call that wrote no answer from one that
// did, which the result alone cannot do because both can return 0.
struct ConfigAnswer {
    int result;
    std::string text;
    int length;
    bool touched;
};

// Calls GetConfigInfo with a buffer that is announced as size bytes and is really 16 bytes longer.
// The filler 'x' keeps the terminating zeros that the tests look for from being there by accident.
ConfigAnswer ChannelList(CHalvexBase& d, int size) {
    std::vector<char> buf(static_cast<size_t>(size) + 16, 'x');
    // -5 is no possible length, so a changed value proves that the call has written one.
    int length = -5;
    ConfigAnswer a;
    a.result = d.GetConfigInfo(buf.data(), size, &length);
    a.length = length;
    a.touched = length != -5;
    // Built from the reported length and not up to the first zero, so the two closing zero bytes
    // stay part of the text.
    a.text = a.touched ? std::string(buf.data(), static_cast<size_t>(length)) : std::string();
    return a;
}

}  // namespace

TEST_F(ConnectTest, ChannelListForTheHost) {
    REQUIRE_SIM();
    CHalvexAnalytic cam(110, "admin", "secret", 8443, "127.0.0.10");
    const std::string item = "<Url source=\"Front door\"/>";
    // The item has 26 characters. A buffer of 27 bytes is too small and leaves the length
    // untouched, although the result is 0; 28 bytes are just enough for the item and its two
    // closing zeros.
    const int n = static_cast<int>(item.size());
    ConfigAnswer a = ChannelList(cam, n + 1);
    EXPECT_EQ(a.result, 0);
    EXPECT_FALSE(a.touched);
    const long since = sim->LastLogSeq();
    a = ChannelList(cam, n + 2);
    EXPECT_EQ(a.result, 0);
    ASSERT_TRUE(a.touched);
    EXPECT_EQ(a.length, n + 2);
    EXPECT_EQ(a.text, item + std::string(2, '\0'));
    const auto reqs = Requests(since, "cam1");
    // The channel list opens a session of its own and closes it again, so it neither needs nor
    // provides the shared login.
    EXPECT_EQ(Count(reqs, "GET /Logout"), 1u) << Join(reqs);
    bool present = true;
    EXPECT_EQ(Entry(cam, &present).state, LoginState::LoggedOut);
    EXPECT_TRUE(present);  // the table is not touched beyond the constructor's entry

    CHalvexAnalytic wrong(111, "admin", "nope", 8443, "127.0.0.10");
    a = ChannelList(wrong, 200);
    EXPECT_EQ(a.result, 11);
    // A failure is reported twice: as the result and as an error item in the text, with the same
    // two closing zeros.
    EXPECT_EQ(a.text, std::string("<Error value=\"Wrong UserName or Password\"/>") + std::string(2, '\0'));

    CHalvexAnalytic absent(112, "admin", "secret", 8443, "127.0.0.99");
    a = ChannelList(absent, 200);
    EXPECT_EQ(a.result, 9);  // nothing listens there: refused
    // The error item has 36 characters, and the two zeros make 38.
    EXPECT_EQ(a.length, 38);
    EXPECT_EQ(a.text.substr(0, 36), "<Error value=\"Communication Error\"/>");

    CHalvexAnalytic server(113, "admin:127.0.0.200", "secret", 8443, "127.0.0.10");
    a = ChannelList(server, 200);
    // The same result as Connect gives when a server is named and the device reports no id.
    EXPECT_EQ(a.result, 10);
}

namespace {

// Puts the scenario's channels of cam1 back.
bool RestoreChannels(halvex_test::DevSim* sim) {
    const std::string& scenario = SimEnvironment::scenario();
    // Cuts the channel array out of the scenario text, from its key up to the "audio_outputs" key
    // behind it. This relies on the exact spelling, including the space after the colon, on the
    // order of the two keys, and on the first match being the one for cam1. A missing "channels"
    // key would make substr throw.
    const size_t at = scenario.find("\"channels\": [");
    const size_t end = scenario.find("\"audio_outputs\"", at);
    std::string channels = scenario.substr(at, end - at);
    // The cut ends with the comma and the white space in front of the next key. They have to go,
    // or the object built below would not be valid JSON.
    while (!channels.empty() && (channels.back() == ' ' || channels.back() == '\n' || channels.back() == ',')) {
        channels.pop_back();
    }
    return sim->SetState("cam1", "{" + channels + "}");
}

}  // namespace

TEST_F(ConnectTest, Q7ChannelsByIdAndAChannelWithoutVideoStreams) {
    REQUIRE_SIM();
    // Replaces the channels in the shared simulator until RestoreChannels runs. The first channel
    // matches a setting but offers no video, the second has a stream.
    ASSERT_TRUE(sim->SetState("cam1", R"({"channels": [
        {"id": "video.ip-7", "name": "seven", "state": "online"},
        {"id": "video.v-3", "name": "three", "state": "online",
         "video": [{"encoder_id": "q.3", "codec": "h264", "resolution_hint": 2, "width": 352, "height": 288}]}]})"));
    CHalvexCamera noVideo(130, "admin", "secret", 8443, "127.0.0.10");
    noVideo.SetVideoChannel(0, "IP7");
    testing::internal::CaptureStdout();
    EXPECT_EQ(HostConnect(noVideo, 0), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    // One line, which says why.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_NE(printed.find("failed with 1 (Invalid Data): channel list: the channel video.ip-7, which matches the id "
                           "\"video.ip-7\" (from the channel setting \"IP7\"), has no video stream"),
              std::string::npos)
        << printed;
    CHalvexCamera q7(131, "admin", "secret", 8443, "127.0.0.10");
    // A bare number leads to another form of id than "IP7" does: "3" selects "video.v-3".
    q7.SetVideoChannel(0, "3");
    Frames f;
    f.Attach(q7);
    // EXPECT lets the test run on to RestoreChannels. Leaving here would hand the replaced
    // channels to the tests that follow.
    EXPECT_EQ(HostConnect(q7, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return f.Count() >= 3; }));
    EXPECT_EQ(q7.detailsChannelId, "video.v-3");
    // For this model the tick thread does not run even while a stream is connected.
    EXPECT_FALSE(q7.m_motionThread.IsRunning());
    HostDisconnectMs(q7, 0);
    ASSERT_TRUE(RestoreChannels(sim));
}

TEST_F(ConnectTest, ChannelListErrorsFromTheReply) {
    REQUIRE_SIM();
    CHalvexQTV qtv(120, "admin", "secret", 8443, "127.0.0.10");
    ASSERT_TRUE(sim->SetState("cam1", R"({"channels": []})"));
    ConfigAnswer a = ChannelList(qtv, 200);
    // An empty list is not a failed call: the result is 0 and the text alone carries the message.
    EXPECT_EQ(a.result, 0);
    // Drops the two closing zeros before the comparison.
    EXPECT_EQ(a.text.substr(0, a.text.size() - 2), "<Error value=\"Channel list is empty\"/>");
    // Each channel is ruled out for another reason: the first is online but has no video stream,
    // the second has one but its state is unknown.
    ASSERT_TRUE(sim->SetState("cam1", R"({"channels": [{"id": "video.9", "name": "Yard", "state": "online"},
        {"id": "video.10", "name": "Gate", "state": "unknown", "video": [{"encoder_id": "e"}]}]})"));
    a = ChannelList(qtv, 200);
    EXPECT_EQ(a.text.substr(0, a.text.size() - 2), "<Error value=\"All channels are disabled\"/>");
    ASSERT_TRUE(RestoreChannels(sim));
    a = ChannelList(qtv, 200);
    EXPECT_EQ(a.text.substr(0, a.text.size() - 2), "<Url source=\"Front door\"/>");
}

namespace {

// A local listener that accepts connections and never answers.
struct SilentDevice : halvex_test::LocalListener {
    // The default port equals the one the tests pass to the camera objects.
    explicit SilentDevice(const char* address, unsigned short port = 8443) : LocalListener(address, port) {}
};

long MsSince(Clock::time_point t0) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

}  // namespace

// The channel list runs without the device mutex, and the host's stops end it: a device
// that accepts the connection and never answers holds neither the host's Disconnect nor
// its Quit.
TEST_F(ConnectTest, HostStopsEndAChannelListStalledOnTheDevice) {
    REQUIRE_SIM();
    SilentDevice silent("127.0.0.61");
    ASSERT_TRUE(silent.ok());
    enum class Stop { Disconnect, DeviceDisconnect, Quit };
    // Runs the same stalled call three times and ends it by a different host call each time.
    for (const Stop stop : {Stop::Disconnect, Stop::DeviceDisconnect, Stop::Quit}) {
        SCOPED_TRACE(static_cast<int>(stop));
        // Allocated by hand because the list thread uses the object: it may be deleted only after
        // that thread has been joined.
        auto* cam = new CHalvexAnalytic(160, "admin", "secret", 8443, "127.0.0.61");
        // Both values are written by the list thread and polled by this one before the join, so
        // they have to be atomic.
        std::atomic<int> result{-1};
        std::atomic<long> endedAt{-1};
        const auto t0 = Clock::now();
        std::thread list([&] {
            char buffer[200];
            int length = 0;
            result = cam->GetConfigInfo(buffer, sizeof buffer, &length);
            // Stored after the result, so a value of 0 or more also means that the result is in
            // place.
            endedAt = MsSince(t0);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // try_lock returns at once, so a mutex held by the stalled call shows up as a failed
        // expectation and does not hang the test.
        EXPECT_TRUE(cam->m_mutex.try_lock());  // not held by the channel list
        cam->m_mutex.unlock();
        const auto s0 = Clock::now();
        if (stop == Stop::Disconnect) {
            // Stream 2 was never connected. Disconnecting it still has to end the channel list,
            // which belongs to no stream.
            EXPECT_LT(HostDisconnectMs(*cam, 2), 3000);
        } else if (stop == Stop::DeviceDisconnect) {
            // In this branch DeviceDisconnect is called with the device mutex held, and in the
            // Quit branch without it; the stop has to work both ways.
            boost::lock_guard<boost::mutex> lock(cam->m_mutex);
            cam->DeviceDisconnect();
        } else {
            cam->DeviceDisconnect();
            cam->Quit();  // waits for the channel list to end
            // The call has ended; its thread is at most storing what it returned.
            EXPECT_TRUE(WaitFor([&] { return result.load() == 3 && endedAt.load() >= 0; }, 200));
        }
        EXPECT_LT(MsSince(s0), 3000);
        list.join();
        EXPECT_EQ(result.load(), 3);
        EXPECT_LT(endedAt.load(), 5000);  // not the information page's time-outs (2 x 5 s)
        delete cam;
    }
}

// The password is part of the login key: an object with another password never uses the
// login of the first.
TEST_F(ConnectTest, ObjectsWithAnotherPasswordDoNotShareTheLogin) {
    REQUIRE_SIM();
    CHalvexAnalytic good(170, "admin", "secret", 8443, "127.0.0.10");
    CHalvexAnalytic other(171, "admin", "not-the-secret", 8443, "127.0.0.10");
    EXPECT_NE(good.LoginKey(), other.LoginKey());
    EXPECT_EQ(Entry(good).refCount, 1);
    // Makes sure that the connect below logs in itself, so that a valid login of the first object
    // is in the table when the second one connects.
    ForgetLogin(good);
    ASSERT_EQ(HostConnect(good, 0), 0);
    const long since = sim->LastLogSeq();
    EXPECT_EQ(HostConnect(other, 0), 11);
    // The second object sent its own login and was refused, so its 11 is the device's answer and
    // not something read from the first object's entry.
    EXPECT_EQ(Count(Requests(since, "cam1"), "/device/time"), 1u);
    EXPECT_EQ(other.IsConnected(0), 0);
    HostDisconnectMs(good, 0);
    HostDisconnectMs(other, 0);
}

// Two objects of one device connecting at once from two threads: one logs in, the other
// waits (13) or uses that login; the device never sees two logins in parallel.
TEST_F(ConnectTest, ConcurrentConnectsOfOneDeviceLogInOnce) {
    REQUIRE_SIM();
    CHalvexAnalytic a(180, "admin", "secret", 8443, "127.0.0.10");
    CHalvexAnalytic b(181, "admin", "secret", 8443, "127.0.0.10");
    ForgetLogin(a);
    // Keeps the first login open for half a second. Without the delay it could be finished before
    // the other thread gets there, and the overlap would not be tested.
    ASSERT_TRUE(sim->SetFaults("cam1", R"({"login_delay_s": 0.5})"));
    const long since = sim->LastLogSeq();
    // Both threads spin until this is set, so the time for starting the second thread does not
    // give the first one a head start.
    std::atomic<bool> go{false};
    // Plain integers are enough, as each is written by one thread and read only after that thread
    // was joined.
    int ra = -1, rb = -1;
    std::thread ta([&] {
        while (!go) std::this_thread::yield();
        ra = HostConnect(a, 0);
    });
    std::thread tb([&] {
        while (!go) std::this_thread::yield();
        rb = HostConnect(b, 0);
    });
    go = true;
    ta.join();
    tb.join();
    sim->ClearFaults("cam1");
    // Accepts 0 and 0, or one 0 and one 13. Two results of 13 would mean that neither object
    // logged in, and any other value is a real failure.
    EXPECT_TRUE((ra == 0 && (rb == 13 || rb == 0)) || (rb == 0 && ra == 13)) << ra << " " << rb;
    EXPECT_EQ(Count(Requests(since, "cam1"), "/device/time"), 1u) << Join(Requests(since, "cam1"));
    HostDisconnectMs(a, 0);
    HostDisconnectMs(b, 0);
}

// The enterprise server's refusal (12) is remembered like a wrong password: the next
// Connect of the key reports 11 without a request.
TEST_F(ConnectTest, ServerRefusalIsRememberedAsAWrongPassword) {
    REQUIRE_SIM();
    CHalvexAnalyticEnc enc(190, "admin", "not-the-zrq-pass", 0, "127.0.0.11");
    // The first refusal keeps its own code, 12. The entry just stores that the login was refused,
    // so the connect below can say no more than 11.
    EXPECT_EQ(HostConnect(enc, 0), 12);
    EXPECT_EQ(Entry(enc).state, LoginState::Refused);
    const long since = sim->LastLogSeq();
    EXPECT_EQ(HostConnect(enc, 0), 11);
    // Asked without a device filter, so that a request to the enterprise server would be seen as
    // well as one to the encoder.
    EXPECT_TRUE(Requests(since).empty()) << Join(Requests(since));
    // The remembered refusal is used up by one connect, just as with a wrong password at the
    // device.
    EXPECT_EQ(Entry(enc).state, LoginState::LoggedOut);
}

// A live request the device refuses, in any form, fails Connect with 5 and starts no reader.
TEST_F(ConnectTest, FailedLiveRequestReturnsCameraError) {
    REQUIRE_SIM();
    int id = 200;
    for (const char* fault : {"fault", "http500", "no_result"}) {
        SCOPED_TRACE(fault);
        CHalvexAnalytic cam(id++, "admin", "secret", 8443, "127.0.0.10");
        // For the first fault this yields {"soap": {"CreateLiveRequest": "fault"}}.
        ASSERT_TRUE(sim->SetFaults("cam1", std::string(R"({"soap": {"CreateLiveRequest": ")") + fault + R"("}})"));
        EXPECT_EQ(HostConnect(cam, 0), 5);
        EXPECT_FALSE(cam.streams[0].reader.Joinable());
        EXPECT_EQ(cam.IsConnected(0), 0);
        ASSERT_TRUE(sim->ClearFaults("cam1"));
        HostDisconnectMs(cam, 0);
    }
}

namespace {

// Each common mistake of an installation, against the simulator: Connect's result and
// the one line it writes, naming the device, the step and the cause.
struct FailureCase {
    // Becomes the last part of the test's name, so it has to be unique and may contain only
    // letters, digits and underscores.
    const char* name;
    const char* device;  // the simulator device the faults go to
    const char* address;
    unsigned short port;
    const char* user;
    const char* password;
    const char* faults;    // JSON for the device, or ""
    const char* settings;  // settings file text in place of the simulator's ("@CA": its CA, "@ID" and
                           // "@KEY": its application id and key), or null
    int result;
    const char* line;  // in the line that starts "halvex: connect <address> stream 0 failed with <result>"
};

// Not derived from ConnectTest, so the test body fetches the simulator and clears the faults
// itself.
class ConnectFailures : public ::testing::TestWithParam<FailureCase> {};

}  // namespace

TEST_P(ConnectFailures, ResultAndOneLine) {
    REQUIRE_SIM();
    const FailureCase& c = GetParam();
    auto* sim = SimEnvironment::sim();
    ASSERT_TRUE(sim->ClearFaults("cam1") && sim->ClearFaults("enc1") && sim->ClearFaults("zrq", true));
    if (*c.faults) {
        ASSERT_TRUE(sim->SetFaults(c.device, c.faults));
    }
    // Read in every case, not just for the "@KEY" token: the check on the printed output below
    // needs it too.
    const std::string key = halvex_test::DevSim::JsonField(SimEnvironment::scenario(), "identity_key");
    if (c.settings != nullptr) {
        std::string text = c.settings;
        const std::pair<std::string, std::string> tokens[] = {
            {"@CA", sim->ca_file()},
            {"@ID", halvex_test::DevSim::JsonField(SimEnvironment::scenario(), "app_id")},
            {"@KEY", key}};
        for (const auto& [token, value] : tokens) {
            // Replaces until the token is gone from the text. A value must therefore not contain
            // its own token, or the loop would not end.
            for (size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, token.size(), value);
        }
        const std::string path = sim->workdir() + "/failure_case.conf";
        std::ofstream(path) << text;
        // Swallows what the registration prints. The connect is captured separately, so the checks
        // below see its output alone.
        testing::internal::CaptureStdout();
        LoadInstallationSettings(SettingsSources{path, "", ""});
        testing::internal::GetCapturedStdout();
    }
    CHalvexAnalytic cam(300, c.user, c.password, c.port, c.address);
    testing::internal::CaptureStdout();
    const int result = HostConnect(cam, 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result);
    const std::string start =
        std::string("halvex: connect ") + c.address + " stream 0 failed with " + std::to_string(c.result);
    std::vector<std::string> lines;
    std::istringstream in(printed);
    // Keeps the lines that name the device's address, so that unrelated output does not count
    // towards the single line allowed.
    for (std::string line; std::getline(in, line);) {
        if (line.find(c.address) != std::string::npos) lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1u) << printed;
    // The prefix alone is not conclusive, as "failed with 1" is also the start of "failed with
    // 11". The comparison of the result above settles that.
    EXPECT_EQ(lines[0].substr(0, start.size()), start) << lines[0];
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
    // The first 16 characters are enough to search for, so a key that is printed shortened is
    // noticed as well.
    EXPECT_EQ(printed.find(key.substr(0, 16)), std::string::npos) << "the identity key reached the output";
    // A trust store that cannot be used was named at registration, once.
    EXPECT_EQ(printed.find("trust store \""), std::string::npos) << printed;
    HostDisconnectMs(cam, 0);
    // The settings apply to the whole process. Loading them again without arguments takes the
    // place of the case's file, so that later tests do not run with it.
    if (c.settings != nullptr) {
        testing::internal::CaptureStdout();
        LoadInstallationSettings();
        testing::internal::GetCapturedStdout();
    }
    sim->ClearFaults(c.device);
}

// The identity cases return 1 and name two steps: Connect goes on after the failed challenge and
// is stopped by the device at the channel list. Failures of the information page or a stalled
// login give 7 or 9 and name one step. Cases with null settings keep those of the simulator.
INSTANTIATE_TEST_SUITE_P(
    Installation, ConnectFailures,
    ::testing::Values(
        FailureCase{"nothing_listening", "cam1", "127.0.0.99", 8443, "admin", "secret", "", nullptr, 9,
                    " (Connection Refused): information page https://127.0.0.99:8443/info and "
                    "http://127.0.0.99:8443/info: connection refused"},
        FailureCase{"wrong_port", "cam1", "127.0.0.10", 8449, "admin", "secret", "", nullptr, 9,
                    ": information page https://127.0.0.10:8449/info and http://127.0.0.10:8449/info: connection "
                    "refused"},
        FailureCase{"login_stalls", "cam1", "127.0.0.10", 8443, "admin", "secret",
                    R"({"stall": {"/device/time": "hang"}})", nullptr, 7,
                    " (Communication Error): login https://127.0.0.10:443/device/time: timed out"},
        FailureCase{"untrusted_certificate", "cam1", "127.0.0.10", 8443, "admin", "secret",
                    R"({"certificate": "untrusted"})", nullptr, 7,
                    ": information page https://127.0.0.10:8443/info: untrusted certificate ("},
        FailureCase{"host_name_mismatch", "cam1", "127.0.0.10", 8443, "admin", "secret",
                    R"({"certificate": "mismatch"})", nullptr, 7,
                    ": information page https://127.0.0.10:8443/info: host-name mismatch"},
        FailureCase{"wrong_password", "cam1", "127.0.0.10", 8443, "admin", "wrong-pw", "", nullptr, 11,
                    " (Wrong Username or Password): login https://127.0.0.10:443/device/time: wrong credentials"},
        FailureCase{"no_identity_settings", "cam1", "127.0.0.10", 8443, "admin", "secret", "",
                    "trust_store = @CA\n", 1,
                    " (Invalid Data): identity challenge https://127.0.0.10:443/tokens/identity: identity key "
                    "missing (application_id is not set; application_key is not set); channel list: the device "
                    "refused the session (HTTP 401)"},
        FailureCase{"unknown_application_id", "cam1", "127.0.0.10", 8443, "admin", "secret", "",
                    "trust_store = @CA\napplication_id = 00000000-0000-4000-8000-000000000000\n", 1,
                    ": identity challenge https://127.0.0.10:443/tokens/identity: identity refused: the device does "
                    "not know this application_id; channel list: the device refused the session (HTTP 401)"},
        FailureCase{"identity_answer_refused", "cam1", "127.0.0.10", 8443, "admin", "secret",
                    R"({"identity_reject": true})", nullptr, 1,
                    ": identity challenge https://127.0.0.10:443/tokens/identity: identity refused: the device did "
                    "not accept the answer (check application_key); channel list: the device refused the session"},
        FailureCase{"enterprise_server_refuses", "enc1", "127.0.0.11", 0, "admin", "wrong-zrq", "", nullptr, 12,
                    ": enterprise server token https://127.0.0.200:443: wrong credentials"},
        FailureCase{"refused_key_leaves_the_challenge_unanswered", "cam1", "127.0.0.10", 8443, "admin", "secret", "",
                    "trust_store = @CA\napplication_id = @ID\napplication_key = "
                    "c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0"
                    "c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0"
                    "c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0"
                    "c2VjcmV0c2Vj\n", 1,
                    ": identity challenge https://127.0.0.10:443/tokens/identity: identity key missing "
                    "(application_key was refused at registration); the challenge is not answered; channel list: "
                    "the device refused the session (HTTP 401)"},
        FailureCase{"wrong_application_id_with_a_good_key", "cam1", "127.0.0.10", 8443, "admin", "secret", "",
                    "trust_store = @CA\napplication_id = not-a-guid\napplication_key = @KEY\n", 1,
                    ": identity challenge https://127.0.0.10:443/tokens/identity: identity key missing "
                    "(application_id was refused at registration); channel list: the device refused the session"},
        FailureCase{"trust_store_that_cannot_be_loaded", "cam1", "127.0.0.10", 8443, "admin", "secret", "",
                    "trust_store = /nonexistent/halvex-ca.pem\napplication_id = @ID\napplication_key = @KEY\n", 7,
                    " (Communication Error): information page https://127.0.0.10:8443/info: the trust store cannot "
                    "be loaded (check trust_store)"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A live frame without payload is skipped: the frames behind it arrive and the stream stays
// connected.
TEST_F(ConnectTest, AnEmptyLiveFrameDoesNotEndTheStream) {
    REQUIRE_SIM();
    // The empty frame comes after 5 frames, so waiting for 20 reaches well past it. A stream that
    // ended there would never get to that count.
    ASSERT_TRUE(sim->SetFaults("cam1", R"({"media": {"kind": "empty_frame", "after": 5}})"));
    CHalvexAnalytic cam(21, "admin", "secret", 8443, "127.0.0.10");
    Frames f;
    f.Attach(cam);
    ASSERT_EQ(HostConnect(cam, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return f.Count() >= 20; }, 5000)) << f.Count() << " frames";
    EXPECT_EQ(cam.IsConnected(0), 1);
    EXPECT_LT(HostDisconnectMs(cam, 0), kPromptMs);
}
