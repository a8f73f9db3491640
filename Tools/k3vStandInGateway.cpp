// k3vStandInGateway: a relay gateway for tests, the demonstration and the benchmarks. Server plugs
// register with it and wait; client plugs connect through it to a waiting server plug of the same
// application address; once the server plug accepted the client plug's credentials, the gateway
// relays whole packs between the two connections, both ways.
//
// For every connection, in this order:
//  - on accept: a server-state report (state 1, ready), then the remote call "signalServerReady_"
//    (type, version, 0); packs made here carry positive transaction ids, so that they are never
//    taken for the answer to a plug's own call;
//  - "k3vServerAuth" (application address, MAC text, target type, target version, target address,
//    local address): the connection waits as a server plug of that application address, first
//    come first served; answer: result 0, "registered";
//  - "k3vKeepAlive": answered with result 0 on any connection that is not yet relaying;
//  - "k3vClientConnect" (application address): the first waiting server plug of that address is
//    reserved for this connection; answer: 0, a text, the target type and version that the server
//    plug registered; -1 "no server plug" when none waits (with --client-wait-ms, when none
//    registered within that time);
//  - "plug2PlugAuth" from a client plug with a reservation: passed on unchanged to the reserved
//    server plug; the server plug's answer (the pack with the same transaction id) is passed back
//    unchanged. When its result is 0 the pair relays from then on; otherwise the reservation is
//    dropped and that server plug is not offered again (it drops the pair and registers anew);
//  - a pair relays every pack (header and extended data) unchanged and in order, without looking
//    at names. When one side of a reserved or relaying pair closes, the gateway closes the other
//    side (after what was already relayed to it). A waiting server plug that closes is forgotten.
//  - Anything else before relaying is dropped (and logged); an invalid header closes the connection.
// Calls are recognised by name without regard to case; answers repeat the call's transaction id and
// priority, with result 0 in `ret` and the name followed by "_".
//
// Every connection has a thread of its own and blocking sockets: a peer that stops reading holds up
// only the side of its own pair that writes to it, never other pairs.
//
// Options: see --help. Log (standard output, or --log F), one line an event:
//   HH:MM:SS.mmm k3vStandInGateway: <text>, for example
//   ... conn 3 (127.0.0.1:40112): accepted, greeted
//   ... conn 3: k3vServerAuth "app" (MAC 02-00-00-00-00-01, target 10/1203 at 127.0.0.1, local 10.0.0.2):
//   registered, 1 waiting
//   ... conn 4: k3vClientConnect "app": reserved conn 3
//   ... conn 4 -> conn 3: plug2PlugAuth (transaction -3) passed on
//   ... conn 3 -> conn 4: answer of transaction -3, result 0: pair 4 <-> 3 relaying
//   ... conn 4 -> conn 3: remote call "standInEcho" (transaction -9, 65536 extended bytes)
//   ... conn 4: closed by the peer; 12 packs, 1180416 bytes relayed from it; closing conn 3
// With --quiet the line of each relayed pack is left out. It ends on SIGTERM or SIGINT.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ComClass/csMarshall.h"
#include "Tools/common/tlStandIn.h"

