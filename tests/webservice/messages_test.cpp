// The message element classes and the operation wrappers generated from the
// messages schema: ids in both orders, every class written and read back through
// the engine, the Body wrappers and the dispatch by id and by element name.
#include "webservice/ws_test_support.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstring>
#include <set>
#include <string>

// Schema order numbers the elements, the client's order the pointers and wrappers.
static_assert(SOAP_TYPE__ns1__GetServiceCapabilities == 101 && SOAP_TYPE__ns1__GetServiceCapabilitiesResponse == 102);
// The 94 operations take two ids each, request first, so the pairs fill 101 to 101 + 2 * 94 - 1 =
// 288.
static_assert(SOAP_TYPE__ns1__CreateLiveRequest == 177 && SOAP_TYPE__ns1__CloseAlertsResponse == 288);
// In schema order GetChannelDetails comes just before GetAudioOutputs; the wrapper ids asserted
// below have the two the other way round.
static_assert(SOAP_TYPE__ns1__GetChannelDetails == 143 && SOAP_TYPE__ns1__GetAudioOutputs == 145);
static_assert(SOAP_TYPE__ns1__GetArchiveFrameUri == 195 && SOAP_TYPE__ns1__GetLatestFrameUri == 197);
// Each operation takes a block of four ids in the client's order: its pointer at 422 + 4 * k and
// its wrapper at 425 + 4 * k.
static_assert(SOAP_TYPE_PointerTo_ns1__GetServiceCapabilities == 422 && SOAP_TYPE___ns1__GetServiceCapabilities == 425);
static_assert(SOAP_TYPE___ns1__GetAudioOutputs == 425 + 4 * 21 && SOAP_TYPE___ns1__GetChannelDetails == 425 + 4 * 22);
static_assert(SOAP_TYPE___ns1__GetLatestFrameUri == 425 + 4 * 47 && SOAP_TYPE___ns1__GetArchiveFrameUri == 425 + 4 * 48);
// DeleteClientObject has client place 52 but schema place (207 - 101) / 2 = 53, so neither id can
// be worked out from the other.
static_assert(SOAP_TYPE___ns1__DeleteClientObject == 425 + 4 * 52 && SOAP_TYPE__ns1__DeleteClientObject == 207);
static_assert(SOAP_TYPE___ns1__UpdateTopologyNodeName == 425 + 4 * 64 && SOAP_TYPE__ns1__UpdateTopologyNodeName == 235);
// The last operation has k = 93: 422 + 372 = 794 and 425 + 372 = 797.
static_assert(SOAP_TYPE_PointerTo_ns1__CloseAlerts == 794 && SOAP_TYPE___ns1__CloseAlerts == 797);
static_assert(HALVEX_WS_OPERATION_COUNT == 94);

namespace {

// Turns each entry of the operation list into a quoted name and drops the number, so the array
// below keeps the list's own order and can be checked against operations() by index.
#define HALVEX_WS_TEST_NAME(K, NAME) #NAME,
const char* const kClientOrder[] = {HALVEX_WS_OPERATIONS(HALVEX_WS_TEST_NAME)};
#undef HALVEX_WS_TEST_NAME

// Joins the names of the direct child elements with single spaces, in document order. Text and
// other node types are skipped, and a node without child elements gives an empty string.
std::string body_child_names(const pugi::xml_node& root) {
    std::string names;
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) names += std::string(names.empty() ? "" : " ") + n.name();
    return names;
}

// Children of a default object: value members and required nillable pointers are
// written, optional pointers are left out.
std::string default_children(int id) {
    std::string names;
    // For example, members a, b and c with occurs "1", "0..1" and "1 nil" give "a c".
    for (const auto& m : wstest::members(id))
        if (std::strcmp(m.occurs, "0..1") != 0) names += std::string(names.empty() ? "" : " ") + m.elem;
    return names;
}

// A null nillable time or number goes out as an empty element, which the engine's
// number and time readers refuse (SOAP_TYPE): such a default cannot be read back.
bool has_nillable_number(int id) {
    for (const auto& m : wstest::members(id)) {
        std::string t = m.xmltype;
        // Strings and binary data are let through because empty content is a valid value for them.
        // The rfind at position 0 is a prefix test, so members of ns1 class types don't count
        // either: an empty element is a default object there.
        if (std::strcmp(m.occurs, "1 nil") == 0 && t != "xsd:string" && t != "xsd:base64Binary" && t.rfind("xsd:", 0) == 0)
            return true;
    }
    return false;
}

