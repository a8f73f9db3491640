// The machine's network adapters, as far as the plug needs them: index, loopback flag and link
// address (the MAC address of an Ethernet-like adapter).
//
// Any thread; no state of its own.
#pragma once

#include <cstdint>
#include <vector>

namespace Platform {

struct TNetAdapter {
  uint32_t index = 0;  // the interface index
  bool loopback = false;
  std::vector<uint8_t> address;  // link-layer address; 6 bytes for Ethernet, may be empty
};

// The adapters that have a link-layer entry (getifaddrs, AF_PACKET), in the order the system lists
// them. 0, or -1 (adapters emptied) when the system gives no list.
[[nodiscard]] int ListNetAdapters(std::vector<TNetAdapter>& adapters);

}  // namespace Platform
