// The installation's settings of the plug-in, read once at registration from a
// small key=value file: the path in HALVEX_PLUGIN_CONFIG, else
// halvex_plugin.conf beside the library.
//
//   application_id = <36-character GUID text>
//   application_key = <344-character base64 text>   (never printed or logged)
//   trust_store = <PEM file of trusted CA certificates>
//
// A missing file means the defaults: the system trust store and no identity.
#pragma once

#include <string>

struct InstallationSettings {
    std::string applicationId;
    std::string applicationKey;
    std::string trustStore;  // CA file for every TLS connection
};

// The settings in effect (defaults until LoadInstallationSettings has run).
const InstallationSettings& Settings();

// Reads the settings file; called by registerPlugin.
void LoadInstallationSettings();

// Parses settings text into `out`; malformed lines are reported on standard
// output by key name (or line number) only and skipped. Exposed for tests.
void ParseInstallationSettings(const std::string& text, const std::string& origin, InstallationSettings& out);

// The system's default CA bundle.
extern const char* const kSystemTrustStore;
