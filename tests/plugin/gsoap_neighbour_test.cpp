// The plug-in in a host process where another module uses gSOAP and came first in the
// process's symbol look-up order: a module loaded RTLD_GLOBAL before the plug-in, or
// the host executable itself, linked -rdynamic (two builds of this file). The other
// module has its own namespace table and hooks (gsoap_neighbour.cpp). The plug-in's SOAP
// calls still use its own: a Connect succeeds, a device's SOAP fault is read as one, and
// none of the other module's hooks is called; the other module keeps its own table.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/devsim_fixture.h"
#include "support/plugin_settings.h"
#include "tools/testhost/plugin_host.h"

namespace {

using HookCalls = int (*)(const char**);
using GetsOwnTable = int (*)();

template <typename T>
T Neighbour(const char* name) {
    return reinterpret_cast<T>(dlsym(RTLD_DEFAULT, name));
}

int HookCallsNow(std::string* last = nullptr) {
    const char* name = "";
    const int n = Neighbour<HookCalls>("halvex_neighbour_hook_calls")(&name);
    if (last != nullptr) *last = name;
    return n;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& what) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(what) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

class GsoapNeighbour : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
#ifdef HALVEX_NEIGHBOUR_MODULE
        // As a host that loads another gSOAP user globally before the plug-in.
        neighbour_ = dlopen(HALVEX_NEIGHBOUR_MODULE, RTLD_NOW | RTLD_GLOBAL);
#endif
    }

    void SetUp() override {
#ifdef HALVEX_NEIGHBOUR_MODULE
        ASSERT_NE(neighbour_, nullptr) << dlerror();
#endif
        // The other module is first: the runtime bound its table to the other module's.
        ASSERT_NE(Neighbour<HookCalls>("halvex_neighbour_hook_calls"), nullptr);
        ASSERT_EQ(Neighbour<GetsOwnTable>("halvex_neighbour_gets_own_table")(), 1);
        if (!halvex_test::DevSim::InNetworkNamespace()) GTEST_SKIP() << "needs netns-run";
        ASSERT_TRUE(sim_.StartFile(halvex_test::DevSim::DefaultScenarioPath())) << sim_.error();
        halvex_test::WritePluginSettings(sim_, halvex_test::DevSim::ReadFile(halvex_test::DevSim::DefaultScenarioPath()));
        plugin_ = std::make_unique<testhost::PluginLibrary>(testhost::PluginPath());
        ASSERT_TRUE(plugin_->missing().empty());
        unsigned char first = 0, models = 0;
        plugin_->api().registerPlugin(&first, &models);
    }

#ifdef HALVEX_NEIGHBOUR_MODULE
    static void* neighbour_;
#endif
    halvex_test::DevSim sim_;
    std::unique_ptr<testhost::PluginLibrary> plugin_;
};
#ifdef HALVEX_NEIGHBOUR_MODULE
void* GsoapNeighbour::neighbour_ = nullptr;
#endif

}  // namespace

TEST_F(GsoapNeighbour, ConnectAndAFaultUseThePluginsOwnTables) {
    const testhost::PluginApi& api = plugin_->api();
    const int before = HookCallsNow();

    // A "Camera": login, the channel list and the live request, each a SOAP call.
    HalvexDevice dev = api.createDevice_3(61, "admin", "secret", 8443, "127.0.0.10");
    ASSERT_NE(dev, nullptr);
    testing::internal::CaptureStdout();
    const int connected = api.Connect(dev, 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(connected, 0) << printed;
    EXPECT_EQ(api.Disconnect(dev, 0), 0);
    api.Quit(dev);

    // The device answers the live request with a SOAP fault: read as the device's fault.
    ASSERT_TRUE(sim_.SetFaults("cam1", R"({"soap": {"CreateLiveRequest": "fault"}})"));
    dev = api.createDevice_3(62, "admin", "secret", 8443, "127.0.0.10");
    ASSERT_NE(dev, nullptr);
    testing::internal::CaptureStdout();
    const int refused = api.Connect(dev, 0);
    const std::string fault_out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(refused, 5) << fault_out;
    const std::vector<std::string> lines = LinesWith(fault_out, "127.0.0.10");
    ASSERT_EQ(lines.size(), 1u) << fault_out;
    EXPECT_NE(lines[0].find("SOAP fault: injected fault on CreateLiveRequest"), std::string::npos) << lines[0];
    api.Disconnect(dev, 0);
    api.Quit(dev);

    std::string last;
    EXPECT_EQ(HookCallsNow(&last), before) << "the plug-in's calls reached the other module's " << last;
    // The other module's own contexts still get its own table from the runtime.
    EXPECT_EQ(Neighbour<GetsOwnTable>("halvex_neighbour_gets_own_table")(), 1);
}
