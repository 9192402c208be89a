#include "common/installation_settings.h"

#include "common/log.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

const char* const kSystemTrustStore = "/etc/ssl/certs/ca-certificates.crt";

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
    if (dladdr(reinterpret_cast<void*>(&LoadInstallationSettings), &info) == 0 || info.dli_fname == nullptr) return ".";
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

const InstallationSettings& Settings() { return Mutable(); }

void ParseInstallationSettings(const std::string& text, const std::string& origin, InstallationSettings& out) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        const auto eq = trimmed.find('=');
        if (eq == std::string::npos) {
            halvex::LogLine(origin + ": line " + std::to_string(number) + " is not key=value; ignored");
            continue;
        }
        const std::string key = Trim(trimmed.substr(0, eq));
        const std::string value = Trim(trimmed.substr(eq + 1));
        if (key == "application_id") {
            out.applicationId = value;
        } else if (key == "application_key") {
            out.applicationKey = value;
        } else if (key == "trust_store") {
            if (value.empty()) {
                halvex::LogLine(origin + ": setting trust_store is empty; ignored");
            } else {
                out.trustStore = value;
            }
        } else if (IsKeyName(key)) {
            halvex::LogLine(origin + ": unknown setting '" + key + "'; ignored");
        } else {
            // Could be a pasted secret: say where, never what.
            halvex::LogLine(origin + ": line " + std::to_string(number) + " has no known setting; ignored");
        }
    }
}

void LoadInstallationSettings() {
    const char* env = std::getenv("HALVEX_PLUGIN_CONFIG");
    const std::string path = (env != nullptr && *env != '\0') ? std::string(env) : LibraryDirectory() + "/halvex_plugin.conf";
    std::ifstream file(path, std::ios::binary);
    InstallationSettings settings{"", "", kSystemTrustStore};
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        ParseInstallationSettings(text.str(), path, settings);
    }
    Mutable() = std::move(settings);
}
