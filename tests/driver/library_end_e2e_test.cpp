// The end of the plug-in as hosts bring it: an unload right after the last Quit, made from
// inside a callback, and an exit() with streams still connected. Each runs in a host
// process of its own (library_end_host) against the simulator; the process must end
// normally, with no crash and no sanitizer report (the sanitizer builds run the same).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/devsim_fixture.h"
#include "support/plugin_settings.h"

namespace {

using halvex_test::DevSim;

struct HostRun {
    int status = -1;
    std::string output;
};

HostRun RunHost(const std::string& args) {
    const char* host = std::getenv("LIBRARY_END_HOST");
    HostRun run;
    if (host == nullptr) return run;
    FILE* pipe = popen((std::string(host) + " " + args + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    run.status = pclose(pipe);
    return run;
}

bool Reported(const std::string& output) {
    for (const char* word : {"Sanitizer", "runtime error", "Segmentation", "Aborted", "terminate called"}) {
        if (output.find(word) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

TEST(LibraryEnd, UnloadAfterAQuitFromInsideAndExitWithStreamsConnectedEndCleanly) {
    if (!DevSim::InNetworkNamespace()) GTEST_SKIP() << "needs netns-run";
    ASSERT_NE(std::getenv("LIBRARY_END_HOST"), nullptr);
    DevSim sim;
    ASSERT_TRUE(sim.StartFile(DevSim::DefaultScenarioPath())) << sim.error();
    halvex_test::WritePluginSettings(sim, DevSim::ReadFile(DevSim::DefaultScenarioPath()));
    ASSERT_TRUE(sim.SetState("cam1", R"({"media": {"ffmpeg": "off", "export_max_frames": 100000}, "max_wait_s": 0.3})"));
    struct Case {
        const char* name;
        const char* args;
        int processes;
    };
    const Case cases[] = {
        {"the last device quit from inside its callback, the library unloaded at once (100 rounds)",
         "quit-inside-unload 100", 1},
        {"exit() with streams, the tick and an import running", "exit-connected", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.processes; ++i) {
            const HostRun run = RunHost(c.args);
            EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
                << "process " << i << ", status " << run.status << ":\n" << run.output;
            EXPECT_FALSE(Reported(run.output)) << "process " << i << ":\n" << run.output;
            EXPECT_NE(run.output.find("ok"), std::string::npos) << run.output;
            if (HasFailure()) return;
        }
    }
}
