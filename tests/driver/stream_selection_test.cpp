// Channel and stream selection for a live request, on hand-built channel lists.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "driver/stream_selection.h"
#include "support/timing_bounds.h"
#include "webservice/device_ws_types.h"

namespace {

// A channel list that owns its channels and their detail lists.
class ChannelList {
public:
    struct Data {
        std::string codec, encoderId;
    };
    ns1__ChannelDetails* Add(const std::string& id) {
        ns1__ChannelDetails& c = channels_.emplace_back();
        c.id = id;
        list_.push_back(&c);
        return &c;
    }
    // A video channel with one stream per hint; stream n is "<id>/v<n>".
    ns1__ChannelDetails* Video(const std::string& id, const std::vector<int>& hints) {
        ns1__ChannelDetails* c = Add(id);
        c->video = &videoLists_.emplace_back();
        for (size_t n = 0; n < hints.size(); ++n) {
            ns1__VideoDetails& v = videos_.emplace_back();
            v.resolutionHint = hints[n];
            v.encoderId = id + "/v" + std::to_string(n);
            c->video->VideoDetails.push_back(&v);
        }
        return c;
    }
    void Associate(ns1__ChannelDetails* c, const std::vector<std::string>& ids) {
        c->assocIds = &strings_.emplace_back();
        c->assocIds->string = ids;
    }
    ns1__ChannelDetails* Audio(const std::string& id, const std::vector<std::string>& encoders) {
        ns1__ChannelDetails* c = Add(id);
        c->audio = &audioLists_.emplace_back();
        for (const std::string& e : encoders) {
            ns1__AudioDetails& a = audios_.emplace_back();
            a.encoderId = e;
            c->audio->AudioDetails.push_back(&a);
        }
        return c;
    }
    ns1__ChannelDetails* Metadata(const std::string& id, const std::vector<Data>& streams) {
        ns1__ChannelDetails* c = Add(id);
        c->data = &dataLists_.emplace_back();
        for (const Data& d : streams) {
            ns1__DataDetails& x = datas_.emplace_back();
            x.codec = d.codec;
            x.encoderId = d.encoderId;
            c->data->DataDetails.push_back(&x);
        }
        return c;
    }
    const std::vector<ns1__ChannelDetails*>& get() const { return list_; }

private:
    std::deque<ns1__ChannelDetails> channels_;
    std::deque<ns1__ArrayOfVideoDetails> videoLists_;
    std::deque<ns1__VideoDetails> videos_;
    std::deque<ns1__ArrayOfAudioDetails> audioLists_;
    std::deque<ns1__AudioDetails> audios_;
    std::deque<ns1__ArrayOfDataDetails> dataLists_;
    std::deque<ns1__DataDetails> datas_;
    std::deque<ns1__ArrayOfString> strings_;
    std::vector<ns1__ChannelDetails*> list_;
};

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Matchers by id prefix that note every channel they were asked about.
struct Matchers {
    std::vector<std::string> asked;
    ChannelMatchers get() {
        auto by = [this](const char* kind, const char* prefix) {
            return [this, kind, prefix](ns1__ChannelDetails* c) {
                asked.push_back(std::string(kind) + ":" + c->id);
                return StartsWith(c->id, prefix);
            };
        };
        return {by("v", "cam"), by("a", "mic"), by("m", "meta")};
    }
};

TEST(StreamSelection, ResolutionMaskByEncoderTag) {
    const struct {
        int addInfo, mask;
    } cases[] = {{0, 4}, {1, 2}, {2, 1}, {3, 0}, {4, 7}, {-1, 7}, {1000, 7}};
    for (const auto& c : cases) EXPECT_EQ(ResolutionMask(c.addInfo), c.mask) << c.addInfo;
}

TEST(StreamSelection, VideoStreamByResolutionClass) {
    const struct {
        const char* name;
        int addInfo;
        std::vector<int> hints;
        const char* chosen;
    } cases[] = {
        {"H takes the first stream with bit 4", 0, {1, 2, 6, 4}, "cam/v2"},
        {"M takes bit 2", 1, {4, 1, 2}, "cam/v2"},
        {"L takes bit 1", 2, {4, 3, 1}, "cam/v1"},
        {"None takes a hint of 0", 3, {4, 0, 1}, "cam/v1"},
        {"None without a hint of 0 takes the largest", 3, {2, 4, 1}, "cam/v1"},
        {"the first of equal largest", 0, {2, 3, 3, 1}, "cam/v1"},
        {"H without bit 4 takes the largest", 0, {1, 3, 2}, "cam/v1"},
        {"an unknown tag takes any class bit", 7, {0, 8, 1}, "cam/v2"},
        {"an unknown tag without class bits takes the largest", -2, {0, 8}, "cam/v1"},
        {"one stream that fits nothing", 0, {0}, "cam/v0"},
    };
    for (const auto& c : cases) {
        ChannelList list;
        list.Video("cam", c.hints);
        Matchers m;
        const LiveSelection sel = SelectLiveStreams(list.get(), m.get(), c.addInfo, true);
        ASSERT_TRUE(sel.matched) << c.name;
        EXPECT_EQ(sel.videoMediaId, "cam") << c.name;
        EXPECT_EQ(sel.videoSourceId, c.chosen) << c.name;
    }
}

TEST(StreamSelection, FirstMatchingChannelWithAVideoStream) {
    {
        // The video matcher stops at the first channel it accepts (it notes the channel).
        ChannelList list;
        list.Video("other", {4});
        list.Video("cam1", {4})->ptzDomeId = "dome-1";
        list.Video("cam2", {4});
        Matchers m;
        const LiveSelection sel = SelectLiveStreams(list.get(), m.get(), 0, true);
        EXPECT_TRUE(sel.matched);
        EXPECT_EQ(sel.videoMediaId, "cam1");
        EXPECT_EQ(sel.ptzDomeId, "dome-1");
        EXPECT_EQ(m.asked, (std::vector<std::string>{"v:other", "v:cam1"}));
    }
    {
        // A matched channel without a video stream is no match; the next channel is not tried.
        ChannelList list;
        list.Add("cam1");
        list.Video("cam2", {4});
        Matchers m;
        const LiveSelection sel = SelectLiveStreams(list.get(), m.get(), 0, true);
        EXPECT_FALSE(sel.matched);
        EXPECT_EQ(sel.channelWithoutVideo, "cam1");
        EXPECT_TRUE(sel.videoSourceId.empty());
    }
    {
        ChannelList list;
        list.Video("cam1", {})->video->VideoDetails.push_back(nullptr);
        const LiveSelection sel = SelectLiveStreams(list.get(), Matchers().get(), 0, true);
        EXPECT_FALSE(sel.matched);
        EXPECT_EQ(sel.channelWithoutVideo, "cam1");
    }
    {
        ChannelList list;
        list.Video("other", {4});
        const LiveSelection sel = SelectLiveStreams(list.get(), Matchers().get(), 0, true);
        EXPECT_FALSE(sel.matched);
        EXPECT_TRUE(sel.channelWithoutVideo.empty());
        EXPECT_TRUE(SelectLiveStreams({}, Matchers().get(), 0, true).channelWithoutVideo.empty());
    }
}

TEST(StreamSelection, AudioAndMetadataOfTheAssociatedChannels) {
    ChannelList list;
    ns1__ChannelDetails* cam = list.Video("cam", {4});
    list.Audio("mic1", {"mic1/a0", "mic1/a1"});
    list.Metadata("meta1", {{"ov3", "meta1/d0"}, {"json", "meta1/d1"}, {"ov3", "meta1/d2"}});
    list.Audio("mic10", {"mic10/a0"});  // not associated: ids match exactly only
    list.Associate(cam, {"meta1", "mic1", "absent"});

    Matchers m;
    const LiveSelection sel = SelectLiveStreams(list.get(), m.get(), 0, true);
    ASSERT_TRUE(sel.matched);
    EXPECT_EQ(sel.audioMediaId, "mic1");
    EXPECT_EQ(sel.audioSourceId, "mic1/a0");  // the first audio stream
    EXPECT_EQ(sel.metaMediaId, "meta1");
    EXPECT_EQ(sel.metaSourceId, "meta1/d2");  // the last "ov3" stream
    // Each associated channel is offered to the audio and then the metadata matcher.
    EXPECT_EQ(m.asked, (std::vector<std::string>{"v:cam", "a:meta1", "m:meta1", "a:mic1", "m:mic1"}));

    // A stream that does not carry the device's audio and metadata asks for video only.
    Matchers other;
    const LiveSelection videoOnly = SelectLiveStreams(list.get(), other.get(), 0, false);
    EXPECT_TRUE(videoOnly.matched);
    EXPECT_TRUE(videoOnly.audioMediaId.empty());
    EXPECT_TRUE(videoOnly.audioSourceId.empty());
    EXPECT_TRUE(videoOnly.metaSourceId.empty());
    EXPECT_EQ(other.asked, (std::vector<std::string>{"v:cam"}));
}

TEST(StreamSelection, LaterAssociatedChannelsOverwriteEarlierOnes) {
    ChannelList list;
    ns1__ChannelDetails* cam = list.Video("cam", {4});
    list.Audio("mic1", {"mic1/a0"});
    list.Audio("mic2", {});  // accepted, but without a stream: its id replaces, the source stays
    list.Metadata("meta1", {{"ov3", "meta1/d0"}});
    list.Metadata("meta2", {{"json", "meta2/d0"}});
    list.Associate(cam, {"mic1", "mic2", "meta1", "meta2"});
    const LiveSelection sel = SelectLiveStreams(list.get(), Matchers().get(), 0, true);
    EXPECT_EQ(sel.audioMediaId, "mic2");
    EXPECT_EQ(sel.audioSourceId, "mic1/a0");
    EXPECT_EQ(sel.metaMediaId, "meta2");
    EXPECT_EQ(sel.metaSourceId, "meta1/d0");

    // Channels without lists, and an associated channel the matchers refuse, add nothing.
    ChannelList bare;
    ns1__ChannelDetails* cam2 = bare.Video("cam", {4});
    bare.Add("mic1");
    bare.Add("meta1");
    bare.Video("cam-b", {1});
    bare.Associate(cam2, {"mic1", "meta1", "cam-b"});
    const LiveSelection none = SelectLiveStreams(bare.get(), Matchers().get(), 0, true);
    EXPECT_EQ(none.audioMediaId, "mic1");
    EXPECT_TRUE(none.audioSourceId.empty());
    EXPECT_EQ(none.metaMediaId, "meta1");
    EXPECT_TRUE(none.metaSourceId.empty());
}

TEST(StreamSelection, AnIdListedTwiceEndsAsItsLastPlaceSays) {
    // Duplicate ids, in the association list and in the channel list: later matches still
    // overwrite earlier ones.
    ChannelList list;
    ns1__ChannelDetails* cam = list.Video("cam", {4});
    list.Audio("mic1", {"mic1/first"});
    list.Audio("mic2", {"mic2/a0"});
    list.Audio("mic1", {"mic1/second"});
    list.Associate(cam, {"mic1", "mic2", "mic1"});
    const LiveSelection sel = SelectLiveStreams(list.get(), Matchers().get(), 0, true);
    EXPECT_EQ(sel.audioMediaId, "mic1");
    EXPECT_EQ(sel.audioSourceId, "mic1/second");
}

// A reply of 100,000 channels whose video channel associates all of them: the association
// step looks channels up by id, so it takes a moment, not minutes.
TEST(StreamSelection, LargeAssociationListIsLinear) {
    constexpr int kCount = 100000;
    ChannelList list;
    ns1__ChannelDetails* cam = list.Video("cam", {4});
    std::vector<std::string> assoc;
    assoc.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
        list.Add("x" + std::to_string(i));
        assoc.push_back("x" + std::to_string(kCount - 1 - i));  // the last channel first
    }
    list.Audio("mic", {"mic/a0"});
    assoc.push_back("mic");
    list.Associate(cam, assoc);
    int audioCalls = 0;
    ChannelMatchers matchers{[](ns1__ChannelDetails* c) { return c->id == "cam"; },
                             [&audioCalls](ns1__ChannelDetails* c) {
                                 ++audioCalls;
                                 return c->audio != nullptr;
                             },
                             nullptr};
    const auto t0 = std::chrono::steady_clock::now();
    const LiveSelection sel = SelectLiveStreams(list.get(), matchers, 0, true);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(sel.audioSourceId, "mic/a0");
    EXPECT_EQ(audioCalls, kCount + 1);
    // Quadratic work here takes minutes; linear work well under a second (slower under a sanitizer).
    EXPECT_LT(ms, 800 * halvex_test::kCpuSlowdown);

    // A stop request ends the walk early.
    std::atomic<bool> stop{true};
    audioCalls = 0;
    SelectLiveStreams(list.get(), matchers, 0, true, &stop);
    EXPECT_EQ(audioCalls, 0);
}

}  // namespace

// How the line of a Connect that matched no channel names the device's channels.
TEST(StreamSelection, DeviceChannelsForTheLine) {
    ChannelList list;
    list.Video("video.1", {4})->name = "Front door";
    list.Audio("audio.1", {"a"})->name = "Front\ndoor mic";
    EXPECT_EQ(DescribeChannels(list.get()), "video.1 \"Front door\", audio.1 \"Front\\ndoor mic\" (no video)");
    EXPECT_EQ(DescribeChannels({}), "none");
    ChannelList many;
    for (int i = 0; i < 11; ++i) many.Video("v" + std::to_string(i), {4});
    EXPECT_EQ(DescribeChannels(many.get(), 2), "v0 \"\", v1 \"\" and 9 more");
}
