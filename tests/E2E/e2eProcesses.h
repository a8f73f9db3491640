// The programs of an end-to-end run, as a new user would have them: the plug K3VPlug installed with
// `cmake --install` into the installation layout below a temporary root, each plug with a data root
// of its own (shared data, documents, registry, configuration) and a project written with the
// project's own items, run headless; and the stand-in peers of Tools/ with their port files and logs.
//
// Nothing here uses GoogleTest, so that the benchmarks share it. Every wait is bounded and polls a
// file, a port or a process end; none of them sleeps for an outcome.
// Threads: a TPlug is made (its project written) on the main thread while no other thread of the
// process reads the environment; everything else may be used from any one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace E2E {

using Clock = std::chrono::steady_clock;

// Generous limits: CI runs the normal, ASan and TSan suites at once on one machine.
inline constexpr int kStartMs = 90000;  // a program's start, a handshake through a tunnel
inline constexpr int kStopMs = 90000;   // a program's ordered end

// Polls done() every few milliseconds until it holds or timeoutMs passed: whether it held.
[[nodiscard]] bool WaitUntil(const std::function<bool()>& done, int timeoutMs);
// A port on every address kept free for a listener of this run until the process ends
// (TestSupport::ReservePort): no connection of the machine takes it before the listener opens it.
[[nodiscard]] uint16_t FreePort();
// Whether some socket of this machine listens on the TCP port (IPv4 or IPv6), without connecting.
[[nodiscard]] bool IsListening(uint16_t port);
[[nodiscard]] std::string ReadText(const std::string& path);
// How often text occurs in haystack.
[[nodiscard]] size_t CountOf(const std::string& haystack, const std::string& text);

// A child process with standard output and standard error in one file; killed with SIGKILL when
// destroyed before it ended.
class TProcess {
 public:
  // environment null: the caller's.
  TProcess(const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::string>* environment, const std::string& outputFile);
  ~TProcess();
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  [[nodiscard]] bool Started() const { return m_pid > 0 && m_pidFd >= 0; }
  [[nodiscard]] int Pid() const { return m_pid; }
  void Signal(int signo) const;
  // The exit code once the process ended within timeoutMs (128 + the signal that ended it).
  std::optional<int> Wait(int timeoutMs);
  [[nodiscard]] bool Ended() { return Wait(0).has_value(); }
  // SIGKILL, then the wait.
  void Kill();

 private:
  int m_pid = 0;
  int m_pidFd = -1;
  std::optional<int> m_status;
};

// The plug installed once for the whole process; the first call installs it.
class TInstallation {
 public:
  static const TInstallation& Get();
  [[nodiscard]] bool Ok() const { return m_ok; }
  [[nodiscard]] const std::string& Program() const { return m_program; }
  // The installation's own part of every data path: "Quenlar/K3V Plug/1.2/<name>/bin".
  [[nodiscard]] const std::string& LayoutPath() const { return m_layout; }
  [[nodiscard]] const std::string& Failure() const { return m_failure; }

 private:
  TInstallation();
  std::string m_root;
  std::string m_program;
  std::string m_layout;
  std::string m_failure;
  bool m_ok = false;
};

struct TUserAccount {
  std::string name;
  std::string password;
};

// The fields of a plug's project that the relay reads.
struct TProjectSettings {
  int plugMode = 0;        // 0 client plug, 1 server plug
  int accessResource = 1;  // 1 through the gateway, 0 directly
  std::string applicationAddress = "e2e-app";
  uint16_t gatewayPort = 0;
  uint16_t clientListenPort = 0;
  uint16_t serverPlugPort = 0;   // where a direct client plug connects
  uint16_t serverPortForDc = 0;  // where a direct server plug listens
  uint16_t targetPort = 0;
  std::string targetUser;
  std::string targetPassword;
  std::vector<TUserAccount> users;  // a server plug's accepted users
};

