// Channel matching and channel-list items per model.
#include <gtest/gtest.h>

#include <memory>

#include "driver/halvex_models.h"
#include "webservice/device_ws_types.h"

namespace {

// A channel with the given id, name, state and stream counts; owns its lists.
struct Channel {
    Channel(const std::string& id, const std::string& name, ns1__ChannelState state = ns1__ChannelState__online,
            int videos = 0, int audios = 0, int datas = 0) {
        c.id = id;
        c.name = name;
        c.channelState = state;
        for (int i = 0; i < videos; ++i) video.VideoDetails.push_back(&vd);
        for (int i = 0; i < audios; ++i) audio.AudioDetails.push_back(&ad);
        for (int i = 0; i < datas; ++i) data.DataDetails.push_back(&dd);
        c.video = &video;
        c.audio = &audio;
        c.data = &data;
    }
    ns1__ChannelDetails* operator->() { return &c; }
    ns1__ChannelDetails* get() { return &c; }
    ns1__ChannelDetails c;
    ns1__ArrayOfVideoDetails video;
    ns1__ArrayOfAudioDetails audio;
    ns1__ArrayOfDataDetails data;
    ns1__VideoDetails vd;
    ns1__AudioDetails ad;
    ns1__DataDetails dd;
};

template <typename Model>
std::unique_ptr<Model> Make(const char* url) {
    auto m = std::make_unique<Model>(1, "u", "p", 80, "127.0.0.1");
    if (url != nullptr) m->SetVideoChannel(0, url);
    return m;
}

}  // namespace

TEST(ChannelMatching, Q7IdForms) {
    struct Case {
        const char* url;  // nullptr: none set
        const char* id;
        bool video;
    } cases[] = {
        {"IP12", "video.ip-12", true},   {"IP12", "video.v-IP12", false}, {"12", "video.v-12", true},
        {"12", "video.ip-12", false},    {"CamIP5", "video.ip-mIP5", true}, {"CamIP5", "video.ip-5", false},
        {nullptr, "video.v-", true},     {"IP12", "audio.ip-12", false},
    };
    for (const Case& c : cases) {
        auto cam = Make<CHalvexCamera>(c.url);
        Channel ch(c.id, "any");
        EXPECT_EQ(cam->MatchVideoChannel(ch.get()), c.video) << (c.url ? c.url : "(none)") << " " << c.id;
        if (c.video) {
            EXPECT_EQ(cam->detailsChannelId, c.id);
        }
    }
    auto cam = Make<CHalvexCamera>("IP12");
    Channel audio("audio.ip-12", "mic");
    EXPECT_TRUE(cam->MatchAudioChannel(audio.get()));
    EXPECT_EQ(cam->detailsChannelId, "audio.ip-12");
    EXPECT_FALSE(cam->MatchMetadataChannel(audio.get()));
    EXPECT_EQ(cam->ForceKeyFrame(0), 3);
    EXPECT_EQ(cam->ForceKeyFrame(7), 3);
}

TEST(ChannelMatching, RecorderByName) {
    auto qtv = Make<CHalvexQTV>("Lobby");
    Channel lobby("c1", "Lobby", ns1__ChannelState__online, 1);
    Channel lower("c2", "lobby", ns1__ChannelState__online, 1);
    Channel noVideo("c3", "Lobby");
    EXPECT_TRUE(qtv->MatchVideoChannel(lobby.get()));
    EXPECT_EQ(qtv->detailsChannelId, "c1");
    EXPECT_FALSE(qtv->MatchVideoChannel(lower.get()));
    EXPECT_FALSE(qtv->MatchVideoChannel(noVideo.get()));
    Channel anyAudio("a9", "Whatever", ns1__ChannelState__online, 0, 1);
    EXPECT_TRUE(qtv->MatchAudioChannel(anyAudio.get()));
    EXPECT_FALSE(qtv->MatchAudioChannel(lobby.get()));
    EXPECT_FALSE(qtv->MatchMetadataChannel(anyAudio.get()));
    // A channel without any stream lists at all matches nothing.
    ns1__ChannelDetails bare;
    bare.name = "Lobby";
    EXPECT_FALSE(qtv->MatchVideoChannel(&bare));
    EXPECT_FALSE(qtv->MatchAudioChannel(&bare));
}

TEST(ChannelMatching, AnalyticModels) {
    auto cam = Make<CHalvexAnalytic>("ignored");
    Channel first("x", "First", ns1__ChannelState__online, 1);
    Channel data("m", "Meta", ns1__ChannelState__online, 0, 0, 1);
    EXPECT_TRUE(cam->MatchVideoChannel(first.get()));
    EXPECT_FALSE(cam->MatchVideoChannel(data.get()));
    EXPECT_TRUE(cam->MatchMetadataChannel(data.get()));
    EXPECT_FALSE(cam->MatchMetadataChannel(first.get()));

    auto enc = Make<CHalvexAnalyticEnc>("Input 1");
    Channel input("e1", "Input 1", ns1__ChannelState__online, 1);
    Channel other("e2", "Input 2", ns1__ChannelState__online, 1);
    EXPECT_TRUE(enc->MatchVideoChannel(input.get()));
    EXPECT_FALSE(enc->MatchVideoChannel(other.get()));
    EXPECT_TRUE(enc->MatchMetadataChannel(data.get()));
}

TEST(ChannelList, ItemsPerModel) {
    struct Case {
        const char* name;
        bool q7;
        Channel* channel;
        int result;
        const char* item;
    };
    Channel q7Online("video.ip-3", "n", ns1__ChannelState__online);
    Channel q7Disabled("video.v-2", "n", ns1__ChannelState__disabled);
    Channel q7Audio("audio.ip-3", "n", ns1__ChannelState__online);
    Channel q7Unknown("video.ip-3", "n", ns1__ChannelState__unknown);
    Channel recA("r1", "A&B", ns1__ChannelState__offline, 1);
    Channel recNoVideo("r2", "Yard", ns1__ChannelState__online);
    Channel recNoName("r3", "", ns1__ChannelState__online, 1);
    Channel recUnknown("r4", "Gate", ns1__ChannelState__unknown, 1);
    Case cases[] = {
        {"q7 ip online", true, &q7Online, 0, "<Url source=\"IP3\"/>"},
        {"q7 v disabled", true, &q7Disabled, 0, "<Url source=\"2\"/>"},
        {"q7 audio", true, &q7Audio, 1, ""},
        {"q7 unknown state", true, &q7Unknown, 1, ""},
        {"recorder escaped", false, &recA, 0, "<Url source=\"A&amp;B\"/>"},
        {"recorder no video", false, &recNoVideo, 1, ""},
        {"recorder no name", false, &recNoName, 1, ""},
        {"recorder unknown state", false, &recUnknown, 1, ""},
    };
    auto q7 = Make<CHalvexCamera>(nullptr);
    auto qtv = Make<CHalvexQTV>(nullptr);
    auto analytic = Make<CHalvexAnalytic>(nullptr);
    for (Case& c : cases) {
        std::string out = "<prefix>";
        CHalvexBase* model = c.q7 ? static_cast<CHalvexBase*>(q7.get()) : qtv.get();
        EXPECT_EQ(model->AppendChannelUrl(c.channel->get(), out), c.result) << c.name;
        EXPECT_EQ(out, std::string("<prefix>") + c.item) << c.name;
        if (!c.q7) {
            std::string again;
            analytic->AppendChannelUrl(c.channel->get(), again);
            EXPECT_EQ(again, c.item) << c.name << " (analytic)";
        }
    }
}
