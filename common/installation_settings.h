// The installation's settings of the plug-in, read once at registration from a
// small key=value file, the first of:
//   1. the file the environment variable HALVEX_PLUGIN_CONFIG names;
//   2. /etc/halvex-plugin/halvex_plugin.conf (the package's, a conffile);
//   3. halvex_plugin.conf beside the library.
// A file that exists but cannot be read ends the search: the defaults apply. So does
// one that is not read: anything but a regular file (a device, a pipe), a file larger
// than kSettingsFileLimit, or one that other users can write (it holds the key, and its
// trust store decides whom every TLS connection trusts); a file its group can write is
// read, with a warning line.
//
//   application_id = <36-character GUID text>
//   application_key = <344-character base64 text>   (never printed or logged)
//   trust_store = <PEM file of trusted CA certificates>
//
// A value may stand in double or single quotes (kept as they enclose it, "#" and
// blanks included); outside quotes, a "#" after a blank starts a comment. A leading
// UTF-8 byte-order mark is skipped. A setting given on several lines takes the last
// usable one, and a line names them all and the one that holds.
//
// Reading writes one line naming the file read (or the paths tried), then one line
// per setting that is wrong, with the reason: a GUID that is none, a key that is not
// 344 base64 characters of a key, a trust store that cannot be loaded (reported here
// once; TLS connections that fail on it later add no line). A wrong id or key is
// ignored (the value before it stays, unset by default); a trust store that cannot be
// loaded stays configured, so that every TLS connection fails rather than trusting
// anything else. No line shows a value with the shape of the identity key: a line
// names where it stands and its length.
#pragma once

#include <cstddef>
#include <string>

struct InstallationSettings {
    std::string applicationId;
    std::string applicationKey;
    std::string trustStore;  // CA file for every TLS connection
    // How lines name the trust store when its path must not be shown (it has the
    // identity key's shape): where it stands and its length. Empty otherwise.
    std::string trustStoreShown;
    // A line gave the id (or the key) and was refused: the value is the one before it.
    bool applicationIdRefused = false;
    bool applicationKeyRefused = false;
};

// Where the settings file is looked for; an empty entry is skipped.
struct SettingsSources {
    std::string environment;    // the value of HALVEX_PLUGIN_CONFIG
    std::string system;         // /etc/halvex-plugin/halvex_plugin.conf
    std::string besideLibrary;  // halvex_plugin.conf in the library's directory
};

// The sources of this process: the environment, /etc and the library's directory.
SettingsSources DefaultSettingsSources();

// The settings in effect (defaults until LoadInstallationSettings has run).
const InstallationSettings& Settings();

// Reads and checks the settings and reports them (see above); called by
// registerPlugin. The line naming the file starts with the plug-in's name and version.
void LoadInstallationSettings();
void LoadInstallationSettings(const SettingsSources& sources);

// Parses settings text into `out`; malformed lines are reported on standard
// output by key name (or line number) only and skipped, a wrong id or key is
// reported and ignored. Exposed for tests.
void ParseInstallationSettings(const std::string& text, const std::string& origin, InstallationSettings& out);

// The system's default CA bundle.
extern const char* const kSystemTrustStore;

// "halvex-plugin <version>": how the registration line names the plug-in; kept in the
// library as this text, so that `strings` finds the version of a build.
extern const char kPluginVersionText[];

// The package's settings file.
extern const char* const kSystemSettingsFile;

// The largest settings file read, in bytes (64 KiB).
extern const size_t kSettingsFileLimit;
