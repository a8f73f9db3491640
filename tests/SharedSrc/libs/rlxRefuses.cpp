// A shared library whose CreateInterface answers no interface, with the error RLX_REFUSAL (0: no
// error at all), and reports an interface version of its own.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) void* CreateInterface(const char*, int32_t* version,
                                                                        int32_t* error) {
  *version = 3001;
  *error = RLX_REFUSAL;
  return nullptr;
}
