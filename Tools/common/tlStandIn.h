// What the stand-in peers share: their options, their log, the stop signals, the listening port
// with its port file, and one pack socket that cuts a connection's stream into whole packs with the
// message driver and writes whole packs back.
//
// The stand-ins are small programs for tests, the demonstration and the benchmarks: a gateway that
// pairs server plugs with client plugs, a target server that echoes, a local client that checks
// the echo. Each one serves every connection on a thread of its own with blocking sockets, so that
// a peer that stops reading slows down only the connections that write to it.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ComClass/csDataPack.h"
#include "ComClass/csMessageDriver.h"
#include "Platform/pfSocket.h"
#include "Support/mnMessagesMan.h"

namespace StandIn {

// The target server's echo carries this value in `transaction_tag`, so that a local client tells an
// echo from any other pack that reaches it.
inline constexpr int32_t TARGET_ECHO_MARK = 0x4F484345;  // the bytes "ECHO"
// What the target server says of itself in "signalServerReady_" unless told otherwise.
inline constexpr int32_t TARGET_DEFAULT_TYPE = 10;
inline constexpr int32_t TARGET_DEFAULT_VERSION = 1203;
// What the gateway says of itself: the type that plugs require, a version of major 1.
inline constexpr int32_t GATEWAY_TYPE = 48;
inline constexpr int32_t GATEWAY_DEFAULT_VERSION = 1000;

inline constexpr const char* READY_CALL = "signalServerReady_";

// ---- Options ----

// One command-line option: "--name value" for a number or a text, "--name" alone for a flag.
struct TOption {
  const char* name;      // without the leading "--"
  const char* argument;  // how the help names the value; null for a flag
  const char* help;
  std::variant<int*, std::string*, bool*> target;
  int minimum = 0;  // bounds of a number
  int maximum = 0x7FFFFFFF;
};

// Exit code of a program whose options were a fault.
inline constexpr int EXIT_USAGE = 64;
// Reads the options (every one optional): -1 when the program is to run, else the exit code to end
// with. --help prints the usage (the summary, then one line an option) to standard output: 0; an
// unknown option, a missing value or a number out of bounds is told on standard error: EXIT_USAGE.
[[nodiscard]] int ParseOptions(int argc, char** argv, const char* program, const char* summary,
                               const std::vector<TOption>& options);

// The options that every stand-in has: where it listens (or, for the local client, where it
// connects), where its port file is, where its log goes and how much it says.
struct TPeerBasics {
  int port = 0;
  std::string portFile;
  std::string logFile;
  bool quiet = false;
};
// The four options of TPeerBasics, for a program that listens. portHelp and quietHelp tell what
// this program does with them.
[[nodiscard]] std::vector<TOption> BasicOptions(TPeerBasics& basics, const char* portHelp,
                                                const char* portFileHelp, const char* quietHelp);

// ---- Log ----

// The readable log of a stand-in: one line an event, "HH:MM:SS.mmm program: text", written whole and
// flushed at once. Any thread.
class TPeerLog {
 public:
  TPeerLog() = default;
  ~TPeerLog();
  TPeerLog(const TPeerLog&) = delete;
  TPeerLog& operator=(const TPeerLog&) = delete;

  // Main thread, before other threads start: the log goes to path (appended), or to standard
  // output when path is empty. False when the file cannot be opened.
  [[nodiscard]] bool Open(const std::string& program, const std::string& path, bool quiet);
  // A line always written.
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A line of one relayed pack, left out with --quiet.
  void Detail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  [[nodiscard]] bool Quiet() const noexcept { return m_quiet; }

 private:
  void Write(const char* format, va_list args);

  std::string m_program;  // constant after Open
  bool m_quiet = false;   // constant after Open
  std::mutex m_lock;
  std::FILE* m_file = nullptr;  // guarded by m_lock; stdout unless a file was opened
  bool m_ownsFile = false;
};

// A text from the wire made fit for one log line: control characters become '?'.
[[nodiscard]] std::string Printable(std::string_view text);
// How a log line names a pack: a remote call by its quoted name, any other pack by its kind, then
// its transaction id and the length of its extended data.
[[nodiscard]] std::string DescribePack(const DataPack& pack);

// ---- Process ----

// SIGTERM and SIGINT ask the program to stop; SIGPIPE is ignored.
void InstallStopSignals();
[[nodiscard]] bool StopRequested() noexcept;

// Main thread, before any pack socket is made: the pool from which the message driver hands out
// the extended data of received packs.
void InitPackPool();

class TPeerLog;
// Main thread, at the start of a program: stop signals, the pack pool, the log. False (told on
// standard error) when the log cannot be opened.
[[nodiscard]] bool StartPeer(const char* program, const TPeerBasics& basics, TPeerLog& log);
// StartPeer, then ListenAndAnnounce on basics.port with basics.portFile, and a log line; the
// listener, or INVALID_SOCKET.
[[nodiscard]] Platform::SOCKET StartListeningPeer(const char* program, const TPeerBasics& basics,
                                                  TPeerLog& log);

// A listener on 127.0.0.1 (port 0: any free port). On success "PORT <n>" is printed on standard
// output and, when portFile is not empty, the port is written to that file (whole, once listening:
// a reader that finds the file finds the port). INVALID_SOCKET on failure, told on standard error.
[[nodiscard]] Platform::SOCKET ListenAndAnnounce(const char* program, int port, const std::string& portFile,
                                                 uint16_t* boundPort);
// Waits up to timeoutMs for the next connection (blocking from then on, without send delay), or
// INVALID_SOCKET; peerText receives "address:port".
[[nodiscard]] Platform::SOCKET AcceptPeer(Platform::SOCKET listener, int timeoutMs, std::string* peerText);

// ---- Packs ----

struct TExtFree {
  void operator()(uint8_t* buffer) const noexcept { FreeExtBuffer(buffer); }
};
using TExtData = std::unique_ptr<uint8_t, TExtFree>;

// One pack as it came off the wire: its 384 bytes unchanged and its extended data.
struct TWirePack {
  DataPack header{};
  TExtData ext;
  uint32_t extLength = 0;
};

// A pack header made here: zeroed, then InitPackHeader.
[[nodiscard]] DataPack NewPack(int32_t command, int32_t transactionId, int32_t priority = 0);
// A remote call with a name (at most 31 characters).
[[nodiscard]] DataPack NewCall(const char* name, int32_t transactionId, int32_t priority = 0);
// The answer to a remote call: its header with result 0, the name followed by "_", a zeroed
// argument block and no extended data; the transaction id and the priority stay.
[[nodiscard]] DataPack NewReply(const DataPack& request);
// Whether a pack is the remote call of that name, compared without regard to case.
[[nodiscard]] bool IsCall(const DataPack& pack, std::string_view name);

// A connected stream socket that reads and writes whole packs.
//
// Reading belongs to one thread (the connection's own). Writing may come from any thread: each
// write sends whole packs under the socket's write lock, so that packs from two writers never mix.
// Writes block while the peer does not read. Shutdown and Abort may come from any thread.
class TPackSocket {
 public:
  // Takes the socket (blocking, as AcceptPeer makes it); it is closed with this object.
  explicit TPackSocket(Platform::SOCKET socket);
  ~TPackSocket();
  TPackSocket(const TPackSocket&) = delete;
  TPackSocket& operator=(const TPackSocket&) = delete;

