/*
 * Surrounds a running plug with partners on loopback sockets and drives it from the test's thread.
 * Configure starts the partners a mode needs, writes their ports into the project and has the plug
 * rebuilt. From then on TPeerServer accepts the plug's connections, and each TPeerConnection reads
 * packs on its own thread, stores them and lets a script answer. The test meanwhile dispatches the
 * plug's messages in PumpUntil and looks at the stored packs, which are therefore guarded by
 * locks.
 */
#include <poll.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "ComClass/DLLInterface/Sources/csServerTransportManager.h"
#include "Platform/pfMessageQueue.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfUsers.h"
#include "Sources/lkLinkMan.h"
#include "Sources/mdPlugHooks.h"
#include "Sources/mdPlugListener.h"
#include "Support/suDebugEventLogger.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemRegistry.h"
#include "plugKit.h"
#include "tests/reservedPort.h"

namespace plugtest {

namespace {

using Clock = std::chrono::steady_clock;

int32_t g_peerTransaction = 1;  // positive ids for what the partners start (main test thread)
std::mutex g_peerTransactionLock;

int32_t NextPeerTransaction() {
  std::lock_guard<std::mutex> lock(g_peerTransactionLock);
  return g_peerTransaction++;
}

bool SendAll(Platform::SOCKET s, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    const int n = Platform::SendRaw(s, bytes, static_cast<int>(std::min<size_t>(length, 1 << 20)));
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// A project file whose plug is not enabled: the program opens it at start and builds nothing, so
// that no fixed port is opened before the test set its own.
constexpr const char* kDisabledProject =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<app app_name=\"k3v_plug\" app_version=\"1205\" file_class=\"FCN_PROJ\" file_version=\"1100\">"
    "<TProject name=\"Project\" type=\"1000\" plug_mode=\"0\" enabled=\"0\">"
    "<TUsers name=\"Users\" type=\"1010\"><TUser name=\"User1\" type=\"1011\" user=\"User1\"/></TUsers>"
    "</TProject></app>";

}  // namespace

// ---- Packs ----

std::vector<uint8_t> Pattern(int32_t seed, size_t size) {
  std::vector<uint8_t> bytes(size);
  // i * 7 alone would repeat after 256 bytes; i >> 8 changes each further run. With seed 1, byte 0
  // is 31, byte 1 is 38 and byte 256 is 32, not 31 again, so a chunk put in the wrong place is
  // noticed.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
  return bytes;
}

TPeerPack Call(const char* name, int32_t transactionId, std::vector<uint8_t> ext, int32_t marker) {
  TPeerPack pack;
  InitPackHeader(pack.header, transactionId, sctRemoteCommand, 0);
  (void)SetPackName(pack.header, name);
  // Has to be read before ext is moved into the pack below.
  pack.header.ext_length = static_cast<int32_t>(ext.size());
  Marshall out(pack.header.params, static_cast<int32_t>(PACK_PARAMS_SIZE));
  out.PutInt(marker);
  pack.ext = std::move(ext);
  return pack;
}

TPeerPack Answer(const DataPack& request, int32_t ret, const std::function<void(Marshall&)>& args) {
  TPeerPack answer;
  // Starting from the request keeps its transaction id, which ties the answer to the call; name,
  // ret, length and parameters are then replaced.
  answer.header = request;
  SetReplyName(answer.header);
  answer.header.ret = ret;
  answer.header.ext_length = 0;
  std::memset(answer.header.params, 0, sizeof answer.header.params);
  if (args) {
    Marshall out(answer.header.params, static_cast<int32_t>(PACK_PARAMS_SIZE));
    args(out);
  }
  return answer;
}

std::vector<std::string> Values(const DataPack& pack) {
  std::vector<std::string> values;
  Unmarshall in(pack.params, static_cast<int32_t>(PACK_PARAMS_SIZE));
  // Goes by the tag at the current position until one is neither int nor text, or a getter throws.
  // The gateway's default answer to "k3vServerAuth" begins with "i:0", "S:registered".
  try {
    for (;;) {
      const uint8_t tag = pack.params[in.Position()];
      if (tag == MARSHALL_TAG_INT) {
        int32_t value = 0;
        in.GetInt(value);
        values.push_back("i:" + std::to_string(value));
      } else if (tag == MARSHALL_TAG_STRING) {
        std::string text;
        in.GetStringDup(text);
        values.push_back("S:" + text);
      } else {
        break;
      }
    }
  } catch (const MarshallException&) {
  }
  return values;
}

bool SameBytes(const TPeerPack& a, const TPeerPack& b) {
  return std::memcmp(&a.header, &b.header, sizeof a.header) == 0 && a.ext == b.ext;
}

bool IsCall(const DataPack& pack, const char* name) {
  return pack.command == sctRemoteCommand && PackName(pack) == name;
}

// ---- TPeerConnection ----

TPeerConnection::TPeerConnection(Platform::SOCKET socket, TScript script)
    : m_socket(socket), m_script(std::move(script)) {
  (void)Platform::SetBlocking(m_socket, true);
  (void)Platform::SetNoDelay(m_socket, true);
  m_reader = std::thread([this] { Read(); });
}

// Close makes a blocked read return, the join waits for the reader, and only then is the socket
// given back, so its number cannot be reused while the reader still uses it. A script may call
// Close but must not destroy its connection, as the reader cannot join itself.
TPeerConnection::~TPeerConnection() {
  Close();
  m_reader.join();
  Platform::CloseSocket(m_socket);
}

// m_closing is set before the wake-up, so a reader paused by SetReading(false) leaves its loop
// instead of reading on. The socket is only shut down here, which lets a script call this on the
// reader thread.
void TPeerConnection::Close() {
  m_closing.store(true);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_reading = true;
  }
  m_resume.notify_all();
  (void)Platform::ShutdownRaw(m_socket, Platform::SD_BOTH);
}

// Pausing takes hold between packs: a reader already waiting for bytes still takes in one whole
// pack and runs its script.
void TPeerConnection::SetReading(bool reading) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_reading = reading;
  }
  m_resume.notify_all();
}