// The returned node points into `doc`, so the caller must keep the document alive while using it.
// A parse failure is recorded but does not stop the caller, because a function that returns a
// value can't use the ASSERT macros.
pugi::xml_node body_of(pugi::xml_document& doc, const std::string& xml) {
    pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size());
    EXPECT_TRUE(r) << r.description() << "\n" << xml;
    return doc.document_element().child("SOAP-ENV:Body");
}

// Writes `obj` as its element, checks the document, reads it back and compares.
void write_and_read(int id, bool full) {
    // The ASSERT macros below leave only this function, so the loops that call it go on with the
    // next id. The trace tells which class and which variant a failure belongs to.
    SCOPED_TRACE(std::string(wstest::class_name(id)) + (full ? " full" : " default"));
    wstest::Context writer;
    // The object belongs to the writer's context and is released with it, so no path out of this
    // function has to delete it.
    void* obj = soap_instantiate(writer.soap, id, nullptr, nullptr, nullptr);
    ASSERT_NE(obj, nullptr);
    wstest::Filler f{writer.soap};
    if (full) wstest::fill(f, obj, id, 4);
    const char* tag = wstest::xml_name(id);
    // write_message returns an empty string when any step of the writing fails, which the next
    // assertion turns into the engine's error code.
    std::string xml = wstest::write_message(writer.soap, [&](struct soap* s) { return wstest::out(s, obj, id, tag); });
    ASSERT_FALSE(xml.empty()) << writer.soap->error;

    pugi::xml_document doc;
    pugi::xml_node root = body_of(doc, xml).first_child();
    ASSERT_TRUE(root) << xml;
    EXPECT_STREQ(root.name(), tag);
    EXPECT_FALSE(root.first_attribute()) << "message elements carry no attributes: " << xml;
    if (!full) {
        EXPECT_EQ(body_child_names(root), default_children(id)) << xml;
        // A null nillable member must show up as a bare empty element, not as one marked with
        // xsi:nil.
        for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling())
            EXPECT_FALSE(n.attribute("xsi:nil")) << n.name();
    }

    // Reading uses a context of its own, so the object read back shares no memory or engine state
    // with the one written.
    wstest::Context reader;
    void* back = soap_instantiate(reader.soap, id, nullptr, nullptr, nullptr);
    ASSERT_NE(back, nullptr);
    int err = wstest::read_message(reader.soap, xml, [&](struct soap* s) { return wstest::in(s, back, id, tag) != nullptr; });
    // The refused read is itself the expected result here. The return is needed because `back` is
    // then incomplete and can't be compared.
    if (!full && has_nillable_number(id)) {
        EXPECT_EQ(err, SOAP_TYPE) << xml;
        return;
    }
    ASSERT_EQ(err, SOAP_OK) << xml;
    // The written object has to come first: diff_pointer accepts a default object in the second
    // argument where the first has a null nillable pointer, but not the reverse.
    EXPECT_EQ(wstest::diff(obj, back, id), "") << xml;
}

}  // namespace

