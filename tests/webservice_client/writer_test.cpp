// Golden request bodies of the operations the driver sends, as they reach the wire
// through the proxy (counting pass and send), with their null, empty and default
// variants, and the HTTP framing of a call.
#include "client_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace {

using wsc_test::PeerProxy;

struct WriterCase {
    const char* name;
    std::function<int(DeviceServiceSoapProxy&)> call;
    std::string body;  // expected content of the SOAP Body
};

ns1__RequestStream* stream(ns1__MediaType type, const char* media, const char* source) {
    static thread_local std::vector<std::unique_ptr<ns1__RequestStream>> keep;
    keep.emplace_back(new ns1__RequestStream);
    keep.back()->type = type;
    keep.back()->mediaId = media;
    keep.back()->sourceId = source;
    return keep.back().get();
}

template <typename Req, typename Resp>
std::function<int(DeviceServiceSoapProxy&)> op(int (DeviceServiceSoapProxy::*m)(Req*, Resp*),
                                               std::function<void(Req&)> fill) {
    return [m, fill](DeviceServiceSoapProxy& p) {
        Req req;
        fill(req);
        Resp resp;
        return (p.*m)(&req, &resp);
    };
}

std::vector<WriterCase> cases() {
    using P = DeviceServiceSoapProxy;
    std::vector<WriterCase> v;
    v.push_back({"GetTime", op<_ns1__GetTime, _ns1__GetTimeResponse>(&P::GetTime, [](auto&) {}),
                 "<ns1:GetTime></ns1:GetTime>"});
    v.push_back({"GetTime null request",
                 [](P& p) {
                     _ns1__GetTimeResponse r;
                     return p.GetTime(nullptr, &r);
                 },
                 ""});
    v.push_back({"GetAllChannelDetails without deviceId",
                 op<_ns1__GetAllChannelDetails, _ns1__GetAllChannelDetailsResponse>(&P::GetAllChannelDetails,
                                                                                    [](auto&) {}),
                 "<ns1:GetAllChannelDetails></ns1:GetAllChannelDetails>"});
    v.push_back({"GetAllChannelDetails with deviceId",
                 op<_ns1__GetAllChannelDetails, _ns1__GetAllChannelDetailsResponse>(
                     &P::GetAllChannelDetails,
                     [](auto& r) {
                         static std::string id = "dev-1";
                         r.deviceId = &id;
                     }),
                 "<ns1:GetAllChannelDetails><ns1:deviceId>dev-1</ns1:deviceId></ns1:GetAllChannelDetails>"});
    v.push_back({"GetAudioOutputs",
                 op<_ns1__GetAudioOutputs, _ns1__GetAudioOutputsResponse>(&P::GetAudioOutputs, [](auto&) {}),
                 "<ns1:GetAudioOutputs></ns1:GetAudioOutputs>"});
    v.push_back({"GetChannelDetails",
                 op<_ns1__GetChannelDetails, _ns1__GetChannelDetailsResponse>(
                     &P::GetChannelDetails, [](auto& r) { r.id = "video.1"; }),
                 "<ns1:GetChannelDetails><ns1:id>video.1</ns1:id></ns1:GetChannelDetails>"});
    v.push_back({"GetChannelDetails empty id",
                 op<_ns1__GetChannelDetails, _ns1__GetChannelDetailsResponse>(&P::GetChannelDetails,
                                                                              [](auto&) {}),
                 "<ns1:GetChannelDetails><ns1:id></ns1:id></ns1:GetChannelDetails>"});
    v.push_back({"GetChannelSectorDetails",
                 op<_ns1__GetChannelSectorDetails, _ns1__GetChannelSectorDetailsResponse>(
                     &P::GetChannelSectorDetails, [](auto& r) { r.id = "video.1"; }),
                 "<ns1:GetChannelSectorDetails><ns1:id>video.1</ns1:id></ns1:GetChannelSectorDetails>"});
    v.push_back({"PTZTakeControl",
                 op<_ns1__PTZTakeControl, _ns1__PTZTakeControlResponse>(
                     &P::PTZTakeControl, [](auto& r) { r.ptzDomeId = "dome.1"; }),
                 "<ns1:PTZTakeControl><ns1:ptzDomeId>dome.1</ns1:ptzDomeId></ns1:PTZTakeControl>"});
    // The driver's move: speeds / 100, 0.2 s, nudge; eight children in this order,
    // 0.2 as the runtime writes it.
    v.push_back({"PTZMove driver values",
                 op<_ns1__PTZMove, _ns1__PTZMoveResponse>(&P::PTZMove,
                                                          [](auto& r) {
                                                              r.ptzControlId = "tok-1";
                                                              r.pan = 50 / 100.0;
                                                              r.tilt = 200 / 100.0;
                                                              r.zoom = -25 / 100.0;
                                                              r.focus = 0 / 100.0;
                                                              r.iris = 3 / 100.0;
                                                              r.duration = 0.2;
                                                              r.bNudge = true;
                                                          }),
                 "<ns1:PTZMove><ns1:ptzControlId>tok-1</ns1:ptzControlId><ns1:pan>0.5</ns1:pan>"
                 "<ns1:tilt>2</ns1:tilt><ns1:zoom>-0.25</ns1:zoom><ns1:focus>0</ns1:focus>"
                 "<ns1:iris>0.029999999999999999</ns1:iris><ns1:duration>0.20000000000000001</ns1:duration>"
                 "<ns1:bNudge>true</ns1:bNudge></ns1:PTZMove>"});
    v.push_back({"PTZMove defaults",
                 op<_ns1__PTZMove, _ns1__PTZMoveResponse>(&P::PTZMove, [](auto&) {}),
                 "<ns1:PTZMove><ns1:ptzControlId></ns1:ptzControlId><ns1:pan>0</ns1:pan><ns1:tilt>0</ns1:tilt>"
                 "<ns1:zoom>0</ns1:zoom><ns1:focus>0</ns1:focus><ns1:iris>0</ns1:iris>"
                 "<ns1:duration>0</ns1:duration><ns1:bNudge>false</ns1:bNudge></ns1:PTZMove>"});
    v.push_back({"PTZGotoPreset empty preset",
                 op<_ns1__PTZGotoPreset, _ns1__PTZGotoPresetResponse>(
                     &P::PTZGotoPreset, [](auto& r) { r.ptzControlId = "tok-1"; }),
                 "<ns1:PTZGotoPreset><ns1:ptzControlId>tok-1</ns1:ptzControlId><ns1:presetId></ns1:presetId>"
                 "</ns1:PTZGotoPreset>"});
    v.push_back({"PTZGotoPreset",
                 op<_ns1__PTZGotoPreset, _ns1__PTZGotoPresetResponse>(&P::PTZGotoPreset,
                                                                      [](auto& r) {
                                                                          r.ptzControlId = "tok-1";
                                                                          r.presetId = "3";
                                                                      }),
                 "<ns1:PTZGotoPreset><ns1:ptzControlId>tok-1</ns1:ptzControlId><ns1:presetId>3</ns1:presetId>"
                 "</ns1:PTZGotoPreset>"});
    v.push_back({"CreateLiveRequest driver values",
                 op<_ns1__CreateLiveRequest, _ns1__CreateLiveRequestResponse>(
                     &P::CreateLiveRequest,
                     [](auto& r) {
                         static ns1__ArrayOfRequestStream list;
                         list.RequestStream = {stream(ns1__MediaType__video, "video.1", "enc.1.hi"),
                                               stream(ns1__MediaType__audio, "audio.1", "aenc.1"),
                                               stream(ns1__MediaType__data, "meta.1", "md.1")};
                         r.streamFmt = "aqbp:record";
                         r.requestStreams = &list;
                         r.frameTypes = ns1__FrameRequestType__all;
                     }),
                 "<ns1:CreateLiveRequest><ns1:streamFmt>aqbp:record</ns1:streamFmt><ns1:requestStreams>"
                 "<ns1:RequestStream><ns1:type>video</ns1:type><ns1:mediaId>video.1</ns1:mediaId>"
                 "<ns1:sourceId>enc.1.hi</ns1:sourceId></ns1:RequestStream>"
                 "<ns1:RequestStream><ns1:type>audio</ns1:type><ns1:mediaId>audio.1</ns1:mediaId>"
                 "<ns1:sourceId>aenc.1</ns1:sourceId></ns1:RequestStream>"
                 "<ns1:RequestStream><ns1:type>data</ns1:type><ns1:mediaId>meta.1</ns1:mediaId>"
                 "<ns1:sourceId>md.1</ns1:sourceId></ns1:RequestStream>"
                 "</ns1:requestStreams><ns1:frameTypes>all</ns1:frameTypes></ns1:CreateLiveRequest>"});
    // Frame type default is i_frame; a null list is a bare empty element.
    v.push_back({"CreateLiveRequest defaults",
                 op<_ns1__CreateLiveRequest, _ns1__CreateLiveRequestResponse>(&P::CreateLiveRequest,
                                                                              [](auto&) {}),
                 "<ns1:CreateLiveRequest><ns1:streamFmt></ns1:streamFmt><ns1:requestStreams/>"
                 "<ns1:frameTypes>i_frame</ns1:frameTypes></ns1:CreateLiveRequest>"});
    v.push_back({"CreateLiveRequest unnamed frame type",
                 op<_ns1__CreateLiveRequest, _ns1__CreateLiveRequestResponse>(
                     &P::CreateLiveRequest, [](auto& r) { r.frameTypes = static_cast<ns1__FrameRequestType>(5); }),
                 "<ns1:CreateLiveRequest><ns1:streamFmt></ns1:streamFmt><ns1:requestStreams/>"
                 "<ns1:frameTypes>5</ns1:frameTypes></ns1:CreateLiveRequest>"});
    v.push_back({"CreateExportRequest driver values",
                 op<_ns1__CreateExportRequest, _ns1__CreateExportRequestResponse>(
                     &P::CreateExportRequest,
                     [](auto& r) {
                         static ns1__ArrayOfRequestStream list;
                         list.RequestStream = {stream(ns1__MediaType__video, "video.1", "sector.1")};
                         r.requestStreams = &list;
                         r.startTime = 0;
                         r.endTime = 1700000000;
                     }),
                 "<ns1:CreateExportRequest><ns1:exportFmt></ns1:exportFmt><ns1:requestStreams>"
                 "<ns1:RequestStream><ns1:type>video</ns1:type><ns1:mediaId>video.1</ns1:mediaId>"
                 "<ns1:sourceId>sector.1</ns1:sourceId></ns1:RequestStream></ns1:requestStreams>"
                 "<ns1:startTime>1970-01-01T00:00:00Z</ns1:startTime><ns1:endTime>2023-11-14T22:13:20Z</ns1:endTime>"
                 "</ns1:CreateExportRequest>"});
    v.push_back({"CreateAudioOutputStream",
                 op<_ns1__CreateAudioOutputStream, _ns1__CreateAudioOutputStreamResponse>(
                     &P::CreateAudioOutputStream,
                     [](auto& r) {
                         static ns1__ArrayOfString ids;
                         ids.string = {"speaker.1", "speaker.2"};
                         r.initialAudioOutputIds = &ids;
                     }),
                 "<ns1:CreateAudioOutputStream><ns1:streamFmt></ns1:streamFmt><ns1:initialAudioOutputIds>"
                 "<ns1:string>speaker.1</ns1:string><ns1:string>speaker.2</ns1:string></ns1:initialAudioOutputIds>"
                 "</ns1:CreateAudioOutputStream>"});
    v.push_back({"CreateAudioOutputStream no outputs",
                 op<_ns1__CreateAudioOutputStream, _ns1__CreateAudioOutputStreamResponse>(
                     &P::CreateAudioOutputStream,
                     [](auto& r) {
                         static ns1__ArrayOfString ids;
                         r.initialAudioOutputIds = &ids;
                     }),
                 "<ns1:CreateAudioOutputStream><ns1:streamFmt></ns1:streamFmt><ns1:initialAudioOutputIds>"
                 "</ns1:initialAudioOutputIds></ns1:CreateAudioOutputStream>"});
    v.push_back({"CreateAudioOutputStream null list",
                 op<_ns1__CreateAudioOutputStream, _ns1__CreateAudioOutputStreamResponse>(
                     &P::CreateAudioOutputStream, [](auto&) {}),
                 "<ns1:CreateAudioOutputStream><ns1:streamFmt></ns1:streamFmt><ns1:initialAudioOutputIds/>"
                 "</ns1:CreateAudioOutputStream>"});
    // The subscription's three prefixes, 60 s, no sequence number.
    v.push_back({"Subscribe driver values",
                 op<_ns1__Subscribe, _ns1__SubscribeResponse>(&P::Subscribe,
                                                              [](auto& r) {
                                                                  static ns1__ArrayOfString prefixes;
                                                                  prefixes.string = {"alarm", "switch",
                                                                                     "system.confighash"};
                                                                  r.eventPrefixes = &prefixes;
                                                                  r.timeoutSeconds = 60.0;
                                                              }),
                 "<ns1:Subscribe><ns1:eventPrefixes><ns1:string>alarm</ns1:string><ns1:string>switch</ns1:string>"
                 "<ns1:string>system.confighash</ns1:string></ns1:eventPrefixes>"
                 "<ns1:timeoutSeconds>60</ns1:timeoutSeconds></ns1:Subscribe>"});
    v.push_back({"Subscribe null prefixes and a sequence number",
                 op<_ns1__Subscribe, _ns1__SubscribeResponse>(&P::Subscribe,
                                                              [](auto& r) {
                                                                  static LONG64 seq = 5000000000LL;
                                                                  r.offlineSeqNo = &seq;
                                                              }),
                 "<ns1:Subscribe><ns1:eventPrefixes/><ns1:timeoutSeconds>0</ns1:timeoutSeconds>"
                 "<ns1:offlineSeqNo>5000000000</ns1:offlineSeqNo></ns1:Subscribe>"});
    v.push_back({"GetWaitingEvents",
                 op<_ns1__GetWaitingEvents, _ns1__GetWaitingEventsResponse>(&P::GetWaitingEvents,
                                                                            [](auto& r) {
                                                                                r.subscriptionId = "sub-7";
                                                                                r.timeoutSeconds = 30.0;
                                                                            }),
                 "<ns1:GetWaitingEvents><ns1:subscriptionId>sub-7</ns1:subscriptionId>"
                 "<ns1:timeoutSeconds>30</ns1:timeoutSeconds></ns1:GetWaitingEvents>"});
    v.push_back({"GetAlarmSources",
                 op<_ns1__GetAlarmSources, _ns1__GetAlarmSourcesResponse>(&P::GetAlarmSources, [](auto&) {}),
                 "<ns1:GetAlarmSources></ns1:GetAlarmSources>"});
    v.push_back({"GetSwitches", op<_ns1__GetSwitches, _ns1__GetSwitchesResponse>(&P::GetSwitches, [](auto&) {}),
                 "<ns1:GetSwitches></ns1:GetSwitches>"});
    v.push_back({"SetSwitchState off",
                 op<_ns1__SetSwitchState, _ns1__SetSwitchStateResponse>(&P::SetSwitchState,
                                                                        [](auto& r) {
                                                                            r.switchId = "relay.1";
                                                                            r.setState = ns1__SwitchSetState__off;
                                                                        }),
                 "<ns1:SetSwitchState><ns1:switchId>relay.1</ns1:switchId><ns1:setState>off</ns1:setState>"
                 "</ns1:SetSwitchState>"});
    v.push_back({"SetSwitchState default",
                 op<_ns1__SetSwitchState, _ns1__SetSwitchStateResponse>(
                     &P::SetSwitchState, [](auto& r) { r.switchId = "relay.1"; }),
                 "<ns1:SetSwitchState><ns1:switchId>relay.1</ns1:switchId><ns1:setState>on</ns1:setState>"
                 "</ns1:SetSwitchState>"});
    // Markup is escaped; 8-bit text goes out as it stands (UTF-8 string mode), tab and
    // line feed too, a carriage return as a character reference.
    v.push_back({"GetChannelDetails escaped and 8-bit text",
                 op<_ns1__GetChannelDetails, _ns1__GetChannelDetailsResponse>(
                     &P::GetChannelDetails,
                     [](auto& r) { r.id = "a<b>&\"c\" \xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xB7\t\r\n\x7f"; }),
                 "<ns1:GetChannelDetails><ns1:id>a&lt;b&gt;&amp;\"c\" \xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xB7\t&#xD;\n&#x7F;"
                 "</ns1:id></ns1:GetChannelDetails>"});
    return v;
}

