// Talk-back of the analytic models against the simulator, whose talk-back sink
// checks every 68-byte header it receives and records the audio.
#include <gtest/gtest.h>

#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver_env.h"
#include "driver/halvex_models.h"
#include "support/wait_for.h"

using driver_test::SimEnvironment;
using halvex_test::DevSim;
using Clock = std::chrono::steady_clock;
using halvex_test::WaitFor;

namespace {

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

const int kOn = 1;
const void* const kEnable = &kOn;

std::string Hex(const unsigned char* d, size_t n) {
    static const char* k = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) out += {k[d[i] >> 4], k[d[i] & 15]};
    return out;
}

std::string Sha256(const std::vector<uint8_t>& data) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(data.data(), data.size(), d);
    return Hex(d, sizeof d);
}

// The talk records of the device snapshot, one JSON object text each.
std::vector<std::string> TalkRecords(halvex_test::DevSim* sim) {
    const std::string snap = sim->DeviceSnapshot("cam1");
    std::vector<std::string> out;
    size_t at = snap.find("\"talk\": [");
    if (at == std::string::npos) return out;
    at += 9;
    while (at < snap.size() && snap[at] == '{') {
        int depth = 0;
        size_t end = at;
        for (; end < snap.size(); ++end) {
            if (snap[end] == '{') ++depth;
            if (snap[end] == '}' && --depth == 0) break;
        }
        out.push_back(snap.substr(at, end - at + 1));
        at = end + 1;
        if (snap.compare(at, 2, ", ") == 0) at += 2;
    }
    return out;
}

class TalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!DevSim::InNetworkNamespace() || SimEnvironment::sim() == nullptr) return;
        sim = SimEnvironment::sim();
        sim->ClearFaults("cam1");
        cam = std::make_unique<CHalvexAnalytic>(9, "admin", "secret", 8443, "127.0.0.10");
        cam->m_motionThreadEnabled = false;
        boost::lock_guard<boost::mutex> lock(cam->m_mutex);
        ASSERT_EQ(cam->Connect(0), 0);
    }
    void TearDown() override {
        // As the host's export: the stopped threads are joined before the object goes.
        if (cam) cam->HostDeviceDisconnect();
    }
    // The newest talk record once it shows `packets` packets.
    std::string Record(int packets, size_t count) {
        std::string rec;
        WaitFor([&] {
            auto all = TalkRecords(sim);
            if (all.size() < count) return false;
            rec = all[count - 1];
            return DevSim::JsonField(rec, "packets") == std::to_string(packets);
        });
        return rec;
    }
    halvex_test::DevSim* sim = nullptr;
    std::unique_ptr<CHalvexAnalytic> cam;
};

}  // namespace

TEST_F(TalkTest, PacketsCarryCountedSequencesAndTheirLength) {
    REQUIRE_SIM();
    const long since = sim->LastLogSeq();
    const size_t before = TalkRecords(sim).size();
    int32_t format[4] = {-1, -1, -1, -1};
    ASSERT_EQ(cam->TalkTurnOnOff(0, kEnable, format), 0);
    EXPECT_EQ(std::vector<int32_t>(format, format + 4), (std::vector<int32_t>{16, 8000, 1, 0}));
    auto created = sim->Log("cam1", {{"soap_op", "CreateAudioOutputStream"}}, since);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_NE(created[0].find(R"("initialAudioOutputIds": {"string": "speaker.1"})"), std::string::npos) << created[0];
    EXPECT_NE(created[0].find(R"("streamFmt": "")"), std::string::npos) << created[0];

    std::vector<uint8_t> a(160), b(160);
    for (size_t i = 0; i < 160; ++i) {
        a[i] = static_cast<uint8_t>(i);
        b[i] = static_cast<uint8_t>(255 - i);
    }
    EXPECT_EQ(cam->SendTalk(0, a.data(), 160), 0);
    EXPECT_EQ(cam->talkHeader[19], 160);
    EXPECT_EQ(cam->SendTalk(0, b.data(), 160), 0);
    std::string rec = Record(2, before + 1);
    EXPECT_NE(rec.find(R"("problems": [])"), std::string::npos) << rec;
    EXPECT_NE(rec.find(R"("sequences": [1, 2])"), std::string::npos) << rec;
    EXPECT_EQ(DevSim::JsonField(rec, "bytes"), "320");
    std::vector<uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(DevSim::JsonField(rec, "sha256"), Sha256(both));
    EXPECT_EQ(DevSim::JsonField(rec, "version"), "HTTP/1.1");

    // Off twice: 0, then -1; on again restarts the count at 1.
    EXPECT_EQ(cam->TalkTurnOnOff(0, nullptr, nullptr), 0);
    EXPECT_EQ(cam->TalkTurnOnOff(0, nullptr, nullptr), -1);
    EXPECT_EQ(cam->SendTalk(0, a.data(), 160), -1);
    ASSERT_EQ(cam->TalkTurnOnOff(0, kEnable, format), 0);
    EXPECT_EQ(cam->SendTalk(0, a.data(), 160), 0);
    rec = Record(1, before + 2);
    EXPECT_NE(rec.find(R"("sequences": [1])"), std::string::npos) << rec;
    EXPECT_NE(rec.find(R"("problems": [])"), std::string::npos) << rec;
}

