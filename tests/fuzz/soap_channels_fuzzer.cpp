// The channel list (GetAllChannelDetails) as a device may answer it, read through the
// proxy; the input is the HTTP body.
#include "soap_reply_harness.h"

using namespace fuzz_soap;

namespace {

// A missing device adds 0. Each field goes through a Use overload, which reads the bytes behind it
// and not just the pointer.
size_t UseDevice(const ns1__DeviceDetails* d) {
    if (d == nullptr) return 0;
    return Use(d->IPAddresses) + Use(d->MACAddresses) + Use(d->networkNames) + Use(d->manufacturerName) +
           Use(d->familyName) + Use(d->modelName) + Use(d->id) + Use(d->serial) + Use(d->hwVersion) +
           Use(d->swVersion) + Use(d->path) + Use(d->connectState);
}

// A null entry in the channel list adds 1, so it still shows in the total, while a null device
// adds 0. The total has no meaning as a number: it is unsigned, may wrap, and exists only to make
// the reads count.
size_t UseChannel(const ns1__ChannelDetails* c) {
    if (c == nullptr) return 1;
    size_t sum = Use(c->id) + Use(c->name) + Use(c->ptzDomeId) + Use(c->assocIds) + UseDevice(c->ipDevice) +
                 static_cast<size_t>(c->channelState);
    // The video, audio and property lists are each optional and may each hold null entries, so the
    // list and then the entry are tested before a field is touched.
    if (c->video != nullptr) {
        for (const ns1__VideoDetails* v : c->video->VideoDetails) {
            if (v == nullptr) continue;
            sum += Use(v->encoderId) + Use(v->codec) + Use(v->codecPrvData) + Use(v->profile) +
                   static_cast<size_t>(v->width) + static_cast<size_t>(v->height);
        }
    }
    if (c->audio != nullptr) {
        for (const ns1__AudioDetails* a : c->audio->AudioDetails) {
            if (a == nullptr) continue;
            sum += Use(a->encoderId) + Use(a->codec) + Use(a->codecPrvData) + static_cast<size_t>(a->channels);
        }
    }
    if (c->properties != nullptr) {
        for (const ns1__SimpleParameter* p : c->properties->SimpleParameters) {
            if (p != nullptr) sum += Use(p->name) + Use(p->value);
        }
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReplyProxy reply(data, size);
    _ns1__GetAllChannelDetails request;
    _ns1__GetAllChannelDetailsResponse response;
    // On failure the response may be only partly filled, so just the fault is read.
    if (reply.proxy.GetAllChannelDetails(&request, &response) != SOAP_OK) {
        UseFault(reply.proxy);
        return 0;
    }
    size_t sum = 0;
    if (response.GetAllChannelDetailsResult != nullptr) {
        for (const ns1__ChannelDetails* c : response.GetAllChannelDetailsResult->ChannelDetails) sum += UseChannel(c);
    }
    Keep(sum);
    return 0;
}
