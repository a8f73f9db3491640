// One stalled local client cannot stall another tunnel: two client plugs share a server plug through
// the gateway; the first local client sends as much as the relay takes and reads nothing, the second
// one meanwhile exchanges its calls to the end, and once the first reads again every one of its
// answers comes, whole and in order.
//
// What a relay without flow control does here: the stalled client's plug copies packs from its
// gateway link into that connection's send queue until its message pool is empty; then every copy
// fails ("processMessages error" with the text of an unspecified failure) and its pack is dropped,
// so that the stalled client reads, say, its first 2240 answers whole and then answer 2304.
#include <gtest/gtest.h>

#include "e2eFixture.h"

namespace E2E {
namespace {

using ToolTests::TPlainPack;

// Mostly tiny packs, which use up message blocks, and every 64th of 1 MiB, which fills the
// sockets' buffers on the way.
size_t ExtSize(int32_t number) {
  return number % 64 == 0 ? 1048576 : static_cast<size_t>(number % 3);
}
DataPack StallPack(int32_t number) {
  DataPack pack = ToolTests::Call("stalledEcho", number, ExtSize(number));
  pack.time_stamp = {};  // the same whenever it is made again
  pack.params[0] = static_cast<uint8_t>(number);
  return pack;
}
constexpr int32_t kMaxPacks = 40000;
constexpr size_t kMaxBytes = size_t{256} << 20;

class StalledClient : public RelayTest {};

TEST_F(StalledClient, AClientThatStopsReadingLeavesTheOtherTunnelRelayingAndLosesNothing) {
  const TTunnel tunnel = BuildTunnel(TAccess::Gateway, 2);
  ASSERT_FALSE(HasFatalFailure());
  TPlainClient stalled(tunnel.clientPlugs[0]->Project().clientListenPort);
  ASSERT_FALSE(stalled.AwaitReady().empty()) << tunnel.clientPlugs[0]->Log();

  // Sends until the relay takes no more: nothing is read meanwhile.
  int32_t packs = 0;
  size_t bytes = 0;
  std::vector<uint8_t> partial;  // the pack that was cut short, and how much of it went
  size_t partialSent = 0;
  (void)Platform::SetBlocking(stalled.Socket(), false);
  while (packs < kMaxPacks && bytes < kMaxBytes) {
    const int32_t number = packs + 1;
    const std::vector<uint8_t> wire =
        ToolTests::WireBytes(StallPack(number), ToolTests::Pattern(number, ExtSize(number)));
    size_t sent = 0;
    while (sent < wire.size()) {
      const int n =
          Platform::SendRaw(stalled.Socket(), wire.data() + sent, static_cast<int>(wire.size() - sent));
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (Platform::WSAGetLastError() != Platform::WSAEWOULDBLOCK ||
                 Platform::WaitWritable(stalled.Socket(), 500) == 0) {
        break;  // the relay takes no more for now
      }
    }
    bytes += sent;
    if (sent < wire.size()) {
      if (sent > 0) {
        partial = wire;
        partialSent = sent;
        ++packs;
      }
      break;
    }
    ++packs;
  }
  (void)Platform::SetBlocking(stalled.Socket(), true);
  ASSERT_GT(packs, 64);
  RecordProperty("packs_before_the_relay_took_no_more", packs);
  RecordProperty("bytes_before_the_relay_took_no_more", std::to_string(bytes));

  // The other tunnel relays to its end while the first client still reads nothing.
  TStandIn& other = StartLocalClient(
      *tunnel.clientPlugs[1], {"--count", "2000", "--sizes", "0,5,65536", "--in-flight", "16", "--quiet"});
  EXPECT_EQ(FinishLocalClient(other), 0) << other.Log();

  // The first client reads again: every answer, in order and unchanged.
  ToolTests::TSocketWriter finish(stalled.Socket(), [&] {
    if (!partial.empty()) (void)ToolTests::FinishPlain(stalled.Socket(), partial, partialSent);
  });
  int32_t answered = 0;
  for (int32_t number = 1; number <= packs; ++number) {
    TPlainPack echo;
    if (!stalled.ReadEcho(echo)) break;
    const DataPack pack = StallPack(number);
    const std::vector<uint8_t> got = ToolTests::WireBytes(echo.header, echo.ext);
    const std::vector<uint8_t> want =
        ToolTests::ExpectedEcho(pack, ToolTests::Pattern(number, ExtSize(number)));
    if (got != want) {
      size_t at = 0;
      while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
      ADD_FAILURE() << "answer " << number << " is transaction " << echo.header.transaction_id << " with "
                    << echo.ext.size() << " extended bytes; the first difference at byte " << at;
      break;
    }
    ++answered;
  }
  if (answered == packs) finish.Join();  // else the writer's socket is shut down
  EXPECT_EQ(answered, packs) << packs << " packs, " << bytes << " bytes sent before the relay took no more";
}

}  // namespace
}  // namespace E2E
