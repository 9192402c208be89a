// Generated from the device_ws schema by webservice/gen/client_proxy.py. Do not edit.
#include "webservice/DeviceServiceSoapProxy.h"

#include "webservice/client/ws_call.h"

int DeviceServiceSoapProxy::Draw(const char* soap_endpoint_url, const char* soap_action, _ns1__Draw* request, _ns1__DrawResponse* response) {
    struct __ns1__Draw body;
    body.ns1__Draw = request;
    halvex_ws::Call call(this->soap, this->soap_endpoint, soap_endpoint_url, soap_action,
                         HALVEX_WS_SERVICE_NAMESPACE "Draw");
    if (call.begin()) return call.result();
    soap_serialize___ns1__Draw(this->soap, &body);
    if (call.send([](struct soap* soap, const void* b) {
            return soap_out___ns1__Draw(soap, "-ns1:Draw", -1, static_cast<const struct __ns1__Draw*>(b), "");
        }, &body))
        return call.result();
    if (!response) return call.close();
    response->soap_default(this->soap);
    if (call.begin_receive()) return call.result();
    response->soap_get(this->soap, "ns1:DrawResponse", nullptr);
    return call.finish();
}

