/*
 * Ties each model's name and resource id to a factory; registration and the numbered exports index
 * the same table.
 */
#include "plugin/model_table.h"

#include "driver/halvex_models.h"

namespace {
template <class Model>
CNetworkCamera* Create(int id, const char* user, const char* password, unsigned short port, const char* address) {
    return new Model(id, user, password, port, address);
}
}  // namespace

// Entry n serves the exports ending in _n, so reordering changes what createDevice_n builds.
const ModelDescriptor kModels[kModelCount] = {
    {"Q7", 103, &Create<CHalvexCamera>},
    {"QTV/8800 Series", 105, &Create<CHalvexQTV>},
    {"4400 Series", 107, &Create<CHalvexQTV>},
    {"Camera", 109, &Create<CHalvexAnalytic>},
    {"PTZ", 110, &Create<CHalvexAnalytic>},
    {"Encoder", 111, &Create<CHalvexAnalyticEnc>},
};
