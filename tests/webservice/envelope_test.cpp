// Faults, headers and the dispatch by element name.
#include "webservice/ws_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reads a reply the way a client call does: the response element, else a fault.
int call_result(struct soap* soap, const std::string& body, const std::string& header = "") {
    // Returns the outcome of the whole message, not just of the response element. The context
    // keeps any fault that was read, so callers look at soap->fault afterwards.
    ns1__Timestamp response;
    int err = wstest::read_message(soap, wstest::envelope(body, header), [&](struct soap* s) {
        // Defaults are set before the read because an empty GetTimeResult leaves the members as
        // they are.
        response.soap_default(s);
        if (response.soap_get(s, "ns1:GetTimeResult", nullptr)) return true;
        return false;
    });
    if (err == SOAP_OK) return SOAP_OK;
    // Just these two results mean that the body may hold something other than the response, so the
    // fault reader gets a try at it. Other errors, such as SOAP_MUSTUNDERSTAND, go back unchanged,
    // which the header test depends on.
    if (err == SOAP_NO_TAG || err == SOAP_TAG_MISMATCH) return halvex_ws_recv_fault(soap);
    return err;
}

// Builds a fault with the unqualified child names of SOAP 1.1. The text in `more` lands after
// faultstring, still inside the fault, which is where the tests put a detail element.
std::string fault(const std::string& code, const std::string& more = "") {
    return "<SOAP-ENV:Fault><faultcode>" + code + "</faultcode><faultstring>went wrong</faultstring>" + more +
           "</SOAP-ENV:Fault>";
}

}  // namespace

TEST(WsFault, FaultCodesMapToResults) {
    // The prefixes SOAP-ENV and env have to give the same result for Server. A code outside the
    // standard set, such as ns1:Busy, falls back to the general SOAP_FAULT.
    const struct {
        std::string code;
        int result;
    } cases[] = {
        {"SOAP-ENV:Server", SOAP_SVR_FAULT},        {"env:Server", SOAP_SVR_FAULT},
        {"SOAP-ENV:Client", SOAP_CLI_FAULT},        {"SOAP-ENV:MustUnderstand", SOAP_MUSTUNDERSTAND},
        {"SOAP-ENV:VersionMismatch", SOAP_VERSIONMISMATCH}, {"ns1:Busy", SOAP_FAULT},
    };
    for (const auto& k : cases) {
        // A new context for each row keeps the fault of an earlier row from satisfying the checks
        // of a later one.
        wstest::Context c;
        EXPECT_EQ(call_result(c.soap, fault(k.code)), k.result) << k.code;
        ASSERT_NE(c.soap->fault, nullptr);
        EXPECT_STREQ(soap_fault_string(c.soap), "went wrong");
    }
}

TEST(WsFault, ChildrenInAnyOrderAndLiteralDetail) {
    wstest::Context c;
    // An unknown element comes first and faultcode last, so a reader that expected a fixed order,
    // or stopped at the unknown child, would lose the code or the string.
    std::string body =
        "<SOAP-ENV:Fault><extra><deeper/></extra><detail><bad:thing>42</bad:thing></detail>"
        "<faultstring>late</faultstring><faultcode>SOAP-ENV:Server</faultcode></SOAP-ENV:Fault>";
    EXPECT_EQ(call_result(c.soap, body), SOAP_SVR_FAULT);
    ASSERT_NE(c.soap->fault, nullptr);
    EXPECT_STREQ(c.soap->fault->faultstring, "late");
    ASSERT_NE(c.soap->fault->detail, nullptr);
    // Type 0 with a null object means that the content matched no known type. The detail is then
    // available as text through soap_fault_detail, where the 42 is looked for.
    EXPECT_EQ(c.soap->fault->detail->__type, 0);
    EXPECT_EQ(c.soap->fault->detail->fault, nullptr);
    // Asserted first because strstr must not be given a null pointer.
    ASSERT_NE(soap_fault_detail(c.soap), nullptr);
    EXPECT_NE(std::strstr(soap_fault_detail(c.soap), "42"), nullptr);
}

