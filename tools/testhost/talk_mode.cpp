/*
 * Sends µ-law audio to a device in packets paced by the clock. RunTalk first gets the whole clip
 * into memory, either a file's raw bytes or Tone's sine wave encoded by MuLaw, so an unreadable
 * file fails before the device is opened. It then connects, turns talk on, sends the packets and
 * turns talk off; a non-zero result from connecting or turning on ends the run early. Failed
 * packets are counted and make the exit code 1.
 */
#include "tools/testhost/talk_mode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tools/testhost/device_session.h"

namespace testhost {
namespace {

constexpr int kSampleRate = 8000;
// RunTalk's 20 ms step depends on this size and kSampleRate: 160 / 8000 s = 20 ms. Changing either
// one means changing the step too.
constexpr size_t kPacketBytes = 160;  // 20 ms of 8-bit samples

// G.711 µ-law of one 16-bit linear sample.
uint8_t MuLaw(int16_t sample) {
    constexpr int kBias = 0x84, kClip = 32635;
    int s = sample;
    const int sign = s < 0 ? 0x80 : 0;
    if (s < 0) s = -s;
    // Clipping at 32635 keeps the biased value within 15 bits: 32635 + 132 = 32767.
    if (s > kClip) s = kClip;
    s += kBias;
    // The exponent is the position of the highest set bit, counted from bit 7. For sample 1000, s
    // is 1132 with top bit 10, so the exponent is 3, the mantissa is (1132 >> 6) & 15 = 1 and the
    // byte is ~0x31 = 0xCE. A zero sample gives 0xFF.
    int exponent = 7;
    for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (s >> (exponent + 3)) & 0x0f;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

std::vector<uint8_t> Tone(double hz, double seconds) {
    std::vector<uint8_t> out(static_cast<size_t>(seconds * kSampleRate));
    for (size_t i = 0; i < out.size(); ++i) {
        // The peak of 8000 is about a quarter of the 16-bit range, so the cast can't overflow and
        // MuLaw does not clip.
        const double v = 8000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kSampleRate);
        out[i] = MuLaw(static_cast<int16_t>(v));
    }
    return out;
}

}  // namespace

int RunTalk(int argc, char** argv) {
    DeviceOptions o;
    o.seconds = 2;
    std::string file;
    double tone = 440;
    bool ok = argc % 2 == 0;
    for (int i = 0; i + 1 < argc && ok; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--file") file = v;
        else if (k == "--tone") tone = std::atof(v.c_str());
        else ok = ParseDeviceOption(k, v, &o);
    }
    if (!ok) {
        std::fprintf(stderr, "usage: halvex_testhost talk %s [--file ULAW_FILE | --tone HZ]\n"
                     "       (--seconds: length of the generated tone)\n", kDeviceOptionsUsage);
        return 2;
    }
    std::vector<uint8_t> audio;
    if (!file.empty()) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "talk: cannot read %s\n", file.c_str());
            return 1;
        }
        audio.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        audio = Tone(tone, o.seconds);
    }
    try {
        DeviceSession session(o);
        const PluginApi& api = session.api();
        HalvexDevice dev = session.device();
        const int connected = session.ConnectFirstStream();
        std::printf("  Connect(stream 0) = %d\n", connected);
        if (connected != 0) return 1;
        const int32_t on = 1;
        int32_t format[4] = {0, 0, 0, 0};
        const int turnedOn = api.TalkTurnOnOff(0, &on, format, dev);
        std::printf("  TalkTurnOnOff(on) = %d, format: codec %d, %d Hz, %d channel(s)\n", turnedOn, format[0],
                    format[1], format[2]);
        if (turnedOn != 0) return 1;
        int packets = 0, failures = 0;
        size_t bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        for (size_t at = 0; at < audio.size(); at += kPacketBytes) {
            // Real-time pace: packet n leaves n x 20 ms after the first.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * packets));
            // The final packet may be short: 400 bytes go out as 160, 160 and 80.
            const size_t n = std::min(kPacketBytes, audio.size() - at);
            if (api.SendTalk(0, audio.data() + at, static_cast<int32_t>(n), dev) == 0) {
                bytes += n;
            } else {
                ++failures;
            }
            // Counted for failures as well, so the packets after a failed one keep their place in
            // the schedule.
            ++packets;
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int turnedOff = api.TalkTurnOnOff(0, nullptr, nullptr, dev);
        std::printf("  sent %d packets, %zu audio bytes in %.2f s (%s), %d failed; TalkTurnOnOff(off) = %d\n",
                    packets - failures, bytes, took, file.empty() ? "tone" : file.c_str(), failures, turnedOff);
        return failures == 0 && turnedOff == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "talk: %s\n", e.what());
        return 1;
    }
}

}  // namespace testhost
