// What the test host's events and talk modes share: their device options, and a
// session that loads the plug-in, creates the device and connects its first stream.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/testhost/plugin_host.h"

namespace testhost {

struct DeviceOptions {
    std::string lib;
    int model = 3;
    std::string address = "127.0.0.10";
    int port = 0;
    std::string user = "admin";
    std::string password;
    std::string url;
    double seconds = 5;
};

// Takes "--key value" if it is one of the device options; false otherwise.
bool ParseDeviceOption(const std::string& key, const std::string& value, DeviceOptions* o);
extern const char kDeviceOptionsUsage[];

class DeviceSession {
public:
    // Loads and registers the plug-in and creates the device; throws on failure.
    explicit DeviceSession(const DeviceOptions& options);
    ~DeviceSession();  // disconnects and quits the device
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    const PluginApi& api() const { return plugin_.api(); }
    HalvexDevice device() const { return dev_; }
    // Connects stream idx (again while another stream of the login logs in); the result.
    int ConnectStream(uint32_t idx);
    int ConnectFirstStream() { return ConnectStream(0); }
    // Seconds since the session began.
    double Elapsed() const;

private:
    PluginLibrary plugin_;
    HalvexDevice dev_ = nullptr;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace testhost
