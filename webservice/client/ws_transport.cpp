#include "webservice/client/ws_transport.h"

#include "common/tls_trust.h"

#include <pthread.h>
#include <strings.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace halvex_ws {
namespace {

const char kGuardId[] = "halvex-transport-guard";

// Per-context state, owned by the context as plug-in data (freed by soap_done).
struct Guard {
    std::mutex mutex;              // guards socket, in_call and abort, and every close
    SOAP_SOCKET socket = SOAP_INVALID_SOCKET;  // open connection of the current call
    bool in_call = false;
    bool abort = false;            // force-close came while the call was still connecting
    SOAP_SOCKET (*open)(struct soap*, const char*, const char*, int) = nullptr;
    int (*close_socket)(struct soap*, SOAP_SOCKET) = nullptr;
    int (*prepare_send)(struct soap*, const char*, size_t) = nullptr;  // hook that was there
    // Well-formedness check of the counted envelope (the owning thread only).
    int utf8_need = 0;             // continuation bytes still expected
    unsigned long utf8_cp = 0, utf8_min = 0;
    int ref_state = 0;             // 0 none, 1 "&", 2 "&#", 3 "&#x", 4 hex digits
    unsigned long ref_value = 0;
    bool bad_text = false;
    std::string trust_store;       // the trust store the owner asked for (empty: the system's)
    std::string trust_file;        // the trust store the TLS context was built with
    X509_STORE* store = nullptr;   // the shared store installed then (the TLS context holds it)
    int (*verify)(int, X509_STORE_CTX*) = nullptr;  // the engine's verify callback then
    unsigned long long session_scope = 0;  // the TLS sessions of that context (halvex::SessionScope)
    bool connect_failed = false;   // the last connection failed: the session saved after it is not offered
    bool tls_ready = false;
};

Guard* find(struct soap* soap) { return static_cast<Guard*>(soap_lookup_plugin(soap, kGuardId)); }

void delete_guard(struct soap*, struct soap_plugin* p) {
    delete static_cast<Guard*>(p->data);
    p->data = nullptr;
}

int create_guard(struct soap* soap, struct soap_plugin* p, void*) {
    Guard* g = new (std::nothrow) Guard;
    if (!g) return soap->error = SOAP_EOM;
    p->id = kGuardId;
    p->data = g;
    p->fcopy = nullptr;
    p->fdelete = delete_guard;
    return SOAP_OK;
}

bool is_https(const char* endpoint) { return endpoint && strncasecmp(endpoint, "https:", 6) == 0; }

// The engine keeps the session of the context's last TLS connection and offers it to
// the next connection to the same host text and port. It is offered only while it is
// of the context's current scope: verified by this context, under the trust store in
// force; any other is dropped first.
void drop_session(struct soap* soap) {
    if (soap->session) SSL_SESSION_free(soap->session);
    soap->session = nullptr;
    soap->session_host[0] = '\0';
    soap->session_port = 0;
}

void keep_only_own_session(struct soap* soap, const Guard* g) {
    if (soap->session && (g->connect_failed || g->session_scope == 0 ||
                          halvex::SessionScope(soap->session) != g->session_scope))
        drop_session(soap);
}

// The engine's connect (TCP, then TLS for "https"). A TLS connection is made only with
// the verifying settings in place and the peer's name (the endpoint's host) set on the
// context's verification parameters, which each new connection copies. The connection
// becomes visible to ForceClose when its TLS handshake starts (on_tls_state), else when
// the engine returns it; a force-close that came earlier shuts it down at that point.
SOAP_SOCKET guarded_open(struct soap* soap, const char* endpoint, const char* host, int port) {
    Guard* g = find(soap);
    if (!g || !g->open) return SOAP_INVALID_SOCKET;
    if (is_https(endpoint)) {
        if (EnsureTls(soap) != SOAP_OK) return SOAP_INVALID_SOCKET;
        if (!halvex::ExpectPeerName(SSL_CTX_get0_param(soap->ctx), host ? host : "")) {
            soap_set_sender_error(soap, "SSL/TLS error", "no peer name to check the certificate against",
                                  SOAP_SSL_ERROR);
            return SOAP_INVALID_SOCKET;
        }
        keep_only_own_session(soap, g);
    }
    SOAP_SOCKET fd = g->open(soap, endpoint, host, port);
    g->connect_failed = !soap_valid_socket(fd);
    std::lock_guard<std::mutex> lock(g->mutex);
    g->socket = fd;  // invalid when the connect failed (the engine closed what it opened)
    if (soap_valid_socket(fd) && g->abort) ::shutdown(fd, SHUT_RDWR);
    return fd;
}

// Every close of a descriptor by the engine: under the guard, so ForceClose never
// shuts down a number that was closed (and perhaps reused) meanwhile.
int guarded_close(struct soap* soap, SOAP_SOCKET fd) {
    Guard* g = find(soap);
    if (!g) return ::close(fd) ? errno : SOAP_OK;
    std::lock_guard<std::mutex> lock(g->mutex);
    if (fd == g->socket) g->socket = SOAP_INVALID_SOCKET;
    return g->close_socket ? g->close_socket(soap, fd) : (::close(fd) ? errno : SOAP_OK);
}

// XML 1.0 allows these characters only (tab, LF, CR, then U+0020 upwards without
// the surrogates, U+FFFE and U+FFFF).
bool xml_char(unsigned long c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Checks bytes of the envelope as the counting pass produces them: every byte sequence
// must be UTF-8 of an XML character, and so must every character reference that the
// text writer produced ("&#x1;" for a control character is not XML).
void check_bytes(Guard* g, const unsigned char* s, size_t n) {
    for (size_t i = 0; i < n && !g->bad_text; ++i) {
        const unsigned char c = s[i];
        if (g->utf8_need) {
            if ((c & 0xC0) != 0x80) {
                g->bad_text = true;
                break;
            }
            g->utf8_cp = (g->utf8_cp << 6) | (c & 0x3F);
            if (--g->utf8_need == 0 && (g->utf8_cp < g->utf8_min || !xml_char(g->utf8_cp))) g->bad_text = true;
            continue;
        }
        if (c >= 0x80) {
            if (c >= 0xC2 && c <= 0xDF) {
                g->utf8_need = 1, g->utf8_cp = c & 0x1F, g->utf8_min = 0x80;
            } else if (c >= 0xE0 && c <= 0xEF) {
                g->utf8_need = 2, g->utf8_cp = c & 0x0F, g->utf8_min = 0x800;
            } else if (c >= 0xF0 && c <= 0xF4) {
                g->utf8_need = 3, g->utf8_cp = c & 0x07, g->utf8_min = 0x10000;
            } else {
                g->bad_text = true;
            }
            g->ref_state = 0;
            continue;
        }
        if (c < 0x20 && !xml_char(c)) {
            g->bad_text = true;
            break;
        }
        switch (g->ref_state) {
            case 1:
                g->ref_state = c == '#' ? 2 : 0;
                break;
            case 2:
                g->ref_state = c == 'x' ? 3 : 0;
                g->ref_value = 0;
                break;
            case 3:
            case 4:
                if (std::isxdigit(c)) {
                    g->ref_value = g->ref_value * 16 + static_cast<unsigned long>(std::isdigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
                    if (g->ref_value > 0x10FFFF) g->ref_value = 0x110000;
                    g->ref_state = 4;
                } else {
                    if (g->ref_state == 4 && c == ';' && !xml_char(g->ref_value)) g->bad_text = true;
                    g->ref_state = 0;
                }
                break;
            default:
                break;
        }
        if (c == '&') g->ref_state = 1;
    }
}

// Sees every byte of the counting pass, before anything is sent.
int check_outgoing(struct soap* soap, const char* s, size_t n) {
    Guard* g = find(soap);
    if (!g) return SOAP_OK;
    if (soap->mode & SOAP_IO_LENGTH) {
        check_bytes(g, reinterpret_cast<const unsigned char*>(s), n);
        if (g->bad_text) return SOAP_UTF_ERROR;
    }
    return g->prepare_send ? g->prepare_send(soap, s, n) : SOAP_OK;
}

std::once_flag g_ssl_once;
int g_guard_index = -1;  // ex-data slot of a TLS context: the Guard of its soap context

// Runs in the owning thread as the TLS handshake starts, inside the engine's connect:
// from here on ForceClose can shut the connection down (a stalled handshake too). As
// the handshake ends, a resumed session is checked as halvex::CheckResumedSession says.
void on_tls_state(const SSL* ssl, int where, int ret) {
    halvex::CheckResumedSession(ssl, where, ret);
    if (!(where & SSL_CB_HANDSHAKE_START) || g_guard_index < 0) return;
    Guard* g = static_cast<Guard*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), g_guard_index));
    int fd = SSL_get_fd(ssl);
    if (!g || fd < 0) return;
    std::lock_guard<std::mutex> lock(g->mutex);
    g->socket = fd;
    if (g->abort) ::shutdown(fd, SHUT_RDWR);
}

