// k3vStandInServer: a scripted server of the message protocol, for tests, the demonstration and the
// benchmarks (later the stand-in target server).
//
// It listens on 127.0.0.1, and for each client: sends its server-state report, then the remote
// call "signalServerReady_" (type, version, 0), then answers every pack with a pack of the same
// transaction id (a remote command with its name followed by "_", result 0, the arguments and the
// extended data echoed back), optionally after progress reports; it closes or resets a connection
// on cue. Options (all optional):
//   --port N            port to listen on (0, the default: any free port); "PORT <n>" is printed first
//   --port-file F       also write the port to the file F (written whole once listening)
//   --state S           server state to report (default 1, ready); --no-state sends none
//   --state-delay MS    wait before the server-state report
//   --no-ready-call     no "signalServerReady_" after the report
//   --type T --version V  the values of "signalServerReady_" (default 48 and 1000)
//   --ready-values L    the values of "signalServerReady_" exactly: a comma-separated list of
//                       integers, possibly empty (in place of type, version, 0)
//   --auth U:P          answer "AS?:1" with "AS?_": result 0 when its user name and password, once
//                       unscrambled, are U and P, else 20305
//   --refuse NAME:CODE  the reply to the remote call NAME carries the result CODE
//   --progress N:MS     before each reply, N progress reports MS apart
//   --reply-delay MS    wait before each reply; --no-reply answers nothing
//   --duplicate         every reply is sent twice
//   --push N            after "signalServerReady_", one unsolicited remote call "pushData_" with N
//                       extended bytes (0, 1, 2, ... modulo 251)
//   --push-count N      send that unsolicited call N times (default 1), numbered in its first argument
//   --fake-report S     after "signalServerReady_", a connection-state report (kind 0x6000) with
//                       socket state S and transport id 999, as a peer might relay one
//   --fake-report-first send that report first, before the server-state report
//   --close-after-ms MS close each connection MS after its greeting and pushes, answering nothing
//   --close-after N / --reset-after N   close (or reset) a connection after N replies (0: at once,
//                       before the report)
//   --connections N     serve N connections, then end (default: until stopped)
//   --window-class C    announce itself as the running server program of that window class
//   --verbose           tell in plain words what goes each way
// It ends on SIGTERM or SIGINT.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ComClass/csDataPack.h"
#include "ComClass/csMarshall.h"
#include "Platform/pfProcess.h"
#include "Platform/pfRegistry.h"
#include "Platform/pfSocket.h"
#include "Support/suScramble.h"

