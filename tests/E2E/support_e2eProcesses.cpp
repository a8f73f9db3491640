#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "Sources/cfBaseMan.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfUsers.h"
#include "Support/xiItemRegistry.h"
#include "e2eProcesses.h"
#include "tests/reservedPort.h"
#include "tests/tempFolder.h"

extern char** environ;

namespace E2E {

namespace fs = std::filesystem;

// done() is asked before the clock, so a timeout of 0 still checks once. It runs on the calling
// thread, and a slow one can overrun the limit.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

uint16_t FreePort() {
  return TestSupport::ReservePort();
}

// Searches the kernel's tables for a socket in state 0A (listening). Addresses there end in the
// port as four hex digits: port 8080 is looked for as ":1F90".
bool IsListening(uint16_t port) {
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  // A table that cannot be opened yields no lines, so a machine without IPv6 needs no special
  // case.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // Comparing only the last five characters suits both tables, whose addresses differ in
      // length.
      if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) return true;
    }
  }
  return false;
}

// A missing file gives an empty string. The waits rely on this, as they poll logs and port files
// that do not exist yet.
std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Counts without overlap: "aa" occurs twice in "aaaa". text must not be empty, or the search would
// never move on.
size_t CountOf(const std::string& haystack, const std::string& text) {
  size_t count = 0;
  for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size()))
    ++count;
  return count;
}

// ---- TProcess ----

TProcess::TProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>* environment, const std::string& outputFile) {
  // Everything the child needs is made before the fork: between fork and exec it only calls
  // functions that are safe there.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  // The pointers refer to the caller's strings, which outlive the constructor; execve copies them
  // into the new program.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  if (environment != nullptr) {
    for (const std::string& var : *environment) env.push_back(const_cast<char*>(var.c_str()));
    env.push_back(nullptr);
  }
  // Without a list the child gets this process's environment as it is at the fork.
  char** envp = environment != nullptr ? env.data() : environ;
  // O_APPEND keeps the output of earlier runs and lets both streams share the file. O_CLOEXEC
  // closes this descriptor at exec; the copies made by dup2 do not inherit the flag and stay open.
  const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t parent = ::getpid();
  m_pid = ::fork();
  if (m_pid == 0) {
    // A child never outlives the test that started it, even when that test is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no signal would ever come; a changed parent id
    // shows that case. Linux ties the death signal to the thread that forked, so a TProcess must
    // be made on a thread that lives as long as the child is needed.
    if (::getppid() != parent) ::_exit(127);
    if (input >= 0) ::dup2(input, 0);
    if (output >= 0) {
      ::dup2(output, 1);
      ::dup2(output, 2);
    }
    ::execve(program.c_str(), argv.data(), envp);
    ::_exit(127);
  }
  if (output >= 0) ::close(output);
  if (input >= 0) ::close(input);
  if (m_pid < 0) m_pid = 0;
  // A child that has already ended keeps its process id until waitpid, so the handle cannot refer
  // to some other process.
  if (m_pid > 0) m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));  // readable once it ended
}

TProcess::~TProcess() {
  if (m_pid > 0 && !m_status) Kill();
  if (m_pidFd >= 0) ::close(m_pidFd);
}

// Once Wait has reaped the child its id may be given to another process, hence no signal after
// m_status is set.
void TProcess::Signal(int signo) const {
  if (m_pid > 0 && !m_status) ::kill(m_pid, signo);
}

// Reaps the child at most once and remembers the result, so later calls return at once. An exit
// with 3 gives 3, an end by SIGTERM (15) gives 143. Nothing is returned while it runs, nor when
// the poll is interrupted.
std::optional<int> TProcess::Wait(int timeoutMs) {
  if (m_status || !Started()) return m_status;
  pollfd p{m_pidFd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) != 1) return std::nullopt;
  int status = 0;
  if (::waitpid(m_pid, &status, 0) != m_pid) return std::nullopt;
  m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m_status;
}

