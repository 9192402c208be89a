// The test host as a program: loads the plug-in the way a recording server
// does and shows what it offers.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/testhost/events_mode.h"
#include "tools/testhost/import_mode.h"
#include "tools/testhost/live_mode.h"
#include "tools/testhost/plugin_host.h"
#include "tools/testhost/ptz_mode.h"
#include "tools/testhost/talk_mode.h"
#include "tools/testhost/transfer_modes.h"

namespace {

// Prints what registration offers; fails (1) when it is not the six described models.
int ShowPlugin(const testhost::PluginApi& api) {
    unsigned char first = 0;
    unsigned char models = 0;
    int faults = 0;
    std::printf("engine version: %d\n", api.getEngineVersion());
    api.registerPlugin(&first, &models);
    char name[64] = {};
    api.GetDeviceVendor(name, sizeof name);
    std::printf("vendor: %s\n", name);
    std::printf("models: %u\n", models);
    if (models != 6) {
        std::fprintf(stderr, "registerPlugin reported %u models, not 6\n", models);
        ++faults;
    }
    using ModelFn = int32_t (*)(char*, int32_t);
    using DescFn = void (*)(const char**, int32_t*);
    const ModelFn names[] = {api.GetDeviceModel_0, api.GetDeviceModel_1, api.GetDeviceModel_2,
                             api.GetDeviceModel_3, api.GetDeviceModel_4, api.GetDeviceModel_5};
    const DescFn descs[] = {api.GetXmlDesc_0, api.GetXmlDesc_1, api.GetXmlDesc_2,
                            api.GetXmlDesc_3, api.GetXmlDesc_4, api.GetXmlDesc_5};
    static const char kXmlStart[] = "<?xml";
    for (int i = 0; i < 6; ++i) {
        std::memset(name, 0, sizeof name);
        names[i](name, sizeof name);
        const char* text = nullptr;
        int32_t size = 0;
        descs[i](&text, &size);
        std::printf("  model %d: %-16s capability description: %d bytes\n", i, name, size);
        const bool isXml = text != nullptr && size >= static_cast<int32_t>(sizeof kXmlStart - 1) &&
                           std::memcmp(text, kXmlStart, sizeof kXmlStart - 1) == 0;
        if (name[0] == '\0' || !isXml) {
            std::fprintf(stderr, "model %d: %s\n", i, name[0] == '\0' ? "no name" : "no capability description");
            ++faults;
        }
    }
    return faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "live") == 0) return testhost::RunLive(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "config") == 0) return testhost::RunConfig(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "firmware") == 0) return testhost::RunFirmware(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "events") == 0) return testhost::RunEvents(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "talk") == 0) return testhost::RunTalk(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "ptz") == 0) return testhost::RunPtz(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "import") == 0) return testhost::RunImport(argc - 2, argv + 2);
    const std::string lib = testhost::PluginPath(argc > 1 ? argv[1] : "libhalvex_plugin.so");
    try {
        testhost::PluginLibrary plugin(lib);
        if (!plugin.missing().empty()) {
            std::fprintf(stderr, "%zu exports missing, first: %s\n", plugin.missing().size(),
                         plugin.missing().front().c_str());
            return 1;
        }
        return ShowPlugin(plugin.api());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot load %s: %s\n", lib.c_str(), e.what());
        return 1;
    }
}
