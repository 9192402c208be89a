// The configuration hash a device names in its export reply.
#pragma once

#include <string>
#include <string_view>

// The hash of an exported configuration: the value of the first "x-hash:" header line
// (from 8 characters after its start up to the end of that line: a CR, an LF or the end
// of the text), unless that value is empty, which names no hash; else the value of the
// first "Configuration id:" line of the body (from 18 characters after its start up to
// the line's end, a CR or an LF, whichever comes first; empty without one), else `stored`.
// Searches are case-sensitive. Never reads outside the two texts.
std::string FindConfigHash(std::string_view headers, std::string_view body, const std::string& stored);
