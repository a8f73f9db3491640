// The start-up calls of the tunnel inside one plug, with the partners played on loopback: what a
// client plug sends to the gateway or the server plug and how it takes their answers; how a server
// plug registers with the gateway and checks a client plug's credentials; what a refusal costs in
// each mode (a client plug restarts; through the gateway a server plug drops only that pair; a
// direct server plug only answers); and that a direct server plug serves one client plug at a time,
// relaying only once that one's own check succeeded.
#include <gtest/gtest.h>

#include <cstring>

#include "Sources/cfProjectInfo.h"
#include "Sources/lkK3vLink.h"
#include "Sources/lkLinkMan.h"
#include "Sources/mdPlugHooks.h"
#include "Support/suScramble.h"
#include "plugKit.h"

namespace plugtest {
namespace {

class HandshakeTest : public PlugTest {
 protected:
  static TPeerPack PlugAuth(int32_t transactionId, const std::string& name, const std::string& secret) {
    TPeerPack call = Call("plug2PlugAuth", transactionId);
    std::memset(call.header.params, 0, sizeof call.header.params);
    Marshall out(call.header.params, static_cast<int32_t>(PACK_PARAMS_SIZE));
    out.PutString(ScrambleText(name).c_str());
    out.PutString(ScrambleText(secret).c_str());
    return call;
  }
  // A failed start-up: the code shown, the plug stopped and its restart due after delay.
  void ExpectRestart(int32_t code, uint32_t delay) {
    EXPECT_TRUE(PumpUntil([&] { return window->lastError == code && window->restartTimer->Enabled(); }))
        << "error " << window->lastError << "\n"
        << PlugLog();
    EXPECT_EQ(window->restartTimer->Interval(), delay);
    EXPECT_TRUE(LinkMan().Pairs().empty());
  }
  // A server plug through the gateway whose waiting gateway link registered (connection index).
  TPeerConnection& WaitingGatewayLink(size_t index) {
    EXPECT_TRUE(PumpUntil([&] { return gateway->Connection(index) != nullptr; }));
    EXPECT_TRUE(WaitForCall(*gateway->Connection(index), "k3vServerAuth"));
    return *gateway->Connection(index);
  }
};

// ---- Client plug through the gateway ----

struct TClientCase {
  const char* what;
  int32_t greetingType;
  int32_t clientConnectResult;
  int32_t plugAuthRet;
  int32_t shown;  // the error shown; 0: the tunnel stands
};
const TClientCase kClientCases[] = {
    {"a gateway of another type", 47, 0, 0, LK_INVALID_GATEWAY},
    {"no server plug for the application", 48, -3, 0, -3},
    {"a wrong password", 48, 0, 55244, 55244},
    {"an unknown user", 48, 0, 55243, 55243},
    {"accepted", 48, 0, 0, 0},
};

class ClientThroughGateway : public HandshakeTest, public testing::WithParamInterface<TClientCase> {};

TEST_P(ClientThroughGateway, TheGatewayIsCheckedAndTheServerPlugsAnswerDecides) {
  const TClientCase& c = GetParam();
  gatewayScript->greet = false;
  gatewayScript->clientConnectResult = c.clientConnectResult;
  gatewayScript->clientConnectText = "no server plug";
  gatewayScript->plugAuthRet = c.plugAuthRet;
  StartPlug();
  Configure(TMode::ClientGateway);
  const std::unique_ptr<TPeerConnection> local = ConnectLocal();
  ASSERT_TRUE(PumpUntil([&] { return gateway->Connection(0) != nullptr; }));
  TPeerConnection& far = *gateway->Connection(0);
  ASSERT_TRUE(far.Greet(c.greetingType, 1000));
  if (c.shown == LK_INVALID_GATEWAY) {
    ExpectRestart(c.shown, RESTART_LOST_MS);
    for (const TPeerPack& pack : far.Received()) EXPECT_FALSE(IsCall(pack.header, "k3vClientConnect"));
    return;
  }
  const std::optional<TPeerPack> connect = WaitForCall(far, "k3vClientConnect");
  ASSERT_TRUE(connect);
  EXPECT_EQ(Values(connect->header), (std::vector<std::string>{"S:app1"}));
  if (c.clientConnectResult != 0) {
    ExpectRestart(c.shown, RESTART_LOST_MS);
    EXPECT_EQ(plugHooks->StatusText(), "no server plug");  // a negative code shows the gateway's text
    return;
  }
  const std::optional<TPeerPack> auth = WaitForCall(far, "plug2PlugAuth");
  ASSERT_TRUE(auth);
  EXPECT_EQ(Values(auth->header),
            (std::vector<std::string>{"S:" + ScrambleText(user), "S:" + ScrambleText(password)}));
  if (c.shown != 0) {
    ExpectRestart(c.shown, RESTART_LOST_MS);
    EXPECT_TRUE(PumpUntil([&] { return local->Ended(); }));  // the stop lets the local client go
    return;
  }
  // The local client learns the target's type and version from the gateway's answer.
  const std::optional<TPeerPack> ready = WaitForCall(*local, "signalServerReady_");
  ASSERT_TRUE(ready);
  EXPECT_EQ(Values(ready->header), (std::vector<std::string>{"i:10", "i:1203", "i:1"}));
  EXPECT_EQ(window->lastError, 0);
  EXPECT_FALSE(window->restartTimer->Enabled());
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientThroughGateway, testing::ValuesIn(kClientCases),
                         [](const auto& param) { return std::to_string(param.index); });

TEST_F(HandshakeTest, ADirectClientPlugThatIsRefusedRestarts) {
  gatewayScript->plugAuthRet = 55244;  // the server plug's answer
  StartPlug();
  Configure(TMode::ClientDirect);
  const std::unique_ptr<TPeerConnection> local = ConnectLocal();
  ASSERT_TRUE(PumpUntil([&] { return serverPlug->Connection(0) != nullptr; }));
  ASSERT_TRUE(WaitForCall(*serverPlug->Connection(0), "plug2PlugAuth"));
  ExpectRestart(55244, RESTART_LOST_MS);
}

// ---- Server plug through the gateway ----

TEST_F(HandshakeTest, AServerPlugRegistersWithWhatTheGatewayNeedsToPairIt) {
  StartPlug();
  Configure(TMode::ServerGateway);
  TPeerConnection& waiting = WaitingGatewayLink(0);
  const std::optional<TPeerPack> registration = WaitForCall(waiting, "k3vServerAuth");
  const std::vector<std::string> values = Values(registration->header);
  ASSERT_EQ(values.size(), 6u);
  EXPECT_EQ(values[0], "S:app1");
  EXPECT_EQ(values[1], "S:" + Project().Record().macAddress);
  EXPECT_EQ(values[2], "i:10");  // the target's greeting
  EXPECT_EQ(values[3], "i:1203");
  EXPECT_EQ(values[4], "S:127.0.0.1");
  EXPECT_NE(values[5], "S:127.0.0.1");  // this machine's address is no loopback address
  // Registered, it waits without a restart and without a second pair.
  EXPECT_FALSE(window->restartTimer->Enabled());
  EXPECT_EQ(LinkMan().Pairs().size(), 1u);
}

TEST_F(HandshakeTest, AGatewayOfAnotherVersionStopsAServerPlug) {
  gatewayScript->greet = false;
  StartPlug();
  Configure(TMode::ServerGateway);
  ASSERT_TRUE(PumpUntil([&] { return gateway->Connection(0) != nullptr; }));
  ASSERT_TRUE(gateway->Connection(0)->Greet(48, 2000));
  ExpectRestart(LK_GATEWAY_VERSION, RESTART_LOST_MS);
}

struct TCheckCase {
  const char* what;
  std::string name;
  std::string secret;
  int32_t result;
};
class ServerThroughGateway : public HandshakeTest, public testing::WithParamInterface<TCheckCase> {};

TEST_P(ServerThroughGateway, AClientPlugsCheckIsAnsweredAndARefusalCostsOnlyItsPair) {
  const TCheckCase& c = GetParam();
  StartPlug();
  Configure(TMode::ServerGateway);
  // A first client plug's tunnel that must go on whatever happens to the second.
  TPeerConnection& first = WaitingGatewayLink(0);
  ASSERT_TRUE(first.Send(PlugAuth(-2, user, password)));
  ASSERT_TRUE(WaitForCall(first, "plug2PlugAuth_"));
  TPeerConnection& second = WaitingGatewayLink(1);
  ASSERT_TRUE(second.Send(PlugAuth(-7, c.name, c.secret)));
  const std::optional<TPeerPack> answer = WaitForCall(second, "plug2PlugAuth_");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->header.transaction_id, -7);  // the client plug's call finds its answer by it
  EXPECT_EQ(answer->header.ret, c.result);
  EXPECT_EQ(Values(answer->header), (std::vector<std::string>{"i:" + std::to_string(c.result)}));
  // Whatever the check gave, the next client plug finds a waiting pair.
  (void)WaitingGatewayLink(2);
  if (c.result != 0) {
    EXPECT_TRUE(PumpUntil([&] { return second.Ended(); })) << "the refused pair stays";
    EXPECT_NE(PlugLog().find("[ " + c.name + " ] n\xe3o habilitado para acesso"), std::string::npos);
  }
  EXPECT_FALSE(window->restartTimer->Enabled());
  EXPECT_EQ(window->lastError, 0);
  ASSERT_TRUE(first.Send(Call("stillThere", 9)));
  EXPECT_TRUE(WaitForCall(*target->Connection(0), "stillThere"));
  EXPECT_TRUE(WaitForCall(first, "stillThere_"));  // the target's echo
}

const TCheckCase kChecks[] = {
    {"known user, right password", "User1", "secret", 0},
    {"known user, wrong password", "User1", "wrong", 55244},
    {"unknown user", "nobody", "secret", 55243},
};
INSTANTIATE_TEST_SUITE_P(Cases, ServerThroughGateway, testing::ValuesIn(kChecks),
                         [](const auto& param) { return std::to_string(param.index); });

// ---- Direct server plug ----

TEST_F(HandshakeTest, ADirectServerPlugServesOneClientPlugAndRelaysOnlyAfterItsOwnCheck) {
  StartPlug();
  Configure(TMode::ServerDirect);
  ASSERT_TRUE(PumpUntil([&] { return target->Connection(0) != nullptr; }));
  TPeerConnection& tgt = *target->Connection(0);
  const std::unique_ptr<TPeerConnection> clientPlug = ConnectLocal();
  const std::optional<TPeerPack> ready = WaitForCall(*clientPlug, "signalServerReady_");
  ASSERT_TRUE(ready);
  EXPECT_EQ(Values(ready->header), (std::vector<std::string>{"i:10", "i:1203", "i:1"}));
  // A second client plug while the first one is bound is let go; the first goes on.
  const std::unique_ptr<TPeerConnection> intruder = ConnectLocal();
  ASSERT_TRUE(PumpUntil([&] { return intruder->Ended(); }));
  // Before its check, a client plug's packs reach nobody; a refusal is only answered.
  ASSERT_TRUE(clientPlug->Send(Call("beforeCheck", 3)));
  ASSERT_TRUE(clientPlug->Send(PlugAuth(-3, user, "wrong")));
  std::optional<TPeerPack> answer = WaitForCall(*clientPlug, "plug2PlugAuth");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->header.ret, 55244);  // under the name it came with
  EXPECT_FALSE(window->restartTimer->Enabled());
  EXPECT_FALSE(clientPlug->Ended());
  ASSERT_TRUE(clientPlug->Send(PlugAuth(-4, user, password)));
  ASSERT_TRUE(PumpUntil([&] {
    for (const TPeerPack& pack : clientPlug->Received())
      if (pack.header.transaction_id == -4) return pack.header.ret == 0;
    return false;
  }));
  ASSERT_TRUE(clientPlug->Send(Call("afterCheck", 5)));
  ASSERT_TRUE(WaitForCall(tgt, "afterCheck"));
  for (const TPeerPack& pack : tgt.Received()) EXPECT_FALSE(IsCall(pack.header, "beforeCheck"));
}

}  // namespace
}  // namespace plugtest
