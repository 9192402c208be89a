// The C++ fixture against the real simulator: start, readiness, control
// endpoint, request log and a clean stop.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/devsim_fixture.h"

namespace {

using halvex_test::DevSim;

class DevSimFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DevSim::InNetworkNamespace()) GTEST_SKIP() << "needs tools/devsim/netns-run";
  }
};

TEST_F(DevSimFixtureTest, StartsServesAndStopsCleanly) {
  DevSim sim;
  ASSERT_TRUE(sim.StartFile(DevSim::DefaultScenarioPath())) << sim.error();
  EXPECT_TRUE(std::filesystem::exists(sim.ca_file()));
  std::string body;
  ASSERT_EQ(sim.Get("/status", &body), 200);
  EXPECT_EQ(DevSim::JsonField(body, "ca_file"), sim.ca_file());

  std::string info;
  ASSERT_EQ(DevSim::HttpRequest("127.0.0.10", 8443, "GET", "/info", "", &info), 200);
  EXPECT_NE(info.find("system.interface.httpsPort: 443\r\n"), std::string::npos);
  auto log = sim.WaitForLog("cam1", {{"path", "/info"}, {"tls", "false"}});
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(DevSim::JsonField(log[0], "method"), "GET");
  EXPECT_EQ(DevSim::JsonField(log[0], "status"), "200");

  std::string workdir = sim.workdir();
  EXPECT_TRUE(sim.Stop());
  EXPECT_FALSE(sim.running());
  EXPECT_EQ(DevSim::HttpRequest("127.0.0.10", 8443, "GET", "/info", "", &info, std::chrono::seconds(2)), 0);
  EXPECT_FALSE(std::filesystem::exists(workdir));
}

TEST_F(DevSimFixtureTest, ControlEndpointChangesTheDevice) {
  DevSim sim;
  ASSERT_TRUE(sim.StartFile(DevSim::DefaultScenarioPath())) << sim.error();
  ASSERT_TRUE(sim.SetFaults("cam1", "{\"info\": \"drop\"}"));
  std::string info;
  EXPECT_EQ(DevSim::HttpRequest("127.0.0.10", 8443, "GET", "/info", "", &info, std::chrono::seconds(3)), 0);
  ASSERT_TRUE(sim.ClearFaults("cam1"));
  EXPECT_EQ(DevSim::HttpRequest("127.0.0.10", 8443, "GET", "/info", "", &info), 200);

  long before = sim.LastLogSeq();
  EXPECT_EQ(DevSim::HttpRequest("127.0.0.10", 80, "GET", "/nothing", "", &info), 404);
  auto log = sim.WaitForLog("cam1", {{"status", "404"}}, 1, std::chrono::seconds(5), before);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(DevSim::JsonField(log[0], "path"), "/nothing");

  ASSERT_TRUE(sim.QueueEvent("cam1", "alarm.state", "motion.1", "on"));
  ASSERT_TRUE(sim.SetState("cam1", "{\"switches\": [{\"id\": \"relay.9\", \"name\": \"Gate\", \"state\": \"on\"}]}"));
  ASSERT_TRUE(sim.ExpireSessions("cam1"));
  std::string snap = sim.DeviceSnapshot("cam1");
  EXPECT_EQ(DevSim::JsonField(snap, "backlog"), "1");
  EXPECT_NE(snap.find("\"relay.9\""), std::string::npos);
  EXPECT_NE(snap.find("\"state\": \"on\""), std::string::npos);
  EXPECT_FALSE(sim.SetFaults("nosuchdevice", "{}"));
}

TEST_F(DevSimFixtureTest, BadScenarioIsReported) {
  DevSim sim;
  EXPECT_FALSE(sim.Start("{\"devices\": [{\"name\": \"x\"}]}", std::chrono::seconds(10)));
  EXPECT_NE(sim.error().find("address"), std::string::npos) << sim.error();
  EXPECT_FALSE(sim.running());
  EXPECT_TRUE(sim.Stop());
}

TEST(DevSimJsonTest, FieldsAndQuoting) {
  std::string j = "{\"a\": \"x\\\"y\", \"n\": 12, \"b\": true, \"z\": null}";
  EXPECT_EQ(DevSim::JsonField(j, "a"), "x\"y");
  EXPECT_EQ(DevSim::JsonField(j, "n"), "12");
  EXPECT_EQ(DevSim::JsonField(j, "b"), "true");
  EXPECT_EQ(DevSim::JsonField(j, "z"), "");
  EXPECT_EQ(DevSim::JsonField(j, "missing"), "");
  EXPECT_EQ(DevSim::JsonQuote("a\"\\\n"), "\"a\\\"\\\\\\n\"");
}

}  // namespace
