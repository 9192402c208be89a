// Parsing cost of device_ws replies: a channel list (64 channels, 4 video and
// 1 audio encoder each) and an event list (1,000 events), and a pugixml DOM parse
// of the same bytes for comparison. Each parse includes cleaning the context.
#include "webservice/device_ws_types.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

// Number of C++ allocations so far (alloc_counter.cpp).
long allocation_count();

namespace {


// Owns one gSOAP context for the length of a scope. A null encodingStyle keeps that attribute out
// of the envelope, as document/literal messages need. The order in the destructor matters:
// soap_destroy deletes the managed C++ objects, soap_end then frees the remaining temporary data,
// and soap_free releases the context that both work on.
struct Context {
    struct soap* soap = soap_new1(SOAP_C_UTFSTRING);
    Context() { soap->encodingStyle = nullptr; }
    ~Context() {
        soap_destroy(soap);
        soap_end(soap);
        soap_free(soap);
    }
};

// Serializes `obj` as the body element `tag` of a SOAP envelope. The gSOAP calls return 0 on
// success, so the || chain runs them in order and stops at the first error; aborting there keeps a
// broken document from being measured. The id of -1 leaves out the id attribute.
template <typename T>
std::string write(const T& obj, const char* tag) {
    Context c;
    std::ostringstream os;
    c.soap->os = &os;
    if (soap_begin_send(c.soap) || soap_envelope_begin_out(c.soap) || soap_body_begin_out(c.soap) ||
        obj.soap_out(c.soap, tag, -1, "") || soap_body_end_out(c.soap) || soap_envelope_end_out(c.soap) ||
        soap_end_send(c.soap))
        std::abort();
    return os.str();
}

// The nested objects belong to `c`, so the raw pointers in `list` hold only until this function
// returns. `write` uses a context of its own and hands back a plain string that depends on
// neither.
std::string channel_document() {
    Context c;
    ns1__ArrayOfChannelDetails list;
    for (int i = 0; i < 64; ++i) {
        auto* ch = soap_instantiate_ns1__ChannelDetails(c.soap, -1, nullptr, nullptr, nullptr);
        ch->id = "channel-" + std::to_string(i);
        ch->name = "Camera " + std::to_string(i);
        ch->channelState = ns1__ChannelState__online;
        // Channels 0, 4, 8 and so on get a dome, 16 of the 64; the other 48 carry an empty string.
        ch->ptzDomeId = i % 4 ? "" : "dome-" + std::to_string(i);
        ch->assocIds = soap_instantiate_ns1__ArrayOfString(c.soap, -1, nullptr, nullptr, nullptr);
        ch->assocIds->string = {"assoc-" + std::to_string(i)};
        ch->video = soap_instantiate_ns1__ArrayOfVideoDetails(c.soap, -1, nullptr, nullptr, nullptr);
        for (int v = 0; v < 4; ++v) {
            auto* vd = soap_instantiate_ns1__VideoDetails(c.soap, -1, nullptr, nullptr, nullptr);
            vd->encoderId = "enc-" + std::to_string(i) + "-" + std::to_string(v);
            vd->codec = "h264";
            vd->profile = "main";
            // For v = 0..3 the hint is 1, 2, 4, 1, while the size halves each time: 1920x1080,
            // 960x540, 480x270, 240x135.
            vd->resolutionHint = 1 << (v % 3);
            vd->estBPS = 2000000.0;
            vd->width = 1920 >> v;
            vd->height = 1080 >> v;
            vd->fps = 30.0;
            ch->video->VideoDetails.push_back(vd);
        }
        ch->audio = soap_instantiate_ns1__ArrayOfAudioDetails(c.soap, -1, nullptr, nullptr, nullptr);
        auto* ad = soap_instantiate_ns1__AudioDetails(c.soap, -1, nullptr, nullptr, nullptr);
        ad->encoderId = "aud-" + std::to_string(i);
        ad->codec = "g711";
        ad->estBPS = 64000.0;
        ad->channels = 1;
        ad->sampBits = 16;
        ad->sampRate = 8000;
        ch->audio->AudioDetails.push_back(ad);
        list.ChannelDetails.push_back(ch);
    }
    return write(list, "ns1:GetAllChannelDetailsResult");
}

std::string event_document() {
    Context c;
    ns1__ArrayOfEvent list;
    for (int i = 0; i < 1000; ++i) {
        auto* ev = soap_instantiate_ns1__Event(c.soap, -1, nullptr, nullptr, nullptr);
        ev->timestamp = soap_instantiate_ns1__Timestamp(c.soap, -1, nullptr, nullptr, nullptr);
        ev->timestamp->tm = 1700000000 + i;
        // The LL suffix forces 64-bit arithmetic: for i = 1 the product is 1700000001000000, the
        // same second as `tm` counted in millionths.
        ev->timestamp->ticks = (1700000000LL + i) * 1000000;
        ev->id = 100000 + i;
        ev->type = ns1__EventType__notify;
        ev->name = "alarm.state";
        auto* value = soap_instantiate_ns1__GenericString(c.soap, -1, nullptr, nullptr, nullptr);
        value->value = i % 2 ? "on" : "off";
        ev->value = value;
        ev->source = "source-" + std::to_string(i % 16);
        list.Event.push_back(ev);
    }
    return write(list, "ns1:GetWaitingEventsResult");
}

// Reads one envelope in the order gSOAP requires. `result` itself is a local, but the objects it
// points to belong to `soap` and outlive this call, so the caller has to destroy them. `tag` must
// equal the one the document was written with, or soap_get returns null and the process aborts.
template <typename T>
void parse(struct soap* soap, const std::string& doc, const char* tag) {
    std::istringstream is(doc);
    soap->is = &is;
    T result;
    if (soap_begin_recv(soap) || soap_envelope_begin_in(soap) || soap_recv_header(soap) || soap_body_begin_in(soap))
        std::abort();
    result.soap_default(soap);
    if (!result.soap_get(soap, tag, nullptr)) std::abort();
    if (soap_body_end_in(soap) || soap_envelope_end_in(soap) || soap_end_recv(soap)) std::abort();
    benchmark::DoNotOptimize(result);
    // `is` dies with this function, so the context must not keep its address.
    soap->is = nullptr;
}

// Parses `doc` once per iteration in one reused context. The allocation difference brackets
// `parse` alone, so it includes the input stream's copy of the document but not the cleanup;
// memory taken directly from malloc is not counted.
template <typename T>
void run(benchmark::State& state, const std::string& doc, const char* tag) {
    Context c;
    long news = 0;
    long records = 0;
    for (auto _ : state) {
        long before = allocation_count();
        parse<T>(c.soap, doc, tag);
        news += allocation_count() - before;
        // The walk has to come before soap_destroy, which empties this list of managed objects.
        // The top-level result is a local of `parse` and so is not on it.
        for (struct soap_clist* p = c.soap->clist; p; p = p->next) ++records;
        soap_destroy(c.soap);
        soap_end(c.soap);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(doc.size());
    state.counters["new_per_doc"] = static_cast<double>(news) / n;
    state.counters["objects_per_doc"] = static_cast<double>(records) / n;
    state.SetBytesProcessed(static_cast<int64_t>(doc.size()) * state.iterations());
}

void BM_ParseChannelDetails(benchmark::State& state) {
    // The library may call this function several times with different iteration counts; the static
    // builds the document once, outside the timed loop.
    static const std::string doc = channel_document();
    run<ns1__ArrayOfChannelDetails>(state, doc, "ns1:GetAllChannelDetailsResult");
}
BENCHMARK(BM_ParseChannelDetails)->Unit(benchmark::kMicrosecond);

void BM_ParseEvents(benchmark::State& state) {
    static const std::string doc = event_document();
    run<ns1__ArrayOfEvent>(state, doc, "ns1:GetWaitingEventsResult");
}
BENCHMARK(BM_ParseEvents)->Unit(benchmark::kMicrosecond);

// load_buffer parses a private copy and leaves `doc` intact for the next iteration. The loop body
// also covers destroying the DOM, to match the context cleanup inside the gSOAP loop.
void BM_PugixmlChannelDetails(benchmark::State& state) {
    static const std::string doc = channel_document();
    for (auto _ : state) {
        pugi::xml_document d;
        benchmark::DoNotOptimize(d.load_buffer(doc.data(), doc.size()));
    }
}
BENCHMARK(BM_PugixmlChannelDetails)->Unit(benchmark::kMicrosecond);

void BM_PugixmlEvents(benchmark::State& state) {
    static const std::string doc = event_document();
    for (auto _ : state) {
        pugi::xml_document d;
        benchmark::DoNotOptimize(d.load_buffer(doc.data(), doc.size()));
    }
}
BENCHMARK(BM_PugixmlEvents)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
