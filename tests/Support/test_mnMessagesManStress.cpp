// Several producer threads post to one consumer plug while synchronous senders with very short
// time-outs come and go and the consumer flushes in between; a small pool runs out often. At the
// end every block is back in the pool, every payload arrived intact and every answer that a sender
// got was its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Platform/pfSync.h"
#include "Support/mnMessagesMan.h"

namespace {

constexpr int32_t kBlocks = 96;
constexpr int32_t kDataSize = 384;
constexpr int kProducers = 4;
constexpr int kSenders = 3;
constexpr int kMessagesPerProducer = 4000;
constexpr int kCommandsPerSender = 1500;
constexpr uint32_t kDataType = 300;
constexpr uint32_t kSyncType = 200;

uint8_t DataByte(int32_t param, int i) {
  return static_cast<uint8_t>(param * 7 + i);
}
uint8_t ExtByte(int32_t param, int i) {
  return static_cast<uint8_t>(param ^ (i * 13));
}

struct TConsumerCounts {
  int processed = 0;
  int abandoned = 0;
  int ignored = 0;
  int corrupt = 0;
};

// Data messages carry their key in param2 (the data and extended bytes derive from it); synchronous
// commands are answered with param + 1. The consumer works like a socket thread: one message per wake-up of
// its semaphore.
void Consume(TMessagePlug* plug, Platform::TEvent* stop, TConsumerCounts* counts) {
  std::minstd_rand random(7);
  Platform::TWaitableObject* objects[] = {plug->semaphore(), stop};
  for (;;) {
    const uint32_t woken = Platform::WaitForMultipleObjects(objects, 200);
    if (woken == Platform::WAIT_OBJECT_0 + 1) break;
    if (woken != Platform::WAIT_OBJECT_0) continue;
    MessageStruct* m = plug->nextMessage();
    if (m == nullptr) continue;  // a wake-up that a flush overtook
    switch (plug->beginMessage(m)) {
      case TMessagePlug::MSG_FREED:
        counts->abandoned++;
        continue;
      case TMessagePlug::MSG_IGNORE:
        counts->ignored++;
        continue;
      case TMessagePlug::MSG_PROCESS:
        break;
    }
    if (m->type == kDataType) {
      for (int i = 0; i < m->data_len && i < kDataSize; ++i) {
        if (m->data()[i] != DataByte(m->param2, i)) {
          counts->corrupt++;
          break;
        }
      }
      for (uint32_t i = 0; i < m->ext_len; ++i) {
        if (m->ext_buf[i] != ExtByte(m->param2, static_cast<int>(i))) {
          counts->corrupt++;
          break;
        }
      }
    } else if (m->type != kSyncType) {
      counts->corrupt++;
    }
    if (random() % 8 == 0) std::this_thread::yield();
    if (plug->endMessage(m, m->param + 1) != 0) counts->corrupt++;
    if (++counts->processed % 97 == 0) plug->flushMessages();
  }
  plug->flushMessages();
}

TEST(MessagesManStress, ProducersSynchronousSendersAndFlushesLoseAndDoubleFreeNothing) {
  TMessagesMan man;
  man.initPool(6, kBlocks, kDataSize, "Stress");
  TMessagePlug* consumer = man.addPlug(true, "Consumer");
  Platform::TEvent stop(true, false);
  TConsumerCounts counts;
  std::thread consumerThread(Consume, consumer, &stop, &counts);

  std::atomic<int> posted{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      TMessagePlug* own = man.addPlug(false, "Producer" + std::to_string(p));
      std::minstd_rand random(100 + p);
      uint8_t data[kDataSize];
      uint8_t ext[600];
      for (int i = 0; i < kMessagesPerProducer;) {
        const int32_t param = p * 100000 + i;
        const auto priority = static_cast<uint32_t>(random() % 6);
        const auto dataLength = static_cast<int32_t>(1 + random() % kDataSize);
        const auto extLength = static_cast<int32_t>(random() % 3 == 0 ? random() % sizeof ext : 0);
        for (int k = 0; k < dataLength; ++k) data[k] = DataByte(param, k);
        for (int k = 0; k < extLength; ++k) ext[k] = ExtByte(param, k);
        bool sent;
        if (i % 2 == 0) {
          // Allocated by the producer's own plug, then posted: the consumer becomes the owner.
          MessageStruct* m = own->newMessage(priority, static_cast<uint32_t>(extLength));
          sent = m != nullptr;
          if (sent) {
            m->type = kDataType;
            m->param2 = param;
            std::memcpy(m->data(), data, static_cast<size_t>(dataLength));
            m->data_len = dataLength;
            if (extLength > 0) std::memcpy(m->ext_buf, ext, static_cast<size_t>(extLength));
            if (consumer->sendMessage(m) != 0) failures++;
          }
        } else {
          sent = consumer->sendDataCommand(priority, kDataType, param, data, dataLength, ext, extLength,
                                           nullptr, 0) != nullptr;
        }
        if (!sent) {
          std::this_thread::yield();  // the pool is exhausted for now
          continue;
        }
        posted++;
        ++i;
      }
      man.removePlug(own);
    });
  }

  std::atomic<int> answered{0};
  std::atomic<int> flushedAnswers{0};
  std::atomic<int> gaveUp{0};
  std::atomic<int> wrongAnswers{0};
  for (int s = 0; s < kSenders; ++s) {
    threads.emplace_back([&, s] {
      Platform::TEvent event(true, false);
      std::minstd_rand random(200 + s);
      for (int i = 0; i < kCommandsPerSender; ++i) {
        const int32_t param = 1000000 * (s + 1) + i;
        // Mostly 0 to 3 ms, now and then long enough to be answered on a loaded machine.
        const int32_t timeout = random() % 8 == 0 ? 2000 : static_cast<int32_t>(random() % 4);
        MessageStruct* m =
            consumer->sendCommand(static_cast<uint32_t>(random() % 6), kSyncType, s, param, &event, timeout);
        if (m == nullptr) {
          gaveUp++;
          continue;
        }
        if (m->ret_code == param + 1) {
          answered++;
        } else if (m->ret_code == MM_NOT_PROCESSED) {
          flushedAnswers++;
        } else {
          wrongAnswers++;
        }
        if (m->param != param || consumer->freeMessage(m) != 0) wrongAnswers++;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  // While the producers flood the small pool, a loaded machine may leave every sender without a
  // block; once they are gone, a synchronous send must be answered.
  {
    Platform::TEvent event(true, false);
    const int32_t param = 42;
    bool ownAnswer = false;
    // The consumer may still be working off a full pool, or answer by a flush: try again.
    for (int attempt = 0; !ownAnswer && attempt < 10000; ++attempt) {
      MessageStruct* m = consumer->sendCommand(0, kSyncType, 0, param, &event, 10000);
      if (m == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      ownAnswer = m->ret_code == param + 1;
      EXPECT_TRUE(ownAnswer || m->ret_code == MM_NOT_PROCESSED);
      EXPECT_EQ(consumer->freeMessage(m), 0);
    }
    ASSERT_TRUE(ownAnswer);
    answered++;
  }
  stop.Set();
  consumerThread.join();

  std::printf(
      "processed %d, abandoned and freed by the consumer %d, answered %d, answered by a flush %d, given up "
      "%d,"
      " peak use %d of %d\n",
      counts.processed, counts.abandoned, answered.load(), flushedAnswers.load(), gaveUp.load(),
      man.peakUsed(), kBlocks);
  EXPECT_EQ(counts.corrupt, 0);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(counts.ignored, 0);
  EXPECT_EQ(wrongAnswers.load(), 0);
  EXPECT_EQ(posted.load(), kProducers * kMessagesPerProducer);
  EXPECT_GT(answered.load(), 0);
  EXPECT_GT(gaveUp.load(), 0);
  EXPECT_EQ(answered + flushedAnswers + gaveUp, kSenders * kCommandsPerSender + 1);
  EXPECT_EQ(consumer->total(), 0);
  man.removePlug(consumer);
  EXPECT_EQ(man.freeCount(), kBlocks) << "every block is back in the pool";
  EXPECT_EQ(man.plugCount(), 0u);
}

}  // namespace
