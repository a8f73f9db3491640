// Folders of the machine: the shell's all-users folders, folder checks and creation, full paths,
// and the rights of the Users group on a folder.
//
// Paths are file-system paths as bytes (UTF-8 on this system), "/" separated; every folder text
// these functions return ends with "/". Results are 0 or a system error number of
// Platform/pfFileErrors.h unless a function says otherwise. Any thread; the environment is read on
// every call.
#pragma once

#include <cstdint>
#include <string>

namespace Platform {

enum TShellFolder : int32_t {
  // Application data shared by every user: K3V_COMMON_APPDATA when set and not empty, else
  // /var/lib for root and the XDG data home ($XDG_DATA_HOME, else ~/.local/share) for other users.
  SF_COMMON_APPDATA = 0,
  // Documents shared by every user: K3V_COMMON_DOCUMENTS when set and not empty, else /srv for
  // root and the user's XDG documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs, else the home
  // folder) for other users.
  SF_COMMON_DOCUMENTS = 1,
};

// The shell folder, with a final "/". With create, the folder and its missing parents are made;
// without it a missing folder gives ERROR_FILE_NOT_FOUND. path is emptied on failure.
[[nodiscard]] int32_t GetShellFolder(TShellFolder which, bool create, std::string& path);

// Whether path names an existing folder (a final "/" is allowed).
[[nodiscard]] bool FolderExists(const std::string& path);

// Makes the folder and every missing folder above it (mode 0777 less the umask). An existing
// folder is success; an existing file in the way gives ERROR_ALREADY_EXISTS or
// ERROR_PATH_NOT_FOUND. Folders made before a failure stay.
[[nodiscard]] int32_t CreateFolderChain(const std::string& path);

// The absolute path of an existing file or folder, with "." and ".." and links resolved; full is
// unchanged on failure (a missing file gives ERROR_FILE_NOT_FOUND).
[[nodiscard]] int32_t ExpandFullPath(const std::string& path, std::string& full);

// The group that stands for every local user of the program.
inline constexpr const char* USERS_GROUP = "users";

// Opens an existing folder to USERS_GROUP for writing, inherited by what is made in it later: the
// folder's group becomes USERS_GROUP, the group gets read, write and search rights, the
// set-group-id bit makes new files and folders take the group, and a default access list gives
// them group write. Explicit entries of the owning group in the folder's lists are widened, other
// entries are kept. On a file system without access lists that last step is left out.
// Returns 0, or -1 on any failure (no such group, no folder, no right to change it); a failure can
// leave the steps before it done.
[[nodiscard]] int32_t GrantUsersWrite(const std::string& folder);

}  // namespace Platform
