#include "platform/address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace halvex::platform {

uint32_t ResolveIPv4(const char* text) {
    if (text == nullptr || *text == '\0') return kAddressNone;
    in_addr numeric{};
    if (inet_pton(AF_INET, text, &numeric) == 1) return numeric.s_addr;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &result) != 0 || result == nullptr) return kAddressNone;
    uint32_t address = kAddressNone;
    for (const addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    freeaddrinfo(result);
    return address;
}

std::string FormatIPv4(uint32_t address) {
    in_addr a{};
    a.s_addr = address;
    char buffer[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &a, buffer, sizeof buffer) == nullptr) return "0.0.0.0";
    return buffer;
}

}  // namespace halvex::platform