  enum class TRead { Pack, Closed, Invalid, Failed, TimedOut };
  // The next whole pack, in stream order. Closed: the peer closed or reset (a pack cut short is
  // lost); Invalid: the stream held an invalid header (packs before it were delivered, nothing after
  // it ever is); Failed: a socket error; TimedOut: no byte came within timeoutMs (-1: no limit).
  [[nodiscard]] TRead Read(TWirePack& pack, int timeoutMs = -1);
  // Whether a whole pack is ready without reading the socket (reader thread).
  [[nodiscard]] bool HasReadyPack() const noexcept { return !m_ready.empty(); }
  // Whether the peer sent bytes (or the end of its stream) that were not read yet. Any thread.
  [[nodiscard]] bool Readable() const noexcept { return Platform::WaitReadable(m_socket, 0) > 0; }

  // Sends one pack: header, then extLength bytes of extended data (the header's ext_length must
  // say the same). False when the connection failed.
  [[nodiscard]] bool Write(const DataPack& header, const uint8_t* ext, uint32_t extLength);
  // Sends bytes that hold whole packs, in one go.
  [[nodiscard]] bool WriteBytes(const uint8_t* bytes, size_t length);

  // No more sends: the peer reads the end of the stream after what was sent.
  void ShutdownSend();
  // Both directions end: a blocked read or write returns. Used to stop.
  void Abort() noexcept;

 private:
  static constexpr int kChunk = 65536;  // the most one read takes
  int32_t OnPack(int32_t slot, MessageStruct* block);
  [[nodiscard]] bool SendAll(const uint8_t* bytes, size_t length);

  const Platform::SOCKET m_socket;
  // Reader thread only.
  TMessageDriver m_driver;
  std::deque<TWirePack> m_ready;
  bool m_invalid = false;
  std::unique_ptr<uint8_t[]> m_chunk;
  std::vector<uint8_t> m_unread;  // read, not yet taken by the driver (the pool had no block)
  // Writers.
  std::mutex m_writeLock;
};

// Main thread: accepts connections until a stop signal and serves each one on a thread of its own
// with serve (connection number from 1, its pack socket, "address:port" of the peer). When serve
// returns, the connection is shut down both ways at once (the peer hears the end). At the stop every
// connection still served is aborted and every thread joined. Returns the number accepted.
using TServeConnection =
    std::function<void(int number, const std::shared_ptr<TPackSocket>& socket, const std::string& peer)>;
int ServeConnections(Platform::SOCKET listener, const TServeConnection& serve);

// A positive transaction id for a pack that a stand-in makes itself: never taken for the answer to
// a peer's own call (whose ids are negative). Any thread.
[[nodiscard]] int32_t NextOwnTransactionId() noexcept;
// The greeting of a server: a server-state report (state 1, ready), then the remote call
// "signalServerReady_" (type, version, 0). False when it could not be sent.
[[nodiscard]] bool SendGreeting(TPackSocket& socket, int32_t type, int32_t version);

// The target server's echo of a pack: the same pack with result 0 and TARGET_ECHO_MARK in
// `transaction_tag`; a remote call's name is followed by "_" (cut to fit), a protocol command
// becomes a protocol response. Every other byte, and the extended data, stays as it came.
[[nodiscard]] DataPack EchoOf(const DataPack& pack);

// Gathers packs for one destination into few sends: small packs are copied into one buffer, a pack
// with large extended data flushes the buffer and goes out on its own. One thread.
class TPackBatch {
 public:
  explicit TPackBatch(TPackSocket& destination) : m_destination(destination) {}
  [[nodiscard]] bool Add(const TWirePack& pack);
  [[nodiscard]] bool Add(const DataPack& header, const uint8_t* ext, uint32_t extLength);
  [[nodiscard]] bool Flush();

 private:
  static constexpr size_t FLUSH_SIZE = 64 * 1024;
  TPackSocket& m_destination;
  std::vector<uint8_t> m_bytes;
};

}  // namespace StandIn