TEST(WsFault, DetailOfAKnownTypeIsReadAsAnObject) {
    wstest::Context c;
    EXPECT_EQ(call_result(c.soap, fault("SOAP-ENV:Client", "<detail><ns1:Timestamp><ns1:ticks>7</ns1:ticks>"
                                                           "</ns1:Timestamp></detail>")),
              SOAP_CLI_FAULT);
    ASSERT_NE(c.soap->fault->detail, nullptr);
    // The element name ns1:Timestamp selects the class here. The id has to be confirmed before the
    // untyped fault pointer is cast to that class.
    ASSERT_EQ(c.soap->fault->detail->__type, SOAP_TYPE_ns1__Timestamp);
    EXPECT_EQ(static_cast<ns1__Timestamp*>(c.soap->fault->detail->fault)->ticks, 7);
}

TEST(WsFault, DeeplyNestedSubcodesAreRefused) {
    wstest::Context c;
    std::string code = "<SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>";
    // Wraps from the inside out: each round puts the code built so far into a new Subcode, so
    // after 40 rounds the first Value sits 40 levels deep.
    for (int i = 0; i < 40; ++i) code = "<SOAP-ENV:Value>x</SOAP-ENV:Value><SOAP-ENV:Subcode>" + code + "</SOAP-ENV:Subcode>";
    int r = call_result(c.soap, "<SOAP-ENV:Fault><SOAP-ENV:Code>" + code + "</SOAP-ENV:Code></SOAP-ENV:Fault>");
    // Accepts any result but SOAP_OK, so the particular error is not fixed here.
    EXPECT_NE(r, SOAP_OK);
}

TEST(WsFault, BodyWithNeitherResponseNorFault) {
    wstest::Context c;
    // The response reader does not match this element, so call_result turns to the fault reader,
    // which does not match it either and reports the mismatch.
    EXPECT_EQ(call_result(c.soap, "<ns1:Unexpected/>"), SOAP_TAG_MISMATCH);
}

TEST(WsFault, ResponseThenUnknownElementFails) {
    wstest::Context c;
    // The response itself is well formed, but the element after it spoils the message. A response
    // that was read correctly must therefore not be enough for SOAP_OK.
    EXPECT_EQ(call_result(c.soap, "<ns1:GetTimeResult><ns1:ticks>1</ns1:ticks></ns1:GetTimeResult><ns1:Unknown/>"),
              SOAP_TAG_MISMATCH);
}

TEST(WsHeader, EntriesAreSkippedUnlessTheyMustBeUnderstood) {
    {
        wstest::Context c;
        EXPECT_EQ(call_result(c.soap, "<ns1:GetTimeResult/>", "<SOAP-ENV:Header><ns1:Info>x</ns1:Info></SOAP-ENV:Header>"),
                  SOAP_OK);
        // A later request on the same context carries the (empty) header until cleaning.
        std::string xml = wstest::write_message(c.soap, [](struct soap*) { return SOAP_OK; });
        // Reading left a header object on the context although its one entry was skipped, and the
        // writer emits an element for it.
        EXPECT_NE(xml.find("<SOAP-ENV:Header></SOAP-ENV:Header>"), std::string::npos) << xml;
        soap_destroy(c.soap);
        soap_end(c.soap);
        // The header object belonged to the context and went with the cleaning, so the pointer is
        // reset by hand before the next write would follow it.
        c.soap->header = nullptr;
        xml = wstest::write_message(c.soap, [](struct soap*) { return SOAP_OK; });
        EXPECT_EQ(xml.find("Header"), std::string::npos) << xml;
    }
    {
        // The same entry with mustUnderstand set to 1 can no longer be skipped, and call_result
        // passes that error on without looking for a fault.
        wstest::Context c;
        EXPECT_EQ(call_result(c.soap, "<ns1:GetTimeResult/>",
                              "<SOAP-ENV:Header><ns1:Info SOAP-ENV:mustUnderstand=\"1\">x</ns1:Info></SOAP-ENV:Header>"),
                  SOAP_MUSTUNDERSTAND);
    }
}

