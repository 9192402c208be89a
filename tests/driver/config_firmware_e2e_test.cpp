// Configuration export and upload and the firmware upgrade against the simulator: three
// cameras, one taking the bare image (its information page names the manufacturer), one
// reached over plain HTTP (signalling port 0xFFFF) and one taking the form over HTTPS.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <atomic>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver_env.h"
#include "driver/firmware_status.h"
#include "driver/halvex_models.h"
#include "driver/multipart_head.h"
#include "upload_reply_rows.h"

using driver_test::Join;
using driver_test::Requests;
using driver_test::SimEnvironment;
using halvex_test::DevSim;
using Clock = std::chrono::steady_clock;

namespace {

std::string Scenario() {
    const std::string base = DevSim::ReadFile(DevSim::DefaultScenarioPath());
    return R"({"app_id": ")" + DevSim::JsonField(base, "app_id") + R"(", "identity_key": ")" +
           DevSim::JsonField(base, "identity_key") + R"(",
  "control": {"address": "127.0.0.1", "port": 0},
  "devices": [
    {"name": "cam1", "address": "127.0.0.10", "model": "Camera", "signalling_port": 8443,
     "users": {"admin": "secret"}, "config": {"hash": "cfg-0001", "hash_in": "header"}},
    {"name": "cam2", "address": "127.0.0.12", "model": "Camera", "signalling_port": 65535,
     "users": {"admin": "secret"}, "info": {"omit": ["system.details.manufacturer"]}},
    {"name": "cam3", "address": "127.0.0.13", "model": "PTZ", "signalling_port": 8443,
     "users": {"admin": "secret"}, "info": {"omit": ["system.details.manufacturer"]}}
  ]})";
}

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new SimEnvironment(Scenario()));

DevSim& Sim() { return *SimEnvironment::sim(); }

struct Cam {
    const char* name;
    const char* address;
    unsigned short port;
};
const Cam kRaw{"cam1", "127.0.0.10", 8443};
const Cam kPlainHttp{"cam2", "127.0.0.12", 0xFFFF};
const Cam kForm{"cam3", "127.0.0.13", 8443};

std::unique_ptr<CHalvexAnalytic> Device(const Cam& cam, const char* password = "secret") {
    return std::make_unique<CHalvexAnalytic>(7, "admin", password, cam.port, cam.address);
}

std::string Sha256(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    char hex[2 * SHA256_DIGEST_LENGTH + 1];
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// Bytes that show any misplaced or repeated piece.
std::string Image(size_t size, unsigned seed) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : out) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// The first form part of an upload the simulator logged.
std::string PartOf(const std::string& entry) {
    const size_t at = entry.find("\"parts\":");
    return at == std::string::npos ? std::string() : entry.substr(at);
}

void SetConfig(const char* device, const std::string& configJson) {
    ASSERT_TRUE(Sim().SetState(device, R"({"config": )" + configJson + "}"));
}

// ---------------------------------------------------------------- configuration

struct Export {
    int result = -1;
    std::string data;
    std::string hash;
    int size = -1;
};

Export RunExport(CHalvexAnalytic& dev, unsigned capacity = 4096, const char* expected = nullptr,
                 unsigned hashCapacity = 64) {
    Export e;
    std::vector<char> buffer(capacity + 1, '#');
    std::vector<char> hash(hashCapacity + 1, '#');
    hash[hashCapacity] = '\0';
    e.result = dev.GetConfiguration(buffer.data(), capacity, &e.size, expected, hash.data(), hashCapacity);
    if (e.size >= 0) e.data.assign(buffer.data(), static_cast<size_t>(e.size));
    EXPECT_EQ(buffer[e.size >= 0 ? static_cast<size_t>(e.size) : 0], '#') << "wrote past the body";
    e.hash = hash.data();
    return e;
}

