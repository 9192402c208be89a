#include <gtest/gtest.h>

#include <string>

#include "framework/metadata_writer.h"
#include "framework_fakes.h"

namespace {

using fwtest::FakeClock;
using fwtest::Recorder;
using fwtest::TestCamera;

class MetadataTest : public ::testing::Test {
protected:
    void SetUp() override {
        cam.m_clock = &clock;
        cam.m_motionThreadEnabled = false;
        rec.AttachAll(cam);
    }
    // The document the host received from the first connect, and its stated length.
    std::string Delivered(int32_t* size = nullptr) {
        EXPECT_EQ(cam.HostConnect(0), 0);
        const auto notices = rec.Of("metadata");
        EXPECT_EQ(notices.size(), 1u);
        if (notices.empty()) return "";
        const auto& n = notices[0];
        EXPECT_EQ(n.values[1], static_cast<int64_t>(clock.FileTimeNow()));  // the time halves
        EXPECT_EQ(n.values[2], 0);
        EXPECT_EQ(n.values[3], 0);  // kind 0: analytics metadata
        if (size != nullptr) *size = static_cast<int32_t>(n.values[0]);
        return n.text;
    }
    FakeClock clock;
    TestCamera cam;
    Recorder rec;
};

const std::string kTime = std::to_string(fwtest::kBaseFileTime);

TEST_F(MetadataTest, GoldenMinimalDocument) {
    int32_t size = 0;
    const std::string doc = Delivered(&size);
    const std::string expected =
        "<metadata type=\"c\" time=\"" + kTime + "\" system_time=\"" + kTime + "\">\n"
        "\t<size>100,100</size>\n"
        "\t<system_time_unit>10000</system_time_unit>\n"
        "\t<system_time_epoch>116444736000000000</system_time_epoch>\n"
        "\t<resources>\n"
        "\t</resources>\n"
        "</metadata>\n";
    EXPECT_EQ(doc, expected);
    EXPECT_EQ(size, static_cast<int32_t>(expected.size()) - 1);  // the final line feed is not counted
    EXPECT_EQ(rec.badContext, 0);
}

TEST_F(MetadataTest, GoldenMotionDocument) {
    cam.SetCapabilities(0, 0x3, nullptr, 0);  // boxes stay off without m_motionBoxesEnabled
    cam.m_metadataGridWidth = 64;
    cam.m_metadataGridHeight = 48;
    const std::string expected =
        "<metadata type=\"c\" time=\"" + kTime + "\" system_time=\"" + kTime + "\">\n"
        "\t<size>64,48</size>\n"
        "\t<system_time_unit>10000</system_time_unit>\n"
        "\t<system_time_epoch>116444736000000000</system_time_epoch>\n"
        "\t<events>\n"
        "\t\t<event name=\"Motion Event 1\">\n"
        "\t\t\t<type>Motion Event</type>\n"
        "\t\t\t<id>30001</id>\n"
        "\t\t\t<zone>0</zone>\n"
        "\t\t</event>\n"
        "\t</events>\n"
        "\t<engines>\n"
        "\t\t<engine name=\"Motion Engine\">\n"
        "\t\t\t<id>20008</id>\n"
        "\t\t</engine>\n"
        "\t</engines>\n"
        "\t<resources>\n"
        "\t\t<resource name=\"MotionLevel\">\n"
        "\t\t\t<id>20008038</id>\n"
        "\t\t\t<owner>20008</owner>\n"
        "\t\t\t<mod>replace</mod>\n"
        "\t\t</resource>\n"
        "\t</resources>\n"
        "</metadata>\n";
    EXPECT_EQ(Delivered(), expected);
}

TEST_F(MetadataTest, GoldenAnalyticsDocument) {
    cam.SetCapabilities(0, 0x2 | 0x10000 | 0x20000 | 0x40000, nullptr, 0);
    cam.m_motionBoxesEnabled = true;
    cam.m_peopleCountingEvents["Shop door"] = {0, 17};
    cam.m_peopleCountingEvents["Back door"] = {0, 18};
    cam.m_queueEvents["Till"] = {0, 5};
    // Same name as the people-counting event made before it: keeps its default name.
    cam.m_dwellTimeEvents["Back door"] = {0, 9};
    const std::string expected =
        "<metadata type=\"c\" time=\"" + kTime + "\" system_time=\"" + kTime + "\">\n"
        "\t<size>100,100</size>\n"
        "\t<system_time_unit>10000</system_time_unit>\n"
        "\t<system_time_epoch>116444736000000000</system_time_epoch>\n"
        "\t<events>\n"
        "\t\t<event name=\"Motion Event 1\">\n"
        "\t\t\t<type>Motion Event</type>\n"
        "\t\t\t<id>30001</id>\n"
        "\t\t\t<zone>0</zone>\n"
        "\t\t</event>\n"
        "\t\t<event name=\"Back door\">\n"
        "\t\t\t<type>People Counting Event</type>\n"
        "\t\t\t<id>31101</id>\n"
        "\t\t\t<zone>0</zone>\n"
        "\t\t\t<attributes>\n"
        "\t\t\t\t<att>\n"
        "\t\t\t\t\t<name>Lumivex Event Id</name>\n"
        "\t\t\t\t\t<value>18</value>\n"
        "\t\t\t\t</att>\n"
        "\t\t\t</attributes>\n"
        "\t\t</event>\n"
        "\t\t<event name=\"Shop door\">\n"
        "\t\t\t<type>People Counting Event</type>\n"
        "\t\t\t<id>31102</id>\n"
        "\t\t\t<zone>0</zone>\n"
        "\t\t\t<attributes>\n"
        "\t\t\t\t<att>\n"
        "\t\t\t\t\t<name>Lumivex Event Id</name>\n"
        "\t\t\t\t\t<value>17</value>\n"
        "\t\t\t\t</att>\n"
        "\t\t\t</attributes>\n"
        "\t\t</event>\n"
        "\t\t<event name=\"Till\">\n"
        "\t\t\t<type>Queue Event</type>\n"
        "\t\t\t<id>31001</id>\n"
        "\t\t\t<zone>0</zone>\n"
        "\t\t\t<attributes>\n"
        "\t\t\t\t<att>\n"
        "\t\t\t\t\t<name>Lumivex Event Id</name>\n"
        "\t\t\t\t\t<value>5</value>\n"
        "\t\t\t\t</att>\n"
        "\t\t\t</attributes>\n"
        "\t\t</event>\n"
        "\t\t<event name=\"Dwell Time Event #1\">\n"
        "\t\t\t<type>Dwell Time Event</type>\n"
        "\t\t\t<id>30901</id>\n"
        "\t\t\t<zone>0</zone>\n"
        "\t\t\t<attributes>\n"
        "\t\t\t\t<att>\n"
        "\t\t\t\t\t<name>Lumivex Event Id</name>\n"
        "\t\t\t\t\t<value>9</value>\n"
        "\t\t\t\t</att>\n"
        "\t\t\t</attributes>\n"
        "\t\t</event>\n"
        "\t</events>\n"
        "\t<engines>\n"
        "\t\t<engine name=\"Motion Engine\">\n"
        "\t\t\t<id>20008</id>\n"
        "\t\t</engine>\n"
        "\t</engines>\n"
        "\t<resources>\n"
        "\t\t<resource name=\"MotionBoxes\">\n"
        "\t\t\t<id>20008039</id>\n"
        "\t\t\t<owner>20008</owner>\n"
        "\t\t\t<mod>replace</mod>\n"
        "\t\t</resource>\n"
        "\t</resources>\n"
        "\t<statistics>\n"
        "\t\t<stat name=\"Entries\">\n\t\t\t<type>sample</type>\n\t\t\t<id>1001</id>\n\t\t\t<owner>31101</owner>\n\t\t</stat>\n"
        "\t\t<stat name=\"Exits\">\n\t\t\t<type>sample</type>\n\t\t\t<id>1002</id>\n\t\t\t<owner>31101</owner>\n\t\t</stat>\n"
        "\t\t<stat name=\"Entries\">\n\t\t\t<type>sample</type>\n\t\t\t<id>1003</id>\n\t\t\t<owner>31102</owner>\n\t\t</stat>\n"
        "\t\t<stat name=\"Exits\">\n\t\t\t<type>sample</type>\n\t\t\t<id>1004</id>\n\t\t\t<owner>31102</owner>\n\t\t</stat>\n"
        "\t\t<stat name=\"Queue Length\">\n\t\t\t<type>sample</type>\n\t\t\t<id>1005</id>\n\t\t\t<owner>31001</owner>\n\t\t</stat>\n"
        "\t\t<stat name=\"Wait Time\">\n\t\t\t<type>sample</type>\n\t\t\t<id>1006</id>\n\t\t\t<owner>31001</owner>\n\t\t</stat>\n"
        "\t\t<stat name=\"Visitors\">\n\t\t\t<type>sample</type>\n\t\t\t<id>1007</id>\n\t\t\t<owner>30901</owner>\n\t\t</stat>\n"
        "\t\t<stat name=\"Dwelling Time\">\n\t\t\t<type>sample</type>\n\t\t\t<id>1008</id>\n\t\t\t<owner>30901</owner>\n\t\t</stat>\n"
        "\t</statistics>\n"
        "</metadata>\n";
    EXPECT_EQ(Delivered(), expected);
    EXPECT_EQ(cam.m_peopleCountingEvents["Back door"].eventNumber, 1);
    EXPECT_EQ(cam.m_peopleCountingEvents["Shop door"].eventNumber, 2);
    EXPECT_EQ(cam.m_queueEvents["Till"].eventNumber, 1);
    EXPECT_EQ(cam.m_dwellTimeEvents["Back door"].eventNumber, 1);
    EXPECT_NE(cam.m_metadataWriter, nullptr);
}

TEST_F(MetadataTest, DefinitionsNeedTheirCapabilityBit) {
    cam.m_peopleCountingEvents["x"] = {0, 1};
    cam.SetCapabilities(0, 0x20000, nullptr, 0);
    const std::string doc = Delivered();
    EXPECT_EQ(doc.find("<events>"), std::string::npos);
    EXPECT_EQ(doc.find("<statistics>"), std::string::npos);
}

TEST_F(MetadataTest, NoCallbackStillBuildsTheWriter) {
    cam.SetMetaDataClbk(nullptr, nullptr, nullptr);
    EXPECT_EQ(cam.HostConnect(0), 0);
    EXPECT_NE(cam.m_metadataWriter, nullptr);
    EXPECT_TRUE(rec.Of("metadata").empty());
}

TEST(MetadataWriterTest, BuildersRenameAndEscaping) {
    orvane_mtd::MetadataWriter w(100, 100, 0, 0, 0);
    EXPECT_EQ(w.AddPeopleCountingEvent(), 1);
    EXPECT_EQ(w.AddQueueEvent(), 1);
    EXPECT_EQ(w.AddPeopleCountingEvent(), 2);
    EXPECT_EQ(w.Events()[0].name, "People Counting Event #1");
    EXPECT_EQ(w.Events()[1].name, "Queue Event #1");
    EXPECT_EQ(w.Events()[2].id, 31102);
    ASSERT_EQ(w.Statistics().size(), 6u);
    EXPECT_EQ(w.Statistics()[2].id, 1003);
    EXPECT_EQ(w.Statistics()[2].name, "Queue Length");

    EXPECT_FALSE(w.RenameEvent(99999, "nobody"));
    EXPECT_FALSE(w.RenameEvent(31102, "Queue Event #1"));  // another event has the name
    EXPECT_TRUE(w.RenameEvent(31102, "People Counting Event #2"));  // its own name is fine
    EXPECT_TRUE(w.RenameEvent(31101, "A \"quoted\" <name> & more"));
    EXPECT_TRUE(w.SetLumivexEventId(31001, 44));
    EXPECT_FALSE(w.SetLumivexEventId(1, 44));

    std::string text = "old";
    w.WriteXml(text, 5);
    EXPECT_EQ(text.rfind("<metadata type=\"c\" time=\"5\" system_time=\"5\">\n", 0), 0u);
    // Names stay well-formed XML whatever they hold.
    EXPECT_NE(text.find("<event name=\"A &quot;quoted&quot; &lt;name&gt; &amp; more\">"), std::string::npos);
    EXPECT_NE(text.find("<value>44</value>"), std::string::npos);
}

}  // namespace
