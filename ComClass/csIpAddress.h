// IPv4 texts, numbers and names. Addresses are uint32 in host order (the first byte of the dotted
// text is the most significant). Any thread; the name look-ups block their caller meanwhile.
#pragma once

#include <cstdint>
#include <string>

// "%d.%d.%d.%d" of the bytes from the most significant down.
void IpToText(uint32_t address, std::string& text);
// Reads a dotted address from the right: each part is a decimal number as "%d" reads it (leading
// blanks and a sign allowed, text after the digits ignored) from 0 to 255; text before a fourth
// dot is ignored ("1.2.3.4.5" gives 2.3.4.5). 0, or -1 (the output then holds the bytes read so far).
[[nodiscard]] int32_t TextToIp(const std::string& text, uint32_t& address);
// Rewrites a dotted address without leading zeros ("010.001.000.099" gives "10.1.0.99"): 0; a text
// with fewer than three dots (a host name) is left as it is with 0; a part that is no number from
// 0 to 255 gives -1 with the output equal to the input.
[[nodiscard]] int32_t NormalizeIpText(const std::string& text, std::string& normalized);
// The first IPv4 address of a host name or dotted text, 0 when it does not resolve.
[[nodiscard]] uint32_t ResolveHostAddress(const std::string& host);
// This computer's name and its first IPv4 address that is not a loopback address (from the name,
// else from the interfaces): 0, or SOCK_GETHOSTNAME_FAILED (20061) when either cannot be had.
[[nodiscard]] int32_t LocalHostAddress(std::string& hostName, uint32_t& address);
