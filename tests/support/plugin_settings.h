// The plug-in's installation settings for a simulator's scenario: its application
// identity and the simulator's CA, in a file the plug-in reads at registration.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/devsim_fixture.h"

namespace halvex_test {

// Writes `<workdir>/<name>` and points HALVEX_PLUGIN_CONFIG at it; returns its path.
inline std::string WritePluginSettings(const DevSim& sim, const std::string& scenario,
                                       const std::string& name = "halvex_plugin.conf") {
    const std::string conf = sim.workdir() + "/" + name;
    std::ofstream(conf) << "application_id = " << DevSim::JsonField(scenario, "app_id") << "\n"
                        << "application_key = " << DevSim::JsonField(scenario, "identity_key") << "\n"
                        << "trust_store = " << sim.ca_file() << "\n";
    setenv("HALVEX_PLUGIN_CONFIG", conf.c_str(), 1);
    return conf;
}

}  // namespace halvex_test
