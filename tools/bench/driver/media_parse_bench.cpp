// Packet parsing over an in-memory buffer: ns per packet for small frames and
// for 2 MB key frames.
#include <benchmark/benchmark.h>

#include "driver/media_format.h"
#include "driver/packet_builder.h"

using namespace halvex::media;
using namespace packets;

namespace {

Bytes Stream(size_t frameSize, bool key, int count) {
    Bytes all;
    const Bytes ext = ExtensionBlock({DisplaySize(1920, 1080)});
    for (int i = 0; i < count; ++i) Append(all, Video(Filled(frameSize, 0x5A), key, 1000u * i, key ? ext : Bytes()));
    return all;
}

void Parse(benchmark::State& state, size_t frameSize, bool key) {
    const int count = key ? 8 : 256;
    const Bytes data = Stream(frameSize, key, count);
    MemorySource source(data.data(), data.size());
    ReaderState reader;
    Packet packet;
    int64_t packets = 0;
    for (auto _ : state) {
        source.Rewind();
        for (int i = 0; i < count; ++i) {
            if (ReadPacket(source, reader, &packet, false) != ParseStatus::Ok) state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(packet.payload);
        }
        packets += count;
    }
    state.SetItemsProcessed(packets);
    state.SetBytesProcessed(packets * static_cast<int64_t>(frameSize));
}

void BM_SmallNonKeyFrames(benchmark::State& s) { Parse(s, 2048, false); }
void BM_SmallKeyFrames(benchmark::State& s) { Parse(s, 2048, true); }
void BM_KeyFrames2MB(benchmark::State& s) { Parse(s, 2u * 1024u * 1024u, true); }

}  // namespace

BENCHMARK(BM_SmallNonKeyFrames);
BENCHMARK(BM_SmallKeyFrames);
BENCHMARK(BM_KeyFrames2MB);
BENCHMARK_MAIN();
