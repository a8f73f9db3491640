// The messages manager: the pool and its result codes, ownership, priorities, the send commands,
// synchronous sends (answered, abandoned, flushed, a signal that is not the answer), cloning and
// the plug list.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/pfSync.h"
#include "Support/mnMessagesMan.h"
#include "Support/suDebugEventLogger.h"

namespace {

// Drives a messages manager with two plugs and a pool of eight blocks, judging each step by result
// code, block state, pool count and logged diagnostic. A block leaves the pool through newMessage
// or a send command, is posted to a plug's queue, taken with nextMessage, accepted by beginMessage
// and closed by endMessage or freeMessage. In the synchronous tests a second thread plays the
// receiver while the test thread waits in sendCommand on an event. TearDown demands a full pool,
// so a test that loses a block fails even if its own checks pass.
constexpr int32_t kDataSize = 384;

// A manager of 6 priorities whose diagnostics are kept in a queued logger (no window gets them).
class MessagesManTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_man.initPool(6, kBlocks, kDataSize, "TestMan");
    m_logger.SetNotifyWindow(Platform::NULL_HWND, 1);
    m_man.setLogger(&m_logger);
    m_a = m_man.addPlug(true, "PlugA");
    m_b = m_man.addPlug(true, "PlugB");
  }
  // Removing a plug flushes its queue, so blocks still queued are back before the count is taken.
  // A block that a test took and never freed stays missing and fails here.
  void TearDown() override {
    m_man.removePlug(m_a);
    m_man.removePlug(m_b);
    EXPECT_EQ(m_man.freeCount(), kBlocks) << "every block must be back in the pool";
    m_man.setLogger(nullptr);
    m_logger.SetNotifyWindow(Platform::NULL_HWND, 0);
  }
  // The diagnostics logged since the last call, without their time stamps.
  std::vector<std::string> Diagnostics() {
    // Reading empties the logger's queue, so a test that calls this between steps sees just the
    // lines of the latest step. A line without MESSAGE_MAN would make substr throw, which also
    // fails the test.
    std::vector<std::string> lines;
    m_logger.FlushQueue(&lines);
    for (std::string& line : lines) line = line.substr(line.find("MESSAGE_MAN"));
    return lines;
  }

  static constexpr int32_t kBlocks = 8;
  // Declared before m_man and therefore destroyed after it, because the manager is given a pointer
  // to this logger.
  TDebugEventLogger m_logger;
  TMessagesMan m_man;
  TMessagePlug* m_a = nullptr;
  TMessagePlug* m_b = nullptr;
};

TEST_F(MessagesManTest, PoolHandsOutEveryBlockOnceAndCountsThePeak) {
  std::vector<MessageStruct*> blocks;
  std::set<MessageStruct*> distinct;
  for (int i = 0; i < kBlocks; ++i) {
    MessageStruct* m = m_man.takeFromPool();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->state, MS_HANDED_OUT);
    EXPECT_EQ(m->data_len, kDataSize);
    EXPECT_EQ(m->next, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m->data()) % 8, 0u);
    // Dirties the data area, so that the check for zeros after the block is taken again proves
    // that the pool cleared it.
    std::memset(m->data(), 0x5A, kDataSize);
    blocks.push_back(m);
    distinct.insert(m);
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kBlocks));
  EXPECT_EQ(m_man.takeFromPool(), nullptr);
  EXPECT_EQ(m_man.peakUsed(), kBlocks);
  EXPECT_TRUE(Diagnostics().empty()) << "an exhausted pool is no error";

  // The pool is empty at this point, so the one block given back is the only one the next take can
  // return. That makes the pointer comparison valid whatever order the free list uses.
  ASSERT_EQ(m_man.returnToPool(blocks.back()), 0);
  MessageStruct* again = m_man.takeFromPool();
  ASSERT_EQ(again, blocks.back());
  for (int i = 0; i < kDataSize; ++i) ASSERT_EQ(again->data()[i], 0) << "data area cleared";
  // The block taken again is the same pointer as the last entry of blocks, so this loop returns
  // each of the eight exactly once.
  for (MessageStruct* m : blocks) ASSERT_EQ(m_man.returnToPool(m), 0);
}

