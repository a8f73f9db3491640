// TK3vLink: the remote functions that plugs exchange with the gateway and with each other, and the
// start-up handlers that make and answer them.
#include <cstring>
#include <string>

#include "ComClass/DLLInterface/Sources/csServerTransportManager.h"
#include "ComClass/csIpAddress.h"
#include "ComClass/csMarshall.h"
#include "SharedSrc/rlxPack.h"
#include "Sources/Threads/mdClientSocket.h"
#include "Sources/Threads/mdListenThread.h"
#include "Sources/cfAppComm.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfUsers.h"
#include "Sources/lkK3vLink.h"
#include "Sources/lkLinkMan.h"
#include "Support/suDebugEventLogger.h"
#include "Support/suScramble.h"
#include "Support/suWindowMessages.h"

using namespace WindowMessages;

namespace {

constexpr int32_t kKeepAlivePriority = 3;
constexpr int32_t kCallPriority = 0;
constexpr const char* kNoAddress = "0.0.0.0";

// Reads int32 values from a call's parameter block into the targets, in order; a block that ends
// early leaves what was read. The marshalling code of the first value that could not be read, or 0.
int32_t ReadInts(const DataPack& pack, std::initializer_list<int32_t*> targets) {
  Unmarshall in(pack.params, static_cast<int32_t>(PACK_PARAMS_SIZE));
  try {
    for (int32_t* target : targets) {
      int32_t value = 0;
      in.GetInt(value);
      *target = value;
    }
  } catch (const MarshallException& e) {
    return e.Code();
  }
  return 0;
}

// The values of the project that the calls send, copied before a call: the progress display may
// change the project meanwhile.
struct TProjectValues {
  std::string application;
  std::string user;
  std::string password;
  std::string mac;
  std::string targetServer;
};

bool CopyProjectValues(TProjectValues& values) {
  const TProjectInfo* project = PlugProject();
  if (project == nullptr) return false;
  const TProjectInfo::ProjectRecord& record = project->Record();
  values = {record.applicationAddress, record.targetUser, record.targetPassword, record.macAddress,
            record.targetServerAddress};
  return true;
}

// The gateway's answer to "k3vServerAuth" and "k3vClientConnect": 'i' result, 'S' text (which
// becomes the gateway message), then what onSuccess reads when the result is 0. The result, or the
// code of a value that could not be read.
template <class OnSuccess>
int32_t ReadGatewayAnswer(Unmarshall& in, OnSuccess onSuccess) {
  int32_t result = 0;
  try {
    std::string text;
    in.GetInt(result);
    in.GetStringDup(text);
    SetGatewayMessage(text);
    if (result == 0) onSuccess(in);
  } catch (const MarshallException& e) {
    return e.Code();
  }
  return result;
}

}  // namespace

// ---- Calls ----

template <class Read>
int32_t TK3vLink::CallAndRead(const char* name, const uint8_t* args, int32_t priority, bool progress,
                              Read read) {
  MessageStruct* answer = nullptr;
  int32_t result = CallRemoteFunction(name, args, priority, nullptr, nullptr, &answer);
  if (result == 0 && progress) ShowProgress();
  if (result == 0 && answer != nullptr) result = read(*PackOf(answer));
  if (answer != nullptr) {
    const int32_t released = ReleaseMessage(answer);
    if (result == 0) result = released;
  }
  return result;
}

void TK3vLink::ShowProgress() {
  PostToWindow(WMS_TRAY_REFRESH, 0, 0);
  (void)Platform::ProcessMessages();
}

int32_t TK3vLink::CallServerAuth(const std::string& application, const std::string& mac, int32_t type,
                                 int32_t version, const std::string& targetIp, const std::string& localIp) {
  uint8_t args[PACK_PARAMS_SIZE] = {};
  try {
    Marshall out(args, static_cast<int32_t>(sizeof args));
    out.PutString(application.c_str());
    out.PutString(mac.c_str());
    out.PutInt(type);
    out.PutInt(version);
    out.PutString(targetIp.c_str());
    out.PutString(localIp.c_str());
  } catch (const MarshallException& e) {
    return e.Code();
  }
  return CallAndRead(RPC_SERVER_AUTH, args, kCallPriority, false, [](const DataPack& answer) -> int32_t {
    Unmarshall in(answer.params, static_cast<int32_t>(PACK_PARAMS_SIZE));
    return ReadGatewayAnswer(in, [](Unmarshall&) {});
  });
}

