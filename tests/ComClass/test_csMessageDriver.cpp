// Stream framing: the driver fed with streams cut at every byte boundary, several packs per read,
// invalid headers, an exhausted pool, and extended data read straight into its buffer.
#include <gtest/gtest.h>

#include <cstddef>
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

// A driver whose closure records every block it gets, and frees or holds it.
class MessageDriverTest : public ::testing::Test {
 protected:
  static constexpr int32_t kBlocks = 8;

  void SetUp() override {
    m_man.initPool(6, kBlocks, PACK_SIZE, "DriverTest");
    m_plug = m_man.addPlug(false, "Driver");
    m_driver.SetReceiver(m_plug, TMessageDriver::TBlockClosure::Bind<&MessageDriverTest::OnBlock>(this));
  }
  void TearDown() override {
    m_driver.ResetReceiver();
    for (MessageStruct* m : m_held) (void)m_plug->endMessage(m, 0);
    m_man.removePlug(m_plug);
    EXPECT_EQ(m_man.freeCount(), kBlocks) << "every block went back";
  }

  int32_t OnBlock(int32_t slot, MessageStruct* block) {
    EXPECT_EQ(slot, 7);
    EXPECT_EQ(block->state, MS_DONE) << "handed over in hand";
    DataPack copy;
    std::memcpy(&copy, block->data(), sizeof copy);
    EXPECT_EQ(block->data_len, PACK_SIZE);
    EXPECT_EQ(block->ext_len, static_cast<uint32_t>(copy.ext_length));
    TReceived got{copy.transaction_id, copy.ext_length, {}};
    if (block->ext_buf != nullptr) got.ext.assign(block->ext_buf, block->ext_buf + block->ext_len);
    m_received.push_back(got);
    m_priorities.push_back(block->priority);
    if (m_hold)
      m_held.push_back(block);
    else
      (void)m_plug->endMessage(block, 0);
    return 0;
  }

  TMessageDriver::TResult Feed(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    return m_driver.ReceiveBytes(7, bytes.data() + from, static_cast<int32_t>(count));
  }
  // Feeds everything, offering again what the driver did not take (none is expected here).
  void FeedAll(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    const TMessageDriver::TResult r = Feed(bytes, from, count);
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.consumed, static_cast<int32_t>(count));
  }

  TMessagesMan m_man;
  TMessagePlug* m_plug = nullptr;
  TMessageDriver m_driver;
  std::vector<TReceived> m_received;
  std::vector<uint32_t> m_priorities;
  std::vector<MessageStruct*> m_held;
  bool m_hold = false;
};

// Packs with no, small, one-read-sized, larger and several reads of extended data.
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
    ASSERT_NO_FATAL_FAILURE(FeedAll(stream, 0, cut));
    ASSERT_NO_FATAL_FAILURE(FeedAll(stream, cut, stream.size() - cut));
    ASSERT_EQ(m_received, expected) << "cut at " << cut << ": " << TestPacks::Describe(m_received);
    ASSERT_EQ(m_driver.PartialHeaderBytes(), 0);
    ASSERT_FALSE(m_driver.HoldsBlock());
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
    ASSERT_NO_FATAL_FAILURE(FeedAll(stream, i, 1));
    if (delivered < ends.size() && i == ends[delivered]) {
      ASSERT_EQ(m_received.size(), ++delivered) << "pack " << delivered << " not delivered at byte " << i;
    } else {
      ASSERT_EQ(m_received.size(), delivered) << "a pack came early at byte " << i;
    }
  }
  EXPECT_EQ(delivered, ends.size());
}

TEST_F(MessageDriverTest, RandomReadsUpToTheLargestRead) {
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
    const size_t n = std::min<size_t>(stream.size() - at, 1 + random() % 65536);
    ASSERT_NO_FATAL_FAILURE(FeedAll(stream, at, n));
    at += n;
  }
  EXPECT_EQ(m_received, expected);
}

