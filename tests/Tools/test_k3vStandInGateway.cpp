// The stand-in gateway, met by the real transport library as the plugs hold it (register, keep-alive,
// connect, the credentials passed on and the answer passed back, relay both ways with extended
// data, a second pair, peers that close), and by plain sockets (the greeting's bytes, headers
// relayed byte for byte, a peer that stops reading holds up only its own pair).
#include <gtest/gtest.h>

#include <future>

#include "support_toolPeers.h"

namespace {

using ToolTests::Call;
using ToolTests::Pattern;
using ToolTests::TLibraryLink;
using ToolTests::TPlainPack;
using ToolTests::TPlainPlug;
using ToolTests::TSeenPack;
using ToolTests::Values;

using TStrings = std::vector<std::string>;

// No extended data, a few bytes, 64 KiB and 1 MiB. ExpectRelayed adds the index in this list to
// its first transaction id.
const std::vector<size_t> kSizes = {0, 5, 65536, 1 << 20};

class StandInGateway : public testing::Test {
 protected:
  // Each test gets a gateway process of its own, so connection numbers in its log start afresh.
  // Derived fixtures pass extra command-line options through args.
  explicit StandInGateway(std::vector<std::string> args = {})
      : gateway("k3vStandInGateway", std::move(args)) {}
  // Runs after the test body, so the links held there are already released. The gateway must still
  // be alive and end with status 0 when asked to stop.
  void TearDown() override { EXPECT_EQ(gateway.Stop(), 0) << gateway.Log(); }

  // A server plug's gateway link, greeted and registered under app.
  std::unique_ptr<TLibraryLink> ServerPlug(const std::string& app) {
    auto link = std::make_unique<TLibraryLink>();
    EXPECT_EQ(link->ConnectAndAwaitGreeting(gateway.Port()), (TStrings{"i:48", "i:1000", "i:0"}));
    // The two numbers sent here, 10 and 1203, are the ones a client plug later receives in its
    // k3vClientConnect answer; ReservedClientPlug checks that.
    const TLibraryLink::TAnswer answer = link->Call("k3vServerAuth", [&](Marshall& m) {
      m.PutString(app.c_str());
      m.PutString("02-00-00-00-00-01");
      m.PutInt(10);
      m.PutInt(1203);
      m.PutString("127.0.0.1");
      m.PutString("10.0.0.2");
    });
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.header.ret, 0);
    EXPECT_EQ(Values(answer.header), (TStrings{"i:0", "S:registered"}));
    return link;
  }
  // A client plug's link, greeted; the values of its k3vClientConnect answer.
  std::unique_ptr<TLibraryLink> ClientPlug(const std::string& app, TStrings& values) {
    // The answer's values are handed back unchecked, because some tests expect a server plug and
    // others a refusal. In both cases the call itself succeeds with ret 0; the outcome is in the
    // first value, 0 or -1.
    auto link = std::make_unique<TLibraryLink>();
    EXPECT_EQ(link->ConnectAndAwaitGreeting(gateway.Port()), (TStrings{"i:48", "i:1000", "i:0"}));
    const TLibraryLink::TAnswer answer =
        link->Call("k3vClientConnect", [&](Marshall& m) { m.PutString(app.c_str()); });
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.header.ret, 0);
    values = Values(answer.header);
    return link;
  }
  std::unique_ptr<TLibraryLink> ReservedClientPlug(const std::string& app) {
    TStrings values;
    auto link = ClientPlug(app, values);
    EXPECT_EQ(values, (TStrings{"i:0", "S:server plug found", "i:10", "i:1203"}));
    return link;
  }
  // The client plug's "plug2PlugAuth" reaches the server plug unchanged; the server plug answers
  // with result; the client plug's call returns the answer's result.
  static void Authenticate(TLibraryLink& client, TLibraryLink& server, int32_t result) {
    // The client's call blocks until the server plug has answered, so it runs on a second thread
    // while this one plays the server plug. If an ASSERT below returns early, the future's
    // destructor still waits for that call to end, so the references it captured stay valid.
    auto call = std::async(std::launch::async, [&] {
      return client.Call("plug2PlugAuth", [](Marshall& m) {
        m.PutString("u$er");
        m.PutString("pa$$");
      });
    });
    const std::vector<TSeenPack> seen =
        server.WaitForPacks(1, [](const TSeenPack& p) { return PackName(p.header) == "plug2PlugAuth"; });
    ASSERT_EQ(seen.size(), 1u);
    const DataPack& request = seen.front().header;
    EXPECT_EQ(Values(request), (TStrings{"S:u$er", "S:pa$$"}));
    EXPECT_LT(request.transaction_id, -1) << "the plug's own transaction id";
    // Starting from a copy keeps the transaction id, by which the client's waiting call recognises
    // its answer. The name and result are then replaced, and the parameters cleared so that the
    // credentials do not travel back behind the single int.
    DataPack reply = request;
    SetReplyName(reply);
    reply.ret = result;
    std::memset(reply.params, 0, sizeof reply.params);
    Marshall m(reply.params, PACK_PARAMS_SIZE);
    m.PutInt(result);
    ASSERT_EQ(server.Send(reply), 0);
    const TLibraryLink::TAnswer answer = call.get();
    // Two different results: answer.result says whether the exchange worked, header.ret carries
    // the server plug's verdict. A refusal with 55244 therefore still has answer.result 0.
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.header.ret, result);
    EXPECT_EQ(PackName(answer.header), "plug2PlugAuth_");
  }
  // Packs of each size from one side arrive at the other, in order, with their extended data.
  static void ExpectRelayed(TLibraryLink& from, TLibraryLink& to, const char* name, int32_t firstId) {
    // Everything is sent before anything is checked, so the order of arrival is tested too. With
    // firstId 100 the packs have ids 100 to 103, and each id is also the seed of its pattern, so
    // mixed-up data would show.
    for (size_t i = 0; i < kSizes.size(); ++i) {
      const int32_t id = firstId + static_cast<int32_t>(i);
      ASSERT_EQ(from.Send(Call(name, id, kSizes[i], 2), Pattern(id, kSizes[i])), 0);
    }
    // Selecting by name keeps the packs of the authentication and of other relays out of the
    // count. Calls on the same receiving link should therefore use different names.
    const std::vector<TSeenPack> got =
        to.WaitForPacks(kSizes.size(), [&](const TSeenPack& p) { return PackName(p.header) == name; });
    ASSERT_EQ(got.size(), kSizes.size()) << name;
    for (size_t i = 0; i < kSizes.size(); ++i) {
      const int32_t id = firstId + static_cast<int32_t>(i);
      EXPECT_EQ(got[i].header.transaction_id, id) << name << " #" << i;
      EXPECT_EQ(got[i].header.priority, 2);
      EXPECT_TRUE(got[i].ext == Pattern(id, kSizes[i])) << name << " #" << i << " extended data changed";
    }
  }

  ToolTests::TToolProgram gateway;
};

