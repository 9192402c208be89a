// Connect cost against the device simulator (run it inside tools/devsim/netns-run):
// D "Camera" devices connected from H host threads, each Connect with a fresh login,
// until every Connect has returned with its live stream started; CPU time of each
// Connect on its thread. Beside it, in the same run and against the same simulator, a
// minimal client that makes the same HTTPS requests (the plug-in's first Connect is
// recorded from the simulator's log and replayed: information page, login, identity
// challenge and answer, one SOAP POST per web-service call) with one libcurl handle
// per request; it reads the trust store once too and hands each transfer that one store
// (with the system bundle, a CA file per transfer alone costs it 0.4-1 s of CPU per
// connect). Then, three times, the plug-in's Connect
// beside `openssl s_time -new` against the same device (full handshakes, the peer
// verified against the simulator's CA): CPU per Connect against the CPU of as many
// full handshakes as a Connect makes TLS connections (the simulator resumes sessions
// unless DEVSIM_TLS_RESUMPTION=off).
//
//   connect_bench [devices 64] [host threads 8] [system|one]
//     system: the trust store is the system's CA bundle plus the simulator's CA (as an
//             installation has it); one: the simulator's CA alone.
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/halvex_models.h"
#include "driver/identity.h"
#include "common/installation_settings.h"
#include "support/devsim_fixture.h"

using Clock = std::chrono::steady_clock;
using halvex_test::DevSim;

namespace {

double ThreadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string Address(int i) { return "127.0.0." + std::to_string(10 + i); }

std::string Scenario(int devices, const std::string& appId, const std::string& key) {
    std::ostringstream s;
    s << R"({"app_id": ")" << appId << R"(", "identity_key": ")" << key << R"(", "devices": [)";
    for (int i = 0; i < devices; ++i) {
        s << (i ? "," : "") << R"({"name": "cam)" << i << R"(", "address": ")" << Address(i)
          << R"(", "model": "Camera", "signalling_port": 8443, "https_port": 443, "stream_port": 8081,
              "users": {"admin": "secret"}, "identity": "required",
              "channels": [{"id": "video.1", "name": "Front", "state": "online", "ptz_dome_id": "dome.1",
                            "video": [{"encoder_id": "enc.1", "codec": "h264", "resolution_hint": 4,
                                       "width": 1280, "height": 720, "fps": 25}]}],
              "media": {"ffmpeg": "off"}})";
    }
    s << "]}";
    return s.str();
}

struct Step {
    std::string method, path, query, soapOp;
};

size_t Collect(char* data, size_t size, size_t n, void* out) {
    if (out) static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// One request of the minimal client; the cookie and challenge carried along.
struct MinimalClient {
    MinimalClient(std::string caFile, std::string identityKey, std::string id, bool resumeSessions = false)
        : ca(std::move(caFile)), key(std::move(identityKey)), appId(std::move(id)), resume(resumeSessions) {}
    std::string ca, key, appId;
    bool resume = false;  // TLS sessions shared between the requests to one device
    std::once_flag loaded;
    X509_STORE* store = nullptr;

    // The trust store, read once, with the flags libcurl sets on it already set.
    X509_STORE* Store() {
        std::call_once(loaded, [this] {
            store = X509_STORE_new();
            X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
            if (X509_STORE_load_file(store, ca.c_str()) != 1) {
                X509_STORE_free(store);
                store = nullptr;
            }
        });
        return store;
    }

    static CURLcode InstallStore(CURL*, void* sslContext, void* self) {
        X509_STORE* shared = static_cast<MinimalClient*>(self)->Store();
        if (shared == nullptr) return CURLE_SSL_CACERT_BADFILE;
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), shared);
        return CURLE_OK;
    }

    bool Run(const std::string& address, const std::vector<Step>& steps) {
        std::string cookie, challenge;
        CURLSH* share = nullptr;  // one device's requests run on one thread: no lock callbacks
        if (resume) {
            share = curl_share_init();
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        }
        struct ShareGuard {
            CURLSH* s;
            ~ShareGuard() {
                if (s) curl_share_cleanup(s);
            }
        } shareGuard{share};
        for (const Step& st : steps) {
            CURL* c = curl_easy_init();
            if (share) curl_easy_setopt(c, CURLOPT_SHARE, share);
            std::string headers, body;
            std::string url = "https://" + address + (st.path == "/info" ? ":8443" : "") + st.path;
            std::string post;
            curl_slist* list = nullptr;
            if (st.path == "/tokens/identity") {
                url += "?app_id=" + appId;
                if (!challenge.empty()) {
                    std::string answer;
                    ComputeIdentityAnswer(key, challenge, &answer);
                    char* e = curl_easy_escape(c, answer.c_str(), static_cast<int>(answer.size()));
                    url += std::string("&app_id_response=") + e;
                    curl_free(e);
                }
            }
            curl_easy_setopt(c, CURLOPT_URL, url.c_str());
            curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
            curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
            curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, this);
            curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &MinimalClient::InstallStore);
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
            curl_easy_setopt(c, CURLOPT_TIMEOUT, 15L);
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
            curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Collect);
            curl_easy_setopt(c, CURLOPT_HEADERDATA, &headers);
            if (cookie.empty()) {
                curl_easy_setopt(c, CURLOPT_USERPWD, "admin:secret");
            } else {
                curl_easy_setopt(c, CURLOPT_COOKIE, cookie.c_str());
            }
            if (!st.soapOp.empty()) {
                post = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
                       "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "xmlns:ns1=\"urn:halvex:device_ws\"><SOAP-ENV:Body><ns1:" +
                       st.soapOp + "></ns1:" + st.soapOp + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
                list = curl_slist_append(list, "Content-Type: text/xml; charset=utf-8");
                list = curl_slist_append(list, ("SOAPAction: \"urn:halvex:device_ws" + st.soapOp + "\"").c_str());
                curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
                curl_easy_setopt(c, CURLOPT_POSTFIELDS, post.c_str());
            }
            const CURLcode rc = curl_easy_perform(c);
            curl_slist_free_all(list);
            curl_easy_cleanup(c);
            if (rc != CURLE_OK) return false;
            const size_t at = headers.find("HXSESSION=");
            if (at != std::string::npos) cookie = headers.substr(at, headers.find_first_of(";\r\n", at) - at);
            const size_t ch = headers.find("X-app-id-challenge: ");
            if (ch != std::string::npos) challenge = headers.substr(ch + 20, headers.find_first_of("\r\n", ch) - ch - 20);
        }
        return true;
    }
};

