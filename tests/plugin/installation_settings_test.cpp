// Installation settings: parsing, defaults, and the key never reaching the output.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <halvex_plugin.h>

#include "common/installation_settings.h"

namespace {

TEST(InstallationSettings, ParsesKnownKeysAndReportsOthersByNameOnly) {
    // 344 characters is the one length that application_key is accepted at, so this filler passes
    // as a value, and any run of it is easy to find in the output.
    const std::string key(344, 'K');
    // The first two lines end in CRLF and the others in LF. The exact comparison of applicationId
    // below fails if a carriage return is left on the value.
    const std::string text = "# comment\r\n"
                             "application_id = 0123abcd-0000-4000-8000-00000000abcd\r\n"
                             "application_key=" + key + "\n"
                             "trust_store = /tmp/ca.pem\n"
                             "colour = SECRET-VALUE\n"
                             "just words SECRET-LINE\n"
                             "c2FnesR2RRmadHOsHRV9DYO=XCHKLLPIM==\n"
                             "application_key: c2VjcmV0=SECRETKEY==\n"
                             "\n";
    InstallationSettings out{"", "", kSystemTrustStore};
    testing::internal::CaptureStdout();
    ParseInstallationSettings(text, "test.conf", out);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.applicationId, "0123abcd-0000-4000-8000-00000000abcd");
    EXPECT_EQ(out.applicationKey, key);
    EXPECT_EQ(out.trustStore, "/tmp/ca.pem");
    // An unknown setting is reported by its name, which helps to find a typing mistake, while its
    // value is caught by the "SECRET" check if it is printed.
    EXPECT_NE(printed.find("colour"), std::string::npos);
    EXPECT_NE(printed.find("line 6"), std::string::npos);
    EXPECT_NE(printed.find("line 7"), std::string::npos);  // a pasted key is reported by line only
    EXPECT_NE(printed.find("line 8"), std::string::npos);
    EXPECT_EQ(printed.find("c2Vj"), std::string::npos);
    EXPECT_EQ(printed.find("SECRET"), std::string::npos);
    // The accepted key must not be echoed either; four characters are enough to notice a shortened
    // form of it.
    EXPECT_EQ(printed.find("KKKK"), std::string::npos);
}

TEST(InstallationSettings, FileFromTheEnvironmentAndDefaults) {
    const std::string path = ::testing::TempDir() + "halvex_settings_test.conf";
    {
        // The inner block closes the stream, so the setting is on disk before the loader opens the
        // file.
        std::ofstream f(path);
        f << "application_id=0123abcd-0000-4000-8000-00000000abcd\n";
    }
    // The load without arguments takes its path from this variable. It is process-wide, which is
    // why the test unsets it at the end.
    setenv("HALVEX_PLUGIN_CONFIG", path.c_str(), 1);
    LoadInstallationSettings();
    EXPECT_EQ(Settings().applicationId, "0123abcd-0000-4000-8000-00000000abcd");
    // The file does not mention the trust store, so the default has to apply next to an id that
    // was read.
    EXPECT_EQ(Settings().trustStore, kSystemTrustStore);

    // The second load runs in the same process after a successful one. The empty id expected below
    // shows that a failed read goes back to the defaults and does not keep what the first file
    // set.
    setenv("HALVEX_PLUGIN_CONFIG", "/nonexistent/halvex.conf", 1);
    LoadInstallationSettings();
    EXPECT_EQ(Settings().applicationId, "");
    EXPECT_EQ(Settings().applicationKey, "");
    EXPECT_EQ(Settings().trustStore, kSystemTrustStore);
    unsetenv("HALVEX_PLUGIN_CONFIG");
}