TEST(WsMessages, IdsNamesAndOperationsAgree) {
    std::vector<int> ids = wstest::all_element_ids();
    ASSERT_EQ(ids.size(), 188u);
    // Skipping four characters drops "ns1:" and skipping six drops "_ns1__", so ns1:GetTime and
    // _ns1__GetTime both leave GetTime.
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i], static_cast<int>(101 + i));
        // "_ns1__X" is the class of "ns1:X".
        EXPECT_STREQ(wstest::xml_name(ids[i]) + 4, wstest::class_name(ids[i]) + 6);
    }
    const auto& ops = wstest::operations();
    ASSERT_EQ(ops.size(), 94u);
    std::set<int> requests;
    int with_result = 0;
    // The index is the client's order. For k = 21 the pointer id must be 422 + 84 = 506 and the
    // wrapper id 425 + 84 = 509, while the request id is only required to be odd and directly
    // before its response.
    for (size_t k = 0; k < ops.size(); ++k) {
        const auto& op = ops[k];
        SCOPED_TRACE(op.name);
        EXPECT_EQ(op.k, static_cast<int>(k));
        EXPECT_STREQ(op.name, kClientOrder[k]);
        EXPECT_EQ(op.pointer_id, 422 + 4 * op.k);
        EXPECT_EQ(op.wrapper_id, 425 + 4 * op.k);
        EXPECT_EQ(op.response_id, op.request_id + 1);
        EXPECT_EQ(op.request_id % 2, 1);
        EXPECT_EQ(std::string(wstest::class_name(op.request_id)), std::string("_ns1__") + op.name);
        EXPECT_EQ(std::string(wstest::class_name(op.response_id)), std::string("_ns1__") + op.name + "Response");
        requests.insert(op.request_id);
        const auto& rm = wstest::members(op.response_id);
        ASSERT_LE(rm.size(), 1u);
        // A null `result` stands for a response class without members; otherwise the class has
        // exactly one member, under that element name.
        if (op.result) {
            ++with_result;
            ASSERT_EQ(rm.size(), 1u);
            EXPECT_STREQ(rm[0].elem, op.result);
        } else {
            EXPECT_TRUE(rm.empty());
        }
    }
    EXPECT_EQ(requests.size(), 94u);  // each request pair once
    EXPECT_EQ(with_result, 56);       // 38 responses carry nothing
}

TEST(WsMessages, ClientOrderDiffersFromSchemaOrderOnlyWhereItShould) {
    // Operations whose place in the client's order is not their schema place.
    std::set<std::string> moved;
    // An operation at the same place in both orders has request id 101 + 2 * k. GetAudioOutputs
    // has k = 21, which would give 143, but its id is 145, so it counts as moved.
    for (const auto& op : wstest::operations())
        if (op.request_id != 101 + 2 * op.k) moved.insert(op.name);
    std::set<std::string> expected{"GetAudioOutputs", "GetChannelDetails", "GetLatestFrameUri", "GetArchiveFrameUri",
                                   "DeleteClientObject", "ListClientObjects", "DeleteObject", "ListObjects",
                                   "UpdateTopologyNodeName", "UpdateTopologyNodeData", "UpdateTopologyNodeDataEx",
                                   "MoveTopology", "CopyTopology", "DeleteTopology"};
    EXPECT_EQ(moved, expected);
}

// The typed check over every class: a default object writes its element and reads
// back the same, and an empty element reads as a default object.
TEST(WsMessages, EveryElementDefaultObjectRoundTrips) {
    for (int id : wstest::all_element_ids()) write_and_read(id, false);
}

TEST(WsMessages, EveryElementReadsFromAnEmptyElement) {
    // A new context per spelling keeps an error or a leftover object of one read from touching the
    // next.
    for (int id : wstest::all_element_ids()) {
        SCOPED_TRACE(wstest::class_name(id));
        const std::string tag = wstest::xml_name(id);
        // The self-closing tag and the start and end tag pair mean the same in XML, but the reader
        // meets them as different input, so both are tried.
        for (const std::string& body : {"<" + tag + "/>", "<" + tag + "></" + tag + ">"}) {
            wstest::Context c;
            void* obj = soap_instantiate(c.soap, id, nullptr, nullptr, nullptr);
            ASSERT_NE(obj, nullptr);
            int err = wstest::read_message(c.soap, wstest::envelope(body), [&](struct soap* s) {
                return wstest::in(s, obj, id, tag.c_str()) != nullptr;
            });
            ASSERT_EQ(err, SOAP_OK) << body;
            void* fresh = soap_instantiate(c.soap, id, nullptr, nullptr, nullptr);
            // Nothing was written inside the element, so null pointers must stay null. Without
            // this guard diff_pointer would demand a default object for each null nillable member.
            // It lasts until the end of the loop body.
            wstest::ExactNulls nothing_inside;
            EXPECT_EQ(wstest::diff(fresh, obj, id), "") << body;
        }
    }
}

