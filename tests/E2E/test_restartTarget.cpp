// A target server that goes away (killed, then started again on its port) restarts the server plug
// after 10 s with 55231, and the client plug, whose tunnel closed, after 10 s with the loss of its
// partner: 55230 through the gateway, 55232 directly. What the local client received before the
// loss was whole and in order; afterwards the tunnel works again.
#include <gtest/gtest.h>

#include "e2eFixture.h"

namespace E2E {
namespace {

class RestartTarget : public RelayTest, public ::testing::WithParamInterface<TAccess> {};

TEST_P(RestartTarget, BothPlugsRestartForTheirCauseAndTheTunnelRelaysAgain) {
  const TTunnel tunnel = BuildTunnel(GetParam());
  ASSERT_FALSE(HasFatalFailure());
  TPlug& clientPlug = *tunnel.clientPlugs[0];
  TPlug& serverPlug = *tunnel.serverPlug;
  TStandIn& streaming = StartStreamingClient(clientPlug);
  ASSERT_TRUE(WaitForAnswers(streaming, 12)) << streaming.Log();
  const size_t clientFrom = clientPlug.LogLines().size();
  const size_t serverFrom = serverPlug.LogLines().size();
  const size_t registered = tunnel.gateway != nullptr ? CountOf(tunnel.gateway->Log(), ": registered,") : 0;

  tunnel.target->Kill();
  StartTarget(targetPort);
  // The tunnel closed under the local client: answers are missing, none came changed or out of order.
  EXPECT_EQ(FinishLocalClient(streaming), 2) << streaming.Log();
  const TClientSummary summary = ParseClientSummary(streaming.Log());
  EXPECT_EQ(summary.wrong, 0);
  EXPECT_GE(summary.answered, 12);

  ExpectRestart(serverPlug, serverFrom, CodeText(55231), 10000);
  ExpectRestart(clientPlug, clientFrom, CodeText(GetParam() == TAccess::Gateway ? 55230 : 55232), 10000);
  if (GetParam() == TAccess::Gateway) {
    ASSERT_TRUE(tunnel.gateway->WaitForLog(": registered,", registered + 1)) << serverPlug.Log();
  } else {
    ASSERT_TRUE(WaitUntil([&] { return IsListening(directPort); }, kStartMs)) << serverPlug.Log();
  }
  ASSERT_TRUE(WaitUntil([&] { return IsListening(clientPlug.Project().clientListenPort); }, kStartMs));

  TStandIn& next = StartLocalClient(clientPlug, {"--count", "8", "--in-flight", "2"});
  EXPECT_EQ(FinishLocalClient(next), 0) << next.Log();
}

INSTANTIATE_TEST_SUITE_P(Access, RestartTarget, ::testing::Values(TAccess::Gateway, TAccess::Direct),
                         [](const auto& access) { return std::string(AccessName(access.param)); });

}  // namespace
}  // namespace E2E
