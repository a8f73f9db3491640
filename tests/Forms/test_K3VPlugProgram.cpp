// The real program, installed with `cmake --install` below a temporary root in the install layout
// and run headless (offscreen, K3V_HEADLESS=1) with its data, documents and registry folders in a
// temporary folder: its cold start, its ordered end on SIGTERM, its installation check and its
// command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/msMessageService.h"
#include "tempFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs a command to its end (at most 120 s): its exit status, -1 when it could not run.
int RunCommand(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits, at most timeout, for done(); the check is repeated every few milliseconds.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// One run of the program; its stderr goes to a file.
class TProgramRun {
 public:
  TProgramRun(const std::string& program, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment, const std::string& stderrFile) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args, env;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const std::string& var : environment) env.push_back(const_cast<char*>(var.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, args.data(), env.data()) != 0) m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    if (m_pid > 0) m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));  // readable once it ended
  }
  ~TProgramRun() {
    if (m_pid > 0 && !m_status) {
      ::kill(m_pid, SIGKILL);
      (void)Wait(10s);
    }
    if (m_pidFd >= 0) ::close(m_pidFd);
  }
  TProgramRun(const TProgramRun&) = delete;
  TProgramRun& operator=(const TProgramRun&) = delete;

  [[nodiscard]] bool Started() const { return m_pid > 0 && m_pidFd >= 0; }
  void Signal(int signo) const { ::kill(m_pid, signo); }
  // The exit code once the program ended within timeout; 128 + the signal that ended it.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    if (m_status) return m_status;
    pollfd p{m_pidFd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    int status = 0;
    if (::waitpid(m_pid, &status, 0) != m_pid) return std::nullopt;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_status;
  }

 private:
  pid_t m_pid = 0;
  int m_pidFd = -1;
  std::optional<int> m_status;
};

class ProgramTest : public ::testing::Test {
 protected:
  // The program installed once for every test of this file.
  static void SetUpTestSuite() {
    s_root = new TestSupport::TTempFolder;
    s_prefix = *s_root / "root/Quenlar/K3V Plug/1.2/Test1";
    s_installed = RunCommand({"cmake", "--install", K3V_BIN_DIR "/..", "--prefix", s_prefix}) == 0;
  }
  static void TearDownTestSuite() {
    delete s_root;
    s_root = nullptr;
  }

  void SetUp() override { ASSERT_TRUE(s_installed) << "cmake --install into " << s_prefix; }

  [[nodiscard]] static std::string Program() { return s_prefix + "/bin/K3VPlug"; }
  [[nodiscard]] std::string DataFolder() const { return folder / "appdata/Quenlar/K3V Plug/1.2/Test1/bin/"; }
  [[nodiscard]] std::string SettingsFile() const { return DataFolder() + "K3VPlug.SXF"; }
  [[nodiscard]] std::string LogFile() const { return DataFolder() + "Logs/K3VPlug.log"; }
  [[nodiscard]] std::string DefaultProject() const {
    return folder / "docs/Quenlar/K3V Plug/1.2/Test1/bin/Projects/default.PRJ";
  }
  [[nodiscard]] std::string Stderr() const { return ReadText(folder / "stderr.txt"); }
  [[nodiscard]] std::string RegistryKey() const {
    return folder / "registry/Software/Quenlar/K3V Plug/1.2/Test1/K3VPlug";
  }

  [[nodiscard]] std::unique_ptr<TProgramRun> Run(const std::string& program,
                                                 const std::vector<std::string>& args) {
    std::vector<std::string> environment = {
        "K3V_COMMON_APPDATA=" + (folder / "appdata"),
        "K3V_COMMON_DOCUMENTS=" + (folder / "docs"),
        "K3V_REGISTRY_ROOT=" + (folder / "registry"),
        "XDG_CONFIG_HOME=" + (folder / "config"),
        "XDG_RUNTIME_DIR=" + folder.Path(),
        "HOME=" + folder.Path(),
        "QT_QPA_PLATFORM=offscreen",
        "K3V_HEADLESS=1",
        "LANG=en_US.UTF-8",
        "PATH=/usr/bin:/bin",
    };
    for (const char* inherited : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = std::getenv(inherited))
        environment.push_back(std::string(inherited) + "=" + value);
    auto run = std::make_unique<TProgramRun>(program, args, environment, folder / "stderr.txt");
    EXPECT_TRUE(run->Started());
    return run;
  }
  // Runs the program to its own end (at most 60 s): its exit code, -1 when it did not end.
  int RunToEnd(const std::vector<std::string>& args) {
    auto run = Run(Program(), args);
    return run->Wait(60s).value_or(-1);
  }
  // The program is up, its termination handler in place: its log holds the line of its start
  // number `starts`, and its default project exists; with opened, the project was also opened and
  // the settings written after it.
  [[nodiscard]] bool WaitUntilUp(size_t starts, bool opened) const {
    return WaitFor(
        [this, starts, opened] {
          const std::string log = ReadText(LogFile());
          size_t count = 0;
          for (size_t at = log.find("Gateway K3V started"); at != std::string::npos;
               at = log.find("Gateway K3V started", at + 1))
            ++count;
          const bool open =
              !opened || ReadText(SettingsFile()).find("start_project_name=\"Projects/default.PRJ\"") !=
                             std::string::npos;
          return count >= starts && fs::exists(DefaultProject()) && open;
        },
        60s);
  }