// The trust store of a context: the one its owner named, else the system's CA bundle
// as OpenSSL knows it (on Debian a link to /etc/ssl/certs/ca-certificates.crt).
std::string trust_store(const Guard* g) { return halvex::TrustStoreFile(g->trust_store); }

int apply_tls(struct soap* soap, Guard* g) {
    std::call_once(g_ssl_once, [] {
        soap_ssl_init();
        g_guard_index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    });
    g->tls_ready = false;
    g->store = nullptr;
    // A new TLS context (or trust store) begins a new scope: no earlier session is offered.
    g->session_scope = 0;
    drop_session(soap);
    g->trust_file = trust_store(g);
    std::string error;
    X509_STORE* store = halvex::AcquireTrustStore(g->trust_file, &error);
    if (!store) return soap_set_sender_error(soap, "SSL/TLS error", error.c_str(), SOAP_SSL_ERROR);
    // A context that loads no CA file and none of OpenSSL's default paths (which would
    // also honour SSL_CERT_FILE and SSL_CERT_DIR); the shared store is all it trusts.
    const int err = soap_ssl_client_context(soap, SOAP_SSL_DEFAULT | SOAP_SSL_NO_DEFAULT_CA_PATH, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    const bool trusted = !err && halvex::TrustOnly(soap->ctx, store);
    X509_STORE_free(store);  // the TLS context holds its own reference
    if (!trusted) return soap->error ? soap->error : (soap->error = SOAP_SSL_ERROR);
    g->store = store;
    g->verify = soap->fsslverify;
    const unsigned long long scope = halvex::NewSessionScope();
    if (halvex::SetSessionScope(soap->ctx, scope)) g->session_scope = scope;  // else no session is offered
    if (soap->ctx && g_guard_index >= 0) {
        SSL_CTX_set_ex_data(soap->ctx, g_guard_index, g);
        SSL_CTX_set_info_callback(soap->ctx, on_tls_state);
    }
    g->tls_ready = true;
    return SOAP_OK;
}

}  // namespace

