/*
 * Builds a relay tunnel for one test out of separate processes, drives traffic through it and
 * checks what its logs and exit codes say. The peers come first, because their ports (targetPort,
 * gatewayPort, directPort) are copied into the plugs' projects when these are made; then the
 * server plug starts, then the client plugs. The fixture owns all processes in standIns and plugs,
 * and the references it hands out point into these. A failed ASSERT leaves only the helper it
 * stands in, so callers ask HasFatalFailure before they go on. At the end TearDown stops the plugs
 * and, after a failure, keeps their logs.
 */
#include <signal.h>

#include <filesystem>
#include <iostream>

#include "Support/msMessageService.h"
#include "e2eFixture.h"

namespace E2E {

namespace fs = std::filesystem;

const char* AccessName(TAccess access) {
  return access == TAccess::Gateway ? "ThroughTheGateway" : "Direct";
}

void RelayTest::TearDown() {
  // Every plug still running ends in order, and cleanly, after what it relayed.
  if (!HasFailure()) {
    // All plugs get the signal before any is waited for, so that they end side by side and not one
    // after the other.
    for (auto& plug : plugs)
      if (plug->Running()) plug->Signal(SIGTERM);
    for (auto& plug : plugs) {
      if (!plug->Running()) continue;
      EXPECT_EQ(plug->Stop(), 0) << plug->Name() << "\n" << plug->Output();
    }
  }
  // Asked a second time because the ordered stop above can itself fail the test, and its logs are
  // wanted then too.
  if (!HasFailure()) return;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  // Names of parameterised tests contain '/', which would otherwise make nested folders.
  for (char& c : name)
    if (c == '/') c = '_';
  const fs::path kept = fs::path(K3V_BIN_DIR).parent_path() / "e2e-logs" / name;
  std::error_code ec;
  // Logs of an earlier failed run of the same test go first, so that old and new files never mix.
  fs::remove_all(kept, ec);
  // Errors go to ec instead of being thrown. A file that cannot be copied does not end the loop:
  // increment() sets ec anew before the condition looks at it, so only a failing iteration stops
  // the walk.
  for (auto it = fs::recursive_directory_iterator(folder.Path(), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string ext = path.extension().string();
    // The extension is what follows the last dot, so a port file "x.log.port" is left out, and so
    // are the project files.
    if (!it->is_regular_file(ec) || (ext != ".log" && ext != ".out" && ext != ".txt")) continue;
    // The path below the test's folder is kept, since every plug has an output.txt of its own and
    // these would overwrite each other.
    const fs::path target = kept / fs::relative(path, folder.Path());
    fs::create_directories(target.parent_path(), ec);
    fs::copy_file(path, target, fs::copy_options::overwrite_existing, ec);
  }
  std::cout << "The logs of this test are kept in " << kept.string() << "\n";
}

TStandIn& RelayTest::StartTarget(uint16_t port) {
  std::vector<std::string> args{"--type", std::to_string(kTargetType), "--version",
                                std::to_string(kTargetVersion), "--quiet"};
  if (port != 0) args.insert(args.end(), {"--port", std::to_string(port)});
  standIns.push_back(std::make_unique<TStandIn>("k3vStandInTarget", args, folder / "standins", true));
  TStandIn& target = *standIns.back();
  EXPECT_TRUE(target.Ok()) << "the target server did not start: " << target.Output();
  targetPort = target.Port();
  return target;
}

TStandIn& RelayTest::StartGateway(uint16_t port) {
  std::vector<std::string> args{"--client-wait-ms", "60000"};
  if (port != 0) args.insert(args.end(), {"--port", std::to_string(port)});
  standIns.push_back(std::make_unique<TStandIn>("k3vStandInGateway", args, folder / "standins", true));
  TStandIn& gateway = *standIns.back();
  EXPECT_TRUE(gateway.Ok()) << "the gateway did not start: " << gateway.Output();
  // ServerProject and ClientProject copy this value, so a project made before the gateway started
  // carries the older port.
  gatewayPort = gateway.Port();
  return gateway;
}

// Takes the ports as they are at the time of the call: target, gateway and directPort must be set
// before.
TProjectSettings RelayTest::ServerProject(TAccess access) const {
  TProjectSettings project;
  project.plugMode = 1;
  project.accessResource = access == TAccess::Gateway ? 1 : 0;
  project.gatewayPort = gatewayPort;
  project.targetPort = targetPort;
  project.serverPortForDc = directPort;
  // kUser comes second, so a server plug that looked at its first account only would refuse it.
  project.users = {{"bob", "another one"}, kUser};
  return project;
}

TProjectSettings RelayTest::ClientProject(TAccess access, const TUserAccount& user) const {
  TProjectSettings project;
  project.plugMode = 0;
  project.accessResource = access == TAccess::Gateway ? 1 : 0;
  project.gatewayPort = gatewayPort;
  // Each call reserves another port, which lets several client plugs run side by side.
  project.clientListenPort = FreePort();
  project.serverPlugPort = directPort;
  project.targetUser = user.name;
  project.targetPassword = user.password;
  return project;
}

// Only writes the project; StartServerPlug or StartClientPlug runs it. The name becomes the plug's
// folder and must be unique within the test.
TPlug& RelayTest::AddPlug(const std::string& name, const TProjectSettings& project) {
  plugs.push_back(std::make_unique<TPlug>(name, folder.Path(), project));
  TPlug& plug = *plugs.back();
  EXPECT_EQ(plug.Failure(), "") << name;
  return plug;
}

// Returns when the server plug can be reached, which shows in two ways: through the gateway, by
// the registration in the gateway's log; directly, by its open port.
void RelayTest::StartServerPlug(TPlug& plug) {
  ASSERT_TRUE(plug.Start()) << plug.Failure();
  if (plug.Project().accessResource == 1) {
    TStandIn* gateway = nullptr;
    // The loop runs to the end, so after a gateway was replaced the newest one is asked.
    for (auto& s : standIns)
      if (s->Name() == "k3vStandInGateway") gateway = s.get();
    ASSERT_NE(gateway, nullptr);
    ASSERT_TRUE(gateway->WaitForLog(": registered,")) << "the server plug did not register with the gateway\n"
                                                      << plug.Log();
  } else {
    // IsListening does not connect, so the plug sees no stray client while it is waited for.
    ASSERT_TRUE(WaitUntil([&] { return IsListening(plug.Project().serverPortForDc); }, kStartMs))
        << "the direct server plug does not listen on " << plug.Project().serverPortForDc << "\n"
        << plug.Log();
  }
}

void RelayTest::StartClientPlug(TPlug& plug) {
  ASSERT_TRUE(plug.Start()) << plug.Failure();
  // Start() only waits for the start line in the log; the port is waited for separately, so that a
  // local client can connect on return.
  ASSERT_TRUE(WaitUntil([&] { return IsListening(plug.Project().clientListenPort); }, kStartMs))
      << plug.Name() << " does not listen on " << plug.Project().clientListenPort << "\n"
      << plug.Log();
}

// The order matters: every port has to be known before the first project is written. After a fatal
// failure the tunnel still comes back with its pointers set, but not all of its plugs run.
TTunnel RelayTest::BuildTunnel(TAccess access, int clientPlugs) {
  TTunnel tunnel{access};
  tunnel.target = &StartTarget();
  if (access == TAccess::Gateway) tunnel.gateway = &StartGateway();
  // Reserved before the projects, since both sides carry it: the server plug listens on it and the
  // client plugs connect to it.
  if (access == TAccess::Direct) directPort = FreePort();
  tunnel.serverPlug = &AddPlug("serverPlug", ServerProject(access));
  for (int i = 0; i < clientPlugs; ++i)
    tunnel.clientPlugs.push_back(&AddPlug("clientPlug" + std::to_string(i + 1), ClientProject(access)));
  StartServerPlug(*tunnel.serverPlug);
  for (TPlug* plug : tunnel.clientPlugs) {
    if (::testing::Test::HasFatalFailure()) break;
    StartClientPlug(*plug);
  }
  return tunnel;
}

// Does not wait for the client. Ok() of a program that does not listen only says that its process
// was started; how it fared shows in FinishLocalClient.
TStandIn& RelayTest::StartLocalClient(const TPlug& clientPlug, std::vector<std::string> options) {
  const std::string limit = std::to_string(kStartMs);
  options.insert(options.end(),
                 {"--port", std::to_string(clientPlug.Project().clientListenPort), "--connect-timeout-ms",
                  limit, "--ready-timeout-ms", limit, "--answer-timeout-ms", limit});
  standIns.push_back(std::make_unique<TStandIn>("k3vStandInClient", options, folder / "standins", false));
  TStandIn& client = *standIns.back();
  EXPECT_TRUE(client.Ok()) << "the local client did not start";
  return client;
}

// Gives -1 for a client that had to be killed after timeoutMs. One that a signal ended gives 128
// plus its number, so the two cannot be mixed up.
int RelayTest::FinishLocalClient(TStandIn& client, int timeoutMs) {
  const std::optional<int> code = client.Wait(timeoutMs);
  if (!code) client.Kill();
  return code.value_or(-1);
}

TStandIn& RelayTest::StartStreamingClient(const TPlug& clientPlug, const std::string& sizes) {
  return StartLocalClient(clientPlug, {"--count", "0", "--sizes", sizes, "--in-flight", "4"});
}

// Reads the number behind the last "answer #" (8 characters), so a log ending in "answer #12"
// gives 12. If the last number is only half written, the result is too low and the caller just
// polls again.
int RelayTest::AnswersOf(const TStandIn& client) {
  const std::string log = client.Log();
  const size_t at = log.rfind("answer #");
  return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 8);
}

bool RelayTest::WaitForAnswers(const TStandIn& client, int answers) {
  return WaitUntil([&] { return AnswersOf(client) >= answers; }, kStartMs);
}

// Returns with traffic flowing. If the tunnel could not be built, the pointers are not filled in,
// so callers must check HasFatalFailure before using them.
RelayTest::TRelaying RelayTest::StartRelaying(TAccess access) {
  TRelaying relaying;
  relaying.tunnel = BuildTunnel(access);
  if (::testing::Test::HasFatalFailure()) return relaying;
  relaying.clientPlug = relaying.tunnel.clientPlugs[0];
  relaying.serverPlug = relaying.tunnel.serverPlug;
  relaying.streaming = &StartStreamingClient(*relaying.clientPlug);
  EXPECT_TRUE(WaitForAnswers(*relaying.streaming, 12)) << relaying.streaming->Log();
  // Marks the end of both logs after the first answers, so that ExpectRestart and LoggedSince skip
  // everything from the building of the tunnel. The marks count parsed lines and stay right while
  // the log only grows.
  relaying.clientFrom = relaying.clientPlug->LogLines().size();
  relaying.serverFrom = relaying.serverPlug->LogLines().size();
  return relaying;
}

// For a client from StartRelaying, which already waited for the 12 answers asked for here. A
// missing summary fails as well, because its fields are then -1.
void RelayTest::ExpectTunnelLost(TStandIn& streaming) {
  EXPECT_EQ(FinishLocalClient(streaming), 2) << streaming.Log();
  const TClientSummary summary = ParseClientSummary(streaming.Log());
  EXPECT_EQ(summary.wrong, 0);
  EXPECT_GE(summary.answered, 12);
}

void RelayTest::ExpectRelaysAgain(const TPlug& clientPlug) {
  ASSERT_TRUE(WaitUntil([&] { return IsListening(clientPlug.Project().clientListenPort); }, kStartMs))
      << clientPlug.Log();
  TStandIn& next = StartLocalClient(clientPlug, {"--count", "8", "--in-flight", "2"});
  EXPECT_EQ(FinishLocalClient(next), 0) << next.Log();
}

// Looks for the cause from fromLine on and then for the first build line that follows it. A build
// line before the cause belongs to the earlier run and is passed over.
void RelayTest::ExpectRestart(const TPlug& plug, size_t fromLine, const std::string& cause, int delayMs) {
  SCOPED_TRACE(plug.Name() + ": restart for \"" + cause + "\"");
  std::vector<TLogLine> lines;
  int64_t causeAt = -1, builtAt = -1;
  const bool built = WaitUntil(
      [&] {
        lines = plug.LogLines();
        // Each poll reads the whole log again, so both times start afresh with it.
        causeAt = builtAt = -1;
        for (size_t i = fromLine; i < lines.size(); ++i) {
          if (causeAt < 0 && lines[i].text.find(cause) != std::string::npos) causeAt = lines[i].dayMs;
          if (causeAt >= 0 && lines[i].text.find(BuildLine(plug)) != std::string::npos) {
            builtAt = lines[i].dayMs;
            return true;
          }
        }
        return false;
      },
      delayMs + kStartMs);
  // Checked before built, so that the message names the first thing that is missing.
  ASSERT_NE(causeAt, -1) << "the cause was not logged\n" << plug.Log();
  ASSERT_TRUE(built) << "the plug was not built again\n" << plug.Log();
  // The restart timer cannot fire early; a late one is bounded only generously (loaded machines).
  EXPECT_GE(builtAt - causeAt, delayMs - 100) << plug.Log();
  // With delayMs 5000 the gap must lie between 4900 and 35000 ms. The wait above lasts longer than
  // that, so a restart a little too late fails here with its measured gap.
  EXPECT_LE(builtAt - causeAt, delayMs + 30000) << plug.Log();
}

// Looks once and does not wait, so it also serves to check that something was not logged.
bool LoggedSince(const TPlug& plug, size_t fromLine, const std::string& text) {
  const std::vector<TLogLine> lines = plug.LogLines();
  for (size_t i = fromLine; i < lines.size(); ++i)
    if (lines[i].text.find(text) != std::string::npos) return true;
  return false;
}

// The texts stay plain ASCII because the log is in Latin-1, where an accented letter from a UTF-8
// literal would not match.
std::string BuildLine(const TPlug& plug) {
  return plug.Project().plugMode == 0 ? "Modo Cliente: ativada porta" : "Modo Servidor: ativada conex";
}

namespace {

// Tries again until a connection stands; after kStartMs the result is INVALID_SOCKET.
Platform::SOCKET ConnectRetrying(uint16_t port) {
  Platform::SOCKET s = Platform::INVALID_SOCKET;
  (void)WaitUntil([&] { return (s = ToolTests::ConnectPlain(port)) != Platform::INVALID_SOCKET; }, kStartMs);
  return s;
}

}  // namespace

TPlainClient::TPlainClient(uint16_t port) : m_socket(ConnectRetrying(port)) {}

// Expects a state report with state 1 as the very first pack, then passes over others, counting
// them, until the ready command comes, and returns its values. An empty list stands for a wrong
// first pack, a failed read or the end of the time.
std::vector<std::string> TPlainClient::AwaitReady(int timeoutMs) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  ToolTests::TPlainPack pack;
  bool reported = false;
  for (;;) {
    // One deadline covers all reads: each gets only the time left, so a steady flow of other packs
    // cannot prolong the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0 || !ToolTests::ReadPlain(m_socket, pack, static_cast<int>(left))) return {};
    if (!reported) {
      if (pack.header.command != sctServerStateReport || GetServerState(pack.header) != 1) return {};
      reported = true;
    } else if (pack.header.command == sctRemoteCommand && PackName(pack.header) == "signalServerReady_") {
      return ToolTests::Values(pack.header);
    } else {
      ++m_others;
    }
  }
}

// Packs without the echo mark are counted in m_others, together with those AwaitReady passed over.
// pack is used for every read, so after false its content means nothing.
bool TPlainClient::ReadEcho(ToolTests::TPlainPack& pack, int timeoutMs) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0 || !ToolTests::ReadPlain(m_socket, pack, static_cast<int>(left))) return false;
    if (pack.header.transaction_tag == ToolTests::kEchoMark) return true;
    ++m_others;
  }
}

std::string CodeText(int code) {
  Messages::SetMessageLanguageFallback(true);
  return Messages::GetMessageText(code, 1);
}

}  // namespace E2E