TEST(ConfigExport, HashFromHeaderBodyOrStoredTextAndLogout) {
    REQUIRE_SIM();
    struct Case {
        const char* name;
        const char* config;
        const char* stored;
        const char* hash;
        const char* body;
    };
    const Case cases[] = {
        {"x-hash header", R"({"hash_in": "header", "hash": "1234", "text": "<config/>"})", "", "1234", "<config/>"},
        {"x-hash without its blank", R"({"hash_in": "raw", "header_line": "x-hash:1234", "text": "<c/>"})", "", "234",
         "<c/>"},
        {"body line ended by LF", R"({"hash_in": "none", "text": "Configuration id: 77\n<config/>\r\n"})", "", "77",
         "Configuration id: 77\n<config/>\r\n"},
        {"neither, nothing stored", R"({"hash_in": "none", "text": "<config/>"})", "", "", "<config/>"},
        {"neither, stored text", R"({"hash_in": "none", "text": "<config/>"})", "known-5", "known-5", "<config/>"},
        // The session cookie follows an empty x-hash line: it is not the hash.
        {"empty x-hash before the session cookie", R"({"hash_in": "raw", "header_line": "x-hash:", "text": "<c/>"})",
         "known-5", "known-5", "<c/>"},
        {"empty x-hash, body line", R"({"hash_in": "raw", "header_line": "x-hash:", "text": "Configuration id: 8\r\n"})",
         "", "8", "Configuration id: 8\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetConfig("cam1", c.config);
        auto dev = Device(kRaw);
        dev->m_lastConfig = c.stored;
        const long since = Sim().LastLogSeq();
        const Export e = RunExport(*dev);
        EXPECT_EQ(e.result, 0);
        EXPECT_EQ(e.data, c.body);
        EXPECT_EQ(e.hash, c.hash);
        // The session the export opened is closed again at the device.
        EXPECT_EQ(Join(Requests(since, "cam1")), "cam1 GET /setup/dynamic.cgi | cam1 GET /Logout");
        const auto logout = Sim().Log("cam1", {{"path", "/Logout"}}, since);
        ASSERT_EQ(logout.size(), 1u);
        EXPECT_EQ(DevSim::JsonField(logout[0], "session_ok"), "true");
    }
}

TEST(ConfigExport, SchemeBySignallingPortAndUploadAlwaysOverHttps) {
    REQUIRE_SIM();
    auto plain = Device(kPlainHttp);
    const long since = Sim().LastLogSeq();
    EXPECT_EQ(RunExport(*plain).result, 0);
    EXPECT_EQ(plain->SendConfiguration("<config/>", 9), 0);
    auto tls = Device(kForm);
    EXPECT_EQ(RunExport(*tls).result, 0);
    EXPECT_EQ(Join(Requests(since)),
              "cam2 GET /setup/dynamic.cgi plain | cam2 GET /Logout | cam2 POST /setup/cfgupload.cgi | "
              "cam3 GET /setup/dynamic.cgi | cam3 GET /Logout");
}

TEST(ConfigExport, BodyMustLeaveOneByteOfCapacity) {
    REQUIRE_SIM();
    const std::string text(100, 'c');
    SetConfig("cam1", R"({"hash_in": "header", "hash": "h-1", "text": ")" + text + "\"}");
    auto dev = Device(kRaw);
    const long since = Sim().LastLogSeq();
    const Export exact = RunExport(*dev, 100);
    EXPECT_EQ(exact.result, 1);
    EXPECT_EQ(exact.size, -1);
    EXPECT_EQ(exact.hash, std::string(64, '#'));  // nothing written
    const Export fits = RunExport(*dev, 101);
    EXPECT_EQ(fits.result, 0);
    EXPECT_EQ(fits.size, 100);
    EXPECT_EQ(fits.data, text);
    EXPECT_EQ(fits.hash, "h-1");
    // A refused body is not logged out (nothing was taken from it).
    EXPECT_EQ(Join(Requests(since, "cam1")),
              "cam1 GET /setup/dynamic.cgi | cam1 GET /setup/dynamic.cgi | cam1 GET /Logout");

    // A body far beyond the capacity is not read to its end.
    SetConfig("cam1", R"({"hash_in": "header", "text": ")" + std::string(4 << 20, 'x') + "\"}");
    EXPECT_EQ(RunExport(*dev, 1000).result, 1);
}

TEST(ConfigExport, HashComparison) {
    REQUIRE_SIM();
    const std::string longHash(300, 'h');
    struct Case {
        std::string deviceHash;
        const char* expected;
        unsigned hashCapacity;
        int result;
        std::string hashOut;
    };
    const Case cases[] = {
        {"cfg-42", nullptr, 64, 0, "cfg-42"},
        {"cfg-42", "cfg-42", 64, 4, "cfg-42"},
        {"cfg-42", "cfg-41", 64, 1, "cfg-42"},
        {"cfg-42", "cfg-42", 7, 4, "cfg-42"},  // just fits with its terminating zero
        // A hash that does not fit differs from any expected one, and hashOut holds the
        // empty text: never the host's old text, nor a cut hash.
        {"cfg-42", "cfg-42", 6, 1, ""},
        {"cfg-42", "######", 6, 1, ""},
        {"cfg-42", "", 6, 1, ""},
        {"cfg-42", nullptr, 6, 0, ""},
        {"cfg-42", "cfg-42", 0, 1, ""},  // no room at all: nothing written
        {longHash, longHash.c_str(), 256, 1, ""},
        {longHash, longHash.c_str(), 301, 4, longHash},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.deviceHash.size()) + " bytes, expected " + (c.expected == nullptr ? "null" : c.expected) +
                     ", capacity " + std::to_string(c.hashCapacity));
        SetConfig("cam1", R"({"hash_in": "header", "hash": ")" + c.deviceHash + R"(", "text": "<config/>"})");
        auto dev = Device(kRaw);
        const Export e = RunExport(*dev, 4096, c.expected, c.hashCapacity);
        EXPECT_EQ(e.result, c.result);
        EXPECT_EQ(e.data, "<config/>");  // copied in every case
        EXPECT_EQ(e.hash, c.hashOut);
    }
}

// A host may hand over its stored hash in the buffer that receives the new one: the
// device's hash is compared before it is written.
TEST(ConfigExport, ExpectedHashInTheOutputBuffer) {
    REQUIRE_SIM();
    SetConfig("cam1", R"({"hash_in": "header", "hash": "cfg-42", "text": "<config/>"})");
    auto dev = Device(kRaw);
    for (const char* stored : {"cfg-41", "cfg-42"}) {
        char hash[64];
        std::snprintf(hash, sizeof hash, "%s", stored);
        char buffer[64];
        int size = 0;
        EXPECT_EQ(dev->GetConfiguration(buffer, sizeof buffer, &size, hash, hash, sizeof hash),
                  std::string(stored) == "cfg-42" ? 4 : 1)
            << stored;
        EXPECT_STREQ(hash, "cfg-42");
    }
}