TEST_F(MessageDriverTest, AHeaderCutByTheEndOfAReadIsKeptForTheNext) {
  std::vector<uint8_t> stream;
  AppendPatternPack(stream, MakePack(-2, 10));
  AppendPatternPack(stream, MakePack(-3, 0));
  ASSERT_NO_FATAL_FAILURE(FeedAll(stream, 0, PACK_SIZE + 10 + 100));
  ASSERT_EQ(m_received.size(), 1u);
  EXPECT_EQ(m_received[0], Expected(MakePack(-2, 10)));
  EXPECT_EQ(m_driver.PartialHeaderBytes(), 100);
  ASSERT_NO_FATAL_FAILURE(FeedAll(stream, PACK_SIZE + 110, stream.size() - PACK_SIZE - 110));
  EXPECT_EQ(m_received.size(), 2u);
  EXPECT_EQ(m_driver.PartialHeaderBytes(), 0);
}

// One named case per way a header can be invalid, and the limits that are still valid. After an
// invalid header nothing is delivered any more, not even a valid pack: its place in the stream is
// unknown. A reset starts a new stream.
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
    m_driver.ResetReceiver();
    DataPack bad = MakePack(-9, 0);
    c.corrupt(bad);
    std::vector<uint8_t> stream;
    AppendPatternPack(stream, MakePack(-2, 0));
    TestPacks::AppendPack(stream, bad, {});
    AppendPatternPack(stream, MakePack(-3, 0));
    const TMessageDriver::TResult result = Feed(stream, 0, stream.size());
    EXPECT_EQ(result.consumed, static_cast<int32_t>(stream.size()));
    std::vector<uint8_t> next;
    AppendPatternPack(next, MakePack(-4, 5));
    const TMessageDriver::TResult later = Feed(next, 0, next.size());
    if (c.valid) {
      EXPECT_EQ(result.code, 0);
      EXPECT_EQ(later.code, 0);
      EXPECT_EQ(m_received.size(), 4u);
      continue;
    }
    EXPECT_EQ(result.code, ERR_INVALID_DATA_BLOCK);
    EXPECT_EQ(later.code, ERR_INVALID_DATA_BLOCK) << "still failed";
    EXPECT_EQ(later.consumed, static_cast<int32_t>(next.size())) << "dropped";
    ASSERT_EQ(m_received.size(), 1u);
    EXPECT_EQ(m_received[0].id, -2);
    EXPECT_TRUE(m_driver.Failed());
    EXPECT_FALSE(m_driver.HoldsBlock());
    m_driver.ResetReceiver();
    ASSERT_NO_FATAL_FAILURE(FeedAll(next, 0, next.size()));
    ASSERT_EQ(m_received.size(), 2u);
    EXPECT_EQ(m_received[1], Expected(MakePack(-4, 5)));
  }
}

TEST_F(MessageDriverTest, LargestExtendedLengthIsAccepted) {
  std::vector<uint8_t> stream;
  TestPacks::AppendPack(stream, MakePack(-2, MAX_EXT_LENGTH), {});
  ASSERT_NO_FATAL_FAILURE(FeedAll(stream, 0, stream.size()));
  EXPECT_EQ(m_driver.ExtRemaining(), MAX_EXT_LENGTH);
  EXPECT_TRUE(m_driver.HoldsBlock());
  EXPECT_EQ(m_driver.ExtTarget().size(), static_cast<size_t>(MAX_EXT_LENGTH));
  m_driver.ResetReceiver();
  EXPECT_FALSE(m_driver.HoldsBlock());
}

// Extended data read straight into the buffer that ExtTarget names is not copied again, and
// arrives whole.
TEST_F(MessageDriverTest, ExtendedDataReadIntoItsBuffer) {
  const DataPack pack = MakePack(-2, 5000);
  const std::vector<uint8_t> ext = TestPacks::ExtPattern(-2, 5000);
  std::vector<uint8_t> header;
  TestPacks::AppendPack(header, pack, {});
  header.insert(header.end(), ext.begin(), ext.begin() + 100);  // the start comes with the header
  ASSERT_NO_FATAL_FAILURE(FeedAll(header, 0, header.size()));
  for (size_t at = 100; at < ext.size();) {
    const std::span<uint8_t> target = m_driver.ExtTarget();
    ASSERT_EQ(target.size(), ext.size() - at);
    const size_t n = std::min<size_t>(target.size(), 1500);
    std::memcpy(target.data(), ext.data() + at, n);  // as a read into the buffer would
    const TMessageDriver::TResult r = m_driver.ReceiveBytes(7, target.data(), static_cast<int32_t>(n));
    ASSERT_EQ(r.code, 0);
    at += n;
  }
  ASSERT_EQ(m_received.size(), 1u);
  EXPECT_EQ(m_received[0], Expected(pack));
  EXPECT_TRUE(m_driver.ExtTarget().empty());
}