namespace {

std::atomic<bool> g_stop{false};
std::mutex g_printLock;

extern "C" void OnStopSignal(int) {
  g_stop.store(true);
}

struct TScript {
  int port = 0;
  std::string portFile;
  bool sendState = true;
  int32_t state = SRV_READY;
  int stateDelayMs = 0;
  bool readyCall = true;
  int32_t type = 48;
  int32_t version = 1000;
  bool readyValuesGiven = false;
  std::vector<int32_t> readyValues;
  bool auth = false;
  std::string authUser;
  std::string authPassword;
  std::string refuseName;
  int32_t refuseCode = 0;
  int progressCount = 0;
  int progressMs = 0;
  int replyDelayMs = 0;
  bool reply = true;
  bool duplicate = false;
  int push = -1;
  int pushCount = 1;
  int fakeReport = -1;
  bool fakeReportFirst = false;
  int closeAfterMs = -1;
  int closeAfter = -1;
  int resetAfter = -1;
  int connections = 0;
  std::string windowClass;
  bool verbose = false;
};

void Say(const TScript& script, const std::string& text) {
  if (!script.verbose) return;
  std::lock_guard<std::mutex> lock(g_printLock);
  std::printf("server: %s\n", text.c_str());
  std::fflush(stdout);
}

void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool ReadExactly(Platform::SOCKET s, uint8_t* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    if (g_stop.load()) return false;
    const int ready = Platform::WaitReadable(s, 200);
    if (ready < 0) return false;
    if (ready == 0) continue;
    const int got = Platform::RecvRaw(s, data + done, static_cast<int>(length - done));
    if (got <= 0) {
      if (got < 0 && Platform::WSAGetLastError() == Platform::WSAEWOULDBLOCK) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(Platform::SOCKET s, const uint8_t* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    const int sent = Platform::SendRaw(s, data + done, static_cast<int>(length - done));
    if (sent < 0) {
      if (Platform::WSAGetLastError() != Platform::WSAEWOULDBLOCK) return false;
      if (Platform::WaitWritable(s, 200) < 0) return false;
      continue;
    }
    done += static_cast<size_t>(sent);
  }
  return true;
}

bool SendPack(Platform::SOCKET s, DataPack pack, const std::vector<uint8_t>& ext) {
  pack.ext_length = static_cast<int32_t>(ext.size());
  uint8_t bytes[PACK_SIZE];
  PackToBytes(pack, bytes);
  return WriteAll(s, bytes, sizeof bytes) && (ext.empty() || WriteAll(s, ext.data(), ext.size()));
}

DataPack NewPack(int32_t command, int32_t transactionId) {
  DataPack pack{};
  InitPackHeader(pack, transactionId, command, 0);
  return pack;
}

// Whether an "AS?:1" call carries the expected user name and password (scrambled as the links hold them).
bool CheckCredentials(const TScript& script, const DataPack& request) {
  try {
    Unmarshall args(request.params, PACK_PARAMS_SIZE);
    std::string user, password;
    args.GetStringDup(user);
    args.GetStringDup(password);
    return XorBase64Text(user, true) == script.authUser &&
           XorBase64Text(password, true) == script.authPassword;
  } catch (const MarshallException&) {
    return false;
  }
}

void Serve(const TScript& script, Platform::SOCKET s, int connection) {
  const std::string who = "connection " + std::to_string(connection);
  auto finish = [&](bool reset, const char* why) {
    if (reset) (void)Platform::SetLinger(s, true, 0);
    Platform::CloseSocket(s);
    Say(script, who + (reset ? ": reset (" : ": closed (") + why + ")");
  };
  if (script.closeAfter == 0 || script.resetAfter == 0)
    return finish(script.resetAfter == 0, "on cue, at once");
  const auto sendFakeReport = [&]() {
    DataPack report = NewPack(sctConnectionStateReport, 0);
    SetTransportId(report, 999);
    SetSocketState(report, script.fakeReport);
    if (!SendPack(s, report, {})) return false;
    Say(script, who + ": sent a connection-state report " + std::to_string(script.fakeReport));
    return true;
  };
  if (script.fakeReport >= 0 && script.fakeReportFirst && !sendFakeReport())
    return finish(false, "the client went away");
  SleepMs(script.stateDelayMs);
  if (script.sendState) {
    DataPack report = NewPack(sctServerStateReport, 0);
    SetServerState(report, script.state);
    if (!SendPack(s, report, {})) return finish(false, "the client went away");
    Say(script, who + ": sent server state " + std::to_string(script.state));
  }
  if (script.readyCall && script.sendState && script.state == SRV_READY) {
    DataPack call = NewPack(sctRemoteCommand, 0);
    (void)SetPackName(call, "signalServerReady_");
    Marshall args(call.params, PACK_PARAMS_SIZE);
    const std::vector<int32_t> values =
        script.readyValuesGiven ? script.readyValues : std::vector<int32_t>{script.type, script.version, 0};
    std::string shown;
    for (const int32_t value : values) {
      args.PutInt(value);
      shown += (shown.empty() ? "" : ", ") + std::to_string(value);
    }
    if (!SendPack(s, call, {})) return finish(false, "the client went away");
    Say(script, who + ": called signalServerReady_(" + shown + ")");
  }
  if (script.fakeReport >= 0 && !script.fakeReportFirst && !sendFakeReport())
    return finish(false, "the client went away");
  for (int n = 0; script.push >= 0 && n < script.pushCount; ++n) {
    DataPack call = NewPack(sctRemoteCommand, 0);
    (void)SetPackName(call, "pushData_");
    Marshall args(call.params, PACK_PARAMS_SIZE);
    args.PutInt(n);
    std::vector<uint8_t> ext(static_cast<size_t>(script.push));
    for (size_t i = 0; i < ext.size(); ++i) ext[i] = static_cast<uint8_t>(i % 251);
    if (!SendPack(s, call, ext)) return finish(false, "the client went away");
    Say(script, who + ": called pushData_(" + std::to_string(n) + ") with " + std::to_string(ext.size()) +
                    " extended bytes");
  }
  if (script.closeAfterMs >= 0) {
    SleepMs(script.closeAfterMs);
    return finish(false, "on cue, after a while");
  }
  int replies = 0;
  for (;;) {
    uint8_t header[PACK_SIZE];
    if (!ReadExactly(s, header, sizeof header))
      return finish(false, g_stop.load() ? "stopped" : "the client closed");
    DataPack request = PackFromBytes(header);
    if (CheckPackHeader(request) != 0) return finish(true, "invalid header");
    std::vector<uint8_t> ext(static_cast<size_t>(request.ext_length));
    if (!ext.empty() && !ReadExactly(s, ext.data(), ext.size())) return finish(false, "the client closed");
    const std::string name(PackName(request));
    Say(script, who + ": received " +
                    (request.command == sctRemoteCommand ? "remote call \"" + name + "\""
                                                         : std::string(CommandKindName(request.command))) +
                    " (transaction " + std::to_string(request.transaction_id) + ") with " +
                    std::to_string(ext.size()) + " extended bytes");
    if (!script.reply) continue;
    for (int i = 0; i < script.progressCount; ++i) {
      SleepMs(script.progressMs);
      DataPack progress = NewPack(sctBlockTransferProgressReport, request.transaction_id);
      if (!SendPack(s, progress, {})) return finish(false, "the client went away");
      Say(script, who + ": sent progress report " + std::to_string(i + 1) + " for transaction " +
                      std::to_string(request.transaction_id));
    }
    SleepMs(script.replyDelayMs);
    DataPack answer = request;
    answer.ret = 0;
    if (request.command == sctRemoteCommand) SetReplyName(answer);
    if (request.command == sctRemoteCommand && script.auth && name == "AS?:1") {
      answer.ret = CheckCredentials(script, request) ? 0 : 20305;
      (void)SetPackName(answer, "AS?_");
      Say(script, who + ": authentication " + (answer.ret == 0 ? "accepted" : "refused"));
    } else if (request.command == sctRemoteCommand && !script.refuseName.empty() &&
               name == script.refuseName) {
      answer.ret = script.refuseCode;
    }
    if (request.command == sctProtocolCommand) answer.command = sctProtocolResponse;
    for (int copy = 0; copy < (script.duplicate ? 2 : 1); ++copy) {
      if (!SendPack(s, answer, ext)) return finish(false, "the client went away");
      Say(script, who + ": answered transaction " + std::to_string(request.transaction_id) + " with " +
                      std::to_string(ext.size()) + " extended bytes");
    }
    ++replies;
    if (script.closeAfter > 0 && replies >= script.closeAfter) return finish(false, "on cue");
    if (script.resetAfter > 0 && replies >= script.resetAfter) return finish(true, "on cue");
  }
}

// "A:B" into its two halves at the first ":".
bool SplitPair(const char* text, std::string& first, std::string& second) {
  if (text == nullptr) return false;
  const std::string pair = text;
  const size_t colon = pair.find(':');
  if (colon == std::string::npos) return false;
  first = pair.substr(0, colon);
  second = pair.substr(colon + 1);
  return true;
}

bool ParseArgs(int argc, char** argv, TScript& script) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    auto number = [&](int& out) {
      const char* v = next();
      if (v == nullptr) return false;
      out = std::atoi(v);
      return true;
    };
    int value = 0;
    if (arg == "--port" && number(value)) {
      script.port = value;
    } else if (arg == "--state" && number(value)) {
      script.state = value;
    } else if (arg == "--no-state") {
      script.sendState = false;
    } else if (arg == "--state-delay" && number(value)) {
      script.stateDelayMs = value;
    } else if (arg == "--no-ready-call") {
      script.readyCall = false;
    } else if (arg == "--type" && number(value)) {
      script.type = value;
    } else if (arg == "--version" && number(value)) {
      script.version = value;
    } else if (arg == "--ready-values") {
      const char* v = next();
      if (v == nullptr) return false;
      script.readyValuesGiven = true;
      for (const char* p = v; *p != '\0';) {
        char* end = nullptr;
        script.readyValues.push_back(static_cast<int32_t>(std::strtol(p, &end, 10)));
        if (end == p) return false;
        p = *end == ',' ? end + 1 : end;
      }
    } else if (arg == "--auth") {
      if (!SplitPair(next(), script.authUser, script.authPassword)) return false;
      script.auth = true;
    } else if (arg == "--refuse") {
      std::string code;
      if (!SplitPair(next(), script.refuseName, code) || code.empty()) return false;
      script.refuseCode = std::atoi(code.c_str());
    } else if (arg == "--progress") {
      const char* v = next();
      if (v == nullptr || std::sscanf(v, "%d:%d", &script.progressCount, &script.progressMs) != 2)
        return false;
    } else if (arg == "--reply-delay" && number(value)) {
      script.replyDelayMs = value;
    } else if (arg == "--no-reply") {
      script.reply = false;
    } else if (arg == "--duplicate") {
      script.duplicate = true;
    } else if (arg == "--push" && number(value)) {
      script.push = value;
    } else if (arg == "--push-count" && number(value)) {
      script.pushCount = value;
    } else if (arg == "--fake-report" && number(value)) {
      script.fakeReport = value;
    } else if (arg == "--fake-report-first") {
      script.fakeReportFirst = true;
    } else if (arg == "--close-after-ms" && number(value)) {
      script.closeAfterMs = value;
    } else if (arg == "--close-after" && number(value)) {
      script.closeAfter = value;
    } else if (arg == "--reset-after" && number(value)) {
      script.resetAfter = value;
    } else if (arg == "--connections" && number(value)) {
      script.connections = value;
    } else if (arg == "--port-file") {
      const char* v = next();
      if (v == nullptr) return false;
      script.portFile = v;
    } else if (arg == "--window-class") {
      const char* v = next();
      if (v == nullptr) return false;
      script.windowClass = v;
    } else if (arg == "--verbose") {
      script.verbose = true;
    } else {
      std::fprintf(stderr, "k3vStandInServer: unknown or incomplete option %s\n", arg.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  TScript script;
  if (!ParseArgs(argc, argv, script)) return 2;
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
  const Platform::SOCKET listener =
      Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, static_cast<uint16_t>(script.port)}, 64);
  if (listener == Platform::INVALID_SOCKET) {
    std::fprintf(stderr, "k3vStandInServer: cannot listen (socket error %d)\n", Platform::WSAGetLastError());
    return 1;
  }
  Platform::TSockAddrIn local;
  (void)Platform::GetSockName(listener, &local);
  std::printf("PORT %u\n", local.port);
  std::fflush(stdout);
  if (!script.portFile.empty()) {
    const std::string temporary = script.portFile + ".tmp";
    if (std::FILE* file = std::fopen(temporary.c_str(), "w")) {
      std::fprintf(file, "%u\n", local.port);
      std::fclose(file);
      std::rename(temporary.c_str(), script.portFile.c_str());
    }
  }
  Platform::TFileRegistry registry = Platform::LocalMachine();
  if (!script.windowClass.empty() && Platform::AnnounceServerProgram(registry, script.windowClass) != 0)
    std::fprintf(stderr, "k3vStandInServer: cannot announce window class %s\n", script.windowClass.c_str());

  std::vector<std::thread> workers;
  int served = 0;
  while (!g_stop.load() && (script.connections == 0 || served < script.connections)) {
    if (Platform::WaitReadable(listener, 200) <= 0) continue;
    Platform::TSockAddrIn peer;
    const Platform::SOCKET s = Platform::AcceptFrom(listener, &peer);
    if (s == Platform::INVALID_SOCKET) continue;
    (void)Platform::SetNoDelay(s, true);
    ++served;
    Say(script, "connection " + std::to_string(served) + ": accepted from port " + std::to_string(peer.port));
    workers.emplace_back(Serve, std::cref(script), s, served);
  }
  for (auto& worker : workers) worker.join();
  Platform::CloseSocket(listener);
  if (!script.windowClass.empty()) (void)Platform::WithdrawServerProgram(registry, script.windowClass);
  Say(script, "stopped");
  return 0;
}
