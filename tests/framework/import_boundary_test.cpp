// An import driven through the plug-in's exports, as a host drives it, on a test
// device that supplies the clock, open and read steps a driver would.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "framework_fakes.h"
#include "tools/testhost/plugin_host.h"

namespace {

using namespace std::chrono_literals;

class ImportThroughExports : public ::testing::Test {
protected:
    void SetUp() override {
        lib = std::make_unique<testhost::PluginLibrary>(testhost::PluginPath());
        ASSERT_TRUE(lib->missing().empty());
        cam = new fwtest::TestCamera();
        cam->m_importSupported = true;
        cam->deviceTime = fwtest::kBaseFileTime;
        recorder.Attach(lib->api(), cam);
    }
    void TearDown() override {
        if (cam != nullptr) lib->api().Quit(cam);
        EXPECT_EQ(recorder.badContext.load(), 0);
    }
    std::vector<testhost::Notice> WaitForStatus(int status, std::chrono::milliseconds limit = 5s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            auto statuses = recorder.NoticesOf("importStatus");
            for (const auto& n : statuses) {
                if (n.values.size() == 2 && n.values[1] == status) return statuses;
            }
            std::this_thread::sleep_for(5ms);
        }
        return recorder.NoticesOf("importStatus");
    }
    const testhost::PluginApi& api() { return lib->api(); }

    std::unique_ptr<testhost::PluginLibrary> lib;
    fwtest::TestCamera* cam = nullptr;
    testhost::Recorder recorder;
};

TEST_F(ImportThroughExports, StartThrottleAndAbort) {
    {
        std::lock_guard<std::mutex> lock(cam->scriptMutex);
        cam->reads = {{12, 1000}};
        cam->repeatLastRead = true;  // an endless export
    }
    const uint64_t end = fwtest::kBaseFileTime;
    const uint64_t start = end - 600 * fwtest::kSecond;
    EXPECT_EQ(api().StartImport(31, 0, start, end, 1 << 30, 0, cam), 0);
    EXPECT_EQ(api().StartImport(32, 0, start, end, 1 << 30, 0, cam), 16);  // one import at a time
    EXPECT_EQ(api().SetImportBandwidth(99, 10, cam), 1);                     // no such import
    EXPECT_EQ(api().SetImportBandwidth(31, 1 << 29, cam), 0);
    auto started = WaitForStatus(11);
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.front().values, (std::vector<int64_t>{31, 11}));
    EXPECT_EQ(api().AbortImport(99, cam), 1);
    EXPECT_EQ(api().AbortImport(31, cam), 0);
    auto statuses = WaitForStatus(4);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().values, (std::vector<int64_t>{31, 4}));
    EXPECT_EQ(statuses.back().text, "Abort requested");
}

TEST_F(ImportThroughExports, QuitEndsARunningImport) {
    {
        std::lock_guard<std::mutex> lock(cam->scriptMutex);
        cam->reads = {{12, 100}};
        cam->repeatLastRead = true;
    }
    const uint64_t end = fwtest::kBaseFileTime;
    ASSERT_EQ(api().StartImport(5, 0, end - 60 * fwtest::kSecond, end, 1 << 30, 0, cam), 0);
    ASSERT_FALSE(WaitForStatus(11).empty());
    api().Quit(cam);  // must stop the import thread before the object goes
    cam = nullptr;
}

}  // namespace
