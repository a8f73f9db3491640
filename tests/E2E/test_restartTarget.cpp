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
  const TRelaying r = StartRelaying(GetParam());
  ASSERT_FALSE(HasFailure());
  TPlug& clientPlug = *r.clientPlug;
  TPlug& serverPlug = *r.serverPlug;
  const size_t registered =
      r.tunnel.gateway != nullptr ? CountOf(r.tunnel.gateway->Log(), ": registered,") : 0;

  r.tunnel.target->Kill();
  StartTarget(targetPort);
  // The tunnel closed under the local client: answers are missing, none came changed or out of order.
  ExpectTunnelLost(*r.streaming);

  ExpectRestart(serverPlug, r.serverFrom, CodeText(55231), 10000);
  ExpectRestart(clientPlug, r.clientFrom, CodeText(GetParam() == TAccess::Gateway ? 55230 : 55232), 10000);
  if (GetParam() == TAccess::Gateway) {
    ASSERT_TRUE(r.tunnel.gateway->WaitForLog(": registered,", registered + 1)) << serverPlug.Log();
  } else {
    ASSERT_TRUE(WaitUntil([&] { return IsListening(directPort); }, kStartMs)) << serverPlug.Log();
  }
  ExpectRelaysAgain(clientPlug);
}

INSTANTIATE_TEST_SUITE_P(Access, RestartTarget, ::testing::Values(TAccess::Gateway, TAccess::Direct),
                         [](const auto& access) { return std::string(AccessName(access.param)); });

}  // namespace
}  // namespace E2E
