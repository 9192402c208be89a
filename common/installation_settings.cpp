#include "common/installation_settings.h"

#include "common/log.h"
#include "common/tls_trust.h"
#include "platform/qx731.h"

#include <halvex_plugin.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

const char* const kSystemTrustStore = "/etc/ssl/certs/ca-certificates.crt";
const char* const kSystemSettingsFile = "/etc/halvex-plugin/halvex_plugin.conf";
const char kPluginVersionText[] = "halvex-plugin " HALVEX_PLUGIN_VERSION;
const size_t kSettingsFileLimit = 64 * 1024;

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

using halvex::kIdentityKeyLength;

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

// What reading a settings file gave.
enum class FileRead {
    Read,        // *text holds it (*warning may name a doubt about it)
    Absent,      // no such file (and it need not exist)
    Unreadable,  // it exists (or must) but cannot be read: *problem says why
    Refused,     // it is not read, because of what it is: *problem says why
};

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The settings file at `path`: only a regular file of at most kSettingsFileLimit bytes
// that other users cannot write is read (a device, a pipe or an endless file never is).
FileRead ReadSettingsFile(const std::string& path, bool mustExist, std::string* text, std::string* problem,
                          std::string* warning) {
    // Not blocking, so that opening a pipe cannot wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (!mustExist && (error == ENOENT || error == ENOTDIR)) return FileRead::Absent;
        *problem = std::strerror(error);
        return FileRead::Unreadable;
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        *problem = std::strerror(errno);
        return FileRead::Unreadable;
    }
    if (S_ISDIR(st.st_mode)) {
        *problem = "it is a directory";
        return FileRead::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        *problem = "it is not a regular file";
        return FileRead::Refused;
    }
    const std::string tooLarge = "it is larger than " + std::to_string(kSettingsFileLimit / 1024) + " KiB";
    if (st.st_size > static_cast<off_t>(kSettingsFileLimit)) {
        *problem = tooLarge + " (" + std::to_string(st.st_size) + " bytes)";
        return FileRead::Refused;
    }
    // It holds the identity key, and its trust store decides whom every TLS peer may be.
    if (st.st_mode & S_IWOTH) {
        *problem = "other users can write it (mode " + ModeText(st.st_mode) + "; make it 0640)";
        return FileRead::Refused;
    }
    if (st.st_mode & S_IWGRP) {
        *warning = "its group can write it (mode " + ModeText(st.st_mode) + "); make it 0640";
    }
    // Read to its end, but never past the limit (the file may grow meanwhile).
    std::string content(kSettingsFileLimit + 1, '\0');
    size_t got = 0;
    while (got < content.size()) {
        const ssize_t n = read(fd, &content[got], content.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *problem = std::strerror(errno);
            return FileRead::Unreadable;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got > kSettingsFileLimit) {
        *problem = tooLarge;
        return FileRead::Refused;
    }
    content.resize(got);
    *text = std::move(content);
    return FileRead::Read;
}

// "2", "2 and 5", "2, 5 and 7".
std::string LineList(const std::vector<int>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += i + 1 == lines.size() ? " and " : ", ";
        text += std::to_string(lines[i]);
    }
    return text;
}

}  // namespace

SettingsSources DefaultSettingsSources() {
    const char* env = std::getenv("HALVEX_PLUGIN_CONFIG");
    return SettingsSources{env != nullptr ? std::string(env) : std::string(), kSystemSettingsFile,
                           LibraryDirectory() + "/halvex_plugin.conf"};
}

const InstallationSettings& Settings() { return Mutable(); }

