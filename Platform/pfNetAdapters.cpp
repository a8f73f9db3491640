/*
 * Walks the system's interface list once and turns each link-layer (AF_PACKET) entry into one
 * adapter record, skipping IP entries and entries without an address.
 */
#include "Platform/pfNetAdapters.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstring>

namespace Platform {

int ListNetAdapters(std::vector<TNetAdapter>& adapters) {
  adapters.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return -1;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    sockaddr_ll link;
    // Copied into a real sockaddr_ll so that its fields are not read through a pointer to another
    // type.
    std::memcpy(&link, entry->ifa_addr, sizeof(link));
    TNetAdapter adapter;
    adapter.index = static_cast<uint32_t>(link.sll_ifindex);
    adapter.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    // Ethernet gives 6; a larger stated length is cut to the array's size so that assign stays
    // inside it.
    const size_t length = link.sll_halen <= sizeof(link.sll_addr) ? link.sll_halen : sizeof(link.sll_addr);
    adapter.address.assign(link.sll_addr, link.sll_addr + length);
    adapters.push_back(std::move(adapter));
  }
  freeifaddrs(list);
  return 0;
}

}  // namespace Platform