struct Figures {
    double wall = 0;
    std::vector<double> cpuMs;
    int failed = 0;
};

template <typename Fn>
Figures RunThreads(int devices, int threads, Fn fn) {
    Figures f;
    std::mutex m;
    std::atomic<int> next{0};
    const auto t0 = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (int i; (i = next++) < devices;) {
                const double c0 = ThreadCpuSeconds();
                const bool ok = fn(i);
                const double cpu = (ThreadCpuSeconds() - c0) * 1e3;
                std::lock_guard<std::mutex> lock(m);
                f.cpuMs.push_back(cpu);
                if (!ok) ++f.failed;
            }
        });
    }
    for (auto& t : pool) t.join();
    f.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    std::sort(f.cpuMs.begin(), f.cpuMs.end());
    return f;
}

// CPU time of one full TLS handshake with the device at `hostPort`, as `openssl s_time
// -new` measures it in `seconds` (the children's whole CPU time over their
// connections), with `parallel` of them at once; 0 when they could not run.
double FullHandshakeCpuMs(const std::string& hostPort, const std::string& caFile, int seconds, int parallel) {
    const std::string time = std::to_string(seconds);
    const char* argv[] = {"openssl", "s_time", "-connect", hostPort.c_str(), "-new", "-time", time.c_str(),
                          "-CAfile", caFile.c_str(), "-verify", "2", nullptr};
    struct Child {
        pid_t pid = -1;
        int out = -1;
    };
    std::vector<Child> children(static_cast<size_t>(parallel));
    for (Child& child : children) {
        int out[2];
        if (pipe(out) != 0) return 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawnp(&child.pid, "openssl", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
            child.pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        child.out = out[0];
    }
    long connections = 0;
    double cpu = 0;
    bool ok = true;
    for (Child& child : children) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(child.out, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
        close(child.out);
        int status = 0;
        rusage usage{};
        if (child.pid < 0 || wait4(child.pid, &status, 0, &usage) != child.pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            ok = false;
            continue;
        }
        // "<n> connections in <t>s; ..." (the first line of its summary).
        const size_t at = text.find(" connections in ");
        if (at == std::string::npos) {
            ok = false;
            continue;
        }
        size_t start = text.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        connections += std::atol(text.c_str() + start);
        cpu += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    if (!ok || connections <= 0) return 0;
    return cpu * 1e3 / static_cast<double>(connections);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Print(const char* what, const Figures& f) {
    std::printf("%-28s all done in %6.2f s; CPU per connect median %6.1f ms, p90 %6.1f ms%s\n", what, f.wall,
                f.cpuMs[f.cpuMs.size() / 2], f.cpuMs[f.cpuMs.size() * 9 / 10],
                f.failed ? (" (" + std::to_string(f.failed) + " FAILED)").c_str() : "");
}

}  // namespace

int main(int argc, char** argv) {
    const int devices = argc > 1 ? std::atoi(argv[1]) : 64;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
    const std::string store = argc > 3 ? argv[3] : "system";
    if (!DevSim::InNetworkNamespace()) {
        std::fprintf(stderr, "run inside tools/devsim/netns-run\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string base = DevSim::ReadFile(DevSim::DefaultScenarioPath());
    const std::string appId = DevSim::JsonField(base, "app_id");
    const std::string key = DevSim::JsonField(base, "identity_key");
    DevSim sim;
    if (!sim.Start(Scenario(devices, appId, key))) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        return 1;
    }
    std::string trust = sim.ca_file();
    if (store == "system") {
        trust = sim.workdir() + "/bundle.pem";
        std::ofstream(trust) << DevSim::ReadFile("/etc/ssl/certs/ca-certificates.crt") << DevSim::ReadFile(sim.ca_file());
    }
    const std::string conf = sim.workdir() + "/plugin.conf";
    std::ofstream(conf) << "application_id = " << appId << "\napplication_key = " << key << "\ntrust_store = " << trust
                        << "\n";
    setenv("HALVEX_PLUGIN_CONFIG", conf.c_str(), 1);
    LoadInstallationSettings();

    std::vector<std::unique_ptr<CHalvexAnalytic>> cams(devices);
    auto connect = [&](int i) {
        cams[i] = std::make_unique<CHalvexAnalytic>(i + 1, "admin", "secret", 8443, Address(i).c_str());
        boost::lock_guard<boost::mutex> lock(cams[i]->m_mutex);
        return cams[i]->Connect(0) == 0;
    };
    auto disconnectAll = [&] {
        for (auto& cam : cams) {
            if (!cam) continue;
            boost::lock_guard<boost::mutex> lock(cam->m_mutex);
            cam->DeviceDisconnect();
        }
        for (auto& cam : cams) cam.reset();
    };

    // The requests of one Connect, as the simulator saw them.
    const long since = sim.LastLogSeq();
    if (!connect(0)) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    std::vector<Step> steps;
    for (const std::string& e : sim.Log("cam0", {}, since)) {
        if (DevSim::JsonField(e, "tls") != "true" || DevSim::JsonField(e, "media") == "true") continue;
        steps.push_back({DevSim::JsonField(e, "method"), DevSim::JsonField(e, "path"), DevSim::JsonField(e, "query"),
                         DevSim::JsonField(e, "soap_op")});
    }
    disconnectAll();
    std::printf("%d devices, %d host threads, trust store %s; %zu HTTPS requests per connect\n", devices, threads,
                store.c_str(), steps.size());

    MinimalClient minimal{trust, key, appId};
    MinimalClient resumed{trust, key, appId, true};
    for (int round = 0; round < 2; ++round) {  // the two sides in alternating order
        for (int side = 0; side < 2; ++side) {
            if ((side + round) % 2 == 0) {
                Print("plug-in Connect", RunThreads(devices, threads, connect));
                disconnectAll();
            } else {
                Print("minimal client", RunThreads(devices, threads, [&](int i) {
                          return minimal.Run(Address(i), steps);
                      }));
            }
        }
    }
    // What TLS session reuse between the requests to one device saves the minimal client.
    Print("minimal client, resumed", RunThreads(devices, threads, [&](int i) { return resumed.Run(Address(i), steps); }));
    Print("minimal client", RunThreads(devices, threads, [&](int i) { return minimal.Run(Address(i), steps); }));

    // The plug-in's Connect against full handshakes with the same device, three times:
    // one s_time alone, and as many at once as Connects run at once (the same load).
    const double handshakes = static_cast<double>(steps.size());
    std::printf("simulator resumes TLS sessions: %s\n", sim.ResumesTlsSessions() ? "yes" : "no");
    std::vector<double> ratios, parallelRatios;
    for (int round = 0; round < 3; ++round) {
        const Figures f = RunThreads(devices, threads, connect);
        disconnectAll();
        const double alone = FullHandshakeCpuMs(Address(0) + ":443", sim.ca_file(), 3, 1);
        const double parallel = FullHandshakeCpuMs(Address(0) + ":443", sim.ca_file(), 3, threads);
        Print("plug-in Connect", f);
        const double median = f.cpuMs[f.cpuMs.size() / 2];
        ratios.push_back(alone > 0 ? median / (alone * handshakes) : 0);
        parallelRatios.push_back(parallel > 0 ? median / (parallel * handshakes) : 0);
        std::printf("  %zu full handshakes (openssl s_time -new): %6.1f ms CPU alone, %6.1f ms with %d at once; "
                    "CPU per Connect / that: %.2f, %.2f\n",
                    steps.size(), alone * handshakes, parallel * handshakes, threads, ratios.back(),
                    parallelRatios.back());
    }
    std::printf("CPU per Connect / %zu full handshakes, median of three runs: %.2f (s_time alone), %.2f (%d at once)\n",
                steps.size(), Median(ratios), Median(parallelRatios), threads);
    return 0;
}