// The tick thread rewrites the stored configuration text while a host thread exports
// (the export falls back to that text when the device names no hash): the thread
// sanitizer build sees a race on it otherwise.
TEST(ConfigExport, StoredTextRewrittenWhileExporting) {
    REQUIRE_SIM();
    class PolledCamera : public CHalvexAnalytic {
    public:
        using CHalvexAnalytic::CHalvexAnalytic;
        bool IsCamConnected() override { return true; }
        bool GetCurrentConfig(std::string* text) override {
            *text = "poll-" + std::to_string(++polls) + std::string(64, 'x');  // on the heap
            return true;
        }
        std::atomic<int> polls{0};
    };
    // Every reading is a further five-second cycle of the tick.
    class CycleClock : public halvex::framework::FrameworkClock {
    public:
        uint64_t SteadyNow() override { return steady += 60000000; }
        std::atomic<uint64_t> steady{133000000000000000ull};
    };
    SetConfig("cam1", R"({"hash_in": "none", "text": "<config/>"})");
    PolledCamera dev(7, "admin", "secret", 8443, "127.0.0.10");
    CycleClock clock;
    dev.m_clock = &clock;
    dev.m_configPollRounds = 1;
    dev.SetConfigChangedClbk([](void*, const char*, void*) {}, nullptr, nullptr);
    std::atomic<bool> done{false};
    std::thread tick([&] {
        while (!done) dev.Tick();
    });
    int exports = 0;
    for (; exports < 20; ++exports) {
        const Export e = RunExport(dev, 4096, nullptr, 128);
        ASSERT_EQ(e.result, 0);
        EXPECT_TRUE(e.hash.empty() || e.hash.rfind("poll-", 0) == 0) << e.hash;
    }
    done = true;
    tick.join();
    EXPECT_GT(dev.polls.load(), 0);
}

TEST(ConfigExport, Failures) {
    REQUIRE_SIM();
    SetConfig("cam1", R"({"hash_in": "header", "text": "<config/>"})");
    EXPECT_EQ(RunExport(*Device(kRaw, "wrong")).result, 11);
    struct Case {
        const char* status;
        int result;
    };
    for (const Case& c : {Case{"500", 7}, Case{"404", 7}, Case{"204", 1}, Case{"202", 1}}) {
        ASSERT_TRUE(Sim().SetFaults("cam1", std::string(R"({"config_export_status": )") + c.status + "}"));
        EXPECT_EQ(RunExport(*Device(kRaw)).result, c.result) << c.status;
    }
    ASSERT_TRUE(Sim().ClearFaults("cam1"));
    // Nothing listens there: the transfer fails.
    CHalvexAnalytic nobody(7, "admin", "secret", 8443, "127.0.0.99");
    EXPECT_EQ(RunExport(nobody).result, 4);
}

TEST(ConfigUpload, FormAndAcceptanceWords) {
    REQUIRE_SIM();
    const std::string file = "<config><item a=\"1\"/></config>\n" + Image(3000, 5);
    {
        auto dev = Device(kForm);
        const long since = Sim().LastLogSeq();
        EXPECT_EQ(dev->SendConfiguration(file.data(), static_cast<int>(file.size())), 0);
        const auto log = Sim().Log("cam3", {{"path", "/setup/cfgupload.cgi"}}, since);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(DevSim::JsonField(log[0], "tls"), "true");
        EXPECT_EQ(DevSim::JsonField(log[0], "Accept"), "text/html, application/xhtml+xml, */*");
        EXPECT_EQ(DevSim::JsonField(log[0], "Expect"), "");
        const std::string part = PartOf(log[0]);
        EXPECT_EQ(DevSim::JsonField(part, "name"), "filename");
        EXPECT_EQ(DevSim::JsonField(part, "filename"), "filename.xml");
        EXPECT_EQ(DevSim::JsonField(part, "content_type"), "application/octet-stream");
        EXPECT_EQ(DevSim::JsonField(part, "size"), std::to_string(file.size()));
        EXPECT_EQ(DevSim::JsonField(part, "sha256"), Sha256(file));
        EXPECT_NE(log[0].find("\"problems\": []"), std::string::npos) << log[0];
    }
    struct Case {
        const char* reply;
        int result;
    };
    const Case cases[] = {
        {R"({"success": true})", 0},
        {"true: stored correctly", 0},
        {"true", 7},
        {"success", 7},
        {"TRUE, SUCCESS", 7},
        // A JSON reply that refuses, whatever words it holds.
        {R"({"result": false, "success": false, "retry": true})", 7},
        {R"({"result": false, "message": "not uploaded correctly", "reboot_required": true})", 7},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Sim().SetFaults("cam3", R"({"config_upload_reply": )" + DevSim::JsonQuote(c.reply) + "}"));
        EXPECT_EQ(Device(kForm)->SendConfiguration("<c/>", 4), c.result) << c.reply;
    }
    ASSERT_TRUE(Sim().ClearFaults("cam3"));
    EXPECT_EQ(Device(kForm, "wrong")->SendConfiguration("<c/>", 4), 11);
    EXPECT_EQ(Device(kForm)->SendConfiguration(nullptr, 4), 1);
    EXPECT_EQ(Device(kForm)->SendConfiguration("<c/>", -1), 1);
}

