// Stream framing: the ring buffer, and the driver fed with streams cut at every byte boundary,
// several packs per chunk, invalid headers, refused packs and an exhausted pool.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "ComClass/csMessageDriver.h"
#include "Support/mnMessagesMan.h"
#include "support_packStreams.h"

using TestPacks::AppendPatternPack;
using TestPacks::Expected;
using TestPacks::MakePack;
using TestPacks::TReceived;

namespace {

TEST(RlxDataQueue, WrapsAroundAndMayBeFull) {
  TRlxDataQueue queue(8);
  const uint8_t in[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  int32_t n = 6;
  queue.PutBytes(in, n);
  EXPECT_EQ(n, 6);
  uint8_t out[10] = {};
  n = 4;
  queue.GetBytes(out, n);
  EXPECT_EQ(n, 4);
  n = 10;  // cut to the free space: 6
  queue.PutBytes(in + 4, n);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(queue.Count(), 8);
  n = 10;  // cut to the count
  queue.GetBytes(out, n);
  ASSERT_EQ(n, 8);
  const uint8_t expected[] = {5, 6, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(0, std::memcmp(out, expected, 8));
  EXPECT_EQ(queue.Count(), 0);
  queue.Clear();
  n = 3;
  queue.GetBytes(out, n);
  EXPECT_EQ(n, 0);
}

// A driver whose closure takes every pack as a message of its plug and records it.
class MessageDriverTest : public ::testing::Test {
 protected:
  static constexpr int32_t kBlocks = 8;

  void SetUp() override {
    m_man.initPool(6, kBlocks, PACK_SIZE, "DriverTest");
    m_plug = m_man.addPlug(false, "Driver");
    m_driver.SetPackClosure(MakePackClosure<MessageDriverTest, &MessageDriverTest::OnPack>(this));
  }
  void TearDown() override {
    for (MessageStruct* m : m_held) (void)m_plug->freeMessage(m);
    m_man.removePlug(m_plug);
    EXPECT_EQ(m_man.freeCount(), kBlocks) << "every block went back";
  }

  int32_t OnPack(int32_t slot, DataPack* pack) {
    EXPECT_EQ(slot, 7);
    ++m_calls;
    if (m_refuse || pack->transaction_id == m_refuseId) return 1;
    MessageStruct* message = m_driver.TakeMessage(pack, m_plug);
    if (message == nullptr) return MM_NO_SUCH_MESSAGE;
    DataPack copy;
    std::memcpy(&copy, message->data(), sizeof copy);
    EXPECT_EQ(message->data_len, PACK_SIZE);
    EXPECT_EQ(message->priority, static_cast<uint32_t>(copy.priority));
    EXPECT_EQ(message->ext_len, static_cast<uint32_t>(copy.ext_length));
    TReceived got{copy.transaction_id, copy.ext_length, {}};
    if (message->ext_buf != nullptr) got.ext.assign(message->ext_buf, message->ext_buf + message->ext_len);
    m_received.push_back(got);
    if (m_hold)
      m_held.push_back(message);
    else
      (void)m_plug->freeMessage(message);
    return 0;
  }

  int32_t Feed(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    return m_driver.ReceiveBytes(7, bytes.data() + from, static_cast<int32_t>(count));
  }

  TMessagesMan m_man;
  TMessagePlug* m_plug = nullptr;
  TMessageDriver m_driver;
  std::vector<TReceived> m_received;
  std::vector<MessageStruct*> m_held;
  int m_calls = 0;
  bool m_refuse = false;
  int32_t m_refuseId = 0;
  bool m_hold = false;
};

// Packs with no, small, exactly-one-read, larger than one read and several reads of extended data.
std::vector<DataPack> StreamPacks() {
  return {MakePack(-2, 0),    MakePack(-3, 10), MakePack(-4, 1024),   MakePack(-5, 0),
          MakePack(-6, 1025), MakePack(-7, 1),  MakePack(-8, 3000, 0)};
}

TEST_F(MessageDriverTest, StreamCutAtEveryByteBoundary) {
  std::vector<uint8_t> stream;
  std::vector<TReceived> expected;
  for (const DataPack& pack : StreamPacks()) {
    AppendPatternPack(stream, pack);
    expected.push_back(Expected(pack));
  }
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    m_received.clear();
    ASSERT_EQ(Feed(stream, 0, cut), 0);
    ASSERT_EQ(Feed(stream, cut, stream.size() - cut), 0);
    ASSERT_EQ(m_received, expected) << "cut at " << cut << ": " << TestPacks::Describe(m_received);
    ASSERT_EQ(m_driver.QueuedBytes(), 0);
    ASSERT_FALSE(m_driver.HoldsExtData());
  }
}

TEST_F(MessageDriverTest, OneByteAtATimeDeliversAtTheLastByteOfEachPack) {
  std::vector<uint8_t> stream;
  std::vector<size_t> ends;  // index of the last byte of each pack with its extended data
  for (const DataPack& pack : StreamPacks()) {
    AppendPatternPack(stream, pack);
    ends.push_back(stream.size() - 1);
  }
  size_t delivered = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    ASSERT_EQ(Feed(stream, i, 1), 0);
    if (delivered < ends.size() && i == ends[delivered]) {
      ASSERT_EQ(m_received.size(), ++delivered) << "pack " << delivered << " not delivered at byte " << i;
    } else {
      ASSERT_EQ(m_received.size(), delivered) << "a pack came early at byte " << i;
    }
  }
  EXPECT_EQ(delivered, ends.size());
}

TEST_F(MessageDriverTest, RandomChunksOfUpToOneRead) {
  std::vector<uint8_t> stream;
  std::vector<TReceived> expected;
  for (int round = 0; round < 20; ++round) {
    for (const DataPack& pack : StreamPacks()) {
      AppendPatternPack(stream, pack);
      expected.push_back(Expected(pack));
    }
  }
  std::mt19937 random(12345);
  for (size_t at = 0; at < stream.size();) {
    const size_t n = std::min<size_t>(stream.size() - at, 1 + random() % 1024);
    ASSERT_EQ(Feed(stream, at, n), 0);
    at += n;
  }
  EXPECT_EQ(m_received, expected);
}

TEST_F(MessageDriverTest, ExtendedDataThenThePartOfTheNextPackStaysQueued) {
  std::vector<uint8_t> stream;
  AppendPatternPack(stream, MakePack(-2, 10));
  AppendPatternPack(stream, MakePack(-3, 0));
  ASSERT_EQ(Feed(stream, 0, PACK_SIZE + 10 + 100), 0);
  ASSERT_EQ(m_received.size(), 1u);
  EXPECT_EQ(m_received[0], Expected(MakePack(-2, 10)));
  EXPECT_EQ(m_driver.QueuedBytes(), 100);
  ASSERT_EQ(Feed(stream, PACK_SIZE + 110, stream.size() - PACK_SIZE - 110), 0);
  EXPECT_EQ(m_received.size(), 2u);
}

// One named case per way a header can be invalid, and the limits that are still valid.
TEST_F(MessageDriverTest, HeaderValidity) {
  struct Case {
    const char* name;
    void (*corrupt)(DataPack&);
    bool valid;
  };
  const Case cases[] = {
      {"size 383", [](DataPack& p) { p.size = 383; }, false},
      {"size 385", [](DataPack& p) { p.size = 385; }, false},
      {"version 1600", [](DataPack& p) { p.version = 1600; }, false},
      {"version 1599", [](DataPack& p) { p.version = 1599; }, true},
      {"version -5000", [](DataPack& p) { p.version = -5000; }, true},
      {"ext_length -1", [](DataPack& p) { p.ext_length = -1; }, false},
      {"ext_length INT32_MIN", [](DataPack& p) { p.ext_length = INT32_MIN; }, false},
      {"ext_length above the limit", [](DataPack& p) { p.ext_length = MAX_EXT_LENGTH + 1; }, false},
      {"ext_length INT32_MAX", [](DataPack& p) { p.ext_length = INT32_MAX; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_received.clear();
    DataPack bad = MakePack(-9, 0);
    c.corrupt(bad);
    std::vector<uint8_t> stream;
    AppendPatternPack(stream, MakePack(-2, 0));
    TestPacks::AppendPack(stream, bad, {});
    AppendPatternPack(stream, MakePack(-3, 0));  // same chunk: dropped with the queue when invalid
    const int32_t result = Feed(stream, 0, stream.size());
    if (c.valid) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(m_received.size(), 3u);
    } else {
      EXPECT_EQ(result, ERR_INVALID_DATA_BLOCK);
      ASSERT_EQ(m_received.size(), 1u);
      EXPECT_EQ(m_received[0].id, -2);
      EXPECT_EQ(m_driver.QueuedBytes(), 0) << "the receiver was reset";
      EXPECT_FALSE(m_driver.HoldsExtData());
      EXPECT_EQ(m_driver.ExtRemaining(), 0);
      // Bytes that arrive later are read as a new header.
      std::vector<uint8_t> next;
      AppendPatternPack(next, MakePack(-4, 5));
      EXPECT_EQ(Feed(next, 0, next.size()), 0);
      ASSERT_EQ(m_received.size(), 2u);
      EXPECT_EQ(m_received[1], Expected(MakePack(-4, 5)));
    }
  }
}

TEST_F(MessageDriverTest, LargestExtendedLengthIsAccepted) {
  std::vector<uint8_t> stream;
  TestPacks::AppendPack(stream, MakePack(-2, MAX_EXT_LENGTH), {});
  ASSERT_EQ(Feed(stream, 0, stream.size()), 0);
  EXPECT_EQ(m_driver.ExtRemaining(), MAX_EXT_LENGTH);
  EXPECT_TRUE(m_driver.HoldsExtData());
  m_driver.ResetReceiver();
  EXPECT_FALSE(m_driver.HoldsExtData());
}

TEST_F(MessageDriverTest, RefusedPackKeepsItsExtendedDataUntilDiscarded) {
  m_refuse = true;
  std::vector<uint8_t> stream;
  AppendPatternPack(stream, MakePack(-2, 20));
  ASSERT_EQ(Feed(stream, 0, stream.size()), 0) << "a refusal is not the driver's result";
  EXPECT_EQ(m_calls, 1);
  EXPECT_TRUE(m_driver.HoldsExtData());
  m_driver.DiscardExtData();
  EXPECT_FALSE(m_driver.HoldsExtData());
  // The next pack replaces a buffer still held (a pack never travels with the data of a refused
  // one), and a refused pack does not stop the ones behind it.
  m_refuse = false;
  m_refuseId = -3;
  std::vector<uint8_t> two;
  AppendPatternPack(two, MakePack(-3, 20));
  AppendPatternPack(two, MakePack(-4, 0));
  ASSERT_EQ(Feed(two, 0, two.size()), 0);
  EXPECT_EQ(m_calls, 3);
  ASSERT_EQ(m_received.size(), 1u);
  EXPECT_EQ(m_received[0], Expected(MakePack(-4, 0)));
  EXPECT_FALSE(m_driver.HoldsExtData());
}

TEST_F(MessageDriverTest, WithoutClosureTheDriverAnswersMinusOne) {
  TMessageDriver bare;
  DataPack pack = MakePack(-2, 0);
  EXPECT_EQ(bare.ProcessIncomingMessage(0, &pack), -1);
  std::vector<uint8_t> stream;
  AppendPatternPack(stream, MakePack(-2, 8));
  EXPECT_EQ(bare.ReceiveBytes(0, stream.data(), static_cast<int32_t>(stream.size())), 0);
}

TEST_F(MessageDriverTest, PackOfAPriorityThePoolLacksIsRefusedNotHeld) {
  std::vector<uint8_t> stream;
  AppendPatternPack(stream, MakePack(-2, 4, 6));  // priorities are 0 to 5
  AppendPatternPack(stream, MakePack(-3, 4, 5));
  ASSERT_EQ(Feed(stream, 0, stream.size()), 0);
  EXPECT_FALSE(m_driver.WaitingForBlock());
  ASSERT_EQ(m_received.size(), 1u);
  EXPECT_EQ(m_received[0].id, -3);
}

TEST_F(MessageDriverTest, EmptyPoolHoldsThePacksUntilBlocksComeBack) {
  m_hold = true;
  std::vector<uint8_t> stream;
  std::vector<TReceived> expected;
  for (int32_t i = 0; i < kBlocks + 3; ++i) {
    const DataPack pack = MakePack(-2 - i, i % 2 == 0 ? 0 : 100 + i);
    AppendPatternPack(stream, pack);
    expected.push_back(Expected(pack));
  }
  ASSERT_LT(stream.size(), static_cast<size_t>(TMessageDriver::QUEUE_CAPACITY));
  ASSERT_EQ(Feed(stream, 0, stream.size()), 0);
  EXPECT_EQ(m_received.size(), static_cast<size_t>(kBlocks));
  EXPECT_TRUE(m_driver.WaitingForBlock());
  EXPECT_EQ(m_driver.RetryDelivery(7), 0);
  EXPECT_TRUE(m_driver.WaitingForBlock()) << "still no block";
  // Two blocks come back: two more packs; the last one still waits.
  for (int i = 0; i < 2; ++i) {
    (void)m_plug->freeMessage(m_held.front());
    m_held.erase(m_held.begin());
  }
  EXPECT_EQ(m_driver.RetryDelivery(7), 0);
  EXPECT_EQ(m_received.size(), static_cast<size_t>(kBlocks + 2));
  EXPECT_TRUE(m_driver.WaitingForBlock());
  m_hold = false;
  (void)m_plug->freeMessage(m_held.front());
  m_held.erase(m_held.begin());
  EXPECT_EQ(m_driver.RetryDelivery(7), 0);
  EXPECT_FALSE(m_driver.WaitingForBlock());
  EXPECT_EQ(m_received, expected) << "nothing dropped, nothing reordered";
  EXPECT_EQ(m_driver.QueuedBytes(), 0);
}

TEST_F(MessageDriverTest, ClosureThatAnswersZeroWithoutTakingLeavesNothingBehind) {
  TMessageDriver driver;
  int calls = 0;
  struct Sink {
    int* calls;
    int32_t OnPack(int32_t, DataPack*) {
      ++*calls;
      return 0;
    }
  } sink{&calls};
  driver.SetPackClosure(MakePackClosure<Sink, &Sink::OnPack>(&sink));
  std::vector<uint8_t> stream;
  AppendPatternPack(stream, MakePack(-2, 50));
  AppendPatternPack(stream, MakePack(-3, 60));
  ASSERT_EQ(driver.ReceiveBytes(0, stream.data(), static_cast<int32_t>(stream.size())), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(driver.HoldsExtData()) << "freed by the driver (the leak checker watches)";
}

}  // namespace
