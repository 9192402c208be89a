#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "framework/import_thread.h"
#include "framework_fakes.h"

namespace {

using fwtest::FakeClock;
using fwtest::kSecond;
using fwtest::Notice;
using fwtest::ReadStep;
using fwtest::Recorder;
using fwtest::TestCamera;

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.realSleep = false;
        cam.m_clock = &clock;
        cam.fakeClock = &clock;
        cam.m_importSupported = true;
        cam.deviceTime = fwtest::kBaseFileTime;  // the device clock agrees with the host's
        rec.AttachAll(cam);
    }
    // A range that ended an hour ago.
    uint64_t PastStart() const { return fwtest::kBaseFileTime - 3600 * kSecond; }
    uint64_t PastEnd() const { return fwtest::kBaseFileTime - 3000 * kSecond; }
    void WaitIdle() {
        for (int i = 0; i < 10000 && cam.m_importRunning; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(cam.m_importRunning);
        cam.EndRunningImport();  // joins the finished thread
    }
    std::vector<Notice> Statuses() { return rec.Of("importStatus"); }
    FakeClock clock;
    TestCamera cam;
    Recorder rec;
};

Notice S(int status, const std::string& text) { return {"importStatus", {31, status}, text}; }

constexpr int kAbortInOpen = -2;

struct StatusCase {
    const char* name;
    int openResult;
    std::vector<ReadStep> reads;
    int abortAt;  // abort while read step n runs (-1: never; kAbortInOpen: while the open runs)
    std::vector<Notice> expected;
};

TEST_F(ImportTest, StatusSequences) {
    const StatusCase cases[] = {
        {"finished", 1, {{12, 100}, {13, 100}, {0, 0}}, -1,
         {S(11, "Import started"), S(0, "Import finished!")}},
        {"missing end", 1, {{12, 10}, {14, 0}}, -1,
         {S(11, "Import started"), S(9, "Import finished, missing end")}},
        {"read error", 1, {{12, 10}, {7, 0}}, -1, {S(11, "Import started"), S(7, "Import Error = 7")}},
        // A step that fails while an abort came (the abort closes the export connection
        // under it) reports the abort alone: the failure is the abort's doing.
        {"read error during an abort", 1, {{12, 10}, {7, 0}}, 1, {S(11, "Import started"), S(4, "Abort requested")}},
        {"read failure during an abort", 1, {{5, 0}}, 0, {S(11, "Import started"), S(4, "Abort requested")}},
        {"no export during an abort", 1, {{12, 10}, {8, 0}}, 1, {S(11, "Import started"), S(4, "Abort requested")}},
        // An export that completed still says so.
        {"finish then abort", 1, {{0, 0}}, 0,
         {S(11, "Import started"), S(0, "Import finished!"), S(4, "Abort requested")}},
        {"missing end then abort", 1, {{12, 10}, {14, 0}}, 1,
         {S(11, "Import started"), S(9, "Import finished, missing end"), S(4, "Abort requested")}},
        {"open fails during an abort", 0, {}, kAbortInOpen, {S(4, "Abort requested")}},
        {"open fails with 7 during an abort", 7, {}, kAbortInOpen, {S(4, "Abort requested")}},
        {"open succeeds during an abort", 1, {{12, 10}}, kAbortInOpen,
         {S(11, "Import started"), S(4, "Abort requested")}},
        // Non-video packets handled by the driver keep the import going.
        {"other packets go on", 1, {{13, 0}, {13, 40}, {12, 10}, {13, 0}, {0, 0}}, -1,
         {S(11, "Import started"), S(0, "Import finished!")}},
        {"abort between steps", 1, {{12, 10}, {12, 10}, {0, 0}}, 0,
         {S(11, "Import started"), S(4, "Abort requested")}},
        {"negative read result", 1, {{-3, 0}}, -1, {S(11, "Import started"), S(-3, "Import Error = -3")}},
        {"framework read default", 1, {{1, 0}}, -1, {S(11, "Import started"), S(1, "Import Error = 1")}},
        // A failed open never reads as "finished": 0 is reported as status 5.
        {"open failed with 0", 0, {}, -1, {S(5, "Import Start Error = 0")}},
        {"open failed with 7", 7, {}, -1, {S(7, "Import Start Error = 7")}},
        {"exception in read", 1, {{12, 10}, {-1000, 0}}, -1,
         {S(11, "Import started"), S(6, "Internal Exception")}},
        // Frames read before the export named a known codec keep the import going and are
        // counted in the text it ends with; an abort's text stays as it is.
        {"frames without a codec, then finished", 1, {{15, 100}, {15, 100}, {12, 100}, {15, 10}, {0, 0}}, -1,
         {S(11, "Import started"), S(0, "Import finished! (3 frames without a known codec not delivered)")}},
        {"a frame without a codec, then missing end", 1, {{15, 100}, {12, 10}, {14, 0}}, -1,
         {S(11, "Import started"), S(9, "Import finished, missing end (1 frame without a known codec not delivered)")}},
        {"a frame without a codec, then an error", 1, {{15, 100}, {5, 0}}, -1,
         {S(11, "Import started"), S(5, "Import Error = 5 (1 frame without a known codec not delivered)")}},
        {"a frame without a codec, then an abort", 1, {{15, 100}, {12, 10}, {0, 0}}, 1,
         {S(11, "Import started"), S(4, "Abort requested")}},
    };
    for (const StatusCase& c : cases) {
        rec.Clear();
        {
            std::lock_guard<std::mutex> lock(cam.scriptMutex);
            cam.openResult = c.openResult;
            cam.reads.assign(c.reads.begin(), c.reads.end());
            cam.readCalls = 0;
            cam.readHook = [this, abortAt = c.abortAt](int n) {
                if (n == abortAt) {
                    EXPECT_EQ(cam.AbortImport(31), 0);
                }
            };
            cam.openHook = [this, abortAt = c.abortAt] {
                if (abortAt == kAbortInOpen) {
                    EXPECT_EQ(cam.AbortImport(31), 0);
                }
            };
        }
        ASSERT_EQ(cam.StartImport(31, 0, PastStart(), PastEnd(), 1000000, 5), 0) << c.name;
        WaitIdle();
        EXPECT_EQ(Statuses(), c.expected) << c.name;
    }
    EXPECT_EQ(rec.badContext, 0);
}