TEST_F(MessagesManTest, ReturnToPoolRefusesWhatIsNotAHeldBlock) {
  MessageStruct* m1 = m_man.takeFromPool();
  MessageStruct* m2 = m_man.takeFromPool();
  ASSERT_EQ(m_man.returnToPool(m1), 0);
  EXPECT_EQ(m_man.returnToPool(m1), MM_RELEASED_TWICE);
  // Two taken and one accepted back leaves 7 free; the refused second return must not count the
  // block again.
  EXPECT_EQ(m_man.freeCount(), kBlocks - 1);
  std::vector<std::string> lines = Diagnostics();
  ASSERT_EQ(lines.size(), 3u);
  // The block was taken straight from the pool and has plug id 0, which belongs to no plug, hence
  // the placeholder name in the text.
  EXPECT_EQ(lines[0], "MESSAGE_MAN: Mensagem do plug unknow, foi liberada no estado 0");
  EXPECT_EQ(lines[1].rfind("MESSAGE_MAN: next: ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("MESSAGE_MAN: plug_id: 0, type: 0, ret_code: 0, sync_event: 0, ext_len: 0", 0),
            0u);

  EXPECT_EQ(m_man.returnToPool(nullptr), MM_NO_MESSAGE);
  EXPECT_EQ(Diagnostics(), std::vector<std::string>{"MESSAGE_MAN: Mensagem nula retornada para o pool"});

  // A block-sized buffer on the stack, outside the pool. Its state says handed out, so a check of
  // the state alone would accept it and only the check of the address can refuse it.
  alignas(MessageStruct) unsigned char outside[sizeof(MessageStruct) + kDataSize] = {};
  auto* stranger = reinterpret_cast<MessageStruct*>(outside);
  stranger->state = MS_HANDED_OUT;
  stranger->ext_buf = reinterpret_cast<uint8_t*>(outside);  // would crash if it were freed
  EXPECT_EQ(m_man.returnToPool(stranger), MM_MANAGE_FAILED);
  EXPECT_EQ(m_man.disposeMessage(stranger), MM_MANAGE_FAILED);
  // An address inside the pool's memory is not enough: 8 bytes past the start of m2 is no block
  // boundary and must be rejected too.
  EXPECT_FALSE(m_man.isPoolMessage(reinterpret_cast<MessageStruct*>(reinterpret_cast<uint8_t*>(m2) + 8)));
  for (const std::string& line : Diagnostics()) {
    // The byte E1 is the Latin-1 á of the logged text; the escape ends before the l, which is no
    // hexadecimal digit.
    EXPECT_EQ(line, "MESSAGE_MAN: FATAL ERROR: Pool corrompido. Mensagem inv\xE1lida");
  }

  ASSERT_EQ(m_man.returnToPool(m2), 0);
  // Now all 8 blocks are free, so the full list is reported before the block's state is looked at.
  // The same double return gave MM_RELEASED_TWICE above, when 7 were free.
  EXPECT_EQ(m_man.returnToPool(m2), MM_MANAGE_FAILED) << "the free list is full";
  EXPECT_EQ(Diagnostics(), std::vector<std::string>{"MESSAGE_MAN: Overflow no pool de mensagens livres"});
}

TEST_F(MessagesManTest, FreeingAQueuedBlockIsRefusedAndKeepsItsExtendedData) {
  MessageStruct* m = m_a->newMessage(2, 16);
  ASSERT_NE(m, nullptr);
  std::memset(m->ext_buf, 0x11, 16);
  ASSERT_EQ(m_b->sendMessage(m), 0);
  // Posting made m_b the owner, so the refusal comes from the queued state and not from a wrong
  // owner.
  EXPECT_EQ(m_b->freeMessage(m), MM_RELEASED_TWICE);
  EXPECT_EQ(m->ext_len, 16u);
  ASSERT_NE(m->ext_buf, nullptr);
  // The extended buffer must survive a refused free: the block is still queued and its receiver
  // will read it. The state therefore has to be checked before the buffer is released.
  EXPECT_EQ(m->ext_buf[15], 0x11);
  ASSERT_EQ(Diagnostics()[0], "MESSAGE_MAN: Mensagem do plug PlugB, foi liberada no estado 2");

  ASSERT_EQ(m_b->nextMessage(), m);
  EXPECT_EQ(m_b->freeMessage(m), 0);
}

TEST_F(MessagesManTest, OnlyTheOwnerPlugFreesABlock) {
  MessageStruct* m = m_a->newMessage(0, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->plug_id, m_a->plugId());
  EXPECT_EQ(m->ret_code, MM_NOT_PROCESSED);
  // A plug that is not the owner gets 0, not an error, yet the block stays handed out and the pool
  // one short. A caller can't tell from the result that nothing was freed.
  EXPECT_EQ(m_b->freeMessage(m), 0);
  EXPECT_EQ(m->state, MS_HANDED_OUT);
  EXPECT_EQ(m_man.freeCount(), kBlocks - 1);

  ASSERT_EQ(m_b->sendMessage(m), 0);
  EXPECT_EQ(m->plug_id, m_b->plugId()) << "posting makes the destination the owner";
  ASSERT_EQ(m_b->nextMessage(), m);
  EXPECT_EQ(m_a->freeMessage(m), 0);
  EXPECT_EQ(m_man.freeCount(), kBlocks - 1);
  EXPECT_EQ(m_b->freeMessage(m), 0);
  EXPECT_EQ(m_man.freeCount(), kBlocks);
}

TEST_F(MessagesManTest, PrioritiesAreCheckedAndTakenMostUrgentFirst) {
  EXPECT_EQ(m_a->newMessage(6, 0), nullptr);
  EXPECT_EQ(Diagnostics(), std::vector<std::string>{"MESSAGE_MAN: Prioridade inv\xE1lida (sendMessage)"});
  MessageStruct* bad = m_a->newMessage(5, 0);
  // newMessage already refuses priority 6, as the valid range here is 0 to 5. The field is changed
  // afterwards to reach the separate check in sendMessage.
  bad->priority = 6;
  EXPECT_EQ(m_b->sendMessage(bad), MM_BAD_PRIORITY);
  EXPECT_EQ(m_b->sendMessage(nullptr), MM_NO_SUCH_MESSAGE);
  // A refused post leaves the block with its sender, who must free it. As freeMessage returns 0 to
  // a stranger as well, the pool count in TearDown is what proves the ownership.
  EXPECT_EQ(m_a->freeMessage(bad), 0);

  std::vector<MessageStruct*> posted;
  for (uint32_t priority : {3u, 0u, 3u, 1u}) {
    MessageStruct* m = m_a->newMessage(priority, 0);
    // Numbers the blocks in posting order.
    m->param = static_cast<int32_t>(posted.size());
    ASSERT_EQ(m_b->sendMessage(m), 0);
    EXPECT_EQ(m->state, MS_QUEUED);
    posted.push_back(m);
  }
  EXPECT_EQ(m_b->total(), 4);
  EXPECT_EQ(m_b->queuedCount(3), 2);
  EXPECT_EQ(m_b->semaphore()->Count(), 4);
  // Posted with priorities 3, 0, 3, 1: the lowest number comes first, and the two of priority 3
  // keep their order, so the indexes come out as 1, 3, 0, 2.
  const std::vector<MessageStruct*> expected = {posted[1], posted[3], posted[0], posted[2]};
  for (MessageStruct* want : expected) {
    MessageStruct* got = m_b->nextMessage();
    ASSERT_EQ(got, want);
    EXPECT_EQ(got->state, MS_TAKEN);
    ASSERT_EQ(m_b->beginMessage(got), TMessagePlug::MSG_PROCESS);
    // No sender waits for these blocks, so endMessage itself puts them back in the pool and no
    // freeMessage follows.
    EXPECT_EQ(m_b->endMessage(got, 0), 0);
  }
  EXPECT_EQ(m_b->nextMessage(), nullptr);
  EXPECT_EQ(m_b->total(), 0);
}

TEST_F(MessagesManTest, SendDataCommandCopiesOrRefusesItsBuffers) {
  std::vector<uint8_t> data(kDataSize + 1, 0x42);
  std::vector<uint8_t> ext(100, 0x77);
  // With no data an accepted block keeps data_len at the full 384; with data it gets the given
  // length, 10 in the third row. A length without a buffer is refused, as are 385 bytes.
  struct Case {
    const char* what;
    const void* data;
    int32_t dataLength;
    const void* ext;
    int32_t extLength;
    const char* diagnostic;  // null: accepted
    int32_t dataLen;         // data_len of an accepted block
  } cases[] = {
      {"no data", nullptr, 0, nullptr, 0, nullptr, kDataSize},
      {"a full data area", data.data(), kDataSize, nullptr, 0, nullptr, kDataSize},
      {"data and extended data", data.data(), 10, ext.data(), 100, nullptr, 10},
      {"one byte too many", data.data(), kDataSize + 1, nullptr, 0,
       "MESSAGE_MAN: Tamanho do bloco de dados maior que a mensagem", 0},
      {"a length without data", nullptr, 5, nullptr, 0, "MESSAGE_MAN: Sem buffer de dados para mensagem", 0},
      {"an extended length without data", data.data(), 5, nullptr, 8,
       "MESSAGE_MAN: Sem buffer de dados estendidos para mensagem", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageStruct* m = m_b->sendDataCommand(1, 109, 7, c.data, c.dataLength, c.ext, c.extLength, nullptr, 0);
    if (c.diagnostic != nullptr) {
      EXPECT_EQ(m, nullptr);
      EXPECT_EQ(Diagnostics(), std::vector<std::string>{c.diagnostic});
      // The refused command must not keep a block: the count is back at 8 although the caller got
      // no pointer to free.
      EXPECT_EQ(m_man.freeCount(), kBlocks);
      continue;
    }
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m_b->nextMessage(), m);
    EXPECT_EQ(m->type, 109u);
    EXPECT_EQ(m->param2, 7);
    EXPECT_EQ(m->data_len, c.dataLen);
    if (c.dataLength > 0) {
      EXPECT_EQ(std::memcmp(m->data(), data.data(), static_cast<size_t>(c.dataLength)), 0);
    }
    ASSERT_EQ(m->ext_len, static_cast<uint32_t>(c.extLength));
    if (c.extLength > 0) {
      EXPECT_EQ(std::memcmp(m->ext_buf, ext.data(), static_cast<size_t>(c.extLength)), 0);
    }
    EXPECT_EQ(m_b->freeMessage(m), 0);
  }
}

TEST_F(MessagesManTest, FlushGivesEveryQueuedBlockBackAndClearsTheWakeUps) {
  // Uses priorities 0 to 4 and gives each block one extended byte, so the flush has to empty
  // several queues and release extended buffers too.
  for (int i = 0; i < 5; ++i)
    ASSERT_NE(m_b->sendDataCommand(i % 6, 300, 0, nullptr, 0, "x", 1, nullptr, 0), nullptr);
  EXPECT_EQ(m_b->semaphore()->Count(), 5);
  m_b->flushMessages();
  EXPECT_EQ(m_b->total(), 0);
  // Wake-ups left behind would rouse the receiver five times for an empty queue.
  EXPECT_EQ(m_b->semaphore()->Count(), 0);
  EXPECT_EQ(m_man.freeCount(), kBlocks);
}

TEST_F(MessagesManTest, PlugWithoutSemaphoreAcceptsPosts) {
  // With no semaphore nothing can wake a receiver; the owner of such a plug has to poll
  // nextMessage.
  TMessagePlug* passive = m_man.addPlug(false, "Passive");
  EXPECT_EQ(passive->semaphore(), nullptr);
  ASSERT_NE(passive->sendCommand(0, 111, 0, 0, nullptr, 0), nullptr);
  MessageStruct* m = passive->nextMessage();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, 111u);
  EXPECT_EQ(passive->freeMessage(m), 0);
  // TearDown removes the two fixture plugs only, so a plug added by a test is removed by that
  // test.
  m_man.removePlug(passive);
}

