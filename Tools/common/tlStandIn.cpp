/*
 * Runs the common machinery of small network peers: command line, log, stop flag, loopback
 * listener, connection threads and pack framing. StartPeer has to come first, because pack sockets
 * take their driver's plug from the pool it sets up. ServeConnections then accepts peers, wraps
 * their sockets and hands them to a callback on separate threads. Incoming bytes pass from the
 * socket through the message driver into OnPack, which queues whole packs for Read; outgoing packs
 * go straight through Write or are gathered by TPackBatch. The threads share the stop flag, the
 * pack pool and the id counter.
 */
#include "Tools/common/tlStandIn.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ComClass/csMarshall.h"
#include "Platform/pfClock.h"

namespace StandIn {

// ---- Options ----

namespace {

bool ParseNumber(const char* text, int minimum, int maximum, int& value) {
  char* end = nullptr;
  // strtol reports overflow only through errno and never clears it, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  // The whole text must be the number: "80x" stops at the x and is refused, and an empty text
  // leaves end at its start. The bounds are ints, so the cast below cannot lose digits.
  if (end == text || *end != '\0' || errno != 0 || parsed < minimum || parsed > maximum) return false;
  value = static_cast<int>(parsed);
  return true;
}

void PrintUsage(const char* program, const char* summary, const std::vector<TOption>& options) {
  std::printf("%s: %s\n\nOptions:\n", program, summary);
  for (const TOption& option : options) {
    std::string left = std::string("--") + option.name;
    if (option.argument != nullptr) left += std::string(" ") + option.argument;
    std::printf("  %-24s %s\n", left.c_str(), option.help);
  }
  std::printf("  %-24s %s\n", "--help", "show this text and end");
}

}  // namespace

// Values are stored through the option targets as they are read, so those before a faulty option
// stay changed, and a repeated option keeps its last value.
int ParseOptions(int argc, char** argv, const char* program, const char* summary,
                 const std::vector<TOption>& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      PrintUsage(program, summary, options);
      return 0;
    }
    const auto found = std::find_if(options.begin(), options.end(), [&](const TOption& option) {
      return arg.size() > 2 && arg.substr(0, 2) == "--" && arg.substr(2) == option.name;
    });
    if (found == options.end()) {
      std::fprintf(stderr, "%s: unknown option %s (see --help)\n", program, argv[i]);
      return EXIT_USAGE;
    }
    if (bool* const* flag = std::get_if<bool*>(&found->target)) {
      **flag = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s: option %s needs a value\n", program, argv[i]);
      return EXIT_USAGE;
    }
    // The next argument is the value whatever it looks like: "--log --quiet" names a log file
    // "--quiet". From here on the option's own name is argv[i - 1].
    const char* value = argv[++i];
    if (std::string* const* text = std::get_if<std::string*>(&found->target)) {
      **text = value;
    } else if (!ParseNumber(value, found->minimum, found->maximum, *std::get<int*>(found->target))) {
      std::fprintf(stderr, "%s: option %s needs a number from %d to %d, not \"%s\"\n", program, argv[i - 1],
                   found->minimum, found->maximum, value);
      return EXIT_USAGE;
    }
  }
  return -1;
}

// The options hold pointers into basics, which must outlive them.
std::vector<TOption> BasicOptions(TPeerBasics& basics, const char* portHelp, const char* portFileHelp,
                                  const char* quietHelp) {
  return {{"port", "N", portHelp, &basics.port, 0, 65535},
          {"port-file", "F", portFileHelp, &basics.portFile},
          {"log", "F", "append the log to the file F (default: standard output)", &basics.logFile},
          {"quiet", nullptr, quietHelp, &basics.quiet}};
}

// ---- Log ----

TPeerLog::~TPeerLog() {
  // Standard output is borrowed, so only a file that Open opened is closed.
  if (m_ownsFile) std::fclose(m_file);
}

bool TPeerLog::Open(const std::string& program, const std::string& path, bool quiet) {
  m_program = program;
  m_quiet = quiet;
  std::lock_guard<std::mutex> lock(m_lock);
  if (path.empty()) {
    m_file = stdout;
    return true;
  }
  m_file = std::fopen(path.c_str(), "a");
  // After a failed open m_file is null, and Write then drops its lines.
  m_ownsFile = m_file != nullptr;
  return m_ownsFile;
}

