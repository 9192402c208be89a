#include "common/installation_settings.h"

#include "common/log.h"
#include "common/tls_trust.h"
#include "platform/qx731.h"

#include <halvex_plugin.h>

#include <dlfcn.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

const char* const kSystemTrustStore = "/etc/ssl/certs/ca-certificates.crt";
const char* const kSystemSettingsFile = "/etc/halvex-plugin/halvex_plugin.conf";
const char kPluginVersionText[] = "halvex-plugin " HALVEX_PLUGIN_VERSION;

namespace {

InstallationSettings& Mutable() {
    static InstallationSettings settings{"", "", kSystemTrustStore};
    return settings;
}

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// A plausible setting name; anything else is never echoed.
bool IsKeyName(const std::string& key) {
    if (key.empty() || key.size() > 40) return false;
    for (char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
    }
    return true;
}

// The directory of the library that holds this code.
std::string LibraryDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Mutable), &info) == 0 || info.dli_fname == nullptr) return ".";
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The value of a setting: the text between matching quotes, or the text up to a "#"
// that follows a blank (a comment). False, with a reason, for an unclosed quote or
// anything but a comment after the closing one.
bool SettingValue(const std::string& raw, std::string* value, std::string* reason) {
    const std::string text = Trim(raw);
    if (!text.empty() && (text[0] == '"' || text[0] == '\'')) {
        const auto close = text.find(text[0], 1);
        if (close == std::string::npos) {
            *reason = "its opening quote is not closed";
            return false;
        }
        const std::string rest = Trim(text.substr(close + 1));
        if (!rest.empty() && rest[0] != '#') {
            *reason = "text follows its closing quote";
            return false;
        }
        *value = text.substr(1, close - 1);
        return true;
    }
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '#' && (text[i - 1] == ' ' || text[i - 1] == '\t')) {
            *value = Trim(text.substr(0, i));
            return true;
        }
    }
    *value = (!text.empty() && text[0] == '#') ? std::string() : text;
    return true;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 8-4-4-4-12 hexadecimal digits.
bool IsGuid(const std::string& id) {
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != '-' : !IsHex(id[i])) return false;
    }
    return true;
}

constexpr size_t kIdentityKeyLength = 344;

// Why an identity key is not usable ("" when it is). Says nothing of its content.
std::string IdentityKeyProblem(const std::string& key) {
    if (key.size() != kIdentityKeyLength) {
        return "is not " + std::to_string(kIdentityKeyLength) + " base64 characters (it has " +
               std::to_string(key.size()) + ")";
    }
    // "=" only as the padding at its end.
    const size_t data = std::min(key.find('='), key.size());
    const bool padded = key.size() - data <= 2 && key.find_first_not_of('=', data) == std::string::npos;
    if (!padded) return "holds characters that are not base64";
    for (size_t i = 0; i < data; ++i) {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        if (!std::isalnum(c) && c != '+' && c != '/') return "holds characters that are not base64";
    }
    unsigned int length = 0;
    char* bytes = base64Decode(key.c_str(), length, true);
    if (bytes != nullptr) {
        volatile char* p = bytes;
        for (unsigned int i = 0; i < length; ++i) p[i] = 0;
        QX731_Delete(bytes, true);
    }
    if (bytes == nullptr || length == 0) return "does not decode as base64";
    return std::string();
}

// The settings file at `path`: true with its text, or false, with a reason in *problem
// when it exists (or `mustExist`) but cannot be read.
bool ReadSettingsFile(const std::string& path, bool mustExist, std::string* text, std::string* problem) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (mustExist || (errno != ENOENT && errno != ENOTDIR)) *problem = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *problem = "it is a directory";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *problem = std::strerror(errno != 0 ? errno : EACCES);
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) {
        *problem = "it cannot be read to its end";
        return false;
    }
    *text = content.str();
    return true;
}

}  // namespace