TEST_F(ImportTest, ExceptionInOpenIsInternalException) {
    cam.openThrows = true;
    ASSERT_EQ(cam.StartImport(31, 0, PastStart(), PastEnd(), 100, 0), 0);
    WaitIdle();
    EXPECT_EQ(Statuses(), (std::vector<Notice>{S(6, "Internal Exception")}));
}

TEST_F(ImportTest, FutureRequestsAndClockOffset) {
    const uint64_t now = clock.FileTimeNow();
    ASSERT_EQ(cam.StartImport(31, 0, now + 2 * kSecond, now + 60 * kSecond, 100, 0), 0);
    WaitIdle();
    EXPECT_EQ(Statuses().front(), S(11, "Import started"));  // 1 s in the past after the shift

    for (uint64_t ahead : {3ull, 10ull}) {
        rec.Clear();
        ASSERT_EQ(cam.StartImport(31, 0, now + ahead * kSecond, now + 60 * kSecond, 100, 0), 0);
        WaitIdle();
        EXPECT_EQ(Statuses(), (std::vector<Notice>{S(8, "Request of a video in the future!")}));
        EXPECT_FALSE(cam.m_importRunning);
    }

    {
        std::lock_guard<std::mutex> lock(cam.scriptMutex);
        ASSERT_EQ(cam.openCalls.size(), 1u);
        cam.openCalls.clear();
        cam.deviceTime = now + 60 * kSecond;  // the device clock runs 60 s ahead
        cam.reads = {{0, 0}};
    }
    ASSERT_EQ(cam.StartImport(31, 0, PastStart(), PastEnd(), 100, 9), 0);
    WaitIdle();
    std::lock_guard<std::mutex> lock(cam.scriptMutex);
    ASSERT_EQ(cam.openCalls.size(), 1u);
    const auto& open = cam.openCalls[0];
    EXPECT_EQ(open.offset, 600000000u);
    EXPECT_EQ(open.start, PastStart() - 3 * kSecond + 600000000u);
    EXPECT_EQ(open.end, PastEnd() + 600000000u);
    EXPECT_EQ(open.streamIndex, 0);
    EXPECT_EQ(open.importId, 31);
    EXPECT_EQ(open.importArg, 9);
    EXPECT_EQ(open.bandwidth, 100);
}

