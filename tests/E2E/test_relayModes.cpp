// The relay in its four modes, end to end: a client plug and a server plug, through the gateway and
// directly, carry a local client's packs to the target server and the target's answers back, whole,
// in order and unchanged, with extended data of 0 bytes, a few bytes, 64 KiB and 1 MiB.
#include <gtest/gtest.h>

#include <cstring>

#include "e2eFixture.h"

namespace E2E {
namespace {

using ToolTests::TPlainPack;

class RelayModes : public RelayTest, public ::testing::WithParamInterface<TAccess> {};

TEST_P(RelayModes, APipelinedStreamOfEverySizeComesBackInOrderAndUnchanged) {
  const TTunnel tunnel = BuildTunnel(GetParam());
  ASSERT_FALSE(HasFatalFailure());
  TStandIn& client = StartLocalClient(*tunnel.clientPlugs[0],
                                      {"--count", "24", "--sizes", "0,5,65536,1048576", "--in-flight", "6"});
  EXPECT_EQ(FinishLocalClient(client), 0) << client.Log();
  // The local client is told what the target server said of itself, and that it must log in.
  EXPECT_NE(client.Log().find("signalServerReady_(17, 1309, 1)"), std::string::npos) << client.Log();
  const TClientSummary summary = ParseClientSummary(client.Log());
  EXPECT_EQ(summary.correct, 24);
  EXPECT_EQ(summary.wrong, 0);
}

// Every field of a pack that the target does not answer for travels as it was: result, reserved
// words, tag, driver, priority, the whole argument block; a protocol command too.
TEST_P(RelayModes, EveryHeaderFieldAndKindTravelsAsItWas) {
  const TTunnel tunnel = BuildTunnel(GetParam());
  ASSERT_FALSE(HasFatalFailure());
  TPlainClient client(tunnel.clientPlugs[0]->Project().clientListenPort);
  ASSERT_TRUE(client.Connected());
  const std::vector<std::string> ready = client.AwaitReady();
  EXPECT_EQ(ready, (std::vector<std::string>{"i:17", "i:1309", "i:1"}));
  ASSERT_FALSE(ready.empty()) << tunnel.clientPlugs[0]->Log();

  struct Case {
    int32_t command;
    int32_t priority;
    size_t ext;
  };
  const Case cases[] = {{sctRemoteCommand, 0, 0},     {sctRemoteCommand, 1, 3},
                        {sctRemoteCommand, 2, 65536}, {sctRemoteCommand, 5, 70000},
                        {sctProtocolCommand, 1, 0},   {sctProtocolCommand, 1, 1048576}};
  // One at a time: packs of different priorities may be written in priority order.
  int32_t id = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(id);
    DataPack pack = ToolTests::OddPack("oddCall", id, c.ext, c.priority);
    pack.command = c.command;
    const std::vector<uint8_t> ext = ToolTests::Pattern(id++, c.ext);
    ASSERT_TRUE(ToolTests::SendPlain(client.Socket(), pack, ext));
    TPlainPack echo;
    ASSERT_TRUE(client.ReadEcho(echo)) << tunnel.serverPlug->Log();
    EXPECT_TRUE(ToolTests::WireBytes(echo.header, echo.ext) == ToolTests::ExpectedEcho(pack, ext))
        << "kind " << echo.header.command << ", priority " << echo.header.priority << ", " << echo.ext.size()
        << " extended bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Access, RelayModes, ::testing::Values(TAccess::Gateway, TAccess::Direct),
                         [](const auto& access) { return std::string(AccessName(access.param)); });

}  // namespace
}  // namespace E2E
