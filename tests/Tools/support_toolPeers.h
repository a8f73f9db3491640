// Test helpers for the stand-in peers: a stand-in run as a child process, a link of the real
// transport library as a plug holds it, and plain blocking pack I/O for the far side of a test.
// The plain pack I/O is written here on its own (not with the stand-ins' pack socket), so that a
// fault of their framing shows.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ComClass/csDataPack.h"
#include "ComClass/csMarshall.h"
#include "Platform/pfSocket.h"
#include "SharedSrc/RlxTransportIntf.h"
#include "tests/tempFolder.h"

namespace ToolTests {

inline constexpr int kWaitMs = 20000;  // generous: the machine may be loaded

// Extended data that tells which pack it belongs to.
[[nodiscard]] std::vector<uint8_t> Pattern(int32_t seed, size_t size);
// A remote call made here (zeroed, InitPackHeader, name), with extended length ext.size().
[[nodiscard]] DataPack Call(const char* name, int32_t transactionId, size_t extLength = 0,
                            int32_t priority = 0);
// A remote call with every field that a peer could set filled: result, reserved words, tag,
// driver, argument block.
[[nodiscard]] DataPack OddPack(const char* name, int32_t transactionId, size_t extLength, int32_t priority);
// The target server's mark in `transaction_tag`, and what it must send back for a pack: the same
// bytes with result 0 and the mark; a remote call's name followed by "_" (cut to 30 characters
// first), a protocol command's kind turned to its response.
inline constexpr int32_t kEchoMark = 0x4F484345;  // "ECHO"
[[nodiscard]] std::vector<uint8_t> ExpectedEcho(const DataPack& pack, const std::vector<uint8_t>& ext);
// The values of a parameter block: ints and texts in order, as "i:5" and "S:text".
[[nodiscard]] std::vector<std::string> Values(const DataPack& pack);

// ---- A stand-in program ----

class TToolProgram {
 public:
  // Starts bin/<name> with args, its log in a temporary folder and, for a program that listens,
  // --port-file there; then waits for the port.
  TToolProgram(const std::string& name, std::vector<std::string> args, bool listens = true);
  ~TToolProgram();
  TToolProgram(const TToolProgram&) = delete;
  TToolProgram& operator=(const TToolProgram&) = delete;

  [[nodiscard]] uint16_t Port() const { return m_port; }
  [[nodiscard]] bool Running() const { return m_pid != 0; }
  [[nodiscard]] std::string Log() const;
  // Waits until the log holds text.
  [[nodiscard]] bool WaitForLog(const std::string& text, int timeoutMs = kWaitMs) const;
  // Waits for the program to end by itself: its exit status, or -1 when it did not (it is killed).
  int WaitExit(int timeoutMs = kWaitMs);
  // Asks it to stop (SIGTERM) and waits: its exit status.
  int Stop();
  void Signal(int signal) const;

 private:
  TestSupport::TTempFolder m_folder;
  int m_pid = 0;
  uint16_t m_port = 0;
};

// ---- A link of the real library ----

// A pack that the host callback saw, copied whole.
struct TSeenPack {
  DataPack header;
  std::vector<uint8_t> ext;
  bool localReport;  // a connection-state report made by the library itself
};

// One transport of the transport library (loaded with dlopen, as the plug loads it), with a host
// callback that keeps a copy of every message.
class TLibraryLink {
 public:
  TLibraryLink();
  ~TLibraryLink();  // disconnects and releases the transport
  TLibraryLink(const TLibraryLink&) = delete;
  TLibraryLink& operator=(const TLibraryLink&) = delete;

  // Connects to 127.0.0.1:port and waits for the library's reports 4 and 7 and then the remote
  // call "signalServerReady_"; its values.
  [[nodiscard]] std::vector<std::string> ConnectAndAwaitGreeting(uint16_t port);
  struct TAnswer {
    int32_t result;  // of SendAndWait
    DataPack header;
    std::vector<uint8_t> ext;
  };
  // A synchronous call as a plug makes it; args writes the parameter block.
  [[nodiscard]] TAnswer Call(const char* name, const std::function<void(Marshall&)>& args,
                             int32_t priority = 0, const std::vector<uint8_t>& ext = {});
  // Sends a pack without waiting for anything (as a link relays): the library's result.
  [[nodiscard]] int32_t Send(const DataPack& header, const std::vector<uint8_t>& ext = {});
  // Waits until count packs from the peer (library reports left out) satisfy pred; those packs.
  [[nodiscard]] std::vector<TSeenPack> WaitForPacks(size_t count,
                                                    const std::function<bool(const TSeenPack&)>& pred);
  // Waits for the library's connection-state report of that socket state.
  [[nodiscard]] bool WaitForState(int32_t state);
  void Disconnect();

