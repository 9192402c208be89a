#include "driver/multipart_head.h"

std::string FirmwareMultipartHead(unsigned short signallingPort) {
    const char* fileName =
        signallingPort == kPlainHttpSignallingPort ? "fileUpgradeFw.wsz" : "fileUpgradeFw.upg";
    return std::string("--") + kFirmwareBoundary + "\r\n" +
           "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName + "\"\r\n" +
           "Content-Type: application/octet-stream\r\n" + "\r\n";
}

std::string FirmwareMultipartTail() { return std::string("\r\n--") + kFirmwareBoundary + "--\r\n"; }