TEST_F(StandInGateway, PairsAServerPlugWithAClientPlugAndRelaysBothWays) {
  auto server = ServerPlug("app-1");
  // Sent while the server plug is registered but not yet paired, so the gateway itself must answer
  // it.
  const TLibraryLink::TAnswer keepAlive = server->Call(
      "k3vKeepAlive", [](Marshall&) {}, 3);
  EXPECT_EQ(keepAlive.result, 0);
  EXPECT_EQ(keepAlive.header.ret, 0);
  EXPECT_EQ(PackName(keepAlive.header), "k3vKeepAlive_");
  auto client = ReservedClientPlug("app-1");
  Authenticate(*client, *server, 0);
  ExpectRelayed(*client, *server, "toServer", 100);
  ExpectRelayed(*server, *client, "toClient", 200);
  // A relaying pair's packs are not looked at: a gateway call goes through like any other.
  ASSERT_EQ(client->Send(Call("k3vClientConnect", 300)), 0);
  EXPECT_EQ(server->WaitForPacks(1, [](const TSeenPack& p) { return p.header.transaction_id == 300; }).size(),
            1u);
  // The numbers count connections in the order they were made: the server plug came first and is
  // 1, the client plug is 2.
  EXPECT_TRUE(gateway.WaitForLog("pair 2 <-> 1 relaying"));
}

