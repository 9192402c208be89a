// Result codes of every device operation and the texts of the first sixteen.
#pragma once

#include <cstdint>
#include <string_view>

enum class ResultCode : int32_t {
    Success = 0,
    InvalidData = 1,
    NotImplemented = 2,
    NotConnected = 3,
    InternalError = 4,
    CameraError = 5,
    InvalidMessage = 6,
    CommunicationError = 7,
    TooManyClients = 8,
    ConnectionRefused = 9,
    ZrqCommunicationError = 10,
    WrongCredentials = 11,
    WrongZrqCredentials = 12,
    ConnectingOtherChannel = 13,
    ProtocolError = 14,
    PtzWaitingForSecondMove = 15,
    ImportAlreadyRunning = 16,
    ConnectAccepted = 20,
};

constexpr int32_t rc(ResultCode code) { return static_cast<int32_t>(code); }

// Texts of codes 0 to 15, spelled as the host knows them.
constexpr std::string_view ResultTexts[16] = {
    "Succesfull",
    "Invalid Data",
    "Not Implemented",
    "Not Connectd",
    "Internal Error",
    "Camera Error",
    "Invalid Message",
    "Communication Error",
    "Too Many Clients",
    "Connection Refused",
    "Communication Error with  ZRQ",
    "Wrong Username or Password",
    "Wrong Username or Password for ZRQ auth",
    "Connecting other Channel",
    "Protocol error",
    "PTZ waiting for a second move",
};

// The text of a code, or an empty view for codes without one.
constexpr std::string_view ResultText(int32_t code) {
    return (code >= 0 && code < 16) ? ResultTexts[code] : std::string_view{};
}
