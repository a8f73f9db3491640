// TRpcServices: a server transport that calls remote functions on its server and serves the
// server's connection functions.
//
// Calls: CallRemoteFunction sends a sctRemoteCommand pack named after the function, with a
// marshalled argument block (csMarshall.h) and optional extended data, and either waits for the
// reply (the calling thread blocks for up to the link's access time-out, prolonged while progress
// reports arrive) or hands the reply to a callback on the library's thread.
//
// Served functions (csRemoteCommands.h), for remote commands that this transport's library
// delivered and nobody handled before (a local connection's pack never reaches them):
//   "signalServerReady_" (type, version[, authentication required]): keeps the values; when the
//     server asks for authentication, answers with "AS?:1" (the link's user name and password, as
//     the record holds them) and waits for "AS?_"; otherwise reports the connect result.
//   "AS?_": the server's answer to "AS?:1"; its `ret` is the connect result; a refusal (20305) or a
//     failed authentication (20306) suspends the link.
// The connect result goes to OnConnectResult when set, otherwise to the owner window as
// WMS_SERVER_CONNECT_RESULT (wParam the result as uint32, lParam the transport's tag: the handler
// finds the transport with the manager's TransportByTag, and none when it is gone).
//
// Threads: as TServerTransport; CallRemoteFunction and the served functions on the main thread.
#pragma once

#include <cstdint>
#include <functional>

#include "ComClass/DLLInterface/Sources/csServerTransport.h"
#include "ComClass/csRemoteCommands.h"

// The server's connection functions.
inline constexpr const char* RPC_SIGNAL_SERVER_READY = "signalServerReady_";
inline constexpr const char* RPC_AUTHENTICATE = "AS?:1";
inline constexpr const char* RPC_AUTHENTICATE_ANSWER = "AS?_";

// Results (message ids).
inline constexpr int32_t RPC_NO_MESSAGE = 15402;       // "No avalilable message"
inline constexpr int32_t RPC_REGISTER_FAILED = 20030;  // a "signalServerReady_" without its values
inline constexpr int32_t RPC_NOT_ESTABLISHED = 20171;  // "Server connection not stablished"
inline constexpr int32_t RPC_SERVER_REFUSED = 20305;   // invalid user or password
inline constexpr int32_t RPC_AUTHENTICATION_FAILED = 20306;

// The link event that suspends a link (the socket state shown for it).
inline constexpr int32_t RPC_LINK_SUSPEND = 8;

class TRpcServices : public TServerTransport {
 public:
  // The base construction; ServerType 0, ServerVersion 0, AuthRequired 1; with a library
  // transport, a handler for remote commands that lets them go on to the transport's callback.
  TRpcServices(TServerTransportManager* manager, Platform::HWND ownerWindow, const char* name);
  ~TRpcServices() override;

  // A remote command not yet handled that is this transport's library message goes to the
  // served functions (a result other than 20004 marks it handled); then the base processing.
  // The served function's result when it is not 0, else the base's.
  [[nodiscard]] int32_t processMessages(MessageStruct* message, bool& handled) override;
  // The served functions' dispatch (20004 when none has the pack's name).
  [[nodiscard]] virtual int32_t ExecuteRemoteCommand(MessageStruct* message);
  // Sends "AS?:1" (user, then password) without waiting: 0, a marshalling code, or the send's.
  [[nodiscard]] virtual int32_t AuthenticateServer(const char* user, const char* password);

  // Main thread. Calls the function name (at most 31 characters) with a copy of the 276-byte
  // argument block args (null: zeros) and extLength bytes of extData (which stay the caller's to
  // free once the call has returned). With reply: waits; the result is the send's, else the reply's
  // `ret`, and *reply is the reply message (the caller gives it back with ReleaseMessage) or null.
  // Without reply: sends, and a reply goes to callback (with context) on the library's thread when
  // one is given. 20006 for a reply together with a callback or a bad name, 20171 without a library
  // transport, 15402 when the library has no message free; otherwise the send's result (20002 no
  // reply in time, 20055 or 20171 not connected) or that of giving the request back.
  [[nodiscard]] int32_t CallRemoteFunction(const char* name, const uint8_t* args, int32_t priority,
                                           TransportCallback callback, void* context, MessageStruct** reply,
                                           int32_t extLength = 0, uint8_t* extData = nullptr);

  // The values of the server's "signalServerReady_".
  int32_t ServerType = 0;
  int32_t ServerVersion = 0;
  int32_t AuthRequired = 1;
  // Main thread; when set, takes the connect result instead of the owner window.
  std::function<void(TRpcServices* services, int32_t result)> OnConnectResult;

  // The served functions' table (owned).
  [[nodiscard]] TCustomRemoteCommand& RemoteCommands() noexcept { return m_commands; }

 private:
  static int32_t OnRemoteCommandPack(void* context, MessageStruct* message) noexcept;
  static int32_t OnSignalServerReady(void* context, TCustomRemoteCommand* table) noexcept;
  static int32_t OnServerAuthAnswer(void* context, TCustomRemoteCommand* table) noexcept;
  void ReportConnectResult(int32_t result);

  TCustomRemoteCommand m_commands;
};
