// Replies read through the proxy: results whose element is not <Op>Result, nil, empty
// and absent results, members out of order and repeated, unknown children, faults of
// each kind, HTTP errors, a wrong element and an empty Body.
#include "client_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using wsc_test::LoopbackPeer;
using wsc_test::PeerProxy;
using P = DeviceServiceSoapProxy;

// The codes are compared as plain numbers in the table, so a changed code shows up as a readable
// difference such as rc=3 against rc=6.
std::string rc(int r) { return "rc=" + std::to_string(r); }
// The quotes keep an empty string apart from a missing one: '' means the element was there without
// text, null means the pointer was never set.
std::string str(const std::string* s) { return s ? "'" + *s + "'" : "null"; }

// One row of the table: what the peer sends, which call reads it and the one-line summary that
// must come out. The summary is text so that calls with quite different response types fit the
// same table.
struct ReaderCase {
    const char* name;
    std::string reply;  // whole HTTP response
    std::function<std::string(P&)> call;  // performs the call, summarises the outcome
    std::string expected;
};

// Wraps Body content in a 200 response. Rows that need another status call SoapResponse
// themselves, and rows without any envelope spell out the raw HTTP text.
std::string ok(const std::string& body) { return LoopbackPeer::SoapResponse(body); }

// Summaries of the responses the cases read.
std::string get_time(P& p) {
    _ns1__GetTime q;
    _ns1__GetTimeResponse r;
    // The call stands in a statement of its own because it fills r. Inside the concatenation
    // below, r could be read before the call had run, as the operands of + have no fixed order.
    // The other summaries that read r keep to the same pattern.
    int e = p.GetTime(&q, &r);
    // A null pointer stands for a nil or absent result, while an empty result element gives an
    // object whose ticks is 0. The two must stay distinct in the summary.
    return rc(e) + " " + (r.GetTimeResult ? "ticks=" + std::to_string(r.GetTimeResult->ticks) : "null");
}

std::string subscribe_notify(P& p) {
    _ns1__SubscribeEventsNotify q;
    _ns1__SubscribeEventsNotifyResponse r;
    int e = p.SubscribeEventsNotify(&q, &r);
    // The member is named SubscribeResult, not after the operation, and the element on the wire
    // must match it. It is a plain string, so an absent or skipped element gives '' and not null.
    return rc(e) + " '" + r.SubscribeResult + "'";
}

std::string subscribe(P& p) {
    _ns1__Subscribe q;
    _ns1__SubscribeResponse r;
    int e = p.Subscribe(&q, &r);
    // Reads the same member name as subscribe_notify, here from the operation whose own name it
    // matches.
    return rc(e) + " '" + r.SubscribeResult + "'";
}

std::string config_hashes(P& p) {
    _ns1__GetChannelConfigHashes q;
    _ns1__GetChannelConfigHashesResponse r;
    int e = p.GetChannelConfigHashes(&q, &r);
    // The operation's name is plural but the result's is singular, and only the singular element
    // is read. The number printed is the count of HashResult entries, and null means the result
    // was not found.
    return rc(e) + " " +
           (r.GetChannelConfigHashResult ? std::to_string(r.GetChannelConfigHashResult->HashResult.size()) : "null");
}

std::string license_info(P& p) {
    _ns1__GetLicenseInfo q;
    _ns1__GetLicenseInfoResponse r;
    int e = p.GetLicenseInfo(&q, &r);
    // The member has the same name as the response element around it, so the reader has to match
    // that name twice, one level apart. A total of 5 is found only in the inner one.
    return rc(e) + " " + (r.GetLicenseInfoResponse ? "total=" + std::to_string(r.GetLicenseInfoResponse->total) : "null");
}

std::string query_id(P& p) {
    _ns1__AsyncQueryRecordCoverage q;
    _ns1__AsyncQueryRecordCoverageResponse r;
    int e = p.AsyncQueryRecordCoverage(&q, &r);
    // The answer is carried by queryId directly under the response element; a child named after
    // the operation plus Result is skipped as unknown.
    return rc(e) + " '" + r.queryId + "'";
}

