// What the driver's end-to-end tests share: one simulator per test program,
// the installation settings pointing at its CA and its identity, libcurl
// initialised, and a compact view of the simulator's request log.
#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/installation_settings.h"
#include "support/devsim_fixture.h"
#include "support/plugin_settings.h"

namespace driver_test {

class SimEnvironment : public ::testing::Environment {
public:
    // `scenarioJson` empty: the default scenario.
    explicit SimEnvironment(std::string scenarioJson = std::string()) : ownScenario_(std::move(scenarioJson)) {}
    static halvex_test::DevSim* sim() { return sim_.get(); }
    static const std::string& scenario() { return scenario_; }

    void SetUp() override {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        if (!halvex_test::DevSim::InNetworkNamespace()) return;
        sim_ = std::make_unique<halvex_test::DevSim>();
        scenario_ = ownScenario_.empty() ? halvex_test::DevSim::ReadFile(halvex_test::DevSim::DefaultScenarioPath())
                                         : ownScenario_;
        if (!sim_->Start(scenario_)) {
            ADD_FAILURE() << "simulator: " << sim_->error();
            sim_.reset();
            return;
        }
        halvex_test::WritePluginSettings(*sim_, scenario_, "plugin.conf");
        LoadInstallationSettings();
    }
    void TearDown() override {
        if (sim_) sim_->Stop();
        sim_.reset();
    }

private:
    std::string ownScenario_;
    static inline std::unique_ptr<halvex_test::DevSim> sim_;
    static inline std::string scenario_;
};

// "entity method path [tls]" for each logged request since `since`.
inline std::vector<std::string> Requests(long since, const std::string& entity = "") {
    std::vector<std::string> out;
    for (const std::string& e : SimEnvironment::sim()->Log(entity, {}, since)) {
        using halvex_test::DevSim;
        if (DevSim::JsonField(e, "media") == "true") {
            out.push_back(DevSim::JsonField(e, "entity") + " MEDIA " + DevSim::JsonField(e, "path"));
            continue;
        }
        std::string line = DevSim::JsonField(e, "entity") + " " + DevSim::JsonField(e, "method") + " " +
                           DevSim::JsonField(e, "path");
        if (DevSim::JsonField(e, "tls") == "false") line += " plain";
        if (!DevSim::JsonField(e, "tls_error").empty()) line = DevSim::JsonField(e, "entity") + " TLS-REFUSED";
        const std::string op = DevSim::JsonField(e, "soap_op");
        if (!op.empty()) line += " " + op;
        out.push_back(line);
    }
    return out;
}

// The requests since `since` once `expected` of them are logged (or after two seconds):
// the simulator logs a refused TLS handshake only when its side of it ends, which can
// come a moment after the client has given up.
inline std::vector<std::string> RequestsWhenLogged(long since, size_t expected, const std::string& entity = "") {
    std::vector<std::string> out = Requests(since, entity);
    for (int i = 0; i < 200 && out.size() < expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        out = Requests(since, entity);
    }
    return out;
}

inline std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : " | ") + l;
    return out;
}

#define REQUIRE_SIM()                                                                           \
    do {                                                                                        \
        if (!::halvex_test::DevSim::InNetworkNamespace()) GTEST_SKIP() << "needs netns-run";    \
        ASSERT_NE(::driver_test::SimEnvironment::sim(), nullptr) << "simulator did not start"; \
    } while (0)

}  // namespace driver_test
