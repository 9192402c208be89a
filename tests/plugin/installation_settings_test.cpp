// Installation settings: parsing, defaults, and the key never reaching the output.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "common/installation_settings.h"

namespace {

TEST(InstallationSettings, ParsesKnownKeysAndReportsOthersByNameOnly) {
    const std::string key(344, 'K');
    const std::string text = "# comment\r\n"
                             "application_id = 0123-abcd\r\n"
                             "application_key=" + key + "\n"
                             "trust_store = /tmp/ca.pem\n"
                             "colour = SECRET-VALUE\n"
                             "just words SECRET-LINE\n"
                             "c2VjcmV0IGtleSBwYXN0ZWQ=SECRETKEY==\n"
                             "application_key: c2VjcmV0=SECRETKEY==\n"
                             "\n";
    InstallationSettings out{"", "", kSystemTrustStore};
    testing::internal::CaptureStdout();
    ParseInstallationSettings(text, "test.conf", out);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.applicationId, "0123-abcd");
    EXPECT_EQ(out.applicationKey, key);
    EXPECT_EQ(out.trustStore, "/tmp/ca.pem");
    EXPECT_NE(printed.find("colour"), std::string::npos);
    EXPECT_NE(printed.find("line 6"), std::string::npos);
    EXPECT_NE(printed.find("line 7"), std::string::npos);  // a pasted key is reported by line only
    EXPECT_NE(printed.find("line 8"), std::string::npos);
    EXPECT_EQ(printed.find("c2Vj"), std::string::npos);
    EXPECT_EQ(printed.find("SECRET"), std::string::npos);
    EXPECT_EQ(printed.find("KKKK"), std::string::npos);
}

TEST(InstallationSettings, FileFromTheEnvironmentAndDefaults) {
    const std::string path = ::testing::TempDir() + "halvex_settings_test.conf";
    {
        std::ofstream f(path);
        f << "application_id=abc\n";
    }
    setenv("HALVEX_PLUGIN_CONFIG", path.c_str(), 1);
    LoadInstallationSettings();
    EXPECT_EQ(Settings().applicationId, "abc");
    EXPECT_EQ(Settings().trustStore, kSystemTrustStore);

    setenv("HALVEX_PLUGIN_CONFIG", "/nonexistent/halvex.conf", 1);
    LoadInstallationSettings();
    EXPECT_EQ(Settings().applicationId, "");
    EXPECT_EQ(Settings().applicationKey, "");
    EXPECT_EQ(Settings().trustStore, kSystemTrustStore);
    unsetenv("HALVEX_PLUGIN_CONFIG");
}

std::string ReadSourceFile(const std::string& relative) {
    const char* source = std::getenv("HALVEX_SOURCE_DIR");
    std::ifstream f(std::string(source != nullptr ? source : ".") + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    return text.str();
}

std::string KeyOf(const std::string& setting) {
    const std::string key = setting.substr(0, setting.find('='));
    return key.substr(0, key.find_last_not_of(" \t") + 1);
}

// The sample settings file that the install puts among the examples: read as it stands it
// changes nothing, and with the "#" taken off every setting it names each key of the
// README's table, every one known to the parser, at its default.
TEST(InstallationSettings, SampleFileListsEveryKeyAtItsDefault) {
    const std::string sample = ReadSourceFile("plugin/halvex_plugin.conf.example");
    ASSERT_FALSE(sample.empty());
    std::string uncommented;
    std::set<std::string> sampleKeys;
    std::istringstream lines(sample);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 1 && line[0] == '#' && std::islower(static_cast<unsigned char>(line[1]))) {
            line.erase(0, 1);
            sampleKeys.insert(KeyOf(line));
        }
        uncommented += line + "\n";
    }
    std::set<std::string> readmeKeys;
    std::istringstream readme(ReadSourceFile("README.md"));
    bool inSettings = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0) inSettings = line == "## Settings";
        if (inSettings && line.rfind("| `", 0) == 0) readmeKeys.insert(line.substr(3, line.find('`', 3) - 3));
    }
    EXPECT_FALSE(readmeKeys.empty());
    EXPECT_EQ(sampleKeys, readmeKeys);

    // Parsed over settings that differ from every default.
    const auto parse = [](const std::string& text) {
        InstallationSettings out{"id", "key", "/ca.pem"};
        testing::internal::CaptureStdout();
        ParseInstallationSettings(text, "halvex_plugin.conf", out);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        return out;
    };
    const InstallationSettings asShipped = parse(sample);
    EXPECT_EQ(asShipped.applicationId, "id");
    EXPECT_EQ(asShipped.applicationKey, "key");
    EXPECT_EQ(asShipped.trustStore, "/ca.pem");
    const InstallationSettings defaults = parse(uncommented);
    EXPECT_EQ(defaults.applicationId, "");
    EXPECT_EQ(defaults.applicationKey, "");
    EXPECT_EQ(defaults.trustStore, kSystemTrustStore);
}

}  // namespace
