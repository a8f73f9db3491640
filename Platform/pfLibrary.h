// Loading a shared library at run time by its absolute path.
//
// The library is opened with RTLD_NOW | RTLD_LOCAL, so that its symbols never interpose on the
// program's and the two modules keep their own singletons. Any thread; handles are owned by the caller.
#pragma once

#include <string>

namespace Platform {

enum class TLoadResult { Loaded, NoFile, NotLoadable };

// Opens the library at path. On NotLoadable, error holds the loader's text.
[[nodiscard]] TLoadResult LoadLibraryFile(const std::string& path, void*& handle, std::string& error);
// The address of an exported symbol, or null.
[[nodiscard]] void* GetProcAddress(void* handle, const char* name) noexcept;
void FreeLibrary(void* handle) noexcept;

}  // namespace Platform