// One line of the plug's log: its time of day in ms and its text after the kind letter.
struct TLogLine {
  int64_t dayMs;
  std::string text;
};

// One plug with its data root below folder, its project and the run of the installed program.
class TPlug {
 public:
  // Makes the folders and writes the project (see the threads note at the top). Failure() tells
  // what went wrong.
  TPlug(std::string name, const std::string& folder, const TProjectSettings& project);
  ~TPlug();  // kills a plug still running
  TPlug(const TPlug&) = delete;
  TPlug& operator=(const TPlug&) = delete;

  [[nodiscard]] const std::string& Name() const { return m_name; }
  [[nodiscard]] const TProjectSettings& Project() const { return m_project; }
  [[nodiscard]] const std::string& Failure() const { return m_failure; }

  // Starts the program with -O and the project, headless, and waits until its log says it started
  // (after a restart of the program, a later start line): false with Failure() otherwise.
  [[nodiscard]] bool Start();
  // SIGTERM and the ordered end: its exit code, or -1 when it did not end in time (then killed).
  int Stop(int timeoutMs = kStopMs);
  void Signal(int signo) const;
  void Kill();
  [[nodiscard]] bool Running();

  // The log (bytes as written, texts in Latin-1) and standard error of every run so far.
  [[nodiscard]] std::string Log() const;
  [[nodiscard]] std::string Output() const;
  [[nodiscard]] std::vector<TLogLine> LogLines() const;
  // Waits until text occurs at least count times in the log.
  [[nodiscard]] bool WaitForLog(const std::string& text, size_t count = 1, int timeoutMs = kStartMs) const;
  [[nodiscard]] std::string LogPath() const;
  [[nodiscard]] std::string OutputPath() const;

 private:
  [[nodiscard]] std::vector<std::string> Environment() const;
  [[nodiscard]] bool WriteProject();

  std::string m_name;
  std::string m_root;
  std::string m_projectFile;
  TProjectSettings m_project;
  std::string m_failure;
  std::unique_ptr<TProcess> m_process;
  size_t m_starts = 0;
};

// A stand-in peer of Tools/ (k3vStandInGateway, k3vStandInTarget, k3vStandInClient) with its log
// in folder; one that listens gets a port file there and is waited for until it wrote it.
class TStandIn {
 public:
  TStandIn(const std::string& program, std::vector<std::string> args, const std::string& folder,
           bool listens);
  TStandIn(const TStandIn&) = delete;
  TStandIn& operator=(const TStandIn&) = delete;

  [[nodiscard]] bool Ok() const { return m_ok; }
  [[nodiscard]] const std::string& Name() const { return m_name; }
  [[nodiscard]] uint16_t Port() const { return m_port; }
  [[nodiscard]] std::string Log() const;
  [[nodiscard]] std::string Output() const;
  [[nodiscard]] bool WaitForLog(const std::string& text, size_t count = 1, int timeoutMs = kStartMs) const;
  void Signal(int signo) const { m_process->Signal(signo); }
  // Its exit code once it ended within timeoutMs.
  std::optional<int> Wait(int timeoutMs) { return m_process->Wait(timeoutMs); }
  // SIGTERM and the wait: its exit code, -1 when it did not end (then killed).
  int Stop(int timeoutMs = kStopMs);
  void Kill() { m_process->Kill(); }

 private:
  std::string m_name;
  std::string m_logFile;
  std::string m_outputFile;
  std::unique_ptr<TProcess> m_process;
  uint16_t m_port = 0;
  bool m_ok = false;
};

// The numbers of a stand-in client's summary line ("summary: sent=8 answered=8 ..."); -1 for those
// that are missing.
struct TClientSummary {
  double sent = -1, answered = -1, correct = -1, wrong = -1, other = -1, missing = -1;
  double rttAvgMs = -1, packsPerS = -1;
};
[[nodiscard]] TClientSummary ParseClientSummary(const std::string& log);

}  // namespace E2E
