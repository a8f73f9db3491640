// The relay inside one plug, in each of its four modes, with the partners played on loopback: once
// the tunnel stands, whole packs (extended data of 0, 5, 65536 and 1048576 bytes) pass both ways
// unchanged and in order, and the traffic indicator says which way they went; before it stands a
// local client's packs go nowhere; a peer's connection report is relayed like any pack while the
// plug's own reports never are.
#include <gtest/gtest.h>

#include <cstring>

#include "Sources/lkK3vLink.h"
#include "Sources/lkLinkMan.h"
#include "Support/suDebugEventLogger.h"
#include "Support/suScramble.h"
#include "plugKit.h"

namespace plugtest {
namespace {

const size_t kSizes[] = {0, 5, 65536, 1048576};

// The tunnel of a mode once it stands: near is the side of the local client (for a server plug
// the client plug's side: its gateway connection or its direct connection), far the other side.
struct TTunnel {
  std::unique_ptr<TPeerConnection> local;
  TPeerConnection* near = nullptr;
  TPeerConnection* far = nullptr;
};

class RelayTest : public PlugTest {
 protected:
  // The client plug's "plug2PlugAuth" as it comes to a server plug.
  static TPeerPack PlugAuth(const std::string& user, const std::string& password) {
    TPeerPack call = Call("plug2PlugAuth", -2);
    std::memset(call.header.params, 0, sizeof call.header.params);
    Marshall out(call.header.params, static_cast<int32_t>(PACK_PARAMS_SIZE));
    out.PutString(ScrambleText(user).c_str());
    out.PutString(ScrambleText(password).c_str());
    return call;
  }

  TTunnel Build(TMode mode) {
    TTunnel tunnel;
    StartPlug();
    Configure(mode);
    switch (mode) {
      case TMode::ClientGateway:
      case TMode::ClientDirect: {
        tunnel.local = ConnectLocal();
        TPeerServer& server = mode == TMode::ClientGateway ? *gateway : *serverPlug;
        EXPECT_TRUE(PumpUntil([&] { return server.Connection(0) != nullptr; }));
        tunnel.near = tunnel.local.get();
        tunnel.far = server.Connection(0);
        EXPECT_TRUE(WaitForCall(*tunnel.local, "signalServerReady_")) << PlugLog();
        break;
      }
      case TMode::ServerGateway: {
        EXPECT_TRUE(PumpUntil([&] { return target->Connection(0) && gateway->Connection(0); }));
        tunnel.near = gateway->Connection(0);
        tunnel.far = target->Connection(0);
        EXPECT_TRUE(WaitForCall(*tunnel.near, "k3vServerAuth"));
        EXPECT_TRUE(tunnel.near->Send(PlugAuth(user, password)));
        EXPECT_TRUE(WaitForCall(*tunnel.near, "plug2PlugAuth_"));
        // The next client plug's waiting pair is made; once it waits, its traffic is over.
        EXPECT_TRUE(PumpUntil([&] { return gateway->Connection(1) != nullptr; }));
        EXPECT_TRUE(WaitForCall(*gateway->Connection(1), "k3vServerAuth"));
        break;
      }
      case TMode::ServerDirect: {
        EXPECT_TRUE(PumpUntil([&] { return target->Connection(0) != nullptr; }));
        tunnel.local = ConnectLocal();
        tunnel.near = tunnel.local.get();
        tunnel.far = target->Connection(0);
        EXPECT_TRUE(WaitForCall(*tunnel.near, "signalServerReady_"));
        EXPECT_TRUE(tunnel.near->Send(PlugAuth(user, password)));
        EXPECT_TRUE(WaitForCall(*tunnel.near, "plug2PlugAuth"));
        break;
      }
    }
    return tunnel;
  }

