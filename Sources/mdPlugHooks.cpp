// TPlugHooks: the plug's hooks of the main window, its window messages, stopping and restarting the
// plug, and the status and tray image.
#include "Sources/mdPlugHooks.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "ComClass/csDataPack.h"
#include "Sources/Threads/mdClientSocket.h"
#include "Sources/Threads/mdListenThread.h"
#include "Sources/cfAppComm.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/lkFlowControl.h"
#include "Sources/lkK3vLink.h"
#include "Sources/lkLinkMan.h"
#include "Sources/mdMainWindow.h"
#include "Sources/mdPlugListener.h"
#include "Support/mnMessagesMan.h"
#include "Support/msMessageService.h"
#include "Support/suDebugEventLogger.h"
#include "Support/suWindowMessages.h"

using namespace WindowMessages;

namespace {

constexpr int32_t kProductNameId = 63031;    // "K3V Plug"
constexpr int32_t kVersionFormatId = 28000;  // "%d.%d.%02d%c"

// The tray images.
constexpr int32_t kIconNoPlug = 12;
constexpr int32_t kIconClientDisabled = 9;
constexpr int32_t kIconServerDisabled = 11;
constexpr int32_t kIconClientError = 8;
constexpr int32_t kIconServerError = 10;
constexpr int32_t kIconClientNotListening = 8;
constexpr int32_t kIconClientListening = 4;
constexpr int32_t kIconClientTraffic[3] = {0, 19, 18};  // by activity
constexpr int32_t kIconServerGatewayConnected = 3;
constexpr int32_t kIconServerGatewayTraffic[3] = {0, 17, 16};
constexpr int32_t kIconServerDirectClient = 2;

}  // namespace

TPlugHooks::TPlugHooks() = default;

TPlugHooks::~TPlugHooks() = default;

void TPlugHooks::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) const {
  if (Window() != nullptr) (void)Platform::PostMessage(Window()->Handle(), msg, wParam, lParam);
}

void TPlugHooks::Log(const std::string& text, uint32_t kind) const {
  if (Window() != nullptr && Window()->logger != nullptr) Window()->logger->Log(text, kind);
}

void TPlugHooks::StopAndRestart(int32_t delayMs) const {
  Post(WMS_PLUG_STOP, 0, 0);
  Post(WMS_PLUG_RESTART_TIMER, static_cast<uintptr_t>(delayMs), 0);
}

// ---- Start and stop ----

void TPlugHooks::CreateProjectView() {
  TfmSrvMain* window = Window();
  if (window == nullptr) return;
  TProjectViewHooks::CreateProjectView();
  (void)GetLinkMan();
  window->restartTimer = std::make_unique<Platform::TTimer>();
  window->restartTimer->SetEnabled(false);
  window->restartTimer->OnTimer = [this] { OnRestartTimer(); };
  window->keepAliveTimer = std::make_unique<Platform::TTimer>();
  window->keepAliveTimer->SetEnabled(false);
  window->keepAliveTimer->SetInterval(KEEP_ALIVE_MS);
  window->keepAliveTimer->OnTimer = [this] { OnKeepAliveTimer(); };
}

void TPlugHooks::DestroyProjectView() {
  TProjectViewHooks::DestroyProjectView();
  if (TfmSrvMain* window = Window()) {
    window->restartTimer.reset();
    window->keepAliveTimer.reset();
  }
  FreeLinkMan();
}

int32_t TPlugHooks::OnApplicationStop() {
  // Nothing is rebuilt while the program stops, also not during the stop's own dispatching.
  if (TfmSrvMain* window = Window()) {
    if (window->restartTimer != nullptr) window->restartTimer->SetEnabled(false);
    if (window->keepAliveTimer != nullptr) window->keepAliveTimer->SetEnabled(false);
  }
  StopPlug();
  return 0;
}

void TPlugHooks::StopPlug() {
  TK3VLinkMan* linkMan = GetLinkMan();
  if (linkMan->Processing()) {
    linkMan->DeferStop();  // a link's handler runs: the stop comes once it has returned
    return;
  }
  if (m_stopping) return;
  m_stopping = true;
  TfmSrvMain* window = Window();
  if (window != nullptr && window->keepAliveTimer != nullptr) window->keepAliveTimer->SetEnabled(false);
  IPlugListener* listener = Listener();
  TServerConfig* settings = window != nullptr ? window->SettingsItem() : nullptr;
  if (listener != nullptr && settings != nullptr) {
    // The port goes before the links: no client is left to find a link that is gone.
    listener->DropClientsOfPort(window->ListeningPort(settings));
    Post(WMS_SWITCH_LISTENING, 0, reinterpret_cast<intptr_t>(settings));
    (void)Platform::ProcessMessages();
  }
  FreeLinkMan();
  (void)GetLinkMan();
  Post(WMS_TRAY_REFRESH, 0, 0);
  m_stopping = false;
  if (std::exchange(m_buildAfterStop, false)) Post(WMS_CREATE_NEW_PLUG, 0, 0);
  if (std::exchange(m_checkAfterStop, false)) Post(WMS_PLUG_CHECK_ENABLED, 0, 0);
}

