#include "tools/testhost/events_mode.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/testhost/device_session.h"

namespace testhost {
namespace {

struct SwitchRequest {
    int index = 0;
    int value = 0;
    double at = 0;  // seconds after the connect
};

struct EventsHost {
    const DeviceSession* session = nullptr;
    std::mutex mutex;
    std::atomic<int> alarms{0}, alarmStates{0}, aux{0}, auxStates{0}, configs{0};

    void Line(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

void EventsHost::Line(const char* fmt, ...) {
    std::lock_guard<std::mutex> lock(mutex);
    std::printf("  [%7.3f s] ", session->Elapsed());
    va_list args;
    va_start(args, fmt);
    std::vprintf(fmt, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

EventsHost* Self(void* a) { return static_cast<EventsHost*>(a); }

void HALVEX_STDCALL OnAlarm(void*, int32_t id, int32_t present, const char* text, int32_t state, int32_t kind,
                            void* a) {
    ++Self(a)->alarms;
    Self(a)->Line("alarm %s: id %d \"%s\" state %d kind %d", present ? "added" : "removed", id, text ? text : "",
                  state, kind);
}

void HALVEX_STDCALL OnAlarmState(void*, int32_t state, int32_t id, int32_t kind, int32_t, int32_t, int32_t,
                                 void* a) {
    ++Self(a)->alarmStates;
    Self(a)->Line("alarm state: id %d %s (kind %d)", id, state ? "on" : "off", kind);
}

void HALVEX_STDCALL OnAux(void*, int32_t id, int32_t present, const char* text, int32_t state, void* a) {
    ++Self(a)->aux;
    Self(a)->Line("switch %s: index %d \"%s\" state %d", present ? "added" : "removed", id, text ? text : "", state);
}

void HALVEX_STDCALL OnAuxState(void*, int32_t state, int32_t id, void* a) {
    ++Self(a)->auxStates;
    Self(a)->Line("switch state: index %d %s", id, state ? "on" : "off");
}

void HALVEX_STDCALL OnConfig(void*, const char* text, void* a) {
    ++Self(a)->configs;
    Self(a)->Line("configuration changed: %s", text ? text : "");
}

// "INDEX=VALUE@SECONDS".
bool ParseSwitch(const std::string& text, SwitchRequest* r) {
    const size_t eq = text.find('='), at = text.find('@');
    if (eq == std::string::npos || at == std::string::npos || at < eq) return false;
    r->index = std::atoi(text.substr(0, eq).c_str());
    r->value = std::atoi(text.substr(eq + 1, at - eq - 1).c_str());
    r->at = std::atof(text.substr(at + 1).c_str());
    return true;
}

}  // namespace

int RunEvents(int argc, char** argv) {
    DeviceOptions o;
    std::vector<SwitchRequest> switches;
    bool ok = true;
    for (int i = 0; i + 1 < argc && ok; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        SwitchRequest r;
        if (k == "--switch" && ParseSwitch(v, &r)) switches.push_back(r);
        else ok = ParseDeviceOption(k, v, &o);
    }
    if (!ok || argc % 2 != 0) {
        std::fprintf(stderr, "usage: halvex_testhost events %s [--switch INDEX=VALUE@SECONDS]...\n",
                     kDeviceOptionsUsage);
        return 2;
    }
    try {
        EventsHost host;  // outlives the session, whose end may still call back
        DeviceSession session(o);
        host.session = &session;
        const PluginApi& api = session.api();
        HalvexDevice dev = session.device();
        api.SetAlarmClbk(&OnAlarm, &OnAlarmState, &host, nullptr, dev);
        api.SetAuxClbk(&OnAux, &OnAuxState, &host, nullptr, dev);
        api.SetConfigChangedClbk(&OnConfig, &host, nullptr, dev);
        api.SetMotionEnabled(1, dev);
        api.SetIOEnabled(1, dev);
        const int result = session.ConnectFirstStream();
        host.Line("Connect(stream 0) = %d", result);
        if (result != 0) return 1;
        for (const SwitchRequest& r : switches) {
            while (session.Elapsed() < r.at) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const int set = api.SetAuxValue(r.index, r.value, dev);
            host.Line("SetAuxValue(index %d, %d) = %d", r.index, r.value, set);
        }
        while (session.Elapsed() < o.seconds) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> lock(host.mutex);
        std::printf("  callbacks: %d alarm, %d alarm state, %d switch, %d switch state, %d configuration changed\n",
                    host.alarms.load(), host.alarmStates.load(), host.aux.load(), host.auxStates.load(),
                    host.configs.load());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "events: %s\n", e.what());
        return 1;
    }
}

}  // namespace testhost
