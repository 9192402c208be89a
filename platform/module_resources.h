// Stand-in for the module handle and resource lookup of a Windows DLL.
// Resources are embedded at build time into a table that the library's
// load-time entry point hands over as its module handle.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvex::platform {

struct ResourceEntry {
    const wchar_t* type;         // resource type name, e.g. L"XMLFILE"
    int id;                      // integer resource id
    const unsigned char* data;
    size_t size;
};

struct ResourceTable {
    const ResourceEntry* entries;
    size_t count;
};

using HMODULE = const ResourceTable*;
using HRSRC = const ResourceEntry*;
using HGLOBAL = const ResourceEntry*;

// The module handle kept by the entry point (the library's own resources).
HMODULE ModuleHandle();
// Replaces the kept module handle; the entry point and tests call this.
void SetModuleHandle(HMODULE module);

HRSRC FindResourceW(HMODULE module, int id, const wchar_t* type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
const void* LockResource(HGLOBAL loaded);
uint32_t SizeofResource(HMODULE module, HRSRC resource);

// The table of resources embedded into this library.
HMODULE EmbeddedResources();

}  // namespace halvex::platform
