// Test helper: a server peer on a plain loopback socket that runs a script given by the test, for
// the cases the stand-in server does not play: floods, corrupted headers, closing on a cue from the
// test. It accepts one connection and runs the script on a thread of its own; every read it makes
// is bounded, and the destructor ends the script and joins its thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ComClass/csDataPack.h"
#include "ComClass/csServerConnection.h"
#include "Platform/pfSocket.h"
#include "SharedSrc/rlxTestHost.h"

namespace TestSupport {

// The accepted connection as a script sees it.
class TPeerConnection {
 public:
  TPeerConnection(Platform::SOCKET s, const std::atomic<bool>& stop) : m_socket(s), m_stop(stop) {}

  [[nodiscard]] bool Stopping() const { return m_stop.load(); }
  [[nodiscard]] Platform::SOCKET Socket() const { return m_socket; }

  bool SendBytes(const uint8_t* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
      if (m_stop.load()) return false;
      const int sent = Platform::SendRaw(m_socket, bytes + done, static_cast<int>(length - done));
      if (sent < 0) {
        if (Platform::WSAGetLastError() != Platform::WSAEWOULDBLOCK) return false;
        if (Platform::WaitWritable(m_socket, 50) < 0) return false;
        continue;
      }
      done += static_cast<size_t>(sent);
    }
    return true;
  }
  // Sends the pack as it is (its ext_length too, also when it does not match ext) and then ext.
  bool SendPack(const DataPack& pack, const std::vector<uint8_t>& ext = {}) {
    uint8_t bytes[PACK_SIZE];
    PackToBytes(pack, bytes);
    return SendBytes(bytes, sizeof bytes) && (ext.empty() || SendBytes(ext.data(), ext.size()));
  }
  bool SendServerState(int32_t state = SRV_READY) {
    DataPack report{};
    InitPackHeader(report, 0, sctServerStateReport, 0);
    SetServerState(report, state);
    return SendPack(report);
  }
  // Reads one pack and its extended data within timeoutMs; false on a time-out or the end.
  bool ReadPack(DataPack& pack, std::vector<uint8_t>* ext = nullptr, int timeoutMs = 10000) {
    uint8_t header[PACK_SIZE];
    if (!ReadExactly(header, sizeof header, timeoutMs)) return false;
    pack = PackFromBytes(header);
    if (CheckPackHeader(pack) != 0) return false;
    if (ext == nullptr) return Skip(static_cast<size_t>(pack.ext_length), timeoutMs);
    ext->resize(static_cast<size_t>(pack.ext_length));
    return ext->empty() || ReadExactly(ext->data(), ext->size(), timeoutMs);
  }
  // Reads until the library closes or resets the connection: true when it did within timeoutMs.
  bool WaitForEnd(int timeoutMs = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t scratch[4096];
    while (std::chrono::steady_clock::now() < until && !m_stop.load()) {
      const int ready = Platform::WaitReadable(m_socket, 50);
      if (ready < 0) return true;
      if (ready == 0) continue;
      const int got = Platform::RecvRaw(m_socket, scratch, sizeof scratch);
      if (got == 0) return true;
      if (got < 0 && Platform::WSAGetLastError() != Platform::WSAEWOULDBLOCK) return true;
    }
    return false;
  }

 private:
  bool Skip(size_t length, int timeoutMs) {
    uint8_t scratch[4096];
    for (size_t left = length; left > 0;) {
      const size_t n = std::min(left, sizeof scratch);
      if (!ReadExactly(scratch, n, timeoutMs)) return false;
      left -= n;
    }
    return true;
  }
  bool ReadExactly(uint8_t* bytes, size_t length, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < length) {
      if (m_stop.load() || std::chrono::steady_clock::now() >= until) return false;
      const int ready = Platform::WaitReadable(m_socket, 50);
      if (ready < 0) return false;
      if (ready == 0) continue;
      const int got = Platform::RecvRaw(m_socket, bytes + done, static_cast<int>(length - done));
      if (got == 0) return false;
      if (got < 0) {
        if (Platform::WSAGetLastError() == Platform::WSAEWOULDBLOCK) continue;
        return false;
      }
      done += static_cast<size_t>(got);
    }
    return true;
  }

  const Platform::SOCKET m_socket;
  const std::atomic<bool>& m_stop;
};

class TScriptedPeer {
 public:
  using TScript = std::function<void(TPeerConnection&)>;

  explicit TScriptedPeer(TScript script) : m_script(std::move(script)) {
    m_listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
    Platform::TSockAddrIn local;
    if (m_listener != Platform::INVALID_SOCKET && Platform::GetSockName(m_listener, &local) == 0)
      m_port = local.port;
    m_thread = std::thread([this] { Run(); });
  }
  ~TScriptedPeer() { Stop(); }
  TScriptedPeer(const TScriptedPeer&) = delete;
  TScriptedPeer& operator=(const TScriptedPeer&) = delete;

  // Ends the script (its reads and sends give up) and closes the connection.
  void Stop() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
    if (m_listener != Platform::INVALID_SOCKET) Platform::CloseSocket(m_listener);
    m_listener = Platform::INVALID_SOCKET;
  }
  [[nodiscard]] uint16_t Port() const { return m_port; }
  // Whether the script has returned.
  [[nodiscard]] bool Done() const { return m_done.load(); }
  [[nodiscard]] ServerConnectionStruct Record(int32_t accessTimeoutMs = 10000) const {
    return LoopbackRecord(m_port, accessTimeoutMs);
  }

 private:
  void Run() {
    Platform::SOCKET s = Platform::INVALID_SOCKET;
    while (!m_stop.load() && s == Platform::INVALID_SOCKET) {
      if (Platform::WaitReadable(m_listener, 50) <= 0) continue;
      s = Platform::AcceptFrom(m_listener, nullptr);
    }
    if (s != Platform::INVALID_SOCKET) {
      (void)Platform::SetNoDelay(s, true);
      TPeerConnection connection(s, m_stop);
      m_script(connection);
      Platform::CloseSocket(s);
    }
    m_done.store(true);
  }

  TScript m_script;
  Platform::SOCKET m_listener = Platform::INVALID_SOCKET;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

// A one-shot flag a test thread waits on with a bound.
class TLatch {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_open = true;
    }
    m_changed.notify_all();
  }
  bool Wait(int timeoutMs = 10000) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_open; });
  }
  [[nodiscard]] bool IsOpen() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_open;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_open = false;
};

}  // namespace TestSupport
