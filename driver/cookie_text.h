// The session cookie as the SOAP engine's Set-Cookie parser takes it.
#pragma once

#include <string>

// Rewrites one Netscape cookie-file line (domain, flag, path, secure, expiry,
// name, value) as "name=value; expires=E; path=device_ws;domain=D; ". A domain
// marked "#HttpOnly_" loses the mark. An empty or malformed line gives "".
std::string CookieText(const std::string& cookieLine);
