// TServerTransport: a library transport of the plug, its window messages and their sorting.
#include "ComClass/DLLInterface/Sources/csServerTransport.h"

#include <cassert>

#include "ComClass/DLLInterface/Sources/csServerTransportManager.h"
#include "SharedSrc/rlxPack.h"
#include "Sources/cfServerLinks.h"
#include "Support/suDebugEventLogger.h"

TServerTransport::TServerTransport(TServerTransportManager* manager, Platform::HWND ownerWindow,
                                   const char* name)
    : m_manager(manager), m_ownerWindow(ownerWindow) {
  // The place comes first, so that index and tag are set before the library knows this object.
  m_index = m_manager->RegisterTransport(this);
  m_tag = m_manager->TagAt(m_index);
  if (IRlxTransportManager* library = m_manager->Interface()) {
    m_logger = library->GetLogger();
    m_transport = library->CreateTransport(OnTransportMessage, this, name != nullptr ? name : "");
  }
}

TServerTransport::~TServerTransport() {
  m_manager->UnregisterTransport(this);
  DropTransport();
}

void TServerTransport::DropTransport() noexcept {
  IRlxTransport* transport = m_transport;
  m_transport = nullptr;
  m_logger = nullptr;
  if (transport != nullptr) transport->Release();  // its connection thread has ended on return
}

void TServerTransport::OnConnectionState(int32_t, int32_t) {}

// ---- Connecting ----

int32_t TServerTransport::ConnectServerLink(TServerLink* link) {
  assert(m_manager->IsOwnerThread());
  m_link = link;
  if (link != nullptr) link->transportIndex = m_index;
  if (m_transport == nullptr) return RLX_NOT_ESTABLISHED;
  if (link == nullptr) return ERR_INVALID_PARAMETERS;
  return m_transport->Connect(&link->Connection());
}

int32_t TServerTransport::DisconnectServerLink() {
  assert(m_manager->IsOwnerThread());
  if (m_link == nullptr) return 0;
  m_flags |= ST_FLAG_DISCONNECT_ASKED;
  if (m_transport == nullptr) return RLX_NOT_ESTABLISHED;
  return m_transport->Disconnect();
}

int32_t TServerTransport::ReleaseMessage(MessageStruct* message) noexcept {
  return m_transport != nullptr ? m_transport->ReleaseMessage(message) : RLX_NOT_ESTABLISHED;
}

// ---- Received messages ----

int32_t TServerTransport::OnTransportMessage(void* context, MessageStruct* message) noexcept {
  auto* self = static_cast<TServerTransport*>(context);
  if (self == nullptr || message == nullptr) return 0;
  const uint32_t windowMessage = self->m_manager->WindowMessage();
  if (windowMessage == 0) {
    (void)self->ProcessLibraryMessage(message);  // it gives the message back itself
    return RLX_KEPT_BY_HOST;
  }
  // Taken before the post: once posted the block is the main thread's, and the library must not
  // free it when this callback returns.
  message->state = MS_TAKEN;
  if (!Platform::PostMessage(self->m_ownerWindow, windowMessage, static_cast<Platform::WPARAM>(self->m_tag),
                             reinterpret_cast<Platform::LPARAM>(message))) {
    message->state = MS_DONE;  // nobody will take it: the library frees it
    return 0;
  }
  return RLX_KEPT_BY_HOST;  // the main thread gives it back
}

int32_t TServerTransport::ProcessLibraryMessage(MessageStruct* message) {
  // Nested calls (a handler that dispatches window messages) restore the outer message on return.
  struct TRestore {
    TLibraryMessage& current;
    const TLibraryMessage outer;
    ~TRestore() { current = outer; }
  } restore{m_current, m_current};
  m_current = {message, TFate::InHand};
  bool handled = false;
  int32_t result = processMessages(message, handled);
  if (m_current.fate == TFate::InHand) {
    // Not given back by processMessages (no library transport any more, or an override that did
    // not run the base's): every library message goes back exactly once.
    if (m_transport != nullptr) {
      const int32_t released = m_transport->ReleaseMessage(message);
      if (result == 0) result = released;
    } else {
      (void)m_manager->ReleasePoolMessage(message);
      result = STM_MESSAGE_NOT_PROCESSED;
    }
  }
  return result;
}

void TServerTransport::TakeOverMessage(MessageStruct* message) noexcept {
  if (message != nullptr && message == m_current.message && m_current.fate == TFate::InHand)
    m_current.fate = TFate::TakenOver;
}

int32_t TServerTransport::processMessages(MessageStruct* message, bool& handled) {
  if (message == nullptr) return 0;
  const bool fromLibrary = message == m_current.message;
  if (!handled) {
    const DataPack* pack = PackOf(message);
    const bool report = fromLibrary && message->reserved1 == RLX_LOCAL_REPORT_MARK;
    if (report && pack->command == sctConnectionStateReport) {
      OnConnectionReport(GetSocketState(*pack));
    } else if (report && pack->command == RLX_SEND_QUEUE_REPORT) {
      if (OnSendQueueDrained) OnSendQueueDrained(m_index, this);
    } else if (OnMessage) {
      OnMessage(m_index, message);
    }
  }
  if (!fromLibrary) return 0;
  // Without its transport the library is gone or going: ProcessLibraryMessage hands it to the pool.
  if (m_transport == nullptr) return STM_MESSAGE_NOT_PROCESSED;
  switch (m_current.fate) {
    case TFate::InHand:
      m_current.fate = TFate::GivenBack;
      return m_transport->ReleaseMessage(message);
    case TFate::TakenOver:
      if (m_logger != nullptr) m_logger->LogChars(ST_LOG_MESSAGE_TAKEN, LogKind::ERRORS);
      return 0;
    case TFate::GivenBack:
      break;
  }
  return 0;
}

void TServerTransport::OnConnectionReport(int32_t socketState) {
  if (socketState == SS_CONNECTED) m_flags |= ST_FLAG_CONNECTED;
  OnConnectionState(m_index, socketState);
  if (OnStateChange) OnStateChange(m_index, socketState);
  if (socketState != SS_IDLE && socketState != SS_ERROR) return;
  const bool lost = (m_flags & ST_FLAG_CONNECTED) != 0 && (m_flags & ST_FLAG_DISCONNECT_ASKED) == 0;
  m_flags = 0;
  if (lost) {
    if (OnDisconnected) OnDisconnected(m_index, this);
  } else if (socketState == SS_ERROR) {
    if (OnConnectFailed) OnConnectFailed(m_index, this);
  }
}