int InstallTransport(struct soap* soap) {
    Guard* g = find(soap);
    if (!g) {
        if (soap_register_plugin_arg(soap, create_guard, nullptr)) return soap->error;
        g = find(soap);
        if (!g) return soap->error = SOAP_PLUGIN_ERROR;
    }
    if (soap->fopen != guarded_open) {
        g->open = soap->fopen;
        soap->fopen = guarded_open;
    }
    if (soap->fclosesocket != guarded_close) {
        g->close_socket = soap->fclosesocket;
        soap->fclosesocket = guarded_close;
    }
    if (soap->fpreparesend != check_outgoing) {
        g->prepare_send = soap->fpreparesend;
        soap->fpreparesend = check_outgoing;
    }
    soap->socket_flags = MSG_NOSIGNAL;
    // A context built anew (construction, reset) gets a fresh verifying TLS context at
    // its first "https" call (EnsureTls).
    g->tls_ready = false;
    return SOAP_OK;
}

int SetTlsSettings(struct soap* soap, const TlsSettings& settings) {
    Guard* g = find(soap);
    if (!g) {
        int err = InstallTransport(soap);
        if (err) return err;
        g = find(soap);
    }
    g->trust_store = settings.trustStore;  // EnsureTls sees the change and rebuilds the TLS context
    return SOAP_OK;
}

