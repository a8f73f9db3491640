// The restart policy inside one plug on the manual clock: each cause of a stop with its code and
// delay, the plug built again exactly when the delay has passed; what does not restart (a pair of a
// server plug through the gateway that goes while others stay, a connection that is not the bound
// one); the keep-alive on the waiting gateway link, which never restarts a plug whose waiting pair
// is still being made and makes one when none is left; the traffic indicator's fall after 5 s.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Sources/cfProjectInfo.h"
#include "Sources/lkK3vLink.h"
#include "Sources/lkLinkMan.h"
#include "Sources/mdPlugHooks.h"
#include "Support/suScramble.h"
#include "Support/suWindowMessages.h"
#include "plugKit.h"
#include "tests/reservedPort.h"

namespace plugtest {
namespace {

class RestartTest : public PlugTest {
 public:
  static TPeerPack PlugAuth(int32_t transactionId) {
    TPeerPack call = Call("plug2PlugAuth", transactionId);
    std::memset(call.header.params, 0, sizeof call.header.params);
    Marshall out(call.header.params, static_cast<int32_t>(PACK_PARAMS_SIZE));
    out.PutString(ScrambleText("User1").c_str());
    out.PutString(ScrambleText("secret").c_str());
    return call;
  }
  // The tunnel of the mode, standing; the connections of its partners.
  struct TTunnel {
    std::unique_ptr<TPeerConnection> local;  // local client, or a direct server plug's client plug
    TPeerConnection* gatewayLink = nullptr;
    TPeerConnection* targetLink = nullptr;
    TPeerConnection* serverPlugLink = nullptr;
  };
  TTunnel Build(TMode mode) {
    TTunnel tunnel;
    StartPlug();
    Configure(mode);
    if (mode == TMode::ClientGateway || mode == TMode::ClientDirect) {
      tunnel.local = ConnectLocal();
      EXPECT_TRUE(WaitForCall(*tunnel.local, "signalServerReady_")) << PlugLog();
      tunnel.gatewayLink = gateway != nullptr ? gateway->Connection(0) : nullptr;
      tunnel.serverPlugLink = serverPlug != nullptr ? serverPlug->Connection(0) : nullptr;
    } else if (mode == TMode::ServerGateway) {
      EXPECT_TRUE(PumpUntil([&] { return gateway->Connection(0) != nullptr; }));
      tunnel.gatewayLink = gateway->Connection(0);
      tunnel.targetLink = target->Connection(0);
      EXPECT_TRUE(WaitForCall(*tunnel.gatewayLink, "k3vServerAuth"));
    } else {
      EXPECT_TRUE(PumpUntil([&] { return target->Connection(0) != nullptr; }));
      tunnel.targetLink = target->Connection(0);
      tunnel.local = ConnectLocal();
      EXPECT_TRUE(WaitForCall(*tunnel.local, "signalServerReady_"));
    }
    return tunnel;
  }