// The lock covers header and extended data together, since a script and the test may send at the
// same time and a mixed pack would break the stream. The length is taken from ext, whatever the
// header holds.
bool TPeerConnection::Send(const TPeerPack& pack) {
  std::lock_guard<std::mutex> lock(m_writeLock);
  DataPack header = pack.header;
  header.ext_length = static_cast<int32_t>(pack.ext.size());
  return SendAll(m_socket, reinterpret_cast<const uint8_t*>(&header), sizeof header) &&
         SendAll(m_socket, pack.ext.data(), pack.ext.size());
}

bool TPeerConnection::Greet(int32_t type, int32_t version) {
  TPeerPack state;
  InitPackHeader(state.header, NextPeerTransaction(), sctServerStateReport, 0);
  SetServerState(state.header, SRV_READY);
  TPeerPack ready = Call("signalServerReady_", NextPeerTransaction());
  // This second writer starts at the beginning of the block and overwrites the marker that Call
  // put there, so the values read are type, version, 0.
  Marshall out(ready.header.params, static_cast<int32_t>(PACK_PARAMS_SIZE));
  out.PutInt(type);
  out.PutInt(version);
  out.PutInt(0);
  return Send(state) && Send(ready);
}

std::vector<TPeerPack> TPeerConnection::Received() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_received;
}

size_t TPeerConnection::ReceivedCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_received.size();
}

// Takes whole packs off the stream: the header, then as many bytes as ext_length names. The loop
// ends on a closed or failed socket, on Close, and on a length out of range, after which the next
// header could not be found. m_ended is set in each case, so also when this side closed.
void TPeerConnection::Read() {
  auto readExactly = [this](uint8_t* to, size_t length) {
    while (length > 0) {
      const int n = Platform::RecvRaw(m_socket, to, static_cast<int>(length));
      if (n <= 0) return false;
      to += n;
      length -= static_cast<size_t>(n);
    }
    return true;
  };
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_resume.wait(lock, [this] { return m_reading; });
    }
    if (m_closing.load()) break;
    TPeerPack pack;
    if (!readExactly(reinterpret_cast<uint8_t*>(&pack.header), sizeof pack.header)) break;
    if (pack.header.ext_length < 0 || pack.header.ext_length > MAX_EXT_LENGTH) break;
    pack.ext.resize(static_cast<size_t>(pack.header.ext_length));
    if (!readExactly(pack.ext.data(), pack.ext.size())) break;
    {
      // Stored before the script answers, so once the plug has an answer, its call is in Received.
      // The lock is released before the script runs, because Received and Close take it too.
      std::lock_guard<std::mutex> lock(m_lock);
      m_received.push_back(pack);
    }
    if (m_script) m_script(*this, pack);
  }
  m_ended.store(true);
}

