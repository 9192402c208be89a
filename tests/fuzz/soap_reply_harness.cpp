/*
 * Serves one fixed HTTP reply from memory to the SOAP engine and reads back what the engine made
 * of it. The constructor prints the header, installs the static hooks and stores the object in the
 * engine's user pointer, through which Open and Receive find it again. Open rewinds the position,
 * and Receive then hands out the header followed by the body until both are used up. The body is
 * not copied, so the caller's bytes must outlive the calls. The Use overloads boil parsed values
 * down to a number that ends in a volatile variable.
 */
#include "soap_reply_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fuzz_soap {

namespace {

// Any value the engine takes for an open connection; never a real descriptor, since
// every hook that would touch it is replaced.
constexpr SOAP_SOCKET kFakeSocket = 0x7ffffff0;

// Volatile, so the store has to happen and the compiler cannot drop the sums and the reads behind
// them.
volatile size_t g_sink;

size_t Length(const char* s) { return s != nullptr ? std::strlen(s) : 0; }

}  // namespace

ReplyProxy::ReplyProxy(const uint8_t* body, size_t size, int status) : body_(body), bodySize_(size) {
    // snprintf returns the length the text needs, not what it stored, and Receive trusts that
    // length, so the header must fit header_. With status 500 it is 96 characters, within the 128.
    const int n = std::snprintf(header_, sizeof header_,
                                "HTTP/1.1 %d %s\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\n\r\n",
                                status, status == 200 ? "OK" : "Internal Server Error");
    headerSize_ = n > 0 ? static_cast<size_t>(n) : 0;
    struct soap* soap = proxy.soap;
    // The hooks are plain functions without an object; this pointer is their only way back, so the
    // object must stay at its address.
    soap->user = this;
    // The transport guard wraps open and close again at the start of each call.
    soap->fopen = Open;
    soap->fclosesocket = CloseSocket;
    soap->fshutdownsocket = Shutdown;
    soap->fsend = Send;
    soap->frecv = Receive;
    soap->fpoll = Poll;
    proxy.soap_endpoint = "http://127.0.0.1/device_ws";
}

ReplyProxy* ReplyProxy::Of(struct soap* soap) { return static_cast<ReplyProxy*>(soap->user); }

// The endpoint is ignored. Rewinding here gives each new connection the whole reply from its first
// byte.
SOAP_SOCKET ReplyProxy::Open(struct soap* soap, const char*, const char*, int) {
    Of(soap)->pos_ = 0;
    return kFakeSocket;
}

int ReplyProxy::Send(struct soap*, const char*, size_t) { return SOAP_OK; }

// Returns 0 once the reply is used up, which the engine takes as the end of the connection. With a
// 77-byte header, a 10-byte body and n = 80, the first call copies 77 and then 3 bytes, the second
// the last 7, the third none.
size_t ReplyProxy::Receive(struct soap* soap, char* s, size_t n) {
    ReplyProxy* self = Of(soap);
    size_t done = 0;
    while (done < n && self->pos_ < self->headerSize_ + self->bodySize_) {
        if (self->pos_ < self->headerSize_) {
            const size_t k = std::min(n - done, self->headerSize_ - self->pos_);
            std::memcpy(s + done, self->header_ + self->pos_, k);
            done += k;
            self->pos_ += k;
        } else {
            const size_t at = self->pos_ - self->headerSize_;
            const size_t k = std::min(n - done, self->bodySize_ - at);
            std::memcpy(s + done, self->body_ + at, k);
            done += k;
            self->pos_ += k;
        }
    }
    return done;
}

int ReplyProxy::CloseSocket(struct soap*, SOAP_SOCKET) { return SOAP_OK; }

int ReplyProxy::Shutdown(struct soap*, SOAP_SOCKET, int) { return SOAP_OK; }

int ReplyProxy::Poll(struct soap*) { return SOAP_OK; }

// The size is counted too, so "A" gives 1 + 65 = 66. The cast keeps bytes above 127 from being
// added as negative values.
size_t Use(const std::string& s) {
    size_t sum = s.size();
    for (const char c : s) sum += static_cast<unsigned char>(c);
    return sum;
}

size_t Use(const std::string* s) { return s != nullptr ? Use(*s) : 0; }

size_t Use(const ns1__ArrayOfString* list) {
    if (list == nullptr) return 0;
    size_t sum = list->string.size();
    for (const std::string& s : list->string) sum += Use(s);
    return sum;
}

// The cast of a null pointer yields null, so null falls through to 0; a value of another type
// counts 1 and its content is not read.
size_t Use(const ns1__GenericValue* value) {
    if (const auto* s = dynamic_cast<const ns1__GenericString*>(value)) return Use(s->value);
    return value != nullptr ? 1 : 0;
}

void Keep(size_t n) { g_sink = n; }

void UseFault(DeviceServiceSoapProxy& proxy) {
    struct soap* soap = proxy.soap;
    size_t n = 0;
    // This returns the address of the code pointer, so both the address and the pointer it holds
    // may need a null test; Length does the second.
    const char** code = soap_faultcode(soap);
    if (code != nullptr) n += Length(*code);
    n += Length(proxy.soap_fault_string());
    n += Length(proxy.soap_fault_detail());
    char text[1024];
    n += Length(proxy.soap_sprint_fault(text, sizeof text));
    g_sink = n;
}

}  // namespace fuzz_soap
