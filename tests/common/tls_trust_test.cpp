// The peer-name check that every TLS context gets, on certificates made in memory:
// OpenSSL verifies each one against a store holding it, with the name set by
// ExpectPeerName; and the shared store of a file.
#include "common/tls_trust.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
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

// A self-signed certificate with the common name and subjectAltName (none when empty).
Cert MakeCert(const std::string& cn, const std::string& san) {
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
    EVP_PKEY_free(key);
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
    X509_STORE* copy = halvex::CopyTrustStore(file, &error);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, a);
    STACK_OF(X509)* certs = X509_STORE_get1_all_certs(copy);
    ASSERT_EQ(sk_X509_num(certs), 1);
    sk_X509_pop_free(certs, X509_free);
    X509_STORE_free(copy);
    X509_STORE_free(a);
    X509_STORE_free(b);

    std::ofstream(file + ".empty") << "not a certificate\n";
    for (const std::string& bad : {file + ".missing", file + ".empty", std::string()}) {
        error.clear();
        EXPECT_EQ(halvex::AcquireTrustStore(bad, &error), nullptr) << bad;
        EXPECT_NE(error.find("cannot be used"), std::string::npos) << error;
        EXPECT_EQ(halvex::CopyTrustStore(bad, &error), nullptr) << bad;
    }
    X509_VERIFY_PARAM* param = X509_VERIFY_PARAM_new();
    EXPECT_FALSE(halvex::ExpectPeerName(param, ""));
    X509_VERIFY_PARAM_free(param);
    std::remove(file.c_str());
    std::remove((file + ".empty").c_str());
}
