// Test doubles for the device framework: a controllable clock, a stream object
// that records what the framework does with it, a device subclass that keeps the
// framework's Connect and scripts the driver's operations, and a recorder of
// every host callback.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <stdexcept>
#include <ostream>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/clock.h"
#include "framework/worker_thread.h"
#include "framework/network_camera.h"
#include "framework/network_stream.h"

namespace fwtest {

constexpr uint64_t kSecond = 10000000;  // 100-ns units
// 2026-01-01 00:00:00 UTC as a file time.
constexpr uint64_t kBaseFileTime = 116444736000000000ULL + 1767225600ULL * kSecond;

// Virtual time: sleeping advances it at once (a real 1 ms yield keeps threads moving).
class FakeClock : public halvex::framework::FrameworkClock {
public:
    uint64_t FileTimeNow() override { return fileTime_.load(); }
    uint64_t SteadyNow() override { return steady_.load(); }
    void SleepMs(uint32_t ms) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sleeps_.push_back(ms);
        }
        Advance(static_cast<uint64_t>(ms) * 10000);
        if (realSleep) halvex::framework::SystemClock().SleepMs(1);
    }
    // A worker's pause counts as a sleep: recorded and the clock advanced, unless a stop
    // was requested (then it ends at once, as the real one does).
    bool PauseMs(uint32_t ms, halvex::framework::StopSignal& stop) override {
        if (stop.Requested()) return false;
        SleepMs(ms);
        return !stop.Requested();
    }
    void Advance(uint64_t units) {
        fileTime_ += units;
        steady_ += units;
    }
    void AdvanceMs(uint64_t ms) { Advance(ms * 10000); }
    void SetFileTime(uint64_t t) { fileTime_ = t; }
    std::vector<uint32_t> Sleeps() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sleeps_;
    }
    void ClearSleeps() {
        std::lock_guard<std::mutex> lock(mutex_);
        sleeps_.clear();
    }
    std::atomic<bool> realSleep{true};

private:
    std::atomic<uint64_t> fileTime_{kBaseFileTime};
    std::atomic<uint64_t> steady_{kBaseFileTime};
    std::mutex mutex_;
    std::vector<uint32_t> sleeps_;
};

