// Display and log texts of packs and of the socket and server states.
//
// The state texts come from the string table in the current language; the log
// text of a pack is one line. Any thread. The log text reads a pack's name
// within its 32 bytes and never prints the argument block.
#pragma once

#include <cstdint>
#include <string>

#include "ComClass/csDataPack.h"

// The text of a socket state; "Not identified" for a state not in the table.
[[nodiscard]] std::string SocketStatusText(int32_t socketState);
// The text of a server state; "Not identified" for a state outside 0 to 4.
[[nodiscard]] std::string ServerStateText(int32_t serverState);
// The one-line log text of a pack.
[[nodiscard]] std::string PackToText(const DataPack &pack);
