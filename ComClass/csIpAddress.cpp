#include "ComClass/csIpAddress.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "ComClass/csSocketTypes.h"
#include "Platform/pfSocket.h"

namespace {

// A decimal number as "%d" reads it: leading blanks, an optional sign, at least one digit; what
// follows the digits is ignored. Values far outside the byte range are clamped (they fail anyway).
std::optional<int64_t> ScanDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), 1LL << 40);
  return negative ? -value : value;
}

// Reads the four parts from the right; calls part(i, value) for each (i = 0 the least significant).
template <class F>
int32_t ReadDottedFromRight(const std::string& text, F part) {
  std::string rest = text;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = rest.rfind('.');
    if (dot == std::string::npos && i < 3) return -1;
    std::string piece;
    if (dot == std::string::npos) {  // i == 3: the whole rest
      piece = rest;
      rest.clear();
    } else {
      piece = rest.substr(dot + 1);
      rest.erase(dot);
    }
    const std::optional<int64_t> value = ScanDecimal(piece);
    if (!value || *value < 0 || *value > 255) return -1;
    part(i, static_cast<uint32_t>(*value));
  }
  return 0;
}

bool IsLoopback(uint32_t address) {
  return (address >> 24) == 127;
}

}  // namespace

void IpToText(uint32_t address, std::string& text) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
  text = buffer;
}

int32_t TextToIp(const std::string& text, uint32_t& address) {
  address = 0;
  return ReadDottedFromRight(text, [&](int i, uint32_t value) { address |= value << (8 * i); });
}

int32_t NormalizeIpText(const std::string& text, std::string& normalized) {
  normalized = text;
  size_t dots = 0;
  for (char c : text) dots += c == '.';
  if (dots < 3) return 0;
  std::string built;
  const int32_t result =
      ReadDottedFromRight(text, [&](int, uint32_t value) { built = std::to_string(value) + "." + built; });
  if (result != 0) return -1;
  built.pop_back();  // the trailing "."
  normalized = built;
  return 0;
}

uint32_t ResolveHostAddress(const std::string& host) {
  uint32_t address = 0;
  if (Platform::ResolveIPv4(host, &address) != 0) return 0;
  return address;
}

int32_t LocalHostAddress(std::string& hostName, uint32_t& address) {
  address = 0;
  if (Platform::GetHostName(&hostName) != 0) return SOCK_GETHOSTNAME_FAILED;
  address = ResolveHostAddress(hostName);
  if (address == 0 || IsLoopback(address)) {  // a name that maps to a loopback address says nothing
    address = 0;
    for (uint32_t candidate : Platform::LocalIPv4Addresses()) {
      if (!IsLoopback(candidate)) {
        address = candidate;
        break;
      }
    }
  }
  return address != 0 ? 0 : SOCK_GETHOSTNAME_FAILED;
}
