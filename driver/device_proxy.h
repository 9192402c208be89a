// Creation and preparation of the device web-service proxies. The main proxy and
// the event proxy are set up here alike: time-outs, the endpoint, the session cookie
// and TLS that verifies the device against the installation's trust store.
#pragma once

#include <string>

class DeviceServiceSoapProxy;

namespace halvex::driver {

struct ProxyTimeouts {
    int receiveSeconds = 0;
    int sendSeconds = 0;
    int connectSeconds = 0;
    int transferSeconds = 0;  // 0: no limit on a whole message
};

// "https://<address><port text>/device_ws/" (the port text carries its own colon).
std::string DeviceServiceEndpoint(const std::string& addressText, const std::string& portText);

// A new proxy with these time-outs for `endpoint`. The proxy keeps a pointer to the
// text: the caller keeps it alive as long as the proxy exists.
DeviceServiceSoapProxy* NewDeviceProxy(const ProxyTimeouts& timeouts, const std::string& endpoint);

// Before a call (the proxy's mutex held): the session cookie as the proxy's only
// cookie, and the installation's trust store as the proxy's TLS settings; every
// "https" call of the transport applies them before it connects.
void PrepareDeviceProxy(DeviceServiceSoapProxy* proxy, const std::string& sessionCookie);

}  // namespace halvex::driver
