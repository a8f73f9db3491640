// The listen thread's senders: remote functions that the main thread calls on local clients.
#include <cassert>
#include <cstring>
#include <string_view>

#include "ComClass/csDataPack.h"
#include "Sources/Threads/mdListenThread.h"
#include "Sources/cfBaseMan.h"
#include "Support/mnMessagesMan.h"
#include "Support/suDataFolders.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemRegistry.h"

namespace {

// These letters travel as the first integer of processMonitorCommand_, so 'D' goes out as 68 and
// 'U' as 85, and the client has to read the same values.
constexpr int32_t kMonitorDelete = 'D';
constexpr int32_t kMonitorUpdate = 'U';

// Answers from GetBaseMan() on each call and keeps no state, so one shared instance is enough for
// the program.
class TProjectItemSource final : public IListenItemSource {
 public:
  int32_t ProjectTopItems(std::vector<TCustomXItem*>& items) override {
    GetBaseMan()->ProjectTopItems(items);
    return 0;
  }
  std::string LoadedProjectPath() override {
    const std::string& path = GetBaseMan()->ProjectPath();
    std::string relative = path;  // a path outside the user data folder is told as it is
    (void)Support::GetRegistryDirectory()->MakeRelativePath(path, relative);
    return relative;
  }
  // A null text or a length of zero or less becomes an empty string, which the senders below turn
  // into LT_NOTHING_TO_DESCRIBE.
  std::string ExportItemsXml(const std::vector<TCustomXItem*>& items, int32_t flag) override {
    int length = 0;
    const std::unique_ptr<char[]> text = GetBaseMan()->ExportItemsXml(items, length, flag != 0);
    if (text == nullptr || length <= 0) return {};
    return std::string(text.get(), static_cast<size_t>(length));
  }
};

}  // namespace

// The instance is made on the first call and lives until the program ends; callers must not delete
// it.
IListenItemSource* ProjectItemSource() noexcept {
  static TProjectItemSource source;
  return &source;
}

int32_t TListenThread::SendRpcToClient(TClientConnection* client, const char* name, int32_t priority,
                                       int32_t extLength, const uint8_t* extData, const uint8_t* params) {
  // Length and pointer go together: either 0 with null, or a positive length with data. The test
  // below repeats this rule for builds without asserts.
  assert((extLength > 0) == (extData != nullptr));
  if (client == nullptr) return LT_CLIENT_NOT_FOUND;
  if (extLength < 0 || (extLength > 0) != (extData != nullptr) || priority < 0) return LT_NO_MESSAGE;
  // The block must come from the client's own plug, because HandToClient takes only blocks of that
  // plug.
  MessageStruct* message =
      client->Plug()->newMessage(static_cast<uint32_t>(priority), static_cast<uint32_t>(extLength));
  if (message == nullptr) return LT_NO_MESSAGE;
  DataPack pack{};
  InitPackHeader(pack, NextTransactionId(), sctRemoteCommand, priority);
  if (extLength > 0) std::memcpy(message->ext_buf, extData, static_cast<size_t>(extLength));
  pack.ext_length = extLength;
  // A null name goes out as an empty one, and a long name is cut to PACK_NAME_MAX_LENGTH before it
  // is stored.
  const std::string_view text = name != nullptr ? std::string_view(name) : std::string_view();
  (void)SetPackName(pack, text.substr(0, PACK_NAME_MAX_LENGTH));
  if (params != nullptr) std::memcpy(pack.params, params, PACK_PARAMS_SIZE);
  std::memcpy(message->data(), &pack, sizeof pack);
  // Counts the fixed pack only; the length of the extended data is told by ext_length in the pack
  // itself.
  message->data_len = PACK_SIZE;
  // From here the block belongs to the connection even when the hand-over fails, so it must not be
  // touched or freed here afterwards.
  return client->HandToClient(message);
}

int32_t TListenThread::SendRpcToTarget(uint32_t target, const char* name, int32_t priority, int32_t extLength,
                                       const uint8_t* extData, const uint8_t* params) {
  assert(!IsSocketThread());
  // Held while the blocks are handed over: no connection of the table is destroyed meanwhile.
  Platform::TLock lock(m_tableLock);
  // Ids are 16 bits wide, so the group constants are compared after the cut as well.
  auto id = static_cast<uint16_t>(target);
  // A single monitor is addressed like an ordinary client, through the look-up at the end.
  if (id == CLIENT_ALL_MONITORS && m_monitorClients.size() == 1) id = m_monitorClients.front();
  int32_t result = LT_CLIENT_NOT_FOUND;
  if (id == CLIENT_ALL_MONITORS) {
    // Each client gets its own block. The result is that of the last client tried: if the second
    // of three fails and the third succeeds, 0 comes back. A monitor id without a connection is
    // skipped and leaves the result as it was.
    for (uint16_t monitor : m_monitorClients)
      if (TClientConnection* client = FindClientLocked(monitor, 0))
        result = SendRpcToClient(client, name, priority, extLength, extData, params);
    return result;
  }
  if (id == CLIENT_ALL_OF_FIRST_PORT) {
    // Reaches each client of the first table entry, whether it is a monitor or not.
    if (!m_ports.empty())
      for (const auto& client : m_ports.front()->clients)
        result = SendRpcToClient(client.get(), name, priority, extLength, extData, params);
    return result;
  }
  if (TClientConnection* client = FindClientLocked(id, 0))
    result = SendRpcToClient(client, name, priority, extLength, extData, params);
  return result;
}

