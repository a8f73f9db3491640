// Flow control of a transport: a host that keeps the messages it is given holds at most the
// transport's share of them, the transport reading on as they come back and losing nothing; the
// queued sends of a transport whose peer does not read say when they hold their share, and once
// they drained the host gets one report of it, never taken for a pack of the peer.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "SharedSrc/RlxTransportImp.h"
#include "SharedSrc/rlxCallbackBridge.h"
#include "SharedSrc/rlxInProcess.h"
#include "SharedSrc/rlxScriptedPeer.h"

namespace {

using TestSupport::TLatch;
using TestSupport::TPeerConnection;
using TestSupport::TScriptedPeer;

constexpr int32_t kPacks = 200;

// A host that keeps every remote command it is given (as the plug's main thread does until it has
// handled it) and counts the most it held at once. Reports are given back at once.
class TKeepingHost {
 public:
  static int32_t Callback(void* context, MessageStruct* message) {
    auto* self = static_cast<TKeepingHost*>(context);
    const DataPack* pack = PackOf(message);
    std::lock_guard<std::mutex> lock(self->m_lock);
    if (message->reserved1 == RLX_LOCAL_REPORT_MARK) {
      if (pack->command == RLX_SEND_QUEUE_REPORT) ++self->m_drainedReports;
      if (pack->command == sctConnectionStateReport) self->m_states.push_back(GetSocketState(*pack));
      return 0;
    }
    if (pack->command != sctRemoteCommand) return 0;
    self->m_kept.push_back(message);
    self->m_ids.push_back(pack->transaction_id);
    self->m_mostHeld = std::max(self->m_mostHeld, self->m_kept.size());
    return RLX_KEPT_BY_HOST;
  }
  // Gives the oldest kept message back; false when none is kept.
  bool GiveOneBack(IRlxTransport* transport) {
    MessageStruct* message = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_kept.empty()) return false;
      message = m_kept.front();
      m_kept.pop_front();
    }
    EXPECT_EQ(transport->ReleaseMessage(message), 0);
    return true;
  }
  template <class F>
  auto With(F f) {
    std::lock_guard<std::mutex> lock(m_lock);
    return f();
  }
  size_t Kept() {
    return With([&] { return m_kept.size(); });
  }

  std::mutex m_lock;
  std::deque<MessageStruct*> m_kept;
  std::vector<int32_t> m_ids;
  std::vector<int32_t> m_states;
  size_t m_mostHeld = 0;
  int m_drainedReports = 0;
};

class RlxFlowControl : public TestSupport::TInProcessLibrary {
 protected:
  IRlxTransport* Connect(TKeepingHost& host, const ServerConnectionStruct& record) {
    IRlxTransport* transport = m_manager.CreateTransport(TKeepingHost::Callback, &host, "Flow");
    EXPECT_EQ(transport->Connect(&record), 0);
    EXPECT_TRUE(Until([&] { return host.With([&] { return host.m_states.size() >= 2; }); }));
    return transport;
  }
  template <class P>
  static bool Until(P condition, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

TEST_F(RlxFlowControl, AHostHoldsAtMostItsShareOfReceivedMessagesAndNothingIsLost) {
  TScriptedPeer peer([](TPeerConnection& c) {
    ASSERT_TRUE(c.SendServerState());
    for (int32_t i = 1; i <= kPacks; ++i) {
      DataPack pack{};
      InitPackHeader(pack, i, sctRemoteCommand, 0);
      (void)SetPackName(pack, "flood");
      pack.ext_length = i % 3;
      if (!c.SendPack(pack, std::vector<uint8_t>(static_cast<size_t>(i % 3), static_cast<uint8_t>(i))))
        return;
    }
    (void)c.WaitForEnd();
  });
  TKeepingHost host;
  IRlxTransport* transport = Connect(host, peer.Record());
  // The host gives one back each time it holds a full share: the transport fills up to the share
  // again, never beyond it, until everything came.
  size_t given = 0;
  while (given < static_cast<size_t>(kPacks)) {
    ASSERT_TRUE(Until([&] {
      return host.Kept() >= static_cast<size_t>(RLX_HOST_SHARE_BLOCKS) ||
             host.With([&] { return host.m_ids.size(); }) == static_cast<size_t>(kPacks);
    })) << "the transport stopped reading with "
        << host.Kept() << " held";
    ASSERT_TRUE(host.GiveOneBack(transport));
    ++given;
  }
  EXPECT_EQ(host.m_mostHeld, static_cast<size_t>(RLX_HOST_SHARE_BLOCKS));
  std::vector<int32_t> expected(kPacks);
  for (int32_t i = 0; i < kPacks; ++i) expected[static_cast<size_t>(i)] = i + 1;
  EXPECT_EQ(host.m_ids, expected);
  transport->Release();
}

TEST_F(RlxFlowControl, QueuedSendsSayWhenTheyHoldTheirShareAndTheDrainIsReportedOnce) {
  TLatch read;
  std::atomic<int32_t> packsRead{0};
  TScriptedPeer peer([&](TPeerConnection& c) {
    ASSERT_TRUE(c.SendServerState());
    if (!read.Wait(60000)) return;  // reads nothing until the test says so
    DataPack pack;
    std::vector<uint8_t> ext;
    while (c.ReadPack(pack, &ext, 5000)) packsRead.fetch_add(1);
  });
  TKeepingHost host;
  IRlxTransport* transport = Connect(host, peer.Record());
  int32_t blocks = 0;
  int32_t kib = 0;
  int32_t full = 0;
  transport->GetStatistics(0, &blocks, &kib, &full);
  EXPECT_EQ(full, 0);
  int32_t sent = 0;
  while (full == 0 && sent < 400) {
    MessageStruct* message = Request(transport, "bulk", 256 * 1024);
    uint8_t* buffer = message->ext_buf;
    ASSERT_EQ(transport->SendWithPlugReply(message, 0, 0), 0);
    FreeExtBuffer(buffer);
    ASSERT_EQ(transport->ReleaseMessage(message), 0);
    ++sent;
    // Counted once the connection thread queued it (the first ones go into the socket's buffers).
    const int32_t before = blocks;
    (void)Until(
        [&] {
          transport->GetStatistics(0, &blocks, &kib, &full);
          return full != 0 || blocks > before;
        },
        50);
  }
  ASSERT_EQ(full, 1) << "never full after " << sent << " sends";
  EXPECT_TRUE(blocks >= RLX_SEND_SHARE_BLOCKS || kib >= RLX_SEND_SHARE_BYTES / 1024);
  EXPECT_EQ(host.With([&] { return host.m_drainedReports; }), 0);
  read.Open();
  ASSERT_TRUE(Until([&] { return host.With([&] { return host.m_drainedReports; }) == 1; }));
  ASSERT_TRUE(Until([&] { return packsRead.load() == sent; })) << packsRead.load() << " of " << sent;
  // A block is counted off once the send that wrote it has returned, which may be just after the
  // peer read its bytes.
  (void)Until([&] {
    transport->GetStatistics(0, &blocks, &kib, &full);
    return blocks == 0;
  });
  EXPECT_EQ(blocks, 0);
  EXPECT_EQ(full, 0);
  EXPECT_EQ(host.With([&] { return host.m_drainedReports; }), 1);
  EXPECT_TRUE(host.With([&] { return host.m_kept.empty(); }));  // no report was taken for a pack
  transport->Release();
}

}  // namespace