 private:
  static int32_t Callback(void* context, MessageStruct* message);

  IRlxTransport* m_transport = nullptr;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<TSeenPack> m_seen;  // guarded by m_lock
};

// ---- Plain pack I/O ----

// A socket closed with this object.
class TPlainSocket {
 public:
  explicit TPlainSocket(Platform::SOCKET s = Platform::INVALID_SOCKET) : m_socket(s) {}
  ~TPlainSocket() { Close(); }
  TPlainSocket(const TPlainSocket&) = delete;
  TPlainSocket& operator=(const TPlainSocket&) = delete;
  operator Platform::SOCKET() const { return m_socket; }
  void Close() {
    if (m_socket != Platform::INVALID_SOCKET) Platform::CloseSocket(m_socket);
    m_socket = Platform::INVALID_SOCKET;
  }

 private:
  Platform::SOCKET m_socket;
};

// A blocking socket connected to 127.0.0.1:port, or INVALID_SOCKET.
[[nodiscard]] Platform::SOCKET ConnectPlain(uint16_t port);
// A blocking listener on 127.0.0.1 at an ephemeral port, and the accept of one connection.
[[nodiscard]] Platform::SOCKET ListenPlain(uint16_t* port);
[[nodiscard]] Platform::SOCKET AcceptPlain(Platform::SOCKET listener, int timeoutMs = kWaitMs);

struct TPlainPack {
  DataPack header{};
  std::vector<uint8_t> ext;
};
[[nodiscard]] bool SendPlain(Platform::SOCKET s, const DataPack& header,
                             const std::vector<uint8_t>& ext = {});
// Reads one whole pack within the time-out; false at the end of the stream, on a time-out or on a
// header whose size is not 384.
[[nodiscard]] bool ReadPlain(Platform::SOCKET s, TPlainPack& pack, int timeoutMs = kWaitMs);
// Whether the peer closed the stream within the time-out (bytes before the end are dropped).
[[nodiscard]] bool WaitForEnd(Platform::SOCKET s, int timeoutMs = kWaitMs);
// Writes copies of pack (with ext) without blocking until the socket takes no more, at most
// limitBytes: the bytes written (the last pack may be cut short). The socket is blocking again on
// return; FinishPlain writes what is left of a pack that was cut short.
[[nodiscard]] size_t FillUntilBlocked(Platform::SOCKET s, const std::vector<uint8_t>& packBytes,
                                      size_t limitBytes);
[[nodiscard]] bool FinishPlain(Platform::SOCKET s, const std::vector<uint8_t>& packBytes, size_t written);
// The 384 bytes of a pack followed by its extended data.
[[nodiscard]] std::vector<uint8_t> WireBytes(const DataPack& header, const std::vector<uint8_t>& ext);

// A thread that writes to a socket beside the test. Join waits for it; when a test ends early
// instead, the destructor first shuts the socket down, so that a write blocked on it returns.
class TSocketWriter {
 public:
  TSocketWriter(Platform::SOCKET s, std::function<void()> work) : m_socket(s), m_thread(std::move(work)) {}
  ~TSocketWriter() {
    if (!m_thread.joinable()) return;
    (void)Platform::ShutdownRaw(m_socket, Platform::SD_BOTH);
    m_thread.join();
  }
  TSocketWriter(const TSocketWriter&) = delete;
  TSocketWriter& operator=(const TSocketWriter&) = delete;
  void Join() { m_thread.join(); }

 private:
  Platform::SOCKET m_socket;
  std::thread m_thread;
};

// A plug spoken to by hand on a plain socket: the greeting read, calls answered by transaction id.
class TPlainPlug {
 public:
  explicit TPlainPlug(uint16_t port);
  TPlainPlug(const TPlainPlug&) = delete;
  TPlainPlug& operator=(const TPlainPlug&) = delete;
  [[nodiscard]] Platform::SOCKET Socket() const { return m_socket; }
  // The greeting as received: the report first, then the ready call.
  [[nodiscard]] const std::vector<TPlainPack>& Greeting() const { return m_greeting; }
  // A call with the next negative transaction id; the answer, or nullopt.
  [[nodiscard]] std::optional<TPlainPack> CallAndWait(const char* name,
                                                      const std::function<void(Marshall&)>& args);

 private:
  TPlainSocket m_socket;
  std::vector<TPlainPack> m_greeting;
  int32_t m_nextId = -2;
};

}  // namespace ToolTests
