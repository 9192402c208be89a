// The peer-name check that every TLS context gets, on certificates made in memory:
// OpenSSL verifies each one against a store holding it, with the name set by
// ExpectPeerName; the shared store of a file; and the scope check of a resumed TLS
// session, over connections joined in memory.
#include "common/tls_trust.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct CertDeleter {
    void operator()(X509* c) const { X509_free(c); }
};
using Cert = std::unique_ptr<X509, CertDeleter>;

// A self-signed certificate with the common name and subjectAltName (none when empty);
// its key goes to *keyOut when asked for.
Cert MakeCert(const std::string& cn, const std::string& san, EVP_PKEY** keyOut = nullptr) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* c = X509_new();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    X509_gmtime_adj(X509_getm_notBefore(c), -60);
    X509_gmtime_adj(X509_getm_notAfter(c), 3600);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(c, name);
    X509_set_pubkey(c, key);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, c, c, nullptr, nullptr, 0);
    if (!san.empty()) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san.c_str());
        X509_add_ext(c, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(c, key, EVP_sha256());
    if (keyOut != nullptr) {
        *keyOut = key;
    } else {
        EVP_PKEY_free(key);
    }
    return Cert(c);
}

// Verifies the certificate, trusted as its own anchor, for the peer name `host`.
bool Accepts(X509* cert, const std::string& host) {
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, cert);
    SSL_CTX* ssl = SSL_CTX_new(TLS_client_method());
    EXPECT_TRUE(halvex::TrustOnly(ssl, store));
    X509_STORE_free(store);
    EXPECT_TRUE(halvex::ExpectPeerName(SSL_CTX_get0_param(ssl), host));
    X509_STORE_CTX* vctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(vctx, SSL_CTX_get_cert_store(ssl), cert, nullptr);
    X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(vctx), SSL_CTX_get0_param(ssl));
    const bool ok = X509_verify_cert(vctx) == 1;
    X509_STORE_CTX_free(vctx);
    SSL_CTX_free(ssl);
    return ok;
}

}  // namespace

TEST(TlsTrust, PeerNamesAsRfc6125Says) {
    const struct {
        const char* cn;
        const char* san;
        const char* host;
        bool accepted;
    } cases[] = {
        {"127.0.0.10", "IP:127.0.0.10", "127.0.0.10", true},
        {"127.0.0.1", "IP:127.0.0.2", "127.0.0.1", false},      // the common name is ignored beside a SAN
        {"other", "IP:127.0.0.10", "127.0.0.10", true},
        {"127.0.0.10", "DNS:127.0.0.10", "127.0.0.10", false},  // an address matches only an IP entry
        {"127.0.0.10", "", "127.0.0.10", false},
        {"cam", "IP:::1", "[::1]", true},
        {"cam", "DNS:cam.example.test", "cam.example.test", true},
        {"cam", "IP:127.0.0.10", "localhost", false},           // a name matches only a DNS entry
        {"cam.example.test", "DNS:other.example.test", "cam.example.test", false},
        {"cam.example.test", "", "cam.example.test", true},      // no SAN: the common name
        {"x", "DNS:*.example.test", "cam.example.test", true},
        {"x", "DNS:*.example.test", "a.cam.example.test", false},  // one label only
        {"x", "DNS:*.example.test", "example.test", false},
        {"x", "DNS:ca*.example.test", "cam.example.test", false},  // no partial wildcards
        {"x", "DNS:cam.*.test", "cam.example.test", false},        // left-most label only
    };
    for (const auto& c : cases) {
        Cert cert = MakeCert(c.cn, c.san);
        ASSERT_NE(cert, nullptr);
        EXPECT_EQ(Accepts(cert.get(), c.host), c.accepted) << c.cn << " / " << c.san << " for " << c.host;
    }
}