// Formats into a local buffer before taking the lock, so threads wait for each other only during
// output. Text beyond 1023 characters is cut. The time is also taken before the lock, so
// neighbouring lines of two threads can carry times slightly out of order.
void TPeerLog::Write(const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  const Platform::TLocalTime now = Platform::Clock().LocalNow();
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_file == nullptr) return;
  std::fprintf(m_file, "%02d:%02d:%02d.%03d %s: %s\n", now.hour, now.minute, now.second, now.millisecond,
               m_program.c_str(), text);
  std::fflush(m_file);
}

void TPeerLog::Line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(format, args);
  va_end(args);
}

void TPeerLog::Detail(const char* format, ...) {
  if (m_quiet) return;
  va_list args;
  va_start(args, format);
  Write(format, args);
  va_end(args);
}

std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters, which would spoil UTF-8 text.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

std::string DescribePack(const DataPack& pack) {
  // The name comes from the wire, so Printable keeps a line break in it from splitting the log
  // line.
  std::string text = pack.command == sctRemoteCommand ? "remote call \"" + Printable(PackName(pack)) + "\""
                                                      : std::string(CommandKindName(pack.command));
  text += " (transaction " + std::to_string(pack.transaction_id) + ", " + std::to_string(pack.ext_length) +
          " extended bytes)";
  return text;
}

// ---- Process ----

namespace {

std::atomic<bool> g_stop{false};

// Does no more than set an atomic flag, since little else is allowed in a signal handler; loops
// find out by polling StopRequested.
extern "C" void OnStopSignal(int) {
  g_stop.store(true);
}

}  // namespace

void InstallStopSignals() {
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
  // A send to a peer that has gone then fails with an error, which SendAll reports as false,
  // instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() noexcept {
  return g_stop.load();
}

namespace {

// Blocks live only for the moment a received pack's extended data moves out of the driver, so a
// block per connection thread is plenty; a reader that finds none waits for one.
constexpr int32_t kPoolBlocks = 1024;
// Set once by InitPackPool and then read without a lock by the pack sockets, in their constructor
// and in OnPack.
TMessagePlug* g_packPlug = nullptr;

}  // namespace

void InitPackPool() {
  TMessagesMan* man = GetMessagesMan();
  man->initPool(1, kPoolBlocks, PACK_SIZE, "StandIn");
  g_packPlug = man->addPlug(false, "StandInPacks");
}

bool StartPeer(const char* program, const TPeerBasics& basics, TPeerLog& log) {
  InstallStopSignals();
  InitPackPool();
  if (log.Open(program, basics.logFile, basics.quiet)) return true;
  std::fprintf(stderr, "%s: cannot open the log %s\n", program, basics.logFile.c_str());
  return false;
}

Platform::SOCKET StartListeningPeer(const char* program, const TPeerBasics& basics, TPeerLog& log) {
  if (!StartPeer(program, basics, log)) return Platform::INVALID_SOCKET;
  uint16_t port = 0;
  // The log is already open here, so a log that cannot be opened ends the start before any port is
  // announced.
  const Platform::SOCKET listener = ListenAndAnnounce(program, basics.port, basics.portFile, &port);
  if (listener != Platform::INVALID_SOCKET) log.Line("listening on 127.0.0.1:%u", port);
  return listener;
}

Platform::SOCKET ListenAndAnnounce(const char* program, int port, const std::string& portFile,
                                   uint16_t* boundPort) {
  const Platform::SOCKET listener = Platform::ListenOn(
      {Platform::INADDR_LOOPBACK_V4, static_cast<uint16_t>(port)}, Platform::MAX_LISTEN_BACKLOG);
  Platform::TSockAddrIn local;
  // With port 0 the system picks the port, so the real number has to be asked for.
  if (listener == Platform::INVALID_SOCKET || Platform::GetSockName(listener, &local) != 0) {
    std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%d (socket error %d)\n", program, port,
                 Platform::WSAGetLastError());
    // Closed only after the message, because closing could replace the socket error that it
    // prints.
    if (listener != Platform::INVALID_SOCKET) Platform::CloseSocket(listener);
    return Platform::INVALID_SOCKET;
  }
  std::printf("PORT %u\n", local.port);
  // Standard output to a pipe is buffered in full, so without the flush a parent process could
  // wait for the port line in vain.
  std::fflush(stdout);
  if (!portFile.empty()) {
    // Written under another name and then renamed, so a reader polling for portFile never finds it
    // empty or half written.
    const std::string temporary = portFile + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    const bool written = file != nullptr && std::fprintf(file, "%u\n", local.port) > 0;
    if (file != nullptr) std::fclose(file);
    if (!written || std::rename(temporary.c_str(), portFile.c_str()) != 0) {
      std::fprintf(stderr, "%s: cannot write the port file %s\n", program, portFile.c_str());
      Platform::CloseSocket(listener);
      return Platform::INVALID_SOCKET;
    }
  }
  *boundPort = local.port;
  return listener;
}

