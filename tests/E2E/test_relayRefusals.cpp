// What a plug refuses, end to end: client plugs with a wrong password (55244) or an unknown user
// (55243), through the gateway while another client plug's tunnel relays, and directly; a second
// local client on a client plug, and a second client plug at a direct server plug, while the first
// goes on.
#include <gtest/gtest.h>
#include <signal.h>

#include "e2eFixture.h"

namespace E2E {
namespace {

struct TRefusal {
  TUserAccount login;
  int code;
};
const TRefusal kRefusals[] = {
    {{"alice", "not her password"}, 55244},
    {{"mallory", "Pa55-w0rd"}, 55243},
};

// The server plug logged that it refused the user by name.
bool LoggedRefusalOf(const TPlug& serverPlug, const std::string& user) {
  for (const TLogLine& line : serverPlug.LogLines())
    if (line.text.find("[ " + user + " ]") != std::string::npos &&
        line.text.find("habilitado") != std::string::npos)
      return true;
  return false;
}

class RelayRefusals : public RelayTest {};

TEST_F(RelayRefusals, BadCredentialsThroughTheGatewayAreRefusedWhileAnotherTunnelRelays) {
  const TTunnel tunnel = BuildTunnel(TAccess::Gateway);
  ASSERT_FALSE(HasFatalFailure());
  TStandIn& streaming = StartStreamingClient(*tunnel.clientPlugs[0]);
  ASSERT_TRUE(WaitForAnswers(streaming, 8)) << streaming.Log();

  std::vector<TPlug*> refused;
  for (const TRefusal& refusal : kRefusals) {
    refused.push_back(
        &AddPlug("refused-" + refusal.login.name, ClientProject(TAccess::Gateway, refusal.login)));
    StartClientPlug(*refused.back());
    ASSERT_FALSE(HasFatalFailure());
  }
  // Their local clients never hear that the target is ready.
  std::vector<std::unique_ptr<TPlainClient>> locals;
  for (TPlug* plug : refused)
    locals.push_back(std::make_unique<TPlainClient>(plug->Project().clientListenPort));
  for (size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(refused[i]->Name());
    EXPECT_TRUE(refused[i]->WaitForLog(CodeText(kRefusals[i].code))) << refused[i]->Log();
    EXPECT_TRUE(
        WaitUntil([&] { return LoggedRefusalOf(*tunnel.serverPlug, kRefusals[i].login.name); }, kStartMs))
        << tunnel.serverPlug->Log();
    EXPECT_TRUE(locals[i]->AwaitReady().empty());
  }

  // The tunnel that authenticated went on all along and still relays.
  ASSERT_TRUE(WaitForAnswers(streaming, AnswersOf(streaming) + 8)) << streaming.Log();
  EXPECT_EQ(CountOf(tunnel.clientPlugs[0]->Log(), BuildLine(*tunnel.clientPlugs[0])), 1u)
      << "the authenticated client plug restarted\n"
      << tunnel.clientPlugs[0]->Log();
  streaming.Signal(SIGTERM);
  EXPECT_EQ(FinishLocalClient(streaming), 0) << streaming.Log();
  EXPECT_EQ(ParseClientSummary(streaming.Log()).wrong, 0);
}

class DirectRefusals : public RelayTest, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(DirectRefusals, BadCredentialsAtADirectServerPlugAreRefused) {
  const TTunnel tunnel = BuildTunnel(TAccess::Direct, 0);
  ASSERT_FALSE(HasFatalFailure());
  TPlug& plug = AddPlug("refused", ClientProject(TAccess::Direct, GetParam().login));
  StartClientPlug(plug);
  ASSERT_FALSE(HasFatalFailure());
  TPlainClient local(plug.Project().clientListenPort);
  EXPECT_TRUE(plug.WaitForLog(CodeText(GetParam().code))) << plug.Log();
  EXPECT_TRUE(WaitUntil([&] { return LoggedRefusalOf(*tunnel.serverPlug, GetParam().login.name); }, kStartMs))
      << tunnel.serverPlug->Log();
  EXPECT_TRUE(local.AwaitReady().empty());
}

INSTANTIATE_TEST_SUITE_P(Logins, DirectRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& refusal) { return std::to_string(refusal.param.code); });

TEST_F(RelayRefusals, ASecondLocalClientIsRefusedWhileTheFirstGoesOn) {
  const TTunnel tunnel = BuildTunnel(TAccess::Gateway);
  ASSERT_FALSE(HasFatalFailure());
  TPlug& clientPlug = *tunnel.clientPlugs[0];
  TStandIn& first = StartStreamingClient(clientPlug);
  ASSERT_TRUE(WaitForAnswers(first, 8)) << first.Log();

  TPlainClient second(clientPlug.Project().clientListenPort);
  ASSERT_TRUE(second.Connected());
  EXPECT_TRUE(ToolTests::WaitForEnd(second.Socket(), kStartMs)) << "the second local client was not closed";
  EXPECT_TRUE(clientPlug.WaitForLog("mais de um cliente na porta " +
                                    std::to_string(clientPlug.Project().clientListenPort)))
      << clientPlug.Log();

  ASSERT_TRUE(WaitForAnswers(first, AnswersOf(first) + 8)) << first.Log();
  first.Signal(SIGTERM);
  EXPECT_EQ(FinishLocalClient(first), 0) << first.Log();
  EXPECT_EQ(CountOf(clientPlug.Log(), BuildLine(clientPlug)), 1u) << "the client plug restarted\n"
                                                                  << clientPlug.Log();
}

// A direct server plug serves one client plug at a time: a second one is turned away before its
// local client hears of the target, and the first tunnel goes on.
TEST_F(RelayRefusals, ASecondClientPlugAtADirectServerPlugIsRefusedWhileTheFirstGoesOn) {
  const TTunnel tunnel = BuildTunnel(TAccess::Direct);
  ASSERT_FALSE(HasFatalFailure());
  TStandIn& first = StartStreamingClient(*tunnel.clientPlugs[0]);
  ASSERT_TRUE(WaitForAnswers(first, 8)) << first.Log();

  TPlug& second = AddPlug("secondClientPlug", ClientProject(TAccess::Direct));
  StartClientPlug(second);
  ASSERT_FALSE(HasFatalFailure());
  TPlainClient local(second.Project().clientListenPort);
  EXPECT_TRUE(local.AwaitReady().empty()) << "the second client plug was let through\n"
                                          << tunnel.serverPlug->Log();
  EXPECT_TRUE(second.WaitForLog(CodeText(55232))) << second.Log();

  ASSERT_TRUE(WaitForAnswers(first, AnswersOf(first) + 8)) << first.Log();
  EXPECT_EQ(CountOf(tunnel.serverPlug->Log(), BuildLine(*tunnel.serverPlug)), 1u)
      << "the server plug restarted\n"
      << tunnel.serverPlug->Log();
  first.Signal(SIGTERM);
  EXPECT_EQ(FinishLocalClient(first), 0) << first.Log();
}

}  // namespace
}  // namespace E2E
