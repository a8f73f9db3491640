// k3vStandInClient: a local client of the family for tests, the demonstration and the benchmarks:
// the client program that connects to a client plug's listening port (or straight to a target
// server) and checks that what it sends comes back as the target server's echo.
//
// It connects to 127.0.0.1, expects a server-state report with state 1 first, then waits for the
// remote call "signalServerReady_" and logs its values. Then it sends --count remote calls
// "standInEcho" (priority 1; arguments 'i' number from 1, 'i' extended length, 'S' "k3vStandInClient")
// whose extended data takes the sizes of --sizes in turn (a pseudo-random block of that size with
// the call's number in its first four bytes), keeping up to --in-flight of them unanswered. Every pack that
// carries the echo mark (0x4F484345 in `transaction_tag`) must be the echo of the oldest unanswered call: the
// call's 384 bytes with result 0, the mark and the name followed by "_", and its extended data unchanged.
// Packs without the mark are counted as other packs and logged. With --pause-after N it stops
// reading after the N-th answer until it receives SIGUSR1 (the peer's sends then back up); with
// --count 0 it sends until SIGTERM or SIGINT, which otherwise end the sending early. It ends once
// every call sent was answered, the connection closed, or no answer came for --answer-timeout-ms.
//
// The last two log lines (also printed on standard output when the log goes to a file):
//   summary: sent=8 answered=8 correct=8 wrong=0 other=0 missing=0 bytes_sent=... bytes_answered=...
//            rtt_min_ms=... rtt_avg_ms=... rtt_max_ms=... packs_per_s=... elapsed_s=...   (one line)
//   result: every answer came back unchanged and in order
// Exit code: 0 every call was answered unchanged and in order; 1 an answer was changed, out of
// order or without a call; 2 answers are missing (the connection closed or the wait timed out),
// those that came were right; 3 no server-state report 1 or no "signalServerReady_" in time;
// 4 no connection; 64 bad options. An endless stream that the connection ends (not a signal) also
// exits 2.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ComClass/csMarshall.h"
#include "Tools/common/tlStandIn.h"

namespace {

using Clock = std::chrono::steady_clock;
using StandIn::TPackSocket;
using StandIn::TWirePack;

constexpr const char* kProgram = "k3vStandInClient";
constexpr const char* kCallName = "standInEcho";
constexpr int32_t kPriority = 1;

enum TExit {
  EXIT_ALL_RIGHT = 0,
  EXIT_WRONG = 1,
  EXIT_MISSING = 2,
  EXIT_NO_HANDSHAKE = 3,
  EXIT_NO_CONNECTION = 4
};

struct TSettings {
  StandIn::TPeerBasics basics;
  int count = 8;
  std::string sizes = "0,5,65536,1048576";
  int inFlight = 1;
  int pauseAfter = 0;
  int connectTimeoutMs = 10000;
  int readyTimeoutMs = 30000;
  int answerTimeoutMs = 30000;
};

std::atomic<bool> g_resume{false};

extern "C" void OnResumeSignal(int) {
  g_resume.store(true);
}

// The extended data of call number n: a pseudo-random block made once for each size, with n in
// its first four bytes (as many as the size has), so that a pack with another pack's data shows.
class TPatterns {
 public:
  explicit TPatterns(const std::vector<uint32_t>& sizes) {
    for (const uint32_t size : sizes) {
      std::vector<uint8_t>& block = m_blocks[size];
      block.resize(size);
      uint32_t x = size * 2654435761u + 1u;
      for (uint8_t& b : block) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
      }
    }
  }
  void Fill(int32_t number, std::vector<uint8_t>& ext, uint32_t size) const {
    ext = m_blocks.at(size);
    if (size > 0) std::memcpy(ext.data(), &number, std::min<size_t>(size, sizeof number));
  }
  [[nodiscard]] bool Matches(int32_t number, const uint8_t* ext, uint32_t size) const {
    const auto found = m_blocks.find(size);
    if (found == m_blocks.end()) return false;
    const size_t stamp = std::min<size_t>(size, sizeof number);
    return size == 0 || (std::memcmp(ext, &number, stamp) == 0 &&
                         std::memcmp(ext + stamp, found->second.data() + stamp, size - stamp) == 0);
  }

