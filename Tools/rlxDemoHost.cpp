// rlxDemoHost: a small host program that loads the transport library the way the plug does, connects
// to a server, sends a remote call with extended data, waits for the answer, takes what the server
// pushes, and tells in plain words what went each way.
//
// Usage: rlxDemoHost PORT [HOST]   (the library is libRlxTransport.so beside this program)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "ComClass/csDataPack.h"
#include "ComClass/csServerConnection.h"
#include "Platform/pfLibrary.h"
#include "Platform/pfSystem.h"
#include "SharedSrc/RlxTransportIntf.h"
#include "SharedSrc/rlxPack.h"
#include "Support/mnMessagesMan.h"

namespace {

// Last connection state reported by the library, or -1 until the first report. OnMessage stores it
// on the library's thread while main polls it, hence the atomic.
std::atomic<int32_t> g_lastState{-1};
// Counts the "pushData_" calls received. Main waits up to two seconds for the first one; a server
// that pushes nothing only costs that wait.
std::atomic<int> g_pushed{0};

const char* StateWords(int32_t state) {
  switch (state) {
    case 0:
      return "closed";
    case 2:
      return "failed or refused";
    case 4:
      return "connected, waiting for the server to say it is ready";
    case 7:
      return "the server is ready";
    default:
      return "another state";
  }
}

// Runs on the library's connection thread; the library frees the block afterwards. Only the
// library's own connection reports (marked) tell the connection's state: a pack of that kind from
// the server is just a message.
int32_t OnMessage(void*, MessageStruct* message) {
  const DataPack* pack = PackOf(message);
  // Both tests are needed: a pack of this kind without the mark goes to the else branch, where it
  // is printed but leaves g_lastState alone, so a server cannot make main believe the link is
  // ready.
  if (pack->command == sctConnectionStateReport && message->reserved1 == RLX_LOCAL_REPORT_MARK) {
    const int32_t state = GetSocketState(*pack);
    std::printf("host <- library: connection report %d (%s)\n", state, StateWords(state));
    // Stored after the printing, so main, once woken by this state, prints its next line after the
    // report's.
    g_lastState.store(state);
  } else {
    // The name is printed by its length, so it needs no terminating zero.
    std::printf("host <- server: %s \"%.*s\" (transaction %d) with %u extended bytes\n",
                CommandKindName(pack->command), static_cast<int>(PackName(*pack).size()),
                PackName(*pack).data(), pack->transaction_id, message->ext_len);
    if (PackName(*pack) == "pushData_") g_pushed.fetch_add(1);
  }
  std::fflush(stdout);
  return 0;
}

// Polls `done` about every 10 ms and returns false once `ms` have passed. The condition is tested
// before the deadline, so one that already holds succeeds even with ms = 0. The steady clock keeps
// changes of the system time from stretching or cutting the wait.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: rlxDemoHost PORT [HOST]\n");
    return 2;
  }
  const std::string program = Platform::ProgramPath();
  // Keeps the directory with its slash: "/opt/demo/rlxDemoHost" gives
  // "/opt/demo/libRlxTransport.so". Without a slash, npos + 1 wraps to 0 and the bare library name
  // remains.
  const std::string library = program.substr(0, program.rfind('/') + 1) + "libRlxTransport.so";
  void* handle = nullptr;
  std::string error;
  if (Platform::LoadLibraryFile(library, handle, error) != Platform::TLoadResult::Loaded) {
    std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), error.c_str());
    return 1;
  }
  auto create = reinterpret_cast<TCreateInterfaceFunc>(Platform::GetProcAddress(handle, RLX_EXPORT_NAME));
  int32_t version = RLX_INTERFACE_VERSION;
  int32_t code = 0;
  // A missing export skips the call and leaves `code` at 0, so the message below then shows error
  // 0.
  IRlxTransportManager* manager =
      create != nullptr ? create(RLX_MANAGER_INTERFACE, &version, &code) : nullptr;
  if (manager == nullptr) {
    std::fprintf(stderr, "the library gave no manager (error %d)\n", code);
    return 1;
  }
  std::printf("host: loaded %s, interface version %d\n", library.c_str(), version);
  manager->CreateMessagesManager(6, 2000, "RlxTransport");
  IRlxTransport* transport = manager->CreateTransport(OnMessage, nullptr, "DemoLink");

  ServerConnectionStruct record{};
  InitServerConnection(&record);
  std::snprintf(record.host_name, sizeof record.host_name, "%s", argc > 2 ? argv[2] : "127.0.0.1");
  record.portNumber = std::atoi(argv[1]);
  record.access_timeout = 5000;
  std::printf("host -> library: connect to %s:%d\n", record.host_name, record.portNumber);
  int rc = transport->Connect(&record);
  // A nonzero result from Connect skips the wait. Otherwise state 4 keeps it going, while 7 and 2
  // end it; the last test then lets only 7 through. Reports 4, 7 lead on to the call; 4, 2 end
  // here, as does staying at 4 for 12 seconds.
  if (rc != 0 || !WaitUntil([] { return g_lastState.load() == 7 || g_lastState.load() == 2; }, 12000) ||
      g_lastState.load() != 7) {
    std::printf("host: no connection (result %d, last report %d)\n", rc, g_lastState.load());
    transport->Release();
    return 1;
  }

  MessageStruct* request = transport->AllocMessage(sctRemoteCommand, 1);
  (void)SetPackName(*PackOf(request), "echo");
  constexpr uint32_t kExt = 3000;
  uint8_t* ext = AllocExtBuffer(kExt);
  // Repeats the alphabet: byte 0 is 'a', byte 26 is 'a' again, and the last, byte 2999, is 'j'.
  for (uint32_t i = 0; i < kExt; ++i) ext[i] = static_cast<uint8_t>('a' + i % 26);
  request->ext_buf = ext;
  request->ext_len = kExt;
  // The length stands both in the message and in the pack header, and the two must agree.
  PackOf(request)->ext_length = static_cast<int32_t>(kExt);
  std::printf(
      "host -> server: remote call \"echo\" (transaction %d) with %u extended bytes, waiting for the "
      "answer\n",
      PackOf(request)->transaction_id, kExt);
  MessageStruct* reply = nullptr;
  rc = transport->SendAndWait(request, &reply);
  // The host allocated this buffer and frees it itself, but not before SendAndWait has returned,
  // as the request points to it until then.
  FreeExtBuffer(ext);
  if (rc == 0) {
    // The length is tested first, so memcmp reads its ten bytes only from an answer of 3000. It
    // compares with a literal because `ext` is already freed.
    const bool same = reply->ext_len == kExt && std::memcmp(reply->ext_buf, "abcdefghij", 10) == 0;
    std::printf("host <- server: answer \"%.*s\" (transaction %d), result %d, %u extended bytes%s\n",
                static_cast<int>(PackName(*PackOf(reply)).size()), PackName(*PackOf(reply)).data(),
                PackOf(reply)->transaction_id, PackOf(reply)->ret, reply->ext_len,
                same ? ", the same bytes that went out" : ", NOT the bytes that went out");
    (void)transport->ReleaseMessage(reply);
  } else {
    std::printf("host: the call failed with %d\n", rc);
  }
  (void)transport->ReleaseMessage(request);
  (void)WaitUntil([] { return g_pushed.load() > 0; }, 2000);
  // Disconnect runs while the arguments are evaluated, so the library's closing report may be
  // printed before this line.
  std::printf("host -> library: disconnect (result %d)\n", transport->Disconnect());
  (void)WaitUntil([] { return g_lastState.load() == 0; }, 2000);
  // Comes after the wait for state 0, which gives the closing report up to two seconds to reach
  // OnMessage while the transport still exists.
  transport->Release();
  manager->DestroyAllTransports();
  std::printf("host: done\n");
  // `rc` still holds the result of SendAndWait, so the exit code tells whether the call was
  // answered, whatever Disconnect returned.
  return rc == 0 ? 0 : 1;
}