// ---------------------------------------------------------------- firmware

// The host's side of an upgrade: hands the image over in pieces when asked, inside the
// callback or from a thread of its own, and records every callback.
class FirmwareHost {
public:
    enum class Feed { InsideCallback, FromThread, Never, Eagerly };

    // The host owns the device: its callbacks outlive the device's upload thread.
    FirmwareHost(std::unique_ptr<CHalvexAnalytic> dev, std::string image, size_t piece, Feed feed)
        : device_(std::move(dev)), image_(std::move(image)), piece_(piece), feed_(feed) {
        device_->SetFwUploadClbk(&OnFirmware, this, &tagB_);
    }
    ~FirmwareHost() { Quit(); }

    CHalvexAnalytic& dev() { return *device_; }

    // Stops handing pieces over, then deletes the device as the host's Quit does.
    void Quit() {
        {
            std::lock_guard<std::mutex> l(m_);
            quit_ = true;
        }
        cv_.notify_all();
        if (starter_.joinable()) starter_.join();
        if (feeder_.joinable()) feeder_.join();
        if (!device_) return;
        device_->DeviceDisconnect();
        device_->Quit();
        device_->EndRunningImport();
        device_.reset();
    }

    void Start() {
        if (feed_ == Feed::FromThread) feeder_ = std::thread([this] { FeedLoop(); });
        HandOver(0);
        firstReturned_ = true;
        if (feed_ == Feed::Eagerly) HandOverTheRest();
    }
    // Start on a thread of its own, so the test can act while the first call runs.
    void StartAsync() {
        starter_ = std::thread([this] { Start(); });
    }
    bool FirstReturned() const { return firstReturned_; }
    void HandOverTheRest() {
        while (!LastHandedOver()) HandOver(1);
    }
    // Called inside the device's callback after each code is recorded (`final`: not a
    // request for a piece). Set before the upload starts.
    void OnEachCode(std::function<void(int code, bool final)> fn) { inside_ = std::move(fn); }

    // Waits until `count` final statuses arrived, then a little longer for any extra one.
    std::vector<int> FinalsAfter(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait_for(l, limit, [&] { return finals_.size() >= count; });
        cv_.wait_for(l, std::chrono::milliseconds(300), [&] { return finals_.size() > count; });
        return finals_;
    }
    // FirmwareUpgrade calls of this host's own pieces that did not return 0.
    int RefusedPieces() const { return refusedPieces_; }

    // The final status, or -1 when none arrived in time.
    int WaitFinal(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait_for(l, limit, [this] { return !finals_.empty(); });
        return finals_.empty() ? -1 : finals_.front();
    }
    std::vector<int> Codes() {
        std::lock_guard<std::mutex> l(m_);
        return codes_;
    }
    size_t Finals() {
        std::lock_guard<std::mutex> l(m_);
        return finals_.size();
    }
    bool badContext() const { return badContext_; }

private:
    static void HALVEX_STDCALL OnFirmware(void* ctxB, int32_t status, void* ctxA) {
        auto* self = static_cast<FirmwareHost*>(ctxA);
        if (ctxB != &self->tagB_) self->badContext_ = true;
        self->OnCode(status);
    }
    void OnCode(int status) {
        bool request = false;
        {
            std::lock_guard<std::mutex> l(m_);
            codes_.push_back(status);
            request = status == 0 && handed_ < image_.size();
            if (!request) finals_.push_back(status);
            if (request) ++requests_;
        }
        cv_.notify_all();
        if (inside_) inside_(status, !request);
        if (request && feed_ == Feed::InsideCallback) HandOver(1);
    }
    void FeedLoop() {
        std::unique_lock<std::mutex> l(m_);
        while (true) {
            cv_.wait(l, [this] { return quit_ || requests_ > served_; });
            if (quit_) return;
            ++served_;
            l.unlock();
            // Later than the callback's return: the upload waits for the piece.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            HandOver(1);
            l.lock();
        }
    }
    bool LastHandedOver() {
        std::lock_guard<std::mutex> l(m_);
        return handed_ >= image_.size();
    }
    void HandOver(int continuation) {
        size_t at;
        size_t n;
        {
            std::lock_guard<std::mutex> l(m_);
            if (quit_ && continuation != 0) return;
            at = handed_;
            n = std::min(piece_, image_.size() - at);
            handed_ += n;
        }
        const bool last = at + n >= image_.size();
        if (device_->FirmwareUpgrade(image_.data() + at, static_cast<int>(n), static_cast<int>(image_.size()),
                                     last ? 1 : 0, continuation) != 0) {
            ++refusedPieces_;
        }
    }

    std::unique_ptr<CHalvexAnalytic> device_;
    const std::string image_;
    const size_t piece_;
    const Feed feed_;
    int tagB_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<int> codes_;
    std::vector<int> finals_;
    size_t handed_ = 0;
    int requests_ = 0;
    int served_ = 0;
    bool quit_ = false;
    std::atomic<bool> badContext_{false};
    std::atomic<bool> firstReturned_{false};
    std::atomic<int> refusedPieces_{0};
    std::function<void(int, bool)> inside_;
    std::thread feeder_;
    std::thread starter_;
};

