// IPv4 texts and names: the right-to-left reading of dotted texts with its "%d" quirks, which
// peers and stored settings rely on, and the local address that skips loopback.
#include <gtest/gtest.h>

#include "ComClass/csIpAddress.h"
#include "ComClass/csSocketTypes.h"

namespace {

TEST(IpAddress, TextToIp) {
  const struct {
    const char* text;
    int32_t result;
    uint32_t address;
  } cases[] = {
      {"192.168.1.10", 0, 0xC0A8010Au},
      {"127.0.0.1", 0, 0x7F000001u},
      {"0.0.0.0", 0, 0},
      {"255.255.255.255", 0, 0xFFFFFFFFu},
      {"1.2.3.4.5", 0, 0x02030405u},  // text before a fourth dot is ignored
      {" 1.2.3.4", 0, 0x01020304u},   // leading blanks
      {"+1.2.3.4", 0, 0x01020304u},   // a sign
      {"1x.2.3.4", 0, 0x01020304u},   // text after the digits
      {"-0.0.0.0", 0, 0},
      {"256.1.1.1", -1, 0x00010101u},  // the bytes read so far stay
      {"1.2.3", -1, 0x00000203u},
      {"localhost", -1, 0},
      {"1..3.4", -1, 0x00000304u},
      {"-1.2.3.4", -1, 0x00020304u},
      {"", -1, 0},
  };
  for (const auto& c : cases) {
    uint32_t address = 0xDEADBEEF;
    EXPECT_EQ(TextToIp(c.text, address), c.result) << c.text;
    EXPECT_EQ(address, c.address) << c.text;
  }
}

TEST(IpAddress, NormalizeIpText) {
  const struct {
    const char* text;
    int32_t result;
    const char* normalized;
  } cases[] = {
      {"010.001.000.099", 0, "10.1.0.99"},
      {"192.168.1.10", 0, "192.168.1.10"},
      {"localhost", 0, "localhost"},  // fewer than three dots: a host name
      {"gw.example.com", 0, "gw.example.com"},
      {"1.2.3.999", -1, "1.2.3.999"},  // the input stays
      {"a.b.c.d", -1, "a.b.c.d"},
      {"1.2.3.4.5", 0, "2.3.4.5"},
  };
  for (const auto& c : cases) {
    std::string out = "unchanged?";
    EXPECT_EQ(NormalizeIpText(c.text, out), c.result) << c.text;
    EXPECT_EQ(out, c.normalized) << c.text;
  }
}

TEST(IpAddress, IpToTextAndNames) {
  std::string text;
  IpToText(0x7F000001u, text);
  EXPECT_EQ(text, "127.0.0.1");
  IpToText(0xFFFFFFFFu, text);
  EXPECT_EQ(text, "255.255.255.255");
  EXPECT_EQ(ResolveHostAddress("localhost"), 0x7F000001u);
  EXPECT_EQ(ResolveHostAddress("10.20.30.40"), 0x0A141E28u);
  EXPECT_EQ(ResolveHostAddress("no-such-host.invalid"), 0u);
  std::string name;
  uint32_t address = 0;
  const int32_t result = LocalHostAddress(name, address);
  EXPECT_FALSE(name.empty());
  if (result == 0) {
    EXPECT_NE(address >> 24, 127u) << "a loopback address is never this machine's address";
  } else {
    EXPECT_EQ(result, SOCK_GETHOSTNAME_FAILED);  // a machine with loopback only
    EXPECT_EQ(address, 0u);
  }
}

}  // namespace