 private:
  std::map<uint32_t, std::vector<uint8_t>> m_blocks;  // constant after construction
};

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A call that waits for its echo.
struct TOutstanding {
  int32_t number;
  DataPack echo;  // what must come back
  Clock::time_point sent;
};

class TExchange {
 public:
  TExchange(StandIn::TPeerLog& log, const TSettings& settings, TPackSocket& socket,
            std::vector<uint32_t> sizes)
      : m_log(log), m_settings(settings), m_socket(socket), m_sizes(std::move(sizes)), m_patterns(m_sizes) {}

  // Sends on the calling thread and reads on a second one; returns the exit code.
  int Run();

 private:
  void Send();
  void Read();
  [[nodiscard]] bool SendSome(int32_t& number, size_t room);
  void Check(const TWirePack& pack);
  void EndReading(const char* why);
  void Pause();
  [[nodiscard]] uint64_t Answered();
  int Summarise();

  StandIn::TPeerLog& m_log;
  const TSettings& m_settings;
  TPackSocket& m_socket;
  const std::vector<uint32_t> m_sizes;
  const TPatterns m_patterns;
  TTransactionIdCounter m_ids;  // the ids of a family program: -2, -3, ...

  std::mutex m_lock;
  std::condition_variable m_changed;
  // Guarded by m_lock.
  std::deque<TOutstanding> m_outstanding;
  bool m_sendingDone = false;
  const char* m_readEnd = nullptr;  // why reading ended; null while it goes on
  bool m_cutOff = false;            // the connection ended before every call was sent
  uint64_t m_sent = 0, m_answered = 0, m_correct = 0, m_wrong = 0, m_other = 0;
  uint64_t m_bytesSent = 0, m_bytesAnswered = 0;
  double m_rttMin = 0, m_rttMax = 0, m_rttSum = 0;
  Clock::time_point m_firstSend{}, m_lastAnswer{};
};

int TExchange::Run() {
  std::thread reader([this] { Read(); });
  Send();
  reader.join();
  return Summarise();
}

void TExchange::Send() {
  int32_t number = 1;
  for (;;) {
    size_t room = 0;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      // The stop signal notifies nobody: look at it now and then.
      while (!m_changed.wait_for(lock, std::chrono::milliseconds(100), [&] {
        return m_outstanding.size() < static_cast<size_t>(m_settings.inFlight) || m_readEnd != nullptr ||
               StandIn::StopRequested();
      })) {
      }
      if (m_readEnd != nullptr || StandIn::StopRequested()) break;
      room = static_cast<size_t>(m_settings.inFlight) - m_outstanding.size();
    }
    if (!SendSome(number, room)) break;
  }
  // Calls left unsent, and not because a signal stopped the run: the connection ended first.
  const bool callsLeft = m_settings.count == 0 || number <= m_settings.count;
  std::lock_guard<std::mutex> lock(m_lock);
  m_cutOff = callsLeft && !StandIn::StopRequested();
  m_sendingDone = true;
  m_changed.notify_all();
}

// Sends up to room calls from number on, in as few sends as their sizes allow; false when the
// last call was sent or the connection failed.
bool TExchange::SendSome(int32_t& number, size_t room) {
  const std::string sender = kProgram;
  StandIn::TPackBatch batch(m_socket);
  std::vector<uint8_t> ext;
  const bool endless = m_settings.count == 0;
  for (; room > 0 && (endless || number <= m_settings.count); --room, ++number) {
    const uint32_t size = m_sizes[static_cast<size_t>(number - 1) % m_sizes.size()];
    DataPack call = StandIn::NewCall(kCallName, m_ids.Next(), kPriority);
    Marshall args(call.params, PACK_PARAMS_SIZE);
    args.PutInt(number);
    args.PutInt(static_cast<int32_t>(size));
    args.PutString(sender.c_str());
    call.ext_length = static_cast<int32_t>(size);
    m_patterns.Fill(number, ext, size);
    {
      // Expected before it can be answered.
      std::lock_guard<std::mutex> lock(m_lock);
      const Clock::time_point now = Clock::now();
      if (m_sent == 0) m_firstSend = now;
      m_outstanding.push_back({number, StandIn::EchoOf(call), now});
      ++m_sent;
      m_bytesSent += PACK_SIZE + size;
    }
    if (!m_log.Quiet()) m_log.Detail("sent #%d: %s", number, StandIn::DescribePack(call).c_str());
    if (!batch.Add(call, ext.data(), size)) {
      m_log.Line("the connection failed while sending #%d", number);
      return false;
    }
  }
  if (!batch.Flush()) {
    m_log.Line("the connection failed while sending");
    return false;
  }
  return endless || number <= m_settings.count;
}