// Reads a file relative to HALVEX_SOURCE_DIR, or to the working directory if that is unset. A file
// that cannot be opened gives an empty string and no error, so the caller has to check for empty
// text, or two missing files could compare as equal.
std::string ReadSourceFile(const std::string& relative) {
    const char* source = std::getenv("HALVEX_SOURCE_DIR");
    std::ifstream f(std::string(source != nullptr ? source : ".") + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    return text.str();
}

// Takes the text before the first "=" and drops trailing blanks and tabs: "trust_store = /x" gives
// "trust_store". Without "=" the whole line is the key. For blank text find_last_not_of returns
// npos, npos + 1 wraps to 0, and the result is empty. Leading blanks are kept.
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
        // A disabled setting is "#" directly followed by a lower-case letter, as in "#trust_store
        // = ..."; a "# " line is prose and stays a comment. Prose in the sample therefore needs
        // the blank, or it would be taken for a setting. The cast is needed because islower is
        // undefined for negative char values.
        if (line.size() > 1 && line[0] == '#' && std::islower(static_cast<unsigned char>(line[1]))) {
            line.erase(0, 1);
            sampleKeys.insert(KeyOf(line));
        }
        // Every line is copied, changed or not, so the uncommented text keeps the prose as
        // comments and also tests that the parser skips it.
        uncommented += line + "\n";
    }
    std::set<std::string> readmeKeys;
    std::istringstream readme(ReadSourceFile("README.md"));
    bool inSettings = false;
    for (std::string line; std::getline(readme, line);) {
        // Only an exact "## Settings" heading opens the section, and the next "## " heading closes
        // it. A "### " heading does not match the prefix, so subsections stay inside.
        if (line.rfind("## ", 0) == 0) inSettings = line == "## Settings";
        // A table row starts with "| `", so the key begins at index 3 and runs to the next
        // backtick. For "| `trust_store` |" that backtick is at 14, and substr(3, 11) gives
        // "trust_store". The header and separator rows lack the backtick and are passed over.
        if (inSettings && line.rfind("| `", 0) == 0) readmeKeys.insert(line.substr(3, line.find('`', 3) - 3));
    }
    // Without this check, a renamed heading or an unreadable README would show up only as a
    // puzzling difference between the two sets.
    EXPECT_FALSE(readmeKeys.empty());
    EXPECT_EQ(sampleKeys, readmeKeys);

    // Parsed over settings that differ from every default.
    const auto parse = [](const std::string& text) {
        // With these starting values, "left alone" and "set to its default" give different
        // results, which the two calls below rely on.
        InstallationSettings out{"id", "key", "/ca.pem"};
        testing::internal::CaptureStdout();
        ParseInstallationSettings(text, "halvex_plugin.conf", out);
        // The parser reports names it does not know, so empty output shows that it knows every key
        // in the sample. EXPECT is used because ASSERT cannot return from a lambda that yields a
        // value.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        return out;
    };
    // As shipped, every setting is commented out, so all three starting values must survive.
    const InstallationSettings asShipped = parse(sample);
    EXPECT_EQ(asShipped.applicationId, "id");
    EXPECT_EQ(asShipped.applicationKey, "key");
    EXPECT_EQ(asShipped.trustStore, "/ca.pem");
    // With the settings enabled, each one must overwrite its starting value, which proves that the
    // sample spells out the real default.
    const InstallationSettings defaults = parse(uncommented);
    EXPECT_EQ(defaults.applicationId, "");
    EXPECT_EQ(defaults.applicationKey, "");
    EXPECT_EQ(defaults.trustStore, kSystemTrustStore);
}

// Where the settings are looked for, and what registration says about each common
// mistake: one line naming the file read (or the paths tried), one line per wrong
// setting, and never the identity key, whatever line it stands in.
struct SettingsCase {
    // Names both the case's directory and the generated test, so it must be unique and made of
    // letters, digits and underscores.
    const char* name;
    const char* env;     // HALVEX_PLUGIN_CONFIG: "" unset, "missing", "dir", "unreadable", "file", "device"
                         // (/dev/zero), "fifo", "large" (`file` and comments past 64 KiB), "mode=0666"
                         // (`file` with that mode)
    const char* system;  // text of the /etc file, or null for none
    const char* beside;  // text of the file beside the library, or null for none
    const char* file;    // text of the file that "file" names
    // The number of lines is checked too, so an additional message fails the case. A final "*"
    // makes the line match by its beginning only.
    std::vector<std::string> lines;  // every line written, in order ("@" stands for the case's directory)
    const char* id;                  // the settings in effect afterwards ("<KEY>": the test key)
    const char* key;
    // A trust store that cannot be loaded is reported but stays in effect, so those cases expect
    // the bad path here. A malformed id or key is ignored instead.
    const char* trustStore;  // "" the system's bundle
};