struct Form {
    const Cam& cam;
    const char* path;
    bool tls;
    std::string head;
    std::string tail;
    const char* contentType;
};

std::vector<Form> Forms() {
    return {
        {kRaw, "/device/upgrade", true, "", "", "application/octet-stream;"},
        {kPlainHttp, "/setup/upgrade.cgi", false, FirmwareMultipartHead(0xFFFF), FirmwareMultipartTail(),
         "multipart/form-data; boundary=------------------------5c7023f32c31289b"},
        {kForm, "/setup/upgrade.cgi", true, FirmwareMultipartHead(8443), FirmwareMultipartTail(),
         "multipart/form-data; boundary=------------------------5c7023f32c31289b"},
    };
}

// The one upload request since `since` at the device, as the simulator received it.
std::string UploadAt(const Cam& cam, const char* path, long since) {
    const auto log = Sim().WaitForLog(cam.name, {{"path", path}}, 1, std::chrono::seconds(10), since);
    EXPECT_EQ(log.size(), 1u);
    return log.empty() ? std::string() : log[0];
}

TEST(Firmware, FormChosenByProbeAndBodyByteExact) {
    REQUIRE_SIM();
    for (const Form& f : Forms()) {
        for (size_t pieces : {size_t{1}, size_t{3}}) {
            SCOPED_TRACE(std::string(f.cam.name) + " in " + std::to_string(pieces) + " pieces");
            const std::string image = Image(300000, static_cast<unsigned>(pieces));
            const long since = Sim().LastLogSeq();
            FirmwareHost host(Device(f.cam), image, (image.size() + pieces - 1) / pieces, FirmwareHost::Feed::InsideCallback);
            host.Start();
            ASSERT_EQ(host.WaitFinal(), 0);
            // Asked once for each further piece, then the one final report.
            std::vector<int> expected(pieces, 0);
            EXPECT_EQ(host.Codes(), expected);
            EXPECT_FALSE(host.badContext());

            const std::string entry = UploadAt(f.cam, f.path, since);
            EXPECT_EQ(DevSim::JsonField(entry, "tls"), f.tls ? "true" : "false");
            EXPECT_EQ(DevSim::JsonField(entry, "Content-Type"), f.contentType);
            EXPECT_EQ(DevSim::JsonField(entry, "Accept"), "*/*");
            EXPECT_EQ(DevSim::JsonField(entry, "Expect"), "");
            EXPECT_EQ(DevSim::JsonField(entry, "has_basic"), "true");
            EXPECT_EQ(DevSim::JsonField(entry, "body_len"), std::to_string(f.head.size() + image.size() + f.tail.size()));
            EXPECT_EQ(DevSim::JsonField(entry, "body_sha256"), Sha256(f.head + image + f.tail));
            EXPECT_EQ(DevSim::JsonField(entry, "file_sha256"), Sha256(image));
            // The probe went to the information page over plain HTTP at the signalling port.
            const auto probes = Sim().Log(f.cam.name, {{"path", "/info"}}, since);
            ASSERT_EQ(probes.size(), 1u);
            EXPECT_EQ(DevSim::JsonField(probes[0], "tls"), "false");
            EXPECT_EQ(DevSim::JsonField(probes[0], "local"),
                      std::string(f.cam.address) + ":" + std::to_string(f.cam.port));
        }
    }
}

TEST(Firmware, PiecesHandedOverLaterFromAnotherThread) {
    REQUIRE_SIM();
    for (const Form& f : Forms()) {
        SCOPED_TRACE(f.cam.name);
        const std::string image = Image(10 * 16384 + 123, 9);
        const long since = Sim().LastLogSeq();
        FirmwareHost host(Device(f.cam), image, 16384, FirmwareHost::Feed::FromThread);
        host.Start();
        ASSERT_EQ(host.WaitFinal(), 0);
        EXPECT_EQ(host.Codes(), std::vector<int>(11, 0));
        EXPECT_EQ(DevSim::JsonField(UploadAt(f.cam, f.path, since), "body_sha256"), Sha256(f.head + image + f.tail));
    }
}

TEST(Firmware, PiecesHandedOverBeforeTheyAreAskedForAreKept) {
    REQUIRE_SIM();
    const std::string image = Image(200000, 3);
    const long since = Sim().LastLogSeq();
    FirmwareHost host(Device(kForm), image, 20000, FirmwareHost::Feed::Eagerly);
    host.Start();
    ASSERT_EQ(host.WaitFinal(), 0);
    EXPECT_EQ(DevSim::JsonField(UploadAt(kForm, "/setup/upgrade.cgi", since), "body_sha256"),
              Sha256(FirmwareMultipartHead(8443) + image + FirmwareMultipartTail()));
}