void TExchange::EndReading(const char* why) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_readEnd = why;
  m_changed.notify_all();
}

uint64_t TExchange::Answered() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_answered;
}

void TExchange::Pause() {
  m_log.Line("paused reading after %d answers (SIGUSR1 resumes)", m_settings.pauseAfter);
  while (!g_resume.load() && !StandIn::StopRequested())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  m_log.Line("resumed reading");
}

void TExchange::Read() {
  bool paused = false;
  Clock::time_point lastProgress = Clock::now();
  TWirePack pack;
  for (;;) {
    if (!paused && m_settings.pauseAfter > 0 && Answered() >= static_cast<uint64_t>(m_settings.pauseAfter)) {
      paused = true;
      Pause();
      lastProgress = Clock::now();
    }
    bool waiting = false;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_sendingDone && m_outstanding.empty()) break;
      waiting = !m_outstanding.empty();
    }
    switch (m_socket.Read(pack, 200)) {
      case TPackSocket::TRead::Pack:
        lastProgress = Clock::now();
        Check(pack);
        continue;
      case TPackSocket::TRead::TimedOut:
        if (waiting && Clock::now() - lastProgress > std::chrono::milliseconds(m_settings.answerTimeoutMs))
          return EndReading("no answer came in time");
        continue;
      case TPackSocket::TRead::Closed:
        return EndReading("the connection was closed");
      case TPackSocket::TRead::Invalid:
        return EndReading("an invalid pack header came");
      case TPackSocket::TRead::Failed:
        return EndReading("the connection failed");
    }
  }
  EndReading("every call was answered");
}

void TExchange::Check(const TWirePack& pack) {
  const DataPack& got = pack.header;
  if (got.transaction_tag != StandIn::TARGET_ECHO_MARK) {
    m_log.Line("other pack: %s", StandIn::DescribePack(got).c_str());
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_other;
    return;
  }
  std::unique_lock<std::mutex> lock(m_lock);
  const auto match = std::find_if(m_outstanding.begin(), m_outstanding.end(), [&](const TOutstanding& o) {
    return o.echo.transaction_id == got.transaction_id;
  });
  if (match == m_outstanding.end()) {
    ++m_wrong;
    lock.unlock();
    return m_log.Line("wrong: an echo without an unanswered call: %s", StandIn::DescribePack(got).c_str());
  }
  const TOutstanding answered = *match;
  const bool inOrder = match == m_outstanding.begin();
  m_outstanding.erase(match);
  const Clock::time_point now = Clock::now();
  const double rtt = Ms(now - answered.sent);
  m_rttMin = m_answered == 0 ? rtt : std::min(m_rttMin, rtt);
  m_rttMax = std::max(m_rttMax, rtt);
  m_rttSum += rtt;
  ++m_answered;
  m_lastAnswer = now;
  m_bytesAnswered += PACK_SIZE + pack.extLength;
  m_changed.notify_all();
  lock.unlock();
  const bool headerRight = std::memcmp(&got, &answered.echo, PACK_SIZE) == 0;
  const bool extRight = pack.extLength == static_cast<uint32_t>(answered.echo.ext_length) &&
                        m_patterns.Matches(answered.number, pack.ext.get(), pack.extLength);
  const bool right = inOrder && headerRight && extRight;
  lock.lock();
  right ? ++m_correct : ++m_wrong;
  lock.unlock();
  if (right) {
    if (!m_log.Quiet())
      m_log.Detail("answer #%d: %s, %.3f ms", answered.number, StandIn::DescribePack(got).c_str(), rtt);
    return;
  }
  m_log.Line("wrong: answer #%d: %s:%s%s%s", answered.number, StandIn::DescribePack(got).c_str(),
             inOrder ? "" : " out of order", headerRight ? "" : " header changed",
             extRight ? "" : " extended data changed");
}

