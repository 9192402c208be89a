// The installation's settings text, whatever an installer left in the file.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "common/installation_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The parser reports skipped lines on standard output: keep them off the fuzzer's.
    std::ostringstream report;
    std::streambuf* saved = std::cout.rdbuf(report.rdbuf());
    InstallationSettings settings{"", "", kSystemTrustStore};
    ParseInstallationSettings(text, "fuzz.conf", settings);
    std::cout.rdbuf(saved);
    return 0;
}
