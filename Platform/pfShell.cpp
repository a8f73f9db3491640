/*
 * Opens a target with the desktop's viewer by starting xdg-open without a shell or a wait.
 */
#include "Platform/pfShell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

extern char** environ;

namespace Platform {
namespace {

std::mutex g_viewersLock;
std::vector<pid_t> g_viewers;  // started, not yet reaped

void ReapEndedViewers() {
  // waitpid gives 0 only while the child runs; ended children, and those it cannot wait for, leave
  // the list.
  std::erase_if(g_viewers, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

}  // namespace

int ShellOpen(const std::string& target) {
  // xdg-open would take a leading "-" as an option.
  if (target.empty() || target.front() == '-') return EINVAL;
  const std::lock_guard<std::mutex> lock(g_viewersLock);
  ReapEndedViewers();
  char program[] = "xdg-open";
  char* argv[] = {program, const_cast<char*>(target.c_str()), nullptr};
  pid_t child = 0;
  const int rc = ::posix_spawnp(&child, program, nullptr, nullptr, argv, environ);
  if (rc != 0) return rc;
  g_viewers.push_back(child);
  return 0;
}

}  // namespace Platform