TEST(TlsTrust, OneStorePerFileAndClearFailures) {
    Cert cert = MakeCert("ca", "");
    const std::string file = "/tmp/tls_trust_test_" + std::to_string(getpid()) + ".pem";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    PEM_write_X509(f, cert.get());
    std::fclose(f);
    std::string error;
    X509_STORE* a = halvex::AcquireTrustStore(file, &error);
    X509_STORE* b = halvex::AcquireTrustStore(file, &error);
    ASSERT_NE(a, nullptr) << error;
    EXPECT_EQ(a, b);  // read once, shared
    // A second store of the same certificates with flags of its own, made once per flags.
    const unsigned long flags = X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN;
    X509_STORE* flagged = halvex::AcquireFlaggedTrustStore(file, flags, &error);
    ASSERT_NE(flagged, nullptr);
    EXPECT_NE(flagged, a);
    X509_STORE* again = halvex::AcquireFlaggedTrustStore(file, flags, &error);
    EXPECT_EQ(again, flagged);
    X509_STORE_free(again);
    EXPECT_EQ(X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(flagged)) & flags, flags);
    EXPECT_EQ(X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(a)) & flags, 0u);
    STACK_OF(X509)* certs = X509_STORE_get1_all_certs(flagged);
    ASSERT_EQ(sk_X509_num(certs), 1);
    sk_X509_pop_free(certs, X509_free);
    X509_STORE_free(flagged);
    X509_STORE_free(a);
    X509_STORE_free(b);

    std::ofstream(file + ".empty") << "not a certificate\n";
    for (const std::string& bad : {file + ".missing", file + ".empty", std::string()}) {
        error.clear();
        EXPECT_EQ(halvex::AcquireTrustStore(bad, &error), nullptr) << bad;
        EXPECT_NE(error.find("cannot be used"), std::string::npos) << error;
        EXPECT_EQ(halvex::AcquireFlaggedTrustStore(bad, X509_V_FLAG_PARTIAL_CHAIN, &error), nullptr) << bad;
    }
    X509_VERIFY_PARAM* param = X509_VERIFY_PARAM_new();
    EXPECT_FALSE(halvex::ExpectPeerName(param, ""));
    X509_VERIFY_PARAM_free(param);
    std::remove(file.c_str());
    std::remove((file + ".empty").c_str());
}

// A file that cannot be used is remembered: later look-ups fail alike, write nothing and
// do not read it again, until the settings' reader loads it again.
TEST(TlsTrust, AFailedStoreIsRememberedUntilReloaded) {
    Cert cert = MakeCert("ca", "");
    const std::string file = "/tmp/tls_trust_test_later_" + std::to_string(getpid()) + ".pem";
    std::remove(file.c_str());
    std::string error;
    std::string reason;
    testing::internal::CaptureStdout();
    EXPECT_EQ(halvex::ReloadTrustStore(file, &reason), nullptr);
    EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;
    EXPECT_EQ(reason.find(file), std::string::npos) << "the reason alone, without the file: " << reason;
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    PEM_write_X509(f, cert.get());
    std::fclose(f);
    for (int i = 0; i < 3; ++i) {
        error.clear();
        EXPECT_EQ(halvex::AcquireTrustStore(file, &error), nullptr);
        EXPECT_EQ(error, "trust store \"" + file + "\" cannot be used: " + reason);
        EXPECT_EQ(halvex::AcquireFlaggedTrustStore(file, X509_V_FLAG_PARTIAL_CHAIN, &error), nullptr);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    X509_STORE* store = halvex::ReloadTrustStore(file, &reason);
    ASSERT_NE(store, nullptr);
    X509_STORE* again = halvex::AcquireTrustStore(file, &error);
    EXPECT_EQ(again, store);
    X509_STORE_free(again);
    X509_STORE_free(store);
    std::remove(file.c_str());
}

namespace {

// Runs the handshake of a client and a server connection joined by a memory pair, then
// passes one byte from the server to the client. True when both went through.
bool Handshake(SSL* client, SSL* server) {
    BIO* clientEnd = nullptr;
    BIO* serverEnd = nullptr;
    BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0);
    SSL_set_bio(client, clientEnd, clientEnd);
    SSL_set_bio(server, serverEnd, serverEnd);
    SSL_set_connect_state(client);
    SSL_set_accept_state(server);
    bool clientDone = false, serverDone = false;
    for (int round = 0; round < 20 && !(clientDone && serverDone); ++round) {
        for (SSL* ssl : {client, server}) {
            bool& done = ssl == client ? clientDone : serverDone;
            if (done) continue;
            const int r = SSL_do_handshake(ssl);
            if (r == 1) {
                done = true;
            } else if (SSL_get_error(ssl, r) != SSL_ERROR_WANT_READ && SSL_get_error(ssl, r) != SSL_ERROR_WANT_WRITE) {
                return false;
            }
        }
    }
    // One byte from the server: the client takes in the session tickets before it.
    char byte = 'x';
    return clientDone && serverDone && SSL_write(server, &byte, 1) == 1 && SSL_read(client, &byte, 1) == 1;
}

}  // namespace

