/*
 * Finds and creates the shared data and documents folders, resolves paths, and gives a group write
 * access to a folder. GetShellFolder takes its base from an environment override, then from fixed
 * system folders for root, then from the user's XDG settings, and on request has CreateFolderChain
 * make what is missing. GrantUsersWrite works on one open descriptor and changes the group, the
 * mode and the access lists in that order. Calls share no state of their own, only the environment
 * and the file system.
 */
#include "Platform/pfFolders.h"

#include <endian.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "Platform/pfFileErrors.h"

namespace Platform {
namespace {

// An unset variable and an empty one look the same to callers.
std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string HomeFolder() {
  std::string home = EnvText("HOME");
  if (!home.empty()) return home;
  // The strings of entry point into this buffer, so it must live until pw_dir has been copied.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    home = found->pw_dir;
  return home;
}

// An XDG base folder from the environment; relative values are to be ignored.
std::string XdgFolder(const char* variable, const std::string& fallback) {
  const std::string value = EnvText(variable);
  return !value.empty() && value.front() == '/' ? value : fallback;
}

// The user's documents folder as the XDG user-dirs configuration names it, else the home folder.
std::string XdgDocumentsFolder(const std::string& home) {
  const std::string config = XdgFolder("XDG_CONFIG_HOME", home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(config);
  // The opening quote is part of the key, so the value starts right behind it.
  const std::string key = "XDG_DOCUMENTS_DIR=\"";
  std::string line;
  // Home stands when the file is missing or has no usable line; otherwise the last usable line
  // wins.
  std::string result = home;
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    const size_t begin = start + key.size();
    const size_t end = line.find('"', begin);
    if (end == std::string::npos) continue;
    const std::string value = line.substr(begin, end - begin);
    // With home "/home/u", "$HOME/Docs" becomes "/home/u/Docs". The test of the sixth character
    // keeps "$HOMEX" from matching, and other values that are not absolute are skipped.
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
      result = home + value.substr(5);
    else if (!value.empty() && value.front() == '/')
      result = value;
  }
  return result;
}

std::string ShellFolderBase(TShellFolder which) {
  const bool data = which == SF_COMMON_APPDATA;
  std::string base = EnvText(data ? "K3V_COMMON_APPDATA" : "K3V_COMMON_DOCUMENTS");
  if (!base.empty()) return base;
  if (::geteuid() == 0) return data ? "/var/lib" : "/srv";
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return data ? XdgFolder("XDG_DATA_HOME", home + "/.local/share") : XdgDocumentsFolder(home);
}

int32_t MakeOneFolder(const std::string& path) {
  // Making the folder first and looking afterwards means that another process creating it at the
  // same moment does no harm.
  if (::mkdir(path.c_str(), 0777) == 0) return ERROR_SUCCESS;
  const int err = errno;
  if (err != EEXIST) return FileErrorFromErrno(err);
  // EEXIST also comes for a plain file of that name, which must not pass as a folder.
  return FolderExists(path) ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
}

// --- access lists (the kernel's extended-attribute form) ---

struct TAclEntry {
  // Fields are in host byte order; ReadAcl and WriteAcl convert from and to the attribute's
  // little-endian form.
  uint16_t tag;
  uint16_t perm;
  // Meaningful for named users and groups only; other entries carry the undefined id.
  uint32_t id;
};

constexpr const char* ACCESS_ACL = "system.posix_acl_access";
constexpr const char* DEFAULT_ACL = "system.posix_acl_default";
constexpr uint16_t ALL_RIGHTS = ACL_READ | ACL_WRITE | ACL_EXECUTE;

// Reads a list: 0 with the entries, ENODATA when the folder has none, else an errno.
int ReadAcl(int fd, const char* name, std::vector<TAclEntry>& entries) {
  entries.clear();
  // A call without a buffer only asks for the size. If the list grows before the second call, that
  // call fails instead of returning part of it.
  const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
  if (size < 0) return errno;
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  const ssize_t got = ::fgetxattr(fd, name, bytes.data(), bytes.size());
  if (got < 0) return errno;
  constexpr size_t headerSize = sizeof(posix_acl_xattr_header);
  constexpr size_t entrySize = sizeof(posix_acl_xattr_entry);
  const auto length = static_cast<size_t>(got);
  uint32_t version = 0;
  // The header has 4 bytes and each entry 8, so a list of three entries is 28 bytes long; any
  // remainder means a malformed list.
  if (length < headerSize || (length - headerSize) % entrySize != 0) return EINVAL;
  std::memcpy(&version, bytes.data(), sizeof version);
  if (le32toh(version) != POSIX_ACL_XATTR_VERSION) return EINVAL;
  for (size_t at = headerSize; at < length; at += entrySize) {
    posix_acl_xattr_entry raw{};
    std::memcpy(&raw, bytes.data() + at, entrySize);
    entries.push_back({le16toh(raw.e_tag), le16toh(raw.e_perm), le32toh(raw.e_id)});
  }
  return 0;
}

int WriteAcl(int fd, const char* name, const std::vector<TAclEntry>& entries) {
  std::vector<unsigned char> bytes(sizeof(posix_acl_xattr_header) +
                                   entries.size() * sizeof(posix_acl_xattr_entry));
  const uint32_t version = htole32(POSIX_ACL_XATTR_VERSION);
  std::memcpy(bytes.data(), &version, sizeof version);
  size_t at = sizeof(posix_acl_xattr_header);
  for (const TAclEntry& entry : entries) {
    const posix_acl_xattr_entry raw{htole16(entry.tag), htole16(entry.perm), htole32(entry.id)};
    std::memcpy(bytes.data() + at, &raw, sizeof raw);
    at += sizeof raw;
  }
  return ::fsetxattr(fd, name, bytes.data(), bytes.size(), 0) == 0 ? 0 : errno;
}

// Gives the owning group, the group of that id and the mask every right (the entries that set the
// group's rights are replaced, the order of the list stays valid).
void WidenGroup(std::vector<TAclEntry>& entries, gid_t group) {
  // The mask must widen too because it caps the group entries: under a mask of r-x, a group entry
  // of rwx still gives no write. It caps named users as well, so rights their entries already hold
  // may take effect.
  for (TAclEntry& entry : entries) {
    if (entry.tag == ACL_GROUP_OBJ || entry.tag == ACL_MASK || (entry.tag == ACL_GROUP && entry.id == group))
      entry.perm = ALL_RIGHTS;
  }
}

// Merges the group's rights into the folder's lists. 0, or an errno; a file system without
// access lists gives 0 with nothing done.
int MergeGroupRights(int fd, gid_t group, mode_t mode) {
  std::vector<TAclEntry> entries;
  int err = ReadAcl(fd, ACCESS_ACL, entries);
  if (err == ENOTSUP) return 0;
  // Without an access list the mode bits alone decide, and the caller has already set those, so
  // ENODATA goes on to the default list.
  if (err == 0) {
    WidenGroup(entries, group);
    if ((err = WriteAcl(fd, ACCESS_ACL, entries)) != 0) return err;
  } else if (err != ENODATA) {
    return err;
  }
  // The default list is what new files and subfolders inherit.
  err = ReadAcl(fd, DEFAULT_ACL, entries);
  if (err == ENODATA) {
    // A new default list needs owner, group and other entries. Mode 02775 gives them 7, 7 and 5.
    const auto undefined = static_cast<uint32_t>(ACL_UNDEFINED_ID);
    entries = {{ACL_USER_OBJ, static_cast<uint16_t>((mode >> 6) & 7), undefined},
               {ACL_GROUP_OBJ, ALL_RIGHTS, undefined},
               {ACL_OTHER, static_cast<uint16_t>(mode & 7), undefined}};
  } else if (err == 0) {
    WidenGroup(entries, group);
  } else {
    return err == ENOTSUP ? 0 : err;
  }
  err = WriteAcl(fd, DEFAULT_ACL, entries);
  return err == ENOTSUP ? 0 : err;
}

bool FindGroup(const char* name, gid_t& gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  // An unknown name is not an error for getgrnam_r: it returns 0 and leaves found null, so both
  // are tested.
  if (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  gid = found->gr_gid;
  return true;
}

}  // namespace

int32_t GetShellFolder(TShellFolder which, bool create, std::string& path) {
  path.clear();
  std::string folder = ShellFolderBase(which);
  if (folder.empty()) return ERROR_PATH_NOT_FOUND;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!FolderExists(folder)) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    if (const int32_t rc = CreateFolderChain(folder); rc != ERROR_SUCCESS) return rc;
  }
  // The result ends in one slash: "/srv//" was cut to "/srv" and becomes "/srv/", while "/" stays
  // as it is.
  if (folder.back() != '/') folder += '/';
  path = std::move(folder);
  return ERROR_SUCCESS;
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int32_t CreateFolderChain(const std::string& path) {
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  // The search starts at 1 to pass over a leading slash. For "/a//b/" it makes "/a", skips the
  // empty part and makes "/a//b". Folders made before a failure are left in place.
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    if (path[pos - 1] == '/') continue;
    if (const int32_t rc = MakeOneFolder(path.substr(0, pos)); rc != ERROR_SUCCESS) return rc;
  }
  return path.back() == '/' ? ERROR_SUCCESS : MakeOneFolder(path);
}