TEST(WsClientWriter, GoldenBodies) {
    for (const auto& c : cases()) {
        PeerProxy p;
        p.peer.PushSoap("");
        c.call(p.proxy);  // the reply does not matter here
        ASSERT_TRUE(p.peer.WaitRequests(1)) << c.name;
        EXPECT_EQ(p.LastBody(), c.body) << c.name;
        p.proxy.destroy();
    }
}

// Text goes out as it stands, so text that is not UTF-8, or that holds a character
// XML cannot carry, would make the envelope ill-formed: such a call fails before
// anything is sent.
TEST(WsClientWriter, TextThatWouldMakeTheEnvelopeIllFormedIsNotSent) {
    const struct {
        const char* name;
        std::string text;
    } bad[] = {
        {"control character", std::string("a\x01z")},
        {"escape character", "a\x1bz"},
        {"lone Latin-1 byte", "caf\xE9"},
        {"Latin-1 byte before ASCII", "\xE9t\xE9"},
        {"truncated sequence", "\xE2\x82"},
        {"overlong form", "\xC0\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"U+FFFE", "\xEF\xBF\xBE"},
        {"stray continuation byte", "\x80"},
    };
    for (const auto& b : bad) {
        PeerProxy p;
        _ns1__GetChannelDetails q;
        q.id = b.text;
        _ns1__GetChannelDetailsResponse r;
        EXPECT_EQ(p.proxy.GetChannelDetails(&q, &r), SOAP_UTF_ERROR) << b.name;
        EXPECT_EQ(p.peer.connections(), 0u) << b.name;
        // The proxy is usable afterwards, and a good text goes through.
        p.peer.PushSoap("<ns1:GetChannelDetailsResponse/>");
        q.id = "video.1";
        EXPECT_EQ(p.proxy.GetChannelDetails(&q, &r), SOAP_OK) << b.name;
        p.proxy.destroy();
    }
}

TEST(WsClientWriter, EnvelopeAndHttpFraming) {
    PeerProxy p;
    p.peer.PushSoap("<ns1:GetTimeResponse/>");
    _ns1__GetTime req;
    _ns1__GetTimeResponse resp;
    ASSERT_EQ(p.proxy.GetTime(&req, &resp), SOAP_OK);
    auto r = p.peer.requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].head.substr(0, r[0].head.find("\r\n")), "POST /device_ws/ HTTP/1.1");
    EXPECT_EQ(r[0].header("Content-Length"), std::to_string(r[0].body.size()));
    EXPECT_EQ(r[0].header("Transfer-Encoding"), "");
    EXPECT_EQ(r[0].header("Connection"), "close");
    EXPECT_EQ(r[0].header("SOAPAction"), "\"urn:halvex:device_wsGetTime\"");
    EXPECT_EQ(r[0].header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(r[0].body,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns1=\"urn:halvex:device_ws\">"
              "<SOAP-ENV:Body><ns1:GetTime></ns1:GetTime></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n");
}