TEST(WsMessages, EveryElementWithEveryMemberSetRoundTrips) {
    for (int id : wstest::all_element_ids()) write_and_read(id, true);
}

TEST(WsMessages, ElementWithoutMembersIsStartAndEndTag) {
    wstest::Context c;
    _ns1__GetTime req;
    std::string xml = wstest::write_message(c.soap, [&](struct soap* s) { return req.soap_out(s, "ns1:GetTime", -1, ""); });
    // Compares the raw text, since an XML parser would not tell this form from a self-closing tag.
    EXPECT_NE(xml.find("<SOAP-ENV:Body><ns1:GetTime></ns1:GetTime></SOAP-ENV:Body>"), std::string::npos) << xml;
}

TEST(WsMessages, ResponseReaderSkipsUnknownAndKeepsFirstOccurrence) {
    wstest::Context c;
    _ns1__RegisterResponse r;
    // The unknown element holds a RegisterResult of its own. It must be skipped with all its
    // content, or "no" would be taken as the result; of the two direct children, the later one
    // must not replace the first.
    int err = wstest::read_message(
        c.soap,
        wstest::envelope("<ns1:RegisterResponse><ns1:other><ns1:RegisterResult>no</ns1:RegisterResult></ns1:other>"
                         "<ns1:RegisterResult>first</ns1:RegisterResult><ns1:RegisterResult>second</ns1:RegisterResult>"
                         "</ns1:RegisterResponse>"),
        [&](struct soap* s) { return r.soap_get(s, "ns1:RegisterResponse", nullptr) != nullptr; });
    ASSERT_EQ(err, SOAP_OK);
    EXPECT_EQ(r.RegisterResult, "first");
}

// The Body wrapper of every operation writes exactly its request element, and the
// wrapper's reader finds it again.
TEST(WsMessages, EveryWrapperWritesItsRequestAsTheBody) {
    for (const auto& op : wstest::operations()) {
        SCOPED_TRACE(op.name);
        wstest::Context writer;
        void* req = soap_instantiate(writer.soap, op.request_id, nullptr, nullptr, nullptr);
        ASSERT_NE(req, nullptr);
        wstest::Filler f{writer.soap};
        wstest::fill(f, req, op.request_id, 2);
        // out_body puts the request into the wrapper of operation k, so this covers the wrapper's
        // writer and not just the request's own.
        std::string xml = wstest::write_message(writer.soap, [&](struct soap* s) { return wstest::out_body(s, op.k, req); });
        ASSERT_FALSE(xml.empty()) << writer.soap->error;
        pugi::xml_document doc;
        EXPECT_EQ(body_child_names(body_of(doc, xml)), std::string("ns1:") + op.name) << xml;

        wstest::Context reader;
        void* back = nullptr;
        int err = wstest::read_message(reader.soap, xml, [&](struct soap* s) { return wstest::in_body(s, op.k, &back) != nullptr; });
        ASSERT_EQ(err, SOAP_OK) << xml;
        ASSERT_NE(back, nullptr);
        // The request and the wrapper were allocated in the reader's context under their ids.
        bool saw_request = false, saw_wrapper = false;
        // Walks the reader's list of allocated objects. The request is matched by address and
        // type, the wrapper by type alone because in_body does not hand out its address.
        for (struct soap_clist* p = reader.soap->clist; p; p = p->next) {
            saw_request |= p->type == op.request_id && p->ptr == back;
            saw_wrapper |= p->type == op.wrapper_id;
        }
        EXPECT_TRUE(saw_request);
        EXPECT_TRUE(saw_wrapper);
        EXPECT_EQ(wstest::diff(req, back, op.request_id), "") << xml;

        // A null request leaves the Body empty, and the empty Body reads as no request.
        wstest::Context empty;
        // Here the wrapper holds a null request pointer, which must still be written without an
        // error.
        xml = wstest::write_message(empty.soap, [&](struct soap* s) { return wstest::out_body(s, op.k, nullptr); });
        EXPECT_NE(xml.find("<SOAP-ENV:Body></SOAP-ENV:Body>"), std::string::npos) << xml;
        wstest::Context reader2;
        // Any non-null address will do as a start value and it is never followed: the null check
        // below then proves that the reader itself cleared the pointer.
        back = &reader2;
        // in_body has to return non-null even though there is no request, because read_message
        // reports a null result as a failure.
        err = wstest::read_message(reader2.soap, xml, [&](struct soap* s) { return wstest::in_body(s, op.k, &back) != nullptr; });
        EXPECT_EQ(err, SOAP_OK);
        EXPECT_EQ(back, nullptr);
    }
}

