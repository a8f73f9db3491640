// Flow control of the relay inside one plug: a partner that stops reading never empties a pool
// and never costs a pack. The link parks what its destination cannot take, its source stops
// reading, the partner that writes into the tunnel is held up; the other tunnels of the plug relay
// on; once the partner reads again every pack arrives, whole and in order.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Sources/Threads/mdClientSocket.h"
#include "Sources/lkK3vLink.h"
#include "Sources/lkLinkMan.h"
#include "Support/mnMessagesMan.h"
#include "Support/suScramble.h"
#include "plugKit.h"

namespace plugtest {
namespace {

constexpr int32_t kPacks = 1000;
constexpr size_t kExt = 65536;

// Writes packs into a connection from a thread of its own: its writes block while the plug reads
// nothing, which the test thread must not.
class TWriter {
 public:
  TWriter(TPeerConnection& connection, const char* name, int32_t firstId)
      : m_connection(connection), m_thread([&connection, name, firstId, this] {
          for (int32_t i = 0; i < kPacks; ++i) {
            if (!connection.Send(Call(name, firstId + i, Pattern(firstId + i, kExt), i))) return;
            m_written.fetch_add(1);
          }
        }) {}
  // A test that ended early closes the connection, so that a blocked write returns.
  ~TWriter() {
    if (m_written.load() < kPacks) m_connection.Close();
    m_thread.join();
  }
  [[nodiscard]] int32_t Written() const { return m_written.load(); }

 private:
  TPeerConnection& m_connection;
  std::atomic<int32_t> m_written{0};
  std::thread m_thread;
};

class FlowControlTest : public PlugTest {
 protected:
  static TPeerPack PlugAuth() {
    TPeerPack call = Call("plug2PlugAuth", -2);
    std::memset(call.header.params, 0, sizeof call.header.params);
    Marshall out(call.header.params, static_cast<int32_t>(PACK_PARAMS_SIZE));
    out.PutString(ScrambleText("User1").c_str());
    out.PutString(ScrambleText("secret").c_str());
    return call;
  }
  // The packs of that name that reached the connection are the ones written, in order, unchanged.
  static void ExpectAllInOrder(const TPeerConnection& connection, const char* name, int32_t firstId) {
    int32_t next = 0;
    for (const TPeerPack& pack : connection.Received()) {
      if (!IsCall(pack.header, name)) continue;
      ASSERT_EQ(pack.header.transaction_id, firstId + next) << "a pack lost or out of order";
      ASSERT_EQ(pack.ext, Pattern(firstId + next, kExt)) << next;
      ++next;
    }
    EXPECT_EQ(next, kPacks);
  }
  static size_t CountNamed(const TPeerConnection& connection, const char* name) {
    size_t count = 0;
    for (const TPeerPack& pack : connection.Received()) count += IsCall(pack.header, name);
    return count;
  }
};

// A client plug through the gateway whose one side stops reading while the other writes.
struct TStallCase {
  const char* what;
  bool localStalls;          // the local client stops reading; else the gateway does
  TK3vLink::TTarget parked;  // where the link parks what the stalled side cannot take
  int32_t poolBound;         // the most blocks of the main pool in use meanwhile
};
const TStallCase kStalls[] = {
    // The connection's queue holds its share, the link parks the gateway's packs.
    {"the local client stalls", true, TK3vLink::TTarget::BoundClient, 2 * CLIENT_SEND_SHARE_BLOCKS},
    // The link parks the local client's packs, which stops reading once the main window holds its
    // share of its blocks.
    {"the gateway stalls", false, TK3vLink::TTarget::ThisTransport, 2 * CLIENT_HELD_SHARE_BLOCKS},
};

class StalledSide : public FlowControlTest, public testing::WithParamInterface<TStallCase> {};

TEST_P(StalledSide, TheWriterIsHeldUpWithinTheSharesAndNothingIsLost) {
  const TStallCase& c = GetParam();
  StartPlug();
  Configure(TMode::ClientGateway);
  const std::unique_ptr<TPeerConnection> local = ConnectLocal();
  ASSERT_TRUE(WaitForCall(*local, "signalServerReady_"));
  TPeerConnection& far = *gateway->Connection(0);
  TK3vLink* link = LinkMan().FindLinkByClient(1);
  ASSERT_NE(link, nullptr);
  TPeerConnection& stalled = c.localStalls ? *local : far;
  TPeerConnection& writing = c.localStalls ? far : *local;
  stalled.SetReading(false);
  {
    TWriter writer(writing, "stalled", 1000);
    ASSERT_TRUE(PumpUntil([&] { return link->ParkedCount(c.parked) > 0; }));
    EXPECT_LT(writer.Written(), kPacks);
    EXPECT_LE(GetMessagesMan()->peakUsed(), c.poolBound);
    stalled.SetReading(true);
    ASSERT_TRUE(
        PumpUntil([&] { return CountNamed(stalled, "stalled") == static_cast<size_t>(kPacks); }, 60000));
  }
  ExpectAllInOrder(stalled, "stalled", 1000);
  EXPECT_EQ(PlugLog().find("processMessages error"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stalls, StalledSide, testing::ValuesIn(kStalls),
                         [](const auto& param) { return std::to_string(param.index); });

TEST_F(FlowControlTest, OneStalledClientPlugLeavesTheOtherTunnelOfAServerPlugRelaying) {
  StartPlug();
  Configure(TMode::ServerGateway);
  // Two client plugs through the gateway, each with its own pair and target connection.
  TPeerConnection* tunnels[2] = {};
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(PumpUntil([&] { return gateway->Connection(i) != nullptr; }));
    tunnels[i] = gateway->Connection(i);
    ASSERT_TRUE(WaitForCall(*tunnels[i], "k3vServerAuth"));
    ASSERT_TRUE(tunnels[i]->Send(PlugAuth()));
    ASSERT_TRUE(WaitForCall(*tunnels[i], "plug2PlugAuth_"));
  }
  TPeerConnection& stalled = *tunnels[0];
  TPeerConnection& other = *tunnels[1];
  stalled.SetReading(false);
  {
    // The target echoes everything: the echoes pile up toward the client plug that reads nothing,
    // until the server plug stops reading its target connection, the target stops reading what
    // comes to it, and the writer is held up.
    TWriter writer(stalled, "stalledEcho", 20000);
    ASSERT_TRUE(PumpUntil([&] {
      for (const auto& pair : LinkMan().Pairs())
        if (pair->targetLink != nullptr && pair->targetLink->ParkedCount(TK3vLink::TTarget::Peer) > 0)
          return true;
      return false;
    }));
    // Meanwhile the other tunnel relays to its end.
    for (int32_t i = 0; i < 200; ++i)
      ASSERT_TRUE(other.Send(Call("otherEcho", 90000 + i, Pattern(i, 100), i)));
    ASSERT_TRUE(PumpUntil([&] { return CountNamed(other, "otherEcho_") == 200u; }));
    EXPECT_LT(writer.Written(), kPacks);
    stalled.SetReading(true);
    ASSERT_TRUE(
        PumpUntil([&] { return CountNamed(stalled, "stalledEcho_") == static_cast<size_t>(kPacks); }, 60000));
  }
  int32_t next = 0;
  for (const TPeerPack& pack : stalled.Received()) {
    if (!IsCall(pack.header, "stalledEcho_")) continue;
    ASSERT_EQ(pack.header.transaction_id, 20000 + next) << "an echo lost or out of order";
    ASSERT_EQ(pack.ext, Pattern(20000 + next, kExt));
    ++next;
  }
  EXPECT_EQ(next, kPacks);
}

}  // namespace
}  // namespace plugtest