int32_t TK3vLink::CallClientConnect(const std::string& application) {
  uint8_t args[PACK_PARAMS_SIZE] = {};
  try {
    Marshall out(args, static_cast<int32_t>(sizeof args));
    out.PutString(application.c_str());
  } catch (const MarshallException& e) {
    return e.Code();
  }
  // When it found a server plug, the answer also tells the target's type and version.
  return CallAndRead(RPC_CLIENT_CONNECT, args, kCallPriority, true,
                     [this](const DataPack& answer) -> int32_t {
                       Unmarshall in(answer.params, static_cast<int32_t>(PACK_PARAMS_SIZE));
                       return ReadGatewayAnswer(in, [this](Unmarshall& rest) {
                         int32_t type = 0;
                         int32_t version = 0;
                         rest.GetInt(type);
                         rest.GetInt(version);
                         targetType = type;
                         targetVersion = version;
                       });
                     });
}

int32_t TK3vLink::CallPlugAuth(const std::string& user, const std::string& password) {
  uint8_t args[PACK_PARAMS_SIZE] = {};
  try {
    Marshall out(args, static_cast<int32_t>(sizeof args));
    out.PutString(ScrambleText(user).c_str());
    out.PutString(ScrambleText(password).c_str());
  } catch (const MarshallException& e) {
    return e.Code();  // nothing is sent
  }
  // The answer's ret is the server plug's check.
  return CallAndRead(RPC_PLUG_AUTH, args, kCallPriority, true, [](const DataPack&) { return 0; });
}

int32_t TK3vLink::CallKeepAlive() {
  const uint8_t args[PACK_PARAMS_SIZE] = {};
  return CallAndRead(RPC_KEEP_ALIVE, args, kKeepAlivePriority, false, [](const DataPack&) { return 0; });
}

// ---- The credential check of a server plug ----

int32_t TK3vLink::CheckRemoteUser(MessageStruct* message) {
  DataPack* pack = PackOf(message);
  std::string user;
  std::string password;
  int32_t result = 0;
  try {
    Unmarshall in(pack->params, static_cast<int32_t>(PACK_PARAMS_SIZE));
    std::string scrambled;
    in.GetStringDup(scrambled);
    user = UnscrambleText(scrambled);
    in.GetStringDup(scrambled);
    password = UnscrambleText(scrambled);
  } catch (const MarshallException& e) {
    result = e.Code();
  }
  if (result == 0) result = CheckUserPassword(PlugUsers(), user, password);
  if (logger != nullptr && logger->IsKindEnabled(LogKind::EVENTS)) {
    const std::string shown = PrintableText(user);
    logger->Log(result == 0 ? "Usu\xe1rio remoto [ " + shown + " ] conectado com sucesso"
                            : "Usu\xe1rio remoto [ " + shown + " ] n\xe3o habilitado para acesso",
                LogKind::ALL);
  }
  try {
    Marshall out(pack->params, static_cast<int32_t>(PACK_PARAMS_SIZE));
    out.PutInt(result);
  } catch (const MarshallException& e) {
    result = e.Code();
  }
  return result;
}

// ---- Start-up handlers ----

int32_t TK3vLink::OnTargetReady(MessageStruct* message) {
  targetVersion = 0;
  (void)ReadInts(*PackOf(message), {&targetType, &targetVersion});
  const TProjectInfo* project = PlugProject();
  if (project == nullptr) return LK_NO_PROJECT;
  if (peer == nullptr) return LK_NO_CLIENT_OBJECT;
  // A greeting that comes again while the gateway link connects or is connected changes nothing.
  if (peer->Link() != nullptr) return 0;
  const int32_t result = m_linkMan != nullptr ? m_linkMan->ConnectToServer(peer, project->Record().k3vUrl,
                                                                           project->Record().k3vPort)
                                              : LK_NO_CLIENT_OBJECT;
  if (result != 0) RestartLater(RESTART_GATEWAY_CONNECT_MS, result);
  return result;
}

int32_t TK3vLink::OnTargetReadyDirect(MessageStruct* message) {
  (void)ReadInts(*PackOf(message), {&targetType, &targetVersion});
  const TProjectInfo* project = PlugProject();
  TServerConfig* settings = PlugSettings();
  if (project == nullptr || settings == nullptr) return LK_NO_PROJECT;
  // Client plugs can connect from now on.
  settings->Data().listenPort = project->Record().serverPortForDc;
  settings->Data().effectiveListenPort = project->Record().serverPortForDc;
  PostToWindow(WMS_SWITCH_LISTENING, 1, reinterpret_cast<Platform::LPARAM>(settings));
  return 0;
}

