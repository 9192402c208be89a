// The six capability descriptions as the host receives them.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "tools/testhost/plugin_host.h"

namespace {

struct ModelRow {
    const char* name;
    const char* numCameras;
    const char* hasSetup;
    const char* setupPage;
    bool proxyHas2Port;
    const char* maxShadowSectors;
    const char* maxEncoders;
    bool rateBeforeAddInfos;
    bool ptz;  // PTZPROTOCOL present (else TALKCHANNELS)
};

const ModelRow kRows[6] = {
    {"Q7", "Dynamic", "false", "", false, "0", "1", false, true},
    {"QTV/8800 Series", "Dynamic", "true", "setup/", true, "0", "1", true, true},
    {"4400 Series", "Dynamic", "true", "setup/", true, "0", "1", true, true},
    {"Camera", "1", "true", "setup", true, "1", "3", false, false},
    {"PTZ", "1", "true", "setup", true, "0", "3", false, true},
    {"Encoder", "Dynamic", "true", "setup", true, "0", "3", false, true},
};

std::vector<std::string> ChildNames(const pugi::xml_node& node) {
    std::vector<std::string> names;
    for (const auto& child : node.children()) {
        if (child.type() == pugi::node_element) names.push_back(child.name());
    }
    return names;
}

std::string Value(const pugi::xml_node& node, const char* path) {
    const pugi::xml_node n = node.first_element_by_path(path);
    return n ? n.attribute("value").value() : std::string("<absent>");
}

class CapabilityDescriptions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        lib_ = new testhost::PluginLibrary(testhost::PluginPath());
        unsigned char a = 0, b = 0;
        lib_->api().registerPlugin(&a, &b);
    }
    static void TearDownTestSuite() { delete lib_; }

    static std::string Text(int model) {
        using DescFn = void (*)(const char**, int32_t*);
        const auto& api = lib_->api();
        const DescFn descs[] = {api.GetXmlDesc_0, api.GetXmlDesc_1, api.GetXmlDesc_2,
                                api.GetXmlDesc_3, api.GetXmlDesc_4, api.GetXmlDesc_5};
        const char* text = nullptr;
        int32_t size = 0;
        descs[model](&text, &size);
        return text != nullptr ? std::string(text, static_cast<size_t>(size)) : std::string();
    }
    static testhost::PluginLibrary* lib_;
};
testhost::PluginLibrary* CapabilityDescriptions::lib_ = nullptr;

TEST_F(CapabilityDescriptions, FramingAndLineEnds) {
    for (int m = 0; m < 6; ++m) {
        SCOPED_TRACE(m);
        const std::string text = Text(m);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!-- camera1 capability description -->\r\n", 0), 0u);
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
            }
        }
    }
}