namespace {

std::string AddressText(const Platform::TSockAddrIn& address) {
  const uint32_t a = address.address;
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
         std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF) + ":" +
         std::to_string(address.port);
}

}  // namespace

Platform::SOCKET AcceptPeer(Platform::SOCKET listener, int timeoutMs, std::string* peerText) {
  // A timeout and a failed wait look the same to the caller, which simply tries again.
  if (Platform::WaitReadable(listener, timeoutMs) <= 0) return Platform::INVALID_SOCKET;
  Platform::TSockAddrIn peer;
  const Platform::SOCKET s = Platform::AcceptFrom(listener, &peer);
  if (s == Platform::INVALID_SOCKET) return s;
  // Blocking mode is required: SendAll takes any send that returns no bytes as a broken
  // connection. A failure to turn off the send delay costs only speed and is ignored.
  if (Platform::SetBlocking(s, true) != 0) {
    Platform::CloseSocket(s);
    return Platform::INVALID_SOCKET;
  }
  (void)Platform::SetNoDelay(s, true);
  *peerText = AddressText(peer);
  return s;
}

int ServeConnections(Platform::SOCKET listener, const TServeConnection& serve) {
  // The socket is shared so that the accepting thread can abort it while its connection is served.
  // The done flag lives on the heap because entries move within the vector while their thread
  // still holds the flag.
  struct TServed {
    std::shared_ptr<TPackSocket> socket;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<TServed> served;
  int accepted = 0;
  while (!StopRequested()) {
    std::string peer;
    // The 200 ms limit bounds how long a stop signal or a finished thread goes unnoticed while no
    // peer connects.
    const Platform::SOCKET s = AcceptPeer(listener, 200, &peer);
    std::erase_if(served, [](TServed& c) {
      if (!c.done->load()) return false;
      c.thread.join();
      return true;
    });
    if (s == Platform::INVALID_SOCKET) continue;
    auto socket = std::make_shared<TPackSocket>(s);
    auto done = std::make_shared<std::atomic<bool>>(false);
    const int number = ++accepted;
    // serve can be captured by reference because every thread is joined before this function
    // returns.
    std::thread thread([&serve, socket, done, number, peer] {
      serve(number, socket, peer);
      socket->Abort();  // the peer hears the end now, not when the thread is reaped
      // Set last, so the join that follows in the accepting thread has next to nothing to wait
      // for.
      done->store(true);
    });
    served.push_back({std::move(socket), std::move(thread), std::move(done)});
  }
  // All sockets are aborted before the first join, so the connections wind down together. serve
  // must return once its socket is aborted, or the join never ends. The list's share keeps each
  // descriptor open until then, so no abort can hit a reused number.
  for (TServed& c : served) c.socket->Abort();
  for (TServed& c : served) c.thread.join();
  return accepted;
}

// ---- Packs ----

namespace {
std::atomic<uint32_t> g_ownIds{0};
}  // namespace

int32_t NextOwnTransactionId() noexcept {
  // The remainder also keeps 0 out when the counter runs on: 0 gives 1, 0x7FFFFFFE gives
  // 0x7FFFFFFF, and 0x7FFFFFFF gives 1 again.
  return static_cast<int32_t>(g_ownIds.fetch_add(1) % 0x7FFFFFFFu) + 1;  // 1 to 2^31 - 1
}

// The report must be added first, since the local client refuses any other first pack. The
// arguments are written before Add copies the header, and both packs leave in one send.
bool SendGreeting(TPackSocket& socket, int32_t type, int32_t version) {
  DataPack report = NewPack(sctServerStateReport, NextOwnTransactionId());
  SetServerState(report, SRV_READY);
  DataPack ready = NewCall(READY_CALL, NextOwnTransactionId());
  Marshall args(ready.params, PACK_PARAMS_SIZE);
  args.PutInt(type);
  args.PutInt(version);
  args.PutInt(0);
  TPackBatch greeting(socket);
  return greeting.Add(report, nullptr, 0) && greeting.Add(ready, nullptr, 0) && greeting.Flush();
}

// The local client also calls this to build the echo it expects and compares all 384 bytes, so a
// change here alters both sides at once. Unlike in NewReply, ext_length stays, because the
// extended data goes back too.
DataPack EchoOf(const DataPack& pack) {
  DataPack echo = pack;
  echo.ret = 0;
  echo.transaction_tag = TARGET_ECHO_MARK;
  if (pack.command == sctRemoteCommand) SetReplyName(echo);
  if (pack.command == sctProtocolCommand) echo.command = sctProtocolResponse;
  return echo;
}

DataPack NewPack(int32_t command, int32_t transactionId, int32_t priority) {
  DataPack pack{};
  InitPackHeader(pack, transactionId, command, priority);
  return pack;
}

DataPack NewCall(const char* name, int32_t transactionId, int32_t priority) {
  DataPack pack = NewPack(sctRemoteCommand, transactionId, priority);
  (void)SetPackName(pack, name);
  return pack;
}

DataPack NewReply(const DataPack& request) {
  DataPack reply = request;
  reply.ret = 0;
  // The header must match what is sent: with the request's length left in, the receiver would take
  // the following bytes for extended data.
  reply.ext_length = 0;
  SetReplyName(reply);
  std::memset(reply.params, 0, sizeof reply.params);
  return reply;
}

bool IsCall(const DataPack& pack, std::string_view name) {
  const std::string_view got = PackName(pack);
  // The sizes are compared first because std::equal gets no end for name and would read past a
  // shorter one.
  return pack.command == sctRemoteCommand && got.size() == name.size() &&
         std::equal(got.begin(), got.end(), name.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
         });
}