TEST_F(TalkTest, OnWhileOnKeepsTheConnection) {
    REQUIRE_SIM();
    ASSERT_EQ(cam->TalkTurnOnOff(0, kEnable, nullptr), 0);
    const int fd = cam->talk.Descriptor();
    const size_t records = TalkRecords(sim).size();
    const long since = sim->LastLogSeq();
    ASSERT_EQ(cam->TalkTurnOnOff(0, kEnable, nullptr), 0);
    EXPECT_EQ(sim->Log("cam1", {{"soap_op", "CreateAudioOutputStream"}}, since).size(), 1u);
    EXPECT_EQ(cam->talk.Descriptor(), fd);
    EXPECT_EQ(TalkRecords(sim).size(), records);
    const uint8_t audio[4] = {1, 2, 3, 4};
    EXPECT_EQ(cam->SendTalk(0, audio, 4), 0);
    // The count restarted with the second turn-on.
    EXPECT_NE(Record(1, records).find(R"("sequences": [1])"), std::string::npos);
}

TEST_F(TalkTest, RefusalsAndBadArguments) {
    REQUIRE_SIM();
    const uint8_t audio[4] = {1, 2, 3, 4};
    EXPECT_EQ(cam->SendTalk(0, audio, 4), -1);  // before talk-back was turned on
    EXPECT_EQ(cam->TalkTurnOnOff(4, kEnable, nullptr), -1);
    EXPECT_EQ(cam->TalkTurnOnOff(-1, kEnable, nullptr), -1);
    EXPECT_EQ(cam->TalkTurnOnOff(4, nullptr, nullptr), -1);

    // A reply without "octet-stream" fails and closes.
    sim->SetFaults("cam1", R"({"talk_reply": "no_octet"})");
    EXPECT_EQ(cam->TalkTurnOnOff(0, kEnable, nullptr), -1);
    EXPECT_EQ(cam->talk.Descriptor(), -1);
    EXPECT_EQ(cam->SendTalk(0, audio, 4), -1);

    // A refused output stream opens nothing and answers 0.
    sim->SetFaults("cam1", R"({"talk_reply": null, "soap": {"CreateAudioOutputStream": "fault"}})");
    EXPECT_EQ(cam->TalkTurnOnOff(0, kEnable, nullptr), 0);
    EXPECT_EQ(cam->talk.Descriptor(), -1);
    EXPECT_EQ(cam->SendTalk(0, audio, 4), -1);

    // The host's own bad arguments leave an open connection open.
    sim->ClearFaults("cam1");
    ASSERT_EQ(cam->TalkTurnOnOff(0, kEnable, nullptr), 0);
    EXPECT_EQ(cam->SendTalk(0, nullptr, 4), -1);
    EXPECT_EQ(cam->SendTalk(0, audio, -1), -1);
    EXPECT_GE(cam->talk.Descriptor(), 0);
    EXPECT_EQ(cam->SendTalk(0, audio, 4), 0);
}

// Turning off does not use the stream index: any index turns talk-back off.
TEST_F(TalkTest, OffWithAnyStreamIndex) {
    REQUIRE_SIM();
    const uint8_t audio[4] = {1, 2, 3, 4};
    for (const int index : {4, -1, 1000}) {
        SCOPED_TRACE(index);
        ASSERT_EQ(cam->TalkTurnOnOff(0, kEnable, nullptr), 0);
        ASSERT_GE(cam->talk.Descriptor(), 0);
        EXPECT_EQ(cam->TalkTurnOnOff(index, nullptr, nullptr), 0);
        EXPECT_EQ(cam->talk.Descriptor(), -1);
        EXPECT_EQ(cam->SendTalk(0, audio, 4), -1);
        EXPECT_EQ(cam->TalkTurnOnOff(index, nullptr, nullptr), -1);  // already off
    }
}