TEST_F(MessagesManTest, AFailedWakeUpTakesTheBlockOutOfTheQueue) {
  // Fills the semaphore to its maximum, so the release that belongs to the next post must fail.
  ASSERT_TRUE(m_b->semaphore()->Release(MM_SEMAPHORE_MAXIMUM));
  MessageStruct* m = m_a->newMessage(2, 0);
  EXPECT_EQ(m_b->sendMessage(m), MM_SEND_FAILED);
  // The post is undone: the block is unlinked and marked abandoned instead of staying queued with
  // no wake-up to announce it.
  EXPECT_EQ(m->state, MS_ABANDONED);
  EXPECT_EQ(m->next, nullptr);
  EXPECT_EQ(m_b->total(), 0);
  EXPECT_EQ(m_b->queuedCount(2), 0);
  // Freed through m_b, since the destination remains the owner even after the failed post; through
  // m_a the block would stay out of the pool and TearDown would fail.
  EXPECT_EQ(m_b->freeMessage(m), 0);
  // deliverMessage frees the block itself when the post fails.
  EXPECT_EQ(m_b->sendCommand(1, 107, 0, 0, nullptr, 0), nullptr);
  (void)m_b->semaphore()->Drain();
}

TEST_F(MessagesManTest, SynchronousSendAnsweredInTime) {
  Platform::TEvent event(true, false);
  std::thread receiver([this] {
    Platform::TWaitableObject* objects[] = {m_b->semaphore()};
    // A failed ASSERT leaves this lambda only. The sender then runs into its time-out, so join
    // still returns and the test ends as failed.
    ASSERT_EQ(Platform::WaitForMultipleObjects(objects, 10000), Platform::WAIT_OBJECT_0);
    MessageStruct* m = m_b->nextMessage();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m_b->beginMessage(m), TMessagePlug::MSG_PROCESS);
    EXPECT_EQ(m_b->endMessage(m, m->param * 2), 0);  // answered: the sender's now
  });
  MessageStruct* answer = m_b->sendCommand(0, 200, 1, 21, &event, 10000);
  receiver.join();
  ASSERT_NE(answer, nullptr);
  // The receiver answers with param * 2, so 21 comes back as 42.
  EXPECT_EQ(answer->ret_code, 42);
  EXPECT_EQ(answer->sync_event, nullptr);
  // An answered block is not returned to the pool by endMessage: the sender still reads ret_code
  // from it and has to free it, through the plug it was sent to.
  EXPECT_EQ(m_man.freeCount(), kBlocks - 1);
  EXPECT_EQ(m_b->freeMessage(answer), 0);
}

