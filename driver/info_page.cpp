#include "driver/info_page.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Where a key's value begins: one character after the key (skipped whatever
// it is). npos when the key is absent; the body's end when the key ends it.
enum class Lookup { Absent, Found };

Lookup FindValue(const std::string& body, const char* key, size_t* start) {
    const size_t at = body.find(key);
    if (at == std::string::npos) return Lookup::Absent;
    const size_t end = at + std::char_traits<char>::length(key);
    *start = end < body.size() ? end + 1 : body.size();
    return Lookup::Found;
}

// One white-space-delimited word after leading white space; false when there is none.
bool ReadWord(const std::string& body, size_t pos, std::string* word) {
    while (pos < body.size() && IsBlank(body[pos])) ++pos;
    size_t end = pos;
    while (end < body.size() && !IsBlank(body[end])) ++end;
    if (end == pos) return false;
    word->assign(body, pos, end - pos);
    return true;
}

// A decimal int after leading white space (optional sign); false when there is none
// or it does not fit.
bool ReadInt(const std::string& body, size_t pos, int* value) {
    while (pos < body.size() && IsBlank(body[pos])) ++pos;
    size_t end = pos;
    if (end < body.size() && (body[end] == '+' || body[end] == '-')) ++end;
    const size_t digits = end;
    while (end < body.size() && body[end] >= '0' && body[end] <= '9') ++end;
    if (end == digits) return false;
    const std::string text(body, pos, end - pos);
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

// Reads an optional word key: absent leaves `out` unset; present without a word is an error.
bool OptionalWord(const std::string& body, const char* key, std::optional<std::string>* out) {
    size_t pos = 0;
    if (FindValue(body, key, &pos) == Lookup::Absent) return true;
    std::string word;
    if (!ReadWord(body, pos, &word)) return false;
    *out = word;
    return true;
}

// A device word inside a JSON string: quotes, backslashes and control bytes escaped.
std::string JsonEscape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[(c >> 4) & 0xf];
            out += hex[c & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

std::string JsonLine(const char* key, const std::string& value, bool comma) {
    return std::string("\"") + key + "\":\"" + JsonEscape(value) + "\"" + (comma ? "," : "");
}

// A port number as the page gives it: 1 to 5 digits, 1 to 65535.
bool IsPort(const std::string& text) {
    if (text.empty() || text.size() > 5) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    const long v = std::strtol(text.c_str(), nullptr, 10);
    return v >= 1 && v <= 65535;
}

// A host name or dotted address; nothing that would change the URL it goes into.
bool IsHost(const std::string& text) {
    if (text.empty() || text.size() > 253) return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool IsServerText(const std::string& server) {
    const size_t colon = server.find(':');
    if (colon == std::string::npos) return IsHost(server);
    return IsHost(server.substr(0, colon)) && IsPort(server.substr(colon + 1));
}

InfoPage ParseInfoPage(const std::string& body) {
    InfoPage page;
    auto fail = [&page]() {
        page.result = 1;
        return page;
    };
    size_t pos = 0;
    if (FindValue(body, "system.registration.deviceId", &pos) == Lookup::Found) {
        int id = 0;
        if (!ReadInt(body, pos, &id)) return fail();
        page.deviceId = id;
        if (!OptionalWord(body, "system.registration.server", &page.server)) return fail();
        // The server goes into request URLs: only a host and a port are taken.
        if (page.server && !IsServerText(*page.server)) {
            page.server.reset();
            return fail();
        }
    }
    if (!OptionalWord(body, "system.interface.httpsPort", &page.httpsPort)) return fail();
    if (page.httpsPort && !IsPort(*page.httpsPort)) {
        page.httpsPort.reset();
        return fail();
    }
    page.streamPort = std::string("80");
    if (FindValue(body, "system.interface.streamPort", &pos) == Lookup::Found) {
        if (!OptionalWord(body, "system.interface.streamPort", &page.streamPort)) return fail();
    } else if (!OptionalWord(body, "agentmediaport", &page.streamPort)) {
        return fail();
    }
    const char* productKey = "system.productname";
    const size_t at = body.find(productKey);
    if (at != std::string::npos) {
        // The name is everything after the two characters behind the key, up to the next CR.
        const size_t start = at + std::char_traits<char>::length(productKey) + 2;
        if (start > body.size()) return fail();
        const size_t cr = body.find('\r', start);
        if (cr == std::string::npos) return fail();
        page.productName = body.substr(start, cr - start);
    }
    if (!OptionalWord(body, "system.details.version", &page.version)) return fail();
    if (!OptionalWord(body, "system.details.serial", &page.serial)) return fail();
    std::optional<std::string> manufacturer, family, model;
    if (!OptionalWord(body, "system.details.manufacturer", &manufacturer)) return fail();
    if (!OptionalWord(body, "system.details.family", &family)) return fail();
    if (!OptionalWord(body, "system.details.model", &model)) return fail();
    page.description = "{\n" + JsonLine("ManufacturerId", manufacturer.value_or(""), true) + "\n" +
                       JsonLine("ModelId", family.value_or(""), true) + "\n" +
                       JsonLine("SubModelId", model.value_or(""), false) + "\n}";
    return page;
}

int ParseServerHttpsPort(const std::string& body, std::optional<std::string>* port) {
    if (!OptionalWord(body, "system.interface.httpsPort", port)) return 1;
    if (*port && !IsPort(**port)) {
        port->reset();
        return 1;
    }
    return 0;
}

void SplitServer(const std::string& server, const char* defaultPort, std::string* host, std::string* port) {
    const size_t colon = server.find(':');
    if (colon == std::string::npos) {
        *host = server;
        *port = defaultPort;
    } else {
        *host = server.substr(0, colon);
        *port = server.substr(colon);
    }
}
