// One generic round trip over every schema type: a default object and an object
// with every member set (lists with several items) are written, checked with an
// independent XML parser, read back and compared member by member.
#include "webservice/ws_test_support.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstring>

namespace {

std::string local(const char* qname) {
    const char* c = std::strchr(qname, ':');
    return c ? c + 1 : qname;
}

// Child element names the writer must produce, from the schema's member table.
std::vector<std::string> expected_children(int id, bool full, int list_length) {
    std::vector<std::string> names;
    for (const auto& m : wstest::members(id)) {
        std::string occurs = m.occurs;
        int count = occurs == "0..n" ? (full ? list_length : 0) : (occurs == "0..1" && !full ? 0 : 1);
        for (int i = 0; i < count; ++i) names.push_back(m.elem);
    }
    return names;
}

void check_with_pugixml(const std::string& xml, int id, bool full, int list_length) {
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size());
    ASSERT_TRUE(r) << r.description() << "\n" << xml;
    pugi::xml_node env = doc.document_element();
    EXPECT_STREQ(env.name(), "SOAP-ENV:Envelope");
    EXPECT_STREQ(env.attribute("xmlns:ns1").value(), "urn:halvex:device_ws");
    pugi::xml_node root = env.child("SOAP-ENV:Body").first_child();
    ASSERT_TRUE(root);
    EXPECT_STREQ(root.name(), wstest::xml_name(id));
    std::vector<std::string> names;
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) names.push_back(n.name());
    EXPECT_EQ(names, expected_children(id, full, list_length)) << xml;
    // Derived classes name themselves in xsi:type, every other class carries none.
    bool derived = id >= SOAP_TYPE_ns1__GenericBoolean && id <= SOAP_TYPE_ns1__GenericParameterDeleteAction;
    derived = derived || id == SOAP_TYPE_ns1__RecordCoverageSegmentResult || id == SOAP_TYPE_ns1__MotionHistogramSegmentResult;
    EXPECT_STREQ(root.attribute("xsi:type").value(), derived ? wstest::xml_name(id) : "");
    if (!full) {
        // Null nillable members are bare empty elements: no xsi:nil.
        for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling())
            EXPECT_FALSE(n.attribute("xsi:nil")) << n.name();
    }
    (void)local;
}

void round_trip(int id, bool full) {
    SCOPED_TRACE(std::string(wstest::class_name(id)) + (full ? " full" : " default"));
    wstest::Context writer;
    void* obj = soap_instantiate(writer.soap, id, nullptr, nullptr, nullptr);
    ASSERT_NE(obj, nullptr);
    wstest::Filler f{writer.soap};
    if (full) wstest::fill(f, obj, id, 5);
    const char* tag = wstest::xml_name(id);
    std::string xml = wstest::write_message(writer.soap, [&](struct soap* s) { return wstest::out(s, obj, id, tag); });
    ASSERT_FALSE(xml.empty()) << writer.soap->error;
    check_with_pugixml(xml, id, full, f.list_length);

    wstest::Context reader;
    void* back = soap_instantiate(reader.soap, id, nullptr, nullptr, nullptr);
    ASSERT_NE(back, nullptr);
    int err = wstest::read_message(reader.soap, xml, [&](struct soap* s) { return wstest::in(s, back, id, tag) != nullptr; });
    ASSERT_EQ(err, SOAP_OK) << xml;
    EXPECT_EQ(wstest::diff(obj, back, id), "") << xml;
}

}  // namespace

TEST(WsRoundTrip, EveryTypeDefaultObject) {
    for (int id : wstest::all_type_ids()) round_trip(id, false);
}

TEST(WsRoundTrip, EveryTypeWithEveryMemberSet) {
    for (int id : wstest::all_type_ids()) round_trip(id, true);
}
