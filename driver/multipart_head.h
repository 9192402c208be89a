// The fixed multipart framing of a firmware image sent as a form.
#pragma once

#include <string>

// The form's boundary and the request header that names it.
inline constexpr const char* kFirmwareBoundary = "------------------------5c7023f32c31289b";
inline constexpr const char* kFirmwareFormContentType =
    "Content-Type: multipart/form-data; boundary=------------------------5c7023f32c31289b";

// The signalling port of devices reached over plain HTTP only.
inline constexpr unsigned short kPlainHttpSignallingPort = 0xFFFF;

// The bytes before the image: delimiter, part headers (file name by signalling port) and
// the empty line.
std::string FirmwareMultipartHead(unsigned short signallingPort);
// The bytes after the image: CR LF and the closing delimiter.
std::string FirmwareMultipartTail();
