#include "platform/module_resources.h"

#include <atomic>
#include <cwchar>

namespace halvex::platform {

namespace {
std::atomic<HMODULE> g_module{nullptr};

// The library entry point: keeps the module handle, does nothing else.
__attribute__((constructor)) void LibraryEntryPoint() { g_module.store(EmbeddedResources()); }
}  // namespace

HMODULE ModuleHandle() { return g_module.load(); }
void SetModuleHandle(HMODULE module) { g_module.store(module); }

HRSRC FindResourceW(HMODULE module, int id, const wchar_t* type) {
    if (module == nullptr || type == nullptr) return nullptr;
    for (size_t i = 0; i < module->count; ++i) {
        const ResourceEntry& e = module->entries[i];
        if (e.id == id && std::wcscmp(e.type, type) == 0) return &e;
    }
    return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) { return module != nullptr ? resource : nullptr; }

const void* LockResource(HGLOBAL loaded) { return loaded != nullptr ? loaded->data : nullptr; }

uint32_t SizeofResource(HMODULE module, HRSRC resource) {
    return (module != nullptr && resource != nullptr) ? static_cast<uint32_t>(resource->size) : 0;
}

}  // namespace halvex::platform
