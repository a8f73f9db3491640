// A local client that goes away (killed) restarts its client plug after 2 s, and on a direct
// server plug also the server plug, whose client plug went with it; through the gateway the server
// plug drops only that pair. Everything the client received before was whole and in order, and the
// tunnel works again for the next local client.
#include <gtest/gtest.h>

#include "e2eFixture.h"

namespace E2E {
namespace {

class RestartLocalClient : public RelayTest, public ::testing::WithParamInterface<TAccess> {};

TEST_P(RestartLocalClient, TheClientPlugRestartsAfterTwoSecondsAndRelaysAgain) {
  const TTunnel tunnel = BuildTunnel(GetParam());
  ASSERT_FALSE(HasFatalFailure());
  TPlug& clientPlug = *tunnel.clientPlugs[0];
  TPlug& serverPlug = *tunnel.serverPlug;
  TStandIn& streaming = StartStreamingClient(clientPlug);
  ASSERT_TRUE(WaitForAnswers(streaming, 12)) << streaming.Log();
  const size_t clientFrom = clientPlug.LogLines().size();
  const size_t serverFrom = serverPlug.LogLines().size();
  const size_t registered = tunnel.gateway != nullptr ? CountOf(tunnel.gateway->Log(), ": registered,") : 0;

  streaming.Kill();
  EXPECT_EQ(CountOf(streaming.Log(), "wrong:"), 0u) << streaming.Log();
  const std::string closed = "plug reinicializado por desconex";
  ExpectRestart(clientPlug, clientFrom, closed, 2000);
  if (GetParam() == TAccess::Direct) {
    ExpectRestart(serverPlug, serverFrom, closed, 2000);
    ASSERT_TRUE(WaitUntil([&] { return IsListening(directPort); }, kStartMs)) << serverPlug.Log();
  }
  ASSERT_TRUE(WaitUntil([&] { return IsListening(clientPlug.Project().clientListenPort); }, kStartMs));

  TStandIn& next = StartLocalClient(clientPlug, {"--count", "8", "--in-flight", "2"});
  EXPECT_EQ(FinishLocalClient(next), 0) << next.Log();
  if (GetParam() == TAccess::Gateway) {
    // The next client plug took the pair that was waiting, and a new one waits.
    EXPECT_TRUE(tunnel.gateway->WaitForLog(": registered,", registered + 1)) << serverPlug.Log();
    EXPECT_FALSE(LoggedSince(serverPlug, serverFrom, CodeText(55230))) << "the server plug restarted\n"
                                                                       << serverPlug.Log();
  }
}

INSTANTIATE_TEST_SUITE_P(Access, RestartLocalClient, ::testing::Values(TAccess::Gateway, TAccess::Direct),
                         [](const auto& access) { return std::string(AccessName(access.param)); });

}  // namespace
}  // namespace E2E