// A stream object of a slot; every call is logged by name.
class FakeStream : public CNetworkStream {
public:
    int Connect() override { Log("Connect"); connected = connectResult == 0 || connectResult == 20; return connectResult; }
    void SetToDisconnect() override { Log("SetToDisconnect"); }
    int Disconnect() override { Log("Disconnect"); connected = false; return disconnectResult; }
    int ForceKeyFrame() override { Log("ForceKeyFrame"); return 0; }
    void SetVideoClbk(StreamVideoFn fn, void* user) override { Log("SetVideoClbk"); video = fn; userVideo = user; }
    void SetAudioClbk(StreamAudioFn fn, void* user) override { Log("SetAudioClbk"); audio = fn; userAudio = user; }
    void SetDomeDataClbk(StreamDomeDataFn fn, void* user) override { Log("SetDomeDataClbk"); dome = fn; userDome = user; }
    void SetNoticeClbk(StreamNoticeFn fn, void* user) override { Log("SetNoticeClbk"); notice = fn; userNotice = user; }
    void SetAlarmClbk(StreamAlarmFn fn, StreamAlarmStateFn fn2, void* user) override {
        Log("SetAlarmClbk"); alarm = fn; alarmState = fn2; userAlarm = user;
    }
    void SetAuxClbk(StreamAuxFn fn, StreamAuxStateFn fn2, void* user) override {
        Log("SetAuxClbk"); aux = fn; auxState = fn2; userAux = user;
    }
    void SetConfigChangedClbk(StreamConfigChangedFn fn, void* user) override {
        Log("SetConfigChangedClbk"); config = fn; userConfig = user;
    }
    void SetStreamEventClbk(StreamEventFn fn, void* user) override { Log("SetStreamEventClbk"); event = fn; userEvent = user; }
    int IsConnected() override { return connected ? 1 : 0; }
    int SendMsg(int v1, int v2) override { Log("SendMsg " + std::to_string(v1) + " " + std::to_string(v2)); return sendResult; }

    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    int connectResult = 0;
    int disconnectResult = 0;
    int sendResult = 0;
    std::atomic<bool> connected{false};
    StreamVideoFn video = nullptr;
    StreamAudioFn audio = nullptr;
    StreamDomeDataFn dome = nullptr;
    StreamNoticeFn notice = nullptr;
    StreamAlarmFn alarm = nullptr;
    StreamAlarmStateFn alarmState = nullptr;
    StreamAuxFn aux = nullptr;
    StreamAuxStateFn auxState = nullptr;
    StreamConfigChangedFn config = nullptr;
    StreamEventFn event = nullptr;
    void* userVideo = nullptr;
    void* userAudio = nullptr;
    void* userDome = nullptr;
    void* userNotice = nullptr;
    void* userAlarm = nullptr;
    void* userAux = nullptr;
    void* userConfig = nullptr;
    void* userEvent = nullptr;

private:
    void Log(const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(s);
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// One scripted read step of an import.
struct ReadStep {
    int result;
    int bytes;
    uint64_t takesMs = 0;  // virtual time the step takes
};

// A device that keeps the framework's Connect, Disconnect and defaults and
// scripts what a driver would supply.
class TestCamera : public CNetworkCamera {
public:
    explicit TestCamera(const char* address = "127.0.0.1") : CNetworkCamera(7, "user", "secret", 80, address) {}
    ~TestCamera() override {
        // Threads call the overrides below: end them while this part of the object lives.
        StopMotionThread();
        EndRunningImport();
    }

    // Counters of the periodic operations.
    std::atomic<int> pollEvents{0}, pollIO{0}, refreshSwitches{0}, refreshAlarms{0}, configAsks{0};
    std::atomic<int> firstStreamConnects{0}, updateDataCalls{0};
    std::atomic<uint64_t> tickTakesMs{0};  // virtual time every PollEvents takes
    FakeClock* fakeClock = nullptr;

    int PollEvents() override {
        ++pollEvents;
        if (fakeClock != nullptr && tickTakesMs != 0) fakeClock->AdvanceMs(tickTakesMs);
        return 0;
    }
    int PollIO() override { ++pollIO; return 2; }
    int RefreshSwitches() override { ++refreshSwitches; return 2; }
    int RefreshAlarmSources() override { ++refreshAlarms; return 2; }
    int OnFirstStreamConnect() override { ++firstStreamConnects; return 2; }
    int UpdateData() override { ++updateDataCalls; return CNetworkCamera::UpdateData(); }
    bool GetCurrentConfig(std::string* text) override {
        ++configAsks;
        std::lock_guard<std::mutex> lock(scriptMutex);
        if (!configAvailable) return false;
        *text = configText;
        return true;
    }

    // Import contract.
    uint64_t GetDeviceTime() override {
        std::function<void()> hook;
        uint64_t time = 0;
        {
            std::lock_guard<std::mutex> lock(scriptMutex);
            ++clockReads;
            hook = clockHook;
            time = deviceTime;
            if (!deviceTimes.empty()) {
                time = deviceTimes.front();
                deviceTimes.pop_front();
            }
        }
        if (hook) hook();
        return time;
    }
    int OpenImportStream(int importId, int streamIndex, uint64_t start, uint64_t end, uint64_t offset, int bandwidth,
                         int importArg) override {
        std::function<void()> hook;
        int result = 0;
        {
            std::lock_guard<std::mutex> lock(scriptMutex);
            openCalls.push_back({importId, streamIndex, start, end, offset, bandwidth, importArg});
            if (openThrows) throw std::runtime_error("open failed");
            hook = openHook;
            result = openResult;
        }
        if (hook) hook();
        return result;
    }
    int ReadImportStream(int, int, uint64_t, uint64_t, int bandwidth, int, int* bytes) override {
        std::function<void(int)> hook;
        int index = 0;
        ReadStep step{1, 0, 0};
        bool repeating = false;
        {
            std::lock_guard<std::mutex> lock(scriptMutex);
            readBandwidths.push_back(bandwidth);
            index = readCalls++;
            if (!reads.empty()) {
                step = reads.front();
                if (reads.size() > 1 || !repeatLastRead) reads.pop_front();
                else repeating = true;
            }
            hook = readHook;
        }
        if (hook) hook(index);
        if (repeating) std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (fakeClock != nullptr && step.takesMs != 0) fakeClock->AdvanceMs(step.takesMs);
        if (step.result == -1000) throw std::runtime_error("read failed");
        *bytes = step.bytes;
        return step.result;
    }

    struct OpenCall {
        int importId, streamIndex;
        uint64_t start, end, offset;
        int bandwidth, importArg;
    };
    std::mutex scriptMutex;
    bool configAvailable = false;
    std::string configText;
    uint64_t deviceTime = 0;
    std::deque<uint64_t> deviceTimes;  // read first, one per clock read; then deviceTime
    std::function<void()> clockHook;   // runs inside every clock read
    int clockReads = 0;
    int openResult = 1;
    bool openThrows = false;
    std::function<void()> openHook;  // runs inside the open
    std::deque<ReadStep> reads;
    bool repeatLastRead = false;
    std::function<void(int)> readHook;  // runs inside read step n (0-based)
    std::vector<OpenCall> openCalls;
    std::vector<int> readBandwidths;
    int readCalls = 0;

    // Protected helpers made reachable for tests.
    using CNetworkCamera::StopMotionThread;
};

// One host callback as the host saw it.
struct Notice {
    std::string kind;
    std::vector<int64_t> values;
    std::string text;
    bool operator==(const Notice& o) const { return kind == o.kind && values == o.values && text == o.text; }
};

inline std::ostream& operator<<(std::ostream& os, const Notice& n) {
    os << n.kind << "(";
    for (size_t i = 0; i < n.values.size(); ++i) os << (i ? "," : "") << n.values[i];
    return os << ")\"" << n.text << "\"";
}

// Records every host callback. Registrations use ctxA = this and ctxB = &tagB so that
// swapped user values show up as badContext.
class Recorder {
public:
    void AttachAll(CNetworkCamera& dev);

    std::vector<Notice> All() {
        std::lock_guard<std::mutex> lock(mutex);
        return notices;
    }
    std::vector<Notice> Of(const std::string& kind) {
        std::vector<Notice> out;
        std::lock_guard<std::mutex> lock(mutex);
        for (const Notice& n : notices) {
            if (n.kind == kind) out.push_back(n);
        }
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        notices.clear();
        frames.clear();
        audio.clear();
    }
    void Add(Notice n) {
        std::lock_guard<std::mutex> lock(mutex);
        notices.push_back(std::move(n));
    }

    std::mutex mutex;
    std::vector<Notice> notices;
    std::vector<FrameInfo> frames;
    std::vector<AudioInfo> audio;
    std::vector<uint64_t> frameTimes;
    std::atomic<int> badContext{0};
    int tagB = 0;
};

}  // namespace fwtest