// A session resumes only in the scope it was verified in, and the peer name is checked
// again on resumption: a client context of another scope, or a connection expecting
// another name, gets a failed verification result although the server resumed.
TEST(TlsTrust, AResumedSessionIsCheckedAgainstItsScopeAndThePeerName) {
    EVP_PKEY* key = nullptr;
    Cert cert = MakeCert("device", "IP:127.0.0.10", &key);
    SSL_CTX* serverCtx = SSL_CTX_new(TLS_server_method());
    ASSERT_EQ(SSL_CTX_use_certificate(serverCtx, cert.get()), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey(serverCtx, key), 1);
    EVP_PKEY_free(key);
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, cert.get());
    auto clientContext = [&] {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        EXPECT_TRUE(halvex::TrustOnly(ctx, store));
        EXPECT_TRUE(halvex::SetSessionScope(ctx, halvex::NewSessionScope()));
        SSL_CTX_set_info_callback(ctx, &halvex::CheckResumedSession);
        return ctx;
    };
    SSL_CTX* own = clientContext();
    SSL_CTX* other = clientContext();
    // Connects from `ctx` expecting `name`, offering `offered`; the verification result.
    auto connect = [&](SSL_CTX* ctx, const char* name, SSL_SESSION* offered, bool* reused, SSL_SESSION** saved) {
        SSL* client = SSL_new(ctx);
        SSL* server = SSL_new(serverCtx);
        EXPECT_TRUE(halvex::ExpectPeerName(SSL_get0_param(client), name));
        if (offered != nullptr) SSL_set_session(client, offered);
        EXPECT_TRUE(Handshake(client, server));
        *reused = SSL_session_reused(client) == 1;
        const long result = SSL_get_verify_result(client);
        if (saved != nullptr) *saved = SSL_get1_session(client);
        SSL_shutdown(client);  // a connection freed without it leaves its session unresumable
        SSL_free(client);
        SSL_free(server);
        return result;
    };
    bool reused = true;
    SSL_SESSION* session = nullptr;
    ASSERT_EQ(connect(own, "127.0.0.10", nullptr, &reused, &session), X509_V_OK);
    EXPECT_FALSE(reused);
    ASSERT_NE(session, nullptr);
    EXPECT_NE(halvex::SessionScope(session), 0u);
    EXPECT_EQ(SSL_SESSION_is_resumable(session), 1);
    const struct {
        const char* name;
        SSL_CTX* ctx;
        const char* peer;
        long result;
    } cases[] = {
        {"own scope", own, "127.0.0.10", X509_V_OK},
        {"another scope", other, "127.0.0.10", X509_V_ERR_APPLICATION_VERIFICATION},
        {"another peer name", own, "127.0.0.11", X509_V_ERR_IP_ADDRESS_MISMATCH},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(connect(c.ctx, c.peer, session, &reused, nullptr), c.result) << c.name;
        EXPECT_TRUE(reused) << c.name;  // the server resumed: only the check refuses it
    }
    SSL_SESSION_free(session);
    SSL_CTX_free(own);
    SSL_CTX_free(other);
    SSL_CTX_free(serverCtx);
    X509_STORE_free(store);
}