int32_t TK3vLink::OnGatewayReadyForClient(MessageStruct* message) {
  int32_t type = 0;
  if (const int32_t read = ReadInts(*PackOf(message), {&type}); read != 0) return read;
  if (type != GATEWAY_SERVER_TYPE) return LK_INVALID_GATEWAY;
  TProjectValues values;
  if (!CopyProjectValues(values)) return LK_NO_PROJECT;
  int32_t result = CallClientConnect(values.application);
  if (result == 0) result = CallPlugAuth(values.user, values.password);
  if (result != 0) return result;
  authenticated = true;
  if (TListenThread* listener = GetAppComm()->listener; listener != nullptr && m_clientId != 0)
    (void)listener->SignalServerReady(m_clientId, targetType, targetVersion);
  return 0;
}

int32_t TK3vLink::OnGatewayReadyForServer(MessageStruct* message) {
  int32_t type = 0;
  int32_t version = 0;
  (void)ReadInts(*PackOf(message), {&type, &version});  // a short block gives no code of its own
  int32_t result = 0;
  if (type != GATEWAY_SERVER_TYPE) result = LK_INVALID_GATEWAY;
  if (version / 1000 != 1) result = LK_GATEWAY_VERSION;
  if (result != 0) return result;
  TProjectValues values;
  if (!CopyProjectValues(values)) return LK_NO_PROJECT;
  std::string targetIp = kNoAddress;
  if (const uint32_t address = ResolveHostAddress(values.targetServer); address != 0)
    IpToText(address, targetIp);
  std::string localIp;
  std::string hostName;
  uint32_t localAddress = 0;
  if (LocalHostAddress(hostName, localAddress) == 0) IpToText(localAddress, localIp);
  const int32_t type0 = peer != nullptr ? peer->targetType : 0;
  const int32_t version0 = peer != nullptr ? peer->targetVersion : 0;
  // Registered, the link waits (not authenticated) for a client plug's "plug2plugAuth".
  return CallServerAuth(values.application, values.mac, type0, version0, targetIp, localIp);
}

int32_t TK3vLink::OnServerPlugReady(MessageStruct* message) {
  (void)ReadInts(*PackOf(message), {&targetType, &targetVersion});
  TProjectValues values;
  if (!CopyProjectValues(values)) return LK_NO_PROJECT;
  if (const int32_t result = CallPlugAuth(values.user, values.password); result != 0) return result;
  if (TListenThread* listener = GetAppComm()->listener; listener != nullptr && m_clientId != 0)
    (void)listener->SignalServerReady(m_clientId, targetType, targetVersion);
  authenticated = true;
  return 0;
}

int32_t TK3vLink::OnPlugAuthRequest(MessageStruct* message) {
  const int32_t result = CheckRemoteUser(message);
  // The answer is the received message itself under the name followed by "_", with the check's
  // result; the client plug's waiting call finds it by its transaction id.
  DataPack* pack = PackOf(message);
  SetReplyName(*pack);
  pack->ret = result;
  message->ret_code = result;
  const int32_t sent = SendThroughTransport(message);
  if (result == 0) {
    authenticated = true;
    if (peer != nullptr) peer->authenticated = true;
  }
  // A new waiting pair for the next client plug. A refused client plug costs only this pair,
  // which makes room for the new one.
  if (result != 0 || CountServerTransports() < SERVER_TRANSPORT_PLACES)
    PostToWindow(WMS_CREATE_NEW_PLUG, 0, 0);
  if (result != 0 && m_linkMan != nullptr) m_linkMan->RemovePairOf(this);
  return result != 0 ? result : sent;
}

int32_t TK3vLink::OnDirectPlugAuthRequest(MessageStruct* message) {
  const int32_t result = CheckRemoteUser(message);
  // The answer is the received message itself, its name as received, with the result.
  PackOf(message)->ret = result;
  TClientConnection* connection = BoundConnection();
  const int32_t sent = connection != nullptr ? connection->SendCopyToClient(message) : LK_NO_CLIENT_OBJECT;
  if (result == 0) authenticated = true;
  return sent != 0 ? sent : result;
}
