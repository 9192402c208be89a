// The information page and the server page as a device may send them, and the server
// text the page names split as the login does.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "driver/info_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const InfoPage page = ParseInfoPage(body);
    if (page.server) {
        std::string host, port;
        if (IsServerText(*page.server)) SplitServer(*page.server, ":443", &host, &port);
    }
    std::optional<std::string> httpsPort;
    (void)ParseServerHttpsPort(body, &httpsPort);
    return 0;
}
