// Small text and time helpers used by the framework and the driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes source into destination with every occurrence of pattern replaced by
// replacement, left to right; text a replacement wrote is not searched again.
// Source and destination may be the same buffer. The caller's buffer must hold the
// whole result and its terminating zero: prefer the bounded form below.
// A null or empty pattern copies the source unchanged; a null source or replacement
// counts as empty; a null destination writes nothing.
void ReplaceAll(const char* source, const char* pattern, const char* replacement, char* destination);

// The same into a buffer of destinationSize bytes. Writes at most destinationSize - 1
// characters and always a terminating zero (when destinationSize > 0). Returns false
// when the result did not fit and was cut, true when it was written whole.
bool ReplaceAll(const char* source, const char* pattern, const char* replacement, char* destination,
                size_t destinationSize);

// A copy of text with & < > ' " written as &amp; &lt; &gt; &apos; &quot;. Null gives "".
std::string XmlEscape(const char* text);

// Current UTC time as a file time: 100-nanosecond intervals since 1601-01-01.
uint64_t NowFileTime();
