// Installation settings: parsing, defaults, and the key never reaching the output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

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

}  // namespace