std::string challenges(P& p) {
    _ns1__GetCertificateChallenges q;
    _ns1__GetCertificateChallengesResponse r;
    int e = p.GetCertificateChallenges(&q, &r);
    std::string s = rc(e) + " ";
    if (!r.challenges) return s + "null";
    s += std::to_string(r.challenges->challenge.size());
    // Each entry adds its id and its text, so one challenge c1 with text xyz gives "1 c1/xyz". The
    // outer list and the text inside an entry are both called challenge, which the loop has to
    // tell apart.
    for (auto* c : r.challenges->challenge) s += " " + c->certificateId + "/" + c->challenge;
    return s;
}

std::string validate(P& p) {
    _ns1__ValidateCertificate q;
    _ns1__ValidateCertificateResponse r;
    int e = p.ValidateCertificate(&q, &r);
    // The flag is printed after a failed call too, which shows that text that does not convert
    // leaves it false: "yes" gives "rc=4 false".
    return rc(e) + (r.bSuccess ? " true" : " false");
}

std::string get_object(P& p) {
    _ns1__GetObject q;
    _ns1__GetObjectResponse r;
    int e = p.GetObject(&q, &r);
    std::string bytes;
    // The element holds base64 and the member the decoded bytes, printed as numbers so that binary
    // data stays readable: AQID decodes to 1,2,3 with size 3. With size 0 the loop does not touch
    // the pointer.
    for (int i = 0; i < r.object.__size; ++i) bytes += std::to_string(r.object.__ptr[i]) + ",";
    return rc(e) + " size=" + std::to_string(r.object.__size) + " " + bytes;
}

std::string create_node(P& p) {
    _ns1__CreateTopologyNode q;
    _ns1__CreateTopologyNodeResponse r;
    int e = p.CreateTopologyNode(&q, &r);
    // The id is a direct child of the response, without a result element around it.
    return rc(e) + " '" + r.id + "'";
}

std::string take_control(P& p) {
    _ns1__PTZTakeControl q;
    _ns1__PTZTakeControlResponse r;
    int e = p.PTZTakeControl(&q, &r);
    // This result is a pointer to a string, unlike SubscribeResult, so absent and empty can be
    // told apart: null against ''.
    return rc(e) + " " + str(r.PTZTakeControlResult);
}

std::string live_request(P& p) {
    _ns1__CreateLiveRequest q;
    _ns1__CreateLiveRequestResponse r;
    int e = p.CreateLiveRequest(&q, &r);
    // Also an optional string; str() checks the pointer before it is followed.
    return rc(e) + " " + str(r.CreateLiveRequestResult);
}

std::string waiting_events(P& p) {
    _ns1__GetWaitingEvents q;
    _ns1__GetWaitingEventsResponse r;
    int e = p.GetWaitingEvents(&q, &r);
    std::string s = rc(e) + " ";
    // A null list means that the result was nil or not sent, and prints null. A result element
    // without events gives an empty list and prints 0.
    if (!r.GetWaitingEventsResult) return s + "null";
    s += std::to_string(r.GetWaitingEventsResult->Event.size());
    for (auto* ev : r.GetWaitingEventsResult->Event) {
        s += " " + ev->name + "@" + ev->source + "=";
        // The value is held through a base type, and the xsi:type in the reply decides which class
        // is created, so a cast is needed to reach the text. The summary prints "?" for a value of
        // another type and "-" for an event without one.
        auto* v = dynamic_cast<ns1__GenericString*>(ev->value);
        s += v ? v->value : (ev->value ? "?" : "-");
    }
    return s;
}

