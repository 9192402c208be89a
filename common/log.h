// The plug-in's log lines. The host's error-log callback has no fixed argument list,
// so it is never called: every line goes to the process's standard output.
//
// A line never carries a credential or key. Text that came from a device (or from
// anywhere outside the plug-in) goes in through LogField, so that it cannot start a
// line of its own or bury the rest: LogField escapes it and cuts it short, and does
// not show text that has the shape of the identity key at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvex {

// Bytes of outside text a log line keeps; the rest is replaced by a marker.
constexpr size_t kLogFieldLimit = 256;

// Writes `line` and a line break to standard output as one write, whole even when
// several threads log at once. Any control character left in `line` is written as an
// escape ("\x0a"), so one call is always one line.
void LogLine(std::string_view line);

// Outside text made fit for a log line: backslash as "\\", CR, LF and tab as "\r",
// "\n" and "\t", every other byte outside printable ASCII as "\xNN"; text longer
// than `limit` bytes keeps its first `limit` bytes followed by
// "...[<total> bytes]". Text with the identity key's shape (HasIdentityKeyShape) is
// not shown: it becomes "[<total> bytes not shown: shaped like an identity key]".
std::string LogField(std::string_view text, size_t limit = kLogFieldLimit);

// The length of the installation's identity key, in base64 characters.
constexpr size_t kIdentityKeyLength = 344;

// True when `text` holds a run of at least kIdentityKeyLength characters of the base64
// alphabet (letters, digits, "+", "/", "="): what a pasted identity key looks like.
bool HasIdentityKeyShape(std::string_view text);

}  // namespace halvex