namespace {

using StandIn::TPackSocket;
using StandIn::TWirePack;

constexpr const char* kProgram = "k3vStandInGateway";

struct TSettings {
  StandIn::TPeerBasics basics;
  int type = StandIn::GATEWAY_TYPE;
  int version = StandIn::GATEWAY_DEFAULT_VERSION;
  int serverAuthResult = 0;
  std::string serverAuthText = "registered";
  int clientWaitMs = 0;
};

enum class TRole {
  Unknown,         // greeted, no call yet
  ServerWaiting,   // registered, offered to client plugs
  ServerReserved,  // given to a client plug, its credentials not yet accepted
  ServerRetired,   // its client plug was refused: never offered again
  Client,          // asked for a server plug, none reserved
  ClientReserved,  // holds a reservation
  Relaying,        // one side of a pair that relays
  Orphaned         // the other side of its pair has gone
};

struct TRegistration {
  std::string app;
  std::string mac;
  int32_t targetType = 0;
  int32_t targetVersion = 0;
  std::string targetAddress;
  std::string localAddress;
};

struct TConnection {
  TConnection(int number, std::shared_ptr<TPackSocket> s, std::string from)
      : id(number), peer(std::move(from)), socket(std::move(s)) {}
  const int id;
  const std::string peer;
  const std::shared_ptr<TPackSocket> socket;
  // Guarded by TGateway::m_lock.
  TRole role = TRole::Unknown;
  TRegistration registration;
  std::shared_ptr<TConnection> partner;  // reserved or relaying
  bool authPending = false;              // server side: a client plug's credentials were passed on
  int32_t authTransaction = 0;
  // Reader thread only.
  uint64_t packsRelayed = 0;
  uint64_t bytesRelayed = 0;
};
using TConnectionPtr = std::shared_ptr<TConnection>;

class TGateway {
 public:
  TGateway(StandIn::TPeerLog& log, const TSettings& settings) : m_log(log), m_settings(settings) {}
  // Main thread: accepts and serves until a stop signal, then ends every connection.
  void Run(Platform::SOCKET listener);

 private:
  void Serve(const TConnectionPtr& c);
  void Relay(TConnection& c, TWirePack& pack);
  void Handle(const TConnectionPtr& c, const TWirePack& pack);
  void OnServerAuth(const TConnectionPtr& c, const DataPack& request);
  void OnClientConnect(const TConnectionPtr& c, const DataPack& request);
  void OnPlugAuth(const TConnectionPtr& c, const TWirePack& pack);
  void OnPlugAuthAnswer(const TConnectionPtr& c, const TWirePack& pack);
  void Answer(TConnection& c, const DataPack& request, int32_t result, const std::string& text,
              const std::vector<int32_t>& values = {});
  void Finish(const TConnectionPtr& c, const char* why);
  void ForgetWaitingLocked(const TConnectionPtr& c);

  StandIn::TPeerLog& m_log;
  const TSettings& m_settings;
  std::mutex m_lock;
  std::condition_variable m_serverRegistered;                   // with m_lock
  std::map<std::string, std::deque<TConnectionPtr>> m_waiting;  // guarded by m_lock
  int m_pairs = 0;                                              // guarded by m_lock
};

void TGateway::Run(Platform::SOCKET listener) {
  const int accepted = StandIn::ServeConnections(
      listener, [this](int number, const std::shared_ptr<TPackSocket>& socket, const std::string& peer) {
        Serve(std::make_shared<TConnection>(number, socket, peer));
      });
  std::lock_guard<std::mutex> lock(m_lock);
  m_log.Line("stopped: %d connections served, %d pairs relayed", accepted, m_pairs);
}

void TGateway::Serve(const TConnectionPtr& c) {
  if (!StandIn::SendGreeting(*c->socket, m_settings.type, m_settings.version))
    return Finish(c, "could not be greeted");
  m_log.Line("conn %d (%s): accepted, greeted with server state 1 and %s(%d, %d, 0)", c->id, c->peer.c_str(),
             StandIn::READY_CALL, m_settings.type, m_settings.version);
  TWirePack pack;
  for (;;) {
    switch (c->socket->Read(pack)) {
      case TPackSocket::TRead::Pack:
        break;
      case TPackSocket::TRead::Closed:
        return Finish(c, "closed by the peer");
      case TPackSocket::TRead::Invalid:
        return Finish(c, "closed: invalid pack header");
      case TPackSocket::TRead::Failed:
      case TPackSocket::TRead::TimedOut:
        return Finish(c, "closed: socket error");
    }
    bool relaying = false;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      relaying = c->role == TRole::Relaying || c->role == TRole::Orphaned;
    }
    if (relaying) {
      Relay(*c, pack);
    } else {
      Handle(c, pack);
    }
  }
}

