#include "Sources/mdRemoteFunctions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ComClass/csDataPack.h"
#include "ComClass/csMarshall.h"
#include "ComClass/csRemoteCommands.h"
#include "Platform/pfFileErrors.h"
#include "Platform/pfFiles.h"
#include "Platform/pfFolders.h"
#include "Platform/pfMessageQueue.h"
#include "SharedSrc/rlxPack.h"
#include "Sources/Threads/mdClientSocket.h"
#include "Sources/Threads/mdListenThread.h"
#include "Sources/cfAppComm.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfServerConfig.h"
#include "Support/mnMessagesMan.h"
#include "Support/suDataFolders.h"
#include "Support/suWindowMessages.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemId.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiItemXml.h"

using namespace WindowMessages;

namespace {

// Set by every function as it starts, so that the dispatch knows whether one took the block.
bool g_functionRan = false;

struct TExtBufferFree {
  void operator()(uint8_t* buffer) const noexcept { FreeExtBuffer(buffer); }
};
using TExtBuffer = std::unique_ptr<uint8_t, TExtBufferFree>;

Platform::HWND MainWindow() {
  return GetBaseMan()->MainWindow();
}

void PostToMainWindow(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) {
  (void)Platform::PostMessage(MainWindow(), msg, wParam, lParam);
}

// Reads the request's arguments from its parameter block with read(Unmarshall&): 0, or the code
// of the value that could not be read.
template <class Read>
int32_t ReadArguments(TAppComm& context, const TCustomRemoteCommand& table, Read read) {
  context.reader->SetBuffer(table.CurrentParams(), table.ParamSize());
  try {
    read(*context.reader);
    return 0;
  } catch (const MarshallException& e) {
    return e.Code();
  }
}

// The connection that sent the request: by the client id that the block carries, on the port
// being listened on (the one opened, whatever the settings say now).
TClientConnection* RequestConnection(const TAppComm* context, const MessageStruct& message) {
  TListenThread* listener = context != nullptr ? context->listener : nullptr;
  if (listener == nullptr) return nullptr;
  const auto* settings = dynamic_cast<const TServerConfig*>(
      FindItemById(GetBaseMan()->FindItemIdByType(ITEM_TYPE_SERVER_CONFIG)));
  if (settings == nullptr) return nullptr;
  uint16_t port = listener->ListenPort();
  if (port == 0) port = static_cast<uint16_t>(settings->Data().effectiveListenPort);
  return listener->FindClient(ClientIdOfParam(message.param), port);
}

// --- Folders and paths

// A relative name whose parts are none of them "..".
bool IsRelativeNameWithoutParent(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  for (size_t start = 0;;) {
    const size_t end = name.find('/', start);
    if (name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..")
      return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// The real path of folder + name, when it lies below folder once every link is resolved: 0 and
// real. An existing file is resolved whole; with mayBeNew a missing one is the real path of the
// folder that is to hold it followed by the last part. RF_OUTSIDE_FOLDERS for a name that is
// absolute or holds "..", or that leads out of the folder; else the resolution's system code
// (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when something is missing).
int32_t ResolveInsideFolder(const std::string& folder, const std::string& name, bool mayBeNew,
                            std::string& real) {
  if (!IsRelativeNameWithoutParent(name)) return RF_OUTSIDE_FOLDERS;
  std::string base;
  if (const int32_t code = Platform::ExpandFullPath(folder, base); code != 0) return code;
  if (base.back() != '/') base += '/';
  const std::string path = (folder.back() == '/' ? folder : folder + '/') + name;
  int32_t code = Platform::ExpandFullPath(path, real);
  if (code == Platform::ERROR_FILE_NOT_FOUND && mayBeNew) {
    const size_t slash = path.rfind('/');
    const std::string last = path.substr(slash + 1);
    std::string holder;
    code = last.empty() ? Platform::ERROR_PATH_NOT_FOUND
                        : Platform::ExpandFullPath(path.substr(0, slash), holder);
    if (code == 0) real = (holder.back() == '/' ? holder : holder + '/') + last;
  }
  if (code != 0) return code;
  return real.size() > base.size() && real.compare(0, base.size(), base) == 0 ? 0 : RF_OUTSIDE_FOLDERS;
}

// The folder of a "#" prefix letter: 0, -1 for a letter that names none, or the folder's code.
int32_t PrefixFolder(char letter, std::string& folder) {
  const Support::TRegistryDirectory* directory = Support::GetRegistryDirectory();
  switch (letter) {
    case 'A':
      return directory->AppDataFolder(false, folder);
    case 'B':
      folder = directory->ExeFolder();
      return folder.empty() ? Support::ERR_INVALID_INSTALL_DIR : 0;
    case 'U':
      return directory->UserDataFolder(false, folder);
    default:
      return -1;
  }
}

int32_t ReadRemoteFile(const std::string& folderText, const std::string& name, std::string& bytes) {
  if (folderText.empty()) return -1;
  // Only the plug's own folders are offered, by their prefixes.
  if (folderText.front() != '#') return RF_OUTSIDE_FOLDERS;
  std::string folder;
  if (const int32_t code = PrefixFolder(folderText.size() > 1 ? folderText[1] : '\0', folder); code != 0)
    return code;
  if (name.empty()) return RF_FILE_NOT_FOUND;
  std::string real;
  int32_t code = ResolveInsideFolder(folder, name, false, real);
  if (code == RF_OUTSIDE_FOLDERS) return code;
  if (code == Platform::ERROR_FILE_NOT_FOUND || code == Platform::ERROR_PATH_NOT_FOUND)
    return RF_FILE_NOT_FOUND;
  if (code != 0) return RF_READ_FAILED;
  // A pack announces at most MAX_EXT_LENGTH bytes: a larger file could not travel.
  code = Platform::ReadWholeFile(real, bytes, static_cast<size_t>(MAX_EXT_LENGTH));
  if (code == Platform::ERROR_NOT_ENOUGH_MEMORY) return RF_NO_MEMORY;
  if (code == Platform::ERROR_FILE_NOT_FOUND) return RF_FILE_NOT_FOUND;
  if (code != 0) return RF_READ_FAILED;
  return bytes.empty() ? RF_INVALID_FILE : 0;
}

int32_t WriteRemoteFile(const std::string& name, std::string_view data) {
  if (name.empty()) return RF_CREATE_FAILED;
  std::string folder;
  if (const int32_t code = Support::GetRegistryDirectory()->AppDataFolder(false, folder); code != 0)
    return code;
  std::string real;
  int32_t code = ResolveInsideFolder(folder, name, true, real);
  if (code == RF_OUTSIDE_FOLDERS) return code;
  if (code != 0) return RF_CREATE_FAILED;
  // The file is replaced whole: a reader sees the old one or the new one, never a part.
  code = Platform::ReplaceFile(real, data);
  if (code == 0) return 0;
  return code == Platform::ERROR_DISK_FULL || code == Platform::ERROR_GEN_FAILURE ? RF_WRITE_FAILED
                                                                                  : RF_CREATE_FAILED;
}

// --- Items

bool IsTopItem(uint32_t id) {
  const std::vector<uint32_t>& top = GetBaseMan()->TopItems();
  return id != 0 && std::find(top.begin(), top.end(), id) != top.end();
}

// Whether the item belongs to a tree that the project manager keeps (a top item's).
bool InProjectManagerTree(const TCustomXItem& item) {
  const TCustomXItem* root = &item;
  while (root->Parent() != nullptr) root = root->Parent();
  return IsTopItem(root->Id());
}

void MoveChildTo(TCustomXItem& parent, TCustomXItem& child, int index) {
  if (parent.Sorted() || index < 0) return;
  const int at = parent.IndexOfChildById(child.Id());
  if (at > index) (void)parent.MoveChild(&child, index - at);
}

// The fresh item takes the old one's place among its siblings; a refusal puts the old one back.
int32_t PutInPlaceOfChild(TCustomXItem& parent, TCustomXItem& old, TCustomXItem& fresh) {
  const int index = parent.IndexOfChildById(old.Id());
  // The old item leaves first: the new one usually bears its name.
  old.UnlinkFromParent();
  const int code = parent.AddChildChecked(&fresh);
  TCustomXItem& placed = code == 0 ? fresh : old;
  if (code != 0) parent.AddChild(&old);
  MoveChildTo(parent, placed, index);
  return code;
}

// Replaces old by the first item of the document (its items get the id group): 0, or the code that
// kept everything as it was.
int32_t ReplaceItem(TCustomXItem* old, const uint8_t* text, int32_t length, int32_t group) {
  if (old == nullptr || !InProjectManagerTree(*old)) return XI_INVALID_ITEM;
  // The old item is destroyed: it must allow that.
  if (old->CheckDeletable() != 0) return BM_ITEM_NOT_DELETABLE;
  TBaseMan* manager = GetBaseMan();
  TItemList made;
  if (const int code = manager->ImportItemsXml(reinterpret_cast<const char*>(text), length, group, made);
      code != 0)
    return code;
  if (made.empty()) return XI_ITEM_NOT_FOUND;
  TCustomXItem* fresh = made.front();
  // Only the first item takes a place; the others would belong to nothing.
  for (size_t i = 1; i < made.size(); ++i) delete made[i];
  int32_t result = 0;
  if (TCustomXItem* parent = old->Parent(); parent != nullptr) {
    result = PutInPlaceOfChild(*parent, *old, *fresh);
  } else if (fresh->Id() == 0 || !manager->ReplaceTopItem(old->Id(), fresh->Id())) {
    result = XI_INVALID_ITEM;  // a top item the manager could never find again
  }
  if (result != 0) {
    delete fresh;
    return result;
  }
  delete old;
  return 0;
}

// Answers with the document of the item (with its subtree unless shallow); XI_INVALID_ITEM_TYPE
// without item or document.
int32_t AnswerItemXml(TAppComm& context, MessageStruct* message, TCustomXItem* item, bool shallow) {
  int length = 0;
  std::unique_ptr<char[]> text;
  if (item != nullptr) text = GetBaseMan()->ExportItemsXml(TItemList{item}, length, shallow);
  if (text == nullptr) return SendRemoteReply(&context, message, XI_INVALID_ITEM_TYPE, {});
  return SendRemoteReply(&context, message, 0, std::string_view(text.get(), static_cast<size_t>(length)));
}

// --- The functions

MessageStruct* Request(const TCustomRemoteCommand& table) {
  return static_cast<MessageStruct*>(table.CurrentMessage());
}

// A request refused before it was answered: given back without an answer; code is the result.
int32_t Unanswered(TAppComm& context, MessageStruct* message, int32_t code) {
  (void)ReleaseToClientPlug(&context, message);
  return code;
}

int32_t GetRemoteFile(TAppComm& context, TCustomRemoteCommand& table) {
  MessageStruct* message = Request(table);
  std::string folder, name;
  if (const int32_t code = ReadArguments(context, table,
                                         [&](Unmarshall& args) {
                                           args.GetStringDup(folder);
                                           args.GetStringDup(name);
                                         });
      code != 0)
    return Unanswered(context, message, code);
  std::string bytes;
  const int32_t result = ReadRemoteFile(folder, name, bytes);
  return SendRemoteReply(&context, message, result,
                         result == 0 ? std::string_view(bytes) : std::string_view());
}

int32_t SetRemoteFile(TAppComm& context, TCustomRemoteCommand& table) {
  MessageStruct* message = Request(table);
  std::string name;
  if (const int32_t code = ReadArguments(context, table, [&](Unmarshall& args) { args.GetStringDup(name); });
      code != 0)
    return Unanswered(context, message, code);
  int32_t length = 0;
  const TExtBuffer data(table.TakeExtData(length));
  const std::string_view bytes(reinterpret_cast<const char*>(data.get()), data != nullptr ? length : 0);
  return SendRemoteReply(&context, message, WriteRemoteFile(name, bytes), {});
}

int32_t GetRemoteItemByType(TAppComm& context, TCustomRemoteCommand& table) {
  MessageStruct* message = Request(table);
  int32_t type = 0;
  if (const int32_t code = ReadArguments(context, table, [&](Unmarshall& args) { args.GetInt(type); });
      code != 0)
    return Unanswered(context, message, code);
  if (type >= RF_ITEM_TYPE_LIMIT) return Unanswered(context, message, XI_INVALID_ITEM_TYPE);
  return AnswerItemXml(context, message, FindItemById(GetBaseMan()->FindItemIdByType(type)), false);
}

int32_t GetRemoteItemByPath(TAppComm& context, TCustomRemoteCommand& table) {
  MessageStruct* message = Request(table);
  std::string path;
  int32_t flag = 0;
  if (const int32_t code = ReadArguments(context, table,
                                         [&](Unmarshall& args) {
                                           args.GetStringDup(path);
                                           args.GetInt(flag);
                                         });
      code != 0)
    return Unanswered(context, message, code);
  return AnswerItemXml(context, message, GetBaseMan()->FindProjectItemByPath(path), flag != 0);
}

enum class TItemKey { Type, Path, Id };

// The three replacing functions: the item named by the first argument is replaced by the item of
// the request's document.
int32_t SetRemoteItem(TAppComm& context, TCustomRemoteCommand& table, TItemKey key) {
  MessageStruct* message = Request(table);
  int32_t length = 0;
  const TExtBuffer text(table.TakeExtData(length));
  TBaseMan* manager = GetBaseMan();
  TCustomXItem* old = nullptr;
  int32_t group = 0;
  const int32_t code = ReadArguments(context, table, [&](Unmarshall& args) {
    if (key == TItemKey::Type) {
      int32_t type = 0;
      args.GetInt(type);
      old = FindItemById(manager->FindItemIdByType(type));
    } else if (key == TItemKey::Path) {
      std::string path;
      args.GetStringDup(path);
      old = manager->FindProjectItemByPath(path);
    } else {
      uint32_t id = 0;
      args.GetUnsigned(id);
      old = FindItemById(id);
    }
    args.GetInt(group);
  });
  if (code != 0) return Unanswered(context, message, code);
  const int32_t result = ReplaceItem(old, text.get(), text != nullptr ? length : 0, group);
  return SendRemoteReply(&context, message, result, {});
}

int32_t SetRemoteItemByType(TAppComm& context, TCustomRemoteCommand& table) {
  return SetRemoteItem(context, table, TItemKey::Type);
}

int32_t SetRemoteItemByPath(TAppComm& context, TCustomRemoteCommand& table) {
  return SetRemoteItem(context, table, TItemKey::Path);
}

int32_t SetRemoteItemById(TAppComm& context, TCustomRemoteCommand& table) {
  return SetRemoteItem(context, table, TItemKey::Id);
}

int32_t NotifyItemFieldChange(TAppComm& context, TCustomRemoteCommand& table) {
  MessageStruct* message = Request(table);
  int32_t id = 0;
  std::string text;
  int32_t result = ReadArguments(context, table, [&](Unmarshall& args) {
    args.GetInt(id);
    args.GetStringDup(text);
  });
  if (result == 0) {
    const uint32_t itemId = ItemIdFromInt32(id);
    int fieldId = 0;
    result = SetItemFieldFromText(&context, itemId, text.c_str(), fieldId);
    if (result == 0) {
      // The window sends the text to the monitor clients and frees it.
      if (auto* copy = static_cast<char*>(std::malloc(text.size() + 1)); copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
        if (!Platform::PostMessage(MainWindow(), WMS_MONITOR_UPDATE, ItemIdToWParam(itemId),
                                   reinterpret_cast<Platform::LPARAM>(copy)))
          std::free(copy);
      }
    }
    if (result == 0 || result == AC_NOT_IMPLEMENTED)
      PostToMainWindow(WMS_ITEM_FIELD_CHANGED, static_cast<Platform::WPARAM>(fieldId),
                       ItemIdToLParam(itemId));
  }
  const int32_t released = ReleaseToClientPlug(&context, message);
  return result != 0 ? result : released;
}

// 'O': a project below the user data folder, opened (or made) by the main window.
int32_t OpenProjectOfClient(TAppComm& context, Platform::WPARAM client, const std::string& name) {
  const Support::TRegistryDirectory* directory = Support::GetRegistryDirectory();
  std::string folder;
  if (const int32_t code = directory->UserDataFolder(false, folder); code != 0) return code;
  std::string real;
  const int32_t code = ResolveInsideFolder(folder, name, true, real);
  if (code == RF_OUTSIDE_FOLDERS) return code;
  if (code != 0) return XI_FILE_NOT_FOUND;
  std::string path;
  (void)directory->MakeAbsolutePath(name, path);
  if (!context.SetPath(path)) return -1;
  PostToMainWindow(WMS_PROJECT_OPEN, client, reinterpret_cast<Platform::LPARAM>(context.pathBuffer));
  return 0;
}

int32_t RunMonitorCommand(TAppComm& context, const MessageStruct& message, int32_t letter, int32_t first,
                          int32_t second, const std::string& text) {
  const auto client = static_cast<Platform::WPARAM>(ClientIdOfParam(message.param));
  const auto firstW = static_cast<Platform::WPARAM>(first);
  const auto secondL = static_cast<Platform::LPARAM>(second);
  switch (letter) {
    case 'A':
    case 'E':
    case 'N':
    case 'X':
      return 0;
    case 'D':
      PostToMainWindow(WMS_DELETE_ITEM, firstW, secondL);
      return 0;
    case 'I':
      PostToMainWindow(WMS_CREATE_CHILD_ITEM, firstW, secondL);
      return 0;
    case 'M':
      PostToMainWindow(WMS_ADD_MONITOR_CLIENT, client, 0);
      (void)Platform::ProcessMessages();
      return 0;
    case 'O':
      return OpenProjectOfClient(context, client, text);
    case 'P':
      PostToMainWindow(WMS_REPORT_LOADED_PROJECT, client, static_cast<Platform::LPARAM>(first));
      return 0;
    case 'S':
      PostToMainWindow(WMS_PROJECT_SAVE, 1, static_cast<Platform::LPARAM>(client));
      return 0;
    case 'T':
      PostToMainWindow(WMS_RESET_LISTEN_CLIENTS, firstW, secondL);
      return 0;
    case 'R':
    case 'U':
      PostToMainWindow(WMS_REFRESH_REMOTE_ITEM, client, secondL);
      return 0;
    default:
      return -1;
  }
}

int32_t ProccessMonitorCommand(TAppComm& context, TCustomRemoteCommand& table) {
  MessageStruct* message = Request(table);
  int32_t letter = 0, first = 0, second = 0;
  std::string text;
  int32_t result = ReadArguments(context, table, [&](Unmarshall& args) {
    args.GetInt(letter);
    args.GetInt(first);
    args.GetInt(second);
    args.GetStringDup(text);
  });
  if (result == 0) result = RunMonitorCommand(context, *message, letter, first, second, text);
  const int32_t released = ReleaseToClientPlug(&context, message);
  return result != 0 ? result : released;
}

// The table's callback of a function.
template <int32_t (*Function)(TAppComm&, TCustomRemoteCommand&)>
int32_t Served(void* context, TCustomRemoteCommand* table) noexcept {
  g_functionRan = true;
  return Function(*static_cast<TAppComm*>(context), *table);
}

struct TFunctionRow {
  const char* name;
  RPCCallback callback;
};

constexpr TFunctionRow kFunctions[] = {
    {MAIN_REMOTE_FUNCTIONS[0], Served<GetRemoteFile>},
    {MAIN_REMOTE_FUNCTIONS[1], Served<SetRemoteFile>},
    {MAIN_REMOTE_FUNCTIONS[2], Served<GetRemoteItemByType>},
    {MAIN_REMOTE_FUNCTIONS[3], Served<GetRemoteItemByPath>},
    {MAIN_REMOTE_FUNCTIONS[4], Served<SetRemoteItemByType>},
    {MAIN_REMOTE_FUNCTIONS[5], Served<SetRemoteItemByPath>},
    {MAIN_REMOTE_FUNCTIONS[6], Served<SetRemoteItemById>},
    {MAIN_REMOTE_FUNCTIONS[7], Served<NotifyItemFieldChange>},
    {MAIN_REMOTE_FUNCTIONS[8], Served<ProccessMonitorCommand>},
};
static_assert(std::size(kFunctions) == std::size(MAIN_REMOTE_FUNCTIONS));

}  // namespace

int32_t RegisterMainRemoteFunctions(TCustomRemoteCommand& table, TAppComm* context) {
  for (const TFunctionRow& row : kFunctions)
    if (const int32_t code = table.RegisterFunction(row.name, row.callback, context); code != 0) return code;
  return 0;
}

int32_t ServeRemoteCommand(TCustomRemoteCommand* table, MessageStruct* message) {
  if (message == nullptr) return ERR_COMMAND_NOT_PROCESSED;
  DataPack* pack = PackOf(message);
  // A function may dispatch messages, and so serve another request, while it runs.
  const bool outer = std::exchange(g_functionRan, false);
  int32_t code = ERR_COMMAND_NOT_PROCESSED;
  if (table != nullptr && pack->command == sctRemoteCommand)
    code = table->ExecuteRemoteCommand(*pack, message, {&message->ext_buf, &message->ext_len});
  if (!std::exchange(g_functionRan, outer)) {
    (void)ReleaseToClientPlug(GetAppComm(), message);
    return ERR_COMMAND_NOT_PROCESSED;
  }
  return code;
}

int32_t SendRemoteReply(TAppComm* context, MessageStruct* message, int32_t result, std::string_view data) {
  if (message == nullptr) return 0;
  uint8_t* buffer = nullptr;
  if (!data.empty()) {
    if (data.size() <= static_cast<size_t>(MAX_EXT_LENGTH))
      buffer = AllocExtBuffer(static_cast<uint32_t>(data.size()));
    if (buffer == nullptr) {
      result = RF_NO_MEMORY;
    } else {
      std::memcpy(buffer, data.data(), data.size());
    }
  }
  // Extended data that the request still carries is dropped: the answer carries its own.
  FreeExtBuffer(message->ext_buf);
  message->ext_buf = buffer;
  message->ext_len = buffer != nullptr ? static_cast<uint32_t>(data.size()) : 0;
  DataPack* pack = PackOf(message);
  SetReplyName(*pack);
  pack->ret = result;
  pack->ext_length = static_cast<int32_t>(message->ext_len);
  TClientConnection* client = RequestConnection(context, *message);
  if (client == nullptr) {
    (void)ReturnClientMessage(GetMessagesMan(), message);
    return 0;
  }
  (void)client->HandToClient(message);  // the block is the connection's now, sent or freed
  return 0;
}

int32_t ReleaseToClientPlug(TAppComm* context, MessageStruct* message) {
  if (message == nullptr) return -1;
  TClientConnection* client = RequestConnection(context, *message);
  const int32_t code = ReturnClientMessage(client != nullptr ? client->Man() : GetMessagesMan(), message);
  return client != nullptr ? code : -1;
}
