/*
 * Keeps a registry as a folder tree and maps each operation onto a few file calls. Each operation
 * first turns its key into a path through KeyFolder, which refuses bad components, and value names
 * pass the same component test. Failed system calls are answered through LastError. The operations
 * take no lock: the only changing state they share in memory is the counter for temporary file
 * names, and a reader is kept from half-written values by the rename at the end of WriteString.
 */
#include "Platform/pfRegistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "Platform/pfFileErrors.h"
#include "Platform/pfFolders.h"

namespace Platform {
namespace {

// Call it right after the failed call, before another call can change errno.
int32_t LastError() noexcept {
  return FileErrorFromErrno(errno);
}

// 0 when path is an existing folder; ERROR_FILE_NOT_FOUND when it is missing or not a folder.
int32_t CheckFolder(const std::string& path) {
  struct stat st {};
  // ENOTDIR means that a step of the path is a file, that is, a value; for the registry the key is
  // simply missing.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : LastError();
  return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

bool IsFolderEntry(int dirFd, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  // Some file systems do not fill in d_type; only then is the extra fstatat needed. A link to a
  // folder is not followed and so counts as a plain entry, as it does with DT_LNK.
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool IsDotEntry(const char* name) {
  // Matches "." and ".." only. Other names with a leading dot are listed, among them temporary
  // files left by an interrupted write, so DeleteKey removes those too.
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Lists the plain entries (files, links) of a folder and tells whether it holds folders.
int32_t ListFolder(const std::string& folder, std::vector<std::string>* files, bool& hasFolders) {
  hasFolders = false;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : LastError();
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsDotEntry(entry->d_name)) continue;
    if (IsFolderEntry(::dirfd(dir), *entry)) {
      hasFolders = true;
      // Without a list to fill, the first folder settles the answer.
      if (files == nullptr) break;
    } else if (files != nullptr) {
      files->emplace_back(entry->d_name);
    }
  }
  const int32_t rc = LastError();  // readdir leaves errno at 0 at the end of the folder
  ::closedir(dir);
  return rc;
}

int32_t WriteAll(int fd, const std::string& text) {
  // write may take only part of the text, so each round goes on from the bytes already written.
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    done += static_cast<size_t>(n);
  }
  return ERROR_SUCCESS;
}

// Shared by all registry objects of the process, so two threads writing the same value get
// different temporary names. Only the uniqueness of each number matters, hence the relaxed order.
std::atomic<uint32_t> g_tempCounter{0};

std::string WithoutFinalSlash(std::string root) {
  // An empty root would turn key "A" into "/A", at the top of the file system; "." keeps it in the
  // current folder. "/a//" becomes "/a", while "/" stays as it is.
  if (root.empty()) return ".";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

bool IsValidRegistryName(const std::string& text) noexcept {
  if (text.empty() || text == "." || text == "..") return false;
  return text.find('/') == std::string::npos && text.find('\0') == std::string::npos;
}

// "A\B" gives A and B. A leading, trailing or doubled "\" yields an empty component and fails the
// whole name.
bool SplitRegistryKey(const std::string& key, std::vector<std::string>& parts) {
  parts.clear();
  if (key.empty()) return true;
  size_t begin = 0;
  for (;;) {
    const size_t end = key.find('\\', begin);
    std::string part = key.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (!IsValidRegistryName(part)) {
      parts.clear();
      return false;
    }
    parts.push_back(std::move(part));
    if (end == std::string::npos) return true;
    begin = end + 1;
  }
}

TFileRegistry::TFileRegistry(std::string root) : m_root(WithoutFinalSlash(std::move(root))) {}

bool TFileRegistry::KeyFolder(const std::string& key, std::string& folder) const {
  std::vector<std::string> parts;
  if (!SplitRegistryKey(key, parts)) return false;
  folder = m_root;
  for (const std::string& part : parts) {
    // Only the root "/" already ends in a slash; this gives "/A" and not "//A".
    if (folder.back() != '/') folder += '/';
    folder += part;
  }
  return true;
}

int32_t TFileRegistry::OpenKey(const std::string& key, bool create) {
  std::string folder;
  if (!KeyFolder(key, folder)) return ERROR_BADKEY;
  if (create) return CreateFolderChain(folder);
  return CheckFolder(folder);
}

int32_t TFileRegistry::ReadString(const std::string& key, const std::string& name, std::string& value) {
  std::string folder;
  if (!KeyFolder(key, folder) || !IsValidRegistryName(name)) return ERROR_BADKEY;
  // O_NOFOLLOW refuses a value that is a symbolic link. A folder can be opened this way, which is
  // why the type is checked afterwards.
  const int fd = ::open((folder + '/' + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : LastError();
  int32_t rc = ERROR_SUCCESS;
  // Collected apart from value, which must stay unchanged when a later read fails.
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    rc = LastError();
  } else if (!S_ISREG(st.st_mode)) {
    rc = ERROR_FILE_NOT_FOUND;  // a sub-key of that name is no value
  } else {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) rc = LastError();
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (rc == ERROR_SUCCESS) value = std::move(text);
  return rc;
}

int32_t TFileRegistry::WriteString(const std::string& key, const std::string& name,
                                   const std::string& value) {
  std::string folder;
  if (!KeyFolder(key, folder) || !IsValidRegistryName(name)) return ERROR_BADKEY;
  // Writing never creates a key; a missing one gives ERROR_FILE_NOT_FOUND.
  if (const int32_t rc = CheckFolder(folder); rc != ERROR_SUCCESS) return rc;
  const std::string target = folder + '/' + name;
  std::string temp;
  int fd = -1;
  // O_EXCL never reuses an existing file. A file left by an earlier process with the same id can
  // hold the name, so the next counter value is tried, up to 100 times. The file lies in the key's
  // own folder because rename cannot cross file systems.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = folder + "/." + name + '.' + std::to_string(::getpid()) + '.' +
           std::to_string(g_tempCounter.fetch_add(1, std::memory_order_relaxed));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return LastError();
  }
  if (fd < 0) return ERROR_ALREADY_EXISTS;
  int32_t rc = WriteAll(fd, value);
  // The data must reach the disk before the rename, or a crash could leave the value's name on an
  // incomplete file.
  if (rc == ERROR_SUCCESS && ::fsync(fd) != 0) rc = LastError();
  // close runs in any case to free the descriptor, but its error does not replace an earlier one.
  if (::close(fd) != 0 && rc == ERROR_SUCCESS) rc = LastError();
  if (rc == ERROR_SUCCESS && ::rename(temp.c_str(), target.c_str()) != 0) rc = LastError();
  // The old value is still in place at this point; only the temporary file goes.
  if (rc != ERROR_SUCCESS) ::unlink(temp.c_str());
  return rc;
}

int32_t TFileRegistry::HasSubKeys(const std::string& key, bool& has) {
  std::string folder;
  if (!KeyFolder(key, folder)) return ERROR_BADKEY;
  return ListFolder(folder, nullptr, has);
}

int32_t TFileRegistry::DeleteKey(const std::string& key) {
  std::string folder;
  // The empty name would resolve to the root folder itself.
  if (key.empty() || !KeyFolder(key, folder)) return ERROR_BADKEY;
  std::vector<std::string> values;
  bool hasSubKeys = false;
  if (const int32_t rc = ListFolder(folder, &values, hasSubKeys); rc != ERROR_SUCCESS) return rc;
  if (hasSubKeys) return ERROR_ACCESS_DENIED;
  // Removing the folder needs write rights on its parent: check first, so that a refused delete
  // does not leave the key without its values.
  const std::string parent = folder.substr(0, folder.rfind('/'));
  // AT_EACCESS tests the effective user, whose rights the later calls use. For root "/" and key
  // "A" the parent comes out empty and stands for "/".
  if (::faccessat(AT_FDCWD, parent.empty() ? "/" : parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return LastError();
  // rmdir accepts only an empty folder, so the values go first.
  for (const std::string& value : values) {
    if (::unlink((folder + '/' + value).c_str()) != 0) return LastError();
  }
  if (::rmdir(folder.c_str()) != 0) return LastError();
  return ERROR_SUCCESS;
}

int32_t TFileRegistry::DeleteValue(const std::string& key, const std::string& name) {
  std::string folder;
  if (!KeyFolder(key, folder) || !IsValidRegistryName(name)) return ERROR_BADKEY;
  const std::string path = folder + '/' + name;
  struct stat st {};
  // lstat looks at the entry itself, so a link whose target is gone can still be deleted as a
  // value.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : LastError();
  if (S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  if (::unlink(path.c_str()) != 0) return LastError();
  return ERROR_SUCCESS;
}

std::string LocalMachineRoot() {
  const char* root = std::getenv("K3V_REGISTRY_ROOT");
  return root != nullptr && *root != '\0' ? std::string(root) : std::string(DEFAULT_REGISTRY_ROOT);
}

TFileRegistry LocalMachine() {
  // The root is fixed in the returned object; a later change of the variable shows only in objects
  // made after it.
  return TFileRegistry(LocalMachineRoot());
}

}  // namespace Platform
