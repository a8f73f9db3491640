/*
 * Gives tests three kinds of peer for exchanging packs: a child program, a link through the
 * transport library and a bare socket. A child reports its port and log through files in a
 * temporary folder, which are polled until a deadline. The library link records what its callback
 * receives in a list under a lock, and the waiting methods search that list, so packs that came
 * early are still found. The socket functions build and read the raw bytes themselves, a header
 * followed by as many extended bytes as it announces. Waits are bounded, so a silent peer ends in
 * a failure result.
 */
#include "support_toolPeers.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "ComClass/csServerConnection.h"
#include "Platform/pfProcess.h"
#include "SharedSrc/rlxPack.h"
#include "SharedSrc/rlxTestHost.h"

namespace ToolTests {

namespace {

using Clock = std::chrono::steady_clock;

// The condition is tried before the clock, so one that already holds succeeds even with a timeout
// of 0. The steady clock keeps the limit right when the system time is changed.
template <class P>
bool PollUntil(P condition, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Follows the shell's convention: an exit with 3 gives 3, and a death by SIGTERM, signal 15, gives
// 143.
int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// The same seed gives the same bytes, so both ends can compute the data instead of passing it
// along, and a shorter size gives the start of a longer one. The arithmetic is unsigned because it
// is meant to wrap.
std::vector<uint8_t> Pattern(int32_t seed, size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1u;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a few steps, so a byte from higher up is
    // taken.
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

// The extended length is just announced in the header; the caller has to send that many bytes
// behind it.
DataPack Call(const char* name, int32_t transactionId, size_t extLength, int32_t priority) {
  DataPack pack{};
  InitPackHeader(pack, transactionId, sctRemoteCommand, priority);
  EXPECT_EQ(SetPackName(pack, name), 0);
  pack.ext_length = static_cast<int32_t>(extLength);
  return pack;
}

// Fills the fields with values that differ from one another, so that a comparison of whole packs
// shows one that was lost, cleared or swapped on the way.
DataPack OddPack(const char* name, int32_t transactionId, size_t extLength, int32_t priority) {
  DataPack pack = Call(name, transactionId, extLength, priority);
  pack.ret = 12345;
  pack.reserved_16 = 0x11111111;
  pack.transaction_tag = 0x22222222;
  pack.reserved_28 = 0x33333333;
  pack.driver = 0x44444444;
  std::memset(pack.reserved_60, 0x55, sizeof pack.reserved_60);
  std::memset(pack.params, 0x66, sizeof pack.params);
  return pack;
}

// The echo differs from the pack in ret, the transaction tag and, depending on the command, the
// name or the command itself. The other header fields and the extended bytes must return as sent.
std::vector<uint8_t> ExpectedEcho(const DataPack& pack, const std::vector<uint8_t>& ext) {
  DataPack echo = pack;
  echo.ret = 0;
  echo.transaction_tag = kEchoMark;
  if (pack.command == sctRemoteCommand) {
    // strnlen stays inside the field when the name has no NUL. The cut to 30 puts the underscore
    // at index 30 at the latest; "abc" becomes "abc_".
    const size_t length = std::min(strnlen(pack.name, sizeof pack.name), size_t{30});
    std::memset(echo.name, 0, sizeof echo.name);
    std::memcpy(echo.name, pack.name, length);
    echo.name[length] = '_';
  }
  if (pack.command == sctProtocolCommand) echo.command = sctProtocolResponse;
  return WireBytes(echo, ext);
}

// An 'i' entry takes 5 bytes, the tag and a 32-bit word. An 'S' entry takes 6 plus its length:
// tag, length word, text and one closing byte. The number 7 followed by "ab" gives "i:7" and
// "S:ab" and ends at offset 13. Reading stops at the first other tag or an entry that does not
// fit, and returns what came before.
std::vector<std::string> Values(const DataPack& pack) {
  std::vector<std::string> values;
  size_t at = 0;
  while (at < PACK_PARAMS_SIZE) {
    const uint8_t tag = pack.params[at];
    int32_t word = 0;
    if (tag != 'i' && tag != 'S') break;
    if (at + 5 > PACK_PARAMS_SIZE) break;
    // The word follows a one-byte tag and may be unaligned, hence the copy.
    std::memcpy(&word, pack.params + at + 1, 4);
    if (tag == 'i') {
      values.push_back("i:" + std::to_string(word));
      at += 5;
    } else {
      // The sign is tested first, because a negative length would turn into a huge one in the
      // cast.
      if (word < 0 || at + 6 + static_cast<size_t>(word) > PACK_PARAMS_SIZE) break;
      values.push_back("S:" + std::string(reinterpret_cast<const char*>(pack.params + at + 5), word));
      at += 6 + static_cast<size_t>(word);
    }
  }
  return values;
}

// ---- A stand-in program ----

TToolProgram::TToolProgram(const std::string& name, std::vector<std::string> args, bool listens) {
  const std::string portFile = m_folder / "port";
  args.push_back("--log");
  args.push_back(m_folder / "log");
  if (listens) {
    args.push_back("--port-file");
    args.push_back(portFile);
  }
  if (Platform::StartProgram(std::string(K3V_BIN_DIR) + "/" + name, args, m_pid) != 0) {
    ADD_FAILURE() << "cannot start " << name;
    // With a pid of 0 the other methods neither signal nor wait for a process.
    m_pid = 0;
    return;
  }
  if (!listens) return;
  // The text is converted as soon as the file is not empty, so the program must put the whole
  // number there at once.
  if (!PollUntil([&] { return !TestSupport::ReadFile(portFile).empty(); }, kWaitMs)) {
    // The child keeps its pid here, so the destructor still ends it.
    ADD_FAILURE() << name << " wrote no port file";
    return;
  }
  m_port = static_cast<uint16_t>(std::stoi(TestSupport::ReadFile(portFile)));
}

// Runs before the members are destroyed, so the child has ended by the time the folder object
// goes.
TToolProgram::~TToolProgram() {
  if (m_pid != 0) (void)Stop();
}

std::string TToolProgram::Log() const {
  return TestSupport::ReadFile(m_folder / "log");
}

// Reads the whole log again at each try, so text written before the call counts too.
bool TToolProgram::WaitForLog(const std::string& text, int timeoutMs) const {
  return PollUntil([&] { return Log().find(text) != std::string::npos; }, timeoutMs);
}

// Gives the exit status, or -1 for no program or one that had to be killed after the timeout. A
// kill made here is therefore not reported as 137.
int TToolProgram::WaitExit(int timeoutMs) {
  if (m_pid == 0) return -1;
  int status = 0;
  const bool ended = PollUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeoutMs);
  if (!ended) {
    ::kill(m_pid, SIGKILL);
    (void)::waitpid(m_pid, &status, 0);
    m_pid = 0;
    return -1;
  }
  // The child has been reaped and the system may reuse its number, so a later signal must not go
  // to it.
  m_pid = 0;
  return StatusOf(status);
}

int TToolProgram::Stop() {
  if (m_pid == 0) return -1;
  ::kill(m_pid, SIGTERM);
  return WaitExit();
}

// Does not reap the child; even after a deadly signal, WaitExit or Stop has to collect the status.
void TToolProgram::Signal(int signal) const {
  if (m_pid != 0) ::kill(m_pid, signal);
}

// ---- A link of the real library ----

TLibraryLink::TLibraryLink() {
  IRlxTransportManager* manager = TestSupport::TLoadedLibrary::Get().ManagerWithPool();
  if (manager == nullptr) {
    ADD_FAILURE() << "the transport library did not load";
    return;
  }
  m_transport = manager->CreateTransport(Callback, this, "ToolTest");
  if (m_transport == nullptr) ADD_FAILURE() << "no transport";
}

// The callback works on this object, so the transport is disconnected and released while the lock
// and the list still exist.
TLibraryLink::~TLibraryLink() {
  if (m_transport == nullptr) return;
  (void)m_transport->Disconnect();
  m_transport->Release();
}

int32_t TLibraryLink::Callback(void* context, MessageStruct* message) {
  auto* self = static_cast<TLibraryLink*>(context);
  // The mark separates reports made by the library itself from packs of the peer. Both go into one
  // list, and the two wait methods each pick their kind.
  TSeenPack seen{*PackOf(message), {}, message->reserved1 == RLX_LOCAL_REPORT_MARK};
  if (message->ext_buf != nullptr) seen.ext.assign(message->ext_buf, message->ext_buf + message->ext_len);
  {
    std::lock_guard<std::mutex> lock(self->m_lock);
    self->m_seen.push_back(std::move(seen));
  }
  // Notified after the lock is released, so a woken waiter can take it at once.
  self->m_changed.notify_all();
  return 0;
}

// Returns the values of the greeting, or an empty list if there is no transport or no greeting
// came in time.
std::vector<std::string> TLibraryLink::ConnectAndAwaitGreeting(uint16_t port) {
  if (m_transport == nullptr) return {};
  ServerConnectionStruct record{};
  InitServerConnection(&record);
  std::strcpy(record.host_name, "127.0.0.1");
  record.portNumber = port;
  record.access_timeout = kWaitMs;
  EXPECT_EQ(m_transport->Connect(&record), 0);
  EXPECT_TRUE(WaitForState(7)) << "the library never counted the connection as made";
  // The greeting may arrive before the state report; it is found all the same, because recorded
  // packs stay in the list.
  const std::vector<TSeenPack> greeting =
      WaitForPacks(1, [](const TSeenPack& p) { return PackName(p.header) == "signalServerReady_"; });
  return greeting.empty() ? std::vector<std::string>{} : Values(greeting.front().header);
}

namespace {

// A copy of ext as the block's extended data; the buffer, which stays the caller's to free once the
// library has sent it (null for none).
uint8_t* AttachExt(MessageStruct* message, const std::vector<uint8_t>& ext) {
  if (ext.empty()) return nullptr;
  uint8_t* buffer = AllocExtBuffer(static_cast<uint32_t>(ext.size()));
  std::memcpy(buffer, ext.data(), ext.size());
  message->ext_buf = buffer;
  message->ext_len = static_cast<uint32_t>(ext.size());
  return buffer;
}

}  // namespace

TLibraryLink::TAnswer TLibraryLink::Call(const char* name, const std::function<void(Marshall&)>& args,
                                         int32_t priority, const std::vector<uint8_t>& ext) {
  // The result stays -1 if no block can be had for the request.
  TAnswer answer{-1, {}, {}};
  MessageStruct* request = m_transport->AllocMessage(sctRemoteCommand, priority);
  if (request == nullptr) {
    ADD_FAILURE() << "no block for a call";
    return answer;
  }
  EXPECT_EQ(SetPackName(*PackOf(request), name), 0);
  // Writes straight into the parameter area of the request, so args must have run before the send.
  Marshall marshall(PackOf(request)->params, PACK_PARAMS_SIZE);
  args(marshall);
  PackOf(request)->ext_length = static_cast<int32_t>(ext.size());
  uint8_t* buffer = AttachExt(request, ext);
  MessageStruct* reply = nullptr;
  answer.result = m_transport->SendAndWait(request, &reply);
  FreeExtBuffer(buffer);
  if (reply != nullptr) {
    // Header and extended bytes are copied out before the reply block goes back to the library.
    answer.header = *PackOf(reply);
    if (reply->ext_buf != nullptr) answer.ext.assign(reply->ext_buf, reply->ext_buf + reply->ext_len);
    EXPECT_EQ(m_transport->ReleaseMessage(reply), 0);
  }
  EXPECT_EQ(m_transport->ReleaseMessage(request), 0);
  return answer;
}

int32_t TLibraryLink::Send(const DataPack& header, const std::vector<uint8_t>& ext) {
  MessageStruct* message = m_transport->AllocMessage(sctRemoteCommand, 0);
  if (message == nullptr) return -1;
  // Replaces the whole header that AllocMessage prepared, so the command, the transaction id and
  // the announced length are the caller's, even if that length does not match ext.
  std::memcpy(PackOf(message), &header, PACK_SIZE);
  uint8_t* buffer = AttachExt(message, ext);
  const int32_t result = m_transport->SendWithPlugReply(message, 0, 0);
  FreeExtBuffer(buffer);
  EXPECT_EQ(m_transport->ReleaseMessage(message), 0);
  return result;
}

// Returns what was found by the deadline, which may be fewer than count, so callers must check the
// size. Packs are not removed and a later call sees them again. The predicate runs under the lock
// and must not call a method that takes it.
std::vector<TSeenPack> TLibraryLink::WaitForPacks(size_t count,
                                                  const std::function<bool(const TSeenPack&)>& pred) {
  std::vector<TSeenPack> found;
  std::unique_lock<std::mutex> lock(m_lock);
  (void)m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
    // The search restarts at each wake-up; without this, earlier matches would be counted twice.
    found.clear();
    for (const TSeenPack& p : m_seen) {
      if (!p.localReport && pred(p)) found.push_back(p);
    }
    return found.size() >= count;
  });
  return found;
}

// A matching report from any earlier moment counts, even if the state has changed since.
bool TLibraryLink::WaitForState(int32_t state) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
    for (const TSeenPack& p : m_seen) {
      if (p.localReport && p.header.command == sctConnectionStateReport && GetSocketState(p.header) == state)
        return true;
    }
    return false;
  });
}

