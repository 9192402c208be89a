// A proxy that answers from memory: DeviceServiceSoapProxy as the driver builds it (its
// bounds, its transport guard, its generated read path), with the engine's connect,
// send and receive hooks replaced so a call sends nowhere and reads the given bytes
// as the device's reply. No socket is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "webservice/DeviceServiceSoapProxy.h"

namespace fuzz_soap {

class ReplyProxy {
public:
    // `body` follows an HTTP header with the given status (no length: the reply ends
    // where the bytes end, as a closed connection ends it).
    ReplyProxy(const uint8_t* body, size_t size, int status = 200);
    ReplyProxy(const ReplyProxy&) = delete;
    ReplyProxy& operator=(const ReplyProxy&) = delete;

    DeviceServiceSoapProxy proxy;

private:
    static SOAP_SOCKET Open(struct soap* soap, const char* endpoint, const char* host, int port);
    static int Send(struct soap* soap, const char* s, size_t n);
    static size_t Receive(struct soap* soap, char* s, size_t n);
    static int CloseSocket(struct soap* soap, SOAP_SOCKET fd);
    static int Shutdown(struct soap* soap, SOAP_SOCKET fd, int how);
    static int Poll(struct soap* soap);
    static ReplyProxy* Of(struct soap* soap);

    char header_[128];
    size_t headerSize_ = 0;
    const uint8_t* body_;
    size_t bodySize_;
    size_t pos_ = 0;  // across header and body
};

// Read every byte of what the reader kept (the sum keeps the reads).
size_t Use(const std::string& s);
size_t Use(const std::string* s);
size_t Use(const ns1__ArrayOfString* list);
size_t Use(const ns1__GenericValue* value);
void Keep(size_t n);

// Reads the call's fault the way the driver reports one (code, text, detail), so
// every part of a fault the reader kept is used.
void UseFault(DeviceServiceSoapProxy& proxy);

}  // namespace fuzz_soap
