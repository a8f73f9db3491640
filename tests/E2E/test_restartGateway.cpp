// A gateway that goes away (killed, then started again on its port): the client plug restarts after
// 10 s and the server plug, once its last pair is gone, after 15 s, both with 55230. What the local
// client received before the loss was whole and in order; afterwards the tunnel works again.
#include <gtest/gtest.h>

#include "e2eFixture.h"

namespace E2E {
namespace {

class RestartGateway : public RelayTest {};

TEST_F(RestartGateway, BothPlugsRestartForTheLostGatewayAndTheTunnelRelaysAgain) {
  const TRelaying r = StartRelaying(TAccess::Gateway);
  ASSERT_FALSE(HasFailure());
  TPlug& clientPlug = *r.clientPlug;
  TPlug& serverPlug = *r.serverPlug;

  r.tunnel.gateway->Kill();
  TStandIn& gateway = StartGateway(gatewayPort);
  ExpectTunnelLost(*r.streaming);

  ExpectRestart(clientPlug, r.clientFrom, CodeText(55230), 10000);
  ExpectRestart(serverPlug, r.serverFrom, CodeText(55230), 15000);
  ASSERT_TRUE(gateway.WaitForLog(": registered,")) << serverPlug.Log();
  ExpectRelaysAgain(clientPlug);
}

}  // namespace
}  // namespace E2E