void TPlugHooks::OnRestartTimer() {
  TfmSrvMain* window = Window();
  if (window == nullptr) return;
  window->restartTimer->SetEnabled(false);
  // A plug built meanwhile (an edit's check) is not built a second time beside it.
  if (m_buildPending || !GetLinkMan()->Pairs().empty()) return;
  window->lastError = 0;
  m_buildPending = true;
  Post(WMS_CREATE_NEW_PLUG, 0, 0);
}

void TPlugHooks::OnKeepAliveTimer() {
  // The keep-alive never stops a plug that has no waiting pair yet or no room for one.
  if (GetLinkMan()->KeepAlive() == TK3VLinkMan::TKeepAlive::Failed) StopAndRestart(RESTART_LOST_MS);
}

// ---- Window messages ----

void TPlugHooks::HandlePlugMessage(const TWindowMessage& message, bool& handled) {
  handled = true;
  switch (message.msg) {
    case WMS_CLI_K3V_PACK:
      OnClientPack(reinterpret_cast<MessageStruct*>(message.lParam));
      break;
    case WMS_CREATE_NEW_PLUG:
      OnCreateNewPlug();
      break;
    case WMS_PLUG_ERROR:
      OnPlugError(static_cast<int32_t>(static_cast<uint32_t>(message.wParam)));
      break;
    case WMS_PLUG_RESTART_TIMER:
      if (Window() != nullptr && Window()->restartTimer != nullptr) {
        // Another delay restarts the count; the same delay leaves the running count alone.
        Window()->restartTimer->SetInterval(static_cast<uint32_t>(message.wParam));
        Window()->restartTimer->SetEnabled(true);
      }
      break;
    case WMS_PLUG_CHECK_ENABLED:
      if (m_stopping) {
        m_checkAfterStop = true;  // asked of the plug that the stop leaves
      } else if (const TProjectInfo* project = PlugProject()) {
        // A plug that is built, or about to be, is not built a second time beside it (a project
        // opened again while it runs closed and stopped it first).
        if (project->Record().enabled != 0 && !m_buildPending && GetLinkMan()->Pairs().empty()) {
          // The plug is built now: a restart that was counting goes.
          if (Window() != nullptr && Window()->restartTimer != nullptr)
            Window()->restartTimer->SetEnabled(false);
          m_buildPending = true;
          Post(WMS_CREATE_NEW_PLUG, 0, 0);
        }
      } else {
        Log("Projeto n\xe3o carregado", LogKind::ERRORS);
      }
      break;
    case WMS_PLUG_STOP:
      StopPlug();
      break;
    case WMS_PLUG_ACTIVITY_RESET:
      GetLinkMan()->SetActivity(0);
      break;
    case WMS_CLIENT_DRAINED:
      GetLinkMan()->OnClientDrained(static_cast<uint16_t>(message.wParam));
      break;
    default:
      handled = false;
      TMainWindowHooks::HandlePlugMessage(message, handled);
      break;
  }
}

void TPlugHooks::OnClientPack(MessageStruct* block) {
  if (block == nullptr) return;
  const uint16_t clientId = ClientIdOfParam(block->param);
  TK3VLinkMan* linkMan = GetLinkMan();
  int32_t result = 0;
  bool stop = false;
  if (TK3vLink* link = linkMan->FindLinkByClient(clientId)) {
    linkMan->EnterProcessing();
    result = link->ProcessClientPack(block);
    stop = linkMan->LeaveProcessing();
  }
  // A parked block stays with its link, which gives it back.
  if (result != LK_PARKED) {
    TListenThread* listener = GetAppComm()->listener;
    if (listener == nullptr || listener->FindClient(clientId, 0) == nullptr)
      Log("WMS_CLI_K3V_PACK error = code: -1", LogKind::ERRORS);
    (void)ReturnClientMessage(GetMessagesMan(), block);
  }
  if (stop) StopPlug();
}

