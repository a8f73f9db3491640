// The transport library's one export.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) void* CreateInterface(const char* name, int32_t* version,
                                                                         int32_t* error) noexcept {
  (void)name;
  (void)version;
  if (error != nullptr) *error = 20162;
  return nullptr;
}