 protected:
  // The plug stopped for a cause: the code shown (0: the error stays as it was), the restart due
  // after delay. It is built again once the delay has passed on the plug's clock, not before. The
  // count starts inside the stop, before its links end (each link's end pauses 200 ms on the
  // plug's clock, at most two of them here). A cause that would stay is ended by endCause once the
  // restart is due, so that the plug built again stands.
  void ExpectRestartAfter(int32_t code, uint32_t delay, const std::function<void()>& endCause = {}) {
    constexpr uint32_t kStopPause = 400;
    ASSERT_TRUE(PumpUntil([&] { return window->restartTimer->Enabled() && LinkMan().Pairs().empty(); }))
        << PlugLog();
    EXPECT_EQ(window->lastError, code);
    EXPECT_EQ(window->restartTimer->Interval(), delay);
    if (endCause) endCause();
    Advance(delay - kStopPause - 1);
    EXPECT_TRUE(LinkMan().Pairs().empty()) << "built again before its delay";
    Advance(kStopPause + 1);
    EXPECT_TRUE(PumpUntil([&] { return !LinkMan().Pairs().empty(); })) << "not built again after its delay";
    EXPECT_EQ(window->lastError, 0);  // the restart clears the shown error
    EXPECT_FALSE(window->restartTimer->Enabled());
  }
};

struct TCause {
  const char* what;
  TMode mode;
  std::function<void(RestartTest::TTunnel&)> cause;
  int32_t code;
  uint32_t delay;
};

class RestartCauses : public RestartTest, public testing::WithParamInterface<TCause> {};

TEST_P(RestartCauses, EachCauseRestartsAfterItsDelayWithItsCode) {
  TTunnel tunnel = Build(GetParam().mode);
  ASSERT_FALSE(HasFailure());
  GetParam().cause(tunnel);
  ExpectRestartAfter(GetParam().code, GetParam().delay);
}

const TCause kCauses[] = {
    {"the local client closes", TMode::ClientGateway, [](auto& t) { t.local->Close(); }, 0, 2000},
    {"the gateway is lost", TMode::ClientGateway, [](auto& t) { t.gatewayLink->Close(); }, 55230, 10000},
    {"the server plug is lost", TMode::ClientDirect, [](auto& t) { t.serverPlugLink->Close(); }, 55232,
     10000},
    {"the target is lost (gateway)", TMode::ServerGateway, [](auto& t) { t.targetLink->Close(); }, 55231,
     10000},
    {"the target is lost (direct)", TMode::ServerDirect, [](auto& t) { t.targetLink->Close(); }, 55231,
     10000},
    {"the last pair goes", TMode::ServerGateway, [](auto& t) { t.gatewayLink->Close(); }, 55230, 15000},
    {"the client plug closes", TMode::ServerDirect, [](auto& t) { t.local->Close(); }, 0, 2000},
};
INSTANTIATE_TEST_SUITE_P(Causes, RestartCauses, testing::ValuesIn(kCauses),
                         [](const auto& param) { return std::to_string(param.index); });

TEST_F(RestartTest, AGatewayThatCannotBeReachedAfterTheTargetIsReadyRestartsAfter30Seconds) {
  StartPlug();
  Configure(TMode::ServerGateway);
  // The plug built with the good host is done with its target's greeting before the host changes:
  // a greeting handled later, inside the stop below, would fail and restart the plug by itself.
  ASSERT_TRUE(PumpUntil([&] { return gateway->Connection(0) != nullptr; }));
  // A host that the library cannot take: the gateway link's connect fails at once.
  Project().Record().k3vUrl = std::string(200, 'h');
  (void)Platform::PostMessage(window->Handle(), WindowMessages::WMS_PLUG_STOP, 0, 0);
  (void)Platform::PostMessage(window->Handle(), WindowMessages::WMS_PLUG_CHECK_ENABLED, 0, 0);
  ExpectRestartAfter(LM_BAD_ADDRESS, 30000, [&] { Project().Record().k3vUrl = "127.0.0.1"; });
}

TEST_F(RestartTest, ThroughTheGatewayAServerPlugLosesOnlyThePairOfTheClientPlugThatWent) {
  TTunnel tunnel = Build(TMode::ServerGateway);
  ASSERT_TRUE(tunnel.gatewayLink->Send(PlugAuth(-2)));
  ASSERT_TRUE(WaitForCall(*tunnel.gatewayLink, "plug2PlugAuth_"));
  ASSERT_TRUE(PumpUntil([&] { return gateway->Connection(1) != nullptr; }));
  ASSERT_TRUE(WaitForCall(*gateway->Connection(1), "k3vServerAuth"));
  ASSERT_EQ(LinkMan().Pairs().size(), 2u);
  tunnel.gatewayLink->Close();
  ASSERT_TRUE(PumpUntil([&] { return LinkMan().Pairs().size() == 1u && tunnel.targetLink->Ended(); }));
  EXPECT_FALSE(window->restartTimer->Enabled());
  EXPECT_EQ(window->lastError, 0);
  EXPECT_FALSE(gateway->Connection(1)->Ended());  // the waiting pair stays
}

TEST_F(RestartTest, AWaitingGatewayLinkLostDuringItsRegistrationCostsOnlyItsPair) {
  gatewayScript->closeAtServerAuth = 2;  // the gateway drops the next waiting link inside its call
  TTunnel tunnel = Build(TMode::ServerGateway);
  ASSERT_TRUE(tunnel.gatewayLink->Send(PlugAuth(-2)));
  ASSERT_TRUE(
      PumpUntil([&] { return gateway->Connection(1) != nullptr && gateway->Connection(1)->Ended(); }));
  ASSERT_TRUE(PumpUntil([&] { return LinkMan().Pairs().size() < 2u; }));
  // Its pair goes, and nothing else follows: the tunnel that stands is not restarted.
  EXPECT_FALSE(
      PumpUntil([&] { return window->restartTimer->Enabled() || LinkMan().Pairs().size() != 1u; }, 200))
      << PlugLog();
  EXPECT_EQ(window->lastError, 0);
  EXPECT_FALSE(tunnel.gatewayLink->Ended());
  EXPECT_FALSE(tunnel.targetLink->Ended());
}

TEST_F(RestartTest, OnlyTheBoundConnectionsEndRestartsTheClientPlug) {
  TTunnel tunnel = Build(TMode::ClientGateway);
  const std::unique_ptr<TPeerConnection> second = ConnectLocal();
  ASSERT_TRUE(PumpUntil([&] { return second->Ended(); }));  // refused: the first goes on
  ASSERT_TRUE(tunnel.local->Send(Call("stillRelayed", 3)));
  ASSERT_TRUE(WaitForCall(*tunnel.gatewayLink, "stillRelayed"));
  EXPECT_FALSE(window->restartTimer->Enabled());
  EXPECT_EQ(LinkMan().Pairs().size(), 1u);
}

// ---- Keep-alive ----

TEST_F(RestartTest, TheKeepAliveGoesToTheWaitingGatewayLinkEvery30Seconds) {
  TTunnel tunnel = Build(TMode::ServerGateway);
  Advance(29999);
  EXPECT_FALSE(PumpUntil([&] { return tunnel.gatewayLink->ReceivedCount() > 1; }, 50));
  Advance(1);
  const std::optional<TPeerPack> call = WaitForCall(*tunnel.gatewayLink, "k3vKeepAlive");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->header.priority, 3);
  EXPECT_FALSE(window->restartTimer->Enabled());
  // A keep-alive the gateway refuses stops the plug and restarts it, without an error shown.
  gatewayScript->keepAliveRet = 20002;
  Advance(30000);
  ExpectRestartAfter(0, 10000);
}

TEST_F(RestartTest, TheKeepAliveWaitsForAWaitingPairOnItsWayAndMakesOneWhenNoneIsLeft) {
  gatewayScript->greet = false;  // the waiting gateway link stays on its way until greeted
  StartPlug();
  Configure(TMode::ServerGateway);
  ASSERT_TRUE(PumpUntil([&] { return gateway->Connection(0) != nullptr; }));
  Advance(30000);
  (void)Platform::ProcessMessages();
  EXPECT_FALSE(window->restartTimer->Enabled()) << "restarted while its waiting pair was being made";
  EXPECT_EQ(gateway->ConnectionCount(), 1u);
  // Greeted, registered and taken by a client plug; then the next waiting pair goes.
  TPeerConnection& first = *gateway->Connection(0);
  gatewayScript->greet = true;
  ASSERT_TRUE(first.Greet(48, 1000));
  ASSERT_TRUE(WaitForCall(first, "k3vServerAuth"));
  ASSERT_TRUE(first.Send(PlugAuth(-2)));
  ASSERT_TRUE(PumpUntil([&] { return gateway->Connection(1) != nullptr; }));
  ASSERT_TRUE(WaitForCall(*gateway->Connection(1), "k3vServerAuth"));
  gateway->Connection(1)->Close();
  ASSERT_TRUE(PumpUntil([&] { return LinkMan().Pairs().size() == 1u; }));
  // No waiting pair is left: the keep-alive makes one rather than ending the tunnel that stands.
  Advance(30000);
  EXPECT_TRUE(PumpUntil([&] { return gateway->ConnectionCount() == 3u; }));
  EXPECT_FALSE(window->restartTimer->Enabled());
  EXPECT_FALSE(first.Ended());
}

TEST_F(RestartTest, ADirectServerPlugNeverRunsTheKeepAlive) {
  TTunnel tunnel = Build(TMode::ServerDirect);
  EXPECT_FALSE(window->keepAliveTimer->Enabled());
  const size_t before = tunnel.local->ReceivedCount();
  Advance(60000);
  EXPECT_FALSE(PumpUntil([&] { return tunnel.local->ReceivedCount() > before; }, 50));
}

// ---- Traffic indicator and shown errors ----

TEST_F(RestartTest, TheTrafficIndicatorFallsBack5SecondsAfterItRose) {
  TTunnel tunnel = Build(TMode::ClientGateway);
  ASSERT_TRUE(tunnel.local->Send(Call("traffic", 3)));
  ASSERT_TRUE(WaitForCall(*tunnel.gatewayLink, "traffic"));
  EXPECT_EQ(LinkMan().Activity(), 1);
  Advance(2500);
  ASSERT_TRUE(tunnel.gatewayLink->Send(Call("traffic", 4)));
  ASSERT_TRUE(WaitForCall(*tunnel.local, "traffic"));
  EXPECT_EQ(LinkMan().Activity(), 2);  // a change between 1 and 2 keeps the count
  Advance(2499);
  EXPECT_EQ(LinkMan().Activity(), 2);
  Advance(1);
  EXPECT_TRUE(PumpUntil([&] { return LinkMan().Activity() == 0; }));
}

TEST_F(RestartTest, AnEditWhileTheRestartCountsBuildsOnceAndTheCountGoes) {
  TTunnel tunnel = Build(TMode::ClientGateway);
  ASSERT_FALSE(HasFailure());
  tunnel.local->Close();
  ASSERT_TRUE(PumpUntil([&] { return window->restartTimer->Enabled() && LinkMan().Pairs().empty(); }));
  // A committed field edit builds the plug at once; the restart that was counting has nothing left
  // to do.
  (void)Platform::PostMessage(window->Handle(), WindowMessages::WMS_PLUG_STOP, 0, 0);
  (void)Platform::PostMessage(window->Handle(), WindowMessages::WMS_PLUG_CHECK_ENABLED, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return LinkMan().Pairs().size() == 1u; }));
  EXPECT_FALSE(window->restartTimer->Enabled());
  Advance(2000);
  (void)Platform::ProcessMessages();
  EXPECT_FALSE(PumpUntil([&] { return LinkMan().Pairs().size() != 1u; }, 100)) << PlugLog();
  const std::unique_ptr<TPeerConnection> next = ConnectLocal();
  EXPECT_TRUE(WaitForCall(*next, "signalServerReady_")) << PlugLog();
}

TEST_F(RestartTest, TheFirstErrorStaysShownUntilTheRestartClearsIt) {
  StartPlug();
  // The restart builds a client plug: on a port of its own, not the default one that another run
  // of these tests on the machine may hold.
  Project().Record().clientListenPort = TestSupport::ReservePort();
  for (int32_t code : {55230, 55231}) {
    (void)Platform::PostMessage(window->Handle(), WindowMessages::WMS_PLUG_ERROR, static_cast<uint32_t>(code),
                                0);
  }
  (void)Platform::PostMessage(window->Handle(), WindowMessages::WMS_PLUG_RESTART_TIMER, 10000, 0);
  ASSERT_TRUE(PumpUntil([&] { return window->restartTimer->Enabled(); }));
  EXPECT_EQ(window->lastError, 55230);
  Advance(10000);
  EXPECT_EQ(window->lastError, 0);
}

}  // namespace
}  // namespace plugtest