// Does nothing to a child already reaped. One that had ended but was not yet waited for keeps its
// own exit code.
void TProcess::Kill() {
  Signal(SIGKILL);
  (void)Wait(kStopMs);
}

// ---- TInstallation ----

namespace {

// Runs a command to its end: its exit status, -1 when it could not run.
int RunCommand(const std::vector<std::string>& argv, const std::string& outputFile) {
  std::vector<std::string> rest(argv.begin() + 1, argv.end());
  std::string program = argv[0];
  // TProcess does not search PATH, so the full path is found here. The last match counts: a
  // program in all three folders is taken from /bin.
  for (const char* folder : {"/usr/local/bin/", "/usr/bin/", "/bin/"})
    if (fs::exists(folder + argv[0])) program = folder + argv[0];
  TProcess process(program, rest, nullptr, outputFile);
  // After ten minutes the result is -1, and the destructor of process kills the command.
  return process.Wait(10 * 60 * 1000).value_or(-1);
}

}  // namespace

// The static is made once even when several threads call. A failed installation is kept as well
// and not tried again.
const TInstallation& TInstallation::Get() {
  static const TInstallation installation;
  return installation;
}

TInstallation::TInstallation() {
  static TestSupport::TTempFolder folder;  // removed when the process ends
  m_root = folder.Path();
  // Must stay equal to the end of prefix plus "/bin": the paths of the project file and the log
  // are built from it.
  m_layout = "Quenlar/K3V Plug/1.2/E2E/bin";
  const std::string prefix = m_root + "/opt/Quenlar/K3V Plug/1.2/E2E";
  m_program = prefix + "/bin/K3VPlug";
  const std::string output = m_root + "/install.txt";
  const int code = RunCommand({"cmake", "--install", K3V_BIN_DIR "/..", "--prefix", prefix}, output);
  // The files are checked besides the exit code, so that an incomplete installation fails here and
  // not at the start of a plug.
  m_ok = code == 0 && fs::exists(m_program) && fs::exists(prefix + "/bin/libRlxTransport.so");
  if (!m_ok)
    m_failure =
        "cmake --install into " + prefix + " failed (" + std::to_string(code) + "): " + ReadText(output);
}

// ---- TPlug ----

TPlug::TPlug(std::string name, const std::string& folder, const TProjectSettings& project)
    : m_name(std::move(name)), m_root(folder + "/" + m_name), m_project(project) {
  // For the first plug this runs the whole installation. If that failed, its message becomes the
  // plug's, and Start() refuses to run.
  const TInstallation& installation = TInstallation::Get();
  if (!installation.Ok()) {
    m_failure = installation.Failure();
    return;
  }
  // The same four folders that Environment() passes to the program.
  for (const char* sub : {"appdata", "docs", "registry", "config"})
    fs::create_directories(m_root + "/" + sub);
  ::chmod(m_root.c_str(), 0700);  // it is also the plug's runtime folder
  // For a plug named serverPlug this ends in "docs/Quenlar/K3V
  // Plug/1.2/E2E/bin/Projects/serverPlug.PRJ".
  m_projectFile = m_root + "/docs/" + installation.LayoutPath() + "/Projects/" + m_name + ".PRJ";
  fs::create_directories(fs::path(m_projectFile).parent_path());
  // WriteProject mostly sets a more exact message, which must not be overwritten.
  if (!WriteProject() && m_failure.empty()) m_failure = "the project could not be written";
}

TPlug::~TPlug() {
  if (m_process) m_process->Kill();
}