// Clears the shared parameter buffer, lets write fill it and sends it with ext as extended data.
// m_params and m_listenMarshall serve every sender and have no lock, so two senders must not run
// at the same time.
template <class W>
int32_t TListenThread::SendMarshalled(uint32_t target, const char* name, int32_t priority,
                                      const std::string& ext, W write) {
  std::memset(m_params, 0, sizeof m_params);
  m_listenMarshall.SetBuffer(m_params, static_cast<int32_t>(sizeof m_params));
  try {
    write(m_listenMarshall);
  } catch (const MarshallException& e) {
    return e.Code();  // nothing is sent
  }
  // An empty string has to become a null pointer, since SendRpcToClient refuses a pointer with
  // length 0.
  const auto* extData = ext.empty() ? nullptr : reinterpret_cast<const uint8_t*>(ext.data());
  return SendRpcToTarget(target, name, priority, static_cast<int32_t>(ext.size()), extData, m_params);
}

int32_t TListenThread::SignalServerReady(uint32_t target, int32_t first, int32_t second) {
  return SendMarshalled(target, "signalServerReady_", 3, {}, [&](Marshall& m) {
    m.PutInt(first);
    m.PutInt(second);
    m.PutInt(1);
  });
}

int32_t TListenThread::SendMonitorDelete(uint32_t target, uint32_t itemId) {
  return SendMarshalled(target, "processMonitorCommand_", 2, {}, [&](Marshall& m) {
    m.PutInt(kMonitorDelete);
    m.PutInt(static_cast<int32_t>(itemId));
    m.PutInt(0);
    // The empty string keeps the parameter layout equal to that of an update, so both commands can
    // be read in the same way.
    m.PutString("");
  });
}

int32_t TListenThread::SendMonitorUpdate(uint32_t target, uint32_t itemId, const std::string& text) {
  return SendMarshalled(target, "processMonitorCommand_", 3, {}, [&](Marshall& m) {
    m.PutInt(kMonitorUpdate);
    m.PutInt(static_cast<int32_t>(itemId));
    m.PutInt(0);
    m.PutString(text.c_str());
  });
}

int32_t TListenThread::SendReportLoadedProject(uint32_t target, int32_t flag) {
  assert(!IsSocketThread());
  if (m_itemSource == nullptr) return LT_NOTHING_TO_DESCRIBE;
  std::vector<TCustomXItem*> items;
  if (const int32_t listed = m_itemSource->ProjectTopItems(items); listed != 0) return listed;
  // A project without items counts as success, and nothing is sent to the client.
  if (items.empty()) return 0;
  const std::string xml = m_itemSource->ExportItemsXml(items, flag);
  if (xml.empty()) return LT_NOTHING_TO_DESCRIBE;
  const std::string path = m_itemSource->LoadedProjectPath();
  // The XML travels as extended data, while the path and the flag go into the fixed parameters.
  return SendMarshalled(target, "reportLoadedProject_", 3, xml, [&](Marshall& m) {
    m.PutString(path.c_str());
    m.PutInt(flag);
  });
}

int32_t TListenThread::SendRemoteItemByPath(uint32_t target, uint32_t itemId, int32_t flag) {
  assert(!IsSocketThread());
  const std::string path = GetItemPath(itemId, 0);
  TCustomXItem* item = FindItemById(itemId);
  // Unlike an empty project above, an item that cannot be found is reported to the caller as an
  // error.
  if (path.empty() || item == nullptr || m_itemSource == nullptr) return LT_NOTHING_TO_DESCRIBE;
  const std::string xml = m_itemSource->ExportItemsXml({item}, flag);
  if (xml.empty()) return LT_NOTHING_TO_DESCRIBE;
  return SendMarshalled(target, "getRemoteItemByPath_", 2, xml, [&](Marshall& m) {
    m.PutString(path.c_str());
    m.PutInt(flag);
  });
}
