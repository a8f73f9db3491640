/*
 * Wraps dlopen, dlsym and dlclose: a successful load yields a handle that serves symbol lookups
 * until the caller frees it.
 */
#include "Platform/pfLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace Platform {

TLoadResult LoadLibraryFile(const std::string& path, void*& handle, std::string& error) {
  handle = nullptr;
  struct stat st {};
  // Checked before dlopen so that an empty path, a missing file or a folder gives NoFile and
  // leaves error untouched.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return TLoadResult::NoFile;
  handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = ::dlerror();
    error = text != nullptr ? text : "";
    return TLoadResult::NotLoadable;
  }
  return TLoadResult::Loaded;
}

void* GetProcAddress(void* handle, const char* name) noexcept {
  if (handle == nullptr || name == nullptr) return nullptr;
  return ::dlsym(handle, name);
}

void FreeLibrary(void* handle) noexcept {
  if (handle != nullptr) ::dlclose(handle);
}

}  // namespace Platform
