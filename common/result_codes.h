// Result codes of every device operation and the texts of the first sixteen, for the
// plug-in's own code.
#pragma once

#include <cstdint>
#include <string_view>

#include "halvex_plugin.h"

// The values are the public header's (HalvexResultCode): one list for host and plug-in.
enum class ResultCode : int32_t {
    Success = HALVEX_RESULT_SUCCESS,
    InvalidData = HALVEX_RESULT_INVALID_DATA,
    NotImplemented = HALVEX_RESULT_NOT_IMPLEMENTED,
    NotConnected = HALVEX_RESULT_NOT_CONNECTED,
    InternalError = HALVEX_RESULT_INTERNAL_ERROR,
    CameraError = HALVEX_RESULT_CAMERA_ERROR,
    InvalidMessage = HALVEX_RESULT_INVALID_MESSAGE,
    CommunicationError = HALVEX_RESULT_COMMUNICATION_ERROR,
    TooManyClients = HALVEX_RESULT_TOO_MANY_CLIENTS,
    ConnectionRefused = HALVEX_RESULT_CONNECTION_REFUSED,
    ZrqCommunicationError = HALVEX_RESULT_ZRQ_COMMUNICATION_ERROR,
    WrongCredentials = HALVEX_RESULT_WRONG_CREDENTIALS,
    WrongZrqCredentials = HALVEX_RESULT_WRONG_ZRQ_CREDENTIALS,
    ConnectingOtherChannel = HALVEX_RESULT_CONNECTING_OTHER_CHANNEL,
    ProtocolError = HALVEX_RESULT_PROTOCOL_ERROR,
    PtzWaitingForSecondMove = HALVEX_RESULT_PTZ_WAITING_FOR_SECOND_MOVE,
    ImportAlreadyRunning = HALVEX_RESULT_IMPORT_ALREADY_RUNNING,
    ConnectAccepted = HALVEX_RESULT_CONNECT_ACCEPTED,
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
