// TPlugHooks: the transport library's binding in the plug: the library loaded once at start, the
// server-links list that the links borrow their connection records from, and every library message
// handed to the link that owns its transport (window messages 54552 to 54558).
#include <cstring>
#include <memory>

#include "ComClass/DLLInterface/Sources/csServerTransport.h"
#include "ComClass/DLLInterface/Sources/csServerTransportManager.h"
#include "SharedSrc/rlxPack.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfServerLinks.h"
#include "Sources/lkK3vLink.h"
#include "Sources/lkLinkMan.h"
#include "Sources/mdMainWindow.h"
#include "Sources/mdPlugHooks.h"
#include "Support/msMessageService.h"
#include "Support/suDataFolders.h"
#include "Support/suDebugEventLogger.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemFile.h"
#include "Support/xiItemRegistry.h"

using namespace WindowMessages;

namespace {

// The string id whose text names the default list; LoadServerLinksFile does not use it.
constexpr int32_t kServerLinksNameId = 30056;  // "Servidores"
// The one nonzero result of ConnectServer for which the WMS_SERVER_CONNECT case shows no message.
constexpr int32_t kConnectBeingProcessed = 20009;

// Finds the list by its type, not by name or id, and gives the first match. Null settings skip the
// loop and give null, so callers need no test of their own.
TServerLinks* ServerLinksChild(TServerConfig* settings) {
  for (int index = 0; settings != nullptr && index < settings->ChildCount(); ++index) {
    if (auto* links = dynamic_cast<TServerLinks*>(settings->ChildAt(index))) return links;
  }
  return nullptr;
}

// An empty list gives 0, which LoadTransport then stores as the current link.
uint32_t FirstChildId(const TServerLinks& links) {
  const TCustomXItem* first = links.ChildAt(0);
  return first != nullptr ? first->Id() : 0;
}

}  // namespace

// True says that the message was one of the transport's, whatever came of it: the outcome of the
// work goes to the handlers and never to the caller.
bool TPlugHooks::HandleTransportMessage(const TWindowMessage& message) {
  switch (message.msg) {
    case WMS_TRANSPORT_LOAD:
      (void)OnTransportLoaded(LoadTransport());
      return true;
    case WMS_TRANSPORT_UNLOAD:
      (void)OnTransportUnloaded(UnloadTransport());
      return true;
    case WM_COM_SERVER_CALLBACK:
      OnServerCallback(message.wParam, message.lParam);
      return true;
    case WMS_SERVER_CONNECT_RESULT:
      // The result code travels in an unsigned wParam: the casts keep its low 32 bits and restore
      // the sign, so 0xFFFFFFFF arrives as -1.
      OnServerConnectResult(static_cast<int32_t>(static_cast<uint32_t>(message.wParam)),
                            static_cast<uintptr_t>(message.lParam));
      return true;
    case WMS_SERVER_CONNECT:
      if (const int32_t result = ConnectServer(message.wParam != 0);
          result != 0 && result != kConnectBeingProcessed)
        (void)Messages::ShowMessageById(result);
      return true;
    case WMS_SERVER_CONNECT_REQUEST:
      // Only posts. The work is done when WMS_SERVER_CONNECT comes back to this switch, where
      // wParam 1 gives ConnectServer(true) and the 0 of the disconnect request gives
      // ConnectServer(false).
      Post(WMS_SERVER_CONNECT, 1, 0);
      return true;
    case WMS_SERVER_DISCONNECT_REQUEST:
      Post(WMS_SERVER_CONNECT, 0, 0);
      return true;
    default:
      return false;
  }
}

void TPlugHooks::OnServerCallback(uintptr_t wParam, intptr_t lParam) {
  TServerTransportManager* manager = GetTransportManager();
  auto* message = reinterpret_cast<MessageStruct*>(lParam);
  // What the log says of the message is taken before: it is back in the library afterwards.
  int32_t command = 0;
  // One byte longer than the pack's name and zeroed, so the copy stays terminated even when the
  // name fills its whole field.
  char name[PACK_NAME_SIZE + 1] = {};
  if (message != nullptr && manager->IsLoaded()) {
    command = PackOf(message)->command;
    std::memcpy(name, PackOf(message)->name, PACK_NAME_SIZE);
  }
  TK3VLinkMan* linkMan = GetLinkMan();
  // EnterProcessing and LeaveProcessing must stay paired around the library's call. A stop that
  // LeaveProcessing asks for is only remembered here and carried out as the last step, after the
  // log lines that still use the window's logger.
  linkMan->EnterProcessing();
  const int32_t result = manager->ProcessCallbackMessage(wParam, lParam);
  const bool stop = linkMan->LeaveProcessing();
  TDebugEventLogger* logger = Window() != nullptr ? Window()->logger : nullptr;
  if (result != 0 && logger != nullptr) {
    if (result == STM_MESSAGE_NOT_PROCESSED) {
      logger->LogChars("Canal cliente removido. Mensagem abortada e liberada", LogKind::WARNING);
    } else if (command == sctRemoteCommand) {
      logger->Log("[WM_COM_SERVER_CALLBACK] -> " + PrintableText(name) + " n\xe3o processado", LogKind::ALL);
    } else {
      logger->LogPrefixedMessageId(
          std::string("[WM_COM_SERVER_CALLBACK] -> ") + CommandKindName(command) + " n\xe3o processado ",
          result, LogKind::ALL);
    }
  }
  if (stop) StopPlug();
}

