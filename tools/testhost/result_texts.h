// Texts the test host prints: the plug-in's result texts and a model's name.
#pragma once

#include <string>

#include "tools/testhost/plugin_host.h"

namespace testhost {

// The text of a result code as the host's table spells it (0 to 15; 16 an import runs).
inline const char* ResultText(int result) {
    static const char* const texts[] = {"Succesfull", "Invalid Data", "Not Implemented", "Not Connectd",
                                        "Internal Error", "Camera Error", "Invalid Message", "Communication Error",
                                        "Too Many Clients", "Connection Refused", "Communication Error with  ZRQ",
                                        "Wrong Username or Password", "Wrong Username or Password for ZRQ auth",
                                        "Connecting other Channel", "Protocol error", "PTZ waiting for a second move"};
    if (result == 16) return "an import is already running";
    return result >= 0 && result <= 15 ? texts[result] : "?";
}

// The name the plug-in gives model 0 to 5.
inline std::string ModelName(const PluginApi& api, int model) {
    using ModelFn = int32_t (*)(char*, int32_t);
    const ModelFn names[] = {api.GetDeviceModel_0, api.GetDeviceModel_1, api.GetDeviceModel_2,
                             api.GetDeviceModel_3, api.GetDeviceModel_4, api.GetDeviceModel_5};
    char name[64] = {};
    if (model >= 0 && model <= 5) names[model](name, sizeof name);
    return name;
}

}  // namespace testhost
