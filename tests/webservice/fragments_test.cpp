// XML fragments from a device and what the readers make of them.
#include "webservice/ws_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>

namespace {

// One row of the table below: a fragment, how to read it, and what should come out. The test reads
// the fragment into a fresh object and compares the result with `error`; only a successful read
// goes on to `check`.
struct Case {
    // Also becomes part of the test's name, where characters other than letters and digits turn
    // into underscores. Two names that differ only in such characters would therefore collide.
    const char* name;
    // Selects the object to create, the reader to call and the element name to expect, so it has
    // to agree with the outermost element in `xml`.
    int type_id;
    const char* xml;  // the body's only element
    int mode;         // extra context mode bits (SOAP_XML_STRICT)
    int error;        // expected result of the read
    // Gets the object that was read, as an untyped pointer. Rows that expect an error pass
    // nullptr, which makes an empty function that the test does not call.
    std::function<void(void*)> check;
};

// Wraps a check on T* so that it fits the untyped `check` field. T has to be named by the caller,
// since it cannot be deduced from a lambda, and it must be the class that the row's type_id stands
// for, because the cast from void* is unchecked.
template <typename T>
std::function<void(void*)> as(std::function<void(T*)> f) {
    return [f](void* p) { f(static_cast<T*>(p)); };
}

// The rows contrast lenient and strict reading. With mode 0, missing members keep their defaults,
// unknown children are skipped and enumeration numbers outside the known range are kept; with
// SOAP_XML_STRICT the same input fails. The form of an empty value matters too: a self-closing
// boolean or enumeration keeps its default, while an open and close pair with nothing between
// gives SOAP_TYPE. For integers both forms fail.
const Case kCases[] = {
    // Time stamps and 64-bit numbers.
    {"ticks above 2^32, no tm", SOAP_TYPE_ns1__Timestamp,
     "<ns1:Timestamp><ns1:ticks>8589934593</ns1:ticks></ns1:Timestamp>", 0, SOAP_OK,
     as<ns1__Timestamp>([](ns1__Timestamp* t) {
         // 8589934593 is 2^33 + 1, so a value cut to 32 bits would come out as 1.
         EXPECT_EQ(t->ticks, 8589934593LL);
         // The fragment has no tm, so the member keeps its default of 0.
         EXPECT_EQ(t->tm, 0);
     })},
    {"members reversed", SOAP_TYPE_ns1__Timestamp,
     "<ns1:Timestamp><ns1:ticks>5</ns1:ticks><ns1:tm>1970-01-01T01:00:10+01:00</ns1:tm></ns1:Timestamp>", 0, SOAP_OK,
     as<ns1__Timestamp>([](ns1__Timestamp* t) {
         // The members arrive in the reverse of the order in which they are written, and both must
         // still be found.
         EXPECT_EQ(t->ticks, 5);
         // 01:00:10 at an offset of +01:00 is 00:00:10 in UTC, which is 10 seconds after the
         // epoch. Ignoring the offset would give 3610.
         EXPECT_EQ(t->tm, 10);
     })},
    {"duplicate member keeps the first", SOAP_TYPE_ns1__Timestamp,
     "<ns1:Timestamp><ns1:ticks>1</ns1:ticks><ns1:ticks>2</ns1:ticks></ns1:Timestamp>", 0, SOAP_OK,
     as<ns1__Timestamp>([](ns1__Timestamp* t) { EXPECT_EQ(t->ticks, 1); })},
    {"missing member in strict mode", SOAP_TYPE_ns1__Timestamp,
     "<ns1:Timestamp><ns1:ticks>1</ns1:ticks></ns1:Timestamp>", SOAP_XML_STRICT, SOAP_OCCURS, nullptr},
    {"empty element in strict mode", SOAP_TYPE_ns1__Timestamp, "<ns1:Timestamp/>", SOAP_XML_STRICT, SOAP_OCCURS,
     nullptr},
    {"empty element keeps defaults", SOAP_TYPE_ns1__Timestamp, "<ns1:Timestamp/>", 0, SOAP_OK,
     as<ns1__Timestamp>([](ns1__Timestamp* t) { EXPECT_EQ(t->ticks, 0); })},
    {"self-closing long", SOAP_TYPE_ns1__Timestamp, "<ns1:Timestamp><ns1:ticks/></ns1:Timestamp>", 0, SOAP_TYPE,
     nullptr},
    {"empty dateTime", SOAP_TYPE_ns1__Timestamp, "<ns1:Timestamp><ns1:tm></ns1:tm></ns1:Timestamp>", 0, SOAP_TYPE,
     nullptr},
    // Unknown children.
    {"unknown nested child skipped", SOAP_TYPE_ns1__Pair,
     "<ns1:Pair><ns1:extra><ns1:name>no</ns1:name><x><y/></x></ns1:extra><ns1:name>n</ns1:name>"
     "<ns1:value>v</ns1:value></ns1:Pair>",
     0, SOAP_OK,
     as<ns1__Pair>([](ns1__Pair* p) {
         // The skipped child holds a name element of its own with the text "no". Seeing "n" proves
         // that the whole subtree was passed over and not searched for members.
         EXPECT_EQ(p->name, "n");
         EXPECT_EQ(p->value, "v");
     })},
    {"unknown child in strict mode", SOAP_TYPE_ns1__Pair,
     "<ns1:Pair><ns1:extra/><ns1:name>n</ns1:name><ns1:value>v</ns1:value></ns1:Pair>", SOAP_XML_STRICT,
     SOAP_TAG_MISMATCH, nullptr},
    {"escaped and non-ASCII text", SOAP_TYPE_ns1__Pair,
     "<ns1:Pair><ns1:name>a&lt;b&amp;c&#x41;</ns1:name><ns1:value>\xc3\xa9t\xc3\xa9</ns1:value></ns1:Pair>", 0,
     SOAP_OK,
     as<ns1__Pair>([](ns1__Pair* p) {
         // The three escapes are decoded to their characters; &#x41; is hexadecimal 41, the letter
         // A.
         EXPECT_EQ(p->name, "a<b&cA");
         // Compared as bytes: the two accented letters take two bytes each in UTF-8 and must
         // arrive unchanged.
         EXPECT_EQ(p->value, "\xc3\xa9t\xc3\xa9");
     })},
    {"nil string reads as empty", SOAP_TYPE_ns1__Pair,
     "<ns1:Pair><ns1:name xsi:nil=\"true\"/><ns1:value/></ns1:Pair>", 0, SOAP_OK,
     as<ns1__Pair>([](ns1__Pair* p) { EXPECT_EQ(p->name, ""); })},
    // Numbers.
    {"bad int", SOAP_TYPE_ns1__ConfigurationURL, "<ns1:ConfigurationURL><ns1:port>12a</ns1:port></ns1:ConfigurationURL>",
     0, SOAP_TYPE, nullptr},
    {"empty int", SOAP_TYPE_ns1__ConfigurationURL, "<ns1:ConfigurationURL><ns1:port></ns1:port></ns1:ConfigurationURL>",
     0, SOAP_TYPE, nullptr},
    {"self-closing int", SOAP_TYPE_ns1__ConfigurationURL, "<ns1:ConfigurationURL><ns1:port/></ns1:ConfigurationURL>", 0,
     SOAP_TYPE, nullptr},
    {"int with wrong xsi:type", SOAP_TYPE_ns1__ConfigurationURL,
     "<ns1:ConfigurationURL><ns1:port xsi:type=\"xsd:string\">1</ns1:port></ns1:ConfigurationURL>", 0, SOAP_TYPE,
     nullptr},
    {"optional int present", SOAP_TYPE_ns1__AddressZone,
     "<ns1:AddressZone><ns1:httpPort>8080</ns1:httpPort></ns1:AddressZone>", 0, SOAP_OK,
     as<ns1__AddressZone>([](ns1__AddressZone* z) {
         // An optional number is held through a pointer, which tells an absent element from a
         // value of 0. The assertion protects the dereference that follows.
         ASSERT_NE(z->httpPort, nullptr);
         EXPECT_EQ(*z->httpPort, 8080);
         // The fragment has no httpsPort, so no number is created for it.
         EXPECT_EQ(z->httpsPort, nullptr);
     })},
    {"optional int empty", SOAP_TYPE_ns1__AddressZone, "<ns1:AddressZone><ns1:httpPort></ns1:httpPort></ns1:AddressZone>",
     0, SOAP_TYPE, nullptr},
    {"nil int", SOAP_TYPE_ns1__ConfigurationURL,
     "<ns1:ConfigurationURL><ns1:port xsi:nil=\"true\"/></ns1:ConfigurationURL>", 0, SOAP_TYPE, nullptr},
    {"nil int in strict mode", SOAP_TYPE_ns1__ConfigurationURL,
     "<ns1:ConfigurationURL><ns1:scheme/><ns1:relativeUrl/><ns1:port xsi:nil=\"true\"/></ns1:ConfigurationURL>",
     SOAP_XML_STRICT, SOAP_NULL, nullptr},
    {"nil class element in strict mode", SOAP_TYPE_ns1__Preset, "<ns1:Preset xsi:nil=\"true\"/>", SOAP_XML_STRICT,
     SOAP_NULL, nullptr},
    // Booleans.
    {"bool yes", SOAP_TYPE_ns1__TimeZoneInfo, "<ns1:TimeZoneInfo><ns1:autoAdjust>yes</ns1:autoAdjust></ns1:TimeZoneInfo>",
     0, SOAP_TYPE, nullptr},
    {"bool TRUE", SOAP_TYPE_ns1__TimeZoneInfo,
     "<ns1:TimeZoneInfo><ns1:autoAdjust>TRUE</ns1:autoAdjust></ns1:TimeZoneInfo>", 0, SOAP_TYPE, nullptr},
    {"bool 2", SOAP_TYPE_ns1__TimeZoneInfo, "<ns1:TimeZoneInfo><ns1:autoAdjust>2</ns1:autoAdjust></ns1:TimeZoneInfo>", 0,
     SOAP_TYPE, nullptr},
    {"bool 1a", SOAP_TYPE_ns1__TimeZoneInfo, "<ns1:TimeZoneInfo><ns1:autoAdjust>1a</ns1:autoAdjust></ns1:TimeZoneInfo>",
     0, SOAP_TYPE, nullptr},
    {"bool padded true", SOAP_TYPE_ns1__TimeZoneInfo,
     "<ns1:TimeZoneInfo><ns1:autoAdjust> true </ns1:autoAdjust></ns1:TimeZoneInfo>", 0, SOAP_OK,
     as<ns1__TimeZoneInfo>([](ns1__TimeZoneInfo* z) { EXPECT_TRUE(z->autoAdjust); })},
    {"bool 1", SOAP_TYPE_ns1__TimeZoneInfo, "<ns1:TimeZoneInfo><ns1:autoAdjust>1</ns1:autoAdjust></ns1:TimeZoneInfo>", 0,
     SOAP_OK, as<ns1__TimeZoneInfo>([](ns1__TimeZoneInfo* z) { EXPECT_TRUE(z->autoAdjust); })},
    {"bool self-closing keeps default", SOAP_TYPE_ns1__TimeZoneInfo,
     "<ns1:TimeZoneInfo><ns1:autoAdjust/><ns1:zoneBias>-60</ns1:zoneBias></ns1:TimeZoneInfo>", 0, SOAP_OK,
     as<ns1__TimeZoneInfo>([](ns1__TimeZoneInfo* z) {
         // The self-closing element sets nothing, so the default of false remains.
         EXPECT_FALSE(z->autoAdjust);
         // Shows that reading goes on correctly with the member after the empty one, and that a
         // negative number is accepted.
         EXPECT_EQ(z->zoneBias, -60);
     })},
    {"bool empty", SOAP_TYPE_ns1__TimeZoneInfo, "<ns1:TimeZoneInfo><ns1:autoAdjust></ns1:autoAdjust></ns1:TimeZoneInfo>",
     0, SOAP_TYPE, nullptr},
    {"bool with xsi:type int", SOAP_TYPE_ns1__TimeZoneInfo,
     "<ns1:TimeZoneInfo><ns1:autoAdjust xsi:type=\"xsd:int\">1</ns1:autoAdjust></ns1:TimeZoneInfo>", 0, SOAP_TYPE,
     nullptr},
    // Enumerations.
    {"enum word", SOAP_TYPE_ns1__HashResult, "<ns1:HashResult><ns1:channelState>online</ns1:channelState></ns1:HashResult>",
     0, SOAP_OK, as<ns1__HashResult>([](ns1__HashResult* h) { EXPECT_EQ(h->channelState, ns1__ChannelState__online); })},
    {"enum number", SOAP_TYPE_ns1__HashResult, "<ns1:HashResult><ns1:channelState>2</ns1:channelState></ns1:HashResult>",
     0, SOAP_OK, as<ns1__HashResult>([](ns1__HashResult* h) { EXPECT_EQ(h->channelState, 2); })},
    {"enum wrong case", SOAP_TYPE_ns1__HashResult,
     "<ns1:HashResult><ns1:channelState>Online</ns1:channelState></ns1:HashResult>", 0, SOAP_TYPE, nullptr},
    {"enum out of range kept", SOAP_TYPE_ns1__RequestStream,
     "<ns1:RequestStream><ns1:type>7</ns1:type></ns1:RequestStream>", 0, SOAP_OK,
     as<ns1__RequestStream>([](ns1__RequestStream* r) { EXPECT_EQ(static_cast<int>(r->type), 7); })},
    {"enum negative kept", SOAP_TYPE_ns1__RequestStream, "<ns1:RequestStream><ns1:type>-1</ns1:type></ns1:RequestStream>",
     0, SOAP_OK, as<ns1__RequestStream>([](ns1__RequestStream* r) { EXPECT_EQ(static_cast<int>(r->type), -1); })},
    {"enum out of range strict", SOAP_TYPE_ns1__RequestStream,
     "<ns1:RequestStream><ns1:type>7</ns1:type><ns1:mediaId/><ns1:sourceId/></ns1:RequestStream>", SOAP_XML_STRICT,
     SOAP_TYPE, nullptr},
    {"enum largest in strict", SOAP_TYPE_ns1__RequestStream,
     "<ns1:RequestStream><ns1:type>3</ns1:type><ns1:mediaId/><ns1:sourceId/></ns1:RequestStream>", SOAP_XML_STRICT,
     SOAP_OK, as<ns1__RequestStream>([](ns1__RequestStream* r) { EXPECT_EQ(r->type, ns1__MediaType__text); })},
    {"enum self-closing keeps default", SOAP_TYPE_ns1__Event, "<ns1:Event><ns1:type/></ns1:Event>", 0, SOAP_OK,
     as<ns1__Event>([](ns1__Event* e) { EXPECT_EQ(e->type, ns1__EventType__delete); })},
    {"enum empty", SOAP_TYPE_ns1__Event, "<ns1:Event><ns1:type></ns1:type></ns1:Event>", 0, SOAP_TYPE, nullptr},
    {"enum longest word", SOAP_TYPE_ns1__AlertThreshold,
     "<ns1:AlertThreshold><ns1:notificationType>duration_and_frequency</ns1:notificationType></ns1:AlertThreshold>", 0,
     SOAP_OK, as<ns1__AlertThreshold>([](ns1__AlertThreshold* t) { EXPECT_EQ(t->notificationType, 4); })},
    // Nil, empty and absent pointer members.
    {"nil, empty and absent nillable members", SOAP_TYPE_ns1__Event,
     "<ns1:Event><ns1:value xsi:nil=\"true\"/><ns1:timestamp/></ns1:Event>", 0, SOAP_OK,
     as<ns1__Event>([](ns1__Event* e) {
         // Three cases in one fragment: value is marked nil and stays null, timestamp is present
         // but empty and gets an object with defaults, and info is absent and stays null.
         EXPECT_EQ(e->value, nullptr);
         ASSERT_NE(e->timestamp, nullptr);
         EXPECT_EQ(e->timestamp->ticks, 0);
         EXPECT_EQ(e->info, nullptr);
     })},
    {"nil member with content", SOAP_TYPE_ns1__Event,
     "<ns1:Event><ns1:info xsi:nil=\"true\"><ns1:Pair/></ns1:info><ns1:name>n</ns1:name></ns1:Event>", 0, SOAP_OK,
     as<ns1__Event>([](ns1__Event* e) {
         // The nil mark wins over the content, so the Pair inside does not lead to a list being
         // created.
         EXPECT_EQ(e->info, nullptr);
         // The content of the nil element must be skipped up to its end tag, or the name after it
         // would not be reached.
         EXPECT_EQ(e->name, "n");
     })},
    {"empty optional string is a pointer to empty", SOAP_TYPE_ns1__DeviceDetails,
     "<ns1:DeviceDetails><ns1:path></ns1:path></ns1:DeviceDetails>", 0, SOAP_OK,
     as<ns1__DeviceDetails>([](ns1__DeviceDetails* d) {
         // An empty element still creates the string, so a path that was sent empty can be told
         // from one that was not sent, such as connectState below.
         ASSERT_NE(d->path, nullptr);
         EXPECT_EQ(*d->path, "");
         EXPECT_EQ(d->connectState, nullptr);
     })},
    {"strict: nillable member missing", SOAP_TYPE_ns1__App,
     "<ns1:App><ns1:targetSDKVersion/><ns1:status/><ns1:version/></ns1:App>", SOAP_XML_STRICT, SOAP_OCCURS, nullptr},
    {"strict: optional member missing", SOAP_TYPE_ns1__License,
     "<ns1:License><ns1:id/><ns1:type/><ns1:status/><ns1:expiryType/><ns1:isCommercial>0</ns1:isCommercial>"
     "<ns1:isOpen>1</ns1:isOpen></ns1:License>",
     SOAP_XML_STRICT, SOAP_OK, as<ns1__License>([](ns1__License* l) { EXPECT_TRUE(l->isOpen); })},
    // Generic values by xsi:type.
    {"value with another prefix for the service namespace", SOAP_TYPE_ns1__Event,
     "<ns1:Event><ns1:value xsi:type=\"other:GenericString\"><ns1:value>on</ns1:value></ns1:value></ns1:Event>", 0,
     SOAP_OK,
     as<ns1__Event>([](ns1__Event* e) {
         ASSERT_NE(e->value, nullptr);
         // The prefix differs from the usual ns1 but stands for the same namespace, so the type
         // has to be matched by namespace and not by the literal prefix.
         ASSERT_EQ(e->value->soap_type(), SOAP_TYPE_ns1__GenericString);
         EXPECT_EQ(static_cast<ns1__GenericString*>(e->value)->value, "on");
     })},
    {"value with a prefix of another namespace", SOAP_TYPE_ns1__Event,
     "<ns1:Event><ns1:value xsi:type=\"bad:GenericString\"><ns1:value>on</ns1:value></ns1:value></ns1:Event>", 0,
     SOAP_OK,
     as<ns1__Event>([](ns1__Event* e) {
         ASSERT_NE(e->value, nullptr);
         // A type name from another namespace does not select the derived class although its local
         // part fits. The member falls back to its declared base class and the read still
         // succeeds.
         EXPECT_EQ(e->value->soap_type(), SOAP_TYPE_ns1__GenericValue);
     })},
    {"value with an unknown xsi:type", SOAP_TYPE_ns1__SimpleParameter,
     "<ns1:SimpleParameter><ns1:value xsi:type=\"ns1:Mystery\"><ns1:value>1</ns1:value></ns1:value>"
     "<ns1:name>p</ns1:name></ns1:SimpleParameter>",
     0, SOAP_OK,
     as<ns1__SimpleParameter>([](ns1__SimpleParameter* p) {
         ASSERT_NE(p->value, nullptr);
         // An unknown type name in the right namespace has the same effect: a plain base object
         // without the inner value.
         EXPECT_EQ(p->value->soap_type(), SOAP_TYPE_ns1__GenericValue);
         // The name comes after the unknown value, so finding it shows that the inner element was
         // skipped cleanly.
         EXPECT_EQ(p->name, "p");
     })},
    {"boolean value", SOAP_TYPE_ns1__AlertEntry,
     "<ns1:AlertEntry><ns1:value xsi:type=\"ns1:GenericBoolean\"><ns1:value>true</ns1:value></ns1:value></ns1:AlertEntry>",
     0, SOAP_OK,
     as<ns1__AlertEntry>([](ns1__AlertEntry* a) {
         ASSERT_NE(a->value, nullptr);
         // The id is checked before the cast, as the member is declared with the base class and
         // only xsi:type decides what is behind it.
         ASSERT_EQ(a->value->soap_type(), SOAP_TYPE_ns1__GenericBoolean);
         EXPECT_TRUE(static_cast<ns1__GenericBoolean*>(a->value)->value);
     })},
    {"xsi:type ignored on a non-polymorphic pointer", SOAP_TYPE_ns1__DeviceDetails,
     "<ns1:DeviceDetails><ns1:timeZoneInfo xsi:type=\"ns1:GenericInt32\"><ns1:zoneBias>5</ns1:zoneBias>"
     "</ns1:timeZoneInfo></ns1:DeviceDetails>",
     0, SOAP_OK,
     as<ns1__DeviceDetails>([](ns1__DeviceDetails* d) {
         ASSERT_NE(d->timeZoneInfo, nullptr);
         // This member can hold a single class, so the contradicting xsi:type neither changes the
         // object nor causes an error, and its children are read as usual.
         EXPECT_EQ(d->timeZoneInfo->soap_type(), SOAP_TYPE_ns1__TimeZoneInfo);
         EXPECT_EQ(d->timeZoneInfo->zoneBias, 5);
     })},
    {"query result items by xsi:type", SOAP_TYPE_ns1__ArrayOfQueryResult,
     "<ns1:ArrayOfQueryResult><ns1:QueryResult xsi:type=\"ns1:MotionHistogramSegmentResult\">"
     "<ns1:results>YWJj</ns1:results><ns1:endTime><ns1:ticks>9</ns1:ticks></ns1:endTime></ns1:QueryResult>"
     "<ns1:QueryResult><ns1:startTime/></ns1:QueryResult></ns1:ArrayOfQueryResult>",
     0, SOAP_OK,
     as<ns1__ArrayOfQueryResult>([](ns1__ArrayOfQueryResult* l) {
         ASSERT_EQ(l->QueryResult.size(), 2u);
         // The list holds base class pointers, and each item picks its class by itself: the first
         // through xsi:type, the second, which has none, as the plain base class.
         ASSERT_EQ(l->QueryResult[0]->soap_type(), SOAP_TYPE_ns1__MotionHistogramSegmentResult);
         auto* m = static_cast<ns1__MotionHistogramSegmentResult*>(l->QueryResult[0]);
         // The length is asserted first so that the comparison below does not read beyond the
         // decoded data. YWJj is four characters without padding, which gives the three bytes
         // "abc".
         ASSERT_EQ(m->results.__size, 3);
         EXPECT_EQ(std::memcmp(m->results.__ptr, "abc", 3), 0);
         // endTime was sent and startTime was not, so one has an object and the other stays null
         // even though both belong to the same item.
         ASSERT_NE(m->endTime, nullptr);
         EXPECT_EQ(m->endTime->ticks, 9);
         EXPECT_EQ(m->startTime, nullptr);
         EXPECT_EQ(l->QueryResult[1]->soap_type(), SOAP_TYPE_ns1__QueryResult);
     })},
    // Item element names.
    {"plural item name SimpleParameters", SOAP_TYPE_ns1__ArrayOfSimpleParameter,
     "<ns1:ArrayOfSimpleParameter><ns1:SimpleParameter><ns1:name>x</ns1:name></ns1:SimpleParameter>"
     "<ns1:SimpleParameters><ns1:name>y</ns1:name></ns1:SimpleParameters></ns1:ArrayOfSimpleParameter>",
     0, SOAP_OK,
     as<ns1__ArrayOfSimpleParameter>([](ns1__ArrayOfSimpleParameter* l) {
         // Only the plural name counts as an item here. The singular SimpleParameter is skipped as
         // an unknown child, so of the two entries just the one named y is kept.
         ASSERT_EQ(l->SimpleParameters.size(), 1u);
         EXPECT_EQ(l->SimpleParameters[0]->name, "y");
     })},
    {"lower-case item names", SOAP_TYPE_ns1__ArrayOfDeviceDetails,
     "<ns1:ArrayOfDeviceDetails><ns1:DeviceDetails/><ns1:deviceDetails><ns1:id>d</ns1:id></ns1:deviceDetails>"
     "</ns1:ArrayOfDeviceDetails>",
     0, SOAP_OK,
     as<ns1__ArrayOfDeviceDetails>([](ns1__ArrayOfDeviceDetails* l) {
         // Element names are compared with their case, so the first entry, spelled with a capital
         // D, is skipped and the one with id d remains.
         ASSERT_EQ(l->deviceDetails.size(), 1u);
         EXPECT_EQ(l->deviceDetails[0]->id, "d");
     })},
    {"address zone items", SOAP_TYPE_ns1__ArrayOfAddressZone,
     "<ns1:ArrayOfAddressZone><ns1:AddressZone/><ns1:addressZone><ns1:name>z</ns1:name></ns1:addressZone>"
     "</ns1:ArrayOfAddressZone>",
     0, SOAP_OK,
     as<ns1__ArrayOfAddressZone>([](ns1__ArrayOfAddressZone* l) { ASSERT_EQ(l->addressZone.size(), 1u); })},
    {"challenge items holding a challenge member", SOAP_TYPE_ns1__ArrayOfCertificateChallenge,
     "<ns1:ArrayOfCertificateChallenge><ns1:challenge><ns1:certificateId>c1</ns1:certificateId>"
     "<ns1:challenge>x1</ns1:challenge></ns1:challenge><ns1:challenge><ns1:challenge>x2</ns1:challenge></ns1:challenge>"
     "</ns1:ArrayOfCertificateChallenge>",
     0, SOAP_OK,
     as<ns1__ArrayOfCertificateChallenge>([](ns1__ArrayOfCertificateChallenge* l) {
         // The element name is the same on two levels: the outer one is a list item, the inner one
         // a string member of that item. Taking the inner ones for items would change the count of
         // 2.
         ASSERT_EQ(l->challenge.size(), 2u);
         EXPECT_EQ(l->challenge[0]->certificateId, "c1");
         EXPECT_EQ(l->challenge[0]->challenge, "x1");
         EXPECT_EQ(l->challenge[1]->challenge, "x2");
     })},
    // Lists.
    {"string list in two runs with nil and empty items", SOAP_TYPE_ns1__ArrayOfString,
     "<ns1:ArrayOfString><ns1:string>a</ns1:string><ns1:other>z</ns1:other><ns1:string xsi:nil=\"true\"/>"
     "<ns1:string/><ns1:string>d</ns1:string></ns1:ArrayOfString>",
     0, SOAP_OK,
     as<ns1__ArrayOfString>([](ns1__ArrayOfString* l) {
         // The unknown element between the two runs does not end the list. A nil item and an empty
         // item both become an empty string, as a list of plain strings has no way to store null,
         // and both keep their place.
         EXPECT_EQ(l->string, (std::vector<std::string>{"a", "", "", "d"}));
     })},
    {"nil item counted as null", SOAP_TYPE_ns1__ArrayOfPair,
     "<ns1:ArrayOfPair><ns1:Pair xsi:nil=\"true\"/><ns1:Pair><ns1:name>b</ns1:name></ns1:Pair></ns1:ArrayOfPair>", 0,
     SOAP_OK,
     as<ns1__ArrayOfPair>([](ns1__ArrayOfPair* l) {
         ASSERT_EQ(l->Pair.size(), 2u);
         // Items held by pointer can be null, so here the nil item is kept as a null entry and the
         // next one stays at index 1. Code that walks such a list has to expect null entries.
         EXPECT_EQ(l->Pair[0], nullptr);
         EXPECT_EQ(l->Pair[1]->name, "b");
     })},
    {"empty holder", SOAP_TYPE_ns1__ArrayOfSectorDetails, "<ns1:ArrayOfSectorDetails/>", 0, SOAP_OK,
     as<ns1__ArrayOfSectorDetails>([](ns1__ArrayOfSectorDetails* l) { EXPECT_TRUE(l->SectorDetails.empty()); })},
    {"failing item fails the holder", SOAP_TYPE_ns1__ArrayOfVideoDetails,
     "<ns1:ArrayOfVideoDetails><ns1:VideoDetails><ns1:width>w</ns1:width></ns1:VideoDetails></ns1:ArrayOfVideoDetails>",
     0, SOAP_TYPE, nullptr},
    // base64 of 0 to 3 bytes.
    {"base64 of 0 bytes", SOAP_TYPE_ns1__MotionHistogramSegmentResult,
     "<ns1:MotionHistogramSegmentResult><ns1:results></ns1:results></ns1:MotionHistogramSegmentResult>", 0, SOAP_OK,
     as<ns1__MotionHistogramSegmentResult>([](ns1__MotionHistogramSegmentResult* m) { EXPECT_EQ(m->results.__size, 0); })},
    {"base64 of 1 byte", SOAP_TYPE_ns1__MotionHistogramSegmentResult,
     "<ns1:MotionHistogramSegmentResult><ns1:results>YQ==</ns1:results></ns1:MotionHistogramSegmentResult>", 0, SOAP_OK,
     as<ns1__MotionHistogramSegmentResult>([](ns1__MotionHistogramSegmentResult* m) {
         // Two padding characters leave one byte of the four-character group.
         ASSERT_EQ(m->results.__size, 1);
         EXPECT_EQ(m->results.__ptr[0], 'a');
     })},
    {"base64 of 2 bytes", SOAP_TYPE_ns1__TopologyNode, "<ns1:TopologyNode><ns1:data>YWI=</ns1:data></ns1:TopologyNode>",
     0, SOAP_OK,
     as<ns1__TopologyNode>([](ns1__TopologyNode* n) {
         // One padding character leaves two bytes. This and the next row use a member of another
         // class, so the decoding is tried through more than one reader.
         ASSERT_EQ(n->data.__size, 2);
         EXPECT_EQ(std::memcmp(n->data.__ptr, "ab", 2), 0);
     })},
    {"base64 of 3 bytes", SOAP_TYPE_ns1__TopologyNode, "<ns1:TopologyNode><ns1:data> YWJj </ns1:data></ns1:TopologyNode>",
     0, SOAP_OK,
     as<ns1__TopologyNode>([](ns1__TopologyNode* n) {
         // The blanks around the text are not part of the data, so the length is still 3.
         ASSERT_EQ(n->data.__size, 3);
         EXPECT_EQ(std::memcmp(n->data.__ptr, "abc", 3), 0);
     })},
};

// Has no state of its own; what a row needs is set up in the test body.
class WsFragment : public ::testing::TestWithParam<Case> {};

// Runs once for each row. It creates the object by type id, reads the fragment into it and then
// hands it to the row's check.
TEST_P(WsFragment, Reads) {
    const Case& k = GetParam();
    // Each row gets its own context because the mode bits, the error state and the created objects
    // belong to it.
    wstest::Context c(k.mode);
    // The context owns this object and frees it when it is cleaned, so the test does not delete
    // it.
    void* obj = soap_instantiate(c.soap, k.type_id, nullptr, nullptr, nullptr);
    ASSERT_NE(obj, nullptr);
    const char* tag = wstest::xml_name(k.type_id);
    // The reader is looked up by type id, and a null result from it tells read_message that the
    // read failed.
    int err = wstest::read_message(c.soap, wstest::envelope(k.xml),
                                   [&](struct soap* s) { return wstest::in(s, obj, k.type_id, tag) != nullptr; });
    EXPECT_EQ(err, k.error);
    // After a failed read the object may be only partly filled, so its members are not looked at.
    if (err == SOAP_OK && k.check) k.check(obj);
}

INSTANTIATE_TEST_SUITE_P(Table, WsFragment, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n;
    // GoogleTest accepts only letters, digits and underscores in these names: "ticks above 2^32,
    // no tm" becomes "ticks_above_2_32__no_tm". The cast is needed because isalnum is undefined
    // for a negative char.
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

}  // namespace