TEST_F(MessagesManTest, SynchronousSendIgnoresASignalThatIsNotItsAnswer) {
  Platform::TEvent event(true, false);
  std::thread receiver([this, &event] {
    Platform::TWaitableObject* objects[] = {m_b->semaphore()};
    ASSERT_EQ(Platform::WaitForMultipleObjects(objects, 10000), Platform::WAIT_OBJECT_0);
    MessageStruct* m = m_b->nextMessage();
    ASSERT_EQ(m_b->beginMessage(m), TMessagePlug::MSG_PROCESS);
    event.Set();  // the event's owner signals it for another reason (a socket closing)
    // Gives the sender time to wake from the false signal, find its block unanswered and go back
    // to waiting. A sender that trusted the event alone would return before 77 is stored.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_b->endMessage(m, 77), 0);
  });
  MessageStruct* answer = m_b->sendCommand(0, 101, 0, 0, &event, 10000);
  receiver.join();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->ret_code, 77);
  EXPECT_EQ(m_b->freeMessage(answer), 0);
}

TEST_F(MessagesManTest, SynchronousSendThatTimesOutWhileQueuedIsFreedByTheReceiver) {
  Platform::TEvent event(true, false);
  // Nobody receives, so the 20 ms run out with the block still queued. The sender gets nullptr and
  // gives up the block, which stays in the queue marked abandoned.
  EXPECT_EQ(m_b->sendCommand(0, 200, 0, 0, &event, 20), nullptr);
  EXPECT_EQ(m_b->total(), 1);
  MessageStruct* m = m_b->nextMessage();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->state, MS_ABANDONED);
  EXPECT_EQ(m->sync_event, nullptr);
  // MSG_FREED means that beginMessage has already put the block back; the receiver must neither
  // process it nor call endMessage.
  EXPECT_EQ(m_b->beginMessage(m), TMessagePlug::MSG_FREED);
  EXPECT_EQ(m_man.freeCount(), kBlocks);
}