TEST_F(TalkTest, AClosedConnectionFailsWithoutSigpipe) {
    REQUIRE_SIM();
    sim->SetFaults("cam1", R"({"talk_drop_after": 1})");
    ASSERT_EQ(cam->TalkTurnOnOff(0, kEnable, nullptr), 0);
    std::vector<uint8_t> audio(160, 0x7f);
    EXPECT_EQ(cam->SendTalk(0, audio.data(), 160), 0);
    // The device has closed; within a few sends the connection fails, and the process lives.
    int result = 0;
    for (int i = 0; i < 50 && result == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        result = cam->SendTalk(0, audio.data(), 160);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(cam->talk.Descriptor(), -1);
    EXPECT_EQ(cam->SendTalk(0, audio.data(), 160), -1);
}

TEST_F(TalkTest, ALargePacketGoesOutWhole) {
    REQUIRE_SIM();
    const size_t before = TalkRecords(sim).size();
    ASSERT_EQ(cam->TalkTurnOnOff(0, kEnable, nullptr), 0);
    // More than the socket takes at once: the send continues after partial sends.
    std::vector<uint8_t> audio(900 * 1024);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(cam->SendTalk(0, audio.data(), static_cast<int>(audio.size())), 0);
    const uint8_t tail[3] = {9, 8, 7};
    ASSERT_EQ(cam->SendTalk(0, tail, 3), 0);
    const std::string rec = Record(2, before + 1);
    EXPECT_NE(rec.find(R"("problems": [])"), std::string::npos) << rec;
    EXPECT_EQ(DevSim::JsonField(rec, "bytes"), std::to_string(audio.size() + 3));
    audio.insert(audio.end(), tail, tail + 3);
    EXPECT_EQ(DevSim::JsonField(rec, "sha256"), Sha256(audio));
}

// Turning off on one host thread while another sends: once off has returned, the host's
// own sockets (which may get the talk socket's old number) receive nothing of the plug-in,
// and the sends that follow fail.
TEST_F(TalkTest, NoSendReachesASocketOpenedAfterOff) {
    REQUIRE_SIM();
    const std::vector<uint8_t> audio(64 * 1024, 0x55);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(cam->TalkTurnOnOff(0, kEnable, nullptr), 0);
        std::atomic<bool> stopSending{false};
        std::atomic<int> sends{0};
        std::thread sender([&] {
            while (!stopSending.load()) {
                cam->SendTalk(0, audio.data(), static_cast<int>(audio.size()));
                ++sends;
            }
        });
        ASSERT_TRUE(WaitFor([&] { return sends.load() >= 3; }, 5000));
        ASSERT_EQ(cam->TalkTurnOnOff(0, nullptr, nullptr), 0);
        // The host's sockets right after off: the lowest free numbers, the talk socket's among them.
        std::vector<std::array<int, 2>> pairs(4);
        for (auto& p : pairs) ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, p.data()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stopSending = true;
        sender.join();
        for (auto& p : pairs) {
            char byte = 0;
            EXPECT_EQ(recv(p[1], &byte, 1, 0), -1) << "a plug-in send reached a socket of the host";
            EXPECT_EQ(recv(p[0], &byte, 1, 0), -1) << "a plug-in send reached a socket of the host";
            close(p[0]);
            close(p[1]);
        }
        EXPECT_EQ(cam->SendTalk(0, audio.data(), 16), -1);
    }
}

// Sends on two host threads and turning on and off on a third: every call returns, the
// sends take turns (the device sees only whole packets), and the thread sanitizer sees
// no race on the socket or the packet count.
TEST_F(TalkTest, SendsAndTurningOnAndOffOnOtherThreads) {
    REQUIRE_SIM();
    const size_t before = TalkRecords(sim).size();
    std::atomic<bool> done{false};
    std::atomic<int> sent{0};
    auto sendLoop = [&](uint8_t fill) {
        const std::vector<uint8_t> audio(4096, fill);
        while (!done.load()) {
            if (cam->SendTalk(0, audio.data(), static_cast<int>(audio.size())) == 0) ++sent;
        }
    };
    std::thread a(sendLoop, 1), b(sendLoop, 2);
    int turns = 0;
    for (const auto end = Clock::now() + std::chrono::seconds(2); Clock::now() < end; ++turns) {
        int32_t format[4] = {};
        EXPECT_EQ(cam->TalkTurnOnOff(0, kEnable, format), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(turns % 3 == 0 ? 0 : 20));
        EXPECT_EQ(cam->TalkTurnOnOff(0, nullptr, nullptr), 0);
    }
    done = true;
    a.join();
    b.join();
    EXPECT_GT(sent.load(), 0);
    EXPECT_LT(cam->talk.Descriptor(), 0);
    // Each connection saw whole packets, counted from 1.
    ASSERT_TRUE(WaitFor([&] {
        const auto all = TalkRecords(sim);
        if (all.size() < before + static_cast<size_t>(turns)) return false;
        for (size_t i = before; i < all.size(); ++i) {
            if (all[i].find(R"("open": true)") != std::string::npos) return false;
        }
        return true;
    }));
    const auto all = TalkRecords(sim);
    for (size_t i = before; i < all.size(); ++i) {
        const std::string& rec = all[i];
        SCOPED_TRACE(rec.substr(0, 300));
        EXPECT_EQ(rec.find("stream abandoned"), std::string::npos);
        const size_t seq = rec.find(R"("sequences": [)");
        ASSERT_NE(seq, std::string::npos);
        const char* first = rec.c_str() + seq + 14;
        if (*first != ']') {
            EXPECT_TRUE(first[0] == '1' && (first[1] == ',' || first[1] == ']'));
        }
    }
}
