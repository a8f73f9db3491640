// Test helpers: the stand-in server as a child process, and a host callback that records what the
// library delivers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ComClass/csMarshall.h"
#include "ComClass/csServerConnection.h"
#include "Platform/pfProcess.h"
#include "SharedSrc/rlxPack.h"
#include "SharedSrc/rlxTestHost.h"
#include "tests/tempFolder.h"

namespace TestSupport {

class TStandInServer {
 public:
  explicit TStandInServer(std::vector<std::string> args) {
    const std::string portFile = m_folder / "port";
    args.push_back("--port-file");
    args.push_back(portFile);
    if (Platform::StartProgram(std::string(K3V_BIN_DIR) + "/k3vStandInServer", args, m_pid) != 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      const std::string text = ReadFile(portFile);
      if (!text.empty()) {
        m_port = std::stoi(text);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~TStandInServer() { Stop(); }
  TStandInServer(const TStandInServer&) = delete;
  TStandInServer& operator=(const TStandInServer&) = delete;

  void Stop() {
    if (m_pid == 0) return;
    (void)Platform::RequestProgramClose(m_pid);
    (void)WaitForChild(m_pid);
    m_pid = 0;
  }
  [[nodiscard]] int Port() const { return m_port; }
  [[nodiscard]] ServerConnectionStruct Record(int32_t accessTimeoutMs = 10000) const {
    return LoopbackRecord(m_port, accessTimeoutMs);
  }

 private:
  TTempFolder m_folder;
  int m_pid = 0;
  int m_port = 0;
};

// What the host callback saw of one message.
struct TSeen {
  int32_t command;
  int32_t socketState;
  int32_t transportId;
  int32_t transactionId;
  std::string name;
  std::vector<uint8_t> ext;
  bool local;        // marked as a report of the library itself
  int32_t firstInt;  // the first marshalled integer of a remote call, -1 when none
};

// A host callback that copies what it sees and lets the library free the block.
class TRecorder {
 public:
  static int32_t Callback(void* context, MessageStruct* message) {
    auto* self = static_cast<TRecorder*>(context);
    const DataPack* pack = PackOf(message);
    TSeen seen{pack->command,
               GetSocketState(*pack),
               GetTransportId(*pack),
               pack->transaction_id,
               std::string(PackName(*pack)),
               {},
               message->reserved1 == RLX_LOCAL_REPORT_MARK,
               -1};
    if (pack->command == sctRemoteCommand) {
      try {
        Unmarshall args(pack->params, static_cast<int32_t>(PACK_PARAMS_SIZE));
        args.GetInt(seen.firstInt);
      } catch (const MarshallException&) {
        seen.firstInt = -1;
      }
    }
    if (message->ext_buf != nullptr) seen.ext.assign(message->ext_buf, message->ext_buf + message->ext_len);
    {
      std::lock_guard<std::mutex> lock(self->m_lock);
      if (self->m_closed) self->m_afterClose = true;
      self->m_seen.push_back(std::move(seen));
    }
    self->m_changed.notify_all();
    return 0;
  }

  // The socket states of the library's connection-state reports seen so far.
  std::vector<int32_t> States() {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<int32_t> states;
    for (const TSeen& s : m_seen) {
      if (s.command == sctConnectionStateReport && s.local) states.push_back(s.socketState);
    }
    return states;
  }
  std::vector<TSeen> Seen() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_seen;
  }
  // Waits up to 20 s until pred holds for what was seen.
  bool WaitFor(const std::function<bool(const std::vector<TSeen>&)>& pred) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return pred(m_seen); });
  }
  bool WaitForStates(size_t count) {
    return WaitFor([&](const std::vector<TSeen>& seen) {
      size_t n = 0;
      for (const TSeen& s : seen) n += s.command == sctConnectionStateReport && s.local;
      return n >= count;
    });
  }
  size_t CountName(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_lock);
    size_t n = 0;
    for (const TSeen& s : m_seen) n += s.name == name;
    return n;
  }
  bool WaitForName(const std::string& name) {
    return WaitFor([&](const std::vector<TSeen>& seen) {
      for (const TSeen& s : seen) {
        if (s.name == name) return true;
      }
      return false;
    });
  }
  // From now on every call is a fault (the transport was released).
  void Close() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_closed = true;
  }
  bool CalledAfterClose() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_afterClose;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<TSeen> m_seen;
  bool m_closed = false;
  bool m_afterClose = false;
};

// The library's free blocks, counted by taking every block a transport can get and giving them back.
inline int32_t CountFreeLibraryBlocks(IRlxTransport* transport) {
  std::vector<MessageStruct*> taken;
  while (MessageStruct* m = transport->AllocMessage(sctRemoteCommand, 0)) taken.push_back(m);
  for (MessageStruct* m : taken) EXPECT_EQ(transport->ReleaseMessage(m), 0);
  return static_cast<int32_t>(taken.size());
}

// A fixture on the real library, loaded as the plug loads it: every block of its pool must be back
// at the end of each test (but the reserve of the probe's connection).
class TLoadedLibraryTest : public testing::Test {
 protected:
  static constexpr int32_t kPool = 2000;
  static constexpr int32_t kReserve = 3;  // report blocks that each connection keeps
  void SetUp() override {
    manager = TLoadedLibrary::Get().ManagerWithPool();
    ASSERT_NE(manager, nullptr);
  }
  void TearDown() override {
    IRlxTransport* probe = manager->CreateTransport(nullptr, nullptr, "Probe");
    EXPECT_EQ(CountFreeLibraryBlocks(probe), kPool - kReserve) << "a block was not given back";
    probe->Release();
  }
  IRlxTransport* Create(TRecorder& recorder, const char* name = "Test") {
    return manager->CreateTransport(TRecorder::Callback, &recorder, name);
  }

  IRlxTransportManager* manager = nullptr;
};

}  // namespace TestSupport
