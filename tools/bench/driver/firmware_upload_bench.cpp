// Firmware upload throughput on loopback: the plug-in's upgrade (pieces handed over by
// the host, streamed by the upload thread) against one plain libcurl POST of the same
// bytes from memory to the same simulated endpoint, in the same run.
//
//   tools/devsim/netns-run firmware_upload_bench [image MB] [rounds]
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/curl_util.h"
#include "driver/halvex_models.h"
#include "driver/multipart_head.h"
#include "common/installation_settings.h"
#include "support/devsim_fixture.h"

using Clock = std::chrono::steady_clock;
using halvex_test::DevSim;

namespace {

const char* kScenario = R"({
  "control": {"address": "127.0.0.1", "port": 0},
  "devices": [
    {"name": "raw", "address": "127.0.0.10", "model": "Camera", "signalling_port": 8443,
     "users": {"admin": "secret"}, "media": {"ffmpeg": "off"}},
    {"name": "form", "address": "127.0.0.12", "model": "Camera", "signalling_port": 65535,
     "users": {"admin": "secret"}, "info": {"omit": ["system.details.manufacturer"]}, "media": {"ffmpeg": "off"}}
  ]})";

struct Target {
    const char* name;
    const char* address;
    unsigned short port;
    bool raw;
    const char* what;
};
const Target kTargets[] = {
    {"raw", "127.0.0.10", 8443, true, "bare image, HTTPS"},
    {"form", "127.0.0.12", 0xFFFF, false, "multipart form, plain HTTP"},
};

// The host's side: hands the next piece over inside the request callback.
struct Host {
    CHalvexAnalytic* dev = nullptr;
    const std::string* image = nullptr;
    size_t piece = 0;
    size_t handed = 0;
    std::mutex mutex;
    std::condition_variable done;
    int status = -1;

    void HandOver(int continuation) {
        const size_t n = std::min(piece, image->size() - handed);
        const size_t at = handed;
        handed += n;
        dev->FirmwareUpgrade(image->data() + at, static_cast<int>(n), static_cast<int>(image->size()),
                             handed >= image->size() ? 1 : 0, continuation);
    }
    static void HALVEX_STDCALL OnCode(void*, int32_t code, void* a) {
        auto* h = static_cast<Host*>(a);
        if (code == 0 && h->handed < h->image->size()) {
            h->HandOver(1);
            return;
        }
        std::lock_guard<std::mutex> lock(h->mutex);
        h->status = code;
        h->done.notify_all();
    }
};

// Seconds for one upgrade through the plug-in, or a negative value on failure.
double PluginUpload(const Target& t, const std::string& image, size_t piece) {
    CHalvexAnalytic dev(1, "admin", "secret", t.port, t.address);
    Host host;
    host.dev = &dev;
    host.image = &image;
    host.piece = piece;
    dev.SetFwUploadClbk(&Host::OnCode, &host, nullptr);
    const auto t0 = Clock::now();
    host.HandOver(0);
    std::unique_lock<std::mutex> lock(host.mutex);
    host.done.wait(lock, [&] { return host.status >= 0; });
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return host.status == 0 ? s : -host.status;
}

// Seconds for one POST of the same body straight from memory (no probe, no pieces).
double PlainUpload(const Target& t, const std::string& image) {
    const std::string body = t.raw ? image : FirmwareMultipartHead(t.port) + image + FirmwareMultipartTail();
    const std::string url = t.raw ? std::string("https://") + t.address + "/device/upgrade"
                                  : std::string(t.port == 0xFFFF ? "http://" : "https://") + t.address +
                                        "/setup/upgrade.cgi";
    CurlHandleGuard handle;
    CurlBody reply;
    CurlPrepare(handle.get(), url, &reply, CurlTimeouts{10, 0});
    CurlBasicAuth(handle.get(), "admin", "secret");
    CurlSlist headers(curl_slist_append(nullptr, "Accept: */*"));
    curl_slist_append(headers.get(), t.raw ? "Content-Type: application/octet-stream;" : kFirmwareFormContentType);
    curl_slist_append(headers.get(), "Expect:");
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    const auto t0 = Clock::now();
    const CURLcode code = curl_easy_perform(handle.get());
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return code == CURLE_OK && CurlResponseCode(handle.get()) == 200 ? s : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 32;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (!DevSim::InNetworkNamespace()) {
        std::fprintf(stderr, "run me inside tools/devsim/netns-run\n");
        return 2;
    }
    setenv("HALVEX_SOURCE_DIR", HALVEX_SOURCE_DIR_TEXT, 0);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    DevSim sim;
    if (!sim.Start(kScenario)) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        return 1;
    }
    const std::string conf = sim.workdir() + "/plugin.conf";
    std::ofstream(conf) << "trust_store = " << sim.ca_file() << "\n";
    setenv("HALVEX_PLUGIN_CONFIG", conf.c_str(), 1);
    LoadInstallationSettings();

    std::string image(megabytes << 20, '\0');
    uint32_t x = 12345;
    for (char& c : image) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    const double mb = static_cast<double>(image.size()) / (1 << 20);

    std::printf("image %zu MB, %d rounds each, median MB/s of image\n\n", megabytes, rounds);
    std::printf("| endpoint | pieces | plug-in MB/s | plain POST MB/s | ratio |\n|---|---|---|---|---|\n");
    int failures = 0;
    for (const Target& t : kTargets) {
        for (size_t piece : {size_t{64} << 10, size_t{1} << 20}) {
            std::vector<double> plugin, plain;
            for (int r = 0; r < rounds; ++r) {
                // Alternate, so both see the same load on the machine.
                const double a = PluginUpload(t, image, piece);
                const double b = PlainUpload(t, image);
                if (a <= 0 || b <= 0) {
                    std::fprintf(stderr, "%s: a transfer failed (plug-in %g, plain %g)\n", t.name, a, b);
                    ++failures;
                    continue;
                }
                plugin.push_back(mb / a);
                plain.push_back(mb / b);
            }
            const double p = Median(plugin);
            const double q = Median(plain);
            std::printf("| %s | %zu KB | %.0f | %.0f | %.2f |\n", t.what, piece >> 10, p, q, q > 0 ? p / q : 0);
            std::fflush(stdout);
        }
    }
    sim.Stop();
    return failures == 0 ? 0 : 1;
}