TPackSocket::TPackSocket(Platform::SOCKET socket) : m_socket(socket), m_chunk(new uint8_t[kChunk]) {
  // The driver keeps a pointer to this object, which therefore must stay where it is. InitPackPool
  // must have run, or the plug is still null.
  m_driver.SetReceiver(g_packPlug, TMessageDriver::TBlockClosure::Bind<&TPackSocket::OnPack>(this));
}

TPackSocket::~TPackSocket() {
  Platform::CloseSocket(m_socket);
}

// Runs on the reader's thread inside ReceiveBytes, possibly several times in one call, and leaves
// the packs in m_ready for Read.
int32_t TPackSocket::OnPack(int32_t slot, MessageStruct* block) {
  (void)slot;
  // The block only carries the pack and its extended data out of the driver.
  TWirePack wire;
  std::memcpy(&wire.header, block->data(), PACK_SIZE);
  if (block->ext_buf != nullptr) {
    wire.ext.reset(block->ext_buf);
    wire.extLength = block->ext_len;
    // The buffer now belongs to wire, so the block must let go of it before endMessage gives the
    // block back.
    block->ext_buf = nullptr;
    block->ext_len = 0;
  }
  (void)g_packPlug->endMessage(block, 0);
  m_ready.push_back(std::move(wire));
  return 0;
}

