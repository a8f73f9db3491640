// The plug's folders, derived from where it is installed.
//
// The program file must lie five folder levels below an installation root:
//   root/N5/N4/N3/N2/N1/program
// with N5 a vendor folder of VENDOR_LIST. The same five names, in the same order, are used below
// the all-users application-data folder (the data folder: settings, server links, logs) and below
// the all-users documents folder (the user data folder: projects). N2 names the installation's
// registry key (Support/suInstallKey.h).
//
// Paths are file-system paths ("/" separated, bytes as the file system holds them); every folder
// text returned ends with "/". Results are 0 or a message id; an output text is empty on error
// unless a function says otherwise.
//
// Threads: the plug uses these from its main thread (start, command line, file dialogs, remote
// functions served there). A TRegistryDirectory is constant after construction, so its methods may
// be called from any thread; GetRegistryDirectory and FreeRegistryDirectory are main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Support {

// Result codes (message ids).
inline constexpr int32_t ERR_APPDATA_ACCESS = 15342;       // "Fail do access application data folder"
inline constexpr int32_t ERR_APPDATA_NOT_FOUND = 15343;    // "Application data folder not found"
inline constexpr int32_t ERR_APPDATA_CREATE = 15344;       // "Fail to create application data folder"
inline constexpr int32_t ERR_USERDATA_ACCESS = 15345;      // "Fail do access user data folder"
inline constexpr int32_t ERR_USERDATA_NOT_FOUND = 15346;   // "User data folder not found"
inline constexpr int32_t ERR_USERDATA_CREATE = 15347;      // "Fail to create user data folder"
inline constexpr int32_t ERR_INVALID_INSTALL_DIR = 15353;  // "Invalid install directory"

// Which folder EnsureFolder checks, for its result codes.
enum TFolderKind : int32_t { FOLDER_DATA = 0, FOLDER_USER = 1 };

// One row of the vendor list; only the string ids are compared.
struct TVendorRow {
  int32_t code;
  int32_t stringId;
};
inline constexpr int32_t VENDOR_LIST_END = 17;  // code of the row that ends the list (not compared)
// The generic row ("Não defindo||Not Defined||No definido"), then the maker and the firms the
// program is installed for (their names are string-table configuration).
inline constexpr TVendorRow VENDOR_LIST[] = {
    {0, 15100}, {1, 15330}, {2, 15331}, {3, 15332}, {4, 15333}, {5, 15334}, {VENDOR_LIST_END, 15101},
};

// The longest program path that is analysed; a longer one is no install layout.
inline constexpr size_t MAX_PROGRAM_PATH = 259;
// GrantUsersWrite refuses folder paths of this length or more.
inline constexpr size_t MAX_GRANT_PATH = 260;

// Analyses the program's path once and answers the plug's folders, creating them on request.
// The shell folders are read again on every call, so changes of the environment are seen.
class TRegistryDirectory {
 public:
  // Every language alternative of a string-table entry, kind removed (Latin-1 texts).
  using TTextAlternatives = std::function<std::vector<std::string>(int32_t id)>;

  // programPath: the program file, relative to the current folder or absolute; it must exist.
  // When it cannot be made a full path of at most MAX_PROGRAM_PATH bytes, no folder is known.
  TRegistryDirectory(const std::string& programPath, TTextAlternatives alternatives);

  // The folder of the program file, ending in "/".
  [[nodiscard]] const std::string& ExeFolder() const noexcept { return m_exeFolder; }
  // N5, empty when the layout is not valid.
  [[nodiscard]] const std::string& VendorFolderName() const noexcept { return vendorFolder; }
  // N2, kept when the layout is not valid.
  [[nodiscard]] const std::string& InstallFolderName() const noexcept { return installFolder; }

  // The data folder: the all-users application-data folder, then N5 to N1. Codes: 15353 (no valid
  // layout), 15342 (no shell folder), 15343 (missing, create not set), 15344 (creating failed).
  [[nodiscard]] int32_t AppDataFolder(bool create, std::string& folder) const;
  // The data folder followed by name (a relative folder path ending in "/", such as "Logs/"),
  // checked or created as a data folder.
  [[nodiscard]] int32_t AppDataSubFolder(const std::string& name, bool create, std::string& folder) const;
  // The user data folder, below the all-users documents folder. Codes: 15353, 15345, 15346, 15347.
  [[nodiscard]] int32_t UserDataFolder(bool create, std::string& folder) const;

  // Appends "/" to path when missing; 0 when the folder exists. A missing folder is made with
  // every missing parent when create is set (failure: 15344 data, 15347 user) and otherwise gives
  // 15343 (data) or 15346 (user). On an error path becomes empty.
  [[nodiscard]] static int32_t EnsureFolder(std::string& path, bool create, TFolderKind kind);

  // Whether a folder name (as the file system holds it, UTF-8) is a vendor folder: after turning
  // blanks into "_", it equals, ignoring letter case, some language alternative of a row of
  // VENDOR_LIST up to the end row, whose blanks are turned into "_" as well. The name is compared
  // as Latin-1; a name with characters outside Latin-1 is no vendor folder.
  [[nodiscard]] bool IsVendorFolder(const std::string& name) const;

  // The path relative to the user data folder when it lies inside it (it is longer and begins
  // with the folder, compared exactly), else path unchanged. Returns the user data folder's code
  // (not created), 0 when it was found.
  [[nodiscard]] int32_t MakeRelativePath(const std::string& path, std::string& relative) const;
  // An empty path gives an empty text, an absolute path stays as it is, any other path is appended
  // to the user data folder (not created; on its error the path stays relative). No ".." is
  // resolved: this is no confinement. Returns the user data folder's code.
  [[nodiscard]] int32_t MakeAbsolutePath(const std::string& path, std::string& absolute) const;

 private:
  // The shell folder followed by the five names, checked as kind.
  [[nodiscard]] int32_t DerivedFolder(TFolderKind kind, bool create, std::string& folder) const;

  // Constant after construction.
  TTextAlternatives m_alternatives;
  std::string m_exeFolder;
  std::string vendorFolder;   // N5; empty when the layout is not valid
  std::string folder4;        // N4; empty when the layout is not valid
  std::string folder3;        // N3; empty when the layout is not valid
  std::string installFolder;  // N2
  std::string programFolder;  // N1
};

// The process's directory: made from Platform::ProgramPath() and the message service's texts on
// first use, kept until FreeRegistryDirectory. Main thread only; never null.
[[nodiscard]] TRegistryDirectory* GetRegistryDirectory();
void FreeRegistryDirectory();
// Makes directory (owned from now on; null: none) the process's directory in place of the one
// GetRegistryDirectory would make, so that a test can run the program's start for an install
// layout of its own. Main thread only.
void SetRegistryDirectory(TRegistryDirectory* directory);
// The texts the process's directory compares vendor folders with: every alternative of a string.
[[nodiscard]] TRegistryDirectory::TTextAlternatives StringTableTextAlternatives();

// Opens an existing folder to the Users group for writing, inherited by what it will hold
// (Platform::GrantUsersWrite). 0, or -1 on any failure, including a path of MAX_GRANT_PATH bytes
// or more.
[[nodiscard]] int32_t GrantUsersWrite(const std::string& folder);

}  // namespace Support