  // The packs of that name that reached the connection, in order.
  static std::vector<TPeerPack> Named(const TPeerConnection& connection, const char* name) {
    std::vector<TPeerPack> packs;
    for (const TPeerPack& pack : connection.Received())
      if (IsCall(pack.header, name)) packs.push_back(pack);
    return packs;
  }
};

struct TModeCase {
  const char* what;
  TMode mode;
  int32_t towardRemote;  // the activity after a pack of the near side
  int32_t towardLocal;   // after a pack of the far side
};
const TModeCase kModes[] = {
    {"client plug through the gateway", TMode::ClientGateway, 1, 2},
    {"client plug, direct", TMode::ClientDirect, 2, 2},
    {"server plug through the gateway", TMode::ServerGateway, 1, 1},
    {"server plug, direct", TMode::ServerDirect, 1, 1},
};

class RelayModes : public RelayTest, public testing::WithParamInterface<TModeCase> {};

TEST_P(RelayModes, WholePacksPassBothWaysUnchangedAndInOrder) {
  targetScript = QuietScript();
  const TTunnel tunnel = Build(GetParam().mode);
  ASSERT_FALSE(HasFailure());
  std::vector<TPeerPack> sentOut;
  std::vector<TPeerPack> sentBack;
  int32_t id = 100;
  for (size_t size : kSizes) {
    sentOut.push_back(Call("relayOut", id, Pattern(id, size), id));
    ASSERT_TRUE(tunnel.near->Send(sentOut.back()));
    ASSERT_TRUE(PumpUntil([&] { return Named(*tunnel.far, "relayOut").size() == sentOut.size(); }));
    EXPECT_EQ(LinkMan().Activity(), GetParam().towardRemote) << size;
    ++id;
    sentBack.push_back(Call("relayBack", id, Pattern(id, size), id));
    ASSERT_TRUE(tunnel.far->Send(sentBack.back()));
    ASSERT_TRUE(PumpUntil([&] { return Named(*tunnel.near, "relayBack").size() == sentBack.size(); }));
    EXPECT_EQ(LinkMan().Activity(), GetParam().towardLocal) << size;
    ++id;
  }
  // A burst in both directions at once keeps each direction's order.
  for (int i = 0; i < 50; ++i, ++id) {
    sentOut.push_back(Call("relayOut", id, Pattern(id, static_cast<size_t>(i % 7)), id));
    sentBack.push_back(Call("relayBack", -id, Pattern(-id, static_cast<size_t>(i % 5)), id));
    ASSERT_TRUE(tunnel.near->Send(sentOut.back()));
    ASSERT_TRUE(tunnel.far->Send(sentBack.back()));
  }
  ASSERT_TRUE(PumpUntil([&] {
    return Named(*tunnel.far, "relayOut").size() == sentOut.size() &&
           Named(*tunnel.near, "relayBack").size() == sentBack.size();
  }));
  const std::vector<TPeerPack> out = Named(*tunnel.far, "relayOut");
  const std::vector<TPeerPack> back = Named(*tunnel.near, "relayBack");
  for (size_t i = 0; i < sentOut.size(); ++i) EXPECT_TRUE(SameBytes(out[i], sentOut[i])) << "out " << i;
  for (size_t i = 0; i < sentBack.size(); ++i) EXPECT_TRUE(SameBytes(back[i], sentBack[i])) << "back " << i;
}

INSTANTIATE_TEST_SUITE_P(Modes, RelayModes, testing::ValuesIn(kModes),
                         [](const auto& param) { return std::to_string(param.index); });

TEST_F(RelayTest, ALocalClientsPacksBeforeTheTunnelStandsGoNowhere) {
  gatewayScript->greet = false;  // the gateway greets only when the test says so
  StartPlug();
  Configure(TMode::ClientGateway);
  const std::unique_ptr<TPeerConnection> local = ConnectLocal();
  ASSERT_TRUE(PumpUntil([&] { return gateway->Connection(0) != nullptr; }));
  TPeerConnection& far = *gateway->Connection(0);
  window->logger->SetKindEnabled(LogKind::TRACE, true);  // the link's line of each message
  ASSERT_TRUE(local->Send(Call("tooEarly", 7, Pattern(7, 100))));
  ASSERT_TRUE(PumpUntil([&] { return PlugLog().find("Plug client RPC: tooEarly") != std::string::npos; }));
  const TK3vLink* link = LinkMan().FindLinkByClient(1);
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(far.Greet(48, 1000));
  ASSERT_TRUE(WaitForCall(*local, "signalServerReady_"));
  ASSERT_TRUE(local->Send(Call("inTime", 8)));
  ASSERT_TRUE(WaitForCall(far, "inTime"));
  EXPECT_TRUE(Named(far, "tooEarly").empty());
  // The transient mark of a local pack never stays on the link.
  EXPECT_EQ(link->Role(), ROLE_CLI_GATEWAY);
}

TEST_F(RelayTest, APeersConnectionReportIsRelayedButThePlugsOwnReportsNeverAre) {
  const TTunnel tunnel = Build(TMode::ClientGateway);
  ASSERT_FALSE(HasFailure());
  TPeerPack report;
  InitPackHeader(report.header, 55, sctConnectionStateReport, 0);
  SetSocketState(report.header, SS_IDLE);
  ASSERT_TRUE(tunnel.far->Send(report));
  ASSERT_TRUE(PumpUntil([&] {
    for (const TPeerPack& pack : tunnel.near->Received())
      if (pack.header.command == sctConnectionStateReport) return true;
    return false;
  }));
  // The gateway goes: the plug's library reports the loss, the plug stops and the local client is
  // let go, without a report of the plug's connection in its stream.
  const size_t before = tunnel.near->ReceivedCount();
  tunnel.far->Close();
  ASSERT_TRUE(PumpUntil([&] { return tunnel.near->Ended(); }));
  const std::vector<TPeerPack> after = tunnel.near->Received();
  for (size_t i = before; i < after.size(); ++i) EXPECT_NE(after[i].header.command, sctConnectionStateReport);
  EXPECT_EQ(window->lastError, LM_LOST_GATEWAY);
}

}  // namespace
}  // namespace plugtest