TEST_F(CapabilityDescriptions, ContentPerModel) {
    for (int m = 0; m < 6; ++m) {
        SCOPED_TRACE(kRows[m].name);
        const ModelRow& row = kRows[m];
        const std::string text = Text(m);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_comments));
        const pugi::xml_node brand = doc.child("BRAND");
        ASSERT_TRUE(brand);
        EXPECT_EQ(ChildNames(brand), (std::vector<std::string>{"NAME", "MODEL"}));
        EXPECT_EQ(Value(brand, "NAME"), "Halvex");
        const pugi::xml_node model = brand.child("MODEL");

        std::vector<std::string> expected = {"NAME", "DEFAULTPORT", "NUMCAMERAS", "HASSETUP", "SETUPISHTTPS", "SETUPPAGE"};
        if (row.proxyHas2Port) expected.push_back("PROXYHAS2PORT");
        for (const char* n : {"ISURL", "USABLEASCAMERA", "MAXSHADOWSECTORS", "MAXCAMERAENCODERS", "CODEC", "LENS_TYPE"})
            expected.push_back(n);
        expected.push_back(row.ptz ? "PTZPROTOCOL" : "TALKCHANNELS");
        EXPECT_EQ(ChildNames(model), expected);

        EXPECT_EQ(Value(model, "NAME"), row.name);
        EXPECT_EQ(Value(model, "DEFAULTPORT"), "443");
        EXPECT_EQ(Value(model, "NUMCAMERAS"), row.numCameras);
        EXPECT_EQ(Value(model, "HASSETUP"), row.hasSetup);
        EXPECT_EQ(Value(model, "SETUPISHTTPS"), "false");
        ASSERT_TRUE(model.child("SETUPPAGE").attribute("value"));
        EXPECT_EQ(Value(model, "SETUPPAGE"), row.setupPage);
        if (row.proxyHas2Port) {
            EXPECT_EQ(Value(model, "PROXYHAS2PORT"), "true");
        }
        EXPECT_EQ(Value(model, "ISURL"), "false");
        EXPECT_EQ(Value(model, "USABLEASCAMERA"), "true");
        EXPECT_EQ(Value(model, "MAXSHADOWSECTORS"), row.maxShadowSectors);
        EXPECT_EQ(Value(model, "MAXCAMERAENCODERS"), row.maxEncoders);

        const pugi::xml_node codec = model.child("CODEC");
        const std::vector<std::string> codecChildren =
            row.rateBeforeAddInfos
                ? std::vector<std::string>{"NAME", "MAXENCODERS", "DEFAULTENCODERS", "TYPE", "TRANSPORT", "RESOLUTION", "RATE", "ADD_INFOS"}
                : std::vector<std::string>{"NAME", "MAXENCODERS", "DEFAULTENCODERS", "TYPE", "TRANSPORT", "RESOLUTION", "ADD_INFOS", "RATE"};
        EXPECT_EQ(ChildNames(codec), codecChildren);
        EXPECT_EQ(Value(codec, "NAME"), "Device Dependent");
        EXPECT_EQ(Value(codec, "MAXENCODERS"), row.maxEncoders);
        EXPECT_EQ(Value(codec, "DEFAULTENCODERS"), "1");
        EXPECT_EQ(Value(codec, "TYPE/NAME"), "Device Dependent");
        EXPECT_EQ(Value(codec, "TRANSPORT/NAME"), "Device Dependent");
        EXPECT_EQ(Value(codec, "TRANSPORT/VIDEOPORT"), "80");
        EXPECT_EQ(Value(codec, "RESOLUTION/NAME"), "Device Dependent");
        EXPECT_EQ(Value(codec, "RATE/NAME"), "Device Dependent");
        const pugi::xml_node addInfos = codec.child("ADD_INFOS");
        EXPECT_EQ(Value(addInfos, "NAME"), "Remote Encoder Tag");
        std::vector<std::pair<std::string, std::string>> choices;
        for (const auto& info : addInfos.children("ADD_INFO"))
            choices.emplace_back(Value(info, "NAME"), Value(info, "VALUE"));
        EXPECT_EQ(choices, (std::vector<std::pair<std::string, std::string>>{{"H", "0"}, {"M", "1"}, {"L", "2"}, {"None", "3"}}));
        EXPECT_EQ(Value(model, "LENS_TYPE/NAME"), "Fisheye Panoramic");

        if (row.ptz) {
            const pugi::xml_node ptz = model.child("PTZPROTOCOL");
            const std::vector<std::pair<std::string, std::string>> fields = {
                {"NAME", row.name}, {"NUMTARGETS", "50"}, {"NUMTOURS", "0"}, {"DEFAULTRATE", "0"},
                {"CANPROBE", "false"}, {"CANSETSPEED", "false"}, {"CANSETTOURSPEED", "false"},
                {"ABSAVAILABLE", "false"}, {"ONSCREENDISPLAY", "false"}, {"CANPROBEMOVESTATUS", "false"},
                {"NUMAUXES", "0"}, {"ONSCREENEXIT", "false"}, {"ONSCREENSELECT", "false"},
                {"ONSCREENEXTENDED", "false"}, {"WIPERAVAILABLE", "false"}, {"WASHAVAILABLE", "false"},
                {"IRISAVAILABLE", "true"}, {"THERMALAVAILABLE", "false"}, {"ZEROBASEINDEX", "0"},
                {"NETWORKONLY", "true"}};
            std::vector<std::pair<std::string, std::string>> actual;
            for (const auto& child : ptz.children()) actual.emplace_back(child.name(), child.attribute("value").value());
            EXPECT_EQ(actual, fields);
        } else {
            EXPECT_EQ(Value(model, "TALKCHANNELS"), "1");
        }
    }
}

}  // namespace