TEST_F(MessageDriverTest, WithoutClosureTheBlockIsFreed) {
  TMessageDriver bare;
  bare.SetReceiver(m_plug, {});
  std::vector<uint8_t> stream;
  AppendPatternPack(stream, MakePack(-2, 8));
  const TMessageDriver::TResult r = bare.ReceiveBytes(0, stream.data(), static_cast<int32_t>(stream.size()));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(m_man.freeCount(), kBlocks);
}

// A pack of a priority the pool lacks is delivered in a block of its lowest priority, keeping its
// own, so that its owner can refuse it.
TEST_F(MessageDriverTest, PackOfAPriorityThePoolLacksKeepsItsOwn) {
  std::vector<uint8_t> stream;
  AppendPatternPack(stream, MakePack(-2, 4, 6));  // priorities are 0 to 5
  AppendPatternPack(stream, MakePack(-3, 4, -1));
  AppendPatternPack(stream, MakePack(-4, 4, 2));
  m_hold = true;
  ASSERT_NO_FATAL_FAILURE(FeedAll(stream, 0, stream.size()));
  ASSERT_EQ(m_held.size(), 3u);
  EXPECT_EQ(m_priorities, (std::vector<uint32_t>{5, 0, 2}));
  EXPECT_EQ(HeaderField(m_held[0]->data(), offsetof(DataPack, priority)), 6);
  EXPECT_EQ(HeaderField(m_held[1]->data(), offsetof(DataPack, priority)), -1);
}

// With the pool empty the driver stops before the header that finds no block and says how much it
// took; the rest, offered again once blocks are back, is delivered in order. A header cut by the
// end of a read stays kept meanwhile.
TEST_F(MessageDriverTest, EmptyPoolStopsBeforeThePackAndGoesOnLater) {
  m_hold = true;
  std::vector<uint8_t> stream;
  std::vector<TReceived> expected;
  std::vector<size_t> starts;
  for (int32_t i = 0; i < kBlocks + 3; ++i) {
    const DataPack pack = MakePack(-2 - i, i % 2 == 0 ? 0 : 100 + i);
    starts.push_back(stream.size());
    AppendPatternPack(stream, pack);
    expected.push_back(Expected(pack));
  }
  // The first read ends inside the header of the pack that will find no block.
  const size_t cut = starts[kBlocks] + 200;
  TMessageDriver::TResult r = Feed(stream, 0, cut);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(m_driver.PartialHeaderBytes(), 200);
  r = Feed(stream, cut, stream.size() - cut);
  EXPECT_EQ(r.code, MM_NO_SUCH_MESSAGE);
  EXPECT_EQ(r.consumed, 0) << "the bytes that complete the header stay unread";
  EXPECT_EQ(m_received.size(), static_cast<size_t>(kBlocks));
  size_t at = cut;
  // Two blocks come back: two more packs; the last one still finds none.
  for (int i = 0; i < 2; ++i) {
    (void)m_plug->endMessage(m_held.front(), 0);
    m_held.erase(m_held.begin());
  }
  r = Feed(stream, at, stream.size() - at);
  EXPECT_EQ(r.code, MM_NO_SUCH_MESSAGE);
  EXPECT_EQ(at + static_cast<size_t>(r.consumed), starts[kBlocks + 2]) << "stopped before the third";
  at += static_cast<size_t>(r.consumed);
  EXPECT_EQ(m_received.size(), static_cast<size_t>(kBlocks + 2));
  m_hold = false;
  (void)m_plug->endMessage(m_held.front(), 0);
  m_held.erase(m_held.begin());
  ASSERT_NO_FATAL_FAILURE(FeedAll(stream, at, stream.size() - at));
  EXPECT_EQ(m_received, expected) << "nothing dropped, nothing reordered";
}

}  // namespace
