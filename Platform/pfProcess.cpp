// Server programs: start, find, close.
#include "Platform/pfProcess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>

#include "Platform/pfRegistry.h"

extern char** environ;

namespace Platform {

// Failures found by the checks come back before any process exists, and pid stays 0 on each of
// them. The caller becomes the parent and has to reap the child, through WaitForProgram or
// ReapProgram.
int StartProgram(const std::string& path, const std::vector<std::string>& args, int& pid) {
  pid = 0;
  if (path.empty() || path.front() != '/') return ENOENT;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EACCES;
  if (::access(path.c_str(), X_OK) != 0) return errno;
  std::vector<char*> argv;
  // Two more than the arguments: the program path as argv[0] and the closing null. The pointers
  // refer to the caller's strings, which outlive the spawn call.
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int rc = ::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return rc;
  pid = static_cast<int>(child);
  return 0;
}

std::vector<std::string> SplitParameters(const std::string& parameters) {
  std::vector<std::string> args;
  std::string current;
  bool inQuotes = false;
  // Tells an empty quoted argument from no argument: a "b c" "" gives three arguments, a, b c and
  // an empty one, while a run of blanks adds none.
  bool any = false;
  for (const char c : parameters) {
    if (c == '"') {
      inQuotes = !inQuotes;
      any = true;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (any) args.push_back(current);
      current.clear();
      any = false;
    } else {
      current.push_back(c);
      any = true;
    }
  }
  // The last argument has no blank after it. An unclosed quote ends here too, with the blanks
  // after it kept in that argument.
  if (any) args.push_back(current);
  return args;
}

int FindServerProgram(TRegistry& registry, const std::string& windowClass) {
  if (!IsValidRegistryName(windowClass)) return 0;
  std::string text;
  if (registry.ReadString(std::string(RUNNING_SERVERS_KEY) + "\\" + windowClass, RUNNING_SERVER_PID_VALUE,
                          text) != 0)
    return 0;
  int pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // The whole text must be one positive decimal number: "120" passes, "120x" and "120 " do not.
  if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) return 0;
  // Signal 0 only tests for existence. Any error but ESRCH, such as EPERM for another user's
  // process, means that the process is there.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return 0;
  // A child that has ended but was not reaped yet no longer counts as running.
  int status = 0;
  // For a process that is not our child waitpid gives -1, and the search goes on to report it. An
  // ended child is reaped here, so a later WaitForProgram for it gives -1.
  if (::waitpid(pid, &status, WNOHANG) == pid) return 0;
  return pid;
}

int32_t AnnounceServerProgram(TRegistry& registry, const std::string& windowClass) {
  const std::string key = std::string(RUNNING_SERVERS_KEY) + "\\" + windowClass;
  // The key has to exist first, because WriteString creates no keys.
  if (const int32_t rc = registry.OpenKey(key, true); rc != 0) return rc;
  return registry.WriteString(key, RUNNING_SERVER_PID_VALUE, std::to_string(::getpid()));
}

int32_t WithdrawServerProgram(TRegistry& registry, const std::string& windowClass) {
  return registry.DeleteKey(std::string(RUNNING_SERVERS_KEY) + "\\" + windowClass);
}

bool RequestProgramClose(int pid) noexcept {
  // kill takes 0 and negative numbers as process groups, so they must not get through.
  return pid > 0 && ::kill(pid, SIGTERM) == 0;
}

namespace {
int ExitCode(int status) noexcept {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGTERM (15) gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}
}  // namespace

int WaitForProgram(int pid) noexcept {
  int status = 0;
  pid_t rc = 0;
  do {
    rc = ::waitpid(pid, &status, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc != pid) return -1;
  return ExitCode(status);
}

int WaitForProgram(int pid, int timeoutMs) noexcept {
  if (pid <= 0) return -1;
  // A process descriptor polls readable once the child has ended: the wait needs no sleeps.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    ::close(fd);
    // Zero means the time ran out; the child was not reaped and can be waited for again.
    if (ready == 0) return PROGRAM_STILL_RUNNING;
  }
  int status = 0;
  if (fd < 0) {  // no process descriptor: look again every few milliseconds until the time is up
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t deadline = now.tv_sec * 1000LL + now.tv_nsec / 1'000'000 + timeoutMs;
    for (;;) {
      // The child is looked at before the clock, so a timeout of 0 still notices one that has
      // already ended.
      const pid_t rc = ::waitpid(pid, &status, WNOHANG);
      if (rc == pid) return ExitCode(status);
      if (rc < 0 && errno != EINTR) return -1;
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec * 1000LL + now.tv_nsec / 1'000'000 >= deadline) return PROGRAM_STILL_RUNNING;
      const timespec pause{0, 2'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }
  // The descriptor only told of the end; waitpid is still needed to fetch the status and remove
  // the ended child.
  pid_t rc;
  do {
    rc = ::waitpid(pid, &status, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc != pid) return -1;
  return ExitCode(status);
}

bool ReapProgram(int pid) noexcept {
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace Platform
