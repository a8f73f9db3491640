// The transport library's boundary: the interfaces that the host program and the library share.
//
// Each interface is a pure abstract class whose virtual methods stand in slot order, so that an
// interface pointer points to an object whose first word points to a table of function pointers in
// that order, taking the object as first argument. Nothing but fixed-width types, texts (NUL-terminated,
// 8-bit; the library copies what it keeps) and pointers to the shared records crosses; no exception
// crosses (every method is noexcept). Objects are reference counted and never deleted by the host:
// interfaces have a protected non-virtual destructor. Results are int32 codes, 0 for success,
// otherwise a message id.
#pragma once

#include <cstdint>

struct MessageStruct;
struct ServerConnectionStruct;
class TMessagesMan;
class TMessagePlug;
class TDebugEventLogger;

// Called by the library, on its connection thread, for received messages. Returns 20004 to let the
// message go on to the next routing stage; anything else ends the routing.
using TransportCallback = int32_t (*)(void* context, MessageStruct* message);

inline constexpr const char* RLX_MANAGER_INTERFACE = "IRlxTransportManager";
inline constexpr const char* RLX_TRANSPORT_INTERFACE = "IRlxTransport";
inline constexpr const char* RLX_UNKNOWN_INTERFACE = "I_Unknown";
inline constexpr int32_t RLX_INTERFACE_VERSION = 1002;  // major * 1000 + minor
inline constexpr const char* RLX_EXPORT_NAME = "CreateInterface";

// A connection-state report (kind 0x6000) that the library made itself carries this value in the
// block header's reserved1; a pack of that kind received from a peer never does, so that a host can
// tell the library's reports from relayed ones.
inline constexpr int32_t RLX_LOCAL_REPORT_MARK = 0x52504C58;

class I_Unknown {
 public:
  virtual void* GetInterface(const char* name) noexcept = 0;
  virtual void* AddRef() noexcept = 0;
  virtual void Release() noexcept = 0;

 protected:
  ~I_Unknown() = default;
};

class IRlxTransport : public I_Unknown {
 public:
  virtual void GetStatistics(int32_t unused, int32_t* a, int32_t* b, int32_t* c) noexcept = 0;
  virtual int32_t PostToSocketThread(MessageStruct* message) noexcept = 0;
  virtual int32_t ReleaseMessage(MessageStruct* message) noexcept = 0;
  virtual MessageStruct* AllocMessage(int32_t command, int32_t priority) noexcept = 0;
  virtual int32_t PlugPost(MessageStruct* message) noexcept = 0;
  virtual MessageStruct* PlugTake() noexcept = 0;
  virtual int32_t PlugRelease(MessageStruct* message) noexcept = 0;
  virtual int32_t FreeExtData(MessageStruct* message) noexcept = 0;
  virtual int32_t Connect(const ServerConnectionStruct* connection) noexcept = 0;
  virtual int32_t Disconnect() noexcept = 0;
  virtual int32_t GetLinkState() noexcept = 0;
  virtual void SetLinkEvent(int32_t event) noexcept = 0;
  virtual int32_t SendAndWait(MessageStruct* request, MessageStruct** reply) noexcept = 0;
  virtual int32_t SendWithCallback(MessageStruct* message, TransportCallback callback, void* context,
                                   int32_t timeoutMs) noexcept = 0;
  virtual int32_t SendWithPlugReply(MessageStruct* message, int32_t replyPlugId,
                                    int32_t timeoutMs) noexcept = 0;
  virtual int32_t SetDefaultTimeout(int32_t timeoutMs) noexcept = 0;
  virtual int32_t RegisterHandler(int32_t command, TransportCallback callback, void* context) noexcept = 0;
  virtual int32_t UnregisterHandler(int32_t command) noexcept = 0;
  virtual int32_t RegisterReplyPlug(int32_t* id, TMessagePlug* plug) noexcept = 0;
  virtual int32_t UnregisterReplyPlug(int32_t id) noexcept = 0;
  virtual int32_t PostToReplyPlug(int32_t id, MessageStruct* message) noexcept = 0;

 protected:
  ~IRlxTransport() = default;
};

class IRlxTransportManager : public I_Unknown {
 public:
  virtual IRlxTransport* CreateTransport(TransportCallback callback, void* context,
                                         const char* name) noexcept = 0;
  virtual void DestroyAllTransports() noexcept = 0;
  virtual int32_t StartServerApplication(const char* registryKey, const char* windowClass,
                                         const char* parameters, int32_t waitMs) noexcept = 0;
  virtual int32_t CloseServerApplication(const char* windowClass) noexcept = 0;
  virtual void SetMessagesManager(TMessagesMan* manager) noexcept = 0;
  virtual void CreateMessagesManager(int32_t priorities, int32_t messageCount, const char* name) noexcept = 0;
  virtual int32_t ReleasePoolMessage(MessageStruct* message) noexcept = 0;
  virtual void SetLogger(TDebugEventLogger* logger) noexcept = 0;
  virtual void OpenLog(const char* fileName, bool append) noexcept = 0;
  virtual void LogText(const char* text) noexcept = 0;
  virtual void SetLogCategory(int32_t kindMask, bool on) noexcept = 0;
  virtual TDebugEventLogger* GetLogger() noexcept = 0;

 protected:
  ~IRlxTransportManager() = default;
};

// The library's one export.
using TCreateInterfaceFunc = IRlxTransportManager* (*)(const char* name, int32_t* version, int32_t* error);