void TPlugHooks::OnCreateNewPlug() {
  if (m_stopping) {
    // The links made now would go with the stop: a further waiting pair of the old plug is
    // dropped, the build that the plug waits for (a restart, a check) comes after the stop.
    if (m_buildPending) m_buildAfterStop = true;
    return;
  }
  m_buildPending = false;
  TProjectInfo* project = PlugProject();
  if (project == nullptr) {
    Log("Projeto n\xe3o carregado", LogKind::ERRORS);
    return;
  }
  TK3VLinkMan* linkMan = GetLinkMan();
  const int32_t result = linkMan->createNewPlug(project);
  if (TfmSrvMain* window = Window(); window != nullptr && window->keepAliveTimer != nullptr)
    window->keepAliveTimer->SetEnabled(project->IsServerPlug() && project->ThroughGateway());
  Post(WMS_TRAY_REFRESH, 0, 0);
  if (result == 0) return;
  // A failed build is shown. Without library or with an unknown mode nothing would change by
  // trying again; a further waiting pair of a running server plug just goes (the keep-alive makes
  // another); otherwise the plug restarts.
  const auto& pairs = linkMan->Pairs();
  const bool othersRun =
      pairs.size() > 1 && std::any_of(pairs.begin(), pairs.end() - 1, [](const auto& pair) {
        return !pair->doomed && (pair->targetLink != nullptr || pair->remoteLink != nullptr);
      });
  if (result != LM_CREATE_FAILED && othersRun) {
    linkMan->RemoveLinkPair(pairs.back().get());
    return;
  }
  Post(WMS_PLUG_ERROR, static_cast<uint32_t>(result), 0);
  if (result != LM_CREATE_FAILED) StopAndRestart(RESTART_LOST_MS);
}

void TPlugHooks::OnPlugError(int32_t code) {
  TfmSrvMain* window = Window();
  if (window == nullptr) return;
  // The first error stays shown until it is cleared.
  if (window->lastError == 0 || code == 0) window->lastError = code;
  if (window->logger != nullptr && window->logger->IsKindEnabled(LogKind::ERRORS))
    Log(code <= 0 ? GatewayMessage() : Messages::GetMessageText(code), LogKind::ERRORS);
  Post(WMS_TRAY_REFRESH, 0, 0);
}

// ---- Project ----

void TPlugHooks::OnProjectLoaded() {
  TProjectViewHooks::OnProjectLoaded();
  Post(WMS_TRAY_REFRESH, 0, 0);
  Post(WMS_PLUG_CHECK_ENABLED, 0, 0);
  GetBaseMan()->SetProjectReady(true);
}

void TPlugHooks::OnProjectClosed() {
  // The tunnel of a project ends with it.
  StopPlug();
}

void TPlugHooks::OnProjectReadyChanged() {
  Post(WMS_SIGNAL_SERVER_READY, LISTEN_TARGET_FIRST_PORT, 0);
}

void TPlugHooks::OnTrayUpdateRequest() {
  Post(WMS_TRAY_REFRESH, 0, 0);
}

// ---- Listening port and local connections ----

void TPlugHooks::OnListenPortEvent(uint16_t port, int32_t code) {
  TfmSrvMain* window = Window();
  if (window == nullptr) return;
  const TServerConfig* settings = window->SettingsItem();
  if (code == 0 && settings != nullptr && port != settings->Data().effectiveListenPort) {
    if (window->logger != nullptr && window->logger->IsKindEnabled(LogKind::EVENTS))
      Log("porta de escuta invalida -> " + std::to_string(port), LogKind::ERRORS);
    code = -1;
  }
  if (code == 0) return;
  StopAndRestart(RESTART_LOST_MS);
  (void)window->ShowStatusError(code);
}

void TPlugHooks::OnClientConnected(uint32_t clientId) {
  TfmSrvMain* window = Window();
  if (window == nullptr) return;
  window->lastError = 0;
  const int32_t result = GetLinkMan()->onNewClient(clientId);
  if (result != 0) {
    window->lastError = result;
    StopAndRestart(RESTART_LOST_MS);
  }
  Post(WMS_TRAY_REFRESH, 0, 0);
}

void TPlugHooks::OnClientDisconnected(uint32_t clientId) {
  ClientGone(clientId);
}

void TPlugHooks::OnClientRemoved(uint32_t clientId) {
  // A connection removed without its close (it stayed silent too long) ends its tunnel as well.
  ClientGone(clientId);
}

