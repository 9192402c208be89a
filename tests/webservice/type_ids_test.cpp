// The type ids are part of the wire contract with the engine: a generator or schema
// change that shifts one must fail the build.
#include "webservice/ws_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

static_assert(SOAP_TYPE_int == 1 && SOAP_TYPE_byte == 3 && SOAP_TYPE_string == 4 && SOAP_TYPE__QName == 5);
static_assert(SOAP_TYPE_xsd__base64Binary == 8 && SOAP_TYPE_unsignedInt == 9 && SOAP_TYPE_unsignedByte == 10);
static_assert(SOAP_TYPE_PointerTounsignedByte == 11);
// The complex types start at 13 and run without a gap to AlertEntry at 100; the message elements
// follow at 101.
static_assert(SOAP_TYPE_ns1__Timestamp == 13 && SOAP_TYPE_ns1__DeviceDetails == 24);
static_assert(SOAP_TYPE_ns1__ArrayOfString == 25 && SOAP_TYPE_ns1__ChannelDetails == 30);
// GenericValue is the base and 56 to 62 are its derived classes. The round trip test takes that
// range as the classes that write xsi:type, so a class added or moved here changes what it
// expects.
static_assert(SOAP_TYPE_ns1__GenericValue == 55 && SOAP_TYPE_ns1__GenericBoolean == 56);
static_assert(SOAP_TYPE_ns1__GenericParameterDeleteAction == 62 && SOAP_TYPE_ns1__RequestStream == 66);
static_assert(SOAP_TYPE_ns1__QueryResult == 93 && SOAP_TYPE_ns1__MotionHistogramSegmentResult == 95);
static_assert(SOAP_TYPE_ns1__AlertEntry == 100);
// Numbering resumes at 289, right after the last message element, CloseAlertsResponse at 288.
static_assert(SOAP_TYPE_ns1__FrameRequestType == 289 && SOAP_TYPE_ns1__SwitchSetState == 296);
static_assert(SOAP_TYPE_ns1__AlertThresholdNotification == 298);
static_assert(SOAP_TYPE_time == 299 && SOAP_TYPE_LONG64 == 300 && SOAP_TYPE_std__string == 301);
static_assert(SOAP_TYPE_bool == 303 && SOAP_TYPE_double == 329);
// Pointers, lists and plain types are mixed in one sequence, so an id can't be derived from the
// kind of type.
static_assert(SOAP_TYPE_PointerTons1__ArrayOfString == 302 && SOAP_TYPE_std__vectorTemplateOfPointerTons1__AddressZone == 305);
static_assert(SOAP_TYPE_PointerToint == 306 && SOAP_TYPE_PointerTostd__string == 314);
static_assert(SOAP_TYPE_std__vectorTemplateOfstd__string == 315 && SOAP_TYPE_PointerTons1__GenericValue == 338);
static_assert(SOAP_TYPE_std__vectorTemplateOfPointerTons1__GenericValue == 354 && SOAP_TYPE_PointerTotime == 372);
static_assert(SOAP_TYPE_PointerTons1__AlertEntry == 390 && SOAP_TYPE_std__vectorTemplateOfPointerTons1__AlertEntry == 391);
static_assert(SOAP_TYPE_PointerToLONG64 == 395 && SOAP_TYPE_PointerToxsd__base64Binary == 411);
// 421 is the last id before the operations' pointers and wrappers, which start at 422.
static_assert(SOAP_TYPE_PointerTons1__ArrayOfAlertEntry == 421);
// The envelope records follow the last wrapper at 797. The numbers skipped here, 800, 802 and 803,
// are among those that the fallback test expects to have no class to create.
static_assert(SOAP_TYPE_SOAP_ENV__Header == 798 && SOAP_TYPE_SOAP_ENV__Code == 799 && SOAP_TYPE_SOAP_ENV__Detail == 801);
static_assert(SOAP_TYPE_SOAP_ENV__Reason == 804 && SOAP_TYPE_SOAP_ENV__Fault == 805);

TEST(WsTypeIds, EveryComplexTypeHasItsIdNameAndClass) {
    std::vector<int> ids = wstest::all_type_ids();
    // 13 to 100 inclusive makes 88 types.
    ASSERT_EQ(ids.size(), 88u);
    for (size_t i = 0; i < ids.size(); ++i) {
        int id = ids[i];
        EXPECT_EQ(id, static_cast<int>(13 + i));
        ASSERT_NE(wstest::class_name(id), nullptr);
        // XML name is "ns1:" plus the class name after "ns1__".
        EXPECT_STREQ(wstest::xml_name(id) + 4, wstest::class_name(id) + 5);
        // A context for each type releases the object at the end of the iteration and leaves its
        // record alone in the list.
        wstest::Context c;
        size_t size = 0;
        void* obj = soap_instantiate(c.soap, id, nullptr, nullptr, &size);
        ASSERT_NE(obj, nullptr) << id;
        EXPECT_GT(size, 0u);
        // The newest allocation record carries the id, and the object knows it.
        ASSERT_NE(c.soap->clist, nullptr);
        EXPECT_EQ(c.soap->clist->type, id);
    }
}