int TExchange::Summarise() {
  std::lock_guard<std::mutex> lock(m_lock);
  const double elapsed =
      m_answered > 0 ? std::chrono::duration<double>(m_lastAnswer - m_firstSend).count() : 0.0;
  const uint64_t missing = m_sent - m_answered;
  char summary[512];
  std::snprintf(
      summary, sizeof summary,
      "summary: sent=%llu answered=%llu correct=%llu wrong=%llu other=%llu missing=%llu bytes_sent=%llu "
      "bytes_answered=%llu rtt_min_ms=%.3f rtt_avg_ms=%.3f rtt_max_ms=%.3f packs_per_s=%.1f elapsed_s=%.3f",
      static_cast<unsigned long long>(m_sent), static_cast<unsigned long long>(m_answered),
      static_cast<unsigned long long>(m_correct), static_cast<unsigned long long>(m_wrong),
      static_cast<unsigned long long>(m_other), static_cast<unsigned long long>(missing),
      static_cast<unsigned long long>(m_bytesSent), static_cast<unsigned long long>(m_bytesAnswered),
      m_rttMin, m_answered > 0 ? m_rttSum / static_cast<double>(m_answered) : 0.0, m_rttMax,
      elapsed > 0 ? static_cast<double>(m_answered) / elapsed : 0.0, elapsed);
  int code = EXIT_ALL_RIGHT;
  std::string result = "every answer came back unchanged and in order";
  if (m_wrong > 0) {
    code = EXIT_WRONG;
    result = "answers were changed, out of order or without a call";
  } else if (missing > 0) {
    code = EXIT_MISSING;
    result = std::string("answers are missing (") + (m_readEnd != nullptr ? m_readEnd : "") +
             "); those that came were right";
  } else if (m_cutOff) {
    code = EXIT_MISSING;
    result = std::string("calls are missing: the connection ended before they were sent (") +
             (m_readEnd != nullptr ? m_readEnd : "send failed") + "); the answers that came were right";
  }
  m_log.Line("%s", summary);
  m_log.Line("result: %s", result.c_str());
  if (!m_settings.basics.logFile.empty()) std::printf("%s\nresult: %s\n", summary, result.c_str());
  return code;
}

// The port to connect to: --port, or the number in --port-file once the file has it.
int FindPort(const TSettings& settings, Clock::time_point until) {
  if (settings.basics.port != 0 || settings.basics.portFile.empty()) return settings.basics.port;
  for (;;) {
    std::ifstream file(settings.basics.portFile);
    int port = 0;
    if (file >> port && port > 0 && port <= 65535) return port;
    if (Clock::now() > until || StandIn::StopRequested()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Platform::SOCKET ConnectUntil(int port, Clock::time_point until) {
  for (;;) {
    const Platform::SOCKET s =
        Platform::ConnectTo({Platform::INADDR_LOOPBACK_V4, static_cast<uint16_t>(port)}, true);
    if (s != Platform::INVALID_SOCKET) {
      (void)Platform::SetNoDelay(s, true);
      return s;
    }
    if (Clock::now() > until || StandIn::StopRequested()) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The server-state report, then "signalServerReady_": 0, or EXIT_NO_HANDSHAKE (logged).
int Handshake(StandIn::TPeerLog& log, TPackSocket& socket, int timeoutMs) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool reported = false;
  TWirePack pack;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) {
      log.Line("handshake failed: %s",
               reported ? "no signalServerReady_ in time" : "no server-state report in time");
      return EXIT_NO_HANDSHAKE;
    }
    const TPackSocket::TRead read = socket.Read(pack, static_cast<int>(left));
    if (read == TPackSocket::TRead::TimedOut) continue;
    if (read != TPackSocket::TRead::Pack) {
      log.Line("handshake failed: the connection closed before %s",
               reported ? "signalServerReady_" : "the server-state report");
      return EXIT_NO_HANDSHAKE;
    }
    const DataPack& h = pack.header;
    if (!reported) {
      if (h.command != sctServerStateReport || GetServerState(h) != SRV_READY) {
        log.Line("handshake failed: the first pack is %s, not a server-state report of state 1 (ready)",
                 h.command == sctServerStateReport
                     ? ("server state " + std::to_string(GetServerState(h))).c_str()
                     : StandIn::DescribePack(h).c_str());
        return EXIT_NO_HANDSHAKE;
      }
      log.Line("server state 1 (ready)");
      reported = true;
      continue;
    }
    if (!StandIn::IsCall(h, StandIn::READY_CALL)) {
      log.Line("before signalServerReady_: %s", StandIn::DescribePack(h).c_str());
      continue;
    }
    int32_t values[3] = {0, 0, 0};
    int read_values = 0;
    try {
      Unmarshall args(h.params, PACK_PARAMS_SIZE);
      for (; read_values < 3; ++read_values) args.GetInt(values[read_values]);
    } catch (const MarshallException&) {
    }
    std::string shown;
    for (int i = 0; i < read_values; ++i) shown += (i > 0 ? ", " : "") + std::to_string(values[i]);
    log.Line("%s(%s)", StandIn::READY_CALL, shown.c_str());
    return 0;
  }
}

bool ParseSizes(const std::string& text, std::vector<uint32_t>& sizes) {
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    char* end = nullptr;
    const long long size = std::strtoll(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || size < 0 || size > MAX_EXT_LENGTH) return false;
    sizes.push_back(static_cast<uint32_t>(size));
  }
  return !sizes.empty();
}

}  // namespace