TEST(WsClientWriter, ActionAndEndpointArguments) {
    PeerProxy p;
    p.peer.PushSoap("<ns1:GetSwitchesResponse/>");
    p.peer.PushSoap("<ns1:GetSwitchesResponse/>");
    wsc_test::LoopbackPeer other;
    other.PushSoap("<ns1:GetSwitchesResponse/>");
    other.PushSoap("<ns1:GetSwitchesResponse/>");
    _ns1__GetSwitches req;
    _ns1__GetSwitchesResponse resp;
    // A given action is sent unchanged.
    ASSERT_EQ(p.proxy.GetSwitches(nullptr, "custom-action", &req, &resp), SOAP_OK);
    EXPECT_EQ(p.peer.requests().back().header("SOAPAction"), "\"custom-action\"");
    // An explicit endpoint is kept for the following short-form calls.
    std::string other_url = other.url();
    ASSERT_EQ(p.proxy.GetSwitches(other_url.c_str(), nullptr, &req, &resp), SOAP_OK);
    EXPECT_STREQ(p.proxy.soap_endpoint, other_url.c_str());
    ASSERT_EQ(p.proxy.GetSwitches(&req, &resp), SOAP_OK);
    EXPECT_EQ(other.requests().size(), 2u);
    EXPECT_EQ(p.peer.requests().size(), 1u);
    EXPECT_EQ(other.requests().back().header("SOAPAction"), "\"urn:halvex:device_wsGetSwitches\"");
}

TEST(WsClientWriter, DefaultEndpointWhenNoneWasSet) {
    DeviceServiceSoapProxy proxy;
    proxy.soap->connect_timeout = 2;
    proxy.soap->recv_timeout = 2;
    proxy.soap->send_timeout = 2;
    _ns1__GetTime req;
    _ns1__GetTimeResponse resp;
    EXPECT_NE(proxy.GetTime(&req, &resp), SOAP_OK);  // nothing listens (or nothing we trust)
    ASSERT_NE(proxy.soap_endpoint, nullptr);
    EXPECT_STREQ(proxy.soap_endpoint, "https://localhost/device_ws/");
}

TEST(WsClientWriter, NullResponseSendsAndDoesNotRead) {
    PeerProxy p;
    wsc_test::PeerReply hold;
    hold.hold = true;  // never answers: a reader would wait for the time-out
    p.peer.Push(hold);
    _ns1__SetSwitchState req;
    req.switchId = "relay.1";
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(p.proxy.SetSwitchState(&req, nullptr), SOAP_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    ASSERT_TRUE(p.peer.WaitRequests(1));
    EXPECT_NE(p.LastBody().find("<ns1:switchId>relay.1</ns1:switchId>"), std::string::npos);
}

}  // namespace
