// A host with large thread-local data: glibc takes the process's static thread-local
// storage out of every new thread's stack, so the plug-in's threads must ask for their
// own need plus that. The live stream's reader (64 KB of its own) starts all the same.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/devsim_fixture.h"
#include "support/plugin_settings.h"
#include "tools/testhost/plugin_host.h"
#include "support/wait_for.h"

// The host's own thread-local data: part of the static block of every thread.
__attribute__((used)) thread_local unsigned char hostThreadData[64 * 1024];

namespace {

using Clock = std::chrono::steady_clock;
using halvex_test::WaitFor;

}  // namespace

TEST(HostWithLargeThreadLocalData, LiveStreamConnectsAndDeliversVideo) {
    if (!halvex_test::DevSim::InNetworkNamespace()) GTEST_SKIP() << "needs netns-run";
    volatile unsigned char* data = hostThreadData;
    data[0] = 1;  // the host uses it
    halvex_test::DevSim sim;
    ASSERT_TRUE(sim.StartFile(halvex_test::DevSim::DefaultScenarioPath())) << sim.error();
    const std::string scenario = halvex_test::DevSim::ReadFile(halvex_test::DevSim::DefaultScenarioPath());
    halvex_test::WritePluginSettings(sim, scenario);

    testhost::PluginLibrary plugin(testhost::PluginPath());
    ASSERT_TRUE(plugin.missing().empty());
    const testhost::PluginApi& api = plugin.api();
    unsigned char first = 0, models = 0;
    api.registerPlugin(&first, &models);

    HalvexDevice dev = api.createDevice_3(6, "admin", "secret", 8443, "127.0.0.10");  // "Camera": a tick thread too
    ASSERT_NE(dev, nullptr);
    testhost::Recorder rec;
    rec.Attach(api, dev);
    ASSERT_EQ(api.Connect(dev, 0), 0);
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> l(rec.mutex);
        return rec.video.size() >= 5;
    }));
    EXPECT_EQ(api.IsConnected(dev, 0), 1);
    EXPECT_EQ(api.Disconnect(dev, 0), 0);
    api.Quit(dev);
}