TEST_F(MessagesManTest, AnswerAfterTheSenderGaveUpFreesTheBlockAndSignalsNobody) {
  Platform::TEvent event(true, false);
  // Set after sendCommand has returned, so the receiver answers strictly after the sender gave up.
  std::atomic<bool> senderGone{false};
  std::thread receiver([this, &event, &senderGone] {
    Platform::TWaitableObject* objects[] = {m_b->semaphore()};
    ASSERT_EQ(Platform::WaitForMultipleObjects(objects, 10000), Platform::WAIT_OBJECT_0);
    MessageStruct* m = m_b->nextMessage();
    // On a very slow machine the sender may have given up already; then the block is freed here.
    if (m_b->beginMessage(m) != TMessagePlug::MSG_PROCESS) return;
    while (!senderGone.load()) std::this_thread::yield();
    EXPECT_EQ(m->state, MS_ABANDONED);
    // The block was accepted while its sender waited and abandoned during processing, so
    // endMessage frees it instead of handing it over. The event must stay unset: its owner may be
    // using it for something else by now.
    EXPECT_EQ(m_b->endMessage(m, 5), 0);
    EXPECT_FALSE(event.IsSet());
  });
  EXPECT_EQ(m_b->sendCommand(0, 200, 0, 0, &event, 500), nullptr);
  senderGone = true;
  receiver.join();
  EXPECT_EQ(m_man.freeCount(), kBlocks);
}

