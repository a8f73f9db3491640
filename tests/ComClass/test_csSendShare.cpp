// The send share of a socket thread: the send blocks queued on its slots are counted with their
// bytes; with a share set the queue is full while it holds the share's blocks or bytes, and once it
// drained to half of both the owner hears of it, once; without a share it is never full.
#include <gtest/gtest.h>

#include <atomic>

#include "support_socketPeers.h"

namespace {

using TestSockets::TSocketTest;
using TestSockets::TTestClient;

class TDrainCounting final : public TTestClient {
 public:
  TDrainCounting(TMessagesMan* man, const std::string& name) : TTestClient(man, name) {}
  ~TDrainCounting() override { Stop(); }  // no call of the override below once this goes
  std::atomic<int> drained{0};

 protected:
  void OnSendQueueDrained() override { drained.fetch_add(1); }
};

struct TShareCase {
  const char* what;
  int32_t blocks;
  int64_t bytes;
};
const TShareCase kShares[] = {
    {"full by blocks", 6, int64_t{1} << 30},
    {"full by bytes", 1000, 300 * 1024},
};

class SendShareTest : public TSocketTest, public testing::WithParamInterface<TShareCase> {};

TEST_P(SendShareTest, AFullQueueDrainsToHalfAndSaysSoOnce) {
  const TShareCase& share = GetParam();
  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  TDrainCounting client(&m_man, "Share");
  client.SetSendShare(share.blocks, share.bytes);
  int32_t slot = -1;
  Platform::SOCKET far = Platform::INVALID_SOCKET;
  ASSERT_NO_FATAL_FAILURE(ConnectToPlainPeer(client, listener, slot, far));
  ASSERT_EQ(Platform::SetBlocking(far, true), 0);
  // Sends until the queue holds its share: the peer reads nothing meanwhile.
  size_t total = 0;
  for (int32_t i = 0; i < 500 && !client.SendQueueFull(); ++i) {
    const DataPack pack = TestPacks::MakePack(-2 - i, 64 * 1024);
    SendPack(client, slot, pack);
    total += PACK_SIZE + 64 * 1024;
    Settle(client);
  }
  ASSERT_TRUE(client.SendQueueFull());
  EXPECT_TRUE(client.QueuedSendBlocks() >= share.blocks || client.QueuedSendBytes() >= share.bytes);
  EXPECT_EQ(client.drained.load(), 0);
  std::vector<uint8_t> bytes(total);
  ASSERT_TRUE(TestSockets::ReadExactly(far, bytes.data(), bytes.size()));
  ASSERT_TRUE(TestSockets::PollUntil([&] { return client.drained.load() == 1; }));
  Settle(client);
  EXPECT_EQ(client.QueuedSendBlocks(), 0);
  EXPECT_EQ(client.QueuedSendBytes(), 0);
  EXPECT_FALSE(client.SendQueueFull());
  EXPECT_EQ(client.drained.load(), 1);
  Platform::CloseSocket(far);
  Platform::CloseSocket(listener);
}

INSTANTIATE_TEST_SUITE_P(Shares, SendShareTest, testing::ValuesIn(kShares),
                         [](const auto& param) { return std::to_string(param.index); });

TEST_F(TSocketTest, WithoutAShareTheQueueIsNeverFull) {
  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  TDrainCounting client(&m_man, "NoShare");
  int32_t slot = -1;
  Platform::SOCKET far = Platform::INVALID_SOCKET;
  ASSERT_NO_FATAL_FAILURE(ConnectToPlainPeer(client, listener, slot, far));
  size_t total = 0;
  for (int32_t i = 0; i < 200; ++i) {
    SendPack(client, slot, TestPacks::MakePack(-2 - i, 64 * 1024));
    total += PACK_SIZE + 64 * 1024;
  }
  Settle(client);
  EXPECT_GT(client.QueuedSendBlocks(), 0);
  EXPECT_FALSE(client.SendQueueFull());
  ASSERT_EQ(Platform::SetBlocking(far, true), 0);
  std::vector<uint8_t> bytes(total);
  ASSERT_TRUE(TestSockets::ReadExactly(far, bytes.data(), bytes.size()));
  Settle(client);
  EXPECT_EQ(client.drained.load(), 0);
  Platform::CloseSocket(far);
  Platform::CloseSocket(listener);
}

}  // namespace