int main(int argc, char** argv) {
  TSettings settings;
  std::vector<StandIn::TOption> options = StandIn::BasicOptions(
      settings.basics, "port to connect to at 127.0.0.1 (a client plug's listening port)",
      "with --port 0: read the port from the file F, waiting for it",
      "no log line for each pack sent and answered");
  options.insert(
      options.end(),
      {{"count", "N", "calls to send (default 8; 0: until SIGTERM or SIGINT)", &settings.count},
       {"sizes", "LIST", "extended-data sizes taken in turn (default 0,5,65536,1048576)", &settings.sizes},
       {"in-flight", "K", "calls sent before their answers came (default 1)", &settings.inFlight, 1},
       {"pause-after", "N", "stop reading after N answers until SIGUSR1 (default 0: never)",
        &settings.pauseAfter},
       {"connect-timeout-ms", "MS", "keep trying to connect this long (default 10000)",
        &settings.connectTimeoutMs},
       {"ready-timeout-ms", "MS", "wait this long for the handshake (default 30000)",
        &settings.readyTimeoutMs},
       {"answer-timeout-ms", "MS", "longest wait for the next answer (default 30000)",
        &settings.answerTimeoutMs, 1}});
  if (const int code = StandIn::ParseOptions(argc, argv, kProgram,
                                             "a local client that sends packs with extended data and checks "
                                             "that their echoes come back unchanged and in order",
                                             options);
      code >= 0)
    return code;
  std::vector<uint32_t> sizes;
  if (!ParseSizes(settings.sizes, sizes)) {
    std::fprintf(stderr, "%s: --sizes needs a list of sizes from 0 to %d, such as 0,5,65536\n", kProgram,
                 MAX_EXT_LENGTH);
    return StandIn::EXIT_USAGE;
  }
  if (settings.basics.port == 0 && settings.basics.portFile.empty()) {
    std::fprintf(stderr, "%s: give the port to connect to with --port or --port-file\n", kProgram);
    return StandIn::EXIT_USAGE;
  }
  StandIn::TPeerLog log;
  if (!StandIn::StartPeer(kProgram, settings.basics, log)) return 1;
  std::signal(SIGUSR1, OnResumeSignal);
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(settings.connectTimeoutMs);
  const int port = FindPort(settings, until);
  const Platform::SOCKET s = port != 0 ? ConnectUntil(port, until) : Platform::INVALID_SOCKET;
  if (s == Platform::INVALID_SOCKET) {
    log.Line("no connection to 127.0.0.1:%d (socket error %d)", port, Platform::WSAGetLastError());
    return EXIT_NO_CONNECTION;
  }
  log.Line("connected to 127.0.0.1:%d", port);
  TPackSocket socket(s);
  if (const int code = Handshake(log, socket, settings.readyTimeoutMs); code != 0) return code;
  TExchange exchange(log, settings, socket, std::move(sizes));
  return exchange.Run();
}