TEST_F(MessagesManTest, FlushAnswersABlockWhoseSenderStillWaits) {
  Platform::TEvent event(true, false);
  std::thread receiver([this] {
    while (m_b->total() == 0) std::this_thread::yield();
    // Runs once the command is queued and finds the sender still waiting, so the flush must signal
    // it rather than free the block under it.
    m_b->flushMessages();
  });
  MessageStruct* answer = m_b->sendCommand(0, 200, 0, 0, &event, 10000);
  receiver.join();
  ASSERT_NE(answer, nullptr);
  // The code set when the block was allocated is unchanged, which is how a sender tells a flush
  // from a real answer.
  EXPECT_EQ(answer->ret_code, MM_NOT_PROCESSED);
  EXPECT_EQ(m_man.freeCount(), kBlocks - 1) << "the sender frees it";
  EXPECT_EQ(m_b->freeMessage(answer), 0);
}

TEST_F(MessagesManTest, CloneHasBuffersOfItsOwn) {
  MessageStruct* source = m_b->sendDataCommand(4, 300, 9, "abcdef", 6, "EXTENDED", 8, nullptr, 0);
  ASSERT_NE(source, nullptr);
  // Changing a block that is already queued is fine here because no other thread serves m_b.
  source->param = -3;
  source->ret_code = 12;
  source->reserved1 = 1;
  source->reserved2 = 2;

  MessageStruct* with = m_a->cloneMessage(source, true);
  MessageStruct* without = m_a->cloneMessage(source, false);
  ASSERT_NE(with, nullptr);
  ASSERT_NE(without, nullptr);
  EXPECT_EQ(m_a->cloneMessage(nullptr, true), nullptr);
  EXPECT_EQ(Diagnostics(), std::vector<std::string>{"MESSAGE_MAN: Mensagem nula recebida (cloneMessage)"});

  // Frees the source before the clones are compared, so a clone that shared its data area or
  // extended buffer would be caught.
  ASSERT_EQ(m_b->nextMessage(), source);
  ASSERT_EQ(m_b->freeMessage(source), 0);
  // Both clones carry the data area and all header fields alike, with the cloning plug as owner
  // and a fresh handed-out state; the flag decides about the extended data alone.
  for (MessageStruct* clone : {with, without}) {
    EXPECT_EQ(clone->plug_id, m_a->plugId());
    EXPECT_EQ(clone->state, MS_HANDED_OUT);
    EXPECT_EQ(clone->priority, 4u);
    EXPECT_EQ(clone->type, 300u);
    EXPECT_EQ(clone->param, -3);
    EXPECT_EQ(clone->param2, 9);
    EXPECT_EQ(clone->ret_code, 12);
    EXPECT_EQ(clone->reserved1, 1);
    EXPECT_EQ(clone->reserved2, 2);
    EXPECT_EQ(clone->data_len, 6);
    EXPECT_EQ(std::memcmp(clone->data(), "abcdef", 6), 0);
  }
  ASSERT_EQ(with->ext_len, 8u);
  EXPECT_EQ(std::memcmp(with->ext_buf, "EXTENDED", 8), 0);
  EXPECT_EQ(without->ext_len, 0u);
  EXPECT_EQ(without->ext_buf, nullptr);
  EXPECT_EQ(m_a->freeMessage(with), 0);
  EXPECT_EQ(m_a->freeMessage(without), 0);
}

