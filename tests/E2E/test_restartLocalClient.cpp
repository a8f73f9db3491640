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
  const TRelaying r = StartRelaying(GetParam());
  ASSERT_FALSE(HasFailure());
  TPlug& clientPlug = *r.clientPlug;
  TPlug& serverPlug = *r.serverPlug;
  const size_t registered =
      r.tunnel.gateway != nullptr ? CountOf(r.tunnel.gateway->Log(), ": registered,") : 0;

  r.streaming->Kill();
  EXPECT_EQ(CountOf(r.streaming->Log(), "wrong:"), 0u) << r.streaming->Log();
  const std::string closed = "plug reinicializado por desconex";
  ExpectRestart(clientPlug, r.clientFrom, closed, 2000);
  if (GetParam() == TAccess::Direct) {
    ExpectRestart(serverPlug, r.serverFrom, closed, 2000);
    ASSERT_TRUE(WaitUntil([&] { return IsListening(directPort); }, kStartMs)) << serverPlug.Log();
  }
  ExpectRelaysAgain(clientPlug);
  if (GetParam() == TAccess::Gateway) {
    // The next client plug took the pair that was waiting, and a new one waits.
    EXPECT_TRUE(r.tunnel.gateway->WaitForLog(": registered,", registered + 1)) << serverPlug.Log();
    EXPECT_FALSE(LoggedSince(serverPlug, r.serverFrom, CodeText(55230))) << "the server plug restarted\n"
                                                                         << serverPlug.Log();
  }
}

INSTANTIATE_TEST_SUITE_P(Access, RestartLocalClient, ::testing::Values(TAccess::Gateway, TAccess::Direct),
                         [](const auto& access) { return std::string(AccessName(access.param)); });

}  // namespace
}  // namespace E2E