TEST(WsDispatch, GetElementByNameAndXsiType) {
    // The first row is recognised by its element name. The rows named "whatever" can be recognised
    // by xsi:type alone, including simple types and an enumeration; the last row gives both.
    const struct {
        const char* xml;
        int type;
    } cases[] = {
        {"<ns1:Timestamp><ns1:ticks>1</ns1:ticks></ns1:Timestamp>", SOAP_TYPE_ns1__Timestamp},
        {"<whatever xsi:type=\"ns1:Timestamp\"/>", SOAP_TYPE_ns1__Timestamp},
        {"<whatever xsi:type=\"xsd:string\">s</whatever>", SOAP_TYPE_std__string},
        {"<whatever xsi:type=\"xsd:long\">5</whatever>", SOAP_TYPE_LONG64},
        {"<whatever xsi:type=\"ns1:SwitchSetState\">reset</whatever>", SOAP_TYPE_ns1__SwitchSetState},
        {"<ns1:GenericString xsi:type=\"ns1:GenericString\"><ns1:value>v</ns1:value></ns1:GenericString>",
         SOAP_TYPE_ns1__GenericString},
    };
    for (const auto& k : cases) {
        wstest::Context c;
        // Starts at -1 so that a lookup that never sets the type cannot pass by chance.
        int type = -1;
        void* obj = nullptr;
        int err = wstest::read_message(c.soap, wstest::envelope(k.xml), [&](struct soap* s) {
            obj = soap_getelement(s, nullptr, &type);
            return obj != nullptr;
        });
        EXPECT_EQ(err, SOAP_OK) << k.xml;
        EXPECT_EQ(type, k.type) << k.xml;
    }
    wstest::Context c;
    int type = -1;
    int err = wstest::read_message(c.soap, wstest::envelope("<ns1:Nothing><a/></ns1:Nothing>"), [&](struct soap* s) {
        // An unknown element must give null together with SOAP_TAG_MISMATCH; with an object or a
        // different error the lambda reports failure. The element is still pending at this point,
        // so it can be skipped and the rest of the envelope read.
        if (soap_getelement(s, nullptr, &type) || s->error != SOAP_TAG_MISMATCH) return false;
        return soap_ignore_element(s) == SOAP_OK;  // the peeked element is skipped with its children
    });
    EXPECT_EQ(err, SOAP_OK);
}

TEST(WsDispatch, GenericValueWrittenWithItsOwnType) {
    wstest::Context c;
    ns1__GenericBoolean b;
    b.value = true;
    // The pointer has the base type while the object is a GenericBoolean. The object's own type
    // must appear in xsi:type, not the "ns1:Other" passed by the caller.
    ns1__GenericValue* p = &b;
    std::string xml = wstest::write_message(
        c.soap, [&](struct soap* s) { return soap_out_PointerTons1__GenericValue(s, "ns1:value", -1, &p, "ns1:Other"); });
    EXPECT_NE(xml.find("<ns1:value xsi:type=\"ns1:GenericBoolean\"><ns1:value>true</ns1:value></ns1:value>"),
              std::string::npos)
        << xml;
    // A null pointer writes no element at all, neither an empty one nor one marked nil.
    ns1__GenericValue* none = nullptr;
    xml = wstest::write_message(c.soap, [&](struct soap* s) {
        return soap_out_PointerTons1__GenericValue(s, "ns1:value", -1, &none, "");
    });
    EXPECT_EQ(xml.find("ns1:value"), std::string::npos) << xml;
}

TEST(WsDispatch, DefaultDeviceDetailsWireForm) {
    wstest::Context c;
    // Left as constructed to show how defaults look on the wire: empty lists become self-closing
    // elements, an empty string an open and close pair, and a number 0.
    ns1__DeviceDetails d;
    std::string xml = wstest::write_message(c.soap, [&](struct soap* s) { return d.soap_out(s, "ns1:DeviceDetails", -1, ""); });
    EXPECT_NE(xml.find("<ns1:DeviceDetails><ns1:IPAddresses/><ns1:MACAddresses/><ns1:networkNames/>"
                       "<ns1:manufacturerName></ns1:manufacturerName><ns1:manufacturerId>0</ns1:manufacturerId>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<ns1:timeZoneInfo/></ns1:DeviceDetails>"), std::string::npos) << xml;
    ns1__AlertThreshold t;
    // A value without a word of its own is written as its number, so 9 is neither dropped nor
    // turned into an error.
    t.notificationType = static_cast<ns1__AlertThresholdNotification>(9);
    xml = wstest::write_message(c.soap, [&](struct soap* s) { return t.soap_out(s, "ns1:AlertThreshold", -1, ""); });
    EXPECT_NE(xml.find("<ns1:notificationType>9</ns1:notificationType>"), std::string::npos) << xml;
    // A tm of 0 is the Unix epoch and is written in UTC, with the Z suffix.
    ns1__Timestamp ts;
    xml = wstest::write_message(c.soap, [&](struct soap* s) { return ts.soap_out(s, "ns1:Timestamp", -1, ""); });
    EXPECT_NE(xml.find("<ns1:tm>1970-01-01T00:00:00Z</ns1:tm><ns1:ticks>0</ns1:ticks>"), std::string::npos) << xml;
}