std::string alarm_sources(P& p) {
    _ns1__GetAlarmSources q;
    _ns1__GetAlarmSourcesResponse r;
    int e = p.GetAlarmSources(&q, &r);
    std::string s = rc(e) + " ";
    if (!r.GetAlarmSourcesResult) return s + "null";
    s += std::to_string(r.GetAlarmSourcesResult->AlarmSource.size());
    // Every source is printed as id/type/state and the number of associated ids, with "-" when
    // that list is missing. One with a single associated id ends in /1, one without the list in
    // /-.
    for (auto* a : r.GetAlarmSourcesResult->AlarmSource)
        s += " " + a->id + "/" + a->type + "/" + a->state + "/" + (a->assocIds ? std::to_string(a->assocIds->string.size()) : "-");
    return s;
}

std::string switches(P& p) {
    _ns1__GetSwitches q;
    _ns1__GetSwitchesResponse r;
    int e = p.GetSwitches(&q, &r);
    std::string s = rc(e) + " ";
    if (!r.GetSwitchesResult) return s + "null";
    s += std::to_string(r.GetSwitchesResult->Switch.size());
    // The order id/name/state is set here and not by the reply, so the summary does not depend on
    // the order in which the members arrived.
    for (auto* w : r.GetSwitchesResult->Switch) s += " " + w->id + "/" + w->name + "/" + w->state;
    return s;
}

std::string set_switch(P& p) {
    _ns1__SetSwitchState q;
    _ns1__SetSwitchStateResponse r;
    // Only the code is reported: the row that uses this sends nothing but unknown children, and
    // the call must still succeed.
    return rc(p.SetSwitchState(&q, &r));
}

std::string channel_details(P& p) {
    _ns1__GetChannelDetails q;
    _ns1__GetChannelDetailsResponse r;
    int e = p.GetChannelDetails(&q, &r);
    // The result pointer is checked before its members are read, since a nil or absent result
    // leaves nothing to follow.
    return rc(e) + " " + (r.GetChannelDetailsResult ? r.GetChannelDetailsResult->id + "/" + r.GetChannelDetailsResult->name : "null");
}

std::string audio_outputs(P& p) {
    _ns1__GetAudioOutputs q;
    _ns1__GetAudioOutputsResponse r;
    int e = p.GetAudioOutputs(&q, &r);
    std::string s = rc(e) + " ";
    if (!r.GetAudioOutputsResult) return s + "null";
    s += std::to_string(r.GetAudioOutputsResult->AudioOutput.size());
    // The id is printed byte for byte, so the table sees the string exactly as the reader stored
    // it. A conversion to an 8-bit character set would turn the two bytes C3 BC into one and fail
    // the comparison.
    for (auto* a : r.GetAudioOutputsResult->AudioOutput) s += " " + a->id;
    return s;
}

// Builds only the Fault element, so the same fault can be sent with status 200 or 500. Its
// faultcode decides the result: Server gives 2, Client 1 and another code such as ns1:Busy 12.
std::string fault(const std::string& code, const std::string& text = "went wrong") {
    return "<SOAP-ENV:Fault><faultcode>" + code + "</faultcode><faultstring>" + text + "</faultstring></SOAP-ENV:Fault>";
}

