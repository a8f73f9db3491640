// Test helpers: the transport library loaded as the plug loads it (dlopen by absolute path), and a
// plain C view of an interface's method table.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ComClass/csServerConnection.h"
#include "Platform/pfLibrary.h"
#include "Platform/pfProcess.h"
#include "SharedSrc/RlxTransportIntf.h"

namespace TestSupport {

inline std::string TransportLibraryPath() {
  return std::string(K3V_BIN_DIR) + "/libRlxTransport.so";
}
inline std::string TestLibraryPath(const std::string& name) {
  return std::string(K3V_BIN_DIR) + "/testlibs/lib" + name + ".so";
}

// What the host reports for a library that it cannot bind: 20150 no file, 20151 not loadable,
// 20152 no export; 0 with the export's address.
inline int32_t BindLibrary(const std::string& path, void*& handle, TCreateInterfaceFunc& create) {
  std::string error;
  create = nullptr;
  switch (Platform::LoadLibraryFile(path, handle, error)) {
    case Platform::TLoadResult::NoFile:
      return 20150;
    case Platform::TLoadResult::NotLoadable:
      return 20151;
    case Platform::TLoadResult::Loaded:
      break;
  }
  create = reinterpret_cast<TCreateInterfaceFunc>(Platform::GetProcAddress(handle, RLX_EXPORT_NAME));
  if (create == nullptr) {
    Platform::FreeLibrary(handle);
    handle = nullptr;
    return 20152;
  }
  return 0;
}

// The transport library, loaded once per test program and kept until it ends (as the plug keeps it).
class TLoadedLibrary {
 public:
  static TLoadedLibrary& Get() {
    static TLoadedLibrary library;
    return library;
  }
  [[nodiscard]] IRlxTransportManager* Manager() const { return m_manager; }
  [[nodiscard]] TCreateInterfaceFunc Create() const { return m_create; }
  // The library's messages manager, made once with the plug's values.
  IRlxTransportManager* ManagerWithPool() {
    if (!m_pool) {
      m_manager->CreateMessagesManager(6, 2000, "RlxTransport");
      m_pool = true;
    }
    return m_manager;
  }

 private:
  TLoadedLibrary() {
    void* handle = nullptr;
    if (BindLibrary(TransportLibraryPath(), handle, m_create) != 0) return;
    int32_t version = RLX_INTERFACE_VERSION;
    int32_t error = -1;
    m_manager = m_create(RLX_MANAGER_INTERFACE, &version, &error);
  }
  TCreateInterfaceFunc m_create = nullptr;
  IRlxTransportManager* m_manager = nullptr;
  bool m_pool = false;
};

// An interface seen as the boundary rule describes it: the object's first word points to a table
// of plain functions in slot order, each taking the object first.
inline void* const* MethodTable(const void* object) {
  return *static_cast<void* const* const*>(object);
}
template <typename Fn>
Fn Slot(const void* object, int index) {
  return reinterpret_cast<Fn>(MethodTable(object)[index]);
}

// A connection record for a peer on 127.0.0.1.
inline ServerConnectionStruct LoopbackRecord(int port, int32_t accessTimeoutMs) {
  ServerConnectionStruct record{};
  InitServerConnection(&record);
  std::strcpy(record.host_name, "127.0.0.1");
  record.portNumber = port;
  record.access_timeout = accessTimeoutMs;
  return record;
}

// Waits (bounded) for a child program to end: its exit status. A child still running then is a
// failure: it is killed and reaped, and the result is PROGRAM_STILL_RUNNING.
inline int WaitForChild(int pid, int timeoutMs = 20000) {
  const int status = Platform::WaitForProgram(pid, timeoutMs);
  if (status == Platform::PROGRAM_STILL_RUNNING) {
    ADD_FAILURE() << "program " << pid << " did not end within " << timeoutMs << " ms";
    ::kill(pid, SIGKILL);
    (void)Platform::WaitForProgram(pid, 10000);
  }
  return status;
}

}  // namespace TestSupport
