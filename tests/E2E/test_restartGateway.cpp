// A gateway that goes away (killed, then started again on its port): the client plug restarts after
// 10 s and the server plug, once its last pair is gone, after 15 s, both with 55230. What the local
// client received before the loss was whole and in order; afterwards the tunnel works again.
#include <gtest/gtest.h>

#include "e2eFixture.h"

namespace E2E {
namespace {

class RestartGateway : public RelayTest {};

TEST_F(RestartGateway, BothPlugsRestartForTheLostGatewayAndTheTunnelRelaysAgain) {
  const TTunnel tunnel = BuildTunnel(TAccess::Gateway);
  ASSERT_FALSE(HasFatalFailure());
  TPlug& clientPlug = *tunnel.clientPlugs[0];
  TPlug& serverPlug = *tunnel.serverPlug;
  TStandIn& streaming = StartStreamingClient(clientPlug);
  ASSERT_TRUE(WaitForAnswers(streaming, 12)) << streaming.Log();
  const size_t clientFrom = clientPlug.LogLines().size();
  const size_t serverFrom = serverPlug.LogLines().size();

  tunnel.gateway->Kill();
  TStandIn& gateway = StartGateway(gatewayPort);
  EXPECT_EQ(FinishLocalClient(streaming), 2) << streaming.Log();
  const TClientSummary summary = ParseClientSummary(streaming.Log());
  EXPECT_EQ(summary.wrong, 0);
  EXPECT_GE(summary.answered, 12);

  ExpectRestart(clientPlug, clientFrom, CodeText(55230), 10000);
  ExpectRestart(serverPlug, serverFrom, CodeText(55230), 15000);
  ASSERT_TRUE(gateway.WaitForLog(": registered,")) << serverPlug.Log();
  ASSERT_TRUE(WaitUntil([&] { return IsListening(clientPlug.Project().clientListenPort); }, kStartMs));

  TStandIn& next = StartLocalClient(clientPlug, {"--count", "8", "--in-flight", "2"});
  EXPECT_EQ(FinishLocalClient(next), 0) << next.Log();
}

}  // namespace
}  // namespace E2E