// Builds the whole table anew on each call. The texts are exact, so a change to a summary function
// above has to be carried into the expected strings here.
std::vector<ReaderCase> cases() {
    // Here name comes before source; the second event of the row that uses this has them swapped
    // and no value. Together they check the member order and the missing value in one reply.
    const std::string ev =
        "<ns1:Event><ns1:name>alarm.state</ns1:name><ns1:source>motion.1</ns1:source>"
        "<ns1:value xsi:type=\"ns1:GenericString\"><ns1:value>on</ns1:value></ns1:value></ns1:Event>";
    // The GetTime rows cover the general reading rules, and the later rows mostly the names and
    // shapes peculiar to one operation. An envelope with a fault decides the code even when the
    // status is 500, while an HTTP error without a body returns its status, as in rc=401. The row
    // whose ticks do not convert cuts its summary to four characters, so it leaves open whether a
    // partly read result remains.
    return {
        {"GetTime result", ok("<ns1:GetTimeResponse><ns1:GetTimeResult><ns1:tm>2023-11-14T22:13:20Z</ns1:tm>"
                              "<ns1:ticks>1700000000123456</ns1:ticks></ns1:GetTimeResult></ns1:GetTimeResponse>"),
         get_time, "rc=0 ticks=1700000000123456"},
        {"GetTime nil result",
         ok("<ns1:GetTimeResponse><ns1:GetTimeResult xsi:nil=\"true\"/></ns1:GetTimeResponse>"), get_time,
         "rc=0 null"},
        {"GetTime absent result", ok("<ns1:GetTimeResponse/>"), get_time, "rc=0 null"},
        {"GetTime empty result", ok("<ns1:GetTimeResponse><ns1:GetTimeResult/></ns1:GetTimeResponse>"), get_time,
         "rc=0 ticks=0"},
        {"GetTime members reversed, unknown nested child",
         ok("<ns1:GetTimeResponse><ns1:junk><ns1:deeper><ns1:ticks>9</ns1:ticks></ns1:deeper></ns1:junk>"
            "<ns1:GetTimeResult><ns1:ticks>42</ns1:ticks><ns1:tm>2023-11-14T22:13:20Z</ns1:tm></ns1:GetTimeResult>"
            "</ns1:GetTimeResponse>"),
         get_time, "rc=0 ticks=42"},
        {"GetTime repeated result: the first wins",
         ok("<ns1:GetTimeResponse><ns1:GetTimeResult><ns1:ticks>1</ns1:ticks></ns1:GetTimeResult>"
            "<ns1:GetTimeResult><ns1:ticks>2</ns1:ticks></ns1:GetTimeResult></ns1:GetTimeResponse>"),
         get_time, "rc=0 ticks=1"},
        {"GetTime value that does not convert",
         ok("<ns1:GetTimeResponse><ns1:GetTimeResult><ns1:ticks>12ab</ns1:ticks></ns1:GetTimeResult>"
            "</ns1:GetTimeResponse>"),
         [](P& p) { return get_time(p).substr(0, 4); }, "rc=4"},
        {"GetTime wrong element", ok("<ns1:GetSwitchesResponse/>"), get_time, "rc=3 null"},
        {"GetTime empty Body", ok(""), get_time, "rc=6 null"},
        {"GetTime server fault", ok(fault("SOAP-ENV:Server")), get_time, "rc=2 null"},
        {"GetTime fault of another code", ok(fault("ns1:Busy")), get_time, "rc=12 null"},
        {"GetTime server fault with HTTP 500", LoopbackPeer::SoapResponse(fault("SOAP-ENV:Server"), 500), get_time,
         "rc=2 null"},
        {"GetTime client fault with HTTP 500", LoopbackPeer::SoapResponse(fault("SOAP-ENV:Client"), 500), get_time,
         "rc=1 null"},
        {"GetTime HTTP 401 without body",
         "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", get_time, "rc=401 null"},
        {"GetTime HTTP 500 without body",
         "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", get_time,
         "rc=500 null"},
        {"Subscribe", ok("<ns1:SubscribeResponse><ns1:SubscribeResult>sub-1</ns1:SubscribeResult></ns1:SubscribeResponse>"),
         subscribe, "rc=0 'sub-1'"},
        {"SubscribeEventsNotify reads SubscribeResult",
         ok("<ns1:SubscribeEventsNotifyResponse><ns1:SubscribeResult>sub-2</ns1:SubscribeResult>"
            "</ns1:SubscribeEventsNotifyResponse>"),
         subscribe_notify, "rc=0 'sub-2'"},
        {"SubscribeEventsNotify skips its own name",
         ok("<ns1:SubscribeEventsNotifyResponse><ns1:SubscribeEventsNotifyResult>sub-3</ns1:SubscribeEventsNotifyResult>"
            "</ns1:SubscribeEventsNotifyResponse>"),
         subscribe_notify, "rc=0 ''"},
        {"GetChannelConfigHashes singular result",
         ok("<ns1:GetChannelConfigHashesResponse><ns1:GetChannelConfigHashResult><ns1:HashResult>"
            "<ns1:channelId>c</ns1:channelId><ns1:channelState>online</ns1:channelState><ns1:hash>h</ns1:hash>"
            "</ns1:HashResult></ns1:GetChannelConfigHashResult></ns1:GetChannelConfigHashesResponse>"),
         config_hashes, "rc=0 1"},
        {"GetChannelConfigHashes plural is skipped",
         ok("<ns1:GetChannelConfigHashesResponse><ns1:GetChannelConfigHashesResult/>"
            "</ns1:GetChannelConfigHashesResponse>"),
         config_hashes, "rc=0 null"},
        {"GetLicenseInfo nested response",
         ok("<ns1:GetLicenseInfoResponse><ns1:GetLicenseInfoResponse><ns1:total>5</ns1:total>"
            "</ns1:GetLicenseInfoResponse></ns1:GetLicenseInfoResponse>"),
         license_info, "rc=0 total=5"},
        {"GetLicenseInfo other inner name",
         ok("<ns1:GetLicenseInfoResponse><ns1:GetLicenseInfoResult><ns1:total>5</ns1:total>"
            "</ns1:GetLicenseInfoResult></ns1:GetLicenseInfoResponse>"),
         license_info, "rc=0 null"},
        {"AsyncQueryRecordCoverage queryId",
         ok("<ns1:AsyncQueryRecordCoverageResponse><ns1:AsyncQueryRecordCoverageResult>x"
            "</ns1:AsyncQueryRecordCoverageResult><ns1:queryId>q-1</ns1:queryId></ns1:AsyncQueryRecordCoverageResponse>"),
         query_id, "rc=0 'q-1'"},
        {"GetCertificateChallenges challenges",
         ok("<ns1:GetCertificateChallengesResponse><ns1:challenges><ns1:challenge><ns1:certificateId>c1"
            "</ns1:certificateId><ns1:challenge>xyz</ns1:challenge></ns1:challenge></ns1:challenges>"
            "</ns1:GetCertificateChallengesResponse>"),
         challenges, "rc=0 1 c1/xyz"},
        {"GetCertificateChallenges absent", ok("<ns1:GetCertificateChallengesResponse/>"), challenges, "rc=0 null"},
        {"ValidateCertificate true",
         ok("<ns1:ValidateCertificateResponse><ns1:bSuccess>true</ns1:bSuccess></ns1:ValidateCertificateResponse>"),
         validate, "rc=0 true"},
        {"ValidateCertificate 1",
         ok("<ns1:ValidateCertificateResponse><ns1:bSuccess>1</ns1:bSuccess></ns1:ValidateCertificateResponse>"),
         validate, "rc=0 true"},
        {"ValidateCertificate absent", ok("<ns1:ValidateCertificateResponse/>"), validate, "rc=0 false"},
        {"ValidateCertificate yes",
         ok("<ns1:ValidateCertificateResponse><ns1:bSuccess>yes</ns1:bSuccess></ns1:ValidateCertificateResponse>"),
         validate, "rc=4 false"},
        {"GetObject object", ok("<ns1:GetObjectResponse><ns1:object>AQID</ns1:object></ns1:GetObjectResponse>"),
         get_object, "rc=0 size=3 1,2,3,"},
        {"CreateTopologyNode id",
         ok("<ns1:CreateTopologyNodeResponse><ns1:id>node-9</ns1:id></ns1:CreateTopologyNodeResponse>"), create_node,
         "rc=0 'node-9'"},
        {"PTZTakeControl result",
         ok("<ns1:PTZTakeControlResponse><ns1:PTZTakeControlResult>tok-1</ns1:PTZTakeControlResult>"
            "</ns1:PTZTakeControlResponse>"),
         take_control, "rc=0 'tok-1'"},
        {"PTZTakeControl absent", ok("<ns1:PTZTakeControlResponse/>"), take_control, "rc=0 null"},
        {"PTZTakeControl empty",
         ok("<ns1:PTZTakeControlResponse><ns1:PTZTakeControlResult/></ns1:PTZTakeControlResponse>"), take_control,
         "rc=0 ''"},
        {"CreateLiveRequest result",
         ok("<ns1:CreateLiveRequestResponse><ns1:CreateLiveRequestResult>/live/1</ns1:CreateLiveRequestResult>"
            "</ns1:CreateLiveRequestResponse>"),
         live_request, "rc=0 '/live/1'"},
        {"CreateLiveRequest absent", ok("<ns1:CreateLiveRequestResponse/>"), live_request, "rc=0 null"},
        {"GetWaitingEvents events",
         ok("<ns1:GetWaitingEventsResponse><ns1:GetWaitingEventsResult>" + ev +
            "<ns1:Event><ns1:source>relay.1</ns1:source><ns1:name>switch.state</ns1:name></ns1:Event>"
            "</ns1:GetWaitingEventsResult></ns1:GetWaitingEventsResponse>"),
         waiting_events, "rc=0 2 alarm.state@motion.1=on switch.state@relay.1=-"},
        {"GetWaitingEvents nil",
         ok("<ns1:GetWaitingEventsResponse><ns1:GetWaitingEventsResult xsi:nil=\"true\"/>"
            "</ns1:GetWaitingEventsResponse>"),
         waiting_events, "rc=0 null"},
        {"GetWaitingEvents empty",
         ok("<ns1:GetWaitingEventsResponse><ns1:GetWaitingEventsResult/></ns1:GetWaitingEventsResponse>"),
         waiting_events, "rc=0 0"},
        {"GetWaitingEvents no children", ok("<ns1:GetWaitingEventsResponse/>"), waiting_events, "rc=0 null"},
        {"GetAlarmSources",
         ok("<ns1:GetAlarmSourcesResponse><ns1:GetAlarmSourcesResult><ns1:AlarmSource><ns1:id>motion.1</ns1:id>"
            "<ns1:type>analytic.motion</ns1:type><ns1:name>Motion</ns1:name><ns1:assocIds><ns1:string>video.1"
            "</ns1:string></ns1:assocIds><ns1:state>off</ns1:state></ns1:AlarmSource><ns1:AlarmSource>"
            "<ns1:state>on</ns1:state><ns1:id>input.1</ns1:id><ns1:type>physical</ns1:type></ns1:AlarmSource>"
            "</ns1:GetAlarmSourcesResult></ns1:GetAlarmSourcesResponse>"),
         alarm_sources, "rc=0 2 motion.1/analytic.motion/off/1 input.1/physical/on/-"},
        {"GetAlarmSources nil",
         ok("<ns1:GetAlarmSourcesResponse><ns1:GetAlarmSourcesResult xsi:nil=\"true\"/></ns1:GetAlarmSourcesResponse>"),
         alarm_sources, "rc=0 null"},
        {"GetSwitches",
         ok("<ns1:GetSwitchesResponse><ns1:GetSwitchesResult><ns1:Switch><ns1:id>relay.1</ns1:id><ns1:name>Opener"
            "</ns1:name><ns1:state>off</ns1:state></ns1:Switch></ns1:GetSwitchesResult></ns1:GetSwitchesResponse>"),
         switches, "rc=0 1 relay.1/Opener/off"},
        {"SetSwitchState with unknown children",
         ok("<ns1:SetSwitchStateResponse><ns1:whatever>1</ns1:whatever><ns1:more><ns1:x/></ns1:more>"
            "</ns1:SetSwitchStateResponse>"),
         set_switch, "rc=0"},
        {"GetChannelDetails unknown element first",
         ok("<ns1:GetChannelDetailsResponse><ns1:extra>e</ns1:extra><ns1:GetChannelDetailsResult><ns1:id>video.1"
            "</ns1:id><ns1:name>Front</ns1:name></ns1:GetChannelDetailsResult></ns1:GetChannelDetailsResponse>"),
         channel_details, "rc=0 video.1/Front"},
        {"GetAudioOutputs 8-bit id arrives as UTF-8 bytes",
         ok("<ns1:GetAudioOutputsResponse><ns1:GetAudioOutputsResult><ns1:AudioOutput><ns1:id>T\xC3\xBCr</ns1:id>"
            "</ns1:AudioOutput></ns1:GetAudioOutputsResult></ns1:GetAudioOutputsResponse>"),
         audio_outputs, "rc=0 1 T\xC3\xBCr"},
    };
}