// A usable key: 344 base64 characters of 256 bytes.
const std::string kKey = [] {
    std::string key;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 7 has no common factor with 64, so each run of 64 characters uses the whole alphabet, "+"
    // and "/" included. The indices start 3, 10, 17, giving "DKR". 342 characters and "==" make
    // 344.
    for (int i = 0; i < 342; ++i) key += alphabet[(i * 7 + 3) % 64];
    key.back() = 'A';  // the last character before "==" carries 4 zero bits
    return key + "==";
}();
const char kGuid[] = "fb80462d-5cfd-4bc3-a683-809d6f300e36";

// The key with one character that base64 does not have, or with "=" inside it.
std::string KeyWith(size_t at, char c) {
    // Replacing one character keeps the length at 344, so the value gets past the length check and
    // reaches the check of its characters. The position must lie inside the key.
    std::string key = kKey;
    key[at] = c;
    return key;
}

// Replaces the key tokens and then each "@" with the case's directory. Each search starts again
// from the beginning, so a replacement must not contain what it replaces: the base64 alphabet has
// neither "<" nor "@", and the directory must not contain "@" or the loop would not end.
std::string Expand(std::string text, const std::string& dir) {
    const std::pair<std::string, std::string> tokens[] = {
        {"<KEY>", kKey}, {"<STARKEY>", KeyWith(10, '*')}, {"<PADKEY>", KeyWith(100, '=')}};
    for (const auto& [token, value] : tokens) {
        for (size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, token.size(), value);
    }
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir);
    return text;
}

class SettingsSearch : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsSearch, LinesAndSettings) {
    const SettingsCase& c = GetParam();
    // Mode 0 does not stop root from opening the file, so the expected "Permission denied" would
    // not appear.
    if (std::string(c.env) == "unreadable" && geteuid() == 0) GTEST_SKIP() << "root reads any file";
    namespace fs = std::filesystem;
    const std::string dir = ::testing::TempDir() + "halvex_settings_" + c.name;
    // Clears what an earlier run left behind: a failed ASSERT returns before the removal at the
    // end, and mkfifo fails if the pipe already exists.
    fs::remove_all(dir);
    fs::create_directories(dir + "/etc");
    fs::create_directories(dir + "/lib");
    const auto write = [&](const std::string& path, const char* text) {
        // The temporary stream is closed at the end of the statement, so the content is written
        // before the mode is set.
        std::ofstream(path, std::ios::binary) << Expand(text, dir);
        chmod(path.c_str(), 0644);  // whatever the umask: a file its group can write gets a line of its own
    };
    // A CA file for the trust store cases (any certificate will do).
    fs::copy_file(kSystemTrustStore, dir + "/ca.pem");
    // These paths replace the real /etc and library locations, so the machine's own settings files
    // play no part. An empty environment path stands for the variable being unset.
    SettingsSources sources{"", dir + "/etc/halvex_plugin.conf", dir + "/lib/halvex_plugin.conf"};
    if (c.system != nullptr) write(sources.system, c.system);
    if (c.beside != nullptr) write(sources.besideLibrary, c.beside);
    const std::string env = c.env;
    if (env == "missing") sources.environment = dir + "/nowhere.conf";
    if (env == "dir") sources.environment = dir + "/etc";
    // All of these kinds write the case's `file` text first, so it must not be null for them.
    if (env == "file" || env == "unreadable" || env == "large" || env.rfind("mode=", 0) == 0) {
        sources.environment = dir + "/named.conf";
        write(sources.environment, c.file);
        // The mode is taken away only after writing, because a file with mode 0 could not be
        // opened for writing.
        if (env == "unreadable") chmod(sources.environment.c_str(), 0);
        // Appends 65537 bytes. kGood expands to 54 + 363 = 417 bytes, which makes the 65954 that
        // the expected message names; changing kGood changes that number.
        if (env == "large") std::ofstream(sources.environment, std::ios::app) << "#" << std::string(64 * 1024, 'x');
        // Drops the five characters of "mode=" and reads the rest as octal. chmod is not subject
        // to the umask, so the file gets exactly this mode.
        if (env.rfind("mode=", 0) == 0) chmod(sources.environment.c_str(), std::stoi(env.substr(5), nullptr, 8));
    }
    // This device never reaches an end of file, so a loader that tried to read it whole would not
    // finish.
    if (env == "device") sources.environment = "/dev/zero";
    if (env == "fifo") {
        // Nothing ever opens this pipe for writing. An ordinary open for reading would block, so a
        // loader that does not look at the file type first would hang the test.
        sources.environment = dir + "/pipe.conf";
        ASSERT_EQ(mkfifo(sources.environment.c_str(), 0600), 0);
    }