// Uses the one base manager of the process, so every path out of here closes the project, the
// failing ones too; the next plug begins with a new one.
bool TPlug::WriteProject() {
  // The target password is kept protected with the key of the plug's own configuration folder.
  TestSupport::TScopedEnv config("XDG_CONFIG_HOME", m_root + "/config");
  TBaseMan* baseMan = GetBaseMan();
  int code = baseMan->NewProject(m_projectFile);
  auto* info = dynamic_cast<TProjectInfo*>(FindItemById(baseMan->FindItemIdByType(ITEM_TYPE_PROJECT)));
  auto* users = FindItemById(baseMan->FindItemIdByType(ITEM_TYPE_USERS));
  if (code != 0 || info == nullptr || users == nullptr) {
    m_failure = "no new project (" + std::to_string(code) + ")";
    (void)baseMan->CloseProject();
    return false;
  }
  TProjectInfo::ProjectRecord& r = info->Record();
  r.enabled = 1;
  r.plugMode = m_project.plugMode;
  r.accessResource = m_project.accessResource;
  r.applicationAddress = m_project.applicationAddress;
  // All peers run on this machine, so every address is the loopback and only the ports tell them
  // apart.
  r.k3vUrl = "127.0.0.1";
  r.k3vPort = m_project.gatewayPort;
  r.clientListenPort = m_project.clientListenPort;
  r.serverPlugAddress = "127.0.0.1";
  r.serverPlugPort = m_project.serverPlugPort;
  r.serverPortForDc = m_project.serverPortForDc;
  r.targetServerAddress = "127.0.0.1";
  r.targetServerPort = m_project.targetPort;
  r.targetUser = m_project.targetUser;
  r.targetPassword = m_project.targetPassword;
  // The fields were written through a plain reference, so the change is announced here before the
  // save.
  info->SetModified(true);
  while (users->ChildCount() > 0) (void)users->DeleteChild(users->ChildAt(0));
  // The users that came with the new project were deleted above, so the plug accepts just the
  // accounts given.
  for (const TUserAccount& account : m_project.users) {
    auto* user = dynamic_cast<TUser*>(users->CreateChild(account.name, ITEM_TYPE_USER, users->Group()));
    // The name is compared because an item created under another name would show only much later,
    // as a refused login.
    if (user == nullptr || user->UserName() != account.name || user->SetPassword(account.password) != 0) {
      m_failure = "the user " + account.name + " could not be made";
      (void)baseMan->CloseProject();
      return false;
    }
  }
  code = baseMan->SaveProject(m_projectFile);
  (void)baseMan->CloseProject();
  if (code != 0) m_failure = "the project could not be saved (" + std::to_string(code) + ")";
  return code == 0;
}

