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
// a reason in *error; a later call tries the file again.
X509_STORE* AcquireTrustStore(const std::string& file, std::string* error);

// A new store holding the same (already parsed) certificates as the shared store of
// `file`, for a TLS library that writes into the store of its context (libcurl sets
// verification flags on it, and would load any CA file it was given into it); the
// caller owns it. Null as AcquireTrustStore.
X509_STORE* CopyTrustStore(const std::string& file, std::string* error);

// Makes `ctx` trust exactly `store` (it takes a reference of its own) and check the
// peer's certificate chain. False when OpenSSL refuses.
bool TrustOnly(SSL_CTX* ctx, X509_STORE* store);

// Sets the name that the peer's certificate must carry on verification parameters
// (an SSL_CTX's, copied into each connection made from it afterwards, or one
// connection's): an IPv4 or IPv6 literal becomes an IP check, anything else a host
// name check. Clears the name the parameters had before. False for an empty name or
// when OpenSSL refuses.
bool ExpectPeerName(X509_VERIFY_PARAM* param, const std::string& host);

}  // namespace halvex
