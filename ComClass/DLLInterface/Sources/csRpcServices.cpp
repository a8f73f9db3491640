// TRpcServices: remote calls through a library transport and the server's connection functions.
#include "ComClass/DLLInterface/Sources/csRpcServices.h"

#include <cassert>
#include <cstring>
#include <string>

#include "ComClass/DLLInterface/Sources/csServerTransportManager.h"
#include "ComClass/csMarshall.h"
#include "SharedSrc/rlxPack.h"
#include "Sources/cfServerLinks.h"
#include "Support/suWindowMessages.h"

namespace {

// A text field of the connection record, read within its size.
std::string FieldText(const char* field, size_t size) {
  // strnlen stops at size, so a field filled to its last byte without a terminator is read whole
  // and no further.
  return std::string(field, strnlen(field, size));
}

}  // namespace

TRpcServices::TRpcServices(TServerTransportManager* manager, Platform::HWND ownerWindow, const char* name)
    : TServerTransport(manager, ownerWindow, name) {
  // Transport() is null when the manager had no library bound at construction; the served
  // functions are registered either way.
  if (Transport() != nullptr) (void)Transport()->RegisterHandler(sctRemoteCommand, OnRemoteCommandPack, this);
  (void)m_commands.RegisterFunction(RPC_SIGNAL_SERVER_READY, OnSignalServerReady, this);
  (void)m_commands.RegisterFunction(RPC_AUTHENTICATE_ANSWER, OnServerAuthAnswer, this);
}

TRpcServices::~TRpcServices() = default;

// Uses neither argument, which matters at destruction: the base destructor releases the transport
// only after this class's members are gone, so code added here must not reach through the context.
int32_t TRpcServices::OnRemoteCommandPack(void*, MessageStruct*) noexcept {
  return ERR_COMMAND_NOT_PROCESSED;  // remote commands go on to the transport's callback
}

// ---- Serving ----

int32_t TRpcServices::processMessages(MessageStruct* message, bool& handled) {
  int32_t commandResult = 0;
  // Only what this transport's library delivered reaches the served functions: a local connection's
  // pack must not make the link authenticate or suspend itself.
  if (message != nullptr && !handled && message == CurrentLibraryMessage() &&
      PackOf(message)->command == sctRemoteCommand) {
    // Has to run before the base call, which gives the message back to the library; the pack may
    // not be read after that.
    commandResult = ExecuteRemoteCommand(message);
    // An error from a served function also counts as handled, so the pack does not go on to
    // OnMessage.
    if (commandResult != ERR_COMMAND_NOT_PROCESSED) handled = true;
  }
  // Needed for a handled message too: the flag only skips the sorting, while giving the message
  // back still happens in the base.
  const int32_t baseResult = TServerTransport::processMessages(message, handled);
  return commandResult != 0 ? commandResult : baseResult;
}

int32_t TRpcServices::ExecuteRemoteCommand(MessageStruct* message) {
  if (message == nullptr) return ERR_COMMAND_NOT_PROCESSED;
  return m_commands.ExecuteRemoteCommand(*PackOf(message), message, {&message->ext_buf, &message->ext_len});
}

// Leaves without a report only when the authentication request went out; every other path,
// failures included, falls through to ReportConnectResult.
int32_t TRpcServices::OnSignalServerReady(void* context, TCustomRemoteCommand* table) noexcept {
  auto* self = static_cast<TRpcServices*>(context);
  int32_t result = 0;
  Unmarshall args(table->CurrentParams(), table->ParamSize());
  try {
    // If the second read throws, ServerType already holds the new value, and AuthRequired is left
    // as it was because the next block is skipped.
    args.GetInt(self->ServerType);
    args.GetInt(self->ServerVersion);
  } catch (const MarshallException&) {
    result = RPC_REGISTER_FAILED;
  }
  if (result == 0) {
    self->AuthRequired = 0;
    try {
      args.GetInt(self->AuthRequired);
    } catch (const MarshallException&) {
      self->AuthRequired = 0;  // the value is optional
    }
  }
  if (result == 0 && self->AuthRequired != 0) {
    const TServerLink* link = self->Link();
    if (link == nullptr) {
      result = RPC_NOT_ESTABLISHED;  // no link whose credentials could be presented
    } else {
      const ServerConnectionStruct& record = link->Connection();
      const std::string user = FieldText(record.userName, sizeof record.userName);
      const std::string password = FieldText(record.password, sizeof record.password);
      result = self->AuthenticateServer(user.c_str(), password.c_str());
      // Zero means only that the request was sent, so reporting here would announce a connection
      // that the server may still refuse.
      if (result == 0) return 0;  // the answer "AS?_" reports the outcome
    }
  }
  self->ReportConnectResult(result);
  return result;
}

