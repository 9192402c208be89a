// IPv4 address resolution (thread-safe replacements of inet_addr / gethostbyname / inet_ntoa).
#pragma once

#include <cstdint>
#include <string>

namespace halvex::platform {

constexpr uint32_t kAddressNone = 0xFFFFFFFFu;

// Dotted IPv4 text first, else a host-name lookup; the address in network byte
// order, or kAddressNone when the text cannot be resolved.
uint32_t ResolveIPv4(const char* text);

// Dotted text of an address in network byte order.
std::string FormatIPv4(uint32_t address);

}  // namespace halvex::platform