TEST(Firmware, DeviceReplies) {
    REQUIRE_SIM();
    struct Case {
        const Cam& cam;
        const char* reply;
        int status;
    };
    const Case cases[] = {
        {kRaw, "ok", 0},
        {kRaw, "not_authorized", 201},
        {kRaw, "task", 0},
        {kRaw, "refused", 200},
        {kForm, "unauthorized", 201},  // "Not_Authorized"
        {kForm, "invalid", 202},
        {kForm, "too_large", 202},
        {kForm, "http401", 201},
        {kForm, "refused", 200},
        {kPlainHttp, "ok", 0},
        // Refusals in JSON that hold the words of an acceptance.
        {kRaw, R"({"success": false, "message": "Error: upgrade task refused"})", 200},
        {kForm, R"({"success": false, "retry": true})", 200},
        {kRaw, R"({"success": false, "reboot_required": true})", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cam.name) + " " + c.reply);
        ASSERT_TRUE(Sim().SetFaults(c.cam.name, R"({"firmware_reply": )" + DevSim::JsonQuote(c.reply) + "}"));
        FirmwareHost host(Device(c.cam), Image(5000, 1), 2000, FirmwareHost::Feed::InsideCallback);
        host.Start();
        EXPECT_EQ(host.WaitFinal(), c.status);
        ASSERT_TRUE(Sim().ClearFaults(c.cam.name));
    }
    // Wrong credentials: the device refuses with 401.
    FirmwareHost host(Device(kRaw, "wrong"), Image(5000, 1), 5000, FirmwareHost::Feed::InsideCallback);
    host.Start();
    EXPECT_EQ(host.WaitFinal(), 201);
}

