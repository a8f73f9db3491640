// Benchmark helpers: whole reads and writes on a blocking plain socket.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Platform/pfSocket.h"

namespace BenchSockets {

// Both helpers repeat the raw call until n bytes have moved, since one call may move fewer; false
// can follow a partial transfer.
inline bool ReadAll(Platform::SOCKET s, uint8_t* p, size_t n) {
  while (n > 0) {
    // The 1 MiB cap keeps the length within int: 3,000,000 bytes take at least three calls.
    const int r = Platform::RecvRaw(s, p, static_cast<int>(std::min<size_t>(n, 1 << 20)));
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

inline bool WriteAll(Platform::SOCKET s, const uint8_t* p, size_t n) {
  while (n > 0) {
    const int r = Platform::SendRaw(s, p, static_cast<int>(std::min<size_t>(n, 1 << 20)));
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace BenchSockets