  TestSupport::TTempFolder folder;
  static inline TestSupport::TTempFolder* s_root = nullptr;
  static inline std::string s_prefix;
  static inline bool s_installed = false;
};

TEST_F(ProgramTest, InstallPutsTheProgramItsLibraryAndItsPicturesIntoBin) {
  for (const char* name : {"K3VPlug", "libRlxTransport.so", "K3VPlug.ico", "K3VPlugAbout.bmp"})
    EXPECT_TRUE(fs::exists(s_prefix + "/bin/" + name)) << name;
}

TEST_F(ProgramTest, ColdStartRunsAndSigtermEndsItInOrder) {
  auto run = Run(Program(), {"-P", "2700"});
  ASSERT_TRUE(WaitUntilUp(1, true)) << Stderr();
  EXPECT_TRUE(fs::exists(DefaultProject()));

  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(60s), std::optional<int>(0)) << Stderr();
  const std::string log = ReadText(LogFile());
  EXPECT_NE(log.find("# Gateway K3V"), std::string::npos);
  EXPECT_NE(log.find("[I] Gateway K3V started"), std::string::npos);
  const size_t stopped = log.find("[I] Gateway K3V stopped");
  ASSERT_NE(stopped, std::string::npos) << log;
  EXPECT_EQ(log.find("[I]", stopped + 1), std::string::npos);  // the stop is the log's last line
  // The settings were written back at the end: the port and the window's geometry. The default
  // project is an enabled client plug, whose local-client port became the listening port.
  const std::string settings = ReadText(SettingsFile());
  EXPECT_NE(settings.find("listen_port=\"2600\""), std::string::npos);
  EXPECT_NE(settings.find("main_width=\"750\""), std::string::npos);

  // A second start reads what the first one left and opens the same project.
  auto again = Run(Program(), {});
  ASSERT_TRUE(WaitUntilUp(2, true));
  again->Signal(SIGINT);
  EXPECT_EQ(again->Wait(60s), std::optional<int>(0)) << Stderr();
}

TEST_F(ProgramTest, InstallationOutsideTheLayoutEndsWith42008) {
  const std::string failure = Messages::GetMessageText(42008, 0);  // chosen before any language
  for (const std::string& place :
       {folder / "flat/bin/K3VPlug", folder / "root/Other/K3V Plug/1.2/Test1/bin/K3VPlug"}) {
    SCOPED_TRACE(place);
    fs::create_directories(fs::path(place).parent_path());
    fs::copy_file(Program(), place);
    auto run = Run(place, {});
    EXPECT_EQ(run->Wait(60s), std::optional<int>(1)) << Stderr();
    // The text goes to stderr as UTF-8.
    const std::string utf8 = QString::fromLatin1(failure).toUtf8().toStdString();
    EXPECT_NE(Stderr().find("error: " + utf8), std::string::npos) << Stderr();
    EXPECT_FALSE(fs::exists(folder / "appdata/Quenlar"));
  }
}

TEST_F(ProgramTest, CommandLineEndsTheProgramAsEachOptionSays) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    bool registered;  // the installation key exists afterwards
    const char* logged;
  };
  const Case cases[] = {
      {{"-R"}, 0, true, nullptr},
      {{"-U"}, 0, false, nullptr},
      {{"-u"}, 0, false, "[E] "},  // nothing left to remove: logged, and still the end
      {{"-P", "0"}, 1, false, "[E] Invalid command line parameters"},
      {{"-P", "65536"}, 1, false, "[E] Invalid command line parameters"},
      {{"-x"}, 1, false, "[E] Invalid command line parameters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    fs::remove_all(DataFolder() + "Logs");
    EXPECT_EQ(RunToEnd(c.args), c.exitCode) << Stderr();
    EXPECT_EQ(fs::exists(RegistryKey() + "/Path"), c.registered);
    if (c.registered) {
      EXPECT_EQ(ReadText(RegistryKey() + "/Path"), Program());
    }
    if (c.logged != nullptr) {
      EXPECT_NE(ReadText(LogFile()).find(c.logged), std::string::npos) << ReadText(LogFile());
    }
    EXPECT_FALSE(fs::exists(DefaultProject()));  // an end before any project
  }

  // -O as the last argument leaves no start project: the default project is made and opened.
  fs::remove_all(DataFolder() + "Logs");
  auto run = Run(Program(), {"-O"});
  ASSERT_TRUE(WaitUntilUp(1, false)) << Stderr();
  EXPECT_TRUE(fs::exists(DefaultProject()));
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(60s), std::optional<int>(0)) << Stderr();
}

}  // namespace
