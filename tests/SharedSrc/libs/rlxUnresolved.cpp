// A shared library that cannot be loaded: it needs a symbol that nothing defines.
extern "C" int k3v_symbol_that_nothing_defines();
extern "C" __attribute__((visibility("default"))) void* CreateInterface(const char*, int*, int*) {
  return reinterpret_cast<void*>(static_cast<long>(k3v_symbol_that_nothing_defines()));
}