void TLibraryLink::Disconnect() {
  (void)m_transport->Disconnect();
}

// ---- Plain pack I/O ----

Platform::SOCKET ConnectPlain(uint16_t port) {
  const Platform::SOCKET s = Platform::ConnectTo({Platform::INADDR_LOOPBACK_V4, port}, true);
  // Lets small packs leave at once instead of waiting to be joined with later data.
  if (s != Platform::INVALID_SOCKET) (void)Platform::SetNoDelay(s, true);
  return s;
}

Platform::SOCKET ListenPlain(uint16_t* port) {
  // Port 0 lets the system choose a free one, which GetSockName then reads back for the caller.
  const Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 16);
  Platform::TSockAddrIn local;
  if (listener == Platform::INVALID_SOCKET || Platform::GetSockName(listener, &local) != 0) return listener;
  *port = local.port;
  return listener;
}

Platform::SOCKET AcceptPlain(Platform::SOCKET listener, int timeoutMs) {
  if (Platform::WaitReadable(listener, timeoutMs) <= 0) return Platform::INVALID_SOCKET;
  Platform::TSockAddrIn peer;
  const Platform::SOCKET s = Platform::AcceptFrom(listener, &peer);
  // WriteAll takes any send without progress as failure, so a socket that does not block would
  // break long writes.
  if (s != Platform::INVALID_SOCKET) (void)Platform::SetBlocking(s, true);
  return s;
}