    testing::internal::CaptureStdout();
    LoadInstallationSettings(sources);
    const std::string printed = testing::internal::GetCapturedStdout();
    // A line ending in "*" leaves the rest (the TLS library's own words) open.
    std::vector<std::string> lines;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // ASSERT, because the loop below indexes both lists by the same position.
    ASSERT_EQ(lines.size(), c.lines.size()) << printed;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string want = Expand(c.lines[i], dir);
        if (!want.empty() && want.back() == '*') {
            // substr also accepts a line shorter than the wanted prefix, so that case fails as a
            // mismatch and does not throw.
            EXPECT_EQ(lines[i].substr(0, want.size() - 1), want.substr(0, want.size() - 1));
        } else {
            EXPECT_EQ(lines[i], want);
        }
    }
    // The line comparison leaves the text behind a "*" unchecked, so the whole output is searched.
    // Twelve characters of the key are enough to catch a shortened print of it.
    EXPECT_EQ(printed.find(kKey.substr(0, 12)), std::string::npos) << "the key reached the output";
    EXPECT_EQ(printed.find("SECRET"), std::string::npos);
    EXPECT_EQ(Settings().applicationId, c.id);
    EXPECT_EQ(Settings().applicationKey, Expand(c.key, dir));
    // An empty expectation stands for the system's bundle, so cases that do not concern the trust
    // store can leave it blank.
    EXPECT_EQ(Settings().trustStore, *c.trustStore ? Expand(c.trustStore, dir) : std::string(kSystemTrustStore));
    fs::remove_all(dir);
    testing::internal::CaptureStdout();
    // The settings outlive the test, so later tests in this process would otherwise see this
    // case's values. The capture around the load keeps its messages out of the test log.
    LoadInstallationSettings(SettingsSources{});  // back to the defaults
    testing::internal::GetCapturedStdout();
}

// Joined to the neighbouring literals at compile time, so the version must be a string literal
// too. In the table only the first line of each case carries this prefix; messages about single
// settings start with the file or the trust store.
#define V "halvex-plugin " HALVEX_PLUGIN_VERSION ": "
// Its id must stay equal to kGuid, which the cases expect back. "<KEY>" is expanded only when the
// file is written.
const char kGood[] = "application_id = fb80462d-5cfd-4bc3-a683-809d6f300e36\napplication_key = <KEY>\n";