// The complete environment of the plug: what is not listed here does not reach it, so settings of
// the account running the tests have no effect. All its folders lie below m_root, which keeps
// several plugs apart.
std::vector<std::string> TPlug::Environment() const {
  std::vector<std::string> environment = {
      "K3V_COMMON_APPDATA=" + m_root + "/appdata",
      "K3V_COMMON_DOCUMENTS=" + m_root + "/docs",
      "K3V_REGISTRY_ROOT=" + m_root + "/registry",
      "XDG_CONFIG_HOME=" + m_root + "/config",
      "XDG_RUNTIME_DIR=" + m_root,
      "HOME=" + m_root,
      "QT_QPA_PLATFORM=offscreen",
      "K3V_HEADLESS=1",
      "LANG=en_US.UTF-8",
      "PATH=/usr/bin:/bin",
  };
  // Sanitizer settings have to be passed on by name, as nothing else is inherited; unset ones stay
  // unset. ASAN_OPTIONS is not in this list because it is extended below.
  for (const char* inherited : {"UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(inherited))
      environment.push_back(std::string(inherited) + "=" + value);
  // Under AddressSanitizer a memory error still ends the plug (and so fails the test), but its
  // leak check at the end is left to the unit tests: now and then a whole program's end reports a
  // block that Qt allocated for itself, which would make these tests fail at random.
  if (const char* value = std::getenv("ASAN_OPTIONS"))
    environment.push_back(std::string("ASAN_OPTIONS=") + value + ":detect_leaks=0");
  return environment;
}

// Follows K3V_COMMON_APPDATA and the installation layout. All runs of this plug write to this one
// file.
std::string TPlug::LogPath() const {
  return m_root + "/appdata/" + TInstallation::Get().LayoutPath() + "/Logs/K3VPlug.log";
}

std::string TPlug::OutputPath() const {
  return m_root + "/output.txt";
}

// A failure is final: once m_failure is set, every later call returns false. An earlier run that
// is still going is killed first.
bool TPlug::Start() {
  if (!m_failure.empty()) return false;
  if (m_process) m_process->Kill();
  const std::vector<std::string> environment = Environment();
  m_process =
      std::make_unique<TProcess>(TInstallation::Get().Program(),
                                 std::vector<std::string>{"-O", m_projectFile}, &environment, OutputPath());
  if (!m_process->Started()) {
    m_failure = "the program could not be started";
    return false;
  }
  // The log keeps the lines of earlier runs, so the second start waits for two start lines; one
  // alone would be that of the first run.
  ++m_starts;
  const bool up = WaitUntil(
      [this] { return CountOf(Log(), "Gateway K3V started") >= m_starts || m_process->Ended(); }, kStartMs);
  // The wait also stops when the program ends, so that a crash is reported at once and not after
  // kStartMs. That is why the end is asked for again here.
  if (!up || m_process->Ended()) {
    m_failure = m_name + " did not start: " + Output();
    return false;
  }
  return true;
}

// Gives -1 for a plug never started or one that had to be killed. For a plug already seen to have
// ended it returns the remembered code, and a plug that did not handle SIGTERM gives 143.
int TPlug::Stop(int timeoutMs) {
  if (!m_process) return -1;
  m_process->Signal(SIGTERM);
  const std::optional<int> code = m_process->Wait(timeoutMs);
  if (!code) m_process->Kill();
  return code.value_or(-1);
}

void TPlug::Signal(int signo) const {
  if (m_process) m_process->Signal(signo);
}

void TPlug::Kill() {
  if (m_process) m_process->Kill();
}

// Asking also reaps a plug that has ended, which is why this is not const.
bool TPlug::Running() {
  return m_process && !m_process->Ended();
}

std::string TPlug::Log() const {
  return ReadText(LogPath());
}

std::string TPlug::Output() const {
  return ReadText(OutputPath());
}

// Lines without the usual heading are skipped, so an index into the result counts parsed lines,
// not lines of the file.
std::vector<TLogLine> TPlug::LogLines() const {
  // "dd/mm/yy HH:MM:SS.mmm: [K] text"
  std::vector<TLogLine> lines;
  std::istringstream in(Log());
  std::string line;
  while (std::getline(in, line)) {
    int day, month, year, h, m, s, ms;
    char kind = 0;
    int used = 0;
    // sscanf does not count %n, so 8 stands for all the fields; used stays 0 when the closing
    // bracket is missing. A time of 10:00:00.250 becomes 36000250.
    if (std::sscanf(line.c_str(), "%d/%d/%d %d:%d:%d.%d: [%c] %n", &day, &month, &year, &h, &m, &s, &ms,
                    &kind, &used) < 8 ||
        used == 0)
      continue;
    int64_t at = ((h * 60 + m) * 60 + s) * 1000LL + ms;
    // After 23:59:59.900 (86399900) a line at 00:00:00.100 (100) becomes 86400100, so the gap is
    // 200 ms. The margin of 12 hours keeps lines slightly out of order from passing for a new day.
    // This holds for a log that crosses midnight once.
    if (!lines.empty() && at + 12 * 3600 * 1000LL < lines.back().dayMs) at += 24 * 3600 * 1000LL;  // midnight
    lines.push_back({at, line.substr(static_cast<size_t>(used))});
  }
  return lines;
}

// Counts over all runs of the plug, so after a restart the caller has to ask for one occurrence
// more.
bool TPlug::WaitForLog(const std::string& text, size_t count, int timeoutMs) const {
  return WaitUntil([&] { return CountOf(Log(), text) >= count; }, timeoutMs);
}

// ---- TStandIn ----

TStandIn::TStandIn(const std::string& program, std::vector<std::string> args, const std::string& folder,
                   bool listens)
    : m_name(program) {
  fs::create_directories(folder);
  for (int n = 1;; ++n) {  // a program started again keeps its earlier files
    const std::string base = folder + "/" + program + (n > 1 ? "-" + std::to_string(n) : "");
    // TProcess creates the .out file at the start, so a name is taken even if its program never
    // wrote a log. The second target gets "k3vStandInTarget-2".
    if (fs::exists(base + ".log") || fs::exists(base + ".out")) continue;
    m_logFile = base + ".log";
    m_outputFile = base + ".out";
    break;
  }
  // Named after the new log, so the wait below does not read a port that an earlier instance
  // wrote.
  const std::string portFile = m_logFile + ".port";
  args.insert(args.end(), {"--log", m_logFile});
  if (listens) args.insert(args.end(), {"--port-file", portFile});
  m_process =
      std::make_unique<TProcess>(std::string(K3V_BIN_DIR) + "/" + program, args, nullptr, m_outputFile);
  if (!m_process->Started()) return;
  // Ready here only means that the process was started; if the program could not be executed, Wait
  // later gives 127.
  if (!listens) {
    m_ok = true;
    return;
  }
  // As in TPlug::Start, the wait also stops at the end of the program, which is then told apart
  // from success.
  m_ok = WaitUntil([&] { return !ReadText(portFile).empty() || m_process->Ended(); }, kStartMs) &&
         !m_process->Ended();
  if (m_ok) m_port = static_cast<uint16_t>(std::atoi(ReadText(portFile).c_str()));
  // A port file without a readable number gives 0, which counts as not started.
  m_ok = m_ok && m_port != 0;
}

std::string TStandIn::Log() const {
  return ReadText(m_logFile);
}

std::string TStandIn::Output() const {
  return ReadText(m_outputFile);
}

bool TStandIn::WaitForLog(const std::string& text, size_t count, int timeoutMs) const {
  return WaitUntil([&] { return CountOf(Log(), text) >= count; }, timeoutMs);
}

// Needs no null check as in TPlug, since the constructor always makes m_process.
int TStandIn::Stop(int timeoutMs) {
  m_process->Signal(SIGTERM);
  const std::optional<int> code = m_process->Wait(timeoutMs);
  if (!code) m_process->Kill();
  return code.value_or(-1);
}

// Takes the last summary in the log. Fields it lacks stay -1, so a check for 0 fails instead of
// passing on missing data.
TClientSummary ParseClientSummary(const std::string& log) {
  TClientSummary summary;
  const size_t at = log.rfind("summary: ");
  if (at == std::string::npos) return summary;
  // If the line has no newline yet, find gives npos and the very large length makes substr take
  // the rest.
  const std::string line = log.substr(at, log.find('\n', at) - at);
  // The space before each name keeps it from matching the end of a longer one; for "sent" it is
  // the space after "summary:".
  const std::pair<const char*, double*> fields[] = {
      {" sent=", &summary.sent},           {" answered=", &summary.answered},
      {" correct=", &summary.correct},     {" wrong=", &summary.wrong},
      {" other=", &summary.other},         {" missing=", &summary.missing},
      {" rtt_avg_ms=", &summary.rttAvgMs}, {" packs_per_s=", &summary.packsPerS},
  };
  for (const auto& [name, value] : fields) {
    const size_t found = line.find(name);
    // atof stops at the first character that is not part of the number, so the fields behind it do
    // no harm.
    if (found != std::string::npos) *value = std::atof(line.c_str() + found + std::strlen(name));
  }
  return summary;
}

}  // namespace E2E
