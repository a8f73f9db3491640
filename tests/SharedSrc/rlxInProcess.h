// Test helper: the library's units in this process (its own copy of them, from the transport core)
// with a messages manager of the test's, for cases that need this process's clock or socket layer.
// Every transport still alive is destroyed at the end, and every block must be back by then.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SharedSrc/RlxManagerImp.h"
#include "SharedSrc/rlxStandIn.h"

namespace TestSupport {

class TInProcessLibrary : public testing::Test {
 protected:
  static constexpr int32_t kBlocks = 300;
  void SetUp() override {
    m_man.initPool(6, kBlocks, PACK_SIZE, "InProcess");
    m_manager.SetMessagesManager(&m_man);
  }
  void TearDown() override {
    m_manager.DestroyAllTransports();
    EXPECT_EQ(m_man.freeCount(), kBlocks) << "every block went back";
  }
  IRlxTransport* Create(TRecorder& recorder) {
    return m_manager.CreateTransport(TRecorder::Callback, &recorder, "InProcess");
  }
  static MessageStruct* Request(IRlxTransport* transport, const char* name, uint32_t extLength = 0) {
    MessageStruct* message = transport->AllocMessage(sctRemoteCommand, 1);
    EXPECT_NE(message, nullptr);
    if (message == nullptr) return nullptr;
    EXPECT_EQ(SetPackName(*PackOf(message), name), 0);
    if (extLength > 0) {
      message->ext_buf = AllocExtBuffer(extLength);
      message->ext_len = extLength;
      PackOf(message)->ext_length = static_cast<int32_t>(extLength);
      for (uint32_t i = 0; i < extLength; ++i) message->ext_buf[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return message;
  }
  static bool SawState(TRecorder& recorder, int32_t state) {
    const std::vector<int32_t> states = recorder.States();
    return std::find(states.begin(), states.end(), state) != states.end();
  }

  TMessagesMan m_man;
  TRlxManager m_manager;
};

}  // namespace TestSupport