int32_t TRpcServices::OnServerAuthAnswer(void* context, TCustomRemoteCommand* table) noexcept {
  auto* self = static_cast<TRpcServices*>(context);
  const DataPack* pack = table->CurrentPack();
  // Without a pack the result is -1: it is reported as a failure but does not suspend the link,
  // since only the two refusal codes below do.
  const int32_t result = pack != nullptr ? pack->ret : -1;
  if ((result == RPC_SERVER_REFUSED || result == RPC_AUTHENTICATION_FAILED) && self->Transport() != nullptr)
    self->Transport()->SetLinkEvent(RPC_LINK_SUSPEND);
  self->ReportConnectResult(result);
  return result;
}

// The cast through uint32_t stops sign extension in a 64-bit wParam: -1 travels as 4294967295, and
// converting the low 32 bits back to int32_t restores it.
void TRpcServices::ReportConnectResult(int32_t result) {
  if (OnConnectResult) {
    OnConnectResult(this, result);
    return;
  }
  (void)Platform::PostMessage(OwnerWindow(), WindowMessages::WMS_SERVER_CONNECT_RESULT,
                              static_cast<Platform::WPARAM>(static_cast<uint32_t>(result)),
                              static_cast<Platform::LPARAM>(Tag()));
}

// ---- Calling ----

int32_t TRpcServices::AuthenticateServer(const char* user, const char* password) {
  uint8_t args[PACK_PARAMS_SIZE] = {};
  try {
    // The writer is bounded by the block, so a user and password that do not fit throw, and
    // nothing is sent.
    Marshall out(args, static_cast<int32_t>(sizeof args));
    out.PutString(user != nullptr ? user : "");
    out.PutString(password != nullptr ? password : "");
  } catch (const MarshallException& e) {
    return e.Code();
  }
  return CallRemoteFunction(RPC_AUTHENTICATE, args, 1, nullptr, nullptr, nullptr);
}

int32_t TRpcServices::CallRemoteFunction(const char* name, const uint8_t* args, int32_t priority,
                                         TransportCallback callback, void* context, MessageStruct** reply,
                                         int32_t extLength, uint8_t* extData) {
  assert(Manager()->IsOwnerThread());
  // Cleared before any check, so that the caller can test *reply after every failure.
  if (reply != nullptr) *reply = nullptr;
  if (reply != nullptr && callback != nullptr) return ERR_INVALID_PARAMETERS;
  IRlxTransport* transport = Transport();
  if (transport == nullptr) return RLX_NOT_ESTABLISHED;
  if (name == nullptr || strnlen(name, PACK_NAME_SIZE) > PACK_NAME_MAX_LENGTH) return ERR_INVALID_PARAMETERS;
  if (extLength < 0 || (extLength > 0 && extData == nullptr)) return ERR_INVALID_PARAMETERS;
  // From here on the request must reach the ReleaseMessage at the end, so no early return may be
  // added in between.
  MessageStruct* request = transport->AllocMessage(sctRemoteCommand, priority);
  if (request == nullptr) return RPC_NO_MESSAGE;
  DataPack* pack = PackOf(request);
  pack->ext_length = extLength;
  request->ext_len = static_cast<uint32_t>(extLength);
  request->ext_buf = extLength > 0 ? extData : nullptr;
  (void)SetPackName(*pack, name);
  // Copies the full block whatever the function uses, so args must point to PACK_PARAMS_SIZE
  // readable bytes.
  if (args != nullptr) std::memcpy(pack->params, args, PACK_PARAMS_SIZE);

  int32_t result = 0;
  if (reply != nullptr) {
    result = transport->SendAndWait(request, reply);
    // A reply whose ret is 20305 makes the call return 20305 with *reply still set, so the caller
    // must release the reply on a nonzero result as well.
    if (result == 0 && *reply != nullptr) {
      result = PackOf(*reply)->ret;
    } else if (*reply != nullptr) {
      (void)transport->ReleaseMessage(*reply);  // a failed call hands out no reply
      *reply = nullptr;
    }
  } else {
    result = transport->SendWithCallback(request, callback, context, 0);
  }
  // The buffer is the caller's whatever the send did with it: the request must not free it.
  request->ext_buf = nullptr;
  request->ext_len = 0;
  const int32_t released = transport->ReleaseMessage(request);
  // A send or server error takes precedence; the release result shows only when everything before
  // it gave 0.
  return result != 0 ? result : released;
}