TEST_F(MessagesManTest, PlugsHaveDistinctIdsAndRemovalFlushesTheirQueues) {
  std::set<uint32_t> ids = {m_a->plugId(), m_b->plugId()};
  TMessagePlug* c = m_man.addPlug(true, "PlugC");
  ids.insert(c->plugId());
  EXPECT_EQ(ids.size(), 3u);
  // Id 0 is never given to a plug, so a block fresh from the pool can't be taken for one with an
  // owner.
  EXPECT_EQ(ids.count(0), 0u);
  EXPECT_EQ(m_man.findPlugById(c->plugId()), c);
  EXPECT_EQ(m_man.findPlugById(0), nullptr);

  ASSERT_NE(c->sendDataCommand(0, 300, 0, nullptr, 0, "ext", 3, nullptr, 0), nullptr);
  ASSERT_NE(c->sendCommand(5, 300, 0, 0, nullptr, 0), nullptr);
  // Saved beforehand, so that the lookup after the removal doesn't have to read from c.
  const uint32_t id = c->plugId();
  m_man.removePlug(c);
  EXPECT_EQ(m_man.findPlugById(id), nullptr);
  EXPECT_EQ(m_man.plugCount(), 2u);
  EXPECT_EQ(m_man.freeCount(), kBlocks);

  // Built on the stack and never added to the list, so removePlug must not flush it out of the
  // list or destroy it.
  TMessagePlug outside(&m_man, false, "Outside");
  m_man.removePlug(&outside);  // not in the list: left alone
  EXPECT_EQ(m_man.plugCount(), 2u);
}

TEST(MessagesManSingleton, IsCreatedOnFirstUseAndForgottenWhenFreed) {
  TMessagesMan* first = GetMessagesMan();
  EXPECT_EQ(GetMessagesMan(), first);
  first->initPool(6, 2000, 384, "MainMsgMan");
  EXPECT_EQ(first->freeCount(), 2000);
  EXPECT_EQ(first->dataSize(), 384);
  FreeMessagesMan();
  TMessagesMan* second = GetMessagesMan();
  // A pool count of 0 shows that this is a new manager. Comparing pointers would prove nothing, as
  // the allocator may reuse the address.
  EXPECT_EQ(second->count(), 0);
  FreeMessagesMan();
}

}  // namespace