SettingsSources DefaultSettingsSources() {
    const char* env = std::getenv("HALVEX_PLUGIN_CONFIG");
    return SettingsSources{env != nullptr ? std::string(env) : std::string(), kSystemSettingsFile,
                           LibraryDirectory() + "/halvex_plugin.conf"};
}

const InstallationSettings& Settings() { return Mutable(); }

void ParseInstallationSettings(const std::string& text, const std::string& origin, InstallationSettings& out) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        const std::string where = origin + ": line " + std::to_string(number);
        const auto eq = trimmed.find('=');
        if (eq == std::string::npos) {
            halvex::LogLine(where + " is not key=value; ignored");
            continue;
        }
        const std::string key = Trim(trimmed.substr(0, eq));
        std::string value;
        std::string reason;
        const bool known = key == "application_id" || key == "application_key" || key == "trust_store";
        if (known && !SettingValue(trimmed.substr(eq + 1), &value, &reason)) {
            halvex::LogLine(where + ": " + key + ": " + reason + "; ignored");
            continue;
        }
        if (key == "application_id") {
            // Not echoed: a key pasted into the wrong line must not reach the log.
            if (!value.empty() && !IsGuid(value)) {
                halvex::LogLine(where + ": application_id is not a GUID (36 characters, 8-4-4-4-12 hexadecimal "
                                        "digits; it has " + std::to_string(value.size()) + "); ignored");
            } else {
                out.applicationId = value;
            }
        } else if (key == "application_key") {
            const std::string problem = value.empty() ? std::string() : IdentityKeyProblem(value);
            if (!problem.empty()) {
                halvex::LogLine(where + ": application_key " + problem + "; ignored");
            } else {
                out.applicationKey = value;
            }
        } else if (key == "trust_store") {
            if (value.empty()) {
                halvex::LogLine(where + ": setting trust_store is empty; ignored");
            } else {
                out.trustStore = value;
            }
        } else if (IsKeyName(key)) {
            halvex::LogLine(where + ": unknown setting '" + key + "'; ignored");
        } else {
            // Could be a pasted secret: say where, never what.
            halvex::LogLine(where + " has no known setting; ignored");
        }
    }
}

void LoadInstallationSettings() { LoadInstallationSettings(DefaultSettingsSources()); }

void LoadInstallationSettings(const SettingsSources& sources) {
    InstallationSettings settings{"", "", kSystemTrustStore};
    struct Candidate {
        const std::string& path;
        const char* named;  // how the line names an unreadable file of this source
        bool mustExist;     // a file named on purpose is reported also when missing
    };
    const Candidate candidates[] = {
        {sources.environment, "HALVEX_PLUGIN_CONFIG names ", true},
        {sources.system, "the settings file ", false},
        {sources.besideLibrary, "the settings file ", false},
    };
    std::string tried;
    bool found = false;
    for (const Candidate& c : candidates) {
        if (c.path.empty()) continue;
        std::string text;
        std::string problem;
        if (ReadSettingsFile(c.path, c.mustExist, &text, &problem)) {
            halvex::LogLine(std::string(kPluginVersionText) + ": settings read from " + halvex::LogField(c.path));
            ParseInstallationSettings(text, halvex::LogField(c.path), settings);
            found = true;
            break;
        }
        if (!problem.empty()) {
            halvex::LogLine(std::string(kPluginVersionText) + ": " + c.named + halvex::LogField(c.path) +
                            ", which cannot be read (" + problem + "); no settings read, the defaults apply");
            found = true;
            break;
        }
        tried += (tried.empty() ? "" : ", ") + halvex::LogField(c.path);
    }
    if (!found) {
        halvex::LogLine(std::string(kPluginVersionText) + ": no settings file found (tried " + tried +
                        "); the defaults apply");
    }
    // Loaded now, so that a trust store that cannot be used is reported at registration
    // (the store's own line says why); it is kept, and every TLS connection fails.
    std::string error;
    if (X509_STORE* store = halvex::AcquireTrustStore(halvex::TrustStoreFile(settings.trustStore), &error)) {
        X509_STORE_free(store);
    }
    Mutable() = std::move(settings);
}
