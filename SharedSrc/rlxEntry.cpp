// The transport library's one export, and its process attach and detach.
//
// Attach and detach run under the dynamic loader's lock: they make and delete the manager and, when
// "RlxTransport.log" lies beside the host program, open the library's log; nothing else (no thread).
#include <cstdint>
#include <string>

#include "Platform/pfSystem.h"
#include "SharedSrc/RlxManagerImp.h"

namespace {

std::string HostFolder() {
  try {
    const std::string program = Platform::ProgramPath();
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
  } catch (...) {
    return std::string();
  }
}

__attribute__((constructor)) void RlxAttach() {
  RlxProcessAttach(HostFolder());
}
__attribute__((destructor)) void RlxDetach() {
  RlxProcessDetach();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) IRlxTransportManager* CreateInterface(
    const char* name, int32_t* version, int32_t* error) noexcept {
  return RlxCreateInterface(name, version, error);
}