// Forwards this pack and every pack already read behind it in as few sends as the sizes allow.
void TGateway::Relay(TConnection& c, TWirePack& pack) {
  TConnectionPtr to;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    to = c.partner;
  }
  if (!to) {
    m_log.Line("conn %d: dropped %s: the other side has gone", c.id,
               StandIn::DescribePack(pack.header).c_str());
    return;
  }
  StandIn::TPackBatch batch(*to->socket);
  bool sent = true;
  for (;;) {
    if (!m_log.Quiet())
      m_log.Detail("conn %d -> conn %d: %s", c.id, to->id, StandIn::DescribePack(pack.header).c_str());
    ++c.packsRelayed;
    c.bytesRelayed += PACK_SIZE + pack.extLength;
    sent = sent && batch.Add(pack);
    if (!c.socket->HasReadyPack() || c.socket->Read(pack) != TPackSocket::TRead::Pack) break;
  }
  sent = sent && batch.Flush();
  if (!sent) m_log.Line("conn %d -> conn %d: could not relay (conn %d went away)", c.id, to->id, to->id);
}

void TGateway::Handle(const TConnectionPtr& c, const TWirePack& pack) {
  const DataPack& h = pack.header;
  bool answer = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    answer = c->role == TRole::ServerReserved && c->authPending && h.transaction_id == c->authTransaction;
  }
  if (answer) return OnPlugAuthAnswer(c, pack);
  if (StandIn::IsCall(h, "k3vServerAuth")) return OnServerAuth(c, h);
  if (StandIn::IsCall(h, "k3vKeepAlive")) {  // judged by its result alone: no values
    const bool sent = c->socket->Write(StandIn::NewReply(h), nullptr, 0);
    return m_log.Line("conn %d: k3vKeepAlive %s", c->id, sent ? "answered" : "could not be answered");
  }
  if (StandIn::IsCall(h, "k3vClientConnect")) return OnClientConnect(c, h);
  if (StandIn::IsCall(h, "plug2PlugAuth")) return OnPlugAuth(c, pack);
  m_log.Line("conn %d: dropped %s: not a call of the gateway, and the connection does not relay", c->id,
             StandIn::DescribePack(h).c_str());
}

void TGateway::Answer(TConnection& c, const DataPack& request, int32_t result, const std::string& text,
                      const std::vector<int32_t>& values) {
  DataPack reply = StandIn::NewReply(request);
  Marshall args(reply.params, PACK_PARAMS_SIZE);
  args.PutInt(result);
  args.PutString(text.c_str());
  for (const int32_t value : values) args.PutInt(value);
  if (!c.socket->Write(reply, nullptr, 0)) m_log.Line("conn %d: the answer could not be sent", c.id);
}

void TGateway::OnServerAuth(const TConnectionPtr& c, const DataPack& request) {
  TRegistration r;
  try {
    Unmarshall args(request.params, PACK_PARAMS_SIZE);
    args.GetStringDup(r.app);
    args.GetStringDup(r.mac);
    args.GetInt(r.targetType);
    args.GetInt(r.targetVersion);
    args.GetStringDup(r.targetAddress);
    args.GetStringDup(r.localAddress);
  } catch (const MarshallException& e) {
    Answer(*c, request, e.Code(), "invalid arguments");
    return m_log.Line("conn %d: k3vServerAuth with invalid arguments (%s): refused", c->id,
                      e.Message().c_str());
  }
  const std::string what = "k3vServerAuth \"" + StandIn::Printable(r.app) + "\" (MAC " +
                           StandIn::Printable(r.mac) + ", target " + std::to_string(r.targetType) + "/" +
                           std::to_string(r.targetVersion) + " at " + StandIn::Printable(r.targetAddress) +
                           ", local " + StandIn::Printable(r.localAddress) + ")";
  int32_t result = m_settings.serverAuthResult;
  std::string text = m_settings.serverAuthText;
  size_t waiting = 0;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (c->role != TRole::Unknown && c->role != TRole::ServerWaiting) {
      result = -2;
      text = "this connection cannot register";
    } else if (result == 0) {
      ForgetWaitingLocked(c);
      c->registration = r;
      c->role = TRole::ServerWaiting;
      auto& queue = m_waiting[r.app];
      queue.push_back(c);
      waiting = queue.size();
      m_serverRegistered.notify_all();
    }
  }
  Answer(*c, request, result, text);
  if (result == 0) {
    m_log.Line("conn %d: %s: registered, %zu waiting", c->id, what.c_str(), waiting);
  } else {
    m_log.Line("conn %d: %s: refused with %d \"%s\"", c->id, what.c_str(), result, text.c_str());
  }
}

