// The alarm sources (GetAlarmSources) as a device may answer them, read through the
// proxy; the input is the HTTP body.
#include "soap_reply_harness.h"

using namespace fuzz_soap;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReplyProxy reply(data, size);
    _ns1__GetAlarmSources request;
    _ns1__GetAlarmSourcesResponse response;
    if (reply.proxy.GetAlarmSources(&request, &response) != SOAP_OK) {
        UseFault(reply.proxy);
        return 0;
    }
    size_t sum = 0;
    if (response.GetAlarmSourcesResult != nullptr) {
        for (const ns1__AlarmSource* a : response.GetAlarmSourcesResult->AlarmSource) {
            if (a == nullptr) continue;
            sum += Use(a->id) + Use(a->type) + Use(a->name) + Use(a->assocIds) + Use(a->state) + Use(a->extState);
        }
    }
    Keep(sum);
    return 0;
}