int EnsureTls(struct soap* soap) {
    Guard* g = find(soap);
    if (!g) {
        int err = InstallTransport(soap);
        if (err) return err;
        g = find(soap);
    }
    // The engine adds protocol and client bits to the flags on its own; what matters is
    // that the server must authenticate and that nothing relaxes the checks.
    const unsigned short flags = soap->ssl_flags;
    const bool verifying = (flags & SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION) &&
                           !(flags & (SOAP_SSL_SKIP_HOST_CHECK | SOAP_SSL_ALLOW_EXPIRED_CERTIFICATE));
    if (g->tls_ready && soap->ctx && verifying && soap->fsslverify == g->verify && !soap->cafile && !soap->capath &&
        SSL_CTX_get_cert_store(soap->ctx) == g->store && g->trust_file == trust_store(g))
        return SOAP_OK;
    // Something changed the settings: build a fresh, verifying TLS context.
    if (soap->ctx) {
        SSL_CTX_free(soap->ctx);
        soap->ctx = nullptr;
    }
    return apply_tls(soap, g);
}

void CallStarted(struct soap* soap) {
    Guard* g = find(soap);
    if (!g) return;
    if (soap->fopen != guarded_open || soap->fclosesocket != guarded_close || soap->fpreparesend != check_outgoing)
        InstallTransport(soap);
    g->utf8_need = 0;
    g->ref_state = 0;
    g->bad_text = false;
    soap->socket_flags = MSG_NOSIGNAL;
    std::lock_guard<std::mutex> lock(g->mutex);
    g->in_call = true;
    g->abort = false;
}

void CallEnded(struct soap* soap) {
    Guard* g = find(soap);
    if (!g) return;
    std::lock_guard<std::mutex> lock(g->mutex);
    g->in_call = false;
    g->abort = false;
}

int ForceClose(struct soap* soap) {
    if (!soap) return 0;
    Guard* g = find(soap);
    if (!g) return 0;
    std::lock_guard<std::mutex> lock(g->mutex);
    if (soap_valid_socket(g->socket)) return ::shutdown(g->socket, SHUT_RDWR) ? errno : 0;
    if (g->in_call) g->abort = true;
    return 0;
}

int GuardedSocket(struct soap* soap) {
    Guard* g = find(soap);
    if (!g) return -1;
    std::lock_guard<std::mutex> lock(g->mutex);
    return soap_valid_socket(g->socket) ? static_cast<int>(g->socket) : -1;
}

SigpipeBlock::SigpipeBlock() {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (pthread_sigmask(SIG_BLOCK, &pipe, &old) != 0) return;
    if (sigismember(&old, SIGPIPE)) return;  // already blocked by the caller: nothing to undo
    blocked_ = true;
    sigset_t pending;
    if (sigpending(&pending) == 0) was_pending_ = sigismember(&pending, SIGPIPE) == 1;
}

SigpipeBlock::~SigpipeBlock() {
    if (!blocked_) return;
    if (!was_pending_) {
        sigset_t pending;
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const struct timespec zero = {0, 0};
            while (sigtimedwait(&pipe, nullptr, &zero) == -1 && errno == EINTR) {
            }
        }
    }
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

}  // namespace halvex_ws