// Serves queued packs first, then reports an invalid stream, then offers leftover bytes again, and
// only then reads the socket. This order delivers the good packs that came before a bad header and
// keeps the bytes in stream order.
TPackSocket::TRead TPackSocket::Read(TWirePack& pack, int timeoutMs) {
  for (;;) {
    if (!m_ready.empty()) {
      pack = std::move(m_ready.front());
      m_ready.pop_front();
      return TRead::Pack;
    }
    if (m_invalid) return TRead::Invalid;
    if (!m_unread.empty()) {  // the pool had no block for the next pack: offered again
      // Gives other threads a chance to return a block to the pool; timeoutMs does not count
      // during these retries.
      std::this_thread::yield();
      const TMessageDriver::TResult r =
          m_driver.ReceiveBytes(0, m_unread.data(), static_cast<int32_t>(m_unread.size()));
      m_invalid = r.code == ERR_INVALID_DATA_BLOCK;
      m_unread.erase(m_unread.begin(), m_unread.begin() + r.consumed);
      continue;
    }
    if (timeoutMs >= 0) {
      // The limit holds for each wait, not for the whole call, so a pack that arrives in pieces
      // can take longer.
      const int ready = Platform::WaitReadable(m_socket, timeoutMs);
      if (ready == 0) return TRead::TimedOut;
      if (ready < 0) return TRead::Failed;
    }
    const int got = Platform::RecvRaw(m_socket, m_chunk.get(), kChunk);
    if (got == 0) return TRead::Closed;
    if (got < 0) {
      const int32_t error = Platform::WSAGetLastError();
      return error == Platform::WSAECONNRESET || error == Platform::WSAECONNABORTED ? TRead::Closed
                                                                                    : TRead::Failed;
    }
    const TMessageDriver::TResult r = m_driver.ReceiveBytes(0, m_chunk.get(), got);
    m_invalid = r.code == ERR_INVALID_DATA_BLOCK;
    // Without a free block the driver stops early: of 1000 bytes with 384 consumed, the last 616
    // are kept. m_unread is empty here, as the branch above guarantees, so nothing is overwritten.
    if (r.code == MM_NO_SUCH_MESSAGE) m_unread.assign(m_chunk.get() + r.consumed, m_chunk.get() + got);
  }
}

// The caller holds m_writeLock. One send may take only part of the bytes, hence the loop; the cap
// keeps the length within an int. After false, part of a pack may already be out, so the stream
// cannot be continued.
bool TPackSocket::SendAll(const uint8_t* bytes, size_t length) {
  while (length > 0) {
    const int chunk = static_cast<int>(std::min<size_t>(length, 1 << 30));
    const int sent = Platform::SendRaw(m_socket, bytes, chunk);
    if (sent <= 0) return false;
    bytes += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

bool TPackSocket::Write(const DataPack& header, const uint8_t* ext, uint32_t extLength) {
  uint8_t bytes[PACK_SIZE];
  PackToBytes(header, bytes);
  std::lock_guard<std::mutex> lock(m_writeLock);
  // Both sends share one lock, so no other writer's pack can land between a header and its
  // extended data.
  return SendAll(bytes, sizeof bytes) && (extLength == 0 || SendAll(ext, extLength));
}

bool TPackSocket::WriteBytes(const uint8_t* bytes, size_t length) {
  std::lock_guard<std::mutex> lock(m_writeLock);
  return SendAll(bytes, length);
}

void TPackSocket::ShutdownSend() {
  std::lock_guard<std::mutex> lock(m_writeLock);  // never between the two halves of a pack
  (void)Platform::ShutdownRaw(m_socket, Platform::SD_SEND);
}

// Takes no lock, because a writer blocked in SendAll holds m_writeLock and this call is what frees
// it. The descriptor stays open until the destructor.
void TPackSocket::Abort() noexcept {
  (void)Platform::ShutdownRaw(m_socket, Platform::SD_BOTH);
}

bool TPackBatch::Add(const TWirePack& pack) {
  return Add(pack.header, pack.ext.get(), pack.extLength);
}

// True may mean only that the pack was buffered, so the caller must end with Flush. Bare 384-byte
// packs go out with the 171st, when the buffer reaches 65664 bytes.
bool TPackBatch::Add(const DataPack& header, const uint8_t* ext, uint32_t extLength) {
  // What was gathered goes first, to keep the packs in order; the large data is then sent without
  // being copied.
  if (extLength >= FLUSH_SIZE) return Flush() && m_destination.Write(header, ext, extLength);
  const size_t at = m_bytes.size();
  m_bytes.resize(at + PACK_SIZE + extLength);
  std::memcpy(m_bytes.data() + at, &header, PACK_SIZE);
  if (extLength > 0) std::memcpy(m_bytes.data() + at + PACK_SIZE, ext, extLength);
  return m_bytes.size() < FLUSH_SIZE || Flush();
}

bool TPackBatch::Flush() {
  if (m_bytes.empty()) return true;
  const bool sent = m_destination.WriteBytes(m_bytes.data(), m_bytes.size());
  // Cleared after a failure too, since part of the bytes may have gone out and sending them again
  // would repeat them.
  m_bytes.clear();
  return sent;
}

}  // namespace StandIn