// ---- TPeerServer ----

TPeerServer::TPeerServer(TPeerConnection::TScript script, std::function<void(TPeerConnection&)> onAccept)
    : m_script(std::move(script)), m_onAccept(std::move(onAccept)) {
  m_listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 64);
  Platform::TSockAddrIn local;
  if (m_listener != Platform::INVALID_SOCKET && Platform::GetSockName(m_listener, &local) == 0)
    m_port = local.port;
  m_acceptor = std::thread([this] { Accept(); });
}

TPeerServer::~TPeerServer() {
  // The acceptor is joined first, so the list can no longer grow. The connections are swapped out
  // and end after the lock is released, because each waits for its reader, whose script might ask
  // this server for something under the same lock.
  StopListening();
  std::vector<std::unique_ptr<TPeerConnection>> connections;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    connections.swap(m_connections);
  }
}

void TPeerServer::StopListening() {
  // Only the first call does the work, so the destructor may follow a test's own call. The
  // listener is closed after the join, as Accept uses it; connections already accepted stay open.
  if (m_stop.exchange(true)) return;
  m_acceptor.join();
  Platform::CloseSocket(m_listener);
}

void TPeerServer::Accept() {
  while (!m_stop.load()) {
    if (Platform::WaitReadable(m_listener, 20) != 1) continue;
    Platform::TSockAddrIn peer;
    const Platform::SOCKET s = Platform::AcceptFrom(m_listener, &peer);
    if (s == Platform::INVALID_SOCKET) continue;
    // Listed before it is greeted: whatever the plug does once greeted, the test finds the
    // connection it did it on (the list keeps it until this thread has been joined).
    auto connection = std::make_unique<TPeerConnection>(s, m_script);
    TPeerConnection& accepted = *connection;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_connections.push_back(std::move(connection));
    }
    if (m_onAccept) m_onAccept(accepted);
  }
}

size_t TPeerServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_connections.size();
}

TPeerConnection* TPeerServer::Connection(size_t index) const {
  std::lock_guard<std::mutex> lock(m_lock);
  // The pointer stays valid until the server is destroyed: connections are removed only there, and
  // a growing list moves just the owning pointers.
  return index < m_connections.size() ? m_connections[index].get() : nullptr;
}

// ---- Scripts ----

TPeerConnection::TScript GatewayScript(std::shared_ptr<TGatewayScript> script) {
  return [script](TPeerConnection& connection, const TPeerPack& pack) {
    const DataPack& p = pack.header;
    if (p.command != sctRemoteCommand) return;
    if (IsCall(p, "k3vServerAuth")) {
      // Counted before the comparison, so the first call is number 1 and a setting of 0 never
      // matches. With 2, the first is answered and the second gets its connection closed.
      if (++script->serverAuths == script->closeAtServerAuth) {
        connection.Close();
        return;
      }
      (void)connection.Send(Answer(p, 0, [&](Marshall& m) {
        m.PutInt(script->serverAuthResult);
        m.PutString(script->serverAuthText.c_str());
      }));
    } else if (IsCall(p, "k3vClientConnect")) {
      (void)connection.Send(Answer(p, 0, [&](Marshall& m) {
        m.PutInt(script->clientConnectResult);
        m.PutString(script->clientConnectText.c_str());
        // Type and version follow only a success: by default the block holds 0, "paired", 10,
        // 1203, while after a refusal it ends with the text.
        if (script->clientConnectResult == 0) {
          m.PutInt(script->targetType);
          m.PutInt(script->targetVersion);
        }
      }));
    } else if (IsCall(p, "plug2PlugAuth")) {
      // Read once, so ret in the header and the value in the block agree even if the test changes
      // the setting meanwhile.
      const int32_t ret = script->plugAuthRet;
      (void)connection.Send(Answer(p, ret, [&](Marshall& m) { m.PutInt(ret); }));
    } else if (IsCall(p, "k3vKeepAlive")) {
      (void)connection.Send(Answer(p, script->keepAliveRet.load()));
    } else if (script->echo) {
      TPeerPack echo = Answer(p, 0);
      // Answer left ext_length at 0, which Send sets from ext. The parameters stay cleared here,
      // while EchoScript copies them back.
      echo.ext = pack.ext;
      (void)connection.Send(echo);
    }
  };
}