TEST(WsTypeIds, PolymorphicCreationFollowsXsiType) {
    wstest::Context c;
    // A requested type is honoured only if it is the base itself or derived from it. An unrelated
    // type, a sibling such as GenericString for GenericBoolean, or no type at all gives the base
    // class.
    const struct {
        int base;
        const char* type;
        int created;
    } cases[] = {
        {SOAP_TYPE_ns1__GenericValue, "ns1:GenericString", SOAP_TYPE_ns1__GenericString},
        {SOAP_TYPE_ns1__GenericValue, "ns1:GenericParameterDeleteAction", SOAP_TYPE_ns1__GenericParameterDeleteAction},
        {SOAP_TYPE_ns1__GenericValue, "ns1:GenericValue", SOAP_TYPE_ns1__GenericValue},
        {SOAP_TYPE_ns1__GenericValue, "ns1:Timestamp", SOAP_TYPE_ns1__GenericValue},
        {SOAP_TYPE_ns1__GenericValue, nullptr, SOAP_TYPE_ns1__GenericValue},
        {SOAP_TYPE_ns1__GenericBoolean, "ns1:GenericString", SOAP_TYPE_ns1__GenericBoolean},
        {SOAP_TYPE_ns1__QueryResult, "ns1:RecordCoverageSegmentResult", SOAP_TYPE_ns1__RecordCoverageSegmentResult},
        {SOAP_TYPE_ns1__QueryResult, "ns1:MotionHistogramSegmentResult", SOAP_TYPE_ns1__MotionHistogramSegmentResult},
        {SOAP_TYPE_ns1__QueryResult, "ns1:GenericString", SOAP_TYPE_ns1__QueryResult},
    };
    // Names are matched against the namespaces bound in the message being read.
    int err = wstest::read_message(c.soap, wstest::envelope("<ns1:x/>"), [&](struct soap* s) {
        // Creation reads no input; it runs inside the message only because the envelope's start
        // tag has bound the prefixes by then.
        for (const auto& k : cases) {
            void* obj = soap_instantiate(s, k.base, k.type, nullptr, nullptr);
            EXPECT_NE(obj, nullptr);
            EXPECT_EQ(s->clist->type, k.created) << (k.type ? k.type : "(none)");
            // The engine also reports the class it really made in `alloced`, which callers need
            // when they asked for a base and got a derived object.
            EXPECT_EQ(s->alloced, k.created);
        }
        // The placeholder element must be consumed, or reading the end of the Body would fail.
        return soap_ignore_element(s) == SOAP_OK;
    });
    EXPECT_EQ(err, SOAP_OK);
}

TEST(WsTypeIds, DispatchFallbacksForUnknownIds) {
    wstest::Context c;
    // None of these ids has a class that the dispatch can create, so the result must be null and
    // not an object of some other type.
    for (int id : {0, 2, 6, 7, 12, 800, 802, 803, 806}) {
        EXPECT_EQ(soap_instantiate(c.soap, id, nullptr, nullptr, nullptr), nullptr) << id;
        // The record is built by hand on the stack with a null object and never joins the
        // context's list, so the call has nothing to free and only its return code matters.
        struct soap_clist record = {nullptr, nullptr, id, -1, soap_fdelete};
        EXPECT_EQ(soap_fdelete(c.soap, &record), SOAP_ERR) << id;
    }
    // Lists, envelope records and unknown ids are written as nothing.
    std::vector<std::string> list;
    // The same string list is passed for each id, so the Fault case depends on the dispatch not
    // looking into the object.
    for (int id : {0, SOAP_TYPE_std__vectorTemplateOfstd__string, SOAP_TYPE_SOAP_ENV__Fault}) {
        std::string xml = wstest::write_message(c.soap, [&](struct soap* s) { return soap_putelement(s, &list, "x", 0, id); });
        EXPECT_EQ(xml.find("<x"), std::string::npos) << id;
    }
}

TEST(WsTypeIds, NamespaceTableHasTheServiceNamespace) {
    // envelope() and the round trip test spell this namespace out as literals, so a change to it
    // has to be made there as well.
    EXPECT_STREQ(HALVEX_WS_SERVICE_NAMESPACE, "urn:halvex:device_ws");
    std::set<std::string> prefixes;
    // The table ends with an entry whose id is null. Comparing whole sets also catches a prefix
    // that was added, not just one that is missing.
    for (const struct Namespace* n = namespaces; n->id; ++n) prefixes.insert(n->id);
    EXPECT_EQ(prefixes, (std::set<std::string>{"SOAP-ENV", "SOAP-ENC", "xsi", "xsd", "ns1"}));
    const struct Namespace* ns1 = namespaces;
    while (ns1->id && std::strcmp(ns1->id, "ns1")) ++ns1;
    EXPECT_STREQ(ns1->ns, HALVEX_WS_SERVICE_NAMESPACE);
}