int32_t ExpandFullPath(const std::string& path, std::string& full) {
  if (path.empty()) return ERROR_FILE_NOT_FOUND;
  // realpath resolves links and dot parts and needs the path to exist. It allocates the result,
  // which is freed below; on failure full keeps its old value.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return FileErrorFromErrno(errno);
  full = resolved;
  std::free(resolved);
  return ERROR_SUCCESS;
}

int32_t GrantUsersWrite(const std::string& folder) {
  gid_t gid = 0;
  if (!FindGroup(USERS_GROUP, gid)) return -1;
  // The descriptor ties every later step to the same folder, even if the path is renamed
  // meanwhile.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // An owner of -1 leaves the owner unchanged.
  bool ok = ::fchown(fd, static_cast<uid_t>(-1), gid) == 0 && ::fstat(fd, &st) == 0;
  // Mode 0755 becomes 02775; the set-group-ID bit makes new entries take the folder's group. If
  // the step before failed, this value is not used.
  const mode_t mode = (st.st_mode & 07777) | S_IRWXG | S_ISGID;
  // On a folder with an access list, fchmod changes the mask and not the owning group's entry, so
  // the lists are widened as well. A failure stops the chain, but changes already made remain.
  ok = ok && ::fchmod(fd, mode) == 0 && MergeGroupRights(fd, gid, mode) == 0;
  ::close(fd);
  return ok ? 0 : -1;
}

}  // namespace Platform
