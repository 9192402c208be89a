// Base64 helpers with the call contract of the vendor utility library the
// identity answer is built with: every result is allocated here and released
// with QX731_Delete.
#pragma once

// Decodes base64 text (standard alphabet, "=" padding optional). White space
// anywhere in the text (a challenge may end in "\r") is ignored. Returns the
// bytes and writes their count into `length`; on text that is not base64
// returns null and sets `length` to 0. The bool argument is not used.
char* base64Decode(const char* text, unsigned int& length, bool);

// Encodes `length` bytes as zero-terminated base64 text with "=" padding.
// A null `bytes` with a non-zero length gives null.
char* base64Encode(const char* bytes, unsigned int length);

// Frees what base64Decode or base64Encode returned (null is allowed).
void QX731_Delete(char* p, bool);