TEST(WsMessages, DispatchCreatesAndReleasesEveryElementAndWrapper) {
    wstest::Context c;
    std::vector<int> ids = wstest::all_element_ids();
    // Adds the 94 wrappers to the 188 element classes, so 282 ids go through the same creation and
    // release.
    for (const auto& op : wstest::operations()) ids.push_back(op.wrapper_id);
    for (int id : ids) {
        size_t size = 0;
        void* obj = soap_instantiate(c.soap, id, nullptr, nullptr, &size);
        ASSERT_NE(obj, nullptr) << id;
        EXPECT_GT(size, 0u);
        ASSERT_NE(c.soap->clist, nullptr);
        // A new object is recorded at the head of the list, so the head must carry the id just
        // asked for.
        EXPECT_EQ(c.soap->clist->type, id);
    }
    // Released through soap_fdelete by type id (the sanitizer build sees a wrong delete).
    soap_destroy(c.soap);
    // An empty list shows that each record was released; the context's destructor then finds
    // nothing more to destroy.
    EXPECT_EQ(c.soap->clist, nullptr);
}

TEST(WsMessages, DispatchReadsElementsByNameAndById) {
    wstest::Context c;
    // The second element uses the prefix `other`, which envelope() binds to the same namespace as
    // `ns1`. It is recognised only if names are compared by namespace and not by prefix text.
    const std::string body =
        "<ns1:GetTimeResponse><ns1:GetTimeResult><ns1:ticks>42</ns1:ticks></ns1:GetTimeResult></ns1:GetTimeResponse>"
        "<other:CreateLiveRequest><ns1:streamFmt>rtp</ns1:streamFmt></other:CreateLiveRequest>";
    int err = wstest::read_message(c.soap, wstest::envelope(body), [&](struct soap* s) {
        int type = 0;
        // No type is given, so the engine picks the class from the element name and reports its id
        // in `type`. Each call consumes one element, so the calls must follow the order of the
        // body.
        void* a = soap_getelement(s, nullptr, &type);
        EXPECT_EQ(type, SOAP_TYPE__ns1__GetTimeResponse);
        auto* r = static_cast<_ns1__GetTimeResponse*>(a);
        EXPECT_TRUE(r && r->GetTimeResult && r->GetTimeResult->ticks == 42);
        void* b = soap_getelement(s, nullptr, &type);
        EXPECT_EQ(type, SOAP_TYPE__ns1__CreateLiveRequest);
        return a && b;
    });
    EXPECT_EQ(err, SOAP_OK);

    // By id: an element written through the dispatch by its type id and its wrapper.
    wstest::Context w;
    // The request and its wrapper live on the stack and are not recorded in any context, so
    // nothing must try to release them.
    _ns1__PTZGotoPreset req;
    req.presetId = "p1";
    struct __ns1__PTZGotoPreset wrapper;
    wrapper.ns1__PTZGotoPreset = &req;
    std::string xml = wstest::write_message(w.soap, [&](struct soap* s) {
        // Marking comes before writing, the engine's usual two passes over the data. The writers
        // return 0 on success, so `||` goes on to the second element only if the first was
        // written.
        soap_markelement(s, &wrapper, SOAP_TYPE___ns1__PTZGotoPreset);
        return soap_putelement(s, &wrapper, "-ns1:PTZGotoPreset", -1, SOAP_TYPE___ns1__PTZGotoPreset) ||
               soap_putelement(s, &req, "ignored", -1, SOAP_TYPE__ns1__PTZGotoPreset);
    });
    pugi::xml_document doc;
    // Both elements carry the schema name: neither the tag with the leading dash nor "ignored" may
    // reach the document.
    EXPECT_EQ(body_child_names(body_of(doc, xml)), "ns1:PTZGotoPreset ns1:PTZGotoPreset") << xml;
}
