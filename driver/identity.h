// The answer to a device's application-identity challenge.
#pragma once

#include <string>

// base64(SHA-1(key bytes || challenge bytes)) for the base64 identity key and
// challenge; false when either is not base64 or the hash fails.
bool ComputeIdentityAnswer(const std::string& keyBase64, const std::string& challengeBase64, std::string* answer);

// The challenge in response headers: the value of "X-app-id-challenge:" up to the
// end of its line (false when there is none).
bool FindIdentityChallenge(const std::string& headers, std::string* challenge);

// What keeps one identity setting from use, naming it: "<name> is not set", "<name> was
// refused at registration" (a line then said why), or "" when `value` is set.
std::string IdentitySettingProblem(const char* name, const std::string& value, bool refused);

// True when the headers carry a "404 Not Found" status.
bool HeadersSayNotFound(const std::string& headers);