TEST_F(StandInGateway, EveryClientPlugGetsItsOwnWaitingServerPlug) {
  auto first = ServerPlug("app-2");
  // Registered after first under the same name, so that the order of waiting decides which client
  // plug gets which server plug.
  auto second = ServerPlug("app-2");
  auto other = ServerPlug("app-3");
  auto client1 = ReservedClientPlug("app-2");  // the server plug that waited longest
  auto client2 = ReservedClientPlug("app-2");
  TStrings values;
  auto refused = ClientPlug("app-2", values);  // app-3's server plug is not for it
  EXPECT_EQ(values, (TStrings{"i:-1", "S:no server plug"}));
  // The second pair authenticates before the first, so a gateway that matched by order of
  // authentication instead of by reservation would deliver the call to the wrong server plug, and
  // the wait in Authenticate would fail.
  Authenticate(*client2, *second, 0);
  Authenticate(*client1, *first, 0);
  // Both pairs are relaying by now. Separate names and id ranges make a pack that strayed into the
  // other pair show up as missing.
  ExpectRelayed(*client1, *first, "pairOne", 100);
  ExpectRelayed(*client2, *second, "pairTwo", 200);
  ExpectRelayed(*second, *client2, "backTwo", 300);
}

TEST_F(StandInGateway, ARefusedClientPlugHearsTheResultAndThatServerPlugIsNotOfferedAgain) {
  auto server = ServerPlug("app-4");
  auto client = ReservedClientPlug("app-4");
  // Any result but 0 would do as a refusal; the client plug must receive this very number.
  Authenticate(*client, *server, 55244);
  TStrings values;
  // The refused server plug is still connected here, so only the gateway's own bookkeeping can
  // keep it from being offered.
  auto next = ClientPlug("app-4", values);
  EXPECT_EQ(values, (TStrings{"i:-1", "S:no server plug"}));
  // Nothing relays for a refused pair.
  ASSERT_EQ(client->Send(Call("notRelayed", 400)), 0);
  EXPECT_TRUE(gateway.WaitForLog("dropped remote call \"notRelayed\""));
}

class StandInGatewayThatWaits : public StandInGateway {
 protected:
  // Only this fixture passes the option; in the others a client plug without a match is told "no
  // server plug".
  StandInGatewayThatWaits() : StandInGateway({"--client-wait-ms", "20000"}) {}
};

TEST_F(StandInGatewayThatWaits, AClientPlugThatComesFirstGetsTheServerPlugThatRegistersLater) {
  // ClientPlug is not used, because its connect call would block this thread before the server
  // plug could register. The link is declared before the future, so it outlives the call running
  // on it.
  auto client = std::make_unique<TLibraryLink>();
  (void)client->ConnectAndAwaitGreeting(gateway.Port());
  auto connect = std::async(std::launch::async, [&] {
    return client->Call("k3vClientConnect", [](Marshall& m) { m.PutString("app-9"); });
  });
  // The log line proves that the client plug is already waiting. Without this step the server plug
  // might register first and the test would pass without trying the wait.
  ASSERT_TRUE(gateway.WaitForLog("waiting up to 20000 ms for a server plug"));
  auto server = ServerPlug("app-9");
  const TLibraryLink::TAnswer answer = connect.get();
  EXPECT_EQ(answer.result, 0);
  EXPECT_EQ(Values(answer.header), (TStrings{"i:0", "S:server plug found", "i:10", "i:1203"}));
  Authenticate(*client, *server, 0);
  ExpectRelayed(*client, *server, "late", 100);
}

// Without authenticate the pair is merely reserved when it is broken, a different state in the
// gateway from a pair that relays.
struct CloseCase {
  const char* what;
  bool authenticate;
  bool clientCloses;  // otherwise the server plug closes
};

class StandInGatewayClose : public StandInGateway, public testing::WithParamInterface<CloseCase> {};