namespace {

// One send may take just a part, so the rest is offered again until nothing is left.
bool WriteAll(Platform::SOCKET s, const uint8_t* data, size_t length) {
  while (length > 0) {
    const int sent = Platform::SendRaw(s, data, static_cast<int>(length));
    if (sent <= 0) return false;
    data += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

// The limit is a point in time rather than a duration, so a peer that sends byte by byte cannot
// stretch it.
bool ReadAll(Platform::SOCKET s, uint8_t* data, size_t length, Clock::time_point until) {
  while (length > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0 || Platform::WaitReadable(s, static_cast<int>(left)) <= 0) return false;
    // The cap of 1 MiB per read keeps the length within an int.
    const int got = Platform::RecvRaw(s, data, static_cast<int>(std::min<size_t>(length, 1 << 20)));
    if (got <= 0) return false;
    data += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

// The header goes out as it lies in memory, in the byte order of the machine.
std::vector<uint8_t> WireBytes(const DataPack& header, const std::vector<uint8_t>& ext) {
  std::vector<uint8_t> bytes(PACK_SIZE + ext.size());
  std::memcpy(bytes.data(), &header, PACK_SIZE);
  if (!ext.empty()) std::memcpy(bytes.data() + PACK_SIZE, ext.data(), ext.size());
  return bytes;
}

bool SendPlain(Platform::SOCKET s, const DataPack& header, const std::vector<uint8_t>& ext) {
  const std::vector<uint8_t> bytes = WireBytes(header, ext);
  return WriteAll(s, bytes.data(), bytes.size());
}

bool ReadPlain(Platform::SOCKET s, TPlainPack& pack, int timeoutMs) {
  // One deadline covers the header and the extended bytes together.
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t header[PACK_SIZE];
  if (!ReadAll(s, header, sizeof header, until)) return false;
  std::memcpy(&pack.header, header, PACK_SIZE);
  // Checked before the resize, where a negative length would become an enormous size.
  if (pack.header.size != PACK_SIZE || pack.header.ext_length < 0) return false;
  pack.ext.resize(static_cast<size_t>(pack.header.ext_length));
  return pack.ext.empty() || ReadAll(s, pack.ext.data(), pack.ext.size(), until);
}

// Throws away data still arriving, since the end comes behind it. A receive error counts as the
// end as well; false means the time ran out.
bool WaitForEnd(Platform::SOCKET s, int timeoutMs) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t scratch[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0 || Platform::WaitReadable(s, static_cast<int>(left)) <= 0) return false;
    if (Platform::RecvRaw(s, scratch, sizeof scratch) <= 0) return true;
  }
}

// Sends the same pack over and over and returns the bytes taken, which FinishPlain needs. The pack
// must not be empty, and the limit can be passed by less than one pack.
size_t FillUntilBlocked(Platform::SOCKET s, const std::vector<uint8_t>& packBytes, size_t limitBytes) {
  (void)Platform::SetBlocking(s, false);
  size_t written = 0;
  while (written < limitBytes) {
    // The place inside the current pack: with packs of 100 bytes and 250 written, the next send
    // starts at byte 50 of the third.
    const size_t at = written % packBytes.size();
    const int sent = Platform::SendRaw(s, packBytes.data() + at, static_cast<int>(packBytes.size() - at));
    if (sent > 0) {
      written += static_cast<size_t>(sent);
      continue;
    }
    // Takes no more: the send would block, and no room comes for a while.
    if (Platform::WSAGetLastError() != Platform::WSAEWOULDBLOCK || Platform::WaitWritable(s, 100) == 0) break;
  }
  (void)Platform::SetBlocking(s, true);
  return written;
}

// Sends the rest of a pack that was cut, so that the next one starts on a boundary. It needs the
// same bytes as FillUntilBlocked; at 250 of 100-byte packs, 50 remain.
bool FinishPlain(Platform::SOCKET s, const std::vector<uint8_t>& packBytes, size_t written) {
  const size_t at = written % packBytes.size();
  return at == 0 || WriteAll(s, packBytes.data() + at, packBytes.size() - at);
}

TPlainPlug::TPlainPlug(uint16_t port) : m_socket(ConnectPlain(port)) {
  EXPECT_NE(m_socket, Platform::INVALID_SOCKET);
  // The greeting is two packs, read here and kept in order of arrival.
  for (int i = 0; i < 2; ++i) {
    TPlainPack pack;
    if (!ReadPlain(m_socket, pack)) {
      ADD_FAILURE() << "no greeting";
      return;
    }
    m_greeting.push_back(std::move(pack));
  }
}

// The ids count down, so successive calls differ and an answer can be matched to its call. Packs
// with another id are read and dropped, and the time limit starts anew for each pack read.
std::optional<TPlainPack> TPlainPlug::CallAndWait(const char* name,
                                                  const std::function<void(Marshall&)>& args) {
  DataPack call = Call(name, m_nextId--);
  Marshall marshall(call.params, PACK_PARAMS_SIZE);
  args(marshall);
  if (!SendPlain(m_socket, call)) return std::nullopt;
  TPlainPack answer;
  while (ReadPlain(m_socket, answer)) {
    if (answer.header.transaction_id == call.transaction_id) return answer;
  }
  return std::nullopt;
}

}  // namespace ToolTests
