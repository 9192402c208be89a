// The device's information page ("/info"): key/value lines. A pure parser
// over the page body; the request lives with the login code.
#pragma once

#include <optional>
#include <string>

// What the page yields. Fields are set in the order the page is read; when a
// value cannot be read the parse stops there with result 1 and the fields
// read before stay set.
struct InfoPage {
    int result = 0;                        // 0, or 1 for a key whose value cannot be read
    std::optional<int> deviceId;           // "system.registration.deviceId": registered device
    std::optional<std::string> server;     // "system.registration.server" (host[:port])
    std::optional<std::string> httpsPort;  // "system.interface.httpsPort"
    std::optional<std::string> streamPort; // "system.interface.streamPort", else "agentmediaport", else "80"
    std::optional<std::string> productName;
    std::optional<std::string> version;
    std::optional<std::string> serial;
    std::optional<std::string> description;  // the device description text (JSON)
};

InfoPage ParseInfoPage(const std::string& body);

// The server page's "system.interface.httpsPort": the word, nothing when the key
// is absent; result 1 when the key is there without a word.
int ParseServerHttpsPort(const std::string& body, std::optional<std::string>* port);

// Splits "host[:port]" at its first ":" into host and port text (keeping the ":");
// without a ":" the port text is `defaultPort`.
void SplitServer(const std::string& server, const char* defaultPort, std::string* host, std::string* port);

// True for "host" or "host:port" with a plain host name or address and a port number.
bool IsServerText(const std::string& server);

// The manufacturer text every page with a product name yields.
inline constexpr const char* kInfoManufacturer = "Kestrovia";
