/*
 * Builds readable texts for states and packs. A state number is mapped to a string-table id and
 * then to its text, while a pack's line is formatted here according to its command: a state report
 * shows just the state, a remote command its function name, and the others the name of their kind.
 */
#include "ComClass/csPackText.h"

#include <cstdio>

#include "Support/msMessageService.h"

std::string SocketStatusText(int32_t socketState) {
  return Messages::GetMessageText(SocketStateTextId(socketState));
}

std::string ServerStateText(int32_t serverState) {
  return Messages::GetMessageText(ServerStateTextId(serverState));
}

std::string PackToText(const DataPack &pack) {
  if (pack.command == sctServerStateReport)
    return "Cmd: sctServerStateReport -> " +
           ServerStateText(GetServerState(pack));
  char line[256];
  if (pack.command == sctRemoteCommand) {
    const std::string_view name = PackName(pack);
    // The precision bounds the read, since a string_view need not end in a NUL.
    std::snprintf(line, sizeof line,
                  "%.*s, ret: %d, driver: %d, priority: %d, transaction_tag: "
                  "%d transaction_id %d",
                  static_cast<int>(name.size()), name.data(), pack.ret,
                  pack.driver, pack.priority, pack.transaction_tag,
                  pack.transaction_id);
  } else {
    std::snprintf(line, sizeof line,
                  "Cmd: %s, ret: %d, driver: %d, priority: %d, "
                  "transaction_tag: %d transaction_id %d",
                  CommandKindName(pack.command), pack.ret, pack.driver,
                  pack.priority, pack.transaction_tag, pack.transaction_id);
  }
  return line;
}