TPeerConnection::TScript EchoScript() {
  return [](TPeerConnection& connection, const TPeerPack& pack) {
    if (pack.header.command != sctRemoteCommand) return;
    TPeerPack echo = Answer(pack.header, 0);
    std::memcpy(echo.header.params, pack.header.params, sizeof echo.header.params);
    echo.ext = pack.ext;
    (void)connection.Send(echo);
  };
}

TPeerConnection::TScript QuietScript() {
  return {};
}

// ---- PlugTest ----

void PlugTest::SetUp() {
  MainWindowTest::SetUp();
  namespace fs = std::filesystem;
  fs::create_symlink(fs::path(K3V_BIN_DIR) / RLX_LIBRARY_FILE_NAME,
                     fs::path(programPath).parent_path() / RLX_LIBRARY_FILE_NAME);
  TestSupport::WriteFile(UserDataFolder() + "Projects/default.PRJ", kDisabledProject);
  // In place before the window is created, so that the plug's timers start on the manual clock.
  clockScope = std::make_unique<Platform::TScopedClock>(clock);
  auto made = std::make_unique<TPlugHooks>();
  plugHooks = made.get();
  frameworkHooks = std::move(made);
}

void PlugTest::TearDown() {
  // The plug goes first, while its partners can still answer and the library is loaded; the clock
  // is given back after them.
  DestroyWindow();
  gateway.reset();
  target.reset();
  serverPlug.reset();
  FreeTransportManager();  // the next test loads the library again
  clockScope.reset();
  MainWindowTest::TearDown();
}

bool PlugTest::PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    (void)Platform::ProcessMessages();
    // Partner threads change what done() looks at without posting a message, hence the wait of at
    // most 5 ms before it is asked again. The deadline is in real time, so it runs out although
    // the plug's clock stands still.
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    pollfd queue{Platform::MessageQueueFd(), POLLIN, 0};
    (void)::poll(&queue, 1, 5);
  }
}

void PlugTest::Advance(uint64_t ms) {
  clock.AdvanceMs(ms);
  (void)Platform::ProcessMessages();
}

// A failed ASSERT leaves only this method, not the test that called it.
void PlugTest::StartPlug() {
  ASSERT_EQ(CreateWindow(), 0);
  ASSERT_TRUE(PumpUntil([this] {
    return window->baseMan->Loaded() && GetTransportManager()->IsLoaded() && PlugProject() != nullptr;
  }));
}

TProjectInfo& PlugTest::Project() const {
  TProjectInfo* project = PlugProject();
  EXPECT_NE(project, nullptr);
  return *project;
}

TK3VLinkMan& PlugTest::LinkMan() const {
  return *GetLinkMan();
}

uint16_t PlugTest::ListenPort() const {
  const IPlugListener* listener = window->Listener();
  return listener != nullptr ? listener->ListenPort() : 0;
}

bool PlugTest::Listening() const {
  const IPlugListener* listener = window->Listener();
  // The port is compared too, so a listener on another port than the one Configure reserved does
  // not count.
  return listener != nullptr && listener->IsListening() && ListenPort() == localPort;
}

std::string PlugTest::PlugLog() const {
  if (window != nullptr && window->logger != nullptr) window->logger->FlushQueue(nullptr);
  return mwtest::ReadText(LogFile());
}

