// The six device models: name, capability description and factory.
#pragma once

#include <cstddef>

class CNetworkCamera;

struct ModelDescriptor {
    const char* name;
    int resourceId;  // id of its capability description (resource type "XMLFILE")
    CNetworkCamera* (*create)(int id, const char* user, const char* password, unsigned short signallingPort,
                              const char* address);
};

inline constexpr size_t kModelCount = 6;
extern const ModelDescriptor kModels[kModelCount];

inline constexpr const char* kVendorWord = "Halvex";