void ParseInstallationSettings(const std::string& text, const std::string& origin, InstallationSettings& out) {
    // An editor's byte-order mark is no part of the first line.
    static const std::string kByteOrderMark = "\xEF\xBB\xBF";
    const bool marked = text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0;
    std::istringstream in(marked ? text.substr(kByteOrderMark.size()) : text);
    // Per known setting: the lines that give it, and the line whose value holds.
    struct Given {
        std::vector<int> lines;
        int holds = 0;
    };
    std::map<std::string, Given> given;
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
        if (known) given[key].lines.push_back(number);
        if (known && !SettingValue(trimmed.substr(eq + 1), &value, &reason)) {
            halvex::LogLine(where + ": " + key + ": " + reason + "; ignored");
            if (key == "application_id") out.applicationIdRefused = true;
            if (key == "application_key") out.applicationKeyRefused = true;
            continue;
        }
        if (key == "application_id") {
            // Not echoed: a key pasted into the wrong line must not reach the log.
            if (!value.empty() && !IsGuid(value)) {
                halvex::LogLine(where + ": application_id is not a GUID (36 characters, 8-4-4-4-12 hexadecimal "
                                        "digits; it has " + std::to_string(value.size()) + "); ignored");
                out.applicationIdRefused = true;
            } else {
                out.applicationId = value;
                out.applicationIdRefused = false;
                given[key].holds = number;
            }
        } else if (key == "application_key") {
            const std::string problem = value.empty() ? std::string() : IdentityKeyProblem(value);
            if (!problem.empty()) {
                halvex::LogLine(where + ": application_key " + problem + "; ignored");
                out.applicationKeyRefused = true;
            } else {
                out.applicationKey = value;
                out.applicationKeyRefused = false;
                given[key].holds = number;
            }
        } else if (key == "trust_store") {
            if (value.empty()) {
                halvex::LogLine(where + ": setting trust_store is empty; ignored");
            } else {
                out.trustStore = value;
                // A key pasted here is named by its line and length, never shown.
                out.trustStoreShown =
                    halvex::HasIdentityKeyShape(value)
                        ? "of " + origin + " line " + std::to_string(number) + " (" +
                              std::to_string(value.size()) + " characters, not shown: shaped like an identity key)"
                        : std::string();
                given[key].holds = number;
            }
        } else if (IsKeyName(key)) {
            halvex::LogLine(where + ": unknown setting '" + key + "'; ignored");
        } else {
            // Could be a pasted secret: say where, never what.
            halvex::LogLine(where + " has no known setting; ignored");
        }
    }
    for (const auto& [key, g] : given) {
        if (g.lines.size() < 2) continue;
        halvex::LogLine(origin + ": " + key + " is given on lines " + LineList(g.lines) + "; " +
                        (g.holds != 0 ? "line " + std::to_string(g.holds) + " holds"
                                      : std::string("none of them holds")));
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
    const std::string plugin = std::string(kPluginVersionText) + ": ";
    std::string tried;
    bool found = false;
    for (const Candidate& c : candidates) {
        if (c.path.empty()) continue;
        std::string text;
        std::string problem;
        std::string warning;
        const FileRead read = ReadSettingsFile(c.path, c.mustExist, &text, &problem, &warning);
        if (read == FileRead::Absent) {
            tried += (tried.empty() ? "" : ", ") + halvex::LogField(c.path);
            continue;
        }
        found = true;
        if (read == FileRead::Read) {
            halvex::LogLine(plugin + "settings read from " + halvex::LogField(c.path));
            if (!warning.empty()) halvex::LogLine(halvex::LogField(c.path) + ": " + warning);
            ParseInstallationSettings(text, halvex::LogField(c.path), settings);
        } else if (read == FileRead::Unreadable) {
            halvex::LogLine(plugin + c.named + halvex::LogField(c.path) + ", which cannot be read (" + problem +
                            "); no settings read, the defaults apply");
        } else {
            halvex::LogLine(plugin + c.named + halvex::LogField(c.path) + ", which is not read: " + problem +
                            "; the defaults apply");
        }
        break;
    }
    if (!found) {
        halvex::LogLine(plugin + "no settings file found (tried " + tried + "); the defaults apply");
    }
    // Loaded now, so that a trust store that cannot be used is reported here, once; it is
    // kept, and every TLS connection fails (without a line of its own).
    std::string reason;
    if (X509_STORE* store = halvex::ReloadTrustStore(halvex::TrustStoreFile(settings.trustStore), &reason)) {
        X509_STORE_free(store);
    } else {
        const std::string shown = !settings.trustStoreShown.empty()
                                      ? settings.trustStoreShown
                                      : "\"" + halvex::LogField(halvex::TrustStoreFile(settings.trustStore)) + "\"";
        halvex::LogLine("trust store " + shown + " cannot be used: " + reason);
    }
    Mutable() = std::move(settings);
}