void TPlugHooks::OnServerConnectResult(int32_t result, uintptr_t tag) {
  // A zero result goes to OnServerConnectionReady and is tested again after it; only a nonzero one
  // reaches the log line below.
  if (result == 0) {
    OnServerConnectionReady(nullptr, result);
    if (result == 0) return;
  }
  // The host and port come from the link, so a tag without a transport, or a transport without a
  // link, logs nothing.
  const TServerTransport* transport = GetTransportManager()->TransportByTag(tag);
  if (transport == nullptr || transport->Link() == nullptr) return;
  const ServerConnectionStruct& record = transport->Link()->Connection();
  // The host is cut at 127 characters: with 21 for the opening words, 12 for colon and port and 4
  // for the arrow that is at most 164, which leaves 235 for the message text before snprintf cuts
  // it.
  char text[400];
  std::snprintf(text, sizeof text, "Conex\xe3o com servidor %.127s:%d -> %s", record.host_name,
                record.portNumber, Messages::GetMessageText(result).c_str());
  Log(text, LogKind::ALL);
}

// The old list goes first, so the settings never hold two. The new one is published only when the
// binding and the reading or saving gave 0; every later failure ends in the common cleanup at the
// bottom.
int32_t TPlugHooks::LoadTransport() {
  TfmSrvMain* window = Window();
  TServerConfig* settings = window != nullptr ? window->SettingsItem() : nullptr;
  if (settings == nullptr) return ERR_NO_SERVER_ITEM;
  DeleteServerLinksItem();
  TServerTransportManager* manager = GetTransportManager();
  int32_t version = 0;
  // The load also makes the library's own messages manager.
  int32_t result =
      manager->LoadTransportLibrary(ProgramTransportLibraryPath(), WM_COM_SERVER_CALLBACK, version);
  ServerConfigStruct& data = settings->Data();
  if (result == 0) {
    data.libraryInterfaceVersion = version;
    std::string folder;
    std::string path;
    std::unique_ptr<TServerLinks> links;
    if (Support::GetRegistryDirectory()->AppDataFolder(true, folder) == 0 &&
        ServerLinksFilePath(folder, data.serverAccessFileName, path) == 0) {
      int error = 0;
      links = LoadServerLinksFile(path, error);
    }
    if (links == nullptr) {
      // Read nothing: the default list, saved at once.
      links = CreateDefaultServerLinks();
      data.currentServerLink = FirstChildId(*links);
      // Without a path there is nowhere to save, which counts as a failed save: the default list
      // is then destroyed with its unique_ptr and never reaches the settings.
      result = path.empty() ? XI_FILE_ACCESS_FAIL
                            : SaveServerLinksFile(links.get(), path, SERVER_LINKS_CLASS_NAME_ID,
                                                  SERVER_LINKS_APP_VERSION);
    }
    if (result == 0) {
      // Ownership passes from the unique_ptr to the settings. The pointers set below are plain
      // copies, which DeleteServerLinksItem has to clear before the list is deleted.
      TServerLinks* list = links.release();
      settings->AddChild(list);  // shown in the settings' tree
      // The stored id is kept while some item bears it; otherwise the first link becomes the
      // current one.
      if (FindItemById(data.currentServerLink) == nullptr) data.currentServerLink = FirstChildId(*list);
      data.serverLinks = list;
      window->serverLinksItem = list;
      manager->SetServerLinksItem(list);
    }
  }
  if (result != 0) {
    // Nothing calls into a library that could not be bound: the plug goes on without links.
    DeleteServerLinksItem();
    // Must follow DeleteServerLinksItem, which still asks the manager which list it holds.
    FreeTransportManager();
  }
  return result;
}

int32_t TPlugHooks::UnloadTransport() {
  DeleteServerLinksItem();
  if (TfmSrvMain* window = Window(); window != nullptr && window->SettingsItem() != nullptr)
    window->SettingsItem()->Data().serverText = "?";
  // The plug has no current server transport: the library stays loaded.
  return 0;
}

// The 0 lets the WMS_SERVER_CONNECT case end without a message, for connecting and disconnecting
// alike.
int32_t TPlugHooks::ConnectServer(bool) {
  return 0;  // no current server transport
}

void TPlugHooks::DeleteServerLinksItem() {
  TfmSrvMain* window = Window();
  TServerConfig* settings = window != nullptr ? window->SettingsItem() : nullptr;
  TServerLinks* links = ServerLinksChild(settings);
  if (links == nullptr) return;
  // Every pointer to the list is cleared before DeleteChild, and only when it is this list. The
  // window needs no further test: a list was found, so there were settings, and these came from
  // the window.
  if (GetTransportManager()->ServerLinksItem() == links) GetTransportManager()->SetServerLinksItem(nullptr);
  if (settings->Data().serverLinks == links) settings->Data().serverLinks = nullptr;
  if (window->serverLinksItem == links) window->serverLinksItem = nullptr;
  (void)settings->DeleteChild(links);
}

std::unique_ptr<TServerLinks> TPlugHooks::CreateDefaultServerLinks() {
  auto links = std::make_unique<TServerLinks>(Messages::GetMessageText(kServerLinksNameId),
                                              SERVER_LINKS_DEFAULT_GROUP);
  // A link that cannot be created is passed over: the list is then shorter, and FirstChildId copes
  // even with an empty one.
  for (int32_t count = 0; count < DEFAULT_SERVER_LINKS; ++count)
    (void)links->CreateChildAuto(ITEM_TYPE_SERVER_LINK, SERVER_LINKS_DEFAULT_GROUP);
  return links;
}
