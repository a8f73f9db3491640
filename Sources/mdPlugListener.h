// IPlugListener: what the main window asks of the local-client listen thread ("ListenPlug").
//
// The listen thread accepts local clients on the settings' listening port, keeps the port table and
// the clients of each port, and sends remote functions to those clients. The main window reaches it
// only through this interface, got from its hooks (TMainWindowHooks::Listener); without a listen
// thread the window's handlers skip it.
//
// Threads: every method is called on the main thread; the implementation guards what its own
// thread shares with it. Client ids are compared on their low 16 bits; the targets 0xffff (every
// monitor client) and 0xfffe (every client of the first port) stand for groups of clients.
// Results: 0 or a message id, -1 where a method says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TServerConfig;

inline constexpr uint32_t LISTEN_TARGET_MONITORS = 0xffff;
inline constexpr uint32_t LISTEN_TARGET_FIRST_PORT = 0xfffe;

// One listening port as the tray shows it.
struct TListenPortState {
  uint16_t port = 0;
  int32_t error = 0;    // the last listen failure; 0 once listening started
  int32_t clients = 0;  // connections of the port
};

class IPlugListener {
 public:
  virtual ~IPlugListener() = default;

  // Listens on the item's effective listening port: -1 when already listening on an item.
  virtual int32_t StartListening(TServerConfig* item) = 0;
  // Stops listening (the port's connections are ended): -1 when not listening.
  virtual int32_t StopListening() = 0;
  [[nodiscard]] virtual bool IsListening() const = 0;
  // The port being listened on (the one opened, whatever the settings say now); 0 when not listening.
  [[nodiscard]] virtual uint16_t ListenPort() const = 0;

  // Ends and removes every connection of the port.
  virtual void DropClientsOfPort(uint16_t port) = 0;
  // Removes the client from the monitor clients and its connection from the port.
  virtual int32_t RemoveClient(uint32_t clientId, uint16_t port) = 0;
  // Removes every connection of the port that is not a monitor client: -1 when no such port.
  virtual int32_t ResetPortClients(uint16_t port) = 0;
  virtual void AddMonitorClient(uint32_t clientId) = 0;

  // Remote functions sent to local clients.
  virtual int32_t SignalServerReady(uint32_t target, int32_t first, int32_t second) = 0;
  virtual int32_t SendReportLoadedProject(uint32_t target, int32_t flag) = 0;
  virtual int32_t SendMonitorDelete(uint32_t target, uint32_t itemId) = 0;
  virtual int32_t SendMonitorUpdate(uint32_t target, uint32_t itemId, const std::string& text) = 0;
  virtual int32_t SendRemoteItemByPath(uint32_t target, uint32_t itemId, int32_t flag) = 0;

  // The port table, in order (a snapshot).
  [[nodiscard]] virtual std::vector<TListenPortState> PortStates() const = 0;
  [[nodiscard]] virtual int32_t TotalClientCount() const = 0;
};
