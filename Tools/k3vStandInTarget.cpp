// k3vStandInTarget: a target server of the family for tests, the demonstration and the benchmarks:
// the server program that a server plug connects to, which answers every pack with its echo.
//
// For every connection: on accept a server-state report (state 1, ready), then the remote call
// "signalServerReady_" (type, version, 0); from then on every pack that arrives goes back to its
// sender, in order, as its echo: the same 384 bytes and the same extended data, with result 0 and
// the mark 0x4F484345 ("ECHO") in `transaction_tag`, a remote call's name followed by "_" (cut to
// fit its field), a protocol command turned into a protocol response. An invalid header closes
// the connection. Every connection has a thread of its own: one that does not read its echoes
// holds up only itself.
//
// Options: see --help. Log (standard output, or --log F), one line an event:
//   HH:MM:SS.mmm k3vStandInTarget: conn 1 (127.0.0.1:40118): accepted, greeted with signalServerReady_(10,
//   1203, 0) HH:MM:SS.mmm k3vStandInTarget: conn 1: echoed remote call "standInEcho" (transaction -5, 65536
//   extended bytes) HH:MM:SS.mmm k3vStandInTarget: conn 1: closed by the peer; 8 packs, 1180408 bytes echoed
// With --quiet the line of each echoed pack is left out. It ends on SIGTERM or SIGINT.
#include <atomic>
#include <cstdio>
#include <string>

#include "Tools/common/tlStandIn.h"

namespace {

using StandIn::TPackSocket;

constexpr const char* kProgram = "k3vStandInTarget";

struct TSettings {
  StandIn::TPeerBasics basics;
  int type = StandIn::TARGET_DEFAULT_TYPE;
  int version = StandIn::TARGET_DEFAULT_VERSION;
};

void Serve(StandIn::TPeerLog& log, const TSettings& settings, int number, TPackSocket& socket,
           const std::string& peer) {
  if (!StandIn::SendGreeting(socket, settings.type, settings.version)) {
    log.Line("conn %d (%s): accepted, but could not be greeted", number, peer.c_str());
    return;
  }
  log.Line("conn %d (%s): accepted, greeted with %s(%d, %d, 0)", number, peer.c_str(), StandIn::READY_CALL,
           settings.type, settings.version);
  uint64_t packs = 0;
  uint64_t bytes = 0;
  const char* why = nullptr;
  StandIn::TPackBatch echoes(socket);
  StandIn::TWirePack pack;
  while (why == nullptr) {
    switch (socket.Read(pack)) {
      case TPackSocket::TRead::Pack:
        if (!log.Quiet())
          log.Detail("conn %d: echoed %s", number, StandIn::DescribePack(pack.header).c_str());
        ++packs;
        bytes += PACK_SIZE + pack.extLength;
        // Echoes of the packs already read go out together; the last one flushes.
        if (!echoes.Add(StandIn::EchoOf(pack.header), pack.ext.get(), pack.extLength) ||
            (!socket.HasReadyPack() && !echoes.Flush()))
          why = "closed: the echo could not be sent";
        break;
      case TPackSocket::TRead::Closed:
        why = "closed by the peer";
        break;
      case TPackSocket::TRead::Invalid:
        why = "closed: invalid pack header";
        break;
      case TPackSocket::TRead::Failed:
      case TPackSocket::TRead::TimedOut:
        why = "closed: socket error";
        break;
    }
  }
  log.Line("conn %d: %s; %llu packs, %llu bytes echoed", number, why, static_cast<unsigned long long>(packs),
           static_cast<unsigned long long>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  TSettings settings;
  std::vector<StandIn::TOption> options = StandIn::BasicOptions(
      settings.basics, "port to listen on at 127.0.0.1 (default 0: any free port); \"PORT <n>\" is printed",
      "also write the port to the file F once listening", "no log line for each echoed pack");
  options.insert(options.end(),
                 {{"type", "T", "first value of signalServerReady_, the server's type (default 10)",
                   &settings.type, -0x7FFFFFFF},
                  {"version", "V", "second value, the server's version (default 1203)", &settings.version,
                   -0x7FFFFFFF}});
  if (const int code = StandIn::ParseOptions(
          argc, argv, kProgram,
          "a target server that greets every client and answers each pack with its echo", options);
      code >= 0)
    return code;
  StandIn::TPeerLog log;
  const Platform::SOCKET listener = StandIn::StartListeningPeer(kProgram, settings.basics, log);
  if (listener == Platform::INVALID_SOCKET) return 1;
  const int served = StandIn::ServeConnections(
      listener, [&](int number, const std::shared_ptr<TPackSocket>& socket, const std::string& peer) {
        Serve(log, settings, number, *socket, peer);
      });
  log.Line("stopped: %d connections served", served);
  Platform::CloseSocket(listener);
  return 0;
}