TEST(WsClientReader, Table) {
    for (const auto& c : cases()) {
        // Each row gets its own peer and proxy, so neither an unused reply nor an error state can
        // pass from one row to the next.
        PeerProxy p;
        wsc_test::PeerReply reply;
        reply.raw = c.reply;
        p.peer.Push(reply);
        // The summary is a string of its own and is compared before destroy(), so nothing here
        // reads response data after its release. The row's name is printed on a failure, because
        // the loop goes on to the next row.
        EXPECT_EQ(c.call(p.proxy), c.expected) << c.name;
        p.proxy.destroy();
    }
}

TEST(WsClientReader, FaultStaysReadableUntilDestroy) {
    PeerProxy p;
    // Only raw is given; the other members keep their defaults, so the peer reads the request and
    // answers at once.
    p.peer.Push({LoopbackPeer::SoapResponse(
        "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>bad channel</faultstring>"
        "<detail><ns1:why>no such id</ns1:why></detail></SOAP-ENV:Fault>",
        500)});
    _ns1__GetChannelDetails q;
    _ns1__GetChannelDetailsResponse r;
    // The exact code is left to the table. This test is about what the proxy can still tell after
    // a failed call.
    EXPECT_NE(p.proxy.GetChannelDetails(&q, &r), SOAP_OK);
    // The null checks are ASSERTs because the lines after them use the pointers as strings.
    ASSERT_NE(p.proxy.soap_fault(), nullptr);
    ASSERT_NE(p.proxy.soap_fault_string(), nullptr);
    EXPECT_STREQ(p.proxy.soap_fault_string(), "bad channel");
    ASSERT_NE(p.proxy.soap_fault_detail(), nullptr);
    // The detail is searched for its text and not compared whole, which leaves open whether markup
    // comes with it.
    EXPECT_NE(std::string(p.proxy.soap_fault_detail()).find("no such id"), std::string::npos);
    char buf[512];
    EXPECT_NE(std::string(p.proxy.soap_sprint_fault(buf, sizeof buf)).find("bad channel"), std::string::npos);
    p.proxy.destroy();
    // destroy() drops the fault along with the rest, so callers must copy any text they want to
    // keep before they call it.
    EXPECT_EQ(p.proxy.soap_fault(), nullptr);
}