// The partners are built before the record is filled, since it takes their ports. ServerGateway
// makes a gateway and a target and sets plugMode and accessResource to 1; ClientDirect makes a
// server plug only and sets both to 0. targetScript is copied here, so a later change has no
// effect on the target.
void PlugTest::Configure(TMode mode) {
  const bool server = mode == TMode::ServerGateway || mode == TMode::ServerDirect;
  const bool throughGateway = mode == TMode::ClientGateway || mode == TMode::ServerGateway;
  if (throughGateway) {
    auto script = gatewayScript;
    gateway = std::make_unique<TPeerServer>(GatewayScript(gatewayScript), [script](TPeerConnection& c) {
      if (script->greet) (void)c.Greet(48, 1000);
    });
  }
  if (server) {
    target = std::make_unique<TPeerServer>(targetScript, [](TPeerConnection& c) { (void)c.Greet(10, 1203); });
  }
  if (mode == TMode::ClientDirect) {
    // A server plug as a client plug meets it: its connection's report, then "signalServerReady_"
    // (the target's type and version, 1); it answers "plug2PlugAuth" under the name it came with.
    auto script = gatewayScript;
    serverPlug = std::make_unique<TPeerServer>(
        [script](TPeerConnection& connection, const TPeerPack& pack) {
          if (IsCall(pack.header, "plug2PlugAuth")) {
            const int32_t ret = script->plugAuthRet;
            TPeerPack answer = Answer(pack.header, ret, [&](Marshall& m) { m.PutInt(ret); });
            (void)SetPackName(answer.header, "plug2PlugAuth");
            (void)connection.Send(answer);
          } else if (script->echo) {
            EchoScript()(connection, pack);
          }
        },
        [](TPeerConnection& c) {
          TPeerPack state;
          InitPackHeader(state.header, NextPeerTransaction(), sctServerStateReport, 0);
          SetServerState(state.header, SRV_READY);
          TPeerPack ready = Call("signalServerReady_", NextPeerTransaction());
          Marshall out(ready.header.params, static_cast<int32_t>(PACK_PARAMS_SIZE));
          out.PutInt(10);
          out.PutInt(1203);
          out.PutInt(1);
          (void)c.Send(state);
          (void)c.Send(ready);
        });
  }
  localPort = TestSupport::ReservePort();
  TProjectInfo::ProjectRecord& record = Project().Record();
  record.enabled = 1;
  record.plugMode = server ? 1 : 0;
  record.accessResource = throughGateway ? 1 : 0;
  record.applicationAddress = "app1";
  record.k3vUrl = "127.0.0.1";
  record.k3vPort = gateway != nullptr ? gateway->Port() : 0;
  // Both fields get the same port, so ConnectLocal finds the plug there in client and server modes
  // alike.
  record.clientListenPort = localPort;
  record.serverPortForDc = localPort;
  record.serverPlugAddress = "127.0.0.1";
  record.serverPlugPort = serverPlug != nullptr ? serverPlug->Port() : 0;
  record.targetServerAddress = "127.0.0.1";
  record.targetServerPort = target != nullptr ? target->Port() : 0;
  record.targetUser = user;
  record.targetPassword = password;
  if (TCustomXItem* users = PlugUsers()) {
    if (auto* first = dynamic_cast<TUser*>(users->FindChildByName("User1"))) {
      EXPECT_EQ(first->SetPassword(password), 0);
    }
  }
  // As a committed field edit: the plug stops and is built again with these values.
  (void)Platform::PostMessage(window->Handle(), WindowMessages::WMS_PLUG_STOP, 0, 0);
  (void)Platform::PostMessage(window->Handle(), WindowMessages::WMS_PLUG_CHECK_ENABLED, 0, 0);
  (void)Platform::ProcessMessages();
}

std::unique_ptr<TPeerConnection> PlugTest::ConnectLocal(TPeerConnection::TScript script) {
  // Listening is asked for at once and begins on the listen thread a moment later.
  Platform::SOCKET s = Platform::INVALID_SOCKET;
  EXPECT_TRUE(PumpUntil([&] {
    // A refused try leaves s invalid and the next round tries again; the first success ends the
    // wait.
    if (Listening()) s = Platform::ConnectTo({Platform::INADDR_LOOPBACK_V4, localPort}, true);
    return s != Platform::INVALID_SOCKET;
  })) << "the plug does not listen on "
      << localPort;
  return std::make_unique<TPeerConnection>(s, std::move(script));
}

// May return more than count packs. After a timeout the test is marked as failed, but the packs
// that did come are still returned.
std::vector<TPeerPack> PlugTest::WaitForPacks(const TPeerConnection& connection, size_t count) {
  EXPECT_TRUE(PumpUntil([&] { return connection.ReceivedCount() >= count; }))
      << "received " << connection.ReceivedCount() << " of " << count;
  return connection.Received();
}

std::optional<TPeerPack> PlugTest::WaitForCall(const TPeerConnection& connection, const char* name) {
  std::optional<TPeerPack> found;
  (void)PumpUntil([&] {
    // Searched from the first pack each time, so a call that came before this wait is found too,
    // and of several with the same name the earliest is returned. A timeout gives an empty result
    // without failing the test.
    for (const TPeerPack& pack : connection.Received()) {
      if (IsCall(pack.header, name)) {
        found = pack;
        return true;
      }
    }
    return false;
  });
  return found;
}

}  // namespace plugtest
