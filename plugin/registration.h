// Plug-in registration: library initialisation and the capability descriptions.
#pragma once

#include <cstdint>

#include "platform/module_resources.h"

// Runs registration against the given module's resources.
void RegisterPlugin(unsigned char* first, unsigned char* modelCount, halvex::platform::HMODULE module);

// Stored capability description of model n (null and 0 until registration loaded it).
void CapabilityDescription(int model, const char** text, int32_t* size);

// Forgets the stored descriptions (tests only).
void ResetCapabilityDescriptions();

// The TLS library's thread-safety callbacks over the lock array.
void TlsLockingCallback(int mode, int n, const char* file, int line);
unsigned long TlsThreadIdCallback();
// Number of mutexes in the lock array.
int TlsLockCount();
