#include "tools/testhost/device_session.h"

#include <cstdlib>
#include <stdexcept>

namespace testhost {

const char kDeviceOptionsUsage[] =
    "[--lib L] [--model 0-5] [--address A] [--port P] [--user U] [--password W] [--url CHANNEL] [--seconds S]";

bool ParseDeviceOption(const std::string& k, const std::string& v, DeviceOptions* o) {
    if (k == "--lib") o->lib = v;
    else if (k == "--model") o->model = std::atoi(v.c_str());
    else if (k == "--address") o->address = v;
    else if (k == "--port") o->port = std::atoi(v.c_str());
    else if (k == "--user") o->user = v;
    else if (k == "--password") o->password = v;
    else if (k == "--url") o->url = v;
    else if (k == "--seconds") o->seconds = std::atof(v.c_str());
    else return false;
    return true;
}

DeviceSession::DeviceSession(const DeviceOptions& o)
    : plugin_(PluginPath(o.lib.empty() ? "libhalvex_plugin.so" : o.lib)), start_(std::chrono::steady_clock::now()) {
    if (o.model < 0 || o.model > 5) throw std::runtime_error("model must be 0 to 5");
    const PluginApi& a = api();
    unsigned char first = 0, models = 0;
    a.registerPlugin(&first, &models);
    using Factory = HalvexDevice (*)(int32_t, const char*, const char*, unsigned short, const char*);
    const Factory factories[] = {a.createDevice_0, a.createDevice_1, a.createDevice_2,
                                 a.createDevice_3, a.createDevice_4, a.createDevice_5};
    dev_ = factories[o.model](1, o.user.c_str(), o.password.c_str(), static_cast<unsigned short>(o.port),
                              o.address.c_str());
    if (dev_ == nullptr) throw std::runtime_error("the factory returned no device");
    if (!o.url.empty()) a.SetUrl(o.url.c_str(), 0, dev_);
    a.UpdateData(dev_);
}

DeviceSession::~DeviceSession() {
    if (dev_ == nullptr) return;
    api().SetToDisconnect(dev_, 0);
    api().Disconnect(dev_, 0);
    api().Quit(dev_);
}

int DeviceSession::ConnectStream(uint32_t idx) {
    int result = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        result = api().Connect(dev_, idx);
        if (result != 13) break;  // another stream of this login is logging in: again
    }
    return result;
}

double DeviceSession::Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

}  // namespace testhost
