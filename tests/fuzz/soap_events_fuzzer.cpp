// The waiting events (GetWaitingEvents) as a device may answer them, read through the
// proxy; the input is the HTTP body.
#include "soap_reply_harness.h"

using namespace fuzz_soap;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reply keeps a pointer to data, not a copy; data stays valid until this function returns.
    ReplyProxy reply(data, size);
    _ns1__GetWaitingEvents request;
    _ns1__GetWaitingEventsResponse response;
    if (reply.proxy.GetWaitingEvents(&request, &response) != SOAP_OK) {
        UseFault(reply.proxy);
        return 0;
    }
    size_t sum = 0;
    // SOAP_OK does not promise a result: with a null pointer the sum stays 0 and Keep stores that.
    if (response.GetWaitingEventsResult != nullptr) {
        for (const ns1__Event* e : response.GetWaitingEventsResult->Event) {
            if (e == nullptr) continue;
            sum += Use(e->name) + Use(e->source) + Use(e->value) + static_cast<size_t>(e->type) +
                   static_cast<size_t>(e->id);
            // The timestamp and the info list are optional; an event with neither still adds its
            // own fields.
            if (e->timestamp != nullptr) sum += static_cast<size_t>(e->timestamp->ticks);
            if (e->info != nullptr) {
                for (const ns1__Pair* p : e->info->Pair) {
                    if (p != nullptr) sum += Use(p->name) + Use(p->value);
                }
            }
        }
    }
    Keep(sum);
    return 0;
}