TEST(WsClientReader, ResultStaysValidUntilDestroyAndCallsAreIndependent) {
    PeerProxy p;
    p.peer.PushSoap("<ns1:PTZTakeControlResponse><ns1:PTZTakeControlResult>tok-1</ns1:PTZTakeControlResult>"
                    "</ns1:PTZTakeControlResponse>");
    // The second reply carries no result element, so a pointer found after the second call could
    // only be left over from the first.
    p.peer.PushSoap("<ns1:PTZTakeControlResponse/>");
    // The same request and response objects serve both calls on purpose; a fresh response would be
    // null without any reset.
    _ns1__PTZTakeControl q;
    _ns1__PTZTakeControlResponse r;
    ASSERT_EQ(p.proxy.PTZTakeControl(&q, &r), SOAP_OK);
    ASSERT_NE(r.PTZTakeControlResult, nullptr);
    // The string has to be copied while the proxy still holds it. After destroy() the pointer in r
    // must not be followed until another call has set it again.
    std::string copy = *r.PTZTakeControlResult;
    p.proxy.destroy();
    EXPECT_EQ(copy, "tok-1");
    // The response is reset by the next call: no stale pointer survives into it.
    ASSERT_EQ(p.proxy.PTZTakeControl(&q, &r), SOAP_OK);
    // Null here shows that the call itself clears the response before reading, since the reply had
    // nothing that could have overwritten the old pointer.
    EXPECT_EQ(r.PTZTakeControlResult, nullptr);
    p.proxy.destroy();
}

}  // namespace