void TGateway::OnClientConnect(const TConnectionPtr& c, const DataPack& request) {
  std::string app;
  try {
    Unmarshall args(request.params, PACK_PARAMS_SIZE);
    args.GetStringDup(app);
  } catch (const MarshallException& e) {
    Answer(*c, request, e.Code(), "invalid arguments");
    return m_log.Line("conn %d: k3vClientConnect with invalid arguments (%s): refused", c->id,
                      e.Message().c_str());
  }
  TConnectionPtr server;
  bool allowed = true;
  {
    std::unique_lock<std::mutex> lock(m_lock);
    if (c->role == TRole::Unknown) c->role = TRole::Client;
    allowed = c->role == TRole::Client;
    // With --client-wait-ms the call waits for a server plug of its address to register.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_settings.clientWaitMs);
    bool waited = false;
    while (allowed && !m_waiting.contains(app) && std::chrono::steady_clock::now() < until &&
           !StandIn::StopRequested()) {
      if (!waited) {
        m_log.Line("conn %d: k3vClientConnect \"%s\": waiting up to %d ms for a server plug", c->id,
                   StandIn::Printable(app).c_str(), m_settings.clientWaitMs);
      }
      (void)m_serverRegistered.wait_for(lock, std::chrono::milliseconds(100));
      waited = true;
    }
    auto found = m_waiting.find(app);
    // A client plug that went away meanwhile (the end of its stream is readable) gets no server plug.
    if (allowed && found != m_waiting.end() && !(waited && c->socket->Readable())) {
      server = found->second.front();
      found->second.pop_front();
      if (found->second.empty()) m_waiting.erase(found);
      server->role = TRole::ServerReserved;
      server->partner = c;
      c->partner = server;
      c->role = TRole::ClientReserved;
    }
  }
  const std::string shown = StandIn::Printable(app);
  if (!allowed) {
    Answer(*c, request, -2, "this connection cannot connect");
    return m_log.Line("conn %d: k3vClientConnect \"%s\": refused, not a free client connection", c->id,
                      shown.c_str());
  }
  if (!server) {
    Answer(*c, request, -1, "no server plug");
    return m_log.Line("conn %d: k3vClientConnect \"%s\": no server plug waiting", c->id, shown.c_str());
  }
  Answer(*c, request, 0, "server plug found",
         {server->registration.targetType, server->registration.targetVersion});
  m_log.Line("conn %d: k3vClientConnect \"%s\": reserved conn %d (target %d/%d)", c->id, shown.c_str(),
             server->id, server->registration.targetType, server->registration.targetVersion);
}

void TGateway::OnPlugAuth(const TConnectionPtr& c, const TWirePack& pack) {
  TConnectionPtr server;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (c->role == TRole::ClientReserved && c->partner && !c->partner->authPending) {
      server = c->partner;
      server->authPending = true;
      server->authTransaction = pack.header.transaction_id;
    }
  }
  if (!server) {
    return m_log.Line("conn %d: dropped plug2PlugAuth (transaction %d): no server plug reserved for it",
                      c->id, pack.header.transaction_id);
  }
  // The credentials are passed on as they came and never logged.
  if (!server->socket->Write(pack.header, pack.ext.get(), pack.extLength)) {
    return m_log.Line("conn %d -> conn %d: plug2PlugAuth could not be passed on", c->id, server->id);
  }
  m_log.Line("conn %d -> conn %d: plug2PlugAuth (transaction %d) passed on", c->id, server->id,
             pack.header.transaction_id);
}