// The opening clock read is tried again briefly; a clock that still cannot be read ends
// the import with a status of its own instead of importing another time range.
TEST_F(ImportTest, OpeningClockReads) {
    constexpr uint64_t kAhead = 60 * kSecond;
    const struct {
        const char* name;
        std::vector<uint64_t> reads;  // what the clock reads give, in order (then 0)
        int stopInRead;  // 1: an abort comes while the clock is read; 2: a stop of the device's stream 0
        std::vector<Notice> expected;
        int clockReads;
        bool opened;
    } cases[] = {
        {"the first read fails, the second works", {0, fwtest::kBaseFileTime + kAhead}, 0,
         {S(11, "Import started"), S(0, "Import finished!")}, 2, true},
        {"the clock cannot be read", {}, 0, {S(10, "Device clock unreadable")}, 3, false},
        {"an abort while the clock is read", {}, 1, {S(4, "Abort requested")}, 1, false},
        {"a stop of stream 0 while the clock is read", {}, 2, {S(8, "Import Error = 8")}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.Clear();
        clock.SetFileTime(fwtest::kBaseFileTime);
        {
            std::lock_guard<std::mutex> lock(cam.scriptMutex);
            cam.openCalls.clear();
            cam.clockReads = 0;
            cam.deviceTime = 0;
            cam.deviceTimes.assign(c.reads.begin(), c.reads.end());
            cam.reads = {{0, 0}};
            cam.clockHook = [this, stop = c.stopInRead] {
                if (stop == 1) {
                    EXPECT_EQ(cam.AbortImport(31), 0);
                }
                if (stop == 2) cam.HaltRunningImport();
            };
        }
        ASSERT_EQ(cam.StartImport(31, 0, PastStart(), PastEnd(), 0, 0), 0);
        WaitIdle();
        EXPECT_EQ(Statuses(), c.expected);
        std::lock_guard<std::mutex> lock(cam.scriptMutex);
        EXPECT_EQ(cam.clockReads, c.clockReads);
        ASSERT_EQ(cam.openCalls.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            // The pauses between the reads moved the host clock on: the offset is the one
            // of the read that worked.
            EXPECT_NEAR(static_cast<double>(cam.openCalls[0].offset), static_cast<double>(kAhead), kSecond);
            EXPECT_EQ(cam.openCalls[0].start, PastStart() - 3 * kSecond + cam.openCalls[0].offset);
            EXPECT_EQ(cam.openCalls[0].bandwidth, 1);  // a bandwidth below 1 counts as 1
        }
    }
}

// The import is over for the host when its final status arrives: the running flag is
// already clear, and a new import started from inside that callback runs.
TEST_F(ImportTest, StartFromTheFinalStatusRunsTheNextImport) {
    struct Host {
        TestCamera* cam = nullptr;
        std::string finalText;
        std::mutex m;
        std::vector<Notice> statuses;
        bool runningInFinal = true;
        int startResult = -1;
        static void HALVEX_STDCALL OnStatus(void*, int32_t id, int32_t status, const char* text, void* a) {
            auto* h = static_cast<Host*>(a);
            {
                std::lock_guard<std::mutex> l(h->m);
                h->statuses.push_back({"importStatus", {id, status}, text});
            }
            if (id == 31 && h->finalText == text) {
                h->runningInFinal = h->cam->m_importRunning.load();
                h->startResult = h->cam->StartImport(32, 0, fwtest::kBaseFileTime - 3600 * kSecond,
                                                     fwtest::kBaseFileTime - 3000 * kSecond, 1000000, 0);
            }
        }
    };
    const uint64_t now = fwtest::kBaseFileTime;
    const struct {
        const char* name;
        int openResult;
        std::vector<ReadStep> reads;  // of the first import; the second reads its end at once
        bool future, abortInRead;
        std::vector<Notice> first;
    } cases[] = {
        {"finished", 1, {{12, 10}, {0, 0}}, false, false, {S(11, "Import started"), S(0, "Import finished!")}},
        {"read error", 1, {{7, 0}}, false, false, {S(11, "Import started"), S(7, "Import Error = 7")}},
        {"open error", 0, {}, false, false, {S(5, "Import Start Error = 0")}},
        {"in the future", 1, {}, true, false, {S(8, "Request of a video in the future!")}},
        {"finished, then the abort", 1, {{0, 0}}, false, true,
         {S(11, "Import started"), S(0, "Import finished!"), S(4, "Abort requested")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        host.cam = &cam;
        host.finalText = c.first.back().text;
        cam.SetImportClbk(nullptr, nullptr, nullptr, &Host::OnStatus, &host, nullptr);
        clock.SetFileTime(now);
        {
            std::lock_guard<std::mutex> lock(cam.scriptMutex);
            cam.openResult = c.openResult;
            cam.reads.assign(c.reads.begin(), c.reads.end());
            cam.reads.push_back({0, 0});  // the second import's
            cam.readCalls = 0;
            cam.readHook = [this, abort = c.abortInRead](int n) {
                if (abort && n == 0) {
                    EXPECT_EQ(cam.AbortImport(31), 0);
                }
            };
            // The second import opens at once.
            cam.openHook = [this] {
                std::lock_guard<std::mutex> l(cam.scriptMutex);
                cam.openResult = 1;
            };
        }
        const uint64_t start = c.future ? now + 10 * kSecond : PastStart();
        ASSERT_EQ(cam.StartImport(31, 0, start, start + 600 * kSecond, 1000000, 0), 0);
        for (int i = 0; i < 10000; ++i) {
            {
                std::lock_guard<std::mutex> l(host.m);
                if (!host.statuses.empty() && host.statuses.back() == Notice{"importStatus", {32, 0}, "Import finished!"}) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        WaitIdle();
        EXPECT_FALSE(host.runningInFinal);
        EXPECT_EQ(host.startResult, 0);
        std::vector<Notice> expected = c.first;
        expected.push_back({"importStatus", {32, 11}, "Import started"});
        expected.push_back({"importStatus", {32, 0}, "Import finished!"});
        std::lock_guard<std::mutex> l(host.m);
        EXPECT_EQ(host.statuses, expected);
        cam.openHook = nullptr;
    }
}

struct PacingRow {
    int64_t total;
    int32_t bandwidth;
    int64_t elapsed;  // 100-ns units
    int64_t pause;    // ms
};

TEST(ImportPacingTest, PauseRows) {
    const int64_t ms = 10000;
    const PacingRow rows[] = {
        {12800, 1000, 20 * ms, 80},          // due 100 ms
        {12800, 1000, 100 * ms, 0},          // on time
        {12800, 1000, 150 * ms, 0},          // behind: no sleep
        {640000, 1000, 0, 5000},             // 5 s ahead (the sleep itself is capped)
        {1, 1, 0, 7},                        // 78,125 units
        {12800, 0, 0, 100000},               // 0 counts as 1 kbit/s: no division by zero
        {12800, -5, 0, 100000},
        {3LL << 30, 1000000, 0, 25165},      // 3 GiB at 1,000,000 kbit/s: past 2 GiB still paced
        {1LL << 40, 1, 0, 8589934592000LL},  // a terabyte at 1 kbit/s does not overflow
    };
    for (const PacingRow& r : rows) {
        EXPECT_EQ(CNCImportThread::PacingPauseMs(r.total, r.bandwidth, r.elapsed), r.pause)
            << r.total << " bytes at " << r.bandwidth;
    }
}

TEST_F(ImportTest, PacingSleepsAgainstTheStartAndCapsAtOneSecond) {
    // 1000 kbit/s; each step of 12,800 bytes is due after 100 ms.
    cam.reads = {{12, 12800, 20}, {12, 12800, 0}, {12, 640000, 0}, {12, 0, 20000}, {0, 0}};
    ASSERT_EQ(cam.StartImport(31, 0, PastStart(), PastEnd(), 1000, 0), 0);
    WaitIdle();
    // Step 1: elapsed 20 ms, due 100 -> 80. Step 2: elapsed 100, due 200 -> 100.
    // Step 3: due 200 + 5000 ms, elapsed 200 -> 5000, slept 1000. Step 4: far behind -> none.
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{80, 100, 1000}));
}

TEST_F(ImportTest, PacingContinuesPastTwoGigabytes) {
    // 40 steps of 64 MiB = 2.5 GiB at a bandwidth where each step is due after 0.5 s and
    // every step takes 0.4 s: a 32-bit count would wrap and stop the sleeps.
    std::vector<ReadStep> steps(40, ReadStep{12, 64 << 20, 400});
    steps.push_back({0, 0});
    cam.reads.assign(steps.begin(), steps.end());
    const int32_t bandwidth = static_cast<int32_t>((64LL << 20) * 78125 / 5000000);  // 0.5 s per step
    ASSERT_EQ(cam.StartImport(31, 0, PastStart(), PastEnd(), bandwidth, 0), 0);
    WaitIdle();
    const auto sleeps = clock.Sleeps();
    ASSERT_EQ(sleeps.size(), 40u);
    for (uint32_t s : sleeps) EXPECT_NEAR(s, 100, 1);
}

// With the real clock: an abort (and the end of the device, Quit) cuts a pacing pause short
// instead of waiting out its second.
TEST(ImportPauseTest, AbortAndEndCutThePacingPauseShort) {
    for (const bool byEnd : {false, true}) {
        TestCamera cam;  // the real clock
        cam.m_importSupported = true;
        cam.repeatLastRead = true;
        cam.reads = {{12, 1 << 20, 0}};  // 1 MiB at 1 kbit/s: every step is followed by the longest pause
        cam.deviceTime = cam.m_clock->FileTimeNow();
        std::atomic<int> reads{0};
        cam.readHook = [&](int) { ++reads; };
        const uint64_t start = cam.m_clock->FileTimeNow() - 3600 * kSecond;
        ASSERT_EQ(cam.StartImport(31, 0, start, start + 600 * kSecond, 1, 0), 0);
        while (reads.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // inside the first pause
        const auto t0 = std::chrono::steady_clock::now();
        if (byEnd) {
            cam.EndRunningImport();
        } else {
            EXPECT_EQ(cam.AbortImport(31), 0);
            while (cam.m_importRunning.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 300) << byEnd;
        EXPECT_FALSE(cam.m_importRunning.load());
        EXPECT_EQ(reads.load(), 1) << byEnd;
    }
}

TEST_F(ImportTest, BandwidthChangeAppliesAtTheNextStep) {
    cam.reads = {{12, 12800, 0}, {12, 12800, 0}, {0, 0}};
    cam.readHook = [this](int n) {
        if (n == 1) {
            EXPECT_EQ(cam.SetImportBandwidth(31, 2000), 0);
            EXPECT_EQ(cam.SetImportBandwidth(32, 5), 1);  // another import id
        }
    };
    ASSERT_EQ(cam.StartImport(31, 0, PastStart(), PastEnd(), 1000, 0), 0);
    WaitIdle();
    EXPECT_EQ(cam.readBandwidths, (std::vector<int>{1000, 1000, 2000}));
    // Step 1 at 1000: 100 ms. Step 2 (25,600 bytes at 2000 kbit/s): 100 ms due, 100 elapsed.
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{100}));
}

TEST_F(ImportTest, SetImportBandwidthBelowOneStoresOne) {
    cam.repeatLastRead = true;
    cam.reads = {{12, 0, 0}};
    std::atomic<int> seen{0};
    cam.readHook = [&](int) { ++seen; };
    ASSERT_EQ(cam.StartImport(31, 0, PastStart(), PastEnd(), 1000, 0), 0);
    while (seen < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int bw : {0, -7}) {
        EXPECT_EQ(cam.SetImportBandwidth(31, bw), 0);
        const int before = seen;
        while (seen < before + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> lock(cam.scriptMutex);
        EXPECT_EQ(cam.readBandwidths.back(), 1);
    }
    EXPECT_EQ(cam.AbortImport(31), 0);
    WaitIdle();
    EXPECT_EQ(Statuses().back(), S(4, "Abort requested"));
}

TEST_F(ImportTest, OperationResults) {
    TestCamera plain;  // imports not offered
    EXPECT_EQ(plain.StartImport(1, 0, PastStart(), PastEnd(), 10, 0), 2);
    EXPECT_EQ(plain.SetImportBandwidth(1, 10), 2);
    EXPECT_EQ(plain.AbortImport(1), 2);
    EXPECT_EQ(plain.ImportCamRemoteRecording(0, 1), 2);
    EXPECT_EQ(plain.m_remoteRecording, -1);

    EXPECT_EQ(cam.SetImportBandwidth(31, 10), 1);  // none running
    EXPECT_EQ(cam.AbortImport(31), 1);
    EXPECT_EQ(cam.ImportCamRemoteRecording(99, 1), 0);
    EXPECT_EQ(cam.m_remoteRecording, 1);

    cam.repeatLastRead = true;
    cam.reads = {{12, 0, 0}};
    ASSERT_EQ(cam.StartImport(31, 0, PastStart(), PastEnd(), 10, 0), 0);
    EXPECT_EQ(cam.StartImport(32, 0, PastStart(), PastEnd(), 10, 0), 16);  // one at a time
    EXPECT_EQ(cam.AbortImport(32), 1);
    EXPECT_EQ(cam.AbortImport(31), 0);
    WaitIdle();
    {
        std::lock_guard<std::mutex> lock(cam.scriptMutex);
        cam.repeatLastRead = false;
        cam.reads = {{0, 0}};
    }
    EXPECT_EQ(cam.StartImport(33, 0, PastStart(), PastEnd(), 10, 0), 0);  // free again
    WaitIdle();
    EXPECT_EQ(Statuses().back(), (Notice{"importStatus", {33, 0}, "Import finished!"}));
}

TEST_F(ImportTest, ConcurrentStartsStartOneImport) {
    cam.repeatLastRead = true;
    cam.reads = {{12, 0, 0}};
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> go{0}, started{0}, busy{0};
        std::vector<std::thread> hosts;
        for (int t = 0; t < 4; ++t) {
            hosts.emplace_back([&, t] {
                while (go == 0) {
                }
                const int r = cam.StartImport(100 + t, 0, PastStart(), PastEnd(), 10, 0);
                if (r == 0) ++started;
                if (r == 16) ++busy;
            });
        }
        go = 1;
        for (auto& h : hosts) h.join();
        EXPECT_EQ(started, 1);
        EXPECT_EQ(busy, 3);
        for (int id = 100; id < 104; ++id) cam.AbortImport(id);
        WaitIdle();
    }
}

TEST_F(ImportTest, QuitDuringRunningImport) {
    auto* dev = new TestCamera();
    FakeClock devClock;
    devClock.realSleep = false;
    dev->m_clock = &devClock;
    dev->m_importSupported = true;
    dev->deviceTime = fwtest::kBaseFileTime;
    Recorder r;
    r.AttachAll(*dev);
    dev->repeatLastRead = true;
    dev->reads = {{12, 1000, 0}};
    std::atomic<int> reads{0};
    dev->readHook = [&](int) { ++reads; };
    ASSERT_EQ(dev->StartImport(5, 0, PastStart(), PastEnd(), 1000000, 0), 0);
    while (reads < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The export's Quit: disconnect everything, end the import, then delete.
    dev->DeviceDisconnect();
    dev->Quit();
    dev->EndRunningImport();
    EXPECT_FALSE(dev->m_importRunning);
    const auto statuses = r.Of("importStatus");
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses.back(), (Notice{"importStatus", {5, 4}, "Abort requested"}));
    delete dev;
}


// AbortImport from a host thread returns once the import has delivered its last callback:
// a step whose frame callback still runs, then the final status, which takes a while. From
// inside an import callback it returns at once, before that final status.
TEST_F(ImportTest, AbortFromAHostThreadReturnsOnceTheImportsLastCallbackIsDelivered) {
    struct Host {
        std::mutex m;
        std::vector<Notice> statuses;
        std::atomic<bool> finalReturned{false};
        static void HALVEX_STDCALL OnStatus(void*, int32_t id, int32_t status, const char* text, void* a) {
            auto* h = static_cast<Host*>(a);
            {
                std::lock_guard<std::mutex> l(h->m);
                h->statuses.push_back({"importStatus", {id, status}, text});
            }
            if (status == 11) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            h->finalReturned = true;
        }
        size_t Count() {
            std::lock_guard<std::mutex> l(m);
            return statuses.size();
        }
    };
    for (const bool fromInside : {false, true}) {
        SCOPED_TRACE(fromInside ? "from inside a frame callback" : "from a host thread");
        Host host;
        cam.SetImportClbk(nullptr, nullptr, nullptr, &Host::OnStatus, &host, nullptr);
        std::atomic<long> insideMs{-1};
        std::atomic<bool> finalBeforeInsideReturned{false};
        {
            std::lock_guard<std::mutex> lock(cam.scriptMutex);
            cam.repeatLastRead = true;
            cam.reads = {{12, 100}};
            cam.readCalls = 0;
            cam.readHook = [&, fromInside](int n) {
                if (n < 3) return;
                if (fromInside && n == 3) {
                    const auto t0 = std::chrono::steady_clock::now();
                    EXPECT_EQ(cam.AbortImport(31), 0);
                    insideMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now() - t0)
                                                     .count());
                    finalBeforeInsideReturned = host.finalReturned.load();
                }
                // The step's frame callback is still running.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            };
        }
        ASSERT_EQ(cam.StartImport(31, 0, PastStart(), PastEnd(), 1000000, 0), 0);
        if (fromInside) {
            WaitIdle();
            EXPECT_GE(insideMs.load(), 0);
            EXPECT_LT(insideMs.load(), 50);
            EXPECT_FALSE(finalBeforeInsideReturned.load());
        } else {
            const auto reads = [this] {
                std::lock_guard<std::mutex> lock(cam.scriptMutex);
                return cam.readCalls;
            };
            for (int i = 0; i < 5000 && reads() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto t0 = std::chrono::steady_clock::now();
            EXPECT_EQ(cam.AbortImport(31), 0);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
            EXPECT_TRUE(host.finalReturned.load()) << "AbortImport returned before the final status was delivered";
            EXPECT_FALSE(cam.m_importRunning.load());
            EXPECT_LT(ms.count(), 1000);
            const size_t count = host.Count();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(host.Count(), count) << "a callback after AbortImport returned";
            WaitIdle();
        }
        std::lock_guard<std::mutex> l(host.m);
        EXPECT_EQ(host.statuses, (std::vector<Notice>{S(11, "Import started"), S(4, "Abort requested")}));
        cam.readHook = nullptr;
    }
}

// A stop carries the import it was aimed at: the wake that AbortImport makes once the import
// lock is free names the aborted import, also when the next import, started from the aborted
// one's "Abort requested", is running by then.
TEST_F(ImportTest, TheWakeOfAnAbortNamesTheAbortedImportNotTheNextOne) {
    class WakeCamera : public TestCamera {
    public:
        std::function<void(uint64_t)> wakeHook;
        void WakeImport(uint64_t ticket) override {
            if (wakeHook) wakeHook(ticket);
        }
    };
    WakeCamera dev;
    FakeClock devClock;
    devClock.realSleep = false;
    dev.m_clock = &devClock;
    dev.m_importSupported = true;
    dev.deviceTime = fwtest::kBaseFileTime;
    dev.repeatLastRead = true;
    dev.reads = {{12, 0, 0}};
    struct Host {
        WakeCamera* dev = nullptr;
        std::atomic<bool> nextStarted{false};
        static void HALVEX_STDCALL OnStatus(void*, int32_t id, int32_t status, const char*, void* a) {
            auto* h = static_cast<Host*>(a);
            if (id != 31 || status != 4) return;
            EXPECT_EQ(h->dev->StartImport(32, 0, fwtest::kBaseFileTime - 3600 * kSecond,
                                          fwtest::kBaseFileTime - 3000 * kSecond, 1000000, 0),
                      0);
            h->nextStarted = true;
        }
    } host;
    host.dev = &dev;
    dev.SetImportClbk(nullptr, nullptr, nullptr, &Host::OnStatus, &host, nullptr);
    std::vector<uint64_t> woken;
    uint64_t runningAtWake = 0;
    dev.wakeHook = [&](uint64_t ticket) {
        // The host thread's wake comes late: the next import runs by then.
        for (int i = 0; i < 2000 && !host.nextStarted.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        woken.push_back(ticket);
        if (woken.size() == 1) runningAtWake = dev.m_importThread.m_ticket.load();
    };
    ASSERT_EQ(dev.StartImport(31, 0, PastStart(), PastEnd(), 1000000, 0), 0);
    const uint64_t first = dev.m_importThread.m_ticket.load();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(dev.AbortImport(31), 0);
    ASSERT_TRUE(host.nextStarted.load());
    ASSERT_EQ(woken.size(), 1u);
    EXPECT_EQ(woken[0], first);
    EXPECT_NE(runningAtWake, first) << "the next import had not started: the case did not happen";
    EXPECT_EQ(dev.AbortImport(32), 0);
    ASSERT_EQ(woken.size(), 2u);
    EXPECT_EQ(woken[1], runningAtWake);
    dev.EndRunningImport();
}

}  // namespace