void TPlugHooks::ClientGone(uint32_t clientId) {
  // Only the connection bound to a link restarts the plug: another one (refused, or of a port
  // without tunnel) just goes.
  if (!GetLinkMan()->ReleaseClient(static_cast<uint16_t>(clientId))) {
    Post(WMS_TRAY_REFRESH, 0, 0);
    return;
  }
  if (Window() != nullptr && Window()->logger != nullptr && Window()->logger->IsKindEnabled(LogKind::EVENTS))
    Log("plug reinicializado por desconex\xe3o do cliente remoto", LogKind::ERRORS);
  StopAndRestart(RESTART_CLIENT_CLOSED_MS);
  Post(WMS_TRAY_REFRESH, 0, 0);
}

int32_t TPlugHooks::OnTransportLoaded(int32_t result) {
  if (result != 0) (void)Messages::ShowMessageById(result);
  return result;
}

int32_t TPlugHooks::OnTransportUnloaded(int32_t result) {
  if (result != 0) (void)Messages::ShowMessageById(result);
  return result;
}

void TPlugHooks::OnServerConnectionReady(void*, int32_t& result) {
  result = 0;
}

// ---- Status and tray ----

void TPlugHooks::UpdateStatusText(const std::optional<std::string>&) {
  TfmSrvMain* window = Window();
  if (window == nullptr) return;
  char version[32];
  std::snprintf(version, sizeof version, Messages::GetMessageText(kVersionFormatId).c_str(), 1, 2, 5, ' ');
  const std::string product = Messages::GetMessageText(kProductNameId);
  std::string status = product;
  if (const TProjectInfo* project = PlugProject()) {
    const TProjectInfo::ProjectRecord& record = project->Record();
    const std::string head = product + " V" + version;
    if (record.plugMode == 0 && record.accessResource == 1) {
      status = head + " - [Client] - K3V";
    } else if (record.plugMode == 0 && record.accessResource == 0) {
      status = head + " - [Client] - Port:" + std::to_string(record.clientListenPort);
    } else if (record.plugMode == 1 && record.accessResource == 1) {
      status = head + " - [Server] - K3V";
    } else if (record.plugMode == 1 && record.accessResource == 0) {
      status = head + " - [Server] - Port:" + std::to_string(record.serverPortForDc);
    }
  }
  if (window->lastError < 0) {
    status = GatewayMessage();
  } else if (window->lastError > 0) {
    status = Messages::GetMessageText(window->lastError);
  }
  if (status == m_statusText) return;  // nothing changed: nothing to draw
  m_statusText = status;
  if (window->trayIcon != nullptr) window->trayIcon->SetTrayTip(status);
  window->Form().SetCaption(status);
  window->Form().SetApplicationTitle(product);
}

void TPlugHooks::SelectPlugTrayIcon(bool& handled) {
  handled = true;
  if (TK3VLinkMan* linkMan = CurrentLinkMan()) linkMan->TrayRefreshed();
  UpdateStatusText(std::nullopt);
  if (Window() != nullptr && Window()->trayIcon != nullptr)
    Window()->trayIcon->SetIconIndex(SelectIconIndex());
}

int32_t TPlugHooks::SelectIconIndex() const {
  const TProjectInfo* project = PlugProject();
  const IPlugListener* listener = Window() != nullptr ? Window()->Listener() : nullptr;
  if (project == nullptr || listener == nullptr) return kIconNoPlug;
  const TProjectInfo::ProjectRecord& record = project->Record();
  if (record.plugMode != 0 && record.plugMode != 1) return kIconNoPlug;
  const bool client = record.plugMode == 0;
  if (record.enabled == 0) return client ? kIconClientDisabled : kIconServerDisabled;
  if (Window()->lastError != 0) return client ? kIconClientError : kIconServerError;
  const TK3VLinkMan* linkMan = CurrentLinkMan();
  const bool connected = linkMan != nullptr && linkMan->AnyLinkConnected();
  const int32_t activity = linkMan != nullptr ? linkMan->Activity() : 0;
  if (client) {
    if (listener->PortStates().empty()) return kIconClientNotListening;
    if (connected && activity != 0) return kIconClientTraffic[activity];
    return kIconClientListening + (listener->TotalClientCount() > 0 ? 1 : 0) + (connected ? 2 : 0);
  }
  int32_t index = connected ? 1 : 0;
  if (record.accessResource == 1) {
    if (connected && activity != 0) return kIconServerGatewayTraffic[activity];
    index = connected ? kIconServerGatewayConnected : 0;
  } else if (record.accessResource == 0) {
    if (listener->TotalClientCount() > 0) index = kIconServerDirectClient;
  }
  return index;
}
