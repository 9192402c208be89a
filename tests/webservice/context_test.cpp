// Ownership: what readers create belongs to the context and goes with it; a
// destructor frees only the object's own strings and lists.
#include "webservice/ws_test_support.h"

#include <gtest/gtest.h>

namespace {

// Walks the context's chain of allocation records without changing it, so it can be called before
// and after cleaning; an empty chain gives 0.
int records(struct soap* soap) {
    int n = 0;
    for (struct soap_clist* p = soap->clist; p; p = p->next) ++n;
    return n;
}

// One channel nested several levels deep, so that the readers create objects of many classes, one
// of them chosen by xsi:type alone. The value -9000000000 lies below the 32-bit minimum of
// -2147483648, so narrowing it on the way would show.
const char* kChannels =
    "<ns1:ArrayOfChannelDetails><ns1:ChannelDetails><ns1:id>c1</ns1:id>"
    "<ns1:ipDevice><ns1:IPAddresses><ns1:string>10.0.0.1</ns1:string></ns1:IPAddresses><ns1:path>p</ns1:path>"
    "<ns1:timeZoneInfo/></ns1:ipDevice>"
    "<ns1:video><ns1:VideoDetails><ns1:encoderId>e1</ns1:encoderId></ns1:VideoDetails></ns1:video>"
    "<ns1:properties><ns1:SimpleParameters><ns1:name>n</ns1:name>"
    "<ns1:value xsi:type=\"ns1:GenericInt64\"><ns1:value>-9000000000</ns1:value></ns1:value></ns1:SimpleParameters>"
    "</ns1:properties></ns1:ChannelDetails></ns1:ArrayOfChannelDetails>";

}  // namespace

TEST(WsContext, CleaningFreesEverythingReadersCreated) {
    wstest::Context c;
    ns1__ArrayOfChannelDetails list;  // the caller's own object
    list.soap_default(c.soap);
    int err = wstest::read_message(c.soap, wstest::envelope(kChannels), [&](struct soap* s) {
        return soap_in_ns1__ArrayOfChannelDetails(s, "ns1:ArrayOfChannelDetails", &list, nullptr) != nullptr;
    });
    ASSERT_EQ(err, SOAP_OK);
    ASSERT_EQ(list.ChannelDetails.size(), 1u);
    ns1__ChannelDetails* ch = list.ChannelDetails[0];
    ASSERT_NE(ch->ipDevice, nullptr);
    EXPECT_EQ(ch->soap, c.soap);
    ASSERT_NE(ch->properties, nullptr);
    auto* v = ch->properties->SimpleParameters.at(0)->value;
    // The type id is asserted before the cast below, because static_cast does not check the
    // object's real class.
    ASSERT_EQ(v->soap_type(), SOAP_TYPE_ns1__GenericInt64);
    EXPECT_EQ(static_cast<ns1__GenericInt64*>(v)->value, -9000000000LL);
    // Each created object has its own allocation record with its own type id.
    bool saw_derived = false;
    for (struct soap_clist* p = c.soap->clist; p; p = p->next) saw_derived |= p->type == SOAP_TYPE_ns1__GenericInt64;
    EXPECT_TRUE(saw_derived);
    // A lower bound, not an exact count, so additional records for member strings or lists do not
    // break the test.
    EXPECT_GT(records(c.soap), 8);
    // Cleaning deletes them all (LeakSanitizer checks nothing is left; AddressSanitizer
    // that nothing is freed twice); the caller's holder itself stays usable.
    soap_destroy(c.soap);
    // Runs after soap_destroy, which deletes the C++ objects; soap_end then releases the context's
    // remaining temporary data.
    soap_end(c.soap);
    EXPECT_EQ(c.soap->clist, nullptr);
    // The vector still holds a pointer to the deleted channel. Clearing drops the raw pointers
    // without following them.
    list.ChannelDetails.clear();
}

TEST(WsContext, HolderDestructorLeavesCallerItemsAlone) {
    ns1__RequestStream video;
    ns1__RequestStream audio;
    audio.type = ns1__MediaType__audio;
    audio.mediaId = "channel-1";
    {
        auto* holder = new ns1__ArrayOfRequestStream;
        // Both items live on the stack, so a holder destructor that deleted its items would free
        // memory that never came from new.
        holder->RequestStream = {&video, &audio};
        // The literal ids 65 here and 66 below pin the numbering of the types, which a comparison
        // with the named constants would not do.
        EXPECT_EQ(holder->soap_type(), 65);
        delete holder;  // frees the list storage only
    }
    EXPECT_EQ(audio.mediaId, "channel-1");
    EXPECT_EQ(audio.type, ns1__MediaType__audio);
    EXPECT_EQ(video.soap_type(), 66);
    EXPECT_EQ(video.soap, nullptr);
}

TEST(WsContext, ReaderIntoCallerObjectCreatesOnlyItsMembers) {
    // Declared outside the inner block so that the context, which owns the timestamp and info
    // objects, outlives the event pointing to them.
    wstest::Context c;
    {
        ns1__Event ev;
        ev.soap_default(c.soap);
        int err = wstest::read_message(
            c.soap,
            wstest::envelope("<ns1:Event><ns1:timestamp><ns1:ticks>3</ns1:ticks></ns1:timestamp>"
                             "<ns1:info><ns1:Pair><ns1:name>a</ns1:name></ns1:Pair></ns1:info></ns1:Event>"),
            [&](struct soap* s) { return soap_in_ns1__Event(s, "ns1:Event", &ev, nullptr) != nullptr; });
        ASSERT_EQ(err, SOAP_OK);
        ASSERT_NE(ev.timestamp, nullptr);
        EXPECT_EQ(ev.timestamp->ticks, 3);
        // ev goes out of scope first: its destructor must not touch the context's objects.
    }
    soap_destroy(c.soap);
    soap_end(c.soap);
    EXPECT_EQ(records(c.soap), 0);
}

TEST(WsContext, OversizedListFailsInsteadOfGrowingWithoutBound) {
    wstest::Context c;
    // The message carries six items against a limit of four, so the read has to stop with
    // SOAP_OCCURS partway through the list.
    c.soap->maxoccurs = 4;
    std::string items;
    for (int i = 0; i < 6; ++i) items += "<ns1:string>x</ns1:string>";
    ns1__ArrayOfString list;
    int err = wstest::read_message(c.soap, wstest::envelope("<ns1:ArrayOfString>" + items + "</ns1:ArrayOfString>"),
                                   [&](struct soap* s) {
                                       return soap_in_ns1__ArrayOfString(s, "ns1:ArrayOfString", &list, nullptr) != nullptr;
                                   });
    EXPECT_EQ(err, SOAP_OCCURS);
    // Items read before the failure may stay in the list, so the size is bounded and not fixed.
    EXPECT_LE(list.string.size(), 4u);
}

TEST(WsContext, DeeplyNestedUnknownContentIsSkippedWithoutRecursion) {
    wstest::Context c;
    std::string open, close;
    // The tags are collected separately to give 20000 levels of nesting, not 20000 siblings. A
    // skipper that called itself for each level would need as many stack frames.
    for (int i = 0; i < 20000; ++i) {
        open += "<x>";
        close += "</x>";
    }
    ns1__Pair pair;
    int err = wstest::read_message(c.soap, wstest::envelope("<ns1:Pair>" + open + close + "</ns1:Pair>"),
                                   [&](struct soap* s) { return soap_in_ns1__Pair(s, "ns1:Pair", &pair, nullptr) != nullptr; });
    EXPECT_EQ(err, SOAP_OK);
}