INSTANTIATE_TEST_SUITE_P(
    Registration, SettingsSearch,
    ::testing::Values(
        SettingsCase{"etc_first", "", kGood, "application_id = 00000000-0000-0000-0000-000000000000\n", nullptr,
                     {V "settings read from @/etc/halvex_plugin.conf"}, kGuid, "<KEY>", ""},
        SettingsCase{"beside_the_library", "", nullptr, kGood, nullptr,
                     {V "settings read from @/lib/halvex_plugin.conf"}, kGuid, "<KEY>", ""},
        SettingsCase{"none_found", "", nullptr, nullptr, nullptr,
                     {V "no settings file found (tried @/etc/halvex_plugin.conf, @/lib/halvex_plugin.conf); "
                        "the defaults apply"},
                     "", "", ""},
        SettingsCase{"environment_first", "file", kGood, kGood, "trust_store = @/ca.pem\n",
                     {V "settings read from @/named.conf"}, "", "", "@/ca.pem"},
        SettingsCase{"environment_names_a_missing_file", "missing", kGood, nullptr, nullptr,
                     {V "HALVEX_PLUGIN_CONFIG names @/nowhere.conf, which cannot be read (No such file or "
                        "directory); no settings read, the defaults apply"},
                     "", "", ""},
        SettingsCase{"environment_names_a_directory", "dir", nullptr, kGood, nullptr,
                     {V "HALVEX_PLUGIN_CONFIG names @/etc, which cannot be read (it is a directory); no settings "
                        "read, the defaults apply"},
                     "", "", ""},
        SettingsCase{"environment_names_an_unreadable_file", "unreadable", nullptr, kGood, kGood,
                     {V "HALVEX_PLUGIN_CONFIG names @/named.conf, which cannot be read (Permission denied); no "
                        "settings read, the defaults apply"},
                     "", "", ""},
        SettingsCase{"quoted_values_and_trailing_comments", "",
                     "application_id = \"fb80462d-5cfd-4bc3-a683-809d6f300e36\"  # from the vendor\n"
                     "application_key = '<KEY>'\n"
                     "trust_store = @/ca.pem # the site's CA\n",
                     nullptr, nullptr, {V "settings read from @/etc/halvex_plugin.conf"}, kGuid, "<KEY>", "@/ca.pem"},
        SettingsCase{"a_hash_without_a_blank_stays_in_the_value", "", "trust_store = \"@/ca.pem\"\n"
                     "trust_store = @/ca#1.pem\n",
                     nullptr, nullptr,
                     {V "settings read from @/etc/halvex_plugin.conf",
                      "@/etc/halvex_plugin.conf: trust_store is given on lines 1 and 2; line 2 holds",
                      "trust store \"@/ca#1.pem\" cannot be used: *"},
                     "", "", "@/ca#1.pem"},
        SettingsCase{"unclosed_quote", "", "trust_store = \"@/ca.pem\napplication_key = \"<KEY>\n", nullptr, nullptr,
                     {V "settings read from @/etc/halvex_plugin.conf",
                      "@/etc/halvex_plugin.conf: line 1: trust_store: its opening quote is not closed; ignored",
                      "@/etc/halvex_plugin.conf: line 2: application_key: its opening quote is not closed; ignored"},
                     "", "", ""},
        SettingsCase{"text_after_the_closing_quote", "", "application_key = \"<KEY>\" SECRET\n", nullptr, nullptr,
                     {V "settings read from @/etc/halvex_plugin.conf",
                      "@/etc/halvex_plugin.conf: line 1: application_key: text follows its closing quote; ignored"},
                     "", "", ""},
        SettingsCase{"id_not_a_guid", "", "application_id = <KEY>\napplication_id = fb80462d5cfd4bc3a683809d6f300e36\n",
                     nullptr, nullptr,
                     {V "settings read from @/etc/halvex_plugin.conf",
                      "@/etc/halvex_plugin.conf: line 1: application_id is not a GUID (36 characters, 8-4-4-4-12 "
                      "hexadecimal digits; it has 344); ignored",
                      "@/etc/halvex_plugin.conf: line 2: application_id is not a GUID (36 characters, 8-4-4-4-12 "
                      "hexadecimal digits; it has 32); ignored",
                      "@/etc/halvex_plugin.conf: application_id is given on lines 1 and 2; none of them holds"},
                     "", "", ""},
        SettingsCase{"key_of_the_wrong_length", "", "application_key = <KEY>A\napplication_key = SECRETK==\n",
                     nullptr, nullptr,
                     {V "settings read from @/etc/halvex_plugin.conf",
                      "@/etc/halvex_plugin.conf: line 1: application_key is not 344 base64 characters (it has 345); "
                      "ignored",
                      "@/etc/halvex_plugin.conf: line 2: application_key is not 344 base64 characters (it has 9); "
                      "ignored",
                      "@/etc/halvex_plugin.conf: application_key is given on lines 1 and 2; none of them holds"},
                     "", "", ""},
        SettingsCase{"key_not_base64", "",
                     "application_key = <STARKEY>\napplication_key = <PADKEY>\n",
                     nullptr, nullptr,
                     {V "settings read from @/etc/halvex_plugin.conf",
                      "@/etc/halvex_plugin.conf: line 1: application_key holds characters that are not base64; "
                      "ignored",
                      "@/etc/halvex_plugin.conf: line 2: application_key holds characters that are not base64; "
                      "ignored",
                      "@/etc/halvex_plugin.conf: application_key is given on lines 1 and 2; none of them holds"},
                     "", "", ""},
        SettingsCase{"trust_store_that_cannot_be_loaded", "", "trust_store = @/lib/halvex_plugin.conf\n",
                     "application_id = x\n", nullptr,
                     {V "settings read from @/etc/halvex_plugin.conf",
                      "trust store \"@/lib/halvex_plugin.conf\" cannot be used: *"},
                     "", "", "@/lib/halvex_plugin.conf"},
        SettingsCase{"a_byte_order_mark_is_skipped", "", "\xEF\xBB\xBF" "application_id = fb80462d-5cfd-4bc3-a683-"
                     "809d6f300e36\napplication_key = <KEY>\n", nullptr, nullptr,
                     {V "settings read from @/etc/halvex_plugin.conf"}, kGuid, "<KEY>", ""},
        SettingsCase{"a_setting_given_twice_names_both_lines", "",
                     "application_id = 00000000-0000-0000-0000-000000000000\ntrust_store = @/ca.pem\n"
                     "application_id = fb80462d-5cfd-4bc3-a683-809d6f300e36\n", nullptr, nullptr,
                     {V "settings read from @/etc/halvex_plugin.conf",
                      "@/etc/halvex_plugin.conf: application_id is given on lines 1 and 3; line 3 holds"},
                     kGuid, "", "@/ca.pem"},
        SettingsCase{"a_wrong_second_value_keeps_the_first", "", "application_key = <KEY>\napplication_key = SECRETK==\n",
                     nullptr, nullptr,
                     {V "settings read from @/etc/halvex_plugin.conf",
                      "@/etc/halvex_plugin.conf: line 2: application_key is not 344 base64 characters (it has 9); "
                      "ignored",
                      "@/etc/halvex_plugin.conf: application_key is given on lines 1 and 2; line 1 holds"},
                     "", "<KEY>", ""},
        SettingsCase{"the_key_pasted_on_the_trust_store_line", "",
                     "application_key = <KEY>\n\ntrust_store = <KEY>\n", nullptr, nullptr,
                     {V "settings read from @/etc/halvex_plugin.conf",
                      "trust store of @/etc/halvex_plugin.conf line 3 (344 characters, not shown: shaped like an "
                      "identity key) cannot be used: *"},
                     "", "<KEY>", "<KEY>"},
        SettingsCase{"environment_names_a_device", "device", kGood, nullptr, nullptr,
                     {V "HALVEX_PLUGIN_CONFIG names /dev/zero, which is not read: it is not a regular file; the "
                        "defaults apply"},
                     "", "", ""},
        SettingsCase{"environment_names_a_pipe", "fifo", kGood, nullptr, nullptr,
                     {V "HALVEX_PLUGIN_CONFIG names @/pipe.conf, which is not read: it is not a regular file; the "
                        "defaults apply"},
                     "", "", ""},
        SettingsCase{"a_file_larger_than_64_KiB", "large", nullptr, nullptr, kGood,
                     {V "HALVEX_PLUGIN_CONFIG names @/named.conf, which is not read: it is larger than 64 KiB (65954 "
                        "bytes); the defaults apply"},
                     "", "", ""},
        SettingsCase{"a_file_other_users_can_write", "mode=0666", kGood, nullptr, kGood,
                     {V "HALVEX_PLUGIN_CONFIG names @/named.conf, which is not read: other users can write it (mode "
                        "0666; make it 0640); the defaults apply"},
                     "", "", ""},
        SettingsCase{"a_file_its_group_can_write", "mode=0660", nullptr, nullptr, kGood,
                     {V "settings read from @/named.conf",
                      "@/named.conf: its group can write it (mode 0660); make it 0640"},
                     kGuid, "<KEY>", ""}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

}  // namespace

