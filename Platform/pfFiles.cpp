#include "Platform/pfFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include "Platform/pfFileErrors.h"

namespace Platform {
namespace {

constexpr size_t NO_FAULT = static_cast<size_t>(-1);
std::atomic<size_t> g_failAfter{NO_FAULT};

// Closes the descriptor when the scope ends.
class TFd {
 public:
  explicit TFd(int fd) noexcept : m_fd(fd) {}
  ~TFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  [[nodiscard]] int Get() const noexcept { return m_fd; }
  // Closes now, so that a failing close is seen.
  [[nodiscard]] int Close() noexcept {
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd);
  }

 private:
  int m_fd;
};

int32_t LastError() noexcept {
  const int32_t code = FileErrorFromErrno(errno);
  return code == ERROR_SUCCESS ? ERROR_GEN_FAILURE : code;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes all of bytes, or fails with a code (a fault injected by a test included).
int32_t WriteAll(int fd, std::string_view bytes) noexcept {
  const size_t failAfter = g_failAfter.exchange(NO_FAULT);
  size_t limit = bytes.size();
  if (failAfter != NO_FAULT && failAfter < limit) limit = failAfter;
  size_t done = 0;
  while (done < limit) {
    const ssize_t n = ::write(fd, bytes.data() + done, limit - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    done += static_cast<size_t>(n);
  }
  return failAfter != NO_FAULT ? ERROR_DISK_FULL : ERROR_SUCCESS;
}

// Creates a new file next to path with a name that no other file has.
int OpenTemporary(const std::string& path, mode_t mode, std::string& tempPath) {
  static std::atomic<unsigned> sequence{0};
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%d.%u.%08x.tmp", static_cast<int>(::getpid()),
                  sequence.fetch_add(1), static_cast<unsigned>(random()));
    tempPath = path + suffix;
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

int32_t ReadWholeFile(const std::string& path, std::string& bytes, size_t maxBytes) {
  bytes.clear();
  // Non-blocking, so that opening a pipe or a device returns at once (and is then refused).
  TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) return LastError();
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return LastError();
  if (!S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
  if (static_cast<uint64_t>(info.st_size) > maxBytes) return ERROR_NOT_ENOUGH_MEMORY;
  // The file may change while it is read: read until its end, never more than maxBytes.
  std::string data;
  data.resize(std::min<size_t>(maxBytes, static_cast<size_t>(info.st_size)) + 1);
  size_t done = 0;
  for (;;) {
    if (done == data.size()) {
      if (done > maxBytes) return ERROR_NOT_ENOUGH_MEMORY;
      data.resize(std::min(maxBytes + 1, data.size() * 2));
    }
    const ssize_t n = ::read(fd.Get(), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (done > maxBytes) return ERROR_NOT_ENOUGH_MEMORY;
  data.resize(done);
  bytes = std::move(data);
  return ERROR_SUCCESS;
}

int32_t ReplaceFile(const std::string& path, std::string_view bytes) {
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return ERROR_ACCESS_DENIED;
  const mode_t mode = exists ? (old.st_mode & 07777) : 0666;

  std::string tempPath;
  TFd fd(OpenTemporary(path, mode, tempPath));
  if (fd.Get() < 0) return LastError();
  int32_t result = WriteAll(fd.Get(), bytes);
  // An existing file keeps its mode, which the umask may have cut from the new one.
  if (result == ERROR_SUCCESS && exists && ::fchmod(fd.Get(), mode) != 0) result = LastError();
  if (result == ERROR_SUCCESS && ::fsync(fd.Get()) != 0) result = LastError();
  if (fd.Close() != 0 && result == ERROR_SUCCESS) result = LastError();
  if (result == ERROR_SUCCESS && ::rename(tempPath.c_str(), path.c_str()) != 0) result = LastError();
  if (result != ERROR_SUCCESS) {
    ::unlink(tempPath.c_str());
    return result;
  }
  // The rename is durable once the folder is synced; the file is in place either way.
  TFd folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() >= 0) (void)::fsync(folder.Get());
  return ERROR_SUCCESS;
}

void FailNextFileReplace(size_t afterBytes) noexcept {
  g_failAfter.store(afterBytes);
}

}  // namespace Platform