TEST(Firmware, AbortFromAnotherThreadEndsWithLibcurlsCode) {
    REQUIRE_SIM();
    const std::string image = Image(100000, 4);
    FirmwareHost host(Device(kForm), image, 10000, FirmwareHost::Feed::Never);
    host.Start();
    // Wait for the first request for a piece, then abort from here.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (host.Codes().empty() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(host.Codes(), std::vector<int>{0});
    const auto t0 = Clock::now();
    host.dev().FirmwareUpgrade(nullptr, 0, static_cast<int>(image.size()), 1, 1);
    EXPECT_EQ(host.WaitFinal(), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
    // An abort with no upload running touches nothing and starts nothing.
    host.dev().FirmwareUpgrade(nullptr, 0, 0, 1, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(host.Finals(), 1u);
}

TEST(Firmware, PiecesThatDoNotAddUpToTheImage) {
    REQUIRE_SIM();
    {
        // The first piece is larger than the announced image: not set up.
        FirmwareHost host(Device(kRaw), Image(1000, 1), 1000, FirmwareHost::Feed::Never);
        host.dev().FirmwareUpgrade("abc", 3, 2, 0, 0);
        EXPECT_EQ(host.WaitFinal(), 1);
    }
    {
        // A further piece runs past the announced size: the upload is aborted.
        FirmwareHost host(Device(kForm), Image(1000, 1), 1000, FirmwareHost::Feed::Never);
        const std::string piece(600, 'p');
        host.dev().FirmwareUpgrade(piece.data(), 600, 1000, 0, 0);
        host.dev().FirmwareUpgrade(piece.data(), 600, 1000, 1, 1);
        EXPECT_EQ(host.WaitFinal(), CURLE_ABORTED_BY_CALLBACK);
    }
}

TEST(Firmware, HostThatStopsHandingPiecesMeetsTheStallLimit) {
    REQUIRE_SIM();
    auto dev = Device(kRaw);
    dev->firmwareStallSeconds = 2;
    const long since = Sim().LastLogSeq();
    const std::string image = Image(50000, 6);
    FirmwareHost host(std::move(dev), image, 10000, FirmwareHost::Feed::Never);
    const auto t0 = Clock::now();
    host.Start();
    EXPECT_EQ(host.WaitFinal(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(1500));
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(20));
    EXPECT_EQ(host.Codes(), (std::vector<int>{0, CURLE_OPERATION_TIMEDOUT}));
    // The device saw the first piece only.
    EXPECT_EQ(DevSim::JsonField(UploadAt(kRaw, "/device/upgrade", since), "body_len"), "10000");
}

TEST(Firmware, QuitDuringAnUpload) {
    REQUIRE_SIM();
    // Waiting for a piece: the destructor's abort wakes the upload at once (the stall
    // limit is the default 60 s).
    {
        FirmwareHost host(Device(kForm), Image(100000, 2), 10000, FirmwareHost::Feed::Never);
        host.Start();
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (host.Codes().empty() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto t0 = Clock::now();
        host.Quit();
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
        EXPECT_EQ(host.Codes(), (std::vector<int>{0, CURLE_ABORTED_BY_CALLBACK}));
    }
    // Right after the start, while the first piece goes out.
    {
        FirmwareHost host(Device(kRaw), Image(4 << 20, 3), 4 << 20, FirmwareHost::Feed::Never);
        host.Start();
        const auto t0 = Clock::now();
        host.Quit();
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
        EXPECT_EQ(host.Finals(), 1u);
    }
}

TEST(Firmware, SecondStartWhileOneRunsIsRefused) {
    REQUIRE_SIM();
    const std::string image = Image(30000, 8);
    const long since = Sim().LastLogSeq();
    FirmwareHost host(Device(kForm), image, 10000, FirmwareHost::Feed::FromThread);
    host.Start();
    const std::string other(500, 'o');
    host.dev().FirmwareUpgrade(other.data(), 500, 500, 1, 0);
    ASSERT_EQ(host.WaitFinal(), 0);
    EXPECT_EQ(host.Codes(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(DevSim::JsonField(UploadAt(kForm, "/setup/upgrade.cgi", since), "file_sha256"), Sha256(image));
}


// What the host does besides handing pieces over when asked.
enum class Step {
    None,
    AbortDuringProbe,        // an abort request while the first call still probes the device
    SecondStartDuringProbe,  // another image's first and last piece while the first call probes
    HandOverDuringProbe,     // every further piece handed over while the first call probes
    StartInsideFinal,        // a new one-piece upgrade from inside the final report
    StopInsideRequest,       // the upload thread's stop requested inside the request for a piece
    StopWhileWaiting,        // the upload thread's stop requested while it waits for a piece
};

struct FirmwareCase {
    const char* name;
    const Cam& cam;
    const char* faults;  // the device's faults during the case, or null
    size_t image;
    size_t piece;
    FirmwareHost::Feed feed;
    Step step;
    std::vector<int> finals;  // every final status the host receives, in order
    const char* upload;       // what reached the device: "none", "whole", a body length, or null (not checked)
};

const char* const kSlowProbe = R"({"info_delay_s": 1.2})";
// The final status the README names for a device that stopped reading the image early.
constexpr int kStoppedEarly = CURLE_SEND_ERROR;

void RunStep(const FirmwareCase& c, FirmwareHost& host) {
    CHalvexAnalytic& dev = host.dev();
    const int size = static_cast<int>(c.image);
    switch (c.step) {
        case Step::AbortDuringProbe:
            EXPECT_EQ(dev.FirmwareUpgrade(nullptr, 0, size, 1, 1), 0);
            break;
        case Step::SecondStartDuringProbe: {
            // Refused where the host can see it; its further piece is not taken either.
            const std::string other(5000, 'o');
            EXPECT_EQ(dev.FirmwareUpgrade(other.data(), 5000, 10000, 0, 0), rc(ResultCode::TooManyClients));
            EXPECT_EQ(dev.FirmwareUpgrade(other.data(), 5000, 10000, 1, 1), rc(ResultCode::InvalidData));
            EXPECT_EQ(dev.FirmwareUpgrade(other.data(), 5000, 5000, 1, 0), rc(ResultCode::TooManyClients));
            break;
        }
        case Step::HandOverDuringProbe:
            host.HandOverTheRest();
            break;
        default:
            break;
    }
}

bool ProbeStep(Step step) {
    return step == Step::AbortDuringProbe || step == Step::SecondStartDuringProbe ||
           step == Step::HandOverDuringProbe;
}

// How an upload ends, whatever happens on the way: one final status per upgrade started,
// 0 only for an image the device took whole with a 2xx reply.
TEST(Firmware, EveryUpgradeEndsWithOneTrueFinalStatus) {
    REQUIRE_SIM();
    using Feed = FirmwareHost::Feed;
    const char* const stopsEarly = R"({"firmware_read_limit": 300000})";
    const FirmwareCase cases[] = {
        {"abort during the probe, one piece", kRaw, kSlowProbe, 5000, 5000, Feed::InsideCallback,
         Step::AbortDuringProbe, {CURLE_ABORTED_BY_CALLBACK}, "none"},
        {"abort during the probe, four pieces", kForm, kSlowProbe, 40000, 10000, Feed::InsideCallback,
         Step::AbortDuringProbe, {CURLE_ABORTED_BY_CALLBACK}, "none"},
        {"second first piece during the probe", kForm, kSlowProbe, 30000, 10000, Feed::FromThread,
         Step::SecondStartDuringProbe, {0}, "whole"},
        {"pieces handed over during the probe, form", kForm, kSlowProbe, 30000, 10000, Feed::Never,
         Step::HandOverDuringProbe, {0}, "whole"},
        {"pieces handed over during the probe, bare image", kRaw, kSlowProbe, 30000, 10000, Feed::Never,
         Step::HandOverDuringProbe, {0}, "whole"},
        {"device stops reading early and answers success, bare image", kRaw, stopsEarly, 16 << 20, 256 << 10,
         Feed::InsideCallback, Step::None, {kStoppedEarly}, "300000"},
        {"device stops reading early and answers success, form", kForm, stopsEarly, 16 << 20, 256 << 10,
         Feed::InsideCallback, Step::None, {kStoppedEarly}, "300000"},
        {"device answers before the image is written whole, then reads the rest", kRaw,
         R"({"firmware_read_limit": 1000, "firmware_head_first": true})", 4 << 20, 256 << 10, Feed::InsideCallback,
         Step::None, {kStoppedEarly}, "1000"},
        {"HTTP 500 with task", kRaw, R"({"firmware_reply": "task", "firmware_status": 500})", 5000, 2000,
         Feed::InsideCallback, Step::None, {kFirmwareRefused}, "whole"},
        {"HTTP 500 with success, form", kForm, R"({"firmware_reply": "ok", "firmware_status": 500})", 5000, 2000,
         Feed::InsideCallback, Step::None, {kFirmwareRefused}, "whole"},
        {"HTTP 202 with task", kRaw, R"({"firmware_reply": "task", "firmware_status": 202})", 5000, 2000,
         Feed::InsideCallback, Step::None, {0}, "whole"},
        {"new upgrade from inside the final report", kRaw, nullptr, 5000, 5000, Feed::InsideCallback,
         Step::StartInsideFinal, {0, kFirmwareSetupFailed}, "whole"},
        {"stop requested inside the request for a piece", kForm, nullptr, 30000, 10000, Feed::Never,
         Step::StopInsideRequest, {}, nullptr},
        {"stop requested while the upload waits for a piece", kForm, nullptr, 30000, 10000, Feed::Never,
         Step::StopWhileWaiting, {}, nullptr},
    };
    for (const FirmwareCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.faults != nullptr) {
            ASSERT_TRUE(Sim().SetFaults(c.cam.name, c.faults));
        }
        const std::string image = Image(c.image, 11);
        auto dev = Device(c.cam);
        dev->firmwareStallSeconds = 3;  // a piece that never comes ends a case in seconds
        const long since = Sim().LastLogSeq();
        FirmwareHost host(std::move(dev), image, c.piece, c.feed);
        std::atomic<bool> stopAsked{false};
        std::atomic<Clock::rep> stopAt{0};  // when the stop was requested (ticks of Clock)
        host.OnEachCode([&](int, bool final) {
            if (c.step == Step::StartInsideFinal && final && !stopAsked.exchange(true)) {
                const std::string other(100, 'n');
                EXPECT_EQ(host.dev().FirmwareUpgrade(other.data(), 100, 100, 1, 0), 0);
            }
            if (c.step == Step::StopInsideRequest && !final && !stopAsked.exchange(true)) {
                stopAt = Clock::now().time_since_epoch().count();
                host.dev().firmwareThread.RequestStop();
            }
        });
        if (ProbeStep(c.step)) {
            host.StartAsync();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_FALSE(host.FirstReturned()) << "the probe ended before the step";
            RunStep(c, host);
        } else {
            host.Start();
        }
        if (c.step == Step::StopWhileWaiting) {
            const auto until = Clock::now() + std::chrono::seconds(10);
            while (host.Codes().empty() && Clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_EQ(host.Codes(), std::vector<int>{0});
            stopAt = Clock::now().time_since_epoch().count();
            host.dev().firmwareThread.RequestStop();
        }
        EXPECT_EQ(host.FinalsAfter(c.finals.size(), std::chrono::seconds(15)), c.finals);
        EXPECT_EQ(host.RefusedPieces(), 0);
        if (c.step == Step::StopInsideRequest || c.step == Step::StopWhileWaiting) {
            // The upload ends at once and calls the host no more.
            const Clock::time_point asked{Clock::duration(stopAt.load())};
            while (host.dev().firmwareThread.Running() && Clock::now() < asked + std::chrono::seconds(5)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(1500));
            EXPECT_EQ(host.Codes(), std::vector<int>{0});
        }
        if (c.upload != nullptr) {
            const bool raw = &c.cam == &kRaw;
            const char* path = raw ? "/device/upgrade" : "/setup/upgrade.cgi";
            const std::string upload = c.upload;
            if (upload == "none") {
                EXPECT_TRUE(Sim().Log(c.cam.name, {{"path", path}}, since).empty());
            } else if (upload == "whole") {
                const std::string body = raw ? image : FirmwareMultipartHead(c.cam.port) + image + FirmwareMultipartTail();
                EXPECT_EQ(DevSim::JsonField(UploadAt(c.cam, path, since), "body_sha256"), Sha256(body));
            } else {
                EXPECT_EQ(DevSim::JsonField(UploadAt(c.cam, path, since), "body_len"), upload);
            }
        }
        host.Quit();
        if (c.faults != nullptr) {
            ASSERT_TRUE(Sim().ClearFaults(c.cam.name));
        }
    }
}

// ---------------------------------------------------------------- reply rows

// `bytes` as a quoted JSON text whose characters are those bytes, for the simulator's
// Latin-1 replies (one byte per character).
std::string Latin1Quote(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x80) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The reply rows, sent by the device to SendConfiguration and to either form of the
// firmware upgrade.
TEST(UploadReplyRows, EndToEnd) {
    REQUIRE_SIM();
    for (const upload_reply_rows::Row& row : upload_reply_rows::Rows()) {
        SCOPED_TRACE(row.name);
        const std::string body = Latin1Quote(row.reply);
        ASSERT_TRUE(Sim().SetFaults(kForm.name, R"({"reply_latin1": true, "config_upload_reply": )" + body + "}"));
        EXPECT_EQ(Device(kForm)->SendConfiguration("<c/>", 4), row.configAccepted ? 0 : 7);
        for (const Cam* cam : {&kRaw, &kForm}) {
            ASSERT_TRUE(Sim().SetFaults(cam->name, R"({"reply_latin1": true, "firmware_reply": )" + body + "}"));
            FirmwareHost host(Device(*cam), Image(5000, 1), 2000, FirmwareHost::Feed::InsideCallback);
            host.Start();
            EXPECT_EQ(host.WaitFinal(), cam == &kRaw ? row.rawStatus : row.formStatus) << cam->name;
            ASSERT_TRUE(Sim().ClearFaults(cam->name));
        }
    }
}

}  // namespace
