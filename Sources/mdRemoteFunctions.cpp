#include "Sources/mdRemoteFunctions.h"

#include "ComClass/csRemoteCommands.h"
#include "Sources/cfAppComm.h"

namespace {

int32_t NotImplemented(void* /*context*/, TCustomRemoteCommand* /*table*/) noexcept {
  return AC_NOT_IMPLEMENTED;
}

}  // namespace

int32_t RegisterMainRemoteFunctions(TCustomRemoteCommand& table, TAppComm* context) {
  for (const char* name : MAIN_REMOTE_FUNCTIONS)
    if (const int32_t code = table.RegisterFunction(name, NotImplemented, context); code != 0) return code;
  return 0;
}
