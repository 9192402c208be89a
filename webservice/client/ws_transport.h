// Transport settings and guards of a web-service client context.
//
// Every client context gets, once per context life (the constructor, and again after
// reset()):
//  - sends with MSG_NOSIGNAL, so a peer that drops the connection cannot raise SIGPIPE
//    through the engine's own sends;
//  - TLS that verifies the peer's chain and host name against the trust store that the
//    context's owner handed in (SOAP_SSL_DEFAULT); no path turns verification off, and a call to an "https"
//    endpoint re-applies these settings when anything weakened them;
//  - TLS session resumption only within what the session was verified under: the
//    engine's saved session goes to the same host text and port only, and is dropped
//    whenever the TLS context is built anew (a changed trust store included); a resumed
//    connection checks the peer's name again (halvex::CheckResumedSession);
//  - a socket guard: the engine's open and close of the connection are wrapped so that
//    another thread can shut the open connection down (ForceClose) without ever touching
//    a descriptor that the owning thread has closed or that another thread reused;
//  - a well-formedness check of every request: text goes out as it stands (UTF-8 string
//    mode, no re-encoding), so a text that is not UTF-8, or that holds a character XML
//    cannot carry (a control character), would make the envelope ill-formed; the
//    counting pass sees it and the call fails with SOAP_UTF_ERROR before anything is
//    sent.
#pragma once

#include <stdsoap2.h>

#include <string>

namespace halvex_ws {

// What a context's TLS connections trust; the owner of the context hands it in.
struct TlsSettings {
    std::string trustStore;  // PEM file of the trusted CA certificates; empty: the system's bundle
};

// Installs the guard and the transport settings on a context (idempotent); the TLS
// settings follow at the first "https" call. 0 or the engine's error.
int InstallTransport(struct soap* soap);

// Sets the TLS settings of a context (the owning thread; installs the guard when
// needed); the next "https" call applies them. Until a context is given any, it
// trusts the system's CA bundle. 0 or the engine's error.
int SetTlsSettings(struct soap* soap, const TlsSettings& settings);

// Before every "https" call: applies the verifying TLS client settings (the trust
// store of SetTlsSettings) unless exactly these are in place. 0 or the error; a call
// never goes ahead over TLS without them.
int EnsureTls(struct soap* soap);

// Marks the start and the end of one call on the context (the owning thread).
void CallStarted(struct soap* soap);
void CallEnded(struct soap* soap);

// From any thread: shuts down the connection of the call in progress (shutdown with
// SHUT_RDWR; the owning thread still closes it), also during its TLS handshake. A call
// whose TCP connect is still under way is shut down as soon as the connect completes. Returns the result of the shutdown, or 0
// when no connection is open.
int ForceClose(struct soap* soap);

// The descriptor of the connection that the guard knows to be open, or -1 (tests).
int GuardedSocket(struct soap* soap);

// Blocks SIGPIPE for the calling thread while it lives, and discards a SIGPIPE that
// became pending meanwhile (a TLS write to a dropped peer bypasses MSG_NOSIGNAL).
class SigpipeBlock {
public:
    SigpipeBlock();
    ~SigpipeBlock();
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    bool blocked_ = false;       // this object blocked it (it was not blocked before)
    bool was_pending_ = false;   // a SIGPIPE was already pending before: leave it alone
};

}  // namespace halvex_ws