TEST_P(StandInGatewayClose, WhenOneSideOfAPairClosesTheOtherSideIsClosed) {
  const CloseCase& c = GetParam();
  auto server = ServerPlug("app-5");
  auto client = ReservedClientPlug("app-5");
  if (c.authenticate) Authenticate(*client, *server, 0);
  TLibraryLink& closing = c.clientCloses ? *client : *server;
  TLibraryLink& other = c.clientCloses ? *server : *client;
  closing.Disconnect();
  // State 0 comes from the other side's own library as a connection-state report, so it shows that
  // the gateway really closed that connection.
  EXPECT_TRUE(other.WaitForState(0)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Pairs, StandInGatewayClose,
                         testing::Values(CloseCase{"relaying_client_closes", true, true},
                                         CloseCase{"relaying_server_closes", true, false},
                                         CloseCase{"reserved_client_closes", false, true},
                                         CloseCase{"reserved_server_closes", false, false}),
                         [](const testing::TestParamInfo<CloseCase>& param) {
                           return std::string(param.param.what);
                         });

TEST_F(StandInGateway, AWaitingServerPlugThatClosesIsForgotten) {
  auto server = ServerPlug("app-6");
  server->Disconnect();
  // The gateway learns of the close at its own pace. Asking for a server plug before this line
  // appears could still find the dead one. It is connection 1 because it was the first to connect.
  ASSERT_TRUE(gateway.WaitForLog("conn 1: closed by the peer"));
  TStrings values;
  auto client = ClientPlug("app-6", values);
  EXPECT_EQ(values, (TStrings{"i:-1", "S:no server plug"}));
}

// ---- Plain sockets ----

// A pair made by hand: the server side registered, the client side reserved and accepted.
struct TPlainPair {
  // The steps run on one thread and depend on their order: register, reserve, pass the call, pass
  // the answer. They use EXPECT because ASSERT cannot be used in a constructor, so a failed step
  // does not stop the ones after it.
  TPlainPair(uint16_t port, const std::string& app) : server(port), client(port) {
    // The name is in capitals here and the connect call below is in small letters, unlike the
    // spelling the library links use, so the gateway must accept both without regard to case.
    const auto registered = server.CallAndWait("K3VSERVERAUTH", [&](Marshall& m) {
      m.PutString(app.c_str());
      m.PutString("02-00-00-00-00-02");
      m.PutInt(11);
      m.PutInt(1100);
      m.PutString("0.0.0.0");
      m.PutString("");
    });
    EXPECT_TRUE(registered && Values(registered->header) == (TStrings{"i:0", "S:registered"}));
    const auto reserved =
        client.CallAndWait("k3vclientconnect", [&](Marshall& m) { m.PutString(app.c_str()); });
    EXPECT_TRUE(reserved && Values(reserved->header).front() == "i:0");
    // Sent raw instead of with CallAndWait: the answer comes only after this same thread has
    // played the server side, so waiting here would never end well. The id -50 is chosen by hand
    // and must arrive unchanged.
    DataPack auth = Call("plug2PlugAuth", -50);
    EXPECT_TRUE(ToolTests::SendPlain(client.Socket(), auth));
    TPlainPack passed;
    EXPECT_TRUE(ToolTests::ReadPlain(server.Socket(), passed));
    // Comparing the whole 384 bytes also covers the transaction id and the fields the library
    // would fill in itself.
    EXPECT_EQ(std::memcmp(&passed.header, &auth, PACK_SIZE), 0) << "the call was changed on its way";
    // The copied header still has result 0, which accepts the client and sets the pair relaying.
    DataPack answer = passed.header;
    SetReplyName(answer);
    EXPECT_TRUE(ToolTests::SendPlain(server.Socket(), answer));
    TPlainPack back;
    EXPECT_TRUE(ToolTests::ReadPlain(client.Socket(), back));
    EXPECT_EQ(std::memcmp(&back.header, &answer, PACK_SIZE), 0) << "the answer was changed on its way";
  }
  // Members are built in this order, so the server side's connection is made and greeted before
  // the client side's.
  TPlainPlug server;
  TPlainPlug client;
};

TEST_F(StandInGateway, GreetsWithTheStateReportFirstAndIdsThatNoPlugCallHas) {
  TPlainPlug plug(gateway.Port());
  // ASSERT, because the lines below index both packs.
  ASSERT_EQ(plug.Greeting().size(), 2u);
  const DataPack& report = plug.Greeting()[0].header;
  EXPECT_EQ(report.command, sctServerStateReport);
  EXPECT_EQ(GetServerState(report), SRV_READY);
  const DataPack& ready = plug.Greeting()[1].header;
  EXPECT_EQ(PackName(ready), "signalServerReady_");
  EXPECT_EQ(Values(ready), (TStrings{"i:48", "i:1000", "i:0"}));
  for (const TPlainPack& p : plug.Greeting()) {
    EXPECT_EQ(p.header.size, PACK_SIZE);
    EXPECT_EQ(p.header.version, PACK_VERSION);
    // Calls made by plugs use negative ids, starting at -2 in TPlainPlug. A positive id keeps a
    // greeting pack from being taken for the answer to such a call.
    EXPECT_GT(p.header.transaction_id, 0);
    EXPECT_EQ(p.header.ext_length, 0);
  }
}

TEST_F(StandInGateway, RelaysHeadersByteForByteAndAPeerThatDoesNotReadHoldsUpOnlyItsPair) {
  TPlainPair stalled(gateway.Port(), "app-7");
  // Both pairs may share a name: the first is fully accepted before the second registers, so
  // neither can get the other's partner.
  TPlainPair flowing(gateway.Port(), "app-7");
  // Fields that no plug sets, and a priority the library would not carry: all relayed as they are.
  const DataPack odd = ToolTests::OddPack("odd", 77, 1 << 20, 9);
  const std::vector<uint8_t> packBytes = ToolTests::WireBytes(odd, Pattern(77, 1 << 20));
  // The stalled pair's server side reads nothing: its client side backs up.
  constexpr size_t kLimit = size_t{1} << 30;
  // The gateway has to stop taking bytes from this client side once it cannot pass them on. If it
  // kept storing them instead, the fill would reach the limit of 1 GiB.
  const size_t written = ToolTests::FillUntilBlocked(stalled.client.Socket(), packBytes, kLimit);
  ASSERT_LT(written, kLimit) << "the gateway took everything from a pair whose far side does not read";
  // Meanwhile the other pair relays both ways.
  for (int32_t i = 0; i < 20; ++i) {
    const DataPack there = Call("there", 1000 + i, 1000);
    ASSERT_TRUE(ToolTests::SendPlain(flowing.client.Socket(), there, Pattern(i, 1000)));
    TPlainPack got;
    // The read gives up after its time-out, so a gateway blocked on the stalled pair fails here
    // and does not hang the test.
    ASSERT_TRUE(ToolTests::ReadPlain(flowing.server.Socket(), got)) << "held up at pack " << i;
    EXPECT_EQ(std::memcmp(&got.header, &there, PACK_SIZE), 0);
    // The same pack goes back the other way, which checks both directions with a single pattern
    // per round.
    ASSERT_TRUE(ToolTests::SendPlain(flowing.server.Socket(), got.header, got.ext));
    ASSERT_TRUE(ToolTests::ReadPlain(flowing.client.Socket(), got));
    EXPECT_TRUE(got.ext == Pattern(i, 1000));
  }
  // Once the stalled side reads, everything arrives whole and unchanged.
  ToolTests::TSocketWriter finish(stalled.client.Socket(), [&] {
    // This write blocks until the far side has read enough, and that reading happens in the loop
    // below, so it needs a thread of its own. It first completes the pack that was cut short.
    EXPECT_TRUE(ToolTests::FinishPlain(stalled.client.Socket(), packBytes, written));
  });
  // Rounded up to include the pack that was cut: with 1048960 bytes a pack, 2500000 bytes written
  // make 3 packs to read.
  const size_t packs = (written + packBytes.size() - 1) / packBytes.size();
  for (size_t i = 0; i < packs; ++i) {
    TPlainPack got;
    ASSERT_TRUE(ToolTests::ReadPlain(stalled.server.Socket(), got)) << "pack " << i << " of " << packs;
    // Comparing whole packs also catches bytes that were lost or doubled while the pair was held
    // up, since these would shift all that follows.
    ASSERT_TRUE(ToolTests::WireBytes(got.header, got.ext) == packBytes) << "pack " << i << " changed";
  }
  // Waits for the writer before its result is relied on; after a failed ASSERT above, its
  // destructor ends the thread instead.
  finish.Join();
}

TEST_F(StandInGateway, AnInvalidHeaderClosesTheConnectionAndItsPartner) {
  TPlainPair pair(gateway.Port(), "app-8");
  DataPack bad = Call("bad", 5);
  // One less than the 384 a header must state; the rest of the pack is well formed, so the size
  // alone is the reason for closing.
  bad.size = 383;
  ASSERT_TRUE(ToolTests::SendPlain(pair.client.Socket(), bad));
  EXPECT_TRUE(ToolTests::WaitForEnd(pair.client.Socket()));
  // The partner sent nothing wrong, but its connection must end as well, as it does when one side
  // of a pair closes.
  EXPECT_TRUE(ToolTests::WaitForEnd(pair.server.Socket()));
}

}  // namespace
