// What every TLS connection of the plug-in trusts, and how it checks the peer's name.
//
// The trust store (a PEM file of CA certificates) is read and parsed once per process
// and file, held as one X509_STORE and shared by every TLS context: the web-service
// contexts and every libcurl transfer install it in place of whatever their TLS
// context was going to trust (OpenSSL's default paths, SSL_CERT_FILE/SSL_CERT_DIR,
// libcurl's built-in CA file and directory), so a peer must chain to that store and to
// nothing else.
//
// The peer's name is checked by OpenSSL during the handshake, on the verification
// parameters of the context: an IP address matches only an iPAddress entry of the
// subjectAltName; a host name matches only dNSName entries, a wildcard only as the
// whole left-most label, and the common name only when the certificate has no
// subjectAltName at all.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <string>

namespace halvex {

// The file a configured trust store names: the configured path, or (empty) the
// system's CA bundle as OpenSSL knows it (not the SSL_CERT_FILE override).
std::string TrustStoreFile(const std::string& configured);

// The shared store of `file`, read at its first use; the caller owns one reference
// (X509_STORE_free). Null when the file cannot be read or holds no certificate, with
// a reason in *error ("trust store "<file>" cannot be used: ..."). A file that failed
// is remembered: later calls fail alike without reading it again (and without a word
// of their own) until ReloadTrustStore. Writes nothing to the log: whoever reads the
// settings reports a store that cannot be used, once.
X509_STORE* AcquireTrustStore(const std::string& file, std::string* error);

// As AcquireTrustStore, but a failure remembered for `file` is forgotten first, so the
// file is read again; *reason gets the cause alone (the OpenSSL error or "no
// certificate in it"), without the file's name. For the settings' reader at
// registration.
X509_STORE* ReloadTrustStore(const std::string& file, std::string* reason);

// A second shared store of `file`: the same (already parsed) certificates, with the
// verification flags `flags` set on it, made once per file and flags. For a TLS
// library that sets these flags on the store of its context itself (libcurl sets
// X509_V_FLAG_TRUSTED_FIRST and X509_V_FLAG_PARTIAL_CHAIN): its writes then change
// nothing, and the store of AcquireTrustStore keeps its own flags. The caller owns one
// reference. Null as AcquireTrustStore.
X509_STORE* AcquireFlaggedTrustStore(const std::string& file, unsigned long flags, std::string* error);

// Makes `ctx` trust exactly `store` (it takes a reference of its own) and check the
// peer's certificate chain. False when OpenSSL refuses.
bool TrustOnly(SSL_CTX* ctx, X509_STORE* store);

// TLS session resumption. A client library keeps the sessions it was given and offers
// one again to the same host text and port; OpenSSL then checks nothing of the peer
// again. So every session is bound to a scope: the connections of one owner (a
// device's libcurl requests, one web-service context) under one trust store, with a
// new scope whenever the owner's TLS context or trust store changes. The owner offers
// only sessions of its current scope (SessionScope), and a connection that resumed a
// session of another scope, or whose peer certificate does not carry the name the
// connection expects, fails verification (CheckResumedSession).

// A scope id never handed out before (never 0).
unsigned long long NewSessionScope();

// Makes `scope` the scope of the connections made from `ctx` from now on.
bool SetSessionScope(SSL_CTX* ctx, unsigned long long scope);

// The scope a session was verified in; 0 for none (not yet verified, or not ours).
unsigned long long SessionScope(const SSL_SESSION* session);

// An info callback (the context's own info callback calls it, or it is the context's)
// for the end of every handshake (SSL_CB_HANDSHAKE_DONE) of a connection from a context
// with a scope: a full handshake's session (verified by OpenSSL) gets the connection's
// scope; a resumed one whose session is of another scope, or whose certificate lacks
// the peer name that the connection's verification parameters name, gets a failed
// verification result (X509_V_ERR_APPLICATION_VERIFICATION or the name mismatch),
// which both client libraries check once the handshake returns.
void CheckResumedSession(const SSL* ssl, int where, int ret);

// Sets the name that the peer's certificate must carry on verification parameters
// (an SSL_CTX's, copied into each connection made from it afterwards, or one
// connection's): an IPv4 or IPv6 literal becomes an IP check, anything else a host
// name check. Clears the name the parameters had before. False for an empty name or
// when OpenSSL refuses.
bool ExpectPeerName(X509_VERIFY_PARAM* param, const std::string& host);

}  // namespace halvex
