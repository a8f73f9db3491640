// Sixteen client plugs through one server plug and the gateway, all relaying at once: the server
// plug then holds all 32 of its transports, has no waiting pair left, and its keep-alive must not
// restart it for that; every tunnel keeps its packs whole and in order.
#include <gtest/gtest.h>
#include <signal.h>

#include "e2eFixture.h"

namespace E2E {
namespace {

constexpr int kClientPlugs = 16;
constexpr int kKeepAliveMs = 30000;

class ManyClientPlugs : public RelayTest {};

TEST_F(ManyClientPlugs, SixteenTunnelsRelayAtOnceThroughOneServerPlug) {
  const TTunnel tunnel = BuildTunnel(TAccess::Gateway, kClientPlugs);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<TStandIn*> clients;
  for (TPlug* plug : tunnel.clientPlugs) clients.push_back(&StartStreamingClient(*plug, "0,5,65536"));
  for (TStandIn* client : clients) ASSERT_TRUE(WaitForAnswers(*client, 6)) << client->Log();
  const size_t serverFrom = tunnel.serverPlug->LogLines().size();
  // Every pair is in use now. Relaying goes on past a keep-alive period, so that at least one
  // keep-alive tick finds no waiting gateway link.
  const std::vector<int> before = [&] {
    std::vector<int> answers;
    for (TStandIn* client : clients) answers.push_back(AnswersOf(*client));
    return answers;
  }();
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kKeepAliveMs + 5000);
  const bool ended = WaitUntil(
      [&] {
        for (TStandIn* client : clients)
          if (client->Wait(0)) return true;
        return Clock::now() >= until;
      },
      kKeepAliveMs + 10000);
  ASSERT_TRUE(ended);

  // Nothing restarted: no tunnel closed, no plug built its links again.
  EXPECT_FALSE(LoggedSince(*tunnel.serverPlug, serverFrom, BuildLine(*tunnel.serverPlug)))
      << "the server plug was built again while all its pairs were in use\n"
      << tunnel.serverPlug->Log();
  for (size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE(tunnel.clientPlugs[i]->Name());
    EXPECT_FALSE(clients[i]->Wait(0).has_value()) << clients[i]->Log();
    EXPECT_GT(AnswersOf(*clients[i]), before[i]) << clients[i]->Log();
    EXPECT_EQ(CountOf(tunnel.clientPlugs[i]->Log(), BuildLine(*tunnel.clientPlugs[i])), 1u)
        << tunnel.clientPlugs[i]->Log();
  }
  for (TStandIn* client : clients) client->Signal(SIGTERM);
  for (size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE(tunnel.clientPlugs[i]->Name());
    EXPECT_EQ(FinishLocalClient(*clients[i]), 0) << clients[i]->Log();
  }
}

}  // namespace
}  // namespace E2E