void TGateway::OnPlugAuthAnswer(const TConnectionPtr& c, const TWirePack& pack) {
  const int32_t result = pack.header.ret;
  TConnectionPtr client;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    client = c->partner;
    c->authPending = false;
    if (result == 0 && client) {
      c->role = TRole::Relaying;
      client->role = TRole::Relaying;
      ++m_pairs;
    } else {
      c->role = TRole::ServerRetired;
      c->partner = nullptr;
      if (client) {
        client->partner = nullptr;
        client->role = TRole::Client;
      }
    }
  }
  if (!client) {
    return m_log.Line("conn %d: answer of transaction %d, result %d: its client plug has gone", c->id,
                      pack.header.transaction_id, result);
  }
  // Relaying is set before the answer leaves, so the client plug's first pack finds the pair.
  if (!client->socket->Write(pack.header, pack.ext.get(), pack.extLength))
    m_log.Line("conn %d -> conn %d: the answer could not be passed back", c->id, client->id);
  if (result == 0) {
    m_log.Line("conn %d -> conn %d: answer of transaction %d, result 0: pair %d <-> %d relaying", c->id,
               client->id, pack.header.transaction_id, client->id, c->id);
  } else {
    m_log.Line(
        "conn %d -> conn %d: answer of transaction %d, result %d: refused, conn %d is not offered again",
        c->id, client->id, pack.header.transaction_id, result, c->id);
  }
}

void TGateway::ForgetWaitingLocked(const TConnectionPtr& c) {
  if (c->role != TRole::ServerWaiting) return;
  const auto found = m_waiting.find(c->registration.app);
  if (found == m_waiting.end()) return;
  std::erase(found->second, c);
  if (found->second.empty()) m_waiting.erase(found);
}

void TGateway::Finish(const TConnectionPtr& c, const char* why) {
  TConnectionPtr partner;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    ForgetWaitingLocked(c);
    partner = std::move(c->partner);
    c->partner = nullptr;
    if (partner) {
      partner->partner = nullptr;
      partner->role = TRole::Orphaned;
      partner->authPending = false;
    }
  }
  if (partner) partner->socket->ShutdownSend();
  const std::string closing = partner ? "; closing conn " + std::to_string(partner->id) : std::string();
  m_log.Line("conn %d: %s; %llu packs, %llu bytes relayed from it%s", c->id, why,
             static_cast<unsigned long long>(c->packsRelayed),
             static_cast<unsigned long long>(c->bytesRelayed), closing.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  TSettings settings;
  std::vector<StandIn::TOption> options = StandIn::BasicOptions(
      settings.basics, "port to listen on at 127.0.0.1 (default 0: any free port); \"PORT <n>\" is printed",
      "also write the port to the file F once listening", "no log line for each relayed pack");
  options.insert(
      options.end(),
      {{"type", "T", "first value of the greeting signalServerReady_ (default 48)", &settings.type,
        -0x7FFFFFFF},
       {"version", "V", "second value of the greeting (default 1000)", &settings.version, -0x7FFFFFFF},
       {"server-auth-result", "N", "answer every k3vServerAuth with this result (default 0: register)",
        &settings.serverAuthResult, -0x7FFFFFFF},
       {"server-auth-text", "T", "the text of that answer (default \"registered\")",
        &settings.serverAuthText},
       {"client-wait-ms", "MS",
        "a k3vClientConnect that finds no server plug waits this long for one (default 0)",
        &settings.clientWaitMs}});
  if (const int code =
          StandIn::ParseOptions(argc, argv, kProgram,
                                "a relay gateway that pairs server plugs and client plugs by application "
                                "address and relays whole packs between them",
                                options);
      code >= 0)
    return code;
  if (settings.serverAuthText.size() > 200) {
    std::fprintf(stderr, "%s: the text of --server-auth-text is longer than 200 characters\n", kProgram);
    return StandIn::EXIT_USAGE;
  }
  StandIn::TPeerLog log;
  const Platform::SOCKET listener = StandIn::StartListeningPeer(kProgram, settings.basics, log);
  if (listener == Platform::INVALID_SOCKET) return 1;
  {
    TGateway gateway(log, settings);
    gateway.Run(listener);
  }
  Platform::CloseSocket(listener);
  return 0;
}
